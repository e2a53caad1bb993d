// mgmtagent's NETCONF transport: framing, message checks, the SSH server and the relay of
// each connection to the library's end of a socket pair.
#include "NcTransport.h"

#include <libnetconf2/session.h>
#include <libnetconf2/session_server.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <shadow.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
constexpr const char kEndMark[] = "]]>]]>";
constexpr unsigned kEndMarkSize = 6;
constexpr const char* kBaseNs = "urn:ietf:params:xml:ns:netconf:base:1.0";
constexpr std::size_t kReadSize = 65536;
// Replies waiting for a client that does not read: no further request of its is handed on.
constexpr std::size_t kClientBacklog = 8u << 20;
constexpr int kPollMs = 50;
constexpr unsigned kMaxLoginAttempts = 6;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Ends our side of a connection whose peer may still be sending: a socket closed with unread
// input resets the connection, and the peer could lose the last reply written before it.
// Reads and drops the peer's bytes until it closes too (2 s at most).
void lingeringShutdown(int fd) {
  (void)shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char drop[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, drop, sizeof(drop));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

}  // namespace

// ---- framing ----

Deframer::State Deframer::fail(const char* why) {
  fault_ = why;
  return State::kFramingError;
}

std::size_t Deframer::feed(const char* data, std::size_t size, State& state) {
  if (fault_ != nullptr) {
    state = std::strcmp(fault_, "too big") == 0 ? State::kTooBig : State::kFramingError;
    return 0;
  }
  return mode_ == Mode::kEndOfMessage ? feedEndOfMessage(data, size, state) : feedChunked(data, size, state);
}

std::string Deframer::take() {
  std::string out;
  out.swap(message_);
  return out;
}

// The mark "]]>]]>" is matched byte by byte (its own prefix "]]>" can restart a match).
std::size_t Deframer::feedEndOfMessage(const char* data, std::size_t size, State& state) {
  state = State::kNeedMore;
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    message_ += c;
    // Knuth-Morris-Pratt over the mark: on a mismatch fall back to the longest prefix of the
    // mark that still ends here.
    static const unsigned kFallback[kEndMarkSize] = {0, 1, 0, 1, 2, 3};
    while (marked_ > 0 && kEndMark[marked_] != c) marked_ = kFallback[marked_ - 1];
    if (kEndMark[marked_] == c) ++marked_;
    if (marked_ == kEndMarkSize) {
      message_.resize(message_.size() - kEndMarkSize);
      marked_ = 0;
      state = State::kMessage;
      return i + 1;
    }
    if (message_.size() - marked_ > maxBytes_) {
      fault_ = "too big";
      state = State::kTooBig;
      return i + 1;
    }
  }
  return size;
}

// RFC 6242 section 4.2: chunk = LF HASH chunk-size LF chunk-data; end-of-chunks = LF HASH
// HASH LF; chunk-size 1 to 4294967295 without leading zeros; at least one chunk a message.
std::size_t Deframer::feedChunked(const char* data, std::size_t size, State& state) {
  state = State::kNeedMore;
  std::size_t i = 0;
  while (i < size) {
    char c = data[i];
    switch (chunk_) {
      case Chunk::kLf:
        if (c != '\n') return state = fail("a chunk header without its line feed"), i;
        chunk_ = Chunk::kHash;
        ++i;
        break;
      case Chunk::kHash:
        if (c != '#') return state = fail("a chunk header without '#'"), i;
        chunk_ = Chunk::kFirst;
        ++i;
        break;
      case Chunk::kFirst:
        if (c == '#') {
          chunk_ = Chunk::kEndLf;
        } else if (c >= '1' && c <= '9') {
          remaining_ = static_cast<std::uint64_t>(c - '0');
          chunk_ = Chunk::kSize;
        } else {
          return state = fail("a chunk size that is not a number from 1"), i;
        }
        ++i;
        break;
      case Chunk::kSize:
        if (c >= '0' && c <= '9') {
          remaining_ = remaining_ * 10 + static_cast<std::uint64_t>(c - '0');
          if (remaining_ > 4294967295ull) return state = fail("a chunk size beyond 4294967295"), i;
          ++i;
          break;
        }
        if (c != '\n') return state = fail("a chunk size that is not a number from 1"), i;
        // Refused by its header, before its data is read.
        if (message_.size() + remaining_ > maxBytes_) {
          fault_ = "too big";
          state = State::kTooBig;
          return i + 1;
        }
        message_.reserve(message_.size() + remaining_);
        anyChunk_ = true;
        chunk_ = Chunk::kData;
        ++i;
        break;
      case Chunk::kData: {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size - i));
        message_.append(data + i, take);
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) chunk_ = Chunk::kLf;
        break;
      }
      case Chunk::kEndLf:
        if (c != '\n') return state = fail("an end of chunks without its line feed"), i;
        if (!anyChunk_) return state = fail("an end of chunks without a chunk"), i;
        chunk_ = Chunk::kLf;
        anyChunk_ = false;
        state = State::kMessage;
        return i + 1;
    }
  }
  return size;
}

