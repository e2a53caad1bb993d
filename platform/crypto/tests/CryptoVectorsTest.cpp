// The 3GPP test sets of 128-EEA1, 128-EIA1, 128-EEA2 and 128-EIA2, and the contract of the
// crypto unit around them (bit lengths, in-place use, refused arguments, explicit algorithm
// choice).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoAlgorithm.h"
#include "platform/crypto/CryptoDetail.h"
#include "platform/crypto/Snow3g.h"
#include "platform/crypto/tests/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TestVectors::fromHex;
using TestVectors::toHex;

enum class Kind { Eea1, Eia1, Eea2, Eia2 };

struct Vector {
  Kind kind;
  std::string name;
  std::string key;
  std::uint32_t count;
  std::uint32_t bearer;
  std::uint32_t direction;
  std::uint32_t lengthBits;
  std::string input;
  std::string output;
};

// Sets built into the test, so that the core checks never depend on the shared folder.
// From TS 33.401 Annex C and the UEA2/UIA2 implementors' test data.
const Vector kBuiltIn[] = {
    {Kind::Eea1, "128-EEA1 set 1 (253 bits)", "d3c5d592327fb11c4035c6680af8c6d1", 0x398a59b4, 0x15, 1, 253,
     "981ba6824c1bfb1ab485472029b71d808ce33e2cc3c0b5fc1f3de8a6dc66b1f0",
     "5d5bfe75eb04f68ce0a12377ea00b37d47c6a0ba06309155086a859c4341b378"},
    {Kind::Eia1, "128-EIA1 set 1 (88 bits)", "2bd6459f82c5b300952c49104881ff48", 0x38a6f056, 0x1f, 0, 88,
     "3332346263393861373479", "731f1165"},
    {Kind::Eea2, "128-EEA2 set 1 (253 bits)", "d3c5d592327fb11c4035c6680af8c6d1", 0x398a59b4, 0x15, 1, 253,
     "981ba6824c1bfb1ab485472029b71d808ce33e2cc3c0b5fc1f3de8a6dc66b1f0",
     "e9fed8a63d155304d71df20bf3e82214b20ed7dad2f233dc3c22d7bdeeed8e78"},
    {Kind::Eia2, "128-EIA2 set 1 (58 bits)", "2bd6459f82c5b300952c49104881ff48", 0x38a6f056, 0x18, 0, 58,
     "3332346263393840", "118c6eb8"},
    {Kind::Eia2, "128-EIA2 set 2 (64 bits)", "d3c5d592327fb11c4035c6680af8c6d1", 0x398a59b4, 0x1a, 1, 64,
     "484583d5afe082ae", "b93787e6"},
};

// Runs one set; returns the computed output as hex (ciphertext or MAC).
std::string run(Vector const& v) {
  Bytes key = fromHex(v.key);
  Bytes in = fromHex(v.input);
  Bytes out(in.size(), 0xee);
  std::uint32_t mac = 0;
  int rc = -1;
  switch (v.kind) {
    case Kind::Eea1:
      rc = f8(v.count, v.bearer, v.direction, key.data(), v.lengthBits, in.data(), out.data());
      break;
    case Kind::Eea2:
      rc = f8_eea2(v.count, v.bearer, v.direction, key.data(), v.lengthBits, in.data(), out.data());
      break;
    case Kind::Eia1:
      rc = f9(v.count, v.bearer << 27, v.direction, key.data(), v.lengthBits, in.data(), &mac);
      break;
    case Kind::Eia2:
      rc = f9_eia2(v.count, v.bearer, v.direction, key.data(), v.lengthBits, in.data(), &mac);
      break;
  }
  if (rc != 0) return "error";
  if (v.kind == Kind::Eia1 || v.kind == Kind::Eia2) {
    std::uint8_t b[4];
    Crypto3gpp::macToBytes(mac, b);
    return toHex(b, 4);
  }
  return toHex(out.data(), out.size());
}

