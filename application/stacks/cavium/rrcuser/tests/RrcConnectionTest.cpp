// The connection procedures against a real Redis holding the default cells and the
// UE-specific fixture: connection request and reject, setup and setup complete, the
// RLC/MAC/PHY and PDCP setup requests (golden bytes), the lower layers' confirms; every
// DL-CCCH PDU decoded by tshark; the guard over a set-up until it is whole.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "application/proxy/tests/RecordingBroker.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"
#include "application/stacks/cavium/rrcuser/RrcUserNasSecurity.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "application/stacks/cavium/rrcuser/tests/RrcConnectionFixture.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserRequestBodies.h"
#include "tests/support/VirtualSlot.h"

namespace {

using namespace StackRrcUser;
using namespace rrctest;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

// ---- connection request ----

TEST_F(RrcConnectionTest, GoldenRandomValueRequestIsReportedWithItsMessage3) {
  ASSERT_EQ(deliver(0x7001, macTmDataInd(0x4601, hex("50 10 20 30 40 56"))), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.requests.size(), 1u);
  const auto& r = dsc_.requests[0];
  EXPECT_EQ(r.wsUeId, 0);
  EXPECT_EQ(r.tempCrnti, 0x4601);
  EXPECT_EQ(r.initialUEId.choice, GBL::stackRrcInitialUeIdentityChoice_randomval);
  EXPECT_EQ(r.initialUEId.randomVal, 0x0102030405ull);
  EXPECT_EQ(r.cause, GBL::sessionEstablishmentCauseType_moSignalling);
  EXPECT_EQ(r.msg3.len, 6);
  EXPECT_EQ(Bytes(r.msg3.data, r.msg3.data + 6), hex("50 10 20 30 40 56"));
}

TEST_F(RrcConnectionTest, IdentitiesAndCausesAsReported) {
  struct Case {
    const char* identity;
    const char* cause;
    GBL::SessionEstablishmentCauseType_e expected;
  } cases[] = {
      {"s-TMSI", "emergency", GBL::sessionEstablishmentCauseType_emergency},
      {"random", "mt-Access", GBL::sessionEstablishmentCauseType_mtAccess},
      {"random", "mo-Data", GBL::sessionEstablishmentCauseType_moData},
      // Its own cause, not moSignalling.
      {"random", "delayTolerantAccess-v1020", GBL::sessionEstablishmentCauseType_delayTolerantAccess},
  };
  for (const Case& c : cases) {
    auto m = connectionRequest(c.identity, c.cause);
    dsc_.requests.clear();
    ASSERT_EQ(deliver(0x7001, macTmDataInd(77, encodeUlCcch(m))), GBL::RESULT_SUCCESS) << c.cause;
    ASSERT_EQ(dsc_.requests.size(), 1u) << c.cause;
    const auto& r = dsc_.requests[0];
    EXPECT_EQ(r.cause, c.expected) << c.cause;
    if (std::string(c.identity) == "s-TMSI") {
      EXPECT_EQ(r.initialUEId.choice, GBL::stackRrcInitialUeIdentityChoice_stmsi);
      EXPECT_EQ(r.initialUEId.stmsi.mmec, 0x5A);
      EXPECT_EQ(Bytes(r.initialUEId.stmsi.mtmsi, r.initialUEId.stmsi.mtmsi + 4), hex("C0 FF EE 01"));
    }
  }
}

TEST_F(RrcConnectionTest, MalformedRequestsReportNothing) {
  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"message 3 of 7 bytes", macTmDataInd(1, hex("50 10 20 30 40 56 00"))},
      {"length beyond the payload", [] {
         Bytes p = macTmDataInd(1, hex("50 10 20 30 40 56"));
         p.pop_back();
         return p;
       }()},
      {"not a connection request", macTmDataInd(1, hex("FF"))},
      {"too short for the header", Bytes{0, 1}},
  };
  for (const Case& c : cases) {
    (void)deliver(0x7001, c.payload);
    EXPECT_TRUE(dsc_.requests.empty()) << c.name;
  }
}

// ---- connection reject ----

TEST_F(RrcConnectionTest, RejectCarriesWaitTime3AndTheContentionIdentity) {
  GBL::StackRrcUser_connReject reject{0x4601, 0, {6, {0x50, 0x10, 0x20, 0x30, 0x40, 0x56}}};
  ASSERT_EQ(rrcConnectionRejectCavium(GBL::ChannelId_dataSessionControl, reject), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x300fu);
  EXPECT_EQ(link_.sent[0].payload, hex("00 46 01 FF FF 50 10 20 30 40 56 01 00 02 40 40"));
  const Bytes pdu(link_.sent[0].payload.begin() + 14, link_.sent[0].payload.end());
  EXPECT_EQ(dissectOne("lte_rrc.dl_ccch", pdu, {"lte-rrc.waitTime"}), (std::vector<std::string>{"3"}));
  ASSERT_EQ(dsc_.statuses.size(), 1u);
  EXPECT_EQ(dsc_.statuses[0].first, GBL::STACK_RRC_CONNECTION_REJECT);
  EXPECT_EQ(dsc_.statuses[0].second.crnti, 0x4601);
  EXPECT_EQ(dsc_.statuses[0].second.result, GBL::RESULT_SUCCESS);
}

TEST_F(RrcConnectionTest, RejectOnAFullRingReportsFailure) {
  link_.full = true;
  GBL::StackRrcUser_connReject reject{9, 0, {0, {}}};
  EXPECT_EQ(rrcConnectionRejectCavium(GBL::ChannelId_stacksRrc, reject), GBL::RESULT_FAILURE);
  ASSERT_EQ(dsc_.statuses.size(), 1u);
  EXPECT_EQ(dsc_.statuses[0].second.result, GBL::RESULT_FAILURE);
}

// ---- connection setup ----

GBL::StackRrcUser_connSetup setupRequest() {
  GBL::StackRrcUser_connSetup s{};
  s.tempcrnti = 0x1234;
  s.transactionId = 1;
  s.ueIdx = 7;
  s.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  s.cqiReportType = {1, 0, GBL::rrcReportModeAperiodic_rm30};
  s.msg3 = {4, {0xDE, 0xAD, 0xBE, 0xEF}};
  return s;
}

TEST_F(RrcConnectionTest, SetupGoesOutWithHeaderAndADecodablePdu) {
  loadFixture();
  rrcusertest::ueOnIndex(7, 0x1234);  // its lower layers set up
  ASSERT_EQ(StackRrcUserConnectionInterface::get().getBase()->rrcConnectionSetup(GBL::ChannelId_dataSessionControl,
                                                                                setupRequest()),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_GT(p.size(), 14u);
  // Temporary C-RNTI, UE index, the message 3 padded with zeros, not a reject, PDU length.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 12), hex("00 12 34 00 07 DE AD BE EF 00 00 00"));
  EXPECT_EQ(octeon::loadBe16(p.data() + 12), p.size() - 14);
  const Bytes pdu(p.begin() + 14, p.end());
  const auto f = dissectOne("lte_rrc.dl_ccch", pdu,
                            {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.srb_Identity", "lte-rrc.sr_ConfigIndex",
                             "lte-rrc.sr_PUCCH_ResourceIndex", "lte-rrc.cqi_pmi_ConfigIndex", "lte-rrc.ri_ConfigIndex",
                             "lte-rrc.srs_ConfigIndex", "lte-rrc.cqi_ReportModeAperiodic", "lte-rrc.transmissionMode"});
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], "1");
  EXPECT_EQ(f[2], "30");
  EXPECT_EQ(f[3], "3");
  EXPECT_EQ(f[4], "38");
  EXPECT_EQ(f[5], "483");
  EXPECT_EQ(f[6], "13");
  EXPECT_EQ(f[7], "3");  // rm30
  EXPECT_FALSE(f[8].empty());
}

TEST_F(RrcConnectionTest, SetupWithoutADefaultCellSendsNothing) {
  rrcusertest::ueOnIndex(7, 0x1234);
  EXPECT_EQ(StackRrcUserConnectionInterface::get().getBase()->rrcConnectionSetup(GBL::ChannelId_stacksRrc, setupRequest()),
            GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_NE(log_.text().find("packRrcConnectionSetup failed"), std::string::npos);
}

// ---- setup complete ----

Bytes setupComplete(std::size_t nasBytes) {
  asn1::UL_DCCH_Message m;
  auto c = asn1::rrc::UL_DCCH_Message(m).message().set_c1().set_rrcConnectionSetupComplete();
  c.set_rrc_TransactionIdentifier(1);
  auto r8 = c.criticalExtensions().set_c1().set_rrcConnectionSetupComplete_r8();
  r8.set_selectedPLMN_Identity(1);
  r8.node()["dedicatedInfoNAS"].setBytes(Bytes(nasBytes, 0x07));
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, m, out, err)) << err;
  return out;
}

TEST_F(RrcConnectionTest, SetupCompleteReportsItsNasUpTo1024Bytes) {
  struct Case {
    std::size_t nas;
    std::uint16_t reported;
    GBL::CmnResult result;
  } cases[] = {{0, 0, GBL::RESULT_SUCCESS}, {1023, 1023, GBL::RESULT_SUCCESS}, {1024, 1024, GBL::RESULT_SUCCESS},
               {1025, 0, GBL::RESULT_FAILURE}};
  for (const Case& c : cases) {
    stackCfg_.setupComplete.clear();
    ASSERT_EQ(deliver(0x4000, pdcpDataInd(9, setupComplete(c.nas))), GBL::RESULT_SUCCESS) << c.nas;
    ASSERT_EQ(stackCfg_.setupComplete.size(), 1u) << c.nas;
    const auto& r = stackCfg_.setupComplete[0];
    EXPECT_EQ(r.ueIdx, 9);
    EXPECT_EQ(r.transactionId, 1);
    EXPECT_EQ(r.selectedPlmnId, 1);
    EXPECT_EQ(r.nasMsg.len, c.reported) << c.nas;
    EXPECT_EQ(r.result, c.result) << c.nas;
  }
}

// ---- lower-layer setup requests ----

TEST_F(RrcConnectionTest, RlcMacPhySetupRequestMatchesTheGoldenLayout) {
  loadFixture();
  GBL::StackRrcUser_rlcMacPhySetupReq request{};
  request.crnti = 0x1234;
  request.ueIdx = 7;
  request.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, request),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x3006u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_EQ(p.size(), 819u);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 17), hex("00 07 00 12 34 00 16 01 F2 00 E7 00 22 00 11 00 07"));
  EXPECT_EQ(Bytes(p.begin() + 17, p.begin() + 22), hex("00 07 00 07 01"));
  EXPECT_EQ(Bytes(p.begin() + 22, p.begin() + 27), hex("00 00 01 01 01"));  // SRB1 AM entry head
  EXPECT_EQ(Bytes(p.begin() + 37, p.begin() + 39), hex("FF FF"));
  EXPECT_EQ(Bytes(p.begin() + 39, p.begin() + 43), hex("12 34 00 01"));
  EXPECT_EQ(p[473], 1);
  EXPECT_EQ(Bytes(p.begin() + 474, p.begin() + 482), hex("00 00 00 03 00 00 00 37"));
  EXPECT_EQ(p[496], 1);
  // The scheduler UE part: C-RNTI, new UE, SR every 20 ms (index 30), UE index 7.
  const std::size_t ue = 537;
  EXPECT_EQ(Bytes(p.begin() + ue, p.begin() + ue + 3), hex("12 34 00"));
  EXPECT_EQ(p[ue + 43], 20);
  EXPECT_EQ(octeon::loadBe16(p.data() + ue + 110), 1023);
  EXPECT_EQ(p[ue + 116], 8);
  EXPECT_EQ(octeon::loadBe32(p.data() + ue + 227), 2592000u);
  // The PHY UE part: C-RNTI, CQI resources, RI index 483, SRS, SR.
  const std::size_t phy = 768;
  EXPECT_EQ(Bytes(p.begin() + phy, p.begin() + phy + 8), hex("12 34 00 04 00 26 01 E3"));
  EXPECT_EQ(p[phy + 23], 30);
  EXPECT_EQ(p[802 + 9], 3);
}

