// Reconfiguration against a real Redis holding the default cells and the UE-specific
// fixture: the per-QCI bearer defaults, the data bearers' stack records (golden bytes), the
// RLC/MAC/PHY and PDCP reconfiguration requests (golden layouts and lengths), the
// RRCConnectionReconfiguration decoded by tshark field by field, the hooks' refusals, and
// the long-DRX inactivity report.

#include <functional>
#include <memory>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/tests/RrcConnectionFixture.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserRequestBodies.h"

namespace {

using namespace StackRrcUser;
using namespace rrctest;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

using RrcReconfigTest = RrcConnectionTest;

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// A QCI 9 bearer (fixture: RLC AM and UM, PDCP AM and UM).
GBL::RrcSetupConfig qci9Bearer(std::uint8_t bearerId) {
  GBL::RrcSetupConfig b{};
  b.bearerId = bearerId;
  b.sgwTeId = 4096;
  b.logicalChIdentity = static_cast<std::uint8_t>(bearerId - 2);
  b.qciInfo.mbr = 2000;
  b.qciInfo.qciInfo.qci = 9;
  b.qciInfo.qciInfo.maximumBitrateUl = 0x0102030405ull;
  b.qciInfo.qciInfo.guaranteedBitrateDl = 7;
  return b;
}

GBL::ApplicationDrbConfig qci9Defaults() {
  GBL::ApplicationDrbConfig drb{};
  EXPECT_EQ(getDrbConfiguration(drb, 9), GBL::RESULT_SUCCESS);
  return drb;
}

// ---- per-QCI bearer defaults ----

TEST_F(RrcReconfigTest, EachQciHasItsTypeAndBearerKind) {
  loadFixture();
  struct Case {
    unsigned qci;
    std::int32_t lcCfgType;
    GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_e kind;
  } cases[] = {{1, 2, GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_GBR},
               {4, 5, GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_GBR},
               {5, 6, GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_Non_GBR},
               {9, 10, GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_Non_GBR}};
  for (const Case& c : cases) {
    GBL::ApplicationDrbConfig drb{};
    ASSERT_EQ(getDrbConfiguration(drb, static_cast<unsigned char>(c.qci)), GBL::RESULT_SUCCESS) << c.qci;
    EXPECT_EQ(drb.lcCfgType, c.lcCfgType) << c.qci;
    EXPECT_EQ(drb.qosBearerType, c.kind) << c.qci;
    EXPECT_TRUE(drb.rlcAmPresent && drb.rlcUmPresent && drb.pdcpAmPresent && drb.pdcpUmPresent) << c.qci;
  }
  const GBL::ApplicationDrbConfig drb = qci9Defaults();
  EXPECT_EQ(drb.priority, 15);
  EXPECT_EQ(drb.prioritisedBitRate, GBL::DsOrvantaEnb_prioritised_bit_rate_64);
  EXPECT_EQ(drb.pdcpAm.discardTimer, GBL::DsOrvantaEnb_discard_timer_300);
  EXPECT_TRUE(drb.pdcpAm.statusReportRequired);
}

TEST_F(RrcReconfigTest, UnsupportedQciLeavesTheRecordUntouched) {
  loadFixture();
  for (unsigned qci : {0u, 10u, 255u}) {
    GBL::ApplicationDrbConfig drb{};
    drb.priority = 99;
    EXPECT_EQ(getDrbConfiguration(drb, static_cast<unsigned char>(qci)), GBL::RESULT_FAILURE) << qci;
    EXPECT_EQ(drb.priority, 99) << qci;
    EXPECT_NE(log_.text().find("Unsupported QCI value " + std::to_string(qci)), std::string::npos) << qci;
  }
}

// ---- stack records of the data bearers ----

TEST_F(RrcReconfigTest, DataBearerRecordsMatchTheGoldenBytes) {
  loadFixture();
  const GBL::RrcSetupConfig bearer = qci9Bearer(5);
  GBL::ApplicationDrbConfig drb = qci9Defaults();
  Bytes rlc(17);
  ASSERT_EQ(packRlcConfigDrb(rlc.data(), bearer, drb), 17u);
  // AM, data bearer 5 on logical channel 3, both directions, MBR 2000, ms40 p32 kB1000 t16
  // ms60 ms60, QCI 9.
  EXPECT_EQ(rlc, hex("00 01 05 03 01 000007D0 07 03 09 06 0C 0C 0009"));
  Bytes logch(43), ul(4);
  packSchedLcConfigDrb(logch.data(), ul.data(), bearer, drb);
  EXPECT_EQ(slice(logch, 0, 19), hex("03 01 00000001 00000000 09 0000000102030405"));
  EXPECT_EQ(slice(logch, 35, 8), hex("0000000000000007"));
  EXPECT_EQ(ul, hex("03 0F 04 04"));  // priority 15, the datastore's numbers of 64 kB/s and 500 ms
  Bytes pdcp(31, 0);
  ASSERT_EQ(packPdcpReconfDrb(pdcp.data(), 6, 9, 4096, drb), 31u);
  EXPECT_EQ(slice(pdcp, 0, 13), hex("01 06 00 00000001 00000003 01 00"));
  EXPECT_EQ(slice(pdcp, 24, 7), hex("0009 0E 00001000"));

  drb.rlcAmPresent = false;  // UM: 13 bytes, MBR 3000
  Bytes um(13);
  ASSERT_EQ(packRlcConfigDrb(um.data(), bearer, drb), 13u);
  EXPECT_EQ(slice(um, 0, 8), hex("01 05 03 01 00000BB8"));
  drb.pdcpAmPresent = false;  // UM PDCP: SN code of the datastore's 7 bits, stack-specific 1
  Bytes pdcpUm(31, 0);
  ASSERT_EQ(packPdcpReconfDrb(pdcpUm.data(), 6, 9, 4096, drb), 31u);
  EXPECT_EQ(pdcpUm[2], 1);
  EXPECT_EQ(slice(pdcpUm, 3, 4), hex("00000000"));
  EXPECT_EQ(pdcpUm[11], 0);
  EXPECT_EQ(pdcpUm[26], 1);

  Bytes srb2(31, 0);
  ASSERT_EQ(packPdcpReconfSrb2(srb2.data(), GBL::_DsOrvantaEnb_Srb2Config_Srb2Config{}), 31u);
  EXPECT_EQ(srb2, hex("00 02 00 00000001 00000007 00 00 0000000000000000000000 FFFF 00 00000000"));
  Bytes release(4);
  ASSERT_EQ(packRlcReleaseDrb(release.data(), 5), 4u);
  EXPECT_EQ(release, hex("00 01 05 03"));
}

// Every packer traces its entry and its exit: "offset = %u" with the length it returns (0
// when it packs nothing), "void" when it returns none; a shared step names the packer.
TEST_F(RrcReconfigTest, PackersTraceTheirEntryAndTheirLength) {
  loadFixture();
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  const GBL::RrcSetupConfig bearer = qci9Bearer(5);
  GBL::ApplicationDrbConfig drb = qci9Defaults();
  Bytes buffer(64, 0), ul(4);
  unsigned char logicalChannel = 0;
  const struct {
    std::function<void()> pack;
    const char* exit;
  } rows[] = {
      {[&] { (void)packRlcConfigDrb(buffer.data(), bearer, drb); }, "EXIT packRlcConfigDrb offset = 17"},
      {[&] { packSchedLcConfigDrb(buffer.data(), ul.data(), bearer, drb); }, "EXIT packSchedLcConfigDrb void"},
      {[&] { packSchedLcReleaseDrb(logicalChannel, 5); }, "EXIT packSchedLcReleaseDrb void"},
      {[&] { (void)packPdcpReconfDrb(buffer.data(), 6, 9, 4096, drb); }, "EXIT packPdcpReconfDrb offset = 31"},
      {[&] { (void)packPdcpReconfSrb2(buffer.data(), GBL::_DsOrvantaEnb_Srb2Config_Srb2Config{}); },
       "EXIT packPdcpReconfSrb2 offset = 31"},
      {[&] { (void)packRlcReleaseDrb(buffer.data(), 5); }, "EXIT packRlcReleaseDrb offset = 4"},
      {[&] {
         GBL::ApplicationDrbConfig none = drb;
         none.pdcpAmPresent = none.pdcpUmPresent = false;
         (void)packPdcpHoSetupDrb(buffer.data(), 6, 9, 4096, false, false, none);
       },
       "EXIT packPdcpHoSetupDrb offset = 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exit);
    log_.clear();
    row.pack();
    const std::vector<std::string> traces = log_.traces("STCK_RRC ");
    ASSERT_EQ(traces.size(), 2u) << log_.text();
    const std::string op = std::string(row.exit).substr(5, std::string(row.exit).find(' ', 5) - 5);
    EXPECT_EQ(traces[0].rfind("ENTER " + op + " ", 0), 0u) << traces[0];
    EXPECT_EQ(traces[1], row.exit);
  }
}

TEST_F(RrcReconfigTest, BearersWithoutAnRlcOrPdcpModeAreNotPacked) {
  loadFixture();
  GBL::ApplicationDrbConfig drb = qci9Defaults();
  drb.rlcAmPresent = drb.rlcUmPresent = false;
  Bytes rlc(17, 0xAA);
  EXPECT_EQ(packRlcConfigDrb(rlc.data(), qci9Bearer(5), drb), 0u);
  EXPECT_EQ(rlc, Bytes(17, 0xAA));
  drb = qci9Defaults();
  drb.pdcpAmPresent = drb.pdcpUmPresent = false;
  Bytes pdcp(31, 0);
  EXPECT_EQ(packPdcpReconfDrb(pdcp.data(), 5, 9, 1, drb), 0u);
  EXPECT_NE(log_.text().find("Invalid RLC mode"), std::string::npos);
  EXPECT_NE(log_.text().find("Invalid PDCP mode"), std::string::npos);
}

TEST_F(RrcReconfigTest, SchedulerReconfigurationCarriesTheCapabilityAndFixedRates) {
  loadFixture();
  UeRadioDefaults radio{};
  radio.mac.macUlSchConfig.ttiBundling = true;
  const GBL::UeEutraCapabilityDecoded cap{4, true, false, true, false, false};
  const GBL::RrcCqiReportInfo cqi{0, 0, GBL::rrcReportModeAperiodic_none};
  Bytes r(231);
  ASSERT_EQ(packSchedUeReconfig(r.data(), 13, 0x1234, cap, cqi, 4, radio), 231u);
  EXPECT_EQ(slice(r, 0, 3), hex("12 34 01"));
  EXPECT_EQ(slice(r, 54, 16), hex("0000000000 12C000 0000000000 0FA000"));
  EXPECT_EQ(slice(r, 71, 5), hex("01 00 00 04 01"));  // half duplex, hopping, type2Sb1, category, type 1
  EXPECT_EQ(r[80], 0);  // TTI bundling configured, but the UE cannot
  EXPECT_EQ(slice(r, 128, 6), hex("00 01 00000000"));
  EXPECT_EQ(slice(r, 227, 4), hex("00000005"));  // no /enb/user-inactivity: the general configuration's 5 s
}

// ---- RlcMacPhyReconfReq and PdcpReconfReq ----

// The reconfigurations below are of the whole UE C-RNTI 0x4601 on index 7 (put there when the
// index is free; a test that holds the index otherwise keeps its UE).
void wholeUeOn7() {
  std::uint16_t holder = 0;
  if (ueStateAt(7, holder) == UeState::Free) rrcusertest::ueOnIndex(7, 0x4601, UeState::Whole);
}

std::unique_ptr<GBL::StackRrcUser_rlcMacPhyReconfReq> lowerReconf(bool srb2, std::uint32_t op, unsigned bearers) {
  wholeUeOn7();
  auto r = std::make_unique<GBL::StackRrcUser_rlcMacPhyReconfReq>();
  *r = {};
  r->crnti = 0x4601;
  r->ueIdx = 7;
  r->otherConfig = true;
  r->srb2Config = srb2;
  r->drbConfig = op;
  r->drbList.numConfigs = static_cast<std::uint8_t>(bearers);
  for (unsigned i = 0; i < bearers && i < GBL::kMaxRrcSetupConfigs; ++i) {
    r->drbList.config[i] = qci9Bearer(static_cast<std::uint8_t>(5 + i));
  }
  r->ueRadCapInfo.ueCategory = 4;
  r->dynamicCellCfg.dimConfig.srConfigIndex = 30;
  return r;
}

TEST_F(RrcReconfigTest, RlcMacPhyReconfigurationLengthsFollowItsSections) {
  loadFixture();
  struct Case {
    const char* name;
    bool otherConfig;
    bool srb2;
    std::uint32_t op;
    unsigned bearers;
    std::size_t length;
  } cases[] = {
      {"header only", false, true, GBL::rrcDrbOperation_add, 2, 19},
      {"scheduler reconfiguration only", true, false, GBL::rrcDrbOperation_none, 0, 255},
      {"SRB2 alone", true, true, GBL::rrcDrbOperation_none, 0, 770},
      {"SRB2 and 8 bearers", true, true, GBL::rrcDrbOperation_add, 8, 908},
      {"2 bearers, no SRB2", true, false, GBL::rrcDrbOperation_add, 2, 755 + 34},
      {"add with an empty list", true, false, GBL::rrcDrbOperation_add, 0, 755},
  };
  for (const Case& c : cases) {
    auto r = lowerReconf(c.srb2, c.op, c.bearers);
    r->otherConfig = c.otherConfig;
    link_.sent.clear();
    ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *r),
              GBL::RESULT_SUCCESS)
        << c.name;
    ASSERT_EQ(link_.sent.size(), 1u) << c.name;
    EXPECT_EQ(link_.sent[0].sig, 0x3008u) << c.name;
    EXPECT_EQ(link_.sent[0].payload.size(), c.length) << c.name;
  }
}

