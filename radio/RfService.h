#pragma once
// The control socket service: the program's entry, the SPI path choice, the socket server
// (one whole 144-byte request per connection, carried out one at a time) and the fourteen
// commands.

#include <string>

#include "radio/RfMsgCenter.h"
#include "radio/RfParams.h"

namespace radio {

inline constexpr char kDriverVersion[] = "1.0.2.1";
inline constexpr int kWelcomeNumber = 100;

// Settings of the service (environment, with these defaults):
//   RADIOCTL_CONFIG_DIR  folder that command 1's path must lie in ("/tmpfs")
//   RADIOCTL_RECV_TIMEOUT_MS  time a connection has to deliver its whole request (5000);
//                             connections wait side by side, so a silent one delays no other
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
// Serves connections; returns only when the socket cannot be set up. Up to 16 connections
// wait for their request at once, each until its time-out; a request is carried out when its
// 144th byte arrives. A connection that ends or times out with fewer bytes is answered
// "Set Params Fail , request of N bytes, 144 expected" and nothing is carried out (none at
// all: closed without a reply); bytes after the request are not read. A failed accept pauses
// 5 seconds (the timing seam's sleep) before the next.
void handleRFdriverSocket();
// Carries out one request; the reply is left in `reply`. Takes the RF operation lock.
void doRFsocketCmd(const RfSocketRequest& request, rf_params& params, std::string& reply);

// The service's state (tests and the simulator).
ServiceState& serviceState();
rf_params& serviceParams();

}  // namespace radio