TEST_F(RrcConnectionTest, PdcpSetupRequestIsTheGolden18Bytes) {
  loadFixture();
  rrcusertest::ueOnIndex(5, 0x55);
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x55, 5}),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x3015u);
  EXPECT_EQ(link_.sent[0].payload, hex("00 05 00 05 01 00 00 01 00 00 00 00 01 00 00 00 07 00"));
}

TEST_F(RrcConnectionTest, LowerLayerRequestsWithoutTheDatastoreSendNothing) {
  GBL::StackRrcUser_rlcMacPhySetupReq request{};
  EXPECT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, request),
            GBL::RESULT_FAILURE);
  EXPECT_EQ(StackRrcUserLocalInterface::get().getBase()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {1, 1}),
            GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
}

// UE 7 (C-RNTI 0x1234) releasing bearers 5 and 6 (logical channels 3 and 4).
GBL::StackRrcUser_rlcMacPhyReleaseReq twoBearerRelease() {
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 0x1234;
  release.ueIdx = 7;
  release.numConfigs = 2;
  release.configs[0] = {5, 3};
  release.configs[1] = {6, 4};
  return release;
}

TEST_F(RrcConnectionTest, ReleaseAndReestablishmentRequestsMatchTheGoldenLayouts) {
  auto* local = StackRrcUserLocalInterface::get().getBase();
  std::uint16_t owner = 0;
  ASSERT_TRUE(claimUeContext(5, 0x1234, owner));  // a re-establishment is of a UE the index holds
  ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {5, 0x1234, 0x5678}), GBL::RESULT_SUCCESS);
  rrcusertest::ueOnIndex(7, 0x1234, UeState::ReEstablishing);  // the PDCP re-establishment follows its lower layers'
  ASSERT_EQ(local->rlcReEstReq(GBL::ChannelId_stacksRrc, {7}), GBL::RESULT_SUCCESS);
  ASSERT_EQ(local->pdcpReEstReq(GBL::ChannelId_stacksRrc, {7}), GBL::RESULT_SUCCESS);
  ASSERT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {7}), GBL::RESULT_SUCCESS);
  const GBL::StackRrcUser_rlcMacPhyReleaseReq release = twoBearerRelease();
  ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 5u);
  EXPECT_EQ(link_.sent[0].payload, hex("00 05 12 34 56 78 00 05"));
  EXPECT_EQ(link_.sent[1].payload, hex("00 07"));
  EXPECT_EQ(link_.sent[2].payload, hex("00 07 00 00 00 00 00 00"));
  EXPECT_EQ(link_.sent[3].payload, hex("00 07"));
  EXPECT_EQ(link_.sent[4].sig, 0x300au);
  EXPECT_EQ(link_.sent[4].payload,
            hex("00 07 00 12 34 00 15 00 0E 00 03 00 02 00 07"  // header: RLC 13 + 4 x 2
                "00 07 00 07 04 00 00 01 01 00 00 02 02 00 01 05 03 00 01 06 04"
                "12 34 04 01 02 03 04 00 00 00 00 00 00 00"  // scheduler logical channels
                "12 34 00 12 34"));
  EXPECT_EQ(link_.sent[4].payload.size(), 55u);
  releaseUeContext(5);
}

TEST_F(RrcConnectionTest, NineBearersToReleaseAreRefusedAndSendNothing) {
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.numConfigs = 9;
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release),
            GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  const std::vector<std::string> traces = log_.traces("STCK_RRC ");
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "EXIT packRlcMacPhyReleaseReq length = 0"), 1) << log_.text();
}

TEST_F(RrcConnectionTest, ConnectionReleaseGoesOnSrb1AndIsReportedAtOnce) {
  const struct {
    std::uint32_t cause;
    const char* shown;
  } cases[] = {{0, "0"}, {1, "1"}, {7, "1"}};
  rrcusertest::ueOnIndex(5, 0x1234, UeState::Whole);  // the release of a UE the index holds
  for (const auto& c : cases) {
    link_.sent.clear();
    stackCfg_.reports.clear();
    ASSERT_EQ(StackRrcUserConnectionInterface::get().getBase()->rrcConnectionRelease(GBL::ChannelId_stacksRrc,
                                                                                     {5, 2, 0, c.cause}),
              GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u);
    const Bytes& p = link_.sent[0].payload;
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 3), hex("00 05 01"));
    EXPECT_EQ(octeon::loadBe16(p.data() + 3), p.size() - 5);
    EXPECT_EQ(dissectOne("lte_rrc.dl_dcch", Bytes(p.begin() + 5, p.end()),
                         {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.releaseCause"}),
              (std::vector<std::string>{"2", c.shown}));
    EXPECT_EQ(stackCfg_.reports, std::vector<std::string>{"rrcConnectionReleaseComplete ue=5 r=0"});
  }
  // A full ring: the release complete still goes out, with the failure.
  link_.full = true;
  stackCfg_.reports.clear();
  EXPECT_EQ(StackRrcUserConnectionInterface::get().getBase()->rrcConnectionRelease(GBL::ChannelId_stacksRrc, {5, 2, 0, 1}),
            GBL::RESULT_FAILURE);
  EXPECT_EQ(stackCfg_.reports, std::vector<std::string>{"rrcConnectionReleaseComplete ue=5 r=1"});
}

// ---- the hooks: a value its record cannot hold is refused and nothing reaches the ring ----

StackRrcUserPB::RrcUserConnSetup setupMessage() {
  StackRrcUserPB::RrcUserConnSetup m;
  m.set_channelid(7);
  m.set_tempcrnti(0x1234);
  m.set_transactionid(1);
  m.set_ueidx(7);
  rrcusertest::fillPlainDim(*m.mutable_dimconfig());
  auto* a = m.mutable_cqireporttype()->mutable_aperiodicreportinfo();
  a->set_active(false);
  a->set_maxtimebetweenreport(0);
  a->set_reportmodeaperiodic(StackRrcUserPB::rrcReportModeAperiodic_none);
  m.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_connectionSetup);
  m.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  m.mutable_msg3()->set_len(6);
  m.mutable_msg3()->set_data(std::string("\x50\x10\x20\x30\x40\x56", 6));
  return m;
}

GBL::CmnResult viaHook(GBL::CmnResult (*hook)(const char*, const char*, unsigned long), const std::string& body) {
  return hook("topic.test", body.data(), body.size());
}

