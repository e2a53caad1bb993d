// The datastore client against a real redis-server: every operation, with the stored keys
// read back directly from Redis.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace DistributedData;
using ddtest::fields;
using ddtest::toMap;
using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;

// Runs the datastore client's operations on a live Redis and checks both what they return and,
// through raw_, which keys they left behind. This initializer runs before main, so the Redis
// environment is requested before the first test starts. Expected names such as "test::enb##1"
// contain the number drawn from the "__ENTITIES" counter, so these tests need an empty database
// and a fixed order of creations. Some tests also use raw_ to plant keys of a wrong type or
// content before calling the client. The last test stands apart: it uses no fixture and points its
// own client at a port where no server answers.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// Adds nothing to ddtest::StoreTest, which supplies dd(), conn_, raw_, ns_ and lastError().
// GoogleTest builds a new fixture object for each test, so members do not carry over from one test
// to the next.
class Store : public ddtest::StoreTest {};

TEST_F(Store, PlainValuesHashesAndExpiry) {
  ASSERT_EQ(dd().setString("NATS_SERVICE_URL", "nats://127.0.0.1:4222", 0), RESULT_SUCCESS);
  EXPECT_EQ(raw_->get("NATS_SERVICE_URL"), "nats://127.0.0.1:4222");
  char buf[256];
  ASSERT_EQ(dd().getString("NATS_SERVICE_URL", buf, sizeof buf), RESULT_SUCCESS);
  EXPECT_STREQ(buf, "nats://127.0.0.1:4222");
  // The URL has 21 characters and needs 22 bytes, so a buffer of five is a failure and not a
  // shortened text.
  char small[5];
  EXPECT_EQ(dd().getString("NATS_SERVICE_URL", small, sizeof small), RESULT_FAILURE);
  // For a plain value a missing key is a failure, while a missing hash below is RESULT_NO_RESULTS.
  EXPECT_EQ(dd().getString("missing", buf, sizeof buf), RESULT_FAILURE);

  // HSET needs at least one field, so an empty set is refused; addObject, in contrast, accepts
  // one.
  EXPECT_EQ(dd().setStruct(*conn_, "h", *fields({}), 0), RESULT_FAILURE);
  ASSERT_EQ(dd().setStruct(*conn_, "h", *fields({{"a", "1"}, {"b", "two words"}}), 0), RESULT_SUCCESS);
  ASSERT_EQ(dd().setStruct(*conn_, "h", *fields({{"a", "3"}}), 0), RESULT_SUCCESS);  // merges
  EXPECT_EQ(raw_->hgetall("h"), (std::map<std::string, std::string>{{"a", "3"}, {"b", "two words"}}));
  // TTL answers -1 for a key that exists without an expiry, which is what a last argument of 0
  // asks for.
  EXPECT_EQ(raw_->run({"TTL", "h"})->integer, -1);
  GBL::KeyValueSet got(1);
  ASSERT_EQ(dd().getStruct(*conn_, "h", got), RESULT_SUCCESS);
  EXPECT_EQ(toMap(got), raw_->hgetall("h"));
  GBL::KeyValueSet none(1);
  EXPECT_EQ(dd().getStruct(*conn_, "nothing", none), RESULT_NO_RESULTS);
  EXPECT_EQ(none.getSize(), 0u);

  GBL::KeyValueSet one(1);
  EXPECT_EQ(dd().getField(*conn_, "h", "b", one), RESULT_SUCCESS);
  EXPECT_EQ(toMap(one), (std::map<std::string, std::string>{{"b", "two words"}}));
  EXPECT_EQ(dd().getField(*conn_, "h", "zz", one), RESULT_NO_RESULTS);
  GBL::KeyValueSet def(1);
  // The default also serves when the whole key is missing, and it is bound under the name of the
  // field asked for.
  EXPECT_EQ(dd().getFieldOrDefault(*conn_, "nothing", "f", def, "dflt"), RESULT_SUCCESS);
  EXPECT_EQ(toMap(def), (std::map<std::string, std::string>{{"f", "dflt"}}));

  EXPECT_TRUE(dd().exists(*conn_, "h"));
  EXPECT_FALSE(dd().exists(*conn_, "nothing"));
  EXPECT_FALSE(dd().exists(*conn_, nullptr));
  // Redis would delete a key given an expiry of 0. The client refuses it, and the next call
  // succeeds only because "h" is still there.
  EXPECT_EQ(dd().expire(*conn_, "h", 0), RESULT_FAILURE);
  ASSERT_EQ(dd().expire(*conn_, "h", 100), RESULT_SUCCESS);
  EXPECT_GT(raw_->run({"TTL", "h"})->integer, 0);
  ASSERT_EQ(dd().setStruct(*conn_, "h2", *fields({{"a", "1"}}), 50), RESULT_SUCCESS);
  EXPECT_GT(raw_->run({"TTL", "h2"})->integer, 0);
  EXPECT_EQ(dd().unlink(*conn_, "h"), RESULT_SUCCESS);
  EXPECT_EQ(dd().unlink(*conn_, "h"), RESULT_SUCCESS);  // absent key: still 0
  EXPECT_EQ(raw_->type("h"), "none");
}

