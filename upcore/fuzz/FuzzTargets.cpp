#include "upcore/fuzz/FuzzTargets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/app/HandoverWiring.h"
#include "upcore/app/Ring.h"
#include "upcore/app/Tasks.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/StackSignals.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/Tick.h"
#include "upcore/rlc/UlPduQueues.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "upcore/testing/RlcPduGen.h"

namespace upcorefuzz {

namespace {

using upcoretest::BearerConf;
using upcoretest::TunnelItem;

constexpr std::uint16_t kSecuredUe = 1, kPlainUe = 2, kUeWithoutEntity = 7;
constexpr unsigned kInputsPerSetUp = 4096;

// Addresses of the peers (loopback; nothing is ever sent to them: the socket is not open).
constexpr std::uint32_t kSgwA = 0x7f0a0001, kSgwB = 0x7f0a0002, kPeerEnb = 0x7f0a0003, kStranger = 0x7f0a0004;

class DiscardingCellcore : public upcore::CellcorePort {
 public:
  int post(std::uint16_t, const std::uint8_t*, std::size_t) override { return 0; }
};

DiscardingCellcore gCellcore;
unsigned gInputs = 0;

// A UE's PDCP entity: SRB 1 and 2, DRB 1 AM (QCI 9), DRB 2 UM with 12-bit SNs (QCI 8), DRB 3 UM
// with 7-bit SNs (QCI 7).
void setUpUe(std::uint16_t ue, const upcoretest::Security& security) {
  if (upcore::fn_isCallEstablished(ue)) upcore::fn_ReleaseCallResource(ue);
  auto setup = upcoretest::setupReq(ue, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)});
  upcore::fn_pdcpSetupReqProc(setup.data(), setup.size());
  BearerConf am;
  BearerConf um12;
  um12.rbId = 2;
  um12.rlcMode = 1;
  um12.snSizeCode = 1;
  um12.qci = 8;  // a queue family each: the small pools hold few queues per QCI
  BearerConf um7 = um12;
  um7.rbId = 3;
  um7.snSizeCode = 0;
  um7.qci = 7;
  auto reconf = upcoretest::reconfReq(ue, security, {am, um12, um7});
  upcore::fn_pdcpReconfReqProc(reconf.data(), reconf.size());
}

void setUpUes() {
  setUpUe(kSecuredUe, upcoretest::protectedSecurity(2, 11, 12, 13));
  setUpUe(kPlainUe, {});
}

void setUpTunnels() {
  std::vector<TunnelItem> items;
  for (std::uint8_t rb = 1; rb <= 3; ++rb) {
    TunnelItem i;
    i.rab = static_cast<std::uint8_t>(4 + rb);
    i.rb = rb;
    i.enbTeid = 0x100u + rb;
    i.sgwAddr = kSgwA;
    i.sgwTeid = 0x900u + rb;
    items.push_back(i);
  }
  auto setup = upcoretest::gtpSetupReq(kSecuredUe, items);
  upcore::gtp_setup_request_handler(setup.data(), setup.size());
  TunnelItem orphan;
  orphan.enbTeid = 0x200;
  orphan.sgwAddr = kSgwB;
  orphan.sgwTeid = 0x990;
  auto other = upcoretest::gtpSetupReq(kUeWithoutEntity, {orphan});
  upcore::gtp_setup_request_handler(other.data(), other.size());
  TunnelItem f;
  f.rab = 5;
  f.rb = 1;
  f.dlFlag = 1;
  f.dlAddr = kPeerEnb;
  f.dlTeid = 0x70;
  f.ulFlag = 1;
  f.ulAddr = kPeerEnb;
  f.ulTeid = 0x71;
  auto fwd = upcoretest::gtpFwdConfigReq(kSecuredUe, 1, {f});
  upcore::gtp_datafwdconf_request_handler(fwd.data(), fwd.size());
}

l2phy::Core2 gCore2;

// The secured UE's RLC bearer of pick `k` (SRB 1, DRB 1, 2, 3).
upcore::RlcBearer& ulBearerOf(unsigned k) {
  upcore::RlcUe& u = upcore::pst_ShmRlcMem[kSecuredUe];
  return k == 0 ? u.srb[0] : u.drb[k - 1];
}
// Its uplink queue, null when RLC has none bound (a fuzzed request released it; the next
// set-up binds it again).
unsigned char* ulQueueOf(unsigned k) { return ulBearerOf(k).ptrShmUlPDURQ; }

