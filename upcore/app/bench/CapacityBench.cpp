// The real upcore program at capacity, beside a bare receiver in the same run.
//
//   DlCapacity_project: SGW sender sockets (sim/gtpu's load generator) send G-PDUs to the
//     upcore program (its own process, the full pools) -> TEID lookup -> PDCP (12-bit UM DRB,
//     EEA2) -> the downlink SDU queue in shared memory, drained by a core-2 reader in this
//     process (real-time priority 1, see Reader), which counts the PDUs. Flat out: what
//     upcore delivers is its capacity.
//   DlCapacity_baseline: the same load to a bare receiver thread reading batches of 32 with
//     recvmmsg and counting them (sim/gtpu's CountingReceiver).
//   DlBelowCapacity_project/_baseline: the same at a share (90 %) of upcore's capacity in this
//     run with the same payload and senders, to both: the median of the rates upcore delivered
//     in its flat-out rounds (the three repetitions of DlCapacity_project; when that case did
//     not run, three flat-out rounds measured first). A round slower than that median can
//     still lose datagrams at 90 % of it; they are counted, not left out.
//   UlCapacity_project: core 2 (this process; sim/uplane_ctrl's uplink load generator) posts
//     RLC AM PDUs of a second DRB (QCI 8, EEA2) into its uplink PDU queue as fast as upcore takes
//     them (at most 511 waiting) -> upcore's uplink task: RLC -> PDCP deciphering -> (UE, RB)
//     lookup -> a G-PDU to the SGW, where a CountingReceiver counts them.
//   UlCapacity_baseline: a plain loop sending the same G-PDUs one sendto each to a bare receiver.
//   UlBelowCapacity_project/_baseline: the same at 90 % of upcore's uplink capacity of the run
//     (the median of UlCapacity_project's rounds, as for the downlink).
//   BothBelowCapacity_project/_baseline: both directions at once, each at 90 % of upcore's
//     capacity of the run in that direction (3 senders downlink).
// Arguments: payload bytes; flat out (0) or the share of the capacity in percent; sender sockets
// (3 or 6). Each iteration is 400 ms of load. Time per iteration is the time per 100,000
// datagrams delivered while the load ran, so speed = project rate / baseline rate. Counters:
// datagrams delivered a second while the load ran and sent a second, lost_pct (sent but never
// delivered), cpu_ns_per_pdu (CPU time of the
// receiving side per datagram delivered: every upcore thread; the bare receiver's or the send
// loop's thread), for both directions dl_ and ul_ figures. The downlink cases through upcore
// also say where the lost ones went, in percent of what was sent, from the kernel's drop count
// of upcore's socket and upcore's own statistics (collected as cellcore collects them):
// lost_socket_pct (the socket's buffer was full), lost_pool_pct (pools short), lost_refused_pct
// (the downlink queue's admission: 15 or fewer free elements), lost_full_pct (the queue full at
// the put), lost_elsewhere_pct (the rest); and how long the programs could not run:
// upcore_wait_ms (upcore's threads runnable but not running), reader_wait_ms and
// reader_gap_max_us (core 2's reader; its longest pause between two reads).
// upcore's tasks run as the environment says (UPCORE_CPUS, ENB_RT_CLAMP; see upcore/README.md);
// UPCORE_BENCH_PROGRAM names another upcore program to run instead of this build's.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/gtpu/GtpuLoad.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/l2phy/core2/Core2.h"
#include "sim/uplane_ctrl/Story.h"
#include "sim/uplane_ctrl/UplaneCtrl.h"
#include "sim/uplane_ctrl/UplinkLoad.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "platform/octeon/BigEndian.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"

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

// The scheduler's figures of every thread of process `pid`, in nanoseconds: with `waited` the
// time they were runnable but did not run, else the CPU time they used.
std::uint64_t processSchedNs(pid_t pid, bool waited) {
  std::uint64_t total = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(folder + "/" + e->d_name + "/schedstat");
      std::uint64_t ran = 0, wait = 0;
      if (in >> ran >> wait) total += waited ? wait : ran;
    }
    ::closedir(d);
  }
  return total;
}

