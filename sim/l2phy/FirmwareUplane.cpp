// The user-plane role of the simulator: cellcore's requests to upcore ("shmem_c0_c1")
// taken as upcore takes them, recorded, the PDCP configuration requests answered on
// "shmem_c1_c0" and the downlink messages handed to the listener (the UE model).

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/l2phy/Firmware.h"
#include "sim/l2phy/UplaneHandover.h"

namespace L2Phy {
namespace {

using Cavium::Ring::Geometry;
constexpr Geometry kUplaneRequestRing{Cavium::Ring::kSlotBytes, 96};

// PDCP request -> its confirm {UE index, result 0}; 0 for a request without one.
std::uint16_t confirmOf(std::uint16_t sigId) {
  switch (sigId) {
    case 0x3015: return 0x3016;  // PDCP setup
    case 0x3027: return 0x3028;  // PDCP handover setup
    case 0x3017: return 0x3018;  // PDCP reconfiguration
    case 0x3019: return 0x301a;  // PDCP release
    default: return 0;
  }
}

// The SRB PDCP of upcore for one request: keys of 0x3017 installed (or kept), a new entity at
// PDCP setup / re-establishment / release, the PDU of a data request 0x3014 (returned, framed
// as the request; empty for the other signals).
std::vector<std::uint8_t> runSrbPdcp(UplanePdcp& pdcp, std::uint16_t sigId, const unsigned char* payload,
                                     std::uint16_t len) {
  switch (sigId) {
    case 0x3014: return pdcp.downlink(payload, len);
    case 0x3017:
      if (!pdcp.reconfigure(payload, len)) std::fprintf(stderr, "l2phy_sim: PDCP reconfiguration refused\n");
      break;
    case 0x3015:
    case 0x3019:
    case 0x301b:
      if (len >= 2) pdcp.reset(static_cast<std::uint16_t>(payload[0] << 8 | payload[1]));
      break;
    default: break;
  }
  return {};
}

}  // namespace

void Firmware::setListener(Listener listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listener_ = std::move(listener);
}

void Firmware::take(unsigned sector, std::uint16_t sigId, const unsigned char* payload, std::uint16_t len) {
  {
    std::lock_guard<std::mutex> lock(receivedMutex_);
    received_.push_back(Received{sigId, sector, std::vector<std::uint8_t>(payload, payload + len)});
  }
  receivedChanged_.notify_all();
  if (sector != kUplaneSector) pcap_.record(sigId, payload, len);
  if (options_.core2 && sector != kUplaneSector) srbBridge_.noteRequest(sigId, payload, len);
  std::vector<std::uint8_t> protectedPdu;
  if (sector == kUplaneSector) {
    protectedPdu = runSrbPdcp(uplanePdcp_, sigId, payload, len);
    if (!protectedPdu.empty()) {
      payload = protectedPdu.data();
      len = static_cast<std::uint16_t>(protectedPdu.size());
    }
    answerUplane(sigId, payload, len);
  } else {
    answer(sector, sigId, payload, len);
  }
  Listener listener;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener = listener_;
  }
  if (listener) listener(sigId, payload, len);
}

void Firmware::pollCore2() {
  if (!options_.core2) return;
  srbBridge_.poll([this](SrbBridge::DownlinkPdu const& pdu) {
    Listener listener;
    {
      std::lock_guard<std::mutex> lock(listenerMutex_);
      listener = listener_;
    }
    if (!listener) return;
    std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(pdu.ueIdx >> 8), static_cast<std::uint8_t>(pdu.ueIdx),
                                        pdu.srb, static_cast<std::uint8_t>(pdu.pdu.size() >> 8),
                                        static_cast<std::uint8_t>(pdu.pdu.size())};
    framed.insert(framed.end(), pdu.pdu.begin(), pdu.pdu.end());
    listener(0x3014, framed.data(), static_cast<std::uint16_t>(framed.size()));
  });
}

bool Firmware::uplinkPdcp(std::uint16_t ueIdx, std::uint8_t srb, const std::vector<std::uint8_t>& pdu) {
  if (options_.core2) {
    if (srbBridge_.uplink(ueIdx, srb, pdu)) return true;
    std::fprintf(stderr, "l2phy_sim: UE %u SRB%u PDU not queued to upcore\n", ueIdx, srb);
    return false;
  }
  std::vector<std::uint8_t> rrc;
  std::string why;
  if (!uplanePdcp_.uplink(ueIdx, srb, pdu, rrc, why)) {
    std::fprintf(stderr, "l2phy_sim: UE %u SRB%u PDU dropped: %s\n", ueIdx, srb, why.c_str());
    return false;
  }
  std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(ueIdx >> 8), static_cast<std::uint8_t>(ueIdx), srb,
                                 static_cast<std::uint8_t>(rrc.size() >> 8), static_cast<std::uint8_t>(rrc.size())};
  p.insert(p.end(), rrc.begin(), rrc.end());
  return sendUplane(0x4000, p.data(), p.size());
}

void Firmware::answerUplane(std::uint16_t sigId, const unsigned char* payload, std::uint16_t len) {
  if (sigId == kSigSnEnquiry) {
    const std::vector<std::uint8_t> status = snStatusFor(payload, len);
    if (!status.empty()) (void)sendUplane(kSigSnStatus, status.data(), status.size());
    return;
  }
  const std::uint16_t confirm = confirmOf(sigId);
  if (confirm == 0 || len < 2) return;
  std::uint8_t reply[3] = {payload[0], payload[1], 0};
  (void)sendUplane(confirm, reply, sizeof reply);
}

void Firmware::pollUplane() {
  if (!options_.uplane) return;
  if (uplaneRequest_ == nullptr) {
    unsigned char* block = findBlock("shmem_c0_c1", kUplaneRequestRing.areaBytes(), false);
    if (block == nullptr || !Cavium::Ring::headerValid(block, kUplaneRequestRing)) return;
    uplaneRequest_ = block;
    if (!uplanePdcp_.openPcap(options_.pdcpPcapPath)) {
      std::fprintf(stderr, "l2phy_sim: cannot write %s\n", options_.pdcpPcapPath.c_str());
    }
  }
  while (consuming_.load() && Cavium::Ring::rxPending(uplaneRequest_)) {
    unsigned char* slot = nullptr;
    if (Cavium::Ring::rxTake(uplaneRequest_, kUplaneRequestRing, &slot) != Cavium::Ring::RxStatus::Taken) break;
    const std::uint16_t len = Cavium::Ring::slotLength(slot);
    if (len > kUplaneRequestRing.payloadCapacity()) continue;  // a faulty slot: dropped
    take(kUplaneSector, Cavium::Ring::slotSignal(slot), Cavium::Ring::slotPayload(slot), len);
  }
}

}  // namespace L2Phy
