// PDCP downlink: SRB PDUs from PdcpDataReq, DRB PDUs from GTP-U, storage, confirms and status
// reports; PDUs read back from the downlink SDU queue as core 2 reads them and checked
// against platform/crypto computed here independently.

#include <algorithm>
#include <functional>

#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::Security;

class DownlinkTest : public PdcpFixture {
 protected:
  Security eea2eia2(std::uint32_t algorithm = 2) { return upcoretest::protectedSecurity(algorithm, 1, 2, 3); }
  std::vector<l2phy::DlPdu> drainSrb(std::uint16_t u, std::uint8_t rb) { return core2_.drainDl(ue(u).srb[rb - 1].dlQueue); }
  std::vector<l2phy::DlPdu> drainDrb(std::uint16_t u, std::uint8_t rb) { return core2_.drainDl(drb(u, rb).dlQueue); }
  void sendDl(std::uint16_t u, std::uint8_t rb, const Bytes& sdu) {
    gtp_send_dl_data_to_pdcp(pdcpDataIndKey(u, rb, static_cast<std::uint16_t>(sdu.size())), sdu.data());
  }
  // The SRB PDU as TS 36.323 builds it, computed here with platform/crypto directly.
  Bytes expectedSrbPdu(const Security& s, std::uint32_t count, std::uint8_t rb, std::uint16_t sn, const Bytes& sdu) {
    Bytes pdu(1 + sdu.size());
    pdu[0] = static_cast<std::uint8_t>(sn & 0x1f);
    std::copy(sdu.begin(), sdu.end(), pdu.begin() + 1);
    std::uint32_t mac = 0;
    auto bits = static_cast<std::uint32_t>(8 * pdu.size());
    if (s.integrityAlgorithm == 1) {
      f9(count, (rb - 1u) << 27, 1, s.kRrcInt.data(), bits, pdu.data(), &mac);
    } else {
      f9_eia2(count, rb - 1u, 1, s.kRrcInt.data(), bits, pdu.data(), &mac);
    }
    std::uint8_t m[4];
    Crypto3gpp::macToBytes(mac, m);
    pdu.insert(pdu.end(), m, m + 4);
    bits = static_cast<std::uint32_t>(8 * (pdu.size() - 1));
    if (s.cipheringAlgorithm == 1) {
      f8(count, rb - 1u, 1, s.kRrcEnc.data(), bits, pdu.data() + 1, pdu.data() + 1);
    } else {
      f8_eea2(count, rb - 1u, 1, s.kRrcEnc.data(), bits, pdu.data() + 1, pdu.data() + 1);
    }
    return pdu;
  }
};

TEST_F(DownlinkTest, SrbPduCarriesMacIAndIsCipheredWithCount) {
  for (std::uint32_t algorithm : {1u, 2u}) {  // EEA1/EIA1 (SNOW 3G) and EEA2/EIA2 (AES)
    auto u = static_cast<std::uint16_t>(algorithm);
    Security s = eea2eia2(algorithm);
    setUpUe(u, {}, s);
    auto& srb1 = ue(u).srb[0];
    srb1.sn.Next_PDCP_TX_SN = 31;
    srb1.sn.TX_HFN = 2;
    Bytes sdu = upcoretest::sdu(40, 9);
    auto req = upcoretest::dataReq(u, 1, sdu);
    fn_pdcpDataReqProc(req.data(), req.size());
    fn_pdcpDataReqProc(req.data(), req.size());
    auto pdus = drainSrb(u, 1);
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(pdus[0].bytes, expectedSrbPdu(s, 95, 1, 31, sdu)) << algorithm;
    EXPECT_EQ(pdus[1].bytes, expectedSrbPdu(s, 3 * 32 + 0, 1, 0, sdu)) << algorithm;
    EXPECT_EQ(pdus[0].sn, 0) << "SRB elements carry SN 0";
    EXPECT_EQ(srb1.sn.TX_HFN, 3u);
    EXPECT_EQ(stat(integrityRow(algorithm) + 4), 2u);
  }
}

// A signalling bearer keeps its 5-bit SN through a reconfiguration, whatever SN size the
// entry names: the PDUs after it count on from where they were and wrap after 31, and the
// entry's discard time (code 5, 500 ms) is taken.
TEST_F(DownlinkTest, SrbReconfigurationKeepsTheFiveBitSn) {
  setUpUe(5);
  auto& srb1 = ue(5).srb[0];
  srb1.sn.Next_PDCP_TX_SN = 30;
  srb1.sn.TX_HFN = 4;
  BearerConf entry;
  entry.type = 0;
  entry.rbId = 1;
  entry.rlcMode = 0;
  entry.snSizeCode = 1;
  entry.discardCode = 5;
  auto req = upcoretest::reconfReq(5, {}, {}, {entry});
  fn_pdcpReconfReqProc(req.data(), req.size());
  ASSERT_EQ(lastPosted(PdcpReconfCnf)[2], 0);
  EXPECT_EQ(srb1.discardTimer, 5u);
  Bytes sdu = upcoretest::sdu(12, 3);
  auto data = upcoretest::dataReq(5, 1, sdu);
  for (int i = 0; i < 3; ++i) fn_pdcpDataReqProc(data.data(), data.size());
  auto pdus = drainSrb(5, 1);
  ASSERT_EQ(pdus.size(), 3u);
  const std::uint8_t sns[] = {30, 31, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    Bytes expected(1 + sdu.size() + 4, 0);
    expected[0] = sns[i];
    std::copy(sdu.begin(), sdu.end(), expected.begin() + 1);
    EXPECT_EQ(pdus[i].bytes, expected) << i;
  }
  EXPECT_EQ(srb1.sn.TX_HFN, 5u);
  EXPECT_EQ(srb1.sn.maxHfn, 0x7FFFFFFu);
}

TEST_F(DownlinkTest, WithoutIntegrityTheMacIIsZero) {
  setUpUe(1);
  Bytes sdu = upcoretest::sdu(10, 1);
  auto req = upcoretest::dataReq(1, 2, sdu);
  fn_pdcpDataReqProc(req.data(), req.size());
  auto pdus = drainSrb(1, 2);
  ASSERT_EQ(pdus.size(), 1u);
  Bytes expected(1 + sdu.size() + 4, 0);
  std::copy(sdu.begin(), sdu.end(), expected.begin() + 1);
  EXPECT_EQ(pdus[0].bytes, expected);
}

TEST_F(DownlinkTest, DataRequestsThatLieAboutTheirLengthAreRefused) {
  setUpUe(2);
  for (std::uint8_t claimed : {200, 11}) {  // far beyond the payload, and one byte beyond it
    auto req = upcoretest::dataReq(2, 1, upcoretest::sdu(10, 1));
    req[4] = claimed;
    fn_pdcpDataReqProc(req.data(), req.size());
    EXPECT_TRUE(drainSrb(2, 1).empty()) << int(claimed);
    EXPECT_TRUE(lines_.has("PdcpDataReq SDU length " + std::to_string(claimed) + " exceeds its payload (10 bytes): dropped\n"));
  }
  EXPECT_EQ(stat(kDlFailed), 2u);
}

TEST_F(DownlinkTest, AmDrbStoresAndAsksForConfirmUmDoesNot) {
  Security s = eea2eia2();
  BearerConf am, um;
  am.rbId = 1;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(3, {am, um}, s);
  Bytes sdu = upcoretest::sdu(100, 2);
  sendDl(3, 1, sdu);
  sendDl(3, 2, sdu);
  sendDl(3, 2, sdu);
  auto a = drainDrb(3, 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0].cnfReq);
  Bytes expected(2 + sdu.size(), 0);
  expected[0] = 0x80;
  f8_eea2(0, 0, 1, s.kUpEnc.data(), static_cast<std::uint32_t>(8 * sdu.size()), sdu.data(), expected.data() + 2);
  EXPECT_EQ(a[0].bytes, expected);
  EXPECT_EQ(drb(3, 1).storage.count, 1);
  // In HFN 5 the COUNT is HFN 5 above the 12-bit SN 7.
  drb(3, 1).sn.TX_HFN = 5;
  drb(3, 1).sn.Next_PDCP_TX_SN = 7;
  sendDl(3, 1, sdu);
  a = drainDrb(3, 1);
  ASSERT_EQ(a.size(), 1u);
  expected[0] = 0x80;
  expected[1] = 7;
  f8_eea2((5u << 12) | 7u, 0, 1, s.kUpEnc.data(), static_cast<std::uint32_t>(8 * sdu.size()), sdu.data(), expected.data() + 2);
  EXPECT_EQ(a[0].bytes, expected);
  auto u = drainDrb(3, 2);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_FALSE(u[0].cnfReq);
  EXPECT_EQ(u[1].sn, 1);
  EXPECT_EQ(drb(3, 2).storage.count, 0);
  EXPECT_EQ(drb(3, 2).sn.Next_PDCP_TX_SN, 2);
  // A 2,051-byte SDU: too long for a storage node on AM, sent on UM.
  Bytes big = upcoretest::sdu(2051, 3);
  sendDl(3, 1, big);
  sendDl(3, 2, big);
  EXPECT_TRUE(drainDrb(3, 1).empty());
  EXPECT_EQ(drainDrb(3, 2).size(), 1u);
}

