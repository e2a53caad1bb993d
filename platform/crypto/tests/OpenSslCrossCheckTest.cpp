// Byte-aligned random inputs: our counter mode and CMAC agree with OpenSSL's own AES-128-CTR
// and CMAC (an implementation we did not write).

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "platform/crypto/Crypto3gpp.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 16-byte block COUNT | BEARER | DIRECTION | 0^26 | 0^64.
Bytes counterBlock(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction) {
  Bytes b(16, 0);
  std::uint32_t w1 = (bearer << 27) | (direction << 26);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    b[4 + i] = static_cast<std::uint8_t>(w1 >> (24 - 8 * i));
  }
  return b;
}

Bytes opensslCtr(Bytes const& key, Bytes const& iv, Bytes const& in) {
  Bytes out(in.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, fin = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), iv.data()), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + len, &fin), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(len + fin));
  return out;
}

std::uint32_t opensslCmac32(Bytes const& key, Bytes const& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char cipher[] = "AES-128-CBC";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0), OSSL_PARAM_construct_end()};
  std::uint8_t tag[16];
  std::size_t tagLen = 0;
  EXPECT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, data.data(), data.size()), 1);
  EXPECT_EQ(EVP_MAC_final(ctx, tag, &tagLen, sizeof tag), 1);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return Crypto3gpp::macFromBytes(tag);
}

TEST(OpenSslCrossCheck, Eea2AgreesWithAes128CtrAndEia2WithCmac) {
  std::mt19937 rng(2026);
  // Sizes around block edges, the eight-block edges of the fused pass and the sixteen-block
  // edges of its wide form, the PDCP sizes, and a few random ones; keys change between calls so
  // the per-thread key cache is exercised too. Each is ciphered in place as well.
  std::vector<std::size_t> sizes = {0,   1,   8,   15,  16,  17,  31,  32,   33,   64,   100,  112,  127,  128,  129,
                                    143, 255, 256, 257, 383, 384, 385, 511,  512,  513,  767,  768,  769,  1023, 1024,
                                    1025, 1400, 1500, 2050, 9000};
  for (int i = 0; i < 60; ++i) sizes.push_back(rng() % 3000);
  for (std::size_t n : sizes) {
    Bytes key(16), msg(n);
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
    std::uint32_t count = static_cast<std::uint32_t>(rng()), bearer = rng() % 32, dir = rng() % 2;

    Bytes ours(n);
    ASSERT_EQ(f8_eea2(count, bearer, dir, key.data(), static_cast<std::uint32_t>(8 * n), msg.data(), ours.data()), 0);
    EXPECT_EQ(ours, opensslCtr(key, counterBlock(count, bearer, dir), msg)) << n << " bytes";
    Bytes inPlace = msg;
    ASSERT_EQ(f8_eea2(count, bearer, dir, key.data(), static_cast<std::uint32_t>(8 * n), inPlace.data(), inPlace.data()), 0);
    EXPECT_EQ(inPlace, ours) << n << " bytes in place";

    std::uint32_t mac = 0;
    ASSERT_EQ(f9_eia2(count, bearer, dir, key.data(), static_cast<std::uint32_t>(8 * n), msg.data(), &mac), 0);
    Bytes cmacInput = counterBlock(count, bearer, dir);
    cmacInput.resize(8);
    cmacInput.insert(cmacInput.end(), msg.begin(), msg.end());
    EXPECT_EQ(mac, opensslCmac32(key, cmacInput)) << n << " bytes";
  }
}

// A counter whose low 64 bits would carry never happens in LTE (COUNT is in the high half),
// but the keystream of a long message must still follow the 128-bit increment.
TEST(OpenSslCrossCheck, LongMessagesCrossManyCounterBlocks) {
  Bytes key(16, 0x42), msg(65536 + 7, 0x17);
  Bytes ours(msg.size());
  ASSERT_EQ(f8_eea2(0xffffffff, 31, 1, key.data(), static_cast<std::uint32_t>(8 * msg.size()), msg.data(), ours.data()), 0);
  EXPECT_EQ(ours, opensslCtr(key, counterBlock(0xffffffff, 31, 1), msg));
}

}  // namespace
