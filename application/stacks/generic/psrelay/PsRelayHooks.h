#pragma once
// The relay's broker hook: "Topic_PSRELAY" ("<topic>.<instance>"), each payload one
// StackPSRelayPB.StackPSRelay_psrelayMessage. The handler turns the request of the
// envelope's kind into its record and calls the request interface (which only queues it
// for channel 18), with the envelope's fromChannelId as the sender.
//
// Refused, with "Could not unmarshal StackPSRelay_psrelayMessage" (warn) and result 1: an
// unknown kind (after "Unrecognized/unsupported StackPsRelayMessage type"), a kind without
// its request, and a request that breaks its bounds: a UE index outside the tunnel table,
// a list count above 8 or above the entries present, a bearer list the converter refuses.
// A refused request whose UE index is known is answered at once with its failure
// completion; a payload that does not parse gives "Failed to deserialize
// StackPSRelay_psrelayMessage" (error) and nothing else.

#include "application/proxy/ProxyRPC.h"

namespace StackUPlanePSRelayService {

class StackUPlanePSRelayServiceHook final : public ProxyRPC::ServiceHook {
 public:
  StackUPlanePSRelayServiceHook();
  // Subscribes the handler; "Successfully started subscriptions for remote UPlane".
  void initSubscriptions() const override;
};

// 0 when the request was queued; 1 when refused; the request operation's result when it failed.
GBL::CmnResult peerPSRelayMessageHandler(const char* topic, const char* data, unsigned long length);

}  // namespace StackUPlanePSRelayService
