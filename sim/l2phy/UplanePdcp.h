#pragma once
// The signalling-bearer PDCP of the simulator's user-plane role, per UE, as upcore runs it:
// the keys and algorithms of a PDCP security reconfiguration (0x3017, security form) are
// installed for the UE's SRBs (integrity at once; ciphering after the security mode command
// downlink and after the UE's answer uplink); a bearer reconfiguration (0x3017 with both flags
// 0) keeps them. Every PDU goes to the PDCP pcap when one is open.
//
// The UE's answer to the command is the first uplink PDU after the keys: a UE that refused the
// command (SecurityModeFailure) keeps its configuration from before it and sends the answer
// unprotected; its MAC-I then does not verify, so that one PDU is delivered as unprotected and
// the UE's security is dropped (logged), as the UE has dropped it.
//
// Thread-safe (one lock).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/pdcp/PdcpPcap.h"
#include "sim/pdcp/SrbPdcp.h"

namespace L2Phy {

class UplanePdcp {
 public:
  // Opens the pcap (none when `pcapPath` is empty); false when it cannot be created.
  bool openPcap(const std::string& pcapPath);
  // A PDCP reconfiguration request (0x3017): keys installed for its UE, or kept (flags 0).
  // False for a payload shorter than its security fields or an undefined algorithm word.
  bool reconfigure(const std::uint8_t* payload, std::size_t len);
  // A new PDCP entity for the UE (PDCP setup, re-establishment, release): counts from 0, no keys.
  void reset(std::uint16_t ueIdx);
  // A PDCP data request (0x3014 {UE index, SRB, length, RRC PDU}) -> the same framing around
  // the PDCP PDU. Empty for a malformed payload.
  std::vector<std::uint8_t> downlink(const std::uint8_t* payload, std::size_t len);
  // The UE's PDCP PDU on `srb` -> the RRC PDU for the PDCP data indication. False (with `why`)
  // when its MAC-I does not verify outside the answer window above.
  bool uplink(std::uint16_t ueIdx, std::uint8_t srb, const std::vector<std::uint8_t>& pdu, std::vector<std::uint8_t>& rrc,
              std::string& why);
  // PDUs refused uplink so far.
  unsigned refused() const;

 private:
  struct Ue {
    simpdcp::SrbPdcp pdcp{simpdcp::Side::Enb};
    bool awaitingAnswer = false;
  };
  Ue& ue(std::uint16_t ueIdx);

  mutable std::mutex lock_;
  std::map<std::uint16_t, std::unique_ptr<Ue>> ues_;
  simpdcp::PdcpPcap pcap_;
  unsigned refused_ = 0;
};

}  // namespace L2Phy
