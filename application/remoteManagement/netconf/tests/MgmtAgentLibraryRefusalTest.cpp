// The agent when the SSH or NETCONF library refuses one step of a connection (what a failed
// allocation gives): that connection ends at once, with its line, nothing of it is left behind,
// and the next client is served. The library calls are interposed in this program: each one
// calls the library's own unless the test has asked its next call (or the one after) to fail,
// so each refusal comes exactly where the test puts it. The library's poll is interposed too: it
// may name an event of a kind the session loop does not expect, and libyang's making of a node,
// so that an error the agent replies with cannot be made. The system's own calls too: a thread
// the system cannot start (out of threads or memory), a file of stored passwords that cannot be
// opened (out of descriptors), a listener's mode that cannot be set.

// The library's SSH events are named only with its SSH part.
#define NC_ENABLED_SSH
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <libnetconf2/session_server.h>
#include <libssh/libssh.h>
#include <libyang/libyang.h>
#include <libssh/server.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcServer.h"
#include "application/remoteManagement/netconf/module/NcSessions.h"
#include "LoginClients.h"
#include "NcTestHarness.h"
#include "tests/support/TestSupport.h"

namespace {

const bool kAgentWithServers = nctest::addAgentWithServers();

// A failure asked of an interposed call: after `pass` more calls go through, the next fails.
class Refusal {
 public:
  void ask(int pass) { left_.store(pass); }
  // True for the call that is to fail (each other call goes through).
  bool take() {
    int n = left_.load();
    while (n >= 0 && !left_.compare_exchange_weak(n, n - 1)) {
    }
    return n == 0;
  }
  bool taken() const { return left_.load() < 0; }

 private:
  std::atomic<int> left_{-1};
};

Refusal gEventNew;
Refusal gEventAdd;
Refusal gSshNew;
Refusal gAcceptFd;
Refusal gAcceptFdTaken;  // the library took the socket, then failed
Refusal gAddSession;
std::atomic<int> gEventsMade{0};  // made by the SSH library and not freed yet
// libyang refusing the next rpc-error the NETCONF library makes (what a failed allocation gives).
Refusal gErrorNode;
// The library's poll naming an rpc event as another kind of event (after the rpc was answered).
Refusal gEventKind;
std::atomic<int> gEventKindGiven{0};

// A refusal of a call made by a thread of a given name only (others go through uncounted).
class NamedRefusal {
 public:
  void ask(const char* threadName, int pass) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      name_ = threadName;
    }
    refusal_.ask(pass);
  }
  bool take() {
    char name[16] = "";
    (void)pthread_getname_np(pthread_self(), name, sizeof(name));
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (name_ != name) return false;
    }
    return refusal_.take();
  }
  bool taken() const { return refusal_.taken(); }

 private:
  std::mutex lock_;
  std::string name_;
  Refusal refusal_;
};

// The system refusing a thread (EAGAIN: out of threads) asked by a thread of a given name.
NamedRefusal gThreadStart;
// The listener's thread refusing the non-blocking mode of its listening socket.
NamedRefusal gListenerMode;
// Opens of the file of stored passwords fail (EMFILE: out of descriptors) while set.
std::atomic<bool> gPasswordsUnreadable{false};

