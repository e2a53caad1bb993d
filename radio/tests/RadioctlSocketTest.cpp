// radioctl_sim as a separate process in a temporary root, spoken to through its control
// socket as a peer: replies, register traces, tool runs and the monitor.

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "radio/RfMsgCenter.h"
#include "radio/tests/RadioFixture.h"
#include "radio/tests/SocketClient.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using radiotest::connectTo;

const char kBand40Tdd[] =
    "band=40\nbandwidth=20\nduplexmode=TDD\ndlearfcn=39150\nulearfcn=39150\nsyncby=gps\nepaidx=2\nrspower=-7\n"
    "rxgain=35\ntxoffsetshift=0\nrxoffsetshift=0\n";
const char kBand3Fdd[] =
    "band=3\nbandwidth=10\nduplexmode=FDD\ndlearfcn=1575\nulearfcn=19575\nsyncby=internal\nepaidx=2\nrspower=-10\n"
    "rxgain=30\ntxoffsetshift=0\nrxoffsetshift=0\n";
const char kConfig[] = "/tmpfs/TVX_RF_CONFIG.txt";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class RadioctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    for (const char* dir : {"/tmp", "/tmpfs", "/var/log", "/etc"}) root_.makeDir(dir);
    root_.writeRecordingScript("/usr/bin/oct-linux-memory");
    root_.writeRecordingScript("/bin/mknod");
    root_.writeFile("/etc/startup.cfg", "a b c d 7 tddspecialsubframe\n");
    root_.writeFile("/sim/temp_rf", "25\n");
  }
  // The simulator maps a shared-memory arena for its register bus: one of this test's own,
  // removed at the end (the default name would be shared with every other program and left
  // behind).
  void TearDown() override {
    sim_.reset();
    shm_unlink(arena_.c_str());
  }

  // Starts the simulator with the board and further setup lines.
  void start(const char* board, const std::string& extra = "", const char* config = kBand40Tdd) {
    root_.remove(rfmsg::kRfSocketPath);
    std::string setup = "trace=" + root_.pathOf("/sim/trace") + "\nsyslog=" + root_.pathOf("/sim/syslog") +
                        "\ndac=" + root_.pathOf("/sim/dac") + "\noutput=" + root_.pathOf("/sim/output") +
                        "\ntemp_rf_file=" + root_.pathOf("/sim/temp_rf") + "\n" + extra;
    if (board != nullptr) {
      root_.writeFile("/sim/board.txt", board);
      setup += "board=" + root_.pathOf("/sim/board.txt") + "\n";
    }
    root_.writeFile("/sim/setup", setup);
    root_.writeFile(kConfig, config);
    sim_ = std::make_unique<enbtest::PeerProcess>(RADIOCTL_SIM, std::vector<std::string>{root_.pathOf("/sim/setup")},
                                                  std::vector<std::pair<std::string, std::string>>{
                                                      {"ENB_ROOT", root_.path()}, {"RADIOCTL_RECV_TIMEOUT_MS", receiveTimeoutMs_}, {"OCTEON_ARENA", arena_}});
    int exited = -1;
    ASSERT_TRUE(waitUntil([&] {
      return root_.exists(rfmsg::kRfSocketPath) || (exited = sim_->waitExit(std::chrono::milliseconds(0))) != -1;
    }));
    ASSERT_EQ(exited, -1) << "radioctl_sim ended with " << exited << ": " << root_.readFile("/sim/output");
  }

  int connectSocket() {
    if (!root_.exists(rfmsg::kRfSocketPath)) return -1;
    return connectTo(root_.pathOf(rfmsg::kRfSocketPath));
  }

  // Sends raw bytes (then ends the sending side when `finish`) and reads the reply to EOF.
  std::string exchange(const std::vector<std::uint8_t>& bytes, bool finish = true) {
    int fd = -1;
    waitUntil([&] { return (fd = connectSocket()) >= 0; });
    EXPECT_GE(fd, 0);
    if (fd < 0) return "<no connection>";
    if (!bytes.empty()) {
      EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    if (finish) shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[2048];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return reply;
  }

  std::string ask(int command, int value = 0, const std::string& path = "") {
    auto bytes = rfmsg::rfEncodeRequest(command, value, path);
    return exchange(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  std::string init() { return ask(rfmsg::kRfInit, 0, kConfig); }

  std::vector<std::string> chipWrites() {
    std::vector<std::string> writes;
    for (const auto& line : linesOf(root_.readFile("/sim/trace")))
      if (line[0] == 'W') writes.push_back(line);
    return writes;
  }
  std::vector<std::string> toolRuns() { return linesOf(root_.readFile("/usr/bin/oct-linux-memory.calls")); }
  void clearRecords() {
    root_.writeFile("/sim/trace", "");
    root_.writeFile("/usr/bin/oct-linux-memory.calls", "");
  }

  enbtest::TempRoot root_;
  std::unique_ptr<enbtest::PeerProcess> sim_;
  std::string receiveTimeoutMs_ = "300";  // RADIOCTL_RECV_TIMEOUT_MS of the next start
  std::string arena_ = "/radioctl-test-" + std::to_string(getpid());
};

// A control socket the program cannot make ends it with status 1 and a line that names the
// socket's path and why: a root without its /tmp folder, and a root so deep that the path
// does not fit a socket address.
TEST_F(RadioctlTest, ASocketItCannotMakeIsNamedWithItsReason) {
  const std::string deep = "/" + std::string(100, 'd');
  struct Case {
    std::string root;  // ENB_ROOT, inside the test's root
    std::string reason;
  };
  std::vector<Case> cases = {
      {"/bare", "No such file or directory"},
      {deep, "the path has " + std::to_string(root_.pathOf(deep).size() + std::strlen(rfmsg::kRfSocketPath)) +
                 " bytes, a socket's at most 107"},
  };
  // A root whose socket path has 108 bytes exactly, one too many with its ending NUL (where the
  // temporary folder leaves room for it).
  const std::size_t around = root_.path().size() + 1 + std::strlen(rfmsg::kRfSocketPath);
  if (around < 108) cases.push_back({"/" + std::string(108 - around, 'e'), "the path has 108 bytes, a socket's at most 107"});
  root_.writeFile("/sim/setup", "trace=" + root_.pathOf("/sim/trace") + "\noutput=" + root_.pathOf("/sim/output") +
                                    "\ndac=" + root_.pathOf("/sim/dac") + "\nsyslog=" + root_.pathOf("/sim/syslog") + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    ASSERT_TRUE(root_.makeDir(c.root));
    root_.writeFile("/sim/output", "");
    enbtest::PeerProcess sim(RADIOCTL_SIM, {root_.pathOf("/sim/setup")},
                             {{"ENB_ROOT", root_.pathOf(c.root)}, {"OCTEON_ARENA", arena_}});
    EXPECT_EQ(sim.waitExit(std::chrono::seconds(60)), 1);
    std::string output = root_.readFile("/sim/output");
    std::string want = "Server: bind() failed for " + root_.pathOf(c.root) + rfmsg::kRfSocketPath + ": " + c.reason + "\n";
    EXPECT_NE(output.find(want), std::string::npos) << want << "\n" << output;
  }
}

TEST_F(RadioctlTest, CommandsAnswerTheirTextsInEveryState) {
  start(radiotest::kBand40Board);
  struct Step {
    int command, value;
    std::string reply;
  } steps[] = {
      {2, 39150, "Set params fail , RF init first.\n"},
      {0, 0, "Set params fail , RF init first.\n"},
      {1, 0, " RF Init Success\n"},
      {0, 0, "Set Params Fail , Unknown Command\n"},
      {15, 0, "Set Params Fail , Unknown Command\n"},
      {-1, 0, "Set Params Fail , Unknown Command\n"},
      {5, 35, "Set Rx Gain=35 Success\n"},
      {5, 60, "Set Rx Gain=60 Fail , range[0,50] \n"},
      {5, 51, "Set Rx Gain=51 Fail , range[0,50] \n"},
      {5, -1, "Set Rx Gain=-1 Fail , range[0,50] \n"},
      {5, 0, "Set Rx Gain=0 Success\n"},
      {6, 0, "SRS_RSSI_OFFSET:0\n"},
      {5, 50, "Set Rx Gain=50 Success\n"},
      {6, 0, "SRS_RSSI_OFFSET:-500\n"},
      {5, 35, "Set Rx Gain=35 Success\n"},
      {6, 0, "SRS_RSSI_OFFSET:-350\n"},
      {5, 20, "Set Rx Gain=20 Success\n"},
      {6, 0, "SRS_RSSI_OFFSET:-200\n"},  // the gain set last
      {5, 35, "Set Rx Gain=35 Success\n"},
      {7, 10000, "Set Dac_offset=10000 Success\n"},
      {7, 49800, "Set Dac_offset=49800 Success\n"},
      {7, 9999, "Set Dac_offset=9999 Fail ,range[10000,49800]\n"},
      {7, 49801, "Set Dac_offset=49801 Fail ,range[10000,49800]\n"},
      {9, 7, "Set EPA_index=7 Success\n"},
      {9, 8, "Set EPA_index=8 Fail , range[0,7]\n"},
      {9, 0, "Set EPA_index=0 Success\n"},
      {9, -1, "Set EPA_index=-1 Fail , range[0,7]\n"},
      {9, 2, "Set EPA_index=2 Success\n"},
      {8, 0, "Driver Version: 1.0.2.1\nSupport Tx temperature compensate\nSupport Rx temperature compensate\n"},
      {10, 0, "Temperature(BB/RF): 30,25 degree\n"},
      {11, 0,
       "model number: KOVRAL-101_RF_SB40_ADI \nserial number: SN0000000000AA\nGPS integrated: Yes \n"
       "frequency bands supported: 40\ntransmission power capability: 24 dBm\n"},
      {12, 0, "RSSI:-100.00,-100.00\n"},
      {13, 0, "Stop Spi event\n"},
      {14, 0, "Start Spi event\n"},
      {4, -7, "Set Reference Signal Power=-7 Success\n"},
      {4, 10, "Over Hardware Spec , Change Reference Signal Power to -3.790000\n"},
      {4, -58, "Over Hardware Spec , Change Reference Signal Power to -57.790001\n"},  // -30.21 dBm: below the table
      {4, -57, "Set Reference Signal Power=-57 Success\n"},
      {4, -7, "Set Reference Signal Power=-7 Success\n"},
      {2, 39150, "Set DL_Earfcn=39150 Success\n"},
      {2, 38650, "Set DL_Earfcn=38650 Fail , out of bound\n"},
      {3, 39200, "Set UL_Earfcn=39200 Success\n"},
      {3, 39700, "Set UL_Earfcn=39700 Fail , out of bound\n"},
  };
  for (const auto& s : steps) {
    std::string reply = s.command == 1 ? init() : ask(s.command, s.value);
    EXPECT_EQ(reply, s.reply) << "command " << s.command << " value " << s.value;
  }
  EXPECT_EQ(root_.readFile("/sim/dac"), "49800\n");
  EXPECT_EQ(root_.readFile(kConfig),
            "band=40\nbandwidth=20\nduplexmode=TDD\ndlearfcn=39150\nulearfcn=39150\nepaidx=2\nrspower=-7\nrxgain=35\n"
            "syncby=gps\ntxoffsetshift=0\nrxoffsetshift=0\ndacoffset=35000\n");
}

// Refused values change neither the chip nor the parameters.
TEST_F(RadioctlTest, RegisterTracesOfSettingsAndRefusals) {
  start(radiotest::kBand40Board);
  ASSERT_EQ(init(), " RF Init Success\n");
  // A TDD initialisation turns both power amplifiers on before it tunes.
  EXPECT_NE(root_.readFile("/sim/output").find("Tx1 PA and Tx2 PA both on.\n"), std::string::npos);
  ASSERT_EQ(ask(7, 30000), "Set Dac_offset=30000 Success\n");
  struct Case {
    int command, value;
    std::vector<std::string> writes;
    std::size_t toolRuns;
  } cases[] = {
      {5, 35, {"W 0x109 0x23", "W 0x10c 0x23"}, 0},
      {5, 60, {}, 0},
      {7, 9999, {}, 0},
      {9, 8, {}, 0},
      {9, 7, {}, 0},
      {2, 38650, {}, 30},  // refused in TDD: events stopped and started again, chip untouched
      {3, 39700, {}, 30},
      {13, 0, {}, 15},
      {14, 0, {}, 15},
  };
  for (const auto& c : cases) {
    clearRecords();
    ask(c.command, c.value);
    EXPECT_EQ(chipWrites(), c.writes) << c.command << "/" << c.value;
    EXPECT_EQ(toolRuns().size(), c.toolRuns) << c.command << "/" << c.value;
  }
  EXPECT_EQ(ask(6), "SRS_RSSI_OFFSET:-350\n");
  EXPECT_EQ(root_.readFile("/sim/dac"), "30000\n");
  // Of the other commands only the RSSI reading stops and starts the TDD events around it.
  for (const auto& [command, runs] :
       {std::pair<int, std::size_t>{4, 0}, {6, 0}, {8, 0}, {10, 0}, {11, 0}, {12, 30}, {5, 0}}) {
    clearRecords();
    ask(command, command == 4 ? -7 : command == 5 ? 35 : 0);
    EXPECT_EQ(toolRuns().size(), runs) << "command " << command;
  }
}

TEST_F(RadioctlTest, TddEventsStopModeFirstAndStartModeLast) {
  start(radiotest::kBand40Board);
  clearRecords();
  ASSERT_EQ(init(), " RF Init Success\n");
  // The initialisation stops the events before it tunes and starts them after.
  auto initRuns = toolRuns();
  ASSERT_EQ(initRuns.size(), 30u);
  EXPECT_EQ(initRuns[0], "-w 4 0x83000134 0x0");
  EXPECT_EQ(initRuns[10], "-w 4 0x830000F8 0x0");
  EXPECT_EQ(initRuns[19], "-w 4 0x83000134 0x300");
  EXPECT_EQ(initRuns[29], "-w 4 0x830000F8 0x30303");
  clearRecords();
  ASSERT_EQ(ask(2, 39150), "Set DL_Earfcn=39150 Success\n");
  auto runs = toolRuns();
  ASSERT_EQ(runs.size(), 30u);
  EXPECT_EQ(runs[0], "-w 4 0x83000134 0x0");   // receive-to-transmit 1: mode word first
  EXPECT_EQ(runs[2], "-w 4 0x83000128 0x1e");  // register words cleared to 0x1e, not 0
  EXPECT_EQ(runs[10], "-w 4 0x830000F8 0x0");
  EXPECT_EQ(runs[19], "-w 4 0x83000134 0x300");  // started: mode word last
  EXPECT_EQ(runs[29], "-w 4 0x830000F8 0x30303");
  EXPECT_EQ(runs[25], "-w 4 0x830000E8 0xb3b4");  // 46004 with GPS sync at 20 MHz
  // The chip was retuned between the stop and the start.
  auto writes = chipWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(), "W 0x273 0x46"), writes.end());
}

