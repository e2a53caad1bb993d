// The request converters: every mapped enumeration value both ways, the defaults of values
// without a counterpart and the warning each default gives (or not); the record converters
// on wire bytes, their edge cases, and every refusal leaving its target untouched.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace StackRrcUser;
namespace PB = StackRrcUserPB;

// Probes each converter listed with one value. The record side is written as plain numbers, so
// renumbering an enumeration there fails here even if both directions still agree with each other.
// The two sides number differently: SRB 2 is 1 in the record, and the record's UE configuration 5
// is config4.
TEST(RrcUserMsgConverters, MapTheirValuesBothWays) {
  EXPECT_EQ(stackRRCUser_reportModeToGBL(PB::rrcReportModeAperiodic_rm31), 5u);
  EXPECT_EQ(stackRRCUser_reportModeToPB(1), PB::rrcReportModeAperiodic_rm12);
  EXPECT_EQ(stackRRCUser_ueConfigToGBL(PB::ueConfig_connectionSetup), 1u);
  EXPECT_EQ(stackRRCUser_ueConfigToPB(5), PB::ueConfig_config4);
  EXPECT_EQ(stackRRCUser_ueDef2ToGBL(PB::ueDef2_3), 3u);
  EXPECT_EQ(stackRRCUser_stackSRBToGBL(PB::stackSrb_2), 1u);
  EXPECT_EQ(stackRRCUser_stackSRBToPB(1), PB::stackSrb_2);
  EXPECT_EQ(stackRRCUser_stackCnDomainToGBL(PB::stackCnDomain_cs), 1u);
  EXPECT_EQ(stackRRCUser_stackUePagingIdChoiceToGBL(PB::stackUePagingIdentityChoice_stmsi), 1u);
  EXPECT_EQ(stackRRCUser_drbOperationToGBL(PB::stackDrbOperation_release), 2u);
  EXPECT_EQ(stackRRCUser_drbOperationToPB(1), PB::stackDrbOperation_add);
  EXPECT_EQ(stackRRCUser_ueEncryptionAlgorithmToGBL(PB::ueEncryptionAlgorithm_128EEA2), 2u);
  EXPECT_EQ(stackRRCUser_ueIntegrityProtectionAlgorithmToPB(1), PB::ueIntegrityProtectionAlgorithm_128EIA1);
  EXPECT_EQ(stackRRCUser_RrcRleaseCauseToGBL(PB::RrcReleaseCause_loadBalancingTauRequired), 0u);
  EXPECT_EQ(stackRRCUser_RrcRleaseCauseToPB(1), PB::RrcReleaseCause_other);
  EXPECT_EQ(stackRRCUser_RRCSliceSchedTypeToGBL(PB::sliceSched_maxCi), 2u);
  // The record's 3 is a value of its own that means invalid, so it maps without being an error.
  // The next test shows the difference: 3 and 9 both give the message's invalid type, but only 9
  // is warned about.
  EXPECT_EQ(stackRRCUser_RRCSliceSchedTypeToPB(3), PB::sliceSched_invalid);
}

