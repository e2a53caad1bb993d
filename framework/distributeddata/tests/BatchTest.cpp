// Batch reads and atomic multi-object stores against a real redis-server, compared with
// what the single-object operations store and read.

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "framework/distributeddata/tests/RespStandIn.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace DistributedData;
using ddtest::fields;
using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

using Leaves = std::map<std::string, std::string>;

struct Step {
  const char* path;
  Leaves leaves;
};

// A level whose name takes the whole room its entity key has: "test::" + name + "##",
// then a counter of up to 20 digits and "::CHILDLIST", in 127 characters.
const std::string kLongestLevel = "/enb/" + std::string(88, 'n');
const std::string kPastRoomLevel = "/enb/" + std::string(89, 'n');
// A path whose path key, "test::" + path, takes the 511 characters a key may have (levels of
// 80 characters and a last of 14), and one a character longer.
std::string keyRoomPath(std::size_t last) {
  std::string out = "/enb";
  for (int i = 0; i < 6; ++i) out += "/" + std::string(80, static_cast<char>('a' + i));
  return out + "/" + std::string(last, 'z');
}
const std::string kLongestKeyPath = keyRoomPath(14);
const std::string kPastKeyRoomPath = keyRoomPath(15);

// Key values that a path parser or a script could trip over.
const std::vector<Step> kSteps = {
    {"/x:enb", {{"enb-name", "one"}}},
    {kLongestLevel.c_str(), {{"v", "1"}}},
    {kLongestKeyPath.c_str(), {{"v", "1"}}},
    {"/enb/timers", {{"t1", "5"}, {"t2", "it's \"quoted\""}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']", {{"local-cell-id", "1"}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']/phy", {{"pci", "7"}}},
    {"/enb/files/file[name='a/b:c]*?\\@XPATH=x']", {{"name", "a/b:c]*?\\@XPATH=x"}}},
    {"/enb/files/file[name=\"it's\"]/meta", {{"size", "1"}}},
    {"/enb/timers", {{"t1", "6"}}},  // the same object again: found, merged
};

class Batch : public ddtest::StoreTest {
 protected:
  // Every key with its type and contents.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> out;
    for (const auto& k : raw_->keys()) {
      const std::string type = raw_->type(k);
      std::string content;
      if (type == "string") content = raw_->get(k);
      if (type == "hash")
        for (const auto& p : raw_->hgetall(k)) content += p.first + "=" + p.second + ";";
      if (type == "list")
        for (const auto& item : raw_->lrange(k)) content += item + ";";
      out[k] = type + ":" + content;
    }
    return out;
  }

  std::vector<std::unique_ptr<GBL::KeyValueSet>> sets_;
  std::vector<BatchStore> batchOf(const std::vector<Step>& steps) {
    std::vector<BatchStore> stores;
    for (const auto& s : steps) {
      sets_.push_back(std::make_unique<GBL::KeyValueSet>(1));
      for (const auto& l : s.leaves) (void)sets_.back()->bindString(l.first.c_str(), l.second.c_str());
      stores.push_back({s.path, sets_.back().get()});
    }
    return stores;
  }

  // The texts of the notices telling a created level ("Successfully created non existing
  // path ..."), in order; each must be a line of createObjectNX, the find-or-create step.
  static std::vector<std::string> createdLines(const std::string& log) {
    return noticeLines(log, "Successfully created non existing path", "|createObjectNX|");
  }
  // The same for the notices telling a deleted object, each a line of deleteObject.
  static std::vector<std::string> deletedLines(const std::string& log) {
    return noticeLines(log, "Successfully deleted object", "|deleteObject|");
  }
  static std::vector<std::string> noticeLines(const std::string& log, const std::string& notice,
                                              const std::string& function) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find(notice) == std::string::npos) continue;
      const std::size_t at = line.find(function + notice);
      out.push_back(at == std::string::npos ? "not of " + function + ": " + line : line.substr(at + function.size()));
    }
    return out;
  }
};

// Single and batch stores tell each created level alike, as lines of createObjectNX: the
// levels made, in order, and none of those found.
TEST_F(Batch, StoresExactlyTheKeysOfSingleStoresInTurn) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  // Once with something already there (found, not created), once from empty.
  for (const bool seeded : {false, true}) {
    SCOPED_TRACE(seeded ? "seeded" : "empty");
    raw_->flush();
    if (seeded) {
      ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/cu-cell-list", *fields({{"a", "b"}})), RESULT_SUCCESS);
    }
    log.clear();
    for (const auto& s : kSteps) {
      GBL::KeyValueSet set(1);
      for (const auto& l : s.leaves) (void)set.bindString(l.first.c_str(), l.second.c_str());
      ASSERT_EQ(dd().storeObject(*conn_, ns_, s.path, set), RESULT_SUCCESS) << s.path;
    }
    const auto single = snapshot();
    const auto singleCreated = createdLines(log.text());
    raw_->flush();
    if (seeded) {
      ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/cu-cell-list", *fields({{"a", "b"}})), RESULT_SUCCESS);
    }
    log.clear();
    std::size_t failedAt = 99;
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), &failedAt), RESULT_SUCCESS) << lastError();
    EXPECT_EQ(failedAt, kSteps.size());
    EXPECT_EQ(snapshot(), single);
    EXPECT_FALSE(singleCreated.empty());
    EXPECT_EQ(createdLines(log.text()), singleCreated) << log.text();
  }
}

