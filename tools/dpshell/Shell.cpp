// dpshell (see Shell.h): start-up, the main loop, the built-ins, completion, configuration
// mode and the request sequence over the command channel.

#include "tools/dpshell/Shell.h"

#include <crypt.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/octeon/Cvmx.h"
#include "platform/rootpath/RootPath.h"
#include "tools/dpshell/CliChannel.h"
#include "tools/dpshell/LineEditor.h"

namespace dpshell {
namespace {

struct BuiltIn {
  const char* name;
  const char* help;
};
// int_cmds: the handlers are dispatched by index in runBuiltIn.
const BuiltIn int_cmds[] = {{"help", "help for all commands"},
                            {"sprnt", "control print-out of application"},
                            {"!", "print out history of commands"},
                            {"quit", "terminate program"},
                            {"exit", "terminate program"}};
constexpr int in_cmdCnt = 5;

// Process-wide state of the shell (one shell per process).
Settings gSettings;
CliBlock gNormal;
CliBlock gConfig;
int gu8ConfigFlag = 0;
int keepreading = 1;
int gSocket = -1;
char gSocketPath[108] = {};
sem_t* gSem = SEM_FAILED;
volatile sig_atomic_t gHoldingSem = 0;
int gPasswordFailures = 0;

const CliBlock& active() { return gu8ConfigFlag != 0 && gConfig.valid() ? gConfig : gNormal; }

// The owner id of the line's first word among the active block's commands, 0 for none.
std::int32_t find_command(const char* line, std::size_t firstWordLength) {
  return findCommand(active(), line, firstWordLength);
}

// The request goes into the normal block, in configuration mode too.
void fill_request(const char* line, std::size_t firstWordLength, std::int32_t target) {
  fillRequest(gNormal, line, firstWordLength, target);
}

// Prints the console text the server added since `readIndex`; the new read index.
std::uint32_t console_out(std::uint32_t readIndex) { return consoleOut(gNormal, readIndex, stdout); }

// The prompt the block's server set (32 bytes at most), else `fallback`: a prompt is never
// empty, and configuration mode's differs from the normal one. `prompt` holds kPromptSize
// + 1 bytes.
void copyPrompt(const CliBlock& block, const char* fallback, char* prompt) {
  const std::string own = block.valid() ? block.prompt() : std::string();
  std::snprintf(prompt, kPromptSize + 1, "%s", own.empty() ? fallback : own.c_str());
}
void getPrompt(char* prompt) { copyPrompt(gNormal, "dpshell> ", prompt); }
void getPromptCfg(char* prompt) { copyPrompt(gConfig, "dpshell(config)> ", prompt); }

long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void sleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// True when a socket (and nothing else) is at `path`, or nothing is.
bool socketOrAbsent(const char* path) {
  struct stat st {};
  if (lstat(path, &st) != 0) return errno == ENOENT;
  return S_ISSOCK(st.st_mode);
}

void removeOwnSocket() {
  if (gSocketPath[0] != '\0' && socketOrAbsent(gSocketPath)) unlink(gSocketPath);
}

// SIGTERM/SIGHUP: a shell that ends while it holds the semaphore gives it back first, so
// no other shell is blocked; then it ends as the signal says.
void onTerminate(int sig) {
  if (gHoldingSem != 0 && gSem != SEM_FAILED) sem_post(gSem);
  gHoldingSem = 0;
  removeOwnSocket();
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void childsig_handler(int) {
  int saved = errno;
  waitpid(-1, nullptr, WNOHANG);
  errno = saved;
}

// sem_wait_nointr with the shell's time-out: 0 taken, -1 failed or timed out (errno).
int sem_wait_nointr(sem_t* sem) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += gSettings.waitMs / 1000;
  deadline.tv_nsec += (gSettings.waitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (sem_timedwait(sem, &deadline) != 0) {
    if (errno != EINTR) return -1;
    errno = 0;
  }
  gHoldingSem = 1;
  return 0;
}

void releaseSem() {
  gHoldingSem = 0;
  if (sem_post(gSem) != 0) std::perror("sem_post");
}

[[noreturn]] void endShell(int status) {
  restoreTerminal();
  removeOwnSocket();
  std::exit(status);
}

int connect_to_registered_pids(char* path) {
  gSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (gSocket < 0) {
    std::perror("Error cli socket");
    return -1;
  }
  int on = 1;
  (void)setsockopt(gSocket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);  // sender credentials on every reply
  std::string own = GBL::rootPath("/tmp/dpshell-" + std::to_string(getpid()));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (own.size() >= sizeof addr.sun_path || !socketOrAbsent(own.c_str())) {
    std::fprintf(stderr, "Error cli bind %s: %s\n", own.c_str(),
                std::strerror(own.size() >= sizeof addr.sun_path ? ENAMETOOLONG : EEXIST));
    return -1;
  }
  unlink(own.c_str());
  std::memcpy(addr.sun_path, own.c_str(), own.size() + 1);
  if (bind(gSocket, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(own.size() + 2)) != 0) {
    std::fprintf(stderr, "Error cli bind %s: %s\n", own.c_str(), std::strerror(errno));
    return -1;
  }
  std::snprintf(path, sizeof gSocketPath, "%s", own.c_str());
  return 0;
}

// Waits for the 4-byte reply of process `target`: datagrams from any other sender, and the
// target's datagrams of any other length (empty, short, or cut to the word read), are dropped.
// False on an error or when the time-out passes (errno ETIMEDOUT).
bool waitReply(std::int32_t target, long deadline) {
  for (;;) {
    long left = deadline - nowMs();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd p{gSocket, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    unsigned char data[4];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(gSocket, &msg, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n != sizeof data || (msg.msg_flags & MSG_TRUNC) != 0) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
      ucred cred{};
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      if (cred.pid == target) return true;
    }
  }
}

bool trigger_n_wait_reply(std::int32_t target) {
  std::string server = GBL::rootPath("/tmp/cli-" + std::to_string(target));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", server.c_str());
  unsigned char word[4];
  octeon::storeBe32(word, static_cast<std::uint32_t>(target));
  if (sendto(gSocket, word, sizeof word, 0, reinterpret_cast<sockaddr*>(&addr),
             static_cast<socklen_t>(std::strlen(addr.sun_path) + 2)) != sizeof word) {
    std::perror("sendto");
    return false;
  }
  if (!waitReply(target, nowMs() + gSettings.waitMs)) {
    if (errno == ETIMEDOUT) {
      std::printf("recvfrom: no reply from process %d within %d ms\n", target, gSettings.waitMs);
    } else {
      std::perror("recvfrom");
    }
    return false;
  }
  return true;
}

// Waits until the request word reads "done", checking every 50 ms.
bool poll_reply(std::int32_t target) {
  long deadline = nowMs() + gSettings.waitMs;
  while (gNormal.requestWord() != kRequestDone) {
    if (nowMs() >= deadline) {
      std::printf("request not completed by process %d within %d ms\n", target, gSettings.waitMs);
      return false;
    }
    sleepMs(50);
  }
  return true;
}

// The request sequence for `line` to owner `target`. In a broadcast a semaphore that cannot
// be taken skips this process; any other failure releases the semaphore and ends the shell
// with status 1.
void request(const char* line, std::size_t firstWordLength, std::int32_t target, bool broadcast) {
  if (sem_wait_nointr(gSem) != 0) {
    if (errno == ETIMEDOUT) {
      std::printf("sem_wait: request area busy for %d ms (another shell holds it)\n", gSettings.waitMs);
    } else {
      std::perror("sem_wait");
    }
    if (broadcast) return;
    endShell(1);
  }
  // The console text shown after the request is what its server adds from here on, not what
  // the requests of other shells left in the area before.
  const std::uint32_t readIndex = gNormal.consoleWriteIndex();
  fill_request(line, firstWordLength, target);
  char console[kConsolePathSize] = {};
  ssize_t n = readlink("/proc/self/fd/1", console, sizeof console - 1);
  if (n > 0) std::memcpy(gNormal.at(kConsolePathOffset), console, sizeof console);
  std::fflush(stdout);
  bool ok = (target < 0 || trigger_n_wait_reply(target)) && poll_reply(target);
  if (ok && target < 0) (void)console_out(readIndex);
  releaseSem();
  if (!ok) endShell(1);
}

void cmd_sprnt(const char* line) {
  const CliBlock& block = active();
  int n = block.processCount();
  for (int slot = 0; slot < n; ++slot) {
    std::int32_t pid = block.processId(slot);
    if (pid > 0) request(line, 5, pid, true);
  }
}

void cmd_help() {
  std::printf("########## (DPSHELL PID = %d) ##########\n", getpid());
  for (const auto& c : int_cmds) std::printf("%s : %s\n", c.name, c.help);
  const CliBlock& block = active();
  const bool config = &block == &gConfig;
  for (int slot = 0; slot < block.processCount(); ++slot) {
    std::int32_t pid = block.processId(slot);
    std::printf("########## (PID = 0x%.4x) ##########\n", static_cast<unsigned>(pid));
    for (int r = 0; r < block.commandCount(); ++r) {
      if (block.commandOwner(r) != pid) continue;
      std::printf(config ? " %s : %s \n" : "%s : %s\n", block.commandName(r).c_str(), block.commandHelp(r).c_str());
    }
  }
}

// The last kHistoryLines lines of at most kMaxLine characters, oldest first (what "!"
// prints and numbers from 1). Longer lines (a history expansion) are run but not kept, so a
// line recalled from it is short as well.
constexpr std::size_t kHistoryLines = 20;
std::vector<std::string> gHistory;

void keepInHistory(const std::string& line) {
  if (gHistory.size() >= kHistoryLines) gHistory.erase(gHistory.begin());
  gHistory.push_back(line);
}

const std::vector<std::string>& historyLines() { return gHistory; }

// The last search and substitution, for the expansions of the lines after them.
HistoryMemory gHistoryMemory;

void cmd_history() {
  for (std::size_t i = 0; i < gHistory.size(); ++i) std::printf("[%.2zu] : %s\n", i + 1, gHistory[i].c_str());
}

void cmd_quit() {
  if (gu8ConfigFlag != 0) {
    gu8ConfigFlag = 0;
    gNormal.setConfigFlag(0);
    return;
  }
  cmd_sprnt("sprnt off");
  keepreading = 0;
}

bool runBuiltIn(const char* line) {
  for (int i = 0; i < in_cmdCnt; ++i) {
    if (std::strncmp(line, int_cmds[i].name, 32) != 0) continue;
    switch (i) {
      case 0: cmd_help(); break;
      case 1: cmd_sprnt(line); break;
      case 2: cmd_history(); break;
      default: cmd_quit(); break;
    }
    return true;
  }
  return false;
}

// Configuration mode: attach or create "cli_mem_cfg". False when the shell must end.
bool enterConfigMode() {
  if (!gConfig.valid()) {
    if (cvmx_bootmem_find_named_block(kConfigBlock) != nullptr) {
      gConfig = findBlock(kConfigBlock);
      if (!gConfig.valid()) {
        std::printf("[CLI_CFG:] FAIL: didn't find cli cfg memory allocated block \n");
        return false;
      }
      std::printf("[CLI_CFG:] cli cfg memory allocated successfully \n");
    } else {
      // No allocation trace here: the operator would read the build's source path in it.
      void* block = cvmx_bootmem_alloc_named(kBlockSize, 8, kConfigBlock);
      if (block == nullptr) {
        std::printf("[CLI_CFG:] cli cfg memory allocated Unsuccessfully \n");
        return false;
      }
      std::memset(block, 0, 8);
      gConfig = CliBlock(static_cast<unsigned char*>(block));
      std::printf("[CLI_CFG:] cli cfg memory allocated successfully \n");
    }
  }
  gu8ConfigFlag = 1;
  gNormal.setConfigFlag(1);
  return true;
}

// The input's next line, up to its line feed or the end of input, read and dropped.
void dropInputLine() {
  for (;;) {
    unsigned char c = 0;
    const ssize_t r = read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n') return;
  }
}

// The credential check before configuration mode. True when both are right.
bool authenticate() {
  std::optional<std::string> user = readLine("username:", nullptr, nullptr);
  termios terminal{};
  if (tcgetattr(STDIN_FILENO, &terminal) != 0) {
    // No terminal to turn the echo off: the password's line is taken as the password would be
    // and dropped unchecked, so it is never run nor printed as a command.
    dropInputLine();
    std::printf("configuration mode needs a terminal\n");
    return false;
  }
  bool userOk = user.has_value() && gSettings.user == removeWhiteSpaces(user->data());
  // The password is asked whatever the user name, and one line refuses either: an answer
  // before the password would tell which names exist.
  char password[32] = {};
  int n = getpasswd(password, sizeof password, 0, stdin, "password:");
  bool passwordOk = n >= 0 && passwordMatches(password);  // checked for any name: same time
  explicit_bzero(password, sizeof password);
  if (!userOk || !passwordOk) {
    sleepMs(loginPauseMs(gSettings.backoffMs, gPasswordFailures));
    ++gPasswordFailures;
    std::printf("username or password invalid\n");
    return false;
  }
  gPasswordFailures = 0;
  std::printf("\nauthentication successful\n");
  return true;
}

// The next candidate from position `index` on whose first characters equal `text`.
bool nextCandidate(const CliBlock& block, const char* text, std::size_t length, int& index, std::string& name) {
  int records = block.commandCount();
  while (index < records + in_cmdCnt) {
    int i = index++;
    name = i < records ? block.commandName(i) : int_cmds[i - records].name;
    if (name.size() >= length && name.compare(0, length, text, length) == 0) return true;
  }
  return false;
}

void dispatch(char* trimmed) {
  std::size_t firstWordLength = 0;
  formatline(trimmed, &firstWordLength);
  std::int32_t owner = find_command(trimmed, firstWordLength);
  if (owner != 0) {
    request(trimmed, firstWordLength, owner, false);
  } else if (firstWordLength == 5 && std::strncmp(trimmed, "sprnt", 5) == 0) {
    cmd_sprnt(trimmed);
  } else if (!runBuiltIn(trimmed)) {
    std::printf("Unknown command \"%s\"\n", trimmed);
  }
}

int startUp() {
  signal(SIGCHLD, childsig_handler);
  // Ctrl-C and Ctrl-\ end nothing: a key slipped at a prompt must not kill the shell (nor
  // leave a core of it) in the middle of a session.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGTERM, onTerminate);
  signal(SIGHUP, onTerminate);
  (void)std::setlocale(LC_CTYPE, "");  // the terminal's characters: UTF-8 or one byte each
  gSettings = loadSettings();
  if (cvmx_bootmem_find_named_block(kNormalBlock) == nullptr) {
    std::printf("******CLI_MEM not created*******\n");
    return -1;
  }
  gNormal = findBlock(kNormalBlock);
  if (!gNormal.valid()) {
    std::printf("Failed to get cli shared memory\n");
    return -1;
  }
  gSem = sem_open(gSettings.semaphore.c_str(), O_CREAT, 0600, 1);
  if (gSem == SEM_FAILED) {
    std::printf("Failed to create shared semaphore dpshell_sem\n");
    return -1;
  }
  if (connect_to_registered_pids(gSocketPath) != 0) {
    std::printf("Failed to connect to processes of using libcli\n");
    return -1;
  }
  char console[130] = {};
  if (readlink("/proc/self/fd/1", console, 129) < 0) {
    std::perror("readlink");
    std::printf("Couldn't open console device\n");
    return -1;
  }
  std::memset(gNormal.at(kConsolePathOffset), 0, kConsolePathSize);
  std::memcpy(gNormal.at(kConsolePathOffset), console, std::min(std::strlen(console), kConsolePathSize - 1));
  std::printf("Console dev: %s\n", console);
  gNormal.setConfigFlag(0);
  return 0;
}

}  // namespace

std::vector<std::string> completionCandidates(const CliBlock& block, const char* text) {
  std::vector<std::string> out;
  int index = 0;
  std::string name;
  while (nextCandidate(block, text, std::strlen(text), index, name)) out.push_back(name);
  return out;
}

namespace {

std::vector<std::string> completeFirstWord(const std::string& text) { return completionCandidates(active(), text.c_str()); }

}  // namespace

long loginPauseMs(int backoffMs, int failures) {
  const long pause = static_cast<long>(std::max(backoffMs, 0)) << std::min(std::max(failures, 0), 5);
  return std::min(pause, kLoginPauseCapMs);
}

Settings loadSettings() {
  Settings s;
  std::ifstream in(GBL::rootPath("/etc/dpshell.conf"));
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "mode_word" && !value.empty()) s.modeWord = value;
    if (key == "user" && !value.empty()) s.user = value;
    if (key == "wait_ms") s.waitMs = std::max(1, std::atoi(value.c_str()));
    if (key == "backoff_ms") s.backoffMs = std::max(0, std::atoi(value.c_str()));
    if (key == "semaphore" && value.size() > 1 && value[0] == '/') s.semaphore = value;
  }
  return s;
}

