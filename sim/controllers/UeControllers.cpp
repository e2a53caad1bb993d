/*
 * Plays the controllers towards an eNB: reports come in over the broker link, and each rule
 * answers with the next requests for that UE. onReport() stores a report, wakes waitFor() and then
 * runs the handlers, which read or change the UE's record and publish. Records, stored reports and
 * waiting releases share mutex_, which is let go before a request is sent. A release takes two
 * steps: the RRC release at once, and the context release later from a thread that starts with the
 * first release.
 */
#include "sim/controllers/UeControllers.h"

#include <algorithm>

#include "cfgctrlLower.pb.h"
#include "framework/common/HopProbe.h"
#include "sim/controllers/CoreNetwork.h"
#include "dscRrc.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "rrcuserPeerMsg.pb.h"

namespace SimCtrl {
namespace {

// One data bearer of the rules: identity 5 + i on logical channel 3 + i, TEID 0x1000 + i.
void fillBearers(StackRrcUserPB::RrcSetupList& list, const BearerSetup& setup) {
  // sendContextRelease rebuilds these identities from the bearer count alone, so the numbering
  // here and there must change together: two bearers are 5 and 6 on logical channels 3 and 4. The
  // TEIDs depend on i and not on the UE.
  list.set_numconfigs(setup.bearers);
  for (unsigned i = 0; i < setup.bearers; ++i) {
    auto* b = list.add_config();
    b->set_bearerid(5 + i);
    b->set_sgwteid(0x1000 + i);
    b->set_logicalchidentity(3 + i);
    b->mutable_qciinfo()->set_mbr(2000);
    auto* q = b->mutable_qciinfo()->mutable_qciinfo();
    q->set_qci(setup.qci);
    q->set_maximumbitrateul(1000000);
    q->set_maximumbitratedl(2000000);
    q->set_guaranteedbitrateul(0);
    q->set_guaranteedbitratedl(0);
    // These profiles stay the QCI 9, non-GBR, AM ones for whatever setup.qci asks; that value
    // reaches the request as the number set above and nowhere else.
    auto* e = b->mutable_rrcerbcfg();
    e->set_erbconfig(NETWORKBUFFER::dsApplicationErbQciConfigType_qci9);
    e->set_erbpdcpcfglocal(NETWORKBUFFER::dsApplicationErbPdcpCfgType_drbAmNonGbr);
    e->set_erbpdcpcfgremote(NETWORKBUFFER::dsApplicationErbPdcpCfgType_drbAmNonGbr);
    e->set_erbrlccfgul(NETWORKBUFFER::dsApplicationErbRlcCfgType_drbAmNonGbrUe);
    e->set_erbrlccfgdl(NETWORKBUFFER::dsApplicationErbRlcCfgType_drbAmNonGbrEnb);
    e->set_erblccfglocal(NETWORKBUFFER::dsApplicationErbLcCfgType_drbQci9);
    e->set_erblccfgremote(NETWORKBUFFER::dsApplicationErbLcCfgType_drbQci9);
    e->set_erbegtpcfglocal(NETWORKBUFFER::dsApplicationErbEgtpCfgType_drbAm);
    e->set_erbegtpcfgremote(NETWORKBUFFER::dsApplicationErbEgtpCfgType_drbAm);
  }
}

// One A3 measurement (report 7) on the cell's carrier, or none.
void fillMeasurements(StackRrcUserPB::RrcMeasInfoList& list, const BearerSetup& setup) {
  if (!setup.measurements) {
    list.set_nummeasinfo(0);
    return;
  }
  auto* object = list.mutable_objectinfo();
  object->set_carrierfreqchanno(1575);
  object->set_allowedmeasbandwidth(NETWORKBUFFER::dsApplicationLocalBandwidth_50);
  object->set_presenceantennaport1(false);
  object->set_neighcellconfig(NETWORKBUFFER::dsApplicationLocalNeighCellConfig_1);
  list.set_nummeasinfo(1);
  list.add_reportid(7);
  auto* m = list.add_measinfo();
  m->set_type(NETWORKBUFFER::rrcMeasurementType_a3);
  auto* g = m->mutable_genericinfo();
  g->set_enable(true);
  g->set_triggerquantity(NETWORKBUFFER::dsApplicationLocalTriggerQuantity_rsrp);
  g->set_reportquantity(NETWORKBUFFER::dsApplicationLocalReportQuantity_both);
  g->set_maxreportcells(4);
  g->set_reportinterval(NETWORKBUFFER::dsApplicationLocalReportInterval_ms1024);
  // The UE repeats the report every 1024 ms without an end, so onMeasurementReport marks the UE as
  // handed over to answer the repeats with one command at most.
  g->set_reportamount(NETWORKBUFFER::dsApplicationLocalReportAmount_infinity);
  auto* a3 = m->mutable_a3info();
  a3->set_reportonleave(false);
  a3->set_a3offset(3);
  a3->set_hysteresis(2);
  a3->set_timetotrigger(NETWORKBUFFER::dsApplicationLocalTimeToTrigger_ms640);
}

// The data session control's channel in the requests it sends.
constexpr std::uint32_t kDscChannel = 7;

// start() listens to each of these. Some have a handler in onReport; the others are stored for
// reports() and waitFor(). A topic that gets a new handler must be listed here too, or its reports
// do not arrive.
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
    "DSC_PSRELAY_UE_INACTIVITY_INDICATION",
    "DSC_RRC_UE_CAPABILITY_INFORMATION",
    "DSC_RRC_MEASUREMENT_REPORT",
};

// The bare topic of a subject "<topic>.<instance>".
std::string topicOf(std::string const& subject) {
  // The last dot counts, so the topic may hold dots itself but the instance may not:
  // "DSC_RRC_MEASUREMENT_REPORT.enb1" gives "DSC_RRC_MEASUREMENT_REPORT". A subject without a dot
  // is returned whole.
  const auto dot = subject.rfind('.');
  return dot == std::string::npos ? subject : subject.substr(0, dot);
}

// Dimensioning the rules give every UE: SR every 20 ms, CQI/PMI index 38, SRS index 13.
void fillDimensioning(StackRrcUserPB::RrcDimConfig& dim, StackRrcUserPB::RrcCqiReportInfo& cqi, std::uint32_t ueIdx) {
  dim.set_srpucchresourceindex(ueIdx % 256);
  // The index stays within 15 to 34, which spreads the UEs over the 20 subframes of the SR period:
  // UE 25 gets 20. UEs whose indices are 20 apart share a subframe and differ in their PUCCH
  // resource.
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

// What the lower-layer requests of the rules give every UE: a category-4 handset's capability,
// the dimensioning, the measurement and UE configuration 1 (a reconfiguration and a handover
// set-up alike).
template <class LowerLayerRequest>
void fillUeLowerLayers(LowerLayerRequest& lower, std::uint32_t ueIdx, const BearerSetup& setup) {
  // A template, since the two request types have these fields in common by name and not through a
  // typed base. publishBearerSetup copies the result into the RRC reconfiguration, so the UE is
  // told the same values as the lower layers.
  auto* capability = lower.mutable_ueradcapinfo();
  capability->set_uecategory(4);
  capability->set_halfduplex(false);
  capability->set_sfhopping(false);
  capability->set_resalloctype1(true);
  capability->set_type2sb1(false);
  capability->set_ttibundling(false);
  auto* dynamic = lower.mutable_dynamiccellcfg();
  fillDimensioning(*dynamic->mutable_dimconfig(), *dynamic->mutable_cqireporttype(), ueIdx);
  fillMeasurements(*dynamic->mutable_measinfolist(), setup);
  lower.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_config1);
  lower.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
}

// The rules' requests go out within the link's window: the requests of several UEs are in
// flight at once (each UE's in its own order), and a burst waits for the server's
// acknowledgement once per window instead of once per request.
template <class Message>
bool send(ControllerLink& link, const char* topic, Message const& message) {
  return link.send(topic, message.SerializeAsString());
}

}  // namespace

