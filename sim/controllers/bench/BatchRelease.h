#pragma once
// What the attach benchmarks do around a batch of UEs: wait for the cell's reports of the
// batch, counted from where each topic stood when the batch began (so that a batch does not
// depend on what earlier cases left behind), and release the batch's UEs (RRC, lower layers,
// PDCP) until every confirm came and every UE of the simulator took its release: the next
// batch reuses their C-RNTIs and UE indexes, and the cell refuses to set up an index whose
// context is still live.
//
//   const auto before = enbbench::countsOf(controllers, {"STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE"});
//   ... start the batch ...
//   if (!enbbench::reportsCame(controllers, "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", before[0] + ues, why)) ...
//   if (!enbbench::releaseBatch(controllers, *sim, firstCrnti, ues, why)) ...

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "sim/controllers/UeControllers.h"
#include "sim/l2phy/tests/SimProcess.h"

namespace enbbench {

// The reports on each topic so far.
inline std::vector<std::size_t> countsOf(const SimCtrl::UeControllers& controllers,
                                         std::initializer_list<const char*> topics) {
  std::vector<std::size_t> out;
  for (const char* topic : topics) out.push_back(controllers.reports(topic).size());
  return out;
}

// Waits until `n` reports on `topic` have come; false with `why` (what came) on time-out.
inline bool reportsCame(const SimCtrl::UeControllers& controllers, const char* topic, std::size_t n, std::string& why) {
  if (controllers.waitFor(topic, n, std::chrono::seconds(10))) return true;
  why = std::string("missing ") + topic + " (" + std::to_string(controllers.reports(topic).size()) + " of " +
        std::to_string(n) + ")";
  return false;
}

// Which of the UEs of C-RNTIs `first` ... `first + ues - 1` no report of `topic` from the
// `from`th on names (`Report` is the topic's record, naming the UE index), each with what the
// simulator says of it (its state and the messages it took): for a batch's failure, which UE
// stopped where.
template <class Report>
std::string uesWithout(const SimCtrl::UeControllers& controllers, l2phytest::SimProcess& sim, const char* topic,
                       std::size_t from, unsigned first, unsigned ues) {
  const std::vector<std::string> reports = controllers.reports(topic);
  std::set<std::uint32_t> named;
  for (std::size_t i = from; i < reports.size(); ++i) {
    Report report;
    if (report.ParseFromString(reports[i])) named.insert(report.ueidx());
  }
  std::string out;
  for (unsigned i = 0; i < ues; ++i) {
    std::uint32_t ueIdx = 0;
    const bool known = controllers.ueIndexOf(first + i, ueIdx);
    if (known && named.count(ueIdx) != 0) continue;
    const std::string crnti = std::to_string(first + i);
    out += "; C-RNTI " + crnti + " (UE index " + (known ? std::to_string(ueIdx) : std::string("none")) +
           "): " + sim.command("ue state " + crnti);
  }
  const Cavium::ShmLinkCounters& link = Cavium::shmLinkCounters();
  return (out.empty() ? std::string("; every UE of the batch is named") : out) + "; the link: " +
         std::to_string(link.sendRingFull.load()) + " sends found their ring full, " +
         std::to_string(link.sendTooLong.load()) + " too long, " + std::to_string(link.sendNoRing.load()) +
         " without a ring, " + std::to_string(link.unknownSignal.load()) + " signals unknown, " +
         std::to_string(link.reassemblyDropped.load()) + " dropped in reassembly; the simulator's UE errors: " +
         sim.command("ue errors");
}

// Releases the UEs of C-RNTIs `first` ... `first + ues - 1` the rules set up. False with `why`.
inline bool releaseBatch(SimCtrl::UeControllers& controllers, l2phytest::SimProcess& sim, unsigned first, unsigned ues,
                         std::string& why) {
  static const char* const kConfirms[] = {"STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE",
                                          "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF",
                                          "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM"};
  const auto before = countsOf(controllers, {kConfirms[0], kConfirms[1], kConfirms[2]});
  for (unsigned i = 0; i < ues; ++i) {
    std::uint32_t ueIdx = 0;
    if (!controllers.ueIndexOf(first + i, ueIdx) || !controllers.publishRelease(first + i, ueIdx)) {
      why = "release not sent";
      return false;
    }
  }
  for (std::size_t t = 0; t < 3; ++t) {
    if (!reportsCame(controllers, kConfirms[t], before[t] + ues, why)) return false;
  }
  // The cell reports the release complete once it sent the release: the UE may not have it yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (unsigned i = 0; i < ues; ++i) {
    const std::string crnti = std::to_string(first + i);
    while (sim.command("ue state " + crnti).rfind("ok released", 0) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        why = "UE " + crnti + " did not take its release";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace enbbench