// What core 2 and a restart leave of a queue afterwards: every buffer still in a slot back in
// RLC_PDU_POOL, the slots and flags cleared, the geometry as core 2 sets it up.
void restoreUlQueue(unsigned char* q) {
  using namespace upcore::ulq;
  for (unsigned i = 0; i < kMaxSlots; ++i) {
    unsigned char* slot = q + kSlots + kSlotBytes * i;
    unsigned char* buffer = upcore::toPtr(upcore::loadBe64(slot + kPduBuf));
    if (buffer != nullptr && upcore::isTakenBuffer(upcore::rlc_pdu_pool, buffer))
      upcore::free_fixed_size_buf(upcore::rlc_pdu_pool, buffer);
    std::fill(slot, slot + kSlotBytes, std::uint8_t{0});
  }
  (void)upcore::fn_ReleaseRxPduBufferpool();
  gCore2.setUpUlQueue(q, kMaxSlots);
  upcore::fn_clear_ShmPDURQ(q);
}

// Reads big-endian fields off the front of an input; past its end every field reads 0.
struct Reader {
  const std::uint8_t* at;
  std::size_t left;
  std::uint32_t take(unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      v = (v << 8) | (left > 0 ? *at : 0u);
      if (left > 0) {
        ++at;
        --left;
      }
    }
    return v;
  }
};

// The arena lives until the process exits, then it is detached and removed (a fuzz run leaves
// no shared memory behind).
octeon::testing::ScopedArena* gArena = nullptr;
void removeArena() {
  delete gArena;
  gArena = nullptr;
}

bool buildOnce() {
  gArena = new octeon::testing::ScopedArena(1ull << 30);
  std::atexit(removeArena);
  if (!gArena->ok()) return false;
  upcore::setLineSink([](const std::string&) {});
  upcore::poolCounts() = {400, 100, 3000};
  upcore::pdcp_main();
  upcore::setCellcorePort(&gCellcore);
  upcore::setGtpuPort(&upcore::gtpuEndpointPort());
  upcore::installHandover();
  upcore::clearTunnelTables();
  upcore::resetGtpuCounters();
  upcore::gs32GtpUdpSockFd = -1;
  setUpUes();
  setUpTunnels();
  if (!gCore2.attach()) return false;
  for (unsigned k = 0; k < 4; ++k)
    if (unsigned char* q = ulQueueOf(k)) restoreUlQueue(q);
  return true;
}

// Every few thousand inputs the UEs start afresh (full queues would hide the paths behind them).
void countInput() {
  if (++gInputs % kInputsPerSetUp == 0) setUpUes();
}

// The bytes in a block of exactly their size, so that a read past the end is caught.
std::unique_ptr<std::uint8_t[]> exactCopy(const std::uint8_t* data, std::size_t size, std::size_t front = 0) {
  std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[front + size + (front + size == 0 ? 1 : 0)]);
  if (size != 0) std::copy(data, data + size, b.get() + front);
  return b;
}

}  // namespace

bool setUp() {
  static const bool ok = buildOnce();
  return ok;
}

void gtpuInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  countInput();
  static const std::uint32_t senders[] = {kSgwA, kSgwB, kPeerEnb, kStranger};
  std::uint8_t pick = data[0];
  if ((pick & 0x80) != 0) upcore::gtpTick();
  std::size_t n = size - 1;
  if (n >= upcore::kGtpRxRoom) return;  // the receive refuses it before the handler
  // The handler may write kGtpRxFront bytes in front of the datagram (the keys PDCP reads).
  auto b = exactCopy(data + 1, n, upcore::kGtpRxFront);
  sockaddr_in from = upcore::peerAddress(senders[pick & 3], upcore::kGtpuPort);
  upcore::gtp_udp_data_recv_handler(from, b.get() + upcore::kGtpRxFront, n);
}

void pdcpInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  countInput();
  std::uint16_t ue = (data[0] & 4) != 0 ? kPlainUe : kSecuredUe;
  auto rb = static_cast<std::uint8_t>(data[1] & 0x0F);
  std::size_t n = size - 2;
  if (n > 0xFFFF) return;
  auto pdu = exactCopy(data + 2, n);
  auto length = static_cast<std::uint16_t>(n);
  switch (data[0] & 3) {
    case 0:
      upcore::fn_CulbAmSrbRlcDataInd(ue, rb, length, pdu.get());
      break;
    case 1:
      upcore::fn_CulbAmDrbRlcDataInd(ue, rb, length, pdu.get());
      break;
    default:
      upcore::fn_CulbUmRlcDataInd(ue, rb, length, pdu.get());
      break;
  }
}

void ringInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  countInput();
  static const std::uint16_t requests[] = {
      upcore::PdcpSetupReq,        upcore::PdcpReconfReq,     upcore::PdcpReleaseReq,   upcore::PdcpReEstablishmentReq,
      upcore::PdcpDataReq,         upcore::PdcpDataFwdSNEnquiry, upcore::PdcpDataFwdInd, upcore::PdcpHoSetupReq,
      upcore::PdcpDataFwdSNInd,    upcore::PdcpFwdResumeInd,  upcore::GtpSetupReq,      upcore::GtpReconfReq,
      upcore::GtpReleaseReq,       upcore::GtpDataFwdConfigReq};
  const std::size_t n = size - 1;
  if (n > upcore::kMaxJoinedBytes) return;  // the ring's drain joins no longer message
  auto payload = exactCopy(data + 1, n);
  upcore::dispatchRingMessage(requests[data[0] % (sizeof requests / sizeof requests[0])], payload.get(), n);
  // The downlink the requests put goes to core 2, which gives the buffers back.
  const upcore::PdcpUeDbInfo& u = upcore::pstShmPdcp[kSecuredUe];
  for (const auto& srb : u.srb)
    if (srb.dlQueue != nullptr) (void)gCore2.countDl(srb.dlQueue);
  (void)upcore::fn_ReleaseTxSduBufferpool(upcore::dlq::kSduFreeEntries, false);
}

void ulQueueInput(const std::uint8_t* data, std::size_t size) {
  using namespace upcore::ulq;
  if (size == 0) return;
  countInput();
  unsigned char* q = ulQueueOf(data[0] & 3);
  if (q == nullptr) return;
  Reader r{data + 1, size - 1};
  const std::uint32_t words[] = {r.take(4), r.take(4), r.take(4), r.take(4), r.take(4), r.take(4), r.take(4)};
  const unsigned at[] = {kConfirm, kReEst, kVrR, kReorderExpiry, kInpo, kOutp, kMent};
  for (unsigned i = 0; i < 7; ++i) upcore::storeBe32(q + at[i], words[i]);
  std::uint64_t base = upcore::toAddr(q + kSlots);
  if ((data[0] & 4) != 0) base = (std::uint64_t{r.take(4)} << 32) | r.take(4);
  upcore::storeBe64(q + kBase, base);
  while (r.left >= 8) {
    const std::uint32_t index = r.take(2) % kMaxSlots;
    const auto hdrLen = static_cast<std::uint16_t>(r.take(2)), dataLen = static_cast<std::uint16_t>(r.take(2));
    const auto pduLen = static_cast<std::uint16_t>(r.take(2));
    unsigned char* slot = q + kSlots + kSlotBytes * index;
    if (unsigned char* earlier = upcore::toPtr(upcore::loadBe64(slot + kPduBuf)))  // a slot posted twice
      upcore::free_fixed_size_buf(upcore::rlc_pdu_pool, earlier);
    unsigned char* buffer = l2phy::firmwareTake(upcore::rlc_pdu_pool);
    const std::size_t copied = std::min<std::size_t>({r.left, pduLen, kMaxPduBytes});
    if (buffer != nullptr) std::copy(r.at, r.at + copied, buffer);
    r.at += copied;
    r.left -= copied;
    upcore::storeBe16(slot + kPduLen, pduLen);
    upcore::storeBe16(slot + kHdrLen, hdrLen);
    upcore::storeBe16(slot + kDataLen, dataLen);
    upcore::storeBe64(slot + kPduBuf, upcore::toAddr(buffer));
    q[kFilled + index] = 1;
  }
  upcore::fn_Rlc_Reassembly_Self_ULNotify();
  upcore::fn_Rlc_Reassembly_Self_Notify();
  restoreUlQueue(q);
  // The next input starts the bearer afresh, as at its re-establishment: a partial SDU is
  // dropped and the next SN expected is 0.
  upcore::RlcBearer& b = ulBearerOf(data[0] & 3);
  upcore::UeLock hold(kSecuredUe);
  b.VR_R = 0;
  b.sdu_tq._inpo = b.sdu_tq._outp = b.sdu_tq.total_sz = 0;
}