bool passwordMatches(const std::string& password) {
  std::string file = GBL::rootPath("/etc/dpshell.passwd");
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char hash[512] = {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0) {
    n = read(fd, hash, sizeof hash - 1);
  }
  close(fd);
  if (n <= 0) return false;
  hash[n] = '\0';
  hash[std::strcspn(hash, "\r\n")] = '\0';
  crypt_data data{};
  const char* computed = crypt_r(password.c_str(), hash, &data);
  if (computed == nullptr || computed[0] == '*') return false;
  std::size_t len = std::strlen(hash);
  if (std::strlen(computed) != len) return false;
  unsigned char diff = 0;  // constant time over the stored hash
  for (std::size_t i = 0; i < len; ++i) diff |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  return diff == 0;
}

char* removeWhiteSpaces(char* line) {
  while (*line != '\0' && std::isspace(static_cast<unsigned char>(*line))) ++line;
  char* end = line + std::strlen(line);
  while (end > line && std::isspace(static_cast<unsigned char>(end[-1]))) *--end = '\0';
  return line;
}

void formatline(char* line, std::size_t* firstWordLength) {
  std::size_t first = 0;
  while (line[first] != '\0' && !std::isspace(static_cast<unsigned char>(line[first]))) ++first;
  if (firstWordLength != nullptr) *firstWordLength = first;
  char* out = line;
  bool blank = false;
  for (char* p = line; *p != '\0'; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      if (!blank) *out++ = ' ';
      blank = true;
    } else {
      *out++ = *p;
      blank = false;
    }
  }
  *out = '\0';
}

