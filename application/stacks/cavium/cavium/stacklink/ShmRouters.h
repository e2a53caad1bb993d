#pragma once
// Routers of the two receive rings. Each takes the address of one ring slot (signal
// identifier u16 BE, payload length u16 BE, payload) and hands the message to its consumer
// (LinkPeers.h) with sender channel 10 (ChannelId_stacksCommon); they run only on the ring
// receiver thread and keep nothing of the slot after returning.

namespace Cavium {

// User-plane core ("shmem_c1_c0"): reassembles chunked messages (chunks of 2048 bytes, ended
// by a shorter one) into an 8192-byte buffer, traces the complete message and routes it to
// the RRC lower interface (PDCP confirms, PDCP data) or the relay (GTP confirms). A chunk
// longer than the slot, or a message that would outgrow the buffer, is counted and dropped
// whole; the next message starts clean.
void shmMgrCore1Router(unsigned char* shmBuff);
// A user-plane slot the drain refused (its length field exceeds the slot): the message it
// belongs to is dropped whole, the chunks before it and those of its signal up to its last
// chunk (a chunk of another signal starts a new message). Reads the slot's header only.
void shmMgrCore1RouterRefused(unsigned char* shmBuff);

// Layer-2/PHY core ("shmem_c2_c0"): traces (FAPI events excepted) and routes to the RRC
// lower interface, the stack manager or the FAPI capture. A length field above the slot's
// 2048 payload bytes is counted and dropped.
void shmMgrCore2Router(unsigned char* shmBuff);

// Drops any user-plane message in reassembly. For tests.
void shmMgrCore1RouterReset();

}  // namespace Cavium
