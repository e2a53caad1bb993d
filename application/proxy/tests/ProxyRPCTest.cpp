// The broker link against a real nats-server: the subject rule, connecting (also while the
// broker or its URL is still missing), subscribing, delivery on the one shared delivery
// thread, publishing, dropping while disconnected, reconnection, remote messages, and URLs
// with credentials in the log.

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application/networkbuffer/tests/LogCapture.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats | enbtest::kWithRedis);

using namespace std::chrono_literals;

// ---- What the subscription callbacks received --------------------------------------------

struct Received {
  std::string subject;
  std::string data;
  std::thread::id thread;
};

class Inbox {
 public:
  void add(const char* subject, const char* data, unsigned long length) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back({subject, data ? std::string(data, length) : std::string(), std::this_thread::get_id()});
    changed_.notify_all();
  }
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return items_.size() >= count; });
  }
  std::vector<Received> all() {
    std::lock_guard<std::mutex> guard(lock_);
    return items_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    items_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> items_;
};

Inbox& inbox() {
  static Inbox box;
  return box;
}

GBL::CmnResult collect(const char* subject, const char* data, unsigned long length) {
  inbox().add(subject, data, length);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult collectAndFail(const char* subject, const char* data, unsigned long length) {
  inbox().add(subject, data, length);
  return GBL::RESULT_FAILURE;
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 8000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

ProxyRPC::ProxyRPCProd::Settings quickSettings(ProxyRPC::BrokerUrlBase* source, const char* filter) {
  ProxyRPC::ProxyRPCProd::Settings settings;
  settings.urlSource = source;
  settings.instanceFilter = filter;
  settings.waitSteps = 2;
  settings.waitStepMicroseconds = 50000;
  return settings;
}

// ---- Subjects ------------------------------------------------------------------------------

TEST(BrokerSubjects, FollowOneRuleAndRefuseUnsoundTokens) {
  struct {
    const char* topic;
    const char* suffix;
    const char* filter;
    const char* expected;  // null: refused
  } cases[] = {
      {"ENVIRONMENT_START_REQUEST", nullptr, "enb-1", "ENVIRONMENT_START_REQUEST.enb-1"},
      {"ENVIRONMENT_START_REQUEST", nullptr, "", "ENVIRONMENT_START_REQUEST"},  // never "TOPIC."
      {"BEACON", "", "enb-1", "BEACON"},
      {"Topic_LIFECYCLEMANAGEMENT", ".peer_7", "enb-1", "Topic_LIFECYCLEMANAGEMENT.peer_7"},
      {"TOPIC", "X", "enb-1", "TOPICX"},
      {"TOPIC", ".", "enb-1", nullptr},
      {"TOPIC", "..a", "enb-1", nullptr},
      {"TOPIC", ". x", "enb-1", nullptr},
      {"TOPIC", ".x\r", "enb-1", nullptr},
      {"TOPIC", ".*", "enb-1", nullptr},
      {"TOPIC", ".>", "enb-1", nullptr},
      {"TOPIC", ".\xC3\xA9", "enb-1", nullptr},
      {"TOPIC", nullptr, "a b", nullptr},
      {"TOPIC", nullptr, "x.y", nullptr},
      {"", "", "enb-1", nullptr},
      {nullptr, nullptr, "enb-1", nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.topic ? c.topic : "NULL") + " + " + (c.suffix ? c.suffix : "NULL"));
    char out[128];
    GBL::CmnResult result = ProxyRPC::buildSubject(c.topic, c.suffix, c.filter, out, sizeof(out));
    EXPECT_EQ(result == GBL::RESULT_SUCCESS, c.expected != nullptr);
    EXPECT_STREQ(out, c.expected ? c.expected : "");
  }
  char small[8];
  EXPECT_EQ(ProxyRPC::buildSubject("TOPIC", ".peer", "", small, sizeof(small)), GBL::RESULT_FAILURE);
}

TEST(BrokerUrls, HideUserInformationInEveryServer) {
  EXPECT_EQ(ProxyRPC::redactBrokerUrl("nats://127.0.0.1:4222"), "nats://127.0.0.1:4222");
  EXPECT_EQ(ProxyRPC::redactBrokerUrl("nats://user:secret@host:4222"), "nats://***@host:4222");
  EXPECT_EQ(ProxyRPC::redactBrokerUrl("nats://tok@en@h:1,nats://h2:2"), "nats://***@h:1,nats://h2:2");
  EXPECT_EQ(ProxyRPC::redactBrokerUrl("tls://a:b@h:1/x@y"), "tls://***@h:1/x@y");
  EXPECT_EQ(ProxyRPC::redactBrokerUrl(""), "");
}

// ---- Credentials --------------------------------------------------------------------------

TEST(BrokerCredentials, ComeFromARootOnlyFileWhenTheUrlCarriesNone) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  const std::string file = "/etc/enb/broker/cellcore.password";
  EXPECT_EQ(ProxyRPC::brokerPasswordPath("cellcore"), root.pathOf(file));
  struct Case {
    const char* what;
    const char* content;  // null: no file
    mode_t mode;
    const char* url;
    const char* user;
    const char* expected;
    const char* problem;  // a part of the line, "" for none
  } cases[] = {
      {"no user", "pw\n", 0600, "nats://h:1", "", "nats://h:1", ""},
      {"the URL's own credentials", "pw\n", 0600, "nats://u:p@h:1", "cellcore", "nats://u:p@h:1", ""},
      {"no file", nullptr, 0600, "nats://h:1", "cellcore", "nats://h:1", "no broker password file"},
      {"readable by others", "pw\n", 0644, "nats://h:1", "cellcore", "nats://h:1", "is not root-only"},
      {"readable by the group", "pw\n", 0640, "nats://h:1", "cellcore", "nats://h:1", "is not root-only"},
      {"a password a URL cannot carry", "p@w\n", 0600, "nats://h:1", "cellcore", "nats://h:1", "no usable password"},
      {"an empty file", "", 0600, "nats://h:1", "cellcore", "nats://h:1", "no usable password"},
      {"every server", "s3cr3t\n", 0600, "nats://h:1,nats://h2:2", "cellcore",
       "nats://cellcore:s3cr3t@h:1,nats://cellcore:s3cr3t@h2:2", ""},
      {"root-only, read-only", "s3cr3t", 0400, "nats://h:1", "cellcore", "nats://cellcore:s3cr3t@h:1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove(file);
    if (c.content != nullptr) {
      ASSERT_TRUE(root.writeFile(file, c.content, c.mode));
    }
    std::string problem;
    EXPECT_EQ(ProxyRPC::brokerUrlWithCredentials(c.url, c.user, problem), c.expected);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(problem.find("s3cr3t"), std::string::npos);
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    }
  }
}

