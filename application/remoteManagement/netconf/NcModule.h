#pragma once
// The NETCONF module of mgmtagent (channel 37 on reactor 4) and the response queue that
// carries its answers back to the network thread.
//
// Road of one operation: an RPC callback on the network thread parses the request into a
// tree, takes a transaction identifier (nextTransactionId: one counter for every kind),
// posts the request with the module service (sendRPC*) and waits on the response queue for
// the answer with that identifier (waitForResponse, 10 s). The module's handler, on reactor
// 4, reads or writes the datastore through the editors and stores its answer through the
// responder. An answer nobody waits for any more (its request timed out) is freed by the
// next wait, never paired with another request.

#include <cstddef>
#include <cstdint>

#include "application/remoteManagement/netconf/NcRemoteMgmt.h"
#include "application/remoteManagement/netconf/NcTypes.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace NetConf {

// The error-tag (RFC 6241 Appendix A) of a refused request, as the module names it.
enum NcErrorTag : std::int32_t {
  kTagOperationFailed = 0,  // every failure the handler does not name otherwise
  kTagDataExists,
  kTagDataMissing,
  kTagOperationNotSupported,
  kTagUnknownElement,
  kTagInvalidValue,
  kTagTooManyElements,  // operation-failed with error-app-tag too-many-elements; error-path names the list
  kTagBadAttribute,     // bad-attribute: an operation attribute where none may stand; error-path names its element
};

struct _NC_Result {
  std::int32_t result;  // 0 success
  char message[256];
  std::int32_t errorTag;  // NcErrorTag of a failure
  char errorPath[256];    // the data path the failure names ("" for none)
};

struct _NC_Reboot_Request {
  std::uint64_t transactionId;
};

struct _NC_Get_Request {
  std::uint64_t transactionId;
  NetConfNode* tree;  // filter tree, null: whole eNB model; owned by the request
  bool configOnly;    // get-config
};

struct _NC_EditConfig_Request {
  std::uint64_t transactionId;
  netconf_targetdb_e target;
  netconf_operation_e defaultOperation;  // already folded into the nodes' operations
  NetConfNode* tree;                     // owned by the request; null: nothing to write
};

// The next transaction identifier (from 1; one counter for every kind of request).
// Thread-safe, can't fail.
std::uint64_t nextTransactionId();

// A request on its way to channel 37. Owns its request record and, through it, the tree.
// Its lines are written under APPL_NETCONF, as the message's own operations.
class NetConfMessage : public GBL::Message {
 public:
  enum Kind : std::uint32_t { kReboot = 1, kGet = 2, kEditConfig = 3 };
  // Null (nothing allocated, the caller keeps its tree) when the message or its payload copy
  // cannot be allocated ("Can't create Message"): a request without payload is never posted.
  static NetConfMessage* create(_NC_Reboot_Request const& request);
  static NetConfMessage* create(_NC_Get_Request const& request);
  static NetConfMessage* create(_NC_EditConfig_Request const& request);
  ~NetConfMessage() override;  // frees the payload and its tree
  Kind kind() const { return kind_; }
  // The request record of the getter's kind; null, with "Invalid message decode", for a
  // message of another kind.
  _NC_Reboot_Request const* getRPCRebootReq() const;
  _NC_Get_Request const* getRPCGetReq() const;
  _NC_EditConfig_Request const* getRPCEditConfigReq() const;
  // The request record, whatever the kind (null for none).
  void const* payload() const { return payload_; }
  // Posts the message to channel 37: 0 queued (the module owns it now); else the scheduler's
  // refusal, the message unchanged and still the caller's.
  GBL::CmnResult send();
  NetConfMessage(Kind kind, void* payload);

 private:
  template <class Record>
  Record const* payloadOf(Kind kind, const char* getter) const;
  Kind kind_;
  void* payload_;
};

