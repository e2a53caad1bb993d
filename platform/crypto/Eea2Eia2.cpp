// 128-EEA2 and 128-EIA2: AES-128 in counter mode and AES-128 CMAC over bit lengths, with
// OpenSSL's AES-128 as the block primitive.
//
// Counter mode and CMAC are built here rather than taken from OpenSSL so that lengths that are
// not a multiple of 8 bits work. On processors with the AES instructions, counter mode is one
// fused pass (AesCtr.h): the counter blocks are made, enciphered and XORed in registers,
// eight or sixteen at a time. Elsewhere OpenSSL's AES enciphers whole chunks of counter blocks. The AES contexts are kept per thread for the last eight keys
// used: PDCP calls come in runs per UE, and a key schedule per call would cost more than the
// ciphering of a short packet. The cache is wiped when its thread ends.

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include <string.h>  // explicit_bzero: a wipe the compiler keeps, at memset speed

#include "platform/crypto/AesCtr.h"
#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoDetail.h"

namespace Crypto3gpp {
namespace {

using detail::bytesFor;

constexpr std::size_t kBlock = 16;
constexpr std::size_t kChunkBlocks = 128;  // blocks per call into OpenSSL: a whole PDCP PDU

// The AES-128 state of one key: an ECB context (counter blocks, single blocks) and a CBC
// context (the CMAC chain), and the CMAC subkeys K1 and K2.
class AesKey {
 public:
  AesKey() = default;
  ~AesKey() {
    EVP_CIPHER_CTX_free(ecb_);
    EVP_CIPHER_CTX_free(cbc_);
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(k1_, sizeof k1_);
    OPENSSL_cleanse(k2_, sizeof k2_);
    OPENSSL_cleanse(cbcIv_, sizeof cbcIv_);
    OPENSSL_cleanse(&rounds_, sizeof rounds_);
  }
  AesKey(AesKey const&) = delete;
  AesKey& operator=(AesKey const&) = delete;

  // True when this state holds `key`. The compare takes the same time whatever the keys (two
  // words XORed together, no early exit), inline: a call into OpenSSL's compare cost about a
  // fifth of the ciphering of a 64-byte PDU.
  bool holds(std::uint8_t const* key) const {
    std::uint64_t a[2], b[2];
    std::memcpy(a, key_, sizeof a);
    std::memcpy(b, key, sizeof b);
    return valid_ && ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }

