// PDCP uplink: PDUs as a UE sends them (protected here with platform/crypto, direction 0),
// handed in by RLC; what reaches cellcore and GTP-U is checked byte for byte.

#include <algorithm>
#include <cstdio>
#include <functional>

#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/tests/PdcpFixture.h"
#include "upcore/rlc/RlcUpper.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::Security;

class UplinkTest : public PdcpFixture {
 protected:
  // An AM DRB's receive state: the next SN expected and its HFN, the last SN submitted and its HFN.
  static void setAmRxState(upcore::PdcpDrbDbInfo& b, std::uint16_t next, std::uint32_t hfn, std::uint16_t last,
                           std::uint32_t lastHfn) {
    b.sn.Next_PDCP_RX_SN = next;
    b.sn.RX_HFN = hfn;
    b.Last_Submitted_PDCP_RX_SN = last;
    b.lastSubmittedHfn = lastHfn;
  }
  // UE `ue` with one DRB on RLC UM with 7-bit SNs, its receive state at SN `next` of HFN `hfn`.
  upcore::PdcpDrbDbInfo& umSevenBitDrbAt(std::uint16_t ue, const Security& s, std::uint16_t next, std::uint32_t hfn) {
    BearerConf d;
    d.rlcMode = 1;
    d.snSizeCode = 0;
    d.qci = 1;
    d.rlcParam = 0;
    setUpUe(ue, {d}, s);
    auto& b = drb(ue, 1);
    b.sn.Next_PDCP_RX_SN = next;
    b.sn.RX_HFN = hfn;
    return b;
  }
  Security keys(std::uint32_t algorithm) { return upcoretest::protectedSecurity(algorithm, 11, 12, 13); }
  // An uplink SRB PDU: header, SDU, MAC-I over both, SDU and MAC-I ciphered.
  Bytes ueSrbPdu(const Security& s, std::uint32_t count, std::uint8_t rb, std::uint16_t sn, const Bytes& sdu) {
    Bytes pdu(1 + sdu.size());
    pdu[0] = static_cast<std::uint8_t>(sn & 0x1f);
    std::copy(sdu.begin(), sdu.end(), pdu.begin() + 1);
    std::uint32_t mac = 0;
    Crypto3gpp::integrity(static_cast<Crypto3gpp::Integrity>(s.integrityAlgorithm), count, rb - 1u, 0, s.kRrcInt.data(),
                          static_cast<std::uint32_t>(8 * pdu.size()), pdu.data(), &mac);
    std::uint8_t m[4];
    Crypto3gpp::macToBytes(mac, m);
    pdu.insert(pdu.end(), m, m + 4);
    Crypto3gpp::cipher(static_cast<Crypto3gpp::Cipher>(s.cipheringAlgorithm), count, rb - 1u, 0, s.kRrcEnc.data(),
                       static_cast<std::uint32_t>(8 * (pdu.size() - 1)), pdu.data() + 1, pdu.data() + 1);
    return pdu;
  }
  // An uplink DRB data PDU with a 12- or 7-bit SN.
  Bytes ueDrbPdu(const Security& s, std::uint32_t count, std::uint8_t rb, std::uint16_t sn, bool twelve, const Bytes& sdu) {
    Bytes pdu = twelve ? Bytes{static_cast<std::uint8_t>(0x80 | (sn >> 8)), static_cast<std::uint8_t>(sn)}
                       : Bytes{static_cast<std::uint8_t>(0x80 | sn)};
    Bytes body(sdu.size());
    Crypto3gpp::cipher(static_cast<Crypto3gpp::Cipher>(s.cipheringAlgorithm), count, rb - 1u, 0, s.kUpEnc.data(),
                       static_cast<std::uint32_t>(8 * sdu.size()), sdu.data(), body.data());
    pdu.insert(pdu.end(), body.begin(), body.end());
    return pdu;
  }
  Bytes dataInd(std::uint16_t u, std::uint8_t rb, const Bytes& sdu) {
    Bytes p(5 + sdu.size());
    p[0] = static_cast<std::uint8_t>(u >> 8);
    p[1] = static_cast<std::uint8_t>(u);
    p[2] = rb;
    p[3] = static_cast<std::uint8_t>(sdu.size() >> 8);
    p[4] = static_cast<std::uint8_t>(sdu.size());
    std::copy(sdu.begin(), sdu.end(), p.begin() + 5);
    return p;
  }
};

TEST_F(UplinkTest, SrbPduIsVerifiedDecipheredAndSentToCellcore) {
  for (std::uint32_t algorithm : {1u, 2u}) {
    std::uint16_t u = static_cast<std::uint16_t>(algorithm);
    Security s = keys(algorithm);
    setUpUe(u, {}, s);
    auto& srb = ue(u).srb[0];
    srb.sn.Next_PDCP_RX_SN = 30;
    srb.sn.RX_HFN = 4;
    Bytes sdu = upcoretest::sdu(33, 3);
    Bytes pdu = ueSrbPdu(s, 5 * 32 + 3, 1, 3, sdu);  // SN 3 below 30: the SN wrapped, HFN + 1
    fn_CulbAmSrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
    ASSERT_EQ(cellcore_.posted.size(), 1u) << algorithm;
    EXPECT_EQ(cellcore_.posted[0].sig, PdcpDataInd);
    EXPECT_EQ(cellcore_.posted[0].payload, dataInd(u, 1, sdu));
    EXPECT_EQ(srb.sn.RX_HFN, 5u);
    EXPECT_EQ(srb.sn.Next_PDCP_RX_SN, 4);
  }
}

