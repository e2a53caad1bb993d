// The baseband built-in test against the firmware model: generated test-vector trees for the
// downlink and uplink cases, the handshakes, the comparisons and the failure mask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/stacks/cavium/dsploader/BuiltInTest.h"
#include "application/stacks/cavium/dsploader/DlDrvPlt.h"
#include "application/stacks/cavium/dsploader/DspLoading.h"
#include "application/stacks/cavium/dsploader/UlDrvPlt.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/devices/DspBoardSeams.h"
#include "sim/devices/DspModel.h"
#include "sim/devices/PltFirmwareModel.h"
#include "sim/devices/tests/ConsoleCapture.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

Sim::PltFirmwareModel* gFirmware = nullptr;
void noWait(std::uint64_t) {}
void firmwareStep(std::uint64_t) {
  if (gFirmware != nullptr) gFirmware->step();
}
// Every sleep of the driver lets the firmware model take one step.
const DspLoader::Timing kFirmwareTiming{noWait, firmwareStep};

using Words = std::vector<std::uint32_t>;
Words series(std::uint32_t base, std::size_t n) {
  Words w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = base + static_cast<std::uint32_t>(i);
  return w;
}

void writeFile(const std::string& path, const std::string& text) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::system(("mkdir -p " + enbtest::shellQuoted(dir)).c_str());
  std::ofstream(path) << text;
}

std::string hexLines(const Words& words) {
  std::string text;
  char line[16];
  for (std::uint32_t w : words) {
    std::snprintf(line, sizeof(line), "%08x\n", w);
    text += line;
  }
  return text;
}

// The downlink vectors of one case (subframe 0 only) and the firmware's matching answer.
struct DownlinkCase {
  Words sysSet = series(0xA000, 3);
  Words phyCtrl = series(0xB000, 2);
  Words ctrlNum = {0, 1, 2, 1, 4, 5, 6, 7, 8};  // line 4: one PDSCH record to compare
  Words phich = series(0xC000, 4);
  Words rach = series(0xD000, 9);
  Words pdsch = [] {
    Words w = series(0xE000, 38);
    w[3] = 0x0200;  // m = 2: words 6..28 are not compared
    return w;
  }();
  Words samples0 = series(0x50000, 300);
  Words samples1 = series(0x60000, 300);
  std::uint32_t tti = 1;
  std::uint32_t offsetLines = 100;
  std::uint32_t lengthLines = 100;

  void write(const std::string& root, int testCase) const {
    char dir[128];
    std::snprintf(dir, sizeof(dir), "%s/TV/DL/SOC_tc%.4d/Testvectors/", root.c_str(), testCase);
    std::string d = dir;
    writeFile(d + "SOC_DRV/DrvCellConfig.dat", "cellId\t7\nsysBw\t50\nunknownKey\t3\n");
    writeFile(d + "SOC_DRV/DrvPhyCtrl.dat", "winSize\t3\npdcchTxPwrOffset\t10\n");
    writeFile(d + "SOC_DRV/SFN00_PbchData.dat", "12345678\n");
    writeFile(d + "SOC_DRV/SFN00_DlRachGrant.dat", "NumGrant\t1\nrnti\t61\ndciFormat\t1\n");
    writeFile(d + "SOC_DRV/SFN00_PdschData0.dat", "00000001\n00000002\n");
    writeFile(d + "SOC_DRV/SFN00_PdschData1.dat", "00000003\n");
    writeFile(d + "SOC_DRV/SFN00_PdschCtrl.dat", "NumPdsch\t1\nrnti\t61\ntbSize\t100\n");
    writeFile(d + "SOC_DRV/SFN00_PhichData.dat", "NumPhich\t1\nlowestPrbIdx\t2\nhiData\t1\n");
    writeFile(d + "SOC_DRV/SFN00_UlTpcGrant.dat", "NumTpc\t0\n");
    writeFile(d + "SOC_DRV/SFN00_PcfichData.dat", "Pcfich\t1\ncfi\t2\npcfichTxPwrOffset\t0\n");
    writeFile(d + "CPU_DSP/SysSet.dat", hexLines(sysSet));
    writeFile(d + "CPU_DSP/PhyCtrl.dat", hexLines(phyCtrl));
    writeFile(d + "CPU_DSP/SFN0_TTI0_CtrlNumData.dat", hexLines(ctrlNum));
    writeFile(d + "CPU_DSP/SFN0_TTI0_PhichData.dat", hexLines(phich));
    writeFile(d + "CPU_DSP/SFN0_TTI0_DlRachGrant.dat", hexLines(rach));
    writeFile(d + "CPU_DSP/SFN0_TTI0_PdschCtrl.dat", hexLines(pdsch));
    char name[96];
    std::snprintf(name, sizeof(name), "PLT/RFIF_rfSample_frame0_tti%u_ant0.dat", tti);
    writeFile(d + name, hexLines(samples0));
    std::snprintf(name, sizeof(name), "PLT/RFIF_rfSample_frame0_tti%u_ant1.dat", tti);
    writeFile(d + name, hexLines(samples1));
  }

