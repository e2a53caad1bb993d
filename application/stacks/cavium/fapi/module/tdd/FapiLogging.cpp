#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "framework/common/LogRateLimit.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/Cvmx.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_SM;

// A full ring discards events at the TTI rate (three a millisecond) for as long as the logging
// thread is held up: the notice once, then once a minute with the count held back (the
// discarded counter counts every event).
LoggingUtils::LineRateLimit gDiscardedLine(60000);
constexpr const char* kRequestBlockName = "shm-request-messsage";
constexpr const char* kIndicationBlockName = "shm-indication-messsage";

enum BlockSide : std::uint8_t { Req, Ind };

struct KindRow {
  std::uint8_t id;
  BlockSide side;
  std::uint16_t offset;
  std::uint16_t capacity;
  std::uint8_t event;
  std::uint8_t drain;
};

constexpr KindRow kKinds[] = {
#define FAPI_KIND(name, id, block, offset, capacity, event, drain) {id, block, offset, capacity, event, drain},
#include "application/stacks/cavium/fapi/module/tdd/FapiKinds.def"
#undef FAPI_KIND
};
static_assert(sizeof kKinds / sizeof kKinds[0] == kFapiKinds);

// The kinds in the order a drained block sends them.
constexpr auto kDrainOrder = [] {
  struct Order {
    FapiKind kinds[kFapiKinds] = {};
  } order;
  for (std::size_t k = 0; k < kFapiKinds; ++k) order.kinds[kKinds[k].drain] = static_cast<FapiKind>(k);
  return order;
}();

constexpr bool drainOrderComplete() {
  bool seen[kFapiKinds] = {};
  for (const KindRow& r : kKinds) {
    if (r.drain >= kFapiKinds || seen[r.drain]) return false;
    seen[r.drain] = true;
  }
  return true;
}
static_assert(drainOrderComplete(), "every kind needs its own place in the drain order");

constexpr std::uint8_t kIdDlConfig = 0x80;
constexpr std::uint8_t kIdTx = 0x84;
constexpr std::uint8_t kIdCrc = 0x86;
constexpr std::uint8_t kIdRxUlsch = 0x87;

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint64_t be64(const unsigned char* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }

// What one event copies, by block side and message id: the kind, or kNotCaptured. Built
// from the kinds' table, so that an event looks each directory entry up with one load.
constexpr std::uint8_t kNotCaptured = 0xFF;
struct EventPlan {
  std::uint8_t kindOf[2][256];
  bool reads[2];  // whether the event reads that side's directory at all
};
constexpr auto kEventPlans = [] {
  struct Plans {
    EventPlan event[3] = {};
  } plans;
  for (EventPlan& e : plans.event) {
    for (auto& side : e.kindOf) {
      for (std::uint8_t& k : side) k = kNotCaptured;
    }
  }
  for (std::size_t k = 0; k < kFapiKinds; ++k) {
    EventPlan& e = plans.event[kKinds[k].event];
    e.kindOf[kKinds[k].side][kKinds[k].id] = static_cast<std::uint8_t>(k);
    e.reads[kKinds[k].side] = true;
  }
  return plans;
}();

// Module state. The block pointers and descriptors are written by fapiLogging_init before
// captureReady is published (and by the tests' reset while no event runs).
FapiSharedBlock mpu8ShmP5Req;  // request block
FapiSharedBlock mpu8ShmP5Rsp;  // indication block
std::atomic<bool> captureReady{false};
std::atomic<int> fapiLogSocket{-1};
std::atomic<int> macLogSocket{-1};
pthread_mutex_t fapiThreadMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t fapiThreadCondition = PTHREAD_COND_INITIALIZER;
bool threadStarted = false;  // guarded by the start-up (one thread)
bool stopThread = false;     // guarded by fapiThreadMutex
pthread_t loggingThread;

// The capture as the stack link's FAPI hook.
class FapiHook final : public LinkFapiBase {
 public:
  void fapiLoggingEvent(FapiEvent event) override { fapiLogging_event(event); }
};
FapiHook& fapiHook() {
  static FapiHook& hook = *new FapiHook;  // never destroyed: the ring reader may run at exit
  return hook;
}

