// The CQI report publisher: one layer-2 data message per tick, originated by this instance.

#include <cstdio>

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/generic/rrc/RemoteL2DataMessage.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// The instance token the subject ends in: the broker client's own when it is the production
// client (it decided the subject), else the bootstrap's, which that client takes as well.
bool subjectInstance(char (&out)[Bootstrap::kInstanceBufferSize], ProxyRPC::ProxyRPCBase* broker) {
  if (auto* prod = dynamic_cast<ProxyRPC::ProxyRPCProd*>(broker)) {
    std::snprintf(out, sizeof out, "%.36s", prod->instanceFilter());
    return true;
  }
  return Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(out, nullptr) == 0;
}

}  // namespace

// Traces its entry and its result on every way out.
GBL::CmnResult StackRRCUserPublisherProd::publishCQIReport(GBL::StackRrcUser_cqiReportValues const& report) {
  ENB_TRACE_SCOPE(kLog, "cqiReportValues = %p, numUes = %u", static_cast<const void*>(&report),
                  static_cast<unsigned>(report.numUes));
  ProxyRPC::ProxyRPCBase* broker = ProxyRPC::ProxyRPCInterface::get().getBase();
  char instance[Bootstrap::kInstanceBufferSize] = {};
  if (!subjectInstance(instance, broker)) {
    ENB_LOG_ERROR(kLog, "Could not get instanceId while publishing the CQI Report");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  L2Data::RemoteL2DataMessage* message = L2Data::RemoteL2DataMessage::createMessage(instance, report);
  if (message == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  return trace.returnCode(ProxyRPC::ProxyRPCInterface::get().publish(message, nullptr));
}

}  // namespace StackRrcUser
