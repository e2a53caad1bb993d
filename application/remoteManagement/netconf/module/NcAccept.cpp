// Accepting connections: the listeners (SSH or plain loopback TCP), the host key, the SSH key
// exchange, the login (password or public key) and the netconf subsystem of each connection.
#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <shadow.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "NcConnection.h"
#include "NcTcpProgress.h"

namespace NetConf {

namespace {

// Refused connections are reported at most this often, with the count since the last report.
constexpr auto kRefusalReportEvery = std::chrono::seconds(10);
// How long a connection let go keeps its client from seeing the close (unless it closes
// first): a client that opens a new connection as soon as its last one closes would otherwise
// let go of the next silent one at once, and so on, leaving no connection of the address time
// to become silent for the one that comes to log in.
// The hold is 1.5 s and a random part of up to a second, so that clients let go together do
// not all come back together.
constexpr auto kLetGoLingers = std::chrono::milliseconds(1500);
constexpr unsigned kLetGoLingersSpreadMs = 1000;
// The setting of a refusal's check when no account has a stored hash to take it from
// (SHA-512 crypt, its default cost).
constexpr const char* kFallbackSetting = "$6$Q9u2bZ8rVw4t1xYk$";
// The file header of the library's packet trace (pcap), before its first record.
constexpr off_t kTraceFileHeader = 24;
// The longest entry of the system's shadow file read (1 MiB); a longer one ends the search.
constexpr std::size_t kLongestShadowEntry = std::size_t{1} << 20;
// Connections waiting for the listener's accept (as many as the SSH library's own listener).
constexpr int kListenBacklog = 10;
// The refusal of a connection the server has no thread (or session) for.
constexpr const char* kNoConnectionNow = "the server cannot take a connection now";

// The address of a peer as text (an IPv4-mapped IPv6 address as its IPv4 address).
std::string addressOf(sockaddr_storage const& peer) {
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET) {
    (void)inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in const&>(peer).sin_addr, text, sizeof(text));
  } else if (peer.ss_family == AF_INET6) {
    in6_addr const& a = reinterpret_cast<sockaddr_in6 const&>(peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      (void)inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof(text));
    } else {
      (void)inet_ntop(AF_INET6, &a, text, sizeof(text));
    }
  }
  return text;
}

