// Beacons: the wire form against the documented bytes, the module's publications counted by
// an independent subscriber on a real nats-server, the own-beacon rules, and lost-peer
// detection with received beacons restarting the countdown.

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/beacon/Beacon.h"
#include "application/beacon/proxies/beacon.pb.h"
#include "application/common/tests/Fakes.h"
#include "application/common/tests/TestBroker.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);
auto* const kBroker = ::testing::AddGlobalTestEnvironment(new apptest::UseSharedNats);

Beacon::_beaconInfo info(const char* component, std::uint64_t interval, const char* service = "DUPLEX=FDD") {
  Beacon::_beaconInfo b{};
  std::snprintf(b.componentId, sizeof b.componentId, "%s", component);
  b.interval = interval;
  b.serviceType = GBL::ServiceType_layer2;
  std::snprintf(b.serviceInfo, sizeof b.serviceInfo, "%s", service);
  return b;
}

Beacon::_BeaconCreateInfo createInfo(Beacon::_beaconInfo const& b) {
  Beacon::_BeaconCreateInfo c{};
  std::snprintf(c.beaconId, sizeof c.beaconId, "%s", "0f8fad5b-d9cb-469f-a165-70867728950e");
  c.beaconInfo = b;
  return c;
}

TEST(BeaconWire, TheDocumentedExampleBytes) {
  Beacon::BeaconRemoteMessage* m = Beacon::BeaconRemoteMessage::createMessage(GBL::ChannelId_beacon, info("abc", 2));
  ASSERT_NE(m, nullptr);
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  ASSERT_EQ(m->serialize(bytes, length), GBL::RESULT_SUCCESS);
  std::string hex;
  for (unsigned long i = 0; i < length; ++i) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02X ", bytes[i]);
    hex += piece;
  }
  EXPECT_EQ(hex, "08 01 10 24 52 15 0A 03 61 62 63 10 02 18 01 22 0A 44 55 50 4C 45 58 3D 46 44 44 ");
  Beacon::BeaconRemoteMessage* back =
      Beacon::BeaconRemoteMessage::deserialize(reinterpret_cast<char const*>(bytes), length);
  ASSERT_NE(back, nullptr);
  Beacon::_beaconInfo decoded{};
  ASSERT_EQ(back->beaconInfo(decoded), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(decoded.componentId, "abc");
  EXPECT_STREQ(decoded.serviceInfo, "DUPLEX=FDD");
  EXPECT_EQ(decoded.interval, 2u);
  EXPECT_EQ(back->getFromChannelId(), GBL::ChannelId_beacon);
  GBL::poolFree(bytes);
  GBL::RemoteMessage::destroyMessage(back);
  GBL::RemoteMessage::destroyMessage(m);
}

TEST(BeaconWire, RefusedPayloads) {
  BeaconPB::Beacon_PeerMessage wrongKind;
  wrongKind.set_messagetype(2);
  wrongKind.set_fromchannelid(36);
  std::string bytes = wrongKind.SerializeAsString();
  EXPECT_EQ(Beacon::BeaconRemoteMessage::deserialize(bytes.data(), bytes.size()), nullptr);
  BeaconPB::Beacon_PeerMessage noBeacon;
  noBeacon.set_messagetype(1);
  noBeacon.set_fromchannelid(36);
  bytes = noBeacon.SerializeAsString();
  EXPECT_EQ(Beacon::BeaconRemoteMessage::deserialize(bytes.data(), bytes.size()), nullptr);
  BeaconPB::Beacon_PeerMessage longId = noBeacon;
  longId.mutable_beaconinfo()->set_componentid(std::string(257, 'c'));
  longId.mutable_beaconinfo()->set_interval(2);
  longId.mutable_beaconinfo()->set_servicetype(NETWORKBUFFER::SERVICETYPE_LAYER2);
  bytes = longId.SerializeAsString();
  EXPECT_EQ(Beacon::BeaconRemoteMessage::deserialize(bytes.data(), bytes.size()), nullptr);
  longId.mutable_beaconinfo()->set_componentid(std::string(256, 'c'));
  bytes = longId.SerializeAsString();
  Beacon::BeaconRemoteMessage* ok = Beacon::BeaconRemoteMessage::deserialize(bytes.data(), bytes.size());
  EXPECT_NE(ok, nullptr) << "256 characters fit";
  GBL::RemoteMessage::destroyMessage(ok);
  EXPECT_EQ(Beacon::BeaconRemoteMessage::deserialize(nullptr, 3), nullptr);
  EXPECT_EQ(Beacon::BeaconRemoteMessage::deserialize("x", 0), nullptr);
}

