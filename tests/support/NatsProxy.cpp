#include "tests/support/NatsProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace enbtest {

namespace {

using Clock = std::chrono::steady_clock;

// The fields of a protocol line, split at blanks.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> tokensOf(const std::string& subject) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t dot = subject.find('.', start);
    tokens.push_back(subject.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return tokens;
    start = dot + 1;
  }
}

// One protocol frame cut from the front of a stream: a control line, or a message line with
// its payload. `subject` is set for the message operations only.
struct Frame {
  std::string bytes;
  std::string subject;
};

// Cuts the next whole frame from `in` at `pos`; false when the frame is not all there yet.
bool cutFrame(const std::string& in, size_t& pos, Frame& frame) {
  size_t eol = in.find("\r\n", pos);
  if (eol == std::string::npos) return false;
  std::vector<std::string> fields = fieldsOf(in.substr(pos, eol - pos));
  size_t end = eol + 2;
  frame.subject.clear();
  std::string op = fields.empty() ? "" : upper(fields[0]);
  bool message = op == "PUB" || op == "HPUB" || op == "MSG" || op == "HMSG";
  if (message && fields.size() >= 3) {
    unsigned long size = std::strtoul(fields.back().c_str(), nullptr, 10);
    end += size + 2;
    if (end > in.size()) return false;
    frame.subject = fields[1];
  }
  frame.bytes = in.substr(pos, end - pos);
  pos = end;
  return true;
}

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int connectTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !setNonBlocking(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Held {
  Clock::time_point due;
  std::string bytes;
};

// One direction of a relayed connection: bytes read from one socket, frames on their way to
// the other, and what the rules keep back.
struct Pipe {
  NatsProxy::Direction direction;
  std::string in;
  std::string out;
  std::vector<Held> held;     // in the order they were held
  bool keeping = false;       // a swap's first message waits for the next
  std::string keptPattern;
  Held kept;
  bool hasDeadline = false;
};

struct Link {
  int fd[2];   // client, server
  Pipe pipe[2];  // client → server, server → client
};

}  // namespace

struct NatsProxy::Shared {
  struct RuleState {
    Rule rule;
    int used = 0;
  };
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<RuleState> rules;
  std::map<std::pair<int, std::string>, int> seen;
  int acted = 0;
  int connections = 0;
  bool stop = false;
  std::string serverHost;
  int serverPort = 0;
};

namespace {

// Moves frames whose time has come from the held list (and a swap's kept one whose wait ran
// out) to the output; returns the nearest time still pending, or max() when none.
Clock::time_point release(Pipe& pipe, Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  std::vector<Held> still;
  for (Held& h : pipe.held) {
    if (h.due <= now) {
      pipe.out += h.bytes;
    } else {
      next = std::min(next, h.due);
      still.push_back(std::move(h));
    }
  }
  pipe.held = std::move(still);
  if (pipe.keeping && pipe.hasDeadline) {
    if (pipe.kept.due <= now) {
      pipe.out += pipe.kept.bytes;
      pipe.keeping = false;
    } else {
      next = std::min(next, pipe.kept.due);
    }
  }
  return next;
}

// Applies the rules to one frame and queues what goes out.
void route(NatsProxy::Shared& shared, Pipe& pipe, Frame& frame) {
  if (frame.subject.empty()) {
    pipe.out += frame.bytes;
    return;
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  ++shared.seen[{pipe.direction, frame.subject}];
  if (pipe.keeping && NatsProxy::subjectMatches(pipe.keptPattern, frame.subject)) {
    pipe.out += frame.bytes;  // the next one first, then the one kept for it
    pipe.out += pipe.kept.bytes;
    pipe.keeping = false;
    return;
  }
  for (auto& state : shared.rules) {
    const NatsProxy::Rule& rule = state.rule;
    if (rule.direction != pipe.direction || !NatsProxy::subjectMatches(rule.subject, frame.subject)) continue;
    if (rule.count > 0 && state.used >= rule.count) continue;
    if (rule.action == NatsProxy::kSwap && pipe.keeping) continue;  // one kept message per pipe
    ++state.used;
    ++shared.acted;
    shared.changed.notify_all();
    Clock::time_point now = Clock::now();
    switch (rule.action) {
      case NatsProxy::kRepeat:
        for (int i = 0; i < std::max(1, rule.deliveries); ++i) pipe.out += frame.bytes;
        return;
      case NatsProxy::kHold:
        pipe.held.push_back({now + std::chrono::milliseconds(rule.holdMs), std::move(frame.bytes)});
        return;
      case NatsProxy::kSwap:
        pipe.keeping = true;
        pipe.keptPattern = rule.subject;
        pipe.hasDeadline = rule.holdMs > 0;
        pipe.kept = {now + std::chrono::milliseconds(rule.holdMs), std::move(frame.bytes)};
        return;
    }
  }
  pipe.out += frame.bytes;
}

// Reads what the socket has for `pipe`; false when the peer closed or failed.
bool readInto(int fd, Pipe& pipe, NatsProxy::Shared& shared) {
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      pipe.in.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  size_t pos = 0;
  Frame frame;
  while (cutFrame(pipe.in, pos, frame)) route(shared, pipe, frame);
  pipe.in.erase(0, pos);
  return true;
}

// Writes what the socket takes of the pipe's output; false when the peer failed.
bool writeFrom(int fd, Pipe& pipe) {
  while (!pipe.out.empty()) {
    ssize_t n = ::send(fd, pipe.out.data(), pipe.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pipe.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

}  // namespace

NatsProxy::NatsProxy() : shared_(std::make_shared<Shared>()) {}

NatsProxy::~NatsProxy() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->stop = true;
    }
    std::uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool NatsProxy::start(const std::string& serverHost, int serverPort) {
  if (thread_.joinable()) {
    error_ = "the proxy is started already";
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;  // the kernel picks a free port
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || !setNonBlocking(fd)) {
    error_ = std::string("cannot listen on a loopback port: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    error_ = std::string("cannot make the proxy's wake-up: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  shared_->serverHost = serverHost;
  shared_->serverPort = serverPort;
  thread_ = std::thread([this] { run(); });
  return true;
}

std::string NatsProxy::url(const std::string& serverUrl) const {
  size_t scheme = serverUrl.find("://");
  size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  size_t at = serverUrl.find('@', hostStart);
  if (at != std::string::npos) hostStart = at + 1;
  size_t hostEnd = serverUrl.find('/', hostStart);
  std::string tail = hostEnd == std::string::npos ? "" : serverUrl.substr(hostEnd);
  return serverUrl.substr(0, hostStart) + "127.0.0.1:" + std::to_string(port_) + tail;
}

void NatsProxy::add(const Rule& rule) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->rules.push_back({rule, 0});
}

namespace {
NatsProxy::Rule ruleOf(NatsProxy::Action action, const std::string& subject, NatsProxy::Direction direction, int count) {
  NatsProxy::Rule rule;
  rule.action = action;
  rule.subject = subject;
  rule.direction = direction;
  rule.count = count;
  return rule;
}
}  // namespace

void NatsProxy::repeat(const std::string& subject, Direction direction, int deliveries, int count) {
  Rule rule = ruleOf(kRepeat, subject, direction, count);
  rule.deliveries = deliveries;
  add(rule);
}

void NatsProxy::hold(const std::string& subject, Direction direction, int holdMs, int count) {
  Rule rule = ruleOf(kHold, subject, direction, count);
  rule.holdMs = holdMs;
  add(rule);
}

void NatsProxy::swap(const std::string& subject, Direction direction, int count, int maxWaitMs) {
  Rule rule = ruleOf(kSwap, subject, direction, count);
  rule.holdMs = maxWaitMs;
  add(rule);
}

void NatsProxy::clear() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->rules.clear();
}

int NatsProxy::acted() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->acted;
}

bool NatsProxy::waitActed(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, timeout, [&] { return shared_->acted >= n; });
}

int NatsProxy::seen(const std::string& subject, Direction direction) const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  int total = 0;
  for (const auto& [key, n] : shared_->seen)
    if (key.first == direction && subjectMatches(subject, key.second)) total += n;
  return total;
}

