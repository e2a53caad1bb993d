#pragma once
// The release of a batch of UEs the controllers' rules set up (RRC, lower layers, PDCP),
// waited for to its last confirm: the next batch reuses their UE indexes, and the cell
// refuses to set up an index whose context is still live.
//
//   if (!enbbench::releaseBatch(controllers, firstCrnti, ues, releasedSoFar + ues, why)) ...

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/controllers/UeControllers.h"

namespace enbbench {

// Waits until `n` reports on `topic` have come; false with `why` (what came) on time-out.
inline bool reportsCame(const SimCtrl::UeControllers& controllers, const char* topic, std::size_t n, std::string& why) {
  if (controllers.waitFor(topic, n, std::chrono::seconds(10))) return true;
  why = std::string("missing ") + topic + " (" + std::to_string(controllers.reports(topic).size()) + " of " +
        std::to_string(n) + ")";
  return false;
}

// Releases the UEs of C-RNTIs `first` ... `first + ues - 1`; `total`: the releases that
// will then have been confirmed since the start. False with `why`.
inline bool releaseBatch(SimCtrl::UeControllers& controllers, unsigned first, unsigned ues, std::size_t total,
                         std::string& why) {
  for (unsigned i = 0; i < ues; ++i) {
    std::uint32_t ueIdx = 0;
    if (!controllers.ueIndexOf(first + i, ueIdx) || !controllers.publishRelease(first + i, ueIdx)) {
      why = "release not sent";
      return false;
    }
  }
  return reportsCame(controllers, "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", total, why) &&
         reportsCame(controllers, "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", total, why) &&
         reportsCame(controllers, "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", total, why);
}

}  // namespace enbbench
