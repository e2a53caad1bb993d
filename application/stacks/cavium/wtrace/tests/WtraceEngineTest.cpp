// The trace encoders and the datagram composition against the record layouts: the records
// written differently from how they lie, the variable parts, and bodies that reach past
// their end.

#include <gtest/gtest.h>

#include <algorithm>

#include "application/stacks/cavium/wtrace/module/WtraceEncoders.h"
#include "application/stacks/cavium/wtrace/tests/WtraceGolden.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;
using namespace wtracetest;

// Gives the bytes written, or an empty vector when the record is refused. The whole of `src` is
// offered as available, so a case can append bytes the encoder must leave alone. The default
// capacity is well above the largest record traced here, 9992 bytes.
Bytes encodeRecord(WtRecord r, const Bytes& src, std::size_t cap = 20000) {
  Bytes out(cap);
  WtEncoded e = wtEncodeRecord(r, src.data(), src.size(), out.data(), out.size());
  if (!e.ok) return {};
  out.resize(e.written);
  return out;
}

// Goes the way of a real message: look the signal up for the platform, then compose. An untraced
// signal and a refused body both come back empty, so a test that must tell them apart has to call
// wtFindSignal itself.
Bytes compose(unsigned sigId, unsigned platform, const Bytes& body, std::size_t cap = 65536) {
  WtSignal s = wtFindSignal(sigId, platform);
  if (s == WtSignal::Count) return {};
  Bytes out(cap);
  std::size_t n = wtComposeDatagram(s, platform, body.data(), body.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct RecordCase {
  const char* name;
  WtRecord record;
  Bytes src;
  Bytes expected;
};

// Overwrites four bytes in big-endian order on a copy: value 3 at offset 5 makes bytes 5 to 8 read
// 0, 0, 0, 3. The caller must ensure that `at + 4` does not pass the end, as nothing checks it
// here.
Bytes withU32At(Bytes b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  return b;
}

// Both ends of a slice are inclusive, so bytes 8 to 15 are eight bytes and a 16-byte GTP header
// gives 24. The physical cell record loses bytes 58, 59 and 70 to 73 and gains one zero before its
// last byte: 146 - 6 + 1 = 141.
std::vector<RecordCase> recordCases() {
  const Bytes gtp = counting(16);
  const Bytes phyCell = counting(146);
  const Bytes part2 = counting(113);
  const Bytes ueSched = counting(231);
  const Bytes reconf = counting(69, 0x80);
  Bytes reconfTraced = reconf;
  // Key bytes are overwritten with zeros, not left out, so the record keeps its length and later
  // fields their offsets. Here they are bytes 7 to 22 and 28 to 59; in the handover record both
  // ranges lie three bytes further on.
  std::fill(reconfTraced.begin() + 7, reconfTraced.begin() + 23, 0);
  std::fill(reconfTraced.begin() + 28, reconfTraced.begin() + 60, 0);
  const Bytes ho = counting(77, 0x80);
  Bytes hoTraced = ho;
  std::fill(hoTraced.begin() + 10, hoTraced.begin() + 26, 0);
  std::fill(hoTraced.begin() + 31, hoTraced.begin() + 63, 0);
  // The vendor record has nine fixed bytes, with its type in bytes 5 to 8, and the type decides
  // how many bytes follow. Type 3 gives 9 + 8 = 17 and type 5 gives 9 + 2 = 11. The source is 20
  // bytes long, so each case also shows that the surplus is not written.
  const Bytes vs = counting(20, 0xA0);
  // The fifth byte counts the elements, here two. Each opens with a selector that sets its size:
  // selector 0 is followed by 16 bytes, selector 2 by 12. The record is thus 5 + 17 + 13 = 35
  // bytes.
  Bytes rlc = {0, 1, 0, 2, 2};
  const Bytes rlcEl0 = cat({Bytes{0}, counting(16, 0x10)});
  const Bytes rlcEl2 = cat({Bytes{2}, counting(12, 0x30)});
  // Bytes 3 and 4 hold the data length, 3, so the record ends after 0xD3 and the 0xEE behind it
  // must not appear.
  const Bytes dataInd = {0x11, 0x22, 0x33, 0x00, 0x03, 0xD1, 0xD2, 0xD3, 0xEE};
  return {
      {"GtpSetupHeaderRepeatsBytes8To15", WtRecord::CGtpSetupReqS, gtp, cat({gtp, slice(gtp, 8, 15)})},
      {"GtpReleaseHeaderRepeatsBytes8To15", WtRecord::CGtpReleaseReqS, gtp, cat({gtp, slice(gtp, 8, 15)})},
      {"PhyCellDropsSixBytesAndInsertsAZero", WtRecord::CPhyCellConfigReqS, phyCell,
       cat({slice(phyCell, 0, 57), slice(phyCell, 60, 69), slice(phyCell, 74, 144), Bytes{0}, slice(phyCell, 145, 145)})},
      {"SchedulerPart2DropsByte108", WtRecord::CSchedCellConfigReqPart2S, part2,
       cat({slice(part2, 0, 107), slice(part2, 109, 112)})},
      {"SchedulerUeDropsByte70", WtRecord::CSchedUeConfigReqS, ueSched, cat({slice(ueSched, 0, 69), slice(ueSched, 71, 230)})},
      {"PdcpReconfKeysZeroed", WtRecord::CpdcpReconfReqS, reconf, reconfTraced},
      {"PdcpHandoverKeysZeroed", WtRecord::CpdcphoSetupReqS, ho, hoTraced},
      {"VendorType3GivesEightMore", WtRecord::CPhyUeVsConfigReqS, withU32At(vs, 5, 3), slice(withU32At(vs, 5, 3), 0, 16)},
      {"VendorType5GivesTwoMore", WtRecord::CPhyUeVsConfigReqS, withU32At(vs, 5, 5), slice(withU32At(vs, 5, 5), 0, 10)},
      {"VendorType0GivesOneMore", WtRecord::CPhyUeVsConfigReqS, withU32At(vs, 5, 0), slice(withU32At(vs, 5, 0), 0, 9)},
      {"VendorType8GivesNoMore", WtRecord::CPhyUeVsConfigReqS, withU32At(vs, 5, 8), slice(withU32At(vs, 5, 8), 0, 8)},
      {"RlcWithoutElements", WtRecord::CRlcSetupReqS, Bytes{0, 1, 0, 2, 0, 0xEE}, Bytes{0, 1, 0, 2, 0}},
      {"RlcElementsBySelector", WtRecord::CRlcSetupReqS, cat({rlc, rlcEl0, rlcEl2, Bytes{0xEE}}),
       cat({rlc, rlcEl0, rlcEl2})},
      {"DataIndicationWithItsData", WtRecord::PdcpDataIndS, dataInd, slice(dataInd, 0, 7)},
      {"DataRequestWithoutData", WtRecord::PdcpDataReqS, Bytes{1, 2, 3, 0, 0, 0xEE}, Bytes{1, 2, 3, 0, 0}},
      {"TmIndicationWithoutData", WtRecord::MacTmDataIndS, Bytes{1, 2, 3, 0, 0}, Bytes{1, 2, 3, 0, 0}},
      {"SystemInformationUpdateWithoutData", WtRecord::SysInfoUpdateReqS, Bytes{0, 0, 9}, Bytes{0, 0}},
      {"TmRequestWithoutData", WtRecord::MacTmDataReqS, cat({counting(12, 1), Bytes{0, 0}}), cat({counting(12, 1), Bytes{0, 0}})},
      {"PagingWithoutData", WtRecord::PagingDataReqS, cat({counting(12, 1), Bytes{0, 0}}), cat({counting(12, 1), Bytes{0, 0}})},
  };
}

// The plain tests below share this suite name without using the fixture. The parameterised ones
// run as Records/RecordEncoding, so GoogleTest keeps the two suites apart.
class RecordEncoding : public ::testing::TestWithParam<RecordCase> {};

// Compared as hex text so that a failure prints readable bytes. A refused record shows as an empty
// string.
TEST_P(RecordEncoding, WritesTheRecordAsItsLayoutSays) {
  const RecordCase& c = GetParam();
  EXPECT_EQ(enbtest::hexOf(encodeRecord(c.record, c.src)), enbtest::hexOf(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Records, RecordEncoding, ::testing::ValuesIn(recordCases()),
                         [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// The source is a 16-byte head and three groups of 48 bytes. Each group loses bytes 16 to 19 and
// 24 to 27, the high halves of two big-endian 8-byte fields, which leaves 16 + 3 * 40 = 136.
TEST(RecordEncoding, PhyDspDownloadNarrowsTwoFieldsPerGroup) {
  const Bytes src = counting(160);
  Bytes expected = slice(src, 0, 15);
  for (std::size_t g = 16; g < 160; g += 48) {
    expected = cat({expected, slice(src, g, g + 15), slice(src, g + 20, g + 23), slice(src, g + 28, g + 31),
                    slice(src, g + 32, g + 47)});
  }
  EXPECT_EQ(expected.size(), 136u);
  EXPECT_EQ(encodeRecord(WtRecord::PhyCDspDownloadS, src), expected);
}

// The record is 8 bytes and 24 entries, 528 bytes each in the message and 416 in the trace: 8 + 24
// * 528 = 12680 and 8 + 24 * 416 = 9992. Entry 5 is used rather than entry 0, so a wrong step
// between entries shows as well.
TEST(RecordEncoding, PhySectorShowsOnlyTheLowHalfOfNarrowedFields) {
  Bytes src(12680, 0);
  const std::size_t entry5 = 8 + 5 * 528;
  const Bytes wide = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  std::copy(wide.begin(), wide.end(), src.begin() + entry5 + 120);  // narrowed (field 11)
  std::copy(wide.begin(), wide.end(), src.begin() + entry5 + 104);  // as stored (field 9)
  Bytes out = encodeRecord(WtRecord::PhySectorInfoS, src);
  ASSERT_EQ(out.size(), 9992u);
  const std::size_t traced5 = 8 + 5 * 416;
  // entry bytes 0-31 as they lie, fields 0-8 narrowed (36 bytes), field 9 from 68, field 11 from 84
  EXPECT_EQ(slice(out, traced5 + 68, traced5 + 75), wide);
  // Field 11 starts at source offset 32 + 11 * 8 = 120. Of its eight bytes only the last four,
  // 0x55 to 0x88, are left in the trace.
  EXPECT_EQ(slice(out, traced5 + 84, traced5 + 87), slice(wide, 4, 7));
}

TEST(RecordEncoding, AFixedRecordGivesItsTraceSizeWhateverItsContent) {
  for (int r = 0; r < static_cast<int>(WtRecord::Count); ++r) {
    const auto rec = static_cast<WtRecord>(r);
    const std::size_t fixed = wtRecordFixedSize(rec);
    // zero counts and lengths: no variable part, except the vendor record's type 0 (one byte)
    const bool vendor = rec == WtRecord::CPhyUeVsConfigReqS;
    // The one extra byte serves the vendor record, whose type 0 takes it. For every other record
    // it must stay unconsumed.
    Bytes src(fixed + 1, 0);
    Bytes out(20000);
    WtEncoded e = wtEncodeRecord(rec, src.data(), src.size(), out.data(), out.size());
    ASSERT_TRUE(e.ok) << wtRecordName(rec);
    EXPECT_EQ(e.written, wtRecordTraceSize(rec) + (vendor ? 1 : 0)) << wtRecordName(rec);
    EXPECT_EQ(e.consumed, fixed + (vendor ? 1 : 0)) << wtRecordName(rec);
    // One byte short of the fixed size must be refused, even though the output has ample room.
    EXPECT_FALSE(wtEncodeRecord(rec, src.data(), fixed - 1, out.data(), out.size()).ok) << wtRecordName(rec);
  }
}

// Each source holds its fixed part but too little after it: four data bytes announced and three
// present, 65535 announced and one present, three RLC elements with bytes for just one of selector
// 0 (17 bytes), and a type 3 vendor record that needs 17 bytes and has 12.
TEST(RecordEncoding, RefusesVariablePartsThatReachPastTheMessage) {
  EXPECT_TRUE(encodeRecord(WtRecord::PdcpDataIndS, Bytes{1, 2, 3, 0, 4, 9, 9, 9}).empty());
  EXPECT_TRUE(encodeRecord(WtRecord::SysInfoUpdateReqS, Bytes{0xFF, 0xFF, 1}).empty());
  EXPECT_TRUE(encodeRecord(WtRecord::CRlcSetupReqS, cat({Bytes{0, 1, 0, 2, 3}, Bytes(17, 0)})).empty());
  EXPECT_TRUE(encodeRecord(WtRecord::CPhyUeVsConfigReqS, withU32At(Bytes(12, 0), 5, 3)).empty());
}

// The limit is the traced size, not the source size: 16 bytes in give 24 out, so a capacity of 23
// fails and 24 is just enough.
TEST(RecordEncoding, RefusesAnOutputTooSmall) {
  EXPECT_TRUE(encodeRecord(WtRecord::CGtpSetupReqS, counting(16), 23).empty());
  EXPECT_EQ(encodeRecord(WtRecord::CGtpSetupReqS, counting(16), 24).size(), 24u);
}

TEST(RecordEncoding, NamedEncodersReturnThePositionAfterTheirBytes) {
  Bytes out(64);
  const Bytes src = counting(16);
  // Encoders chain by passing on the returned position. A record encoder returns null on refusal,
  // so its result has to be checked before the next call uses it.
  unsigned char* p = encode_16bit(out.data(), 0x3000);
  p = encode_CGtpSetupReqS(p, out.data() + out.size(), src.data(), src.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p - out.data(), 2 + 24);
  EXPECT_EQ(out[0], 0x30);
  EXPECT_EQ(encode_S_GtpSetupReqInfo(out.data(), out.data() + 64, src.data(), src.size()), nullptr);  // 37 > 16
}

// One test body serves two sets of cases, instantiated below under different prefixes so that
// their names can't clash.
class GoldenDatagram : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(GoldenDatagram, ComposesTheRecordsOfTheBody) {
  const DatagramCase& c = GetParam();
  EXPECT_EQ(enbtest::hexOf(compose(c.sigId, c.platform, c.body)), enbtest::hexOf(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Signals, GoldenDatagram, ::testing::ValuesIn(goldenDatagrams()),
                         [](const ::testing::TestParamInfo<DatagramCase>& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(StoredRecords, GoldenDatagram, ::testing::ValuesIn(storedDatagrams()),
                         [](const ::testing::TestParamInfo<DatagramCase>& i) { return i.param.name; });

TEST(Datagram, SignalsWithoutTracerGiveNothing) {
  EXPECT_EQ(wtFindSignal(0x3078, 2), WtSignal::Count);  // FapiConfigReq
  EXPECT_EQ(wtFindSignal(0x7030, 2), WtSignal::Count);
  EXPECT_EQ(wtFindSignal(0x0000, 2), WtSignal::Count);
  EXPECT_EQ(wtFindSignal(0xFFFF, 2), WtSignal::Count);
}

TEST(Datagram, EveryTracerIsFoundByItsSignalAndNothingBesideIt) {
  for (unsigned i = 0; i < static_cast<unsigned>(WtSignal::Count); ++i) {
    const auto s = static_cast<WtSignal>(i);
    const unsigned id = wtSignalId(s);
    // Codes 0 and 2 stand for the two GTP layouts. A signal with a row for each layout gives two
    // different tracers here, which is why only one of them has to equal `s`, while both must
    // carry its signal identifier.
    const WtSignal first = wtFindSignal(id, 0), second = wtFindSignal(id, 2);
    EXPECT_TRUE(first == s || second == s) << wtSignalName(s);  // each row in its layout
    for (WtSignal f : {first, second}) {
      ASSERT_NE(f, WtSignal::Count) << wtSignalName(s);  // a traced signal is traced on every platform
      EXPECT_EQ(wtSignalId(f), id) << wtSignalName(s);
    }
    // Code 1 still belongs to the first layout, and the largest 16-bit code to the second.
    EXPECT_EQ(wtFindSignal(id, 1), first) << wtSignalName(s);
    EXPECT_EQ(wtFindSignal(id, 0xFFFF), second) << wtSignalName(s);
    // Same low 16 bits as a traced signal, but out of range: a lookup that merely cut the number
    // to 16 bits would wrongly find it.
    EXPECT_EQ(wtFindSignal(id | 0x10000u, 0), WtSignal::Count) << wtSignalName(s);
  }
  // Numbers between or beside traced ones, where an index slip would turn up a neighbour's tracer.
  for (unsigned gap : {0x2000u, 0x2003u, 0x3002u, 0x300eu, 0x30ffu, 0x4003u, 0x7003u, 0x7902u, 0x79ffu}) {
    EXPECT_EQ(wtFindSignal(gap, 0), WtSignal::Count) << std::hex << gap;
    EXPECT_EQ(wtFindSignal(gap, 2), WtSignal::Count) << std::hex << gap;
  }
}

// For five GTP signals the second layout also changes the trace identifier, for example 0x301c to
// 0x1000. Signal 0x301e keeps its own under code 2, so the change is made per signal.
TEST(Datagram, GtpLayoutFollowsThePlatformCode) {
  struct Row {
    unsigned sig;
    unsigned platform;
    std::uint16_t traceId;
  } rows[] = {{0x301c, 0, 0x301c}, {0x301c, 1, 0x301c}, {0x301c, 2, 0x1000}, {0x301c, 0xFFFF, 0x1000},
              {0x301d, 3, 0x1001}, {0x3020, 2, 0x1002}, {0x3021, 2, 0x1003}, {0x302f, 2, 0x1004},
              {0x302f, 1, 0x302f}, {0x301e, 2, 0x301e}};
  for (const Row& r : rows) {
    EXPECT_EQ(wtSignalTraceId(wtFindSignal(r.sig, r.platform)), r.traceId) << std::hex << r.sig << " " << r.platform;
  }
}

TEST(Datagram, GtpSetupWithoutElementsGivesItsHeaderOnly) {
  Bytes head = counting(16);
  // Byte 2 is the element count. At zero, the first layout gives its 16 header bytes plus the
  // eight repeated ones, and the second just copies its 3-byte header.
  head[2] = 0;
  EXPECT_EQ(compose(0x301c, 0, head).size(), 4u + 24u);
  EXPECT_EQ(compose(0x301c, 2, Bytes{0, 1, 0}).size(), 4u + 3u);
}

// The scheduler parts start where the length in the head says, at 17 + 9 = 26, not where the RLC
// record ends, at 22. Starting at 22 would put the four 0xEE bytes into the datagram.
TEST(Datagram, UeSetupFindsTheSchedulerPartsAfterTheRlcLength) {
  Bytes head = counting(17);
  head[5] = 0, head[6] = 9;  // RLC part of 9 bytes (5 + nothing, 4 bytes the trace skips)
  Bytes rlc = {0, 1, 0, 2, 0, 0xEE, 0xEE, 0xEE, 0xEE};
  Bytes lc = counting(498, 1), ue = counting(231, 2), phy = counting(34, 3), vs = withU32At(counting(10, 4), 5, 1);
  // The vendor record has type 1, which adds one byte to the nine fixed ones, so all ten are
  // expected.
  Bytes out = compose(0x3006, 2, cat({head, rlc, lc, ue, phy, vs}));
  Bytes expected = cat({be16(2), be16(0x3006), head, slice(rlc, 0, 4), lc, slice(ue, 0, 69), slice(ue, 71, 230), phy, vs});
  EXPECT_EQ(out, expected);
}

TEST(Datagram, UeReconfigurationCopiesTheRlcPartsLastTwoBytes) {
  Bytes head(19, 0);
  head[5] = 0, head[6] = 7;  // RLC part: 5 bytes of record, 2 more
  Bytes rlc = {0, 1, 0, 2, 0, 0xAB, 0xCD};
  Bytes out = compose(0x3008, 2, cat({head, rlc}));
  EXPECT_EQ(out, cat({be16(2), be16(0x3008), head, slice(rlc, 0, 4), Bytes{0xAB, 0xCD}}));
  // With a length of 1 the last two bytes would begin before the part itself, so the whole body
  // must be refused.
  head[6] = 1;  // a part shorter than its own last two bytes
  EXPECT_TRUE(compose(0x3008, 2, cat({head, rlc})).empty());
}

TEST(Datagram, UeReleaseWithRlcPartTakesItsReleasedBearers) {
  Bytes head(15, 0);
  head[6] = 1;
  // The last byte counts the released bearers. Two of them take the eight bytes that follow, four
  // each, and the closing 0xEE is left out.
  Bytes rlc = {1, 2, 3, 4, 2};
  Bytes rbs = counting(8, 0x70);
  EXPECT_EQ(compose(0x300a, 2, cat({head, rlc, rbs, Bytes{0xEE}})), cat({be16(2), be16(0x300a), head, rlc, rbs}));
}

TEST(Datagram, BodiesThatReachPastTheirEndAreNotTraced) {
  Bytes gtp = counting(16);
  gtp[2] = 10;  // ten elements announced, one present
  EXPECT_TRUE(compose(0x301c, 1, cat({gtp, counting(4)})).empty());
  EXPECT_TRUE(compose(0x2002, 2, Bytes{1}).empty());  // StatusRsp needs two bytes
  Bytes si = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF};  // one update of 65535 bytes
  EXPECT_TRUE(compose(0x300d, 2, si).empty());
  Bytes ueSetup = counting(17);
  // The length puts the parts after the RLC record 65535 bytes further on, far beyond the body,
  // though the record itself is complete.
  ueSetup[5] = 0xFF, ueSetup[6] = 0xFF;
  EXPECT_TRUE(compose(0x3006, 2, cat({ueSetup, Bytes{0, 1, 0, 2, 0}})).empty());
}

// Checks both sides of the limit: one byte too few gives no datagram at all, not a shortened one,
// and the exact size is accepted.
TEST(Datagram, ADatagramThatDoesNotFitTheOutputIsNotTraced) {
  DatagramCase c = cellSetup();
  EXPECT_TRUE(compose(c.sigId, c.platform, c.body, c.expected.size() - 1).empty());
  EXPECT_EQ(compose(c.sigId, c.platform, c.body, c.expected.size()), c.expected);
}

TEST(Datagram, PhyInitialisationRequestNarrowsItsDspAndSectorRecords) {
  // The 2136 bytes before the sector record include the 160-byte DSP record, traced as 136, and
  // the 12680 bytes after them are traced as 9992. The rest keeps its size, so the datagram is 4 +
  // 2112 + 9992 = 12108 bytes. Only sizes are checked, so the fill value is irrelevant.
  Bytes body(2136 + 12680, 0x33);
  EXPECT_EQ(compose(0x7900, 2, body).size(), 4u + 128 + 16 + 16 + 136 + 16 + 1784 + 16 + 9992);
  EXPECT_EQ(compose(0x7901, 2, Bytes(40, 1)).size(), 4u + 16 + 24);
}

}  // namespace

namespace {

// The user-plane core's 6-byte GTP indications {UE index 0x0104, eNB TEID 0xA1B2C3D4} give the
// 8-byte records; an 8-byte body stays as stored; other lengths are refused.
TEST(Datagram, GtpIndicationsOfSixBytesAreComposedIntoTheirRecords) {
  const Bytes six = {0x01, 0x04, 0xA1, 0xB2, 0xC3, 0xD4};
  const Bytes eight = counting(8);
  // Both signals move the TEID to the front but widen the 2-byte UE index differently: 0x4002 puts
  // the two zero bytes after it, 0x5000 before it. Swapping the two would still give eight bytes,
  // so only the content tells them apart.
  struct Row {
    unsigned sig;
    Bytes body;
    Bytes record;  // after platform code and trace identifier; empty: refused
  } rows[] = {
      {0x4002, six, {0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x04, 0, 0}},
      {0x5000, six, {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0x01, 0x04}},
      {0x4002, eight, eight},
      {0x5000, eight, eight},
      {0x4002, Bytes(six.begin(), six.begin() + 5), {}},
      {0x5000, Bytes(7, 0x11), {}},
  };
  for (const Row& r : rows) {
    // Stays empty for a refused length, which is what compose returns in that case.
    Bytes expected;
    if (!r.record.empty()) {  // sized once: GCC 12 -O3 misreads an insert after a brace init
      expected.assign(4 + r.record.size(), 0);
      // The low byte of platform code 2, the code passed to compose below. Its high byte is
      // already zero from the assign.
      expected[1] = 2;
      expected[2] = static_cast<std::uint8_t>(r.sig >> 8);
      expected[3] = static_cast<std::uint8_t>(r.sig);
      std::copy(r.record.begin(), r.record.end(), expected.begin() + 4);
    }
    EXPECT_EQ(enbtest::hexOf(compose(r.sig, 2, r.body)), enbtest::hexOf(expected)) << std::hex << r.sig << " "
                                                                                     << r.body.size();
  }
}

}  // namespace