// Each DRB's PDU at the top of its SN and HFN space, then the first after the wrap: the header
// of its SN length, the body ciphered with COUNT 0xFFFFFFFF and then 0, the next SN 1 of HFN 0.
TEST_F(DownlinkTest, DrbPdusAtTheTopOfTheirSpaceAndAfterTheWrap) {
  BearerConf am, um12, um7;
  um12.rbId = 2;
  um12.rlcMode = 1;
  um12.qci = 8;
  um7.rbId = 3;
  um7.rlcMode = 1;
  um7.snSizeCode = 0;
  um7.qci = 1;
  um7.rlcParam = 0;
  const Security s = eea2eia2();
  setUpUe(7, {am, um12, um7}, s);
  const struct {
    const char* what;
    std::uint8_t rb;
    unsigned bits;
  } cases[] = {{"AM, 12-bit SNs", 1, 12}, {"UM, 12-bit SNs", 2, 12}, {"UM, 7-bit SNs", 3, 7}};
  const Bytes sdu = upcoretest::sdu(24, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& b = drb(7, c.rb);
    b.sn.Next_PDCP_TX_SN = b.sn.Maximum_PDCP_SN;
    b.sn.TX_HFN = b.sn.maxHfn;
    sendDl(7, c.rb, sdu);
    sendDl(7, c.rb, sdu);
    const auto pdus = drainDrb(7, c.rb);
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(pdus[0].cnfReq, c.rb == 1) << "an AM PDU asks for its confirm up to the last SN";
    for (std::size_t i = 0; i < 2; ++i) {
      const std::uint32_t count = i == 0 ? 0xFFFFFFFFu : 0u;
      const auto sn = static_cast<std::uint16_t>(i == 0 ? (1u << c.bits) - 1 : 0);
      Bytes expected = c.bits == 12 ? Bytes{static_cast<std::uint8_t>(0x80 | (sn >> 8)), static_cast<std::uint8_t>(sn)}
                                    : Bytes{static_cast<std::uint8_t>(0x80 | sn)};
      Bytes body(sdu.size());
      Crypto3gpp::cipher(Crypto3gpp::Cipher::Eea2, count, c.rb - 1u, 1, s.kUpEnc.data(),
                         static_cast<std::uint32_t>(8 * sdu.size()), sdu.data(), body.data());
      expected.insert(expected.end(), body.begin(), body.end());
      EXPECT_EQ(pdus[i].bytes, expected) << i;
    }
    EXPECT_EQ(b.sn.Next_PDCP_TX_SN, 1);
    EXPECT_EQ(b.sn.TX_HFN, 0u);
  }
}

TEST_F(DownlinkTest, HandoverStatesSteerNewData) {
  BearerConf d;
  setUpUe(4, {d});
  RecordingHandover rec;
  setHandoverPort(&rec);
  Bytes sdu = upcoretest::sdu(20, 4);
  struct Case {
    std::uint32_t state;
    bool dlForwarding, endMarker;
    std::size_t queued, stored, forwarded, held;
  } cases[] = {{1, false, false, 0, 1, 0, 0}, {2, false, false, 0, 0, 0, 0}, {2, true, false, 0, 0, 1, 0},
               {3, false, false, 0, 0, 0, 1}, {0, false, true, 0, 0, 0, 1}, {0, false, false, 1, 1, 0, 0}};
  for (const auto& c : cases) {
    ue(4).eHoStatus = c.state;
    drb(4, 1).dlForwarding = c.dlForwarding;
    drb(4, 1).endMarkerPending = c.endMarker;
    gtpu_.fwd.clear();
    rec.heldFor.clear();
    releaseWholeQueue(drb(4, 1).storage);
    sendDl(4, 1, sdu);
    EXPECT_EQ(drainDrb(4, 1).size(), c.queued) << c.state;
    EXPECT_EQ(drb(4, 1).storage.count, c.stored) << c.state;
    EXPECT_EQ(gtpu_.fwd.size(), c.forwarded) << c.state;
    EXPECT_EQ(rec.heldFor.size(), c.held) << c.state;
  }
  ASSERT_EQ(gtpu_.fwd.size(), 0u);
  ue(4).eHoStatus = 2;
  drb(4, 1).dlForwarding = true;
  sendDl(4, 1, sdu);
  ASSERT_EQ(gtpu_.fwd.size(), 1u);
  EXPECT_EQ(gtpu_.fwd[0].key, fwdDescriptor(4, 1, false, kNoSn, 20));  // no SN: a new SDU
  EXPECT_EQ(gtpu_.fwd[0].sdu, sdu);
}

// A UM bearer whose SN size code was refused has no PDU format: each SDU fails, its lines
// under the limit (a burst, then one a second), however many SDUs the SGW sends.
TEST_F(DownlinkTest, SdusOnABearerWithoutPduFormatPrintTheirLinesUnderTheLimit) {
  BearerConf um;
  um.rlcMode = 1;
  um.snSizeCode = 2;  // neither 7 nor 12 bits
  setUpUe(4, {um});
  lines_.clear();
  for (int i = 0; i < 500; ++i) sendDl(4, 1, upcoretest::sdu(40, 1));
  EXPECT_EQ(lines_.count("Wrong Pdu Format = 0 \n"), 10u);
  EXPECT_EQ(lines_.count("RLCDataPduProc Failure!!"), 1u);
  EXPECT_LE(lines_.all().size(), 11u);
}

// What a handover brings and PDCP drops prints its line in a burst of eight, then one a second
// with the count held back.
TEST_F(DownlinkTest, DroppedHandoverDataPrintsItsLinesInBurstsOfEight) {
  setUpUe(4, {BearerConf{}});
  const Bytes sdu = upcoretest::sdu(10, 2);
  const std::string line = "Forwarded UL SDU of UE 4 RB 1 without a valid SN dropped\n";
  for (int i = 0; i < 11; ++i) gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(4, 1, false, 0, 10), sdu.data());
  EXPECT_EQ(lines_.all(), std::vector<std::string>(8, line));
  gNowNs += 1000000000ull;
  lines_.clear();
  gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(4, 1, false, 0, 10), sdu.data());
  std::string counted = line;
  counted.insert(counted.size() - 1, " [3 more suppressed]");
  EXPECT_EQ(lines_.all(), std::vector<std::string>{counted});
}

// An SDU in GTP-U's pool buffer that PDCP refuses stays GTP-U's to give back, with its line.
TEST_F(DownlinkTest, RefusedPooledSdusStayTheCallers) {
  setUpUe(5, {BearerConf{}});
  struct Case {
    const char* what;
    std::uint16_t ue;
    std::uint8_t rb;
    std::uint16_t length;
    const char* line;
  } cases[] = {
      {"a UE without entity", 30, 1, 20, "CPDCP UE DB Getting Failure  UE ID = 30 \n"},
      {"a DRB not set up", 5, 3, 20, "Wrong Data Req cause = 4 \n"},
      {"an empty SDU", 5, 1, 0, " Data Length 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::resetRateLimits();
    lines_.clear();
    unsigned char* buffer = alloc_fixed_size_buf(rlc_sdu_pool);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer + kDlSduHeadroom, 0x45, c.length);
    EXPECT_FALSE(gtp_send_dl_pool_buffer_to_pdcp(pdcpDataIndKey(c.ue, c.rb, c.length), buffer));
    EXPECT_EQ(lines_.count(c.line), 1u);
    EXPECT_TRUE(core2_.drainDl(drb(5, 1).dlQueue).empty());
    free_fixed_size_buf(rlc_sdu_pool, buffer);
  }
}

