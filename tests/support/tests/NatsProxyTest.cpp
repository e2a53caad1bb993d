// The test's NATS proxy between real libnats clients and a private nats-server: what passes
// unchanged, and what each rule does to one subject's messages in one direction.
#include "tests/support/NatsProxy.h"

#include <nats/nats.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using enbtest::NatsProxy;

// One libnats connection; closed at the end of the test.
struct Client {
  natsConnection* connection = nullptr;
  ~Client() {
    for (natsSubscription* s : subscriptions) natsSubscription_Destroy(s);
    natsConnection_Destroy(connection);
  }
  bool connect(const std::string& url) { return natsConnection_ConnectTo(&connection, url.c_str()) == NATS_OK; }
  natsSubscription* subscribe(const char* subject) {
    natsSubscription* s = nullptr;
    if (natsConnection_SubscribeSync(&s, connection, subject) != NATS_OK) return nullptr;
    subscriptions.push_back(s);
    natsConnection_Flush(connection);
    return s;
  }
  void publish(const char* subject, const std::string& data) {
    natsConnection_Publish(connection, subject, data.data(), static_cast<int>(data.size()));
  }
  std::vector<natsSubscription*> subscriptions;
};

// The payloads a subscription receives until `quietMs` pass without one (bounded by `count`).
std::vector<std::string> receive(natsSubscription* s, size_t count, int64_t firstWaitMs, int64_t quietMs) {
  std::vector<std::string> got;
  while (got.size() < count) {
    natsMsg* msg = nullptr;
    if (natsSubscription_NextMsg(&msg, s, got.empty() ? firstWaitMs : quietMs) != NATS_OK) break;
    got.emplace_back(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
  }
  return got;
}

class NatsProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nats_.start()) << nats_.lastError();
    ASSERT_TRUE(proxy_.start(nats_.host(), nats_.port())) << proxy_.lastError();
    ASSERT_TRUE(viaProxy_.connect(proxy_.url(nats_.url())));
    ASSERT_TRUE(direct_.connect(nats_.url()));
  }
  enbtest::NatsServer nats_;
  NatsProxy proxy_;
  Client viaProxy_;
  Client direct_;
};

TEST(NatsProxySubjects, MatchLikeTheBroker) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  } cases[] = {
      {"A.B", "A.B", true},   {"A.B", "A.C", false}, {"A.*", "A.B", true},    {"A.*", "A.B.C", false},
      {"A.>", "A.B.C", true}, {"A.>", "A", false},   {"*.B", "A.B", true},    {"A", "AB", false},
      {">", "A.B", true},     {"A.*.C", "A.X.C", true}, {"A.B", "A.B.C", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NatsProxy::subjectMatches(c.pattern, c.subject), c.matches) << c.pattern << " / " << c.subject;
}

TEST_F(NatsProxyTest, PassesEverythingWithoutARule) {
  natsSubscription* s = direct_.subscribe("Topic_A");
  for (int i = 0; i < 50; ++i) viaProxy_.publish("Topic_A", "m" + std::to_string(i) + std::string(i * 100, 'x'));
  natsConnection_Flush(viaProxy_.connection);
  std::vector<std::string> got = receive(s, 51, 10000, 300);
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].substr(0, got[i].find('x')), "m" + std::to_string(i));
  EXPECT_EQ(proxy_.acted(), 0);
  EXPECT_EQ(proxy_.seen("Topic_A", NatsProxy::kToServer), 50);
}

