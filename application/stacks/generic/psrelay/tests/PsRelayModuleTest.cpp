// The relay's generic side: the channel message and its copies, the request interface and
// channel 18 on a real reactor, and the broker hook fed with envelopes that protoc encodes
// from text (an encoder independent of ours), including the requests it must refuse.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "application/stacks/generic/psrelay/RemotePSRelayMessage.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/Shell.h"

namespace {

using namespace StackUplaneUser;

// The Cavium side is the platform side here too, as cellcore installs it at start-up.
bool const kPlatformInstalled = (caviumPsRelayInstall(), true);

// ---- recorders ------------------------------------------------------------------------------

// What reached the internal interface (reactor 3), in order, with the record's bytes.
class RecordingInternal : public StackPsRelayInternalBase {
 public:
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, ...)        \
  GBL::CmnResult handleOp(GBL::ChannelId_e from, GBL::Record const& r) override {     \
    return add(#handleOp, from, &r, sizeof r);                                        \
  }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  GBL::CmnResult handlePeriodicInd(GBL::ChannelId_e from) override { return add("handlePeriodicInd", from, nullptr, 0); }
  GBL::CmnResult add(const char* op, GBL::ChannelId_e from, const void* r, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(r);
    {
      std::lock_guard<std::mutex> hold(lock);
      records.emplace_back(p, p + n);
    }
    events.add(std::string(op) + "/" + std::to_string(from));
    return result.load();
  }
  // The first byte of the i-th record handed over.
  std::uint8_t firstByte(std::size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    return records.at(i).at(0);
  }
  enbtest::EventLog events;
  std::mutex lock;
  std::vector<std::vector<std::uint8_t>> records;
  std::atomic<GBL::CmnResult> result{GBL::RESULT_SUCCESS};
};

// The request interface as the hook sees it: records kept, no channel.
class RecordingRelay : public StackPsRelayBase {
 public:
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, ...)                       \
  GBL::CmnResult sendOp(GBL::ChannelId_e from, GBL::Record const& r) override {          \
    calls.push_back(std::string(#sendOp) + "/" + std::to_string(from));                  \
    std::memcpy(static_cast<void*>(&last), &r, sizeof r);                                              \
    return result;                                                                       \
  }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  GBL::CmnResult sendPeriodicInd(GBL::ChannelId_e from) override {
    calls.push_back("sendPeriodicInd/" + std::to_string(from));
    return result;
  }
  std::vector<std::string> calls;
  union {
    GBL::StackPsRelay_tunnelSetupReq setup;
    GBL::StackPsRelay_tunnelHoSetupReq ho;
    GBL::StackPsRelay_tunnelReleaseReq release;
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwdSetup;
    GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease;
  } last{};
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
};

class RecordingDsc : public DataSessionControl::DscPsRelayBase {
 public:
  GBL::CmnResult sendTunnelSetupComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelSetupCmpl const& r) override {
    return add("setup", r.ueIdx, r.result);
  }
  GBL::CmnResult sendTunnelHoSetupComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelHoSetupCmpl const& r) override {
    return add("hoSetup", r.ueIdx, r.result);
  }
  GBL::CmnResult sendTunnelDataFwdSetupComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelDataFwdSetupCmpl const& r) override {
    return add("fwdSetup", r.ueIdx, r.result);
  }
  GBL::CmnResult sendTunnelDataFwdReleaseComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelDataFwdReleaseCmpl const& r) override {
    return add("fwdRelease", r.ueIdx, r.result);
  }
  GBL::CmnResult sendTunnelReleaseComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelReleaseCmpl const& r) override {
    return add("tunnelRelease", r.ueIdx, r.result);
  }
  GBL::CmnResult sendUeReleaseComplete(GBL::ChannelId_e, GBL::StackPsRelay_ueReleaseCmpl const& r) override {
    return add("ueRelease", r.ueIdx, r.result);
  }
  GBL::CmnResult sendUeInactivityIndication(GBL::ChannelId_e, GBL::UeInactivityInd const&) override {
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult add(const char* kind, unsigned ue, GBL::CmnResult r) {
    done.push_back(std::string(kind) + " ue=" + std::to_string(ue) + " result=" + std::to_string(r));
    return GBL::RESULT_SUCCESS;
  }
  std::vector<std::string> done;
};

