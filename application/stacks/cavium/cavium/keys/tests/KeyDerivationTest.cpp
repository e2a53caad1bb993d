// The key derivations: the KDF against the worked examples and an independent HMAC, KeNB* of
// the default cell (including the extended EARFCN range), the RRC and user-plane algorithm
// keys, and that no key byte ever reaches the log.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/cavium/keys/Kdf.h"
#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "framework/common/LoggingUtils.h"
#include "platform/crypto/tests/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TestVectors::fromHex;
using TestVectors::toHex;

// Every line of this program goes to a private log file, so the last test can read it; the
// folder is removed when the program ends.
class LogFolder {
 public:
  // mkdtemp replaces the X characters in tmpl with a unique suffix, and dir_ must be set before
  // logPath() is used for the rule. The format writes the message and a newline only. setenv
  // copies its value, so conf may go out of scope afterwards.
  LogFolder() {
    char tmpl[] = "/tmp/keys-log-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
    std::string conf = dir_ + "/zlog.conf";
    std::ofstream(conf) << "[formats]\nsimple = \"%m%n\"\n[rules]\nuser.* \"" << logPath() << "\"; simple\n";
    setenv("ZLOG_CONF_PATH", conf.c_str(), 1);
  }
  // Runs during static destruction, after the tests. An empty dir_ means no folder was created, so
  // nothing is removed.
  ~LogFolder() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string logPath() const { return dir_ + "/log.txt"; }

 private:
  std::string dir_;
};
// Set up before any test logs.
LogFolder const gLogFolder;
std::string logPath() { return gLogFolder.logPath(); }

// Every key that went into or came out of a derivation here, to look for in the log.
std::vector<Bytes>& secrets() {
  // A function-local static, built on first use and shared by all tests. Tests add to it as they
  // go, and the logging test at the end searches for each entry, so a new test with new keys
  // should add them here.
  static std::vector<Bytes> s;
  return s;
}

// HMAC-SHA-256 straight from OpenSSL, independent of the code under test.
Bytes referenceHmac(Bytes const& key, Bytes const& data) {
  // Sized up front to the 32 bytes SHA-256 produces, because HMAC writes straight into the buffer.
  Bytes out(32);
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
  return out;
}

// The bytes 00 01 ... 1f: a fixed key whose bytes all differ, so a shifted or swapped byte would
// change the result.
Bytes counting32() {
  Bytes k(32);
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}