std::uint64_t processCpuNs(pid_t pid) { return processSchedNs(pid, false); }

std::uint64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// A counter that a reader thread raises until it is stopped. A read that finds nothing is
// followed by a pause of kIdlePause: a reader that never sleeps uses its whole CPU, and a
// real-time thread that does is stopped by the kernel for the rest of each second once it
// has run 95 % of it (kernel.sched_rt_runtime_us): 50 ms without a read, twelve times what
// the 2,048-deep downlink queue holds at capacity, which counted as upcore's loss.
class Reader {
 public:
  static constexpr auto kIdlePause = 20us;
  template <typename Body>
  void start(Body body) {
    thread_ = std::thread([this, body]() mutable {
      tid_ = static_cast<pid_t>(::gettid());
      auto last = Clock::now();
      while (!stop_.load(std::memory_order_relaxed)) {
        const std::uint64_t n = body();
        count_.fetch_add(n, std::memory_order_relaxed);
        if (n == 0) std::this_thread::sleep_for(kIdlePause);
        const auto now = Clock::now();
        const auto gap = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
        if (gap > maxGapNs_.load(std::memory_order_relaxed)) maxGapNs_.store(gap, std::memory_order_relaxed);
        last = now;
      }
    });
  }
  // The longest time between two reads of the queue since the call before, in nanoseconds.
  std::uint64_t takeMaxGapNs() { return maxGapNs_.exchange(0); }
  // The time the reader thread has waited to run (runnable, not running), in nanoseconds.
  std::uint64_t waitedNs() const {
    std::ifstream in("/proc/self/task/" + std::to_string(tid_) + "/schedstat");
    std::uint64_t ran = 0, waited = 0;
    in >> ran >> waited;
    return waited;
  }
  ~Reader() { stop(); }
  // Real-time priority 1 where the system grants it: core 2 has its core to itself, and a
  // reader preempted for a few milliseconds on a loaded machine lets the 2,048-deep downlink
  // queue fill, which would count as upcore's loss.
  void realTime() {
    sched_param p{};
    p.sched_priority = 1;
    pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &p);
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t count() const { return count_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> maxGapNs_{0};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// upcore with one UE (SRB1, SRB2, a 12-bit UM DRB of QCI 9 with EEA2) and its tunnel, and
// core 2's reader of the DRB's downlink queue.
struct UpcoreBed {
  octeon::testing::ScopedArena arena{2ull << 30};
  enbtest::TempRoot root;
  std::unique_ptr<enbtest::PeerProcess> upcore;
  l2phy::Core2 core2;
  l2phy::Core2 poster;  // the uplink side, used by one thread at a time
  std::unique_ptr<uplanectrl::UplinkLoad> uplink;
  Reader drained;
  bool ok = false;

  UpcoreBed() {
    if (!arena.ok() || !root.ok() || !root.makeDir("/var/log") ||
        !root.writeScript("/bin/fprintenv", "case \"$1\" in gtpip) echo " + upcoretest::dotted(kEnb) + " ;; esac\n"))
      return;
    upcore = std::make_unique<enbtest::PeerProcess>(program(), std::vector<std::string>{});
    if (!waitFor([&] { return core2.attach(); }, 120s)) return;
    uplanectrl::UplaneCtrl ctrl;
    if (!ctrl.attach() || !poster.attach()) return;
    unsigned char* ulQueue = poster.ulDrbQueue(kUe, kUlQci);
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
    uplink = std::make_unique<uplanectrl::UplinkLoad>(poster, ulQueue, kUlRb, s.kUpEnc);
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
    drained.realTime();
  }
  // The program measured: UPCORE_BENCH_PROGRAM when set (an older build, to set two builds
  // side by side), else the upcore of this build.
  static std::string program() {
    const char* other = std::getenv("UPCORE_BENCH_PROGRAM");
    return other != nullptr && *other != '\0' ? other : UPCORE_PATH;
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

// ---- where upcore's downlink loses what it loses ----

// How many datagrams the kernel dropped at the UDP socket bound to `address`:2152 (the last
// column of /proc/net/udp; the address is printed as the bytes of the network-order word).
std::uint64_t socketDrops(std::uint32_t address) {
  char local[16];
  std::snprintf(local, sizeof local, "%08X:0868", htonl(address));
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, at, field;
    fields >> slot >> at;
    if (at != local) continue;
    while (fields >> field) {
    }
    return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// upcore's statistics as cellcore collects them: a state word set to 1 is answered with 2 by
// the main task once the counters are copied. The PDCP block's counters run on; the per-QCI
// record is cleared by each collection.
class UpcoreStats {
 public:
  bool attach() {
    stats_ = upcore::findBlock(L2Stats::Blocks::kStatsName, L2Stats::Blocks::kStatsBytes);
    perf_ = upcore::findBlock(L2Stats::Blocks::kPerfName, L2Stats::Blocks::kPerfBytes);
    return stats_ != nullptr && perf_ != nullptr;
  }
  // PDCP counter at byte `offset` of upcore's global block (0 when it did not answer).
  std::uint32_t pdcp(unsigned offset) const { return octeon::loadBe32(pdcp_ + offset); }
  std::uint32_t rlc(unsigned word) const { return octeon::loadBe32(rlc_ + 4 * word); }
  // Per-QCI word `word` counted since the collection before.
  std::uint32_t qci(unsigned word) const { return octeon::loadBe32(qci_ + 4 * word); }
  // Collects both records; false when upcore did not answer within 5 s.
  bool collect() {
    if (stats_ == nullptr || !answered(stats_ + L2Stats::Blocks::kCore1State)) return false;
    std::memcpy(pdcp_, stats_ + 56, sizeof pdcp_);
    std::memcpy(rlc_, stats_ + 472, sizeof rlc_);
    octeon::storeBe32Release(stats_ + L2Stats::Blocks::kCore1State, L2Stats::Blocks::kIdle);
    if (!answered(perf_ + 4)) return false;
    std::memcpy(qci_, perf_ + 396, sizeof qci_);
    octeon::storeBe32Release(perf_ + 4, 0);
    return true;
  }

 private:
  static bool answered(unsigned char* state) {
    octeon::storeBe32Release(state, L2Stats::Blocks::kCollect);
    return waitFor([state] { return octeon::loadBe32Acquire(state) == L2Stats::Blocks::kCollected; }, 5s);
  }
  unsigned char* stats_ = nullptr;
  unsigned char* perf_ = nullptr;
  unsigned char pdcp_[upcore::kPdcpStatsBytes] = {};
  unsigned char rlc_[40] = {};
  unsigned char qci_[81 * 4] = {};
};

// What became of the datagrams of one round on their way through upcore, as upcore and the
// kernel counted them: dropped at the socket, dropped for short pools, refused by the
// downlink queue's admission (counted in the per-QCI received SDUs only), refused by a full
// queue, queued.
// With them, how long the programs could not run: upcore's threads and core 2's reader
// waiting for a CPU (summed), and the reader's longest pause between two reads of the queue
// (2,048 elements hold about 4 ms of the downlink at capacity).
struct DlFate {
  double socket = 0, noBuffer = 0, refused = 0, queueFull = 0, queued = 0;
  double upcoreWaitNs = 0, readerWaitNs = 0, readerMaxGapNs = 0;
  void add(const DlFate& o) {
    socket += o.socket, noBuffer += o.noBuffer, refused += o.refused, queueFull += o.queueFull, queued += o.queued;
    upcoreWaitNs += o.upcoreWaitNs, readerWaitNs += o.readerWaitNs;
    readerMaxGapNs = std::max(readerMaxGapNs, o.readerMaxGapNs);
  }
};

class DlFateMeter {
 public:
  DlFateMeter(UpcoreStats& stats, unsigned qci, Reader& reader, pid_t upcore)
      : stats_(stats), qci_(qci), reader_(reader), upcore_(upcore) {}
  bool start() {
    drops_ = socketDrops(kEnb);
    upcoreWait_ = processSchedNs(upcore_, true);
    readerWait_ = reader_.waitedNs();
    reader_.takeMaxGapNs();
    if (!stats_.collect()) return false;  // clears the per-QCI record
    before_ = {stats_.pdcp(upcore::kDlNoBufferDrop), stats_.pdcp(upcore::kDlSduRecv), stats_.rlc(upcore::kRlcUmDlFull),
               stats_.rlc(upcore::kRlcUmDlPut)};
    return true;
  }
  // The round's fates since start(); false when upcore did not answer.
  bool finish(DlFate& fate) {
    if (!stats_.collect()) return false;
    fate.socket = static_cast<double>(socketDrops(kEnb) - drops_);
    fate.upcoreWaitNs = static_cast<double>(processSchedNs(upcore_, true) - upcoreWait_);
    fate.readerWaitNs = static_cast<double>(reader_.waitedNs() - readerWait_);
    fate.readerMaxGapNs = static_cast<double>(reader_.takeMaxGapNs());
    fate.noBuffer = stats_.pdcp(upcore::kDlNoBufferDrop) - before_[0];
    const std::uint32_t admitted = stats_.pdcp(upcore::kDlSduRecv) - before_[1];
    fate.refused = static_cast<double>(stats_.qci(10 + qci_)) - admitted;
    fate.queueFull = stats_.rlc(upcore::kRlcUmDlFull) - before_[2];
    fate.queued = stats_.rlc(upcore::kRlcUmDlPut) - before_[3];
    return true;
  }

 private:
  UpcoreStats& stats_;
  unsigned qci_;
  Reader& reader_;
  pid_t upcore_;
  std::uint64_t drops_ = 0, upcoreWait_ = 0, readerWait_ = 0;
  std::array<std::uint32_t, 4> before_{};
};

// A receiving side: how many datagrams it has delivered, and the CPU time it has used.
// With `fate`, upcore's own counts of the rounds are taken too.
struct Receiver {
  std::function<std::uint64_t()> delivered;
  std::function<std::uint64_t()> cpuNs;
  DlFateMeter* fate = nullptr;
};

// The figures of one direction over a case's iterations.
struct Tally {
  double sent = 0, delivered = 0, during = 0, seconds = 0, cpuNs = 0;
  bool counted = false;  // `fate` holds upcore's counts of every round
  DlFate fate;
  // Delivered while the load ran: what was still queued when it stopped (the socket's buffer,
  // the downlink queue) and was delivered after is not the receiver's rate.
  double rate() const { return seconds > 0 ? during / seconds : 0; }
  void report(benchmark::State& state, const std::string& prefix = "") const {
    state.counters[prefix + "delivered_per_s"] = rate();
    state.counters[prefix + "sent_per_s"] = seconds > 0 ? sent / seconds : 0;
    state.counters[prefix + "lost_pct"] = sent > 0 ? 100.0 * (sent - delivered) / sent : 0;
    if (cpuNs > 0 && delivered > 0) state.counters[prefix + "cpu_ns_per_pdu"] = cpuNs / delivered;
    if (!counted || sent == 0) return;
    // Where the lost ones went, in percent of what was sent; "elsewhere": queued but not
    // delivered, or not counted by upcore at all.
    auto pct = [&](double n) { return 100.0 * n / sent; };
    state.counters[prefix + "lost_socket_pct"] = pct(fate.socket);
    state.counters[prefix + "lost_pool_pct"] = pct(fate.noBuffer);
    state.counters[prefix + "lost_refused_pct"] = pct(fate.refused);
    state.counters[prefix + "lost_full_pct"] = pct(fate.queueFull);
    state.counters[prefix + "lost_elsewhere_pct"] =
        pct(sent - delivered - fate.socket - fate.noBuffer - fate.refused - fate.queueFull);
    state.counters[prefix + "upcore_wait_ms"] = fate.upcoreWaitNs / 1e6;
    state.counters[prefix + "reader_wait_ms"] = fate.readerWaitNs / 1e6;
    state.counters[prefix + "reader_gap_max_us"] = fate.readerMaxGapNs / 1e3;
  }
};

// One round: `load` sends (returning how many and for how long), then the receiver is waited
// for until it stops moving. Adds the round to `tally`; returns what it delivered while the
// load ran.
double round(Tally& tally, const Receiver& rx, const std::function<std::pair<std::uint64_t, double>()>& load) {
  const bool counting = rx.fate != nullptr && rx.fate->start() && (tally.sent == 0 || tally.counted);
  const std::uint64_t before = rx.delivered(), cpuBefore = rx.cpuNs ? rx.cpuNs() : 0;
  auto [sent, seconds] = load();
  const double during = static_cast<double>(rx.delivered() - before);
  waitQuiet(rx.delivered);
  DlFate fate;
  tally.counted = counting && rx.fate->finish(fate);
  tally.fate.add(fate);
  tally.sent += static_cast<double>(sent);
  tally.delivered += static_cast<double>(rx.delivered() - before);
  tally.during += during;
  tally.seconds += seconds;
  if (rx.cpuNs) tally.cpuNs += static_cast<double>(rx.cpuNs() - cpuBefore);
  return during;
}

// ---- downlink ----

gtpusim::LoadPlan dlPlan(std::uint32_t to, std::size_t payload, unsigned senders, double perSecond) {
  gtpusim::LoadPlan plan;
  plan.from = kSgw;
  plan.senders = senders;
  plan.to = to;
  plan.teids = {kTeid};
  plan.payload = payload;
  plan.perSecond = perSecond;
  plan.duration = kLoad;
  return plan;
}

std::function<std::pair<std::uint64_t, double>()> dlLoad(const gtpusim::LoadPlan& plan, bool& ok) {
  return [plan, &ok] {
    gtpusim::LoadResult r = gtpusim::sendLoad(plan);
    ok = ok && r.ok;
    return std::make_pair(r.sent, r.seconds);
  };
}

// upcore's counts of the bench's downlink bearer (QCI 9); null when its statistics blocks
// are not there.
DlFateMeter* dlFate(UpcoreBed& bed) {
  static UpcoreStats stats;
  static DlFateMeter meter(stats, 9, bed.drained, bed.upcore->pid());
  static const bool ok = stats.attach();
  return ok ? &meter : nullptr;
}

Receiver upcoreDl(UpcoreBed& bed) {
  pid_t pid = bed.upcore->pid();
  return {[&bed] { return bed.drained.count(); }, [pid] { return processCpuNs(pid); }, dlFate(bed)};
}

gtpusim::CountingReceiver& bareDl() {
  static gtpusim::CountingReceiver bare(kBare);
  return bare;
}

Receiver bareDlReceiver() {
  return {[] { return bareDl().count(); }, [] { return bareDl().cpuNs(); }};
}

// upcore's downlink rates flat out in this run, per (payload, senders): the median is its capacity.
std::map<std::pair<std::int64_t, std::int64_t>, std::vector<double>>& dlRates() {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::vector<double>> rates;
  return rates;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool upcoreReady(benchmark::State& state, UpcoreBed& bed) {
  if (!bed.ok) state.SkipWithError("upcore did not start or refused the UE");
  return bed.ok;
}

// Runs the case's iterations of a downlink load; sets the figures. False when a sender
// socket could not be bound.
bool runDl(benchmark::State& state, const Receiver& rx, const gtpusim::LoadPlan& plan, Tally& tally) {
  bool ok = true;
  auto load = dlLoad(plan, ok);
  for (auto _ : state) {
    const double seconds = tally.seconds;
    const double n = round(tally, rx, load);
    const double s = tally.seconds - seconds;
    state.SetIterationTime(n > 0 ? s * 1e5 / n : s);
  }
  if (!ok) {
    state.SkipWithError("a sender socket could not be bound");
    return false;
  }
  tally.report(state);
  return true;
}

void DlCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!upcoreReady(state, bed)) return;
  Tally tally;
  auto plan = dlPlan(kEnb, static_cast<std::size_t>(state.range(0)), static_cast<unsigned>(state.range(2)), 0);
  if (runDl(state, upcoreDl(bed), plan, tally)) dlRates()[{state.range(0), state.range(2)}].push_back(tally.rate());
}

bool bareReady(benchmark::State& state) {
  if (!bareDl().ok()) state.SkipWithError("the bare receiver's socket could not be bound");
  return bareDl().ok();
}

void DlCapacity_baseline(benchmark::State& state) {
  if (!bareReady(state)) return;
  Tally tally;
  runDl(state, bareDlReceiver(), dlPlan(kBare, static_cast<std::size_t>(state.range(0)), static_cast<unsigned>(state.range(2)), 0),
        tally);
}

constexpr int kCapacityRounds = 3;  // as many as DlCapacity's repetitions

// upcore's downlink capacity of this run with `payload` and `senders`, measured now with three
// flat-out loads when no DlCapacity_project case has.
double dlCapacity(UpcoreBed& bed, std::size_t payload, unsigned senders) {
  auto& rates = dlRates()[{static_cast<std::int64_t>(payload), senders}];
  const bool measure = rates.empty();
  for (int i = 0; measure && i < kCapacityRounds; ++i) {
    Tally tally;
    bool ok = true;
    round(tally, upcoreDl(bed), dlLoad(dlPlan(kEnb, payload, senders, 0), ok));
    if (ok) rates.push_back(tally.rate());
  }
  return median(rates);
}

double share(benchmark::State& state) { return static_cast<double>(state.range(1)) / 100.0; }

void DlBelowCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!upcoreReady(state, bed)) return;
  const auto payload = static_cast<std::size_t>(state.range(0));
  const auto senders = static_cast<unsigned>(state.range(2));
  Tally tally;
  runDl(state, upcoreDl(bed), dlPlan(kEnb, payload, senders, share(state) * dlCapacity(bed, payload, senders)), tally);
}

void DlBelowCapacity_baseline(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!upcoreReady(state, bed) || !bareReady(state)) return;
  const auto payload = static_cast<std::size_t>(state.range(0));
  const auto senders = static_cast<unsigned>(state.range(2));
  Tally tally;
  runDl(state, bareDlReceiver(), dlPlan(kBare, payload, senders, share(state) * dlCapacity(bed, payload, senders)), tally);
}

// ---- uplink ----

gtpusim::CountingReceiver& sgwCounter() {
  static gtpusim::CountingReceiver sgw(kSgw);
  return sgw;
}

gtpusim::CountingReceiver& bareUl() {
  static gtpusim::CountingReceiver bare(kBareUl);
  return bare;
}

Receiver upcoreUl(UpcoreBed& bed) {
  pid_t pid = bed.upcore->pid();
  return {[] { return sgwCounter().count(); }, [pid] { return processCpuNs(pid); }};
}

// The uplink load through upcore: core 2 posts for one load time.
std::function<std::pair<std::uint64_t, double>()> ulLoad(UpcoreBed& bed, std::size_t payload, double perSecond) {
  return [&bed, payload, perSecond] {
    auto start = Clock::now();
    std::uint64_t n = bed.uplink->run(payload, perSecond, kLoad);
    return std::make_pair(n, std::chrono::duration<double>(Clock::now() - start).count());
  };
}

// The plain send loop: the same G-PDUs, one sendto each, from its own socket to the bare
// receiver, for one load time at `perSecond` (0: flat out). Its CPU time goes to `cpuNs`.
class PlainSender {
 public:
  explicit PlainSender(std::size_t payload)
      : fd_(gtpusim::boundUdpSocket(kEnb, 0)), gpdu_(gtpusim::gpdu(kUlTeid, Bytes(payload, 0x45))),
        to_(gtpusim::socketAddress(kBareUl, 2152)) {}
  ~PlainSender() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0 && bareUl().ok(); }
  std::pair<std::uint64_t, double> run(double perSecond) {
    const std::uint64_t cpu = threadCpuNs();
    const auto start = Clock::now(), end = start + kLoad;
    std::uint64_t sent = 0;
    while (Clock::now() < end) {
      if (perSecond > 0 && Clock::now() < start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(static_cast<double>(sent) / perSecond)))
        continue;
      if (::sendto(fd_, gpdu_.data(), gpdu_.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) > 0) ++sent;
    }
    cpuNs += threadCpuNs() - cpu;
    return {sent, std::chrono::duration<double>(Clock::now() - start).count()};
  }
  std::atomic<std::uint64_t> cpuNs{0};

 private:
  int fd_;
  Bytes gpdu_;
  sockaddr_in to_;
};

