// Common text, memory and number routines, and the IP address records.
#include "framework/common/CommonTypes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/common/IpAddress.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace GBL;

TEST(CmnStrLength, CountsUpToTheNulOrTheSize) {
  EXPECT_EQ(3u, cmnStrLength("abc", 10));
  // No NUL lies within the first four characters, so the size itself is the answer.
  EXPECT_EQ(4u, cmnStrLength("abcdef", 4));
  EXPECT_EQ(0u, cmnStrLength(nullptr, 0));
  EXPECT_EQ(0u, cmnStrLength("abc", 0));
}

TEST(CmnStrCopy, CopiesOnlyWhatFitsWhole) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  // Three letters and their NUL fill the four bytes exactly; the source size of 10 is only a
  // bound, since the NUL ends the text earlier.
  EXPECT_EQ(RESULT_SUCCESS, cmnStrCopy(dst, 4, "abc", 10));
  EXPECT_EQ(0, std::memcmp(dst, "abc\0####", 8));  // the rest of dst is not touched

  std::memset(dst, '#', sizeof dst);
  // One byte less leaves no room for the NUL, and the copy is refused rather than cut short.
  EXPECT_EQ(RESULT_FAILURE, cmnStrCopy(dst, 3, "abc", 10));
  const char unterminated[3] = {'a', 'b', 'c'};
  // dst has ample room here; the refusal comes from the source, which has no NUL within its three
  // bytes.
  EXPECT_EQ(RESULT_FAILURE, cmnStrCopy(dst, 8, unterminated, 3));
  EXPECT_EQ(RESULT_FAILURE, cmnStrCopy(dst, 8, nullptr, 3));
  EXPECT_EQ(RESULT_FAILURE, cmnStrCopy(nullptr, 8, "abc", 4));
  // The fill is intact after all four refusals, so a failed copy leaves no partial text behind.
  EXPECT_EQ(0, std::memcmp(dst, "########", 8));
}

TEST(CmnStrComp, ComparesOverTheSmallerSize) {
  EXPECT_EQ(RESULT_FAILURE, cmnStrComp("abc", 4, "abd", 4));
  // The smaller size is 3, so the NUL of the first text is not compared with the 'd' of the
  // second; with size 4 on the next line it is, and they differ.
  EXPECT_EQ(RESULT_SUCCESS, cmnStrComp("abc", 3, "abcdef", 7));
  EXPECT_EQ(RESULT_FAILURE, cmnStrComp("abc", 4, "abcdef", 7));
  // Two null texts count as equal, while a null beside a real text does not.
  EXPECT_EQ(RESULT_SUCCESS, cmnStrComp(nullptr, 1, nullptr, 1));
  EXPECT_EQ(RESULT_FAILURE, cmnStrComp("a", 2, nullptr, 1));
}

TEST(CmnNumberReaders, KeepTheLowBitsAndNeverFail) {
  struct Case {
    const char* text;
    std::uint32_t u32;
    std::uint16_t u16;
  };
  // Values wrap to the width of the result: 70000 - 65536 = 4464, and 4294967296 is 2^32, whose
  // low 32 bits are zero. The long run of nines is different: it is beyond 64 bits and is expected
  // to clamp to all ones, which plain wrapping would not give in 32 bits.
  const Case cases[] = {{"4294967295", 4294967295u, 65535}, {"-1", 4294967295u, 65535}, {"4294967296", 0, 0},
                        {"70000", 70000, 4464},             {"12abc", 12, 12},          {"abc", 0, 0},
                        {"  +42", 42, 42},                  {"99999999999999999999999", 0xffffffffu, 0xffff}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.u32, cmnAsciiToUint32(c.text, std::strlen(c.text) + 1)) << c.text;
    EXPECT_EQ(c.u16, cmnAsciiToUint16(c.text, std::strlen(c.text) + 1)) << c.text;
  }
  // Base 0 takes the base from the prefix, so 0x1F is read as 16 + 15 = 31.
  EXPECT_EQ(31u, cmnStrToUint32("0x1F", 5, 0));
  EXPECT_EQ(255u, cmnStrToUint32("ff", 3, 16));
  EXPECT_EQ(0u, cmnAsciiToUint32(nullptr, 4));
}

TEST(CmnNumberReaders, AnUnterminatedTextIsReadOnlyInsideItsArray) {
  const char digits[6] = {'1', '2', '3', '4', '5', '6'};  // no NUL, followed by whatever
  // The size ends the number after the 4, although more digits follow in the array.
  EXPECT_EQ(1234u, cmnAsciiToUint32(digits, 4));
  EXPECT_EQ(123456u, cmnAsciiToUint32(digits, 6));
}

