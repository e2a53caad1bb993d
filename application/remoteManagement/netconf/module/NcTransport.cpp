// mgmtagent's NETCONF transport: its life (open, run, stop, free) and the close of one
// session's connection. Its parts: NcFraming.cpp (de-framer, message checks, own replies),
// NcAccept.cpp (listeners, SSH key exchange and login), NcRelay.cpp (a connection's relay).
#include <signal.h>

#include <cerrno>

#include <new>

#include "NcConnection.h"

namespace NetConf {

Transport* openTransport(TransportSettings const& settings, TransportServer server, std::string* why) {
  auto* t = new (std::nothrow) Transport();
  if (t == nullptr) {
    if (why != nullptr) *why = "out of memory";
    return nullptr;
  }
  t->settings = settings;
  t->replySeconds = settings.replySeconds;
  t->server = std::move(server);
  t->gate.setDelay(settings.failureDelay);
  (void)ssh_init();
  if (!(settings.plain ? openPlain(*t) : openSsh(*t))) {
    if (why != nullptr) *why = t->openFailure;
    freeTransport(t);
    return nullptr;
  }
  return t;
}

bool runTransport(Transport* transport) {
  if (transport == nullptr || transport->listener.joinable()) return transport != nullptr;
  int failed = transport->listener.start([transport] {
    (void)pthread_setname_np(pthread_self(), "nc-listener");
    // A write to a closed connection fails with EPIPE on every thread of the transport.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    transport->listen();
  });
  if (failed == 0) return true;
  ENB_LOG_ERROR(kTransportLog, "Could not create thread !!!!");
  errno = failed;
  return false;
}

unsigned stopTransport(Transport* transport) {
  if (transport == nullptr) return 0;
  // The sessions the stop closes: a connection without a NETCONF session (still logging in, or
  // one whose hello never came and whose thread is ending) is no session.
  unsigned closed = 0;
  {
    std::lock_guard<std::mutex> guard(transport->lock);
    for (auto& c : transport->connections) closed += !c->finished() && !c->relayOver() && c->sessionId() != 0 ? 1 : 0;
  }
  transport->stop = true;
  if (transport->listener.joinable()) transport->listener.join();
  std::lock_guard<std::mutex> guard(transport->lock);
  // Refusals held end now, as do the sessions.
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
      c->askClose(true);  // kill-session: the session ends in order
      return true;
    }
  }
  return false;
}

void setLoginFailureDelay(Transport* transport, FailureDelay delay) {
  if (transport != nullptr) transport->gate.setDelay(delay);
}

void setReplyWait(Transport* transport, unsigned seconds) {
  if (transport != nullptr) transport->replySeconds = seconds;
}

}  // namespace NetConf
