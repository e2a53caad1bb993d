#pragma once
// The broker side that every simulated remote controller shares: two NATS connections (the
// requests go out on one, the subscriptions live on the other), subjects "<topic>.<instance>"
// as the cell uses them, publishing request bodies and collecting the cell's reports in
// arrival order. The environment controller is built on
// it; the stack, cell and data session controllers join beside it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;

namespace SimCtrl {

// One message the cell published to a controller.
struct Received {
  std::string subject;
  std::string body;
};

class ControllerLink {
 public:
  ControllerLink() = default;
  ~ControllerLink();
  ControllerLink(ControllerLink const&) = delete;
  ControllerLink& operator=(ControllerLink const&) = delete;

  // Connects to the broker; the cell's instance token names its subjects ("" for the bare
  // topics). False with lastError() on failure.
  bool connect(std::string const& url, std::string const& instance);
  void close();
  // "<topic>.<instance>" (or the bare topic).
  std::string subject(std::string const& topic) const;
  // Publishes a request body on the topic's subject and flushes it.
  bool publish(std::string const& topic, std::string const& body);
  // Publishes without waiting for the server's acknowledgement (written at once, after
  // whatever this connection published before), as a remote controller does.
  bool post(std::string const& topic, std::string const& body);
  // A request within the window: written at once (after everything this connection sent
  // before, so each UE's requests keep their order); when `window` requests are then
  // unacknowledged, the caller waits for the server's acknowledgement of all of them (one
  // round trip for the lot). A burst of UEs is neither sent one round trip per request nor
  // poured out at once towards the cell's rings. Any thread.
  //
  // Sent from a delivery callback (the rules), the request goes on the link's connection for
  // the rules' requests instead, collected while further reports wait on the callback's
  // subscription: once the subscription has none waiting or kBurstMost are collected, the
  // link's writer thread writes what is collected in one write and awaits the server's
  // acknowledgement (what is collected meanwhile goes with its next write). The rules'
  // requests keep the order they were sent in (one connection); a burst of UEs costs a write
  // for several UEs instead of one a request, and the rules' threads never wait for the
  // server (false only when the library refuses the request).
  bool send(std::string const& topic, std::string const& body);
  static constexpr unsigned kBurstMost = 24;
  // Requests allowed unacknowledged (at least 1: every request waits for its own); 64 unless
  // set. The wait for the acknowledgement holds up the thread that sends, which for the rules
  // is the one that delivers the next UE's report: with 8, a burst of 64 UEs waited for 24
  // server round trips in a row (the cell takes a burst: a request that finds its ring full
  // waits for a slot).
  void setWindow(unsigned requests);
  // The most requests that were unacknowledged at once (a bound of the window: the window, plus
  // one for each further thread sending at the same moment).
  unsigned mostUnacknowledged() const;
  // Collects every message on the topic's subject (or on `exactSubject` when given).
  bool listen(std::string const& topic, bool exactSubject = false);
  // The next collected message within `timeout`, in arrival order; false when none came.
  bool next(Received& out, std::chrono::milliseconds timeout);
  // Called on the library's thread for every collected message (instead of queueing it).
  void onMessage(std::function<void(Received const&)> callback);
  // No callback from now on (messages are queued again), and none still running when this
  // returns: the callback's owner may go. Not from inside a callback.
  void stopCallbacks();
  std::string const& lastError() const { return error_; }

 private:
  static void deliver(__natsConnection*, __natsSubscription*, __natsMsg* msg, void* closure);
  // Has the writer thread write the requests collected (this thread's count starts again).
  void flushCollected();
  void writerLoop();
  void stopWriter();

  __natsConnection* connection_ = nullptr;  // the requests
  __natsConnection* rules_ = nullptr;       // the requests sent from delivery callbacks (collected)
  __natsConnection* listener_ = nullptr;    // the subscriptions
  std::vector<__natsSubscription*> subscriptions_;
  std::string instance_;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Received> queue_;
  std::function<void(Received const&)> callback_;
  unsigned delivering_ = 0;  // callbacks running, under mutex_
  std::condition_variable delivered_;
  mutable std::mutex windowMutex_;
  unsigned window_ = 64;         // under windowMutex_
  unsigned unacknowledged_ = 0;  // under windowMutex_
  unsigned most_ = 0;            // under windowMutex_
  std::thread writer_;  // writes the collected requests (started by the first)
  std::mutex writerMutex_;
  std::condition_variable writerWake_;
  std::atomic<bool> writeDue_{false};  // set under writerMutex_
  bool writerStop_ = false;            // under writerMutex_
};

}  // namespace SimCtrl
