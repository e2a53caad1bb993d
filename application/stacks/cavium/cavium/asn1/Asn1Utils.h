#pragma once
// The ASN.1 codec service: RRC (unaligned PER) and S1AP (aligned PER) encode, decode and
// free operations over the system's own PER codec (platform/asn1), and the HMAC-SHA-256
// primitive of the 3GPP key derivation (OpenSSL).
//
//   GBL::Asn1Buff out;
//   Cavium::BCCH_BCH_Message mib;
//   asn1::rrc::BCCH_BCH_Message(mib).message().set_dl_Bandwidth(asn1::rrc::Enum_n6_n15_n25_n50_n75_n100::n50);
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
//   RESULT_FAILURE with nothing to free. The facade also decodes into an OwnedPdu<Type>
//   (a std::unique_ptr that calls the matching free operation): our own callers use that,
//   and read the message through the read-only views (asn1::rrc::read). OCTET STRING
//   (CONTAINING X) fields are delivered as bytes and as the decoded contained value
//   (Value::containedValue(), `contained()` of a read view).
// - Free: releases what the matching decode returned; null is accepted and ignored.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The members of one PDU row of Asn1Pdus.def, declared through ASN1_MEMBER(decl).
#define ASN1_ENCODER(Type, Context, encodeName, lengthLogged) \
  ASN1_MEMBER(GBL::CmnResult encodeName(Type& pdu, GBL::Asn1Buff& out))
#define ASN1_DECODER(Type, Context, decodeName, freeName)                          \
  ASN1_MEMBER(GBL::CmnResult decodeName(const GBL::Asn1BuffRef& in, Type*& pdu)) \
  ASN1_MEMBER(void freeName(Type* pdu))
#define ASN1_TRIO(Type, Context, encodeName, decodeName, freeName) \
  ASN1_ENCODER(Type, Context, encodeName, false)                  \
  ASN1_DECODER(Type, Context, decodeName, freeName)

// The operations in the table's order: each context's initialisation before its PDUs (S1AP's
// first, then RRC's), then HMAC and evpSha256.
class Asn1UtilsBase : public GBL::Base {
 public:
  virtual void s1apInit() = 0;
#define ASN1_MEMBER(decl) virtual decl = 0;
#define ASN1_CONTEXT_INIT(initName) virtual void initName() = 0;
#include "application/stacks/cavium/cavium/asn1/Asn1Pdus.def"
#undef ASN1_CONTEXT_INIT
#undef ASN1_MEMBER
  // OpenSSL's one-shot HMAC over the same seven arguments: md on success, null on failure.
  virtual unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* d, std::size_t n,
                              unsigned char* md, unsigned int* md_len) = 0;
  // OpenSSL's SHA-256 digest descriptor.
  virtual const EVP_MD* evpSha256() = 0;
};

class Asn1UtilsProd : public Asn1UtilsBase {
 public:
  void s1apInit() override;
#define ASN1_MEMBER(decl) decl override;
#define ASN1_CONTEXT_INIT(initName) void initName() override;
#include "application/stacks/cavium/cavium/asn1/Asn1Pdus.def"
#undef ASN1_CONTEXT_INIT
#undef ASN1_MEMBER
  unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* d, std::size_t n,
                      unsigned char* md, unsigned int* md_len) override;
  const EVP_MD* evpSha256() override;
};

// A decoded PDU owned by the caller: released through the facade's matching free operation
// (of the implementation current at release time) when the pointer goes.
template <class Type>
struct PduRelease;
#undef ASN1_ENCODER
#undef ASN1_DECODER
#define ASN1_ENCODER(Type, Context, encodeName, lengthLogged)
#define ASN1_DECODER(Type, Context, decodeName, freeName) \
  template <>                                            \
  struct PduRelease<Type> {                              \
    void operator()(Type* pdu) const;                    \
  };
#include "application/stacks/cavium/cavium/asn1/Asn1Pdus.def"
template <class Type>
using OwnedPdu = std::unique_ptr<Type, PduRelease<Type>>;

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

#undef ASN1_ENCODER
#undef ASN1_DECODER
#undef ASN1_TRIO
  // Every PDU operation of the current implementation; RESULT_FAILURE (encode, decode) or
  // nothing (free) when there is none.
#define ASN1_ENCODER(Type, Context, encodeName, lengthLogged)      \
  GBL::CmnResult encodeName(Type& pdu, GBL::Asn1Buff& out) {       \
    Asn1UtilsBase* b = getBase();                                  \
    return b ? b->encodeName(pdu, out) : GBL::RESULT_FAILURE;      \
  }
#define ASN1_DECODER(Type, Context, decodeName, freeName)                \
  GBL::CmnResult decodeName(const GBL::Asn1BuffRef& in, Type*& pdu) {    \
    pdu = nullptr;                                                       \
    Asn1UtilsBase* b = getBase();                                        \
    return b ? b->decodeName(in, pdu) : GBL::RESULT_FAILURE;             \
  }                                                                      \
  void freeName(Type* pdu) {                                             \
    if (Asn1UtilsBase* b = getBase()) b->freeName(pdu);                  \
  }                                                                      \
  /* The same decode, the message owned by `pdu` (null on failure). */   \
  GBL::CmnResult decodeName(const GBL::Asn1BuffRef& in, OwnedPdu<Type>& pdu) { \
    Type* raw = nullptr;                                                 \
    const GBL::CmnResult rc = decodeName(in, raw);                       \
    pdu.reset(raw);                                                      \
    return rc;                                                           \
  }
#define ASN1_TRIO(Type, Context, encodeName, decodeName, freeName) \
  ASN1_ENCODER(Type, Context, encodeName, false)                  \
  ASN1_DECODER(Type, Context, decodeName, freeName)
#include "application/stacks/cavium/cavium/asn1/Asn1Pdus.def"
#undef ASN1_ENCODER
#undef ASN1_DECODER
};

#define ASN1_ENCODER(Type, Context, encodeName, lengthLogged)
#define ASN1_DECODER(Type, Context, decodeName, freeName) \
  inline void PduRelease<Type>::operator()(Type* pdu) const { Asn1UtilsInterface::get().freeName(pdu); }
#include "application/stacks/cavium/cavium/asn1/Asn1Pdus.def"
#undef ASN1_ENCODER
#undef ASN1_DECODER
#undef ASN1_TRIO

}  // namespace Cavium
