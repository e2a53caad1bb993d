/*
 * Implements the SDK calls as thin wrappers over the arena and the CSR bus, and adds core number,
 * clock and application start. Core, cycle counter and clock rate each have an atomic override
 * that is consulted on every call, so a test can change them at run time.
 */
#include "platform/octeon/Cvmx.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Negative means no override, since 0 is a valid core number.
std::atomic<int> gCoreOverride{-1};
std::atomic<std::uint64_t (*)()> gCycleCounter{nullptr};
std::atomic<std::uint64_t> gClockRate{0};

constexpr std::uint64_t kDefaultClockHz = 1000000000ull;

unsigned environmentCore() {
  const char* text = std::getenv("OCTEON_CORE");
  return (text == nullptr) ? 0u : static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

}  // namespace

const cvmx_bootmem_named_block_desc_t* cvmx_bootmem_find_named_block(const char* name) {
  // The cast copies nothing: the struct is a plain byte array of the entry's size, and the result
  // points into the arena.
  return reinterpret_cast<const cvmx_bootmem_named_block_desc_t*>(octeon::findNamedBlock(name));
}

void* cvmx_bootmem_alloc_named(std::uint64_t size, std::uint64_t alignment, const char* name) {
  return octeon::allocNamedBlock(size, alignment, name);
}

void* cvmx_bootmem_alloc(std::uint64_t size, std::uint64_t alignment) { return octeon::allocBlock(size, alignment); }

std::uint64_t cvmx_bootmem_available_mem(std::uint64_t) { return octeon::availableMemory(); }

void* cvmx_phys_to_ptr(std::uint64_t physical_address) {
  if (physical_address == 0) std::fputs("cvmx_phys_to_ptr() passed a zero address\n", stderr);
  // Clears bit 63 only: 0x8000500000020000 becomes 0x500000020000. A zero address is reported but
  // still converted, to null.
  return reinterpret_cast<void*>(physical_address & ~(1ull << 63));
}

std::uint64_t cvmx_ptr_to_phys(const void* ptr) {
  if (ptr == nullptr) std::fputs("cvmx_ptr_to_phys() passed a NULL pointer\n", stderr);
  return reinterpret_cast<std::uint64_t>(ptr);
}

cvmx_sysinfo_t* cvmx_sysinfo_get() {
  // One object serves all callers, and each successful call refreshes its rate and size.
  static cvmx_sysinfo_t info{1u, kDefaultClockHz, 0};
  if (!octeon::ensureArena()) return nullptr;
  info.cpu_clock_hz = cvmx_clock_get_rate(0);
  info.system_dram_size = octeon::arenaSize();
  return &info;
}

unsigned cvmx_get_core_num() {
  int core = gCoreOverride.load(std::memory_order_acquire);
  return core >= 0 ? static_cast<unsigned>(core) : environmentCore();
}

std::uint64_t cvmx_clock_get_rate(int) {
  std::uint64_t rate = gClockRate.load(std::memory_order_acquire);
  return rate != 0 ? rate : kDefaultClockHz;
}

std::uint64_t cvmx_get_cycle() {
  auto counter = gCycleCounter.load(std::memory_order_acquire);
  if (counter != nullptr) return counter();
  auto ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  std::uint64_t rate = cvmx_clock_get_rate(0);
  // The product needs 128 bits: at 2 GHz, 64 bits would overflow after about 9.2 seconds of clock
  // time. At 600 MHz, 5000 ns give 3000 cycles.
  return rate == kDefaultClockHz ? ns : static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * rate / kDefaultClockHz);
}

std::uint64_t cvmx_read_csr(std::uint64_t address) { return octeon::csrBus().read(address); }
void cvmx_write_csr(std::uint64_t address, std::uint64_t value) { octeon::csrBus().write(address, value); }

namespace octeon {

void setCoreNumber(int core) { gCoreOverride.store(core, std::memory_order_release); }
void setCycleCounter(std::uint64_t (*counter)()) { gCycleCounter.store(counter, std::memory_order_release); }
void setClockRate(std::uint64_t hz) { gClockRate.store(hz, std::memory_order_release); }

int appStart(int argc, char** argv, int (*appmain)(int, char**)) {
  // Attaching first means appmain never runs without an arena. An arena already attached under the
  // same name and base also passes.
  if (attachArena() != 0) {
    std::fprintf(stderr, "octeon: application start failed: %s\n", lastArenaError().c_str());
    return 1;
  }
  return appmain(argc, argv);
}

}  // namespace octeon
