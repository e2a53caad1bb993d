// The relay's Cavium side: the GTP request records byte for byte in both layouts (the
// examples of the record descriptions), the tunnel table's transitions under requests and
// confirms, and the refusal of bad requests and confirms with a failure completion.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include <functional>
#include <sstream>
#include <thread>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/uplaneuser/tests/PsRelayTestSupport.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "platform/octeon/BigEndian.h"

namespace {

using namespace relaytest;
using namespace StackUplaneUser;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

Bytes hexBytes(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A 71xx confirm: header {ue, n}, items {rab, bearer, result}.
Bytes cnf71(unsigned ue, std::vector<std::pair<std::uint8_t, std::uint8_t>> items, int announced = -1) {
  Bytes b{0, static_cast<std::uint8_t>(ue), static_cast<std::uint8_t>(announced < 0 ? items.size() : announced)};
  for (auto const& i : items) b.insert(b.end(), {i.first, i.first, i.second});
  return b;
}

PsRelayLowerBase* lower() { return PsRelayLowerInterface::get().getBase(); }
GBL::CmnResult confirm(unsigned signal, Bytes const& b) {
  auto len = static_cast<std::uint16_t>(b.size());
  if (signal == 0x301d) return lower()->gtpSetupCnf(GBL::ChannelId_stacksCommon, len, b.data());
  if (signal == 0x302f) return lower()->gtpDataFwdCnf(GBL::ChannelId_stacksCommon, len, b.data());
  return lower()->gtpReleaseCnf(GBL::ChannelId_stacksCommon, len, b.data());
}

// No line of the relay at alert level (a confirm its entry did not await writes one).
bool noAlert(enbtest::LogCapture const& log) {
  std::istringstream in(log.text());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("user.alert", 0) == 0 && line.find("|STCK_UPLN|") != std::string::npos) return false;
  }
  return true;
}

class PsRelayTest : public RelayFixture {
 protected:
  // Sets UE `u` up with the bearers and confirms them all.
  void established(std::uint8_t u, std::vector<std::pair<std::uint8_t, std::uint32_t>> bearers) {
    ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(u, bearers)), 0u);
    GtpLayout layout = GtpLayout::k71xx;
    ASSERT_TRUE(psRelayLayout(layout));
    Bytes none = layout == GtpLayout::k73xx ? Bytes{0, u, 0, 0} : cnf71(u, {});
    ASSERT_EQ(confirm(0x301d, none), 0u);
    (void)dsc.take();
    shm.sent.clear();
  }
};

// ---- records, byte for byte ---------------------------------------------------------------

TEST_F(PsRelayTest, TunnelSetupIn71xxIsFortyBytesWithComputedTeids) {
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{5, 0x1234}})), 0u);
  ASSERT_EQ(shm.sent.size(), 1u);
  EXPECT_EQ(shm.sent[0].signal, 0x301cu);
  EXPECT_EQ(shm.lastFrom, GBL::ChannelId_stacksRrc);
  Bytes expected = hexBytes("000301 0505 C0A8010A 00050003 0A000001 00001234 01");
  expected.resize(40, 0);
  EXPECT_EQ(shm.sent[0].record, expected);
  EXPECT_EQ(ue(3).ueState, PsRelayUe_setupPending);
  EXPECT_EQ(ue(3).bearer[0].bearerState, PsRelayBearer_setupPending);
  EXPECT_EQ(ue(3).bearer[0].enbTeId, 0x00050003u);
  EXPECT_TRUE(dsc.take().empty());  // answered when upcore confirms
}

TEST_F(PsRelayTest, TunnelSetupIn73xxIsTwentyBytesAndKeepsTheTeidInTheTable) {
  psRelaySetLayout(GtpLayout::k73xx);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{5, 0x1234}})), 0u);
  EXPECT_EQ(shm.sent.at(0).record, hexBytes("00030100 0000000000000000 0A000001 00001234"));
  EXPECT_EQ(ue(3).bearer[0].enbTeId, 0x00030500u);
}

TEST_F(PsRelayTest, HandoverSetupCarriesTheForwardingEndpointsIn71xx) {
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 3;
  ho.tunnelList.numBearers = 2;
  ho.tunnelList.bearer[0] = {5, ipv4(0x0A000001), 0x1234, {}, 1, 1};
  ho.tunnelList.bearer[1] = {0x16, ipv4(0x0A000001), 0x99, {}, 0, 0};
  ASSERT_EQ(caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, ho), 0u);
  const Bytes& r = shm.sent.at(0).record;
  ASSERT_EQ(r.size(), 3u + 2 * 37);
  EXPECT_EQ(Bytes(r.begin() + 3 + 19, r.begin() + 3 + 37), hexBytes("01 C0A8010A 00500003 01 C0A8010A 05000003"));
  // Bearer 0x16: full id in the eNB TEID, neither flag, zero endpoints.
  EXPECT_EQ(octeon::loadBe32(r.data() + 40 + 6), 0x00160003u);
  EXPECT_EQ(Bytes(r.begin() + 40 + 19, r.end()), Bytes(18, 0));
  EXPECT_EQ(ue(3).ueState, PsRelayUe_hoSetupPending);
  EXPECT_EQ(ue(3).bearer[0].enbDlFwdTeId, 0x00500003u);
  EXPECT_EQ(ue(3).bearer[0].enbUlFwdTeId, 0x05000003u);

  ASSERT_EQ(confirm(0x301d, cnf71(3, {{5, 0}, {0x16, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"hoSetup ue=3 result=0 [5:50003]/500003/5000003 [22:160003]/0/0"}));
}

// A set-up delivered again with no other request of its UE between is answered as the first,
// once each, and goes to upcore once: a repeat that comes before the first's confirm is answered
// with the first's completion, one that comes after it at once; the handover form alike. After
// another request of the UE the same set-up is a new one, carried out (and refused here, since
// the first's tunnel is held).
TEST_F(PsRelayTest, ASetUpDeliveredAgainIsAnsweredAsTheFirstOnceAndGoesToUpcoreOnce) {
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 6;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {5, ipv4(0x0A000001), 0x1234, {}, 1, 1};
  const struct Case {
    const char* name;
    bool handover, repeatBeforeConfirm;
  } cases[] = {{"set-up, repeat before the confirm", false, true},
               {"set-up, repeat after the confirm", false, false},
               {"handover set-up, repeat before the confirm", true, true},
               {"handover set-up, repeat after the confirm", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTable();
    StackUplaneUser::caviumPsRelayUserPlaneBack(false);
    shm.sent.clear();
    const std::uint8_t u = c.handover ? 6 : 4;
    auto request = [&] {
      return c.handover ? caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, ho)
                        : caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}}));
    };
    const std::string done = c.handover ? "hoSetup ue=6 result=0 [5:50006]/500006/5000006" : "setup ue=4 result=0 [5:50004]";
    ASSERT_EQ(request(), 0u);
    if (c.repeatBeforeConfirm) {
      ASSERT_EQ(request(), 0u);
      EXPECT_TRUE(dsc.take().empty()) << "the repeat waits for the first's answer";
      ASSERT_EQ(confirm(0x301d, cnf71(u, {{5, 0}})), 0u);
      EXPECT_EQ(dsc.take(), (std::vector<std::string>{done, done}));
    } else {
      ASSERT_EQ(confirm(0x301d, cnf71(u, {{5, 0}})), 0u);
      EXPECT_EQ(dsc.take(), (std::vector<std::string>{done}));
      ASSERT_EQ(request(), 0u);
      EXPECT_EQ(dsc.take(), (std::vector<std::string>{done}));
    }
    EXPECT_EQ(shm.sent.size(), 1u);
    EXPECT_EQ(ue(u).bearer[0].bearerState, PsRelayBearer_active);
    EXPECT_TRUE(log_.contains(std::string("UE ") + std::to_string(u) + ": the same " +
                              (c.handover ? "handover tunnel set-up" : "tunnel set-up") + " came again, with none between"));
    EXPECT_TRUE(noAlert(log_)) << log_.text();
    // A request between: the set-up after it is no repeat.
    GBL::StackPsRelay_tunnelDataFwdReleaseReq_t between{};
    between.ueIdx = u;
    (void)caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_dataSessionControl, between);
    (void)dsc.take();
    EXPECT_NE(request(), 0u);
    EXPECT_EQ(dsc.take(), (std::vector<std::string>{std::string(c.handover ? "hoSetup" : "setup") + " ue=" + std::to_string(u) +
                                                    " result=1"}));
    EXPECT_EQ(shm.sent.size(), 1u);
  }
}

TEST_F(PsRelayTest, ReleaseOfTwoBearersIsTwentyThreeBytesIn71xxAndTwentyFourIn73xx) {
  established(3, {{5, 0x1234}, {6, 0x5678}});
  ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(3, {5, 6})), 0u);
  EXPECT_EQ(shm.sent.at(0).signal, 0x3020u);
  EXPECT_EQ(shm.sent.at(0).record, hexBytes("000302 0505C0A8010A00050003 0606C0A8010A00060003"));
  EXPECT_EQ(ue(3).bearer[0].bearerState, PsRelayBearer_releasePending);
  EXPECT_EQ(ue(3).bearer[1].bearerState, PsRelayBearer_releasePending);

  clearTable();
  psRelaySetLayout(GtpLayout::k73xx);
  established(3, {{5, 0x1234}, {6, 0x5678}});
  ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(3, {5, 6})), 0u);
  EXPECT_EQ(shm.sent.at(0).record, hexBytes("00030200 0000000000000000 0A000001 00001234 00005678"));
}

TEST_F(PsRelayTest, DataForwardingSetupIsTwentyFourBytesForOneDownlinkEndpoint) {
  established(5, {{6, 0x77}});
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 5;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = 6;
  fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(0x0A000001), 0x1234};
  ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, fwd), 0u);
  EXPECT_EQ(shm.sent.at(0).signal, 0x302eu);
  EXPECT_EQ(shm.sent.at(0).record, hexBytes("00050101 0606 01 0A000001 00001234 00 00000000 00000000"));
  EXPECT_EQ(ue(5).ueState, PsRelayUe_dataFwdSetupPending);
}

TEST_F(PsRelayTest, DataForwardingReleaseCarriesTheSgwAddressInBothHalves) {
  established(5, {{6, 0x77}});
  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t rel{};
  rel.ueIdx = 5;
  rel.tunnelList.numBearers = 1;
  rel.tunnelList.bearer[0] = {6, GBL::kFwdDlPresent | GBL::kFwdUlPresent, ipv4(0x0A000002), 0x11, 0x22};
  ASSERT_EQ(caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_dataSessionControl, rel), 0u);
  EXPECT_EQ(shm.sent.at(0).record, hexBytes("00050001 0606 01 0A000002 00000022 01 0A000002 00000011"));
  EXPECT_EQ(ue(5).ueState, PsRelayUe_dataFwdReleasePending);
}

// ---- table transitions under confirms ------------------------------------------------------

