// The broker client: connection, subscriptions, delivery and publishing over the NATS C
// client library.

#include <nats/nats.h>

#include <string.h>  // explicit_bzero: a wipe the compiler keeps

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <mutex>
#include <set>
#include <thread>

#include "application/proxy/HeldMessages.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/RootPath.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/SysUtil.h"

using LoggingUtils::LOG_APPL_PROXY;

namespace ProxyRPC {

namespace {

constexpr unsigned long kUrlSize = 256;
constexpr unsigned long kSubjectSize = 512;
constexpr std::int64_t kSubscribeFlushMilliseconds = 2000;

SysMemory::MemoryBase* memory() { return SysMemory::MemoryInterface::get().getBase(); }
String::StringBase* strings() { return String::StringInterface::get().getBase(); }

// Clients whose library callbacks may still touch them. A callback that runs after its
// client was destroyed (the library reports the final disconnection on its own thread,
// possibly during exit) finds its closure gone and does nothing. Never destroyed, so that
// such a late callback never meets a destroyed registry.
std::mutex& liveClientsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<const void*>& liveClients() {
  static auto* clients = new std::set<const void*>;
  return *clients;
}

// Sets the status of the client named by a callback's closure, if it still exists.
void setStatusOfLiveClient(void* closure, ConnectionStatus_e status) {
  if (closure == nullptr) return;
  std::lock_guard<std::mutex> guard(liveClientsLock());
  if (liveClients().count(closure) != 0) static_cast<ProxyRPCProd*>(closure)->setConnectionStatus(status);
}

void localDisconnectedCallback(natsConnection* /*connection*/, void* closure) {
  ENB_LOG_WARN(LOG_APPL_PROXY, "DISCONNECTED FROM MESSAGE BROKER");
  setStatusOfLiveClient(closure, ConnectionStatus_disconnected);
}

void localReconnectedCallback(natsConnection* /*connection*/, void* closure) {
  ENB_LOG_WARN(LOG_APPL_PROXY, "Successfully RECONNECTED TO MESSAGE BROKER");
  if (closure == nullptr) return;
  std::lock_guard<std::mutex> guard(liveClientsLock());
  if (liveClients().count(closure) != 0) static_cast<ProxyRPCProd*>(closure)->refreshConnectionStatus();
}

// The subscriptions' connection is back: the client's status is recomputed from both
// connections, without a log line (the publishing connection writes the outage's lines and
// marks the client disconnected).
void localSubscriberStateCallback(natsConnection* /*connection*/, void* closure) {
  if (closure == nullptr) return;
  std::lock_guard<std::mutex> guard(liveClientsLock());
  if (liveClients().count(closure) != 0) static_cast<ProxyRPCProd*>(closure)->refreshConnectionStatus();
}

void localNatsErrHandler(natsConnection* /*connection*/, natsSubscription* /*subscription*/, natsStatus status,
                         void* /*closure*/) {
  ENB_LOG_WARN(LOG_APPL_PROXY, "ERROR RECEICVED FROM BROKER, error = %s", natsStatus_GetText(status));
}

bool isSubjectCharacter(unsigned char c) { return c > 0x20 && c < 0x7F && c != '*' && c != '>'; }

// One option of the connection: the library call's result and the warning on failure.
struct OptionStep {
  natsStatus status;
  const char* warning;
};

}  // namespace

// The closure of one subscription: the callback, and the completion flag the library sets
// once it will deliver nothing more.
struct ProxyRPCProd::Subscription {
  SubscriptionCallback callback;
  natsSubscription* handle;
  std::atomic<bool> complete;
};

namespace {

void localSubscriptionComplete(void* closure) {
  static_cast<std::atomic<bool>*>(closure)->store(true);
}

}  // namespace

// ---- Subjects --------------------------------------------------------------------------

bool isValidSubject(const char* subject) {
  if (subject == nullptr || subject[0] == '\0') return false;
  std::size_t tokenLength = 0;
  for (const char* p = subject; *p != '\0'; ++p) {
    if (*p == '.') {
      if (tokenLength == 0) return false;
      tokenLength = 0;
      continue;
    }
    if (!isSubjectCharacter(static_cast<unsigned char>(*p))) return false;
    ++tokenLength;
  }
  return tokenLength > 0;
}

GBL::CmnResult buildSubject(const char* topic, const char* suffix, const char* instanceFilter, char* out,
                            unsigned long outSize) {
  if (out == nullptr || outSize == 0) return GBL::RESULT_FAILURE;
  out[0] = '\0';
  if (topic == nullptr) return GBL::RESULT_FAILURE;
  if (suffix != nullptr) {
    std::size_t topicLength = strings()->stringLength(topic);
    std::size_t suffixLength = strings()->stringLength(suffix);
    if (topicLength + suffixLength + 1 > outSize) return GBL::RESULT_FAILURE;
    std::memcpy(out, topic, topicLength);
    std::memcpy(out + topicLength, suffix, suffixLength + 1);
  } else if (Bootstrap::appendInstanceToken(out, outSize, topic, instanceFilter) != 0) {
    ENB_LOG_WARN(LOG_APPL_PROXY, "Invalid subject <%s> with instance filter <%s>", topic,
                 instanceFilter ? instanceFilter : "NULL");
    return GBL::RESULT_FAILURE;
  }
  if (!isValidSubject(out)) {
    char shown[kSubjectSize];
    LoggingUtils::escapeControlCharacters(out, shown, sizeof(shown));
    ENB_LOG_WARN(LOG_APPL_PROXY, "Invalid subject <%s>", shown);
    out[0] = '\0';
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

namespace {

// The subject rule into a memory-service block of exactly the subject's length; null on
// failure. The caller frees it with poolFree.
char* localBuildSubject(const char* topic, const char* suffix, const char* filter) {
  char subject[kSubjectSize];
  if (buildSubject(topic, suffix, filter, subject, sizeof(subject)) != GBL::RESULT_SUCCESS) return nullptr;
  std::size_t size = strings()->stringLength(subject) + 1;
  char* block = static_cast<char*>(memory()->poolAlloc(size));
  if (block != nullptr) std::memcpy(block, subject, size);
  return block;
}

// The subject of a publish, built into `out` (kSubjectSize bytes) without a heap block. A
// thread keeps the last subject it built for a topic without suffix (the fixed subjects the
// modules publish on again and again) and gives it back while topic and instance filter are
// the same, so that such a publish does not build and check the subject each time. False
// when the rule refuses the subject (logged there).
bool publishSubject(const char* topic, const char* suffix, const char* filter, char* out) {
  struct Last {
    char topic[kSubjectSize];
    char filter[kSubjectSize];
    char subject[kSubjectSize];
    bool valid = false;
  };
  thread_local Last last;
  const bool fixed = suffix == nullptr && topic != nullptr && filter != nullptr;
  if (fixed && last.valid && std::strcmp(last.topic, topic) == 0 && std::strcmp(last.filter, filter) == 0) {
    std::memcpy(out, last.subject, std::strlen(last.subject) + 1);
    return true;
  }
  if (buildSubject(topic, suffix, filter, out, kSubjectSize) != GBL::RESULT_SUCCESS) return false;
  if (fixed && std::strlen(topic) < kSubjectSize && std::strlen(filter) < kSubjectSize) {
    std::memcpy(last.topic, topic, std::strlen(topic) + 1);
    std::memcpy(last.filter, filter, std::strlen(filter) + 1);
    std::memcpy(last.subject, out, std::strlen(out) + 1);
    last.valid = true;
  }
  return true;
}

}  // namespace

namespace {

// The servers of a URL list ("nats://a:1,nats://b:2") each rewritten by
// `rewrite(server, hostStart)` (hostStart: where the authority begins, after "<scheme>://"),
// joined again with commas.
template <class Rewrite>
std::string eachServer(const std::string& text, Rewrite rewrite) {
  std::string result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    std::string server = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t scheme = server.find("://");
    result += rewrite(server, scheme == std::string::npos ? 0 : scheme + 3);
    if (end == std::string::npos) break;
    result += ',';
    start = end + 1;
  }
  return result;
}

}  // namespace

std::string redactBrokerUrl(const char* url) {
  if (url == nullptr) return std::string();
  return eachServer(url, [](const std::string& server, std::size_t hostStart) {
    // User information ends at the last '@' of the authority (before any path).
    std::size_t slash = server.find('/', hostStart);
    std::size_t authorityEnd = slash == std::string::npos ? server.size() : slash;
    std::size_t at = server.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at != std::string::npos && at >= hostStart && at < authorityEnd) {
      return server.substr(0, hostStart) + "***" + server.substr(at);
    }
    return server;
  });
}

// ---- Credentials -----------------------------------------------------------------------

namespace {

std::mutex& brokerUserLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::string& brokerUserName() {
  static auto* name = new std::string;
  return *name;
}

bool isPasswordCharacter(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':' && c != '@' && c != '/' && c != ','; }

// The password of the root-only file at `path`; false with `problem` set otherwise.
bool readPassword(const std::string& path, std::string& password, std::string& problem) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    problem = "no broker password file " + path;
    return false;
  }
  if (!S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & 077) != 0) {
    problem = "broker password file " + path + " is not root-only (mode 0600, owner root): not used";
    return false;
  }
  std::ifstream in(path);
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  bool sound = !password.empty();
  for (char c : password) sound = sound && isPasswordCharacter(static_cast<unsigned char>(c));
  if (!sound) {
    explicit_bzero(password.data(), password.size());
    password.clear();
    problem = "broker password file " + path + " holds no usable password";
    return false;
  }
  return true;
}

}  // namespace