TEST_F(NatsProxyTest, RepeatsOneSubjectBackToBackInTheChosenDirection) {
  struct Case {
    NatsProxy::Direction direction;
    int deliveries;
  } cases[] = {{NatsProxy::kToServer, 2}, {NatsProxy::kToServer, 5}, {NatsProxy::kToClient, 3}};
  for (const Case& c : cases) {
    proxy_.clear();
    // kToServer: the proxied client publishes; kToClient: the proxied client subscribes.
    Client& publisher = c.direction == NatsProxy::kToServer ? viaProxy_ : direct_;
    Client& subscriber = c.direction == NatsProxy::kToServer ? direct_ : viaProxy_;
    std::string subject = "Topic_R" + std::to_string(c.deliveries);
    natsSubscription* chosen = subscriber.subscribe(subject.c_str());
    natsSubscription* other = subscriber.subscribe("Topic_Other");
    int before = proxy_.acted();
    proxy_.repeat(subject, c.direction, c.deliveries, 1);
    publisher.publish(subject.c_str(), "first");
    publisher.publish("Topic_Other", "o");
    publisher.publish(subject.c_str(), "second");
    natsConnection_Flush(publisher.connection);
    std::vector<std::string> expected(static_cast<size_t>(c.deliveries), "first");
    expected.push_back("second");  // the rule's count is used up
    EXPECT_EQ(receive(chosen, expected.size() + 1, 10000, 300), expected) << subject;
    EXPECT_EQ(receive(other, 2, 10000, 300), std::vector<std::string>{"o"});
    EXPECT_EQ(proxy_.acted(), before + 1);
  }
}

TEST_F(NatsProxyTest, LeavesTheOtherDirectionAlone) {
  natsSubscription* s = viaProxy_.subscribe("Topic_A");
  proxy_.repeat("Topic_A", NatsProxy::kToServer, 3);  // nothing the proxied client publishes
  direct_.publish("Topic_A", "one");
  natsConnection_Flush(direct_.connection);
  EXPECT_EQ(receive(s, 2, 10000, 300), std::vector<std::string>{"one"});
  EXPECT_EQ(proxy_.acted(), 0);
}

TEST_F(NatsProxyTest, HoldsAMessageWhileLaterOnesPass) {
  natsSubscription* s = direct_.subscribe("Topic_H.*");
  proxy_.hold("Topic_H.*", NatsProxy::kToServer, 1500, 1);
  auto start = std::chrono::steady_clock::now();
  viaProxy_.publish("Topic_H.1", "held");
  viaProxy_.publish("Topic_H.2", "after");
  natsConnection_Flush(viaProxy_.connection);
  std::vector<std::string> got = receive(s, 2, 10000, 10000);
  EXPECT_EQ(got, (std::vector<std::string>{"after", "held"}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(NatsProxyTest, SwapsAMessageWithTheNextOfItsSubject) {
  natsSubscription* s = viaProxy_.subscribe("Topic_S");
  natsSubscription* other = viaProxy_.subscribe("Topic_Other");
  proxy_.swap("Topic_S", NatsProxy::kToClient, 1);
  direct_.publish("Topic_S", "1");
  direct_.publish("Topic_Other", "o");  // another subject passes meanwhile
  direct_.publish("Topic_S", "2");
  direct_.publish("Topic_S", "3");
  natsConnection_Flush(direct_.connection);
  EXPECT_EQ(receive(other, 2, 10000, 300), std::vector<std::string>{"o"});
  EXPECT_EQ(receive(s, 4, 10000, 300), (std::vector<std::string>{"2", "1", "3"}));
}

TEST_F(NatsProxyTest, ASwapWithNoNextSendsTheKeptOneAloneAfterItsWait) {
  natsSubscription* s = direct_.subscribe("Topic_S");
  proxy_.swap("Topic_S", NatsProxy::kToServer, 1, 500);
  viaProxy_.publish("Topic_S", "alone");
  natsConnection_Flush(viaProxy_.connection);
  EXPECT_EQ(receive(s, 2, 10000, 300), std::vector<std::string>{"alone"});
}

TEST_F(NatsProxyTest, UrlKeepsTheCredentialsAndNamesTheProxy) {
  std::string url = proxy_.url("nats://user:secret@127.0.0.1:4222");
  EXPECT_EQ(url, "nats://user:secret@127.0.0.1:" + std::to_string(proxy_.port()));
  EXPECT_EQ(proxy_.url("nats://127.0.0.1:1"), "nats://127.0.0.1:" + std::to_string(proxy_.port()));
  EXPECT_GE(proxy_.connections(), 1);
}

}  // namespace