struct SetupCnfCase {
  const char* name;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> items;  // (bearer, result)
  PsRelayBearerState_e slot0, slot1;
  const char* completion;
};

class SetupConfirmTest : public PsRelayTest, public ::testing::WithParamInterface<SetupCnfCase> {};

TEST_P(SetupConfirmTest, MovesPendingBearersAndReportsTheSetUpOnes) {
  const SetupCnfCase& c = GetParam();
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}, {6, 0x20}})), 0u);
  ASSERT_EQ(confirm(0x301d, cnf71(4, c.items)), 0u);
  EXPECT_EQ(ue(4).bearer[0].bearerState, c.slot0);
  EXPECT_EQ(ue(4).bearer[1].bearerState, c.slot1);
  EXPECT_EQ(ue(4).ueState, PsRelayUe_idle);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{c.completion}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupConfirmTest,
    ::testing::Values(
        SetupCnfCase{"NoItems", {}, PsRelayBearer_active, PsRelayBearer_active, "setup ue=4 result=0 [5:50004] [6:60004]"},
        SetupCnfCase{"AllSucceed", {{5, 0}, {6, 0}}, PsRelayBearer_active, PsRelayBearer_active,
                     "setup ue=4 result=0 [5:50004] [6:60004]"},
        SetupCnfCase{"OneFails", {{5, 0}, {6, 255}}, PsRelayBearer_active, PsRelayBearer_free,
                     "setup ue=4 result=0 [5:50004]"},
        SetupCnfCase{"AllFail", {{5, 255}, {6, 255}}, PsRelayBearer_free, PsRelayBearer_free, "setup ue=4 result=1"}),
    [](const ::testing::TestParamInfo<SetupCnfCase>& i) { return std::string(i.param.name); });

TEST_F(PsRelayTest, A73xxSetupConfirmNamesBearersByTheirRemoteTeid) {
  psRelaySetLayout(GtpLayout::k73xx);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}, {6, 0x20}})), 0u);
  ASSERT_EQ(confirm(0x301d, hexBytes("0004 02 00 00000010 00 00 00000020 FF 00")), 0u);
  EXPECT_EQ(ue(4).bearer[0].bearerState, PsRelayBearer_active);
  EXPECT_EQ(ue(4).bearer[1].bearerState, PsRelayBearer_free);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=4 result=0 [5:40500]"}));
}

TEST_F(PsRelayTest, AReleaseConfirmCompletesTheKindThatWasRequested) {
  established(2, {{5, 0x10}, {6, 0x20}});
  // A tunnel release of both bearers leaves none: still a tunnel release completion.
  ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(2, {5, 6})), 0u);
  ASSERT_EQ(confirm(0x3021, cnf71(2, {{5, 0}, {6, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"tunnelRelease ue=2 result=0"}));
  EXPECT_EQ(ue(2).bearer[0].bearerState, PsRelayBearer_free);

  established(2, {{5, 0x10}, {6, 0x20}});
  ASSERT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {2}), 0u);
  EXPECT_EQ(shm.sent.at(0).record, hexBytes("000202 0505C0A8010A00050002 0606C0A8010A00060002"));
  ASSERT_EQ(confirm(0x3021, cnf71(2, {{5, 0}, {6, 255}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=2 result=1"}));
  EXPECT_EQ(ue(2).bearer[1].bearerState, PsRelayBearer_free);
}

TEST_F(PsRelayTest, AReleaseConfirmWhileABearerIsStillInSetupKeepsItAndFails) {
  established(2, {{5, 0x10}});
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(2, {{6, 0x20}})), 0u);
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    ue(2).bearer[0].bearerState = PsRelayBearer_releasePending;
    ue(2).pendingRelease = PsRelayRelease_tunnel;
  }
  ASSERT_EQ(confirm(0x3021, cnf71(2, {{5, 0}})), 0u);
  EXPECT_EQ(ue(2).bearer[1].bearerState, PsRelayBearer_setupPending);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"tunnelRelease ue=2 result=1"}));
  EXPECT_TRUE(log_.contains("Unexpected tunnel state (2:1 = 1)"));
}

TEST_F(PsRelayTest, AFailedForwardingItemLeavesTheBearersOwnTunnel) {
  established(5, {{6, 0x77}, {7, 0x78}});
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 5;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = 6;
  ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, fwd), 0u);
  ASSERT_EQ(confirm(0x302f, cnf71(5, {{6, 255}})), 0u);
  EXPECT_EQ(ue(5).bearer[0].bearerState, PsRelayBearer_active);
  EXPECT_EQ(ue(5).ueState, PsRelayUe_idle);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"fwdSetup ue=5 result=0"}));
}

TEST_F(PsRelayTest, AConfirmInTheWrongStateMovesBearersButReportsNothing) {
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    ue(4).ueState = PsRelayUe_idle;
  }
  EXPECT_NE(confirm(0x301d, cnf71(4, {})), 0u);
  EXPECT_EQ(ue(4).bearer[0].bearerState, PsRelayBearer_active);
  EXPECT_TRUE(dsc.take().empty());
  EXPECT_TRUE(log_.contains("Not expecting gtpSetupCnf in this state 0"));
}

TEST_F(PsRelayTest, AnUnpublishedCompletionLeavesTheUePending) {
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
  dsc.failPublish = true;
  log_.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  EXPECT_NE(confirm(0x301d, cnf71(4, {})), 0u);
  EXPECT_EQ(ue(4).ueState, PsRelayUe_setupPending);
  // The confirm operation's own lines, not its steps'.
  EXPECT_TRUE(log_.contains("|gtpSetupCnf|sendTunnelSetupComplete failed")) << log_.text();
  EXPECT_TRUE(log_.contains("|gtpSetupCnf|returnCode = 1")) << log_.text();
}

// ---- bad requests: a failure completion, nothing sent, the table as it was ----------------

struct BadRequestCase {
  const char* name;
  std::function<GBL::CmnResult()> request;
  const char* completion;
  const char* line;
  const char* function;  // the operation the line names: the handler or its packing operation
  int times = 1;         // how often the line is written
};

class BadRequestTest : public PsRelayTest, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BadRequestTest, IsAnsweredWithAFailureAndChangesNothing) {
  established(1, {{5, 0x10}});
  PsRelayUeEntry before = ue(1);
  const BadRequestCase& c = GetParam();
  EXPECT_NE(c.request(), 0u);
  EXPECT_TRUE(shm.sent.empty());
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{c.completion}));
  EXPECT_EQ(log_.count(std::string("|") + c.function + "|" + c.line), c.times) << log_.text();
  EXPECT_EQ(std::memcmp(&before, &ue(1), sizeof before), 0);
}

GBL::CmnResult setup(GBL::StackPsRelay_tunnelSetupReq const& r) {
  return caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, r);
}
GBL::StackPsRelay_tunnelSetupReq withV6() {
  auto r = setupOf(1, {{6, 0x10}});
  r.tunnelList.config[0].remoteIpAddr.type = GBL::IpAddrType_IPv6;
  return r;
}
GBL::StackPsRelay_tunnelSetupReq nineBearers() {
  auto r = setupOf(1, {{6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}});
  r.tunnelList.numConfigs = 9;
  return r;
}
// The EGTP configurations unreadable: the cell's, or the cell's and the UE's, and none read
// before.
struct UnreadableCellEgtp : DatastoreGen::DDOrvantaEnbCellConfigProd {
  GBL::CmnResult getEgtpConfigGen(GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen&, char const*) override {
    return GBL::RESULT_FAILURE;
  }
};
struct UnreadableUeEgtp : DatastoreGen::DDOrvantaEnbUeSpecificConfigProd {
  GBL::CmnResult getEgtpConfig(GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig&, GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e,
                               char const*) override {
    return GBL::RESULT_FAILURE;
  }
};
// Nothing read before either (what was read is kept for an unreadable datastore).
GBL::CmnResult withoutEgtp(bool ueToo, std::function<GBL::CmnResult()> request) {
  psRelayForgetEgtp();
  UnreadableCellEgtp cells;
  UnreadableUeEgtp ues;
  GBL::ScopedOverride noCell(DatastoreGen::DDOrvantaEnbCellConfigInterface::get(), cells);
  if (!ueToo) return request();
  GBL::ScopedOverride noUe(DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get(), ues);
  return request();
}
GBL::StackPsRelay_tunnelHoSetupReq handinOf(std::uint8_t ue, std::uint8_t bearer) {
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = ue;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {bearer, ipv4(0x0A000001), 0x1234, {}, 0, 0};
  return ho;
}
GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwdNoActive() {
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t f{};
  f.ueIdx = 1;
  f.tunnelList.numBearers = 1;
  f.tunnelList.bearer[0].bearerId = 9;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRequestTest,
    ::testing::Values(
        BadRequestCase{"UeIndexOutsideTheTable", [] { return setup(setupOf(64, {{5, 1}})); }, "setup ue=64 result=1",
                       "UE index 64 outside the tunnel table", "caviumHandleTunnelSetupRequest"},
        BadRequestCase{"NineBearers", [] { return setup(nineBearers()); }, "setup ue=1 result=1", "Too many bearers 8",
                       "pack_GtpSetupReq"},
        // A list too long is refused once the configurations of its first eight items are read.
        BadRequestCase{"NineBearersReadTheFirstEight",
                       [] { return withoutEgtp(true, [] { return setup(nineBearers()); }); }, "setup ue=1 result=1",
                       "DsApplicationUeSpecificConfigInterface().getEgtpConfig failed", "pack_GtpSetupReq", 8},
        BadRequestCase{"NineBearersRefusedAfterTheReads",
                       [] { return withoutEgtp(true, [] { return setup(nineBearers()); }); }, "setup ue=1 result=1",
                       "Too many bearers 8", "pack_GtpSetupReq"},
        BadRequestCase{"NoBearers", [] { return setup(setupOf(1, {})); }, "setup ue=1 result=1",
                       "UE 1: tunnel setup without bearers", "pack_GtpSetupReq"},
        BadRequestCase{"BearerHeldAlready", [] { return setup(setupOf(1, {{5, 1}})); }, "setup ue=1 result=1",
                       "UE 1 already holds bearer 5", "pack_GtpSetupReq"},
        BadRequestCase{"BearerTwiceInOneRequest", [] { return setup(setupOf(1, {{6, 1}, {6, 2}})); },
                       "setup ue=1 result=1", "UE 1: a bearer is listed twice", "pack_GtpSetupReq"},
        BadRequestCase{"RemoteNotIpv4", [] { return setup(withV6()); }, "setup ue=1 result=1",
                       "UE 1 bearer 6: remote address of type 2 is not IPv4", "pack_GtpSetupReq"},
        BadRequestCase{"FirstWhileTunnelsAreHeld", [] { return setup(setupOf(1, {{6, 1}}, true)); },
                       "setup ue=1 result=1", "UE 1 still holds 1 tunnels", "pack_GtpSetupReq"},
        BadRequestCase{"ReleaseOfAnUnknownBearer",
                       [] { return caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(1, {9, 5})); },
                       "tunnelRelease ue=1 result=1", "Can't get the IP address of the remote endpoint",
                       "pack_GtpReleaseReq"},
        BadRequestCase{"ReleaseOfATooLongList",
                       [] {
                         auto r = releaseOf(1, {5});
                         r.tunnelList.numBearers = 200;
                         return caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, r);
                       },
                       "tunnelRelease ue=1 result=1", "Too many bearers 8", "pack_GtpReleaseReq"},
        BadRequestCase{"ForwardingWithoutAnActiveBearer",
                       [] { return caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, fwdNoActive()); },
                       "fwdSetup ue=1 result=1", "UE 1: no listed bearer has an active tunnel",
                       "pack_GtpDataFwdConfigReqSetup"},
        // A failed configuration read fails the request, but the reads go on: the tunnel
        // setup reads the cell's EGTP configuration for each item, the handover setup once.
        BadRequestCase{"CellEgtpUnreadableForEachItem",
                       [] { return withoutEgtp(false, [] { return setup(setupOf(1, {{6, 1}, {7, 2}})); }); },
                       "setup ue=1 result=1", "DsApplicationUeSpecificConfigInterface().getEgtpConfigGen failed",
                       "pack_GtpSetupReq", 2},
        BadRequestCase{"HandinWithNoEgtpReadable",
                       [] {
                         return withoutEgtp(true, [] {
                           return caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, handinOf(1, 6));
                         });
                       },
                       "hoSetup ue=1 result=1", "DsApplicationUeSpecificConfigInterface().getEgtpConfig failed",
                       "pack_GtpHoSetupReq"}),
    [](const ::testing::TestParamInfo<BadRequestCase>& i) { return std::string(i.param.name); });

