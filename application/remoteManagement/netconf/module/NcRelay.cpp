// A connection's relay: its client stream (plain socket or SSH channel), the library's hello on
// a helper thread, and the bytes between the client and the library's end of a socket pair,
// each message de-framed and checked (NcFraming.h) before the library reads it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "NcConnection.h"

namespace NetConf {

namespace {

constexpr std::size_t kReadSize = 65536;
// Replies waiting for a client that does not read: no further request of its is handed on.
constexpr std::size_t kClientBacklog = 8u << 20;

// Milliseconds from now to `deadline` for poll(), at least 1 (rounded up, so the wake comes after it).
int msUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 3600000));
}

// Reads and drops the peer's bytes until it closes (true) or it has sent nothing for 2 s, and
// `most` have passed at the latest.
bool dropUntilPeerCloses(int fd, std::chrono::seconds most) {
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(2);
  char drop[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, drop, sizeof(drop));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    if (n > 0) deadline = std::min(std::chrono::steady_clock::now() + std::chrono::seconds(2), start + most);
  }
  return false;
}

// Ends our side of a connection whose peer may still be sending: a socket closed with unread
// input resets the connection, and the peer could lose the last reply written before it.
// Reads and drops the peer's bytes until it closes too (2 s at most).
void lingeringShutdown(int fd) {
  (void)shutdown(fd, SHUT_WR);
  (void)dropUntilPeerCloses(fd, std::chrono::seconds(2));
}

class PlainStream : public ClientStream {
 public:
  explicit PlainStream(int fd) : fd_(fd) { (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
  ~PlainStream() override {
    lingeringShutdown(fd_);
    ::close(fd_);
  }
  int pollFd() const override { return fd_; }
  long read(char* buffer, std::size_t size) override {
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n < 0) broken_ = true;
    return -1;
  }
  long write(const char* data, std::size_t size) override {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EINTR) return 0;
    broken_ = true;
    return -1;
  }
  bool broken() override { return broken_; }

 private:
  int fd_;
  bool broken_ = false;
};

class SshStream : public ClientStream {
 public:
  SshStream(ssh_session session, ssh_channel channel) : session_(session), channel_(channel), event_(ssh_event_new()) {
    if (event_ != nullptr && ssh_event_add_session(event_, session_) != SSH_OK) {
      ssh_event_free(event_);
      event_ = nullptr;
    }
  }
  ~SshStream() override {
    if (event_ != nullptr) {
      (void)ssh_event_remove_session(event_, session_);
      ssh_event_free(event_);
    }
    if (ssh_channel_is_open(channel_)) {
      // OpenSSH's client exits with the status it is told ("closed by remote host", 255,
      // when none comes).
      if (ended_) (void)ssh_channel_request_send_exit_status(channel_, 0);
      (void)ssh_channel_send_eof(channel_);
      (void)ssh_channel_close(channel_);
    }
    (void)ssh_blocking_flush(session_, 2000);
    ssh_channel_free(channel_);
    // OpenSSH's client writes out what its channel still holds (up to its window, 2 MB) and
    // then closes the connection; one that sees the connection's end first exits at once,
    // losing it. So the connection is ended here only after the client's own end, while it
    // keeps reading (its window adjustments come), 30 s at most.
    int fd = ssh_get_fd(session_);
    if (!dropUntilPeerCloses(fd, std::chrono::seconds(30))) lingeringShutdown(fd);
  }
  int pollFd() const override { return ssh_get_fd(session_); }
  void sessionEnded() override { ended_ = true; }
  long read(char* buffer, std::size_t size) override {
    int n = ssh_channel_read_nonblocking(channel_, buffer, static_cast<std::uint32_t>(size), 0);
    if (n > 0) return n;
    if (n == 0 && ssh_channel_is_open(channel_) && !ssh_channel_is_eof(channel_)) return 0;
    return -1;
  }
  long write(const char* data, std::size_t size) override {
    if (broken()) return -1;
    std::uint32_t window = ssh_channel_window_size(channel_);
    if (window == 0) {
      takeInPackets();
      // The client gone: libssh closed the socket as it read its end, which no poll then
      // sees; the connection ends here rather than wait for a window that never opens.
      if (broken()) return -1;
      window = ssh_channel_window_size(channel_);
    }
    windowClosed_ = window == 0;
    if (windowClosed_) return 0;
    std::size_t n = std::min<std::size_t>({size, window, 32768});
    int written = ssh_channel_write(channel_, data, static_cast<std::uint32_t>(n));
    return written < 0 ? -1 : written;
  }
  bool flushPending() override { return ssh_blocking_flush(session_, 0) == SSH_AGAIN; }
  bool buffered() override { return ssh_channel_poll(channel_, 0) != 0; }
  bool waitsForWindow() const override { return windowClosed_; }
  bool broken() override {
    return !ssh_channel_is_open(channel_) || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
  }

