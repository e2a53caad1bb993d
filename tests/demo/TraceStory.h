#pragma once
// The demo's trace step: the stack message trace and FAPI logging pointed at three UDP peers
// of the demo (settings stored before cellcore starts), then a few of what each peer got,
// decoded by tshark: trace datagrams as data on the trace port (the trace id read from the
// payload tshark shows), MAC-LTE frames by the mac_lte_udp heuristic.

#include <functional>
#include <string>

#include "tests/support/UdpTshark.h"

namespace demo {

struct TracePeers {
  enbtest::UdpReceiver trace;
  enbtest::UdpReceiver fapi;
  enbtest::UdpReceiver mac;
};

// Stores "/enb-internal/wireshark-logging" and "/enb-internal/fapi-logging" of `instance`
// (the process's datastore client must point at the demo's Redis). False with `error`.
bool storeTraceSettings(const char* instance, TracePeers& peers, std::string& error);

// Once the cell is on air: asks the firmware simulator (`l2phy`: one command line, its
// answer returned) for FAPI events, then reports through `seen(who, what, where)` /
// `fail(what)` what the peers received and what tshark decoded of it.
void traceStory(TracePeers& peers, std::function<std::string(std::string const&)> const& l2phy,
                std::function<void(const char*, std::string const&, std::string const&)> const& seen,
                std::function<void(std::string const&)> const& fail);

}  // namespace demo