// An unreadable platform type is told by the datastore access alone: choosing the layout
// writes no line of its own.
struct UnreadablePlatform : DatastoreGen::DDOrvantaEnbGeneralConfigProd {
  GBL::CmnResult getPlatformConfig(GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig&, char const*) override {
    return GBL::RESULT_FAILURE;
  }
};
TEST_F(PsRelayTest, AnUnreadablePlatformTypeWritesNoLineOfTheRelay) {
  log_.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  {
    UnreadablePlatform platform;
    GBL::ScopedOverride noPlatform(DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get(), platform);
    EXPECT_FALSE(psRelayLoadLayout());
  }
  EXPECT_EQ(log_.count("|STCK_UPLN"), 0) << log_.text();
}

// A packing operation that builds no record still writes its exit line, with the length 0.
TEST_F(PsRelayTest, APackingThatBuildsNoRecordWritesItsExitLine) {
  established(1, {{5, 0x10}});
  log_.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  const struct {
    std::function<GBL::CmnResult()> request;
    const char* exit;
  } rows[] = {
      {[] { return setup(nineBearers()); }, "EXIT pack_GtpSetupReq offset = 0"},
      {[] { return caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(1, {9})); },
       "EXIT pack_GtpReleaseReq offset = 0"},
      {[] { return caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, fwdNoActive()); },
       "EXIT pack_GtpDataFwdConfigReqSetup offset = 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exit);
    log_.clear();
    EXPECT_NE(row.request(), 0u);
    const std::vector<std::string> traces = log_.traces("STCK_UPLN");
    EXPECT_NE(std::find(traces.begin(), traces.end(), row.exit), traces.end()) << log_.text();
  }
}

// A UE index past the tunnel table is refused by every handler, and each still writes its exit.
TEST_F(PsRelayTest, AnIndexOutsideTheTableIsRefusedWithTheHandlersExitLine) {
  log_.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  constexpr std::uint8_t kOutside = 64;
  const struct {
    std::function<GBL::CmnResult()> request;
    const char* exit;
  } rows[] = {
      {[] { return setup(setupOf(kOutside, {{5, 1}})); }, "EXIT caviumHandleTunnelSetupRequest returnCode = 1"},
      {[] { return caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, handinOf(kOutside, 6)); },
       "EXIT caviumHandleTunnelHoSetupRequest returnCode = 1"},
      {[] { return caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(kOutside, {5})); },
       "EXIT caviumHandleTunnelReleaseRequest returnCode = 1"},
      {[] { return caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {kOutside}); },
       "EXIT caviumHandleUeReleaseRequest returnCode = 1"},
      {[] {
         auto f = fwdNoActive();
         f.ueIdx = kOutside;
         return caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, f);
       },
       "EXIT caviumHandleTunnelDataFwdSetupRequest returnCode = 1"},
      {[] {
         GBL::StackPsRelay_tunnelDataFwdReleaseReq_t f{};
         f.ueIdx = kOutside;
         return caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_dataSessionControl, f);
       },
       "EXIT caviumHandleTunnelDataFwdReleaseRequest returnCode = 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exit);
    log_.clear();
    EXPECT_NE(row.request(), 0u);
    EXPECT_TRUE(shm.sent.empty());
    const std::vector<std::string> traces = log_.traces("STCK_UPLN");
    EXPECT_NE(std::find(traces.begin(), traces.end(), row.exit), traces.end()) << log_.text();
  }
}

// Nothing to release is not a failure: the UE release completes at once, with success, and no
// record goes to upcore (which would answer an empty release with nothing).
TEST_F(PsRelayTest, AUeReleaseWithNoTunnelCompletesWithSuccessAndSendsNothing) {
  EXPECT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {7}), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=7 result=0"}));
  EXPECT_TRUE(shm.sent.empty());
  EXPECT_TRUE(log_.contains("UE 7 holds no tunnel: released without a record"));
  // Once its tunnels are released, a second UE release finds nothing either.
  established(7, {{5, 0x10}});
  ASSERT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {7}), 0u);
  ASSERT_EQ(confirm(0x3021, cnf71(7, {{5, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=7 result=0"}));
  shm.sent.clear();
  EXPECT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {7}), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=7 result=0"}));
  EXPECT_TRUE(shm.sent.empty());
}

TEST_F(PsRelayTest, AFullRingAnswersFailureAndPutsTheTableBack) {
  established(1, {{5, 0x10}});
  PsRelayUeEntry before = ue(1);
  shm.full = true;
  EXPECT_NE(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(1, {{6, 0x20}})), 0u);
  EXPECT_NE(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {1}), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=1 result=1", "ueRelease ue=1 result=1"}));
  EXPECT_TRUE(log_.contains(":ShmMgrInterface::get().sendGtpSetupReq failed"));
  EXPECT_EQ(std::memcmp(&before, &ue(1), sizeof before), 0);
}

// ---- a core lost: the slots free at once, upcore's late answers taken quietly --------------

struct CoreLossCase {
  const char* name;
  bool userPlane;                   // upcore held up and back (else the firmware lost)
  std::function<void()> awaiting;   // what UE 3, holding bearer 5, awaits at the loss
  bool ringFull;                    // the release cannot be sent
  std::vector<std::string> completions;
  // upcore's answers that come late: before a new UE's set-up on the index, and while it waits
  std::vector<std::pair<unsigned, Bytes>> lateBefore, lateWhileSettingUp;
};

class CoreLossTest : public PsRelayTest, public ::testing::WithParamInterface<CoreLossCase> {};

// The UE's slots are free as soon as the loss is known, whether upcore answers the release or
// not: a new UE on the index gets its tunnel at once. What the entry awaited is completed at
// the loss; the answers upcore sends late change nothing and write no error; the new UE's own
// confirm completes its set-up.
TEST_P(CoreLossTest, FreesTheSlotsAtOnceAndTakesLateAnswersQuietly) {
  const CoreLossCase& c = GetParam();
  established(3, {{5, 0x10}});
  if (c.awaiting) c.awaiting();
  shm.sent.clear();
  (void)dsc.take();
  shm.full = c.ringFull;
  caviumPsRelayDropUe(3, c.userPlane);
  if (c.userPlane) {
    EXPECT_TRUE(shm.sent.empty()) << "nothing to a lost user plane";
    EXPECT_TRUE(dsc.take().empty());
    caviumPsRelayUserPlaneBack(true);
  }
  EXPECT_EQ(dsc.take(), c.completions);
  for (const char* error : {"sendUeReleaseComplete failed", "sendTunnelReleaseComplete failed"}) {
    EXPECT_FALSE(log_.contains(error)) << log_.text();  // the completions went out
  }
  EXPECT_TRUE(log_.contains(c.ringFull ? "UE 3: its tunnels are freed with the lost core, their release did not reach upcore"
                                       : "UE 3: its tunnels are freed with the lost core, their release sent to upcore"))
      << log_.text();
  ASSERT_EQ(shm.sent.size(), c.ringFull ? 0u : 1u);
  if (!c.ringFull) {  // the UE release of all its tunnels
    EXPECT_EQ(shm.sent[0].signal, 0x3020u);
    EXPECT_EQ(Bytes(shm.sent[0].record.begin(), shm.sent[0].record.begin() + 2), (Bytes{0, 3}));
  }
  for (auto const& slot : ue(3).bearer) EXPECT_EQ(slot.bearerState, PsRelayBearer_free);
  EXPECT_EQ(ue(3).ueState, PsRelayUe_idle);
  EXPECT_EQ(ue(3).pendingRelease, PsRelayRelease_none);

  shm.full = false;
  for (auto const& late : c.lateBefore) EXPECT_EQ(confirm(late.first, late.second), 0u);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{5, 0x30}}, true)), 0u)
      << log_.text();
  for (auto const& late : c.lateWhileSettingUp) EXPECT_EQ(confirm(late.first, late.second), 0u);
  EXPECT_TRUE(dsc.take().empty());
  EXPECT_EQ(ue(3).bearer[0].bearerState, PsRelayBearer_setupPending);
  EXPECT_EQ(ue(3).ueState, PsRelayUe_setupPending);
  if (!c.lateBefore.empty() || !c.lateWhileSettingUp.empty()) {
    EXPECT_TRUE(log_.contains("answers a record that ended with a lost core: taken"));
  }
  for (const char* error : {"Unexpected tunnel state", "Not expecting", "already holds"}) {
    EXPECT_FALSE(log_.contains(error)) << log_.text();
  }
  ASSERT_EQ(confirm(0x301d, cnf71(3, {{5, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=3 result=0 [5:50003]"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreLossTest,
    ::testing::Values(
        CoreLossCase{"FirmwareLost", false, nullptr, false, {"ueRelease ue=3 result=0"}, {},
                     {{0x3021, cnf71(3, {{5, 0}})}}},
        CoreLossCase{"FirmwareLostUnanswered", false, nullptr, false, {"ueRelease ue=3 result=0"}, {}, {}},
        CoreLossCase{"FirmwareLostWithASetUpAwaited", false,
                     [] {
                       ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{6, 0x20}})), 0u);
                     },
                     false,
                     {"setup ue=3 result=1", "ueRelease ue=3 result=0"},
                     {{0x301d, cnf71(3, {{6, 0}})}},
                     {{0x3021, cnf71(3, {{5, 0}, {6, 0}})}}},
        CoreLossCase{"FirmwareLostWithATunnelReleaseAwaited", false,
                     [] {
                       ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(3, {5})), 0u);
                     },
                     false,
                     {"tunnelRelease ue=3 result=0", "ueRelease ue=3 result=0"},
                     {},
                     {{0x3021, cnf71(3, {{5, 0}})}, {0x3021, cnf71(3, {{5, 0}})}}},
        CoreLossCase{"FirmwareLostOnAFullRing", false, nullptr, true, {"ueRelease ue=3 result=1"}, {}, {}},
        CoreLossCase{"UserPlaneHeldUpAndBack", true, nullptr, false, {"ueRelease ue=3 result=0"}, {},
                     {{0x3021, cnf71(3, {{5, 0}})}}}),
    [](const ::testing::TestParamInfo<CoreLossCase>& i) { return std::string(i.param.name); });