const FapiSharedBlock& blockOf(BlockSide side) { return side == Req ? mpu8ShmP5Req : mpu8ShmP5Rsp; }

// The bytes a copy of the message takes: RX_ULSCH.indication its header, SFN/SF, count and
// PDU descriptors (8 + 15 per PDU); every other message its header, body and vendor part.
// 0 when the message's own fields cannot be read inside `avail`.
std::size_t messageLength(const GenMsgHdrType& h, const unsigned char* msg, std::size_t avail) {
  if (h.msgId == kIdRxUlsch) return avail < 8 ? 0 : (8u + 15u * be16(msg + 6)) & 0xFFFFu;
  return (4u + h.msgLength + h.vendorLength) & 0xFFFFu;
}

// Writes the 17-byte MAC-LTE UDP framing header: radio type TDD, then the RNTI, the SFN/SF
// word and the payload tag.
void writeMacLteHeader(unsigned char* f, std::uint8_t direction, std::uint8_t rntiType, std::uint16_t rnti,
                       std::uint16_t sfnSf) {
  std::memcpy(f, "mac-lte", 7);
  f[7] = 2;  // TDD
  f[8] = direction;
  f[9] = rntiType;
  f[10] = 2;  // RNTI follows
  f[11] = static_cast<unsigned char>(rnti >> 8);
  f[12] = static_cast<unsigned char>(rnti);
  f[13] = 4;  // frame and subframe follow
  f[14] = static_cast<unsigned char>(sfnSf >> 8);
  f[15] = static_cast<unsigned char>(sfnSf);
  f[16] = 1;  // payload follows
}

// The MAC-LTE RNTI type of a downlink RNTI: none, RA, C, P or SI; the reserved values
// 65524 to 65533 carry no type.
std::uint8_t downlinkRntiType(std::uint16_t rnti) {
  if (rnti == 0) return 0;
  if (rnti <= 60) return 2;
  if (rnti <= 65523) return 3;
  if (rnti == 65534) return 1;
  if (rnti == 65535) return 4;
  return 0;
}

// The datagrams of one drained block for one socket, sent with one call where the socket
// takes them all.
class DatagramBatch {
 public:
  void add(const unsigned char* bytes, std::size_t n) {
    iov_[count_] = {const_cast<unsigned char*>(bytes), n};
    msgs_[count_] = {};
    msgs_[count_].msg_hdr.msg_iov = &iov_[count_];
    msgs_[count_].msg_hdr.msg_iovlen = 1;
    ++count_;
  }
  // Sends without waiting (a negative descriptor sends nothing): a datagram the socket does
  // not take is dropped and counted, those after it still go.
  void send(int fd) {
    if (fd < 0) return;
    for (unsigned i = 0; i < count_;) {
      const int sent = ::sendmmsg(fd, msgs_ + i, count_ - i, MSG_DONTWAIT | MSG_NOSIGNAL);
      const unsigned done = sent > 0 ? static_cast<unsigned>(sent) : 0;
      fapiCounters().sent.fetch_add(done, std::memory_order_relaxed);
      i += done;
      if (i < count_) {
        fapiCounters().sendDropped.fetch_add(1, std::memory_order_relaxed);
        ++i;
      }
    }
  }

 private:
  static constexpr unsigned kMost = 2 * kFramesPerDirection > kFapiKinds ? 2 * kFramesPerDirection : kFapiKinds;
  mmsghdr msgs_[kMost];
  iovec iov_[kMost];
  unsigned count_ = 0;
};

// Adds one to a counter that only the ring reader thread writes (no locked instruction).
void bump(std::atomic<std::uint32_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The logging thread is woken once this many blocks wait (or an event had to be discarded),
// and drains on its own at least every kDrainPeriodMs. A wake-up per TTI would cost the ring
// reader a system call every millisecond (the thread sleeps between TTIs): on a virtual
// machine several microseconds, more than the capture itself. Frames then reach the peer
// up to kDrainPeriodMs later, in the same order.
constexpr std::uint16_t kWakeAfterBlocks = 16;
constexpr long kDrainPeriodMs = 10;

void wakeLoggingThread() {
  pthread_mutex_lock(&fapiThreadMutex);
  pthread_cond_signal(&fapiThreadCondition);
  pthread_mutex_unlock(&fapiThreadMutex);
}

// Calls f(message id, directory offset) for each entry of the block's directory that lies
// inside the block.
template <class F>
void forEachEntry(const FapiSharedBlock& b, F&& f) {
  if (b.base == nullptr || b.size < 2) return;
  const unsigned count = b.base[1];
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = 2 + 5u * i;
    if (e + 5 > b.size) return;
    f(b.base[e], be16(b.base + e + 3));
  }
}

}  // namespace

