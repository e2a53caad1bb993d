/*
 * Plays a whole X2-style handover between two eNBs and checks each step by what can be observed
 * from outside. Story runs its steps strictly in order and stops at the first one whose
 * observation is missing. Each eNB is a Side, which bundles its controllers, its relay connection
 * and its firmware console, and which sends a request again if the broker connection dropped
 * meanwhile. Numbered packets flow from the SGW model through the source, its forwarding tunnel
 * and the target, so the PDUs collected in the outcome can be deciphered and matched to the
 * packets sent. TEIDs and keys found in one step are kept in Story for later ones, which is why
 * the steps cannot be reordered freely.
 */
#include "sim/controllers/HandoverStory.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "platform/crypto/Crypto3gpp.h"
#include "sim/controllers/CoreNetwork.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/MeasurementText.h"
#include "sim/controllers/UeControllers.h"
#include "sim/gtpu/GtpuPeer.h"
#include "upcore/testing/PdcpPayloads.h"

namespace SimCtrl {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// readAtUe also relies on this value: it passes the E-RAB minus one, here 4, as the bearer input
// of the cipher.
constexpr unsigned kErab = 5;          // the bearer's E-RAB, which the cell also gives its radio bearer
// drainRing's probe: a bearer of its own on the index of the story's UE (an E-RAB the UE does
// not have) and its tunnel's SGW TEID.
constexpr std::uint8_t kProbeErab = 15;
constexpr std::uint32_t kProbeSgwTeid = 0x6060;
// These are TEIDs on the SGW model's side. The forwarding TEIDs of the first handover and of the
// hand-back must differ, because handBack tells by the TEID which tunnel eNB 2 used.
constexpr std::uint32_t kSgwTeidBack = 0x5003, kSgwForwardingTeid = 0x5f05,
                        kSgwForwardingTeidBack = 0x5f06;
// The firmware's "wait" command and the SGW model's receive calls carry a literal 20000 of their
// own, so a change here does not reach them.
constexpr auto kBound = 20s;           // every wait of the story

GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

using upcoretest::hex;
std::string hex(std::string const& s) { return hex(Bytes(s.begin(), s.end())); }
std::string hex32(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%x", v);
  return t;
}
// Reads two digits per byte, so "0a1f" gives 0a 1f. An odd last digit is dropped, and a pair that
// does not start with a hex digit reads as 0.
Bytes bytesOfHex(std::string const& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

// K_UPenc for 128-EEA2 of `kenb` (empty when it cannot be derived).
Bytes upKeyOf(std::string const& kenb) {
  GBL::UeSecurityKey key{};
  if (kenb.size() != sizeof key.key) return {};
  std::memcpy(key.key, kenb.data(), sizeof key.key);
  Bytes out(16);
  // The 2 selects EEA2, the cipher that the story uses at both eNBs. The key structure is wiped
  // before the result is looked at, so the copy of the KeNB goes on failure too.
  const bool ok = StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeUpEnc, out.data(), 2, key) == 0;
  OPENSSL_cleanse(key.key, sizeof key.key);
  return ok ? out : Bytes{};
}

// A forwarding set-up of UE `ue`'s bearer: downlink forwarding to `teid` at `address`.
GBL::StackPsRelay_tunnelDataFwdSetupReq_t downlinkForwarding(unsigned ue, std::uint32_t address, std::uint32_t teid) {
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t r{};
  r.ueIdx = static_cast<std::uint8_t>(ue);
  r.tunnelList.numBearers = 1;
  r.tunnelList.bearer[0].bearerId = kErab;
  r.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  r.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(address), teid};
  return r;
}

