#pragma once
// The conditions the attach benchmarks run under, set from their command line before Google
// Benchmark reads it:
//
//   --background_load=N  N busy threads beside the measurement, at ordinary priority
//                        (SCHED_OTHER, nice 0, set explicitly, so that no spinning thread
//                        ever runs at a real-time priority), thread i pinned to the i-th CPU
//                        the process may use (round robin): load that anyone can reproduce.
//                        Default 0.
//   --realtime=P         the standing a board gives the cell (default 40, 0: none). The
//                        program's main thread runs at SCHED_FIFO P, so that what it starts
//                        inherits it, as the threads of a cellcore started at that priority
//                        do: the broker client's reader and delivery threads, the servers
//                        (nats-server, redis-server: part of the system on a board), the
//                        layer-2/PHY simulator (a stand-in for the firmware's own cores) and
//                        the simulated controllers' threads (a stand-in for a separate
//                        machine). The cell's own threads keep their explicit priorities
//                        (reactor 3 at 40, the ring reader at 45). None of these threads
//                        spins without bound: each blocks or sleeps between messages (a
//                        thread waiting for the datastore's answer watches its socket for
//                        at most 150 us before it sleeps). When the priority
//                        is 0, refused (not permitted) or ENB_RT_CLAMP=1 is set, nothing runs
//                        at a real-time priority (ENB_RT_CLAMP=1 is set for the cell's
//                        explicit ones too). With the standing, nats-server runs its Go
//                        runtime on at most 2 CPUs at once (GOMAXPROCS=2 unless the
//                        environment sets it): the runtime's idle workers and the threads
//                        that look for work spin for a while before they park, and at a
//                        real-time priority they would take every CPU the cell's threads of
//                        the same priority wait for.
//
// Both go into the benchmark's context ("background_load", "realtime").
//
//   int main(int argc, char** argv) {
//     enbbench::Conditions conditions(argc, argv);   // first: the servers start later
//     benchmark::Initialize(&argc, argv); ...
//   }

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace enbbench {

// Takes every "<flag>N" (flag with its '=') out of argv, Google Benchmark refusing flags it
// does not know, and returns the last N; `fallback` when there is none, 0 when N is not a
// number of at most 4096.
inline unsigned takeOption(int& argc, char** argv, const char* flag, unsigned fallback) {
  const std::size_t length = std::strlen(flag);
  unsigned n = fallback;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, length) == 0) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(argv[i] + length, &end, 10);
      n = (end != argv[i] + length && *end == '\0' && v <= 4096) ? static_cast<unsigned>(v) : 0;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return n;
}

// N busy threads at ordinary priority until the object goes.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(unsigned threads) {
    benchmark::AddCustomContext("background_load", std::to_string(threads) + " busy threads, SCHED_OTHER");
    const std::vector<int> cpus = allowedCpus();
    for (unsigned i = 0; i < threads; ++i) {
      const int cpu = cpus.empty() ? -1 : cpus[i % cpus.size()];
      threads_.emplace_back([this, cpu] { spin(cpu); });
    }
  }
  ~BackgroundLoad() {
    stop_.store(true, std::memory_order_relaxed);
    for (auto& t : threads_) t.join();
  }
  BackgroundLoad(const BackgroundLoad&) = delete;
  BackgroundLoad& operator=(const BackgroundLoad&) = delete;

 private:
  static std::vector<int> allowedCpus() {
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) out.push_back(c);
    }
    return out;
  }

  void spin(int cpu) {
    sched_param ordinary{};
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary) != 0) return;  // never spin at RT
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      (void)pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    volatile std::uint64_t work = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      for (int i = 0; i < 4096; ++i) work = work + 1;
    }
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The calling thread at SCHED_FIFO `priority` (see --realtime above).
class RealTimeStanding {
 public:
  explicit RealTimeStanding(unsigned priority) {
    const char* clamp = std::getenv("ENB_RT_CLAMP");
    std::string what = "none";
    if (clamp != nullptr && std::strcmp(clamp, "1") == 0) {
      what = "none (ENB_RT_CLAMP=1)";
    } else if (priority > 0) {
      sched_param param{};
      param.sched_priority = static_cast<int>(priority);
      granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
      what = granted_ ? "SCHED_FIFO " + std::to_string(priority) : "none (SCHED_FIFO not permitted)";
    }
    if (!granted_) setenv("ENB_RT_CLAMP", "1", 1);  // the cell's explicit priorities too
    if (granted_) setenv("GOMAXPROCS", "2", 0);     // nats-server's runtime (see above)
    benchmark::AddCustomContext("realtime", what);
  }
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

// Both, from the command line: the load's threads start first, at ordinary priority.
class Conditions {
 public:
  Conditions(int& argc, char** argv)
      : load_(takeOption(argc, argv, "--background_load=", 0)), standing_(takeOption(argc, argv, "--realtime=", 40)) {}
  bool realTime() const { return standing_.granted(); }

 private:
  BackgroundLoad load_;
  RealTimeStanding standing_;
};

}  // namespace enbbench
