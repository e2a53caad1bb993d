#pragma once
// Hand-built mirror blocks for the capture's tests: messages written where the firmware
// writes them, in plain memory that a stand-in of the shared memory hands out.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"
#include "application/stacks/cavium/wtrace/tests/WiresharkSettings.h"

namespace fapitest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(unsigned char* p, std::uint16_t v) { p[0] = static_cast<unsigned char>(v >> 8), p[1] = static_cast<unsigned char>(v); }
inline void put32(unsigned char* p, std::uint32_t v) { put16(p, static_cast<std::uint16_t>(v >> 16)), put16(p + 2, static_cast<std::uint16_t>(v)); }
inline void put64(unsigned char* p, std::uint64_t v) { put32(p, static_cast<std::uint32_t>(v >> 32)), put32(p + 4, static_cast<std::uint32_t>(v)); }

// One mirror block with its directory.
struct MirrorBlock {
  explicit MirrorBlock(std::size_t size = 16384) : bytes(size, 0) {}
  // Writes a message {id, vendor length, body length, SFN/SF, body...} at `offset` and lists it.
  unsigned char* message(std::uint8_t id, std::uint16_t offset, std::uint16_t sfnSf, const Bytes& bodyAfterSfnSf,
                         std::uint8_t vendorLength = 0) {
    unsigned char* m = bytes.data() + offset;
    m[0] = id;
    m[1] = vendorLength;
    put16(m + 2, static_cast<std::uint16_t>(2 + bodyAfterSfnSf.size()));
    put16(m + 4, sfnSf);
    if (!bodyAfterSfnSf.empty()) std::memcpy(m + 6, bodyAfterSfnSf.data(), bodyAfterSfnSf.size());
    list(id, offset);
    return m;
  }
  void list(std::uint8_t id, std::uint16_t offset) {
    unsigned char* e = bytes.data() + 2 + 5 * bytes[1];
    e[0] = id;
    put16(e + 3, offset);
    ++bytes[1];
  }
  void clear() { std::fill(bytes.begin(), bytes.end(), 0); }
  std::vector<std::uint8_t> bytes;
};

// DL_CONFIG body after SFN/SF: bytes 6-9, PDU count at 10-11, bytes 12-14, then PDUs.
struct DlPdu {
  std::uint8_t type;
  std::uint16_t index;
  std::uint16_t rnti;
};
inline Bytes dlConfigBody(const std::vector<DlPdu>& pdus) {
  Bytes b(9 + 16 * pdus.size(), 0);
  put16(b.data() + 4, static_cast<std::uint16_t>(pdus.size()));  // message bytes 10-11
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    unsigned char* p = b.data() + 9 + 16 * i;  // message byte 15 + 16 i
    p[0] = pdus[i].type;
    p[1] = 16;
    put16(p + 4, pdus[i].index);
    put16(p + 6, pdus[i].rnti);
  }
  return b;
}

// TX body after SFN/SF: PDU count, then 20-byte descriptors {length, index, 6, data length, address}.
struct TxPdu {
  std::uint16_t index;
  std::uint16_t length;
  std::uint64_t address;
};
inline Bytes txBody(const std::vector<TxPdu>& pdus) {
  Bytes b(2 + 20 * pdus.size(), 0);
  put16(b.data(), static_cast<std::uint16_t>(pdus.size()));
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    unsigned char* d = b.data() + 2 + 20 * i;
    put16(d, pdus[i].length);
    put16(d + 2, pdus[i].index);
    put16(d + 10, pdus[i].length);
    put64(d + 12, pdus[i].address);
  }
  return b;
}

// RX_ULSCH body after SFN/SF: PDU count, 15-byte descriptors {handle, rnti, length, offset,
// 3}, then the data, each offset counted from its descriptor's start.
struct UlPdu {
  std::uint16_t rnti;
  Bytes data;  // empty: offset 0 (no data)
};
inline Bytes rxUlschBody(const std::vector<UlPdu>& pdus) {
  Bytes b(2 + 15 * pdus.size(), 0);
  put16(b.data(), static_cast<std::uint16_t>(pdus.size()));
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    unsigned char* d = b.data() + 2 + 15 * i;
    put16(d + 4, pdus[i].rnti);
    put16(d + 6, static_cast<std::uint16_t>(pdus[i].data.size()));
    if (!pdus[i].data.empty()) {
      const std::size_t dataAt = b.size();  // from the body's start; the message adds 6
      put32(d + 8, static_cast<std::uint32_t>(dataAt - (2 + 15 * i)));
      b.insert(b.end(), pdus[i].data.begin(), pdus[i].data.end());
    }
  }
  return b;
}

// The shared memory: the two mirror blocks by name and the TX data region.
class FakeMemory : public Cavium::FapiMemoryBase {
 public:
  Cavium::FapiSharedBlock findBlock(const char* name) override {
    ++lookups;
    auto it = blocks.find(name);
    if (it == blocks.end()) return {};
    return {it->second->bytes.data(), it->second->bytes.size()};
  }
  const unsigned char* dataAt(std::uint64_t address, std::size_t len) override {
    if (meanwhile) meanwhile();  // the firmware writing while the capture reads
    const auto* p = reinterpret_cast<const unsigned char*>(address);
    if (address == 0 || p < data.data() || p + len > data.data() + data.size()) return nullptr;
    return p;
  }
  std::uint64_t addressOf(std::size_t offset) const { return reinterpret_cast<std::uint64_t>(data.data() + offset); }

  MirrorBlock request, indication;
  std::map<std::string, MirrorBlock*> blocks{{"shm-request-messsage", &request}, {"shm-indication-messsage", &indication}};
  Bytes data = Bytes(65536, 0);
  int lookups = 0;
  std::function<void()> meanwhile;
};

using Settings = wtracetest::WiresharkSettings;

// The ring sender: records the FAPI configuration requests.
struct ConfigRequests : Cavium::ShmMgrProd {
  GBL::CmnResult sendFapiConfigReq(GBL::ChannelId_e from, unsigned short length, void* payload) override {
    channel = from;
    if (length == 1) payloads.push_back(*static_cast<unsigned char*>(payload));
    return GBL::RESULT_SUCCESS;
  }
  std::vector<int> payloads;
  GBL::ChannelId_e channel = GBL::ChannelId_invalid;
};

}  // namespace fapitest