TEST_F(RrcConnectionTest, HooksRefuseWhatTheirRecordsCannotHold) {
  loadFixture();
  using namespace StackRRCUserHandler;
  rrcusertest::ueOnIndex(7, 0x1234);  // its lower layers set up
  ASSERT_EQ(viaHook(peerRRCConnectionSetup, setupMessage().SerializeAsString()), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);  // the valid request went out
  link_.sent.clear();
  struct Case {
    const char* name;
    void (*edit)(StackRrcUserPB::RrcUserConnSetup&);
  } cases[] = {
      {"UE index 300", [](StackRrcUserPB::RrcUserConnSetup& m) { m.set_ueidx(300); }},
      {"C-RNTI 70000", [](StackRrcUserPB::RrcUserConnSetup& m) { m.set_tempcrnti(70000); }},
      {"transaction 4", [](StackRrcUserPB::RrcUserConnSetup& m) { m.set_transactionid(4); }},
      {"message 3 of 7", [](StackRrcUserPB::RrcUserConnSetup& m) { m.mutable_msg3()->set_len(7); }},
      {"message 3 longer than its data",
       [](StackRrcUserPB::RrcUserConnSetup& m) { m.mutable_msg3()->set_data(std::string("\x50\x10", 2)); }},
      {"SR index 300", [](StackRrcUserPB::RrcUserConnSetup& m) { m.mutable_dimconfig()->set_srconfigindex(300); }},
  };
  for (const Case& c : cases) {
    auto m = setupMessage();
    c.edit(m);
    EXPECT_EQ(viaHook(peerRRCConnectionSetup, m.SerializeAsString()), GBL::RESULT_FAILURE) << c.name;
  }
  EXPECT_EQ(viaHook(peerRRCConnectionSetup, "\xFF\xFF garbage"), GBL::RESULT_FAILURE);
  EXPECT_EQ(viaHook(peerRlcMacPhySetupRequest, ""), GBL::RESULT_FAILURE);  // required fields missing
  StackRrcUserPB::PdcpSetupReq pdcp;
  pdcp.set_channelid(7);
  pdcp.set_crnti(1);
  pdcp.set_ueidx(256);
  EXPECT_EQ(viaHook(peerPDCPSetupRequest, pdcp.SerializeAsString()), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
}

// The release hook takes the first numConfigs entries of its list and reads no further: two
// of three entries send what the two-bearer record sends; a count above the entries is refused.
TEST_F(RrcConnectionTest, TheReleaseHookTakesTheEntriesItsCountNames) {
  const GBL::StackRrcUser_rlcMacPhyReleaseReq release = twoBearerRelease();
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes expected = link_.sent[0].payload;
  link_.sent.clear();
  const auto message = [](unsigned count) {
    StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq m;
    m.set_channelid(7);
    m.set_crnti(0x1234);
    m.set_ueidx(7);
    m.mutable_drbreleaselist()->set_numconfigs(count);
    for (unsigned bearer : {5u, 6u, 7u}) {
      auto* c = m.mutable_drbreleaselist()->add_config();
      c->set_bearerid(bearer);
      c->set_logicalchidentity(bearer - 2);
    }
    return m.SerializeAsString();
  };
  EXPECT_EQ(viaHook(StackRRCUserHandler::peerRlcMacPhyReleaseRequest, message(2)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].payload, expected);
  link_.sent.clear();
  EXPECT_EQ(viaHook(StackRRCUserHandler::peerRlcMacPhyReleaseRequest, message(4)), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
}

// ---- context deletion and the subscriptions ----

// A context deletion reaches its operation, which logs it and refuses it (the stack keeps no
// context of its own): the hook warns, nothing goes to the rings or the controllers.
TEST_F(RrcConnectionTest, AContextDeletionIsLoggedAndRefused) {
  StackRrcUserPB::StackRrcUser_deleteContext m;
  m.set_channelid(GBL::ChannelId_dataSessionControl);
  m.set_crnti(0x4601);
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(viaHook(StackRRCUserHandler::peerRRCDeleteContext, m.SerializeAsString()), GBL::RESULT_FAILURE);
  for (const char* line : {"deleteContext = ", "ChannelId_dataSessionControl: crnti = 17921", "result = 1",
                           "Failed to call rrcDeleteContext"}) {
    EXPECT_TRUE(log_.contains(line)) << line << "\n" << log_.text();
  }
  m.set_crnti(70000);
  EXPECT_EQ(viaHook(StackRRCUserHandler::peerRRCDeleteContext, m.SerializeAsString()), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(stackCfg_.reports.empty());
}

TEST_F(RrcConnectionTest, TheConnectionHookSubscribesItsSevenSubjectsInTheirOrder) {
  proxytest::BrokerStandIn standIn;
  std::vector<std::string>& subscribed = standIn.broker.tried;
  StackRRCUserHandler::StackRRCUserConnectionServiceHook connection;
  EXPECT_EQ(subscribed,
            (std::vector<std::string>{"RRCUSER_CONNECTION_SETUP_REQ", "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND",
                                      "RRCUSER_CONNECTION_RELEASE_REQ", "RRCUSER_CONNECTION_RECONFIGURE_REQ",
                                      "RRCUSER_CONNECTION_DELETE_CONTEXT", "RRCUSER_CONNECTION_REESTABLISH_REQ",
                                      "RRCUSER_CONNECTION_HO_RECONFIG_REQ"}));
}

TEST_F(RrcConnectionTest, TheLocalHookSubscribesItsSeventeenSubjectsInTheirOrder) {
  proxytest::BrokerStandIn standIn;
  StackRRCUserHandler::StackRRCUserLocalServiceHook local;
  EXPECT_EQ(standIn.broker.tried,
            (std::vector<std::string>{
                "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ",
                "RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", "RRCUSER_LOCAL_PDCP_SETUP_REQ", "RRCUSER_LOCAL_PDCP_RECONF_REQ",
                "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "RRCUSER_LOCAL_PDCP_RELEASE_REQ",
                "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ",
                "RRCUSER_LOCAL_RLC_REESTABLISHMENT_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ",
                "RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", "RRCUSER_LOCAL_PDCP_HO_SETUP_REQ",
                "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND",
                "RRCUSER_LOCAL_PDCP_DATA_FWD_IND", "RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND"}));
}

// ---- re-establishment ----

// A re-establishment request of C-RNTI 0x4A21 in cell 301 with `cause`, encoded.
Bytes reestablishmentRequestPdu(const char* cause) {
  asn1::UL_CCCH_Message m;
  asn1::Value& r8 = m.path(
      "message.c1.rrcConnectionReestablishmentRequest.criticalExtensions.rrcConnectionReestablishmentRequest-r8");
  r8.path("ue-Identity.c-RNTI").setBits(0x4A21, 16);
  r8.path("ue-Identity.physCellId").setInt(301);
  r8.path("ue-Identity.shortMAC-I").setBits(0xBEEF, 16);
  r8["reestablishmentCause"].setEnum(cause);
  r8["spare"].setBits(0, 2);
  return encodeUlCcch(m);
}

TEST_F(RrcConnectionTest, ReestablishmentRequestsAreReportedWithTheirCause) {
  const struct {
    const char* cause;
    GBL::SessionReestablishmentCauseType_e expected;
  } cases[] = {{"reconfigurationFailure", GBL::sessionReestablishmentCauseType_reconfigurationFail},
               {"handoverFailure", GBL::sessionReestablishmentCauseType_handoverFail},
               {"otherFailure", GBL::sessionReestablishmentCauseType_otherFail}};
  for (const auto& c : cases) {
    dsc_.reestRequests.clear();
    ASSERT_EQ(deliver(0x7001, macTmDataInd(0x4A22, reestablishmentRequestPdu(c.cause))), GBL::RESULT_SUCCESS) << c.cause;
    ASSERT_EQ(dsc_.reestRequests.size(), 1u) << c.cause;
    const auto& r = dsc_.reestRequests[0];
    EXPECT_EQ(r.wsUeId, 0);  // the controllers give the UE its identity
    EXPECT_EQ(r.tempcrnti, 0x4A22);
    EXPECT_EQ(r.reestUeId.crnti, 0x4A21);
    EXPECT_EQ(r.reestUeId.cellId, 301);
    EXPECT_FALSE(r.reestUeId.shortMacIValid);  // nobody here holds the key to check it
    EXPECT_EQ(r.reestabCause, c.expected) << c.cause;
    EXPECT_EQ(log_.count("sendRrcConnectionReestRequest failed"), 0) << c.cause << "\n" << log_.text();
  }
  // A report the data session control does not take writes its line.
  dsc_.reestResult = GBL::RESULT_FAILURE;
  log_.clear();
  (void)deliver(0x7001, macTmDataInd(0x4A22, reestablishmentRequestPdu("otherFailure")));
  EXPECT_EQ(log_.count("sendRrcConnectionReestRequest failed"), 1) << log_.text();
}

TEST_F(RrcConnectionTest, ReestablishmentRejectIsTheGoldenPdu) {
  GBL::StackRrcUser_connReestReject reject{0x4A22, 0, {6, {1, 2, 3, 4, 5, 6}}};
  ASSERT_EQ(rrcConnectionReestablishRejectCavium(GBL::ChannelId_stacksRrc, reject), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].payload, hex("00 4A 22 FF FF 01 02 03 04 05 06 01 00 01 20"));
  ASSERT_EQ(dsc_.statuses.size(), 1u);
  EXPECT_EQ(dsc_.statuses[0].first, GBL::STACK_RRC_CONNECTION_REEST_REJECT);
}

TEST_F(RrcConnectionTest, ReestablishmentCarriesMacAndPhyOnlyToTheNewCrnti) {
  loadFixture();
  GBL::StackRrcUser_connReest reest{};
  reest.oldCrnti = 0x1111;
  reest.newCrnti = 0x4A21;
  reest.transactionId = 2;
  reest.ueIdx = 7;
  reest.dynamicCellCfg.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  reest.msg3 = {2, {0xAB, 0xCD}};
  rrcusertest::ueOnIndex(7, 0x4A21, UeState::ReEstablishing);  // its lower layers re-established to the new C-RNTI
  ASSERT_EQ(StackRrcUserConnectionInterface::get().getBase()->rrcConnectionReestablish(GBL::ChannelId_stacksRrc, reest),
            GBL::RESULT_SUCCESS);
  reest.oldCrnti = 0x2222;  // only logged: the same message goes out
  ASSERT_EQ(StackRrcUserConnectionInterface::get().getBase()->rrcConnectionReestablish(GBL::ChannelId_stacksRrc, reest),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].payload, link_.sent[1].payload);
  const Bytes& p = link_.sent[0].payload;
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 12), hex("00 4A 21 00 07 AB CD 00 00 00 00 00"));
  const auto f = dissectOne("lte_rrc.dl_ccch", Bytes(p.begin() + 14, p.end()),
                            {"lte-rrc.nextHopChainingCount", "lte-rrc.srb_ToAddModList", "lte-rrc.sr_ConfigIndex"});
  EXPECT_EQ(f, (std::vector<std::string>{"0", "", "30"}));
}

// The steps of the re-establishment (the request and its report, the reject's and the
// re-establishment's packing) begin with their entry trace (their first line, the C-RNTI they
// take) and end with their exit, "result = %u" or "returnCode = %u", whichever way they end: a
// taken request, a reject and a re-establishment that go out, and a re-establishment without
// a default cell.
TEST_F(RrcConnectionTest, TheReestablishmentStepsTraceTheirExitOnEveryWayOut) {
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  const auto exitsOf = [&](const std::string& step) {  // its entry and exit traces
    std::vector<std::string> out;
    for (const std::string& t : log_.traces("STCK_RRC ")) {
      if (t.rfind("ENTER " + step + " ", 0) == 0 || t.rfind("EXIT " + step + " ", 0) == 0) out.push_back(t);
    }
    return out;
  };
  ASSERT_EQ(deliver(0x7001, macTmDataInd(0x4A22, reestablishmentRequestPdu("otherFailure"))), GBL::RESULT_SUCCESS);
  EXPECT_EQ(exitsOf("localFillConnReestReq"), (std::vector<std::string>{"ENTER localFillConnReestReq Tempcrnti being sent to DSC: 18978",
                                                                   "EXIT localFillConnReestReq result = 0"}));
  const std::vector<std::string> request = exitsOf("connectionReestablishmentRequest");
  ASSERT_EQ(request.size(), 2u) << log_.text();
  EXPECT_EQ(request[1], "EXIT connectionReestablishmentRequest void");
  const GBL::StackRrcUser_connReestReject reject{0x4A22, 0, {6, {1, 2, 3, 4, 5, 6}}};
  ASSERT_EQ(rrcConnectionReestablishRejectCavium(GBL::ChannelId_stacksRrc, reject), GBL::RESULT_SUCCESS);
  EXPECT_EQ(exitsOf("packRrcConnReestReject"), (std::vector<std::string>{"ENTER packRrcConnReestReject Crnti being sent to stack: 18978",
                                                                    "EXIT packRrcConnReestReject returnCode = 0"}));
  GBL::StackRrcUser_connReest reest{};
  reest.newCrnti = 0x4A21;
  reest.ueIdx = 7;
  reest.dynamicCellCfg.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  rrcusertest::ueOnIndex(7, 0x4A21, UeState::ReEstablishing);
  log_.clear();
  ASSERT_EQ(connection->rrcConnectionReestablish(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_FAILURE);  // no cell
  EXPECT_EQ(exitsOf("packRrcConnReest"), (std::vector<std::string>{"ENTER packRrcConnReest crnti being sent to Cavium stack: 18977",
                                                              "EXIT packRrcConnReest returnCode = 1"}));
  loadFixture();
  log_.clear();
  ASSERT_EQ(connection->rrcConnectionReestablish(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_SUCCESS);
  EXPECT_EQ(exitsOf("packRrcConnReest"), (std::vector<std::string>{"ENTER packRrcConnReest crnti being sent to Cavium stack: 18977",
                                                              "EXIT packRrcConnReest returnCode = 0"}));
}

// An uplink completion `name` (transaction 2), encoded.
Bytes completionPdu(const char* name) {
  asn1::UL_DCCH_Message m;
  asn1::Value& msg = m.path(std::string("message.c1.") + name);
  msg["rrc-TransactionIdentifier"].setInt(2);
  msg["criticalExtensions"][std::string(name) + "-r8"];
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, m, out, err)) << err;
  return out;
}

TEST_F(RrcConnectionTest, CompletionsAreReportedWithTheirTransaction) {
  for (const char* name : {"rrcConnectionReestablishmentComplete", "rrcConnectionReconfigurationComplete"}) {
    const Bytes out = completionPdu(name);
    ASSERT_FALSE(out.empty()) << name;
    ASSERT_EQ(deliver(0x4000, pdcpDataInd(9, out)), GBL::RESULT_SUCCESS) << name;
    (void)deliver(0x4000, pdcpDataInd(300, out));  // names no UE the reports can carry
  }
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"sendRrcConnectionReestComplete ue=9 t=2 r=0",
                                                         "rrcConnectionReconfigureComplete ue=9 t=2 r=0"}));
}