std::string frameMessage(std::string const& message, Deframer::Mode mode) {
  if (mode == Deframer::Mode::kEndOfMessage) return message + kEndMark;
  if (message.empty()) return "";
  return "\n#" + std::to_string(message.size()) + "\n" + message + "\n##\n";
}

// ---- message checks ----

namespace {

// A scan of the tags of one message; `stop` is set where the text is no XML it can read.
struct TagScan {
  std::string const& s;
  std::size_t at = 0;
  bool stop = false;

  // Moves past the next occurrence of `end` from `from`; stop when there is none.
  void skipPast(std::size_t from, const char* end) {
    std::size_t found = s.find(end, from);
    if (found == std::string::npos) {
      stop = true;
    } else {
      at = found + std::strlen(end);
    }
  }
  void skipSpace() {
    while (at < s.size() && isSpace(s[at])) ++at;
  }
  // A name up to space, '=', '/' or '>'.
  std::string name() {
    std::size_t start = at;
    while (at < s.size() && !isSpace(s[at]) && s[at] != '=' && s[at] != '/' && s[at] != '>') ++at;
    return s.substr(start, at - start);
  }
};

std::string localOf(std::string const& qualified) {
  std::size_t colon = qualified.find(':');
  return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
}
std::string prefixOf(std::string const& qualified) {
  std::size_t colon = qualified.find(':');
  return colon == std::string::npos ? "" : qualified.substr(0, colon);
}

MessageCheck tooBig(MessageCheck check, std::string why) {
  check.verdict = MessageCheck::Verdict::kTooBig;
  check.why = std::move(why);
  return check;
}

}  // namespace

MessageCheck checkMessage(std::string const& message, MessageLimits const& limits) {
  MessageCheck check;
  TagScan scan{message};
  unsigned elements = 0;
  unsigned namespaces = 0;
  bool root = true;
  while (!scan.stop) {
    std::size_t open = message.find('<', scan.at);
    if (open == std::string::npos) break;
    if (message.compare(open, 4, "<!--") == 0) {
      scan.skipPast(open + 4, "-->");
      continue;
    }
    if (message.compare(open, 9, "<![CDATA[") == 0) {
      scan.skipPast(open + 9, "]]>");
      continue;
    }
    if (message.compare(open, 2, "<?") == 0) {
      scan.skipPast(open + 2, "?>");
      continue;
    }
    if (message.compare(open, 2, "</") == 0 || message.compare(open, 2, "<!") == 0) {
      scan.skipPast(open + 2, ">");
      continue;
    }
    scan.at = open + 1;
    std::string element = scan.name();
    if (element.empty()) break;
    if (++elements > limits.maxElements) {
      return tooBig(check, "more than " + std::to_string(limits.maxElements) + " elements in one message");
    }
    unsigned attributes = 0;
    std::string defaultNs, prefixNs;
    bool messageId = false;
    while (true) {
      scan.skipSpace();
      if (scan.at >= message.size()) {
        scan.stop = true;
        break;
      }
      if (message[scan.at] == '>' || message[scan.at] == '/') {
        ++scan.at;
        break;
      }
      std::string attribute = scan.name();
      scan.skipSpace();
      if (attribute.empty() || scan.at >= message.size() || message[scan.at] != '=') {
        scan.stop = true;
        break;
      }
      ++scan.at;
      scan.skipSpace();
      char quote = scan.at < message.size() ? message[scan.at] : '\0';
      std::size_t close = quote == '"' || quote == '\'' ? message.find(quote, scan.at + 1) : std::string::npos;
      if (close == std::string::npos) {
        scan.stop = true;
        break;
      }
      std::string value = message.substr(scan.at + 1, close - scan.at - 1);
      scan.at = close + 1;
      if (++attributes > limits.maxAttributes) {
        return tooBig(check, "more than " + std::to_string(limits.maxAttributes) + " attributes on one element");
      }
      bool declaration = attribute == "xmlns" || attribute.compare(0, 6, "xmlns:") == 0;
      if (declaration && ++namespaces > limits.maxNamespaces) {
        return tooBig(check, "more than " + std::to_string(limits.maxNamespaces) + " namespace declarations in one message");
      }
      if (!root) continue;
      if (attribute == "message-id") {
        messageId = true;
        check.messageId = value;
      } else if (attribute == "xmlns") {
        defaultNs = value;
      } else if (declaration && attribute.substr(6) == prefixOf(element)) {
        prefixNs = value;
      }
    }
    if (root && !scan.stop) {
      std::string ns = prefixOf(element).empty() ? defaultNs : prefixNs;
      check.rpc = localOf(element) == "rpc" && ns == kBaseNs;
      if (check.rpc && !messageId) check.verdict = MessageCheck::Verdict::kMissingMessageId;
    }
    root = false;
  }
  return check;
}