TEST_F(Store, TransactionsFailOnAnAbortOrAFailedCommand) {
  ASSERT_EQ(dd().multi(*conn_), RESULT_SUCCESS);
  // Inside a transaction success means only that the command was queued; its real outcome is known
  // at exec.
  EXPECT_EQ(dd().setStruct(*conn_, "t", *fields({{"a", "1"}}), 0), RESULT_SUCCESS);  // QUEUED
  EXPECT_EQ(dd().exec(*conn_), RESULT_SUCCESS);
  EXPECT_EQ(raw_->hgetall("t").at("a"), "1");

  raw_->run({"SET", "str", "x"});
  ASSERT_EQ(dd().multi(*conn_), RESULT_SUCCESS);
  (void)dd().setStruct(*conn_, "str", *fields({{"a", "1"}}), 0);  // queued, fails at EXEC: wrong type
  // Redis answers this EXEC with an array that holds the error as an element, so the failure has
  // to be found among the elements.
  EXPECT_EQ(dd().exec(*conn_), RESULT_FAILURE);

  ASSERT_EQ(dd().multi(*conn_), RESULT_SUCCESS);
  EXPECT_EQ(dd().discard(*conn_), RESULT_SUCCESS);
  // The discard has closed the transaction, so both calls that need an open one now fail.
  EXPECT_EQ(dd().exec(*conn_), RESULT_FAILURE);  // EXEC without MULTI
  EXPECT_EQ(dd().discard(*conn_), RESULT_FAILURE);
}

TEST_F(Store, CreationWritesExactlyTheSpecifiedKeys) {
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/x:enb", *fields({{"name", "enb1"}})), RESULT_SUCCESS);
  // An object without fields is valid. It takes number 2 and gets its path key, but no hash
  // "test::cu-cell-list##2" appears in the list below.
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/x:enb/x:cu-cell-list", *fields({})), RESULT_SUCCESS);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/enb/cu-cell-list/cell[local-cell-id='1']", *fields({{"pci", "7"}})),
            RESULT_SUCCESS);
  // Four kinds of key belong to the objects: the path key, with predicates cut, maps full paths to
  // entity keys; the entity key holds the fields; "::CHILDLIST" holds the paths of the children;
  // "::LIST" holds the entries of one list. The comparison is of whole vectors, so an extra key
  // fails it just as a missing one does.
  EXPECT_EQ(raw_->keys(), (std::vector<std::string>{
                              "__ENTITIES", "test::/enb", "test::/enb/cu-cell-list", "test::/enb/cu-cell-list/cell",
                              "test::/enb/cu-cell-list/cell::LIST", "test::cell##3", "test::cu-cell-list##2::CHILDLIST",
                              "test::enb##1", "test::enb##1::CHILDLIST"}));
  EXPECT_EQ(raw_->get("__ENTITIES"), "3");
  EXPECT_EQ(raw_->hgetall("test::/enb"), (std::map<std::string, std::string>{{"/enb", "test::enb##1"}}));
  EXPECT_EQ(raw_->hgetall("test::enb##1"), (std::map<std::string, std::string>{{"name", "enb1"}}));
  // The child is stored under its path without the "x:" it was created with, so later lookups by
  // either spelling meet the same text.
  EXPECT_EQ(raw_->lrange("test::enb##1::CHILDLIST"), (std::vector<std::string>{"/enb/cu-cell-list"}));
  EXPECT_EQ(raw_->hgetall("test::/enb/cu-cell-list/cell"),
            (std::map<std::string, std::string>{{"/enb/cu-cell-list/cell[local-cell-id='1']", "test::cell##3"}}));
  // Each item joins the entity key and the full path with "@XPATH=", the marker at which getList
  // splits it again.
  EXPECT_EQ(raw_->lrange("test::/enb/cu-cell-list/cell::LIST"),
            (std::vector<std::string>{"test::cell##3@XPATH=/enb/cu-cell-list/cell[local-cell-id='1']"}));
  EXPECT_EQ(raw_->hgetall("test::cell##3"), (std::map<std::string, std::string>{{"pci", "7"}}));

  // Strict creation refuses an existing object and a missing ancestor, writing nothing.
  const auto before = raw_->keys();
  EXPECT_EQ(dd().addObject(*conn_, ns_, "/enb", *fields({})), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "The following path already exists : /enb");
  EXPECT_EQ(lastError(), "");  // read once
  // The error names the first ancestor that is missing, "/enb/nothing", and not the leaf that was
  // asked for.
  EXPECT_EQ(dd().addObject(*conn_, ns_, "/enb/nothing/leaf", *fields({})), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Could not locate partial path :  : /enb/nothing");
  EXPECT_EQ(raw_->keys(), before);
  EXPECT_EQ(raw_->get("__ENTITIES"), "3");  // no counter value used by a refusal

  // A path that reads but whose path key ("test::" and its 507 characters) does not fit.
  const std::string unkeyable = "/" + std::string(250, 'a') + "/" + std::string(255, 'b');
  // Both elements keep within 255 characters, so the path itself is accepted; "test::" and the 507
  // characters then make a key of 513. The prefix added here shows which form an error quotes:
  // addObject the filtered path, createObjectNX the path as given.
  const std::string prefixed = "/x:" + unkeyable.substr(1);
  GBL::KeyValueSet refs(1);
  const struct {
    const char* operation;
    std::function<GBL::CmnResult()> call;
    std::string text;
  } unkeyed[] = {
      {"addObject", [&] { return dd().addObject(*conn_, ns_, prefixed.c_str(), *fields({})); },
       "Could not get instanceHash for : " + unkeyable},
      {"createObjectNX", [&] { return dd().createObjectNX(*conn_, ns_, prefixed.c_str(), refs); },
       "Internal error while handling : " + prefixed},
  };
  for (const auto& u : unkeyed) {
    EXPECT_EQ(u.call(), RESULT_FAILURE) << u.operation;
    // One byte of the error buffer goes to the terminator, so the expected text is cut to
    // kErrorTextSize - 1 characters.
    EXPECT_EQ(lastError(), u.text.substr(0, kErrorTextSize - 1)) << u.operation;  // cut to the text's room
  }
  EXPECT_EQ(raw_->keys(), before);

  // A key of another type: the creation stops at the step that meets it and says so as that
  // step does (find-or-create reports a failed lookup only by its result).
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/p", *fields({})), RESULT_SUCCESS);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/l", *fields({})), RESULT_SUCCESS);
  // The steps below need the parent's real entity key to reach its child list, so it is looked up
  // and not written out with a number.
  const std::string parent = raw_->hgetall("test::/p").at("/p");
  // Kept because the last step replaces the counter with text.
  const std::string counter = raw_->get("__ENTITIES");
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  // The rows run in order on one database, and what each one plants stays for the next: "test::/w"
  // is still a string while the later rows run. Each row works on a different path or key, apart
  // from the two for "/w", which set the same key again to compare addObject with createObjectNX.
  const struct {
    std::vector<std::string> foreign;  // the key made a string first
    std::function<GBL::CmnResult()> call;
    std::string error;  // the connection's error text afterwards
  } steps[] = {
      {{"SET", "test::/w", "not a hash"}, [&] { return dd().addObject(*conn_, ns_, "/w", *fields({})); },
       "Something went wrong verifying relational constraints for path  : /w"},
      {{"SET", "test::/w", "not a hash"}, [&] { return dd().createObjectNX(*conn_, ns_, "/w", refs); }, ""},
      {{"SET", parent + "::CHILDLIST", "not a list"},
       [&] { return dd().addObject(*conn_, ns_, "/p/c", *fields({})); }, "Could not add child to childlist : /p/c"},
      {{"SET", "test::/l/e::LIST", "not a list"},
       [&] { return dd().addObject(*conn_, ns_, "/l/e[k='1']", *fields({})); },
       "Failed to store list node in list (internal error) : /l/e[k='1']"},
      {{"SET", "__ENTITIES", "not a number"}, [&] { return dd().addObject(*conn_, ns_, "/n", *fields({})); },
       "Could not get nextEntity Counter (Internal Error) : /n"},
  };
  for (const auto& step : steps) {
    // The foreign key has to be in place before the call; the lambda only runs at step.call().
    raw_->run(step.foreign);
    EXPECT_EQ(step.call(), RESULT_FAILURE) << step.error;
    EXPECT_EQ(lastError(), step.error);
  }
  raw_->run({"SET", "__ENTITIES", counter});
  // The refused list creation had already written its path entry, so the entity key that the log
  // line should name can be read from there.
  const std::string entry = raw_->hgetall("test::/l/e").at("/l/e[k='1']");
  const struct {
    std::string text;
    int count;
  } lines[] = {
      {"|addToChildList|Failed to add member /p/c to childset " + parent, 1},
      {"|storeListElement|Failed to add list element " + entry + " to list /l/e::LIST", 1},
      {"Could not store entity (Internal Error)", 0},
  };
  // A count of 0 is a check too: the general "Could not store entity" text must not appear beside
  // the specific message of a step.
  for (const auto& l : lines) EXPECT_EQ(l.count, log.count(l.text)) << l.text << "\n" << log.text();
}

