#pragma once
// The lifecycle request on its way between processes: a GBL::RemoteMessage whose wire form
// is one LifecycleMgmtPB::LCM_PeerMessage ("lifecyclemgmt.proto").

#include <cstdint>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/RemoteMessage.h"

namespace LifecycleMgmt {

class LCMRemoteMessage : public GBL::RemoteMessage {
 public:
  // Copy the payload; without memory for it: alert "Can't create Message", type 0.
  LCMRemoteMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request);
  LCMRemoteMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request);
  ~LCMRemoteMessage() override;

  // A new message in memory-service storage, or null ("Can't create Message"). Release with
  // GBL::RemoteMessage::destroyMessage (the broker link's publish does it).
  static LCMRemoteMessage* createMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request);
  static LCMRemoteMessage* createMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request);

  // A new message parsed from a received payload, owned by the caller; null when the bytes
  // are not one complete LCM_PeerMessage ("Could not parse RemoteORANMessage"), the sender
  // channel is not 0..39, the path has 256 characters or more, the type is neither 1 nor 2
  // or its nested request is missing.
  static LCMRemoteMessage* deserialize(const char* data, unsigned long length);

  const char* getTopicName() const override { return kLifecycleTopic; }
  // Type 1 or 2 into a memory-service block (the caller frees it); any other type: buffer
  // null, length 0, RESULT_FAILURE.
  GBL::CmnResult serialize(unsigned char*& buffer, unsigned long& length) override;

  _RebootRequest* rebootRequest() const;
  _ReconfiguratonRequest* reconfigurationRequest() const;
  std::uint32_t getMessageType() const { return messageType_; }
  GBL::ChannelId_e getFromChannelId() const { return fromChannelId_; }

 private:
  GBL::CmnResult serializeRebootRequest(unsigned char*& buffer, unsigned long& length);
  GBL::CmnResult serializeReconfigurationRequest(unsigned char*& buffer, unsigned long& length);

  std::uint32_t messageType_ = 0;
  GBL::ChannelId_e fromChannelId_;
  _RebootRequest* rebootRequest_ = nullptr;
  _ReconfiguratonRequest* reconfigureRequest_ = nullptr;
};

}  // namespace LifecycleMgmt
