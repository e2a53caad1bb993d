/*
 * Plays the UE side of RRC for many simulated UEs, keyed by C-RNTI. A UE is added with its script,
 * sends message 3 through start or waits after expect, and downlink then feeds it the signals that
 * onCcch and onDcch check, record and answer through sendDcch. A UE can also enter by handIn, with
 * no request at all. One mutex guards the UEs, the index table and the error count; it is not
 * recursive, and DCCH answers are sent while it is held, so the uplink's dcch must not call back
 * into the model on the same thread.
 */
#include "sim/ue/UeModel.h"

#include "sim/ue/UeSecurity.h"

#include <cstring>

namespace simue {
namespace {

constexpr std::uint16_t kMacTmDataReq = 0x300f;
constexpr std::uint16_t kPdcpDataReq = 0x3014;
// 14 octets: 1 leading, C-RNTI 2, UE index 2, contention identity 6, reject flag 1, length 2.
constexpr std::size_t kMacTmHeader = 14;
// 5 octets: UE index 2, SRB 1, length 2.
constexpr std::size_t kPdcpHeader = 5;

// Big-endian: octets 01 2c give 300. It reads two octets unchecked, so callers compare the length
// with the header size first.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

template <asn1::Pdu P>
bool decode(const std::uint8_t* p, std::size_t n, asn1::Message<P>& out) {
  std::string err;
  return asn1::decodePdu(P, p, n, out, err);
}

// The UE's capability: its script's, or a category 4 UE of bands 3 and 7.
Bytes capabilityOf(const UeScript& script) {
  if (!script.eutraCapability.empty()) return script.eutraCapability;
  Bytes out;
  std::string err;
  (void)asn1::encodePdu(asn1::Pdu::UE_EUTRA_Capability, eutraCapability(4, {3, 7}), out, err);
  return out;
}

}  // namespace

const char* stateName(UeState s) {
  switch (s) {
    case UeState::Idle: return "idle";
    case UeState::Requested: return "requested";
    case UeState::Connected: return "connected";
    case UeState::Rejected: return "rejected";
    case UeState::Released: return "released";
    case UeState::Reestablished: return "reestablished";
    case UeState::Failed: return "failed";
    case UeState::HandedOver: return "handedOver";
  }
  // Reached only for a value that is none of the enumerators above.
  return "?";
}

// Encodes message 3 first, so a script that does not encode leaves the table as it was. A UE
// already under this C-RNTI is replaced with all its state. Nothing is sent yet.
bool UeModel::add(const UeScript& script) {
  auto request = script.identity.stmsi
                     ? rrcConnectionRequestStmsi(script.identity.mmec, script.identity.mTmsi, script.cause)
                     : rrcConnectionRequestRandom(script.identity.randomValue, script.cause);
  Bytes msg3;
  std::string err;
  if (!encode(request, msg3, err)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Ue& ue = ues_[script.crnti];
  ue = Ue{script, UeStatus{}};
  ue.status.msg3 = msg3;
  return true;
}

bool UeModel::start(std::uint16_t crnti) {
  Bytes msg3;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ues_.find(crnti);
    if (it == ues_.end()) return false;
    // Set before sending, because onCcch refuses an answer to a UE that is not in this state.
    it->second.status.state = UeState::Requested;
    msg3 = it->second.status.msg3;
  }
  // Sent from a copy with the lock released, so an answer may come in during the call. If sending
  // fails, the UE stays in Requested.
  return uplink_.ccch(crnti, msg3);
}

// Like start but without sending: the UE waits for an answer, which is still compared with the
// message 3 that add encoded.
bool UeModel::expect(std::uint16_t crnti) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  if (it == ues_.end()) return false;
  it->second.status.state = UeState::Requested;
  return true;
}

// Moves a UE to a new C-RNTI and sends a re-establishment request that names the old one. Its
// security state moves along, since onReestablishment derives the new keys from it.
bool UeModel::reestablish(std::uint16_t crnti, std::uint16_t newCrnti, int physCellId, std::uint32_t downlinkEarfcn) {
  Bytes msg3;
  std::string err;
  if (!encode(rrcConnectionReestablishmentRequest(crnti, physCellId, 0x1234, "otherFailure"), msg3, err)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ues_.find(crnti);
    // The new C-RNTI must be free, or the move would overwrite another UE.
    if (it == ues_.end() || newCrnti == crnti || ues_.count(newCrnti) != 0) return false;
    if (it->second.secured() && downlinkEarfcn == 0) return false;  // no KeNB* without the cell's carrier
    // Copied before the erase, which ends the life of the entry that the iterator points to.
    Ue moved = it->second;
    moved.reestPci = static_cast<std::uint16_t>(physCellId);
    moved.reestEarfcn = downlinkEarfcn;
    ues_.erase(it);
    moved.script.crnti = newCrnti;
    moved.status.msg3 = msg3;
    moved.status.state = UeState::Requested;
    // The index table must follow the move, or byUeIdx would look for the erased C-RNTI. The entry
    // is left alone when another UE has taken the index meanwhile.
    auto holder = indexHolders_.find(moved.status.ueIdx);
    if (holder != indexHolders_.end() && holder->second == crnti) holder->second = newCrnti;
    ues_[newCrnti] = moved;
  }
  return uplink_.ccch(newCrnti, msg3);
}