// ---- Against a private server per test -----------------------------------------------

class BrokerLink : public enbtest::NatsTest {
 protected:
  void SetUp() override {
    enbtest::NatsTest::SetUp();
    inbox().clear();
    url_ = std::make_unique<ProxyRPC::BrokerUrlFixed>(nats().url());
  }
  std::unique_ptr<ProxyRPC::ProxyRPCProd> connect(const char* filter = "enb-t1") {
    return std::make_unique<ProxyRPC::ProxyRPCProd>(quickSettings(url_.get(), filter));
  }
  std::unique_ptr<ProxyRPC::BrokerUrlFixed> url_;
};

TEST_F(BrokerLink, SubscribesAndDeliversPublishedPayloads) {
  auto client = connect();
  ASSERT_EQ(client->connectionStatus(), ProxyRPC::ConnectionStatus_connected);
  EXPECT_STREQ(client->instanceFilter(), "enb-t1");
  ASSERT_EQ(client->subscribe("RRCUSER_CELLSETUP_REQUEST", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->subscribe("BEACON", "", collect), GBL::RESULT_SUCCESS);

  const char payload[] = {'a', '\0', 'b'};
  ASSERT_EQ(client->publish("RRCUSER_CELLSETUP_REQUEST", nullptr, payload, sizeof(payload)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->publish("BEACON", "", "x", 1), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(inbox().waitFor(2));
  auto got = inbox().all();
  EXPECT_EQ(got[0].subject, "RRCUSER_CELLSETUP_REQUEST.enb-t1");
  EXPECT_EQ(got[0].data, std::string(payload, sizeof(payload)));
  EXPECT_EQ(got[1].subject, "BEACON");
}

TEST_F(BrokerLink, RefusesBadArgumentsAndDeliversTwiceToADoubleSubscription) {
  auto client = connect();
  nbtest::LogCapture log;
  EXPECT_EQ(client->subscribe(nullptr, nullptr, collect), GBL::RESULT_FAILURE);
  EXPECT_EQ(client->subscribe("T", nullptr, nullptr), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("Invalid parameters passed in for subscribe, topic=NULL"), 1);
  EXPECT_EQ(client->subscribe("T", ". bad", collect), GBL::RESULT_FAILURE);
  EXPECT_EQ(client->publish("T", nullptr, "x", 0), GBL::RESULT_FAILURE);
  EXPECT_EQ(client->publish("T", nullptr, nullptr, 1), GBL::RESULT_FAILURE);
  EXPECT_EQ(client->publish("T", ".*", "x", 1), GBL::RESULT_FAILURE);

  ASSERT_EQ(client->subscribe("TWICE", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->subscribe("TWICE", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->publish("TWICE", nullptr, "1", 1), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(inbox().waitFor(2));
}

TEST_F(BrokerLink, AFailingCallbackIsReportedAndTheNextMessageStillArrives) {
  auto client = connect();
  ASSERT_EQ(client->subscribe("FAILS", nullptr, collectAndFail), GBL::RESULT_SUCCESS);
  nbtest::LogCapture log;
  ASSERT_EQ(client->publish("FAILS", nullptr, "1", 1), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->publish("FAILS", nullptr, "2", 1), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(inbox().waitFor(2));
  EXPECT_TRUE(eventually([&] { return log.count("Failed to execute callback(FAILS.enb-t1") == 2; }));
}

TEST_F(BrokerLink, DeliversEverySubscriptionOnOneSharedThread) {
  auto client = connect();
  ASSERT_EQ(client->subscribe("FIRST", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->subscribe("SECOND", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->subscribe("THIRD", "", collect), GBL::RESULT_SUCCESS);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(client->publish(i % 3 == 0 ? "FIRST" : i % 3 == 1 ? "SECOND" : "THIRD", i % 3 == 2 ? "" : nullptr,
                              "p", 1),
              GBL::RESULT_SUCCESS);
  }
  ASSERT_TRUE(inbox().waitFor(20));
  std::set<std::thread::id> threads;
  std::set<std::string> subjects;
  for (auto const& r : inbox().all()) {
    threads.insert(r.thread);
    subjects.insert(r.subject);
  }
  EXPECT_EQ(subjects.size(), 3u);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// While the library reconnects, publishes wait in its reconnect buffer and reach a
// subscriber, in order, once the server is back on its port; nothing is dropped. (The
// subscriber is another client that subscribes as soon as the server is back: the link's
// reconnection attempts are 3 s apart here, so it finds the subscription in place.)
TEST_F(BrokerLink, KeepsWhatIsPublishedWhileDisconnectedAndSendsItWhenTheServerIsBack) {
  auto settings = quickSettings(url_.get(), "enb-t1");
  settings.reconnectWaitMs = 3000;
  ProxyRPC::ProxyRPCProd client(settings);
  client.setKeepWhileReconnecting(true);
  nbtest::LogCapture log;
  ASSERT_TRUE(nats().stop());
  ASSERT_TRUE(eventually([&] { return client.connectionStatus() == ProxyRPC::ConnectionStatus_disconnected; }));
  EXPECT_EQ(log.count("DISCONNECTED FROM MESSAGE BROKER"), 1);
  for (int i = 0; i < 5; ++i) {
    const std::string during = "during" + std::to_string(i);
    EXPECT_EQ(client.publish("STATS", nullptr, during.data(), during.size()), GBL::RESULT_SUCCESS);
  }
  EXPECT_EQ(log.count("message dropped"), 0);
  EXPECT_EQ(client.droppedPublishes(), 0u);

  ASSERT_TRUE(nats().start()) << nats().lastError();
  natsConnection* observer = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&observer, nats().url().c_str()), NATS_OK);
  natsSubscription* stats = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&stats, observer, "STATS.enb-t1"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(observer), NATS_OK);
  std::vector<std::string> during;
  natsMsg* msg = nullptr;
  while (during.size() < 5 && natsSubscription_NextMsg(&msg, stats, 15000) == NATS_OK) {
    during.emplace_back(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
  }
  EXPECT_EQ(during, (std::vector<std::string>{"during0", "during1", "during2", "during3", "during4"}));
  EXPECT_TRUE(eventually([&] { return log.count("Successfully RECONNECTED TO MESSAGE BROKER") >= 1; }));
  natsSubscription_Destroy(stats);
  natsConnection_Destroy(observer);
}

// A broker held up for a moment, as on a busy host, is not taken for lost: the pings it leaves
// unanswered meanwhile stay within the bound, the connections stay, and what another client
// published to a subscription during the hold arrives. (Half a second is five pings: the
// library's own bound of two took the broker for lost, and the message went with the
// connection.) Held up past the bound (2 s), the broker is taken for lost, and found again.
TEST_F(BrokerLink, ABrokerHeldUpForAMomentIsNotTakenForLostAndWhatCameMeanwhileArrives) {
  auto client = connect();
  ASSERT_EQ(client->subscribe("HELD", nullptr, collect), GBL::RESULT_SUCCESS);
  natsConnection* other = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&other, nats().url().c_str()), NATS_OK);
  nbtest::LogCapture log;

  ASSERT_TRUE(nats().pause()) << nats().lastError();
  ASSERT_EQ(natsConnection_Publish(other, "HELD.enb-t1", "meanwhile", 9), NATS_OK);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(nats().resume()) << nats().lastError();
  EXPECT_EQ(natsConnection_Flush(other), NATS_OK);
  ASSERT_TRUE(inbox().waitFor(1, 30000ms));
  EXPECT_EQ(inbox().all()[0].data, "meanwhile");
  EXPECT_EQ(log.count("DISCONNECTED FROM MESSAGE BROKER"), 0);
  EXPECT_EQ(client->connectionStatus(), ProxyRPC::ConnectionStatus_connected);

  ASSERT_TRUE(nats().pause()) << nats().lastError();
  EXPECT_TRUE(eventually([&] { return client->connectionStatus() == ProxyRPC::ConnectionStatus_disconnected; }, 60000ms));
  EXPECT_EQ(log.count("DISCONNECTED FROM MESSAGE BROKER"), 1);
  ASSERT_TRUE(nats().resume()) << nats().lastError();
  EXPECT_TRUE(eventually([&] { return client->connectionStatus() == ProxyRPC::ConnectionStatus_connected; }, 60000ms));
  natsConnection_Destroy(other);
}

// The reconnect buffer is bounded by the settings: what does not fit is dropped with a line
// and counted; with no buffer, or in a process that does not keep them (the default), every
// publish while disconnected is.
constexpr std::int32_t kDefaultBytes = ProxyRPC::kDefaultReconnectBufferBytes;
TEST_F(BrokerLink, APublishBeyondTheReconnectBufferIsDroppedAndCounted) {
  struct Case {
    std::int32_t bytes;
    bool keep;
  } const cases[] = {{0, true}, {200, true}, {kDefaultBytes, false}};
  for (Case const& c : cases) {
    const std::int32_t bytes = c.keep ? c.bytes : 0;
    SCOPED_TRACE(c.bytes);
    auto settings = quickSettings(url_.get(), "enb-t1");
    settings.reconnectBufferBytes = c.bytes;
    ProxyRPC::ProxyRPCProd client(settings);
    client.setKeepWhileReconnecting(c.keep);
    nbtest::LogCapture log;
    ASSERT_TRUE(nats().stop());
    ASSERT_TRUE(eventually([&] { return client.connectionStatus() == ProxyRPC::ConnectionStatus_disconnected; }));
    const std::string payload(60, 'x');  // with its protocol line about 90 bytes: two fit in 200
    unsigned sent = 0;
    for (int i = 0; i < 5; ++i) sent += client.publish("STATS", nullptr, payload.data(), payload.size()) == GBL::RESULT_SUCCESS;
    if (bytes == 0) {
      EXPECT_EQ(sent, 0u);
    } else {
      EXPECT_GE(sent, 1u);  // what fits in 200 bytes as the library counts them
      EXPECT_LT(sent, 5u);
    }
    EXPECT_EQ(client.droppedPublishes(), 5u - sent);
    EXPECT_EQ(log.count("No active connection to the message broker, message dropped"), static_cast<int>(5 - sent));
    ASSERT_TRUE(nats().start()) << nats().lastError();
    ASSERT_TRUE(eventually([&] { return client.connectionStatus() == ProxyRPC::ConnectionStatus_connected; }));
  }
}

TEST_F(BrokerLink, DeliversAZeroLengthPayloadFromAnotherPublisher) {
  auto client = connect();
  ASSERT_EQ(client->subscribe("EMPTY", nullptr, collect), GBL::RESULT_SUCCESS);
  natsConnection* other = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&other, nats().url().c_str()), NATS_OK);
  ASSERT_EQ(natsConnection_Publish(other, "EMPTY.enb-t1", nullptr, 0), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(other), NATS_OK);
  natsConnection_Destroy(other);
  ASSERT_TRUE(inbox().waitFor(1));
  EXPECT_EQ(inbox().all()[0].data, "");
}

// What the library's message held after each callback returned.
Inbox& afterDelivery() {
  static Inbox box;
  return box;
}
void observeAfterDelivery(const char* data, unsigned long length) { afterDelivery().add("", data, length); }

TEST_F(BrokerLink, AReceivedPayloadIsWipedOnceItsCallbackReturns) {
  auto client = connect();
  ASSERT_EQ(client->subscribe("KEYS", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->subscribe("KEYS_FAIL", nullptr, collectAndFail), GBL::RESULT_SUCCESS);
  afterDelivery().clear();
  ProxyRPC::setReceivedPayloadObserver(observeAfterDelivery);
  // A controller's request with a 32-byte key in it, from a connection of its own.
  std::string request = "KeNB:";
  for (int i = 0; i < 32; ++i) request += static_cast<char>(0xA0 + i);
  natsConnection* controller = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&controller, nats().url().c_str()), NATS_OK);
  ASSERT_EQ(natsConnection_Publish(controller, "KEYS.enb-t1", request.data(), static_cast<int>(request.size())), NATS_OK);
  ASSERT_EQ(natsConnection_Publish(controller, "KEYS_FAIL.enb-t1", request.data(), static_cast<int>(request.size())),
            NATS_OK);
  ASSERT_EQ(natsConnection_Flush(controller), NATS_OK);
  natsConnection_Destroy(controller);
  ASSERT_TRUE(afterDelivery().waitFor(2));
  ProxyRPC::setReceivedPayloadObserver(nullptr);
  ASSERT_TRUE(inbox().waitFor(2));
  for (const Received& r : inbox().all()) EXPECT_EQ(r.data, request);  // the callbacks saw the request whole
  for (const Received& r : afterDelivery().all()) EXPECT_EQ(r.data, std::string(request.size(), '\0'));
}

// The broker as a deployment runs it: a component connects with its own user (password from
// its root-only file), a stranger is refused, and what the component may not send (the relay's
// requests, which set up GTP tunnels) never reaches a subscriber.
TEST_F(BrokerLink, AComponentConnectsAsItsUserAndTheBrokerRefusesWhatItMayNotSend) {
  natsConnection* stranger = nullptr;
  EXPECT_NE(natsConnection_ConnectTo(&stranger, nats().plainUrl().c_str()), NATS_OK);
  std::string wrong = "nats://mgmtagent:not-the-password@127.0.0.1:" + std::to_string(nats().port());
  EXPECT_NE(natsConnection_ConnectTo(&stranger, wrong.c_str()), NATS_OK);
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeFile("/etc/enb/broker/mgmtagent.password", nats().password("mgmtagent") + "\n", 0600));
  ProxyRPC::setBrokerUser("mgmtagent");
  url_ = std::make_unique<ProxyRPC::BrokerUrlFixed>(nats().plainUrl());
  nbtest::LogCapture log;
  auto client = connect();
  ProxyRPC::setBrokerUser("");
  ASSERT_EQ(client->connectionStatus(), ProxyRPC::ConnectionStatus_connected);
  EXPECT_EQ(log.count("Successfully connected to NATS broker @ nats://***@127.0.0.1:"), 1);
  EXPECT_EQ(log.text().find(nats().password("mgmtagent")), std::string::npos);
  // A cell's subscriptions, on a connection of the test user.
  natsConnection* cell = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&cell, nats().url().c_str()), NATS_OK);
  natsSubscription* relay = nullptr;
  natsSubscription* lifecycle = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&relay, cell, "Topic_PSRELAY.>"), NATS_OK);
  ASSERT_EQ(natsConnection_SubscribeSync(&lifecycle, cell, "Topic_LIFECYCLEMANAGEMENT.>"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(cell), NATS_OK);
  EXPECT_EQ(client->publish("Topic_PSRELAY", nullptr, "tunnel", 6), GBL::RESULT_SUCCESS);  // sent, then refused
  EXPECT_EQ(client->publish("Topic_LIFECYCLEMANAGEMENT", nullptr, "notice", 6), GBL::RESULT_SUCCESS);
  natsMsg* msg = nullptr;
  ASSERT_EQ(natsSubscription_NextMsg(&msg, lifecycle, 10000), NATS_OK);  // published after the refused one
  natsMsg_Destroy(msg);
  EXPECT_EQ(natsSubscription_NextMsg(&msg, relay, 200), NATS_TIMEOUT);
  EXPECT_TRUE(eventually([&] { return log.count("ERROR RECEICVED FROM BROKER, error = Not Permitted") >= 1; })) << log.text();
  natsSubscription_Destroy(relay);
  natsSubscription_Destroy(lifecycle);
  natsConnection_Destroy(cell);
}