namespace {

// The downlink queues of the secured UE (a fuzzed request may have released some).
struct DlQueueOfUe {
  unsigned char* q;
  std::uint16_t qci;  // 0: an SRB
};
std::vector<DlQueueOfUe> dlQueuesOfUe() {
  std::vector<DlQueueOfUe> out;
  const upcore::PdcpUeDbInfo& u = upcore::pstShmPdcp[kSecuredUe];
  for (const auto& srb : u.srb)
    if (srb.inUse && srb.dlQueue != nullptr) out.push_back({srb.dlQueue, 0});
  for (const auto& drb : u.drb)
    if (drb.inUse && drb.dlQueue != nullptr && upcore::validQci(drb.qci)) out.push_back({drb.dlQueue, drb.qci});
  return out;
}

std::uint32_t dlDepthOf(const DlQueueOfUe& d) {
  return d.qci == 0 ? upcore::kSrbDlDepth : upcore::kQciTable[d.qci].dlDepth;
}

// The buffers of a queue's queued elements, read as core 2 reads them.
void appendQueued(const unsigned char* q, std::vector<std::uint64_t>& out) {
  using namespace upcore::dlq;
  const std::uint32_t m = upcore::loadBe32(q + kMent);
  if (m == 0 || m > 2048 || upcore::loadBe64(q + kBase) != upcore::toAddr(q + kControlBytes)) return;
  const std::uint32_t in = upcore::loadBe32(q + kInpo) % m;
  for (std::uint32_t i = upcore::loadBe32(q + kOutp) % m; i != in; i = (i + 1) % m)
    out.push_back(upcore::loadBe64(q + kControlBytes + kElementBytes * i + kSduBuf));
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "upcore fuzz: %s\n", what);
  std::abort();
}

// No buffer in two queued PDUs, or queued and in a receive slot at once, and every queued one
// marked as handed to core 2.
void checkNoBufferTwice(const std::vector<DlQueueOfUe>& queues, const std::vector<unsigned char*>& slots) {
  std::vector<std::uint64_t> all;
  for (const DlQueueOfUe& d : queues) appendQueued(d.q, all);
  for (std::uint64_t b : all)
    if (b != 0 && !upcore::handedToCore2(upcore::toPtr(b))) fault("a queued buffer not marked as handed to core 2");
  for (unsigned char* b : slots) all.push_back(upcore::toAddr(b));
  std::sort(all.begin(), all.end());
  if (std::adjacent_find(all.begin(), all.end()) != all.end()) fault("one buffer in two places");
}

bool returnRingFull() {
  const unsigned char* ring = upcore::gptrrlc_sdu_buffpool_free;
  constexpr std::uint32_t mask = upcore::dlq::kSduFreeEntries - 1;
  return ((upcore::loadBe32(ring) + 1) & mask) == (upcore::loadBe32(ring + 4) & mask);
}

// Core 2 as a faulty firmware puts `buffer` on RLC_SDU_POOL_FREE (nothing while the ring is full).
void core2Returns(std::uint64_t buffer) {
  unsigned char* ring = upcore::gptrrlc_sdu_buffpool_free;
  constexpr std::uint32_t mask = upcore::dlq::kSduFreeEntries - 1;
  if (returnRingFull()) return;
  const std::uint32_t write = upcore::loadBe32(ring);
  upcore::storeBe64(ring + 8 + 8 * (write & mask), buffer);
  octeon::storeBe32Release(ring, (write + 1) & mask);
}

// Core 2 reads the oldest queued element of `q` as the firmware does: its read index first,
// then the buffer back. Returns the buffer (0 when nothing is queued, or the ring is full).
std::uint64_t core2ReadsOne(unsigned char* q) {
  using namespace upcore::dlq;
  const std::uint32_t m = upcore::loadBe32(q + kMent), out = upcore::loadBe32(q + kOutp);
  if (m == 0 || out == upcore::loadBe32(q + kInpo) || returnRingFull()) return 0;
  const std::uint64_t buffer = upcore::loadBe64(q + kControlBytes + kElementBytes * out + kSduBuf);
  octeon::storeBe32Release(q + kOutp, (out + 1) % m);
  if (buffer != 0) core2Returns(buffer);
  return buffer;
}

// Core 2 reads and returns everything queued, and the ring is drained: RLC_SDU_POOL then holds
// every buffer but those of other UEs' queues.
void readEveryQueue(const std::vector<DlQueueOfUe>& queues) {
  for (const DlQueueOfUe& d : queues) {
    (void)upcore::fn_ReleaseTxSduBufferpool(upcore::dlq::kSduFreeEntries, false);
    while (core2ReadsOne(d.q) != 0) {
    }
    if (!upcore::dlIsEmpty(d.q)) fault("a queue core 2 could not read to its end");
  }
  (void)upcore::fn_ReleaseTxSduBufferpool(upcore::dlq::kSduFreeEntries, false);
  if (upcore::heldSduReturns() != 0) fault("a return still held with every queue read");
}

