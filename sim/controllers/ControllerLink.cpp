// The broker side shared by the simulated remote controllers.

#include "sim/controllers/ControllerLink.h"

#include <nats/nats.h>

#include <algorithm>

#include "application/proxy/HeldMessages.h"

namespace SimCtrl {

namespace {

// The subscription whose message this thread delivers, and the link and count of the requests
// it collected meanwhile.
thread_local natsSubscription* tDelivering = nullptr;
thread_local ControllerLink* tCollectingFor = nullptr;
thread_local unsigned tCollected = 0;

}  // namespace

ControllerLink::~ControllerLink() { close(); }

bool ControllerLink::connect(std::string const& url, std::string const& instance) {
  instance_ = instance;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    writerStop_ = false;
  }
  // As the cell's broker client: each publication is written at once by the publishing
  // thread (no hand-over to the library's flusher thread), and the reports come in on a
  // connection of their own, so that the library's reader of the reports does not wait for
  // the connection the rules are writing their requests on.
  natsOptions* options = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status == NATS_OK) status = natsOptions_SetURL(options, url.c_str());
  if (status == NATS_OK) status = natsOptions_SetSendAsap(options, true);
  if (status == NATS_OK) status = natsConnection_Connect(&connection_, options);
  if (status == NATS_OK) status = natsConnection_Connect(&listener_, options);
  // The rules' requests wait in the library's buffer until the link's writer writes them
  // (should it not, the library's flusher thread does, a millisecond later).
  if (status == NATS_OK) status = natsOptions_SetSendAsap(options, false);
  if (status == NATS_OK) status = natsConnection_Connect(&rules_, options);
  natsOptions_Destroy(options);
  if (status != NATS_OK) {
    error_ = std::string("cannot connect to the broker: ") + natsStatus_GetText(status);
    close();
    return false;
  }
  return true;
}

void ControllerLink::close() {
  for (natsSubscription* s : subscriptions_) {
    natsSubscription_Unsubscribe(s);
    natsSubscription_Destroy(s);
  }
  subscriptions_.clear();
  // What the rules collected is written before their connection closes.
  if (tCollected > 0 && tCollectingFor == this) flushCollected();
  stopWriter();
  for (natsConnection** c : {&listener_, &rules_, &connection_}) {
    if (*c == nullptr) continue;
    natsConnection_Close(*c);
    natsConnection_Destroy(*c);
    *c = nullptr;
  }
}

std::string ControllerLink::subject(std::string const& topic) const {
  return instance_.empty() ? topic : topic + "." + instance_;
}

bool ControllerLink::publish(std::string const& topic, std::string const& body) {
  if (connection_ == nullptr) return false;
  std::string to = subject(topic);
  natsStatus status = natsConnection_Publish(connection_, to.c_str(), body.data(), static_cast<int>(body.size()));
  if (status == NATS_OK) status = natsConnection_FlushTimeout(connection_, 2000);
  if (status != NATS_OK) error_ = std::string("publish failed: ") + natsStatus_GetText(status);
  return status == NATS_OK;
}

bool ControllerLink::post(std::string const& topic, std::string const& body) {
  if (connection_ == nullptr) return false;
  const natsStatus status =
      natsConnection_Publish(connection_, subject(topic).c_str(), body.data(), static_cast<int>(body.size()));
  if (status != NATS_OK) error_ = std::string("publish failed: ") + natsStatus_GetText(status);
  return status == NATS_OK;
}

bool ControllerLink::send(std::string const& topic, std::string const& body) {
  if (tDelivering != nullptr && tCollectingFor == this && rules_ != nullptr) {
    const natsStatus status =
        natsConnection_Publish(rules_, subject(topic).c_str(), body.data(), static_cast<int>(body.size()));
    if (status != NATS_OK) {
      error_ = std::string("publish failed: ") + natsStatus_GetText(status);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(windowMutex_);
      most_ = std::max(most_, ++tCollected);
    }
    if (tCollected >= kBurstMost) flushCollected();
    return true;
  }
  if (!post(topic, body)) return false;
  unsigned held = 0;
  {
    std::lock_guard<std::mutex> lock(windowMutex_);
    held = ++unacknowledged_;
    most_ = std::max(most_, held);
    if (held < window_) return true;
  }
  // The server answers the flush's ping after every request written before it (a generous
  // bound: only a lost server reaches it).
  const natsStatus status = natsConnection_FlushTimeout(connection_, 5000);
  if (status != NATS_OK) {
    error_ = std::string("no acknowledgement: ") + natsStatus_GetText(status);
    return false;
  }
  std::lock_guard<std::mutex> lock(windowMutex_);
  unacknowledged_ -= std::min(unacknowledged_, held);
  return true;
}