// A confirm or completion whose report cannot be published writes the report's own line, and
// one whose report went writes none.
TEST_F(RrcConnectionTest, ReportsThatCannotBePublishedWriteTheirLines) {
  const auto completion = [](const char* name) { return pdcpDataInd(9, completionPdu(name)); };
  const struct Row {
    std::uint16_t sig;
    Bytes payload;
    const char* line;
  } rows[] = {
      {0x3007, hex("00 07 00 12 34"), "rrcRlcMacPhySetupCnf failed"},
      {0x3016, hex("00 07 00"), "rrcPdcpSetupCnf failed"},
      {0x3018, hex("00 07 00"), "rrcPdcpReconfCnf failed"},
      {0x301a, hex("00 07"), "rrcPdcpReleaseCnf failed"},
      {0x7000, hex("00 03"), "radioLinkFailureInd failed"},
      {0x7002, hex("00 03"), "first RadioLinkFailureInd failed"},
      {0x4000, completion("rrcConnectionReestablishmentComplete"), "sendRrcConnectionReestComplete failed"},
      {0x4000, completion("rrcConnectionReconfigurationComplete"), "rrcConnectionReconfigureComplete failed"},
  };
  for (const GBL::CmnResult published : {GBL::RESULT_SUCCESS, GBL::RESULT_FAILURE}) {
    stackCfg_.result = published;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.line) + (published == GBL::RESULT_SUCCESS ? ", published" : ", not published"));
      log_.clear();
      (void)deliver(row.sig, row.payload);
      EXPECT_EQ(log_.count("|" + std::string(row.line)), published == GBL::RESULT_SUCCESS ? 0 : 1) << log_.text();
      EXPECT_EQ(log_.count(" report failed"), 0);
    }
  }
}

// Every UL-DCCH message of a UE index above 255 is dropped with its line: the reports carry the
// index in 8 bits, and UE 300 must not be reported as UE 44.
TEST_F(RrcConnectionTest, NoUlDcchMessageOfAUeIndexAbove255IsReported) {
  struct Case {
    const char* message;
    bool transaction;  // the message has a transaction identifier
    const char* line;
  } cases[] = {
      {"rrcConnectionSetupComplete", true, "connectionSetupComplete of UE index 300 above 255, dropped"},
      {"rrcConnectionReestablishmentComplete", true, "sendRrcConnectionReestComplete of UE index 300 above 255, dropped"},
      {"rrcConnectionReconfigurationComplete", true, "rrcConnectionReconfigureComplete of UE index 300 above 255, dropped"},
      {"ulInformationTransfer", false, "ulInformationTransfer of UE index 300 above 255, dropped"},
      {"securityModeComplete", true, "securityModeComplete of UE index 300 above 255, dropped"},
      {"securityModeFailure", true, "securityModeFailure of UE index 300 above 255, dropped"},
      {"ueCapabilityInformation", true, "ueCapabilityInformation of UE index 300 above 255, dropped"},
      {"measurementReport", false, "measurementReport of UE index 300 above 255, dropped"},
  };
  for (const Case& c : cases) {
    asn1::UL_DCCH_Message m;
    asn1::Value& msg = m.path(std::string("message.c1.") + c.message);
    if (c.transaction) msg["rrc-TransactionIdentifier"].setInt(1);
    msg["criticalExtensions"]["criticalExtensionsFuture"];
    Bytes out;
    std::string err;
    ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, m, out, err)) << c.message << ": " << err;
    log_.clear();
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
    (void)deliver(0x4000, pdcpDataInd(300, out));
    EXPECT_TRUE(log_.contains(c.line)) << c.message << "\n" << log_.text();
    // The refusal is a way out like any other: each operation entered also traces its exit.
    std::map<std::string, int> open;
    for (const std::string& t : log_.traces("STCK_RRC ")) {
      const std::size_t name = t.find(' ') + 1;
      open[t.substr(name, t.find(' ', name) - name)] += t.rfind("ENTER ", 0) == 0 ? 1 : -1;
    }
    for (const auto& [operation, unmatched] : open) EXPECT_EQ(unmatched, 0) << c.message << ": " << operation;
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_INFO);
  }
  EXPECT_TRUE(stackCfg_.reports.empty()) << stackCfg_.reports.front();
  EXPECT_TRUE(stackCfg_.setupComplete.empty());
  EXPECT_TRUE(dsc_.reports.empty()) << dsc_.reports.front();
}

// ---- confirms and indications ----

TEST_F(RrcConnectionTest, ConfirmsAndIndicationsAreRelayed) {
  struct Case {
    std::uint16_t sig;
    Bytes payload;
    std::vector<std::string> reports;
  } cases[] = {
      {0x3007, hex("00 07 00 12 34"), {"rrcRlcMacPhySetupCnf ue=7 crnti=4660 r=0"}},
      {0x3031, hex("00 07 00 12 34"), {"rrcRlcMacPhyHoSetupCnf ue=7 crnti=4660 r=0"}},
      {0x3009, hex("00 FF 00 FF FF"), {"rrcRlcMacPhyReconfCnf ue=255 crnti=65535 r=0"}},
      {0x3058, hex("00 07 00 12 34"), {"rrcRlcMacReEstCnf ue=7 r=0"}},
      {0x300b, hex("00 07"), {"rrcRlcMacPhyReleaseCnf ue=7 r=0"}},
      {0x3016, hex("00 07 00"), {"rrcPdcpSetupCnf ue=7 r=0"}},
      {0x3028, hex("00 07 00"), {"rrcPdcpHoSetupCnf ue=7 r=0"}},
      {0x3018, hex("00 07 00"), {"rrcPdcpReconfCnf ue=7 r=0"}},
      // A user-plane confirm that counts refused bearers (byte 2) reports the step failed.
      {0x3016, hex("00 07 01 00 01 00 00 00 05"), {"rrcPdcpSetupCnf ue=7 r=1"}},
      {0x3028, hex("00 07 02"), {"rrcPdcpHoSetupCnf ue=7 r=1"}},
      {0x3018, hex("00 07 01"), {"rrcPdcpReconfCnf ue=7 r=1"}},
      // Without its count, a user-plane confirm says nothing: dropped at the dispatch.
      {0x3016, hex("00 07"), {}},
      {0x301a, hex("00 07"), {"rrcPdcpReleaseCnf ue=7 r=0"}},
      {0x7000, hex("00 03"), {"radioLinkFailureInd ue=3"}},
      {0x7002, hex("00 03"), {"radioLinkFailureInd ue=3", "radioLinkFailureInd ue=3"}},
      {0x306d, hex("12 34"), {}},
      // A UE index the reports cannot carry names another UE: dropped.
      {0x3016, hex("01 2C 00"), {}},
  };
  for (const Case& c : cases) {
    stackCfg_.reports.clear();
    (void)deliver(c.sig, c.payload);
    EXPECT_EQ(stackCfg_.reports, c.reports) << std::hex << c.sig;
  }
}

// ---- records ----

TEST(RrcUeRecords, SrSchedulingIntervalFollowsTheIndexBands) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 5},   {4, 5},   {5, 10},  {14, 10}, {15, 20}, {34, 20},
                                                 {35, 40}, {74, 40}, {75, 80}, {154, 80}, {155, 2}, {156, 2},
                                                 {157, 1}, {158, 10}, {255, 10}};
  for (const auto& c : cases) EXPECT_EQ(calculateSheculingInterval(c.first), c.second) << c.first;
}

TEST(RrcUeRecords, SchedulerUeRecordSpreadsUeIndexes) {
  const struct {
    std::uint8_t ue;
    unsigned a, b, c;
  } cases[] = {{0, 1023, 1, 506}, {13, 1023, 14, 506}, {14, 1024, 1, 507}, {255, 1041, 4, 524}};
  UeRadioDefaults radio{};
  GBL::RrcCqiReportInfo cqi{};
  for (const auto& c : cases) {
    unsigned char r[kSchedUeConfigBytes];
    ASSERT_EQ(packSchedUeConfig(r, c.ue, 0x1234, 0, cqi, radio), kSchedUeConfigBytes);
    EXPECT_EQ(octeon::loadBe16(r + 110), c.a);
    EXPECT_EQ(r[116], c.b);
    EXPECT_EQ(r[127], c.b);
    EXPECT_EQ(octeon::loadBe16(r + 121), c.c);
    EXPECT_EQ(octeon::loadBe32(r + 87), 5u);  // no aperiodic reporting
    EXPECT_EQ(r[128], 0);
    EXPECT_EQ(octeon::loadBe32(r + 130), 5u);
  }
}

TEST(RrcUeRecords, OneDefaultPerSettingForEncoderAndConverter) {
  // p-a: the datastore's own default (-3 dB) for both; PDCP SN size: 12 bits for both.
  EXPECT_EQ(encodeDedicatedp_a(0), convertPa(0));
  EXPECT_EQ(convertPa(0), 2u);
  EXPECT_EQ(encodePdcpSnSize(0), convertPdcpSnSize(0));
  EXPECT_EQ(convertPdcpSnSize(0), 1u);
  EXPECT_EQ(convertRlcDirection(1), 2u);   // downlink
  EXPECT_EQ(convertQosBearerType(0), 1u);  // GBR
  EXPECT_EQ(encodeTStatusProhibit(56), 55u);
  EXPECT_EQ(encodeTStatusProhibit(57), 0u);
}

// ---- the set-up guard ----

// A UL-DCCH SecurityModeComplete (transaction 2), encoded.
Bytes securityModeCompletePdu() { return completionPdu("securityModeComplete"); }