// Every SNOW 3G engine, with a name for failure messages.
struct NamedEngine {
  Crypto3gpp::Snow3g::Engine engine;
  char const* name;
};
const NamedEngine kSnow3gEngines[] = {{Crypto3gpp::Snow3g::Engine::Tables, "S1 on tables"},
                                      {Crypto3gpp::Snow3g::Engine::AesRound, "S1 on an AES round"},
                                      {Crypto3gpp::Snow3g::Engine::AesGfni, "AES round, LFSR on GFNI"}};

// The engines this processor has (the tables everywhere).
std::vector<NamedEngine> availableSnow3gEngines() {
  std::vector<NamedEngine> has;
  for (auto const& e : kSnow3gEngines) {
    if (Crypto3gpp::Snow3g::engineAvailable(e.engine)) has.push_back(e);
  }
  return has;
}

// Runs `body` once with each SNOW 3G engine this processor has, then gives back the engine that
// was in use.
template <class Body>
void forEachSnow3gEngine(Body body) {
  using Engine = Crypto3gpp::Snow3g::Engine;
  Engine const before = Crypto3gpp::Snow3g::engine();
  for (auto const& e : availableSnow3gEngines()) {
    if (!Crypto3gpp::Snow3g::useEngine(e.engine)) continue;
    SCOPED_TRACE(e.name);
    body();
  }
  Crypto3gpp::Snow3g::useEngine(before);
}

TEST(CryptoVectors, BuiltInSetsPass) {
  forEachSnow3gEngine([] {
    for (auto const& v : kBuiltIn) EXPECT_EQ(run(v), v.output) << v.name;
  });
}

// The reference data is looked for beside the source tree only; where CI requires it, its
// absence fails the test instead of skipping it.
TEST(CryptoVectors, AMissingVectorFileFailsWhereItIsRequiredAndSkipsElsewhere) {
  EXPECT_EQ(TestVectors::runWithoutReferenceData("CryptoVectors.EverySetOfTheSharedFilePasses", true), 1);
  EXPECT_EQ(TestVectors::runWithoutReferenceData("CryptoVectors.EverySetOfTheSharedFilePasses", false), 0);
}

TEST(CryptoVectors, EverySetOfTheSharedFilePasses) {
  std::map<std::string, std::vector<TestVectors::TestSet>> lists;
  if (!TestVectors::loadForTest(lists)) GTEST_SKIP() << TestVectors::missingText();
  struct ListKind {
    char const* list;
    Kind kind;
  };
  const ListKind kinds[] = {{"eea1", Kind::Eea1}, {"eia1", Kind::Eia1}, {"eea2", Kind::Eea2}, {"eia2", Kind::Eia2}};
  int checked = 0;
  for (auto const& lk : kinds) {
    ASSERT_TRUE(lists.count(lk.list)) << lk.list;
    for (auto const& s : lists[lk.list]) {
      Vector v{lk.kind,
               std::string(lk.list) + " set " + s.at("set"),
               s.at("key"),
               static_cast<std::uint32_t>(std::stoul(s.at("count"))),
               static_cast<std::uint32_t>(std::stoul(s.at("bearer"))),
               static_cast<std::uint32_t>(std::stoul(s.at("direction"))),
               static_cast<std::uint32_t>(std::stoul(s.at("length_bits"))),
               s.at("input"),
               s.at("output")};
      forEachSnow3gEngine([&] { EXPECT_EQ(run(v), v.output) << v.name << " (" << v.lengthBits << " bits)"; });
      ++checked;
    }
  }
  EXPECT_GE(checked, 9);
}