// A pooled SDU that PDCP takes but does not queue towards core 2 stays GTP-U's buffer, whatever
// else became of the SDU: held, stored, forwarded, refused by the queue's admission, too long
// for a stored copy, past the storage limit, or without a storage buffer.
TEST_F(DownlinkTest, APooledSduThatIsNotQueuedStaysTheCallers) {
  BearerConf um;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 1;  // 32 slots: the 17th SDU is not admitted
  um.rlcParam = 0;
  setUpUe(5, {BearerConf{}, um});
  RecordingHandover rec;
  setHandoverPort(&rec);
  std::vector<unsigned char*> taken;
  const std::function<void()> none = [] {};
  struct Row {
    const char* what;
    std::uint8_t rb;
    std::uint16_t length;
    std::function<void()> before, after;
  } rows[] = {
      {"held at a target", 1, 20, [this] { ue(5).eHoStatus = 3; }, [this] { ue(5).eHoStatus = 0; releaseWholeQueue(drb(5, 1).held); }},
      {"stored after the SN status was reported", 1, 20, [this] { ue(5).eHoStatus = 1; },
       [this] { ue(5).eHoStatus = 0; releaseWholeQueue(drb(5, 1).storage); }},
      {"forwarded by a source", 1, 20, [this] { ue(5).eHoStatus = 2; drb(5, 1).dlForwarding = true; },
       [this] { ue(5).eHoStatus = 0; drb(5, 1).dlForwarding = false; }},
      {"not admitted by the queue", 2, 20,
       [this] { for (int i = 0; i < 16; ++i) sendDl(5, 2, upcoretest::sdu(20, 1)); },
       [this] { drainDrb(5, 2); }},
      {"an AM SDU of 2,051 bytes", 1, 2051, none, none},
      {"an AM SDU past the storage limit", 1, 20,
       [this] {
         std::uint8_t x = 1;
         for (int i = 0; i < 2044; ++i) fn_FirstInputQue(drb(5, 1).storage, 1, &x, static_cast<std::uint16_t>(i), 0);
       },
       none},
      {"an AM SDU without a storage buffer", 1, 20,
       [&taken] { while (unsigned char* b = alloc_fixed_size_buf(pdcp_stQ_pool)) taken.push_back(b); },
       [&taken] {
         for (unsigned char* b : taken) free_fixed_size_buf(pdcp_stQ_pool, b);
         taken.clear();
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.before();
    unsigned char* buffer = alloc_fixed_size_buf(rlc_sdu_pool);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer + kDlSduHeadroom, 0x45, r.length);
    EXPECT_FALSE(gtp_send_dl_pool_buffer_to_pdcp(pdcpDataIndKey(5, r.rb, r.length), buffer));
    EXPECT_TRUE(drainDrb(5, 1).empty());
    free_fixed_size_buf(rlc_sdu_pool, buffer);
    r.after();
    releaseWholeQueue(drb(5, 1).storage);
  }
}

// A pooled SDU is built into its own buffer, and the buffer goes with the PDU, only on a bearer
// without header compression: a compressed PDU is built elsewhere and the buffer stays GTP-U's.
TEST_F(DownlinkTest, APooledBufferGoesWithItsPduOnlyWithoutCompression) {
  BearerConf plain;
  BearerConf compressed;
  compressed.rbId = 2;
  compressed.qci = 8;
  compressed.headerCompression = 1;
  setUpUe(6, {plain, compressed});
  for (std::uint8_t rb : {1, 2}) {
    SCOPED_TRACE(int(rb));
    unsigned char* buffer = alloc_fixed_size_buf(rlc_sdu_pool);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer + kDlSduHeadroom, 0, 40);
    buffer[kDlSduHeadroom] = 0x45;  // an IPv4 header, so that ROHC takes it
    const bool taken = gtp_send_dl_pool_buffer_to_pdcp(pdcpDataIndKey(6, rb, 40), buffer);
    EXPECT_EQ(taken, rb == 1);
    EXPECT_EQ(core2_.drainDl(drb(6, rb).dlQueue).size(), 1u) << "the PDU is queued either way";
    if (!taken) free_fixed_size_buf(rlc_sdu_pool, buffer);
  }
}

// A compressed PDU is at most 2,050 bytes, header included: the SDU whose compressed form
// would be one byte longer is dropped with its line and takes no SN. (The first packets of a
// ROHC context carry three bytes in front of the SDU.)
TEST_F(DownlinkTest, ACompressedPduIsAtMost2050Bytes) {
  BearerConf compressed;
  compressed.headerCompression = 1;
  setUpUe(6, {compressed});
  auto ipPacket = [](std::size_t n) {
    Bytes b(n, 0);
    b[0] = 0x45;  // an IPv4 header, so that ROHC takes it
    return b;
  };
  sendDl(6, 1, ipPacket(2046));
  EXPECT_EQ(lines_.count("Packet Compression Failure. Compressed Packet size : 0\n"), 1u);
  EXPECT_TRUE(drainDrb(6, 1).empty());
  EXPECT_EQ(drb(6, 1).sn.Next_PDCP_TX_SN, 0);
  sendDl(6, 1, ipPacket(2045));
  const auto sent = drainDrb(6, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes.size(), 2050u);
}

TEST_F(DownlinkTest, AFailedPutKeepsNeitherTheSnNorTheStoredCopy) {
  BearerConf d;
  setUpUe(5, {d});
  Bytes sdu = upcoretest::sdu(20, 5);
  sendDl(5, 1, sdu);
  EXPECT_EQ(drb(5, 1).storage.count, 1);
  // No RLC SDU buffer left: the put fails after the copy was stored.
  std::vector<unsigned char*> taken;
  while (unsigned char* b = alloc_fixed_size_buf(rlc_sdu_pool)) taken.push_back(b);
  sendDl(5, 1, sdu);
  EXPECT_EQ(drb(5, 1).storage.count, 1);
  EXPECT_EQ(drb(5, 1).sn.Next_PDCP_TX_SN, 1);
  for (auto* b : taken) free_fixed_size_buf(rlc_sdu_pool, b);
  taken.clear();
  sendDl(5, 1, sdu);
  EXPECT_EQ(drb(5, 1).storage.count, 2);
  EXPECT_EQ(nodeSn(drb(5, 1).storage.tail), 1) << "the next SDU takes the SN, once";
  // A UM bearer stores no copy: its failed put takes nothing from what its storage holds (here
  // an SDU a handover left there).
  BearerConf um;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(6, {um});
  const std::uint8_t held[4] = {0x45};
  ASSERT_EQ(fn_StorePdcpDataQue(drb(6, 2), 4, held, kNoSn, kNoHfn), 0);
  while (unsigned char* b = alloc_fixed_size_buf(rlc_sdu_pool)) taken.push_back(b);
  sendDl(6, 2, sdu);
  EXPECT_EQ(drb(6, 2).storage.count, 1);
  EXPECT_EQ(drb(6, 2).sn.Next_PDCP_TX_SN, 0);
  for (auto* b : taken) free_fixed_size_buf(rlc_sdu_pool, b);
}

TEST_F(DownlinkTest, StorageLimitReleasesWhenCore2HasNothingQueued) {
  BearerConf d;  // QCI 9: admits while fewer than 2,044 are stored
  setUpUe(6, {d});
  std::uint8_t x = 1;
  for (int i = 0; i < 2044; ++i) ASSERT_EQ(fn_FirstInputQue(drb(6, 1).storage, 1, &x, static_cast<std::uint16_t>(i), 0), 0);
  sendDl(6, 1, upcoretest::sdu(10, 1));
  EXPECT_EQ(drb(6, 1).storage.count, 0) << "the downlink queue was empty: everything released";
  EXPECT_EQ(stat(kDlStorageDrop), 1u);
}

// The SDUs the admission turns away are counted in upcore's own RLC word (not exported),
// beside the per-QCI count of SDUs received, which counts them too.
TEST_F(DownlinkTest, AdmissionStopsWithFifteenSlotsFreeAndCountsWhatItRefuses) {
  BearerConf d;
  d.qci = 1;  // 32 slots
  d.rlcMode = 1;
  d.rlcParam = 0;
  setUpUe(7, {d});
  const std::uint32_t received = gstpdcpqcistats().get(4 * (10 + 1)), admitted = stat(kDlSduRecv);
  const std::uint32_t receivedBytes = gstpdcpqcistats().get(4 * (60 + 1));
  for (int i = 0; i < 20; ++i) sendDl(7, 1, upcoretest::sdu(10, 1));
  EXPECT_EQ(drb(7, 1).sn.Next_PDCP_TX_SN, 16);
  EXPECT_EQ(gstpdcpqcistats().get(4 * (10 + 1)) - received, 20u);
  EXPECT_EQ(gstpdcpqcistats().get(4 * (60 + 1)) - receivedBytes, 20u * 10u) << "and their bytes";
  EXPECT_EQ(stat(kDlSduRecv) - admitted, 16u);
  EXPECT_EQ(gRlcStats().get(4 * kRlcDlAdmissionRefused), 4u);
}