namespace {

// Ctrl-Z and the stops of a job in the background, ignored while the password prompt has the
// terminal changed: taken before the terminal is changed and given back after it is restored,
// so the shell never stops with the echo off.
class JobControlSignalsIgnored {
 public:
  JobControlSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kCount; ++i) held_[i] = sigaction(kSignals[i], &ignore, &saved_[i]) == 0;
  }
  ~JobControlSignalsIgnored() {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (held_[i]) (void)sigaction(kSignals[i], &saved_[i], nullptr);
    }
  }
  JobControlSignalsIgnored(const JobControlSignalsIgnored&) = delete;
  JobControlSignalsIgnored& operator=(const JobControlSignalsIgnored&) = delete;

 private:
  static constexpr std::size_t kCount = 3;
  static constexpr int kSignals[kCount] = {SIGTSTP, SIGTTIN, SIGTTOU};
  struct sigaction saved_[kCount] {};
  bool held_[kCount] = {};
};

// False when `fd` is the controlling terminal of a foreground process group other than the
// shell's: a shell put in the background changes no other job's terminal.
bool terminalIsOurs(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground <= 0 || foreground == getpgrp();
}

// The terminal's settings for the password: no echo, one character at a time; the signal keys
// (Ctrl-C, Ctrl-Z and the quit key) stay signals, ignored, never part of the password.
termios quietSettings(const termios& saved) {
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  quiet.c_lflag |= ISIG;
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  return quiet;
}

