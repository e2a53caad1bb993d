// The remote RRC message: the sub-band mask to and from rrcRemoteMessagePB.rrcRemoteMessage.

#include "application/networkbuffer/Networkbuffer.h"
#include "application/stacks/generic/rrc/RemoteRrcMessage.h"
#include "framework/common/LoggingUtils.h"
#include "proxies/rrcRemoteMessage.pb.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
namespace PB = rrcRemoteMessagePB;

}  // namespace

bool localCreateSubBandMaskDataMessage(GBL::StackRrcUser_subBandMask& out, PB::rrcRemoteMessage const& message) {
  if (!message.has_rrcsubbandmask()) return false;
  PB::RrcSubBandMask const& in = message.rrcsubbandmask();
  if (in.numbands() > kMaxSubBands) {
    ENB_LOG_ERROR(kLog, "to many subands in remote message");
    return false;
  }
  if (in.numbands() > static_cast<std::uint32_t>(in.mask_size())) {
    // No flag is made up for a sub-band the peer did not send.
    ENB_LOG_ERROR(kLog, "fewer mask entries than numBands");
    return false;
  }
  out.numBands = in.numbands();
  out.numSubBands = static_cast<std::uint8_t>(in.numbands());
  for (std::uint32_t i = 0; i < out.numBands; ++i) out.mask[i] = in.mask(static_cast<int>(i)) ? 1 : 0;
  return true;
}


RemoteRrcMessage::RemoteRrcMessage(GBL::StackRrcUser_subBandMask const& mask) {
  ENB_TRACE_SCOPE(kLog, " subBandMask=%p", static_cast<const void*>(&mask));
  keepCopyOf(__func__, mask);
  trace.exit("this = %p, messageId = %u, m_subBandMask = %p", static_cast<void*>(this), messageId(),
             static_cast<const void*>(heldCopy()));
}

RemoteRrcMessage* RemoteRrcMessage::createMessage(GBL::StackRrcUser_subBandMask const& mask) {
  ENB_TRACE_SCOPE(kLog, " subBandMask=%p", static_cast<const void*>(&mask));
  RemoteRrcMessage* message = make(__func__, mask);
  trace.exit("message=%p", static_cast<void*>(message));
  return message;
}

GBL::CmnResult RemoteRrcMessage::serializeSetSubBandMask(unsigned char*& buffer, unsigned long& length) const {
  GBL::StackRrcUser_subBandMask const* mask = getSubBandMask();
  return mask != nullptr ? encode(*mask, buffer, length) : GBL::RESULT_FAILURE;
}

GBL::CmnResult RemoteRrcMessage::encode(GBL::StackRrcUser_subBandMask const& mask, unsigned char*& buffer,
                                        unsigned long& length) const {
  if (mask.numBands > kMaxSubBands) {
    ENB_LOG_ERROR(kLog, "sub-band mask of %u bands, at most %u, not serialised", mask.numBands, kMaxSubBands);
    return GBL::RESULT_FAILURE;
  }
  PB::rrcRemoteMessage message;
  message.set_type(PB::RRC_MSG_SET_SUBBANDMASK);
  PB::RrcSubBandMask* out = message.mutable_rrcsubbandmask();
  out->set_numbands(mask.numBands);
  for (std::uint32_t i = 0; i < mask.numBands; ++i) out->add_mask(mask.mask[i] != 0);
  return Networkbuffer::NetworkbufferInterface::get().getBase()->serialize(message, buffer, length);
}

RemoteRrcMessage* RemoteRrcMessage::deserialize(char const* data, unsigned long length) {
  ENB_LOG_DEBUG(kLog, "data=%p, length = %zu", static_cast<const void*>(data), static_cast<std::size_t>(length));
  if (data == nullptr || length == 0) return nullptr;
  PB::rrcRemoteMessage message;
  if (length > static_cast<unsigned long>(INT32_MAX) || !message.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "Could not parse RemoteRrcMessage");
    return nullptr;
  }
  if (message.type() != PB::RRC_MSG_SET_SUBBANDMASK) {
    ENB_LOG_WARN(kLog, "Unrecognized/unsupported RemoteRrcMessage msg type");
    return nullptr;
  }
  GBL::StackRrcUser_subBandMask mask{};
  return localCreateSubBandMaskDataMessage(mask, message) ? createMessage(mask) : nullptr;
}

}  // namespace StackRrcUser