TEST_F(RadioctlTest, ShortNulLessSilentAndDoubleRequests) {
  start(radiotest::kBand40Board);
  ASSERT_EQ(init(), " RF Init Success\n");
  // Eight bytes: command 6, not whole: refused.
  EXPECT_EQ(exchange({0, 0, 0, 6, 0, 0, 0, 0}), "Set Params Fail , request of 8 bytes, 144 expected\n");
  // Nothing at all: the connection closes without a reply.
  EXPECT_EQ(exchange({}), "");
  // A path of 100 bytes without NUL, and paths outside the configuration folder.
  auto noNul = rfmsg::rfEncodeRequest(1, 0);
  std::memset(noNul.data() + rfmsg::kRfPathOffset, 'a', rfmsg::kRfPathSize);
  EXPECT_EQ(exchange(std::vector<std::uint8_t>(noNul.begin(), noNul.end())), "[ERROR] TVX_CONFIG_FILE path refused\nRF Init Fail\n");
  for (const char* path : {"/etc/startup.cfg", "/tmpfs/../etc/startup.cfg", "/tmpfs/", "tmpfs/TVX_RF_CONFIG.txt",
                           "/tmpfs/TVX_RF_CONFIG.txt/", "/tmpfs/./TVX_RF_CONFIG.txt", "/tmpfs//TVX_RF_CONFIG.txt",
                           "/tmpfs/sub/../TVX_RF_CONFIG.txt", "/tmpfs/..", "/tmpfs/."})
    EXPECT_EQ(ask(1, 0, path), "[ERROR] TVX_CONFIG_FILE path refused\nRF Init Fail\n") << path;
  EXPECT_EQ(ask(6), "Set params fail , RF init first.\n");
  // A path of 99 characters, the most the request holds, is taken whole.
  const std::string longest = "/tmpfs/" + std::string(rfmsg::kRfPathSize - 1 - 7, 'c');
  root_.writeFile(longest, kBand40Tdd);
  EXPECT_EQ(ask(1, 0, longest), " RF Init Success\n");
  ASSERT_EQ(init(), " RF Init Success\n");
  // The reserved bytes, a value and a path where the command takes none change nothing.
  auto filled = rfmsg::rfEncodeRequest(6, 12345, "/etc/startup.cfg");
  std::memset(filled.data() + rfmsg::kRfReservedOffset, 0xFF, rfmsg::kRfPathOffset - rfmsg::kRfReservedOffset);
  EXPECT_EQ(exchange(std::vector<std::uint8_t>(filled.begin(), filled.end())), "SRS_RSSI_OFFSET:-350\n");
  // Two requests on one connection: only the first is answered.
  auto first = rfmsg::rfEncodeRequest(6, 0), second = rfmsg::rfEncodeRequest(8, 0);
  std::vector<std::uint8_t> both(2 * rfmsg::kRfRequestSize);
  std::memcpy(both.data(), first.data(), rfmsg::kRfRequestSize);
  std::memcpy(both.data() + rfmsg::kRfRequestSize, second.data(), rfmsg::kRfRequestSize);
  EXPECT_EQ(exchange(both), "SRS_RSSI_OFFSET:-350\n");
  // A silent client holds the service only until its receive time-out.
  int silent = connectSocket();
  ASSERT_GE(silent, 0);
  EXPECT_EQ(ask(10), "Temperature(BB/RF): 30,25 degree\n");
  char byte;
  EXPECT_EQ(recv(silent, &byte, 1, 0), 0);
  close(silent);
}

