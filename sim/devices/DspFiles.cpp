/*
 * Writes DSP image, table and configuration files whose contents follow from fixed formulas, so a
 * reader's result can be checked without stored samples. For local DSPs the images are first
 * written as text into a staging folder, packed into one archive, and the staging folder is
 * removed. For the PHY controller they stay as plain files in one folder per image. Both writers
 * stop at the first failure and describe it in the error string; files written up to then stay.
 */
#include "sim/devices/DspFiles.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "application/stacks/cavium/dsploader/DspCrc.h"
#include "application/stacks/cavium/dsploader/DspLoading.h"
#include "application/stacks/cavium/dsploader/DspSeams.h"

namespace Sim {
namespace {

namespace fs = std::filesystem;
// Indexed by DSP number minus 1; kMemories is indexed by the memory number that dspImageWord
// takes.
const char* const kTiles[3] = {"RX0", "RX1", "TX"};
const char* const kMemories[3] = {"IMEM", "SMEM", "DMEM"};

bool fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

// One hexadecimal word a line, then `tail` as it stands.
bool writeWords(const fs::path& path, int dsp, int memory, std::size_t count, const std::string& tail) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) std::fprintf(f, "%08x\n", dspImageWord(dsp, memory, i));
  std::fputs(tail.c_str(), f);
  // Text is buffered, so a full disk may show only when the file is closed; that is why this
  // result decides.
  return std::fclose(f) == 0;
}

// Runs over the same words that writeWords puts into the IMEM file, so both must keep using
// dspImageWord with memory 0.
std::uint32_t imemCrc(int dsp) {
  std::vector<std::uint32_t> words(DspLoader::kImemWords);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = dspImageWord(dsp, 0, i);
  return calcDspImageCrc(words.data(), words.size());
}

// A gzip file of `bytes` bytes (byte i = i * 7).
bool writeTable(const fs::path& path, std::size_t bytes) {
  gzFile gz = gzopen(path.c_str(), "wb1");
  if (gz == nullptr) return false;
  std::vector<unsigned char> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7);
  const bool written = gzwrite(gz, data.data(), static_cast<unsigned>(bytes)) == static_cast<int>(bytes);
  // gzclose stands first so that the file is closed even after a short write.
  return gzclose(gz) == Z_OK && written;
}

}  // namespace

std::uint32_t dspImageWord(int dsp, int memory, std::size_t index) {
  // The top hex digit is memory + 1, the next the DSP, the low six the index: DSP 2, SMEM, word 5
  // gives 0x22000005. A word found in the wrong place therefore tells where it came from. The
  // index repeats after 0x1000000 words.
  return 0x10000000u * static_cast<unsigned>(memory + 1) + 0x1000000u * static_cast<unsigned>(dsp) +
         static_cast<std::uint32_t>(index & 0xFFFFFF);
}

bool writeLocalDspFiles(const std::string& root, const LocalDspFiles& files, std::string& error) {
  const fs::path etc = fs::path(root) / "etc";
  const fs::path images = fs::path(root) / "var/tmp/dsp-images";
  std::error_code ec;
  fs::create_directories(etc, ec);
  fs::create_directories(images, ec);
  if (ec) return fail(error, "cannot create " + images.string() + ": " + ec.message());
  const std::size_t counts[3] = {DspLoader::kImemWords, files.smemWords, files.dmemWords};
  for (int dsp = 1; dsp <= 3; ++dsp) {
    for (int memory = 0; memory < 3; ++memory) {
      std::string tail;
      if (memory == 0) {
        char line[16];
        // Flipping the lowest bit makes the CRC line wrong while the image words stay correct.
        std::snprintf(line, sizeof line, "%08x\n", imemCrc(dsp) ^ (files.goodCrc ? 0u : 1u));
        tail = line;
      }
      const fs::path path = images / (std::string("DSP_") + kTiles[dsp - 1] + "_" + kMemories[memory] + ".data");
      if (!writeWords(path, dsp, memory, counts[memory], tail)) return fail(error, "cannot write " + path.string());
    }
  }
  const int rc = DspLoader::productionHostTools().run({"tar", "czf", (etc / "dsp.tgz").string(), "-C", images.string(), "."});
  // Done before the tar result is checked, so the unpacked images disappear after a failed packing
  // too.
  fs::remove_all(images, ec);
  if (rc != 0) return fail(error, "tar could not pack the DSP images (" + std::to_string(rc) + ")");
  if (!writeTable(etc / "cazac.gz", DspLoader::kCazacWords * 4) ||
      !writeTable(etc / "pf4cazac.gz", DspLoader::kPf4CazacWords * 4)) {
    return fail(error, "cannot write the CAZAC tables below " + etc.string());
  }
  return true;
}

bool writePhyControllerDspFiles(const std::string& root, std::string& error) {
  const fs::path dsp = fs::path(root) / "dsp";
  std::error_code ec;
  for (int image = 0; image < 2; ++image) fs::create_directories(dsp / ("DSP_IMAGES/DSP" + std::to_string(image)), ec);
  if (ec) return fail(error, "cannot create " + dsp.string() + ": " + ec.message());
  std::FILE* config = std::fopen((dsp / "dsp_load_config.txt").c_str(), "w");
  if (config == nullptr) return fail(error, "cannot write " + (dsp / "dsp_load_config.txt").string());
  // The image count and ids must agree with the folders DSP0 and DSP1 created above and filled
  // below.
  std::fputs("num_dsp_images 2\ndsp_download_type 1\ndsp_image_id 0\nmdab_mask 0xff\ndsp_image_id 1\nmdab_mask 0xff00\n",
             config);
  if (std::fclose(config) != 0) return fail(error, "cannot write " + (dsp / "dsp_load_config.txt").string());
  for (int image = 0; image < 2; ++image) {
    // Only IMEM (0) and DMEM (2) get a file here.
    for (int memory : {0, 2}) {
      const fs::path path = dsp / ("DSP_IMAGES/DSP" + std::to_string(image)) / (memory == 0 ? "imem.dat" : "dmem.dat");
      std::FILE* f = std::fopen(path.c_str(), "w");
      if (f == nullptr) return fail(error, "cannot write " + path.string());
      // Each line holds two words, so 64 lines carry words 0 to 127. Images count from 0 but
      // dspImageWord counts DSPs from 1: the first DMEM line of image 1 is "3200000032000001".
      for (std::size_t i = 0; i < 64; ++i) {
        std::fprintf(f, "%08x%08x\n", dspImageWord(image + 1, memory, 2 * i), dspImageWord(image + 1, memory, 2 * i + 1));
      }
      if (std::fclose(f) != 0) return fail(error, "cannot write " + path.string());
    }
  }
  return true;
}

}  // namespace Sim