// The password's characters up to a newline or the end of input into `buffer`; the length,
// or -1 for a line of `size` characters or more (read to its end, the buffer wiped).
int readPassword(int fd, char* buffer, int size, char echo) {
  int n = 0;
  bool tooLong = false;  // the line outgrew the buffer: read on to its end, then refused
  for (;;) {
    unsigned char c = 0;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n' || c == '\r') break;
    if (c == 127) {
      if (n > 0 && !tooLong) {
        --n;
        std::fputs(" ", stdout);
      }
      continue;
    }
    if (n >= size - 1) {
      tooLong = true;
      continue;
    }
    buffer[n++] = static_cast<char>(c);
    if (echo != 0 && std::isprint(static_cast<unsigned char>(c))) std::fputc(echo, stdout);
  }
  buffer[n] = '\0';
  if (tooLong) {
    explicit_bzero(buffer, static_cast<std::size_t>(size));
    return -1;
  }
  return n;
}

}  // namespace

int getpasswd(char* buffer, int size, char echo, std::FILE* in, const char* prompt) {
  if (buffer == nullptr || size <= 0 || in == nullptr) return -1;
  const int fd = fileno(in);
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return -1;
  const JobControlSignalsIgnored held;
  if (!terminalIsOurs(fd)) return -1;
  const termios quiet = quietSettings(saved);
  if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) return -1;
  std::fputs(prompt != nullptr ? prompt : "", stdout);
  std::fflush(stdout);
  const int n = readPassword(fd, buffer, size, echo);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  (void)tcsetattr(fd, TCSAFLUSH, &saved);
  return n;  // the job-control signals given back here, after the terminal
}

