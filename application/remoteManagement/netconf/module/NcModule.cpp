// The NETCONF module: its messages and service, the get, edit-config and reboot handling on
// reactor 4, and the response queue back to the network thread.

#include "application/remoteManagement/netconf/NcModule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/datastoreApplication/DsNotice.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/ProxyRPC.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "NcThread.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/schedule/Schedule.h"

namespace NetConf {
namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
std::atomic<std::uint64_t> gTransactionId{0};

template <class T>
T* copyRecord(T const& record) {
  void* block = GBL::poolAlloc(sizeof(T));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &record, sizeof(T));
  return static_cast<T*>(block);
}

// The message's lines, as the operation of the message they belong to.
#define NC_MESSAGE_LOG(function, level, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)

// The name a message's log lines give its kind (a reboot request is the start-up one's).
const char* messageName(NetConfMessage::Kind kind) {
  switch (kind) {
    case NetConfMessage::kReboot: return "NETCONF_STARTUP";
    case NetConfMessage::kGet: return "NETCONF_RPC_GET";
    case NetConfMessage::kEditConfig: return "NETCONF_RPC_EDITCONFIG";
  }
  return "UNKNOWN MESSAGE";
}

struct RecordNames {
  const char* record;
  const char* pointer;
};
RecordNames recordNames(NetConfMessage::Kind kind) {
  switch (kind) {
    case NetConfMessage::kReboot: return {"NetConfRebootRequest", "m_rpcRebootReq"};
    case NetConfMessage::kGet: return {"NetConfGetRequest", "m_rpcGetReq"};
    case NetConfMessage::kEditConfig: return {"NetConfEditConfigRequest", "m_rpcEditConfigReq"};
  }
  return {"?", "?"};
}

template <class T>
NetConfMessage* makeMessage(NetConfMessage::Kind kind, T const& request) {
  NC_MESSAGE_LOG("createMessage", DEBUG, "ChannelId = %d, data = %p", static_cast<int>(GBL::ChannelId_netConf),
                 static_cast<void const*>(&request));
  // The message first, then (its construction) the copy of the record.
  void* block = GBL::poolAlloc(sizeof(NetConfMessage));
  if (block == nullptr) {
    NC_MESSAGE_LOG("createMessage", ERROR, "Can't create Message");
    return nullptr;
  }
  RecordNames names = recordNames(kind);
  NC_MESSAGE_LOG("NetConfMessage", DEBUG, "Try to create a %s message", names.record);
  T* payload = copyRecord(request);
  if (payload == nullptr) {
    NC_MESSAGE_LOG("NetConfMessage", ALERT, "Can't create Message");
    GBL::poolFree(block);
    return nullptr;
  }
  auto* message = new (block) NetConfMessage(kind, payload);
  NC_MESSAGE_LOG("NetConfMessage", DEBUG, "this = %p, messageId = %u, %s = %p", static_cast<void*>(message),
                 static_cast<unsigned>(kind), names.pointer, static_cast<void*>(payload));
  return message;
}

// Posts `message` to channel 37; on refusal the message is destroyed but the tree it carries
// is handed back to the caller (detached first), who still owns it.
GBL::CmnResult post(NetConfMessage* message, NetConfNode** treeSlot) {
  if (message->send() == GBL::RESULT_SUCCESS) return GBL::RESULT_SUCCESS;
  if (treeSlot != nullptr) *treeSlot = nullptr;
  GBL::Message::destroyMessage(message);
  return GBL::RESULT_FAILURE;
}

void copyMessage(_NC_Result& result, const char* text) {
  std::snprintf(result.message, sizeof(result.message), "%s", text);
}

// The datastore's last error on `conn` as the answer's message.
void takeLastError(DistributedData::DDconnection& conn, _NC_Result& result) {
  char text[DistributedData::kErrorTextSize] = {};
  DistributedData::DataDistributionInterface::get().getLastErrorMsg(conn, text, sizeof(text));
  if (text[0] != '\0') copyMessage(result, text);
}

// ---- get ----

GBL::CmnResult readEditor(DistributedData::DDconnection& conn, bool configOnly, const char* xpath,
                          const char* leafName, NetConfLeafList& leaves) {
  INetConfEditor const* editor = getEditorForXPath(xpath);
  if (editor == nullptr) {
    ENB_LOG_INFO(kLog, "No mapping found for %s", xpath);
    return GBL::RESULT_FAILURE;
  }
  return editor->read(conn, configOnly, xpath, leafName, leaves);
}

}  // namespace

