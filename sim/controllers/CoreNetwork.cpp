/*
 * Turns a few plain figures, such as a UE index, C-RNTI, PCI and bearer, into the serialized
 * bodies that a handover's controllers publish, and reads the source's SN response back. The
 * functions keep no state between calls, so the order is the caller's: the source's SN response
 * must be at hand before snStatusFor can turn it into the target's indication. Where building can
 * fail, the result is empty or false, and a caller has to test for that before publishing.
 */
#include "sim/controllers/CoreNetwork.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "cfgctrlLower.pb.h"
#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "rrcuserLocal.pb.h"

namespace SimCtrl {
namespace {

// The data session control's channel in the requests it sends.
constexpr std::uint32_t kDscChannel = 7;

// The HandoverCommand's value: {PCI}, {C-RNTI bits}, {NCC}, {transaction} filled in.
const char* const kHandoverCommand = R"({"criticalExtensions": {"c1": {"handoverCommand-r8": {
 "handoverCommandMessage": {"message": {"c1": {"rrcConnectionReconfiguration": {
  "rrc-TransactionIdentifier": %u,
  "criticalExtensions": {"c1": {"rrcConnectionReconfiguration-r8": {
   "mobilityControlInfo": {
    "targetPhysCellId": %u,
    "newUE-Identity": "'%s'B",
    "t304": "ms1000",
    "radioResourceConfigCommon": {
     "prach-Config": {"rootSequenceIndex": 22},
     "pusch-ConfigCommon": {
      "pusch-ConfigBasic": {"n-SB": 1, "hoppingMode": "interSubFrame", "pusch-HoppingOffset": 4, "enable64QAM": false},
      "ul-ReferenceSignalsPUSCH": {"groupHoppingEnabled": false, "groupAssignmentPUSCH": 0,
                                   "sequenceHoppingEnabled": false, "cyclicShift": 0}},
     "antennaInfoCommon": {"antennaPortsCount": "an2"},
     "ul-CyclicPrefixLength": "len1"}},
   "radioResourceConfigDedicated": {"mac-MainConfig": {"defaultValue": null}},
   "securityConfigHO": {"handoverType": {"intraLTE": {
    "securityAlgorithmConfig": {"cipheringAlgorithm": "eea2", "integrityProtAlgorithm": "eia2"},
    "keyChangeIndicator": false, "nextHopChainingCount": %u}}}}}}}}}}}}}})";

// Writes the most significant bit first and keeps leading zeros, so the text has 16 digits for any
// value: 5 gives 0000000000000101. The template sets it between quotes as a bit string, and a
// C-RNTI is a bit string of exactly 16 bits.
std::string bits16(std::uint16_t v) {
  std::string out;
  for (int b = 15; b >= 0; --b) out += ((v >> b) & 1) ? '1' : '0';
  return out;
}

}  // namespace

bool handoverCommandFor(std::uint16_t targetPci, std::uint16_t newCrnti, unsigned ncc, unsigned transactionId,
                        HandoverCommand& out, std::string& err) {
  char json[4096];
  // The arguments follow the order of the placeholders in the template, which is transaction, PCI,
  // C-RNTI bits, then chaining count. Moving a field in the template means moving its argument
  // here too.
  std::snprintf(json, sizeof json, kHandoverCommand, transactionId, targetPci, bits16(newCrnti).c_str(), ncc);
  const asn1::PduInfo& info = asn1::pduInfo(asn1::Pdu::HandoverCommand);
  asn1::Value value;
  out = HandoverCommand{};
  if (!asn1::fromJson(*info.module, asn1::pduType(asn1::Pdu::HandoverCommand), json, value, err) ||
      !asn1::encodePdu(asn1::Pdu::HandoverCommand, value, out.encoded, err)) {
    return false;
  }
  // The template gives the inner message as nested JSON, so its octets exist only once the
  // container is encoded. Decoding the container again yields those octets as the UE will receive
  // them, which lets a caller compare them bit for bit. If this step fails, `out.encoded` is
  // already filled while `out.reconfiguration` is still empty.
  asn1::Value decoded;
  if (!asn1::decodePdu(asn1::Pdu::HandoverCommand, out.encoded.data(), out.encoded.size(), decoded, err)) return false;
  const asn1::Value* inner = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  if (inner == nullptr) {
    err = "no reconfiguration in the command";
    return false;
  }
  out.reconfiguration.assign(inner->bytes().begin(), inner->bytes().end());
  return true;
}