// Marks the UE failed and returns false, so that callers can end with "return fail(...)" or "sent
// || fail(...)". The caller holds the lock. Input that fits no UE steps only the error count.
bool UeModel::fail(Ue& ue, const std::string& why) {
  ue.status.state = UeState::Failed;
  ue.status.failure = why;
  ++errors_;
  return false;
}

// The UE that holds the index now: cellcore hands a released UE's index to the next UE it
// sets up, and the UE released keeps its index in its status (for the report) only.
UeModel::Ue* UeModel::byUeIdx(int ueIdx) {
  // Say UE 70 was released with index 3 and UE 71 was then set up with 3: the table gives 71,
  // though the status of 70 still says 3.
  auto holder = indexHolders_.find(ueIdx);
  if (holder == indexHolders_.end()) return nullptr;
  auto it = ues_.find(holder->second);
  // The status is compared as well because old table entries are not removed: a UE that went from
  // index 3 to 5 is still listed under 3 and must not be found there.
  return it != ues_.end() && it->second.status.ueIdx == ueIdx ? &it->second : nullptr;
}

// Both places must change together, as byUeIdx wants them to agree. An earlier holder of the index
// loses it here.
void UeModel::takeIndex(Ue& ue, int ueIdx) {
  ue.status.ueIdx = ueIdx;
  indexHolders_[ueIdx] = ue.script.crnti;
}

// MAC transparent-mode data request: {0, C-RNTI, UE index, contention identity (6), reject
// flag, length, DL-CCCH}. The identity must be the UE's own message 3.
bool UeModel::onCcch(const std::uint8_t* p, std::size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The size test comes first, so the length field is read only when the header is there. The
    // length must match exactly: 20 octets of message need n = 34.
    if (n < kMacTmHeader || kMacTmHeader + be16(p + 12) != n) return ++errors_, false;
    auto it = ues_.find(be16(p + 1));
    if (it == ues_.end()) return ++errors_, false;
    Ue& ue = it->second;
    if (ue.status.state != UeState::Requested) return fail(ue, "CCCH message outside a request");
    // Only the first 6 octets of message 3 count; a shorter one is filled up with zeros.
    Bytes identity(6, 0);
    std::memcpy(identity.data(), ue.status.msg3.data(), std::min<std::size_t>(6, ue.status.msg3.size()));
    if (std::memcmp(p + 5, identity.data(), 6) != 0) return fail(ue, "contention identity is not my message 3");
    asn1::DL_CCCH_Message msg;
    if (!decode(p + kMacTmHeader, n - kMacTmHeader, msg)) return fail(ue, "DL-CCCH does not decode");
    const auto c1 = asn1::rrc::read::DL_CCCH_Message(msg).message().c1();
    const std::string name = c1.present() ? c1.node()->choiceName() : "";
    ue.status.seen.push_back(name);
    const bool reject = p[11] == 1;
    if (c1.is_rrcConnectionSetup() || c1.is_rrcConnectionReestablishment()) {
      // Header and message must agree: a setup or re-establishment needs a clear reject flag and
      // an index up to 255, a reject needs the flag at 1 and index 0xFFFF.
      if (reject || be16(p + 3) > 255) return fail(ue, name + " with a reject header");
      takeIndex(ue, be16(p + 3));
      // A secured UE must answer under new keys, so it leaves here, before its PDCP is replaced by
      // one without security.
      if (c1.is_rrcConnectionReestablishment() && ue.secured()) return onReestablishment(ue, c1.rrcConnectionReestablishment());
      const bool setup = c1.is_rrcConnectionSetup();
      const int ti = static_cast<int>(setup ? c1.rrcConnectionSetup().rrc_TransactionIdentifier().get()
                                            : c1.rrcConnectionReestablishment().rrc_TransactionIdentifier().get());
      auto reply = setup ? rrcConnectionSetupComplete(ti, 1, ue.script.nas) : rrcConnectionReestablishmentComplete(ti);
      // A new SRB1 (and PDCP) with the setup or the re-establishment (security off).
      ue.pdcp = std::make_shared<simpdcp::SrbPdcp>(simpdcp::Side::Ue);
      // -1 stands for no algorithm chosen; an accepted security mode command sets both words.
      ue.cipherWord = ue.integrityWord = -1;
      // The state is set before the answer goes out; if sending fails, fail turns it into Failed.
      ue.status.state = setup ? UeState::Connected : UeState::Reestablished;
      return sendDcch(ue, 1, reply) || fail(ue, "answer not sent");
    } else if (c1.is_rrcConnectionReject() || c1.is_rrcConnectionReestablishmentReject()) {
      if (!reject || be16(p + 3) != 0xFFFF) return fail(ue, name + " without a reject header");
      ue.status.state = UeState::Rejected;
    } else {
      return fail(ue, "unexpected DL-CCCH " + name);
    }
  }
  return true;
}

