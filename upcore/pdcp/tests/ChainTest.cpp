// Uplink end to end: PDCP PDUs as a UE protects them, cut into RLC PDUs by the generator,
// posted by core 2 into the shared queue, reassembled on the uplink tick, deciphered and
// verified by PDCP, and delivered: to cellcore (SRB) and GTP-U (DRB) as the original SDUs.

#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::makeRlcPdu;
using upcoretest::RlcFormat;
using upcoretest::Security;

// Runs one UE's uplink through RLC reassembly and PDCP in a single test. segment plays the RLC
// sender: it joins the PDCP PDUs into one byte stream and cuts that into RLC PDUs. The test
// protects the PDUs with its own cipher and MAC calls, posts all segments to the two bearer
// queues, then runs one reassembly tick and compares what the cellcore and GTP-U fakes recorded
// with the plain SDUs.
class ChainTest : public PdcpFixture {};

// Cuts `sdus` into AMD PDUs of at most `room` data bytes each, in order.
std::vector<upcoretest::RlcPdu> segment(const std::vector<Bytes>& sdus, std::size_t room, RlcFormat format) {
  std::vector<upcoretest::RlcPdu> pdus;
  Bytes all;
  std::vector<std::size_t> ends;
  for (const auto& s : sdus) {
    all.insert(all.end(), s.begin(), s.end());
    ends.push_back(all.size());
  }
  std::size_t at = 0;
  std::uint16_t sn = 0;
  // room must be above 0, or at never advances and the loop does not end.
  while (at < all.size()) {
    std::size_t stop = std::min(all.size(), at + room);
    std::vector<Bytes> parts;
    std::size_t from = at;
    for (std::size_t e : ends) {
      // Both bounds are strict: an SDU ending exactly at stop is closed by the final part below,
      // so no empty part arises.
      if (e > from && e < stop) {
        parts.emplace_back(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(e));
        from = e;
      }
    }
    parts.emplace_back(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(stop));
    // Offset 0 is never in ends, so the first PDU needs its own exemption.
    bool startsInside = std::find(ends.begin(), ends.end(), at) == ends.end() && at != 0;
    bool endsInside = std::find(ends.begin(), ends.end(), stop) == ends.end();
    // Bit 2 means the first byte continues an SDU, bit 1 that the last SDU goes on in the next
    // PDU. The SRB PDUs of 35, 1805 and 12 bytes with room 700 give fi 1, 3 and 2.
    auto fi = static_cast<std::uint8_t>((startsInside ? 2 : 0) | (endsInside ? 1 : 0));
    pdus.push_back(makeRlcPdu(format, sn++, fi, parts));
    at = stop;
  }
  return pdus;
}

