// dsquery: statement reader, parser (a state machine over the tokens) and the two
// statements over the datastore client.

#include "tools/dsquery/DsQuery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/io/SysIo.h"
#include "framework/system/string/SysString.h"

namespace DsQuery {
namespace {

enum class State { kStart, kSelectFields, kSelectTable, kUpdateTable, kExpectSet, kAssignments, kDone, kFailed };

String::StringBase& text() { return *String::StringInterface::get().getBase(); }

bool keywordIs(const char* token, const char* keyword) {
  char upper[kTrimmedBufferSize];
  return text().stringToUpper(token, upper, sizeof upper) == GBL::RESULT_SUCCESS &&
         text().stringCompare(upper, keyword, 0) == GBL::RESULT_SUCCESS;
}

bool setTable(RedisLiteCommand& command, const char* token) {
  std::size_t n = text().stringLength(token);
  if (n >= sizeof command.table) return false;
  std::memcpy(command.table, token, n + 1);
  return true;
}

// One word of a statement: its text with quotes and escapes undone, whether any part of it
// was quoted, and whether anything follows the separator that ended it.
struct Word {
  std::string text;
  std::string raw;  // as typed, quotes and escapes included (a record path keeps its quotes)
  bool quoted = false;
  bool restEmpty = false;
};

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The character an escape stands for: the escapes the output writes (\\ \| \n \r) and the
// two quotes; 0 for any other.
char unescaped(char c) {
  switch (c) {
    case '\\': return '\\';
    case '|': return '|';
    case 'n': return '\n';
    case 'r': return '\r';
    case '\'': return '\'';
    case '"': return '"';
    default: return 0;
  }
}

// Splits `line` into words at blanks, tabs and commas outside quotes. Inside a word, '...' or
// "..." quote (separators, ";" and the other quote are text there) and a backslash escape
// stands for one character, as a value is written in the output, so a value read back from
// a record line can be written again unchanged. False with `error` for an unclosed quote or
// an unknown escape.
bool splitWords(const char* line, std::vector<Word>& words, const char*& error) {
  const char* p = line;
  while (*p != '\0') {
    if (isSeparator(*p)) {
      ++p;
      continue;
    }
    Word word;
    char quote = 0;
    for (; *p != '\0' && (quote != 0 || !isSeparator(*p)); ++p) {
      word.raw += *p;
      if (p[0] == '\\' && p[1] != '\0') word.raw += p[1];
      if (*p == '\\') {
        char c = p[1] == '\0' ? 0 : unescaped(p[1]);
        if (c == 0) {
          error = "Unknown escape (\\\\ \\| \\n \\r \\' \\\" are known)";
          return false;
        }
        word.text += c;
        ++p;
      } else if (quote == 0 && (*p == '\'' || *p == '"')) {
        quote = *p;
        word.quoted = true;
      } else if (*p == quote) {
        quote = 0;
      } else {
        word.text += *p;
      }
    }
    if (quote != 0) {
      error = "Unclosed quote";
      return false;
    }
    word.restEmpty = *p == '\0' || p[1] == '\0';
    words.push_back(word);
  }
  return true;
}

// True for a YANG identifier, the form of every field of the datastore's records (they are
// the leaves of the models): a letter or "_", then letters, digits, "_", "-" and ".".
bool isFieldName(const std::string& name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

// Binds one "field=value" word of an UPDATE. False for a word without "=", without a field
// name, with an empty value that is not quoted ('' stores an empty value), or whose field
// name no record can have ("|", "a b": written, it would be a field no reader knows).
bool bindAssignment(const Word& word, RedisLiteCommand& command) {
  std::size_t split = word.text.find('=');
  if (split == std::string::npos || split == 0) return false;
  if (split + 1 == word.text.size() && !word.quoted) return false;
  std::string field = word.text.substr(0, split);
  if (!isFieldName(field)) {
    command.error = "Field name is not an identifier";
    return false;
  }
  return command.fields.bindString(field.c_str(), word.text.c_str() + split + 1) == GBL::RESULT_SUCCESS;
}

// The table of a statement: a schema path as its word reads, or one record's path (it has
// key tests, "/enb/cu-cell-list/cell[local-cell-id='1']") as typed, its quotes kept.
const char* tableWord(const Word& word) {
  return word.raw.find('[') != std::string::npos ? word.raw.c_str() : word.text.c_str();
}

// One word in one state.
State step(State state, const Word& word, RedisLiteCommand& command) {
  const char* token = word.text.c_str();
  switch (state) {
    case State::kStart:
      if (keywordIs(token, "SELECT")) {
        command.type = kSelect;
        return State::kSelectFields;
      }
      if (keywordIs(token, "UPDATE")) {
        command.type = kUpdate;
        return State::kUpdateTable;
      }
      return State::kFailed;
    case State::kSelectFields:
      if (keywordIs(token, "FROM")) return State::kSelectTable;
      return command.fields.bindBool(token, true) == GBL::RESULT_SUCCESS ? State::kSelectFields : State::kFailed;
    case State::kSelectTable:
      return setTable(command, tableWord(word)) ? State::kDone : State::kFailed;
    case State::kUpdateTable:
      return setTable(command, tableWord(word)) ? State::kExpectSet : State::kFailed;
    case State::kExpectSet:
      return keywordIs(token, "SET") ? State::kAssignments : State::kFailed;
    case State::kAssignments:
      if (!bindAssignment(word, command)) return State::kFailed;
      return word.restEmpty ? State::kDone : State::kAssignments;
    case State::kDone:  // a word after a complete statement: not what was meant
    case State::kFailed:
      break;
  }
  return State::kFailed;
}

// Copies `statement` without white space at both ends; false when that does not fit.
bool trimmedCopy(const char* statement, char (&line)[kTrimmedBufferSize]) {
  const char* begin = statement;
  while (*begin != '\0' && text().isWhitespace(static_cast<unsigned char>(*begin))) ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && text().isWhitespace(static_cast<unsigned char>(end[-1]))) --end;
  auto n = static_cast<std::size_t>(end - begin);
  if (n >= sizeof line) return false;
  std::memcpy(line, begin, n);
  line[n] = '\0';
  return true;
}

// A record's path as the datastore stores it (prefixes cut, key values in single quotes; a
// bare value, [local-cell-id=1], is taken as quoted) in `record`, and its table (the schema
// path) in `table`. False for a path the datastore would refuse.
bool recordPath(const char* typed, std::string& record, std::string& table) {
  std::string quoted;
  char quote = 0;
  for (const char* p = typed; *p != '\0'; ++p) {
    quoted += *p;
    if (quote != 0) {
      if (*p == quote) quote = 0;
      continue;
    }
    if (*p == '\'' || *p == '"') quote = *p;
    if (*p != '=') continue;
    const char* value = p + 1;
    while (*value == ' ') ++value;
    if (*value == '\'' || *value == '"') continue;
    const char* end = std::strchr(value, ']');
    if (end == nullptr) return false;
    quoted += "'" + std::string(value, end) + "'";
    p = end - 1;
  }
  char form[DistributedData::kPathBufferSize];
  char schema[DistributedData::kPathBufferSize];
  if (DistributedData::ddtools_filterPath(quoted.c_str(), form, sizeof form, false, true) != GBL::RESULT_SUCCESS ||
      DistributedData::ddtools_filterPath(form, schema, sizeof schema, true, true) != GBL::RESULT_SUCCESS) {
    return false;
  }
  record = form;
  table = schema;
  return true;
}

// Writes `line` to `out` (no formatting of user text anywhere).
void put(std::FILE* out, const std::string& line) { std::fwrite(line.data(), 1, line.size(), out); }

// ---- the records' model ----

// The leaves every record table of the program stores at `schema` (none: no record of the
// model is stored there).
std::vector<const DsRecords::FieldDesc*> modelLeaves(const std::string& schema) {
  std::vector<const DsRecords::FieldDesc*> leaves;
  for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr; t = t->next) {
    DsRecords::leavesAt(t->desc, schema, leaves);
  }
  return leaves;
}

// What a field's type takes, as the refusal names it.
std::string typeText(const DsRecords::FieldDesc& f) {
  switch (f.kind) {
    case DsRecords::FieldKind::Text: return "a text of at most " + std::to_string(f.size - 1) + " bytes";
    case DsRecords::FieldKind::Unsigned: return "a whole number of " + std::to_string(8 * f.size) + " bits, 0 or more";
    case DsRecords::FieldKind::Signed: return "a whole number of " + std::to_string(8 * f.size) + " bits";
    case DsRecords::FieldKind::Bool: return "true or false";
    case DsRecords::FieldKind::Enum: {
      std::string literals = "one of";
      for (std::uint32_t i = 0; f.enumTable != nullptr && i < f.enumTable->count; ++i) {
        literals += std::string(i == 0 ? " " : ", ") + f.enumTable->literals[i];
      }
      return literals;
    }
    default: return "no stored value";
  }
}

// Checks an UPDATE's fields against the model of `schema`: a warning on `err` for each field
// no record of the model stores there (it is written all the same: a record holds what is
// merged into it), and for each value that no reader of its field takes (a reader of the
// record would fail on it) a refusal, also on `err`. False when a value was refused.
bool valuesFitTheModel(const std::string& schema, const GBL::KeyValueSet& fields, std::FILE* err) {
  const std::vector<const DsRecords::FieldDesc*> leaves = modelLeaves(schema);
  if (leaves.empty()) {
    put(err, "Warning: no record of the model is stored at " + schema + ": its fields are not checked\n");
    return true;
  }
  bool fits = true;
  for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
    const char* name = fields.getKey(i);
    const char* value = fields.getValue(i);
    const DsRecords::FieldDesc* typed = nullptr;
    bool taken = false;
    for (const DsRecords::FieldDesc* leaf : leaves) {
      if (std::strcmp(leaf->leaf, name) != 0) continue;
      typed = leaf;
      taken = taken || DsRecords::storedFormFits(*leaf, value);
    }
    if (typed == nullptr) {
      put(err, std::string("Warning: ") + schema + " has no field " + name + " in the records' model; it is written all the same\n");
    } else if (!taken) {
      put(err, std::string("Value ") + value + " of " + name + " is refused by its type (" + typeText(*typed) + ")\n");
      fits = false;
    }
  }
  return fits;
}

