#include "sim/controllers/UeControllers.h"

#include "dscRrc.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "rrcuserPeerMsg.pb.h"

namespace SimCtrl {
namespace {

// The data session control's channel in the requests it sends.
constexpr std::uint32_t kDscChannel = 7;

const char* const kReportTopics[] = {
    "DSC_RRC_CONNECTION_REQUEST",
    "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST",
    "DSC_RRC_MESSAGE_STATUS",
    "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE",
    "STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE",
    "STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE",
    "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE",
    "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF",
    "STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF",
    "STCK_CFG_CTRL_MAC_REEST_CNF",
    "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF",
    "STCK_CFG_CTRL_PDCP_SETUP_CNF",
    "STCK_CFG_CTRL_PDCP_RECONFIG_CNF",
    "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM",
    "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND",
    "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF",
    "STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF",
    "STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP",
    "DSC_RRC_UL_INFORMATION_TRANSFER",
    "STCK_CFG_CTRL_SECURITY_MODE_COMPLETE",
    "STCK_CFG_CTRL_SECURITY_MODE_FAILURE",
};

// The bare topic of a subject "<topic>.<instance>".
std::string topicOf(std::string const& subject) {
  const auto dot = subject.rfind('.');
  return dot == std::string::npos ? subject : subject.substr(0, dot);
}

// Dimensioning the rules give every UE: SR every 20 ms, CQI/PMI index 38, SRS index 13.
void fillDimensioning(StackRrcUserPB::RrcDimConfig& dim, StackRrcUserPB::RrcCqiReportInfo& cqi, std::uint32_t ueIdx) {
  dim.set_srpucchresourceindex(ueIdx % 256);
  dim.set_srconfigindex(15 + ueIdx % 20);
  dim.set_cqipucchresourceindex(ueIdx % 256);
  dim.set_cqipmiconfigindex(38);
  dim.set_srsconfigindex(13);
  dim.set_transmissioncomb(ueIdx % 2);
  dim.set_cyclicshift(ueIdx % 8);
  auto* aperiodic = cqi.mutable_aperiodicreportinfo();
  aperiodic->set_active(true);
  aperiodic->set_maxtimebetweenreport(40);
  aperiodic->set_reportmodeaperiodic(StackRrcUserPB::rrcReportModeAperiodic_rm30);
}

template <class Message>
bool send(ControllerLink& link, const char* topic, Message const& message) {
  return link.publish(topic, message.SerializeAsString());
}

}  // namespace

bool UeControllers::start() {
  link_.onMessage([this](Received const& report) { onReport(report); });
  for (const char* topic : kReportTopics) {
    if (!link_.listen(topic)) return false;
  }
  return true;
}

void UeControllers::onReport(Received const& report) {
  const std::string topic = topicOf(report.subject);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_[topic].push_back(report.body);
  }
  arrived_.notify_all();
  if (topic == "DSC_RRC_CONNECTION_REQUEST") onConnectionRequest(report.body);
  if (topic == "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST") onReestablishmentRequest(report.body);
  if (topic == "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE") onSetupComplete(report.body);
  if (topic == "DSC_RRC_UL_INFORMATION_TRANSFER") onUlNas(report.body);
}

void UeControllers::onConnectionRequest(std::string const& body) {
  DscRRCPB::RRConnReq request;
  if (!request.ParseFromString(body)) {
    ++failures_;
    return;
  }
  const std::string msg3 = request.msg3().data();
  bool sent;
  if (rejecting_.load()) {
    sent = publishReject(request.tempcrnti(), msg3);
  } else {
    const std::uint32_t ueIdx = nextUeIdx_.fetch_add(1) % 256;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ueIdxByCrnti_[request.tempcrnti()] = ueIdx;
    }
    sent = publishLowerLayerSetup(request.tempcrnti(), ueIdx) &&
           publishConnectionSetup(request.tempcrnti(), ueIdx, msg3);
  }
  if (!sent) ++failures_;
}

