#pragma once
// FAPI event capture and logging.
//
// The layer-2/PHY firmware mirrors the FAPI messages of each TTI into two named blocks,
// "shm-request-messsage" (scheduler to PHY) and "shm-indication-messsage" (PHY to scheduler),
// and marks three moments of the TTI on the core-2 ring (0x7030 TTI start, 0x7031 TTI end,
// 0x7032 scheduler). At each moment the capture copies the messages the filter lets through
// into the current block of a ring of 64 FapiBlocks, and builds MAC-LTE frames (Wireshark's
// MAC-LTE UDP framing) of the TX.request's and RX_ULSCH.indication's data PDUs; the
// scheduler moment closes the block. The FAPI logging thread (pinned to CPU 0), woken once
// 16 blocks wait and on its own every 10 ms, sends each complete block and returns it:
//   - every FAPI message copy as one datagram to the trace peer's "fapi-logging-port", in
//     the order CRC, RX_CQI, HARQ, RX_SR, RACH, SRS, UL_CONFIG, RX_ULSCH, DL_CONFIG,
//     HI_DCI0, TX (the copy's bytes as the firmware mirrored them: header and body);
//   - every MAC-LTE frame as one datagram to its "mac-logging-port", in TTI order (in a block,
//     the direction of the older TTI first, downlink first in one TTI; see keepTtiOrder).
// Sends never wait: a datagram the socket cannot take is dropped and counted.
//
// Everything read from the mirror blocks is bounded by the block; copies by their slot,
// frames by their area; PDU data addresses are used only inside the shared memory.
// Threads: one producer (the ring reader thread: fapiLogging_event), one consumer (the
// logging thread); they share the ring through its two indices alone (FapiBuffers).

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "application/stacks/cavium/fapi/module/tdd/LineStream.h"
#include "framework/common/GblBase.h"

namespace Cavium {

// ---- the shared memory as the capture sees it ---------------------------------------------

struct FapiSharedBlock {
  const unsigned char* base = nullptr;
  std::size_t size = 0;
};

class FapiMemoryBase : public GBL::Base {
 public:
  // The named block `name` mapped into this process, or {null, 0} when it does not exist
  // (or its address is 0).
  virtual FapiSharedBlock findBlock(const char* name) = 0;
  // The `len` bytes at the firmware's physical address `address`, or null when they do
  // not lie inside the shared memory (address 0 included, after the SDK's warning on
  // standard error, "cvmx_phys_to_ptr() passed a zero address").
  virtual const unsigned char* dataAt(std::uint64_t address, std::size_t len) = 0;
};
class FapiMemoryProd : public FapiMemoryBase {
 public:
  FapiSharedBlock findBlock(const char* name) override;
  const unsigned char* dataAt(std::uint64_t address, std::size_t len) override;
};
class FapiMemoryInterface final : public GBL::Facade<FapiMemoryInterface, FapiMemoryBase, FapiMemoryProd> {
 public:
  using Facade::Facade;
};

// ---- blocks and ring ----------------------------------------------------------------------

inline constexpr std::uint16_t kAtDirectoryOffset = 0xFFFF;

enum class FapiKind : std::uint8_t {
#define FAPI_KIND(name, ...) name,
#include "application/stacks/cavium/fapi/module/tdd/FapiKinds.def"
#undef FAPI_KIND
  Count
};
inline constexpr std::size_t kFapiKinds = static_cast<std::size_t>(FapiKind::Count);

inline constexpr std::size_t kMacLteHeaderBytes = 17;
inline constexpr std::size_t kMacLteMaxData = 10000;
inline constexpr std::size_t kMacLteFrameBytes = kMacLteHeaderBytes + kMacLteMaxData;  // 10,017
inline constexpr std::size_t kFramesPerDirection = 10;
inline constexpr std::size_t kRntiTableSize = 32;
inline constexpr std::size_t kFapiRingBlocks = 64;

// The MAC-LTE frames of one direction in one TTI, one after the other from line boundaries
// (only the lines used): frame i is `length[i]` bytes at `offset[i]`.
struct FapiFrameArea {
  std::uint16_t count;
  std::uint16_t sfnSf;  // the TTI of the frames (of the message they were built from), when count > 0
  std::uint32_t used;  // bytes of `bytes` taken
  std::uint32_t offset[kFramesPerDirection];
  std::uint16_t length[kFramesPerDirection];
  alignas(kLineBytes) unsigned char bytes[kFramesPerDirection * roundUpToLine(kMacLteFrameBytes)];

