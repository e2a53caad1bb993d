#pragma once
// Test support: real Redis and NATS servers for tests, and a temporary root folder.
//
// Servers
// -------
// RedisServer and NatsServer start a private `redis-server` / `nats-server` on a free
// loopback port (127.0.0.1), in a private temporary folder (Redis without persistence),
// and wait until it answers (Redis: INFO naming our own process; NATS: the INFO line with
// our own server name), so a test never talks to another program's server. The server is
// stopped, and its folder removed, when the object is destroyed: also when a test fails or
// throws. The server is started with a parent-death signal, so it dies with the test
// process even when that is killed (ctest time-out, crash).
//
//   // One server per test (fresh state, free to stop, restart or pause):
//   class MyStoreTest : public enbtest::RedisTest {};
//   TEST_F(MyStoreTest, ReconnectsAfterRestart) {
//     connectTo(redis().host(), redis().port());
//     ASSERT_TRUE(redis().restart()) << redis().lastError();  // same port, empty data
//     ASSERT_TRUE(redis().pause());   // SIGSTOP: the server hangs, connections time out
//     ASSERT_TRUE(redis().resume());  // SIGCONT
//   }
//
//   // One server shared by every test of the program (started before the first test):
//   static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
//   TEST(MyBroker, Publishes) { connect(enbtest::sharedNats().url()); }
//
//   // By hand:
//   enbtest::RedisServer redis;
//   ASSERT_TRUE(redis.start()) << redis.lastError();
//
// The NATS server runs with the broker's accounts (tests/support/BrokerAccounts.h): url()
// carries the credentials of the "test" user, who may use every subject; urlFor("cellcore")
// and the like a component's; plainUrl() none (a stranger, refused).
//
// Rules: drive a server object from one thread, and start it from a thread that lives as
// long as the server should (the parent-death signal follows the thread that started the
// child; the main test thread is right). The binaries are taken from ENB_REDIS_SERVER /
// ENB_NATS_SERVER when set, else from PATH, /usr/bin, /usr/sbin, /usr/local/bin.
//
// Root folder
// -----------
// TempRoot creates a temporary folder, points ENB_ROOT at it (so GBL::rootPath("/etc/x")
// names <root>/etc/x), writes files and stub scripts under it, and at the end restores the
// previous ENB_ROOT and removes the folder. Create it before starting threads that read the
// environment.
//
//   enbtest::TempRoot root;
//   root.writeFile("/mnt/common/bootstrap.txt", "REDIS_HOST=127.0.0.1\n");
//   root.writeRecordingScript("/usr/sbin/reboot-helper", 0);  // logs calls, exits 0
//   runCodeUnderTest();
//   EXPECT_EQ(root.readFile("/usr/sbin/reboot-helper.calls"), "now\n");
//
// Nothing here throws; operations return false and set lastError() on failure.

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/BrokerAccounts.h"

namespace enbtest {

// A child server process on a loopback port, in its own temporary folder.
class ServerProcess {
 public:
  enum class Kind { kRedis, kNats };

  explicit ServerProcess(Kind kind);
  // Stops the server if it runs and removes its folder. Never fails.
  virtual ~ServerProcess();
  ServerProcess(ServerProcess const&) = delete;
  ServerProcess& operator=(ServerProcess const&) = delete;

  // Starts the server on a free port (the first time) or on its previous port (after a
  // stop) and waits until it answers. False with lastError() when it does not start in
  // time; nothing is left running then.
  bool start();
  // Stops the server (resumes it first if paused): SIGTERM, then SIGKILL after a grace
  // period, and reaps it. The port is closed when this returns. True when nothing runs.
  bool stop();
  // stop() then start() on the same port. The data is gone (no persistence).
  bool restart();
  // SIGSTOP: the server keeps its port but answers nothing until resume().
  bool pause();
  // SIGCONT after pause(), and waits until the server answers again.
  bool resume();