TEST_F(Store, FindOrCreateMakesMissingAncestorsAndReturnsTheReference) {
  GBL::KeyValueSet refs(1);
  // One call makes three objects from the top down: a takes number 1, b number 2 and c number 3.
  ASSERT_EQ(dd().createObjectNX(*conn_, ns_, "/a/b[k='1']/c", refs), RESULT_SUCCESS);
  EXPECT_EQ(toMap(refs), (std::map<std::string, std::string>{{"/a/b[k='1']/c", "test::c##3"}}));
  // The child list names the child with its predicate, since "/a/b" alone would not tell one list
  // entry from another.
  EXPECT_EQ(raw_->lrange("test::a##1::CHILDLIST"), (std::vector<std::string>{"/a/b[k='1']"}));
  EXPECT_EQ(raw_->lrange("test::b##2::CHILDLIST"), (std::vector<std::string>{"/a/b[k='1']/c"}));
  EXPECT_EQ(raw_->lrange("test::/a/b::LIST"), (std::vector<std::string>{"test::b##2@XPATH=/a/b[k='1']"}));
  EXPECT_EQ(raw_->type("test::c##3"), "none");  // no fields, no entity hash
  // A second call finds everything and writes nothing.
  ASSERT_EQ(dd().createObjectNX(*conn_, ns_, "/a/b[k='1']/c", refs), RESULT_SUCCESS);
  EXPECT_EQ(toMap(refs), (std::map<std::string, std::string>{{"/a/b[k='1']/c", "test::c##3"}}));
  // Still 3: finding an existing object must not draw a number from the counter.
  EXPECT_EQ(raw_->get("__ENTITIES"), "3");
  // storeObject: find-or-create and merge the fields in one step.
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/a/b[k='1']/c", *fields({{"x", "1"}})), RESULT_SUCCESS);
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/a/b[k='2']/c", *fields({{"x", "2"}})), RESULT_SUCCESS);
  EXPECT_EQ(raw_->hgetall("test::c##3").at("x"), "1");
  // For k='2' the object a is found again, while the new b takes number 4 and the new c number 5.
  EXPECT_EQ(raw_->hgetall("test::c##5").at("x"), "2");
}