// A computed hash against the stored one, in a time that does not tell where they differ.
bool sameText(std::string const& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (n != a.size()) return false;  // the length of a hash is no secret
  unsigned char diff = 0;
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

namespace {

// The stored crypt hash of an account: from the password file when one is set, else from
// the system's shadow file (a locked account, "!" or "*", has none). kUnreadable (errno says
// why) when the file cannot be opened: the system out of descriptors or memory, a file gone or
// not readable, which says nothing of the password.
StoredHash storedHash(std::string const& passwordFile, std::string const& shadowFile, const char* user, std::string& hash) {
  hash.clear();
  std::string const& path = passwordFile.empty() ? shadowFile : passwordFile;
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return StoredHash::kUnreadable;
  if (!passwordFile.empty()) {
    char* line = nullptr;
    std::size_t size = 0;
    ssize_t n = 0;
    bool found = false;
    while (!found && (n = getline(&line, &size, file)) >= 0) {
      std::string entry(line, static_cast<std::size_t>(n));
      if (!entry.empty() && entry.back() == '\n') entry.pop_back();
      std::size_t colon = entry.find(':');
      if (colon != std::string::npos && colon == std::strlen(user) && entry.compare(0, colon, user) == 0) {
        hash = entry.substr(colon + 1);
        found = true;
      }
    }
    std::free(line);
    std::fclose(file);
    return hash.empty() ? StoredHash::kNone : StoredHash::kFound;
  }
  struct spwd entry {};
  struct spwd* found = nullptr;
  // An entry longer than the buffer is read again with a larger one (the read of an entry too
  // long leaves the file where the entry starts), so that it hides none of the entries after it.
  std::string buffer(4096, '\0');
  for (;;) {
    int failed = fgetspent_r(file, &entry, &buffer[0], buffer.size(), &found);
    if (failed == ERANGE && buffer.size() < kLongestShadowEntry) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (failed != 0 || found == nullptr) break;
    if (found->sp_namp != nullptr && std::strcmp(found->sp_namp, user) == 0) {
      hash = found->sp_pwdp != nullptr ? found->sp_pwdp : "";
      break;
    }
  }
  std::fclose(file);
  return !hash.empty() && hash[0] != '!' && hash[0] != '*' ? StoredHash::kFound : StoredHash::kNone;
}

}  // namespace

// The first allowed account's own stored hash serves as the setting of a refused name's check:
// the same method, cost and salt as a real account's, so the refusal takes as long. The file
// is opened for every name alike, so that a file that cannot be read is met by every name.
StoredHash Transport::standInHash(std::string& hash) const {
  for (std::string const& user : settings.users) {
    StoredHash got = storedHash(settings.passwordFile, settings.shadowFile, user.c_str(), hash);
    if (got != StoredHash::kNone) return got;
  }
  if (settings.users.empty()) {
    // No account to take it from: the file is still opened, as a check of an account's would.
    std::string none;
    if (storedHash(settings.passwordFile, settings.shadowFile, "", none) == StoredHash::kUnreadable) {
      return StoredHash::kUnreadable;
    }
  }
  hash = kFallbackSetting;
  return StoredHash::kFound;
}

// Every refusal does the work of a check: a name that is no account, or one without a stored
// hash, is checked against a stand-in, so the time taken does not tell the accounts. A file of
// stored hashes that cannot be read is said with its reason (`why`), whatever the name.
PasswordCheck Transport::checkPassword(const char* user, const char* password, std::string& why) const {
  std::string hash;
  StoredHash got = userAllowed(user) ? storedHash(settings.passwordFile, settings.shadowFile, user, hash) : StoredHash::kNone;
  bool account = got == StoredHash::kFound;
  if (got == StoredHash::kNone) got = standInHash(hash);
  if (got == StoredHash::kUnreadable) {
    why = std::strerror(errno);
    return PasswordCheck::kUnreadable;
  }
  struct crypt_data data {};
  const char* computed = crypt_r(password != nullptr ? password : "", hash.c_str(), &data);
  bool same = computed != nullptr && sameText(hash, computed);
  return account && password != nullptr && same ? PasswordCheck::kMatches : PasswordCheck::kRefused;
}

namespace {

std::string pathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void LoginTap::start(ssh_session session) {
  for (int& fd : files_) fd = memfd_create("netconf-login-trace", MFD_CLOEXEC);
  pcap_ = ssh_pcap_file_new();
  if (files_[0] < 0 || files_[1] < 0 || pcap_ == nullptr ||
      ssh_pcap_file_open(pcap_, pathOf(files_[writing_]).c_str()) != SSH_OK || ssh_set_pcap_file(session, pcap_) != SSH_OK) {
    stop();
    return;
  }
  session_ = session;
}

// The library writes its trace through a stdio stream of its own, which only its close flushes
// for sure: the trace is turned to the other memory file (the one read last time, emptied by
// the open), and the one it leaves is read whole. So what is read is let go as well.
void LoginTap::drain() {
  if (session_ == nullptr) return;
  int written = files_[writing_];
  writing_ = 1 - writing_;
  if (ssh_pcap_file_open(pcap_, pathOf(files_[writing_]).c_str()) != SSH_OK) {
    stop();
    return;
  }
  char buffer[16384];
  off_t at = kTraceFileHeader;
  ssize_t n = 0;
  while ((n = pread(written, buffer, sizeof(buffer), at)) > 0) {
    at += n;
    if (!reader_.feed(buffer, static_cast<std::size_t>(n))) {
      stop();
      return;
    }
  }
}

bool LoginTap::requestHoldsNul() {
  drain();
  std::string request = reader_.take();
  return !request.empty() &&
         credentialsOf(reinterpret_cast<const unsigned char*>(request.data()), request.size()) == Credentials::kNul;
}

void LoginTap::stop() {
  if (session_ != nullptr) (void)ssh_set_pcap_file(session_, nullptr);
  session_ = nullptr;
  if (pcap_ != nullptr) ssh_pcap_file_free(pcap_);
  pcap_ = nullptr;
  for (int& fd : files_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Every password is checked at once (a right one logs in at once, whatever else its address
// tries); a refusal is held until the gate's time for it, the connection meanwhile counted
// apart from its address's room. A connection past its failed attempts has every further
// request refused unchecked: requests a client sends together are all answered in one poll,
// before the connection's end is seen.
int Connection::onPassword(ssh_session, const char* user, const char* password, void* self) {
  auto* c = static_cast<Connection*>(self);
  c->askedToLogIn_ = true;
  if (c->attemptsUsedUp() || c->loginOver_) return SSH_AUTH_DENIED;
  // A NUL cuts the name or password the library hands over: such credentials are refused whole.
  bool cut = c->tap_.requestHoldsNul();
  std::string why;
  PasswordCheck check = c->t_.checkPassword(user, password, why);
  if (check == PasswordCheck::kUnreadable) {
    // No answer on the password: neither counted as a failure nor held; the client may try again.
    ENB_LOG_ERROR(kTransportLog, "Login refused: the stored passwords (%s) cannot be read: %s",
                  c->t_.passwordSource().c_str(), why.c_str());
    return SSH_AUTH_DENIED;
  }
  if (check == PasswordCheck::kMatches && !cut) return c->loggedInAs(user);
  ++c->loginAttempts_;
  ENB_LOG_WARN(kTransportLog, "Invalid username/password combination");
  // The gate counts by network: an IPv6 client has a /64 of addresses to take turns with. An
  // address that logged in lately is paced by its own refusals only, not by guesses elsewhere.
  c->refusalHeld_ = true;
  c->holdRefusal(c->t_.gate.refuse(c->network_, !c->t_.recentLogins.recent(c->source_)));
  c->refusalHeld_ = false;
  return SSH_AUTH_DENIED;
}

// Sleeps until the refusal's time, the stop, the close asked, the connection let go, or the
// client's going (nobody waits for the answer then: the connection's thread is let go at once;
// the gate's turns stay as they were).
void Connection::holdRefusal(std::chrono::steady_clock::time_point until) {
  int fd = ssh_get_fd(ssh_);
  while (!t_.stop.load() && !closeAsked_.load() && !lettingGo_.load()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd fds[2] = {{fd, POLLRDHUP, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 3600000))) < 0 && errno != EINTR) return;
    if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    if ((fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof(drain)) > 0) {
      }
    }
  }
}

// The login succeeded: it counts among the logged-in connections, when they have room.
int Connection::loggedInAs(const char* user) {
  // Let go meanwhile, it logs in no more; logged in, it is let go no more.
  std::lock_guard<std::mutex> guard(socketLock_);
  if (lettingGo_.load()) {
    // Not a wrong password: the client reads why before the refusal (and the disconnect after).
    sayInBanner(kLetGoText);
    return SSH_AUTH_DENIED;
  }
  if (!t_.markLoggedIn()) {
    noRoom_ = true;
    return SSH_AUTH_DENIED;
  }
  countedIn_ = true;
  loggedIn_ = true;
  closeOwnSocket();  // a connection logged in is let go no more
  authenticated_ = true;
  user_ = user;
  t_.recentLogins.remember(source_);
  return SSH_AUTH_SUCCESS;
}

void Connection::sayInBanner(const char* why) {
  std::string text = std::string(why) + "\r\n";
  ssh_string banner = ssh_string_from_char(text.c_str());
  if (banner == nullptr) return;
  (void)ssh_send_issue_banner(ssh_, banner);
  ssh_string_free(banner);
}

// A key offered (state none) is accepted when authorised; a signed one logs in.
int Connection::onPublicKey(ssh_session, const char* user, ssh_key key, char state, void* self) {
  auto* c = static_cast<Connection*>(self);
  c->askedToLogIn_ = true;
  bool offered = state == SSH_PUBLICKEY_STATE_NONE;
  if (!offered) ++c->signedKeysHandedOn_;
  if (c->attemptsUsedUp() || c->loginOver_) return SSH_AUTH_DENIED;
  if ((!offered && state != SSH_PUBLICKEY_STATE_VALID) || !c->t_.userAllowed(user) || !c->t_.keyAuthorised(user, key) ||
      c->tap_.requestHoldsNul()) {
    ++c->loginAttempts_;
    return SSH_AUTH_DENIED;
  }
  return offered ? SSH_AUTH_SUCCESS : c->loggedInAs(user);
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

// The login's callbacks, set before the key exchange: a request the client sends together with
// its last key exchange packet is answered by them.
bool Connection::setServerCallbacks() {
  serverCallbacks_.userdata = this;
  serverCallbacks_.auth_password_function = onPassword;
  serverCallbacks_.auth_pubkey_function = onPublicKey;
  serverCallbacks_.channel_open_request_session_function = onChannelOpen;
  ssh_callbacks_init(&serverCallbacks_);
  if (ssh_set_server_callbacks(ssh_, &serverCallbacks_) != SSH_OK) return false;
  ssh_set_auth_methods(ssh_, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY);
  return true;
}

bool Connection::startKeyExchangeWithoutThread() {
  if (ssh_ == nullptr || !setServerCallbacks()) return false;
  int fd = ssh_get_fd(ssh_);
  socketFlags_ = fcntl(fd, F_GETFL);
  // The listener must never wait for one client: neither the library nor the socket blocks.
  if (socketFlags_ < 0 || fcntl(fd, F_SETFL, socketFlags_ | O_NONBLOCK) != 0) return false;
  ssh_set_blocking(ssh_, 0);
  return true;
}

int Connection::continueKeyExchangeWithoutThread() {
  int rc = ssh_handle_key_exchange(ssh_);
  if (rc != SSH_OK) return rc == SSH_AGAIN ? SSH_AGAIN : SSH_ERROR;
  ssh_set_blocking(ssh_, 1);
  if (fcntl(ssh_get_fd(ssh_), F_SETFL, socketFlags_) != 0) return SSH_ERROR;
  keyExchanged_ = true;
  return SSH_OK;
}

void Connection::disconnectWithoutThread(const char* why) {
  if (ssh_ != nullptr) {
    (void)ssh_session_set_disconnect_message(ssh_, why);
    sayableAtOnce();
    ssh_disconnect(ssh_);
  }
  dropWithoutThread();
}

// The library sends a packet at once only when its own last poll found the socket writable
// (else the disconnect is dropped unsent with the close), and every write of its own (a packet
// of the key exchange it still held, flushed by that poll) takes that mark away again: polls
// that do not wait, until one found the socket writable with nothing held (a few at most). What
// the client sent meanwhile (a login request) is read and left unanswered, no callback run on
// the listener's thread.
void Connection::sayableAtOnce() {
  constexpr int kPolls = 4;
  serverCallbacks_ = ssh_server_callbacks_struct{};
  ssh_callbacks_init(&serverCallbacks_);
  (void)ssh_set_server_callbacks(ssh_, &serverCallbacks_);
  ssh_event event = ssh_event_new();
  if (event == nullptr) return;
  if (ssh_event_add_session(event, ssh_) == SSH_OK) {
    for (int poll = 0; poll < kPolls; ++poll) {
      if (ssh_event_dopoll(event, 0) == SSH_ERROR && errno != EINTR) break;
      if ((ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) == 0) break;
    }
    (void)ssh_event_remove_session(event, ssh_);
  }
  ssh_event_free(event);
}

void Connection::dropWithoutThread() {
  if (ssh_ != nullptr) ssh_free(ssh_);  // closes the client's socket
  ssh_ = nullptr;
  std::lock_guard<std::mutex> guard(socketLock_);
  closeOwnSocket();
}

// Key exchange, login and the netconf subsystem within the handshake time, or false.
bool Connection::handshake() {
  // The login and the netconf subsystem count from the connect (a connection that did its key
  // exchange without a thread has waited meanwhile).
  auto deadline = admittedAt_ + std::chrono::seconds(t_.settings.handshakeSeconds);
  loginDeadline_ = deadline;
  long seconds = 0;
  if (!keyExchanged_.load()) {
    // The banner and the key exchange have a short time of their own (the whole of it, however
    // slowly the client sends), so a silent client gives its room back soon.
    seconds = static_cast<long>(std::min(t_.settings.kexSeconds, t_.settings.handshakeSeconds));
    (void)ssh_options_set(ssh_, SSH_OPTIONS_TIMEOUT, &seconds);
    if (!setServerCallbacks()) return false;
    if (ssh_handle_key_exchange(ssh_) != SSH_OK) {
      if (lettingGo_.load()) {
        ENB_LOG_INFO(kTransportLog, "SSH key exchange ended: %s", kLetGoText);
      } else {
        ENB_LOG_INFO(kTransportLog, "SSH key exchange failed: %s", ssh_get_error(ssh_));
      }
      return false;
    }
    keyExchanged_ = true;
  }
  seconds = static_cast<long>(t_.settings.handshakeSeconds);
  (void)ssh_options_set(ssh_, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_event event = ssh_event_new();
  if (event == nullptr || ssh_event_add_session(event, ssh_) != SSH_OK) {
    ENB_LOG_ERROR(kTransportLog, "SSH connection ended before its NETCONF session: no poll could be made for its login");
    if (event != nullptr) ssh_event_free(event);
    return false;
  }
  // The trace starts once nothing before the login's loop can end the login: the loop's end stops it.
  tap_.start(ssh_);
  const char* failed = nullptr;
  bool refused = true;  // the server ends the connection (the client is told why)
  while (failed == nullptr && !(authenticated_ && channel_ != nullptr && subsystem_)) {
    if (t_.stop.load()) {
      failed = "the server stops";
    } else if (lettingGo_.load()) {
      failed = kLetGoText;
      // One that asked to log in is told why (it may be the operator's, waiting for its answer);
      // one that never did is told nothing, held silent a while like those in their key exchange.
      refused = askedToLogIn_.load();
    } else if (std::chrono::steady_clock::now() > deadline) {
      failed = "no login and netconf subsystem in time";
    } else if (attemptsUsedUp()) {
      failed = "too many failed logins";
    } else if (noRoom_) {
      failed = "as many logged-in connections as allowed already";
    } else if (tap_.signedKeyRequests() > signedKeysHandedOn_) {
      // The library drops a signed public-key request whose signature does not verify: no
      // answer goes out (it has no way for us to send one), so the client would wait for the
      // login time. The trace shows the request; the connection ends at once and says why.
      failed = "a public key signature that does not verify";
    } else if (ssh_event_dopoll(event, 100) == SSH_ERROR && errno != EINTR) {
      // Let go during the poll, its socket shut for reading: that is why it failed.
      failed = lettingGo_.load() ? kLetGoText : "the connection failed";
      refused = false;
    } else if ((ssh_get_status(ssh_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
      failed = "the client closed the connection";
      refused = false;
    }
    tap_.drain();
  }
  tap_.stop();
  bool ok = failed == nullptr;
  if (!ok) ENB_LOG_INFO(kTransportLog, "SSH connection ended before its NETCONF session: %s", failed);
  loginOver_ = true;
  saysWhy_ = !ok && refused;
  if (saysWhy_) readyToSayWhy(event, failed);
  (void)ssh_event_remove_session(event, ssh_);
  ssh_event_free(event);
  if (!ok) return false;
  // The session's writes must never wait for the client: the SSH library leaves the socket as
  // its blocking key exchange set it, and a send to a client that reads nothing would then hold
  // the connection (and a stop or kill-session with it) until the client reads again.
  ssh_set_blocking(ssh_, 0);
  (void)fcntl(ssh_get_fd(ssh_), F_SETFL, fcntl(ssh_get_fd(ssh_), F_GETFL) | O_NONBLOCK);
  stream_ = makeSshStream(ssh_, channel_);
  return true;
}

// The library writes a packet at once only when its last poll found the socket writable; else
// it holds the packet for the next poll, and a disconnect then closes the socket with the packet
// unsent. So the answers written last are flushed and the socket polled until it is writable
// again (a short while at most); the disconnect (run()) then goes out with `why` as its text.
void Connection::readyToSayWhy(ssh_event event, const char* why) {
  (void)ssh_session_set_disconnect_message(ssh_, why);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) != 0 && std::chrono::steady_clock::now() < until) {
    if (ssh_event_dopoll(event, 100) == SSH_ERROR && errno != EINTR) return;
    if ((ssh_get_status(ssh_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) return;
  }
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

void Connection::copySocket() {
  std::lock_guard<std::mutex> guard(socketLock_);
  if (socket_ < 0) return;
  socket_ = fcntl(socket_, F_DUPFD_CLOEXEC, 0);
  ownSocket_ = socket_ >= 0;
}

// The caller holds socketLock_ (or the connection has no thread).
void Connection::closeOwnSocket() {
  if (ownSocket_ && socket_ >= 0) ::close(socket_);
  ownSocket_ = false;
  socket_ = -1;
}

bool Connection::progress(ClientProgress& out) {
  std::lock_guard<std::mutex> guard(socketLock_);
  return socket_ >= 0 && clientProgress(socket_, out);
}

bool Connection::letGo(int& copy) {
  std::lock_guard<std::mutex> guard(socketLock_);
  copy = -1;
  if (loggedIn_.load() || socket_ < 0 || lettingGo_.load()) return false;
  // The session reads its end (its key exchange or login fails at once) and writes nothing
  // more, and its thread ends; the copy, held by the listener, keeps the client from seeing
  // the close a while.
  copy = fcntl(socket_, F_DUPFD_CLOEXEC, 0);
  lettingGo_ = true;
  // One that has asked to log in is left to see the mark in its login's poll (within a tenth of
  // a second) and tell its client why; any other ends at once.
  if (!keyExchanged_.load() || !askedToLogIn_.load()) (void)shutdown(socket_, SHUT_RD);
  poke();
  return true;
}

void Connection::giveUpSocket() {
  std::lock_guard<std::mutex> guard(socketLock_);
  closeOwnSocket();
  socketGivenUp_ = true;
}

namespace {

// How long a connection let go (or refused without a word) is held.
std::chrono::milliseconds lingerOfLetGo(std::minstd_rand& roll) {
  return kLetGoLingers + std::chrono::milliseconds(roll() % kLetGoLingersSpreadMs);
}

}  // namespace

Connection* Transport::makeRoomAt(std::string const& source, bool& allAnswering, Connection const* keyExchanged) {
  std::vector<PendingPlace> places;
  std::vector<Connection*> of;
  const auto now = std::chrono::steady_clock::now();
  const auto kexTime = std::chrono::seconds(settings.kexSeconds);
  for (auto const& c : connections) {
    if (c->finished() || c->lettingGo() || !c->pending() || c->source() != source) continue;
    PendingPlace p;
    if (!c->progress(p.progress)) continue;  // its socket given up: it ends by itself
    p.keyExchanged = c->keyExchanged();
    p.askedToLogIn = c->askedToLogIn();
    p.olderThanNewcomer = keyExchanged != nullptr && c->admittedAt() <= keyExchanged->admittedAt();
    p.withinKeyExchangeTime = now - c->admittedAt() < kexTime;
    places.push_back(p);
    of.push_back(c.get());
  }
  LetGoOrder choice = letGoOrder(places);
  allAnswering = choice.allAnswering;
  for (std::size_t at : choice.order) {
    int copy = -1;
    if (!of[at]->letGo(copy)) continue;
    if (copy >= 0) letGoCopies.emplace_back(copy, lingerOfLetGo(roll));
    return of[at];
  }
  return nullptr;
}

const char* Transport::admission(std::string const& source, bool& fromReserve, bool& silently,
                                 Connection const* keyExchanged) {
  fromReserve = false;
  silently = false;
  StartupCounts counts;
  unsigned served = 0;
  std::string network = networkOf(source);
  for (auto const& c : connections) {
    if (c->finished()) continue;
    if (c->lettingGo()) {
      ++counts.held;  // its thread and descriptor, until it ends: the bound of all counts it
      continue;
    }
    if (c->loggedIn()) {
      ++served;
    } else {
      // Each address that logged in lately has a reserve of its own: another one's, however
      // many connections it opens, takes none of it.
      if (c->fromReserve() && c->source() == source) ++counts.fromReserve;
      if (!c->pending()) {
        ++counts.held;
        continue;
      }
      ++counts.pending;
      if (c->source() == source) ++counts.fromSource;
      if (c->network() == network) ++counts.fromNetwork;
    }
  }
  // Plain connections have no login (loopback only): only their number is bounded.
  if (bind == nullptr) return served >= settings.maxConnections ? "as many connections as allowed already" : nullptr;
  const bool recent = recentLogins.recent(source);
  Admission verdict = admitStartup(settings.startups, counts, recent, static_cast<unsigned>(roll() % 100));
  fromReserve = verdict == Admission::kReserve;
  if (verdict == Admission::kAdmit || fromReserve) return nullptr;
  // An address that logged in lately, its reserve full too: the new connection first does its key
  // exchange without a thread (`silently`: the listener keeps it for that); once it has, one of
  // its address's connections not logged in that has not (else a silent or old one) makes room,
  // so that the one that comes to log in gets its turn however many connections others open at
  // that address (behind the same NAT or jump host), and whatever they send.
  if (recent && keyExchanged == nullptr) {
    silently = true;
    return admissionText(verdict);
  }
  bool allAnswering = false;
  if (Connection* gone = recent ? makeRoomAt(source, allAnswering, keyExchanged) : nullptr) {
    fromReserve = gone->fromReserve();  // the new one takes its place, so the counts stay
    reportLetGo(source);
    return nullptr;
  }
  // Every one of them answering the server and past its key exchange too.
  silently = allAnswering;
  return admissionText(verdict);
}

void Transport::reportLetGo(std::string const& source) {
  auto now = std::chrono::steady_clock::now();
  ++letGoUnreported;
  if (letGoReported != std::chrono::steady_clock::time_point{} && now - letGoReported < kRefusalReportEvery) return;
  ENB_LOG_NOTICE(kTransportLog,
                 "Connection from %s not logged in let go for a newer one of its address (%u let go since the last report)",
                 source.c_str(), letGoUnreported);
  letGoReported = now;
  letGoUnreported = 0;
}

namespace {

// The server's identification and a disconnect in the clear: what a connection refused at the
// accept is told before the close.
std::string refusalBytes(const char* why) {
  return "SSH-2.0-libssh_" + std::to_string(LIBSSH_VERSION_MAJOR) + "." + std::to_string(LIBSSH_VERSION_MINOR) + "." +
         std::to_string(LIBSSH_VERSION_MICRO) + "\r\n" + clearDisconnect(why);
}

// Refused connections told why, then held (their writing side shut) until the client closes or
// a while passes, what they send read and dropped: closed at once, a connection whose client's
// first bytes come after the close is reset, and the client loses what it was told (its own
// first write fails before it reads). Only the listener's thread uses them; bounded.
class Farewells {
 public:
  Farewells() = default;
  Farewells(Farewells const&) = delete;
  Farewells& operator=(Farewells const&) = delete;
  ~Farewells() {
    for (Held const& h : held_) ::close(h.fd);
  }
  // Tells `fd` why without waiting (a fresh socket's buffer takes these few bytes at once); a
  // null `why` tells nothing (the close comes when the hold ends). The oldest is let go first
  // when the bound is reached, so that no more are held once `fd` is told.
  void add(int fd, const char* why, std::chrono::milliseconds holdFor = kHeldFor) {
    makeRoom();
    if (why != nullptr) {
      std::string bytes = refusalBytes(why);
      (void)!send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      (void)shutdown(fd, SHUT_WR);
    }
    held_.push_back(Held{fd, std::chrono::steady_clock::now() + holdFor, false});
  }
  // Holds the copy `fd` of a connection let go (its socket already shut for reading), told
  // nothing, `holdFor` long or until its client closes.
  void addLetGo(int fd, std::chrono::milliseconds holdFor) {
    makeRoom();
    held_.push_back(Held{fd, std::chrono::steady_clock::now() + holdFor, true});
  }
  // A socket shut for reading is always readable: those are not polled but looked at each pass.
  void addTo(std::vector<pollfd>& fds) const {
    for (Held const& h : held_) {
      if (!h.readShut) fds.push_back(pollfd{h.fd, POLLIN, 0});
    }
  }
  // Drops what came; closes those whose client closed, failed or was held long enough.
  void serve() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = held_.begin(); it != held_.end();) {
      bool ended = false;
      if (it->readShut) {
        // Its client's close is seen by the kernel's state of the connection.
        tcp_info info{};
        socklen_t size = sizeof(info);
        ended = getsockopt(it->fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state != TCP_ESTABLISHED;
      } else {
        char drop[4096];
        ssize_t n = 0;
        while ((n = recv(it->fd, drop, sizeof(drop), MSG_DONTWAIT)) > 0) {
        }
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      }
      if (ended || now >= it->until) {
        ::close(it->fd);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  static constexpr std::size_t kMost = 64;
  static constexpr auto kHeldFor = std::chrono::milliseconds(2000);
  struct Held {
    int fd;
    std::chrono::steady_clock::time_point until;
    bool readShut;  // the copy of a connection let go
  };
  // The oldest is let go first when the bound is reached, so that no more are held.
  void makeRoom() {
    if (held_.size() < kMost) return;
    ::close(held_.front().fd);
    held_.erase(held_.begin());
  }
  std::vector<Held> held_;
};

}  // namespace

// The count a line gives is of the refusals since the line before, this one included.
void Transport::reportRefusal(std::string const& source, const char* why) {
  auto now = std::chrono::steady_clock::now();
  ++refusalsUnreported;
  if (refusalReported != std::chrono::steady_clock::time_point{} && now - refusalReported < kRefusalReportEvery) return;
  ENB_LOG_WARN(kTransportLog, "Connection from %s refused: %s (%u refused since the last report)", source.c_str(), why,
               refusalsUnreported);
  refusalReported = now;
  refusalsUnreported = 0;
}

bool Transport::reportAcceptFailure(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return false;  // nothing waiting
  auto now = std::chrono::steady_clock::now();
  ++acceptFailuresUnreported;
  if (acceptFailureReported == std::chrono::steady_clock::time_point{} || now - acceptFailureReported >= kRefusalReportEvery) {
    ENB_LOG_ERROR(kTransportLog, "New netconf session accept failed %s (%u failed since the last report)",
                  std::strerror(error), acceptFailuresUnreported);
    acceptFailureReported = now;
    acceptFailuresUnreported = 0;
  }
  return error != ECONNABORTED;  // a client gone before its accept: the next one is taken at once
}

namespace {

// Starts the thread of a connection admitted (it joins the transport's connections; the caller
// holds `lock`). No thread for it (the system has none to give): this client is refused, told
// why when a descriptor is left to tell it on, and the agent goes on.
// `plainFd`: the socket of a plain connection (-1 for an SSH one).
void startConnection(Transport& t, std::unique_ptr<Connection> connection, int plainFd, Farewells& farewells) {
  std::string source = connection->source();
  t.connections.push_back(std::move(connection));
  Connection& c = *t.connections.back();
  if (plainFd < 0) c.copySocket();
  int failed = c.start();
  if (failed == 0) return;
  reportThreadRefused("the thread of a connection", failed);
  const char* noThread = kNoConnectionNow;
  t.reportRefusal(source, noThread);
  if (plainFd < 0) {
    // Before its key exchange it is told in the clear; after it, in the session's disconnect.
    int told = c.keyExchanged() ? -1 : fcntl(c.sessionFd(), F_DUPFD_CLOEXEC, 0);
    if (c.keyExchanged()) {
      c.disconnectWithoutThread(noThread);
    } else {
      c.dropWithoutThread();  // closes the client's socket the session holds
    }
    if (told >= 0) farewells.add(told, noThread);
  } else {
    ::close(plainFd);
  }
  t.connections.pop_back();
}

// Connections of an address that logged in lately that came while every place of that address
// was taken, or while others of it waited here: each does its banner and key exchange here, on
// the listener's thread (which never waits for one), without a thread of its own, for its key
// exchange's time at most. Those that finish it take a place left free, else the place of an
// older connection of their address that has not come as far (see admission()), so a stream of
// new connections, however fast and whatever they send, takes no turn of a client that does
// its key exchange. Bounded: when a new one finds no room, the
// oldest of its address that has sent no more than a banner line is let go first (the address
// with the most gives way when all are taken), so that a client has the time of its address's
// next ones to send its first key exchange packet. The listener's thread only.
class KeyExchangePool {
 public:
  explicit KeyExchangePool(Transport& t) : t_(t) {}
  KeyExchangePool(KeyExchangePool const&) = delete;
  KeyExchangePool& operator=(KeyExchangePool const&) = delete;
  ~KeyExchangePool() {
    for (Waiting& w : waiting_) w.connection->dropWithoutThread();
  }

  // Takes `connection` (its session set up, not started); false (nothing taken) when its key
  // exchange cannot be run here.
  bool add(std::unique_ptr<Connection>& connection, Farewells& farewells) {
    if (!connection->startKeyExchangeWithoutThread()) return false;
    std::string const& source = connection->source();
    std::map<std::string, std::size_t> counts;
    for (Waiting const& w : waiting_) ++counts[w.connection->source()];
    // Room is made first at the address's own, else at the address waiting with the most: the
    // stream of one takes nothing of another's.
    std::string const* from = counts[source] >= kMostOfAnAddress ? &source : nullptr;
    if (from == nullptr && waiting_.size() >= kMost) {
      auto most = std::max_element(counts.begin(), counts.end(),
                                   [](auto const& a, auto const& b) { return a.second < b.second; });
      from = &most->first;
    }
    if (from != nullptr) letGo(firstToLetGo(*from), farewells);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(t_.settings.kexSeconds);
    waiting_.push_back(Waiting{std::move(connection), until});
    return true;
  }

  // Whether connections of `source` wait here.
  bool holds(std::string const& source) const {
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&source](Waiting const& w) { return w.connection->source() == source; });
  }

  void addTo(std::vector<pollfd>& fds) const {
    for (Waiting const& w : waiting_) {
      short events = POLLIN;
      if (w.connection->outputPending()) events |= POLLOUT;
      fds.push_back(pollfd{w.connection->sessionFd(), events, 0});
    }
  }

  // Runs on the key exchanges the poll found something for (`polled`: what addTo() added, in
  // its order, at `from` in `fds`; the new ones since are run at once); places those done,
  // ends those failed or out of time.
  void serve(std::vector<pollfd> const& fds, std::size_t from, Farewells& farewells) {
    auto now = std::chrono::steady_clock::now();
    std::size_t at = from;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++at) {
      Connection& c = *it->connection;
      bool polled = at < fds.size() && fds[at].fd == c.sessionFd();
      bool ready = !polled || fds[at].revents != 0;
      int rc = now >= it->until ? SSH_ERROR : ready ? c.continueKeyExchangeWithoutThread() : SSH_AGAIN;
      if (rc == SSH_AGAIN) {
        ++it;
        continue;
      }
      if (rc == SSH_OK) {
        place(it->connection, farewells);
      } else {
        ENB_LOG_INFO(kTransportLog, "SSH key exchange failed: %s",
                     now >= it->until ? "not done within its time" : "the client's key exchange failed");
        c.dropWithoutThread();
      }
      it = waiting_.erase(it);
    }
  }

 private:
  static constexpr std::size_t kMost = 512;
  static constexpr std::size_t kMostOfAnAddress = 256;
  struct Waiting {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point until;
  };

  // The one of `source` to let go first: the oldest whose client has sent no more than an SSH
  // banner line can be (255 bytes), else the oldest. A client in its key exchange has sent its
  // first packet whole; one sending nothing, a banner only or a trickle has not.
  std::vector<Waiting>::iterator firstToLetGo(std::string const& source) {
    std::vector<std::vector<Waiting>::iterator> of;
    std::vector<ClientProgress> progress;
    std::vector<bool> asked;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->connection->source() != source) continue;
      of.push_back(it);
      progress.emplace_back();
      asked.push_back(clientProgress(it->connection->sessionFd(), progress.back()));
    }
    std::vector<ClientProgress const*> seen;
    for (std::size_t i = 0; i < of.size(); ++i) seen.push_back(asked[i] ? &progress[i] : nullptr);
    return of[firstKeyExchangeToLetGo(seen)];
  }

  // Let go for a newer one of its address, told nothing, held a while as those let go are.
  void letGo(std::vector<Waiting>::iterator at, Farewells& farewells) {
    std::lock_guard<std::mutex> guard(t_.lock);
    int copy = fcntl(at->connection->sessionFd(), F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) (void)shutdown(copy, SHUT_RD);
    at->connection->dropWithoutThread();
    if (copy >= 0) farewells.addLetGo(copy, lingerOfLetGo(t_.roll));
    t_.reportLetGo(at->connection->source());
    waiting_.erase(at);
  }

  // Its key exchange done: admitted (taking the place of one of its address still in its key
  // exchange when no other room is left) or refused with its reason in an SSH disconnect.
  void place(std::unique_ptr<Connection>& connection, Farewells& farewells) {
    std::lock_guard<std::mutex> guard(t_.lock);
    std::string source = connection->source();
    bool fromReserve = false;
    bool silently = false;
    const char* why = t_.admission(source, fromReserve, silently, connection.get());
    for (auto const& copy : t_.letGoCopies) farewells.addLetGo(copy.first, copy.second);
    t_.letGoCopies.clear();
    if (why != nullptr) {
      t_.reportRefusal(source, why);
      connection->disconnectWithoutThread(why);
      return;
    }
    connection->setFromReserve(fromReserve);
    startConnection(t_, std::move(connection), -1, farewells);
  }

  Transport& t_;
  std::vector<Waiting> waiting_;
};

// The SSH session of an accepted client; null (the client's socket closed) when none can be made.
ssh_session sessionOf(Transport& t, int client) {
  ssh_session session = ssh_new();
  if (session != nullptr && ssh_bind_accept_fd(t.bind, session, client) == SSH_OK) return session;
  // The session owns the socket once it holds it.
  bool owned = session != nullptr && ssh_get_fd(session) == client;
  if (session != nullptr) ssh_free(session);
  if (!owned) ::close(client);
  return nullptr;
}

// Takes one connection waiting on the listener `fd`: admitted (a thread of its own), left to its
// key exchange in `pool`, or told why not and closed, by its address and the connections not
// logged in yet; see admission().
void acceptFrom(Transport& t, int fd, Farewells& farewells, KeyExchangePool& pool) {
  sockaddr_storage peer{};
  socklen_t size = sizeof(peer);
  int client = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
  if (client < 0 && t.reportAcceptFailure(errno)) usleep(100 * 1000);
  if (client < 0) return;
  std::string source = addressOf(peer);
  std::unique_lock<std::mutex> guard(t.lock);
  bool fromReserve = false;
  bool silently = false;
  // While connections of an address that logged in lately wait for their key exchange, the
  // address's next ones wait behind them: a place left free goes to one past its key exchange,
  // never to the next of a stream, and each placed connection is older than those waiting.
  bool behind = t.bind != nullptr && pool.holds(source) && t.recentLogins.recent(source);
  const char* why = behind ? nullptr : t.admission(source, fromReserve, silently);
  for (auto const& copy : t.letGoCopies) farewells.addLetGo(copy.first, copy.second);
  t.letGoCopies.clear();
  if (behind || (why != nullptr && silently && t.bind != nullptr)) {
    // Every place of this address that logged in lately is taken (or others wait already): this
    // one does its key exchange without a thread, and takes a place once it has.
    guard.unlock();
    ssh_session session = sessionOf(t, client);
    if (session == nullptr) return;
    auto waiting = std::make_unique<Connection>(t, session, -1, source, false, client);
    if (pool.add(waiting, farewells)) return;
    guard.lock();
    waiting->dropWithoutThread();
    t.reportRefusal(source, why != nullptr ? why : kNoConnectionNow);
    return;
  }
  if (why != nullptr) {
    t.reportRefusal(source, why);
    if (t.bind != nullptr) {
      farewells.add(client, why);
    } else {
      ::close(client);
    }
    return;
  }
  ssh_session session = nullptr;
  if (t.bind != nullptr && (session = sessionOf(t, client)) == nullptr) return;
  int plainFd = t.bind != nullptr ? -1 : client;
  startConnection(t, std::make_unique<Connection>(t, session, plainFd, source, fromReserve, t.bind != nullptr ? client : -1),
                  plainFd, farewells);
}

}  // namespace

// Accepts connections until the stop, on every listening socket (the SSH library's, or ours: the
// plain one, or the IPv6 and IPv4 ones of "::").
void Transport::listen() {
  std::vector<int> listening;
  for (int fd : {bind != nullptr ? ssh_bind_get_fd(bind) : -1, listenFd, listenFd4}) {
    if (fd < 0) continue;
    // A client gone between the poll and the accept must not block the listener.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
      ENB_LOG_ERROR(kTransportLog, "fcntl F_GETFL failed: %s", std::strerror(errno));
    } else if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      ENB_LOG_ERROR(kTransportLog, "fcntl F_SETFL failed: %s", std::strerror(errno));
    }
    listening.push_back(fd);
  }
  Farewells farewells;
  KeyExchangePool pool(*this);
  std::vector<pollfd> fds;
  while (!stop.load()) {
    reap();
    fds.clear();
    for (int fd : listening) fds.push_back(pollfd{fd, POLLIN, 0});
    farewells.addTo(fds);
    std::size_t poolAt = fds.size();
    pool.addTo(fds);
    int ready = poll(fds.data(), fds.size(), 200);
    farewells.serve();
    pool.serve(fds, poolAt, farewells);
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < listening.size(); ++i) {
      if ((fds[i].revents & POLLIN) != 0) acceptFrom(*this, listening[i], farewells, pool);
    }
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
    ENB_LOG_ERROR(kTransportLog, "Could not generate the host key %s", path.c_str());
    return 1;
  }
  ENB_LOG_NOTICE(kTransportLog, "Generated an Ed25519 host key at %s", path.c_str());
  return 0;
}

namespace {

// The listening address "::" (IPv6 and, on a dual-stack host, IPv4 clients alike).
bool anyIPv6Address(std::string const& address) {
  in6_addr a{};
  return inet_pton(AF_INET6, address.c_str(), &a) == 1 && IN6_IS_ADDR_UNSPECIFIED(&a);
}

// A socket listening on every address of `family` (IPv6 ones only for AF_INET6) at `port`;
// -1 when it cannot (errno says why).
int listeningSocket(int family, int port) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  sockaddr_storage address{};
  socklen_t size = 0;
  bool ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
  if (family == AF_INET6) {
    ok = ok && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) == 0;
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof(a);
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    size = sizeof(a);
  }
  ok = ok && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, kListenBacklog) == 0;
  if (ok) return fd;
  int why = errno;
  ::close(fd);
  errno = why;
  return -1;
}

}  // namespace