// On an index that still owes the release answer of a UE a lost core took, the new UE's own
// release is awaited: its confirm frees the bearer released and completes, however the table
// tells the wait (by the kind of release asked, or by a bearer awaiting its release alone, as a
// table that lost the kind holds it), and the answer owed stays owed for the next confirm.
TEST_F(PsRelayTest, AReleaseAwaitedOnAnIndexOwingALostCoresAnswerTakesItsConfirm) {
  for (const bool kindKept : {true, false}) {
    SCOPED_TRACE(kindKept ? "the kind of release kept" : "a bearer awaiting its release alone");
    caviumPsRelayUserPlaneBack(false);  // nothing owed from the row before
    established(3, {{5, 0x10}});
    caviumPsRelayDropUe(3, false);  // its release sent to upcore: that answer is owed
    (void)dsc.take();
    established(3, {{5, 0x30}, {6, 0x40}});
    ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(3, {5})), 0u);
    if (!kindKept) {
      std::lock_guard<std::mutex> hold(psRelayTableLock());
      ue(3).pendingRelease = PsRelayRelease_none;
    }
    log_.clear();
    ASSERT_EQ(confirm(0x3021, cnf71(3, {{5, 0}})), 0u);
    EXPECT_EQ(ue(3).bearer[0].bearerState, PsRelayBearer_free);
    EXPECT_EQ(ue(3).bearer[1].bearerState, PsRelayBearer_active);
    EXPECT_EQ(dsc.take(), (std::vector<std::string>{"tunnelRelease ue=3 result=0"}));
    EXPECT_FALSE(log_.contains("answers a record that ended with a lost core")) << log_.text();
    ASSERT_EQ(confirm(0x3021, cnf71(3, {{5, 0}})), 0u);  // nothing awaited now: the owed answer
    EXPECT_TRUE(log_.contains("GtpReleaseCnf for UE 3 answers a record that ended with a lost core: taken")) << log_.text();
    EXPECT_TRUE(dsc.take().empty());
    EXPECT_EQ(ue(3).bearer[1].bearerState, PsRelayBearer_active);
  }
}

// Each completion the data session control refuses is told under the operation that sent it:
// a confirm's, a request answered at once, a failure completion, and those of a core's loss.
TEST_F(PsRelayTest, ACompletionTheDataSessionControlRefusesIsToldUnderItsOperation) {
  auto fwdSetup = [] {
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
    fwd.ueIdx = 5;
    fwd.tunnelList.numBearers = 1;
    fwd.tunnelList.bearer[0].bearerId = 6;
    return caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, fwd);
  };
  auto fwdRelease = [] {
    GBL::StackPsRelay_tunnelDataFwdReleaseReq_t rel{};
    rel.ueIdx = 5;
    rel.tunnelList.numBearers = 1;
    rel.tunnelList.bearer[0] = {6, GBL::kFwdDlPresent, ipv4(0x0A000002), 0x11, 0x22};
    return caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_dataSessionControl, rel);
  };
  const struct {
    const char* what;
    std::function<void()> before;  // with the completions taken
    std::function<void()> refused;  // with the completions refused
    std::vector<std::string> lines;
  } rows[] = {
      {"hand-in set-up confirmed",
       [] { ASSERT_EQ(caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, handinOf(8, 6)), 0u); },
       [] { (void)confirm(0x301d, cnf71(8, {})); }, {"|gtpSetupCnf|sendTunnelHoSetupComplete failed"}},
      {"forwarding set up", [&] { ASSERT_EQ(fwdSetup(), 0u); }, [] { (void)confirm(0x302f, cnf71(5, {})); },
       {"|gtpDataFwdCnf|sendTunnelDataFwdSetupComplete failed"}},
      {"forwarding released", [&] { ASSERT_EQ(fwdRelease(), 0u); }, [] { (void)confirm(0x302f, cnf71(5, {})); },
       {"|gtpDataFwdCnf|sendTunnelDataFwdReleaseComplete failed"}},
      {"tunnel released",
       [] { ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(5, {6})), 0u); },
       [] { (void)confirm(0x3021, cnf71(5, {})); }, {"|gtpReleaseCnf|sendTunnelReleaseComplete failed"}},
      {"UE released", [] { ASSERT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {5}), 0u); },
       [] { (void)confirm(0x3021, cnf71(5, {})); }, {"|gtpReleaseCnf|sendUeReleaseComplete failed"}},
      {"UE without a tunnel released", nullptr,
       [] { (void)caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {7}); },
       {"|caviumHandleUeReleaseRequest|sendUeReleaseComplete failed"}},
      {"request refused", nullptr, [] { (void)setup(setupOf(64, {{5, 1}})); },
       {"|caviumHandleTunnelSetupRequest|failure completion of UE 64 not published"}},
      {"set-up delivered again",
       [] {
         ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
         ASSERT_EQ(confirm(0x301d, cnf71(4, {{5, 0}})), 0u);
       },
       [] { (void)caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})); },
       {"|caviumHandleTunnelSetupRequest|the repeated set-up's completion of UE 4 not published"}},
      {"core lost awaiting a tunnel release",
       [] { ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(5, {6})), 0u); },
       [] { caviumPsRelayDropUe(5, false); },
       {"|caviumPsRelayDropUe|sendTunnelReleaseComplete failed", "|caviumPsRelayDropUe|sendUeReleaseComplete failed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    clearTable();
    caviumPsRelayUserPlaneBack(false);
    dsc.failPublish = false;
    established(5, {{6, 0x77}});
    if (row.before) row.before();
    (void)dsc.take();
    log_.clear();
    dsc.failPublish = true;
    row.refused();
    dsc.failPublish = false;
    for (const std::string& line : row.lines) EXPECT_EQ(log_.count(line), 1) << line << "\n" << log_.text();
  }
}

// A new upcore (its start count moved) may hold the tunnels whose set-ups reached it after its
// start and before the round that read the count: the UE dropped at that round has its
// tunnels released there as the held-up one's are, its answer taken quietly; a new UE on the
// index then gets its tunnel.
TEST_F(PsRelayTest, ANewUserPlaneIsToldToReleaseTheTunnelsOfTheUesDroppedWithTheOldOne) {
  established(3, {{5, 0x10}});
  shm.sent.clear();
  (void)dsc.take();
  caviumPsRelayDropUe(3, true);
  EXPECT_TRUE(shm.sent.empty()) << "nothing to a lost user plane";
  caviumPsRelayUserPlaneBack(false);
  ASSERT_EQ(shm.sent.size(), 1u);
  EXPECT_EQ(shm.sent[0].signal, 0x3020u);
  EXPECT_EQ(Bytes(shm.sent[0].record.begin(), shm.sent[0].record.begin() + 3), (Bytes{0, 3, 1}));
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=3 result=0"}));
  EXPECT_TRUE(log_.contains("UE 3: its tunnels are released in the new user plane")) << log_.text();
  EXPECT_EQ(confirm(0x3021, cnf71(3, {{5, 1}})), 0u);  // it did not hold it: answered all the same
  EXPECT_TRUE(log_.contains("answers a record that ended with a lost core: taken"));
  (void)confirm(0x3021, cnf71(3, {{5, 0}}));  // one answer was owed, not two: this one is not taken quietly
  EXPECT_EQ(log_.count("answers a record that ended with a lost core: taken"), 1) << log_.text();
  (void)dsc.take();
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{5, 0x30}}, true)), 0u);
  ASSERT_EQ(confirm(0x301d, cnf71(3, {{5, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=3 result=0 [5:50003]"}));
  EXPECT_FALSE(log_.contains("tunnel release failure")) << log_.text();
}

// A set-up for the index of a UE dropped with a lost core, before any UE holds the index again
// (the dropped UE's set-up came late), is refused: nobody would release its tunnel. Once a UE
// holds the index its set-ups are taken; indexes no loss touched are never checked.
namespace heldcheck {
bool held[kPsRelayUes] = {};
bool ueHeld(std::uint8_t ueIdx) {
  if (ueIdx >= kPsRelayUes) {
    ADD_FAILURE() << "the held check asked for index " << static_cast<unsigned>(ueIdx) << ", outside the table";
    return false;
  }
  return held[ueIdx];
}
}  // namespace heldcheck

TEST_F(PsRelayTest, ASetUpForAnIndexWhoseUeWentWithALostCoreIsRefusedUntilAUeHoldsItAgain) {
  psRelaySetUeHeldCheck(heldcheck::ueHeld);
  caviumPsRelayDropUe(6, true);
  caviumPsRelayDropUe(7, false);
  caviumPsRelayUserPlaneBack(false);
  EXPECT_NE(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(6, {{5, 0x10}})), 0u);
  EXPECT_NE(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(7, {{5, 0x10}})), 0u);
  EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(8, {{5, 0x10}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=6 result=1", "setup ue=7 result=1"}));
  EXPECT_TRUE(log_.contains("UE index 6 holds no UE since its UE went with a lost core: the tunnel set-up is refused"))
      << log_.text();
  ASSERT_EQ(shm.sent.size(), 1u);  // UE 8's
  heldcheck::held[6] = true;
  EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(6, {{5, 0x10}})), 0u);
  heldcheck::held[6] = false;
  EXPECT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {6}), 0u);
  // The index served a UE again: its next set-ups are no more checked against the loss.
  EXPECT_EQ(ue(6).ueState, PsRelayUe_setupPending);
  // Once a UE held the index the loss is forgotten: set up again on the idle index, it is taken.
  caviumPsRelayDropUe(9, false);
  heldcheck::held[9] = true;
  established(9, {{5, 0x10}});
  heldcheck::held[9] = false;
  EXPECT_EQ(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {9}), 0u);
  EXPECT_EQ(confirm(0x3021, cnf71(9, {{5, 0}})), 0u);
  EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(9, {{5, 0x20}})), 0u) << log_.text();
  // With the check installed the table's bound still comes first: index 64 is refused as
  // outside the table, and nothing past the loss marks is read (a sanitized build reports it).
  (void)dsc.take();
  EXPECT_NE(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(64, {{5, 0x10}})), 0u);
  EXPECT_TRUE(log_.contains("UE index 64 outside the tunnel table")) << log_.text();
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=64 result=1"}));
  psRelaySetUeHeldCheck(nullptr);
  caviumPsRelayDropUe(7, true);  // without the check nothing is refused
  EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(7, {{5, 0x10}})), 0u);
}

