// The server fixtures start real servers, answer, stop, restart, pause, and leave nothing behind.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using enbtest::ServerProcess;

static auto* const kShared = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

std::unique_ptr<ServerProcess> makeServer(ServerProcess::Kind kind) {
  if (kind == ServerProcess::Kind::kRedis) return std::make_unique<enbtest::RedisServer>();
  return std::make_unique<enbtest::NatsServer>();
}

// Polls until the process is gone (reaped or zombie) or the time is up.
bool diesWithin(pid_t pid, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (!enbtest::processAlive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !enbtest::processAlive(pid);
}

class ServerLifecycle : public ::testing::TestWithParam<ServerProcess::Kind> {};

TEST_P(ServerLifecycle, StartsAnswersAndStopsWithoutLeftovers) {
  std::string folder;
  pid_t pid = -1;
  int port = 0;
  {
    auto server = makeServer(GetParam());
    ASSERT_TRUE(server->start()) << server->lastError();
    pid = server->pid();
    port = server->port();
    folder = server->folder();
    EXPECT_TRUE(server->answers());
    EXPECT_TRUE(enbtest::processAlive(pid));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(server->plainUrl().substr(server->plainUrl().find("://")), "://127.0.0.1:" + std::to_string(port));

    ASSERT_TRUE(server->stop());
    EXPECT_FALSE(enbtest::processAlive(pid));
    EXPECT_FALSE(enbtest::portAcceptsConnections("127.0.0.1", port, 200));
    EXPECT_FALSE(server->running());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_P(ServerLifecycle, DestructorStopsARunningServer) {
  pid_t pid = -1;
  {
    auto server = makeServer(GetParam());
    ASSERT_TRUE(server->start()) << server->lastError();
    pid = server->pid();
  }
  EXPECT_FALSE(enbtest::processAlive(pid));
}

TEST_P(ServerLifecycle, RestartKeepsThePortWithANewProcess) {
  auto server = makeServer(GetParam());
  ASSERT_TRUE(server->start()) << server->lastError();
  const int port = server->port();
  const pid_t first = server->pid();
  ASSERT_TRUE(server->restart()) << server->lastError();
  EXPECT_EQ(server->port(), port);
  EXPECT_NE(server->pid(), first);
  EXPECT_FALSE(enbtest::processAlive(first));
  EXPECT_TRUE(server->answers());
}

TEST_P(ServerLifecycle, PausedServerAcceptsButNeverAnswersUntilResumed) {
  auto server = makeServer(GetParam());
  ASSERT_TRUE(server->start()) << server->lastError();
  ASSERT_TRUE(server->pause());
  EXPECT_TRUE(server->paused());
  EXPECT_TRUE(enbtest::portAcceptsConnections("127.0.0.1", server->port(), 500));  // the kernel still accepts
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(server->answers(300));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  ASSERT_TRUE(server->resume()) << server->lastError();
  EXPECT_TRUE(server->answers());
}

TEST_P(ServerLifecycle, StopsWhilePaused) {
  auto server = makeServer(GetParam());
  ASSERT_TRUE(server->start()) << server->lastError();
  const pid_t pid = server->pid();
  ASSERT_TRUE(server->pause());
  ASSERT_TRUE(server->stop());
  EXPECT_FALSE(enbtest::processAlive(pid));
}

TEST_P(ServerLifecycle, ProbeRecognisesOnlyItsOwnServer) {
  auto a = makeServer(GetParam());
  auto b = makeServer(GetParam());
  ASSERT_TRUE(a->start()) << a->lastError();
  ASSERT_TRUE(b->start()) << b->lastError();
  EXPECT_NE(a->port(), b->port());
  if (GetParam() == ServerProcess::Kind::kRedis) {
    EXPECT_TRUE(enbtest::redisAnswers("127.0.0.1", a->port(), 500, a->pid()));
    EXPECT_FALSE(enbtest::redisAnswers("127.0.0.1", a->port(), 500, b->pid()));
  } else {
    EXPECT_TRUE(enbtest::natsAnswers("127.0.0.1", a->port(), 500));
    EXPECT_FALSE(enbtest::natsAnswers("127.0.0.1", a->port(), 500, "some-other-server"));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerLifecycle,
                         ::testing::Values(ServerProcess::Kind::kRedis, ServerProcess::Kind::kNats),
                         [](const ::testing::TestParamInfo<ServerProcess::Kind>& p) {
                           return std::string(p.param == ServerProcess::Kind::kRedis ? "Redis" : "Nats");
                         });

TEST(ServerStart, BinaryThatExitsGivesAClearErrorAndLeavesNothingRunning) {
  ::setenv("ENB_REDIS_SERVER", "/bin/false", 1);
  enbtest::RedisServer server;
  const bool started = server.start();
  ::unsetenv("ENB_REDIS_SERVER");
  EXPECT_FALSE(started);
  EXPECT_NE(server.lastError().find("exited during start-up"), std::string::npos) << server.lastError();
  EXPECT_FALSE(server.running());
}

TEST(ServerStart, ServersAndPeersDieWithTheProcessThatStartedThem) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(ENB_ORPHAN_HELPER, ENB_ORPHAN_HELPER, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* in = ::fdopen(out[0], "r");
  ASSERT_NE(in, nullptr);
  int pids[2] = {0, 0};
  int ports[2] = {0, 0};
  char folders[2][4096] = {};
  int peer = 0;
  const int fields = std::fscanf(in, "%d %d %4095s %d %d %4095s %d", &pids[0], &ports[0], folders[0], &pids[1],
                                 &ports[1], folders[1], &peer);
  std::fclose(in);
  ::kill(helper, SIGKILL);
  int status = 0;
  ::waitpid(helper, &status, 0);
  ASSERT_EQ(fields, 7) << "the helper could not start its servers and its peer";
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(diesWithin(pids[i], 5000)) << "server " << pids[i] << " outlived its parent";
    std::error_code ec;
    std::filesystem::remove_all(folders[i], ec);
  }
  EXPECT_TRUE(diesWithin(peer, 5000)) << "peer process " << peer << " outlived its parent";
}

class FixtureGivesARunningRedis : public enbtest::RedisTest {};
TEST_F(FixtureGivesARunningRedis, PerTest) { EXPECT_TRUE(redis().answers()); }

class FixtureGivesARunningNats : public enbtest::NatsTest {};
TEST_F(FixtureGivesARunningNats, PerTest) { EXPECT_TRUE(nats().answers()); }

TEST(SharedServers, RunForTheWholeProgram) {
  EXPECT_TRUE(enbtest::sharedRedis().answers());
  EXPECT_TRUE(enbtest::sharedNats().answers());
}

}  // namespace
