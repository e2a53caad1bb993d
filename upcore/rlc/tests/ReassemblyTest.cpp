// RLC reassembly driven through the uplink tick: PDUs made by the generator, posted by core 2,
// reassembled and handed to the PDCP stand-in.

#include "upcore/rlc/tests/RlcFixture.h"

namespace {

using namespace rlctest;
using upcoretest::join;
using upcoretest::makeRlcPdu;
using upcoretest::RlcFormat;
using upcoretest::sdu;

// Tests in this class steer reassembly through the third argument of makeRlcPdu: 0 means the data
// starts and ends on SDU boundaries, 1 that its last SDU goes on in the next PDU, 2 that its first
// bytes continue an earlier SDU, 3 both. SNs and the edge given to tick() must agree, since a tick
// reads only up to that edge.
class ReassemblyTest : public RlcFixture {};

TEST_F(ReassemblyTest, AmSegmentsAndLengthIndicators) {
  setUpUe(1);
  unsigned char* q = addDrb(1, 3, 0, 0, 9);
  // SDU b travels as 15 + 15 + 10 bytes over SNs 1 to 3, and d as 10 + 290 over SNs 3 and 4. SN 3
  // therefore ends one SDU, carries two whole ones and starts another, so five PDUs give five
  // SDUs, with a delivered twice.
  Bytes a = sdu(100, 1), b = sdu(40, 2), c = sdu(1, 3), d = sdu(300, 4);
  post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 0, {a}));                       // whole SDU
  post(q, 1, makeRlcPdu(RlcFormat::kAm, 1, 1, {Bytes(b.begin(), b.begin() + 15)}));  // starts, continues
  post(q, 2, makeRlcPdu(RlcFormat::kAm, 2, 3, {Bytes(b.begin() + 15, b.begin() + 30)}));  // middle
  post(q, 3, makeRlcPdu(RlcFormat::kAm, 3, 3, {Bytes(b.begin() + 30, b.end()), c, a, Bytes(d.begin(), d.begin() + 10)}));
  post(q, 4, makeRlcPdu(RlcFormat::kAm, 4, 2, {Bytes(d.begin() + 10, d.end())}));
  tick(q, 5);
  std::vector<Delivered> expected = {{'A', 1, 3, a}, {'A', 1, 3, b}, {'A', 1, 3, c}, {'A', 1, 3, a}, {'A', 1, 3, d}};
  EXPECT_EQ(upper_.sdus, expected);
  EXPECT_EQ(rlcWord(upcore::kRlcAmSduToPdcp), 5u);
  EXPECT_EQ(upcore::pst_ShmRlcMem[1].drb[2].VR_R, 5);
}

TEST_F(ReassemblyTest, SegmentAfterAGapIsNotHandedOverButLaterSdusAre) {
  setUpUe(2);
  unsigned char* q = addDrb(2, 1, 0, 0, 8);
  Bytes tail = sdu(20, 5), next = sdu(30, 6);
  post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 1, {sdu(50, 1)}));
  // SN 1 lost; SN 2 begins with the end of an SDU whose start is gone.
  post(q, 2, makeRlcPdu(RlcFormat::kAm, 2, 2, {tail, next}));
  // Edge 1 lets the first pass read SN 0 alone, which leaves the 50-byte start held as a partial
  // SDU when the gap comes.
  core2_.setVrR(q, 1);
  upcore::fn_Rlc_Reassembly_Self_ULNotify();
  // An in-sequence read stops at an unfilled slot without moving _outp, so slot 1 would block SN 2
  // for good if the index stayed there.
  upcore::storeBe32(q + upcore::ulq::kOutp, 2);  // the lost slot is passed over; RLC still expects SN 1
  tick(q, 3);
  std::vector<Delivered> expected = {{'A', 2, 1, next}};
  EXPECT_EQ(upper_.sdus, expected);
  EXPECT_EQ(rlcWord(upcore::kRlcAmSduNotSent), 1u);
}

