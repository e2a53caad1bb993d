// Bounded random fuzzing of every decoder: mutated known-good PDUs must either fail with an
// error text or decode to a value that encodes to the very bytes decoded, and whose encoding
// decodes and encodes to the same bytes again, also through its JSON form. Run under the sanitizer build this also shows that no input makes
// the decoder read out of bounds. The seed is fixed, so a failure repeats.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes mutate(const Bytes& in, std::mt19937& rng) {
  Bytes b = in;
  std::uniform_int_distribution<int> kind(0, 5);
  int rounds = 1 + static_cast<int>(rng() % 3);
  for (int r = 0; r < rounds; ++r) {
    switch (kind(rng)) {
      case 0:  // flip one bit
        if (!b.empty()) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // random byte
        if (!b.empty()) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        break;
      case 2:  // cut
        if (!b.empty()) b.resize(rng() % b.size());
        break;
      case 3:  // grow
        for (int i = static_cast<int>(rng() % 8); i > 0; --i) b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 4:  // length-like bytes
        if (!b.empty()) b[rng() % b.size()] = static_cast<std::uint8_t>((rng() % 2) ? 0xFF : 0x80 | (rng() % 0x40));
        break;
      default:  // delete a byte
        if (!b.empty()) b.erase(b.begin() + static_cast<long>(rng() % b.size()));
        break;
    }
  }
  return b;
}

TEST(Fuzz, MutatedPdusFailCleanlyOrRoundTripStably) {
  std::vector<std::pair<asn1::Pdu, Bytes>> seeds;
  std::istringstream lines(asn1test::readValueFile("golden.txt"));
  std::string pdu, file, hex;
  while (lines >> pdu >> file >> hex) {
    Bytes b;
    ASSERT_TRUE(asn1::parseHex(hex, b));
    seeds.emplace_back(asn1::findPdu(pdu)->pdu, b);
  }
  ASSERT_FALSE(seeds.empty());
  // ASN1_FUZZ_SEED / ASN1_FUZZ_SECONDS run it longer or differently by hand.
  const char* seedText = std::getenv("ASN1_FUZZ_SEED");
  const char* secondsText = std::getenv("ASN1_FUZZ_SECONDS");
  std::mt19937 rng(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261217u);
  const long seconds = secondsText ? std::strtol(secondsText, nullptr, 10) : 4;
  const std::size_t maxRuns = secondsText ? ~std::size_t{0} : 400000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t runs = 0, decoded = 0;
  while (std::chrono::steady_clock::now() < deadline && runs < maxRuns) {
    const auto& seed = seeds[runs % seeds.size()];
    Bytes input = mutate(seed.second, rng);
    ++runs;
    asn1::Value v;
    std::string err;
    if (!asn1::decodePdu(seed.first, input.data(), input.size(), v, err)) {
      ASSERT_FALSE(err.empty());
      continue;
    }
    ++decoded;
    Bytes once;
    ASSERT_TRUE(asn1::encodePdu(seed.first, v, once, err)) << err << " for " << asn1::toHex(input);
    // decode then encode gives back the bits that were decoded
    ASSERT_EQ(asn1::toHex(once), asn1::toHex(input));
    asn1::Value again;
    ASSERT_TRUE(asn1::decodePdu(seed.first, once.data(), once.size(), again, err)) << err << " for "
                                                                                   << asn1::toHex(once);
    Bytes twice;
    ASSERT_TRUE(asn1::encodePdu(seed.first, again, twice, err)) << err;
    ASSERT_EQ(asn1::toHex(twice), asn1::toHex(once)) << "from " << asn1::toHex(input);
    // The JSON form keeps what the binary form keeps: unknown items, alternatives and
    // additions, bitmap lengths and trailing bits.
    const asn1::PduInfo& info = asn1::pduInfo(seed.first);
    const std::string json = asn1::toJson(v, runs % 2 ? 0 : 2);
    asn1::Value parsed;
    ASSERT_TRUE(asn1::fromJson(*info.module, asn1::pduType(seed.first), json, parsed, err))
        << err << " for " << asn1::toHex(input) << "\n" << json;
    Bytes viaJson;
    ASSERT_TRUE(asn1::encodePdu(seed.first, parsed, viaJson, err)) << err << "\n" << json;
    ASSERT_EQ(asn1::toHex(viaJson), asn1::toHex(once)) << "from " << asn1::toHex(input) << "\n" << json;
  }
  std::printf("fuzz: %zu inputs, %zu decoded\n", runs, decoded);
  EXPECT_GT(runs, 1000u);
}

}  // namespace
