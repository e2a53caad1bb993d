#pragma once
// The PHY controller of platform type 4, simulated: it polls the request area of
// "enbphycshm" (boot-memory named block), checks a PHY initialisation request (0x7900) as the
// firmware reads it (header words, outer TLV type and length, the three inner TLVs in order
// with their lengths, every DSP image part inside "dsp-imem-dmem-shm", every sector's
// addresses inside its "sectorNmemory"), takes it (clears its presence words) and answers in
// the response area as its mode says: a good CRC (crcRslt 2), a bad one (1), a response whose
// first TLV is not the DSP download, or no answer at all. The response's presence words are
// written last.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace L2Phy {

class PhyController {
 public:
  enum class Mode { good, badCrc, wrongType, never };

  PhyController() = default;
  ~PhyController();
  PhyController(PhyController const&) = delete;
  PhyController& operator=(PhyController const&) = delete;

  // Starts polling with `mode` (a running controller only changes its mode). Creates
  // "enbphycshm" when `create` and it is missing.
  void start(Mode mode, bool create);
  void stop();

  // Requests taken so far and the verdict on the last one ("valid", or what is wrong).
  std::uint64_t requests() const { return requests_.load(); }
  std::string lastVerdict() const;
  // The length of the last request (header, outer TLV and inner TLVs).
  std::uint64_t lastLength() const { return lastLength_.load(); }

  // Checks a request; "valid" or the first fault found.
  static std::string check(const unsigned char* request);

 private:
  void run(bool create);
  void answer(unsigned char* response) const;

  std::atomic<Mode> mode_{Mode::good};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> lastLength_{0};
  mutable std::mutex lock_;
  std::string verdict_ = "none";
  std::thread thread_;
};

}  // namespace L2Phy