UeControllers::~UeControllers() {
  // The callbacks stop before anything else, as a handler running later could queue another
  // release or start the thread that is about to be joined.
  link_.stopCallbacks();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that releaseLoop cannot check the flag, miss the change and then
    // sleep through the wake-up below. publishRelease reads it too and starts no thread
    // afterwards.
    stopping_ = true;
  }
  releaseWake_.notify_all();
  if (releaseThread_.joinable()) releaseThread_.join();
  sendDueReleases(true);  // what still waited for its gap goes now: no release is left half done
}

bool UeControllers::start() {
  // The handler is in place before the first topic is listened to, so no report can come in
  // without one. When a topic fails, start() returns at once and the topics before it stay
  // listened to.
  link_.onMessage([this](Received const& report) { onReport(report); });
  for (const char* topic : kReportTopics) {
    if (!link_.listen(topic)) return false;
  }
  return true;
}

void UeControllers::onReport(Received const& report) {
  const std::string topic = topicOf(report.subject);
  // Taken before the mutex, so that waiting for the lock does not count into the arrival time.
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both lists grow under one lock, so entry i of arrivals() belongs to entry i of reports().
    reports_[topic].push_back(report.body);
    arrivals_[topic].push_back(now);
  }
  // Waiters may look for different topics and counts, so all are woken and each checks its own.
  // They wake before the handlers below run: a report that waitFor() has seen does not mean that
  // its answer has gone out yet.
  arrived_.notify_all();
  if (topic == "DSC_RRC_CONNECTION_REQUEST") onConnectionRequest(report.body);
  if (topic == "DSC_RRC_CONNECTION_REESTABLISHMENT_REQUEST") onReestablishmentRequest(report.body);
  if (topic == "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE") onReleaseComplete(report.body);
  if (topic == "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE") onSetupComplete(report.body);
  if (topic == "DSC_RRC_UL_INFORMATION_TRANSFER") onUlNas(report.body);
  if (topic == "DSC_RRC_MEASUREMENT_REPORT") onMeasurementReport(report.body);
  if (topic == "STCK_CFG_CTRL_SECURITY_MODE_COMPLETE") onSecurityComplete(report.body);
  if (topic == "STCK_CFG_CTRL_PDCP_RECONFIG_CNF") onPdcpReconfigConfirm(report.body);
  if (topic == "DSC_RRC_UE_CAPABILITY_INFORMATION") onCapabilityInformation(report.body);
  if (topic == "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND") onUeLost(report.body);
  // The setup complete has two handlers. The bearer comes second, so its requests follow what
  // onSetupComplete does with the same report.
  if (topic == "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE" && bearerOnConnect_.load()) {
    addBearerOnSetupComplete(report.body);
  }
}

