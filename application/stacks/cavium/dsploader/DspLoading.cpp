#include "application/stacks/cavium/dsploader/DspLoading.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "framework/common/RootPath.h"
#include "platform/octeon/Bbp.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

int u8gdspduplexMode = 0;
unsigned char* shmPtr = nullptr;

using DspLoader::conOut;

namespace {

constexpr const char* kTileName[3] = {"RX0", "RX1", "TX"};
constexpr const char* kRule = "======================================================================";
constexpr std::uint32_t kChunkWords = 10000;
constexpr int kReadyPolls = 20;
constexpr int kCrcPolls = 20;
constexpr std::uint64_t kPollMicros = 100000;

void out(const char* line) { std::fprintf(conOut(), "%s\n", line); }

// The named block's mapped address and size, or null (size 0) when it is missing.
unsigned char* findBlock(const char* name, std::uint64_t* size = nullptr) {
  cvmx_user_app_init();
  const cvmx_bootmem_named_block_desc_t* desc = cvmx_bootmem_find_named_block(name);
  if (desc == nullptr) return nullptr;
  if (size != nullptr) *size = octeon::namedBlockSize(desc->bytes);
  return static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(desc->bytes)));
}

void storeDspWord(std::vector<std::uint8_t>& image, std::size_t index, std::uint32_t value) {
  // The DSP memories hold words little-endian: the value's bytes reversed from the chip's order.
  std::uint8_t* p = image.data() + 4 * index;
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

std::string sha256Hex(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  unsigned char buffer[65536];
  std::size_t n = 0;
  while (ok && (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) ok = EVP_DigestUpdate(ctx, buffer, n) == 1;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  ok = ok && std::ferror(f) == 0 && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  std::fclose(f);
  if (!ok) return {};
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// True when the trusted digest list names `name` with the digest of the file `name`.
bool digestTrusted(const std::string& name) {
  std::string digest = sha256Hex(name);
  if (digest.empty()) return false;
  std::FILE* list = std::fopen(GBL::rootPath(DspLoader::kTrustedDigestsPath).c_str(), "r");
  if (list == nullptr) return false;
  char line[512];
  bool trusted = false;
  while (!trusted && std::fgets(line, sizeof(line), list) != nullptr) {
    char hex[129] = {};
    char file[256] = {};
    if (std::sscanf(line, "%128s %255s", hex, file) != 2) continue;
    const char* listed = file[0] == '*' ? file + 1 : file;  // sha256sum's binary-mode mark
    trusted = name == listed && digest == hex;
  }
  std::fclose(list);
  return trusted;
}

// Fetches `name` into the working directory with fget and keeps it only when its digest is
// trusted; a refused file is removed. The opened file, or null.
std::FILE* fetchVerified(const std::string& name, const char* mode) {
  DspLoader::hostTools().run({"fget", name});
  DspLoader::sleepMicros(1000000);
  struct stat st{};
  if (stat(name.c_str(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode) || !digestTrusted(name)) {
    std::fprintf(conOut(), "Fetched %s is not trusted, not used\n", name.c_str());
    if (S_ISREG(st.st_mode)) unlink(name.c_str());
    return nullptr;
  }
  return std::fopen(name.c_str(), mode);
}

// Reads `words` four-byte items into `block` in reads of 1,000 items; the items read.
long readItems(gzFile gz, std::FILE* plain, unsigned char* block, std::size_t words) {
  long total = 0;
  for (std::size_t done = 0; done < words;) {
    std::size_t items = words - done < 1000 ? words - done : 1000;
    unsigned char* to = block + 4 * done;
    long got = 0;
    if (gz != nullptr) {
      int bytes = gzread(gz, to, static_cast<unsigned>(items * 4));
      got = bytes > 0 ? bytes / 4 : 0;
    } else {
      got = static_cast<long>(std::fread(to, 4, items, plain));
    }
    total += got;
    done += items;
  }
  return total;
}

// One PHY table and the console lines that are its own: a missing block and a short read
// are reported differently for the two tables.
struct TableSpec {
  const char* name;
  std::size_t words;
  bool announceFetch;           // "There is no ... table." before fetching
  const char* noBlockLine;      // the named block is missing
  const char* shortReadFormat;  // expected and read item counts
};

constexpr TableSpec kCazacTable{"cazac", DspLoader::kCazacWords, false, "CAV_PLTD : Boot Mem returned NULL ",
                                "read count is different.[%d: %ld] \n"};
constexpr TableSpec kPf4CazacTable{"pf4cazac", DspLoader::kPf4CazacWords, true,
                                   "pf4cazac memory is not allocated. Exit plt.",
                                   "pf4cazac : read count is different.[%d: %ld] \n"};

// One table from "/etc/<name>.gz" (or, fetched and trusted, "<name>") into its block.
bool loadTable(const TableSpec& table) {
  const char* name = table.name;
  std::size_t words = table.words;
  std::string gzPath = GBL::rootPath(std::string("/etc/") + name + ".gz");
  gzFile gz = gzopen(gzPath.c_str(), "rb");
  std::FILE* plain = nullptr;
  if (gz == nullptr) {
    if (table.announceFetch) {
      std::fprintf(conOut(), "There is no %s table.\n", name);
      std::fprintf(conOut(), "Download %s from server.\n", name);
    }
    plain = fetchVerified(name, "rb");
    if (plain == nullptr) {
      std::fprintf(conOut(), "Fail to open %s file.\n", name);
      return false;
    }
  }
  std::uint64_t blockSize = 0;
  unsigned char* block = findBlock(name, &blockSize);
  bool ok = block != nullptr && blockSize >= words * 4;
  if (block == nullptr) {
    out(table.noBlockLine);
  } else if (!ok) {
    std::fprintf(conOut(), "%s memory is too small: %llu bytes for %zu.\n", name,
                 static_cast<unsigned long long>(blockSize), words * 4);
  } else {
    long count = readItems(gz, plain, block, words);
    if (count == static_cast<long>(words)) {
      std::fprintf(conOut(), "%s table downloading is done\n", name);
    } else {
      std::fprintf(conOut(), table.shortReadFormat, static_cast<int>(words), count);
      ok = false;
    }
  }
  if (gz != nullptr) gzclose(gz);
  if (plain != nullptr) {
    std::fclose(plain);
    unlink(name);
  }
  return ok;
}

bool loadTables() {
  out(kRule);
  out("       DSPLoader: Start CAZAC     Downloading!");
  out(kRule);
  u8gdspduplexMode = 1;
  return loadTable(kCazacTable) && loadTable(kPf4CazacTable);
}

// Removes the unpacked image files ("DSP*") from the working directory.
void removeUnpackedImages() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "DSP", 3) != 0) continue;
    struct stat st{};
    if (lstat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode)) unlink(entry->d_name);
  }
  closedir(dir);
}

