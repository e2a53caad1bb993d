#pragma once
// The ASN.1 codec service: RRC (unaligned PER) and S1AP (aligned PER) encode, decode and
// free operations over the system's own PER codec (platform/asn1), and the HMAC-SHA-256
// primitive of the 3GPP key derivation (OpenSSL).
//
//   GBL::Asn1Buff out;
//   Cavium::BCCH_BCH_Message mib;
//   mib.path("message.dl-Bandwidth").setEnum("n50");  ...
//   if (Cavium::Asn1UtilsInterface::get().rrcMessageEncodeBcchBchPdu(mib, out) != GBL::RESULT_SUCCESS) ...
//
// Every operation works on one of two contexts (RRC, S1AP), each initialised once by
// rrcInit / s1apInit; an operation on a context that was not initialised fails. Operations
// on one context are serialised by that context's mutex; the two contexts are independent.
//
// Contracts shared by the operations:
// - Encode: result RESULT_SUCCESS with out.length = the encoded length and the bytes in
//   out.buff; RESULT_FAILURE (value breaks a constraint, a mandatory part is missing, the
//   encoding does not fit the buffer, context not initialised) with `out` untouched.
// - Decode: sets the caller's pointer to null first; RESULT_SUCCESS with the pointer owning
//   a new message (release it with the matching free operation, exactly once);
//   RESULT_FAILURE with nothing to free. OCTET STRING (CONTAINING X) fields are delivered as
//   bytes and as the decoded contained value (Value::containedValue()).
// - Free: releases what the matching decode returned; null is accepted and ignored.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/common/GblBase.h"
#include "platform/asn1/Pdus.h"

namespace GBL {

// Output of every encoder; owned by the caller (callers reserve 8200 bytes for it).
struct Asn1Buff {
  std::uint16_t length;
  std::uint8_t buff[8192];
};

// Input of every decoder: bytes the caller keeps (not owned).
struct Asn1BuffRef {
  std::uint16_t length;
  const std::uint8_t* buff;
};

}  // namespace GBL