std::string transportErrorReply(std::string const& messageId, const char* tag, const char* text,
                                const char* badAttribute, const char* badElement) {
  std::string id;
  for (char c : messageId) id += c == '"' ? std::string("&quot;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  std::string out = std::string("<rpc-reply xmlns=\"") + kBaseNs + "\"" + (messageId.empty() ? "" : " message-id=\"" + id + "\"") +
                    "><rpc-error><error-type>rpc</error-type><error-tag>" + tag +
                    "</error-tag><error-severity>error</error-severity><error-message xml:lang=\"en\">" + text +
                    "</error-message>";
  if (badAttribute != nullptr || badElement != nullptr) {
    out += "<error-info>";
    if (badAttribute != nullptr) out += std::string("<bad-attribute>") + badAttribute + "</bad-attribute>";
    if (badElement != nullptr) out += std::string("<bad-element>") + badElement + "</bad-element>";
    out += "</error-info>";
  }
  return out + "</rpc-error></rpc-reply>";
}

// ---- client streams ----

namespace {

// One client connection as bytes: read and written without blocking.
class ClientStream {
 public:
  virtual ~ClientStream() = default;
  virtual int pollFd() const = 0;
  // >0 bytes read; 0 none now; -1 the client's input ended (see broken()).
  virtual long read(char* buffer, std::size_t size) = 0;
  // Bytes written (0: none now); -1 the connection is gone.
  virtual long write(const char* data, std::size_t size) = 0;
  // Output of the stream itself waiting for the socket (poll for writing).
  virtual bool flushPending() { return false; }
  // The connection is gone both ways.
  virtual bool broken() = 0;
};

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
  SshStream(ssh_session session, ssh_channel channel) : session_(session), channel_(channel) {}
  ~SshStream() override {
    if (ssh_channel_is_open(channel_)) {
      (void)ssh_channel_send_eof(channel_);
      (void)ssh_channel_close(channel_);
    }
    (void)ssh_blocking_flush(session_, 2000);
    ssh_channel_free(channel_);
    lingeringShutdown(ssh_get_fd(session_));
  }
  int pollFd() const override { return ssh_get_fd(session_); }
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
      (void)ssh_channel_poll(channel_, 0);  // takes in the client's window adjustments
      window = ssh_channel_window_size(channel_);
      if (window == 0) return 0;
    }
    std::size_t n = std::min<std::size_t>({size, window, 32768});
    int written = ssh_channel_write(channel_, data, static_cast<std::uint32_t>(n));
    return written < 0 ? -1 : written;
  }
  bool flushPending() override { return ssh_blocking_flush(session_, 0) == SSH_AGAIN; }
  bool broken() override {
    return !ssh_channel_is_open(channel_) || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
  }

 private:
  ssh_session session_;
  ssh_channel channel_;
};

}  // namespace

// ---- the transport ----