TEST_F(Store, ObjectsWithThousandsOfFieldsAreWrittenWhole) {
  GBL::KeyValueSet many(1);
  // Each field adds a name and a value, so one write carries 10000 strings besides its keys.
  for (int i = 0; i < 5000; ++i) (void)many.bindString(("leaf" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/big", many), RESULT_SUCCESS) << lastError();
  ASSERT_EQ(dd().updateObject(*conn_, ns_, "/big", many), RESULT_SUCCESS) << lastError();
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/big", many), RESULT_SUCCESS) << lastError();
  const auto stored = raw_->hgetall("test::big##1");
  // Create, update and store all wrote the same 5000 names to one entity, so the count stays at
  // 5000 if nothing was lost or added.
  EXPECT_EQ(stored.size(), 5000u);
  EXPECT_EQ(stored.at("leaf4999"), "4999");
}

// A read again goes through the remembered entity, its replies built in the reading thread's
// arena: a record far larger than the arena's first block, read between small ones, comes
// back whole every time.
TEST_F(Store, AnObjectOfThousandsOfFieldsIsReadWholeEachTime) {
  GBL::KeyValueSet many(1);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 10000; ++i) {
    const std::string field = "leaf" + std::to_string(i);
    // Lengths run from 0 to 299, so empty values are included: leaf27 holds 27 times "b", and
    // leaf300 holds nothing. Only leaf7 breaks the pattern, with 40000 bytes in a single value.
    const std::string value = i == 7 ? std::string(40000, 'v') : std::string(static_cast<std::size_t>(i % 300), 'a' + i % 26);
    ASSERT_EQ(many.bindString(field.c_str(), value.c_str()), RESULT_SUCCESS);
    expected[field] = value;
  }
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/big", many), RESULT_SUCCESS) << lastError();
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/small", *fields({{"s", "1"}})), RESULT_SUCCESS) << lastError();
  // The first round reads each path for the first time, and the two later ones repeat it. Reading
  // the small object after the big one shows that nothing of the larger reply leaks into the next.
  for (int round = 0; round < 3; ++round) {
    GBL::KeyValueSet big(1);
    ASSERT_EQ(dd().getObject(*conn_, ns_, "/big", big), RESULT_SUCCESS) << lastError();
    EXPECT_EQ(toMap(big), expected) << "round " << round;
    // A new set in each round, so a value left from an earlier read cannot hide a field that was
    // not delivered.
    GBL::KeyValueSet small(1);
    ASSERT_EQ(dd().getObject(*conn_, ns_, "/small", small), RESULT_SUCCESS) << lastError();
    EXPECT_EQ(toMap(small), (std::map<std::string, std::string>{{"s", "1"}})) << "round " << round;
  }
}

TEST_F(Store, ReadUpdateAndTheirErrorTexts) {
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top", *fields({{"a", "2"}, {"b", "3"}, {"c", "4"}})), RESULT_SUCCESS);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top/empty", *fields({})), RESULT_SUCCESS);
  auto out = fields({{"a", "1"}});
  // The set already binds "a" to 1; the read puts the stored 2 in its place. The "x:" prefix does
  // not hinder the lookup.
  ASSERT_EQ(dd().getObject(*conn_, ns_, "/x:top", *out), RESULT_SUCCESS);
  EXPECT_EQ(toMap(*out), (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}, {"c", "4"}}));
  GBL::KeyValueSet empty(1);
  // An object without fields and an unknown path give the same result code. Only the error text
  // tells them apart: empty here, "No object found" for the unknown path.
  EXPECT_EQ(dd().getObject(*conn_, ns_, "/top/empty", empty), RESULT_NO_RESULTS);
  EXPECT_EQ(lastError(), "");
  EXPECT_EQ(dd().getObject(*conn_, ns_, "/never", empty), RESULT_NO_RESULTS);
  EXPECT_EQ(lastError(), "No object found for path : /never");

  ASSERT_EQ(dd().updateObject(*conn_, ns_, "/top", *fields({{"b", "30"}})), RESULT_SUCCESS);
  EXPECT_EQ(raw_->hgetall("test::top##1"),
            (std::map<std::string, std::string>{{"a", "2"}, {"b", "30"}, {"c", "4"}}));
  // Unlike creation, an update needs at least one field, even though the object exists.
  EXPECT_EQ(dd().updateObject(*conn_, ns_, "/top", *fields({})), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Failed to update entity in datastore : test::top##1");  // the entity not written
  EXPECT_EQ(dd().updateObject(*conn_, ns_, "/never", *fields({{"a", "1"}})), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Unable to find entity reference for : /never");
  // With both a missing path and an empty set, the lookup error wins, so the path is resolved
  // before the fields are looked at. The text quotes the path without its prefix.
  EXPECT_EQ(dd().updateObject(*conn_, ns_, "/x:never", *fields({})), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Unable to find entity reference for : /never");
  EXPECT_EQ(raw_->type("test::never##1"), "none");
  EXPECT_EQ(dd().getObject(*conn_, ns_, nullptr, empty), RESULT_FAILURE);

  // Keys of another type: a failed lookup is an entity reference not found, an entity that
  // is no hash an unreadable (or unwritable) entity.
  raw_->run({"SET", "test::/odd", "not a hash"});
  raw_->run({"DEL", "test::top##1"});
  raw_->run({"SET", "test::top##1", "not a hash"});
  // Each row meets a string where a hash is expected: at the entity for "/top", at the path key
  // for "/odd". The text tells which of the two steps failed.
  const struct {
    std::function<GBL::CmnResult()> call;
    std::string error;
  } foreign[] = {
      {[&] { return dd().getObject(*conn_, ns_, "/top", empty); }, "Could not read datastore entity for path : /top"},
      {[&] { return dd().updateObject(*conn_, ns_, "/top", *fields({{"a", "1"}})); },
       "Failed to update entity in datastore : test::top##1"},
      {[&] { return dd().updateObject(*conn_, ns_, "/odd", *fields({{"a", "1"}})); },
       "Unable to find entity reference for : /odd"},
  };
  for (const auto& f : foreign) {
    EXPECT_EQ(f.call(), RESULT_FAILURE) << f.error;
    EXPECT_EQ(lastError(), f.error);
  }
}

// The server's count of calls of `command` (lower case) so far.
long commandCalls(ddtest::RawRedis& raw, const std::string& command) {
  // The reply is one text with a line per command, such as "cmdstat_multi:calls=12,usec=...". The
  // number is read from just behind "calls=", and stol stops at the comma.
  auto r = raw.run({"INFO", "commandstats"});
  if (!r || r->type != REDIS_REPLY_STRING) return -1;
  const std::string text(r->str, r->len);
  const std::string name = "cmdstat_" + command + ":calls=";
  const auto at = text.find(name);
  // Redis lists only commands that have been called, so a missing line means 0; -1 is kept for a
  // reply that could not be read.
  return at == std::string::npos ? 0 : std::stol(text.substr(at + name.size()));
}
// Counts EVALSHA, which runs a script by its hash; a script sent in full with EVAL is not
// included.
long scriptRuns(ddtest::RawRedis& raw) { return commandCalls(raw, "evalsha"); }

// A path read before is read again without the script (and without a transaction: two
// commands), from the entity it named then, and only while it still names it: a removed,
// re-created or foreign object reads as such, and an object without fields still reads so.
TEST_F(Store, ARepeatedReadRunsNoScriptAndNeverGivesAStaleObject) {
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top", *fields({{"a", "1"}})), RESULT_SUCCESS);
  GBL::KeyValueSet first(1);
  ASSERT_EQ(dd().getObject(*conn_, ns_, "/top", first), RESULT_SUCCESS);
  // Both counts are taken after the first read, so only the repeated read is measured.
  const long runs = scriptRuns(*raw_);
  const long transactions = commandCalls(*raw_, "multi");
  // Changed behind the client's back: the read must return 2, which shows that only the entity key
  // is remembered and the fields still come from the server.
  raw_->run({"HSET", "test::top##1", "a", "2"});
  GBL::KeyValueSet again(1);
  ASSERT_EQ(dd().getObject(*conn_, ns_, "/top", again), RESULT_SUCCESS);
  EXPECT_EQ(toMap(again), (std::map<std::string, std::string>{{"a", "2"}}));
  EXPECT_EQ(scriptRuns(*raw_), runs);
  EXPECT_EQ(commandCalls(*raw_, "multi"), transactions);

  ASSERT_EQ(dd().addObject(*conn_, ns_, "/bare", *fields({})), RESULT_SUCCESS);
  // The first pass is a first read and the second a repeated one; both must report an object
  // without fields in the same way.
  for (int read = 0; read < 2; ++read) {
    GBL::KeyValueSet bare(1);
    EXPECT_EQ(dd().getObject(*conn_, ns_, "/bare", bare), RESULT_NO_RESULTS) << "read " << read;
    EXPECT_EQ(bare.getSize(), 0u);
  }

  ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/top"), RESULT_SUCCESS);
  GBL::KeyValueSet gone(1);
  // The remembered entity key must not turn a deleted object into a find, nor hide the error text
  // of a missing path.
  EXPECT_EQ(dd().getObject(*conn_, ns_, "/top", gone), RESULT_NO_RESULTS);
  EXPECT_EQ(lastError(), "No object found for path : /top");
  // The new object draws number 3, after top with 1 and bare with 2, so the key remembered from
  // the first reads no longer fits.
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top", *fields({{"a", "3"}})), RESULT_SUCCESS);
  GBL::KeyValueSet anew(1);
  ASSERT_EQ(dd().getObject(*conn_, ns_, "/top", anew), RESULT_SUCCESS);
  EXPECT_EQ(toMap(anew), (std::map<std::string, std::string>{{"a", "3"}}));

  // The path now names another entity (the old one still there), which is no hash.
  raw_->run({"SET", "test::other##9", "not a hash"});
  // The entity created just before still holds a=3. A read that trusted its memory would return
  // that, where the failure expected here proves that the path key was consulted.
  raw_->run({"HSET", "test::/top", "/top", "test::other##9"});
  GBL::KeyValueSet foreign(1);
  EXPECT_EQ(dd().getObject(*conn_, ns_, "/top", foreign), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Could not read datastore entity for path : /top");
  EXPECT_EQ(foreign.getSize(), 0u);
  // The path's key is no hash: the lookup fails.
  raw_->run({"DEL", "test::/top"});
  raw_->run({"SET", "test::/top", "x"});
  EXPECT_EQ(dd().getObject(*conn_, ns_, "/top", foreign), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Unable to find objectRef for : /top");
}

TEST_F(Store, DeletionRemovesTheWholeSubtreeAndEveryMembership) {
  // A neighbour outside the deleted subtree. It takes number 1 and has to survive to the end.
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/keep", *fields({{"k", "1"}})), RESULT_SUCCESS);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top", *fields({})), RESULT_SUCCESS);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top/items", *fields({})), RESULT_SUCCESS);
  for (const char* item : {"/top/items/item[id='1']", "/top/items/item[id='2']"}) {
    ASSERT_EQ(dd().addObject(*conn_, ns_, item, *fields({{"v", "x"}})), RESULT_SUCCESS);
    ASSERT_EQ(dd().addObject(*conn_, ns_, (std::string(item) + "/sub").c_str(), *fields({{"w", "y"}})),
              RESULT_SUCCESS);
  }
  GBL::KeyValueSet kids(1);
  // Each name is the stored path, and each value is the same path with the caller's prefix put on
  // its first element only.
  ASSERT_EQ(dd().getChildren(*conn_, ns_, "/x:top/x:items", kids), RESULT_SUCCESS);
  EXPECT_EQ(toMap(kids), (std::map<std::string, std::string>{
                             {"/top/items/item[id='1']", "/x:top/items/item[id='1']"},
                             {"/top/items/item[id='2']", "/x:top/items/item[id='2']"}}));
  GBL::KeyValueSet list(1);
  ASSERT_EQ(ddtools_getInstances(*conn_, ns_, "/top/items/item", true, false, list), RESULT_SUCCESS);
  EXPECT_EQ(list.getSize(), 2u);

  ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/top/items/item[id='1']"), RESULT_SUCCESS);
  // Numbers follow creation order: keep 1, top 2, items 3, the first item 4 and its sub 5, so the
  // second item is 6. Deleting the first item must take out its own list entry and leave this one.
  EXPECT_EQ(raw_->lrange("test::/top/items/item::LIST"),
            (std::vector<std::string>{"test::item##6@XPATH=/top/items/item[id='2']"}));
  ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/top"), RESULT_SUCCESS);
  // The counter is not removed or wound back, so numbers of deleted objects are not handed out
  // again.
  EXPECT_EQ(raw_->keys(), (std::vector<std::string>{"__ENTITIES", "test::/keep", "test::keep##1"}));
  // Deleting a missing object is a failure, unlike unlink on a missing key.
  EXPECT_EQ(dd().deleteObject(*conn_, ns_, "/top"), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Unable to find entity reference for : /top");
}

TEST_F(Store, AStaleChildListItemDoesNotMakeTheParentUndeletable) {
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/p", *fields({})), RESULT_SUCCESS);
  // Neither path has a path key or an entity behind it, and the second also carries a prefix,
  // which stored paths do not have. The deletion has to pass over both and still remove the list
  // itself.
  raw_->run({"RPUSH", "test::p##1::CHILDLIST", "/p/ghost", "/x:p/ghost"});  // written by some other tool
  ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/p"), RESULT_SUCCESS);
  EXPECT_EQ(raw_->keys(), (std::vector<std::string>{"__ENTITIES"}));
}

TEST_F(Store, HostileKeyValuesAreStoredAndFoundExactly) {
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/l", *fields({})), RESULT_SUCCESS);
  // The characters that mean something to globs, paths, prefixes, predicates or the list marker,
  // and the empty value. The position of a value is stored in field "i" to identify its entry.
  const std::vector<std::string> values = {"*", "?", "\\", "a/b", "fe80::1", "[1]", "it's", "a*", "x@XPATH=y", ""};
  std::vector<std::string> paths;
  for (size_t i = 0; i < values.size(); ++i) {
    // A value with a single quote is wrapped in double quotes, since the predicate would otherwise
    // end inside "it's".
    const char q = values[i].find('\'') != std::string::npos ? '"' : '\'';
    paths.push_back("/l/e[k=" + std::string(1, q) + values[i] + std::string(1, q) + "]");
    ASSERT_EQ(dd().addObject(*conn_, ns_, paths.back().c_str(), *fields({{"i", std::to_string(i).c_str()}})),
              RESULT_SUCCESS)
        << paths.back() << ": " << lastError();
  }
  // The predicate is cut from the path key, so all the values become fields of one hash, and two
  // values taken for the same key would make it smaller.
  EXPECT_EQ(raw_->hgetall("test::/l/e").size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    GBL::KeyValueSet got(1);
    ASSERT_EQ(dd().getObject(*conn_, ns_, paths[i].c_str(), got), RESULT_SUCCESS) << paths[i];
    EXPECT_EQ(toMap(got).at("i"), std::to_string(i)) << paths[i];
  }
  // If "*" were matched as a pattern, this write could land on another entry; the read of "a*"
  // below checks that its index is untouched.
  ASSERT_EQ(dd().updateObject(*conn_, ns_, "/l/e[k='*']", *fields({{"i", "star"}})), RESULT_SUCCESS);
  GBL::KeyValueSet other(1);
  ASSERT_EQ(dd().getObject(*conn_, ns_, "/l/e[k='a*']", other), RESULT_SUCCESS);
  EXPECT_EQ(toMap(other).at("i"), "7");  // the wildcard-looking key touched only its own entry
  GBL::KeyValueSet list(1);
  ASSERT_EQ(ddtools_getInstances(*conn_, ns_, "/l/e", true, false, list), RESULT_SUCCESS);
  EXPECT_EQ(list.getSize(), values.size());  // "@XPATH=" inside a value still splits right
  for (const auto& p : paths) ASSERT_EQ(dd().deleteObject(*conn_, ns_, p.c_str()), RESULT_SUCCESS) << p;
  // Redis drops a hash with its last field, so "none" means that each deletion removed exactly its
  // own entry.
  EXPECT_EQ(raw_->type("test::/l/e"), "none");
  // Refused clearly rather than stored under a corrupt key.
  EXPECT_EQ(dd().addObject(*conn_, ns_, "/l/e[k='unterminated]", *fields({})), RESULT_FAILURE);
  EXPECT_EQ(lastError(), "Could not get clear path from namespaces : /l/e[k='unterminated]");
  static constexpr const char badNs[37] = "a::b";
  // The keys are built with "::" between their parts, so a namespace that contains it is refused.
  EXPECT_EQ(dd().addObject(*conn_, badNs, "/x", *fields({})), RESULT_FAILURE);
}

TEST_F(Store, EverySpellingOfAKeyNamesOneListEntry) {
  ASSERT_EQ(dd().storeObject(*conn_, ns_, "/l/e[k='1']", *fields({{"a", "1"}})), RESULT_SUCCESS);
  // Each pass writes b through another spelling and reads back a as well. Field a was written only
  // under the first spelling, so seeing both proves that they share one entity.
  for (const char* path : {"/l/e[k=\"1\"]", "/l/e[k = '1']", "/l/e[ k=\"1\" ]"}) {
    ASSERT_EQ(dd().storeObject(*conn_, ns_, path, *fields({{"b", "2"}})), RESULT_SUCCESS) << path;
    GBL::KeyValueSet got(1);
    ASSERT_EQ(dd().getObject(*conn_, ns_, path, got), RESULT_SUCCESS) << path;
    EXPECT_EQ(toMap(got), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}})) << path;
  }
  EXPECT_EQ(raw_->hgetall("test::/l/e").size(), 1u);
  EXPECT_EQ(raw_->lrange("test::/l/e::LIST").size(), 1u);
  // The path hash and the list could each hold one item while a second entity lay unused; counting
  // the entity keys rules that out.
  EXPECT_EQ(raw_->keys("test::e##*").size(), 1u);
  ASSERT_EQ(dd().deleteObject(*conn_, ns_, "/l/e[k = \"1\"]"), RESULT_SUCCESS);
  EXPECT_EQ(raw_->type("test::/l/e"), "none");
}