// A PdcpDataReq is taken only while more than 16 buffers of the RLC SDU pool are free: the
// pool is drained to each count around that edge with buffers held here.
TEST_F(DownlinkTest, SrbDataReqNeedsMoreThanSixteenFreeSduBuffers) {
  struct Case {
    std::uint32_t free;
    bool sent;
  } cases[] = {{18, true}, {17, true}, {16, false}, {15, false}};
  setUpUe(8);
  auto req = upcoretest::dataReq(8, 1, upcoretest::sdu(20, 3));
  for (const auto& c : cases) {
    std::vector<unsigned char*> held;
    while (poolFreeCount(rlc_sdu_pool) > c.free) held.push_back(alloc_fixed_size_buf(rlc_sdu_pool));
    ASSERT_EQ(poolFreeCount(rlc_sdu_pool), c.free);
    fn_pdcpDataReqProc(req.data(), req.size());
    EXPECT_EQ(drainSrb(8, 1).size(), c.sent ? 1u : 0u) << c.free << " buffers free";
    for (unsigned char* b : held) free_fixed_size_buf(rlc_sdu_pool, b);
  }
}

// RLC's confirm record names the bearer kind, then the DRB: a confirm of a UE's second DRB
// drains that DRB's storage and leaves the first one's.
TEST_F(DownlinkTest, AConfirmDrainsTheStorageOfTheDrbItNames) {
  BearerConf first, second;
  first.rbId = 1;
  second.rbId = 2;
  setUpUe(9, {first, second});
  std::uint8_t x = 1;
  for (std::uint8_t rb : {1, 2}) {
    for (std::uint16_t sn : {3, 4, 8}) fn_FirstInputQue(drb(9, rb).storage, 1, &x, sn, 0);
  }
  const std::uint8_t record[6] = {0, 9, 1, 2, 0, 4};
  lines_.clear();
  fn_CulbRlcDataCnf(record);
  EXPECT_TRUE(lines_.all().empty()) << "stopping at SN 8 is a debug line only";
  EXPECT_EQ(drb(9, 2).storage.count, 1);
  EXPECT_EQ(nodeSn(drb(9, 2).storage.head), 8);
  EXPECT_EQ(drb(9, 1).storage.count, 3);
}

TEST_F(DownlinkTest, ConfirmReleasesUpToTheMui) {
  BearerConf d;
  d.qci = 5;
  setUpUe(8, {d});
  auto& b = drb(8, 1);
  std::uint8_t x = 1;
  b.sn.TX_HFN = 3;
  for (std::uint16_t sn : {4090, 4095}) fn_FirstInputQue(b.storage, 1, &x, sn, 2);
  for (std::uint16_t sn : {5, 10, 11}) fn_FirstInputQue(b.storage, 1, &x, sn, 3);
  std::uint8_t record[6] = {0, 8, 1, 1, 0, 10};
  fn_CulbRlcDataCnf(record);
  ASSERT_EQ(b.storage.count, 1);
  EXPECT_EQ(nodeSn(b.storage.head), 11);
  record[4] = 0x10;
  fn_CulbRlcDataCnf(record);
  EXPECT_TRUE(lines_.has("Mui of Cfm is out of range. MUI=4106\n"));
  // MUI 4095, the last SN, is in range: it confirms SN 11 of the current HFN too.
  record[4] = 0x0F;
  record[5] = 0xFF;
  lines_.clear();
  fn_CulbRlcDataCnf(record);
  EXPECT_EQ(b.storage.count, 0);
  EXPECT_TRUE(lines_.all().empty());
}

// One confirm releases at most as many stored SDUs as the bearer's QCI queue holds (32 for
// QCI 3): of 40 confirmed, 8 stay until the next confirm.
TEST_F(DownlinkTest, AConfirmReleasesAtMostTheQueueDepthOfItsQci) {
  BearerConf d;
  d.qci = 3;
  setUpUe(8, {d});
  auto& b = drb(8, 1);
  std::uint8_t x = 1;
  for (std::uint16_t sn = 0; sn < 40; ++sn) fn_FirstInputQue(b.storage, 1, &x, sn, 0);
  const std::uint8_t record[6] = {0, 8, 1, 1, 0, 39};
  fn_CulbRlcDataCnf(record);
  ASSERT_EQ(b.storage.count, 8);
  EXPECT_EQ(nodeSn(b.storage.head), 32);
  fn_CulbRlcDataCnf(record);
  EXPECT_EQ(b.storage.count, 0);
}

TEST_F(DownlinkTest, StatusReportBitmap) {
  BearerConf d;
  setUpUe(9, {d});
  auto& b = drb(9, 1);
  b.Last_Submitted_PDCP_RX_SN = 4094;  // FMS 4095, the last SN before the wrap
  fn_StatusReportSend(b);
  b.Last_Submitted_PDCP_RX_SN = 4095;
  b.lastSubmittedHfn = 0;
  fn_StatusReportSend(b);
  std::uint8_t x = 1;
  for (std::uint16_t sn : {1, 8, 9}) fn_StoreRlcRxQue(b, 1, &x, sn, 5);
  fn_StatusReportSend(b);
  auto pdus = drainDrb(9, 1);
  ASSERT_EQ(pdus.size(), 3u);
  EXPECT_EQ(pdus[0].bytes, (Bytes{0x0F, 0xFF}));
  EXPECT_EQ(pdus[1].bytes, (Bytes{0x00, 0x00}));
  EXPECT_EQ(pdus[2].bytes, (Bytes{0x00, 0x00, 0x81, 0x80}));
  EXPECT_EQ(pdus[2].sn, 0xFFFF);
  EXPECT_FALSE(pdus[2].cnfReq) << "a status report is confirmed by nobody";
}

// A status report first delivers the forwarded SDUs that follow the last one submitted: its FMS
// is the first SN still missing after them.
TEST_F(DownlinkTest, AStatusReportFirstDeliversWhatFollowsTheLastSubmitted) {
  setUpUe(9, {BearerConf{}});
  auto& b = drb(9, 1);
  b.Last_Submitted_PDCP_RX_SN = 100;
  b.lastSubmittedHfn = 5;
  std::uint8_t x = 1;
  for (std::uint16_t sn : {101, 103}) fn_StoreRlcRxQue(b, 1, &x, sn, 5);
  fn_StatusReportSend(b);
  EXPECT_EQ(gtpu_.ul.size(), 1u) << "SN 101";
  auto pdus = drainDrb(9, 1);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0].bytes, (Bytes{0x00, 102, 0x80})) << "FMS 102, SN 103 received";
}

// The bitmap reaches 2048 SNs past the FMS and no further (TS 36.323 6.2.6): with FMS 0, SN
// 2048 is the last bit of the 256th octet; SN 2049 is beyond the window and left out.
TEST_F(DownlinkTest, StatusReportBitmapEndsAt2048SnsPastTheFms) {
  BearerConf d;
  setUpUe(11, {d});
  auto& b = drb(11, 1);
  b.Last_Submitted_PDCP_RX_SN = 4095;  // FMS 0
  b.lastSubmittedHfn = 0;
  std::uint8_t x = 1;
  for (std::uint16_t sn : {2, 2048, 2049}) fn_StoreRlcRxQue(b, 1, &x, sn, 5);
  fn_StatusReportSend(b);
  auto pdus = drainDrb(11, 1);
  ASSERT_EQ(pdus.size(), 1u);
  Bytes expected(2 + 256, 0);
  expected[2] = 0x40;    // SN 2: bit 2 of the bitmap
  expected[257] = 0x01;  // SN 2048: bit 2048
  EXPECT_EQ(pdus[0].bytes, expected);
}

// Re-establishment resets each unacknowledged bearer's counters to the start of its SN space:
// a 7-bit bearer's last submitted SN is 127 in HFN 0x1FFFFFF, a 12-bit one's 4095 in 0xFFFFF.
TEST_F(DownlinkTest, ReEstablishmentResetsUmCountersForTheirSnLength) {
  BearerConf seven, twelve;
  seven.rbId = 1;
  seven.rlcMode = 1;
  seven.snSizeCode = 0;
  seven.qci = 1;
  seven.rlcParam = 0;
  twelve = seven;
  twelve.rbId = 2;
  twelve.snSizeCode = 1;
  twelve.qci = 2;
  setUpUe(12, {seven, twelve});
  for (std::uint8_t rb : {1, 2}) {
    auto& b = drb(12, rb);
    b.sn.Next_PDCP_RX_SN = b.sn.Next_PDCP_TX_SN = 17;
    b.sn.RX_HFN = b.sn.TX_HFN = 3;
    b.Last_Submitted_PDCP_RX_SN = 16;
    b.lastSubmittedHfn = 3;
  }
  auto req = upcoretest::ueOnlyReq(12);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  const struct {
    std::uint8_t rb;
    std::uint16_t lastSn;
    std::uint32_t lastHfn;
  } expected[] = {{1, 127, 0x1FFFFFF}, {2, 4095, 0xFFFFF}};
  for (const auto& e : expected) {
    const auto& b = drb(12, e.rb);
    EXPECT_EQ(b.sn.Next_PDCP_RX_SN, 0) << int{e.rb};
    EXPECT_EQ(b.sn.Next_PDCP_TX_SN, 0) << int{e.rb};
    EXPECT_EQ(b.sn.RX_HFN, 0u) << int{e.rb};
    EXPECT_EQ(b.sn.TX_HFN, 0u) << int{e.rb};
    EXPECT_EQ(b.Last_Submitted_PDCP_RX_SN, e.lastSn) << int{e.rb};
    EXPECT_EQ(b.lastSubmittedHfn, e.lastHfn) << int{e.rb};
  }
}

