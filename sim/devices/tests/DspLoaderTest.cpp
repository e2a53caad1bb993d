// DSP image and table loading against the DSP model: what reaches the DSP memories and the
// named blocks, the model's transfer log, the DSP side's CRC report and the loader's results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/stacks/cavium/dsploader/DspCrc.h"
#include "application/stacks/cavium/dsploader/DspLoading.h"
#include "platform/octeon/Bbp.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/devices/DspBoardSeams.h"
#include "sim/devices/DspModel.h"
#include "sim/devices/tests/ConsoleCapture.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kTiles[3] = {"RX0", "RX1", "TX"};

std::uint32_t imemWord(int dsp, std::size_t i) {
  return 0x10000000u * static_cast<unsigned>(dsp) + static_cast<std::uint32_t>(i);
}
std::uint32_t smemWord(int dsp, std::size_t i) {
  return 0x20000000u * static_cast<unsigned>(dsp) + static_cast<std::uint32_t>(i);
}
std::uint32_t dmemWord(int dsp, std::size_t i) {
  return 0x30000000u + 0x1000000u * static_cast<unsigned>(dsp) + static_cast<std::uint32_t>(i);
}

bool writeWords(const std::string& path, std::size_t count, std::uint32_t (*word)(int, std::size_t), int dsp,
                const std::string& extra = "") {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) std::fprintf(f, "%08x\n", word(dsp, i));
  std::fputs(extra.c_str(), f);
  std::fclose(f);
  return true;
}

std::uint32_t imemCrc(int dsp) {
  std::vector<std::uint32_t> words(65536);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = imemWord(dsp, i);
  return calcDspImageCrc(words.data(), words.size());
}

class DspLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.makeDir("/work"));
    ASSERT_TRUE(root_.makeDir("/images"));
    ASSERT_TRUE(root_.makeDir("/server"));
    ASSERT_TRUE(root_.makeDir("/etc"));
    ASSERT_TRUE(cwd_.enter(root_.pathOf("/work")));
    tools_.setServerFolder(root_.pathOf("/server"));
    octeon::setBbpEngine(&dsp_);
    exchange_ = dsp_.attachExchangeBlock();
    ASSERT_NE(exchange_, nullptr);
    dsp_.setReady(true);
    dsp_.setTxPatchWord(0xCAFEF00Du);
  }
  void TearDown() override { octeon::setBbpEngine(nullptr); }

  void packImages() {
    std::string command = "tar czf " + enbtest::shellQuoted(root_.pathOf("/etc/dsp.tgz")) + " -C " + enbtest::shellQuoted(root_.pathOf("/images")) + " .";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Image files named <kind><tile>_<memory>.data for the three DSPs, packed into /etc/dsp.tgz.
  void makeImages(const std::string& kind = "DSP_", std::size_t smemWords = 300, bool goodCrc = true) {
    std::string dir = root_.pathOf("/images");
    for (int dsp = 1; dsp <= 3; ++dsp) {
      std::string base = dir + "/" + kind + kTiles[dsp - 1];
      char crcLine[16];
      std::snprintf(crcLine, sizeof(crcLine), "%08x\n", goodCrc ? imemCrc(dsp) : imemCrc(dsp) ^ 1u);
      ASSERT_TRUE(writeWords(base + "_IMEM.data", 65536, imemWord, dsp, std::string(crcLine) + "deadbeef\n"));
      ASSERT_TRUE(writeWords(base + "_SMEM.data", smemWords, smemWord, dsp));
      ASSERT_TRUE(writeWords(base + "_DMEM.data", 200, dmemWord, dsp));
    }
    packImages();
  }

  // A gzip table of `bytes` bytes (byte i = i * 7) at /etc/<name>.gz.
  void makeTable(const std::string& name, std::size_t bytes) {
    gzFile gz = gzopen(root_.pathOf("/etc/" + name + ".gz").c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    std::vector<unsigned char> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(gzwrite(gz, data.data(), static_cast<unsigned>(bytes)), static_cast<int>(bytes));
    gzclose(gz);
  }

  unsigned char* makeBlock(const char* name, std::size_t bytes) {
    return static_cast<unsigned char*>(cvmx_bootmem_alloc_named(bytes, 128, name));
  }

  void makeTables(std::size_t cazacBytes = 6438720) {
    makeTable("cazac", cazacBytes);
    makeTable("pf4cazac", 77280);
    cazac_ = makeBlock("cazac", 6438720);
    pf4_ = makeBlock("pf4cazac", 77280);
  }

  bool has(const std::string& text) { return console_.text().find(text) != std::string::npos; }
  std::uint32_t crcResult(int dsp) { return octeon::loadBe32(exchange_ + 164 + 8 * (dsp - 1)); }
  static bool exists(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0;
  }

  octeon::testing::ScopedArena arena_{256ull << 20};
  enbtest::TempRoot root_;
  Sim::testing::WorkingDirectory cwd_;
  Sim::testing::ConsoleCapture console_;
  Sim::DspModel dsp_;
  Sim::BootEnvTools tools_;
  Sim::ScopedDspSeams seams_{nullptr, &tools_};
  unsigned char* exchange_ = nullptr;
  unsigned char* cazac_ = nullptr;
  unsigned char* pf4_ = nullptr;
};

TEST_F(DspLoaderTest, LoadsTablesAndAllThreeDspsAndTheDspSideConfirmsEveryCrc) {
  makeImages();
  makeTables();
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspLoadOk);

  for (std::size_t i : {0u, 1u, 4096u, 6438719u}) EXPECT_EQ(cazac_[i], static_cast<unsigned char>(i * 7)) << i;
  EXPECT_EQ(pf4_[77279], static_cast<unsigned char>(77279 * 7));
  EXPECT_EQ(u8gdspduplexMode, 1);
  for (int dsp = 1; dsp <= 3; ++dsp) {
    std::vector<std::uint32_t> imem = dsp_.words(dsp, Sim::DspModel::kImem);
    ASSERT_EQ(imem.size(), 65536u);
    EXPECT_EQ(imem[65535], imemWord(dsp, 65535));
    std::vector<std::uint32_t> smem = dsp_.words(dsp, Sim::DspModel::kSmem);
    ASSERT_EQ(smem.size(), 300u);
    // The TX DSP's word 100 is the patch word of the exchange block, not the file's.
    EXPECT_EQ(smem[100], dsp == 3 ? 0xCAFEF00Du : smemWord(dsp, 100));
    EXPECT_EQ(dsp_.words(dsp, Sim::DspModel::kDmem).size(), 200u);
    EXPECT_EQ(crcResult(dsp), 1u);
    // The line after word 65,536 is the expected CRC; the line after it is never read.
    EXPECT_EQ(octeon::loadBe32(exchange_ + 160 + 8 * (dsp - 1)), imemCrc(dsp));
    EXPECT_FALSE(dsp_.stalled(dsp - 1));
  }
  EXPECT_TRUE(has("cazac table downloading is done\n"));
  EXPECT_TRUE(has("pf4cazac table downloading is done\n"));
  EXPECT_TRUE(has("SMEM downloading...OK!\n"));
  EXPECT_TRUE(has("procDspDownloading: CRC_Result = 0, Return Result = 0\n"));
  EXPECT_FALSE(exists("DSP_TX_IMEM.data"));  // the unpacked images are removed
}