class Connection;

class Transport {
 public:
  TransportSettings settings;
  TransportServer server;
  ssh_bind bind = nullptr;
  int listenFd = -1;
  std::vector<std::pair<std::string, ssh_key>> keys;  // authorised public keys by account
  std::atomic<bool> stop{false};
  std::thread listener;
  std::mutex lock;
  std::list<std::unique_ptr<Connection>> connections;

  bool userAllowed(const char* user) const {
    return user != nullptr && std::find(settings.users.begin(), settings.users.end(), user) != settings.users.end();
  }
  bool passwordMatches(const char* user, const char* password) const;
  bool keyAuthorised(const char* user, ssh_key key) const {
    for (auto const& k : keys) {
      if (k.first == user && ssh_key_cmp(k.second, key, SSH_KEY_CMP_PUBLIC) == 0) return true;
    }
    return false;
  }
  void listen();
  void reap();
};

namespace {

// The stored crypt hash of an account: from the password file when one is set, else from
// the system's account database.
bool storedHash(std::string const& passwordFile, const char* user, std::string& hash) {
  if (!passwordFile.empty()) {
    std::ifstream in(passwordFile);
    std::string line;
    while (std::getline(in, line)) {
      std::size_t colon = line.find(':');
      if (colon != std::string::npos && colon == std::strlen(user) && line.compare(0, colon, user) == 0) {
        hash = line.substr(colon + 1);
        return !hash.empty();
      }
    }
    return false;
  }
  struct spwd entry {};
  struct spwd* found = nullptr;
  char buffer[1024];
  if (getspnam_r(user, &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr) return false;
  hash = found->sp_pwdp ? found->sp_pwdp : "";
  return !hash.empty() && hash[0] != '!' && hash[0] != '*';
}

}  // namespace

bool Transport::passwordMatches(const char* user, const char* password) const {
  std::string hash;
  if (!userAllowed(user) || password == nullptr || !storedHash(settings.passwordFile, user, hash)) return false;
  struct crypt_data data {};
  const char* computed = crypt_r(password, hash.c_str(), &data);
  return computed != nullptr && hash == computed;
}

// One client connection on a thread of its own: the SSH handshake, then the relay between the
// client and the library's end of a socket pair, while a helper thread runs the library's hello.
class Connection {
 public:
  Connection(Transport& transport, ssh_session ssh, int plainFd) : t_(transport), ssh_(ssh), plainFd_(plainFd) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~Connection() {
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void poke() {
    char byte = 1;
    if (wake_[1] >= 0) (void)::write(wake_[1], &byte, 1);
  }
  void askClose() {
    closeAsked_ = true;
    poke();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool finished() const { return finished_.load(); }
  std::uint32_t sessionId() const { return sessionId_.load(); }

 private:
  void run();
  bool handshake();
  void relay();
  bool inputPaused() const { return helloIn_ && !versionKnown_; }
  void takeHelloResult();
  void readClient();
  void processInput();
  void onClientMessage(std::string message);
  void readLibrary();
  void processOutput();
  void moveQueue();
  bool writeOut();
  bool done() const;
  void waitForEvents();
  void refuse(std::string const& messageId, const char* tag, std::string const& text, bool thenClose,
              const char* badAttribute = nullptr, const char* badElement = nullptr);
  void endInput(const char* why) {
    if (inputEnded_) return;
    inputEnded_ = true;
    ENB_LOG_INFO(kLog, "Session %u: input ended (%s)", sessionId(), why);
  }

  // SSH server callbacks (userdata: the connection).
  static int onPassword(ssh_session, const char* user, const char* password, void* self);
  static int onPublicKey(ssh_session, const char* user, ssh_key key, char state, void* self);
  static ssh_channel onChannelOpen(ssh_session session, void* self);
  static int onSubsystem(ssh_session, ssh_channel channel, const char* subsystem, void* self);

  Transport& t_;
  ssh_session ssh_;
  int plainFd_;
  ssh_channel channel_ = nullptr;
  bool authenticated_ = false;
  bool subsystem_ = false;
  unsigned loginAttempts_ = 0;
  std::string user_ = "plain";
  ssh_server_callbacks_struct serverCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};

  std::unique_ptr<ClientStream> stream_;
  int wake_[2] = {-1, -1};
  int ours_ = -1;  // our end of the socket pair
  std::thread thread_;
  std::atomic<bool> closeAsked_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::uint32_t> sessionId_{0};

  // The library's hello, run by the helper thread.
  std::mutex helloLock_;
  bool helloDone_ = false;
  nc_session* accepted_ = nullptr;

  // Relay state (the connection's thread only).
  struct Item {
    std::string message;
    bool own;        // a reply of the transport itself, for the client
    bool thenClose;  // the session ends after it
  };
  Deframer in_{0};
  Deframer out_{SIZE_MAX};
  Deframer::Mode mode_ = Deframer::Mode::kEndOfMessage;
  std::string unreadIn_, unreadOut_, toLibrary_, toClient_;
  std::deque<Item> queue_;
  std::size_t queuedBytes_ = 0;
  unsigned inFlight_ = 0;  // requests handed to the library and not answered yet
  bool helloIn_ = false, helloOut_ = false, versionKnown_ = false;
  bool inputEnded_ = false, closeAfterReplies_ = false, libraryGone_ = false, broken_ = false;
  bool progress_ = false;      // something was read, moved or written in this pass
  bool flushPending_ = false;  // the SSH library holds output for the socket
};

int Connection::onPassword(ssh_session, const char* user, const char* password, void* self) {
  auto* c = static_cast<Connection*>(self);
  if (c->t_.passwordMatches(user, password)) {
    c->authenticated_ = true;
    c->user_ = user;
    return SSH_AUTH_SUCCESS;
  }
  ++c->loginAttempts_;
  ENB_LOG_WARN(kLog, "Invalid username/password combination (user %s)", user ? user : "");
  return SSH_AUTH_DENIED;
}

// A key offered (state none) is accepted when authorised; a signed one logs in.
int Connection::onPublicKey(ssh_session, const char* user, ssh_key key, char state, void* self) {
  auto* c = static_cast<Connection*>(self);
  bool offered = state == SSH_PUBLICKEY_STATE_NONE;
  if ((!offered && state != SSH_PUBLICKEY_STATE_VALID) || !c->t_.userAllowed(user) || !c->t_.keyAuthorised(user, key)) {
    ++c->loginAttempts_;
    return SSH_AUTH_DENIED;
  }
  if (!offered) {
    c->authenticated_ = true;
    c->user_ = user;
  }
  return SSH_AUTH_SUCCESS;
}

ssh_channel Connection::onChannelOpen(ssh_session session, void* self) {
  auto* c = static_cast<Connection*>(self);
  if (!c->authenticated_ || c->channel_ != nullptr) return nullptr;
  c->channel_ = ssh_channel_new(session);
  if (c->channel_ == nullptr) return nullptr;
  c->channelCallbacks_ = ssh_channel_callbacks_struct{};
  c->channelCallbacks_.userdata = c;
  c->channelCallbacks_.channel_subsystem_request_function = onSubsystem;
  ssh_callbacks_init(&c->channelCallbacks_);
  ssh_set_channel_callbacks(c->channel_, &c->channelCallbacks_);
  return c->channel_;
}

// Only the "netconf" subsystem is served (RFC 6242 section 3.1); 0 accepts.
int Connection::onSubsystem(ssh_session, ssh_channel channel, const char* subsystem, void* self) {
  auto* c = static_cast<Connection*>(self);
  if (channel != c->channel_ || subsystem == nullptr || std::strcmp(subsystem, "netconf") != 0 || c->subsystem_) return 1;
  c->subsystem_ = true;
  return 0;
}

// Key exchange, login and the netconf subsystem within the handshake time, or false.
bool Connection::handshake() {
  serverCallbacks_.userdata = this;
  serverCallbacks_.auth_password_function = onPassword;
  serverCallbacks_.auth_pubkey_function = onPublicKey;
  serverCallbacks_.channel_open_request_session_function = onChannelOpen;
  ssh_callbacks_init(&serverCallbacks_);
  long seconds = static_cast<long>(t_.settings.handshakeSeconds);
  (void)ssh_options_set(ssh_, SSH_OPTIONS_TIMEOUT, &seconds);
  if (ssh_set_server_callbacks(ssh_, &serverCallbacks_) != SSH_OK) return false;
  ssh_set_auth_methods(ssh_, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(t_.settings.handshakeSeconds);
  if (ssh_handle_key_exchange(ssh_) != SSH_OK) {
    ENB_LOG_INFO(kLog, "SSH key exchange failed: %s", ssh_get_error(ssh_));
    return false;
  }
  ssh_event event = ssh_event_new();
  if (event == nullptr || ssh_event_add_session(event, ssh_) != SSH_OK) {
    if (event != nullptr) ssh_event_free(event);
    return false;
  }
  const char* failed = nullptr;
  while (failed == nullptr && !(authenticated_ && channel_ != nullptr && subsystem_)) {
    if (t_.stop.load()) {
      failed = "the server stops";
    } else if (std::chrono::steady_clock::now() > deadline) {
      failed = "no login and netconf subsystem in time";
    } else if (loginAttempts_ >= kMaxLoginAttempts) {
      failed = "too many failed logins";
    } else if (ssh_event_dopoll(event, 100) == SSH_ERROR && errno != EINTR) {
      failed = "the connection failed";
    } else if ((ssh_get_status(ssh_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      failed = "the client closed the connection";
    }
  }
  bool ok = failed == nullptr;
  if (!ok) ENB_LOG_INFO(kLog, "SSH connection ended before its NETCONF session: %s", failed);
  (void)ssh_event_remove_session(event, ssh_);
  ssh_event_free(event);
  if (!ok) return false;
  ssh_set_blocking(ssh_, 0);
  stream_ = std::make_unique<SshStream>(ssh_, channel_);
  return true;
}

void Connection::run() {
  bool ready = ssh_ == nullptr ? (stream_ = std::make_unique<PlainStream>(plainFd_), true) : handshake();
  int pair[2] = {-1, -1};
  if (ready && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    ours_ = pair[0];
    (void)fcntl(ours_, F_SETFL, fcntl(ours_, F_GETFL) | O_NONBLOCK);
    in_ = Deframer(t_.settings.limits.maxBytes);
    int lib = pair[1];
    std::thread hello([this, lib] {
      nc_session* session = t_.server.accept(lib, user_.c_str());
      {
        std::lock_guard<std::mutex> guard(helloLock_);
        helloDone_ = true;
        accepted_ = session;
      }
      poke();
    });
    relay();
    // Closing our end ends a hello still under way; an accepted session then sees its end in the poll.
    ::close(ours_);
    hello.join();
    std::lock_guard<std::mutex> guard(helloLock_);
    if (accepted_ != nullptr && !versionKnown_) t_.server.admit(accepted_);
  }
  bool served = stream_ != nullptr;
  stream_.reset();
  if (ssh_ != nullptr) {
    // A served connection ended with its channel (the stream's close); a refused one here.
    if (!served) ssh_disconnect(ssh_);
    ssh_free(ssh_);
    ssh_ = nullptr;
  }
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
  if (session == nullptr) {
    libraryGone_ = true;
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
  ENB_LOG_WARN(kLog, "Session %u: message refused (%s): %s", sessionId(), tag, text.c_str());
  std::string reply = transportErrorReply(messageId, tag, text.c_str(), badAttribute, badElement);
  queuedBytes_ += reply.size();
  queue_.push_back(Item{std::move(reply), true, thenClose});
}

void Connection::onClientMessage(std::string message) {
  if (std::all_of(message.begin(), message.end(), isSpace)) return;
  MessageCheck check = checkMessage(message, t_.settings.limits);
  if (!helloIn_) {
    helloIn_ = true;
    if (check.verdict == MessageCheck::Verdict::kTooBig) {
      ENB_LOG_WARN(kLog, "Hello refused: %s", check.why.c_str());
      endInput("refused hello");
      libraryGone_ = true;
      return;
    }
  } else if (check.verdict == MessageCheck::Verdict::kTooBig) {
    refuse(check.messageId, "too-big", check.why, false);
    return;
  } else if (check.verdict == MessageCheck::Verdict::kMissingMessageId) {
    refuse("", "missing-attribute", "an rpc without message-id", false, "message-id", "rpc");
    return;
  }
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
      ENB_LOG_WARN(kLog, "Session %u: framing error (%s): the session is closed", sessionId(), in_.fault());
      endInput("framing error");
      closeAfterReplies_ = true;
    } else if (state == Deframer::State::kTooBig) {
      // Read no further: what is left of the message is never read.
      MessageCheck head = checkMessage(in_.partial().substr(0, 4096), t_.settings.limits);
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
      toClient_ += frameMessage(message, helloOut_ ? mode_ : Deframer::Mode::kEndOfMessage);
      if (helloOut_ && inFlight_ > 0) --inFlight_;
      if (!helloOut_ && versionKnown_) out_.setMode(mode_);
      helloOut_ = true;
    } else if (state != Deframer::State::kNeedMore) {
      ENB_LOG_ERROR(kLog, "Session %u: the library's output cannot be read: closed", sessionId());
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
      if (!hello) ++inFlight_;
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
    progress_ = true;
  }
  return true;
}

bool Connection::done() const {
  if (broken_) return true;
  bool idle = queue_.empty() && inFlight_ == 0 && toLibrary_.empty();
  if (libraryGone_) return toClient_.empty();
  return (inputEnded_ || closeAfterReplies_) && idle && toClient_.empty();
}

void Connection::waitForEvents() {
  bool reading = !inputEnded_ && unreadIn_.empty() && !inputPaused() && queuedBytes_ <= t_.settings.limits.maxBytes &&
                 toClient_.size() <= kClientBacklog;
  pollfd fds[3] = {{wake_[0], POLLIN, 0}, {ours_, 0, 0}, {stream_->pollFd(), 0, 0}};
  if (!libraryGone_ && unreadOut_.empty()) fds[1].events |= POLLIN;
  if (!toLibrary_.empty()) fds[1].events |= POLLOUT;
  if (reading) fds[2].events |= POLLIN;
  if (!toClient_.empty() || flushPending_) fds[2].events |= POLLOUT;
  (void)poll(fds, 3, kPollMs);
  if ((fds[0].revents & POLLIN) != 0) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof(drain)) > 0) {
    }
  }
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
    if (!writeOut()) break;
    if (done()) break;
    // Data may wait inside the SSH library (read from the socket already): no poll after progress.
    if (!progress_) waitForEvents();
  }
  // What is already owed to the client goes out (briefly) before the close.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!toClient_.empty() && !stream_->broken() && std::chrono::steady_clock::now() < deadline) {
    progress_ = false;
    flushPending_ = stream_->flushPending();
    if (!writeOut()) break;
    if (!progress_) waitForEvents();
  }
  ENB_LOG_INFO(kLog, "Session %u: connection closed", sessionId());
}

