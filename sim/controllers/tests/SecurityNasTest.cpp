// NAS transfer and access-stratum security, end to end (the cell of UeCell.h): a UE
// attaches, sends and receives NAS messages on SRB1, and security starts with the controllers'
// plan: the PDCP security record (71 bytes, keys against OpenSSL's HMAC), the security mode
// command (34 02 20 for TI 2, eea2, eia2), the user-plane role's PDCP protecting every later
// PDU (tshark verifies and deciphers the pcap for EEA2/EIA2; for EEA1/EIA1, which this tshark
// cannot do, the UE model checks every MAC-I and deciphers), a UE with another KeNB that
// answers SecurityModeFailure, and a bad-input table where nothing is sent.

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "sim/controllers/tests/UeCell.h"
#include "sim/pdcp/tests/PdcpTshark.h"
#include "sim/ue/UplinkMessages.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using uetest::Cell;

class SecurityNasTest : public uetest::UeCellTest {};

std::string kenbText(std::uint8_t seed) {
  std::string key(32, '\0');
  for (unsigned i = 0; i < key.size(); ++i) key[i] = static_cast<char>(seed + 3 * i);
  return key;
}

std::string hexOf(const std::string& bytes) { return enbtest::hexOf(Bytes(bytes.begin(), bytes.end())); }

// The last 16 bytes of HMAC-SHA-256(KeNB, 15 type 00 01 alg 00 01), computed here.
Bytes algorithmKey(const std::string& kenb, std::uint8_t type, std::uint8_t alg) {
  const std::uint8_t s[] = {0x15, type, 0x00, 0x01, alg, 0x00, 0x01};
  std::uint8_t out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), kenb.data(), static_cast<int>(kenb.size()), s, sizeof s, out, &n);
  return Bytes(out + 16, out + 32);
}

// "ok <sector> <hex>" of the simulator's "last" command -> the bytes.
Bytes lastPayload(l2phytest::SimProcess& sim, const char* sig) {
  const std::string line = sim.command(std::string("last ") + sig);
  const auto space = line.rfind(' ');
  return space == std::string::npos ? Bytes{} : uetest::fromHex(line.substr(space + 1));
}

unsigned count(l2phytest::SimProcess& sim, const char* sig) {
  const std::string line = sim.command(std::string("count ") + sig);
  return line.size() > 3 ? static_cast<unsigned>(std::stoul(line.substr(3))) : 0u;
}

// Attaches UE `crnti` (UE index 7) with `key` as its KeNB.
void attach(Cell& cell, std::uint16_t crnti, const std::string& key) {
  cell.controllers.setFirstUeIndex(7);
  ASSERT_EQ("ok", cell.sim.command("ue add " + std::to_string(crnti) + " random 0102030405 mo-Signalling 8"));
  ASSERT_EQ("ok", cell.sim.command("ue key " + std::to_string(crnti) + " " + hexOf(key)));
  ASSERT_EQ("ok", cell.sim.command("ue start " + std::to_string(crnti)));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s))
      << cell.sim.command("ue state " + std::to_string(crnti));
}

