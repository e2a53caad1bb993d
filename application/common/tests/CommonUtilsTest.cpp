// Common application utilities against independent oracles: the E-UTRA channel numbering of
// TS 36.101 (frequencies recomputed in MHz from the standard's table), PLMN octets built by
// the rule of TS 24.008, inet_pton/inet_ntop, and the default cell read from a real Redis.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateHosts.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks the common conversions for radio channels, PLMN identities, byte arrays and IP addresses,
// then the default cell lookup. Most tests walk a table of inputs with expected results, and
// several compute the expected value a second way, from a standard's formula or directly with
// inet_pton. Outputs often start with recognisable stale values, so a refusal that writes to them,
// or a reset that does not happen, shows up. The log tests capture lines and look for expected
// text in them. This initialiser runs before the tests start, and the default cell test at the end
// depends on the shared Redis server.
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// ---- EARFCN ---------------------------------------------------------------------------

// TS 36.101 table 5.7.3-1 as the standard prints it: F_DL_low and F_UL_low in MHz,
// N_Offs-DL and the uplink EARFCN range (band 12 in its original form, 698/728 MHz with
// offsets 5000/23000, which gives the same frequencies as the later 699/729 MHz form).
struct StandardRow {
  // Used only to label failure messages; the conversion under test is given just the channel
  // number.
  int band;
  double fDlLowMHz;
  int nOffsDl;
  double fUlLowMHz;
  // Also the first uplink channel of the band, where the loop below starts; lastUl is the last
  // one, inclusive.
  int nOffsUl;
  int lastUl;
};
// Rows from band 38 onward repeat the downlink frequency and offset in the uplink columns, since
// both directions share one channel there. The uplink ranges have gaps, for example 22950 to 22999
// and 23380 to 23729, and the refusal test relies on such gaps.
const StandardRow kStandard[] = {
    {1, 2110, 0, 1920, 18000, 18599},       {2, 1930, 600, 1850, 18600, 19199},
    {3, 1805, 1200, 1710, 19200, 19949},    {4, 2110, 1950, 1710, 19950, 20399},
    {5, 869, 2400, 824, 20400, 20649},      {6, 875, 2650, 830, 20650, 20749},
    {7, 2620, 2750, 2500, 20750, 21449},    {8, 925, 3450, 880, 21450, 21799},
    {9, 1844.9, 3800, 1749.9, 21800, 22149}, {10, 2110, 4150, 1710, 22150, 22749},
    {11, 1475.9, 4750, 1427.9, 22750, 22949}, {12, 728, 5000, 698, 23000, 23179},
    {13, 746, 5180, 777, 23180, 23279},     {14, 758, 5280, 788, 23280, 23379},
    {17, 734, 5730, 704, 23730, 23849},     {18, 860, 5850, 815, 23850, 23999},
    {19, 875, 6000, 830, 24000, 24149},     {20, 791, 6150, 832, 24150, 24449},
    {21, 1495.9, 6450, 1447.9, 24450, 24599}, {22, 3510, 6600, 3410, 24600, 25399},
    {23, 2180, 7500, 2000, 25500, 25699},   {24, 1525, 7700, 1626.5, 25700, 26039},
    {25, 1930, 8040, 1850, 26040, 26689},   {26, 859, 8690, 814, 26690, 27039},
    {27, 852, 9040, 807, 27040, 27209},     {28, 758, 9210, 703, 27210, 27659},
    {38, 2570, 37750, 2570, 37750, 38249},  {40, 2300, 38650, 2300, 38650, 39649},
    {41, 2496, 39650, 2496, 39650, 41589},  {42, 3400, 41590, 3400, 41590, 43589},
    {43, 3600, 43590, 3600, 43590, 45589},  {44, 703, 45590, 703, 45590, 46589},
    {45, 1447, 46590, 1447, 46590, 46789},  {46, 5150, 46790, 5150, 46790, 54539},
    {47, 5855, 54540, 5855, 54540, 55239},  {48, 3550, 55240, 3550, 55240, 56739},
};

