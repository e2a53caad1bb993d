// Downlink packets per second through upcore's GTP-U endpoint: a G-PDU received on the
// socket -> tunnel lookup -> PDCP (12-bit UM DRB, EEA2) -> the DL queue, against a plain UDP
// receive loop of the same datagrams in the same run. Batches of 32 datagrams are sent on
// loopback and then received; core 2 drains the queue and buffers go back every batch.
// Arguments: payload bytes, S1-U tunnels set up (6,912 fill all 12 SGWs; the measured tunnel
// is the last slot of its SGW's block, which the TEID lookup of that SGW walks).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"

namespace {

using upcoretest::Bytes;
constexpr int kBatch = 32;
constexpr std::uint32_t kEnb = 0x7f3d0001, kSgw = 0x7f3d0002;  // 127.61.0.1, 127.61.0.2

int boundSocket(std::uint32_t address) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = upcore::peerAddress(address, 0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int big = 8 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  return fd;
}

sockaddr_in localOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

struct Bed {
  octeon::testing::ScopedArena arena{2ull << 30};
  l2phy::Core2 core2;
  unsigned char* dlQueue = nullptr;
  int sgw = -1;
  sockaddr_in enbAddr{};
  Bed(int tunnels) {
    upcore::setLineSink([](const std::string&) {});
    upcore::poolCounts() = {4000, 1000, 4000};
    upcore::pdcp_main();
    core2.attach();
    upcore::clearTunnelTables();
    upcore::gs32GtpUdpSockFd = boundSocket(kEnb);
    enbAddr = localOf(upcore::gs32GtpUdpSockFd);
    sgw = boundSocket(kSgw);
    auto setup = upcoretest::setupReq(0, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)});
    upcore::fn_pdcpSetupReqProc(setup.data(), setup.size());
    upcoretest::Security s;
    s.ciphering = true;
    s.cipheringAlgorithm = 2;
    s.kUpEnc = upcoretest::keyFromSeed(3);
    upcoretest::BearerConf um;
    um.rbId = 1;
    um.rlcMode = 1;
    um.snSizeCode = 1;
    um.qci = 9;
    auto reconf = upcoretest::reconfReq(0, s, {um});
    upcore::fn_pdcpReconfReqProc(reconf.data(), reconf.size());
    dlQueue = core2.dlQueue(0, upcore::kQciTable[9].dlOffset[0]);
    // Other UEs' tunnels in front of the measured one.
    for (int done = 0; done < tunnels - 1;) {
      std::vector<upcoretest::TunnelItem> items;
      for (; done < tunnels - 1 && items.size() < 33; ++done) {
        upcoretest::TunnelItem i;
        i.rab = static_cast<std::uint8_t>(done % 200);
        i.rb = 9;
        i.enbTeid = 0x10000 + static_cast<std::uint32_t>(done);
        // Eleven other SGWs full; the rest share the measured SGW, whose tunnel comes last.
        std::uint32_t group = static_cast<std::uint32_t>(done / 576);
        i.sgwAddr = group < 11 ? kSgw + 1 + group : kSgw;
        i.sgwTeid = 0x20000 + static_cast<std::uint32_t>(done);
        items.push_back(i);
      }
      auto req = upcoretest::gtpSetupReq(static_cast<std::uint16_t>(1 + done / 200), items);
      upcore::gtp_setup_request_handler(req.data(), req.size());
    }
    upcoretest::TunnelItem t;
    t.rab = 5;
    t.rb = 1;
    t.enbTeid = 0x100;
    t.sgwAddr = kSgw;
    t.sgwTeid = 0x900;
    auto req = upcoretest::gtpSetupReq(0, {t});
    upcore::gtp_setup_request_handler(req.data(), req.size());
  }
  ~Bed() {
    ::close(upcore::gs32GtpUdpSockFd);
    upcore::gs32GtpUdpSockFd = -1;
    ::close(sgw);
    upcore::fn_ReleaseCallResource(0);
    upcore::poolCounts() = upcore::PoolCounts{};
    upcore::setLineSink(nullptr);
  }
  void sendBatch(const Bytes& datagram) {
    for (int i = 0; i < kBatch; ++i)
      ::sendto(sgw, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&enbAddr), sizeof enbAddr);
  }
};

void waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 1000);
}

void DlGtpuToQueue(benchmark::State& state) {
  Bed bed(static_cast<int>(state.range(1)));
  Bytes datagram = upcoretest::gtpu(255, 0x100, Bytes(static_cast<std::size_t>(state.range(0)), 0x45));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  std::size_t queued = 0;
  for (auto _ : state) {
    bed.sendBatch(datagram);
    for (int i = 0; i < kBatch; ++i) {
      waitReadable(upcore::gs32GtpUdpSockFd);
      upcore::gtp_receiveDownlinkData(rx.data());
    }
    queued += bed.core2.drainDl(bed.dlQueue).size();
    upcore::fn_ReleaseTxSduBufferpool();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
  state.counters["queued"] = static_cast<double>(queued);
}

void PlainUdpReceive(benchmark::State& state) {
  Bed bed(1);
  Bytes datagram = upcoretest::gtpu(255, 0x100, Bytes(static_cast<std::size_t>(state.range(0)), 0x45));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  for (auto _ : state) {
    bed.sendBatch(datagram);
    for (int i = 0; i < kBatch; ++i) {
      waitReadable(upcore::gs32GtpUdpSockFd);
      benchmark::DoNotOptimize(::recv(upcore::gs32GtpUdpSockFd, rx.data(), rx.size(), MSG_DONTWAIT));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}

}  // namespace

BENCHMARK(DlGtpuToQueue)->ArgsProduct({{64, 512, 1400}, {1, 6912}})->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainUdpReceive)->Arg(64)->Arg(512)->Arg(1400)->Unit(benchmark::kMicrosecond);