// Re-establishes a UE that had security: derives the keys for the cell noted by reestablish, with
// the algorithms in use before, and answers under them. onCcch calls it with the lock held.
bool UeModel::onReestablishment(Ue& ue, const asn1::rrc::read::RRCConnectionReestablishment& message) {
  const auto r8 = message.criticalExtensions().c1().rrcConnectionReestablishment_r8();
  if (!r8.present()) return fail(ue, "RRCConnectionReestablishment without its r8 body");
  if (r8.nextHopChainingCount().get() != 0) return fail(ue, "a next-hop chaining count other than 0 is not modelled");
  simpdcp::Keys keys;
  Bytes keyStar;
  std::string why;
  if (!keysForCell(ue.script.kenb, ue.reestPci, ue.reestEarfcn, static_cast<std::uint32_t>(ue.cipherWord),
                   static_cast<std::uint32_t>(ue.integrityWord), keys, keyStar, why)) {
    return fail(ue, "re-establishment keys: " + why);
  }
  // The derived key replaces the old one, so a further re-establishment starts from it.
  ue.script.kenb = keyStar;
  // SRB1 (and SRB2) re-established: COUNT 0, the new keys on at once in both directions.
  ue.pdcp = std::make_shared<simpdcp::SrbPdcp>(simpdcp::Side::Ue);
  ue.pdcp->install(keys, 0, 0);
  ue.status.state = UeState::Reestablished;
  const int ti = static_cast<int>(message.rrc_TransactionIdentifier().get());
  return sendDcch(ue, 1, rrcConnectionReestablishmentComplete(ti)) || fail(ue, "answer not sent");
}

bool UeModel::sendDcch(Ue& ue, std::uint8_t srb, const asn1::UL_DCCH_Message& message) {
  Bytes encoded;
  std::string err;
  // Checked before the PDCP is used, since its send uses up a COUNT: a message that fails here
  // leaves no gap in the numbering. A negative index means that the UE has none yet.
  if (!encode(message, encoded, err) || ue.status.ueIdx < 0) return false;
  const Bytes pdu = ue.pdcp->send(srb, encoded);
  return !pdu.empty() && uplink_.dcch(static_cast<std::uint16_t>(ue.status.ueIdx), srb, pdu);
}

// Changes only the key that later derivations start from; keys already installed in the PDCP stay
// in use.
bool UeModel::setKey(std::uint16_t crnti, const Bytes& kenb) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  if (it == ues_.end()) return false;
  it->second.script.kenb = kenb;
  return true;
}

bool UeModel::sendNas(std::uint16_t crnti, std::uint8_t srb, const Bytes& nas) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  if (it == ues_.end() || it->second.status.ueIdx < 0) return false;
  // An SRB other than 1 or 2 makes the PDCP return an empty PDU, which sendDcch reports as false.
  return sendDcch(it->second, srb, ulInformationTransfer(nas));
}

// Read when a handover command arrives, so it must be set before that.
bool UeModel::setLeavesOnHandover(std::uint16_t crnti, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  if (it == ues_.end()) return false;
  it->second.script.leavesOnHandover = on;
  return true;
}

