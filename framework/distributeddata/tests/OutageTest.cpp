// Redis stopped or hung: operations fail within the time-out with a clear error and work
// again when the server is back, on the same connection record.

#include <chrono>
#include <string>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace DistributedData;
using Clock = std::chrono::steady_clock;

constexpr unsigned kTimeoutMs = 300;
// An operation may spend one connect and one command time-out; the rest is slack for a
// loaded machine running the sanitizer build. Without time-outs it would never return.
constexpr long kBoundMs = 2 * kTimeoutMs + 1500;

class Outage : public enbtest::RedisTest {
 protected:
  void SetUp() override {
    RedisTest::SetUp();
    client_ = std::make_unique<ddtest::ClientAt>("127.0.0.1", redis().port(), kTimeoutMs, kTimeoutMs);
    conn_ = dd().openConnection();
    ASSERT_TRUE(conn_->connected);
  }
  void TearDown() override {
    (void)dd().releaseConnection(conn_);
    client_.reset();
  }
  static DataDistributionInterface& dd() { return DataDistributionInterface::get(); }
  // Runs one object write and returns {result, milliseconds}.
  std::pair<GBL::CmnResult, long> timedStore() {
    static constexpr const char ns[37] = "test";
    const auto start = Clock::now();
    const GBL::CmnResult r = dd().storeObject(*conn_, ns, "/a/b", *ddtest::fields({{"x", "1"}}));
    return {r, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count())};
  }
  std::string lastError() {
    char buf[256] = {};
    dd().getLastErrorMsg(*conn_, buf, sizeof buf);
    return buf;
  }

  std::unique_ptr<ddtest::ClientAt> client_;
  DDconnection* conn_ = nullptr;
};

TEST_F(Outage, StoppedServerFailsFastAndTheConnectionRecoversAfterRestart) {
  ASSERT_EQ(timedStore().first, GBL::RESULT_SUCCESS);
  ASSERT_TRUE(redis().stop());
  const auto [result, ms] = timedStore();
  EXPECT_EQ(result, GBL::RESULT_FAILURE);
  EXPECT_LT(ms, kBoundMs);
  EXPECT_NE(lastError().find("datastore unreachable"), std::string::npos);
  DDconnection* down = dd().openConnection();
  EXPECT_FALSE(down->connected);
  (void)dd().releaseConnection(down);

  ASSERT_TRUE(redis().start()) << redis().lastError();
  EXPECT_EQ(timedStore().first, GBL::RESULT_SUCCESS) << lastError();
  DDconnection* again = dd().openConnection();
  EXPECT_TRUE(again->connected);
  (void)dd().releaseConnection(again);
}

// The return from an outage is counted once, however many attempts failed meanwhile; a
// normal exchange counts nothing.
TEST_F(Outage, TheReturnOfTheServerIsCountedOnce) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  ASSERT_EQ(timedStore().first, GBL::RESULT_SUCCESS);
  const std::uint64_t before = RedisClientImplementation::outageRecoveries();
  ASSERT_EQ(timedStore().first, GBL::RESULT_SUCCESS);
  EXPECT_EQ(RedisClientImplementation::outageRecoveries(), before);
  ASSERT_TRUE(redis().stop());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(timedStore().first, GBL::RESULT_FAILURE);
  EXPECT_EQ(RedisClientImplementation::outageRecoveries(), before);
  ASSERT_TRUE(redis().start()) << redis().lastError();
  ASSERT_EQ(timedStore().first, GBL::RESULT_SUCCESS);
  ASSERT_EQ(timedStore().first, GBL::RESULT_SUCCESS);
  EXPECT_EQ(RedisClientImplementation::outageRecoveries(), before + 1);
  EXPECT_EQ(log.count("|getConnection|Datastore reachable again"), 1) << log.text();  // the connecting step's line
}

TEST_F(Outage, HungServerTimesOutAndWorksAgainWhenResumed) {
  ASSERT_EQ(timedStore().first, GBL::RESULT_SUCCESS);
  ASSERT_TRUE(redis().pause());
  for (int i = 0; i < 2; ++i) {  // the second attempt reconnects to the hung server: bounded too
    const auto [result, ms] = timedStore();
    EXPECT_EQ(result, GBL::RESULT_FAILURE);
    EXPECT_LT(ms, kBoundMs);
    EXPECT_NE(lastError().find("datastore unreachable"), std::string::npos);
  }
  char buf[64];
  const auto start = Clock::now();
  EXPECT_EQ(dd().getString("k", buf, sizeof buf), GBL::RESULT_FAILURE);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kBoundMs));
  ASSERT_TRUE(redis().resume()) << redis().lastError();
  EXPECT_EQ(timedStore().first, GBL::RESULT_SUCCESS) << lastError();
}

}  // namespace