// The key leaves of a record path's last element with their values ("acs[url='http://a/1']":
// url -> http://a/1): they are part of the path, not fields a statement may change.
std::vector<std::pair<std::string, std::string>> keysOf(const std::string& recordPath) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::size_t at = 0;
  // The last element starts after the last "/" outside quotes: a key value may hold "/".
  char quote = 0;
  for (std::size_t i = 0; i < recordPath.size(); ++i) {
    char c = recordPath[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '/') {
      at = i;
    }
  }
  for (std::size_t open = recordPath.find('[', at); open != std::string::npos; open = recordPath.find('[', open)) {
    std::size_t eq = recordPath.find('=', open);
    if (eq == std::string::npos || eq + 1 >= recordPath.size()) break;
    const char q = recordPath[eq + 1];
    std::size_t close = recordPath.find(q, eq + 2);
    if (close == std::string::npos) break;
    keys.emplace_back(recordPath.substr(open + 1, eq - open - 1), recordPath.substr(eq + 2, close - eq - 2));
    open = close;
  }
  return keys;
}

// False, with a line on `err`, when the statement sets a key of the record to another value
// (the record would be renamed behind its path: every reader by path finds the old key).
bool keysKept(const std::string& recordPath, const GBL::KeyValueSet& fields, std::FILE* err) {
  bool kept = true;
  for (const auto& key : keysOf(recordPath)) {
    const GBL::KeyValueSet::Entry* e = fields.findEntry(key.first.c_str());
    if (e != nullptr && key.second != e->value) {
      put(err, key.first + " is the key of " + recordPath + ": it is part of the record's path and is not set\n");
      kept = false;
    }
  }
  return kept;
}