// The three reserved bits in front of an SRB PDU's 5-bit SN are not part of it.
TEST_F(UplinkTest, AnSrbPdusReservedBitsAreNotItsSn) {
  setUpUe(4);
  const Bytes sdu = upcoretest::sdu(6, 2);
  Bytes pdu(1 + sdu.size() + 4, 0);
  pdu[0] = 0xE0 | 3;
  std::copy(sdu.begin(), sdu.end(), pdu.begin() + 1);
  ue(4).srb[0].sn.Next_PDCP_RX_SN = 3;
  fn_CulbAmSrbRlcDataInd(4, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(cellcore_.posted.size(), 1u);
  EXPECT_EQ(cellcore_.posted[0].payload, dataInd(4, 1, sdu));
  EXPECT_EQ(ue(4).srb[0].sn.Next_PDCP_RX_SN, 4);
  EXPECT_EQ(ue(4).srb[0].sn.RX_HFN, 0u);
}

TEST_F(UplinkTest, WrongMacIDropsThePduAndLeavesTheState) {
  Security s = keys(2);
  setUpUe(3, {}, s);
  Bytes pdu = ueSrbPdu(s, 0, 1, 0, upcoretest::sdu(20, 1));
  pdu.back() ^= 1;
  fn_CulbAmSrbRlcDataInd(3, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  EXPECT_TRUE(cellcore_.posted.empty());
  EXPECT_EQ(ue(3).srb[0].sn.Next_PDCP_RX_SN, 0);
  EXPECT_EQ(stat(kIntegrityFailures), 1u);
  EXPECT_EQ(stat(kUlFailed), 1u);
  EXPECT_TRUE(lines_.has("Integrity Verification Failure. UEID:3, RBID:1\n"));
}

// The answer to the security mode command. A UE that takes the command answers
// SecurityModeComplete with integrity protection; one that refuses it (another KeNB, a MAC-I
// it cannot verify) answers SecurityModeFailure with the configuration it had before, that is
// unprotected: the failure must reach cellcore. Once a PDU has verified, every uplink SRB PDU
// must. The UL-DCCH bytes: SecurityModeComplete, SecurityModeFailure (TI 1, release 8) and an
// ULInformationTransfer head.
enum class Sent { kProtected, kUnprotected };
struct UlStep {
  Bytes sdu;
  Sent how;
  bool delivered;
};
struct SmcAnswerCase {
  const char* name;
  bool withCiphering;   // EEA2 installed with the keys (else EEA0 until the complete)
  bool byHandover;      // the UE was handed in with its security (else keys by reconfiguration)
  std::vector<UlStep> steps;
};

const Bytes kComplete{0x2a, 0x00}, kFailure{0x32, 0x00}, kNas{0x48, 0x00, 0x02, 0x11, 0x22};

class SmcAnswerTest : public UplinkTest {
 protected:
  // An unprotected SRB PDU: header, SDU, a MAC-I field of zeros, nothing ciphered.
  Bytes plainSrbPdu(std::uint16_t sn, const Bytes& sdu) {
    Bytes pdu(1 + sdu.size() + 4, 0);
    pdu[0] = static_cast<std::uint8_t>(sn & 0x1f);
    std::copy(sdu.begin(), sdu.end(), pdu.begin() + 1);
    return pdu;
  }
  void setUpHandedInUe(std::uint16_t u, const Security& s) {
    upcoretest::HoBearer srb1, srb2;
    srb1.conf.type = srb2.conf.type = 0;
    srb1.conf.rbId = 1;
    srb2.conf.rbId = 2;
    auto req = upcoretest::hoSetupReq(u, s, {srb1, srb2});
    fn_pdcpHoSetupReqProc(req.data(), req.size());
    ASSERT_TRUE(fn_isCallEstablished(u));
    cellcore_.posted.clear();
  }
};

TEST_F(SmcAnswerTest, UnprotectedSecurityModeFailureIsDeliveredOnlyBeforeTheFirstVerifiedPdu) {
  const std::vector<SmcAnswerCase> cases = {
      {"refused: the failure goes up", false, false, {{kFailure, Sent::kUnprotected, true}}},
      {"refused with ciphering installed too", true, false, {{kFailure, Sent::kUnprotected, true}}},
      // The last three bits of its first byte are the transaction identifier and the extension
      // choice: any values of them are still the failure.
      {"a failure of transaction identifier 3 and the other extension choice", false, false,
       {{Bytes{0x37, 0x00}, Sent::kUnprotected, true}}},
      {"taken: the complete verifies, an unprotected failure after it is dropped", false, false,
       {{kComplete, Sent::kProtected, true}, {kFailure, Sent::kUnprotected, false}, {kNas, Sent::kProtected, true}}},
      {"only a failure passes unverified", false, false,
       {{kNas, Sent::kUnprotected, false}, {kComplete, Sent::kUnprotected, false}, {kFailure, Sent::kUnprotected, true}}},
      {"a UE handed in has its security active", true, true,
       {{kFailure, Sent::kUnprotected, false}, {kNas, Sent::kProtected, true}}},
      // The message takes 9 bits: one byte with its head is cut short, not the UE's answer.
      {"a one-byte SDU with a failure's head is no failure", false, false,
       {{Bytes{0x32}, Sent::kUnprotected, false}, {kFailure, Sent::kUnprotected, true}}},
  };
  std::uint16_t u = 20;
  for (const SmcAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Security s = keys(2);
    if (!c.withCiphering) s.cipheringAlgorithm = 0;
    c.byHandover ? setUpHandedInUe(u, s) : setUpUe(u, {}, s);
    std::uint16_t sn = 0;
    for (const UlStep& step : c.steps) {
      cellcore_.posted.clear();
      Bytes pdu = step.how == Sent::kProtected ? ueSrbPdu(s, sn, 1, sn, step.sdu) : plainSrbPdu(sn, step.sdu);
      fn_CulbAmSrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      if (!step.delivered) {
        EXPECT_TRUE(cellcore_.posted.empty()) << upcoretest::hex(step.sdu);
        continue;
      }
      ASSERT_EQ(cellcore_.posted.size(), 1u) << upcoretest::hex(step.sdu);
      EXPECT_EQ(cellcore_.posted[0].payload, dataInd(u, 1, step.sdu));
      EXPECT_EQ(ue(u).srb[0].sn.Next_PDCP_RX_SN, sn + 1);
      ++sn;
    }
    ++u;
  }
}

// New integrity keys start the wait for the answer again: the UE may refuse the next command.
TEST_F(SmcAnswerTest, NewKeysAwaitTheAnswerAgain) {
  Security s = keys(2);
  s.cipheringAlgorithm = 0;
  setUpUe(4, {}, s);
  Bytes complete = ueSrbPdu(s, 0, 1, 0, kComplete);
  fn_CulbAmSrbRlcDataInd(4, 1, static_cast<std::uint16_t>(complete.size()), complete.data());
  ASSERT_EQ(cellcore_.posted.size(), 1u);
  auto rekey = upcoretest::reconfReq(4, upcoretest::protectedSecurity(2, 31, 32, 33), {});
  fn_pdcpReconfReqProc(rekey.data(), rekey.size());
  cellcore_.posted.clear();
  Bytes failure = plainSrbPdu(1, kFailure);
  fn_CulbAmSrbRlcDataInd(4, 1, static_cast<std::uint16_t>(failure.size()), failure.data());
  ASSERT_EQ(cellcore_.posted.size(), 1u);
  EXPECT_EQ(cellcore_.posted[0].payload, dataInd(4, 1, kFailure));
  EXPECT_TRUE(lines_.has("SRB PDU of UE 4 is an unprotected SecurityModeFailure: delivered unverified\n"));
}

// A UE's refused PDUs print the lines of the first one, then those of one PDU a second with
// the count held back, however many arrive.
TEST_F(UplinkTest, RefusedPdusPrintTheirLinesOncePerSecond) {
  BearerConf um;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(9, {BearerConf{}, um});  // DRB 1 AM, DRB 2 UM
  using Entry = void (*)(std::uint16_t, std::uint8_t, std::uint16_t, const std::uint8_t*);
  struct Case {
    const char* what;
    Entry entry;
    std::uint16_t ue;
    std::uint8_t rb;
    std::vector<std::string> lines;  // of one PDU
    std::uint16_t length = 4;
  } cases[] = {
      {"SRB of a UE without entity", fn_CulbAmSrbRlcDataInd, 40, 1,
       {"UE does not have been established: ueid: 40\n", "Wrong Ue Data Req cause = 5 \n"}},
      {"AM DRB of a UE without entity", fn_CulbAmDrbRlcDataInd, 40, 1,
       {"UE does not have been established: ueid: 40\n", "Wrong Ue Data Req cause = 5 \n"}},
      {"UM DRB of a UE without entity", fn_CulbUmRlcDataInd, 40, 1,
       {"UE does not have been established: ueid: 40\n", "Wrong UE ID Data Ind cause =5 \n"}},
      {"SRB not set up", fn_CulbAmSrbRlcDataInd, 9, 3,
       {" RBID Out Of Range Call ID= 9 RB ID = 3 \n", "Wrong Data Req cause = 2 \n"}},
      {"DRB not set up", fn_CulbAmDrbRlcDataInd, 9, 3,
       {"NOT Established PDCP Entity Info!! RBID = 3 ueid 9 \n", "Wrong Data Req cause = 4 \n"}},
      {"UM PDU on an AM bearer", fn_CulbUmRlcDataInd, 9, 1, {"RLC Type is Not UM "}},
      {"AM PDU on a UM bearer", fn_CulbAmDrbRlcDataInd, 9, 2, {"RLC Type is Not AM "}},
      {"UM PDU of one byte", fn_CulbUmRlcDataInd, 9, 2, {" Data Length less than 2 Length = 1 \n"}, 1},
  };
  Bytes pdu = {0x80, 0x01, 0x45, 0x00};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::resetRateLimits();
    lines_.clear();
    const std::uint32_t received = stat(kUlPduRecv), bytes = stat(kUlPduBytesRecv), failed = stat(kUlFailed);
    for (int i = 0; i < 500; ++i) c.entry(c.ue, c.rb, c.length, pdu.data());
    EXPECT_EQ(lines_.all(), c.lines);
    // Every refused PDU is counted as received, with its bytes, and as failed.
    EXPECT_EQ(stat(kUlPduRecv) - received, 500u);
    EXPECT_EQ(stat(kUlPduBytesRecv) - bytes, 500u * c.length);
    EXPECT_EQ(stat(kUlFailed) - failed, 500u);
    gNowNs += 1000000000ull;
    lines_.clear();
    c.entry(c.ue, c.rb, c.length, pdu.data());
    std::vector<std::string> counted = c.lines;
    std::string& first = counted.front();
    bool lineEnd = first.back() == '\n';
    first.insert(lineEnd ? first.size() - 1 : first.size(), " [499 more suppressed]");
    EXPECT_EQ(lines_.all(), counted);
  }
}

// Integrity failures and unprotected SecurityModeFailures print their lines in bursts of ten
// PDUs, then one PDU a second with the count held back.
TEST_F(UplinkTest, IntegrityLinesComeInBurstsOfTenPdus) {
  Security s = keys(2);
  setUpUe(14, {}, s);
  Bytes wrong = ueSrbPdu(s, 0, 1, 0, upcoretest::sdu(8, 1));
  wrong.back() ^= 1;
  for (int i = 0; i < 12; ++i) fn_CulbAmSrbRlcDataInd(14, 1, static_cast<std::uint16_t>(wrong.size()), wrong.data());
  EXPECT_EQ(lines_.count("Integrity Verification Failure. UEID:14, RBID:1\n"), 10u);
  EXPECT_EQ(lines_.count("PDCP PDU is discarded"), 10u);
  EXPECT_EQ(stat(kIntegrityFailures), 12u);
  gNowNs += 1000000000ull;
  lines_.clear();
  fn_CulbAmSrbRlcDataInd(14, 1, static_cast<std::uint16_t>(wrong.size()), wrong.data());
  ASSERT_EQ(lines_.all().size(), 3u);
  EXPECT_NE(lines_.all()[0].find(" [2 more suppressed]\n"), std::string::npos) << lines_.all()[0];
  // The unprotected failures of a UE that has not verified a PDU yet, under the same limit.
  s.cipheringAlgorithm = 0;
  setUpUe(15, {}, s);
  upcore::resetRateLimits();
  lines_.clear();
  Bytes failure(1 + 2 + 4, 0);
  failure[1] = 0x32;
  for (int i = 0; i < 12; ++i) fn_CulbAmSrbRlcDataInd(15, 1, static_cast<std::uint16_t>(failure.size()), failure.data());
  EXPECT_EQ(lines_.count("SRB PDU of UE 15 is an unprotected SecurityModeFailure: delivered unverified\n"), 10u);
  EXPECT_EQ(cellcore_.of(PdcpDataInd).size(), 12u) << "each delivered";
}

TEST_F(UplinkTest, ShortSrbPdusAreDropped) {
  setUpUe(4);
  for (std::uint16_t n : {0, 1, 4}) {
    Bytes pdu(n, 0x01);
    fn_CulbAmSrbRlcDataInd(4, 1, n, pdu.data());
  }
  EXPECT_TRUE(cellcore_.posted.empty());
  EXPECT_EQ(stat(kUlFailed), 3u);
  Bytes five(5, 0);
  fn_CulbAmSrbRlcDataInd(4, 1, 5, five.data());
  ASSERT_EQ(cellcore_.posted.size(), 1u) << "five bytes: an empty SDU, its MAC-I not checked without integrity";
  EXPECT_EQ(cellcore_.posted[0].payload, dataInd(4, 1, {}));
}

TEST_F(UplinkTest, AmWindowTable) {
  BearerConf d;
  setUpUe(5, {d});
  auto& b = drb(5, 1);
  // The window's edges on both sides of the last submitted SN: 2,048 above it is past the
  // window, 2,048 below it is the next HFN's, 2,047 below it a duplicate.
  struct Case {
    std::uint16_t sn;
    bool delivered;
    std::uint16_t last = 100;
  } cases[] = {{2149, false}, {100, false}, {99, false}, {2148, true}, {952, true, 3000}, {953, false, 3000}};
  for (const auto& c : cases) {
    b.Last_Submitted_PDCP_RX_SN = c.last;
    b.lastSubmittedHfn = 0;
    b.sn.Next_PDCP_RX_SN = static_cast<std::uint16_t>(c.last + 1);
    b.sn.RX_HFN = 0;
    gtpu_.ul.clear();
    cellcore_.posted.clear();
    Bytes pdu = {static_cast<std::uint8_t>(0x80 | (c.sn >> 8)), static_cast<std::uint8_t>(c.sn), 0x45, 0x00};
    fn_CulbAmDrbRlcDataInd(5, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
    EXPECT_EQ(gtpu_.ul.size(), c.delivered ? 1u : 0u) << c.sn;
    if (!c.delivered) {
      Bytes ind = {0, 5, 0, 1, 0, static_cast<std::uint8_t>(c.last >> 8), static_cast<std::uint8_t>(c.last),
                   static_cast<std::uint8_t>(c.sn >> 8), static_cast<std::uint8_t>(c.sn)};
      EXPECT_EQ(lastPosted(PdcpStatusErrorInd), ind) << c.sn;
    }
  }
}

TEST_F(UplinkTest, AmPduFarBelowTheNextExpectedTakesTheNextHfn) {
  Security s = keys(2);
  BearerConf d;
  setUpUe(6, {d}, s);
  auto& b = drb(6, 1);
  setAmRxState(b, 4000, 5, 3999, 5);
  Bytes sdu = upcoretest::sdu(50, 6);
  Bytes pdu = ueDrbPdu(s, (6u << 12) | 10, 1, 10, true, sdu);
  fn_CulbAmDrbRlcDataInd(6, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(gtpu_.ul.size(), 1u);
  EXPECT_EQ(gtpu_.ul[0].sdu, sdu);
  EXPECT_EQ(gtpu_.ul[0].key, pdcpDataIndKey(6, 1, 50));
  EXPECT_EQ(b.sn.Next_PDCP_RX_SN, 11);
  EXPECT_EQ(b.sn.RX_HFN, 6u);
}

TEST_F(UplinkTest, UmSevenBitWrapRaisesTheHfnBeforeDeciphering) {
  Security s = keys(1);
  auto& b = umSevenBitDrbAt(7, s, 120, 2);
  Bytes sdu = upcoretest::sdu(30, 7);
  Bytes pdu = ueDrbPdu(s, (3u << 7) | 5, 1, 5, false, sdu);
  fn_CulbUmRlcDataInd(7, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(gtpu_.ul.size(), 1u);
  EXPECT_EQ(gtpu_.ul[0].sdu, sdu);
  EXPECT_EQ(b.sn.RX_HFN, 3u);
  EXPECT_EQ(stat(kUlGapSum), 13u) << "SNs 120..127 and 0..4 were missing";
}

// A UM PDU after lost ones of the same HFN (SN 125 where 120 was next) keeps the HFN: it is
// deciphered with HFN 2, and the HFN stays 2.
TEST_F(UplinkTest, UmGapWithinTheHfnKeepsTheHfn) {
  Security s = keys(1);
  auto& b = umSevenBitDrbAt(7, s, 120, 2);
  Bytes sdu = upcoretest::sdu(30, 7);
  Bytes pdu = ueDrbPdu(s, (2u << 7) | 125, 1, 125, false, sdu);
  fn_CulbUmRlcDataInd(7, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(gtpu_.ul.size(), 1u);
  EXPECT_EQ(gtpu_.ul[0].sdu, sdu);
  EXPECT_EQ(b.sn.RX_HFN, 2u);
  EXPECT_EQ(b.sn.Next_PDCP_RX_SN, 126);
}

TEST_F(UplinkTest, ControlPdus) {
  BearerConf am, um;
  am.rbId = 1;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(8, {am, um});
  Bytes feedback = {0x10, 0x00};
  fn_CulbAmDrbRlcDataInd(8, 1, 2, feedback.data());
  EXPECT_EQ(stat(kUlFailed), 0u);
  // A status report needs its FMS: one byte is refused with its line and applies nothing.
  Bytes shortStatus = {0x00};
  fn_CulbAmDrbRlcDataInd(8, 1, 1, shortStatus.data());
  EXPECT_TRUE(lines_.has("The Length of PDCP STATUS REPORT is invalid. length = 1\n"));
  EXPECT_LT(drb(8, 1).receivedFms, 0);
  Bytes status = {0x00, 0x00};
  fn_CulbUmRlcDataInd(8, 2, 2, status.data());
  EXPECT_EQ(stat(kUlFailed), 1u);
}

// A UM data PDU of its 12-bit SN header alone carries no SDU: refused, nothing delivered.
TEST_F(UplinkTest, AUmDataPduOfItsHeaderAloneIsRefused) {
  BearerConf um;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(8, {um});
  Bytes header = {0x80, 0x05};
  fn_CulbUmRlcDataInd(8, 1, 2, header.data());
  EXPECT_TRUE(gtpu_.ul.empty());
  EXPECT_EQ(stat(kUlFailed), 1u);
}

TEST_F(UplinkTest, TargetWaitingNeverDeliversAmPdus) {
  BearerConf d;
  setUpUe(9, {d});
  RecordingHandover rec;
  setHandoverPort(&rec);
  ue(9).eHoStatus = 3;
  Bytes pdu = {0x80, 0x00, 0x45};
  fn_CulbAmDrbRlcDataInd(9, 1, 3, pdu.data());
  EXPECT_TRUE(gtpu_.ul.empty());
  EXPECT_EQ(rec.numbered, (std::vector<std::uint8_t>{1}));
}

TEST_F(UplinkTest, ForwardedQueueDeliversAcrossTheWrap) {
  BearerConf d;
  setUpUe(10, {d});
  auto& b = drb(10, 1);
  b.Last_Submitted_PDCP_RX_SN = 4094;
  b.lastSubmittedHfn = 3;
  std::uint8_t x[2] = {1, 2};
  fn_StoreRlcRxQue(b, 2, x, 0, 4);
  fn_StoreRlcRxQue(b, 1, x, 4095, 3);
  fn_RlcIndQueSequenceSend(b);
  EXPECT_EQ(gtpu_.ul.size(), 2u);
  EXPECT_EQ(b.stRlcRxQue.count, 0);
  EXPECT_EQ(b.lastSubmittedHfn, 4u);
}

// A received status report is kept by the uplink task and applied by the main task, which
// releases what the FMS acknowledges and resends the rest. Across the SN wrap the FMS counts in
// the HFN it belongs to: FMS 1 after SNs 4094, 4095 of HFN 2 and 0, 1 of HFN 3 acknowledges
// the first three.
TEST_F(UplinkTest, ReceivedStatusReportReleasesAndTheMainTaskResends) {
  struct Case {
    const char* what;
    std::uint16_t ue;
    std::uint32_t txHfn;
    std::uint16_t firstSn;
    Bytes report;
    std::vector<std::uint16_t> resent;
  } cases[] = {
      {"FMS 2 in the first HFN", 11, 0, 0, {0x00, 0x02}, {2, 3}},
      {"FMS 1 across the SN wrap", 13, 2, 4094, {0x00, 0x01}, {1}},
  };
  installPdcpAsRlcUpper();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BearerConf d;
    setUpUe(c.ue, {d});
    auto& b = drb(c.ue, 1);
    b.sn.TX_HFN = c.txHfn;
    b.sn.Next_PDCP_TX_SN = c.firstSn;
    for (int i = 0; i < 4; ++i) gtp_send_dl_data_to_pdcp(pdcpDataIndKey(c.ue, 1, 10), upcoretest::sdu(10, 1).data());
    core2_.drainDl(b.dlQueue);
    fn_CulbAmDrbRlcDataInd(c.ue, 1, 2, c.report.data());
    EXPECT_EQ(b.storage.count, 4) << "the uplink task touches neither the storage queue";
    EXPECT_TRUE(core2_.drainDl(b.dlQueue).empty()) << "nor the downlink queue";
    fn_Rlc_Reassembly_Self_Notify();
    EXPECT_EQ(b.storage.count, static_cast<int>(c.resent.size()));
    std::vector<std::uint16_t> sns;
    for (const auto& pdu : core2_.drainDl(b.dlQueue)) sns.push_back(pdu.sn);
    EXPECT_EQ(sns, c.resent);
    // Applied once: the next passes resend nothing.
    fn_Rlc_Reassembly_Self_Notify();
    fn_Rlc_Reassembly_Self_Notify();
    EXPECT_TRUE(core2_.drainDl(b.dlQueue).empty());
    EXPECT_EQ(b.storage.count, static_cast<int>(c.resent.size()));
  }
}

// PDCP above RLC hands each indication and confirm to its own procedure: an AM and a UM PDU
// reach GTP-U, a confirm releases the stored SDUs up to its MUI.
TEST_F(UplinkTest, PdcpAboveRlcTakesEachIndicationAndConfirm) {
  setUpUe(4, amAndSevenBitUm());
  installPdcpAsRlcUpper();
  const Bytes sdu = upcoretest::sdu(10, 5);
  Bytes am = {0x80, 0x00};
  am.insert(am.end(), sdu.begin(), sdu.end());
  Bytes um = {0x80};
  um.insert(um.end(), sdu.begin(), sdu.end());
  gtpu_.ul.clear();
  rlcUpper()->amDrbDataInd(4, 1, static_cast<std::uint16_t>(am.size()), am.data());
  rlcUpper()->umDataInd(4, 2, static_cast<std::uint16_t>(um.size()), um.data());
  ASSERT_EQ(gtpu_.ul.size(), 2u);
  EXPECT_EQ(gtpu_.ul[0].sdu, sdu);
  EXPECT_EQ(gtpu_.ul[1].sdu, sdu);
  const std::uint8_t x = 1;
  for (std::uint16_t sn : {0, 1, 2}) ASSERT_EQ(fn_FirstInputQue(drb(4, 1).storage, 1, &x, sn, 0), 0);
  const std::uint8_t record[6] = {0, 4, 1, 1, 0, 1};
  rlcUpper()->dataCnf(record);
  EXPECT_EQ(drb(4, 1).storage.count, 1) << "SNs 0 and 1 confirmed";
}

TEST_F(UplinkTest, StatusReportNeedingHfnBelowZeroIsIgnored) {
  BearerConf d;
  setUpUe(12, {d});
  auto& b = drb(12, 1);
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(12, 1, 10), upcoretest::sdu(10, 1).data());
  Bytes report = {0x00, 0x50};  // FMS 80, beyond the next SN 1 in HFN 0
  fn_CulbAmDrbRlcDataInd(12, 1, 2, report.data());
  applyReceivedStatusReport(b);
  EXPECT_EQ(b.storage.count, 1) << "nothing acknowledged";
  EXPECT_TRUE(lines_.has("PDCP STATUS REPORT with FMS 80 beyond the next SN 1 ignored\n"));
}

TEST_F(UplinkTest, CompressedDrbRoundTrip) {
  BearerConf d;
  d.headerCompression = 1;
  d.maxCid = 16;
  setUpUe(13, {d});
  auto& b = drb(13, 1);
  Bytes ip(60, 0x11);
  ip[0] = 0x45;
  // What the UE's compressor sends: an IR with a large CID.
  rohc_comp* c = rohc_alloc_compressor(16, 0, 0, 0);
  rohc_c_set_large_cid(c, 1);
  Bytes packet(100);
  int n = rohc_compress(c, ip.data(), 60, packet.data(), 100);
  rohc_free_compressor(c);
  Bytes pdu = {0x80, 0x00};
  pdu.insert(pdu.end(), packet.begin(), packet.begin() + n);
  fn_CulbAmDrbRlcDataInd(13, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(gtpu_.ul.size(), 1u);
  EXPECT_EQ(gtpu_.ul[0].sdu, ip);
  // Downlink: the bearer's compressor starts with an IR.
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(13, 1, 60), ip.data());
  auto sent = core2_.drainDl(b.dlQueue);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[2], 0xFC);
  EXPECT_EQ(sent[0].bytes.size(), 2u + 4u + 60u);
}

// A compressed SDU decompresses into at most 2,050 bytes less the PDU's header on a UM bearer
// (2,048 with the 12-bit SN, 2,049 with the 7-bit one) and 2,048 on an AM bearer: an SDU of that
// size arrives, one a byte longer is dropped with its line.
TEST_F(UplinkTest, ADecompressedSduFillsAtMostTheRoomOfItsHeader) {
  struct Row {
    const char* what;
    std::uint8_t rlcMode;
    std::uint32_t snSizeCode;
    std::size_t sduBytes;
    bool delivered;
  } rows[] = {
      {"AM at the limit", 0, 1, 2048, true},           {"AM one past", 0, 1, 2049, false},
      {"UM 12-bit at the limit", 1, 1, 2048, true},    {"UM 12-bit one past", 1, 1, 2049, false},
      {"UM 7-bit at the limit", 1, 0, 2049, true},     {"UM 7-bit one past", 1, 0, 2050, false},
  };
  std::uint16_t u = 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BearerConf d;
    d.rlcMode = r.rlcMode;
    d.snSizeCode = r.snSizeCode;
    d.headerCompression = 1;
    if (r.rlcMode == 1) {
      d.qci = 1;
      d.rlcParam = 0;
    }
    setUpUe(u, {d});
    Bytes ip(r.sduBytes, 0x22);
    ip[0] = 0x45;
    rohc_comp* c = rohc_alloc_compressor(15, 0, 0, 0);
    Bytes packet(2300);
    int n = rohc_compress(c, ip.data(), static_cast<int>(ip.size()), packet.data(), static_cast<int>(packet.size()));
    rohc_free_compressor(c);
    ASSERT_GT(n, 0);
    const bool seven = r.rlcMode == 1 && r.snSizeCode == 0;
    Bytes pdu = seven ? Bytes{0x80} : Bytes{0x80, 0x00};
    pdu.insert(pdu.end(), packet.begin(), packet.begin() + n);
    gtpu_.ul.clear();
    upcore::resetRateLimits();
    lines_.clear();
    const std::uint32_t failed = stat(kUlFailed);
    if (r.rlcMode == 1) {
      fn_CulbUmRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
    } else {
      fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
    }
    if (r.delivered) {
      ASSERT_EQ(gtpu_.ul.size(), 1u);
      EXPECT_EQ(gtpu_.ul[0].sdu, ip);
    } else {
      EXPECT_TRUE(gtpu_.ul.empty());
      // A UM SDU that does not decompress is dropped as taken; an AM one counts as failed.
      EXPECT_EQ(stat(kUlFailed) - failed, r.rlcMode == 1 ? 0u : 1u);
      EXPECT_EQ(lines_.count(r.rlcMode == 1 ? "Packet Compression Failure. Decompressed Packet size : 0\n"
                                            : "Packet Decompression Failure. Decompressed Packet size : 0\n"),
                1u);
    }
    ++u;
  }
}

}  // namespace

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::Security;

