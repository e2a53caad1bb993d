// Every program asked how it is used ("--help", or "-h") prints its usage on standard output and
// ends with status 0 at once, touching nothing: no socket, no shared-memory arena, no
// semaphore, no file or folder (the preloaded usage_watch records such calls), nothing
// under its root, cwd or home, nothing on standard error.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// The watch cannot be preloaded before a sanitizer's runtime (the programs die at their
// start): a sanitized build checks the rest.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kWatched = false;
#else
constexpr bool kWatched = true;
#endif

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path below `dir` (relative to it), folders included.
void listTree(const std::string& dir, const std::string& prefix, std::set<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out.insert(prefix + name);
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      listTree(dir + "/" + name, prefix + name + "/", out);
    }
  }
  closedir(d);
}

struct HelpRun {
  int status = -1;  // exit status, 128 + signal, or -1 when it had to be stopped
  std::string out, err;
};

// Runs `program <word>` (--help or -h) with `env` added, in folder `cwd`; stopped after 20 s.
HelpRun runHelp(const std::string& program, const char* word, const std::vector<std::string>& env,
                const std::string& cwd, const std::string& outFile, const std::string& errFile) {
  HelpRun run;
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), word, static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  run.out = readAll(outFile);
  run.err = readAll(errFile);
  return run;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(ProgramUsage, EveryProgramSaysHowItIsUsedAndTouchesNothing) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  enbtest::TempRoot scratch;  // the outputs and the watch's record, outside the program's root
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(root.makeDir("/work"));
  ASSERT_TRUE(root.makeDir("/home"));
  const std::string watch = USAGE_WATCH;
  const std::string arena = "/usage-test-" + std::to_string(getpid());
  std::vector<std::string> env = {"ENB_ROOT=" + root.path(), "HOME=" + root.pathOf("/home"),
                                  "OCTEON_ARENA=" + arena, "BOOTSTRAP_FILENAME=" + root.pathOf("/bootstrap.txt")};
  if (kWatched) {
    // LD_PRELOAD splits at blanks: the object is named alone and found through its folder.
    env.push_back("LD_LIBRARY_PATH=" + watch.substr(0, watch.rfind('/')));
    env.push_back("LD_PRELOAD=" + watch.substr(watch.rfind('/') + 1));
    env.push_back("USAGE_WATCH_LOG=" + scratch.pathOf("/watch.log"));
  }
  std::set<std::string> before;
  listTree(root.path(), "", before);

  std::stringstream programs(USAGE_PROGRAMS);
  int count = 0;
  for (std::string entry; std::getline(programs, entry, '|');) {
    const std::string name = entry.substr(0, entry.find('='));
    const std::string path = entry.substr(entry.find('=') + 1);
    ++count;
    for (const char* word : {"--help", "-h"}) {
      SCOPED_TRACE(name + " " + word);
      (void)unlink(scratch.pathOf("/watch.log").c_str());
      HelpRun run = runHelp(path, word, env, root.pathOf("/work"), scratch.pathOf("/out.txt"), scratch.pathOf("/err.txt"));
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      const std::string first = lower(run.out.substr(0, run.out.find('\n')));
      EXPECT_NE(first.find("usage"), std::string::npos) << run.out;
      EXPECT_NE(first.find(name), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(readAll(scratch.pathOf("/watch.log")), "") << "calls that touch the system";
      std::set<std::string> after;
      listTree(root.path(), "", after);
      EXPECT_EQ(after, before) << "files made under the root";
      struct stat st {};
      EXPECT_NE(stat(("/dev/shm" + arena).c_str(), &st), 0) << "the arena was made";
      (void)shm_unlink(arena.c_str());
    }
  }
  EXPECT_EQ(count, 12);
}

// A program that cannot find what it needs at start says on standard error what is missing
// and where it looked (its log may go nowhere the user looks): mgmtagent and cellcore without
// the bootstrap file, cellcore with a datastore that holds no broker URL (it waits for one).
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

TEST(ProgramStartUp, WhatIsMissingIsSaidOnStandardError) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  const std::string missing = root.pathOf("/mnt/common/bootstrap.txt");
  const std::string bootstrap = root.pathOf("/bootstrap.txt");
  ASSERT_TRUE(root.writeFile("/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                                   std::to_string(enbtest::sharedRedis().port()) +
                                                   "\nredis.db: 7\ninstance.filter: startup\n"));
  std::string programs = USAGE_PROGRAMS;
  auto pathOf = [&programs](const std::string& name) {
    std::size_t at = programs.find(name + "=") + name.size() + 1;
    return programs.substr(at, programs.find('|', at) - at);
  };
  const struct {
    const char* program;
    std::string bootstrapFile;
    std::string line;
  } cases[] = {
      {"mgmtagent", missing,
       "mgmtagent: no bootstrap file " + missing +
           " (No such file or directory): the datastore cannot be found, and NETCONF is not served without it\n"},
      {"cellcore", missing,
       "No message broker URL: NATS_SERVICE_URL could not be read (no bootstrap file " + missing +
           " (No such file or directory)); retrying every 10 s\n"},
      {"cellcore", bootstrap,
       "No message broker URL: NATS_SERVICE_URL could not be read (the datastore 127.0.0.1:" +
           std::to_string(enbtest::sharedRedis().port()) + " db 7, bootstrap file " + bootstrap +
           "); retrying every 10 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.bootstrapFile);
    const std::string output = root.pathOf(std::string("/") + c.program + ".out");
    (void)unlink(output.c_str());
    enbtest::PeerProcess p(pathOf(c.program), {},
                           {{"ENB_ROOT", root.path()},
                            {"BOOTSTRAP_FILENAME", c.bootstrapFile},
                            {"OCTEON_ARENA", "/startup-test-" + std::to_string(getpid())},
                            {"OCTEON_ARENA_SIZE", "67108864"},
                            {"NETCONF_PLAIN_SOCKETS", "true"},
                            {"NETCONF_PORT", "1"}},
                           output);
    EXPECT_TRUE(enbtest::waitForText(output, c.line, 20s)) << readAll(output);
    (void)p.signal(SIGKILL);
    (void)p.waitExit(20s);
    (void)shm_unlink(("/startup-test-" + std::to_string(getpid())).c_str());
  }
}

}  // namespace