TEST_F(Store, HmatchIsAGlobThatPagesThroughLargeHashes) {
  std::vector<std::string> argv{"HSET", "big"};
  // Redis returns a small compact hash from HSCAN in one go. Field names of 65 characters and more
  // exceed its default limit of 64 bytes for that encoding, so 300 of them make the scan go
  // through several pages.
  for (int i = 0; i < 300; ++i) {
    argv.push_back("/top/items/item[id='" + std::to_string(i) + "']/with/a/long/enough/tail/to/leave/listpack");
    argv.push_back("E" + std::to_string(i));
  }
  raw_->run(argv);
  ASSERT_EQ(raw_->type("big"), "hash");
  GBL::KeyValueSet all(1);
  ASSERT_EQ(dd().hmatch(*conn_, "big", "*", all), RESULT_SUCCESS);
  EXPECT_EQ(all.getSize(), 300u);
  GBL::KeyValueSet one(1);
  // The brackets are matched literally and only the star is a wildcard, so id='7' is found but not
  // '17' or '70'.
  ASSERT_EQ(dd().hmatch(*conn_, "big", "/top/items/item[id='7']/*", one), RESULT_SUCCESS);
  EXPECT_EQ(toMap(one).size(), 1u);
  GBL::KeyValueSet none(1);
  EXPECT_EQ(dd().hmatch(*conn_, "big", "nomatch", none), RESULT_NO_RESULTS);
  EXPECT_EQ(dd().hmatch(*conn_, "nohash", "*", none), RESULT_NO_RESULTS);
  raw_->run({"RPUSH", "alist", "x"});
  // A key of another type is a failure, while a missing key and a pattern without a match both
  // give RESULT_NO_RESULTS.
  EXPECT_EQ(dd().hmatch(*conn_, "alist", "*", none), RESULT_FAILURE);
  // The longest pattern is 510 characters. A bracket takes two of them: 508 letters and "]" still
  // fit, 509 and "]" do not.
  EXPECT_EQ(dd().hmatch(*conn_, "big", std::string(510, 'a').c_str(), none), RESULT_NO_RESULTS);
  EXPECT_EQ(dd().hmatch(*conn_, "big", std::string(511, 'a').c_str(), none), RESULT_FAILURE);
  EXPECT_EQ(dd().hmatch(*conn_, "big", (std::string(508, 'a') + "]").c_str(), none), RESULT_NO_RESULTS);
  EXPECT_EQ(dd().hmatch(*conn_, "big", (std::string(509, 'a') + "]").c_str(), none), RESULT_FAILURE);
  raw_->run({"HSET", "lit", "a*b", "1", "axb", "2"});
  GBL::KeyValueSet lit(1);
  // Unescaped, "a*b" would also match "axb" and return both fields.
  ASSERT_EQ(dd().hmatch(*conn_, "lit", ddtools_escapeGlob("a*b").c_str(), lit), RESULT_SUCCESS);
  EXPECT_EQ(toMap(lit), (std::map<std::string, std::string>{{"a*b", "1"}}));
}

