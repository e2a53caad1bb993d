// The demo's story prints a line only from what it observed, and each line says where.
// Three runs of enb_demo --short side by side: with every peer (the story completes, every
// line names its observation, the radio and cell values are the ones on air); with a tshark
// that decodes nothing (no line claims a decoded field, each such step is MISSING); with a
// layer-2/PHY firmware that takes and posts nothing (no stack-up line, the step is MISSING).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Shell.h"

namespace {

struct DemoRun {
  int status = -1;
  std::string output;
  std::vector<std::string> lines;  // the story's timeline lines ("[  t s] who  what")

  bool has(std::string const& text) const { return output.find(text) != std::string::npos; }
  // The timeline lines holding `text`.
  std::vector<std::string> linesWith(std::string const& text) const {
    std::vector<std::string> out;
    for (auto const& l : lines) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }
};

DemoRun runDemo(std::string const& environment, std::string const& options) {
  DemoRun run;
  std::string command = environment + " " + enbtest::shellQuoted(ENB_DEMO_PROGRAM) + " --short " + options + " 2>&1";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.output.append(buffer, n);
    int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::istringstream in(run.output);
  std::string line;
  static const std::regex timeline(R"(^\[ *[0-9]+\.[0-9]s\] .*)");
  while (std::getline(in, line)) {
    if (std::regex_match(line, timeline)) run.lines.push_back(line);
  }
  return run;
}

// The who column of a timeline line.
std::string who(std::string const& line) {
  std::size_t close = line.find("] ");
  std::size_t end = line.find(' ', close + 2);
  return close == std::string::npos ? "" : line.substr(close + 2, end - close - 2);
}

bool observed(std::string const& line) {
  static const std::regex tail(R"(.*  \[(seen|sent): .+\]$)");
  return std::regex_match(line, tail);
}

class DemoLinesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A tshark that decodes nothing: it prints no row and exits 0.
    char folder[] = "/tmp/demo-lines-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    const std::string tshark = folder_ + "/tshark";
    if (FILE* f = std::fopen(tshark.c_str(), "w")) {
      std::fputs("#!/bin/sh\nexit 0\n", f);
      std::fclose(f);
    }
    ASSERT_EQ(::chmod(tshark.c_str(), 0755), 0);
    const char* inherited = std::getenv("PATH");
    const std::string path = "PATH=" + enbtest::shellQuoted(folder_ + ":" + (inherited ? inherited : "/usr/bin:/bin"));
    auto full = std::async(std::launch::async, [] { return runDemo("", ""); });
    auto noTshark = std::async(std::launch::async, [path] { return runDemo(path, ""); });
    auto noFirmware = std::async(std::launch::async, [] { return runDemo("", "--silent-firmware --stop-at-missing"); });
    full_ = new DemoRun(full.get());
    noTshark_ = new DemoRun(noTshark.get());
    noFirmware_ = new DemoRun(noFirmware.get());
  }
  static void TearDownTestSuite() {
    delete full_;
    delete noTshark_;
    delete noFirmware_;
    if (!folder_.empty()) (void)std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  static std::string folder_;
  static DemoRun* full_;
  static DemoRun* noTshark_;
  static DemoRun* noFirmware_;
};
std::string DemoLinesTest::folder_;
DemoRun* DemoLinesTest::full_ = nullptr;
DemoRun* DemoLinesTest::noTshark_ = nullptr;
DemoRun* DemoLinesTest::noFirmware_ = nullptr;

TEST_F(DemoLinesTest, TheWholeStoryIsSeenAndEveryLineSaysWhere) {
  const DemoRun& run = *full_;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.has("complete: every step seen")) << run.output;
  EXPECT_GT(run.lines.size(), 60u) << run.output;
  for (auto const& line : run.lines) {
    if (who(line) == "demo") continue;  // the closing summary
    EXPECT_TRUE(observed(line)) << "a line without its observation: " << line;
  }
}