  // The firmware's answer: the expected words, with other values in the PDSCH words that are
  // not compared.
  void answer(Sim::PltFirmwareModel& firmware) const {
    Words pdschOut = pdsch;
    for (int w = 6; w < 29; ++w) pdschOut[w] = 0xBAD0000u + static_cast<std::uint32_t>(w);
    pdschOut[37] = 0xBAD;
    Sim::PltFirmwareModel::Capture capture;
    capture.tti = tti;
    capture.offsetBytes = 4 * offsetLines;
    capture.antenna0.assign(samples0.begin() + offsetLines, samples0.begin() + offsetLines + lengthLines);
    capture.antenna1.assign(samples1.begin() + offsetLines, samples1.begin() + offsetLines + lengthLines);
    firmware.setDownlink({{300008, sysSet}, {300128, phyCtrl}, {300320, ctrlNum}, {300880, phich}, {302920, rach},
                          {310440, pdschOut}},
                         capture);
  }
};

// The uplink vectors of one case at 10 MHz (one subframe) and the firmware's matching answer.
struct UplinkCase {
  std::map<std::string, Words> decoded = {
      {"PUSCH", {0, 1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},  // p = 1: addresses below 48 compared
      {"PUSCH_ACK", {0, 1, 3, 4, 5, 6}},
      {"PUCCH", {0, 1, 21, 22, 23, 24, 25, 26, 27, 28}},
      {"SRS", {0, 0}},
      {"PRACH", {0, 0}},
      {"UL_MEASUREMENT", {5, 6, 7}},
      {"PUSCH_TB", {0xAB, 0xCD, 0xEF}},
  };

  static std::string dir(const std::string& root, int testCase) {
    char d[96];
    std::snprintf(d, sizeof(d), "%s/TV/UL/10m/tc%.4d/", root.c_str(), testCase);
    return d;
  }

  void write(const std::string& root, int testCase, int prachCfg) const {
    std::string d = dir(root, testCase);
    writeFile(d + "LsmUlDrvCellCfg.dat", "cellId\t7\nprachCfg\t" + std::to_string(prachCfg) + "\n");
    writeFile(d + "LsmUlDrvSched.dat",
              "PUCCH\t1\nhandle\t1\nrnti\t70\nSRS\t0\nSUBFRAME\t0\nPUSCH\t1\nhandle\t5\nrnti\t71\ntbSize\t99\n");
    std::string data;
    char line[40];
    for (const char* name : {"PUSCH", "PUSCH_ACK", "PUCCH", "SRS", "PRACH", "UL_MEASUREMENT", "PUSCH_TB"}) {
      data += std::string(name) + "\t0\n";
      const Words& words = decoded.at(name);
      for (std::size_t i = 0; i < words.size(); ++i) {
        std::snprintf(line, sizeof(line), "%08zx\t%08x\n", 4 * i, words[i]);
        data += line;
      }
    }
    writeFile(d + "UlDspSfData_tti00.dat", data);
    writeFile(d + "ulBasebandSample_tti00.dat", hexLines(series(0x70000, 16)));
    writeFile(d + "ulFeOut_tti00.dat", hexLines(series(0x80000, 8)));
    writeFile(d + "UlDspCellSpecific.dat", "COMMON\n00000008\t00000007\n00000000\t00000099\n");
    writeFile(d + "UlDspSfCtrl_tti00.dat", "COMMON\n00000000\t00000000\n00000010\t00000009\n");
  }

  void answer(Sim::PltFirmwareModel& firmware) const {
    static const std::map<std::string, std::size_t> kOutput = {
        {"PUSCH", 10660516}, {"PUSCH_ACK", 10680136}, {"PUCCH", 10688236}, {"SRS", 10707696},
        {"PRACH", 10869396}, {"UL_MEASUREMENT", 10910776}, {"PUSCH_TB", 10937120}};
    Sim::PltFirmwareModel::Words words{{10600008 + 8, {7}}, {10601536 + 16, {9}}};
    for (const auto& entry : decoded) words[kOutput.at(entry.first)] = entry.second;
    firmware.setUplink(words);
    firmware.setUplinkRachEcho(true);
  }
};

constexpr int kUplinkCases[] = {3, 31, 35, 1003, 1006, 2002, 2004, 3002, 4005};

class BuiltInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.makeDir("/work"));
    ASSERT_TRUE(root_.makeDir("/vectors"));
    ASSERT_TRUE(root_.makeDir("/etc"));
    ASSERT_TRUE(cwd_.enter(root_.pathOf("/work")));
    cpuDspIf_ = dsp_.attachExchangeBlock();
    ASSERT_NE(cpuDspIf_, nullptr);
    firmware_.attach(cpuDspIf_, nullptr);
    gFirmware = &firmware_;
    DspLoader::installTiming(&kFirmwareTiming);
  }
  void TearDown() override {
    gFirmware = nullptr;
    DspLoader::installTiming(nullptr);
  }
  void createPltBlock() {
    plt_ = firmware_.createPltBlock();
    ASSERT_NE(plt_, nullptr);
    firmware_.attach(cpuDspIf_, plt_);
  }
  // Every downlink and uplink case of the test, packed into /etc/tv.tgz.
  void makeVectors(const DownlinkCase& dl, const UplinkCase& ul) {
    std::string vectors = root_.pathOf("/vectors");
    for (int testCase : {42, 51}) dl.write(vectors, testCase);
    for (int testCase : kUplinkCases) ul.write(vectors, testCase, testCase == 3002 ? 4 : 12);
    ASSERT_EQ(std::system(("tar czf " + enbtest::shellQuoted(root_.pathOf("/etc/tv.tgz")) + " -C " + enbtest::shellQuoted(vectors) + " TV").c_str()), 0);
    dl.answer(firmware_);
    ul.answer(firmware_);
  }
  std::uint32_t control() const { return octeon::loadBe32(cpuDspIf_ + kBitControlOffset); }
  bool has(const std::string& text) const { return console_.text().find(text) != std::string::npos; }

  octeon::testing::ScopedArena arena_{256ull << 20};
  enbtest::TempRoot root_;
  Sim::testing::WorkingDirectory cwd_;
  Sim::testing::ConsoleCapture console_;
  Sim::DspModel dsp_;
  Sim::BootEnvTools tools_;
  Sim::ScopedDspSeams seams_{nullptr, &tools_};
  Sim::PltFirmwareModel firmware_;
  unsigned char* cpuDspIf_ = nullptr;
  unsigned char* plt_ = nullptr;
};