// A text field is refused whole, with its line, where writing it would cut it: at a NUL byte
// inside it, or past its 256 characters.
TEST(BeaconWire, TextFieldsThatWouldBeCutAreRefusedWithALine) {
  using namespace std::string_literals;
  struct Case {
    std::string componentId, serviceInfo, line;
  };
  std::vector<Case> const cases = {
      {"cell\0x"s, "DUPLEX=FDD", "Failed to write component Id"},
      {"\0"s, "DUPLEX=FDD", "Failed to write component Id"},
      {std::string(257, 'c'), "DUPLEX=FDD", "Failed to write component Id"},
      {"cell", "DUPLEX=FDD\0x"s, "Failed to write serviceinfo"},
      {"cell", std::string(257, 's'), "Failed to write serviceinfo"},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_BEACON, LoggingUtils::LEVEL_INFO);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.line + " for a field of " + std::to_string(c.componentId.size() + c.serviceInfo.size()) + " bytes");
    BeaconPB::Beacon_PeerMessage peer;
    peer.set_messagetype(1);
    peer.set_fromchannelid(36);
    peer.mutable_beaconinfo()->set_componentid(c.componentId);
    peer.mutable_beaconinfo()->set_interval(2);
    peer.mutable_beaconinfo()->set_servicetype(NETWORKBUFFER::SERVICETYPE_LAYER2);
    peer.mutable_beaconinfo()->set_serviceinfo(c.serviceInfo);
    std::string const bytes = peer.SerializeAsString();
    log.clear();
    Beacon::BeaconRemoteMessage* taken = Beacon::BeaconRemoteMessage::deserialize(bytes.data(), bytes.size());
    EXPECT_EQ(taken, nullptr);
    GBL::RemoteMessage::destroyMessage(taken);
    EXPECT_EQ(log.count("user.error"), 1) << log.text();
    EXPECT_EQ(log.count("|deserialize|" + c.line), 1) << log.text();
  }
}

// An independent subscriber on the bare subject.
class Counter {
 public:
  Counter() {
    EXPECT_EQ(natsConnection_ConnectTo(&connection_, enbtest::sharedNats().url().c_str()), NATS_OK);
    EXPECT_EQ(natsConnection_Subscribe(&subscription_, connection_, "TOPIC_BEACONS", onMessage, this), NATS_OK);
    EXPECT_EQ(natsConnection_FlushTimeout(connection_, 2000), NATS_OK);
  }
  ~Counter() {
    natsSubscription_Destroy(subscription_);
    natsConnection_Destroy(connection_);
  }
  int waitFor(int count) {
    for (int i = 0; i < 200 && received_ < count; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);  // nothing more arrives
    return received_;
  }

 private:
  static void onMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* self) {
    ++static_cast<Counter*>(self)->received_;
    natsMsg_Destroy(msg);
  }
  natsConnection* connection_ = nullptr;
  natsSubscription* subscription_ = nullptr;
  std::atomic<int> received_{0};
};

class BeaconModule : public ::testing::Test {
 protected:
  void SetUp() override { Beacon::resetModuleState(); }
  void TearDown() override { Beacon::resetModuleState(); }
  apptest::FakeTimers timers_;
  GBL::ScopedOverride useTimers_{SysTimer::TimerInterface::get(), timers_};
};