// Runs of consecutive PDUs across the SN and HFN boundaries: every PDU of a run must arrive,
// deciphered (and verified) with the COUNT the UE used.
class UplinkBoundaryTest : public UplinkTest {
 protected:
  // Sends the DRB PDUs of COUNTs [first, first + n) and checks each SDU that reaches GTP-U.
  void drbRun(std::uint16_t u, bool um, bool twelve, const Security& s, std::uint32_t first, std::uint32_t n) {
    const unsigned bits = twelve ? 12 : 7;
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::uint32_t count = first; count < first + n; ++count) {
      auto sn = static_cast<std::uint16_t>(count & mask);
      Bytes sdu = upcoretest::sdu(40, static_cast<std::uint8_t>(count));
      Bytes pdu = ueDrbPdu(s, count, 1, sn, twelve, sdu);
      gtpu_.ul.clear();
      if (um) {
        fn_CulbUmRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      } else {
        fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      }
      ASSERT_EQ(gtpu_.ul.size(), 1u) << "COUNT " << count;
      EXPECT_EQ(gtpu_.ul[0].sdu, sdu) << "COUNT " << count << " deciphered with another COUNT";
      EXPECT_EQ(drb(u, 1).sn.Next_PDCP_RX_SN, (sn + 1u) & mask) << "COUNT " << count << ": the next SN expected";
    }
  }
};