// Pairs each input with the value it falls back to and the line it must log. Some fallbacks are
// silent by design of the table (an unknown UE configuration or SRB gives 0 without a line),
// others must warn, so adding or removing a warning in a converter means changing its row.
TEST(RrcUserMsgConverters, GiveTheirDefaultWithTheirOwnWarningOrSilently) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Results of the ToPB
    // converters are cast to a number, so one `expected` column serves both directions.
    std::uint32_t (*convert)();
    std::uint32_t expected;
    const char* warning;  // null: no line
  } const cases[] = {
      {"ueConfig_none", [] { return stackRRCUser_ueConfigToGBL(PB::ueConfig_none); }, 0, nullptr},
      {"ueConfig 7", [] { return stackRRCUser_ueConfigToGBL(static_cast<PB::UeConfig_e>(7)); }, 0, nullptr},
      {"ueConfig to PB 0", [] { return std::uint32_t(stackRRCUser_ueConfigToPB(0)); }, 1, nullptr},
      {"srb 1", [] { return stackRRCUser_stackSRBToGBL(PB::stackSrb_1); }, 0, nullptr},
      {"srb 9", [] { return stackRRCUser_stackSRBToGBL(static_cast<PB::StackSrb_e>(9)); }, 0, nullptr},
      {"cn domain 4", [] { return stackRRCUser_stackCnDomainToGBL(static_cast<PB::StackCnDomain_e>(4)); }, 1,
       "INVALID CN_DOMAIN"},
      {"paging choice 2", [] { return stackRRCUser_stackUePagingIdChoiceToGBL(static_cast<PB::StackUePagingIdentityChoice_e>(2)); },
       0, "INVALID UePagingIdChoice"},
      {"drb none", [] { return stackRRCUser_drbOperationToGBL(PB::stackDrbOperation_none); }, 0,
       "INVALID ERB DRBOPERATION CONFIG"},
      {"ciphering invalid", [] { return stackRRCUser_ueEncryptionAlgorithmToGBL(PB::ueEncryptionAlgorithm_invalid); }, 3,
       "INVALID UE ENCRYPTION ALGORITHM CONFIG"},
      {"ciphering to PB 7", [] { return std::uint32_t(stackRRCUser_ueEncryptionAlgorithmToPB(7)); }, 3,
       "INVALID UE ENCRYPTION ALGORITHM CONFIG (7)"},
      {"slice type 0", [] { return stackRRCUser_RRCSliceSchedTypeToGBL(static_cast<PB::SliceSchedType_e>(0)); }, 3,
       "BAD CONVERSION 0"},
      {"slice type to PB 9", [] { return std::uint32_t(stackRRCUser_RRCSliceSchedTypeToPB(9)); }, 4,
       "BAD CONVERSION, in = 9"},
      {"release cause 0", [] { return stackRRCUser_RrcRleaseCauseToGBL(static_cast<PB::RrcReleaseCause_e>(0)); }, 1,
       "BAD CONVERSION"},
      {"slice type to PB 3", [] { return std::uint32_t(stackRRCUser_RRCSliceSchedTypeToPB(3)); }, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, before the conversion runs, so a line logged by one row cannot
    // satisfy or spoil another.
    enbtest::LogCapture log;
    EXPECT_EQ(c.convert(), c.expected);
    if (c.warning == nullptr) {
      // The whole captured text must be empty, so a silent default fails on any line at all and
      // not only on a known warning.
      EXPECT_EQ(log.text(), "");
    } else {
      // Exactly one: a converter that warns twice for one value fails as well.
      EXPECT_EQ(log.count(c.warning), 1) << log.text();
    }
  }
}

// ---- record converters ----

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// 32 bytes running from A0 to BF. They are all different, so a shifted or swapped key is noticed,
// and none equals the 0x5A that patterned() fills with, so a byte the converter skipped cannot
// pass for a copied one.
std::string keyBytes() {
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(0xA0 + i));
  return key;
}

PB::RrcSetupConfig setupMessage(std::uint32_t bearerId) {
  PB::RrcSetupConfig m;
  m.set_bearerid(bearerId);
  // Four different bytes, so a truncated or byte-swapped tunnel identity does not compare equal.
  m.set_sgwteid(0x01020304);
  m.set_logicalchidentity(3);
  m.mutable_qciinfo()->set_mbr(150000);
  NETWORKBUFFER::QciInfo* qci = m.mutable_qciinfo()->mutable_qciinfo();
  qci->set_qci(9);
  qci->set_maximumbitrateul(1000);
  qci->set_maximumbitratedl(2000);
  qci->set_guaranteedbitrateul(0);
  qci->set_guaranteedbitratedl(0);
  GBL::RrcErbCfg erb{};
  // The layer configuration is produced from a zeroed record by its own converter, so it holds
  // values that converter can write. EXPECT is used because an ASSERT returns without a value and
  // does not compile in a function that returns one; a failure is still charged to the running
  // test.
  EXPECT_EQ(NETWORKBUFFER::applicationRrcErbCfgToNB(*m.mutable_rrcerbcfg(), erb), GBL::RESULT_SUCCESS);
  return m;
}

// Builds a dynamic configuration whose announced count equals the measurements it carries. Report
// ids run from 10 and A3 offsets from 2, so with two measurements the ids are 10 and 11 and the
// offsets 2 and 3, and each entry can be told from its neighbour.
PB::RrcDynamicConfig dynamicMessage(unsigned measurements) {
  PB::RrcDynamicConfig m;
  PB::RrcAperiodicReportInfo* cqi = m.mutable_cqireporttype()->mutable_aperiodicreportinfo();
  cqi->set_active(true);
  cqi->set_maxtimebetweenreport(640);
  cqi->set_reportmodeaperiodic(PB::rrcReportModeAperiodic_rm30);
  PB::RrcDimConfig* dim = m.mutable_dimconfig();
  dim->set_srpucchresourceindex(3);
  dim->set_srconfigindex(30);
  dim->set_cqipucchresourceindex(4);
  dim->set_cqipmiconfigindex(38);
  dim->set_srsconfigindex(1023);
  dim->set_transmissioncomb(1);
  dim->set_cyclicshift(2);
  PB::RrcMeasInfoList* list = m.mutable_measinfolist();
  list->set_nummeasinfo(measurements);
  // Set even when `measurements` is 0, so that a test can show that the converter ignores a
  // carrier nobody counted.
  list->mutable_objectinfo()->set_carrierfreqchanno(1300);
  for (unsigned i = 0; i < measurements; ++i) {
    list->add_reportid(10 + i);
    GBL::RrcMeasurementReportInfo report{};
    report.type = GBL::RrcMeasurementType_a3;
    report.a3Info.a3Offset = static_cast<decltype(report.a3Info.a3Offset)>(2 + i);
    EXPECT_EQ(NETWORKBUFFER::applicationRrcMeasurementReportInfoToPB(*list->add_measinfo(), report), GBL::RESULT_SUCCESS);
  }
  return m;
}