// Every buffer of RLC_SDU_POOL taken for the downlink is free, kept or handed to core 2: this
// stays the same over an input, or a buffer was lost or taken back twice.
std::uint32_t downlinkBuffers() {
  return upcore::poolFreeCount(upcore::rlc_sdu_pool) + upcore::dlSduBuffersKept() + upcore::handedSduBuffers();
}

}  // namespace

void sduReturnInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  countInput();
  const std::vector<DlQueueOfUe> queues = dlQueuesOfUe();
  if (queues.empty()) return;
  readEveryQueue(queues);  // what other inputs queued
  const std::uint32_t poolFree = upcore::poolFreeCount(upcore::rlc_sdu_pool);
  static const std::vector<std::uint8_t> pdu(256, 0x5A);
  std::vector<unsigned char*> slots;
  std::vector<std::uint64_t> returned;  // what core 2 handed back so far
  Reader r{data, size};
  std::uint16_t sn = 0;
  while (r.left > 0) {
    const std::uint32_t op = r.take(1);
    const DlQueueOfUe& d = queues[r.take(1) % queues.size()];
    switch (op & 7) {
      case 0: {  // a downlink PDU
        const auto length = static_cast<std::uint16_t>(1 + r.take(1));
        if (d.qci == 0) (void)upcore::dlPutSrb(d.q, length, pdu.data());
        else (void)upcore::dlPutDrb(d.q, d.qci, true, false, sn++, length, pdu.data());
        break;
      }
      case 1:  // core 2 reads a few elements
        for (std::uint32_t n = 1 + r.take(1) % 8; n > 0; --n)
          if (std::uint64_t b = core2ReadsOne(d.q)) returned.push_back(b);
        break;
      case 2:  // a buffer it handed back before, again
        if (!returned.empty()) core2Returns(returned[r.take(1) % returned.size()]);
        break;
      case 3:  // a buffer still queued, ahead of its read index
      {
        std::vector<std::uint64_t> queued;
        appendQueued(d.q, queued);
        if (!queued.empty()) core2Returns(queued[r.take(1) % queued.size()]);
        break;
      }
      case 4:  // a receive slot's buffer, or any address in or near the pool
        if ((op & 8) != 0 && !slots.empty()) core2Returns(upcore::toAddr(slots[r.take(1) % slots.size()]));
        else core2Returns(upcore::loadBe64(upcore::rlc_sdu_pool + upcore::pool::kStart) + r.take(4));
        break;
      case 5:  // the main task drains the return ring, between ticks (kept) or at a tick
        (void)upcore::fn_ReleaseTxSduBufferpool(1 + r.take(1), (op & 8) != 0);
        break;
      case 6:  // the receive batch arms a slot
        if (slots.size() < upcore::kGtpRxBatch)
          if (unsigned char* b = upcore::takeDlSduBuffer()) slots.push_back(b);
        break;
      default:  // a datagram read into a slot queued in place
        if (!slots.empty() && d.qci != 0 &&
            upcore::dlPutDrbBuffer(d.q, d.qci, true, false, sn++, static_cast<std::uint16_t>(1 + r.take(1)), slots.back()) == 0)
          slots.pop_back();
        break;
    }
    checkNoBufferTwice(queues, slots);
  }
  readEveryQueue(queues);
  for (unsigned char* b : slots) upcore::free_fixed_size_buf(upcore::rlc_sdu_pool, b);
  if (upcore::poolFreeCount(upcore::rlc_sdu_pool) != poolFree) fault("RLC_SDU_POOL lost a buffer or took one back twice");
}