// Rounds rather than truncates, because a product such as 1844.9 * 10 may land just below the
// whole number in floating point and would then lose one unit.
int to100kHz(double mhz) { return static_cast<int>(std::lround(mhz * 10.0)); }

TEST(Earfcn, EveryBandMatchesTheStandardAtItsEdgesAndMiddle) {
  for (StandardRow const& row : kStandard) {
    // For band 3 this gives channels 19200, 19574 and 19949. Both edges catch a range that is off
    // by one, the middle a wrong step size.
    for (int ul : {row.nOffsUl, (row.nOffsUl + row.lastUl) / 2, row.lastUl}) {
      GBL::FrequencyInfo f{};
      // ASSERT leaves the whole test at the first refused channel, because the frequencies would
      // mean nothing after that.
      ASSERT_EQ(GBL::cnvUlEarfcnToFrequency(static_cast<std::uint16_t>(ul), f), 0u) << "band " << row.band << " " << ul;
      // Uplink: F_UL = F_UL_low + 0.1 (N_UL - N_Offs-UL); downlink on the paired channel
      // N_DL = N_Offs-DL + (N_UL - N_Offs-UL) (TDD: the same channel).
      double ulMHz = row.fUlLowMHz + 0.1 * (ul - row.nOffsUl);
      // The downlink offset cancels out, so the downlink lies as far above its band start as the
      // uplink does. Channel 20399 of band 4 is 449 steps in: 2110 + 44.9 = 2154.9 MHz, expected
      // as 21549.
      double dlMHz = row.fDlLowMHz + 0.1 * ((row.nOffsDl + (ul - row.nOffsUl)) - row.nOffsDl);
      EXPECT_EQ(f.ulFrequency, to100kHz(ulMHz)) << "band " << row.band << " UL EARFCN " << ul;
      EXPECT_EQ(f.dlFrequency, to100kHz(dlMHz)) << "band " << row.band << " UL EARFCN " << ul;
    }
  }
}

// The inputs sit right at the borders: 17999 and 18000 around the start of band 1, 23179 as the
// last channel of band 12, 23380 just after band 14, 37749 just before band 38, and 56739 and
// 56740 around the end of band 48.
TEST(Earfcn, ChannelsOutsideEveryListedBandAreRefused) {
  struct Case {
    int ul;
    bool known;
  } const cases[] = {{17999, false}, {18000, true}, {23180 - 1, true}, {23380, false}, {27660, false},
                     {36000, false}, {37749, false}, {56739, true},     {56740, false}, {65535, false}};
  for (auto const& c : cases) {
    // Nonzero start values, so that a refusal that clears or fills the downlink field is noticed.
    GBL::FrequencyInfo f{1, 2};
    EXPECT_EQ(GBL::cnvUlEarfcnToFrequency(static_cast<std::uint16_t>(c.ul), f), c.known ? 0u : 1u) << c.ul;
    if (!c.known) {
      EXPECT_EQ(f.dlFrequency, 1) << "record untouched";
    }
  }
  GBL::FrequencyInfo f{};
  // Channel 19575 is 375 steps into band 3: 1805 + 37.5 = 1842.5 MHz down and 1710 + 37.5 = 1747.5
  // MHz up, both expected in units of 100 kHz.
  ASSERT_EQ(GBL::cnvUlEarfcnToFrequency(19575, f), 0u);
  EXPECT_EQ(f.dlFrequency, 18425);
  EXPECT_EQ(f.ulFrequency, 17475);
}