std::map<std::int64_t, std::vector<double>>& ulRates() {
  static std::map<std::int64_t, std::vector<double>> rates;
  return rates;
}

void runUl(benchmark::State& state, const Receiver& rx, const std::function<std::pair<std::uint64_t, double>()>& load,
           Tally& tally) {
  for (auto _ : state) {
    const double seconds = tally.seconds;
    const double n = round(tally, rx, load);
    const double s = tally.seconds - seconds;
    state.SetIterationTime(n > 0 ? s * 1e5 / n : s);
  }
  tally.report(state);
}

bool ulReady(benchmark::State& state, UpcoreBed& bed) {
  if (!upcoreReady(state, bed)) return false;
  if (!sgwCounter().ok()) state.SkipWithError("the SGW socket could not be bound");
  return sgwCounter().ok();
}

void UlCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!ulReady(state, bed)) return;
  Tally tally;
  runUl(state, upcoreUl(bed), ulLoad(bed, static_cast<std::size_t>(state.range(0)), 0), tally);
  ulRates()[state.range(0)].push_back(tally.rate());
}

// upcore's uplink capacity of this run with `payload` (measured now with three flat-out
// loads when no UlCapacity_project case has).
double ulCapacity(UpcoreBed& bed, std::size_t payload) {
  auto& rates = ulRates()[static_cast<std::int64_t>(payload)];
  const bool measure = rates.empty();
  for (int i = 0; measure && i < kCapacityRounds; ++i) {
    Tally tally;
    round(tally, upcoreUl(bed), ulLoad(bed, payload, 0));
    rates.push_back(tally.rate());
  }
  return median(rates);
}

