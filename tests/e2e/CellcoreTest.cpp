// cellcore as a program against real redis-server and nats-server: platform selection as a
// table of cases, exit status on start-up failures, the user-plane endpoint in the
// datastore, the order in which reactor 3 starts its channels, the environment controller's
// requests (malformed, out of range, valid) and an orderly stop on SIGTERM, during the start too.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "application/main/CellcoreMain.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "sim/fixtures/DefaultCell.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

// One cellcore process in its own root, with its log in a file; its datastore namespace is
// "test" (the instance the fixture writes).
class CellcoreRun {
 public:
  // `logSeverity`: the level the datastore's logger list gives every identifier (the tests read
  // debug lines); empty leaves the built-in levels.
  // `brokerUrl`: the NATS_SERVICE_URL stored ("" stores none); the test's broker by default.
  explicit CellcoreRun(std::string const& platformType, bool withInstanceFilter = true,
                       std::string const& logSeverity = "debug",
                       std::string const& brokerUrl = enbtest::sharedNats().url()) {
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    simfix::CellFixture cell;
    cell.instance = withInstanceFilter ? "test" : "default";  // the shared instance without a filter
    cell.natsUrl = brokerUrl;
    cell.platformType = platformType;
    cell.logSeverity = logSeverity;
    std::string error;
    // The shared default cells, then what cellcore needs beside them (platform, broker URL,
    // the cell's management state, PPS).
    fixtureLoaded_ = dsfixture::loadDefaultCells(cell.instance.c_str(), &error) &&
                     (platformType.empty() ? loadWithoutPlatform(cell, error) : simfix::loadDefaultCell(cell, error));
    root_.writeFile("/mnt/common/bootstrap.txt",
                    "redis.hostname: 127.0.0.1\nredis.port: " + std::to_string(enbtest::sharedRedis().port()) +
                        "\nredis.db: 0\n" + (withInstanceFilter ? "instance.filter: test\n" : ""));
    root_.writeFile("/etc/zlog.conf", "[formats]\nplain = \"%m%n\"\n[rules]\nuser.* \"" + log() + "\"; plain\n");
    root_.makeDir("/var/log");
    root_.makeDir("/proc/sys/kernel/random");
    EXPECT_EQ(::symlink("/proc/sys/kernel/random/uuid", root_.pathOf("/proc/sys/kernel/random/uuid").c_str()), 0);
    peer_ = std::make_unique<enbtest::PeerProcess>(
        CELLCORE_PROGRAM, std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{
            {"ENB_ROOT", root_.path()},
            {"BOOTSTRAP_FILENAME", root_.pathOf("/mnt/common/bootstrap.txt")},
            {"ZLOG_CONF_PATH", root_.pathOf("/etc/zlog.conf")},
            {"OCTEON_ARENA", "/cellcore-test-" + std::to_string(::getpid())},
            {"OCTEON_ARENA_SIZE", "67108864"},
            {"ENB_RT_CLAMP", "1"},
            {"LEFTIP", "10.1.2.3"}},
        root_.pathOf("/output.txt"));
  }
  ~CellcoreRun() { ::shm_unlink(("/cellcore-test-" + std::to_string(::getpid())).c_str()); }

  std::string log() const { return root_.pathOf("/var/log/cellcore.log"); }
  std::string text() const { return enbtest::readFile(log()); }
  // What the program wrote on its standard output and error.
  std::string output() const { return enbtest::readFile(root_.pathOf("/output.txt")); }
  bool waitFor(std::string const& line, std::chrono::milliseconds timeout = 20s) {
    return enbtest::waitForText(log(), line, timeout);
  }
  enbtest::PeerProcess& process() { return *peer_; }
  bool fixtureLoaded() const { return fixtureLoaded_; }

 private:
  // The fixture without "/enb-internal/platform": the platform record cannot be read.
  static bool loadWithoutPlatform(simfix::CellFixture cell, std::string& error) {
    cell.platformType = "nerith-73xx";
    if (!simfix::loadDefaultCell(cell, error)) return false;
    ddtest::RawRedis raw(enbtest::sharedRedis().port());
    for (auto const& key : raw.strings({"KEYS", "test::*platform*"})) raw.run({"DEL", key});
    return true;
  }

  enbtest::TempRoot root_;
  ddtest::ClientAt client_{"127.0.0.1", enbtest::sharedRedis().port()};
  bool fixtureLoaded_ = false;
  std::unique_ptr<enbtest::PeerProcess> peer_;
};

std::size_t positionOf(std::string const& text, std::string const& needle) {
  std::size_t at = text.find(needle);
  return at == std::string::npos ? text.size() + 1 : at;
}