// The band values passed here are not the standard's band numbers: 1575 lies in the band 3 row and
// goes with 1, 3449 in the band 7 row and goes with 3. The uplink follows from the offsets, 1575 -
// 1200 + 19200 = 19575. Duplex 1 goes with a paired uplink channel and 0 with the same channel in
// both directions. 1575 with band 2 is refused, and so is 9700, which lies past the end of band 28
// at 9659.
TEST(Earfcn, DownlinkChannelGivesDuplexModeAndUplinkOnlyForItsOwnBand) {
  struct Case {
    unsigned dl;
    int band;
    std::uint32_t result;
    unsigned duplex;
    unsigned ul;
  } const cases[] = {{1575, 1, 0, 1, 19575}, {1575, 2, 1, 9, 9},     {38000, 5, 0, 0, 38000},
                     {9700, 4, 1, 9, 9},     {55240, 9, 0, 0, 55240}, {3449, 3, 0, 1, 21449}};
  for (auto const& c : cases) {
    int band = c.band;
    // 9 is neither duplex value, and the refused rows expect it back unchanged in both outputs.
    unsigned duplex = 9, ul = 9;
    EXPECT_EQ(cnvDlEarfcnToRFInfo(c.dl, band, duplex, ul), c.result) << c.dl;
    EXPECT_EQ(duplex, c.duplex) << c.dl;
    EXPECT_EQ(ul, c.ul) << c.dl;
  }
}

// ---- PLMN -------------------------------------------------------------------------------

// TS 24.008 figure 10.5.13: octet 1 MCC digit 2 | MCC digit 1, octet 2 MNC digit 3 (F for
// two digits) | MCC digit 3, octet 3 MNC digit 2 | MNC digit 1 (high nibble first).
std::string bcd24008(std::string const& mcc, std::string const& mnc) {
  auto d = [](char c) { return static_cast<unsigned>(c - '0'); };
  unsigned mnc3 = mnc.size() == 3 ? d(mnc[2]) : 0xF;
  unsigned char octets[3] = {static_cast<unsigned char>(d(mcc[1]) << 4 | d(mcc[0])),
                             static_cast<unsigned char>(mnc3 << 4 | d(mcc[2])),
                             static_cast<unsigned char>(d(mnc[1]) << 4 | d(mnc[0]))};
  char text[7];
  std::snprintf(text, sizeof text, "%02X%02X%02X", octets[0], octets[1], octets[2]);
  return text;
}

// Takes each text to the local form and back, to the digit record and to octets. The local form is
// MCC digits 2 and 1, then F or MNC digit 1, then MCC digit 3, then the last two MNC digits
// swapped. So 310260 becomes 132006 while its octets are 13 00 62: for a three-digit MNC the local
// form is not the octets in hex.
TEST(Plmn, TextRecordLocalFormAndOctetsAgreeWithTs24008) {
  struct Case {
    const char* text;
    const char* local;
  } const cases[] = {{"00101", "00F110"}, {"310260", "132006"}, {"26201", "62F210"},
                     {"310410", "134001"}, {"99999", "99F999"}, {"405854", "048545"}};
  for (auto const& c : cases) {
    std::string text = c.text;
    GBL::DsApplicationLocalPlmnIdType local{};
    // 7 covers six digits and the terminator, which must lie inside the given length.
    ASSERT_EQ(GBL::cmnStringToDSPlmnId(c.text, 7, local), 0u) << text;
    EXPECT_STREQ(local.plmnId, c.local) << text;

    GBL::PlmnIdStr record{};
    ASSERT_EQ(GBL::cmnStringToPlmnIdStr(c.text, record), 0u);
    EXPECT_EQ(record.numMncDigits, text.size() - 3);
    std::uint8_t const mcc[3] = {record.mcc1, record.mcc2, record.mcc3};
    std::uint8_t const mnc[3] = {record.mnc1, record.mnc2, record.mnc3};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mcc[i], text[i] - '0');
    for (std::size_t i = 0; i + 3 < text.size(); ++i) EXPECT_EQ(mnc[i], text[3 + i] - '0');
    // An absent third digit reads as 0, just like the real third digit of 310260, so numMncDigits
    // is what tells the two apart.
    if (text.size() == 5) {
      EXPECT_EQ(record.mnc3, 0);
    }

    char back[8];
    ASSERT_EQ(cmnDSPlmnIdToString(local.plmnId, back, sizeof back), 0u);
    EXPECT_EQ(back, text);

    unsigned char octets[3];
    ASSERT_EQ(cmnDsPlmnIdCnvToBcd(octets, local.plmnId), 0u);
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", octets[0], octets[1], octets[2]);
    EXPECT_EQ(hex, bcd24008(text.substr(0, 3), text.substr(3))) << text;
  }
}