TEST_F(DemoLinesTest, TheRadioMatchesTheCellOnAirWithoutAFailure) {
  const DemoRun& run = *full_;
  EXPECT_FALSE(run.has("Fail")) << run.output;
  EXPECT_FALSE(run.has("MISSING")) << run.output;
  for (const char* text : {"cell 1 rf: band-3, fdd, downlink-earfcn 1575 (1842.5 MHz), downlink-bandwidth 100 RBs (20 MHz)",
                           "rfclient 1 0 /tmpfs/TVX_RF_CONFIG.txt -> RF Init Success",
                           "rfclient 2 1575 -> Set DL_Earfcn=1575 Success", "frequency bands supported: 3",
                           "dl_Bandwidth 5 (n100 = 20 MHz)", "q_RxLevMin -64 (-128 dBm)", "discardTimer 7 (infinity)",
                           "half duplex in the serving band (FDD band 3) no"}) {
    EXPECT_EQ(run.linesWith(text).size(), 1u) << text << "\n" << run.output;
  }
}

TEST_F(DemoLinesTest, SecurityCapabilityUserPlaneHandoverCommandAndRelayRunThroughTheDemosOwnCellcoreAndUpcore) {
  const DemoRun& run = *full_;
  for (const char* text : {"upcore's pools and queue blocks found",
                           "RRCConnectionReconfiguration (35 bytes, ciphered",  // taken from upcore's SRB1 queue
                           "SecurityModeCommand 34 02 20 on SRB1, integrity-protected by upcore",
                           "SRB1 ciphered from now on",
                           "UL NAS 0753081122334455667788 in clear (EMM Authentication response, RES 1122334455667788)",
                           "DLInformationTransfer in clear: the UE took NAS 375a1c9e0400075d020002e0e0 (EMM Security "
                           "mode command",
                           "DLInformationTransfer ciphered: the UE took NAS 278b04e257016ad319 (NAS-protected",
                           "UL NAS 273f826d1001c45e930b7128a6 ciphered (NAS-protected", "taken bit for bit; RRCConnectionReconfigurationComplete",
                           "MAC-I verified by tshark with the UE's keys",
                           "upcore passed the answer up: security mode failure {UE index 8, transaction 1}", "setup ue=11 result=0",
                           "setup ue=70 result=1", "ueRelease ue=13 result=0", "stopped in order by SIGTERM (status 0)",
                           "RRCConnectionReconfigurationComplete of UE 7 (ciphered on SRB1 through upcore)",
                           "setup ue=7 result=0", "40 PDCP PDUs of the QCI 9 bearer taken by core 2",
                           "40 of 40 PDUs deciphered (EEA2, UE 7's user-plane key) to exactly what the SGW sent",
                           "uplink: 3 G-PDUs from upcore at the SGW model",
                           // The reports as decoded, RSRP with its range in dBm (value 60: -81 dBm <= RSRP < -80 dBm),
                           // RSRQ in dB (value 33: -3.5 dB <= RSRQ < -3.0 dB).
                           ": measId 1, serving cell RSRP 50 (-91 dBm <= RSRP < -90 dBm), RSRQ 33 (-3.5 dB <= RSRQ < "
                           "-3.0 dB), no neighbour  [seen:",
                           ": measId 1, serving cell RSRP 50 (-91 dBm <= RSRP < -90 dBm), RSRQ 12 (-14.0 dB <= RSRQ < "
                           "-13.5 dB); 8 neighbours, the strongest PCI 301 with RSRP 60 (-81 dBm <= RSRP < -80 dBm), "
                           "RSRQ 32 (-4.0 dB <= RSRQ < -3.5 dB) -> the HandoverCommand's",
                           // Why the first handover command's target does not exist, and stays in the source cell.
                           "the codec's example container, whose target is no cell of this story",
                           "RRCConnectionReconfigurationComplete in the source cell: the UE model has no cell PCI 301 "
                           "to go to"}) {
    EXPECT_EQ(run.linesWith(text).size(), 1u) << text << "\n" << run.output;
  }
  EXPECT_TRUE(run.linesWith("no handover").empty()) << "a claim the demo did not observe";
}

