#pragma once
// dsquery: SELECT and UPDATE statements from standard input against the datastore.
//
//   SELECT field [field ...] FROM table      SELECT * FROM table
//   UPDATE table SET field=value [field=value ...]
//
// Statements end at ";" (outside quotes), a line break or the end of input and are at most
// 1,023 characters; keywords may be in any letter case; words are separated by blanks, tabs
// and commas. A value with those (or ";") is quoted: name='Main Street' or "a, b" ('' is an
// empty value). Backslash escapes are those of the output, \\ \| \n \r, and \' \" for
// the quotes, so a value copied from a record line is stored as it was. A table is a schema
// path of the datastore ("/enb/cell": no predicates, no prefixes, YANG identifiers only); its
// records are the entries of the path key "<namespace>::<table>". A table with key tests is
// one record's path ("/enb/cu-cell-list/cell[local-cell-id='1']", its quotes kept; a bare
// value is taken as quoted): the statement takes that record of its schema path's table
// only, so one of several records can be updated. Anything else is refused
// before Redis is asked: an unclosed quote, an unknown escape, a NUL byte, words after a
// complete statement, an assignment without "=" or without a value, an assignment whose field
// is not an identifier (letters, digits, "_", "-", ".": the form of every record field), and
// a table that does not exist (SELECT too) each fail with a line. A ";" with no statement
// before it (";;", a line ";;;") is one failed statement, reported once with the run of
// separators up to the line's end; an empty statement ended by a line break (after a final
// ";", a blank line) prints "Parser error " and is no failure.
//
// An UPDATE is checked against the records' model (every record table the program holds,
// DsRecords::registeredTables()): a field no record stores at the table is written with a
// warning on the error stream; a value no reader of its field takes refuses the statement
// (nothing written); a list entry's key set to another value refuses it too (the key is part
// of the record's path). A SELECT looks each record up by its path and reads it in one step.
//
// Output: one line per record of a SELECT, the requested values (or, with "*", all of the
// record's values in the datastore's order) joined by "|"; a record without values (a
// container that holds only containers) is an empty line. A record, or a table's list of
// records, that cannot be read (a key of another type) fails the statement with "Unable to
// read record : <path>" (its line then empty) or "Unable to read the records of : <table>". Inside a value "\" is written
// "\\", "|" is written "\|", a line feed "\n" and a carriage return "\r", so every record is
// one line that splits unambiguously at the unescaped "|".
//
// User text only ever travels as separate command arguments (keys, field names and values),
// never inside a command text, a format or a script, and never inside a match pattern.
//
// Exit status: 0 when every statement ran; 1 when any statement failed (parse error,
// refused table, failed update, datastore failure) or an over-long statement ended the run.

#include <cstdio>
#include <string>

#include "framework/system/utils/KeyValueSet.h"

namespace DsQuery {

inline constexpr std::size_t kStatementBufferSize = 1024;  // a statement of 1,024 characters ends the run
inline constexpr std::size_t kTrimmedBufferSize = 512;
inline constexpr std::size_t kTableBufferSize = 512;

enum CommandType { kNone = 0, kSelect = 1, kUpdate = 2 };

// One parsed statement.
struct RedisLiteCommand {
  int type = kNone;
  GBL::KeyValueSet fields{1};  // SELECT: requested names -> "true"; UPDATE: field -> value
  char table[kTableBufferSize] = {};
  const char* error = nullptr;  // after a failed parse: a reason beyond the grammar, or null

  // Back to type 0 with an empty field set and no table.
  void reset();
  // Adds the field and value of one "field=value" token (split at the first "=", tab or
  // blank). 1 only when storing the pair fails; 0 otherwise, also when the token has no
  // separator or no value (nothing is added then).
  int addUpdateField(const char* token);
};

// Parses one statement (without its separator) into `command`. 0 for a complete
// statement, 1 otherwise (the command may then hold part of the statement, and `error` a
// reason: unclosed quote, unknown escape, too long).
int localParseLine(const char* statement, RedisLiteCommand& command);

// True when `table` is a schema path by the datastore client's rules (it equals its own
// schema form: leading "/", identifiers, no predicates, prefixes or glob characters).
bool isSchemaPath(const char* table);

// One value as it is written in a record line (escapes above).
std::string escapeValue(const char* value);

// Runs every statement of `in`: results on `out`, the reasons of failures on `err`.
// Returns the exit status (above). Uses the process-wide datastore, bootstrap and string
// services.
int run(std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace DsQuery
