#pragma once
// The data session control and the stack configuration control as far as a UE's connection
// needs them, with reactive rules so that a test, the benchmark or the demo needs no hand in
// the loop: on each DSC_RRC_CONNECTION_REQUEST the controllers either accept it (RLC/MAC/PHY
// setup, PDCP setup, connection setup echoing the temporary C-RNTI and message 3, the UE
// index given out in arrival order) or reject it (RRCUSER_CONNREJECT_REQUEST, when rejecting
// is on). Every report of the cell is kept, in arrival order.
//
// A re-establishment request of such a UE is answered with the lower-layer and PDCP
// re-establishment and the RRC re-establishment. A UE whose security runs is re-keyed on the
// way (TS 33.401 7.2.8.4.3): KeNB* of the serving cell (A.5, from the UE's current KeNB, the
// cell's PCI and downlink EARFCN: setServingCell), the PDCP security reconfiguration with it
// (both algorithms at once: the UE protects and ciphers its re-establishment complete with the
// new keys, TS 36.331 5.3.7.5), the PDCP re-establishment under them (TS 36.323 5.2) and the
// same keys again; once the user plane has confirmed both, the RRC re-establishment. Without a serving cell such a UE gets a re-establishment reject (a failure).
//
// A release (publishRelease) sends the RRC connection release at once and the UE's lower-layer
// and PDCP releases only a release gap after the cell reported the release complete: released
// at once, the user plane drops the RRC release that is still on its way to the UE.
//
// The rules keep one record per UE index, from the UE's set-up or hand-in: its C-RNTI, keys,
// bearers and what waits for the user plane's confirms. It is forgotten whole at the UE's
// release and at its loss (the cell's "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND"), so the next UE on
// the index is named by its own C-RNTI and a lost UE's re-establishment is not answered.
//
//   SimCtrl::ControllerLink link;  link.connect(url, instance);
//   SimCtrl::UeControllers ctrl(link);
//   ctrl.start();                                     // subscribes and installs the rules
//   ctrl.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, std::chrono::seconds(5));
//
// Security and NAS (UeSecurityControllers.cpp): with a security plan set, each setup complete
// is followed by the PDCP security reconfiguration (the keys for the user-plane core) and then
// the security mode command, both with the plan's algorithms and KeNB; with the NAS echo on,
// each UE's UL NAS message is answered with a DL NAS message of the same bytes on its SRB.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/controllers/ControllerLink.h"

namespace SimCtrl {

// What a data-bearer reconfiguration asks for: SRB2 and `bearers` data bearers of `qci`
// (identities 5, 6, ...), `nasBytes` of NAS (an EMM information, zero-padded; none for 0),
// one A3 measurement.
struct BearerSetup {
  std::uint32_t qci = 9;
  unsigned bearers = 1;
  std::size_t nasBytes = 2;
  bool measurements = true;
};

class UeControllers {
 public:
  explicit UeControllers(ControllerLink& link) : link_(link) {}
  // Stops the rules: no report is handled once this returns (the link may live on).
  ~UeControllers();
  UeControllers(UeControllers const&) = delete;
  UeControllers& operator=(UeControllers const&) = delete;
  // Listens on the reports and installs the rules; false when a subscription failed.
  bool start();
  void setRejecting(bool on) { rejecting_.store(on); }
  void setFirstUeIndex(unsigned index) { nextUeIdx_.store(index); }
  // When on, every setup complete of a UE the rules set up is answered with a data bearer
  // (publishBearerSetup with the defaults).
  void setBearerOnConnect(bool on) { bearerOnConnect_.store(on); }
  // When on, the data bearer waits for the UE's capability instead: every capability
  // information of a UE the rules set up is answered with it (the defaults).
  void setBearerAfterCapability(bool on) { bearerAfterCapability_.store(on); }
  // When on, the UE's set-up is made whole as a core network's initial context set-up makes
  // it: once its security runs (its security mode complete, or with
  // SecurityPlan::cipherOnComplete the user plane's confirm of the ciphering keys that follow
  // it), every UE the rules set up gets a data bearer (publishBearerSetup with the defaults),
  // its first reconfiguration.
  void setBearerAfterSecurity(bool on) { bearerAfterSecurity_.store(on); }