void Transport::reap() {
  std::lock_guard<std::mutex> guard(lock);
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->finished()) {
      (*it)->join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

// Accepts connections until the stop; each gets a thread of its own, at most maxConnections.
void Transport::listen() {
  int fd = bind != nullptr ? ssh_bind_get_fd(bind) : listenFd;
  while (!stop.load()) {
    reap();
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 200) <= 0) continue;
    ssh_session session = nullptr;
    int plain = -1;
    if (bind != nullptr) {
      session = ssh_new();
      if (session == nullptr) continue;
      if (ssh_bind_accept(bind, session) != SSH_OK) {
        ssh_free(session);
        continue;
      }
    } else {
      plain = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (plain < 0) continue;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (connections.size() >= settings.maxConnections) {
      ENB_LOG_WARN(kLog, "Connection refused: %u connections at once", settings.maxConnections);
      if (session != nullptr) {
        ssh_disconnect(session);
        ssh_free(session);
      }
      if (plain >= 0) ::close(plain);
      continue;
    }
    connections.push_back(std::make_unique<Connection>(*this, session, plain));
    connections.back()->start();
  }
}

int ensureHostKey(std::string const& path) {
  if (access(path.c_str(), F_OK) == 0) return 0;
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string folder = path.substr(0, slash);
    for (std::size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1)) {
      (void)mkdir(folder.substr(0, at).c_str(), 0700);
    }
    (void)mkdir(folder.c_str(), 0700);
  }
  ssh_key key = nullptr;
  mode_t before = umask(077);
  bool ok = ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) == SSH_OK &&
            ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, path.c_str()) == SSH_OK;
  umask(before);
  ssh_key_free(key);
  if (!ok) {
    ENB_LOG_ERROR(kLog, "Could not generate the host key %s", path.c_str());
    return 1;
  }
  ENB_LOG_NOTICE(kLog, "Generated an Ed25519 host key at %s", path.c_str());
  return 0;
}

