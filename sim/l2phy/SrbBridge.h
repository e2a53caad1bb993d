#pragma once
// The signalling bearers between the real upcore and the scripted UEs, as the firmware's
// RLC/MAC carries them (l2phy_sim --core2): once a UE's lower layers are set up (0x3006 seen
// on "shmem_c0_c2"), every PDCP PDU upcore queues on the UE's SRB1/SRB2 downlink queues
// ("DL_SDU_RQ_ALL_UES") is taken, its buffer handed back, recorded and given to the UE model
// framed as {UE index, SRB, length, PDCP PDU} (a UE handed in, 0x3030, likewise); a UE's PDCP PDU goes up as one RLC AM data PDU
// in the slot of its SN of the UE's SRB uplink queue ("UL_PDU_RQ_ALL_UES"), VR(R) moved past
// it. A UE set up again (or released) starts from SN 0. Every SRB PDU goes to the PDCP pcap
// when one is open. The data bearers' downlink queues (the first of each QCI) are taken too:
// their PDUs are only recorded (the UE model has no data bearers), as the firmware would
// send them on air.
//
// Thread-safe (one lock); the UE model is called without it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/l2phy/core2/Core2.h"
#include "sim/pdcp/PdcpPcap.h"

namespace L2Phy {

class SrbBridge {
 public:
  struct DownlinkPdu {
    std::uint16_t ueIdx;
    std::uint8_t srb;  // 1, 2; for a data bearer's PDU its QCI
    std::vector<std::uint8_t> pdu;
  };
  // Opens the pcap (none when `pcapPath` is empty); false when it cannot be created.
  bool openPcap(std::string const& pcapPath);
  // A request cellcore sent the firmware: a UE setup starts (or restarts) the UE's bearers, a
  // release ends them.
  void noteRequest(std::uint16_t sigId, const unsigned char* payload, std::uint16_t len);
  // Takes what upcore queued downlink (attaching to its blocks first, while they are not
  // there yet nothing happens) and hands each PDU to `deliver`, in queue order.
  void poll(std::function<void(DownlinkPdu const&)> const& deliver);
  // The UE's PDCP PDU on `srb` (1 or 2) into upcore's uplink queue; false when upcore's blocks
  // are not there or the pool has no buffer.
  bool uplink(std::uint16_t ueIdx, std::uint8_t srb, std::vector<std::uint8_t> const& pdu);
  // A PDCP PDU of the UE's data bearer of `qci` (its first) into upcore's uplink queue, as one
  // RLC AM data PDU in the slot of the next SN; false as for uplink.
  bool uplinkData(std::uint16_t ueIdx, std::uint8_t qci, std::vector<std::uint8_t> const& pdu);
  // RLC's delivery confirm of the UE's data bearer of `qci` (its first): every PDCP SDU up to
  // SN `sn` reached the UE (the confirm word of its uplink queue). Returns once upcore has
  // taken the word (on its tick), true; false as for uplink, or when upcore did not take it
  // within `bound`.
  bool confirmData(std::uint16_t ueIdx, std::uint8_t qci, std::uint16_t sn, std::chrono::milliseconds bound);
  // True once upcore's blocks are found (tried now when not yet).
  bool ready();
  // The SRB downlink PDUs taken so far (oldest first).
  std::vector<DownlinkPdu> downlinkRecord() const;
  // The data bearers' downlink PDUs taken so far (oldest first; `srb` holds the QCI).
  std::vector<DownlinkPdu> dataRecord() const;

 private:
  bool attachedLocked();
  // Posts `pdu` as the next RLC AM data PDU of `queue` (keyed `key` for its SN); false when
  // upcore's blocks are not there or the pool has no buffer.
  bool postLocked(std::pair<std::uint16_t, std::uint8_t> key, unsigned char* queue, std::vector<std::uint8_t> const& pdu);
  mutable std::mutex lock_;
  l2phy::Core2 core2_;
  bool attached_ = false;
  std::set<std::uint16_t> ues_;
  // Set-up uplink queues by {UE, SRB 1/2 or 100 + QCI}: their next SN.
  std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint16_t> nextSn_;
  std::vector<DownlinkPdu> record_;
  std::vector<DownlinkPdu> dataRecord_;
  simpdcp::PdcpPcap pcap_;
};

}  // namespace L2Phy
