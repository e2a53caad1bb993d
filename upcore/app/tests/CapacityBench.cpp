// The real upcore program at capacity, beside a bare receiver in the same run.
//
//   DlCapacity_project: SGW sender sockets (sim/gtpu's load generator) send G-PDUs to the
//     upcore program (its own process, the full pools) -> TEID lookup -> PDCP (12-bit UM DRB,
//     EEA2) -> the downlink SDU queue in shared memory, drained by a spinning core-2 reader in
//     this process, which counts the PDUs.
//   DlCapacity_baseline: the same load to a bare receiver thread reading batches of 32 with
//     recvmmsg and counting them.
//   UlCapacity_project: core 2 (this process) posts RLC AM PDUs of a second DRB (QCI 8, EEA2)
//     into its uplink PDU queue as fast as upcore takes them (at most 511 waiting), or at a set rate -> upcore's
//     uplink task: RLC -> PDCP deciphering -> (UE, RB) lookup -> a G-PDU to the SGW, where a
//     recvmmsg reader counts them.
//   UlCapacity_baseline: a plain loop sending the same G-PDUs one sendto each to a bare receiver.
// Arguments: payload bytes; the offered rate in thousands of datagrams a second (0: as fast as
// the senders can); sender sockets (3 or 6). Each iteration is 400 ms of load. Time per iteration is the time per 100,000
// datagrams delivered, so speed = project rate / baseline rate; counters: delivered and sent
// datagrams a second, lost_pct (sent but not delivered).

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/gtpu/GtpuLoad.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/l2phy/core2/Core2.h"
#include "sim/uplane_ctrl/Story.h"
#include "sim/uplane_ctrl/UplaneCtrl.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "upcore/main/QciTable.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "upcore/testing/RlcPduGen.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using upcoretest::Bytes;

const std::uint32_t kEnb = upcoretest::testAddress(200), kSgw = upcoretest::testAddress(201),
                    kBare = upcoretest::testAddress(202), kBareUl = upcoretest::testAddress(203);
constexpr std::uint16_t kUe = 1;
constexpr std::uint32_t kTeid = 0x100, kUlTeid = 0x901;
constexpr std::uint8_t kUlRb = 4;
constexpr unsigned kUlQci = 8;
constexpr auto kLoad = 400ms;

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 30s) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A counter that a reader thread raises until it is stopped.
class Reader {
 public:
  template <typename Body>
  void start(Body body) {
    thread_ = std::thread([this, body]() mutable {
      while (!stop_.load(std::memory_order_relaxed)) count_.fetch_add(body(), std::memory_order_relaxed);
    });
  }
  ~Reader() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t count() const { return count_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> count_{0};
  std::thread thread_;
};

// upcore with one UE (SRB1, SRB2, a 12-bit UM DRB of QCI 9 with EEA2) and its tunnel, and
// core 2's reader of the DRB's downlink queue.
struct UpcoreBed {
  octeon::testing::ScopedArena arena{2ull << 30};
  enbtest::TempRoot root;
  std::unique_ptr<enbtest::PeerProcess> upcore;
  l2phy::Core2 core2;
  l2phy::Core2 poster;  // the uplink side, used by the benchmark's thread only
  unsigned char* ulQueue = nullptr;
  std::array<std::uint8_t, 16> upKey{};
  std::uint32_t nextUl = 0;  // the next uplink PDU's number (RLC SN = n % 1024, PDCP SN = n % 4096)
  Reader drained;
  bool ok = false;

