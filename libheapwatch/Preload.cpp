// The preload object: LD_PRELOAD=libheapwatch_preload.so tracks every malloc, calloc,
// realloc and free of an unmodified program by call site (module and offset, CallerName.h)
// and writes the report ("mem_track_info.txt" in the working directory) when the program
// ends. The program's standard output is its own (a script may capture it): the report's
// summary goes to standard error, or to the file HEAPWATCH_SUMMARY names.
//
// The blocks and the core's own records come from glibc's __libc_* entry points. A
// thread-local flag lets allocations made while the core works (or while the report is
// written) through untracked, so nothing recurses.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libheapwatch/CallerName.h"
#include "libheapwatch/TrackCore.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* address, std::size_t size);
void __libc_free(void* address);
}

namespace {

__thread bool inside __attribute__((tls_model("initial-exec"))) = false;

class Inside {
 public:
  Inside() : was_(inside) { inside = true; }
  ~Inside() { inside = was_; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  bool nested() const { return was_; }

 private:
  bool was_;
};

void track(void* block, std::size_t size, const void* caller) {
  if (block == nullptr || size > UINT32_MAX) return;
  if (!heapwatch::hasAllocator()) heapwatch::setAllocator({__libc_malloc, __libc_free});
  char name[heapwatch::kCallerNameSize];
  heapwatch::addRecord(block, static_cast<std::uint32_t>(size), heapwatch::callerName(name, caller), 0);
}

// Where the summary goes: the file HEAPWATCH_SUMMARY names (created or truncated, never
// through a symbolic link), else standard error. A file that cannot be opened is said on
// standard error, and the summary goes there.
int openSummary() {
  const char* path = std::getenv("HEAPWATCH_SUMMARY");
  if (path == nullptr || *path == '\0') return STDERR_FILENO;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  char line[512];
  int n = std::snprintf(line, sizeof line, "heapwatch: cannot open HEAPWATCH_SUMMARY \"%s\": %s\n", path,
                        std::strerror(errno));
  if (n > 0) {
    ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
  }
  return STDERR_FILENO;
}

__attribute__((destructor)) void reportAtExit() {
  Inside guard;
  int summary = openSummary();
  heapwatch::writeReport("mem_track_info.txt", heapwatch::cycleCount(), summary);
  if (summary != STDERR_FILENO) ::close(summary);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t size) {
  Inside guard;
  void* block = __libc_malloc(size);
  if (guard.nested()) return block;
  heapwatch::count(block != nullptr ? heapwatch::Count::kAlloc : heapwatch::Count::kAllocFail);
  track(block, size, __builtin_return_address(0));
  return block;
}

extern "C" __attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
  Inside guard;
  void* block = __libc_calloc(count, size);
  if (!guard.nested() && block != nullptr) track(block, count * size, __builtin_return_address(0));
  return block;
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* address, std::size_t size) {
  Inside guard;
  void* moved = __libc_realloc(address, size);
  if (guard.nested() || (moved == nullptr && size != 0)) return moved;
  if (address != nullptr) heapwatch::removeRecord(address);
  track(moved, size, __builtin_return_address(0));
  return moved;
}

extern "C" __attribute__((visibility("default"))) void free(void* address) {
  Inside guard;
  if (!guard.nested()) {
    heapwatch::removeRecord(address);
    heapwatch::count(address != nullptr ? heapwatch::Count::kFree : heapwatch::Count::kFreeFail);
  }
  __libc_free(address);
}