  void clear() { count = 0, used = 0; }
  // Writes one more frame (count below kFramesPerDirection): the 17-byte `header`, then
  // `dataLen` bytes (at most kMacLteMaxData) of `data`.
  void add(const unsigned char* header, const unsigned char* data, std::size_t dataLen) {
    offset[count] = used;
    length[count] = static_cast<std::uint16_t>(kMacLteHeaderBytes + dataLen);
    lineStream(bytes + used, header, kMacLteHeaderBytes, data, dataLen);
    used += static_cast<std::uint32_t>(roundUpToLine(length[count++]));
  }
  const unsigned char* frame(std::size_t i) const { return bytes + offset[i]; }
};

// The capture of one TTI: what the logging thread sends, taken from the mirror blocks before
// the firmware rewrites them (only the bytes used: message copies and the frames' data).
class FapiBlock {
 public:
  FapiBlock();

  // Fill the block from the mirror blocks for events 0, 1 and 2.
  void ttiInterruptStart_update();
  void ttiInterruptEnd_update();
  void schInterrupt_update();
  // Sends every message copy on `fapiFd` and every frame on `macFd` (a negative descriptor
  // sends nothing on it). The logging thread only reads a block: were it to reset the
  // lengths, the capture's next writes to those lines would each wait for the other core.
  void sendFapi(int fapiFd, int macFd) const;
  // Sets both frame counts to 0.
  void clearFrames();
  // Keeps the frames of this block in TTI order with those handed over before (the newest
  // TTI handed over in `newest`, the last of each direction in `lastDl`, `lastUl`; -1 none,
  // all updated): a direction's frames of a TTI it already handed over, or older than the
  // newest TTI handed over, are not sent again (counted as framesLate). Such frames come from
  // a firmware running ahead of the capture: the messages read at one TTI's mark are already
  // the next TTI's, and are read again at that TTI's own mark. The older direction is sent
  // first.
  void keepTtiOrder(int& newest, int& lastDl, int& lastUl);
  // Empties the block for a new TTI (every message length and both frame counts to 0): the
  // capture, when it starts filling a block handed back by the logging thread.
  void reuse();

  // The copy of `kind` (length 0: none) and the frames, for tests.
  const unsigned char* copy(FapiKind kind) const;
  std::uint16_t copyLength(FapiKind kind) const { return msgLength[static_cast<std::size_t>(kind)]; }
  std::uint16_t dlFrameCount() const { return dl.count; }
  std::uint16_t ulFrameCount() const { return ul.count; }
  const unsigned char* dlFrame(std::size_t i) const { return dl.frame(i); }
  const unsigned char* ulFrame(std::size_t i) const { return ul.frame(i); }
  std::uint16_t dlFrameLength(std::size_t i) const { return dl.length[i]; }
  std::uint16_t ulFrameLength(std::size_t i) const { return ul.length[i]; }
  std::uint16_t rntiOf(std::size_t pduIndex) const { return rntiTable[pduIndex]; }

  static constexpr std::size_t slotOffset(FapiKind kind);
  static constexpr std::size_t kSlotBytes =
#define FAPI_KIND(name, id, block, offset, capacity, ...) roundUpToLine(capacity) +
#include "application/stacks/cavium/fapi/module/tdd/FapiKinds.def"
#undef FAPI_KIND
      0;

 private:
  // Copies `len` bytes of the message at `msg` (with `avail` bytes of its block from there)
  // into its slot; a copy longer than its slot or the block is counted and not made.
  void copyMessage(FapiKind kind, const unsigned char* msg, std::size_t len, std::size_t avail);
  // Copies `event`'s kinds from the indication and then the request directory, each
  // followed by its frames or RNTI table.
  void capture(std::uint8_t event);
  void copyAndFollow(FapiKind kind, const unsigned char* msg, std::size_t avail);
  // Drops the copy of a message the firmware rewrote while it was read, and what was taken
  // from it (its frames, its RNTIs).
  void takeBack(FapiKind kind, std::uint8_t msgId);
  // From the message at `msg`, of which `avail` (`len`) bytes are readable.
  void buildUplinkFrames(const unsigned char* msg, std::size_t avail);
  void buildDownlinkFrames(const unsigned char* msg, std::size_t len);
  void updateRntiTable(const unsigned char* msg, std::size_t len);

  alignas(kLineBytes) unsigned char slots[kSlotBytes];  // each slot from a line boundary
  std::uint16_t msgLength[kFapiKinds];
  std::uint16_t rntiTable[kRntiTableSize];
  // The SFN/SF of the DL_CONFIG.request the RNTI table was taken from, valid from that table
  // until the block is reused for another TTI.
  std::uint16_t rntiSfnSf;
  bool rntiValid;
  FapiFrameArea dl;
  FapiFrameArea ul;
  bool ulFirst;  // the uplink frames are of an older TTI than the downlink ones: sent first
};

inline constexpr std::size_t kFapiSlotCapacity[] = {
#define FAPI_KIND(name, id, block, offset, capacity, ...) capacity,
#include "application/stacks/cavium/fapi/module/tdd/FapiKinds.def"
#undef FAPI_KIND
};

constexpr std::size_t FapiBlock::slotOffset(FapiKind kind) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(kind); ++k) at += roundUpToLine(kFapiSlotCapacity[k]);
  return at;
}

