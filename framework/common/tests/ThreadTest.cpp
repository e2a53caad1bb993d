// The framework's thread (a start that may be refused: tests/threads has the refusals) and the
// orderly stop on SIGTERM and SIGINT, each signal in a child process of its own, since the
// handlers and their pipe belong to the whole process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/common/StopSignals.h"
#include "framework/common/Thread.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 30s;

// A body that waits for the test's word, then says it ended.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// True once `ended` is set, within the bound.
bool endsWithinBound(const std::atomic<bool>& ended) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!ended.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return ended.load();
}

TEST(ThreadTest, AStartedThreadRunsItsBodyAndItsJoinWaitsForTheEnd) {
  Gate gate;
  std::atomic<bool> ended{false};
  GBL::Thread thread;
  ASSERT_EQ(thread.start([&] {
    gate.pass();
    for (int i = 0; i < 100; ++i) std::this_thread::yield();  // the end comes well after the word
    ended.store(true);
  }),
            0);
  EXPECT_TRUE(thread.joinable());
  gate.open();
  thread.join();
  EXPECT_TRUE(ended.load()) << "the join came back before the body ended";
  EXPECT_FALSE(thread.joinable());
  thread.join();  // joined already: nothing
  thread.detach();
  EXPECT_FALSE(thread.joinable());
}

TEST(ThreadTest, AThreadNeverStartedJoinsAndDetachesAsNothing) {
  GBL::Thread thread;
  EXPECT_FALSE(thread.joinable());
  thread.join();
  thread.detach();
  EXPECT_FALSE(thread.joinable());
}

// A detached thread runs on alone: its Thread is no longer joinable, and its end waits for
// nobody (its Thread may be gone before it).
TEST(ThreadTest, ADetachedThreadRunsOnWithoutItsThread) {
  Gate gate;
  std::atomic<bool> ended{false};
  {
    GBL::Thread thread;
    ASSERT_EQ(thread.start([&] {
      gate.pass();
      ended.store(true);
    }),
              0);
    thread.detach();
    EXPECT_FALSE(thread.joinable());
  }  // the body still waits: the Thread's end does not join it
  EXPECT_FALSE(ended.load());
  gate.open();
  EXPECT_TRUE(endsWithinBound(ended));
}

// The process's virtual size in KiB (VmSize), 0 when it cannot be read.
long virtualKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

bool taskGone(pid_t tid) {
  return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) != 0;
}

// A detached thread gives its stack back when it ends: thread after thread started and detached,
// each ended before the next, the process grows by a few stacks at most. Never detached, every
// ended thread would keep its stack (8 MiB by default) until a join that never comes.
TEST(ThreadTest, DetachedThreadsThatEndedGiveTheirStacksBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime keeps the stacks of ended threads its own way";
#endif
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_getattr_default_np(&attributes), 0);
  std::size_t stackBytes = 0;
  ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stackBytes), 0);
  pthread_attr_destroy(&attributes);
  constexpr int kThreads = 64;
  long grown = 0;
  const long before = virtualKib();
  for (int i = 0; i < kThreads; ++i) {
    std::atomic<pid_t> tid{0};
    GBL::Thread thread;
    ASSERT_EQ(thread.start([&] { tid.store(::gettid()); }), 0);
    thread.detach();
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while ((tid.load() == 0 || !taskGone(tid.load())) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(tid.load() != 0 && taskGone(tid.load())) << "thread " << i << " did not end within the bound";
    grown = virtualKib() - before;
  }
  EXPECT_LT(grown * 1024, static_cast<long>(stackBytes) * 8) << "grown by " << grown << " KiB over " << kThreads
                                                              << " threads of " << stackBytes / 1024 << " KiB stacks";
}

// ---- the stop signals ----

// The descriptors open below 1024, one mark each (1: open).
std::string openMarks() {
  std::string marks(1024, '0');
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) marks[static_cast<std::size_t>(fd)] = '1';
  }
  return marks;
}

// True when every descriptor open now but not in `before` is closed on exec (a program the
// process starts inherits none of them).
bool newDescriptorsCloseOnExec(const std::string& before) {
  for (int fd = 0; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && before[static_cast<std::size_t>(fd)] == '0' && (flags & FD_CLOEXEC) == 0) return false;
  }
  return true;
}

// In a child: the stop signals installed ('C' written to `report` when their descriptors are
// closed on exec, 'L' when not), `signalNumber` raised; the stop writes the number it was given,
// then raises the other signal (which must neither call the stop again nor end the process: it
// has run once) and writes 'A'. Ends only when killed.
[[noreturn]] void childThatStopsOn(int signalNumber, int report) {
  static int reportFd = -1;
  reportFd = report;
  static int other = 0;
  other = signalNumber == SIGTERM ? SIGINT : SIGTERM;
  const std::string before = openMarks();
  if (!GBL::installStopSignals([](int number) {
        const unsigned char byte = static_cast<unsigned char>(number);
        (void)!::write(reportFd, &byte, 1);
        ::raise(other);
        (void)!::write(reportFd, "A", 1);
      })) {
    ::_exit(2);
  }
  (void)!::write(report, newDescriptorsCloseOnExec(before) ? "C" : "L", 1);
  ::raise(signalNumber);
  for (;;) ::pause();
}

// What the child of `signalNumber` wrote, up to `want` bytes or the bound.
std::string stopReport(int signalNumber, std::size_t want) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    childThatStopsOn(signalNumber, fds[1]);
  }
  ::close(fds[1]);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1) break;  // the child ended
    got += c;
  }
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got;
}

TEST(StopSignalsTest, EachStopSignalRunsTheStopOnceWithItsNumber) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    const std::string expected = {'C', static_cast<char>(signalNumber), 'A'};
    EXPECT_EQ(stopReport(signalNumber, 3), expected);
  }
}

}  // namespace