// Reads what one filter node selects, depth first.
GBL::CmnResult netconfGetWithFilters(DistributedData::DDconnection& conn, bool configOnly, NetConfLeafList& leaves,
                                     NetConfNode const& node) {
  if (node.hasChildren()) {
    NetConfNodeIterator& children = node.getIterator();
    children.reset();
    while (children.hasNext()) {
      NetConfNode const* child = children.next();
      if (child == nullptr) return GBL::RESULT_FAILURE;
      GBL::CmnResult r = netconfGetWithFilters(conn, configOnly, leaves, *child);
      if (r != GBL::RESULT_SUCCESS) return r;
    }
    return GBL::RESULT_SUCCESS;
  }
  if (node.isLeaf()) {
    if (node.parent == nullptr) return GBL::RESULT_FAILURE;
    return readEditor(conn, configOnly, node.parent->getXPath(), node.getName(), leaves);
  }
  return readEditor(conn, configOnly, node.getXPath(), nullptr, leaves);
}

std::uint64_t nextTransactionId() { return ++gTransactionId; }

NetConfMessage::NetConfMessage(Kind kind, void* payload)
    : GBL::Message(GBL::ChannelId_netConf, GBL::ChannelId_netConf), kind_(kind), payload_(payload) {}

NetConfMessage::~NetConfMessage() {
  if (payload_ == nullptr) return;
  if (kind_ == kGet) NetConfNode::destroyNode(static_cast<_NC_Get_Request*>(payload_)->tree);
  if (kind_ == kEditConfig) NetConfNode::destroyNode(static_cast<_NC_EditConfig_Request*>(payload_)->tree);
  GBL::poolFree(payload_);
}

NetConfMessage* NetConfMessage::create(_NC_Reboot_Request const& request) { return makeMessage(kReboot, request); }
NetConfMessage* NetConfMessage::create(_NC_Get_Request const& request) { return makeMessage(kGet, request); }
NetConfMessage* NetConfMessage::create(_NC_EditConfig_Request const& request) {
  return makeMessage(kEditConfig, request);
}

template <class Record>
Record const* NetConfMessage::payloadOf(Kind kind, const char* getter) const {
  NC_MESSAGE_LOG(getter, DEBUG, "this=%p", static_cast<void const*>(this));
  if (kind_ != kind) {
    NC_MESSAGE_LOG(getter, ALERT, "Invalid message decode");
    return nullptr;
  }
  NC_MESSAGE_LOG(getter, DEBUG, "data=%p", payload_);
  return static_cast<Record const*>(payload_);
}

_NC_Reboot_Request const* NetConfMessage::getRPCRebootReq() const {
  return payloadOf<_NC_Reboot_Request>(kReboot, __func__);
}
_NC_Get_Request const* NetConfMessage::getRPCGetReq() const { return payloadOf<_NC_Get_Request>(kGet, __func__); }
_NC_EditConfig_Request const* NetConfMessage::getRPCEditConfigReq() const {
  return payloadOf<_NC_EditConfig_Request>(kEditConfig, __func__);
}

GBL::CmnResult NetConfMessage::send() {
  ENB_LOG_DEBUG(kLog, "Sending NetConf message %s", messageName(kind_));
  GBL::CmnResult result = SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(this);
  ENB_LOG_DEBUG(kLog, "rc = %s", result == GBL::RESULT_SUCCESS ? "success" : "failure");
  return result;
}

void NetConfProd::init(GBL::ChannelId_e) {
  ENB_TRACE_SCOPE(kLog, "Starting the netconf module");
  if (startNetconfModule() != 0) {
    // An agent that serves nothing must not run on unnoticed: the program ends, saying why.
    ENB_LOG_ALERT(kLog, "Failed to start netconf thread");
    SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
  }
}