void plainUl(benchmark::State& state, double perSecond) {
  PlainSender sender(static_cast<std::size_t>(state.range(0)));
  if (!sender.ok()) {
    state.SkipWithError("a socket could not be made");
    return;
  }
  Tally tally;
  // At a set rate the loop spins between sends: its CPU time then says nothing.
  std::function<std::uint64_t()> cpu;
  if (perSecond == 0) cpu = [&sender] { return sender.cpuNs.load(); };
  runUl(state, {[] { return bareUl().count(); }, cpu}, [&sender, perSecond] { return sender.run(perSecond); }, tally);
}

void UlCapacity_baseline(benchmark::State& state) { plainUl(state, 0); }

void UlBelowCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!ulReady(state, bed)) return;
  const auto payload = static_cast<std::size_t>(state.range(0));
  Tally tally;
  runUl(state, upcoreUl(bed), ulLoad(bed, payload, share(state) * ulCapacity(bed, payload)), tally);
}

void UlBelowCapacity_baseline(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!ulReady(state, bed)) return;
  plainUl(state, share(state) * ulCapacity(bed, static_cast<std::size_t>(state.range(0))));
}

// ---- both directions at once ----

// Runs the downlink load on a thread of its own while the uplink load runs on this one.
void runBoth(benchmark::State& state, const Receiver& dlRx, const std::function<std::pair<std::uint64_t, double>()>& dl,
             const Receiver& ulRx, const std::function<std::pair<std::uint64_t, double>()>& ul) {
  Tally dlTally, ulTally;
  for (auto _ : state) {
    const double before = dlTally.during + ulTally.during, seconds = ulTally.seconds;
    std::thread down([&] { round(dlTally, dlRx, dl); });
    round(ulTally, ulRx, ul);
    down.join();
    const double n = dlTally.during + ulTally.during - before, s = ulTally.seconds - seconds;
    state.SetIterationTime(n > 0 ? s * 1e5 / n : s);
  }
  dlTally.report(state, "dl_");
  ulTally.report(state, "ul_");
}

