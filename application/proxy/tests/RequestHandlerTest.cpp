// The request handler frame with a stand-in message (any type with ParseFromArray and
// channelid): the order of its steps, what each failure logs and that the module is called
// only with a parsed, accepted request; the subscription chain over a broker that refuses
// chosen topics.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "application/networkbuffer/tests/LogCapture.h"
#include "application/proxy/RequestHandler.h"
#include "application/proxy/tests/RecordingBroker.h"
#include "framework/bootstrap/Bootstrap.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats | enbtest::kWithRedis);

// A request whose wire form is "<channel> <value>" (text); anything else does not parse.
struct FakeRequest {
  unsigned channel = 0;
  int value = 0;
  bool ParseFromArray(const void* data, int size) {
    const std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    char tail = 0;
    return std::sscanf(text.c_str(), "%u %d%c", &channel, &value, &tail) == 2;
  }
  unsigned channelid() const { return channel; }
};

struct FakeRecord {
  int value;
  int untouched;
};

struct Call {
  GBL::ChannelId_e from;
  FakeRecord record;
};
std::vector<Call> calls;
GBL::CmnResult operationResult = GBL::RESULT_SUCCESS;

const char* fillValue(FakeRecord& out, FakeRequest const& in) {
  if (in.value > 255) return "value over 255";
  out.value = in.value;
  return nullptr;
}
GBL::CmnResult operation(GBL::ChannelId_e from, FakeRecord const& record) {
  calls.push_back({from, record});
  return operationResult;
}

const ProxyRPC::RequestRow<FakeRequest, FakeRecord> kWithWarning{
    "FAKE_REQUEST", LoggingUtils::LOG_STCK_RRC, "Failed to deserialize fakeRequest", "Failed to call fakeOperation",
    fillValue, operation, ProxyRPC::requestChannel<FakeRequest>, nullptr, "peerFakeRequest"};
const ProxyRPC::RequestRow<FakeRequest, FakeRecord> kSilent{
    "FAKE_SILENT", LoggingUtils::LOG_STCK_UPLN, "Failed to deserialize fakeSilent", nullptr, fillValue, operation};

GBL::CmnResult deliver(const char* payload) {
  return ProxyRPC::handleRequest<kWithWarning>("FAKE_REQUEST.x", payload, payload ? std::strlen(payload) : 0);
}

class RequestFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    operationResult = GBL::RESULT_SUCCESS;
  }
  nbtest::LogCapture log_;
};