void NetConfProd::messageHandler(GBL::Message* message) {
  if (message == nullptr) return;
  auto* ncMessage = dynamic_cast<NetConfMessage*>(message);
  switch (ncMessage == nullptr ? 0U : static_cast<unsigned>(ncMessage->kind())) {
    case NetConfMessage::kGet:
      if (auto const* request = ncMessage->getRPCGetReq(); request == nullptr) {
        ENB_LOG_WARN(kLog, "Could not get 'get' request from message");
      } else {
        handleGet(*request);
      }
      break;
    case NetConfMessage::kEditConfig:
      if (auto const* request = ncMessage->getRPCEditConfigReq(); request == nullptr) {
        ENB_LOG_WARN(kLog, "Could not get 'edit-config' request from message");
      } else {
        netconf_handleEditConfig(*request);
      }
      break;
    case NetConfMessage::kReboot:
      if (auto const* request = ncMessage->getRPCRebootReq(); request == nullptr) {
        ENB_LOG_WARN(kLog, "Could not get Reboot request from message");
      } else {
        handleReboot(*request);
      }
      break;
    default:
      ENB_LOG_WARN(kLog, "Received an unhandled  NetConfMessage");
      break;
  }
  GBL::Message::destroyMessage(message);
}

// The module service's own lines (the controller's requests, the posts) are written under
// the remote-management identifier.
constexpr unsigned kServiceLog = LoggingUtils::LOG_APPL_TR69;