TEST_F(DspLoaderTest, TransferLogOfOneDsp) {
  makeImages();
  makeTables();
  dsp_.clearLog();
  EXPECT_EQ(procDspDownloading(1, 2, nullptr, 2), DspLoader::kDspLoadOk);
  char crcLine[96];
  std::snprintf(crcLine, sizeof(crcLine), "crc dsp2 0x%08x expected 0x%08x result 1", imemCrc(2), imemCrc(2));
  const std::vector<std::string> expected = {
      "adma init 0",
      "stall 1 2",
      "write dsp2 IMEM 0x00200000 40000 unit 3 flag 1",
      "write dsp2 IMEM 0x00209c40 40000 unit 3 flag 1",
      "write dsp2 IMEM 0x00213880 40000 unit 3 flag 1",
      "write dsp2 IMEM 0x0021d4c0 40000 unit 3 flag 1",
      "write dsp2 IMEM 0x00227100 40000 unit 3 flag 1",
      "write dsp2 IMEM 0x00230d40 40000 unit 3 flag 1",
      "write dsp2 IMEM 0x0023a980 22144 unit 3 flag 1",
      "write dsp2 SMEM 0x00a00000 1200 unit 3 flag 0",
      "write dsp2 DMEM 0x00aa0000 800 unit 3 flag 1",
      "read dsp2 SMEM 0x00a00000 1200 unit 2",
      "unstall 1 0",
      crcLine,
  };
  EXPECT_EQ(dsp_.log(), expected);
  EXPECT_TRUE(has("procDspDownloading: CRC_Result = 7, Return Result = 0\n"));  // one DSP: not awaited
}

TEST_F(DspLoaderTest, ACrcMismatchIsReportedAsAFailure) {
  makeImages("DSP_", 300, false);
  makeTables();
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspCrcFailed);
  EXPECT_EQ(crcResult(1), 2u);
  EXPECT_TRUE(has("procDspDownloading: CRC_Result = 7, Return Result = 6\n"));
}

TEST_F(DspLoaderTest, NoCrcAnswerWithinTheWaitIsAFailure) {
  makeImages();
  makeTables();
  dsp_.setAnswersCrc(false);
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspCrcFailed);
  EXPECT_TRUE(has("procDspDownloading: CRC_Result = 7, Return Result = 6\n"));
}

TEST_F(DspLoaderTest, DspSideNeverReadyLoadsNothingAndStillCleansUp) {
  makeImages();
  makeTables();
  dsp_.setReady(false);
  dsp_.clearLog();
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspNotReady);
  EXPECT_TRUE(dsp_.log().empty());
  EXPECT_FALSE(exists("DSP_RX0_IMEM.data"));
  EXPECT_TRUE(has("procDspDownloading: CRC_Result = 7, Return Result = 4\n"));
}

