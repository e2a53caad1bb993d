#pragma once
// Test helper: the GTP tunnel requests of cellcore's packet-switched relay (big-endian,
// packed: GtpSetupReq, GtpReleaseReq, GtpReconfReq, GtpDataFwdConfigReq) and GTP-U datagrams
// as an SGW or a peer eNB sends them.

#include <cstdint>
#include <string>
#include <vector>

#include "upcore/testing/RlcPduGen.h"

namespace upcoretest {

struct TunnelItem {
  std::uint8_t rab = 5, rb = 1;
  std::uint32_t enbValue = 0, enbTeid = 0, sgwAddr = 0, sgwTeid = 0;
  std::uint8_t dlFlag = 0;
  std::uint32_t dlAddr = 0, dlTeid = 0;
  std::uint8_t ulFlag = 0;
  std::uint32_t ulAddr = 0, ulTeid = 0;
};
Bytes gtpSetupReq(std::uint16_t ue, const std::vector<TunnelItem>& items);
Bytes gtpReleaseReq(std::uint16_t ue, const std::vector<TunnelItem>& items);
// Action 1 sets up, any other value releases.
Bytes gtpFwdConfigReq(std::uint16_t ue, std::uint8_t action, const std::vector<TunnelItem>& items);
struct ReconfItem {
  std::uint8_t rab = 5, rb = 1, newSgw = 0;
  std::uint32_t sgwAddr = 0, sgwTeid = 0;
};
Bytes gtpReconfReq(std::uint16_t ue, const std::vector<ReconfItem>& items);

// GTP-U: the 8-byte header (flags, type, length = rest, TEID) and `body`; with `withSn` the
// 0xC0 extension carrying `sn` (flags 0x34).
Bytes gtpu(std::uint8_t type, std::uint32_t teid, const Bytes& body, std::uint8_t flags = 0x30);
Bytes gtpuWithSn(std::uint32_t teid, std::uint16_t sn, const Bytes& body);
// Echo Request with S set and `seq`.
Bytes echoRequest(std::uint16_t seq);

// A loopback address of its own for each test of each process: 127.(100 + pid % 100).(pid /
// 100 % 250 + 1).n, so tests bind their GTP-U port side by side.
std::uint32_t testAddress(unsigned n);
std::string dotted(std::uint32_t address);

// The GTP-U port of the tests and the demo that run upcore as a program or peer: the setting
// ENB_GTPU_PORT when it holds a port, else one free on every address of the machine (picked
// once per process; 0 when there is none), so that a program holding 2152 elsewhere on the
// machine stops nothing.
std::uint16_t gtpuTestPort();
// The boot-environment tool's script for upcore: `gtpAddress` as gtpip, gtpuTestPort() as
// gtpport and mmegtpport (its own port and the SGWs').
std::string bootEnvironmentScript(std::uint32_t gtpAddress);
// Moves the calling process into a network namespace of its own with its loopback interface
// up, where a test may bind the production default port 2152 without meeting any other program
// of the machine. False (nothing changed) when the process may not (needs CAP_SYS_ADMIN).
bool ownNetworkNamespace();

}  // namespace upcoretest
