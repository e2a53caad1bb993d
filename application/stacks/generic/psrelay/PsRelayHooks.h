#pragma once
// The relay's broker hook: "Topic_PSRELAY" ("<topic>.<instance>"), each payload one
// StackPSRelayPB.StackPSRelay_psrelayMessage, on the request frame
// (application/proxy/RequestHandler.h). The handler turns the request of the envelope's kind
// into its record and calls the request interface (which only queues it for channel 18),
// with the envelope's fromChannelId as the sender. Result 0 when queued, 1 otherwise:
//   - a payload that does not parse: "Failed to deserialize StackPSRelay_psrelayMessage";
//   - an envelope of no kind: warn "Unrecognized/unsupported StackPsRelayMessage type", then
//     warn "Could not unmarshal StackPSRelay_psrelayMessage"; one without the request of its
//     kind: that warning alone (there is no UE to answer);
//   - a request that breaks its bounds (a UE index outside the tunnel table, a list count
//     above 8 or above the entries present) or whose request operation fails: an error line,
//     then warn "Could not unmarshal StackPSRelay_psrelayMessage", and the request is
//     answered at once with its failure completion.

#include "application/proxy/ProxyRPC.h"

namespace StackUPlanePSRelayService {

class StackUPlanePSRelayServiceHook final : public ProxyRPC::ServiceHook {
 public:
  StackUPlanePSRelayServiceHook();
  // Subscribes the handler; "Successfully started subscriptions for remote UPlane".
  void initSubscriptions() const override;
};

// The subscription callback, callable directly (tests).
GBL::CmnResult peerPSRelayMessageHandler(const char* topic, const char* data, unsigned long length);

}  // namespace StackUPlanePSRelayService
