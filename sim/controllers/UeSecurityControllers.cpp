// The controllers' security and NAS roles: the PDCP security reconfiguration and the security
// mode command of a plan after each setup complete, DL NAS messages, the NAS echo rule.

#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "rrcuserPeerMsg.pb.h"
#include "sim/controllers/UeControllers.h"

namespace SimCtrl {
namespace {

// Answers two kinds of incoming report with requests on link_: a setup complete leads to the PDCP
// keys and then the security mode command, and an uplink NAS message can be sent back down as it
// came. The plan, its on/off flag and the UE records are shared under mutex_, which is released
// before anything is sent. A body that does not parse, or a send that fails, adds one to
// failures_.
constexpr std::uint32_t kDscChannel = 7;

// The cipher is passed apart from the plan because the two messages can differ: with plan.cipher 2
// and cipherOnComplete set, the keys go out with cipher 0 while the command names 2.
void fillSecurity(StackRrcUserPB::UeSecurityInfo& out, UeControllers::SecurityPlan const& plan, std::uint32_t cipher) {
  out.set_encryptionalgo(static_cast<StackRrcUserPB::UeEncryptionAlgorithm_e>(cipher));
  out.set_integrityprotectalgo(static_cast<StackRrcUserPB::UeIntegrityProtectionAlgorithm_e>(plan.integrity));
  out.set_securitykey(plan.kenb);
}

}  // namespace

void UeControllers::setSecurity(SecurityPlan const& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  security_ = plan;
  securityOn_ = true;
}

// Only the flag drops: later setup completes start no security, while UEs already recorded as
// secured keep their keys.
void UeControllers::clearSecurity() {
  std::lock_guard<std::mutex> lock(mutex_);
  securityOn_ = false;
}

bool UeControllers::publishKeys(std::uint32_t ueIdx, SecurityPlan const& plan, std::uint32_t cipher) {
  StackRrcUserPB::StackRrcUser_pdcpReconfSecReq keys;
  keys.set_channelid(kDscChannel);
  keys.set_ueidx(ueIdx);
  fillSecurity(*keys.mutable_securityinfo(), plan, cipher);
  (void)reconfSent(ueIdx);
  return link_.send("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", keys.SerializeAsString());
}

// Returns false if either send fails; when the keys are not sent, the command is not tried.
bool UeControllers::publishSecurity(std::uint32_t ueIdx, SecurityPlan const& plan) {
  StackRrcUserPB::StackRrcUser_secModeCmd command;
  command.set_channelid(kDscChannel);
  command.set_ueidx(ueIdx);
  command.set_transactionid(plan.transactionId);
  fillSecurity(*command.mutable_uesecurityinfo(), plan, plan.cipher);
  {
    // The record is written before either send, so the pending cipher is already in place when the
    // UE's answer arrives.
    std::lock_guard<std::mutex> lock(mutex_);
    UeRecord& ue = ues_[ueIdx];
    if (plan.cipherOnComplete) {
      ue.cipherPending = true;
      ue.cipherPlan = plan;
    }
    ue.secured = true;
    ue.keys = plan;  // what a re-establishment re-keys from
  }
  // The keys first: the user-plane core protects the command with them.
  return publishKeys(ueIdx, plan, plan.cipherOnComplete ? 0 : plan.cipher) &&
         link_.send("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND", command.SerializeAsString());
}

bool UeControllers::publishDlNas(std::uint32_t ueIdx, std::uint32_t srb, const std::string& nas,
                                 std::uint32_t transactionId) {
  StackRrcUserPB::StackRrcUser_dlInfoTx transfer;
  transfer.set_channelid(kDscChannel);
  std::uint32_t crnti = 0;
  (void)crntiOf(ueIdx, crnti);  // a UE the rules do not know: 0, which the cell refuses
  transfer.set_crnti(crnti);
  transfer.set_ueidx(ueIdx);
  // Any value other than 2 goes out on SRB 1.
  transfer.set_srb(srb == 2 ? StackRrcUserPB::stackSrb_2 : StackRrcUserPB::stackSrb_1);
  transfer.set_transactionid(transactionId);
  transfer.mutable_nasmsg()->set_len(static_cast<std::uint32_t>(nas.size()));
  transfer.mutable_nasmsg()->set_data(nas);
  return link_.send("RRCUSER_DLINFORMATIONTRANSFER_REQUEST", transfer.SerializeAsString());
}

void UeControllers::onSetupComplete(std::string const& body) {
  StackCfgCtrlLowerPB::RrcConnSetupCmpl complete;
  if (!complete.ParseFromString(body)) {
    ++failures_;
    return;
  }
  SecurityPlan plan;
  {
    // Copies the plan and lets go of the lock, since publishSecurity takes the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!securityOn_) return;
    plan = security_;
  }
  if (!publishSecurity(complete.ueidx(), plan)) ++failures_;
}

void UeControllers::onUlNas(std::string const& body) {
  DscRRCPB::StackRrcUser_ulInfoTx transfer;
  if (!transfer.ParseFromString(body)) {
    ++failures_;
    return;
  }
  // With the echo off nothing is sent and no failure counted, though a malformed body has already
  // been counted above.
  if (nasEcho_.load() && !publishDlNas(transfer.ueid().ueidx(), 1, transfer.nasmsg().data())) ++failures_;
}

}  // namespace SimCtrl