bool openSsh(Transport& t) {
  TransportSettings const& s = t.settings;
  if (s.hostKey.empty() || ensureHostKey(s.hostKey) != 0) {
    t.openFailure = s.hostKey.empty() ? "no host key file is set" : "cannot generate the host key " + s.hostKey;
    return false;
  }
  ssh_key hostKey = nullptr;
  if (ssh_pki_import_privkey_file(s.hostKey.c_str(), nullptr, nullptr, nullptr, &hostKey) != SSH_OK) {
    ENB_LOG_ERROR(kTransportLog, "Could not read the host key %s", s.hostKey.c_str());
    t.openFailure = "cannot read the host key " + s.hostKey;
    return false;
  }
  t.bind = ssh_bind_new();
  unsigned port = static_cast<unsigned>(s.port);
  if (t.bind == nullptr || ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_IMPORT_KEY, hostKey) != SSH_OK) {
    ENB_LOG_ERROR(kTransportLog, "The SSH library does not take the host key %s: %s", s.hostKey.c_str(),
                  t.bind != nullptr ? ssh_get_error(t.bind) : "no memory");
    t.openFailure = "the SSH library does not take the host key " + s.hostKey;
    ssh_key_free(hostKey);
    return false;
  }
  if (anyIPv6Address(s.address)) {
    // libssh traces IPv4 sockets only (the NUL check reads that trace): the IPv4 clients of "::"
    // come on an IPv4 socket of their own, not as IPv4-mapped addresses on the IPv6 one.
    t.listenFd = listeningSocket(AF_INET6, s.port);
    t.listenFd4 = t.listenFd >= 0 ? listeningSocket(AF_INET, s.port) : -1;
    if (t.listenFd4 < 0) {
      const std::string why = std::strerror(errno);
      ENB_LOG_ERROR(kTransportLog, "Could not listen on %s port %u (IPv6 and IPv4): %s", s.address.c_str(), port,
                    why.c_str());
      t.openFailure = "cannot listen on " + s.address + " port " + std::to_string(port) + " (IPv6 and IPv4): " + why;
      return false;
    }
  } else if (ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_BINDADDR, s.address.c_str()) != SSH_OK ||
             ssh_bind_options_set(t.bind, SSH_BIND_OPTIONS_BINDPORT, &port) != SSH_OK || ssh_bind_listen(t.bind) != SSH_OK) {
    ENB_LOG_ERROR(kTransportLog, "Could not listen on %s port %u: %s", s.address.c_str(), port, ssh_get_error(t.bind));
    t.openFailure = "cannot listen on " + s.address + " port " + std::to_string(port) + ": " + ssh_get_error(t.bind);
    return false;
  }
  for (std::string const& entry : s.authorizedKeys) {
    std::size_t colon = entry.find(':');
    ssh_key key = nullptr;
    if (colon == std::string::npos || !t.userAllowed(entry.substr(0, colon).c_str()) ||
        ssh_pki_import_pubkey_file(entry.substr(colon + 1).c_str(), &key) != SSH_OK) {
      ENB_LOG_WARN(kTransportLog, "Ignoring authorized key entry of an account not allowed or unreadable");
      continue;
    }
    t.keys.emplace_back(entry.substr(0, colon), key);
  }
  return true;
}

// Plain NETCONF carries no authentication: it listens on the loopback address only.
bool openPlain(Transport& t) {
  const std::string where = "cannot listen on 127.0.0.1 port " + std::to_string(t.settings.port) + ": ";
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    t.openFailure = where + std::strerror(errno);
    return false;
  }
  int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(t.settings.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
    t.openFailure = where + std::strerror(errno);
    ENB_LOG_ERROR(kTransportLog, "Could not bind netconf server socket for incoming clients");
    ::close(fd);
    return false;
  }
  t.listenFd = fd;
  return true;
}

}  // namespace NetConf