std::string keyForTargetCell(const std::string& kenb, std::uint16_t targetPci, std::uint32_t downlinkEarfcn) {
  std::uint8_t key[Cavium::kEnbKeyBytes];
  if (kenb.size() != sizeof key) return {};
  std::memcpy(key, kenb.data(), sizeof key);
  std::string out;
  // The derivation works in place: `key` goes in as KeNB and holds KeNB* afterwards. It is copied
  // out only on success, and the stack copy is wiped on both paths.
  if (Cavium::deriveEnbKeyStar(key, targetPci, downlinkEarfcn) == GBL::RESULT_SUCCESS) {
    out.assign(reinterpret_cast<const char*>(key), sizeof key);
  }
  OPENSSL_cleanse(key, sizeof key);
  return out;
}

std::string lowerLayersLeaving(unsigned ueIdx, unsigned crnti) {
  StackRrcUserPB::StackRrcUser_rlcMacPhyHoPrepareReq m;
  m.set_channelid(kDscChannel);
  m.set_ueidx(ueIdx);
  m.set_crnti(crnti);
  return m.SerializeAsString();
}

std::string snEnquiry(unsigned ueIdx, unsigned erab) {
  StackRrcUserPB::StackRrcUser_pdcpDataFwdSnReq m;
  m.set_channelid(kDscChannel);
  m.set_ueidx(ueIdx);
  m.set_numbearers(1);
  auto* b = m.add_bearer();
  b->set_bearerid(erab);
  b->set_sninforequired(true);
  return m.SerializeAsString();
}

std::string snStatusFor(unsigned targetUeIdx, const std::string& snResponse, bool ulForwarding, std::string& err) {
  StackCfgCtrlLowerPB::StackRrcUser_pdcpDataFwdSnRsp rsp;
  if (!rsp.ParseFromString(snResponse) || rsp.bearersn().bearer_size() == 0) {
    err = "the SN status response does not parse or names no bearer";
    return {};
  }
  StackRrcUserPB::StackRrcUser_pdcpDataFwdSnInd m;
  m.set_channelid(kDscChannel);
  m.set_ueidx(targetUeIdx);
  // The count field travels beside the repeated entries, so it is taken from the same list that
  // the loop below copies.
  m.mutable_bearersn()->set_numbearers(static_cast<std::uint32_t>(rsp.bearersn().bearer_size()));
  for (const auto& from : rsp.bearersn().bearer()) {
    auto* b = m.mutable_bearersn()->add_bearer();
    b->set_bearerid(from.bearerid());
    *b->mutable_sninfo() = from.sninfo();
    b->mutable_actinfo()->set_ulact(ulForwarding);
    b->mutable_actinfo()->set_dlact(true);
  }
  return m.SerializeAsString();
}

int nextDownlinkSn(const std::string& snResponse) {
  StackCfgCtrlLowerPB::StackRrcUser_pdcpDataFwdSnRsp rsp;
  // -1 stands apart from 0, which is a valid next SN for a bearer that has sent nothing yet.
  if (!rsp.ParseFromString(snResponse) || rsp.bearersn().bearer_size() == 0) return -1;
  return static_cast<int>(rsp.bearersn().bearer(0).sninfo().dlsn());
}

std::string forwardingOn(unsigned ueIdx, unsigned erab, bool dl, bool ul) {
  StackRrcUserPB::StackRrcUser_pdcpDataFwdInd m;
  m.set_channelid(kDscChannel);
  m.set_ueidx(ueIdx);
  m.mutable_actlist()->set_numbearers(1);
  auto* b = m.mutable_actlist()->add_bearer();
  b->set_bearerid(erab);
  b->mutable_actinfo()->set_dlact(dl);
  b->mutable_actinfo()->set_ulact(ul);
  return m.SerializeAsString();
}

std::string resumeAt(unsigned ueIdx) {
  StackRrcUserPB::StackRrcUser_pdcpDataFwdResumeInd m;
  m.set_channelid(kDscChannel);
  m.set_ueidx(ueIdx);
  return m.SerializeAsString();
}

// E-RAB 5 of UE 3 gives 0x500000 + 3 = 0x500003. The masks keep four bits of the E-RAB and eight
// of the index, so UE 256 would get the same TEID as UE 0.
std::uint32_t downlinkForwardingTeid(unsigned ueIdx, unsigned erab) { return ((erab & 0x0Fu) << 20) + (ueIdx & 0xFFu); }

std::vector<std::uint8_t> relayOnTeid(const std::vector<std::uint8_t>& datagram, std::uint32_t teid) {
  if (datagram.size() < 8) return {};
  std::vector<std::uint8_t> out = datagram;
  // The TEID sits in bytes 4 to 7 of the GTP-U header, most significant byte first: 0x00500003 is
  // written as 00 50 00 03. Its size does not change, so the length field, flags and extension
  // headers stay valid as copied.
  out[4] = static_cast<std::uint8_t>(teid >> 24);
  out[5] = static_cast<std::uint8_t>(teid >> 16);
  out[6] = static_cast<std::uint8_t>(teid >> 8);
  out[7] = static_cast<std::uint8_t>(teid);
  return out;
}

}  // namespace SimCtrl
