// A UE handed in to a target cell: it takes the random access there and sends its
// RRCConnectionReconfigurationComplete on SRB1 protected with keys of KeNB* for that cell,
// which the eNB side reads with keys derived here on their own (HMAC-SHA-256, TS 33.401 A.5
// and A.7); a command it cannot act on sends nothing.

#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "sim/controllers/CoreNetwork.h"
#include "sim/pdcp/SrbPdcp.h"
#include "sim/ue/UeModel.h"

namespace {

using simue::Bytes;

constexpr std::uint16_t kPci = 102;
constexpr std::uint32_t kEarfcn = 1575;
constexpr std::uint16_t kCrnti = 17990;

Bytes hmac(Bytes const& key, Bytes const& s) {
  unsigned char out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), s.data(), s.size(), out, &n);
  return Bytes(out, out + n);
}

// K_RRCint / K_RRCenc of `kenb` for algorithm 2 (EIA2 / EEA2): the last 16 bytes of the KDF.
Bytes rrcKey(Bytes const& kenb, std::uint8_t type) {
  const Bytes all = hmac(kenb, {0x15, type, 0x00, 0x01, 0x02, 0x00, 0x01});
  return Bytes(all.begin() + 16, all.end());
}

// The EEA2 / EIA2 keys of KeNB* for the target cell, KeNB* = HMAC-SHA-256(KeNB, 0x13 || PCI ||
// 0x0002 || EARFCN-DL || 0x0002).
simpdcp::Keys targetKeys(Bytes const& kenb) {
  const Bytes keyStar = hmac(kenb, {0x13, kPci >> 8, kPci & 0xFF, 0x00, 0x02, kEarfcn >> 8, kEarfcn & 0xFF, 0x00, 0x02});
  simpdcp::Keys keys;
  keys.cipher = Crypto3gpp::Cipher::Eea2;
  keys.integrity = Crypto3gpp::Integrity::Eia2;
  const Bytes integrity = rrcKey(keyStar, 0x04), ciphering = rrcKey(keyStar, 0x03);
  std::copy(integrity.begin(), integrity.end(), keys.rrcInt);
  std::copy(ciphering.begin(), ciphering.end(), keys.rrcEnc);
  return keys;
}

struct Sent {
  std::uint16_t ueIdx;
  std::uint8_t srb;
  Bytes pdu;
};

class HandInTest : public ::testing::Test {
 protected:
  HandInTest()
      : model_({[](std::uint16_t, const Bytes&) { return true; },
                [this](std::uint16_t ueIdx, std::uint8_t srb, const Bytes& pdu) {
                  sent_.push_back({ueIdx, srb, pdu});
                  return true;
                }}) {}
  Bytes command(std::uint16_t newCrnti) {
    SimCtrl::HandoverCommand hoc;
    std::string err;
    EXPECT_TRUE(SimCtrl::handoverCommandFor(kPci, newCrnti, 0, 1, hoc, err)) << err;
    return hoc.reconfiguration;
  }
  const Bytes kenb_ = Bytes(32, 0x42);
  std::vector<Sent> sent_;
  simue::UeModel model_;
};

TEST_F(HandInTest, TheCompleteIsProtectedWithTheKeysOfKeNBStarForTheTargetCell) {
  std::string why;
  ASSERT_TRUE(model_.handIn(kCrnti, 3, kEarfcn, kenb_, command(kCrnti), why)) << why;
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].ueIdx, 3);
  EXPECT_EQ(sent_[0].srb, 1);
  simpdcp::Keys keys = targetKeys(kenb_);
  simpdcp::SrbPdcp enb(simpdcp::Side::Enb);
  enb.install(keys, 0, 0);
  Bytes sdu;
  ASSERT_TRUE(enb.receive(1, sent_[0].pdu, sdu, why)) << why;
  Bytes expected;
  std::string err;
  ASSERT_TRUE(simue::encode(simue::rrcConnectionReconfigurationComplete(1), expected, err)) << err;
  EXPECT_EQ(sdu, expected);
  EXPECT_EQ(sent_[0].pdu[0] & 0x1F, 0) << "SRB1 restarts from COUNT 0";
  const simue::UeStatus status = model_.status(kCrnti);
  EXPECT_EQ(status.state, simue::UeState::Connected);
  EXPECT_EQ(status.ueIdx, 3);
  EXPECT_EQ(status.seen, std::vector<std::string>{"rach"});
  EXPECT_EQ(status.security, "eea2/eia2");
  // The source's own keys do not read it.
  Bytes sourceKey = rrcKey(kenb_, 0x04);
  std::copy(sourceKey.begin(), sourceKey.end(), keys.rrcInt);
  simpdcp::SrbPdcp source(simpdcp::Side::Enb);
  source.install(keys, 0, 0);
  EXPECT_FALSE(source.receive(1, sent_[0].pdu, sdu, why));
}

// cellcore gives a released UE's index to the next UE: the downlink on that index is the new
// UE's, also when the UE that had it first sorts before it.
TEST_F(HandInTest, AReusedUeIndexReachesTheUeGivenItLast) {
  constexpr std::uint16_t kFirst = 100, kSecond = 200;
  const Bytes otherKenb(32, 0x11);
  std::string why;
  ASSERT_TRUE(model_.handIn(kFirst, 3, kEarfcn, otherKenb, command(kFirst), why)) << why;
  ASSERT_TRUE(model_.handIn(kSecond, 3, kEarfcn, kenb_, command(kSecond), why)) << why;
  simpdcp::SrbPdcp enb(simpdcp::Side::Enb);  // the eNB's SRB1 of the second UE
  enb.install(targetKeys(kenb_), 0, 0);
  const Bytes pdu = enb.send(1, command(kSecond));
  ASSERT_FALSE(pdu.empty());
  Bytes request(5 + pdu.size());  // {UE index 3, SRB 1, length, PDU}
  request[1] = 0x03;
  request[2] = 0x01;
  request[3] = static_cast<std::uint8_t>(pdu.size() >> 8);
  request[4] = static_cast<std::uint8_t>(pdu.size());
  std::copy(pdu.begin(), pdu.end(), request.begin() + 5);
  EXPECT_TRUE(model_.downlink(0x3014, request.data(), request.size()));
  EXPECT_EQ(model_.status(kSecond).handovers.size(), 1u);
  EXPECT_TRUE(model_.status(kFirst).handovers.empty());
  EXPECT_EQ(model_.status(kFirst).state, simue::UeState::Connected) << model_.status(kFirst).failure;
  EXPECT_EQ(model_.errors(), 0u);
}

TEST_F(HandInTest, ACommandTheUeCannotActOnSendsNothing) {
  struct Case {
    const char* name;
    Bytes kenb;
    Bytes reconfiguration;
    const char* why;
  };
  const Case cases[] = {
      {"another C-RNTI", kenb_, command(kCrnti + 1), "the command names another C-RNTI"},
      {"another DL-DCCH message", kenb_, Bytes{0xFF, 0xFF, 0xFF}, "not a reconfiguration"},
      {"nothing", kenb_, Bytes{}, "the command does not decode"},
      {"a KeNB of 31 bytes", Bytes(31, 0x42), command(kCrnti), "no KeNB"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(model_.handIn(kCrnti, 3, kEarfcn, c.kenb, c.reconfiguration, why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(model_.status(kCrnti).state, simue::UeState::Idle);
}

}  // namespace