  // Every report on `topic` (the bare topic, without the instance), in arrival order.
  std::vector<std::string> reports(const std::string& topic) const;
  // The moments (monotonic clock) the reports on `topic` arrived, in arrival order: the
  // benchmarks time the steps of an attach by them.
  std::vector<std::chrono::steady_clock::time_point> arrivals(const std::string& topic) const;
  // Waits until `n` reports on `topic` have arrived; false on time-out.
  bool waitFor(const std::string& topic, std::size_t n, std::chrono::milliseconds timeout) const;
  // Requests the rules could not publish or reports they could not parse.
  unsigned failures() const { return failures_.load(); }
  // The UE index the rules gave the UE of `crnti`; false for a UE they did not set up, and for
  // one released or reported lost since.
  bool ueIndexOf(std::uint32_t crnti, std::uint32_t& ueIdx) const;
  // The UE index the rules gave the UE of `crnti` at its connection request, whatever became of
  // the UE since (a test's account of where each UE was set up); false for a UE they never set up.
  bool ueIndexGiven(std::uint32_t crnti, std::uint32_t& ueIdx) const;

  // The requests the rules send, exposed for tests that drive a step by hand.
  bool publishLowerLayerSetup(std::uint32_t crnti, std::uint32_t ueIdx);
  bool publishConnectionSetup(std::uint32_t tempCrnti, std::uint32_t ueIdx, const std::string& msg3);
  bool publishReject(std::uint32_t crnti, const std::string& msg3);
  // The release of a connected UE: RRC connection release now; its lower layers (with the
  // data bearers of its last bearer setup) and PDCP the release gap after the cell's release
  // complete of the UE (or kReleaseCompleteBound after the release, when none comes), from the
  // controllers' own thread. False when the RRC release could not be sent (nothing is then
  // left pending); a context release that cannot be sent counts as a failure.
  bool publishRelease(std::uint32_t crnti, std::uint32_t ueIdx);
  // The time between the release complete and the lower-layer release (50 ms unless set).
  void setReleaseGap(std::chrono::milliseconds gap);
  // Releases whose lower layers and PDCP are not yet released.
  std::size_t releasesPending() const;
  static constexpr std::chrono::milliseconds kReleaseCompleteBound{2000};
  // The UE's context released without a message to it (it has left the cell: a handover's
  // source once the target has it): its lower layers and PDCP, as publishRelease does after
  // the RRC connection release.
  bool publishContextRelease(std::uint32_t crnti, std::uint32_t ueIdx);
  // A data bearer for a connected UE: the RLC/MAC/PHY and PDCP reconfiguration (SRB2 and
  // the bearers), then the RRC connection reconfiguration carrying them, the NAS message and
  // the measurement (transaction identifier 1).
  bool publishBearerSetup(std::uint32_t crnti, std::uint32_t ueIdx, const BearerSetup& setup = {});

  // A UE handed in to this cell (UE index `ueIdx`, C-RNTI `crnti` here) with the data bearer of
  // the bearer set-up (E-RAB 5, QCI 9): its lower layers (RLC/MAC/PHY handover set-up) and its
  // PDCP entities with `keyStar`, the KeNB of this cell (128-EEA2, 128-EIA2); the bearer takes
  // downlink forwarded data when `dlForwarding`. A later publishRelease releases it. `parts`
  // picks the set-ups sent (kHandInLowerLayers, kHandInPdcp; both unless told): a test sends
  // the other one later.
  static constexpr unsigned kHandInLowerLayers = 1, kHandInPdcp = 2;
  bool publishHandedIn(std::uint32_t ueIdx, std::uint32_t crnti, const std::string& keyStar, bool dlForwarding,
                       unsigned parts = kHandInLowerLayers | kHandInPdcp);