TEST_F(BuiltInTest, NoPhaseOnlyFinishes) {
  octeon::storeBe32(cpuDspIf_ + kBitControlOffset, 99);
  EXPECT_EQ(procBit(0), 0u);
  EXPECT_EQ(control(), 7u);
  EXPECT_TRUE(has("                        Start Built-In Test !!!\n"));
}

TEST_F(BuiltInTest, InternalTestResult) {
  struct Case {
    std::uint32_t status;
    bool answers;
    unsigned result;
  };
  for (const Case& c : {Case{2, true, 2u}, Case{0, true, 0u}, Case{7, true, 0u}, Case{0, false, 2u}}) {
    firmware_.setInternalTest(c.status, c.answers);
    EXPECT_EQ(procBit(kBitInternalTest), c.result) << c.status << c.answers;
    EXPECT_EQ(control(), 7u);
  }
  EXPECT_TRUE(has("\nCAV_PLTD : Before while BIT_INT_TEST_DONE \n"));
  EXPECT_TRUE(has("CAV_PLTD : internal test not done in time\n"));
}

TEST_F(BuiltInTest, AllCasesPass) {
  createPltBlock();
  makeVectors(DownlinkCase{}, UplinkCase{});
  firmware_.setInternalTest(0);
  EXPECT_EQ(procBit(kBitDriverTest | kBitInternalTest), 0u) << console_.text();
  EXPECT_EQ(control(), 7u);
  const std::vector<std::string> expectedLog = {
      "internal 0",          "downlink 1 subframes", "capture tti 1",       "downlink 1 subframes",
      "capture tti 1",       "uplink 1 subframes",   "uplink 1 subframes",  "uplink 1 subframes",
      "uplink 1 subframes",  "uplink 1 subframes",   "uplink 1 subframes",  "uplink 1 subframes",
      "uplink 1 subframes",  "uplink 1 subframes"};
  EXPECT_EQ(firmware_.log(), expectedLog);
  EXPECT_TRUE(has("Result of SysSet.dat: OK!!\n"));
  // The two block comparisons' headings and passed lines end their lines (printed as puts does).
  EXPECT_TRUE(has("\n==== Comparing SysSet.dat with Test Output ====\nResult of SysSet.dat: OK!!\n"));
  EXPECT_TRUE(has("\n==== Comparing PhyCtrl.dat with Test Output ====\nResult of PhyCtrl.dat: OK!!\n"));
  EXPECT_TRUE(has("Result of TTI0 PdschCtrl.dat: OK!!\n"));
  EXPECT_TRUE(has("[PLT] Test SUCCESS:./Output/tc0042_tti1_rfSample0Result.dat offset:100\n"));
  EXPECT_TRUE(has("[PLT] Baseband sample writing.. RACH ota:4\n"));
  EXPECT_TRUE(has("[PLT] RACH ota : 4\n"));
  EXPECT_TRUE(has("UL CELL CONFIG SUCCESS\n"));
  EXPECT_TRUE(has("SUBFRAME[tti:0] SUBFRAME DATA SUCCESS\n"));
  // The PDSCH words that are not compared are kept as expected in the output file.
  std::string pdschOut = root_.readFile("/work/Output/tc0042_TTI0_PdschCtrl.dat");
  EXPECT_NE(pdschOut.find("0000e006\n"), std::string::npos);
  EXPECT_EQ(pdschOut.find("0bad"), std::string::npos);
  // The unpacked vectors and the uplink outputs are removed; the downlink outputs stay.
  struct stat st{};
  EXPECT_NE(stat("TV", &st), 0);
  EXPECT_NE(stat("OUTPUT", &st), 0);
  EXPECT_EQ(stat("Output", &st), 0);
  // The RF window of the capture is lines 101 to 200 of the expected samples.
  std::string samples = root_.readFile("/work/Output/tc0042_tti1_rfSample0.dat");
  EXPECT_EQ(samples.substr(0, 9), "00050064\n");
  EXPECT_EQ(samples.size(), 900u);
}