TEST_F(RequestFrame, AParsedAcceptedRequestReachesTheOperationWithItsChannelAndAZeroedRecord) {
  EXPECT_EQ(deliver("12 200"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].from, static_cast<GBL::ChannelId_e>(12));
  EXPECT_EQ(calls[0].record.value, 200);
  EXPECT_EQ(calls[0].record.untouched, 0);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(RequestFrame, EachFailureStopsAtItsStepWithItsOwnLine) {
  struct Case {
    const char* name;
    const char* payload;  // null: no payload pointer
    GBL::CmnResult operationResult;
    std::size_t calls;
    const char* line;  // "" : no line at all
  } const cases[] = {
      {"no payload", nullptr, GBL::RESULT_SUCCESS, 0, ""},
      {"empty payload", "", GBL::RESULT_SUCCESS, 0, "peerFakeRequest|Failed to deserialize fakeRequest"},
      {"malformed", "12 x", GBL::RESULT_SUCCESS, 0, "peerFakeRequest|Failed to deserialize fakeRequest"},
      {"refused by the fill", "12 256", GBL::RESULT_SUCCESS, 0, "peerFakeRequest|FAKE_REQUEST: refused, value over 255"},
      {"operation fails", "3 1", GBL::RESULT_FAILURE, 1, "peerFakeRequest|Failed to call fakeOperation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    operationResult = c.operationResult;
    nbtest::LogCapture log;
    EXPECT_EQ(deliver(c.payload), GBL::RESULT_FAILURE);
    EXPECT_EQ(calls.size(), c.calls);
    if (*c.line == '\0') {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_EQ(log.count(c.line), 1) << log.text();
    }
  }
}

TEST_F(RequestFrame, NoSubjectIsRefusedSilentlyAndARowWithoutWarningLeavesTheLineToTheOperation) {
  EXPECT_EQ(ProxyRPC::handleRequest<kWithWarning>(nullptr, "1 1", 3), GBL::RESULT_FAILURE);
  operationResult = GBL::RESULT_FAILURE;
  EXPECT_EQ(ProxyRPC::handleRequest<kSilent>("FAKE_SILENT.x", "1 1", 3), GBL::RESULT_FAILURE);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(log_.text(), "");
}

// ---- a request list over a facade ----

class FakeServiceBase : public GBL::Base {
 public:
  virtual GBL::CmnResult apply(GBL::ChannelId_e from, FakeRecord const& record) = 0;
  virtual GBL::CmnResult reset(GBL::ChannelId_e from) = 0;
};
// Records every call in `calls` (a reset as the record {-1, -1}) and answers operationResult.
class FakeServiceProd : public FakeServiceBase {
 public:
  GBL::CmnResult apply(GBL::ChannelId_e from, FakeRecord const& record) override { return operation(from, record); }
  GBL::CmnResult reset(GBL::ChannelId_e from) override { return operation(from, FakeRecord{-1, -1}); }
};
class FakeServiceInterface final : public GBL::Facade<FakeServiceInterface, FakeServiceBase, FakeServiceProd> {
 public:
  using Facade::Facade;
};

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using ProxyRPC::NoRecord;

#define FAKE_REQUESTS(X)                                                                           \
  X(fakeApply, "FAKE_APPLY", FakeRequest, FakeRecord, fillValue, FakeServiceInterface, apply,      \
    "Failed to deserialize fakeApply", "Failed to call apply")                                     \
  X(fakeReset, "FAKE_RESET", FakeRequest, NoRecord, nullptr, FakeServiceInterface, reset,          \
    "Failed to deserialize fakeReset", nullptr)
FAKE_REQUESTS(PROXY_REQUEST_ROW)
FAKE_REQUESTS(PROXY_REQUEST_HANDLER)

TEST_F(RequestFrame, AListedRequestReachesItsFacadeMethodWithTheRecordOrTheChannelAlone) {
  EXPECT_EQ(fakeApply("FAKE_APPLY.x", "5 7", 3), GBL::RESULT_SUCCESS);
  EXPECT_EQ(fakeReset("FAKE_RESET.x", "9 0", 3), GBL::RESULT_SUCCESS);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].from, static_cast<GBL::ChannelId_e>(5));
  EXPECT_EQ(calls[0].record.value, 7);
  EXPECT_EQ(calls[1].from, static_cast<GBL::ChannelId_e>(9));
  EXPECT_EQ(calls[1].record.value, -1);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(RequestFrame, AListedRequestLogsItsOwnLinesAndStopsAtTheFailingStep) {
  EXPECT_EQ(fakeApply("FAKE_APPLY.x", "5 x", 3), GBL::RESULT_FAILURE);
  EXPECT_EQ(log_.count("Failed to deserialize fakeApply"), 1);
  EXPECT_EQ(fakeApply("FAKE_APPLY.x", "5 256", 5), GBL::RESULT_FAILURE);
  EXPECT_EQ(log_.count("FAKE_APPLY: refused, value over 255"), 1);
  EXPECT_TRUE(calls.empty());
  operationResult = GBL::RESULT_FAILURE;
  EXPECT_EQ(fakeApply("FAKE_APPLY.x", "5 1", 3), GBL::RESULT_FAILURE);
  EXPECT_EQ(log_.count("Failed to call apply"), 1);
  EXPECT_EQ(fakeReset("FAKE_RESET.x", "5 1", 3), GBL::RESULT_FAILURE);  // no warning line of its own
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(fakeReset(nullptr, "5 1", 3), GBL::RESULT_FAILURE);
  EXPECT_EQ(calls.size(), 2u);
}

TEST(RequestList, ItsSubscriptionsPairEachTopicWithItsHandlerInListOrder) {
  const ProxyRPC::Subscription pairs[] = {FAKE_REQUESTS(PROXY_REQUEST_SUBSCRIPTION)};
  ASSERT_EQ(std::size(pairs), 2u);
  EXPECT_STREQ(pairs[0].topic, "FAKE_APPLY");
  EXPECT_EQ(pairs[0].handler, &fakeApply);
  EXPECT_STREQ(pairs[1].topic, "FAKE_RESET");
  EXPECT_EQ(pairs[1].handler, &fakeReset);
}

// ---- the scrub step ----

// What the scrub step saw: the message's value and how many operations had run by then.
struct Scrubbed {
  int value;
  std::size_t callsBefore;
};
std::vector<Scrubbed> scrubs;
void scrubValue(FakeRequest& message) {
  scrubs.push_back({message.value, calls.size()});
  message.value = 0;
}

// A listed request with a scrub step (the optional last column).
#define SECRET_REQUESTS(X)                                                                    \
  X(fakeSecret, "FAKE_SECRET", FakeRequest, FakeRecord, fillValue, FakeServiceInterface, apply, \
    "Failed to deserialize fakeSecret", "Failed to call apply", scrubValue)
SECRET_REQUESTS(PROXY_REQUEST_ROW)
SECRET_REQUESTS(PROXY_REQUEST_HANDLER)

TEST_F(RequestFrame, TheScrubStepWipesTheMessageOnceOnEveryWayOutAfterTheOperation) {
  struct Case {
    const char* name;
    const char* payload;
    GBL::CmnResult operationResult;
    GBL::CmnResult result;
    std::size_t calls;  // operations run before the scrub
    int value;          // what the scrub found in the message
  } const cases[] = {
      {"carried out", "4 17", GBL::RESULT_SUCCESS, GBL::RESULT_SUCCESS, 1, 17},
      {"operation fails", "4 18", GBL::RESULT_FAILURE, GBL::RESULT_FAILURE, 1, 18},
      {"refused by the fill", "4 300", GBL::RESULT_SUCCESS, GBL::RESULT_FAILURE, 0, 300},
      {"malformed after its fields", "4 19x", GBL::RESULT_SUCCESS, GBL::RESULT_FAILURE, 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    scrubs.clear();
    operationResult = c.operationResult;
    EXPECT_EQ(fakeSecret("FAKE_SECRET.x", c.payload, std::strlen(c.payload)), c.result);
    ASSERT_EQ(scrubs.size(), 1u);
    EXPECT_EQ(scrubs[0].callsBefore, c.calls);
    EXPECT_EQ(scrubs[0].value, c.value);
  }
  // No payload: nothing was parsed, nothing to scrub; rows without the step scrub nothing.
  scrubs.clear();
  operationResult = GBL::RESULT_SUCCESS;
  EXPECT_EQ(fakeSecret("FAKE_SECRET.x", nullptr, 0), GBL::RESULT_FAILURE);
  EXPECT_EQ(fakeApply("FAKE_APPLY.x", "4 20", 4), GBL::RESULT_SUCCESS);
  EXPECT_EQ(deliver("4 20"), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(scrubs.empty());
}

// ---- the subscription chain ----

class ChainHook : public ProxyRPC::ServiceHook {
 public:
  void initSubscriptions() const override {
    static const ProxyRPC::Subscription chain[] = {{"FIRST", ProxyRPC::handleRequest<kWithWarning>},
                                                   {"SECOND", ProxyRPC::handleRequest<kWithWarning>},
                                                   {"THIRD", ProxyRPC::handleRequest<kSilent>}};
    result = ProxyRPC::subscribeChain(*this, LoggingUtils::LOG_STCK_RRC, chain, "remote Fake");
  }
  mutable GBL::CmnResult result = GBL::RESULT_FAILURE;
};

TEST(SubscriptionChain, StopsAtTheFirstRefusedTopicAndClosesWithOneInfoLineOtherwise) {
  enbtest::TempRoot root;
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: chain-1\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                  std::to_string(enbtest::sharedRedis().port()) + "\n");
  ASSERT_EQ(Bootstrap::BootstrapInterface::get().getBase()->initialize(), 0);
  proxytest::BrokerStandIn standIn;
  proxytest::RecordingBroker& broker = standIn.broker;

  {
    nbtest::LogCapture log;
    ChainHook hook;
    hook.initSubscriptions();
    EXPECT_EQ(hook.result, GBL::RESULT_SUCCESS);
    EXPECT_EQ(broker.tried, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
    EXPECT_EQ(log.count("Successfully started subscriptions for remote Fake"), 1);
  }
  broker.tried.clear();
  broker.refused = {"SECOND"};
  nbtest::LogCapture log;
  ChainHook hook;
  hook.initSubscriptions();
  EXPECT_EQ(hook.result, GBL::RESULT_FAILURE);
  EXPECT_EQ(broker.tried, (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_EQ(log.count("Failed to start subscription for SECOND"), 2);  // the link's line and the hook's
  EXPECT_EQ(log.count("Successfully started subscriptions for remote Fake"), 0);
}

}  // namespace
