#pragma once
// The inside of mgmtagent's NETCONF transport, shared by its parts: NcAccept.cpp (the listeners,
// the SSH key exchange and login), NcRelay.cpp (a connection's bytes between the client and the
// library) and NcTransport.cpp (the transport's life). Not for use outside the transport.

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <pthread.h>
#include <libnetconf2/session.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NcFraming.h"
#include "NcTcpProgress.h"
#include "NcThread.h"
#include "NcTransport.h"
#include "framework/common/LoggingUtils.h"

namespace NetConf {

constexpr unsigned kTransportLog = LoggingUtils::LOG_APPL_NETCONF;
// Why a connection not logged in was let go: the log's words and the client's.
constexpr const char* kLetGoText = "too many connections from its address: let go for a newer one";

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
  // Input (or its end) the stream has taken from the socket already: a read finds it at once.
  virtual bool buffered() { return false; }
  // The last write sent nothing because the client's window is closed: wait for its input
  // (the window adjustment), not for a writable socket.
  virtual bool waitsForWindow() const { return false; }
  // The connection is gone both ways.
  virtual bool broken() = 0;
  // The NETCONF session ended by the server's side (close-session, kill-session, the idle
  // time-out): an SSH channel then tells the client exit status 0 before it closes.
  virtual void sessionEnded() {}
};

// The client streams over a plain socket (which it owns) and over an SSH channel.
std::unique_ptr<ClientStream> makePlainStream(int fd);
std::unique_ptr<ClientStream> makeSshStream(ssh_session session, ssh_channel channel);

// Binds the SSH listener (host key, authorized keys) or the plain loopback one: false (logged,
// and said in the transport's openFailure) when it cannot.
class Transport;
bool openSsh(Transport& t);
bool openPlain(Transport& t);

// The clear-text trace of one SSH connection's packets while it logs in (the SSH library's
// pcap output into memory files, read back as it grows): what a login request really held.
// Traces IPv4 sockets only (the library's limit; an SSH listener on "::" takes IPv4 clients on an
// IPv4 socket of its own for it); elsewhere nothing is known.
class LoginTap {
 public:
  LoginTap() = default;
  LoginTap(LoginTap const&) = delete;
  LoginTap& operator=(LoginTap const&) = delete;
  ~LoginTap() { stop(); }
  void start(ssh_session session);
  // Reads what the trace holds so far and lets its memory go (also while no login is asked).
  void drain();
  // Whether the login request being answered held a NUL in its user name or password.
  bool requestHoldsNul();
  // The login requests of a signed public key traced so far.
  unsigned signedKeyRequests() const { return reader_.signedKeyRequests(); }
  // Ends the trace (before any NETCONF data passes).
  void stop();

 private:
  ssh_session session_ = nullptr;
  ssh_pcap_file pcap_ = nullptr;
  int files_[2] = {-1, -1};  // memory files the trace is written to in turn
  int writing_ = 0;
  TraceReader reader_;
};

// ---- the transport ----

class Connection;

// An account's stored hash: found, none (no such account, or a locked one), or the file that
// holds them could not be read (errno says why).
enum class StoredHash { kFound, kNone, kUnreadable };
enum class PasswordCheck { kMatches, kRefused, kUnreadable };

class Transport {
 public:
  TransportSettings settings;
  TransportServer server;
  ssh_bind bind = nullptr;
  int listenFd = -1;   // the plain listener, or the IPv6 one of an SSH listener on "::"
  int listenFd4 = -1;  // the IPv4 one of an SSH listener on "::"
  std::vector<std::pair<std::string, ssh_key>> keys;  // authorised public keys by account
  std::atomic<bool> stop{false};
  std::atomic<unsigned> replySeconds{40};
  NcThread listener;
  std::mutex lock;
  std::list<std::unique_ptr<Connection>> connections;
  LoginGate gate{FailureDelay{}, 4096};  // when refused passwords are answered
  RecentLogins recentLogins;  // addresses that logged in lately: the admission's reserve is theirs
  std::atomic<unsigned> loggedIn{0};  // connections logged in and not finished
  std::minstd_rand roll{std::random_device{}()};  // the listener's random early drop
  // Refusals of new connections, reported at most once a while (a flood writes no flood of lines).
  std::chrono::steady_clock::time_point refusalReported{};
  unsigned refusalsUnreported = 0;
  std::string openFailure;  // why the listener could not be opened, for the program's start-up line

  Transport() = default;
  Transport(Transport const&) = delete;
  Transport& operator=(Transport const&) = delete;
  ~Transport() {
    if (listenFd4 >= 0) ::close(listenFd4);
  }