// The UE sends `nas` on SRB1 and the controllers receive it; then they send it back down.
void nasBothWays(Cell& cell, std::uint16_t crnti, const std::string& nas, std::size_t nth, std::uint32_t srb = 1) {
  ASSERT_EQ("ok", cell.sim.command("ue nas " + std::to_string(crnti) + " " + std::to_string(srb) + " hex:" + hexOf(nas)));
  ASSERT_TRUE(cell.controllers.waitFor("DSC_RRC_UL_INFORMATION_TRANSFER", nth, 10s));
  DscRRCPB::StackRrcUser_ulInfoTx ul;
  ASSERT_TRUE(ul.ParseFromString(cell.controllers.reports("DSC_RRC_UL_INFORMATION_TRANSFER").at(nth - 1)));
  EXPECT_EQ(ul.channelid(), 15u);
  EXPECT_EQ(ul.ueid().idtype(), DscRRCPB::stackRrcMsgType_ueIdx);
  EXPECT_EQ(ul.ueid().ueidx(), 7u);
  EXPECT_EQ(ul.nasmsg().data(), nas);
  ASSERT_TRUE(cell.controllers.publishDlNas(7, srb, nas));
  const std::string expected = "ok " + std::to_string(nth);
  for (int i = 0; i < 1000 && cell.sim.command("ue dlnas " + std::to_string(crnti)).substr(0, expected.size()) != expected;
       ++i) {
    usleep(10000);
  }
  const std::string dl = cell.sim.command("ue dlnas " + std::to_string(crnti));
  EXPECT_EQ(dl.substr(0, expected.size()), expected);
  EXPECT_EQ(dl.substr(dl.rfind(' ') + 1), hexOf(nas));
}

TEST_F(SecurityNasTest, NasTravelsBothWaysOnSrb1) {
  Cell cell;
  attach(cell, 17921, kenbText(1));
  nasBothWays(cell, 17921, std::string("\x07\x41\x71\x08\x29", 5), 1);
  // The echo rule answers the UE's next NAS message (1024 bytes) by itself.
  cell.controllers.setNasEcho(true);
  ASSERT_EQ("ok", cell.sim.command("ue nas 17921 1 hex:" + hexOf(std::string(1024, '\x5a'))));
  for (int i = 0; i < 1000 && cell.sim.command("ue dlnas 17921").substr(0, 4) != "ok 2"; ++i) usleep(10000);
  const std::string dl = cell.sim.command("ue dlnas 17921");
  EXPECT_EQ(dl.substr(0, 4), "ok 2");
  EXPECT_EQ(dl.substr(dl.rfind(' ') + 1), hexOf(std::string(1024, '\x5a')));
  // The DL NAS request on the ring: SRB1, the DLInformationTransfer.
  const Bytes request = lastPayload(cell.sim, "3014");
  ASSERT_GE(request.size(), 5u);
  EXPECT_EQ(request[1], 7);
  EXPECT_EQ(request[2], 1);
  EXPECT_EQ(cell.sim.command("ue errors"), "ok 0");
  EXPECT_EQ(cell.controllers.failures(), 0u);
}

