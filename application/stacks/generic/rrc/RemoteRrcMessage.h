#pragma once
// A remote peer's sub-band mask for the layer-2 scheduler, on "Topic_RRC_REMOTE_MESSAGE"
// ("rrcRemoteMessage.proto", package rrcRemoteMessagePB). cellcore only receives it:
//
//   StackRrcUser::RemoteRrcMessage* m = StackRrcUser::RemoteRrcMessage::deserialize(data, length);
//   if (m != nullptr) { use(*m->getSubBandMask()); GBL::RemoteMessage::destroyMessage(m); }
//
// The parser refuses (null, error line) what does not fit the record: more than 13 bands, or
// fewer mask entries than numBands. Nothing past the message's entries is read.

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "application/stacks/generic/rrc/RemoteRecordMessage.h"

namespace rrcRemoteMessagePB {
class rrcRemoteMessage;
}

namespace StackRrcUser {

inline constexpr std::uint32_t kMaxSubBands = sizeof(GBL::StackRrcUser_subBandMask::mask);

// Fills `mask` (zeroed) from a parsed message's rrcSubBandMask; false when it is refused:
// none carried (no line), over 13 bands (error "to many subands in remote message") or fewer
// entries than numBands (error "fewer mask entries than numBands").
bool localCreateSubBandMaskDataMessage(GBL::StackRrcUser_subBandMask& mask,
                                       rrcRemoteMessagePB::rrcRemoteMessage const& message);

class RemoteRrcMessage final : public RemoteRecordMessage<RemoteRrcMessage, GBL::StackRrcUser_subBandMask, 1> {
 public:
  static constexpr const char* kAccessor = "getSubBandMask";
  static const char* getTopic() { return "Topic_RRC_REMOTE_MESSAGE"; }
  static const char* topic() { return getTopic(); }

  // A set-sub-band-mask message (kind 1) with a copy of `mask`; null when there is no memory.
  static RemoteRrcMessage* createMessage(GBL::StackRrcUser_subBandMask const& mask);
  // Parses one broker payload; null on any failure. The caller owns the result.
  static RemoteRrcMessage* deserialize(char const* data, unsigned long length);

  GBL::StackRrcUser_subBandMask const* getSubBandMask() const { return recordFor(kAccessor); }
  // The mask as an rrcRemoteMessage (numBands flags, numBands at most 13).
  GBL::CmnResult serializeSetSubBandMask(unsigned char*& buffer, unsigned long& length) const;
  GBL::CmnResult encode(GBL::StackRrcUser_subBandMask const& mask, unsigned char*& buffer, unsigned long& length) const;

 private:
  friend class RemoteRecordMessage;
  explicit RemoteRrcMessage(GBL::StackRrcUser_subBandMask const& mask);
};

}  // namespace StackRrcUser
