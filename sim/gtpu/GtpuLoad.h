#pragma once
// A downlink load for the GTP-U endpoint: several sender sockets of one SGW address, each on
// its own thread, sending G-PDUs in batches through sendmmsg at a set rate (or as fast as
// they can) for a set time, the tunnels in turn. Built to measure capacity: it keeps no
// record of what it sent, only how much.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gtpusim {

struct LoadPlan {
  std::uint32_t from = 0;  // the SGW address the senders bind (ports chosen by the system)
  unsigned senders = 3;
  std::uint32_t to = 0;  // the endpoint
  std::uint16_t toPort = 2152;
  std::vector<std::uint32_t> teids;  // the G-PDUs take them in turn
  std::size_t payload = 64;          // bytes after the 8-byte header
  double perSecond = 0;              // all senders together; 0: as fast as they can
  std::chrono::milliseconds duration{500};
};

struct LoadResult {
  std::uint64_t sent = 0;  // datagrams the system accepted
  double seconds = 0;      // from the first send to the last sender's end
  bool ok = false;         // every sender had its socket
};

// Runs the plan to its end.
LoadResult sendLoad(const LoadPlan& plan);

}  // namespace gtpusim
