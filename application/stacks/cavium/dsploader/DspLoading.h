#pragma once
// DSP image and table loading: the PHY's CAZAC tables into their named blocks, the program
// images of the three DSPs through the ADMA engine, the read-back check of the shared memory
// and the DSP side's CRC report. Console code: progress and errors go to the console
// (DspSeams.h). One load runs at a time (no lock).
//
// Shared block "cpu-dsp-if" (32-bit words, big-endian):
//   0   ready word (DSP side): kDspReadyWord once images are accepted
//   4   TX patch word (DSP side): replaces SMEM word 100 of the TX DSP for image type 1
//   160 + 8(n-1)  expected IMEM CRC of DSP n, types 1 and 2 (loader)
//   164 + 8(n-1)  CRC result of DSP n (DSP side): 0 pending, 1 match, other mismatch
//   256 + 8(n-1)  expected IMEM CRC of DSP n, type 0 (loader)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DspLoader {

inline constexpr std::uint32_t kDspReadyWord = 0x12345678u;
inline constexpr std::size_t kReadyOffset = 0;
inline constexpr std::size_t kTxPatchOffset = 4;
inline constexpr std::size_t kCrcArea1Offset = 160;
inline constexpr std::size_t kCrcArea2Offset = 256;
inline constexpr std::size_t kImemWords = 65536;
inline constexpr std::size_t kSmemWords = 112128;
inline constexpr std::size_t kDmemWords = 98304;
inline constexpr std::size_t kCazacWords = 1609680;
inline constexpr std::size_t kPf4CazacWords = 19320;
inline constexpr std::size_t kPrefixMax = 99;  // characters of a type-2 image prefix

// Results of procDspDownloading.
enum DspLoadResult : int {
  kDspLoadOk = 0,          // images loaded and, for all DSPs of types 1 and 2, every CRC confirmed
  kDspTablesFailed = 1,    // a CAZAC table could not be read or its block is missing or too small
  kDspInitFailed = 2,      // "cpu-dsp-if" missing when the loader initialised
  kDspImageFailed = 3,     // an image file, a transfer or the shared-memory check failed
  kDspNotReady = 4,        // the ready word did not show kDspReadyWord within about 2 s
  kDspNoSharedArea = 5,    // "cpu-dsp-if" missing at the ready check
  kDspCrcFailed = 6,       // a DSP reported a CRC mismatch or no result within about 2 s
  kDspBadArgument = 8,     // image type above 2, DSP number above 3, prefix missing or too long
};

// Where the loader takes fetched files' digests from: lines "<sha256 hex>  <file name>".
// A file fetched with `fget` is used only when its digest is listed here.
inline constexpr const char* kTrustedDigestsPath = "/etc/dsp-images.sha256";

}  // namespace DspLoader

// Process-wide: 1 once the tables were loaded (the pf4cazac table goes with it).
extern int u8gdspduplexMode;
// Mapped address of "shm-plt-memory", set by getPltShmAddr.
extern unsigned char* shmPtr;

class LDCLASS_DspLoadingClass {
 public:
  // Finds "cpu-dsp-if", sets the area pointers and the DSP base addresses. False (with
  // "Fail to find cpu-dsp-if shared memory") when the block is missing.
  bool initialize();
  // As initialize, leaving the base addresses alone.
  bool remapSharedAreas();
  // Reads the three image files of DSP `dsp` (1..3) for image `type` (0..2) from the working
  // directory, fetching a missing one with fget (used only when its digest is trusted).
  // False when a file cannot be had, or for a type or DSP out of range.
  bool readImage(unsigned type, unsigned dsp);
  // Transfers the images read to DSP `dsp`; false at the first failed transfer.
  bool loadImageToDsp(unsigned dsp);
  // Reads the DSP's SMEM back and compares it with the image; true when equal.
  bool checkImageOnDsp(unsigned type, unsigned dsp);
  // Read, load and check one DSP (1..3) or all three (0), with the stall and release of the
  // DSP cores; DSP 1 of an all-DSP load is released with `firstCores`. False at the first
  // failure (the DSPs stay stalled). A type-2 prefix longer than kPrefixMax is refused.
  bool loadImage(unsigned type, unsigned dsp, const char* prefix, unsigned firstCores);

  // What was read last (for checks): word counts and images (words in DSP byte order).
  std::uint32_t imemCount() const { return imemCount_; }
  std::uint32_t smemCount() const { return smemCount_; }
  std::uint32_t dmemCount() const { return dmemCount_; }
  // Word `index` of the SMEM image as a value.
  std::uint32_t smemWord(std::size_t index) const;

 private:
  bool mapAreas();
  std::string imageName(unsigned type, unsigned dsp, const char* memory) const;
  unsigned char* crcArea(unsigned type) const;
  bool transfer(const char* memory, const std::vector<std::uint8_t>& image, std::uint32_t count,
                std::uint32_t base, unsigned dsp, int memoryFlag, bool longSizeText);

  unsigned char* crcArea1_ = nullptr;
  unsigned char* crcArea2_ = nullptr;
  unsigned char* txPatch_ = nullptr;
  std::vector<std::uint8_t> imem_ = std::vector<std::uint8_t>(DspLoader::kImemWords * 4);
  std::vector<std::uint8_t> smem_ = std::vector<std::uint8_t>(DspLoader::kSmemWords * 4);
  std::vector<std::uint8_t> dmem_ = std::vector<std::uint8_t>(DspLoader::kDmemWords * 4);
  std::uint32_t imemCount_ = 0;
  std::uint32_t smemCount_ = 0;
  std::uint32_t dmemCount_ = 0;
  std::uint32_t imemBase_[3] = {};
  std::uint32_t smemBase_[3] = {};
  std::uint32_t dmemBase_[3] = {};
  std::string prefix_;
};

// The process-wide loader object.
LDCLASS_DspLoadingClass& dspLoader();

// Loads tables (types 1 and 2) and images of DSP `dsp` (0 = all) of image `type`; see
// DspLoadResult. Blocks for the whole load; bounded waits (about 2 s each).
int procDspDownloading(unsigned type, unsigned dsp, const char* prefix, unsigned firstCores);
// Finds "shm-plt-memory" and sets shmPtr; false (with the FAIL line) when it is missing.
bool getPltShmAddr();
// The mapped address of "cpu-dsp-if", or null (with the FAIL line) when it is missing.
unsigned char* getCpuDspIfAddr();

namespace DspLoader {
// Registers procDspDownloading as the stack utilities' DSP-download entry.
void registerWithStackUtilities();
}  // namespace DspLoader