TEST(CmnNumberWriters, ReportATextThatDoesNotFit) {
  char dst[16];
  // Ten digits and the NUL need 11 bytes, the smallest size that succeeds.
  EXPECT_EQ(RESULT_SUCCESS, cmnUint32ToAscii(4294967295u, dst, 11));
  EXPECT_STREQ("4294967295", dst);
  EXPECT_EQ(RESULT_FAILURE, cmnUint32ToAscii(4294967295u, dst, 10));
  // Unlike cmnStrCopy, a number writer that fails for lack of room leaves the cut text,
  // terminated: nine digits and a NUL in 10 bytes.
  EXPECT_STREQ("429496729", dst);
  EXPECT_EQ(RESULT_SUCCESS, cmnInt32ToAscii(-5, dst, 3));
  EXPECT_STREQ("-5", dst);
  EXPECT_EQ(RESULT_FAILURE, cmnInt32ToAscii(-5, dst, 2));
  // The last argument is the width, filled with leading zeros: three digits and the NUL take all 4
  // bytes.
  EXPECT_EQ(RESULT_SUCCESS, cmnUint8ToAscii(7, dst, 4, 3));
  EXPECT_STREQ("007", dst);
  EXPECT_EQ(RESULT_FAILURE, cmnUint8ToAscii(7, dst, 3, 3));
  EXPECT_STREQ("00", dst);
  EXPECT_EQ(RESULT_FAILURE, cmnUint32ToAscii(1, nullptr, 4));
}

TEST(CmnNumberWriters, OnlyWidthThreeIsSupported) {
  enbtest::LogCapture log;
  char dst[8] = "keep";
  // The width is refused before dst is written, so the old text stays, unlike the cut text left
  // when room is short.
  EXPECT_EQ(RESULT_FAILURE, cmnUint8ToAscii(7, dst, sizeof dst, 2));
  EXPECT_STREQ("keep", dst);
  EXPECT_TRUE(log.contains("user.emergency |"));
  EXPECT_TRUE(log.contains("|FRM_CMN  |       |-|"));
  EXPECT_TRUE(log.contains("|cmnUint8ToAscii|cmnUint8ToAscii only 3 supported"));
}

TEST(CmnMemory, SetCopyCompare) {
  unsigned char a[4];
  unsigned char b[4] = {1, 2, 3, 4};
  cmnMemSet(a, 0xAB, sizeof a);
  EXPECT_EQ(0xAB, a[3]);
  cmnMemCopy(a, b, sizeof a);
  EXPECT_EQ(0, cmnMemCompare(a, b, sizeof a));
  // The pair tells unsigned from signed comparison: as a signed char 0x80 would be -128 and sort
  // below 0x7F.
  const unsigned char hi = 0x80;
  const unsigned char lo = 0x7F;
  EXPECT_GT(cmnMemCompare(&hi, &lo, 1), 0);
  cmnMemSet(nullptr, 0, 4);  // tolerated
  cmnMemCopy(nullptr, b, 4);
}

TEST(CmnTraces, EntryAndExitAtDebugLevel) {
  enbtest::LogCapture log;
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG);
  char dst[4];
  (void)cmnStrCopy(dst, sizeof dst, "ab", 3);
  EXPECT_EQ(2, log.count("|FRM_CMN  |ENTER  |-|"));  // cmnStrLength inside traces too
  EXPECT_TRUE(log.contains("|cmnStrCopy|dst = "));
  EXPECT_TRUE(log.contains("|cmnStrLength|src = "));
  EXPECT_TRUE(log.contains("|cmnStrCopy|result = 0"));
}

// ---- IP address records ----

void enableInfo() {
  // The conversions write their result lines at info level, so a test that looks for those lines
  // calls this after starting its capture.
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_INFO);
}

TEST(IpText, DottedIpv4IsAHostOrderNumber) {
  enbtest::LogCapture log;
  enableInfo();
  IpAddressH a;
  EXPECT_EQ(RESULT_SUCCESS, cnvStrIpAddressToIpAddressH("192.168.0.1", a));
  EXPECT_EQ(IpAddrType_IPv4, a.type);
  // The first number of the text is the highest byte: 192, 168, 0, 1 are C0, A8, 00, 01.
  EXPECT_EQ(0xC0A80001u, a.in4Addr);
  EXPECT_TRUE(log.contains("|cnvStrIpAddressToIpAddressH|ipAddress <192.168.0.1> => 0xc0a80001"));

  IpAddressN n;
  EXPECT_EQ(RESULT_SUCCESS, n.set("192.168.0.1"));
  EXPECT_EQ(IpAddrType_IPv4, n.type);
  in_addr expected{};
  inet_pton(AF_INET, "192.168.0.1", &expected);
  // IpAddressN keeps network byte order, the form inet_pton stores, so on a little-endian machine
  // its number differs from the one in IpAddressH.
  EXPECT_EQ(expected.s_addr, n.in4Addr);
}

