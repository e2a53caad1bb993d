// The server's life: created on its model and transport, the poll of the library's sessions
// (admitted by the transport's connection threads, removed when they end), the stop in order,
// and the module's start and stop.
#define NC_ENABLED_SSH
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include "application/remoteManagement/netconf/NcServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalNetconfConfig.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "NcServerParts.h"
#include "NcSessions.h"
#include "NcThread.h"
#include "NcTransport.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
std::atomic<std::uint64_t> gResponseWaitUs{10000000};

// Why the module's start failed: the first reason, for the program's line on standard error.
std::mutex gStartFailureLock;
std::string gStartFailure;

void noteStartFailure(std::string const& reason) {
  std::lock_guard<std::mutex> guard(gStartFailureLock);
  if (gStartFailure.empty()) gStartFailure = reason;
}
}  // namespace

std::string startFailure() {
  std::lock_guard<std::mutex> guard(gStartFailureLock);
  return gStartFailure;
}

std::uint64_t responseWaitUs() { return gResponseWaitUs.load(); }

namespace {

const char* termReasonText(NC_SESSION_TERM_REASON reason) {
  switch (reason) {
    case NC_SESSION_TERM_ERR: return "error return code for function getting the session termination reason";
    case NC_SESSION_TERM_NONE: return "session still running";
    case NC_SESSION_TERM_CLOSED: return "closed by client in a normal fashion";
    case NC_SESSION_TERM_KILLED: return "session was terminated by <kill-session> operation";
    case NC_SESSION_TERM_DROPPED: return "transport layer connection was unexpectedly closed";
    case NC_SESSION_TERM_TIMEOUT: return "terminated because of inactivity";
    case NC_SESSION_TERM_BADHELLO: return "<hello> message was invalid";
    default: return "UNKNOWN REASON";
  }
}

// Guards the poll set's membership (admitted from the connection threads, removed by the poll).
std::mutex gPollLock;

// Wakes the session loop's wait: a session was admitted, or the server stops.
void wake(NetconfServerContext& s) {
  char byte = 1;
  if (s.wake[1] >= 0) (void)!::write(s.wake[1], &byte, 1);
}

void freePlainData(void* data) {
  if (data == nullptr) return;
  int fd = *static_cast<int*>(data);
  if (fd >= 0) close(fd);
  delete static_cast<int*>(data);
}

// Adds an accepted session to the poll, as served or, past the sessions served at once, as
// refused. Null is ignored. Called by the transport's connection threads.
void admit(NetconfServerContext& s, nc_session* session) {
  if (session == nullptr) return;
  std::uint32_t id = nc_session_get_id(session);
  // Admitting a session is the serving loop's accept step: its lines are handleRequests'.
#define ADMIT_LOG(level, ...) \
  ENB_LOG_AS("handleRequests", kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)
  ADMIT_LOG(INFO, "New Netconf session accepted");
  {
    std::lock_guard<std::mutex> guard(gPollLock);
    unsigned served = sessionsOpen() - sessionsRefused();
    bool refused = served >= s.maxSessions;
    if (refused) ENB_LOG_WARN(kLog, "Session %u refused: %u session(s) served at a time", id, s.maxSessions);
    sessionOpened(id, refused);
    if (nc_ps_add_session(s.pollSet, session) == 0) {
      ADMIT_LOG(NOTICE, "Successfull added session %u to poll", id);
      wake(s);
      return;
    }
    sessionClosed(id);
  }
  ADMIT_LOG(ERROR, "Could not add netconf session to poller");
#undef ADMIT_LOG
  nc_session_free(session, freePlainData);
}

void removeSession(NetconfServerContext& s, nc_session* session) {
  std::lock_guard<std::mutex> guard(gPollLock);
  if (nc_ps_del_session(s.pollSet, session) != 0) {
    ENB_LOG_AS("localRemoveSession", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "failed to Remove session from poll");
    return;
  }
  sessionClosed(nc_session_get_id(session));
  // The session's end is its termination step's line.
  ENB_LOG_AS("localTerminateSession", kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
             "Closing session %u, reason = %s", nc_session_get_id(session),
             termReasonText(nc_session_get_term_reason(session)));
  nc_session_free(session, freePlainData);
}

// The library's hello on the library's end of a connection's socket pair.
nc_session* acceptOn(int fd, const char* user) {
  nc_session* session = nullptr;
  if (nc_accept_inout(fd, fd, user, &session) != NC_MSG_HELLO || session == nullptr) {
    ENB_LOG_INFO(kLog, "No NETCONF session: the client's hello did not come or was refused");
    if (session != nullptr) nc_session_free(session, nullptr);
    close(fd);
    return nullptr;
  }
  nc_session_set_data(session, new int(fd));
  return session;
}

GBL::CmnResult openNetconfTransport(NetconfServerContext& s) {
  Settings const& set = settings();
  TransportSettings t;
  t.plain = set.plain;
  t.address = set.address;
  t.port = set.port;
  t.hostKey = set.hostKey;
  t.passwordFile = set.passwordFile;
  t.shadowFile = set.shadowFile;
  t.users = set.users;
  t.authorizedKeys = set.authorizedKeys;
  t.limits = set.limits;
  t.maxConnections = std::max(32u, set.maxSessions + 8);
  t.kexSeconds = set.kexSeconds;
  t.startups = set.startups;
  t.failureDelay = set.failureDelay;
  // A request may wait behind one of every other session served, each answered within the
  // module's response wait (10 s).
  t.replySeconds = 30 + 10 * set.maxSessions;
  NetconfServerContext* server = &s;
  std::string why;
  s.transport =
      openTransport(t,
                    TransportServer{acceptOn, [server](nc_session* session) { admit(*server, session); },
                                    [server](std::string const& request, std::string& reply) {
                                      return mendLibraryRefusal(server->yangContext, request, reply);
                                    }},
                    &why);
  if (s.transport == nullptr) {
    noteStartFailure(why.empty() ? "the NETCONF listener could not be opened" : why);
    return GBL::RESULT_FAILURE;
  }
  setSessionCloser([server](std::uint32_t id) { return closeConnectionOf(server->transport, id); });
  // The line of the listener's own start (plain socket or SSH endpoint).
  if (s.plainSockets) {
    ENB_LOG_NOTICE_AS("localSetupServerSocket", kLog, "Successfully started netconf server on port %u",
                      static_cast<unsigned>(s.port));
  } else {
    ENB_LOG_NOTICE_AS("localStartSSHNetconfServer", kLog, "Successfully started SSH netconf server");
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace

void setResponseWaitForTest(std::uint64_t microseconds) { gResponseWaitUs = microseconds; }

NetconfServerContext* createNetconfServer() {
  loadSettings();
  auto* s = new (std::nothrow) NetconfServerContext();
  if (s == nullptr) {
    ENB_LOG_ERROR(kLog, "Failed to allocate memory for libNetconf2 server");
    return nullptr;
  }
  s->plainSockets = settings().plain;
  s->maxSessions = settings().maxSessions;
  setSessionsServed(s->maxSessions);
  s->port = settings().port;
  s->pollSet = nc_ps_new();
  if (s->pollSet == nullptr || pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ENB_LOG_ERROR(kLog, "Could not setup poll structure or libyang context");
    destroyNetconfServer(s);
    return nullptr;
  }
  if (setupNetconfModel(*s) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to setup Netconf Model");
    noteStartFailure("the YANG modules could not be loaded (NETCONF_MODEL_PATH)");
    destroyNetconfServer(s);
    return nullptr;
  }
  GBL::_DsOrvantaEnbInternal_NetconfConfig_NetConfConfig timeouts{};
  if (DatastoreGen::DDOrvantaEnbInternalNetconfConfigInterface::get().getBase()->getNetconfConfig(timeouts, nullptr) !=
      GBL::RESULT_SUCCESS) {
    timeouts.helloMessageTimeout = 20;
    timeouts.sessionIdleTimeout = 600;
    ENB_LOG_WARN(kLog,
                 "failed to get netconf configuration from datastore, using default values : helloMessageTimeout = "
                 "%u, sessionIdleTimeout = %u",
                 static_cast<unsigned>(timeouts.helloMessageTimeout), static_cast<unsigned>(timeouts.sessionIdleTimeout));
  }
  nc_server_set_hello_timeout(timeouts.helloMessageTimeout);
  nc_server_set_idle_timeout(settings().idleSet ? static_cast<std::uint16_t>(settings().idleSeconds)
                                                : timeouts.sessionIdleTimeout);
  if (openNetconfTransport(*s) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to start netconf server");
    destroyNetconfServer(s);
    return nullptr;
  }
  ENB_LOG_NOTICE(kLog,
                 "Successfully created a Netconf Server Instance using libNetConf2, max nunber of simultaneous "
                 "sessions = %u, connections are %ssecured",
                 s->maxSessions, s->plainSockets ? "not " : "");
  return s;
}

int netconfServerPort(NetconfServerContext const* server) { return server ? server->port : -1; }

void setIdleTimeoutForTest(unsigned seconds) { nc_server_set_idle_timeout(static_cast<std::uint16_t>(seconds)); }

namespace {
// While APPL_NETCONF writes debug lines, every 201st idle pass of the poll says how many blocks
// the memory service has in use (a leak shows as a count that keeps growing). A step of the
// serving loop: its line is handleRequests'.
void countIdlePass(unsigned& idlePasses) {
  if (!LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG)) return;
  if (idlePasses < 200) {
    ++idlePasses;
    return;
  }
  ENB_LOG_ERROR_AS("handleRequests", kLog, "Number of blocks in use by the system %u",
                static_cast<unsigned>(SysMemory::MemoryInterface::get().getBase()->poolCount()));
  idlePasses = 0;
}
}  // namespace

namespace {

// Waits until a session's descriptor has input (or is closed), the loop is woken (a session
// admitted, the stop) or the idle check's time passes: the library checks the sessions' idle
// time-out (whole seconds) when it is polled, so it is polled once a second at least. True when
// a session's descriptor is ready.
bool waitForSessions(NetconfServerContext& s) {
  std::vector<pollfd> fds(1, pollfd{s.wake[0], POLLIN, 0});
  {
    std::lock_guard<std::mutex> guard(gPollLock);
    for (std::uint16_t i = 0; nc_session* session = nc_ps_get_session(s.pollSet, i); ++i) {
      auto const* fd = static_cast<int const*>(nc_session_get_data(session));
      if (fd != nullptr && *fd >= 0) fds.push_back(pollfd{*fd, POLLIN, 0});
    }
  }
  int ready = poll(fds.data(), fds.size(), s.idleCheckMs.load());
  if ((fds[0].revents & POLLIN) != 0) {
    char drain[64];
    while (::read(s.wake[0], drain, sizeof(drain)) > 0) {
    }
  }
  return ready > static_cast<int>(fds[0].revents != 0 ? 1 : 0);
}

// Logs the library's event of one session and removes the session when it ended: the serving
// loop's event step, whose lines are handleRequests'.
void onSessionEvent(NetconfServerContext& s, int r, nc_session* session) {
  // The first event of the result names it; a terminated session is removed whatever came first.
  int id = static_cast<int>(nc_session_get_id(session));
  if ((r & NC_PSPOLL_BAD_RPC) != 0) {
    ENB_LOG_INFO_AS("handleRequests", kLog, "Session %d: thread event bad RPC", id);
  } else if ((r & NC_PSPOLL_RPC) != 0) {
    ENB_LOG_INFO_AS("handleRequests", kLog, "Session %d:  event new RPC", id);
  } else if ((r & NC_PSPOLL_REPLY_ERROR) != 0) {
    ENB_LOG_INFO_AS("handleRequests", kLog, "Session %d:  event reply error", id);
  } else if ((r & NC_PSPOLL_SESSION_TERM) != 0) {
    ENB_LOG_INFO_AS("handleRequests", kLog, "Session %d:  event session terminated", id);
  } else {
    ENB_LOG_WARN_AS("handleRequests", kLog, "An unhandled request came in");
  }
  if ((r & NC_PSPOLL_SESSION_TERM) != 0 ||
      ((r & NC_PSPOLL_RPC) != 0 && nc_session_get_term_reason(session) != NC_SESSION_TERM_NONE)) {
    removeSession(s, session);
  }
}

// Lets the library take what its sessions hold, without waiting (its own wait polls each
// session every 100 microseconds): one event a call, until none is left. False when there was
// no event at all.
bool serveSessions(NetconfServerContext& s) {
  bool any = false;
  // Bounded, so that a stop is seen between sessions that keep sending.
  for (int pass = 0; pass < 64 && !s.stop.load(); ++pass) {
    nc_session* session = nullptr;
    int r = nc_ps_poll(s.pollSet, 0, &session);
    bool none = (r & (NC_PSPOLL_NOSESSIONS | NC_PSPOLL_TIMEOUT | NC_PSPOLL_ERROR)) != 0 && (r & NC_PSPOLL_SESSION_TERM) == 0;
    if (none) break;
    any = true;
    if (session != nullptr) onSessionEvent(s, r, session);
  }
  return any;
}

}  // namespace

void handleRequests(NetconfServerContext* server) {
  NetconfServerContext& s = *server;
  // Named, so that its cost is told apart from the connections' threads (top -H, /proc).
  (void)pthread_setname_np(pthread_self(), "nc-sessions");
  unsigned idlePasses = 0;
  // The library writes replies on this thread: a client gone must give EPIPE, not a signal.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  // Connections are accepted and served by the transport's threads (started with the module),
  // beside the poll: a client that stays silent holds up its own connection only.
  // The loop sleeps in poll() on the sessions' descriptors and its wake-up pipe, and hands the
  // library only what is there: an idle session costs one pass a second.
  bool pause = false;
  while (!s.stop.load()) {
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(s.untakenInputPauseMs.load()));
    bool input = waitForSessions(s);
    if (s.stop.load()) break;
    bool served = serveSessions(s);
    if (!served) countIdlePass(idlePasses);
    pause = input && !served;
  }
  // In order: no new connection, every connection closed (their replies written first), then
  // the library's sessions freed with the server.
  unsigned closed = stopTransport(s.transport);
  ENB_LOG_NOTICE(kLog, "Netconf server stopped: %u session(s) closed", closed);
}

void stopNetconfServer(NetconfServerContext* server) {
  if (server == nullptr) return;
  server->stop = true;
  wake(*server);
}

void destroyNetconfServer(NetconfServerContext* server) {
  if (server == nullptr) return;
  freeTransport(server->transport);
  setSessionCloser(nullptr);
  if (server->pollSet != nullptr) {
    for (std::uint16_t i = 0; nc_session const* session = nc_ps_get_session(server->pollSet, i); ++i) {
      sessionClosed(nc_session_get_id(session));
    }
    nc_ps_clear(server->pollSet, 1, freePlainData);
    nc_ps_free(server->pollSet);
  }
  for (int fd : server->wake) {
    if (fd >= 0) close(fd);
  }
  if (server->serverInitialised) nc_server_destroy();
  if (server->yangContext != nullptr) ly_ctx_destroy(server->yangContext);
  delete server;
}

namespace {
std::mutex gModuleLock;
NetconfServerContext* gServer = nullptr;
NcThread gNetworkThread;
}  // namespace

GBL::CmnResult startNetconfModule() {
  std::lock_guard<std::mutex> guard(gModuleLock);
  {
    std::lock_guard<std::mutex> failure(gStartFailureLock);
    gStartFailure.clear();
  }
  if (initResponseQueue() != 0) {
    ENB_LOG_ALERT(kLog, "Failed to initialise the libnetconf2 implementation");
    noteStartFailure("the module's response queue could not be made");
    return GBL::RESULT_FAILURE;
  }
  (void)startNoticeSender();
  gServer = createNetconfServer();
  if (gServer == nullptr) {
    ENB_LOG_ERROR(kLog, "Could not setup  netconf network server");
    noteStartFailure("the NETCONF server could not be set up");
    return GBL::RESULT_FAILURE;
  }
  // The listener's thread and the network thread are started here, so that a start the system
  // refuses is the module's failed start, said with its reason (the caller ends the program
  // with it), never an exception.
  const char* unstarted = nullptr;
  int failed = runTransport(gServer->transport) ? 0 : errno;
  if (failed != 0) {
    unstarted = "the listener's thread could not be started: ";
  } else if ((failed = gNetworkThread.start([] { handleRequests(gServer); })) != 0) {
    ENB_LOG_ERROR(kLog, "Could not create thread !!!!");
    unstarted = "the network thread could not be started: ";
  }
  if (unstarted != nullptr) {
    noteStartFailure(unstarted + std::string(std::strerror(failed)));
    destroyNetconfServer(gServer);
    gServer = nullptr;
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, "Successfully started netconf thread");
  return GBL::RESULT_SUCCESS;
}

void setLoginFailureDelayForTest(unsigned firstMs, unsigned maxMs) {
  std::lock_guard<std::mutex> guard(gModuleLock);
  FailureDelay delay = settings().failureDelay;
  delay.firstMs = firstMs;
  delay.maxMs = maxMs;
  if (gServer != nullptr) setLoginFailureDelay(gServer->transport, delay);
}

void setIdleCheckForTest(unsigned milliseconds) {
  std::lock_guard<std::mutex> guard(gModuleLock);
  if (gServer == nullptr) return;
  gServer->idleCheckMs = static_cast<int>(std::min(milliseconds, 3600u * 1000u));
  wake(*gServer);
}

void setUntakenInputPauseForTest(unsigned milliseconds) {
  std::lock_guard<std::mutex> guard(gModuleLock);
  if (gServer != nullptr) gServer->untakenInputPauseMs = static_cast<int>(std::min(milliseconds, 3600u * 1000u));
}

void setReplyWaitForTest(unsigned seconds) {
  std::lock_guard<std::mutex> guard(gModuleLock);
  if (gServer != nullptr) setReplyWait(gServer->transport, seconds);
}

void stopNetconfModule() {
  std::lock_guard<std::mutex> guard(gModuleLock);
  closePublishing();
  if (gServer != nullptr) {
    stopNetconfServer(gServer);
    if (gNetworkThread.joinable()) gNetworkThread.join();
    destroyNetconfServer(gServer);
    gServer = nullptr;
  }
  (void)cleanupResponseQueue();
  stopNoticeSender();
}

}  // namespace NetConf