// This thread's name (the creator a thread refusal is asked for).
std::string ownThreadName() {
  char name[16] = "";
  (void)pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// The refusal of the listener's mode is asked before the agent starts (the environment starts
// it after the static objects are made).
const bool kListenerModeRefused = (gListenerMode.ask("nc-listener", 0), true);

template <typename F>
F library(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssh_event ssh_event_new(void) {
  static auto const next = library<ssh_event (*)(void)>("ssh_event_new");
  ssh_event event = gEventNew.take() ? nullptr : next();
  if (event != nullptr) gEventsMade.fetch_add(1);
  return event;
}

extern "C" void ssh_event_free(ssh_event event) {
  static auto const next = library<void (*)(ssh_event)>("ssh_event_free");
  if (event != nullptr) gEventsMade.fetch_sub(1);
  next(event);
}

extern "C" int ssh_event_add_session(ssh_event event, ssh_session session) {
  static auto const next = library<int (*)(ssh_event, ssh_session)>("ssh_event_add_session");
  return gEventAdd.take() ? SSH_ERROR : next(event, session);
}

extern "C" ssh_session ssh_new(void) {
  static auto const next = library<ssh_session (*)(void)>("ssh_new");
  return gSshNew.take() ? nullptr : next();
}

extern "C" int ssh_bind_accept_fd(ssh_bind bind, ssh_session session, socket_t fd) {
  static auto const next = library<int (*)(ssh_bind, ssh_session, socket_t)>("ssh_bind_accept_fd");
  if (gAcceptFd.take()) return SSH_ERROR;
  int taken = next(bind, session, fd);
  return gAcceptFdTaken.take() ? SSH_ERROR : taken;
}

extern "C" int nc_ps_add_session(struct nc_pollsession* ps, struct nc_session* session) {
  static auto const next = library<int (*)(nc_pollsession*, nc_session*)>("nc_ps_add_session");
  return gAddSession.take() ? -1 : next(ps, session);
}

extern "C" LY_ERR lyd_new_opaq2(struct lyd_node* parent, const struct ly_ctx* ctx, const char* name, const char* value,
                                const char* prefix, const char* module_ns, struct lyd_node** node) {
  static auto const next =
      library<LY_ERR (*)(lyd_node*, const ly_ctx*, const char*, const char*, const char*, const char*, lyd_node**)>(
          "lyd_new_opaq2");
  if (name != nullptr && std::strcmp(name, "rpc-error") == 0 && gErrorNode.take()) return LY_EMEM;
  return next(parent, ctx, name, value, prefix, module_ns, node);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  static auto const next = library<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  return gThreadStart.take() ? EAGAIN : next(thread, attributes, start, argument);
}

// This program, as the agent in it, is built with 64-bit file offsets: its opens and fcntl
// calls are those of the 64-bit names.
extern "C" FILE* interposedFopen64(const char* path, const char* mode) __asm__("fopen64");
extern "C" FILE* interposedFopen64(const char* path, const char* mode) {
  static auto const next = library<FILE* (*)(const char*, const char*)>("fopen64");
  if (gPasswordsUnreadable.load() && path != nullptr && nctest::rootPath("/etc/netconf/passwords") == path) {
    errno = EMFILE;
    return nullptr;
  }
  return next(path, mode);
}

extern "C" int interposedFcntl64(int fd, int command, ...) __asm__("fcntl64");
extern "C" int interposedFcntl64(int fd, int command, ...) {
  static auto const next = library<int (*)(int, int, ...)>("fcntl64");
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (command == F_SETFL && gListenerMode.take()) {
    errno = EINVAL;
    return -1;
  }
  return next(fd, command, argument);
}

extern "C" int nc_ps_poll(struct nc_pollsession* ps, int timeout, struct nc_session** session) {
  static auto const next = library<int (*)(nc_pollsession*, int, nc_session**)>("nc_ps_poll");
  int r = next(ps, timeout, session);
  return (r & NC_PSPOLL_RPC) != 0 && gEventKind.take() ? gEventKindGiven.load() : r;
}

namespace {

using Clock = std::chrono::steady_clock;
using nctest::readUpTo;

// One get in a session of its own: its result (nc_client.py's JSON).
std::string getInASession() { return nctest::client(nctest::steps({nctest::getStep(nctest::internal("<timers/>"))})); }

// The descriptors this process holds (the agent runs in it).
unsigned openDescriptors() {
  unsigned n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Waits (30 s at most) until this process holds no more than `count` descriptors.
bool descriptorsBackTo(unsigned count) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (openDescriptors() > count) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Waits (30 s at most) until the polls made and not freed are no more than `count`.
bool eventsBackTo(int count) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (gEventsMade.load() > count) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool answered(std::string const& result) { return result.find("\"ok\": true") != std::string::npos; }

// Waits (30 s at most) until the agent's log holds `text`.
bool logged(std::string const& text) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (nctest::agentLog().find(text) == std::string::npos) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Whether the agent ends the TCP connection `fd` (read gives its end or a reset) within 30 s.
bool endedByTheAgent(int fd) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char drop[4096];
    if (read(fd, drop, sizeof(drop)) <= 0) return true;
  }
  return false;
}

// Each refused step of the SSH library's accept: the connection is closed at once (before any
// banner: the client reads its end, not the login time's), and the next client logs in.
TEST(MgmtAgentLibraryRefusal, AConnectionTheSshLibraryCannotTakeIsClosedAtOnce) {
  struct Case {
    const char* what;
    Refusal& refusal;
  } const cases[] = {
      {"no SSH session could be made", gSshNew},
      {"the accept refused before it took the socket", gAcceptFd},
      {"the accept refused after it took the socket", gAcceptFdTaken},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    c.refusal.ask(0);
    int fd = nctest::connectFrom("127.0.0.1");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(endedByTheAgent(fd));
    close(fd);
    EXPECT_TRUE(c.refusal.taken());
    c.refusal.ask(-1);
    EXPECT_TRUE(answered(getInASession())) << "the next client";
  }
}

// How often the agent's log holds `text` so far.
std::size_t timesLogged(std::string const& text) {
  std::string log = nctest::agentLog();
  std::size_t n = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// Waits (30 s at most) until the agent's log holds `text` more than `before` times.
bool loggedAgain(std::string const& text, std::size_t before) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (timesLogged(text) <= before) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A login whose poll cannot be made (none made, or the connection not added to it) ends before
// its session, said in the log; a session whose own poll cannot be made is served all the same
// (its window waits are the poll's only use), and its end frees only what was made; the next
// session, every poll made, frees them all at its end.
TEST(MgmtAgentLibraryRefusal, APollThatCannotBeMadeEndsOnlyTheLoginThatNeededIt) {
  struct Case {
    const char* what;
    Refusal& refusal;
  } const cases[] = {
      {"no poll made", gEventNew},
      {"the connection not added to the poll made", gEventAdd},
  };
  const std::string line = "SSH connection ended before its NETCONF session: no poll could be made for its login";
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t before = timesLogged(line);
    int events = gEventsMade.load();
    c.refusal.ask(0);
    std::string refused = getInASession();
    EXPECT_NE(refused.find("connect-error"), std::string::npos) << refused;
    EXPECT_TRUE(loggedAgain(line, before));
    EXPECT_TRUE(c.refusal.taken());
    EXPECT_TRUE(eventsBackTo(events)) << gEventsMade.load() << " polls not freed after the refused login, " << events << " before";

    c.refusal.ask(1);  // the login's poll is made, its session's stream's is not
    std::string served = getInASession();
    EXPECT_TRUE(answered(served)) << served;
    EXPECT_TRUE(c.refusal.taken());
    EXPECT_TRUE(eventsBackTo(events)) << gEventsMade.load() << " polls not freed after the session, " << events << " before";
    c.refusal.ask(-1);
    EXPECT_TRUE(answered(getInASession())) << "the next client";
    // Its login's poll and its stream's both made: both freed at its end.
    EXPECT_TRUE(eventsBackTo(events)) << gEventsMade.load() << " polls not freed after the next client's session, " << events
                                      << " before";
  }
}

// A session the library's poll set cannot take ends right after the hellos, its request not
// answered (a raw client: it reads the agent's hello, then the connection's end), said in the
// log, and is forgotten (its descriptors closed): with one session served at a time, the next
// client is served.
TEST(MgmtAgentLibraryRefusal, ASessionThePollSetCannotTakeEndsAndLeavesNoSessionBehind) {
  unsigned before = openDescriptors();
  gAddSession.ask(0);
  std::string refused = nctest::client(
      R"([{"op": "raw-session", "messages": ["<rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><get/></rpc>"]}])");
  EXPECT_NE(refused.find("<hello "), std::string::npos) << refused;
  EXPECT_NE(refused.find(R"({"ok": true, "xml": "", "wellformed": )"), std::string::npos) << "the get answered: " << refused;
  EXPECT_TRUE(logged("Could not add netconf session to poller"));
  EXPECT_TRUE(gAddSession.taken());
  EXPECT_EQ(NetConf::sessionsOpen(), 0u);
  EXPECT_TRUE(descriptorsBackTo(before)) << openDescriptors() << " descriptors, " << before << " before";
  gAddSession.ask(-1);
  std::string served = getInASession();
  EXPECT_TRUE(answered(served)) << served;
}

// A refusal the agent's own operation cannot make (the error's node not made: a failed
// allocation) is answered as the library answers an operation that gives no reply, and nothing
// else is made of the error that is not there (no complaint of the libraries in the log); the
// session answers its next request (a raw client, each reply read by lxml).
TEST(MgmtAgentLibraryRefusal, ARefusalWhoseErrorCannotBeMadeLeavesTheSessionServed) {
  const std::size_t logAt = nctest::agentLog().size();
  gErrorNode.ask(0);
  // An unlock by a session that holds no lock (refused operation-failed), then a get.
  std::string out = nctest::client(
      R"([{"op": "raw-session", "messages": ["<rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)"
      R"(<unlock><target><running/></target></unlock></rpc>", "<rpc message-id=\"2\" )"
      R"(xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><get><filter type=\"subtree\"><enb-internal )"
      R"(xmlns=\"http://www.orvanta.com/ns/yang/orvanta-enb-internal\"><timers/></enb-internal></filter></get></rpc>"]}])");
  EXPECT_TRUE(gErrorNode.taken());
  gErrorNode.ask(-1);
  std::size_t unlock = out.find(R"("wellformed": "", "message-id": "1")");
  EXPECT_NE(unlock, std::string::npos) << out;
  EXPECT_NE(out.rfind("<error-tag>operation-failed</error-tag>", unlock), std::string::npos) << out;
  EXPECT_NE(out.find(R"("wellformed": "", "message-id": "2")"), std::string::npos) << out;
  EXPECT_NE(out.find("<data"), std::string::npos) << "the get after it: " << out;
  std::string log = nctest::agentLog().substr(logAt);
  EXPECT_EQ(log.find("invalid argument"), std::string::npos) << log;
}

