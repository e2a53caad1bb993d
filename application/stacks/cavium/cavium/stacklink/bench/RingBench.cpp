// Messages per second and one-way latency (p50/p99) between two processes: through one
// link ring (cellcore's transmitter, a polling consumer like the firmware's) against a plain
// single-producer single-consumer queue in shared memory with native atomics.
//
// Each run forks a consumer process that shares the arena. The producer stamps every message
// with the monotonic clock, which both processes read alike; the consumer records
// now - stamp. "Burst" sends back to back (throughput); "PingPong" waits for each message
// to be taken before sending the next (latency without queueing).
//
// Both queues carry the same message (signal and length in a 4-byte slot header, then the
// payload) to a consumer that spins on the queue without ever sleeping. Latency and
// throughput between two processors of this virtual machine depend mostly on where the
// hypervisor has put them (one run can be three times another, so that two separate runs
// compare placements rather than queues), so each run carries both queues, through the same
// two processes, in alternating blocks of kBlock messages, and reports the figures of both:
// the link ring's (the project) as p50_ns, p99_ns and link_msgs_per_s, the plain queue's (the
// baseline) as plain_*, and their ratios p50_ratio, p99_ratio (link / plain, lower is better)
// and rate_ratio (link / plain, higher is better).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"

namespace {

using namespace Cavium;

constexpr std::size_t kSamples = 1 << 20;
// Messages in a row on one queue in the interleaved ping-pong: a block lasts a fraction of a
// millisecond (the placement holds far longer), and the first message of a block, which
// finds the queue's lines cold, is one in 1024, below the 1 % the p99 looks at.
constexpr std::uint64_t kBlock = 1024;

std::uint64_t nowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Shared between producer and consumer.
struct Control {
  alignas(64) std::atomic<std::uint32_t> stop;
  alignas(64) std::atomic<std::uint64_t> consumed;
  std::uint64_t latencyNs[kSamples];
  std::uint64_t takenNs[kSamples];  // when the consumer took each message
};

// The baseline: a plain SPSC queue of fixed 2052-byte slots with native atomic indices.
struct PlainQueue {
  static constexpr std::uint32_t kSlots = 192;
  alignas(64) std::atomic<std::uint32_t> head;  // next slot to write
  alignas(64) std::atomic<std::uint32_t> tail;  // next slot to read
  alignas(64) unsigned char slots[kSlots][2052];
};

struct Shared {
  Control* control = nullptr;
  PlainQueue* queue = nullptr;
  unsigned char* ring = nullptr;  // header of the link ring toward core 2, sector 0
};

// The link's platform record, as the firmware-simulator set-up gives it (no datastore here).
class BenchPlatform : public PlatformConfigBase {
 public:
  GBL::CmnResult getPlatformConfig(PlatformConfig& config) override {
    config.platformType = 1;
    config.numberOfSectors = 1;
    return GBL::RESULT_SUCCESS;
  }
};

Shared& shared() {
  static octeon::testing::ScopedArena arena(1ull << 30);
  static BenchPlatform platform;
  static Shared s = [] {
    PlatformConfigInterface::get().setCurrent(&platform);
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    log->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_OFF);
    log->setLogLevel(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_OFF);
    Shared out;
    out.control = static_cast<Control*>(cvmx_bootmem_alloc_named(sizeof(Control), 64, "bench-control"));
    out.queue = static_cast<PlainQueue*>(cvmx_bootmem_alloc_named(sizeof(PlainQueue), 64, "bench-plain-queue"));
    if (shmCoreBootmemConfig(shmTableTx[kEntryCore2], 1) == 0) out.ring = shmTableTx[kEntryCore2].header(0);
    return out;
  }();
  return s;
}

// Takes the message in `slot` (signal and length read as a receiver would) and records its
// one-way latency.
void record(Control* c, const unsigned char* slot, std::uint16_t signal, std::uint16_t length) {
  std::uint64_t stamp;
  std::memcpy(&stamp, slot + 4, sizeof stamp);
  benchmark::DoNotOptimize(signal);
  benchmark::DoNotOptimize(length);
  std::uint64_t n = c->consumed.load(std::memory_order_relaxed);
  const std::uint64_t now = nowNs();
  c->latencyNs[n % kSamples] = now - stamp;
  c->takenNs[n % kSamples] = now;
  c->consumed.store(n + 1, std::memory_order_release);
}

