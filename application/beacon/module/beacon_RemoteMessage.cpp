// Beacons on the broker: publishing the own beacon, the remote message and its parsing, and
// the optional reception of other processes' beacons.

#include <cstring>
#include <string>

#include "application/beacon/Beacon.h"
#include "application/beacon/proxies/beacon.pb.h"
#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"

namespace Beacon {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_BEACON;
constexpr std::uint32_t kBeaconInformation = 1;

// A wire text goes into a 257-character field written with "%s": a longer one would be cut, and
// one holding a NUL byte would be cut at it ("cell\0x" read as "cell"), so both are refused.
bool fitsTextField(std::string const& wire) { return wire.size() <= 256 && wire.find('\0') == std::string::npos; }

GBL::CmnResult receiveBeacon(const char*, const char* data, unsigned long length) {
  BeaconRemoteMessage* message = BeaconRemoteMessage::deserialize(data, length);
  if (message == nullptr) return GBL::RESULT_FAILURE;
  _beaconInfo info{};
  GBL::CmnResult result = message->beaconInfo(info);
  GBL::RemoteMessage::destroyMessage(message);
  if (result != GBL::RESULT_SUCCESS) return result;
  BCMessage* data_message = BCMessage::createMessage(info);
  return BeaconInterface::implementation().sendMessage(data_message);
}

}  // namespace

GBL::CmnResult publishBeacon(_beaconInfo const& info) {
  GBL::CmnResult result = ProxyRPC::ProxyRPCInterface::get().publish(
      BeaconRemoteMessage::createMessage(GBL::ChannelId_beacon, info), "");
  if (result != GBL::RESULT_SUCCESS) ENB_LOG_ERROR(kLog, "Failed to send beacon to %s", kBeaconTopic);
  return result;
}

BeaconRemoteMessage::BeaconRemoteMessage(GBL::ChannelId_e fromChannelId, _beaconInfo const& info)
    : fromChannelId_(fromChannelId) {
  info_ = static_cast<_beaconInfo*>(GBL::poolAlloc(sizeof(_beaconInfo)));
  if (info_ == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return;
  }
  *info_ = info;
  messageType_ = kBeaconInformation;
}

BeaconRemoteMessage::~BeaconRemoteMessage() {
  messageType_ = 0;
  GBL::poolFree(info_);
  info_ = nullptr;
}

BeaconRemoteMessage* BeaconRemoteMessage::createMessage(GBL::ChannelId_e fromChannelId, _beaconInfo const& info) {
  ENB_LOG_DEBUG(kLog, "fromChannelId=%u, beaconInfo=%p", static_cast<unsigned>(fromChannelId),
                static_cast<void const*>(&info));
  void* block = GBL::poolAlloc(sizeof(BeaconRemoteMessage));
  if (block == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create Message");
    return nullptr;
  }
  auto* message = new (block) BeaconRemoteMessage(fromChannelId, info);
  ENB_LOG_DEBUG(kLog, "message=%p", static_cast<void*>(message));
  return message;
}

GBL::CmnResult BeaconRemoteMessage::beaconInfo(_beaconInfo& out) const {
  if (messageType_ != kBeaconInformation || info_ == nullptr) return GBL::RESULT_FAILURE;
  out = *info_;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult BeaconRemoteMessage::serializeBeaconInfo(unsigned char*& buffer, unsigned long& length) const {
  _beaconInfo info{};
  if (beaconInfo(info) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  BeaconPB::Beacon_PeerMessage message;
  message.set_messagetype(kBeaconInformation);
  message.set_fromchannelid(fromChannelId_);
  auto* wire = message.mutable_beaconinfo();
  wire->set_componentid(std::string(info.componentId, ::strnlen(info.componentId, 256)));
  wire->set_interval(info.interval);
  wire->set_servicetype(
      static_cast<::NETWORKBUFFER::ServiceType_e>(NETWORKBUFFER::applicationServiceTypeToPB(info.serviceType)));
  wire->set_serviceinfo(std::string(info.serviceInfo, ::strnlen(info.serviceInfo, 256)));
  return Networkbuffer::NetworkbufferInterface::get().getBase()->serialize(message, buffer, length);
}

GBL::CmnResult BeaconRemoteMessage::serialize(unsigned char*& buffer, unsigned long& length) {
  if (messageType_ == kBeaconInformation) return serializeBeaconInfo(buffer, length);
  buffer = nullptr;
  length = 0;
  return GBL::RESULT_FAILURE;
}

BeaconRemoteMessage* BeaconRemoteMessage::deserialize(char const* data, unsigned long length) {
  ENB_LOG_DEBUG(kLog, "data=%p, length = %zu", static_cast<void const*>(data), static_cast<std::size_t>(length));
  if (data == nullptr || length == 0 || length > 0x7FFFFFFF) return nullptr;
  BeaconPB::Beacon_PeerMessage message;
  if (!message.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "Beacon_PeerMessage could not be parsed");
    return nullptr;
  }
  if (message.messagetype() != kBeaconInformation) {
    ENB_LOG_WARN(kLog, "Beacon_PeerMessage type %u not supported", message.messagetype());
    return nullptr;
  }
  if (!message.has_beaconinfo()) return nullptr;
  auto const& wire = message.beaconinfo();
  _beaconInfo info{};
  auto& text = String::StringInterface::get();
  if (!fitsTextField(wire.componentid()) ||
      text.stringWrite(info.componentId, sizeof info.componentId, nullptr, "%s", wire.componentid().c_str()) !=
          GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to write component Id");
    return nullptr;
  }
  info.interval = wire.interval();
  info.serviceType = NETWORKBUFFER::applicationServiceTypeToGBL(
      static_cast<NETWORKBUFFER::ServiceType_e>(wire.servicetype()));
  if (!fitsTextField(wire.serviceinfo()) ||
      text.stringWrite(info.serviceInfo, sizeof info.serviceInfo, nullptr, "%s", wire.serviceinfo().c_str()) !=
          GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to write serviceinfo");
    return nullptr;
  }
  if (message.fromchannelid() >= GBL::kChannelCount) {
    ENB_LOG_WARN(kLog, "Beacon_PeerMessage from channel %u out of range", message.fromchannelid());
    return nullptr;
  }
  return createMessage(static_cast<GBL::ChannelId_e>(message.fromchannelid()), info);
}

GBL::CmnResult startBeaconReception() {
  return ProxyRPC::ProxyRPCInterface::get().getBase()->subscribe(kBeaconTopic, "", receiveBeacon);
}

}  // namespace Beacon
