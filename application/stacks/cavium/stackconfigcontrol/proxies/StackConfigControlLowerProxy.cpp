// The stack configuration control's lower link: one publish step over a table of
// {operation, topic, message}; the record shapes fill their messages through one filler
// each.

#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "cfgctrlLower.pb.h"
#include "framework/common/LoggingUtils.h"

namespace StackConfigControl {
namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_PROXY;

// Fillers per record shape; every message of a shape has the same field names.
template <class Message>
bool fill(Message& m, const GBL::StackRrcUser_ueStepCnf& r) {
  m.set_ueidx(r.ueIdx);
  m.set_result(NETWORKBUFFER::resultGBL2NETWORK(r.result));
  return true;
}
template <class Message>
bool fill(Message& m, const GBL::StackRrcUser_crntiStepCnf& r) {
  m.set_crnti(r.crnti);
  m.set_ueidx(r.ueIdx);
  m.set_result(NETWORKBUFFER::resultGBL2NETWORK(r.result));
  return true;
}
template <class Message>
bool fill(Message& m, const GBL::StackRrcUser_transactionCmpl& r) {
  m.set_ueidx(r.ueIdx);
  m.set_transactionid(r.transactionId);
  m.set_result(NETWORKBUFFER::resultGBL2NETWORK(r.result));
  return true;
}
template <class Message>
bool fill(Message& m, const GBL::StackRrcUser_secModeAnswer& r) {
  m.set_ueidx(r.ueIdx);
  m.set_transactionid(r.transactionId);
  return true;
}
bool fill(StackCfgCtrlLowerPB::RrcConnSetupCmpl& m, const GBL::StackRrcUser_connSetupCmpl& r) {
  if (r.nasMsg.len > GBL::kStackNasMsgBytes) {
    ENB_LOG_ERROR(kLog, "NAS length %u above %u, not reported", r.nasMsg.len, GBL::kStackNasMsgBytes);
    return false;
  }
  m.set_ueidx(r.ueIdx);
  m.set_transactionid(r.transactionId);
  m.set_selectedplmnid(r.selectedPlmnId);
  m.mutable_nasmsg()->set_len(r.nasMsg.len);
  m.mutable_nasmsg()->set_data(r.nasMsg.data, r.nasMsg.len);
  m.set_result(NETWORKBUFFER::resultGBL2NETWORK(r.result));
  return true;
}
bool fill(StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd& m, const GBL::StackRrcUser_radioLinkFailureInd& r) {
  m.set_ueidx(r.ueIdx);
  return true;
}

bool fill(StackCfgCtrlLowerPB::StackRrcUser_pdcpDataFwdSnRsp& m, const GBL::StackRrcUser_pdcpDataFwdSnRsp& r) {
  if (r.numBearers > GBL::kMaxForwardedBearers) {
    ENB_LOG_ERROR(kLog, "SN status of %u bearers above %u, not reported", r.numBearers, GBL::kMaxForwardedBearers);
    return false;
  }
  m.set_ueidx(r.ueIdx);
  auto* list = m.mutable_bearersn();
  list->set_numbearers(r.numBearers);
  for (unsigned i = 0; i < r.numBearers; ++i) {
    const GBL::StackRrcUser_pdcpBearerSn& in = r.bearer[i];
    auto* item = list->add_bearer();
    item->set_bearerid(in.bearerId);
    auto* sn = item->mutable_sninfo();
    sn->set_ulsn(in.ulSn);
    sn->set_ulhfn(in.ulHfn);
    sn->set_dlsn(in.dlSn);
    sn->set_dlhfn(in.dlHfn);
    sn->set_pdulen(in.pduLen);
    sn->set_pdu(in.pdu, sizeof in.pdu);
  }
  return true;
}

template <class Message, class Record>
GBL::CmnResult publishReport(const char* topic, GBL::ChannelId_e channel, const Record& record) {
  ENB_LOG_DEBUG(kLog, "fromChannelId = %u, topic = %s", static_cast<unsigned>(channel), topic);
  Message message;
  message.set_channelid(channel);
  if (!fill(message, record)) return GBL::RESULT_FAILURE;
  const GBL::CmnResult result = Networkbuffer::NetworkbufferInterface::get().getBase()->publish(topic, message);
  return result == GBL::RESULT_FAILURE ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
}

}  // namespace

