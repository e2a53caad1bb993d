// The data session control's RRC link: each report's topic and bytes against the schema's
// own examples; records that break their bounds are not published.

#include <gtest/gtest.h>

#include <google/protobuf/message.h>

#include <string>
#include <vector>

#include "application/dataSessionControl/DscRrc.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "application/networkbuffer/tests/LogCapture.h"
#include "application/networkbuffer/tests/RecordingSender.h"
#include "framework/common/LoggingUtils.h"
#include "dscRrc.pb.h"

namespace {

using nbtest::bytes;
using nbtest::RecordingSender;

class DscRrcProxyTest : public ::testing::Test {
 protected:
  RecordingSender sender_;
  GBL::ScopedOverride use_{Networkbuffer::NetworkbufferInterface::get(),
                           static_cast<Networkbuffer::NetworkbufferBase&>(sender_)};
  DataSessionControl::DscRrcBase* dsc() { return DataSessionControl::DscRrcInterface::get().getBase(); }
};

TEST_F(DscRrcProxyTest, MessageStatusIsTheSchemasExample) {
  // channelid 1, crnti 2, DL NAS transfer (600 on the wire), failure.
  const GBL::StackRrcMsgStatus status{2, GBL::RESULT_FAILURE};
  ASSERT_EQ(dsc()->rrcMessageStatus(static_cast<GBL::ChannelId_e>(1), GBL::STACK_RRC_DL_NAS_TRANSFER, status),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.topics, std::vector<std::string>{"DSC_RRC_MESSAGE_STATUS"});
  EXPECT_EQ(sender_.payloads[0], bytes({0x08, 0x01, 0x10, 0x02, 0x18, 0xD8, 0x04, 0x20, 0x01}));
}

TEST_F(DscRrcProxyTest, ConnectionRequestCarriesIdentityMessage3AndCause) {
  GBL::RRConnReq r{};
  r.tempCrnti = 0x4601;
  r.msg3 = {6, {0x50, 0x10, 0x20, 0x30, 0x40, 0x56}};
  r.initialUEId.choice = GBL::stackRrcInitialUeIdentityChoice_randomval;
  r.initialUEId.randomVal = 0x0102030405ull;
  r.cause = GBL::sessionEstablishmentCauseType_delayTolerantAccess;
  ASSERT_EQ(dsc()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.topics, std::vector<std::string>{"DSC_RRC_CONNECTION_REQUEST"});
  // channelId 15, wsUeId 0, tempCrnti 17921, initialUEId {choice 2, randomVal}, msg3 {6, bytes}, cause 6.
  EXPECT_EQ(sender_.payloads[0], bytes({0x08, 0x0F, 0x10, 0x00, 0x18, 0x81, 0x8C, 0x01, 0x22, 0x08, 0x08, 0x02, 0x18,
                                        0x85, 0x88, 0x8C, 0x90, 0x10, 0x2A, 0x0A, 0x08, 0x06, 0x12, 0x06, 0x50, 0x10,
                                        0x20, 0x30, 0x40, 0x56, 0x30, 0x06}));
}

// The identities as their own records: an S-TMSI identity carries mmec and the 4 mtmsi bytes
// and no random value; a re-establishment identity its C-RNTI, cell and shortMAC-I flag.
TEST_F(DscRrcProxyTest, IdentityRecordsReachTheirFields) {
  GBL::RRConnReq r{};
  r.initialUEId = GBL::RRCInitialUeIdentity{GBL::stackRrcInitialUeIdentityChoice_stmsi,
                                            GBL::Stmsi{0x21, {0xDE, 0xAD, 0xBE, 0xEF}}, 0x0102030405ull};
  ASSERT_EQ(dsc()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_connReestReq reest{};
  reest.reestUeId = GBL::StackRrcReestUeIdentity{0x4601, 301, true};
  ASSERT_EQ(dsc()->rrcConnectionReestablishRequest(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.payloads.size(), 2u);
  DscRRCPB::RRConnReq request;
  ASSERT_TRUE(request.ParseFromString(sender_.payloads[0]));
  EXPECT_EQ(request.initialueid().stmsi().mmec(), 0x21u);
  EXPECT_EQ(request.initialueid().stmsi().mtmsi(), std::string("\xDE\xAD\xBE\xEF"));
  EXPECT_FALSE(request.initialueid().has_randomval());
  DscRRCPB::StackRrcUser_connReestReq reestablishment;
  ASSERT_TRUE(reestablishment.ParseFromString(sender_.payloads[1]));
  EXPECT_EQ(reestablishment.reestueid().crnti(), 0x4601u);
  EXPECT_EQ(reestablishment.reestueid().cellid(), 301u);
  EXPECT_TRUE(reestablishment.reestueid().shortmacivalid());
}

TEST_F(DscRrcProxyTest, RefusedRecordsAndABrokerDownPublishNothing) {
  GBL::RRConnReq r{};
  r.msg3.len = 7;
  EXPECT_EQ(dsc()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, r), GBL::RESULT_FAILURE);
  sender_.down = true;
  r.msg3.len = 0;
  EXPECT_EQ(dsc()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, r), GBL::RESULT_FAILURE);
  EXPECT_TRUE(sender_.topics.empty());
}

TEST_F(DscRrcProxyTest, CapabilityReportCarriesTheUeItsValuesAndBothContainers) {
  static GBL::StackRrcUser_ueCapabInfo r{};
  r.ueId = {GBL::stackRrcMsgType_ueIdx, 0, 7};
  r.ueRadCapInfo.decoded = {4, true, false, true, false, true};
  r.ueRadCapInfo.encoded.length = 3;
  r.ueRadCapInfo.encoded.data[0] = 0xA1;
  r.ueRadioAccessCapabilityInformationEncoded.length = GBL::kMaxUeRadioCapabilityBytes;
  ASSERT_EQ(dsc()->ueCapabilityInformation(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.topics, std::vector<std::string>{"DSC_RRC_UE_CAPABILITY_INFORMATION"});
  DscRRCPB::StackRrcUser_ueCapabInfo m;
  ASSERT_TRUE(m.ParseFromString(sender_.payloads[0]));
  EXPECT_EQ(m.channelid(), 15u);
  EXPECT_EQ(m.ueid().idtype(), DscRRCPB::stackRrcMsgType_ueIdx);
  EXPECT_EQ(m.ueid().ueidx(), 7u);
  EXPECT_FALSE(m.ueid().has_crnti());
  const auto& decoded = m.ueradcapinfo().decoded().ueeutracapabilitydecoded();
  EXPECT_EQ(decoded.uecategory(), 4u);
  EXPECT_TRUE(decoded.halfduplex());
  EXPECT_TRUE(decoded.resalloctype1());
  EXPECT_TRUE(decoded.ttibundling());
  EXPECT_FALSE(decoded.sfhopping());
  EXPECT_EQ(m.ueradcapinfo().encoded().ueeutracapabilityencoded().data(), bytes({0xA1, 0, 0}));
  EXPECT_EQ(m.ueradioaccesscapabilityinformationencoded().length(), GBL::kMaxUeRadioCapabilityBytes);
  EXPECT_EQ(m.ueradioaccesscapabilityinformationencoded().data().size(), GBL::kMaxUeRadioCapabilityBytes);
}

TEST_F(DscRrcProxyTest, MeasurementReportCarriesServingCellAndNeighbours) {
  GBL::StackRrcUser_measurementReport r{};
  r.ueId = {GBL::stackRrcMsgType_crnti, 0x4601, 0};
  r.reportId = 3;
  r.measReportResults.rsrpResult = 60;
  r.measReportResults.rsrqResult = 20;
  r.measReportResults.numCellInfos = 2;
  r.measReportResults.cellInfo[0] = {503, 65535, 12};
  r.measReportResults.cellInfo[1] = {1, 40, 255};
  ASSERT_EQ(dsc()->measurementReport(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.topics, std::vector<std::string>{"DSC_RRC_MEASUREMENT_REPORT"});
  DscRRCPB::StackRrcUser_measurementReport m;
  ASSERT_TRUE(m.ParseFromString(sender_.payloads[0]));
  EXPECT_EQ(m.ueid().idtype(), DscRRCPB::stackRrcMsgType_crnti);
  EXPECT_EQ(m.ueid().crnti(), 0x4601u);
  EXPECT_EQ(m.reportid(), 3u);
  EXPECT_EQ(m.measreportresults().rsrpresult(), 60u);
  EXPECT_EQ(m.measreportresults().rsrqresult(), 20u);
  ASSERT_EQ(m.measreportresults().cellinfo_size(), 2);
  EXPECT_EQ(m.measreportresults().cellinfo(0).physicalcellid(), 503u);
  EXPECT_EQ(m.measreportresults().cellinfo(0).rsrpresult(), 65535u);
  EXPECT_EQ(m.measreportresults().cellinfo(1).rsrqresult(), 255u);
}

TEST_F(DscRrcProxyTest, ReportsBeyondTheirRecordsArePublishedNever) {
  static GBL::StackRrcUser_ueCapabInfo capab{};
  capab.ueId = {GBL::stackRrcMsgType_ueIdx, 0, 1};
  capab.ueRadCapInfo.encoded.length = GBL::kMaxUeRadioCapabilityBytes + 1;
  EXPECT_EQ(dsc()->ueCapabilityInformation(GBL::ChannelId_stacksRrc, capab), GBL::RESULT_FAILURE);
  capab.ueRadCapInfo.encoded.length = 0;
  capab.ueRadioAccessCapabilityInformationEncoded.length = GBL::kMaxUeRadioCapabilityBytes + 1;
  EXPECT_EQ(dsc()->ueCapabilityInformation(GBL::ChannelId_stacksRrc, capab), GBL::RESULT_FAILURE);
  GBL::StackRrcUser_measurementReport meas{};
  meas.ueId = {GBL::stackRrcMsgType_ueIdx, 0, 1};
  meas.measReportResults.numCellInfos = GBL::kMaxMeasReportCells + 1;
  EXPECT_EQ(dsc()->measurementReport(GBL::ChannelId_stacksRrc, meas), GBL::RESULT_FAILURE);
  EXPECT_TRUE(sender_.topics.empty());
}

// A report whose UE identity type is unknown still reaches the controller: identity "none",
// neither field, and two warning lines.
TEST_F(DscRrcProxyTest, AnUnknownUeIdentityTypeIsReportedAsNoneWithTwoWarnings) {
  nbtest::LogCapture log;
  GBL::StackRrcUser_measurementReport meas{};
  meas.ueId = {static_cast<GBL::StackRrcMsgType_e>(3), 0x4601, 7};
  meas.reportId = 2;
  ASSERT_EQ(dsc()->measurementReport(GBL::ChannelId_stacksRrc, meas), GBL::RESULT_SUCCESS);
  ASSERT_EQ(sender_.payloads.size(), 1u);
  DscRRCPB::StackRrcUser_measurementReport m;
  ASSERT_TRUE(m.ParseFromString(sender_.payloads[0]));
  EXPECT_EQ(m.ueid().idtype(), DscRRCPB::stackRrcMsgType_none);
  EXPECT_FALSE(m.ueid().has_ueidx());
  EXPECT_FALSE(m.ueid().has_crnti());
  EXPECT_EQ(m.reportid(), 2u);
  EXPECT_EQ(log.count("BAD CONVERSION"), 1);
  EXPECT_EQ(log.count("BAD MESSAGE type"), 1);
  EXPECT_EQ(DataSessionControl::dscRrcMessageTypeToPB(GBL::stackRrcMsgType_ueIdx), 2u);
  EXPECT_EQ(DataSessionControl::dscRrcMessageTypeToPB(GBL::stackRrcMsgType_crnti), 3u);
}

// Every report traces its entry with the sender's channel and its exit with the publish
// result, as debug lines with the entry and exit markers; below debug level neither appears.
TEST_F(DscRrcProxyTest, ReportsTraceTheirEntryAndExitAtDebugLevel) {
  auto* logging = LoggingUtils::LoggingUtilsInterface::get().getBase();
  const auto saved = logging->getLogLevel(LoggingUtils::LOG_APPL_PROXY);
  struct Case {
    std::int32_t level;
    int lines;
  };
  for (const Case& c : {Case{LoggingUtils::LEVEL_DEBUG, 1}, Case{LoggingUtils::LEVEL_INFO, 0}}) {
    logging->setLogLevel(LoggingUtils::LOG_APPL_PROXY, c.level);
    nbtest::LogCapture log;
    ASSERT_EQ(dsc()->rrcMessageStatus(GBL::ChannelId_stacksRrc, GBL::STACK_RRC_CONNECTION_REJECT,
                                      {0x4601, GBL::RESULT_SUCCESS}),
              GBL::RESULT_SUCCESS);
    EXPECT_EQ(log.count("|APPL_PROXY|ENTER  |"), c.lines) << log.text();
    EXPECT_EQ(log.count("fromChannelId = 15"), c.lines) << log.text();
    EXPECT_EQ(log.count("|APPL_PROXY|EXIT   |"), c.lines) << log.text();
    EXPECT_EQ(log.count("returnCode = 0"), c.lines) << log.text();
    EXPECT_EQ(log.count("|rrcMessageStatus|returnCode = 0"), c.lines) << "the operation's own exit: " << log.text();
  }
  logging->setLogLevel(LoggingUtils::LOG_APPL_PROXY, saved);
}

// A record beyond its own bounds is refused with a line of the report it belongs to; an
// unknown identity type is the identity conversion's line.
TEST_F(DscRrcProxyTest, RefusedRecordsAreLinesOfTheirReport) {
  nbtest::LogCapture log;
  GBL::RRConnReq request{};
  request.msg3.len = 7;
  EXPECT_EQ(dsc()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, request), GBL::RESULT_FAILURE);
  GBL::StackRrcUser_ulInfoTx ulInfoTx{};
  ulInfoTx.ueId = {static_cast<GBL::StackRrcMsgType_e>(3), 0, 0};
  ulInfoTx.nasMsg.length = GBL::kUlNasMsgBytes + 1;
  EXPECT_EQ(dsc()->ulInformationTransfer(GBL::ChannelId_stacksRrc, ulInfoTx), GBL::RESULT_FAILURE);
  ulInfoTx.nasMsg.length = 0;
  EXPECT_EQ(dsc()->ulInformationTransfer(GBL::ChannelId_stacksRrc, ulInfoTx), GBL::RESULT_SUCCESS);
  for (const char* line : {"|rrcConnectionRequest|msg3 length 7 above 6, not reported",
                           "|ulInformationTransfer|NAS length 1025 above 1024, not reported",
                           "|rrcMsgUeIdToPB|BAD MESSAGE type", "|dscRrcMessageTypeToPB|BAD CONVERSION"}) {
    EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  }
}

// The schema's numbers read back into the stack's, each table the other way, the fallbacks
// with their warnings as lines of the converter.
TEST(DscRrcConversions, SchemaNumbersMapBackToTheStacksValues) {
  using namespace DataSessionControl;
  struct Row {
    std::uint32_t (*convert)(std::uint32_t);
    std::uint32_t in, out;
    const char* warning;  // null: silent
  };
  auto est = [](std::uint32_t v) { return static_cast<std::uint32_t>(dscSessionEstablishmentCause2GBL(v)); };
  auto ini = [](std::uint32_t v) { return static_cast<std::uint32_t>(dscInitialUEIdentityChoice2GBL(v)); };
  auto typ = [](std::uint32_t v) { return static_cast<std::uint32_t>(dscRrcMessageTypeToGBL(v)); };
  auto rees = [](std::uint32_t v) { return static_cast<std::uint32_t>(dscSessionReestablishmentCauseToGBL(v)); };
  auto msg = [](std::uint32_t v) { return static_cast<std::uint32_t>(rrcDSC_RrcMessageToGBL(v)); };
  const Row rows[] = {
      {est, 7, 7, nullptr},   {est, 0, 0, nullptr},  {est, 8, 0, nullptr},
      {ini, 1, 1, nullptr},   {ini, 2, 2, nullptr},  {ini, 3, 0, nullptr},
      {typ, 2, 1, nullptr},   {typ, 3, 2, nullptr},  {typ, 1, 0, "|dscRrcMessageTypeToGBL|BAD CONVERSION"},
      {rees, 1, 0, nullptr},  {rees, 4, 3, nullptr}, {rees, 0, 3, "|dscSessionReestablishmentCauseToGBL|BAD CONVERSION"},
      {msg, 100, 100, nullptr}, {msg, 600, 105, nullptr}, {msg, 250, 100, "|rrcDSC_RrcMessageToGBL|BAD CONVERSION"},
      {msg, 700, 100, "|rrcDSC_RrcMessageToGBL|BAD CONVERSION"},
  };
  for (const Row& r : rows) {
    nbtest::LogCapture log;
    EXPECT_EQ(r.convert(r.in), r.out) << r.in;
    EXPECT_EQ(log.count("BAD CONVERSION"), r.warning != nullptr ? 1 : 0) << r.in << "\n" << log.text();
    if (r.warning != nullptr) {
      EXPECT_EQ(log.count(r.warning), 1) << r.in << "\n" << log.text();
    }
  }
  // Both identity conversions, each way.
  for (const GBL::StackRrcMsgUeId& in :
       {GBL::StackRrcMsgUeId{GBL::stackRrcMsgType_ueIdx, 0x4601, 7}, GBL::StackRrcMsgUeId{GBL::stackRrcMsgType_crnti, 0x4601, 7}}) {
    DscRRCPB::StackRrcMsgUeId pb;
    rrcMsgUeIdToPB(pb, in);
    GBL::StackRrcMsgUeId back{};
    rrcMsgUeIdToGBL(back, pb);
    EXPECT_EQ(back.idType, in.idType);
    EXPECT_EQ(back.ueIdx, in.idType == GBL::stackRrcMsgType_ueIdx ? 7 : 0);
    EXPECT_EQ(back.crnti, in.idType == GBL::stackRrcMsgType_crnti ? 0x4601 : 0);
  }
  nbtest::LogCapture log;
  DscRRCPB::StackRrcMsgUeId none;
  none.set_idtype(DscRRCPB::stackRrcMsgType_none);
  none.set_ueidx(9);
  GBL::StackRrcMsgUeId kept{GBL::stackRrcMsgType_crnti, 0x1234, 5};
  rrcMsgUeIdToGBL(kept, none);
  EXPECT_EQ(static_cast<int>(kept.idType), 0) << "the type is always written";
  EXPECT_EQ(kept.crnti, 0x1234) << "the fields stay as they were";
  EXPECT_EQ(kept.ueIdx, 5);
  EXPECT_EQ(log.count("|rrcMsgUeIdToGBL|BAD MESSAGE TYPE"), 1) << log.text();
  EXPECT_EQ(log.count("|dscRrcMessageTypeToGBL|BAD CONVERSION"), 1) << log.text();
}

TEST(DscRrcConversions, CausesAndKindsMapToTheSchemaNumbers) {
  using namespace DataSessionControl;
  EXPECT_EQ(dscSessionEstablishmentCause2PB(GBL::sessionEstablishmentCauseType_delayTolerantAccess), 6u);
  EXPECT_EQ(dscSessionEstablishmentCause2PB(static_cast<GBL::SessionEstablishmentCauseType_e>(8)), 0u);
  EXPECT_EQ(dscSessionReestablishmentCauseToPB(GBL::sessionReestablishmentCauseType_secondConnectionRequest), 1u);
  EXPECT_EQ(dscSessionReestablishmentCauseToPB(GBL::sessionReestablishmentCauseType_otherFail), 4u);
  EXPECT_EQ(dscSessionReestablishmentCauseToPB(static_cast<GBL::SessionReestablishmentCauseType_e>(9)), 4u);
  EXPECT_EQ(rrcDSC_RrcMessageToPB(GBL::STACK_RRC_CONNECTION_REJECT), 200u);
  EXPECT_EQ(rrcDSC_RrcMessageToPB(GBL::STACK_RRC_CONNECTION_REEST_REJECT), 300u);
  EXPECT_EQ(rrcDSC_RrcMessageToPB(static_cast<GBL::StackRrcMessages_e>(7)), 100u);
  EXPECT_EQ(dscInitialUEIdentityChoice2PB(static_cast<GBL::StackRrcInitialUeIdentityChoice_e>(3)), 0u);
}

}  // namespace