TEST_F(RrcReconfigTest, AddingSrb2AndBearersMatchesTheGoldenLayout) {
  loadFixture();
  auto r = lowerReconf(true, GBL::rrcDrbOperation_add, 2);
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *r),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_EQ(p.size(), 772u + 34u);
  // Header: UE 7, 0, C-RNTI, RLC 5 + 3 x 17 + 2, logical channels 498, no release, scheduler
  // UE 231, no PHY parts, UE 7.
  EXPECT_EQ(slice(p, 0, 19), hex("0007 00 4601 003A 01F2 0000 00E7 0000 0000 0007"));
  EXPECT_EQ(slice(p, 19, 7), hex("0007 0007 03 00 00"));  // head, SRB2's AM entry begins
  EXPECT_EQ(p[19 + 5 + 2], 2);                            // SRB2
  EXPECT_EQ(slice(p, 19 + 5 + 17, 4), hex("00 01 05 03"));
  EXPECT_EQ(slice(p, 19 + 58 - 2, 2), hex("00 00"));  // trailer: nothing released
  const std::size_t lc = 19 + 58;
  EXPECT_EQ(slice(p, lc, 4), hex("4601 00 03"));
  EXPECT_EQ(p[lc + 4], 2);
  EXPECT_EQ(p[lc + 4 + 43], 3);
  EXPECT_EQ(p[lc + 4 + 86], 4);
  EXPECT_EQ(p[lc + 457], 0);  // the uplink-specific count is sent as 0
  EXPECT_EQ(slice(p, lc + 458, 2), hex("02 04"));  // SRB2's uplink entry is written all the same
  EXPECT_EQ(slice(p, lc + 498, 3), hex("4601 01"));  // the scheduler's UE reconfiguration
}

TEST_F(RrcReconfigTest, ReleasingBearersMatchesTheGoldenLayout) {
  loadFixture();
  auto r = lowerReconf(false, GBL::rrcDrbOperation_release, 0);
  r->drbReleaseList = {3, {5, 6, 7}};
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *r),
            GBL::RESULT_SUCCESS);
  const Bytes& p = link_.sent.at(0).payload;
  ASSERT_EQ(p.size(), 283u);
  EXPECT_EQ(slice(p, 5, 8), hex("0013 0000 000E 00E7"));
  EXPECT_EQ(slice(p, 19, 19), hex("0007 0007 00 00 03 00010503 00010604 00010705"));
  EXPECT_EQ(slice(p, 38, 14), hex("4601 03 03 04 05 00000000000000 00"));
}

TEST_F(RrcReconfigTest, LowerReconfigurationsThatCannotBeBuiltSendNothing) {
  loadFixture();
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  struct Case {
    const char* name;
    unsigned bearers;
    unsigned char qci;
    const char* line;
  } cases[] = {
      {"nine bearers", 9, 9, "Too many ERBs 8"},
      {"QCI 0", 1, 0, "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed"},
      {"QCI 10", 2, 10, "Unsupported QCI value 10"},
  };
  for (const Case& c : cases) {
    auto r = lowerReconf(true, GBL::rrcDrbOperation_add, c.bearers);
    r->drbList.config[0].qciInfo.qciInfo.qci = c.qci;
    GBL::StackRrcUser_pdcpReconfReq pdcp{};
    wholeUeOn7();
    pdcp.ueIdx = 7;
    pdcp.drbConfig = GBL::rrcDrbOperation_add;
    pdcp.drbList = r->drbList;
    auto* local = StackRrcUserLocalInterface::get().getBase();
    EXPECT_EQ(local->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *r), GBL::RESULT_FAILURE) << c.name;
    EXPECT_EQ(local->pdcpReconfReq(GBL::ChannelId_stackConfigControl, pdcp), GBL::RESULT_FAILURE) << c.name;
    EXPECT_TRUE(link_.sent.empty()) << c.name;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.name;
    // Each packing step traces the 0 it gives.
    const std::vector<std::string> traces = log_.traces("STCK_RRC ");
    for (const char* exit : {"EXIT packRlcMacPhyReconfReq length = 0", "EXIT packPdcpReconfReq offset = 0"}) {
      EXPECT_EQ(std::count(traces.begin(), traces.end(), std::string(exit)), 1) << c.name << ": " << exit;
    }
    log_.clear();
  }
}

// Leaves a pattern on the stack below the caller, where the next call's frames will lie: bytes a
// composition does not write show up as 0xA5 instead of zero.
__attribute__((noinline)) void dirtyTheStack() {
  volatile unsigned char area[64 * 1024];
  for (auto& b : area) b = 0xA5;
}

// Whole PdcpReconfReq payloads, written from the record layouts: the 69-byte header (UE, no
// security, the MME 127.0.0.1, the entry count), the 31-byte entries (bytes 13-23 zero), the
// reconfiguration and release counts and the release entries.
TEST_F(RrcReconfigTest, PdcpReconfigurationMatchesTheGoldenLayouts) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  const std::string noSecurity = "00" + std::string(40, '0') + "00" + std::string(72, '0') + "00000000";
  const std::string header = "0007" + noSecurity + "7F000001";
  const std::string notWritten(22, '0');
  const std::string srb2 = "00 02 00 00000001 00000007 00 00" + notWritten + "FFFF 00 00000000";
  auto drb = [&](const char* id) { return std::string("01 ") + id + " 00 00000001 00000003 01 00" + notWritten + "0009 0E 00001000"; };
  GBL::StackRrcUser_pdcpReconfReq none{}, add{}, release{};
  wholeUeOn7();
  none.ueIdx = add.ueIdx = release.ueIdx = 7;
  add.srb2Config = 1;
  add.drbConfig = GBL::rrcDrbOperation_add;
  add.drbList.numConfigs = 2;
  add.drbList.config[0] = qci9Bearer(5);
  add.drbList.config[1] = qci9Bearer(6);
  release.drbConfig = GBL::rrcDrbOperation_release;
  release.drbReleaseList = {2, {5, 6}};
  struct Case {
    const char* name;
    const GBL::StackRrcUser_pdcpReconfReq& request;
    std::string payload;
  } cases[] = {
      {"nothing to do", none, header + "00 00 00"},
      {"SRB2 and two DRBs", add, header + "03" + srb2 + drb("05") + drb("06") + "00 00"},
      {"two DRBs released", release, header + "00 00 02 0105 0106"},
  };
  for (const Case& c : cases) {
    link_.sent.clear();
    dirtyTheStack();
    ASSERT_EQ(local->pdcpReconfReq(GBL::ChannelId_stackConfigControl, c.request), GBL::RESULT_SUCCESS) << c.name;
    ASSERT_EQ(link_.sent.size(), 1u) << c.name;
    EXPECT_EQ(link_.sent[0].sig, 0x3017u) << c.name;
    EXPECT_EQ(enbtest::hexOf(link_.sent[0].payload), enbtest::hexOf(hex(c.payload))) << c.name;
  }
}

// ---- RRCConnectionReconfiguration ----