std::uint32_t blocks() { return enbtest::blocksInUse(); }

// ---- the channel message ---------------------------------------------------------------------

TEST(PsRelayMessage, CarriesAPrivateCopyOfItsRecordAndGivesEveryBlockBack) {
  enbtest::LogCapture log;
  const std::uint32_t before = blocks();
  GBL::StackPsRelay_tunnelSetupReq record{};
  record.ueIdx = 3;
  record.tunnelList.numConfigs = 1;
  record.tunnelList.config[0].bearerId = 5;
  auto* message = StackPsRelayMessage::createMessage(GBL::ChannelId_dataSessionControl, record);
  ASSERT_NE(message, nullptr);
  record.ueIdx = 9;  // the caller's record is its own
  EXPECT_EQ(message->getMessageId(), UPLANE_MSG_TUNNEL_SETUP_REQUEST);
  EXPECT_EQ(message->getFromChannelId(), GBL::ChannelId_dataSessionControl);
  EXPECT_EQ(message->getToChannelId(), GBL::ChannelId_stackUplane);
  ASSERT_NE(message->tunnelSetupRequest(), nullptr);
  EXPECT_NE(static_cast<const void*>(message->tunnelSetupRequest()), static_cast<const void*>(&record));
  EXPECT_EQ(message->tunnelSetupRequest()->ueIdx, 3);
  EXPECT_EQ(message->tunnelHoSetupRequest(), nullptr);
  EXPECT_TRUE(log.contains("tunnelHoSetupRequest called on wrong messageType(1)"));
  EXPECT_EQ(blocks(), before + 2);
  EXPECT_EQ(message->timerDuplicate(), nullptr);
  GBL::Message::destroyMessage(message);
  EXPECT_EQ(blocks(), before);

  auto* periodic = StackPsRelayMessage::createMessage(GBL::ChannelId_dataSessionControl);
  EXPECT_EQ(periodic->getMessageId(), UPLANE_MSG_PERIODIC_INDICATION);
  EXPECT_EQ(periodic->ueReleaseRequest(), nullptr);
  GBL::Message::destroyMessage(periodic);
  EXPECT_EQ(blocks(), before);
}

