#pragma once
// The broker link: the only link of the process to the NATS message broker.
//
//   auto* broker = ProxyRPC::ProxyRPCInterface::get().getBase();
//   broker->subscribe("RRCUSER_CELLSETUP_REQUEST", nullptr, onCellSetup);
//   broker->publish("DSC_RRC_CONNECTION_REQUEST", nullptr, bytes, length);
//   ProxyRPC::ProxyRPCInterface::get().publish(remoteMessage, ".peer-7");  // takes the message
//
// The first get() creates the client and connects it: the broker's URL is read from the
// datastore key "NATS_SERVICE_URL" (through BrokerUrlInterface, which tests and tools may
// point elsewhere) and the connection is retried without end, every ten seconds, until the
// broker answers. After that the NATS library reconnects on its own (every 500 ms, without
// limit); while the connection is down a publish is dropped with "No active connection to
// the message broker, message dropped" and counted, or, in a process that keeps them
// (setKeepWhileReconnecting: cellcore), waits in the library's reconnect buffer (bounded,
// Settings::reconnectBufferBytes) and goes out when the broker is back; one that does not
// fit is dropped and counted. Subscriptions stay.
//
// Subjects (one rule for subscribe and publish, shared with the datastore's instance
// rule, see framework/bootstrap/Bootstrap.h):
//   suffix given:  topic immediately followed by the suffix ("" gives the bare topic; a
//                  caller that wants a separator puts it into the suffix: ".peer-7");
//   suffix null:   "<topic>.<instance>", the instance being the bootstrap's (its filter,
//                  else "default"); only an explicitly empty instance filter in the
//                  settings gives the bare topic (never "<topic>.").
// The result must be a sound subject: dot-separated tokens, none empty, of printable
// ASCII without blanks and without the wildcards '*' and '>'; anything else is refused
// with "Invalid subject <...>" before it reaches the library.
//
// Delivery: all subscriptions are delivered by the library's shared delivery thread (one
// thread by default): callbacks run one after another, never on a reactor thread. A
// payload is valid only until the callback returns; then its bytes in the library's message
// are wiped (requests carry keys) and the message is released.
//
// Broker URLs may carry credentials ("nats://user:secret@host:4222"): they are logged with
// the user information replaced by "***". The broker runs one user per component: a program
// names its user (setBrokerUser) and, where the URL carries no credentials, the password
// comes from a root-only file (see brokerUrlWithCredentials), never from the datastore, where
// every tool could read it.
//
// Tests: the first ProxyRPCInterface::get() connects (and waits for a broker), also before
// a ScopedOverride can replace the client. Point the URL source at a test server first:
//   ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
//   GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "application/proxy/RemoteMessage.h"
#include "framework/common/GblBase.h"

struct __natsConnection;
struct __natsOptions;
struct __natsSubscription;

namespace ProxyRPC {

// A subscription callback: the subject the message arrived on, the payload and its length.
// Returns RESULT_SUCCESS or anything else for failure (logged, nothing else happens).
using SubscriptionCallback = GBL::CmnResult (*)(const char* subject, const char* data, unsigned long length);

enum ConnectionStatus_e : std::uint32_t {
  ConnectionStatus_connected = 1,
  ConnectionStatus_disconnected = 2,
};

// Where the broker's URL comes from.
class BrokerUrlBase : public GBL::Base {
 public:
  // Writes the URL (NUL-terminated) into `out`. RESULT_SUCCESS, or RESULT_FAILURE when no
  // URL is available or it does not fit (out then holds an empty text).
  virtual GBL::CmnResult getBrokerUrl(char* out, unsigned long outSize) = 0;
};

// The production source: the datastore's plain key "NATS_SERVICE_URL".
class BrokerUrlDatastore : public BrokerUrlBase {
 public:
  GBL::CmnResult getBrokerUrl(char* out, unsigned long outSize) override;
};

// A fixed URL given by the program (tests, tools).
class BrokerUrlFixed : public BrokerUrlBase {
 public:
  explicit BrokerUrlFixed(std::string url) : url_(std::move(url)) {}
  GBL::CmnResult getBrokerUrl(char* out, unsigned long outSize) override;

