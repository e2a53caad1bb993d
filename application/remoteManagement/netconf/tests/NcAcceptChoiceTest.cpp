// The accept path's parts without SSH: which connection of an address not logged in gives its
// place to a newer one (one table of cases over the choice), how far a client's TCP connection
// has come as the kernel counts it (a real loopback connection), and the agent's threads that
// may fail to start (pthread_create refused here on demand).

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/module/NcLoginGuard.h"
#include "application/remoteManagement/netconf/module/NcTcpProgress.h"
#include "application/remoteManagement/netconf/module/NcThread.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/LogCapture.h"

namespace {

// pthread_create refused with this error while it is not 0 (the agent's threads are the only
// ones this program starts while it is set).
std::atomic<int> gRefuseThreads{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (int refused = gRefuseThreads.load()) return refused;
  return real(thread, attr, body, arg);
}

namespace {

using NetConf::ClientProgress;
using NetConf::PendingPlace;

// A place as the cases write it: the client's bytes and silence, whether it sent anything, its
// key exchange, its login request, its age against the newcomer's and the key exchange's time.
struct Place {
  unsigned long long bytes;
  long silenceMs;
  bool keyExchanged;
  bool askedToLogIn;
  bool olderThanNewcomer;
  bool withinTime;
};

PendingPlace placeOf(Place const& p) {
  PendingPlace out;
  out.progress.sentSomething = p.bytes > 0;
  out.progress.bytesReceived = p.bytes;
  out.progress.silenceMs = p.silenceMs;
  out.keyExchanged = p.keyExchanged;
  out.askedToLogIn = p.askedToLogIn;
  out.olderThanNewcomer = p.olderThanNewcomer;
  out.withinKeyExchangeTime = p.withinTime;
  return out;
}

// Shorthands: a client that sent nothing yet; one that sent `bytes` and is silent `ms`; the same
// after asking to log in; one older than a newcomer past its key exchange.
Place nothing(long ms = 5000) { return {0, ms, false, false, false, true}; }
Place sent(unsigned long long bytes, long ms) { return {bytes, ms, true, false, false, true}; }
Place asked(long ms) { return {4000, ms, true, true, false, true}; }
Place olderStillInKex(unsigned long long bytes, long ms) { return {bytes, ms, false, false, true, true}; }

TEST(LetGoChoice, TheOneThatGivesItsPlaceAndAllAnswering) {
  struct Case {
    const char* what;
    std::vector<Place> places;
    std::vector<std::size_t> order;
    bool allAnswering;
  } const cases[] = {
      {"no connection of the address", {}, {}, false},
      {"one that sent nothing goes", {nothing()}, {0}, false},
      {"of two that sent nothing the oldest first", {nothing(10), nothing(9000)}, {0, 1}, false},
      {"one that sent nothing before one that sent something and fell silent", {sent(21, 9000), nothing(10)}, {1, 0},
       false},
      {"of two silent ones the longest silence first", {sent(21, 600), sent(21, 7000)}, {1, 0}, false},
      {"among equal silences the oldest", {sent(21, 700), sent(21, 700)}, {0, 1}, false},
      {"one that never asked to log in before one that did, however silent", {asked(9000), sent(900, 600)}, {1, 0},
       false},
      {"of two that asked the longest silence first", {asked(600), asked(8000)}, {1, 0}, false},
      {"every one answering: none goes", {sent(21, 0), asked(100), sent(400, 499)}, {}, true},
      {"silent for the whole pause is no longer answering", {sent(21, 500), sent(21, 0)}, {0}, false},
      {"an answering one is left, a silent one goes", {sent(21, 10), nothing()}, {1}, false},
      {"past the key exchange's time it may go however it sends",
       {{21, 0, false, false, false, false}, sent(21, 0)}, {0}, false},
      // A newcomer past its key exchange outdoes an older one still in its own whose client is
      // not past an identification line (255 bytes at most), however it keeps sending.
      {"outdone at the longest identification line", {sent(21, 9000), olderStillInKex(255, 0)}, {1, 0}, false},
      {"one byte past the line it is doing its key exchange", {nothing(), olderStillInKex(256, 0)}, {0}, false},
      {"outdone before one that sent nothing", {nothing(), olderStillInKex(30, 0)}, {1, 0}, false},
      {"one past its own key exchange is not outdone", {{40, 0, true, false, true, true}, nothing()}, {1}, false},
      {"a younger one is not outdone", {{40, 0, false, false, false, true}, nothing()}, {1}, false},
      {"an outdone one that never sent anything goes first too", {nothing(10), olderStillInKex(0, 9000)}, {1, 0},
       false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PendingPlace> places;
    for (Place const& p : c.places) places.push_back(placeOf(p));
    NetConf::LetGoOrder choice = NetConf::letGoOrder(places);
    EXPECT_EQ(choice.order, c.order);
    EXPECT_EQ(choice.allAnswering, c.allAnswering);
  }
}

TEST(LetGoChoice, OfKeyExchangesWithoutAThreadTheFirstNotPastAnIdentificationLine) {
  ClientProgress banner, kex, none;
  banner.sentSomething = kex.sentSomething = true;
  banner.bytesReceived = 255;
  kex.bytesReceived = 256;
  struct Case {
    const char* what;
    std::vector<ClientProgress const*> waiting;
    std::size_t first;
  } const cases[] = {
      {"the oldest that sent a line at most", {&kex, &banner, &none}, 1},
      {"one that sent nothing", {&kex, &kex, &none}, 2},
      {"one whose socket cannot be asked", {&kex, nullptr, &banner}, 1},
      {"every one in its key exchange: the oldest", {&kex, &kex}, 0},
      {"the oldest of those that may go", {&banner, &none}, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NetConf::firstKeyExchangeToLetGo(c.waiting), c.first);
  }
}

// A connected loopback pair: the client's socket and the server's accepted one.
struct LoopbackPair {
  int client = -1;
  int server = -1;
  LoopbackPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      if (listener >= 0) close(listener);
      return;
    }
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0) server = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~LoopbackPair() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
  // Waits (bounded, generous) until the server's side has bytes to read.
  bool readable() const {
    pollfd p{server, POLLIN, 0};
    return poll(&p, 1, 30000) == 1;
  }
};

TEST(ClientProgressOfASocket, CountsTheClientsBytesAndItsSilence) {
  LoopbackPair pair;
  ASSERT_GE(pair.server, 0);
  ClientProgress p;
  ASSERT_TRUE(NetConf::clientProgress(pair.server, p));
  EXPECT_FALSE(p.sentSomething);
  EXPECT_EQ(p.bytesReceived, 0u);
  const std::string banner = "SSH-2.0-probe\r\n";
  ASSERT_EQ(write(pair.client, banner.data(), banner.size()), static_cast<ssize_t>(banner.size()));
  ASSERT_TRUE(pair.readable());
  ASSERT_TRUE(NetConf::clientProgress(pair.server, p));
  EXPECT_TRUE(p.sentSomething);
  EXPECT_EQ(p.bytesReceived, banner.size());
  // The silence since those bytes grows (the kernel counts it in milliseconds).
  const long first = p.silenceMs;
  EXPECT_GE(first, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (p.silenceMs < first + 20 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(NetConf::clientProgress(pair.server, p));
  }
  EXPECT_GE(p.silenceMs, first + 20);
  EXPECT_EQ(p.bytesReceived, banner.size()) << "bytes read by nobody are counted once";
}

TEST(ClientProgressOfASocket, ASocketThatCannotBeAskedSaysSo) {
  ClientProgress p;
  p.bytesReceived = 7;
  EXPECT_FALSE(NetConf::clientProgress(-1, p));
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  EXPECT_FALSE(NetConf::clientProgress(pipes[0], p));
  close(pipes[0]);
  close(pipes[1]);
}

TEST(NcThreads, RunTheirBodyAndAreJoinedOnceOrLetRunAlone) {
  std::atomic<int> runs{0};
  NetConf::NcThread t;
  EXPECT_FALSE(t.joinable());
  ASSERT_EQ(t.start([&] { ++runs; }), 0);
  EXPECT_TRUE(t.joinable());
  t.join();
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(runs.load(), 1);
  t.join();  // a second join waits for nothing
  // A start on a thread still running waits for it first.
  std::atomic<bool> release{false};
  ASSERT_EQ(t.start([&] {
    while (!release.load()) std::this_thread::yield();
    ++runs;
  }),
            0);
  std::thread releaser([&] { release = true; });
  ASSERT_EQ(t.start([&] { runs += 10; }), 0);
  releaser.join();
  t.join();
  EXPECT_EQ(runs.load(), 12);
  // Moved, the thread is the new owner's to join.
  ASSERT_EQ(t.start([&] { ++runs; }), 0);
  NetConf::NcThread moved(std::move(t));
  EXPECT_FALSE(t.joinable());
  EXPECT_TRUE(moved.joinable());
  NetConf::NcThread assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.joinable());
  ASSERT_TRUE(assigned.joinable());
  assigned.join();
  EXPECT_EQ(runs.load(), 13);
  // Let run alone: nothing joins it, and the body still runs.
  std::atomic<bool> ran{false};
  ASSERT_EQ(assigned.start([&] { ran = true; }), 0);
  assigned.detach();
  EXPECT_FALSE(assigned.joinable());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ran.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(ran.load());
}

TEST(NcThreads, ARefusedStartRunsNothingAndIsReportedWithItsReason) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_NETCONF, 8);
  std::atomic<int> runs{0};
  NetConf::NcThread t;
  gRefuseThreads = EAGAIN;
  const int refused = t.start([&] { ++runs; });
  gRefuseThreads = 0;
  EXPECT_EQ(refused, EAGAIN);
  EXPECT_FALSE(t.joinable());
  t.join();
  EXPECT_EQ(runs.load(), 0);
  NetConf::reportThreadRefused("the test's listener", refused);
  EXPECT_EQ(log.count("Could not create thread !!!!"), 1) << log.text();
  EXPECT_EQ(log.count("Failed to start the test's listener: " + std::string(std::strerror(EAGAIN))), 1) << log.text();
  // Started again once threads may be had.
  ASSERT_EQ(t.start([&] { ++runs; }), 0);
  t.join();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