TEST_F(UplinkBoundaryTest, SrbPdusOfEverySnAcrossTwoHfnWrapsAreVerifiedAndDelivered) {
  for (std::uint32_t algorithm : {1u, 2u}) {
    SCOPED_TRACE(algorithm);
    auto u = static_cast<std::uint16_t>(20 + algorithm);
    Security s = keys(algorithm);
    setUpUe(u, {}, s);
    for (std::uint8_t rb : {1, 2}) {
      for (std::uint32_t count = 0; count < 70; ++count) {
        Bytes sdu = upcoretest::sdu(12, static_cast<std::uint8_t>(count));
        Bytes pdu = ueSrbPdu(s, count, rb, static_cast<std::uint16_t>(count % 32), sdu);
        cellcore_.posted.clear();
        fn_CulbAmSrbRlcDataInd(u, rb, static_cast<std::uint16_t>(pdu.size()), pdu.data());
        ASSERT_EQ(cellcore_.posted.size(), 1u) << "RB " << int{rb} << " COUNT " << count;
        EXPECT_EQ(cellcore_.posted[0].payload, dataInd(u, rb, sdu)) << "RB " << int{rb} << " COUNT " << count;
      }
      EXPECT_EQ(ue(u).srb[rb - 1].sn.RX_HFN, 2u);
      EXPECT_EQ(ue(u).srb[rb - 1].sn.Next_PDCP_RX_SN, 6);
    }
    EXPECT_EQ(stat(kIntegrityFailures), 0u);
  }
}

