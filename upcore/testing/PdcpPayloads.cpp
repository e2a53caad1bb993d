#include "upcore/testing/PdcpPayloads.h"

namespace upcoretest {


Bytes setupEntry(std::uint8_t type, std::uint8_t rbId, std::uint8_t rlcMode, std::uint32_t discardCode) {
  Bytes e = {type, rbId, rlcMode};
  appendBe32(e, 1);
  appendBe32(e, discardCode);
  e.push_back(0);
  return e;
}

Bytes setupReq(std::uint16_t ueIndex, const std::vector<Bytes>& entries) {
  Bytes p;
  appendBe16(p, ueIndex);
  appendBe16(p, 0);
  p.push_back(static_cast<std::uint8_t>(entries.size()));
  p.push_back(0);
  for (const auto& e : entries) p.insert(p.end(), e.begin(), e.end());
  return p;
}

namespace {
// Bytes 0..23 of a bearer entry, the same in reconfiguration and handover set-up.
Bytes bearerHead(const BearerConf& c) {
  Bytes e = {c.type, c.rbId, c.rlcMode};
  appendBe32(e, c.snSizeCode);
  appendBe32(e, c.discardCode);
  e.push_back(c.statusReport);
  e.push_back(c.headerCompression);
  appendBe16(e, c.maxCid);
  e.insert(e.end(), c.profiles.begin(), c.profiles.end());
  return e;
}
// Integrity present, algorithm, key; ciphering present, algorithm, RRC key, user-plane key.
void appendSecurity(Bytes& p, const Security& s) {
  p.push_back(s.integrity ? 1 : 0);
  appendBe32(p, s.integrityAlgorithm);
  p.insert(p.end(), s.kRrcInt.begin(), s.kRrcInt.end());
  p.push_back(s.ciphering ? 1 : 0);
  appendBe32(p, s.cipheringAlgorithm);
  p.insert(p.end(), s.kRrcEnc.begin(), s.kRrcEnc.end());
  p.insert(p.end(), s.kUpEnc.begin(), s.kUpEnc.end());
}
}  // namespace

Bytes reconfEntry(const BearerConf& c) {
  Bytes e = bearerHead(c);
  appendBe16(e, c.qci);
  e.push_back(c.rlcParam);
  appendBe32(e, 0x1234);  // TEID, not read
  return e;
}

Bytes reconfReq(std::uint16_t ueIndex, const Security& s, const std::vector<BearerConf>& adds,
                const std::vector<BearerConf>& reconfs, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& releases) {
  Bytes p;
  appendBe16(p, ueIndex);
  appendSecurity(p, s);
  appendBe32(p, 0);
  appendBe32(p, 0);
  p.push_back(static_cast<std::uint8_t>(adds.size()));
  for (const auto& a : adds) {
    Bytes e = reconfEntry(a);
    p.insert(p.end(), e.begin(), e.end());
  }
  p.push_back(static_cast<std::uint8_t>(reconfs.size()));
  for (const auto& r : reconfs) {
    Bytes e = reconfEntry(r);
    p.insert(p.end(), e.begin(), e.end());
  }
  p.push_back(static_cast<std::uint8_t>(releases.size()));
  for (const auto& r : releases) {
    p.push_back(r.first);
    p.push_back(r.second);
  }
  return p;
}

Bytes ueOnlyReq(std::uint16_t ueIndex) {
  Bytes p;
  appendBe16(p, ueIndex);
  return p;
}

Bytes dataReq(std::uint16_t ueIndex, std::uint8_t rbId, const Bytes& sdu) {
  Bytes p;
  appendBe16(p, ueIndex);
  p.push_back(rbId);
  appendBe16(p, static_cast<std::uint16_t>(sdu.size()));
  p.insert(p.end(), sdu.begin(), sdu.end());
  return p;
}

Bytes hoSetupEntry(const HoBearer& b) {
  const BearerConf& c = b.conf;
  Bytes e = bearerHead(c);
  e.push_back(b.dlForwarding);
  e.push_back(b.ulForwarding);
  appendBe16(e, c.qci);
  e.push_back(b.rlcSnLength);
  appendBe32(e, 0x5678);  // TEID, not read
  return e;
}

Bytes hoSetupReq(std::uint16_t ueIndex, const Security& s, const std::vector<HoBearer>& bearers) {
  Bytes p;
  appendBe16(p, ueIndex);
  appendBe16(p, 0);
  p.push_back(0);
  appendSecurity(p, s);
  p.push_back(static_cast<std::uint8_t>(bearers.size()));
  p.resize(77, 0);  // four words and a byte, not read
  for (const auto& b : bearers) {
    Bytes e = hoSetupEntry(b);
    p.insert(p.end(), e.begin(), e.end());
  }
  return p;
}

Bytes snEnquiry(std::uint16_t ueIndex, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& entries) {
  Bytes p;
  appendBe16(p, ueIndex);
  p.push_back(static_cast<std::uint8_t>(entries.size()));
  for (const auto& [rb, ul] : entries) {
    p.push_back(rb);
    p.push_back(ul);
  }
  return p;
}

Bytes fwdInd(std::uint16_t ueIndex, const std::vector<FwdIndEntry>& entries) {
  Bytes p;
  appendBe16(p, ueIndex);
  p.push_back(0);
  p.push_back(static_cast<std::uint8_t>(entries.size()));
  p.resize(12, 0);
  for (const auto& e : entries) {
    Bytes item = {e.rbId, e.dl, e.ul};
    item.resize(11, 0);
    p.insert(p.end(), item.begin(), item.end());
  }
  return p;
}

Bytes snInd(std::uint16_t ueIndex, const std::vector<SnStatus>& entries) {
  Bytes p;
  appendBe16(p, ueIndex);
  p.push_back(static_cast<std::uint8_t>(entries.size()));
  for (const auto& s : entries) {
    Bytes e = {s.rbId};
    appendBe16(e, s.ulFms);
    appendBe32(e, s.ulHfn);
    appendBe16(e, s.dlSn);
    appendBe32(e, s.dlHfn);
    e.push_back(s.present);
    e.insert(e.end(), s.bitmap.begin(), s.bitmap.end());
    e.resize(526, 0);
    e.push_back(s.dlForwarding);
    e.push_back(s.ulForwarding);
    p.insert(p.end(), e.begin(), e.end());
  }
  return p;
}

Bytes snIndFromResponse(const Bytes& response, std::uint8_t dlForwarding, std::uint8_t ulForwarding) {
  Bytes p(response.begin(), response.begin() + 3);
  std::size_t n = response[2];
  for (std::size_t i = 0; i < n && 3 + 526 * (i + 1) <= response.size(); ++i) {
    p.insert(p.end(), response.begin() + 3 + 526 * i, response.begin() + 3 + 526 * (i + 1));
    p.push_back(dlForwarding);
    p.push_back(ulForwarding);
  }
  return p;
}

std::array<std::uint8_t, 16> keyFromSeed(std::uint8_t seed) {
  std::array<std::uint8_t, 16> k{};
  for (unsigned i = 0; i < 16; ++i) k[i] = static_cast<std::uint8_t>(seed + 17 * i);
  return k;
}

Security protectedSecurity(std::uint32_t algorithm, std::uint8_t rrcIntSeed, std::uint8_t rrcEncSeed,
                           std::uint8_t upEncSeed) {
  Security s;
  s.integrity = true;
  s.integrityAlgorithm = algorithm;
  s.kRrcInt = keyFromSeed(rrcIntSeed);
  s.ciphering = true;
  s.cipheringAlgorithm = algorithm;
  s.kRrcEnc = keyFromSeed(rrcEncSeed);
  s.kUpEnc = keyFromSeed(upEncSeed);
  return s;
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string hex(const std::array<std::uint8_t, 16>& k) { return hex(Bytes(k.begin(), k.end())); }

}  // namespace upcoretest