 private:
  // Processes what the socket holds (the client's window adjustments among it), also while
  // client data not read yet waits in the channel: ssh_channel_poll reads the socket only
  // when the channel has nothing buffered.
  void takeInPackets() {
    (void)ssh_channel_poll(channel_, 0);
    if (event_ != nullptr) (void)ssh_event_dopoll(event_, 0);
  }

  ssh_session session_;
  ssh_channel channel_;
  ssh_event event_;
  bool windowClosed_ = false;
  bool ended_ = false;  // the server ended the NETCONF session
};

}  // namespace

std::unique_ptr<ClientStream> makePlainStream(int fd) { return std::make_unique<PlainStream>(fd); }
std::unique_ptr<ClientStream> makeSshStream(ssh_session session, ssh_channel channel) {
  return std::make_unique<SshStream>(session, channel);
}

void Connection::run() {
  bool ready = ssh_ == nullptr ? (stream_ = makePlainStream(plainFd_), true) : handshake();
  int pair[2] = {-1, -1};
  if (ready && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    ours_ = pair[0];
    (void)fcntl(ours_, F_SETFL, fcntl(ours_, F_GETFL) | O_NONBLOCK);
    in_ = Deframer(t_.settings.limits.maxBytes);
    int lib = pair[1];
    NcThread hello;
    if (int failed = hello.start([this, lib] {
          nc_session* session = t_.server.accept(lib, user_.c_str());
          {
            std::lock_guard<std::mutex> guard(helloLock_);
            helloDone_ = true;
            accepted_ = session;
          }
          poke();
        })) {
      // As a hello the library refused: the client gets no session, the agent goes on.
      reportThreadRefused("the hello thread of a connection", failed);
      ::close(lib);
      std::lock_guard<std::mutex> guard(helloLock_);
      helloDone_ = true;
    }
    relay();
    // The connection's room among the logged-in ones is free once its relay has ended: the
    // library may take a while to give up a hello that never came.
    if (countedIn_) t_.loggedIn.fetch_sub(1);
    countedIn_ = false;
    relayOver_ = true;
    // Closing our end ends a hello still under way; an accepted session then sees its end in the poll.
    ::close(ours_);
    hello.join();
    std::lock_guard<std::mutex> guard(helloLock_);
    if (accepted_ != nullptr && !versionKnown_) t_.server.admit(accepted_);
  }
  bool served = stream_ != nullptr;
  stream_.reset();
  if (ssh_ != nullptr) {
    giveUpSocket();  // the session closes it: no admission may shut it any more
    // A served connection ended with its channel (the stream's close); a refused one here
    // (one let go that had not asked to log in is told nothing).
    if (!served && (!lettingGo() || saysWhy_)) ssh_disconnect(ssh_);
    ssh_free(ssh_);
    ssh_ = nullptr;
  }
  if (countedIn_) t_.loggedIn.fetch_sub(1);
  finished_ = true;
}

void Connection::takeHelloResult() {
  nc_session* session = nullptr;
  {
    std::lock_guard<std::mutex> guard(helloLock_);
    if (!helloDone_ || versionKnown_) return;
    session = accepted_;
    versionKnown_ = true;
  }
  // No session came (the library refused the hello or gave up waiting for it): nothing the
  // client sent after its hello is read or answered; what the library wrote before it closed
  // its end (its own hello) still goes out, read up to that end.
  if (session == nullptr) {
    noSession_ = true;
    endInput("no NETCONF session");
    return;
  }
  mode_ = nc_session_get_version(session) != 0 ? Deframer::Mode::kChunked : Deframer::Mode::kEndOfMessage;
  in_.setMode(mode_);
  // The library's own hello may still be on its way (it is written before the client's is
  // read): the output changes its framing after it.
  if (helloOut_) out_.setMode(mode_);
  sessionId_ = nc_session_get_id(session);
  // From here on the server owns the session (it may free it at any time).
  t_.server.admit(session);
}