class Runner {
 public:
  Runner(std::FILE* out, std::FILE* err) : out_(out), err_(err), dd_(DistributedData::DataDistributionInterface::get()) {}

  // Opens the connection; the client answers a connection that fails every operation when
  // Redis cannot be reached. Its reason then names the address the bootstrap settings gave
  // ("Datastore unreachable : cannot connect to <host>:<port>"), kept for every statement.
  void open() {
    conn_ = dd_.openConnection();
    if (!conn_->connected) unreachable_ = conn_->lastError[0] != '\0' ? conn_->lastError : "Datastore unreachable";
  }
  void close() {
    if (conn_ != nullptr) (void)dd_.releaseConnection(conn_);
    conn_ = nullptr;
  }

  // Runs one parsed statement; false when it failed. A table with key tests is one record's
  // path: the statement reads or writes that record of its schema path's table.
  bool execute(RedisLiteCommand& command) {
    char ns[Bootstrap::kInstanceBufferSize];
    if (Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(ns, nullptr) != 0) return false;
    std::string record;
    std::string table = command.table;
    if (std::strchr(command.table, '[') != nullptr && recordPath(command.table, record, table)) {
      std::memcpy(command.table, record.c_str(), std::min(record.size() + 1, sizeof command.table));
    }
    std::string pathKey = std::string(ns) + "::" + table;
    const char* refusal = !isSchemaPath(table.c_str()) ? "Table is not a schema path: "
                          : pathKey.size() >= DistributedData::kPathBufferSize ? "Table name too long: "
                                                                                : nullptr;
    if (refusal != nullptr) {
      put(err_, std::string(refusal) + command.table + "\n");
      if (command.type == kUpdate) put(out_, std::string("Failed to update ") + command.table + "\n");
      return false;
    }
    return command.type == kSelect ? select(command, ns, pathKey, record) : update(command, ns, pathKey, record);
  }

