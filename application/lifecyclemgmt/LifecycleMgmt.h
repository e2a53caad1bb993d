#pragma once
// Lifecycle management: reboot requests and reconfiguration notices.
//
// A reconfiguration notice names a datastore path that has just been written, so that
// every cache holding data read from the datastore can drop what may be stale. Inside the
// process the service is the module of the lifecycle channel (39, reactor 3 in cellcore):
// it keeps the table of reconfiguration handlers (at most 50), calls every one of them for
// each notice, in registration order, and carries out reboot requests through the
// platform's reboot (RebootInterface). Towards other processes it publishes reboot and
// reconfiguration requests on the broker subject "Topic_LIFECYCLEMANAGEMENT.<instance>"
// (LCMRemoteMessage); LifecycleServiceHook receives them and posts them to channel 39.
//
//   // a cache, on first use:
//   LifecycleMgmt::LifecycleMgmtInterface::get().subscribeToReconfigurationEvent(&myHandler);
//   // a datastore writer, after a write:
//   LifecycleMgmt::_ReconfiguratonRequest request{};
//   std::snprintf(request.xPath, sizeof(request.xPath), "%s", path);
//   LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendReconfigurationRequest(request, nullptr);
//
// Registration never gets lost: a handler registered before the lifecycle channel runs
// goes into the table directly; the table is guarded by a lock, so the handler of channel
// 39 and early registrations never race. Nor do early messages: a request received from the
// broker before channel 39 runs (cellcore's own notices while it starts) is held, at most
// kMaxHeldLifecycleMessages of them, and handled when the channel starts, in arrival order.

#include <cstdint>

#include "application/proxy/ProxyRPC.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace LifecycleMgmt {

constexpr const char* kLifecycleTopic = "Topic_LIFECYCLEMANAGEMENT";
constexpr unsigned kMaxReconfigurationHandlers = 50;
constexpr unsigned kMaxHeldLifecycleMessages = 64;

struct _RebootRequest {};

// The reconfigured datastore path: at most 255 characters and the NUL.
struct _ReconfiguratonRequest {
  char xPath[256];
};

class ReconfigurationHandler;

struct _SubscribeRequest {
  ReconfigurationHandler* handler;
};

// A cache's callback. The object must live until process exit once registered.
class ReconfigurationHandler {
 public:
  // Called on the lifecycle channel's reactor for every reconfiguration notice; the
  // result is ignored.
  virtual GBL::CmnResult handle(_ReconfiguratonRequest const& request) = 0;
  virtual ~ReconfigurationHandler() = default;
};

// An in-process lifecycle message to channel 39. Lives in memory-service storage; release
// with GBL::Message::destroyMessage.
class LCMMessage : public GBL::Message {
 public:
  enum Kind : std::uint32_t { kInvalid = 0, kReboot = 1, kReconfiguration = 2, kSubscribe = 3 };

  // Copy the payload; when the copy cannot be allocated the alert "Can't create Message" is
  // logged and the message has kind kInvalid.
  LCMMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request);
  LCMMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request);
  LCMMessage(GBL::ChannelId_e fromChannelId, _SubscribeRequest const& request);
  ~LCMMessage() override;

  // A new message (memory-service storage), or null after the error "Can't create Message".
  static LCMMessage* createMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request);
  static LCMMessage* createMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request);
  static LCMMessage* createMessage(GBL::ChannelId_e fromChannelId, _SubscribeRequest const& request);

  // The payload of the matching kind, or null with "%s called on wrong messageType(%d)".
  _RebootRequest* rebootRequest() const;
  _ReconfiguratonRequest* reconfigurationRequest() const;
  _SubscribeRequest* getSubscribeRequest() const;
  std::uint32_t getMessageType() const { return messageType_; }

 private:
  std::uint32_t messageType_ = kInvalid;
  _RebootRequest* rebootRequest_ = nullptr;
  _ReconfiguratonRequest* reconfigureRequest_ = nullptr;
  _SubscribeRequest* subscribeRequest_ = nullptr;
};

class LifecycleMgmtBase : public GBL::Base {
 public:
  // Publishes a reboot request to `peer` ("Topic_LIFECYCLEMANAGEMENT.<peer>"), or to this
  // process's own instance when peer is null. RESULT_FAILURE for a peer that is not an
  // instance token (1..36 of [A-Za-z0-9_-]; the empty text is none), when the message cannot
  // be made, or when the broker link does not publish it.
  virtual GBL::CmnResult sendRebootRequest(const char* peer) = 0;
  // The same with a reconfiguration request carrying request.xPath.
  virtual GBL::CmnResult sendReconfigurationRequest(_ReconfiguratonRequest const& request, const char* peer) = 0;
  // Registers `handler` (through channel 39 when it runs, directly otherwise).
  // RESULT_FAILURE for a null handler, when no message can be made, or when the table is
  // full (logged).
  virtual GBL::CmnResult subscribeToReconfigurationEvent(ReconfigurationHandler* handler) = 0;
};