// Takes one C-RNTI count per sub-profile: {3, 0} gives two sub-profiles, the first with C-RNTIs
// 0x100, 0x101 and 0x102, the second with none. An empty list gives no sub-profile, with the
// defaults still set.
PB::StackRrcVyreRoutingInfo routingMessage(std::initializer_list<unsigned> crntiCounts) {
  PB::StackRrcVyreRoutingInfo m;
  m.set_used(true);
  m.set_defaultdlschedtype(PB::sliceSched_pf);
  m.set_defaultulschedtype(PB::sliceSched_maxCi);
  m.set_numsubprofile(static_cast<std::uint32_t>(crntiCounts.size()));
  unsigned n = 0;
  for (unsigned count : crntiCounts) {
    PB::StackRrcSubProfileTable* entry = m.add_subprofile();
    entry->set_dlschedtype(PB::sliceSched_rr);
    entry->set_dlallocrbrate(40);
    entry->set_dlueallocrbrate(10);
    entry->set_ulschedtype(PB::sliceSched_pf);
    entry->set_ulallocrbrate(30);
    // The increment here also sets the C-RNTI base used below, so this line must stay ahead of
    // that loop. The first entry is numbered 1 and starts at 0x100, the second is 2 and starts at
    // 0x200.
    entry->set_subprofile(++n);
    entry->set_numcrnti(count);
    for (unsigned j = 0; j < count; ++j) entry->add_crnti(0x100 * n + j);
  }
  return m;
}

// The record type a ...ToGBL converter fills (its first parameter).
template <class Record, class Message>
Record* firstArg(GBL::CmnResult (*)(Record&, Message const&)) {
  // Called only inside decltype, where nothing is evaluated, so the null pointer is never
  // followed. Only the deduced type matters.
  return nullptr;
}

// A record filled with one byte everywhere, to show what a conversion leaves untouched.
template <class Record>
Record patterned() {
  Record r;
  // Fills padding as well as fields. An untouched 8-bit field then reads 0x5A and a 16-bit one
  // 0x5A5A, which are the values the tests look for. The record must be plain data for this; the
  // cast to void* keeps compilers from warning about memset on a class.
  std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
  return r;
}

