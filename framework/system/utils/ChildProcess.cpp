#include "framework/system/utils/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace SysUtil {
namespace {

// Child set-up shared by every spawn: default signal state, and (optionally) a socket as
// standard input. Owns what it initialised.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    // The broker library ignores SIGPIPE in this process; the child must not inherit that.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
    closeFd(stdinOurs_);
    closeFd(stdinChilds_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Gives the child a socket as standard input; false when none could be made.
  bool feedStdin() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    stdinOurs_ = pair[0];
    stdinChilds_ = pair[1];
    return posix_spawn_file_actions_adddup2(&actions_, stdinChilds_, STDIN_FILENO) == 0;
  }

  // posix_spawnp's result (0 or an error number).
  int spawn(pid_t& pid, const char* const* arguments) {
    // Nothing of ours beyond 0, 1 and 2 reaches the child (serial lines, trigger pipes,
    // sockets), whatever flags those descriptors were opened with.
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    const int rc = posix_spawnp(&pid, arguments[0], &actions_, &attr_, const_cast<char* const*>(arguments), environ);
    closeFd(stdinChilds_);
    return rc;
  }

  // Sends the text and then end of file; a child that does not read is not waited for.
  void sendStdin(const char* text) {
    std::size_t done = 0;
    const std::size_t length = std::strlen(text);
    while (done < length) {
      const ssize_t n = send(stdinOurs_, text + done, length - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    closeFd(stdinOurs_);
  }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  int stdinOurs_ = -1;
  int stdinChilds_ = -1;
};

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

int localRunCommand(const char* const* arguments, const char* stdinText) {
  if (arguments == nullptr || arguments[0] == nullptr) return -1;
  SpawnSetup setup;
  if (stdinText != nullptr && !setup.feedStdin()) return -1;
  pid_t pid = -1;
  const int rc = setup.spawn(pid, arguments);
  if (rc != 0) {
    // glibc reports a failed exec here instead of in the child: map it to the child's
    // conventional exit code 127, and a failed fork to -1.
    return (rc == EAGAIN || rc == ENOMEM) ? -1 : (127 << 8);
  }
  if (stdinText != nullptr) setup.sendStdin(stdinText);
  return waitFor(pid);
}

unsigned exitCodeOf(int waitStatus) {
  if (waitStatus == -1) return 255;
  if (WIFEXITED(waitStatus)) return static_cast<unsigned>(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    const unsigned code = 128u + static_cast<unsigned>(WTERMSIG(waitStatus));
    return code > 255 ? 255 : code;
  }
  return 255;
}

}  // namespace SysUtil
