#pragma once
// The data radio bearers and measurements the controllers hand to the RRC user module, and
// the per-QCI bearer defaults they are configured with.
//
//   GBL::ApplicationDrbConfig drb;
//   if (StackRrcUser::getDrbConfiguration(drb, setup.qciInfo.qciInfo.qci) != GBL::RESULT_SUCCESS) ...  // QCI 1..9
//
// Plain records, copied by value; every count says how many entries of its fixed array the
// sender meant (the hooks refuse a count above the room or above the entries carried, so an
// operation never reads past a list).

#include <cstdint>

#include "application/networkbuffer/NetworkbufferTypes.h"
#include "framework/common/GblBase.h"
#include "framework/datastore/enums/DsEnums.h"

namespace GBL {

inline constexpr unsigned kMaxRrcSetupConfigs = 8;  // RrcSetupList::config
inline constexpr unsigned kMaxMeasInfo = 20;        // RrcMeasInfoList::measInfo

// The QCI of a bearer with its maximum bit rate (the RLC AM entry carries `mbr`).
struct QciBearerInfo {
  std::uint32_t mbr;
  QciInfo qciInfo;
};

// One data radio bearer to set up.
struct RrcSetupConfig {
  std::uint8_t bearerId;
  std::uint32_t sgwTeId;
  std::uint8_t logicalChIdentity;
  QciBearerInfo qciInfo;
  RrcErbCfg rrcErbCfg;
};

struct RrcSetupList {
  std::uint8_t numConfigs;  // 0..kMaxRrcSetupConfigs
  RrcSetupConfig config[kMaxRrcSetupConfigs];
};

// What the UE measures: one E-UTRA carrier and up to 20 report configurations, report i
// identified by reportId[i] (as report configuration and measurement identity).
struct RrcMeasInfoList {
  RrcMeasurementObjectInfo objectInfo;
  std::uint16_t numMeasInfo;  // 0..kMaxMeasInfo
  std::uint16_t reportId[kMaxMeasInfo];
  RrcMeasurementReportInfo measInfo[kMaxMeasInfo];
};

// The logical-channel configuration type of a bearer: SRB1, SRB2, then the DRBs of QCI 1..9.
enum ApplicationLcCfgType_e : std::int32_t {
  ApplicationLcCfgType_srb1 = 0,
  ApplicationLcCfgType_srb2 = 1,
  ApplicationLcCfgType_drbQci1 = 2,  // QCI n: 1 + n
};

// The default configuration of a DRB of one QCI: the datastore's bearer configuration of
// that QCI (datastore numbering of every enumeration) with two values fixed per QCI. A part
// is meaningful only while its flag is set.
struct ApplicationDrbConfig {
  bool rlcAmPresent;
  bool rlcUmPresent;
  bool pdcpAmPresent;
  bool pdcpUmPresent;
  std::int32_t lcCfgType;  // ApplicationLcCfgType_e
  std::uint8_t priority;
  DsOrvantaEnb_prioritised_bit_rate_e prioritisedBitRate;
  DsOrvantaEnb_bucket_size_duration_e bucketSizeDuration;
  std::uint8_t logicalChannelGroup;
  DsOrvantaInternalTypes_erb_qos_bearer_type_e qosBearerType;
  struct {
    DsOrvantaEnb_t_poll_retransmit_e tPollRetransmit;
    DsOrvantaEnb_poll_pdu_e pollPdu;
    DsOrvantaEnb_poll_byte_e pollByte;
    DsOrvantaEnb_max_retx_threshold_e maxRetxThreshold;
    DsOrvantaLteTypes_t_reordering_e tReordering;
    DsOrvantaEnb_t_status_prohibit_e tStatusProhibit;
    DsOrvantaEnbInternal_rlc_direction_e direction;
  } rlcAm;
  struct {
    DsOrvantaLteTypes_sn_field_length_e ulSnFieldLength;
    DsOrvantaLteTypes_sn_field_length_e dlSnFieldLength;
    DsOrvantaLteTypes_t_reordering_e tReordering;
    DsOrvantaEnbInternal_rlc_direction_e direction;
  } rlcUm;
  struct {
    DsOrvantaEnb_discard_timer_e discardTimer;
    bool statusReportRequired;
  } pdcpAm;
  struct {
    DsOrvantaEnb_discard_timer_e discardTimer;
    DsOrvantaEnb_pdcp_sn_size_e pdcpSnSize;
  } pdcpUm;
};

}  // namespace GBL

namespace StackRrcUser {

// Fills `config` with the defaults of `qci` (1..9) from the datastore. RESULT_FAILURE,
// `config` untouched, for another QCI (warn "Unsupported QCI value %u") or when the record
// cannot be read. The parts whose flag the record leaves clear keep what `config` held.
// Any thread.
GBL::CmnResult getDrbConfiguration(GBL::ApplicationDrbConfig& config, unsigned char qci);

}  // namespace StackRrcUser