// The module service (facade pattern), a generic remote-management module. The sendRPC
// operations post the request to channel 37: 0 posted (the module owns the tree now); 1
// refused (the caller still owns the tree), with the line "Could not send RPC ... message to
// the handling service" when the post failed. Its lines are written under APPL_TR69.
class NetConfBase : public RemoteManagement::RemoteManagementBase {
 public:
  virtual GBL::CmnResult reservedNetConfOperation() = 0;
  virtual GBL::CmnResult sendRPCReboot(GBL::ChannelId_e sender, std::uint64_t& transactionId) = 0;
  virtual GBL::CmnResult sendRPCGet(GBL::ChannelId_e sender, std::uint64_t& transactionId,
                                    _NC_Get_Request const& request) = 0;
  virtual GBL::CmnResult sendRPCEditConfig(GBL::ChannelId_e sender, std::uint64_t& transactionId,
                                           _NC_EditConfig_Request const& request) = 0;
};

class NetConfProd : public NetConfBase {
 public:
  void init(GBL::ChannelId_e channelId) override;
  // Stops the NETCONF server binding (the program's orderly stop).
  void shutdown() override;
  void messageHandler(GBL::Message* message) override;
  // Answers the controller (through its facade): 1 when the controller refuses.
  GBL::CmnResult startReq() override;
  // Ignored: 0.
  GBL::CmnResult stopReq() override;
  GBL::CmnResult sessionStartReq() override;
  GBL::CmnResult reservedRemoteMgmtOperation() override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult reservedNetConfOperation() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult sendRPCReboot(GBL::ChannelId_e sender, std::uint64_t& transactionId) override;
  GBL::CmnResult sendRPCGet(GBL::ChannelId_e sender, std::uint64_t& transactionId,
                            _NC_Get_Request const& request) override;
  GBL::CmnResult sendRPCEditConfig(GBL::ChannelId_e sender, std::uint64_t& transactionId,
                                   _NC_EditConfig_Request const& request) override;
};

class NetConfInterface final : public GBL::Facade<NetConfInterface, NetConfBase, NetConfProd> {
 public:
  using Facade::Facade;
};

// Makes the NETCONF module (the instance NetConfInterface serves) the current implementation of
// RemoteManagement::RemoteManagementInterface: 0. mgmtagent's entry does not call it.
GBL::CmnResult setRemoteMgmtNetConf();

// The channel-37 callbacks of the module table.
void netConfInit(GBL::ChannelId_e channelId);
void netConfHandler(GBL::Message* message);

// The module's handlers (reactor 4). Each answers through the responder.
void handleGet(_NC_Get_Request const& request);
void netconf_handleEditConfig(_NC_EditConfig_Request const& request);
// Called once, on reactor 4, after the next edit has read the stored state and before it
// computes and commits (null: none): a test stands in for another writer there.
void setAfterEditReadForTest(void (*hook)());
void handleReboot(_NC_Reboot_Request const& request);

// The reboot the module asks for: published to the own instance's lifecycle management
// (cellcore reboots the unit). Tests replace it with a recorder.
class NetConfRebootBase : public GBL::Base {
 public:
  // 0 only when the reboot request was accepted for delivery.
  virtual GBL::CmnResult requestReboot() = 0;
};
class NetConfRebootProd : public NetConfRebootBase {
 public:
  GBL::CmnResult requestReboot() override;
};
class NetConfRebootInterface final : public GBL::Facade<NetConfRebootInterface, NetConfRebootBase, NetConfRebootProd> {
 public:
  using Facade::Facade;
};

// After a successful edit: the reconfiguration notice of each container whose stored fields
// changed. Tests replace it with a recorder.
class NetConfNoticeBase : public GBL::Base {
 public:
  // `schemaPath`: the written container's path without prefixes and predicates.
  virtual GBL::CmnResult announce(const char* schemaPath) = 0;
};
// Hands the notice to the notice sender and returns at once: publishing waits on the
// broker (up to its link's retry when the broker is down), which must never hold up the
// module's reactor and so every NETCONF request behind it. 0 queued (or already queued);
// 1 when the queue is full (the notice is counted as lost, with a line).
class NetConfNoticeProd : public NetConfNoticeBase {
 public:
  GBL::CmnResult announce(const char* schemaPath) override;
};

