// dsquery: statement reader, parser (a state machine over the tokens) and the two
// statements over the datastore client.

#include "tools/dsquery/DsQuery.h"

#include <cstring>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/io/SysIo.h"
#include "framework/system/string/SysString.h"

namespace DsQuery {
namespace {

constexpr const char* kDelimiters = " \t,";

enum class State { kStart, kSelectFields, kSelectTable, kUpdateTable, kExpectSet, kAssignments, kDone, kFailed };

String::StringBase& text() { return *String::StringInterface::get().getBase(); }

bool keywordIs(const char* token, const char* keyword) {
  char upper[kTrimmedBufferSize];
  return text().stringToUpper(token, upper, sizeof upper) == GBL::RESULT_SUCCESS &&
         std::strcmp(upper, keyword) == 0;
}

bool setTable(RedisLiteCommand& command, const char* token) {
  std::size_t n = std::strlen(token);
  if (n >= sizeof command.table) return false;
  std::memcpy(command.table, token, n + 1);
  return true;
}

// One token in one state; `restEmpty` says whether anything follows the separator that
// ended the token.
State step(State state, const char* token, bool restEmpty, RedisLiteCommand& command) {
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
      return setTable(command, token) ? State::kDone : State::kFailed;
    case State::kUpdateTable:
      return setTable(command, token) ? State::kExpectSet : State::kFailed;
    case State::kExpectSet:
      return keywordIs(token, "SET") ? State::kAssignments : State::kFailed;
    case State::kAssignments: {
      int stored = command.addUpdateField(token);
      if (restEmpty) return State::kDone;
      return stored == 0 ? State::kAssignments : State::kFailed;
    }
    case State::kDone:
    case State::kFailed:
      break;
  }
  return state;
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

// Writes `line` to `out` (no formatting of user text anywhere).
void put(std::FILE* out, const std::string& line) { std::fwrite(line.data(), 1, line.size(), out); }

class Runner {
 public:
  Runner(std::FILE* out, std::FILE* err) : out_(out), err_(err), dd_(DistributedData::DataDistributionInterface::get()) {}

  // Opens the connection; the client answers a connection that fails every operation when
  // Redis cannot be reached.
  void open() { conn_ = dd_.openConnection(); }
  void close() {
    if (conn_ != nullptr) (void)dd_.releaseConnection(conn_);
    conn_ = nullptr;
  }

  // Runs one parsed statement; false when it failed.
  bool execute(RedisLiteCommand& command) {
    char ns[Bootstrap::kInstanceBufferSize];
    if (Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(ns, nullptr) != 0) return false;
    std::string pathKey = std::string(ns) + "::" + command.table;
    const char* refusal = !isSchemaPath(command.table) ? "Table is not a schema path: "
                          : pathKey.size() >= DistributedData::kPathBufferSize ? "Table name too long: "
                                                                                : nullptr;
    if (refusal != nullptr) {
      put(err_, std::string(refusal) + command.table + "\n");
      if (command.type == kUpdate) put(out_, std::string("Failed to update ") + command.table + "\n");
      return false;
    }
    return command.type == kSelect ? select(command, pathKey) : update(command, ns, pathKey);
  }

 private:
  // The entries {filtered path -> entity key} of the table's path key: 0 some, 5 none,
  // 1 the lookup failed (reason on err).
  GBL::CmnResult entries(const std::string& pathKey, GBL::KeyValueSet& found) {
    GBL::CmnResult r = dd_.hmatch(*conn_, pathKey.c_str(), "*", found);
    if (r == GBL::RESULT_SUCCESS && found.getSize() == 0) return GBL::RESULT_NO_RESULTS;
    if (r != GBL::RESULT_SUCCESS && r != GBL::RESULT_NO_RESULTS) reportClientError();
    return r;
  }

  bool select(RedisLiteCommand& command, const std::string& pathKey) {
    GBL::KeyValueSet found(1);
    GBL::CmnResult r = entries(pathKey, found);
    if (r != GBL::RESULT_SUCCESS) return r == GBL::RESULT_NO_RESULTS;  // an empty table prints nothing
    const bool all = command.fields.getSize() == 1 && std::strcmp(command.fields.getKey(0), "*") == 0;
    bool ok = true;
    for (std::uint64_t i = 0; i < found.getSize(); ++i) {
      GBL::KeyValueSet record(1);
      if (dd_.getStruct(*conn_, found.getValue(i), record) != GBL::RESULT_SUCCESS) {
        reportClientError();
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
  bool update(RedisLiteCommand& command, const char (&ns)[Bootstrap::kInstanceBufferSize], const std::string& pathKey) {
    GBL::KeyValueSet found(1);
    GBL::CmnResult r = entries(pathKey, found);
    if (r == GBL::RESULT_NO_RESULTS) put(err_, std::string("Unable to find entity reference for : ") + command.table + "\n");
    bool ok = r == GBL::RESULT_SUCCESS;
    if (ok && found.getSize() != 1) {
      put(err_, std::string("No unique object found for : ") + command.table + "\n");
      ok = false;
    }
    if (ok && dd_.updateObject(*conn_, ns, found.getKey(0), command.fields) != GBL::RESULT_SUCCESS) {
      if (command.fields.getSize() == 0) put(err_, "No field to update\n");
      reportClientError();
      ok = false;
    }
    if (!ok) put(out_, std::string("Failed to update ") + command.table + "\n");
    return ok;
  }

  void reportClientError() {
    char reason[DistributedData::kErrorTextSize] = {};
    dd_.getLastErrorMsg(*conn_, reason, sizeof reason);
    if (!conn_->connected) std::strncpy(reason, "Datastore unreachable", sizeof reason - 1);
    if (reason[0] != '\0') put(err_, std::string(reason) + "\n");
  }

  std::FILE* out_;
  std::FILE* err_;
  DistributedData::DataDistributionInterface& dd_;
  DistributedData::DDconnection* conn_ = nullptr;
};

// Reads one statement into buf. Returns its length, or -1 when it reached the buffer size
// (1,024 characters without a separator). `ended` is set at the end of input.
long readStatement(std::FILE* in, char (&buf)[kStatementBufferSize], bool& ended) {
  std::size_t n = 0;
  for (;;) {
    int c = std::fgetc(in);
    if (c == EOF) {
      ended = true;
      break;
    }
    if (c == ';' || c == '\n') break;
    if (n + 1 >= sizeof buf) return -1;
    buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return static_cast<long>(n);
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
  if (statement == nullptr || !trimmedCopy(statement, line)) return 1;
  State state = State::kStart;
  char* save = nullptr;
  bool anyToken = false;
  for (char* token = text().stringTokenize(line, kDelimiters, &save); token != nullptr && state != State::kFailed;
       token = text().stringTokenize(nullptr, kDelimiters, &save)) {
    anyToken = true;
    state = step(state, token, save == nullptr || *save == '\0', command);
  }
  return anyToken && state == State::kDone ? 0 : 1;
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
    long length = readStatement(in, statement, ended);
    if (length < 0) {
      put(err, "Statement of 1024 characters or more: the rest of the input is not run\n");
      failed = true;
      break;
    }
    if (ended && length == 0) break;
    RedisLiteCommand command;
    if (localParseLine(statement, command) != 0) {
      put(out, std::string("Parser error ") + statement + "\n");
      // An empty statement (two separators in a row, ";" before a line break) is reported
      // as the parser always did, but it is no failed statement.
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