// The handover tunnel set-up of UE `ue` handed in as C-RNTI `crnti`: its bearer's S1-U tunnel to
// `sgwTeid` at `sgw` (RLC AM) with downlink forwarding.
GBL::StackPsRelay_tunnelHoSetupReq handoverTunnels(unsigned ue, std::uint16_t crnti, std::uint32_t sgw, std::uint32_t sgwTeid) {
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = static_cast<std::uint8_t>(ue);
  ho.crnti = crnti;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  // The fields are filled by position, so this line depends on the order in which the record
  // declares them. The empty braces leave the bearer's configuration zeroed until the next line
  // chooses RLC acknowledged mode.
  ho.tunnelList.bearer[0] = {kErab, ipv4(sgw), sgwTeid, {}, 1, 0};
  ho.tunnelList.bearer[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  return ho;
}

// One side of the story: the eNB, its controllers' rules and relay half.
struct Side {
  StoryEnb const& enb;
  // `controllers` is constructed from this link, so the link has to be declared before it. The
  // relay half brings a link of its own, which keeps relay completions out of the queue that the
  // other reports arrive in.
  ControllerLink link;
  UeControllers controllers{link};
  DscRelayController dsc;
  StoryLines const* lines = nullptr;  // where a request sent again is told
  explicit Side(StoryEnb const& e) : enb(e) {}
  // Without a callback, the readings before and after a request are the same default record.
  BrokerOutages brokerOutages() const { return enb.brokerOutages ? enb.brokerOutages() : BrokerOutages{}; }
  // A request (`send`) and the wait for its answer (`answered`). When the answer did not come
  // and the eNB's broker connection was down at some moment from the sending on (down already,
  // or down or back again since), the request or its answer may have been lost there (the
  // broker delivers at most once): it is sent once more, with a line. The eNB answers a request
  // that came twice as it answered the first, so one that did arrive is not carried out twice.
  bool answeredDespiteAnOutage(std::string const& what, std::function<bool()> const& send,
                               std::function<bool()> const& answered) {
    // Taken before sending, so that an outage between the sending and the wait is noticed as well.
    const BrokerOutages before = brokerOutages();
    if (!send()) return false;
    if (answered()) return true;
    const BrokerOutages after = brokerOutages();
    // Equal and unchanged counters mean that the connection stayed up, so the missing answer is a
    // real failure. From down 2, back 2 to the same figures, nothing is sent again. Down 2, back 1
    // at the start means it was already gone, and down 3, back 2 at the end means it went
    // meanwhile; both lead to a second try.
    if (before.down == before.back && after.down == before.down && after.back == before.back) return false;
    if (lines != nullptr && lines->sent) {
      lines->sent("story", what + " sent again: no answer came, and " + enb.instance +
                               "'s broker connection was down meanwhile (gone " + std::to_string(after.down) +
                               " times, back " + std::to_string(after.back) + " times so far)",
                  enb.instance + "'s log (\"DISCONNECTED FROM MESSAGE BROKER\", \"Successfully RECONNECTED TO MESSAGE BROKER\")");
    }
    // The second try is the last one, so a request can take up to twice the time of its wait.
    return send() && answered();
  }
  // UE `ue`'s handover set-up (lower layers and PDCP, KeNB* `key`) and both its confirms.
  bool handedIn(unsigned ue, std::uint16_t crnti, std::string const& key) {
    return answeredDespiteAnOutage(
        "the handover set-up of UE " + std::to_string(ue), [&] { return controllers.publishHandedIn(ue, crnti, key, true); },
        [&] { return handedInConfirmed(); });
  }
  // UE `ue`'s MAC handover preparation (its leave) and the firmware's taking of it (0x3036; the
  // preparation has no answer of its own: a second one prepares the same leave again).
  bool preparedToLeave(unsigned ue, std::uint16_t crnti) {
    return answeredDespiteAnOutage(
        "the MAC handover preparation of UE " + std::to_string(ue),
        [&] { return link.publish("RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", lowerLayersLeaving(ue, crnti)); },
        [&] { return enb.firmware("wait 3036 1 20000") == "ok"; });
  }
  // The link must be connected before the controllers start on it. The relay half then makes its
  // own connection under the same instance name.
  bool connect(std::string const& url) { return link.connect(url, enb.instance) && controllers.start() && dsc.connect(url, enb.instance); }
  // The data PDUs core 2 took for `ue` ('dldrb'), oldest first.
  std::vector<Bytes> dataPdus(unsigned ue) const {
    std::vector<Bytes> out;
    const std::string count = enb.firmware("dldrb count");
    // An answer such as "ok 12" gives 12 by skipping its first three characters. Any other answer
    // counts as 0 PDUs, which the waiting caller sees as too few.
    const unsigned long n = count.rfind("ok ", 0) == 0 ? std::strtoul(count.c_str() + 3, nullptr, 10) : 0;
    // The closing space is part of the match: "ok 1 9 " does not fit an entry of UE 12, which
    // starts with "ok 12 9 ". What follows the prefix is the PDU in hex.
    const std::string prefix = "ok " + std::to_string(ue) + " 9 ";
    for (unsigned long i = 1; i <= n; ++i) {
      const std::string answer = enb.firmware("dldrb " + std::to_string(i));
      if (answer.rfind(prefix, 0) == 0) out.push_back(bytesOfHex(answer.substr(prefix.size())));
    }
    return out;
  }
  // Waits until core 2 took `n` PDUs of `ue` (or the bound passed); what it took.
  std::vector<Bytes> waitForDataPdus(unsigned ue, std::size_t n) const {
    // Reads the whole list afresh at each round. On a timeout the shorter list is returned, and
    // there may also be more than `n` entries, so callers compare the size themselves.
    std::vector<Bytes> pdus;
    const auto until = std::chrono::steady_clock::now() + kBound;
    while ((pdus = dataPdus(ue)).size() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    return pdus;
  }
  // Both confirms of a UE's handover set-up (lower layers and PDCP) came, with success.
  bool handedInConfirmed() const {
    StackCfgCtrlLowerPB::StackRrcUser_pdcpHoSetupCnf pdcp;
    StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf lower;
    // Both waits come before the at(0) calls, which need a report to be there; the && chain keeps
    // that order. The first report of each kind is the right one because a side is handed a UE at
    // most once per story: the target in prepareTarget, the source in handBack.
    return controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", 1, kBound) &&
           controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", 1, kBound) &&
           lower.ParseFromString(controllers.reports("STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF").at(0)) &&
           pdcp.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF").at(0)) &&
           lower.result() == NETWORKBUFFER::RESULT_SUCCESS && pdcp.result() == NETWORKBUFFER::RESULT_SUCCESS;
  }
  // A firmware answer that starts with `prefix`, asked until it does (or the bound passed).
  std::string waitForAnswer(std::string const& command, std::string const& prefix) const {
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + kBound;
    while ((answer = enb.firmware(command)).rfind(prefix, 0) != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    // After a timeout this is the last answer received, so the caller still has to check it and
    // can quote it in its missing line.
    return answer;
  }
  // One relay request and its completion; false when none came or its result is not 0.
  template <class Record>
  bool relay(Record const& request, RelayCompletion& done) {
    // The next completion is taken whichever request it belongs to, so requests to one eNB must go
    // out one at a time. `done` keeps the completion even when its result is not 0, which lets
    // callers print it.
    return answeredDespiteAnOutage(
               "a relay request", [&] { return dsc.send(request); }, [&] { return dsc.next(done, kBound); }) &&
           done.result == 0;
  }
  // Everything the controllers asked of this eNB's upcore before now has been handled:
  // cellcore hands the broker's requests to the ring to upcore in their order and upcore
  // handles the ring in order, so once a probe tunnel's completion and its release's are back
  // from upcore, so is every request before them. The probe is a bearer of its own on `ue`, an
  // index the story's UE holds here: the cell refuses a tunnel on an index without a UE itself,
  // at once (its failure completion says nothing of the ring). The probe's own tunnel release
  // takes it away again; the UE's bearer is left as it is.
  bool drainRing(unsigned ue, std::uint16_t crnti, std::uint32_t sgw) {
    GBL::StackPsRelay_tunnelSetupReq probe{};
    probe.ueIdx = static_cast<std::uint8_t>(ue);
    probe.crnti = crnti;  // the UE's: the cell takes a tunnel set-up for the UE it names
    probe.first = 0;  // the UE holds its bearer's tunnel
    probe.tunnelList.numConfigs = 1;
    probe.tunnelList.config[0] = {kProbeErab, ipv4(sgw), kProbeSgwTeid, 9, {}};
    probe.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    GBL::StackPsRelay_tunnelReleaseReq release{};
    release.ueIdx = probe.ueIdx;
    release.tunnelList.numBearers = 1;
    release.tunnelList.bearerId[0] = kProbeErab;
    RelayCompletion done;
    // The release is sent only after the probe's set-up has come back with its one TEID. `done` is
    // overwritten by the second completion and serves no further purpose.
    return relay(probe, done) && done.enbTeIds.size() == 1 && relay(release, done);
  }
};

// The story's steps in order; each returns false (after its missing line) when its
// observation did not come.
class Story {
 public:
  Story(StoryEnb const& s, StoryEnb const& t, gtpusim::GtpuPeer& sgw, HandoverPlan const& plan, StoryLines const& lines,
        HandoverOutcome& out)
      : source_(s), target_(t), sgw_(sgw), plan_(plan), lines_(lines), out_(out) {
    // The sides keep a pointer to the caller's line sinks, and Story holds the plan, the outcome
    // and the SGW model by reference. They all have to outlive the Story object, as they do in
    // runHandoverStory.
    source_.lines = target_.lines = &lines_;
  }

  bool run(std::string const& url) {
    if (!need(source_.connect(url) && target_.connect(url), "the controllers of both eNBs on the broker")) return false;
    // The first step that fails ends the story, and the later ones, release included, do not run.
    // The tunnels and contexts set up until then stay in the eNBs.
    return attach() && streamAtSource() && prepareTarget() && command() && snStatusTransfer() && forward() && handIn() &&
           pathSwitch() && (!plan_.handBack || handBack()) && release();
  }

 private:
  // "SN:packet ..." of PDUs taken at the target, read with its key: which of the stream came
  // (a PDU another key ciphered reads as packet -1).
  std::string snAndPacketOf(std::vector<Bytes> const& pdus) const {
    // Gives text such as "SN:packet 4:4 5:5", which shows at a glance where the stream has a gap
    // or changes order. It needs keyStar_, so it makes sense only once prepareTarget has run.
    const Bytes key = upKeyOf(keyStar_);
    std::string text = "SN:packet";
    for (const Bytes& pdu : pdus) {
      const UePdu p = readAtUe(pdu, key);
      text += " " + std::to_string(p.sn) + ":" + std::to_string(p.packet);
    }
    return text;
  }
  // Passes the observation through, so that a step can report its missing line and return in one
  // statement.
  bool need(bool observed, std::string const& what) {
    if (!observed) lines_.missing(what);
    return observed;
  }
  bool stream(std::uint32_t enb, std::uint32_t teid, unsigned first, unsigned n) {
    bool ok = true;
    // send stands before `ok` in the condition, so the remaining packets go out even after one has
    // failed. With first 6 and n 3 the packets are 6, 7 and 8.
    for (unsigned i = first; i < first + n; ++i) ok = sgw_.send(enb, gtpusim::gpdu(teid, streamPacket(i))) && ok;
    return ok;
  }

  bool attach() {
    auto& c = source_.controllers;
    const auto& fw = source_.enb.firmware;
    // Set before the UE starts, because the later requests of the story address it as
    // plan_.sourceUe.
    c.setFirstUeIndex(plan_.sourceUe);
    const std::string crnti = std::to_string(plan_.sourceCrnti);
    // The UE gets its key and its moving mark before "ue start", which sets off its connection
    // request.
    if (!need(fw("ue add " + crnti + " random 0102030409 mo-Data 8") == "ok" && fw("ue key " + crnti + " " + hex(plan_.kenb)) == "ok" &&
                  fw("ue moving " + crnti) == "ok" && fw("ue start " + crnti) == "ok",
              "the scripted UE " + crnti + " at " + source_.enb.instance)) {
      return false;
    }
    lines_.sent("ue", "C-RNTI " + crnti + " at eNB 1 (" + source_.enb.instance + ") with its KeNB, moving: RRCConnectionRequest {mo-Data}",
                "l2phy_sim 'ue add', 'ue key', 'ue moving', 'ue start', answered ok");
    UeControllers::SecurityPlan security;
    security.kenb = plan_.kenb;
    security.cipherOnComplete = true;
    // Each request waits for the confirms of the one before it. Security goes out once the
    // connection set-up is complete, and the bearer only after the security mode complete and two
    // PDCP reconfiguration confirms.
    if (!need(c.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, kBound) && c.publishSecurity(plan_.sourceUe, security) &&
                  c.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, kBound) && c.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 2, kBound) &&
                  c.publishBearerSetup(plan_.sourceCrnti, plan_.sourceUe) &&
                  c.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, kBound),
              "the UE's attach, security and bearer at eNB 1")) {
      return false;
    }
    GBL::StackPsRelay_tunnelSetupReq setup{};
    setup.ueIdx = static_cast<std::uint8_t>(plan_.sourceUe);
    setup.crnti = plan_.sourceCrnti;
    // Marks the UE's first tunnel at this eNB; the probe tunnels of drainRing carry 0 here because
    // this one exists by then.
    setup.first = 1;
    setup.tunnelList.numConfigs = 1;
    setup.tunnelList.config[0] = {kErab, ipv4(sgw_.address()), plan_.sgwTeidSource, 9, {}};
    setup.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
    RelayCompletion done;
    if (!need(source_.relay(setup, done) && done.enbTeIds.size() == 1, "the UE's tunnel at eNB 1 (" + done.text() + ")")) return false;
    // The eNB chooses this TEID, and the SGW model must address its downlink packets to it. The
    // outcome gets it as well, for the caller.
    sourceTeid_ = out_.sourceTeid = done.enbTeIds[0];
    lines_.seen("handover", "UE " + std::to_string(plan_.sourceUe) + " of eNB 1 attached, security EEA2/EIA2 from its KeNB, a QCI 9 bearer (E-RAB 5, RLC AM); its tunnel to the SGW model: eNB TEID " + hex32(sourceTeid_),
                "NATS setup, security mode and reconfiguration completes of " + source_.enb.instance + "; relay setup completion");
    return true;
  }

  bool streamAtSource() {
    if (!need(stream(source_.enb.gtpAddress, sourceTeid_, 0, plan_.sent), "the SGW model's G-PDUs to eNB 1")) return false;
    lines_.sent("sgw", "packets 0.." + std::to_string(plan_.sent - 1) + " (UDP in G-PDUs) to eNB 1's upcore, TEID " + hex32(sourceTeid_),
                "GTP-U from the SGW model's socket");
    const auto pdus = source_.waitForDataPdus(plan_.sourceUe, plan_.sent);
    if (!need(pdus.size() == plan_.sent, "the PDUs of eNB 1's bearer at core 2 (" + std::to_string(pdus.size()) + ")")) return false;
    // These are the PDUs that the UE receives before it leaves. The plan must keep onAir between 1
    // and `sent`: a larger value would copy past the end of the list, and 0 would wrap in the SN
    // of the confirm below.
    out_.atSource.assign(pdus.begin(), pdus.begin() + plan_.onAir);
    lines_.seen("handover", std::to_string(pdus.size()) + " PDCP PDUs of the bearer taken by eNB 1's core 2",
                "upcore's downlink queue (l2phy_sim 'dldrb')");
    // With 6 packets sent and 4 on air the confirm names SN 3. SN 4 and 5 then stay unconfirmed in
    // eNB 1's upcore, and they are what it later forwards.
    const std::string confirm = "dlcnf " + std::to_string(plan_.sourceUe) + " 9 " + std::to_string(plan_.onAir - 1);
    if (!need(source_.enb.firmware(confirm) == "ok", "upcore's taking of RLC's confirm")) return false;
    lines_.seen("handover", "the radio brought the first " + std::to_string(plan_.onAir) + " to the UE: RLC's confirm up to SN " +
                                std::to_string(plan_.onAir - 1) + " taken by eNB 1's upcore; SN " + std::to_string(plan_.onAir) +
                                ".." + std::to_string(plan_.sent - 1) + " wait in its storage",
                "l2phy_sim '" + confirm + "', answered ok once upcore took the confirm word");
    return true;
  }

  bool prepareTarget() {
    const std::string crnti = std::to_string(plan_.sourceCrnti);
    // 6 dB stronger than the serving cell on the same carrier: RSRQ follows RSRP (no traffic,
    // each cell's RSRP over what both add in the reference-signal symbols).
    const std::string neighbour = std::to_string(target_.enb.pci) + ":60:32";
    if (!need(source_.enb.firmware("ue meas " + crnti + " 1 54 20 " + neighbour) == "ok", "the UE's measurement report")) return false;
    DscRRCPB::StackRrcUser_measurementReport report;
    // The parse runs only once a report is there, and the cell's identity is read only once
    // exactly one cell is known to be listed.
    const bool reported = source_.controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 1, kBound) &&
                          report.ParseFromString(source_.controllers.reports("DSC_RRC_MEASUREMENT_REPORT").at(0)) &&
                          report.measreportresults().numcellinfos() == 1 &&
                          report.measreportresults().cellinfo(0).physicalcellid() == target_.enb.pci;
    if (!need(reported, "the measurement report naming eNB 2's cell")) return false;
    lines_.seen("handover", "MeasurementReport of UE " + std::to_string(plan_.sourceUe) + ": " +
                                measurementReportText(report) + " (eNB 2's cell)",
                "NATS DSC_RRC_MEASUREMENT_REPORT of " + source_.enb.instance + ", decoded");
    // Uses the target's own PCI and carrier. handIn later gives the UE the same carrier, the old
    // KeNB and the command that names this PCI, so both ends can arrive at the same key
    // independently.
    keyStar_ = keyForTargetCell(plan_.kenb, target_.enb.pci, target_.enb.downlinkEarfcn);
    if (!need(keyStar_.size() == 32, "KeNB* of eNB 2's cell")) return false;
    // The caller's hook runs right before the target is asked to take the UE, when nothing has
    // been set up there for it yet.
    if (target_.enb.beforeHandIn) target_.enb.beforeHandIn();
    if (!need(target_.handedIn(plan_.targetUe, plan_.targetCrnti, keyStar_), "eNB 2's confirms of the handover set-up")) return false;
    lines_.seen("handover", "eNB 2 (" + target_.enb.instance + ") prepared for UE " + std::to_string(plan_.targetUe) +
                                ": RLC/MAC/PHY and PDCP handover set-up with KeNB* (PCI " + std::to_string(target_.enb.pci) +
                                ", EARFCN " + std::to_string(target_.enb.downlinkEarfcn) + "), both confirmed with success",
                "NATS STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF, STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF of " + target_.enb.instance + ", decoded");
    // The tunnels come after the confirmed set-up, since the cell refuses a tunnel on an index
    // that holds no UE.
    RelayCompletion done;
    if (!need(target_.relay(handoverTunnels(plan_.targetUe, plan_.targetCrnti, sgw_.address(), plan_.sgwTeidTarget), done) && done.enbTeIds.size() == 1, "eNB 2's handover tunnels (" + done.text() + ")")) return false;
    targetTeid_ = out_.targetTeid = done.enbTeIds[0];
    // The completion's one TEID is that of the S1-U tunnel, so the forwarding TEID is computed by
    // the relay's rule instead. For UE 2 and E-RAB 5 it is 0x500002.
    forwardingTeid_ = downlinkForwardingTeid(plan_.targetUe, kErab);
    // release needs the endpoint that eNB 2's forwarding tunnel has at the end of the story. This
    // is its value unless handBack replaces it.
    targetForwardingNow_ = {ipv4(target_.enb.gtpAddress), forwardingTeid_};
    lines_.seen("handover", "eNB 2's relay: S1-U tunnel TEID " + hex32(targetTeid_) + " towards the SGW model, downlink forwarding TEID " +
                                hex32(forwardingTeid_),
                "NATS handover setup completion of " + target_.enb.instance + " (" + done.text() + ")");
    return true;
  }

  bool command() {
    std::string err;
    HandoverCommand hoc;
    // Chaining count 0 and transaction 1. keyStar_ was derived from the current KeNB, which fits
    // the command's setting of no key change.
    if (!need(handoverCommandFor(target_.enb.pci, plan_.targetCrnti, 0, 1, hoc, err), "eNB 2's HandoverCommand (" + err + ")")) return false;
    out_.reconfiguration = hoc.reconfiguration;
    if (!need(source_.controllers.publishHandoverCommand(plan_.sourceUe, std::string(hoc.encoded.begin(), hoc.encoded.end())),
              "the handover command request at eNB 1")) {
      return false;
    }
    lines_.sent("handover", "eNB 2's HandoverCommand (" + std::to_string(hoc.encoded.size()) + " bytes: target PCI " +
                                std::to_string(target_.enb.pci) + ", new C-RNTI " + std::to_string(plan_.targetCrnti) +
                                ", t304 ms1000, EEA2/EIA2, no key change) to UE " + std::to_string(plan_.sourceUe) + " of eNB 1",
                "NATS RRCUSER_CONNECTION_HO_RECONFIG_REQ of " + source_.enb.instance);
    const std::string crnti = std::to_string(plan_.sourceCrnti);
    const std::string took = source_.waitForAnswer("ue handovers " + crnti, "ok 1 ");
    const std::string state = source_.enb.firmware("ue state " + crnti);
    // The answer must hold exactly one handover message, and its hex must equal the
    // reconfiguration taken out of the container. That shows eNB 1 passed the message on
    // unaltered.
    if (!need(took == "ok 1 " + hex(hoc.reconfiguration) && state.rfind("ok handedOver ", 0) == 0,
              "the command at the UE (" + took.substr(0, 40) + ", " + state + ")")) {
      return false;
    }
    lines_.seen("ue", "took the command's RRCConnectionReconfiguration (" + std::to_string(hoc.reconfiguration.size()) +
                          " bytes) bit for bit through eNB 1's upcore and left the cell without an answer there",
                "l2phy_sim 'ue handovers', 'ue state' (handedOver)");
    // The preparation also has to precede snStatusTransfer, because the cell answers an SN status
    // request only for a UE whose handover was prepared or commanded.
    if (!need(source_.preparedToLeave(plan_.sourceUe, plan_.sourceCrnti), "the MAC handover preparation at eNB 1's firmware")) {
      return false;
    }
    lines_.seen("handover", "eNB 1's firmware took the MAC handover preparation 0x3036 of UE " + std::to_string(plan_.sourceUe),
                "l2phy_sim's record of ring shmem_c0_c2 ('wait 3036')");
    return true;
  }

  bool snStatusTransfer() {
    if (!need(source_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", snEnquiry(plan_.sourceUe, kErab)) &&
                  source_.controllers.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 1, kBound),
              "eNB 1's SN status")) {
      return false;
    }
    const std::string response = source_.controllers.reports("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP").at(0);
    const int nextSn = nextDownlinkSn(response);
    // The SNs start at 0 and each packet takes one, so after 6 packets the next SN is 6. Any other
    // value means that PDUs were lost or numbered twice before the handover.
    if (!need(nextSn == static_cast<int>(plan_.sent), "eNB 1's next downlink SN " + std::to_string(nextSn))) return false;
    lines_.seen("handover", "eNB 1's upcore: SN status of E-RAB 5, next downlink SN " + std::to_string(nextSn),
                "NATS STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP of " + source_.enb.instance + ", decoded");
    std::string err;
    const std::string status = snStatusFor(plan_.targetUe, response, false, err);
    // The indication has no answer of its own. Draining the ring shows that eNB 2's upcore has
    // handled it before any forwarded data can arrive there.
    if (!need(!status.empty() && target_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", status) && target_.drainRing(plan_.targetUe, plan_.targetCrnti, sgw_.address()),
              "the SN status at eNB 2 (" + err + ")")) {
      return false;
    }
    lines_.seen("handover", "SN status transfer: eNB 2's upcore holds it (handled before a probe tunnel's completion)",
                "NATS RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND sent, then the probe's setup and release completions of " + target_.enb.instance);
    return true;
  }

  bool forward() {
    RelayCompletion done;
    if (plan_.direct) {
      // The target's forwarding tunnel is told its real peer: the source eNB.
      if (!need(target_.relay(downlinkForwarding(plan_.targetUe, source_.enb.gtpAddress, forwardingTeid_), done), "eNB 2's forwarding tunnel naming eNB 1 (" + done.text() + ")")) return false;
      lines_.seen("handover", "eNB 2's forwarding tunnel " + hex32(forwardingTeid_) + " takes eNB 1 as its peer",
                  "NATS forwarding setup completion of " + target_.enb.instance + " (" + done.text() + ")");
    }
    // Kept as a member because release has to name the same endpoint when it takes the tunnel
    // down.
    fwd_.ueIdx = static_cast<std::uint8_t>(plan_.sourceUe);
    fwd_.tunnelList.numBearers = 1;
    fwd_.tunnelList.bearer[0].bearerId = kErab;
    fwd_.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
    // In the direct case eNB 1 sends straight to the forwarding tunnel of eNB 2. In the indirect
    // case it sends to the SGW model on a TEID of the model's own, and the loop below passes the
    // packets on.
    fwd_.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = plan_.direct
                                                           ? GBL::TunnelForwardEndpoint{ipv4(target_.enb.gtpAddress), forwardingTeid_}
                                                           : GBL::TunnelForwardEndpoint{ipv4(sgw_.address()), kSgwForwardingTeid};
    if (!need(source_.relay(fwd_, done), "eNB 1's forwarding tunnel (" + done.text() + ")")) return false;
    lines_.seen("handover", std::string("eNB 1 forwards downlink data ") +
                                (plan_.direct ? "straight to eNB 2 (TEID " + hex32(forwardingTeid_) + ")"
                                              : "to the SGW model (TEID " + hex32(kSgwForwardingTeid) + "), which relays it to eNB 2"),
                "NATS forwarding setup completion of " + source_.enb.instance + " (" + done.text() + ")");
    // The switch is not answered either, so the probe confirms it. Late packets sent before it
    // took effect might be queued at eNB 1 instead of being forwarded.
    if (!need(source_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_IND", forwardingOn(plan_.sourceUe, kErab, true, false)) &&
                  source_.drainRing(plan_.sourceUe, plan_.sourceCrnti, sgw_.address()),
              "eNB 1's forwarding switch")) {
      return false;
    }
    lines_.sent("handover", "forwarding switched on at eNB 1 (handled before a probe tunnel's completion)",
                "NATS RRCUSER_LOCAL_PDCP_DATA_FWD_IND of " + source_.enb.instance);
    if (!need(stream(source_.enb.gtpAddress, sourceTeid_, plan_.sent, plan_.late), "the late packets to eNB 1")) return false;
    lines_.sent("sgw", "packets " + std::to_string(plan_.sent) + ".." + std::to_string(plan_.sent + plan_.late - 1) +
                           " still to eNB 1 (before the path switch)",
                "GTP-U from the SGW model's socket");
    // What eNB 1 forwards is its unconfirmed PDUs plus the packets that reach it late. With 6
    // sent, 4 on air and 3 late this is 6 - 4 + 3 = 5.
    out_.forwarded = plan_.sent - plan_.onAir + plan_.late;
    if (!plan_.direct) {
      // The SGW relays what the source forwards to it onto the target's forwarding TEID.
      gtpusim::Datagram d;
      unsigned withSn = 0;
      while (out_.relayed < out_.forwarded && sgw_.receive(d, 20000)) {
        // Type 255 is a G-PDU. Other messages, and datagrams from other senders, are passed over
        // without being counted.
        if (d.src != source_.enb.gtpAddress || d.bytes.size() < 8 || d.bytes[1] != 255) continue;
        // Bit 0x04 of the first byte says that an extension header follows. The number is told in
        // the line below but does not decide the step.
        withSn += (d.bytes[0] & 0x04) != 0;
        if (!sgw_.send(target_.enb.gtpAddress, relayOnTeid(d.bytes, forwardingTeid_))) break;
        ++out_.relayed;
      }
      if (!need(out_.relayed == out_.forwarded, "the forwarded G-PDUs at the SGW model (" + std::to_string(out_.relayed) + ")")) {
        return false;
      }
      lines_.seen("sgw", std::to_string(out_.relayed) + " forwarded G-PDUs from eNB 1 (" + std::to_string(withSn) +
                             " with the PDCP PDU number extension) relayed to eNB 2's forwarding TEID " + hex32(forwardingTeid_),
                  "the SGW model's socket");
    }
    return true;
  }

  bool handIn() {
    const std::string crnti = std::to_string(plan_.targetCrnti);
    // The UE gets the old KeNB and not KeNB*, together with the carrier and the command it
    // received. It has to work out its new keys itself, so the security check below tests eNB 2's
    // derivation against a separate one.
    const std::string answer = target_.enb.firmware("ue handin " + crnti + " " + std::to_string(plan_.targetUe) + " " +
                                                    std::to_string(target_.enb.downlinkEarfcn) + " " + hex(plan_.kenb) + " " +
                                                    hex(out_.reconfiguration));
    if (!need(answer == "ok", "the UE at eNB 2 (" + answer + ")")) return false;
    lines_.seen("ue", "random access at eNB 2 as C-RNTI " + crnti + " (its firmware holds UE " + std::to_string(plan_.targetUe) +
                          "'s handover set-up 0x3030); RRCConnectionReconfigurationComplete on SRB1 with keys from KeNB*",
                "l2phy_sim 'ue handin', answered ok");
    // The state and the security figures are read after this wait, so they describe the UE once
    // its complete message has gone through. A key mismatch would show up as PDCP errors or as a
    // missing complete.
    const bool completed = target_.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, kBound);
    const std::string state = target_.enb.firmware("ue state " + crnti);
    const std::string security = target_.enb.firmware("ue security " + crnti);
    if (!need(completed && state == "ok connected " + std::to_string(plan_.targetUe) + " rach" &&
                  security == "ok eea2/eia2 pdcpErrors=0",
              "the reconfiguration complete at eNB 2 (" + state + ", " + security + ")")) {
      return false;
    }
    lines_.seen("handover", "eNB 2 took UE " + std::to_string(plan_.targetUe) +
                                "'s RRCConnectionReconfigurationComplete through its upcore, ciphered and protected with the keys of KeNB* (UE: " + security.substr(3) + ")",
                "NATS STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE of " + target_.enb.instance + "; l2phy_sim 'ue state', 'ue security'");
    // This comes only after the UE is known to be connected. There is no answer to wait for; its
    // effect shows in pathSwitch, when eNB 2's PDUs reach core 2.
    if (!need(target_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", resumeAt(plan_.targetUe)), "the resume at eNB 2")) return false;
    lines_.sent("handover", "resume of UE " + std::to_string(plan_.targetUe) + " at eNB 2", "NATS RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND of " + target_.enb.instance);
    return true;
  }

  bool pathSwitch() {
    // The numbering of the stream goes on where forward left it: after 6 sent and 3 late packets,
    // 4 switched ones are packets 9 to 12.
    const unsigned first = plan_.sent + plan_.late;
    if (!need(stream(target_.enb.gtpAddress, targetTeid_, first, plan_.switched) &&
                  (plan_.endMarkerLost || sgw_.send(source_.enb.gtpAddress, gtpusim::endMarker(sourceTeid_))),
              "the path switch")) {
      return false;
    }
    lines_.sent("sgw", "path switch: packets " + std::to_string(first) + ".." + std::to_string(first + plan_.switched - 1) +
                           " to eNB 2 (TEID " + hex32(targetTeid_) + ")" +
                           (plan_.endMarkerLost ? "; the End Marker on the old path is lost" : ", an End Marker to eNB 1 on the old path"),
                "GTP-U from the SGW model's socket");
    // In the direct case eNB 1 sends the marker to eNB 2 itself, and the SGW model does not see
    // it. Here the model waits for type 254, the End Marker, skips anything else, and puts the
    // target's forwarding TEID on it.
    if (!plan_.direct && !plan_.endMarkerLost) {
      gtpusim::Datagram d;
      bool marker = false;
      while (!marker && sgw_.receive(d, 20000)) marker = d.src == source_.enb.gtpAddress && d.bytes.size() >= 8 && d.bytes[1] == 254;
      if (!need(marker && sgw_.send(target_.enb.gtpAddress, relayOnTeid(d.bytes, forwardingTeid_)), "eNB 1's End Marker at the SGW model")) {
        return false;
      }
      lines_.seen("sgw", "eNB 1 passed the End Marker on its forwarding tunnel; relayed to eNB 2's forwarding TEID", "the SGW model's socket");
    }
    // With 5 forwarded and 4 switched packets eNB 2 must show 9 PDUs. The number is the same when
    // the End Marker is lost, so eNB 2 then has to let the held packets go without it, within
    // kBound.
    const std::size_t expected = out_.forwarded + plan_.switched;
    out_.atTarget = target_.waitForDataPdus(plan_.targetUe, expected);
    if (!need(out_.atTarget.size() == expected, "eNB 2's PDUs of the bearer (" + std::to_string(out_.atTarget.size()) + " of " +
                                                    std::to_string(expected) + "; " + snAndPacketOf(out_.atTarget) + ")")) {
      return false;
    }
    lines_.seen("handover", std::to_string(out_.atTarget.size()) + " PDCP PDUs of the bearer taken by eNB 2's core 2 after the resume (" +
                                std::to_string(out_.forwarded) + " forwarded, then " + std::to_string(plan_.switched) +
                                " held until the end of forwarding)",
                "eNB 2's upcore downlink queue (l2phy_sim 'dldrb')");
    // The caller needs both keys to read the PDUs in the outcome, those of atSource with the first
    // and those of atTarget with the second.
    out_.sourceUpKey = upKeyOf(plan_.kenb);
    out_.targetUpKey = upKeyOf(keyStar_);
    return true;
  }

  bool release() {
    GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
    fwdRelease.ueIdx = static_cast<std::uint8_t>(plan_.sourceUe);
    fwdRelease.tunnelList.numBearers = 1;
    const auto& endpoint = fwd_.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo;
    fwdRelease.tunnelList.bearer[0] = {kErab, GBL::kFwdDlPresent, endpoint.transportLayerAddress, 0, endpoint.teid};
    RelayCompletion done, released;
    // The forwarding tunnel is named and released first, while the UE still has its tunnels at the
    // relay; the second request then lets go of what the UE has left there.
    if (!need(source_.relay(fwdRelease, done) &&
                  source_.relay(GBL::StackPsRelay_ueReleaseReq{static_cast<std::uint8_t>(plan_.sourceUe)}, released),
              "eNB 1's release of the UE's tunnels")) {
      return false;
    }
    auto& c = source_.controllers;
    // The context goes after the tunnels that refer to the UE. Both confirms are awaited, since
    // the lower layers and PDCP release separately.
    if (!need(c.publishContextRelease(plan_.sourceCrnti, plan_.sourceUe) &&
                  c.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1, kBound) &&
                  c.waitFor("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1, kBound),
              "eNB 1's release of the UE's context")) {
      return false;
    }
    lines_.seen("handover", "eNB 1 let the UE go: " + done.text() + ", " + released.text() +
                                "; its lower layers and PDCP released (no message to the UE, which has left)",
                "NATS completions, STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF and STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM of " +
                    source_.enb.instance);
    // The handover is over at the target too: its forwarding tunnel goes (after a ping-pong,
    // the one the UE's hand-back set up last).
    GBL::StackPsRelay_tunnelDataFwdReleaseReq_t targetRelease{};
    targetRelease.ueIdx = static_cast<std::uint8_t>(plan_.targetUe);
    targetRelease.tunnelList.numBearers = 1;
    targetRelease.tunnelList.bearer[0] = {kErab, GBL::kFwdDlPresent, targetForwardingNow_.transportLayerAddress, 0,
                                          targetForwardingNow_.teid};
    RelayCompletion targetDone;
    if (!need(target_.relay(targetRelease, targetDone), "eNB 2's release of its forwarding tunnel (" + targetDone.text() + ")")) {
      return false;
    }
    lines_.seen("handover", "eNB 2 released its forwarding tunnel of the UE: " + targetDone.text(),
                "NATS forwarding release completion of " + target_.enb.instance);
    return true;
  }

  bool handBack() {
    // A new index is needed at eNB 1 because its first context of the UE, under plan_.sourceUe, is
    // still there until release runs.
    const unsigned ue = plan_.backUe;
    // The key chain goes on from eNB 2's key: KeNB gives keyStar_, and keyStar_ with the PCI and
    // carrier of eNB 1 gives backKey_. Starting from the plan's KeNB would give a key that does
    // not belong to this second handover.
    backKey_ = keyForTargetCell(keyStar_, source_.enb.pci, source_.enb.downlinkEarfcn);
    if (!need(backKey_.size() == 32, "KeNB* of eNB 1's cell for the UE handed back")) return false;
    if (source_.enb.beforeHandIn) source_.enb.beforeHandIn();
    if (!need(source_.handedIn(ue, plan_.backCrnti, backKey_), "eNB 1's confirms of the handover set-up of the UE handed back")) {
      return false;
    }
    RelayCompletion done;
    if (!need(source_.relay(handoverTunnels(ue, plan_.backCrnti, sgw_.address(), kSgwTeidBack), done) && done.enbTeIds.size() == 1,
              "eNB 1's handover tunnels of the UE handed back (" + done.text() + ")")) {
      return false;
    }
    const std::uint32_t backForwardingTeid = downlinkForwardingTeid(ue, kErab);
    // As in forward, the receiving eNB learns its real peer before the other one starts to
    // forward. In the indirect case its peer stays the SGW model named in the tunnel set-up.
    if (plan_.direct) {
      if (!need(source_.relay(downlinkForwarding(ue, target_.enb.gtpAddress, backForwardingTeid), done), "eNB 1's forwarding tunnel naming eNB 2 (" + done.text() + ")")) return false;
    }
    lines_.seen("handover", "eNB 1 prepared again for the UE, as UE " + std::to_string(ue) +
                                " (KeNB* of its cell from eNB 2's key); its forwarding TEID " + hex32(backForwardingTeid) +
                                (plan_.direct ? ", its peer eNB 2" : ""),
                "NATS handover set-up confirms and relay completions of " + source_.enb.instance);
    // eNB 2 is the source now: its firmware prepares the UE's leave (the cell takes the SN status
    // request only for a UE whose handover was prepared or commanded), then its SN status, then
    // its bearer's second forwarding set-up while its forwarding tunnel of the first handover is
    // still there.
    if (!need(target_.preparedToLeave(plan_.targetUe, plan_.targetCrnti), "the MAC handover preparation at eNB 2's firmware")) {
      return false;
    }
    auto& t = target_.controllers;
    if (!need(target_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", snEnquiry(plan_.targetUe, kErab)) &&
                  t.waitFor("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", 1, kBound),
              "eNB 2's SN status")) {
      return false;
    }
    const std::string response = t.reports("STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP").at(0);
    const int nextSn = nextDownlinkSn(response);
    // eNB 2 continued the numbering it took over in the SN status, so its next SN counts the
    // packets of both eNBs. With 6 sent, 3 late and 4 switched it must be 13.
    const unsigned total = plan_.sent + plan_.late + plan_.switched;
    std::string err;
    const std::string status = snStatusFor(ue, response, false, err);
    if (!need(nextSn == static_cast<int>(total) && !status.empty() &&
                  source_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", status) && source_.drainRing(ue, plan_.backCrnti, sgw_.address()),
              "eNB 2's SN status (next downlink SN " + std::to_string(nextSn) + ") at eNB 1 (" + err + ")")) {
      return false;
    }
    const auto back = plan_.direct ? downlinkForwarding(plan_.targetUe, source_.enb.gtpAddress, backForwardingTeid)
                                   : downlinkForwarding(plan_.targetUe, sgw_.address(), kSgwForwardingTeidBack);
    if (!need(target_.relay(back, done), "eNB 2's second forwarding set-up of the bearer (" + done.text() + ")")) return false;
    // From here on eNB 2 forwards to this endpoint, so release has to name it instead of the
    // tunnel of the first handover.
    targetForwardingNow_ = back.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo;
    lines_.seen("handover",
                std::string("eNB 2, its forwarding tunnel of the first handover still there, forwards downlink data ") +
                    (plan_.direct ? "straight to eNB 1 (TEID " + hex32(backForwardingTeid) + ")"
                                  : "to the SGW model (TEID " + hex32(kSgwForwardingTeidBack) + ")"),
                "NATS forwarding setup completion of " + target_.enb.instance + " (" + done.text() + ")");
    if (!need(target_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_IND", forwardingOn(plan_.targetUe, kErab, true, false)) &&
                  target_.drainRing(plan_.targetUe, plan_.targetCrnti, sgw_.address()),
              "eNB 2's forwarding switch")) {
      return false;
    }
    // Takes down the first handover's tunnel while the second is already in use. The release names
    // eNB 2's own address and the old TEID, and the packets streamed below must still come through
    // the new tunnel.
    if (plan_.firstForwardingReleasedLate) {
      GBL::StackPsRelay_tunnelDataFwdReleaseReq_t first{};
      first.ueIdx = static_cast<std::uint8_t>(plan_.targetUe);
      first.tunnelList.numBearers = 1;
      first.tunnelList.bearer[0] = {kErab, GBL::kFwdDlPresent, ipv4(target_.enb.gtpAddress), 0, forwardingTeid_};
      if (!need(target_.relay(first, done), "eNB 2's release of the first handover's forwarding tunnel (" + done.text() + ")")) {
        return false;
      }
      lines_.seen("handover", "eNB 2 released the first handover's forwarding tunnel " + hex32(forwardingTeid_) + ": " + done.text(),
                  "NATS forwarding release completion of " + target_.enb.instance);
    }
    if (!need(stream(target_.enb.gtpAddress, targetTeid_, total, plan_.late),
              "the late packets to eNB 2")) {
      return false;
    }
    // No RLC confirm was given at eNB 2, so it still stores what its core 2 took and forwards that
    // along with the late packets. With 9 PDUs and 3 late ones this is 12.
    out_.forwardedBack = static_cast<unsigned>(out_.atTarget.size()) + plan_.late;
    if (!plan_.direct) {
      gtpusim::Datagram d;
      unsigned strays = 0;
      while (out_.relayedBack < out_.forwardedBack && sgw_.receive(d, 20000)) {
        if (d.src != target_.enb.gtpAddress || d.bytes.size() < 8 || d.bytes[1] != 255) continue;
        const std::uint32_t teid = static_cast<std::uint32_t>(d.bytes[4]) << 24 | static_cast<std::uint32_t>(d.bytes[5]) << 16 |
                                   static_cast<std::uint32_t>(d.bytes[6]) << 8 | d.bytes[7];
        // A G-PDU on another TEID means that eNB 2 sent it into the wrong tunnel, for example the
        // one left from the first handover. Such packets are not relayed, and a single one fails
        // the step.
        if (teid != kSgwForwardingTeidBack) {
          ++strays;
          continue;
        }
        if (!sgw_.send(source_.enb.gtpAddress, relayOnTeid(d.bytes, backForwardingTeid))) break;
        ++out_.relayedBack;
      }
      if (!need(out_.relayedBack == out_.forwardedBack && strays == 0,
                "eNB 2's forwarded G-PDUs on TEID " + hex32(kSgwForwardingTeidBack) + " at the SGW model (" +
                    std::to_string(out_.relayedBack) + " of " + std::to_string(out_.forwardedBack) + ", " +
                    std::to_string(strays) + " on another TEID)")) {
        return false;
      }
      lines_.seen("sgw", std::to_string(out_.relayedBack) + " forwarded G-PDUs from eNB 2 relayed to eNB 1's forwarding TEID " +
                             hex32(backForwardingTeid),
                  "the SGW model's socket");
    }
    // Sent once the forwarded packets have been relayed in the indirect case. Nothing is switched
    // to eNB 1 afterwards, so the forwarded PDUs are the whole of what it has to deliver.
    if (!need(source_.link.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", resumeAt(ue)), "the resume at eNB 1")) return false;
    out_.backAtSource = source_.waitForDataPdus(ue, out_.forwardedBack);
    out_.backUpKey = upKeyOf(backKey_);
    if (!need(out_.backAtSource.size() == out_.forwardedBack,
              "eNB 1's PDUs of the bearer handed back (" + std::to_string(out_.backAtSource.size()) + " of " +
                  std::to_string(out_.forwardedBack) + ")")) {
      return false;
    }
    lines_.seen("handover",
                std::to_string(out_.backAtSource.size()) + " PDCP PDUs of the bearer handed back taken by eNB 1's core 2 after the resume",
                "eNB 1's upcore downlink queue (l2phy_sim 'dldrb')");
    return true;
  }


  Side source_, target_;
  gtpusim::GtpuPeer& sgw_;
  HandoverPlan const& plan_;
  StoryLines const& lines_;
  HandoverOutcome& out_;
  std::uint32_t sourceTeid_ = 0, targetTeid_ = 0, forwardingTeid_ = 0;
  GBL::TunnelForwardEndpoint targetForwardingNow_{};  // the tunnel eNB 2 forwards on (its own, or the hand-back's)
  std::string keyStar_, backKey_;
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd_{};
};

}  // namespace

bool runHandoverStory(StoryEnb const& source, StoryEnb const& target, std::string const& controllerUrl,
                      gtpusim::GtpuPeer& sgw, HandoverPlan const& plan, StoryLines const& lines, HandoverOutcome& out) {
  // The outcome starts empty. After a failure it holds what the completed steps had gathered,
  // which can help to explain where the story ended.
  out = HandoverOutcome{};
  Story story(source, target, sgw, plan, lines, out);
  return story.run(controllerUrl);
}

std::vector<std::uint8_t> streamPacket(unsigned n) {
  // The first four bytes carry the number, most significant byte first, and the other 60 repeat
  // its lowest byte. Packet 258 starts with 00 00 01 02 and goes on with 02.
  Bytes payload(64, static_cast<std::uint8_t>(n));
  payload[0] = static_cast<std::uint8_t>(n >> 24);
  payload[1] = static_cast<std::uint8_t>(n >> 16);
  payload[2] = static_cast<std::uint8_t>(n >> 8);
  payload[3] = static_cast<std::uint8_t>(n);
  gtpusim::Datagram d;
  d.sent = true;
  d.src = 0x0a010001;  // 10.1.0.1, a server behind the SGW
  d.dst = 0x0a000002;  // 10.0.0.2, the UE
  d.srcPort = 5001;
  d.dstPort = 5001;
  d.bytes = payload;
  return gtpusim::ipv4Udp(d);
}

UePdu readAtUe(std::vector<std::uint8_t> const& pdu, std::vector<std::uint8_t> const& upKey) {
  UePdu out;
  // A PDU needs 2 bytes of PDCP header, 28 of IPv4 and UDP headers and 4 of packet number, 34 in
  // all. The top bit marks a data PDU. If a check fails, the default record is returned.
  if (pdu.size() < 2 + 28 + 4 || (pdu[0] & 0x80) == 0 || upKey.size() != 16) return out;
  // The SN has 12 bits, the low four of the first byte followed by the second: 81 02 gives 258.
  out.sn = static_cast<unsigned>((pdu[0] & 0x0F) << 8 | pdu[1]);
  Bytes sdu(pdu.size() - 2);
  // The SN alone serves as the cipher's COUNT, which holds for the first 4096 PDUs of a bearer,
  // before the SN wraps. The 1 is the downlink direction, and the length is given in bits. Counter
  // mode deciphers with the same operation that enciphers.
  f8_eea2(out.sn, kErab - 1, 1, upKey.data(), static_cast<std::uint32_t>(8 * sdu.size()), pdu.data() + 2, sdu.data());
  // Offset 28 is the first payload byte after the 20-byte IPv4 and the 8-byte UDP header, where
  // streamPacket put the number.
  out.packet = static_cast<long>(static_cast<std::uint32_t>(sdu[28]) << 24 | static_cast<std::uint32_t>(sdu[29]) << 16 |
                                 static_cast<std::uint32_t>(sdu[30]) << 8 | sdu[31]);
  return out;
}

}  // namespace SimCtrl