// Brings in a UE at the target cell of a handover, from the command that the source cell sent it.
// The whole command is checked and the keys are derived before the table is touched, so a refused
// command leaves no trace.
bool UeModel::handIn(std::uint16_t crnti, int ueIdx, std::uint32_t downlinkEarfcn, const Bytes& kenb,
                     const Bytes& reconfiguration, std::string& why) {
  asn1::DL_DCCH_Message msg;
  if (!decode(reconfiguration.data(), reconfiguration.size(), msg)) return why = "the command does not decode", false;
  const auto c1 = asn1::rrc::read::DL_DCCH_Message(msg).message().c1();
  if (!c1.is_rrcConnectionReconfiguration()) return why = "not a reconfiguration", false;
  const auto r8 = c1.rrcConnectionReconfiguration().criticalExtensions().c1().rrcConnectionReconfiguration_r8();
  if (!r8.has_mobilityControlInfo() || !r8.has_securityConfigHO()) return why = "no mobility control or security", false;
  const auto mobility = r8.mobilityControlInfo();
  if (mobility.newUE_Identity().get() != crnti) return why = "the command names another C-RNTI", false;
  const auto handoverType = r8.securityConfigHO().handoverType();
  if (!handoverType.is_intraLTE()) return why = "not an intra-LTE handover", false;
  const auto intra = handoverType.intraLTE();
  if (intra.keyChangeIndicator().get()) return why = "a key change is not modelled", false;
  if (!intra.has_securityAlgorithmConfig()) return why = "no algorithms in the command", false;
  const auto config = intra.securityAlgorithmConfig();
  const auto pci = static_cast<std::uint16_t>(mobility.targetPhysCellId().get());
  // The carrier goes into the key derivation; the caller's value serves when the command names
  // none.
  const std::uint32_t earfcn =
      mobility.has_carrierFreq() ? static_cast<std::uint32_t>(mobility.carrierFreq().dl_CarrierFreq().get()) : downlinkEarfcn;
  const std::uint32_t cipherWord = config.cipheringAlgorithm().index(0);
  const std::uint32_t integrityWord = config.integrityProtAlgorithm().index(0);
  simpdcp::Keys keys;
  Bytes keyStar;
  if (!keysForCell(kenb, pci, earfcn, cipherWord, integrityWord, keys, keyStar, why)) return false;
  const int ti = static_cast<int>(c1.rrcConnectionReconfiguration().rrc_TransactionIdentifier().get());
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates the UE if the C-RNTI is new, so neither add nor start is needed before.
  Ue& ue = ues_[crnti];
  ue.script.crnti = crnti;
  // The key derived for this cell, not the caller's, is the one to derive from next.
  ue.script.kenb = keyStar;
  ue.status.state = UeState::Connected;
  takeIndex(ue, ueIdx);
  ue.status.seen.push_back("rach");
  ue.status.security = std::string(config.cipheringAlgorithm().node()->enumName()) + "/" +
                       config.integrityProtAlgorithm().node()->enumName();
  ue.pdcp = std::make_shared<simpdcp::SrbPdcp>(simpdcp::Side::Ue);
  ue.pdcp->install(keys, 0, 0);  // ciphered and protected from COUNT 0 in both directions
  ue.cipherWord = static_cast<int>(cipherWord);
  ue.integrityWord = static_cast<int>(integrityWord);
  // When this fails the UE remains in the table as connected, unlike after the refusals above.
  if (!sendDcch(ue, 1, rrcConnectionReconfigurationComplete(ti))) return why = "the complete was not sent", false;
  return true;
}

// Used at the next capability enquiry. An empty value brings back the built-in capability.
bool UeModel::setCapability(std::uint16_t crnti, const Bytes& eutraCapability) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  if (it == ues_.end()) return false;
  it->second.script.eutraCapability = eutraCapability;
  return true;
}

bool UeModel::sendMeasurementReport(std::uint16_t crnti, int measId, int rsrp, int rsrq,
                                    const std::vector<Neighbour>& neighbours) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  if (it == ues_.end() || it->second.status.ueIdx < 0) return false;
  return sendDcch(it->second, 1, measurementReport(measId, rsrp, rsrq, neighbours));
}