// ---- the EGTP configuration: kept while the datastore is unreachable ----------------------

// The test program's Redis held up (SIGSTOP) for the scope: every read waits out its time-out.
class FrozenRedis {
 public:
  FrozenRedis() : pid_(enbtest::sharedRedis().pid()) { frozen_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
  ~FrozenRedis() {
    if (frozen_) (void)::kill(pid_, SIGCONT);
  }
  FrozenRedis(FrozenRedis const&) = delete;
  FrozenRedis& operator=(FrozenRedis const&) = delete;
  bool frozen() const { return frozen_; }

 private:
  pid_t pid_;
  bool frozen_ = false;
};

// Read at the relay's start and kept: with the datastore unreachable a tunnel is set up from
// what was read, also once a change notice has dropped the datastore's copies (the set-up
// warns that it uses what was read before). Once the datastore answers again, the next set-up
// after a change notice reads the changed value.
TEST_F(PsRelayTest, TheEgtpConfigurationReadAtStartIsKeptWhileTheDatastoreIsUnreachable) {
  caviumPsRelayStart();
  psRelaySetLayout(GtpLayout::k71xx);  // whatever the fixture's platform type chose
  constexpr unsigned kDeliveryOrder = 3 + 18;  // of the first 71xx set-up item
  {
    FrozenRedis frozen;
    ASSERT_TRUE(frozen.frozen());
    EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(1, {{5, 0x10}})), 0u) << log_.text();
    DsRecords::invalidatePath("/enb-internal/egtp");
    EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(2, {{5, 0x10}})), 0u) << log_.text();
    EXPECT_TRUE(log_.contains("UE 2: the EGTP configuration could not be read, the one read before is used")) << log_.text();
    // A UM bearer's set-up takes the UM configuration read before, not the AM one.
    auto um = setupOf(4, {{5, 0x10}});
    um.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbUm;
    EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, um), 0u) << log_.text();
  }
  ASSERT_EQ(shm.sent.size(), 3u);
  EXPECT_EQ(shm.sent[0].record.at(kDeliveryOrder), 1u);  // drbAm as stored
  EXPECT_EQ(shm.sent[1].record.at(kDeliveryOrder), 1u);
  EXPECT_EQ(shm.sent[2].record.at(kDeliveryOrder), 0u);  // drbUm as stored
  EXPECT_FALSE(log_.contains("getEgtpConfigGen failed")) << log_.text();
  EXPECT_FALSE(log_.contains("getEgtpConfig failed")) << log_.text();
  EXPECT_EQ(dsc.take(), std::vector<std::string>{});

  seed("/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbAm']", {{"egtp-config-type", "drbAm"}, {"delivery-order", "0"}});
  DsRecords::invalidatePath("/enb-internal/egtp/ue-egtp-config");
  EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{5, 0x10}})), 0u) << log_.text();
  ASSERT_EQ(shm.sent.size(), 4u);
  EXPECT_EQ(shm.sent[3].record.at(kDeliveryOrder), 0u);
  // Only the set-ups that took the kept configuration say so: not the one its cache served,
  // nor the one after the outage.
  for (const char* read : {"UE 1: ", "UE 3: "}) {
    EXPECT_FALSE(log_.contains(std::string(read) + "the EGTP configuration could not be read")) << log_.text();
  }
  caviumPsRelayStop();
}

// ---- bad confirms: a clear line, the table consistent --------------------------------------

TEST_F(PsRelayTest, ConfirmsOutsideTheTableOrShorterThanTheirHeaderAreDropped) {
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
  EXPECT_NE(confirm(0x301d, Bytes{0, 4}), 0u);
  EXPECT_NE(confirm(0x301d, cnf71(64, {})), 0u);
  EXPECT_NE(confirm(0x3021, Bytes{0x01, 0x04, 0}), 0u);  // 16-bit index 260
  EXPECT_TRUE(log_.contains("|gtpSetupCnf|GtpSetupCnf of 2 bytes is shorter than its 3-byte header")) << log_.text();
  EXPECT_TRUE(log_.contains("|gtpSetupCnf|GtpSetupCnf for UE 64 outside the tunnel table"));
  EXPECT_TRUE(log_.contains("|gtpReleaseCnf|GtpReleaseCnf for UE 260 outside the tunnel table"));
  EXPECT_TRUE(dsc.take().empty());
  EXPECT_EQ(ue(4).bearer[0].bearerState, PsRelayBearer_setupPending);
}

TEST_F(PsRelayTest, AConfirmAnnouncingMoreItemsThanItCarriesReadsOnlyItsBytesAndFails) {
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}, {6, 0x20}})), 0u);
  ASSERT_EQ(confirm(0x301d, cnf71(4, {{6, 255}}, 200)), 0u);
  EXPECT_TRUE(log_.contains("announces 200 items, 1 fit its 6 bytes"));
  EXPECT_EQ(ue(4).bearer[1].bearerState, PsRelayBearer_free);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=4 result=1 [5:50004]"}));
}

// ---- two threads: requests on one, confirms on the other -----------------------------------

TEST_F(PsRelayTest, RequestsAndConfirmsFromTwoThreadsKeepTheTableConsistent) {
  constexpr int kRounds = 300;
  std::thread confirms([] {
    for (int i = 0; i < kRounds; ++i) {
      (void)confirm(0x301d, cnf71(9, {}));
      (void)confirm(0x3021, cnf71(9, {{5, 0}}));
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    (void)caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(9, {{5, 0x10}}));
    (void)caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {9});
  }
  confirms.join();
  std::lock_guard<std::mutex> hold(psRelayTableLock());
  unsigned held = 0;
  for (auto const& slot : ue(9).bearer) held += slot.bearerState != PsRelayBearer_free ? 1 : 0;
  EXPECT_LE(held, 1u);  // bearer 5 is never entered twice
}

}  // namespace

namespace {

// A core's loss ends the UE's entry: the same set-up that comes after it is a new one, carried
// out (its record goes to upcore, its completion waits for upcore's confirm), never answered
// as a repeat of the set-up before the loss, whose tunnels the loss released.
TEST_F(PsRelayTest, TheSameSetUpAfterACoresLossIsCarriedOutAgain) {
  const struct Case {
    const char* name;
    bool userPlaneLost;
  } cases[] = {{"the firmware lost", false}, {"the user plane lost and back in the same process", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    established(5, {{5, 0x10}});
    caviumPsRelayDropUe(5, c.userPlaneLost);
    if (c.userPlaneLost) caviumPsRelayUserPlaneBack(true);
    (void)dsc.take();
    shm.sent.clear();
    log_.clear();
    ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(5, {{5, 0x10}})), 0u);
    EXPECT_EQ(shm.sent.size(), 1u) << "the set-up's record goes to upcore";
    EXPECT_TRUE(dsc.take().empty()) << "its completion waits for upcore's confirm";
    EXPECT_FALSE(log_.contains("came again")) << log_.text();
    EXPECT_EQ(ue(5).ueState, PsRelayUe_setupPending);
    ASSERT_EQ(confirm(0x301d, cnf71(5, {{5, 0}})), 0u);
    EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=5 result=0 [5:50005]"}));
    clearTable();
    caviumPsRelayUserPlaneBack(false);
  }
}

// A release whose completion the data session control refused is still awaited, though its
// bearers are freed: on an index that owes a lost core's release answer, the next confirm is the
// release's (its completion goes out again), not the owed one taken quietly.
TEST_F(PsRelayTest, AReleaseWhoseCompletionWasRefusedTakesTheNextConfirmOnAnIndexOwingALostCoresAnswer) {
  established(3, {{5, 0x10}});
  caviumPsRelayDropUe(3, false);  // its release sent to upcore: that answer is owed
  (void)dsc.take();
  established(3, {{5, 0x30}, {6, 0x40}});
  ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(3, {5})), 0u);
  dsc.failPublish = true;
  EXPECT_NE(confirm(0x3021, cnf71(3, {{5, 0}})), 0u);
  dsc.failPublish = false;
  (void)dsc.take();
  EXPECT_EQ(ue(3).bearer[0].bearerState, PsRelayBearer_free);
  log_.clear();
  ASSERT_EQ(confirm(0x3021, cnf71(3, {{5, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"tunnelRelease ue=3 result=0"}));
  EXPECT_FALSE(log_.contains("answers a record that ended with a lost core")) << log_.text();
  EXPECT_EQ(ue(3).bearer[1].bearerState, PsRelayBearer_active);
  ASSERT_EQ(confirm(0x3021, cnf71(3, {{5, 0}})), 0u);  // nothing awaited now: the owed answer
  EXPECT_TRUE(log_.contains("GtpReleaseCnf for UE 3 answers a record that ended with a lost core: taken")) << log_.text();
  EXPECT_TRUE(dsc.take().empty());
}

}  // namespace

