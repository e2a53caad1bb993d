// The lifecycle remote message: creation, encoding and parsing.

#include <cstring>
#include <new>

#include "application/lifecyclemgmt/LCMRemoteMessage.h"
#include "application/lifecyclemgmt/proxies/lifecyclemgmt.pb.h"
#include "application/lifecyclemgmt/module/LifecyclePayload.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

namespace {

// `requestName` names the request in the entry line ("rebootReq", "reconfigureReq"); the
// lines are written as lines of `operation` (createMessage).
template <class T>
LCMRemoteMessage* newRemoteMessage(GBL::ChannelId_e fromChannelId, T const& request, const char* requestName,
                                   const char* operation) {
  // The entry line comes before the allocation, so it is written even when no block can be had.
  ENB_LOG_AS(operation, LOG_APPL_LCM, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId=%u, %s=%p",
             static_cast<unsigned>(fromChannelId), requestName, static_cast<const void*>(&request));
  void* block = SysMemory::MemoryInterface::get().getBase()->poolAlloc(sizeof(LCMRemoteMessage));
  LCMRemoteMessage* message = nullptr;
  // A refused block is logged and then falls through to the exit line, which shows a null message.
  if (block == nullptr) {
    ENB_LOG_AS(operation, LOG_APPL_LCM, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
  } else {
    // The constructor copies the request. If that second allocation fails, the caller still gets a
    // message, with type 0, and serialize refuses it.
    message = new (block) LCMRemoteMessage(fromChannelId, request);
  }
  ENB_LOG_AS(operation, LOG_APPL_LCM, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "message=%p",
             static_cast<void*>(message));
  return message;
}

// The serializer allocates the buffer. On success it belongs to the caller, who returns it to the
// memory pool with poolFree.
GBL::CmnResult encode(LifecycleMgmtPB::LCM_PeerMessage const& peerMessage, unsigned char*& buffer,
                      unsigned long& length) {
  Networkbuffer::NetworkbufferBase* sender = Networkbuffer::NetworkbufferInterface::get().getBase();
  if (sender == nullptr) return GBL::RESULT_FAILURE;
  return sender->serialize(peerMessage, buffer, length);
}

}  // namespace

LCMRemoteMessage::LCMRemoteMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request)
    : fromChannelId_(fromChannelId) {
  rebootRequest_ = detail::copyPayload(request, LCMMessage::kReboot, messageType_, __func__);
}

LCMRemoteMessage::LCMRemoteMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request)
    : fromChannelId_(fromChannelId) {
  reconfigureRequest_ = detail::copyPayload(request, LCMMessage::kReconfiguration, messageType_, __func__);
  // xPath is later read as a C string, so the copy gets a terminator in its last byte whatever the
  // caller left there: with 256 bytes that is index 255. The pointer is null when the copy failed.
  if (reconfigureRequest_ != nullptr) reconfigureRequest_->xPath[sizeof(reconfigureRequest_->xPath) - 1] = '\0';
}

LCMRemoteMessage::~LCMRemoteMessage() {
  GBL::Mgr<_RebootRequest>::destroy(rebootRequest_);
  GBL::Mgr<_ReconfiguratonRequest>::destroy(reconfigureRequest_);
  rebootRequest_ = nullptr;
  reconfigureRequest_ = nullptr;
}

LCMRemoteMessage* LCMRemoteMessage::createMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request) {
  return newRemoteMessage(fromChannelId, request, "rebootReq", __func__);
}

LCMRemoteMessage* LCMRemoteMessage::createMessage(GBL::ChannelId_e fromChannelId,
                                                  _ReconfiguratonRequest const& request) {
  return newRemoteMessage(fromChannelId, request, "reconfigureReq", __func__);
}

_RebootRequest* LCMRemoteMessage::rebootRequest() const {
  return detail::payloadOfKind(messageType_, LCMMessage::kReboot, rebootRequest_, "rebootRequest");
}

_ReconfiguratonRequest* LCMRemoteMessage::reconfigurationRequest() const {
  return detail::payloadOfKind(messageType_, LCMMessage::kReconfiguration, reconfigureRequest_,
                               "reconfigurationRequest");
}

// Encodes according to messageType_. Both outputs are cleared first, so a message of type 0 leaves
// a null buffer and length 0 with the failure.
GBL::CmnResult LCMRemoteMessage::serialize(unsigned char*& buffer, unsigned long& length) {
  buffer = nullptr;
  length = 0;
  if (messageType_ == LCMMessage::kReboot) return serializeRebootRequest(buffer, length);
  if (messageType_ == LCMMessage::kReconfiguration) return serializeReconfigurationRequest(buffer, length);
  return GBL::RESULT_FAILURE;
}

