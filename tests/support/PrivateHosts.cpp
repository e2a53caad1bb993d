// A child process with an /etc of the test's own (PrivateHosts.h).

#include "tests/support/PrivateHosts.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace enbtest {

namespace {

bool writeText(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  // The kernel takes an id map in one write only, so a short write counts as failure and is not
  // continued.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the child: a mount namespace of its own (as root, else in a user namespace mapping this
// user to root) with `folder` bound over /etc. Returns why it could not, or "".
std::string enterPrivateEtc(const std::string& folder) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const int rootErrno = errno;
    // Read before the user namespace exists: inside it, until the map is written, getuid() and
    // getgid() return the overflow ids.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no mount namespace (") + std::strerror(rootErrno) + ") and no user namespace (" +
             std::strerror(errno) + ") for a private /etc/hosts";
    }
    // The order matters: without privilege the kernel refuses gid_map until setgroups is denied.
    // For user 1000 the uid line is "0 1000 1": id 0 inside is 1000 outside, for a range of one
    // id.
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return std::string("user namespace without an id map: ") + std::strerror(errno);
    }
  }
  // Where / is a shared mount, the bind below would otherwise spread to the parent namespace and
  // cover the machine's own /etc.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Saved first, as building the message may change errno.
    const int error = errno;
    return std::string("cannot make the mounts private: ") + std::strerror(error) +
           (error == EINVAL ? " (/ is no mount point here: a chroot into a folder?)" : "");
  }
  if (::mount(folder.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot bind a folder over /etc: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace

HostsRun withHosts(const std::string& hosts, const std::function<std::string()>& body) {
  HostsRun run;
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string() + "/enbtest-etc-XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    run.why = std::string("no temporary folder: ") + std::strerror(errno);
    return run;
  }
  const std::string folder = buf.data();
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the fork.
  std::ofstream(folder + "/hosts") << hosts;
  std::ofstream(folder + "/nsswitch.conf") << "hosts: files\n";
  ::chmod(folder.c_str(), 0755);

  int fds[2];
  if (::pipe(fds) != 0) {
    run.why = std::string("no pipe: ") + std::strerror(errno);
    std::filesystem::remove_all(folder, ec);
    return run;
  }
  // The fork confines the namespace change, and whatever `body` alters in memory, to the child;
  // only the text sent through the pipe comes back.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string why = enterPrivateEtc(folder);
    // The first letter tags the report: "R" plus the result, or "S" plus the reason. A body that
    // returns "" still sends "R", which tells it apart from a child that died without writing.
    const std::string out = why.empty() ? "R" + body() : "S" + why;
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char chunk[512];
  ssize_t n;
  // Reading to end of file comes before waitpid: a child with more output than the pipe holds
  // would block in write and never exit.
  while (pid > 0 && (n = ::read(fds[0], chunk, sizeof chunk)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(folder, ec);
  if (pid < 0) {
    run.why = std::string("no child process: ") + std::strerror(errno);
  } else if (out.empty()) {
    run.why = "the child process ended without a report (status " + std::to_string(status) + ")";
  } else if (out[0] == 'S') {
    run.unavailable = true;
    run.why = out.substr(1);
  } else {
    run.ran = true;
    run.result = out.substr(1);
  }
  return run;
}

}  // namespace enbtest
