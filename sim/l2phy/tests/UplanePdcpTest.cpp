// The user-plane role's SRB PDCP per UE: keys of a PDCP security reconfiguration (0x3017)
// installed, kept by a bearer reconfiguration (both flags 0), dropped by a new entity (PDCP
// setup/release), refused for an undefined algorithm word; the UE's PDUs checked.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/l2phy/UplanePdcp.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 0x3017 for UE 3: integrity and ciphering flags, EEA2/EIA2 words, keys 0x11.. / 0x22...
Bytes securityRecord(bool on, std::uint8_t algorithm = 2) {
  Bytes r(71, 0);
  r[1] = 3;
  if (on) {
    r[2] = 1;
    r[6] = algorithm;
    for (int i = 7; i < 23; ++i) r[i] = 0x11;
    r[23] = 1;
    r[27] = algorithm;
    for (int i = 28; i < 60; ++i) r[i] = 0x22;
  }
  return r;
}

Bytes dataReq(std::uint8_t srb, const Bytes& rrc) {
  Bytes p(5 + rrc.size(), 0);
  p[1] = 3;
  p[2] = srb;
  p[4] = static_cast<std::uint8_t>(rrc.size());
  std::copy(rrc.begin(), rrc.end(), p.begin() + 5);
  return p;
}

simpdcp::Keys ueKeys() {
  simpdcp::Keys k;
  k.cipher = Crypto3gpp::Cipher::Eea2;
  k.integrity = Crypto3gpp::Integrity::Eia2;
  for (auto& b : k.rrcInt) b = 0x11;
  for (auto& b : k.rrcEnc) b = 0x22;
  return k;
}

TEST(UplanePdcp, KeysAreInstalledKeptByABearerReconfigurationAndDroppedByANewEntity) {
  L2Phy::UplanePdcp pdcp;
  simpdcp::SrbPdcp ue(simpdcp::Side::Ue);
  const Bytes command = {0x34, 0x02, 0x20}, later = {1, 2, 3, 4};
  Bytes sdu;
  std::string why;
  Bytes r = securityRecord(true);
  ASSERT_TRUE(pdcp.reconfigure(r.data(), r.size()));
  Bytes d = dataReq(1, command);
  Bytes out = pdcp.downlink(d.data(), d.size());
  ASSERT_EQ(out.size(), 5u + 1 + 3 + 4);
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 9), command);  // integrity only
  ASSERT_TRUE(ue.receive(1, Bytes(out.begin() + 5, out.end()), sdu, why)) << why;
  ue.install(ueKeys(), 1, 0);
  EXPECT_TRUE(ue.verifyLastReceived(1));
  r = securityRecord(false);  // a bearer reconfiguration
  ASSERT_TRUE(pdcp.reconfigure(r.data(), r.size()));
  d = dataReq(2, later);
  out = pdcp.downlink(d.data(), d.size());
  ASSERT_TRUE(ue.receive(2, Bytes(out.begin() + 5, out.end()), sdu, why)) << why;
  EXPECT_EQ(sdu, later);
  EXPECT_NE(Bytes(out.begin() + 6, out.begin() + 10), later);  // ciphered
  // The UE's answer and a damaged PDU.
  Bytes rrc;
  ASSERT_TRUE(pdcp.uplink(3, 1, ue.send(1, {9, 9}), rrc, why)) << why;
  EXPECT_EQ(rrc, (Bytes{9, 9}));
  Bytes bad = ue.send(1, {8});
  bad.back() ^= 1;
  EXPECT_FALSE(pdcp.uplink(3, 1, bad, rrc, why));
  EXPECT_EQ(pdcp.refused(), 1u);
  // A new entity: in clear from count 0.
  pdcp.reset(3);
  d = dataReq(1, later);
  out = pdcp.downlink(d.data(), d.size());
  EXPECT_EQ(out[5], 0);  // SN 0
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 10), later);
}

TEST(UplanePdcp, RefusesWhatItCannotUse) {
  L2Phy::UplanePdcp pdcp;
  Bytes r = securityRecord(true, 3);  // undefined algorithm word
  EXPECT_FALSE(pdcp.reconfigure(r.data(), r.size()));
  EXPECT_FALSE(pdcp.reconfigure(r.data(), 59));  // shorter than the security fields
  Bytes d = dataReq(1, {1, 2, 3});
  d[4] = 9;  // length lies
  EXPECT_TRUE(pdcp.downlink(d.data(), d.size()).empty());
  d = dataReq(3, {1});  // no SRB 3
  EXPECT_TRUE(pdcp.downlink(d.data(), d.size()).empty());
}

}  // namespace