void UeControllers::addBearerOnSetupComplete(std::string const& body) {
  StackCfgCtrlLowerPB::RrcConnSetupCmpl complete;
  if (!complete.ParseFromString(body)) {
    ++failures_;
    return;
  }
  addBearer(complete.ueidx());
}

bool UeControllers::ueIndexOf(std::uint32_t crnti, std::uint32_t& ueIdx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Records that operator[] made for an index without a C-RNTI, as reconfSent can, are not ours
  // and must not match. Without a match ueIdx is left as it was.
  auto it = std::find_if(ues_.begin(), ues_.end(), [&](const auto& ue) { return ue.second.ours && ue.second.crnti == crnti; });
  if (it == ues_.end()) return false;
  ueIdx = it->first;
  return true;
}

bool UeControllers::ueIndexGiven(std::uint32_t crnti, std::uint32_t& ueIdx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // given_ holds the index handed out at the connection request. forgetUe and onUeLost take a UE
  // out of ues_ but not out of here, so the index can still be asked for after the UE has gone. A
  // later request under the same C-RNTI overwrites it.
  auto it = given_.find(crnti);
  if (it == given_.end()) return false;
  ueIdx = it->second;
  return true;
}

// The caller holds mutex_. The same UE on the same index keeps its bearers and keys; another
// C-RNTI, or a record that was not ours, begins with an empty one. With index 7 held by 17931, a
// start for 17990 wipes what was known of 17931.
UeControllers::UeRecord& UeControllers::startUe(std::uint32_t ueIdx, std::uint32_t crnti) {
  UeRecord& ue = ues_[ueIdx];
  if (!ue.ours || ue.crnti != crnti) {
    ue = UeRecord{};
    ue.crnti = crnti;
    ue.ours = true;
  }
  // Both counters restart together, because the waits compare the confirms heard with the requests
  // sent. A wait left over from before would otherwise fire on an early confirm of the new start.
  ue.reconfsSent = ue.reconfsConfirmed = 0;
  ue.enquiryAfterKeys = ue.bearerAfterKeys = 0;
  ue.reestPending = false;
  return ue;
}

// The caller holds mutex_. The C-RNTI check protects a UE that has taken over the index since: a
// late release of the old one leaves the new record alone and returns 0 bearers. A record that is
// not ours is erased whatever C-RNTI is given.
unsigned UeControllers::forgetUe(std::uint32_t crnti, std::uint32_t ueIdx) {
  auto it = ues_.find(ueIdx);
  if (it == ues_.end() || (it->second.ours && it->second.crnti != crnti)) return 0;
  const unsigned bearers = it->second.bearers;
  ues_.erase(it);
  return bearers;
}

