#pragma once
// Beacons: every process announces itself on the broker subject "TOPIC_BEACONS" (bare, no
// instance suffix) once every interval, and may watch the beacons of other components and
// learn when one falls silent.
//
//   Beacon::_beaconInfo info{};  // componentId, interval (s), serviceType, serviceInfo
//   char id[37];
//   Beacon::BeaconInterface::get().getBase()->startBeacon(id, info);   // posts to channel 36
//
// The beacon module runs on channel 36 of reactor 3 with a one-second tick: it publishes the
// process's beacon on the first tick after its creation and then every `interval` ticks
// (every tick while publishing fails), and counts down every watched peer; a peer whose
// countdown (maxMissedBeacons x interval ticks) runs out is reported to its lost handler,
// which chooses to remove or restart the watch. Received beacons (startBeaconReception, or any
// MSG_BEACON_DATA) restart their peer's countdown. The facade's operations only say whether
// the request was posted. Lines go to APPL_BEACON.

#include <cstdint>

#include "application/networkbuffer/NetworkbufferTypes.h"
#include "application/proxy/RemoteMessage.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"
#include "framework/system/schedule/Schedule.h"

namespace Beacon {

inline constexpr const char* kBeaconTopic = "TOPIC_BEACONS";
inline constexpr unsigned kMaxWatchedBeacons = 32;

struct _beaconInfo {
  char componentId[257];
  std::uint64_t interval;
  GBL::ServiceType_e serviceType;
  char serviceInfo[257];
};

struct _BeaconCreateInfo {
  char beaconId[37];
  _beaconInfo beaconInfo;
};

// What a lost handler asks for: remove the watch (1) or restart its countdown (2); 0, the
// value it is called with, is no choice. The module's names and the message records' names
// of the same values.
enum ResetAction_e : std::uint32_t { RESET_ACTION_NONE = 0, RESET_ACTION_REMOVE = 1, RESET_ACTION_RESTART = 2 };
using BeaconResetAction_e = ResetAction_e;
inline constexpr BeaconResetAction_e BEACON_RESET_REMOVE = RESET_ACTION_REMOVE;
inline constexpr BeaconResetAction_e BEACON_RESET_RESTART = RESET_ACTION_RESTART;

using BeaconDataHandler = void (*)(_beaconInfo const& info);
using BeaconLostHandler = void (*)(_beaconInfo const& info, ResetAction_e& action);

struct _BeaconRegisterHandlerInfo {
  BeaconDataHandler handler;
};
struct _BeaconRegisterLostInfo {
  _beaconInfo beaconInfo;
  BeaconLostHandler lostHandler;
  std::uint16_t lostAfterIntervals;
};
struct _BeaconDeregisterLostInfo {
  char componentId[257];
  GBL::ServiceType_e serviceType;
};

class BCMessage : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t {
    MSG_INVALID = 0,
    MSG_BEACON_TIMER_TICK = 1,
    MSG_BEACON_CREATE = 2,
    MSG_BEACON_DESTROY = 3,
    MSG_BEACON_REGISTER_HANDLER = 4,
    MSG_BEACON_REGISTER_LOST_HANDLER = 5,
    MSG_BEACON_DEREGISTER_LOST_HANDLER = 6,
    MSG_BEACON_DATA = 7,
  };

  // Sender and receiver 36. A payload constructor copies its record; when the copy cannot be
  // allocated the message has MSG_INVALID and no payload.
  explicit BCMessage(_beaconInfo const& info);
  explicit BCMessage(_BeaconCreateInfo const& info);
  explicit BCMessage(_BeaconRegisterHandlerInfo const& info);
  explicit BCMessage(_BeaconRegisterLostInfo const& info);
  explicit BCMessage(_BeaconDeregisterLostInfo const& info);
  BCMessage(MessageId_e messageId, char const (&beaconId)[37]);
  explicit BCMessage(MessageId_e messageId);
  // The identifier only (timer copies).
  explicit BCMessage(BCMessage const* message);
  ~BCMessage() override;

  // In memory-service storage; null after the alert "Can't create Message".
  static BCMessage* createMessage(_beaconInfo const& info);
  static BCMessage* createMessage(_BeaconCreateInfo const& info);
  static BCMessage* createMessage(_BeaconRegisterHandlerInfo const& info);
  static BCMessage* createMessage(MessageId_e messageId, char const (&beaconId)[37]);
  static BCMessage* createMessage(_BeaconRegisterLostInfo const& info);
  static BCMessage* createMessage(_BeaconDeregisterLostInfo const& info);
  static BCMessage* createTimerTickMessage();
  GBL::Message* timerDuplicate() const override;

  MessageId_e getMessageId() const { return messageId_; }
  char const* getBeaconid() const { return beaconId_; }
  // The payload of the matching identifier, else null.
  _BeaconCreateInfo const* getBeaconCreateInfo() const;
  _BeaconRegisterHandlerInfo const* getBeaconRegisterHandlerInfo() const;
  _beaconInfo const* getBeaconData() const;
  _BeaconRegisterLostInfo const* getBeaconRegisterLostInfo() const;
  _BeaconDeregisterLostInfo const* getBeaconDeregisterLostInfo() const;

 private:
  // Declared before the payload: a payload constructor sets the identifier while it copies.
  MessageId_e messageId_ = MSG_INVALID;
  void* payload_ = nullptr;  // the copy of the record that belongs to messageId_
  char beaconId_[37] = {};
};

