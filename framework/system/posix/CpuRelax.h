#pragma once
// cpuRelax(): tells the processor that the caller is busy-waiting (x86 PAUSE, ARM YIELD), so
// that a spin loop costs less power and leaves the core's resources to its sibling thread.

namespace SysPosix {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace SysPosix