TEST_F(RadioctlTest, EarfcnsOutsideTheChannelRangeAreRefusedOnEveryBand) {
  struct Board {
    const char* board;
    const char* config;
    int dl, ul;
  } const boards[] = {{radiotest::kBand40Board, kBand40Tdd, 39150, 39150},
                      {radiotest::kBand3Board, kBand3Fdd, 1575, 19575}};
  for (const auto& b : boards) {
    start(b.board, "", b.config);
    ASSERT_EQ(init(), " RF Init Success\n");
    for (int earfcn : {INT_MIN, INT_MIN + 1, -1, 262144, INT_MAX - 17999, INT_MAX}) {
      EXPECT_EQ(ask(2, earfcn), "Set DL_Earfcn=" + std::to_string(earfcn) + " Fail , out of bound\n") << earfcn;
      EXPECT_EQ(ask(3, earfcn), "Set UL_Earfcn=" + std::to_string(earfcn) + " Fail , out of bound\n") << earfcn;
    }
    EXPECT_EQ(ask(2, b.dl), "Set DL_Earfcn=" + std::to_string(b.dl) + " Success\n") << "still serving";
    EXPECT_EQ(ask(3, b.ul), "Set UL_Earfcn=" + std::to_string(b.ul) + " Success\n");
    sim_.reset();
  }
}

TEST_F(RadioctlTest, OnlyWholeRequestsAreCarriedOut) {
  start(radiotest::kBand40Board);
  ASSERT_EQ(init(), " RF Init Success\n");
  ASSERT_EQ(ask(7, 20000), "Set Dac_offset=20000 Success\n");
  auto dac = rfmsg::rfEncodeRequest(7, 30000);  // value 0x00007530
  for (std::size_t size : {1u, 4u, 7u, 8u, 143u}) {
    EXPECT_EQ(exchange(std::vector<std::uint8_t>(dac.begin(), dac.begin() + static_cast<long>(size))),
              "Set Params Fail , request of " + std::to_string(size) + " bytes, 144 expected\n")
        << size;
    EXPECT_EQ(root_.readFile("/sim/dac"), "20000\n") << size << " bytes changed the DAC";
  }
  // Cut short by the time-out rather than by the client: refused too.
  int fd = connectSocket();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, dac.data(), 7, MSG_NOSIGNAL), 7);
  char reply[128];
  ssize_t n = recv(fd, reply, sizeof(reply), 0);
  close(fd);
  EXPECT_EQ(std::string(reply, n > 0 ? static_cast<std::size_t>(n) : 0u), "Set Params Fail , request of 7 bytes, 144 expected\n");
  // A whole request in pieces is one request.
  fd = connectSocket();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, dac.data(), 7, MSG_NOSIGNAL), 7);
  ASSERT_EQ(send(fd, dac.data() + 7, dac.size() - 7, MSG_NOSIGNAL), static_cast<ssize_t>(dac.size() - 7));
  n = recv(fd, reply, sizeof(reply), 0);
  close(fd);
  EXPECT_EQ(std::string(reply, n > 0 ? static_cast<std::size_t>(n) : 0u), "Set Dac_offset=30000 Success\n");
  EXPECT_EQ(root_.readFile("/sim/dac"), "30000\n");
}

TEST_F(RadioctlTest, SilentClientsDelayNoOne) {
  receiveTimeoutMs_ = "120000";  // far longer than the test may take: only serving around them passes
  start(radiotest::kBand40Board);
  ASSERT_EQ(init(), " RF Init Success\n");
  std::vector<int> silent;
  for (int i = 0; i < 6; ++i) {
    silent.push_back(connectSocket());
    ASSERT_GE(silent.back(), 0);
  }
  auto partial = rfmsg::rfEncodeRequest(7, 30000);
  ASSERT_EQ(send(silent.back(), partial.data(), 100, MSG_NOSIGNAL), 100);  // one stops half-way
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ask(10), "Temperature(BB/RF): 30,25 degree\n") << "request " << i;
  // The silent ones are still waiting (not closed to make way): the answers came around them.
  for (int fd : silent) {
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(fd);
  }
  // More waiting connections than the server keeps: the oldest are closed, service goes on.
  std::vector<int> many;
  for (int i = 0; i < 40; ++i) many.push_back(connectSocket());
  EXPECT_EQ(ask(8).compare(0, 16, "Driver Version: "), 0);
  // The oldest is closed (its reader sees the end, not a connection left open); having sent
  // nothing, it gets no reply.
  std::string oldest;
  char buffer[256];
  ssize_t n;
  while ((n = recv(many.front(), buffer, sizeof buffer, 0)) > 0) oldest.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0) << "the oldest connection was left open";
  EXPECT_EQ(oldest, "");
  for (int fd : many) close(fd);
}