TEST_F(Batch, AFailureAnywhereLeavesNothingWritten) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> inTheWay;  // SET before the store
    std::size_t failedAt;
    std::vector<std::string> before = {}, after = {};  // on the raw connection, around the store
    int scriptErrorLines = 0;  // storeObjects' own line: a script error only, never a refusal
  };
  const std::vector<Case> cases = {
      {"malformed path", {{"/enb", {{"a", "1"}}}, {"/enb/x[k='1'", {{"a", "1"}}}}, {}, 1},
      {"no fields", {{"/enb", {{"a", "1"}}}, {"/enb/x", {}}, {"/enb/y", {{"a", "1"}}}}, {}, 1},
      {"over-long path", {{"/enb", {{"a", "1"}}}, {"", {{"a", "1"}}}}, {}, 1},
      {"path key of another type", {{"/enb", {{"a", "1"}}}, {"/enb/timers", {{"a", "1"}}}},
       {{"test::/enb/timers", "x"}}, 1},
      {"list key of another type", {{"/enb", {{"a", "1"}}}, {"/enb/l[k='1']", {{"k", "1"}}}},
       {{"test::/enb/l::LIST", "x"}}, 1},
      // /enb/other took 1 and 2: the new entity would be 3, its child list 4.
      {"new entity key of another type", {{"/enb", {{"a", "1"}}}, {"/enb/timers", {{"a", "1"}}}},
       {{"test::timers##3", "x"}}, 1},
      {"new child list of another type", {{"/enb", {{"a", "1"}}}, {"/enb/p/q", {{"a", "1"}}}},
       {{"test::p##3::CHILDLIST", "x"}}, 1},
      {"counter not a number", {{"/enb", {{"a", "1"}}}, {"/enb/timers", {{"a", "1"}}}}, {{"__ENTITIES", "x"}}, 2},
      {"counter INCR cannot step", {{"/enb", {{"a", "1"}}}}, {{"__ENTITIES", "9223372036854775807"}}, 1},
      {"counter with a leading zero", {{"/enb", {{"a", "1"}}}}, {{"__ENTITIES", "07"}}, 1},
      {"counter of nineteen digits", {{"/enb", {{"a", "1"}}}}, {{"__ENTITIES", "1000000000000000000"}}, 1},
      {"a level name one past its entity key's room", {{"/enb", {{"a", "1"}}}, {kPastRoomLevel.c_str(), {{"a", "1"}}}}, {}, 1},
      {"a path key one past its room", {{"/enb", {{"a", "1"}}}, {kPastKeyRoomPath.c_str(), {{"a", "1"}}}}, {}, 1},
      // The script stopped by Redis at its first write: no store to blame.
      {"memory over its limit", {{"/enb", {{"a", "1"}}}, {"/enb/timers", {{"a", "1"}}}}, {}, 2,
       {"CONFIG", "SET", "maxmemory-policy", "noeviction", "maxmemory", "1"}, {"CONFIG", "SET", "maxmemory", "0"}, 1},
  };
  const std::string longPath = "/enb/" + std::string(600, 'a');
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->flush();
    // An object that exists already: its entity and child list must not change either.
    ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/other", *fields({{"o", "1"}})), RESULT_SUCCESS);
    for (const auto& kv : c.inTheWay) raw_->run({"SET", kv.first, kv.second});
    const auto before = snapshot();
    std::vector<Step> steps = c.steps;
    for (auto& s : steps)
      if (std::string(s.path).empty()) s.path = longPath.c_str();
    std::size_t failedAt = 99;
    log.clear();
    if (!c.before.empty()) raw_->run(c.before);
    EXPECT_EQ(storeObjects(*conn_, ns_, batchOf(steps), &failedAt), RESULT_FAILURE);
    if (!c.after.empty()) raw_->run(c.after);
    EXPECT_EQ(failedAt, c.failedAt);
    const std::string why = lastError();
    EXPECT_NE(why, "");
    // The refusal is told in an error line, its text the error text.
    EXPECT_EQ(enbtest::countLogLines(log.text(), "error", "setErrorMessage", why), 1) << log.text();
    int scriptErrorLines = 0;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
      scriptErrorLines += line.rfind("user.error", 0) == 0 && line.find("|storeObjects|") != std::string::npos;
    EXPECT_EQ(scriptErrorLines, c.scriptErrorLines) << log.text();
    EXPECT_EQ(snapshot(), before);
  }
  std::size_t failedAt = 99;
  EXPECT_EQ(storeObjects(*conn_, ns_, {}, &failedAt), RESULT_FAILURE);
  EXPECT_EQ(failedAt, 0u);
}

// The entity counter is stepped from any value of up to eighteen digits (absent: 0), and the
// new object is named by the next value (the single-object script names it by the counter as
// a Lua number holds it: exactly below 2^53, which an eighteen-digit counter is not).
TEST_F(Batch, ACounterOfUpToEighteenDigitsIsSteppedForTheNewEntity) {
  for (const char* counter : {"", "0", "7", "999999999999999998"}) {
    SCOPED_TRACE(counter);
    raw_->flush();
    if (*counter != '\0') raw_->run({"SET", "__ENTITIES", counter});
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf({{"/enb", {{"a", "1"}}}}), nullptr), RESULT_SUCCESS) << lastError();
    const std::string next = std::to_string(std::stoll(*counter != '\0' ? counter : "0") + 1);
    EXPECT_EQ(raw_->get("__ENTITIES"), next);
    const auto entity = raw_->run({"HGET", "test::/enb", "/enb"});
    ASSERT_TRUE(entity && entity->type == REDIS_REPLY_STRING);
    const std::string name(entity->str, entity->len);
    EXPECT_EQ(raw_->type(name), "hash") << name;
    if (std::strlen(counter) < 16) {
      EXPECT_EQ(name, "test::enb##" + next);
    }
  }
}

// A commit writes exactly the keys of deleteObject for each delete, then storeObject for each
// store, in turn: deleted subtrees (list entries with hostile key values, as tops or below a
// deleted container, an entry with a child below it, an absent path, two of the children a
// container holds), an object deleted and stored again, an object without fields created.
TEST_F(Batch, ACommitWritesExactlyTheKeysOfSingleDeletesThenStores) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  struct Case {
    const char* what;
    std::vector<std::string> deletes;
    int deleted;  // lines telling a deleted top
  } cases[] = {
      {"entries as tops", {"/enb/files/file[name='a/b:c]*?\\@XPATH=x']", "/enb/cu-cell-list/cell[local-cell-id='1']", "/enb/absent",
        "/enb/files/file[name=\"it's\"]"}, 3},
      // The entries' paths read from the container's child list, their keys holding '/', ']'
      // and quotes, name the lists they are taken from.
      {"a container holding the entries", {"/enb/files", "/enb/cu-cell-list/cell[local-cell-id='1']"}, 2},
      // Both taken out of their parent's child list in one pass, which keeps its other items.
      {"two tops of one parent among others", {"/enb/timers", "/enb/files"}, 2},
  };
  const std::vector<Step> stores = {{"/enb/cu-cell-list/cell[local-cell-id='1']", {{"local-cell-id", "1"}}},
                                    {"/enb/timers", {{"t1", "7"}}},
                                    {"/enb/bare/below", {}}};
  auto seed = [&] {
    raw_->flush();
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string>& deletes = c.deletes;
    seed();
    log.clear();
    for (const auto& d : deletes) (void)dd().deleteObject(*conn_, ns_, d.c_str());
    for (const auto& s : stores) {
      if (s.leaves.empty()) {
        GBL::KeyValueSet instances(1);
        ASSERT_EQ(dd().createObjectNX(*conn_, ns_, s.path, instances), RESULT_SUCCESS) << s.path;
      } else {
        ASSERT_EQ(dd().storeObject(*conn_, ns_, s.path, *batchOf({s}).front().fields), RESULT_SUCCESS) << s.path;
      }
    }
    const auto single = snapshot();
    const auto singleCreated = createdLines(log.text());
    // deleteObject tells every object of a subtree; the commit, the tops it was given.
    std::vector<std::string> singleDeleted;
    for (const std::string& line : deletedLines(log.text())) {
      for (const auto& d : deletes)
        if (line.size() >= d.size() + 10 && line.compare(line.size() - d.size() - 10, d.size() + 10, " for path " + d) == 0)
          singleDeleted.push_back(line);
    }
    seed();
    log.clear();
    bool maybeWritten = true;
    ASSERT_EQ(commitObjects(*conn_, ns_, deletes, batchOf(stores), &maybeWritten), RESULT_SUCCESS) << lastError();
    EXPECT_FALSE(maybeWritten);
    EXPECT_EQ(snapshot(), single);
    // One line per deleted top (an absent one has none), as deleteObject writes it, and the
    // levels the stores made (the cell again, bare and below; not the timers found).
    EXPECT_EQ(log.count("|deleteObject|Successfully deleted object"), c.deleted) << log.text();
    EXPECT_EQ(deletedLines(log.text()), singleDeleted) << log.text();
    EXPECT_EQ(singleCreated.size(), 3u);
    EXPECT_EQ(createdLines(log.text()), singleCreated) << log.text();
  }
}

