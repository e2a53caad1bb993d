// A UE's capability and a handover command, end to end: after the UE attached, the
// controller's capability enquiry (broker, peer message hook, channel 15, the RRC user, the
// ring) reaches the UE model, the UE answers with the UE-EUTRA-Capability it was given (a
// current handset's), and the controller receives it decoded; the UE's measurement report names a stronger
// neighbour, the controller's rule sends a target cell's HandoverCommand, and the UE takes
// the reconfiguration inside it bit for bit (through its PDCP).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "dscRrc.pb.h"
#include "platform/asn1/tests/TestValues.h"
#include "tests/support/Tshark.h"
#include "sim/controllers/tests/UeCell.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace std::chrono_literals;

class UeCapabilityHandoverTest : public uetest::UeCellTest {};

constexpr unsigned kUe = 9;

using enbtest::hexOf;

// With `secured` the UE is secured too (the cell sends a handover command only to a UE past its
// security).
void attach(uetest::Cell& cell, const std::vector<std::uint8_t>& capability, bool secured = false) {
  const std::string kenb(32, '\x3c');
  if (secured) {
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kenb;
    cell.controllers.setSecurity(plan);
  }
  cell.controllers.setFirstUeIndex(kUe);
  ASSERT_EQ("ok", cell.sim.command("ue add 17922 random 0102030406 mo-Signalling 40"));
  ASSERT_EQ("ok", cell.sim.command("ue capability 17922 " + hexOf(capability)));
  if (secured) {
    ASSERT_EQ("ok", cell.sim.command("ue key 17922 " + hexOf(std::vector<std::uint8_t>(kenb.begin(), kenb.end()))));
  }
  ASSERT_EQ("ok", cell.sim.command("ue start 17922"));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s));
  if (secured) {
    ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 10s)) << cell.sim.command("ue security 17922");
  }
}

TEST_F(UeCapabilityHandoverTest, TheUesCapabilityReachesTheControllerDecoded) {
  uetest::Cell cell;
  const auto capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability({3}));
  ASSERT_FALSE(capability.empty());
  attach(cell, capability);

  // The controller asks; the enquiry goes through the broker, channel 15 and the ring.
  ASSERT_TRUE(cell.controllers.publishCapabilityEnquiry(17922, kUe, 2));
  ASSERT_TRUE(cell.controllers.waitFor("DSC_RRC_UE_CAPABILITY_INFORMATION", 1, 10s));
  DscRRCPB::StackRrcUser_ueCapabInfo report;
  ASSERT_TRUE(report.ParseFromString(cell.controllers.reports("DSC_RRC_UE_CAPABILITY_INFORMATION")[0]));
  EXPECT_EQ(report.ueid().ueidx(), kUe);
  const auto& decoded = report.ueradcapinfo().decoded().ueeutracapabilitydecoded();
  EXPECT_EQ(decoded.uecategory(), 4u);
  EXPECT_TRUE(decoded.halfduplex());  // the fixture cell is band 3, half duplex for this UE
  EXPECT_FALSE(decoded.sfhopping());
  EXPECT_TRUE(decoded.resalloctype1());
  EXPECT_FALSE(decoded.type2sb1());
  EXPECT_TRUE(decoded.ttibundling());
  const std::string& eutra = report.ueradcapinfo().encoded().ueeutracapabilityencoded().data();
  EXPECT_EQ(std::vector<std::uint8_t>(eutra.begin(), eutra.end()), capability);
  // The container the report carries is clean in tshark.
  const std::string& access = report.ueradioaccesscapabilityinformationencoded().data();
  auto rows = enbtest::tsharkDissect("lte-rrc.ue_radio_access_cap_info", {std::vector<std::uint8_t>(access.begin(), access.end())},
                                {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.ue_Category"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "");
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << rows[0][2];
  EXPECT_EQ(rows[0][3], "2");
  EXPECT_EQ(rows[0][4], "4");
  EXPECT_EQ(cell.sim.command("ue errors"), "ok 0");
  cell.run.stop();
}

TEST_F(UeCapabilityHandoverTest, AStrongerNeighbourBringsTheTargetsReconfigurationToTheUeBitForBit) {
  uetest::Cell cell;
  attach(cell, rrcusertest::encodeCapability(rrcusertest::handsetCapability()), true);

  // The target cell's command (a HandoverCommand of the codec's examples).
  const auto hoc = asn1test::encodeFile(asn1::Pdu::HandoverCommand, "handover-command.json");
  ASSERT_FALSE(hoc.empty());
  asn1::Value decoded;
  std::string err;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data(), hoc.size(), decoded, err)) << err;
  const auto& innerBytes = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage")->bytes();
  const std::vector<std::uint8_t> inner(innerBytes.begin(), innerBytes.end());
  cell.controllers.setHandoverCommand(std::string(hoc.begin(), hoc.end()));

  // A weaker neighbour: no handover; a stronger one: the command.
  ASSERT_EQ("ok", cell.sim.command("ue meas 17922 1 50 20 101:40:15"));
  ASSERT_TRUE(cell.controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 1, 10s));
  ASSERT_EQ("ok", cell.sim.command("ue meas 17922 1 50 20 101:40:15 102:60:25"));
  ASSERT_TRUE(cell.controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 2, 10s));
  DscRRCPB::StackRrcUser_measurementReport report;
  ASSERT_TRUE(report.ParseFromString(cell.controllers.reports("DSC_RRC_MEASUREMENT_REPORT")[1]));
  EXPECT_EQ(report.measreportresults().numcellinfos(), 2u);
  EXPECT_EQ(report.measreportresults().cellinfo(1).physicalcellid(), 102u);
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 10s));
  EXPECT_EQ(cell.sim.command("ue handovers 17922"), "ok 1 " + hexOf(inner));
  EXPECT_EQ(cell.sim.command("ue errors"), "ok 0");
  EXPECT_EQ(cell.controllers.failures(), 0u);
  cell.run.stop();
}