 private:
  // The entries {filtered path -> entity key} of the table's path key: 0 some, 5 none,
  // 1 the lookup failed (reason on err).
  GBL::CmnResult entries(const std::string& pathKey, GBL::KeyValueSet& found) {
    GBL::CmnResult r = dd_.hmatch(*conn_, pathKey.c_str(), "*", found);
    if (r == GBL::RESULT_SUCCESS && found.getSize() == 0) return GBL::RESULT_NO_RESULTS;
    if (r != GBL::RESULT_SUCCESS && r != GBL::RESULT_NO_RESULTS) {
      reportClientError("Unable to read the records of : " + pathKey.substr(pathKey.find("::") + 2));
    }
    return r;
  }

  // The entries of the table, or only that of `record` when one is named (none when the
  // table has no such record).
  GBL::CmnResult entries(const std::string& pathKey, const std::string& record, GBL::KeyValueSet& found) {
    GBL::KeyValueSet all(1);
    GBL::CmnResult r = entries(pathKey, record.empty() ? found : all);
    if (record.empty() || r != GBL::RESULT_SUCCESS) return r;
    const GBL::KeyValueSet::Entry* e = all.findEntry(record.c_str());
    if (e == nullptr) return GBL::RESULT_NO_RESULTS;
    return found.bindString(e->key, e->value) == GBL::RESULT_SUCCESS ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  }

  // Each record is looked up by its path and read in one step (as the agent rewrites a
  // record under a new entity and then deletes the old one, an entity found first and read
  // after may be gone): a record deleted since the table was listed has no line.
  bool select(RedisLiteCommand& command, const char (&ns)[Bootstrap::kInstanceBufferSize], const std::string& pathKey,
              const std::string& recordPath) {
    GBL::KeyValueSet found(1);
    GBL::CmnResult r = entries(pathKey, recordPath, found);
    // A table without records has no path key: there is no such table (a mistyped name
    // must not look like an empty answer).
    if (r == GBL::RESULT_NO_RESULTS) put(err_, std::string("Unable to find entity reference for : ") + command.table + "\n");
    if (r != GBL::RESULT_SUCCESS) return false;
    const bool all =
        command.fields.getSize() == 1 && text().stringCompare(command.fields.getKey(0), "*", 0) == GBL::RESULT_SUCCESS;
    bool ok = true;
    for (std::uint64_t i = 0; i < found.getSize(); ++i) {
      GBL::KeyValueSet record(1);
      const GBL::CmnResult got = dd_.getObject(*conn_, ns, found.getKey(i), record);
      char reason[DistributedData::kErrorTextSize] = {};
      dd_.getLastErrorMsg(*conn_, reason, sizeof reason);
      // 5 with a reason: no object at the path any more. 5 without one: a record without
      // values (a container that holds only other containers), an empty line, no failure.
      if (got == GBL::RESULT_NO_RESULTS && reason[0] != '\0') continue;
      if (got != GBL::RESULT_SUCCESS && got != GBL::RESULT_NO_RESULTS) {
        put(err_, !conn_->connected ? unreachable_ + "\n"
                                    : std::string("Unable to read record : ") + found.getKey(i) +
                                          (reason[0] != '\0' ? std::string(" (") + reason + ")" : std::string()) + "\n");
        put(out_, "\n");
        ok = false;
        continue;
      }
      put(out_, all ? allValues(record) : requestedValues(command.fields, record));
    }
    return ok;
  }