GBL::CmnResult NetConfProd::sendRPCReboot(GBL::ChannelId_e, std::uint64_t& transactionId) {
  _NC_Reboot_Request request{transactionId};
  NetConfMessage* message = NetConfMessage::create(request);
  if (message == nullptr) return GBL::RESULT_FAILURE;
  if (post(message, nullptr) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kServiceLog, "Could not send RPC Reboot message to the handling service");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult NetConfProd::sendRPCGet(GBL::ChannelId_e, std::uint64_t& transactionId, _NC_Get_Request const& request) {
  _NC_Get_Request copy = request;
  copy.transactionId = transactionId;
  NetConfMessage* message = NetConfMessage::create(copy);
  if (message == nullptr) return GBL::RESULT_FAILURE;
  // On refusal the tree stays the caller's: detach it from the message before destroying.
  if (post(message, &const_cast<_NC_Get_Request*>(message->getRPCGetReq())->tree) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kServiceLog, "Could not send RPC 'get' message to the handling service");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult NetConfProd::sendRPCEditConfig(GBL::ChannelId_e, std::uint64_t& transactionId,
                                              _NC_EditConfig_Request const& request) {
  _NC_EditConfig_Request copy = request;
  copy.transactionId = transactionId;
  NetConfMessage* message = NetConfMessage::create(copy);
  if (message == nullptr) return GBL::RESULT_FAILURE;
  if (post(message, &const_cast<_NC_EditConfig_Request*>(message->getRPCEditConfigReq())->tree) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kServiceLog, "Could not send RPC 'edit-config' message to the handling service");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

void NetConfProd::shutdown() { stopNetconfModule(); }

GBL::CmnResult NetConfProd::startReq() {
  ENB_LOG_INFO(kServiceLog, "Received a startReq, send back StartRsp to Controller");
  auto* controller = Controller::ControllerManagementMessageInterface::get().getBase();
  if (controller->sendStartRsp(2) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  return controller->sendSessionEndIndication(2, Controller::ControllerSessionStatus{});
}

GBL::CmnResult NetConfProd::stopReq() {
  ENB_LOG_INFO(kServiceLog, "Recieved a stopReq, just ignore it");
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult NetConfProd::sessionStartReq() {
  ENB_LOG_INFO(kServiceLog, "Received a sessionStartReq, send back SessionEndIndication to Controller");
  return Controller::ControllerManagementMessageInterface::get().getBase()->sendSessionEndIndication(
      2, Controller::ControllerSessionStatus{});
}

GBL::CmnResult setRemoteMgmtNetConf() {
  ENB_LOG_INFO(kServiceLog, "Selecting NetConf as the remote management interface");
  RemoteManagement::RemoteManagementInterface::get().setCurrent(&NetConfInterface::implementation());
  return GBL::RESULT_SUCCESS;
}

void netConfInit(GBL::ChannelId_e channelId) { NetConfInterface::get().getBase()->init(channelId); }
void netConfHandler(GBL::Message* message) { NetConfInterface::get().getBase()->messageHandler(message); }

void handleGet(_NC_Get_Request const& request) {
  _NC_Result result{};
  NetConfLeafList* leaves = NetConfLeafList::createInstance();
  if (leaves == nullptr) {
    result.result = 1;
    copyMessage(result, "out of memory");
    if (sendGetResponse(request.transactionId, nullptr, result) != 0) {
      ENB_LOG_ERROR(kLog, "Could not send 'get' Response");
    }
    return;
  }
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  result.result = request.tree == nullptr
                      ? readEditor(*conn, request.configOnly, "/orvanta-enb:enb", nullptr, *leaves)
                      : netconfGetWithFilters(*conn, request.configOnly, *leaves, *request.tree);
  if (result.result != 0) takeLastError(*conn, result);
  (void)dd.releaseConnection(conn);
  if (sendGetResponse(request.transactionId, leaves, result) != 0) {
    ENB_LOG_ERROR(kLog, "Could not send 'get' Response");
    NetConfLeafList::destroyInstance(leaves);
  }
}

namespace {

// True when the broker link is the production one and has no connection: a publish now
// would only be dropped (and logged as dropped), so the notice waits without one.
bool brokerDown() {
  auto* link = dynamic_cast<ProxyRPC::ProxyRPCProd*>(ProxyRPC::ProxyRPCInterface::get().getBase());
  return link != nullptr && link->connectionStatus() != ProxyRPC::ConnectionStatus_connected;
}

// Set when the module stops: from then on nothing of the module reaches the broker (the
// stop counts what was not published, and nothing goes out after that count).
std::atomic<bool> gPublishingClosed{false};

bool publishingClosed() { return gPublishingClosed.load(); }

}  // namespace

void closePublishing() { gPublishingClosed.store(true); }

void handleReboot(_NC_Reboot_Request const& request) {
  _NC_Result result{};
  result.result = NetConfRebootInterface::get().getBase()->requestReboot();
  if (result.result != 0) copyMessage(result, "the reboot request was not accepted");
  if (sendRebootResponse(request.transactionId, result) != 0) {
    ENB_LOG_ERROR(kLog, "Could not send reboot Response");
  } else {
    ENB_LOG_INFO(kLog, "Successfully send netconf response, result = %s", result.result == 0 ? "Success" : "Failure");
  }
}

GBL::CmnResult NetConfRebootProd::requestReboot() {
  // Tried once, now: without a broker link (its first connection still awaited, the link
  // down, or the module stopping) the request is refused at once and kept nowhere, so a
  // reboot answered "failed" is never carried out later.
  if (ProxyRPC::brokerLinkIfBuilt() == nullptr || brokerDown() || publishingClosed()) {
    ENB_LOG_WARN(kLog, "No connection to the message broker: the reboot request is not sent");
    return GBL::RESULT_FAILURE;
  }
  return LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendRebootRequest(nullptr);
}

GBL::CmnResult NetConfNoticeProd::announce(const char* schemaPath) { return queueNotice(schemaPath); }

// ---- notice sender ----
namespace {

struct NoticeQueue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> paths;
  bool running = false;
  bool stopping = false;
  bool senderEnded = false;
  std::condition_variable ended;
  NcThread thread;
  std::uint64_t published = 0;
  std::uint64_t lost = 0;
  std::uint64_t retries = 0;
  bool leftBehind = false;  // a sender that did not end at a stop still runs
};
NoticeQueue& notices() {
  static NoticeQueue q;
  return q;
}


// The sender thread: publishes the first waiting notice; on failure waits a second (or for
// the stop) and tries the same notice again, so notices go out in order once the broker is
// back. While the broker link reports no connection the notice is not offered to it.
void sendNotices() {
  NoticeQueue& q = notices();
  // The broker link is made here, on this thread, and nowhere on a reactor: its first
  // connection waits for the broker without end, and the reboot only uses a link made.
  (void)ProxyRPC::ProxyRPCInterface::get();
  std::unique_lock<std::mutex> guard(q.lock);
  bool warned = false;
  while (!q.stopping) {
    if (q.paths.empty()) {
      q.wake.wait(guard, [&q] { return q.stopping || !q.paths.empty(); });
      continue;
    }
    std::string path = q.paths.front();
    guard.unlock();
    GBL::CmnResult r = GBL::RESULT_FAILURE;
    if (!publishingClosed() && (!warned || !brokerDown())) r = DatastoreGen::localSendLifecycleNotification(path.c_str(), nullptr);
    guard.lock();
    if (q.stopping) break;  // the stop counts what is left
    if (r == GBL::RESULT_SUCCESS) {
      q.paths.pop_front();
      ++q.published;
      if (warned) ENB_LOG_NOTICE(kLog, "Change notices published again (%zu waiting)", q.paths.size());
      warned = false;
      continue;
    }
    if (!warned) ENB_LOG_WARN(kLog, "Could not publish the change notice of %s; it waits for the broker", path.c_str());
    warned = true;
    ++q.retries;
    q.wake.wait_for(guard, std::chrono::seconds(1), [&q] { return q.stopping; });
  }
  q.senderEnded = true;
  q.ended.notify_all();
}

}  // namespace

GBL::CmnResult startNoticeSender() {
  NoticeQueue& q = notices();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.running) return GBL::RESULT_SUCCESS;
  gPublishingClosed.store(false);
  q.stopping = false;
  q.senderEnded = false;
  if (int failed = q.thread.start(sendNotices)) {
    // The agent goes on; its change notices are counted lost (none is sent without the sender).
    reportThreadRefused("the change notice sender", failed);
    return GBL::RESULT_FAILURE;
  }
  q.running = true;
  return GBL::RESULT_SUCCESS;
}

bool noticeSenderLeftBehind() {
  NoticeQueue& q = notices();
  std::lock_guard<std::mutex> guard(q.lock);
  return q.leftBehind;
}

void stopNoticeSender() {
  NoticeQueue& q = notices();
  NcThread thread;
  std::unique_lock<std::mutex> guard(q.lock);
  closePublishing();
  if (!q.running) return;
  q.stopping = true;
  thread = std::move(q.thread);
  q.wake.notify_all();
  // A publish can wait for a broker that never answers (the broker link retries for ever):
  // the stop does not wait on it for long, the sender is left behind and touches nothing more.
  if (q.ended.wait_for(guard, std::chrono::seconds(3), [&q] { return q.senderEnded; })) {
    guard.unlock();
    thread.join();
    guard.lock();
  } else {
    ENB_LOG_WARN(kLog, "The change notice sender still waits for the broker: stopped without it");
    thread.detach();
    q.leftBehind = true;
  }
  if (!q.paths.empty()) {
    ENB_LOG_WARN(kLog, "Stopping with %zu change notices unpublished: they are lost", q.paths.size());
    q.lost += q.paths.size();
    q.paths.clear();
  }
  q.running = false;
}

GBL::CmnResult queueNotice(const char* schemaPath) {
  NoticeQueue& q = notices();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    for (std::string const& p : q.paths) {
      if (p == schemaPath) return GBL::RESULT_SUCCESS;
    }
    if (!q.running || q.stopping || q.paths.size() >= kNoticeQueueSize) {
      ++q.lost;
      ENB_LOG_WARN(kLog, "Change notice of %s lost: %zu notices waiting", schemaPath, q.paths.size());
      return GBL::RESULT_FAILURE;
    }
    q.paths.emplace_back(schemaPath);
  }
  q.wake.notify_all();
  return GBL::RESULT_SUCCESS;
}

std::size_t noticesWaiting() {
  std::lock_guard<std::mutex> guard(notices().lock);
  return notices().paths.size();
}
std::uint64_t noticesPublished() {
  std::lock_guard<std::mutex> guard(notices().lock);
  return notices().published;
}
std::uint64_t noticeRetries() {
  std::lock_guard<std::mutex> guard(notices().lock);
  return notices().retries;
}
std::uint64_t noticesLost() {
  std::lock_guard<std::mutex> guard(notices().lock);
  return notices().lost;
}

// ---- response queue ----
namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable ready;
  ResponseEntry* head = nullptr;
  ResponseEntry* tail = nullptr;
  std::size_t depth = 0;
  bool open = false;
};
Queue& queue() {
  static Queue q;
  return q;
}

// The operation's name in the responder's lines.
const char* kindName(NetConfMessage::Kind kind) {
  switch (kind) {
    case NetConfMessage::kReboot: return "reboot";
    case NetConfMessage::kGet: return "get";
    case NetConfMessage::kEditConfig: return "edit-config";
  }
  return "?";
}

// Appends the entry; false (nothing appended) without memory or while the queue is closed.
bool append(std::uint64_t transactionId, NetConfMessage::Kind kind, NetConfLeafList* leaves, _NC_Result const& result) {
  auto* entry = static_cast<ResponseEntry*>(GBL::poolAlloc(sizeof(ResponseEntry)));
  if (entry == nullptr) return false;
  *entry = ResponseEntry{transactionId, kind, result, leaves, nullptr};
  Queue& q = queue();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!q.open) {
      GBL::poolFree(entry);
      return false;
    }
    (q.tail ? q.tail->next : q.head) = entry;
    q.tail = entry;
    ++q.depth;
  }
  q.ready.notify_all();
  return true;
}

