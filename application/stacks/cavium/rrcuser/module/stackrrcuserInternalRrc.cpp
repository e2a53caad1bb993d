// The internal RRC interface (the generic RRC module's way to the procedures) and the peer
// methods over the scheduler's shared values.

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// The scheduler's values live behind the link; they are asked for under channel 15.
template <class Record>
GBL::CmnResult forwardToLink(const char* function, const char* recordName, GBL::ChannelId_e from, Record& record,
                             GBL::CmnResult (Cavium::ShmMgrBase::*operation)(GBL::ChannelId_e, Record&)) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u, %s = %p", from,
             recordName, static_cast<const void*>(&record));
  const GBL::CmnResult result = (Cavium::ShmMgrInterface::get().getBase()->*operation)(GBL::ChannelId_stacksRrc, record);
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u",
             static_cast<unsigned>(result));
  return result;
}

}  // namespace

GBL::CmnResult StackRrcInternalProd::rrcConnectionReject(GBL::ChannelId_e from, GBL::StackRrcUser_connReject const& request) {
  return rrcConnectionRejectCavium(from, request);
}
GBL::CmnResult StackRrcInternalProd::rrcConnectionReestablishReject(GBL::ChannelId_e from,
                                                                    GBL::StackRrcUser_connReestReject const& request) {
  return rrcConnectionReestablishRejectCavium(from, request);
}
GBL::CmnResult StackRrcInternalProd::ueCapabilityEnquiry(GBL::ChannelId_e from,
                                                         GBL::StackRrcUser_ueCapabEnquiry const& request) {
  return ueCapabilityEnquiryCavium(from, request);
}
GBL::CmnResult StackRrcInternalProd::dlInformationTransfer(GBL::ChannelId_e from, GBL::StackRrcUser_dlInfoTx const& request) {
  return dlInformationTransferCavium(from, request);
}
GBL::CmnResult StackRrcInternalProd::pagingPageInd(GBL::ChannelId_e from, GBL::StackRrcUser_paging const& request) {
  return pagingPageIndCavium(from, request);
}
GBL::CmnResult StackRrcInternalProd::pagingSysMod(GBL::ChannelId_e from) { return pagingSysModCavium(from); }

GBL::CmnResult StackRrcUserPeerMethodProd::getCqiReportValues(GBL::ChannelId_e from,
                                                              GBL::StackRrcUser_cqiReportValues& values) {
  return forwardToLink(__func__, "cqiReportValuesMsg", from, values, &Cavium::ShmMgrBase::getCqiReportValues);
}
GBL::CmnResult StackRrcUserPeerMethodProd::getUeThroughputValues(GBL::ChannelId_e from,
                                                                 GBL::StackRrcUser_throughputValues& values) {
  return forwardToLink(__func__, "throughputValuesMsg", from, values, &Cavium::ShmMgrBase::getUeThroughputValues);
}
GBL::CmnResult StackRrcUserPeerMethodProd::setSubBandMask(GBL::ChannelId_e from, GBL::StackRrcUser_subBandMask const& mask) {
  return forwardToLink(__func__, "subBandMask", from, mask, &Cavium::ShmMgrBase::setSubBandMask);
}

}  // namespace StackRrcUser