TEST_F(BuiltInTest, OneDifferentRfSampleFailsTheDriverTest) {
  createPltBlock();
  DownlinkCase dl;
  makeVectors(dl, UplinkCase{});
  DownlinkCase wrong = dl;
  wrong.samples0[150] ^= 1;
  wrong.sysSet[0] ^= 1;  // control-word differences alone do not fail a case
  wrong.answer(firmware_);
  firmware_.setInternalTest(2);
  EXPECT_EQ(procBit(kBitDriverTest | kBitInternalTest), 3u);
  EXPECT_TRUE(has("[PLT] Line:151 Output:00050097 Tv:00050096\n"));
  EXPECT_TRUE(has("[PLT] Test Fail - diff 1 lines:./Output/tc0042_tti1_rfSample0Result.dat offset:100\n"));
  EXPECT_TRUE(has("Result of SysSet.dat: Fail!! Diff 1 Lines\n\n==== Comparing PhyCtrl.dat with Test Output ====\n"));
}

TEST_F(BuiltInTest, DifferentDecodedUplinkDataFailsTheDriverTest) {
  createPltBlock();
  UplinkCase ul;
  makeVectors(DownlinkCase{}, ul);
  UplinkCase wrong = ul;
  wrong.decoded["PUCCH"][5] ^= 0x100;
  wrong.decoded["PUSCH"][11] ^= 1;  // address 44 < 48: compared
  wrong.answer(firmware_);
  EXPECT_EQ(procBit(kBitDriverTest), 1u);
  EXPECT_TRUE(has("[PUCCH]compare fail[tti:0] - addr:00000014 TV:00000018 Result:00000118\n"));
  EXPECT_TRUE(has("[PUSCH]compare fail[tti:0] - addr:0000002c TV:00000010 Result:00000011\n"));
  EXPECT_TRUE(has("SUBFRAME[tti:0] SUBFRAME DATA FAIL\n"));
}

