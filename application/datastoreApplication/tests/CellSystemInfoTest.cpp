// Cell configuration and system information records against a real Redis: the default-cell
// fixture read by every reader (both cells), write -> read round trips, defaults of the
// optional containers, the exact warning lines of failures, range checks, list capacity and
// the extra SIB5 carriers, presence flags on write, an unreachable datastore, and the value
// tag setter.

#include <cstring>
#include <functional>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;
using dsfixture::kFddCellId;
using dsfixture::kTddCellId;

// Calls the distributed_ getters and setters directly, without the cached facades, so a change
// made in Redis is seen by the next read and no invalidation is needed. The fixture loads the
// default cells afresh for each test; helpers then change, drop or remove stored data below the
// record layer, and the tests check the filled record, the result code and the logged store lines
// together. Cell 1 is the FDD cell and cell 2 the TDD one. Many tests damage or write one of them,
// and records are given odd starting values where a default could otherwise pass unnoticed.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// The keyed path of the FDD cell, used for changing the store. The paths in the expected log lines
// are the same ones without the key.
constexpr const char* kCell1 = "/enb/cu-cell-list/cell[local-cell-id='1']";

class CellSystemInfo : public rectest::RecordsTest {
 protected:
  // The base SetUp comes first because loading needs the connection to Redis it prepares. Reads
  // with a null instance find this "test" namespace.
  void SetUp() override {
    rectest::RecordsTest::SetUp();
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCells("test", &error)) << error;
  }
  // Deletes the object at a path through the datastore client. As in the other helpers, a failing
  // ASSERT leaves just the helper: the failure is recorded, but the calling test runs on.
  void remove(const std::string& path) {
    // Opened at first use and then kept in the fixture, so remove and dropLeaf share one
    // connection.
    if (conn_ == nullptr) conn_ = dd().openConnection();
    // The initialiser fills the rest of the 37 characters with zeros, so the name is terminated
    // whichever way the array is read.
    static const char kNs[37] = "test";
    ASSERT_EQ(dd().deleteObject(*conn_, kNs, path.c_str()), RESULT_SUCCESS) << path;
  }
  // Replaces one leaf of a stored object (the other leaves stay).
  void setLeaf(const std::string& path, const std::string& leaf, const std::string& value) { seed(path, {{leaf, value}}); }
  // Removes one leaf of a stored object (the object and its children stay).
  void dropLeaf(const std::string& path, const std::string& leaf) {
    // The path is first resolved to the key of its Redis hash through the client, and the field is
    // then deleted with a raw HDEL, which leaves the other leaves alone. Redis drops a hash
    // together with its last field, so a caller that needs the object to survive must see to it
    // that another leaf remains.
    if (conn_ == nullptr) conn_ = dd().openConnection();
    static const char kNs[37] = "test";
    GBL::KeyValueSet found(1);
    ASSERT_EQ(DistributedData::ddtools_getInstances(*conn_, kNs, path.c_str(), false, false, found), RESULT_SUCCESS)
        << path;
    raw_->run({"HDEL", found.getValue(0), leaf});
    // HDEL on a missing field is no error, so the outcome is checked by reading the object back.
    // This also gives the tests of defaults their ground: the leaf is known to be gone.
    ASSERT_EQ(stored(path).count(leaf), 0u) << path;
  }
};

// ---- the fixture, read by every reader ----