  bool userAllowed(const char* user) const {
    return user != nullptr && std::find(settings.users.begin(), settings.users.end(), user) != settings.users.end();
  }
  // A password against the account's stored hash; kUnreadable (`why`: the reason) when the
  // file of stored hashes cannot be read, which is no wrong password.
  PasswordCheck checkPassword(const char* user, const char* password, std::string& why) const;
  // The stored hash a refused name is checked against, so that every refusal costs the same.
  StoredHash standInHash(std::string& hash) const;
  // The file the stored hashes are read from.
  std::string const& passwordSource() const {
    return settings.passwordFile.empty() ? settings.shadowFile : settings.passwordFile;
  }
  // Counts a connection in as logged in: false when the logged-in ones are at their limit.
  bool markLoggedIn() {
    if (loggedIn.fetch_add(1) < settings.maxConnections) return true;
    loggedIn.fetch_sub(1);
    return false;
  }
  // Whether a new connection from `source` gets a thread (the caller holds `lock`); null admits
  // (`fromReserve` then says whether the reserve of addresses that logged in lately took it).
  // What would be refused an address that logged in lately, its reserve full too, first does its
  // key exchange without a thread (`silently` says so: the listener keeps it for that); once it
  // has (`keyExchanged`: that connection, not yet started), room is made for it by letting go
  // of that address's own connection not logged in that it has outdone: one admitted before it
  // that is still in its key exchange and whose client has sent no more than an identification
  // line (one whose client has sent nothing first, then the longest silent, the oldest among
  // equals); else one silent for half a second or more or past its key exchange's time (one
  // that never asked to log in and silent longest first, the oldest among equals): the new one
  // takes its place. So only a connection past its key exchange makes another give way, and
  // never one younger than it or one whose client is in its key exchange.
  // `silently` after a key exchange: every one of them keeps its place.
  const char* admission(std::string const& source, bool& fromReserve, bool& silently,
                        Connection const* keyExchanged = nullptr);
  // The connection let go for a newer one of `source` (the caller holds `lock`), or null;
  // `allAnswering` then says whether that is because each of them keeps its place.
  // `keyExchanged`: the newer one when it is past its key exchange (see admission()).
  Connection* makeRoomAt(std::string const& source, bool& allAnswering, Connection const* keyExchanged = nullptr);
  // "Connection from ... not logged in let go for a newer one of its address (N let go since
  // the last report)", at most one line every 10 s (the caller holds `lock`).
  void reportLetGo(std::string const& source);
  // Connections let go for newer ones, reported at most once a while.
  // Copies of the sockets of connections let go by the admission just made, with how long the
  // listener holds each (the listener's thread only, under `lock`).
  std::vector<std::pair<int, std::chrono::milliseconds>> letGoCopies;
  std::chrono::steady_clock::time_point letGoReported{};
  unsigned letGoUnreported = 0;
  void reportRefusal(std::string const& source, const char* why);
  // A failed accept (descriptors run out, say), said at most once a while with the count since;
  // true when the listener is to pause (the connection stays queued and poll would find it again
  // at once). Called by the listener's thread only.
  bool reportAcceptFailure(int error);
  std::chrono::steady_clock::time_point acceptFailureReported{};
  unsigned acceptFailuresUnreported = 0;
  bool keyAuthorised(const char* user, ssh_key key) const {
    for (auto const& k : keys) {
      if (k.first == user && ssh_key_cmp(k.second, key, SSH_KEY_CMP_PUBLIC) == 0) return true;
    }
    return false;
  }
  void listen();
  void reap();
};