TEST_F(Store, ListElementItemsAreSplitAtTheMarker) {
  raw_->run({"RPUSH", "L", "E1@XPATH=/a[k='1']", "E2@XPATH=/a[k='2']"});
  GBL::KeyValueSet out(1);
  ASSERT_EQ(dd().getList(*conn_, "L", out), RESULT_SUCCESS);
  // The path becomes the name and the entity key the value, the reverse of their order in the
  // stored item.
  EXPECT_EQ(toMap(out), (std::map<std::string, std::string>{{"/a[k='1']", "E1"}, {"/a[k='2']", "E2"}}));
  // Nothing stands before the marker, so there is no entity key to bind and the whole read fails.
  raw_->run({"RPUSH", "bad", "@XPATH=/a"});
  EXPECT_EQ(dd().getList(*conn_, "bad", out), RESULT_FAILURE);
  EXPECT_EQ(dd().getList(*conn_, "none", out), RESULT_NO_RESULTS);
  GBL::KeyValueSet inst(1);
  // The two calls differ only in the last flag, which turns an absent list from RESULT_NO_RESULTS
  // into a success with an empty set.
  EXPECT_EQ(ddtools_getInstances(*conn_, ns_, "/nothing", false, true, inst), RESULT_SUCCESS);
  EXPECT_EQ(ddtools_getInstances(*conn_, ns_, "/nothing", false, false, inst), RESULT_NO_RESULTS);
  EXPECT_EQ(inst.getSize(), 0u);
}

