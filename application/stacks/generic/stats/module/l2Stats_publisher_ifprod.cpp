// The layer-2 statistics publisher: the cell's UE list on "Topic_L2_STATS.<instance>".

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/generic/stats/L2Stats.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"

namespace L2Stats {

namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

bool onlyEndMarks(UeList const& ues) {
  for (auto const& ue : ues) {
    if (ue.ueIdx != kEndOfList) return false;
  }
  return true;
}
}  // namespace

GBL::CmnResult L2StatsPublisherProd::publishL2UeStats(UeList const& l2UeStats) {
  if (onlyEndMarks(l2UeStats)) {
    ENB_LOG_DEBUG(kLog, "No need to publish");
    return GBL::RESULT_SUCCESS;
  }
  char instance[kOriginatorSize] = {};
  if (Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(instance, nullptr) != 0) {
    ENB_LOG_ERROR(kLog, "Could not get instanceId while publishing the l2UeStatsReport");
    return GBL::RESULT_FAILURE;
  }
  RemoteL2StatsMessage* message = RemoteL2StatsMessage::createMessage(instance, l2UeStats);
  if (message == nullptr) return GBL::RESULT_FAILURE;
  // The broker link owns the message from here on and frees it in every case.
  if (ProxyRPC::ProxyRPCInterface::get().publish(message, nullptr) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not publish L2Stats");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace L2Stats
