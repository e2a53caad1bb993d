#pragma once
// Runs the l2phy_sim program as a child process and talks to it line by line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace l2phytest {

class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::vector<char*> argv;
      std::string path = L2PHY_SIM_PATH;
      argv.push_back(const_cast<char*>(path.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~SimProcess() {
    if (pid_ <= 0) return;
    command("quit", 0);
    close(in_);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        close(out_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  // The simulator's process id.
  pid_t pid() const { return pid_; }
  SimProcess(SimProcess const&) = delete;
  SimProcess& operator=(SimProcess const&) = delete;

  // Sends one command and returns its answer line ("" on time-out or with timeoutMs 0). The
  // answer comes as soon as the simulator has it; commands that wait themselves ("attach",
  // "wait", "ue wait", "phyc wait") answer within their own bound, so the default bound here
  // is far beyond theirs and only a hung simulator meets it.
  std::string command(const std::string& line, int timeoutMs = 60000) {
    std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || timeoutMs == 0) return "";
    return answer(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
  }
  // Sends `lines` in one write, so that the simulator takes them back to back (a burst), then
  // returns their answers in order ("" for each one not answered within `timeoutMs` in all).
  std::vector<std::string> commands(const std::vector<std::string>& lines, int timeoutMs = 60000) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(in_, text.data() + at, text.size() - at);
      if (n <= 0) return std::vector<std::string>(lines.size());
      at += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < lines.size(); ++i) answers.push_back(answer(deadline));
    return answers;
  }

 private:
  // The next answer line, "" when none comes by `deadline`.
  std::string answer(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

}  // namespace l2phytest