void Connection::refuse(std::string const& messageId, const char* tag, std::string const& text, bool thenClose,
                        const char* badAttribute, const char* badElement) {
  ENB_LOG_WARN(kTransportLog, "Session %u: message refused (%s): %s", sessionId(), tag, text.c_str());
  std::string reply = transportErrorReply(messageId, tag, text.c_str(), badAttribute, badElement);
  queuedBytes_ += reply.size();
  queue_.push_back(Item{std::move(reply), true, thenClose});
}

// Only a message that passed every check reaches the library; what it cannot take (no XML,
// no element, a NUL byte, a root it does not read now, beyond a limit) is answered here.
void Connection::onClientMessage(std::string message) {
  if (std::all_of(message.begin(), message.end(), isXmlSpace)) return;
  using Verdict = MessageCheck::Verdict;
  MessageCheck check = checkMessage(message, t_.settings.limits, !helloIn_);
  if (!helloIn_) {
    helloIn_ = true;
    if (check.verdict != Verdict::kPass) {
      ENB_LOG_WARN(kTransportLog, "Hello refused: %s", check.why.c_str());
      endInput("refused hello");
      libraryGone_ = true;
      return;
    }
  } else if (check.verdict == Verdict::kTooBig) {
    refuse(check.messageId, "too-big", check.why, false);
    return;
  } else if (check.verdict == Verdict::kMissingMessageId) {
    refuse("", "missing-attribute", "an rpc without message-id", false, "message-id", "rpc");
    return;
  } else if (check.verdict == Verdict::kUnsupported) {
    refuse(check.messageId, "operation-not-supported", check.why, false);
    return;
  } else if (check.verdict == Verdict::kBadAttribute) {
    refuse(check.messageId, "bad-attribute", check.why, false, "operation", check.badElement.c_str());
    return;
  } else if (check.verdict == Verdict::kUnknownAttribute) {
    refuse(check.messageId, "unknown-attribute", check.why, false, "operation", check.badElement.c_str());
    return;
  } else if (check.verdict != Verdict::kPass) {
    // RFC 6241 names malformed-message for base:1.1 only; base:1.0 has operation-failed.
    const char* tag = mode_ == Deframer::Mode::kChunked ? "malformed-message" : "operation-failed";
    refuse("", tag, "a message the server cannot read: " + check.why, false);
    return;
  }
  // Line ends and attribute values as a parser reads them; ncclient's get_schema(format='yin'):
  // the bare name under a prefixed element, which the library cannot resolve, is given that
  // element's prefix.
  readAsParsed(message, check);
  queuedBytes_ += message.size();
  queue_.push_back(Item{std::move(message), false, false});
}

void Connection::readClient() {
  bool backlog = queuedBytes_ > t_.settings.limits.maxBytes || toClient_.size() > kClientBacklog;
  if (inputEnded_ || backlog || !unreadIn_.empty()) return;
  char buffer[kReadSize];
  long n = stream_->read(buffer, sizeof(buffer));
  if (n > 0) {
    unreadIn_.assign(buffer, static_cast<std::size_t>(n));
    progress_ = true;
  } else if (n < 0) {
    endInput("the client's input ended");
    broken_ = stream_->broken();
    // Its input ended after a whole message, the connection still there: the session ends in
    // order once every request is answered.
    inputEndedInOrder_ = !broken_ && in_.betweenMessages();
  }
}

void Connection::processInput() {
  std::size_t at = 0;
  while (at < unreadIn_.size() && !inputEnded_ && !inputPaused()) {
    Deframer::State state = Deframer::State::kNeedMore;
    at += in_.feed(unreadIn_.data() + at, unreadIn_.size() - at, state);
    if (state == Deframer::State::kMessage) {
      onClientMessage(in_.take());
    } else if (state == Deframer::State::kFramingError) {
      ENB_LOG_WARN(kTransportLog, "Session %u: framing error (%s): the session is closed", sessionId(), in_.fault());
      endInput("framing error");
      closeAfterReplies_ = true;
    } else if (state == Deframer::State::kTooBig) {
      // Read no further: what is left of the message is never read.
      MessageCheck head = checkMessage(in_.partial().substr(0, 4096), t_.settings.limits, false);
      refuse(head.messageId, "too-big",
             "a message of more than " + std::to_string(t_.settings.limits.maxBytes) + " bytes: the session is closed",
             true);
      endInput("message too big");
    }
  }
  unreadIn_.erase(0, at);
  if (inputEnded_) unreadIn_.clear();
}