// An AMD PDU with its RF bit set: a DRB reports it and reassembles nothing of it, an SRB
// does not look at the bit and delivers its SDU.
TEST_F(ReassemblyTest, OnlyDrbsRefuseAmdPduSegments) {
  struct Case {
    const char* what;
    bool srb;
    bool delivered;
    const char* line;  // "" when the PDU writes no line
  };
  const Case cases[] = {
      {"SRB", true, true, ""},
      {"AM DRB", false, false, "[RLC_RM] DRB (6)(1) AMD Reseg : 1 - (0: AMDPDU   1: AMDseg)\n"},
  };
  const std::string srbReseg = "[RLC_RM] SRB (6)(1) AMD Reseg : 1 - (0: AMDPDU   1: AMDseg)\n";
  for (const auto& c : cases) {
    setUpUe(6);
    unsigned char* q = c.srb ? addSrb(6, 1) : addDrb(6, 1, 0, 0, 9);
    // Both cases use the same UE and bearer, so the limits are reset to keep the first pass from
    // suppressing a line of the second.
    upcore::resetRateLimits();
    lines_.clear();
    upper_.sdus.clear();
    Bytes s = sdu(60, 7);
    upcoretest::RlcPdu pdu = makeRlcPdu(RlcFormat::kAm, 0, 0, {s});
    pdu.bytes[0] |= 0x40;  // RF
    post(q, 0, pdu);
    tick(q, 1);
    std::vector<Delivered> expected;
    if (c.delivered) expected.push_back({c.srb ? 'S' : 'A', 6, 1, s});
    EXPECT_EQ(upper_.sdus, expected) << c.what;
    if (*c.line != 0) {
      EXPECT_EQ(lines_.count(c.line), 1u) << c.what;
    }
    // The SRB form of the line must not appear in either case, not even for the SRB whose PDU has
    // the bit set.
    EXPECT_FALSE(lines_.has(srbReseg)) << c.what;
    // The release runs under the UE's mutex and frees UE 6 for the next case. The guard ends with
    // the loop body, which matters because setUpUe locks the same non-recursive mutex again.
    std::lock_guard<std::mutex> hold(upcore::mutexLock[6]);
    upcore::fn_RlcReleaseCall(6);
  }
}

struct MalformedCase {
  const char* what;
  // Length indicators handed to the generator as they stand, so they can contradict the data that
  // follows them.
  std::vector<std::uint16_t> lis;
  std::size_t dataBytes;
  const char* line;
};

TEST_F(ReassemblyTest, MalformedLengthIndicatorsDropThePdu) {
  // With 20 data bytes, 10 + 15 = 25 runs past the end, while 10 + 10 = 20 leaves nothing for the
  // SDU that must follow the last indicator. Both count as outside the data field, as does an
  // indicator of 0.
  const MalformedCase cases[] = {
      {"LI 0", {0, 5}, 20, "[RLC_RM](4)(2) PDU dropped: length indicators outside the data field\n"},
      {"LIs past the data", {10, 15}, 20, "[RLC_RM](4)(2) PDU dropped: length indicators outside the data field\n"},
      {"LIs ending at the data's end", {10, 10}, 20, "[RLC_RM](4)(2) PDU dropped: length indicators outside the data field\n"},
  };
  setUpUe(4);
  unsigned char* q = addDrb(4, 2, 0, 0, 9);
  std::uint16_t sn = 0;
  for (const auto& c : cases) {
    lines_.clear();
    auto pdu = makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(c.dataBytes, 9)}, c.lis);
    post(q, sn, pdu);
    // The edge is one past the PDU just posted, so each tick reads exactly one malformed PDU. The
    // SN keeps running across the cases because a dropped PDU still uses up its slot and its SN.
    ++sn;
    tick(q, sn);
    EXPECT_TRUE(upper_.sdus.empty()) << c.what;
    EXPECT_TRUE(lines_.has(c.line)) << c.what;
  }
  // More than 140 LIs: 141 LIs of 1 byte.
  std::vector<std::uint16_t> many(141, 1);
  lines_.clear();
  // The 141 indicators cover 141 of the 200 data bytes, so they would fit; only their number, one
  // above 140, gets the PDU dropped.
  post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(200, 1)}, many));
  ++sn;
  tick(q, sn);
  EXPECT_TRUE(upper_.sdus.empty());
  EXPECT_TRUE(lines_.has("[RLC_RM] PDU have more Lis(141) than Max_LI_NO(140)\n"));
  // E = 1 with a one-byte extension part: no room for an LI.
  auto shortExt = makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(20, 1)});
  shortExt.bytes[0] |= 0x04;
  // An indicator with its E bit takes 12 bits. After the two fixed header bytes a length of 3
  // leaves only 8.
  shortExt.hdrLen = 3;
  post(q, sn, shortExt);
  ++sn;
  tick(q, sn);
  EXPECT_TRUE(upper_.sdus.empty());
  // A header longer than the PDU.
  auto lying = makeRlcPdu(RlcFormat::kAm, sn, 0, {sdu(4, 1)});
  // The PDU really has 2 header and 4 data bytes, so a header of 50 would reach far beyond its 6
  // bytes.
  lying.hdrLen = 50;
  post(q, sn, lying);
  ++sn;
  tick(q, sn);
  EXPECT_TRUE(upper_.sdus.empty());
  EXPECT_TRUE(lines_.has("[RLC_RM](4)(2) PDU dropped: header outside the PDU\n"));
  // The bearer still works afterwards.
  Bytes ok = sdu(33, 7);
  post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, 0, {ok}));
  ++sn;
  tick(q, sn);
  // The list was never cleared in this test, so a size of 1 also proves that none of the malformed
  // PDUs delivered anything late.
  ASSERT_EQ(upper_.sdus.size(), 1u);
  EXPECT_EQ(upper_.sdus[0].sdu, ok);
}

