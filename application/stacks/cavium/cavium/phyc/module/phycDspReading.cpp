// The DSP image set: the load configuration and the image words, into "dsp-imem-dmem-shm".

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "application/stacks/cavium/cavium/phyc/module/PhyCInternal.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/string/SysString.h"
#include "platform/octeon/BigEndian.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
const char* const kDataFiles[2 * kMaxDspImages] = {"DSP_IMAGES/DSP0/imem.dat", "DSP_IMAGES/DSP0/dmem.dat",
                                                    "DSP_IMAGES/DSP1/imem.dat", "DSP_IMAGES/DSP1/dmem.dat",
                                                    "DSP_IMAGES/DSP2/imem.dat", "DSP_IMAGES/DSP2/dmem.dat"};

// A file read line by line; a line without its newline (too long, or the last one) ends it.
class LineFile {
 public:
  explicit LineFile(const std::string& path) : file_(std::fopen(path.c_str(), "r")) {}
  ~LineFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  LineFile(LineFile const&) = delete;
  LineFile& operator=(LineFile const&) = delete;
  bool open() const { return file_ != nullptr; }
  // The next whole line (without newline) in `buffer`; false at the end.
  bool next(char* buffer, int size) {
    if (std::fgets(buffer, size, file_) == nullptr) return false;
    char* end = std::strchr(buffer, '\n');
    if (end == nullptr) return false;
    *end = '\0';
    return true;
  }

 private:
  std::FILE* file_;
};

std::string filePath(const char* dspPath, const char* name) { return GBL::rootPath(std::string(dspPath) + "/" + name); }

bool blank(const char* line) { return line[std::strspn(line, " \t\r")] == '\0'; }

// A whole hexadecimal number (optional 0x), nothing after it but blanks.
bool parseHex(const char* text, std::uint64_t& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 16);
  return errno == 0 && end != text && blank(end) && std::strchr(text, '-') == nullptr;
}

// The keyword handling of one "key value" line of the configuration: false (logged) when it
// cannot be applied. A line whose key is none of the keywords is ignored, whatever follows it.
bool updateDspStruct(PhyCDspDownload& dsp, unsigned& current, const char* line) {
  char key[64];
  int used = 0;
  if (std::sscanf(line, " %63s %n", key, &used) != 1) return false;
  // A key that begins with the keyword (the string service's compare over the keyword's length).
  auto* strings = String::StringInterface::get().getBase();
  auto is = [&](const char* keyword) {
    return strings->stringCompare(key, keyword, std::strlen(keyword)) == GBL::RESULT_SUCCESS;
  };
  const bool image = is("dsp_image_id") || is("mdab_mask");
  if (!is("num_dsp_images") && !is("dsp_download_type") && !image) return true;
  std::uint64_t value = 0;
  if (!parseHex(line + used, value)) {
    ENB_LOG_ERROR(kLog, "Error: no hexadecimal value in config line <%s>", line);
    return false;
  }
  if (is("num_dsp_images")) {
    dsp.numDspImages = value;
  } else if (is("dsp_download_type")) {
    dsp.loadType = static_cast<std::uint32_t>(value);
  } else if (image) {
    if (current >= kMaxDspImages) {
      ENB_LOG_ERROR(kLog, "Error: more than %u DSP images described", kMaxDspImages);
      return false;
    }
    if (is("dsp_image_id")) {
      dsp.dspImage[current].imageType = static_cast<std::uint32_t>(value);
    } else {
      dsp.dspImage[current].mdabMask = value;
      ENB_LOG_INFO(kLog, ".mdabMask: %" PRIu64 ", readValue: %" PRIu64, dsp.dspImage[current].mdabMask, value);
      ++current;
    }
  }
  return true;
}