std::unique_ptr<GBL::StackRrcUser_connReconf> connReconf() {
  wholeUeOn7();
  auto r = std::make_unique<GBL::StackRrcUser_connReconf>();
  *r = {};
  r->crnti = 0x4601;
  r->transactionId = 2;
  r->ueIdx = 7;
  r->baseConfig = true;
  r->srb2Config = true;
  r->drbConfig = GBL::rrcDrbOperation_add;
  r->drbList.numConfigs = 1;
  r->drbList.config[0] = qci9Bearer(5);
  r->dynamicCellCfg.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  r->nasMsgList.numNasMsgs = 1;
  r->nasMsgList.nasMsg[0].len = 2;  // EMM information without IEs
  r->nasMsgList.nasMsg[0].data[0] = 0x07;
  r->nasMsgList.nasMsg[0].data[1] = 0x61;
  auto& meas = r->dynamicCellCfg.measInfoList;
  meas.objectInfo.carrierFreqChanNo = 1575;
  meas.objectInfo.allowedMeasBandwidth = GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_50;
  meas.numMeasInfo = 1;
  meas.reportId[0] = 7;
  meas.measInfo[0].type = GBL::RrcMeasurementType_a3;
  meas.measInfo[0].a3Info = {false, 3, 2, GBL::DsOrvantaLteUeMeasurements_time_to_trigger_640};
  meas.measInfo[0].genericInfo.maxReportCells = 4;
  return r;
}

GBL::CmnResult reconfigure(const GBL::StackRrcUser_connReconf& r) {
  return StackRrcUserConnectionInterface::get().getBase()->rrcConnectionReconfigure(GBL::ChannelId_dataSessionControl, r);
}

const std::vector<std::string> kReconfFields = {
    "lte-rrc.rrc_TransactionIdentifier", "lte-rrc.DedicatedInfoNAS", "lte-rrc.srb_Identity",
    "lte-rrc.eps_BearerIdentity",        "lte-rrc.drb_Identity",     "lte-rrc.logicalChannelIdentity",
    "lte-rrc.discardTimer",              "lte-rrc.statusReportRequired", "lte-rrc.t_PollRetransmit",
    "lte-rrc.priority",                  "lte-rrc.measId",           "lte-rrc.carrierFreq",
    "lte-rrc.a3_Offset",                 "lte-rrc.s_Measure",        "lte-rrc.maxHARQ_Tx",
    "lte-rrc.sr_ConfigIndex",            "lte-rrc.timeToTrigger"};

TEST_F(RrcReconfigTest, ReconfigurationCarriesNasSrb2ABearerAndMeasurements) {
  loadFixture();
  auto r = connReconf();
  ASSERT_EQ(reconfigure(*r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x3014u);
  const Bytes& p = link_.sent[0].payload;
  EXPECT_EQ(slice(p, 0, 3), hex("0007 01"));  // UE 7 on SRB1
  const Bytes pdu(p.begin() + 5, p.end());
  const auto f = dissectOne("lte_rrc.dl_dcch", pdu, kReconfFields);
  ASSERT_EQ(f.size(), kReconfFields.size());
  EXPECT_EQ(f[0], "2");
  EXPECT_EQ(f[1], "0761");
  EXPECT_EQ(f[2], "2");
  EXPECT_EQ(f[3], "5");
  EXPECT_EQ(f[4], "5");
  EXPECT_EQ(f[5], "3");
  EXPECT_EQ(f[6], "3");     // ms300
  EXPECT_EQ(f[7], "1");     // status report required
  EXPECT_EQ(f[8], "7");     // ms40
  EXPECT_EQ(f[9], "15");
  EXPECT_EQ(f[10], "7");
  EXPECT_EQ(f[11], "1575");
  EXPECT_EQ(f[12], "3");
  EXPECT_EQ(f[13], "97");
  EXPECT_FALSE(f[14].empty());  // the MAC main configuration
  EXPECT_EQ(f[15], "30");
  EXPECT_EQ(f[16], "11");  // ms640
}

TEST_F(RrcReconfigTest, NasIsSentWithoutBearersAndEmptyListsAreLeftOut) {
  loadFixture();
  auto r = connReconf();
  r->drbConfig = GBL::rrcDrbOperation_none;
  r->srb2Config = false;
  r->baseConfig = false;
  r->dynamicCellCfg.measInfoList.numMeasInfo = 0;
  ASSERT_EQ(reconfigure(*r), GBL::RESULT_SUCCESS);
  r->drbConfig = GBL::rrcDrbOperation_add;
  r->drbList.numConfigs = 0;
  ASSERT_EQ(reconfigure(*r), GBL::RESULT_SUCCESS);
  r->drbConfig = GBL::rrcDrbOperation_release;
  ASSERT_EQ(reconfigure(*r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 3u);
  for (const Sent& s : link_.sent) {
    const auto f = dissectOne("lte_rrc.dl_dcch", Bytes(s.payload.begin() + 5, s.payload.end()),
                              {"lte-rrc.DedicatedInfoNAS", "lte-rrc.drb_ToAddModList", "lte-rrc.drb_ToReleaseList",
                               "lte-rrc.measConfig_element", "lte-rrc.radioResourceConfigDedicated_element"});
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], "0761");
    EXPECT_TRUE(f[1].empty() && f[2].empty() && f[3].empty());
    EXPECT_FALSE(f[4].empty());
  }
}

TEST_F(RrcReconfigTest, ReleaseListNamesTheBearers) {
  loadFixture();
  auto r = connReconf();
  r->drbConfig = GBL::rrcDrbOperation_release;
  r->drbReleaseList = {2, {5, 6}};
  ASSERT_EQ(reconfigure(*r), GBL::RESULT_SUCCESS);
  const Bytes& p = link_.sent.at(0).payload;
  const auto f = dissectOne("lte_rrc.dl_dcch", Bytes(p.begin() + 5, p.end()), {"lte-rrc.DRB_Identity"});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], "5|6");
}

TEST_F(RrcReconfigTest, ReconfigurationsThatCannotBeBuiltSendNothing) {
  loadFixture();
  struct Case {
    const char* name;
    void (*change)(GBL::StackRrcUser_connReconf&);
    const char* line;
  } cases[] = {
      {"NAS of 1024 bytes", [](GBL::StackRrcUser_connReconf& r) { r.nasMsgList.nasMsg[0].len = 1024; },
       "NAS message too long (1024)"},
      {"four NAS messages", [](GBL::StackRrcUser_connReconf& r) { r.nasMsgList.numNasMsgs = 4; },
       "Too many NAS messages (4)"},
      {"nine bearers", [](GBL::StackRrcUser_connReconf& r) { r.drbList.numConfigs = 9; }, "Too many ERBs 8"},
      {"QCI 0", [](GBL::StackRrcUser_connReconf& r) { r.drbList.config[0].qciInfo.qciInfo.qci = 0; },
       "Unsupported QCI value 0"},
      {"QCI 10", [](GBL::StackRrcUser_connReconf& r) { r.drbList.config[0].qciInfo.qciInfo.qci = 10; },
       "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed"},
      {"three NAS messages beyond one slot",
       [](GBL::StackRrcUser_connReconf& r) {
         r.nasMsgList.numNasMsgs = 3;
         for (auto& nas : r.nasMsgList.nasMsg) nas.len = 1000;
       },
       "at most 2043 fit a ring slot"},
  };
  for (const Case& c : cases) {
    auto r = connReconf();
    c.change(*r);
    EXPECT_EQ(reconfigure(*r), GBL::RESULT_FAILURE) << c.name;
    EXPECT_TRUE(link_.sent.empty()) << c.name;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.name;
  }
  auto r = connReconf();
  r->nasMsgList.nasMsg[0].len = 1023;
  EXPECT_EQ(reconfigure(*r), GBL::RESULT_SUCCESS);
  link_.full = true;
  EXPECT_EQ(reconfigure(*r), GBL::RESULT_FAILURE);
  // The refusal's line is all a production log says of it: it names the UE.
  EXPECT_NE(log_.text().find("|rrcConnectionReconfigure|sendPdcpDataReq failed for UE index " + std::to_string(r->ueIdx) +
                             " (SRB 1)"),
            std::string::npos)
      << log_.text();
}

TEST_F(RrcReconfigTest, BearerFillerRefusesABearerWithoutModes) {
  loadFixture();
  GBL::RrcSetupList list{};
  list.numConfigs = 1;
  list.config[0] = qci9Bearer(5);
  GBL::ApplicationDrbConfig drb[GBL::kMaxRrcSetupConfigs]{};
  drb[0] = qci9Defaults();
  drb[0].rlcAmPresent = drb[0].rlcUmPresent = false;
  asn1::Value value = asn1::Value::of(asn1::kRrcModule, "RadioResourceConfigDedicated");
  asn1::rrc::RadioResourceConfigDedicated dedicated(value);
  EXPECT_FALSE(encodeUtilsPackDrb(dedicated.drb_ToAddModList(), list, drb));
  drb[0] = qci9Defaults();
  drb[0].pdcpAmPresent = drb[0].pdcpUmPresent = false;
  EXPECT_FALSE(encodeUtilsPackDrb(dedicated.drb_ToAddModList(), list, drb));
}

// ---- the UE's complete, the long DRX ----

TEST_F(RrcReconfigTest, LongDrxExpiryIsReportedAsInactivity) {
  ASSERT_EQ(deliver(0x7017, hex("0009")), GBL::RESULT_SUCCESS);
  EXPECT_EQ(relay_.inactive, std::vector<unsigned>{9});
  EXPECT_TRUE(stackCfg_.reports.empty());
  (void)deliver(0x7017, hex("012C"));  // UE 300 would be reported as UE 44
  EXPECT_EQ(relay_.inactive, std::vector<unsigned>{9});
}

// ---- hooks ----

StackRrcUserPB::StackRrcUser_connReconf reconfMessage() {
  wholeUeOn7();
  StackRrcUserPB::StackRrcUser_connReconf m;
  m.set_channelid(7);
  m.set_crnti(0x4601);
  m.set_transactionid(1);
  m.set_ueidx(7);
  m.set_baseconfig(false);
  m.set_srb1config(false);
  m.set_srb2config(true);
  m.set_drbconfig(StackRrcUserPB::stackDrbOperation_add);
  auto* list = m.mutable_drblist();
  list->set_numconfigs(1);
  auto* b = list->add_config();
  b->set_bearerid(5);
  b->set_sgwteid(4096);
  b->set_logicalchidentity(3);
  b->mutable_qciinfo()->set_mbr(2000);
  auto* q = b->mutable_qciinfo()->mutable_qciinfo();
  q->set_qci(9);
  q->set_maximumbitrateul(0);
  q->set_maximumbitratedl(0);
  q->set_guaranteedbitrateul(0);
  q->set_guaranteedbitratedl(0);
  auto* e = b->mutable_rrcerbcfg();
  e->set_erbconfig(NETWORKBUFFER::dsApplicationErbQciConfigType_qci9);
  e->set_erbpdcpcfglocal(NETWORKBUFFER::dsApplicationErbPdcpCfgType_drbAmNonGbr);
  e->set_erbpdcpcfgremote(NETWORKBUFFER::dsApplicationErbPdcpCfgType_drbAmNonGbr);
  e->set_erbrlccfgul(NETWORKBUFFER::dsApplicationErbRlcCfgType_drbAmNonGbrUe);
  e->set_erbrlccfgdl(NETWORKBUFFER::dsApplicationErbRlcCfgType_drbAmNonGbrEnb);
  e->set_erblccfglocal(NETWORKBUFFER::dsApplicationErbLcCfgType_drbQci9);
  e->set_erblccfgremote(NETWORKBUFFER::dsApplicationErbLcCfgType_drbQci9);
  e->set_erbegtpcfglocal(NETWORKBUFFER::dsApplicationErbEgtpCfgType_drbAm);
  e->set_erbegtpcfgremote(NETWORKBUFFER::dsApplicationErbEgtpCfgType_drbAm);
  m.mutable_drbreleaselist()->set_numbearers(0);
  rrcusertest::fillPlainDynamic(*m.mutable_dynamiccellcfg());
  m.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_none);
  m.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  auto* nas = m.mutable_nasmsglist();
  nas->set_numnasmsgs(1);
  auto* msg = nas->add_nasmsg();
  msg->set_len(1023);
  msg->set_data(std::string(1023, '\x27'));
  return m;
}

