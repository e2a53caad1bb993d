// The handover containers against a real Redis holding the default cells and the
// UE-specific fixture: a target cell's HandoverCommand delivered to the UE as the
// reconfiguration it carries, bit for bit (tshark reads it); the mobility control filler;
// the bounds and refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/tests/UeProcedureTestSupport.h"
#include "platform/asn1/tests/TestValues.h"
#include "platform/asn1/tests/Tshark.h"
#include "rrcuserConnection.pb.h"

namespace {

using namespace StackRrcUser;
using rrcusertest::Bytes;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class HandoverTest : public rrcusertest::UeProcedureTest {
 protected:
  HandoverTest() : UeProcedureTest(true) {}
};





Bytes bytesOf(const std::uint8_t* d, std::size_t n) { return Bytes(d, d + n); }



// ---- source: a target cell's HandoverCommand delivered to the UE ----

Bytes targetsHandoverCommand() { return asn1test::encodeFile(asn1::Pdu::HandoverCommand, "handover-command.json"); }

// The DL-DCCH-Message a HandoverCommand carries, as its bytes.
Bytes innerMessage(const Bytes& hoc) {
  asn1::Value decoded;
  std::string err;
  EXPECT_TRUE(asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data(), hoc.size(), decoded, err)) << err;
  const asn1::Value* message = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  return message != nullptr ? Bytes(message->bytes().begin(), message->bytes().end()) : Bytes{};
}

std::unique_ptr<GBL::StackRrcUser_handoverReconf> reconfRequest(std::uint8_t ueIdx, const Bytes& hoc, std::uint16_t length = 0) {
  auto request = std::make_unique<GBL::StackRrcUser_handoverReconf>();
  std::memset(request.get(), 0, sizeof *request);
  request->ueIdx = ueIdx;
  std::memcpy(request->hocEncoded.data, hoc.data(), hoc.size());
  request->hocEncoded.length = length != 0 ? length : static_cast<std::uint16_t>(hoc.size());
  return request;
}

GBL::CmnResult handoverReconfigure(const GBL::StackRrcUser_handoverReconf& request) {
  return StackRrcUserConnectionInterface::get().getBase()->handoverReconfigure(GBL::ChannelId_stacksRrc, request);
}

TEST_F(HandoverTest, TargetsReconfigurationReachesTheUeBitForBitWhateverTheType) {
  const Bytes hoc = targetsHandoverCommand();
  const Bytes inner = innerMessage(hoc);
  ASSERT_FALSE(inner.empty());
  for (GBL::HandoverType_e type : {GBL::HandoverType_intraLte, GBL::HandoverType_lteToUtran}) {
    auto request = reconfRequest(7, hoc);
    request->type = type;  // carried, not used
    ASSERT_EQ(handoverReconfigure(*request), GBL::RESULT_SUCCESS);
  }
  ASSERT_EQ(link_.sent.size(), 2u);
  const Bytes header = {0x00, 0x07, 0x01, static_cast<std::uint8_t>(inner.size() >> 8),
                        static_cast<std::uint8_t>(inner.size())};
  for (const Bytes& sent : link_.sent) {
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), header);
    EXPECT_EQ(Bytes(sent.begin() + 5, sent.end()), inner);
  }
  auto rows = asn1test::dissect("lte_rrc.dl_dcch", {inner}, {"lte-rrc.targetPhysCellId", "lte-rrc.nextHopChainingCount"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "");
  EXPECT_EQ(rows[0][3], "301");
  EXPECT_EQ(rows[0][4], "1");
}

