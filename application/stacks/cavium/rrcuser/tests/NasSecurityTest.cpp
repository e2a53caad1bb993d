// NAS transfer both ways and access-stratum security against a real Redis holding the default
// cells (its MME set): the DLInformationTransfer and SecurityModeCommand PDUs (golden bytes,
// tshark), the 71-byte PDCP security record with keys checked against OpenSSL's HMAC, the
// algorithm rule, the UE's answers through the router, the hooks' bad-input table, and no key
// byte in the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <openssl/hmac.h>

#include <cstring>
#include <string>
#include <vector>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/keys/Kdf.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "platform/asn1/Pdus.h"
#include "tests/support/Tshark.h"
#include "platform/octeon/BigEndian.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace StackRrcUser;
using rrcusertest::hex;
using rrcusertest::pdcpDataInd;
using rrcusertest::RecordingLink;
using Bytes = std::vector<std::uint8_t>;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class RecordingDsc : public DataSessionControl::DscRrcProxy {
 public:
  GBL::CmnResult ulInformationTransfer(GBL::ChannelId_e, const GBL::StackRrcUser_ulInfoTx& r) override {
    ul.push_back(r);
    return result;
  }
  std::vector<GBL::StackRrcUser_ulInfoTx> ul;
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
};

class RecordingStackCfg : public StackConfigControl::StackConfigControlLowerProxy {
 public:
  GBL::CmnResult sendSecurityModeComplete(GBL::ChannelId_e c, const GBL::StackRrcUser_secModeCmpl& r) override {
    return note("complete", c, r);
  }
  GBL::CmnResult sendSecurityModeFailure(GBL::ChannelId_e c, const GBL::StackRrcUser_secModeFail& r) override {
    return note("failure", c, r);
  }
  GBL::CmnResult rrcPdcpReconfCnf(GBL::ChannelId_e c, const GBL::StackRrcUser_pdcpReconfCnf& r) override {
    reports.push_back("reconfCnf ch=" + std::to_string(c) + " ue=" + std::to_string(r.ueIdx) +
                      " r=" + std::to_string(r.result));
    return GBL::RESULT_SUCCESS;
  }
  std::vector<std::string> reports;

 private:
  GBL::CmnResult note(const char* what, GBL::ChannelId_e c, const GBL::StackRrcUser_secModeAnswer& r) {
    reports.push_back(std::string(what) + " ch=" + std::to_string(c) + " ue=" + std::to_string(r.ueIdx) +
                      " t=" + std::to_string(r.transactionId));
    return GBL::RESULT_SUCCESS;
  }
};

// The HMAC fails: every key derivation fails.
class FailingHmac : public Cavium::KdfHmacBase {
 public:
  bool hmacSha256(std::uint8_t const*, std::size_t, std::uint8_t const*, std::size_t, std::uint8_t*) override {
    return false;
  }
};

std::string toHex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// KeNB of the tests: 00 01 02 ... 1f.
GBL::UeSecurityKey testKey() {
  GBL::UeSecurityKey key{};
  for (unsigned i = 0; i < sizeof key.key; ++i) key.key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// The algorithm key for distinguisher `type` and algorithm `alg`, computed here with OpenSSL's
// HMAC: the last 16 bytes of HMAC-SHA-256(KeNB, 15 type 00 01 alg 00 01).
Bytes expectedKey(std::uint8_t type, std::uint8_t alg) {
  const GBL::UeSecurityKey key = testKey();
  const std::uint8_t s[] = {0x15, type, 0x00, 0x01, alg, 0x00, 0x01};
  std::uint8_t out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.key, sizeof key.key, s, sizeof s, out, &n);
  return Bytes(out + 16, out + 32);
}

GBL::UeSecurityInfo security(std::uint32_t cipher, std::uint32_t integrity) {
  GBL::UeSecurityInfo info{};
  info.encryptionAlgorithm = static_cast<GBL::UeEncryptionAlgorithm_e>(cipher);
  info.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(integrity);
  info.securityKey = testKey();
  return info;
}

Bytes encodeUlDcch(const asn1::UL_DCCH_Message& m) {
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, m, out, err)) << err;
  return out;
}

asn1::UL_DCCH_Message ulNas(const Bytes& nas) {
  asn1::UL_DCCH_Message m;
  m.path("message.c1.ulInformationTransfer.criticalExtensions.c1.ulInformationTransfer-r8.dedicatedInfoType.dedicatedInfoNAS")
      .setBytes(nas);
  return m;
}

