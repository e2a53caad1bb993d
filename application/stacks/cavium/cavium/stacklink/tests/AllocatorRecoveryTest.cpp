// Memory-block allocator against a process that dies holding the table lock, a live holder
// that never lets go, and corrupt values in the shared tables.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace CavMemBlkLayout;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kUnit = 0x6400000;  // 100 MiB

// The child's stop: at step gStopAt it tells the parent through gStopPipe and waits to be killed.
const char* gStopAt = nullptr;
int gStopPipe = -1;
void stopHere(const char* step) {
  if (gStopAt == nullptr || std::strcmp(step, gStopAt) != 0) return;
  char byte = 's';
  if (write(gStopPipe, &byte, 1) != 1) _exit(9);
  for (;;) pause();
}

enum class Op { kInit, kAllocSmall, kAllocNewPool };

class AllocatorRecoveryTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    cavMemBlkForgetForTest();
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    cavMemBlkForgetForTest();
  }

  static unsigned char* baseTable() {
    const unsigned char* d = cavShmFindNamedAlloc(kBaseName);
    return d ? static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(d))) : nullptr;
  }
  static unsigned char* poolEntry(unsigned i) { return baseTable() + kPools + i * kEntryBytes; }
  static unsigned char* allocEntry(unsigned i) { return baseTable() + kAllocs + i * kEntryBytes; }

  // Starts a child (own arena mapping, own allocator state) that runs `op` and stops at
  // `step` holding the lock; returns once it has stopped there.
  void startChildStoppingAt(const char* step, Op op) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(fds[0]);
      octeon::detachArena();
      if (octeon::attachArena() != 0) _exit(1);
      cavMemBlkForgetForTest();
      gStopAt = step;
      gStopPipe = fds[1];
      if (op == Op::kInit) {
        cavMemBlkSetStepHookForTest(stopHere);
        cavMemBlkInit(kUnit, 0, 1);
      } else {
        if (cavMemBlkInit(kUnit, 0, 1) != 0) _exit(2);
        cavMemBlkSetStepHookForTest(stopHere);
        cavMemBlkAlloc(op == Op::kAllocSmall ? 4096 : kGrowPool, 8, "half");
      }
      _exit(3);  // the step was never reached
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char byte = 0;
    bool stopped = poll(&p, 1, 10000) == 1 && read(fds[0], &byte, 1) == 1;
    close(fds[0]);
    ASSERT_TRUE(stopped) << "child did not reach " << step;
  }

  // Kills the child and reaps it: until reaped, a dead process still exists for kill(pid, 0).
  void killChild() {
    ASSERT_EQ(0, kill(child_, SIGKILL));
    int status = 0;
    ASSERT_EQ(child_, waitpid(child_, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    child_ = -1;
  }

  // The tables are whole: free lock, ready, counts within their tables, each pool's allocated
  // bytes ending at its last counted block, the pool total the sum of the pools, every counted
  // block between intact guards.
  static void expectConsistent() {
    unsigned char* t = baseTable();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(kStateReady, octeon::loadBe32(t + kOperType));
    EXPECT_EQ(0u, octeon::loadBe32(t + kLockOwner));
    unsigned pools = t[kPoolCount], allocs = t[kAllocCount];
    ASSERT_LE(pools, kMaxPools);
    ASSERT_LE(allocs, kMaxAllocs);
    std::uint64_t total = 0;
    for (unsigned i = 0; i < pools; ++i) {
      std::uint64_t base = octeon::loadBe64(poolEntry(i)), size = octeon::loadBe64(poolEntry(i) + 8), end = 0;
      for (unsigned a = 0; a < allocs; ++a) {
        std::uint64_t start = octeon::loadBe64(allocEntry(a)), length = octeon::loadBe64(allocEntry(a) + 8);
        if (start >= base && start < base + size) end = std::max(end, start - base + length + kGuardBytes);
      }
      EXPECT_EQ(end, octeon::loadBe64(poolEntry(i) + kPoolAllocated)) << "pool " << i;
      total += size;
    }
    EXPECT_EQ(total, octeon::loadBe64(t + kTotalPoolBytes));
    for (unsigned a = 0; a < allocs; ++a) {
      auto* start = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(allocEntry(a))));
      std::uint64_t length = octeon::loadBe64(allocEntry(a) + 8);
      for (std::uint64_t g = 1; g <= kGuardBytes; ++g) ASSERT_EQ(0xAB, start[-static_cast<std::ptrdiff_t>(g)]) << a;
      for (std::uint64_t g = 0; g < kGuardBytes; ++g) ASSERT_EQ(0xCD, start[length + g]) << a;
    }
  }

  pid_t child_ = -1;
};