  // True while the child process lives (reaps it if it died on its own).
  bool running();
  bool paused() const { return paused_; }
  // True when the server answers its probe within timeoutMs.
  bool answers(int timeoutMs = 500) const;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // Redis: "redis://127.0.0.1:<port>". NATS: the URL with the credentials of the broker's
  // "test" user, who may publish and subscribe every subject (for tests that do not care which
  // component they are): "nats://test:<password>@127.0.0.1:<port>".
  std::string url() const;
  // Without credentials ("nats://127.0.0.1:<port>"): a stranger, refused by the broker.
  std::string plainUrl() const;
  // NATS: the URL with the credentials of one component's user ("cellcore", "mgmtagent",
  // "controller"; see tests/support/BrokerAccounts.h); Redis: url().
  std::string urlFor(const std::string& user) const;
  // The password of a broker user ("" for a user the broker does not know).
  std::string password(const std::string& user) const;
  pid_t pid() const { return pid_; }
  // The private temporary folder (server log and working folder).
  const std::string& folder() const { return folder_; }
  // The server's own output so far.
  std::string serverLog() const;
  const std::string& lastError() const { return error_; }

 private:
  bool ensureFolder();
  bool launch();
  bool waitUntilAnswering(int timeoutMs);
  bool fail(const std::string& text);

  Kind kind_;
  std::string host_ = "127.0.0.1";
  std::string name_;
  std::string folder_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool paused_ = false;
  std::vector<BrokerAccount> accounts_;  // NATS: one per user of the broker's table
};

class RedisServer : public ServerProcess {
 public:
  RedisServer() : ServerProcess(Kind::kRedis) {}
};

class NatsServer : public ServerProcess {
 public:
  NatsServer() : ServerProcess(Kind::kNats) {}
};

// Probes, usable on any port. Each returns false on time-out or any error.
// Redis answers INFO and, when expectedPid > 0, reports that process id.
bool redisAnswers(const std::string& host, int port, int timeoutMs, pid_t expectedPid = 0);
// NATS sends its INFO line and, when expectedName is not empty, names that server.
bool natsAnswers(const std::string& host, int port, int timeoutMs, const std::string& expectedName = "");
// Something accepts TCP connections on the port.
bool portAcceptsConnections(const std::string& host, int port, int timeoutMs);
// True while a process with this id exists and is not a zombie.
bool processAlive(pid_t pid);

// Fixtures: a fresh server per test, stopped after the test whatever its outcome.
class RedisTest : public ::testing::Test {
 protected:
  void SetUp() override;
  RedisServer& redis() { return redis_; }

 private:
  RedisServer redis_;
};

class NatsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  NatsServer& nats() { return nats_; }

 private:
  NatsServer nats_;
};

// Servers shared by all tests of a program. addServersEnvironment registers a GoogleTest
// environment that starts them before the first test and stops them after the last; call
// it from a namespace-scope initialiser (see the top of this file). It returns the
// environment (owned by GoogleTest). sharedRedis()/sharedNats() abort the test program when
// the environment was not registered with that server.
enum ServerSet : unsigned { kWithRedis = 1u, kWithNats = 2u };
::testing::Environment* addServersEnvironment(unsigned servers);
RedisServer& sharedRedis();
NatsServer& sharedNats();

// A temporary target root: ENB_ROOT points at it for the object's lifetime.
class TempRoot {
 public:
  // Creates the folder and sets ENB_ROOT. On failure path() is empty and ok() false.
  TempRoot();
  // Restores the previous ENB_ROOT (or unsets it) and removes the folder.
  ~TempRoot();
  TempRoot(TempRoot const&) = delete;
  TempRoot& operator=(TempRoot const&) = delete;

  bool ok() const { return !root_.empty(); }
  const std::string& path() const { return root_; }
  // The real location of a target path ("/etc/x" -> "<root>/etc/x").
  std::string pathOf(const std::string& targetPath) const;

  // Creates a folder (and its parents) under the root.
  bool makeDir(const std::string& targetPath);
  // Writes a file (creating parent folders), replacing any previous content.
  bool writeFile(const std::string& targetPath, const std::string& content, mode_t mode = 0644);
  // Writes an executable shell script: "#!/bin/sh\n" + body.
  bool writeScript(const std::string& targetPath, const std::string& body);
  // Writes a script that appends its arguments (one line per call, joined by blanks) to
  // "<targetPath>.calls" and exits with exitCode.
  bool writeRecordingScript(const std::string& targetPath, int exitCode = 0);
  // The whole file, or "" when missing.
  std::string readFile(const std::string& targetPath) const;
  bool exists(const std::string& targetPath) const;
  bool remove(const std::string& targetPath);

 private:
  std::string root_;
  std::string savedRoot_;
  bool hadRoot_ = false;
};

}  // namespace enbtest