void dlQueueInput(const std::uint8_t* data, std::size_t size) {
  using namespace upcore::dlq;
  if (size == 0) return;
  countInput();
  const std::vector<DlQueueOfUe> queues = dlQueuesOfUe();
  if (queues.empty()) return;
  const DlQueueOfUe& d = queues[data[0] % queues.size()];
  readEveryQueue(queues);  // what other inputs queued
  const std::uint32_t buffers = downlinkBuffers();
  Reader r{data + 1, size - 1};
  const std::uint32_t words[] = {r.take(4), r.take(4), r.take(4), r.take(4)};
  const unsigned at[] = {kInpo, kOutp, kEsiz, kMent};
  for (unsigned i = 0; i < 4; ++i) upcore::storeBe32(d.q + at[i], words[i]);
  std::uint64_t base = upcore::toAddr(d.q + kControlBytes);
  if ((data[0] & 0x80) != 0) base = (std::uint64_t{r.take(4)} << 32) | r.take(4);
  upcore::storeBe64(d.q + kBase, base);
  if ((data[0] & 0x40) != 0) upcore::storeBe32(d.q + kDiscard, r.take(4));
  static const std::vector<std::uint8_t> pdu(256, 0xA5);
  std::uint16_t sn = 0;
  while (r.left > 0) {
    const std::uint32_t op = r.take(1);
    switch (op & 3) {
      case 0:
        if (d.qci == 0) (void)upcore::dlPutSrb(d.q, static_cast<std::uint16_t>(1 + (op >> 2)), pdu.data());
        else (void)upcore::dlPutDrb(d.q, d.qci, (op & 4) != 0, false, sn++, static_cast<std::uint16_t>(1 + (op >> 2)), pdu.data());
        break;
      case 1:
        (void)upcore::dlDiscardSn(d.q, static_cast<std::uint16_t>(r.take(2)));
        break;
      case 2:
        (void)upcore::dlAdmits(d.q);
        (void)upcore::dlIsEmpty(d.q);
        break;
      default:  // the bearer's release, then its words as core 2 leaves them
        (void)upcore::dlEmpty(d.q, d.qci == 0, kSecuredUe);
        upcore::storeBe32(d.q + at[r.take(1) % 4], r.take(4));
        break;
    }
  }
  // The queue as its attach left it, and emptied: every buffer the input queued back.
  upcore::storeBe32(d.q + kEsiz, kElementBytes);
  upcore::storeBe32(d.q + kMent, dlDepthOf(d));
  upcore::storeBe64(d.q + kBase, upcore::toAddr(d.q + kControlBytes));
  upcore::storeBe32(d.q + kOutp, 0);
  octeon::storeBe32Release(d.q + kDiscard, kIdle);
  if (!upcore::dlEmpty(d.q, d.qci == 0, kSecuredUe)) fault("a queue not emptied");
  // A read index core 2 moved on without giving the buffers back leaves them core 2's.
  if (downlinkBuffers() != buffers) fault("RLC_SDU_POOL lost a buffer or took one back twice");
}

void gtpuFixLength(Bytes& input) {
  if (input.size() < 9) return;
  auto rest = static_cast<std::uint16_t>(input.size() - 9);
  input[3] = static_cast<std::uint8_t>(rest >> 8);
  input[4] = static_cast<std::uint8_t>(rest);
}

std::vector<Bytes> gtpuSeeds() {
  using upcoretest::gtpu;
  auto from = [](std::uint8_t sender, Bytes datagram) {
    datagram.insert(datagram.begin(), sender);
    return datagram;
  };
  Bytes ip(40, 0x45);
  return {
      from(0, gtpu(255, 0x101, ip)),
      from(0, gtpu(255, 0x102, ip)),
      from(0, gtpu(255, 0x103, Bytes(300, 0x45))),
      from(0, upcoretest::gtpuWithSn(0x101, 7, ip)),
      from(0, gtpu(255, 0x101, Bytes{0, 1, 0, 0, 0x45, 0}, 0x31)),
      from(0x80, upcoretest::echoRequest(3)),
      from(0, gtpu(2, 0, Bytes{0, 6, 0, 0, 14, 0}, 0x32)),
      from(0, gtpu(26, 0, Bytes{16, 0, 0, 0x09, 0x01, 133, 0, 4, 127, 0, 0, 1})),
      from(0, gtpu(254, 0x101, {})),
      from(1, gtpu(255, 0x200, ip)),
      from(2, upcoretest::gtpuWithSn(0x70, 9, ip)),
      from(2, gtpu(255, 0x71, ip)),
      from(2, gtpu(254, 0x70, {})),
      from(3, gtpu(255, 0x101, ip)),
      from(0, gtpu(31, 0, Bytes{0, 0, 0, 0, 141, 1, 0xC0}, 0x32)),
  };
}