GBL::CmnResult reconfViaHook(const StackRrcUserPB::StackRrcUser_connReconf& m) {
  const std::string body = m.SerializePartialAsString();
  return StackRRCUserHandler::peerRRCConnectionReconfigure("RRCUSER_CONNECTION_RECONFIGURE_REQ", body.data(),
                                                           body.size());
}

TEST_F(RrcReconfigTest, HookRefusesCountsAndLengthsItsRecordCannotHold) {
  loadFixture();
  ASSERT_EQ(reconfViaHook(reconfMessage()), GBL::RESULT_SUCCESS);  // NAS of 1023 bytes
  ASSERT_EQ(link_.sent.size(), 1u);
  struct Case {
    const char* name;
    void (*change)(StackRrcUserPB::StackRrcUser_connReconf&);
  } cases[] = {
      {"NAS of 1024 bytes", [](StackRrcUserPB::StackRrcUser_connReconf& m) {
         m.mutable_nasmsglist()->mutable_nasmsg(0)->set_len(1024);
         m.mutable_nasmsglist()->mutable_nasmsg(0)->set_data(std::string(1024, '\x27'));
       }},
      {"NAS of 1025 bytes", [](StackRrcUserPB::StackRrcUser_connReconf& m) {
         m.mutable_nasmsglist()->mutable_nasmsg(0)->set_len(1025);
         m.mutable_nasmsglist()->mutable_nasmsg(0)->set_data(std::string(1025, '\x27'));
       }},
      {"NAS length beyond its data",
       [](StackRrcUserPB::StackRrcUser_connReconf& m) { m.mutable_nasmsglist()->mutable_nasmsg(0)->set_len(1000); m.mutable_nasmsglist()->mutable_nasmsg(0)->set_data("ab"); }},
      {"NAS count above the messages", [](StackRrcUserPB::StackRrcUser_connReconf& m) { m.mutable_nasmsglist()->set_numnasmsgs(2); }},
      {"bearer count above the entries", [](StackRrcUserPB::StackRrcUser_connReconf& m) { m.mutable_drblist()->set_numconfigs(2); }},
      {"nine bearers", [](StackRrcUserPB::StackRrcUser_connReconf& m) {
         for (int i = 0; i < 8; ++i) *m.mutable_drblist()->add_config() = m.drblist().config(0);
         m.mutable_drblist()->set_numconfigs(9);
       }},
      {"QCI 10", [](StackRrcUserPB::StackRrcUser_connReconf& m) {
         m.mutable_drblist()->mutable_config(0)->mutable_qciinfo()->mutable_qciinfo()->set_qci(10);
       }},
      {"21 measurements", [](StackRrcUserPB::StackRrcUser_connReconf& m) {
         m.mutable_dynamiccellcfg()->mutable_measinfolist()->set_nummeasinfo(21);
       }},
      {"UE index 300", [](StackRrcUserPB::StackRrcUser_connReconf& m) { m.set_ueidx(300); }},
      {"unparsable", nullptr},
  };
  for (const Case& c : cases) {
    link_.sent.clear();
    if (c.change == nullptr) {
      EXPECT_EQ(StackRRCUserHandler::peerRRCConnectionReconfigure("RRCUSER_CONNECTION_RECONFIGURE_REQ", "\xFF\x01", 2),
                GBL::RESULT_FAILURE);
    } else {
      auto m = reconfMessage();
      c.change(m);
      EXPECT_EQ(reconfViaHook(m), GBL::RESULT_FAILURE) << c.name;
    }
    EXPECT_TRUE(link_.sent.empty()) << c.name;
  }
}

// The lower layers of UE 7 (C-RNTI 0x4601) set up: its index is claimed (in place of the whole
// UE a record above put there, if one did).
GBL::CmnResult setUpUe7() {
  std::uint16_t holder = 0;
  if (ueStateAt(7, holder) == UeState::Whole && holder == 0x4601) releaseUeContext(7);
  GBL::StackRrcUser_rlcMacPhySetupReq setup{};
  setup.crnti = 0x4601;
  setup.ueIdx = 7;
  setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  return StackRrcUserLocalInterface::get().getBase()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup);
}

// The lower-layer reconfiguration hooks: a valid message reaches the ring; counts above their
// room or above the entries carried are refused before the operation runs.
// The two lower-layer reconfigurations of the hook tests below: SRB2 and one bearer for UE 7.
struct LowerReconfs {
  StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq lower;
  StackRrcUserPB::StackRrcUser_pdcpReconfReq pdcp;
};
LowerReconfs lowerReconfs() {
  const auto reconf = reconfMessage();
  StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq lower;
  lower.set_channelid(7);
  lower.set_crnti(0x4601);
  lower.set_ueidx(7);
  lower.set_baseconfig(false);
  lower.set_srb2config(true);
  lower.set_drbconfig(StackRrcUserPB::stackDrbOperation_add);
  lower.set_otherconfig(true);
  *lower.mutable_drblist() = reconf.drblist();
  *lower.mutable_drbreleaselist() = reconf.drbreleaselist();
  auto* cap = lower.mutable_ueradcapinfo();
  cap->set_uecategory(4);
  cap->set_halfduplex(false);
  cap->set_sfhopping(false);
  cap->set_resalloctype1(false);
  cap->set_type2sb1(false);
  cap->set_ttibundling(false);
  *lower.mutable_dynamiccellcfg() = reconf.dynamiccellcfg();
  *lower.mutable_rrcuecfg() = reconf.rrcuecfg();
  auto* routing = lower.mutable_vyreroutinginfo();
  routing->set_used(true);
  routing->set_defaultdlschedtype(StackRrcUserPB::sliceSched_pf);
  routing->set_defaultulschedtype(StackRrcUserPB::sliceSched_rr);
  routing->set_numsubprofile(0);
  StackRrcUserPB::StackRrcUser_pdcpReconfReq pdcp;
  pdcp.set_channelid(7);
  pdcp.set_ueidx(7);
  pdcp.set_srb2config(true);
  pdcp.set_drbconfig(StackRrcUserPB::stackDrbOperation_add);
  *pdcp.mutable_drblist() = reconf.drblist();
  *pdcp.mutable_drbreleaselist() = reconf.drbreleaselist();
  *pdcp.mutable_rrcuecfg() = reconf.rrcuecfg();
  return {lower, pdcp};
}
GBL::CmnResult viaLower(const StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq& m) {
  const std::string body = m.SerializePartialAsString();
  return StackRRCUserHandler::peerRlcMacPhyReconfigRequest("RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", body.data(),
                                                           body.size());
}
GBL::CmnResult viaPdcp(const StackRrcUserPB::StackRrcUser_pdcpReconfReq& m) {
  const std::string body = m.SerializePartialAsString();
  return StackRRCUserHandler::peerPDCPReconfigurationRequest("RRCUSER_LOCAL_PDCP_RECONF_REQ", body.data(), body.size());
}

TEST_F(RrcReconfigTest, LowerReconfigurationHooksRefuseWhatTheirRecordsCannotHold) {
  loadFixture();
  const LowerReconfs reconfs = lowerReconfs();
  const auto& lower = reconfs.lower;
  const auto& pdcp = reconfs.pdcp;
  ASSERT_EQ(viaLower(lower), GBL::RESULT_SUCCESS);
  ASSERT_EQ(viaPdcp(pdcp), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].payload.size(), 772u + 17u);  // SRB2 and one bearer
  EXPECT_EQ(link_.sent[1].payload.size(), 69u + 62u + 2u);
  link_.sent.clear();

  auto elevenProfiles = lower;
  elevenProfiles.mutable_vyreroutinginfo()->set_numsubprofile(11);
  auto profileWithoutEntries = lower;
  profileWithoutEntries.mutable_vyreroutinginfo()->set_numsubprofile(1);
  auto nineReleased = pdcp;
  nineReleased.set_drbconfig(StackRrcUserPB::stackDrbOperation_release);
  nineReleased.mutable_drbreleaselist()->set_numbearers(9);
  for (int i = 0; i < 9; ++i) nineReleased.mutable_drbreleaselist()->add_bearerid(5);
  auto ueIndex300 = pdcp;
  ueIndex300.set_ueidx(300);
  EXPECT_EQ(viaLower(elevenProfiles), GBL::RESULT_FAILURE);
  EXPECT_EQ(viaLower(profileWithoutEntries), GBL::RESULT_FAILURE);
  EXPECT_EQ(viaPdcp(nineReleased), GBL::RESULT_FAILURE);
  EXPECT_EQ(viaPdcp(ueIndex300), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
}