// A store that writes a deleted object again takes over the fields it names from that object
// as the commit finds it (those it holds; "*" every one), over the store's own: what another
// program wrote since the caller read the object survives the rewrite.
TEST_F(Batch, ARewrittenObjectCarriesTheFieldsItNamesAsTheCommitFindsThem) {
  struct Case {
    const char* what;
    std::vector<std::string> carried;
    Leaves after;
  } cases[] = {
      {"named fields", {"state", "absent"}, {{"t1", "7"}, {"state", "written meanwhile"}}},
      {"every field", {"*"}, {{"t1", "5"}, {"t2", "2"}, {"state", "written meanwhile"}}},
      {"a list of no field: nothing carried", {}, {{"t1", "7"}, {"state", "read"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    raw_->flush();
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf({{"/enb/timers", {{"t1", "5"}, {"t2", "2"}, {"state", "read"}}}}), nullptr),
              RESULT_SUCCESS);
    ASSERT_EQ(dd().updateObject(*conn_, ns_, "/enb/timers", *fields({{"state", "written meanwhile"}})), RESULT_SUCCESS);
    std::vector<BatchStore> stores = batchOf({{"/enb/timers", {{"t1", "7"}, {"state", "read"}}}});
    stores.front().carried = &c.carried;
    bool maybeWritten = true;
    ASSERT_EQ(commitObjects(*conn_, ns_, {"/enb/timers"}, stores, &maybeWritten), RESULT_SUCCESS) << lastError();
    GBL::KeyValueSet got(1);
    ASSERT_EQ(dd().getObject(*conn_, ns_, "/enb/timers", got), RESULT_SUCCESS);
    Leaves read;
    for (std::uint64_t i = 0; i < got.getSize(); ++i) read[got.getKey(i)] = got.getValue(i);
    EXPECT_EQ(read, c.after);
  }
}

// A deleted subtree is walked once through each object however its child lists name it: a
// child list naming its own object (a cycle) deletes that object once, with its line.
TEST_F(Batch, ADeletedSubtreeWhoseChildListNamesItselfIsDeletedOnce) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='1']";
  ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
  const auto entity = raw_->run({"HGET", "test::/enb/cu-cell-list/cell", cell});
  ASSERT_TRUE(entity && entity->type == REDIS_REPLY_STRING);
  const std::string childList = std::string(entity->str, entity->len) + "::CHILDLIST";
  raw_->run({"RPUSH", childList, cell});
  log.clear();
  bool maybeWritten = true;
  EXPECT_EQ(commitObjects(*conn_, ns_, {cell}, {}, &maybeWritten), RESULT_SUCCESS) << lastError();
  EXPECT_FALSE(maybeWritten);
  EXPECT_EQ(raw_->type(childList), "none");
  GBL::KeyValueSet got(1);
  EXPECT_EQ(dd().getObject(*conn_, ns_, cell.c_str(), got), RESULT_NO_RESULTS);
  EXPECT_EQ(deletedLines(log.text()).size(), 1u) << log.text();
}

// A commit refused anywhere writes nothing, its deletes included, and says so, naming what
// it refuses: Redis out of memory (noeviction) or refusing the transaction's start (MULTI
// taken from the user), a key of another type in a deleted subtree, at a deleted top's
// parent (its path key or its child list) or where a store would create its entity, a
// malformed path; a commit of nothing.
TEST_F(Batch, ARefusedCommitWritesNothing) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='1']";
  struct Case {
    const char* name;
    std::vector<std::string> before, after;        // on the raw connection, around the commit
    std::pair<std::string, std::string> inTheWay;  // SET before the commit
    std::string text;                              // the error text
    std::string deleted = "/enb/cu-cell-list/cell[local-cell-id='1']";
    std::string storedAt = "/enb/timers";
    const char* childListOf = nullptr;  // a stored object (no list entry) whose child list is SET in the way
  };
  const std::vector<Case> cases = {
      {"memory over its limit", {"CONFIG", "SET", "maxmemory-policy", "noeviction", "maxmemory", "1"},
       {"CONFIG", "SET", "maxmemory", "0"}, {}, "Transaction refused, nothing written : " + cell + " (OOM command not allowed when used memory > 'maxmemory'.)"},
      {"the transaction's start refused", {"ACL", "SETUSER", "default", "-multi"}, {"ACL", "SETUSER", "default", "+multi"},
       {}, "Could not begin the transaction : " + cell},
      // The subtree of cell 1 holds phy; a child list item whose path key is no hash.
      {"a key of another type in a deleted subtree", {}, {}, {"test::/enb/cu-cell-list/cell/phy", "x"},
       "Could not store entity (Internal Error) : " + cell},
      // The deleted cell's parent holds it in its child list, found through its path key.
      {"the deleted top's parent path key of another type", {}, {}, {"test::/enb/cu-cell-list", "x"},
       "Could not store entity (Internal Error) : " + cell},
      // The new timers entity would take the counter's next value (appended below): the
      // refused store is named, not the commit's first delete.
      {"a new entity key of another type", {}, {}, {"test::timers##", "x"}, "Could not store entity (Internal Error) : /enb/timers"},
      // The deleted cell stored again takes a new entity: the stored one is no answer.
      {"a deleted object's new entity key of another type", {}, {}, {"test::cell##", "x"},
       "Could not store entity (Internal Error) : " + cell, cell, cell},
      // The deleted cell's item is taken out of its parent's child list, which is no list.
      {"the deleted top's parent's child list of another type", {}, {}, {}, "Could not store entity (Internal Error) : " + cell,
       cell, "/enb/timers", "/enb/cu-cell-list"},
      {"the deleted list entry's list key of another type", {}, {}, {"test::/enb/cu-cell-list/cell::LIST", "x"},
       "Could not store entity (Internal Error) : " + cell},
      // The file entries below the deleted files container are read through their list's key.
      {"a list key of another type below the deleted top", {}, {}, {"test::/enb/files/file::LIST", "x"},
       "Could not store entity (Internal Error) : /enb/files", "/enb/files"},
      // Refused before anything is sent.
      {"a malformed delete path", {}, {}, {}, "Could not get clear path from namespaces : /enb/x[k='1'", "/enb/x[k='1'"},
      {"a malformed store path", {}, {}, {}, "createObjectNX could not filter path : /enb/y[k='1'", cell, "/enb/y[k='1'"},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->flush();
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
    ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/enb/timers"), RESULT_SUCCESS);
    std::string key = c.inTheWay.first;
    if (key.size() > 2 && key.compare(key.size() - 2, 2, "##") == 0)
      key += std::to_string(std::stoll(raw_->get("__ENTITIES")) + 1);
    if (!key.empty()) raw_->run({"SET", key, c.inTheWay.second});
    if (c.childListOf != nullptr) {
      const std::string entity = raw_->hgetall(std::string("test::") + c.childListOf)[c.childListOf];
      ASSERT_FALSE(entity.empty()) << c.childListOf;
      ASSERT_EQ(raw_->type(entity + "::CHILDLIST"), "list");
      raw_->run({"SET", entity + "::CHILDLIST", "x"});
    }
    const auto before = snapshot();
    if (!c.before.empty()) raw_->run(c.before);
    bool maybeWritten = true;
    log.clear();
    EXPECT_EQ(commitObjects(*conn_, ns_, {c.deleted}, batchOf({{c.storedAt.c_str(), {{"t1", "8"}}}}), &maybeWritten),
              RESULT_FAILURE);
    const std::string why = lastError();
    if (!c.after.empty()) raw_->run(c.after);
    EXPECT_EQ(enbtest::countLogLines(log.text(), "error", "setErrorMessage", why), 1) << log.text();
    EXPECT_FALSE(maybeWritten) << why;
    EXPECT_EQ(why, c.text);
    EXPECT_EQ(snapshot(), before) << why;
  }
  bool maybeWritten = true;
  EXPECT_EQ(commitObjects(*conn_, ns_, {}, {}, &maybeWritten), RESULT_FAILURE) << "nothing to commit";
  EXPECT_FALSE(maybeWritten);
}