int NatsProxy::connections() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->connections;
}

bool NatsProxy::subjectMatches(const std::string& pattern, const std::string& subject) {
  std::vector<std::string> want = tokensOf(pattern);
  std::vector<std::string> have = tokensOf(subject);
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == ">") return i + 1 == want.size() && have.size() > i;
    if (i >= have.size()) return false;
    if (want[i] != "*" && want[i] != have[i]) return false;
  }
  return want.size() == have.size();
}

void NatsProxy::run() {
  std::vector<std::unique_ptr<Link>> links;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->stop) break;
    }
    Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& link : links)
      for (Pipe& pipe : link->pipe) next = std::min(next, release(pipe, now));
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (auto& link : links) {
      fds.push_back({link->fd[0], static_cast<short>(POLLIN | (link->pipe[1].out.empty() ? 0 : POLLOUT)), 0});
      fds.push_back({link->fd[1], static_cast<short>(POLLIN | (link->pipe[0].out.empty() ? 0 : POLLOUT)), 0});
    }
    int timeoutMs = -1;
    if (next != Clock::time_point::max())
      timeoutMs = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;

    std::vector<std::unique_ptr<Link>> kept;
    for (size_t i = 0; i < links.size(); ++i) {
      Link& link = *links[i];
      bool alive = true;
      for (int side = 0; side < 2 && alive; ++side) {
        short events = fds[2 + 2 * i + static_cast<size_t>(side)].revents;
        if (events & (POLLIN | POLLHUP | POLLERR)) alive = readInto(link.fd[side], link.pipe[side], *shared_);
      }
      // What was read before a close still goes on to the other side, as far as it takes it.
      for (int side = 0; side < 2; ++side)
        if (!writeFrom(link.fd[1 - side], link.pipe[side])) alive = false;
      if (alive) {
        kept.push_back(std::move(links[i]));
      } else {
        ::close(link.fd[0]);
        ::close(link.fd[1]);
      }
    }
    links = std::move(kept);

    if (fds[0].revents & POLLIN) {
      for (;;) {
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        int server = connectTo(shared_->serverHost, shared_->serverPort);
        if (server < 0) {
          ::close(client);
          continue;
        }
        auto link = std::make_unique<Link>();
        link->fd[0] = client;
        link->fd[1] = server;
        link->pipe[0].direction = kToServer;
        link->pipe[1].direction = kToClient;
        links.push_back(std::move(link));
        std::lock_guard<std::mutex> lock(shared_->mutex);
        ++shared_->connections;
      }
    }
  }
  for (auto& link : links) {
    ::close(link->fd[0]);
    ::close(link->fd[1]);
  }
}

}  // namespace enbtest
