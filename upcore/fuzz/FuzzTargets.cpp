#include "upcore/fuzz/FuzzTargets.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/app/HandoverWiring.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/Log.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"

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
