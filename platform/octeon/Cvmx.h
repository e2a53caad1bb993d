#pragma once
// The calls of the OCTEON simple executive that the system makes, over the stand-ins of
// this folder (arena, mailbox, CSR bus, clock). Names follow the SDK.

#include <cstdint>

#include "platform/octeon/Arena.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/CsrBus.h"
#include "platform/octeon/Mailbox.h"

// Named-block descriptor: base address (u64 BE) at 0, size (u64 BE) at 8, name at 16.
struct cvmx_bootmem_named_block_desc_t {
  unsigned char bytes[16 + octeon::kNamedBlockNameLen];
};

// System information. core_mask has one bit per core the application runs on.
struct cvmx_sysinfo_t {
  std::uint32_t core_mask;
  std::uint64_t cpu_clock_hz;
  std::uint64_t system_dram_size;
};

// The descriptor of the named block `name`, or null. Attaches the arena on first use.
const cvmx_bootmem_named_block_desc_t* cvmx_bootmem_find_named_block(const char* name);
// A new named block (zero-filled), or null when the name is taken or memory is short.
void* cvmx_bootmem_alloc_named(std::uint64_t size, std::uint64_t alignment, const char* name);
// An unnamed block (zero-filled), or null.
void* cvmx_bootmem_alloc(std::uint64_t size, std::uint64_t alignment);
// Free bytes of the arena.
std::uint64_t cvmx_bootmem_available_mem(std::uint64_t min_block_size);

// A "physical" address here is the arena's virtual address: the conversion masks bit 63
// (the direct-mapped segment bit of the target); 0 draws the SDK's warning.
void* cvmx_phys_to_ptr(std::uint64_t physical_address);
std::uint64_t cvmx_ptr_to_phys(const void* ptr);

inline void cvmx_syncw() { octeon::syncw(); }
inline void cvmx_sync() { octeon::sync(); }

// Null only when no arena can be attached.
cvmx_sysinfo_t* cvmx_sysinfo_get();
// The core this process runs as: OCTEON_CORE from the environment (default 0), unless a
// test set it with octeon::setCoreNumber.
unsigned cvmx_get_core_num();

// Cycle counter and its rate (injectable, see octeon::setCycleCounter).
std::uint64_t cvmx_get_cycle();
std::uint64_t cvmx_clock_get_rate(int clock);

std::uint64_t cvmx_read_csr(std::uint64_t address);
void cvmx_write_csr(std::uint64_t address, std::uint64_t value);

namespace octeon {

// Test hooks: a negative core restores the environment's value.
void setCoreNumber(int core);
// Replaces the cycle counter (null restores the default, nanoseconds of the monotonic clock
// scaled to the clock rate) and the clock rate (0 restores 1 GHz).
void setCycleCounter(std::uint64_t (*counter)());
void setClockRate(std::uint64_t hz);

// Application start: attaches the arena and calls `appmain` once in this process. Returns
// appmain's result, or 1 (with a line on standard error) when the arena cannot be mapped.
int appStart(int argc, char** argv, int (*appmain)(int, char**));

}  // namespace octeon