// The bad texts are empty, too short, too long, or hold a letter or a space. Each call must return
// 1 and leave the earlier content of the output in place.
TEST(Plmn, MalformedTextsAndLocalFormsAreRefusedWithoutTouchingOutputs) {
  for (const char* bad : {"", "0010", "0010a", "1234567", "31026x", " 0101"}) {
    GBL::DsApplicationLocalPlmnIdType local{};
    std::strcpy(local.plmnId, "KEEP");
    EXPECT_EQ(GBL::cmnStringToDSPlmnId(bad, 8, local), 1u) << bad;
    EXPECT_STREQ(local.plmnId, "KEEP");
  }
  // Not terminated inside the given length.
  GBL::DsApplicationLocalPlmnIdType local{};
  // The six digits are valid, but a length of 6 leaves the terminator outside, so the text is
  // refused.
  EXPECT_EQ(GBL::cmnStringToDSPlmnId("001011", 6, local), 1u);

  // Covers a local form one character short, one too long, with a hex letter in a digit place,
  // with a letter that is not hex, and with the filler F in the wrong place.
  for (const char* bad : {"00F11", "00F1100", "0AF110", "00G110", "0F0110"}) {
    char text[8] = "XXXXXXX";
    EXPECT_EQ(cmnDSPlmnIdToString(bad, text, sizeof text), 1u) << bad;
    unsigned char octets[3] = {1, 2, 3};
    EXPECT_EQ(cmnDsPlmnIdCnvToBcd(octets, bad), 1u) << bad;
    EXPECT_EQ(octets[0], 1);
  }
}

// A lower-case "f" must count as the filler too, both when reading into a record and when writing
// the text.
TEST(Plmn, OneFillerRuleInEveryConversion) {
  GBL::DsApplicationLocalPlmnIdType lower{};
  std::strcpy(lower.plmnId, "00f110");
  GBL::PlmnIdStr record{};
  GBL::cmnDsPlmnIdCnvToPlmnIdStr(record, lower);
  EXPECT_EQ(record.numMncDigits, 2);
  EXPECT_EQ(record.mnc1, 0);
  EXPECT_EQ(record.mnc2, 1);
  char text[8];
  ASSERT_EQ(cmnDSPlmnIdToString(lower.plmnId, text, sizeof text), 0u);
  EXPECT_STREQ(text, "00101");
}