// Both ciphers: deciphering restores the plaintext, in place and out of place give the same
// bytes, bits past the length are written as zero and ignored on input.
TEST(CryptoCiphering, InPlaceRoundTripAndTrailingBits) {
  using CipherFn = int (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t const*, std::uint32_t,
                           std::uint8_t const*, std::uint8_t*);
  const CipherFn ciphers[] = {f8, f8_eea2};
  forEachSnow3gEngine([&] {
    std::mt19937 rng(7);
    for (CipherFn fn : ciphers) {
      for (std::uint32_t bits : {1u, 7u, 8u, 9u, 127u, 128u, 129u, 253u, 1023u, 8191u, 16400u, 20000u}) {
        std::size_t n = (bits + 7) / 8;
        Bytes key(16), plain(n);
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        Bytes noisy = plain;  // same message, other bits past the length
        noisy[n - 1] ^= static_cast<std::uint8_t>(~Crypto3gpp::detail::lastByteMask(bits));
        Bytes out(n), outNoisy(n), inPlace = plain;
        ASSERT_EQ(fn(0x12345678, 3, 1, key.data(), bits, plain.data(), out.data()), 0);
        ASSERT_EQ(fn(0x12345678, 3, 1, key.data(), bits, noisy.data(), outNoisy.data()), 0);
        ASSERT_EQ(fn(0x12345678, 3, 1, key.data(), bits, inPlace.data(), inPlace.data()), 0);
        EXPECT_EQ(out, outNoisy) << bits;
        EXPECT_EQ(out, inPlace) << bits;
        EXPECT_EQ(out[n - 1] & ~Crypto3gpp::detail::lastByteMask(bits), 0) << bits;
        if (bits % 8 != 0) {  // the first bit past the length, counted here rather than by the mask
          const std::uint8_t firstPast = static_cast<std::uint8_t>(0x80u >> (bits % 8));
          Bytes flipped = plain, outFlipped(n);
          flipped[n - 1] ^= firstPast;
          ASSERT_EQ(fn(0x12345678, 3, 1, key.data(), bits, flipped.data(), outFlipped.data()), 0);
          EXPECT_EQ(out, outFlipped) << bits;
          EXPECT_EQ(out[n - 1] & firstPast, 0) << bits;
          EXPECT_EQ(outFlipped[n - 1] & firstPast, 0) << bits;
        }
        Bytes back(n);
        ASSERT_EQ(fn(0x12345678, 3, 1, key.data(), bits, out.data(), back.data()), 0);
        Bytes expected = plain;
        expected[n - 1] &= Crypto3gpp::detail::lastByteMask(bits);
        EXPECT_EQ(back, expected) << bits;
      }
    }
  });
}

// One generator's key and IV, and its first kWords keystream words drawn at once.
struct Snow3gStream {
  static constexpr std::size_t kWords = 200;
  const std::uint32_t k[4] = {0x01234567, 0x89abcdef, 0x02468ace, 0x13579bdf};
  const std::uint32_t iv[4] = {0x18000000, 0x0000abcd, 0x18000000, 0x0000abcd};
  std::vector<std::uint32_t> atOnce = drawAtOnce();

  std::vector<std::uint32_t> drawAtOnce() const {
    std::vector<std::uint32_t> words(kWords);
    Crypto3gpp::Snow3g(k, iv).generate(words.data(), kWords);
    return words;
  }
};

// The generator runs whole turns of sixteen clocks from where the set-up leaves s0 and other runs
// clock by clock: a keystream drawn in runs of any length, starting anywhere in the ring, is the same
// stream as one drawn at once (which the 128-EEA1 sets check through f8).
TEST(CryptoSnow3g, KeystreamDrawnInRunsOfAnyLengthIsTheSameStream) {
  forEachSnow3gEngine([] {
    Snow3gStream const ref;
    constexpr std::size_t kWords = Snow3gStream::kWords;
    for (std::size_t first = 1; first <= 33; ++first) {
      for (std::size_t run : {1u, 5u, 15u, 16u, 17u, 32u}) {
        Crypto3gpp::Snow3g generator(ref.k, ref.iv);
        std::vector<std::uint32_t> pieces(kWords);
        generator.generate(pieces.data(), first);
        for (std::size_t at = first; at < kWords; at += run) {
          generator.generate(pieces.data() + at, std::min(run, kWords - at));
        }
        EXPECT_EQ(pieces, ref.atOnce) << "first run " << first << ", then runs of " << run;
      }
    }
  });
}