TEST_F(BuiltInTest, MissingTestVectorsFailInsteadOfPassing) {
  createPltBlock();
  EXPECT_EQ(procBit(kBitDriverTest), 1u);
  EXPECT_TRUE(has("CAV_PLTD : downlink case 42 has no test vectors\n"));
  EXPECT_TRUE(has("CAV_PLTD : uplink case 4005 has no test vectors\n"));
  EXPECT_FALSE(has("Fail to unpack"));  // the unpacking's status is not looked at
}

TEST_F(BuiltInTest, SilentFirmwareOrMissingBlocksFailWithinTheirWaits) {
  EXPECT_EQ(procBit(kBitDriverTest), 1u);  // "shm-plt-memory" never appears
  EXPECT_TRUE(has("FAIL: cvmx_bootmem_find_named_block didn't find allocated block shm-plt-memory\n"));
  createPltBlock();
  makeVectors(DownlinkCase{}, UplinkCase{});
  firmware_.setSilent(true);
  EXPECT_EQ(procBit(kBitDriverTest), 1u);
  EXPECT_TRUE(has("[PLT] Test Fail - no output from the firmware\n"));
  EXPECT_TRUE(has("[PLT] Test Fail - no uplink output from the firmware\n"));
}

TEST(BuiltInTestSignals, UnknownSignalAndMissingExchangeBlock) {
  octeon::testing::ScopedArena arena{64ull << 20};
  ASSERT_TRUE(arena.ok());
  Sim::testing::ConsoleCapture console;
  EXPECT_EQ(procDspSignal(nullptr, 0x8001), 0);
  EXPECT_EQ(console.text(), "Unknown signal 0x8001\n");
  EXPECT_EQ(procBit(3), 3u);  // no "cpu-dsp-if": both phases fail, nothing ends the program
}

// ---- Downlink driver details.

class DownlinkDriverTest : public BuiltInTest {
 protected:
  void SetUp() override {
    BuiltInTest::SetUp();
    createPltBlock();
    dl_ = std::make_unique<PLTCLASS_DlDrvPlt>();
    dl_->initialize(0, plt_, 0, 0, 0);
  }
  std::unique_ptr<PLTCLASS_DlDrvPlt> dl_;
};

TEST_F(DownlinkDriverTest, MissingCellConfigurationSkipsTheCase) {
  EXPECT_EQ(dl_->readTV(42), 0);
  EXPECT_EQ(console_.text(), "Fail to Open File:./TV/DL/SOC_tc0042/Testvectors/SOC_DRV/DrvCellConfig.dat\n");
}

TEST_F(DownlinkDriverTest, SubframesReadUntilTheFirstMissingFile) {
  std::string work = root_.pathOf("/work");
  DownlinkCase{}.write(work, 7);
  std::string d = work + "/TV/DL/SOC_tc0007/Testvectors/SOC_DRV/";
  for (int sf = 1; sf <= 3; ++sf) {
    for (const char* kind : {"DlRachGrant", "PdschData0", "PdschData1", "PdschCtrl", "PhichData", "UlTpcGrant", "PcfichData"}) {
      char name[64];
      std::snprintf(name, sizeof(name), "SFN0%d_%s.dat", sf, kind);
      std::string source = d + "SFN00_" + kind + ".dat";
      std::system(("cp " + enbtest::shellQuoted(source) + " " + enbtest::shellQuoted(d + name)).c_str());
    }
  }
  EXPECT_EQ(dl_->readTV(7), 1);
  EXPECT_EQ(dl_->subframes(), 4u);
  dl_->writeInputToCore2();
  EXPECT_EQ(octeon::loadBe32(plt_ + 24232), 4u);
  EXPECT_EQ(octeon::loadBe32(plt_ + 8), 1u);
  EXPECT_EQ(octeon::loadBe32(plt_ + 0), 1u);
  EXPECT_EQ(octeon::loadBe16(plt_ + 120), 7u);        // cellId
  EXPECT_EQ(octeon::loadBe32(plt_ + 166 + 28), 10u);  // pdcchTxPwrOffset
  EXPECT_EQ(octeon::loadBe32(plt_ + 24440), 0x12345678u);
  EXPECT_EQ(octeon::loadBe32(plt_ + 24560 + 4), 2u);  // PDSCH payload, codeword 0
  PLTCLASS_DlDrvPlt continuous;
  continuous.initialize(1, plt_, 0, 0, 0);
  EXPECT_EQ(continuous.readTV(7), 0);
  EXPECT_TRUE(has("Continuous Mode won't be operated because numOf subframe is 4\n"));
}