// The first UE's SRB2 and data bearer come only after its AS security runs (RRC: SRB2 and DRBs
// are set up once security is activated): its SecurityModeComplete is seen before the
// reconfiguration that carries them, and that reconfiguration went ciphered.
TEST_F(DemoLinesTest, TheFirstUeGetsSrb2AndItsBearerOnlyAfterSecurity) {
  const DemoRun& run = *full_;
  const std::size_t security = run.output.find("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE of UE 1: AS security active");
  const std::size_t bearer = run.output.find("RRCConnectionReconfiguration (35 bytes, ciphered and integrity-protected): "
                                             "srb_Identity 2, drb_Identity 5");
  ASSERT_NE(security, std::string::npos) << run.output;
  ASSERT_NE(bearer, std::string::npos) << run.output;
  EXPECT_LT(security, bearer) << run.output;
}

TEST_F(DemoLinesTest, TheStoryEndsWithAUeAndItsStreamHandedOverToASecondEnb) {
  const DemoRun& run = *full_;
  for (const char* text : {"a second eNB for the handover: cellcore_board pid",
                           "eNB 2 (enb-demo-2) prepared for UE 3: RLC/MAC/PHY and PDCP handover set-up with KeNB* (PCI 102",
                           "serving cell RSRP 54 (-87 dBm <= RSRP < -86 dBm), RSRQ 20 (-10.0 dB <= RSRQ < -9.5 dB); 1 "
                           "neighbour, PCI 102 with RSRP 60 (-81 dBm <= RSRP < -80 dBm), RSRQ 32 (-4.0 dB <= RSRQ < "
                           "-3.5 dB) (eNB 2's cell)",
                           "took the command's RRCConnectionReconfiguration",
                           "eNB 1's upcore: SN status of E-RAB 5, next downlink SN 20",
                           "eNB 2's forwarding tunnel 0x500003 takes eNB 1 as its peer",
                           "eNB 2 took UE 3's RRCConnectionReconfigurationComplete through its upcore",
                           "23 PDCP PDUs of the bearer taken by eNB 2's core 2 after the resume (13 forwarded, then 10 held",
                           "the UE's stream: packets 0..34 each once, in order, PDCP SN 0..34; 12 at eNB 1, 23 at eNB 2 "
                           "(13 forwarded by eNB 1: 8 with their SNs, 5 without): none lost, none twice",
                           "stopped: cellcore and upcore by SIGTERM (status 0 each), its arena removed"}) {
    EXPECT_EQ(run.linesWith(text).size(), 1u) << text << "\n" << run.output;
  }
  // The second eNB's programs are not this eNB's.
  const auto started = run.linesWith("a second eNB for the handover");
  ASSERT_EQ(started.size(), 1u);
  const auto first = run.linesWith("cellcore_board started");
  ASSERT_EQ(first.size(), 1u);
  const std::regex pid(R"(cellcore_board pid ([0-9]+))");
  std::smatch second;
  ASSERT_TRUE(std::regex_search(started[0], second, pid)) << started[0];
  EXPECT_EQ(first[0].find("(pid " + second[1].str() + ")"), std::string::npos) << first[0];
}