TEST_F(UplinkBoundaryTest, AmRunAcrossTheTwelveBitWrapIsDecipheredWithTheNextHfn) {
  Security s = keys(2);
  setUpUe(24, {BearerConf{}}, s);
  auto& b = drb(24, 1);
  setAmRxState(b, 4090, 7, 4089, 7);
  drbRun(24, false, true, s, (7u << 12) | 4090, 12);
  EXPECT_EQ(b.sn.RX_HFN, 8u);
  EXPECT_EQ(b.sn.Next_PDCP_RX_SN, 6);
  EXPECT_EQ(b.Last_Submitted_PDCP_RX_SN, 5);
  EXPECT_EQ(b.lastSubmittedHfn, 8u);
}

TEST_F(UplinkBoundaryTest, UmRunsAcrossTheSnWrapAreDecipheredWithTheNextHfn) {
  struct Case {
    const char* what;
    std::uint32_t snSizeCode;
    bool twelve;
    std::uint16_t next;
    std::uint32_t hfn;
  } cases[] = {{"12-bit", 1, true, 4090, 3}, {"7-bit", 0, false, 122, 9}};
  std::uint16_t u = 25;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t algorithm : {1u, 2u}) {
      Security s = keys(algorithm);
      BearerConf d;
      d.rlcMode = 1;
      d.snSizeCode = c.snSizeCode;
      d.qci = 1;
      d.rlcParam = 0;
      setUpUe(u, {d}, s);
      auto& b = drb(u, 1);
      b.sn.Next_PDCP_RX_SN = c.next;
      b.sn.RX_HFN = c.hfn;
      const unsigned bits = c.twelve ? 12 : 7;
      drbRun(u, true, c.twelve, s, (c.hfn << bits) | c.next, 12);
      EXPECT_EQ(b.sn.RX_HFN, c.hfn + 1);
      EXPECT_EQ(b.sn.Next_PDCP_RX_SN, c.next + 12 - (1u << bits));
      EXPECT_EQ(stat(kUlGapSum), 0u) << "nothing was missing";
      ++u;
    }
  }
}

// At the top of its range the receive HFN wraps to 0 with the SN: the PDU after the wrap is
// deciphered (an SRB PDU also verified) with HFN 0 and the HFN is 0 after it; one HFN below the
// top it only counts on. An AM PDU that follows the last SN of the top HFN is in sequence.
TEST_F(UplinkBoundaryTest, AtTheTopHfnThePduAfterTheSnWrapTakesHfn0) {
  enum Kind { kSrb, kAm, kUm7, kUm12 };
  struct Case {
    const char* what;
    Kind kind;
    std::uint16_t next;
    std::uint32_t hfn;  // the receive HFN before
    std::uint16_t sn;
    std::uint32_t hfnAfter;  // of the COUNT, and the receive HFN after
    std::uint16_t last = 0;  // AM: the last submitted SN and HFN (else next - 1 in hfn)
    std::uint32_t lastHfn = 0;
    bool inSequence = false;
  } cases[] = {
      {"SRB in the top HFN", kSrb, 30, 0x7FFFFFF, 2, 0},
      {"SRB one HFN below", kSrb, 30, 0x7FFFFFE, 2, 0x7FFFFFF},
      {"AM in the top HFN", kAm, 4000, 0xFFFFF, 10, 0, 3999, 0xFFFFF},
      {"AM one HFN below", kAm, 4000, 0xFFFFE, 10, 0xFFFFF, 3999, 0xFFFFE},
      {"AM SN 0 after SN 4095 of the top HFN", kAm, 0, 0, 0, 0, 4095, 0xFFFFF, true},
      {"UM of 12-bit SNs in the top HFN", kUm12, 4090, 0xFFFFF, 3, 0},
      {"UM of 12-bit SNs one HFN below", kUm12, 4090, 0xFFFFE, 3, 0xFFFFF},
      {"UM of 7-bit SNs in the top HFN", kUm7, 120, 0x1FFFFFF, 5, 0},
      {"UM of 7-bit SNs one HFN below", kUm7, 120, 0x1FFFFFE, 5, 0x1FFFFFF},
  };
  const Security s = keys(2);
  std::uint16_t u = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BearerConf d;
    if (c.kind == kUm7 || c.kind == kUm12) {
      d.rlcMode = 1;
      d.snSizeCode = c.kind == kUm7 ? 0 : 1;
      d.qci = 1;
      d.rlcParam = 0;
    }
    setUpUe(u, {d}, s);
    const Bytes sdu = upcoretest::sdu(30, static_cast<std::uint8_t>(u));
    gtpu_.ul.clear();
    const std::uint32_t toGtp = stat(kUlSduToGtp);
    if (c.kind == kSrb) {
      auto& srb = ue(u).srb[0];
      srb.sn.Next_PDCP_RX_SN = c.next;
      srb.sn.RX_HFN = c.hfn;
      Bytes pdu = ueSrbPdu(s, (c.hfnAfter << 5) | c.sn, 1, c.sn, sdu);
      fn_CulbAmSrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      ASSERT_EQ(cellcore_.posted.size(), 1u);
      EXPECT_EQ(cellcore_.posted[0].payload, dataInd(u, 1, sdu));
      EXPECT_EQ(srb.sn.RX_HFN, c.hfnAfter);
      EXPECT_EQ(srb.sn.Next_PDCP_RX_SN, c.sn + 1);
      cellcore_.posted.clear();
    } else {
      auto& b = drb(u, 1);
      const unsigned bits = c.kind == kUm7 ? 7 : 12;
      Bytes pdu = ueDrbPdu(s, (c.hfnAfter << bits) | c.sn, 1, c.sn, bits == 12, sdu);
      if (c.kind == kAm) {
        setAmRxState(b, c.next, c.hfn, c.last, c.lastHfn);
        fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      } else {
        b.sn.Next_PDCP_RX_SN = c.next;
        b.sn.RX_HFN = c.hfn;
        fn_CulbUmRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      }
      ASSERT_EQ(gtpu_.ul.size(), 1u);
      EXPECT_EQ(gtpu_.ul[0].sdu, sdu) << "deciphered with another HFN";
      EXPECT_EQ(b.sn.RX_HFN, c.hfnAfter);
      EXPECT_EQ(b.sn.Next_PDCP_RX_SN, c.sn + 1);
      if (c.kind == kAm) {
        EXPECT_EQ(stat(kUlSduToGtp) - toGtp, c.inSequence ? 1u : 0u) << "counted as delivered in sequence";
        EXPECT_EQ(b.lastSubmittedHfn, c.hfnAfter);
      }
    }
    ++u;
  }
}

