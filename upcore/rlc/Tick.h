#pragma once
// RLC receive-side tick processing. Nothing here is driven by messages: core 2 writes the
// uplink queues and their control words, and the two tasks look at them on fixed ticks.
//   uplink task, every 500 us: fn_Rlc_Reassembly_Self_ULNotify, then fn_ReleaseRxPduBufferpool;
//   main task, every service step: fn_Rlc_Reassembly_Self_Notify, then fn_ReleaseTxSduBufferpool.
// Each walk holds one UE's mutex at a time.

#include <cstdint>

#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/UlPduQueues.h"

namespace upcore {

// Number of slots from the next expected SN to `target` (1024, or 32 for 5-bit UM DRBs; a
// reordering expiry at the next expected SN means a full wrap).
std::uint32_t rlcDistance(std::uint16_t target, std::uint16_t vrR, std::uint32_t modulus, bool fullWrapWhenEqual);

void fn_Rlc_Reassembly_Self_ULNotify();
void fn_proc_Tti_Notify_Srb(RlcBearer& srb);
void fn_proc_Tti_Notify_ULDrb(RlcBearer& drb);
void fn_ProcRsmAmSrbPdu(RlcBearer& bearer, unsigned char* queue);
void fn_ProcRsmAmDrbPdu(RlcBearer& bearer, unsigned char* queue);
void fn_ProcRsmUmDrbPdu(RlcBearer& bearer, unsigned char* queue);
void fn_ProcTmrExpUMDrb(RlcBearer& bearer, unsigned char* queue);
void fn_ProcReEstSrb(RlcBearer& bearer, unsigned char* queue);
void fn_ProcReEstDrb(RlcBearer& bearer, unsigned char* queue);

// The main task's pass over the UEs (AM confirms, PDCP's main-task work). It does not wait
// behind the uplink task's pass of a UE, which holds the UE's mutex over up to 1,024 PDUs a
// bearer while the downlink datagrams wait in the socket: a UE whose mutex is held is passed
// on a later tick, at most kMaxSkippedPasses ticks in a row; then the pass waits for it.
inline constexpr unsigned kMaxSkippedPasses = 8;
void fn_Rlc_Reassembly_Self_Notify();
// Forgets the UEs passed over (start-up).
void resetMainTaskPasses();
void fn_proc_Tti_Notify_Drb(RlcBearer& drb);
void fn_ProcAmDataCnf(RlcBearer& drb, unsigned char* queue);

// The uplink task's work buffer (used by that task only).
UlWorkBuffer& gst_ul_pdu_qf();

}  // namespace upcore