// A child is killed at each step of a change, holding the lock; the parent then gets its
// block at once (no wait for a lock that nobody will free) and the tables are whole: a block
// the child never counted is gone and its bytes handed out again, one it counted stays.
TEST_F(AllocatorRecoveryTest, AProcessKilledHoldingTheLockLeavesNoWaitAndWholeTables) {
  struct Case {
    const char* step;
    Op op;
    bool halfKept;  // the child's block "half" was counted before it died
  };
  const Case cases[] = {
      {"reserved", Op::kAllocSmall, false},         {"entry-written", Op::kAllocSmall, false},
      {"published", Op::kAllocSmall, true},         {"pool-entry-written", Op::kAllocNewPool, false},
      {"creating", Op::kInit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    octeon::testing::ScopedArena fresh;
    ASSERT_TRUE(fresh.ok());
    cavMemBlkForgetForTest();
    std::uint64_t poolOneUsed = 0;
    if (c.op != Op::kInit) {
      ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
      ASSERT_NE(nullptr, cavMemBlkAlloc(100, 8, "before"));
      poolOneUsed = octeon::loadBe64(poolEntry(1) + kPoolAllocated);
      cavMemBlkForgetForTest();
    }
    startChildStoppingAt(c.step, c.op);
    if (HasFatalFailure()) return;
    EXPECT_NE(0u, octeon::loadBe32(baseTable() + kLockOwner));
    killChild();

    auto began = Clock::now();
    ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
    std::uint64_t size = c.op == Op::kAllocNewPool ? kGrowPool : 4096;
    auto* after = static_cast<unsigned char*>(cavMemBlkAlloc(size, 8, "after"));
    EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(kLockWaitMs / 5));
    ASSERT_NE(nullptr, after);
    expectConsistent();
    EXPECT_EQ(c.halfKept ? 0 : 1, cavMemBlkFindTry("half"));
    if (c.op == Op::kAllocSmall && !c.halfKept) {
      // The reservation of the uncounted block was rolled back: "after" takes its place.
      EXPECT_EQ(octeon::loadBe64(poolEntry(1)) + poolOneUsed + kGuardBytes, reinterpret_cast<std::uint64_t>(after));
    }
    if (c.op == Op::kAllocNewPool) {
      EXPECT_EQ(3u, baseTable()[kPoolCount]);  // the pool the child opened is counted once
    }
    if (c.op == Op::kInit) {
      EXPECT_EQ(2u, baseTable()[kPoolCount]);  // pool 0 (the child's) and the pool "after" opened
    }
    cavMemBlkForgetForTest();
  }
}

// A live holder that never lets go is waited for at most kLockWaitMs, without spinning at full
// speed; the caller gets null. Once the holder is dead (and reaped) the lock is taken over.
TEST_F(AllocatorRecoveryTest, ALiveHolderIsWaitedForBoundedAndWithoutSpinning) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  startChildStoppingAt("published", Op::kAllocSmall);
  if (HasFatalFailure()) return;

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto began = Clock::now();
  EXPECT_EQ(nullptr, cavMemBlkAlloc(8, 8, "mine"));
  auto waited = Clock::now() - began;
  getrusage(RUSAGE_SELF, &after);
  auto cpuMs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  };
  EXPECT_GE(waited, std::chrono::milliseconds(kLockWaitMs));
  EXPECT_LT(waited, std::chrono::milliseconds(kLockWaitMs * 3));
  EXPECT_LT(cpuMs(after) - cpuMs(before), kLockWaitMs / 5.0);

  killChild();
  EXPECT_NE(nullptr, cavMemBlkAlloc(8, 8, "mine"));
  expectConsistent();
}

// A count beyond its table, an unknown state word or a pool outside the arena is refused,
// counted and reported; nothing is read or written past a table, and once the value is put
// right every block is there again.
TEST_F(AllocatorRecoveryTest, CorruptValuesInTheTablesAreRefusedAndLoseNothing) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  void* kept = cavMemBlkAlloc(100, 8, "kept");
  ASSERT_NE(nullptr, kept);
  struct Case {
    const char* what;
    std::size_t offset;
    unsigned width;  // bytes: 1 (a count), 4 (the state word) or 8 (a pool address)
    std::uint64_t value;
  };
  const Case cases[] = {
      {"pool count one past the table", kPoolCount, 1, kMaxPools + 1},
      {"pool count at its largest", kPoolCount, 1, 255},
      {"unknown state word", kOperType, 4, 7},
      {"pool outside the arena", kPools + 1 * kEntryBytes, 8, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* field = baseTable() + c.offset;
    std::uint64_t saved = c.width == 1 ? *field : c.width == 4 ? octeon::loadBe32(field) : octeon::loadBe64(field);
    auto put = [&](std::uint64_t v) {
      if (c.width == 1) *field = static_cast<unsigned char>(v);
      if (c.width == 4) octeon::storeBe32(field, static_cast<std::uint32_t>(v));
      if (c.width == 8) octeon::storeBe64(field, v);
    };
    put(c.value);
    unsigned long corruptBefore = cavMemBlkCorruptCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, cavMemBlkAlloc(100, 8, "new"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("corrupt memory-block table")) << err;
    EXPECT_GT(cavMemBlkCorruptCount(), corruptBefore);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, cavMemBlkPrintTables());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, octeon::loadBe32(baseTable() + kLockOwner));  // refused without keeping the lock

    put(saved);
    EXPECT_EQ(kept, cavMemBlkAlloc(100, 8, "kept"));
    ASSERT_NE(nullptr, cavMemBlkAlloc(100, 8, c.what));
    expectConsistent();
  }
  // A process starting on a corrupt table is not initialised.
  baseTable()[kPoolCount] = kMaxPools + 1;
  cavMemBlkForgetForTest();
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, cavMemBlkInit(kUnit, 0, 1));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(nullptr, cavMemBlkAlloc(8, 8, "x"));
}

}  // namespace
