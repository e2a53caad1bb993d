// The oscillator servo: its rules as tables, the servo on the oscillator model in virtual
// time over simulated hours, and the real program against a radio socket stand-in and the
// CSR tool stub at scaled time.

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rootpath/RootPath.h"
#include "sim/oscillator/Oscillator.h"
#include "sim/oscillator/StateFile.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"
#include "radio/RfMsgCenter.h"
#include "tools/clocktrim/Devices.h"
#include "tools/clocktrim/Servo.h"

namespace {

using clocktrim::Servo;

// A count above half the full span stands for a negative error, and the result is ten times the
// count. At 10 MHz the span is 30720, so 15360 stays positive and gives 153600, while 15361
// becomes (15361 - 30720) * 10 = -153590. The half itself is on the positive side, as the 15 MHz
// case with 23040 also shows.
TEST(ClocktrimRules, ReadingsFoldBySampleSpeed) {
  const struct {
    int bandwidth, raw, reading;
  } cases[] = {{10, 15400, -153200}, {10, 100, 1000},  {10, 15360, 153600}, {10, 15361, -153590},
               {5, 7681, -76790},    {20, 61439, -10}, {20, 0, 0},          {15, 23040, 230400},
               // Whatever int the register text holds, the reading does not overflow.
               {10, INT_MAX, INT_MAX}, {10, INT_MIN, INT_MIN}, {10, 214748364, 2147176440}};
  // The last row sits close to the limit without reaching it: (214748364 - 30720) * 10 =
  // 2147176440 still fits an int, while the two rows before it are held at the ends of the int
  // range.
  for (const auto& c : cases) {
    EXPECT_EQ(clocktrim::foldReading(c.raw, clocktrim::clockSpeedFor(c.bandwidth)), c.reading) << c.raw;
  }
  EXPECT_EQ(clocktrim::clockSpeedFor(10).full, 30720);
  // An unsupported bandwidth gives a span of 0 rather than a default one, so a caller can tell it
  // from the four valid ones.
  EXPECT_EQ(clocktrim::clockSpeedFor(3).full, 0);
}

// The correction has the opposite sign of the average, since a higher DAC value makes the
// oscillator faster. Averages from -5 to 5 are the dead band and ask for nothing, 6 to 25 on
// either side asks for 16 steps, and anything larger asks for 80. The pairs 5/6 and 25/26 pin both
// edges.
TEST(ClocktrimRules, CorrectionsByAverage) {
  const struct {
    int average, correction;
  } cases[] = {{5, 0}, {-5, 0}, {0, 0}, {6, -16}, {-6, 16}, {25, -16}, {26, -80}, {-26, 80}, {-30, 80}, {-25, 16}};
  for (const auto& c : cases) EXPECT_EQ(clocktrim::correctionFor(c.average), c.correction) << c.average;
}

// Columns are the words of the line that holds the name, counted from 1. In "[15: 0] OFFSET =
// 15400" the words are "[15:", "0]", "OFFSET", "=" and "15400", so the number is column 5. A line
// with too few words or with a word that is no number gives false.
TEST(ClocktrimRules, RegisterColumnsAreTakenFromTheToolsText) {
  Sim::OscillatorModel model;
  model.setPpsSelect(4);
  int value = 0;
  EXPECT_TRUE(clocktrim::columnOfLine(model.ppsInText(), "SEL", 6, value));
  EXPECT_EQ(value, 4);
  EXPECT_TRUE(clocktrim::columnOfLine("  [15: 0] OFFSET = 15400 (0x3c28)\n", "OFFSET", 5, value));
  EXPECT_EQ(value, 15400);
  EXPECT_FALSE(clocktrim::columnOfLine("  [15: 0] OFFSET = x (0x3c28)\n", "OFFSET", 5, value));
  EXPECT_FALSE(clocktrim::columnOfLine("nothing here\n", "OFFSET", 5, value));
  EXPECT_FALSE(clocktrim::columnOfLine("OFFSET 1\n", "OFFSET", 5, value));
  // A number beyond int is refused, not wrapped into a plausible reading.
  EXPECT_FALSE(clocktrim::columnOfLine("  [15: 0] OFFSET = 4294967396 (0x3c28)\n", "OFFSET", 5, value));
  // The number refused above is 2^32 + 100 and would wrap to 100, a believable count. The largest
  // int itself must still be taken, so the limit is not set one too low.
  EXPECT_TRUE(clocktrim::columnOfLine("  [15: 0] OFFSET = 2147483647 (0x3c28)\n", "OFFSET", 5, value));
  EXPECT_EQ(value, 2147483647);
}

// ---- the servo on the model ----

// A CSR tool that always answers with one text for the sample-count register.
class FixedCsr : public clocktrim::RegisterTool {
 public:
  explicit FixedCsr(std::string text) : text_(std::move(text)) {}
  // The register name is ignored and the read itself succeeds, so a failure seen by the servo can
  // come only from the text it was given.
  bool read(const std::string&, std::string& text) override {
    text = text_;
    return true;
  }
  bool write(const std::string&, const std::string&) override { return true; }