class NasSecurityTest : public rrcusertest::RrcRecordsTest {
 protected:
  NasSecurityTest() : RrcRecordsTest("nassec", LoggingUtils::LEVEL_DEBUG) {}
  // Each request is for a UE setting up on its index (a fresh one each time: what one request
  // did to the index's state does not decide the next's answer).
  GBL::CmnResult secModeCmd(std::uint8_t ueIdx, std::uint8_t ti, std::uint32_t cipher, std::uint32_t integrity) {
    rrcusertest::ueOnIndex(ueIdx, 0x4601);
    GBL::StackRrcUser_secModeCmd cmd{};
    cmd.ueIdx = ueIdx;
    cmd.transactionId = ti;
    cmd.ueSecurityInfo = security(cipher, integrity);
    return StackRrcUserConnectionInterface::get().getBase()->securityModeCommand(GBL::ChannelId_rrcLower, cmd);
  }
  GBL::CmnResult pdcpSec(std::uint8_t ueIdx, std::uint32_t cipher, std::uint32_t integrity) {
    rrcusertest::ueOnIndex(ueIdx, 0x4601);
    GBL::StackRrcUser_pdcpReconfSecReq req{};
    req.ueIdx = ueIdx;
    req.securityInfo = security(cipher, integrity);
    return StackRrcUserLocalInterface::get().getBase()->pdcpReconfSecReq(GBL::ChannelId_rrcLower, req);
  }
  // A DL request of `length` NAS bytes (i * 7), or of `nas` when given.
  GBL::CmnResult dlNas(std::uint32_t srb, std::size_t length, const Bytes& nas = {}) {
    static GBL::StackRrcUser_dlInfoTx req;
    rrcusertest::ueOnIndex(5, 0x4601);
    req = GBL::StackRrcUser_dlInfoTx{};
    req.crnti = 0x4601;
    req.ueIdx = 5;
    req.srb = srb;
    req.transactionId = 1;
    req.nasMsg.length = static_cast<std::uint16_t>(length);
    for (std::size_t i = 0; i < length && i < sizeof req.nasMsg.data; ++i) {
      req.nasMsg.data[i] = i < nas.size() ? nas[i] : static_cast<std::uint8_t>(i * 7);
    }
    return StackRrcInternalInterface::get().getBase()->dlInformationTransfer(GBL::ChannelId_stacksRrc, req);
  }
  GBL::CmnResult deliver(std::uint16_t ueId, const Bytes& pdu) {
    const Bytes p = pdcpDataInd(ueId, pdu);
    return shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(p.size()), p.data());
  }

  RecordingLink link_;
  RecordingDsc dsc_;
  RecordingStackCfg stackCfg_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};
  GBL::ScopedOverride useDsc_{DataSessionControl::DscRrcInterface::get(),
                              static_cast<DataSessionControl::DscRrcBase&>(dsc_)};
  GBL::ScopedOverride useStackCfg_{StackConfigControl::StackConfigControlLowerInterface::get(),
                                   static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg_)};
};

// ---- security mode command ----

