#pragma once
// The top-level types (PDUs) the system encodes and decodes, and typed values for them.
//
// Each Pdu names one top-level type of the RRC (unaligned PER) or S1AP (aligned PER)
// module. A Message<P> is a Value rooted at that type, so a function that takes a
// DL_DCCH_Message cannot be handed a paging message by mistake.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asn1/Per.h"
#include "platform/asn1/Value.h"

namespace asn1 {

enum class Pdu {
  BCCH_BCH_Message,
  BCCH_DL_SCH_Message,
  PCCH_Message,
  DL_CCCH_Message,
  UL_CCCH_Message,
  DL_DCCH_Message,
  UL_DCCH_Message,
  UECapabilityInformation,
  UE_EUTRA_Capability,
  UERadioAccessCapabilityInformation,
  HandoverPreparationInformation,
  HandoverCommand,
  S1AP_PDU,
  SourceeNB_ToTargeteNB_TransparentContainer,
  TargeteNB_ToSourceeNB_TransparentContainer,
};
inline constexpr std::size_t kPduCount = 15;

struct PduInfo {
  Pdu pdu;
  const char* name;       // the ASN.1 type name, e.g. "DL-DCCH-Message"
  const Module* module;
  Variant variant;
  const char* dissector;  // tshark dissector that decodes it alone, "" when there is none
};

// Static description of `pdu`. Never fails.
const PduInfo& pduInfo(Pdu pdu);
// The PDU whose ASN.1 name ("DL-DCCH-Message") or C name ("DL_DCCH_Message") is `name`, or
// null.
const PduInfo* findPdu(std::string_view name);
// The descriptor index of the PDU's type in its module.
std::uint32_t pduType(Pdu pdu);

// Encodes / decodes a PDU with the variant of its module (see Per.h for the contract).
bool encodePdu(Pdu pdu, const Value& value, std::vector<std::uint8_t>& out, std::string& err);
bool decodePdu(Pdu pdu, const std::uint8_t* data, std::size_t len, Value& out, std::string& err);

// A value of one PDU type.
template <Pdu P>
class Message : public Value {
 public:
  static constexpr Pdu kPdu = P;
  Message() : Value(*pduInfo(P).module, pduType(P)) {}
  // Takes over / copies a value of this PDU's type (see isA); a value of another type gives
  // a message the encoder refuses.
  explicit Message(Value&& v) : Value(std::move(v)) {}
  explicit Message(const Value& v) : Value(v) {}
};

// True when `v` is a value of the type of PDU `pdu`. A part of a message can be: the
// ueCapabilityInformation alternative of a UL-DCCH-Message is a UECapabilityInformation,
// and can be encoded on its own as one.
bool isA(Pdu pdu, const Value& v);

using BCCH_BCH_Message = Message<Pdu::BCCH_BCH_Message>;
using BCCH_DL_SCH_Message = Message<Pdu::BCCH_DL_SCH_Message>;
using PCCH_Message = Message<Pdu::PCCH_Message>;
using DL_CCCH_Message = Message<Pdu::DL_CCCH_Message>;
using UL_CCCH_Message = Message<Pdu::UL_CCCH_Message>;
using DL_DCCH_Message = Message<Pdu::DL_DCCH_Message>;
using UL_DCCH_Message = Message<Pdu::UL_DCCH_Message>;
using UECapabilityInformation = Message<Pdu::UECapabilityInformation>;
using UE_EUTRA_Capability = Message<Pdu::UE_EUTRA_Capability>;
using UERadioAccessCapabilityInformation = Message<Pdu::UERadioAccessCapabilityInformation>;
using HandoverPreparationInformation = Message<Pdu::HandoverPreparationInformation>;
using HandoverCommand = Message<Pdu::HandoverCommand>;
using S1AP_PDU = Message<Pdu::S1AP_PDU>;
using SourceeNB_ToTargeteNB_TransparentContainer = Message<Pdu::SourceeNB_ToTargeteNB_TransparentContainer>;
using TargeteNB_ToSourceeNB_TransparentContainer = Message<Pdu::TargeteNB_ToSourceeNB_TransparentContainer>;

}  // namespace asn1