// f8 XORs the keystream into the message a turn at a time when s0 is where the set-up left it,
// and word by word otherwise: runs of XORed words, mixed with drawn words, starting anywhere in the
// ring, in place or not, give the same stream.
TEST(CryptoSnow3g, KeystreamXoredIntoAMessageInRunsOfAnyLengthIsTheSameStream) {
  forEachSnow3gEngine([] {
    Snow3gStream const ref;
    constexpr std::size_t kWords = Snow3gStream::kWords;
    Bytes message(4 * kWords);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 13 + 5);
    Bytes expected = message;
    for (std::size_t i = 0; i < message.size(); ++i) {
      expected[i] ^= static_cast<std::uint8_t>(ref.atOnce[i / 4] >> (24 - 8 * (i % 4)));
    }
    for (bool inPlace : {false, true}) {
      for (std::size_t first : {0u, 1u, 5u, 16u, 17u}) {
        for (std::size_t run : {1u, 15u, 16u, 33u, 64u}) {
          Crypto3gpp::Snow3g generator(ref.k, ref.iv);
          Bytes out = inPlace ? message : Bytes(message.size());
          std::vector<std::uint32_t> drawn(first);
          generator.generate(drawn.data(), first);
          for (std::size_t i = 0; i < first; ++i) {
            std::uint32_t const word = Crypto3gpp::detail::loadBe32(message.data() + 4 * i) ^ drawn[i];
            Crypto3gpp::detail::storeBe32(out.data() + 4 * i, word);
          }
          for (std::size_t at = first; at < kWords; at += run) {
            std::size_t const n = std::min(run, kWords - at);
            generator.xorKeystream((inPlace ? out.data() : message.data()) + 4 * at, out.data() + 4 * at, n);
          }
          EXPECT_EQ(out, expected) << "first " << first << " words drawn, then runs of " << run
                                   << (inPlace ? ", in place" : "");
        }
      }
    }
  });
}

// A generator may change engine between calls: the engines keep one state. Runs of every
// length drawn or XORed with the engine changed before each run give the one stream.
TEST(CryptoSnow3g, AGeneratorChangingEngineBetweenRunsKeepsItsStream) {
  auto const engines = availableSnow3gEngines();
  if (engines.size() < 2) GTEST_SKIP() << "one SNOW 3G engine on this processor";
  Crypto3gpp::Snow3g::Engine const before = Crypto3gpp::Snow3g::engine();
  Snow3gStream const ref;
  constexpr std::size_t kWords = Snow3gStream::kWords;
  for (std::size_t first = 0; first < engines.size(); ++first) {
    for (std::size_t run : {1u, 5u, 16u, 17u, 32u}) {
      std::size_t e = first;
      ASSERT_TRUE(Crypto3gpp::Snow3g::useEngine(engines[e].engine));
      Crypto3gpp::Snow3g generator(ref.k, ref.iv);
      std::vector<std::uint32_t> pieces(kWords);
      Bytes zeros(4 * kWords), xored(4 * kWords);
      for (std::size_t at = 0, piece = 0; at < kWords; at += run, ++piece) {
        std::size_t const n = std::min(run, kWords - at);
        e = (e + 1) % engines.size();
        ASSERT_TRUE(Crypto3gpp::Snow3g::useEngine(engines[e].engine));
        if (piece % 2 == 0) {
          generator.generate(pieces.data() + at, n);
        } else {
          generator.xorKeystream(zeros.data() + 4 * at, xored.data() + 4 * at, n);
          for (std::size_t i = at; i < at + n; ++i) pieces[i] = Crypto3gpp::detail::loadBe32(xored.data() + 4 * i);
        }
      }
      EXPECT_EQ(pieces, ref.atOnce) << "set up on " << engines[first].name << ", runs of " << run;
    }
  }
  Crypto3gpp::Snow3g::useEngine(before);
}