// The rules alone take a UE from its attach to its data bearer as a core network orders it:
// security after the setup complete, the capability enquiry after the security mode
// complete, the bearer after the capability information.
TEST_F(UeCapabilityHandoverTest, TheRulesTakeAUeFromAttachThroughSecurityAndCapabilityToItsBearer) {
  uetest::Cell cell;
  const std::string kenb(32, '\x5a');
  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenb;
  cell.controllers.setFirstUeIndex(kUe);
  cell.controllers.setSecurity(plan);
  cell.controllers.setCapabilityAfterSecurity(true);
  cell.controllers.setBearerAfterCapability(true);
  ASSERT_EQ("ok 1", cell.sim.command("ue many 17930 1 8 key=" + hexOf(std::vector<std::uint8_t>(kenb.begin(), kenb.end()))));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 20s))
      << cell.sim.command("ue state 17930");
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 10s));
  ASSERT_TRUE(cell.controllers.waitFor("DSC_RRC_UE_CAPABILITY_INFORMATION", 1, 10s));
  DscRRCPB::StackRrcUser_ueCapabInfo report;
  ASSERT_TRUE(report.ParseFromString(cell.controllers.reports("DSC_RRC_UE_CAPABILITY_INFORMATION")[0]));
  EXPECT_EQ(report.ueid().ueidx(), kUe);
  EXPECT_EQ(report.ueradcapinfo().decoded().ueeutracapabilitydecoded().uecategory(), 4u);
  // The enquiry and the reconfiguration reached the UE protected with its keys.
  EXPECT_EQ(cell.sim.command("ue security 17930"), "ok eea2/eia2 pdcpErrors=0");
  const std::string state = cell.sim.command("ue state 17930");
  EXPECT_EQ(state.rfind("ok connected " + std::to_string(kUe) + " ", 0), 0u) << state;
  for (const char* step : {"securityModeCommand", "ueCapabilityEnquiry", "rrcConnectionReconfiguration"}) {
    EXPECT_NE(state.find(step), std::string::npos) << step << " in " << state;
  }
  EXPECT_LT(state.find("securityModeCommand"), state.find("ueCapabilityEnquiry")) << state;
  EXPECT_LT(state.find("ueCapabilityEnquiry"), state.find("rrcConnectionReconfiguration")) << state;
  EXPECT_EQ(cell.sim.command("ue errors"), "ok 0");
  EXPECT_EQ(cell.controllers.failures(), 0u);
  cell.run.stop();
}

}  // namespace