TEST_F(ReassemblyTest, DrbSdusUpTo2100BytesAreReassembled) {
  setUpUe(5);
  unsigned char* q = addDrb(5, 1, 0, 0, 9);
  // The first SDU arrives as 700 + 802 bytes and goes up. The second arrives as 1,000 + 1,051 and
  // is held back once complete, which is why the line can name its full size of 2,051.
  Bytes mtu = sdu(1502, 1), tooBig = sdu(2051, 2);
  post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 1, {Bytes(mtu.begin(), mtu.begin() + 700)}));
  post(q, 1, makeRlcPdu(RlcFormat::kAm, 1, 2, {Bytes(mtu.begin() + 700, mtu.end())}));
  post(q, 2, makeRlcPdu(RlcFormat::kAm, 2, 1, {Bytes(tooBig.begin(), tooBig.begin() + 1000)}));
  post(q, 3, makeRlcPdu(RlcFormat::kAm, 3, 2, {Bytes(tooBig.begin() + 1000, tooBig.end())}));
  tick(q, 4);
  ASSERT_EQ(upper_.sdus.size(), 1u);
  EXPECT_EQ(upper_.sdus[0].sdu, mtu);
  EXPECT_TRUE(lines_.has("Higher UL AM packet Size of 2051 \n"));
}

TEST_F(ReassemblyTest, SrbSdusUpTo8188BytesAndEndlessSegmentsDropped) {
  setUpUe(6);
  unsigned char* q = addSrb(6, 1);
  Bytes big = sdu(1800, 3), last = sdu(10, 4);
  post(q, 0, makeRlcPdu(RlcFormat::kAm, 0, 1, {Bytes(big.begin(), big.begin() + 1000)}));
  // Because last follows in the same PDU, big ends at a length indicator after 1,000 + 800 bytes
  // rather than at the end of the PDU.
  post(q, 1, makeRlcPdu(RlcFormat::kAm, 1, 2, {Bytes(big.begin() + 1000, big.end()), last}));
  tick(q, 2);
  std::vector<Delivered> expected = {{'S', 6, 1, big}, {'S', 6, 1, last}};
  EXPECT_EQ(upper_.sdus, expected) << "an SRB SDU above 1,500 bytes that ends at an LI is delivered";
  upper_.sdus.clear();
  // Segments that never end: nothing grows past 8,188 bytes, nothing is delivered.
  std::uint16_t sn = 2;
  // Only the first PDU starts an SDU and none ends one. Eight segments make 8,000 bytes and still
  // fit under 8,188; the ninth would make 9,000 and triggers the drop.
  for (int i = 0; i < 40; ++i, ++sn) post(q, sn, makeRlcPdu(RlcFormat::kAm, sn, i == 0 ? 1 : 3, {sdu(1000, 5)}));
  tick(q, sn);
  EXPECT_TRUE(upper_.sdus.empty());
  EXPECT_TRUE(lines_.has("[RLC_RM](6)(1) PDU dropped: SDU longer than the bearer allows\n"));
}