// The request carries no data, but its empty submessage must still be present: deserialize refuses
// a reboot message without it. mutable_rebootrequest() marks it as set just by being called.
GBL::CmnResult LCMRemoteMessage::serializeRebootRequest(unsigned char*& buffer, unsigned long& length) {
  if (rebootRequest() == nullptr) return GBL::RESULT_FAILURE;
  LifecycleMgmtPB::LCM_PeerMessage peerMessage;
  peerMessage.set_messagetype(LCMMessage::kReboot);
  peerMessage.set_fromchannelid(fromChannelId_);
  (void)peerMessage.mutable_rebootrequest();
  return encode(peerMessage, buffer, length);
}

GBL::CmnResult LCMRemoteMessage::serializeReconfigurationRequest(unsigned char*& buffer, unsigned long& length) {
  _ReconfiguratonRequest* request = reconfigurationRequest();
  if (request == nullptr) return GBL::RESULT_FAILURE;
  LifecycleMgmtPB::LCM_PeerMessage peerMessage;
  peerMessage.set_messagetype(LCMMessage::kReconfiguration);
  peerMessage.set_fromchannelid(fromChannelId_);
  // set_xpath takes the characters up to the first NUL, so the unused rest of the fixed array
  // isn't sent.
  peerMessage.mutable_reconfigurerequest()->set_xpath(request->xPath);
  return encode(peerMessage, buffer, length);
}

// Turns bytes from a peer into a new message that the caller must destroy, or null. The checks run
// in a fixed order: parse, type, presence of the matching request, path, sender channel. The first
// that fails decides which line is logged, if one is.
LCMRemoteMessage* LCMRemoteMessage::deserialize(const char* data, unsigned long length) {
  ENB_LOG_DEBUG(LOG_APPL_LCM, "data=%p, length = %zu", static_cast<const void*>(data),
                static_cast<std::size_t>(length));
  if (data == nullptr || length == 0) return nullptr;
  LifecycleMgmtPB::LCM_PeerMessage peerMessage;
  // ParseFromArray takes an int, so a longer length is refused before the cast could change it.
  // Parsing also fails when a required field is absent, for example the sender channel.
  if (length > static_cast<unsigned long>(INT32_MAX) || !peerMessage.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(LOG_APPL_LCM, "Could not parse RemoteORANMessage");
    return nullptr;
  }
  // The sender channel is looked at only when a message is to be made of the request: a
  // message refused for its type, its missing request or its path is refused for that.
  auto knownSender = [&peerMessage]() {
    // The field is unsigned, so one comparison covers the range: with 40 channels, 39 passes while
    // 40 and 4294967295 are refused.
    if (peerMessage.fromchannelid() < GBL::kChannelCount) return true;
    // Inside the lambda the function name would be the lambda's own, so the line names deserialize
    // explicitly.
    ENB_LOG_AS("deserialize", LOG_APPL_LCM, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Refusing lifecycle message from unknown channel %u", peerMessage.fromchannelid());
    return false;
  };
  // The cast comes before the range check, but the value reaches createMessage only once
  // knownSender() has returned true.
  auto fromChannelId = static_cast<GBL::ChannelId_e>(peerMessage.fromchannelid());
  switch (peerMessage.messagetype()) {
    case LCMMessage::kReboot:
      // The presence test stands first, so a reboot without its request is refused without the
      // unknown channel line.
      if (!peerMessage.has_rebootrequest() || !knownSender()) return nullptr;
      return createMessage(fromChannelId, _RebootRequest{});
    case LCMMessage::kReconfiguration: {
      if (!peerMessage.has_reconfigurerequest()) return nullptr;
      std::string const& path = peerMessage.reconfigurerequest().xpath();
      _ReconfiguratonRequest request{};
      // The path needs room for its terminator: 255 characters fit the 256 bytes, 256 don't. A NUL
      // inside would shorten the path silently, "a\0b" becoming "a", so that is refused as well.
      if (path.size() >= sizeof(request.xPath) || path.find('\0') != std::string::npos) {
        ENB_LOG_ERROR(LOG_APPL_LCM, "Failed to get xpath from peer message");
        return nullptr;
      }
      if (!knownSender()) return nullptr;
      // The extra byte is the terminator that c_str() guarantees; the size check above has made
      // room for it.
      std::memcpy(request.xPath, path.c_str(), path.size() + 1);
      return createMessage(fromChannelId, request);
    }
    default:
      ENB_LOG_WARN(LOG_APPL_LCM, "Unrecognized/unsupported LCMPeerr msg type");
      return nullptr;
  }
}

}  // namespace LifecycleMgmt
