/*
 * Turns ASN.1 messages into PER bytes and back for an RRC and an S1AP context, and forwards HMAC
 * to OpenSSL. Each row of Asn1Pdus.def expands into methods that pass their own name, a context
 * and a trace word to the shared encode, decode and free templates. A context's initialisation has
 * to run before its first encode or decode, because both test the initialised flag under that
 * context's mutex. A refused value or input leaves its reason in the context's lastError, which a
 * later operation on the same context may overwrite.
 */
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"

#include <openssl/hmac.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "framework/common/LoggingUtils.h"

namespace Cavium {
namespace {

constexpr auto kLogId = LoggingUtils::LOG_STCK_CMN;

// The braces fill the members in declaration order, so reordering Asn1Context changes what they
// mean. The definitions stay null and the flag false until initContext runs.
Asn1Context gRrcContext{asn1::Variant::Unaligned, nullptr, false, {}, {}};
Asn1Context gS1apContext{asn1::Variant::Aligned, nullptr, false, {}, {}};

// The engine's lines are lines of the operation it serves: `operation` is that operation's
// name (the row's encoder, decoder, release or initialisation).
#define ASN1_LOG(level, marker, ...) \
  ENB_LOG_AS(operation, kLogId, ::LoggingUtils::level, ::LoggingUtils::marker, __VA_ARGS__)

// Takes the same lock as the codec operations, so it waits for one in progress. Running it again
// sets the same state and clears the last error.
void initContext(const char* operation, Asn1Context& ctx, const asn1::Module* definitions) {
  ASN1_LOG(LEVEL_DEBUG, MARK_ENTER, "void");
  std::lock_guard<std::mutex> lock(ctx.mutex);
  ctx.definitions = definitions;
  ctx.lastError.clear();
  ctx.initialised = true;
  ASN1_LOG(LEVEL_DEBUG, MARK_EXIT, "void");
}

// Encodes `pdu` into `out` under the context's lock (see the header for the contract).
// `word` is the trace's name of the message ("rrcPdu" / "s1apPdu").
template <class M>
GBL::CmnResult encodeWith(const char* operation, Asn1Context& ctx, const M& pdu, GBL::Asn1Buff& out, const char* word,
                          bool logLength) {
  // Logged before the lock is taken, so a call that is waiting for the context already shows in
  // the trace.
  ASN1_LOG(LEVEL_DEBUG, MARK_ENTER, "%s = %p, encodedBuff = %p", word, static_cast<const void*>(&pdu), static_cast<void*>(&out));
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    // The encoder fills a local vector, so an encoding that fails halfway leaves no partial bytes
    // in out.
    std::vector<std::uint8_t> bytes;
    if (!ctx.initialised) {
      ctx.lastError = "codec context not initialised";
      ASN1_LOG(LEVEL_ERROR, MARK_NONE, "ossEncode failed -> <%s>", ctx.lastError.c_str());
    } else if (!asn1::encodePdu(M::kPdu, pdu, bytes, ctx.lastError)) {
      ASN1_LOG(LEVEL_ERROR, MARK_NONE, "ossEncode failed -> <%s>", ctx.lastError.c_str());
    } else if (bytes.size() > sizeof out.buff) {
      // The array holds 8192 bytes: an encoding of 8193 ends here, before anything is copied.
      ASN1_LOG(LEVEL_ERROR, MARK_NONE, "encoding of %zu bytes does not fit the %zu-byte buffer", bytes.size(), sizeof out.buff);
    } else {
      if (logLength) {
        ASN1_LOG(LEVEL_INFO, MARK_NONE, "ossEncode passed -> (len=%ld)", static_cast<long>(bytes.size()));
      } else {
        ASN1_LOG(LEVEL_INFO, MARK_NONE, "ossEncode passed ->");
      }
      std::memcpy(out.buff, bytes.data(), bytes.size());
      // The size check above caps the length at 8192, so narrowing it to 16 bits loses nothing.
      out.length = static_cast<std::uint16_t>(bytes.size());
      rc = GBL::RESULT_SUCCESS;
    }
  }
  ASN1_LOG(LEVEL_DEBUG, MARK_EXIT, "returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

// Decodes into a local value first and moves it into a heap message at the end, so the caller sees
// either null or a complete message.
template <class M>
GBL::CmnResult decodeWith(const char* operation, Asn1Context& ctx, const GBL::Asn1BuffRef& in, M*& pdu,
                          const char* word) {
  ASN1_LOG(LEVEL_DEBUG, MARK_ENTER, "encodedBuff = %p(%u), %s = %p", static_cast<const void*>(&in), static_cast<unsigned>(in.length),
                word, static_cast<void*>(&pdu));
  // Cleared before the lock and every check, so each failure path returns null whatever the
  // caller's pointer held.
  pdu = nullptr;
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    asn1::Value v;
    if (!ctx.initialised) {
      ctx.lastError = "codec context not initialised";
      ASN1_LOG(LEVEL_ERROR, MARK_NONE, "%s", ctx.lastError.c_str());
    } else if (!asn1::decodePdu(M::kPdu, in.buff, in.length, v, ctx.lastError)) {
      ASN1_LOG(LEVEL_ERROR, MARK_NONE, "%s", ctx.lastError.c_str());
    } else {
      // The nothrow form turns a failed allocation of the message object into null, which is
      // reported as an ordinary failure.
      pdu = new (std::nothrow) M(std::move(v));
      if (pdu == nullptr) {
        ctx.lastError = "out of memory";
        ASN1_LOG(LEVEL_ERROR, MARK_NONE, "%s", ctx.lastError.c_str());
      } else {
        rc = GBL::RESULT_SUCCESS;
      }
    }
  }
  ASN1_LOG(LEVEL_DEBUG, MARK_EXIT, "returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

// Touches the message alone, so it needs neither the context's lock nor its initialisation.
// Deleting null does nothing.
template <class M>
void freeWith(const char* operation, M* pdu, const char* word) {
  ASN1_LOG(LEVEL_DEBUG, MARK_ENTER, "%s = %p", word, static_cast<void*>(pdu));
  delete pdu;
  ASN1_LOG(LEVEL_DEBUG, MARK_EXIT, "void");
}

constexpr const char* kRrc = "rrcPdu";
constexpr const char* kS1ap = "s1apPdu";

}  // namespace

Asn1Context* const rrc_world = &gRrcContext;
Asn1Context* const s1ap_world = &gS1apContext;
const asn1::Module* const lte_rrc = &asn1::kRrcModule;
const asn1::Module* const lte_s1ap = &asn1::kS1apModule;

void Asn1UtilsProd::s1apInit() { initContext(__func__, *s1ap_world, lte_s1ap); }
void Asn1UtilsProd::rrcInit() { initContext(__func__, *rrc_world, lte_rrc); }

// Every PDU operation: the row's context and the one encoder, decoder or release above.
#define ASN1_CONTEXT_RRC *rrc_world, kRrc
#define ASN1_CONTEXT_S1AP *s1ap_world, kS1ap
#define ASN1_ENCODE_WITH(ctx, word, pdu, out, lengthLogged) encodeWith(__func__, ctx, pdu, out, word, lengthLogged)
#define ASN1_DECODE_WITH(ctx, word, in, pdu) decodeWith(__func__, ctx, in, pdu, word)
// The context is accepted because it comes with the word in one macro, and is then dropped.
#define ASN1_FREE_WITH(ctx, word, pdu) freeWith(__func__, pdu, word)
// ASN1_CONTEXT_RRC stands for two arguments, the context and the word. This extra step expands it
// before the inner macro counts its arguments; called directly, ASN1_ENCODE_WITH would see four
// instead of five.
#define ASN1_EXPAND(macro, ...) macro(__VA_ARGS__)
// The expansion puts __func__ inside the generated method, so the log lines carry that method's
// name.
#define ASN1_ENCODER(Type, Context, encodeName, lengthLogged)                            \
  GBL::CmnResult Asn1UtilsProd::encodeName(Type& pdu, GBL::Asn1Buff& out) {              \
    return ASN1_EXPAND(ASN1_ENCODE_WITH, ASN1_CONTEXT_##Context, pdu, out, lengthLogged); \
  }
#define ASN1_DECODER(Type, Context, decodeName, freeName)                         \
  GBL::CmnResult Asn1UtilsProd::decodeName(const GBL::Asn1BuffRef& in, Type*& pdu) { \
    return ASN1_EXPAND(ASN1_DECODE_WITH, ASN1_CONTEXT_##Context, in, pdu);         \
  }                                                                               \
  void Asn1UtilsProd::freeName(Type* pdu) { ASN1_EXPAND(ASN1_FREE_WITH, ASN1_CONTEXT_##Context, pdu); }
// Rows of this kind do not log the encoded length; a row that wants it uses ASN1_ENCODER with
// true.
#define ASN1_TRIO(Type, Context, encodeName, decodeName, freeName) \
  ASN1_ENCODER(Type, Context, encodeName, false)                  \
  ASN1_DECODER(Type, Context, decodeName, freeName)
#include "application/stacks/cavium/cavium/asn1/Asn1Pdus.def"
#undef ASN1_ENCODER
#undef ASN1_DECODER
#undef ASN1_TRIO

unsigned char* Asn1UtilsProd::HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* d,
                                   std::size_t n, unsigned char* md, unsigned int* md_len) {
  // Lengths only, at debug: every key derivation comes here (three per PDCP security record),
  // so a warning was several lines per attach, and the key and the data are secrets and the
  // buffers' addresses would tell where the process keeps them.
  ENB_LOG_DEBUG(kLogId, "HMAC key_len=%d, n=%zu", key_len, n);
  // The leading :: selects OpenSSL's function; without it the name would find this method and call
  // itself.
  return ::HMAC(evp_md, key, key_len, d, n, md, md_len);
}

const EVP_MD* Asn1UtilsProd::evpSha256() { return EVP_sha256(); }

}  // namespace Cavium
