#pragma once
// The RRC PDUs the simulated firmware receives, written to a pcap file that tshark decodes
// by itself: link type 252 (exported PDU), each record tagged with the dissector of its
// channel. From a cell setup request (0x3000) the MIB (lte_rrc.bcch_bch), SIB1 and the SI
// messages (lte_rrc.bcch_dl_sch); from a paging request (0x3010) the PCCH message; from a
// MAC transparent-mode data request (0x300f) the DL-CCCH message. A payload whose lengths
// lie is skipped, never read past.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace L2Phy {

class RrcPcap {
 public:
  RrcPcap() = default;
  ~RrcPcap();
  RrcPcap(RrcPcap const&) = delete;
  RrcPcap& operator=(RrcPcap const&) = delete;

  // Creates (truncates) the file and writes its header; false when it cannot.
  bool open(const std::string& path);
  // Writes the RRC PDUs carried by one request; other signals are ignored.
  void record(std::uint16_t sigId, const std::uint8_t* payload, std::size_t len);
  // PDUs written so far.
  std::size_t written() const;

 private:
  void write(const char* dissector, const std::uint8_t* pdu, std::size_t len);

  mutable std::mutex lock_;
  std::FILE* file_ = nullptr;
  std::size_t written_ = 0;
};

}  // namespace L2Phy
