#pragma once
// tshark as the codec tests' independent decoder: packets written with text2pcap under a
// user DLT bound to one of tshark's dissectors, read back field by field.

#include <cstdint>
#include <string>
#include <vector>

namespace asn1test {

// Runs `cmd` through the shell; returns what it printed on stdout and sets *status to its
// exit status (-1 when it could not be started).
std::string runCommand(const std::string& cmd, int* status);

// Dissects each packet with `dissector` (e.g. "lte_rrc.dl_ccch") and returns one row per
// packet: the values of frame.number, _ws.malformed, _ws.expert.severity, then the requested
// fields (several occurrences joined with '|'). Fails the calling test when tshark fails.
std::vector<std::vector<std::string>> dissect(const std::string& dissector,
                                              const std::vector<std::vector<std::uint8_t>>& packets,
                                              const std::vector<std::string>& fields);

// True when a '|'-joined list of expert severities holds an error.
bool hasErrorSeverity(const std::string& severities);

}  // namespace asn1test