// An AM PDU sent before the SN wrapped and received after it: deciphered with the HFN before
// the wrap, the next SN expected left alone.
TEST_F(UplinkBoundaryTest, AmPduFromBeforeTheWrapIsDecipheredWithThePreviousHfn) {
  Security s = keys(2);
  setUpUe(28, {BearerConf{}}, s);
  auto& b = drb(28, 1);
  setAmRxState(b, 5, 8, 4094, 7);
  Bytes sdu = upcoretest::sdu(40, 9);
  Bytes pdu = ueDrbPdu(s, (7u << 12) | 4095, 1, 4095, true, sdu);
  fn_CulbAmDrbRlcDataInd(28, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(gtpu_.ul.size(), 1u);
  EXPECT_EQ(gtpu_.ul[0].sdu, sdu);
  EXPECT_EQ(b.sn.Next_PDCP_RX_SN, 5);
  EXPECT_EQ(b.sn.RX_HFN, 8u);
}

// An AM PDU out of sequence is delivered; after a gap the SDUs missing between it and the last
// submitted are counted in the bearer's QCI row, and the PDU itself among those received. The
// SN after the last submitted one, but in another HFN, is no gap: nothing is counted.
TEST_F(UplinkBoundaryTest, AmGapIsCountedInTheQciRow) {
  struct Case {
    const char* what;
    std::uint16_t last;
    std::uint32_t lastHfn;
    std::uint16_t next;
    std::uint32_t hfn;
    std::uint16_t sn;
    std::uint32_t missing, expected;
  } cases[] = {
      {"SN 2 after 4093: 4094, 4095, 0 and 1 missing", 4093, 0, 4094, 0, 2, 4, 5},
      {"SN 101 after 100, in the next HFN", 100, 5, 101, 6, 101, 0, 0},
      {"SN 105 after 100: 101 to 104 missing", 100, 5, 101, 5, 105, 4, 5},
  };
  std::uint16_t u = 29;
  for (const auto& c : cases) {
    BearerConf d;
    d.qci = 7;
    setUpUe(u, {d});
    auto& b = drb(u, 1);
    b.Last_Submitted_PDCP_RX_SN = c.last;
    b.lastSubmittedHfn = c.lastHfn;
    b.sn.Next_PDCP_RX_SN = c.next;
    b.sn.RX_HFN = c.hfn;
    gtpu_.ul.clear();
    Bytes pdu = {static_cast<std::uint8_t>(0x80 | (c.sn >> 8)), static_cast<std::uint8_t>(c.sn), 0x45, 0x00};
    std::uint32_t missingBefore = gstpdcpqcistats().get(4u * (30 + 7));
    std::uint32_t expectedBefore = gstpdcpqcistats().get(4u * (40 + 7));
    fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
    ASSERT_EQ(gtpu_.ul.size(), 1u) << c.what;
    EXPECT_EQ(gstpdcpqcistats().get(4u * (30 + 7)) - missingBefore, c.missing) << c.what;
    EXPECT_EQ(gstpdcpqcistats().get(4u * (40 + 7)) - expectedBefore, c.expected) << c.what;
    EXPECT_EQ(b.Last_Submitted_PDCP_RX_SN, c.sn) << c.what;
    ++u;
  }
}

// The HFN an AM PDU is deciphered with, at the edges of half the SN space between its SN and
// the next expected: 2049 or more below takes the next HFN (and moves the next expected SN),
// 2048 or more above the previous HFN (leaving it), anything nearer the current HFN.
TEST_F(UplinkBoundaryTest, AmHfnChoiceAtTheHalfWindowEdges) {
  struct Case {
    const char* what;
    std::uint16_t next, last, sn;
    std::uint32_t hfn;  // of the COUNT the PDU is ciphered with
    std::uint16_t nextAfter;
    std::uint32_t rxHfnAfter;
  } cases[] = {
      {"2049 below the next", 3000, 900, 951, 6, 952, 6},
      {"2048 below the next", 3000, 900, 952, 5, 3000, 5},
      {"2047 below the next", 3000, 900, 953, 5, 3000, 5},
      {"2047 above the next", 100, 100, 2147, 5, 2148, 5},
      {"2048 above the next", 100, 100, 2148, 4, 100, 5},
      {"2049 above the next", 100, 101, 2149, 4, 100, 5},
  };
  Security s = keys(2);
  std::uint16_t u = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setUpUe(u, {BearerConf{}}, s);
    auto& b = drb(u, 1);
    setAmRxState(b, c.next, 5, c.last, 5);
    Bytes sdu = upcoretest::sdu(40, static_cast<std::uint8_t>(c.sn));
    Bytes pdu = ueDrbPdu(s, (c.hfn << 12) | c.sn, 1, c.sn, true, sdu);
    gtpu_.ul.clear();
    fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
    ASSERT_EQ(gtpu_.ul.size(), 1u);
    EXPECT_EQ(gtpu_.ul[0].sdu, sdu) << "deciphered with another HFN";
    EXPECT_EQ(b.sn.Next_PDCP_RX_SN, c.nextAfter);
    EXPECT_EQ(b.sn.RX_HFN, c.rxHfnAfter);
    ++u;
  }
}

// The forwarded uplink queue sends its head only when it follows the last submitted SDU: SN 0
// of the next HFN follows SN 4095 alone, also where the HFN itself wraps to 0; SN 0 of an HFN
// beyond the next one does not.
TEST_F(UplinkBoundaryTest, ForwardedQueueHeadAtTheWrapFollowsOnlySn4095) {
  const std::uint32_t maxHfn = 0xFFFFF;  // of a bearer with 12-bit SNs
  struct Case {
    const char* what;
    std::uint16_t last;
    std::uint32_t lastHfn, headHfn;
    bool sent;
  } cases[] = {
      {"SN 0 of HFN 4 after 4095 of HFN 3", 4095, 3, 4, true},
      {"SN 0 of HFN 4 after 4093 of HFN 3", 4093, 3, 4, false},
      {"SN 0 of HFN 5 after 4095 of HFN 3", 4095, 3, 5, false},
      {"SN 0 of HFN 0 after 4095 of the last HFN", 4095, maxHfn, 0, true},
      {"SN 0 of HFN 0 after 4093 of the last HFN", 4093, maxHfn, 0, false},
  };
  std::uint16_t u = 59;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setUpUe(u, {BearerConf{}});
    auto& b = drb(u, 1);
    ASSERT_EQ(b.sn.maxHfn, maxHfn);
    b.Last_Submitted_PDCP_RX_SN = c.last;
    b.lastSubmittedHfn = c.lastHfn;
    std::uint8_t x[2] = {1, 2};
    fn_StoreRlcRxQue(b, 2, x, 0, c.headHfn);
    gtpu_.ul.clear();
    fn_RlcIndQueSequenceSend(b);
    EXPECT_EQ(gtpu_.ul.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(b.stRlcRxQue.count, c.sent ? 0 : 1);
    EXPECT_EQ(b.Last_Submitted_PDCP_RX_SN, c.sent ? 0 : c.last);
    ++u;
  }
}