// The reader's line shows the digits read: the unused third MNC digit in brackets for a
// two-digit MNC, the third not shown for three.
TEST(Plmn, TheRecordReaderWritesTheDigitsItRead) {
  // The second expected text is the beginning of the first, so finding it does not show that the
  // bracketed digit is absent. The last check in the loop settles that by counting the brackets
  // separately. In "214365" the third MNC digit is 6, which the line leaves out.
  const struct {
    const char* local;
    const char* line;
  } cases[] = {
      {"21F354", "|cmnDsPlmnIdCnvToPlmnIdStr|MCC = 1 2 3   MNC = 4 5 (0)"},
      {"214365", "|cmnDsPlmnIdCnvToPlmnIdStr|MCC = 1 2 3   MNC = 4 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_INFO);
    GBL::DsApplicationLocalPlmnIdType local{};
    std::strcpy(local.plmnId, c.local);
    GBL::PlmnIdStr record{};
    GBL::cmnDsPlmnIdCnvToPlmnIdStr(record, local);
    EXPECT_EQ(log.count(c.line), 1) << log.text();
    EXPECT_EQ(log.count("MNC = 4 5 (0)"), c.local[2] == 'F' ? 1 : 0) << log.text();
  }
}

// Five digits and a terminator fill the six bytes exactly, while a three-digit MNC needs seven.
// The refusal has to come before the first character is written, as the check on text[0] shows.
TEST(Plmn, SixByteBufferHoldsOnlyATwoDigitMnc) {
  char text[6];
  EXPECT_EQ(cmnDSPlmnIdToString("00F110", text, sizeof text), 0u);
  EXPECT_STREQ(text, "00101");
  std::memset(text, 'X', sizeof text);
  EXPECT_EQ(cmnDSPlmnIdToString("132006", text, sizeof text), 1u);
  EXPECT_EQ(text[0], 'X') << "untouched";
  EXPECT_EQ(cmnDSPlmnIdToString("132006", text, 5), 1u);
}

// ---- byte arrays --------------------------------------------------------------------------

TEST(ByteArrays, BigEndianBothWaysWithCountLimits) {
  unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(GBL::cnvByteArrayToUint64(bytes, 2), 258u);
  EXPECT_EQ(GBL::cnvByteArrayToUint64(bytes, 1), 1u);
  EXPECT_EQ(GBL::cnvByteArrayToUint64(bytes, 8), 0x0102030405060708u);
  EXPECT_EQ(GBL::cnvByteArrayToUint64(bytes, 9), 0u);
  EXPECT_EQ(GBL::cnvByteArrayToUint64(bytes, 0), 0u);
  EXPECT_EQ(cnvByteArrayToUint32(bytes, 4), 0x01020304u);
  EXPECT_EQ(cnvByteArrayToUint32(bytes, 5), 0u);
  unsigned char out[4];
  cnvUint32ToByteArray(0xC0A80001u, out);
  EXPECT_EQ(out[0], 0xC0);
  EXPECT_EQ(out[3], 0x01);
}

// ---- IP addresses --------------------------------------------------------------------------

GBL::DsOrvantaGeneralTypes_Ip_address dsText(const char* text) {
  GBL::DsOrvantaGeneralTypes_Ip_address a{};
  std::snprintf(a.address, sizeof a.address, "%s", text);
  return a;
}

TEST(IpAddress, DatastoreTextToRecordSetsTheKindOnlyWhenTheTextParses) {
  struct Case {
    const char* text;
    std::uint32_t result;
    GBL::IpAddrType kind;
  } const cases[] = {{"10.1.2.3", 0, GBL::IpAddrType_IPv4},   {"10.1.2", 1, GBL::IpAddrType_both},
                     {"10.1.2.300", 1, GBL::IpAddrType_both}, {"fe80::1", 0, GBL::IpAddrType_IPv6},
                     {"::ffff:10.1.2.3", 0, GBL::IpAddrType_IPv6}, {"::1", 0, GBL::IpAddrType_IPv6},
                     {"1:2:3:4:5:6:7:8:9", 1, GBL::IpAddrType_both}, {"fe80::zz", 1, GBL::IpAddrType_both}};
  for (auto const& c : cases) {
    GBL::IpAddressH record;
    record.type = GBL::IpAddrType_both;  // a stale record
    record.in4Addr = 0x11111111;
    EXPECT_EQ(cnvDsCommonIpAddressToIpAddressH(dsText(c.text), record), c.result) << c.text;
    EXPECT_EQ(record.type, c.kind) << c.text;
    if (c.result == 0 && c.kind == GBL::IpAddrType_IPv4) {
      in_addr oracle{};
      ASSERT_EQ(inet_pton(AF_INET, c.text, &oracle), 1);
      // The record holds host order while inet_pton gives network order, so the oracle has to be
      // swapped before comparing.
      EXPECT_EQ(record.in4Addr, ntohl(oracle.s_addr));
    }
    if (c.result == 0 && c.kind == GBL::IpAddrType_IPv6) {
      unsigned char oracle[16];
      ASSERT_EQ(inet_pton(AF_INET6, c.text, oracle), 1);
      EXPECT_EQ(std::memcmp(record.in6Addr, oracle, 16), 0);
    }
    if (c.result != 0) {
      EXPECT_EQ(record.in4Addr, 0x11111111u) << "address untouched";
    }
  }
}

// The same address is given once in network order through set and once as the host-order number
// 0x0A010203. Equal texts show that each conversion handles its own byte order.
TEST(IpAddress, RecordsOfBothByteOrdersWriteTheSameText) {
  GBL::IpAddressN n;
  ASSERT_EQ(n.set("10.1.2.3"), GBL::RESULT_SUCCESS);
  GBL::IpAddressH h;
  h.type = GBL::IpAddrType_IPv4;
  h.in4Addr = 0x0A010203;
  GBL::DsOrvantaGeneralTypes_Ip_address a{}, b{};
  EXPECT_EQ(GBL::cnvIpAddressToDsCommonIpAddressN(n, a), 0u);
  EXPECT_EQ(cnvIpAddressToDsCommonIpAddressH(h, b), 0u);
  EXPECT_STREQ(a.address, "10.1.2.3");
  EXPECT_STREQ(b.address, "10.1.2.3");
  n.type = GBL::IpAddrType_both;
  EXPECT_EQ(GBL::cnvIpAddressToDsCommonIpAddressN(n, a), 0u);
  EXPECT_STREQ(a.address, "10.1.2.3");
  n.type = GBL::IpAddrType_unknown;
  EXPECT_EQ(GBL::cnvIpAddressToDsCommonIpAddressN(n, a), 1u);
}

// Every IP text conversion traces its entry and its exit with its result (the IPv4 parse
// with the text and the address it gave), and its lines carry its own name: a table of
// {call, lines}.
TEST(IpAddress, ConversionsTraceEntryAndExitUnderTheirOwnNames) {
  enbtest::LogCapture log;
  // Entry and exit traces are written at debug level, so a higher threshold would hide them.
  log.enable(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG);
  GBL::IpAddressN v4;
  ASSERT_EQ(v4.set("10.1.2.3"), GBL::RESULT_SUCCESS);
  GBL::IpAddressN unknown;
  unknown.type = GBL::IpAddrType_unknown;
  GBL::IpAddressH h{};
  GBL::DsOrvantaGeneralTypes_Ip_address text{};
  char host[64];
  unsigned short port = 0;
  char uri[32];
  unsigned int address = 0;
  // The calls share variables, so their order matters. The refused datastore text must leave h
  // with type 0 for the later host record case, and the TR-069 case overwrites v4, so it has to
  // stay after the cases that format 10.1.2.3.
  struct Case {
    const char* what;
    std::function<std::uint32_t()> call;
    std::uint32_t result;
    std::vector<std::string> lines;
  } const cases[] = {
      {"IPv4 parse", [&] { return localInet4Pton("10.1.2.3", &address); }, 0,
       {"|ENTER  |", "|localInet4Pton|ipStr = 10.1.2.3", "|EXIT   |",
        "|localInet4Pton|returnCode = 0, ipStr = 10.1.2.3, addr = 0x0302010a"}},
      {"datastore text to record",
       [&] {
         std::snprintf(text.address, sizeof text.address, "10.1.2");
         return cnvDsCommonIpAddressToIpAddressH(text, h);
       },
       1,
       {"|cnvDsCommonIpAddressToIpAddressH|IP Address type not recognised 10.1.2",
        "|cnvDsCommonIpAddressToIpAddressH|returnCode = 1"}},
      {"record to datastore text", [&] { return GBL::cnvIpAddressToDsCommonIpAddressN(unknown, text); }, 1,
       {"|cnvIpAddressToDsCommonIpAddressN|Invalid ipAddress.type 0",
        "|cnvIpAddressToDsCommonIpAddressN|returnCode = 1"}},
      {"host record to datastore text", [&] { return cnvIpAddressToDsCommonIpAddressH(h, text); }, 1,
       {"|cnvIpAddressToDsCommonIpAddressH|Invalid ipAddress.type 0",
        "|cnvIpAddressToDsCommonIpAddressH|returnCode = 1"}},
      {"IPv4 text", [&] { return localInet4Ntop(v4, host, sizeof host); }, 0, {"|localInet4Ntop|returnCode = 0"}},
      {"host string", [&] { return cnvIpAddressNToHttpHostString(v4, 8080, host, sizeof host); }, 0,
       {"|cnvIpAddressNToHttpHostString|ip host string= 10.1.2.3:8080",
        "|cnvIpAddressNToHttpHostString|returnCode = 0, httpHostString = 10.1.2.3:8080"}},
      {"host string without room for the port", [&] { return cnvIpAddressNToHttpHostString(v4, 8080, host, 12); }, 1,
       {"|cnvIpAddressNToHttpHostString|ipAddr = 0x", "|cnvIpAddressNToHttpHostString|returnCode = 1, httpHostString = "}},
      {"TR-069 address", [&] { return cnvTr069IpAddressToIpAddressN("10.0.0.1:7547/acs", v4, port, uri, sizeof uri); },
       0, {"|cnvTr069IpAddressToIpAddressN|ipStr = 10.0.0.1:7547/acs",
           "|cnvTr069IpAddressToIpAddressN|returnCode = 0, uri = /acs, port = 7547"}},
  };
  for (Case const& c : cases) {
    // Clears the captured lines so that a match can only come from the current call.
    log.clear();
    EXPECT_EQ(c.call(), c.result) << c.what;
    for (std::string const& line : c.lines) EXPECT_GE(log.count(line), 1) << c.what << ": " << line << "\n" << log.text();
  }
}

// IPv6 hosts get brackets with or without a port, which keeps the colons of the address apart from
// the one before the port.
TEST(IpAddress, HttpHostStrings) {
  GBL::IpAddressN v4;
  ASSERT_EQ(v4.set("10.1.2.3"), GBL::RESULT_SUCCESS);
  GBL::IpAddressN v6;
  ASSERT_EQ(v6.set("2001:db8::1"), GBL::RESULT_SUCCESS);
  char text[64];
  EXPECT_EQ(cnvIpAddressNToHttpHostString(v4, 8080, text, sizeof text), 0u);
  EXPECT_STREQ(text, "10.1.2.3:8080");
  EXPECT_EQ(cnvIpAddressNToHttpHostString(v6, 0, text, sizeof text), 0u);
  EXPECT_STREQ(text, "[2001:db8::1]");
  EXPECT_EQ(cnvIpAddressNToHttpHostString(v6, 443, text, sizeof text), 0u);
  EXPECT_STREQ(text, "[2001:db8::1]:443");
  EXPECT_EQ(cnvIpAddressNToHttpHostString(v4, 8080, text, 12), 1u) << "no room for the port";
  // A one-byte buffer is turned away by the minimum size check, before any formatting.
  EXPECT_EQ(cnvIpAddressNToHttpHostString(v6, 0, text, 1), 1u);
}

// Refused rows expect unknown type, port 0 and an empty URI, even though the port and URI start
// out stale. "99999" has an allowed length and fails on its value, "80x" fails on its letter, and
// "[::1" has no closing bracket. The .invalid domain is reserved and does not resolve.
TEST(IpAddress, Tr069AddressesWithSchemePortAndUriChecks) {
  struct Case {
    const char* text;
    std::uint32_t result;
    GBL::IpAddrType kind;
    unsigned short port;
    const char* uri;
  } const cases[] = {
      {"http://10.0.0.1:7547/acs", 0, GBL::IpAddrType_IPv4, 7547, "/acs"},
      {"10.0.0.1", 0, GBL::IpAddrType_IPv4, 0, ""},
      {"10.0.0.1/acs", 0, GBL::IpAddrType_IPv4, 0, "/acs"},
      {"[2001:db8::1]:7547/path", 0, GBL::IpAddrType_IPv6, 7547, "/path"},
      {"[2001:db8::1]", 0, GBL::IpAddrType_IPv6, 0, ""},
      {"10.0.0.1:99999/acs", 1, GBL::IpAddrType_unknown, 0, ""},   // port above 65535
      {"10.0.0.1:65535", 0, GBL::IpAddrType_IPv4, 65535, ""},
      {"10.0.0.1:0", 1, GBL::IpAddrType_unknown, 0, ""},
      {"10.0.0.1:80x", 1, GBL::IpAddrType_unknown, 0, ""},
      {"https://10.0.0.1/acs", 1, GBL::IpAddrType_unknown, 0, ""},  // unknown scheme
      {"ftp://10.0.0.1", 1, GBL::IpAddrType_unknown, 0, ""},
      {"[::1", 1, GBL::IpAddrType_unknown, 0, ""},
      {"fe80::1", 1, GBL::IpAddrType_unknown, 0, ""},
      {"no-such-host.invalid", 1, GBL::IpAddrType_unknown, 0, ""},
  };
  for (auto const& c : cases) {
    GBL::IpAddressN address;
    unsigned short port = 1;
    char uri[32] = "stale";
    EXPECT_EQ(cnvTr069IpAddressToIpAddressN(c.text, address, port, uri, sizeof uri), c.result) << c.text;
    EXPECT_EQ(address.type, c.kind) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_STREQ(uri, c.uri) << c.text;
  }
  std::string longText(300, 'a');
  GBL::IpAddressN address;
  unsigned short port = 0;
  char uri[8];
  // 300 characters exceed the working copy, so the text is refused before any name lookup.
  EXPECT_EQ(cnvTr069IpAddressToIpAddressN(longText.c_str(), address, port, uri, sizeof uri), 1u);
  // "/a-long-uri" needs 12 bytes with its terminator and the buffer has 8. The whole address is
  // refused rather than the URI cut short.
  EXPECT_EQ(cnvTr069IpAddressToIpAddressN("10.0.0.1/a-long-uri", address, port, uri, sizeof uri), 1u);
}

// A host name is resolved, here with a hosts table of the test's own (a minimal root has no
// /etc/hosts).
TEST(IpAddress, Tr069AddressWithAHostName) {
  // The callback packs its four results into one string, so a single comparison covers them all.
  auto run = enbtest::withHosts("127.0.0.1 localhost\n", [] {
    GBL::IpAddressN address;
    unsigned short port = 1;
    char uri[32] = "stale";
    const std::uint32_t rc = cnvTr069IpAddressToIpAddressN("localhost:80/x", address, port, uri, sizeof uri);
    return std::to_string(rc) + " " + std::to_string(static_cast<int>(address.type)) + " " + std::to_string(port) +
           " " + uri;
  });
  // A system that cannot provide the private hosts table skips the test; a run that was possible
  // but did not happen fails it.
  if (run.unavailable) GTEST_SKIP() << run.why;
  ASSERT_TRUE(run.ran) << run.why;
  EXPECT_EQ(run.result, "0 " + std::to_string(static_cast<int>(GBL::IpAddrType_IPv4)) + " 80 /x")
      << "status, kind, port, uri";
}

// ---- default cell ------------------------------------------------------------------------

TEST(DefaultCell, FirstAvailableCellOfTheDatastoreOrNone) {
  ddtest::ClientAt client("127.0.0.1", enbtest::sharedRedis().port());
  ddtest::RawRedis raw(enbtest::sharedRedis().port());
  // Empties the shared server first, since a cell list stored earlier would break the "no list"
  // check.
  raw.run({"FLUSHALL"});
  // 77 is neither of the stored cell ids, so it shows both that the failed lookup left the output
  // alone and that the later one wrote it.
  unsigned int cell = 77;
  EXPECT_EQ(GBL::cmnGetDefaultCellId(cell), 1u) << "no list";
  EXPECT_EQ(cell, 77u);

  GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
  // Two different ids are stored, so the expected 7 proves that the first entry is taken and not
  // the last.
  cells.count = 2;
  cells.cellIDList[0].localCellId = 7;
  cells.cellIDList[1].localCellId = 9;
  ASSERT_EQ(DatastoreGen::distributed_S1ConfigSetAvailableCellIds(cells, nullptr), GBL::RESULT_SUCCESS);
  EXPECT_EQ(GBL::cmnGetDefaultCellId(cell), 0u);
  EXPECT_EQ(cell, 7u);
}

}  // namespace