// ---- Notice sender ----
// One thread of its own publishes the queued notices in order. A notice the broker link
// could not publish stays first in the queue and is tried again (every second) until the
// broker is back (while the broker link reports no connection it is not offered to the link,
// which would log each drop); a path already waiting is not queued twice (one notice drops the same
// caches as two). At most kNoticeQueueSize paths wait; a notice beyond that is lost:
// counted, with the warning "Change notice of %s lost: %zu notices waiting".
constexpr std::size_t kNoticeQueueSize = 512;
// Starts the thread (module start; a second call does nothing), which makes the broker link
// first (waiting for the broker as long as it takes). 0 started.
GBL::CmnResult startNoticeSender();
// Stops the thread after the notice it is publishing (module stop); what still waits is
// dropped with one warning line and counted as lost. Publishing is closed first.
void stopNoticeSender();
// From now until the next startNoticeSender nothing of the module is published: a reboot
// is refused, the sender publishes nothing more (the module's stop, before its counts).
void closePublishing();
// Queues a notice (any thread). 0 queued or already waiting; 1 lost (queue full or the
// sender stopped).
GBL::CmnResult queueNotice(const char* schemaPath);
// Notices waiting, published and lost since the process started (tests, statistics).
std::size_t noticesWaiting();
std::uint64_t noticesPublished();
std::uint64_t noticesLost();
// True once a stop left a change notice sender behind that still waits for the broker.
bool noticeSenderLeftBehind();
// Seconds-apart rounds in which the sender found its first notice still unpublished.
std::uint64_t noticeRetries();
class NetConfNoticeInterface final : public GBL::Facade<NetConfNoticeInterface, NetConfNoticeBase, NetConfNoticeProd> {
 public:
  using Facade::Facade;
};

// ---- Response queue ----

// What a waiting callback takes off the queue. Exactly one of the three answers is set.
struct ResponseEntry {
  std::uint64_t transactionId;
  NetConfMessage::Kind kind;
  _NC_Result result;
  NetConfLeafList* leaves;  // get answers only; owned by the entry
  ResponseEntry* next;
};

// Creates / empties the queue (module start and stop). 0 / 0; a second creation before the
// queue is emptied answers 1 and keeps the queue with what it holds.
GBL::CmnResult initResponseQueue();
GBL::CmnResult cleanupResponseQueue();
// Stores an answer: 0 stored (a get answer's list then belongs to the queue); 1 without
// memory or before initResponseQueue (the caller keeps the list). The three are this
// module's functions, called by the handlers directly: there is no responder service with a
// facade on either side (module and network thread), as nothing stands in for them and the
// module-side one would only hand the same arguments to the network-side one.
GBL::CmnResult sendRebootResponse(std::uint64_t transactionId, _NC_Result const& result);
GBL::CmnResult sendGetResponse(std::uint64_t transactionId, NetConfLeafList* leaves, _NC_Result const& result);
GBL::CmnResult sendEditConfigResponse(std::uint64_t transactionId, _NC_Result const& result);
// Waits up to `timeoutUs` for the answer of `kind` with `transactionId`. Entries with
// another identifier or kind are stale (their request timed out): each is freed with a
// warning, and the wait starts again with the whole `timeoutUs`. Null on time-out, and at
// once without the queue (not started, or emptied at the stop). The caller frees the entry
// with freeResponse.
ResponseEntry* waitForResponse(std::uint64_t transactionId, NetConfMessage::Kind kind, std::uint64_t timeoutUs);
// Frees the entry and what it holds. Null is ignored.
void freeResponse(ResponseEntry* entry);
// Entries waiting on the queue (tests).
std::size_t responseQueueDepth();

}  // namespace NetConf
