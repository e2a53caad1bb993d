// Record converters: round trips, and the bounds every conversion into memory checks
// (counts against entries present and capacity, numbers against field widths, PLMN texts).
// A refused conversion leaves its target untouched.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/tests/LogCapture.h"

namespace {

using namespace NETWORKBUFFER;

template <class T>
T filledWith(unsigned char byte) {
  T record;
  std::memset(static_cast<void*>(&record), byte, sizeof(record));
  return record;
}

template <class T>
bool sameBytes(T const& a, T const& b) {
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0;
}

TEST(RecordConverters, BearerConfigurationFillsEveryFieldAndLogsAFallback) {
  GBL::RrcErbCfg record{};
  record.erbConfig = GBL::DsApplicationErbQciConfigType_none;
  record.erbRlcCfgUl = GBL::DsApplicationErbRlcCfgType_drbUmNonGbrEnb;
  nbtest::LogCapture log;
  NETWORKBUFFER::RrcErbCfg message;
  ASSERT_EQ(applicationRrcErbCfgToNB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(message.IsInitialized());
  EXPECT_EQ(message.erbconfig(), dsApplicationErbQciConfigType_none);
  EXPECT_EQ(log.count("INVALID ERB QCI CONFIG"), 1);
  GBL::RrcErbCfg back{};
  ASSERT_EQ(applicationRrcErbCfgToGBL(back, message), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.erbRlcCfgUl, GBL::DsApplicationErbRlcCfgType_drbUmNonGbrEnb);
}

struct BearerListCase {
  const char* name;
  std::uint32_t numBearers;
  std::vector<std::uint32_t> identities;
  bool accepted;
};

TEST(RecordConverters, BearerListIntoMemoryTakesOnlyAConsistentBoundedList) {
  const BearerListCase cases[] = {
      {"empty", 0, {}, true},
      {"three", 3, {5, 6, 7}, true},
      {"full", 8, {1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"count above capacity", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {"count above entries", 3, {5, 6}, false},
      {"count below entries", 2, {5, 6, 7}, false},
      {"count of 256 (low byte 0)", 256, {}, false},
      {"identity 255", 1, {255}, true},
      {"identity 300", 1, {300}, false},
  };
  for (BearerListCase const& c : cases) {
    SCOPED_TRACE(c.name);
    NETWORKBUFFER::BearerList message;
    message.set_numbearers(c.numBearers);
    for (std::uint32_t id : c.identities) message.add_bearerid(id);
    auto record = filledWith<GBL::BearerList>(0xAB);
    auto before = record;
    nbtest::LogCapture log;
    EXPECT_EQ(applicationBearerListToGBL(record, message) == GBL::RESULT_SUCCESS, c.accepted);
    if (c.accepted) {
      ASSERT_EQ(record.numBearers, c.identities.size());
      for (std::size_t i = 0; i < c.identities.size(); ++i) EXPECT_EQ(record.bearerId[i], c.identities[i]);
      if (c.identities.size() < GBL::kMaxBearers) {
        EXPECT_EQ(record.bearerId[c.identities.size()], 0xAB);
      }
    } else {
      EXPECT_TRUE(sameBytes(record, before));
      EXPECT_EQ(log.count("|applicationBearerListToGBL|"), 1) << log.text();
    }
  }
}

TEST(RecordConverters, BearerListIntoTheSchemaNeverReadsPastItsSlots) {
  GBL::BearerList record{};
  record.numBearers = 3;
  record.bearerId[0] = 5;
  record.bearerId[1] = 6;
  record.bearerId[2] = 7;
  NETWORKBUFFER::BearerList message;
  ASSERT_EQ(applicationBearerListToNB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(message.numbearers(), 3u);
  ASSERT_EQ(message.bearerid_size(), 3);
  EXPECT_EQ(message.bearerid(2), 7u);
  GBL::BearerList back{};
  ASSERT_EQ(applicationBearerListToGBL(back, message), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(sameBytes(back, record));

  record.numBearers = 9;
  NETWORKBUFFER::BearerList refused;
  EXPECT_EQ(applicationBearerListToNB(refused, record), GBL::RESULT_FAILURE);
  EXPECT_EQ(refused.ByteSizeLong(), 0u);
}

TEST(RecordConverters, NarrowNumbersAreRefusedNotCut) {
  NETWORKBUFFER::QciInfo qci;
  qci.set_qci(255);
  qci.set_maximumbitrateul(0);
  qci.set_maximumbitratedl(UINT64_MAX);
  qci.set_guaranteedbitrateul(10000000000ull);
  qci.set_guaranteedbitratedl(1);
  GBL::QciInfo record{};
  ASSERT_EQ(applicationQciInfoToGBL(record, qci), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.qci, 255);
  EXPECT_EQ(record.maximumBitrateDl, UINT64_MAX);
  qci.set_qci(300);
  GBL::QciInfo untouched = record;
  EXPECT_EQ(applicationQciInfoToGBL(record, qci), GBL::RESULT_FAILURE);
  EXPECT_TRUE(sameBytes(record, untouched));

  NETWORKBUFFER::UeEutraCapabilityDecoded capability;
  capability.set_uecategory(256);
  GBL::UeEutraCapabilityDecoded ue{};
  EXPECT_EQ(applicationUeEutraCapabilityToGBL(ue, capability), GBL::RESULT_FAILURE);
  capability.set_uecategory(4);
  capability.set_ttibundling(true);
  ASSERT_EQ(applicationUeEutraCapabilityToGBL(ue, capability), GBL::RESULT_SUCCESS);
  EXPECT_EQ(ue.ueCategory, 4);
  EXPECT_TRUE(ue.ttiBundling);
  EXPECT_FALSE(ue.halfDuplex);

  struct {
    std::uint32_t carrier;
    bool accepted;
  } carriers[] = {{0, true}, {65535, true}, {65536, false}, {UINT32_MAX, false}};
  for (auto const& c : carriers) {
    NETWORKBUFFER::RrcMeasurementObjectInfo object;
    object.set_carrierfreqchanno(c.carrier);
    object.set_allowedmeasbandwidth(dsApplicationLocalBandwidth_6);
    object.set_presenceantennaport1(true);
    object.set_neighcellconfig(dsApplicationLocalNeighCellConfig_1);
    GBL::RrcMeasurementObjectInfo out{};
    EXPECT_EQ(applicationRrcMeasurementObjectInfoToGBL(out, object) == GBL::RESULT_SUCCESS, c.accepted) << c.carrier;
    if (c.accepted) {
      EXPECT_EQ(out.carrierFreqChanNo, c.carrier);
      EXPECT_EQ(out.allowedMeasBandwidth, GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_6);
      EXPECT_EQ(out.neighCellConfig, GBL::DsOrvantaLteTypes_neigh_cell_config_no_mbsfn_subrames);
    }
  }

  struct {
    std::uint32_t maxReportCells;
    bool accepted;
  } generics[] = {{8, true}, {255, true}, {256, false}, {264, false}};
  for (auto const& c : generics) {
    NETWORKBUFFER::RrcGenericMeasurementInfo generic;
    generic.set_maxreportcells(c.maxReportCells);
    GBL::RrcGenericMeasurementInfo out{};
    EXPECT_EQ(applicationRrcGenericMeasurementInfoToGBL(out, generic) == GBL::RESULT_SUCCESS, c.accepted)
        << c.maxReportCells;
  }
}

TEST(RecordConverters, A3OffsetTravelsSignExtendedAndOnlySixteenBitValuesComeBack) {
  struct {
    std::uint32_t wire;
    bool accepted;
    std::int16_t offset;
  } cases[] = {{4294967294u, true, -2},   {30, true, 30},           {32767, true, 32767},
               {32768, false, 0},         {4294934528u, true, -32768}, {4294934527u, false, 0},
               {65534, false, 0}};
  for (auto const& c : cases) {
    NETWORKBUFFER::RrcA3MeasurementInfo message;
    message.set_a3offset(c.wire);
    GBL::RrcA3MeasurementInfo out{};
    out.a3Offset = 99;
    EXPECT_EQ(applicationRrcA3MeasurementInfoToGBL(out, message) == GBL::RESULT_SUCCESS, c.accepted) << c.wire;
    EXPECT_EQ(out.a3Offset, c.accepted ? c.offset : 99) << c.wire;
  }
  GBL::RrcA3MeasurementInfo record{true, -6, 3, GBL::DsOrvantaLteUeMeasurements_time_to_trigger_40};
  NETWORKBUFFER::RrcA3MeasurementInfo message;
  ASSERT_EQ(applicationRrcA3MeasurementInfoToPB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(message.a3offset(), 4294967290u);
}

TEST(RecordConverters, ReportConfigurationCarriesOnlyTheMatchingEventPart) {
  GBL::RrcMeasurementReportInfo record{};
  record.type = GBL::RrcMeasurementType_a3;
  record.genericInfo.reportInterval = GBL::DsOrvantaLteUeMeasurements_report_interval_ms480;
  record.a3Info = {true, -6, 3, GBL::DsOrvantaLteUeMeasurements_time_to_trigger_40};
  record.a2Info.threshold = 77;
  NETWORKBUFFER::RrcMeasurementReportInfo message;
  ASSERT_EQ(applicationRrcMeasurementReportInfoToPB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(message.type(), rrcMeasurementType_a3);
  EXPECT_TRUE(message.has_genericinfo());
  EXPECT_TRUE(message.has_a3info());
  EXPECT_FALSE(message.has_a2info() || message.has_a4info() || message.has_a5info() || message.has_periodicinfo());
  EXPECT_TRUE(message.IsInitialized());

  GBL::RrcMeasurementReportInfo back{};
  back.a2Info.threshold = 11;
  ASSERT_EQ(applicationRrcMeasurementReportInfoToGBL(back, message), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.type, GBL::RrcMeasurementType_a3);
  EXPECT_EQ(back.a3Info.a3Offset, -6);
  EXPECT_EQ(back.a3Info.hysteresis, 3);
  EXPECT_TRUE(back.a3Info.reportOnLeave);
  EXPECT_EQ(back.a2Info.threshold, 11);  // the other parts are left as they were

  record.type = static_cast<GBL::RrcMeasurementType_e>(7);
  NETWORKBUFFER::RrcMeasurementReportInfo unsupported;
  nbtest::LogCapture log;
  EXPECT_EQ(applicationRrcMeasurementReportInfoToPB(unsupported, record), GBL::RESULT_FAILURE);
  EXPECT_EQ(unsupported.type(), rrcMeasurementType_periodic);
  EXPECT_FALSE(unsupported.has_periodicinfo());
  EXPECT_EQ(log.count("UNsupported measurement type"), 2);

  NETWORKBUFFER::RrcMeasurementReportInfo a5Only;
  a5Only.set_type(rrcMeasurementType_a5);
  GBL::RrcMeasurementReportInfo fromDefaults{};
  ASSERT_EQ(applicationRrcMeasurementReportInfoToGBL(fromDefaults, a5Only), GBL::RESULT_SUCCESS);
  EXPECT_EQ(fromDefaults.a5Info.threshold1, 0);
  EXPECT_EQ(fromDefaults.a5Info.timeToTrigger, GBL::DsOrvantaLteUeMeasurements_time_to_trigger_0);
}

TEST(RecordConverters, MeasurementResultsNeedAConsistentBoundedCellList) {
  struct {
    const char* name;
    std::uint32_t count;
    int entries;
    bool accepted;
  } cases[] = {{"none", 0, 0, true},
               {"two", 2, 2, true},
               {"capacity", 8, 8, true},
               {"above capacity", 9, 9, false},
               {"count above entries", 65535, 1, false},
               {"count below entries", 1, 2, false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    NETWORKBUFFER::RrcMeasReportResultsInfo message;
    message.set_rsrpresult(50);
    message.set_rsrqresult(20);
    message.set_numcellinfos(c.count);
    for (int i = 0; i < c.entries; ++i) {
      auto* cell = message.add_cellinfo();
      cell->set_physicalcellid(100 + static_cast<unsigned>(i));
      cell->set_rsrpresult(45);
      cell->set_rsrqresult(18);
    }
    auto record = filledWith<GBL::RrcMeasReportResultsInfo>(0x5A);
    auto before = record;
    EXPECT_EQ(applicationRrcMeasReportResultsInfoToGBL(record, message) == GBL::RESULT_SUCCESS, c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(sameBytes(record, before));
      continue;
    }
    EXPECT_EQ(record.numCellInfos, c.count);
    if (c.count > 0) {
      EXPECT_EQ(record.cellInfo[c.count - 1].physicalCellId, 100 + c.count - 1);
    }
    NETWORKBUFFER::RrcMeasReportResultsInfo again;
    ASSERT_EQ(applicationRrcMeasReportResultsInfoToNB(again, record), GBL::RESULT_SUCCESS);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
  }
  GBL::RrcMeasReportResultsInfo tooMany{};
  tooMany.numCellInfos = 9;
  NETWORKBUFFER::RrcMeasReportResultsInfo out;
  EXPECT_EQ(applicationRrcMeasReportResultsInfoToNB(out, tooMany), GBL::RESULT_FAILURE);
}

TEST(RecordConverters, HandoverContainersCopyExactlyTheBytesPresent) {
  struct {
    const char* name;
    std::uint32_t length;
    std::string data;
    bool accepted;
  } cases[] = {{"empty", 0, "", true},
               {"with zero bytes", 5, std::string("a\0b\0c", 5), true},
               {"length above data", 6, "abc", false},
               {"length below data", 2, "abc", false},
               {"length wrapping 16 bits", 65536, "", false},
               {"above capacity", GBL::kMaxHandoverContainer + 1, std::string(GBL::kMaxHandoverContainer + 1, 'x'),
                false},
               {"capacity", GBL::kMaxHandoverContainer, std::string(GBL::kMaxHandoverContainer, 'y'), true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    NETWORKBUFFER::HandoverCommandEncoded message;
    message.set_length(c.length);
    message.set_data(c.data);
    auto record = std::make_unique<GBL::HandoverCommandEncoded>();
    record->length = 77;
    EXPECT_EQ(applicationHandoverCommandEncodedToGBL(*record, message) == GBL::RESULT_SUCCESS, c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(record->length, 77);
      continue;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->data), record->length), c.data);
    NETWORKBUFFER::HandoverCommandEncoded again;
    ASSERT_EQ(applicationHandoverCommandEncodedToNB(again, *record), GBL::RESULT_SUCCESS);
    EXPECT_EQ(again.data(), c.data);
  }
  auto preparation = std::make_unique<GBL::HandoverPreparationInfoEncoded>();
  preparation->length = GBL::kMaxHandoverContainer + 1;
  NETWORKBUFFER::HandoverPreparationInfoEncoded out;
  EXPECT_EQ(applicationHandoverPreparationInfoEncodedToNB(out, *preparation), GBL::RESULT_FAILURE);
  EXPECT_FALSE(out.has_data());
}

TEST(RecordConverters, SecurityCapabilitiesAreThreeBitsEachWay) {
  GBL::UeSecurityCapabilityInfo record{0xFF, 6};
  NETWORKBUFFER::UeSecurityCapabilityInfo message;
  ASSERT_EQ(applicationUeSecurityCapabilityInfoToNB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(message.IsInitialized());
  EXPECT_FALSE(message.integrityprotectalgo().present_eia0());
  GBL::UeSecurityCapabilityInfo back{};
  ASSERT_EQ(applicationUeSecurityCapabilityInfoToGBL(back, message), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.encryptionAlgo, 7);
  EXPECT_EQ(back.integrityProtectAlgo, 6);
  NETWORKBUFFER::UeSecurityCapabilityInfo absent;
  ASSERT_EQ(applicationUeSecurityCapabilityInfoToGBL(back, absent), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.encryptionAlgo, 0);
}

TEST(RecordConverters, IpAddressesCarryIPv4Only) {
  GBL::IpAddressH v4;
  v4.type = GBL::IpAddrType_IPv4;
  v4.in4Addr = 0xC0A80001u;
  NETWORKBUFFER::IpAddressH message;
  ASSERT_EQ(applicationIpAddressHToNB(message, v4), GBL::RESULT_SUCCESS);
  EXPECT_EQ(message.in4addr(), 0xC0A80001u);

  GBL::IpAddressH unknown;
  nbtest::LogCapture log;
  NETWORKBUFFER::IpAddressH none;
  ASSERT_EQ(applicationIpAddressHToNB(none, unknown), GBL::RESULT_SUCCESS);
  EXPECT_EQ(none.type(), IpAddrType_unknown);
  EXPECT_FALSE(none.has_in4addr());
  EXPECT_EQ(log.count("BAD CONVERSION"), 1);
  EXPECT_EQ(log.count("Unsupported IPAddress Type"), 1);

  NETWORKBUFFER::IpAddressH both;
  both.set_type(IpAddrType_both);
  both.set_in4addr(5);
  GBL::IpAddressH kept = v4;
  ASSERT_EQ(applicationIpAddressHToGBL(kept, both), GBL::RESULT_SUCCESS);
  EXPECT_EQ(kept.type, GBL::IpAddrType_both);
  EXPECT_EQ(kept.in4Addr, 0xC0A80001u);
}

TEST(RecordConverters, S1SetupListNeedsAConsistentBoundedList) {
  GBL::S1apSetupList record{};
  record.numConfigs = 2;
  record.config[1].bearerId = 6;
  record.config[1].gtpTeId = 0xDEADBEEF;
  record.config[1].mmeTransportAddress.type = GBL::IpAddrType_IPv4;
  record.config[1].mmeTransportAddress.in4Addr = 0x0A000001;
  record.config[1].qciInfo.qci = 9;
  record.config[0].mmeTransportAddress.type = GBL::IpAddrType_IPv4;
  NETWORKBUFFER::S1apSetupList message;
  ASSERT_EQ(applicationS1apSetupListToNB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(message.IsInitialized());
  GBL::S1apSetupList back{};
  ASSERT_EQ(applicationS1apSetupListToGBL(back, message), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.numConfigs, 2);
  EXPECT_EQ(back.config[1].gtpTeId, 0xDEADBEEFu);
  EXPECT_EQ(back.config[1].mmeTransportAddress.in4Addr, 0x0A000001u);

  message.set_numconfigs(3);
  EXPECT_EQ(applicationS1apSetupListToGBL(back, message), GBL::RESULT_FAILURE);
  message.set_numconfigs(2);
  message.mutable_config(1)->mutable_qciinfo()->set_qci(300);
  GBL::S1apSetupList untouched = back;
  EXPECT_EQ(applicationS1apSetupListToGBL(back, message), GBL::RESULT_FAILURE);
  EXPECT_TRUE(sameBytes(back, untouched));
  record.numConfigs = GBL::kMaxS1apSetupConfigs + 1;
  NETWORKBUFFER::S1apSetupList refused;
  EXPECT_EQ(applicationS1apSetupListToNB(refused, record), GBL::RESULT_FAILURE);
}

TEST(RecordConverters, PlmnTextsMustBeTheSixCharacterDatastoreForm) {
  struct {
    const char* text;
    bool accepted;
    GBL::PlmnIdStr expected;
  } cases[] = {
      {"21F354", true, {4, 5, 0, 1, 2, 3, 2}},
      {"214365", true, {4, 5, 6, 1, 2, 3, 3}},
      {"", true, {0, 0, 0, 0, 0, 0, 0}},
      {"21F35", false, {}},
      {"21F3544", false, {}},
      {"21F3", false, {}},
      {"2%F354", false, {}},
      {"21F35F", false, {}},
      {"F1F354", false, {}},
      {"21f354", false, {}},
      {"21F3:4", false, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    NETWORKBUFFER::PLMNId message;
    message.set_plmn(c.text);
    auto record = filledWith<GBL::PlmnIdStr>(0xEE);
    auto before = record;
    nbtest::LogCapture log;
    EXPECT_EQ(applicationPLMNIdStrToGBL(record, message) == GBL::RESULT_SUCCESS, c.accepted);
    EXPECT_TRUE(sameBytes(record, c.accepted ? c.expected : before));
    // A PLMN read back shows its digits as the common PLMN reader does.
    const std::string text = c.text;
    const char* line = text == "21F354" ? "|applicationPLMNIdStrToGBL|MCC = 1 2 3   MNC = 4 5 (0)"
                       : text == "214365" ? "|applicationPLMNIdStrToGBL|MCC = 1 2 3   MNC = 4 5"
                                          : "MCC = ";
    EXPECT_EQ(log.count(line), text == "21F354" || text == "214365" ? 1 : 0) << log.text();
  }
  NETWORKBUFFER::PLMNId out;
  ASSERT_EQ(applicationPLMNIdStrToNB(out, GBL::PlmnIdStr{4, 5, 0, 1, 2, 3, 2}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(out.plmn(), "21F354");
  ASSERT_EQ(applicationPLMNIdStrToNB(out, GBL::PlmnIdStr{4, 5, 6, 1, 2, 3, 3}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(out.plmn(), "214365");
  ASSERT_EQ(applicationPLMNIdStrToNB(out, GBL::PlmnIdStr{4, 5, 0, 1, 2, 3, 0}), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(out.has_plmn());
  EXPECT_EQ(out.plmn(), "");
  EXPECT_EQ(applicationPLMNIdStrToNB(out, GBL::PlmnIdStr{4, 12, 0, 1, 2, 3, 2}), GBL::RESULT_FAILURE);
  EXPECT_EQ(out.plmn(), "");
}

TEST(RecordConverters, CellGlobalIdentityWithoutPlmnGivesAZeroPlmn) {
  GBL::E_CGI record{1, {4, 5, 0, 1, 2, 3, 2}};
  NETWORKBUFFER::E_CGI message;
  ASSERT_EQ(applicationECGIToNB(message, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(message.SerializeAsString(), std::string("\x08\x01\x12\x08\x0A\x06" "21F354", 12));
  NETWORKBUFFER::E_CGI bare;
  bare.set_cellidentity(77);
  GBL::E_CGI back = record;
  ASSERT_EQ(applicationECGIToGBL(back, bare), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.cellIdentity, 77u);
  EXPECT_TRUE(sameBytes(back.plmnId, GBL::PlmnIdStr{0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