TEST_F(ReassemblyTest, UmSequenceNumbersWrapAndGapsDropLoneSegments) {
  setUpUe(7);
  unsigned char* q5 = addDrb(7, 1, 1, 0, 1);
  unsigned char* q10 = addDrb(7, 2, 1, 1, 2);
  auto& b5 = upcore::pst_ShmRlcMem[7].drb[0];
  auto& b10 = upcore::pst_ShmRlcMem[7].drb[1];
  // VR_R decides how many SNs a tick covers and _outp which slot is read first, so the test moves
  // them together, and _inpo with them so that the queue starts out empty.
  b5.VR_R = 31;
  upcore::storeBe32(q5 + upcore::ulq::kOutp, 31);
  upcore::storeBe32(q5 + upcore::ulq::kInpo, 31);
  Bytes x = sdu(60, 1), y = sdu(61, 2);
  post(q5, 31, makeRlcPdu(RlcFormat::kUm5, 31, 0, {x}));
  post(q5, 0, makeRlcPdu(RlcFormat::kUm5, 0, 0, {y}));
  // From 31 to edge 1 is (1 - 31) mod 32 = 2 PDUs, SNs 31 and 0. The 10-bit bearer below goes from
  // 1023 to 0, one PDU modulo 1024.
  tick(q5, 1);
  EXPECT_EQ(b5.VR_R, 1);
  b10.VR_R = 1023;
  upcore::storeBe32(q10 + upcore::ulq::kOutp, 1023);
  upcore::storeBe32(q10 + upcore::ulq::kInpo, 1023);
  post(q10, 1023, makeRlcPdu(RlcFormat::kUm10, 1023, 0, {x}));
  tick(q10, 0);
  EXPECT_EQ(b10.VR_R, 0);
  std::vector<Delivered> expected = {{'U', 7, 1, x}, {'U', 7, 1, y}, {'U', 7, 2, x}};
  EXPECT_EQ(upper_.sdus, expected);
  // A lone middle segment after a gap is counted and read no further.
  b10.VR_R = 5;
  upcore::storeBe32(q10 + upcore::ulq::kOutp, 5);
  upcore::storeBe32(q10 + upcore::ulq::kInpo, 5);
  // Slot 5 carries a PDU whose own header says SN 9 while 5 is expected. That makes the gap, and
  // framing value 3 means the PDU holds neither the start nor the end of its SDU.
  post(q10, 5, makeRlcPdu(RlcFormat::kUm10, 9, 3, {y}));
  std::uint32_t before = rlcWord(upcore::kRlcUmSduNotSent);
  tick(q10, 6);
  EXPECT_EQ(rlcWord(upcore::kRlcUmSduNotSent), before + 1);
  EXPECT_EQ(upper_.sdus.size(), 3u);
}

// The lines of SDUs that lose their start and of failed walks, per kind of bearer.
enum class Bearer { kSrb, kAmDrb, kUm10, kUm5 };

struct LineCase {
  const char* what;
  Bearer bearer;
  std::vector<upcoretest::RlcPdu> pdus;  // SNs 0, 1, ...
  const char* expected;                  // "" when the case writes no line of its own
};