// The engines differ only in how they compute: on random keys, inputs and lengths (whole turns
// and partial words among them) all give the same ciphertext and the same MAC.
TEST(CryptoSnow3g, EnginesGiveTheSameCiphertextAndMac) {
  using Engine = Crypto3gpp::Snow3g::Engine;
  ASSERT_TRUE(Crypto3gpp::Snow3g::engineAvailable(Engine::Tables));
  auto const engines = availableSnow3gEngines();
  if (engines.size() < 2) GTEST_SKIP() << "one SNOW 3G engine on this processor";
  Engine const before = Crypto3gpp::Snow3g::engine();
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    Bytes key(16);
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    std::uint32_t const bits = rng() % 6000 + 1, count = rng(), bearer = rng() % 32, direction = rng() % 2;
    Bytes in((bits + 7) / 8);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    std::vector<Bytes> out(engines.size(), Bytes(in.size()));
    std::vector<std::uint32_t> mac(engines.size());
    for (std::size_t e = 0; e < engines.size(); ++e) {
      ASSERT_TRUE(Crypto3gpp::Snow3g::useEngine(engines[e].engine));
      EXPECT_EQ(Crypto3gpp::Snow3g::engine(), engines[e].engine);
      ASSERT_EQ(f8(count, bearer, direction, key.data(), bits, in.data(), out[e].data()), 0);
      ASSERT_EQ(f9(count, bearer << 27, direction, key.data(), bits, in.data(), &mac[e]), 0);
    }
    for (std::size_t e = 1; e < engines.size(); ++e) {
      EXPECT_EQ(out[e], out[0]) << bits << " bits, " << engines[e].name;
      EXPECT_EQ(mac[e], mac[0]) << bits << " bits, " << engines[e].name;
    }
  }
  Crypto3gpp::Snow3g::useEngine(before);
}

TEST(CryptoIntegrity, MacIgnoresBitsPastTheLengthAndSeesEveryInput) {
  using MacFn = int (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t const*, std::uint32_t,
                        std::uint8_t const*, std::uint32_t*);
  auto eia1 = [](std::uint32_t c, std::uint32_t b, std::uint32_t d, std::uint8_t const* k, std::uint32_t l,
                 std::uint8_t const* m, std::uint32_t* mac) { return f9(c, b << 27, d, k, l, m, mac); };
  const MacFn macs[] = {eia1, f9_eia2};
  Bytes key = fromHex("2bd6459f82c5b300952c49104881ff48");
  Bytes msg = fromHex("3332346263393861373479ff");
  for (MacFn fn : macs) {
    std::uint32_t base = 0, noisy = 0, other = 0;
    ASSERT_EQ(fn(1, 2, 0, key.data(), 85, msg.data(), &base), 0);
    Bytes changed = msg;
    changed[10] ^= 0x03;  // bits 86 and 87: past the length
    ASSERT_EQ(fn(1, 2, 0, key.data(), 85, changed.data(), &noisy), 0);
    EXPECT_EQ(base, noisy);
    changed[10] ^= 0x08;  // bit 84: inside
    ASSERT_EQ(fn(1, 2, 0, key.data(), 85, changed.data(), &other), 0);
    EXPECT_NE(base, other);
    // COUNT, BEARER, DIRECTION and length each change the MAC.
    std::uint32_t m[4];
    ASSERT_EQ(fn(2, 2, 0, key.data(), 85, msg.data(), &m[0]), 0);
    ASSERT_EQ(fn(1, 3, 0, key.data(), 85, msg.data(), &m[1]), 0);
    ASSERT_EQ(fn(1, 2, 1, key.data(), 85, msg.data(), &m[2]), 0);
    ASSERT_EQ(fn(1, 2, 0, key.data(), 84, msg.data(), &m[3]), 0);
    for (auto v : m) EXPECT_NE(v, base);
    // An empty message has a MAC too.
    std::uint32_t empty = 0;
    EXPECT_EQ(fn(1, 2, 0, key.data(), 0, nullptr, &empty), 0);
  }
}

TEST(CryptoIntegrity, CarryLessAndPortablePathsAgree) {
  if (!Crypto3gpp::detail::hasClmul()) GTEST_SKIP() << "no carry-less multiply on this processor";
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t a = rng(), b = rng();
    if (i < 4) a = i == 0 ? 0 : ~std::uint64_t{0} >> (i - 1);
    ASSERT_EQ(Crypto3gpp::detail::mul64Clmul(a, b), Crypto3gpp::detail::mul64Portable(a, b)) << a << " " << b;
  }
  // Whole hashes, around the four-block stride of the carry-less path and partial blocks.
  std::vector<std::uint8_t> msg(700);
  for (auto& byte : msg) byte = static_cast<std::uint8_t>(rng());
  for (std::uint32_t bits = 0; bits <= 8 * 700; bits += (bits < 600 ? 1 : 97)) {
    std::uint64_t p = rng();
    ASSERT_EQ(Crypto3gpp::detail::polyHashClmul(msg.data(), bits, p),
              Crypto3gpp::detail::polyHashPortable(msg.data(), bits, p))
        << bits << " bits";
  }
}

