/*
 * Maps one shared-memory object into the process and hands out blocks from it. An attach either
 * creates and initialises the object or waits until its creator has, and only then publishes the
 * process-wide base and size. Allocations attach on demand, take the lock word inside the arena,
 * advance a bump offset and, for named blocks, append a directory entry. The attach mutex orders
 * threads of one process; the lock word orders allocators across processes.
 */
#include "platform/octeon/Arena.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/octeon/ArenaLayout.h"
#include "platform/octeon/BigEndian.h"

namespace octeon {
namespace {

std::mutex gAttachMutex;
unsigned char* gBase = nullptr;
std::uint64_t gSize = 0;
std::string gName;
std::string gLastError;

// Writes gLastError without locking, so the caller must hold gAttachMutex. The -1 lets
// attachArena() return the call directly.
int fail(const std::string& text) {
  gLastError = text;
  std::fprintf(stderr, "octeon: %s\n", text.c_str());
  return -1;
}

// The fallback also covers zero and text with trailing characters: "8G" stops at the G and is
// refused whole, not read as 8. Radix 0 accepts both decimal and 0x forms.
std::uint64_t envNumber(const char* name, std::uint64_t fallback, int radix) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, radix);
  return (end != nullptr && *end == '\0' && v != 0) ? v : fallback;
}

// Polls every millisecond for about five seconds per call, so a creator that died halfway cannot
// hang a joining process.
bool waitFor(bool (*ready)(int, unsigned char*), int fd, unsigned char* base) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready(fd, base)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool sized(int fd, unsigned char*) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_size > 0;
}

bool initialised(int, unsigned char* base) { return loadBe32Acquire(base + layout::kMagic) == layout::kMagicValue; }

// The arena lock: a word holding the owner's process id. A lock left by a process that no
// longer exists is taken over, so a crashed peer cannot block the others.
void lockArena() {
  auto* word = gBase + layout::kLock;
  const auto me = static_cast<std::uint32_t>(getpid());
  for (unsigned spins = 0;; ++spins) {
    // Not recursive: a holder that calls again finds its own living process id and spins forever.
    // That is why the helpers ending in Locked never take the lock.
    if (casBe32(word, 0, me)) return;
    if (takeOverFromDeadOwner(word, loadBe32Acquire(word), me)) return;
    if (spins > 64) std::this_thread::sleep_for(std::chrono::microseconds(50));
    else std::this_thread::yield();
  }
}

void unlockArena() { storeBe32Release(gBase + layout::kLock, 0); }

unsigned char* directoryEntry(unsigned i) { return gBase + layout::kDirectory + i * layout::kDescriptorSize; }

unsigned char* findLocked(const char* name) {
  // Also runs without the lock, from findNamedBlock(). The acquire load pairs with the release
  // store of the count, so entries below it are complete. The clamp keeps a bad count from leading
  // the scan past the directory.
  unsigned count = loadBe32Acquire(gBase + layout::kNamedCount);
  if (count > kMaxNamedBlocks) count = kMaxNamedBlocks;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char* d = directoryEntry(i);
    if (std::strncmp(reinterpret_cast<const char*>(d + 16), name, kNamedBlockNameLen) == 0) return d;
  }
  return nullptr;
}

// Carves from the bump pointer; caller holds the lock. Null when the arena is exhausted.
unsigned char* carveLocked(std::uint64_t size, std::uint64_t alignment) {
  if (alignment == 0) alignment = 1;
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  std::uint64_t bump = loadBe64(gBase + layout::kBump);
  // Rounds up to the alignment: bump 131172 with alignment 128 gives start 131200, and a size of
  // 50 moves the bump to 131250.
  std::uint64_t start = (bump + alignment - 1) & ~(alignment - 1);
  // A start below the bump means the rounding wrapped. Testing size against gSize first keeps the
  // subtraction from underflowing. A refused request leaves the bump as it was.
  if (start < bump || size > gSize || start > gSize - size) return nullptr;
  storeBe64(gBase + layout::kBump, start + size);
  return gBase + start;
}

}  // namespace