void Connection::readLibrary() {
  if (!unreadOut_.empty() || libraryGone_) return;
  char buffer[kReadSize];
  ssize_t n = ::read(ours_, buffer, sizeof(buffer));
  if (n > 0) {
    unreadOut_.assign(buffer, static_cast<std::size_t>(n));
    progress_ = true;
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    // The library closes its end when it ends the session itself (and when no session came).
    if (n == 0 && stream_ != nullptr && sessionId() != 0) stream_->sessionEnded();
    libraryGone_ = true;
  }
}

void Connection::processOutput() {
  std::size_t at = 0;
  while (at < unreadOut_.size() && !(helloOut_ && !versionKnown_)) {
    Deframer::State state = Deframer::State::kNeedMore;
    at += out_.feed(unreadOut_.data() + at, unreadOut_.size() - at, state);
    if (state == Deframer::State::kMessage) {
      std::string message = out_.take();
      mendLibraryMessage(message);
      if (helloOut_ && !inFlightRequest_.empty() && t_.server.mendRefusal) (void)t_.server.mendRefusal(inFlightRequest_, message);
      if (helloOut_) inFlightRequest_.clear();
      toClient_ += frameMessage(message, helloOut_ ? mode_ : Deframer::Mode::kEndOfMessage);
      if (helloOut_ && inFlight_ > 0) --inFlight_;
      if (!helloOut_ && versionKnown_) out_.setMode(mode_);
      helloOut_ = true;
    } else if (state != Deframer::State::kNeedMore) {
      ENB_LOG_ERROR(kTransportLog, "Session %u: the library's output cannot be read: closed", sessionId());
      libraryGone_ = true;
      break;
    }
  }
  unreadOut_.erase(0, at);
}

// Hands on the requests in order, one at a time (the library answers one request of a
// session at a time anyway), and the transport's own replies in their place among them.
void Connection::moveQueue() {
  while (!queue_.empty() && inFlight_ == 0 && toLibrary_.empty()) {
    Item& head = queue_.front();
    if (head.own) {
      toClient_ += frameMessage(head.message, versionKnown_ ? mode_ : Deframer::Mode::kEndOfMessage);
      if (head.thenClose) closeAfterReplies_ = true;
    } else {
      if (toClient_.size() > kClientBacklog) break;
      bool hello = !versionKnown_;
      if (!hello) {
        ++inFlight_;
        handedAt_ = std::chrono::steady_clock::now();
        inFlightRequest_ = head.message;
      }
      toLibrary_ = frameMessage(head.message, hello ? Deframer::Mode::kEndOfMessage : mode_);
    }
    queuedBytes_ -= std::min(queuedBytes_, head.message.size());
    queue_.pop_front();
    progress_ = true;
    if (!versionKnown_) break;  // nothing follows the hello before the version is known
  }
}

// Writes what can be written now; false when the client is gone.
bool Connection::writeOut() {
  if (!toLibrary_.empty()) {
    ssize_t n = ::send(ours_, toLibrary_.data(), toLibrary_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      toLibrary_.erase(0, static_cast<std::size_t>(n));
      progress_ = true;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) libraryGone_ = true;
  }
  while (!toClient_.empty()) {
    long n = stream_->write(toClient_.data(), toClient_.size());
    if (n < 0) return false;
    if (n == 0) break;
    toClient_.erase(0, static_cast<std::size_t>(n));
    untakenSince_ = {};  // the client takes its replies: its wait starts again
    progress_ = true;
  }
  return true;
}

bool Connection::done() const {
  if (broken_) return true;
  bool idle = queue_.empty() && inFlight_ == 0 && toLibrary_.empty();
  if (libraryGone_) return toClient_.empty();
  if (noSession_) return false;  // until the library's end is read to its close
  return (inputEnded_ || closeAfterReplies_) && idle && toClient_.empty();
}

