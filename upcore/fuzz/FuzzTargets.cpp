#include "upcore/fuzz/FuzzTargets.h"

#include <algorithm>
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

}  // namespace upcorefuzz
