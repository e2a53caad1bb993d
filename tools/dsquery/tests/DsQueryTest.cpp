// dsquery: the parser and the output escapes as tables, and the program fed on standard
// input against a real redis-server seeded through the datastore client, its output
// compared exactly and its updates read back with redis-cli.

#include <hiredis/hiredis.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/distributeddata/DataDistribution.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"
#include "tools/dsquery/DsQuery.h"

namespace {

using DsQuery::RedisLiteCommand;

// ---- parser ----

struct ParseCase {
  const char* statement;
  int result;
  int type;
  const char* table;
  const char* fields;  // "key=value;..." in order
};

std::string fieldsOf(const GBL::KeyValueSet& set) {
  std::string s;
  for (std::uint64_t i = 0; i < set.getSize(); ++i) s += std::string(set.getKey(i)) + "=" + set.getValue(i) + ";";
  return s;
}

const ParseCase kParseCases[] = {
    {"select a b from /enb/cell", 0, 1, "/enb/cell", "a=true;b=true;"},
    {"SELECT a a FROM /enb/cell", 0, 1, "/enb/cell", "a=true;"},
    {"SELECT * FROM /enb/cell", 0, 1, "/enb/cell", "*=true;"},
    {"  SeLeCt\ta,b FrOm /enb/cell  ", 0, 1, "/enb/cell", "a=true;b=true;"},
    {"SELECT FROM /enb/cell", 0, 1, "/enb/cell", ""},
    {"SELECT a FROM /enb/cell extra words", 1, 1, "/enb/cell", "a=true;"},
    {"SELECT a FROM", 1, 1, "", "a=true;"},
    {"SELECT a b", 1, 1, "", "a=true;b=true;"},
    {"UPDATE /enb/cell SET a=1, b=2", 0, 2, "/enb/cell", "a=1;b=2;"},
    {"UPDATE /enb/cell SET a=1,", 0, 2, "/enb/cell", "a=1;"},
    {"UPDATE /enb/cell SET a=1,,", 1, 2, "/enb/cell", "a=1;"},
    {"UPDATE /enb/cell SET a", 1, 2, "/enb/cell", ""},
    {"UPDATE /enb/cell SET a=", 1, 2, "/enb/cell", ""},
    {"UPDATE /enb/cell SET a=''", 0, 2, "/enb/cell", "a=;"},
    {"UPDATE /enb/cell SET =1", 1, 2, "/enb/cell", ""},
    // A field is an identifier: a name no record can have is refused, not written.
    {"UPDATE /enb/cell SET |=v", 1, 2, "/enb/cell", ""},
    {"UPDATE /enb/cell SET 'a b'=1", 1, 2, "/enb/cell", ""},
    {"UPDATE /enb/cell SET a=1 1a=2", 1, 2, "/enb/cell", "a=1;"},
    {"UPDATE /enb/cell SET _a.b-c9=1", 0, 2, "/enb/cell", "_a.b-c9=1;"},
    {"UPDATE /enb/cell SET name='Main Street'", 0, 2, "/enb/cell", "name=Main Street;"},
    {"UPDATE /enb/cell SET a='q u o t e', b=2", 0, 2, "/enb/cell", "a=q u o t e;b=2;"},
    {"UPDATE /enb/cell SET a=\"x,\ty; 'z'\"", 0, 2, "/enb/cell", "a=x,\ty; 'z';"},
    {"UPDATE /enb/cell SET a=it\\'s", 0, 2, "/enb/cell", "a=it's;"},
    {"UPDATE /enb/cell SET a=x\\|y\\\\z\\n\\r", 0, 2, "/enb/cell", "a=x|y\\z\n\r;"},
    {"UPDATE /enb/cell SET a='Main Street", 1, 0, "", ""},  // refused before the grammar
    {"UPDATE /enb/cell SET a=C:\\dir", 1, 0, "", ""},  // refused before the grammar
    {"UPDATE /enb/cell SET a=x\\", 1, 0, "", ""},  // refused before the grammar
    {"UPDATE /enb/cell SET name=Main Street", 1, 2, "/enb/cell", "name=Main;"},
    {"UPDATE /enb/cell SET a=b=c", 0, 2, "/enb/cell", "a=b=c;"},
    {"update /enb/cell set a=1 a=2", 0, 2, "/enb/cell", "a=2;"},
    {"UPDATE /enb/cell a=1", 1, 2, "/enb/cell", ""},
    {"UPDATE /enb/cell SET", 1, 2, "/enb/cell", ""},
    {"UPDATE", 1, 2, "", ""},
    {"DELETE FROM /enb/cell", 1, 0, "", ""},
    {"", 1, 0, "", ""},
    {" , ", 1, 0, "", ""},
};

TEST(DsQueryParser, StatementsAsTheGrammarSays) {
  for (const auto& c : kParseCases) {
    RedisLiteCommand command;
    EXPECT_EQ(DsQuery::localParseLine(c.statement, command), c.result) << c.statement;
    EXPECT_EQ(command.type, c.type) << c.statement;
    EXPECT_STREQ(command.table, c.table) << c.statement;
    EXPECT_EQ(fieldsOf(command.fields), c.fields) << c.statement;
  }
}

TEST(DsQueryParser, AStatementThatDoesNotFitTheTrimmedBufferIsAParseError) {
  std::string fits = "SELECT a FROM /" + std::string(511 - 15, 'x');
  std::string tooLong = fits + "x";
  RedisLiteCommand command;
  EXPECT_EQ(DsQuery::localParseLine(fits.c_str(), command), 0);
  command.reset();
  EXPECT_EQ(DsQuery::localParseLine(tooLong.c_str(), command), 1);
}

TEST(DsQueryParser, TablesMustBeSchemaPaths) {
  const struct {
    const char* table;
    bool ok;
  } cases[] = {{"/enb/cell", true},         {"/cell", true},          {"cell", false},
               {"/enb/cell[id='1']", false}, {"/x:enb/cell", false},   {"/enb/c*", false},
               {"/enb/c?ll", false},         {"/enb/[ab]", false},     {"/enb::cell", false},
               {"ns::/enb/cell", false},     {"/enb/c\xc3\xa9ll", false}, {"/enb/cell/", false},
               {"/enb/%n%s", false},         {"", false}};
  for (const auto& c : cases) EXPECT_EQ(DsQuery::isSchemaPath(c.table), c.ok) << c.table;
}

TEST(DsQueryOutput, ValuesAreEscapedSoEveryRecordIsOneLine) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {{"plain", "plain"}, {"a|b", "a\\|b"}, {"a\\b", "a\\\\b"}, {"l1\nl2", "l1\\nl2"},
               {"cr\r", "cr\\r"},  {"%n%s", "%n%s"},  {"\xc3\xa9", "\xc3\xa9"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(DsQuery::escapeValue(c.value), c.written) << c.value;
}

// ---- the program against Redis ----

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);
constexpr const char kNamespaceText[] = "dsq";
const char kNamespace[37] = "dsq";

class DsQueryProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new enbtest::TempRoot;
    bootstrap_ = root_->path() + "/bootstrap.txt";
    writeBootstrap(enbtest::sharedRedis().port());
    setenv("BOOTSTRAP_FILENAME", bootstrap_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static void writeBootstrap(int port) {
    std::ofstream(bootstrap_) << "redis.hostname: 127.0.0.1\nredis.port: " << port
                              << "\nredis.db: 0\ninstance.filter: " << kNamespaceText << "\n";
  }

  void SetUp() override {
    ASSERT_EQ(redisCli("FLUSHALL"), "OK\n");
    conn_ = dd().openConnection();
    ASSERT_TRUE(conn_->connected);
  }
  void TearDown() override { (void)dd().releaseConnection(conn_); }

  static DistributedData::DataDistributionInterface& dd() { return DistributedData::DataDistributionInterface::get(); }

  // Stores a record as cellcore does: the object at `path` with the given fields.
  void seed(const char* path, const std::vector<std::pair<std::string, std::string>>& fields) {
    GBL::KeyValueSet set(1);
    for (const auto& f : fields) ASSERT_EQ(set.bindString(f.first.c_str(), f.second.c_str()), GBL::RESULT_SUCCESS);
    ASSERT_EQ(dd().storeObject(*conn_, kNamespace, path, set), GBL::RESULT_SUCCESS) << path;
  }

  // Runs dsquery with `input` on standard input; its exit status, output and messages.
  int runDsquery(const std::string& input) {
    std::ofstream(root_->path() + "/in.txt", std::ios::binary) << input;
    std::string cmd = enbtest::shellQuoted(DSQUERY) + " < " + enbtest::shellQuoted(root_->path() + "/in.txt") + " > " +
                      enbtest::shellQuoted(root_->path() + "/out.txt") + " 2> " + enbtest::shellQuoted(root_->path() + "/err.txt");
    int status = std::system(cmd.c_str());
    out_ = enbtest::readFile(root_->path() + "/out.txt");
    err_ = enbtest::readFile(root_->path() + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // redis-cli with raw output, arguments passed without a shell.
  static std::string redisCli(const std::string& args) {
    std::string cmd = "redis-cli --raw -p " + std::to_string(enbtest::sharedRedis().port()) + " " + args;
    std::string result;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return result;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.append(buf, n);
    pclose(p);
    return result;
  }
  // A field of the object stored at `path`, read with redis-cli.
  std::string storedField(const std::string& schemaPath, const std::string& path, const std::string& field) {
    std::string entity = redisCli("HGET '" + std::string(kNamespace) + "::" + schemaPath + "' \"" + path + "\"");
    if (!entity.empty() && entity.back() == '\n') entity.pop_back();
    return redisCli("HGET '" + entity + "' '" + field + "'");
  }

  static enbtest::TempRoot* root_;
  static std::string bootstrap_;
  DistributedData::DDconnection* conn_ = nullptr;
  std::string out_, err_;
};

enbtest::TempRoot* DsQueryProgram::root_ = nullptr;
std::string DsQueryProgram::bootstrap_;

// Standard error without the logging stand-in's line on a configuration it cannot read
// (a test root has none: "zlog: configuration <...> not used ...").
std::string withoutLogNotice(const std::string& err) {
  std::string kept;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("zlog: configuration <", 0) != 0) kept += l + "\n";
  }
  return kept;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct ProgramCase {
  const char* input;
  const char* output;
  int status;
};

// /enb/cell holds one record {a=1, b=2}; /enb/other one record {b=5} (no a).
const ProgramCase kProgramCases[] = {
    {"select a b from /enb/cell", "1|2\n", 0},
    {"SELECT * FROM /enb/cell;SELECT b FROM /enb/cell", "1|2\n2\n", 0},
    {"SELECT a b FROM /enb/other\n", "|5\n", 0},
    {"SELECT b a FROM /enb/other\n", "5|\n", 0},
    {"SELECT a FROM", "Parser error SELECT a FROM\n", 1},
    {"SELECT a FROM /enb/cell extra words", "Parser error SELECT a FROM /enb/cell extra words\n", 1},
    {"SELECT a FROM /enb/cell", "1\n", 0},
    {"", "", 0},
    {"SELECT * FROM /enb/cell;\n", "1|2\nParser error \n", 0},
    // A ";" with no statement before it is one failed statement per run, up to the line's end.
    {";;;", "Parser error ;;;\n", 1},
    {";;;\n", "Parser error ;;;\n", 1},
    {"SELECT a FROM /enb/cell;; ;\nSELECT b FROM /enb/cell", "1\nParser error ;;\n2\n", 1},
    {"; SELECT a FROM /enb/cell", "Parser error ;\n1\n", 1},
    {"\nSELECT a FROM /enb/cell", "Parser error \n1\n", 0},
    {"UPDATE /enb/cell SET |=v", "Parser error UPDATE /enb/cell SET |=v\n", 1},
    {"SELECT FROM /enb/cell", "\n", 0},
    {"UPDATE /enb/cell SET a=1,,", "Parser error UPDATE /enb/cell SET a=1,,\n", 1},
    {"UPDATE /enb/cell SET a", "Parser error UPDATE /enb/cell SET a\n", 1},
    {"UPDATE /enb/cell SET name=Main Street", "Parser error UPDATE /enb/cell SET name=Main Street\n", 1},
    {"UPDATE /enb/cell SET a='q u o t e", "Parser error UPDATE /enb/cell SET a='q u o t e\n", 1},
    {"UPDATE /enb/missing SET a=1", "Failed to update /enb/missing\n", 1},
    {"SELECT a FROM /enb/missing", "", 1},
    {"SELECT a FROM /enb/cell;SELECT a FROM /enb/missing;SELECT b FROM /enb/cell", "1\n2\n", 1},
    {"SELECT * FROM cell", "", 1},
    {"SELECT * FROM /enb/c*", "", 1},
    {"SELECT * FROM /enb::cell", "", 1},
    {"SELECT * FROM /enb/c\xff", "", 1},
    {"SELECT %n%s FROM /enb/cell", "\n", 0},
    // A table with a key test is one record's path, its quotes kept (a bare value is quoted).
    {"UPDATE /enb/cell[id='1'] SET a=7;SELECT a FROM /enb/cell", "7\n", 0},
    {"SELECT b FROM /enb/cell[id=1]", "2\n", 0},
    {"UPDATE /enb/cell[id='2'] SET a=1", "Failed to update /enb/cell[id='2']\n", 1},
    {"SELECT * FROM /enb/cell[id='1'", "", 1},
    // /enb holds only containers: its record has no values, an empty line that is no failure.
    {"SELECT * FROM /enb", "\n", 0},
    {"SELECT a b FROM /enb;SELECT a FROM /enb/cell", "|\n1\n", 0},
};

TEST_F(DsQueryProgram, EveryStatementFormAsSpecified) {
  for (const auto& c : kProgramCases) {
    ASSERT_EQ(redisCli("FLUSHALL"), "OK\n");
    seed("/enb/cell[id='1']", {{"a", "1"}, {"b", "2"}});
    seed("/enb/other[id='1']", {{"b", "5"}});
    EXPECT_EQ(runDsquery(c.input), c.status) << c.input << "\n" << err_;
    EXPECT_EQ(out_, c.output) << c.input << "\n" << err_;
  }
}

TEST_F(DsQueryProgram, UpdateWritesTheOneRecordOfTheTable) {
  seed("/enb/cell[id='1']", {{"a", "1"}, {"b", "2"}});
  const struct {
    const char* input;
    const char* a;
    const char* b;
  } cases[] = {{"UPDATE /enb/cell SET a=9, b=8", "9\n", "8\n"},
               {"UPDATE /enb/cell SET a=7,", "7\n", "8\n"},
               {"UPDATE /enb/cell SET a=%n%s%x", "%n%s%x\n", "8\n"},
               {"UPDATE /enb/cell SET b=x=y", "%n%s%x\n", "x=y\n"},
               {"UPDATE /enb/cell SET a=\xc3\xa9\xff", "\xc3\xa9\xff\n", "x=y\n"},
               {"UPDATE /enb/cell SET a=*?[]", "*?[]\n", "x=y\n"}};
  for (const auto& c : cases) {
    EXPECT_EQ(runDsquery(c.input), 0) << c.input << err_;
    EXPECT_EQ(out_, "") << c.input;
    EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "a"), c.a) << c.input;
    EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "b"), c.b) << c.input;
  }
}

