#pragma once
// PDCP's side of a handover.
//
// Control (main task, from the step table): handover set-up at the target, SN status enquiry
// and data forwarding indication at the source, SN status indication and resume at the
// target. Data path: forwarded SDUs and end markers from GTP-U, the resume, and the held-SDU
// queue that parks new downlink data while forwarded data is still expected.
//
// UE handover state (`eHoStatus`): 0 normal, 1 SN status reported (source), 2 forwarding
// (source), 3 target waiting for the UE. Every procedure here that touches a UE's queues or
// sequence state holds the UE's mutex (the uplink task works on the same bearers); the UE
// release, which takes the mutex itself, runs after it is given back.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "upcore/pdcp/Ports.h"

namespace upcore {

struct PdcpUeDbInfo;
struct PdcpDrbDbInfo;

inline constexpr std::size_t kSnEntryBytes = 526;
inline constexpr std::size_t kSnIndEntryBytes = 528;
inline constexpr std::size_t kHoSetupHead = 77;
inline constexpr std::size_t kHoSetupEntry = 33;
inline constexpr std::size_t kFwdIndHead = 12;
inline constexpr std::size_t kFwdIndEntry = 11;

// The handover trace lines (forwarded sends and receipts, end markers).
extern std::atomic<bool> isHOTraceOn;

// ---- control (main task) ----
void fn_pdcpHoSetupReqProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdSNEnquiryProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdIndProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdSNIndProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpFwdResumeIndProc(const std::uint8_t* payload, std::size_t length);

// One bearer entry (33 bytes) of a handover set-up, UE's mutex held. 0, or -1 with `cause`.
int fn_HoRbSetupConfProc(PdcpUeDbInfo& ue, const std::uint8_t* entry, std::uint32_t& cause);
// SN status transfer at the source: reports every marked DRB (delivering the in-sequence part
// of its uplink queue first) and the receive status of those whose uplink status was asked
// for; `eHoStatus` becomes 1. The response, 3 + 526 x N bytes, is posted whole. UE's mutex held.
void fn_sendCPdcpDataFwdSNResponse(PdcpUeDbInfo& ue);
// Forwarding at the source: `eHoStatus` 2, then the stored SDUs of every DRB go out on the
// forwarding tunnels (the queues keep them); a direction whose tunnel is not set up yet keeps
// them for it (pdcpForwardingTunnelInd), and new downlink of that bearer is stored behind them
// meanwhile. UE's mutex held.
void fn_pdcpDataForwardProc(PdcpUeDbInfo& ue);

// ---- data path (main task; each entry takes the UE's mutex) ----
// A forwarded SDU of `key.length` bytes at the handover target (its SN when `key.hasSn`):
// uplink ones reordered and delivered, downlink ones sent or held as the UE's state says.
void gtp_send_ul_fwd_data_to_pdcp(SduKey key, const std::uint8_t* sdu);
void gtp_send_dl_fwd_data_to_pdcp(SduKey key, const std::uint8_t* sdu);
void pdcpEndMarkerInd(std::uint16_t ueIndex, std::uint8_t rbId);
// A forwarding tunnel of the bearer was set up. At a source that forwards (state 2) and switched
// before the tunnel existed, the SDUs kept for it go out now, in the order the switch would have
// sent them, with the line "UE <n> RB <r>: forwarding tunnel set up after the switch: <k>
// downlink, <m> uplink SDUs forwarded"; otherwise nothing happens.
void pdcpForwardingTunnelInd(std::uint16_t ueIndex, std::uint8_t rbId);

// The following run with the UE's mutex held.
// The resume at the target: forwarded downlink data first, then the held SDUs (or, for a
// bearer whose end marker is still due, later), then the forwarded uplink SDUs numbered and
// delivered; `eHoStatus` 0.
void fn_sendForwardedDataProc(PdcpUeDbInfo& ue);
// The bound of the wait for a bearer's End Marker once the UE resumed at the target: past it the
// held SDUs go out in order anyway (fn_checkEndMarkerWait). The boot environment's
// "endmarkerwait" in milliseconds (1 to 60000; the program sets it at its start), 500 by
// default: about ten times what a path switch takes from the UE's completion to the SGW's End
// Marker at the target, and below the 1 s a TCP sender's retransmission timer waits at least,
// so a lost End Marker holds the UE's downlink for half a second, not for ever.
inline constexpr unsigned kEndMarkerWaitDefaultMs = 500;
void setEndMarkerWaitMs(unsigned ms);
unsigned endMarkerWaitMs();
// The setting's text: a decimal of 1 to 60000 is taken (true); anything else is not (false).
bool parseEndMarkerWaitMs(const char* text, unsigned& ms);
// The main task's pass of a UE in normal operation (its mutex held): a bearer still waiting for
// its End Marker past the bound sends its held SDUs in order, with the line "UE <n> RB <r>: End
// Marker overdue <w> ms after the resume: <k> held SDUs sent", and waits no more.
void fn_checkEndMarkerWait(PdcpUeDbInfo& ue);
// Gives every forwarded uplink SDU still without HFN the HFN of its place after the last
// submitted one.
void fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& drb);
// Sends the held SDUs with fresh SNs (AM bearers keep a copy for retransmission) and empties
// the held queue; each SDU leaves the queue once it is sent.
void fn_sendDataInPdcpSduQue(PdcpDrbDbInfo& drb);

// PDCP's handover neighbour as the data paths see it.
class PdcpHandover : public HandoverPort {
 public:
  void fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& drb) override;
  int holdNewSdu(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* sdu) override;
};
PdcpHandover& pdcpHandover();

}  // namespace upcore