// A reconfiguration delivered twice (a broker that lost its connection sends again what it
// had sent) reaches the lower layers once: the second copy, with no other reconfiguration of
// its kind between, is answered as the first was, with a line: at once when the first's
// confirm came, else by the same confirm when it comes (carried out twice, upcore would answer
// "Already Allocated", a failure, for a UE that works). Another reconfiguration, or the first
// one again after another, is carried out; so is every copy once the index was re-established,
// and on an index without a live UE.
TEST_F(RrcReconfigTest, AReconfigurationDeliveredTwiceIsCarriedOutOnceAndAnsweredAsTheFirstWas) {
  loadFixture();
  const LowerReconfs reconfs = lowerReconfs();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  log_.clear();

  // Both copies of each before the first's confirm: answered by it.
  ASSERT_EQ(viaLower(reconfs.lower), GBL::RESULT_SUCCESS);
  ASSERT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(viaLower(reconfs.lower), GBL::RESULT_SUCCESS);
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].sig, 0x3008u);
  EXPECT_EQ(link_.sent[1].sig, 0x3017u);
  EXPECT_TRUE(stackCfg_.reports.empty()) << stackCfg_.reports.front();
  for (const char* op : {"rlcMacPhyReconfReq", "pdcpReconfReq"}) {
    EXPECT_NE(log_.text().find(std::string(op) + ": UE 7: the same reconfiguration came again, with none between: "
                                                 "answered as the first will be, not carried out twice"),
              std::string::npos)
        << op << "\n" << log_.text();
  }
  (void)deliver(0x3009, hex("00 07 00 46 01"));
  (void)deliver(0x3018, hex("00 07 00"));
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhyReconfCnf ue=7 crnti=17921 r=0",
                                                         "rrcRlcMacPhyReconfCnf ue=7 crnti=17921 r=0",
                                                         "rrcPdcpReconfCnf ue=7 r=0", "rrcPdcpReconfCnf ue=7 r=0"}));
  // A third copy after the confirm: answered at once, as the first was.
  stackCfg_.reports.clear();
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcPdcpReconfCnf ue=7 r=0"}));
  EXPECT_NE(log_.text().find("answered as the first was, not carried out twice"), std::string::npos);

  // Another reconfiguration, and the first again after it: both carried out; a copy of one
  // that upcore refused is answered with the refusal.
  auto released = reconfs.pdcp;
  released.set_drbconfig(StackRrcUserPB::stackDrbOperation_release);
  released.mutable_drblist()->set_numconfigs(0);
  released.mutable_drblist()->clear_config();
  released.mutable_drbreleaselist()->set_numbearers(1);
  released.mutable_drbreleaselist()->clear_bearerid();
  released.mutable_drbreleaselist()->add_bearerid(5);
  EXPECT_EQ(viaPdcp(released), GBL::RESULT_SUCCESS);
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 4u);
  stackCfg_.reports.clear();
  (void)deliver(0x3018, hex("00 07 00"));
  (void)deliver(0x3018, hex("00 07 01"));
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 4u);
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcPdcpReconfCnf ue=7 r=0", "rrcPdcpReconfCnf ue=7 r=1",
                                                         "rrcPdcpReconfCnf ue=7 r=1"}));

  ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {7, 0x4601, 0x4602}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);  // re-established: configured anew
  EXPECT_EQ(link_.sent.size(), 6u);

  // An index without a live UE takes no reconfiguration; the next UE there finds nothing of the
  // last one's remembered.
  releaseUeContext(7);
  link_.sent.clear();
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty()) << "an index without a live UE takes no reconfiguration";
  rrcusertest::ueOnIndex(7, 0x4601, UeState::Whole);
  EXPECT_EQ(viaPdcp(reconfs.pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u) << "the next UE on the index finds nothing remembered";
}

}  // namespace

namespace {

// A lower-layer reconfiguration or re-establishment naming another C-RNTI than the index
// holder's (another UE's, a late or repeated one of an earlier holder, a re-establishment
// come again once carried out) would act on the live UE: the reconfiguration would give it
// another UE's composition, the re-establishment would give its index a C-RNTI it does not
// have, so that its own release would be refused and its index stay held. Each is refused
// with the admission's line and its failure confirm, and nothing reaches the firmware; the
// holder's own requests are carried out, and its release after them is taken.
TEST_F(RrcReconfigTest, AReconfigurationOrReEstablishmentNamingAnotherCrntiIsRefused) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
  link_.sent.clear();

  auto reconf = lowerReconf(true, GBL::rrcDrbOperation_add, 2);  // UE 7, C-RNTI 0x4601
  reconf->crnti = 0x5000;
  log_.clear();
  EXPECT_EQ(local->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *reconf), GBL::RESULT_FAILURE);
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhyReconfCnf ue=7 crnti=20480 r=1"}));
  EXPECT_NE(log_.text().find("rlcMacPhyReconfReq: UE index 7 is in use by C-RNTI 17921, refused for C-RNTI 20480"),
            std::string::npos)
      << log_.text();
  const struct {
    GBL::StackRrcUser_rlcMacReEstReq reest;
    const char* what;
  } wrong[] = {{{7, 0x5000, 0x5001}, "another UE's"}, {{7, 0x4600, 0x4601}, "an earlier holder's"}};
  for (const auto& w : wrong) {
    stackCfg_.reports.clear();
    log_.clear();
    EXPECT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, w.reest), GBL::RESULT_FAILURE) << w.what;
    EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacReEstCnf ue=7 r=1"})) << w.what;
    EXPECT_NE(log_.text().find("rlcMacReEstReq: UE index 7 is in use by C-RNTI 17921, refused for C-RNTI " +
                               std::to_string(w.reest.oldCrnti)),
              std::string::npos)
        << w.what << "\n" << log_.text();
  }
  EXPECT_TRUE(link_.sent.empty());
  std::uint16_t owner = 0;
  EXPECT_TRUE(ueContextOwner(7, owner) && owner == 0x4601);

  // The holder's own: carried out; once re-established, the copy of that re-establishment is
  // refused, and the new C-RNTI's reconfiguration and release are taken.
  stackCfg_.reports.clear();
  ASSERT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {7, 0x4601, 0x4602}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {7, 0x4601, 0x4602}), GBL::RESULT_FAILURE);
  reconf->crnti = 0x4602;
  EXPECT_EQ(local->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *reconf), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 0x4602;
  release.ueIdx = 7;
  EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 3u);
  EXPECT_EQ(link_.sent[0].sig, 0x300cu);
  EXPECT_EQ(link_.sent[1].sig, 0x3008u);
  EXPECT_EQ(link_.sent[2].sig, 0x300au);
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacReEstCnf ue=7 r=1"}));
  EXPECT_FALSE(ueContextOwner(7, owner));
  // On an index without a live UE neither the reconfiguration nor a re-establishment is taken
  // (they would configure or confirm lower layers no UE has).
  link_.sent.clear();
  EXPECT_EQ(local->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *reconf), GBL::RESULT_FAILURE);
  EXPECT_EQ(local->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {7, 0x5000, 0x5001}), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
}

}  // namespace

namespace {

// Rows of the admission's table that earlier mends added, each shown on its own.

// Only a repeat of the release of the UE that last freed an index is refused onto the UE
// handed in there since (it names no C-RNTI yet): a release naming any other C-RNTI is that
// hand-in's own, given by its controllers, and is carried out.
TEST_F(RrcReconfigTest, OnlyTheReleasedUesReleaseComingAgainIsRefusedOntoAHandedInIndex) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 0x4601;
  release.ueIdx = 7;
  ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  ASSERT_TRUE(handInAdmitted("rlcMacPhyHoSetupReq", 7, 0, HandInPart::LowerLayers));
  link_.sent.clear();
  stackCfg_.reports.clear();
  EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);  // 0x4601 again
  EXPECT_TRUE(link_.sent.empty());
  release.crnti = 0x4700;  // the hand-in's own
  EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x300au);
  std::uint16_t owner = 0;
  EXPECT_FALSE(ueContextOwner(7, owner));
}

// A reconfiguration that could not go down (the ring refused it) is not remembered as taken:
// the same one again is carried out, not answered as a repeat of one that never went.
TEST_F(RrcReconfigTest, AReconfigurationRefusedBeforeItWentDownDoesNotStayCounted) {
  loadFixture();
  const LowerReconfs reconfs = lowerReconfs();
  ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  stackCfg_.reports.clear();
  link_.full = true;
  EXPECT_EQ(viaLower(reconfs.lower), GBL::RESULT_FAILURE);
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhyReconfCnf ue=7 crnti=17921 r=1"}));
  link_.full = false;
  stackCfg_.reports.clear();
  log_.clear();
  EXPECT_EQ(viaLower(reconfs.lower), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(log_.text().find("came again"), std::string::npos) << log_.text();
  (void)deliver(0x3009, hex("00 07 00 46 01"));
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhyReconfCnf ue=7 crnti=17921 r=0"}));
  releaseUeContext(7);
}

// Two reconfigurations whose compositions differ only by two fields swapped (bytes that an
// order-blind fingerprint would take for the same) are two requests: both are carried out.
TEST_F(RrcReconfigTest, TwoReconfigurationsDifferingOnlyBySwappedFieldsAreBothCarriedOut) {
  loadFixture();
  LowerReconfs reconfs = lowerReconfs();
  ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  reconfs.lower.mutable_ueradcapinfo()->set_halfduplex(true);
  ASSERT_EQ(viaLower(reconfs.lower), GBL::RESULT_SUCCESS);
  reconfs.lower.mutable_ueradcapinfo()->set_halfduplex(false);
  reconfs.lower.mutable_ueradcapinfo()->set_ttibundling(true);
  ASSERT_EQ(viaLower(reconfs.lower), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u) << log_.text();
  EXPECT_NE(link_.sent[0].payload, link_.sent[1].payload);
  Bytes a = link_.sent[0].payload, b = link_.sent[1].payload;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "the two compositions hold the same bytes, two of them swapped";
  releaseUeContext(7);
}

// The UEs dropped with a lost user plane are marked lost with it: a PDCP set-up of one of them
// still on its way afterwards is refused with its line and failure confirm, until a UE claims
// the index again.
TEST_F(RrcReconfigTest, AUeDroppedWithALostUserPlaneHasItsLateSetUpRefused) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
  LostUe lost[kUeContextSlots];
  ASSERT_EQ(dropUesOfLostCore(false, lost), 1u);
  userPlaneBack(false);
  link_.sent.clear();
  stackCfg_.reports.clear();
  log_.clear();
  GBL::StackRrcUser_pdcpSetupReq setup{};
  setup.ueIdx = 7;
  setup.crnti = 0x4601;
  EXPECT_EQ(local->pdcpSetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_NE(log_.text().find("pdcpSetupReq: UE index 7: C-RNTI 17921 went with a lost core and was reported lost, refused"),
            std::string::npos)
      << log_.text();
}

}  // namespace