std::vector<Bytes> pdcpSeeds() {
  // Each seed is built at its full size and then filled in: inserting into a short vector
  // trips GCC 12's array-bounds check at -O3, a false alarm that -Werror makes fatal.
  auto entry = [](std::uint8_t pick, std::uint8_t rb, const Bytes& pdu) {
    Bytes out(pdu.size() + 2);
    out[0] = pick;
    out[1] = rb;
    std::copy(pdu.begin(), pdu.end(), out.begin() + 2);
    return out;
  };
  constexpr std::size_t kBody = 30;
  auto am = [](std::uint16_t sn) {
    Bytes p(2 + kBody, 0x45);
    p[0] = static_cast<std::uint8_t>(0x80 | (sn >> 8));
    p[1] = static_cast<std::uint8_t>(sn);
    return p;
  };
  Bytes um7(1 + kBody, 0x45);
  um7[0] = 0x85;
  Bytes srb(1 + kBody + 4, 0x45);  // header, body, a MAC-I of zeros
  srb[0] = 0x01;
  std::fill(srb.end() - 4, srb.end(), std::uint8_t{0});
  return {
      entry(0, 1, srb),
      entry(4, 2, srb),
      entry(1, 1, am(0)),
      entry(1, 1, am(2047)),
      entry(1, 1, Bytes{0x00, 0x05}),           // status report
      entry(1, 1, Bytes{0x10, 0x00, 0x01}),     // ROHC feedback
      entry(2, 2, am(4095)),
      entry(2, 3, um7),
      entry(6, 3, um7),
      entry(5, 1, am(1)),
  };
}

}  // namespace upcorefuzz