  static std::string allValues(const GBL::KeyValueSet& record) {
    std::string line;
    for (std::uint64_t j = 0; j < record.getSize(); ++j) {
      if (j > 0) line += '|';
      line += escapeValue(record.getValue(j));
    }
    return line + "\n";
  }

  // One column per requested field, in the order requested; a field the record lacks
  // leaves its column empty, so the columns never shift.
  static std::string requestedValues(const GBL::KeyValueSet& requested, const GBL::KeyValueSet& record) {
    std::string line;
    for (std::uint64_t j = 0; j < requested.getSize(); ++j) {
      if (j > 0) line += '|';
      const GBL::KeyValueSet::Entry* e = record.findEntry(requested.getKey(j));
      if (e != nullptr) line += escapeValue(e->value);
    }
    return line + "\n";
  }

  // The one entry under the table's path key, written with updateObject on its path (the
  // client looks the path up and writes in one atomic step).
  bool update(RedisLiteCommand& command, const char (&ns)[Bootstrap::kInstanceBufferSize], const std::string& pathKey,
              const std::string& recordPath) {
    GBL::KeyValueSet found(1);
    GBL::CmnResult r = entries(pathKey, recordPath, found);
    if (r == GBL::RESULT_NO_RESULTS) put(err_, std::string("Unable to find entity reference for : ") + command.table + "\n");
    bool ok = r == GBL::RESULT_SUCCESS;
    if (ok && found.getSize() != 1) {
      // Which record is meant: the table names one by its path.
      put(err_, std::string("No unique object found for : ") + command.table + " (" + std::to_string(found.getSize()) +
                    " records; name one by its path, e.g. " + found.getKey(0) + ")\n");
      ok = false;
    }
    // Nothing is written when the statement would rename the record or store a value no
    // reader of its field takes; a field the model does not know is only warned of.
    if (ok) ok = keysKept(found.getKey(0), command.fields, err_);
    if (ok) ok = valuesFitTheModel(DsRecords::schemaPathOf(found.getKey(0)), command.fields, err_);
    if (ok && dd_.updateObject(*conn_, ns, found.getKey(0), command.fields) != GBL::RESULT_SUCCESS) {
      if (command.fields.getSize() == 0) put(err_, "No field to update\n");
      reportClientError();
      ok = false;
    }
    if (!ok) put(out_, std::string("Failed to update ") + command.table + "\n");
    return ok;
  }

  // The client's reason for the failed exchange, or `what` failed when it gives none (a key
  // of another type than the one read, say): no failure goes without a line.
  void reportClientError(const std::string& what = std::string()) {
    char reason[DistributedData::kErrorTextSize] = {};
    dd_.getLastErrorMsg(*conn_, reason, sizeof reason);
    if (!conn_->connected) {
      put(err_, unreachable_ + "\n");
      return;
    }
    if (reason[0] != '\0') {
      put(err_, std::string(reason) + "\n");
    } else if (!what.empty()) {
      put(err_, what + "\n");
    }
  }

  std::FILE* out_;
  std::FILE* err_;
  DistributedData::DataDistributionInterface& dd_;
  DistributedData::DDconnection* conn_ = nullptr;
  std::string unreachable_;  // why the datastore could not be reached at open
};