void UeControllers::onUeLost(std::string const& body) {
  StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd lost;
  if (!lost.ParseFromString(body)) {
    ++failures_;
    return;
  }
  // The record goes and no request is sent. Later steps for this index stop at crntiOf, while a
  // release already queued goes on, since it carries its own C-RNTI and bearer count.
  std::lock_guard<std::mutex> lock(mutex_);
  ues_.erase(lost.ueidx());
}

bool UeControllers::crntiOf(std::uint32_t ueIdx, std::uint32_t& crnti) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(ueIdx);
  if (it == ues_.end() || !it->second.ours) return false;
  crnti = it->second.crnti;
  return true;
}

void UeControllers::addBearer(std::uint32_t ueIdx) {
  std::uint32_t crnti = 0;
  if (!crntiOf(ueIdx, crnti)) return;  // not one of ours
  if (!publishBearerSetup(crnti, ueIdx)) ++failures_;
}

void UeControllers::onConnectionRequest(std::string const& body) {
  DscRRCPB::RRConnReq request;
  if (!request.ParseFromString(body)) {
    ++failures_;
    return;
  }
  HopProbe::mark(HopProbe::Point::ControllerTaken, request.tempcrnti());
  // Msg3 is handed back in the setup or the reject, as the contention resolution of the random
  // access repeats it to the UE.
  const std::string msg3 = request.msg3().data();
  bool sent;
  if (rejecting_.load()) {
    sent = publishReject(request.tempcrnti(), msg3);
  } else {
    // The index wraps: counter value 256 gives index 0 again, and startUe then replaces the record
    // of a UE that still held it.
    const std::uint32_t ueIdx = nextUeIdx_.fetch_add(1) % 256;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Noted before the requests go out, so whoever hears an answer to them can already look the
      // index up.
      given_[request.tempcrnti()] = ueIdx;
    }
    // The lower layers and PDCP are asked for first. If that fails, the RRC setup is not sent.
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
  const std::uint32_t oldCrnti = request.reestueid().crnti();
  const std::uint32_t newCrnti = request.tempcrnti();
  std::uint32_t ueIdx;
  SecurityPlan keys;
  bool secured = false;
  // Stays true for a UE without security, which needs no new key; it turns false where a secured
  // UE gets no KeNB*.
  bool keyed = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(ues_.begin(), ues_.end(), [&](const auto& ue) { return ue.second.ours && ue.second.crnti == oldCrnti; });
    if (it == ues_.end()) return;  // not one of ours: no answer
    ueIdx = it->first;
    UeRecord& ue = it->second;
    if (ue.secured) {
      secured = true;
      // KeNB* of the serving cell from the UE's current KeNB (the chaining count stays: the
      // re-establishment names the same one, 0).
      const std::string keyStar = servingCellSet_ ? keyForTargetCell(ue.keys.kenb, servingPci_, servingEarfcn_) : std::string();
      keyed = !keyStar.empty();
      if (keyed) {
        // Replaced under the same lock that read it, so a further re-establishment derives from
        // this key and not from the old one again. The copy in keys serves the requests built
        // after the lock is gone.
        ue.keys.kenb = keyStar;
        keys = ue.keys;
      }
    }
    if (keyed) ue.crnti = newCrnti;  // the UE goes on under its new C-RNTI
  }
  // The record still has the old C-RNTI and the old key here, since both are changed only once a
  // KeNB* exists.
  if (!keyed) {
    // No KeNB* without the serving cell: the UE cannot be re-keyed, so it is not re-established.
    ++failures_;
    StackRrcUserPB::StackRrcUser_connReestReject reject;
    reject.set_channelid(kDscChannel);
    reject.set_crnti(newCrnti);
    reject.set_transactionid(0);
    reject.mutable_msg3()->set_len(request.msg3().len());
    reject.mutable_msg3()->set_data(request.msg3().data());
    (void)send(link_, "RRCUSER_CONNREESTREJECT_REQUEST", reject);
    return;
  }
  StackRrcUserPB::StackRrcUser_rlcMacReEstReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_ueidx(ueIdx);
  lower.set_oldcrnti(oldCrnti);
  lower.set_newcrnti(newCrnti);
  StackRrcUserPB::StackRrcUser_pdcpReEstReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_ueidx(ueIdx);
  StackRrcUserPB::StackRrcUser_connReest reest;
  reest.set_channelid(kDscChannel);
  reest.set_oldcrnti(oldCrnti);
  reest.set_newcrnti(newCrnti);
  reest.set_transactionid(2);
  reest.set_ueidx(ueIdx);
  auto* dynamic = reest.mutable_dynamiccellcfg();
  fillDimensioning(*dynamic->mutable_dimconfig(), *dynamic->mutable_cqireporttype(), ueIdx);
  dynamic->mutable_measinfolist()->set_nummeasinfo(0);
  reest.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_connectionSetup);
  reest.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  auto* security = reest.mutable_uesecurityinfo();
  if (secured) {
    security->set_encryptionalgo(static_cast<StackRrcUserPB::UeEncryptionAlgorithm_e>(keys.cipher));
    security->set_integrityprotectalgo(static_cast<StackRrcUserPB::UeIntegrityProtectionAlgorithm_e>(keys.integrity));
    security->set_securitykey(keys.kenb);
  } else {
    security->set_encryptionalgo(StackRrcUserPB::ueEncryptionAlgorithm_onlyEEA0);
    security->set_integrityprotectalgo(StackRrcUserPB::ueIntegrityProtectionAlgorithm_onlyEIA0);
    security->set_securitykey(std::string(32, '\0'));
  }
  reest.mutable_msg3()->set_len(request.msg3().len());
  reest.mutable_msg3()->set_data(request.msg3().data());
  // The lower layers move to the new C-RNTI first. If this request cannot be sent, neither PDCP
  // nor the UE hears of the re-establishment.
  if (!send(link_, "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", lower)) {
    ++failures_;
    return;
  }
  // Without security there are no keys whose confirm could be waited for, so the PDCP and the RRC
  // re-establishment follow at once.
  if (!secured) {
    if (!send(link_, "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", pdcp) || !send(link_, "RRCUSER_CONNECTION_REESTABLISH_REQ", reest)) {
      ++failures_;
    }
    return;
  }
  // The new keys first, both algorithms at once, so that PDCP is re-established under them
  // (what it sends again goes out with the new keys); then the PDCP re-establishment, then the
  // same keys again: the user plane takes its requests in order and confirms no
  // re-establishment, so the confirm of the second keys tells that it has re-established PDCP.
  // The RRC re-establishment waits for it (onPdcpReconfigConfirm): the UE's complete, under
  // the new keys from COUNT 0, must not reach the user plane before.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    UeRecord& ue = ues_[ueIdx];
    ue.reestPending = true;
    // Stored before the keys are sent, so even a quick confirm finds it. The two key requests
    // below add two confirms to those still due: with 3 reconfigurations sent before, the RRC
    // message waits for the fifth confirm. The last field turns true when one of them is refused.
    ue.reest = {reest.SerializeAsString(), ue.reconfsSent + 2, false};
  }
  if (!publishKeys(ueIdx, keys, keys.cipher) || !send(link_, "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", pdcp) ||
      !publishKeys(ueIdx, keys, keys.cipher)) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up again, because the record can have been erased while the mutex was free. Clearing
    // the flag keeps a confirm of keys that did go out from releasing the RRC re-establishment of
    // a failed sequence.
    auto it = ues_.find(ueIdx);
    if (it != ues_.end()) it->second.reestPending = false;
    ++failures_;
  }
}

