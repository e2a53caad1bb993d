#pragma once
// Helpers shared by the RRC user module's tests: the recording link, hex texts, and the PDCP data indication framing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "platform/octeon/BigEndian.h"

namespace rrcusertest {

using Bytes = std::vector<std::uint8_t>;

// The ring requests a procedure sends, by signal.
struct Sent {
  unsigned sig;
  Bytes payload;
};

// The link: every request recorded; sends fail while `full` is set.
class RecordingLink : public Cavium::ShmMgrProd {
 public:
  GBL::CmnResult sendMacTmDataReq(GBL::ChannelId_e from, void* header, void* data) override {
    Bytes p(static_cast<std::uint8_t*>(header), static_cast<std::uint8_t*>(header) + 14);
    const std::uint16_t n = octeon::loadBe16(p.data() + 12);
    p.insert(p.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    return record(0x300f, from, p.data(), p.size());
  }
  GBL::CmnResult sendRlcMacPhySetupReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x3006, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendPdcpSetupReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x3015, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendRlcMacReEstReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x300c, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendRlcReEstReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x3026, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendRlcMacPhyReleaseReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x300a, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendPdcpReEstReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x301b, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendPdcpReleaseReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x3019, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendPdcpReconfReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x3017, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendRlcMacPhyReconfReq(GBL::ChannelId_e from, unsigned short n, void* r) override {
    return record(0x3008, from, static_cast<std::uint8_t*>(r), n);
  }
  GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e from, void* header, void* data) override {
    Bytes p(static_cast<std::uint8_t*>(header), static_cast<std::uint8_t*>(header) + 5);
    const std::uint16_t n = octeon::loadBe16(p.data() + 3);
    p.insert(p.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    return record(0x3014, from, p.data(), p.size());
  }
  std::vector<Sent> sent;
  bool full = false;

 private:
  GBL::CmnResult record(unsigned sig, GBL::ChannelId_e from, const std::uint8_t* p, std::size_t n) {
    EXPECT_EQ(from, GBL::ChannelId_stacksRrc);
    if (full) return GBL::RESULT_FAILURE;
    sent.push_back({sig, Bytes(p, p + n)});
    return GBL::RESULT_SUCCESS;
  }
};

// "00 05 01" -> {0, 5, 1}; spaces are skipped.
inline Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A PDCP data indication: {UE ID, 0, length, UL-DCCH}.
inline Bytes pdcpDataInd(std::uint16_t ueId, const Bytes& pdu) {
  Bytes p(5);
  octeon::storeBe16(p.data(), ueId);
  octeon::storeBe16(p.data() + 3, static_cast<std::uint16_t>(pdu.size()));
  p.insert(p.end(), pdu.begin(), pdu.end());
  return p;
}

}  // namespace rrcusertest