  // Makes `key` the current key. Returns false when OpenSSL refuses (the state is then
  // invalid and the next call starts again). A state that had a key before is re-keyed
  // without setting the cipher up again, which is the costly part in OpenSSL 3.
  bool use(std::uint8_t const* key) {
    if (holds(key)) return true;
    valid_ = false;
    if (!cipherSet_) {
      EVP_CIPHER_CTX_free(ecb_);
      EVP_CIPHER_CTX_free(cbc_);
      ecb_ = EVP_CIPHER_CTX_new();
      cbc_ = EVP_CIPHER_CTX_new();
      if (ecb_ == nullptr || cbc_ == nullptr) return false;
      if (EVP_EncryptInit_ex(ecb_, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return false;
      if (EVP_EncryptInit_ex(cbc_, EVP_aes_128_cbc(), nullptr, key, kZeroBlock) != 1) return false;
      EVP_CIPHER_CTX_set_padding(ecb_, 0);
      EVP_CIPHER_CTX_set_padding(cbc_, 0);
      cipherSet_ = true;
    } else if (EVP_EncryptInit_ex(ecb_, nullptr, nullptr, key, nullptr) != 1 ||
               EVP_EncryptInit_ex(cbc_, nullptr, nullptr, key, kZeroBlock) != 1) {
      return false;
    }
    std::memset(cbcIv_, 0, sizeof cbcIv_);
    if (!deriveSubkeys()) return false;
    fused_ = detail::aesInstructions();
    if (fused_) detail::expandKey(key, rounds_);
    std::memcpy(key_, key, sizeof key_);
    valid_ = true;
    return true;
  }

  // Encrypts n whole blocks independently (ECB). False when OpenSSL fails.
  bool encryptBlocks(std::uint8_t const* in, std::uint8_t* out, std::size_t n) {
    int len = 0;
    return EVP_EncryptUpdate(ecb_, out, &len, in, static_cast<int>(n * kBlock)) == 1 &&
           static_cast<std::size_t>(len) == n * kBlock;
  }

  // Runs the CBC chain over n whole blocks at `in` (which it may change); the last ciphertext
  // block goes to `last`. With `first`, the chain starts from a zero IV: rather than resetting
  // the context's IV (costly in OpenSSL 3), the first block is XORed with the IV the context
  // holds, the last ciphertext block it produced.
  bool chainBlocks(std::uint8_t* in, std::size_t n, bool first, std::uint8_t last[kBlock]) {
    if (first)
      for (std::size_t i = 0; i < kBlock; ++i) in[i] ^= cbcIv_[i];
    std::uint8_t out[kChunkBlocks * kBlock];
    int len = 0;
    if (EVP_EncryptUpdate(cbc_, out, &len, in, static_cast<int>(n * kBlock)) != 1 ||
        static_cast<std::size_t>(len) != n * kBlock) {
      valid_ = false;  // the context's IV is unknown now: set it up again on the next call
      return false;
    }
    std::memcpy(last, out + (n - 1) * kBlock, kBlock);
    std::memcpy(cbcIv_, last, kBlock);
    explicit_bzero(out, n * kBlock);
    return true;
  }

  // The round keys for the fused counter mode, or null when this processor lacks the AES
  // instructions.
  detail::AesRoundKeys const* roundKeys() const { return fused_ ? &rounds_ : nullptr; }

  std::uint8_t const* k1() const { return k1_; }
  std::uint8_t const* k2() const { return k2_; }

 private:
  static constexpr std::uint8_t kZeroBlock[kBlock] = {};

  // K1 = L * x, K2 = L * x^2 in GF(2^128), L = AES(0).
  bool deriveSubkeys() {
    std::uint8_t l[kBlock];
    if (!encryptBlocks(kZeroBlock, l, 1)) return false;
    doubleBlock(l, k1_);
    doubleBlock(k1_, k2_);
    OPENSSL_cleanse(l, sizeof l);
    return true;
  }

  static void doubleBlock(std::uint8_t const in[kBlock], std::uint8_t out[kBlock]) {
    bool carry = (in[0] & 0x80) != 0;
    for (std::size_t i = 0; i + 1 < kBlock; ++i)
      out[i] = static_cast<std::uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
    out[kBlock - 1] = static_cast<std::uint8_t>((in[kBlock - 1] << 1) ^ (carry ? 0x87 : 0));
  }

  bool valid_ = false;      // key_, the contexts, the subkeys and the round keys belong together
  bool fused_ = false;      // rounds_ holds the key's schedule for the AES instructions
  detail::AesRoundKeys rounds_ = {};
  bool cipherSet_ = false;  // both contexts have their cipher set up
  std::uint8_t key_[16] = {};
  std::uint8_t k1_[kBlock] = {};
  std::uint8_t k2_[kBlock] = {};
  std::uint8_t cbcIv_[kBlock] = {};  // the IV the CBC context holds now
  EVP_CIPHER_CTX* ecb_ = nullptr;
  EVP_CIPHER_CTX* cbc_ = nullptr;
};

// A few keys per thread, so that the PDUs of several UEs interleaved on one thread do not set
// up a key schedule each. Replacement is round robin.
constexpr std::size_t kKeysPerThread = 8;

// The slot used last is tried first: a run of one UE's PDUs finds its key at once.
AesKey* threadKey(std::uint8_t const* key) {
  thread_local AesKey slots[kKeysPerThread];
  thread_local std::size_t next = 0;
  thread_local std::size_t last = 0;
  if (slots[last].holds(key)) return &slots[last];
  for (std::size_t i = 0; i < kKeysPerThread; ++i)
    if (slots[i].holds(key)) return &slots[last = i];
  AesKey& victim = slots[next];
  last = next;
  next = (next + 1) % kKeysPerThread;
  return victim.use(key) ? &victim : nullptr;
}

// COUNT | BEARER | DIRECTION | 0^26: the first 8 bytes of the EEA2 counter block and of the
// EIA2 message.
void prefix(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t out[8]) {
  detail::storeBe32(out, count);
  detail::storeBe32(out + 4, (bearer << 27) | (direction << 26));
}

// Writes counter blocks first .. first+n-1: the fixed upper half (COUNT | BEARER | DIRECTION |
// 0^26) and the block number as a big-endian 64-bit lower half. The lower half starts at 0
// and a message of at most 2^32 bits needs at most 2^25 blocks, so it never carries into the
// upper half: this is the standard's 128-bit increment.
void counterBlocks(std::uint8_t const upper[8], std::uint64_t first, std::size_t n, std::uint8_t* out) {
  for (std::size_t b = 0; b < n; ++b, out += kBlock) {
    std::memcpy(out, upper, 8);
    detail::storeBe64(out + 8, first + b);
  }
}

// out = in ^ stream over n bytes, sixteen at a time.
void xorBytes(std::uint8_t const* in, std::uint8_t const* stream, std::uint8_t* out, std::size_t n) {
  typedef std::uint64_t Lanes __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Lanes a, k;
    std::memcpy(&a, in + i, 16);
    std::memcpy(&k, stream + i, 16);
    a ^= k;
    std::memcpy(out + i, &a, 16);
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, k;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&k, stream + i, 8);
    a ^= k;
    std::memcpy(out + i, &a, 8);
  }
  for (; i < n; ++i) out[i] = in[i] ^ stream[i];
}

}  // namespace
}  // namespace Crypto3gpp