void setBrokerUser(const char* user) {
  std::lock_guard<std::mutex> guard(brokerUserLock());
  brokerUserName() = user != nullptr ? user : "";
}

std::string brokerUser() {
  std::lock_guard<std::mutex> guard(brokerUserLock());
  return brokerUserName();
}

std::string brokerPasswordPath(const std::string& user) { return GBL::rootPath("/etc/enb/broker/" + user + ".password"); }

std::string brokerUrlWithCredentials(const char* url, const std::string& user, std::string& problem) {
  problem.clear();
  std::string text = url != nullptr ? url : "";
  if (user.empty() || text.empty()) return text;
  if (redactBrokerUrl(text.c_str()) != text) return text;  // the URL carries its own credentials
  std::string password;
  if (!readPassword(brokerPasswordPath(user), password, problem)) return text;
  std::string result = eachServer(text, [&](const std::string& server, std::size_t hostStart) {
    return server.substr(0, hostStart) + user + ":" + password + "@" + server.substr(hostStart);
  });
  explicit_bzero(password.data(), password.size());
  return result;
}

// ---- URL sources -----------------------------------------------------------------------

GBL::CmnResult BrokerUrlFixed::getBrokerUrl(char* out, unsigned long outSize) {
  if (out == nullptr || outSize == 0) return GBL::RESULT_FAILURE;
  out[0] = '\0';
  if (url_.empty() || url_.size() >= outSize) return GBL::RESULT_FAILURE;
  std::memcpy(out, url_.c_str(), url_.size() + 1);
  return GBL::RESULT_SUCCESS;
}