// Waits (bounded) for the three CRC results; bit n-1 set for each DSP n that did not report 1.
int awaitCrcResults(const unsigned char* cpuDspIf) {
  auto result = [cpuDspIf](unsigned n) {
    return octeon::loadBe32Acquire(cpuDspIf + DspLoader::kCrcArea1Offset + 4 + 8 * (n - 1));
  };
  for (int poll = 0; poll < kCrcPolls && (result(1) == 0 || result(2) == 0 || result(3) == 0); ++poll) {
    DspLoader::sleepMicros(kPollMicros);
  }
  int bits = 0;
  for (unsigned n = 1; n <= 3; ++n) {
    if (result(n) != 1) bits |= 1 << (n - 1);
  }
  return bits;
}

}  // namespace

LDCLASS_DspLoadingClass& dspLoader() {
  static LDCLASS_DspLoadingClass* loader = new LDCLASS_DspLoadingClass();  // lives for the process
  return *loader;
}

bool LDCLASS_DspLoadingClass::mapAreas() {
  unsigned char* base = findBlock("cpu-dsp-if");
  if (base == nullptr) {
    out("Fail to find cpu-dsp-if shared memory");
    return false;
  }
  crcArea1_ = base + DspLoader::kCrcArea1Offset;
  crcArea2_ = base + DspLoader::kCrcArea2Offset;
  txPatch_ = base + DspLoader::kTxPatchOffset;
  return true;
}