GBL::CmnResult readDspConfig(const char* dspPath, PhyCDspDownload& dsp) {
  const std::string path = filePath(dspPath, "dsp_load_config.txt");
  LineFile file(path);
  if (!file.open()) {
    ENB_LOG_ERROR(kLog, "Error: unable to open config file (path = %s)", path.c_str());
    return GBL::RESULT_FAILURE;
  }
  unsigned current = 0;
  char line[256];
  while (file.next(line, sizeof line)) {
    if (blank(line)) continue;
    if (!updateDspStruct(dsp, current, line)) return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// The words of one image file appended at `at` (`end` bounds the block); `size` counts the
// words' bytes. A part is followed by a zero fill word when its size is not a multiple of 16.
GBL::CmnResult readImemData(int index, unsigned char*& at, const unsigned char* end, std::uint64_t& size,
                            const char* dspPath) {
  const std::string path = filePath(dspPath, kDataFiles[index]);
  LineFile file(path);
  if (!file.open()) {
    ENB_LOG_ERROR(kLog, "Error: unable to open data file (path = %s)", path.c_str());
    return GBL::RESULT_FAILURE;
  }
  char line[64];
  while (file.next(line, sizeof line)) {
    if (blank(line)) continue;
    std::uint64_t word = 0;
    if (!parseHex(line, word)) {
      ENB_LOG_ERROR(kLog, "Error: no hexadecimal word in <%s> of %s", line, path.c_str());
      return GBL::RESULT_FAILURE;
    }
    if (end - at < 8) {
      ENB_LOG_ERROR(kLog, "Error: DSP images do not fit %s", kDspBlockName);
      return GBL::RESULT_FAILURE;
    }
    octeon::storeBe64(at, word);
    at += 8;
    size += 8;
  }
  if (size % 16 != 0) {
    if (end - at < 8) {
      ENB_LOG_ERROR(kLog, "Error: DSP images do not fit %s", kDspBlockName);
      return GBL::RESULT_FAILURE;
    }
    octeon::storeBe64(at, 0);
    at += 8;
  }
  ENB_LOG_INFO(kLog, "dataSize: %" PRIu64, size);
  return GBL::RESULT_SUCCESS;
}

}  // namespace

GBL::CmnResult PhyCUtilsProd::procDspReading(const char* dspPath) {
  ENB_LOG_ENTER(kLog, "dspPath = %s", dspPath ? dspPath : "(null)");
  // Every way out writes the exit line with the result.
  auto done = [](GBL::CmnResult result) {
    ENB_LOG_AS("procDspReading", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
               static_cast<unsigned>(result));
    return result;
  };
  if (dspPath == nullptr) return done(GBL::RESULT_FAILURE);
  auto* blocks = ShMemUtilsInterface::get().getBase();
  unsigned char* block = nullptr;
  std::uint64_t blockBytes = kDspBlockBytes;
  if (const unsigned char* found = blocks->findMemBlock(kDspBlockName)) {
    block = static_cast<unsigned char*>(memBlockAddress(found));
    blockBytes = memBlockSize(found);
  } else {
    block = static_cast<unsigned char*>(blocks->allocateMemBlock(kDspBlockBytes, 8, kDspBlockName));
  }
  if (block == nullptr) {
    ENB_LOG_ERROR(kLog, "Error: DSP DATA SHM allocation failed");
    return done(GBL::RESULT_FAILURE);
  }
  PhyCDspDownload& dsp = phyCState().dsp;
  if (readDspConfig(dspPath, dsp) != GBL::RESULT_SUCCESS) return done(GBL::RESULT_FAILURE);
  if (dsp.numDspImages == 0 || dsp.numDspImages > kMaxDspImages) {
    ENB_LOG_ERROR(kLog, "Error: %" PRIu64 " DSP images (1..%u)", dsp.numDspImages, kMaxDspImages);
    return done(GBL::RESULT_FAILURE);
  }
  unsigned char* at = block;
  const unsigned char* end = block + blockBytes;
  // A part's address is recorded before its file is read; its size only once the file was read
  // whole (a part that fails keeps the size of an earlier reading).
  for (unsigned i = 0; i < dsp.numDspImages; ++i) {
    PhyCDspImage& image = dsp.dspImage[i];
    image.imemAddr = phyCAddress(at);
    std::uint64_t bytes = 0;
    if (readImemData(static_cast<int>(2 * i), at, end, bytes, dspPath) != GBL::RESULT_SUCCESS) {
      return done(GBL::RESULT_FAILURE);
    }
    image.imemSizeBytes = bytes;
    ENB_LOG_INFO(kLog, "dsp.imemSizeBytes: %" PRIu64, image.imemSizeBytes);
    image.dmemAddr = phyCAddress(at);
    bytes = 0;
    if (readImemData(static_cast<int>(2 * i + 1), at, end, bytes, dspPath) != GBL::RESULT_SUCCESS) {
      return done(GBL::RESULT_FAILURE);
    }
    image.dmemSizeBytes = bytes;
    ENB_LOG_INFO(kLog, "dsp.dmemSizeBytes: %" PRIu64, image.dmemSizeBytes);
  }
  return done(GBL::RESULT_SUCCESS);
}

}  // namespace Cavium