// Makes kdfDigest take its failure path. The call counter lets a test tell a failure in the digest
// from one that stopped earlier.
class FailingHmac : public Cavium::KdfHmacBase {
 public:
  bool hmacSha256(std::uint8_t const*, std::size_t, std::uint8_t const*, std::size_t, std::uint8_t*) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

// Stands in for the cell configuration. hasCell and readable make the first and the second read
// fail separately, and the default values describe an acceptable cell, so a test changes only what
// it wants to break.
class FakeCells : public Cavium::EnbKeyCellBase {
 public:
  GBL::CmnResult getDefaultCellId(std::uint32_t& cellId) override {
    if (!hasCell) return GBL::RESULT_FAILURE;
    cellId = 5;
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult getCellTarget(std::uint32_t cellId, std::uint16_t& pci, std::uint32_t& earfcn) override {
    ++parameterReads;
    // Accepts only the id handed out by getDefaultCellId, so passing on any other id, such as the
    // initial 0 in updateEnbKey, would fail the test.
    if (!readable || cellId != 5) return GBL::RESULT_FAILURE;
    pci = physicalCellId;
    earfcn = downlinkEarfcn;
    return GBL::RESULT_SUCCESS;
  }
  bool hasCell = true;
  bool readable = true;
  std::uint16_t physicalCellId = 503;
  std::uint32_t downlinkEarfcn = 3100;
  int parameterReads = 0;
};

// ---- KDF ----

TEST(Kdf, AMissingVectorFileFailsWhereItIsRequiredAndSkipsElsewhere) {
  // The string names the test that follows; if that test is renamed, it must change here too.
  EXPECT_EQ(TestVectors::runWithoutReferenceData("Kdf.WorkedExamplesOfTheSharedFile", true), 1);
  EXPECT_EQ(TestVectors::runWithoutReferenceData("Kdf.WorkedExamplesOfTheSharedFile", false), 0);
}

TEST(Kdf, WorkedExamplesOfTheSharedFile) {
  std::map<std::string, std::vector<TestVectors::TestSet>> lists;
  if (!TestVectors::loadForTest(lists)) GTEST_SKIP() << TestVectors::missingText();
  int checked = 0;
  for (auto const& [name, sets] : lists) {
    // rfind with position 0 can match only at the start, so this keeps the lists whose name begins
    // with kdf-.
    if (name.rfind("kdf-", 0) != 0) continue;
    for (auto const& s : sets) {
      // Owns the bytes that the KdfParam entries merely point to, so it has to live until
      // kdfDerive has returned.
      std::vector<Bytes> params;
      std::stringstream list(s.at("params"));
      for (std::string p; std::getline(list, p, ',');) params.push_back(fromHex(p));
      std::vector<Cavium::KdfParam> kp;
      for (auto const& p : params) kp.push_back({p.data(), static_cast<std::uint16_t>(p.size())});
      std::uint8_t sBuf[256];
      auto fc = static_cast<std::uint8_t>(std::stoul(s.at("fc")));
      // S is compared by itself before the derivation, so a wrong layout shows up apart from a
      // wrong digest.
      std::size_t len = Cavium::kdfBuildInput(fc, kp.data(), kp.size(), sBuf, sizeof sBuf);
      EXPECT_EQ(toHex(sBuf, len), s.at("input")) << name;
      Bytes key = fromHex(s.at("key"));
      std::uint8_t out[32];
      ASSERT_EQ(Cavium::kdfDerive(key.data(), fc, kp.data(), kp.size(), out), GBL::RESULT_SUCCESS);
      EXPECT_EQ(toHex(out, 32), s.at("output")) << name;
      ++checked;
    }
  }
  // Keeps the test from passing without having compared anything, for instance when no list has
  // the expected prefix.
  EXPECT_GE(checked, 7);
}

// ---- KeNB* ----

TEST(EnbKeyStar, InputStringFollowsTheEarfcnRange) {
  struct Case {
    std::uint16_t pci;
    std::uint32_t earfcn;
    char const* s;  // "" = refused
  };
  // 503 is 01f7 and 3100 is 0c1c. 65535 and 65536 sit on either side of the change from two to
  // three EARFCN bytes, 262143 is the last value accepted, and 262144 and 504 are each one above
  // their limit.
  const Case cases[] = {
      {503, 3100, "1301f700020c1c0002"},   {32, 561, "130020000202310002"},
      {0, 65535, "1300000002ffff0002"},    {1, 65536, "13000100020100000003"},
      {1, 66436, "13000100020103840003"},  {1, 262143, "130001000203ffff0003"},
      {1, 262144, ""},                     {504, 100, ""},
  };
  for (auto const& c : cases) {
    std::uint8_t s[10] = {};
    std::size_t len = Cavium::enbKeyStarInput(c.pci, c.earfcn, s);
    EXPECT_EQ(toHex(s, len), c.s) << c.pci << "/" << c.earfcn;
  }
}

TEST(EnbKeyStar, UpdateReplacesTheKeyWithTheDerivedKeyOfTheDefaultCell) {
  FakeCells cells;
  // Puts the fake in place of the cell implementation for this scope; the later test of the
  // unconnected configuration depends on the override having ended.
  GBL::ScopedOverride useCells(Cavium::EnbKeyCellInterface::get(), cells);
  auto& utils = Cavium::GenUtilsInterface::get();
  struct Case {
    std::uint16_t pci;
    std::uint32_t earfcn;
    char const* s;
  };
  // Below 65536 the classic two-byte EARFCN; above, the three-byte one the UE uses too.
  const Case cases[] = {{503, 3100, "1301F700020C1C0002"}, {1, 66436, "13000100020103840003"}, {7, 262143, "130007000203FFFF0003"}};
  for (auto const& c : cases) {
    cells.physicalCellId = c.pci;
    cells.downlinkEarfcn = c.earfcn;
    Bytes key = counting32();
    // Computed before the update, because updateEnbKey overwrites the key it reads.
    Bytes expected = referenceHmac(key, fromHex(c.s));
    ASSERT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_SUCCESS);
    EXPECT_EQ(key, expected) << c.earfcn;
    secrets().push_back(expected);
    // Applied again, the output of the first is the key of the second.
    Bytes twice = referenceHmac(expected, fromHex(c.s));
    ASSERT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_SUCCESS);
    EXPECT_EQ(key, twice);
    secrets().push_back(twice);
  }
  secrets().push_back(counting32());
  // The regression value of the ordinary case, computed elsewhere with Python's hmac.
  Bytes key = counting32();
  // The loop leaves the fake at its last case, so the ordinary cell is set again.
  cells.physicalCellId = 503;
  cells.downlinkEarfcn = 3100;
  ASSERT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(toHex(key.data(), 32), "830f3a14fff014ded3e8eb62d43b7078f63793fed45ff3b5beb92c9a08011e6e");
}