// Sixteen connections wait side by side: a seventeenth closes the oldest, and no earlier; the
// operation log says so, as it says each request refused for its length.
TEST_F(RadioctlTest, SixteenConnectionsWaitAndTheSeventeenthClosesTheOldest) {
  receiveTimeoutMs_ = "120000";
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && cat \"$(dirname \"$0\")/rf_log\"\nexit 0\n");
  root_.writeFile("/bin/rf_log", "0\n");
  start(radiotest::kBand40Board);
  ASSERT_EQ(init(), " RF Init Success\n");
  root_.writeFile("/bin/rf_log", "1\n");
  const std::string closedLine = "[ERROR][handleRFdriverSocket] too many connections waiting, the oldest closed\n";
  auto logged = [&](const std::string& line) {
    const std::string log = root_.readFile("/var/log/RF_LOG.txt");
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(exchange({0, 0, 0, 6, 0, 0, 0, 0}), "Set Params Fail , request of 8 bytes, 144 expected\n");
  EXPECT_EQ(logged("[ERROR][handleRFdriverSocket] request of 8 bytes refused, 144 expected\n"), 1);
  auto stillOpen = [](int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == -1 && errno == EAGAIN;
  };
  std::vector<int> silent;
  for (int i = 0; i < 15; ++i) {
    silent.push_back(connectSocket());
    ASSERT_GE(silent.back(), 0);
  }
  ASSERT_EQ(ask(10), "Temperature(BB/RF): 30,25 degree\n");  // the sixteenth
  EXPECT_TRUE(stillOpen(silent.front())) << "closed with sixteen waiting";
  EXPECT_EQ(logged(closedLine), 0);
  silent.push_back(connectSocket());
  ASSERT_GE(silent.back(), 0);
  ASSERT_EQ(ask(10), "Temperature(BB/RF): 30,25 degree\n");  // the seventeenth
  char byte;
  EXPECT_EQ(recv(silent.front(), &byte, 1, MSG_DONTWAIT), 0) << "the oldest was left open";
  EXPECT_TRUE(stillOpen(silent[1]));
  EXPECT_EQ(logged(closedLine), 1);
  for (int fd : silent) close(fd);
}