// The user-plane role's PDCP PDU: {UE index, SRB, length, PDCP PDU}; its DL-DCCH message is
// checked and answered.
bool UeModel::onDcch(const std::uint8_t* p, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (n < kPdcpHeader || kPdcpHeader + be16(p + 3) != n) return ++errors_, false;
  // The header carries the UE index and not the C-RNTI, so the UE is found through the index
  // table.
  Ue* ue = byUeIdx(be16(p));
  if (ue == nullptr) return ++errors_, false;
  const std::uint8_t srb = p[2];
  Bytes rrc;
  std::string why;
  // This also steps the receive count and, once security is active, checks the MAC-I, so each PDU
  // must pass here once and in order.
  if (!ue->pdcp->receive(srb, Bytes(p + kPdcpHeader, p + n), rrc, why)) {
    ++ue->status.pdcpErrors;
    return fail(*ue, "PDCP: " + why);
  }
  asn1::DL_DCCH_Message msg;
  if (!decode(rrc.data(), rrc.size(), msg)) return fail(*ue, "DL-DCCH does not decode");
  const auto c1 = asn1::rrc::read::DL_DCCH_Message(msg).message().c1();
  const std::string name = c1.present() ? c1.node()->choiceName() : "";
  ue->status.seen.push_back(name);
  if (c1.is_rrcConnectionReconfiguration()) {
    const auto reconfiguration = c1.rrcConnectionReconfiguration();
    // A handover command: kept as it arrived, for the test of "bit for bit".
    if (reconfiguration.criticalExtensions().c1().rrcConnectionReconfiguration_r8().has_mobilityControlInfo()) {
      ue->status.handovers.push_back(rrc);
      // A UE that leaves sends no complete here. One that stays answers the command below like an
      // ordinary reconfiguration.
      if (ue->script.leavesOnHandover) {
        ue->status.state = UeState::HandedOver;  // it answers at the target
        return true;
      }
    }
    const int ti = static_cast<int>(reconfiguration.rrc_TransactionIdentifier().get());
    return sendDcch(*ue, 1, rrcConnectionReconfigurationComplete(ti)) || fail(*ue, "answer not sent");
  }
  if (c1.is_ueCapabilityEnquiry()) {
    const Bytes capability = capabilityOf(ue->script);
    if (capability.empty()) return fail(*ue, "capability does not encode");
    const int ti = static_cast<int>(c1.ueCapabilityEnquiry().rrc_TransactionIdentifier().get());
    return sendDcch(*ue, 1, ueCapabilityInformation(ti, capability)) || fail(*ue, "answer not sent");
  }
  if (c1.is_rrcConnectionRelease()) {
    // No answer is sent, and the index stays with the UE until another takes it.
    ue->status.state = UeState::Released;
  } else if (c1.is_securityModeCommand()) {
    std::string algorithms;
    const auto command = c1.securityModeCommand();
    // The command came in before the UE had keys, so receive did not check its MAC-I. The PDCP is
    // passed along because it holds the copy that this check needs.
    const bool accepted = acceptSecurityModeCommand(*ue->pdcp, ue->script.kenb, command, algorithms, why);
    ue->status.security = accepted ? algorithms : "failed: " + why;
    if (accepted) {
      const auto config =
          command.criticalExtensions().c1().securityModeCommand_r8().securityConfigSMC().securityAlgorithmConfig();
      // Kept for onReestablishment, whose message names no algorithms to this code.
      ue->cipherWord = static_cast<int>(config.cipheringAlgorithm().index(0));
      ue->integrityWord = static_cast<int>(config.integrityProtAlgorithm().index(0));
    }
    const int ti = static_cast<int>(command.rrc_TransactionIdentifier().get());
    // A refused command is answered with a failure message but does not put the UE in Failed; only
    // an answer that cannot be sent does.
    return sendDcch(*ue, 1, accepted ? securityModeComplete(ti) : securityModeFailure(ti)) || fail(*ue, "answer not sent");
  } else if (c1.is_dlInformationTransfer()) {
    const auto nas =
        c1.dlInformationTransfer().criticalExtensions().c1().dlInformationTransfer_r8().dedicatedInfoType().dedicatedInfoNAS();
    if (!nas.present()) return fail(*ue, "DLInformationTransfer without NAS");
    ue->status.dlNas.emplace_back(nas.data(), nas.data() + nas.size());
  }
  // A message of another kind ends here too: its name is in the seen list, but it gets no answer
  // and is no error.
  return true;
}

bool UeModel::downlink(std::uint16_t sigId, const std::uint8_t* payload, std::size_t length) {
  if (sigId == kMacTmDataReq) return onCcch(payload, length);
  if (sigId == kPdcpDataReq) return onDcch(payload, length);
  // Other signals are ignored and count as success.
  return true;
}

UeStatus UeModel::status(std::uint16_t crnti) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ues_.find(crnti);
  // An unknown C-RNTI gives a default status, so the result alone does not show whether the UE
  // exists.
  return it == ues_.end() ? UeStatus{} : it->second.status;
}

std::map<UeState, unsigned> UeModel::census() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<UeState, unsigned> out;
  // A state that no UE is in has no entry, rather than a zero.
  for (const auto& entry : ues_) ++out[entry.second.status.state];
  return out;
}

unsigned UeModel::errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

}  // namespace simue