// An event of the library's poll that the session loop does not know (an SSH message, which
// its descriptor sessions never give), or a reply error alone, is said in the log as such; the
// session is not taken for ended: its next request is answered too (a raw client, each reply
// read by lxml).
TEST(MgmtAgentLibraryRefusal, AnEventOfAnotherKindIsSaidAndItsSessionGoesOn) {
  struct Case {
    const char* what;
    int event;
    const char* line;  // after "Session <id>:" when it names the session
    bool named;
  } const cases[] = {
      {"an SSH message", NC_PSPOLL_SSH_MSG, "An unhandled request came in", false},
      {"a reply error alone", NC_PSPOLL_REPLY_ERROR, ":  event reply error", true},
  };
  // A get of the timers (JSON, quotes escaped).
  const std::string get = R"("<rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><get><filter )"
                          R"(type=\"subtree\"><enb-internal xmlns=\"http://www.orvanta.com/ns/yang/orvanta-enb-internal\">)"
                          R"(<timers/></enb-internal></filter></get></rpc>")";
  auto times = [](std::string const& text, std::string const& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t logAt = nctest::agentLog().size();
    gEventKindGiven.store(c.event);
    gEventKind.ask(0);
    std::string out = nctest::client(R"([{"op": "raw-session", "messages": [)" + get + ", " + get + "]}]");
    EXPECT_TRUE(gEventKind.taken());
    gEventKind.ask(-1);
    std::size_t idAt = out.find("<session-id>");
    ASSERT_NE(idAt, std::string::npos) << out;
    std::string id = out.substr(idAt + 12, out.find("</session-id>", idAt) - idAt - 12);
    // Each reply read by lxml, its message-id found, its data there.
    EXPECT_EQ(times(out, R"("wellformed": "", "message-id": "1")"), 2) << out;
    EXPECT_EQ(times(out, "<data"), 2) << "both gets answered: " << out;
    std::string line = c.named ? "Session " + id + c.line : std::string(c.line);
    EXPECT_TRUE(logged(line)) << nctest::agentLog().substr(logAt);
    EXPECT_TRUE(logged("Session " + id + ":  event new RPC")) << "the second get: " << nctest::agentLog().substr(logAt);
    EXPECT_TRUE(logged("Closing session " + id + ", reason = ")) << nctest::agentLog().substr(logAt);
    std::string log = nctest::agentLog().substr(logAt);
    EXPECT_LT(log.find(line), log.find("Session " + id + ":  event new RPC")) << "not removed at the first event: " << log;
  }
}