// Each message class traces its making and its end at debug level: the factory under
// createMessage, the constructor and the destructor under their own names. The channel
// message names the record as the factory and the constructor do (the factory's name of the
// forwarding setup record is its own).
TEST(PsRelayMessage, TracesItsMakingAndItsEnd) {
  const auto from = GBL::ChannelId_dataSessionControl;
  struct {
    const char* name;
    std::function<void()> makeAndDestroy;  // a request, then a periodic indication
    std::vector<std::string> traces;
  } cases[] = {
      {"channel message",
       [&] {
         GBL::Message::destroyMessage(StackPsRelayMessage::createMessage(from, GBL::StackPsRelay_tunnelDataFwdSetupReq_t{}));
         GBL::Message::destroyMessage(StackPsRelayMessage::createMessage(from));
       },
       {"ENTER createMessage fromChannelId=7, tunnelDateFwdSetupReq=P",
        "ENTER StackPsRelayMessage this = P, fromChannelId = 7, tunnelDataFwdSetupReq = P",
        "EXIT StackPsRelayMessage this = P, messageId = 5, _tunnelDataFwdSetupReq = P", "EXIT createMessage message=P",
        "ENTER ~StackPsRelayMessage this = P", "EXIT ~StackPsRelayMessage void", "ENTER createMessage fromChannelId=7",
        "ENTER StackPsRelayMessage this = P, fromChannelId = 7",
        "EXIT StackPsRelayMessage this = P, messageId = 7, NO MESSAGE DATA = (nil)", "EXIT createMessage message=P",
        "ENTER ~StackPsRelayMessage this = P", "EXIT ~StackPsRelayMessage void"}},
      {"remote message",
       [&] {
         GBL::RemoteMessage::destroyMessage(RemotePSRelayMessage::createMessage(from, GBL::StackPsRelay_ueReleaseReq{3}));
         GBL::RemoteMessage::destroyMessage(RemotePSRelayMessage::createMessage(from));
       },
       {"ENTER createMessage fromChannelId=7, ueReleaseReq=P",
        "ENTER RemotePSRelayMessage this = P, fromChannelId = 7, ueReleaseReq = P",
        "EXIT RemotePSRelayMessage this = P, messageType = 4, payload = P", "EXIT createMessage message=P",
        "ENTER ~RemotePSRelayMessage this = P", "EXIT ~RemotePSRelayMessage void", "ENTER createMessage fromChannelId=7",
        "ENTER RemotePSRelayMessage this = P, fromChannelId = 7",
        "EXIT RemotePSRelayMessage this = P, messageType = 7, payload = (nil)", "EXIT createMessage message=P",
        "ENTER ~RemotePSRelayMessage this = P", "EXIT ~RemotePSRelayMessage void"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
    c.makeAndDestroy();
    EXPECT_EQ(log.traces("STCK_UPLN"), c.traces);
  }
}

// The lines of the storage and kind checks the two message classes share, each written once
// as a line of the operation it serves: the factory, the constructor of the message whose
// record could not be copied, the accessor asked for another kind, the serializer given a
// list longer than its record holds.
TEST(PsRelayMessage, ASharedCheckWritesItsLineUnderTheOperationItServes) {
  const auto from = GBL::ChannelId_dataSessionControl;
  const GBL::StackPsRelay_tunnelSetupReq setup{};
  struct {
    const char* name;
    std::size_t refused;          // the block size the memory service refuses (0: none)
    std::function<void()> act;    // makes (and destroys) a message
    const char* line;             // "|<function>|<text>"
  } cases[] = {
      {"channel message", sizeof(StackPsRelayMessage),
       [&] { EXPECT_EQ(StackPsRelayMessage::createMessage(from, setup), nullptr); },
       "|createMessage|Can't create Message"},
      {"record of a channel message", sizeof(setup),
       [&] { GBL::Message::destroyMessage(StackPsRelayMessage::createMessage(from, setup)); },
       "|StackPsRelayMessage|Can't create Message"},
      {"remote message", sizeof(RemotePSRelayMessage),
       [&] { EXPECT_EQ(RemotePSRelayMessage::createMessage(from, setup), nullptr); },
       "|createMessage|Can't create Message"},
      {"record of a remote message", sizeof(setup),
       [&] { GBL::RemoteMessage::destroyMessage(RemotePSRelayMessage::createMessage(from, setup)); },
       "|RemotePSRelayMessage|Can't create Message"},
      {"accessor of a channel message", 0,
       [&] {
         auto* m = StackPsRelayMessage::createMessage(from, setup);
         EXPECT_EQ(m->tunnelHoSetupRequest(), nullptr);
         GBL::Message::destroyMessage(m);
       },
       "|tunnelHoSetupRequest|tunnelHoSetupRequest called on wrong messageType(1)"},
      {"accessor of a remote message", 0,
       [&] {
         auto* m = RemotePSRelayMessage::createMessage(from, setup);
         EXPECT_EQ(m->tunnelReleaseRequest(), nullptr);
         GBL::RemoteMessage::destroyMessage(m);
       },
       "|tunnelReleaseRequest|tunnelReleaseRequest called on wrong messageType(1)"},
      {"list count of a serializer", 0,
       [&] {
         GBL::StackPsRelay_tunnelSetupReq nine{};
         nine.tunnelList.numConfigs = 9;
         auto* m = RemotePSRelayMessage::createMessage(from, nine);
         unsigned char* bytes = nullptr;
         unsigned long length = 0;
         EXPECT_NE(m->serializeTunnelSetupRequest(bytes, length), 0u);
         GBL::RemoteMessage::destroyMessage(m);
       },
       "|serializeTunnelSetupRequest|list of 9 entries in a record of 8, not serialised"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    enbtest::RefusingMemory memory(c.refused);
    enbtest::LogCapture log;
    {
      GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
      c.act();
    }
    EXPECT_EQ(log.count(c.line), 1) << log.text();
  }
}

// ---- the request interface and channel 18 ---------------------------------------------------

class PsRelayChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS); }
  void TearDown() override { (void)SysSchedule::resetTables(); }
  StackPsRelayBase* relay() { return StackPsRelayInterface::get().getBase(); }
  RecordingInternal internal;
  GBL::ScopedOverride useInternal{StackPsRelayInternalInterface::get(), internal};
  enbtest::LogCapture log;
};