TEST_F(RadioctlTest, SocketIsForItsOwnerAndGroupOnly) {
  start(radiotest::kBand40Board);
  struct stat st {};
  ASSERT_EQ(stat(root_.pathOf(rfmsg::kRfSocketPath).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to try another user";
  // Another user (nobody) gets no answer: refused by the socket's mode, or by the peer check.
  std::string path = root_.pathOf(rfmsg::kRfSocketPath);
  auto request = rfmsg::rfEncodeRequest(rfmsg::kRfGetVersion, 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = connectTo(path);
    if (fd < 0) _exit(0);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) _exit(0);
    shutdown(fd, SHUT_WR);
    char byte;
    _exit(recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // With the socket's mode opened to all, the peer check alone keeps the other user out: it
  // connects, and its request is closed unanswered, the refusal told in the operation log.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(root_.path().c_str(), 0711), 0);  // the folders on the way let it pass
  ASSERT_EQ(chmod(root_.pathOf("/tmp").c_str(), 0711), 0);
  const std::string refusedLine = "[ERROR][handleRFdriverSocket] peer refused\n";
  auto refusals = [&] {
    const std::string log = root_.readFile("/var/log/RF_LOG.txt");
    int n = 0;
    for (auto at = log.find(refusedLine); at != std::string::npos; at = log.find(refusedLine, at + 1)) ++n;
    return n;
  };
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");  // the operation log on
  const int refusedBefore = refusals();
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = connectTo(path);
    if (fd < 0) _exit(4);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) _exit(0);
    shutdown(fd, SHUT_WR);
    char byte;
    _exit(recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's request was answered: " << status;
  EXPECT_EQ(refusals() - refusedBefore, 1) << "the refusal is told in the operation log";
  EXPECT_EQ(ask(6), "Set params fail , RF init first.\n");  // the service still answers its own user
}

TEST_F(RadioctlTest, FailedInitialisationsSayWhyAndLeaveTheServiceUninitialised) {
  start(nullptr);  // erased board EEPROM: no calibration
  std::string bad = kBand40Tdd;
  bad.replace(bad.find("bandwidth=20"), 12, "bandwidth=7");
  struct Case {
    std::string config;
    std::string reply;
  } cases[] = {
      {"", "[ERROR] TVX_CONFIG_FILE doesn't exsit\nRF Init Fail\n"},
      {bad, " bandwidth information illegal\nRF Init Fail\n"},
      {kBand40Tdd, "No RF calibration file , Init Failed\nRF Init Fail\n"},
  };
  for (const auto& c : cases) {
    if (c.config.empty()) {
      root_.remove(kConfig);
    } else {
      root_.writeFile(kConfig, c.config);
    }
    EXPECT_EQ(init(), c.reply);
    EXPECT_EQ(ask(6), "Set params fail , RF init first.\n");
  }
  EXPECT_NE(root_.readFile("/sim/output").find("No RF calibration file , Init Failed\n"), std::string::npos);
}

// A reference-signal power whose total over the carrier exceeds the board's capability is taken
// with a warning that says so (10 MHz: 600 resource elements, +27.8 dB). The capability is the
// calibration's limit for the band (18 dBm here) where that is below the model's own (20 dBm).
TEST_F(RadioctlTest, AReferenceSignalPowerAboveTheBoardsCapabilityIsWarnedOf) {
  std::string board = radiotest::kBand3Board;
  board.replace(board.find("maxpower=20"), 11, "maxpower=18");
  start(board.c_str(), "", kBand3Fdd);
  ASSERT_EQ(init(), " RF Init Success\n");
  const std::string warning = "[WARNING] Reference Signal Power -5 dBm per RE is 22.8 dBm over 10 MHz, above the "
                              "board's transmission power capability of 18 dBm\n";
  EXPECT_EQ(root_.readFile("/sim/output").find("[WARNING] Reference Signal Power"), std::string::npos)
      << "-10 dBm per RE is 17.8 dBm";
  EXPECT_EQ(ask(4, -5), "Set Reference Signal Power=-5 Success\n");
  EXPECT_TRUE(waitUntil([&] { return root_.readFile("/sim/output").find(warning) != std::string::npos; }))
      << root_.readFile("/sim/output");
  EXPECT_EQ(ask(4, -10), "Set Reference Signal Power=-10 Success\n");
  EXPECT_NE(ask(11).find("transmission power capability: 18 dBm"), std::string::npos);
  std::string output = root_.readFile("/sim/output");
  EXPECT_EQ(output.find("[WARNING] Reference Signal Power -10"), std::string::npos) << output;
}

// The board information of the TDD bands at both ends of 33..48: GPS integrated, the band the
// calibration names.
TEST_F(RadioctlTest, BoardInformationOfTheTddBandsAtBothEnds) {
  const struct {
    int band, earfcn, freq;  // freq in 10 kHz
  } rows[] = {{33, 36100, 191000}, {48, 55990, 362500}};
  for (const auto& r : rows) {
    const std::string band = std::to_string(r.band), freq = std::to_string(r.freq);
    std::string board = "model=KOVRAL-101_RF_SB" + band + "_ADI\nhardware=V00\ndac=35000\nversion=2\nband " + band +
                        " maxpower=24\n";
    for (const char* ant : {"0", "1"}) {
      board += std::string("tx ant=") + ant + " bw=10 temp=25 freq=" + freq + " power=230 reg=100 slope=400\n";
      board += std::string("rx ant=") + ant + " bw=10 temp=25 freq=" + freq + " gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n";
    }
    std::string config = kBand40Tdd;
    config.replace(config.find("band=40\nbandwidth=20"), 20, "band=" + band + "\nbandwidth=10");
    config.replace(config.find("dlearfcn=39150\nulearfcn=39150"), 29,
                   "dlearfcn=" + std::to_string(r.earfcn) + "\nulearfcn=" + std::to_string(r.earfcn));
    sim_.reset();
    start(board.c_str(), "", config.c_str());
    ASSERT_EQ(init(), " RF Init Success\n") << band;
    const std::string info = ask(11);
    EXPECT_NE(info.find("GPS integrated: Yes \n"), std::string::npos) << band << "\n" << info;
    EXPECT_NE(info.find("frequency bands supported: " + band + "\n"), std::string::npos) << band << "\n" << info;
  }
}

TEST_F(RadioctlTest, FddBand3Board) {
  start(radiotest::kBand3Board, "", kBand3Fdd);
  clearRecords();
  ASSERT_EQ(init(), " RF Init Success\n");
  EXPECT_EQ(toolRuns().size(), 0u);  // FDD: no switching events
  std::string info = ask(11);
  EXPECT_NE(info.find("GPS integrated: No \n"), std::string::npos) << info;
  EXPECT_NE(info.find("frequency bands supported: 3\n"), std::string::npos) << info;
  EXPECT_EQ(ask(3, 19575), "Set UL_Earfcn=19575 Success\n");
  EXPECT_EQ(ask(13), "Stop Spi event\n");
  EXPECT_EQ(toolRuns().size(), 15u);
  EXPECT_EQ(root_.readFile("/sim/dac"), "36000\n");
}

// The operation log of an initialisation's carrier set-up, from the chip record's EPA index to
// the monitor start: the PA switch (P), the band checks (C) and the tunings (T), in order.
std::string carrierSetUpOrder(const std::string& log) {
  auto from = log.find("[set_chip_epa] store the epa value");
  auto to = log.find("Run Temp_compensate process", from);
  if (from == std::string::npos || to == std::string::npos) return "<no initialisation in the log>";
  std::string order;
  for (const auto& line : linesOf(log.substr(from, to - from))) {
    if (line.find("[TVK_PA_switch_v2]") != std::string::npos) order += 'P';
    if (line.find("[Check_Frequency_Correction]") != std::string::npos) order += 'C';
    if (line.find("[TVK_SET_Frequency_v2] Set RF operation frequency") != std::string::npos) order += 'T';
  }
  return order;
}

TEST_F(RadioctlTest, InitialisationChecksEachCarrierRightBeforeItsTuning) {
  struct Case {
    const char* board;
    const char* config;
    std::string order;
  } cases[] = {
      // TDD: PAs on, transmitter checked and tuned, receiver checked, then the fast-lock
      // profiles (their own check of the second frequency and two tunings).
      {radiotest::kBand40Board, kBand40Tdd, "PCTCCTT"},
      // FDD: transmitter checked and tuned, receiver checked and tuned, then the PAs.
      {radiotest::kBand3Board, kBand3Fdd, "CTCTP"},
  };
  for (const auto& c : cases) {
    sim_.reset();
    root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
    root_.remove("/var/log/RF_LOG.txt");
    start(c.board, "", c.config);
    ASSERT_EQ(init(), " RF Init Success\n");
    EXPECT_EQ(carrierSetUpOrder(root_.readFile("/var/log/RF_LOG.txt")), c.order) << c.config;
  }
}

// The attenuation words last written for path 1.
int lastTx1Word(const std::vector<std::string>& writes) {
  int low = -1, high = 0;
  for (const auto& w : writes) {
    if (w.compare(0, 7, "W 0x073") == 0) low = std::stoi(w.substr(8), nullptr, 16);
    if (w.compare(0, 7, "W 0x074") == 0) high = std::stoi(w.substr(8), nullptr, 16);
  }
  return low < 0 ? -1 : low | (high << 8);
}

// The byte last written to the register `reg` ("W 0x109"), -1 when none was.
int lastWrite(const std::vector<std::string>& writes, const char* reg) {
  int value = -1;
  for (const auto& w : writes)
    if (w.compare(0, 7, reg) == 0) value = std::stoi(w.substr(8), nullptr, 16);
  return value;
}

// The word last written to the register pair low/high (-1 when the low byte was not).
int lastWord(const std::vector<std::string>& writes, const char* low, const char* high) {
  const int lowByte = lastWrite(writes, low), highByte = lastWrite(writes, high);
  return lowByte < 0 ? -1 : lowByte | (highByte < 0 ? 0 : highByte) << 8;
}

// The LPF words (0x132) written for Rx1 and Rx2, in order.
std::vector<int> gainRowWords(const std::vector<std::string>& writes) {
  std::vector<int> words;
  for (const auto& w : writes)
    if (w.compare(0, 7, "W 0x132") == 0) words.push_back(std::stoi(w.substr(8), nullptr, 16));
  return words;
}

// A reference-signal power above what the board takes is refused with the power it took, over
// the resource elements of each bandwidth: 24 dBm (the board's limit) - 10 log10 of the
// subcarriers + 3 dB of EPA index 2.
TEST_F(RadioctlTest, TheOverSpecReplyTakesEachBandwidthsSubcarriers) {
  const struct {
    const char* bandwidth;
    const char* power;
  } rows[] = {{"bandwidth=5", "2.230000"}, {"bandwidth=10", "-0.780000"}, {"bandwidth=15", "-2.540000"},
              {"bandwidth=20", "-3.790000"}};
  for (const auto& r : rows) {
    std::string config = kBand40Tdd;
    config.replace(config.find("bandwidth=20"), 12, r.bandwidth);
    sim_.reset();
    start(radiotest::kBand40Board, "", config.c_str());
    ASSERT_EQ(init(), " RF Init Success\n") << r.bandwidth;
    EXPECT_EQ(ask(4, 10), std::string("Over Hardware Spec , Change Reference Signal Power to ") + r.power + "\n")
        << r.bandwidth;
  }
}

// A 20 MHz carrier on a board calibrated at 10 MHz only: the power takes the bandwidth's
// correction (3 dB for a calibration without the bandwidth). -10 dBm per RE with EPA index 2:
// -10 + 30.79 - 3 = 17.79 dBm, less the 3 dB and plus the EPA's 3 dB: 17.79 dBm on the
// calibration line of 20 dBm at word 90 and 4 steps per dB, word 81 on both paths (93 without
// the correction); -12 dBm: word 73.
TEST_F(RadioctlTest, ACarrierWiderThanTheCalibrationTakesTheBandwidthCorrection) {
  std::string config = kBand3Fdd;
  config.replace(config.find("bandwidth=10"), 12, "bandwidth=20");
  start(radiotest::kBand3Board, "", config.c_str());
  ASSERT_EQ(init(), " RF Init Success\n");
  auto words = [this] {
    auto writes = chipWrites();
    return std::make_pair(lastWord(writes, "W 0x073", "W 0x074"), lastWord(writes, "W 0x075", "W 0x076"));
  };
  EXPECT_EQ(words(), std::make_pair(81, 81));
  ASSERT_EQ(ask(4, -12), "Set Reference Signal Power=-12 Success\n");
  EXPECT_EQ(words(), std::make_pair(73, 73));
}

// A band 3 FDD board calibrated at two carriers per direction: transmit 20 dBm at words
// 100 / 200 and 4 steps per dB at 1820 MHz, at 150 / 230 and 3 steps per dB at 1860 MHz;
// receive gain corrections 0 / 1 dB at 1730 MHz and 3 / 5 dB at 1770 MHz, where Rx1's 17 dB
// LNA is 1 dB high and Rx2's mixer above 10 dB 1 dB low (their rows' LPF one step up / down).
const char kTwoCarrierBand3Board[] =
    "model=KOVRAL-101_RF_SB3_ADI\nhardware=V00\ndac=36000\nversion=1\nband 3 maxpower=20\n"
    "tx ant=0 bw=10 temp=25 freq=182000 power=200 reg=100 slope=400\n"
    "tx ant=0 bw=10 temp=25 freq=186000 power=200 reg=150 slope=300\n"
    "tx ant=1 bw=10 temp=25 freq=182000 power=200 reg=200 slope=400\n"
    "tx ant=1 bw=10 temp=25 freq=186000 power=200 reg=230 slope=300\n"
    "rx ant=0 bw=10 temp=25 freq=173000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=0 bw=10 temp=25 freq=177000 gaincal=300 lna=0,0,100,0 mix=0,0,0,0\n"
    "rx ant=1 bw=10 temp=25 freq=173000 gaincal=100 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=1 bw=10 temp=25 freq=177000 gaincal=500 lna=0,0,0,0 mix=0,0,0,-100\n";

// Moving the downlink, then the uplink, to carriers calibrated otherwise, at 80 degrees (so
// the temperature correction takes the transmit carrier's slope): a downlink change writes
// the attenuation words an initialisation on that carrier writes, an uplink change writes the
// downlink carrier's words again (not another carrier's), and the RSSI reading's 38 dB gain
// rows follow the uplink carrier (row 38 + the correction; the LPF word of rows 35 to 50 is
// the row's number, moved by the stage errors).
TEST_F(RadioctlTest, EarfcnChangesMoveThePowerAndGainWordsToTheNewCarrier) {
  root_.writeFile("/sim/temp_rf", "80\n");
  auto configAt = [](const char* earfcns) {
    std::string config = kBand3Fdd;
    return config.replace(config.find("dlearfcn=1575\nulearfcn=19575"), 28, earfcns);
  };
  auto txWords = [this] {
    auto writes = chipWrites();
    return std::make_pair(lastWord(writes, "W 0x073", "W 0x074"), lastWord(writes, "W 0x075", "W 0x076"));
  };
  // What an initialisation on the second carriers (1860 / 1770 MHz) writes.
  start(kTwoCarrierBand3Board, "", configAt("dlearfcn=1750\nulearfcn=19800").c_str());
  ASSERT_EQ(init(), " RF Init Success\n");
  const auto second = txWords();
  sim_.reset();
  // From the first carriers (1820 / 1730 MHz).
  start(kTwoCarrierBand3Board, "", configAt("dlearfcn=1350\nulearfcn=19400").c_str());
  ASSERT_EQ(init(), " RF Init Success\n");
  const auto first = txWords();
  ASSERT_GE(first.first, 0);
  ASSERT_NE(first.first, second.first);
  ASSERT_NE(first.second, second.second);
  struct Step {
    int command, earfcn;
    std::pair<int, int> words;
    std::vector<int> rows;  // the RSSI reading's LPF words for Rx1 and Rx2
  } const steps[] = {
      {2, 1750, second, {38, 39}},  // downlink 1860 MHz
      {3, 19800, second, {42, 42}}, // uplink 1770 MHz: rows 41 and 43
      {2, 1350, first, {42, 42}},
      {3, 19400, first, {38, 39}},  // uplink 1730 MHz
  };
  for (const Step& s : steps) {
    clearRecords();
    const std::string what = (s.command == 2 ? "DL " : "UL ") + std::to_string(s.earfcn);
    ASSERT_EQ(ask(s.command, s.earfcn),
              (s.command == 2 ? "Set DL_Earfcn=" : "Set UL_Earfcn=") + std::to_string(s.earfcn) + " Success\n");
    EXPECT_EQ(txWords(), s.words) << what;
    clearRecords();
    ask(12);
    EXPECT_EQ(gainRowWords(chipWrites()), s.rows) << what;
    // The reading's own gain rows (70 and 71) give way to the configured receive gain again.
    EXPECT_EQ(lastWrite(chipWrites(), "W 0x109"), 30) << what << ", Rx1 gain after the reading";
    EXPECT_EQ(lastWrite(chipWrites(), "W 0x10c"), 30) << what << ", Rx2 gain after the reading";
  }
}

TEST_F(RadioctlTest, MonitorMovesThePowerAlongTheCurveAndSurvivesSensorFaults) {
  start(radiotest::kBand40Board, "monitor_period_ms=5\n");
  ASSERT_EQ(init(), " RF Init Success\n");
  ASSERT_TRUE(waitUntil([&] { return lastTx1Word(chipWrites()) >= 0; }));
  int atCalibration = lastTx1Word(chipWrites());
  // 60 degrees on the band 40 table: Tx1 correction -2.8 dB, slope 4 steps/dB: 11 steps.
  root_.writeFile("/sim/temp_rf", "60\n");
  ASSERT_TRUE(waitUntil([&] {
    return root_.readFile("/sim/syslog").find("Temperature increase from 25 to 60 degree") != std::string::npos;
  })) << root_.readFile("/sim/syslog");
  ASSERT_TRUE(waitUntil([&] { return lastTx1Word(chipWrites()) == atCalibration + 11; }))
      << atCalibration << " -> " << lastTx1Word(chipWrites());
  // An impossible reading: PA protection lowers the power by 10 dB (40 steps).
  root_.writeFile("/sim/temp_rf", "90\n");
  ASSERT_TRUE(waitUntil([&] {
    return root_.readFile("/sim/syslog").find("Illgal temperature value from temperature sensor = 90") != std::string::npos;
  }));
  ASSERT_TRUE(waitUntil([&] { return lastTx1Word(chipWrites()) == atCalibration - 40; }))
      << atCalibration << " -> " << lastTx1Word(chipWrites());
  // Back on the curve, then a failed sensor read: the service keeps answering, command 10 says
  // so, and the PA protection is taken as for an impossible reading: the power is set 10 dB
  // down (no temperature correction without a reading), not only logged.
  root_.writeFile("/sim/temp_rf", "60\n");
  ASSERT_TRUE(waitUntil([&] { return lastTx1Word(chipWrites()) == atCalibration + 11; }))
      << atCalibration << " -> " << lastTx1Word(chipWrites());
  root_.writeFile("/sim/temp_rf", "fail\n");
  ASSERT_TRUE(waitUntil([&] {
    return root_.readFile("/sim/syslog").find("Temperature sensor read failed") != std::string::npos;
  }));
  EXPECT_EQ(ask(10), "Get Temperature Fail , sensor read error\n");
  EXPECT_EQ(ask(6), "SRS_RSSI_OFFSET:-350\n");
  EXPECT_TRUE(waitUntil([&] { return lastTx1Word(chipWrites()) == atCalibration - 40; }))
      << atCalibration << " -> " << lastTx1Word(chipWrites());
}

// Each initialisation re-arms the monitor with the calibration temperature and checks at once,
// not a period later: a board that warmed up between two initialisations is compensated now.
TEST_F(RadioctlTest, EachInitialisationChecksTheTemperatureAtOnce) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = TEMP_UPDATE_THRESHOLD ] && echo pass >> \"$(dirname \"$0\")/passes\"\nexit 0\n");
  start(radiotest::kBand40Board, "monitor_period_ms=600000\n");
  ASSERT_EQ(init(), " RF Init Success\n");
  // The first pass began; a request waits for its end (passes and requests take turns).
  ASSERT_TRUE(waitUntil([&] { return root_.exists("/bin/passes"); }));
  ASSERT_EQ(ask(10), "Temperature(BB/RF): 30,25 degree\n");
  root_.writeFile("/sim/temp_rf", "60\n");
  ASSERT_EQ(init(), " RF Init Success\n");
  EXPECT_TRUE(waitUntil([&] {
    return root_.readFile("/sim/syslog").find("Temperature increase from 25 to 60 degree") != std::string::npos;
  })) << root_.readFile("/sim/syslog");
}

