// 128-EEA2 and 128-EIA2: AES-128 in counter mode and AES-128 CMAC over bit lengths, with
// OpenSSL's AES-128 as the block primitive.
//
// Counter mode and CMAC are built here rather than taken from OpenSSL so that lengths that are
// not a multiple of 8 bits work. The AES contexts are kept per thread for the last key used:
// PDCP calls arrive in long runs with one key, and a key schedule per call would cost more than
// the ciphering of a short packet. The cache is wiped when its thread ends.

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoDetail.h"

namespace Crypto3gpp {
namespace {

using detail::bytesFor;

constexpr std::size_t kBlock = 16;
constexpr std::size_t kChunkBlocks = 64;  // blocks per call into OpenSSL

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
  }
  AesKey(AesKey const&) = delete;
  AesKey& operator=(AesKey const&) = delete;

  // Makes `key` the current key. Returns false when OpenSSL refuses (the state is then
  // invalid and the next call starts again).
  bool use(std::uint8_t const* key) {
    if (valid_ && CRYPTO_memcmp(key_, key, sizeof key_) == 0) return true;
    valid_ = false;
    if (ecb_ == nullptr && (ecb_ = EVP_CIPHER_CTX_new()) == nullptr) return false;
    if (cbc_ == nullptr && (cbc_ = EVP_CIPHER_CTX_new()) == nullptr) return false;
    if (EVP_EncryptInit_ex(ecb_, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return false;
    if (EVP_EncryptInit_ex(cbc_, EVP_aes_128_cbc(), nullptr, key, kZeroBlock) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ecb_, 0);
    EVP_CIPHER_CTX_set_padding(cbc_, 0);
    if (!deriveSubkeys()) return false;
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

  // Starts a CBC chain with a zero IV.
  bool restartChain() { return EVP_EncryptInit_ex(cbc_, nullptr, nullptr, nullptr, kZeroBlock) == 1; }

  // Continues the CBC chain over n whole blocks; the last ciphertext block goes to `last`.
  bool chainBlocks(std::uint8_t const* in, std::size_t n, std::uint8_t last[kBlock]) {
    std::uint8_t out[kChunkBlocks * kBlock];
    int len = 0;
    if (EVP_EncryptUpdate(cbc_, out, &len, in, static_cast<int>(n * kBlock)) != 1 ||
        static_cast<std::size_t>(len) != n * kBlock)
      return false;
    std::memcpy(last, out + (n - 1) * kBlock, kBlock);
    return true;
  }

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

  bool valid_ = false;
  std::uint8_t key_[16] = {};
  std::uint8_t k1_[kBlock] = {};
  std::uint8_t k2_[kBlock] = {};
  EVP_CIPHER_CTX* ecb_ = nullptr;
  EVP_CIPHER_CTX* cbc_ = nullptr;
};

AesKey* threadKey(std::uint8_t const* key) {
  thread_local AesKey state;
  return state.use(key) ? &state : nullptr;
}

// COUNT | BEARER | DIRECTION | 0^26: the first 8 bytes of the EEA2 counter block and of the
// EIA2 message.
void prefix(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t out[8]) {
  detail::storeBe32(out, count);
  detail::storeBe32(out + 4, (bearer << 27) | (direction << 26));
}

// Adds one to the big-endian 128-bit counter block.
void increment(std::uint8_t block[kBlock]) {
  for (std::size_t i = kBlock; i-- > 0;)
    if (++block[i] != 0) break;
}

}  // namespace
}  // namespace Crypto3gpp

using namespace Crypto3gpp;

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
  std::uint8_t counter[kBlock] = {};
  prefix(count, bearer, direction, counter);
  std::uint8_t blocks[kChunkBlocks * kBlock];
  std::uint8_t stream[kChunkBlocks * kBlock];
  std::size_t const total = bytesFor(lengthBits);
  for (std::size_t done = 0; done < total;) {
    std::size_t n = std::min(total - done, sizeof stream);
    std::size_t nBlocks = (n + kBlock - 1) / kBlock;
    for (std::size_t b = 0; b < nBlocks; ++b) {
      std::memcpy(blocks + b * kBlock, counter, kBlock);
      increment(counter);
    }
    if (!aes->encryptBlocks(blocks, stream, nBlocks)) {
      detail::logAesFailure("f8_eea2");
      return -1;
    }
    for (std::size_t i = 0; i < n; ++i) out[done + i] = in[done + i] ^ stream[i];
    done += n;
  }
  out[total - 1] &= detail::lastByteMask(lengthBits);
  OPENSSL_cleanse(stream, sizeof stream);
  return 0;
}

int f9_eia2(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
            std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac) {
  if (!detail::argumentsValid(bearer, direction, key, lengthBits, message, mac) || mac == nullptr) {
    detail::logBadArguments("f9_eia2", bearer, direction, key == nullptr, lengthBits);
    return -1;
  }
  AesKey* aes = threadKey(key);
  if (aes == nullptr || !aes->restartChain()) {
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
    if (!aes->chainBlocks(chunk, n, chain)) {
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
