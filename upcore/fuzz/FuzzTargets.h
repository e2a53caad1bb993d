#pragma once
// upcore's outside input as fuzz targets: GTP-U datagrams as the SGWs, a peer eNB and a
// stranger send them, uplink PDCP PDUs as RLC hands a UE's PDUs up, cellcore's requests as
// the ring carries them, uplink PDU queues as core 2 fills them, and downlink buffers and
// queue control words as core 2 returns and overwrites them. One engine drives them
// all, the mutation driver (`Mutator.h`, run by CTest in every build) and libFuzzer
// (`LibFuzzerMain.cpp`, built with clang).
//
// The user plane is set up once per process: PDCP with small pools in an arena of its own, a
// UE with integrity and ciphering, an AM and two UM DRBs, S1-U tunnels, a forwarding tunnel
// towards a peer eNB and a tunnel of a UE without PDCP entity. The GTP-U socket is not opened
// (answers fail to send and are counted); cellcore's ring and the printed lines are
// discarded. The UE is set up again every few thousand inputs so its queues never stay full.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace upcorefuzz {

using Bytes = std::vector<std::uint8_t>;

// Sets the user plane up (once; later calls return the first result). False when the arena
// cannot be mapped.
bool setUp();

// One input each; any bytes, any size. Call setUp() first.
// GTP-U: byte 0 picks the sender (bits 0-1: SGW A, SGW B, the peer eNB, a stranger) and,
// with bit 7, a main-task tick first; the rest is the datagram.
void gtpuInput(const std::uint8_t* data, std::size_t size);
// PDCP: byte 0 picks the entry (bits 0-1: SRB AM, DRB AM, DRB UM; bit 2: the UE without
// security), byte 1 the RB id (bits 0-3); the rest is the PDU.
void pdcpInput(const std::uint8_t* data, std::size_t size);

// cellcore's requests on the ring: byte 0 picks the request (modulo the 14 upcore takes:
// PDCP set-up, reconfiguration, release, re-establishment, data, the five handover requests,
// the four GTP-U tunnel requests); the rest is the payload, handed to the ring's dispatch as
// the drain hands a joined message (at most 8,192 bytes).
void ringInput(const std::uint8_t* data, std::size_t size);
// Core 2 as a faulty firmware writes it: byte 0 picks a bearer of the secured UE (bits 0-1:
// SRB 1, the AM DRB, the 12-bit and the 7-bit UM DRB), with bit 2 the queue's slot address is
// taken from the input (else the queue's own); then the control words (confirm, re-
// establishment, in-sequence edge, reordering expiry, write index, read index, slot count:
// 4 bytes each; the slot address 8 bytes), then slots, each SN, header length, data length,
// PDU length (2 bytes each) and the PDU's bytes (as many as are left, up to its length, in a
// buffer core 2 took from RLC_PDU_POOL), its filled flag set. The uplink task and the main
// task's pass then run once; the queue is set up again afterwards and its buffers returned.
void ulQueueInput(const std::uint8_t* data, std::size_t size);

// Core 2 as a faulty firmware returns downlink buffers: each op is two bytes (the op, then a
// pick of the secured UE's downlink queues) and its arguments: bits 0-2 of the op: a PDU put
// (length byte), core 2 reading up to 8 elements (count byte; read index first, then the
// buffer back), a second return of a buffer it returned before (pick byte), a return of a
// buffer still queued (pick byte), a return of a receive slot's buffer (bit 3; pick byte) or
// of any address at a 4-byte offset from the pool's start, a drain of the return ring (limit
// byte; bit 3: kept for the downlink), a receive slot armed, a slot's buffer queued in place
// (length byte). After each op no buffer may be in two queued PDUs or queued and in a slot
// (else the process aborts); after the input core 2 reads everything, the ring is drained and
// RLC_SDU_POOL must hold what it held before.
void sduReturnInput(const std::uint8_t* data, std::size_t size);
// Core 2 as a faulty firmware overwrites a downlink queue's control words: byte 0 picks a
// queue of the secured UE (bit 7: the base from the input, bit 6: the discard word too), then
// _inpo, _outp, _esiz, _ment (4 bytes each), [_base, 8], [discard, 4], then ops (bits 0-1: a
// put of 1 + (op >> 2) bytes, a discard mark (SN 2 bytes), admission and emptiness, the
// bearer's release followed by one word overwritten again (pick byte, 4 bytes)). Afterwards
// the queue's geometry is put back and the queue emptied: RLC_SDU_POOL must hold what it held
// before (else the process aborts).
void dlQueueInput(const std::uint8_t* data, std::size_t size);

// Sets the length field of a GTP-U input (after its sender byte) to what follows the 8-byte
// header, so that a mutant passes the first check and reaches the ones behind it.
void gtpuFixLength(Bytes& input);

// Well-formed inputs of each target for the mutations to start from.
std::vector<Bytes> gtpuSeeds();
std::vector<Bytes> pdcpSeeds();
std::vector<Bytes> ringSeeds();
std::vector<Bytes> ulQueueSeeds();
std::vector<Bytes> sduReturnSeeds();
std::vector<Bytes> dlQueueSeeds();

}  // namespace upcorefuzz
