#pragma once
// The radio control socket as its clients see it: the socket path, the 144-byte request,
// the command codes and the reply limit. Free of the rest of the driver: clients (the radio
// start script's client, clocktrim, the test client) link enb_radio_msg alone.
//
// One request per connection: the client connects to the Unix stream socket, sends one
// 144-byte request, reads the text reply (no NUL, at most kRfReplyMax bytes, possibly
// empty) until the server closes the connection.
//
// Request layout (integers 32-bit big-endian):
//   offset 0   command  (signed, RfCommand)
//   offset 4   value    (signed; argument of commands 2, 3, 4, 5, 7 and 9)
//   offset 8   36 bytes reserved (zero)
//   offset 44  path     (command 1: RF configuration file, NUL-terminated, at most 99 chars)

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rfmsg {

// Target path of the socket; programs put it through GBL::rootPath.
inline constexpr char kRfSocketPath[] = "/tmp/RF_msg_center";
// The radio configuration file the system uses (command 1's usual path).
inline constexpr char kRfConfigPath[] = "/tmpfs/TVX_RF_CONFIG.txt";

inline constexpr std::size_t kRfRequestSize = 144;
inline constexpr std::size_t kRfCommandOffset = 0;
inline constexpr std::size_t kRfValueOffset = 4;
inline constexpr std::size_t kRfReservedOffset = 8;
inline constexpr std::size_t kRfPathOffset = 44;
inline constexpr std::size_t kRfPathSize = 100;
inline constexpr std::size_t kRfReplyMax = 1023;

enum RfCommand : std::int32_t {
  kRfInit = 1,             // RF initialisation from the configuration file at `path`
  kRfSetDlEarfcn = 2,      // value: downlink EARFCN
  kRfSetUlEarfcn = 3,      // value: uplink EARFCN
  kRfSetRsPower = 4,       // value: reference-signal power, dBm
  kRfSetRxGain = 5,        // value: receive gain index 0..50
  kRfGetSrsRssiOffset = 6,
  kRfSetDacOffset = 7,     // value: reference-oscillator DAC 10000..49800
  kRfGetVersion = 8,
  kRfSetEpaIndex = 9,      // value: 0..7
  kRfGetTemperature = 10,
  kRfGetBoardInfo = 11,
  kRfGetRssi = 12,
  kRfStopTddEvents = 13,
  kRfStartTddEvents = 14,
};

// Bounds of command 7, for clients that check before they ask.
inline constexpr std::int32_t kRfDacMin = 10000;
inline constexpr std::int32_t kRfDacMax = 49800;

using RfRequestBytes = std::array<std::uint8_t, kRfRequestSize>;

inline void rfPutBe32(std::uint8_t* at, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

inline std::int32_t rfGetBe32(const std::uint8_t* at) {
  return static_cast<std::int32_t>((std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                   (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]});
}

// A request with the given command and value; `path` (command 1) is cut to 99 characters
// and NUL-terminated. This function can't fail.
RfRequestBytes rfEncodeRequest(std::int32_t command, std::int32_t value, const std::string& path = "");

}  // namespace rfmsg