namespace {

// The relay's repeat memory takes only the same set-up as its repeat: two set-ups of one UE with
// none between that differ in any one field, of the request or of one of its items, are two
// requests (the second carried out as a new one, here refused onto the first's pending tunnel),
// never the second answered as the first. Each case changes one field; the first case changes
// none.
TEST_F(PsRelayTest, TwoSetUpsOfOneUeDifferingInAnyOneFieldAreTwoRequests) {
  using Change = std::function<void(GBL::StackPsRelay_tunnelSetupReq&)>;
  using HoChange = std::function<void(GBL::StackPsRelay_tunnelHoSetupReq&)>;
  const struct Case {
    const char* field;
    Change change;      // of the plain form (null: a handover case)
    HoChange hoChange;  // of the handover form
  } cases[] = {
      {"nothing (the same set-up)", [](auto&) {}, nullptr},
      {"the C-RNTI", [](auto& r) { ++r.crnti; }, nullptr},
      {"the first flag", [](auto& r) { r.first ^= 1; }, nullptr},
      {"the number of items", [](auto& r) { r.tunnelList.numConfigs = 1; }, nullptr},
      {"an item's bearer", [](auto& r) { r.tunnelList.config[1].bearerId = 7; }, nullptr},
      {"an item's address type", [](auto& r) { r.tunnelList.config[1].remoteIpAddr.type = GBL::IpAddrType_IPv6; }, nullptr},
      {"an item's IPv4 address", [](auto& r) { ++r.tunnelList.config[1].remoteIpAddr.in4Addr; }, nullptr},
      {"an item's IPv6 address", [](auto& r) { r.tunnelList.config[1].remoteIpAddr.in6Addr[15] = 1; }, nullptr},
      {"an item's remote TEID", [](auto& r) { ++r.tunnelList.config[1].remoteTeId; }, nullptr},
      {"an item's QCI", [](auto& r) { r.tunnelList.config[1].qci = 8; }, nullptr},
      {"an item's QCI configuration",
       [](auto& r) { r.tunnelList.config[1].rrcErbCfg.erbConfig = static_cast<GBL::DsApplicationErbQciConfigType_e>(1); },
       nullptr},
      {"an item's local PDCP configuration",
       [](auto& r) { r.tunnelList.config[1].rrcErbCfg.erbPdcpCfgLocal = static_cast<GBL::DsApplicationErbPdcpCfgType_e>(1); },
       nullptr},
      {"an item's uplink RLC configuration",
       [](auto& r) { r.tunnelList.config[1].rrcErbCfg.erbRlcCfgUl = static_cast<GBL::DsApplicationErbRlcCfgType_e>(1); },
       nullptr},
      {"an item's local EGTP configuration",
       [](auto& r) { r.tunnelList.config[1].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbUm; }, nullptr},
      {"nothing (the same handover set-up)", nullptr, [](auto&) {}},
      {"the handover set-up's C-RNTI", nullptr, [](auto& r) { ++r.crnti; }},
      {"the handover set-up's first flag", nullptr, [](auto& r) { r.first ^= 1; }},
      {"the handover item's SGW address", nullptr, [](auto& r) { ++r.tunnelList.bearer[0].sgwTransportLayerAddress.in4Addr; }},
      {"the handover item's SGW TEID", nullptr, [](auto& r) { ++r.tunnelList.bearer[0].sgwTeId; }},
      {"the handover item's downlink forwarding", nullptr, [](auto& r) { r.tunnelList.bearer[0].dlForwardEnabled = 0; }},
      {"the handover item's uplink forwarding", nullptr, [](auto& r) { r.tunnelList.bearer[0].ulForwardEnabled = 0; }},
      {"the handover item's local PDCP configuration", nullptr,
       [](auto& r) { r.tunnelList.bearer[0].rrcErbCfg.erbPdcpCfgLocal = static_cast<GBL::DsApplicationErbPdcpCfgType_e>(1); }},
  };
  std::uint8_t u = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ++u;  // an index of its own: nothing of the case before is remembered for it
    const bool same = std::string(c.field).rfind("nothing", 0) == 0;
    log_.clear();
    if (c.change) {
      const GBL::StackPsRelay_tunnelSetupReq first = setupOf(u, {{5, 0x10}, {6, 0x20}}, true);
      GBL::StackPsRelay_tunnelSetupReq second = first;
      c.change(second);
      ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
      (void)caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, second);
    } else {
      GBL::StackPsRelay_tunnelHoSetupReq first{};
      first.ueIdx = u;
      first.crnti = static_cast<std::uint16_t>(100 + u);
      first.first = 1;
      first.tunnelList.numBearers = 1;
      first.tunnelList.bearer[0] = {5, ipv4(0x0A000001), 0x1234, {}, 1, 1};
      GBL::StackPsRelay_tunnelHoSetupReq second = first;
      c.hoChange(second);
      ASSERT_EQ(caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
      (void)caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, second);
    }
    EXPECT_EQ(log_.contains("came again, with none between"), same) << log_.text();
    (void)dsc.take();
  }
}

// The answer kept for a set-up is its first completion: a second completion of it (upcore's
// answer to the same record come twice) never replaces it, and a repeat of the set-up is
// answered with the first.
TEST_F(PsRelayTest, ASecondCompletionNeverReplacesTheAnswerKeptForTheFirst) {
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
  ASSERT_EQ(confirm(0x301d, cnf71(4, {{5, 0}})), 0u);
  const std::vector<std::string> first = dsc.take();
  ASSERT_EQ(first, (std::vector<std::string>{"setup ue=4 result=0 [5:50004]"}));
  GBL::StackPsRelay_tunnelSetupCmpl other{};
  other.ueIdx = 4;
  other.result = GBL::RESULT_FAILURE;
  {
    std::lock_guard<std::mutex> hold(psRelayTableLock());
    psRelaySetupAnswered(4, &other, nullptr);
  }
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
  EXPECT_EQ(dsc.take(), first);
  EXPECT_EQ(shm.sent.size(), 1u);
}

// With the cell's admission installed (cellcore installs the state table's rows), a request the
// cell refuses is answered with its failure completion and nothing goes to upcore; the cell's
// line is its only line. Each kind is asked with the C-RNTI its set-up names (0 for the others).
TEST_F(PsRelayTest, ARequestTheCellRefusesIsAnsweredWithItsFailureCompletion) {
  log_.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  static std::vector<std::string> asked;
  asked.clear();
  psRelaySetUeAdmission([](const char* op, PsRelayMessageType_e kind, std::uint8_t ueIdx, std::uint16_t crnti) {
    asked.push_back(std::string(op) + " kind=" + std::to_string(kind) + " ue=" + std::to_string(ueIdx) +
                    " crnti=" + std::to_string(crnti));
    return ueIdx != 3;  // index 3: no UE the cell takes these for
  });
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 3;
  ho.crnti = 77;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {5, ipv4(0x0A000001), 0x1234, {}, 1, 1};
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 3;
  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
  fwdRelease.ueIdx = 3;
  EXPECT_NE(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(3, {{5, 0x10}})), 0u);
  EXPECT_NE(caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, ho), 0u);
  EXPECT_NE(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, releaseOf(3, {5})), 0u);
  EXPECT_NE(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {3}), 0u);
  EXPECT_NE(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, fwd), 0u);
  EXPECT_NE(caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_dataSessionControl, fwdRelease), 0u);
  EXPECT_TRUE(shm.sent.empty());
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=3 result=1", "hoSetup ue=3 result=1", "tunnelRelease ue=3 result=1",
                                                  "ueRelease ue=3 result=1", "fwdSetup ue=3 result=1",
                                                  "fwdRelease ue=3 result=1"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"caviumHandleTunnelSetupRequest kind=1 ue=3 crnti=103",
                                             "caviumHandleTunnelHoSetupRequest kind=2 ue=3 crnti=77",
                                             "caviumHandleTunnelReleaseRequest kind=3 ue=3 crnti=0",
                                             "caviumHandleUeReleaseRequest kind=4 ue=3 crnti=0",
                                             "caviumHandleTunnelDataFwdSetupRequest kind=5 ue=3 crnti=0",
                                             "caviumHandleTunnelDataFwdReleaseRequest kind=6 ue=3 crnti=0"}));
  // Each refused request's handler writes its exit with the failure.
  const std::vector<std::string> traces = log_.traces("STCK_UPLN");
  for (const char* op : {"caviumHandleTunnelSetupRequest", "caviumHandleTunnelHoSetupRequest", "caviumHandleTunnelReleaseRequest",
                         "caviumHandleUeReleaseRequest", "caviumHandleTunnelDataFwdSetupRequest",
                         "caviumHandleTunnelDataFwdReleaseRequest"}) {
    EXPECT_EQ(std::count(traces.begin(), traces.end(), std::string("EXIT ") + op + " returnCode = 1"), 1) << op;
  }
  // Another index the cell takes goes on as before.
  EXPECT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(4, {{5, 0x10}})), 0u);
  EXPECT_EQ(shm.sent.size(), 1u);
  psRelaySetUeAdmission(nullptr);
}

// A tunnel release names the UE whose tunnels it releases by the C-RNTI their set-up named
// (setupOf names 100 + the index). UE 3 (C-RNTI 103) holds bearers 5 and 6: a release that
// names no C-RNTI (an older sender), or another one (an earlier holder's release come late, a
// wrong one), is refused with its line and the failure completion; nothing goes to upcore and
// both tunnels stay. The holder's own release is carried out, after a re-establishment of the
// UE (103 to 203) under either C-RNTI, and after one to C-RNTI 1 under that one.
struct NamedReleaseCase {
  const char* name;
  std::uint16_t crnti;
  const char* line;          // nullptr: carried out
  std::uint16_t reEstablishedAs = 0;
};
class NamedReleaseTest : public PsRelayTest, public ::testing::WithParamInterface<NamedReleaseCase> {};

TEST_P(NamedReleaseTest, OnlyTheHoldersReleaseIsCarriedOut) {
  const NamedReleaseCase& c = GetParam();
  established(3, {{5, 0x70000fa1}, {6, 0x20}});
  if (c.reEstablishedAs != 0) caviumPsRelayRenameUe(3, 103, c.reEstablishedAs);
  GBL::StackPsRelay_tunnelReleaseReq release = releaseOf(3, {5});
  release.crnti = c.crnti;
  const GBL::CmnResult rc = caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, release);
  if (c.line == nullptr) {
    EXPECT_EQ(rc, 0u);
    ASSERT_EQ(shm.sent.size(), 1u);
    EXPECT_EQ(shm.sent[0].record, hexBytes("000301 0505C0A8010A00050003"));
    EXPECT_EQ(ue(3).bearer[0].bearerState, PsRelayBearer_releasePending);
    EXPECT_TRUE(dsc.take().empty());  // its completion comes with upcore's confirm
    return;
  }
  EXPECT_EQ(rc, 1u);
  EXPECT_TRUE(shm.sent.empty());
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"tunnelRelease ue=3 result=1"}));
  EXPECT_TRUE(log_.contains(c.line)) << log_.text();
  for (unsigned s = 0; s < 2; ++s) EXPECT_EQ(ue(3).bearer[s].bearerState, PsRelayBearer_active) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedReleaseTest,
    ::testing::Values(
        NamedReleaseCase{"TheHolders", 103, nullptr},
        NamedReleaseCase{"TheReEstablishedHoldersNewCrnti", 203, nullptr, 203},
        NamedReleaseCase{"TheReEstablishedHoldersFirstCrnti", 103, nullptr, 203},
        NamedReleaseCase{"TheHoldersReEstablishedAsCrntiOne", 1, nullptr, 1},
        NamedReleaseCase{"AnEarlierHoldersAfterAReEstablishment", 1000,
                         "|caviumHandleTunnelReleaseRequest|UE 3: bearer 5's tunnel was set up for C-RNTI 103 "
                         "(re-established since), the release names C-RNTI 1000: refused",
                         203},
        NamedReleaseCase{"NamingNone", 0,
                         "|caviumHandleTunnelReleaseRequest|UE 3: the tunnel release names no C-RNTI (the one its "
                         "tunnels' set-up named), refused"},
        NamedReleaseCase{"AnEarlierHolders", 1000,
                         "|caviumHandleTunnelReleaseRequest|UE 3: bearer 5's tunnel was set up for C-RNTI 103, the "
                         "release names C-RNTI 1000: refused"}),
    [](const ::testing::TestParamInfo<NamedReleaseCase>& i) { return std::string(i.param.name); });