// Reads one statement into buf: up to ";" outside quotes, a line break or the end of input
// (a line break always ends it: a value carries one as "\n"). Returns its length, or -1 when
// it reached the buffer size (1,024 characters without a separator). `ended` is set at the
// end of input, `bySemicolon` when a ";" ended the statement, `nul` when the statement held
// a NUL byte (C text would end there and drop the rest unseen).
long readStatement(std::FILE* in, char (&buf)[kStatementBufferSize], bool& ended, bool& bySemicolon, bool& nul) {
  std::size_t n = 0;
  char quote = 0;
  bool escaped = false;
  nul = false;
  bySemicolon = false;
  for (;;) {
    int c = std::fgetc(in);
    if (c == EOF) {
      ended = true;
      break;
    }
    bySemicolon = c == ';' && quote == 0 && !escaped;
    if (c == '\n' || bySemicolon) break;
    if (c == '\0') nul = true;
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (quote == 0 && (c == '\'' || c == '"')) {
      quote = static_cast<char>(c);
    } else if (c == quote) {
      quote = 0;
    }
    if (n + 1 >= sizeof buf) return -1;
    buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return static_cast<long>(n);
}

// After a ";" that ended an empty statement: the separators that follow it on its line
// (";" and blanks, up to and with the line break; anything else stays for the next
// statement), so the run is one stray-separator error, not one error per ";". Returns the
// run's ";"s, the first included.
std::string straySeparators(std::FILE* in, bool& ended) {
  std::string run = ";";
  for (;;) {
    int c = std::fgetc(in);
    if (c == EOF) {
      ended = true;
      break;
    }
    if (c == '\n') break;
    if (c == ';') {
      run += ';';
    } else if (c != ' ' && c != '\t' && c != '\r') {
      std::ungetc(c, in);
      break;
    }
  }
  return run;
}

bool blank(const char* s) {
  for (; *s != '\0'; ++s) {
    if (!text().isWhitespace(static_cast<unsigned char>(*s))) return false;
  }
  return true;
}

}  // namespace

void RedisLiteCommand::reset() {
  type = kNone;
  (void)fields.clear();
  table[0] = '\0';
  error = nullptr;
}

int RedisLiteCommand::addUpdateField(const char* token) {
  if (token == nullptr) return 0;
  std::size_t split = std::strcspn(token, "= \t");
  if (token[split] == '\0' || token[split + 1] == '\0') return 0;
  std::string field(token, split);
  return fields.bindString(field.c_str(), token + split + 1) == GBL::RESULT_SUCCESS ? 0 : 1;
}

int localParseLine(const char* statement, RedisLiteCommand& command) {
  char line[kTrimmedBufferSize];
  command.error = "Statement too long";
  if (statement == nullptr || !trimmedCopy(statement, line)) return 1;
  std::vector<Word> words;
  command.error = nullptr;
  if (!splitWords(line, words, command.error)) return 1;
  State state = State::kStart;
  for (const Word& word : words) {
    state = step(state, word, command);
    if (state == State::kFailed) break;
  }
  return !words.empty() && state == State::kDone ? 0 : 1;
}

bool isSchemaPath(const char* table) {
  char form[DistributedData::kPathBufferSize];
  return table != nullptr && table[0] == '/' &&
         DistributedData::ddtools_filterPath(table, form, sizeof form, true, true) == GBL::RESULT_SUCCESS &&
         std::strcmp(form, table) == 0;
}

std::string escapeValue(const char* value) {
  std::string out;
  for (const char* p = value; p != nullptr && *p != '\0'; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '|': out += "\\|"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += *p;
    }
  }
  return out;
}

int run(std::FILE* in, std::FILE* out, std::FILE* err) {
  Runner runner(out, err);
  runner.open();
  bool failed = false;
  bool ended = false;
  char statement[kStatementBufferSize];
  while (!ended) {
    bool nul = false;
    bool bySemicolon = false;
    long length = readStatement(in, statement, ended, bySemicolon, nul);
    if (length < 0) {
      put(err, "Statement of 1024 characters or more: the rest of the input is not run\n");
      failed = true;
      break;
    }
    if (ended && length == 0) break;
    if (nul) {
      put(err, std::string("Statement with a NUL byte not run: ") + statement + "...\n");
      failed = true;
      continue;
    }
    if (bySemicolon && blank(statement)) {
      // ";" with no statement before it (";;", a line ";;;"): a mistake in the input.
      put(out, "Parser error " + straySeparators(in, ended) + "\n");
      failed = true;
      continue;
    }
    RedisLiteCommand command;
    if (localParseLine(statement, command) != 0) {
      put(out, std::string("Parser error ") + statement + "\n");
      if (command.error != nullptr) put(err, std::string(command.error) + ": " + statement + "\n");
      // An empty statement ended by a line break (";" before a line break, a blank line)
      // is reported as the parser always did, but it is no failed statement.
      if (!blank(statement)) failed = true;
      continue;
    }
    if (!runner.execute(command)) failed = true;
  }
  std::fflush(out);
  runner.close();
  (void)SysIo::IoInterface::get().getBase()->ioDriverStop();
  return failed ? 1 : 0;
}

}  // namespace DsQuery