namespace {

bool openSsh(Transport& t) {
  TransportSettings const& s = t.settings;
  if (s.hostKey.empty() || ensureHostKey(s.hostKey) != 0) return false;
  ssh_key hostKey = nullptr;
  if (ssh_pki_import_privkey_file(s.hostKey.c_str(), nullptr, nullptr, nullptr, &hostKey) != SSH_OK) {
    ENB_LOG_ERROR(kLog, "Could not read the host key %s", s.hostKey.c_str());
    return false;
  }
  t.bind = ssh_bind_new();
  unsigned port = static_cast<unsigned>(s.port);
  if (t.bind == nullptr || ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_IMPORT_KEY, hostKey) != SSH_OK) {
    ssh_key_free(hostKey);
    return false;
  }
  if (ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_BINDADDR, s.address.c_str()) != SSH_OK ||
      ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_BINDPORT, &port) != SSH_OK || ssh_bind_listen(t.bind) != SSH_OK) {
    ENB_LOG_ERROR(kLog, "Could not listen on %s port %u: %s", s.address.c_str(), port, ssh_get_error(t.bind));
    return false;
  }
  for (std::string const& entry : s.authorizedKeys) {
    std::size_t colon = entry.find(':');
    ssh_key key = nullptr;
    if (colon == std::string::npos || !t.userAllowed(entry.substr(0, colon).c_str()) ||
        ssh_pki_import_pubkey_file(entry.substr(colon + 1).c_str(), &key) != SSH_OK) {
      ENB_LOG_WARN(kLog, "Ignoring authorized key entry of an account not allowed or unreadable");
      continue;
    }
    t.keys.emplace_back(entry.substr(0, colon), key);
  }
  return true;
}