// A commit ends its transaction whatever its outcome: the link released after it is the one
// the thread's next open gets (not closed and made anew), and it is outside any transaction
// (a command is answered, not queued): a commit that ran, one Redis refused before it ran
// (memory over its limit), one its dry run refused (a key of another type).
TEST_F(Batch, ACommitLeavesItsLinkOutsideATransactionForTheNextUser) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='1']";
  struct Case {
    const char* name;
    std::vector<std::string> before, after;  // on the raw connection, around the commit
    std::pair<std::string, std::string> inTheWay;
    GBL::CmnResult result;
  };
  const std::vector<Case> cases = {
      {"a commit that ran", {}, {}, {}, RESULT_SUCCESS},
      {"refused before it ran", {"CONFIG", "SET", "maxmemory-policy", "noeviction", "maxmemory", "1"},
       {"CONFIG", "SET", "maxmemory", "0"}, {}, RESULT_FAILURE},
      {"refused by its dry run", {}, {}, {"test::/enb/cu-cell-list", "x"}, RESULT_FAILURE},
  };
  auto& backend = RedisClientImplementation::get();
  // The server's id of the link, or -1 when the answer is no integer (QUEUED inside a MULTI).
  auto idOf = [&backend](DDconnection& conn) {
    redisReply* r = backend.command(conn, {"CLIENT", "ID"});
    const long long id = r != nullptr && r->type == REDIS_REPLY_INTEGER ? r->integer : -1;
    if (r != nullptr) freeReplyObject(r);
    return id;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->flush();
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
    if (!c.inTheWay.first.empty()) raw_->run({"SET", c.inTheWay.first, c.inTheWay.second});
    DDconnection* link = dd().openConnection();
    ASSERT_TRUE(link->connected);
    const long long id = idOf(*link);
    ASSERT_GT(id, 0);
    if (!c.before.empty()) raw_->run(c.before);
    EXPECT_EQ(commitObjects(*link, ns_, {cell}, batchOf({{"/enb/timers", {{"t1", "8"}}}}), nullptr), c.result);
    if (!c.after.empty()) raw_->run(c.after);
    (void)dd().releaseConnection(link);
    link = dd().openConnection();
    ASSERT_TRUE(link->connected);
    EXPECT_EQ(idOf(*link), id);
    (void)dd().releaseConnection(link);
  }
}

// An EXEC refused with a plain error (not EXECABORT) leaves the server inside the
// transaction; the commit closes it (DISCARD), so the link's next command is answered, not
// queued. Redis itself refuses an EXEC only with EXECABORT, which ends the transaction, so a
// stand-in server plays this one.
TEST(BatchStandIn, ACommitWhoseExecIsRefusedLeavesItsLinkOutsideTheTransaction) {
  ddtest::RespStandIn server([](const std::vector<std::string>& command, bool& inMulti) -> std::string {
    const std::string& name = command.empty() ? std::string() : command[0];
    if (name == "MULTI") {
      inMulti = true;
      return "+OK\r\n";
    }
    if (name == "EXEC") return "-ERR the stand-in refuses EXEC\r\n";  // the transaction stays open
    if (name == "DISCARD") {
      const bool open = inMulti;
      inMulti = false;
      return open ? "+OK\r\n" : "-ERR DISCARD without MULTI\r\n";
    }
    if (name == "GET") return "$-1\r\n";
    return "+OK\r\n";  // SELECT
  });
  ASSERT_NE(server.port(), 0);
  ddtest::ClientAt client("127.0.0.1", server.port());
  auto& backend = RedisClientImplementation::get();
  DDconnection* conn = backend.openConnection();
  ASSERT_TRUE(conn->connected);
  static constexpr char kNs[37] = "test";
  bool maybeWritten = true;
  EXPECT_EQ(commitObjects(*conn, kNs, {"/enb/timers"}, {}, &maybeWritten), RESULT_FAILURE);
  EXPECT_FALSE(maybeWritten) << "a refused EXEC ran nothing";
  redisReply* next = backend.command(*conn, {"GET", "k"});
  ASSERT_NE(next, nullptr) << conn->transportError;
  EXPECT_EQ(next->type, REDIS_REPLY_NIL) << "answered, not queued: " << (next->str != nullptr ? next->str : "");
  freeReplyObject(next);
  (void)backend.releaseConnection(conn);
}

// A batch store whose answer is lost after the script ran (Redis drops a client whose reply
// outgrows its output buffer limit) fails without blaming a store: the error text names the
// first, `failedAt` is the batch's size, and the stores are there when read back.
TEST_F(Batch, AStoreWhoseAnswerIsLostBlamesNoStore) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  raw_->run({"CONFIG", "SET", "client-output-buffer-limit", "normal 1 0 0"});
  std::size_t failedAt = 0;
  const GBL::CmnResult r = storeObjects(*conn_, ns_, batchOf(kSteps), &failedAt);
  const std::string why = lastError();
  raw_->run({"CONFIG", "SET", "client-output-buffer-limit", "normal 0 0 0"});
  EXPECT_EQ(enbtest::countLogLines(log.text(), "error", "setErrorMessage", why), 1) << log.text();
  EXPECT_EQ(r, RESULT_FAILURE);
  EXPECT_EQ(failedAt, kSteps.size());
  const std::string named = std::string("Could not store entity (Internal Error) : ") + kSteps.front().path + " (";
  EXPECT_EQ(why.compare(0, named.size(), named), 0) << why;
  GBL::KeyValueSet got(1);
  EXPECT_EQ(dd().getObject(*conn_, ns_, kSteps.back().path, got), RESULT_SUCCESS);
}