TEST_F(DownlinkTest, ReEstablishmentSendsStatusReportThenStoredSdus) {
  BearerConf am, um;
  am.rbId = 1;
  am.statusReport = 1;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(10, {am, um});
  for (int i = 0; i < 3; ++i) sendDl(10, 1, upcoretest::sdu(10, static_cast<std::uint8_t>(i)));
  sendDl(10, 2, upcoretest::sdu(10, 7));
  std::uint8_t x = 1;
  fn_FirstInputQue(drb(10, 2).storage, 1, &x, 0, 0);
  auto req = upcoretest::ueOnlyReq(10);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  auto a = drainDrb(10, 1);
  ASSERT_EQ(a.size(), 4u) << "the earlier PDUs were emptied; report + three stored SDUs";
  EXPECT_EQ(a[0].sn, 0xFFFF);
  EXPECT_EQ(a[1].sn, 0);
  EXPECT_EQ(a[3].sn, 2);
  EXPECT_TRUE(drainDrb(10, 2).empty());
  EXPECT_EQ(drb(10, 2).storage.count, 1) << "UM storage untouched";
  EXPECT_EQ(drb(10, 2).sn.Next_PDCP_TX_SN, 0);
}

// The SGW's datagrams decide how often an SDU from GTP-U is refused: the lines of the first
// refused SDU are printed, then those of one SDU a second with the count held back.
TEST_F(DownlinkTest, RefusedSdusFromGtpuPrintTheirLinesOncePerSecond) {
  const Bytes sdu = upcoretest::sdu(10, 3);
  const std::vector<std::string> lines = {"UE does not have been established: ueid: 40\n",
                                          "CPDCP UE DB Getting Failure  UE ID = 40 \n"};
  for (int i = 0; i < 500; ++i) sendDl(40, 1, sdu);
  EXPECT_EQ(lines_.all(), lines);
  EXPECT_EQ(stat(kDlFailed), 500u);
  gNowNs += 1000000000ull;
  lines_.clear();
  sendDl(40, 1, sdu);
  std::vector<std::string> counted = lines;
  counted.front().insert(counted.front().size() - 1, " [499 more suppressed]");
  EXPECT_EQ(lines_.all(), counted);
}

// An SDU PDCP keeps (an AM DRB's stored copy, and at a target UE the forwarded downlink and
// uplink SDUs and the new SDUs it holds) needs a buffer of the storage pool: with the pool
// exhausted each is refused with the pool's lines (the first naming the queue's procedure) and
// its own, and counted; with a buffer each is kept without a line.
TEST_F(DownlinkTest, AnSduKeptWithoutAStorageBufferIsRefusedWithItsLines) {
  setUpUe(1, amAndSevenBitUm());
  const Bytes sdu = upcoretest::sdu(10, 4);
  const std::uint32_t discards = gstpdcpqcistats().get(4 * 9);
  struct Row {
    const char* what;
    std::uint32_t hoState;
    std::function<void()> event;
    const PdcpSduQueue* queue;
    const char* procedure;           // the queue's, named in the pool's first line
    Moved moved;                     // with the pool exhausted
    std::vector<std::string> lines;  // after the pool's line naming its caller and line
  } rows[] = {
      {"AM DRB SDU from GTP-U", 0, [&] { sendDl(1, 1, sdu); }, &drb(1, 1).storage, "fn_FirstInputQue: ",
       {{qciWord(9), 1}, {qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10},
        {pdcpAt(kDlFailed), 1}},
       {"Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL", "RLC Data Insert Que Failure !!"}},
      {"forwarded downlink SDU at the target", 3,
       [&] { gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(1, 1, true, 5, 10), sdu.data()); }, &drb(1, 1).storage,
       "fn_FirstInputQue: ", {{pdcpAt(kDlFailed), 1}},
       {"Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL", "RLC Data Insert Que Failure !!",
        "StorePdcpDataInQue Failure!! "}},
      {"forwarded uplink SDU at the target", 3,
       [&] { gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(1, 1, true, 5, 10), sdu.data()); }, &drb(1, 1).stRlcRxQue,
       "fn_FirstInputQue: ", {},
       {"Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL", "Store SDU in stRlcRxQue Failure!! "}},
      {"new DRB SDU held at the target", 3, [&] { sendDl(1, 1, sdu); }, &drb(1, 1).held, "fn_FirstInputQueSdu: ",
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"Can't allocate Data Buffer from PDCP STORAGE QUEUE POOL", "New Data Buffering Failure!!"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ue(1).eHoStatus = r.hoState;
    std::vector<unsigned char*> taken;
    while (unsigned char* b = alloc_fixed_size_buf(pdcp_stQ_pool)) taken.push_back(b);
    upcore::resetRateLimits();
    lines_.clear();
    CounterSnapshot before;
    r.event();
    EXPECT_EQ(before.moved(), r.moved);
    std::vector<std::string> lines = lines_.all();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind(r.procedure, 0), 0u) << lines.front();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), r.lines);
    EXPECT_EQ(r.queue->count, 0);
    for (unsigned char* b : taken) free_fixed_size_buf(pdcp_stQ_pool, b);
    lines_.clear();
    r.event();
    EXPECT_EQ(lines_.all(), std::vector<std::string>{});
    EXPECT_EQ(r.queue->count, 1);
    releaseWholeQueue(drb(1, 1).storage);
    releaseWholeQueue(drb(1, 1).stRlcRxQue);
    fn_RelQueSduPool(drb(1, 1));
    core2_.drainDl(drb(1, 1).dlQueue);
  }
  ue(1).eHoStatus = 0;
  gstpdcpqcistats().set(4 * 9, discards);  // the QCI counters outlive a start: later tests count from here
}