// One look at the link ring: takes and records a message if one is there.
bool takeLink(Shared s) {
  static const Ring::Geometry g{Ring::kSlotBytes, 192};
  unsigned char* slot = nullptr;
  if (!Ring::rxPending(s.ring) || Ring::rxTake(s.ring, g, &slot) != Ring::RxStatus::Taken) return false;
  record(s.control, slot, Ring::slotSignal(slot), Ring::slotLength(slot));
  return true;
}

// One look at the plain queue, alike.
bool takePlain(Shared s) {
  PlainQueue* q = s.queue;
  std::uint32_t tail = q->tail.load(std::memory_order_relaxed);
  if (tail == q->head.load(std::memory_order_acquire)) return false;
  std::uint16_t header[2];
  std::memcpy(header, q->slots[tail], sizeof header);
  record(s.control, q->slots[tail], header[0], header[1]);
  q->tail.store((tail + 1) % PlainQueue::kSlots, std::memory_order_release);
  return true;
}

enum class Queue { Link, Plain, Both };

// Which queue message `n` goes through: one of them, or alternating blocks of both.
bool onLink(Queue kind, std::uint64_t n) { return kind == Queue::Link || (kind == Queue::Both && (n / kBlock) % 2 == 0); }

// The consumer spins on the queue of the next message it expects.
[[noreturn]] void consume(Shared s, Queue kind) {
  while (s.control->stop.load(std::memory_order_acquire) == 0) {
    if (onLink(kind, s.control->consumed.load(std::memory_order_relaxed))) {
      takeLink(s);
    } else {
      takePlain(s);
    }
  }
  _exit(0);
}

bool sendPlain(PlainQueue* q, const unsigned char* payload, std::size_t len) {
  std::uint32_t head = q->head.load(std::memory_order_relaxed);
  std::uint32_t next = (head + 1) % PlainQueue::kSlots;
  if (next == q->tail.load(std::memory_order_acquire)) return false;
  const std::uint16_t header[2] = {0x7001, static_cast<std::uint16_t>(len)};
  std::memcpy(q->slots[head], header, sizeof header);
  std::memcpy(q->slots[head] + 4, payload, len);
  q->head.store(next, std::memory_order_release);
  return true;
}

bool sendLink(const unsigned char* payload, std::size_t len) {
  return shmMgrSendToCore2(0x7001, static_cast<unsigned short>(len), const_cast<unsigned char*>(payload), 0, nullptr, 0) ==
         GBL::RESULT_SUCCESS;
}

// The first two processors this process may use: producer and consumer are pinned to them,
// so that runs compare like with like.
bool pickProcessors(int& producer, int& consumer) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  producer = consumer = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && consumer < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (producer < 0) producer = cpu;
    else consumer = cpu;
  }
  return consumer >= 0;
}

void pinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

struct Percentiles {
  double p50 = 0, p99 = 0;
};

// Sets `prefix`p50_ns and `prefix`p99_ns from the latencies, and returns them.
Percentiles setPercentiles(benchmark::State& state, std::vector<std::uint64_t>& lat, const std::string& prefix) {
  Percentiles p;
  if (lat.empty()) return p;
  std::sort(lat.begin(), lat.end());
  const std::size_t n = lat.size();
  p.p50 = static_cast<double>(lat[n / 2]);
  p.p99 = static_cast<double>(lat[std::min(n - 1, n * 99 / 100)]);
  state.counters[prefix + "p50_ns"] = p.p50;
  state.counters[prefix + "p99_ns"] = p.p99;
  return p;
}

