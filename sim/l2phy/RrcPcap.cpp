#include "sim/l2phy/RrcPcap.h"

#include <cstring>
#include <vector>

#include "platform/capture/LteCapture.h"
#include "platform/octeon/BigEndian.h"

namespace L2Phy {
namespace {

constexpr std::uint16_t kTagDissectorName = 12;
constexpr std::size_t kSysInfoOffset = 308;      // the SI block of a cell setup request
constexpr std::size_t kHeaderAndDataBytes = 14;  // paging and MAC TM data: 14-byte header
constexpr std::size_t kDataLengthOffset = 12;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

RrcPcap::~RrcPcap() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RrcPcap::open(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  const std::vector<std::uint8_t> header = LteCapture::pcapFileHeader(LteCapture::kLinkTypeExportedPdu);
  const bool ok = std::fwrite(header.data(), 1, header.size(), file_) == header.size();
  std::fflush(file_);
  return ok;
}

std::size_t RrcPcap::written() const {
  std::lock_guard<std::mutex> hold(lock_);
  return written_;
}

void RrcPcap::write(const char* dissector, const std::uint8_t* pdu, std::size_t len) {
  std::vector<std::uint8_t> data;
  const std::size_t nameLen = std::strlen(dissector);
  put16(data, kTagDissectorName);
  put16(data, static_cast<std::uint16_t>(nameLen));
  data.insert(data.end(), dissector, dissector + nameLen);  // tshark reads the name unpadded
  put16(data, 0);  // end of tags
  put16(data, 0);
  data.insert(data.end(), pdu, pdu + len);
  const std::vector<std::uint8_t> record = LteCapture::pcapRecordHeader(0, 0, data.size());
  std::lock_guard<std::mutex> hold(lock_);
  if (file_ == nullptr) return;
  std::fwrite(record.data(), 1, record.size(), file_);
  std::fwrite(data.data(), 1, data.size(), file_);
  std::fflush(file_);
  ++written_;
}

void RrcPcap::record(std::uint16_t sigId, const std::uint8_t* payload, std::size_t len) {
  if (sigId == 0x3010 || sigId == 0x300f) {
    if (len < kHeaderAndDataBytes) return;
    const std::size_t n = octeon::loadBe16(payload + kDataLengthOffset);
    if (kHeaderAndDataBytes + n > len) return;
    write(sigId == 0x3010 ? "lte_rrc.pcch" : "lte_rrc.dl_ccch", payload + kHeaderAndDataBytes, n);
    return;
  }
  if (sigId != 0x3000 || len <= kSysInfoOffset) return;
  std::size_t at = kSysInfoOffset;
  const unsigned count = payload[at++];
  for (unsigned i = 0; i < count; ++i) {
    if (at + 2 > len) return;
    const std::size_t n = octeon::loadBe16(payload + at);
    at += 2;
    if (at + n > len) return;
    write(i == 0 ? "lte_rrc.bcch_bch" : "lte_rrc.bcch_dl_sch", payload + at, n);
    at += n;
  }
}

}  // namespace L2Phy