// The forwarded uplink queue after a handover: a stale copy of an SDU already delivered sits
// at its head. It is dropped and the SDUs behind it still go out in order.
TEST_F(UplinkBoundaryTest, StaleDuplicateAtTheHeadOfTheForwardedQueueDoesNotStallIt) {
  struct Case {
    const char* what;
    std::uint16_t staleSn;
    std::uint32_t staleHfn;
  } cases[] = {{"same SN", 100, 3}, {"older SN", 90, 3}, {"older HFN", 200, 2}};
  std::uint16_t u = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setUpUe(u, {BearerConf{}});
    auto& b = drb(u, 1);
    b.Last_Submitted_PDCP_RX_SN = 100;
    b.lastSubmittedHfn = 3;
    std::uint8_t x[2] = {1, 2};
    fn_StoreRlcRxQue(b, 2, x, c.staleSn, c.staleHfn);
    fn_StoreRlcRxQue(b, 2, x, 101, 3);
    fn_StoreRlcRxQue(b, 2, x, 102, 3);
    gtpu_.ul.clear();
    lines_.clear();
    pdcpLogLevel = 2;
    fn_RlcIndQueSequenceSend(b);
    pdcpLogLevel = 0;
    EXPECT_EQ(lines_.count("RLC IND Que has not freed HFN= " + std::to_string(c.staleHfn) + " SN = " +
                           std::to_string(c.staleSn) + " \n"),
              1u);
    EXPECT_EQ(gtpu_.ul.size(), 2u);
    EXPECT_EQ(b.stRlcRxQue.count, 0);
    EXPECT_EQ(b.Last_Submitted_PDCP_RX_SN, 102);
    ++u;
  }
}

// The status report sent: FMS the SN after the last submitted, the bitmap's 2048 bits reaching
// the SDU 2048 after FMS (the last bit of the last octet).
TEST_F(UplinkBoundaryTest, SentStatusReportBitmapReachesItsLastBit) {
  setUpUe(39, {BearerConf{}});
  auto& b = drb(39, 1);
  b.Last_Submitted_PDCP_RX_SN = 99;
  b.lastSubmittedHfn = 0;
  std::uint8_t x = 1;
  for (std::uint16_t sn : {102, 2148, 2149}) fn_StoreRlcRxQue(b, 1, &x, sn, 0);
  fn_StatusReportSend(b);
  auto pdus = core2_.drainDl(b.dlQueue);
  ASSERT_EQ(pdus.size(), 1u);
  Bytes report(2 + 256, 0);
  report[1] = 100;
  report[2] = 0x40;    // SN 102, the second after FMS
  report[257] = 0x01;  // SN 2148, the 2048th; 2149 lies beyond the bitmap
  EXPECT_EQ(pdus[0].bytes, report);
}

// A received status report releases every stored SDU below its FMS, whatever the FMS. Across
// the SN wrap the FMS counts in the HFN it belongs to (the current one when it is not above the
// next SN, the one before otherwise), and the stored SDUs' COUNTs are compared with that
// HFN above the 12 SN bits.
TEST_F(UplinkBoundaryTest, StatusReportReleasesBelowFmsAtTheEdges) {
  struct Case {
    const char* what;
    std::uint32_t txHfn;
    std::uint16_t firstSn;  // of the ten SDUs sent
    std::uint16_t fms;
    int left;
  } cases[] = {
      {"FMS 2048", 0, 2040, 2048, 2},
      {"FMS above 2048", 0, 3000, 3004, 6},
      {"FMS 4095", 0, 4090, 4095, 5},
      {"FMS equal to the next SN", 0, 2040, 2050, 0},
      {"FMS equal to the next SN (low)", 0, 0, 10, 0},
      {"FMS of the first SDU", 0, 500, 500, 10},
      {"FMS 2 of HFN 3 after 4090..4095 of HFN 2", 2, 4090, 2, 2},
      {"FMS 4093 of HFN 2 before the wrap to HFN 3", 2, 4090, 4093, 7},
      {"FMS 0 of HFN 6 after 4092..4095 of HFN 5", 5, 4092, 0, 6},
  };
  std::uint16_t u = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setUpUe(u, {BearerConf{}});
    auto& b = drb(u, 1);
    b.sn.TX_HFN = c.txHfn;
    b.sn.Next_PDCP_TX_SN = c.firstSn;
    for (int i = 0; i < 10; ++i) gtp_send_dl_data_to_pdcp(pdcpDataIndKey(u, 1, 10), upcoretest::sdu(10, 1).data());
    core2_.drainDl(b.dlQueue);
    ASSERT_EQ(b.storage.count, 10);
    Bytes report = {static_cast<std::uint8_t>(c.fms >> 8), static_cast<std::uint8_t>(c.fms)};
    fn_CulbAmDrbRlcDataInd(u, 1, 2, report.data());
    EXPECT_EQ(b.receivedFms, c.fms);
    applyReceivedStatusReport(b);
    EXPECT_EQ(b.storage.count, c.left);
    if (c.left > 0) {
      EXPECT_EQ(nodeSn(b.storage.head), (c.firstSn + 10 - c.left) % 4096);
    }
    core2_.drainDl(b.dlQueue);
    ++u;
  }
}