TEST_F(PsRelayChannelTest, RequestsReachTheInternalInterfaceInOrderWithTheirSender) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_stackUplane, psrelayInit, psrelayCleanup, psrelayHandler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  const std::uint32_t before = blocks();
  {
    enbtest::SchedulerRun run(table);
    GBL::StackPsRelay_tunnelSetupReq setup{};
    setup.ueIdx = 4;
    EXPECT_EQ(relay()->sendTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setup), 0u);
    setup.ueIdx = 5;  // after the call: the handler sees the record as it was
    EXPECT_EQ(relay()->sendTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, {4, {}, 0}), 0u);
    EXPECT_EQ(relay()->sendUeReleaseRequest(GBL::ChannelId_dataSessionControl, {4}), 0u);
    EXPECT_EQ(relay()->sendPeriodicInd(GBL::ChannelId_controller), 0u);
    auto seen = internal.events.waitFor(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"handleTunnelSetupRequest/7", "handleTunnelReleaseRequest/7",
                                              "handleUeReleaseRequest/7", "handlePeriodicInd/9"}));
    EXPECT_EQ(internal.firstByte(0), 4);
    internal.result.store(GBL::RESULT_FAILURE);
    EXPECT_EQ(relay()->sendTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, {4, {}, 0}), 0u);
    internal.events.waitFor(5);
    run.stop();
  }
  EXPECT_TRUE(log.contains("FAILED to handle tunnelReleaseRequest"));
  EXPECT_TRUE(log.contains("Successfully started PSRelay module for channel 18"));
  EXPECT_TRUE(log.contains("Successfully cleaned up PSRelay module for channel 18"));
  EXPECT_EQ(blocks(), before);
}

TEST_F(PsRelayChannelTest, ARequestBeforeTheChannelRunsFailsAndKeepsNothing) {
  const std::uint32_t before = blocks();
  EXPECT_EQ(relay()->sendUeReleaseRequest(GBL::ChannelId_dataSessionControl, {4}), 1u);
  EXPECT_TRUE(log.contains("Failed to send message"));
  EXPECT_EQ(blocks(), before);
}