 private:
  std::string text_;
};

// The register text is parsed as an int first and then held to 0..65535, so 65535 passes and 65536
// fails although both fit an int. The servo is not started here, which leaves the bandwidth unset
// and the fold out of the result.
TEST(ClocktrimRules, AReadingTheRegistersSixteenBitsCannotHoldIsAFailedRead) {
  const struct {
    const char* field;
    bool read;
  } cases[] = {{"0", true},      {"100", true},        {"65535", true},       {"65536", false},
               {"-1", false},    {"2147483647", false}, {"-2147483648", false}, {"0x10000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string text = std::string("  [15: 0] OFFSET               = ") + c.field + " (0x0)\n";
    FixedCsr csr(text);
    std::string said;
    clocktrim::Hooks hooks;
    // Only the CSR tool and the log are hooked up, so reading a count has to work without the
    // radio and without a wait.
    hooks.csr = &csr;
    hooks.say = [&said](const std::string& t) { said += t; };
    Servo servo(hooks);
    // No accepted reading can produce -7: unfolded ones are multiples of ten and not negative.
    // Finding it afterwards proves that the output was left alone.
    int value = -7;
    EXPECT_EQ(c.read, servo.get_RFIF_count(0, value));
    if (c.read) {
      EXPECT_EQ(std::stoi(c.field, nullptr, 0) * 10, value);  // no bandwidth started: not folded
      // The log shows the count as the register gave it, while the value handed back is ten times
      // that: "100" is logged as GPS1 = 100 and returned as 1000.
      EXPECT_EQ(std::string("GPS1 = ") + c.field + "\n", said);
    } else {
      EXPECT_EQ(-7, value);
      EXPECT_EQ("Error, can not get BBP_RFIF_SAMPLE_ADJ_ERROR register's value\n", said);
    }
  }
}

// A CSR tool that is not there is named in the failed read's line.
TEST(ClocktrimRules, AMissingCsrToolIsNamedInTheFailedRead) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  // This is the real tool class, and the fresh root holds no program for it to run. The message
  // must give the full path below that root, which tells a missing tool apart from a register text
  // that could not be parsed.
  clocktrim::CsrTool csr;
  std::string said;
  clocktrim::Hooks hooks;
  hooks.csr = &csr;
  hooks.say = [&said](const std::string& t) { said += t; };
  Servo servo(hooks);
  int value = -7;
  EXPECT_FALSE(servo.get_RFIF_count(0, value));
  EXPECT_EQ("Error, can not get BBP_RFIF_SAMPLE_ADJ_ERROR register's value (" + root.pathOf("/usr/bin/oct-linux-csr") +
                " is missing)\n",
            said);
}

// Lets the servo read and set the simulated oscillator through the same register interface as the
// real tool. It keeps a reference, so the model has to outlive it.
class ModelCsr : public clocktrim::RegisterTool {
 public:
  explicit ModelCsr(Sim::OscillatorModel& m) : m_(m) {}
  bool read(const std::string& reg, std::string& text) override {
    // Every register other than the 1PPS selection is answered with the sample count, which the
    // model forms for the span in clockspeed.
    text = reg == "MIO_PTP_PHY_1PPS_IN" ? m_.ppsInText() : m_.sampleAdjErrorText(clockspeed);
    return true;
  }
  bool write(const std::string& reg, const std::string& value) override {
    // Base 0 lets strtol take the value in hexadecimal with 0x as well as in decimal. A write to
    // another register is accepted and changes nothing.
    if (reg == "MIO_PTP_PHY_1PPS_IN") m_.setPpsSelect(static_cast<int>(std::strtol(value.c_str(), nullptr, 0)));
    return true;
  }
  // This has to match the bandwidth in the configuration file. With another span the servo would
  // fold the counts at the wrong point and could correct in the wrong direction.
  int clockspeed = 30720;

 private:
  Sim::OscillatorModel& m_;
};

// The radio service's command 7 on the model's DAC.
class ModelRadio : public clocktrim::RadioService {
 public:
  explicit ModelRadio(Sim::OscillatorModel& m) : m_(m) {}
  // A refusal is told only in the reply text; the return value is true in both cases because the
  // service did answer. Each request is stored before the range check, so a test also sees values
  // that were turned down.
  bool set_OFFSET(std::int32_t value, std::string& reply) override {
    requests.push_back(value);
    char text[96];
    if (value >= 10000 && value <= 49800 && !refuseAll) {
      m_.setDac(value);
      std::snprintf(text, sizeof text, "Set Dac_offset=%d Success\n", value);
    } else {
      std::snprintf(text, sizeof text, "Set Dac_offset=%d Fail ,range[10000,49800]\n", value);
    }
    reply = text;
    return true;
  }
  std::vector<int> requests;
  // Makes a value inside the range fail as well, for the path where the servo's own limits pass
  // but the service says no.
  bool refuseAll = false;