// ---- memory -------------------------------------------------------------------------------

FapiSharedBlock FapiMemoryProd::findBlock(const char* name) {
  const unsigned char* record = ShMemUtilsInterface::get().findMemBlock(name);
  if (record == nullptr) return {};
  const std::uint64_t address = octeon::loadBe64(record);
  // A block whose base address is 0 is treated as missing: nothing may be read through it.
  void* base = cvmx_phys_to_ptr(address);
  if (address == 0 || base == nullptr) return {};
  return {static_cast<const unsigned char*>(base), static_cast<std::size_t>(memBlockSize(record))};
}

const unsigned char* FapiMemoryProd::dataAt(std::uint64_t address, std::size_t len) {
  // Every address goes through the SDK's conversion, which warns of a zero address; nothing
  // is read through that one (it lies outside the shared memory).
  const auto* p = static_cast<const unsigned char*>(cvmx_phys_to_ptr(address));
  if (address == 0) return nullptr;
  const unsigned char* base = octeon::arenaBase();
  const std::uint64_t size = octeon::arenaSize();
  if (base == nullptr || p < base || static_cast<std::uint64_t>(p - base) > size ||
      len > size - static_cast<std::uint64_t>(p - base)) {
    return nullptr;
  }
  return p;
}

// ---- block --------------------------------------------------------------------------------

FapiBlock::FapiBlock() {
  std::memset(msgLength, 0, sizeof msgLength);
  std::memset(rntiTable, 0, sizeof rntiTable);
  rntiSfnSf = 0;
  rntiValid = false;
  ulFirst = false;
  for (FapiFrameArea* area : {&dl, &ul}) {
    area->clear();
    area->sfnSf = 0;
    std::memset(area->offset, 0, sizeof area->offset);
    std::memset(area->length, 0, sizeof area->length);
  }
}

const unsigned char* FapiBlock::copy(FapiKind kind) const { return slots + slotOffset(kind); }

