// Packets per second through upcore's GTP-U endpoint and PDCP, each case a pair of the project
// and a plain UDP loop of the same datagrams in the same run (the ratio printed at the end):
//   DlGtpuToQueue: a G-PDU received on the socket -> tunnel lookup -> PDCP (12-bit UM DRB,
//     EEA2) -> the DL queue; the baseline is a plain receive loop. Batches of 32 datagrams are
//     sent on loopback and then received; core 2 drains the queues and buffers go back every
//     batch.
//   UlPdcpToGtpu: a PDCP PDU as RLC hands it up (12-bit UM DRB, EEA2) -> deciphering -> tunnel
//     lookup by (UE, RB) -> a G-PDU sent to the SGW; the baseline is a plain send loop.
// Arguments: payload bytes, S1-U tunnels set up (6,912 fill all 12 SGWs; the measured tunnels
// come last in their SGW's block), UEs the batch is spread over (1 or 64, one DRB each); the
// baselines take the same arguments and use only the payload.
// The latency pairs send one packet at a time and report the p50 and p99 of the time from the
// SGW's send to the PDU in core 2's queue, and from PDCP's input to the SGW's receive, against
// the same datagram's plain socket round (send, wait, receive).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "tests/support/BenchCompare.h"

namespace {

using upcoretest::Bytes;
constexpr int kBatch = 32;
constexpr std::uint32_t kEnb = 0x7f3d0001, kSgw = 0x7f3d0002;  // 127.61.0.1, 127.61.0.2

int boundSocket(std::uint32_t address) { return gtpusim::boundUdpSocket(address, 0, 8 << 20); }

sockaddr_in localOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

constexpr std::uint32_t kTeid0 = 0x100;

struct Bed {
  octeon::testing::ScopedArena arena{2ull << 30};
  l2phy::Core2 core2;
  std::vector<unsigned char*> dlQueues;  // one per measured UE
  int sgw = -1;
  sockaddr_in enbAddr{}, sgwAddr{};
  Bed(int tunnels, int ues) {
    upcore::setLineSink([](const std::string&) {});
    upcore::poolCounts() = {4000, 1000, 4000};
    upcore::pdcp_main();
    core2.attach();
    upcore::clearTunnelTables();
    upcore::gs32GtpUdpSockFd = boundSocket(kEnb);
    enbAddr = localOf(upcore::gs32GtpUdpSockFd);
    sgw = boundSocket(kSgw);
    sgwAddr = localOf(sgw);
    upcore::setSgwPort(ntohs(sgwAddr.sin_port));
    upcore::setGtpuPort(&upcore::gtpuEndpointPort());
    for (int u = 0; u < ues; ++u) setUpUe(static_cast<std::uint16_t>(u));
    // Other UEs' tunnels in front of the measured ones.
    for (int done = 0; done < tunnels - ues;) {
      std::vector<upcoretest::TunnelItem> items;
      for (; done < tunnels - ues && items.size() < 33; ++done) {
        upcoretest::TunnelItem i;
        i.rab = static_cast<std::uint8_t>(done % 200);
        i.rb = 9;
        i.enbTeid = 0x10000 + static_cast<std::uint32_t>(done);
        // Eleven other SGWs full; the rest share the measured SGW, whose tunnels come last.
        std::uint32_t group = static_cast<std::uint32_t>(done / 576);
        i.sgwAddr = group < 11 ? kSgw + 1 + group : kSgw;
        i.sgwTeid = 0x20000 + static_cast<std::uint32_t>(done);
        items.push_back(i);
      }
      auto req = upcoretest::gtpSetupReq(static_cast<std::uint16_t>(100 + done / 200), items);
      upcore::gtp_setup_request_handler(req.data(), req.size());
    }
    for (int u = 0; u < ues; ++u) {
      upcoretest::TunnelItem t;
      t.rab = 5;
      t.rb = 1;
      t.enbTeid = kTeid0 + static_cast<std::uint32_t>(u);
      t.sgwAddr = kSgw;
      t.sgwTeid = 0x900 + static_cast<std::uint32_t>(u);
      auto req = upcoretest::gtpSetupReq(static_cast<std::uint16_t>(u), {t});
      upcore::gtp_setup_request_handler(req.data(), req.size());
    }
  }
  // SRB1, SRB2 and a 12-bit UM DRB (RB 1, QCI 9) with EEA2.
  void setUpUe(std::uint16_t u) {
    auto setup = upcoretest::setupReq(u, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)});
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
    auto reconf = upcoretest::reconfReq(u, s, {um});
    upcore::fn_pdcpReconfReqProc(reconf.data(), reconf.size());
    dlQueues.push_back(core2.dlQueue(u, upcore::kQciTable[9].dlOffset[0]));
  }
  ~Bed() {
    ::close(upcore::gs32GtpUdpSockFd);
    upcore::gs32GtpUdpSockFd = -1;
    ::close(sgw);
    for (std::uint16_t u = 0; u < dlQueues.size(); ++u) upcore::fn_ReleaseCallResource(u);
    upcore::setGtpuPort(nullptr);
    upcore::setSgwPort(upcore::kGtpuPort);
    upcore::poolCounts() = upcore::PoolCounts{};
    upcore::setLineSink(nullptr);
  }
  // One G-PDU per datagram, the UEs' tunnels in turn.
  void sendBatch(const std::vector<Bytes>& datagrams) {
    for (int i = 0; i < kBatch; ++i) {
      const Bytes& d = datagrams[static_cast<std::size_t>(i) % datagrams.size()];
      ::sendto(sgw, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&enbAddr), sizeof enbAddr);
    }
  }
  std::size_t drainAll() {
    std::size_t n = 0;
    for (unsigned char* q : dlQueues) n += core2.drainDl(q).size();
    upcore::fn_ReleaseTxSduBufferpool();
    return n;
  }
  std::vector<Bytes> gpdus(std::size_t payload) const {
    std::vector<Bytes> out;
    for (std::size_t u = 0; u < dlQueues.size(); ++u)
      out.push_back(upcoretest::gtpu(255, kTeid0 + static_cast<std::uint32_t>(u), Bytes(payload, 0x45)));
    return out;
  }
  // A PDCP PDU of the UM DRB as RLC hands it up (the content is not checked).
  static Bytes umPdu(std::uint16_t sn, std::size_t payload) {
    Bytes pdu(2 + payload, 0x45);
    pdu[0] = static_cast<std::uint8_t>(0x80 | ((sn >> 8) & 0x0f));
    pdu[1] = static_cast<std::uint8_t>(sn);
    return pdu;
  }
  void pdcpUplink(std::uint16_t u, const Bytes& pdu) {
    upcore::UeLock hold(u);
    upcore::fn_CulbUmRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  }
};

void waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 1000);
}

void DlGtpuToQueue_project(benchmark::State& state) {
  Bed bed(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  auto datagrams = bed.gpdus(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  std::size_t queued = 0;
  for (auto _ : state) {
    bed.sendBatch(datagrams);
    for (int i = 0; i < kBatch; ++i) {
      waitReadable(upcore::gs32GtpUdpSockFd);
      upcore::gtp_receiveDownlinkData(rx.data());
    }
    queued += bed.drainAll();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
  state.counters["queued"] = static_cast<double>(queued);
}

void DlGtpuToQueue_baseline(benchmark::State& state) {
  Bed bed(1, 1);
  auto datagrams = bed.gpdus(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  for (auto _ : state) {
    bed.sendBatch(datagrams);
    for (int i = 0; i < kBatch; ++i) {
      waitReadable(upcore::gs32GtpUdpSockFd);
      benchmark::DoNotOptimize(::recv(upcore::gs32GtpUdpSockFd, rx.data(), rx.size(), MSG_DONTWAIT));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}

// Uplink: 32 PDCP PDUs (the UEs in turn) to G-PDUs, which the SGW then receives.
void UlPdcpToGtpu_project(benchmark::State& state) {
  const auto ues = static_cast<std::uint16_t>(state.range(2));
  Bed bed(static_cast<int>(state.range(1)), ues);
  const auto payload = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  std::vector<std::uint16_t> sn(ues, 0);
  std::size_t received = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto u = static_cast<std::uint16_t>(i % ues);
      bed.pdcpUplink(u, Bed::umPdu(sn[u], payload));
      sn[u] = static_cast<std::uint16_t>((sn[u] + 1) % 4096);
    }
    for (int i = 0; i < kBatch; ++i) {
      waitReadable(bed.sgw);
      if (::recv(bed.sgw, rx.data(), rx.size(), MSG_DONTWAIT) > 0) ++received;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
  state.counters["received"] = static_cast<double>(received);
}

void UlPdcpToGtpu_baseline(benchmark::State& state) {
  Bed bed(1, 1);
  Bytes datagram = upcoretest::gtpu(255, 0x900, Bytes(static_cast<std::size_t>(state.range(0)), 0x45));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      ::sendto(upcore::gs32GtpUdpSockFd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&bed.sgwAddr),
               sizeof bed.sgwAddr);
    for (int i = 0; i < kBatch; ++i) {
      waitReadable(bed.sgw);
      benchmark::DoNotOptimize(::recv(bed.sgw, rx.data(), rx.size(), MSG_DONTWAIT));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}

using Clock = std::chrono::steady_clock;

// Times each iteration's `round` (false when its packet did not arrive: the case fails with
// `missing`), then runs `after` untimed; reports the p50 and p99 in microseconds.
template <typename Round, typename After>
void timeRounds(benchmark::State& state, const char* missing, Round round, After after) {
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool arrived = round();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    after();
    if (!arrived) state.SkipWithError(missing);
  }
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void sendTo(int fd, const Bytes& datagram, const sockaddr_in& to) {
  ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool receiveOne(int fd, std::vector<std::uint8_t>& rx) {
  waitReadable(fd);
  return ::recv(fd, rx.data(), rx.size(), MSG_DONTWAIT) > 0;
}

// One G-PDU at a time: from the SGW's send to the PDU in core 2's queue.
void DlLatency_project(benchmark::State& state) {
  Bed bed(1, 1);
  Bytes datagram = bed.gpdus(static_cast<std::size_t>(state.range(0)))[0];
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  timeRounds(
      state, "the PDU did not reach the queue",
      [&] {
        sendTo(bed.sgw, datagram, bed.enbAddr);
        waitReadable(upcore::gs32GtpUdpSockFd);
        upcore::gtp_receiveDownlinkData(rx.data());
        return bed.core2.drainDl(bed.dlQueues[0]).size() == 1;
      },
      [] { upcore::fn_ReleaseTxSduBufferpool(); });
}

// The same datagram's socket round alone: the SGW's send, the wait, upcore's socket's receive.
void DlLatency_baseline(benchmark::State& state) {
  Bed bed(1, 1);
  Bytes datagram = bed.gpdus(static_cast<std::size_t>(state.range(0)))[0];
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  timeRounds(
      state, "the datagram did not arrive",
      [&] {
        sendTo(bed.sgw, datagram, bed.enbAddr);
        return receiveOne(upcore::gs32GtpUdpSockFd, rx);
      },
      [] {});
}

// One PDU at a time: from PDCP's input (as core 2's PDU leaves RLC) to the SGW's receive.
void UlLatency_project(benchmark::State& state) {
  Bed bed(1, 1);
  const auto payload = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  std::uint16_t sn = 0;
  Bytes pdu = Bed::umPdu(sn, payload);
  timeRounds(
      state, "no G-PDU at the SGW",
      [&] {
        bed.pdcpUplink(0, pdu);
        return receiveOne(bed.sgw, rx);
      },
      [&] {
        sn = static_cast<std::uint16_t>((sn + 1) % 4096);
        pdu = Bed::umPdu(sn, payload);
      });
}

// The socket round alone: a G-PDU of the same size sent from upcore's socket, the SGW's receive.
void UlLatency_baseline(benchmark::State& state) {
  Bed bed(1, 1);
  Bytes datagram = upcoretest::gtpu(255, 0x900, Bytes(static_cast<std::size_t>(state.range(0)), 0x45));
  std::vector<std::uint8_t> rx(upcore::kGtpRxBufBytes);
  timeRounds(
      state, "no G-PDU at the SGW",
      [&] {
        sendTo(upcore::gs32GtpUdpSockFd, datagram, bed.sgwAddr);
        return receiveOne(bed.sgw, rx);
      },
      [] {});
}

}  // namespace

void throughputs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{64, 512, 1400}, {1, 6912}, {1, 64}})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(DlGtpuToQueue_project)->Apply(throughputs);
BENCHMARK(DlGtpuToQueue_baseline)->Apply(throughputs);
BENCHMARK(UlPdcpToGtpu_project)->Apply(throughputs);
BENCHMARK(UlPdcpToGtpu_baseline)->Apply(throughputs);
BENCHMARK(DlLatency_project)->Arg(64)->Arg(1400)->Unit(benchmark::kMicrosecond);
BENCHMARK(DlLatency_baseline)->Arg(64)->Arg(1400)->Unit(benchmark::kMicrosecond);
BENCHMARK(UlLatency_project)->Arg(64)->Arg(1400)->Unit(benchmark::kMicrosecond);
BENCHMARK(UlLatency_baseline)->Arg(64)->Arg(1400)->Unit(benchmark::kMicrosecond);

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