void UeControllers::setServingCell(std::uint16_t pci, std::uint32_t downlinkEarfcn) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A flag of its own, since 0 is a valid PCI and cannot stand for "not set". Until this is
  // called, a secured UE that asks for re-establishment is rejected, as its next key depends on
  // the PCI and the EARFCN.
  servingCellSet_ = true;
  servingPci_ = pci;
  servingEarfcn_ = downlinkEarfcn;
}

std::string UeControllers::currentKey(std::uint32_t ueIdx) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(ueIdx);
  // Empty for an unknown UE and for one without security. After a hand-in or a re-establishment it
  // is the KeNB* taken into use there.
  return it == ues_.end() || !it->second.secured ? std::string() : it->second.keys.kenb;
}

// Call it without mutex_ held, as it takes the lock itself, and before the request is sent, so
// that the confirm cannot be counted ahead of it. An unknown index gets a record that is not ours.
unsigned UeControllers::reconfSent(std::uint32_t ueIdx) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++ues_[ueIdx].reconfsSent;
}

bool UeControllers::publishLowerLayerSetup(std::uint32_t crnti, std::uint32_t ueIdx) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)startUe(ueIdx, crnti);
  }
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
  // RRC transaction identifiers run from 0 to 3, hence the remainder: UE 7 uses 3.
  setup.set_transactionid(ueIdx % 4);
  setup.set_ueidx(ueIdx);
  fillDimensioning(*setup.mutable_dimconfig(), *setup.mutable_cqireporttype(), ueIdx);
  setup.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_connectionSetup);
  setup.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  setup.mutable_msg3()->set_len(static_cast<std::uint32_t>(msg3.size()));
  setup.mutable_msg3()->set_data(msg3);
  HopProbe::mark(HopProbe::Point::ControllerSent, tempCrnti);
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
  // When the RRC release cannot be sent, the UE keeps its record and nothing is queued, so the
  // caller can try again.
  if (!send(link_, "RRCUSER_CONNECTION_RELEASE_REQ", release)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The record goes now, which frees the index for another UE while the context release still
    // waits. The queue entry therefore carries the C-RNTI and the bearer count itself. Its due
    // time is the bound for a UE whose complete does not come.
    const unsigned bearers = forgetUe(crnti, ueIdx);
    releases_.push_back({crnti, ueIdx, bearers, false, std::chrono::steady_clock::now() + kReleaseCompleteBound});
    // The thread starts with the first release, under the lock so that two callers cannot both
    // start it.
    if (!releaseThreadStarted_ && !stopping_) {
      releaseThreadStarted_ = true;
      releaseThread_ = std::thread([this] { releaseLoop(); });
    }
  }
  // The loop may be asleep without a deadline or with a later one, so it has to work out its next
  // wake-up again.
  releaseWake_.notify_all();
  return true;
}

