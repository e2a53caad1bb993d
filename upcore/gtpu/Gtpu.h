#pragma once
// upcore's GTP-U endpoint on one UDP socket: G-PDUs from the SGWs (S1-U) and from peer eNBs
// (handover forwarding) to PDCP, uplink and forwarded SDUs out as G-PDUs, echo supervision,
// Error Indication, Supported Extension Headers Notification and End Marker, and the two
// indications to cellcore.
//
// Every datagram is checked before use: header length, version and protocol type, the length
// field against the datagram, the extension header chain. Messages act only on tunnels of the
// peer that sent them. Answers that outside input provokes (echo responses, error
// indications, extension notifications) are limited per main-task tick.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "upcore/pdcp/Ports.h"

namespace upcore {

extern int gs32GtpUdpSockFd;
extern std::atomic<int> gs32GtpEchoOnOff;

// Receive buffer: room in front for the keys PDCP reads, then the datagram.
inline constexpr std::size_t kGtpRxFront = 8;
inline constexpr std::size_t kGtpRxRoom = 2058;  // a datagram of 2,058 bytes or more is dropped
inline constexpr std::size_t kGtpRxBufBytes = kGtpRxFront + kGtpRxRoom;
// Receive buffer the GTP-U socket asks for: room for tens of milliseconds of G-PDUs at the
// downlink's capacity (the system counts about 2,300 bytes for a 1,400-byte G-PDU and 830 for
// a small one, and doubles what is asked), so a burst of several SGW senders, a tick or a
// preemption of the main task loses none. Asked beyond the system's limit
// (net.core.rmem_max) where the process may (CAP_NET_ADMIN), else up to that limit.
inline constexpr int kGtpSocketRcvBytes = 16 << 20;
// Answers provoked by outside input that one tick lets through.
inline constexpr int kAnswersPerTick = 8;

// Counters of the endpoint (read by tests and the statistics): every dropped datagram is
// counted once under its reason.
struct GtpuCounters {
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> malformed{0};    // header, version, length field or extensions wrong
  std::atomic<std::uint64_t> unknownPeer{0};  // sender is neither an SGW nor a peer eNB
  std::atomic<std::uint64_t> noTunnel{0};     // no tunnel of the sender has the TEID
  std::atomic<std::uint64_t> empty{0};        // a datagram of 0 bytes
  std::atomic<std::uint64_t> unknownType{0};  // a message type the endpoint does not handle
  std::atomic<std::uint64_t> echoWithoutSequence{0};  // an Echo Request without the S flag
  std::atomic<std::uint64_t> notFromSgw{0};   // an Error Indication or Echo Response from a peer eNB
  std::atomic<std::uint64_t> unsupported{0};  // a G-PDU with PN, extension headers or in-sequence delivery
  std::atomic<std::uint64_t> answersLimited{0};
  std::atomic<std::uint64_t> poolShort{0};
  std::atomic<std::uint64_t> dlToPdcp{0};
  std::atomic<std::uint64_t> fwdToPdcp{0};
  std::atomic<std::uint64_t> ulSent{0};
  std::atomic<std::uint64_t> fwdSent{0};
  std::atomic<std::uint64_t> sendFailures{0};
};
GtpuCounters& gtpuCounters();
void resetGtpuCounters();

// The first line of `/bin/fprintenv <name> -r` (root prefix applied, no shell), cut to
// `maxChars` characters and without its line end; nothing when the tool is absent or silent.
std::optional<std::string> readBootEnv(const char* name, std::size_t maxChars);

// Start-up: log switch 0, tables cleared, SGW port read, socket opened (-1 when it cannot be),
// echo switch 0. Returns the descriptor.
int gtp_main();
// Orderly stop: closes the socket (the descriptor becomes -1). Called once no task receives.
// Can't fail.
void gtp_stop();
int gtp_udp_connection_request();

// Receives one datagram into `rxBuf` (kGtpRxBufBytes) and handles it.
void gtp_receiveDownlinkData(std::uint8_t* rxBuf);

// Receive buffers for up to kGtpRxBatch datagrams read with one recvmmsg call. Each slot holds
// a buffer of RLC_SDU_POOL while the pool has one to give: a datagram is read whole into that
// buffer (one scatter entry), a G-PDU's payload is moved down behind the room of a PDCP header
// (kDlSduHeadroom) and its PDU is built, ciphered and queued in the buffer it was read into.
// Datagrams of other shapes are copied into the slot's `buffers` entry and handled from there
// (the pool buffer stays in the slot); a slot without a pool buffer reads into `buffers`
// directly. The buffers still held go back to their pool when the batch
// ends (before the arena is detached).
inline constexpr unsigned kGtpRxBatch = 32;
struct GtpRxBatch {
  GtpRxBatch();
  ~GtpRxBatch();
  GtpRxBatch(const GtpRxBatch&) = delete;
  GtpRxBatch& operator=(const GtpRxBatch&) = delete;
  std::uint8_t buffers[kGtpRxBatch][kGtpRxBufBytes];
  unsigned char* pooled[kGtpRxBatch];  // the slot's RLC_SDU_POOL buffer, or null
  unsigned char* pool = nullptr;       // the pool descriptor they were taken from
  sockaddr_in from[kGtpRxBatch];
  iovec iov[kGtpRxBatch];
  mmsghdr msgs[kGtpRxBatch];
};
// Reads the datagrams waiting on the socket, up to kGtpRxBatch, without waiting, and handles
// each one in arrival order with the same checks as gtp_receiveDownlinkData (first taking a
// pool buffer for each slot that has none). Returns how many were read (0 when none was
// waiting).
unsigned gtp_receiveDownlinkBatch(GtpRxBatch& batch);
// Handles one datagram of `length` bytes at `datagram`; kGtpRxFront bytes in front of it are
// the handler's to write.
void gtp_udp_data_recv_handler(const sockaddr_in& from, std::uint8_t* datagram, std::size_t length);

// The main task's per-tick pass: refills the answer budget and, with the echo switch on, runs
// the echo supervision over the SGW entries.
void gtpTick();
void gtp_send_echo_request(int sgw);

// Uplink send (uplink task): the SDU of `key.length` bytes as a G-PDU on the bearer's S1-U
// tunnel. 0 sent (or queued in the thread's GtpSendBatch), -1 not.
int fn_SendPdcp2GtpData(SduKey key, const std::uint8_t* sdu);

// The uplink G-PDUs of one pass of the calling thread, sent together. While an object lives on
// a thread, fn_SendPdcp2GtpData there builds each G-PDU at once and queues it; they are sent in
// order with sendmmsg when the object ends, or when kGtpSendBatch wait, and each is counted as
// sent or failed (with the failure line) as a single send is. Elsewhere every G-PDU goes at
// once; an object inside another does nothing. The uplink task holds one over each turn: its
// sends then happen after the UEs' mutexes are given back (a sendto per PDU under the mutex
// kept the main task waiting) and take one system call a batch.
inline constexpr unsigned kGtpSendBatch = 256;
class GtpSendBatch {
 public:
  GtpSendBatch();
  ~GtpSendBatch();
  GtpSendBatch(const GtpSendBatch&) = delete;
  GtpSendBatch& operator=(const GtpSendBatch&) = delete;