TEST_F(DownlinkDriverTest, RecordFilesFillRecordsByFieldCount) {
  std::string work = root_.pathOf("/work");
  DownlinkCase{}.write(work, 8);
  std::string d = work + "/TV/DL/SOC_tc0008/Testvectors/SOC_DRV/";
  std::string pdsch = "NumPdsch\t3\n";
  for (int i = 0; i < 86; ++i) pdsch += (i % 43 == 0 ? "rnti\t" + std::to_string(100 + i / 43) : "mod\t2") + "\n";
  writeFile(d + "SFN00_PdschCtrl.dat", pdsch);
  std::string rach = "NumGrant\t2\n";
  for (int i = 0; i < 25; ++i) rach += "cceIdx\t4\n";
  rach += "dummy\t0\nrnti\t77\n";  // the dummy line completes the first grant
  writeFile(d + "SFN00_DlRachGrant.dat", rach);
  EXPECT_EQ(dl_->readTV(8), 1);
  EXPECT_EQ(dl_->pdschCount(0), 3u);
  EXPECT_EQ(pltGetElement(kDlPdschCtrlLayout, dl_->pdschRecord(0, 0).bytes, 0), 100u);
  EXPECT_EQ(pltGetElement(kDlPdschCtrlLayout, dl_->pdschRecord(0, 1).bytes, 0), 101u);
  EXPECT_EQ(dl_->rachCount(0), 2u);
  EXPECT_TRUE(has("26 is Unknown Element\n"));
  dl_->writeInputToCore2();
  EXPECT_EQ(octeon::loadBe16(plt_ + 304 + 4 + 36 + 2), 77u);  // the second grant's rnti
  PLT_DlRachGrant grant{};
  EXPECT_FALSE(dl_->selDlRachGrant(&grant, 27, 1));
  EXPECT_TRUE(dl_->selDlRachGrant(&grant, 6, 0x12345678));
  EXPECT_EQ(octeon::loadBe32(grant.bytes + 8), 0x12345678u);  // rbCoding
  EXPECT_TRUE(dl_->selDlRachGrant(&grant, 7, 0x1FF));
  EXPECT_EQ(grant.bytes[7], 0xFF);  // mcs1, narrowed
}

TEST_F(DownlinkDriverTest, CaptureOffsetOutOfRangeFails) {
  DownlinkCase dl;
  dl.write(root_.pathOf("/work"), 42);
  dl.answer(firmware_);
  Sim::PltFirmwareModel::Capture bad;
  bad.tti = 1;
  bad.offsetBytes = 4 * 30720;
  bad.antenna0 = {1};
  firmware_.setDownlink({}, bad);
  ASSERT_EQ(dl_->readTV(42), 1);
  dl_->writeInputToCore2();
  EXPECT_FALSE(dl_->readOutputFromCore2(42, 0));
  EXPECT_TRUE(has("[PLT] Test Fail - invalid offset : 30720\n"));
}

// ---- Uplink driver details.

class UplinkDriverTest : public BuiltInTest {
 protected:
  void SetUp() override {
    BuiltInTest::SetUp();
    createPltBlock();
    ul_ = std::make_unique<PLTCLASS_UlDrvPlt>();
    ul_->initialize(0, 0, 0, 0);
  }
  std::unique_ptr<PLTCLASS_UlDrvPlt> ul_;
};