// Starts from literal wire bytes instead of a message built by setters, so the field numbers and
// types are pinned too: a renumbered field would survive a plain round trip but not this one.
TEST(RrcUserRecordConverters, SecurityInfoFromAndToItsWireBytes) {
  // Each tag is the field number times 8 plus the wire type: 0x08 and 0x10 are fields 1 and 2 as
  // varints, 0x1A is field 3 (3 * 8 + 2) as bytes, followed by its length of 32.
  const std::string wire = bytes({0x08, 2, 0x10, 1, 0x1A, 32}) + keyBytes();  // 128-EEA2, 128-EIA1, 32-byte key
  PB::UeSecurityInfo message;
  ASSERT_TRUE(message.ParseFromString(wire));
  enbtest::LogCapture log;
  auto record = patterned<GBL::UeSecurityInfo>();
  ASSERT_EQ(stackRRCUser_RrcUeSecurityInfoToGBL(record, message), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.encryptionAlgorithm, GBL::ueEncryptionAlgorithm_128EEA2);
  EXPECT_EQ(record.integrityAlgorithm, GBL::ueIntegrityProtectionAlgorithm_128EIA1);
  // The length is given because the key is raw bytes with no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.securityKey.key), 32), keyBytes());
  PB::UeSecurityInfo back;
  ASSERT_EQ(stackRRCUser_RrcUeSecurityInfoToPB(back, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.SerializeAsString(), wire);
  EXPECT_EQ(log.text(), "");
}

// Checks single fields after the way in, then compares whole serializations after the way back,
// which also covers the fields not named here, such as the layer configuration.
TEST(RrcUserRecordConverters, SetupConfigCopiesIdentitiesQciAndLayersBothWays) {
  const PB::RrcSetupConfig message = setupMessage(5);
  auto record = patterned<GBL::RrcSetupConfig>();
  ASSERT_EQ(stackRRCUser_RrcSetupConfigToGBL(record, message), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.bearerId, 5);
  EXPECT_EQ(record.sgwTeId, 0x01020304u);
  EXPECT_EQ(record.logicalChIdentity, 3);
  EXPECT_EQ(record.qciInfo.mbr, 150000u);
  EXPECT_EQ(record.qciInfo.qciInfo.qci, 9);
  EXPECT_EQ(record.qciInfo.qciInfo.maximumBitrateDl, 2000u);
  PB::RrcSetupConfig back;
  ASSERT_EQ(stackRRCUser_RrcSetupConfigToPB(back, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.SerializeAsString(), message.SerializeAsString());

  PB::RrcSetupList list;
  list.set_numconfigs(2);
  *list.add_config() = setupMessage(5);
  *list.add_config() = setupMessage(6);
  // Two bearers go into a list with room for eight, so the entries after them show whether the
  // converter stops at the count.
  auto records = patterned<GBL::RrcSetupList>();
  ASSERT_EQ(stackRRCUser_RrcSetupListToGBL(records, list), GBL::RESULT_SUCCESS);
  EXPECT_EQ(records.numConfigs, 2);
  EXPECT_EQ(records.config[1].bearerId, 6);
  EXPECT_EQ(records.config[2].bearerId, 0x5A);  // beyond the count: not written
}

// One record goes through two conversions: first with no measurement counted, then with two. The
// second call therefore also shows that the fields skipped the first time are filled once the
// count asks for them.
TEST(RrcUserRecordConverters, DynamicConfigTakesItsMeasurementsOnlyWhenCounted) {
  auto record = patterned<GBL::RrcDynamicConfig>();
  ASSERT_EQ(stackRRCUser_RrcDynamicCellConfigToGBL(record, dynamicMessage(0)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.cqiReportType.active, 1);
  EXPECT_EQ(record.cqiReportType.maxTimeBetweenReport, 640);
  EXPECT_EQ(record.cqiReportType.reportModeAperiodic, GBL::rrcReportModeAperiodic_rm30);
  EXPECT_EQ(record.dimConfig.srsConfigIndex, 1023);
  EXPECT_EQ(record.dimConfig.cqiPmiConfigIndex, 38);
  EXPECT_EQ(record.measInfoList.numMeasInfo, 0);
  EXPECT_EQ(record.measInfoList.objectInfo.carrierFreqChanNo, 0x5A5A);  // count 0: the object is not read

  ASSERT_EQ(stackRRCUser_RrcDynamicCellConfigToGBL(record, dynamicMessage(2)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.measInfoList.numMeasInfo, 2);
  EXPECT_EQ(record.measInfoList.objectInfo.carrierFreqChanNo, 1300);
  EXPECT_EQ(record.measInfoList.reportId[1], 11);
  EXPECT_EQ(record.measInfoList.measInfo[1].type, GBL::RrcMeasurementType_a3);
  // The second measurement's offset, 2 + 1.
  EXPECT_EQ(record.measInfoList.measInfo[1].a3Info.a3Offset, 3);

  PB::RrcDynamicConfig back;
  ASSERT_EQ(stackRRCUser_RrcDynamicCellConfigToPB(back, record), GBL::RESULT_SUCCESS);
  // Compared section by section: dynamicMessage() sets only the carrier's channel number, while
  // the way back writes the carrier from a whole record. The test of the largest values fills the
  // carrier completely and compares the entire message.
  EXPECT_EQ(back.measinfolist().reportid_size(), 2);
  EXPECT_EQ(back.dimconfig().SerializeAsString(), dynamicMessage(2).dimconfig().SerializeAsString());
  EXPECT_EQ(back.cqireporttype().SerializeAsString(), dynamicMessage(2).cqireporttype().SerializeAsString());
}

// Uses one filled and one empty sub-profile, so the same record shows copying up to the count and
// leaving the rest alone. The empty one still gets its rates, scheduler types and number.
TEST(RrcUserRecordConverters, RoutingInfoFillsEachSubProfileUpToItsCount) {
  auto record = patterned<GBL::StackRrcVyreRoutingInfo>();
  ASSERT_EQ(stackRRCUser_VyreRoutingInfoToGBL(record, routingMessage({3, 0})), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.used, 1);
  EXPECT_EQ(record.defaultDlSchedType, 1u);
  EXPECT_EQ(record.defaultUlSchedType, 2u);
  EXPECT_EQ(record.numSubProfile, 2);
  EXPECT_EQ(record.subProfile[0].numCrnti, 3);
  EXPECT_EQ(record.subProfile[0].crnti[2], 0x102);
  // First slot beyond the count of 3, still holding the pattern.
  EXPECT_EQ(record.subProfile[0].crnti[3], 0x5A5A);
  EXPECT_EQ(record.subProfile[1].numCrnti, 0);
  EXPECT_EQ(record.subProfile[1].crnti[0], 0x5A5A);
  EXPECT_EQ(record.subProfile[1].dlSchedType, 0u);
  EXPECT_EQ(record.subProfile[1].subProfile, 2);

  // With no sub-profile the call succeeds and writes the count, but no entry. This record is used
  // again below as input for the way back.
  auto untouched = patterned<GBL::StackRrcVyreRoutingInfo>();
  ASSERT_EQ(stackRRCUser_VyreRoutingInfoToGBL(untouched, routingMessage({})), GBL::RESULT_SUCCESS);
  EXPECT_EQ(untouched.numSubProfile, 0);
  EXPECT_EQ(untouched.subProfile[0].numCrnti, 0x5A);

  // Opened only now, so the lines counted below come from the conversions back into messages and
  // not from those above.
  enbtest::LogCapture log;
  PB::StackRrcVyreRoutingInfo back;
  ASSERT_EQ(stackRRCUser_VyreRoutingInfoToNB(back, record), GBL::RESULT_SUCCESS);
  EXPECT_EQ(back.SerializeAsString(), routingMessage({3, 0}).SerializeAsString());
  EXPECT_EQ(log.count("Number of subprofiles = 2"), 1) << log.text();
  EXPECT_EQ(log.count("Number of crnti= 3 for profile  = 2"), 1) << log.text();
  PB::StackRrcVyreRoutingInfo none;
  // The entries still hold pattern bytes here, so a count of 0 has to be enough to keep them out
  // of the message.
  ASSERT_EQ(stackRRCUser_VyreRoutingInfoToNB(none, untouched), GBL::RESULT_SUCCESS);
  EXPECT_EQ(log.count("Number of subprofiles = 0"), 1) << log.text();
}

// Each case converts one broken message into a patterned record: refused, with its line,
// and the record left exactly as it was.
TEST(RrcUserRecordConverters, RefuseWhatExceedsTheRecordOrWhatIsPresent) {
  // The cases fill different record types, so the converter is hidden behind a void pointer, and
  // `size` says how many bytes to provide and to compare afterwards. It must be the size of the
  // type `convert` casts to.
  struct Case {
    const char* name;
    std::function<GBL::CmnResult(void* record)> convert;
    std::size_t size;
    const char* line;
  };
  // Makes a case from a message that converts as it stands and one change that breaks it, so a
  // refusal can only come from that change. `breakIt` is captured by value because the returned
  // function runs long after this call has ended.
  auto dynamic = [](std::function<void(PB::RrcDynamicConfig&)> breakIt) {
    return [breakIt](void* record) {
      PB::RrcDynamicConfig m = dynamicMessage(2);
      breakIt(m);
      return stackRRCUser_RrcDynamicCellConfigToGBL(*static_cast<GBL::RrcDynamicConfig*>(record), m);
    };
  };
  // Here the key is the only variable; both algorithms are valid, so its length alone decides the
  // outcome.
  auto security = [](std::string key) {
    return [key](void* record) {
      PB::UeSecurityInfo m;
      m.set_encryptionalgo(PB::ueEncryptionAlgorithm_128EEA2);
      m.set_integrityprotectalgo(PB::ueIntegrityProtectionAlgorithm_128EIA2);
      m.set_securitykey(key);
      return stackRRCUser_RrcUeSecurityInfoToGBL(*static_cast<GBL::UeSecurityInfo*>(record), m);
    };
  };
  // The sound list holds bearers 5 and 6, so a count of 3 runs past what is present and a count of
  // 9 past what the record can hold.
  auto setup = [](std::function<void(PB::RrcSetupList&)> breakIt) {
    return [breakIt](void* record) {
      PB::RrcSetupList m;
      m.set_numconfigs(2);
      *m.add_config() = setupMessage(5);
      *m.add_config() = setupMessage(6);
      breakIt(m);
      return stackRRCUser_RrcSetupListToGBL(*static_cast<GBL::RrcSetupList*>(record), m);
    };
  };
  // The sound message has two sub-profiles with 3 and 2 C-RNTIs. Raising the second one's count to
  // 3 exceeds its own list, although the first holds that many.
  auto routing = [](std::function<void(PB::StackRrcVyreRoutingInfo&)> breakIt) {
    return [breakIt](void* record) {
      PB::StackRrcVyreRoutingInfo m = routingMessage({3, 2});
      breakIt(m);
      return stackRRCUser_VyreRoutingInfoToGBL(*static_cast<GBL::StackRrcVyreRoutingInfo*>(record), m);
    };
  };
  const std::size_t dynamicSize = sizeof(GBL::RrcDynamicConfig);
  const std::size_t securitySize = sizeof(GBL::UeSecurityInfo);
  const std::size_t setupSize = sizeof(GBL::RrcSetupList);
  const std::size_t routingSize = sizeof(GBL::StackRrcVyreRoutingInfo);
  // Two kinds of refusal: a count above the record's capacity or above the entries present, and a
  // value wider than its field. Cut to its field instead, index 300 would become 44 in 8 bits and
  // 65536 would become 0 in 16. Several broken values sit in a second entry, so a converter that
  // stored the first before checking the next is caught by the comparison below. A new limit in a
  // converter needs a row here.
  const Case cases[] = {
      {"cqiPmiConfigIndex 300", dynamic([](auto& m) { m.mutable_dimconfig()->set_cqipmiconfigindex(300); }),
       dynamicSize, "cqiPmiConfigIndex 300 beyond its field"},
      {"srsConfigIndex 65536", dynamic([](auto& m) { m.mutable_dimconfig()->set_srsconfigindex(65536); }),
       dynamicSize, "srsConfigIndex 65536 beyond its field"},
      {"maxTimeBetweenReport 70000",
       dynamic([](auto& m) { m.mutable_cqireporttype()->mutable_aperiodicreportinfo()->set_maxtimebetweenreport(70000); }),
       dynamicSize, "maxTimeBetweenReport 70000 beyond its field"},
      {"21 measurements", dynamic([](auto& m) { m.mutable_measinfolist()->set_nummeasinfo(21); }), dynamicSize,
       "numMeasInfo 21 beyond 20"},
      {"3 measurements, 2 report ids", dynamic([](auto& m) { m.mutable_measinfolist()->set_nummeasinfo(3); }),
       dynamicSize, "numMeasInfo 3 beyond the 2 reportId present"},
      {"report id 65536", dynamic([](auto& m) { m.mutable_measinfolist()->set_reportid(1, 65536); }), dynamicSize,
       "reportId 65536 beyond its field"},
      {"2 measurements, 1 report", dynamic([](auto& m) { m.mutable_measinfolist()->mutable_measinfo()->RemoveLast(); }),
       dynamicSize, "numMeasInfo 2 beyond the 1 measInfo present"},
      {"key of 31 bytes", security(keyBytes().substr(1)), securitySize, "securityKey.key of 31 bytes, 32 needed"},
      {"key of 33 bytes", security(keyBytes() + "x"), securitySize, "securityKey.key of 33 bytes, 32 needed"},
      {"no key", security(""), securitySize, "securityKey.key of 0 bytes, 32 needed"},
      {"9 bearers", setup([](auto& m) { m.set_numconfigs(9); }), setupSize, "numConfigs 9 beyond 8"},
      {"3 bearers, 2 present", setup([](auto& m) { m.set_numconfigs(3); }), setupSize,
       "numConfigs 3 beyond the 2 config present"},
      {"bearer 300", setup([](auto& m) { m.mutable_config(1)->set_bearerid(300); }), setupSize,
       "bearerId 300 beyond its field"},
      {"logical channel 256", setup([](auto& m) { m.mutable_config(0)->set_logicalchidentity(256); }), setupSize,
       "logicalChIdentity 256 beyond its field"},
      {"qci 256", setup([](auto& m) { m.mutable_config(1)->mutable_qciinfo()->mutable_qciinfo()->set_qci(256); }),
       setupSize, "qci 256 out of range"},
      {"11 sub-profiles", routing([](auto& m) { m.set_numsubprofile(11); }), routingSize, "numSubProfile 11 beyond 10"},
      {"3 sub-profiles, 2 present", routing([](auto& m) { m.set_numsubprofile(3); }), routingSize,
       "numSubProfile 3 beyond the 2 subProfile present"},
      {"35 C-RNTIs", routing([](auto& m) { m.mutable_subprofile(1)->set_numcrnti(35); }), routingSize,
       "numCrnti 35 beyond 34"},
      {"3 C-RNTIs, 2 present", routing([](auto& m) { m.mutable_subprofile(1)->set_numcrnti(3); }), routingSize,
       "numCrnti 3 beyond the 2 crnti present"},
      {"C-RNTI 65536", routing([](auto& m) { m.mutable_subprofile(0)->set_crnti(2, 65536); }), routingSize,
       "crnti 65536 beyond its field"},
      {"rate 256", routing([](auto& m) { m.mutable_subprofile(1)->set_dlallocrbrate(256); }), routingSize,
       "dlAllocRbRate 256 beyond its field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A string serves as raw storage of the record's size, so that one loop handles every type and
    // can compare it byte for byte, padding included.
    std::string record(c.size, '\x5A');
    enbtest::LogCapture log;
    EXPECT_EQ(c.convert(&record[0]), GBL::RESULT_FAILURE);
    // Stricter than checking fields: a refusal must come before the first write, so a partly
    // filled record fails even when the written part was correct.
    EXPECT_EQ(record, std::string(c.size, '\x5A'));
    EXPECT_EQ(log.count(c.line), 1) << log.text();
  }
}

// Each case is a message at its bounds: every number at the largest value its field holds,
// every list of exactly its capacity. Carried into the record whole and back into the same
// message, with no refusal.
TEST(RrcUserRecordConverters, CarryTheLargestValuesAndListsOfExactlyTheirCapacity) {
  // Unlike the refusals, each check here carries its own record and message types, so only a
  // function without arguments is left in common.
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  // Into a patterned record and back; `fields` checks what the record holds.
  auto roundTrip = [](auto toGbl, auto toPb, auto message, auto fields) {
    // Captures by value, so each case owns its converters and message. A failing ASSERT leaves
    // only this function, and the loop goes on to the next case.
    return [=] {
      using Record = std::remove_reference_t<decltype(*firstArg(toGbl))>;
      enbtest::LogCapture log;
      auto record = patterned<Record>();
      ASSERT_EQ(toGbl(record, message), GBL::RESULT_SUCCESS) << log.text();
      fields(record);
      // Names the type the message was passed with, without the const its captured copy has, so
      // `back` starts as an empty message that can be written.
      decltype(message) back;
      ASSERT_EQ(toPb(back, record), GBL::RESULT_SUCCESS) << log.text();
      EXPECT_EQ(back.SerializeAsString(), message.SerializeAsString());
      // Looks only for the wording of the range refusals; other lines a converter may log do not
      // fail the case.
      EXPECT_EQ(log.count("beyond"), 0) << log.text();
    };
  };
  // Filled to capacity, 20 measurements, one fewer than the count the previous test has refused.
  PB::RrcDynamicConfig dynamic = dynamicMessage(GBL::kMaxMeasInfo);
  PB::RrcDimConfig* dim = dynamic.mutable_dimconfig();
  dim->set_srpucchresourceindex(255);
  dim->set_srconfigindex(255);
  dim->set_cqipucchresourceindex(255);
  dim->set_cqipmiconfigindex(255);
  dim->set_srsconfigindex(65535);
  dim->set_transmissioncomb(255);
  dim->set_cyclicshift(255);
  dynamic.mutable_cqireporttype()->mutable_aperiodicreportinfo()->set_maxtimebetweenreport(65535);
  // The last slot gets the largest id, so that a copy ending one entry early or cutting values to
  // fewer bits is noticed.
  dynamic.mutable_measinfolist()->set_reportid(GBL::kMaxMeasInfo - 1, 65535);
  GBL::RrcMeasurementObjectInfo object{};  // every field of the carrier, so that it comes back whole
  object.carrierFreqChanNo = 1300;
  ASSERT_EQ(NETWORKBUFFER::applicationRrcMeasurementObjectInfoToPB(*dynamic.mutable_measinfolist()->mutable_objectinfo(), object),
            GBL::RESULT_SUCCESS);

  PB::RrcSetupList setups;
  setups.set_numconfigs(GBL::kMaxRrcSetupConfigs);
  // Bearers 1 to 8; the last is then raised to the largest values below, so the record ends up
  // with 1 to 7 and 255.
  for (unsigned i = 0; i < GBL::kMaxRrcSetupConfigs; ++i) *setups.add_config() = setupMessage(1 + i);
  PB::RrcSetupConfig* last = setups.mutable_config(GBL::kMaxRrcSetupConfigs - 1);
  last->set_bearerid(255);
  last->set_sgwteid(0xFFFFFFFFu);
  last->set_logicalchidentity(255);
  last->mutable_qciinfo()->set_mbr(0xFFFFFFFFu);

  // Ten counts of 34, written out by hand. They have to follow kMaxSubProfiles and
  // kMaxSubProfileCrntis, because the lines below use those constants to index the last
  // sub-profile and its last C-RNTI.
  std::initializer_list<unsigned> full = {34, 34, 34, 34, 34, 34, 34, 34, 34, 34};
  PB::StackRrcVyreRoutingInfo routing = routingMessage(full);
  PB::StackRrcSubProfileTable* lastProfile = routing.mutable_subprofile(GBL::kMaxSubProfiles - 1);
  lastProfile->set_dlallocrbrate(255);
  lastProfile->set_dlueallocrbrate(255);
  lastProfile->set_ulallocrbrate(255);
  lastProfile->set_subprofile(255);
  // Replaces 0xA21, the value routingMessage() gives the 34th C-RNTI of the tenth sub-profile
  // (0x100 * 10 + 33).
  lastProfile->set_crnti(GBL::kMaxSubProfileCrntis - 1, 65535);

  // roundTrip() copies the messages as the table is built, so every change to them has to be made
  // above this point.
  const Case cases[] = {
      {"dimensioning and CQI at their largest, 20 measurements",
       roundTrip(stackRRCUser_RrcDynamicCellConfigToGBL, stackRRCUser_RrcDynamicCellConfigToPB, dynamic,
                 [](const GBL::RrcDynamicConfig& r) {
                   EXPECT_EQ(r.dimConfig.srPucchResourceIndex, 255);
                   EXPECT_EQ(r.dimConfig.cqiPmiConfigIndex, 255);
                   EXPECT_EQ(r.dimConfig.srsConfigIndex, 65535);
                   EXPECT_EQ(r.dimConfig.cyclicShift, 255);
                   EXPECT_EQ(r.cqiReportType.maxTimeBetweenReport, 65535);
                   EXPECT_EQ(r.measInfoList.numMeasInfo, GBL::kMaxMeasInfo);
                   EXPECT_EQ(r.measInfoList.reportId[GBL::kMaxMeasInfo - 1], 65535);
                   // Offsets start at 2, so the last of 20 measurements holds 21.
                   EXPECT_EQ(r.measInfoList.measInfo[GBL::kMaxMeasInfo - 1].a3Info.a3Offset, 2 + 19);
                 })},
      {"8 bearers, the last at its largest",
       roundTrip(stackRRCUser_RrcSetupListToGBL, stackRRCUser_RrcSetupListToPB, setups,
                 [](const GBL::RrcSetupList& r) {
                   EXPECT_EQ(r.numConfigs, GBL::kMaxRrcSetupConfigs);
                   EXPECT_EQ(r.config[0].bearerId, 1);
                   EXPECT_EQ(r.config[7].bearerId, 255);
                   EXPECT_EQ(r.config[7].sgwTeId, 0xFFFFFFFFu);
                   EXPECT_EQ(r.config[7].logicalChIdentity, 255);
                   EXPECT_EQ(r.config[7].qciInfo.mbr, 0xFFFFFFFFu);
                 })},
      {"10 sub-profiles of 34 C-RNTIs, the last at its largest",
       roundTrip(stackRRCUser_VyreRoutingInfoToGBL, stackRRCUser_VyreRoutingInfoToPB, routing,
                 [](const GBL::StackRrcVyreRoutingInfo& r) {
                   EXPECT_EQ(r.numSubProfile, GBL::kMaxSubProfiles);
                   EXPECT_EQ(r.subProfile[0].numCrnti, GBL::kMaxSubProfileCrntis);
                   // The last C-RNTI of the first sub-profile, 0x121, shows that a full list is
                   // copied to its end in an entry that was not altered above.
                   EXPECT_EQ(r.subProfile[0].crnti[33], 0x100 + 33);
                   EXPECT_EQ(r.subProfile[9].numCrnti, GBL::kMaxSubProfileCrntis);
                   EXPECT_EQ(r.subProfile[9].crnti[33], 65535);
                   EXPECT_EQ(r.subProfile[9].dlAllocRbRate, 255);
                   EXPECT_EQ(r.subProfile[9].dlUeAllocRbRate, 255);
                   EXPECT_EQ(r.subProfile[9].ulAllocRbRate, 255);
                   EXPECT_EQ(r.subProfile[9].subProfile, 255);
                 })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// The refusal in the other direction: here the record is at fault, and the message is the target
// that must stay as it was.
TEST(RrcUserRecordConverters, RefuseARecordBeyondItsCapacityLeavingTheMessageAlone) {
  GBL::RrcDynamicConfig record{};
  // Only the count is wrong, one more than the 20 entries the arrays hold, so the converter has to
  // refuse before it walks them.
  record.measInfoList.numMeasInfo = 21;
  PB::RrcDynamicConfig message;
  // Gives the message some content beforehand; with an empty one, a converter that cleared its
  // target before refusing would go unnoticed.
  message.mutable_dimconfig()->set_cyclicshift(7);
  // The partial form serializes without checking for missing required fields, which suits a
  // message with a single field set.
  const std::string before = message.SerializePartialAsString();
  enbtest::LogCapture log;
  EXPECT_EQ(stackRRCUser_RrcDynamicCellConfigToPB(message, record), GBL::RESULT_FAILURE);
  EXPECT_EQ(message.SerializePartialAsString(), before);
  EXPECT_EQ(log.count("numMeasInfo 21 beyond 20"), 1) << log.text();
}

}  // namespace