TEST(Cellcore, PlatformSelectionByPlatformType) {
  struct Case {
    const char* type;       // datastore literal; "" for an unreadable platform record
    const char* line;       // the selection's line
    int exitStatus;         // -1: runs until SIGTERM (then 0)
  } const cases[] = {
      {"unknown", "Unsupported platform for L2 0", 1},
      {"tarvok-eeprom-01", "failed to get the hardware version", 1},  // no EEPROM on this host
      {"open-cellular", "Unsupported platform for L2 2", 1},
      {"tarvok-non-eeprom", "platform TarvokNonEeprom detected", -1},
      {"nerith-73xx", "platform Nerith 73XX detected", -1},
      {"", "failed to read platform information, taking Q300 as default", 1},
  };
  for (auto const& c : cases) {
    CellcoreRun run(c.type);
    ASSERT_TRUE(run.fixtureLoaded());
    ASSERT_TRUE(run.waitFor(c.line)) << c.type << "\n" << run.text();
    if (c.exitStatus >= 0) {
      EXPECT_EQ(run.process().waitExit(20s), c.exitStatus) << c.type;
      EXPECT_TRUE(run.waitFor("Failed to setup interfaces", 1s)) << c.type;
      EXPECT_TRUE(run.waitFor("|appmain|cellcore start-up failed: no hardware platform", 1s)) << c.type;
      EXPECT_TRUE(run.waitFor("|appmain|ApplicationComponent -  end", 1s)) << c.type;
      // Said on standard error too: the log may go nowhere the user looks.
      EXPECT_NE(run.output().find("cellcore start-up failed: no hardware platform\n"), std::string::npos)
          << c.type << "\n" << run.output();
      EXPECT_EQ(run.text().find("Successfully started sending out beacons"), std::string::npos) << c.type;
    } else {
      ASSERT_TRUE(run.waitFor("Successfully started sending out beacons")) << c.type << "\n" << run.text();
      ASSERT_TRUE(run.process().signal(SIGTERM));
      EXPECT_EQ(run.process().waitExit(20s), 0) << c.type;
      EXPECT_TRUE(run.waitFor("ApplicationComponent -  end", 1s)) << c.type;
    }
  }
}