  UpcoreBed() {
    if (!arena.ok() || !root.ok() || !root.makeDir("/var/log") ||
        !root.writeScript("/bin/fprintenv", "case \"$1\" in gtpip) echo " + upcoretest::dotted(kEnb) + " ;; esac\n"))
      return;
    upcore = std::make_unique<enbtest::PeerProcess>(UPCORE_PATH, std::vector<std::string>{});
    if (!waitFor([&] { return core2.attach(); }, 120s)) return;
    uplanectrl::UplaneCtrl ctrl;
    if (!ctrl.attach() || !poster.attach()) return;
    ulQueue = poster.ulDrbQueue(kUe, kUlQci);
    poster.setUpUlQueue(ulQueue, 1024);
    upcoretest::Security s = upcoretest::protectedSecurity(2, 1, 2, 3);
    upcoretest::BearerConf um;
    um.rbId = 3;
    um.rlcMode = 1;
    um.snSizeCode = 1;
    um.qci = 9;
    upcoretest::BearerConf am;
    am.rbId = kUlRb;
    am.qci = kUlQci;
    upKey = s.kUpEnc;
    upcoretest::TunnelItem t;
    t.rab = 5;
    t.rb = um.rbId;
    t.enbTeid = kTeid;
    t.sgwAddr = kSgw;
    t.sgwTeid = 0x900;
    ok = confirmed(ctrl, 0x3015, upcoretest::setupReq(kUe, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)}),
                   0x3016) &&
         confirmed(ctrl, 0x3017, upcoretest::reconfReq(kUe, s, {um, am}), 0x3018) &&
         confirmed(ctrl, 0x301c, upcoretest::gtpSetupReq(kUe, {t, ulTunnel()}), 0x301d);
    unsigned char* queue = core2.dlQueue(kUe, upcore::kQciTable[9].dlOffset[0]);
    drained.start([this, queue] { return static_cast<std::uint64_t>(core2.countDl(queue)); });
  }
  static upcoretest::TunnelItem ulTunnel() {
    upcoretest::TunnelItem t;
    t.rab = 6;
    t.rb = kUlRb;
    t.enbTeid = 0x101;
    t.sgwAddr = kSgw;
    t.sgwTeid = kUlTeid;
    return t;
  }
  static bool confirmed(uplanectrl::UplaneCtrl& ctrl, std::uint16_t sig, const Bytes& payload, std::uint16_t cnf) {
    if (!ctrl.send(sig, payload)) return false;
    auto got = ctrl.receiveUntil(cnf, 20s);
    return !got.empty() && got.back().signal == cnf;
  }
};

UpcoreBed& upcoreBed() {
  static UpcoreBed bed;
  return bed;
}

// Waits until `count` stays the same for 20 ms (everything in flight has arrived), 5 s at most.
template <typename Count>
void waitQuiet(Count count) {
  std::uint64_t last = count();
  waitFor([&] {
    std::this_thread::sleep_for(20ms);
    std::uint64_t now = count();
    bool still = now == last;
    last = now;
    return still;
  }, 5s);
}

// Runs the load at `to` and waits until `delivered` stops moving; sets the figures.
template <typename Count>
void runLoad(benchmark::State& state, std::uint32_t to, Count delivered) {
  gtpusim::LoadPlan plan;
  plan.from = kSgw;
  plan.senders = static_cast<unsigned>(state.range(2));
  plan.to = to;
  plan.teids = {kTeid};
  plan.payload = static_cast<std::size_t>(state.range(0));
  plan.perSecond = static_cast<double>(state.range(1)) * 1000;
  plan.duration = kLoad;
  double sent = 0, got = 0, seconds = 0;
  for (auto _ : state) {
    std::uint64_t before = delivered();
    gtpusim::LoadResult r = gtpusim::sendLoad(plan);
    if (!r.ok) {
      state.SkipWithError("a sender socket could not be bound");
      return;
    }
    waitQuiet(delivered);
    double n = static_cast<double>(delivered() - before);
    state.SetIterationTime(n > 0 ? r.seconds * 1e5 / n : r.seconds);
    sent += static_cast<double>(r.sent);
    got += n;
    seconds += r.seconds;
  }
  state.counters["delivered_per_s"] = got / seconds;
  state.counters["sent_per_s"] = sent / seconds;
  state.counters["lost_pct"] = sent > 0 ? 100.0 * (sent - got) / sent : 0;
}

void DlCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!bed.ok) {
    state.SkipWithError("upcore did not start or refused the UE");
    return;
  }
  runLoad(state, kEnb, [&] { return bed.drained.count(); });
}

void DlCapacity_baseline(benchmark::State& state) {
  static gtpusim::CountingReceiver bare(kBare);
  if (!bare.ok()) {
    state.SkipWithError("the bare receiver's socket could not be bound");
    return;
  }
  runLoad(state, kBare, [&] { return bare.count(); });
}

// ---- uplink ----

// The RLC AM PDUs of the uplink bearer, one per PDCP SN (4,096), `payload` bytes of user data
// each, ciphered as the UE does (the HFN is left at 0: upcore does not check user data).
std::vector<upcoretest::RlcPdu> ulPdus(const UpcoreBed& bed, std::size_t payload) {
  std::vector<upcoretest::RlcPdu> out;
  for (std::uint16_t n = 0; n < 4096; ++n)
    out.push_back(upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, n % 1024, 0,
                                         {uplanectrl::ueDrbPdu(n, kUlRb, bed.upKey, Bytes(payload, 0x45))}));
  return out;
}

