#pragma once
// Model of the chip's three baseband DSPs behind the ADMA engine (installed with
// octeon::setBbpEngine), with the DSP side of the exchange block "cpu-dsp-if":
// - memories per DSP n (1..3): IMEM at 0x100000·n (256 KiB), SMEM at 0x900000 + 0x100000·(n-1)
//   (448,512 bytes), DMEM at 0x9A0000 + 0x100000·(n-1) (393,216 bytes); odd ADMA units write
//   to DSP (unit+1)/2, even units read from DSP unit/2 + 1;
// - the DSP side: the ready word when set ready, the TX patch word, and at the release of a
//   DSP's first core the CRC check of its loaded IMEM (calcDspImageCrc over the words as the
//   DSP reads them, little-endian) against the expected CRC of the first area (or, when that
//   is 0, the second), writing 1 (match) or 2 into the DSP's result word;
// - a log, one line per call: "adma init 0", "stall 0 2", "unstall 0 2",
//   "write dsp1 IMEM 0x00100000 40000 unit 1 flag 1", "read dsp1 SMEM 0x00900000 40000 unit 0",
//   "crc dsp1 0x1234abcd expected 0x1234abcd result 1";
// - faults: a transfer that fails, a read-back that returns one word changed, no CRC answer.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/octeon/Bbp.h"

namespace Sim {

class DspModel : public octeon::BbpEngine {
 public:
  enum Memory { kImem = 0, kSmem = 1, kDmem = 2 };
  static constexpr std::size_t kCpuDspIfSize = 1u << 20;

  DspModel();

  // Finds or creates "cpu-dsp-if" in the attached arena; its address, or null.
  unsigned char* attachExchangeBlock();
  // Writes the ready word (0x12345678 when ready, 0 otherwise) and the TX patch word.
  void setReady(bool ready);
  void setTxPatchWord(std::uint32_t word);
  // The `index`-th transfer from now (0 = the next) answers `code`.
  void failTransfer(int index, int code);
  // The next SMEM read-back returns word `word` changed.
  void corruptReadBack(std::size_t word);
  // Whether released DSPs answer with a CRC result (default true).
  void setAnswersCrc(bool answers);

  int admaInit(int argument) override;
  int admaIo(void* local, std::uint64_t dspAddress, std::uint32_t bytes, int unit, int burst, int memoryFlag,
             int channel) override;
  void stall(int dsp, int cores) override;
  void unstall(int dsp, int cores) override;

  // Words of a memory as the DSP reads them (little-endian), up to the highest word written.
  std::vector<std::uint32_t> words(int dsp, Memory memory) const;
  std::vector<std::string> log() const;
  void clearLog();
  // Stall state of a DSP (0..2): true while its first core is stalled.
  bool stalled(int dsp) const;

 private:
  struct Region {
    int dsp;
    Memory memory;
    std::uint64_t offset;
  };
  bool locate(std::uint64_t address, std::uint32_t bytes, Region& region) const;
  void answerCrc(int dsp);

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> memory_[3][3];
  std::size_t extent_[3][3] = {};
  bool stalled_[3] = {};
  unsigned char* exchange_ = nullptr;
  int failAt_ = -1;
  int failCode_ = 0;
  long corruptWord_ = -1;
  bool answersCrc_ = true;
  std::vector<std::string> log_;
};

}  // namespace Sim