void ControllerLink::flushCollected() {
  tCollected = 0;
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    if (writerStop_) return;  // closing: the writer's last write takes them
    writeDue_.store(true);
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  }
  writerWake_.notify_one();
}

void ControllerLink::writerLoop() {
  std::unique_lock<std::mutex> lock(writerMutex_);
  for (;;) {
    writerWake_.wait(lock, [this] { return writeDue_.load() || writerStop_; });
    if (!writeDue_.load()) return;  // stopping, nothing left
    writeDue_.store(false);
    lock.unlock();
    // Writes the library's buffer with a ping after it; the answer comes once the server has
    // routed every request before it (a generous bound: only a lost server reaches it).
    // Without the acknowledgement (the broker lost) the requests stay with the library, which
    // sends them once it is connected again; the rules' threads go on meanwhile (lastError is
    // theirs: this thread leaves it alone).
    (void)natsConnection_FlushTimeout(rules_, 5000);
    // A burst's next requests usually come that close; a sleeping thread takes tens to
    // hundreds of microseconds to wake on a virtual machine. Only after a write: an idle
    // link's writer sleeps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (!writeDue_.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    lock.lock();
  }
}

void ControllerLink::stopWriter() {
  {
    std::lock_guard<std::mutex> lock(writerMutex_);
    writerStop_ = true;
  }
  writerWake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void ControllerLink::setWindow(unsigned requests) {
  std::lock_guard<std::mutex> lock(windowMutex_);
  window_ = std::max(requests, 1u);
}

unsigned ControllerLink::mostUnacknowledged() const {
  std::lock_guard<std::mutex> lock(windowMutex_);
  return most_;
}

bool ControllerLink::listen(std::string const& topic, bool exactSubject) {
  if (listener_ == nullptr) return false;
  std::string on = exactSubject ? topic : subject(topic);
  natsSubscription* subscription = nullptr;
  natsStatus status = natsConnection_Subscribe(&subscription, listener_, on.c_str(), deliver, this);
  if (status == NATS_OK) status = natsConnection_FlushTimeout(listener_, 2000);
  if (status != NATS_OK) {
    error_ = std::string("subscribe failed: ") + natsStatus_GetText(status);
    if (subscription != nullptr) natsSubscription_Destroy(subscription);
    return false;
  }
  subscriptions_.push_back(subscription);
  return true;
}

void ControllerLink::onMessage(std::function<void(Received const&)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

void ControllerLink::stopCallbacks() {
  std::unique_lock<std::mutex> lock(mutex_);
  callback_ = nullptr;
  delivered_.wait(lock, [this] { return delivering_ == 0; });
}

bool ControllerLink::next(Received& out, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

namespace {

// The messages this thread has copied (the rules' threads: one per subscription).
thread_local ProxyRPC::HeldMessages held;

}  // namespace

void ControllerLink::deliver(natsConnection*, natsSubscription* from, natsMsg* msg, void* closure) {
  auto* self = static_cast<ControllerLink*>(closure);
  Received received{natsMsg_GetSubject(msg), std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg))};
  held.hold(from, msg);
  std::function<void(Received const&)> callback;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    callback = self->callback_;
    if (!callback) {
      self->queue_.push_back(std::move(received));
      self->arrived_.notify_all();
      return;
    }
    ++self->delivering_;
  }
  tDelivering = from;
  tCollectingFor = self;
  callback(received);
  int pending = 0;
  if (tCollected > 0 && (natsSubscription_GetPending(from, &pending, nullptr) != NATS_OK || pending == 0)) {
    self->flushCollected();
  }
  tDelivering = nullptr;
  tCollectingFor = nullptr;
  // Notified under the lock: stopCallbacks cannot return (and its caller free the link)
  // before this thread is done with it.
  std::lock_guard<std::mutex> lock(self->mutex_);
  --self->delivering_;
  self->delivered_.notify_all();
}

}  // namespace SimCtrl