namespace {

// The state table, whole: every request that names a UE index against every state of the
// index, each pair's verdict (C carried out, R answered as a repeat, X refused) and, for one
// carried out, the state that follows. The index is brought to each state by the calls that
// move it there; each request names the holder's C-RNTI (a request naming another is the check
// before the table, below). A refusal writes one line naming the index.
TEST_F(RrcReconfigTest, EveryRequestInEveryStateIsAnsweredAsTheTableSays) {
  constexpr std::uint8_t kIdx = 9;
  constexpr std::uint16_t kCrnti = 900;
  // The states, in the order of each verdict string below (re-establishing: its lower layers
  // re-established, its RRCConnectionReestablishment not sent yet, no handover before).
  constexpr UeState kStates[] = {UeState::Free,           UeState::SettingUp, UeState::Secured,
                                 UeState::Whole,          UeState::Releasing, UeState::HandedIn,
                                 UeState::ReEstablishing, UeState::LostWithCore, UeState::HandingOut};
  const auto arrange = [&](UeState state) {
    std::uint16_t owner = 0;
    (void)claimUeContext(kIdx, kCrnti, owner);  // forgets a lost UE marked before; the index was held
    releaseUeContext(kIdx);
    forgetEveryRelease();
    if (state == UeState::Free) return;
    if (state == UeState::LostWithCore) {
      markLostWithCore(kIdx, kCrnti);
      return;
    }
    if (state == UeState::HandedIn) {
      UeContext holder;
      ASSERT_EQ(claimHandIn(kIdx, HandInPart::Pdcp, kCrnti, 64, holder), HandInClaim::Claimed);
      return;
    }
    ASSERT_TRUE(claimUeContext(kIdx, kCrnti, owner));
    if (state == UeState::SettingUp) return;
    if (state == UeState::ReEstablishing) {
      renameUeContext(kIdx, kCrnti);
      return;
    }
    ueEvent(kIdx, UeEvent::SecurityModeComplete);
    if (state == UeState::Secured) return;
    ueEvent(kIdx, UeEvent::ReconfigurationComplete);
    if (state == UeState::Releasing || state == UeState::HandingOut) {
      ASSERT_TRUE(moveUeState(kIdx, 1u << static_cast<unsigned>(UeState::Whole), state));
    }
  };
  using R = UeRequest;
  const struct Case {
    UeRequest request;
    const char* verdicts;  // F SU SE W R HI RE L HO ('c': carried out, the state kept)
    bool moves;            // a live state carried out ('C') moves to `next` (a free one stays)
    UeState next;
  } cases[] = {
      {R::LowerSetup, "CXXXXXXCX", false, UeState::Free},
      {R::PdcpSetup, "XCXXXXXXX", false, UeState::Free},
      {R::ConnectionSetup, "XCRRRXRXR", false, UeState::Free},
      {R::ConnectionRelease, "XCCCCCCXC", true, UeState::Releasing},
      {R::LowerRelease, "CCCCCCCCC", true, UeState::Releasing},
      {R::PdcpRelease, "CCXXCXCCX", false, UeState::Free},
      {R::ReEstablishment, "XCCCXCCXC", true, UeState::ReEstablishing},
      {R::RlcReEstablishment, "XCCCXCCXC", false, UeState::Free},
      {R::PdcpReEstablishment, "XXXXXXCXX", false, UeState::Free},
      {R::ConnectionReestablishment, "XXXXXXCXX", false, UeState::Free},
      {R::NasTransfer, "XCCCCCXXC", false, UeState::Free},
      {R::SecurityModeCommand, "XCRRRCRXR", false, UeState::Free},
      {R::PdcpSecurity, "XCCCCCCXC", false, UeState::Free},
      {R::ConnectionReconfiguration, "XCCCXCXXC", false, UeState::Free},
      {R::CapabilityEnquiry, "XCCCXCXXC", false, UeState::Free},
      {R::LowerReconfiguration, "XCCCCCCXC", false, UeState::Free},
      {R::PdcpReconfiguration, "XCCCCCCXC", false, UeState::Free},
      {R::HandoverCommand, "XXCCXXXXC", true, UeState::HandingOut},
      {R::HandoverPreparation, "CXCCXcXXC", true, UeState::HandingOut},
      {R::SnStatusRequest, "XXXXXXXXC", false, UeState::Free},
      {R::ForwardingSwitch, "XXXXCXXXC", false, UeState::Free},
      {R::SnStatusTransfer, "CXXXXCXXX", false, UeState::Free},
      {R::ForwardingResume, "CXXXXCXXX", false, UeState::Free},
      {R::HandInLowerSetup, "CXXXXCXCX", false, UeState::Free},
      {R::HandInPdcpSetup, "CXXXXCXCX", false, UeState::Free},
      {R::TunnelSetup, "XCCCXCCXC", false, UeState::Free},
      {R::HandoverTunnelSetup, "XXXXXCXXX", false, UeState::Free},
      {R::TunnelRelease, "CCCCCCCCC", false, UeState::Free},
      {R::UeTunnelRelease, "CXXXCXXCC", false, UeState::Free},
      {R::ForwardingSetup, "XCCCCCCXC", false, UeState::Free},
      {R::ForwardingRelease, "CCCCCCCCC", false, UeState::Free},
      {R::CellRelease, "CCCCCCCCC", true, UeState::Releasing},
  };
  ASSERT_EQ(sizeof cases / sizeof cases[0], kUeRequests) << "a request without its rows here";
  for (const Case& c : cases) {
    for (unsigned i = 0; i < sizeof kStates / sizeof kStates[0]; ++i) {
      const UeState state = kStates[i];
      SCOPED_TRACE(::testing::Message() << ueRequestName(c.request) << " in state " << ueStateName(state));
      ASSERT_NO_FATAL_FAILURE(arrange(state));
      std::uint16_t holder = 0;
      ASSERT_EQ(ueStateAt(kIdx, holder), state);
      log_.clear();
      const Verdict verdict = admitUeRequest("test", c.request, kIdx, kCrnti);
      const char expected = c.verdicts[i];
      EXPECT_EQ(verdict, expected == 'C' || expected == 'c' ? Verdict::CarriedOut
                         : expected == 'R'                ? Verdict::Repeat
                                                          : Verdict::Refused);
      EXPECT_EQ(rowVerdict(c.request, state), verdict) << "the README's table reads the rows alone";
      const bool live = state != UeState::Free && state != UeState::LostWithCore;
      const UeState after = expected == 'C' && c.moves && live ? c.next : state;
      EXPECT_EQ(ueStateAt(kIdx, holder), after);
      if (expected == 'X') {
        EXPECT_EQ(log_.count("refused"), 1) << log_.text();
        EXPECT_NE(log_.text().find("test: UE index 9"), std::string::npos) << log_.text();
      } else {
        EXPECT_EQ(log_.count("refused"), 0) << log_.text();
      }
    }
  }
  arrange(UeState::Free);
}

// A request no row lists for a state is refused with the table's own line, naming the index,
// its holder and its state; the connection set-up of a UE handed in, say, or the SN status
// request of a whole UE whose handover was neither prepared nor commanded.
TEST_F(RrcReconfigTest, ARequestNoRowAdmitsIsRefusedWithTheTablesLine) {
  std::uint16_t owner = 0;
  UeContext holder;
  releaseUeContext(9);
  ASSERT_EQ(claimHandIn(9, HandInPart::Pdcp, 900, 64, holder), HandInClaim::Claimed);
  log_.clear();
  EXPECT_EQ(admitUeRequest("rrcConnectionSetup", UeRequest::ConnectionSetup, 9, 900), Verdict::Refused);
  EXPECT_EQ(log_.count("rrcConnectionSetup: UE index 9 (C-RNTI 900) is handed in: not taken in this state, refused for "
                       "C-RNTI 900"),
            1)
      << log_.text();
  releaseUeContext(9);
  ASSERT_TRUE(claimUeContext(9, 901, owner));
  ueEvent(9, UeEvent::SecurityModeComplete);
  ueEvent(9, UeEvent::ReconfigurationComplete);
  log_.clear();
  EXPECT_EQ(admitUeRequest("pdcpDataFwdSnReq", UeRequest::SnStatusRequest, 9, 0), Verdict::Refused);
  EXPECT_EQ(log_.count("pdcpDataFwdSnReq: UE index 9 (C-RNTI 901) is whole: its handover was neither prepared nor "
                       "commanded, refused"),
            1)
      << log_.text();
  releaseUeContext(9);
}

// The relay's set-ups on an index that holds no UE are refused whether or not a UE held it
// before: an index no UE of this process ever claimed (40 here) has no UE either, and a tunnel
// bound to it would belong to nobody. Each is refused with its row's line (the relay answers
// a refusal with its failure completion); an index held and released since refuses the same
// requests with the same lines, and the releases stay carried out on both.
TEST_F(RrcReconfigTest, TheRelaysSetUpsOnAnIndexNoUeEverHeldAreRefused) {
  constexpr std::uint8_t kNeverHeld = 40, kReleased = 9;
  using Q = RelayRequest;
  const struct Case {
    RelayRequest request;
    const char* op;
    std::uint16_t crnti;  // the C-RNTI the request names (0: none)
    const char* line;     // after "<op>: UE index N (no C-RNTI) is free: "
  } cases[] = {
      {Q::TunnelSetup, "caviumHandleTunnelSetupRequest", 0, "the index holds no UE, refused"},
      {Q::TunnelSetup, "caviumHandleTunnelSetupRequest", 276, "the index holds no UE, refused for C-RNTI 276"},
      {Q::HandoverTunnelSetup, "caviumHandleTunnelHoSetupRequest", 0, "no hand-in claimed the index, refused"},
      {Q::HandoverTunnelSetup, "caviumHandleTunnelHoSetupRequest", 77, "no hand-in claimed the index, refused for C-RNTI 77"},
      {Q::ForwardingSetup, "caviumHandleTunnelDataFwdSetupRequest", 0, "the index holds no UE, refused"},
  };
  std::uint16_t owner = 0;
  ASSERT_EQ(ueStateAt(kNeverHeld, owner), UeState::Free);
  ASSERT_TRUE(claimUeContext(kReleased, 900, owner));
  releaseUeContext(kReleased);
  forgetEveryRelease();
  for (const std::uint8_t idx : {kNeverHeld, kReleased}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.op << " on index " << unsigned{idx} << ", C-RNTI " << c.crnti);
      log_.clear();
      EXPECT_FALSE(relayRequestAdmitted(c.op, c.request, idx, c.crnti));
      const std::string line =
          std::string(c.op) + ": UE index " + std::to_string(idx) + " (no C-RNTI) is free: " + c.line;
      EXPECT_EQ(log_.count(line), 1) << log_.text();
      EXPECT_EQ(log_.count("refused"), 1) << log_.text();
    }
    for (const RelayRequest release : {Q::TunnelRelease, Q::UeRelease, Q::ForwardingRelease}) {
      EXPECT_TRUE(relayRequestAdmitted("release", release, idx, 0)) << unsigned{idx};
    }
    EXPECT_EQ(ueStateAt(idx, owner), UeState::Free);
  }
}