TEST(CryptoArguments, OutOfRangeArgumentsAreRefusedAndNothingIsWritten) {
  std::uint8_t key[16] = {1};
  std::uint8_t in[4] = {1, 2, 3, 4};
  std::uint8_t out[4] = {9, 9, 9, 9};
  std::uint32_t mac = 0xabcdef01;
  struct Case {
    char const* what;
    std::uint32_t bearer, direction;
    std::uint8_t const* key;
    std::uint8_t const* in;
    std::uint8_t* out;
  };
  const Case cases[] = {
      {"bearer 32", 32, 0, key, in, out},      {"direction 2", 0, 2, key, in, out},
      {"null key", 0, 0, nullptr, in, out},    {"null input", 0, 0, key, nullptr, out},
      {"null output", 0, 0, key, in, nullptr},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(f8(1, c.bearer, c.direction, c.key, 32, c.in, c.out), -1) << c.what;
    EXPECT_EQ(f8_eea2(1, c.bearer, c.direction, c.key, 32, c.in, c.out), -1) << c.what;
    if (c.out != nullptr) {
      EXPECT_EQ(f9_eia2(1, c.bearer, c.direction, c.key, 32, c.in, &mac), -1) << c.what;
      if (c.bearer < 32) {
        EXPECT_EQ(f9(1, c.bearer << 27, c.direction, c.key, 32, c.in, &mac), -1) << c.what;
      }
    }
  }
  EXPECT_EQ(f9(1, 0, 0, key, 32, in, nullptr), -1);
  EXPECT_EQ(f9_eia2(1, 0, 0, key, 32, in, nullptr), -1);
  EXPECT_EQ(std::memcmp(out, "\x09\x09\x09\x09", 4), 0);
  EXPECT_EQ(mac, 0xabcdef01u);
}

// Two threads with different keys must not disturb each other (the AES key cache is per
// thread), and one thread switching keys must not keep the old schedule.
TEST(CryptoCiphering, KeySwitchesAndThreadsKeepResultsApart) {
  Bytes k1 = fromHex("d3c5d592327fb11c4035c6680af8c6d1");
  Bytes k2 = fromHex("2bd6459f82c5b300952c49104881ff48");
  Bytes msg(100, 0x5a);
  auto macOf = [&](Bytes const& k) {
    std::uint32_t mac = 0;
    EXPECT_EQ(f9_eia2(7, 1, 1, k.data(), 800, msg.data(), &mac), 0);
    return mac;
  };
  std::uint32_t m1 = macOf(k1), m2 = macOf(k2);
  EXPECT_NE(m1, m2);
  EXPECT_EQ(macOf(k1), m1);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        if (macOf(t % 2 ? k1 : k2) != (t % 2 ? m1 : m2)) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CryptoAlgorithmChoice, OnlyDefinedWordsAreAcceptedAndNeverMeanNoProtection) {
  struct Row {
    std::uint32_t word;
    bool accepted;
    char const* cipher;
    char const* integrity;
  };
  const Row rows[] = {{0, true, "EEA0", "EIA0"},         {1, true, "128-EEA1", "128-EIA1"},
                      {2, true, "128-EEA2", "128-EIA2"}, {3, false, "", ""},
                      {7, false, "", ""},                {0xffffffffu, false, "", ""}};
  for (auto const& r : rows) {
    Crypto3gpp::Cipher c = Crypto3gpp::Cipher::Eea2;
    Crypto3gpp::Integrity i = Crypto3gpp::Integrity::Eia2;
    EXPECT_EQ(Crypto3gpp::cipherFromWord(r.word, c), r.accepted) << r.word;
    EXPECT_EQ(Crypto3gpp::integrityFromWord(r.word, i), r.accepted) << r.word;
    if (r.accepted) {
      EXPECT_STREQ(Crypto3gpp::cipherName(c), r.cipher);
      EXPECT_STREQ(Crypto3gpp::integrityName(i), r.integrity);
    } else {
      EXPECT_EQ(c, Crypto3gpp::Cipher::Eea2) << "choice untouched";
      EXPECT_EQ(i, Crypto3gpp::Integrity::Eia2) << "choice untouched";
    }
  }
  // A value forced into the enumeration is refused by the dispatchers too.
  std::uint8_t key[16] = {}, buf[4] = {1, 2, 3, 4};
  std::uint32_t mac = 5;
  EXPECT_EQ(Crypto3gpp::cipher(static_cast<Crypto3gpp::Cipher>(3), 0, 0, 0, key, 32, buf, buf), -1);
  EXPECT_EQ(Crypto3gpp::integrity(static_cast<Crypto3gpp::Integrity>(3), 0, 0, 0, key, 32, buf, &mac), -1);
  EXPECT_EQ(mac, 5u);
}