TEST_F(BeaconModule, PublishesOnTheFirstTickAndThenEveryInterval) {
  Counter counter;
  ASSERT_EQ(Beacon::beacons_createBeacon(createInfo(info("enb-7", 2))), GBL::RESULT_SUCCESS);
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_EQ(timers_.timers[0].seconds, 1u) << "a one-second tick";
  int published[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  for (int tick = 0; tick < 10; ++tick) {
    Beacon::beacons_handleTick();
    EXPECT_EQ(counter.waitFor(published[tick]), published[tick]) << "after tick " << tick + 1;
  }
}

TEST_F(BeaconModule, OneBeaconPerProcessAndItsIdentifierStopsIt) {
  Counter counter;
  auto create = createInfo(info("enb-7", 1));
  ASSERT_EQ(Beacon::beacons_createBeacon(create), GBL::RESULT_SUCCESS);
  EXPECT_EQ(Beacon::beacons_createBeacon(createInfo(info("other", 1))), GBL::RESULT_FAILURE);
  Beacon::_BeaconCreateInfo badId = createInfo(info("x", 1));
  badId.beaconId[35] = '\0';
  Beacon::resetModuleState();
  EXPECT_EQ(Beacon::beacons_createBeacon(badId), GBL::RESULT_FAILURE) << "35 characters";
  EXPECT_EQ(Beacon::beacons_createBeacon(createInfo(info("", 1))), GBL::RESULT_FAILURE);
  EXPECT_EQ(Beacon::beacons_createBeacon(createInfo(info("x", 0))), GBL::RESULT_FAILURE);
  ASSERT_EQ(Beacon::beacons_createBeacon(create), GBL::RESULT_SUCCESS);
  char other[37] = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(Beacon::beacons_destroyBeacon(other), GBL::RESULT_FAILURE);
  EXPECT_EQ(Beacon::beacons_destroyBeacon(create.beaconId), GBL::RESULT_SUCCESS);
  Beacon::beacons_handleTick();
  EXPECT_EQ(counter.waitFor(1), 0) << "no beacon after its destruction";
}

std::vector<std::string> lost;
Beacon::ResetAction_e nextAction = Beacon::RESET_ACTION_RESTART;
void onLost(Beacon::_beaconInfo const& b, Beacon::BeaconResetAction_e& action) {
  lost.emplace_back(b.componentId);
  action = nextAction;
}

TEST_F(BeaconModule, SilentPeersAreReportedAndBeaconsKeepThemAlive) {
  lost.clear();
  nextAction = Beacon::RESET_ACTION_RESTART;
  Beacon::_BeaconRegisterLostInfo watch{};
  watch.beaconInfo = info("peer-a", 2);
  watch.lostHandler = onLost;
  watch.lostAfterIntervals = 3;
  ASSERT_EQ(Beacon::beacons_registerBeaconLostHandler(watch), GBL::RESULT_SUCCESS);
  for (int tick = 1; tick <= 6; ++tick) Beacon::beacons_handleTick();
  EXPECT_TRUE(lost.empty());
  Beacon::beacons_handleTick();
  EXPECT_EQ(lost, std::vector<std::string>{"peer-a"}) << "on the 7th tick (3 intervals of 2, then one)";

  // A beacon of the peer restarts its countdown; one of another service type does not.
  lost.clear();
  for (int tick = 1; tick <= 5; ++tick) Beacon::beacons_handleTick();
  EXPECT_EQ(Beacon::beacons_handleBeaconData(info("peer-a", 2)), GBL::RESULT_SUCCESS);
  Beacon::_beaconInfo otherType = info("peer-a", 2);
  otherType.serviceType = GBL::ServiceType_layer3;
  EXPECT_EQ(Beacon::beacons_handleBeaconData(otherType), GBL::RESULT_FAILURE) << "unknown component, no handler";
  for (int tick = 1; tick <= 6; ++tick) Beacon::beacons_handleTick();
  EXPECT_TRUE(lost.empty());
  nextAction = Beacon::BEACON_RESET_REMOVE;  // the records' name of RESET_ACTION_REMOVE
  Beacon::beacons_handleTick();
  EXPECT_EQ(lost.size(), 1u);
  for (int tick = 1; tick <= 20; ++tick) Beacon::beacons_handleTick();
  EXPECT_EQ(lost.size(), 1u) << "removed";
}

TEST_F(BeaconModule, TheWatchTableHoldsThirtyTwoPeers) {
  Beacon::_BeaconRegisterLostInfo watch{};
  watch.lostHandler = onLost;
  watch.lostAfterIntervals = 1;
  for (int i = 0; i < 32; ++i) {
    watch.beaconInfo = info(("peer-" + std::to_string(i)).c_str(), 1);
    ASSERT_EQ(Beacon::beacons_registerBeaconLostHandler(watch), GBL::RESULT_SUCCESS) << i;
  }
  EXPECT_EQ(Beacon::beacons_registerBeaconLostHandler(watch), GBL::RESULT_FAILURE);
  Beacon::_BeaconDeregisterLostInfo remove{};
  std::snprintf(remove.componentId, sizeof remove.componentId, "peer-5");
  remove.serviceType = GBL::ServiceType_layer2;
  EXPECT_EQ(Beacon::beacons_deregisterBeaconLostHandler(remove), GBL::RESULT_SUCCESS);
  EXPECT_EQ(Beacon::beacons_deregisterBeaconLostHandler(remove), GBL::RESULT_FAILURE);
  EXPECT_EQ(Beacon::beacons_registerBeaconLostHandler(watch), GBL::RESULT_SUCCESS) << "the freed entry";
}

TEST(BeaconMessages, PayloadsFollowTheIdentifier) {
  Beacon::BCMessage* m = Beacon::BCMessage::createMessage(createInfo(info("abc", 2)));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getMessageId(), Beacon::BCMessage::MSG_BEACON_CREATE);
  EXPECT_NE(m->getBeaconCreateInfo(), nullptr);
  EXPECT_EQ(m->getBeaconData(), nullptr);
  auto* copy = static_cast<Beacon::BCMessage*>(m->timerDuplicate());
  EXPECT_EQ(copy->getMessageId(), Beacon::BCMessage::MSG_BEACON_CREATE);
  EXPECT_EQ(copy->getBeaconCreateInfo(), nullptr) << "a copy carries the identifier only";
  GBL::Message::destroyMessage(copy);
  GBL::Message::destroyMessage(m);
}