// Each downlink event, taken or refused, with every counter it moves (and none other) and every
// line it prints: an SRB SDU of each algorithm pair (the SRB row counts EIA0 and EEA0 too), a
// DRB SDU of each RLC mode and algorithm (a DRB counts only a cipher it ran), and each refusal.
TEST_F(DownlinkTest, EveryDownlinkEventMovesItsCountersAndPrintsItsLines) {
  setUpUe(1, amAndSevenBitUm());
  setUpUe(2, amAndSevenBitUm(), eea2eia2(1));
  setUpUe(3, amAndSevenBitUm(), eea2eia2(2));
  setUpUe(63, amAndSevenBitUm());
  const Bytes sdu = upcoretest::sdu(10, 4);
  auto srbReq = [](const Bytes& req) { return [req] { fn_pdcpDataReqProc(req.data(), req.size()); }; };
  auto drbSdu = [this](std::uint16_t u, std::uint8_t rb, const Bytes& s) { return [this, u, rb, s] { sendDl(u, rb, s); }; };
  auto rlcMode2 = [this](std::function<void()> event) {
    return [this, event] {
      drb(1, 1).rlcMode = 2;
      event();
      drb(1, 1).rlcMode = 0;
    };
  };
  // The event while RLC_SDU_POOL has exactly 16 free buffers, the rest held here.
  auto sduPoolAtSixteen = [](std::function<void()> event) {
    return [event] {
      std::vector<unsigned char*> held;
      while (poolFreeCount(rlc_sdu_pool) > 16) held.push_back(alloc_fixed_size_buf(rlc_sdu_pool));
      ASSERT_EQ(poolFreeCount(rlc_sdu_pool), 16u);
      event();
      for (unsigned char* b : held) free_fixed_size_buf(rlc_sdu_pool, b);
    };
  };
  auto heldFull = [this](std::function<void()> event) {
    return [this, event] {
      ue(1).eHoStatus = 3;
      PdcpSduQueue held = drb(1, 1).held;
      drb(1, 1).held.count = sduq::kHeldLimit;
      event();
      EXPECT_EQ(drb(1, 1).held.count, sduq::kHeldLimit);
      drb(1, 1).held = held;
      ue(1).eHoStatus = 0;
    };
  };
  // UE 1's DRB 1 at a target whose held queue holds 2,048 SDUs, one below its limit.
  auto heldOneBelowFull = [this](std::function<void()> event) {
    return [this, event] {
      ue(1).eHoStatus = 3;
      auto& d = drb(1, 1);
      d.held.count = sduq::kHeldLimit - 1;
      event();
      EXPECT_EQ(d.held.count, sduq::kHeldLimit);
      fn_RelQueSduPool(d);
      ue(1).eHoStatus = 0;
    };
  };
  // UE 1's DRB 1 after its SN status was reported, its storage `stored` SDUs deep (QCI 9: 2,048 at most).
  auto storedAfterSnStatus = [this](std::uint16_t stored, std::function<void()> event) {
    return [this, stored, event] {
      ue(1).eHoStatus = 1;
      auto& d = drb(1, 1);
      releaseWholeQueue(d.storage);  // what the rows before left stored
      const std::uint8_t x = 1;
      for (std::uint16_t i = 0; i < stored; ++i) ASSERT_EQ(fn_FirstInputQue(d.storage, 1, &x, i, 0), 0);
      event();
      EXPECT_EQ(d.storage.count, stored < 2048 ? stored + 1 : stored);
      releaseWholeQueue(d.storage);
      ue(1).eHoStatus = 0;
    };
  };
  // RLC's confirm record: UE, bearer kind, DRB, MUI.
  auto rlcConfirm = [](std::uint16_t ue, std::uint8_t rb, std::uint16_t mui) {
    return [=] {
      const std::uint8_t record[6] = {static_cast<std::uint8_t>(ue >> 8), static_cast<std::uint8_t>(ue), 1, rb,
                                      static_cast<std::uint8_t>(mui >> 8), static_cast<std::uint8_t>(mui)};
      fn_CulbRlcDataCnf(record);
    };
  };
  // UE 1's DRB 1 with a storage header that counts SDUs it has no nodes for.
  auto storageBroken = [this](std::function<void()> event) {
    return [this, event] {
      auto& d = drb(1, 1);
      releaseWholeQueue(d.storage);
      d.storage.count = 5;
      event();
      d.storage = PdcpSduQueue{};
    };
  };
  auto handedIn = [this](std::function<void()> event) {
    return [this, event] {
      ue(1).eHoStatus = 3;
      event();
      ue(1).eHoStatus = 0;
      EXPECT_EQ(drb(1, 1).held.count, 1);
    };
  };
  // The event in a handover state (and with the handover trace on), UE 1's DRB 1 with an end
  // marker pending or not.
  auto inState = [this](std::uint32_t state, bool trace, bool endMarker, std::function<void()> event) {
    return [this, state, trace, endMarker, event] {
      ue(1).eHoStatus = state;
      drb(1, 1).endMarkerPending = endMarker;
      isHOTraceOn = trace;
      event();
      isHOTraceOn = false;
      drb(1, 1).endMarkerPending = false;
      ue(1).eHoStatus = 0;
    };
  };
  // UE 1 a handover source (state 2) whose DRB 1 forwards its downlink: the SDU goes to GTP-U's
  // forwarding tunnel.
  auto forwardingSource = [this](std::function<void()> event) {
    return [this, event] {
      ue(1).eHoStatus = 2;
      drb(1, 1).dlForwarding = true;
      gtpu_.fwd.clear();
      event();
      EXPECT_EQ(gtpu_.fwd.size(), 1u);
      drb(1, 1).dlForwarding = false;
      ue(1).eHoStatus = 0;
    };
  };
  // A forwarded uplink SDU of SN 103 in normal state while SN 103 waits in the reordering queue.
  auto duplicateWaiting = [this](std::function<void()> event) {
    return [this, event] {
      auto& d = drb(1, 1);
      const PdcpDrbDbInfo before = d;
      d.Last_Submitted_PDCP_RX_SN = 100;
      d.lastSubmittedHfn = 5;
      d.sn.Next_PDCP_RX_SN = 105;
      d.sn.RX_HFN = 5;
      const std::uint8_t x = 1;
      ASSERT_EQ(fn_StoreRlcRxQue(d, 1, &x, 103, 5), 0);
      event();
      EXPECT_EQ(d.stRlcRxQue.count, 1);
      releaseWholeQueue(d.stRlcRxQue);
      d.Last_Submitted_PDCP_RX_SN = before.Last_Submitted_PDCP_RX_SN;
      d.lastSubmittedHfn = before.lastSubmittedHfn;
      d.sn = before.sn;
    };
  };
  auto fwdDl5 = [&sdu] { gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(1, 1, true, 5, 10), sdu.data()); };
  auto fwdUl = [&sdu](std::uint16_t sn) {
    return [&sdu, sn] { gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(1, 1, true, sn, 10), sdu.data()); };
  };
  // The builders that look their UE up themselves (a stored SDU sent again, an SRB PDU) on a
  // record whose UE (40) is gone: refused with their own lines, nothing queued, no SN taken.
  auto resentForGoneUe = [this, &sdu](std::uint8_t rb) {
    return [this, &sdu, rb] {
      auto& d = drb(1, rb);
      const std::uint16_t sn = d.sn.Next_PDCP_TX_SN;
      d.ueIndex = 40;
      EXPECT_EQ(fn_sendPdcpDataReqPdu(d, 0, 5, static_cast<std::uint16_t>(sdu.size()), sdu.data()), -1);
      d.ueIndex = 1;
      EXPECT_EQ(d.sn.Next_PDCP_TX_SN, sn);
    };
  };
  auto srbPduForGoneUe = [this, &sdu] {
    auto& s = ue(1).srb[0];
    const std::uint16_t sn = s.sn.Next_PDCP_TX_SN;
    s.ueIndex = 40;
    std::uint8_t pdu[64] = {};
    std::uint16_t length = 0;
    EXPECT_EQ(fn_SrbRlcDataPduProc(s, static_cast<std::uint16_t>(sdu.size()), sdu.data(), length, pdu), -1);
    s.ueIndex = 1;
    EXPECT_EQ(s.sn.Next_PDCP_TX_SN, sn);
  };
  // A stored SDU of SN 5 (HFN 0) sent again on UE 1's AM DRB: the PDU carries its SN and its bytes.
  auto resendStored = [this, &sdu] {
    auto& d = drb(1, 1);
    releaseWholeQueue(d.storage);  // what the rows before left stored and queued
    core2_.drainDl(d.dlQueue);
    ASSERT_EQ(fn_FirstInputQue(d.storage, static_cast<std::uint32_t>(sdu.size()), sdu.data(), 5, 0), 0);
    fn_sendDataInPdcpDataQue(d);
    const auto pdus = core2_.drainDl(d.dlQueue);
    ASSERT_EQ(pdus.size(), 1u);
    Bytes expected = {0x80, 0x05};
    expected.insert(expected.end(), sdu.begin(), sdu.end());
    EXPECT_EQ(pdus[0].bytes, expected);
    releaseWholeQueue(d.storage);
  };
  auto resend = [this, &sdu](std::uint8_t rb) {
    return [this, &sdu, rb] { EXPECT_EQ(fn_sendPdcpDataReqPdu(drb(1, rb), 0, 5, 10, sdu.data()), -1); };
  };
  // UE 1's UM DRB 2 with an SN length code that names no PDU format.
  auto noPduFormat = [this](std::function<void()> event) {
    return [this, event] {
      drb(1, 2).snLengthCode = 0;
      event();
      drb(1, 2).snLengthCode = 1;
    };
  };
  Bytes shortReq = upcoretest::dataReq(1, 1, {}), emptyReq = upcoretest::dataReq(1, 1, {});
  shortReq.pop_back();
  Bytes pastPayload = upcoretest::dataReq(1, 1, sdu);
  pastPayload[4] = 11;
  const std::vector<EventRow> rows = {
      {"SRB SDU, EIA0 and EEA0", srbReq(upcoretest::dataReq(1, 1, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(integrityRow(0) + 4), 1}, {pdcpAt(cipherRow(0) + 4), 1},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 15}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"SRB SDU, EIA1 and EEA1", srbReq(upcoretest::dataReq(2, 2, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(integrityRow(1) + 4), 1}, {pdcpAt(cipherRow(1) + 4), 1},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 15}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"SRB SDU, EIA2 and EEA2", srbReq(upcoretest::dataReq(3, 1, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(integrityRow(2) + 4), 1}, {pdcpAt(cipherRow(2) + 4), 1},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 15}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      // An SRB PDU is built in at most 2,100 bytes: header, SDU and MAC-I hold an SDU of 2,095.
      {"SRB SDU of 2,095 bytes", srbReq(upcoretest::dataReq(1, 1, Bytes(2095, 0x45))),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2095}, {pdcpAt(integrityRow(0) + 4), 1}, {pdcpAt(cipherRow(0) + 4), 1},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 2100}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"SRB SDU of 2,096 bytes", srbReq(upcoretest::dataReq(1, 1, Bytes(2096, 0x45))),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2096}, {pdcpAt(kDlFailed), 1}},
       {"SRB PDU of UE 1 RB 1 refused: SDU of 2096 bytes, at most 2095 fit a PDU\n"}},
      // One byte past the builder's stack buffer, and the longest SDU a joined ring message holds.
      {"SRB SDU of 2,104 bytes", srbReq(upcoretest::dataReq(1, 1, Bytes(2104, 0x45))),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2104}, {pdcpAt(kDlFailed), 1}},
       {"SRB PDU of UE 1 RB 1 refused: SDU of 2104 bytes, at most 2095 fit a PDU\n"}},
      {"SRB SDU of 8,187 bytes", srbReq(upcoretest::dataReq(1, 2, Bytes(8187, 0x45))),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 8187}, {pdcpAt(kDlFailed), 1}},
       {"SRB PDU of UE 1 RB 2 refused: SDU of 8187 bytes, at most 2095 fit a PDU\n"}},
      {"request of four bytes", srbReq(shortReq), {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlFailed), 1}},
       {"PdcpDataReq of 4 bytes is too short: dropped\n"}},
      {"request whose SDU runs a byte past its payload", srbReq(pastPayload), {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlFailed), 1}},
       {"PdcpDataReq SDU length 11 exceeds its payload (10 bytes): dropped\n"}},
      {"SRB SDU for a UE without entity", srbReq(upcoretest::dataReq(40, 1, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"UE does not have been established: ueid: 40\n", "CPDCP UE DB Get Failure  UE ID = 40 \n"}},
      {"SRB SDU for UE 64, past the table", srbReq(upcoretest::dataReq(64, 1, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"UE ID is not appropriate", "CPDCP UE DB Get Failure  UE ID = 64 \n"}},
      {"SRB 3", srbReq(upcoretest::dataReq(1, 3, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {" RBID Out Of Range Call ID= 1 RB ID = 3 \n", "Wrong Data Req cause = 2 \n"}},
      {"SRB SDU of no bytes", srbReq(emptyReq), {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlFailed), 1}}, {" Data Length 0 "}},
      {"SRB SDU while RLC_SDU_POOL has 16 free buffers", sduPoolAtSixteen(srbReq(upcoretest::dataReq(1, 1, sdu))), {},
       {"PdcpDataReq dropped: RLC_SDU_POOL has 16 free buffers, more than 16 needed\n"}},
      {"AM DRB SDU, EEA0", drbSdu(1, 1, sdu),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 12}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"AM DRB SDU, EEA2", drbSdu(3, 1, sdu),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 12}, {pdcpAt(cipherRow(2) + 4), 1},
        {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"UM DRB SDU of 7-bit SNs, EEA1", drbSdu(2, 2, sdu),
       {{qciWord(10 + 1), 1}, {qciWord(60 + 1), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 11}, {pdcpAt(cipherRow(1) + 4), 1},
        {rlcWord(kRlcUmDlPut), 1}},
       {}},
      // A PDU is built in at most 2,100 bytes: a 7-bit UM PDU holds an SDU of 2,099.
      {"UM DRB SDU of 2,099 bytes", drbSdu(1, 2, Bytes(2099, 0x45)),
       {{qciWord(10 + 1), 1}, {qciWord(60 + 1), 2099}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2099},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 2100}, {rlcWord(kRlcUmDlPut), 1}},
       {}},
      {"UM DRB SDU of 2,100 bytes", drbSdu(1, 2, Bytes(2100, 0x45)),
       {{qciWord(10 + 1), 1}, {qciWord(60 + 1), 2100}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2100},
        {pdcpAt(kDlFailed), 1}},
       {"RLCDataPduProc Failure!!"}},
      // A stored copy holds at most 2,050 bytes: an AM SDU one longer is dropped without a line.
      {"AM DRB SDU of 2,050 bytes", drbSdu(1, 1, Bytes(2050, 0x45)),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 2050}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2050},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 2052}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"AM DRB SDU of 2,051 bytes", drbSdu(1, 1, Bytes(2051, 0x45)),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 2051}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 2051}}, {}},
      {"DRB SDU for a UE without entity", drbSdu(40, 1, sdu),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"UE does not have been established: ueid: 40\n", "CPDCP UE DB Getting Failure  UE ID = 40 \n"}},
      {"DRB 3, not set up", drbSdu(1, 3, sdu),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"NOT Established PDCP Entity Info!! RBID = 3 ueid 1 \n", "Wrong Data Req cause = 4 \n"}},
      {"DRB 11, past the bearers", drbSdu(2, 11, sdu),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {" RBID Out Of Range Call ID= 2, RB ID = 11 \n", "Wrong Data Req cause = 2 \n"}},
      {"DRB SDU of no bytes", drbSdu(1, 1, {}), {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlFailed), 1}}, {" Data Length 0 "}},
      {"DRB SDU on a bearer of RLC mode 2, neither AM nor UM", rlcMode2(drbSdu(1, 1, sdu)),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"RLCDataPduProc Failure!!"}},
      // What a handover brings for a bearer or UE not there is dropped with its lines.
      {"forwarded downlink SDU for DRB 3, not set up",
       [&sdu] { gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(1, 3, true, 5, 10), sdu.data()); }, {},
       {"NOT Established PDCP Entity Info!! RBID = 3 ueid 1 \n", "DRB Getting Failure Cause = 4 \n"}},
      {"forwarded uplink SDU for DRB 3, not set up",
       [&sdu] { gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(1, 3, true, 5, 10), sdu.data()); }, {},
       {"NOT Established PDCP Entity Info!! RBID = 3 ueid 1 \n", "DRB Getting Failure Cause = 4 \n"}},
      {"forwarded downlink SDU for a UE without entity",
       [&sdu] { gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(40, 1, true, 5, 10), sdu.data()); }, {},
       {"UE does not have been established: ueid: 40\n", "UE DB Getting Failure  UE ID = 40 \n"}},
      {"forwarded uplink SDU without an SN", [&sdu] { gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(1, 2, false, 0, 10), sdu.data()); },
       {}, {"Forwarded UL SDU of UE 1 RB 2 without a valid SN dropped\n"}},
      {"forwarded uplink SDU of SN 128 on a 7-bit bearer",
       [&sdu] { gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(1, 2, true, 128, 10), sdu.data()); }, {},
       {"Forwarded UL SDU of UE 1 RB 2 without a valid SN dropped\n"}},
      {"end marker for DRB 1, none pending: a debug line only", [] { pdcpEndMarkerInd(1, 1); }, {}, {}},
      {"end marker with the handover trace on", inState(0, true, false, [] { pdcpEndMarkerInd(1, 1); }), {},
       {"End Marker received - UE_ID : 1, RB_ID : 1 \n"}},
      {"end marker pending at a forwarding source", inState(2, false, true, [] { pdcpEndMarkerInd(1, 1); }), {},
       {"Ho State is invalid. eHoStatus = 2 \n"}},
      {"forwarded downlink SDU at a forwarding source, traced", inState(2, true, false, fwdDl5), {},
       {"receive_dl_fwd_data - UE_ID : 1, RB_ID : 1, isSN : 1, SN : 5 \n", "Invalid HO State : 2 \n"}},
      {"forwarded uplink SDU at a source that reported its SN status, traced", inState(1, true, false, fwdUl(5)), {},
       {"receive_ul_fwd_data - UE_ID : 1, RB_ID : 1, isSN : 1, SN : 5 \n", "Invalid HO State : 1 \n"}},
      {"forwarded uplink SDU of an SN waiting in the reordering queue", duplicateWaiting(fwdUl(103)), {},
       {" Added Data is the same Sequence Number HFN = 5  SN = 103 \n", "RLC Data Insert Que Failure !!",
        "StoreRlcDataInQue Failure!! "}},
      {"end marker for DRB 3, not set up", [] { pdcpEndMarkerInd(1, 3); }, {},
       {"NOT Established PDCP Entity Info!! RBID = 3 ueid 1 \n", "DRB Getting Failure Cause = 4 \n"}},
      {"DRB SDU at a source forwarding its downlink", forwardingSource(drbSdu(1, 1, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}}, {}},
      {"DRB SDU at a source not forwarding its downlink: dropped", inState(2, false, false, drbSdu(1, 1, sdu)), {}, {}},
      {"DRB SDU of a UE handed in, held until its path is switched", handedIn(drbSdu(1, 1, sdu)),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}}, {}},
      {"AM DRB SDU on a storage queue whose header is broken", storageBroken(drbSdu(1, 1, sdu)),
       {{qciWord(9), 1}, {qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10},
        {pdcpAt(kDlFailed), 1}},
       {"Q Pointer is not apropriate "}},
      {"DRB SDU of a UE handed in whose held queue is one below full", heldOneBelowFull(drbSdu(1, 1, sdu)),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}}, {}},
      {"DRB SDU after the SN status was reported, the storage one below its limit", storedAfterSnStatus(2047, drbSdu(1, 1, sdu)),
       {}, {}},
      {"DRB SDU after the SN status was reported, the storage at its limit", storedAfterSnStatus(2048, drbSdu(1, 1, sdu)),
       {{pdcpAt(kDlStorageFull), 1}}, {"StorePdcpDataInQue Failure!!"}},
      {"SRB SDU of UE 63, the last of the table", srbReq(upcoretest::dataReq(63, 1, sdu)),
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(integrityRow(0) + 4), 1}, {pdcpAt(cipherRow(0) + 4), 1},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 15}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"AM DRB SDU of UE 63", drbSdu(63, 1, sdu),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10},
        {pdcpAt(kDlPduToQueue), 1}, {pdcpAt(kDlPduBytesToQueue), 12}, {rlcWord(kRlcAmDlPut), 1}},
       {}},
      {"DRB SDU of a UE handed in whose held queue is full", heldFull(drbSdu(1, 1, sdu)),
       {{qciWord(10 + 9), 1}, {qciWord(60 + 9), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"The Pdcp SDU Buffer is overflow!! Discarded.", "New Data Buffering Failure!!"}},
      {"stored SDU sent again on an AM DRB whose UE is gone", resentForGoneUe(1), {{pdcpAt(kDlFailed), 1}},
       {"UE does not have been established: ueid: 40\n", "fn_AmRlcDataPduProc : Can't get UE DB Info UE ID = 40 \n",
        "RLCDataPduProc Failure!!"}},
      {"stored SDU sent again on a UM DRB whose UE is gone", resentForGoneUe(2), {{pdcpAt(kDlFailed), 1}},
       {"UE does not have been established: ueid: 40\n", "fn_UmRlcDataPduProc : Can't get UE DB Info UE ID = 40 \n",
        "RLCDataPduProc Failure!!"}},
      {"stored SDU sent again on an AM DRB", resendStored, {{rlcWord(kRlcAmDlPut), 1}}, {}},
      {"stored SDU sent again on a DRB of RLC mode 2", rlcMode2(resend(1)), {}, {"RLCDataPduProc Failure!!"}},
      {"UM DRB SDU on a bearer without PDU format", noPduFormat(drbSdu(1, 2, sdu)),
       {{qciWord(10 + 1), 1}, {qciWord(60 + 1), 10}, {pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 2}},
       {"Wrong Pdu Format = 0 \n", "RLCDataPduProc Failure!!"}},
      {"SRB PDU built for a UE that is gone", srbPduForGoneUe,
       {{pdcpAt(kDlSduRecv), 1}, {pdcpAt(kDlBytesRecv), 10}, {pdcpAt(kDlFailed), 1}},
       {"UE does not have been established: ueid: 40\n", "fn_SrbRlcDataPduProc : Can't get UE DB Info UE ID = 40"}},
      // RLC's confirm for a UE or DRB PDCP does not hold moves no counter and says which.
      {"RLC confirm for a UE without entity", rlcConfirm(40, 1, 4), {},
       {"UE does not have been established: ueid: 40\n", "fn_CgpbRtRlcAmDataCnf : CPDCP UE DB Getting Failure UE ID = 40\n"}},
      {"RLC confirm for UE 64, past the table", rlcConfirm(64, 1, 4), {},
       {"UE ID is not appropriate", "fn_CgpbRtRlcAmDataCnf : CPDCP UE DB Getting Failure UE ID = 64\n"}},
      {"RLC confirm for DRB 3, not set up", rlcConfirm(1, 3, 4), {},
       {"NOT Established PDCP Entity Info!! RBID = 3 ueid 1 \n", "fn_CgpbRtRlcAmDataCnf: Wrong Data Req cause = 4\n"}},
      {"RLC confirm for DRB 11, past the bearers", rlcConfirm(2, 11, 4), {},
       {" RBID Out Of Range Call ID= 2, RB ID = 11 \n", "fn_CgpbRtRlcAmDataCnf: Wrong Data Req cause = 2\n"}},
  };
  checkEvents(rows);
}