// p50 and p99 of the last kSamples messages; for both queues interleaved, the link ring's
// (p50_ns, p99_ns), the plain queue's (plain_p50_ns, plain_p99_ns) and their ratios
// (p50_ratio, p99_ratio: link / plain, lower is better).
void reportLatency(benchmark::State& state, Queue kind, const Control* c, std::uint64_t sent) {
  std::vector<std::uint64_t> link, plain;
  for (std::uint64_t m = sent > kSamples ? sent - kSamples : 0; m < sent; ++m) {
    (onLink(kind, m) ? link : plain).push_back(c->latencyNs[m % kSamples]);
  }
  const Percentiles l = setPercentiles(state, link, "");
  const Percentiles p = setPercentiles(state, plain, kind == Queue::Both ? "plain_" : "");
  if (kind == Queue::Both && p.p50 > 0 && p.p99 > 0) {
    state.counters["p50_ratio"] = l.p50 / p.p50;
    state.counters["p99_ratio"] = l.p99 / p.p99;
  }
}

// For both queues interleaved: messages per second of each (the consumer's time from the
// last message of one block to the last of the next, summed by queue, over the whole blocks
// among the last kSamples messages) as link_msgs_per_s, plain_msgs_per_s and rate_ratio
// (link / plain, higher is better).
void reportRates(benchmark::State& state, const Control* c, std::uint64_t sent) {
  const std::uint64_t first = (sent > kSamples ? sent - kSamples : 0) / kBlock + 1;  // first block with a predecessor
  const std::uint64_t end = sent / kBlock;                                            // blocks complete
  double ns[2] = {0, 0}, messages[2] = {0, 0};
  for (std::uint64_t b = first; b < end; ++b) {
    const std::uint64_t last = (b + 1) * kBlock - 1, before = b * kBlock - 1;
    const int link = onLink(Queue::Both, last) ? 1 : 0;
    ns[link] += static_cast<double>(c->takenNs[last % kSamples] - c->takenNs[before % kSamples]);
    messages[link] += kBlock;
  }
  if (ns[0] <= 0 || ns[1] <= 0) return;
  const double linkRate = messages[1] * 1e9 / ns[1], plainRate = messages[0] * 1e9 / ns[0];
  state.counters["link_msgs_per_s"] = linkRate;
  state.counters["plain_msgs_per_s"] = plainRate;
  state.counters["rate_ratio"] = linkRate / plainRate;
}

void run(benchmark::State& state, Queue kind, bool pingPong) {
  Shared s = shared();
  if (s.control == nullptr || s.queue == nullptr || s.ring == nullptr) {
    state.SkipWithError("cannot set up shared memory");
    return;
  }
  Ring::initHeader(s.ring, {Ring::kSlotBytes, 192});
  s.queue->head.store(0);
  s.queue->tail.store(0);
  s.control->stop.store(0);
  s.control->consumed.store(0);
  cpu_set_t saved;
  sched_getaffinity(0, sizeof saved, &saved);
  int producerCpu = -1, consumerCpu = -1;
  const bool pinned = pickProcessors(producerCpu, consumerCpu);
  pid_t child = fork();
  if (child == 0) {
    if (pinned) pinTo(consumerCpu);
    consume(s, kind);
  }
  if (pinned) pinTo(producerCpu);
  const std::size_t len = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> payload(len, 0x5A);
  std::uint64_t sent = 0;
  for (auto _ : state) {
    std::uint64_t stamp = nowNs();
    std::memcpy(payload.data(), &stamp, sizeof stamp);
    const bool link = onLink(kind, sent);
    while (!(link ? sendLink(payload.data(), len) : sendPlain(s.queue, payload.data(), len))) {
    }
    ++sent;
    if (pingPong) {
      while (s.control->consumed.load(std::memory_order_acquire) < sent) {
      }
    }
  }
  while (s.control->consumed.load(std::memory_order_acquire) < sent) {
  }
  s.control->stop.store(1, std::memory_order_release);
  waitpid(child, nullptr, 0);
  sched_setaffinity(0, sizeof saved, &saved);
  reportLatency(state, kind, s.control, sent);
  if (kind == Queue::Both && !pingPong) reportRates(state, s.control, sent);
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.SetBytesProcessed(static_cast<std::int64_t>(sent * len));
}

// Both queues in one run, alternating blocks: rate_ratio and p99_ratio are the figures to
// compare (the project, the link ring, over its baseline, the plain queue).
void BM_RingBurst(benchmark::State& state) { run(state, Queue::Both, false); }
void BM_RingPingPong(benchmark::State& state) { run(state, Queue::Both, true); }

BENCHMARK(BM_RingBurst)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_RingPingPong)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