// Waits (60 s at most) until the agent listens again on its port.
bool listening() {
  for (int i = 0; i < 1200; ++i) {
    if (enbtest::portAcceptsConnections("127.0.0.1", nctest::port(), 100)) return true;
    usleep(50000);
  }
  return false;
}

// A thread the system cannot start at the module's start (the listener's, the network one)
// makes the start fail saying why, after "Could not create thread !!!!", with nothing thrown
// (the program then ends with that reason); started again, the module serves.
TEST(MgmtAgentLibraryRefusal, AThreadTheSystemCannotStartAtTheModulesStartFailsTheStartSayingWhy) {
  struct Case {
    const char* what;
    int pass;  // the module's start asks for the notice sender, the listener, the network thread
    const char* reason;
  } const cases[] = {
      {"the listener's thread", 1, "the listener's thread could not be started: "},
      {"the network thread", 2, "the network thread could not be started: "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    NetConf::stopNetconfModule();
    const std::size_t before = timesLogged("Could not create thread !!!!");
    gThreadStart.ask(ownThreadName().c_str(), c.pass);
    EXPECT_EQ(NetConf::startNetconfModule(), GBL::RESULT_FAILURE);
    EXPECT_TRUE(gThreadStart.taken());
    gThreadStart.ask("", -1);
    EXPECT_EQ(NetConf::startFailure(), c.reason + std::string(std::strerror(EAGAIN)));
    EXPECT_TRUE(loggedAgain("Could not create thread !!!!", before));
    EXPECT_FALSE(enbtest::portAcceptsConnections("127.0.0.1", nctest::port(), 100)) << "a listener left open";
    NetConf::stopNetconfModule();
    ASSERT_EQ(NetConf::startNetconfModule(), GBL::RESULT_SUCCESS);
    ASSERT_TRUE(listening()) << nctest::agentLog();
    EXPECT_TRUE(answered(getInASession())) << "the next client";
  }
}

// A thread the system cannot start for a client (its connection's, or the one that runs its
// NETCONF hello) refuses that client only, after "Could not create thread !!!!" and the alert:
// a connection refused at the accept is told why in the clear; the agent goes on and the next
// client is served.
TEST(MgmtAgentLibraryRefusal, AThreadTheSystemCannotStartForAClientRefusesThatClientOnly) {
  struct Case {
    const char* what;
    const char* creator;
    const char* alert;
  } const cases[] = {
      {"the connection's thread", "nc-listener", "Failed to start the thread of a connection: "},
      {"the thread of its hello", "nc-connection", "Failed to start the hello thread of a connection: "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string alert = c.alert + std::string(std::strerror(EAGAIN));
    const std::size_t errors = timesLogged("Could not create thread !!!!"), alerts = timesLogged(alert);
    gThreadStart.ask(c.creator, 0);
    if (std::string(c.creator) == "nc-listener") {
      int fd = nctest::connectFrom("127.0.0.1");
      ASSERT_GE(fd, 0);
      std::string got = readUpTo(fd);
      close(fd);
      EXPECT_EQ(got.compare(0, 8, "SSH-2.0-"), 0) << got;
      EXPECT_NE(got.find("the server cannot take a connection now"), std::string::npos) << got;
    } else {
      EXPECT_FALSE(answered(getInASession()));
    }
    EXPECT_TRUE(gThreadStart.taken());
    gThreadStart.ask("", -1);
    EXPECT_TRUE(loggedAgain("Could not create thread !!!!", errors));
    EXPECT_TRUE(loggedAgain(alert, alerts)) << nctest::agentLog();
    EXPECT_TRUE(answered(getInASession())) << "the next client";
  }
}

// The file of stored passwords that cannot be opened (no descriptor to spare) refuses the
// login saying so and why, for the operator's own name as for any other; it is no wrong
// password (neither said as one nor counted towards the login back-off), and the next login
// gets in.
TEST(MgmtAgentLibraryRefusal, PasswordsThatCannotBeReadRefuseTheLoginSayingWhyAndAreNoWrongPassword) {
  const std::string line = "Login refused: the stored passwords (" + nctest::rootPath("/etc/netconf/passwords") +
                           ") cannot be read: " + std::strerror(EMFILE);
  const std::size_t unreadable = timesLogged(line), wrong = timesLogged("Invalid username/password combination");
  gPasswordsUnreadable = true;
  std::string refused = getInASession();
  std::string stranger = nctest::client(nctest::steps({nctest::getStep(nctest::internal("<timers/>"))}), "nobody", "x");
  gPasswordsUnreadable = false;
  EXPECT_FALSE(answered(refused)) << refused;
  EXPECT_FALSE(answered(stranger)) << stranger;
  EXPECT_TRUE(loggedAgain(line, unreadable + 1)) << nctest::agentLog();
  EXPECT_EQ(timesLogged("Invalid username/password combination"), wrong) << "said as a wrong password";
  EXPECT_TRUE(answered(getInASession())) << "the login after";
}

// The listener whose non-blocking mode cannot be set says so with the reason, and accepts all
// the same (its poll comes before each accept).
TEST(MgmtAgentLibraryRefusal, AListenersModeThatCannotBeSetIsSaidWithItsReason) {
  ASSERT_TRUE(kListenerModeRefused);
  EXPECT_TRUE(gListenerMode.taken());
  EXPECT_TRUE(logged(std::string("fcntl F_SETFL failed: ") + std::strerror(EINVAL))) << nctest::agentLog();
  EXPECT_TRUE(answered(getInASession()));
}

}  // namespace

// The transport's own run, asked beside the module's: the cases below use it alone.
#include "application/remoteManagement/netconf/module/NcTransport.h"
#include "ClosingTransport.h"

namespace {

// A run whose listener's thread the system refuses answers false with the refusal's reason in
// errno, whatever errno held before: that reason is the one the module's start tells.
TEST(MgmtAgentLibraryRefusal, ARunWhoseListenerCannotStartLeavesTheReasonInErrno) {
  NetConf::Transport* transport = nctest::openClosingTransport();
  ASSERT_NE(transport, nullptr);
  gThreadStart.ask(ownThreadName().c_str(), 0);
  errno = EDOM;
  const bool ran = NetConf::runTransport(transport);
  const int reason = errno;
  EXPECT_TRUE(gThreadStart.taken());
  gThreadStart.ask("", -1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(reason, EAGAIN) << std::strerror(reason);
  NetConf::freeTransport(transport);
}

}  // namespace