TEST_F(DspLoaderTest, AFailedTransferLeavesTheDspsStalledAndIsReported) {
  makeImages();
  makeTables();
  dsp_.failTransfer(3, -5);
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspImageFailed);
  EXPECT_TRUE(has("cvmx_adma_io() failed: memType:IMEM"));
  EXPECT_TRUE(has("size:40000, result:-5\n"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(dsp_.stalled(i));
}

TEST_F(DspLoaderTest, ASharedMemoryMismatchFailsTheLoad) {
  makeImages();
  EXPECT_EQ(procDspDownloading(0, 1, nullptr, 2), DspLoader::kDspImageFailed);
  EXPECT_TRUE(has("Fail to open HAB_DSP_RX0_IMEM.data file\n"));  // type 0 has its own file names
  makeImages("HAB_DSP_");
  dsp_.corruptReadBack(17);
  EXPECT_EQ(procDspDownloading(0, 1, nullptr, 2), DspLoader::kDspImageFailed);
  EXPECT_TRUE(has("SMEM downloading...FAIL\n"));
}

TEST_F(DspLoaderTest, TypeZeroLoadsNoTablesAndUsesTheSecondCrcArea) {
  makeImages("HAB_DSP_");
  EXPECT_EQ(procDspDownloading(0, 0, nullptr, 2), DspLoader::kDspLoadOk);
  EXPECT_FALSE(has("CAZAC"));
  EXPECT_EQ(octeon::loadBe32(exchange_ + 256), imemCrc(1));
  EXPECT_EQ(octeon::loadBe32(exchange_ + 160), 0u);
  EXPECT_TRUE(has("procDspDownloading: CRC_Result = 0, Return Result = 0\n"));
  EXPECT_TRUE(exists("HAB_DSP_TX_IMEM.data"));  // only DSP* files are removed
}

TEST_F(DspLoaderTest, TypeTwoTakesThePrefixAndRefusesBadRequests) {
  makeImages("lab_DSP_");
  makeTables();
  EXPECT_EQ(procDspDownloading(2, 0, "lab", 2), DspLoader::kDspLoadOk);
  EXPECT_EQ(procDspDownloading(2, 0, std::string(100, 'p').c_str(), 2), DspLoader::kDspBadArgument);
  EXPECT_EQ(procDspDownloading(2, 0, nullptr, 2), DspLoader::kDspBadArgument);
  EXPECT_EQ(procDspDownloading(3, 0, nullptr, 2), DspLoader::kDspBadArgument);
  EXPECT_EQ(procDspDownloading(1, 4, nullptr, 2), DspLoader::kDspBadArgument);
}

TEST_F(DspLoaderTest, ImageLimitsKeepTheFirstWordsOnly) {
  makeImages("DSP_", 112129);
  makeTables();
  EXPECT_EQ(procDspDownloading(1, 3, nullptr, 2), DspLoader::kDspLoadOk);
  EXPECT_EQ(dspLoader().smemCount(), 112128u);
  EXPECT_EQ(dsp_.words(3, Sim::DspModel::kSmem).size(), 112128u);
}

TEST_F(DspLoaderTest, AnInstructionImageWithoutCrcLineLeavesTheExpectedCrcAtZero) {
  makeImages();
  makeTables();
  ASSERT_TRUE(writeWords(root_.pathOf("/images/DSP_RX0_IMEM.data"), 65536, imemWord, 1));
  std::remove(root_.pathOf("/etc/dsp.tgz").c_str());
  packImages();
  octeon::storeBe32(exchange_ + 160, 0xFFFFFFFFu);
  EXPECT_EQ(procDspDownloading(1, 1, nullptr, 2), DspLoader::kDspLoadOk);  // one DSP: its CRC is not awaited
  EXPECT_EQ(octeon::loadBe32(exchange_ + 160), 0u);
  EXPECT_EQ(crcResult(1), 2u);  // the DSP side finds no matching CRC
}

TEST_F(DspLoaderTest, AShortTableIsReportedAndFailsTheLoad) {
  makeImages();
  makeTables(6438719);
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspTablesFailed);
  EXPECT_TRUE(has("\nread count is different.[1609680: 1609679] \n"));
}

// The table and unpacking failures, each with its own console line (and none of another's).
struct FailureLineRow {
  const char* name;
  std::size_t cazacBytes;     // 0: no cazac block
  std::size_t pf4Bytes;       // 0: no pf4cazac block
  bool archive;               // /etc/dsp.tgz present
  unsigned type;
  int result;
  const char* line;
  const char* absent;
};

class DspLoaderFailureLines : public DspLoaderTest, public ::testing::WithParamInterface<FailureLineRow> {};

TEST_P(DspLoaderFailureLines, EachFailureSaysItsOwnLine) {
  const FailureLineRow& row = GetParam();
  if (row.archive) makeImages(row.type == 0 ? "HAB_DSP_" : "DSP_");
  makeTable("cazac", row.cazacBytes != 0 ? row.cazacBytes : 6438720);
  makeTable("pf4cazac", row.pf4Bytes != 0 ? row.pf4Bytes : 77280);
  if (row.cazacBytes != 0) {
    ASSERT_NE(makeBlock("cazac", 6438720), nullptr);
  }
  if (row.pf4Bytes != 0) {
    ASSERT_NE(makeBlock("pf4cazac", 77280), nullptr);
  }
  EXPECT_EQ(procDspDownloading(row.type, 1, nullptr, 2), row.result);
  EXPECT_TRUE(has(row.line)) << console_.text();
  EXPECT_FALSE(has(row.absent)) << console_.text();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DspLoaderFailureLines,
    ::testing::Values(
        FailureLineRow{"NoCazacBlock", 0, 77280, true, 1, DspLoader::kDspTablesFailed,
                       "\nCAV_PLTD : Boot Mem returned NULL \n", "memory is not allocated"},
        FailureLineRow{"NoPf4CazacBlock", 6438720, 0, true, 1, DspLoader::kDspTablesFailed,
                       "\npf4cazac memory is not allocated. Exit plt.\n", "Boot Mem returned NULL"},
        FailureLineRow{"ShortCazac", 6438719, 77280, true, 1, DspLoader::kDspTablesFailed,
                       "\nread count is different.[1609680: 1609679] \n", "cazac : read count"},
        FailureLineRow{"ShortPf4Cazac", 6438720, 77279, true, 1, DspLoader::kDspTablesFailed,
                       "\npf4cazac : read count is different.[19320: 19319] \n", "pf4cazac table downloading"},
        FailureLineRow{"NoArchive", 6438720, 77280, false, 0, DspLoader::kDspImageFailed,
                       "Fail to open HAB_DSP_RX0_IMEM.data file\n", "Fail to unpack"}),
    [](const ::testing::TestParamInfo<FailureLineRow>& row) { return std::string(row.param.name); });