// The store of the responder operation `function`, whose lines these are.
GBL::CmnResult store(const char* function, std::uint64_t transactionId, NetConfMessage::Kind kind,
                     NetConfLeafList* leaves, _NC_Result const& result) {
  if (!append(transactionId, kind, leaves, result)) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Could not store RPC '%s' result in libnetconf2 response queue", kindName(kind));
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "Added RPC '%s' response to response queue", kindName(kind));
  return GBL::RESULT_SUCCESS;
}

ResponseEntry* popLocked(Queue& q) {
  ResponseEntry* e = q.head;
  q.head = e->next;
  if (q.head == nullptr) q.tail = nullptr;
  --q.depth;
  e->next = nullptr;
  return e;
}

}  // namespace

GBL::CmnResult initResponseQueue() {
  std::lock_guard<std::mutex> guard(queue().lock);
  if (queue().open) return GBL::RESULT_FAILURE;  // started already: the queue and its answers stay
  // The queue's creation is the NETCONF implementation's start (initImplementation).
  ENB_LOG_AS("initImplementation", kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "Successfully created the libnetconf2 response queue");
  queue().open = true;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult cleanupResponseQueue() {
  Queue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.open = false;
  while (q.head != nullptr) freeResponse(popLocked(q));
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult sendRebootResponse(std::uint64_t transactionId, _NC_Result const& result) {
  return store(__func__, transactionId, NetConfMessage::kReboot, nullptr, result);
}
GBL::CmnResult sendGetResponse(std::uint64_t transactionId, NetConfLeafList* leaves, _NC_Result const& result) {
  return store(__func__, transactionId, NetConfMessage::kGet, leaves, result);
}
GBL::CmnResult sendEditConfigResponse(std::uint64_t transactionId, _NC_Result const& result) {
  return store(__func__, transactionId, NetConfMessage::kEditConfig, nullptr, result);
}

// The wait's lines are the library binding's wait (libnetconf2_waitForResponse).
#define WAIT_LOG(level, ...) \
  ENB_LOG_AS("libnetconf2_waitForResponse", kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)

// Each stale answer dropped starts the wait afresh with the whole time-out: the awaited
// answer may be just behind an answer its earlier waiter gave up on, and there are only as
// many stale answers as requests that timed out, so the wait still ends.
ResponseEntry* waitForResponse(std::uint64_t transactionId, NetConfMessage::Kind kind, std::uint64_t timeoutUs) {
  Queue& q = queue();
  const auto timeout = std::chrono::microseconds(timeoutUs);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> guard(q.lock);
  // Without the queue (before the start, after the stop) no answer can come.
  if (!q.open) return nullptr;
  for (;;) {
    while (q.head != nullptr) {
      ResponseEntry* e = popLocked(q);
      if (e->transactionId == transactionId && e->kind == kind) {
        WAIT_LOG(INFO, "Found response for tid %lu", static_cast<unsigned long>(transactionId));
        return e;
      }
      WAIT_LOG(WARNING, "Received invalid transId %lu vs %lu, dropping response",
               static_cast<unsigned long>(e->transactionId), static_cast<unsigned long>(transactionId));
      freeResponse(e);
      deadline = std::chrono::steady_clock::now() + timeout;
    }
    if (q.ready.wait_until(guard, deadline) == std::cv_status::timeout && q.head == nullptr) return nullptr;
  }
}

void freeResponse(ResponseEntry* entry) {
  if (entry == nullptr) return;
  NetConfLeafList::destroyInstance(entry->leaves);
  GBL::poolFree(entry);
}

std::size_t responseQueueDepth() {
  std::lock_guard<std::mutex> guard(queue().lock);
  return queue().depth;
}

}  // namespace NetConf
