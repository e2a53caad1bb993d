#pragma once
// A test's own NATS proxy: a broker that repeats, holds or swaps one subject's messages.
//
// It listens on a free loopback port and sits between the programs a test points at it and
// the test's nats-server. Everything passes through unchanged (the NATS text protocol, frame
// by frame) except the messages of a subject a rule names, in the rule's direction:
//   kToServer: a client's PUB/HPUB on its way to the server (the broker "receives it twice");
//   kToClient: the server's MSG/HMSG on its way to a subscriber (the broker "delivers it twice").
//
//   enbtest::NatsProxy proxy;
//   ASSERT_TRUE(proxy.start(nats.host(), nats.port())) << proxy.lastError();
//   cell.natsUrl = proxy.url(nats.url());              // same credentials, the proxy's port
//   proxy.repeat("Topic_PSRELAY", enbtest::NatsProxy::kToServer, 2);     // each one twice
//   proxy.hold("Topic_X.>", enbtest::NatsProxy::kToClient, 500, 1);      // the next one 500 ms late
//   proxy.swap("Topic_Y", enbtest::NatsProxy::kToServer, 1);             // the next two swapped
//   ASSERT_TRUE(proxy.waitActed(16, 20s));
//
// Rules: a subject pattern is a NATS subject with its wildcards ('*' one token, '>' the rest);
// `count` is how many matching messages a rule acts on (0: every one); rules are tried in the
// order added and the first whose pattern matches (and has not used its count) acts. A held
// message goes out at its time between two frames of its connection; frames behind it are not
// held. A swap keeps a matching message until the next matching one on the same connection and
// direction and sends that one first; with `maxWaitMs` > 0 the kept one goes out alone after
// that time. Messages still held when their connection closes are lost with it.
//
// Thread-safety: the proxy runs its own thread; every method may be called from any thread.
// Nothing throws; start() returns false with lastError() when it cannot listen or start.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enbtest {

class NatsProxy {
 public:
  enum Direction { kToServer, kToClient };
  enum Action { kRepeat, kHold, kSwap };

  struct Rule {
    Action action = kRepeat;
    std::string subject;     // pattern, NATS wildcards allowed
    Direction direction = kToServer;
    int deliveries = 2;      // kRepeat: copies delivered in all, back to back (>= 1)
    int holdMs = 0;          // kHold: the delay; kSwap: the longest wait for the next (0: none)
    int count = 0;           // matching messages acted on (0: every one)
  };

  NatsProxy();
  // Stops the thread and closes every connection. Never fails.
  ~NatsProxy();
  NatsProxy(const NatsProxy&) = delete;
  NatsProxy& operator=(const NatsProxy&) = delete;

  // Listens on a free loopback port and relays each accepted connection to serverHost:serverPort
  // (connected at accept; a client whose server cannot be reached is closed). False with
  // lastError() when it cannot listen or is started already.
  bool start(const std::string& serverHost, int serverPort);
  // The port programs connect to (0 before start()).
  int port() const { return port_; }
  // `serverUrl` ("nats://user:pw@host:port") with the proxy's host and port, credentials kept.
  std::string url(const std::string& serverUrl) const;

  // Adds a rule (see above). Takes effect for frames read after the call.
  void add(const Rule& rule);
  void repeat(const std::string& subject, Direction direction, int deliveries, int count = 0);
  void hold(const std::string& subject, Direction direction, int holdMs, int count = 0);
  void swap(const std::string& subject, Direction direction, int count = 0, int maxWaitMs = 0);
  // Removes every rule; messages already held or kept still go out as planned.
  void clear();

  // How many messages the rules have acted on so far (a repeat counts once per original).
  int acted() const;
  // True once acted() >= n; false when `timeout` passes first.
  bool waitActed(int n, std::chrono::milliseconds timeout) const;
  // How many messages matching `subject` passed in `direction` (acted on or not).
  int seen(const std::string& subject, Direction direction) const;
  // Connections accepted so far.
  int connections() const;

  const std::string& lastError() const { return error_; }

  // True when the NATS subject matches the pattern ('*' one token, '>' one or more at the end).
  static bool subjectMatches(const std::string& pattern, const std::string& subject);

  struct Shared;  // what the proxy's thread and the test's share (opaque)

 private:
  void run();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::string error_;
};

}  // namespace enbtest