// A commit the datastore may have run, whole or in part, is never called unwritten
// (maybeWritten true, the error text saying which): the answer to EXEC lost after the
// transaction ran (Redis drops a client whose reply outgrows its output buffer limit, and
// the commit's reply names every level it stored), the script stopped by a write the user
// may not make (an ACL rule taken away), a store the script could not make (its counter
// step refused, the reply of another form). The deletes before the failure stay done.
TEST_F(Batch, ACommitThatMayHaveRunIsNeverCalledUnwritten) {
  struct Case {
    const char* name;
    std::vector<std::string> before, after;  // on the raw connection, around the commit
    const char* text;                        // begins the error text
    bool whole;                              // the stores are all written
  };
  const std::vector<Case> cases = {
      {"the answer to EXEC lost", {"CONFIG", "SET", "client-output-buffer-limit", "normal 1 0 0"},
       {"CONFIG", "SET", "client-output-buffer-limit", "normal 0 0 0"}, "Transaction not confirmed", true},
      {"the script stopped at a write", {"ACL", "SETUSER", "default", "-hset"}, {"ACL", "SETUSER", "default", "+hset"},
       "Transaction failed while writing", false},
      {"a store the script could not make", {"ACL", "SETUSER", "default", "-incr"},
       {"ACL", "SETUSER", "default", "+incr"}, "Could not store entity (Internal Error)", false},
  };
  // Enough new levels with long names that the reply outgrows Redis's 16 KiB reply buffer.
  const std::string name(60, 'n');
  std::vector<std::string> paths;
  std::vector<Step> stores;
  for (int i = 0; i < 80; ++i) {
    paths.push_back("/enb/" + name + "/" + name + "[k='" + std::to_string(i) + "']/" + name + "/" + name + "/" + name);
    stores.push_back({paths.back().c_str(), {{"v", std::to_string(i)}}});
  }
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='1']";
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->flush();
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
    raw_->run(c.before);
    bool maybeWritten = false;
    log.clear();
    const GBL::CmnResult r = commitObjects(*conn_, ns_, {cell}, batchOf(stores), &maybeWritten);
    const std::string why = lastError();
    raw_->run(c.after);
    EXPECT_EQ(enbtest::countLogLines(log.text(), "error", "setErrorMessage", why), 1) << log.text();
    EXPECT_EQ(r, RESULT_FAILURE);
    EXPECT_TRUE(maybeWritten) << why;
    EXPECT_EQ(why.compare(0, std::strlen(c.text), c.text), 0) << why;
    GBL::KeyValueSet got(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, cell.c_str(), got), RESULT_NO_RESULTS) << "the delete ran";
    GBL::KeyValueSet last(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, paths.back().c_str(), last), c.whole ? RESULT_SUCCESS : RESULT_NO_RESULTS);
  }
}

// A list holding an item that is no entity with its path fails the read whole: no element of
// it is taken, before or after the item.
TEST_F(Batch, AListWithAnItemOfAnotherFormIsNotRead) {
  ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
  for (const char* id : {"2", "3"}) {
    const std::string path = std::string("/enb/cu-cell-list/cell[local-cell-id='") + id + "']";
    ASSERT_EQ(dd().storeObject(*conn_, ns_, path.c_str(), *fields({{"x", id}})), RESULT_SUCCESS);
  }
  const std::string listKey = "test::/enb/cu-cell-list/cell::LIST";  // "<entity>@XPATH=<path>" items
  ASSERT_EQ(raw_->lrange(listKey).size(), 3u);
  std::vector<BatchReadResult> got;
  ASSERT_EQ(readObjects(*conn_, ns_, {{"/enb/cu-cell-list/cell", true}}, got), RESULT_SUCCESS);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].result, RESULT_SUCCESS);
  EXPECT_EQ(got[0].objects.size(), 3u);
  for (const char* item : {"no marker", "@XPATH=/enb/cu-cell-list/cell[local-cell-id='2']", "cell##9@XPATH="}) {
    SCOPED_TRACE(item);
    raw_->run({"LSET", listKey, "1", item});
    got.clear();
    (void)readObjects(*conn_, ns_, {{"/enb/cu-cell-list/cell", true}}, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, RESULT_FAILURE);
    EXPECT_TRUE(got[0].objects.empty());

  }
}

TEST_F(Batch, ReadsObjectsAndListsInOneRoundTripAsTheSingleReadsDo) {
  ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/cu-cell-list/cell[local-cell-id='2']", *fields({{"x", "2"}})),
            RESULT_SUCCESS);
  ASSERT_EQ(dd().createObjectNX(*conn_, ns_, "/enb/bare", *std::make_unique<GBL::KeyValueSet>(1)), RESULT_SUCCESS);
  const std::vector<BatchRead> reads = {
      {"/x:enb/x:timers", false},                              // 0 present (prefixes cut)
      {"/enb/missing", false},                                 // 1 absent
      {"/enb/cu-cell-list/cell", true},                        // 2 list of two
      {"/enb/nolist/item", true},                              // 3 empty list
      {"/enb/files/file[name=\"it's\"]/meta", false},          // 4 hostile key value
      {"/enb/bad[", false},                                    // 5 malformed
      {"/enb/bare", false},                                    // 6 an object without leaves
      {"/enb/files/file[name='a/b:c]*?\\@XPATH=x']", false},  // 7 marker text inside a key
      {kLongestKeyPath, false},                                // 8 its key at the most a key holds
      {kLongestKeyPath, true},                                 // 9 its list key past it: unread
      {kPastKeyRoomPath, false},                               // 10 its key past it: unread
      {"/enb/cu-cell-list/cell[local-cell-id='2']", true},     // 11 a list read naming one entry
  };
  const auto tripsBefore = RedisClientImplementation::roundTrips();
  std::vector<BatchReadResult> got;
  ASSERT_EQ(readObjects(*conn_, ns_, reads, got), RESULT_SUCCESS);
  EXPECT_LE(RedisClientImplementation::roundTrips() - tripsBefore, 2u);  // script (+ its first load)
  ASSERT_EQ(got.size(), reads.size());
  EXPECT_EQ(lastError(), "");  // absence is no error

  auto leavesOf = [](const BatchObject& o) { return Leaves(o.fields.begin(), o.fields.end()); };
  auto singleRead = [&](const char* path) {
    GBL::KeyValueSet set(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, path, set), RESULT_SUCCESS) << path;
    return ddtest::toMap(set);
  };
  ASSERT_EQ(got[0].result, RESULT_SUCCESS);
  ASSERT_EQ(got[0].objects.size(), 1u);
  EXPECT_EQ(got[0].objects[0].path, "/enb/timers");
  EXPECT_EQ(leavesOf(got[0].objects[0]), singleRead("/enb/timers"));
  EXPECT_EQ(got[1].result, RESULT_NO_RESULTS);
  EXPECT_TRUE(got[1].objects.empty());

  ASSERT_EQ(got[2].result, RESULT_SUCCESS);
  GBL::KeyValueSet list(1);
  ASSERT_EQ(dd().getList(*conn_, "test::/enb/cu-cell-list/cell::LIST", list), RESULT_SUCCESS);
  ASSERT_EQ(got[2].objects.size(), list.getSize());
  for (std::size_t i = 0; i < got[2].objects.size(); ++i) {
    EXPECT_EQ(got[2].objects[i].path, list.getKey(i));
    EXPECT_EQ(got[2].objects[i].entity, list.getValue(i));
    EXPECT_EQ(leavesOf(got[2].objects[i]), singleRead(list.getKey(i)));
  }
  EXPECT_EQ(got[3].result, RESULT_NO_RESULTS);
  ASSERT_EQ(got[4].result, RESULT_SUCCESS);
  EXPECT_EQ(leavesOf(got[4].objects[0]), (Leaves{{"size", "1"}}));
  EXPECT_EQ(got[5].result, RESULT_FAILURE);
  ASSERT_EQ(got[6].result, RESULT_SUCCESS);
  EXPECT_TRUE(got[6].objects[0].fields.empty());
  ASSERT_EQ(got[7].result, RESULT_SUCCESS);
  EXPECT_EQ(leavesOf(got[7].objects[0]), (Leaves{{"name", "a/b:c]*?\\@XPATH=x"}}));
  ASSERT_EQ(got[8].result, RESULT_SUCCESS);
  EXPECT_EQ(leavesOf(got[8].objects[0]), (Leaves{{"v", "1"}}));
  EXPECT_EQ(got[9].result, RESULT_FAILURE);
  EXPECT_EQ(got[10].result, RESULT_FAILURE);
  ASSERT_EQ(got[11].result, RESULT_SUCCESS);
  ASSERT_EQ(got[11].objects.size(), 1u);
  EXPECT_EQ(got[11].objects[0].path, "/enb/cu-cell-list/cell[local-cell-id='2']");
  EXPECT_EQ(leavesOf(got[11].objects[0]), (Leaves{{"x", "2"}}));
}