TEST(IpText, UnrecognisedTextsLeaveTheRecordAsItWas) {
  enbtest::LogCapture log;
  struct Case {
    const char* text;
    const char* warning;
  };
  // The counts of colons and dots pick the address type before any parsing. Each text here misses
  // both forms: too few or too many dots, a port's colon beside three dots, nothing at all, or
  // eight colons where a full IPv6 text has seven.
  const Case cases[] = {{"1.2.3", "colonCnt = 0, dotCnt = 2"},      {"1.2.3.4.5", "colonCnt = 0, dotCnt = 4"},
                        {"1.2.3.4:80", "colonCnt = 1, dotCnt = 3"}, {"", "IP Address type not recognised : colonCnt = 0, dotCnt = 0"},
                        {"1:2:3:4:5:6:7:8:9", "colonCnt = 8, dotCnt = 0"}};
  for (const Case& c : cases) {
    IpAddressH a;
    // Values that a conversion of these texts would not produce, so any write to the record shows.
    a.type = IpAddrType_both;
    a.in4Addr = 99;
    EXPECT_EQ(RESULT_FAILURE, cnvStrIpAddressToIpAddressH(c.text, a)) << c.text;
    EXPECT_EQ(IpAddrType_both, a.type);
    EXPECT_EQ(99u, a.in4Addr);
    EXPECT_TRUE(log.contains(c.warning)) << c.text;
    EXPECT_TRUE(log.contains("|cnvStrIpAddressToIpAddressH|IP Address type not recognised"));
  }
}

TEST(IpText, AFailedParseChangesNothing) {
  // These have plausible counts of dots and colons but fail in the parse: 300 exceeds a byte, a
  // zone name follows the address, and "::" stands twice.
  for (const char* text : {"300.1.1.1", "fe80::1%eth0", "1::2::3"}) {
    IpAddressH a;
    a.type = IpAddrType_both;
    a.in4Addr = 5;
    a.in6Addr[0] = 7;
    EXPECT_EQ(RESULT_FAILURE, cnvStrIpAddressToIpAddressH(text, a)) << text;
    EXPECT_EQ(IpAddrType_both, a.type) << text;
    EXPECT_EQ(5u, a.in4Addr);
    EXPECT_EQ(7, a.in6Addr[0]);
    IpAddressN n;
    EXPECT_EQ(RESULT_FAILURE, n.set(text));
    // A new record starts as unknown, so this shows that the failed set did not assign a type.
    EXPECT_EQ(IpAddrType_unknown, n.type);
  }
  IpAddressH a;
  EXPECT_EQ(RESULT_FAILURE, cnvStrIpAddressToIpAddressH(nullptr, a));
  // 46 characters hold three dots and no colon: parsed whole as IPv4, and refused.
  EXPECT_EQ(RESULT_FAILURE, cnvStrIpAddressToIpAddressH((std::string("1.2.3.") + std::string(40, '4') + ":").c_str(), a));
  EXPECT_EQ(IpAddrType_unknown, a.type);
}

TEST(IpText, Ipv6TextsWithTheirThreeInfoLines) {
  enbtest::LogCapture log;
  enableInfo();
  IpAddressH a;
  ASSERT_EQ(RESULT_SUCCESS, cnvStrIpAddressToIpAddressH("2001:db8::102:304", a));
  EXPECT_EQ(IpAddrType_IPv6, a.type);
  // Groups count 16-bit pieces and words 32-bit pieces from the front of the address: word 3 is
  // the last four bytes, joining the groups 0102 and 0304.
  EXPECT_EQ(0x2001, a.in6Group(0));
  EXPECT_EQ(0x01020304u, a.in6Word(3));
  EXPECT_TRUE(log.contains(
      "|cnvStrIpAddressToIpAddressH|ipAddress <2001:db8::102:304> => (0x20,0x01,0x0d,0xb8,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x01,0x02,0x03,0x04)"));
  EXPECT_TRUE(log.contains("ipAddress <2001:db8::102:304> => (0x2001,0x0db8,0x0000,0x0000,0x0000,0x0000,0x0102,0x0304)"));
  EXPECT_TRUE(log.contains("ipAddress <2001:db8::102:304> => (0x20010db8,0x00000000,0x00000000,0x01020304)"));

  ASSERT_EQ(RESULT_SUCCESS, cnvStrIpAddressToIpAddressH("::", a));
  for (std::uint8_t byte : a.in6Addr) EXPECT_EQ(0, byte);
  // An IPv4-mapped address stays IPv6 even though it holds three dots, because it has colons too.
  EXPECT_EQ(RESULT_SUCCESS, cnvStrIpAddressToIpAddressH("::ffff:10.0.0.1", a));
  EXPECT_EQ(IpAddrType_IPv6, a.type);
  EXPECT_EQ(RESULT_SUCCESS, cnvStrIpAddressToIpAddressH("1:2:3:4:5:6:7:8", a));
}

