#pragma once
// Plain records of the UE-specific configuration access module: SRB1, SRB2, the UE eGTP
// configuration, the data radio bearers of QCI 1 to 9, and the UE-dedicated MAC and PHY
// defaults and the measurement configuration of a cell (member naming: DsRecordTypes.h).
//
// The nine bearer records share one layout, so they are one type: the bearer procedures
// handle every QCI through one code path. The record definitions name the members two ways
// (QCI 9, 8, 7, 6, 2 and 1: drbLogicalChannelConfig, drbRlcUmConfigPresent, ...; QCI 5, 4
// and 3: logicalChannelConfig, rlcUmValid, ...); the first spelling is kept for all nine.
// Each per-QCI name (GBL::_DsOrvantaEnb_DrbQCI<n>Config_DrbQCI<n> and its sub-records) is an
// alias of the shared type.

#include <cstdint>

#include "framework/datastore/enums/DsEnums.h"

namespace GBL {

// ---- signalling radio bearers ----
struct _DsOrvantaEnb_SrbRlcAmConfig {
  DsOrvantaEnb_t_poll_retransmit_e tPollRetransmit;
  DsOrvantaEnb_poll_pdu_e pollPdu;
  DsOrvantaEnb_poll_byte_e pollByte;
  DsOrvantaEnb_max_retx_threshold_e maxRetxThreshold;
  DsOrvantaLteTypes_t_reordering_e tReordering;
  DsOrvantaEnb_t_status_prohibit_e tStatusProhibit;
};
// The logical-channel settings of every bearer, signalling or data.
struct _DsOrvantaEnb_LogicalChannelConfig {
  std::uint8_t priority;
  DsOrvantaEnb_prioritised_bit_rate_e prioritisedBitRate;
  DsOrvantaEnb_bucket_size_duration_e bucketSizeDuration;
  std::uint8_t logicalChannelGroup;
};
using _DsOrvantaEnb_SrbLogicalChannelConfig = _DsOrvantaEnb_LogicalChannelConfig;
struct _DsOrvantaEnb_Srb1Config_Srb1Config {
  _DsOrvantaEnb_SrbRlcAmConfig srb1RlcAmConfig;
  _DsOrvantaEnb_SrbLogicalChannelConfig srb1LogicalChannelConfig;
};
struct _DsOrvantaEnb_Srb2Config_Srb2Config {
  _DsOrvantaEnb_SrbRlcAmConfig srb2RlcAmConfig;
  _DsOrvantaEnb_SrbLogicalChannelConfig srb2LogicalChannelConfig;
};

// ---- UE eGTP configuration (one entry per configuration type) ----
struct _DsOrvantaEnb_EgtpConfig_EgtpConfig {
  DsOrvantaEnbInternal_erb_egtp_cfg_type_e egtpConfigType;
  std::uint16_t deliveryOrder;
};

// ---- data radio bearers ----
using _DsOrvantaEnb_DrbLogicalChannelConfig = _DsOrvantaEnb_LogicalChannelConfig;
struct _DsOrvantaEnb_DrbRlcUmConfig {
  DsOrvantaLteTypes_sn_field_length_e uplinkSnFieldLength;
  DsOrvantaLteTypes_sn_field_length_e downlinkSnFieldLength;
  DsOrvantaLteTypes_t_reordering_e tReordering;
  DsOrvantaEnbInternal_rlc_direction_e rlcDirection;  // always "both": no leaf
};
struct _DsOrvantaEnb_DrbRlcAmConfig {
  DsOrvantaEnb_t_poll_retransmit_e tPollRetransmit;
  DsOrvantaEnb_poll_pdu_e pollPdu;
  DsOrvantaEnb_poll_byte_e pollByte;
  DsOrvantaEnb_max_retx_threshold_e maxRetxThreshold;
  DsOrvantaLteTypes_t_reordering_e tReordering;
  DsOrvantaEnb_t_status_prohibit_e tStatusProhibit;
  DsOrvantaEnbInternal_rlc_direction_e rlcDirection;  // always "both": no leaf
};
// Both PDCP sub-records take "discard-timer" from the one pdcp-config container.
struct _DsOrvantaEnb_DrbPdcpUmConfig {
  DsOrvantaEnb_discard_timer_e discardTimer;
  DsOrvantaEnb_pdcp_sn_size_e pdcpSnSize;
};
struct _DsOrvantaEnb_DrbPdcpAmConfig {
  DsOrvantaEnb_discard_timer_e discardTimer;
  bool statusReportRequired;
};
// A flag is 1 when the sub-record before it was read completely (from its container, or
// from the QCI's defaults where every leaf has one and the container is absent).
struct _DsOrvantaEnb_DrbConfig {
  _DsOrvantaEnb_DrbLogicalChannelConfig drbLogicalChannelConfig;
  _DsOrvantaEnb_DrbRlcUmConfig drbRlcUmConfig;
  bool drbRlcUmConfigPresent;
  _DsOrvantaEnb_DrbRlcAmConfig drbRlcAmConfig;
  bool drbRlcAmConfigPresent;
  _DsOrvantaEnb_DrbPdcpUmConfig drbPdcpUmConfig;
  bool drbPdcpUmConfigPresent;
  _DsOrvantaEnb_DrbPdcpAmConfig drbPdcpAmConfig;
  bool drbPdcpAmConfigPresent;
};

// ---- UE-dedicated MAC defaults of a cell ----
struct _DsOrvantaEnb_MacConfig_MacUlSchConfig {
  DsOrvantaEnb_max_harq_tx_e maxHarqTx;
  DsOrvantaEnb_periodic_bsr_timer_e periodicBsrTimer;
  DsOrvantaEnb_retx_bsr_timer_e retxBsrTimer;
  bool ttiBundling;
};
struct _DsOrvantaEnb_MacConfig_MacConfig {
  _DsOrvantaEnb_MacConfig_MacUlSchConfig macUlSchConfig;  // the mac container's "ul-sch-config"
  DsOrvantaLteTypes_time_alignment_timer_e timeAlignmentTimerDedicated;
};

// ---- UE-dedicated PHY defaults of a cell ----
struct _DsOrvantaEnb_PhyConfig_PdschConfigDedicated {
  DsOrvantaEnb_p_a_e pA;
};
struct _DsOrvantaEnb_PhyConfig_PuschConfigDedicated {
  std::uint8_t betaOffsetAckIndex;
  std::uint8_t betaOffsetRiIndex;
  std::uint8_t betaOffsetCqiIndex;
};
struct _DsOrvantaEnb_PhyConfig_UplinkPowerControlDedicated {
  bool deltaMcsEnabled;
  bool accumulationEnabled;
  std::uint8_t pSrsOffset;
  DsOrvantaLteTypes_filter_coefficient_e filterCoefficient;
  std::int8_t p0UePucch;
  std::int8_t p0UePusch;
};
// The one leaf of the dedicated "phy" container itself.
struct _DsOrvantaEnb_PhyConfig_CqiReportConfig {
  std::int8_t nominalPdschRsEpreOffset;
};
struct _DsOrvantaEnb_PhyConfig_SchedulingReqConfig {
  DsOrvantaEnb_dsr_trans_max_e dsrTransMax;
};
struct _DsOrvantaEnb_PhyConfig_AntennaInfo {
  DsOrvantaEnb_transmission_mode_e transmissionMode;
};
struct _DsOrvantaEnb_PhyConfig_PhyConfig {
  DsOrvantaLteTypes_duplex_mode_e duplexMode;  // the cell's rf
  _DsOrvantaEnb_PhyConfig_PdschConfigDedicated pdschConfigDedicated;
  _DsOrvantaEnb_PhyConfig_PuschConfigDedicated pPuschConfigDedicated;
  _DsOrvantaEnb_PhyConfig_UplinkPowerControlDedicated uplinkPowerControlDedicated;
  _DsOrvantaEnb_PhyConfig_CqiReportConfig cqiReportConfig;
  _DsOrvantaEnb_PhyConfig_SchedulingReqConfig schedulingReqConfig;
  _DsOrvantaEnb_PhyConfig_AntennaInfo antennaInfo;
};

// ---- measurement configuration of a cell ----
struct _DsOrvantaEnb_MeasConfig_ObjectConfigHandover {
  std::uint32_t downlinkEarfcn;  // the cell's rf
  DsOrvantaLteTypes_allowed_measurement_bandwidth_e dlBandwidth;
  bool presenceAntennaPort1;  // the cell's intra-frequency carrier
  DsOrvantaLteTypes_neigh_cell_config_e neighCellConfig;
};
struct _DsOrvantaEnb_MeasConfig_MeasConfigHandoverPermanent {
  std::uint16_t reserved1;  // no leaf: 0
  std::int8_t a3Offset;  // -30..30 (half dB), signed as its meaning
  bool a3ReportOnLeave;
  std::uint32_t reserved2;  // no leaf: 0
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;
  DsOrvantaLteUeMeasurements_report_quantity_e reportQuantity;
  std::uint8_t maxReportCells;
  DsOrvantaLteUeMeasurements_report_interval_e reportInterval;
  DsOrvantaLteUeMeasurements_report_amount_e reportAmount;
};
struct _DsOrvantaEnb_MeasConfig_MeasConfigHandoverA3 {
  bool enabled;
  std::uint16_t hysteresis;
  DsOrvantaLteUeMeasurements_trigger_quantity_e triggerQuantity;
};
// The A2 and A5 events: present when their marker is stored; the rest is fixed.
struct _DsOrvantaEnb_MeasConfig_MeasConfigHandoverEvent {
  bool nonExistingLeafToMimicOptionalStruct;
  std::uint8_t reserved[3];  // no leaf: 0
  DsOrvantaLteUeMeasurements_trigger_quantity_e triggerQuantity;  // fixed "rsrp"
};
using _DsOrvantaEnb_MeasConfig_MeasConfigHandoverA2 = _DsOrvantaEnb_MeasConfig_MeasConfigHandoverEvent;
using _DsOrvantaEnb_MeasConfig_MeasConfigHandoverA5 = _DsOrvantaEnb_MeasConfig_MeasConfigHandoverEvent;
struct _DsOrvantaEnb_MeasConfig_ObjectConfigA4 {
  bool nonExistingLeafToMimicOptionalStruct;
  std::uint16_t carrierFreq;  // fixed 42000
  DsOrvantaLteTypes_allowed_measurement_bandwidth_e allowedMeasBandwidth;  // fixed "6"
};
struct _DsOrvantaEnb_MeasConfig_MeasConfigA4 {
  bool nonExistingLeafToMimicOptionalStruct;
  std::uint16_t reserved1;  // no leaf: 0
  std::uint16_t reserved2;  // no leaf: 0
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;  // fixed "0"
};
struct _DsOrvantaEnb_MeasConfig_MeasConfig {
  bool handoutEnabled;
  _DsOrvantaEnb_MeasConfig_ObjectConfigHandover objectConfigHandover;
  _DsOrvantaEnb_MeasConfig_MeasConfigHandoverPermanent measConfigHandoverPermanent;
  _DsOrvantaEnb_MeasConfig_MeasConfigHandoverA2 measConfigHandoverA2;
  bool measConfigHandoverA2Present;
  _DsOrvantaEnb_MeasConfig_MeasConfigHandoverA3 measConfigHandoverA3;
  bool measConfigHandoverA3Present;
  _DsOrvantaEnb_MeasConfig_MeasConfigHandoverA5 measConfigHandoverA5;
  bool measConfigHandoverA5Present;
  _DsOrvantaEnb_MeasConfig_ObjectConfigA4 objectConfigA4;
  bool objectConfigA4Present;
  _DsOrvantaEnb_MeasConfig_MeasConfigA4 measConfigA4;
  bool measConfigA4Present;
};

#define DS_DRB_QCI_ALIASES(n)                                                                 \
  using _DsOrvantaEnb_DrbQCI##n##Config_DrbQCI##n = _DsOrvantaEnb_DrbConfig;                  \
  using _DsOrvantaEnb_DrbQCI##n##Config_DrbLogicalChannelConfig = _DsOrvantaEnb_DrbLogicalChannelConfig; \
  using _DsOrvantaEnb_DrbQCI##n##Config_DrbRlcUmConfig = _DsOrvantaEnb_DrbRlcUmConfig;        \
  using _DsOrvantaEnb_DrbQCI##n##Config_DrbRlcAmConfig = _DsOrvantaEnb_DrbRlcAmConfig;        \
  using _DsOrvantaEnb_DrbQCI##n##Config_DrbPdcpUmConfig = _DsOrvantaEnb_DrbPdcpUmConfig;      \
  using _DsOrvantaEnb_DrbQCI##n##Config_DrbPdcpAmConfig = _DsOrvantaEnb_DrbPdcpAmConfig;
DS_DRB_QCI_ALIASES(1)
DS_DRB_QCI_ALIASES(2)
DS_DRB_QCI_ALIASES(3)
DS_DRB_QCI_ALIASES(4)
DS_DRB_QCI_ALIASES(5)
DS_DRB_QCI_ALIASES(6)
DS_DRB_QCI_ALIASES(7)
DS_DRB_QCI_ALIASES(8)
DS_DRB_QCI_ALIASES(9)
#undef DS_DRB_QCI_ALIASES

}  // namespace GBL