TEST_F(DspLoaderTest, ATableBlockTooSmallIsNeverWrittenBeyond) {
  makeImages();
  makeTable("cazac", 6438720);
  unsigned char* small = makeBlock("cazac", 4096);
  unsigned char* guard = makeBlock("guard", 4096);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(procDspDownloading(1, 0, nullptr, 2), DspLoader::kDspTablesFailed);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(guard[0], 0);
  EXPECT_TRUE(has("cazac memory is too small"));
}

TEST_F(DspLoaderTest, AFetchedImageIsUsedOnlyWhenItsDigestIsTrusted) {
  makeImages();
  makeTables();
  // The archive lacks the TX IMEM; the server has it.
  std::string images = root_.pathOf("/images");
  ASSERT_EQ(std::rename((images + "/DSP_TX_IMEM.data").c_str(), root_.pathOf("/server/DSP_TX_IMEM.data").c_str()), 0);
  std::remove(root_.pathOf("/etc/dsp.tgz").c_str());
  packImages();

  EXPECT_EQ(procDspDownloading(1, 3, nullptr, 2), DspLoader::kDspImageFailed);
  EXPECT_TRUE(has("Download DSP_TX_IMEM.data from server\n"));
  EXPECT_TRUE(has("Fetched DSP_TX_IMEM.data is not trusted, not used\n"));
  EXPECT_FALSE(exists("DSP_TX_IMEM.data"));

  std::string digest = "cd " + enbtest::shellQuoted(root_.pathOf("/server")) + " && sha256sum DSP_TX_IMEM.data > " +
                       enbtest::shellQuoted(root_.pathOf("/etc/dsp-images.sha256"));
  ASSERT_EQ(std::system(digest.c_str()), 0);
  EXPECT_EQ(procDspDownloading(1, 3, nullptr, 2), DspLoader::kDspLoadOk);
  EXPECT_EQ(dsp_.words(3, Sim::DspModel::kImem).size(), 65536u);
}

// Without the exchange block the loader reports the failure instead of ending the program.
TEST(DspLoaderWithoutExchangeBlock, IsAnErrorNotAnExit) {
  octeon::testing::ScopedArena arena{64ull << 20};
  ASSERT_TRUE(arena.ok());
  enbtest::TempRoot root;
  ASSERT_TRUE(root.makeDir("/work"));
  Sim::testing::WorkingDirectory cwd;
  ASSERT_TRUE(cwd.enter(root.pathOf("/work")));
  Sim::testing::ConsoleCapture console;
  Sim::BootEnvTools tools;
  Sim::ScopedDspSeams seams{nullptr, &tools};
  EXPECT_EQ(procDspDownloading(0, 0, nullptr, 2), DspLoader::kDspInitFailed);
  EXPECT_NE(console.text().find("Fail to find cpu-dsp-if shared memory\nInitialized.....FAIL!\n"), std::string::npos);
  EXPECT_EQ(getCpuDspIfAddr(), nullptr);
  EXPECT_FALSE(getPltShmAddr());
  EXPECT_NE(console.text().find("FAIL: cvmx_bootmem_find_named_block didn't find allocated block cpu-dsp-if\n"),
            std::string::npos);
}

}  // namespace
