// The datastore interface's refusals, error texts, the building blocks, and finding Redis
// through a real bootstrap file.

#include <string>

#include "tests/support/LogCapture.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"

namespace {

using namespace DistributedData;
using ddtest::fields;
using ddtest::toMap;
using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class Interface : public ddtest::StoreTest {};

// The count of round trips is taken after the fixture has connected and must not move, which shows
// that each bad argument is refused before a command is sent. The refusals leave no error text on
// the connection either.
TEST_F(Interface, RefusalsSendNothing) {
  const auto before = RedisClientImplementation::roundTrips();
  GBL::KeyValueSet s(1);
  char buf[8];
  EXPECT_FALSE(dd().exists(*conn_, nullptr));
  EXPECT_EQ(dd().setString(nullptr, "v", 0), RESULT_FAILURE);
  EXPECT_EQ(dd().setString("k", nullptr, 0), RESULT_FAILURE);
  EXPECT_EQ(dd().getString("k", nullptr, 8), RESULT_FAILURE);
  EXPECT_EQ(dd().setStruct(*conn_, nullptr, s, 0), RESULT_FAILURE);
  EXPECT_EQ(dd().getStruct(*conn_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().getField(*conn_, "k", nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().getFieldOrDefault(*conn_, "k", "f", s, nullptr), RESULT_FAILURE);
  EXPECT_EQ(dd().addObject(*conn_, ns_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().createObjectNX(*conn_, ns_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().updateObject(*conn_, ns_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().getObject(*conn_, ns_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().deleteObject(*conn_, ns_, nullptr), RESULT_FAILURE);
  EXPECT_EQ(dd().getChildren(*conn_, ns_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(dd().unlink(*conn_, nullptr), RESULT_FAILURE);
  // A lifetime of 0 is refused like a null argument.
  EXPECT_EQ(dd().expire(*conn_, "k", 0), RESULT_FAILURE);
  EXPECT_EQ(dd().storeObject(*conn_, ns_, nullptr, s), RESULT_FAILURE);
  EXPECT_EQ(RedisClientImplementation::roundTrips(), before);
  EXPECT_EQ(std::string(conn_->lastError), "");
  (void)buf;
}

TEST_F(Interface, ErrorTextsAreCutReadOnceAndKeptForASmallBuffer) {
  auto& backend = RedisClientImplementation::get();
  // The path has 301 characters and "Failed : " adds 9, so the whole message would be 310 long and
  // has to be cut to fit lastError with its closing zero.
  const std::string longPath = "/" + std::string(300, 'p');
  backend.setErrorMessage(*conn_, SEVERITY_ERROR, "Failed", longPath.c_str());
  EXPECT_EQ(std::strlen(conn_->lastError), kErrorTextSize - 1);
  char small[10];
  // Ten bytes cannot hold the text, so this read must leave it on the connection; a caller may
  // come back with a larger buffer.
  dd().getLastErrorMsg(*conn_, small, sizeof small);
  EXPECT_EQ(std::strlen(conn_->lastError), kErrorTextSize - 1);  // kept for a later read
  char big[kErrorTextSize];
  dd().getLastErrorMsg(*conn_, big, sizeof big);
  // rfind with position 0 matches at the start only, so this asks whether the text begins with
  // "Failed : /ppp".
  EXPECT_EQ(std::string(big).rfind("Failed : /ppp", 0), 0u);
  // The read above took the text away, so the same call now gives an empty string.
  dd().getLastErrorMsg(*conn_, big, sizeof big);
  EXPECT_STREQ(big, "");
}

TEST_F(Interface, BuildingBlocksKeepTheirContracts) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  auto& backend = RedisClientImplementation::get();
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top", *fields({})), RESULT_SUCCESS);
  ASSERT_EQ(dd().addObject(*conn_, ns_, "/top/items", *fields({})), RESULT_SUCCESS);
  char key[kPathBufferSize];
  // A top node has no parent, which is a success with an empty key and not a failure.
  // addToChildList and removeFromChildList take that empty key as the sign that there is no list
  // to change.
  ASSERT_EQ(backend.getParentKey(*conn_, ns_, "/top", key, sizeof key), RESULT_SUCCESS);
  EXPECT_STREQ(key, "");
  // The "x:" prefixes are dropped before the lookup, so the parent part "/x:top" finds the object
  // stored as "/top". Its entity is number 1 because the fixture has flushed the counter and
  // "/top" was added first.
  ASSERT_EQ(backend.getParentKey(*conn_, ns_, "/x:top/x:items", key, sizeof key), RESULT_SUCCESS);
  EXPECT_STREQ(key, "test::top##1");
  EXPECT_EQ(backend.getParentKey(*conn_, ns_, "/nothing/here", key, sizeof key), RESULT_FAILURE);
  // Only the parent part is read: the child's own element does not matter, a '/' in a key
  // value does not cut, and a parent part that does not read is said so.
  ASSERT_EQ(backend.getParentKey(*conn_, ns_, "/top/9bad[", key, sizeof key), RESULT_SUCCESS);
  EXPECT_STREQ(key, "test::top##1");
  // Cutting at the last '/' would give "/top/items[name='a" as the parent; the right cut is before
  // "items", which leaves "/top".
  EXPECT_EQ(backend.getParentKey(*conn_, ns_, "/top/items[name='a/b']", key, sizeof key), RESULT_SUCCESS);
  EXPECT_STREQ(key, "test::top##1");
  EXPECT_EQ(backend.getParentKey(*conn_, ns_, "/9top/items", key, sizeof key), RESULT_FAILURE);
  EXPECT_EQ(log.count("|getParentKey|Could not get clear path /9top from namespaces"), 1) << log.text();
  // With false the path itself must exist. With true it must still be free, as for a creation:
  // "/top/items" is taken and fails, "/top/other" is free and passes.
  EXPECT_EQ(backend.verifyRelationalConstraints(*conn_, ns_, "/top/items", false), RESULT_SUCCESS);
  EXPECT_EQ(backend.verifyRelationalConstraints(*conn_, ns_, "/top/items", true), RESULT_FAILURE);
  EXPECT_EQ(backend.verifyRelationalConstraints(*conn_, ns_, "/top/other", true), RESULT_SUCCESS);

  // Top-node parent key: nothing sent. Same member twice: two items, one removal removes both.
  const auto before = RedisClientImplementation::roundTrips();
  EXPECT_EQ(backend.addToChildList(*conn_, "", "/top"), RESULT_SUCCESS);
  EXPECT_EQ(backend.removeFromChildList(*conn_, "", "/top"), RESULT_SUCCESS);
  EXPECT_EQ(RedisClientImplementation::roundTrips(), before);
  ASSERT_EQ(backend.addToChildList(*conn_, "E", "/m"), RESULT_SUCCESS);
  ASSERT_EQ(backend.addToChildList(*conn_, "E", "/m"), RESULT_SUCCESS);
  EXPECT_EQ(raw_->lrange("E::CHILDLIST").size(), 2u);
  // This only looks at the list: the item is still there for the removal that follows.
  EXPECT_EQ(backend.getNextPathToChild(*conn_, "E", key, sizeof key), RESULT_SUCCESS);
  EXPECT_STREQ(key, "/m");
  EXPECT_EQ(backend.removeFromChildList(*conn_, "E", "/m"), RESULT_SUCCESS);
  // The first removal took both copies, so this one finds nothing and must still succeed.
  EXPECT_EQ(backend.removeFromChildList(*conn_, "E", "/m"), RESULT_SUCCESS);
  EXPECT_EQ(backend.getNextPathToChild(*conn_, "E", key, sizeof key), RESULT_NO_RESULTS);
  const std::string longKey(117, 'k');  // "<117>::CHILDLIST" needs 128 bytes
  EXPECT_EQ(backend.addToChildList(*conn_, longKey.c_str(), "/m"), RESULT_FAILURE);
  // Without its first character the key has 116 characters; the suffix adds 11, which makes 127
  // and just fits with the closing zero. One character more, as in the line above, is refused.
  EXPECT_EQ(backend.addToChildList(*conn_, longKey.substr(1).c_str(), "/m"), RESULT_SUCCESS);

  // List elements: nothing for containers; an error reply is a failure for removal too.
  EXPECT_EQ(backend.storeListElement(*conn_, ns_, "E1", "/x:top/system"), RESULT_SUCCESS);
  // The list's name is the path without prefixes and without the last element's key,
  // "/top/items/item", while the item keeps the full path with its key. "/x:top/system" above has
  // no key in its last element, so it belongs to no list.
  ASSERT_EQ(backend.storeListElement(*conn_, ns_, "E1", "/x:top/items/item[id='1']"), RESULT_SUCCESS);
  EXPECT_EQ(raw_->lrange("test::/top/items/item::LIST"), (std::vector<std::string>{"E1@XPATH=/top/items/item[id='1']"}));
  EXPECT_EQ(backend.removeListElement(*conn_, ns_, "E1", "/top/items/item[id='1']"), RESULT_SUCCESS);
  // A plain string under the list's name makes Redis answer list commands with an error reply. The
  // exchange itself works, so this tests that the reply's type is looked at and not only whether a
  // reply came.
  raw_->run({"SET", "test::/s/e::LIST", "not a list"});
  EXPECT_EQ(backend.removeListElement(*conn_, ns_, "E1", "/s/e[k='1']"), RESULT_FAILURE);
  EXPECT_EQ(backend.storeListElement(*conn_, ns_, "E1", "/s/e[k='1']"), RESULT_FAILURE);
  EXPECT_EQ(backend.storeListElement(*conn_, ns_, nullptr, "/s/e[k='1']"), RESULT_FAILURE);
  EXPECT_EQ(backend.removeListElement(*conn_, ns_, nullptr, "/s/e[k='1']"), RESULT_FAILURE);

  unsigned long first = 0;
  unsigned long second = 0;
  // The second number must follow the first directly, which holds because nothing else creates
  // objects on this server between the two calls.
  ASSERT_EQ(backend.nextEntityCounter(*conn_, first), RESULT_SUCCESS);
  ASSERT_EQ(backend.nextEntityCounter(*conn_, second), RESULT_SUCCESS);
  EXPECT_EQ(second, first + 1);

  GBL::KeyValueSet none(1);
  // An object that exists but has no children gives RESULT_NO_RESULTS, which callers can tell from
  // a failed lookup.
  EXPECT_EQ(dd().getChildren(*conn_, ns_, "/top/items", none), RESULT_NO_RESULTS);
  GBL::KeyValueSet plain(1);  // a request without prefix gets the stored paths back unchanged
  ASSERT_EQ(dd().getChildren(*conn_, ns_, "/top", plain), RESULT_SUCCESS);
  EXPECT_EQ(toMap(plain), (std::map<std::string, std::string>{{"/top/items", "/top/items"}}));
  // A path that reads but whose path key ("test::" and its 507 characters) does not fit.
  const std::string unkeyable = "/x:" + std::string(250, 'a') + "/" + std::string(255, 'b');
  // The path is 509 characters long as written and 507 without "x:"; with the 6 of "test::" the
  // key comes to 513. The refusal therefore comes from building the key and not from reading the
  // path.
  EXPECT_EQ(dd().getChildren(*conn_, ns_, unkeyable.c_str(), none), RESULT_FAILURE);
  GBL::KeyValueSet present(1);
  ASSERT_EQ(dd().setStruct(*conn_, "h", *fields({{"f", "v"}}), 0), RESULT_SUCCESS);
  // The field exists, so its stored value "v" must come back and the default must not appear in
  // the set.
  EXPECT_EQ(dd().getFieldOrDefault(*conn_, "h", "f", present, "dflt"), RESULT_SUCCESS);
  EXPECT_EQ(toMap(present), (std::map<std::string, std::string>{{"f", "v"}}));

  // Each line is written by the operation whose step failed or was skipped.
  const struct {
    std::string text;
    int count;
  } lines[] = {
      {"|addToChildList|Nothing to add to child set must be a top node (/top)", 1},
      {"|removeFromChildList|Nothing to remove from child list must be a top node (/top)", 1},
      {"|addToChildList|Could not create childset name for " + longKey, 1},
      {"|storeListElement|Failed to add list element E1 to list /s/e::LIST", 1},
      {"|storeListElement|Could derive List Object Name", 1},
      {"|removeListElement|Could derive List Object Name", 1},
      {"|getChildren|Unable to find relation for " + unkeyable, 1},
  };
  // The counts are exact, so a line written twice, or by a second function on the way, fails as
  // much as a missing one. A failure prints the whole captured log.
  for (const auto& l : lines) EXPECT_EQ(l.count, log.count(l.text)) << l.text << "\n" << log.text();
}

TEST(Settings, ADatabaseTheServerRefusesGivesANotConnectedRecord) {
  ddtest::ClientAt client("127.0.0.1", enbtest::sharedRedis().port());
  client.boot().database = 99;  // the server has 16
  // Needed although ClientAt has already asked for a reload: the database was changed after that,
  // and the next connection has to load the settings with 99 in them.
  DistributedData::RedisClientImplementation::get().reloadSettings();
  auto& dd = DataDistributionInterface::get();
  DDconnection* c = dd.openConnection();
  // A failed attempt still gives a record with connected set to false, and the record has to be
  // released like any other.
  EXPECT_FALSE(c->connected);
  (void)dd.releaseConnection(c);
}

TEST(ConnectionLines, LoadingConnectingSelectingAndTheRelationChecksAreReported) {
  // Capturing starts before any client is set up, so the lines written while the settings load are
  // counted too.
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  const std::string port = std::to_string(enbtest::sharedRedis().port());
  auto& dd = DataDistributionInterface::get();
  {
    ddtest::ClientAt client("127.0.0.1", enbtest::sharedRedis().port());
    DDconnection* first = dd.openConnection();  // loads the settings: the proven connection
    DDconnection* second = dd.openConnection();  // a new one
    ASSERT_TRUE(first->connected && second->connected);
    auto& backend = RedisClientImplementation::get();
    // This test has no fixture that flushes the server, so it keeps its keys under a namespace of
    // its own.
    static const char ns[37] = "lines";
    GBL::KeyValueSet none(1);
    // Removes the hash in which "/a" would be registered, so that the first check below finds the
    // path free whatever the server held before.
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"DEL", "lines::/a"});
    // The calls down to "/c/d" produce the counts in the table. "/a" is reported as not yet
    // existing by this check and by its creation, 2 in all; it is reported as taken by the later
    // check with true and by the second addObject, again 2. "Located partial path /a" comes from
    // creating "/a/bare" and from the check with false.
    EXPECT_EQ(backend.verifyRelationalConstraints(*first, ns, "/a", true), RESULT_SUCCESS);
    ASSERT_EQ(dd.addObject(*first, ns, "/a", *fields({{"x", "1"}})), RESULT_SUCCESS);
    ASSERT_EQ(dd.addObject(*first, ns, "/a/bare", none), RESULT_SUCCESS);  // no fields: created, not told
    EXPECT_EQ(backend.verifyRelationalConstraints(*first, ns, "/a", true), RESULT_FAILURE);
    EXPECT_EQ(backend.verifyRelationalConstraints(*first, ns, "/a", false), RESULT_SUCCESS);
    EXPECT_EQ(backend.verifyRelationalConstraints(*first, ns, "/b", false), RESULT_FAILURE);
    // A strict creation tells its checks as the check does.
    EXPECT_EQ(dd.addObject(*first, ns, "/a", none), RESULT_FAILURE);
    // The creation fails because the parent "/c" is missing: addObject does not create parents,
    // and the log line names "/c" and not "/c/d".
    EXPECT_EQ(dd.addObject(*first, ns, "/c/d", none), RESULT_FAILURE);
    EXPECT_EQ(dd.deleteObject(*first, ns, "/a"), RESULT_SUCCESS);
    (void)dd.releaseConnection(second);
    (void)dd.releaseConnection(first);
  }
  {
    ddtest::ClientAt closed("127.0.0.1", 1);  // nothing listens on port 1
    DDconnection* c = dd.openConnection();
    EXPECT_FALSE(c->connected);
    (void)dd.releaseConnection(c);
  }
  {
    ddtest::ClientAt noHost("", 6379);  // the settings name no host: only the failed load is told
    DDconnection* c = dd.openConnection();
    EXPECT_FALSE(c->connected);
    (void)dd.releaseConnection(c);
  }
  {
    ddtest::ClientAt refused("127.0.0.1", enbtest::sharedRedis().port());
    refused.boot().database = 99;  // the server has 16: the settings load, the connection is refused
    // The reload that ClientAt asked for does not cover the database number set after it.
    RedisClientImplementation::get().reloadSettings();
    DDconnection* c = dd.openConnection();
    EXPECT_FALSE(c->connected);
    (void)dd.releaseConnection(c);
  }
  const struct {
    std::string text;
    // Counts cover the four blocks together. The host is found 3 times, in the first block, with
    // the closed port and with database 99; the block without a host adds none. A count of 0
    // states that the line must not appear at all.
    int count;
  } lines[] = {
      {"Found bootstrap host for REDIS 127.0.0.1", 3},
      {"|getConnection|Successfully loaded bootstrap config, DDS is @ 127.0.0.1:" + port, 2},
      {"|getConnection|Successfully connected to REDIS server 127.0.0.1", 2},
      {"|getConnection|Cold not select 99", 1},
      {"Cold not select", 1},  // not by the test connection
      {"failed with cannot select database", 0},
      {"|getConnection|Failed to connect to 127.0.0.1:" + port, 0},
      {"|getConnection|Successfully selected DB instance 0", 1},
      {"|addObjectInRelation|Successfully added object lines::a##", 1},
      {"|deleteObject|Successfully deleted object lines::a##", 1},
      {"Successfully added object lines::bare##", 0},
      {"|verifyRelationalConstraints|/a does not yet exists which is perfectly normal for addObject", 2},
      {"|verifyRelationalConstraints|/a/bare does not yet exists which is perfectly normal for addObject", 1},
      {"|verifyRelationalConstraints|There is already an object associated with </a> in relation lines::/a", 2},
      {"|verifyRelationalConstraints|Located partial path /a", 2},
      {"|verifyRelationalConstraints|Could not locate partial path /b in relation <lines::/b>", 1},
      {"|verifyRelationalConstraints|Could not locate partial path /c in relation <lines::/c>", 1},
      {"Connection to redis @127.0.0.1:1 failed with", 1},
      {"|getConnection|Failed to connect to 127.0.0.1:1", 1},
      {"|getConnection|Failed to connect to 127.0.0.1:6379", 1},  // the host last loaded, the port of the settings
      {"No redis.hostname: in the bootstrap settings", 0},
  };
  for (const auto& l : lines) EXPECT_EQ(l.count, log.count(l.text)) << l.text << "\n" << log.text();
}

TEST(BootstrapFile, TheClientFindsRedisThroughTheFileAndPicksUpAFixedFile) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  ::unsetenv(Bootstrap::BOOTSTRAP_ENV_NAME);
  // The file names a port and a database but no host, so loading the settings has to fail and the
  // first connection is refused.
  ASSERT_TRUE(root.writeFile(Bootstrap::BOOTSTRAP_DEFAULT, "redis.port: " +
                                                               std::to_string(enbtest::sharedRedis().port()) +
                                                               "\nredis.db: 2\n"));  // no host yet
  Bootstrap::BootstrapProd boot;
  GBL::ScopedOverride use(Bootstrap::BootstrapInterface::get(), boot);
  auto& backend = RedisClientImplementation::get();
  // Drops what an earlier test has loaded; otherwise the client could connect with those settings
  // and never read this file.
  backend.reloadSettings();
  auto& dd = DataDistributionInterface::get();
  DDconnection* c = dd.openConnection();
  EXPECT_FALSE(c->connected);
  (void)dd.releaseConnection(c);

  ASSERT_TRUE(root.writeFile(Bootstrap::BOOTSTRAP_DEFAULT,
                             "redis.hostname: 127.0.0.1\r\nredis.port: " +
                                 std::to_string(enbtest::sharedRedis().port()) + "\r\nredis.db: 2\r\n"));
  c = dd.openConnection();  // the failed attempt made the service read its file again
  ASSERT_TRUE(c->connected);
  // Written under a name of its own, so that its presence in database 2 shows that redis.db was
  // read and applied.
  EXPECT_EQ(dd.setStruct(*c, "in-db-2", *fields({{"a", "1"}}), 0), RESULT_SUCCESS);
  (void)dd.releaseConnection(c);
  ddtest::RawRedis raw(enbtest::sharedRedis().port());
  // A new connection starts in database 0, so the reader has to select database 2 itself before it
  // looks for the key.
  raw.run({"SELECT", "2"});
  EXPECT_EQ(raw.type("in-db-2"), "hash");
  // Clears the selected database only, which leaves the keys in database 0 as they were.
  raw.run({"FLUSHDB"});
  // The file and the override end with this test; the reload keeps the client from using their
  // settings, database 2 among them, in a later test.
  backend.reloadSettings();
}

}  // namespace