// ---- Client ----------------------------------------------------------------------------

namespace {
// Set once the production client (the one the facade builds) is connected.
std::atomic<bool> gProductionClientBuilt{false};
}  // namespace

ProxyRPCProd::ProxyRPCProd() {
  start();
  gProductionClientBuilt.store(true);
}

ProxyRPCBase* brokerLinkIfBuilt() {
  return gProductionClientBuilt.load() ? ProxyRPCInterface::get().getBase() : nullptr;
}

ProxyRPCProd::ProxyRPCProd(Settings const& settings) : settings_(settings) { start(); }

void ProxyRPCProd::start() {
  {
    std::lock_guard<std::mutex> guard(liveClientsLock());
    liveClients().insert(this);
  }
  brokerContext_ = static_cast<BrokerContext*>(memory()->poolAlloc(sizeof(BrokerContext)));
  (void)getGuidId();
  if (brokerContext_ == nullptr) {
    // A step of the constructor, whose line it is.
    ENB_LOG_AS("ProxyRPCProd", LOG_APPL_PROXY, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE,
               "FAILED to allocate Broker Context");
    return;
  }
  std::memset(brokerContext_, 0, sizeof(BrokerContext));
  (void)setupBrokerContext(brokerContext_);
}

ProxyRPCProd::~ProxyRPCProd() {
  {
    std::lock_guard<std::mutex> guard(liveClientsLock());
    liveClients().erase(this);
  }
  releaseBrokerContext(brokerContext_);
  brokerContext_ = nullptr;
  // The library ends every subscription with the connection; wait (briefly) until each
  // reports that no callback runs any more before its closure is released.
  std::lock_guard<std::mutex> guard(subscriptionsLock_);
  for (Subscription* subscription : subscriptions_) {
    for (int i = 0; i < 2000 && !subscription->complete.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    natsSubscription_Destroy(subscription->handle);
    if (subscription->complete.load()) {
      subscription->~Subscription();
      memory()->poolFree(subscription);
    }
  }
  subscriptions_.clear();
}

GBL::CmnResult ProxyRPCProd::getGuidId() {
  char filter[Bootstrap::kInstanceBufferSize] = {};
  if (settings_.instanceFilter != nullptr) {
    if (std::strlen(settings_.instanceFilter) >= sizeof(filter)) return GBL::RESULT_FAILURE;
    std::strcpy(filter, settings_.instanceFilter);
  } else {
    auto* bootstrap = Bootstrap::BootstrapInterface::get().getBase();
    // The same instance as the datastore namespace: the file's filter, else the shared
    // "default", so that a notice sent to a process's instance reaches it either way.
    if (bootstrap == nullptr || bootstrap->getInstanceFilter(filter, nullptr) != 0) return GBL::RESULT_FAILURE;
  }
  if (filter[0] != '\0' && !Bootstrap::isValidInstanceToken(filter)) {
    ENB_LOG_ERROR(LOG_APPL_PROXY, "Invalid instance filter ignored");
    return GBL::RESULT_FAILURE;
  }
  std::memcpy(instanceFilter_, filter, sizeof(instanceFilter_));
  if (instanceFilter_[0] != '\0') ENB_LOG_INFO(LOG_APPL_PROXY, "Found topic filters : %s\n", instanceFilter_);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult ProxyRPCProd::setupBrokerContext(BrokerContext* context) {
  if (context == nullptr) return GBL::RESULT_FAILURE;
  BrokerUrlBase* source = settings_.urlSource;
  for (;;) {
    if (source == nullptr) source = BrokerUrlInterface::get().getBase();
    char url[kUrlSize] = {};
    if (source == nullptr || source->getBrokerUrl(url, sizeof(url)) != GBL::RESULT_SUCCESS) {
      url[0] = '\0';
      ENB_LOG_ERROR(LOG_APPL_PROXY, "No NATS Service is available");
      // Said once on standard error too: the process waits here, and its log may go nowhere
      // the user looks.
      static std::once_flag told;
      std::call_once(told, [source] {
        const std::string why = dynamic_cast<BrokerUrlDatastore*>(source) != nullptr
                                    ? "NATS_SERVICE_URL could not be read (" + Bootstrap::datastoreWhere() + ")"
                                    : std::string("its source gave none");
        std::fprintf(stderr, "No message broker URL: %s; retrying every 10 s\n", why.c_str());
      });
      waitBeforeRetry(url);
      continue;
    }
    // The component's credentials: read at each attempt (a file put in place later is used).
    std::string problem;
    std::string withCredentials = brokerUrlWithCredentials(url, brokerUser(), problem);
    if (!problem.empty()) ENB_LOG_WARN(LOG_APPL_PROXY, "%s", problem.c_str());
    if (withCredentials.size() >= sizeof(url)) {
      ENB_LOG_ERROR(LOG_APPL_PROXY, "Broker URL with credentials does not fit: connecting without them");
    } else {
      std::memcpy(url, withCredentials.c_str(), withCredentials.size() + 1);
    }
    explicit_bzero(withCredentials.data(), withCredentials.size());
    natsOptions* options = nullptr;
    if (natsOptions_Create(&options) != NATS_OK || options == nullptr) {
      ENB_LOG_ERROR(LOG_APPL_PROXY, "Failed to create NATS options");
      waitBeforeRetry(url);
      continue;
    }
    // Messages published while the connection is being re-established wait in the
    // library's reconnect buffer (bounded by the settings) and go out once it is back; a
    // publish beyond it is dropped and counted.
    const OptionStep steps[] = {
        {natsOptions_SetURL(options, url), "Failed to call SetURL"},
        {natsOptions_SetSendAsap(options, true), "Failed to call SetSendAsap"},
        {natsOptions_SetPingInterval(options, 100), "Failed to call SetPingInterval"},
        {natsOptions_SetMaxPingsOut(options, settings_.maxPingsOut > 0 ? settings_.maxPingsOut : 1), "Failed to call SetMaxPingsOut"},
        {natsOptions_SetDisconnectedCB(options, localDisconnectedCallback, this), "Failed to call SetDisconnectedCB"},
        {natsOptions_SetReconnectedCB(options, localReconnectedCallback, this), "Failed to call SetReconnectedCB"},
        {natsOptions_SetErrorHandler(options, localNatsErrHandler, this), "Failed to call natsOptions_SetErrorHandler"},
        {natsOptions_UseGlobalMessageDelivery(options, true), "Failed to call UseGlobalMessageDelivery"},
        {natsOptions_SetAllowReconnect(options, true), "Failed to call natsOptions_SetAllowReconnect"},
        {natsOptions_SetMaxReconnect(options, -1), "Failed to call natsOptions_SetMaxReconnect"},
        {natsOptions_SetReconnectWait(options, settings_.reconnectWaitMs), "Failed to call natsOptions_SetReconnectWait"},
        {natsOptions_SetReconnectBufSize(options, settings_.reconnectBufferBytes > 0 ? settings_.reconnectBufferBytes : 1),
         "Failed to call natsOptions_SetReconnectBufSize"},
    };
    bool optionsSet = true;
    for (OptionStep const& step : steps) {
      if (step.status != NATS_OK) {
        ENB_LOG_WARN(LOG_APPL_PROXY, "%s", step.warning);
        optionsSet = false;
        break;
      }
    }
    if (!optionsSet) {
      natsOptions_Destroy(options);
      waitBeforeRetry(url);
      continue;
    }
    natsConnection* connection = nullptr;
    if (natsConnection_Connect(&connection, options) != NATS_OK) {
      ENB_LOG_WARN(LOG_APPL_PROXY, "Failed to call NATS CONNECT");
      natsOptions_Destroy(options);
      waitBeforeRetry(url);
      continue;
    }
    natsConnection* subscriber = connectSubscriber(options);
    {
      std::lock_guard<std::mutex> lock(contextLock_);
      context->connection = connection;
      context->subscriber = subscriber;
    }
    ENB_LOG_INFO(LOG_APPL_PROXY, "Successfully connected to NATS broker @ %s", redactBrokerUrl(url).c_str());
    setConnectionStatus(ConnectionStatus_connected);
    natsOptions_Destroy(options);
    explicit_bzero(url, sizeof(url));
    return GBL::RESULT_SUCCESS;
  }
}

// The connection of the subscriptions, made with the publishing connection's options but
// quiet: the publishing connection writes the lines of an outage and marks the client
// disconnected; this one only says when it is back. Null when it cannot be made:
// subscriptions then use the publishing connection.
natsConnection* ProxyRPCProd::connectSubscriber(natsOptions* options) {
  natsConnection* subscriber = nullptr;
  if (natsOptions_SetDisconnectedCB(options, nullptr, nullptr) != NATS_OK ||
      natsOptions_SetReconnectedCB(options, localSubscriberStateCallback, this) != NATS_OK ||
      natsConnection_Connect(&subscriber, options) != NATS_OK) {
    ENB_LOG_WARN(LOG_APPL_PROXY, "Subscriptions share the publishing connection");
    return nullptr;
  }
  return subscriber;
}

// Connected only while both connections are: after an outage, a publish is accepted again
// once the subscriptions are back on the broker too, so that none of this process's own
// messages passes its subscriptions by.
void ProxyRPCProd::refreshConnectionStatus() {
  BrokerContext* context = brokerContext_;
  if (context == nullptr) return;
  natsConnection* connection = nullptr;
  natsConnection* subscriber = nullptr;
  {
    std::lock_guard<std::mutex> lock(contextLock_);
    connection = context->connection;
    subscriber = context->subscriber;
  }
  if (connection == nullptr) return;
  bool up = natsConnection_Status(connection) == NATS_CONN_STATUS_CONNECTED &&
            (subscriber == nullptr || natsConnection_Status(subscriber) == NATS_CONN_STATUS_CONNECTED);
  setConnectionStatus(up ? ConnectionStatus_connected : ConnectionStatus_disconnected);
}

// The wait between two attempts of setupBrokerContext, whose line it writes.
void ProxyRPCProd::waitBeforeRetry(const char* url) {
  ENB_LOG_AS("setupBrokerContext", LOG_APPL_PROXY, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "Failed to connect to message broker @ <%s> wait for 10 seconds before retrying",
             redactBrokerUrl(url).c_str());
  for (std::uint32_t i = 0; i < settings_.waitSteps; ++i) {
    (void)SysUtil::SysUtilInterface::get().usleep(settings_.waitStepMicroseconds);
  }
}

void ProxyRPCProd::releaseBrokerContext(BrokerContext* context) {
  if (context == nullptr) return;
  if (context->subscriber != nullptr) {
    natsConnection_Close(context->subscriber);
    natsConnection_Destroy(context->subscriber);
  }
  if (context->connection != nullptr) {
    natsConnection_Close(context->connection);
    natsConnection_Destroy(context->connection);
  }
  std::memset(context, 0, sizeof(BrokerContext));
  memory()->poolFree(context);
}

// ---- Subscribing and delivery ----------------------------------------------------------

namespace {

std::atomic<ReceivedPayloadObserver> gReceivedObserver{nullptr};

// The messages this thread delivered (the library's delivery thread: one for every
// subscription of the process).
thread_local HeldMessages held;

// Wipes the payload in the library's message at once, then releases the message (HeldMessages):
// a request's keys (the KeNB a controller sends) would otherwise stay in the freed block until
// it is reused.
void releaseReceived(natsSubscription* from, natsMsg* msg) {
  // The payload lies in the message's own block, which this callback owns until it destroys it.
  char* data = const_cast<char*>(natsMsg_GetData(msg));
  int length = natsMsg_GetDataLength(msg);
  if (data != nullptr && length > 0) explicit_bzero(data, static_cast<std::size_t>(length));
  if (ReceivedPayloadObserver observe = gReceivedObserver.load()) {
    observe(data, length > 0 ? static_cast<unsigned long>(length) : 0);
  }
  held.hold(from, msg);
}

void localSubscriptionCallback(natsConnection* connection, natsSubscription* subscription, natsMsg* msg,
                               void* closure) {
  ENB_LOG_ENTER(LOG_APPL_PROXY, "connection = %p, subscription = %p, msg = %p, context = %p",
                static_cast<void*>(connection), static_cast<void*>(subscription), static_cast<void*>(msg), closure);
  if (msg == nullptr) return;
  if (closure == nullptr) {
    releaseReceived(subscription, msg);
    return;
  }
  SubscriptionCallback callback = *static_cast<SubscriptionCallback*>(closure);
  const char* subject = natsMsg_GetSubject(msg);
  if (callback == nullptr) {
    ENB_LOG_WARN(LOG_APPL_PROXY, "No valid callback specified for subscription %s", subject);
    releaseReceived(subscription, msg);
    return;
  }
  const char* data = natsMsg_GetData(msg);
  int length = natsMsg_GetDataLength(msg);
  ENB_LOG_DEBUG(LOG_APPL_PROXY, "RECEIVED data for %s (length = %d)", subject, length);
  if (callback(subject, data, static_cast<unsigned long>(length)) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(LOG_APPL_PROXY, "Failed to execute callback(%s, %p, %d)", subject, static_cast<const void*>(data),
                 length);
  }
  releaseReceived(subscription, msg);
}

}  // namespace

void setReceivedPayloadObserver(ReceivedPayloadObserver observer) { gReceivedObserver.store(observer); }

GBL::CmnResult ProxyRPCProd::subscribe(const char* topic, const char* suffix, SubscriptionCallback callback) {
  ENB_LOG_ENTER(LOG_APPL_PROXY, "topic = %s", topic ? topic : "NULL");
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (brokerContext_ == nullptr || brokerContext_->connection == nullptr) {
    ENB_LOG_EMERG(LOG_APPL_PROXY, "No connection to the BROKER server is available");
  } else if (topic == nullptr || callback == nullptr) {
    ENB_LOG_WARN(LOG_APPL_PROXY, "Invalid parameters passed in for subscribe, topic=%s, callback=%p",
                 topic ? topic : "NULL", reinterpret_cast<void*>(callback));
  } else if (char* subject = localBuildSubject(topic, suffix, instanceFilter_)) {
    void* block = memory()->poolAlloc(sizeof(Subscription));
    if (block != nullptr) {
      // The library's closure is the record's callback member.
      auto* record = new (block) Subscription{callback, nullptr, {false}};
      natsSubscription* handle = nullptr;
      natsConnection* on =
          brokerContext_->subscriber != nullptr ? brokerContext_->subscriber : brokerContext_->connection;
      if (natsConnection_Subscribe(&handle, on, subject, localSubscriptionCallback, &record->callback) == NATS_OK) {
        // The broker has the subscription before this returns, so that what this process
        // publishes next on its other connection reaches it.
        // (While it reconnects, the library sends the subscription again before the
        // connection counts as connected.)
        if (on != brokerContext_->connection && natsConnection_Status(on) == NATS_CONN_STATUS_CONNECTED) {
          (void)natsConnection_FlushTimeout(on, kSubscribeFlushMilliseconds);
        }
        record->handle = handle;
        (void)natsSubscription_SetOnCompleteCB(handle, localSubscriptionComplete, &record->complete);
        {
          std::lock_guard<std::mutex> guard(subscriptionsLock_);
          subscriptions_.push_back(record);
        }
        ENB_LOG_INFO(LOG_APPL_PROXY, "Successfully started extended subscription to <%s>", subject);
        result = GBL::RESULT_SUCCESS;
      } else {
        ENB_LOG_ERROR(LOG_APPL_PROXY, "Failed to subscribe to topic <%s>", subject);
        natsSubscription_Destroy(handle);
        record->~Subscription();
        memory()->poolFree(record);
      }
    }
    memory()->poolFree(subject);
  }
  ENB_LOG_EXIT(LOG_APPL_PROXY, "%s", result == GBL::RESULT_SUCCESS ? "Success" : "Failure");
  return result;
}

// ---- Publishing ------------------------------------------------------------------------

GBL::CmnResult ProxyRPCProd::publish(const char* topic, const char* suffix, const char* data, unsigned long length) {
  ENB_LOG_ENTER(LOG_APPL_PROXY, "topic = %s, data = %p, length = %zu", topic ? topic : "NULL",
                static_cast<const void*>(data), static_cast<std::size_t>(length));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (data == nullptr || length == 0) {
    // nothing to send
  } else if (length > static_cast<unsigned long>(INT32_MAX)) {
    ENB_LOG_ERROR(LOG_APPL_PROXY, "Payload of %zu bytes is too long to publish", static_cast<std::size_t>(length));
  } else if (brokerContext_ == nullptr || brokerContext_->connection == nullptr) {
    ENB_LOG_EMERG(LOG_APPL_PROXY, "No connection to the BROKER server is available");
  } else if (connectionStatus() != ConnectionStatus_connected &&
             (!keepWhileReconnecting_.load() || settings_.reconnectBufferBytes <= 0)) {
    dropped_.fetch_add(1);
    ENB_LOG_ERROR(LOG_APPL_PROXY, "No active connection to the message broker, message dropped");
  } else {
    // The subject on the stack and the payload handed to the library as it is: no heap
    // block and no message object per publish. While the library reconnects it keeps the
    // message in its reconnect buffer, or refuses it when the buffer is full.
    const bool connected = connectionStatus() == ConnectionStatus_connected;
    char subject[kSubjectSize];
    if (publishSubject(topic, suffix, instanceFilter_, subject)) {
      if (natsConnection_Publish(brokerContext_->connection, subject, data, static_cast<int>(length)) == NATS_OK) {
        // Debug, as every per-message line: the cell publishes its statistics and beacon
        // every second or two, and an idle cell's log is to stay under 1 kB/s.
        ENB_LOG_DEBUG(LOG_APPL_PROXY, "Successfully %s <%s> (length = %zu)", connected ? "PUBLISHED to" : "queued for",
                      subject, static_cast<std::size_t>(length));
        result = GBL::RESULT_SUCCESS;
      } else if (!connected) {
        dropped_.fetch_add(1);
        ENB_LOG_ERROR(LOG_APPL_PROXY, "No active connection to the message broker, message dropped");
      } else {
        dropped_.fetch_add(1);
        ENB_LOG_WARN(LOG_APPL_PROXY, "Failed to publish topic");
      }
    }
  }
  ENB_LOG_EXIT(LOG_APPL_PROXY, "%s", result == GBL::RESULT_SUCCESS ? "Success" : "Failure");
  return result;
}

GBL::CmnResult ProxyRPCProd::publish(GBL::RemoteMessage* message, const char* suffix) {
  ENB_LOG_ENTER(LOG_APPL_PROXY, "msg = %p", static_cast<void*>(message));
  if (message == nullptr) {
    ENB_LOG_EXIT(LOG_APPL_PROXY, "%s", "Failure");
    return GBL::RESULT_FAILURE;
  }
  const char* topic = message->getTopicName();
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (message->serialize(buffer, length) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(LOG_APPL_PROXY, "Failed to serialize message");
    memory()->poolFree(buffer);
  } else {
    ENB_LOG_DEBUG(LOG_APPL_PROXY, "Successfully serialized message %zu, topic=%s", static_cast<std::size_t>(length),
                  topic ? topic : "NULL");
    ProxyRPCBase* self = this;
    result = self->publish(topic, suffix, reinterpret_cast<const char*>(buffer), length);
    memory()->poolFree(buffer);
  }
  GBL::RemoteMessage::destroyMessage(message);
  ENB_LOG_EXIT(LOG_APPL_PROXY, "%s", result == GBL::RESULT_SUCCESS ? "Success" : "Failure");
  return result;
}

GBL::CmnResult ProxyRPCInterface::publish(GBL::RemoteMessage* message, const char* suffix) {
  ProxyRPCBase* base = getBase();
  if (base == nullptr) {
    GBL::RemoteMessage::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return base->publish(message, suffix);
}

GBL::CmnResult logUnhandledProxyMethod(const char* file, const char* function, int line) {
  ENB_LOG_WARN(LOG_APPL_PROXY, "@#!@#!@#!@#!@#! Unimplemented proxy call in %s @ %s:%d @#!@#!@#!@#!@#!", function,
               file, line);
  return GBL::RESULT_FAILURE;
}

}  // namespace ProxyRPC