 private:
  std::string url_;
};

class BrokerUrlInterface final : public GBL::Facade<BrokerUrlInterface, BrokerUrlBase, BrokerUrlDatastore> {
 public:
  using Facade::Facade;
};

// The broker connection handles; null until a connection exists. Publishes go out on
// `connection`; subscriptions live on `subscriber`, a second connection to the same broker,
// so that the messages this process receives are read and delivered without holding up its
// publishes (null when that connection could not be made: subscriptions then share
// `connection`).
struct BrokerContext {
  __natsConnection* connection;
  __natsConnection* subscriber;
};

class ProxyRPCBase : public GBL::Base {
 public:
  // Subscribes `callback` to the subject formed from topic and suffix. RESULT_SUCCESS when
  // the library accepted the subscription. Fails without a connection handle, for a null
  // topic or callback, or an invalid subject. Subscribing one subject twice delivers every
  // message twice. Any thread.
  virtual GBL::CmnResult subscribe(const char* topic, const char* suffix, SubscriptionCallback callback) = 0;
  // Publishes `length` bytes on the subject formed from topic and suffix. RESULT_SUCCESS
  // when the library took the message, also while it reconnects in a process that keeps
  // such messages (then it waits in the library's reconnect buffer and goes out, in order,
  // once the broker is back); RESULT_FAILURE for null data, length 0 or above INT32_MAX, an
  // invalid subject, or while disconnected otherwise or with the buffer full (dropped and
  // counted). The caller keeps its
  // data. Any thread.
  virtual GBL::CmnResult publish(const char* topic, const char* suffix, const char* data, unsigned long length) = 0;
  // Serialises `message`, publishes it like the raw publish, and destroys it in every case
  // (null is refused and nothing is destroyed). Any thread.
  virtual GBL::CmnResult publish(GBL::RemoteMessage* message, const char* suffix) = 0;
};

// 8 MiB: a few seconds of everything cellcore publishes with a loaded cell.
constexpr std::int32_t kDefaultReconnectBufferBytes = 8 * 1024 * 1024;
// 2 s of unanswered pings before a broker is taken for lost (see Settings::maxPingsOut).
constexpr int kDefaultMaxPingsOut = 20;

class ProxyRPCProd : public ProxyRPCBase {
 public:
  struct Settings {
    BrokerUrlBase* urlSource = nullptr;       // null: BrokerUrlInterface
    const char* instanceFilter = nullptr;     // null: the bootstrap's instance ("instance.filter:", else "default")
    std::uint32_t waitSteps = 10;             // sleeps between two connection attempts
    std::uint32_t waitStepMicroseconds = 999999;
    // What the library keeps of the messages published while it reconnects (bytes, as the
    // protocol frames them); beyond it a publish is dropped and counted. 0 keeps nothing.
    std::int32_t reconnectBufferBytes = kDefaultReconnectBufferBytes;
    std::int32_t reconnectWaitMs = 500;  // between two reconnection attempts to one server
    // Pings (one each 100 ms) the broker may leave unanswered before the connection is taken
    // for lost: 20 is 2 s. The library's own 2 took a broker or a process held up 200 ms on a
    // busy host for a lost broker, and every message on its way to the subscriptions then was
    // lost with the connection (the broker delivers at most once).
    int maxPingsOut = kDefaultMaxPingsOut;
  };

  // Production settings. Returns only once connected (retries without end).
  ProxyRPCProd();
  // Returns only once connected with these settings.
  explicit ProxyRPCProd(Settings const& settings);
  // Closes the connection (ending every subscription) and releases the context.
  ~ProxyRPCProd() override;
  ProxyRPCProd(ProxyRPCProd const&) = delete;
  ProxyRPCProd& operator=(ProxyRPCProd const&) = delete;

  GBL::CmnResult subscribe(const char* topic, const char* suffix, SubscriptionCallback callback) override;
  GBL::CmnResult publish(const char* topic, const char* suffix, const char* data, unsigned long length) override;
  GBL::CmnResult publish(GBL::RemoteMessage* message, const char* suffix) override;

  // The process-wide production client (built, and connected, on first use).
  static ProxyRPCProd& get();

  ConnectionStatus_e connectionStatus() const { return static_cast<ConnectionStatus_e>(status_.load()); }
  // Whether a publish made while disconnected goes into the reconnect buffer (true) or is
  // dropped at once (false, the default: a caller that retries its own messages until the
  // broker is back, as mgmtagent's notice sender does, wants to hear of the failure).
  // cellcore turns it on at start. Any thread.
  void setKeepWhileReconnecting(bool on) { keepWhileReconnecting_.store(on); }
  bool keepsWhileReconnecting() const { return keepWhileReconnecting_.load(); }
  // Publishes dropped since this client was made: without a connection and with no room in
  // the reconnect buffer, or refused by the library. Thread-safe.
  std::uint64_t droppedPublishes() const { return dropped_.load(); }
  // This process's instance token on the broker ("" when it has none).
  const char* instanceFilter() const { return instanceFilter_; }
  void setConnectionStatus(ConnectionStatus_e status) { status_.store(status); }
  // Sets the status from the state of both connections (connected only while both are); called
  // when the library reports a connection back.
  void refreshConnectionStatus();