  // Algorithms as the controllers' schema numbers them (0 EEA0/EIA0 ... 3 invalid) and the KeNB
  // (32 bytes; another length is sent as it is, for bad-input tests).
  struct SecurityPlan {
    std::uint32_t cipher = 2;
    std::uint32_t integrity = 2;
    std::string kenb;
    std::uint32_t transactionId = 2;
    // The ciphering algorithm reaches the user plane only once the UE's security mode complete
    // came: the first PDCP security reconfiguration carries EEA0 (integrity only), the second,
    // after the complete, the plan's algorithm. upcore ciphers an SRB from the moment its keys
    // arrive, while the UE reads the command integrity-protected only and sends its complete
    // unciphered; in front of upcore a controller keeps to this order (and the capability rule
    // then waits for the second confirm). Off: both in one reconfiguration, before the command.
    bool cipherOnComplete = false;
  };
  // With a plan, every setup complete starts security for its UE (see above); without, none.
  void setSecurity(SecurityPlan const& plan);
  // The cell the UEs re-establish in: its PCI and downlink EARFCN, for KeNB* (see above).
  void setServingCell(std::uint16_t pci, std::uint32_t downlinkEarfcn);
  // The KeNB the UE `ueIdx` holds now (its security mode command's, its hand-in's, or the
  // KeNB* of its last re-establishment); empty for a UE without security.
  std::string currentKey(std::uint32_t ueIdx) const;
  void clearSecurity();
  void setNasEcho(bool on) { nasEcho_.store(on); }
  // PDCP security reconfiguration, then the security mode command, for `ueIdx` (see
  // SecurityPlan::cipherOnComplete for the second reconfiguration).
  bool publishSecurity(std::uint32_t ueIdx, SecurityPlan const& plan);
  // A DL information transfer with `nas` on SRB `srb` (1 or 2) to `ueIdx`.
  bool publishDlNas(std::uint32_t ueIdx, std::uint32_t srb, const std::string& nas, std::uint32_t transactionId = 1);

  // Capability and handover (UeCapabilityControllers.cpp). A capability enquiry for `ueIdx`
  // (asked of the UE, or answered by the cell from `carried`, an encoded
  // UERadioAccessCapabilityInformation); a target cell's HandoverCommand (encoded) sent to
  // `ueIdx`. With a command set, the first measurement report of a UE that names a
  // neighbour stronger (RSRP) than its cell is answered with that command.
  bool publishCapabilityEnquiry(std::uint32_t crnti, std::uint32_t ueIdx, std::uint32_t transactionId,
                                const std::string& carried = std::string());
  bool publishHandoverCommand(std::uint32_t ueIdx, const std::string& handoverCommand);
  void setHandoverCommand(const std::string& handoverCommand);
  // The capability rule: when on, every security mode complete of a UE the rules set up is
  // followed by a capability enquiry (transaction 3), as a core network asks once the UE's
  // security runs.
  void setCapabilityAfterSecurity(bool on) { capabilityAfterSecurity_.store(on); }

  // The C-RNTI of a UE the rules set up on `ueIdx`; false for another UE.
  bool crntiOf(std::uint32_t ueIdx, std::uint32_t& crnti) const;

 private:
  void onReport(Received const& report);
  void onMeasurementReport(std::string const& body);
  void onSecurityComplete(std::string const& body);
  void onPdcpReconfigConfirm(std::string const& body);
  // The PDCP security reconfiguration of `plan` for `ueIdx`, with `cipher` as its algorithm.
  bool publishKeys(std::uint32_t ueIdx, SecurityPlan const& plan, std::uint32_t cipher);
  void onCapabilityInformation(std::string const& body);
  void onConnectionRequest(std::string const& body);
  void onReestablishmentRequest(std::string const& body);
  // The UE's loss as the cell reports it ("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND"): it is
  // forgotten whole, as at its release.
  void onUeLost(std::string const& body);
  void onReleaseComplete(std::string const& body);
  // The context releases that are due (or all of them, `all`), sent outside the lock.
  void sendDueReleases(bool all);
  // The lower-layer release (with `bearers` data bearers) and the PDCP release of `ueIdx`.
  bool sendContextRelease(std::uint32_t crnti, std::uint32_t ueIdx, unsigned bearers);
  void releaseLoop();
  void onSetupComplete(std::string const& body);
  void onUlNas(std::string const& body);
  void addBearerOnSetupComplete(std::string const& body);
  void addBearer(std::uint32_t ueIdx);

