#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"

namespace {

using octeon::testing::ScopedArena;

// Runs `child` in a forked process that re-attaches the arena by name; returns its exit code.
template <class F>
int inChildProcess(F child) {
  pid_t pid = fork();
  if (pid == 0) {
    octeon::detachArena();
    int rc = octeon::attachArena() == 0 ? child() : 99;
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(BigEndian, WritesMostSignificantByteFirstAtAnyAlignment) {
  unsigned char b[16] = {};
  octeon::storeBe16(b + 1, 0x1234);
  octeon::storeBe32(b + 3, 0xA1B2C3D4u);
  octeon::storeBe64(b + 7, 0x0102030405060708ull);
  const unsigned char want[] = {0, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  EXPECT_EQ(0, std::memcmp(b, want, sizeof want));
  EXPECT_EQ(0x1234, octeon::loadBe16(b + 1));
  EXPECT_EQ(0xA1B2C3D4u, octeon::loadBe32Acquire(b + 3));
  EXPECT_EQ(0x0102030405060708ull, octeon::loadBe64(b + 7));
  octeon::storeBe32(b + 4, 7);
  EXPECT_TRUE(octeon::casBe32(b + 4, 7, 9));
  EXPECT_FALSE(octeon::casBe32(b + 4, 7, 11));
  EXPECT_EQ(9u, octeon::loadBe32(b + 4));
}

TEST(NamedBlocks, FindAllocateAndRefuseDuplicates) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  EXPECT_EQ(nullptr, cvmx_bootmem_find_named_block("ring"));
  void* p = cvmx_bootmem_alloc_named(1000, 128, "ring");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 128);
  EXPECT_EQ(nullptr, cvmx_bootmem_alloc_named(10, 8, "ring"));
  const auto* d = cvmx_bootmem_find_named_block("ring");
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(reinterpret_cast<std::uint64_t>(p), octeon::loadBe64(d->bytes));
  EXPECT_EQ(1000u, octeon::loadBe64(d->bytes + 8));
  EXPECT_STREQ("ring", reinterpret_cast<const char*>(d->bytes + 16));
  EXPECT_EQ(p, cvmx_phys_to_ptr(octeon::loadBe64(d->bytes) | (1ull << 63)));
  EXPECT_EQ(0, static_cast<unsigned char*>(p)[999]);
  EXPECT_EQ(nullptr, cvmx_bootmem_alloc_named(10, 8, std::string(200, 'x').c_str()));
  EXPECT_EQ(nullptr, cvmx_bootmem_alloc_named(4ull << 30, 8, "too-big"));
  EXPECT_EQ(nullptr, cvmx_bootmem_alloc_named(8, 3, "bad-alignment"));
}

TEST(NamedBlocks, AnotherProcessSeesTheBlockAtTheSameAddress) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  auto* p = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(64, 8, "shared"));
  ASSERT_NE(nullptr, p);
  std::strcpy(reinterpret_cast<char*>(p), "hello");
  int rc = inChildProcess([p] {
    const auto* d = cvmx_bootmem_find_named_block("shared");
    if (d == nullptr || cvmx_phys_to_ptr(octeon::loadBe64(d->bytes)) != p) return 1;
    if (std::strcmp(reinterpret_cast<char*>(p), "hello") != 0) return 2;
    std::strcpy(reinterpret_cast<char*>(p), "world");
    return cvmx_bootmem_alloc_named(8, 8, "shared") == nullptr ? 0 : 3;
  });
  EXPECT_EQ(0, rc);
  EXPECT_STREQ("world", reinterpret_cast<char*>(p));
}

TEST(Arena, RefusesATakenAddressWithAClearError) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  octeon::detachArena();
  void* squatter = mmap(reinterpret_cast<void*>(octeon::kDefaultArenaBase), 4096, PROT_READ,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_NE(MAP_FAILED, squatter);
  EXPECT_EQ(-1, octeon::attachArena(arena.name(), 1ull << 30, octeon::kDefaultArenaBase));
  EXPECT_NE(std::string::npos, octeon::lastArenaError().find("taken"));
  munmap(squatter, 4096);
  EXPECT_EQ(0, octeon::attachArena());
  EXPECT_EQ(-1, octeon::attachArena("/enb-other", 1ull << 30, octeon::kDefaultArenaBase));
}

