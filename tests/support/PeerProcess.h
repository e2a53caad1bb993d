#pragma once
// A second process for cross-process tests, and the helpers to follow what it writes.
//
//   enbtest::PeerProcess peer(PEER_PROGRAM, {url, outputFile}, {{"BOOTSTRAP_FILENAME", path}});
//   ASSERT_TRUE(enbtest::waitForText(outputFile, "READY")) << enbtest::readFile(outputFile);
//   EXPECT_EQ(peer.waitExit(15s), 0);
//
// The process is killed and reaped when the object is destroyed, whatever the test did, and
// killed when the thread that started it ends (so start peers from the test's own thread), the
// test process killed from outside included.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace enbtest {

class PeerProcess {
 public:
  // Starts `program` with `args` and, in the child only, the environment settings `env`; with
  // `outputFile`, its standard output and error are appended to that file (else they are this
  // process's). A program that cannot be run exits with 127.
  PeerProcess(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& outputFile = "");
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The exit status once the process ended by itself within `timeout` (128 when a signal
  // ended it), else -1.
  int waitExit(std::chrono::milliseconds timeout);
  // Sends a signal (SIGTERM for an orderly stop) to the running process; false when it has
  // ended already.
  bool signal(int signalNumber);
  // The process id (-1 when it could not be started).
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// This process's environment with `overrides` set (an entry of the same name is replaced), as
// "NAME=value" texts. Build it before a fork: between fork and exec the child of a
// multi-threaded test may not allocate (a lock held by another thread at the fork would never
// be released), so it only hands execPointers(...) of it to execve.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides);
// Pointers to the texts, ended by null: the argv or envp of execve. Valid while `texts` is.
std::vector<char*> execPointers(std::vector<std::string>& texts);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// True once the file contains `needle`, false when `timeout` passes first.
bool waitForText(const std::string& path, const std::string& needle,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace enbtest
