#pragma once
// The core network's part in a handover between two cells, as the simulated controllers play
// it (the MME and the data session control of both eNBs, and the target cell's answer over
// X2): the requests each cell's controllers send on the broker, built from a few figures.
// The SGW's part (the stream, the path switch and its end marker, the relay of indirect
// forwarding) is sim/gtpu's GtpuPeer with relayOnTeid below.
//
//   auto hoc = SimCtrl::handoverCommandFor(target.pci, newCrnti, 0);   // the target's answer
//   targetControllers.publishHandedIn(ue2, newCrnti, SimCtrl::keyForTargetCell(kenb, pci, earfcn), true);
//   link1.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", SimCtrl::snEnquiry(ue1, 5));
//   ... the source's STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP ...
//   link2.publish("RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", SimCtrl::snStatusFor(ue2, response, err));
//
// Bearers are named by their E-RAB identity, which the cell also gives their radio bearer
// and their tunnels; one data bearer of QCI 9 in RLC acknowledged mode, as the UE controllers'
// bearer set-up makes it.

#include <cstdint>
#include <string>
#include <vector>

namespace SimCtrl {

// The target cell's HandoverCommand for a UE entering it: an RRCConnectionReconfiguration with
// mobility control (the target's PCI, the UE's new C-RNTI, t304 1000 ms, the cell's common
// radio resources), security for an intra-LTE handover without key change (next-hop chaining
// count `ncc`, 128-EEA2 and 128-EIA2) and transaction `transactionId`.
struct HandoverCommand {
  std::vector<std::uint8_t> encoded;          // the HandoverCommand container
  std::vector<std::uint8_t> reconfiguration;  // its DL-DCCH message, as the UE receives it
};
// False with `err` when a value is out of its range (the codec refuses it).
bool handoverCommandFor(std::uint16_t targetPci, std::uint16_t newCrnti, unsigned ncc, unsigned transactionId,
                        HandoverCommand& out, std::string& err);

// KeNB* of the target cell (TS 33.401 A.5, no key change): what the source hands the target
// for the UE. Empty for a key that is not 32 bytes or a cell out of range.
std::string keyForTargetCell(const std::string& kenb, std::uint16_t targetPci, std::uint32_t downlinkEarfcn);

// RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ at the source: the firmware prepares the UE's leave.
std::string lowerLayersLeaving(unsigned ueIdx, unsigned crnti);
// RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ at the source: the SN status of bearer `erab` (with its
// receive status).
std::string snEnquiry(unsigned ueIdx, unsigned erab);
// The SN status transfer: the source's STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP body turned into
// RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND for UE `targetUeIdx` of the target, every bearer's counts
// and receive status as the source reported them, downlink forwarding on (uplink as
// `ulForwarding`). Empty with `err` when the response does not parse or names no bearer.
std::string snStatusFor(unsigned targetUeIdx, const std::string& snResponse, bool ulForwarding, std::string& err);
// The source's next downlink SN of its first bearer in an SN response (-1 when none).
int nextDownlinkSn(const std::string& snResponse);
// RRCUSER_LOCAL_PDCP_DATA_FWD_IND at the source: forwarding of bearer `erab` switched on.
std::string forwardingOn(unsigned ueIdx, unsigned erab, bool dl, bool ul);
// RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND at the target: the UE is there, its data resumes.
std::string resumeAt(unsigned ueIdx);

// The downlink forwarding TEID the target's relay gives bearer `erab` of UE `ueIdx` in its
// handover set-up: ((E-RAB AND 0x0F) << 20) + UE index.
std::uint32_t downlinkForwardingTeid(unsigned ueIdx, unsigned erab);
// A GTP-U datagram with its TEID replaced (the SGW's relay of indirectly forwarded data and of
// its end marker towards the target); empty when it is shorter than a GTP-U header.
std::vector<std::uint8_t> relayOnTeid(const std::vector<std::uint8_t>& datagram, std::uint32_t teid);

}  // namespace SimCtrl