using namespace Crypto3gpp;

namespace {

// 128-EEA2 on OpenSSL's AES-128 (a processor without the AES instructions): chunks of counter
// blocks enciphered, then XORed in. Kept out of f8_eea2 so that its buffers do not enlarge the
// frame of the fused path. 0, or -1 when OpenSSL fails.
__attribute__((noinline)) int eea2OnOpenSsl(AesKey& aes, std::uint32_t count, std::uint32_t bearer, std::uint32_t direction,
                                            std::uint8_t const* in, std::uint8_t* out, std::size_t total) {
  std::uint8_t upper[8];
  prefix(count, bearer, direction, upper);
  std::uint8_t blocks[kChunkBlocks * kBlock];
  std::uint8_t stream[kChunkBlocks * kBlock];
  std::uint64_t blockNumber = 0;
  std::size_t used = 0;
  for (std::size_t done = 0; done < total;) {
    std::size_t n = std::min(total - done, sizeof stream);
    std::size_t nBlocks = (n + kBlock - 1) / kBlock;
    counterBlocks(upper, blockNumber, nBlocks, blocks);
    blockNumber += nBlocks;
    if (!aes.encryptBlocks(blocks, stream, nBlocks)) {
      detail::logAesFailure("f8_eea2");
      explicit_bzero(stream, sizeof stream);
      return -1;
    }
    xorBytes(in + done, stream, out + done, n);
    used = std::max(used, nBlocks * kBlock);
    done += n;
  }
  explicit_bzero(stream, used);
  return 0;
}

}  // namespace