// Each uplink event, taken or refused, with every counter it moves (and none other) and every
// line it prints. An SRB PDU counts its deciphering in its algorithm's row and, verified, in the
// EIA1 row's verified count (EIA2's is not kept); a UM gap moves the gap sum each time and the
// gap maximum only when it is exceeded.
TEST_F(UplinkTest, EveryUplinkEventMovesItsCountersAndPrintsItsLines) {
  std::vector<BearerConf> twelveBitUm = amAndSevenBitUm();
  twelveBitUm[1].snSizeCode = 1;
  setUpUe(1, amAndSevenBitUm());
  setUpUe(2, amAndSevenBitUm(), keys(1));
  setUpUe(3, twelveBitUm, keys(2));
  setUpUe(63, amAndSevenBitUm());
  const Bytes sdu = upcoretest::sdu(10, 5);
  auto srb = [](std::uint16_t u, const Bytes& pdu) {
    return [u, pdu] { fn_CulbAmSrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data()); };
  };
  auto amDrb = [](std::uint16_t u, const Bytes& pdu) {
    return [u, pdu] { fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data()); };
  };
  auto umDrb = [](std::uint16_t u, const Bytes& pdu) {
    return [u, pdu] { fn_CulbUmRlcDataInd(u, 2, static_cast<std::uint16_t>(pdu.size()), pdu.data()); };
  };
  Bytes plainSrb(1 + sdu.size() + 4, 0);
  std::copy(sdu.begin(), sdu.end(), plainSrb.begin() + 1);
  // SN 1 of UE 3 with its MAC-I's last bit flipped: the MAC-I read is the right one ^ 1.
  Bytes wrongMac = ueSrbPdu(keys(2), 1, 1, 1, sdu);
  wrongMac.back() ^= 1;
  Bytes head = {1};
  head.insert(head.end(), sdu.begin(), sdu.end());
  std::uint32_t xmac = 0;
  Crypto3gpp::integrity(Crypto3gpp::Integrity::Eia2, 1, 0, 0, keys(2).kRrcInt.data(), static_cast<std::uint32_t>(8 * head.size()),
                        head.data(), &xmac);
  char failure[96];
  std::snprintf(failure, sizeof failure, "Integrity Verification Failure. COUNT:0x1, MAC-I:0x%x, X-MAC:0x%x\n", xmac ^ 1u, xmac);
  Bytes amPdu = {0x80, 0x00};
  amPdu.insert(amPdu.end(), sdu.begin(), sdu.end());
  // The SDU reaches GTP-U deciphered with the COUNT of its SN.
  auto delivers = [this, &sdu](std::function<void()> event) {
    return [this, &sdu, event] {
      gtpu_.ul.clear();
      event();
      ASSERT_EQ(gtpu_.ul.size(), 1u);
      EXPECT_EQ(gtpu_.ul[0].sdu, sdu);
    };
  };
  Bytes amSn1Reserved = {0xF0, 0x01};  // D/C 1, the three reserved bits set, SN 1
  amSn1Reserved.insert(amSn1Reserved.end(), sdu.begin(), sdu.end());
  Bytes umReserved = ueDrbPdu(keys(2), 0, 2, 0, true, sdu);
  umReserved[0] |= 0x70;
  Bytes umGap5 = {0x80 | 5};
  umGap5.insert(umGap5.end(), sdu.begin(), sdu.end());
  Bytes umGap2 = umGap5;
  umGap2[0] = 0x80 | 8;  // SNs 6 and 7 missing
  auto withCompression = [this](std::function<void()> event) {
    return [this, event] {
      drb(1, 1).headerCompression = 1;
      event();
      drb(1, 1).headerCompression = 0;
    };
  };
  auto withSnLengthCode = [this](std::function<void()> event) {
    return [this, event] {
      drb(1, 2).snLengthCode = 3;
      event();
      drb(1, 2).snLengthCode = 1;
    };
  };
  const Moved received15 = {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 15}};
  auto with = [](Moved m, const Moved& more) {
    for (const auto& [k, v] : more) m[k] += v;
    return m;
  };
  const Moved delivered10 = {{pdcpAt(kUlSduToGtp), 1}, {pdcpAt(kUlSduBytesToGtp), 10}};
  const std::vector<EventRow> rows = {
      {"SRB PDU, EIA0 and EEA0", srb(1, plainSrb), with(received15, {{pdcpAt(cipherRow(0) + 12), 1}}), {}},
      {"SRB PDU, EIA1 and EEA1", srb(2, ueSrbPdu(keys(1), 0, 1, 0, sdu)),
       with(received15, {{pdcpAt(cipherRow(1) + 12), 1}, {pdcpAt(integrityRow(1) + 12), 1}}), {}},
      {"SRB PDU, EIA2 and EEA2", srb(3, ueSrbPdu(keys(2), 0, 1, 0, sdu)), with(received15, {{pdcpAt(cipherRow(2) + 12), 1}}), {}},
      {"SRB PDU with a wrong MAC-I", srb(3, wrongMac),
       with(received15, {{pdcpAt(cipherRow(2) + 12), 1}, {pdcpAt(kIntegrityFailures), 1}, {pdcpAt(kUlFailed), 1}}),
       {failure, "Integrity Verification Failure. UEID:3, RBID:1\n", "PDCP PDU is discarded"}},
      {"SRB PDU of UE 63, the last of the table", srb(63, plainSrb), with(received15, {{pdcpAt(cipherRow(0) + 12), 1}}), {}},
      {"SRB PDU of UE 64, past the table", srb(64, plainSrb), with(received15, {{pdcpAt(kUlFailed), 1}}),
       {"UE ID is not appropriate", "Wrong Ue Data Req cause = 1 \n"}},
      {"SRB PDU of four bytes", srb(1, Bytes(4, 0)),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 4}, {pdcpAt(kUlFailed), 1}},
       {"SRB PDU of 4 bytes is shorter than header and MAC-I\n"}},
      {"SRB PDU of no bytes", srb(1, {}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlFailed), 1}}, {" Data Length 0 "}},
      {"AM DRB PDU of no bytes", amDrb(1, {}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlFailed), 1}}, {" Data Length 0 "}},
      {"UM DRB PDU of no bytes", umDrb(1, {}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlFailed), 1}},
       {" Data Length less than 2 Length = 0 \n"}},
      {"SRB 3 PDU, past the bearers", [&plainSrb] { fn_CulbAmSrbRlcDataInd(1, 3, static_cast<std::uint16_t>(plainSrb.size()), plainSrb.data()); },
       with(received15, {{pdcpAt(kUlFailed), 1}}), {" RBID Out Of Range Call ID= 1 RB ID = 3 \n", "Wrong Data Req cause = 2 \n"}},
      {"AM DRB PDU in sequence", amDrb(1, amPdu),
       with(with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 12}, {pdcpAt(cipherRow(0) + 12), 1}}, delivered10),
            {{qciWord(40 + 9), 1}}),
       {}},
      {"AM DRB PDU of SN 1 with its reserved bits set, in sequence", delivers(amDrb(1, amSn1Reserved)),
       with(with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 12}, {pdcpAt(cipherRow(0) + 12), 1}}, delivered10),
            {{qciWord(40 + 9), 1}}),
       {}},
      {"UM DRB PDU of 12-bit SN 0 with its reserved bits set, EEA2", delivers(umDrb(3, umReserved)),
       with(with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 12}, {pdcpAt(cipherRow(2) + 12), 1}}, delivered10),
            {{qciWord(40 + 1), 1}}),
       {}},
      {"UM DRB PDU of 7-bit SN 0, EEA1", umDrb(2, ueDrbPdu(keys(1), 0, 2, 0, false, sdu)),
       with(with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 11}, {pdcpAt(cipherRow(1) + 12), 1}}, delivered10),
            {{qciWord(40 + 1), 1}}),
       {}},
      {"UM DRB PDU five SNs past the next", umDrb(1, umGap5),
       with(with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 11}, {pdcpAt(cipherRow(0) + 12), 1}}, delivered10),
            {{pdcpAt(kUlGapSum), 5}, {pdcpAt(kUlGapMax), 5}, {qciWord(30 + 1), 5}, {qciWord(40 + 1), 6}}),
       {}},
      {"UM DRB PDU two SNs past the next: the maximum stays", umDrb(1, umGap2),
       with(with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 11}, {pdcpAt(cipherRow(0) + 12), 1}}, delivered10),
            {{pdcpAt(kUlGapSum), 2}, {qciWord(30 + 1), 2}, {qciWord(40 + 1), 3}}),
       {}},
      {"AM data PDU of two bytes", amDrb(1, {0x80, 0x01}),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}},
       {"Data Length Error u16RxPduLen = 2, u32RxOffset = 2 !!\n", "AM RLC Data Ind Proc Error "}},
      {"AM data PDU of one byte", amDrb(1, {0x80}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 1}, {pdcpAt(kUlFailed), 1}},
       {"Data Length Error u16RxPduLen = 1, u32RxOffset = 2 !!\n", "AM RLC Data Ind Proc Error "}},
      {"AM control PDU of type 2", amDrb(1, {0x20, 0x00}),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}}, {"AM RLC Data Ind Proc Error "}},
      {"AM control PDU of type 5", amDrb(1, {0x50, 0x00}),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}}, {"AM RLC Data Ind Proc Error "}},
      {"AM ROHC feedback", amDrb(1, {0x10, 0x00}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}}, {}},
      {"UM ROHC feedback", umDrb(1, {0x10, 0x00}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}}, {}},
      {"UM control PDU of type 5", umDrb(1, {0x50, 0x00}),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}}, {}},
      {"AM PDU outside the window", amDrb(1, amPdu), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 12}}, {}},
      {"AM PDU outside the window on a compressing bearer", withCompression(amDrb(1, amPdu)),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 12}, {pdcpAt(kUlFailed), 1}},
       {"Header Compression is Not Supported in this Version", "AM RLC Data Ind Proc Error "}},
      {"UM status report", umDrb(1, {0x00, 0x00}), {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}},
       {}},
      {"UM control PDU with its last bit set", umDrb(1, {0x01, 0x00}),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}}, {}},
      {"AM data PDU of three bytes, in sequence", amDrb(63, {0x80, 0x00, 0x41}),
       with({{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 3}, {pdcpAt(cipherRow(0) + 12), 1}, {pdcpAt(kUlSduToGtp), 1},
             {pdcpAt(kUlSduBytesToGtp), 1}},
            {{qciWord(40 + 9), 1}}),
       {}},
      {"UM PDU of a 12-bit header alone", umDrb(3, {0x80, 0x05}),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 2}, {pdcpAt(kUlFailed), 1}},
       {"Data Length is not appropriate u16RxPduLen = 2 u32RxOffset = 2 \n"}},
      {"UM PDU on a bearer of an unknown SN length", withSnLengthCode(umDrb(1, umGap5)),
       {{pdcpAt(kUlPduRecv), 1}, {pdcpAt(kUlPduBytesRecv), 11}, {pdcpAt(kUlFailed), 1}}, {"Wrong UM PDU Format"}},
  };
  checkEvents(rows);
}

}  // namespace