 private:
  bool active_ = false;
};
// Forwarding sends at the handover source: the SDU on the bearer's forwarding tunnel, with
// the PDCP PDU Number extension when `key.hasSn` (an SN of 0xFFFF counts as none).
void gtp_send_dl_fwd_data_handler(SduKey key, const std::uint8_t* sdu);
void gtp_send_ul_fwd_data_handler(SduKey key, const std::uint8_t* sdu);

// Indications to cellcore.
void gtp_send_error_indication_to_rrc(int sgw, int slot);
void gtp_send_path_failure_indication_to_rrc(int sgw);

// Forwarded G-PDUs at the handover target go to PDCP's handover data path through this sink
// (dl: the TEID matched a DL forwarding TEID). Without a sink they are counted and dropped.
using ForwardedDataSink = void (*)(bool dl, SduKey key, const std::uint8_t* payload);
void setForwardedDataSink(ForwardedDataSink sink);

// The eNB's own address for the GTP-U Peer Address IE: the trailing word of the incoming ring
// when set, else the address the socket is bound to.
using OwnAddressSource = std::uint32_t (*)();
void setOwnAddressSource(OwnAddressSource source);
std::uint32_t gtpOwnAddress();

// PDCP's view of this endpoint.
GtpuPort& gtpuEndpointPort();

}  // namespace upcore