TEST_F(DsQueryProgram, QuotedValuesAreStoredWholeAndReadBackAsWritten) {
  seed("/enb/cell[id='1']", {{"a", "1"}, {"b", "2"}});
  const struct {
    const char* input;
    const char* stored;  // as redis-cli prints it
    const char* selected;
  } cases[] = {
      {"UPDATE /enb/cell SET a='Main Street'", "Main Street\n", "Main Street\n"},
      {"UPDATE /enb/cell SET a='q u o t e'", "q u o t e\n", "q u o t e\n"},
      {"UPDATE /enb/cell SET a=\"one, two;\tthree\"", "one, two;\tthree\n", "one, two;\tthree\n"},
      {"UPDATE /enb/cell SET a='say \"hi\"'", "say \"hi\"\n", "say \"hi\"\n"},
      {"UPDATE /enb/cell SET a=x\\|y\\\\z", "x|y\\z\n", "x\\|y\\\\z\n"},
      {"UPDATE /enb/cell SET a='l1\\nl2'", "l1\nl2\n", "l1\\nl2\n"},
      {"UPDATE /enb/cell SET a=''", "\n", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runDsquery(c.input), 0) << c.input << err_;
    EXPECT_EQ(out_, "") << c.input;
    EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "a"), c.stored) << c.input;
    EXPECT_EQ(runDsquery("SELECT a FROM /enb/cell"), 0);
    EXPECT_EQ(out_, c.selected) << c.input;
    // What SELECT printed, written back as the value, stores the same text again.
    std::string printed(out_, 0, out_.size() - 1);
    EXPECT_EQ(runDsquery("UPDATE /enb/cell SET a='" + printed + "'"), 0) << printed << err_;
    EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "a"), c.stored) << "round trip of " << c.input;
  }
}

