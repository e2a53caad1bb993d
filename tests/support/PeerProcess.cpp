/*
 * Runs one child program and lets a test follow it by its exit status and by the text it leaves in
 * a file. The constructor builds the argument and environment arrays, forks and execs; after that
 * pid_ is the state that waitExit, signal and the destructor share. A pid_ above zero stands for a
 * child not yet reaped. waitExit sets it to -1 once it has collected the status, so no later call
 * signals or waits for a number the kernel may have given to another process.
 */
#include "tests/support/PeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace enbtest {

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env, const std::string& outputFile) {
  // Everything exec needs is prepared before fork: the child only execs.
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), args.begin(), args.end());
  // These pointers lead into the strings of `arguments`, which must stay unchanged until the exec.
  std::vector<char*> argv = execPointers(arguments);
  std::vector<std::string> environment = environmentWith(env);
  std::vector<char*> envp = execPointers(environment);
  const int output = outputFile.empty() ? -1 : ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t parent = ::getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // A test or benchmark killed from outside runs no destructor: the peer goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl would never trigger the death signal; the changed parent id
    // reveals it.
    if (::getppid() != parent) _exit(127);  // the parent is already gone
    if (output >= 0) {
      // The copies made by dup2 lack close-on-exec, so 1 and 2 survive the exec while `output`
      // itself closes.
      dup2(output, 1);
      dup2(output, 2);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (output >= 0) ::close(output);
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> texts;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool replaced = false;
    // The "=" makes the whole name count: an override of PATH leaves PATH_INFO=x alone.
    for (const auto& o : overrides) replaced = replaced || entry.rfind(o.first + "=", 0) == 0;
    if (!replaced) texts.push_back(entry);
  }
  for (const auto& o : overrides) texts.push_back(o.first + "=" + o.second);
  return texts;
}

std::vector<char*> execPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int PeerProcess::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    // Checked after waitpid, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No child is left to ask: the fork failed or an earlier call took the status.
  return -1;
}

bool PeerProcess::signal(int signalNumber) { return pid_ > 0 && kill(pid_, signalNumber) == 0; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitForText(const std::string& path, const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Rereading from the start finds a needle that arrived in two writes; a file not there yet reads
  // as "".
  while (readFile(path).find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace enbtest