// Security with the plan's algorithms; the record, the command and every PDU after them.
void securityScenario(Cell& cell, std::uint32_t alg, const std::string& expectAlgorithms) {
  const std::string key = kenbText(0x20);
  SimCtrl::UeControllers::SecurityPlan plan;
  plan.cipher = alg;
  plan.integrity = alg;
  plan.kenb = key;
  plan.transactionId = 2;
  cell.controllers.setSecurity(plan);
  attach(cell, 17921, key);
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 10s))
      << cell.sim.command("ue security 17921") << " " << cell.sim.command("ue state 17921");
  EXPECT_EQ(cell.sim.command("ue security 17921"), "ok " + expectAlgorithms + " pdcpErrors=0");
  StackCfgCtrlLowerPB::StackRrcUser_secModeCmpl complete;
  ASSERT_TRUE(complete.ParseFromString(cell.controllers.reports("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE").at(0)));
  EXPECT_EQ(complete.channelid(), 15u);
  EXPECT_EQ(complete.ueidx(), 7u);
  EXPECT_EQ(complete.transactionid(), 2u);
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1, 10s));

  // The 71-byte record: UE 7, both flags, the algorithm words, the keys of an independent HMAC,
  // the fixture's MME 127.0.0.1.
  Bytes expected = {0x00, 0x07, 0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(alg)};
  const Bytes kInt = algorithmKey(key, 4, alg), kEnc = algorithmKey(key, 3, alg), kUp = algorithmKey(key, 5, alg);
  expected.insert(expected.end(), kInt.begin(), kInt.end());
  expected.insert(expected.end(), {0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(alg)});
  expected.insert(expected.end(), kEnc.begin(), kEnc.end());
  expected.insert(expected.end(), kUp.begin(), kUp.end());
  expected.insert(expected.end(), {0, 0, 0, 0, 127, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(lastPayload(cell.sim, "3017"), expected);
  // The command on SRB1: 34 02 20 for TI 2, eea2, eia2.
  const Bytes command = lastPayload(cell.sim, "3014");
  ASSERT_EQ(command.size(), 8u);
  EXPECT_EQ(Bytes(command.begin(), command.begin() + 5), (Bytes{0x00, 0x07, 0x01, 0x00, 0x03}));
  if (alg == 2) {
    EXPECT_EQ(Bytes(command.begin() + 5, command.end()), (Bytes{0x34, 0x02, 0x20}));
  }

  // NAS both ways under ciphering and integrity.
  nasBothWays(cell, 17921, std::string("\x27\x11\x22\x33\x44\x07\x5d", 7), 1);
  EXPECT_EQ(cell.sim.command("ue errors"), "ok 0");
  EXPECT_EQ(cell.controllers.failures(), 0u);
}

TEST_F(SecurityNasTest, Eea2Eia2ProtectsEverySrbPduAsTsharkChecks) {
  pdcptshark::Capture capture;
  ASSERT_TRUE(capture.ok());
  Cell cell(std::vector<std::string>{"--uplane", "--pdcp-pcap", capture.pcap()});
  securityScenario(cell, 2, "eea2/eia2");
  if (!pdcptshark::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  const std::string key = kenbText(0x20);
  capture.setKeys(7, algorithmKey(key, 3, 2), algorithmKey(key, 5, 2), algorithmKey(key, 4, 2));
  const auto plain = capture.dissect("EEA0", "EIA2 (AES)");
  const auto ciphered = capture.dissect("EEA2 (AES)", "EIA2 (AES)");
  // DL setup complete's answer... in order: UL setup complete, DL command, UL complete, UL NAS, DL NAS.
  ASSERT_EQ(plain.size(), 5u);
  ASSERT_EQ(ciphered.size(), 5u);
  EXPECT_EQ(plain[1].sdu, "340220");  // the command: integrity only
  for (std::size_t n = 1; n < 5; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n + 1));
    const auto& frame = n <= 2 ? plain[n] : ciphered[n];
    EXPECT_NE(frame.mac.find("Matches calculated result"), std::string::npos) << frame.mac;
  }
  // Deciphered, the NAS frames are the UE's ULInformationTransfer and cellcore's
  // DLInformationTransfer as they were encoded.
  const std::string nas("\x27\x11\x22\x33\x44\x07\x5d", 7);
  Bytes ul;
  std::string err;
  ASSERT_TRUE(simue::encode(simue::ulInformationTransfer(Bytes(nas.begin(), nas.end())), ul, err)) << err;
  EXPECT_EQ(ciphered[3].sdu, enbtest::hexOf(ul));
  const Bytes dlRequest = lastPayload(cell.sim, "3014");
  EXPECT_EQ(ciphered[4].sdu, enbtest::hexOf(Bytes(dlRequest.begin() + 5, dlRequest.end())));
}

// After security, the data-bearer reconfiguration adds SRB2 (its PDCP reconfiguration 0x3017
// carries no keys: the user-plane role keeps them); NAS then travels both ways on SRB2,
// protected with the same keys.
TEST_F(SecurityNasTest, NasTravelsOnSrb2AfterTheReconfigurationKeepingTheKeys) {
  Cell cell;
  securityScenario(cell, 2, "eea2/eia2");
  ASSERT_TRUE(cell.controllers.publishBearerSetup(17921, 7));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 10s))
      << cell.sim.command("ue state 17921");
  const Bytes bearerRecord = lastPayload(cell.sim, "3017");
  ASSERT_GT(bearerRecord.size(), 23u);
  EXPECT_EQ(bearerRecord[2], 0);   // no integrity fields: keys kept
  EXPECT_EQ(bearerRecord[23], 0);  // no ciphering fields
  nasBothWays(cell, 17921, std::string("\x07\x63\x01\x02", 4), 2, 2);
  const Bytes request = lastPayload(cell.sim, "3014");
  ASSERT_GE(request.size(), 5u);
  EXPECT_EQ(request[2], 2);  // SRB2
  EXPECT_EQ(cell.sim.command("ue security 17921"), "ok eea2/eia2 pdcpErrors=0");
  EXPECT_EQ(cell.sim.command("ue errors"), "ok 0");
}

