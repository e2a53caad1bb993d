#include "platform/asn1/Pdus.h"

#include <array>

namespace asn1 {
namespace {

const std::array<PduInfo, kPduCount> kPdus = {{
    {Pdu::BCCH_BCH_Message, "BCCH-BCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.bcch_bch"},
    {Pdu::BCCH_DL_SCH_Message, "BCCH-DL-SCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.bcch_dl_sch"},
    {Pdu::PCCH_Message, "PCCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.pcch"},
    {Pdu::DL_CCCH_Message, "DL-CCCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.dl_ccch"},
    {Pdu::UL_CCCH_Message, "UL-CCCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.ul_ccch"},
    {Pdu::DL_DCCH_Message, "DL-DCCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.dl_dcch"},
    {Pdu::UL_DCCH_Message, "UL-DCCH-Message", &kRrcModule, Variant::Unaligned, "lte_rrc.ul_dcch"},
    {Pdu::UECapabilityInformation, "UECapabilityInformation", &kRrcModule, Variant::Unaligned, "lte-rrc.ue_cap_info"},
    {Pdu::UE_EUTRA_Capability, "UE-EUTRA-Capability", &kRrcModule, Variant::Unaligned, "lte-rrc.ue_eutra_cap"},
    {Pdu::UERadioAccessCapabilityInformation, "UERadioAccessCapabilityInformation", &kRrcModule, Variant::Unaligned,
     "lte-rrc.ue_radio_access_cap_info"},
    {Pdu::HandoverPreparationInformation, "HandoverPreparationInformation", &kRrcModule, Variant::Unaligned,
     "lte_rrc.handover_prep_info"},
    {Pdu::HandoverCommand, "HandoverCommand", &kRrcModule, Variant::Unaligned, ""},
    {Pdu::S1AP_PDU, "S1AP-PDU", &kS1apModule, Variant::Aligned, "s1ap"},
    {Pdu::SourceeNB_ToTargeteNB_TransparentContainer, "SourceeNB-ToTargeteNB-TransparentContainer", &kS1apModule,
     Variant::Aligned, ""},
    {Pdu::TargeteNB_ToSourceeNB_TransparentContainer, "TargeteNB-ToSourceeNB-TransparentContainer", &kS1apModule,
     Variant::Aligned, ""},
}};

bool sameName(std::string_view asn1Name, std::string_view name) {
  if (asn1Name.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = asn1Name[i], b = name[i];
    if (a != b && !(a == '-' && b == '_')) return false;
  }
  return true;
}

}  // namespace

const PduInfo& pduInfo(Pdu pdu) { return kPdus[static_cast<std::size_t>(pdu)]; }

const PduInfo* findPdu(std::string_view name) {
  for (const PduInfo& p : kPdus) {
    if (sameName(p.name, name)) return &p;
  }
  return nullptr;
}

std::uint32_t pduType(Pdu pdu) {
  static const std::array<std::uint32_t, kPduCount> types = [] {
    std::array<std::uint32_t, kPduCount> t{};
    for (std::size_t i = 0; i < kPduCount; ++i) t[i] = findType(*kPdus[i].module, kPdus[i].name);
    return t;
  }();
  return types[static_cast<std::size_t>(pdu)];
}

bool isA(Pdu pdu, const Value& v) {
  return v.valid() && v.mod == pduInfo(pdu).module && v.type == pduType(pdu);
}

bool encodePdu(Pdu pdu, const Value& value, std::vector<std::uint8_t>& out, std::string& err) {
  const PduInfo& info = pduInfo(pdu);
  if (!isA(pdu, value)) {
    err = std::string(info.name) + ": value is not of this type";
    return false;
  }
  return encode(value, info.variant, out, err);
}

bool decodePdu(Pdu pdu, const std::uint8_t* data, std::size_t len, Value& out, std::string& err) {
  const PduInfo& info = pduInfo(pdu);
  return decode(*info.module, pduType(pdu), info.variant, data, len, out, err);
}

}  // namespace asn1