// Each request operation's entry trace names its record as the relay names it.
TEST_F(PsRelayChannelTest, EachRequestTracesItsSenderAndRecord) {
  log.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  const auto from = GBL::ChannelId_dataSessionControl;
  (void)relay()->sendTunnelSetupRequest(from, GBL::StackPsRelay_tunnelSetupReq{});
  (void)relay()->sendTunnelHoSetupRequest(from, GBL::StackPsRelay_tunnelHoSetupReq{});
  (void)relay()->sendTunnelReleaseRequest(from, GBL::StackPsRelay_tunnelReleaseReq{});
  (void)relay()->sendUeReleaseRequest(from, GBL::StackPsRelay_ueReleaseReq{});
  (void)relay()->sendTunnelDataFwdSetupRequest(from, GBL::StackPsRelay_tunnelDataFwdSetupReq_t{});
  (void)relay()->sendTunnelDataFwdReleaseRequest(from, GBL::StackPsRelay_tunnelDataFwdReleaseReq_t{});
  std::vector<std::string> lines;  // the operations' own entry and exit lines (channel 18 does not run: rc 1)
  for (const std::string& t : log.traces("STCK_UPLN")) {
    if (t.rfind("ENTER send", 0) == 0 || t.find(" rc = ") != std::string::npos) lines.push_back(t);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ENTER sendTunnelSetupRequest fromChannel = 7, tunnelSetupReq = P",
                       "EXIT sendTunnelSetupRequest rc = 1",
                       "ENTER sendTunnelHoSetupRequest fromChannel = 7, tunnelHoSetupReq = P",
                       "EXIT sendTunnelHoSetupRequest rc = 1",
                       "ENTER sendTunnelReleaseRequest fromChannel = 7, tunnelReleaseReq = P",
                       "EXIT sendTunnelReleaseRequest rc = 1",
                       "ENTER sendUeReleaseRequest fromChannel = 7, ueReleaseReq = P",
                       "EXIT sendUeReleaseRequest rc = 1",
                       "ENTER sendTunnelDataFwdSetupRequest fromChannel = 7, tunnelDataFwdSetupReq = P",
                       "EXIT sendTunnelDataFwdSetupRequest rc = 1",
                       "ENTER sendTunnelDataFwdReleaseRequest fromChannel = 7, tunnelDataFwdReleaseReq = P",
                       "EXIT sendTunnelDataFwdReleaseRequest rc = 1"}));
}

TEST_F(PsRelayChannelTest, TheHandlerDestroysMessagesOfAnotherClassOrKind) {
  const std::uint32_t before = blocks();
  psrelayHandler(nullptr);
  psrelayHandler(GBL::poolNew<GBL::Message>(GBL::ChannelId_controller, GBL::ChannelId_stackUplane));
  EXPECT_TRUE(log.contains("Received an invalid message"));
  EXPECT_EQ(blocks(), before);
  EXPECT_TRUE(internal.events.snapshot().empty());
}

// ---- the broker hook ------------------------------------------------------------------------

// protoc --encode of the envelope's text form.
std::string encode(const std::string& text) {
  const char* src = std::getenv("ENB_SOURCE_DIR");
  std::string root = src ? src : ".";
  char dir[] = "/tmp/psrelay-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.bin";
  std::ofstream(in) << text;
  std::string cmd = "protoc --encode=StackPSRelayPB.StackPSRelay_psrelayMessage -I" +
                    enbtest::shellQuoted(root + "/application/stacks/generic/psrelay/proxies") + " -I" +
                    enbtest::shellQuoted(root + "/application/networkbuffer/module") + " stackpsrelay.proto < " + enbtest::shellQuoted(in) +
                    " > " + enbtest::shellQuoted(out);
  int rc = std::system(cmd.c_str());
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::system(("rm -rf " + enbtest::shellQuoted(dir)).c_str());
  return rc == 0 ? ss.str() : "";
}

const char* kErb = "rrcErbCfg { erbConfig: dsApplicationErbQciConfigType_qci9 erbPdcpCfgLocal: dsApplicationErbPdcpCfgType_drbAmNonGbr "
                   "erbPdcpCfgRemote: dsApplicationErbPdcpCfgType_drbAmNonGbr erbRlcCfgUl: dsApplicationErbRlcCfgType_drbAmNonGbrUe "
                   "erbRlcCfgDl: dsApplicationErbRlcCfgType_drbAmNonGbrEnb erbLcCfgLocal: dsApplicationErbLcCfgType_drbQci9 "
                   "erbLcCfgRemote: dsApplicationErbLcCfgType_drbQci9 erbEgtpCfgLocal: dsApplicationErbEgtpCfgType_drbUm "
                   "erbEgtpCfgRemote: dsApplicationErbEgtpCfgType_drbUm }";

std::string setupText(unsigned ue, unsigned declared, unsigned present, const char* type = "IpAddrType_IPv4") {
  std::string t = "messageType: 1 fromChannelId: 7 tunnelSetupRequest { ueIdx: " + std::to_string(ue) +
                  " crnti: 70000 first: true tunnelList { numConfigs: " + std::to_string(declared);
  for (unsigned i = 0; i < present; ++i) {
    t += " config { bearerId: " + std::to_string(5 + i) + " remoteIpAddr { type: " + type +
         " in4Addr: 167772161 } remoteTeId: 4660 qci: 9 " + kErb + " }";
  }
  return t + " } }";
}