 private:
  Sim::OscillatorModel& m_;
};

// Runs the servo against the model in virtual time: configure() writes the settings and resets the
// model, and the hooks send register reads, DAC requests and waits to it. Waiting moves the
// model's clock instead of blocking, which is how hours pass within one test.
class ServoOnModel : public ::testing::Test {
 protected:
  void configure(int bandwidth, int dacoffset, Sim::OscillatorParams params = {}) {
    ASSERT_TRUE(root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", "band=40\nbandwidth=" + std::to_string(bandwidth) +
                                                                "\nduplexmode=TDD\ndacoffset=" +
                                                                std::to_string(dacoffset) + "\n"));
    ASSERT_TRUE(root_.makeDir("/tmp"));
    // Assigning into the existing object keeps the references held by csr_ and radio_ valid. The
    // DAC is set afterwards because the assignment replaces the whole state.
    model_ = Sim::OscillatorModel(params);
    model_.setDac(dacoffset);
    csr_.clockspeed = clocktrim::clockSpeedFor(bandwidth).full;
  }
  // The lambdas hold this, so the hooks are good only while the fixture lives. onSleep and keepLog
  // are looked up at each call, which lets a test change them after the servo was built.
  clocktrim::Hooks hooks() {
    clocktrim::Hooks h;
    h.csr = &csr_;
    h.radio = &radio_;
    h.sleep = [this](unsigned s) {
      // Time moves before the callback runs, so onSleep sees the model as it is at the end of the
      // wait.
      model_.advance(s);
      if (onSleep) onSleep();
    };
    h.say = [this](const std::string& t) {
      if (keepLog) log += t;
    };
    return h;
  }
  // The reading the model gives now (ten times the tick error, noise left out).
  double trueReading() const { return model_.frequencyErrorPpm() * 1e-6 * csr_.clockspeed * 1000.0 * 10.0; }
  // atoi stops at the newline after the number. Text without a number gives 0, which lies outside
  // the DAC range and so cannot pass for a recorded offset.
  int lastOffset() { return std::atoi(root_.readFile("/tmp/last_offset.txt").c_str()); }

  enbtest::TempRoot root_;
  Sim::OscillatorModel model_;
  // Both adapters refer to model_, which is declared before them and is therefore destroyed after
  // them.
  ModelCsr csr_{model_};
  ModelRadio radio_{model_};
  std::function<void()> onSleep;
  bool keepLog = true;
  std::string log;
};

TEST_F(ServoOnModel, StartReadsTheConfigurationAndRecordsTheOffset) {
  configure(10, 30000);
  Servo servo(hooks());
  ASSERT_TRUE(servo.start());
  EXPECT_EQ(servo.bandwidth(), 10);
  EXPECT_EQ(model_.ppsSelect(), 4);
  EXPECT_EQ(root_.readFile("/tmp/last_offset.txt"), "30000\n");
  // rfind with position 0 can match only at the very start, so the banner has to be the first
  // thing logged.
  EXPECT_EQ(log.rfind(std::string(41, '#') + "\n\nclocktrim Version 0.0.0.8\n" + std::string(41, '#') + "\n", 0), 0u);
  EXPECT_NE(log.find("BW = 10\ndac offset = 30000\nSelecting DAC control steps\n"), std::string::npos) << log;
}

