// Child server processes for tests: start, probe, stop, restart, pause.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/BrokerAccounts.h"
#include "tests/support/TestSupport.h"

namespace enbtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartTimeoutMs = 20000;  // loaded machines and sanitizer builds start slowly
constexpr int kStopGraceMs = 5000;
// Upper limit for one start() call; all attempts share the one kStartTimeoutMs budget.
constexpr int kStartAttempts = 8;
// Ports below the kernel's ephemeral range, so that no client socket holds them.
constexpr int kPortLow = 20000;
// Exclusive: pickFreePort draws up to 31999.
constexpr int kPortHigh = 32000;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll() takes a negative timeout as "wait for ever".
  return left > 0 ? static_cast<int>(left) : 0;
}

// RAII socket descriptor.
class Fd {
 public:
  // Takes ownership of the descriptor; -1 is accepted and never closed, so a failed connect can be
  // wrapped before it is checked.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd const&) = delete;
  Fd& operator=(Fd const&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Connects with a deadline; returns the connected descriptor or -1.
int connectWithin(const std::string& host, int port, Clock::time_point deadline) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
  if (::poll(&p, 1, remainingMs(deadline)) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
      err != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, remainingMs(deadline)) != 1) return false;
    // The socket is non-blocking, so one call may take only a part; the loop continues from
    // `sent`. MSG_NOSIGNAL turns a connection closed by the peer into an error return, where
    // SIGPIPE would end the test program.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until `complete(buffer)` says the answer is whole, the peer closes, or the deadline.
template <class Complete>
bool receiveUntil(int fd, std::string& buffer, Clock::time_point deadline, Complete complete) {
  char chunk[4096];
  // Asked before each read, so a buffer that is already whole returns without touching the socket.
  // A peer that closes early gives false, with what arrived left in `buffer`.
  while (!complete(buffer)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) != 1) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

// A RESP bulk reply "$<n>\r\n<n bytes>\r\n" is whole.
bool bulkReplyComplete(const std::string& b) {
  if (b.empty()) return false;
  if (b[0] != '$') return b.find("\r\n") != std::string::npos;  // error or other line reply
  size_t eol = b.find("\r\n");
  if (eol == std::string::npos) return false;
  long n = std::strtol(b.c_str() + 1, nullptr, 10);
  // For "$5\r\nhello\r\n" eol is 2 and n is 5, so the reply is whole at 2 + 2 + 5 + 2 = 11 bytes.
  // A negative length is the null reply, which has no body to wait for.
  return n < 0 || b.size() >= eol + 2 + static_cast<size_t>(n) + 2;
}

bool portFreeForListening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The probe socket closes on return, so the answer holds only for that moment; start() tries
  // again when another process takes the port first.
  Fd guard(fd);
  // Lets a port whose old connections are still in TIME_WAIT count as free, while one with an
  // active listener still fails to bind.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

int pickFreePort() {
  // Mixing in the process id helps test programs that run side by side to draw different ports.
  static std::mt19937 rng(static_cast<unsigned>(std::random_device{}()) ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> dist(kPortLow, kPortHigh - 1);
  for (int i = 0; i < 1000; ++i) {
    int port = dist(rng);
    if (portFreeForListening(port)) return port;
  }
  // No port found in 1000 draws; start() reports the 0 as an error.
  return 0;
}

std::string findBinary(const char* envName, const char* name) {
  // The variable wins and its value is not checked here. A path that cannot be executed shows up
  // later as a server that exited during start-up.
  if (const char* v = std::getenv(envName); v != nullptr && *v != '\0') return v;
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::stringstream ss(path);
    std::string d;
    while (std::getline(ss, d, ':'))
      if (!d.empty()) dirs.push_back(d);
  }
  // Added after the PATH entries, so these folders serve only when PATH has no match.
  for (const char* d : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) dirs.push_back(d);
  for (const auto& d : dirs) {
    std::string candidate = d + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string uniqueName() {
  static std::atomic<unsigned> counter{0};
  // Process id and counter together, as in "enbtest-4711-0", keep names distinct among the
  // programs running on one machine; natsAnswers() uses the name to recognise its own server.
  return "enbtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Waits for the child to end within timeoutMs; true when reaped.
bool reapWithin(pid_t pid, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which also counts as ended.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// State letter of a /proc stat line ("<pid> (<comm>) <state> ..."), or 0.
char procState(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string content;
  if (!std::getline(stat, content)) return 0;
  // The command name may itself hold blanks and parentheses, so the state is looked up after the
  // last ')': in "12 (a) b) S 1" that finds S.
  size_t close = content.rfind(')');
  if (close == std::string::npos || close + 2 >= content.size()) return 0;
  return content[close + 2];
}

bool allThreadsStopped(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const char state = procState(task.path().string() + "/stat");
    // 'T' is stopped by a signal, 't' stopped by a tracer.
    if (state != 'T' && state != 't') return false;
  }
  // If the task folder cannot be opened, the loop body never runs; without this check a vanished
  // process would count as stopped.
  return !ec;
}

}  // namespace

bool portAcceptsConnections(const std::string& host, int port, int timeoutMs) {
  // The kernel completes connections for a listening socket by itself, so this can be true for a
  // paused server too. The redisAnswers and natsAnswers probes need the server to reply.
  int fd = connectWithin(host, port, Clock::now() + std::chrono::milliseconds(timeoutMs));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool redisAnswers(const std::string& host, int port, int timeoutMs, pid_t expectedPid) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Fd fd(connectWithin(host, port, deadline));
  if (fd.get() < 0) return false;
  std::string reply;
  // The command INFO server as a RESP array of two bulk strings; the server section of the answer
  // holds the process id compared below.
  if (!sendAll(fd.get(), "*2\r\n$4\r\nINFO\r\n$6\r\nserver\r\n", deadline) ||
      !receiveUntil(fd.get(), reply, deadline, bulkReplyComplete))
    return false;
  // An error reply starts with '-', so a server that responds but refuses the command does not
  // count as answering.
  if (reply.empty() || reply[0] != '$') return false;
  // The closing "\r\n" makes the whole number match: process 12 is not found in "process_id:123".
  // An expectedPid of 0 or less accepts any server.
  return expectedPid <= 0 || reply.find("process_id:" + std::to_string(expectedPid) + "\r\n") != std::string::npos;
}

bool natsAnswers(const std::string& host, int port, int timeoutMs, const std::string& expectedName) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Fd fd(connectWithin(host, port, deadline));
  if (fd.get() < 0) return false;
  std::string line;
  // A NATS server speaks first, sending its INFO line on accept, so nothing is sent here.
  if (!receiveUntil(fd.get(), line, deadline,
                    [](const std::string& b) { return b.find("\r\n") != std::string::npos; }))
    return false;
  if (line.compare(0, 5, "INFO ") != 0) return false;
  // The name in the INFO line shows that this is the expected server and not another one on the
  // same port.
  return expectedName.empty() || line.find("\"server_name\":\"" + expectedName + "\"") != std::string::npos;
}

bool processAlive(pid_t pid) {
  if (pid <= 0) return false;
  const char state = procState("/proc/" + std::to_string(pid) + "/stat");
  // A zombie keeps its /proc entry until it is reaped, so the entry alone does not prove that the
  // process runs.
  return state != 0 && state != 'Z' && state != 'X';
}

namespace {

// A password of 32 hexadecimal digits (nothing a URL would need to escape).
std::string freshPassword() {
  static std::mutex lock;
  static std::random_device device;
  // The device is shared by all callers, so draws from several threads are serialised.
  std::lock_guard<std::mutex> hold(lock);
  static const char digits[] = "0123456789abcdef";
  std::string p;
  for (int i = 0; i < 32; ++i) p += digits[device() % 16];
  return p;
}

}  // namespace

ServerProcess::ServerProcess(Kind kind) : kind_(kind), name_(uniqueName()) {
  if (kind_ == Kind::kNats) {
    // Drawn once per object, so the passwords, and URLs already handed out, stay valid over a
    // restart.
    for (const std::string& user : brokerUsers()) accounts_.push_back({user, freshPassword()});
  }
}

ServerProcess::~ServerProcess() {
  // The server must be gone first: it runs in the folder and its output goes to the log there.
  stop();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

// Returns false so that callers can record the text and leave in one statement.
bool ServerProcess::fail(const std::string& text) {
  error_ = text;
  return false;
}

std::string ServerProcess::plainUrl() const {
  return std::string(kind_ == Kind::kRedis ? "redis://" : "nats://") + host_ + ":" + std::to_string(port_);
}

std::string ServerProcess::url() const { return kind_ == Kind::kRedis ? plainUrl() : urlFor("test"); }

std::string ServerProcess::urlFor(const std::string& user) const {
  if (kind_ == Kind::kRedis) return plainUrl();
  return "nats://" + user + ":" + password(user) + "@" + host_ + ":" + std::to_string(port_);
}

std::string ServerProcess::password(const std::string& user) const {
  for (const auto& a : accounts_)
    if (a.user == user) return a.password;
  // An unknown user gets "", so urlFor() still builds a URL, with an empty password.
  return "";
}

std::string ServerProcess::serverLog() const {
  // The log is opened for appending at each launch, so this text covers earlier attempts and
  // restarts as well.
  std::ifstream in(folder_ + "/server.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ServerProcess::ensureFolder() {
  // One folder serves the object for life, which keeps the log and the server's working folder
  // across restarts.
  if (!folder_.empty()) return true;
  std::string base = std::filesystem::temp_directory_path().string() + "/enbtest-server-XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return fail("cannot create a temporary folder: " + std::string(std::strerror(errno)));
  folder_ = buf.data();
  return true;
}

bool ServerProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // This also reaps a child that has ended and forgets its id, so later kill() calls cannot hit a
  // process that reuses the number. A paused server still counts as running, since waitpid does
  // not report stops without WUNTRACED.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    paused_ = false;
    return false;
  }
  return true;
}

bool ServerProcess::answers(int timeoutMs) const {
  // Passing pid_ or name_ keeps a foreign server that took the port from being mistaken for this
  // one.
  return kind_ == Kind::kRedis ? redisAnswers(host_, port_, timeoutMs, pid_) : natsAnswers(host_, port_, timeoutMs, name_);
}

// Forks and execs the server on port_. Everything the child needs is prepared before the
// fork: between fork and exec only async-signal-safe calls are made.
bool ServerProcess::launch() {
  const bool redis = kind_ == Kind::kRedis;
  std::string binary = redis ? findBinary("ENB_REDIS_SERVER", "redis-server") : findBinary("ENB_NATS_SERVER", "nats-server");
  if (binary.empty()) return fail(std::string("cannot find ") + (redis ? "redis-server" : "nats-server"));
  const std::string port = std::to_string(port_);
  std::vector<std::string> args{binary};
  if (redis) {
    // Staying in the foreground (--daemonize no) keeps pid_ the id of the server itself; a daemon
    // would fork away from the process that is watched and signalled here.
    args.insert(args.end(), {"--port", port, "--bind", host_, "--save", "", "--appendonly", "no", "--dir", folder_,
                             "--daemonize", "no", "--logfile", "", "--loglevel", "warning"});
  } else {
    // The deployment's accounts (a private 0600 file: it holds the passwords).
    const std::string config = folder_ + "/accounts.conf";
    {
      std::ofstream out(config, std::ios::trunc);
      out << brokerConfiguration(accounts_);
      if (!out) return fail("cannot write the broker's accounts to " + config);
    }
    ::chmod(config.c_str(), 0600);
    args.insert(args.end(), {"-c", config, "-a", host_, "-p", port, "-n", name_});
  }
  std::vector<char*> argv;
  // The pointers lead into `args`, which must not grow or change from here to the exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string logPath = folder_ + "/server.log";
  int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) {
    if (logFd >= 0) ::close(logFd);
    if (nullFd >= 0) ::close(nullFd);
    return fail("cannot open the server log: " + std::string(std::strerror(errno)));
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    // A process group of its own: when the group the tests run in loses the process that
    // holds it in its session (a shell that started the run and ended), the kernel resumes
    // every stopped member of that group, and would resume a server pause() stopped.
    ::setpgid(0, 0);
    // The signal mask survives exec: if the test blocked SIGTERM, the server would inherit that
    // and stop() would have to wait out its grace time.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec as well, so these are set back to their defaults.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
    ::dup2(nullFd, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    ::close_range(3, ~0u, 0);
    if (::chdir(folder_.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(logFd);
  ::close(nullFd);
  if (child < 0) return fail("fork failed: " + std::string(std::strerror(errno)));
  pid_ = child;
  paused_ = false;
  return true;
}

bool ServerProcess::waitUntilAnswering(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    // Checked before each probe, so a server that dies at once is reported with its log and does
    // not use up the timeout.
    if (!running()) return fail("the server exited during start-up; its log:\n" + serverLog());
    if (answers(200)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fail("the server did not answer within " + std::to_string(timeoutMs) + " ms; its log:\n" + serverLog());
}

bool ServerProcess::start() {
  if (running()) return true;
  if (!ensureFolder()) return false;
  // A port from an earlier start is kept, so clients can reconnect to the same URL after
  // restart(). Only a first start may move to another port between attempts.
  const bool keepPort = port_ != 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (int attempt = 0; attempt < kStartAttempts && Clock::now() < deadline; ++attempt) {
    if (!keepPort) port_ = pickFreePort();
    if (port_ == 0) return fail("no free loopback port found");
    // Not retried: a missing binary or an unwritable folder would fail the same way again.
    if (!launch()) return false;
    if (waitUntilAnswering(remainingMs(deadline))) {
      // Drops the text left by earlier attempts that failed.
      error_.clear();
      return true;
    }
    stop();  // another process may have taken the port between our check and the bind
    // With a fixed port the only remedy is time: the pause gives whoever holds it a chance to let
    // go.
    if (keepPort) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // error_ still holds the reason of the last attempt.
  return false;
}

bool ServerProcess::stop() {
  if (!running()) return true;
  // A stopped process does not act on SIGTERM until it is continued, so without this a paused
  // server would last until the SIGKILL.
  if (paused_) ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  if (!reapWithin(pid_, kStopGraceMs)) {
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught or blocked, so this wait has no time limit.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  paused_ = false;
  return true;
}

// Same port, name and accounts, but a new process.
bool ServerProcess::restart() { return stop() && start(); }

bool ServerProcess::pause() {
  if (!running()) return fail("pause: the server is not running");
  if (::kill(pid_, SIGSTOP) != 0) return fail("pause: " + std::string(std::strerror(errno)));
  // Set before the wait, so that stop() still continues the server when the wait below times out.
  paused_ = true;
  // The signal reaches the threads asynchronously: wait until every one of them is stopped.
  auto deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
  while (!allThreadsStopped(pid_)) {
    if (Clock::now() >= deadline) return fail("pause: the server's threads did not stop");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool ServerProcess::resume() {
  if (!running()) return fail("resume: the server is not running");
  if (::kill(pid_, SIGCONT) != 0) return fail("resume: " + std::string(std::strerror(errno)));
  paused_ = false;
  // Returns only once the server answers again, so a test can use it right away; a server that
  // died meanwhile gives false.
  return waitUntilAnswering(kStartTimeoutMs);
}

// A fatal failure in SetUp makes gtest skip the test body, so tests can count on a server that
// answers.
void RedisTest::SetUp() { ASSERT_TRUE(redis_.start()) << redis_.lastError(); }

void NatsTest::SetUp() { ASSERT_TRUE(nats_.start()) << nats_.lastError(); }

namespace {

// These do not own anything: they point into the ServersEnvironment and are null until its SetUp
// runs.
RedisServer* sharedRedisServer = nullptr;
NatsServer* sharedNatsServer = nullptr;

class ServersEnvironment : public ::testing::Environment {
 public:
  explicit ServersEnvironment(unsigned servers) : servers_(servers) {}
  void SetUp() override {
    if (servers_ & kWithRedis) {
      sharedRedisServer = &redis_;
      // ASSERT_TRUE returns from SetUp on failure, so the NATS server is not started when Redis
      // fails.
      ASSERT_TRUE(redis_.start()) << redis_.lastError();
    }
    if (servers_ & kWithNats) {
      sharedNatsServer = &nats_;
      ASSERT_TRUE(nats_.start()) << nats_.lastError();
    }
  }
  void TearDown() override {
    // No need to look at the flags: stop() returns at once when there is no running process.
    redis_.stop();
    nats_.stop();
  }

 private:
  unsigned servers_;
  RedisServer redis_;
  NatsServer nats_;
};

}  // namespace

::testing::Environment* addServersEnvironment(unsigned servers) {
  // gtest takes ownership of the environment and deletes it. Register it before RUN_ALL_TESTS(),
  // which calls its SetUp ahead of the first test.
  return ::testing::AddGlobalTestEnvironment(new ServersEnvironment(servers));
}

RedisServer& sharedRedis() {
  // Valid from the environment's SetUp on, so inside tests but not in static initialisers.
  // Aborting with a message names the cause, where a null reference would fail somewhere later.
  if (sharedRedisServer == nullptr) {
    std::fprintf(stderr, "enbtest::sharedRedis(): no environment with kWithRedis was registered\n");
    std::abort();
  }
  return *sharedRedisServer;
}

NatsServer& sharedNats() {
  if (sharedNatsServer == nullptr) {
    std::fprintf(stderr, "enbtest::sharedNats(): no environment with kWithNats was registered\n");
    std::abort();
  }
  return *sharedNatsServer;
}

}  // namespace enbtest