// Every line of the messages, the facade and the channel handler names its source unit and
// the operation it belongs to, as operators grep for them: a table of {what is done, unit,
// operation, text}.
bool lineWith(enbtest::LogCapture const& log, std::string const& unit, std::string const& text) {
  std::istringstream in(log.text());
  for (std::string line; std::getline(in, line);) {
    if (line.find("beacon/module/" + unit + ":") != std::string::npos && line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(BeaconMessages, LinesNameTheirUnitAndOperation) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_BEACON, LoggingUtils::LEVEL_DEBUG);
  auto pointer = [](void const* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return std::string(text);
  };
  struct Case {
    std::string what;
    std::function<std::vector<std::pair<std::string, std::string>>()> run;  // {unit, "|operation|text"}
  } const cases[] = {
      {"a tick message",
       [&] {
         Beacon::BCMessage* tick = Beacon::BCMessage::createTimerTickMessage();
         std::string p = pointer(tick);
         GBL::Message::destroyMessage(tick);
         return std::vector<std::pair<std::string, std::string>>{
             {"beacon_message.cpp", "|createTimerTickMessage|message = " + p}};
       }},
      {"a create request",
       [&] {
         Beacon::BCMessage* m = Beacon::BCMessage::createMessage(createInfo(info("abc", 2)));
         std::string p = pointer(m);
         GBL::Message::destroyMessage(m);
         return std::vector<std::pair<std::string, std::string>>{{"beacon_message.cpp", "|createMessage|message = " + p}};
       }},
      {"the timer's copy of its tick",
       [&] {
         Beacon::BCMessage* tick = Beacon::BCMessage::createTimerTickMessage();
         GBL::Message* copy = tick->timerDuplicate();
         std::string self = pointer(copy), source = pointer(tick);
         GBL::Message::destroyMessage(copy);
         GBL::Message::destroyMessage(tick);
         return std::vector<std::pair<std::string, std::string>>{
             {"beacon_message.cpp", "|BCMessage|this = " + self + ", message = " + source},
             {"beacon_message.cpp", "|BCMessage|this = " + self + ", messageId = 1"},
             {"beacon_message.cpp", "|timerDuplicate|message = " + self}};
       }},
      {"a request that could not be built",
       [&] {
         EXPECT_EQ(Beacon::BeaconInterface::implementation().sendMessage(nullptr), GBL::RESULT_FAILURE);
         return std::vector<std::pair<std::string, std::string>>{
             {"beacon_ifprod.cpp", "|sendMessage|Could not create BCMessage"}};
       }},
      {"a request of an unknown kind",
       [&] {
         Beacon::beaconHandler(GBL::poolNew<Beacon::BCMessage>(Beacon::BCMessage::MSG_INVALID));
         return std::vector<std::pair<std::string, std::string>>{
             {"message_handling.cpp", "|beaconHandler|unkown message type 0"}};
       }},
  };
  for (Case const& c : cases) {
    log.clear();
    for (auto const& [unit, text] : c.run()) {
      EXPECT_TRUE(lineWith(log, unit, text)) << c.what << ": " << unit << " " << text << "\n" << log.text();
    }
  }
}

// The facade's five operations, called through its forwarders: what each posts to channel
// 36, and what it refuses without posting. A table of {call, result, what was posted}.
void onData(Beacon::_beaconInfo const&) {}

TEST(BeaconFacade, EachOperationPostsItsRequestOrRefusesWithoutPosting) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride useScheduler(SysSchedule::ScheduleInterface::get(), scheduler);
  auto& beacons = Beacon::BeaconInterface::get();
  char id[37] = "untouched";
  Beacon::_beaconInfo longId = info(std::string(256, 'c').c_str(), 2);
  struct Case {
    const char* what;
    std::function<GBL::CmnResult()> call;
    GBL::CmnResult result;
    Beacon::BCMessage::MessageId_e posted;  // MSG_INVALID: nothing posted
    std::function<void(Beacon::BCMessage const&)> check;
  } const cases[] = {
      {"start with interval 0",
       [&] {
         GBL::CmnResult r = beacons.startBeacon(id, info("enb", 0));
         EXPECT_STREQ(id, "untouched");
         return r;
       },
       GBL::RESULT_FAILURE, Beacon::BCMessage::MSG_INVALID, nullptr},
      {"start", [&] { return beacons.startBeacon(id, info("enb", 2)); }, GBL::RESULT_SUCCESS,
       Beacon::BCMessage::MSG_BEACON_CREATE,
       [&](Beacon::BCMessage const& m) {
         EXPECT_EQ(std::strlen(id), 36u) << "a UUID text in the caller's array";
         EXPECT_STREQ(m.getBeaconCreateInfo()->beaconId, id);
         EXPECT_STREQ(m.getBeaconCreateInfo()->beaconInfo.serviceInfo, "DUPLEX=FDD");
       }},
      {"stop", [&] { return beacons.stopBeacon(id); }, GBL::RESULT_SUCCESS, Beacon::BCMessage::MSG_BEACON_DESTROY,
       [&](Beacon::BCMessage const& m) { EXPECT_EQ(std::memcmp(m.getBeaconid(), id, 37), 0); }},
      {"a null data handler", [&] { return beacons.registerBeaconHandler(nullptr); }, GBL::RESULT_FAILURE,
       Beacon::BCMessage::MSG_INVALID, nullptr},
      {"a data handler", [&] { return beacons.registerBeaconHandler(onData); }, GBL::RESULT_SUCCESS,
       Beacon::BCMessage::MSG_BEACON_REGISTER_HANDLER,
       [](Beacon::BCMessage const& m) { EXPECT_EQ(m.getBeaconRegisterHandlerInfo()->handler, &onData); }},
      {"a null lost handler", [&] { return beacons.registerServiceLostHandler(nullptr, 3, info("peer", 2)); },
       GBL::RESULT_FAILURE, Beacon::BCMessage::MSG_INVALID, nullptr},
      {"a lost handler with count 0", [&] { return beacons.registerServiceLostHandler(onLost, 0, info("peer", 2)); },
       GBL::RESULT_SUCCESS, Beacon::BCMessage::MSG_BEACON_REGISTER_LOST_HANDLER,
       [](Beacon::BCMessage const& m) {
         EXPECT_EQ(m.getBeaconRegisterLostInfo()->lostAfterIntervals, 0u);
         EXPECT_EQ(m.getBeaconRegisterLostInfo()->lostHandler, &onLost);
       }},
      {"a watch of a 256-character component removed", [&] { return beacons.deregisterServiceLostHandler(longId); },
       GBL::RESULT_SUCCESS, Beacon::BCMessage::MSG_BEACON_DEREGISTER_LOST_HANDLER,
       [&](Beacon::BCMessage const& m) {
         EXPECT_STREQ(m.getBeaconDeregisterLostInfo()->componentId, longId.componentId);
         EXPECT_EQ(m.getBeaconDeregisterLostInfo()->serviceType, GBL::ServiceType_layer2);
       }},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    std::vector<GBL::Message*> posted = scheduler.take();
    ASSERT_EQ(posted.size(), c.posted == Beacon::BCMessage::MSG_INVALID ? 0u : 1u) << c.what;
    if (posted.empty()) continue;
    auto const& message = *static_cast<Beacon::BCMessage*>(posted[0]);
    EXPECT_EQ(message.getMessageId(), c.posted) << c.what;
    EXPECT_EQ(message.getToChannelId(), GBL::ChannelId_beacon) << c.what;
    if (c.check) c.check(message);
    GBL::Message::destroyMessage(posted[0]);
  }
  scheduler.refuse = true;
  std::uint32_t blocks = SysMemory::MemoryInterface::get().getBase()->poolCount();
  EXPECT_EQ(beacons.stopBeacon(id), GBL::RESULT_FAILURE) << "a refused post";
  EXPECT_EQ(SysMemory::MemoryInterface::get().getBase()->poolCount(), blocks) << "the refused message was freed";
}

}  // namespace
