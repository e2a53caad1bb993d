#pragma once
// The control socket service: the program's entry, the SPI path choice, the socket server
// (one request per connection, one connection at a time) and the fourteen commands.

#include <string>

#include "radio/RfMsgCenter.h"
#include "radio/RfParams.h"

namespace radio {

inline constexpr char kDriverVersion[] = "1.0.2.1";
inline constexpr int kWelcomeNumber = 100;

// Settings of the service (environment, with these defaults):
//   RADIOCTL_CONFIG_DIR  folder that command 1's path must lie in ("/tmpfs")
//   RADIOCTL_RECV_TIMEOUT_MS  receive time-out of a connection (5000)
struct ServiceSettings {
  std::string configDir = "/tmpfs";
  int receiveTimeoutMs = 5000;
};
ServiceSettings serviceSettings();

// The request as the service sees it.
struct RfSocketRequest {
  int command = 0;
  int value = 0;
  std::string path;
  bool pathTerminated = false;
};
// Decodes `size` received bytes (missing bytes read as zero).
RfSocketRequest decodeRequest(const unsigned char* bytes, std::size_t size);

// Program entry: banner, SPI path, then the socket server. Answers 0 when the server stops.
int appmain(int argc, char** argv);
void Start_SOCKET_RF_Driver();
// Serves connections; returns only when the socket cannot be set up.
void handleRFdriverSocket();
// Carries out one request; the reply is left in `reply`. Takes the RF operation lock.
void doRFsocketCmd(const RfSocketRequest& request, rf_params& params, std::string& reply);

// The service's state (tests and the simulator).
ServiceState& serviceState();
rf_params& serviceParams();

}  // namespace radio
