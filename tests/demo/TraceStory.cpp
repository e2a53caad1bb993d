/*
 * Points the stack's trace and FAPI logging at the demo's UDP peers, then reports what reached
 * them. The two entry points share the sockets in TracePeers: the settings carry the ports of
 * these open sockets, so the same object must stay alive until the story reads it. Datagrams go
 * through tshark, and the rows it returns become lines for the caller's callbacks. A failed trace
 * half still lets the FAPI half run.
 */
#include "TraceStory.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/fixtures/TraceSettings.h"

namespace demo {
namespace {

// Reads a missing column as empty, so a short row is skipped like an undecoded one. The requested
// fields start at column 3; a non-empty column 1 makes the callers skip the row.
std::string field(std::vector<std::string> const& row, std::size_t i) { return i < row.size() ? row[i] : ""; }

}  // namespace

bool storeTraceSettings(const char* instance, TracePeers& peers, std::string& error) {
  if (!peers.trace.ok() || !peers.fapi.ok() || !peers.mac.ok()) {
    error = "no UDP peer for the trace";
    return false;
  }
  // 8 << 20 is 8 MiB. Nothing reads these sockets until traceStory runs, so whatever arrives
  // earlier has to wait in the kernel's buffer.
  peers.mac.setReceiveBuffer(8 << 20);
  peers.fapi.setReceiveBuffer(8 << 20);
  return simfix::storeTraceSettings(instance, peers.trace.port(), peers.fapi.port(), peers.mac.port(), error);
}

// The MAC-LTE header's RNTI types: ", P-RNTI" for 1 and so on; "" for a number it has no name for.
static std::string rntiTypeName(std::string const& type) {
  static const char* const kNames[] = {"no RNTI", "P-RNTI", "RA-RNTI", "C-RNTI", "SI-RNTI", "SPS-RNTI", "M-RNTI"};
  char* end = nullptr;
  const long value = std::strtol(type.c_str(), &end, 10);
  // The empty test is needed because strtol turns "" into 0 with end at the terminator, which
  // would read as "no RNTI". "3" gives ", C-RNTI"; "7" and "3x" give "".
  if (type.empty() || *end != '\0' || value < 0 || value >= static_cast<long>(sizeof kNames / sizeof kNames[0])) return "";
  return std::string(", ") + kNames[value];
}

void traceStory(TracePeers& peers, std::function<std::string(std::string const&)> const& l2phy,
                std::function<void(const char*, std::string const&, std::string const&)> const& seen,
                std::function<void(std::string const&)> const& fail) {
  auto traced = peers.trace.receive(2, 5000);  // at least the cell setup and its confirm
  const std::uint16_t port = peers.trace.port();
  if (traced.empty()) {
    fail("stack message trace datagrams on the trace port");
  } else {
    seen("trace", std::to_string(traced.size()) + " datagrams so far (platform code, trace id, records)",
         "udp/" + std::to_string(port));
    auto rows = enbtest::tsharkUdp(traced, port, "-d udp.port==" + std::to_string(port) + ",data",
                                   {"data.len", "data.data"});
    std::size_t shown = 0;
    for (std::size_t i = 0; i < rows.size() && i < 4; ++i) {
      // The trace id: bytes 2 and 3 of the payload as tshark shows it (hex, 2 digits a byte).
      const std::string payload = field(rows[i], 4);
      // Eight hex digits are four bytes, enough for the substr below: "00010a2b" yields trace id
      // 0a2b. Skipped rows still count towards the four examined.
      if (payload.size() < 8 || !field(rows[i], 1).empty()) continue;
      seen("trace", "datagram " + std::to_string(i + 1) + ": " + field(rows[i], 3) + " data bytes, trace id 0x" +
                        payload.substr(4, 4) + " (payload bytes 2-3)",
           "tshark udp data");
      ++shown;
    }
    if (shown == 0) fail("tshark's reading of the trace datagrams");
  }
  if (l2phy("fapi 1000") != "ok") {
    fail("FAPI events from l2phy_sim");
    return;
  }
  auto frames = peers.mac.receive(6, 10000);
  (void)l2phy("fapi 0");
  auto copies = peers.fapi.drain(300);
  if (frames.empty()) {
    fail("MAC-LTE frames of the FAPI capture");
    return;
  }
  // The min keeps resize from padding a shorter list with empty frames: 9 become 6, 4 stay 4.
  frames.resize(std::min<std::size_t>(frames.size(), 6));
  seen("fapi", std::to_string(copies.size()) + " FAPI copies on udp/" + std::to_string(peers.fapi.port()) + ", " +
                   std::to_string(frames.size()) + " MAC-LTE frames kept of udp/" + std::to_string(peers.mac.port()),
       "udp/" + std::to_string(peers.fapi.port()) + ", udp/" + std::to_string(peers.mac.port()));
  auto rows = enbtest::tsharkUdp(frames, peers.mac.port(), "--enable-heuristic mac_lte_udp",
                                 {"mac-lte.direction", "mac-lte.rnti", "mac-lte.rnti-type", "mac-lte.sfn",
                                  "mac-lte.subframe"});
  std::size_t decoded = 0;
  for (auto const& row : rows) {
    if (field(row, 4).empty() || !field(row, 1).empty()) continue;
    seen("fapi", std::string(field(row, 3) == "1" ? "downlink" : "uplink") + " RNTI " + field(row, 4) + " (type " +
                     field(row, 5) + rntiTypeName(field(row, 5)) + "), SFN " + field(row, 6) + " subframe " + field(row, 7),
         "tshark mac-lte");
    ++decoded;
  }
  // One decoded row is enough; skipped rows alone are no failure.
  if (decoded == 0) fail("tshark's reading of the MAC-LTE frames");
}

}  // namespace demo
