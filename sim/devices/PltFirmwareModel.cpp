#include "sim/devices/PltFirmwareModel.h"

#include "application/stacks/cavium/dsploader/UlDrvPlt.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace Sim {
namespace {
constexpr std::size_t kControl = 982784;
constexpr std::size_t kStatus = 982788;
constexpr std::size_t kDlOutputReady = 300000;
constexpr std::size_t kCaptureStatus = 344480;
constexpr std::size_t kUlOutputReady = 10600000;
}  // namespace

unsigned char* PltFirmwareModel::createPltBlock() {
  const cvmx_bootmem_named_block_desc_t* desc = cvmx_bootmem_find_named_block("shm-plt-memory");
  if (desc != nullptr) return static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(desc->bytes)));
  return static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kPltBlockSize, 128, "shm-plt-memory"));
}

void PltFirmwareModel::attach(unsigned char* cpuDspIf, unsigned char* pltBlock) {
  cpuDspIf_ = cpuDspIf;
  plt_ = pltBlock;
}

void PltFirmwareModel::setInternalTest(std::uint32_t status, bool answers) {
  internalStatus_ = status;
  internalAnswers_ = answers;
}

void PltFirmwareModel::setDownlink(const Words& outputs, const Capture& capture) {
  downlink_ = outputs;
  capture_ = capture;
}

void PltFirmwareModel::setUplink(const Words& outputs) { uplink_ = outputs; }

void PltFirmwareModel::write(const Words& words) {
  for (const auto& entry : words) {
    for (std::size_t i = 0; i < entry.second.size(); ++i) octeon::storeBe32(plt_ + entry.first + 4 * i, entry.second[i]);
  }
}

void PltFirmwareModel::step() {
  if (cpuDspIf_ != nullptr && internalAnswers_ && octeon::loadBe32Acquire(cpuDspIf_ + kControl) == 4) {
    octeon::storeBe32(cpuDspIf_ + kStatus, internalStatus_);
    octeon::storeBe32Release(cpuDspIf_ + kControl, 5);
    log_.push_back("internal " + std::to_string(internalStatus_));
  }
  if (plt_ == nullptr) return;
  if (octeon::loadBe32Acquire(plt_) == 1) {
    octeon::storeBe32(plt_, 0);  // taken
    std::uint32_t direction = octeon::loadBe32(plt_ + 8);
    if (direction == 1) {
      log_.push_back("downlink " + std::to_string(octeon::loadBe32(plt_ + 24232)) + " subframes");
      if (silent_) return;
      write(downlink_);
      octeon::storeBe32Release(plt_ + kDlOutputReady, 1);
      capturePending_ = true;
    } else {
      log_.push_back("uplink " + std::to_string(octeon::loadBe32(plt_ + 1184)) + " subframes");
      if (silent_) return;
      write(uplink_);
      if (rachEcho_) {
        std::uint32_t r = pltRachSubframe(octeon::loadBe16(plt_ + 120 + 38));
        octeon::storeBe32(plt_ + 10601536, r);
        octeon::storeBe32(plt_ + 10869396, r);
      }
      octeon::storeBe32Release(plt_ + kUlOutputReady, 1);
    }
    return;
  }
  if (capturePending_ && octeon::loadBe32Acquire(plt_ + kDlOutputReady) == 0) {
    capturePending_ = false;
    std::uint32_t length = static_cast<std::uint32_t>(capture_.antenna0.size());
    octeon::storeBe32(plt_ + kCaptureStatus + 4, 4 * length);
    octeon::storeBe32(plt_ + kCaptureStatus + 8, capture_.offsetBytes);
    for (std::uint32_t i = 0; i < length; ++i) {
      octeon::storeBe32(plt_ + kCaptureStatus + 16 + 4 * i, capture_.antenna0[i]);
      std::uint32_t second = i < capture_.antenna1.size() ? capture_.antenna1[i] : 0;
      octeon::storeBe32(plt_ + kCaptureStatus + 16 + 4 * (length + i), second);
    }
    octeon::storeBe32Release(plt_ + kCaptureStatus, 1u | (capture_.tti << 1));
    log_.push_back("capture tti " + std::to_string(capture_.tti));
  }
}

}  // namespace Sim
