/*
 * Plays the DSP side of a load in ordinary memory. A transfer is matched to one DSP memory by its
 * address, checked against its unit number, logged, and then either failed on request or copied.
 * Writes also record how far each memory has been filled, and that mark sets the length of the
 * later CRC check and of the words handed to tests. Releasing a DSP triggers the check, whose
 * result goes into the exchange block, so the block must be attached before the release. One mutex
 * guards this state, since the loader and a test may call from different threads.
 */
#include "sim/devices/DspModel.h"

#include <cstdio>
#include <cstring>

#include "application/stacks/cavium/dsploader/DspCrc.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace Sim {
namespace {
constexpr std::size_t kSizes[3] = {262144, 448512, 393216};
constexpr const char* kNames[3] = {"IMEM", "SMEM", "DMEM"};

// Here dsp counts from 0: DSP 1 has IMEM at 0x200000, SMEM at 0xA00000 and DMEM at 0xAA0000. The
// windows do not overlap, though DMEM of one DSP ends exactly where SMEM of the next begins
// (0x9A0000 + 0x60000 = 0xA00000).
std::uint64_t baseOf(int dsp, int memory) {
  switch (memory) {
    case 0:
      return 0x100000ull * static_cast<unsigned>(dsp + 1);
    case 1:
      return 0x900000ull + 0x100000ull * static_cast<unsigned>(dsp);
    default:
      return 0x9A0000ull + 0x100000ull * static_cast<unsigned>(dsp);
  }
}
}  // namespace

DspModel::DspModel() {
  for (auto& dsp : memory_) {
    for (int m = 0; m < 3; ++m) dsp[m].assign(kSizes[m], 0);
  }
}

unsigned char* DspModel::attachExchangeBlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up first so that a block already created under this name is shared rather than
  // allocated a second time.
  const cvmx_bootmem_named_block_desc_t* desc = cvmx_bootmem_find_named_block("cpu-dsp-if");
  if (desc != nullptr) {
    exchange_ = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(desc->bytes)));
  } else {
    exchange_ = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kCpuDspIfSize, 128, "cpu-dsp-if"));
  }
  return exchange_;
}

void DspModel::setReady(bool ready) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The release store makes earlier writes to the block visible before the ready word, so a patch
  // word has to be set before this call. Without an attached block nothing happens.
  if (exchange_ != nullptr) octeon::storeBe32Release(exchange_, ready ? 0x12345678u : 0u);
}

void DspModel::setTxPatchWord(std::uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (exchange_ != nullptr) octeon::storeBe32(exchange_ + 4, word);
}

void DspModel::failTransfer(int index, int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts down with each accepted transfer: index 2 lets two pass and fails the third. A new call
  // replaces a fault still waiting.
  failAt_ = index;
  failCode_ = code;
}

void DspModel::corruptReadBack(std::size_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  corruptWord_ = static_cast<long>(word);
}

void DspModel::setAnswersCrc(bool answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  answersCrc_ = answers;
}

int DspModel::admaInit(int argument) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("adma init " + std::to_string(argument));
  return 0;
}

bool DspModel::locate(std::uint64_t address, std::uint32_t bytes, Region& region) const {
  for (int dsp = 0; dsp < 3; ++dsp) {
    for (int m = 0; m < 3; ++m) {
      std::uint64_t base = baseOf(dsp, m);
      // The whole range must lie inside one memory; a transfer that runs over its end is refused,
      // not split.
      if (address >= base && address + bytes <= base + kSizes[m]) {
        region = {dsp, static_cast<Memory>(m), address - base};
        return true;
      }
    }
  }
  return false;
}