  ControllerLink& link_;
  std::atomic<bool> rejecting_{false};
  std::atomic<bool> bearerOnConnect_{false};
  std::atomic<bool> bearerAfterCapability_{false};
  std::atomic<bool> capabilityAfterSecurity_{false};
  std::atomic<bool> bearerAfterSecurity_{false};
  std::atomic<unsigned> nextUeIdx_{1};
  std::atomic<unsigned> failures_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::vector<std::string>> reports_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> arrivals_;  // beside reports_
  bool securityOn_ = false;                               // under mutex_
  SecurityPlan security_;                                 // under mutex_
  std::atomic<bool> nasEcho_{false};
  std::string handoverCommand_;                           // under mutex_
  // A PDCP reconfiguration is about to go to `ueIdx`: the count of confirms that includes it.
  unsigned reconfSent(std::uint32_t ueIdx);
  bool servingCellSet_ = false;                           // under mutex_
  std::uint16_t servingPci_ = 0;                          // under mutex_
  std::uint32_t servingEarfcn_ = 0;                       // under mutex_
  // An RRC re-establishment (encoded) waiting for the user plane's confirms of the keys sent
  // around the PDCP re-establishment.
  struct ReestAfterKeys {
    std::string request;
    unsigned confirms = 0;  // the count of confirms it waits for
    bool refused = false;   // a confirm heard meanwhile was a failure
  };
  // What the rules hold of the UE on one index: one record from its set-up or hand-in until its
  // release or its loss, when it is forgotten whole (the next UE on the index has its own, named
  // by its own C-RNTI). Requests sent for an index the rules did not set up (a test's by hand)
  // keep their counts in a record of no UE, which the next set-up there replaces.
  struct UeRecord {
    std::uint32_t crnti = 0;
    bool ours = false;        // set up or handed in by the rules: its C-RNTI names the index
    unsigned bearers = 0;     // data bearers of its last bearer setup
    bool secured = false;     // `keys` holds its algorithms and current KeNB
    SecurityPlan keys;
    bool cipherPending = false;  // its ciphering waits for the security mode complete, with `cipherPlan`
    SecurityPlan cipherPlan;
    bool handedOver = false;  // sent the handover command
    // The PDCP reconfigurations (keys and bearers) sent to the UE and the confirms heard of
    // them. The user plane confirms them in the order sent, but the cell's reports on different
    // subjects reach the rules in any order: the first keys' confirm may come after the
    // security mode complete they preceded. A step that waits for a confirm therefore waits for
    // the count of confirms that includes it.
    unsigned reconfsSent = 0, reconfsConfirmed = 0;
    // The capability enquiry and the first data bearer waiting for the ciphering keys' confirm:
    // the count of confirms each waits for (0: none waits).
    unsigned enquiryAfterKeys = 0, bearerAfterKeys = 0;
    bool reestPending = false;  // `reest` waits
    ReestAfterKeys reest;
  };
  std::map<std::uint32_t, UeRecord> ues_;  // by UE index, under mutex_
  std::map<std::uint32_t, std::uint32_t> given_;  // the index each connection request was given, by C-RNTI, under mutex_
  // The UE of `crnti` takes `ueIdx` (its set-up or hand-in; under mutex_): a record of another
  // UE (or of none) there is replaced whole; the same UE set up again keeps its record, with no
  // reconfiguration sent and nothing waiting.
  UeRecord& startUe(std::uint32_t ueIdx, std::uint32_t crnti);
  // The rules' UE of `crnti` on `ueIdx` is forgotten whole (under mutex_); its data bearers, for
  // its release. Nothing for another UE's index.
  unsigned forgetUe(std::uint32_t crnti, std::uint32_t ueIdx);

  // A release whose RRC connection release went out: the context release follows at `due`.
  struct PendingRelease {
    std::uint32_t crnti;
    std::uint32_t ueIdx;
    unsigned bearers;  // its data bearers, released with its lower layers
    bool completed;  // the cell's release complete came
    std::chrono::steady_clock::time_point due;
  };
  std::vector<PendingRelease> releases_;                  // under mutex_
  std::chrono::milliseconds releaseGap_{50};              // under mutex_
  bool releaseThreadStarted_ = false;                     // under mutex_
  bool stopping_ = false;                                 // under mutex_
  std::condition_variable releaseWake_;
  std::thread releaseThread_;
};

}  // namespace SimCtrl