TEST_F(DsQueryProgram, WhatCannotBeParsedFailsWithALineAndChangesNothing) {
  seed("/enb/cell[id='1']", {{"a", "1"}, {"b", "2"}});
  const struct {
    std::string input;
    const char* reason;  // on standard error
  } cases[] = {
      {"UPDATE /enb/cell SET a=Main Street", ""},
      {"UPDATE /enb/cell SET a='Main Street", "Unclosed quote"},
      {"UPDATE /enb/cell SET a=C:\\dir", "Unknown escape"},
      {std::string("UPDATE /enb/cell SET a=x") + '\0' + "y, b=9", "NUL byte"},
      {std::string("UPDATE /enb/cell SET b=9") + '\0', "NUL byte"},
      {"UPDATE /enb/cell SET a=5 extra", ""},
      {"SELECT a FROM /enb/cell extra", ""},
      {"SELECT a FROM /enb/nothere", "Unable to find entity reference for : /enb/nothere"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runDsquery(c.input), 1) << c.input;
    EXPECT_TRUE(!out_.empty() || !err_.empty()) << c.input << ": no line";
    EXPECT_NE(err_.find(c.reason), std::string::npos) << c.input << "\n" << err_;
    EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "a"), "1\n") << c.input;
    EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "b"), "2\n") << c.input;
  }
}