void FapiBlock::copyMessage(FapiKind kind, const unsigned char* msg, std::size_t len, std::size_t avail) {
  if (len == 0 || len > kKinds[static_cast<std::size_t>(kind)].capacity || len > avail) {
    fapiCounters().tooLong.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  lineStream(slots + slotOffset(kind), nullptr, 0, msg, len);
  msgLength[static_cast<std::size_t>(kind)] = static_cast<std::uint16_t>(len);
}

// The RNTI of each PDU index from the DL_CONFIG.request's BCH (none), DLSCH and PCH PDUs.
void FapiBlock::updateRntiTable(const unsigned char* msg, std::size_t len) {
  std::memset(rntiTable, 0, sizeof rntiTable);
  rntiValid = false;
  if (len < 12) return;
  rntiSfnSf = be16(msg + 4);
  rntiValid = true;
  std::size_t at = 15;
  for (unsigned n = be16(msg + 10); n > 0 && at + 2 <= len; --n) {
    const std::uint8_t type = msg[at];
    if ((type == 1 || type == 3 || type == 4) && at + 8 <= len) {
      const std::uint16_t index = be16(msg + at + 4);
      if (index >= kRntiTableSize) {
        fapiCounters().pduIndexRefused.fetch_add(1, std::memory_order_relaxed);
      } else {
        rntiTable[index] = type == 1 ? 0 : be16(msg + at + 6);
      }
    }
    if (msg[at + 1] == 0) break;  // a PDU of size 0 would never advance
    at += msg[at + 1];
  }
}

void FapiBlock::buildUplinkFrames(const unsigned char* msg, std::size_t avail) {
  ul.clear();
  const std::uint16_t sfnSf = be16(msg + 4);
  ul.sfnSf = sfnSf;
  const unsigned pdus = be16(msg + 6);
  for (unsigned j = 0; j < pdus; ++j) {
    const std::size_t d = 8 + 15u * j;
    if (d + 15 > avail) {
      fapiCounters().framesDropped.fetch_add(pdus - j, std::memory_order_relaxed);
      return;
    }
    const std::uint32_t dataOffset = be32(msg + d + 8);
    if (dataOffset == 0) continue;
    const std::size_t dataLen = be16(msg + d + 6);
    if (ul.count == kFramesPerDirection || dataLen > kMacLteMaxData || dataOffset > avail - d ||
        dataLen > avail - d - dataOffset) {
      fapiCounters().framesDropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const std::uint16_t rnti = be16(msg + d + 4);
    unsigned char header[kMacLteHeaderBytes];
    writeMacLteHeader(header, 0, rnti < 61 ? 2 : 3, rnti, sfnSf);
    ul.add(header, msg + d + dataOffset, dataLen);
  }
}

// PDU data from the shared memory the TX.request's descriptors name.
void FapiBlock::buildDownlinkFrames(const unsigned char* msg, std::size_t len) {
  dl.clear();
  if (len < 8) return;
  const std::uint16_t sfnSf = be16(msg + 4);
  dl.sfnSf = sfnSf;
  const unsigned pdus = be16(msg + 6);
  if (!rntiValid || rntiSfnSf != sfnSf) {
    // The RNTIs of another TTI's PDUs would label these frames: none is sent.
    fapiCounters().framesMismatched.fetch_add(pdus, std::memory_order_relaxed);
    return;
  }
  FapiMemoryBase* memory = FapiMemoryInterface::get().getBase();
  for (unsigned j = 0; j < pdus; ++j) {
    const std::size_t d = 8 + 20u * j;
    if (d + 20 > len) {
      fapiCounters().framesDropped.fetch_add(pdus - j, std::memory_order_relaxed);
      return;
    }
    const std::size_t dataLen = be16(msg + d + 10);
    const unsigned char* data =
        dataLen <= kMacLteMaxData && dl.count < kFramesPerDirection ? memory->dataAt(be64(msg + d + 12), dataLen) : nullptr;
    if (data == nullptr) {
      fapiCounters().framesDropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const std::uint16_t index = be16(msg + d + 2);
    const std::uint16_t rnti = index < kRntiTableSize ? rntiTable[index] : 0;
    unsigned char header[kMacLteHeaderBytes];
    writeMacLteHeader(header, 1, index < kRntiTableSize ? downlinkRntiType(rnti) : 0, rnti, sfnSf);
    const std::uint16_t count = dl.count;
    const std::uint32_t used = dl.used;
    dl.add(header, data, dataLen);
    // The firmware may rewrite the request and its data while they are copied (the next TTI's):
    // a frame whose source changed meanwhile is taken back.
    if (be16(msg + 4) != sfnSf || std::memcmp(dl.frame(count) + kMacLteHeaderBytes, data, dataLen) != 0) {
      dl.count = count;
      dl.used = used;
      fapiCounters().framesMismatched.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

void FapiBlock::capture(std::uint8_t event) {
  const EventPlan& plan = kEventPlans.event[event];
  for (BlockSide side : {Ind, Req}) {
    if (!plan.reads[side]) continue;
    const FapiSharedBlock& b = blockOf(side);
    forEachEntry(b, [&](std::uint8_t id, std::uint16_t dirOffset) {
      const std::uint8_t k = plan.kindOf[side][id];
      if (k == kNotCaptured) return;
      const std::size_t at = kKinds[k].offset == kAtDirectoryOffset ? dirOffset : kKinds[k].offset;
      if (at + 4 > b.size) return;
      copyAndFollow(static_cast<FapiKind>(k), b.base + at, b.size - at);
    });
  }
}

// The firmware writes the next TTI into the blocks while they are read here. Its SFN/SF word
// is the message's version: a word that names no subframe (10 to 15) marks a message being
// rewritten, and a word that changed while the message was read marks one rewritten
// meanwhile; either is taken from neither (no copy, no frames, no RNTIs), so no frame carries
// one TTI's RNTI over another TTI's data.
namespace {
bool namesSubframe(std::uint16_t sfnSf) { return (sfnSf & 0xF) <= 9; }
}  // namespace

void FapiBlock::copyAndFollow(FapiKind kind, const unsigned char* msg, std::size_t avail) {
  const std::uint16_t sfnSf = be16(msg + 4);
  if (!namesSubframe(sfnSf)) return;
  std::atomic_thread_fence(std::memory_order_acquire);
  const GenMsgHdrType h = fapiHeaderAt(msg);
  if (h.msgId == kIdDlConfig && h.msgLength == 11) return;  // no PDUs: not even offered
  if (h.msgId == kIdCrc && h.msgLength == 0 && h.vendorLength == 0) return;
  if (!FapiFilter::instance()->transmitFapi(msg, avail)) return;
  const std::size_t len = messageLength(h, msg, avail);
  copyMessage(kind, msg, len, avail);
  // Frames and RNTIs come from the message as the firmware mirrored it, inside its own
  // length and the block (uplink data follows the descriptors: inside the block), so that
  // a message too long for its slot still gives its frames.
  switch (h.msgId) {
    case kIdRxUlsch: buildUplinkFrames(msg, avail); break;
    case kIdTx: buildDownlinkFrames(msg, std::min(len, avail)); break;
    case kIdDlConfig: updateRntiTable(msg, std::min(len, avail)); break;
    default: break;
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (be16(msg + 4) != sfnSf) takeBack(kind, h.msgId);
}

void FapiBlock::takeBack(FapiKind kind, std::uint8_t msgId) {
  msgLength[static_cast<std::size_t>(kind)] = 0;
  switch (msgId) {
    case kIdRxUlsch:
      fapiCounters().framesMismatched.fetch_add(ul.count, std::memory_order_relaxed);
      ul.clear();
      break;
    case kIdTx:
      fapiCounters().framesMismatched.fetch_add(dl.count, std::memory_order_relaxed);
      dl.clear();
      break;
    case kIdDlConfig: rntiValid = false; break;
    default: break;
  }
}

void FapiBlock::ttiInterruptStart_update() { capture(FAPI_TTI_START); }
void FapiBlock::ttiInterruptEnd_update() { capture(FAPI_TTI_END); }
void FapiBlock::schInterrupt_update() { capture(FAPI_SCHEDULER); }

void FapiBlock::sendFapi(int fapiFd, int macFd) const {
  DatagramBatch copies;
  for (FapiKind kind : kDrainOrder.kinds) {
    const std::size_t k = static_cast<std::size_t>(kind);
    if (msgLength[k] != 0) copies.add(copy(kind), msgLength[k]);
  }
  copies.send(fapiFd);
  DatagramBatch frames;
  for (const FapiFrameArea* area : {ulFirst ? &ul : &dl, ulFirst ? &dl : &ul}) {
    for (std::size_t i = 0; i < area->count; ++i) frames.add(area->frame(i), area->length[i]);
  }
  frames.send(macFd);
}

void FapiBlock::clearFrames() {
  dl.clear();
  ul.clear();
  ulFirst = false;
}

namespace {
constexpr int kTtisPerCycle = 1024 * 10;  // SFN 0..1023, subframes 0..9
int ttiOf(std::uint16_t sfnSf) { return (sfnSf >> 4) * 10 + (sfnSf & 0xF); }
// True when TTI `a` comes after `b` (-1: none), within half an SFN cycle, so the wrap from
// SFN 1023 to 0 goes forward.
bool after(int a, int b) {
  if (b < 0) return true;
  const int ahead = ((a - b) % kTtisPerCycle + kTtisPerCycle) % kTtisPerCycle;
  return ahead != 0 && ahead < kTtisPerCycle / 2;
}
// The frames of `area` kept when their TTI follows the direction's last and is not older than
// the newest handed over; else emptied and counted.
void keepIfInOrder(FapiFrameArea& area, int newest, int& last) {
  if (area.count == 0) return;
  const int tti = ttiOf(area.sfnSf);
  if (after(tti, last) && (tti == newest || after(tti, newest))) {
    last = tti;
    return;
  }
  fapiCounters().framesLate.fetch_add(area.count, std::memory_order_relaxed);
  area.clear();
}
}  // namespace

void FapiBlock::keepTtiOrder(int& newest, int& lastDl, int& lastUl) {
  // The older direction first, so that its frames are judged against the newest before the
  // other's are added.
  ulFirst = ul.count != 0 && dl.count != 0 && after(ttiOf(dl.sfnSf), ttiOf(ul.sfnSf));
  keepIfInOrder(ulFirst ? ul : dl, newest, ulFirst ? lastUl : lastDl);
  keepIfInOrder(ulFirst ? dl : ul, newest, ulFirst ? lastDl : lastUl);
  for (const FapiFrameArea* area : {&dl, &ul}) {
    if (area->count != 0 && after(ttiOf(area->sfnSf), newest)) newest = ttiOf(area->sfnSf);
  }
}

void FapiBlock::reuse() {
  std::memset(msgLength, 0, sizeof msgLength);
  rntiValid = false;  // the table of this block's earlier TTI names none of the new one's PDUs
  clearFrames();
}

// ---- ring ---------------------------------------------------------------------------------

FapiBuffers::FapiBuffers() = default;

bool FapiBuffers::update(FapiEvent event) {
  const std::uint16_t w = writeIndex.load(std::memory_order_relaxed);  // only this thread writes it
  // acquire: the logging thread's reset of a block it handed back is seen before it is filled
  if (advance(w) == readIndex.load(std::memory_order_acquire)) {
    std::uint64_t held = 0;
    if (gDiscardedLine.allow(held)) {
      ENB_LOG_NOTICE(kLog, "FAPI buffers full - event discarded%s", LoggingUtils::SuppressedNote(held).text);
    }
    fapiCounters().discarded.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  FapiBlock& block = blocks[w];
  if (!writeBlockOpen_) {
    block.reuse();
    writeBlockOpen_ = true;
  }
  switch (event) {
    case FAPI_TTI_START:
      bump(fapiCounters().ttiStartCount);
      block.ttiInterruptStart_update();
      break;
    case FAPI_TTI_END:
      bump(fapiCounters().ttiEndCount);
      block.ttiInterruptEnd_update();
      break;
    case FAPI_SCHEDULER:
      bump(fapiCounters().schedulerCount);
      block.schInterrupt_update();
      block.keepTtiOrder(newestFrameTti_, lastDlTti_, lastUlTti_);
      lineStreamFence();  // the streamed lines first, then the index that hands them over
      writeIndex.store(advance(w), std::memory_order_release);  // hands the block over
      writeBlockOpen_ = false;
      break;
    default: break;
  }
  return true;
}

std::uint16_t FapiBuffers::waiting() {
  const unsigned w = writeIndex.load(std::memory_order_acquire);
  const unsigned r = readIndex.load(std::memory_order_acquire);
  return static_cast<std::uint16_t>((w + kFapiRingBlocks - r) % kFapiRingBlocks);
}

bool FapiBuffers::notEmpty() {
  return readIndex.load(std::memory_order_acquire) != writeIndex.load(std::memory_order_acquire);
}

bool FapiBuffers::isFull() {
  return advance(writeIndex.load(std::memory_order_acquire)) == readIndex.load(std::memory_order_acquire);
}

void FapiBuffers::drain(int fapiFd, int macFd) {
  for (;;) {
    const std::uint16_t r = readIndex.load(std::memory_order_relaxed);  // only the drain writes it
    // acquire: the capture's writes to the blocks it handed over are seen
    if (r == writeIndex.load(std::memory_order_acquire)) return;
    blocks[r].sendFapi(fapiFd, macFd);
    readIndex.store(advance(r), std::memory_order_release);  // hands the block back
  }
}

std::uint16_t FapiBuffers::readIndexForTest() { return readIndex.load(std::memory_order_acquire); }
std::uint16_t FapiBuffers::writeIndexForTest() { return writeIndex.load(std::memory_order_acquire); }
void FapiBuffers::resetForTest() {
  readIndex.store(0);
  writeIndex.store(0);
  writeBlockOpen_ = false;
  newestFrameTti_ = lastDlTti_ = lastUlTti_ = -1;
  for (FapiBlock& b : blocks) b.reuse();
}

FapiBuffers& fapiBuffers() {
  static FapiBuffers& buffers = *new FapiBuffers;  // ~13 MB, lives until the process ends
  return buffers;
}

FapiCounters& fapiCounters() {
  static FapiCounters counters;
  return counters;
}

// ---- entry points -------------------------------------------------------------------------

bool fapiCaptureActive() { return captureReady.load(std::memory_order_acquire); }

void fapiLogging_event(FapiEvent event) {
  if (!FapiFilter::instance()->enabled || !captureReady.load(std::memory_order_acquire)) return;
  const bool recorded = fapiBuffers().update(event);
  const bool wake = !recorded || (event == FAPI_SCHEDULER && fapiBuffers().waiting() >= kWakeAfterBlocks);
  if (wake && fapiLogSocket.load(std::memory_order_relaxed) >= 0) {
    wakeLoggingThread();
  }
  const std::uint32_t scheduled = fapiCounters().schedulerCount.load(std::memory_order_relaxed);
  if (event == FAPI_SCHEDULER && scheduled % 10000 == 0) {
    ENB_LOG_NOTICE(kLog, "FAPI counters (ttiStart/ttiEnd/scheduler) = %u/%u/%u",
                   fapiCounters().ttiStartCount.load(std::memory_order_relaxed),
                   fapiCounters().ttiEndCount.load(std::memory_order_relaxed), scheduled);
  }
}

unsigned localSharedMemory_init() {
  FapiMemoryBase* memory = FapiMemoryInterface::get().getBase();
  for (const char* name : {kRequestBlockName, kIndicationBlockName}) {
    FapiSharedBlock b = memory->findBlock(name);
    if (b.base == nullptr || b.size < 2) {
      ENB_LOG_ERROR(kLog, "Couldn't find shared memory block <%s>", name);
      return 1;
    }
    (name == kRequestBlockName ? mpu8ShmP5Req : mpu8ShmP5Rsp) = b;
  }
  ENB_LOG_NOTICE(kLog, "mpu8ShmP5Req @ %p, mpu8ShmP5Rsp @ %p", static_cast<const void*>(mpu8ShmP5Req.base),
                 static_cast<const void*>(mpu8ShmP5Rsp.base));
  return 0;
}

namespace {

unsigned socketFailed(int* fd) {
  ::close(*fd);
  *fd = -1;  // closed, not left open for the process's life
  return 1;
}

}  // namespace

unsigned localSocket_init(int* fd, const char* peer, std::uint16_t port) {
  *fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (*fd < 0) {
    ENB_LOG_ERROR(kLog, "socket() failed\n");
    return 1;
  }
  int one = 1;
  if (::setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    ENB_LOG_ERROR(kLog, "setsockopt() failed");
    return socketFailed(fd);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(*fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to bind socket to %s:%u", "0.0.0.0", 0u);
    return socketFailed(fd);
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (peer == nullptr || ::inet_pton(AF_INET, peer, &remote.sin_addr) != 1) {
    ENB_LOG_ERROR(kLog, "Failed to convert the peer IP address");
    return socketFailed(fd);
  }
  if (::connect(*fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to connect socket to %s:%u", peer, static_cast<unsigned>(port));
    return socketFailed(fd);
  }
  return 0;
}

void* fapiLogging_thread(void*) {
  ENB_LOG_NOTICE(kLog, "FAPI thread started");
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  if (pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) != 0) {
    ENB_LOG_ERROR(kLog, "fapiLogging_thread() error: couldn't stick the thread to core0");
    captureReady.store(false, std::memory_order_release);  // nobody would drain the ring
    return nullptr;
  }
  // The ring is looked at before every wait: a wake-up sent while the thread was draining
  // (or before it first waited) is not waited for again.
  pthread_mutex_lock(&fapiThreadMutex);
  while (!stopThread) {
    if (fapiBuffers().waiting() < kWakeAfterBlocks) {
      timespec until{};
      clock_gettime(CLOCK_MONOTONIC, &until);
      until.tv_nsec += kDrainPeriodMs * 1000000L;
      until.tv_sec += until.tv_nsec / 1000000000L;
      until.tv_nsec %= 1000000000L;
      pthread_cond_clockwait(&fapiThreadCondition, &fapiThreadMutex, CLOCK_MONOTONIC, &until);
      if (stopThread) break;
    }
    pthread_mutex_unlock(&fapiThreadMutex);
    fapiBuffers().drain(fapiLogSocket.load(std::memory_order_relaxed), macLogSocket.load(std::memory_order_relaxed));
    pthread_mutex_lock(&fapiThreadMutex);
  }
  pthread_mutex_unlock(&fapiThreadMutex);
  return nullptr;
}

namespace {

// Maps the blocks, opens both sockets and starts the thread. True when all of it is ready.
// Its lines are lines of fapiLogging_init, whose steps these are.
bool startCapture(const FapiFilter& filter) {
  constexpr char const* kInit = "fapiLogging_init";
  if (localSharedMemory_init() != 0) return false;
  for (auto [socket, port] : {std::pair<std::atomic<int>*, std::uint16_t>{&fapiLogSocket, filter.fapiLoggingPort},
                              std::pair<std::atomic<int>*, std::uint16_t>{&macLogSocket, filter.macLoggingPort}}) {
    int fd = -1;
    const unsigned result = localSocket_init(&fd, filter.traceIpAddress, port);
    ENB_LOG_NOTICE_AS(kInit, kLog, "localSocket_init(%s,%u) returned %u",
                      filter.traceIpAddress, static_cast<unsigned>(port), result);
    if (result != 0) return false;
    socket->store(fd, std::memory_order_release);
  }
  pthread_mutex_lock(&fapiThreadMutex);
  stopThread = false;
  pthread_mutex_unlock(&fapiThreadMutex);
  if (pthread_create(&loggingThread, nullptr, &fapiLogging_thread, nullptr) != 0) {
    ENB_LOG_ERROR_AS(kInit, kLog, "FAPI thread could not be started");
    return false;
  }
  threadStarted = true;
  return true;
}

}  // namespace

void fapiLogging_init() {
  if (threadStarted) return;  // started already: a second thread would share the one ring
  FapiFilter* filter = FapiFilter::instance();
  unsigned char mirror = 0;
  if (filter->enabled && startCapture(*filter)) {
    captureReady.store(true, std::memory_order_release);
    LinkFapiInterface::get().setCurrent(&fapiHook());
    mirror = 1;  // the firmware mirrors only what the capture can take and send
  }
  if (ShmMgrInterface::get().getBase()->sendFapiConfigReq(GBL::ChannelId_stackManager, 1, &mirror) != 0) {
    ENB_LOG_ERROR(kLog, "sendFapiConfigReq failed");
  }
}

void fapiLoggingResetForTest() {
  captureReady.store(false, std::memory_order_release);
  LinkFapiInterface& hook = LinkFapiInterface::get();
  if (hook.current() == &fapiHook()) hook.setCurrent(&LinkFapiInterface::implementation());
  if (threadStarted) {
    pthread_mutex_lock(&fapiThreadMutex);
    stopThread = true;
    pthread_cond_signal(&fapiThreadCondition);
    pthread_mutex_unlock(&fapiThreadMutex);
    pthread_join(loggingThread, nullptr);
    threadStarted = false;
  }
  for (std::atomic<int>* s : {&fapiLogSocket, &macLogSocket}) {
    const int fd = s->exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  mpu8ShmP5Req = {};
  mpu8ShmP5Rsp = {};
  fapiBuffers().resetForTest();
  gDiscardedLine.reset();
  FapiCounters& c = fapiCounters();
  for (auto* v : {&c.ttiStartCount, &c.ttiEndCount, &c.schedulerCount}) v->store(0);
  for (auto* v : {&c.discarded, &c.tooLong, &c.framesDropped, &c.pduIndexRefused, &c.framesMismatched, &c.framesLate, &c.sent,
                  &c.sendDropped}) {
    v->store(0);
  }
}

}  // namespace Cavium