// A tunnel release is judged by the bearers it lists alone: an entry past its count (bearer 6
// here, whose tunnel another C-RNTI's set-up made) is no bearer of it. A re-establishment's
// rename takes the tunnels of the C-RNTI it names alone: bearer 6 stays 104's, and a rename from
// C-RNTI 0 (no UE) takes none.
TEST_F(PsRelayTest, ATunnelReleaseIsJudgedByTheBearersItListsAlone) {
  established(3, {{5, 0x70000fa1}});
  GBL::StackPsRelay_tunnelSetupReq other = setupOf(3, {{6, 0x20}});
  other.crnti = 104;
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, other), 0u);
  ASSERT_EQ(confirm(0x301d, cnf71(3, {{6, 0}})), 0u);
  (void)dsc.take();
  shm.sent.clear();
  GBL::StackPsRelay_tunnelReleaseReq release = releaseOf(3, {5});
  release.tunnelList.bearerId[1] = 6;  // past the count
  const struct {
    std::uint16_t from, to;  // the rename
    std::uint8_t bearer;     // released naming `to`: refused
    const char* line;
  } renames[] = {
      {0, 999, 5, "UE 3: bearer 5's tunnel was set up for C-RNTI 103, the release names C-RNTI 999: refused"},
      {103, 203, 6, "UE 3: bearer 6's tunnel was set up for C-RNTI 104, the release names C-RNTI 203: refused"},
  };
  for (const auto& r : renames) {
    caviumPsRelayRenameUe(3, r.from, r.to);
    GBL::StackPsRelay_tunnelReleaseReq named = releaseOf(3, {r.bearer});
    named.crnti = r.to;
    EXPECT_NE(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, named), 0u);
    EXPECT_TRUE(log_.contains(r.line)) << log_.text();
  }
  EXPECT_TRUE(shm.sent.empty());
  (void)dsc.take();
  ASSERT_EQ(caviumHandleTunnelReleaseRequest(GBL::ChannelId_dataSessionControl, release), 0u);
  EXPECT_EQ(shm.sent.size(), 1u);
  EXPECT_EQ(log_.count("refused"), 2) << log_.text();
}

// The cell releases a UE on its own (a guard ran out): its tunnels go at once, the release to
// upcore, the slots free, the data session control told with the UE release completion; the
// next UE on the index gets its own tunnel of the same bearer (not "already holds bearer 5")
// and upcore's late answer to the release is taken quietly. Without tunnels nothing happens.
TEST_F(PsRelayTest, TheCellsOwnReleaseOfAUeTakesItsTunnelsAndTheNextUeGetsItsOwn) {
  established(4, {{5, 0x70000fa1}});
  EXPECT_TRUE(caviumPsRelayHoldsTunnels(4));
  caviumPsRelayReleaseUe(4, "the UE the cell released (its guard ran out)");
  ASSERT_EQ(shm.sent.size(), 1u);
  EXPECT_EQ(shm.sent[0].signal, 0x3020u);
  EXPECT_EQ(shm.sent[0].record, hexBytes("000401 0505C0A8010A00050004"));
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=4 result=0"}));
  EXPECT_TRUE(log_.contains("|caviumPsRelayReleaseUe|UE 4: its tunnels are freed with the UE the cell released (its "
                            "guard ran out), their release sent to upcore"))
      << log_.text();
  EXPECT_FALSE(caviumPsRelayHoldsTunnels(4));
  for (auto const& slot : ue(4).bearer) EXPECT_EQ(slot.bearerState, PsRelayBearer_free);

  shm.sent.clear();
  GBL::StackPsRelay_tunnelSetupReq next = setupOf(4, {{5, 0x5a5a}}, true);
  next.crnti = 2000;
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, next), 0u) << log_.text();
  ASSERT_EQ(shm.sent.size(), 1u);
  EXPECT_EQ(Bytes(shm.sent[0].record.begin() + 3 + 14, shm.sent[0].record.begin() + 3 + 18), (Bytes{0, 0, 0x5a, 0x5a}));
  ASSERT_EQ(confirm(0x3021, cnf71(4, {{5, 0}})), 0u);  // the gone UE's release answered late
  ASSERT_EQ(confirm(0x301d, cnf71(4, {{5, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=4 result=0 [5:50004]"}));
  EXPECT_EQ(ue(4).bearer[0].crnti, 2000u);
  for (const char* error : {"already holds", "Unexpected tunnel state", "Not expecting"}) {
    EXPECT_FALSE(log_.contains(error)) << log_.text();
  }

  shm.sent.clear();
  caviumPsRelayReleaseUe(9, "the UE the cell released (its guard ran out)");  // holds none
  EXPECT_TRUE(shm.sent.empty());
  EXPECT_TRUE(dsc.take().empty());
}

}  // namespace

namespace {

// A forwarding set-up of UE 5's bearer 6 (and, with `both`, bearer 7) to the target's
// endpoints: downlink and uplink of each.
GBL::StackPsRelay_tunnelDataFwdSetupReq_t forwardingOf(bool both = false) {
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 5;
  for (std::uint8_t b : {std::uint8_t{6}, std::uint8_t{7}}) {
    if (b == 7 && !both) break;
    GBL::HandoverConfigItem& item = fwd.tunnelList.bearer[fwd.tunnelList.numBearers++];
    item.bearerId = b;
    item.gtpFwdInfo.presence = GBL::kFwdDlPresent | GBL::kFwdUlPresent;
    item.gtpFwdInfo.dlGtpFwdInfo = {ipv4(0x0A000009), 0x00500000u + b};
    item.gtpFwdInfo.ulGtpFwdInfo = {ipv4(0x0A000009), 0x05000000u + b};
  }
  return fwd;
}

// A forwarding set-up delivered again with no other request of its UE between (a broker's
// repeat) is answered as the first, once each, and goes to upcore once: a repeat before the
// first's confirm with the first's completion, one after it at once, the first's result either
// way (a failed one too); no confirm comes that the entry does not await. After another request
// of the UE (its forwarding release) the same set-up is a new one, carried out.
TEST_F(PsRelayTest, AForwardingSetUpDeliveredAgainIsAnsweredAsTheFirstOnceAndGoesToUpcoreOnce) {
  const struct Case {
    const char* name;
    bool repeatBeforeConfirm;
    std::uint8_t itemResult;  // upcore's result of the forwarding item
  } cases[] = {{"repeat before the confirm", true, 0},
               {"repeat after the confirm", false, 0},
               {"repeat before a failed confirm", true, 255},
               {"repeat after a failed confirm", false, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTable();
    caviumPsRelayUserPlaneBack(false);
    log_.clear();
    established(5, {{6, 0x77}});
    const std::string done = std::string("fwdSetup ue=5 result=") + (c.itemResult == 0 ? "0" : "1");
    auto request = [] { return caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, forwardingOf()); };
    ASSERT_EQ(request(), 0u);
    if (c.repeatBeforeConfirm) {
      ASSERT_EQ(request(), 0u);
      EXPECT_TRUE(dsc.take().empty()) << "the repeat waits for the first's answer";
    }
    ASSERT_EQ(shm.sent.size(), 1u) << "the repeat goes to upcore";
    ASSERT_EQ(confirm(0x302f, cnf71(5, {{6, c.itemResult}})), 0u);
    if (c.repeatBeforeConfirm) {
      EXPECT_EQ(dsc.take(), (std::vector<std::string>{done, done}));
    } else {
      EXPECT_EQ(dsc.take(), (std::vector<std::string>{done}));
      ASSERT_EQ(request(), 0u);
      EXPECT_EQ(dsc.take(), (std::vector<std::string>{done})) << "the repeat answered at once";
    }
    EXPECT_EQ(shm.sent.size(), 1u);
    EXPECT_EQ(ue(5).ueState, PsRelayUe_idle);
    EXPECT_TRUE(log_.contains("UE 5: the same forwarding set-up came again, with none between: answered as the first"))
        << log_.text();
    EXPECT_TRUE(noAlert(log_)) << log_.text();

    // The forwarding release between: the same set-up after it is carried out and answered anew.
    GBL::StackPsRelay_tunnelDataFwdReleaseReq_t between{};
    between.ueIdx = 5;
    between.tunnelList.numBearers = 1;
    between.tunnelList.bearer[0] = {6, GBL::kFwdDlPresent, ipv4(0x0A000009), 0, 0x00500006};
    ASSERT_EQ(caviumHandleTunnelDataFwdReleaseRequest(GBL::ChannelId_dataSessionControl, between), 0u);
    ASSERT_EQ(confirm(0x302f, cnf71(5, {{6, 0}})), 0u);
    (void)dsc.take();
    ASSERT_EQ(request(), 0u);
    EXPECT_EQ(shm.sent.size(), 3u);
    ASSERT_EQ(confirm(0x302f, cnf71(5, {{6, 0}})), 0u);
    EXPECT_EQ(dsc.take(), (std::vector<std::string>{"fwdSetup ue=5 result=0"}));
    EXPECT_TRUE(noAlert(log_)) << log_.text();
  }
}

// Only the same forwarding set-up is a repeat: one that differs from the one before in its
// bearers or any endpoint it names is carried out as a request of its own (it goes to upcore);
// each case changes one field, the first ones none or one of a direction the bearer does not
// name (an endpoint that is not sent).
TEST_F(PsRelayTest, TwoForwardingSetUpsOfOneUeDifferingInAnyOneFieldAreTwoRequests) {
  using Change = std::function<void(GBL::StackPsRelay_tunnelDataFwdSetupReq_t&)>;
  const struct Case {
    const char* field;
    Change change;
    Change both = nullptr;  // made to both set-ups first
  } cases[] = {
      {"nothing (the same forwarding set-up)", [](auto&) {}},
      {"nothing it names (an uplink-only bearer's downlink endpoint)",
       [](auto& r) { ++r.tunnelList.bearer[1].gtpFwdInfo.dlGtpFwdInfo.teid; },
       [](auto& r) { r.tunnelList.bearer[1].gtpFwdInfo.presence = GBL::kFwdUlPresent; }},
      {"nothing it names (a downlink-only bearer's uplink endpoint)",
       [](auto& r) { ++r.tunnelList.bearer[1].gtpFwdInfo.ulGtpFwdInfo.transportLayerAddress.in4Addr; },
       [](auto& r) { r.tunnelList.bearer[1].gtpFwdInfo.presence = GBL::kFwdDlPresent; }},
      {"the number of bearers", [](auto& r) { r.tunnelList.numBearers = 1; }},
      {"a bearer", [](auto& r) { r.tunnelList.bearer[1].bearerId = 8; }},
      {"the first bearer's downlink TEID", [](auto& r) { ++r.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo.teid; }},
      {"the directions", [](auto& r) { r.tunnelList.bearer[1].gtpFwdInfo.presence = GBL::kFwdDlPresent; }},
      {"the downlink address", [](auto& r) { ++r.tunnelList.bearer[1].gtpFwdInfo.dlGtpFwdInfo.transportLayerAddress.in4Addr; }},
      {"the downlink TEID", [](auto& r) { ++r.tunnelList.bearer[1].gtpFwdInfo.dlGtpFwdInfo.teid; }},
      {"the uplink address type",
       [](auto& r) { r.tunnelList.bearer[1].gtpFwdInfo.ulGtpFwdInfo.transportLayerAddress.type = GBL::IpAddrType_both; }},
      {"the uplink TEID", [](auto& r) { ++r.tunnelList.bearer[1].gtpFwdInfo.ulGtpFwdInfo.teid; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    clearTable();
    caviumPsRelayUserPlaneBack(false);
    log_.clear();
    established(5, {{6, 0x77}, {7, 0x78}, {8, 0x79}});
    const bool same = std::string(c.field).rfind("nothing", 0) == 0;
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t first = forwardingOf(true);
    if (c.both) c.both(first);
    GBL::StackPsRelay_tunnelDataFwdSetupReq_t second = first;
    c.change(second);
    ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
    ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, second), 0u);
    EXPECT_EQ(shm.sent.size(), same ? 1u : 2u);
    EXPECT_EQ(log_.contains("came again, with none between"), same) << log_.text();
    (void)dsc.take();
  }
}

}  // namespace

namespace {
// A set-up of as many bearers as the list holds, delivered again, is the first delivered twice:
// every bearer of both alike, the second answered with the first's completion (its handler's
// exit written as for any request); a forwarding set-up of as many bearers alike.
TEST_F(PsRelayTest, TheSameSetUpOfEveryBearerTheListHoldsIsARepeat) {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> bearers;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> confirmed;
  std::string done = "setup ue=4 result=0";
  for (std::uint8_t id = 5; id < 5 + GBL::kMaxBearers; ++id) {
    bearers.push_back({id, 0x100u + id});
    confirmed.push_back({id, 0});
    char item[24];
    std::snprintf(item, sizeof item, " [%u:%x]", unsigned{id}, (unsigned{id} << 16) | 4u);  // the eNB TEID
    done += item;
  }
  log_.enable(LoggingUtils::LOG_STCK_UPLN, LoggingUtils::LEVEL_DEBUG);
  const GBL::StackPsRelay_tunnelSetupReq full = setupOf(4, bearers, true);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, full), 0u);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, full), 0u);
  EXPECT_EQ(shm.sent.size(), 1u);
  const std::vector<std::string> traces = log_.traces("STCK_UPLN");
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "EXIT caviumHandleTunnelSetupRequest returnCode = 0"), 2)
      << "the repeat's handler writes its exit as the first's does\n" << log_.text();
  EXPECT_TRUE(log_.contains("UE 4: the same tunnel set-up came again, with none between")) << log_.text();
  EXPECT_TRUE(dsc.take().empty()) << "the repeat waits for the first's answer";
  ASSERT_EQ(confirm(0x301d, cnf71(4, confirmed)), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{done, done}));

  GBL::StackPsRelay_tunnelDataFwdSetupReq_t forwarding{};
  forwarding.ueIdx = 4;
  for (const auto& b : bearers) {
    GBL::HandoverConfigItem& item = forwarding.tunnelList.bearer[forwarding.tunnelList.numBearers++];
    item.bearerId = b.first;
    item.gtpFwdInfo.presence = GBL::kFwdDlPresent;
    item.gtpFwdInfo.dlGtpFwdInfo = {ipv4(0x0A000009), 0x00500000u + b.first};
  }
  shm.sent.clear();
  log_.clear();
  ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, forwarding), 0u);
  ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, forwarding), 0u);
  EXPECT_EQ(shm.sent.size(), 1u);
  EXPECT_TRUE(log_.contains("UE 4: the same forwarding set-up came again, with none between")) << log_.text();
  ASSERT_EQ(confirm(0x302f, cnf71(4, confirmed)), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"fwdSetup ue=4 result=0", "fwdSetup ue=4 result=0"}));
}

