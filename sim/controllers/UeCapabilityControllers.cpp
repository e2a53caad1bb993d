// The controllers' capability and handover roles: the UE capability enquiry (asked of the UE,
// or answered from a capability the controller holds), a target cell's HandoverCommand sent
// to a UE; the capability rule: the enquiry after a UE's security mode complete; the bearer
// after its capability; and the handover rule: the command to a UE whose measurement report
// names a neighbour stronger than its cell.

#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserPeerMsg.pb.h"
#include "sim/controllers/UeControllers.h"

namespace SimCtrl {
namespace {

constexpr std::uint32_t kDscChannel = 7;
// The enquiry's transaction: the security mode command of the rules uses 2.
constexpr std::uint32_t kEnquiryTransaction = 3;

// True when a neighbour of the report is stronger (RSRP) than the serving cell.
bool strongerNeighbour(DscRRCPB::StackRrcUser_measurementReport const& report) {
  const auto& results = report.measreportresults();
  for (const auto& cell : results.cellinfo()) {
    if (cell.rsrpresult() != 65535 && cell.rsrpresult() > results.rsrpresult()) return true;
  }
  return false;
}

}  // namespace

bool UeControllers::publishCapabilityEnquiry(std::uint32_t crnti, std::uint32_t ueIdx, std::uint32_t transactionId,
                                             const std::string& carried) {
  StackRrcUserPB::StackRrcUser_ueCapabEnquiry enquiry;
  enquiry.set_channelid(kDscChannel);
  enquiry.set_crnti(crnti);
  enquiry.set_ueidx(ueIdx);
  enquiry.set_transactionid(transactionId);
  enquiry.mutable_ueradioaccesscapabilityinformationencoded()->set_length(static_cast<std::uint32_t>(carried.size()));
  enquiry.mutable_ueradioaccesscapabilityinformationencoded()->set_data(carried);
  return link_.send("RRCUSER_UECAPABENQUIRY_REQUEST", enquiry.SerializeAsString());
}

bool UeControllers::publishHandoverCommand(std::uint32_t ueIdx, const std::string& handoverCommand) {
  StackRrcUserPB::StackRrcUser_handoverReconf request;
  request.set_channelid(kDscChannel);
  request.set_ueidx(ueIdx);
  request.set_type(NETWORKBUFFER::handoverType_intreLte);
  request.mutable_hocencoded()->set_length(static_cast<std::uint32_t>(handoverCommand.size()));
  request.mutable_hocencoded()->set_data(handoverCommand);
  return link_.send("RRCUSER_CONNECTION_HO_RECONFIG_REQ", request.SerializeAsString());
}

void UeControllers::setHandoverCommand(const std::string& handoverCommand) {
  std::lock_guard<std::mutex> lock(mutex_);
  handoverCommand_ = handoverCommand;
}

void UeControllers::onMeasurementReport(std::string const& body) {
  DscRRCPB::StackRrcUser_measurementReport report;
  if (!report.ParseFromString(body)) {
    ++failures_;
    return;
  }
  std::string command;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t ueIdx = report.ueid().ueidx();
    if (handoverCommand_.empty() || !strongerNeighbour(report) || ues_[ueIdx].handedOver) return;
    ues_[ueIdx].handedOver = true;
    command = handoverCommand_;
  }
  if (!publishHandoverCommand(report.ueid().ueidx(), command)) ++failures_;
}

void UeControllers::onSecurityComplete(std::string const& body) {
  StackCfgCtrlLowerPB::StackRrcUser_secModeCmpl complete;
  if (!complete.ParseFromString(body)) {
    ++failures_;
    return;
  }
  SecurityPlan plan;
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ues_.find(complete.ueidx());
    if (it != ues_.end() && it->second.cipherPending) {
      UeRecord& ue = it->second;
      plan = ue.cipherPlan;
      pending = true;
      ue.cipherPending = false;
      // They wait for the confirm of the keys sent now, not for an earlier one heard late.
      const unsigned confirms = ue.reconfsSent + 1;
      if (capabilityAfterSecurity_.load()) ue.enquiryAfterKeys = confirms;
      if (bearerAfterSecurity_.load()) ue.bearerAfterKeys = confirms;
    }
  }
  if (pending) {
    // Ciphering now; the enquiry and the bearer follow the user plane's confirm
    // (onPdcpReconfigConfirm).
    if (!publishKeys(complete.ueidx(), plan, plan.cipher)) ++failures_;
    return;
  }
  if (bearerAfterSecurity_.load()) addBearer(complete.ueidx());
  std::uint32_t crnti = 0;
  if (capabilityAfterSecurity_.load() && crntiOf(complete.ueidx(), crnti) &&
      !publishCapabilityEnquiry(crnti, complete.ueidx(), kEnquiryTransaction)) {
    ++failures_;
  }
}

void UeControllers::onPdcpReconfigConfirm(std::string const& body) {
  StackCfgCtrlLowerPB::StackRrcUser_pdcpReconfCnf confirm;
  if (!confirm.ParseFromString(body)) {
    ++failures_;
    return;
  }
  bool enquiry = false;
  bool bearer = false;
  std::string reest;
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    UeRecord& ue = ues_[confirm.ueidx()];
    const unsigned heard = ++ue.reconfsConfirmed;
    auto due = [&](unsigned& waiting) {
      if (waiting == 0 || heard < waiting) return false;
      waiting = 0;
      return true;
    };
    enquiry = due(ue.enquiryAfterKeys);
    bearer = due(ue.bearerAfterKeys);
    if (ue.reestPending) {
      ue.reest.refused = ue.reest.refused || confirm.result() != NETWORKBUFFER::RESULT_SUCCESS;
      if (ue.reest.refused || heard >= ue.reest.confirms) {
        reest = ue.reest.request;
        refused = ue.reest.refused;
        ue.reestPending = false;
      }
    }
  }
  if (!reest.empty()) {
    // A re-establishment's keys: both confirmed, the UE gets its RRC re-establishment; refused,
    // it gets the reject (the user plane would not take its complete).
    if (!refused) {
      if (!link_.send("RRCUSER_CONNECTION_REESTABLISH_REQ", reest)) ++failures_;
    } else {
      ++failures_;
      StackRrcUserPB::StackRrcUser_connReest request;
      (void)request.ParseFromString(reest);
      StackRrcUserPB::StackRrcUser_connReestReject reject;
      reject.set_channelid(request.channelid());
      reject.set_crnti(request.newcrnti());
      reject.set_transactionid(0);
      *reject.mutable_msg3() = request.msg3();
      (void)link_.send("RRCUSER_CONNREESTREJECT_REQUEST", reject.SerializeAsString());
    }
  }
  if (bearer) addBearer(confirm.ueidx());
  std::uint32_t crnti = 0;
  if (enquiry && crntiOf(confirm.ueidx(), crnti) && !publishCapabilityEnquiry(crnti, confirm.ueidx(), kEnquiryTransaction)) {
    ++failures_;
  }
}

void UeControllers::onCapabilityInformation(std::string const& body) {
  if (!bearerAfterCapability_.load()) return;
  DscRRCPB::StackRrcUser_ueCapabInfo information;
  if (!information.ParseFromString(body)) {
    ++failures_;
    return;
  }
  addBearer(information.ueid().ueidx());
}

}  // namespace SimCtrl
