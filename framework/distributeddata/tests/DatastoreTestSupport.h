/*
 * Gives a test an emptied Redis, a client connected to it and a second view of the stored keys
 * that does not pass through the client. ClientAt puts its FakeBootstrap in the place of the
 * current bootstrap and tells the client to reload, so that later connections go to the chosen
 * host, port and database. StoreTest joins the parts in a fixed order: flush through RawRedis, set
 * up ClientAt, open the connection. The client and the bootstrap are reached through get() and
 * shared by the whole process, so one test's settings would reach the next if they were not put
 * back.
 */
#pragma once
// Test helpers for the datastore client: a bootstrap stand-in that points the client at a
// test server, a direct Redis reader (to check the stored keys independently of the
// client), and a fixture over the program's shared Redis server.

#include <hiredis/hiredis.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/distributeddata/RedisClient.h"
#include "tests/support/TestSupport.h"

namespace ddtest {

// Bootstrap settings naming one server.
class FakeBootstrap : public Bootstrap::BootstrapBase {
 public:
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::uint16_t database = 0;
  int initializeCalls = 0;

  // Returns 0 when the key is known; otherwise it returns 1 and leaves value untouched.
  int getUInt16(const char* key, std::uint16_t& value) override {
    if (std::strcmp(key, Bootstrap::DDS_PROPERTY_PORT) == 0) value = port;
    else if (std::strcmp(key, Bootstrap::DDS_PROPERTY_DATABASE) == 0) value = database;
    else return 1;
    return 0;
  }
  int getString(const char* key, char* buf, unsigned long size) override {
    if (std::strcmp(key, Bootstrap::DDS_PROPERTY_HOSTNAME) != 0 || host.empty() || host.size() >= size) return 1;
    std::strcpy(buf, host.c_str());
    return 0;
  }
  int getInstanceFilter(char (&out)[37], const char*) override {
    std::strcpy(out, "test");
    return 0;
  }
  int initialize() override {
    ++initializeCalls;
    return 0;
  }
};

// Points the datastore client at a server for the lifetime of the object.
class ClientAt {
 public:
  ClientAt(const std::string& host, int port, unsigned connectMs = 2000, unsigned commandMs = 2000)
      : override_(Bootstrap::BootstrapInterface::get(), boot_) {
    boot_.host = host;
    boot_.port = static_cast<std::uint16_t>(port);
    auto& backend = DistributedData::RedisClientImplementation::get();
    backend.setTimeouts(connectMs, commandMs);
    backend.reloadSettings();
  }
  ~ClientAt() {
    DistributedData::RedisClientImplementation::get().setTimeouts(2000, 2000);
    DistributedData::RedisClientImplementation::get().reloadSettings();
  }
  // After changing a setting through this reference, call reloadSettings() before opening a
  // connection; the constructor's own reload came before the change.
  FakeBootstrap& boot() { return boot_; }

 private:
  // Must stay declared before override_, which is built from it: members are destroyed in reverse
  // order, so the settings outlive their use.
  FakeBootstrap boot_;
  GBL::ScopedOverride override_;
};

// Reads Redis directly with its own connection.
class RawRedis {
 public:
  explicit RawRedis(int port) {
    timeval tv{2, 0};
    ctx_ = redisConnectWithTimeout("127.0.0.1", port, tv);
  }
  ~RawRedis() {
    if (ctx_ != nullptr) redisFree(ctx_);
  }
  // hiredis reports a failed connection in err of a context that is not null, so both have to be
  // looked at.
  bool ok() const { return ctx_ != nullptr && ctx_->err == 0; }

  std::unique_ptr<redisReply, void (*)(void*)> run(const std::vector<std::string>& argv) {
    std::vector<const char*> a;
    std::vector<size_t> l;
    for (const auto& s : argv) {
      a.push_back(s.data());
      l.push_back(s.size());
    }
    return {static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(a.size()), a.data(), l.data())),
            freeReplyObject};
  }
  std::vector<std::string> strings(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    auto r = run(argv);
    // Any other reply, an error included, gives an empty vector, which a caller cannot tell from a
    // missing key.
    if (r && r->type == REDIS_REPLY_ARRAY)
      for (size_t i = 0; i < r->elements; ++i) out.emplace_back(r->element[i]->str ? r->element[i]->str : "");
    return out;
  }
  std::map<std::string, std::string> hgetall(const std::string& key) {
    auto v = strings({"HGETALL", key});
    std::map<std::string, std::string> m;
    // HGETALL answers with fields and values in turn: "a", "1", "b", "2" becomes {a: 1, b: 2}.
    for (size_t i = 0; i + 1 < v.size(); i += 2) m[v[i]] = v[i + 1];
    return m;
  }
  std::vector<std::string> lrange(const std::string& key) { return strings({"LRANGE", key, "0", "-1"}); }
  std::vector<std::string> keys(const std::string& pattern = "*") {
    auto k = strings({"KEYS", pattern});
    // KEYS promises no order; sorting lets tests compare whole vectors.
    std::sort(k.begin(), k.end());
    return k;
  }
  std::string get(const std::string& key) {
    auto r = run({"GET", key});
    return r && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : std::string("<nil>");
  }
  std::string type(const std::string& key) {
    auto r = run({"TYPE", key});
    return r && r->str ? r->str : "";
  }
  // Empties all databases of the server and with them the entity counter, so the first object a
  // StoreTest creates gets the number 1.
  void flush() { run({"FLUSHALL"}); }

 private:
  redisContext* ctx_ = nullptr;
};

// The set's pairs as a map (for comparisons).
inline std::map<std::string, std::string> toMap(const GBL::KeyValueSet& set) {
  std::map<std::string, std::string> m;
  for (std::uint64_t i = 0; i < set.getSize(); ++i) m[set.getKey(i)] = set.getValue(i);
  return m;
}

// A set built from pairs.
inline std::unique_ptr<GBL::KeyValueSet> fields(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  // The caller owns the set. In a call such as addObject(..., *fields(...)) it lives until the end
  // of the full expression, long enough for the call.
  auto set = std::make_unique<GBL::KeyValueSet>(1);
  for (const auto& p : pairs) (void)set->bindString(p.first, p.second);
  return set;
}

// A fixture over the program's shared Redis: an empty database and an open connection.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = std::make_unique<RawRedis>(enbtest::sharedRedis().port());
    ASSERT_TRUE(raw_->ok());
    raw_->flush();
    client_ = std::make_unique<ClientAt>("127.0.0.1", enbtest::sharedRedis().port());
    conn_ = dd().openConnection();
    ASSERT_NE(conn_, nullptr);
    ASSERT_TRUE(conn_->connected);
  }
  void TearDown() override {
    // Runs even when SetUp failed, hence the null check. The connection goes back before client_
    // is reset, while the settings it was opened with still apply.
    if (conn_ != nullptr) (void)dd().releaseConnection(conn_);
    client_.reset();
  }
  static DistributedData::DataDistributionInterface& dd() { return DistributedData::DataDistributionInterface::get(); }
  std::string lastError() {
    char buf[256] = {};
    // Reading the text also clears it when the buffer is large enough, so a second call gives an
    // empty string.
    dd().getLastErrorMsg(*conn_, buf, sizeof buf);
    return buf;
  }

  static constexpr const char ns_[37] = "test";
  std::unique_ptr<RawRedis> raw_;
  std::unique_ptr<ClientAt> client_;
  DistributedData::DDconnection* conn_ = nullptr;
};

}  // namespace ddtest