bool LDCLASS_DspLoadingClass::remapSharedAreas() { return mapAreas(); }

bool LDCLASS_DspLoadingClass::initialize() {
  if (!mapAreas()) return false;
  for (unsigned i = 0; i < 3; ++i) {
    imemBase_[i] = 0x100000u * (i + 1);
    smemBase_[i] = 0x900000u + 0x100000u * i;
    dmemBase_[i] = 0x9A0000u + 0x100000u * i;
  }
  return true;
}

std::uint32_t LDCLASS_DspLoadingClass::smemWord(std::size_t index) const {
  if (index >= DspLoader::kSmemWords) return 0;
  const std::uint8_t* p = smem_.data() + 4 * index;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string LDCLASS_DspLoadingClass::imageName(unsigned type, unsigned dsp, const char* memory) const {
  const char* tile = kTileName[dsp - 1];
  char name[160];
  if (type == 0) {
    std::snprintf(name, sizeof(name), "HAB_DSP_%s_%s.data", tile, memory);
  } else if (type == 1) {
    std::snprintf(name, sizeof(name), "DSP_%s_%s.data", tile, memory);
  } else {
    std::snprintf(name, sizeof(name), "%s_DSP_%s_%s.data", prefix_.c_str(), tile, memory);
  }
  return name;
}

unsigned char* LDCLASS_DspLoadingClass::crcArea(unsigned type) const { return type == 0 ? crcArea2_ : crcArea1_; }

namespace {

std::FILE* openImage(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "r");
  if (f != nullptr) return f;
  std::fprintf(conOut(), "Download %s from server\n", name.c_str());
  f = fetchVerified(name, "r");
  if (f == nullptr) std::fprintf(conOut(), "Fail to open %s file\n", name.c_str());
  return f;
}

// Reads hexadecimal words (lines of at most 49 characters each) into `image`, up to `limit`
// words. When `after` is given, the first line beyond the limit is stored there.
std::uint32_t readWords(std::FILE* f, std::vector<std::uint8_t>& image, std::size_t limit,
                        std::uint32_t* after) {
  char line[50];
  std::uint32_t count = 0;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(line, nullptr, 16));
    if (count < limit) {
      storeDspWord(image, count++, value);
      continue;
    }
    if (after != nullptr) *after = value;
    break;
  }
  return count;
}

}  // namespace

bool LDCLASS_DspLoadingClass::readImage(unsigned type, unsigned dsp) {
  if (type > 2 || dsp < 1 || dsp > 3 || crcArea1_ == nullptr) return false;
  unsigned char* expected = crcArea(type) + 8 * (dsp - 1);

  std::FILE* f = openImage(imageName(type, dsp, "IMEM"));
  if (f == nullptr) return false;
  octeon::storeBe32(expected, 0);
  std::uint32_t crc = 0;
  bool crcLine = false;
  imemCount_ = readWords(f, imem_, DspLoader::kImemWords, &crc);
  crcLine = imemCount_ == DspLoader::kImemWords;
  if (crcLine) octeon::storeBe32(expected, crc);
  std::fclose(f);

  f = openImage(imageName(type, dsp, "SMEM"));
  if (f == nullptr) return false;
  smemCount_ = readWords(f, smem_, DspLoader::kSmemWords, nullptr);
  std::fclose(f);
  if (type == 1 && dsp == 3) storeDspWord(smem_, 100, octeon::loadBe32(txPatch_));

  f = openImage(imageName(type, dsp, "DMEM"));
  if (f == nullptr) return false;
  dmemCount_ = readWords(f, dmem_, DspLoader::kDmemWords, nullptr);
  std::fclose(f);
  return true;
}