// Each stage where a UE's set-up can stall, with a guard time of 1 s: a UE is released and
// reported lost until its set-up is whole (its SecurityModeComplete and its first
// RRCConnectionReconfigurationComplete), whatever it waited for; the line names that. A UE
// re-established on the way is released under its new C-RNTI; a whole UE keeps its index. The
// guard's own release is taken after a stray release (naming another C-RNTI) was refused on
// the index.
TEST_F(RrcConnectionTest, AUeIsReleasedUntilItsSetUpIsWhole) {
  loadFixture();
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, nsBoot_.ns.c_str(), &error))
      << error;
  enum Step : unsigned { kSetup = 1, kSecurity = 2, kEnquiry = 4, kCapability = 8, kReconfig = 16, kReest = 32, kStray = 64 };
  struct Case {
    std::uint8_t ueIdx;
    unsigned steps;
    const char* line;  // nullptr: the set-up is whole, the UE stays
  } cases[] = {
      {20, 0, "UE 20 (C-RNTI 4116) did not complete its set-up within 1 s: released (no RRCConnectionSetupComplete)"},
      {21, kSetup, "UE 21 (C-RNTI 4117) did not complete its set-up within 1 s: released (no SecurityModeComplete)"},
      {22, kSetup | kSecurity | kEnquiry,
       "UE 22 (C-RNTI 4118) did not complete its set-up within 1 s: released (no UECapabilityInformation)"},
      {23, kSetup | kSecurity | kEnquiry | kCapability,
       "UE 23 (C-RNTI 4119) did not complete its set-up within 1 s: released (no RRCConnectionReconfigurationComplete)"},
      {24, kSetup | kSecurity,
       "UE 24 (C-RNTI 4120) did not complete its set-up within 1 s: released (no RRCConnectionReconfigurationComplete)"},
      {25, kSetup | kReconfig, "UE 25 (C-RNTI 4121) did not complete its set-up within 1 s: released (no SecurityModeComplete)"},
      {26, kSetup | kReest, "UE 26 (C-RNTI 4222) did not complete its set-up within 1 s: released (no SecurityModeComplete)"},
      {29, kSetup | kSecurity | kStray,
       "UE 29 (C-RNTI 4125) did not complete its set-up within 1 s: released (no RRCConnectionReconfigurationComplete)"},
      {27, kSetup | kSecurity | kReconfig, nullptr},
      {28, kSetup | kSecurity | kEnquiry | kCapability | kReconfig, nullptr},
  };
  auto* local = StackRrcUserLocalInterface::get().getBase();
  const std::vector<std::uint8_t> capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
  ASSERT_FALSE(capability.empty());
  for (const Case& c : cases) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = static_cast<std::uint16_t>(0x1000 + c.ueIdx);
    setup.ueIdx = c.ueIdx;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS) << unsigned{c.ueIdx};
    const auto up = [&](const Bytes& pdu) { EXPECT_EQ(deliver(0x4000, pdcpDataInd(c.ueIdx, pdu)), GBL::RESULT_SUCCESS); };
    if ((c.steps & kSetup) != 0) up(setupComplete(0));
    if ((c.steps & kReest) != 0) {
      const GBL::StackRrcUser_rlcMacReEstReq reest{c.ueIdx, setup.crnti, static_cast<std::uint16_t>(setup.crnti + 100)};
      ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_SUCCESS);
    }
    if ((c.steps & kSecurity) != 0) up(securityModeCompletePdu());
    if ((c.steps & kEnquiry) != 0) {
      GBL::StackRrcUser_ueCapabEnquiry enquiry{};
      enquiry.crnti = setup.crnti;
      enquiry.ueIdx = c.ueIdx;
      enquiry.transactionId = 3;
      ASSERT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, enquiry), GBL::RESULT_SUCCESS);
    }
    if ((c.steps & kCapability) != 0) up(rrcusertest::ulDcchCapabilityInformation(3, {{"eutra", capability}}));
    if ((c.steps & kReconfig) != 0) up(completionPdu("rrcConnectionReconfigurationComplete"));
    if ((c.steps & kStray) != 0) {
      GBL::StackRrcUser_rlcMacPhyReleaseReq stray{};
      stray.crnti = static_cast<std::uint16_t>(setup.crnti + 1);
      stray.ueIdx = c.ueIdx;
      ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, stray), GBL::RESULT_FAILURE);
    }
  }
  const unsigned stalled = 8;
  unsigned released = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (released < stalled && std::chrono::steady_clock::now() < deadline) {
    released += checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(released, stalled) << log_.text();
  EXPECT_EQ(checkUeSetUpGuards(), 0u);  // each once
  for (const Case& c : cases) {
    const std::string ue = std::to_string(c.ueIdx);
    std::uint16_t owner = 0;
    const bool lost = std::count(stackCfg_.reports.begin(), stackCfg_.reports.end(), "radioLinkFailureInd ue=" + ue) == 1;
    const auto releases = std::count_if(link_.sent.begin(), link_.sent.end(), [&](const Sent& s) {
      return (s.sig == 0x300a || s.sig == 0x3019) && octeon::loadBe16(s.payload.data()) == c.ueIdx;
    });
    if (c.line == nullptr) {
      EXPECT_TRUE(ueContextOwner(c.ueIdx, owner)) << ue;
      EXPECT_FALSE(lost) << ue;
      EXPECT_EQ(releases, 0) << ue;
      releaseUeContext(c.ueIdx);
      continue;
    }
    EXPECT_FALSE(ueContextOwner(c.ueIdx, owner)) << ue;
    EXPECT_TRUE(lost) << ue;
    EXPECT_EQ(releases, 2) << ue << ": its PDCP entity and its lower layers";
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.line << "\n" << log_.text();
  }
}

// A release of the lower layers naming a C-RNTI other than the index holder's (a wrong one, a
// late or repeated release of the index's earlier holder) would end the live UE: it is
// refused with the admission's line and its failure confirm, and so is the PDCP release that
// follows it (it names the index alone). Nothing reaches the firmware or upcore; the UE keeps
// its index, and its own release is taken.
TEST_F(RrcConnectionTest, AReleaseNamingAnotherCrntiThanTheIndexHoldersIsRefused) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  const auto setUp = [&](std::uint16_t crnti) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = crnti;
    setup.ueIdx = 11;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    return local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup);
  };
  const auto release = [&](std::uint16_t crnti) {
    GBL::StackRrcUser_rlcMacPhyReleaseReq r{};
    r.crnti = crnti;
    r.ueIdx = 11;
    const GBL::CmnResult lower = local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, r);
    const GBL::CmnResult pdcp = local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {11});
    return lower == GBL::RESULT_SUCCESS && pdcp == GBL::RESULT_SUCCESS;
  };
  ASSERT_EQ(setUp(6900), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(release(6900));  // the index's earlier holder
  ASSERT_EQ(setUp(7040), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  stackCfg_.reports.clear();
  const struct {
    std::uint16_t crnti;
    const char* what;
  } wrong[] = {{9997, "another C-RNTI"}, {6900, "a late or repeated release of the earlier holder"}};
  for (const auto& w : wrong) {
    log_.clear();
    stackCfg_.reports.clear();
    EXPECT_FALSE(release(w.crnti)) << w.what;
    EXPECT_TRUE(link_.sent.empty()) << w.what;
    EXPECT_EQ(stackCfg_.reports,
              (std::vector<std::string>{"rrcRlcMacPhyReleaseCnf ue=11 r=1", "rrcPdcpReleaseCnf ue=11 r=1"}))
        << w.what;
    const std::string line = "UE index 11 is in use by C-RNTI 7040, refused for C-RNTI " + std::to_string(w.crnti);
    EXPECT_NE(log_.text().find("rlcMacPhyReleaseReq: " + line), std::string::npos) << w.what << "\n" << log_.text();
    EXPECT_NE(log_.text().find("pdcpReleaseReq: " + line), std::string::npos) << w.what << "\n" << log_.text();
    std::uint16_t owner = 0;
    EXPECT_TRUE(ueContextOwner(11, owner) && owner == 7040) << w.what;
  }
  // The next set-up is not admitted onto the live UE's index.
  EXPECT_EQ(setUp(7100), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  // The holder's own release is taken, its PDCP release with it.
  EXPECT_TRUE(release(7040));
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].sig, 0x300au);
  EXPECT_EQ(link_.sent[1].sig, 0x3019u);
  std::uint16_t owner = 0;
  EXPECT_FALSE(ueContextOwner(11, owner));
}

// A set-up naming a value that is no C-RNTI (0 is reserved, 0xFFF4 and above are reserved or
// the M-, P- and SI-RNTI) is refused with a line and its failure confirm: nothing reaches the
// firmware and the index stays free. The values at the ends of the C-RNTI range are taken.
TEST_F(RrcConnectionTest, ASetUpNamingNoCrntiIsRefused) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {std::uint16_t{0}, std::uint16_t{0xFFF4}, std::uint16_t{0xFFFE}, std::uint16_t{0xFFFF}}) {
    log_.clear();
    stackCfg_.reports.clear();
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = crnti;
    setup.ueIdx = 12;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_FAILURE) << crnti;
    EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {crnti, 12}), GBL::RESULT_FAILURE) << crnti;
    EXPECT_TRUE(link_.sent.empty()) << crnti;
    EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhySetupCnf ue=12 crnti=" + std::to_string(crnti) + " r=1",
                                                           "rrcPdcpSetupCnf ue=12 r=1"}));
    const std::string line = std::to_string(crnti) + " is no C-RNTI (1..65523), refused for UE index 12";
    EXPECT_NE(log_.text().find("rlcMacPhySetupReq: " + line), std::string::npos) << log_.text();
    EXPECT_NE(log_.text().find("pdcpSetupReq: " + line), std::string::npos) << log_.text();
    std::uint16_t owner = 0;
    EXPECT_FALSE(ueContextOwner(12, owner)) << crnti;
  }
  for (const std::uint16_t crnti : {std::uint16_t{1}, std::uint16_t{0xFFF3}}) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = crnti;
    setup.ueIdx = 12;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS) << crnti;
    releaseUeContext(12);
  }
}

// A core's loss drops a UE whose set-up is on its way (its lower layers set up, its PDCP set-up
// and connection set-up still coming): the UE is reported lost, and its requests that come
// after are refused (the PDCP set-up with its failure confirm), each with its line: carried out,
// they would leave upcore a PDCP entity of a UE reported lost, which nothing releases and which
// the next UE's set-up on the index finds there. Another C-RNTI's requests are taken; once a UE
// claims the index again, so are the lost C-RNTI's.
TEST_F(RrcConnectionTest, TheSetUpOfAUeThatWentWithALostCoreIsRefusedUntilItsIndexIsClaimedAgain) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  GBL::StackRrcUser_rlcMacPhySetupReq lower{};
  lower.crnti = 9000;
  lower.ueIdx = 0;
  lower.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lower), GBL::RESULT_SUCCESS);
  LostUe lost[kUeContextSlots];
  ASSERT_EQ(dropUesOfLostCore(true, lost), 1u);
  link_.sent.clear();
  stackCfg_.reports.clear();
  log_.clear();
  GBL::StackRrcUser_connSetup setup = setupRequest();
  setup.tempcrnti = 9000;
  setup.ueIdx = 0;

  EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {9000, 0}), GBL::RESULT_FAILURE);
  EXPECT_EQ(connection->rrcConnectionSetup(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcPdcpSetupCnf ue=0 r=1"}));
  for (const char* request : {"pdcpSetupReq", "rrcConnectionSetup"}) {
    EXPECT_NE(log_.text().find(std::string(request) +
                               ": UE index 0: C-RNTI 9000 went with a lost core and was reported lost, refused"),
              std::string::npos)
        << request << "\n" << log_.text();
  }

  // Another C-RNTI's PDCP set-up is refused as well: no set-up claimed the index.
  EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {9001, 0}), GBL::RESULT_FAILURE);
  ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lower), GBL::RESULT_SUCCESS);  // claimed again
  EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {9000, 0}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(connection->rrcConnectionSetup(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 3u);
  EXPECT_EQ(link_.sent[0].sig, 0x3006u);
  EXPECT_EQ(link_.sent[1].sig, 0x3015u);
  EXPECT_EQ(link_.sent[2].sig, 0x300fu);
}

}  // namespace

namespace {

// A lower-layer release for an index that holds no UE (late, or stray) is taken and leaves
// nothing behind: the next UE on the index, whatever its C-RNTI (either end of the range), has
// its PDCP release taken when its set-up is given up before anything else is released.
TEST_F(RrcConnectionTest, AReleaseForAFreeIndexLeavesTheNextUesPdcpReleaseTaken) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {std::uint16_t{1}, std::uint16_t{0xFFF3}}) {
    SCOPED_TRACE(crnti);
    GBL::StackRrcUser_rlcMacPhyReleaseReq stray{};
    stray.crnti = 77;
    stray.ueIdx = 13;
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, stray), GBL::RESULT_SUCCESS);
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = crnti;
    setup.ueIdx = 13;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    expectPdcpReleaseTaken(13);
    releaseUeContext(13);
  }
}