// start() must fail with the message of the first setting it cannot use, and must do so before it
// records an offset. Of the wrapped cases, 4294977296 is 2^32 + 10000 and 4294967306 is 2^32 + 10:
// cut to 32 bits, both would look valid. The twenty-digit number does not fit 64 bits either and
// counts as no number at all.
TEST_F(ServoOnModel, AConfigurationWithoutItsValuesIsFatal) {
  const struct {
    const char* content;
    const char* message;
  } cases[] = {{nullptr, "popen failed: cannot read "},
               {"band=40\ndacoffset=1\n", "Get bandwidth error\n"},
               {"bandwidth=10\n", "Get dac offset error\n"},
               {"bandwidth=10\ndacoffset=-5\n", "DAC offset -5 outside 10000..49800\n"},
               {"bandwidth=10\ndacoffset=9999\n", "DAC offset 9999 outside 10000..49800\n"},
               {"bandwidth=10\ndacoffset=49801\n", "DAC offset 49801 outside 10000..49800\n"},
               {"bandwidth=10\ndacoffset=60000\n", "DAC offset 60000 outside 10000..49800\n"},
               {"bandwidth=10\ndacoffset=99999\n", "DAC offset 99999 outside 10000..49800\n"},
               {"bandwidth=0\ndacoffset=30000\n", "Unsupported bandwidth 0 MHz: 5, 10, 15 or 20\n"},
               {"bandwidth=3\ndacoffset=30000\n", "Unsupported bandwidth 3 MHz: 5, 10, 15 or 20\n"},
               {"bandwidth=7\ndacoffset=30000\n", "Unsupported bandwidth 7 MHz: 5, 10, 15 or 20\n"},
               {"bandwidth=40\ndacoffset=30000\n", "Unsupported bandwidth 40 MHz: 5, 10, 15 or 20\n"},
               // Numbers beyond int are checked as they stand, not wrapped into range first.
               {"bandwidth=10\ndacoffset=4294977296\n", "DAC offset 4294977296 outside 10000..49800\n"},
               {"bandwidth=4294967306\ndacoffset=30000\n", "Unsupported bandwidth 4294967306 MHz: 5, 10, 15 or 20\n"},
               {"bandwidth=10\ndacoffset=99999999999999999999\n", "Get dac offset error\n"}};
  ASSERT_TRUE(root_.makeDir("/tmp"));
  // The cases share one root, so the settings file is removed first. The nullptr case then really
  // runs without a file instead of with the one from the case before.
  for (const auto& c : cases) {
    (void)root_.remove("/tmpfs/TVX_RF_CONFIG.txt");
    if (c.content != nullptr) {
      ASSERT_TRUE(root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", c.content));
    }
    log.clear();
    Servo servo(hooks());
    EXPECT_FALSE(servo.start());
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // The offset file stands for a DAC value the servo works from. One left behind by a failed
    // start would also show up in each later case.
    EXPECT_FALSE(root_.exists("/tmp/last_offset.txt")) << c.message << " was recorded";
  }
  // The ends of the ranges are taken.
  for (const char* content : {"bandwidth=5\ndacoffset=10000\n", "bandwidth=20\ndacoffset=49800\n"}) {
    ASSERT_TRUE(root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", content));
    Servo servo(hooks());
    EXPECT_TRUE(servo.start()) << content;
  }
}

TEST(ClocktrimProgram, RefusesSettingsItCannotServeAtStartWithALine) {
  for (const char* content : {"bandwidth=10\ndacoffset=99999\n", "bandwidth=1\ndacoffset=30000\n"}) {
    enbtest::TempRoot root;
    ASSERT_TRUE(root.writeFile("/tmpfs/TVX_RF_CONFIG.txt", content));
    // The tool script succeeds but prints nothing, so the refusal has to come from the settings
    // file and not from a missing program.
    ASSERT_TRUE(root.writeScript("/usr/bin/oct-linux-csr", "exit 0\n"));
    ASSERT_TRUE(root.makeDir("/tmp"));
    std::string logFile = root.pathOf("/clocktrim.log");
    enbtest::PeerProcess program(CLOCKTRIM, {logFile}, {{"ENB_ROOT", root.path()}});
    EXPECT_EQ(program.waitExit(std::chrono::seconds(20)), 1) << content;
    std::string log = enbtest::readFile(logFile);
    EXPECT_TRUE(log.find("DAC offset 99999 outside 10000..49800\n") != std::string::npos ||
                log.find("Unsupported bandwidth 1 MHz") != std::string::npos)
        << log;
  }
}

// The sum is checked before the radio is asked, and both limits are themselves allowed. 49784 + 16
// = 49800 is sent, but 49790 + 16 = 49806 is not; 10016 - 16 = 10000 is sent, but 10010 - 16 =
// 9994 is not. A step that is not sent leaves the recorded offset as it was.
TEST_F(ServoOnModel, AdjustmentsWithinTheServiceLimits) {
  const struct {
    int current, step;
    bool asked;
    int recorded;
    const char* message;
  } cases[] = {
      {30000, 16, true, 30016, "[do_adjust] Adjusting : 16\n[do_adjust] 30016 < 49800 ?"},
      {30000, -80, true, 29920, "[do_adjust] 29920 > 10000 ?"},
      {49790, 16, false, 49790, "[do_adjust] 16 max offset saturated to 49790 ==> Unlikely correct\n"},
      {49784, 16, true, 49800, "[do_adjust] 49800 < 49800 ?"},
      {10010, -16, false, 10010, "[do_adjust] 10010 min offset saturated to 9994 ==> Unlikely correct\n"},
      {10016, -16, true, 10000, "[do_adjust] 10000 > 10000 ?"},
  };
  configure(10, 30000);
  for (const auto& c : cases) {
    ASSERT_TRUE(root_.writeFile("/tmp/last_offset.txt", std::to_string(c.current) + "\n"));
    radio_.requests.clear();
    log.clear();
    Servo servo(hooks());
    // The servo is not started here, so the file written above is the only source of the old
    // offset. The call returns true for a saturated step as well: reaching a limit does not end
    // the run.
    ASSERT_TRUE(servo.do_adjust(c.current, c.step));
    EXPECT_EQ(radio_.requests.size(), c.asked ? 1u : 0u) << c.current << " " << c.step;
    EXPECT_EQ(lastOffset(), c.recorded) << c.current << " " << c.step;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
  }
}

TEST_F(ServoOnModel, ARefusedOffsetIsNotRecorded) {
  configure(10, 30000);
  radio_.refuseAll = true;
  Servo servo(hooks());
  ASSERT_TRUE(servo.start());
  ASSERT_TRUE(servo.do_adjust(30000, 16));
  // One request and no retry. The file keeps the 30000 that start() wrote, so it holds the last
  // value the service accepted and not the last one asked for.
  EXPECT_EQ(radio_.requests, std::vector<int>{30016});
  EXPECT_EQ(lastOffset(), 30000);
  EXPECT_NE(log.find("\n\n[RF_Client] Set Dac_offset=30016 Fail ,range[10000,49800]\n \n\n"), std::string::npos) << log;
}

// The verdict is 0 for a good source and 1 for a bad one. A lost 1PPS shows as readings that no
// longer change, and a wrong selection register is reported with its own line even though the
// pulses come.
TEST_F(ServoOnModel, PpsVerdicts) {
  const struct {
    bool present;
    int select;
    int verdict;
    const char* line;
  } cases[] = {
      {true, 4, 0, "1pps source checked\n"},
      {false, 4, 1, "Please check 1pps source\n"},
      {true, 0, 1, "Please check 1pps source [MIO_PTP_PHY_1PPS_IN register value not equal 0x4]\n"},
  };
  for (const auto& c : cases) {
    Sim::OscillatorParams p;
    p.noiseTicks = 1.0;  // readings differ while the 1PPS comes
    configure(10, 30000, p);
    Servo servo(hooks());
    ASSERT_TRUE(servo.start());
    // This comes after start(), which selects input 4 itself and would overwrite the 0 of the
    // third case.
    model_.setPpsSelect(c.select);
    model_.setPpsPresent(c.present);
    int verdict = -1;
    ASSERT_TRUE(servo.init_gps1());
    // The return value tells whether the check could be carried out, and the verdict tells what it
    // found, so a bad source still returns true. init_gps1() runs first because the check works on
    // the readings it collects.
    ASSERT_TRUE(servo.check_1pps_source(verdict));
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(root_.readFile("/tmp/1pps_status"), c.line);
    EXPECT_EQ(root_.readFile("/tmp/gps1_tmp").size() > 0, true);
  }
}

TEST_F(ServoOnModel, KeepsCollectingUntilThe1ppsComesBack) {
  Sim::OscillatorParams p;
  p.noiseTicks = 1.0;
  configure(10, 30000, p);
  Servo servo(hooks());
  ASSERT_TRUE(servo.start());
  // The pulse is taken away only after start(), so the test is about the collecting loop alone.
  model_.setPpsPresent(false);
  int sleeps = 0;
  onSleep = [&] {
    // The 35th wait falls in the fourth round of ten, waits 31 to 40. That round holds repeated
    // readings followed by changing ones, and not being all equal is enough to pass.
    if (++sleeps == 35) model_.setPpsPresent(true);
  };
  ASSERT_TRUE(servo.collectUntilPpsOk());
  EXPECT_GE(sleeps, 40);  // four rounds of ten: three refused, the fourth checked
  EXPECT_EQ(root_.readFile("/tmp/1pps_status"), "1pps source checked\n");
}

// A link standing at the name of a replaced file gives way to a regular file, and its target stays
// untouched: last_offset.txt reads 30000 while the target still says "keep". The count file is
// appended to, not replaced, so a link there has to end the collecting.
TEST_F(ServoOnModel, FilesAreNeverWrittenThroughASymbolicLink) {
  configure(10, 30000);
  ASSERT_TRUE(root_.writeFile("/victim", "keep"));
  ASSERT_EQ(symlink(root_.pathOf("/victim").c_str(), root_.pathOf("/tmp/last_offset.txt").c_str()), 0);
  ASSERT_EQ(symlink(root_.pathOf("/victim").c_str(), root_.pathOf("/tmp/1pps_status").c_str()), 0);
  Servo servo(hooks());
  ASSERT_TRUE(servo.start());
  int verdict = 0;
  ASSERT_TRUE(servo.init_gps1());
  ASSERT_TRUE(servo.check_1pps_source(verdict));
  EXPECT_EQ(root_.readFile("/victim"), "keep");
  EXPECT_EQ(root_.readFile("/tmp/last_offset.txt"), "30000\n");
  // The first init_gps1() has already made gps1_count, and symlink() fails on an existing name.
  // The link is therefore made under another name and renamed over the file.
  ASSERT_EQ(symlink(root_.pathOf("/victim").c_str(), root_.pathOf("/tmp/gps1_count.x").c_str()), 0);
  ASSERT_EQ(rename(root_.pathOf("/tmp/gps1_count.x").c_str(), root_.pathOf("/tmp/gps1_count").c_str()), 0);
  EXPECT_FALSE(servo.init_gps1());  // appending through a link is refused, and fatal
  EXPECT_EQ(root_.readFile("/victim"), "keep");
}

// Simulated hours from several starting errors: every 5 simulated minutes one row of DAC,
// average of the last ten readings and frequency error.
struct SimRun {
  double offsetPpm, driftPpmPerHour;
};

// Each start must bring the true error into the dead band before the rest and keep it near there
// through the rest, for three cycles. The rows go to a file only when CLOCKTRIM_CSV names one; the
// checks run either way.
TEST_F(ServoOnModel, SettlesInsideTheDeadBandAndStaysThroughTheRest) {
  const SimRun runs[] = {{2.0, 0.002}, {-2.0, 0.002}, {0.5, -0.002}, {-1.0, 0.0}};
  const char* csvPath = std::getenv("CLOCKTRIM_CSV");
  std::ofstream csv;
  if (csvPath != nullptr) {
    csv.open(csvPath);
    csv << "start_ppm,minutes,dac,average,error_ppm\n";
  }
  for (const auto& run : runs) {
    Sim::OscillatorParams p;
    p.offsetPpm = run.offsetPpm;
    p.driftPpmPerHour = run.driftPpmPerHour;
    p.noiseTicks = 0.3;
    configure(10, 30000, p);
    keepLog = false;
    double nextRow = 0;
    onSleep = [&] {
      // One wait can pass several row times, so this is a loop: an hour's rest yields about 3600 /
      // 300 = 12 rows, all with the values found at the end of that wait.
      while (csv.is_open() && model_.time() >= nextRow) {
        std::string ten = root_.readFile("/tmp/gps1_tmp");
        long sum = 0;
        int n = 0;
        for (std::size_t at = 0; at < ten.size(); at = ten.find('\n', at) + 1, ++n) sum += std::atol(ten.c_str() + at);
        // The average is a whole-number division, and its cell stays empty when no reading has
        // been stored yet.
        csv << run.offsetPpm << "," << nextRow / 60 << "," << model_.dac() << "," << (n > 0 ? std::to_string(sum / n) : "") << ","
            << model_.frequencyErrorPpm() << "\n";
        nextRow += 300;
      }
    };
    // The rest hour is the last sleep of a cycle: the error is looked at on both sides.
    double beforeRest = 0;
    clocktrim::Hooks h = hooks();
    // The original hook is copied first, because the new lambda would otherwise call itself.
    auto sleep = h.sleep;
    h.sleep = [&](unsigned s) {
      // Taken before time moves on, so this is the error the servo left behind, without the drift
      // of the rest.
      if (s == clocktrim::kRestSeconds) beforeRest = trueReading();
      sleep(s);
    };
    Servo servo(h);
    ASSERT_TRUE(servo.start());
    for (int cycle = 0; cycle < 3; ++cycle) {
      ASSERT_TRUE(servo.cycle());
      // The servo judges the average of ten noisy readings against 5, while this looks at the
      // error without noise, hence the extra half. After the rest the limit is wider for the
      // drift: 0.002 ppm in an hour is 0.002 * 307.2, or about 0.6 of a reading.
      EXPECT_LE(std::fabs(beforeRest), 5.5) << "start " << run.offsetPpm << " ppm, cycle " << cycle;
      EXPECT_LE(std::fabs(trueReading()), 7.0) << "after the rest, start " << run.offsetPpm << " ppm";
      EXPECT_EQ(model_.dac(), lastOffset());
    }
    // The callback refers to nextRow and run, which end with this pass of the loop, so it must not
    // stay in the fixture.
    onSleep = nullptr;
  }
}

// From 12000 the servo can go down 25 times by 80 before it stands at 10000 with a large error
// left. The next step would be 9920; it must be logged as saturated and never requested, and the
// cycle must still finish with true.
TEST_F(ServoOnModel, AnErrorBeyondTheDacRangeSaturatesWithoutRunningAway) {
  Sim::OscillatorParams p;
  p.offsetPpm = 4.0;  // would need a DAC value near 3,333
  p.noiseTicks = 0.3;  // ten equal readings would mean a lost 1PPS
  configure(10, 12000, p);
  Servo servo(hooks());
  ASSERT_TRUE(servo.start());
  keepLog = true;
  ASSERT_TRUE(servo.cycle());
  EXPECT_GE(model_.dac(), clocktrim::kOffsetMin);
  EXPECT_EQ(model_.dac(), lastOffset());
  EXPECT_NE(log.find("min offset saturated"), std::string::npos);
  for (int v : radio_.requests) EXPECT_GE(v, clocktrim::kOffsetMin);
}

// ---- the program ----

// The radio control socket with command 7 on the model state file.
class RadioStandIn {
 public:
  RadioStandIn(const std::string& socketPath, const std::string& statePath) : state_(statePath) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    // bind() fails when the path already exists, so a leftover socket file is removed first.
    unlink(socketPath.c_str());
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 5) == 0;
    // Started last, when the socket and the other members are ready for serve() to use.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: stop_ is set first, shutdown() then wakes the thread waiting in accept(),
  // and the descriptor is closed only after the join, so its number cannot be reused while the
  // thread still holds it.
  ~RadioStandIn() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  bool ok() const { return ok_; }
  int requests() const { return requests_; }

 private:
  // One request per connection, one after the other: read 144 bytes, answer, close. The client can
  // take the close as the end of the reply.
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      unsigned char req[144];
      std::size_t got = 0;
      ssize_t n;
      while (got < sizeof req && (n = recv(c, req + got, sizeof req - got, 0)) > 0) got += static_cast<std::size_t>(n);
      // Command and value are the first two 32-bit words, high byte first. The value 30016 is
      // 0x7540 and arrives as 00 00 75 40.
      int command = (req[0] << 24) | (req[1] << 16) | (req[2] << 8) | req[3];
      int value = (req[4] << 24) | (req[5] << 16) | (req[6] << 8) | req[7];
      char reply[96];
      Sim::OscillatorState s;
      // The state is loaded only once the request has passed the other checks, and a failed load
      // is answered like a refusal. Loading, changing the DAC and saving keeps the other settings
      // of the state.
      if (got == sizeof req && command == 7 && value >= 10000 && value <= 49800 && Sim::loadOscillatorState(state_, s)) {
        s.dac = value;
        Sim::saveOscillatorState(state_, s);
        std::snprintf(reply, sizeof reply, "Set Dac_offset=%d Success\n", value);
      } else {
        std::snprintf(reply, sizeof reply, "Set Dac_offset=%d Fail ,range[10000,49800]\n", value);
      }
      // MSG_NOSIGNAL keeps a client that has already gone from ending the whole test process with
      // SIGPIPE.
      send(c, reply, std::strlen(reply), MSG_NOSIGNAL);
      close(c);
      ++requests_;
    }
  }
  std::string state_;
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  // Counts refused requests too. It is atomic because the test reads it while the serving thread
  // adds to it.
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// More than one word, or a first word that starts with "-", is no run: the usage (and for
// an unknown option its name), a failure status, and no file is made or emptied, also not
// one named like the option. --help is the usage and success.
TEST(ClocktrimProgram, WordsItCannotTakePrintTheUsageAndTouchNoFile) {
  const std::string usage = "Usage : ./clocktrim [logfile] &\n";
  // "--help" is help only when it stands alone. With "b" after it there are two words, so the run
  // ends with status 1, and no unknown option is named because that line is printed for a single
  // word only.
  const struct {
    std::vector<std::string> words;
    int status;
    std::string output;
  } cases[] = {
      {{"a", "b"}, 1, usage},
      {{"--help", "b"}, 1, usage},
      {{"--help"}, 0, usage},
      {{"-h"}, 0, usage},
      {{"--log"}, 1, "clocktrim: unknown option \"--log\" (a log file so named is \"./--log\")\n" + usage},
      {{"-"}, 1, "clocktrim: unknown option \"-\" (a log file so named is \"./-\")\n" + usage},
  };
  // The working directory belongs to the whole process, so it is noted here and restored in each
  // round before the expectations run and the temporary folder goes away.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  for (const auto& c : cases) {
    enbtest::TempRoot root;
    SCOPED_TRACE(c.words[0]);
    // The program runs in the folder that holds files named like its words.
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    for (const auto& w : c.words) ASSERT_TRUE(root.writeFile("/" + w, "kept\n"));
    std::string out = root.path() + "/out.txt";
    int status;
    {
      enbtest::PeerProcess program(CLOCKTRIM, c.words, {{"ENB_ROOT", root.path()}}, out);
      status = program.waitExit(std::chrono::seconds(20));
    }
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(enbtest::readFile(out), c.output);
    // Opening a log file would have emptied it, so the kept text shows that no word was taken as a
    // log name, "-" included.
    for (const auto& w : c.words) EXPECT_EQ(enbtest::readFile(root.path() + "/" + w), "kept\n") << w;
  }
}