// Breaks one stage at a time in the order updateEnbKey goes through them: cell id, cell
// parameters, ranges, HMAC. Each stage is repaired before the next is broken, so every failure has
// a single cause, and the key is compared after each.
TEST(EnbKeyStar, FailuresLeaveTheKeyAsGiven) {
  FakeCells cells;
  FailingHmac failing;
  GBL::ScopedOverride useCells(Cavium::EnbKeyCellInterface::get(), cells);
  auto& utils = Cavium::GenUtilsInterface::get();
  Bytes const original = counting32();

  Bytes key = original;
  cells.hasCell = false;
  EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  EXPECT_EQ(cells.parameterReads, 0) << "no cell, no parameter read";
  EXPECT_EQ(key, original);

  cells.hasCell = true;
  cells.readable = false;
  EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  EXPECT_EQ(key, original);

  cells.readable = true;
  cells.downlinkEarfcn = 262144;  // beyond every band
  EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  EXPECT_EQ(key, original);
  cells.downlinkEarfcn = 3100;
  cells.physicalCellId = 504;
  EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  EXPECT_EQ(key, original);

  // The cell is valid again, so only the HMAC can fail now; the count of 1 below confirms that the
  // digest was reached.
  cells.physicalCellId = 503;
  {
    GBL::ScopedOverride useFailing(Cavium::KdfHmacInterface::get(), failing);
    EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
    EXPECT_EQ(failing.calls, 1);
    EXPECT_EQ(key, original);
  }
  // The null check comes before any cell read, so this fails even though the fake cell is valid.
  EXPECT_EQ(utils.updateEnbKey(nullptr), GBL::RESULT_FAILURE);
}