// The cells of one carrier as a UE measures them: RSRQ follows RSRP (a serving cell and its
// strongest neighbour as far apart in RSRQ as in RSRP, within a report value's step), and no
// sub-band CQI is far from its wideband CQI.
TEST_F(DemoLinesTest, MeasurementsAndCqiAreThoseOfOneCarrier) {
  const DemoRun& run = *full_;
  const std::regex report(R"(serving cell RSRP ([0-9]+) .*?, RSRQ ([0-9]+) .*?PCI [0-9]+ with RSRP ([0-9]+) .*?, RSRQ ([0-9]+))");
  unsigned compared = 0;
  for (const auto& line : run.linesWith("MeasurementReport of UE")) {
    std::smatch m;
    if (!std::regex_search(line, m, report)) continue;
    const double rsrpApart = std::stod(m[3].str()) - std::stod(m[1].str());       // 1 dB a value
    const double rsrqApart = (std::stod(m[4].str()) - std::stod(m[2].str())) / 2;  // 0.5 dB a value
    EXPECT_NEAR(rsrqApart, rsrpApart, 1.0) << line;
    ++compared;
  }
  EXPECT_GE(compared, 2u) << run.output;
  const auto cqi = run.linesWith("wideband CQI");
  const std::regex values(R"(wideband CQI ([0-9]+), RI [0-9]+, sub-bands((?: [0-9]+)+))");
  unsigned cqiLines = 0;
  for (const auto& line : cqi) {
    std::smatch m;
    if (!std::regex_search(line, m, values)) continue;
    ++cqiLines;
    std::istringstream subbands(m[2].str());
    for (int v; subbands >> v;) EXPECT_LE(std::abs(v - std::stoi(m[1].str())), 2) << line;
  }
  EXPECT_EQ(cqiLines, 1u) << run.output;
}

// What a radio engineer reads: every figure with its unit, the transmit power within what the
// board gives, the three DSP images, and the firmware model's statistics UE named as such
// (one C-RNTI in its statistics and its CQI entry, no UE of the story).
TEST_F(DemoLinesTest, RadioFiguresCarryTheirUnitsAndSayWhatTheyAre) {
  const DemoRun& run = *full_;
  for (const char* text : {"rfclient 4 -11 (reference-signal power -11 dBm per resource element) -> Set Reference "
                           "Signal Power=-11 Success",
                           "rfclient 5 35 (Rx gain 35 dB) -> Set Rx Gain=35 Success",
                           "rfclient 12 (Rx1 -99.40 dBm, Rx2 -99.70 dBm) -> RSSI:-99.40,-99.70",
                           "reference-signal power -11 dBm per resource element is +19.8 dBm over 100 RBs (1200 "
                           "resource elements), within the board's transmission power capability of 20 dBm",
                           "reference-signal-power -11 dBm",
                           "3 DSP images loaded in 1 download(s), confirmed: 'procDspDownloading: CRC_Result = 0",
                           "statistics blocks kept with one UE of the firmware model's own (slot 3, C-RNTI 4660, DL/UL "
                           "250000/64000 bit/s, no UE of the story)",
                           "C-RNTI 4660 (the firmware model's statistics UE, no UE of the story), DL/UL throughput "
                           "250000/64000 bit/s, BLER 25.0 %/12.5 % (250000/125000 millionths",
                           "SIB1 (16 bytes): cellIdentity 01234010 (ECI 0x0123401: eNB ID 4660, cell 1)",
                           "rfclient 10 (baseband and RF board temperatures in degrees Celsius)",
                           "guard-timeout-con 40 (s)  [seen: datastore",
                           "the firmware's CQI entry of its statistics UE (slot 3, C-RNTI 4660, no UE of the story)",
                           "from enb-demo: C-RNTI 4660, wideband CQI 9, RI ", "sub-bands 8 9 10 9  [seen",
                           // The fix as it was set, to the digit.
                           "TSIP receiver model: fix at 47.285226 N 8.565265 E, 499.6 m; PPS good"}) {
    EXPECT_EQ(run.linesWith(text).size(), 1u) << text << "\n" << run.output;
  }
  // Each MAC-LTE frame's RNTI type is named (1 P-RNTI, 3 C-RNTI ...).
  const auto frames = run.linesWith("[seen: tshark mac-lte]");
  EXPECT_FALSE(frames.empty()) << run.output;
  for (auto const& line : frames) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(\(type [0-9]+, [A-Z-]*RNTI\))"))) << line;
  }
  EXPECT_TRUE(run.linesWith("ABOVE the board's").empty()) << run.output;
  EXPECT_TRUE(run.linesWith("C-RNTI 77").empty()) << run.output;
}