TEST_F(BrokerLink, TakesAnInstanceFilterOfAtMost36Characters) {
  std::string longest(36, 'f');
  EXPECT_STREQ(connect(longest.c_str())->instanceFilter(), longest.c_str());
  std::string tooLong(37, 'f');
  EXPECT_STREQ(connect(tooLong.c_str())->instanceFilter(), "");
  EXPECT_STREQ(connect("not a token")->instanceFilter(), "");
}

TEST_F(BrokerLink, WithoutMemoryForItsContextTheClientSaysSoAndRefusesEverything) {
  nbtest::LogCapture log;
  std::unique_ptr<ProxyRPC::ProxyRPCProd> client;
  {
    enbtest::RefusingMemory memory(sizeof(ProxyRPC::BrokerContext));
    GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
    client = connect();
  }
  EXPECT_EQ(client->subscribe("T", nullptr, collect), GBL::RESULT_FAILURE);
  EXPECT_EQ(client->publish("T", nullptr, "x", 1), GBL::RESULT_FAILURE);
  const struct {
    const char* line;
    int count;
  } lines[] = {
      {"|ProxyRPCProd|FAILED to allocate Broker Context", 1},
      {"|subscribe|No connection to the BROKER server is available", 1},
      {"|publish|No connection to the BROKER server is available", 1},
  };
  for (const auto& l : lines) EXPECT_EQ(log.count(l.line), l.count) << l.line << "\n" << log.text();
}