TEST(ClocktrimProgram, ALogFileItCannotCreateIsSaidAndEndsTheRun) {
  enbtest::TempRoot root;
  // Opening for writing creates a file but not its folder, so the missing folder makes the open
  // fail.
  std::string logFile = root.path() + "/no such folder/clocktrim.log";
  std::string out = root.path() + "/out.txt";
  enbtest::PeerProcess program(CLOCKTRIM, {logFile}, {{"ENB_ROOT", root.path()}}, out);
  EXPECT_EQ(program.waitExit(std::chrono::seconds(20)), 1);
  EXPECT_NE(enbtest::readFile(out).find("clocktrim: cannot create the log file \"" + logFile +
                                        "\": No such file or directory\n"),
            std::string::npos)
      << enbtest::readFile(out);
}

TEST(ClocktrimProgram, CorrectsTheOscillatorThroughTheRadioSocketAtScaledTime) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeFile("/tmpfs/TVX_RF_CONFIG.txt", "bandwidth=10\ndacoffset=30000\n"));
  ASSERT_TRUE(root.writeScript("/usr/bin/oct-linux-csr", "exec " + enbtest::shellQuoted(CSR_STUB) + " \"$@\"\n"));
  ASSERT_TRUE(root.makeDir("/tmp"));
  std::string statePath = root.pathOf("/oscillator.state");
  Sim::OscillatorState state;
  state.dac = 30000;
  state.params.offsetPpm = 0.2;  // reading about 61: big steps, then small ones
  state.params.noiseTicks = 0.3;
  state.start = Sim::wallSeconds();
  // The model runs 1000 times faster than the wall clock, and CLOCKTRIM_TIME_SCALE below divides
  // the servo's waits by the same number. The two must agree, or the servo would sample at the
  // wrong model times. An hour's rest takes 3.6 s.
  state.scale = 1000;
  ASSERT_TRUE(Sim::saveOscillatorState(statePath, state));
  RadioStandIn radio(root.pathOf("/tmp/RF_msg_center"), statePath);
  ASSERT_TRUE(radio.ok());
  std::string logFile = root.pathOf("/clocktrim.log");
  enbtest::PeerProcess program(CLOCKTRIM, {logFile},
                               {{"ENB_ROOT", root.path()}, {"OSCILLATOR_STATE", statePath}, {"CLOCKTRIM_TIME_SCALE", "1000"}});
  // Settled: the DAC moved and the model's error reads inside the dead band.
  bool settled = false;
  // Polls for at least 60 s in all (1200 times 50 ms) and stops as soon as the state fits.
  for (int i = 0; i < 1200 && !settled; ++i) {
    usleep(50000);
    Sim::OscillatorState now;
    if (Sim::loadOscillatorState(statePath, now) && now.dac != 30000) {
      double reading = Sim::modelAtNow(now).frequencyErrorPpm() * 30720.0 * 1000 * 1e-6 * 10;
      // The DAC moves before its value is recorded, so a look between the two finds them
      // different; the loop simply tries again.
      settled = std::fabs(reading) <= 5.0 && enbtest::readFile(root.pathOf("/tmp/last_offset.txt")) ==
                                                 std::to_string(now.dac) + "\n";
    }
  }
  EXPECT_TRUE(settled) << enbtest::readFile(logFile);
  EXPECT_GT(radio.requests(), 5);
  std::string log = enbtest::readFile(logFile);
  EXPECT_EQ(log.rfind(std::string(41, '#') + "\n\nclocktrim Version 0.0.0.8\n", 0), 0u);
  EXPECT_NE(log.find("[RF_Client] Set Dac_offset="), std::string::npos);
  EXPECT_NE(log.find("1pps source checked"), std::string::npos);
}