// A record, or a table's list of records, stored under a key of another type (as another
// program may leave it) cannot be read: the statement fails with a line that names it, and
// nothing is changed.
TEST_F(DsQueryProgram, WhatCannotBeReadFailsWithALineAndChangesNothing) {
  seed("/enb/cell[id='1']", {{"a", "1"}});
  seed("/enb/other[id='1']", {{"b", "5"}});
  std::string entity = redisCli("HGET '" + std::string(kNamespace) + "::/enb/other' \"/enb/other[id='1']\"");
  ASSERT_FALSE(entity.empty());
  entity.pop_back();
  ASSERT_EQ(redisCli("DEL '" + entity + "'"), "1\n");
  ASSERT_EQ(redisCli("RPUSH '" + entity + "' x"), "1\n");
  EXPECT_EQ(runDsquery("SELECT b FROM /enb/other;SELECT a FROM /enb/cell"), 1);
  EXPECT_EQ(out_, "\n1\n");
  EXPECT_NE(err_.find("Unable to read record : /enb/other[id='1']"), std::string::npos) << err_;

  const std::string pathKey = "'" + std::string(kNamespace) + "::/enb/cell'";
  ASSERT_EQ(redisCli("DEL " + pathKey), "1\n");
  ASSERT_EQ(redisCli("SET " + pathKey + " x"), "OK\n");
  EXPECT_EQ(runDsquery("SELECT a FROM /enb/cell"), 1);
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find("Unable to read the records of : /enb/cell"), std::string::npos) << err_;
  EXPECT_EQ(runDsquery("UPDATE /enb/cell SET a=9"), 1);
  EXPECT_EQ(out_, "Failed to update /enb/cell\n");
  EXPECT_NE(err_.find("Unable to read the records of : /enb/cell"), std::string::npos) << err_;
  EXPECT_EQ(redisCli("GET " + pathKey), "x\n");
  EXPECT_EQ(redisCli("LRANGE '" + entity + "' 0 -1"), "x\n");
}

