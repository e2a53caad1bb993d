#pragma once
// tshark as the tests' independent decoder: what a test captured (RRC PDUs, datagrams) is
// written into a capture with text2pcap and read back by a stock tshark, field by field.
//
//   auto rows = enbtest::tsharkDissect("lte_rrc.bcch_bch", {mib}, {"lte-rrc.dl_Bandwidth"});
//   EXPECT_TRUE(rows[0][1].empty()) << "malformed";   // rows[0][3]: the bandwidth
//
// Every row holds frame.number, _ws.malformed, _ws.expert.severity, then the requested
// fields (several occurrences joined with '|'). The functions fail the calling test when
// text2pcap or tshark fails, and leave nothing behind in /tmp.

#include <cstdint>
#include <string>
#include <vector>

namespace enbtest {

using TsharkRows = std::vector<std::vector<std::string>>;

// Each packet as one frame of a user DLT bound to `dissector` (e.g. "lte_rrc.dl_ccch").
TsharkRows tsharkDissect(const std::string& dissector, const std::vector<std::vector<std::uint8_t>>& packets,
                         const std::vector<std::string>& fields);

// Each datagram in IPv4/UDP headers from 127.0.0.1:40000 to `dstPort`. `options` go to
// tshark as they are (for example "-d udp.port==2222,data" or "--enable-heuristic mac_lte_udp").
TsharkRows tsharkUdp(const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint16_t dstPort,
                     const std::string& options, const std::vector<std::string>& fields);

// True when a '|'-joined list of expert severities holds an error (malformed or worse).
bool tsharkHasError(const std::string& severities);

// Runs `cmd` through the shell; returns what it printed on stdout and sets *status to its
// exit status (-1 when it could not be started).
std::string runShell(const std::string& cmd, int* status);

// Lower-case hex of the bytes, without separators (as tshark's data.data shows them).
std::string hexOf(const std::vector<std::uint8_t>& bytes);
// The bytes of a hex text (two digits a byte, either case); empty on a malformed text.
std::vector<std::uint8_t> bytesOfHex(const std::string& hex);

}  // namespace enbtest