// A list read of its entries' paths only: each entry's path and entity in stored order, no
// fields; an empty list is absent, an item of another form unreadable.
TEST_F(Batch, AListReadOfPathsOnlyGivesTheEntriesWithoutTheirFields) {
  ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/cu-cell-list/cell[local-cell-id='2']", *fields({{"x", "2"}})),
            RESULT_SUCCESS);
  std::vector<BatchReadResult> got;
  ASSERT_EQ(readObjects(*conn_, ns_, {{"/enb/cu-cell-list/cell", true, true}, {"/enb/nolist/item", true, true}}, got),
            RESULT_SUCCESS);
  ASSERT_EQ(got.size(), 2u);
  GBL::KeyValueSet list(1);
  ASSERT_EQ(dd().getList(*conn_, "test::/enb/cu-cell-list/cell::LIST", list), RESULT_SUCCESS);
  ASSERT_EQ(got[0].result, RESULT_SUCCESS);
  ASSERT_EQ(got[0].objects.size(), list.getSize());
  for (std::size_t i = 0; i < got[0].objects.size(); ++i) {
    EXPECT_EQ(got[0].objects[i].path, list.getKey(i));
    EXPECT_EQ(got[0].objects[i].entity, list.getValue(i));
    EXPECT_TRUE(got[0].objects[i].fields.empty());
  }
  EXPECT_EQ(got[1].result, RESULT_NO_RESULTS);
  raw_->run({"RPUSH", "test::/enb/cu-cell-list/cell::LIST", "no marker"});
  ASSERT_EQ(readObjects(*conn_, ns_, {{"/enb/cu-cell-list/cell", true, true}}, got), RESULT_SUCCESS);
  EXPECT_EQ(got[0].result, RESULT_FAILURE);
  EXPECT_TRUE(got[0].objects.empty());
}

// A commit keeps the state of the records its deletes take at or below a path of `within`
// (and not below one of `taken`) whose schema path names state fields, though the caller
// never read them (another program created them after its read): each is found or created
// again with the named fields it holds, its other fields and the records without state gone.
TEST_F(Batch, ACommitKeepsTheStateOfDeletedRecordsTheCallerNeverRead) {
  const std::string cell9 = "/enb/cu-cell-list/cell[local-cell-id='9']", cell8 = "/enb/cu-cell-list/cell[local-cell-id='8']";
  ASSERT_EQ(storeObjects(*conn_, ns_,
                         batchOf({{cell9.c_str(), {{"local-cell-id", "9"}, {"tac", "7"}}},
                                  {(cell9 + "/oam").c_str(), {{"admin", "locked"}, {"op", "enabled"}, {"tx", "on-air"}}},
                                  {(cell9 + "/rf").c_str(), {{"power", "3"}}},
                                  {(cell8 + "/oam").c_str(), {{"op", "disabled"}}},
                                  {"/enb/gone/oam", {{"op", "enabled"}}}}),
                         nullptr),
            RESULT_SUCCESS);
  KeptState kept;
  kept.fields = {{"/enb/cu-cell-list/cell/oam", {"op", "tx", "absent"}}, {"/enb/gone/oam", {"*"}}};
  kept.within = {"/enb/cu-cell-list"};
  kept.taken = {cell8};
  bool maybeWritten = true;
  ASSERT_EQ(commitObjects(*conn_, ns_, {"/enb/cu-cell-list", "/enb/gone"},
                          batchOf({{"/enb/cu-cell-list/cell[local-cell-id='1']", {{"local-cell-id", "1"}}}}), &maybeWritten,
                          0, &kept),
            RESULT_SUCCESS)
      << lastError();
  auto fieldsAt = [this](std::string const& path) {
    GBL::KeyValueSet got(1);
    return dd().getObject(*conn_, ns_, path.c_str(), got) == RESULT_SUCCESS ? ddtest::toMap(got) : Leaves{{"absent", ""}};
  };
  EXPECT_EQ(fieldsAt(cell9 + "/oam"), (Leaves{{"op", "enabled"}, {"tx", "on-air"}}));
  EXPECT_EQ(fieldsAt(cell9 + "/rf"), (Leaves{{"absent", ""}}));
  EXPECT_EQ(fieldsAt(cell8 + "/oam"), (Leaves{{"absent", ""}}));
  EXPECT_EQ(fieldsAt("/enb/gone/oam"), (Leaves{{"absent", ""}}));
  EXPECT_EQ(fieldsAt("/enb/cu-cell-list/cell[local-cell-id='1']"), (Leaves{{"local-cell-id", "1"}}));
  std::vector<BatchReadResult> got;
  ASSERT_EQ(readObjects(*conn_, ns_, {{"/enb/cu-cell-list/cell", true, true}}, got), RESULT_SUCCESS);
  ASSERT_EQ(got[0].objects.size(), 2u);
  EXPECT_EQ(got[0].objects[0].path, "/enb/cu-cell-list/cell[local-cell-id='1']");
  EXPECT_EQ(got[0].objects[1].path, cell9);
  ASSERT_EQ(readObjects(*conn_, ns_, {{cell9, false}}, got), RESULT_SUCCESS);
  ASSERT_EQ(got[0].result, RESULT_SUCCESS);  // the cell again, holding nothing of its own
  EXPECT_TRUE(got[0].objects[0].fields.empty());
  GBL::KeyValueSet children(1);
  ASSERT_EQ(dd().getChildren(*conn_, ns_, cell9.c_str(), children), RESULT_SUCCESS);
  ASSERT_EQ(children.getSize(), 1u);
  EXPECT_STREQ(children.getValue(0), (cell9 + "/oam").c_str());
}