TEST_F(UplinkDriverTest, ScheduleSectionsAndRecordCounts) {
  std::string d = UplinkCase::dir(root_.pathOf("/work"), 5);
  UplinkCase{}.write(root_.pathOf("/work"), 5, 16);
  std::string sched = "PUCCH\t3\n";
  for (int i = 0; i < 23; ++i) sched += (i % 11 == 0 ? "handle\t" + std::to_string(i / 11 + 1) : "rnti\t9") + "\n";
  sched += "SRS\t0\nSUBFRAME\t3\nPUSCH\t2\nrnti\t55\nSUBFRAME\t4\nPUSCH\t0\n";
  writeFile(d + "LsmUlDrvSched.dat", sched);
  ASSERT_NE(ul_->readTV(5, 10), 0);
  EXPECT_EQ(ul_->pucchCount(), 3u);
  EXPECT_EQ(pltGetElement(kUlPucchLayout, ul_->pucchRecord(1).bytes, 0), 2u);
  EXPECT_EQ(pltGetElement(kUlPucchLayout, ul_->pucchRecord(2).bytes, 0), 3u);  // the 23rd line starts a third
  EXPECT_EQ(ul_->subframes(), 2u);
  EXPECT_EQ(ul_->puschCount(3), 2u);
  EXPECT_EQ(pltGetElement(kUlPuschLayout, ul_->puschRecord(3, 0).bytes, 1), 55u);
  writeFile(d + "UlDspSfData_tti01.dat", "PUSCH\t0\n");
  ASSERT_TRUE(ul_->readDspSfDataTV(5, 10));
  ul_->setShmAddr(plt_);
  EXPECT_EQ(octeon::loadBe32(plt_ + 1184), 1u);  // prachCfg 16 or more: one subframe to process
  EXPECT_EQ(octeon::loadBe32(plt_ + 1188 + 12), 2u);
  EXPECT_EQ(octeon::loadBe32(plt_ + 8), 2u);
}

// The PUSCH_TB word count the input record gives a subframe is the count of its data file,
// also when the driver ran an earlier case with more words (0 for a section without words).
TEST_F(UplinkDriverTest, TheTransportBlockCountIsThatOfTheCaseRead) {
  const std::string work = root_.pathOf("/work");
  struct Run {
    int testCase;
    Words tb;
  };
  const Run runs[] = {{7, {0xAB, 0xCD, 0xEF}}, {8, {}}, {9, {0x12}}};
  for (const Run& run : runs) {
    UplinkCase vectors;
    vectors.decoded["PUSCH_TB"] = run.tb;
    vectors.write(work, run.testCase, 12);
    ul_->initialize(0, 0, 0, 0);
    ASSERT_NE(ul_->readTV(static_cast<unsigned>(run.testCase), 10), 0);
    ASSERT_TRUE(ul_->readDspSfDataTV(static_cast<unsigned>(run.testCase), 10));
    ul_->setShmAddr(plt_);
    EXPECT_EQ(octeon::loadBe32(plt_ + 10129712), run.tb.size()) << run.testCase;
  }
}

TEST_F(UplinkDriverTest, EachRecordTakesOneLinePerElementAndUnknownKeywordsTakeNone) {
  std::string d = UplinkCase::dir(root_.pathOf("/work"), 6);
  UplinkCase{}.write(root_.pathOf("/work"), 6, 16);
  std::string sched = "PUCCH\t0\nSRS\t2\n";
  for (int i = 0; i < 9; ++i) {  // eight SRS elements a record: the ninth line starts a second
    sched += (i % 8 == 0 ? "handle\t" + std::to_string(i / 8 + 1) : "rnti\t7") + "\n";
    if (i == 3) sched += "noSuchElement\t99\n";
  }
  sched += "SUBFRAME\t2\nPUSCH\t1\nrnti\t8\nSUBFRAME\t5\nPUSCH\t0\n";
  writeFile(d + "LsmUlDrvSched.dat", sched);
  ASSERT_NE(ul_->readTV(6, 10), 0);
  EXPECT_EQ(pltGetElement(kUlSrsLayout, ul_->srsRecord(0).bytes, 0), 1u);
  EXPECT_EQ(pltGetElement(kUlSrsLayout, ul_->srsRecord(0).bytes, 1), 7u);
  EXPECT_EQ(pltGetElement(kUlSrsLayout, ul_->srsRecord(1).bytes, 0), 2u);
  EXPECT_EQ(pltGetElement(kUlSrsLayout, ul_->srsRecord(1).bytes, 1), 0u);
  EXPECT_EQ(ul_->subframes(), 2u);
  EXPECT_EQ(ul_->puschCount(2), 1u);
  EXPECT_EQ(pltGetElement(kUlPuschLayout, ul_->puschRecord(2, 0).bytes, 1), 8u);
}