// A UM bearer of a UE re-established while it is the source of a handover (its SN status given):
// the SDUs held for the forwarding go to the UE once, numbered from the start after the
// re-establishment, and none is kept, so a later handover's forwarding gives the target none of
// them again; with none held the re-establishment ends all the same.
TEST_F(DownlinkTest, AUmBearerReEstablishedAtAHandoverSourceSendsWhatItHeldOnce) {
  BearerConf um;
  um.rlcMode = 1;
  um.qci = 8;
  const auto enquiry = upcoretest::snEnquiry(21, {});
  const auto reestablish = upcoretest::ueOnlyReq(21);
  const auto forward = upcoretest::fwdInd(21, {{1, 1, 0}});
  for (std::size_t held : {2u, 0u}) {
    SCOPED_TRACE(held);
    setUpUe(21, {um});
    fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
    ASSERT_EQ(ue(21).eHoStatus, 1u);
    for (std::size_t i = 0; i < held; ++i) sendDl(21, 1, upcoretest::sdu(10, static_cast<std::uint8_t>(0x30 + i)));
    EXPECT_TRUE(drainDrb(21, 1).empty()) << "held for the forwarding";
    fn_pdcpReEstablishmentReqProc(reestablish.data(), reestablish.size());
    EXPECT_EQ(ue(21).eHoStatus, 0u);
    const auto sent = drainDrb(21, 1);
    ASSERT_EQ(sent.size(), held);
    for (std::size_t i = 0; i < held; ++i) {
      Bytes pdu = {0x80, static_cast<std::uint8_t>(i)};  // 12-bit SN, from 0
      const Bytes sdu = upcoretest::sdu(10, static_cast<std::uint8_t>(0x30 + i));
      pdu.insert(pdu.end(), sdu.begin(), sdu.end());
      EXPECT_EQ(sent[i].bytes, pdu) << i;
    }
    EXPECT_EQ(drb(21, 1).storage.count, 0) << "nothing kept in this mode";
    EXPECT_EQ(drb(21, 1).sn.Next_PDCP_TX_SN, held);
    // A later handover of the UE forwards nothing of before.
    gtpu_.fwd.clear();
    fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
    fn_pdcpDataFwdIndProc(forward.data(), forward.size());
    EXPECT_EQ(ue(21).eHoStatus, 2u);
    EXPECT_TRUE(gtpu_.fwd.empty());
    fn_ReleaseCallResource(21);
  }
}