// The paths of `within` and `taken` hold what is at or below them, never a sibling whose name
// extends theirs (/enb/x-more beside /enb/x): its deleted records keep their state or lose it
// by their own rules.
TEST_F(Batch, AKeptStatesPathsHoldWhatIsBelowThemNotASiblingWhoseNameExtendsTheirs) {
  struct Case {
    const char* what;
    std::vector<std::string> within, taken;
    bool shortKept, longKept;  // the state of /enb/x/oam, of /enb/x-more/oam
  } const cases[] = {
      {"the shorter one kept", {"/enb/x"}, {}, true, false},
      {"the longer one kept", {"/enb/x-more"}, {}, false, true},
      {"both kept, the shorter one taken whole", {"/enb"}, {"/enb/x"}, false, true},
      {"both kept, the longer one taken whole", {"/enb"}, {"/enb/x-more"}, true, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(storeObjects(*conn_, ns_, batchOf({{"/enb/x/oam", {{"op", "enabled"}}}, {"/enb/x-more/oam", {{"op", "disabled"}}}}),
                           nullptr),
              RESULT_SUCCESS);
    KeptState kept;
    kept.fields = {{"/enb/x/oam", {"op"}}, {"/enb/x-more/oam", {"op"}}};
    kept.within = c.within;
    kept.taken = c.taken;
    bool maybeWritten = true;
    ASSERT_EQ(commitObjects(*conn_, ns_, {"/enb/x", "/enb/x-more"}, {}, &maybeWritten, 0, &kept), RESULT_SUCCESS)
        << lastError();
    GBL::KeyValueSet got(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, "/enb/x/oam", got) == RESULT_SUCCESS, c.shortKept);
    GBL::KeyValueSet gotLong(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, "/enb/x-more/oam", gotLong) == RESULT_SUCCESS, c.longKept);
    ASSERT_EQ(commitObjects(*conn_, ns_, {"/enb/x", "/enb/x-more"}, {}, &maybeWritten), RESULT_SUCCESS) << lastError();
  }
}

// A record holding a text the single read refuses (a NUL byte, more than 51,200 bytes) is
// marked unreadable by the batch too, alone or as a list's element, beside the readable ones.
TEST_F(Batch, ARecordTheSingleReadRefusesIsReadUnreadableByTheBatch) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    std::size_t fields;  // kept of the record
  };
  const Case cases[] = {{"the longest text", std::string(51200, 'x'), true, 1},
                        {"one byte more", std::string(51201, 'x'), false, 1},
                        {"a NUL byte", std::string("a\0b", 3), false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->flush();
    for (const char* id : {"1", "2"}) {
      const std::string path = std::string("/enb/cu-cell-list/cell[local-cell-id='") + id + "']";
      ASSERT_EQ(dd().storeObject(*conn_, ns_, path.c_str(), *fields({{"x", id}})), RESULT_SUCCESS);
    }
    const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='2']";
    const auto entity = raw_->run({"HGET", "test::/enb/cu-cell-list/cell", cell});
    ASSERT_TRUE(entity && entity->type == REDIS_REPLY_STRING);
    raw_->run({"HSET", std::string(entity->str, entity->len), "x", c.text});
    GBL::KeyValueSet single(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, cell.c_str(), single), c.readable ? RESULT_SUCCESS : RESULT_FAILURE);
    std::vector<BatchReadResult> got;
    ASSERT_EQ(readObjects(*conn_, ns_, {{cell, false}, {"/enb/cu-cell-list/cell", true}}, got), RESULT_SUCCESS);
    ASSERT_EQ(got.size(), 2u);
    // A text cut at its NUL fails the read; a long one is kept for callers that name it.
    const GBL::CmnResult expected = c.fields == 1 ? RESULT_SUCCESS : RESULT_FAILURE;
    EXPECT_EQ(got[0].result, expected);
    ASSERT_EQ(got[0].objects.size(), 1u);
    EXPECT_EQ(got[0].objects[0].path, cell);
    EXPECT_EQ(got[0].objects[0].readable, c.readable);
    EXPECT_EQ(got[0].objects[0].fields.size(), c.fields);
    EXPECT_EQ(got[1].result, expected);
    ASSERT_EQ(got[1].objects.size(), 2u);
    EXPECT_TRUE(got[1].objects[0].readable);
    EXPECT_EQ(got[1].objects[0].fields, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}}));
    EXPECT_EQ(got[1].objects[1].readable, c.readable);
  }
}

TEST_F(Batch, AListItemOfAnotherFormIsUnreadableNotMisread) {
  raw_->run({"RPUSH", "test::/enb/l::LIST", "no-marker"});
  std::vector<BatchReadResult> got;
  ASSERT_EQ(readObjects(*conn_, ns_, {{"/enb/l", true}}, got), RESULT_SUCCESS);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result, RESULT_FAILURE);
  // A key of another type fails the exchange as a whole.
  raw_->run({"SET", "test::/enb/s", "x"});
  EXPECT_EQ(readObjects(*conn_, ns_, {{"/enb/s", false}}, got), RESULT_FAILURE);
  EXPECT_TRUE(got.empty());
}

// A read whose link Redis drops (CLIENT KILL) fails with the lost exchange's reason, and the
// next read on the same connection goes through a new link.
TEST_F(Batch, AReadWhoseLinkIsLostSaysWhy) {
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/timers", *fields({{"t1", "5"}})), RESULT_SUCCESS);
  auto& backend = RedisClientImplementation::get();
  redisReply* r = backend.command(*conn_, {"CLIENT", "ID"});
  ASSERT_TRUE(r != nullptr && r->type == REDIS_REPLY_INTEGER);
  const std::string id = std::to_string(r->integer);
  freeReplyObject(r);
  raw_->run({"CLIENT", "KILL", "ID", id});
  std::vector<BatchReadResult> got;
  std::string why;
  EXPECT_EQ(readObjects(*conn_, ns_, {{"/enb/timers", false}}, got, &why), RESULT_FAILURE);
  EXPECT_EQ(why.rfind("no reply from Redis: ", 0), 0u) << why;
  EXPECT_GT(why.size(), std::strlen("no reply from Redis: ")) << why;
  EXPECT_EQ(readObjects(*conn_, ns_, {{"/enb/timers", false}}, got, &why), RESULT_SUCCESS) << why;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result, RESULT_SUCCESS);
}