void BothBelowCapacity_project(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!ulReady(state, bed)) return;
  const auto payload = static_cast<std::size_t>(state.range(0));
  const double dlRate = share(state) * dlCapacity(bed, payload, 3), ulRate = share(state) * ulCapacity(bed, payload);
  bool ok = true;
  // The CPU figures of one process cover both directions: left out.
  runBoth(state, {[&bed] { return bed.drained.count(); }, nullptr, dlFate(bed)}, dlLoad(dlPlan(kEnb, payload, 3, dlRate), ok),
          {[] { return sgwCounter().count(); }, nullptr}, ulLoad(bed, payload, ulRate));
}

void BothBelowCapacity_baseline(benchmark::State& state) {
  UpcoreBed& bed = upcoreBed();
  if (!ulReady(state, bed) || !bareReady(state)) return;
  const auto payload = static_cast<std::size_t>(state.range(0));
  const double dlRate = share(state) * dlCapacity(bed, payload, 3), ulRate = share(state) * ulCapacity(bed, payload);
  PlainSender sender(payload);
  bool ok = true;
  runBoth(state, {[] { return bareDl().count(); }, nullptr}, dlLoad(dlPlan(kBare, payload, 3, dlRate), ok),
          {[] { return bareUl().count(); }, nullptr}, [&sender, ulRate] { return sender.run(ulRate); });
}

