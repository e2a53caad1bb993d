#pragma once
// In-process messages: the identifiers of channels and reactors, the base class of every
// message, and GBL::Mgr, which keeps owned copies of payload records.
//
// Ownership: a message belongs to the thread that created it until channelSendMessage()
// returns 0; from then on to the reactor that owns its receiver channel, which hands it to
// the channel's handler. The handler frees it with GBL::Message::destroyMessage() or keeps
// it (state machines keep saved messages). A message whose post fails stays with the
// sender. Messages live in memory-service storage and are never released with delete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace GBL {

// A module endpoint. 40 channels (0..39); 0 marks a free record or a destroyed message,
// 1 ends a channel list of a module table, 2 is served by every reactor itself.
enum ChannelId_e : std::uint32_t {
  ChannelId_invalid = 0,
  ChannelId_end = 1,
  ChannelId_system = 2,
  ChannelId_socket = 3,
  ChannelId_pubsub = 4,
  ChannelId_healthMonitor = 5,
  ChannelId_healthMonitorLogger = 6,
  ChannelId_dataSessionControl = 7,
  ChannelId_resourceManager = 8,
  ChannelId_controller = 9,
  ChannelId_stacksCommon = 10,
  ChannelId_stacksConvergenceLayer = 11,
  ChannelId_cellConfigControl = 12,
  ChannelId_stackConfigControl = 13,
  ChannelId_rrcLower = 14,
  ChannelId_stacksRrc = 15,
  ChannelId_stackS1ap = 16,
  ChannelId_stackManager = 17,
  ChannelId_stackUplane = 18,
  ChannelId_stackStats = 19,
  ChannelId_stackSctp = 20,
  ChannelId_networkInterface = 21,
  ChannelId_airInterface = 22,
  ChannelId_tr069 = 23,
  ChannelId_http = 24,
  ChannelId_son = 25,
  ChannelId_sonAbs = 26,
  ChannelId_gpsController = 27,
  ChannelId_ledController = 28,
  ChannelId_environment = 29,
  // 30 has no enumerator: no module uses it.
  ChannelId_sas = 31,
  ChannelId_vyre = 32,
  ChannelId_snmpSubAgent = 33,
  ChannelId_openRAN = 34,
  ChannelId_vorm = 35,
  ChannelId_beacon = 36,
  ChannelId_netConf = 37,
  ChannelId_netConfResponder = 38,
  ChannelId_lifecycleMgmt = 39,
};
inline constexpr std::uint32_t kChannelCount = 40;

// A reactor: one thread with one queue. 8 reactors (0..7); 2 is the main reactor, which
// has a queue but no thread of its own.
enum ReactorId_e : std::uint32_t {
  ReactorId_invalid = 0,
  ReactorId_end = 1,
  ReactorId_main = 2,
  ReactorId_3 = 3,
  ReactorId_4 = 4,
  ReactorId_5 = 5,
  ReactorId_6 = 6,
  ReactorId_7 = 7,
};
inline constexpr std::uint32_t kReactorCount = 8;

// Memory-service storage (the one heap every message, payload copy and framework record
// comes from). poolAlloc returns null when there is no memory; poolFree ignores null.
void* poolAlloc(std::size_t size);
void poolFree(void* block);

// Constructs a T in memory-service storage; null when there is none. Release it with
// poolDestroy (or, for messages, Message::destroyMessage).
template <class T, class... Args>
T* poolNew(Args&&... args) {
  void* block = poolAlloc(sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void poolDestroy(T* object) {
  if (object == nullptr) return;
  object->~T();
  poolFree(object);
}

// Base of every in-process message.
class Message {
 public:
  Message(ChannelId_e fromChannelId, ChannelId_e toChannelId);
  virtual ~Message();
  Message(Message const&) = delete;
  Message& operator=(Message const&) = delete;

  // A new message equal to this one, made the way the class makes its messages, for a
  // timer to post at each expiry. The base version logs "timerDuplicate not implemented"
  // and returns null; classes used with timers override it. Null when creation fails.
  virtual Message* timerDuplicate() const;

  ChannelId_e getFromChannelId() const;
  ChannelId_e getToChannelId() const;

  // Frees a message: runs its virtual destructor (so the most derived class frees its
  // payload copies) and returns its storage to the memory service. Null is ignored.
  static void destroyMessage(Message* message);

 private:
  // Named with a trailing underscore so that derived classes may call their constructor
  // parameters fromChannelId and toChannelId.
  ChannelId_e fromChannelId_;
  ChannelId_e toChannelId_;
};

// A message its holder owns: released with Message::destroyMessage when the pointer goes.
// Our own code holds messages it has not (yet) handed on this way; release() hands one on
// (to channelSendMessage, which owns it once it returns 0).
struct MessageRelease {
  void operator()(Message* message) const { Message::destroyMessage(message); }
};
template <class M = Message>
using OwnedMessage = std::unique_ptr<M, MessageRelease>;

// Owned payload copies in memory-service storage. No objects of its own.
template <class T>
class Mgr {
 public:
  // Copies the whole record. Null when there is no memory.
  static T* create(T const& record) {
    void* block = poolAlloc(sizeof(T));
    if (block == nullptr) return nullptr;
    copyBytes(block, &record, sizeof(T));
    return static_cast<T*>(block);
  }

  // Length form for a record that starts with an 8-byte header followed by `length` data
  // bytes: copies 8 + length bytes (summed in 64 bits) from the start of the record. The
  // caller's record must hold that many bytes. Null when there is no memory.
  static T* create(T const& record, std::uint32_t length) {
    std::size_t total = std::size_t{8} + static_cast<std::size_t>(length);
    void* block = poolAlloc(total);
    if (block == nullptr) return nullptr;
    copyBytes(block, &record, total);
    return static_cast<T*>(block);
  }

  // Returns a copy to the memory service; null is ignored.
  static void destroy(T* copy) { poolFree(copy); }

 private:
  static void copyBytes(void* to, void const* from, std::size_t n);
};

// Byte copy used by Mgr (kept out of line so that the header needs no <cstring>).
void cmnMemCopyBytes(void* destination, void const* source, std::size_t size);
template <class T>
void Mgr<T>::copyBytes(void* to, void const* from, std::size_t n) {
  cmnMemCopyBytes(to, from, n);
}

}  // namespace GBL
