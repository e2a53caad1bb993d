#pragma once
// Test helper: a fresh arena with a name unique to this process and test, attached for the
// lifetime of the object, then detached and removed. Sets OCTEON_ARENA so that programs the
// test starts attach the same arena. One arena at a time per process (they share the base).

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/octeon/Arena.h"

namespace octeon::testing {

class ScopedArena {
 public:
  explicit ScopedArena(std::uint64_t size = 2ull << 30) {
    static std::atomic<unsigned> counter{0};
    name_ = "/enb-test-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    setenv("OCTEON_ARENA", name_.c_str(), 1);
    setenv("OCTEON_ARENA_SIZE", std::to_string(size).c_str(), 1);
    detachArena();
    unlinkArena(name_);
    ok_ = attachArena(name_, size, kDefaultArenaBase) == 0;
  }
  ~ScopedArena() {
    detachArena();
    unlinkArena(name_);
  }
  ScopedArena(ScopedArena const&) = delete;
  ScopedArena& operator=(ScopedArena const&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool ok_ = false;
};

}  // namespace octeon::testing