class LifecycleMgmtProd : public LifecycleMgmtBase {
 public:
  GBL::CmnResult sendRebootRequest(const char* peer) override;
  GBL::CmnResult sendReconfigurationRequest(_ReconfiguratonRequest const& request, const char* peer) override;
  GBL::CmnResult subscribeToReconfigurationEvent(ReconfigurationHandler* handler) override;
};

// Makes reconfiguration notices the record caches' invalidation source
// (framework/datastore/records/DsInvalidationSource.h): each cache listener is registered as
// one reconfiguration handler. Every process that has lifecycle management installs it: the
// lifecycle facade does when it is first built, and lifecycleInit() does at the channel's
// start. Idempotent, thread-safe, can't fail.
void installRecordCacheInvalidation();

class LifecycleMgmtInterface final
    : public GBL::Facade<LifecycleMgmtInterface, LifecycleMgmtBase, LifecycleMgmtProd> {
 public:
  explicit LifecycleMgmtInterface(GBL::Base const& production) : Facade(production) {
    installRecordCacheInvalidation();
  }
  virtual GBL::CmnResult subscribeToReconfigurationEvent(ReconfigurationHandler* handler);
};

// The platform's reboot. The default answers RESULT_FAILURE (no platform selected); the
// platform module installs its own with RebootInterface::get().setCurrent(...).
class RebootBase : public GBL::Base {
 public:
  virtual GBL::CmnResult reboot() = 0;
};

class RebootDefault : public RebootBase {
 public:
  GBL::CmnResult reboot() override { return GBL::RESULT_FAILURE; }
};

class RebootInterface final : public GBL::Facade<RebootInterface, RebootBase, RebootDefault> {
 public:
  using Facade::Facade;
};

// Callbacks of channel 39 for the module table. Init installs the record caches'
// invalidation and handles the messages held before the channel ran; from init to cleanup
// the channel counts as running. The handler owns and frees every message it is given.
void lifecycleInit(GBL::ChannelId_e channelId);
void lifecycleCleanup(GBL::ChannelId_e channelId);
void lifecycleMessageHandler(GBL::Message* message);

// Calls every registered handler with the request, in registration order.
void handleReconfigurationData(_ReconfiguratonRequest const& request);
// Stores the request's handler in the first free slot. RESULT_FAILURE for a null handler
// ("failed to get data") or a full table ("Reconfiguration handler table full").
GBL::CmnResult addSubscription(_SubscribeRequest const& request);
// The number of registered handlers.
unsigned reconfigurationHandlerCount();

// Hands `message` (taken) to channel 39: posted while the channel runs, held for its start
// before it does. RESULT_FAILURE, with the error "Lifecycle channel not running, lifecycle
// request dropped", when the post fails, the channel has stopped or the held list is full;
// the message is freed then.
GBL::CmnResult deliverToLifecycleChannel(LCMMessage* message);
// True from channel 39's init to its cleanup. Thread-safe, can't fail.
bool lifecycleChannelRunning();

// The broker side: parses a received lifecycle payload and posts it to channel 39 (a reboot
// request with the info line "Received Lifecycle management reboot request"). RESULT_FAILURE,
// without a line, for a null subject or payload or a payload the deserialiser refuses; with
// warn "Could not unmarshal lifecycle" when no lifecycle message could be made from it (after
// "Unrecognized/unsupported LifecycleMgmtPeer msg type %d" for a type that is neither a reboot
// nor a reconfiguration); and when deliverToLifecycleChannel fails.
GBL::CmnResult peerLifecycleMessageHandler(const char* subject, const char* data, unsigned long length);

// Subscribes peerLifecycleMessageHandler to "Topic_LIFECYCLEMANAGEMENT.<own instance>" when
// built: info "Successfully started subscriptions for Topic_LIFECYCLEMANAGEMENT", or warn
// "Failed to start subscription for Topic_LIFECYCLEMANAGEMENT" (APPL_LCM).
class LifecycleServiceHook : public ProxyRPC::ServiceHook {
 public:
  LifecycleServiceHook() { LifecycleServiceHook::initSubscriptions(); }
  void initSubscriptions() const override;
};

}  // namespace LifecycleMgmt
