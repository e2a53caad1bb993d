// The relay link to the data session control: one DscPsRelayPB message per report.

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "framework/common/LoggingUtils.h"
#include "proxies/dscPsRelay.pb.h"

namespace DataSessionControl {
namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_PROXY;

GBL::CmnResult publish(const char* topic, google::protobuf::Message const& message) {
  auto* sender = Networkbuffer::NetworkbufferInterface::get().getBase();
  return sender != nullptr ? sender->publish(topic, message) : GBL::RESULT_FAILURE;
}

// A completion: the UE and the result, around what `fill` adds (the list of the setups).
template <class Message, class Record, class Fill>
GBL::CmnResult publishCompletion(const char* topic, GBL::ChannelId_e channel, Record const& record, Fill fill) {
  Message message;
  message.set_channelid(channel);
  message.set_ueidx(record.ueIdx);
  fill(message);
  message.set_result(NETWORKBUFFER::resultGBL2NETWORK(record.result));
  return publish(topic, message);
}

// The four completions that carry only the UE and the result.
template <class Message, class Record>
GBL::CmnResult publishResult(const char* topic, GBL::ChannelId_e channel, Record const& record) {
  return publishCompletion<Message>(topic, channel, record, [](Message&) {});
}

// A list longer than the record holds is refused with a line of the completion `op`.
bool countFits(unsigned count, const char* topic, const char* op) {
  if (count <= GBL::kMaxBearers) return true;
  ENB_LOG_ERROR_AS(op, kLog, "%s: %u bearers in a list of %u, not published", topic, count, GBL::kMaxBearers);
  return false;
}

}  // namespace

GBL::CmnResult DscPsRelayProxy::sendTunnelSetupComplete(GBL::ChannelId_e channel,
                                                        GBL::StackPsRelay_tunnelSetupCmpl const& record) {
  constexpr const char* kTopic = "DSC_PSRELAY_SEND_TUNNEL_SETUP_COMPLETE";
  const GBL::S1apResponseList& list = record.s1apResponseList;
  if (!countFits(list.numConfigs, kTopic, __func__)) return GBL::RESULT_FAILURE;
  using Message = DscPsRelayPB::StackPsRelay_tunnelSetupCmpl;
  return publishCompletion<Message>(kTopic, channel, record, [&list](Message& message) {
    DscPsRelayPB::S1apResponseList* out = message.mutable_s1apresponselist();
    out->set_numconfigs(list.numConfigs);
    for (unsigned i = 0; i < list.numConfigs; ++i) {
      DscPsRelayPB::S1apResponseConfig* item = out->add_config();
      item->set_bearerid(list.config[i].bearerId);
      item->set_gtpteid(list.config[i].gtpTeId);
      item->set_type(NETWORKBUFFER::applicationIpAddressTypeToPB(list.config[i].type));
    }
  });
}

GBL::CmnResult DscPsRelayProxy::sendTunnelHoSetupComplete(GBL::ChannelId_e channel,
                                                          GBL::StackPsRelay_tunnelHoSetupCmpl const& record) {
  constexpr const char* kTopic = "DSC_PSRELAY_SEND_TUNNEL_HO_SETUP_COMPLETE";
  const GBL::GtpHandinResponseList& list = record.responseList;
  if (!countFits(list.numBearers, kTopic, __func__)) return GBL::RESULT_FAILURE;
  using Message = DscPsRelayPB::StackPsRelay_tunnelHoSetupCmpl;
  return publishCompletion<Message>(kTopic, channel, record, [&list](Message& message) {
    DscPsRelayPB::GtpHandinResponseList* out = message.mutable_responselist();
    out->set_numbearers(list.numBearers);
    for (unsigned i = 0; i < list.numBearers; ++i) {
      const GBL::GtpHandinResponseItem& in = list.bearer[i];
      DscPsRelayPB::GtpHandinResponseItem* item = out->add_bearer();
      item->set_bearerid(in.bearerId);
      item->set_enbteid(in.enbTeId);
      item->set_enbulfwdteid(in.enbUlFwdTeId);
      item->set_enbdlfwdteid(in.enbDlFwdTeId);
      item->set_enbtransportlayeraddresstype(
          NETWORKBUFFER::applicationIpAddressTypeToPB(in.enbTransportLayerAddressType));
    }
  });
}

GBL::CmnResult DscPsRelayProxy::sendTunnelDataFwdSetupComplete(GBL::ChannelId_e channel,
                                                               GBL::StackPsRelay_tunnelDataFwdSetupCmpl const& record) {
  return publishResult<DscPsRelayPB::StackPsRelay_tunnelDataFwdSetupCmpl>(
      "DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_SETUP_COMPLETE", channel, record);
}
GBL::CmnResult DscPsRelayProxy::sendTunnelDataFwdReleaseComplete(
    GBL::ChannelId_e channel, GBL::StackPsRelay_tunnelDataFwdReleaseCmpl const& record) {
  return publishResult<DscPsRelayPB::StackPsRelay_tunnelDataFwdReleaseCmpl>(
      "DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_RELEASE_COMPLETE", channel, record);
}
GBL::CmnResult DscPsRelayProxy::sendTunnelReleaseComplete(GBL::ChannelId_e channel,
                                                          GBL::StackPsRelay_tunnelReleaseCmpl const& record) {
  return publishResult<DscPsRelayPB::StackPsRelay_tunnelReleaseCmpl>("DSC_PSRELAY_SEND_TUNNEL_RELEASE_COMPLETE",
                                                                      channel, record);
}
GBL::CmnResult DscPsRelayProxy::sendUeReleaseComplete(GBL::ChannelId_e channel,
                                                      GBL::StackPsRelay_ueReleaseCmpl const& record) {
  return publishResult<DscPsRelayPB::StackPsRelay_ueReleaseCmpl>("DSC_PSRELAY_SEND_UE_RELEASE_COMPLETE", channel,
                                                                  record);
}

GBL::CmnResult DscPsRelayProxy::sendUeInactivityIndication(GBL::ChannelId_e channel, GBL::UeInactivityInd const& record) {
  DscPsRelayPB::UeInactivityInd message;
  message.set_channelid(channel);
  message.set_ueidx(record.ueIdx);
  return publish("DSC_PSRELAY_UE_INACTIVITY_INDICATION", message);
}

}  // namespace DataSessionControl
