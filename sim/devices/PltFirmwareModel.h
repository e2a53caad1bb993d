#pragma once
// The layer-2/PHY firmware and DSP side of the baseband built-in test, as far as the test
// sees them through "cpu-dsp-if" and "shm-plt-memory":
// - the internal test: a control word of 4 becomes 5 with the configured status;
// - a downlink input (input-ready with direction 1): the configured output words are written,
//   the output-ready flag set; once the driver clears it, the configured RF capture (status
//   with its subframe, length, offset, samples of both antennas) is posted;
// - an uplink input (direction 2): the configured output words, then the output-ready flag.
// The model acts only when step() is called (tests call it from the loader's sleep seam), and
// logs one line per answer: "internal 0", "downlink 2 subframes", "capture tti 1",
// "uplink 1 subframes".

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Sim {

class PltFirmwareModel {
 public:
  static constexpr std::size_t kPltBlockSize = 16u << 20;

  // Words written (big-endian) at block offsets.
  using Words = std::map<std::size_t, std::vector<std::uint32_t>>;
  struct Capture {
    std::uint32_t tti = 0;
    std::uint32_t offsetBytes = 0;
    std::vector<std::uint32_t> antenna0;
    std::vector<std::uint32_t> antenna1;
  };

  // Finds or creates "shm-plt-memory" (kPltBlockSize) in the attached arena; null on failure.
  unsigned char* createPltBlock();
  void attach(unsigned char* cpuDspIf, unsigned char* pltBlock);
  // Internal test answer (status word; 2 means failed); `answers` false: never done.
  void setInternalTest(std::uint32_t status, bool answers = true);
  void setDownlink(const Words& outputs, const Capture& capture);
  void setUplink(const Words& outputs);
  // The uplink answer also carries the random access subframe of the input's prachCfg in
  // word 0 of the first subframe's control words and decoded PRACH data.
  void setUplinkRachEcho(bool echo) { rachEcho_ = echo; }
  // Inputs are taken but never answered.
  void setSilent(bool silent) { silent_ = silent; }

  void step();
  const std::vector<std::string>& log() const { return log_; }

 private:
  void write(const Words& words);

  unsigned char* cpuDspIf_ = nullptr;
  unsigned char* plt_ = nullptr;
  std::uint32_t internalStatus_ = 0;
  bool internalAnswers_ = true;
  Words downlink_;
  Capture capture_;
  Words uplink_;
  bool capturePending_ = false;
  bool silent_ = false;
  bool rachEcho_ = false;
  std::vector<std::string> log_;
};

}  // namespace Sim