TEST(Cellcore, StartsStoresItsEndpointAndStopsCleanlyOnSigterm) {
  CellcoreRun run("nerith-73xx");
  ASSERT_TRUE(run.waitFor("Successfully started sending out beacons")) << run.text();
  ASSERT_TRUE(run.waitFor("Successfully setup the beacon module")) << run.text();
  std::string text = run.text();
  for (const char* line : {"ApplicationComponent - start", "Product ID: cellcore", "Git Commit: ", "STARTING CELLCORE",
                           "|appmain|Successfully stored gtp tunnel address to DDS",
                           "Successfully started sending out beacons (id = "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_LT(positionOf(text, "STARTING CELLCORE"), positionOf(text, "platform Nerith 73XX detected"));
  EXPECT_NE(text.find("test:1)"), std::string::npos) << "component test, layer 2";

  ddtest::RawRedis raw(enbtest::sharedRedis().port());
  bool stored = false;
  for (auto const& key : raw.strings({"KEYS", "test::uplane-endpoint##*"})) {
    auto reply = raw.run({"HGET", key, "ip-address"});
    stored = stored || (reply && reply->str != nullptr && std::string(reply->str) == "10.1.2.3");
  }
  EXPECT_TRUE(stored) << "the endpoint leaf of /enb-internal/uplane-endpoint";

  // Reactor 3 starts its channels in ascending order: 27, 28, 36, 39.
  ASSERT_TRUE(run.waitFor("gpsControllerInit|27"));
  text = run.text();
  std::size_t gps = positionOf(text, "gpsControllerInit|27");
  std::size_t led = positionOf(text, "ledControllerInit|channelId = 28");
  std::size_t beacon = positionOf(text, "Successfully setup the beacon module");
  EXPECT_LT(gps, led);
  EXPECT_LT(led, beacon);

  ASSERT_TRUE(run.process().signal(SIGTERM));
  EXPECT_EQ(run.process().waitExit(20s), 0);
  EXPECT_TRUE(run.waitFor("ApplicationComponent -  end", 1s));
}

// The lines of `text` at error level or above, but for the alert the test's own address
// override (LEFTIP) writes by design.
std::string errorLines(std::string const& text) {
  std::string found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string const line = text.substr(start, end - start);
    for (const char* level : {"user.error ", "user.critical ", "user.alert ", "user.emergency "}) {
      if (line.rfind(level, 0) == 0 && line.find("|getIpAddressN|Using <") == std::string::npos) found += line + "\n";
    }
    start = end + 1;
  }
  return found;
}

// A normal start writes no error line: the lifecycle notices cellcore publishes to itself
// before its lifecycle channel runs (the stored tunnel address among them) are handled once
// the channel runs, not dropped.
TEST(Cellcore, ANormalStartWritesNoErrorLineAndHandlesItsOwnNotices) {
  CellcoreRun run("nerith-73xx");
  ASSERT_TRUE(run.waitFor("Successfully started sending out beacons")) << run.text();
  ASSERT_TRUE(run.waitFor("Received Lifecycle management reconfiguration request")) << run.text();
  std::string const text = run.text();  // the start (the stop's own lines are another matter)
  EXPECT_EQ("", errorLines(text)) << text;
  ASSERT_TRUE(run.process().signal(SIGTERM));
  EXPECT_EQ(run.process().waitExit(20s), 0);
}

// An orderly stop (SIGTERM) writes no error line either: the reactors are told to stop, and
// the socket service's end is no lost message.
TEST(Cellcore, AnOrderlyStopWritesNoErrorLine) {
  CellcoreRun run("nerith-73xx");
  ASSERT_TRUE(run.waitFor("Successfully started sending out beacons")) << run.text();
  ASSERT_TRUE(run.waitFor("Received Lifecycle management reconfiguration request")) << run.text();
  std::size_t const before = run.text().size();
  ASSERT_TRUE(run.process().signal(SIGTERM));
  EXPECT_EQ(run.process().waitExit(20s), 0);
  ASSERT_TRUE(run.waitFor("ApplicationComponent -  end", 1s));
  std::string const stop = run.text().substr(before);
  EXPECT_EQ("", errorLines(stop)) << stop;
}

// At the built-in levels (no logger list) a normal start, the running cell and its stop write
// no debug line: no line per signal, per timer or per message handled.
TEST(Cellcore, ANormalStartAtTheBuiltInLevelsWritesNoDebugLine) {
  CellcoreRun run("nerith-73xx", true, "");
  ASSERT_TRUE(run.waitFor("Successfully started sending out beacons")) << run.text();
  EXPECT_EQ("", errorLines(run.text())) << run.text();
  ASSERT_TRUE(run.process().signal(SIGTERM));
  EXPECT_EQ(run.process().waitExit(20s), 0);
  std::string const text = run.text();
  EXPECT_EQ(std::string::npos, text.find("user.debug")) << text;
}

// A stop asked while cellcore still waits for a usable broker URL (inside its static start,
// before main) is orderly too: status 0 and the notice, not the default end of the signal.
TEST(Cellcore, ASigtermWhileWaitingForTheBrokerStopsInOrder) {
  // A port bound and not listening: a connection to it is refused.
  const int closedPort = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(closedPort, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::getsockname(closedPort, reinterpret_cast<sockaddr*>(&at), &length), 0);
  const struct {
    const char* what;
    std::string url;
    std::string waiting;  // the log line that shows the wait
  } cases[] = {
      {"no broker URL stored", "", "No NATS Service is available"},
      {"a broker URL nobody answers", "nats://127.0.0.1:" + std::to_string(ntohs(at.sin_port)),
       "Failed to connect to message broker @ <"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CellcoreRun run("nerith-73xx", true, "debug", c.url);
    ASSERT_TRUE(run.fixtureLoaded());
    ASSERT_TRUE(run.waitFor(c.waiting)) << run.text() << run.output();
    ASSERT_TRUE(run.process().signal(SIGTERM));
    EXPECT_EQ(run.process().waitExit(20s), 0) << run.text() << run.output();
    EXPECT_TRUE(run.waitFor("signal 15: cellcore stops during its start-up, no module was started", 1s)) << run.text();
    EXPECT_NE(run.output().find("cellcore: signal 15 during the start-up: stopped\n"), std::string::npos)
        << run.output();
    EXPECT_EQ(run.text().find("STARTING CELLCORE"), std::string::npos) << "appmain never ran";
  }
  ::close(closedPort);
}

TEST(Cellcore, NoInstanceFilterIsAStartUpFailure) {
  CellcoreRun run("nerith-73xx", false);
  EXPECT_EQ(run.process().waitExit(30s), 1) << run.text();
  EXPECT_NE(run.text().find("Failed to get instance.filter: from bootstrap"), std::string::npos) << run.text();
  EXPECT_NE(run.text().find("cellcore start-up failed: no beacon"), std::string::npos);
}

}  // namespace