void UeControllers::onReestablishmentRequest(std::string const& body) {
  DscRRCPB::StackRrcUser_connReestReq request;
  if (!request.ParseFromString(body)) {
    ++failures_;
    return;
  }
  std::uint32_t ueIdx;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ueIdxByCrnti_.find(request.reestueid().crnti());
    if (it == ueIdxByCrnti_.end()) return;  // not one of ours: no answer
    ueIdx = it->second;
  }
  StackRrcUserPB::StackRrcUser_rlcMacReEstReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_ueidx(ueIdx);
  lower.set_oldcrnti(request.reestueid().crnti());
  lower.set_newcrnti(request.tempcrnti());
  StackRrcUserPB::StackRrcUser_pdcpReEstReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_ueidx(ueIdx);
  StackRrcUserPB::StackRrcUser_connReest reest;
  reest.set_channelid(kDscChannel);
  reest.set_oldcrnti(request.reestueid().crnti());
  reest.set_newcrnti(request.tempcrnti());
  reest.set_transactionid(2);
  reest.set_ueidx(ueIdx);
  auto* dynamic = reest.mutable_dynamiccellcfg();
  fillDimensioning(*dynamic->mutable_dimconfig(), *dynamic->mutable_cqireporttype(), ueIdx);
  dynamic->mutable_measinfolist()->set_nummeasinfo(0);
  reest.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_connectionSetup);
  reest.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  auto* security = reest.mutable_uesecurityinfo();
  security->set_encryptionalgo(StackRrcUserPB::ueEncryptionAlgorithm_onlyEEA0);
  security->set_integrityprotectalgo(StackRrcUserPB::ueIntegrityProtectionAlgorithm_onlyEIA0);
  security->set_securitykey(std::string(32, '\0'));
  reest.mutable_msg3()->set_len(request.msg3().len());
  reest.mutable_msg3()->set_data(request.msg3().data());
  if (!send(link_, "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", lower) ||
      !send(link_, "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", pdcp) || !send(link_, "RRCUSER_CONNECTION_REESTABLISH_REQ", reest)) {
    ++failures_;
  }
}

bool UeControllers::publishLowerLayerSetup(std::uint32_t crnti, std::uint32_t ueIdx) {
  StackRrcUserPB::RlcMacPhySetupReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_crnti(crnti);
  lower.set_ueidx(ueIdx);
  fillDimensioning(*lower.mutable_dimconfig(), *lower.mutable_cqireporttype(), ueIdx);
  StackRrcUserPB::PdcpSetupReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_crnti(crnti);
  pdcp.set_ueidx(ueIdx);
  return send(link_, "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", lower) && send(link_, "RRCUSER_LOCAL_PDCP_SETUP_REQ", pdcp);
}

bool UeControllers::publishConnectionSetup(std::uint32_t tempCrnti, std::uint32_t ueIdx, const std::string& msg3) {
  StackRrcUserPB::RrcUserConnSetup setup;
  setup.set_channelid(kDscChannel);
  setup.set_tempcrnti(tempCrnti);
  setup.set_transactionid(ueIdx % 4);
  setup.set_ueidx(ueIdx);
  fillDimensioning(*setup.mutable_dimconfig(), *setup.mutable_cqireporttype(), ueIdx);
  setup.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_connectionSetup);
  setup.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  setup.mutable_msg3()->set_len(static_cast<std::uint32_t>(msg3.size()));
  setup.mutable_msg3()->set_data(msg3);
  return send(link_, "RRCUSER_CONNECTION_SETUP_REQ", setup);
}

bool UeControllers::publishReject(std::uint32_t crnti, const std::string& msg3) {
  StackRrcUserPB::StackRrcUser_connReject reject;
  reject.set_channelid(kDscChannel);
  reject.set_crnti(crnti);
  reject.set_transactionid(0);
  reject.mutable_msg3()->set_len(static_cast<std::uint32_t>(msg3.size()));
  reject.mutable_msg3()->set_data(msg3);
  return send(link_, "RRCUSER_CONNREJECT_REQUEST", reject);
}

bool UeControllers::publishRelease(std::uint32_t crnti, std::uint32_t ueIdx) {
  StackRrcUserPB::StackRrcUser_connRelease release;
  release.set_channelid(kDscChannel);
  release.set_ueidx(ueIdx);
  release.set_transactionid(1);
  release.set_redirectedcarrierinfopresent(0);
  release.set_cause(StackRrcUserPB::RrcReleaseCause_other);
  StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_crnti(crnti);
  lower.set_ueidx(ueIdx);
  lower.mutable_drbreleaselist()->set_numconfigs(0);
  StackRrcUserPB::StackRrcUser_pdcpReleaseReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_ueidx(ueIdx);
  return send(link_, "RRCUSER_CONNECTION_RELEASE_REQ", release) &&
         send(link_, "RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ", lower) && send(link_, "RRCUSER_LOCAL_PDCP_RELEASE_REQ", pdcp);
}

std::vector<std::string> UeControllers::reports(const std::string& topic) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = reports_.find(topic);
  return it == reports_.end() ? std::vector<std::string>{} : it->second;
}

bool UeControllers::waitFor(const std::string& topic, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    auto it = reports_.find(topic);
    return it != reports_.end() && it->second.size() >= n;
  });
}

}  // namespace SimCtrl