namespace Cavium {

using asn1::BCCH_BCH_Message;
using asn1::BCCH_DL_SCH_Message;
using asn1::DL_CCCH_Message;
using asn1::DL_DCCH_Message;
using asn1::HandoverCommand;
using asn1::HandoverPreparationInformation;
using asn1::PCCH_Message;
using asn1::S1AP_PDU;
using asn1::SourceeNB_ToTargeteNB_TransparentContainer;
using asn1::TargeteNB_ToSourceeNB_TransparentContainer;
using asn1::UE_EUTRA_Capability;
using asn1::UECapabilityInformation;
using asn1::UERadioAccessCapabilityInformation;
using asn1::UL_CCCH_Message;
using asn1::UL_DCCH_Message;

// One codec context: which module and PER variant, whether it was initialised, the text of
// its last failure, and the mutex that serialises its operations.
struct Asn1Context {
  asn1::Variant variant;
  const asn1::Module* definitions;  // set by the initialisation
  bool initialised;
  std::string lastError;
  std::mutex mutex;
};

extern Asn1Context* const rrc_world;
extern Asn1Context* const s1ap_world;
// The compiled definitions handed to each context when it is initialised.
extern const asn1::Module* const lte_rrc;
extern const asn1::Module* const lte_s1ap;

class Asn1UtilsBase : public GBL::Base {
 public:
  virtual void s1apInit() = 0;
  virtual GBL::CmnResult s1apMessageEncode(S1AP_PDU& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult s1apMessageDecode(const GBL::Asn1BuffRef& in, S1AP_PDU*& pdu) = 0;
  virtual void s1apMessageDecodeFree(S1AP_PDU* pdu) = 0;
  virtual GBL::CmnResult s1apMessageEncodeSrcToTgtContainerPdu(SourceeNB_ToTargeteNB_TransparentContainer& pdu,
                                                               GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult s1apMessageDecodeSrcToTgtContainerPdu(const GBL::Asn1BuffRef& in,
                                                               SourceeNB_ToTargeteNB_TransparentContainer*& pdu) = 0;
  virtual void s1apMessageDecodeFreeSrcToTgtContainerPdu(SourceeNB_ToTargeteNB_TransparentContainer* pdu) = 0;
  virtual GBL::CmnResult s1apMessageEncodeTgtToSrcContainerPdu(TargeteNB_ToSourceeNB_TransparentContainer& pdu,
                                                               GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult s1apMessageDecodeTgtToSrcContainerPdu(const GBL::Asn1BuffRef& in,
                                                               TargeteNB_ToSourceeNB_TransparentContainer*& pdu) = 0;
  virtual void s1apMessageDecodeFreeTgtToSrcContainerPdu(TargeteNB_ToSourceeNB_TransparentContainer* pdu) = 0;
  virtual void rrcInit() = 0;
  virtual GBL::CmnResult rrcMessageEncodeBcchBchPdu(BCCH_BCH_Message& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageEncodeBcchDlSchPdu(BCCH_DL_SCH_Message& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageEncodeDlCcchPdu(DL_CCCH_Message& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageDecodeUlCcchPdu(const GBL::Asn1BuffRef& in, UL_CCCH_Message*& pdu) = 0;
  virtual void rrcMessageDecodeFreeUlCcchPdu(UL_CCCH_Message* pdu) = 0;
  virtual GBL::CmnResult rrcMessageEncodeDlDcchPdu(DL_DCCH_Message& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageDecodeUlDcchPdu(const GBL::Asn1BuffRef& in, UL_DCCH_Message*& pdu) = 0;
  virtual void rrcMessageDecodeFreeUlDcchPdu(UL_DCCH_Message* pdu) = 0;
  virtual GBL::CmnResult rrcMessageEncodePcchPdu(PCCH_Message& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageEncodeUeCapabilityInformationPdu(UECapabilityInformation& pdu,
                                                                    GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageDecodeUeCapabilityInformationPdu(const GBL::Asn1BuffRef& in,
                                                                    UECapabilityInformation*& pdu) = 0;
  virtual void rrcMessageDecodeFreeUeCapabilityInformationPdu(UECapabilityInformation* pdu) = 0;
  virtual GBL::CmnResult rrcMessageEncodeUeRadioAccessCapabilityInformationPdu(UERadioAccessCapabilityInformation& pdu,
                                                                               GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageDecodeUeRadioAccessCapabilityInformationPdu(
      const GBL::Asn1BuffRef& in, UERadioAccessCapabilityInformation*& pdu) = 0;
  virtual void rrcMessageDecodeFreeUeRadioAccessCapabilityInformationPdu(UERadioAccessCapabilityInformation* pdu) = 0;
  virtual GBL::CmnResult rrcMessageDecodeUeRadioCapabilityEutraInformationPdu(const GBL::Asn1BuffRef& in,
                                                                              UE_EUTRA_Capability*& pdu) = 0;
  virtual void rrcMessageDecodeFreeUeRadioCapabilityEutraInformationPdu(UE_EUTRA_Capability* pdu) = 0;
  virtual GBL::CmnResult rrcMessageEncodeHandoverPreparationInformationPdu(HandoverPreparationInformation& pdu,
                                                                           GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageDecodeHandoverPreparationInformationPdu(const GBL::Asn1BuffRef& in,
                                                                           HandoverPreparationInformation*& pdu) = 0;
  virtual void rrcMessageDecodeFreeHandoverPreparationInformationPdu(HandoverPreparationInformation* pdu) = 0;
  virtual GBL::CmnResult rrcMessageEncodeHandoverCommandPdu(HandoverCommand& pdu, GBL::Asn1Buff& out) = 0;
  virtual GBL::CmnResult rrcMessageDecodeHandoverCommandPdu(const GBL::Asn1BuffRef& in, HandoverCommand*& pdu) = 0;
  virtual void rrcMessageDecodeFreeHandoverCommandPdu(HandoverCommand* pdu) = 0;
  // OpenSSL's one-shot HMAC over the same seven arguments: md on success, null on failure.
  virtual unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* d, std::size_t n,
                              unsigned char* md, unsigned int* md_len) = 0;
  // OpenSSL's SHA-256 digest descriptor.
  virtual const EVP_MD* evpSha256() = 0;
};

class Asn1UtilsProd : public Asn1UtilsBase {
 public:
  void s1apInit() override;
  GBL::CmnResult s1apMessageEncode(S1AP_PDU& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult s1apMessageDecode(const GBL::Asn1BuffRef& in, S1AP_PDU*& pdu) override;
  void s1apMessageDecodeFree(S1AP_PDU* pdu) override;
  GBL::CmnResult s1apMessageEncodeSrcToTgtContainerPdu(SourceeNB_ToTargeteNB_TransparentContainer& pdu,
                                                       GBL::Asn1Buff& out) override;
  GBL::CmnResult s1apMessageDecodeSrcToTgtContainerPdu(const GBL::Asn1BuffRef& in,
                                                       SourceeNB_ToTargeteNB_TransparentContainer*& pdu) override;
  void s1apMessageDecodeFreeSrcToTgtContainerPdu(SourceeNB_ToTargeteNB_TransparentContainer* pdu) override;
  GBL::CmnResult s1apMessageEncodeTgtToSrcContainerPdu(TargeteNB_ToSourceeNB_TransparentContainer& pdu,
                                                       GBL::Asn1Buff& out) override;
  GBL::CmnResult s1apMessageDecodeTgtToSrcContainerPdu(const GBL::Asn1BuffRef& in,
                                                       TargeteNB_ToSourceeNB_TransparentContainer*& pdu) override;
  void s1apMessageDecodeFreeTgtToSrcContainerPdu(TargeteNB_ToSourceeNB_TransparentContainer* pdu) override;
  void rrcInit() override;
  GBL::CmnResult rrcMessageEncodeBcchBchPdu(BCCH_BCH_Message& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageEncodeBcchDlSchPdu(BCCH_DL_SCH_Message& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageEncodeDlCcchPdu(DL_CCCH_Message& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageDecodeUlCcchPdu(const GBL::Asn1BuffRef& in, UL_CCCH_Message*& pdu) override;
  void rrcMessageDecodeFreeUlCcchPdu(UL_CCCH_Message* pdu) override;
  GBL::CmnResult rrcMessageEncodeDlDcchPdu(DL_DCCH_Message& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageDecodeUlDcchPdu(const GBL::Asn1BuffRef& in, UL_DCCH_Message*& pdu) override;
  void rrcMessageDecodeFreeUlDcchPdu(UL_DCCH_Message* pdu) override;
  GBL::CmnResult rrcMessageEncodePcchPdu(PCCH_Message& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageEncodeUeCapabilityInformationPdu(UECapabilityInformation& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageDecodeUeCapabilityInformationPdu(const GBL::Asn1BuffRef& in,
                                                            UECapabilityInformation*& pdu) override;
  void rrcMessageDecodeFreeUeCapabilityInformationPdu(UECapabilityInformation* pdu) override;
  GBL::CmnResult rrcMessageEncodeUeRadioAccessCapabilityInformationPdu(UERadioAccessCapabilityInformation& pdu,
                                                                       GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageDecodeUeRadioAccessCapabilityInformationPdu(const GBL::Asn1BuffRef& in,
                                                                       UERadioAccessCapabilityInformation*& pdu) override;
  void rrcMessageDecodeFreeUeRadioAccessCapabilityInformationPdu(UERadioAccessCapabilityInformation* pdu) override;
  GBL::CmnResult rrcMessageDecodeUeRadioCapabilityEutraInformationPdu(const GBL::Asn1BuffRef& in,
                                                                      UE_EUTRA_Capability*& pdu) override;
  void rrcMessageDecodeFreeUeRadioCapabilityEutraInformationPdu(UE_EUTRA_Capability* pdu) override;
  GBL::CmnResult rrcMessageEncodeHandoverPreparationInformationPdu(HandoverPreparationInformation& pdu,
                                                                   GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageDecodeHandoverPreparationInformationPdu(const GBL::Asn1BuffRef& in,
                                                                   HandoverPreparationInformation*& pdu) override;
  void rrcMessageDecodeFreeHandoverPreparationInformationPdu(HandoverPreparationInformation* pdu) override;
  GBL::CmnResult rrcMessageEncodeHandoverCommandPdu(HandoverCommand& pdu, GBL::Asn1Buff& out) override;
  GBL::CmnResult rrcMessageDecodeHandoverCommandPdu(const GBL::Asn1BuffRef& in, HandoverCommand*& pdu) override;
  void rrcMessageDecodeFreeHandoverCommandPdu(HandoverCommand* pdu) override;
  unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* d, std::size_t n,
                      unsigned char* md, unsigned int* md_len) override;
  const EVP_MD* evpSha256() override;
};

// The facade. getBase() is null when no implementation is current.
class Asn1UtilsInterface final : public GBL::Facade<Asn1UtilsInterface, Asn1UtilsBase, Asn1UtilsProd> {
 public:
  using Facade::Facade;

  // Forward to the current implementation; null / RESULT_FAILURE when there is none.
  virtual unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* d,
                              std::size_t n, unsigned char* md, unsigned int* md_len) {
    Asn1UtilsBase* b = getBase();
    return b ? b->HMAC(evp_md, key, key_len, d, n, md, md_len) : nullptr;
  }
  virtual const EVP_MD* evpSha256() {
    Asn1UtilsBase* b = getBase();
    return b ? b->evpSha256() : nullptr;
  }
  GBL::CmnResult rrcMessageEncodeBcchBchPdu(BCCH_BCH_Message& pdu, GBL::Asn1Buff& out) {
    Asn1UtilsBase* b = getBase();
    return b ? b->rrcMessageEncodeBcchBchPdu(pdu, out) : GBL::RESULT_FAILURE;
  }
  GBL::CmnResult rrcMessageEncodeBcchDlSchPdu(BCCH_DL_SCH_Message& pdu, GBL::Asn1Buff& out) {
    Asn1UtilsBase* b = getBase();
    return b ? b->rrcMessageEncodeBcchDlSchPdu(pdu, out) : GBL::RESULT_FAILURE;
  }
  GBL::CmnResult rrcMessageEncodeDlCcchPdu(DL_CCCH_Message& pdu, GBL::Asn1Buff& out) {
    Asn1UtilsBase* b = getBase();
    return b ? b->rrcMessageEncodeDlCcchPdu(pdu, out) : GBL::RESULT_FAILURE;
  }
  GBL::CmnResult rrcMessageEncodeDlDcchPdu(DL_DCCH_Message& pdu, GBL::Asn1Buff& out) {
    Asn1UtilsBase* b = getBase();
    return b ? b->rrcMessageEncodeDlDcchPdu(pdu, out) : GBL::RESULT_FAILURE;
  }
};

}  // namespace Cavium