// A UE re-established while its downlink is forwarded (the source's state 2) did not reach the
// target: the handover ends, and a downlink SDU after it goes to the UE, no longer to the target.
TEST_F(DownlinkTest, AUeReEstablishedWhileItsDownlinkIsForwardedGetsItsDownlinkAgain) {
  const auto enquiry = upcoretest::snEnquiry(21, {});
  const auto forward = upcoretest::fwdInd(21, {{1, 1, 0}});
  const auto reestablish = upcoretest::ueOnlyReq(21);
  setUpUe(21, {BearerConf{}});
  fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  fn_pdcpDataFwdIndProc(forward.data(), forward.size());
  ASSERT_EQ(ue(21).eHoStatus, 2u);
  gtpu_.fwd.clear();
  sendDl(21, 1, upcoretest::sdu(10, 0x41));
  EXPECT_EQ(gtpu_.fwd.size(), 1u) << "forwarded to the target";
  fn_pdcpReEstablishmentReqProc(reestablish.data(), reestablish.size());
  EXPECT_EQ(ue(21).eHoStatus, 0u);
  sendDl(21, 1, upcoretest::sdu(10, 0x42));
  EXPECT_EQ(gtpu_.fwd.size(), 1u);
  const auto sent = drainDrb(21, 1);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes sdu = upcoretest::sdu(10, 0x42);
  EXPECT_TRUE(std::equal(sdu.rbegin(), sdu.rend(), sent[0].bytes.rbegin())) << "the SDU after the re-establishment";
  fn_ReleaseCallResource(21);
}

}  // namespace