TEST(Mailbox, APeerProcessWakesTheWaiterThroughTheCsrBus) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  pid_t pid = fork();
  if (pid == 0) {
    octeon::detachArena();
    if (octeon::attachArena() != 0) _exit(1);
    usleep(50000);
    cvmx_write_csr(octeon::kCiuMboxSet0, 0x20);
    _exit(0);
  }
  auto start = std::chrono::steady_clock::now();
  std::uint32_t bits = octeon::mailboxTake(0, 5000);
  auto waited = std::chrono::steady_clock::now() - start;
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(0x20u, bits);
  EXPECT_LT(waited, std::chrono::seconds(4));
  EXPECT_EQ(0u, octeon::mailboxPeek(0));
}

TEST(Mailbox, BitsAccumulateUntilTakenAndTimeOutGivesZero) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  octeon::mailboxRaise(0, 0x10);
  octeon::mailboxRaise(0, 0x20);
  octeon::mailboxRaise(1, 0x01);
  EXPECT_EQ(0x30u, octeon::mailboxTake(0, 0));
  EXPECT_EQ(0u, octeon::mailboxTake(0, 20));
  EXPECT_EQ(0x01u, octeon::mailboxTake(1, 0));
  EXPECT_EQ(0u, octeon::mailboxTake(99, 0));
}

class RecordingBus : public octeon::CsrBus {
 public:
  std::uint64_t read(std::uint64_t address) override { return address + 1; }
  void write(std::uint64_t address, std::uint64_t value) override {
    lastAddress = address;
    lastValue = value;
  }
  std::uint64_t lastAddress = 0, lastValue = 0;
};

TEST(SystemInterfaces, CsrBusCoreNumberAndClockAreInjectable) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  cvmx_write_csr(0x80010F0000868010ull, 5);
  EXPECT_EQ(5u, cvmx_read_csr(0x80010F0000868010ull));
  RecordingBus bus;
  octeon::setCsrBus(&bus);
  cvmx_write_csr(octeon::kCiuMboxSet0, 0x10);
  EXPECT_EQ(octeon::kCiuMboxSet0, bus.lastAddress);
  EXPECT_EQ(8u, cvmx_read_csr(7));
  octeon::setCsrBus(nullptr);
  EXPECT_EQ(0u, octeon::mailboxPeek(0));

  octeon::setCoreNumber(3);
  EXPECT_EQ(3u, cvmx_get_core_num());
  octeon::setCoreNumber(-1);
  EXPECT_EQ(0u, cvmx_get_core_num());
  octeon::setCycleCounter([]() -> std::uint64_t { return 42; });
  octeon::setClockRate(500000000);
  EXPECT_EQ(42u, cvmx_get_cycle());
  EXPECT_EQ(500000000u, cvmx_clock_get_rate(0));
  octeon::setCycleCounter(nullptr);
  octeon::setClockRate(0);
  ASSERT_NE(nullptr, cvmx_sysinfo_get());
  EXPECT_EQ(1u, cvmx_sysinfo_get()->core_mask);
}

int gAppmainCalls = 0;
int countingAppmain(int argc, char**) {
  ++gAppmainCalls;
  return argc + 40;
}

TEST(AppStart, CallsAppmainOnceWithTheArenaAttachedOrFailsClearly) {
  ScopedArena arena;
  ASSERT_TRUE(arena.ok());
  octeon::detachArena();
  char name[] = "cellcore";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(41, octeon::appStart(1, argv, countingAppmain));
  EXPECT_EQ(1, gAppmainCalls);
  EXPECT_TRUE(octeon::arenaAttached());
  octeon::detachArena();
  char taken[32];  // the page of this program's own code
  std::snprintf(taken, sizeof taken, "%#lx", reinterpret_cast<unsigned long>(&countingAppmain) & ~0xfffUL);
  setenv("OCTEON_ARENA_BASE", taken, 1);
  EXPECT_EQ(1, octeon::appStart(1, argv, countingAppmain));
  EXPECT_EQ(1, gAppmainCalls);
  unsetenv("OCTEON_ARENA_BASE");
}

}  // namespace
