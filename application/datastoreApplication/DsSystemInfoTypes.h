/*
 * Holds the LTE system information of one cell as nested plain structs, one top-level record per
 * broadcast block. Sub-structs and lists are stored by value with fixed capacity, so a record owns
 * no heap memory and assigning it copies everything. The benchmark's readers each take one such
 * record by reference, with a cell id, and fill it. No member has a default value, so a local
 * record is indeterminate until it is value-initialised with {} or filled. Lists pair an array
 * with a count, and entries at or past the count carry no data.
 */
#pragma once
// Plain records of the system information access module: MIB, SIB1, SIB2, SIB3, SIB5
// (naming rules: DsRecordTypes.h; the lowerCamelCase of the leaf where the record
// definitions spell a member two ways, "q-rxlev-min" -> qRxlevMin).

#include <cstdint>

#include "framework/datastore/enums/DsEnums.h"

namespace GBL {

// ---- MIB ----
struct _DsOrvantaEnb_MIB_PhichConfig {
  DsOrvantaEnb_resource_e resource;
  DsOrvantaEnb_duration_e duration;
};
struct _DsOrvantaEnb_MIB_MibConfig {
  DsOrvantaLteTypes_channel_bandwidth_rb_e downlinkBandwidth;
  _DsOrvantaEnb_MIB_PhichConfig phichConfig;
};

// ---- SIB1 ----
struct _DsOrvantaEnb_Sib1_TddConfig {
  DsOrvantaLteTypes_subframe_assignment_e subframeAssignment;
  DsOrvantaLteTypes_special_subframe_pattern_e specialSubframePattern;
};
struct _DsOrvantaEnb_Sib1_CellSelectionInfo {
  // A signed byte covers the LTE broadcast range of -70 to -22, which counts in steps of 2 dB; the
  // same levels in dBm go down to -140 and would not fit.
  std::int8_t qRxlevMin;
  std::uint8_t qRxlevMinOffset;
};
struct _DsOrvantaEnb_Sib1_SibMappingInfoListList {
  // Valid from 0 to 31, the array's capacity; a count of 2 means only sibMappingInfo[0] and [1]
  // are filled.
  std::uint16_t sibMappingInfoCount;
  DsOrvantaLteTypes_sib_sched_sib_type_e sibMappingInfo[31];
};
// Despite the name this is a single entry, not an array: one periodicity shared by every block
// type in the mapping list.
struct _DsOrvantaEnb_Sib1_SibSchedulingInfoList {
  DsOrvantaLteTypes_si_period_e siPeriodicity;
  _DsOrvantaEnb_Sib1_SibMappingInfoListList sibMappingInfoList;
};
struct _DsOrvantaEnb_Sib1_ServedPlmn {
  // Room for 512 characters and the terminating null. Text keeps the leading zeros that a number
  // would lose: "00101" would become 101.
  char plmnId[513];
  bool cellReservedForOperatorUse;
};
struct _DsOrvantaEnb_Sib1_PlmnIdentityList {
  std::uint16_t servedPlmnCount;
  // Six entries of about 514 bytes make this array roughly 3 KB, the bulk of the SIB1 record, so
  // pass the record by reference.
  _DsOrvantaEnb_Sib1_ServedPlmn servedPlmn[6];
};
struct _DsOrvantaEnb_Sib1_CellAccessRelatedInfo {
  _DsOrvantaEnb_Sib1_PlmnIdentityList plmnIdentityList;
  std::uint16_t trackingAreaCode;
  // Needs more than 16 bits: an LTE macro eNB id has 20 and a home eNB id 28.
  std::uint32_t enbId;
  DsOrvantaEnb_cell_barred_e cellBarred;
  DsOrvantaEnb_intra_frequency_reselection_e intraFrequencyReselection;
  std::uint32_t csgIdentity;
  DsOrvantaEnb_access_mode_e accessMode;
};
struct _DsOrvantaEnb_Sib1_Sib1Config {
  _DsOrvantaEnb_Sib1_TddConfig tddConfig;
  // Check this before using tddConfig, whose enum members have no way of their own to say that the
  // cell is not TDD.
  bool tddConfigPresent;
  _DsOrvantaEnb_Sib1_CellSelectionInfo cellSelectionInfo;
  _DsOrvantaEnb_Sib1_SibSchedulingInfoList sibSchedulingInfoList;
  _DsOrvantaEnb_Sib1_CellAccessRelatedInfo cellAccessRelatedInfo;
  std::uint16_t sib1ValueTag;
  // Signed because the LTE range runs from -30 to 33 dBm.
  std::int8_t pMax;
  DsOrvantaLteTypes_lte_frequency_band_e frequencyBandIndicator;
  DsOrvantaEnb_si_window_length_e siWindowLength;
};

// ---- SIB2 ----
struct _DsOrvantaEnb_Sib2_PreamblesGroupAConfig {
  DsOrvantaEnb_size_of_ra_preambles_group_a_e sizeOfRaPreamblesGroupA;
  DsOrvantaEnb_message_size_group_a_e messageSizeGroupA;
  DsOrvantaEnb_message_power_offset_group_b_e messagePowerOffsetGroupB;
};
struct _DsOrvantaEnb_Sib2_PreambleInfo {
  DsOrvantaEnb_number_of_ra_preambles_e numberOfRaPreambles;
  _DsOrvantaEnb_Sib2_PreamblesGroupAConfig preamblesGroupAConfig;
};
struct _DsOrvantaEnb_Sib2_PowerRampingParameters {
  DsOrvantaEnb_power_ramping_step_e powerRampingStep;
  DsOrvantaEnb_preamble_initial_target_received_power_e preambleInitialTargetReceivedPower;
};
struct _DsOrvantaEnb_Sib2_RaSupervisionInfo {
  DsOrvantaEnb_preamble_trans_max_e preambleTransMax;
  DsOrvantaEnb_ra_response_window_size_e raResponseWindowSize;
  DsOrvantaEnb_mac_contention_resolution_timer_e macContentionResolutionTimer;
};
struct _DsOrvantaEnb_Sib2_RachConfigCommon {
  _DsOrvantaEnb_Sib2_PreambleInfo preambleInfo;
  _DsOrvantaEnb_Sib2_PowerRampingParameters powerRampingParameters;
  _DsOrvantaEnb_Sib2_RaSupervisionInfo raSupervisionInfo;
  std::uint8_t maxHarqMsg3Tx;
};
struct _DsOrvantaEnb_Sib2_BcchConfig {
  // Multiplies the default paging cycle in pcchConfig to give the modification period: coefficient
  // 2 with a cycle of 128 frames gives 256 frames, or 2.56 s. Changing either one moves the
  // period.
  DsOrvantaEnb_modification_period_coefficient_e modificationPeriodCoefficient;
};
struct _DsOrvantaEnb_Sib2_PcchConfig {
  DsOrvantaEnb_default_paging_cycle_e defaultPagingCycle;
  DsOrvantaEnb_n_b_e nB;
};
struct _DsOrvantaEnb_Sib2_PrachConfigInfo {
  std::uint8_t configurationIndex;
  // Also selects the cyclic shift table that zeroCorrelationZoneConfig indexes, so the same index
  // means a different shift when this flag changes.
  bool highSpeedFlag;
  std::uint8_t zeroCorrelationZoneConfig;
};
struct _DsOrvantaEnb_Sib2_PrachConfig {
  std::uint16_t rootSequenceIndex;
  std::uint8_t frequencyOffset;
  _DsOrvantaEnb_Sib2_PrachConfigInfo prachConfigInfo;
};
struct _DsOrvantaEnb_Sib2_PdschConfigCommon {
  std::int8_t referenceSignalPower;
  std::uint8_t pB;
};
struct _DsOrvantaEnb_Sib2_PuschConfigBasic {
  std::uint8_t nSb;
  std::uint8_t subBandSize;
  std::uint8_t subBandStart;
  DsOrvantaEnb_hopping_mode_e hoppingMode;
  std::uint8_t puschHoppingOffset;
  bool enable64Qam;
};
struct _DsOrvantaEnb_Sib2_UlReferenceSignalsPUSCH {
  bool groupHoppingEnabled;
  std::uint8_t groupAssignmentPusch;
  // In LTE this has an effect only while groupHoppingEnabled is false.
  bool sequenceHoppingEnabled;
  std::uint8_t cyclicShift;
};
struct _DsOrvantaEnb_Sib2_PuschConfigCommon {
  _DsOrvantaEnb_Sib2_PuschConfigBasic puschConfigBasic;
  _DsOrvantaEnb_Sib2_UlReferenceSignalsPUSCH ulReferenceSignalsPUSCH;
};
struct _DsOrvantaEnb_Sib2_PucchConfigCommon {
  DsOrvantaEnb_delta_pucch_shift_e deltaPucchShift;
  std::uint8_t nrbCqi;
  std::uint8_t ncsAn;
  std::uint16_t n1PucchAn;
};
// Carries only the setup case of the sounding configuration; there is no member that expresses a
// release.
struct _DsOrvantaEnb_Sib2_Setup {
  DsOrvantaLteTypes_srs_bandwidth_config_e srsBandwidthConfig;
  DsOrvantaLteTypes_srs_subframe_config_e srsSubframeConfig;
  bool ackNackSrsSimultaneousTransmission;
  bool srsMaxUpPts;
};
struct _DsOrvantaEnb_Sib2_SRSUlConfigCommon {
  _DsOrvantaEnb_Sib2_Setup setup;
};
// Power offsets per PUCCH format, relative to format 1a, which is why 1a has no member.
struct _DsOrvantaEnb_Sib2_DeltaFListPUCCH {
  DsOrvantaEnb_format_1_e format1;
  DsOrvantaEnb_format_1b_e format1b;
  DsOrvantaEnb_format_2_e format2;
  DsOrvantaEnb_format_2a_e format2a;
  DsOrvantaEnb_format_2b_e format2b;
};
struct _DsOrvantaEnb_Sib2_UplinkPowerControlCommon {
  // The LTE minimum is -126, close to the -128 limit of a signed byte, so leave no room for scaled
  // or summed values here.
  std::int8_t poNominalPusch;
  DsOrvantaLteTypes_power_control_alpha_e alpha;
  std::int8_t poNominalPucch;
  _DsOrvantaEnb_Sib2_DeltaFListPUCCH deltaFListPUCCH;
  std::int8_t deltaPreambleMsg3;
};
struct _DsOrvantaEnb_Sib2_RadioResourceConfigCommon {
  _DsOrvantaEnb_Sib2_RachConfigCommon rachConfigCommon;
  _DsOrvantaEnb_Sib2_BcchConfig bcchConfig;
  _DsOrvantaEnb_Sib2_PcchConfig pcchConfig;
  _DsOrvantaEnb_Sib2_PrachConfig prachConfig;
  _DsOrvantaEnb_Sib2_PdschConfigCommon pdschConfigCommon;
  _DsOrvantaEnb_Sib2_PuschConfigCommon puschConfigCommon;
  _DsOrvantaEnb_Sib2_PucchConfigCommon pucchConfigCommon;
  _DsOrvantaEnb_Sib2_SRSUlConfigCommon srsUlConfigCommon;
  _DsOrvantaEnb_Sib2_UplinkPowerControlCommon uplinkPowerControlCommon;
};
// These work as a set: n310 consecutive out-of-sync indications start t310, n311 consecutive
// in-sync ones stop it, and its expiry leads to re-establishment, which t311 limits.
struct _DsOrvantaEnb_Sib2_UeTimersAndConstants {
  DsOrvantaEnb_t300_e t300;
  DsOrvantaEnb_t301_e t301;
  DsOrvantaEnb_t310_e t310;
  DsOrvantaEnb_n310_e n310;
  DsOrvantaEnb_t311_e t311;
  DsOrvantaEnb_n311_e n311;
};
struct _DsOrvantaEnb_Sib2_FreqInfo {
  // 32 bits wide because extended EARFCNs go up to 262143, beyond a 16-bit member.
  std::uint32_t downlinkEarfcn;
  DsOrvantaLteTypes_channel_bandwidth_rb_e downlinkBandwidth;
  std::uint8_t additionalSpectrumEmission;
};
struct _DsOrvantaEnb_Sib2_Sib2Config {
  _DsOrvantaEnb_Sib2_RadioResourceConfigCommon radioResourceConfigCommon;
  _DsOrvantaEnb_Sib2_UeTimersAndConstants ueTimersAndConstants;
  _DsOrvantaEnb_Sib2_FreqInfo freqInfo;
  DsOrvantaLteTypes_time_alignment_timer_e timeAlignmentTimerDedicated;
};

// ---- SIB3 ----
struct _DsOrvantaEnb_Sib3_Sib3Config {
  DsOrvantaEnb_q_hyst_e qHyst;
  std::uint8_t threshServingLow;
  std::uint8_t cellReselectionPriority;
  // Separate from the SIB1 and SIB5 members of the same name: this one applies to neighbours on
  // the serving frequency, SIB1's to the cell itself and SIB5's to another carrier.
  std::int8_t qRxlevMin;
  DsOrvantaLteTypes_neigh_cell_config_e neighCellConfig;
  std::uint8_t tReselectionEutra;
  bool presenceAntennaPort1;
};

// ---- SIB5 ----
struct _DsOrvantaEnb_Sib5_EutranFreqRelation {
  std::uint32_t dlCarrierFrequency;
  std::int8_t qRxlevMin;
  std::uint8_t tReselectionEutra;
  // Applies when this carrier's cellReselectionPriority is above the serving one in SIB3;
  // threshXLow applies when it is below.
  std::uint8_t threshXHigh;
  std::uint8_t threshXLow;
  DsOrvantaLteTypes_allowed_measurement_bandwidth_e allowedMeasurementBandwidth;
  bool presenceAntennaPort1;
  DsOrvantaLteTypes_neigh_cell_config_e neighCellConfig;
  std::uint8_t cellReselectionPriority;
};
struct _DsOrvantaEnb_Sib5_Sib5Config {
  // With a count of 0 the single element means nothing. Three stored carriers give a count of 1
  // and an extra count of 2.
  _DsOrvantaEnb_Sib5_EutranFreqRelation eutranFreqRelationList[1];
  std::uint8_t eutranFreqRelationListCount;  // 0 or 1
  // Carriers stored beyond the one the record holds (reported, never read): 0 when all fit.
  std::uint8_t eutranFreqRelationExtraCount;
};

}  // namespace GBL