// A refused release holds back the PDCP release of the UE it was refused for only: once that
// UE has gone (with a lost user plane), the PDCP release of the next UE on the index is taken,
// whatever C-RNTI the refused release's holder had (either end of the range among them).
TEST_F(RrcConnectionTest, ARefusedReleaseDoesNotHoldBackThePdcpReleaseOfTheIndexsNextUe) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t holder : {std::uint16_t{1}, std::uint16_t{7040}, std::uint16_t{0xFFF3}}) {
    SCOPED_TRACE(holder);
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = holder;
    setup.ueIdx = 14;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    GBL::StackRrcUser_rlcMacPhyReleaseReq wrong{};
    wrong.crnti = 9997;
    wrong.ueIdx = 14;
    ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, wrong), GBL::RESULT_FAILURE);
    LostUe lost[kUeContextSlots];
    ASSERT_GE(dropUesOfLostCore(false, lost), 1u);  // the user plane lost: no PDCP release of it follows
    userPlaneBack(false);
    setup.crnti = 5000;  // the index's next UE
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    expectPdcpReleaseTaken(14);
    releaseUeContext(14);
  }
}

// Each UE a core's loss drops is reported lost; a report the controller refuses is told by a line
// of its own, one per UE, whichever core was lost.
TEST_F(RrcConnectionTest, ALostUesReportTheControllerRefusesIsToldPerUe) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const bool firmwareLost : {true, false}) {
    SCOPED_TRACE(firmwareLost ? "the firmware lost" : "the user plane lost");
    LostUe lost[kUeContextSlots];
    (void)dropUesOfLostCore(true, lost);  // none left from before
    for (const std::uint8_t ueIdx : {std::uint8_t{16}, std::uint8_t{17}}) {
      GBL::StackRrcUser_rlcMacPhySetupReq setup{};
      setup.crnti = static_cast<std::uint16_t>(1600 + ueIdx);
      setup.ueIdx = ueIdx;
      setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
      ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    }
    stackCfg_.reports.clear();
    stackCfg_.result = GBL::RESULT_FAILURE;
    log_.clear();
    EXPECT_EQ(dropUesOfLostCore(firmwareLost, lost), 2u);
    stackCfg_.result = GBL::RESULT_SUCCESS;
    if (!firmwareLost) userPlaneBack(false);
    const std::vector<std::string> expected = {"radioLinkFailureInd ue=16", "radioLinkFailureInd ue=17"};
    EXPECT_EQ(stackCfg_.reports, expected);
    const std::string text = log_.text();
    std::size_t lines = 0;
    for (std::size_t at = text.find("radioLinkFailureInd failed"); at != std::string::npos;
         at = text.find("radioLinkFailureInd failed", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 2u) << text;
  }
}

}  // namespace

namespace {

// The UEs a core's loss drops have their PDCP entities released in the user plane: at once when
// the firmware was lost (upcore still holds them), and when the user plane was lost only once
// that same user plane answers again (told with one line); a user plane of a new process holds
// none, and an answer after that releases nothing more. The loss is told with the core lost and
// the count of UEs dropped, and each UE with its index and C-RNTI.
TEST_F(RrcConnectionTest, TheUesOfALostCoreHaveTheirPdcpEntitiesReleasedWhereTheUserPlaneStillHoldsThem) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto pdcpReleases = [&] {
    std::vector<unsigned> ues;
    for (const Sent& s : link_.sent) {
      if (s.sig == 0x3019 && s.payload.size() >= 2) ues.push_back(octeon::loadBe16(s.payload.data()));
    }
    return ues;
  };
  const std::vector<unsigned> both = {18, 19};
  const struct {
    const char* what;
    bool firmwareLost, sameProcess;
    std::vector<unsigned> atTheLoss, whenItAnswers;
  } cases[] = {
      {"the firmware lost", true, true, both, {}},
      {"the user plane lost, the same process answering again", false, true, {}, both},
      {"the user plane lost, a new process answering", false, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LostUe lost[kUeContextSlots];
    (void)dropUesOfLostCore(true, lost);  // none left from before
    userPlaneBack(false);
    for (const std::uint8_t ueIdx : {std::uint8_t{18}, std::uint8_t{19}}) {
      GBL::StackRrcUser_rlcMacPhySetupReq setup{};
      setup.crnti = static_cast<std::uint16_t>(1800 + ueIdx);
      setup.ueIdx = ueIdx;
      setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
      ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    }
    link_.sent.clear();
    log_.clear();
    ASSERT_EQ(dropUesOfLostCore(c.firmwareLost, lost), 2u);
    EXPECT_EQ(pdcpReleases(), c.atTheLoss) << "at the loss";
    const std::string told = log_.text();
    EXPECT_NE(told.find(std::string(c.firmwareLost ? "firmware" : "user plane") +
                        " lost: 2 UE contexts dropped, each UE reported lost"),
              std::string::npos)
        << told;
    for (const char* ue : {"UE 18 (C-RNTI 1818) lost with its core", "UE 19 (C-RNTI 1819) lost with its core"}) {
      EXPECT_NE(told.find(ue), std::string::npos) << told;
    }
    link_.sent.clear();
    userPlaneBack(c.sameProcess);
    EXPECT_EQ(pdcpReleases(), c.whenItAnswers) << "when the user plane answers";
    const bool heldTold = log_.text().find("the user plane that was lost still holds 2 UEs dropped with it: their PDCP "
                                       "entities released") != std::string::npos;
    EXPECT_EQ(heldTold, !c.whenItAnswers.empty()) << log_.text();
    link_.sent.clear();
    userPlaneBack(true);
    EXPECT_EQ(pdcpReleases(), std::vector<unsigned>{}) << "when it answers once more";
  }
}

}  // namespace

namespace {

// The set-up guard's release of a UE whose set-up is not whole is the holder's own, whatever the
// UE's C-RNTI (either end of the range): its PDCP entity and its lower layers both go out, after
// a stray release refused on the index or without one.
TEST_F(RrcConnectionTest, TheSetUpGuardsReleaseIsTakenWholeAtEitherEndOfTheCrntis) {
  loadFixture();
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, nsBoot_.ns.c_str(), &error))
      << error;
  const struct {
    std::uint8_t ueIdx;
    std::uint16_t crnti;
    bool stray;
  } cases[] = {{40, 1, false}, {41, 0xFFF3, false}, {42, 1, true}, {43, 0xFFF3, true}};
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const auto& c : cases) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = c.crnti;
    setup.ueIdx = c.ueIdx;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS) << unsigned{c.ueIdx};
    if (c.stray) {
      GBL::StackRrcUser_rlcMacPhyReleaseReq stray{};
      stray.crnti = 0x5000;
      stray.ueIdx = c.ueIdx;
      ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, stray), GBL::RESULT_FAILURE);
    }
  }
  link_.sent.clear();
  const unsigned stalled = sizeof cases / sizeof cases[0];
  unsigned released = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (released < stalled && std::chrono::steady_clock::now() < deadline) {
    released += checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(released, stalled) << log_.text();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "UE " << unsigned{c.ueIdx} << ", C-RNTI " << c.crnti
                                      << (c.stray ? ", a stray release refused" : ""));
    std::vector<unsigned> sigs;
    for (const Sent& s : link_.sent) {
      if (s.payload.size() >= 2 && octeon::loadBe16(s.payload.data()) == c.ueIdx) sigs.push_back(s.sig);
    }
    EXPECT_EQ(sigs, (std::vector<unsigned>{0x3019, 0x300a})) << "its PDCP entity, then its lower layers";
    std::uint16_t owner = 0;
    EXPECT_FALSE(ueContextOwner(c.ueIdx, owner));
  }
  EXPECT_EQ(log_.text().find("pdcpReleaseReq: UE index"), std::string::npos) << log_.text();
}

}  // namespace

namespace {

using rrcusertest::releasedByTheGuards;

// A release begun by the RRC connection release alone (a late one of an earlier holder, a stray
// one: no lower-layer or PDCP release follows) ends within the guard time: the cell releases
// the UE's PDCP entity and lower layers and reports it lost, with its line. A release the
// controllers carry through (its lower layers' and PDCP releases after it) ends its guard: no
// second release, no lost report.
TEST_F(RrcConnectionTest, AConnectionReleaseThatIsNotCarriedThroughIsEndedByTheGuard) {
  loadFixture();
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, nsBoot_.ns.c_str(), &error))
      << error;
  const struct {
    std::uint8_t ueIdx;
    bool carriedThrough;
  } cases[] = {{50, false}, {51, true}};
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  for (const auto& c : cases) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = static_cast<std::uint16_t>(0x1000 + c.ueIdx);
    setup.ueIdx = c.ueIdx;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    for (const Bytes& pdu : {setupComplete(0), securityModeCompletePdu(), completionPdu("rrcConnectionReconfigurationComplete")}) {
      ASSERT_EQ(deliver(0x4000, pdcpDataInd(c.ueIdx, pdu)), GBL::RESULT_SUCCESS);
    }
    std::uint16_t holder = 0;
    ASSERT_EQ(ueStateAt(c.ueIdx, holder), UeState::Whole);  // its set-up's guard ended
    ASSERT_EQ(connection->rrcConnectionRelease(GBL::ChannelId_stacksRrc, {c.ueIdx, 2, 0, 1}), GBL::RESULT_SUCCESS);
    if (c.carriedThrough) {
      GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
      release.crnti = setup.crnti;
      release.ueIdx = c.ueIdx;
      ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
      ASSERT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {c.ueIdx}), GBL::RESULT_SUCCESS);
    }
  }
  link_.sent.clear();
  stackCfg_.reports.clear();
  ASSERT_EQ(releasedByTheGuards(1), 1u) << log_.text();
  EXPECT_EQ(checkUeSetUpGuards(), 0u);
  std::uint16_t owner = 0;
  EXPECT_FALSE(ueContextOwner(50, owner));
  std::vector<unsigned> sigs;
  for (const Sent& s : link_.sent) {
    if (octeon::loadBe16(s.payload.data()) == 50) sigs.push_back(s.sig);
  }
  EXPECT_EQ(sigs, (std::vector<unsigned>{0x3019, 0x300a})) << "its PDCP entity, then its lower layers";
  EXPECT_EQ(link_.sent.size(), 2u) << "nothing of the UE whose release was carried through";
  EXPECT_EQ(std::count(stackCfg_.reports.begin(), stackCfg_.reports.end(), "radioLinkFailureInd ue=50"), 1);
  EXPECT_EQ(std::count(stackCfg_.reports.begin(), stackCfg_.reports.end(), "radioLinkFailureInd ue=51"), 0);
  EXPECT_NE(log_.text().find("UE 50 (C-RNTI 4146) was not released within 1 s of its RRC connection release: released (no "
                             "RLC/MAC/PHY release)"),
            std::string::npos)
      << log_.text();
}

// A DL NAS transfer of two bytes to the UE of `ueIdx` / `crnti` on SRB1.
GBL::StackRrcUser_dlInfoTx dlNasOf(std::uint8_t ueIdx, std::uint16_t crnti) {
  GBL::StackRrcUser_dlInfoTx nas{};
  nas.crnti = crnti;
  nas.ueIdx = ueIdx;
  nas.nasMsg.length = 2;
  nas.nasMsg.data[0] = 0x07;
  nas.nasMsg.data[1] = 0x5D;
  return nas;
}