class PsRelayHookTest : public ::testing::Test {
 protected:
  GBL::CmnResult handle(const std::string& text) {
    std::string bytes = encode(text);
    EXPECT_FALSE(bytes.empty()) << text;
    return StackUPlanePSRelayService::peerPSRelayMessageHandler("Topic_PSRELAY.test", bytes.data(), bytes.size());
  }
  enbtest::LogCapture log;
  RecordingRelay relay;
  RecordingDsc dsc;
  GBL::ScopedOverride useRelay{StackPsRelayInterface::get(), relay};
  GBL::ScopedOverride useDsc{DataSessionControl::DscPsRelayInterface::get(), dsc};
};

TEST_F(PsRelayHookTest, ATunnelSetupFillsItsRecordAndKeepsTheLowBits) {
  ASSERT_EQ(handle(setupText(3, 2, 2)), 0u);
  EXPECT_EQ(relay.calls, (std::vector<std::string>{"sendTunnelSetupRequest/7"}));
  const auto& r = relay.last.setup;
  EXPECT_EQ(r.ueIdx, 3);
  EXPECT_EQ(r.crnti, 70000 & 0xFFFF);
  EXPECT_EQ(r.first, 1);
  ASSERT_EQ(r.tunnelList.numConfigs, 2);
  EXPECT_EQ(r.tunnelList.config[1].bearerId, 6);
  EXPECT_EQ(r.tunnelList.config[0].remoteIpAddr.in4Addr, 0x0A000001u);
  EXPECT_EQ(r.tunnelList.config[0].remoteTeId, 0x1234u);
  EXPECT_EQ(r.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal, GBL::DsApplicationErbEgtpCfgType_drbUm);
  EXPECT_EQ(r.tunnelList.config[2].bearerId, 0);  // beyond the count: zero
  EXPECT_TRUE(dsc.done.empty());
}

TEST_F(PsRelayHookTest, AnIpv6AddressReachesTheRecordWithItsType) {
  ASSERT_EQ(handle(setupText(3, 1, 1, "IpAddrType_IPv6")), 0u);
  EXPECT_EQ(relay.last.setup.tunnelList.config[0].remoteIpAddr.type, GBL::IpAddrType_IPv6);
}

TEST_F(PsRelayHookTest, DataForwardingPresenceFollowsTheEndpointsPresent) {
  ASSERT_EQ(handle("messageType: 5 fromChannelId: 7 tunnelDataFwdSetupRequest { ueIdx: 2 tunnelList { numBearers: 2 "
                   "bearer { bearerId: 5 gtpFwdInfo { dlGtpFwdInfo { transportLayerAddress { type: IpAddrType_IPv4 "
                   "in4Addr: 1 } teid: 9 } } } bearer { bearerId: 6 gtpFwdInfo { } } } }"),
            0u);
  EXPECT_EQ(relay.last.fwdSetup.tunnelList.bearer[0].gtpFwdInfo.presence, GBL::kFwdDlPresent);
  EXPECT_EQ(relay.last.fwdSetup.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo.teid, 9u);
  EXPECT_EQ(relay.last.fwdSetup.tunnelList.bearer[1].gtpFwdInfo.presence, 0);
  ASSERT_EQ(handle("messageType: 6 fromChannelId: 7 tunnelDataFwdReleaseRequest { ueIdx: 2 tunnelList { numBearers: 1 "
                   "bearer { bearerId: 5 sgwTransportLayerAddress { type: IpAddrType_IPv4 in4Addr: 2 } ulEnbTeId: 4 } } }"),
            0u);
  EXPECT_EQ(relay.last.fwdRelease.tunnelList.bearer[0].presence, GBL::kFwdUlPresent);
  EXPECT_EQ(relay.last.fwdRelease.tunnelList.bearer[0].ulEnbTeId, 4u);
  EXPECT_EQ(relay.last.fwdRelease.tunnelList.bearer[0].sgwTransportLayerAddress.in4Addr, 2u);
}