// Plain NETCONF carries no authentication: it listens on the loopback address only.
bool openPlain(Transport& t) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(t.settings.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    ENB_LOG_ERROR(kLog, "Could not bind netconf server socket for incoming clients");
    ::close(fd);
    return false;
  }
  t.listenFd = fd;
  return true;
}

}  // namespace

Transport* openTransport(TransportSettings const& settings, TransportServer server) {
  auto* t = new (std::nothrow) Transport();
  if (t == nullptr) return nullptr;
  t->settings = settings;
  t->server = std::move(server);
  (void)ssh_init();
  if (!(settings.plain ? openPlain(*t) : openSsh(*t))) {
    freeTransport(t);
    return nullptr;
  }
  return t;
}

void runTransport(Transport* transport) {
  if (transport == nullptr || transport->listener.joinable()) return;
  transport->listener = std::thread([transport] {
    // A write to a closed connection fails with EPIPE on every thread of the transport.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    transport->listen();
  });
}

unsigned stopTransport(Transport* transport) {
  if (transport == nullptr) return 0;
  unsigned closed = 0;
  {
    std::lock_guard<std::mutex> guard(transport->lock);
    for (auto& c : transport->connections) closed += c->finished() ? 0 : 1;
  }
  transport->stop = true;
  if (transport->listener.joinable()) transport->listener.join();
  std::lock_guard<std::mutex> guard(transport->lock);
  for (auto& c : transport->connections) c->askClose();
  for (auto& c : transport->connections) c->join();
  transport->connections.clear();
  return closed;
}

void freeTransport(Transport* transport) {
  if (transport == nullptr) return;
  (void)stopTransport(transport);
  for (auto& k : transport->keys) ssh_key_free(k.second);
  if (transport->bind != nullptr) ssh_bind_free(transport->bind);
  if (transport->listenFd >= 0) ::close(transport->listenFd);
  delete transport;
}

bool closeConnectionOf(Transport* transport, std::uint32_t id) {
  if (transport == nullptr || id == 0) return false;
  std::lock_guard<std::mutex> guard(transport->lock);
  for (auto& c : transport->connections) {
    if (c->sessionId() == id && !c->finished()) {
      c->askClose();
      return true;
    }
  }
  return false;
}

}  // namespace NetConf
