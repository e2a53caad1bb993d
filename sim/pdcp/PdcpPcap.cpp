#include "sim/pdcp/PdcpPcap.h"

#include "sim/l2phy/core2/LteFrames.h"

namespace simpdcp {
namespace {

using Bytes = std::vector<std::uint8_t>;

void le32(std::FILE* f, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

}  // namespace

PdcpPcap::~PdcpPcap() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PdcpPcap::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  le32(file_, 0xa1b2c3d4);
  const std::uint8_t version[4] = {2, 0, 4, 0};
  std::fwrite(version, 1, 4, file_);
  le32(file_, 0);
  le32(file_, 0);
  le32(file_, 65535);
  le32(file_, 101);  // raw IP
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
  l2phy::PdcpFrameInfo info;
  info.signalling = true;
  info.direction = downlink ? 1 : 0;
  info.ueId = ueId;
  info.channelId = srb;
  const Bytes packet = l2phy::ipUdp(l2phy::pdcpLteFrame(info, pdu));
  le32(file_, 1700000000);
  le32(file_, static_cast<std::uint32_t>(written_));
  le32(file_, static_cast<std::uint32_t>(packet.size()));
  le32(file_, static_cast<std::uint32_t>(packet.size()));
  std::fwrite(packet.data(), 1, packet.size(), file_);
  std::fflush(file_);
  ++written_;
}

std::size_t PdcpPcap::written() const {
  std::lock_guard<std::mutex> lock(lock_);
  return written_;
}

}  // namespace simpdcp