// Uses no fake, so the production cell implementation answers and its first read already fails.
TEST(EnbKeyStar, UnconnectedCellConfigurationFailsCleanly) {
  Bytes key = counting32();
  EXPECT_EQ(Cavium::GenUtilsInterface::get().updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  EXPECT_EQ(key, counting32());
}

// ---- RRC and user-plane keys ----

TEST(UeSecurityKeys, EachKeyIsTheLowHalfOfAnIndependentHmac) {
  GBL::UeSecurityKey kenb{};
  Bytes base = fromHex("c4c7bc798ab94e3d354cd6608e79aa92f5569df46519507850051e36f018ca5f");
  std::copy(base.begin(), base.end(), kenb.key);
  secrets().push_back(base);
  std::vector<std::string> seen;
  // Three distinguishers with three identities give nine keys, which are also compared with one
  // another after the loop.
  for (unsigned char type : {StackRrcUser::kAlgTypeRrcEnc, StackRrcUser::kAlgTypeRrcInt, StackRrcUser::kAlgTypeUpEnc}) {
    for (unsigned char alg = 0; alg < 3; ++alg) {
      std::uint8_t out[16];
      ASSERT_EQ(StackRrcUser::rrcUserCalculateKey(type, out, alg, kenb), 0u);
      // The seven bytes of S written out by hand: FC, type, its length 00 01, algorithm, its
      // length 00 01. Only bytes 16 to 31 of the digest are expected in the result.
      Bytes full = referenceHmac(base, {0x15, type, 0x00, 0x01, alg, 0x00, 0x01});
      EXPECT_EQ(toHex(out, 16), toHex(full.data() + 16, 16)) << int(type) << "/" << int(alg);
      seen.push_back(toHex(out, 16));
      secrets().push_back(Bytes(out, out + 16));
    }
  }
  // unique only finds equal neighbours, hence the sort; it returns the end when there was no
  // duplicate.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "every distinguisher and identity differs";
  // The worked example (RRC ciphering, EEA0) and the Python regression value (RRC integrity,
  // 128-EIA2 over the counting key).
  std::uint8_t out[16];
  // kenb must still hold the first key here; the counting key replaces it only for the second
  // value.
  ASSERT_EQ(StackRrcUser::rrcUserCalculateKey(3, out, 0, kenb), 0u);
  EXPECT_EQ(toHex(out, 16), "86a275788b6f36a5b9b810f5d472a24b");
  Bytes counting = counting32();
  std::copy(counting.begin(), counting.end(), kenb.key);
  ASSERT_EQ(StackRrcUser::rrcUserCalculateKey(4, out, 2, kenb), 0u);
  EXPECT_EQ(toHex(out, 16), "36d056711374005dc6d5656b68093540");
  secrets().push_back(Bytes(out, out + 16));
}

TEST(UeSecurityKeys, WrappersFillTheirOwnFieldsOnly) {
  GBL::UeSecurityInfo ue{GBL::ueEncryptionAlgorithm_128EEA2, GBL::ueIntegrityProtectionAlgorithm_128EIA1, {}};
  Bytes kenb = counting32();
  std::copy(kenb.begin(), kenb.end(), ue.securityKey.key);
  IntegrityInfoS_ integrity;
  CipheringInfoS_ ciphering;
  // Different fill patterns make any byte written outside the intended field visible. 0xbb prints
  // as two letters b, so 16 untouched bytes read as 32 of them.
  std::memset(integrity.bytes, 0xaa, sizeof integrity.bytes);
  std::memset(ciphering.bytes, 0xbb, sizeof ciphering.bytes);

  ASSERT_EQ(StackRrcUser::rrcUserCalculateRrcCipheringKey(ciphering, ue), 0u);
  // Has to be checked before the next call, which fills these same bytes.
  EXPECT_EQ(toHex(ciphering.bytes + 20, 16), std::string(32, 'b')) << "user-plane field untouched";
  ASSERT_EQ(StackRrcUser::rrcUserCalculateUpCipheringKey(ciphering, ue), 0u);
  ASSERT_EQ(StackRrcUser::rrcUserCalculateRrcIntegrityKey(integrity, ue), 0u);

  EXPECT_EQ(toHex(ciphering.bytes, 4), "bbbbbbbb") << "algorithm word untouched";
  EXPECT_EQ(toHex(integrity.bytes, 4), "aaaaaaaa") << "algorithm word untouched";
  // The expected key built independently: the lower half of the reference HMAC for a distinguisher
  // and an algorithm identity.
  auto low = [&](std::uint8_t type, std::uint8_t alg) {
    Bytes full = referenceHmac(kenb, {0x15, type, 0x00, 0x01, alg, 0x00, 0x01});
    return toHex(full.data() + 16, 16);
  };
  // Both ciphering fields use identity 2 and differ in the distinguisher, 3 or 5; integrity uses
  // distinguisher 4 with identity 1. A mix-up of wrapper, algorithm or offset would fail one of
  // these lines.
  EXPECT_EQ(toHex(ciphering.bytes + 4, 16), low(3, 2));
  EXPECT_EQ(toHex(ciphering.bytes + 20, 16), low(5, 2));
  EXPECT_EQ(toHex(integrity.bytes + 4, 16), low(4, 1));
  // Covers both ciphering keys as one run of 32 bytes.
  secrets().push_back(Bytes(ciphering.bytes + 4, ciphering.bytes + 36));
  secrets().push_back(Bytes(integrity.bytes + 4, integrity.bytes + 20));
}

TEST(UeSecurityKeys, UndefinedAlgorithmsAndHmacFailuresWriteNoKey) {
  // 7 is no enumerator, but the enum has a fixed 32-bit underlying type, so it can hold the value.
  // The integrity side uses 3, the first value that is refused.
  GBL::UeSecurityInfo ue{static_cast<GBL::UeEncryptionAlgorithm_e>(7), GBL::ueIntegrityProtectionAlgorithm_invalid, {}};
  IntegrityInfoS_ integrity;
  CipheringInfoS_ ciphering;
  std::memset(integrity.bytes, 0x11, sizeof integrity.bytes);
  std::memset(ciphering.bytes, 0x22, sizeof ciphering.bytes);
  EXPECT_EQ(StackRrcUser::rrcUserCalculateRrcCipheringKey(ciphering, ue), 1u);
  EXPECT_EQ(StackRrcUser::rrcUserCalculateUpCipheringKey(ciphering, ue), 1u);
  EXPECT_EQ(StackRrcUser::rrcUserCalculateRrcIntegrityKey(integrity, ue), 1u);
  ue.encryptionAlgorithm = GBL::ueEncryptionAlgorithm_invalid;
  EXPECT_EQ(StackRrcUser::rrcUserCalculateRrcCipheringKey(ciphering, ue), 1u);
  // Each byte prints as two digits, so 36 untouched bytes give 72 characters and 20 give 40.
  EXPECT_EQ(toHex(ciphering.bytes, 36), std::string(72, '2'));
  EXPECT_EQ(toHex(integrity.bytes, 20), std::string(40, '1'));

  FailingHmac failing;
  GBL::ScopedOverride useFailing(Cavium::KdfHmacInterface::get(), failing);
  // With a defined algorithm the range check passes, so the refusal now comes from the HMAC.
  ue.encryptionAlgorithm = GBL::ueEncryptionAlgorithm_128EEA1;
  EXPECT_EQ(StackRrcUser::rrcUserCalculateRrcCipheringKey(ciphering, ue), 1u);
  EXPECT_EQ(toHex(ciphering.bytes, 36), std::string(72, '2'));
  EXPECT_EQ(StackRrcUser::rrcUserCalculateKey(3, nullptr, 1, ue.securityKey), 1u);
}

// ---- General stack utilities ----

TEST(GenUtils, PackBitStringTable) {
  struct Case {
    std::uint32_t value, width, bits;
    char const* bytes;  // what lands in 4 bytes initialised to 0xEE
  };
  // 0x1f in 5 bits becomes f8; 0xffffff in 28 bits is shifted by 4 and gives 0ffffff0; 0x1ff in 4
  // bits loses its upper bits and gives f0. The last row holds the refused input: width 3, no
  // bits, and 9 bits for a single byte.
  const Case cases[] = {
      {0x1f, 1, 5, "f8eeeeee"},       {0xabcd, 2, 16, "abcdeeee"}, {0xffffff, 4, 28, "0ffffff0"},
      {3, 1, 2, "c0eeeeee"},          {0x12345678, 4, 32, "12345678"}, {0x1ff, 1, 4, "f0eeeeee"},
      {0x1234, 3, 16, "eeeeeeee"},    {0x5, 1, 0, "eeeeeeee"},         {0x5, 1, 9, "eeeeeeee"},
  };
  auto* utils = Cavium::GenUtilsInterface::get().getBase();
  for (auto const& c : cases) {
    // Refilled for each case, so leftover ee bytes show that nothing was written beyond the width.
    std::uint8_t out[4] = {0xee, 0xee, 0xee, 0xee};
    utils->packBitString(c.value, c.width, c.bits, out);
    EXPECT_EQ(toHex(out, 4), c.bytes) << c.value << " w" << c.width << " n" << c.bits;
  }
}

// Kept outside the test because the loader is a plain function pointer, so the lambda cannot
// capture anything.
std::uint32_t gLoaderArgs[3];
// Starts as non-null, so finding nullptr later proves that the loader received the null text.
char const* gLoaderText = "unset";

TEST(GenUtils, DownloadDspHandsEverythingToTheLoaderAndReturnsItsResult) {
  auto& utils = Cavium::GenUtilsInterface::get();
  // Clears the slot first, so the result does not depend on what ran before.
  Cavium::registerDspDownloader(nullptr);
  EXPECT_EQ(utils.downloadDsp(1, 0, nullptr, 2), 1u) << "no loader linked";
  Cavium::registerDspDownloader([](std::uint32_t a, std::uint32_t b, char const* t, std::uint32_t c) -> std::uint32_t {
    gLoaderArgs[0] = a;
    gLoaderArgs[1] = b;
    gLoaderArgs[2] = c;
    gLoaderText = t;
    // The result depends on an argument, so 5 and 4 show that it is passed back rather than
    // replaced by a fixed value.
    return a == 1 ? 5u : 4u;
  });
  EXPECT_EQ(utils.downloadDsp(1, 0, nullptr, 2), 5u);
  EXPECT_EQ(gLoaderArgs[0], 1u);
  EXPECT_EQ(gLoaderArgs[1], 0u);
  EXPECT_EQ(gLoaderArgs[2], 2u);
  EXPECT_EQ(gLoaderText, nullptr);
  EXPECT_EQ(utils.downloadDsp(0, 7, "x", 9), 4u);
  // The registration is global and would outlast this test, so the slot is emptied again.
  Cavium::registerDspDownloader(nullptr);
  EXPECT_EQ(utils.configureRadio(), GBL::RESULT_FAILURE) << "no radio module linked";
}

// Defined last so that it also reads what the tests before it logged; it makes its own
// success and failure lines first, so it holds when run alone too.
TEST(ZzLogging, NoKeyByteEverReachesTheLog) {
  // Debug level is needed for the HMAC length line that is searched for below.
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  FakeCells cells;
  GBL::ScopedOverride useCells(Cavium::EnbKeyCellInterface::get(), cells);
  auto& utils = Cavium::GenUtilsInterface::get();
  Bytes key = counting32();
  // The key is stored as a copy before the update and again after it, so both the input and the
  // output are searched for.
  secrets().push_back(key);
  ASSERT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_SUCCESS);
  secrets().push_back(key);
  {
    // The preceding update logged a success; this one adds the HMAC failure line, and the missing
    // cell below adds the other error line.
    FailingHmac failing;
    GBL::ScopedOverride useFailing(Cavium::KdfHmacInterface::get(), failing);
    EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  }
  cells.hasCell = false;
  EXPECT_EQ(utils.updateEnbKey(key.data()), GBL::RESULT_FAILURE);
  GBL::UeSecurityInfo ue{GBL::ueEncryptionAlgorithm_128EEA1, GBL::ueIntegrityProtectionAlgorithm_128EIA2, {}};
  std::copy(key.begin(), key.end(), ue.securityKey.key);
  CipheringInfoS_ ciphering{};
  ASSERT_EQ(StackRrcUser::rrcUserCalculateUpCipheringKey(ciphering, ue), 0u);
  secrets().push_back(Bytes(ciphering.bytes + 20, ciphering.bytes + 36));

  std::ifstream in(logPath());
  std::stringstream ss;
  ss << in.rdbuf();
  std::string log = ss.str();
  // These lines must be present first; otherwise an empty or misplaced log would pass the search
  // for key bytes.
  ASSERT_NE(log.find("|updateEnbKey|stringS: 0x13 0x01 0xF7 0x00 0x02 0x0C 0x1C 0x00 0x02"), std::string::npos) << log;
  ASSERT_NE(log.find("|updateEnbKey|Failed to get default cellId"), std::string::npos) << log;
  ASSERT_NE(log.find("|updateEnbKey|HMAC failed"), std::string::npos) << log;
  // The digest went through the codec service's HMAC, which logs lengths only, and only at
  // debug (none of its lines at the levels a cell runs with, no buffer address at any).
  ASSERT_NE(log.find("HMAC key_len=32, n=9"), std::string::npos) << log;
  EXPECT_EQ(log.find("key_len=32, d="), std::string::npos) << log;
  EXPECT_EQ(log.find("evp_md="), std::string::npos) << log;
  // The stack prints bytes with uppercase digits while toHex gives lowercase, so the log is
  // lowered before comparing.
  std::string lower = log;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  for (auto const& secret : secrets()) {
    // Any 6 consecutive key bytes, as plain hex or as "0xAB 0xCD ..." lists.
    for (std::size_t at = 0; at + 6 <= secret.size(); ++at) {
      // A 32-byte key gives 27 overlapping windows, so a partly logged key is found too. For bytes
      // ab cd ... the two forms are "abcd..." and "0xab 0xcd ...".
      std::string hex = toHex(secret.data() + at, 6);
      std::string listed;
      for (std::size_t i = 0; i < 6; ++i) listed += (i ? " 0x" : "0x") + hex.substr(2 * i, 2);
      EXPECT_EQ(lower.find(hex), std::string::npos) << hex;
      EXPECT_EQ(lower.find(listed), std::string::npos) << listed;
    }
  }
}

}  // namespace