TEST_F(PsRelayHookTest, APeriodicIndicationCallsItsOperation) {
  ASSERT_EQ(handle("messageType: 7 fromChannelId: 9"), 0u);
  EXPECT_EQ(relay.calls, (std::vector<std::string>{"sendPeriodicInd/9"}));
}

struct RefusedCase {
  const char* name;
  std::string text;
  const char* completion;  // "" when the UE is not known
  const char* line;
};

class PsRelayHookRefusalTest : public PsRelayHookTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PsRelayHookRefusalTest, RefusesWithALineAndAnswersWhenTheUeIsKnown) {
  const RefusedCase& c = GetParam();
  EXPECT_NE(handle(c.text), 0u);
  EXPECT_TRUE(relay.calls.empty());
  EXPECT_TRUE(log.contains(c.line)) << log.text();
  std::vector<std::string> expected;
  if (*c.completion != '\0') expected.push_back(c.completion);
  EXPECT_EQ(dsc.done, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PsRelayHookRefusalTest,
    ::testing::Values(
        RefusedCase{"UnknownKind", "messageType: 9 fromChannelId: 7", "",
                    "peerPSRelayMessageHandler|Unrecognized/unsupported StackPsRelayMessage type"},
        RefusedCase{"UnknownKindIsNotUnmarshalled", "messageType: 9 fromChannelId: 7", "",
                    "peerPSRelayMessageHandler|Could not unmarshal StackPSRelay_psrelayMessage"},
        RefusedCase{"KindZero", "messageType: 0 fromChannelId: 7", "",
                    "peerPSRelayMessageHandler|Unrecognized/unsupported StackPsRelayMessage type"},
        RefusedCase{"KindWithoutItsRequest",
                    "messageType: 2 fromChannelId: 7 ueReleaseRequest { ueIdx: 1 }", "",
                    "peerPSRelayMessageHandler|Could not unmarshal StackPSRelay_psrelayMessage"},
        RefusedCase{"UeOutsideTheTable", setupText(64, 1, 1), "setup ue=64 result=1", "UE index 64: UE index outside the tunnel table"},
        RefusedCase{"UeBeyondEightBits", "messageType: 4 fromChannelId: 7 ueReleaseRequest { ueIdx: 300 }",
                    "ueRelease ue=255 result=1", "UE index 300: UE index outside the tunnel table"},
        RefusedCase{"CountAboveTheEntries", setupText(3, 3, 2), "setup ue=3 result=1",
                    "peerPSRelayMessageHandler|list of 3 entries (2 present"},
        RefusedCase{"CountAboveEight", setupText(3, 9, 9), "setup ue=3 result=1",
                    "peerPSRelayMessageHandler|list of 9 entries (9 present"},
        RefusedCase{"BearerListCountAboveEight",
                    "messageType: 3 fromChannelId: 7 tunnelReleaseRequest { ueIdx: 2 tunnelList { numBearers: 9 "
                    "bearerId: 1 bearerId: 2 bearerId: 3 bearerId: 4 bearerId: 5 bearerId: 6 bearerId: 7 bearerId: 8 "
                    "bearerId: 9 } }",
                    "tunnelRelease ue=2 result=1", "Could not unmarshal StackPSRelay_psrelayMessage"}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST_F(PsRelayHookTest, APayloadMissingARequiredFieldIsNotParsed) {
  const std::string bytes = encode("messageType: 4 fromChannelId: 7 ueReleaseRequest { ueIdx: 1 }");
  // Cut the envelope's last byte off: the nested request loses its index.
  EXPECT_NE(StackUPlanePSRelayService::peerPSRelayMessageHandler("t", bytes.data(), bytes.size() - 2), 0u);
  EXPECT_TRUE(log.contains("Failed to deserialize StackPSRelay_psrelayMessage"));
  EXPECT_NE(StackUPlanePSRelayService::peerPSRelayMessageHandler(nullptr, bytes.data(), bytes.size()), 0u);
  EXPECT_TRUE(relay.calls.empty());
}

TEST_F(PsRelayHookTest, AFailedRequestOperationIsAnsweredWithAFailure) {
  relay.result = GBL::RESULT_FAILURE;
  EXPECT_EQ(handle("messageType: 4 fromChannelId: 7 ueReleaseRequest { ueIdx: 1 }"), 1u);
  EXPECT_EQ(dsc.done, (std::vector<std::string>{"ueRelease ue=1 result=1"}));
}

// ---- the remote message: what it writes, the hook reads back --------------------------------

TEST_F(PsRelayHookTest, TheRemoteMessageWritesWhatTheHookReadsBack) {
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 6;
  ho.crnti = 77;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {5, {}, 0x55, {}, 1, 0};
  ho.tunnelList.bearer[0].sgwTransportLayerAddress.type = GBL::IpAddrType_IPv4;
  ho.tunnelList.bearer[0].sgwTransportLayerAddress.in4Addr = 0x0A000002;
  const std::uint32_t before = blocks();
  auto* message = RemotePSRelayMessage::createMessage(GBL::ChannelId_dataSessionControl, ho);
  EXPECT_STREQ(message->getTopicName(), "Topic_PSRELAY");
  EXPECT_EQ(message->tunnelHoSetupRequest()->ueIdx, 6);
  EXPECT_EQ(message->tunnelSetupRequest(), nullptr);
  unsigned char* untouched = reinterpret_cast<unsigned char*>(&ho);
  unsigned long untouchedLength = 99;
  EXPECT_NE(message->serializeTunnelReleaseRequest(untouched, untouchedLength), 0u);  // another kind
  EXPECT_EQ(untouchedLength, 99u);
  EXPECT_EQ(untouched, reinterpret_cast<unsigned char*>(&ho));
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  ASSERT_EQ(message->serialize(bytes, length), 0u);
  ASSERT_EQ(StackUPlanePSRelayService::peerPSRelayMessageHandler("t", reinterpret_cast<char*>(bytes), length), 0u);
  const auto& got = relay.last.ho;
  EXPECT_EQ(relay.calls, (std::vector<std::string>{"sendTunnelHoSetupRequest/7"}));
  EXPECT_EQ(got.ueIdx, 6);
  EXPECT_EQ(got.crnti, 77);
  EXPECT_EQ(got.first, 1);
  ASSERT_EQ(got.tunnelList.numBearers, 1);
  EXPECT_EQ(got.tunnelList.bearer[0].bearerId, 5);
  EXPECT_EQ(got.tunnelList.bearer[0].sgwTeId, 0x55u);
  EXPECT_EQ(got.tunnelList.bearer[0].sgwTransportLayerAddress.in4Addr, 0x0A000002u);
  EXPECT_EQ(got.tunnelList.bearer[0].dlForwardEnabled, 1);
  EXPECT_EQ(got.tunnelList.bearer[0].ulForwardEnabled, 0);
  GBL::poolFree(bytes);
  GBL::RemoteMessage::destroyMessage(message);
  EXPECT_EQ(blocks(), before);

  auto* periodic = RemotePSRelayMessage::createMessage(GBL::ChannelId_controller);
  ASSERT_EQ(periodic->serialize(bytes, length), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), std::string("\x08\x07\x10\x09", 4));
  GBL::poolFree(bytes);
  GBL::RemoteMessage::destroyMessage(periodic);

  GBL::StackPsRelay_tunnelReleaseReq tooLong{};
  tooLong.tunnelList.numBearers = 9;
  auto* bad = RemotePSRelayMessage::createMessage(GBL::ChannelId_dataSessionControl, tooLong);
  EXPECT_NE(bad->serialize(bytes, length), 0u);
  EXPECT_EQ(bytes, nullptr);
  GBL::RemoteMessage::destroyMessage(bad);
}

}  // namespace