TEST_F(DsQueryProgram, UpdateRefusesATableOfSeveralRecordsAndChangesNothing) {
  seed("/enb/cell[id='1']", {{"a", "1"}});
  seed("/enb/cell[id='2']", {{"a", "2"}});
  EXPECT_EQ(runDsquery("UPDATE /enb/cell SET a=9"), 1);
  EXPECT_EQ(out_, "Failed to update /enb/cell\n");
  EXPECT_NE(err_.find("No unique object found for : /enb/cell"), std::string::npos) << err_;
  EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "a"), "1\n");
  EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='2']", "a"), "2\n");
}

// The default configuration's cells, read and written as the README shows: a table with
// several records names the one meant by its path (quoted key or bare), and one that names
// none is refused with a line that says how to name one.
TEST_F(DsQueryProgram, EachCellOfTheDefaultConfigurationIsReadAndUpdatedByItsPath) {
  std::string error;
  ASSERT_TRUE(dsfixture::loadDefaultCells(kNamespaceText, &error)) << error;
  EXPECT_EQ(runDsquery("SELECT local-cell-id tracking-area-code FROM /enb/cu-cell-list/cell"), 0) << err_;
  std::vector<std::string> lines = sortedLines(out_);
  ASSERT_EQ(lines.size(), 2u) << out_;
  EXPECT_EQ(lines[0], "1|1");
  const std::string cell2 = lines[1];
  EXPECT_EQ(runDsquery("UPDATE /enb/cu-cell-list/cell[local-cell-id='1'] SET tracking-area-code=77"), 0) << err_;
  EXPECT_EQ(runDsquery("UPDATE /enb/cu-cell-list/cell[local-cell-id=2] SET name='Main Street'"), 0) << err_;
  EXPECT_EQ(runDsquery("SELECT tracking-area-code FROM /enb/cu-cell-list/cell[local-cell-id='1']"), 0) << err_;
  EXPECT_EQ(out_, "77\n");
  EXPECT_EQ(runDsquery("SELECT local-cell-id tracking-area-code name FROM /enb/cu-cell-list/cell[local-cell-id=\"2\"]"), 0)
      << err_;
  EXPECT_EQ(out_, cell2 + "|Main Street\n");
  EXPECT_EQ(runDsquery("UPDATE /enb/cu-cell-list/cell SET tracking-area-code=5"), 1);
  EXPECT_NE(err_.find("No unique object found for : /enb/cu-cell-list/cell (2 records; name one by its path, e.g. "
                      "/enb/cu-cell-list/cell[local-cell-id='"),
            std::string::npos)
      << err_;
  EXPECT_EQ(runDsquery("UPDATE /enb/cu-cell-list/cell[local-cell-id='9'] SET tracking-area-code=5"), 1);
  EXPECT_NE(err_.find("Unable to find entity reference for : /enb/cu-cell-list/cell[local-cell-id='9']"),
            std::string::npos)
      << err_;
  EXPECT_EQ(runDsquery("SELECT tracking-area-code FROM /enb/cu-cell-list/cell[local-cell-id='1']"), 0) << err_;
  EXPECT_EQ(out_, "77\n");
  // A record below a cell: its path names the cell too.
  EXPECT_EQ(runDsquery("UPDATE /enb/cu-cell-list/cell[local-cell-id='2']/cell-access SET max-ues-served=16"), 0) << err_;
  EXPECT_EQ(runDsquery("SELECT max-ues-served FROM /enb/cu-cell-list/cell/cell-access"), 0) << err_;
  EXPECT_EQ(sortedLines(out_), (std::vector<std::string>{"16", "32"}));
}