// A value (or field name) holding a NUL byte would be bound cut at the NUL ("12\0999" read
// as "12"): every read of one fails instead.
TEST_F(Store, ValuesHoldingANulByteFailTheReadInsteadOfBeingCut) {
  using namespace std::string_literals;
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/n", *fields({{"lat", "1"}})), RESULT_SUCCESS);
  // Looked up so that the raw writes below reach the very hash that getObject reads for "/n".
  const std::string entity = raw_->hgetall("test::/n").at("/n");
  // The s suffix keeps the bytes behind the NUL, where a string built from a plain literal would
  // stop. The rows put the NUL into a value, into a field name and into a value that is not a
  // number.
  const std::vector<std::vector<std::string>> hashes = {
      {"HSET", "h", "lat", "12\0" "999"s}, {"HSET", "h", "altitude\0x"s, "5"}, {"HSET", "h", "e", "one\0junk"s}};
  for (const auto& hset : hashes) {
    SCOPED_TRACE(hset[2] + "=" + hset[3]);
    // Both hashes are emptied first, so the outcome of a row depends on its own field alone.
    raw_->run({"DEL", "h", entity});
    raw_->run(hset);
    raw_->run({"HSET", entity, hset[2], hset[3]});
    GBL::KeyValueSet got(1);
    EXPECT_EQ(dd().getStruct(*conn_, "h", got), RESULT_FAILURE);
    const bool nulInName = hset[2].find('\0') != std::string::npos;  // then only its cut form can be asked for
    // c_str() ends "altitude\0x" at "altitude", a field the hash does not have, so the server
    // finds nothing and there is no NUL to refuse.
    EXPECT_EQ(dd().getField(*conn_, "h", hset[2].c_str(), got), nulInName ? RESULT_NO_RESULTS : RESULT_FAILURE);
    EXPECT_EQ(dd().hmatch(*conn_, "h", "*", got), RESULT_FAILURE);
    EXPECT_EQ(dd().getObject(*conn_, ns_, "/n", got), RESULT_FAILURE);
    // The same set went through all four reads; a refused read must leave no part of its reply in
    // it.
    EXPECT_EQ(got.getSize(), 0u);
  }
  raw_->run({"SET", "s", "ab\0cd"s});
  char text[16];
  EXPECT_EQ(dd().getString("s", text, sizeof text), RESULT_FAILURE);
  // Here the NUL sits in the path behind the marker, so the check has to cover list items as well.
  raw_->run({"RPUSH", "L", "E1@XPATH=/a[k='1\0x']"s});
  GBL::KeyValueSet items(1);
  EXPECT_EQ(dd().getList(*conn_, "L", items), RESULT_FAILURE);
  // Each refusal is told by the read that refused it.
  const struct {
    const char* line;
    int count;
  } lines[] = {
      {"|getStruct|Datastore reply for h holds a NUL byte: read refused", 3},
      {"|getField|Datastore reply for h holds a NUL byte: read refused", 2},
      {"|hmatch|Datastore reply for h holds a NUL byte: read refused", 3},
      {"|getObject|Datastore reply for /n holds a NUL byte: read refused", 3},
      {"|getString|Datastore reply for s holds a NUL byte: read refused", 1},
      {"|getList|Datastore reply for L holds a NUL byte: read refused", 1},
  };
  for (const auto& l : lines) EXPECT_EQ(log.count(l.line), l.count) << l.line << "\n" << log.text();
}