TEST_F(SecurityNasTest, Eea1Eia1IsCheckedByTheUeModel) {
  Cell cell;
  securityScenario(cell, 1, "eea1/eia1");
}

TEST_F(SecurityNasTest, UeWithAnotherKeyAnswersSecurityModeFailure) {
  Cell cell;
  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenbText(0x20);
  plan.transactionId = 1;
  cell.controllers.setSecurity(plan);
  attach(cell, 17921, kenbText(0x21));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_FAILURE", 1, 10s))
      << cell.sim.command("ue security 17921");
  StackCfgCtrlLowerPB::StackRrcUser_secModeFail failure;
  ASSERT_TRUE(failure.ParseFromString(cell.controllers.reports("STCK_CFG_CTRL_SECURITY_MODE_FAILURE").at(0)));
  EXPECT_EQ(failure.ueidx(), 7u);
  EXPECT_EQ(failure.transactionid(), 1u);
  EXPECT_EQ(cell.sim.command("ue security 17921").substr(0, 10), "ok failed:");
  EXPECT_TRUE(cell.controllers.reports("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE").empty());
  // Both ends kept the configuration from before the command: NAS still travels.
  nasBothWays(cell, 17921, std::string("\x07\x44", 2), 1);
}

// Bad input over the broker: each request is refused where it enters and nothing reaches the
// ring; a good request after them is the marker that they were all handled.
TEST_F(SecurityNasTest, BadRequestsSendNothing) {
  Cell cell;
  attach(cell, 17921, kenbText(1));
  const unsigned dataBefore = count(cell.sim, "3014"), keysBefore = count(cell.sim, "3017");
  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenbText(1);
  struct Case {
    const char* name;
    std::uint32_t cipher, integrity;
    std::string key;
  };
  const Case cases[] = {{"invalid ciphering", 3, 2, kenbText(1)},
                        {"invalid integrity", 2, 3, kenbText(1)},
                        {"31-byte key", 2, 2, kenbText(1).substr(0, 31)},
                        {"33-byte key", 2, 2, kenbText(1) + "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan.cipher = c.cipher;
    plan.integrity = c.integrity;
    plan.kenb = c.key;
    EXPECT_TRUE(cell.controllers.publishSecurity(7, plan));
  }
  EXPECT_TRUE(cell.controllers.publishDlNas(7, 1, std::string(1025, '\x01')));  // NAS 1025
  // The UE's 1025-byte NAS message: no report.
  ASSERT_EQ("ok", cell.sim.command("ue nas 17921 1 1025"));
  // Markers: a 1024-byte DL NAS message and a 1024-byte UL one go through.
  nasBothWays(cell, 17921, std::string(1024, '\x33'), 1);
  EXPECT_EQ(count(cell.sim, "3017"), keysBefore);
  EXPECT_EQ(count(cell.sim, "3014"), dataBefore + 1);  // the marker alone
  EXPECT_EQ(cell.controllers.reports("DSC_RRC_UL_INFORMATION_TRANSFER").size(), 1u);
  EXPECT_TRUE(cell.controllers.reports("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE").empty());
  EXPECT_EQ(cell.sim.command("ue security 17921"), "ok - pdcpErrors=0");
}

}  // namespace