// The records' model (the record tables) knows the fields of the default cell and their
// types: a field it lacks is written with a warning that names it, a value its type refuses is
// refused with a line and nothing is written (a reader of the record would fail on it).
TEST_F(DsQueryProgram, UpdateWarnsOfFieldsTheModelLacksAndRefusesValuesTheirTypeRefuses) {
  std::string error;
  ASSERT_TRUE(dsfixture::loadDefaultCells(kNamespaceText, &error)) << error;
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='1']";
  const std::string access = cell + "/cell-access";
  const struct {
    std::string statement;
    int status;
    const char* said;  // on standard error ("" for nothing)
    std::string path;  // the record, its field and what it then holds ("" for none)
    const char* field;
    const char* stored;
  } cases[] = {
      {"UPDATE " + cell + " SET trackng-area-code=5", 0,
       "Warning: /enb/cu-cell-list/cell has no field trackng-area-code in the records' model; it is written all the same\n",
       cell, "trackng-area-code", "5\n"},
      {"UPDATE " + cell + " SET tracking-area-code=abc", 1,
       "Value abc of tracking-area-code is refused by its type (a whole number of 16 bits, 0 or more)\n", cell,
       "tracking-area-code", "1\n"},
      {"UPDATE " + cell + " SET tracking-area-code=65536", 1, "Value 65536 of tracking-area-code is refused", cell,
       "tracking-area-code", "1\n"},
      {"UPDATE " + cell + " SET tracking-area-code=-1 trackng-area-code=6", 1, "Value -1 of tracking-area-code", cell,
       "trackng-area-code", "5\n"},
      {"UPDATE " + cell + " SET tracking-area-code=65535", 0, "", cell, "tracking-area-code", "65535\n"},
      {"UPDATE " + access + " SET cell-barred=maybe", 1, "Value maybe of cell-barred is refused by its type (one of ",
       access, "cell-barred", "not-barred\n"},
      {"UPDATE " + access + " SET cell-barred=barred", 0, "", access, "cell-barred", "barred\n"},
      {"UPDATE " + access + " SET max-ues-served=x", 1, "Value x of max-ues-served", access, "max-ues-served", "32\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runDsquery(c.statement), c.status) << c.statement << "\n" << err_;
    if (c.said[0] == '\0') {
      EXPECT_EQ(withoutLogNotice(err_), "") << c.statement;
    } else {
      EXPECT_NE(err_.find(c.said), std::string::npos) << c.statement << "\n" << err_;
    }
    EXPECT_EQ(storedField(DsRecords::schemaPathOf(c.path.c_str()), c.path, c.field), c.stored) << c.statement;
  }
}

// A list entry's key is part of its path: an UPDATE that sets it to another value would
// rename the entry behind its path, so it is refused and nothing is written; the same value
// changes nothing and is taken.
TEST_F(DsQueryProgram, UpdateRefusesToChangeAListEntrysKey) {
  const std::string entry = "/enb-internal/acs-list/acs[url='http://a/1']";
  seed(entry.c_str(), {{"url", "http://a/1"}});
  EXPECT_EQ(runDsquery("UPDATE " + entry + " SET url=http://b/9"), 1);
  EXPECT_EQ(out_, "Failed to update " + entry + "\n");
  EXPECT_NE(err_.find("url is the key of " + entry + ": it is part of the record's path and is not set"),
            std::string::npos)
      << err_;
  EXPECT_EQ(runDsquery("UPDATE /enb-internal/acs-list/acs SET url=http://b/9"), 1);  // the table's one entry
  EXPECT_EQ(storedField("/enb-internal/acs-list/acs", entry, "url"), "http://a/1\n");
  EXPECT_EQ(runDsquery("UPDATE " + entry + " SET url=http://a/1"), 0) << err_;
  EXPECT_EQ(runDsquery("SELECT url FROM /enb-internal/acs-list/acs"), 0) << err_;
  EXPECT_EQ(out_, "http://a/1\n");
}