TEST_F(HandoverTest, HandoverReconfigurationRefusesWhatItCannotDeliverWhole) {
  asn1::HandoverCommand future;
  future.path("criticalExtensions.criticalExtensionsFuture");
  asn1::HandoverCommand spare;
  spare.path("criticalExtensions.c1.spare7");
  asn1::HandoverCommand release;
  asn1::Value& inner = release.path("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage").contained();
  inner.path("message.c1.rrcConnectionRelease.rrc-TransactionIdentifier").setInt(1);
  inner.path("message.c1.rrcConnectionRelease.criticalExtensions.c1.rrcConnectionRelease-r8.releaseCause").setEnum("other");
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint16_t length;
    const char* line;
  };
  std::vector<Case> cases = {
      {"not a HandoverCommand", Bytes{0x00}, 0, "rrcMessageDecodeHandoverCommandPdu failed"},
      {"above 500 bytes", targetsHandoverCommand(), 501, "HandoverCommand of 501 bytes above 500, refused"},
      {"criticalExtensionsFuture", {}, 0, "Not HandoverCommand_criticalExtensions_c1_chosen"},
      {"spare", {}, 0, "Not handoverCommand_r8_chosen"},
      {"a release inside", {}, 0, "carries no RRCConnectionReconfiguration"},
  };
  std::string err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, future, cases[2].bytes, err)) << err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, spare, cases[3].bytes, err)) << err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, release, cases[4].bytes, err)) << err;
  for (const Case& c : cases) {
    EXPECT_EQ(handoverReconfigure(*reconfRequest(0, c.bytes, c.length)), GBL::RESULT_FAILURE) << c.name;
    EXPECT_TRUE(log_.contains(c.line)) << c.name;
  }
  EXPECT_EQ(log_.count("packHandoverReconfigure failed"), 5);
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(HandoverTest, TheControllersRequestReachesTheUeThroughTheHook) {
  const Bytes hoc = targetsHandoverCommand();
  StackRrcUserPB::StackRrcUser_handoverReconf m;
  m.set_channelid(GBL::ChannelId_dataSessionControl);
  m.set_ueidx(4);
  m.set_type(NETWORKBUFFER::handoverType_intreLte);
  m.mutable_hocencoded()->set_length(static_cast<std::uint32_t>(hoc.size()));
  m.mutable_hocencoded()->set_data(hoc.data(), hoc.size());
  const std::string wire = m.SerializeAsString();
  ASSERT_EQ(StackRRCUserHandler::peerHandoverReconfigure("RRCUSER_CONNECTION_HO_RECONFIG_REQ.test", wire.data(), wire.size()),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0][1], 4);
  m.set_ueidx(300);
  const std::string refused = m.SerializeAsString();
  EXPECT_EQ(StackRRCUserHandler::peerHandoverReconfigure("RRCUSER_CONNECTION_HO_RECONFIG_REQ.test", refused.data(),
                                                         refused.size()),
            GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("ueIdx above 255"));
  EXPECT_EQ(link_.sent.size(), 1u);
}

// ---- target: the mobility control filler ----

TEST_F(HandoverTest, MobilityControlCarriesThisCellItsT304TheNewCrntiAndTheMandatoryCommonParts) {
  CellSources src{};
  ASSERT_TRUE(readCellSources(src));
  Cavium::DL_DCCH_Message message;
  auto r8 = asn1::rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionReconfiguration();
  r8.set_rrc_TransactionIdentifier(0);
  auto ies = r8.criticalExtensions().set_c1().set_rrcConnectionReconfiguration_r8();
  encodeUtilsPackMobilityControlInfo(ies.mobilityControlInfo(), 0x1234, src.sib2, src.cell);
  const asn1::Value* mobility = message.findPath(
      "message.c1.rrcConnectionReconfiguration.criticalExtensions.c1.rrcConnectionReconfiguration-r8.mobilityControlInfo");
  ASSERT_NE(mobility, nullptr);
  for (const char* absent : {"carrierFreq", "carrierBandwidth", "additionalSpectrumEmission", "rach-ConfigDedicated"}) {
    EXPECT_EQ(mobility->find(absent), nullptr) << absent;
  }
  const asn1::Value* common = mobility->find("radioResourceConfigCommon");
  ASSERT_NE(common, nullptr);
  for (const char* absent : {"rach-ConfigCommon", "pdsch-ConfigCommon", "phich-Config", "pucch-ConfigCommon",
                             "soundingRS-UL-ConfigCommon", "uplinkPowerControlCommon", "antennaInfoCommon", "p-Max",
                             "tdd-Config"}) {
    EXPECT_EQ(common->find(absent), nullptr) << absent;
  }
  GBL::Asn1Buff encoded;
  ASSERT_TRUE(encodeDlDcch(message, encoded));
  const Bytes pdu = bytesOf(encoded.buff, encoded.length);
  auto rows = asn1test::dissect("lte_rrc.dl_dcch", {pdu},
                                {"lte-rrc.targetPhysCellId", "lte-rrc.t304", "lte-rrc.newUE_Identity", "lte-rrc.rootSequenceIndex",
                                 "lte-rrc.ul_CyclicPrefixLength", "lte-rrc.prach_ConfigIndex", "lte-rrc.p_Max"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "") << "malformed";
  EXPECT_FALSE(asn1test::hasErrorSeverity(rows[0][2])) << rows[0][2];
  EXPECT_EQ(rows[0][3], std::to_string(src.cell.physicalCellId));
  EXPECT_EQ(rows[0][4], "6");  // ms2000
  EXPECT_EQ(rows[0][5], "1234");
  EXPECT_EQ(rows[0][6], std::to_string(src.sib2.radioResourceConfigCommon.prachConfig.rootSequenceIndex));
  EXPECT_EQ(rows[0][7], "0");   // len1
  EXPECT_EQ(rows[0][8], "");    // no prach-ConfigInfo
  EXPECT_EQ(rows[0][9], "");    // no optional common part
}

}  // namespace
