#pragma once
// The relay's request records: plain fixed-size records, copied bytewise, that carry one
// tunnel request of the data session control from the broker hook through the relay's
// channel to the handlers on reactor 3. Every list has room for kMaxBearers entries and a
// count of the valid ones from the first on; a producer clears a record before filling it,
// so entries beyond the count are zero. Counts and UE indexes are checked by the consumer
// (the relay's handlers refuse a count above kMaxBearers and a UE index outside the table).

#include <cstdint>

#include "application/networkbuffer/NetworkbufferTypes.h"
#include "framework/common/IpAddress.h"

namespace GBL {

// One E-RAB of a tunnel setup.
struct TunnelSetupConfig {
  std::uint8_t bearerId;
  IpAddressH remoteIpAddr;  // the serving gateway's GTP-U address
  std::uint32_t remoteTeId;
  std::uint8_t qci;
  RrcErbCfg rrcErbCfg;
};
struct TunnelSetupList {
  std::uint8_t numConfigs;
  TunnelSetupConfig config[kMaxBearers];
};
// Request kind 1.
struct StackPsRelay_tunnelSetupReq {
  std::uint8_t ueIdx;
  std::uint16_t crnti;
  std::uint8_t first;  // 1: the UE's first tunnel setup
  TunnelSetupList tunnelList;
};

// One E-RAB of a UE handed in.
struct GtpHandinSetupItem {
  std::uint8_t bearerId;
  IpAddressH sgwTransportLayerAddress;
  std::uint32_t sgwTeId;
  RrcErbCfg rrcErbCfg;
  std::uint8_t dlForwardEnabled;
  std::uint8_t ulForwardEnabled;
};
struct GtpHandinSetupList {
  std::uint8_t numBearers;
  GtpHandinSetupItem bearer[kMaxBearers];
};
// Request kind 2.
struct StackPsRelay_tunnelHoSetupReq {
  std::uint8_t ueIdx;
  std::uint16_t crnti;
  std::uint8_t first;
  GtpHandinSetupList tunnelList;
};

// Request kind 3: the listed bearers' tunnels, of the UE the request names by the C-RNTI its
// tunnel set-up named (0: none named, as from a sender that leaves the field out).
struct StackPsRelay_tunnelReleaseReq {
  std::uint8_t ueIdx;
  BearerList tunnelList;
  std::uint16_t crnti;
};
// Request kind 4: every tunnel of the UE.
struct StackPsRelay_ueReleaseReq {
  std::uint8_t ueIdx;
};

// Presence bits of the forwarding masks.
inline constexpr std::uint16_t kFwdDlPresent = 0x0001;
inline constexpr std::uint16_t kFwdUlPresent = 0x0002;

struct TunnelForwardEndpoint {
  IpAddressH transportLayerAddress;
  std::uint32_t teid;
};
struct TunnelForwardEndpointInfo {
  std::uint16_t presence;  // kFwdUlPresent: ulGtpFwdInfo, kFwdDlPresent: dlGtpFwdInfo
  TunnelForwardEndpoint ulGtpFwdInfo;
  TunnelForwardEndpoint dlGtpFwdInfo;
};
struct HandoverConfigItem {
  std::uint8_t bearerId;
  TunnelForwardEndpointInfo gtpFwdInfo;
};
struct HandoverConfigList {
  std::uint8_t numBearers;
  HandoverConfigItem bearer[kMaxBearers];
};
// Request kind 5.
struct StackPsRelay_tunnelDataFwdSetupReq_t {
  std::uint8_t ueIdx;
  HandoverConfigList tunnelList;
};

struct GtpHandoverReleaseItem {
  std::uint8_t bearerId;
  std::uint16_t presence;  // kFwdUlPresent: ulEnbTeId, kFwdDlPresent: dlEnbTeId
  IpAddressH sgwTransportLayerAddress;
  std::uint32_t ulEnbTeId;
  std::uint32_t dlEnbTeId;
};
struct GtpHandoverReleaseList {
  std::uint8_t numBearers;
  GtpHandoverReleaseItem bearer[kMaxBearers];
};
// Request kind 6.
struct StackPsRelay_tunnelDataFwdReleaseReq_t {
  std::uint8_t ueIdx;
  GtpHandoverReleaseList tunnelList;
};

}  // namespace GBL