TEST_F(Store, ConnectionsAreReusedPerThread) {
  const auto before = RedisClientImplementation::roundTrips();
  // Each pass releases its connection before the next one opens, so a single extra connection is
  // enough for all twenty.
  for (int i = 0; i < 20; ++i) {
    DDconnection* c = dd().openConnection();
    ASSERT_TRUE(c->connected);
    EXPECT_TRUE(dd().exists(*c, "x") == false);
    (void)dd().releaseConnection(c);
  }
  // One EXISTS each, plus one SELECT for the one new connection (the fixture holds the first).
  EXPECT_EQ(RedisClientImplementation::roundTrips() - before, 21u);
  auto clients = raw_->run({"CLIENT", "LIST"});
  const std::string list(clients->str, clients->len);
  // CLIENT LIST prints one line per connection. A new connection per pass, left open, would push
  // the count past twenty.
  EXPECT_LE(std::count(list.begin(), list.end(), '\n'), 4);
}

TEST(NotConnected, EveryOperationFailsAndReleaseIsHarmless) {
  // Stands in for a server that is down; the short time-outs keep the test quick should the
  // connection attempt hang.
  ddtest::ClientAt client("127.0.0.1", 1, 200, 200);  // nothing listens on port 1
  auto& dd = DataDistributionInterface::get();
  DDconnection* c = dd.openConnection();
  // A failed attempt still returns a record, so callers must look at connected and not for null,
  // and they must release the record.
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->connected);
  static constexpr const char ns[37] = "test";
  GBL::KeyValueSet s(1);
  // exists has only a bool to answer with, so an unreachable server looks the same as a missing
  // key.
  EXPECT_FALSE(dd.exists(*c, "k"));
  EXPECT_EQ(dd.getStruct(*c, "k", s), RESULT_FAILURE);
  EXPECT_EQ(dd.addObject(*c, ns, "/a", s), RESULT_FAILURE);
  EXPECT_EQ(dd.createObjectNX(*c, ns, "/a", s), RESULT_FAILURE);
  char buf[256];
  dd.getLastErrorMsg(*c, buf, sizeof buf);
  // rfind with position 0 only tests the beginning, so the client may add details behind the path.
  EXPECT_EQ(std::string(buf).rfind("Could not store entity (Internal Error) : /a", 0), 0u) << buf;
  EXPECT_EQ(dd.releaseConnection(c), RESULT_SUCCESS);
  // The first failed attempt must not have triggered a new read of the bootstrap data; the count
  // goes up only with the second.
  EXPECT_EQ(client.boot().initializeCalls, 0);
  DDconnection* again = dd.openConnection();  // the next attempt reads the bootstrap file again first
  EXPECT_FALSE(again->connected);
  EXPECT_EQ(client.boot().initializeCalls, 1);
  EXPECT_EQ(dd.releaseConnection(again), RESULT_SUCCESS);
}

}  // namespace
