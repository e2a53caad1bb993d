#include "TraceStory.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "sim/fixtures/TraceSettings.h"

namespace demo {
namespace {

std::string field(std::vector<std::string> const& row, std::size_t i) { return i < row.size() ? row[i] : ""; }

}  // namespace

bool storeTraceSettings(const char* instance, TracePeers& peers, std::string& error) {
  if (!peers.trace.ok() || !peers.fapi.ok() || !peers.mac.ok()) {
    error = "no UDP peer for the trace";
    return false;
  }
  peers.mac.setReceiveBuffer(8 << 20);
  peers.fapi.setReceiveBuffer(8 << 20);
  return simfix::storeTraceSettings(instance, peers.trace.port(), peers.fapi.port(), peers.mac.port(), error);
}

void traceStory(TracePeers& peers, std::function<void(std::string const&)> const& l2phy,
                std::function<void(const char*, std::string const&)> const& say,
                std::function<void(std::string const&)> const& fail) {
  auto traced = peers.trace.receive(2, 5000);  // at least the cell setup and its confirm
  if (traced.empty()) {
    fail("stack message trace datagrams on the trace port");
  } else {
    const std::uint16_t port = peers.trace.port();
    auto rows = enbtest::tsharkUdp(traced, port, "-d udp.port==" + std::to_string(port) + ",data", {"data.len"});
    say("trace", std::to_string(traced.size()) + " datagrams on udp/" + std::to_string(port) +
                     " so far, one per ring message (platform code, trace id, records)");
    for (std::size_t i = 0; i < rows.size() && i < 4; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%02x%02x", traced[i].size() > 3 ? traced[i][2] : 0,
                    traced[i].size() > 3 ? traced[i][3] : 0);
      say("trace", std::string("  tshark: trace id ") + id + ", " + field(rows[i], 3) + " data bytes" +
                       (field(rows[i], 1).empty() ? "" : " MALFORMED"));
    }
  }
  l2phy("fapi 1000");
  auto frames = peers.mac.receive(6, 10000);
  l2phy("fapi 0");
  auto copies = peers.fapi.drain(300);
  if (frames.empty()) {
    fail("MAC-LTE frames of the FAPI capture");
    return;
  }
  frames.resize(std::min<std::size_t>(frames.size(), 6));
  auto rows = enbtest::tsharkUdp(frames, peers.mac.port(), "--enable-heuristic mac_lte_udp",
                                 {"mac-lte.direction", "mac-lte.rnti", "mac-lte.rnti-type", "mac-lte.sfn",
                                  "mac-lte.subframe"});
  say("fapi", std::to_string(copies.size()) + " FAPI copies on udp/" + std::to_string(peers.fapi.port()) +
                  ", MAC-LTE frames on udp/" + std::to_string(peers.mac.port()));
  for (auto const& row : rows) {
    say("fapi", "  tshark mac-lte: " + std::string(field(row, 3) == "1" ? "downlink" : "uplink") + " RNTI " +
                    field(row, 4) + " (type " + field(row, 5) + "), SFN " + field(row, 6) + " subframe " + field(row, 7) +
                    (field(row, 1).empty() ? "" : " MALFORMED"));
  }
}

}  // namespace demo