TEST_F(UplinkDriverTest, SamplesOfTheSubframesAndTheRandomAccessCopy) {
  std::string work = root_.pathOf("/work");
  UplinkCase{}.write(work, 3002, 4);
  std::string d = UplinkCase::dir(work, 3002);
  writeFile(d + "LsmUlDrvSched.dat", "PUCCH\t0\nSRS\t0\nSUBFRAME\t0\nPUSCH\t0\nSUBFRAME\t1\nPUSCH\t0\nSUBFRAME\t2\nPUSCH\t0\n");
  for (int t = 1; t <= 2; ++t) {
    char name[40];
    std::snprintf(name, sizeof(name), "ulBasebandSample_tti%02d.dat", t);
    writeFile(d + name, hexLines(series(0x90000 + 0x1000 * t, 4)));
    std::snprintf(name, sizeof(name), "UlDspSfData_tti%02d.dat", t);
    writeFile(d + name, "PUSCH\t0\n");
  }
  ASSERT_NE(ul_->readTV(3002, 10), 0);
  ASSERT_TRUE(ul_->readDspSfDataTV(3002, 10));
  ul_->setShmAddr(plt_);
  ASSERT_TRUE(ul_->readBaseBandSample(3002, 10));
  EXPECT_EQ(octeon::loadBe32(plt_ + 268344), 0x92000u);  // subframe 2's slot at 10 MHz
  EXPECT_EQ(octeon::loadBe32(plt_ + 22584 + 4 * 122880), 0x70000u);  // subframe 0 copied to the RACH subframe 4
  EXPECT_TRUE(has("[PLT] Baseband sample writing.. RACH ota:4\n"));
  EXPECT_TRUE(has("[PLT] There is not ./TV/UL/10m/tc3002/ulFeOut_tti01.dat file\n"));
  EXPECT_EQ(octeon::loadBe32(plt_ + 0), 1u);
  EXPECT_EQ(octeon::loadBe32(plt_ + 10600000), 0u);
  EXPECT_EQ(pltRachSubframe(4), 4u);
  EXPECT_EQ(pltRachSubframe(12), 0u);
  EXPECT_EQ(pltRachSubframe(46), 0u);
  EXPECT_EQ(pltRachSubframe(63), 9u);
}

TEST_F(UplinkDriverTest, DecodedDataRulesOfTheCaseRanges) {
  std::string work = root_.pathOf("/work");
  UplinkCase expected;
  expected.decoded["SRS"] = {0, 1, 0, 0, 0, 3};  // one UE; its record's RB count (bytes 18..19) is 0
  expected.write(work, 1003, 12);
  ASSERT_NE(ul_->readTV(1003, 10), 0);
  ASSERT_TRUE(ul_->readDspSfDataTV(1003, 10));
  ul_->setShmAddr(plt_);
  UplinkCase output = expected;
  output.decoded["PUSCH"][5] ^= 1;  // case 1003 compares PUCCH only
  output.answer(firmware_);
  ASSERT_TRUE(ul_->readBaseBandSample(1003, 10));
  EXPECT_TRUE(ul_->readOutputTV(1003, 10));
  EXPECT_FALSE(has("[PUSCH]compare fail"));
  // Stale SRS entries beyond the UE's resource blocks are zeroed before the comparison.
  console_.clear();
  expected.write(work, 2002, 12);
  UplinkCase srsOut = expected;
  srsOut.decoded["SRS"] = {0, 1, 0, 0, 0, 3, 0, 0x77, 0, 0};  // offset 28: a per-RB byte of UE 0
  srsOut.answer(firmware_);
  PLTCLASS_UlDrvPlt srs;
  srs.initialize(0, 0, 0, 0);
  ASSERT_NE(srs.readTV(2002, 10), 0);
  ASSERT_TRUE(srs.readDspSfDataTV(2002, 10));
  srs.setShmAddr(plt_);
  ASSERT_TRUE(srs.readBaseBandSample(2002, 10));
  EXPECT_TRUE(srs.readOutputTV(2002, 10)) << console_.text();
}

}  // namespace