int appmain(int, char**) {
  if (cvmx_get_core_num() != 0) return 0;  // only the initial core runs the shell
  if (startUp() != 0) {
    removeOwnSocket();  // a start that fails after the bind leaves no socket behind
    return -1;
  }
  while (keepreading != 0) {
    char prompt[kPromptSize + 1];
    if (&active() == &gConfig) {
      getPromptCfg(prompt);
    } else {
      getPrompt(prompt);
    }
    std::optional<std::string> input = readLine(prompt, &gHistory, completeFirstWord);
    if (!input.has_value()) break;
    char* trimmed = removeWhiteSpaces(input->data());
    if (gSettings.modeWord == trimmed) {
      // The mode word asks for the credentials and is no command: after a good login the
      // next prompt is configuration mode's, after a refusal the same mode's again.
      if (authenticate() && !enterConfigMode()) endShell(-1);
      continue;
    }
    if (*trimmed == '\0') continue;
    std::string expansion, error;
    const int expanded = expandHistory(trimmed, historyLines(), expansion, error, &gHistoryMemory);
    if (expanded == kExpansionFailed || expanded == kExpandedToShow) {
      // A reference that cannot be expanded, or an expansion only to be shown (":p"), runs and
      // keeps nothing.
      std::fprintf(stderr, "%s\n", expanded == kExpansionFailed ? error.c_str() : expansion.c_str());
      continue;
    }
    if (expansion.size() <= kMaxLine) keepInHistory(expansion);
    // The line run is the line as typed, not its expansion.
    dispatch(trimmed);
    std::fflush(stdout);
  }
  restoreTerminal();
  close(gSocket);
  removeOwnSocket();
  return 0;
}

}  // namespace dpshell