// Signal 0 delivers nothing and only tests for existence. Other errors, such as EPERM for another
// user's process, count as alive. Zero is excluded because kill(0) addresses the caller's own
// process group.
bool ownerGone(std::uint32_t pid) { return pid != 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool takeOverFromDeadOwner(void* word, std::uint32_t owner, std::uint32_t me) {
  return ownerGone(owner) && casBe32(word, owner, me);
}

int attachArena(const std::string& name, std::uint64_t size, std::uintptr_t base) {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  if (gBase != nullptr) {
    // Repeating an attach is harmless; the size is not compared, since an existing arena keeps its
    // own.
    if (name == gName && reinterpret_cast<std::uintptr_t>(gBase) == base) return 0;
    return fail("another arena (" + gName + ") is already attached in this process");
  }
  if (size < layout::kDataStart * 2) return fail("arena size too small");
  bool creator = true;
  // O_EXCL lets exactly one process become the creator; the others get EEXIST and open what it
  // made.
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    creator = false;
    fd = shm_open(name.c_str(), O_RDWR, 0);
  }
  if (fd < 0) return fail("cannot open shared memory " + name + ": " + std::strerror(errno));
  if (creator && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // close() and shm_unlink() may overwrite errno, so it is saved for the message.
    int e = errno;
    close(fd);
    shm_unlink(name.c_str());
    return fail("cannot size shared memory " + name + ": " + std::strerror(e));
  }
  if (!creator) {
    // Between the creator's shm_open and ftruncate the object is empty, and touching a mapping of
    // it would raise SIGBUS. Once sized, its real size replaces the one requested.
    if (!waitFor(sized, fd, nullptr)) {
      close(fd);
      return fail("shared memory " + name + " never got a size");
    }
    struct stat st {};
    fstat(fd, &st);
    size = static_cast<std::uint64_t>(st.st_size);
  }
  void* want = reinterpret_cast<void*>(base);
  void* got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
  int mapErrno = errno;
  close(fd);
  // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a hint and may map
  // elsewhere. Such a mapping is undone, because stored addresses would not match it.
  if (got == MAP_FAILED || got != want) {
    if (got != MAP_FAILED) munmap(got, size);
    char text[160];
    std::snprintf(text, sizeof text, "cannot map arena %s at %#lx (%s): the address range is taken or refused",
                  name.c_str(), static_cast<unsigned long>(base),
                  got == MAP_FAILED ? std::strerror(mapErrno) : "placed elsewhere");
    return fail(text);
  }
  auto* bytes = static_cast<unsigned char*>(got);
  if (creator) {
    storeBe32(bytes + layout::kVersion, layout::kVersionValue);
    storeBe64(bytes + layout::kSize, size);
    storeBe64(bytes + layout::kBump, layout::kDataStart);
    // The magic goes last, with release order: a joiner that sees it through the acquire load in
    // initialised() also sees the version, size and bump.
    storeBe32Release(bytes + layout::kMagic, layout::kMagicValue);
  } else if (!waitFor(initialised, -1, bytes) || loadBe64(bytes + layout::kSize) != size) {
    munmap(got, size);
    return fail("shared memory " + name + " is not an arena");
  }
  gBase = bytes;
  gSize = size;
  gName = name;
  return 0;
}

int attachArena() {
  const char* name = std::getenv("OCTEON_ARENA");
  std::string n = (name != nullptr && *name != '\0') ? name : kDefaultArenaName;
  return attachArena(n, envNumber("OCTEON_ARENA_SIZE", kDefaultArenaSize, 0),
                     static_cast<std::uintptr_t>(envNumber("OCTEON_ARENA_BASE", kDefaultArenaBase, 16)));
}

bool ensureArena() {
  // Two threads may both get past this check; the later one then finds the same name and base
  // attached and also gets 0.
  if (arenaAttached()) return true;
  return attachArena() == 0;
}

bool arenaAttached() {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  return gBase != nullptr;
}

void detachArena() {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  if (gBase == nullptr) return;
  munmap(gBase, gSize);
  gBase = nullptr;
  gSize = 0;
  gName.clear();
}

int unlinkArena(const std::string& name) { return shm_unlink(name.c_str()); }

unsigned char* arenaBase() { return gBase; }
std::uint64_t arenaSize() { return gSize; }
std::string arenaName() {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  return gName;
}
std::string lastArenaError() {
  std::lock_guard<std::mutex> lock(gAttachMutex);
  return gLastError;
}

const unsigned char* findNamedBlock(const char* name) {
  if (name == nullptr || !ensureArena()) return nullptr;
  return findLocked(name);
}

void* allocNamedBlock(std::uint64_t size, std::uint64_t alignment, const char* name) {
  // The length must stay below 128 so that the zeroed name field keeps a terminating NUL.
  if (name == nullptr || *name == '\0' || std::strlen(name) >= kNamedBlockNameLen || !ensureArena()) return nullptr;
  lockArena();
  unsigned char* block = nullptr;
  unsigned count = loadBe32(gBase + layout::kNamedCount);
  if (findLocked(name) == nullptr && count < kMaxNamedBlocks) {
    block = carveLocked(size, alignment);
    if (block != nullptr) {
      unsigned char* d = directoryEntry(count);
      storeBe64(d, reinterpret_cast<std::uint64_t>(block));
      storeBe64(d + 8, size);
      std::memset(d + 16, 0, kNamedBlockNameLen);
      std::memcpy(d + 16, name, std::strlen(name));
      // Publishing the count last hides a half-written entry from lookups. If the owner dies
      // before this store, the next allocator reuses the entry, and only the carved bytes are
      // lost.
      storeBe32Release(gBase + layout::kNamedCount, count + 1);
    }
  }
  unlockArena();
  return block;
}

// Leaves no directory entry, so other processes can learn of the block only through an address the
// caller passes on.
void* allocBlock(std::uint64_t size, std::uint64_t alignment) {
  if (!ensureArena()) return nullptr;
  lockArena();
  unsigned char* block = carveLocked(size, alignment);
  unlockArena();
  return block;
}

std::uint64_t availableMemory() {
  if (!ensureArena()) return 0;
  // An aligned request can need more than its size, as padding comes out of this figure too.
  return gSize - loadBe64(gBase + layout::kBump);
}

std::uint64_t namedBlockBase(const unsigned char* descriptor) { return loadBe64(descriptor); }
std::uint64_t namedBlockSize(const unsigned char* descriptor) { return loadBe64(descriptor + 8); }

}  // namespace octeon
