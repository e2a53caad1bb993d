#pragma once
// Signalling-bearer PDCP PDUs written to a pcap file that tshark's "pdcp-lte" dissector reads
// by its UDP heuristic ("--enable-heuristic pdcp_lte_udp"): link type 101 (raw IP), each PDU in
// an IPv4/UDP datagram 127.0.0.1:5000 -> 127.0.0.1:9999 carrying "pdcp-lte", the
// signalling-plane flag and the tags direction, DCCH, channel id (the SRB), UE id (the UE index).
//
//   simpdcp::PdcpPcap pcap;
//   pcap.open("/tmp/pdcp.pcap");
//   pcap.record(ueIdx, srb, /*downlink=*/true, pdu);
//
// Thread-safe (one lock); every PDU is flushed so a reader sees it at once.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace simpdcp {

class PdcpPcap {
 public:
  PdcpPcap() = default;
  ~PdcpPcap();
  PdcpPcap(PdcpPcap const&) = delete;
  PdcpPcap& operator=(PdcpPcap const&) = delete;

  // Creates (truncates) the file and writes its header; false when it cannot.
  bool open(const std::string& path);
  bool isOpen() const;
  // One PDU; nothing when the file is not open.
  void record(std::uint16_t ueId, std::uint8_t srb, bool downlink, const std::vector<std::uint8_t>& pdu);
  std::size_t written() const;

 private:
  mutable std::mutex lock_;
  std::FILE* file_ = nullptr;
  std::size_t written_ = 0;
};

}  // namespace simpdcp
