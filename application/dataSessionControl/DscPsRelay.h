#pragma once
// The data session control's packet-switched relay link: the relay's completions (tunnel
// setup, handover tunnel setup, data-forwarding setup and release, tunnel release, UE
// release) and the UE inactivity indication, each copied into its DscPsRelayPB message
// ("dscPsRelay.proto") and published on its topic ("<topic>.<instance>").
//
//   GBL::StackPsRelay_ueReleaseCmpl done{3, GBL::RESULT_SUCCESS};
//   DataSessionControl::DscPsRelayInterface::get().getBase()->sendUeReleaseComplete(GBL::ChannelId_stackUplane, done);
//
// Every operation returns RESULT_SUCCESS when the broker link took the message and
// RESULT_FAILURE when it did not (no connection, or a message the serialiser refused);
// nothing is queued or retried. A list count above kMaxBearers is refused (nothing is
// published) rather than read past the record. Results map 0..6 to themselves, anything
// else to RESULT_FAILURE; address types outside 0..3 to IpAddrType_unknown ("BAD
// CONVERSION"). No state, no lock; any thread.

#include <cstdint>

#include "application/networkbuffer/NetworkbufferTypes.h"
#include "framework/common/GblBase.h"
#include "framework/common/IpAddress.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {

struct S1apResponseConfig {
  std::uint8_t bearerId;
  std::uint32_t gtpTeId;
  IpAddrType type;
};
struct S1apResponseList {
  std::uint8_t numConfigs;  // 0..kMaxBearers
  S1apResponseConfig config[kMaxBearers];
};
struct StackPsRelay_tunnelSetupCmpl {
  std::uint8_t ueIdx;
  S1apResponseList s1apResponseList;
  CmnResult result;
};

struct GtpHandinResponseItem {
  std::uint8_t bearerId;
  std::uint32_t enbTeId;
  std::uint32_t enbUlFwdTeId;
  std::uint32_t enbDlFwdTeId;
  IpAddrType enbTransportLayerAddressType;
};
struct GtpHandinResponseList {
  std::uint8_t numBearers;  // 0..kMaxBearers
  GtpHandinResponseItem bearer[kMaxBearers];
};
struct StackPsRelay_tunnelHoSetupCmpl {
  std::uint8_t ueIdx;
  GtpHandinResponseList responseList;
  CmnResult result;
};

struct StackPsRelay_tunnelReleaseCmpl {
  std::uint8_t ueIdx;
  CmnResult result;
};
struct StackPsRelay_ueReleaseCmpl {
  std::uint8_t ueIdx;
  CmnResult result;
};
struct StackPsRelay_tunnelDataFwdSetupCmpl {
  std::uint8_t ueIdx;
  CmnResult result;
};
struct StackPsRelay_tunnelDataFwdReleaseCmpl {
  std::uint8_t ueIdx;
  CmnResult result;
};
struct UeInactivityInd {
  std::uint8_t ueIdx;
};

}  // namespace GBL

namespace DataSessionControl {

class DscPsRelayBase : public GBL::Base {
 public:
  // "DSC_PSRELAY_SEND_TUNNEL_SETUP_COMPLETE"
  virtual GBL::CmnResult sendTunnelSetupComplete(GBL::ChannelId_e fromChannelId,
                                                 GBL::StackPsRelay_tunnelSetupCmpl const& record) = 0;
  // "DSC_PSRELAY_SEND_TUNNEL_HO_SETUP_COMPLETE"
  virtual GBL::CmnResult sendTunnelHoSetupComplete(GBL::ChannelId_e fromChannelId,
                                                   GBL::StackPsRelay_tunnelHoSetupCmpl const& record) = 0;
  // "DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_SETUP_COMPLETE"
  virtual GBL::CmnResult sendTunnelDataFwdSetupComplete(GBL::ChannelId_e fromChannelId,
                                                        GBL::StackPsRelay_tunnelDataFwdSetupCmpl const& record) = 0;
  // "DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_RELEASE_COMPLETE"
  virtual GBL::CmnResult sendTunnelDataFwdReleaseComplete(GBL::ChannelId_e fromChannelId,
                                                          GBL::StackPsRelay_tunnelDataFwdReleaseCmpl const& record) = 0;
  // "DSC_PSRELAY_SEND_TUNNEL_RELEASE_COMPLETE"
  virtual GBL::CmnResult sendTunnelReleaseComplete(GBL::ChannelId_e fromChannelId,
                                                   GBL::StackPsRelay_tunnelReleaseCmpl const& record) = 0;
  // "DSC_PSRELAY_SEND_UE_RELEASE_COMPLETE"
  virtual GBL::CmnResult sendUeReleaseComplete(GBL::ChannelId_e fromChannelId,
                                               GBL::StackPsRelay_ueReleaseCmpl const& record) = 0;
  // "DSC_PSRELAY_UE_INACTIVITY_INDICATION"
  virtual GBL::CmnResult sendUeInactivityIndication(GBL::ChannelId_e fromChannelId, GBL::UeInactivityInd const& record) = 0;
};

class DscPsRelayProxy : public DscPsRelayBase {
 public:
  GBL::CmnResult sendTunnelSetupComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelSetupCmpl const&) override;
  GBL::CmnResult sendTunnelHoSetupComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelHoSetupCmpl const&) override;
  GBL::CmnResult sendTunnelDataFwdSetupComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelDataFwdSetupCmpl const&) override;
  GBL::CmnResult sendTunnelDataFwdReleaseComplete(GBL::ChannelId_e,
                                                  GBL::StackPsRelay_tunnelDataFwdReleaseCmpl const&) override;
  GBL::CmnResult sendTunnelReleaseComplete(GBL::ChannelId_e, GBL::StackPsRelay_tunnelReleaseCmpl const&) override;
  GBL::CmnResult sendUeReleaseComplete(GBL::ChannelId_e, GBL::StackPsRelay_ueReleaseCmpl const&) override;
  GBL::CmnResult sendUeInactivityIndication(GBL::ChannelId_e, GBL::UeInactivityInd const&) override;
};

class DscPsRelayInterface final : public GBL::Facade<DscPsRelayInterface, DscPsRelayBase, DscPsRelayProxy> {
 public:
  using Facade::Facade;
};

}  // namespace DataSessionControl