// The ring of captured TTIs: blocks readIndex up to writeIndex wait for the logging thread,
// block writeIndex is being filled; at most 63 wait. One producer (the ring reader thread)
// and one consumer (the logging thread) share it through the two indices alone: each index
// is written by one side only, published with release and read with acquire, so no lock is
// taken on the event path.
class FapiBuffers {
 public:
  FapiBuffers();
  // Records one event in block writeIndex (event 2 also hands it to the logging thread).
  // False when the ring was full and the event discarded; true otherwise (also for a value
  // that names no event, which records nothing).
  bool update(FapiEvent event);
  bool notEmpty();
  // The number of complete blocks waiting for the logging thread.
  std::uint16_t waiting();
  bool isFull();
  std::uint16_t advance(std::uint16_t index) const { return static_cast<std::uint16_t>((index + 1) % kFapiRingBlocks); }
  // Sends and resets every complete block (on the logging thread).
  void drain(int fapiFd, int macFd);
  // For tests: the block being filled and a waiting one (a block handed back keeps what it
  // was sent with until the capture reuses it).
  FapiBlock& blockAt(std::uint16_t index) { return blocks[index % kFapiRingBlocks]; }
  std::uint16_t readIndexForTest();
  std::uint16_t writeIndexForTest();
  void resetForTest();

 private:
  alignas(64) std::atomic<std::uint16_t> readIndex{0};   // written by the consumer
  alignas(64) std::atomic<std::uint16_t> writeIndex{0};  // written by the producer
  bool writeBlockOpen_ = false;                           // block writeIndex reused already (producer)
  // The TTIs (SFN * 10 + subframe) of the frames handed over (producer): the newest, and the
  // last of each direction; -1 none yet.
  int newestFrameTti_ = -1;
  int lastDlTti_ = -1;
  int lastUlTti_ = -1;
  FapiBlock blocks[kFapiRingBlocks];
};

FapiBuffers& fapiBuffers();

struct FapiCounters {
  std::atomic<std::uint32_t> ttiStartCount{0};
  std::atomic<std::uint32_t> ttiEndCount{0};
  std::atomic<std::uint32_t> schedulerCount{0};
  std::atomic<std::uint64_t> discarded{0};      // events while the ring was full
  std::atomic<std::uint64_t> tooLong{0};        // messages longer than their slot or block
  std::atomic<std::uint64_t> framesDropped{0};  // PDUs beyond 10, too long, or outside the shared memory
  std::atomic<std::uint64_t> pduIndexRefused{0};  // DL_CONFIG PDU indices of 32 or more
  // Downlink frames not sent: their TX.request is of another SFN/SF than the RNTI table's
  // DL_CONFIG.request (or no table of this TTI), or the TX.request or its data changed while
  // they were copied. Never sent with another PDU's RNTI or bytes.
  std::atomic<std::uint64_t> framesMismatched{0};
  // Frames not sent because a block handed over before had them (the same TTI read at two
  // marks) or a newer TTI: sending them would put the capture out of TTI order.
  std::atomic<std::uint64_t> framesLate{0};
  std::atomic<std::uint64_t> sent{0};           // datagrams sent by the logging thread
  std::atomic<std::uint64_t> sendDropped{0};    // datagrams the sockets could not take
};
FapiCounters& fapiCounters();

// ---- entry points -------------------------------------------------------------------------

// Records one FAPI event (the core-2 router, on the ring reader thread). Nothing happens
// while FAPI logging is off or not started (no mirror blocks).
void fapiLogging_event(FapiEvent event);

// Starts FAPI logging once, during the stack bring-up: reads the filter; when enabled maps
// the mirror blocks, opens both sockets and starts the logging thread; then tells the
// firmware (FAPI configuration request, channel 17, one byte) to mirror its messages only
// when all of that is ready (1), else not to (0).
void fapiLogging_init();

// Finds both mirror blocks into the capture's block pointers. 0 when both were found, 1
// (logged) when one is missing.
unsigned localSharedMemory_init();

// A UDP socket in `*fd` bound to any local address and connected to `peer`:`port`. 0 when
// ready; 1 (logged) on failure, with the socket closed and `*fd` -1.
unsigned localSocket_init(int* fd, const char* peer, std::uint16_t port);

// The logging thread: pins itself to CPU 0 and drains the ring at every wake-up.
void* fapiLogging_thread(void* unused);

// True while the capture records events (enabled and started).
bool fapiCaptureActive();

// For tests: stops the logging thread, closes the sockets, forgets the blocks, empties the
// ring and zeroes the counters, so that fapiLogging_init can run again.
void fapiLoggingResetForTest();

}  // namespace Cavium