int DspModel::admaIo(void* local, std::uint64_t dspAddress, std::uint32_t bytes, int unit, int, int memoryFlag,
                     int) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool write = (unit & 1) != 0;
  // Gives the DSP counted from 0: write units 1, 3, 5 and read units 0, 2, 4 both map to 0, 1, 2.
  int unitDsp = write ? (unit + 1) / 2 - 1 : unit / 2;
  Region region{};
  char line[128];
  // An address outside the memories, or one belonging to another DSP than the unit, is refused
  // before the fault countdown, so it does not use up a step.
  if (!locate(dspAddress, bytes, region) || region.dsp != unitDsp) {
    std::snprintf(line, sizeof(line), "bad %s 0x%08llx %u unit %d", write ? "write" : "read",
                  static_cast<unsigned long long>(dspAddress), bytes, unit);
    log_.push_back(line);
    return -22;
  }
  if (write) {
    std::snprintf(line, sizeof(line), "write dsp%d %s 0x%08llx %u unit %d flag %d", region.dsp + 1,
                  kNames[region.memory], static_cast<unsigned long long>(dspAddress), bytes, unit, memoryFlag);
  } else {
    std::snprintf(line, sizeof(line), "read dsp%d %s 0x%08llx %u unit %d", region.dsp + 1, kNames[region.memory],
                  static_cast<unsigned long long>(dspAddress), bytes, unit);
  }
  log_.push_back(line);
  // The fault fires once, then -1 switches it off. It returns before any copying, so neither
  // side's bytes nor the fill mark change.
  if (failAt_ == 0) {
    failAt_ = -1;
    log_.push_back("failed " + std::to_string(failCode_));
    return failCode_;
  }
  if (failAt_ > 0) --failAt_;
  std::vector<std::uint8_t>& mem = memory_[region.dsp][region.memory];
  if (write) {
    std::memcpy(mem.data() + region.offset, local, bytes);
    // The fill mark is the highest end offset written: 40000 bytes at 0 and 40000 more at 40000
    // give 80000, or 20000 words. It never goes down, so a shorter image loaded later is still
    // checked over the longer length.
    std::size_t end = region.offset + bytes;
    if (end > extent_[region.dsp][region.memory]) extent_[region.dsp][region.memory] = end;
  } else {
    std::memcpy(local, mem.data() + region.offset, bytes);
    // Only the caller's copy is changed; the stored memory stays correct. Word 10 sits at byte 40,
    // so the first SMEM read covering bytes 40 to 43 gets byte 40 inverted. Reads that do not
    // cover the whole word leave the fault waiting.
    if (corruptWord_ >= 0 && region.memory == kSmem) {
      std::uint64_t at = 4 * static_cast<std::uint64_t>(corruptWord_);
      if (at >= region.offset && at + 4 <= region.offset + bytes) {
        static_cast<std::uint8_t*>(local)[at - region.offset] ^= 0xFF;
        corruptWord_ = -1;
      }
    }
  }
  return 0;
}

void DspModel::stall(int dsp, int cores) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("stall " + std::to_string(dsp) + " " + std::to_string(cores));
  if (dsp >= 0 && dsp < 3) stalled_[dsp] = true;
}

void DspModel::unstall(int dsp, int cores) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("unstall " + std::to_string(dsp) + " " + std::to_string(cores));
  if (dsp < 0 || dsp >= 3) return;
  // Values 0 and 2 include the first core. With another value the DSP stays stalled if it was, and
  // then gives no CRC result.
  if (cores == 0 || cores == 2) stalled_[dsp] = false;
  if (answersCrc_ && !stalled_[dsp]) answerCrc(dsp);
}

// Called with mutex_ held, and must not lock it again since std::mutex is not recursive.
void DspModel::answerCrc(int dsp) {
  if (exchange_ == nullptr) return;
  std::size_t count = extent_[dsp][kImem] / 4;
  std::vector<std::uint32_t> values(count);
  const std::uint8_t* p = memory_[dsp][kImem].data();
  for (std::size_t i = 0; i < count; ++i) {
    // Built byte by byte, so the value is the same on hosts of either byte order.
    values[i] = static_cast<std::uint32_t>(p[4 * i]) | (static_cast<std::uint32_t>(p[4 * i + 1]) << 8) |
                (static_cast<std::uint32_t>(p[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(p[4 * i + 3]) << 24);
  }
  std::uint32_t crc = calcDspImageCrc(values.data(), values.size());
  // Each DSP has eight bytes, the expected CRC and then the result. For dsp 1 these are at 168 and
  // 172, and the fallback CRC is at 264; the result goes to the first area even when the fallback
  // was used.
  unsigned char* first = exchange_ + 160 + 8 * dsp;
  std::uint32_t expected = octeon::loadBe32(first);
  if (expected == 0) expected = octeon::loadBe32(exchange_ + 256 + 8 * dsp);
  std::uint32_t result = crc == expected ? 1u : 2u;
  octeon::storeBe32Release(first + 4, result);
  char line[96];
  std::snprintf(line, sizeof(line), "crc dsp%d 0x%08x expected 0x%08x result %u", dsp + 1, crc, expected, result);
  log_.push_back(line);
}

std::vector<std::uint32_t> DspModel::words(int dsp, Memory memory) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint32_t> out;
  // DSPs count from 1 here but from 0 in stalled(); a number out of range gives an empty list.
  if (dsp < 1 || dsp > 3) return out;
  const std::vector<std::uint8_t>& mem = memory_[dsp - 1][memory];
  std::size_t count = extent_[dsp - 1][memory] / 4;
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint32_t>(mem[4 * i]) | (static_cast<std::uint32_t>(mem[4 * i + 1]) << 8) |
             (static_cast<std::uint32_t>(mem[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(mem[4 * i + 3]) << 24);
  }
  return out;
}

std::vector<std::string> DspModel::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while transfers go on.
  return log_;
}

void DspModel::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

bool DspModel::stalled(int dsp) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dsp >= 0 && dsp < 3 && stalled_[dsp];
}

}  // namespace Sim