// The monitor's threshold comes from the boot variable at every pass: a value outside 0..30
// acts as 5, text without digits as 0, an empty answer keeps the previous threshold (2 at
// start). Each step waits for two whole passes at its temperature, then looks for the
// compensation line.
TEST_F(RadioctlTest, MonitorThresholdFollowsTheBootVariable) {
  root_.writeScript("/bin/fprintenv",
                    "here=\"$(dirname \"$0\")\"\n"
                    "[ \"$1\" = TEMP_UPDATE_THRESHOLD ] || exit 0\n"
                    "echo pass >> \"$here/threshold.calls\"\n"
                    "cat \"$here/threshold\"\n");
  root_.writeFile("/bin/threshold", "");
  start(radiotest::kBand40Board, "monitor_period_ms=5\n");
  ASSERT_EQ(init(), " RF Init Success\n");
  // The first 100 characters are the value: 1 here, not 19 nor 0.
  const std::string hundred = std::string(99, '0') + "19\n";
  struct Step {
    const char* threshold;  // what the boot variable prints
    int temperature;
    int movedFrom;  // reference of the expected compensation line, -1 for none
  } steps[] = {
      {"", 26, -1}, {"", 27, 25},        // 2 at start
      {"0\n", 27, 27},                    // every pass compensates
      {"31\n", 31, -1}, {"31\n", 32, 27},  // above 30: 5
      {"", 36, -1}, {"", 37, 32},        // empty: the previous threshold (5)
      {"-1\n", 41, -1}, {"-1\n", 42, 37},  // negative: 5
      {"abc\n", 42, 42},                  // no digits: 0
      {"30\n", 71, -1}, {"30\n", 72, 42},  // 30 itself holds
      {hundred.c_str(), 73, 72}, {hundred.c_str(), 73, -1},
  };
  auto passes = [&] { return linesOf(root_.readFile("/bin/threshold.calls")).size(); };
  // `count` passes that began after this call.
  auto waitPasses = [&](std::size_t count) {
    std::size_t seen = passes();
    return waitUntil([&] { return passes() >= seen + count; });
  };
  for (const auto& s : steps) {
    // The new threshold first (the pass that read the old one is over once another began),
    // then the temperature.
    root_.writeFile("/bin/threshold", s.threshold);
    ASSERT_TRUE(waitPasses(1));
    root_.writeFile("/sim/syslog", "");
    root_.writeFile("/sim/temp_rf", std::to_string(s.temperature) + "\n");
    ASSERT_TRUE(waitPasses(2));
    std::string text = root_.readFile("/sim/syslog");
    std::string to = " to " + std::to_string(s.temperature) + " degree";
    std::string line = "Temperature increase from " + std::to_string(s.movedFrom) + to;
    if (s.movedFrom < 0) {
      EXPECT_EQ(text.find(to), std::string::npos) << s.threshold << " at " << s.temperature << ": " << text;
    } else {
      EXPECT_NE(text.find(line), std::string::npos) << s.threshold << " at " << s.temperature << ": " << text;
    }
  }
}

