#pragma once
// The data session control and the stack configuration control as far as a UE's connection
// needs them, with reactive rules so that a test, the benchmark or the demo needs no hand in
// the loop: on each DSC_RRC_CONNECTION_REQUEST the controllers either accept it (RLC/MAC/PHY
// setup, PDCP setup, connection setup echoing the temporary C-RNTI and message 3, the UE
// index given out in arrival order; a re-establishment request of such a UE is answered
// with the lower-layer and PDCP re-establishment and the RRC re-establishment) or reject it (RRCUSER_CONNREJECT_REQUEST, when rejecting
// is on). Every report of the cell is kept, in arrival order.
//
//   SimCtrl::ControllerLink link;  link.connect(url, instance);
//   SimCtrl::UeControllers ctrl(link);
//   ctrl.start();                                     // subscribes and installs the rules
//   ctrl.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, std::chrono::seconds(5));

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/controllers/ControllerLink.h"

namespace SimCtrl {

class UeControllers {
 public:
  explicit UeControllers(ControllerLink& link) : link_(link) {}
  // Listens on the reports and installs the rules; false when a subscription failed.
  bool start();
  void setRejecting(bool on) { rejecting_.store(on); }
  void setFirstUeIndex(unsigned index) { nextUeIdx_.store(index); }

  // Every report on `topic` (the bare topic, without the instance), in arrival order.
  std::vector<std::string> reports(const std::string& topic) const;
  // Waits until `n` reports on `topic` have arrived; false on time-out.
  bool waitFor(const std::string& topic, std::size_t n, std::chrono::milliseconds timeout) const;
  // Requests the rules could not publish or reports they could not parse.
  unsigned failures() const { return failures_.load(); }

  // The requests the rules send, exposed for tests that drive a step by hand.
  bool publishLowerLayerSetup(std::uint32_t crnti, std::uint32_t ueIdx);
  bool publishConnectionSetup(std::uint32_t tempCrnti, std::uint32_t ueIdx, const std::string& msg3);
  bool publishReject(std::uint32_t crnti, const std::string& msg3);
  // The release of a connected UE: RRC connection release, then its lower layers and PDCP.
  bool publishRelease(std::uint32_t crnti, std::uint32_t ueIdx);

 private:
  void onReport(Received const& report);
  void onConnectionRequest(std::string const& body);
  void onReestablishmentRequest(std::string const& body);

  ControllerLink& link_;
  std::atomic<bool> rejecting_{false};
  std::atomic<unsigned> nextUeIdx_{1};
  std::atomic<unsigned> failures_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::vector<std::string>> reports_;
  std::map<std::uint32_t, std::uint32_t> ueIdxByCrnti_;  // the UEs the rules set up
};

}  // namespace SimCtrl
