// The MD5 digest of a text against the test suite of RFC 1321 (appendix A.5), and its debug line.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "application/stacks/cavium/cavium/utilities/Utilities.h"
#include "tests/support/LogCapture.h"

namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    out += b;
  }
  return out;
}

Utilities::UtilitiesBase& md5() { return *Utilities::UtilitiesInterface::get().getBase(); }

TEST(Md5, DigestsOfTheReferenceSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    unsigned char digest[Utilities::kMd5Bytes] = {};
    md5().calculateMd5(c.text, digest);
    EXPECT_EQ(c.digest, hex(digest, sizeof digest)) << "\"" << c.text << "\"";
  }
}

TEST(Md5, TheDebugLineShowsTheTextAndTheDigest) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  unsigned char digest[Utilities::kMd5Bytes] = {};
  md5().calculateMd5("", digest);
  EXPECT_EQ(1, log.count("Test Vector : [], Digest(16) : = d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e "));
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_WARNING);
  md5().calculateMd5("abc", digest);
  EXPECT_EQ(0, log.count("Test Vector : [abc]"));
}

TEST(Md5, NullArgumentsWriteNothing) {
  unsigned char digest[Utilities::kMd5Bytes] = {1};
  md5().calculateMd5(nullptr, digest);
  EXPECT_EQ(1, digest[0]);
  md5().calculateMd5("abc", nullptr);
}

}  // namespace