TEST_F(RadioctlTest, RequestsAndMonitorPassesNeverInterleaveTheirRegisterSequences) {
  start(radiotest::kBand40Board, "monitor_period_ms=1\n");
  ASSERT_EQ(init(), " RF Init Success\n");
  for (int i = 0; i < 20; ++i) {
    root_.writeFile("/sim/temp_rf", i % 2 == 0 ? "40\n" : "25\n");
    ASSERT_EQ(ask(4, -7 - i % 3), "Set Reference Signal Power=" + std::to_string(-7 - i % 3) + " Success\n");
  }
  // Every attenuation update is the six writes of one sequence, nothing between them.
  auto writes = chipWrites();
  int sequences = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i] != "W 0x07c 0x00") continue;
    ASSERT_LT(i + 5, writes.size());
    EXPECT_EQ(writes[i + 1].substr(0, 7), "W 0x073") << i;
    EXPECT_EQ(writes[i + 2].substr(0, 7), "W 0x074") << i;
    EXPECT_EQ(writes[i + 3].substr(0, 7), "W 0x075") << i;
    EXPECT_EQ(writes[i + 4].substr(0, 7), "W 0x076") << i;
    EXPECT_EQ(writes[i + 5], "W 0x07c 0x40") << i;
    ++sequences;
  }
  EXPECT_GE(sequences, 21);
}

TEST_F(RadioctlTest, ReportsTimeAndToolRunsOfInitialisationAndEarfcnChanges) {
  struct Case {
    const char* name;
    const char* board;
    const char* config;
    int dl, ul;
  } cases[] = {{"TDD band 40", radiotest::kBand40Board, kBand40Tdd, 39150, 39150},
               {"FDD band 3", radiotest::kBand3Board, kBand3Fdd, 1575, 19575}};
  for (const auto& c : cases) {
    sim_.reset();
    start(c.board, "", c.config);
    auto timed = [&](const std::function<std::string()>& run, const char* what) {
      clearRecords();
      auto begin = std::chrono::steady_clock::now();
      std::string reply = run();
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
      std::printf("[ report ] %s %s: %lld ms, %zu tool runs, %zu register writes\n", c.name, what,
                  static_cast<long long>(ms), toolRuns().size(), chipWrites().size());
      return reply;
    };
    EXPECT_EQ(timed([&] { return init(); }, "command 1"), " RF Init Success\n");
    EXPECT_NE(timed([&] { return ask(2, c.dl); }, "downlink EARFCN"), "");
    EXPECT_NE(timed([&] { return ask(3, c.ul); }, "uplink EARFCN"), "");
  }
}

}  // namespace

// What an operator reads on the program's standard output, from its start to an initialisation's
// board configuration: the banner, then the chosen configuration between its rules.
TEST_F(RadioctlTest, TheOutputShowsTheBannerAndTheChosenBoardConfiguration) {
  start(radiotest::kBand40Board);
  ASSERT_EQ(init(), " RF Init Success\n");
  const std::string rule(64, '=');
  const std::string expected =
      "***** Welcome to RF-IC AD93XX Control SW 100 *****\nThe RF-IC Device Id=10 \n" + std::string(54, '#') +
      "\n\t\tVersion: 1.0.2.1\n" + std::string(54, '#') + "\n\nWelcome to use Tarvok RF driver...\n\n" +
      std::string(54, '#') + "\nheader CORRECT!!\n" + rule + "\n\t\tKOVRAL-101_RF_SB_40_ADI\n" + rule +
      "\nrf_cfg.rf_gpio.tx_both_on = 0xb0\nrf_cfg.rf_gpio.tx1_on_only = 0xa0\nrf_cfg.rf_gpio.tx2_on_only = 0x30\n"
      "rf_cfg.rf_gpio.tx_both_off = 0x20\nrf_cfg.rf_gpio.tdd_pre_pa_on = 0xd0\nrf_cfg.rf_gpio.sniffer_on = 0x60\n"
      "rf_cfg.normal_max_power = 24\nrf_cfg.eeprom_addr = 0x54\nrf_cfg.boost_max_power = 0\n"
      "rf_cfg.rx_input_select = 0x30\nrf_cfg.rf_gpio.rx_on = 0x40\nrf_cfg.snf_input_select = 0x3\n" + rule + "\n";
  const std::string output = root_.readFile("/sim/output");
  EXPECT_EQ(output.substr(0, expected.size()), expected) << output;
}

// The receive gain table is built again after each initialisation and each carrier change,
// once and after the transmit power is set; a refused carrier builds nothing.
TEST_F(RadioctlTest, TheGainTableIsBuiltOnceAfterThePowerOfEachCarrierChange) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  start(radiotest::kBand40Board);
  const struct {
    int command, value;
    const char* reply;
    int builds;
  } steps[] = {
      {1, 0, " RF Init Success\n", 1},
      {2, 39200, "Set DL_Earfcn=39200 Success\n", 1},
      {3, 39200, "Set UL_Earfcn=39200 Success\n", 1},
      {2, 38650, "Set DL_Earfcn=38650 Fail , out of bound\n", 0},
  };
  const std::string build = "[Rx_Gain_Table_Generator] Create Real Gain table !!\n";
  for (const auto& s : steps) {
    root_.remove("/var/log/RF_LOG.txt");
    ASSERT_EQ(s.command == 1 ? init() : ask(s.command, s.value), s.reply);
    const std::string log = root_.readFile("/var/log/RF_LOG.txt");
    int builds = 0;
    for (auto at = log.find(build); at != std::string::npos; at = log.find(build, at + 1)) ++builds;
    EXPECT_EQ(builds, s.builds) << s.command << "/" << s.value << "\n" << log;
    if (s.builds > 0) {
      EXPECT_LT(log.rfind("[TVK_SET_Cal_Power_v2] FUNCTION START"), log.find(build)) << s.command << "/" << s.value;
    }
  }
}

