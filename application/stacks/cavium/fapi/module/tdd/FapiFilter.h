#pragma once
// FAPI filter: the FAPI logging configuration ("/enb-internal/wireshark-logging" and
// "/enb-internal/fapi-logging", read once on first use) and the decision, message by
// message, which FAPI messages the capture copies.
//
// Threads: the configuration is written only by construction (guarded by instance()) and
// read-only afterwards; transmitFapi and its downlink state belong to the ring reader thread.

#include <cstddef>
#include <cstdint>

#include "application/datastoreApplication/DsRecordTypes.h"

namespace Cavium {

// The 4-byte header of a FAPI message as the firmware mirrors it (big-endian).
struct GenMsgHdrType {
  std::uint8_t msgId;
  std::uint8_t vendorLength;
  std::uint16_t msgLength;
};

// Reads the header at `msg` (4 bytes). Inline: the capture reads every message's header.
inline GenMsgHdrType fapiHeaderAt(const unsigned char* msg) {
  return {msg[0], msg[1], static_cast<std::uint16_t>(msg[2] << 8 | msg[3])};
}

class FapiFilter {
 public:
  // The one filter, built on the first call from the datastore; never null.
  static FapiFilter* instance();

  // A filter of the given configuration (`record` null: unreadable, logging disabled).
  explicit FapiFilter(const GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig* record);

  // True when the capture is to copy the message at `msg`, of which `avail` bytes are
  // readable (a DL_CONFIG.request's PDUs are walked only inside its own length and `avail`).
  // May change siOnlyCount and dlConfigPassed.
  bool transmitFapi(const unsigned char* msg, std::size_t avail);

  // For tests: reads the configuration again into the one filter (no capture may run).
  static void reloadForTest();

  bool enabled = false;
  char traceIpAddress[64] = {};
  std::uint16_t macLoggingPort = 0;
  std::uint16_t fapiLoggingPort = 0;
  bool hiDci0Req = false;
  bool harqInd = false;
  bool crcInd = false;
  bool rachInd = false;
  bool rxSrInd = false;
  bool rxCqiInd = false;
  bool vsSrsInd = false;
  bool downlink = false;
  bool uplink = false;
  bool systemInformation = false;
  // DL_CONFIG.requests without UE data passed while systemInformation is off, since start
  // (at most kSiOnlyLimit; never reset).
  std::uint32_t siOnlyCount = 0;
  bool dlConfigPassed = false;

  static constexpr std::uint32_t kSiOnlyLimit = 64;

 private:
  bool downlinkRule(const unsigned char* msg, std::size_t avail);
};

}  // namespace Cavium
