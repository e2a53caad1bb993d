// Preloaded into a program asked for its usage: each call here that would touch the system
// (a socket, a shared-memory object, a named semaphore, a file created, a folder made) is
// written as a line to the file USAGE_WATCH_LOG names, then carried out as asked.

#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void note(const char* call, const char* what) {
  const char* log = getenv("USAGE_WATCH_LOG");
  if (log == nullptr || *log == '\0') return;
  // Straight to the kernel: the library's own open is watched here.
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd < 0) return;
  const char* parts[] = {call, " ", what != nullptr ? what : "", "\n"};
  for (const char* p : parts) {
    if (write(fd, p, strlen(p)) < 0) break;
  }
  close(fd);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// open and open64: a file created is recorded.
int openWatched(const char* call, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    mode = static_cast<mode_t>(va_arg(args, unsigned));
    note("open", path);
  }
  return next<int (*)(const char*, int, ...)>(call)(path, flags, mode);
}

}  // namespace

extern "C" {

int socket(int domain, int type, int protocol) {
  note("socket", "");
  return next<int (*)(int, int, int)>("socket")(domain, type, protocol);
}

int shm_open(const char* name, int flags, mode_t mode) {
  note("shm_open", name);
  return next<int (*)(const char*, int, mode_t)>("shm_open")(name, flags, mode);
}

sem_t* sem_open(const char* name, int flags, ...) {
  note("sem_open", name);
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
  unsigned value = (flags & O_CREAT) != 0 ? va_arg(args, unsigned) : 0;
  va_end(args);
  return next<sem_t* (*)(const char*, int, ...)>("sem_open")(name, flags, mode, value);
}

int mkdir(const char* path, mode_t mode) {
  note("mkdir", path);
  return next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = openWatched("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = openWatched("open64", path, flags, args);
  va_end(args);
  return fd;
}

}  // extern "C"