// The UE's own completes move it on only from the states that await them: an
// RRCConnectionReestablishmentComplete for an index that is not re-establishing (its release
// begun, or setting up) leaves its state, and so does a reconfiguration complete of a UE under
// release. A UE handed in that went with a lost core before its C-RNTI came reads as lost with
// a core, not free: the part of it still on its way is refused.
TEST_F(RrcReconfigTest, TheUesCompletesMoveOnlyTheStatesThatAwaitThem) {
  constexpr std::uint8_t kIdx = 9;
  const struct Case {
    UeState from;
    UeEvent event;
    UeState after;
  } cases[] = {
      {UeState::ReEstablishing, UeEvent::ReestablishmentComplete, UeState::Whole},
      {UeState::Releasing, UeEvent::ReestablishmentComplete, UeState::Releasing},
      {UeState::SettingUp, UeEvent::ReestablishmentComplete, UeState::SettingUp},
      {UeState::Whole, UeEvent::ReestablishmentComplete, UeState::Whole},
      {UeState::SettingUp, UeEvent::SecurityModeComplete, UeState::Secured},
      {UeState::Whole, UeEvent::SecurityModeComplete, UeState::Whole},
      {UeState::Secured, UeEvent::ReconfigurationComplete, UeState::Whole},
      {UeState::HandedIn, UeEvent::ReconfigurationComplete, UeState::Whole},
      {UeState::HandingOut, UeEvent::ReconfigurationComplete, UeState::Whole},
      {UeState::Releasing, UeEvent::ReconfigurationComplete, UeState::Releasing},
      {UeState::SettingUp, UeEvent::ReconfigurationComplete, UeState::SettingUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ueStateName(c.from) << ", event " << static_cast<int>(c.event));
    rrcusertest::ueOnIndex(kIdx, 900, c.from);
    ueEvent(kIdx, c.event);
    std::uint16_t holder = 0;
    EXPECT_EQ(ueStateAt(kIdx, holder), c.after);
  }
  releaseUeContext(kIdx);
  UeContext holder;
  ASSERT_EQ(claimHandIn(kIdx, HandInPart::LowerLayers, 0, 64, holder), HandInClaim::Claimed);
  LostUe lost[kUeContextSlots];
  ASSERT_EQ(dropAllUeContexts(lost), 1u);
  markLostWithCore(lost[0].ueIdx, lost[0].crnti, lost[0].handInParts);
  std::uint16_t crnti = 0;
  EXPECT_EQ(ueStateAt(kIdx, crnti), UeState::LostWithCore);
  EXPECT_EQ(claimHandIn(kIdx, HandInPart::Pdcp, 0x4601, 64, holder), HandInClaim::LostWithCore);
}

}  // namespace

namespace {

// A request the UE is past is answered as done with a warning that says why it is not sent
// again: the message went to the UE already on this context, or the UE is past its step.
TEST_F(RrcReconfigTest, ARepeatedRequestIsLoggedWithWhyItIsNotSentAgain) {
  constexpr std::uint8_t kIdx = 10;
  constexpr std::uint16_t kCrnti = 1000;
  enum Arrange { kSetupSent, kCommandSent, kSecured, kWhole };
  const struct Case {
    Arrange state;
    UeRequest request;
    const char* line;
  } cases[] = {
      {kSetupSent, UeRequest::ConnectionSetup,
       "rrcConnectionSetup: UE index 10 (C-RNTI 1000) is setting up: it was sent to its UE already, not sent to the "
       "UE again"},
      {kCommandSent, UeRequest::SecurityModeCommand,
       "rrcSecurityModeCommand: UE index 10 (C-RNTI 1000) is setting up: it was sent to its UE already, not sent to "
       "the UE again"},
      {kWhole, UeRequest::ConnectionSetup,
       "rrcConnectionSetup: UE index 10 (C-RNTI 1000) is whole: its UE is past its connection set-up, not sent to the "
       "UE again"},
      {kSecured, UeRequest::SecurityModeCommand,
       "rrcSecurityModeCommand: UE index 10 (C-RNTI 1000) is secured: its UE is past its security mode command, not "
       "sent to the UE again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::uint16_t owner = 0;
    releaseUeContext(kIdx);
    ASSERT_TRUE(claimUeContext(kIdx, kCrnti, owner));
    if (c.state == kSetupSent) {
      ASSERT_TRUE(markRrcSent(kIdx, RrcSent::ConnectionSetup));
    }
    if (c.state == kCommandSent) {
      ASSERT_TRUE(markRrcSent(kIdx, RrcSent::SecurityModeCommand));
    }
    if (c.state == kSecured || c.state == kWhole) ueEvent(kIdx, UeEvent::SecurityModeComplete);
    if (c.state == kWhole) ueEvent(kIdx, UeEvent::ReconfigurationComplete);
    log_.clear();
    const char* name = c.request == UeRequest::ConnectionSetup ? "rrcConnectionSetup" : "rrcSecurityModeCommand";
    EXPECT_EQ(admitUeRequest(name, c.request, kIdx, kCrnti), Verdict::Repeat);
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << log_.text();
  }
  releaseUeContext(kIdx);
}

}  // namespace

namespace {

// The release of the UE `crnti` on index `idx` (its set-up: rrctest::lowerSetup).
GBL::StackRrcUser_rlcMacPhyReleaseReq lowerRelease(std::uint16_t crnti, std::uint8_t idx) {
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = crnti;
  release.ueIdx = idx;
  return release;
}

// The UE of `setup` set up and released on its index, and a UE handed in there since whose lower
// layers alone are set up (it names no C-RNTI yet): the ground of the released UE's late requests.
::testing::AssertionResult releasedThenHandedIn(const GBL::StackRrcUser_rlcMacPhySetupReq& setup,
                                                const GBL::StackRrcUser_rlcMacPhyReleaseReq& release) {
  auto* local = StackRrcUserLocalInterface::get().getBase();
  if (local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup) != GBL::RESULT_SUCCESS)
    return ::testing::AssertionFailure() << "the set-up of C-RNTI " << setup.crnti << " was refused";
  if (local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release) != GBL::RESULT_SUCCESS)
    return ::testing::AssertionFailure() << "the release of C-RNTI " << release.crnti << " was refused";
  if (!handInAdmitted("rlcMacPhyHoSetupReq", setup.ueIdx, 0, HandInPart::LowerLayers))
    return ::testing::AssertionFailure() << "the hand-in on index " << unsigned{setup.ueIdx} << " was refused";
  return ::testing::AssertionSuccess();
}

// The requests of a released UE that come late onto the UE handed in on its index since (its
// lower layers set up alone: it names no C-RNTI yet) are that released UE's, whatever C-RNTI
// it had, the first and the last a C-RNTI takes among them: its lower-layer reconfiguration
// is refused with its failure confirm and nothing reaches the firmware. The hand-in's own
// reconfiguration, under the C-RNTI its controllers gave it, is carried out.
TEST_F(RrcReconfigTest, AReleasedUesLateReconfigurationIsRefusedOntoAHandInWhateverItsCrnti) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {kFirstCrnti, std::uint16_t{0x4601}, kLastCrnti}) {
    SCOPED_TRACE(::testing::Message() << "C-RNTI " << crnti);
    auto setup = lowerSetup(crnti, 7);
    auto release = lowerRelease(crnti, 7);
    ASSERT_TRUE(releasedThenHandedIn(setup, release));
    link_.sent.clear();
    stackCfg_.reports.clear();
    auto reconf = lowerReconf(true, GBL::rrcDrbOperation_add, 2);
    reconf->crnti = crnti;  // the released UE's, late
    EXPECT_EQ(local->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *reconf), GBL::RESULT_FAILURE);
    EXPECT_EQ(stackCfg_.reports,
              (std::vector<std::string>{"rrcRlcMacPhyReconfCnf ue=7 crnti=" + std::to_string(crnti) + " r=1"}));
    EXPECT_TRUE(link_.sent.empty());
    reconf->crnti = 0x4700;  // the hand-in's own
    EXPECT_EQ(local->rlcMacPhyReconfReq(GBL::ChannelId_stackConfigControl, *reconf), GBL::RESULT_SUCCESS);
    release.crnti = 0x4700;
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 2u);
    EXPECT_EQ(link_.sent[0].sig, 0x3008u);
    EXPECT_EQ(link_.sent[1].sig, 0x300au);
    std::uint16_t owner = 0;
    EXPECT_FALSE(ueContextOwner(7, owner));
  }
}

// The PDCP release names the index alone. After a lower-layer release refused for the UE that
// holds the index (it named another C-RNTI), the PDCP release that follows is refused too,
// whatever C-RNTI the holder has; the holder's own release then takes both. A UE handed in
// whose lower layers alone are set up (it names no C-RNTI yet), with no release refused, has
// its PDCP release carried out: its controllers end the hand-in before its PDCP set-up.
TEST_F(RrcReconfigTest, APdcpReleaseFollowsTheLowerReleaseRefusedOrNotForTheIndexHolder) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {kFirstCrnti, std::uint16_t{0x4601}, kLastCrnti}) {
    SCOPED_TRACE(::testing::Message() << "C-RNTI " << crnti);
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = crnti;
    setup.ueIdx = 7;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    link_.sent.clear();
    stackCfg_.reports.clear();
    GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
    release.crnti = 0x5000;  // another UE's
    release.ueIdx = 7;
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);
    EXPECT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {7}), GBL::RESULT_FAILURE);
    EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacPhyReleaseCnf ue=7 r=1", "rrcPdcpReleaseCnf ue=7 r=1"}));
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {7}), GBL::RESULT_SUCCESS);  // the holder's own
    release.crnti = crnti;
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 2u);
    EXPECT_EQ(link_.sent[0].sig, 0x3019u);
    EXPECT_EQ(link_.sent[1].sig, 0x300au);
  }
  ASSERT_TRUE(handInAdmitted("rlcMacPhyHoSetupReq", 7, 0, HandInPart::LowerLayers));
  link_.sent.clear();
  stackCfg_.reports.clear();
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 0x4700;  // the hand-in's, given by its controllers
  release.ueIdx = 7;
  EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {7}), GBL::RESULT_SUCCESS);  // its release began
  EXPECT_TRUE(stackCfg_.reports.empty());
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].sig, 0x300au);
  EXPECT_EQ(link_.sent[1].sig, 0x3019u);
  std::uint16_t owner = 0;
  EXPECT_FALSE(ueContextOwner(7, owner));
}

// The released UE's release coming again is refused onto the UE handed in since, whatever the
// released UE's C-RNTI (either end of the range); the hand-in's own release is carried out.
TEST_F(RrcReconfigTest, TheReleasedUesReleaseComingAgainIsRefusedOntoAHandedInIndexAtEitherEndOfTheCrntis) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {std::uint16_t{1}, std::uint16_t{0xFFF3}}) {
    SCOPED_TRACE(crnti);
    auto setup = lowerSetup(crnti, 8);
    auto release = lowerRelease(crnti, 8);
    ASSERT_TRUE(releasedThenHandedIn(setup, release));
    link_.sent.clear();
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);  // again
    EXPECT_TRUE(link_.sent.empty());
    release.crnti = 0x4700;  // the hand-in's own
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u);
    EXPECT_EQ(link_.sent[0].sig, 0x300au);
    std::uint16_t owner = 0;
    EXPECT_FALSE(ueContextOwner(8, owner));
  }
}