TEST(IpText, RecordToCanonicalText) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The output need not repeat the input: leading zeros go and the run of zero groups becomes
  // "::".
  const Case cases[] = {{"2001:0db8:0:0:0:0:0:1", "2001:db8::1"}, {"10.0.0.5", "10.0.0.5"}, {"::1", "::1"}};
  for (const Case& c : cases) {
    IpAddressH a;
    ASSERT_EQ(RESULT_SUCCESS, cnvStrIpAddressToIpAddressH(c.in, a));
    // 46 bytes hold the longest IPv6 text, 45 characters, and its NUL.
    char text[46];
    EXPECT_EQ(RESULT_SUCCESS, cnvIpAddressToStrIpAddressH(a, text));
    EXPECT_STREQ(c.out, text);
  }
  IpAddressH both;
  // A record of type both is written from its IPv4 number alone: 0x7F000001 gives 127.0.0.1.
  both.type = IpAddrType_both;
  both.in4Addr = 0x7F000001;
  char text[46] = "untouched";
  EXPECT_EQ(RESULT_SUCCESS, cnvIpAddressToStrIpAddressH(both, text));
  EXPECT_STREQ("127.0.0.1", text);

  enbtest::LogCapture log;
  IpAddressH unknown;
  std::strcpy(text, "untouched");
  EXPECT_EQ(RESULT_FAILURE, cnvIpAddressToStrIpAddressH(unknown, text));
  EXPECT_STREQ("untouched", text);
  // The 0 in the line is the value of IpAddrType_unknown, the type a new record has.
  EXPECT_TRUE(log.contains("Invalid ipAddress.type 0"));
}

TEST(IpSocketAddress, FillsIpv4) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "10.1.2.3", &v4.sin_addr);
  IpAddressN n;
  EXPECT_EQ(RESULT_SUCCESS, n.set(reinterpret_cast<sockaddr*>(&v4), sizeof v4));
  EXPECT_EQ(IpAddrType_IPv4, n.type);
  EXPECT_EQ(v4.sin_addr.s_addr, n.in4Addr);
}

// Every address but a whole IPv4 one is refused with its lines, the record left as it was:
// a whole IPv6 address too (this form does not complete IPv6).
TEST(IpSocketAddress, RefusesEveryOtherAddressWhole) {
  // Complete apart from its port, so the refusal below cannot be blamed on a malformed address.
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "2001:db8::7", &v6.sin6_addr);
  sockaddr other{};
  other.sa_family = AF_UNIX;
  const struct {
    const char* what;
    const sockaddr* address;
    socklen_t length;
    std::vector<std::string> lines;  // level name, function and text
  } cases[] = {
      {"a whole IPv6 address", reinterpret_cast<sockaddr*>(&v6), sizeof v6, {"user.warn |set|IPv6 not complete"}},
      {"an address of length 0", reinterpret_cast<sockaddr*>(&v6), 0,
       {"user.error |set|TBD address length too short", "user.warn |set|IPv6 not complete"}},
      {"an IPv6 address too short for its address", reinterpret_cast<sockaddr*>(&v6), sizeof(sockaddr_in),
       {"user.warn |set|IPv6 not complete"}},
      {"another family", &other, sizeof other, {"user.warn |set|IPv6 not complete"}},
  };
  for (const auto& c : cases) {
    IpAddressN n;
    // The record is filled beforehand, type included, to show that a refusal neither clears nor
    // partly overwrites it.
    n.type = IpAddrType_IPv4;
    n.in4Addr = 0x01020304;
    n.in6Addr[0] = 9;
    // A new capture for each case keeps the lines of earlier cases out of the comparison.
    enbtest::LogCapture log;
    EXPECT_EQ(RESULT_FAILURE, n.set(c.address, c.length)) << c.what;
    EXPECT_EQ(IpAddrType_IPv4, n.type) << c.what;
    EXPECT_EQ(0x01020304u, n.in4Addr) << c.what;
    EXPECT_EQ(9, n.in6Addr[0]) << c.what;
    std::vector<std::string> lines;
    std::istringstream written(log.text());
    for (std::string line; std::getline(written, line);) {
      // The inner search finds the bar before the text, the outer one the bar before the function
      // name. Joining that tail to the level drops the fields between, leaving for example
      // "user.warn |set|IPv6 not complete". This relies on the message itself holding no bar.
      const std::size_t function = line.rfind('|', line.rfind('|') - 1);
      lines.push_back(line.substr(0, line.find('|')) + line.substr(function));
    }
    // Comparing whole lists checks order and number too: the address of length 0 must give its
    // error line first and then the warning, and an extra line fails the case.
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

}  // namespace
