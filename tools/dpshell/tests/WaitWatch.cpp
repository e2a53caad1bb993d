// Loaded into dpshell by its test (LD_PRELOAD), a watch of the shell's waits. Each
// sem_timedwait the shell makes writes how far ahead its deadline lies, in milliseconds, as one
// line of the file $DPSHELL_SEMWAIT_LOG, and then waits as the C library does: the test reads
// the shell's wait without timing it. With $DPSHELL_SEMWAIT_ERRNO set (a number) the wait fails
// at once with that errno instead: a failure the C library gives only for a semaphore or a
// deadline that is not valid; with $DPSHELL_SEMWAIT_FAILURES set too (a number n), only the first n
// waits fail so. With $DPSHELL_RECVMSG_ERRNO set, each recvmsg fails at once with
// that errno (the reply wait's read of its own socket, which otherwise fails only when a signal
// cuts it). With $DPSHELL_READLINK_ERRNO set, each read of the link /proc/self/fd/1 (the
// console's path) fails at once with that errno: a system without /proc. With $DPSHELL_SLEEP_LOG
// set, each nanosleep writes the pause it asks for, in milliseconds, as one line of that file. With
// $DPSHELL_SOCKET_ERRNO set, each datagram socket of the local domain fails to be made with that errno.

#include <dlfcn.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int sem_timedwait(sem_t* sem, const struct timespec* deadline) {
  using Wait = int (*)(sem_t*, const struct timespec*);
  static const Wait next = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "sem_timedwait"));
  const char* log = std::getenv("DPSHELL_SEMWAIT_LOG");
  if (log != nullptr) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long ms = (deadline->tv_sec - now.tv_sec) * 1000L + (deadline->tv_nsec - now.tv_nsec) / 1000000L;
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%ld\n", ms);
      std::fclose(f);
    }
  }
  static int waits = 0;
  const char* failures = std::getenv("DPSHELL_SEMWAIT_FAILURES");
  const bool fails = failures == nullptr || waits++ < std::atoi(failures);
  if (const char* fail = std::getenv("DPSHELL_SEMWAIT_ERRNO"); fail != nullptr && fails) {
    errno = std::atoi(fail);
    return -1;
  }
  return next != nullptr ? next(sem, deadline) : -1;
}

extern "C" ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
  using Receive = ssize_t (*)(int, struct msghdr*, int);
  static const Receive next = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "recvmsg"));
  if (const char* fail = std::getenv("DPSHELL_RECVMSG_ERRNO")) {
    errno = std::atoi(fail);
    return -1;
  }
  return next != nullptr ? next(fd, message, flags) : -1;
}

namespace {

bool consoleLinkFails(const char* path) {
  const char* fail = std::getenv("DPSHELL_READLINK_ERRNO");
  if (fail == nullptr || std::strcmp(path, "/proc/self/fd/1") != 0) return false;
  errno = std::atoi(fail);
  return true;
}

}  // namespace

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
  using Read = ssize_t (*)(const char*, char*, size_t);
  static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "readlink"));
  if (consoleLinkFails(path)) return -1;
  return next != nullptr ? next(path, buffer, size) : -1;
}


extern "C" int nanosleep(const struct timespec* pause, struct timespec* left) {
  using Sleep = int (*)(const struct timespec*, struct timespec*);
  static const Sleep next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
  const char* log = std::getenv("DPSHELL_SLEEP_LOG");
  if (log != nullptr && pause != nullptr) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%ld\n", static_cast<long>(pause->tv_sec) * 1000L + pause->tv_nsec / 1000000L);
      std::fclose(f);
    }
  }
  return next != nullptr ? next(pause, left) : -1;
}

extern "C" int socket(int domain, int type, int protocol) noexcept {
  using Make = int (*)(int, int, int);
  static const Make next = reinterpret_cast<Make>(dlsym(RTLD_NEXT, "socket"));
  const char* fail = std::getenv("DPSHELL_SOCKET_ERRNO");
  if (fail != nullptr && domain == AF_UNIX && (type & SOCK_DGRAM) != 0) {
    errno = std::atoi(fail);
    return -1;
  }
  return next != nullptr ? next(domain, type, protocol) : -1;
}