// The released UE's release refused onto the UE handed in since is the hand-in's to end: once
// the hand-in's own release is taken, the PDCP release of the next UE set up on the index is
// taken too, whatever the released UE's C-RNTI (either end of the range).
TEST_F(RrcReconfigTest, TheHandInsOwnReleaseEndsTheRefusalOfTheReleasedUesRepeatForTheIndexsNextUe) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {kFirstCrnti, kLastCrnti}) {
    forgetEveryRelease();
    SCOPED_TRACE(crnti);
    auto setup = lowerSetup(crnti, 11);
    auto release = lowerRelease(crnti, 11);
    ASSERT_TRUE(releasedThenHandedIn(setup, release));
    ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);  // again
    release.crnti = 0x4700;  // the hand-in's own
    ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    setup.crnti = 0x5001;  // the index's next UE
    ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    expectPdcpReleaseTaken(11);
    releaseUeContext(11);
  }
}

// The release of a UE handed in without a C-RNTI, naming the one its controllers gave it, is the
// index's last: that release come again onto the next UE handed in there is refused (it would end
// that hand-in's lower layers), and a set-up naming the UE's before the hand-in is a new UE's,
// taken; whatever the C-RNTI (either end of the range).
TEST_F(RrcReconfigTest, TheReleaseOfAUeHandedInWithoutACrntiIsTheIndexsLastRelease) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {kFirstCrnti, kLastCrnti}) {
    forgetEveryRelease();
    SCOPED_TRACE(crnti);
    auto setup = lowerSetup(0x4800, 12);  // the index's UE before the hand-ins
    auto release = lowerRelease(0x4800, 12);
    ASSERT_TRUE(releasedThenHandedIn(setup, release));
    release.crnti = crnti;  // the hand-in's own
    ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    ASSERT_TRUE(handInAdmitted("rlcMacPhyHoSetupReq", 12, 0, HandInPart::LowerLayers));  // the next hand-in
    link_.sent.clear();
    log_.clear();
    EXPECT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);  // again
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_NE(log_.text().find("refused"), std::string::npos) << log_.text();
    release.crnti = 0x4701;  // the next hand-in's own
    ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
    releaseUeContext(12);
  }
}

// A UE handed in without a C-RNTI and released by a release that names none frees its index of
// the UE released before it too: that UE's C-RNTI is a new UE's again, its set-up taken.
TEST_F(RrcReconfigTest, AHandInsReleaseNamingNoCrntiLeavesNoReleasedCrntiOnItsIndex) {
  loadFixture();
  forgetEveryRelease();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto setup = lowerSetup(0x4801, 13);
  auto release = lowerRelease(0x4801, 13);
  ASSERT_TRUE(releasedThenHandedIn(setup, release));
  release.crnti = 0;  // the hand-in's, naming none
  ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  log_.clear();
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS) << log_.text();
  releaseUeContext(13);
}

// The PDCP release that follows the released UE's release come again onto the UE handed in since
// is that released UE's too: refused, its line naming the UE handed in and the released UE's
// C-RNTI, and nothing sent.
TEST_F(RrcReconfigTest, ThePdcpReleaseAfterTheReleasedUesRepeatOntoAHandInIsRefusedNamingThatUe) {
  loadFixture();
  forgetEveryRelease();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  auto setup = lowerSetup(0x4802, 14);
  auto release = lowerRelease(0x4802, 14);
  ASSERT_TRUE(releasedThenHandedIn(setup, release));
  ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);  // again
  link_.sent.clear();
  log_.clear();
  EXPECT_EQ(local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {14}), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_NE(log_.text().find("pdcpReleaseReq: UE index 14 is in use by a UE handed in (no C-RNTI yet), refused for "
                             "C-RNTI 18434"),
            std::string::npos)
      << log_.text();
  releaseUeContext(14);
}

// A refused request is logged with why, and for the C-RNTI it named when it named one.
TEST_F(RrcReconfigTest, ARefusedRequestIsLoggedWithWhyAndTheCrntiItNamed) {
  constexpr std::uint8_t kIdx = 10;
  constexpr std::uint16_t kCrnti = 1000;
  const struct Case {
    UeRequest request;
    const char* name;
    std::uint16_t crnti;
    std::string line;
  } cases[] = {
      {UeRequest::PdcpSetup, "pdcpSetupReq", 1000,
       "pdcpSetupReq: UE index 10 (C-RNTI 1000) is secured: its UE is past its PDCP set-up, refused for C-RNTI 1000\n"},
      {UeRequest::PdcpRelease, "pdcpReleaseReq", 0,
       "pdcpReleaseReq: UE index 10 (C-RNTI 1000) is secured: none of its releases has begun, refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t owner = 0;
    releaseUeContext(kIdx);
    ASSERT_TRUE(claimUeContext(kIdx, kCrnti, owner));
    ueEvent(kIdx, UeEvent::SecurityModeComplete);
    log_.clear();
    EXPECT_EQ(admitUeRequest(c.name, c.request, kIdx, c.crnti), Verdict::Refused);
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << log_.text();
  }
  releaseUeContext(kIdx);
}

// A lower-layer release refused for the UE that holds an index (it named another C-RNTI), no
// PDCP release after it, and the UE then gone with a lost core: that refusal is the gone UE's,
// and the PDCP release of the next UE set up on the index is taken, whatever C-RNTI the gone UE
// held (every value a C-RNTI takes, none of them mistaken for the mark of a UE handed in).
TEST_F(RrcReconfigTest, ARefusalLeftByAUeGoneWithALostCoreRefusesNoPdcpReleaseOfTheNextUe) {
  constexpr std::uint8_t kIdx = 9;
  constexpr std::uint16_t kNext = 0x4700, kNamed = 0x5000;
  std::vector<unsigned> refused;
  for (unsigned value = kFirstCrnti; value <= kLastCrnti; ++value) {
    const auto crnti = static_cast<std::uint16_t>(value);
    if (crnti == kNext || crnti == kNamed) continue;
    std::uint16_t owner = 0;
    ASSERT_TRUE(claimUeContext(kIdx, crnti, owner)) << crnti;
    ASSERT_FALSE(releaseAdmitted("rlcMacPhyReleaseReq", kIdx, kNamed)) << crnti;
    LostUe lost[kUeContextSlots];
    ASSERT_EQ(dropUesOfLostCore(false, lost), 1u) << crnti;
    userPlaneBack(false);
    ASSERT_TRUE(claimUeContext(kIdx, kNext, owner)) << crnti;
    if (!pdcpReleaseAdmitted("pdcpReleaseReq", kIdx)) refused.push_back(value);
    releaseUeContext(kIdx);
    log_.clear();
  }
  EXPECT_TRUE(refused.empty()) << refused.size() << " refused, the first after C-RNTI " << refused.front();
}

}  // namespace

namespace {

// A reconfiguration the ring refused is no reconfiguration awaiting its confirm: the same one
// again goes down, and once its confirm came, a further copy is answered at once as that
// confirm said (nothing goes down again), for either kind.
TEST_F(RrcReconfigTest, AReconfigurationSentAgainAfterTheRingRefusedItIsAnsweredByItsConfirmWhenItComesOnceMore) {
  loadFixture();
  const LowerReconfs reconfs = lowerReconfs();
  const struct {
    const char* what;
    std::function<GBL::CmnResult()> send;
    std::uint16_t confirmSig;
    Bytes confirm;
    std::string refused, answered;
  } cases[] = {
      {"RLC/MAC/PHY", [&] { return viaLower(reconfs.lower); }, 0x3009, hex("00 07 00 46 01"),
       "rrcRlcMacPhyReconfCnf ue=7 crnti=17921 r=1", "rrcRlcMacPhyReconfCnf ue=7 crnti=17921 r=0"},
      {"PDCP", [&] { return viaPdcp(reconfs.pdcp); }, 0x3018, hex("00 07 00"), "rrcPdcpReconfCnf ue=7 r=1",
       "rrcPdcpReconfCnf ue=7 r=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(setUpUe7(), GBL::RESULT_SUCCESS);
    link_.sent.clear();
    stackCfg_.reports.clear();
    link_.full = true;
    EXPECT_EQ(c.send(), GBL::RESULT_FAILURE);
    link_.full = false;
    EXPECT_EQ(stackCfg_.reports, std::vector<std::string>{c.refused});
    EXPECT_EQ(c.send(), GBL::RESULT_SUCCESS);
    EXPECT_EQ(link_.sent.size(), 1u);
    (void)deliver(c.confirmSig, c.confirm);
    stackCfg_.reports.clear();
    log_.clear();
    EXPECT_EQ(c.send(), GBL::RESULT_SUCCESS);
    EXPECT_EQ(link_.sent.size(), 1u) << "carried out twice";
    EXPECT_EQ(stackCfg_.reports, std::vector<std::string>{c.answered});
    EXPECT_NE(log_.text().find("answered as the first was, not carried out twice"), std::string::npos) << log_.text();
    releaseUeContext(7);
  }
}

// A lower-layer release refused for the index holder (it named another C-RNTI) holds back the
// PDCP release only until the holder's own lower-layer release: taken, it ends the refusal, and
// the index's next UE has its PDCP release taken, whatever its C-RNTI (the holder's again among
// them, at either end of the range).
TEST_F(RrcReconfigTest, TheHoldersOwnReleaseAfterARefusedOneEndsTheRefusalForTheIndexsNextUe) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  for (const std::uint16_t crnti : {kFirstCrnti, std::uint16_t{0x4601}, kLastCrnti}) {
    for (const bool sameCrnti : {true, false}) {
      forgetEveryRelease();  // each variant on an index no release freed before
      SCOPED_TRACE(::testing::Message() << "C-RNTI " << crnti
                                        << (sameCrnti ? ", the next UE's the same" : ", the next UE's another"));
      GBL::StackRrcUser_rlcMacPhySetupReq setup{};
      setup.crnti = crnti;
      setup.ueIdx = 8;
      setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
      ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
      GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
      release.crnti = 0x5000;  // another UE's
      release.ueIdx = 8;
      ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);
      release.crnti = crnti;
      ASSERT_EQ(local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
      setup.crnti = sameCrnti ? crnti : std::uint16_t{0x5001};
      if (sameCrnti) {
        // The set-up of the C-RNTI whose release freed the index is that UE's, come again.
        ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_FAILURE);
        continue;
      }
      ASSERT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup), GBL::RESULT_SUCCESS);
      expectPdcpReleaseTaken(8);
      releaseUeContext(8);
    }
  }
}

}  // namespace