// Posts for `kLoad` at `perSecond` (0: whenever a slot is free); returns how many.
std::uint64_t postUplink(UpcoreBed& bed, const std::vector<upcoretest::RlcPdu>& pdus, double perSecond) {
  auto start = Clock::now(), end = start + kLoad;
  std::uint64_t posted = 0;
  while (Clock::now() < end) {
    if (perSecond > 0 && Clock::now() < start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(static_cast<double>(posted) / perSecond)))
      continue;
    std::uint32_t n = bed.nextUl;
    // Upcore is behind: at most half the SN space waits (an RLC AM window).
    if (bed.poster.ulWaiting(bed.ulQueue) >= 511) continue;
    const upcoretest::RlcPdu& p = pdus[n % 4096];
    if (!bed.poster.postUl(bed.ulQueue, static_cast<std::uint16_t>(n % 1024), p.bytes, p.hdrLen, p.dataLen)) continue;
    bed.nextUl = n + 1;
    bed.poster.setVrR(bed.ulQueue, (n + 1) % 1024);
    ++posted;
  }
  return posted;
}

// Sets the figures of one uplink iteration: `sent` in `seconds`, `delivered` counted by `got`.
template <typename Count>
void uplinkFigures(benchmark::State& state, Count got, const std::function<std::uint64_t()>& load) {
  double sent = 0, delivered = 0, seconds = 0;
  for (auto _ : state) {
    std::uint64_t before = got();
    auto start = Clock::now();
    std::uint64_t n = load();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    waitQuiet(got);
    double d = static_cast<double>(got() - before);
    state.SetIterationTime(d > 0 ? s * 1e5 / d : s);
    sent += static_cast<double>(n);
    delivered += d;
    seconds += s;
  }
  state.counters["delivered_per_s"] = delivered / seconds;
  state.counters["sent_per_s"] = sent / seconds;
  state.counters["lost_pct"] = sent > 0 ? 100.0 * (sent - delivered) / sent : 0;
}

void UlCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  static gtpusim::CountingReceiver sgw(kSgw);
  if (!bed.ok || !sgw.ok()) {
    state.SkipWithError("upcore did not start, refused the UE, or the SGW socket could not be bound");
    return;
  }
  auto pdus = ulPdus(bed, static_cast<std::size_t>(state.range(0)));
  double rate = static_cast<double>(state.range(1)) * 1000;
  uplinkFigures(state, [&] { return sgw.count(); }, [&] { return postUplink(bed, pdus, rate); });
}

void UlCapacity_baseline(benchmark::State& state) {
  static gtpusim::CountingReceiver bare(kBareUl);
  int fd = gtpusim::boundUdpSocket(kEnb, 0);  // where upcore sends from, another port
  if (!bare.ok() || fd < 0) {
    state.SkipWithError("a socket could not be made");
    if (fd >= 0) ::close(fd);
    return;
  }
  Bytes gpdu = gtpusim::gpdu(kUlTeid, Bytes(static_cast<std::size_t>(state.range(0)), 0x45));
  sockaddr_in to = gtpusim::socketAddress(kBareUl, 2152);
  double rate = static_cast<double>(state.range(1)) * 1000;
  uplinkFigures(state, [&] { return bare.count(); }, [&] {
    auto start = Clock::now(), end = start + kLoad;
    std::uint64_t sent = 0;
    while (Clock::now() < end) {
      if (rate > 0 && Clock::now() < start + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(static_cast<double>(sent) / rate)))
        continue;
      if (::sendto(fd, gpdu.data(), gpdu.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) ++sent;
    }
    return sent;
  });
  ::close(fd);
}

void ulRates(benchmark::internal::Benchmark* b) {
  for (int payload : {64, 1400})
    for (int kpps : {0, 100}) b->Args({payload, kpps});
  b->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
}

void rates(benchmark::internal::Benchmark* b) {
  for (int payload : {64, 1400}) {
    for (int kpps : {0, 200, 400}) b->Args({payload, kpps, 3});
    b->Args({payload, 0, 6});
  }
  b->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(DlCapacity_project)->Apply(rates);
BENCHMARK(DlCapacity_baseline)->Apply(rates);
BENCHMARK(UlCapacity_project)->Apply(ulRates);
BENCHMARK(UlCapacity_baseline)->Apply(ulRates);

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