void UeControllers::onReleaseComplete(std::string const& body) {
  StackCfgCtrlLowerPB::StackRrcUser_connReleaseCmpl complete;
  if (!complete.ParseFromString(body)) {
    ++failures_;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The oldest release of the UE still waiting for its complete.
    auto it = std::find_if(releases_.begin(), releases_.end(),
                           [&](const PendingRelease& r) { return r.ueIdx == complete.ueidx() && !r.completed; });
    if (it == releases_.end()) return;
    // Marked so that a second complete for the same index goes to the next release of that index.
    it->completed = true;
    // The complete can bring the context release forward but not push it past its bound. With a
    // gap of 100 ms, a release due in 300 ms is now due in 100, and one due in 60 ms stays as it
    // is.
    it->due = std::min(it->due, std::chrono::steady_clock::now() + releaseGap_);
  }
  releaseWake_.notify_all();
}

void UeControllers::setReleaseGap(std::chrono::milliseconds gap) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Applies to completes heard from now on; releases that already have their due time keep it.
  releaseGap_ = gap;
}

std::size_t UeControllers::releasesPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A release leaves the list before its requests are sent, so 0 does not yet mean that the last
  // ones have gone out.
  return releases_.size();
}

void UeControllers::sendDueReleases(bool all) {
  std::vector<PendingRelease> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Moves the releases that are due to the back and keeps the order within both groups, so they
    // go out in the order they were queued. With `all` set the due time is ignored and everything
    // is taken.
    auto split = std::stable_partition(releases_.begin(), releases_.end(),
                                       [&](const PendingRelease& r) { return !all && r.due > now; });
    due.assign(split, releases_.end());
    // Taken out under the lock and sent after it: no release can be picked up twice, and reports
    // are not held up by the sending.
    releases_.erase(split, releases_.end());
  }
  for (const PendingRelease& r : due) {
    if (!sendContextRelease(r.crnti, r.ueIdx, r.bearers)) ++failures_;
  }
}

// Sleeps until the earliest due time, or without a limit while nothing waits. A wake-up for no
// reason does no harm, since sendDueReleases then finds nothing due.
void UeControllers::releaseLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (releases_.empty()) {
      releaseWake_.wait(lock);
    } else {
      auto next = releases_.front().due;
      // The whole list is searched, because a complete can make a later entry due before the first
      // one.
      for (const PendingRelease& r : releases_) next = std::min(next, r.due);
      releaseWake_.wait_until(lock, next);
    }
    // What is still queued is left to the destructor, which sends it after the join.
    if (stopping_) break;
    // sendDueReleases locks mutex_ itself and would deadlock if it were still held here.
    lock.unlock();
    sendDueReleases(false);
    lock.lock();
  }
}