// One client connection on a thread of its own: the SSH handshake, then the relay between the
// client and the library's end of a socket pair, while a helper thread runs the library's hello.
class Connection {
 public:
  // `socket`: the client's socket an SSH session holds (-1 for a plain connection).
  Connection(Transport& transport, ssh_session ssh, int plainFd, std::string source, bool fromReserve = false,
             int socket = -1)
      : t_(transport),
        ssh_(ssh),
        plainFd_(plainFd),
        source_(std::move(source)),
        network_(networkOf(source_)),
        fromReserve_(fromReserve),
        loggedIn_(ssh == nullptr),
        socket_(socket) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~Connection() {
    closeOwnSocket();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }
  // Before its thread starts: the copy of the client's socket the listener asks and shuts (see
  // ownSocket_); without one the connection is never let go (it ends by itself).
  void copySocket();
  // 0, or the error number when its thread cannot be started (nothing of it runs then).
  int start() {
    return thread_.start([this] {
      (void)pthread_setname_np(pthread_self(), "nc-connection");
      run();
    });
  }
  void poke() {
    char byte = 1;
    if (wake_[1] >= 0) (void)::write(wake_[1], &byte, 1);
  }
  // `sessionEnded`: the close ends the NETCONF session in order (kill-session), not the server's stop.
  void askClose(bool sessionEnded = false) {
    if (sessionEnded) closedInOrder_ = true;
    closeAsked_ = true;
    poke();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool finished() const { return finished_.load(); }
  // Its relay has ended (the library may still be giving up its hello).
  bool relayOver() const { return relayOver_.load(); }
  bool loggedIn() const { return loggedIn_.load(); }
  // Counted among the connections not logged in yet of its address: not while a refused
  // password's answer is held (the source's room is for its next connection, an operator's
  // behind the same address); the held ones count against the bound of all connections.
  // Nor once it has given its socket up (it is ending: its room is free in a moment).
  bool pending() const { return !loggedIn_.load() && !refusalHeld_.load() && !socketGivenUp_.load(); }
  bool fromReserve() const { return fromReserve_; }
  // Before its thread starts: whether it was admitted from the reserve (one that waited for its
  // key exchange without a thread learns it when it gets its place).
  void setFromReserve(bool fromReserve) { fromReserve_ = fromReserve; }
  // Its key exchange is done (a connection past it is let go only as one that logs in).
  bool keyExchanged() const { return keyExchanged_.load(); }
  // The key exchange without a thread (the listener runs it, every place of the address being
  // kept): the start (false when the session cannot be set up for it), then each step, SSH_OK
  // once it is done (the session and its socket blocking again, as the thread's own key exchange
  // leaves them), SSH_AGAIN while under way, SSH_ERROR when it failed (the library says why).
  bool startKeyExchangeWithoutThread();
  int continueKeyExchangeWithoutThread();
  // The client's socket and whether the library holds output for it (the listener's poll).
  int sessionFd() const { return ssh_ != nullptr ? ssh_get_fd(ssh_) : -1; }
  bool outputPending() const { return ssh_ != nullptr && (ssh_get_poll_flags(ssh_) & SSH_WRITE_PENDING) != 0; }
  // A connection whose thread never started: its session (and the client's socket) freed.
  void dropWithoutThread();
  // The same past its key exchange: the client told `why` in the session's disconnect first.
  void disconnectWithoutThread(const char* why);
  // Makes the session's next packet go out at once (the listener's thread, never waiting).
  void sayableAtOnce();
  // How far the client has come (the kernel's count of the socket); false once the socket is
  // given up or cannot be asked. Any thread.
  bool progress(ClientProgress& out);
  // Lets the connection go before its login to make room for a newer one of its address: one
  // whose client has asked to log in ends its login within a tenth of a second, the client told
  // why (kLetGoText: in a banner before a login request's refusal, and in the disconnect); any
  // other has its socket shut for reading, so its key exchange or login fails at once, the
  // client told nothing. Its thread ends. `copy` is a copy of the socket (-1 when none could
  // be made) for the caller to hold the client a while before the close. False (nothing done)
  // once it logged in or gave its socket up. Any thread.
  bool letGo(int& copy);
  // Let go (and not yet finished): no longer counted among the connections not logged in.
  bool lettingGo() const { return lettingGo_.load(); }
  // The client has sent a login request (a password or a public key).
  bool askedToLogIn() const { return askedToLogIn_.load(); }
  std::chrono::steady_clock::time_point admittedAt() const { return admittedAt_; }
  std::string const& source() const { return source_; }
  std::string const& network() const { return network_; }
  std::uint32_t sessionId() const { return sessionId_.load(); }

 private:
  void run();
  bool handshake();
  void readyToSayWhy(ssh_event event, const char* why);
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
  // Sleeps until an event or a deadline: the reply's wait, or `until` when one is given.
  void waitForEvents(std::chrono::steady_clock::time_point until = {});
  void checkLibraryReply();
  // True (with its line) when the library's session has ended and the client has taken none of
  // the replies still owed to it within the reply wait: the connection is closed then.
  bool repliesLeftUntaken();
  void refuse(std::string const& messageId, const char* tag, std::string const& text, bool thenClose,
              const char* badAttribute = nullptr, const char* badElement = nullptr);
  void endInput(const char* why) {
    if (inputEnded_) return;
    inputEnded_ = true;
    ENB_LOG_INFO(kTransportLog, "Session %u: input ended (%s)", sessionId(), why);
  }

  // SSH server callbacks (userdata: the connection).
  static int onPassword(ssh_session, const char* user, const char* password, void* self);
  static int onPublicKey(ssh_session, const char* user, ssh_key key, char state, void* self);
  static ssh_channel onChannelOpen(ssh_session session, void* self);
  static int onSubsystem(ssh_session, ssh_channel channel, const char* subsystem, void* self);
  int loggedInAs(const char* user);
  // Sends `why` to the client as a login banner (shown before the login's answer).
  void sayInBanner(const char* why);
  void holdRefusal(std::chrono::steady_clock::time_point until);
  // The failed logins a connection may have: the last one ends it.
  static constexpr unsigned kMaxLoginAttempts = 6;
  bool attemptsUsedUp() const { return loginAttempts_ >= kMaxLoginAttempts; }

  Transport& t_;
  ssh_session ssh_;
  int plainFd_;
  const std::string source_;   // the client's address
  const std::string network_;  // its IPv6 /64 (an IPv4 address: itself)
  bool fromReserve_;           // admitted from the reserve of addresses that logged in lately
  std::atomic<bool> loggedIn_;  // a plain connection has no login
  // The client's socket while the session holds it (-1 once given up), and whether the
  // connection was let go: both, and the login's mark, change under socketLock_, so that a
  // connection is never let go once logged in and its socket never shut once closed.
  std::mutex socketLock_;
  int socket_;
  // Once the connection has a thread, socket_ is a copy of its own: the SSH library closes the
  // client's socket itself when the connection fails, on that thread, and the number may then
  // name a newer connection's socket; the copy always names this client's. Closed at the login
  // (no longer asked for) or when the session gives the socket up.
  bool ownSocket_ = false;
  void closeOwnSocket();
  std::atomic<bool> lettingGo_{false};
  bool saysWhy_ = false;  // the login ended with the client told why (the disconnect's text set)
  std::atomic<bool> askedToLogIn_{false};
  std::atomic<bool> keyExchanged_{false};
  int socketFlags_ = 0;  // the socket's flags before a key exchange without a thread
  bool setServerCallbacks();
  const std::chrono::steady_clock::time_point admittedAt_ = std::chrono::steady_clock::now();
  // Gives the socket up (before the session closes it): letGo() no longer touches it.
  void giveUpSocket();
  std::atomic<bool> refusalHeld_{false};  // a refused password's answer is held
  std::atomic<bool> socketGivenUp_{false};  // the SSH session is closing the client's socket
  bool countedIn_ = false;      // counted in the transport's logged-in connections
  bool noRoom_ = false;         // logged in while the logged-in connections were at their limit
  std::chrono::steady_clock::time_point loginDeadline_{};
  LoginTap tap_;
  ssh_channel channel_ = nullptr;
  bool authenticated_ = false;
  bool subsystem_ = false;
  unsigned loginAttempts_ = 0;
  unsigned signedKeysHandedOn_ = 0;  // signed public-key requests the library handed to onPublicKey
  bool loginOver_ = false;  // the handshake has ended: what the client still asks is refused
  std::string user_ = "plain";
  ssh_server_callbacks_struct serverCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};

  std::unique_ptr<ClientStream> stream_;
  int wake_[2] = {-1, -1};
  int ours_ = -1;  // our end of the socket pair
  NcThread thread_;
  std::atomic<bool> closeAsked_{false};
  std::atomic<bool> closedInOrder_{false};  // the close asked ends the session in order
  std::atomic<bool> finished_{false};
  std::atomic<bool> relayOver_{false};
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
  std::chrono::steady_clock::time_point handedAt_;  // when the request in flight was handed on
  std::string inFlightRequest_;  // the request in flight as the client sent it ("" for none)
  // Since when the client has taken none of the replies owed to it after the library's end
  // (the epoch while it takes them, or nothing is owed, or the library is there).
  std::chrono::steady_clock::time_point untakenSince_;
  bool helloIn_ = false, helloOut_ = false, versionKnown_ = false;
  bool inputEnded_ = false, closeAfterReplies_ = false, libraryGone_ = false, broken_ = false;
  bool inputEndedInOrder_ = false;  // the client's input ended between messages
  bool noSession_ = false;          // the library's hello gave no session (its end is closed)
  bool progress_ = false;      // something was read, moved or written in this pass
  bool flushPending_ = false;  // the SSH library holds output for the socket
};

}  // namespace NetConf