void Connection::waitForEvents(std::chrono::steady_clock::time_point until) {
  bool reading = !inputEnded_ && unreadIn_.empty() && !inputPaused() && queuedBytes_ <= t_.settings.limits.maxBytes &&
                 toClient_.size() <= kClientBacklog;
  pollfd fds[3] = {{wake_[0], POLLIN, 0}, {ours_, 0, 0}, {stream_->pollFd(), 0, 0}};
  if (!libraryGone_ && unreadOut_.empty()) fds[1].events |= POLLIN;
  if (!toLibrary_.empty()) fds[1].events |= POLLOUT;
  if (reading) fds[2].events |= POLLIN;
  // While the client's window is closed the socket is writable at once, but nothing can be
  // sent before the window adjustment, which comes as input.
  if (!toClient_.empty() && stream_->waitsForWindow()) fds[2].events |= POLLIN;
  if ((!toClient_.empty() && !stream_->waitsForWindow()) || flushPending_) fds[2].events |= POLLOUT;
  // No periodic wake: every event comes through a descriptor (the client, the library, the
  // wake-up pipe for a close, the stop and the hello's end); only a real deadline bounds the
  // wait (the reply of the request in flight, the close's last writes).
  int timeout = -1;
  // What the SSH library took from the socket meanwhile (while writing or flushing) waits in the
  // channel, where no poll of the socket sees it.
  if (reading && stream_->buffered()) timeout = 0;
  if (inFlight_ > 0 && !libraryGone_) timeout = msUntil(handedAt_ + std::chrono::seconds(t_.replySeconds.load()));
  if (untakenSince_ != std::chrono::steady_clock::time_point{} && timeout != 0) {
    const int left = msUntil(untakenSince_ + std::chrono::seconds(t_.replySeconds.load()));
    timeout = timeout < 0 ? left : std::min(timeout, left);
  }
  if (timeout != 0 && until != std::chrono::steady_clock::time_point{}) {
    timeout = timeout < 0 ? msUntil(until) : std::min(timeout, msUntil(until));
  }
  (void)poll(fds, 3, timeout);
  if ((fds[0].revents & POLLIN) != 0) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof(drain)) > 0) {
    }
  }
}

// The library answers every request it reads; one it leaves unanswered must not hold the
// session (and its slot) until the idle time-out: past the wait the session is closed.
void Connection::checkLibraryReply() {
  if (inFlight_ == 0 || libraryGone_) return;
  unsigned seconds = t_.replySeconds.load();
  if (std::chrono::steady_clock::now() - handedAt_ < std::chrono::seconds(seconds)) return;
  ENB_LOG_WARN(kTransportLog, "Session %u: no reply from the NETCONF library within %u s: the session is closed", sessionId(),
               seconds);
  endInput("no reply from the library");
  libraryGone_ = true;
}

bool Connection::repliesLeftUntaken() {
  if (!libraryGone_ || toClient_.empty()) {
    untakenSince_ = {};
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (untakenSince_ == std::chrono::steady_clock::time_point{}) untakenSince_ = now;
  const unsigned seconds = t_.replySeconds.load();
  if (now - untakenSince_ < std::chrono::seconds(seconds)) return false;
  // The library's session is over: nothing but the client's reading would ever end the wait.
  ENB_LOG_WARN(kTransportLog, "Session %u: the client took none of the %zu bytes owed to it within %u s after its session ended: closed",
               sessionId(), toClient_.size(), seconds);
  return true;
}

void Connection::relay() {
  // A kill or a stop asks the close; the replies written so far still go out.
  while (!t_.stop.load() && !closeAsked_.load()) {
    progress_ = false;
    flushPending_ = stream_->flushPending();
    takeHelloResult();
    readClient();
    processInput();
    readLibrary();
    processOutput();
    moveQueue();
    checkLibraryReply();
    if (!writeOut()) break;
    if (done() || repliesLeftUntaken()) break;
    // Data may wait inside the SSH library (read from the socket already): no poll after progress.
    if (!progress_) waitForEvents();
  }
  // What is already owed to the client goes out (briefly) before the close.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!toClient_.empty() && !stream_->broken() && std::chrono::steady_clock::now() < deadline) {
    progress_ = false;
    flushPending_ = stream_->flushPending();
    if (!writeOut()) break;
    if (!progress_) waitForEvents(deadline);
  }
  // The client ended its input and had every request answered, or another session killed this
  // one: an end in order, as a close-session's (OpenSSH's client exits 0, not 255).
  bool answered = queue_.empty() && inFlight_ == 0 && toLibrary_.empty() && toClient_.empty();
  bool inOrder = (inputEndedInOrder_ && answered && !closeAsked_.load()) || closedInOrder_.load();
  if (inOrder && sessionId() != 0 && !stream_->broken()) stream_->sessionEnded();
  ENB_LOG_INFO(kTransportLog, "Session %u: connection closed", sessionId());
}

}  // namespace NetConf