namespace upcorefuzz {

std::vector<Bytes> ringSeeds() {
  using namespace upcoretest;
  auto as = [](std::uint8_t pick, Bytes payload) {
    payload.insert(payload.begin(), pick);
    return payload;
  };
  BearerConf am;
  am.rbId = 4;
  BearerConf again = am;
  again.discardCode = 3;
  HoBearer handedIn;
  handedIn.conf.rbId = 1;
  SnStatus status;
  status.bitmap = Bytes(8, 0xA5);
  TunnelItem tunnel;
  tunnel.rab = 9;
  tunnel.rb = 4;
  tunnel.enbTeid = 0x400;
  tunnel.sgwAddr = 0x7f0a0001;
  tunnel.sgwTeid = 0x940;
  ReconfItem moved;
  moved.rab = 9;
  moved.rb = 4;
  return {
      as(0, setupReq(3, {setupEntry(0, 1, 0), setupEntry(0, 2, 0)})),
      as(1, reconfReq(3, protectedSecurity(2, 1, 2, 3), {am})),
      as(1, reconfReq(3, {}, {}, {again}, {{1, 4}})),
      as(4, dataReq(kSecuredUe, 1, Bytes(40, 0x45))),
      as(4, dataReq(kSecuredUe, 2, Bytes(2095, 0x45))),
      as(4, dataReq(kPlainUe, 1, Bytes(2104, 0x45))),
      as(5, snEnquiry(kSecuredUe, {{1, 1}, {2, 0}})),
      as(6, fwdInd(kSecuredUe, {{1, 1, 1}})),
      as(7, hoSetupReq(4, protectedSecurity(2, 1, 2, 3), {handedIn})),
      as(8, snInd(4, {status})),
      as(9, ueOnlyReq(4)),
      as(3, ueOnlyReq(3)),
      as(2, ueOnlyReq(4)),
      as(10, gtpSetupReq(3, {tunnel})),
      as(11, gtpReconfReq(3, {moved})),
      as(12, gtpReleaseReq(3, {tunnel})),
      as(13, gtpFwdConfigReq(3, 1, {tunnel})),
      as(2, ueOnlyReq(3)),
  };
}

std::vector<Bytes> ulQueueSeeds() {
  using upcoretest::makeRlcPdu;
  using upcoretest::RlcFormat;
  using upcoretest::sdu;
  // Control words: confirm, re-establishment, in-sequence edge, expiry, _inpo, _outp, _ment.
  auto queue = [](std::uint8_t pick, std::vector<std::uint32_t> words, const std::vector<std::pair<std::uint16_t, upcoretest::RlcPdu>>& pdus) {
    Bytes b{pick};
    for (std::uint32_t w : words) upcoretest::appendBe32(b, w);
    for (const auto& p : pdus) {
      upcoretest::appendBe16(b, p.first);
      upcoretest::appendBe16(b, p.second.hdrLen);
      upcoretest::appendBe16(b, p.second.dataLen);
      upcoretest::appendBe16(b, static_cast<std::uint16_t>(p.second.bytes.size()));
      b.insert(b.end(), p.second.bytes.begin(), p.second.bytes.end());
    }
    return b;
  };
  constexpr std::uint32_t kNone = upcore::ulq::kNone;
  auto am = [](std::uint16_t sn, std::uint8_t fi, std::vector<Bytes> parts) { return makeRlcPdu(RlcFormat::kAm, sn, fi, parts); };
  auto um = [](std::uint16_t sn, std::uint8_t fi, std::vector<Bytes> parts) { return makeRlcPdu(RlcFormat::kUm10, sn, fi, parts); };
  return {
      queue(0, {kNone, kNone, 2, kNone, 2, 0, 1024}, {{0, am(0, 0, {sdu(30, 1)})}, {1, am(1, 0, {sdu(20, 2), sdu(9, 3)})}}),
      queue(1, {5, kNone, 3, kNone, 3, 0, 1024},
            {{0, am(0, 1, {sdu(40, 4)})}, {1, am(1, 3, {sdu(40, 5)})}, {2, am(2, 2, {sdu(40, 6)})}}),
      queue(2, {kNone, kNone, 1, 2, 3, 0, 1024}, {{0, um(0, 0, {sdu(30, 7)})}, {2, um(2, 0, {sdu(30, 8), sdu(3, 9)})}}),
      queue(3, {kNone, 2, 0, kNone, 2, 0, 1024}, {{0, um(0, 0, {sdu(30, 7)})}, {1, um(1, 0, {sdu(30, 8)})}}),
      queue(1, {kNone, kNone, 1, kNone, 1, 0, 1024}, {{0, am(0, 0, {sdu(upcore::ulq::kMaxPduBytes - 2, 10)})}}),
      queue(5, {kNone, kNone, 1, kNone, 1, 0, 1024, 0, 0x1000}, {{0, am(0, 0, {sdu(30, 11)})}}),
  };
}

std::vector<Bytes> sduReturnSeeds() {
  // Queue picks: 0 SRB 1, 2 the AM DRB (QCI 9), 3 the 12-bit UM DRB (QCI 8).
  constexpr std::uint8_t kPut = 0, kRead = 1, kAgain = 2, kEarly = 3, kAny = 4, kSlotsOne = 12, kDrain = 5,
                         kDrainKept = 13, kArm = 6, kQueueSlot = 7;
  return {
      // The case: returned, kept, re-armed, returned again; then queued again and
      // returned once more while it is queued.
      Bytes{kPut, 2, 40, kPut, 2, 40, kRead, 2, 1, kDrainKept, 2, 255, kArm, 2, kAgain, 2, 0, kAgain, 2, 1,
            kDrainKept, 2, 255, kQueueSlot, 2, 30, kPut, 2, 40, kAgain, 2, 0, kAgain, 2, 1, kDrainKept, 2, 255,
            kRead, 2, 7, kDrain, 2, 255},
      // Receive slots' buffers and addresses in and beyond the pool.
      Bytes{kArm, 2, kArm, 2, kArm, 2, kSlotsOne, 2, 0, kSlotsOne, 2, 1, kSlotsOne, 2, 2, kDrainKept, 2, 255,
            kAny, 2, 0, 0, 0, 8, kAny, 2, 0, 2, 0, 0, kAny, 2, 0xFF, 0xFF, 0xFF, 0xFF, kDrain, 2, 255},
      // A return ahead of the read index: held until core 2 read the element.
      Bytes{kPut, 3, 10, kPut, 3, 11, kPut, 3, 12, kEarly, 3, 1, kDrainKept, 3, 255, kPut, 3, 13, kRead, 3, 7,
            kDrain, 3, 255},
      // SRB 1: read, returned twice.
      Bytes{kPut, 0, 5, kPut, 0, 6, kRead, 0, 1, kAgain, 0, 0, kDrain, 0, 255},
  };
}

std::vector<Bytes> dlQueueSeeds() {
  // Pick, then _inpo, _outp, _esiz, _ment (4 bytes each), [_base 8], [discard 4], then ops
  // (bits 0-1: put, discard mark, admission, release).
  auto queue = [](std::uint8_t pick, std::vector<std::uint32_t> words, Bytes ops) {
    Bytes b{pick};
    for (std::uint32_t w : words) upcoretest::appendBe32(b, w);
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
  };
  return {
      queue(2, {0, 0, 21, 2048}, {0x40, 0x40, 0x41, 0, 0, 2, 3, 0, 0, 0, 0, 0}),
      queue(0, {0, 0, 21, 8}, {0x10, 0x10, 2, 3, 1, 0, 0, 0, 0}),
      queue(3, {0, 0, 21, 3}, {0x10, 3, 1, 0, 0, 0, 0}),
      queue(2, {70000, 0, 21, 2048}, {0x10, 0x10, 1, 0, 1, 3, 0, 0, 0, 0, 0}),
      queue(0x82, {0, 0, 21, 2048, 0, 0x10}, {0x10, 3, 0, 0, 0, 0, 0}),
      queue(0x42, {0, 5, 21, 2048, 0}, {0x10, 1, 0, 0, 3, 0, 0, 0, 0, 0}),
  };
}

}  // namespace upcorefuzz