TEST_F(ChainTest, UplinkPdusBecomeTheOriginalSdus) {
  Security s = upcoretest::protectedSecurity(2, 5, 6, 7);
  BearerConf d;
  d.rbId = 2;
  d.qci = 9;
  setUpUe(4, {d}, s);
  unsigned char* srbQueue = pst_ShmRlcMem[4].srb[0].ptrShmUlPDURQ;
  unsigned char* drbQueue = pst_ShmRlcMem[4].drb[1].ptrShmUlPDURQ;
  core2_.setUpUlQueue(srbQueue, 1024);
  core2_.setUpUlQueue(drbQueue, 1024);

  // Signalling: three RRC messages, one longer than 1,500 bytes.
  std::vector<Bytes> rrc = {upcoretest::sdu(30, 1), upcoretest::sdu(1800, 2), upcoretest::sdu(7, 3)};
  std::vector<Bytes> srbPdus;
  for (std::size_t i = 0; i < rrc.size(); ++i) {
    Bytes pdu(1 + rrc[i].size());
    pdu[0] = static_cast<std::uint8_t>(i);
    std::copy(rrc[i].begin(), rrc[i].end(), pdu.begin() + 1);
    std::uint32_t mac = 0;
    // COUNT equals i because the HFN is still 0; bearer 0 is RB id 1 minus 1. The MAC covers the
    // header and the plain SDU, so it must be computed before ciphering.
    f9_eia2(static_cast<std::uint32_t>(i), 0, 0, s.kRrcInt.data(), static_cast<std::uint32_t>(8 * pdu.size()), pdu.data(), &mac);
    std::uint8_t m[4];
    Crypto3gpp::macToBytes(mac, m);
    pdu.insert(pdu.end(), m, m + 4);
    // The MAC-I is ciphered with the SDU, while the header stays clear because the receiver reads
    // the SN from it first.
    f8_eea2(static_cast<std::uint32_t>(i), 0, 0, s.kRrcEnc.data(), static_cast<std::uint32_t>(8 * (pdu.size() - 1)),
            pdu.data() + 1, pdu.data() + 1);
    srbPdus.push_back(pdu);
  }
  auto srbRlc = segment(srbPdus, 700, RlcFormat::kAm);
  for (std::size_t i = 0; i < srbRlc.size(); ++i) core2_.postUl(srbQueue, static_cast<std::uint16_t>(i), srbRlc[i].bytes, srbRlc[i].hdrLen, srbRlc[i].dataLen);
  // segment numbers from 0, so the PDU count is one past the last SN posted.
  core2_.setVrR(srbQueue, static_cast<std::uint32_t>(srbRlc.size()));

  // User data: IP packets up to the MTU, each a 12-bit PDCP data PDU.
  std::vector<Bytes> ip = {upcoretest::sdu(1500, 4), upcoretest::sdu(40, 5), upcoretest::sdu(600, 6)};
  std::vector<Bytes> drbPdus;
  for (std::size_t i = 0; i < ip.size(); ++i) {
    Bytes pdu(2 + ip[i].size());
    pdu[0] = 0x80;
    pdu[1] = static_cast<std::uint8_t>(i);
    f8_eea2(static_cast<std::uint32_t>(i), 1, 0, s.kUpEnc.data(), static_cast<std::uint32_t>(8 * ip[i].size()), ip[i].data(),
            pdu.data() + 2);
    drbPdus.push_back(pdu);
  }
  auto drbRlc = segment(drbPdus, 900, RlcFormat::kAm);
  for (std::size_t i = 0; i < drbRlc.size(); ++i) core2_.postUl(drbQueue, static_cast<std::uint16_t>(i), drbRlc[i].bytes, drbRlc[i].hdrLen, drbRlc[i].dataLen);
  core2_.setVrR(drbQueue, static_cast<std::uint32_t>(drbRlc.size()));

  fn_Rlc_Reassembly_Self_ULNotify();
  EXPECT_EQ(fn_ReleaseRxPduBufferpool(), 0u) << "PDU buffers go back at once";
  EXPECT_EQ(poolFreeCount(rlc_pdu_pool), poolCounts().rlcPdu);

  // Fatal on mismatch, since the loop indexes posted by the RRC count.
  ASSERT_EQ(cellcore_.posted.size(), rrc.size());
  for (std::size_t i = 0; i < rrc.size(); ++i) {
    // UE 4 and the length are big-endian: 1800 becomes 7, 8.
    Bytes expected = {0, 4, 1, static_cast<std::uint8_t>(rrc[i].size() >> 8), static_cast<std::uint8_t>(rrc[i].size())};
    expected.insert(expected.end(), rrc[i].begin(), rrc[i].end());
    EXPECT_EQ(cellcore_.posted[i].sig, PdcpDataInd);
    EXPECT_EQ(cellcore_.posted[i].payload, expected) << i;
  }
  ASSERT_EQ(gtpu_.ul.size(), ip.size());
  for (std::size_t i = 0; i < ip.size(); ++i) {
    EXPECT_EQ(gtpu_.ul[i].sdu, ip[i]) << i;
    EXPECT_EQ(gtpu_.ul[i].key, pdcpDataIndKey(4, 2, static_cast<std::uint16_t>(ip[i].size())));
  }
  // Only SDUs submitted in sequence are counted here; the AM path delivers others without counting
  // them.
  EXPECT_EQ(stat(kUlSduToGtp), 3u);
}

}  // namespace