// The real program against radioctl on its models: command 1 prepares the radio, then the
// servo's corrections reach the DAC model through the control socket, and the oscillator
// (read by the CSR tool stub from that DAC) settles.
TEST(ClocktrimProgram, CorrectsTheDacOfRadioctlOnItsModels) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "radioctl maps the arena at its fixed address, which ThreadSanitizer reserves";
#endif
  const char* source = std::getenv("ENB_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  enbtest::TempRoot root;
  for (const char* dir : {"/tmp", "/tmpfs", "/var/log", "/etc", "/sim"}) ASSERT_TRUE(root.makeDir(dir));
  // The root needs something at these two paths for radioctl to run, and recording scripts take
  // the place of the system programs.
  ASSERT_TRUE(root.writeRecordingScript("/usr/bin/oct-linux-memory"));
  ASSERT_TRUE(root.writeRecordingScript("/bin/mknod"));
  ASSERT_TRUE(root.writeFile("/etc/startup.cfg", "a b c d 7 tddspecialsubframe\n"));
  ASSERT_TRUE(root.writeFile("/tmpfs/TVX_RF_CONFIG.txt", enbtest::readFile(std::string(source) +
                                                                          "/radio/sim/boards/band40-tdd.cfg")));
  ASSERT_TRUE(root.writeFile("/sim/setup", "board=" + std::string(source) + "/radio/sim/boards/band40.txt\noutput=" +
                                               root.pathOf("/sim/output") + "\ndac=" + root.pathOf("/sim/dac") + "\n"));
  // A private arena for the radio simulator, removed at the end.
  const std::string arena = "/enb-clocktrim-test-" + std::to_string(getpid());
  struct ArenaRemover {
    std::string name;
    ~ArenaRemover() { shm_unlink(name.c_str()); }
  } remover{arena};
  // Declared after the remover, so this process object is destroyed before the arena's name is
  // unlinked.
  enbtest::PeerProcess radio(RADIOCTL_SIM, {root.pathOf("/sim/setup")},
                             {{"ENB_ROOT", root.path()}, {"OCTEON_ARENA", arena}, {"OCTEON_ARENA_SIZE", "268435456"}});
  // Command 1, as the radio start script sends it.
  std::string reply;
  // The socket appears only once radioctl is up, so connecting is tried again for about 10 s, each
  // time with a new descriptor.
  for (int i = 0; i < 200 && reply.empty(); ++i) {
    usleep(50000);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", root.pathOf("/tmp/RF_msg_center").c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      rfmsg::RfRequestBytes init = rfmsg::rfEncodeRequest(rfmsg::kRfInit, 0, "/tmpfs/TVX_RF_CONFIG.txt");
      ASSERT_EQ(send(fd, init.data(), init.size(), 0), static_cast<ssize_t>(init.size()));
      char buf[1024];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
  }
  ASSERT_NE(reply.find("Success"), std::string::npos) << reply << enbtest::readFile(root.pathOf("/sim/output"));
  std::string config = root.readFile("/tmpfs/TVX_RF_CONFIG.txt");
  // The file is read again after command 1, and 10 is the length of "dacoffset=", so atoi starts
  // at the first digit.
  int dac0 = std::atoi(config.c_str() + config.find("dacoffset=") + 10);
  ASSERT_GE(dac0, 10000) << config;
  // The oscillator: 0.1 ppm fast at the DAC value the radio started with.
  std::string statePath = root.pathOf("/sim/oscillator.state");
  Sim::OscillatorState state;
  // Centring the model on the radio's own start value makes the 0.1 ppm error hold there. At a
  // span of 61440 this reads 0.1 * 614.4, about 61, well outside the dead band.
  state.params.centreDac = dac0;
  state.params.offsetPpm = 0.1;
  state.params.noiseTicks = 0.3;
  state.start = Sim::wallSeconds();
  state.scale = 1000;
  ASSERT_TRUE(Sim::saveOscillatorState(statePath, state));
  ASSERT_TRUE(root.writeScript("/usr/bin/oct-linux-csr", "exec " + enbtest::shellQuoted(CSR_STUB) + " \"$@\"\n"));
  std::string logFile = root.pathOf("/clocktrim.log");
  enbtest::PeerProcess program(CLOCKTRIM, {logFile},
                               {{"ENB_ROOT", root.path()}, {"OSCILLATOR_STATE", statePath},
                                {"OSCILLATOR_DAC_FILE", root.pathOf("/sim/dac")}, {"OSCILLATOR_CLOCKSPEED", "61440"},
                                {"CLOCKTRIM_TIME_SCALE", "1000"}});
  bool settled = false;
  for (int i = 0; i < 1200 && !settled; ++i) {
    usleep(50000);
    int dac = std::atoi(root.readFile("/sim/dac").c_str());
    // A fresh model at time 0 with the DAC value from radioctl's file gives the error that this
    // value leaves.
    Sim::OscillatorModel m(state.params);
    m.setDac(dac);
    double reading = m.frequencyErrorPpm() * 61440.0 * 1000 * 1e-6 * 10;
    // Three things must hold at once: the DAC has moved from its start, its error is inside the
    // dead band, and the servo's record names the same value that reached the radio.
    settled = dac != dac0 && std::fabs(reading) <= 5.0 &&
              root.readFile("/tmp/last_offset.txt") == std::to_string(dac) + "\n";
  }
  EXPECT_TRUE(settled) << "DAC " << root.readFile("/sim/dac") << "\n" << enbtest::readFile(logFile);
  EXPECT_NE(enbtest::readFile(logFile).find("[RF_Client] Set Dac_offset="), std::string::npos);
}

}  // namespace
