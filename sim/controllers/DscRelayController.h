#pragma once
// The data session control's relay half: sends tunnel requests to the cell's relay on
// "Topic_PSRELAY" (the StackPSRelayPB envelope, from channel 7) and reads the relay's
// completions from the six "DSC_PSRELAY_SEND_*" subjects.
//
//   SimCtrl::DscRelayController dsc;
//   dsc.connect(nats.url(), "test");
//   dsc.send(setupRecord);                      // any of the six request records
//   SimCtrl::RelayCompletion done;
//   dsc.next(done, 5s);                         // "setup ue=3 result=0 [5:50003]"

#include <chrono>
#include <string>
#include <vector>

#include "application/stacks/generic/psrelay/PsRelayRecords.h"
#include "sim/controllers/ControllerLink.h"

namespace SimCtrl {

struct RelayCompletion {
  std::string kind;  // setup, hoSetup, fwdSetup, fwdRelease, tunnelRelease, ueRelease; "" when malformed
  unsigned channelId = 0, ueIdx = 0, result = 0;
  std::vector<unsigned> bearers;  // setups only: bearer id and eNB TEID of each
  std::vector<std::uint32_t> enbTeIds;
  // "<kind> ue=<n> result=<r>" and " [<bearer>:<teid hex>]" per bearer.
  std::string text() const;
};

class DscRelayController {
 public:
  // Connects and listens to the six completion subjects of the instance.
  bool connect(std::string const& url, std::string const& instance);
  // One request on "Topic_PSRELAY". False when it cannot be encoded or published.
  bool send(GBL::StackPsRelay_tunnelSetupReq const& request);
  bool send(GBL::StackPsRelay_tunnelHoSetupReq const& request);
  bool send(GBL::StackPsRelay_tunnelReleaseReq const& request);
  bool send(GBL::StackPsRelay_ueReleaseReq const& request);
  bool send(GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& request);
  bool send(GBL::StackPsRelay_tunnelDataFwdReleaseReq_t const& request);
  // A body as it is (tests: malformed envelopes).
  bool sendRaw(std::string const& body) { return link_.publish("Topic_PSRELAY", body); }
  bool next(RelayCompletion& out, std::chrono::milliseconds timeout);
  std::string const& lastError() const { return link_.lastError(); }

  // Decodes one completion received on `subject`.
  static RelayCompletion decode(Received const& received);

 private:
  template <class Record>
  bool sendRecord(Record const& record);
  ControllerLink link_;
};

}  // namespace SimCtrl
