/*
 * Carries the servo's requests out in two ways: a child process whose standard output is captured
 * through a pipe, and a Unix stream socket that takes one request per connection. Register reads
 * and writes share CsrTool::run, which checks that the tool can be executed and then hands over to
 * runProgram; a read differs only in asking for the output. set_OFFSET repeats its connect until
 * one succeeds, sends the encoded request and gathers the reply until the peer closes, the reply
 * limit is reached or a receive times out.
 */
#include "tools/clocktrim/Devices.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rootpath/RootPath.h"
#include "radio/RfMsgCenter.h"

extern char** environ;

namespace clocktrim {
std::string dacOffsetRequest(std::int32_t value) {
  rfmsg::RfRequestBytes bytes = rfmsg::rfEncodeRequest(rfmsg::kRfSetDacOffset, value);
  return std::string(bytes.begin(), bytes.end());
}

bool runProgram(const std::string& program, const std::vector<std::string>& args, std::string* output) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return false;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  // The pipe is drained before waitpid: a child with more output than the pipe holds would block
  // in its write and never exit.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CsrTool::run(const std::vector<std::string>& args, std::string* output) {
  const std::string tool = GBL::rootPath("/usr/bin/oct-linux-csr");
  problem_.clear();
  // A tool that starts but exits with a non-zero status leaves problem() empty; only this check
  // fills it.
  if (::access(tool.c_str(), X_OK) != 0) {
    problem_ = errno == ENOENT ? tool + " is missing" : tool + ": " + std::strerror(errno);
    return false;
  }
  return runProgram(tool, args, output);
}

bool CsrTool::read(const std::string& reg, std::string& text) { return run({reg}, &text); }

bool CsrTool::write(const std::string& reg, const std::string& value) { return run({reg, value}, nullptr); }

RadioSocket::RadioSocket(std::function<void(unsigned)> sleep, std::function<void(const std::string&)> say,
                         unsigned retrySeconds, int timeoutMs)
    : sleep_(std::move(sleep)), say_(std::move(say)), retrySeconds_(retrySeconds), timeoutMs_(timeoutMs) {}

bool RadioSocket::set_OFFSET(std::int32_t value, std::string& reply) {
  reply.clear();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string socketPath = GBL::rootPath(rfmsg::kRfSocketPath);
  // The path and its closing NUL must fit in sun_path; a longer one is refused, since a cut path
  // would name another socket.
  if (socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    ::close(fd);
    if (say_) say_("[RF_Client] connect failed, retry in " + std::to_string(retrySeconds_) + " seconds\n");
    if (sleep_) sleep_(retrySeconds_);
  }
  // Split into seconds and microseconds: 2500 ms gives 2 s and 500000 us.
  timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string request = dacOffsetRequest(value);
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[rfmsg::kRfReplyMax];
    ssize_t n;
    while (reply.size() < rfmsg::kRfReplyMax &&
           ((n = ::recv(fd, buf, rfmsg::kRfReplyMax - reply.size(), 0)) > 0 || (n < 0 && errno == EINTR))) {
      if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // True even when the send failed or the reply is empty or partial: the caller judges the outcome
  // by the reply text.
  return true;
}

}  // namespace clocktrim