bool UeControllers::publishContextRelease(std::uint32_t crnti, std::uint32_t ueIdx) {
  unsigned bearers = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The context goes without an RRC release to the UE and without a wait. If the index belongs
    // to another UE by now, that record stays and the requests name no bearers.
    bearers = forgetUe(crnti, ueIdx);
  }
  return sendContextRelease(crnti, ueIdx, bearers);
}

// Works from its arguments alone, since the UE's record has been erased by the time it runs. The
// lower layers are released before PDCP, and PDCP is not asked if the first request fails.
bool UeControllers::sendContextRelease(std::uint32_t crnti, std::uint32_t ueIdx, unsigned bearers) {
  StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_crnti(crnti);
  lower.set_ueidx(ueIdx);
  auto* list = lower.mutable_drbreleaselist();
  list->set_numconfigs(bearers);
  for (unsigned i = 0; i < bearers; ++i) {  // as fillBearers numbers them
    auto* entry = list->add_config();
    entry->set_bearerid(5 + i);
    entry->set_logicalchidentity(3 + i);
  }
  StackRrcUserPB::StackRrcUser_pdcpReleaseReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_ueidx(ueIdx);
  return send(link_, "RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ", lower) && send(link_, "RRCUSER_LOCAL_PDCP_RELEASE_REQ", pdcp);
}

bool UeControllers::publishBearerSetup(std::uint32_t crnti, std::uint32_t ueIdx, const BearerSetup& setup) {
  StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_crnti(crnti);
  lower.set_ueidx(ueIdx);
  lower.set_baseconfig(false);
  lower.set_srb2config(true);
  lower.set_drbconfig(StackRrcUserPB::stackDrbOperation_add);
  lower.set_otherconfig(true);
  // The bearer list, the dynamic cell configuration and the UE configuration are filled once here
  // and copied into the requests below, so the lower layers, PDCP and the UE cannot be told
  // different settings.
  fillBearers(*lower.mutable_drblist(), setup);
  lower.mutable_drbreleaselist()->set_numbearers(0);
  fillUeLowerLayers(lower, ueIdx, setup);
  auto* routing = lower.mutable_vyreroutinginfo();
  routing->set_used(false);
  routing->set_defaultdlschedtype(StackRrcUserPB::sliceSched_pf);
  routing->set_defaultulschedtype(StackRrcUserPB::sliceSched_pf);
  routing->set_numsubprofile(0);

  StackRrcUserPB::StackRrcUser_pdcpReconfReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_ueidx(ueIdx);
  pdcp.set_srb2config(true);
  pdcp.set_drbconfig(StackRrcUserPB::stackDrbOperation_add);
  *pdcp.mutable_drblist() = lower.drblist();
  pdcp.mutable_drbreleaselist()->set_numbearers(0);
  *pdcp.mutable_rrcuecfg() = lower.rrcuecfg();

  StackRrcUserPB::StackRrcUser_connReconf reconf;
  reconf.set_channelid(kDscChannel);
  reconf.set_crnti(crnti);
  reconf.set_transactionid(1);
  reconf.set_ueidx(ueIdx);
  reconf.set_baseconfig(false);
  reconf.set_srb1config(false);
  reconf.set_srb2config(true);
  reconf.set_drbconfig(StackRrcUserPB::stackDrbOperation_add);
  *reconf.mutable_drblist() = lower.drblist();
  reconf.mutable_drbreleaselist()->set_numbearers(0);
  *reconf.mutable_dynamiccellcfg() = lower.dynamiccellcfg();
  *reconf.mutable_rrcuecfg() = lower.rrcuecfg();
  auto* nas = reconf.mutable_nasmsglist();
  nas->set_numnasmsgs(setup.nasBytes != 0 ? 1 : 0);
  if (setup.nasBytes != 0) {
    // An EMM information message, padded out to the length asked for.
    std::string bytes("\x07\x61", 2);
    // resize also shortens: a length of 1 keeps just the first byte, 2 adds nothing, and 10 adds
    // eight zero bytes.
    bytes.resize(setup.nasBytes, '\0');
    auto* msg = nas->add_nasmsg();
    msg->set_len(static_cast<std::uint32_t>(bytes.size()));
    msg->set_data(bytes);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept for the context release, which has to name these bearers again. Noted before the sends,
    // so a release that follows at once already finds the count.
    ues_[ueIdx].bearers = std::min(setup.bearers, 8u);  // cellcore refuses more
  }
  (void)reconfSent(ueIdx);  // its PDCP reconfiguration is confirmed like the keys
  // The eNB's own layers are asked before the UE is, and a failed send stops the rest, so the UE
  // is not told of a bearer that PDCP was not asked for.
  return send(link_, "RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", lower) &&
         send(link_, "RRCUSER_LOCAL_PDCP_RECONF_REQ", pdcp) && send(link_, "RRCUSER_CONNECTION_RECONFIGURE_REQ", reconf);
}