class BeaconBase : public GBL::Base {
 public:
  // Refused (1, nothing posted) for an interval of 0. Writes a fresh UUID into `beaconId`.
  virtual GBL::CmnResult startBeacon(char (&beaconId)[37], _beaconInfo const& info) = 0;
  virtual GBL::CmnResult stopBeacon(char const (&beaconId)[37]) = 0;
  virtual GBL::CmnResult registerBeaconHandler(BeaconDataHandler handler) = 0;
  virtual GBL::CmnResult registerServiceLostHandler(BeaconLostHandler handler, std::uint16_t lostAfterIntervals,
                                                    _beaconInfo const& info) = 0;
  virtual GBL::CmnResult deregisterServiceLostHandler(_beaconInfo const& info) = 0;
};

class BeaconProd : public BeaconBase {
 public:
  GBL::CmnResult startBeacon(char (&beaconId)[37], _beaconInfo const& info) override;
  GBL::CmnResult stopBeacon(char const (&beaconId)[37]) override;
  GBL::CmnResult registerBeaconHandler(BeaconDataHandler handler) override;
  GBL::CmnResult registerServiceLostHandler(BeaconLostHandler handler, std::uint16_t lostAfterIntervals,
                                            _beaconInfo const& info) override;
  GBL::CmnResult deregisterServiceLostHandler(_beaconInfo const& info) override;
  // Posts to channel 36; a null message or a refused post: 1 (the message is released).
  GBL::CmnResult sendMessage(BCMessage* message) const;
};

class BeaconInterface final : public GBL::Facade<BeaconInterface, BeaconBase, BeaconProd> {
 public:
  using Facade::Facade;
  // Forwarders to the current implementation (never null: the facade is bound to BeaconProd).
  virtual GBL::CmnResult startBeacon(char (&beaconId)[37], _beaconInfo const& info) { return getBase()->startBeacon(beaconId, info); }
  virtual GBL::CmnResult stopBeacon(char const (&beaconId)[37]) { return getBase()->stopBeacon(beaconId); }
  virtual GBL::CmnResult registerBeaconHandler(BeaconDataHandler handler) { return getBase()->registerBeaconHandler(handler); }
  virtual GBL::CmnResult registerServiceLostHandler(BeaconLostHandler handler, std::uint16_t lostAfterIntervals,
                                            _beaconInfo const& info) {
    return getBase()->registerServiceLostHandler(handler, lostAfterIntervals, info);
  }
  virtual GBL::CmnResult deregisterServiceLostHandler(_beaconInfo const& info) {
    return getBase()->deregisterServiceLostHandler(info);
  }
};

// Channel 36 (announced on reactor 3 by BeaconScheduleClient).
void beaconInit(GBL::ChannelId_e channelId);
void beaconCleanup(GBL::ChannelId_e channelId);
void beaconHandler(GBL::Message* msg);

// Announces channel 36 on reactor 3 when built (one static object per program).
class BeaconScheduleClient : public SysSchedule::ScheduleClient {
 public:
  BeaconScheduleClient();
};

// Module operations (reactor 3), 0/1.
GBL::CmnResult beacon_setup();
GBL::CmnResult beacon_teardown();
GBL::CmnResult beacons_createBeacon(_BeaconCreateInfo const& info);
GBL::CmnResult beacons_destroyBeacon(char const (&beaconId)[37]);
void beacons_handleTick();
GBL::CmnResult beacons_registerBeaconHandler(_BeaconRegisterHandlerInfo const& info);
GBL::CmnResult beacons_registerBeaconLostHandler(_BeaconRegisterLostInfo const& info);
GBL::CmnResult beacons_deregisterBeaconLostHandler(_BeaconDeregisterLostInfo const& info);
GBL::CmnResult beacons_handleBeaconData(_beaconInfo const& info);
// Tests: the module's state back to program start (the timer is not destroyed).
void resetModuleState();

// ---- broker side ----

// Publishes `info` on exactly "TOPIC_BEACONS" from channel 36. 0 when published.
GBL::CmnResult publishBeacon(_beaconInfo const& info);

class BeaconRemoteMessage : public GBL::RemoteMessage {
 public:
  BeaconRemoteMessage(GBL::ChannelId_e fromChannelId, _beaconInfo const& info);
  ~BeaconRemoteMessage() override;
  static BeaconRemoteMessage* createMessage(GBL::ChannelId_e fromChannelId, _beaconInfo const& info);
  // Parses a received payload; null for anything that is not a complete beacon of kind 1
  // with texts of at most 256 characters.
  static BeaconRemoteMessage* deserialize(char const* data, unsigned long length);

  const char* getTopicName() const override { return kBeaconTopic; }
  GBL::CmnResult serialize(unsigned char*& buffer, unsigned long& length) override;
  GBL::CmnResult serializeBeaconInfo(unsigned char*& buffer, unsigned long& length) const;
  // 0 and the record copied out; 1 when the message holds none.
  GBL::CmnResult beaconInfo(_beaconInfo& out) const;
  std::uint32_t getMessageType() const { return messageType_; }
  GBL::ChannelId_e getFromChannelId() const { return fromChannelId_; }

 private:
  std::uint32_t messageType_ = 0;
  GBL::ChannelId_e fromChannelId_;
  _beaconInfo* info_ = nullptr;
};

// Subscribes "TOPIC_BEACONS" and posts every received beacon to channel 36 as
// MSG_BEACON_DATA, so that watched peers are kept alive by their beacons. 0 when subscribed.
GBL::CmnResult startBeaconReception();

}  // namespace Beacon