// The MAC-LTE lines read as a capture in order: each frame's SFN/subframe is its TTI, no
// TTI goes back, and no direction, RNTI and TTI is shown twice (the simulated firmware writes
// TTIs in bursts, ahead of the capture, which sends each TTI's frames once and in order).
TEST_F(DemoLinesTest, TheMacLteLinesAreInTtiOrderAndEachFrameOnce) {
  const DemoRun& run = *full_;
  const auto frames = run.linesWith("[seen: tshark mac-lte]");
  ASSERT_GE(frames.size(), 2u) << run.output;
  static const std::regex form(R"((downlink|uplink) RNTI ([0-9]+) .*, SFN ([0-9]+) subframe ([0-9]+)  \[seen)");
  int previous = -1;
  std::set<std::string> shown;
  for (auto const& line : frames) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, form)) << line;
    const int tti = std::stoi(m[3]) * 10 + std::stoi(m[4]);
    // Forward, across the wrap from SFN 1023 to 0 too.
    if (previous >= 0) {
      EXPECT_LT((tti - previous + 10240) % 10240, 5120) << line << "\n" << run.output;
    }
    previous = tti;
    EXPECT_TRUE(shown.insert(std::string(m[1]) + " " + std::string(m[2]) + " " + std::to_string(tti)).second)
        << "shown twice: " << line << "\n" << run.output;
  }
}

TEST_F(DemoLinesTest, TheLteLedIsSteadyOnceTheControllerPutsTheCellInService) {
  const DemoRun& run = *full_;
  std::size_t confirm = run.output.find("op-state enabled, rf-tx-status on-air");
  ASSERT_NE(confirm, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("lte=on"), run.output.find("lte=on", confirm)) << "steady before the cell was on air";
  EXPECT_NE(run.output.find("lte=on", confirm), std::string::npos) << run.output;
}

TEST_F(DemoLinesTest, WithATsharkThatDecodesNothingNoLineClaimsADecodedField) {
  const DemoRun& run = *noTshark_;
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.linesWith("[seen: tshark").empty()) << run.output;
  for (const char* missing : {"tshark decoding of the MIB", "tshark decoding of the SIB1",
                              "tshark deciphering and decoding of the RRCConnectionReconfiguration",
                              "tshark's reading of the trace datagrams", "tshark's reading of the MAC-LTE frames",
                              "tshark's reading of the capability container",
                              "tshark's reading of the HandoverCommand's reconfiguration",
                              "tshark's verification of the SRB capture",
                              "tshark's deciphering of the downlink stream", "the uplink G-PDUs at the SGW",
                              "tshark's reading of the handed-over stream"}) {
    EXPECT_EQ(run.linesWith(missing).size(), 1u) << missing << "\n" << run.output;
  }
  for (const char* absent : {"dl_Bandwidth", "q_RxLevMin", "discardTimer", "trace id 0x", "RNTI 100", "deciphered",
                             "teid|length", "MAC-I verified", "ue-Category 4", "newUE-Identity", "the UE's stream"}) {
    for (auto const& line : run.linesWith(absent)) EXPECT_EQ(who(line), "MISSING") << line;
  }
  // What needs no tshark is still seen.
  EXPECT_EQ(run.linesWith("RrcCellSetupCnf 08 0F 10 00").size(), 1u) << run.output;
}

TEST_F(DemoLinesTest, WithAFirmwareThatAnswersNothingTheStackIsNotSaidToBeUp) {
  const DemoRun& run = *noFirmware_;
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.linesWith("stack up").size() == 1 && who(run.linesWith("stack up")[0]) == "MISSING") << run.output;
  EXPECT_TRUE(run.linesWith("StatusReq").empty()) << run.output;
  EXPECT_TRUE(run.linesWith("DrvInitCompleteInd").empty()) << run.output;
  EXPECT_TRUE(run.linesWith("RrcCellSetupReq").empty()) << run.output;
}

}  // namespace