bool UeControllers::publishHandedIn(std::uint32_t ueIdx, std::uint32_t crnti, const std::string& keyStar,
                                    bool dlForwarding, unsigned parts) {
  const BearerSetup setup;
  StackRrcUserPB::StackRrcUser_rlcMacPhyHoSetupReq lower;
  lower.set_channelid(kDscChannel);
  lower.set_ueidx(ueIdx);
  fillBearers(*lower.mutable_drblist(), setup);
  fillUeLowerLayers(lower, ueIdx, setup);

  StackRrcUserPB::StackRrcUser_pdcpHoSetupReq pdcp;
  pdcp.set_channelid(kDscChannel);
  pdcp.set_crnti(crnti);
  pdcp.set_ueidx(ueIdx);
  pdcp.mutable_drblist()->set_numconfigs(setup.bearers);
  // The PDCP list has the forwarding flags in its entries, so the bearers are carried over field
  // by field instead of as a whole list. Identities and TEIDs stay those of the lower-layer
  // request.
  for (const auto& from : lower.drblist().config()) {
    auto* c = pdcp.mutable_drblist()->add_config();
    c->set_bearerid(from.bearerid());
    c->set_sgwteid(from.sgwteid());
    c->set_logicalchidentity(from.logicalchidentity());
    *c->mutable_qciinfo() = from.qciinfo();
    *c->mutable_rrcerbcfg() = from.rrcerbcfg();
    c->set_dlforwarding(dlForwarding);
    c->set_ulforwarding(false);
  }
  auto* security = pdcp.mutable_securityinfo();
  security->set_encryptionalgo(StackRrcUserPB::ueEncryptionAlgorithm_128EEA2);
  security->set_integrityprotectalgo(StackRrcUserPB::ueIntegrityProtectionAlgorithm_128EIA2);
  security->set_securitykey(keyStar);
  *pdcp.mutable_rrcuecfg() = lower.rrcuecfg();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Onto the index of another UE of ours the cell refuses the hand-in: that UE's record stays,
    // its requests go on naming its C-RNTI (the cell refuses another's on its index).
    auto held = ues_.find(ueIdx);
    // With index 7 held by our UE 17931, a hand-in of 17990 leaves the record as it is, while the
    // requests below still go out.
    if (held == ues_.end() || !held->second.ours || held->second.crnti == crnti) {
      UeRecord& ue = startUe(ueIdx, crnti);
      // Written after startUe, which may just have emptied the record.
      ue.bearers = setup.bearers;
      ue.secured = true;  // the algorithms of the hand-in's PDCP entities, under KeNB*
      ue.keys = SecurityPlan{};
      ue.keys.kenb = keyStar;
    }
  }
  // `parts` is a bit mask, and a part not asked for counts as sent: with neither bit set nothing
  // goes out and the result is true. The record above is updated whichever parts are chosen.
  return ((parts & kHandInLowerLayers) == 0 || send(link_, "RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ", lower)) &&
         ((parts & kHandInPdcp) == 0 || send(link_, "RRCUSER_LOCAL_PDCP_HO_SETUP_REQ", pdcp));
}

std::vector<std::string> UeControllers::reports(const std::string& topic) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = reports_.find(topic);
  // Returned as a copy, so the caller can read it without the lock while new reports come in. A
  // topic not heard yet gives an empty list.
  return it == reports_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::chrono::steady_clock::time_point> UeControllers::arrivals(const std::string& topic) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = arrivals_.find(topic);
  return it == arrivals_.end() ? std::vector<std::chrono::steady_clock::time_point>{} : it->second;
}

bool UeControllers::waitFor(const std::string& topic, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // `n` counts the reports of the topic since the start, not since this call. If 3 have come
  // already, n = 3 returns true at once, and waiting for the next one takes n = 4. False means
  // that the time ran out first.
  return arrived_.wait_for(lock, timeout, [&] {
    auto it = reports_.find(topic);
    return it != reports_.end() && it->second.size() >= n;
  });
}

}  // namespace SimCtrl
