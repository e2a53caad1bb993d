#pragma once
// Test helpers for the record modules: the datastore client pointed at the shared test
// Redis, fixtures written through the client, the log lines of FRM_STORE, and lifecycle
// management as the caches and setters see it.

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/datastore/enums/DsEnumEngine.h"
#include "framework/datastore/enums/DsEnums.h"
#include "tests/support/LogCapture.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"

namespace rectest {

// Bootstrap settings naming the test server; the instance is "test" unless overridden
// (an override is checked as the production bootstrap does).
class Boot : public ddtest::FakeBootstrap {
 public:
  int getInstanceFilter(char (&out)[37], const char* overrideText) override {
    if (overrideText == nullptr) {
      std::strcpy(out, "test");
      return 0;
    }
    if (!Bootstrap::isValidInstanceToken(overrideText)) return 1;
    std::strcpy(out, overrideText);
    return 0;
  }
};

// The same with the instance namespace a test chooses (`ns`), so record caches never carry
// over from one test to the next.
class NamespaceBoot : public Boot {
 public:
  int getInstanceFilter(char (&out)[37], const char* overrideText) override {
    if (overrideText == nullptr) {
      std::snprintf(out, sizeof out, "%s", ns.c_str());
      return 0;
    }
    return Boot::getInstanceFilter(out, overrideText);
  }
  std::string ns = "test";
};

using Leaves = std::vector<std::pair<std::string, std::string>>;

// Client round trips so far (a cache hit adds none).
inline std::uint64_t roundTrips() { return DistributedData::RedisClientImplementation::roundTrips(); }

// The value of an enumeration literal (tests name values as the datastore stores them).
template <class E>
E lit(const char* text) {
  std::uint32_t v = 0;
  EXPECT_TRUE(DatastoreGen::dsEnumFind(DatastoreGen::dsEnumTable(E{}), text, v)) << text;
  return static_cast<E>(v);
}
#define EXPECT_LIT(field, text) EXPECT_EQ(field, ::rectest::lit<decltype(field)>(text)) << #field

// A fresh database, the client pointed at it, and the log captured.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = std::make_unique<ddtest::RawRedis>(enbtest::sharedRedis().port());
    ASSERT_TRUE(raw_->ok());
    raw_->flush();
    pointAt(enbtest::sharedRedis().port());
  }
  void TearDown() override {
    if (conn_ != nullptr) (void)dd().releaseConnection(conn_);
    override_.reset();
    DistributedData::RedisClientImplementation::get().setTimeouts(2000, 2000);
    DistributedData::RedisClientImplementation::get().reloadSettings();
  }
  // Points the client at a port (a closed one for outage tests).
  void pointAt(int port, unsigned timeoutMs = 2000) {
    if (conn_ != nullptr) (void)dd().releaseConnection(conn_);
    conn_ = nullptr;
    override_.reset();
    boot_.port = static_cast<std::uint16_t>(port);
    override_ = std::make_unique<GBL::ScopedOverride>(Bootstrap::BootstrapInterface::get(), boot_);
    auto& backend = DistributedData::RedisClientImplementation::get();
    backend.setTimeouts(timeoutMs, timeoutMs);
    backend.reloadSettings();
  }
  static DistributedData::DataDistributionInterface& dd() { return DistributedData::DataDistributionInterface::get(); }

  // Stores the leaves at path (creating it) through the datastore client.
  void seed(const std::string& path, const Leaves& leaves, const char* ns = "test") {
    if (conn_ == nullptr) conn_ = dd().openConnection();
    char space[37] = {};
    std::snprintf(space, sizeof space, "%s", ns);
    GBL::KeyValueSet set(1);
    for (const auto& l : leaves) (void)set.bindString(l.first.c_str(), l.second.c_str());
    if (leaves.empty()) {
      GBL::KeyValueSet found(1);
      ASSERT_EQ(dd().createObjectNX(*conn_, space, path.c_str(), found), GBL::RESULT_SUCCESS) << path;
      return;
    }
    ASSERT_EQ(dd().storeObject(*conn_, space, path.c_str(), set), GBL::RESULT_SUCCESS) << path;
  }
  // The stored leaves at path ({} when absent).
  std::map<std::string, std::string> stored(const std::string& path, const char* ns = "test") {
    if (conn_ == nullptr) conn_ = dd().openConnection();
    char space[37] = {};
    std::snprintf(space, sizeof space, "%s", ns);
    GBL::KeyValueSet set(1);
    if (dd().getObject(*conn_, space, path.c_str(), set) != GBL::RESULT_SUCCESS) return {};
    return ddtest::toMap(set);
  }

  // The FRM_STORE lines written so far, each as "<function>|<text>".
  std::vector<std::string> storeLines() const {
    std::vector<std::string> out;
    std::istringstream in(log_.text());
    for (std::string line; std::getline(in, line);) {
      if (line.find("FRM_STORE") == std::string::npos) continue;
      // "<level>|<cpu>:<thread>|<tag>|<marker>|-|<file>:<line>|<function>|<text>":
      // keep what follows the sixth bar.
      std::size_t bar = 0;
      int seen = 0;
      for (std::size_t i = 0; i < line.size() && seen < 6; ++i) {
        if (line[i] == '|' && ++seen == 6) bar = i;
      }
      out.push_back(bar ? line.substr(bar + 1) : line);
    }
    return out;
  }

  enbtest::LogCapture log_;
  std::unique_ptr<ddtest::RawRedis> raw_;
  Boot boot_;
  std::unique_ptr<GBL::ScopedOverride> override_;
  DistributedData::DDconnection* conn_ = nullptr;
};

// Lifecycle management as the caches and setters see it: handlers kept, notices recorded.
class FakeLifecycle : public LifecycleMgmt::LifecycleMgmtBase {
 public:
  GBL::CmnResult sendRebootRequest(const char*) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult sendReconfigurationRequest(LifecycleMgmt::_ReconfiguratonRequest const& request,
                                            const char* peer) override {
    std::lock_guard<std::mutex> g(lock);
    sent.push_back(std::string(request.xPath) + "@" + (peer ? peer : "own"));
    return publishResult;
  }
  GBL::CmnResult subscribeToReconfigurationEvent(LifecycleMgmt::ReconfigurationHandler* handler) override {
    std::lock_guard<std::mutex> g(lock);
    if (refuseSubscriptions > 0) {
      --refuseSubscriptions;
      return GBL::RESULT_FAILURE;
    }
    handlers.push_back(handler);
    return GBL::RESULT_SUCCESS;
  }
  // Delivers a notice to every handler, as the lifecycle channel does.
  void deliver(const char* xpath) {
    LifecycleMgmt::_ReconfiguratonRequest r{};
    std::snprintf(r.xPath, sizeof r.xPath, "%s", xpath);
    std::vector<LifecycleMgmt::ReconfigurationHandler*> copy;
    {
      std::lock_guard<std::mutex> g(lock);
      copy = handlers;
    }
    for (auto* h : copy) (void)h->handle(r);
  }

  std::mutex lock;
  std::vector<LifecycleMgmt::ReconfigurationHandler*> handlers;
  std::vector<std::string> sent;
  GBL::CmnResult publishResult = GBL::RESULT_SUCCESS;
  int refuseSubscriptions = 0;
};

inline FakeLifecycle& lifecycle() {
  static FakeLifecycle* fake = [] {
    auto* f = new FakeLifecycle;
    LifecycleMgmt::LifecycleMgmtInterface::get().setCurrent(f);
    return f;
  }();
  return *fake;
}

}  // namespace rectest