TEST(CryptoAlgorithmChoice, DispatchersCallTheNamedAlgorithms) {
  Bytes key = fromHex("d3c5d592327fb11c4035c6680af8c6d1");
  Bytes msg = fromHex("981ba6824c1bfb1ab485472029b71d808ce33e2cc3c0b5fc1f3de8a6dc66b1f0");
  Bytes out(msg.size());
  ASSERT_EQ(Crypto3gpp::cipher(Crypto3gpp::Cipher::Eea1, 0x398a59b4, 0x15, 1, key.data(), 253, msg.data(), out.data()), 0);
  EXPECT_EQ(toHex(out.data(), out.size()), kBuiltIn[0].output);
  ASSERT_EQ(Crypto3gpp::cipher(Crypto3gpp::Cipher::Eea2, 0x398a59b4, 0x15, 1, key.data(), 253, msg.data(), out.data()), 0);
  EXPECT_EQ(toHex(out.data(), out.size()), kBuiltIn[2].output);
  ASSERT_EQ(Crypto3gpp::cipher(Crypto3gpp::Cipher::Eea0, 0, 0x15, 1, nullptr, 253, msg.data(), out.data()), 0);
  // 253 bits: the last 3 bits of the 32nd byte are not part of the message.
  Bytes plain = msg;
  ASSERT_EQ(plain.size(), 32u);
  plain[31] &= 0xf8;
  EXPECT_EQ(out, plain);

  Bytes ik = fromHex("2bd6459f82c5b300952c49104881ff48");
  Bytes m = fromHex("3332346263393861373479");
  std::uint32_t mac = 1;
  ASSERT_EQ(Crypto3gpp::integrity(Crypto3gpp::Integrity::Eia1, 0x38a6f056, 0x1f, 0, ik.data(), 88, m.data(), &mac), 0);
  EXPECT_EQ(mac, 0x731f1165u);
  ASSERT_EQ(Crypto3gpp::integrity(Crypto3gpp::Integrity::Eia0, 0x38a6f056, 0x1f, 0, nullptr, 88, m.data(), &mac), 0);
  EXPECT_EQ(mac, 0u);
}

}  // namespace

namespace {
std::vector<std::string> reported;
void collect(char const* line) { reported.emplace_back(line); }
}  // namespace

// Refusals reach the reporter the program installed, one line each, with no key bytes.
TEST(CryptoErrorReporter, RefusalsReachTheInstalledReporter) {
  reported.clear();
  Crypto3gpp::setErrorReporter(&collect);
  Crypto3gpp::Cipher c{};
  EXPECT_FALSE(Crypto3gpp::cipherFromWord(9, c));
  std::uint8_t key[16] = {0xab, 0xcd};
  std::uint8_t buf[4] = {};
  EXPECT_EQ(f8(0, 32, 0, key, 32, buf, buf), -1);  // bearer out of range
  Crypto3gpp::setErrorReporter(nullptr);
  EXPECT_FALSE(Crypto3gpp::cipherFromWord(9, c));  // the default again: not collected
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], "Undefined ciphering algorithm 9 refused (defined: 0 EEA0, 1 128-EEA1, 2 128-EEA2)");
  EXPECT_NE(reported[1].find("arguments refused (bearer 32"), std::string::npos) << reported[1];
  EXPECT_EQ(reported[1].find("ab"), std::string::npos) << "no key material";
}