TEST_F(ReassemblyTest, LinesOfLostStartsAndFailedWalksFollowTheBearerKind) {
  // The walk cases join big and more to 2,000 + 200 = 2,200 bytes, above the 2,100 of an
  // RLC_SDU_POOL buffer; next follows so that the SDU ends at a length indicator.
  Bytes tail = sdu(20, 1), next = sdu(30, 2), big = sdu(2000, 3), more = sdu(200, 4);
  auto am = [](std::uint16_t sn, std::uint8_t fi, std::vector<Bytes> s) { return makeRlcPdu(RlcFormat::kAm, sn, fi, s); };
  auto um10 = [](std::uint16_t sn, std::uint8_t fi, std::vector<Bytes> s) { return makeRlcPdu(RlcFormat::kUm10, sn, fi, s); };
  auto um5 = [](std::uint16_t sn, std::uint8_t fi, std::vector<Bytes> s) { return makeRlcPdu(RlcFormat::kUm5, sn, fi, s); };
  const LineCase cases[] = {
      {"SRB, start lost, ended by an LI", Bearer::kSrb, {am(0, 2, {tail, next})}, "[RLC_RM]No Send:ULSDU size (20)\n"},
      {"SRB, start lost, last segment", Bearer::kSrb, {am(0, 2, {tail})}, ""},
      {"AM DRB, start lost, ended by an LI", Bearer::kAmDrb, {am(0, 2, {tail, next})}, ""},
      {"AM DRB, start lost, last segment", Bearer::kAmDrb, {am(0, 2, {tail})}, ""},
      {"UM DRB, start lost, ended by an LI", Bearer::kUm10, {um10(0, 2, {tail, next})},
       "[RLC_RM](9)(1)2No Send:ULSDU size (20)\n"},
      {"UM DRB, start lost, last segment", Bearer::kUm10, {um10(0, 2, {tail})}, "[RLC_RM](9)(1)3No Send:ULSDU size (20)\n"},
      {"AM DRB, lone continuing segment", Bearer::kAmDrb, {am(0, 3, {tail})},
       "[RLC_RM](9)(1)Debug remained Missed  PDU UmDtIndCnt = 0)\n"},
      {"UM 10-bit, lone continuing segment", Bearer::kUm10, {um10(0, 3, {tail})},
       "[RLC_RM](9)(1)Error UmDtIndCnt = 0 FI 3 ext 0)\n"},
      {"UM 5-bit, lone continuing segment", Bearer::kUm5, {um5(0, 3, {tail})}, "[RLC_RM](9)(1)Error UmDtIndCnt = 0)\n"},
      {"AM DRB, walk past the SDU limit", Bearer::kAmDrb, {am(0, 1, {big}), am(1, 2, {more, next})},
       "[RLC_RM](9)(1) fn_rsmAMDrb_LI15 error (-10)  \n"},
      {"UM DRB, walk past the SDU limit", Bearer::kUm10, {um10(0, 1, {big}), um10(1, 2, {more, next})}, ""},
  };
  // Lines some other kind of bearer writes in the same situation.
  const std::vector<std::string> others = {
      "[RLC_RM]No Send:ULSDU size (20)\n",
      "[RLC_RM](9)(1)2No Send:ULSDU size (20)\n",
      "[RLC_RM](9)(1)3No Send:ULSDU size (20)\n",
      "[RLC_RM](9)(1)Debug remained Missed  PDU UmDtIndCnt = 0)\n",
      "[RLC_RM](9)(1)Error UmDtIndCnt = 0 FI 3 ext 0)\n",
      "[RLC_RM](9)(1)Error UmDtIndCnt = 0)\n",
      "[RLC_RM](9)(1) fn_rsmAMDrb_LI15 error (-10)  \n",
      "[RLC_RM](9)(1)2No Send:ULSDU size (2200)\n",
  };
  // Some lines are written only at a raised log level. TearDown puts the level back to 0.
  upcore::pdcpLogLevel = 2;
  for (const auto& c : cases) {
    setUpUe(9);
    unsigned char* q = nullptr;
    if (c.bearer == Bearer::kSrb) {
      q = addSrb(9, 1);
    } else {
      // Mode 0 is AM and 1 is UM; SN code 0 selects 5-bit SNs for UM, which also gives the queue
      // 32 slots instead of 1,024.
      q = addDrb(9, 1, c.bearer == Bearer::kAmDrb ? 0 : 1, c.bearer == Bearer::kUm5 ? 0 : 1, 9);
    }
    upcore::resetRateLimits();
    lines_.clear();
    std::uint16_t sn = 0;
    for (const auto& pdu : c.pdus) post(q, sn++, pdu);
    tick(q, sn);
    // An empty expectation is proved by the loop below, which then checks the complete list for
    // absence.
    if (*c.expected != 0) {
      EXPECT_EQ(lines_.count(c.expected), 1u) << c.what;
    }
    for (const auto& other : others) {
      if (other != c.expected) {
        EXPECT_FALSE(lines_.has(other)) << c.what << ": " << other;
      }
    }
    std::lock_guard<std::mutex> hold(upcore::mutexLock[9]);
    upcore::fn_RlcReleaseCall(9);
  }
}

}  // namespace