// The UE of C-RNTI 17921 set up on index 5 and whole: its lower layers, then its set-up,
// security mode and first reconfiguration complete.
void wholeUeOnIndex5() {
  GBL::StackRrcUser_rlcMacPhySetupReq setup{};
  setup.crnti = 0x4601;
  setup.ueIdx = 5;
  setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup),
            GBL::RESULT_SUCCESS);
  for (const Bytes& pdu : {setupComplete(0), securityModeCompletePdu(), completionPdu("rrcConnectionReconfigurationComplete")}) {
    ASSERT_EQ(deliver(0x4000, pdcpDataInd(5, pdu)), GBL::RESULT_SUCCESS);
  }
}

// Requests that name the index alone end a whole UE only when its state expects them: its
// PDCP release before any of its releases began, a PDCP re-establishment without its lower
// layers' one, an SN status request with no handover prepared or commanded, the RRC connection
// reconfiguration and capability enquiry of another C-RNTI (an earlier holder's) are refused,
// nothing reaches the firmware, upcore or the UE, and the UE stays whole on its index.
TEST_F(RrcConnectionTest, ARequestAWholeUesStateDoesNotExpectLeavesItWhole) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  ASSERT_NO_FATAL_FAILURE(wholeUeOnIndex5());
  GBL::StackRrcUser_connReconf reconf{};
  reconf.crnti = 0x4600;  // the index's earlier holder
  reconf.ueIdx = 5;
  reconf.transactionId = 1;
  GBL::StackRrcUser_ueCapabEnquiry capabilityEnquiry{};
  capabilityEnquiry.crnti = 0x4600;
  capabilityEnquiry.ueIdx = 5;
  const struct {
    const char* what;
    std::function<GBL::CmnResult()> call;
    const char* line;
  } cases[] = {
      {"a PDCP release alone", [&] { return local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {5}); },
       "pdcpReleaseReq: UE index 5 (C-RNTI 17921) is whole: none of its releases has begun, refused"},
      {"a PDCP re-establishment alone", [&] { return local->pdcpReEstReq(GBL::ChannelId_stacksRrc, {5}); },
       "pdcpReEstReq: UE index 5 (C-RNTI 17921) is whole: its lower layers were not re-established, refused"},
      {"an SN status request", [&] {
         GBL::StackRrcUser_pdcpDataFwdSnReq enquiry{};
         enquiry.ueIdx = 5;
         return local->pdcpDataFwdSnReq(GBL::ChannelId_stacksRrc, enquiry);
       },
       "pdcpDataFwdSnReq: UE index 5 (C-RNTI 17921) is whole: its handover was neither prepared nor commanded, refused"},
      {"an earlier holder's reconfiguration", [&] { return connection->rrcConnectionReconfigure(GBL::ChannelId_stacksRrc, reconf); },
       "rrcConnectionReconfigure: UE index 5 is in use by C-RNTI 17921, refused for C-RNTI 17920"},
      {"an earlier holder's capability enquiry", [&] { return ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, capabilityEnquiry); },
       "ueCapabilityEnquiryCavium: UE index 5 is in use by C-RNTI 17921, refused for C-RNTI 17920"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link_.sent.clear();
    log_.clear();
    (void)c.call();
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(log_.count(c.line), 1) << log_.text();
    std::uint16_t holder = 0;
    EXPECT_EQ(ueStateAt(5, holder), UeState::Whole);
    EXPECT_EQ(holder, 0x4601);
  }
}

// C-RNTI 0 is no C-RNTI: it is what an absent field decodes as. A request that must name its
// UE's C-RNTI and names 0 is refused with the line of a value no C-RNTI takes; one whose sender
// may name none (the requests of a UE handed in, which has no C-RNTI until its PDCP handover
// set-up) is refused onto a UE that has one as the hand-ins' set-ups are. The DL NAS transfer is
// compared with the holder's C-RNTI (an earlier holder's, come late, is refused); the holder's
// own goes out. Nothing else reaches a ring, and the UE stays whole with its C-RNTI.
TEST_F(RrcConnectionTest, RequestsNamingCrnti0OrAnEarlierHoldersCrntiLeaveTheUeAlone) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  ASSERT_NO_FATAL_FAILURE(wholeUeOnIndex5());
  auto nasNaming = [](std::uint16_t crnti) { return dlNasOf(5, crnti); };
  GBL::StackRrcUser_rlcMacReEstReq reest{5, 0, 0x4A22};
  GBL::StackRrcUser_connReconf reconf{};
  reconf.ueIdx = 5;
  GBL::StackRrcUser_ueCapabEnquiry enquiry{};
  enquiry.ueIdx = 5;
  GBL::StackRrcUser_rlcMacPhyReconfReq lowerReconf{};
  lowerReconf.ueIdx = 5;
  GBL::StackRrcUser_rlcMacPhyHoPrepareReq prepare{0, 5};
  using Q = RelayRequest;
  const struct {
    const char* what;
    std::function<bool()> call;  // true when carried out
    const char* line;
  } cases[] = {
      {"an earlier holder's DL NAS", [&] { return dlInformationTransferCavium(GBL::ChannelId_stacksRrc, nasNaming(0x4600)) == GBL::RESULT_SUCCESS; },
       "dlInformationTransferCavium: UE index 5 is in use by C-RNTI 17921, refused for C-RNTI 17920"},
      {"a DL NAS naming 0", [&] { return dlInformationTransferCavium(GBL::ChannelId_stacksRrc, nasNaming(0)) == GBL::RESULT_SUCCESS; },
       "dlInformationTransferCavium: 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {"an RLC/MAC re-establishment naming old C-RNTI 0",
       [&] { return local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, reest) == GBL::RESULT_SUCCESS; },
       "rlcMacReEstReq: 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {"an RRC connection reconfiguration naming 0",
       [&] { return connection->rrcConnectionReconfigure(GBL::ChannelId_stacksRrc, reconf) == GBL::RESULT_SUCCESS; },
       "rrcConnectionReconfigure: 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {"a capability enquiry naming 0",
       [&] { return ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, enquiry) == GBL::RESULT_SUCCESS && !link_.sent.empty(); },
       "ueCapabilityEnquiryCavium: 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {"an RLC/MAC/PHY reconfiguration naming 0",
       [&] { return local->rlcMacPhyReconfReq(GBL::ChannelId_stacksRrc, lowerReconf) == GBL::RESULT_SUCCESS; },
       "rlcMacPhyReconfReq: 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {"a tunnel set-up naming 0", [&] { return relayRequestAdmitted("caviumHandleTunnelSetupRequest", Q::TunnelSetup, 5, 0); },
       "caviumHandleTunnelSetupRequest: 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {"a handover tunnel set-up naming none",
       [&] { return relayRequestAdmitted("caviumHandleTunnelHoSetupRequest", Q::HandoverTunnelSetup, 5, 0); },
       "caviumHandleTunnelHoSetupRequest: UE index 5 is in use by C-RNTI 17921, refused (the request names no C-RNTI)"},
      {"a MAC handover preparation naming none",
       [&] { return local->rlcMacPhyHoPrepareReq(GBL::ChannelId_stacksRrc, prepare) == GBL::RESULT_SUCCESS && !link_.sent.empty(); },
       "rlcMacPhyHoPrepareReq: UE index 5 is in use by C-RNTI 17921, refused (the request names no C-RNTI)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link_.sent.clear();
    log_.clear();
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(log_.count(c.line), 1) << log_.text();
    EXPECT_EQ(log_.count("refused"), 1) << log_.text();
    std::uint16_t holder = 0;
    EXPECT_EQ(ueStateAt(5, holder), UeState::Whole);
    EXPECT_EQ(holder, 0x4601);
  }
  link_.sent.clear();
  log_.clear();
  EXPECT_EQ(dlInformationTransferCavium(GBL::ChannelId_stacksRrc, nasNaming(0x4601)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(log_.count("refused"), 0) << log_.text();
}

// A re-establishing UE resumes SRB1 with its RRCConnectionReestablishment: a DL NAS transfer,
// an RRC connection reconfiguration or a capability enquiry before it went is refused ("its UE
// is re-establishing", the sender sends it again), nothing reaches the ring; once it went, each
// goes. The forwarding switch (0x302b) is taken for a re-establishing UE only when it was
// handing out when it re-established (the mark kept across a second re-establishment); for one
// never handed out it is refused, and upcore holds no downlink for a forwarding that never comes.
TEST_F(RrcConnectionTest, AReEstablishingUeTakesOnlyWhatItsStateAllows) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  constexpr std::uint16_t kNew = 0x4A22;
  const GBL::StackRrcUser_dlInfoTx nas = dlNasOf(5, kNew);
  GBL::StackRrcUser_connReconf reconf{};
  reconf.crnti = kNew;
  reconf.ueIdx = 5;
  GBL::StackRrcUser_ueCapabEnquiry enquiry{};
  enquiry.crnti = kNew;
  enquiry.ueIdx = 5;
  GBL::StackRrcUser_pdcpDataFwdInd forwarding{};
  forwarding.ueIdx = 5;
  forwarding.numBearers = 1;
  forwarding.bearer[0] = {5, 1, 1};
  const struct {
    const char* what;
    std::function<GBL::CmnResult()> call;
  } waiting[] = {
      {"dlInformationTransferCavium", [&] { return dlInformationTransferCavium(GBL::ChannelId_stacksRrc, nas); }},
      {"rrcConnectionReconfigure", [&] { return connection->rrcConnectionReconfigure(GBL::ChannelId_stacksRrc, reconf); }},
      {"ueCapabilityEnquiryCavium", [&] { return ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, enquiry); }},
  };
  auto forwardingSwitch = [&] { (void)local->pdcpDataFwdInd(GBL::ChannelId_stacksRrc, forwarding); };
  for (const bool handingOut : {false, true}) {
    SCOPED_TRACE(handingOut ? "handing out when it re-established" : "never handed out");
    rrcusertest::ueOnIndex(5, 0x4601, handingOut ? UeState::HandingOut : UeState::Whole);
    ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {5, 0x4601, kNew}), GBL::RESULT_SUCCESS);
    for (const auto& w : waiting) {
      SCOPED_TRACE(w.what);
      link_.sent.clear();
      log_.clear();
      (void)w.call();
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_EQ(log_.count(std::string(w.what) +
                           ": UE index 5 (C-RNTI 18978) is re-establishing: its UE is re-establishing, refused for C-RNTI 18978"),
                1)
          << log_.text();
    }
    link_.sent.clear();
    log_.clear();
    forwardingSwitch();
    EXPECT_EQ(link_.sent.size(), handingOut ? 1u : 0u);
    EXPECT_EQ(log_.count("pdcpDataFwdInd: UE index 5 (C-RNTI 18978) is re-establishing: its handover was neither prepared "
                         "nor commanded, refused"),
              handingOut ? 0 : 1)
        << log_.text();
    // A second re-establishment keeps what the first found.
    ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {5, kNew, kNew}), GBL::RESULT_SUCCESS);
    link_.sent.clear();
    forwardingSwitch();
    EXPECT_EQ(link_.sent.size(), handingOut ? 1u : 0u);
    GBL::StackRrcUser_connReest reest{};
    reest.oldCrnti = 0x4601;
    reest.newCrnti = kNew;
    reest.ueIdx = 5;
    reest.dynamicCellCfg.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(connection->rrcConnectionReestablish(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_SUCCESS);
    for (const auto& w : waiting) {
      SCOPED_TRACE(w.what);
      link_.sent.clear();
      log_.clear();
      (void)w.call();
      EXPECT_EQ(link_.sent.size(), 1u) << log_.text();
      EXPECT_EQ(log_.count("refused"), 0) << log_.text();
    }
    std::uint16_t holder = 0;
    EXPECT_EQ(ueStateAt(5, holder), UeState::ReEstablishing);
    releaseUeContext(5);
  }
}

