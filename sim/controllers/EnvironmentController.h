#pragma once
// The environment controller: asks the cell to start its environment and to configure its
// radio, and reads the cell's reports (start responses and ready / not-ready states).
//
//   SimCtrl::EnvironmentController env;
//   env.connect(nats.url(), "enb-demo");
//   env.start(9);
//   SimCtrl::EnvironmentReport report;
//   while (env.nextReport(report, 5s)) ...   // kStartResponse {27} / kState {29, ready}

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/controllers/ControllerLink.h"

namespace SimCtrl {

struct EnvironmentReport {
  enum Kind { kStartResponse, kState, kMalformed } kind = kMalformed;
  std::int32_t channelId = 0;
  bool ready = false;  // kState only
  std::string text() const;  // "start response (channel 27)", "state ready (channel 29)", ...
};

class EnvironmentController {
 public:
  // Connects and listens to the two report subjects of the instance.
  bool connect(std::string const& url, std::string const& instance);
  // "ENVIRONMENT_START_REQUEST" / "ENVIRONMENT_CONFIGURE_RADIO_REQUEST" with channelId.
  bool start(std::int32_t channelId);
  bool configureRadio(std::int32_t channelId);
  // Sends a body as it is (tests: malformed requests).
  bool sendRaw(std::string const& topic, std::string const& body);
  bool nextReport(EnvironmentReport& out, std::chrono::milliseconds timeout);
  std::string const& lastError() const { return link_.lastError(); }
  ControllerLink& link() { return link_; }

  // Decodes one report received on `subject`.
  static EnvironmentReport decode(Received const& received);

 private:
  ControllerLink link_;
};

}  // namespace SimCtrl