TEST_F(NasSecurityTest, SecurityModeCommandIsTheGoldenPduOnSrb1AndCleanInTshark) {
  ASSERT_EQ(secModeCmd(5, 2, 2, 2), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x3014u);
  EXPECT_EQ(link_.sent[0].payload, hex("00 05 01 00 03 34 02 20"));
  const Bytes pdu(link_.sent[0].payload.begin() + 5, link_.sent[0].payload.end());
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {pdu},
                                {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.cipheringAlgorithm",
                                 "lte-rrc.integrityProtAlgorithm"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_EQ(rows[0][3], "2");
  EXPECT_EQ(rows[0][4], "2");  // eea2
  EXPECT_EQ(rows[0][5], "2");  // eia2
}

TEST_F(NasSecurityTest, TheKeyDoesNotChangeTheCommand) {
  ASSERT_EQ(secModeCmd(5, 2, 1, 1), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_secModeCmd cmd{};
  cmd.ueIdx = 5;
  cmd.transactionId = 2;
  cmd.ueSecurityInfo = security(1, 1);
  cmd.ueSecurityInfo.securityKey.key[0] ^= 0xff;
  rrcusertest::ueOnIndex(5, 0x4601);  // another UE on the index, which has not had its command
  ASSERT_EQ(StackRrcUserConnectionInterface::get().getBase()->securityModeCommand(GBL::ChannelId_rrcLower, cmd),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].payload, link_.sent[1].payload);
}

// One rule for the command and the PDCP record: 0..2 pass (EIA0 with a warning), 3 and
// anything beyond refuse the request with nothing sent.
TEST_F(NasSecurityTest, OneAlgorithmRuleForTheCommandAndThePdcpRecord) {
  loadFixture();
  struct Case {
    std::uint32_t cipher, integrity;
    bool allowed;
    bool warns;
  };
  const Case cases[] = {{2, 2, true, false}, {1, 1, true, false}, {0, 2, true, false}, {2, 0, true, true},
                        {3, 2, false, false}, {2, 3, false, false}, {3, 3, false, false}, {7, 1, false, false},
                        {1, 9, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cipher " + std::to_string(c.cipher) + " integrity " + std::to_string(c.integrity));
    link_.sent.clear();
    log_.clear();
    const GBL::CmnResult expected = c.allowed ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
    EXPECT_EQ(pdcpSec(1, c.cipher, c.integrity), expected);  // the keys first, as the controllers send them
    EXPECT_EQ(secModeCmd(1, 0, c.cipher, c.integrity), expected);
    EXPECT_EQ(link_.sent.size(), c.allowed ? 2u : 0u);
    EXPECT_EQ(log_.contains("|securityModeCommand|securityModeCommand: integrity EIA0 (null integrity)"), c.warns);
    EXPECT_EQ(log_.contains("|pdcpReconfSecReq|pdcpReconfSecReq: integrity EIA0 (null integrity)"), c.warns);
    if (!c.allowed) {
      EXPECT_TRUE(log_.contains("|securityModeCommand|securityModeCommand: ciphering algorithm"));
      EXPECT_TRUE(log_.contains("|pdcpReconfSecReq|pdcpReconfSecReq: ciphering algorithm"));
      EXPECT_TRUE(log_.contains("packSecModeCommand failed"));
      EXPECT_TRUE(log_.contains("packPdcpReconfReqIntegrity failed"));
    }
  }
}

TEST_F(NasSecurityTest, ARingThatRefusesFailsTheCommand) {
  link_.full = true;
  EXPECT_EQ(secModeCmd(5, 2, 2, 2), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("sendPdcpDataReq failed"));
}

// ---- PDCP security reconfiguration ----

// The record is packed by a step of its own, with its entry and its "length = %u" exit.
TEST_F(NasSecurityTest, PdcpSecurityRecordIsPackedByAStepThatTracesItsLength) {
  loadFixture();
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  log_.clear();
  ASSERT_EQ(pdcpSec(9, 2, 2), GBL::RESULT_SUCCESS);
  const std::vector<std::string> traces = log_.traces("STCK_RRC ");
  const auto entry = std::find(traces.begin(), traces.end(), "ENTER packPdcpReconfSecurityReq buff = P, pdcpReconfReq = P");
  ASSERT_NE(entry, traces.end()) << ::testing::PrintToString(traces);
  EXPECT_NE(std::find(entry, traces.end(), "EXIT packPdcpReconfSecurityReq length = 71"), traces.end());
}

TEST_F(NasSecurityTest, PdcpSecurityRecordIs71BytesWithKeysOfAnIndependentHmac) {
  loadFixture();
  for (std::uint8_t alg : {std::uint8_t{2}, std::uint8_t{1}}) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    link_.sent.clear();
    ASSERT_EQ(pdcpSec(9, alg, alg), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u);
    EXPECT_EQ(link_.sent[0].sig, 0x3017u);
    const Bytes& r = link_.sent[0].payload;
    ASSERT_EQ(r.size(), 71u);
    Bytes expected = {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, alg};
    const Bytes kInt = expectedKey(4, alg), kEnc = expectedKey(3, alg), kUp = expectedKey(5, alg);
    expected.insert(expected.end(), kInt.begin(), kInt.end());
    expected.insert(expected.end(), {0x01, 0x00, 0x00, 0x00, alg});
    expected.insert(expected.end(), kEnc.begin(), kEnc.end());
    expected.insert(expected.end(), kUp.begin(), kUp.end());
    expected.insert(expected.end(), {0, 0, 0, 0, 127, 0, 0, 1, 0, 0, 0});  // zero field, MME 127.0.0.1, no bearers
    EXPECT_EQ(r, expected);
  }
}

TEST_F(NasSecurityTest, NoKeyByteReachesTheLog) {
  loadFixture();
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  ASSERT_EQ(pdcpSec(9, 2, 2), GBL::RESULT_SUCCESS);
  const GBL::UeSecurityKey key = testKey();
  const std::string text = log_.text();
  ASSERT_FALSE(text.empty());
  for (const Bytes& k : {expectedKey(4, 2), expectedKey(3, 2), expectedKey(5, 2), Bytes(key.key, key.key + 32)}) {
    EXPECT_EQ(text.find(toHex(k.data(), 8)), std::string::npos);
    EXPECT_EQ(text.find(std::string(k.begin(), k.begin() + 8)), std::string::npos);
  }
}

TEST_F(NasSecurityTest, AFailedKeyDerivationFailsTheRequest) {
  loadFixture();
  FailingHmac failing;
  GBL::ScopedOverride useFailing{Cavium::KdfHmacInterface::get(), static_cast<Cavium::KdfHmacBase&>(failing)};
  EXPECT_EQ(pdcpSec(9, 2, 2), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(log_.contains("Key derivation failed"));
  EXPECT_TRUE(log_.contains("packPdcpReconfReqIntegrity failed"));
}

// A refused PDCP security reconfiguration is answered with its failure confirm, and the UE's
// security mode command is not sent until keys of the UE go out.
TEST_F(NasSecurityTest, WithoutTheMmeSetNothingIsSent) {
  EXPECT_EQ(pdcpSec(9, 2, 2), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(log_.contains("packPdcpReconfReqIntegrity failed"));
  EXPECT_EQ(stackCfg_.reports, std::vector<std::string>{"reconfCnf ch=15 ue=9 r=1"});
  EXPECT_EQ(secModeCmd(9, 2, 2, 2), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(log_.contains("the PDCP security of UE 9 was refused: no security mode command"));
  loadFixture();
  ASSERT_EQ(pdcpSec(9, 2, 2), GBL::RESULT_SUCCESS);
  EXPECT_EQ(secModeCmd(9, 2, 2, 2), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 2u);
}

TEST_F(NasSecurityTest, PackerWritesNothingWhenItRefuses) {
  unsigned char buff[kPdcpReconfSecBytes];
  std::memset(buff, 0xAA, sizeof buff);
  GBL::StackRrcUser_pdcpReconfSecReq req{};
  req.ueIdx = 1;
  req.securityInfo = security(3, 2);
  const unsigned char mme[4] = {10, 1, 2, 3};
  EXPECT_EQ(packPdcpReconfSecurityFields(buff, req, mme), 0u);
  for (unsigned char b : buff) EXPECT_EQ(b, 0xAA);
  req.securityInfo = security(0, 0);
  ASSERT_EQ(packPdcpReconfSecurityFields(buff, req, mme), 71u);
  EXPECT_EQ(Bytes(buff + 64, buff + 68), (Bytes{10, 1, 2, 3}));
  EXPECT_EQ(buff[2], 1);   // EIA0 counts as configured
  EXPECT_EQ(buff[23], 1);  // EEA0 too
  EXPECT_EQ(Bytes(buff + 7, buff + 23), expectedKey(4, 0));
}

// ---- DL NAS ----

TEST_F(NasSecurityTest, DlNasIsCarriedWholeOnItsSrbOrRefused) {
  struct Case {
    std::uint32_t srb;
    std::size_t length;
    bool sent;
    std::uint8_t srbId;
  };
  const Case cases[] = {{0, 0, true, 1}, {0, 1023, true, 1}, {1, 1024, true, 2}, {5, 10, true, 2}, {0, 1025, false, 0},
                        {0, 1500, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("srb " + std::to_string(c.srb) + " length " + std::to_string(c.length));
    link_.sent.clear();
    log_.clear();
    EXPECT_EQ(dlNas(c.srb, c.length), c.sent ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
    if (!c.sent) {
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_TRUE(log_.contains("NAS message too long (" + std::to_string(c.length) + ")"));
      continue;
    }
    ASSERT_EQ(link_.sent.size(), 1u);
    const Bytes& p = link_.sent[0].payload;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 5);
    EXPECT_EQ(p[2], c.srbId);
    EXPECT_EQ(octeon::loadBe16(p.data() + 3), p.size() - 5);
    asn1::DL_DCCH_Message m;
    std::string err;
    ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::DL_DCCH_Message, p.data() + 5, p.size() - 5, m, err)) << err;
    const asn1::Value* nas = m.findPath(
        "message.c1.dlInformationTransfer.criticalExtensions.c1.dlInformationTransfer-r8.dedicatedInfoType."
        "dedicatedInfoNAS");
    ASSERT_NE(nas, nullptr);
    ASSERT_EQ(nas->bytes().size(), c.length);
    for (std::size_t i = 0; i < c.length; ++i) ASSERT_EQ(nas->bytes()[i], static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(m.findPath("message.c1.dlInformationTransfer.rrc-TransactionIdentifier")->asInt(), 1);
  }
}

TEST_F(NasSecurityTest, DlNasPduIsCleanInTshark) {
  const Bytes identityRequest = {0x07, 0x55, 0x01};  // EMM identity request (IMSI)
  ASSERT_EQ(dlNas(0, identityRequest.size(), identityRequest), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes pdu(link_.sent[0].payload.begin() + 5, link_.sent[0].payload.end());
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {pdu}, {"lte-rrc.dedicatedInfoNAS", "nas_eps.nas_msg_emm_type"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << rows[0][2];
  EXPECT_EQ(rows[0][3], "075501");
  EXPECT_EQ(rows[0][4], "0x55");
}

// ---- UL NAS and the UE's answers through the router ----

TEST_F(NasSecurityTest, UlNasIsReportedWholeOrNotAtAll) {
  Bytes nas1024(1024);
  for (std::size_t i = 0; i < nas1024.size(); ++i) nas1024[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(deliver(7, encodeUlDcch(ulNas(nas1024))), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.ul.size(), 1u);
  EXPECT_EQ(dsc_.ul[0].ueId.idType, GBL::stackRrcMsgType_ueIdx);
  EXPECT_EQ(dsc_.ul[0].ueId.ueIdx, 7);
  ASSERT_EQ(dsc_.ul[0].nasMsg.length, 1024);
  EXPECT_EQ(Bytes(dsc_.ul[0].nasMsg.data, dsc_.ul[0].nasMsg.data + 1024), nas1024);
  EXPECT_FALSE(log_.contains("Nas message too big"));

  nas1024.push_back(0x55);
  (void)deliver(7, encodeUlDcch(ulNas(nas1024)));
  EXPECT_EQ(dsc_.ul.size(), 1u);
  EXPECT_TRUE(log_.contains("Nas message too big 1025"));
}

TEST_F(NasSecurityTest, UlTransferThatIsNotNasIsDropped) {
  asn1::UL_DCCH_Message cdma;
  cdma.path("message.c1.ulInformationTransfer.criticalExtensions.c1.ulInformationTransfer-r8.dedicatedInfoType."
            "dedicatedInfoCDMA2000-1XRTT")
      .setBytes(Bytes{1, 2, 3});
  (void)deliver(3, encodeUlDcch(cdma));
  asn1::UL_DCCH_Message future;
  future.path("message.c1.ulInformationTransfer.criticalExtensions.criticalExtensionsFuture");
  (void)deliver(3, encodeUlDcch(future));
  EXPECT_TRUE(dsc_.ul.empty());
  EXPECT_TRUE(log_.contains("dedicatedInfoType.choice"));
  EXPECT_TRUE(log_.contains("cavUlInformationTransfer.criticalExtensions.choice"));
}

TEST_F(NasSecurityTest, TheUesAnswersAreReportedWithTheirTransaction) {
  asn1::UL_DCCH_Message complete;
  complete.path("message.c1.securityModeComplete.rrc-TransactionIdentifier").setInt(2);
  complete.path("message.c1.securityModeComplete.criticalExtensions.securityModeComplete-r8");
  asn1::UL_DCCH_Message failure;
  failure.path("message.c1.securityModeFailure.rrc-TransactionIdentifier").setInt(1);
  failure.path("message.c1.securityModeFailure.criticalExtensions.securityModeFailure-r8");
  asn1::UL_DCCH_Message future;
  future.path("message.c1.securityModeComplete.rrc-TransactionIdentifier").setInt(3);
  future.path("message.c1.securityModeComplete.criticalExtensions.criticalExtensionsFuture");
  EXPECT_EQ(deliver(0x0005, encodeUlDcch(complete)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(deliver(7, encodeUlDcch(failure)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(deliver(0x0005, encodeUlDcch(future)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(stackCfg_.reports,
            (std::vector<std::string>{"complete ch=15 ue=5 t=2", "failure ch=15 ue=7 t=1", "complete ch=15 ue=5 t=3"}));
  EXPECT_EQ(log_.count("report failed"), 0) << log_.text();  // each report was taken
  // Each answer's unpacking step traces itself between the operation's own entry and exit.
  std::vector<std::string> unpacked;
  for (const std::string& t : log_.traces("STCK_RRC ")) {
    if (t.find(" localUnpackSecMod") != std::string::npos) unpacked.push_back(t.substr(0, t.find(' ', 6)) + t.substr(t.rfind(' ')));
  }
  EXPECT_EQ(unpacked, (std::vector<std::string>{"ENTER localUnpackSecModComplete P", "EXIT localUnpackSecModComplete 0",
                                                "ENTER localUnpackSecModFailure P", "EXIT localUnpackSecModFailure 0",
                                                "ENTER localUnpackSecModComplete P", "EXIT localUnpackSecModComplete 0"}));
}

// ---- the hooks ----

std::string secModeCmdBody(unsigned ueIdx, unsigned ti, std::size_t keyBytes, int cipher = 2, int integrity = 2) {
  StackRrcUserPB::StackRrcUser_secModeCmd m;
  m.set_channelid(GBL::ChannelId_stacksRrc);
  m.set_ueidx(ueIdx);
  m.set_transactionid(ti);
  m.mutable_uesecurityinfo()->set_encryptionalgo(static_cast<StackRrcUserPB::UeEncryptionAlgorithm_e>(cipher));
  m.mutable_uesecurityinfo()->set_integrityprotectalgo(static_cast<StackRrcUserPB::UeIntegrityProtectionAlgorithm_e>(integrity));
  m.mutable_uesecurityinfo()->set_securitykey(std::string(keyBytes, '\x11'));
  return m.SerializeAsString();
}

std::string pdcpSecBody(unsigned ueIdx, std::size_t keyBytes, int cipher = 2, int integrity = 2) {
  StackRrcUserPB::StackRrcUser_pdcpReconfSecReq m;
  m.set_channelid(GBL::ChannelId_stacksRrc);
  m.set_ueidx(ueIdx);
  m.mutable_securityinfo()->set_encryptionalgo(static_cast<StackRrcUserPB::UeEncryptionAlgorithm_e>(cipher));
  m.mutable_securityinfo()->set_integrityprotectalgo(static_cast<StackRrcUserPB::UeIntegrityProtectionAlgorithm_e>(integrity));
  m.mutable_securityinfo()->set_securitykey(std::string(keyBytes, '\x11'));
  return m.SerializeAsString();
}

TEST_F(NasSecurityTest, HooksRefuseBadInputAndSendNothing) {
  loadFixture();
  using StackRRCUserHandler::peerPDCPReconfigurationSecurityRequest;
  using StackRRCUserHandler::peerRRCSecurityModeCommand;
  struct Case {
    const char* name;
    GBL::CmnResult (*hook)(const char*, const char*, unsigned long);
    std::string body;
    const char* line;
  };
  const Case cases[] = {
      {"31-byte key", peerRRCSecurityModeCommand, secModeCmdBody(1, 0, 31), "securityKey is not 32 bytes"},
      {"33-byte key", peerPDCPReconfigurationSecurityRequest, pdcpSecBody(1, 33), "securityKey is not 32 bytes"},
      {"31-byte key (PDCP)", peerPDCPReconfigurationSecurityRequest, pdcpSecBody(1, 31), "securityKey is not 32 bytes"},
      {"UE 256", peerRRCSecurityModeCommand, secModeCmdBody(256, 0, 32), "ueIdx above 255"},
      {"UE 300 (PDCP)", peerPDCPReconfigurationSecurityRequest, pdcpSecBody(300, 32), "ueIdx above 255"},
      {"transaction 4", peerRRCSecurityModeCommand, secModeCmdBody(1, 4, 32), "transactionId outside 0..3"},
      {"invalid ciphering", peerRRCSecurityModeCommand, secModeCmdBody(1, 0, 32, 3, 2), "refused"},
      {"invalid integrity", peerPDCPReconfigurationSecurityRequest, pdcpSecBody(1, 32, 2, 3), "refused"},
      {"truncated", peerRRCSecurityModeCommand, secModeCmdBody(1, 0, 32).substr(0, 5),
       "|peerRRCSecurityModeCommand|Failed to deserialize StackRrcUser_secModeCmd"},
      {"truncated (PDCP)", peerPDCPReconfigurationSecurityRequest, pdcpSecBody(1, 32).substr(0, 5),
       "|peerPDCPReconfigurationSecurityRequest|Failed to deserialize peerPDCPReconfigurationSecurityRequest"},
  };
  rrcusertest::ueOnIndex(1, 0x4601);  // UE 1 setting up: what is refused is refused for its values
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_EQ(c.hook("subject", c.body.data(), c.body.size()), GBL::RESULT_FAILURE);
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_TRUE(log_.contains(c.line));
  }
  // The keys first, as the controllers send them (after refused keys, a command waits for new ones).
  const std::string goodPdcp = pdcpSecBody(1, 32);
  EXPECT_EQ(peerPDCPReconfigurationSecurityRequest("subject", goodPdcp.data(), goodPdcp.size()), GBL::RESULT_SUCCESS);
  const std::string good = secModeCmdBody(1, 2, 32);
  EXPECT_EQ(peerRRCSecurityModeCommand("subject", good.data(), good.size()), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].payload.size(), 71u);
  EXPECT_EQ(link_.sent[1].payload, hex("00 01 01 00 03 34 02 20"));
}

// The frame's scrub step of each request that carries a KeNB leaves no key byte in the parsed
// message: the key's bytes are zero (the same buffer) and its length 0.
template <class Message>
void expectScrubbed(const char* name, StackRrcUserPB::UeSecurityInfo* (Message::*security)()) {
  SCOPED_TRACE(name);
  Message message;
  std::string& key = *(message.*security)()->mutable_securitykey();
  key.assign(32, '\x42');
  const char* bytes = key.data();
  StackRRCUserHandler::scrubRequestKey(message);
  EXPECT_TRUE((message.*security)()->securitykey().empty());
  EXPECT_EQ(key.data(), bytes);  // cleared in place, the buffer kept
  EXPECT_EQ(std::string(bytes, 32), std::string(32, '\0'));
}

TEST(RequestKeyScrub, EveryRequestWithAKeyLeavesNoKeyByteInItsMessage) {
  using namespace StackRrcUserPB;
  expectScrubbed("security mode command", &StackRrcUser_secModeCmd::mutable_uesecurityinfo);
  expectScrubbed("PDCP security", &StackRrcUser_pdcpReconfSecReq::mutable_securityinfo);
  expectScrubbed("PDCP handover", &StackRrcUser_pdcpHoSetupReq::mutable_securityinfo);
  expectScrubbed("re-establishment", &StackRrcUser_connReest::mutable_uesecurityinfo);
  // A message without a key (a request that did not parse) is left as it is.
  StackRrcUser_secModeCmd empty;
  StackRRCUserHandler::scrubRequestKey(empty);
  EXPECT_FALSE(empty.uesecurityinfo().has_securitykey());
}

}  // namespace

namespace {

// A PDCP security reconfiguration never takes a UE's security a step back: for a UE whose
// security is active (secured, whole, being handed out) only the same security again (a
// repeat: answered with success, not sent again) or its ciphering switched on under the same
// key and integrity (EEA0, then EEA2 once the SecurityModeComplete came) goes through; other
// algorithms or keys, and any step from a cipher to EEA0 (a late copy of the keys the UE had
// before its ciphering, a stray one), are refused with the line and the failure confirm, and
// the next PDU keeps its cipher. While it re-establishes (or sets up, or is handed in) new keys
// are taken, but still never EEA0 after a cipher. An index that holds no UE takes none.
TEST_F(NasSecurityTest, ASecurityReconfigurationNeverTakesASecuredUesSecurityBack) {
  loadFixture();
  constexpr std::uint8_t kUe = 9;
  const auto keys = [&](std::uint32_t cipher, bool otherKey, std::uint32_t integrity = 2) {
    GBL::StackRrcUser_pdcpReconfSecReq req{};
    req.ueIdx = kUe;
    req.securityInfo = security(cipher, integrity);
    if (otherKey) req.securityInfo.securityKey.key[0] ^= 0x5a;
    return StackRrcUserLocalInterface::get().getBase()->pdcpReconfSecReq(GBL::ChannelId_rrcLower, req);
  };
  enum Answer { kSent, kRepeat, kRefused };
  const struct Case {
    const char* what;
    UeState state;    // when the request comes (the earlier keys went while it was setting up)
    int before[2];    // the ciphers of the keys taken before (-1: none)
    std::uint32_t cipher;
    bool otherKey;
    Answer answer;
    std::uint32_t integrity = 2;  // the earlier keys' is 2
  } cases[] = {
      {"the attach's first keys again, the UE whole", UeState::Whole, {0, 2}, 0, false, kRefused},
      {"the attach's second keys again, the UE whole", UeState::Whole, {0, 2}, 2, false, kRepeat},
      {"another key, the UE whole", UeState::Whole, {0, 2}, 2, true, kRefused},
      {"another integrity under the same key and cipher, the UE whole", UeState::Whole, {0, 2}, 2, false, kRefused, 1},
      {"another integrity with the ciphering switched on, the UE secured", UeState::Secured, {0, -1}, 2, false, kRefused, 1},
      {"another key with the ciphering switched on, the UE secured", UeState::Secured, {0, -1}, 2, true, kRefused},
      {"another cipher, the UE handed out", UeState::HandingOut, {2, -1}, 1, false, kRefused},
      {"the ciphering switched on, the UE secured", UeState::Secured, {0, -1}, 2, false, kSent},
      {"the first keys again, the UE secured", UeState::Secured, {0, -1}, 0, false, kRepeat},
      {"new keys of a re-establishment", UeState::ReEstablishing, {0, 2}, 2, true, kSent},
      {"EEA0 at a re-establishment", UeState::ReEstablishing, {0, 2}, 0, true, kRefused},
      {"EEA0 after a cipher, setting up", UeState::SettingUp, {2, -1}, 0, false, kRefused},
      {"keys for an index that holds no UE", UeState::Free, {-1, -1}, 2, false, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StackRrcUser::releaseUeContext(kUe);
    if (c.state != UeState::Free) rrcusertest::ueOnIndex(kUe, 0x4601);
    for (int cipher : c.before) {
      if (cipher < 0) continue;
      ASSERT_EQ(keys(static_cast<std::uint32_t>(cipher), false), GBL::RESULT_SUCCESS);
    }
    if (c.state != UeState::Free && c.state != UeState::SettingUp) {
      ASSERT_TRUE(StackRrcUser::moveUeState(kUe, 1u << static_cast<unsigned>(UeState::SettingUp), c.state));
    }
    link_.sent.clear();
    stackCfg_.reports.clear();
    log_.clear();
    const GBL::CmnResult result = keys(c.cipher, c.otherKey, c.integrity);
    switch (c.answer) {
      case kSent:
        EXPECT_EQ(result, GBL::RESULT_SUCCESS);
        EXPECT_EQ(link_.sent.size(), 1u);
        EXPECT_TRUE(stackCfg_.reports.empty()) << "upcore's confirm answers it";
        break;
      case kRepeat:
        EXPECT_EQ(result, GBL::RESULT_SUCCESS);
        EXPECT_TRUE(link_.sent.empty());
        EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"reconfCnf ch=15 ue=9 r=0"}));
        EXPECT_TRUE(log_.contains("it holds this security already, answered as done, not sent again")) << log_.text();
        break;
      case kRefused:
        EXPECT_TRUE(link_.sent.empty());
        EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"reconfCnf ch=15 ue=9 r=1"}));
        EXPECT_EQ(log_.count("pdcpReconfSecReq: UE index 9 ("), 1) << log_.text();
        break;
    }
  }
  StackRrcUser::releaseUeContext(kUe);
}

}  // namespace

namespace {

// A PDCP security reconfiguration names the index alone; its key names the UE. The keys of the UE
// that held the index before, delivered late once the next UE on it took its own keys while it
// sets up, are refused with the line of an index another UE holds and the failure confirm:
// nothing reaches upcore and the next UE keeps its keys (taken, the earlier holder's would have
// replaced them). The next UE's own keys again, ciphering switched on, are taken.
TEST_F(NasSecurityTest, AnEarlierHoldersSecurityIsRefusedForTheNextUeSettingUp) {
  loadFixture();
  constexpr std::uint8_t kUe = 9;
  const auto keys = [&](std::uint32_t cipher, std::uint8_t keyByte) {
    GBL::StackRrcUser_pdcpReconfSecReq req{};
    req.ueIdx = kUe;
    req.securityInfo = security(cipher, 2);
    req.securityInfo.securityKey.key[0] = keyByte;
    return StackRrcUserLocalInterface::get().getBase()->pdcpReconfSecReq(GBL::ChannelId_rrcLower, req);
  };
  rrcusertest::ueOnIndex(kUe, 0x4601);  // the earlier holder, with key 0xA1
  ASSERT_EQ(keys(2, 0xA1), GBL::RESULT_SUCCESS);
  rrcusertest::ueOnIndex(kUe, 0x4602);  // released; the next UE sets up, with key 0xB2
  ASSERT_EQ(keys(0, 0xB2), GBL::RESULT_SUCCESS);
  SecurityChoice own;
  ASSERT_TRUE(lastSecurity(kUe, own));
  link_.sent.clear();
  stackCfg_.reports.clear();
  log_.clear();
  EXPECT_EQ(keys(2, 0xA1), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"reconfCnf ch=15 ue=9 r=1"}));
  EXPECT_EQ(log_.count("pdcpReconfSecReq: UE index 9 is in use by C-RNTI 17922, refused for C-RNTI 17921"), 1) << log_.text();
  SecurityChoice kept;
  ASSERT_TRUE(lastSecurity(kUe, kept));
  EXPECT_EQ(kept.keyPrint, own.keyPrint);
  EXPECT_EQ(kept.cipher, own.cipher);
  log_.clear();
  EXPECT_EQ(keys(2, 0xB2), GBL::RESULT_SUCCESS);  // its own, ciphering on
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(log_.count("refused"), 0) << log_.text();
  releaseUeContext(kUe);
}

}  // namespace