int f8_eea2(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
            std::uint32_t lengthBits, std::uint8_t const* in, std::uint8_t* out) {
  if (!detail::argumentsValid(bearer, direction, key, lengthBits, in, out)) {
    detail::logBadArguments("f8_eea2", bearer, direction, key == nullptr, lengthBits);
    return -1;
  }
  if (lengthBits == 0) return 0;
  AesKey* aes = threadKey(key);
  if (aes == nullptr) {
    detail::logAesFailure("f8_eea2");
    return -1;
  }
  std::size_t const total = bytesFor(lengthBits);
  if (detail::AesRoundKeys const* rounds = aes->roundKeys()) {
    // The prefix made in a register: its bytes stored one by one and loaded back as one word
    // stalled the load (no store forwarding across the stores) for a tenth of a 64-byte PDU.
    const std::uint64_t upperWord =
        __builtin_bswap32(count) | std::uint64_t{__builtin_bswap32((bearer << 27) | (direction << 26))} << 32;
    detail::ctrXor(*rounds, upperWord, in, out, total);
  } else if (eea2OnOpenSsl(*aes, count, bearer, direction, in, out, total) != 0) {
    return -1;
  }
  // Only a partial last byte is masked: the byte written back over the vector store just made
  // waited for it.
  if (lengthBits % 8 != 0) out[total - 1] &= detail::lastByteMask(lengthBits);
  return 0;
}

int f9_eia2(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
            std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac) {
  if (!detail::argumentsValid(bearer, direction, key, lengthBits, message, mac) || mac == nullptr) {
    detail::logBadArguments("f9_eia2", bearer, direction, key == nullptr, lengthBits);
    return -1;
  }
  AesKey* aes = threadKey(key);
  if (aes == nullptr) {
    detail::logAesFailure("f9_eia2");
    return -1;
  }
  // The CMAC input is the 8-byte prefix followed by the message: block b holds message bytes
  // 16b - 8 .. 16b + 7. Bits past the length are zero.
  std::uint64_t const totalBits = 64 + std::uint64_t{lengthBits};
  std::size_t const nBlocks = static_cast<std::size_t>((totalBits + 127) / 128);
  std::size_t const msgBytes = bytesFor(lengthBits);
  auto fill = [&](std::size_t firstBlock, std::size_t count_, std::uint8_t* dst) {
    std::memset(dst, 0, count_ * kBlock);
    std::size_t start = firstBlock * kBlock;  // offset in prefix | message
    std::size_t end = start + count_ * kBlock;
    if (start < 8) {
      std::uint8_t pre[8];
      prefix(count, bearer, direction, pre);
      std::memcpy(dst, pre + start, 8 - start);
    }
    std::size_t from = std::max<std::size_t>(start, 8);
    std::size_t to = std::min(end, 8 + msgBytes);
    if (to > from) std::memcpy(dst + (from - start), message + (from - 8), to - from);
    if (lengthBits % 8 != 0 && to > from && to == 8 + msgBytes) dst[to - start - 1] &= detail::lastByteMask(lengthBits);
  };

  std::uint8_t chunk[kChunkBlocks * kBlock];
  std::uint8_t chain[kBlock] = {};
  for (std::size_t b = 0; b + 1 < nBlocks;) {
    std::size_t n = std::min(kChunkBlocks, nBlocks - 1 - b);
    fill(b, n, chunk);
    if (!aes->chainBlocks(chunk, n, b == 0, chain)) {
      detail::logAesFailure("f9_eia2");
      return -1;
    }
    b += n;
  }
  // The last block: complete ones are masked with K1; partial ones get a single 1 bit after
  // the data and are masked with K2.
  std::uint8_t last[kBlock];
  fill(nBlocks - 1, 1, last);
  unsigned lastBits = static_cast<unsigned>(totalBits - 128 * (nBlocks - 1));
  std::uint8_t const* subkey = aes->k1();
  if (lastBits < 128) {
    last[lastBits / 8] |= static_cast<std::uint8_t>(0x80 >> (lastBits % 8));
    subkey = aes->k2();
  }
  for (std::size_t i = 0; i < kBlock; ++i) last[i] ^= subkey[i] ^ chain[i];
  std::uint8_t tag[kBlock];
  if (!aes->encryptBlocks(last, tag, 1)) {
    detail::logAesFailure("f9_eia2");
    return -1;
  }
  *mac = detail::loadBe32(tag);
  OPENSSL_cleanse(tag, sizeof tag);
  return 0;
}