// One row per report: operation, record, message, topic.
#define STCK_CFG_CTRL_REPORTS(X)                                                                                      \
  X(rrcConnectionSetupComplete, StackRrcUser_connSetupCmpl, RrcConnSetupCmpl, "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE") \
  X(rrcConnectionReconfigureComplete, StackRrcUser_connReconfCmpl, StackRrcUser_connReconfCmpl,                       \
    "STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE")                                                              \
  X(sendRrcConnectionReestComplete, StackRrcUser_connReestCmpl, StackRrcUser_connReestCmpl,                           \
    "STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE")                                                                    \
  X(rrcConnectionReleaseComplete, StackRrcUser_connReleaseCmpl, StackRrcUser_connReleaseCmpl,                         \
    "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE")                                                                  \
  X(rrcRlcMacPhySetupCnf, StackRrcUser_rlcMacPhySetupCnf, RlcMacPhySetupCnf, "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF")    \
  X(rrcRlcMacPhyHoSetupCnf, StackRrcUser_rlcMacPhyHoSetupCnf, RlcMacPhyHoSetupCnf,                                    \
    "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF")                                                                         \
  X(rrcRlcMacPhyReconfCnf, StackRrcUser_rlcMacPhyReconfCnf, RlcMacPhyReconfCnf, "STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF") \
  X(rrcRlcMacReEstCnf, StackRrcUser_rlcMacReEstCnf, RlcMacReEstCnf, "STCK_CFG_CTRL_MAC_REEST_CNF")                      \
  X(rrcRlcMacPhyReleaseCnf, StackRrcUser_rlcMacPhyReleaseCnf, StackRrcUser_rlcMacPhyReleaseCnf,                       \
    "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF")                                                                          \
  X(rrcPdcpSetupCnf, StackRrcUser_pdcpSetupCnf, PdcpSetupCnf, "STCK_CFG_CTRL_PDCP_SETUP_CNF")                          \
  X(rrcPdcpHoSetupCnf, StackRrcUser_pdcpHoSetupCnf, StackRrcUser_pdcpHoSetupCnf, "STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF") \
  X(rrcPdcpReconfCnf, StackRrcUser_pdcpReconfCnf, StackRrcUser_pdcpReconfCnf, "STCK_CFG_CTRL_PDCP_RECONFIG_CNF")       \
  X(rrcPdcpReleaseCnf, StackRrcUser_pdcpReleaseCnf, StackRrcUser_pdcpReleaseCnf, "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM") \
  X(radioLinkFailureInd, StackRrcUser_radioLinkFailureInd, StackRrcUser_radioLinkfailureInd,                          \
    "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND")                                                                            \
  X(rrcPdcpDataFwdSnRsp, StackRrcUser_pdcpDataFwdSnRsp, StackRrcUser_pdcpDataFwdSnRsp,                                \
    "STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP")                                                                      \
  X(securityModeComplete, StackRrcUser_secModeCmpl, StackRrcUser_secModeCmpl, "STCK_CFG_CTRL_SECURITY_MODE_COMPLETE")  \
  X(securityModeFailure, StackRrcUser_secModeFail, StackRrcUser_secModeFail, "STCK_CFG_CTRL_SECURITY_MODE_FAILURE")

#define STCK_CFG_CTRL_DEFINE(operation, record, message, topic)                                                \
  GBL::CmnResult StackConfigControlLowerProxy::operation(GBL::ChannelId_e channel, const GBL::record& r) {     \
    return publishReport<StackCfgCtrlLowerPB::message>(topic, channel, r);                                     \
  }
STCK_CFG_CTRL_REPORTS(STCK_CFG_CTRL_DEFINE)
#undef STCK_CFG_CTRL_DEFINE

}  // namespace StackConfigControl