 private:
  struct Subscription;
  void start();
  GBL::CmnResult setupBrokerContext(BrokerContext* context);
  void releaseBrokerContext(BrokerContext* context);
  GBL::CmnResult getGuidId();
  void waitBeforeRetry(const char* url);
  __natsConnection* connectSubscriber(__natsOptions* options);

  Settings settings_;
  BrokerContext* brokerContext_ = nullptr;
  // Guards the context's two connection fields while they are set: the publishing
  // connection's callbacks (the library's threads) read them as soon as it is connected.
  std::mutex contextLock_;
  char instanceFilter_[37] = {};
  std::atomic<std::uint32_t> status_{ConnectionStatus_disconnected};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> keepWhileReconnecting_{false};
  std::mutex subscriptionsLock_;
  std::vector<Subscription*> subscriptions_;
};

class ProxyRPCInterface final : public GBL::Facade<ProxyRPCInterface, ProxyRPCBase, ProxyRPCProd> {
 public:
  using Facade::Facade;
  // The remote-message publish of the current implementation (takes the message).
  virtual GBL::CmnResult publish(GBL::RemoteMessage* message, const char* suffix);
};

inline ProxyRPCProd& ProxyRPCProd::get() { return ProxyRPCInterface::implementation(); }

// The process's broker link once the production client has been built (its first connection
// made), else null at once: for a caller that must answer now instead of waiting on its
// thread for a broker that has never answered (mgmtagent's reboot on its reactor). Any thread.
ProxyRPCBase* brokerLinkIfBuilt();

// Base of the static objects through which a module subscribes its subjects at start-up.
class ServiceHook {
 public:
  virtual ~ServiceHook() = default;
  virtual void initSubscriptions() const = 0;
  // Subscribes `callback` to topic + name (the name is the suffix; null gives the
  // instance subject). Logs "Successfully started subscriptions for %s" or
  // "Failed to start subscription for %s". 0 success, 1 failure.
  GBL::CmnResult subscribe(const char* topic, SubscriptionCallback callback, const char* name) const;
};

// Writes the subject for topic and suffix by the subject rule into `out`. RESULT_FAILURE
// (out empty when it has room) for a null topic, an invalid filter or subject, or a
// subject that does not fit.
GBL::CmnResult buildSubject(const char* topic, const char* suffix, const char* instanceFilter, char* out,
                            unsigned long outSize);
// True for a sound concrete subject (see the top of this file).
bool isValidSubject(const char* subject);
// The URL with the user information of every server replaced by "***"
// ("nats://u:p@h:1,nats://h:2" -> "nats://***@h:1,nats://h:2").
std::string redactBrokerUrl(const char* url);

// The broker user of this program ("cellcore", "mgmtagent"), set before the first get()
// (a program whose static hooks connect the client names it with a BrokerUserName object
// defined before them). Empty (the default): the URL is used as it is.
void setBrokerUser(const char* user);
std::string brokerUser();
struct BrokerUserName {
  explicit BrokerUserName(const char* user) { setBrokerUser(user); }
};

// Where the password of `user` is kept: "/etc/enb/broker/<user>.password" under the root
// prefix; its first line is the password.
std::string brokerPasswordPath(const std::string& user);

// The URL to connect with: `url` itself when `user` is empty or any of its servers already
// carries user information; else every server gets "<user>:<password>@" with the password
// from brokerPasswordPath(user). The file must be a regular file of root (or of this process's
// user) that neither group nor others may read, and the password may not hold ':', '@', '/',
// ',' or white space; otherwise (and when the file is missing) `url` is returned unchanged
// and `problem` says why (it names the file, never the password). Can't fail.
std::string brokerUrlWithCredentials(const char* url, const std::string& user, std::string& problem);

// For tests: called on the delivery thread with each received payload after its callback
// returned and the payload was wiped, just before the library's message is released (null
// stops it). The bytes are valid only during the call.
using ReceivedPayloadObserver = void (*)(const char* data, unsigned long length);
void setReceivedPayloadObserver(ReceivedPayloadObserver observer);

// Logs "@#!@#!@#!@#!@#! Unimplemented proxy call in %s @ %s:%d @#!@#!@#!@#!@#!" and
// returns RESULT_FAILURE.
GBL::CmnResult logUnhandledProxyMethod(const char* file, const char* function, int line);

}  // namespace ProxyRPC

// The declaration of a request list row's handler, a subscription callback (the list's other
// expansions are in RequestHandler.h).
#define PROXY_REQUEST_DECLARATION(handler, ...) \
  GBL::CmnResult handler(const char* subject, const char* data, unsigned long length);