TEST_F(CellSystemInfo, EveryReaderSucceedsOnBothDefaultCells) {
  // Both cells go through the same checks, and `tdd` picks the expected value where the fixtures
  // differ, for example physical cell id 202 against 101. Values without a choice are the same in
  // both.
  for (unsigned cell : {kFddCellId, kTddCellId}) {
    SCOPED_TRACE(cell);
    const bool tdd = cell == kTddCellId;
    GBL::_DsOrvantaEnb_CellParameters_CellParameters cp{};
    ASSERT_EQ(distributed_CellConfigGetCellParameters(cp, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(cp.physicalCellId, tdd ? 202 : 101);
    EXPECT_EQ(cp.duplexMode, tdd ? GBL::DsOrvantaLteTypes_duplex_mode_tdd : GBL::DsOrvantaLteTypes_duplex_mode_fdd);
    EXPECT_EQ(cp.downlinkEarfcn, tdd ? 39150u : 1575u);
    EXPECT_EQ(cp.frequencyOffset, 4);
    EXPECT_EQ(cp.antennaPortsCount, GBL::DsOrvantaEnb_antenna_ports_count_2);
    EXPECT_EQ(cp.frequencyBandIndicator,
              tdd ? GBL::DsOrvantaLteTypes_lte_frequency_band_band_40 : GBL::DsOrvantaLteTypes_lte_frequency_band_band_3);
    EXPECT_EQ(cp.pdcch.maxCfi, GBL::DsOrvantaEnb_max_cfi_2);

    GBL::_DsOrvantaEnb_DuplexMode_DuplexModeInfo dm{};
    ASSERT_EQ(distributed_CellConfigGetDuplexMode(dm, cell, nullptr), RESULT_SUCCESS);
    // Compared with the record read before, not with a constant: two readers of the same setting
    // must agree. The physical cell ids and the downlink EARFCN of SIB2 further down are checked
    // the same way.
    EXPECT_EQ(dm.duplexMode, cp.duplexMode);

    GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams basic{};
    ASSERT_EQ(distributed_CellConfigGetBasicCellParameters(basic, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(basic.enbId, 4660u);
    EXPECT_EQ(basic.enbIdType, GBL::DsOrvantaLteTypes_enb_id_type_macro);
    // The count is asserted before an entry is used, here and for the lists below, so a short list
    // stops the test instead of comparing an unfilled entry.
    ASSERT_EQ(basic.cellPLMNList.servedPlmnCount, 1);
    EXPECT_STREQ(basic.cellPLMNList.servedPlmn[0].plmnId, "00101");

    GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters rm{};
    ASSERT_EQ(distributed_CellConfigGetResMgrParameters(rm, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(rm.physicalCellId, cp.physicalCellId);
    EXPECT_EQ(rm.maxUesServed, 32);
    EXPECT_EQ(rm.maxUesProduct, 32);
    EXPECT_EQ(rm.downlinkBandwidth, GBL::DsOrvantaLteTypes_channel_bandwidth_rb_100);
    EXPECT_EQ(rm.configurationIndex, tdd ? 12 : 3);
    EXPECT_EQ(rm.deltaPucchShift, GBL::DsOrvantaEnb_delta_pucch_shift_2);
    EXPECT_EQ(rm.n1PucchAn, 36);
    EXPECT_TRUE(rm.tddConfigResMgrPresent);  // from the container or its defaults
    EXPECT_EQ(rm.tddConfigResMgr.subframeAssignment, GBL::DsOrvantaLteTypes_subframe_assignment_sa2);
    ASSERT_EQ(rm.integrityConfigurationList.allowedIntegrityProtectionAlgorithmListCount, 2);
    // Entries are checked by position, so the order in which the list is read matters and not just
    // its contents.
    EXPECT_EQ(rm.integrityConfigurationList.allowedIntegrityProtectionAlgorithmList[0],
              GBL::DsOrvantaLteTypes_eps_integrity_protection_algorithm_algorithm_128_eia2);
    ASSERT_EQ(rm.cipheringConfigurationList.allowedEncryptionAlgorithmListCount, 2);
    EXPECT_EQ(rm.cipheringConfigurationList.allowedEncryptionAlgorithmList[1],
              GBL::DsOrvantaLteTypes_eps_encryption_algorithm_algorithm_eea0);

    GBL::_DsOrvantaEnb_RadioConfig_RadioConfig radio{};
    ASSERT_EQ(distributed_CellConfigGetRadioConfig(radio, cell, nullptr), RESULT_SUCCESS);
    EXPECT_STREQ(radio.registersInitFilePath, "/usr/bin/ad9362_init_mira20Mhz.txt");
    EXPECT_EQ(radio.atten1, 20);
    EXPECT_EQ(radio.atten2, 20);
    EXPECT_EQ(radio.gain2, 35);
    EXPECT_EQ(radio.pwmRegHigh, -1);
    EXPECT_EQ(radio.dacOffset, 34438);

    GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig rf{};
    ASSERT_EQ(distributed_CellConfigGetPhyCRfConfig(rf, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(rf.downlinkBandwidth, GBL::DsOrvantaLteTypes_channel_bandwidth_rb_100);
    ASSERT_EQ(rf.sectorSpecificValuesList.count, 1);
    EXPECT_TRUE(rf.sectorSpecificValuesList.entries[0].rmacEnable);
    // A list inside a list entry: one sector holding two antennas. Checking the second antenna
    // shows that the inner list was filled past its first element.
    ASSERT_EQ(rf.sectorSpecificValuesList.entries[0].antennaSpecificValuesList.count, 2);
    EXPECT_EQ(rf.sectorSpecificValuesList.entries[0].antennaSpecificValuesList.entries[1].dlLaneId, 1);

    GBL::_DsOrvantaEnb_VyreParameters_VyreParameters vyre{};
    ASSERT_EQ(distributed_CellConfigGetVyreParameters(vyre, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(vyre.physicalCellId, cp.physicalCellId);
    EXPECT_EQ(vyre.enbId, 4660u);
    ASSERT_EQ(vyre.vyrePlmnIdentityCount, 1);
    EXPECT_STREQ(vyre.vyrePlmnIdentityList[0].plmnId, "00101");
    EXPECT_TRUE(vyre.vyreServerAddressPresent);
    EXPECT_EQ(vyre.fixedFlag, 1);
    EXPECT_STREQ(vyre.localInterfaceName, "eth0");
    EXPECT_EQ(vyre.measConfigHandoverVyre.reportInterval, GBL::DsOrvantaLteUeMeasurements_report_interval_min1);
    EXPECT_EQ(vyre.measConfigHandoverVyre.maxReportCells, 8);

    GBL::_DsOrvantaEnb_MIB_MibConfig mib{};
    ASSERT_EQ(distributed_SystemInfoGetMIB(mib, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(mib.downlinkBandwidth, GBL::DsOrvantaLteTypes_channel_bandwidth_rb_100);
    EXPECT_EQ(mib.phichConfig.resource, GBL::DsOrvantaEnb_resource_one);

    GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1{};
    ASSERT_EQ(distributed_SystemInfoGetSib1(sib1, cell, nullptr), RESULT_SUCCESS);
    // True for the FDD cell as well, which has no tdd-frame of its own and gets the defaults.
    EXPECT_TRUE(sib1.tddConfigPresent);
    EXPECT_EQ(sib1.cellSelectionInfo.qRxlevMin, -64);
    EXPECT_EQ(sib1.sibSchedulingInfoList.siPeriodicity, GBL::DsOrvantaLteTypes_si_period_rf16);
    ASSERT_EQ(sib1.sibSchedulingInfoList.sibMappingInfoList.sibMappingInfoCount, 2);
    EXPECT_EQ(sib1.sibSchedulingInfoList.sibMappingInfoList.sibMappingInfo[1],
              GBL::DsOrvantaLteTypes_sib_sched_sib_type_sib_type_5);
    EXPECT_EQ(sib1.cellAccessRelatedInfo.trackingAreaCode, tdd ? 2 : 1);
    EXPECT_EQ(sib1.cellAccessRelatedInfo.enbId, 4660u);
    EXPECT_EQ(sib1.cellAccessRelatedInfo.cellBarred, GBL::DsOrvantaEnb_cell_barred_not_barred);
    ASSERT_EQ(sib1.cellAccessRelatedInfo.plmnIdentityList.servedPlmnCount, 1);
    EXPECT_STREQ(sib1.cellAccessRelatedInfo.plmnIdentityList.servedPlmn[0].plmnId, "00101");
    EXPECT_EQ(sib1.sib1ValueTag, 1);
    EXPECT_EQ(sib1.pMax, 23);
    EXPECT_EQ(sib1.siWindowLength, GBL::DsOrvantaEnb_si_window_length_20);

    GBL::_DsOrvantaEnb_Sib2_Sib2Config sib2{};
    ASSERT_EQ(distributed_SystemInfoGetSib2(sib2, cell, nullptr), RESULT_SUCCESS);
    const auto& rrc = sib2.radioResourceConfigCommon;
    EXPECT_EQ(rrc.rachConfigCommon.maxHarqMsg3Tx, 4);
    EXPECT_EQ(rrc.rachConfigCommon.preambleInfo.preamblesGroupAConfig.messagePowerOffsetGroupB,
              GBL::DsOrvantaEnb_message_power_offset_group_b_minus_infinity);
    EXPECT_EQ(rrc.pcchConfig.defaultPagingCycle, GBL::DsOrvantaEnb_default_paging_cycle_128);
    EXPECT_EQ(rrc.pcchConfig.nB, GBL::DsOrvantaEnb_n_b_one_T);
    EXPECT_EQ(rrc.prachConfig.rootSequenceIndex, tdd ? 40 : 22);
    EXPECT_EQ(rrc.prachConfig.prachConfigInfo.zeroCorrelationZoneConfig, 5);
    EXPECT_EQ(rrc.pdschConfigCommon.referenceSignalPower, tdd ? -12 : -11);
    EXPECT_EQ(rrc.puschConfigCommon.puschConfigBasic.subBandSize, 6);
    EXPECT_EQ(rrc.uplinkPowerControlCommon.poNominalPusch, -80);
    EXPECT_EQ(rrc.uplinkPowerControlCommon.deltaFListPUCCH.format1b, GBL::DsOrvantaEnb_format_1b_3);
    EXPECT_EQ(sib2.ueTimersAndConstants.t311, GBL::DsOrvantaEnb_t311_10000);
    EXPECT_EQ(sib2.freqInfo.downlinkEarfcn, cp.downlinkEarfcn);
    EXPECT_EQ(sib2.timeAlignmentTimerDedicated, GBL::DsOrvantaLteTypes_time_alignment_timer_infinity);

    GBL::_DsOrvantaEnb_Sib3_Sib3Config sib3{};
    ASSERT_EQ(distributed_SystemInfoGetSib3(sib3, cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(sib3.qHyst, GBL::DsOrvantaEnb_q_hyst_4);
    EXPECT_EQ(sib3.qRxlevMin, -64);
    EXPECT_TRUE(sib3.presenceAntennaPort1);

    GBL::_DsOrvantaEnb_Sib5_Sib5Config sib5{};
    ASSERT_EQ(distributed_SystemInfoGetSib5(sib5, cell, nullptr), RESULT_SUCCESS);
    ASSERT_EQ(sib5.eutranFreqRelationListCount, 1);
    // One carrier is stored and one fits, so nothing is left over. A second stored carrier would
    // make this 1.
    EXPECT_EQ(sib5.eutranFreqRelationExtraCount, 0);
    EXPECT_EQ(sib5.eutranFreqRelationList[0].dlCarrierFrequency, tdd ? 38950u : 1850u);
    EXPECT_EQ(sib5.eutranFreqRelationList[0].allowedMeasurementBandwidth,
              GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_50);
  }
  // These records belong to the whole eNB and their readers take no cell, so they are read once,
  // outside the loop.
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen egtp{};
  ASSERT_EQ(distributed_CellConfigGetEgtpConfigGen(egtp, nullptr), RESULT_SUCCESS);
  EXPECT_STREQ(egtp.socketInterface, "eth0");
  EXPECT_TRUE(egtp.enbEgtpSocketInterfacePresent);
  EXPECT_STREQ(egtp.enbEgtpSocketInterface.interfaceName, "eth0");
  GBL::_DsOrvantaEnb_NeighbourCellParameters_NeighbourLteCellParameters nb{};
  ASSERT_EQ(distributed_CellConfigGetNeighbourCellParameters(nb, nullptr), RESULT_SUCCESS);
  EXPECT_STREQ(nb.plmnId, "00101");
  // Starts at 0 so that the 1 expected below has to come from the read.
  std::uint16_t tag = 0;
  ASSERT_EQ(distributed_SystemInfo_getSib1ValueTag(tag, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(tag, 1);
  // A clean read of the default cells logs nothing. The streamed first line is evaluated only when
  // the check fails, and then there is at least one line to show.
  EXPECT_TRUE(storeLines().empty()) << storeLines()[0];
}

TEST_F(CellSystemInfo, FixedRecordsNeedNoContainer) {
  // With Redis emptied, a successful read can only return values that are fixed in the code.
  raw_->flush();
  GBL::_DsOrvantaEnb_CsfbParameters_CsfbParameters csfb{};
  // Set to the opposite of the expected value, so the check below shows that the reader writes the
  // field rather than leaving it alone.
  csfb.enabled = true;
  ASSERT_EQ(distributed_CellConfigGetCsfbParameters(csfb, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(csfb.enabled);
  EXPECT_EQ(csfb.targetRat, GBL::DsOrvantaInternalTypes_target_rat_utra_tdd);
  GBL::_DsOrvantaEnb_SnmpParameters_SnmpParameters snmp{};
  ASSERT_EQ(distributed_CellConfigGetSnmpParameters(snmp, nullptr), RESULT_SUCCESS);
  EXPECT_STREQ(snmp.snmpMgrSocketAddress.ipAddress, "10.1.1.1");
  EXPECT_TRUE(snmp.snmpMgrSocketAddressPresent);
  EXPECT_EQ(distributed_CellConfigSetCsfbParameters(csfb, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(raw_->keys().empty());  // the writers of fixed records write nothing
}

// ---- write -> read ----

template <class Rec>
using Reader = std::function<GBL::CmnResult(Rec&)>;

// Reads `rec`, lets `change` alter it, writes it, and expects the read-back to equal it.
template <class Rec>
void roundTrip(const Reader<Rec>& read, const std::function<GBL::CmnResult(const Rec&)>& write,
               const std::function<void(Rec&)>& change) {
  // The record to write starts as a full read, so the fields `change` does not touch hold valid
  // values. A failed ASSERT ends this round trip only, and the caller goes on to the next record.
  Rec rec{};
  ASSERT_EQ(read(rec), RESULT_SUCCESS);
  change(rec);
  ASSERT_EQ(write(rec), RESULT_SUCCESS);
  Rec back{};
  ASSERT_EQ(read(back), RESULT_SUCCESS);
  // Comparing the raw bytes covers all fields at once, including one that both the writer and a
  // change might forget. It also covers the bytes after a string's terminator, so a changed string
  // should be as long as the old one: "eth1" over "eth0" leaves no tail, while a shorter text
  // would leave old characters behind it.
  EXPECT_EQ(std::memcmp(&rec, &back, sizeof rec), 0);
}

TEST_F(CellSystemInfo, WrittenRecordsReadBackEqual) {
  // Writes go to the TDD cell, which keeps the FDD cell as the untouched control for the check at
  // the end.
  const unsigned c = kTddCellId;
  roundTrip<GBL::_DsOrvantaEnb_CellParameters_CellParameters>(
      [&](auto& r) { return distributed_CellConfigGetCellParameters(r, c, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetCellParameters(r, c, nullptr); },
      [](auto& r) { r.physicalCellId = 503; r.downlinkEarfcn = 38700; r.pdcch.maxCfi = GBL::DsOrvantaEnb_max_cfi_3; });
  roundTrip<GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams>(
      [&](auto& r) { return distributed_CellConfigGetBasicCellParameters(r, c, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetBasicCellParameters(r, c, nullptr); },
      [](auto& r) { r.enbId = 99; std::strcpy(r.cellPLMNList.servedPlmn[0].plmnId, "00101"); });
  roundTrip<GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters>(
      [&](auto& r) { return distributed_CellConfigGetResMgrParameters(r, c, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetResMgrParameters(r, c, nullptr); },
      [](auto& r) {
        r.maxUesServed = 64;
        r.tddConfigResMgr.specialSubframePattern = GBL::DsOrvantaLteTypes_special_subframe_pattern_ssp5;
        // Appends: the fixture's two algorithms stay at 0 and 1, the new one goes to index 2, and
        // the count is raised to 3 to match. Without the new count the third entry would not
        // belong to the list.
        r.cipheringConfigurationList.allowedEncryptionAlgorithmList[2] = GBL::DsOrvantaLteTypes_eps_encryption_algorithm_algorithm_128_eea1;
        r.cipheringConfigurationList.allowedEncryptionAlgorithmListCount = 3;
      });
  roundTrip<GBL::_DsOrvantaEnb_RadioConfig_RadioConfig>(
      [&](auto& r) { return distributed_CellConfigGetRadioConfig(r, c, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetRadioConfig(r, c, nullptr); },
      [](auto& r) { r.atten1 = r.atten2 = 7; r.pwmRegLow = -300; });
  // The time slot is set to 2 to the power of 40, or 1099511627776, which does not fit in 32 bits,
  // so a cut to a narrower type anywhere on the way would show.
  roundTrip<GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig>(
      [&](auto& r) { return distributed_CellConfigGetPhyCRfConfig(r, c, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetPhyCRfConfig(r, c, nullptr); },
      [](auto& r) { r.sectorSpecificValuesList.entries[0].antennaSpecificValuesList.entries[1].ulTimeslot = 1ull << 40; });
  roundTrip<GBL::_DsOrvantaEnb_VyreParameters_VyreParameters>(
      [&](auto& r) { return distributed_CellConfigGetVyreParameters(r, c, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetVyreParameters(r, c, nullptr); },
      [](auto& r) { r.physicalCellId = 404; });
  roundTrip<GBL::_DsOrvantaEnb_MIB_MibConfig>(
      [&](auto& r) { return distributed_SystemInfoGetMIB(r, c, nullptr); },
      [&](const auto& r) { return distributed_SystemInfoSetMIB(r, c, nullptr); },
      [](auto& r) { r.phichConfig.duration = GBL::DsOrvantaEnb_duration_extended; });
  // Two of the changed values are negative, -5 and -70, so the sign has to survive the way through
  // the stored text.
  roundTrip<GBL::_DsOrvantaEnb_Sib1_Sib1Config>(
      [&](auto& r) { return distributed_SystemInfoGetSib1(r, c, nullptr); },
      [&](const auto& r) { return distributed_SystemInfoSetSib1(r, c, nullptr); },
      [](auto& r) { r.pMax = -5; r.cellSelectionInfo.qRxlevMin = -70; r.cellAccessRelatedInfo.csgIdentity = 77; });
  // The three changes lie in different sub-structures (random access, uplink power control and UE
  // timers), so writing just one of them would not be enough to pass.
  roundTrip<GBL::_DsOrvantaEnb_Sib2_Sib2Config>(
      [&](auto& r) { return distributed_SystemInfoGetSib2(r, c, nullptr); },
      [&](const auto& r) { return distributed_SystemInfoSetSib2(r, c, nullptr); },
      [](auto& r) {
        r.radioResourceConfigCommon.rachConfigCommon.raSupervisionInfo.preambleTransMax = GBL::DsOrvantaEnb_preamble_trans_max_200;
        r.radioResourceConfigCommon.uplinkPowerControlCommon.deltaFListPUCCH.format2 = GBL::DsOrvantaEnb_format_2_1;
        r.ueTimersAndConstants.n310 = GBL::DsOrvantaEnb_n310_20;
      });
  roundTrip<GBL::_DsOrvantaEnb_Sib3_Sib3Config>(
      [&](auto& r) { return distributed_SystemInfoGetSib3(r, c, nullptr); },
      [&](const auto& r) { return distributed_SystemInfoSetSib3(r, c, nullptr); },
      [](auto& r) { r.threshServingLow = 31; });
  roundTrip<GBL::_DsOrvantaEnb_Sib5_Sib5Config>(
      [&](auto& r) { return distributed_SystemInfoGetSib5(r, c, nullptr); },
      [&](const auto& r) { return distributed_SystemInfoSetSib5(r, c, nullptr); },
      [](auto& r) { r.eutranFreqRelationList[0].threshXLow = 9; });
  // The interface name sits in a sub-container guarded by a presence flag. The fixture has that
  // container, so the flag comes back set from the read and the sub-container is written.
  roundTrip<GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen>(
      [&](auto& r) { return distributed_CellConfigGetEgtpConfigGen(r, nullptr); },
      [&](const auto& r) { return distributed_CellConfigSetEgtpConfigGen(r, nullptr); },
      [](auto& r) { std::strcpy(r.enbEgtpSocketInterface.interfaceName, "eth1"); });
  // The other cell is untouched by the writes of this one (except the eNB-wide containers).
  GBL::_DsOrvantaEnb_CellParameters_CellParameters other{};
  // Read after all the writes above: a setter that ignored its cell argument would have turned
  // this 101 into 503.
  ASSERT_EQ(distributed_CellConfigGetCellParameters(other, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(other.physicalCellId, 101);
}

// ---- optional containers and their defaults ----

TEST_F(CellSystemInfo, OptionalContainersReadTheirDefaults) {
  // Everything is taken away first and the records are read afterwards, so each reader below meets
  // all its missing containers at once and must still succeed.
  remove(std::string(kCell1) + "/phy/phich");
  remove(std::string(kCell1) + "/phy/pdsch");
  remove(std::string(kCell1) + "/radio-resource-dedicated/mac");
  remove("/enb-internal/limits");
  remove("/enb-internal/cqi-reporting");
  remove("/enb-internal/start-restart");
  remove("/enb-internal/neighbour-cell-parameters");
  remove("/enb-internal/radio/adi");
  remove("/enb-internal/egtp/enbEgtpSocketInterface");
  // Drops just the one leaf, because /enb also holds values the readers need, and removing the
  // whole object would take them away too.
  dropLeaf("/enb", "default-paging-cycle");
  GBL::_DsOrvantaEnb_MIB_MibConfig mib{};
  ASSERT_EQ(distributed_SystemInfoGetMIB(mib, kFddCellId, nullptr), RESULT_SUCCESS);
  // Differs from the fixture's `one`, so this value can only be the default.
  EXPECT_EQ(mib.phichConfig.resource, GBL::DsOrvantaEnb_resource_one_sixth);
  EXPECT_EQ(mib.phichConfig.duration, GBL::DsOrvantaEnb_duration_normal);
  GBL::_DsOrvantaEnb_Sib2_Sib2Config sib2{};
  ASSERT_EQ(distributed_SystemInfoGetSib2(sib2, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(sib2.radioResourceConfigCommon.pdschConfigCommon.pB, 1);
  EXPECT_EQ(sib2.radioResourceConfigCommon.puschConfigCommon.puschConfigBasic.subBandStart, 1);
  // The default happens to equal the fixture's value. The check inside dropLeaf, that the leaf is
  // really gone, is what makes this line tell something.
  EXPECT_EQ(sib2.radioResourceConfigCommon.pcchConfig.defaultPagingCycle, GBL::DsOrvantaEnb_default_paging_cycle_128);
  EXPECT_EQ(sib2.timeAlignmentTimerDedicated, GBL::DsOrvantaLteTypes_time_alignment_timer_infinity);
  GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1{};
  ASSERT_EQ(distributed_SystemInfoGetSib1(sib1, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(sib1.sib1ValueTag, 1);
  EXPECT_TRUE(sib1.tddConfigPresent);  // the FDD cell has no tdd-frame: its defaults
  EXPECT_EQ(sib1.tddConfig.specialSubframePattern, GBL::DsOrvantaLteTypes_special_subframe_pattern_ssp7);
  GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters rm{};
  ASSERT_EQ(distributed_CellConfigGetResMgrParameters(rm, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(rm.maxUesProduct, 32);
  GBL::_DsOrvantaEnb_NeighbourCellParameters_NeighbourLteCellParameters nb{};
  ASSERT_EQ(distributed_CellConfigGetNeighbourCellParameters(nb, nullptr), RESULT_SUCCESS);
  // The fixture holds "00101" here, so the different PLMN shows that the defaults were used.
  EXPECT_STREQ(nb.plmnId, "12345");
  EXPECT_EQ(nb.cellIdentity, 2053u);
  EXPECT_EQ(nb.physicalCellId, 300);
  GBL::_DsOrvantaEnb_RadioConfig_RadioConfig radio{};
  ASSERT_EQ(distributed_CellConfigGetRadioConfig(radio, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(radio.gain1, 35);
  EXPECT_EQ(radio.pwmRegLow, -1);
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen egtp{};
  ASSERT_EQ(distributed_CellConfigGetEgtpConfigGen(egtp, nullptr), RESULT_SUCCESS);
  // Here a missing container is reported through the flag, unlike the TDD configuration above,
  // whose flag is set even when just defaults stand behind it. Callers have to look at this flag
  // before using the interface.
  EXPECT_FALSE(egtp.enbEgtpSocketInterfacePresent);
  // Starts at 9, so the 1 below shows that the default was really assigned.
  std::uint16_t tag = 9;
  ASSERT_EQ(distributed_SystemInfo_getSib1ValueTag(tag, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(tag, 1);
}

// ---- failures and their lines ----

TEST_F(CellSystemInfo, RequiredContainersAndLeavesFailWithTheirLines) {
  // One kind of damage and its exact consequence. `lines` lists the messages in the order they are
  // logged, from the innermost step outwards: for the bad MIB bandwidth first the enum conversion,
  // then the fill function, then the getter. Numbers are refused when they do not fit their field:
  // 70000 is above the 65535 of 16 bits, and 130 above the 127 of a signed 8-bit p-max.
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::function<GBL::CmnResult()> read;
    std::vector<std::string> lines;
  };
  // Captured by reference in the damage functions, so it must live as long as the table does.
  const std::string cell = kCell1;
  const Case cases[] = {
      {"cell parameters without rf", [&] { remove(cell + "/rf"); },
       [] { GBL::_DsOrvantaEnb_CellParameters_CellParameters r{}; return distributed_CellConfigGetCellParameters(r, 1, nullptr); },
       {"localGetCellParametersCellParameters|FAILED to get instances from /enb/cu-cell-list/cell/rf from datastore"}},
      {"cell parameters without physical-cell-id", [&] {
         // Must come before the drop: if physical-cell-id were the last field, Redis would delete
         // the whole hash, and the case would test a missing container instead of a missing leaf.
         setLeaf(cell + "/phy", "cell-barred-reason", "none");  // keeps the entity
         dropLeaf(cell + "/phy", "physical-cell-id");
       },
       [] { GBL::_DsOrvantaEnb_CellParameters_CellParameters r{}; return distributed_CellConfigGetCellParameters(r, 1, nullptr); },
       {"localFillCellParameterscellParameters|FAILED to get physical-cell-id from keyset",
        "localGetCellParametersCellParameters|FAILED to fill the object"}},
      {"basic cell without served PLMNs", [&] { remove(cell + "/served-plmn-list"); },
       [] { GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams r{}; return distributed_CellConfigGetBasicCellParameters(r, 1, nullptr); },
       {"localGetBasicCellParametersCellPLMNList|FAILED to get instances from "
        "/enb/cu-cell-list/cell/served-plmn-list/served-plmn from datastore",
        "localFillBasicCellParametersBasicCellParams|FAILED to get substructure",
        "localGetBasicCellParametersBasicCellParams|FAILED to fill the object"}},
      {"MIB with an unknown bandwidth", [&] { setLeaf(cell + "/rf", "downlink-bandwidth", "20MHz"); },
       [] { GBL::_DsOrvantaEnb_MIB_MibConfig r{}; return distributed_SystemInfoGetMIB(r, 1, nullptr); },
       {"dd_DsOrvantaLteTypes_channel_bandwidth_rbFromDatastore|Could not convert 20MHz to a enum valid value",
        "localFillMIBmibConfig|FAILED to convert 20MHz from distributed datastore into a valid enum value",
        "localGetMIBMibConfig|FAILED to fill the object"}},
      {"SIB2 without ue timers", [&] { remove(cell + "/radio-resource-common/ue-timers-and-constants"); },
       [] { GBL::_DsOrvantaEnb_Sib2_Sib2Config r{}; return distributed_SystemInfoGetSib2(r, 1, nullptr); },
       {"localGetSib2UeTimersAndConstants|FAILED to get instances from "
        "/enb/cu-cell-list/cell/radio-resource-common/ue-timers-and-constants from datastore",
        "localGetSib2Sib2Config|FAILED to get substructure"}},
      {"SIB3 with q-hyst missing", [&] { dropLeaf(cell + "/radio-resource-common/cell-reselection", "q-hyst"); },
       [] { GBL::_DsOrvantaEnb_Sib3_Sib3Config r{}; return distributed_SystemInfoGetSib3(r, 1, nullptr); },
       {"localFillSib3sib3Config|FAILED to get q-hyst from keyset", "localGetSib3Sib3Config|FAILED to fill the object"}},
      {"physical-cell-id beyond 16 bits", [&] { setLeaf(cell + "/phy", "physical-cell-id", "70000"); },
       [] { GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters r{}; return distributed_CellConfigGetResMgrParameters(r, 1, nullptr); },
       {"localFillResMgrParametersresMgrParameters|Value 70000 of physical-cell-id does not fit its 16-bit field",
        "localFillResMgrParametersresMgrParameters|FAILED to get physical-cell-id from keyset",
        "localGetResMgrParametersResMgrParameters|FAILED to fill the object"}},
      {"p-max beyond 8 bits", [&] { setLeaf(cell + "/radio-resource-common/cell-selection", "p-max", "130"); },
       [] { GBL::_DsOrvantaEnb_Sib1_Sib1Config r{}; return distributed_SystemInfoGetSib1(r, 1, nullptr); },
       {"localFillSib1sib1Config|Value 130 of p-max does not fit its 8-bit field",
        "localFillSib1sib1Config|FAILED to get p-max from keyset", "localGetSib1Sib1Config|FAILED to fill the object"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Back to an undamaged store for each case, so that the failure seen is that of this case's
    // damage alone.
    raw_->flush();
    ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
    c.damage();
    // Cleared after the damage and just before the read, so that lines from loading or damaging
    // are not compared.
    log_.clear();
    EXPECT_EQ(c.read(), RESULT_FAILURE);
    // Whole lists are compared, so a missing, additional or reordered line fails just like a
    // changed text.
    EXPECT_EQ(storeLines(), c.lines);
  }
}

TEST_F(CellSystemInfo, AnUnreachableDatastoreFailsEveryReader) {
  // Comes after SetUp, whose loading needs the working server. From here on the client is aimed
  // elsewhere, and both readers and writers must report failure.
  pointAt(1, 200);
  GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1{};
  EXPECT_EQ(distributed_SystemInfoGetSib1(sib1, kFddCellId, nullptr), RESULT_FAILURE);
  GBL::_DsOrvantaEnb_CellParameters_CellParameters cp{};
  EXPECT_EQ(distributed_CellConfigGetCellParameters(cp, kFddCellId, nullptr), RESULT_FAILURE);
  std::uint16_t tag = 5;
  EXPECT_EQ(distributed_SystemInfo_getSib1ValueTag(tag, kFddCellId, nullptr), RESULT_FAILURE);
  EXPECT_EQ(tag, 5);  // untouched
  EXPECT_EQ(distributed_SystemInfoSetMIB(GBL::_DsOrvantaEnb_MIB_MibConfig{}, kFddCellId, nullptr), RESULT_FAILURE);
}

// ---- lists ----

TEST_F(CellSystemInfo, ExtraSib5CarriersAreCountedAndReported) {
  const std::string list = std::string(kCell1) + "/radio-resource-common/inter-frequency-carrier-list/inter-frequency-carrier";
  // A complete carrier beside the fixture's 1850, with the leaves a carrier needs, so it is left
  // out for lack of room and not because it could not be read.
  seed(list + "[dl-carrier-frequency='3350']",
       {{"dl-carrier-frequency", "3350"}, {"q-rxlev-min", "-60"}, {"t-reselection-eutra", "2"}, {"thresh-x-high", "8"},
        {"thresh-x-low", "2"}, {"allowed-measurement-bandwidth", "25"}, {"presence-antenna-port-1", "false"},
        {"neigh-cell-config", "no-mbsfn-subrames"}, {"cell-reselection-priority", "3"}});
  // Removes lines from the setup, since the list compared below must hold the reader's one message
  // and nothing else.
  log_.clear();
  GBL::_DsOrvantaEnb_Sib5_Sib5Config sib5{};
  ASSERT_EQ(distributed_SystemInfoGetSib5(sib5, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(sib5.eutranFreqRelationListCount, 1);
  // Two carriers are stored and the record has room for one, so the count is 1 and the extra count
  // 2 - 1 = 1. The read still succeeds, and the surplus is reported in the log line below.
  EXPECT_EQ(sib5.eutranFreqRelationExtraCount, 1);
  EXPECT_EQ(sib5.eutranFreqRelationList[0].dlCarrierFrequency, 1850u);  // stored order
  EXPECT_EQ(storeLines(), std::vector<std::string>{"localFillSib5eutranFreqRelationList|List "
                                                   "/enb/cu-cell-list/cell/radio-resource-common/inter-frequency-carrier-list/"
                                                   "inter-frequency-carrier holds 2 elements, 1 are read"});
}

TEST_F(CellSystemInfo, AnUnreadableSib5CarrierLeavesTheListEmpty) {
  const std::string carrier = std::string(kCell1) +
                              "/radio-resource-common/inter-frequency-carrier-list/inter-frequency-carrier[dl-carrier-frequency='1850']";
  // The carrier stays in the store, but this leaf no longer converts to an enum value.
  setLeaf(carrier, "neigh-cell-config", "bogus");
  GBL::_DsOrvantaEnb_Sib5_Sib5Config sib5{};
  // A bad carrier does not fail SIB5: the read succeeds with an empty list. That is unlike the
  // served PLMNs, where a missing list makes the whole record fail, so callers must look at the
  // count.
  ASSERT_EQ(distributed_SystemInfoGetSib5(sib5, kFddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(sib5.eutranFreqRelationListCount, 0);
}

TEST_F(CellSystemInfo, ListCountsAboveCapacityAreRefusedOnWrite) {
  GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams basic{};
  ASSERT_EQ(distributed_CellConfigGetBasicCellParameters(basic, kTddCellId, nullptr), RESULT_SUCCESS);
  // A marker: this value is valid by itself, so if the setter wrote the plain leaves before
  // refusing the list, the final read would find 1 instead of 4660.
  basic.enbId = 1;
  basic.cellPLMNList.servedPlmnCount = 7;
  EXPECT_EQ(distributed_CellConfigSetBasicCellParameters(basic, kTddCellId, nullptr), RESULT_FAILURE);
  GBL::_DsOrvantaEnb_Sib5_Sib5Config sib5{};
  // One more than the single carrier the record can hold. The rest of the record may stay zeroed
  // because the count alone must lead to the refusal.
  sib5.eutranFreqRelationListCount = 2;
  EXPECT_EQ(distributed_SystemInfoSetSib5(sib5, kTddCellId, nullptr), RESULT_FAILURE);
  GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters rm{};
  ASSERT_EQ(distributed_CellConfigGetResMgrParameters(rm, kTddCellId, nullptr), RESULT_SUCCESS);
  // Only the count is raised, from the 2 that were read to 4; the setter has to refuse before it
  // touches entries past the end of the array.
  rm.integrityConfigurationList.allowedIntegrityProtectionAlgorithmListCount = 4;
  EXPECT_EQ(distributed_CellConfigSetResMgrParameters(rm, kTddCellId, nullptr), RESULT_FAILURE);
  // Nothing was written.
  GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams back{};
  ASSERT_EQ(distributed_CellConfigGetBasicCellParameters(back, kTddCellId, nullptr), RESULT_SUCCESS);
  // Still the fixture's value, so a refused write leaves no half-written record: counts have to be
  // checked before the first leaf is stored.
  EXPECT_EQ(back.enbId, 4660u);
}

// ---- presence on write ----

TEST_F(CellSystemInfo, AClearPresenceFlagLeavesTheSubContainerAsStored) {
  GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters rm{};
  ASSERT_EQ(distributed_CellConfigGetResMgrParameters(rm, kTddCellId, nullptr), RESULT_SUCCESS);
  rm.tddConfigResMgrPresent = false;
  // A value other than the stored one, so that a write in spite of the cleared flag would show up
  // as sa0.
  rm.tddConfigResMgr.subframeAssignment = GBL::DsOrvantaLteTypes_subframe_assignment_sa0;
  ASSERT_EQ(distributed_CellConfigSetResMgrParameters(rm, kTddCellId, nullptr), RESULT_SUCCESS);
  // Checked in the store itself, not through the getter. The old sa2 shows that a cleared flag
  // means "do not write" and not "delete".
  EXPECT_EQ(stored("/enb/cu-cell-list/cell[local-cell-id='2']/phy/tdd-frame").at("subframe-assignment"), "sa2");
  // Built from nothing rather than read, so its presence flag is false without being cleared by
  // hand.
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen egtp{};
  std::strcpy(egtp.socketInterface, "eth2");
  ASSERT_EQ(distributed_CellConfigSetEgtpConfigGen(egtp, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb-internal/egtp/enbEgtpSocketInterface").at("interfaceName"), "eth0");
  // The parent's own leaf was written, so the flag holds back the sub-container and not the whole
  // record.
  EXPECT_EQ(stored("/enb-internal").at("socket-interface"), "eth2");
}

// ---- value tag ----

TEST_F(CellSystemInfo, TheValueTagIsEnbWide) {
  // Written through the FDD cell and read back through the TDD cell: the cell argument does not
  // select separate tags.
  ASSERT_EQ(distributed_SystemInfo_setSib1ValueTag(7, kFddCellId, nullptr), RESULT_SUCCESS);
  std::uint16_t tag = 0;
  ASSERT_EQ(distributed_SystemInfo_getSib1ValueTag(tag, kTddCellId, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(tag, 7);
  // The smallest value that no longer fits the 16-bit tag, whose largest is 65535. Cut to 16 bits
  // it would become 0, so the 7 kept below also shows that no shortened value was handed out.
  setLeaf("/enb-internal/start-restart", "sib1-value-tag", "65536");
  EXPECT_EQ(distributed_SystemInfo_getSib1ValueTag(tag, kTddCellId, nullptr), RESULT_FAILURE);
  EXPECT_EQ(tag, 7);  // unchanged on failure
}

}  // namespace