// A released UE's set-ups delivered again cost the next UE nothing: its PDCP set-up on the
// index it left (no set-up claimed it since) and its RLC/MAC/PHY set-up naming the C-RNTI whose
// release freed the index are refused with their failure confirms, nothing reaches upcore or
// the firmware; the next UE, another C-RNTI, is set up on the index.
TEST_F(RrcConnectionTest, AReleasedUesSetUpsDeliveredAgainAreRefused) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  GBL::StackRrcUser_rlcMacPhySetupReq setup{};
  setup.crnti = 0x4601;
  setup.ueIdx = 6;
  setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
  ASSERT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x4601, 6}), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 0x4601;
  release.ueIdx = 6;
  ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  ASSERT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {6}), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  stackCfg_.reports.clear();
  log_.clear();
  EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x4601, 6}), GBL::RESULT_FAILURE);
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(stackCfg_.reports,
            (std::vector<std::string>{"rrcPdcpSetupCnf ue=6 r=1", "rrcRlcMacPhySetupCnf ue=6 crnti=17921 r=1"}));
  EXPECT_EQ(log_.count("pdcpSetupReq: UE index 6 (no C-RNTI) is free: no set-up claimed the index, refused for C-RNTI 17921"),
            1)
      << log_.text();
  EXPECT_EQ(log_.count("rlcMacPhySetupReq: UE index 6 is free: the release of C-RNTI 17921 freed it last"), 1) << log_.text();
  setup.crnti = 0x4602;  // the next UE
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x4602, 6}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 2u);
}

// A relay that holds tunnels on the indexes in `held` and records the releases asked of it.
namespace fakerelay {
std::mutex lock;
std::set<std::uint8_t> held;
std::vector<std::string> released;
bool holds(std::uint8_t ueIdx) {
  std::lock_guard<std::mutex> hold(lock);
  return held.count(ueIdx) != 0;
}
void hold(std::uint8_t ueIdx) {
  std::lock_guard<std::mutex> guard(lock);
  held.insert(ueIdx);
}
void release(std::uint8_t ueIdx, const char* why) {
  std::lock_guard<std::mutex> hold(lock);
  held.erase(ueIdx);
  released.push_back(std::to_string(ueIdx) + ": " + why);
}
void rename(std::uint8_t ueIdx, std::uint16_t oldCrnti, std::uint16_t newCrnti) {
  std::lock_guard<std::mutex> hold(lock);
  released.push_back(std::to_string(ueIdx) + ": renamed " + std::to_string(oldCrnti) + " to " + std::to_string(newCrnti));
}
// Installed for one test, gone after it.
struct Installed {
  Installed(std::set<std::uint8_t> indexes) {
    std::lock_guard<std::mutex> hold(lock);
    held = std::move(indexes);
    released.clear();
    RelayTunnelHooks hooks;
    hooks.holdsTunnels = holds;
    hooks.releaseTunnels = release;
    hooks.renameTunnels = rename;
    installRelayTunnelHooks(hooks);
  }
  ~Installed() { installRelayTunnelHooks({}); }
  std::vector<std::string> releases() {
    std::lock_guard<std::mutex> hold(lock);
    return released;
  }
};
}  // namespace fakerelay

// Every release the cell makes on its own takes the UE's tunnels at the relay with it: the set-up
// guard of a set-up that never completes (UE 60) and of a re-establishment that never completes
// (UE 61), the release guard after an RRC connection release alone (UE 62). Each UE holds a
// tunnel at the relay; after the guards ran out the relay was asked to release each of them,
// once, and holds none. A whole UE (63) keeps its tunnel. The re-establishment told the relay
// the UE's new C-RNTI (its tunnels' release may name it).
TEST_F(RrcConnectionTest, TheCellsOwnReleasesTakeTheUesTunnelsAtTheRelay) {
  loadFixture();
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, nsBoot_.ns.c_str(), &error))
      << error;
  fakerelay::Installed relay({});
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  for (std::uint8_t ueIdx : {60, 61, 62, 63}) {
    const GBL::StackRrcUser_rlcMacPhySetupReq setup = lowerSetup(static_cast<std::uint16_t>(0x1000 + ueIdx), ueIdx);
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS) << unsigned{ueIdx};
    fakerelay::hold(ueIdx);  // its tunnel set up
    if (ueIdx == 60) continue;  // its set-up never completes
    for (const Bytes& pdu : {setupComplete(0), securityModeCompletePdu(), completionPdu("rrcConnectionReconfigurationComplete")}) {
      ASSERT_EQ(deliver(0x4000, pdcpDataInd(ueIdx, pdu)), GBL::RESULT_SUCCESS);
    }
    if (ueIdx == 61) {
      const GBL::StackRrcUser_rlcMacReEstReq reest{ueIdx, setup.crnti, static_cast<std::uint16_t>(setup.crnti + 100)};
      ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_SUCCESS);
    }
    if (ueIdx == 62) {
      ASSERT_EQ(connection->rrcConnectionRelease(GBL::ChannelId_stacksRrc, {ueIdx, 2, 0, 1}), GBL::RESULT_SUCCESS);
    }
  }
  ASSERT_EQ(releasedByTheGuards(3), 3u) << log_.text();
  std::vector<std::string> releases = relay.releases();
  std::sort(releases.begin(), releases.end());
  EXPECT_EQ(releases, (std::vector<std::string>{"60: the UE the cell released (its guard ran out)",
                                                "61: renamed 4157 to 4257",
                                                "61: the UE the cell released (its guard ran out)",
                                                "62: the UE the cell released (its guard ran out)"}));
  EXPECT_TRUE(fakerelay::holds(63));
  releaseUeContext(63);
}

// A new UE is not set up on an index whose earlier UE's tunnels the relay still holds (its own
// tunnel set-up would be refused there and the old tunnel would carry its data): its set-up is
// refused with the line and its failure confirm, nothing reaches the firmware, the index stays
// free. So is a hand-in's first set-up. Once the relay let the tunnels go, the set-up is taken.
TEST_F(RrcConnectionTest, NoUeIsSetUpOnAnIndexWhoseEarlierUesTunnelsTheRelayHolds) {
  loadFixture();
  fakerelay::Installed relay({14});
  auto* local = StackRrcUserLocalInterface::get().getBase();
  const GBL::StackRrcUser_rlcMacPhySetupReq setup = lowerSetup(4000, 14);
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhySetupCnf ue=14 crnti=4000 r=1"}));
  EXPECT_NE(log_.text().find("|rlcMacPhySetupReq|rlcMacPhySetupReq: UE index 14 is free: the relay still holds an earlier UE's "
                             "tunnels, refused for C-RNTI 4000"),
            std::string::npos)
      << log_.text();
  std::uint16_t owner = 0;
  EXPECT_FALSE(ueContextOwner(14, owner));

  fakerelay::release(14, "the data session control's UE release");
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS) << log_.text();
  EXPECT_TRUE(ueContextOwner(14, owner));
  releaseUeContext(14);
}

// A UE that detaches and comes back gets its C-RNTI again from the MAC and, from controllers
// that give the lowest free index, the index it left: its RRCConnectionRequest decoded from that
// C-RNTI after the release is what tells it from the released UE's set-up delivered late. Its
// set-ups are taken (each of the UEs released together, whatever order their requests come
// in); before that request, the same set-up is the released UE's come again and still refused.
TEST_F(RrcConnectionTest, AUeReleasedAndAttachingAgainWithItsCrntiOnItsIndexIsSetUp) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto setupOf = [](std::uint8_t idx) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = static_cast<std::uint16_t>(0x4601 + idx);
    setup.ueIdx = idx;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    return setup;
  };
  for (const unsigned ues : {1u, 8u}) {
    SCOPED_TRACE(ues);
    for (std::uint8_t idx = 0; idx < ues; ++idx) {
      const auto setup = setupOf(idx);
      ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
      ASSERT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {setup.crnti, idx}), GBL::RESULT_SUCCESS);
    }
    for (std::uint8_t idx = 0; idx < ues; ++idx) {
      GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
      release.crnti = setupOf(idx).crnti;
      release.ueIdx = idx;
      ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
      ASSERT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {idx}), GBL::RESULT_SUCCESS);
    }
    link_.sent.clear();
    log_.clear();
    // No new access yet: the set-up of the last UE released is that UE's come again.
    const std::uint8_t last = static_cast<std::uint8_t>(ues - 1);
    EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setupOf(last)), GBL::RESULT_FAILURE);
    EXPECT_EQ(log_.count("is free: the release of C-RNTI " + std::to_string(setupOf(last).crnti) + " freed it last"), 1)
        << log_.text();
    EXPECT_TRUE(link_.sent.empty());
    // Each UE's RRCConnectionRequest, in reverse order, then its set-ups.
    for (unsigned i = ues; i-- > 0;) {
      ASSERT_EQ(deliver(0x7001, macTmDataInd(setupOf(static_cast<std::uint8_t>(i)).crnti, hex("50 10 20 30 40 56"))),
                GBL::RESULT_SUCCESS);
    }
    link_.sent.clear();
    log_.clear();
    for (std::uint8_t idx = 0; idx < ues; ++idx) {
      const auto setup = setupOf(idx);
      EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
      EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, {setup.crnti, idx}), GBL::RESULT_SUCCESS);
      std::uint16_t holder = 0;
      EXPECT_EQ(ueStateAt(idx, holder), UeState::SettingUp);
      EXPECT_EQ(holder, setup.crnti);
    }
    EXPECT_EQ(link_.sent.size(), 2u * ues);
    EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
    for (std::uint8_t idx = 0; idx < ues; ++idx) releaseUeContext(idx);
    forgetEveryRelease();
  }
}

}  // namespace

// The connection interface's operations stand after the two destructor slots in the order its
// callers know them by.
TEST(RrcConnectionSlots, TheOperationsKeepTheirOrder) {
  using B = StackRrcUser::StackRrcUserConnectionBase;
  using enbtest::virtualSlotOf;
  struct Case {
    char const* operation;
    std::size_t slot;
  } const cases[] = {
      {"rrcConnectionSetup", virtualSlotOf(&B::rrcConnectionSetup)},
      {"securityModeCommand", virtualSlotOf(&B::securityModeCommand)},
      {"rrcConnectionReconfigure", virtualSlotOf(&B::rrcConnectionReconfigure)},
      {"rrcConnectionReestablish", virtualSlotOf(&B::rrcConnectionReestablish)},
      {"handoverReconfigure", virtualSlotOf(&B::handoverReconfigure)},
      {"rrcConnectionRelease", virtualSlotOf(&B::rrcConnectionRelease)},
      {"rrcDeleteContext", virtualSlotOf(&B::rrcDeleteContext)},
  };
  std::size_t expected = 2;
  for (auto const& c : cases) EXPECT_EQ(c.slot, expected++) << c.operation;
}