// What the relay keeps of a UE's last set-up is that set-up's alone: a request the cell refuses
// after a set-up makes the same set-up after it a request of its own (carried out, and refused
// here since its bearer is held); a set-up after a confirmed one has its repeat answered with
// its own completion when that comes, not at once with the one before's.
TEST_F(PsRelayTest, TheLastSetUpKeptIsTheLastRequestsOwn) {
  psRelaySetUeAdmission([](const char*, PsRelayMessageType_e kind, std::uint8_t, std::uint16_t) {
    return kind != UPLANE_MSG_UE_RELEASE_REQUEST;  // the cell holds the UE: its releases have not begun
  });
  const GBL::StackPsRelay_tunnelSetupReq first = setupOf(4, {{5, 0x10}}, true);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
  EXPECT_NE(caviumHandleUeReleaseRequest(GBL::ChannelId_dataSessionControl, {4}), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"ueRelease ue=4 result=1"}));
  EXPECT_NE(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=4 result=1"}));
  EXPECT_FALSE(log_.contains("came again")) << log_.text();
  psRelaySetUeAdmission(nullptr);

  ASSERT_EQ(confirm(0x301d, cnf71(4, {{5, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=4 result=0 [5:50004]"}));
  const GBL::StackPsRelay_tunnelSetupReq next = setupOf(4, {{6, 0x11}});
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, next), 0u);
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, next), 0u);
  EXPECT_EQ(shm.sent.size(), 2u);
  EXPECT_TRUE(dsc.take().empty()) << "the repeat waits for its own set-up's answer";
  ASSERT_EQ(confirm(0x301d, cnf71(4, {{6, 0}})), 0u);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=4 result=0 [6:60004]", "setup ue=4 result=0 [6:60004]"}));
}

// A set-up is the repeat of the UE's last one of its own kind only: a forwarding set-up after a
// tunnel set-up of UE 0 (its memory of the tunnel set-up holds no forwarding, as an empty one of
// UE 0 would read) is a request of its own, and a tunnel set-up after a forwarding set-up alike.
TEST_F(PsRelayTest, ASetUpIsTheRepeatOfTheLastOneOfItsOwnKindOnly) {
  GBL::StackPsRelay_tunnelSetupReq none{};  // UE 0, no C-RNTI, no bearer: as the memory of a forwarding set-up reads
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t emptyForwarding{};  // UE 0, no bearer: as the memory of a tunnel set-up
  ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, setupOf(0, {{5, 0x10}})), 0u);
  (void)caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, emptyForwarding);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"fwdSetup ue=0 result=1"}));
  ASSERT_EQ(confirm(0x301d, cnf71(0, {{5, 0}})), 0u);
  (void)dsc.take();
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t forwarding{};
  forwarding.tunnelList.numBearers = 1;
  forwarding.tunnelList.bearer[0].bearerId = 5;
  forwarding.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  forwarding.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(0x0A000009), 0x00500005u};
  ASSERT_EQ(caviumHandleTunnelDataFwdSetupRequest(GBL::ChannelId_dataSessionControl, forwarding), 0u);
  (void)caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, none);
  EXPECT_EQ(dsc.take(), (std::vector<std::string>{"setup ue=0 result=1"}));
  EXPECT_FALSE(log_.contains("came again")) << log_.text();
}

// Only the same tunnel set-up is a repeat: one that differs from the UE's last in its C-RNTI, its
// first flag, its bearers or any field of a bearer is a request of its own, carried out (and
// refused here with its failure completion, since bearer 5 of the first is held), never answered
// as the first; each case changes one field, the first of each form none. Both forms.
TEST_F(PsRelayTest, TwoTunnelSetUpsOfOneUeDifferingInAnyOneFieldAreTwoRequests) {
  using Plain = GBL::StackPsRelay_tunnelSetupReq;
  using Handover = GBL::StackPsRelay_tunnelHoSetupReq;
  const struct Case {
    const char* field;
    std::function<void(Plain&)> plain;     // null: a case of the handover form
    std::function<void(Handover&)> handover;
  } cases[] = {
      {"nothing (the same set-up)", [](Plain&) {}, nullptr},
      {"the C-RNTI", [](Plain& r) { ++r.crnti; }, nullptr},
      {"the first flag", [](Plain& r) { r.first = 0; }, nullptr},
      {"a bearer fewer", [](Plain& r) { r.tunnelList.numConfigs = 1; }, nullptr},
      {"a bearer more",
       [](Plain& r) {
         r.tunnelList.config[2] = r.tunnelList.config[1];
         r.tunnelList.config[2].bearerId = 7;
         r.tunnelList.numConfigs = 3;
       },
       nullptr},
      {"a bearer", [](Plain& r) { r.tunnelList.config[1].bearerId = 8; }, nullptr},
      {"the gateway's address type", [](Plain& r) { r.tunnelList.config[1].remoteIpAddr.type = GBL::IpAddrType_both; }, nullptr},
      {"the gateway's IPv4 address", [](Plain& r) { ++r.tunnelList.config[1].remoteIpAddr.in4Addr; }, nullptr},
      {"the gateway's IPv6 address", [](Plain& r) { ++r.tunnelList.config[1].remoteIpAddr.in6Addr[15]; }, nullptr},
      {"the gateway's TEID", [](Plain& r) { ++r.tunnelList.config[1].remoteTeId; }, nullptr},
      {"the QCI", [](Plain& r) { r.tunnelList.config[1].qci = 8; }, nullptr},
      {"the bearer's PDCP configuration",
       [](Plain& r) { r.tunnelList.config[1].rrcErbCfg.erbPdcpCfgLocal = GBL::DsApplicationErbPdcpCfgType_drbAmNonGbr; },
       nullptr},
      {"nothing (the same handover set-up)", nullptr, [](Handover&) {}},
      {"the downlink forwarding", nullptr, [](Handover& r) { r.tunnelList.bearer[1].dlForwardEnabled = 1; }},
      {"the uplink forwarding", nullptr, [](Handover& r) { r.tunnelList.bearer[1].ulForwardEnabled = 1; }},
      {"the handed-in bearer's gateway TEID", nullptr, [](Handover& r) { ++r.tunnelList.bearer[1].sgwTeId; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    clearTable();
    caviumPsRelayUserPlaneBack(false);
    shm.sent.clear();
    log_.clear();
    const bool same = std::string(c.field).rfind("nothing", 0) == 0;
    std::string refused;
    if (c.plain) {
      const Plain first = setupOf(4, {{5, 0x10}, {6, 0x11}}, true);
      Plain second = first;
      c.plain(second);
      ASSERT_EQ(caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
      (void)caviumHandleTunnelSetupRequest(GBL::ChannelId_dataSessionControl, second);
      refused = "setup ue=4 result=1";
    } else {
      Handover first{};
      first.ueIdx = 6;
      first.crnti = 106;
      first.tunnelList.numBearers = 2;
      first.tunnelList.bearer[0] = {5, ipv4(0x0A000001), 0x1234, {}, 1, 1};
      first.tunnelList.bearer[1] = {6, ipv4(0x0A000001), 0x1235, {}, 0, 0};
      Handover second = first;
      c.handover(second);
      ASSERT_EQ(caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, first), 0u);
      (void)caviumHandleTunnelHoSetupRequest(GBL::ChannelId_dataSessionControl, second);
      refused = "hoSetup ue=6 result=1";
    }
    EXPECT_EQ(shm.sent.size(), 1u);
    EXPECT_EQ(log_.contains("came again, with none between"), same) << log_.text();
    EXPECT_EQ(dsc.take(), same ? std::vector<std::string>{} : std::vector<std::string>{refused})
        << "a repeat waits for the first's answer; another set-up is answered on its own";
  }
}
}  // namespace