// Another writer rewrites every record of a table as the agent does: the record's fields
// under a new entity, the path pointed at it, then (a step of its own) the old entity
// deleted. Each SELECT beside it prints every record with its values, never an empty line.
TEST_F(DsQueryProgram, SelectReadsEachRecordWholeBesideAWriterThatRewritesIt) {
  constexpr int kRecords = 40;
  for (int i = 0; i < kRecords; ++i) {
    seed(("/enb/cell[id='" + std::to_string(i) + "']").c_str(), {{"a", std::to_string(i)}, {"b", "x"}});
  }
  const std::string pathKey = std::string(kNamespace) + "::/enb/cell";
  // Points the path at a copy of its entity (named anew each time) and gives the old name back.
  const char* const kRewrite =
      "local old = redis.call('HGET', KEYS[1], ARGV[1]) "
      "local new = string.sub(old, -2) == ':r' and string.sub(old, 1, -3) or old .. ':r' "
      "redis.call('DEL', new) "
      "redis.call('HSET', new, unpack(redis.call('HGETALL', old))) "
      "redis.call('HSET', KEYS[1], ARGV[1], new) "
      "return old";
  std::atomic<bool> stop{false};
  std::atomic<long> rewrites{0};
  std::thread writer([&] {
    redisContext* c = redisConnect("127.0.0.1", enbtest::sharedRedis().port());
    if (c == nullptr || c->err != 0) {
      if (c != nullptr) redisFree(c);
      return;
    }
    while (!stop.load()) {
      for (int i = 0; i < kRecords && !stop.load(); ++i) {
        const std::string path = "/enb/cell[id='" + std::to_string(i) + "']";
        auto* old = static_cast<redisReply*>(redisCommand(c, "EVAL %s 1 %s %s", kRewrite, pathKey.c_str(), path.c_str()));
        if (old == nullptr) break;
        if (old->type == REDIS_REPLY_STRING) freeReplyObject(redisCommand(c, "DEL %s", old->str));
        freeReplyObject(old);
        ++rewrites;
      }
    }
    redisFree(c);
  });
  int selects = 0;
  std::string wrong;
  // Until the writer has rewritten every record many times over, and at least 30 SELECTs.
  while ((selects < 30 || rewrites.load() < 200L * kRecords) && selects < 3000 && wrong.empty()) {
    const int status = runDsquery("SELECT a b FROM /enb/cell");
    ++selects;
    std::vector<std::string> lines = sortedLines(out_);
    std::vector<std::string> expected;
    for (int i = 0; i < kRecords; ++i) expected.push_back(std::to_string(i) + "|x");
    std::sort(expected.begin(), expected.end());
    if (status != 0 || lines != expected) wrong = "status " + std::to_string(status) + ", output:\n" + out_ + err_;
  }
  stop = true;
  writer.join();
  EXPECT_GT(rewrites.load(), 0L) << "the writer never ran";
  EXPECT_EQ(wrong, "") << "after " << selects << " SELECTs and " << rewrites.load() << " rewrites";
}

TEST_F(DsQueryProgram, SelectPrintsEveryRecordOfTheTable) {
  seed("/enb/cell[id='1']", {{"a", "1"}, {"b", "x|y"}});
  seed("/enb/cell[id='2']", {{"a", "2"}, {"b", "line\nbreak\\"}});
  EXPECT_EQ(runDsquery("SELECT a b FROM /enb/cell"), 0) << err_;
  EXPECT_EQ(sortedLines(out_), (std::vector<std::string>{"1|x\\|y", "2|line\\nbreak\\\\"}));
}

TEST_F(DsQueryProgram, OverLongStatementsEndTheRunWithStatusOne) {
  seed("/enb/cell[id='1']", {{"a", "1"}});
  std::string padded1023 = "SELECT a FROM /enb/cell" + std::string(1023 - 23, ' ');
  EXPECT_EQ(runDsquery(padded1023 + ";SELECT a FROM /enb/cell"), 0);  // trimmed it fits: runs
  EXPECT_EQ(out_, "1\n1\n");
  std::string words1023 = "SELECT a FROM /enb/cell " + std::string(1023 - 24, 'w');
  EXPECT_EQ(runDsquery(words1023 + ";SELECT a FROM /enb/cell"), 1);  // too long once trimmed
  EXPECT_EQ(out_, "Parser error " + words1023 + "\n1\n");
  std::string s1024 = "SELECT a FROM /enb/cell" + std::string(1024 - 23, ' ');
  EXPECT_EQ(runDsquery("SELECT a FROM /enb/cell;" + s1024 + ";SELECT a FROM /enb/cell"), 1);
  EXPECT_EQ(out_, "1\n");
  EXPECT_NE(err_.find("1024 characters"), std::string::npos) << err_;
}

TEST_F(DsQueryProgram, AnUnreachableDatastoreFailsEveryStatement) {
  writeBootstrap(1);  // nothing listens on port 1
  int status = runDsquery("SELECT a FROM /enb/cell");
  writeBootstrap(enbtest::sharedRedis().port());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out_, "");
  // The line names the address the bootstrap file gave.
  EXPECT_NE(err_.find("Datastore unreachable : cannot connect to 127.0.0.1:1\n"), std::string::npos) << err_;
}