bool LDCLASS_DspLoadingClass::transfer(const char* memory, const std::vector<std::uint8_t>& image,
                                       std::uint32_t count, std::uint32_t base, unsigned dsp, int memoryFlag,
                                       bool longSizeText) {
  for (std::uint32_t word = 0; word < count; word += kChunkWords) {
    std::uint32_t words = count - word < kChunkWords ? count - word : kChunkWords;
    void* src = const_cast<std::uint8_t*>(image.data()) + 4 * word;
    std::uint32_t dst = base + 4 * word;
    int rc = cvmx_adma_io(src, dst, 4 * words, static_cast<int>(2 * dsp - 1), 1, memoryFlag, -1);
    if (rc != 0) {
      std::fprintf(conOut(),
                   longSizeText ? "\ncvmx_adma_io() failed: memType:%s src:%.8lx dst:%.8lx, size:%d, result:%d\n"
                                : "\ncvmx_adma_io() failed: memType:%s src:%.8lx dst:%.8lx size:%d result:%d\n",
                   memory, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(src)),
                   static_cast<unsigned long>(dst), static_cast<int>(4 * words), rc);
      return false;
    }
  }
  return true;
}

bool LDCLASS_DspLoadingClass::loadImageToDsp(unsigned dsp) {
  if (dsp < 1 || dsp > 3) return false;
  std::fprintf(conOut(), "Load Image to IMEM....");
  if (!transfer("IMEM", imem_, imemCount_, imemBase_[dsp - 1], dsp, 1, true)) return false;
  out("Loading Image to IMEM Complete!!");
  std::fprintf(conOut(), "Load Image to SMEM....");
  if (!transfer("SMEM", smem_, smemCount_, smemBase_[dsp - 1], dsp, 0, false)) return false;
  out("Loading Image to SMEM Complete!!");
  std::fprintf(conOut(), "Load Image to DMEM....");
  if (!transfer("DMEM", dmem_, dmemCount_, dmemBase_[dsp - 1], dsp, 1, false)) return false;
  out("Complete!!");
  return true;
}

bool LDCLASS_DspLoadingClass::checkImageOnDsp(unsigned /*type*/, unsigned dsp) {
  if (dsp < 1 || dsp > 3) return false;
  std::vector<std::uint8_t> readBack(DspLoader::kSmemWords * 4);
  for (std::uint32_t word = 0; word < smemCount_; word += kChunkWords) {
    std::uint32_t words = smemCount_ - word < kChunkWords ? smemCount_ - word : kChunkWords;
    std::uint32_t src = smemBase_[dsp - 1] + 4 * word;
    int rc = cvmx_adma_io(readBack.data() + 4 * word, src, 4 * words, static_cast<int>(2 * dsp - 2), 1, 0, -1);
    if (rc != 0) {
      std::fprintf(conOut(), "\ncvmx_adma_io() failed: memType:SMEM src:%.8lx dst:%.8lx size:%ld result:%d\n",
                   static_cast<unsigned long>(src),
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(readBack.data() + 4 * word)),
                   static_cast<long>(4 * words), rc);
      return false;
    }
  }
  if (std::memcmp(readBack.data(), smem_.data(), 4 * static_cast<std::size_t>(smemCount_)) != 0) {
    out("SMEM downloading...FAIL");
    return false;
  }
  out("SMEM downloading...OK!");
  return true;
}

bool LDCLASS_DspLoadingClass::loadImage(unsigned type, unsigned dsp, const char* prefix, unsigned firstCores) {
  if (type > 2 || dsp > 3) return false;
  if (type == 2) {
    if (prefix == nullptr || std::strlen(prefix) > DspLoader::kPrefixMax) {
      out("Image prefix missing or too long");
      return false;
    }
    prefix_ = prefix;
  }
  cvmx_bbp_adma_init(0);
  auto one = [this, type](unsigned n) { return readImage(type, n) && loadImageToDsp(n) && checkImageOnDsp(type, n); };
  if (dsp != 0) {
    cvmx_bbp_stall_dsps(static_cast<int>(dsp - 1), 2);
    if (!one(dsp)) return false;
    cvmx_bbp_unstall_dsps(static_cast<int>(dsp - 1), 0);
    return true;
  }
  for (int i = 0; i < 3; ++i) cvmx_bbp_stall_dsps(i, 2);
  for (unsigned n = 1; n <= 3; ++n) {
    if (!one(n)) return false;
  }
  cvmx_bbp_unstall_dsps(0, static_cast<int>(firstCores));
  cvmx_bbp_unstall_dsps(1, 0);
  cvmx_bbp_unstall_dsps(2, 0);
  return true;
}