void manual(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
}

void dlFlatOut(benchmark::internal::Benchmark* b) {
  for (int senders : {3, 6})
    for (int payload : {64, 1400}) b->Args({payload, 0, senders});
  manual(b);
}

void dlBelow(benchmark::internal::Benchmark* b) {
  for (int senders : {3, 6})
    for (int payload : {64, 1400}) b->Args({payload, 90, senders});
  manual(b);
}

void ulFlatOut(benchmark::internal::Benchmark* b) {
  for (int payload : {64, 1400}) b->Args({payload, 0});
  manual(b);
}

void below(benchmark::internal::Benchmark* b) {
  for (int payload : {64, 1400}) b->Args({payload, 90});
  manual(b);
}

}  // namespace

BENCHMARK(DlCapacity_project)->Apply(dlFlatOut);
BENCHMARK(DlCapacity_baseline)->Apply(dlFlatOut);
BENCHMARK(DlBelowCapacity_project)->Apply(dlBelow);
BENCHMARK(DlBelowCapacity_baseline)->Apply(dlBelow);
BENCHMARK(UlCapacity_project)->Apply(ulFlatOut);
BENCHMARK(UlCapacity_baseline)->Apply(ulFlatOut);
BENCHMARK(UlBelowCapacity_project)->Apply(below);
BENCHMARK(UlBelowCapacity_baseline)->Apply(below);
BENCHMARK(BothBelowCapacity_project)->Apply(below);
BENCHMARK(BothBelowCapacity_baseline)->Apply(below);

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