// Bootstrap settings that give no datastore host name the file they were looked for in.
TEST_F(DsQueryProgram, BootstrapSettingsWithoutAHostNameTheirFile) {
  const std::string missing = root_->path() + "/no-such-bootstrap.txt";
  const std::string hostless = root_->path() + "/hostless.txt";
  std::ofstream(hostless) << "redis.port: 6379\n";
  const struct {
    std::string file;
    std::string line;
  } cases[] = {
      {missing, "Datastore unreachable : no bootstrap file " + missing + " (No such file or directory)\n"},
      {hostless, "Datastore unreachable : no usable redis.hostname: in the bootstrap file " + hostless + "\n"},
  };
  for (const auto& c : cases) {
    setenv("BOOTSTRAP_FILENAME", c.file.c_str(), 1);
    int status = runDsquery("SELECT a FROM /enb/cell");
    setenv("BOOTSTRAP_FILENAME", bootstrap_.c_str(), 1);
    EXPECT_EQ(status, 1) << c.file;
    EXPECT_NE(err_.find(c.line), std::string::npos) << err_;
  }
}

// A table whose key ("<namespace>::<table>") takes the whole path buffer (512 characters)
// is refused as too long; one a character shorter is looked up (and found absent). The
// longest namespace (36 characters) lets such a table fit a statement.
TEST_F(DsQueryProgram, ATableNameOfExactlyTheBuffersSizeIsRefused) {
  const std::string ns(36, 'n');
  const std::string longNs = root_->path() + "/long-namespace.txt";
  std::ofstream(longNs) << "redis.hostname: 127.0.0.1\nredis.port: " << enbtest::sharedRedis().port()
                        << "\nredis.db: 0\ninstance.filter: " << ns << "\n";
  const std::size_t room = 512 - ns.size() - 2;  // the table's characters that make the key 512
  const struct {
    std::size_t length;
    const char* line;
  } cases[] = {{room, "Table name too long: /"}, {room - 1, "Unable to find entity reference for : /"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    setenv("BOOTSTRAP_FILENAME", longNs.c_str(), 1);
    std::string table;  // steps of at most 100 characters (a path's step holds under 256)
    while (table.size() < c.length) table += table.size() % 100 == 0 ? '/' : 't';
    const int status = runDsquery("SELECT a FROM " + table);
    setenv("BOOTSTRAP_FILENAME", bootstrap_.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err_.find(c.line), std::string::npos) << err_;
    if (c.length == room) {
      EXPECT_EQ(err_.find("Unable to find"), std::string::npos) << err_;
    }
  }
}

TEST_F(DsQueryProgram, MonitorSeesOnlyTheIntendedCommands) {
  seed("/enb/cell[id='1']", {{"a", "1"}});
  std::string monitorFile = root_->path() + "/monitor.txt";
  enbtest::PeerProcess monitor("/bin/sh", {"-c", "exec redis-cli -p " + std::to_string(enbtest::sharedRedis().port()) +
                                                     " MONITOR > '" + monitorFile + "'"});
  ASSERT_TRUE(enbtest::waitForText(monitorFile, "OK"));
  std::string hostile =
      "SELECT a FROM /enb/cell\n"
      "UPDATE /enb/cell SET a=%n%s\n"
      "UPDATE /enb/cell SET a='x\"\\r\\nFLUSHALL'\n"
      "SELECT * FROM /enb/*\n"
      "SELECT * FROM /enb::cell\n"
      "UPDATE /enb/c?ll SET a=1\n"
      "SELECT a FROM /enb/cell\n";
  runDsquery(hostile);
  EXPECT_EQ(out_, "1\nFailed to update /enb/c?ll\nx\"\\r\\nFLUSHALL\n");
  ASSERT_TRUE(enbtest::waitForText(monitorFile, "\"HGETALL\"", std::chrono::seconds(5)));
  std::string log = enbtest::readFile(monitorFile);
  std::istringstream in(log);
  const std::vector<std::string> allowed = {"\"HSCAN\"", "\"HGETALL\"", "\"EVALSHA\"", "\"EVAL\"", "\"SELECT\"",
                                            "\"PING\"", "\"SCRIPT\"", "\"HGET\"", "\"CLIENT\"", "\"INFO\"",
                                            "\"HSET\"" /* the update script's own write */,
                                            "\"MULTI\"", "\"EXEC\"" /* a path read again */};
  int commands = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "OK" || line.empty()) continue;
    auto bracket = line.find("] ");
    ASSERT_NE(bracket, std::string::npos) << line;
    std::string rest = line.substr(bracket + 2);
    std::string command = rest.substr(0, rest.find(' '));
    EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), command) != allowed.end()) << line;
    EXPECT_EQ(line.find("\"FLUSHALL\""), std::string::npos) << line;
    EXPECT_EQ(rest.find("/enb/*"), std::string::npos) << line;  // refused before Redis
    ++commands;
  }
  EXPECT_GT(commands, 0);
  EXPECT_EQ(storedField("/enb/cell", "/enb/cell[id='1']", "a"), "x\"\r\nFLUSHALL\n");
}

}  // namespace
