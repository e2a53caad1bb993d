/*
 * Appends PDCP PDUs to a pcap file, one record each. Once open has written the file header, record
 * wraps a PDU in its PDCP frame and an IP/UDP packet and puts a record header before it. One mutex
 * covers file and counter, so the two writes of a record stay together.
 */
#include "sim/pdcp/PdcpPcap.h"

#include "platform/capture/LteCapture.h"

namespace simpdcp {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put(std::FILE* f, const Bytes& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), f); }

}  // namespace

PdcpPcap::~PdcpPcap() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PdcpPcap::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  put(file_, LteCapture::pcapFileHeader(LteCapture::kLinkTypeRawIp));
  std::fflush(file_);
  return true;
}

bool PdcpPcap::isOpen() const {
  std::lock_guard<std::mutex> lock(lock_);
  return file_ != nullptr;
}

void PdcpPcap::record(std::uint16_t ueId, std::uint8_t srb, bool downlink, const Bytes& pdu) {
  std::lock_guard<std::mutex> lock(lock_);
  if (file_ == nullptr) return;
  LteCapture::PdcpFrameInfo info;
  info.signalling = true;
  info.direction = downlink ? 1 : 0;
  info.ueId = ueId;
  info.channelId = srb;
  const Bytes packet = LteCapture::ipUdp(LteCapture::pdcpLteFrame(info, pdu));
  // The running count goes in beside a constant, so a record depends on the PDUs and their order,
  // not on the clock.
  put(file_, LteCapture::pcapRecordHeader(1700000000, static_cast<std::uint32_t>(written_), packet.size()));
  put(file_, packet);
  std::fflush(file_);
  ++written_;
}

std::size_t PdcpPcap::written() const {
  std::lock_guard<std::mutex> lock(lock_);
  return written_;
}

}  // namespace simpdcp