// A read Redis refuses (a key of the read holding another type: the path key, the list, the
// object's entity) says why in Redis's own words to a caller asking, and still logs nothing
// and sets no error text: a caller may read silently and report, or not, itself.
TEST_F(Batch, ARefusedReadGivesRedisReasonWithoutALine) {
  struct Case {
    const char* what;
    BatchRead read;
    const char* spoiled;  // the key made a string; "" for the stored object's entity
  } cases[] = {
      {"a path key", {"/enb/s", false}, "test::/enb/s"},
      {"a list", {"/enb/l", true}, "test::/enb/l::LIST"},
      {"an entity", {"/enb/timers", false}, ""},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    raw_->flush();
    ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/timers", *fields({{"t1", "5"}})), RESULT_SUCCESS);
    std::string key = c.spoiled;
    const auto entity = raw_->run({"HGET", "test::/enb/timers", "/enb/timers"});
    if (key.empty() && entity && entity->type == REDIS_REPLY_STRING) key.assign(entity->str, entity->len);
    ASSERT_FALSE(key.empty());
    raw_->run({"DEL", key});
    raw_->run({"SET", key, "x"});
    log.clear();
    std::vector<BatchReadResult> got;
    std::string why = "before";
    EXPECT_EQ(readObjects(*conn_, ns_, {c.read}, got, &why), RESULT_FAILURE);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(why.rfind("WRONGTYPE Operation against a key holding the wrong kind of value", 0), 0u) << why;
    EXPECT_EQ(lastError(), "");
    EXPECT_EQ(log.text(), "");
    // A read that succeeds leaves no reason behind.
    EXPECT_EQ(readObjects(*conn_, ns_, {{"/enb/absent", false}}, got, &why), RESULT_SUCCESS);
    EXPECT_EQ(why, "");
  }
  // A link that never reached Redis is no exchange at all.
  log.clear();
  DDconnection never;
  std::vector<BatchReadResult> got;
  std::string why;
  EXPECT_EQ(readObjects(never, ns_, {{"/enb/timers", false}}, got, &why), RESULT_FAILURE);
  EXPECT_EQ(why, "not connected");
  EXPECT_EQ(log.text(), "");
}


// Several objects written again in one commit each carry their own fields: the fields each
// names are taken from that object as the commit finds it, whatever the others carry and
// with a store that carries nothing between them.
TEST_F(Batch, EachRewrittenObjectOfACommitCarriesItsOwnFields) {
  ASSERT_EQ(storeObjects(*conn_, ns_,
                         batchOf({{"/enb/timers", {{"t1", "5"}, {"state", "read"}}},
                                  {"/enb/radio", {{"p", "1"}, {"mode", "read"}, {"band", "read"}}}}),
                         nullptr),
            RESULT_SUCCESS);
  ASSERT_EQ(dd().updateObject(*conn_, ns_, "/enb/timers", *fields({{"state", "timers meanwhile"}})), RESULT_SUCCESS);
  ASSERT_EQ(dd().updateObject(*conn_, ns_, "/enb/radio", *fields({{"mode", "radio meanwhile"}})), RESULT_SUCCESS);
  const std::vector<std::string> timersCarry{"state"}, radioCarry{"mode", "band", "absent"};
  std::vector<BatchStore> stores = batchOf({{"/enb/timers", {{"t1", "7"}, {"state", "read"}}},
                                            {"/enb/other", {{"x", "1"}}},
                                            {"/enb/radio", {{"p", "2"}, {"mode", "read"}}}});
  stores[0].carried = &timersCarry;
  stores[2].carried = &radioCarry;
  bool maybeWritten = true;
  ASSERT_EQ(commitObjects(*conn_, ns_, {"/enb/timers", "/enb/radio"}, stores, &maybeWritten), RESULT_SUCCESS)
      << lastError();
  const std::pair<const char*, Leaves> expected[] = {
      {"/enb/timers", {{"t1", "7"}, {"state", "timers meanwhile"}}},
      {"/enb/other", {{"x", "1"}}},
      {"/enb/radio", {{"p", "2"}, {"mode", "radio meanwhile"}, {"band", "read"}}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.first);
    GBL::KeyValueSet got(1);
    ASSERT_EQ(dd().getObject(*conn_, ns_, e.first, got), RESULT_SUCCESS);
    Leaves read;
    for (std::uint64_t i = 0; i < got.getSize(); ++i) read[got.getKey(i)] = got.getValue(i);
    EXPECT_EQ(read, e.second);
  }
}

// A store given without its fields (a null set) is refused as one with none, by the store and
// by the commit (which takes a store of no fields), naming it; nothing is written.
TEST_F(Batch, AStoreWithoutItsFieldsIsRefusedAndNothingWritten) {
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/enb/other", *fields({{"o", "1"}})), RESULT_SUCCESS);
  const auto before = snapshot();
  std::vector<BatchStore> stores = batchOf({{"/enb", {{"a", "1"}}}, {"/enb/x", {{"a", "1"}}}});
  stores[1].fields = nullptr;
  std::size_t failedAt = 99;
  EXPECT_EQ(storeObjects(*conn_, ns_, stores, &failedAt), RESULT_FAILURE);
  EXPECT_EQ(failedAt, 1u);
  EXPECT_EQ(lastError(), "Failed to update entity in datastore : /enb/x");
  EXPECT_EQ(snapshot(), before);
  bool maybeWritten = true;
  EXPECT_EQ(commitObjects(*conn_, ns_, {"/enb/other"}, stores, &maybeWritten), RESULT_FAILURE);
  EXPECT_FALSE(maybeWritten);
  EXPECT_EQ(lastError(), "Failed to update entity in datastore : /enb/x");
  EXPECT_EQ(snapshot(), before);
}

// A commit checks the presence its caller judged by inside the transaction: an object said
// stored that is gone, or said absent that is stored (another writer in between), refuses
// it whole before any write, naming that check; presence as said lets it run.
TEST_F(Batch, ACommitWhosePresenceChangedSinceTheReadWritesNothing) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='1']";
  ASSERT_EQ(storeObjects(*conn_, ns_, batchOf(kSteps), nullptr), RESULT_SUCCESS) << lastError();
  struct Case {
    const char* what;
    std::vector<Presence> presence;
    GBL::CmnResult result;
    std::size_t changedAt;
  } cases[] = {
      {"a stored cell said absent", {{"/enb/timers", true}, {cell, false}}, RESULT_FAILURE, 1},
      {"an absent cell said stored", {{"/enb/cu-cell-list/cell[local-cell-id='2']", true}}, RESULT_FAILURE, 0},
      {"a stored top level said absent", {{"/enb/nothing", false}, {"/enb", false}}, RESULT_FAILURE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot();
    bool maybeWritten = true;
    std::size_t changedAt = 99;
    EXPECT_EQ(commitObjects(*conn_, ns_, {"/enb/timers"}, batchOf({{"/enb/radio", {{"band", "7"}}}}), &maybeWritten, 0,
                            nullptr, &c.presence, &changedAt),
              c.result);
    EXPECT_FALSE(maybeWritten);
    EXPECT_EQ(changedAt, c.changedAt);
    EXPECT_NE(lastError().find(c.presence[c.changedAt].path), std::string::npos) << lastError();
    EXPECT_EQ(snapshot(), before);
  }
  const std::vector<Presence> asStored{{"/enb/timers", true}, {cell, true}, {"/enb/radio", false}};
  bool maybeWritten = true;
  std::size_t changedAt = 99;
  EXPECT_EQ(commitObjects(*conn_, ns_, {"/enb/timers"}, batchOf({{"/enb/radio", {{"band", "7"}}}}), &maybeWritten, 0,
                          nullptr, &asStored, &changedAt),
            RESULT_SUCCESS)
      << lastError();
  EXPECT_EQ(changedAt, asStored.size());
  GBL::KeyValueSet got(1);
  EXPECT_EQ(dd().getObject(*conn_, ns_, "/enb/timers", got), RESULT_NO_RESULTS);
}

}  // namespace