// A broker link whose URL source fails a number of times before it answers.
class LateUrl : public ProxyRPC::BrokerUrlBase {
 public:
  LateUrl(std::string url, int failures) : url_(std::move(url)), failures_(failures) {}
  GBL::CmnResult getBrokerUrl(char* out, unsigned long outSize) override {
    if (failures_-- > 0) return GBL::RESULT_FAILURE;
    std::snprintf(out, outSize, "%s", url_.c_str());
    return GBL::RESULT_SUCCESS;
  }

 private:
  std::string url_;
  int failures_;
};

TEST_F(BrokerLink, WaitsForAMissingUrlAndForAnAbsentBrokerThenConnects) {
  // The server is down at first; the URL carries credentials, which never reach the log.
  ASSERT_TRUE(nats().stop());
  const std::string secret = nats().password("test");
  std::string url = "nats://test:" + secret + "@127.0.0.1:" + std::to_string(nats().port());
  LateUrl source(url, 2);
  nbtest::LogCapture log;
  auto connecting = std::async(std::launch::async, [&] {
    return std::make_unique<ProxyRPC::ProxyRPCProd>(quickSettings(&source, "enb-t1"));
  });
  ASSERT_TRUE(eventually([&] { return log.count("Failed to call NATS CONNECT") >= 1; }));
  EXPECT_EQ(connecting.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(nats().start()) << nats().lastError();
  ASSERT_EQ(connecting.wait_for(15s), std::future_status::ready);
  auto client = connecting.get();
  EXPECT_EQ(client->connectionStatus(), ProxyRPC::ConnectionStatus_connected);
  EXPECT_EQ(log.count("No NATS Service is available"), 2);
  EXPECT_GE(log.count("|setupBrokerContext|Failed to connect to message broker @ <> wait for 10 seconds"), 2);
  EXPECT_GE(log.count("|setupBrokerContext|Failed to connect to message broker @ <nats://***@127.0.0.1:"), 1);
  EXPECT_EQ(log.count("Successfully connected to NATS broker @ nats://***@127.0.0.1:"), 1);
  EXPECT_EQ(log.text().find(secret), std::string::npos);
}

TEST_F(BrokerLink, WithoutAnInstanceFilterSubjectsAreTheBareTopic) {
  auto client = connect("");
  ASSERT_EQ(client->subscribe("ENVIRONMENT_START_REQUEST", nullptr, collect), GBL::RESULT_SUCCESS);
  ASSERT_EQ(client->publish("ENVIRONMENT_START_REQUEST", nullptr, "go", 2), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(inbox().waitFor(1));
  EXPECT_EQ(inbox().all()[0].subject, "ENVIRONMENT_START_REQUEST");
}

// ---- Remote messages --------------------------------------------------------------------

class TestRemoteMessage : public GBL::RemoteMessage {
 public:
  static TestRemoteMessage* create(bool serialises, bool* destroyed) {
    void* block = SysMemory::MemoryInterface::get().getBase()->poolAlloc(sizeof(TestRemoteMessage));
    return block ? new (block) TestRemoteMessage(serialises, destroyed) : nullptr;
  }
  ~TestRemoteMessage() override { *destroyed_ = true; }
  const char* getTopicName() const override { return "REMOTE_TEST"; }
  GBL::CmnResult serialize(unsigned char*& buffer, unsigned long& length) override {
    buffer = nullptr;
    length = 0;
    if (!serialises_) return GBL::RESULT_FAILURE;
    buffer = static_cast<unsigned char*>(SysMemory::MemoryInterface::get().getBase()->poolAlloc(3));
    std::memcpy(buffer, "abc", 3);
    length = 3;
    return GBL::RESULT_SUCCESS;
  }

 private:
  TestRemoteMessage(bool serialises, bool* destroyed) : serialises_(serialises), destroyed_(destroyed) {}
  bool serialises_;
  bool* destroyed_;
};

TEST_F(BrokerLink, RemoteMessagesArePublishedAndAlwaysDestroyed) {
  auto client = connect();
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  ASSERT_EQ(client->subscribe("REMOTE_TEST", ".peer-2", collect), GBL::RESULT_SUCCESS);
  std::uint32_t blocks = memory->poolCount();
  bool destroyed = false;
  ASSERT_EQ(client->publish(TestRemoteMessage::create(true, &destroyed), ".peer-2"), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(destroyed);
  ASSERT_TRUE(inbox().waitFor(1));
  EXPECT_EQ(inbox().all()[0].subject, "REMOTE_TEST.peer-2");
  EXPECT_EQ(inbox().all()[0].data, "abc");

  destroyed = false;
  nbtest::LogCapture log;
  EXPECT_EQ(client->publish(TestRemoteMessage::create(false, &destroyed), nullptr), GBL::RESULT_FAILURE);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(log.count("Failed to serialize message"), 1);
  // No message: refused, and its entry has its exit.
  auto* levels = LoggingUtils::LoggingUtilsInterface::get().getBase();
  const std::int32_t saved = levels->getLogLevel(LoggingUtils::LOG_APPL_PROXY);
  levels->setLogLevel(LoggingUtils::LOG_APPL_PROXY, LoggingUtils::LEVEL_DEBUG);
  {
    nbtest::LogCapture traces;
    EXPECT_EQ(client->publish(static_cast<GBL::RemoteMessage*>(nullptr), nullptr), GBL::RESULT_FAILURE);
    EXPECT_EQ(traces.count("|publish|msg = (nil)"), 1) << traces.text();
    EXPECT_EQ(traces.count("|publish|Failure"), 1) << traces.text();
  }
  levels->setLogLevel(LoggingUtils::LOG_APPL_PROXY, saved);
  EXPECT_EQ(memory->poolCount(), blocks);
}

// A publish is a per-message event (statistics every second, the beacon every two): its
// success lines are debug lines, none at the built-in level.
TEST_F(BrokerLink, APublishWritesItsSuccessOnlyAtDebug) {
  auto client = connect();
  auto* levels = LoggingUtils::LoggingUtilsInterface::get().getBase();
  const std::int32_t saved = levels->getLogLevel(LoggingUtils::LOG_APPL_PROXY);
  for (const std::int32_t level : {LoggingUtils::LEVEL_INFO, LoggingUtils::LEVEL_DEBUG}) {
    levels->setLogLevel(LoggingUtils::LOG_APPL_PROXY, level);
    nbtest::LogCapture log;
    bool destroyed = false;
    ASSERT_EQ(client->publish(TestRemoteMessage::create(true, &destroyed), ".peer-2"), GBL::RESULT_SUCCESS);
    ASSERT_EQ(client->publish("BEACON", "", "x", 1), GBL::RESULT_SUCCESS);
    const int expected = level == LoggingUtils::LEVEL_DEBUG ? 1 : 0;
    EXPECT_EQ(log.count("Successfully serialized message 3, topic=REMOTE_TEST"), expected) << log.text();
    EXPECT_EQ(log.count("Successfully PUBLISHED to <REMOTE_TEST.peer-2> (length = 3)"), expected) << log.text();
    EXPECT_EQ(log.count("Successfully PUBLISHED to <BEACON> (length = 1)"), expected) << log.text();
  }
  levels->setLogLevel(LoggingUtils::LOG_APPL_PROXY, saved);
}

// ---- The process-wide facade --------------------------------------------------------

class HookUnderTest : public ProxyRPC::ServiceHook {
 public:
  void initSubscriptions() const override { result = subscribe("HOOK_TOPIC", collect, nullptr); }
  mutable GBL::CmnResult result = GBL::RESULT_FAILURE;
};

// The bootstrap file of this program's process-wide services: the instance and the
// datastore's server. Read again by each test that writes it (the service reads once).
void writeBootstrap(enbtest::TempRoot& root) {
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: facade-1\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                  std::to_string(enbtest::sharedRedis().port()) + "\n");
  ASSERT_EQ(Bootstrap::BootstrapInterface::get().getBase()->initialize(), 0);
}

TEST(BrokerUrlFromDatastore, TheLinkWaitsUntilTheUrlIsStoredThenConnects) {
  enbtest::TempRoot root;
  writeBootstrap(root);
  ProxyRPC::BrokerUrlDatastore source;
  char url[256];
  ASSERT_EQ(source.getBrokerUrl(url, sizeof(url)), GBL::RESULT_FAILURE);
  EXPECT_STREQ(url, "");

  nbtest::LogCapture log;
  auto connecting = std::async(std::launch::async, [&] {
    return std::make_unique<ProxyRPC::ProxyRPCProd>(quickSettings(&source, "enb-t1"));
  });
  // Each attempt logs the missing service, then its retry line: wait for the second retry line.
  const char* retrying = "Failed to connect to message broker @ <> wait for 10 seconds before retrying";
  ASSERT_TRUE(eventually([&] { return log.count("No NATS Service is available") >= 2 && log.count(retrying) >= 2; }));
  EXPECT_GE(log.count(retrying), 2);
  auto& datastore = DistributedData::DataDistributionInterface::get();
  ASSERT_EQ(datastore.setString("NATS_SERVICE_URL", enbtest::sharedNats().url().c_str(), 0), GBL::RESULT_SUCCESS);
  ASSERT_EQ(connecting.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(connecting.get()->connectionStatus(), ProxyRPC::ConnectionStatus_connected);
  ASSERT_EQ(source.getBrokerUrl(url, sizeof(url)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(url, enbtest::sharedNats().url());
}

TEST(BrokerFacade, ConcurrentFirstCallsBuildOneConnectedClient) {
  enbtest::TempRoot root;
  writeBootstrap(root);
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  inbox().clear();

  std::vector<std::future<ProxyRPC::ProxyRPCInterface*>> callers;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(std::async(std::launch::async, [] { return &ProxyRPC::ProxyRPCInterface::get(); }));
  }
  std::set<ProxyRPC::ProxyRPCInterface*> facades;
  for (auto& caller : callers) facades.insert(caller.get());
  ASSERT_EQ(facades.size(), 1u);
  auto* prod = dynamic_cast<ProxyRPC::ProxyRPCProd*>(ProxyRPC::ProxyRPCInterface::get().getBase());
  ASSERT_NE(prod, nullptr);
  EXPECT_EQ(&ProxyRPC::ProxyRPCProd::get(), prod);
  EXPECT_EQ(prod->connectionStatus(), ProxyRPC::ConnectionStatus_connected);
  EXPECT_STREQ(prod->instanceFilter(), "facade-1");

  HookUnderTest hook;
  hook.initSubscriptions();
  ASSERT_EQ(hook.result, GBL::RESULT_SUCCESS);
  ASSERT_EQ(prod->publish("HOOK_TOPIC", nullptr, "h", 1), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(inbox().waitFor(1));
  EXPECT_EQ(inbox().all()[0].subject, "HOOK_TOPIC.facade-1");
}

}  // namespace
