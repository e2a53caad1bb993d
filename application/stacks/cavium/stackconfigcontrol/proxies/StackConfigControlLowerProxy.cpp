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
bool fill(StackCfgCtrlLowerPB::RrcConnSetupCmpl& m, const GBL::RrcConnSetupCmpl& r) {
  if (r.nasMsg.len > GBL::kStackNasMsgBytes) {
    // a line of the one operation that reports this record
    ENB_LOG_ERROR_AS("rrcConnectionSetupComplete", kLog,
                     "NAS length %u above %u, not reported", r.nasMsg.len, GBL::kStackNasMsgBytes);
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
bool fill(StackCfgCtrlLowerPB::StackRrcUser_deleteContextCmpl& m, const GBL::StackRrcUser_deleteContextCmpl& r) {
  m.set_crnti(r.crnti);
  m.set_result(NETWORKBUFFER::resultGBL2NETWORK(r.result));
  return true;
}
bool fill(StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd& m, const GBL::StackRrcUser_radioLinkfailureInd& r) {
  m.set_ueidx(r.ueIdx);
  return true;
}

bool fill(StackCfgCtrlLowerPB::StackRrcUser_pdcpDataFwdSnRsp& m, const GBL::StackRrcUser_pdcpDataFwdSnRsp& r) {
  if (r.numBearers > GBL::kMaxForwardedBearers) {
    ENB_LOG_ERROR_AS("rrcPdcpDataFwdSnRsp", kLog,
                     "SN status of %u bearers above %u, not reported", r.numBearers, GBL::kMaxForwardedBearers);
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

// The link writes no line of its own on this path: the broker link logs a publish it could
// not make, the caller logs the failure.
template <class Message, class Record>
GBL::CmnResult publishReport(const char* topic, GBL::ChannelId_e channel, const Record& record) {
  Message message;
  message.set_channelid(channel);
  if (!fill(message, record)) return GBL::RESULT_FAILURE;
  const GBL::CmnResult result = Networkbuffer::NetworkbufferInterface::get().getBase()->publish(topic, message);
  return result == GBL::RESULT_FAILURE ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
}

}  // namespace

// The operations of the header's list, each one publish step.
#define STCK_CFG_CTRL_DEFINE(operation, record, message, topic)                                                \
  GBL::CmnResult StackConfigControlLowerProxy::operation(GBL::ChannelId_e channel, const GBL::record& r) {     \
    return publishReport<StackCfgCtrlLowerPB::message>(topic, channel, r);                                     \
  }
STCK_CFG_CTRL_REPORTS(STCK_CFG_CTRL_DEFINE)
#undef STCK_CFG_CTRL_DEFINE

}  // namespace StackConfigControl