int procDspDownloading(unsigned type, unsigned dsp, const char* prefix, unsigned firstCores) {
  if (type > 2 || dsp > 3 || (type == 2 && (prefix == nullptr || std::strlen(prefix) > DspLoader::kPrefixMax))) {
    std::fprintf(conOut(), "procDspDownloading: invalid request (type %u, dsp %u)\n", type, dsp);
    return DspLoader::kDspBadArgument;
  }
  if (type != 0 && !loadTables()) return DspLoader::kDspTablesFailed;

  // The unpacking's status is not looked at: a missing image is reported when it is opened.
  DspLoader::hostTools().run({"tar", "xzf", GBL::rootPath("/etc/dsp.tgz")});
  out(kRule);
  out("        DSPLoader: Start DSP Image Downloading!!!");
  out(kRule);

  LDCLASS_DspLoadingClass& loader = dspLoader();
  if (!loader.initialize()) {
    out("Initialized.....FAIL!");
    return DspLoader::kDspInitFailed;
  }
  out("DSP Initialized.....OK!");

  int result = DspLoader::kDspNoSharedArea;
  unsigned char* cpuDspIf = findBlock("cpu-dsp-if");
  if (cpuDspIf != nullptr) {
    result = DspLoader::kDspNotReady;
    for (int poll = 0; poll < kReadyPolls; ++poll) {
      if (octeon::loadBe32Acquire(cpuDspIf + DspLoader::kReadyOffset) == DspLoader::kDspReadyWord) {
        result = loader.loadImage(type, dsp, prefix, firstCores) ? DspLoader::kDspLoadOk : DspLoader::kDspImageFailed;
        break;
      }
      DspLoader::sleepMicros(kPollMicros);
    }
  }

  int crcResult = 0;
  if (type != 0 && dsp != 0) {
    removeUnpackedImages();
    crcResult = 7;  // one DSP: the others' results are not awaited
  } else if (type != 0 && cpuDspIf != nullptr) {
    crcResult = awaitCrcResults(cpuDspIf);
    removeUnpackedImages();
    if (result == DspLoader::kDspLoadOk && crcResult != 0) result = DspLoader::kDspCrcFailed;
  }
  std::fprintf(conOut(), "procDspDownloading: CRC_Result = %d, Return Result = %d\n", crcResult, result);
  return result;
}

bool getPltShmAddr() {
  unsigned char* block = findBlock("shm-plt-memory");
  if (block == nullptr) {
    std::fprintf(conOut(), "FAIL: cvmx_bootmem_find_named_block didn't find allocated block %s\n", "shm-plt-memory");
    return false;
  }
  shmPtr = block;
  return true;
}

unsigned char* getCpuDspIfAddr() {
  unsigned char* block = findBlock("cpu-dsp-if");
  if (block == nullptr) {
    std::fprintf(conOut(), "FAIL: cvmx_bootmem_find_named_block didn't find allocated block %s\n", "cpu-dsp-if");
  }
  return block;
}

namespace DspLoader {

namespace {
std::uint32_t downloadEntry(std::uint32_t type, std::uint32_t dsp, char const* prefix, std::uint32_t cores) {
  return static_cast<std::uint32_t>(procDspDownloading(type, dsp, prefix, cores));
}
}  // namespace

void registerWithStackUtilities() { Cavium::registerDspDownloader(downloadEntry); }

}  // namespace DspLoader
