#pragma once
// The cell configuration control, as a remote controller plays it: it asks the RRC user
// module for the cell setup ("RRCUSER_CELLSETUP_REQUEST") and, once the stack confirms the
// setup ("CCC_RRC_CELL_SETUP_CONFIRM_RESP" with status 0), records the cell as in service
// in the datastore: "op-state" "enabled" and "rf-tx-status" "on-air" in the cell's
// oam-state-management, as the operator's cell configuration controller does. No part of
// the base station writes the operational state itself; the LED module shows a steady LTE
// LED only with "unlocked" and "enabled".
//
//   SimCtrl::CellConfigController ccc;
//   ccc.connect(natsUrl, "enb-demo");                // and the process's datastore client set
//   auto r = ccc.setUpCell(12, 1, std::chrono::seconds(10));
//   if (r.confirmed && r.status == 0 && r.stateWritten) ...

#include <chrono>
#include <string>

#include "sim/controllers/ControllerLink.h"

namespace SimCtrl {

class CellConfigController {
 public:
  // What one cell setup showed.
  struct Setup {
    bool requested = false;    // the request was published
    bool confirmed = false;    // a confirm came and decoded
    std::string subject;       // the confirm's subject
    std::string body;          // its bytes
    int channelId = -1;        // decoded: the confirming channel
    int status = -1;           // decoded: 0 success
    bool stateWritten = false; // op-state and rf-tx-status were stored
    std::string error;         // what went wrong, when something did
  };

  // Connects to the broker (subjects of `instance`) and listens for the setup confirms; the
  // instance also names the datastore namespace written. False with lastError().
  bool connect(std::string const& natsUrl, std::string const& instance);
  // Publishes the cell setup request of `channelId`, waits up to `timeout` for its confirm
  // and, when it reports success, writes the in-service state of cell `cellId`. Never throws;
  // the result says how far it came.
  Setup setUpCell(int channelId, unsigned cellId, std::chrono::milliseconds timeout);
  // Writes "op-state" and "rf-tx-status" of cell `cellId` (the other leaves keep their
  // values). False with `error`.
  bool writeCellState(unsigned cellId, const char* opState, const char* rfTxStatus, std::string& error);
  std::string const& lastError() const { return link_.lastError(); }

 private:
  ControllerLink link_;
  std::string instance_;
};

}  // namespace SimCtrl