namespace {

// A recorded session's file of radio/tests/golden; with RADIO_GOLDEN_UPDATE=1 in the environment
// the session's text is written there instead (review the difference before committing it).
std::string goldenPath(const std::string& name) {
  return std::string(std::getenv("ENB_SOURCE_DIR")) + "/radio/tests/golden/" + name;
}

void expectAsRecorded(const std::string& name, const std::string& text) {
  const std::string path = goldenPath(name);
  const char* update = std::getenv("RADIO_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no recording " << path;
  const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text == recorded) return;
  // The first line that differs, with its number: the whole texts are thousands of lines.
  std::istringstream got(text), want(recorded);
  std::string a, b;
  int line = 1;
  while (true) {
    const bool moreA = static_cast<bool>(std::getline(got, a)), moreB = static_cast<bool>(std::getline(want, b));
    if (!moreA && !moreB) break;
    if (!moreA || !moreB || a != b) {
      ADD_FAILURE() << name << " differs from the recording at line " << line << ":\n  session:  "
                    << (moreA ? a : "<end>") << "\n  recorded: " << (moreB ? b : "<end>");
      return;
    }
    ++line;
  }
  ADD_FAILURE() << name << " differs from the recording in its line ends";
}

}  // namespace

// A whole session on each board, recorded: the initialisation and every command's settings
// leave the operation log (RF_LOG 1), the console, the system log and the chip's register
// accesses exactly as in the recording, the board warmer or colder than at its calibration. The monitor's first pass is over before the first
// command (requests wait for a pass), and with its long period it passes no more.
TEST_F(RadioctlTest, ASessionOnEachBoardLeavesTheRecordedLogsAndRegisterAccesses) {
  // Boards whose two paths differ in every calibrated value, so that no step can take one
  // path's value for the other's unseen; the band 3 carrier is wider than its calibration.
  const std::string band40 =
      "model=KOVRAL-101_RF_SB40_ADI\nhardware=V00\ndac=35000\nversion=2\n"
      "band 40 maxpower=23\n"
      "tx ant=0 bw=20 temp=25 freq=230000 power=230 reg=100 slope=400\n"
      "tx ant=0 bw=20 temp=25 freq=240000 power=210 reg=120 slope=400\n"
      "tx ant=1 bw=20 temp=27 freq=230000 power=226 reg=108 slope=380\n"
      "tx ant=1 bw=20 temp=27 freq=240000 power=204 reg=131 slope=380\n"
      "rx ant=0 bw=20 temp=25 freq=235000 gaincal=120 lna=10,-20,30,-40 mix=5,-15,25,-35\n"
      "rx ant=1 bw=20 temp=22 freq=235000 gaincal=-80 lna=-12,22,-32,42 mix=-7,17,-27,37\n";
  const std::string band3 =
      "model=KOVRAL-101_RF_SB3_ADI\nhardware=V00\ndac=36000\nversion=1\n"
      "band 3 maxpower=19\n"
      "tx ant=0 bw=10 temp=25 freq=184000 power=200 reg=90 slope=400\n"
      "tx ant=1 bw=10 temp=24 freq=184000 power=195 reg=97 slope=420\n"
      "rx ant=0 bw=10 temp=25 freq=174000 gaincal=60 lna=4,-8,12,-16 mix=3,-6,9,-12\n"
      "rx ant=1 bw=10 temp=26 freq=174000 gaincal=-40 lna=-5,9,-13,17 mix=-2,7,-10,14\n";
  std::string unknownModel = band40;
  unknownModel.replace(unknownModel.find("KOVRAL-101"), 10, "KOVRAL-999");
  std::string band3Config = kBand3Fdd;
  band3Config.replace(band3Config.find("bandwidth=10"), 12, "bandwidth=20");
  const struct {
    const char* name;
    const char* board;
    const char* config;
    int dl, ul, badDl;
    const char* temperature;  // of the RF sensor, away from the calibration's
    bool logging;             // RF_LOG 1; else the variable is unset and no log is written
    const char* setup;        // further simulator settings
  } boards[] = {{"band40", band40.c_str(), kBand40Tdd, 39200, 39200, 38650, "47\n", true, ""},
                // The chip over the RF SPI instead of the RF interface.
                {"band3", band3.c_str(), band3Config.c_str(), 1600, 19600, 1200, "3\n", true, "spi=rfspi\n"},
                // A model the database lacks: the first program's lookup falls back to its first model.
                {"band40-quiet", unknownModel.c_str(), kBand40Tdd, 39200, 39200, 38650, "47\n", false, ""}};
  for (const auto& b : boards) {
    SCOPED_TRACE(b.name);
    sim_.reset();
    root_.remove("/var/log/RF_LOG.txt");
    root_.remove("/bin/passes");
    root_.remove("/var/log/Rx_Up_log.txt");
    root_.remove("/var/log/Rx_Down_log.txt");
    root_.writeScript("/bin/fprintenv", std::string(b.logging ? "[ \"$1\" = RF_LOG ] && echo 1\n" : "") +
                                            "[ \"$1\" = TEMP_UPDATE_THRESHOLD ] && echo pass >> \"$(dirname \"$0\")/passes\"\n"
                                            "exit 0\n");
    root_.writeFile("/sim/output", "");
    root_.writeFile("/sim/syslog", "");
    root_.writeFile("/sim/trace", "");
    clearRecords();
    root_.writeFile("/bin/mknod.calls", "");
    root_.writeFile("/sim/temp_rf", b.temperature);
    start(b.board, "monitor_period_ms=600000\n" + std::string(b.setup), b.config);
    ASSERT_EQ(init(), " RF Init Success\n");
    ASSERT_TRUE(waitUntil([&] { return root_.exists("/bin/passes"); }));
    const std::pair<int, int> commands[] = {{10, 0}, {5, 35},      {6, 0},       {5, 12}, {7, 30000},  {9, 3},
                                            {9, 0},  {11, 0},      {12, 0},      {13, 0}, {14, 0},     {4, -8},
                                            {4, 10}, {4, -58},     {2, b.dl},    {3, b.ul}, {2, b.badDl}, {4, -7},
                                            {8, 0},  {0, 0}};
    std::string replies;
    for (const auto& [command, value] : commands) replies += std::to_string(command) + " " + std::to_string(value) + ": " + ask(command, value);
    std::string accesses;
    for (const auto& line : linesOf(root_.readFile("/sim/trace"))) accesses += line + "\n";
    expectAsRecorded(std::string(b.name) + ".replies", replies);
    expectAsRecorded(std::string(b.name) + ".output", root_.readFile("/sim/output"));
    expectAsRecorded(std::string(b.name) + ".syslog", root_.readFile("/sim/syslog"));
    expectAsRecorded(std::string(b.name) + ".trace", accesses);
    // The tool runs (the TDD event words, the device nodes made), the test's root named ROOT.
    std::string tools = root_.readFile("/usr/bin/oct-linux-memory.calls") + root_.readFile("/bin/mknod.calls");
    for (std::size_t at; (at = tools.find(root_.path())) != std::string::npos;) tools.replace(at, root_.path().size(), "ROOT");
    expectAsRecorded(std::string(b.name) + ".tools", tools);
    for (const char* log : {"/var/log/RF_LOG.txt", "/var/log/Rx_Up_log.txt", "/var/log/Rx_Down_log.txt"})
      EXPECT_EQ(root_.exists(log), b.logging) << log;
    if (!b.logging) continue;
    expectAsRecorded(std::string(b.name) + ".rflog", root_.readFile("/var/log/RF_LOG.txt"));
    expectAsRecorded(std::string(b.name) + ".uplog", root_.readFile("/var/log/Rx_Up_log.txt"));
    expectAsRecorded(std::string(b.name) + ".downlog", root_.readFile("/var/log/Rx_Down_log.txt"));
  }
}
