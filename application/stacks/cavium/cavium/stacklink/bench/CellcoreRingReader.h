#pragma once
// What the benchmarks of the ring reader as cellcore runs it share.
//
// The ring reader's consumer: the RRC lower adapter of production (LinkRrcLowerProd) copies
// each signal into a message from the memory service and posts it to the RRC lower channel of
// a running scheduler; a reactor thread takes each message, reads its body (the RRC lower
// module decodes it) and frees it.
//
// Where the threads run (`ReaderPlacement`): with two processors the ring reader (the measuring
// thread) has one of its own, while the reactor and the trace's sender share the other; with
// one, all share it and the ring reader runs at real-time priority 45 above them, as in
// cellcore, so they run in its pauses.
//
// The bodies of the uplink signals measured: the 5-byte record {0, UE u16, data length u16}
// the CCCH and PDCP data indications begin with, then their data.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"

namespace ringbench {

// A CCCH or PDCP data indication's body of `bytes` bytes (5 or more): the record for UE 70,
// then bytes - 5 bytes of data.
inline std::vector<unsigned char> uplinkBody(std::uint16_t bytes) {
  std::vector<unsigned char> body(bytes, 0x5A);
  const auto data = static_cast<std::uint16_t>(bytes - 5);
  body[0] = 0, body[1] = 0, body[2] = 70;
  body[3] = static_cast<unsigned char>(data >> 8), body[4] = static_cast<unsigned char>(data);
  return body;
}

// The RRC lower channel on reactor 3, served by a reactor thread of ordinary priority, with
// the production adapter current on the RRC lower facade.
class RunningRrcLower {
 public:
  RunningRrcLower() {
    auto& facade = Cavium::LinkRrcLowerInterface::get();
    if (facade.current() != facade.production()) {
      error_ = "the RRC lower facade is not the production adapter";
    } else if (SysSchedule::resetTables() != GBL::RESULT_SUCCESS) {
      error_ = "the scheduler's tables could not be reset";
    } else {
      run_ = std::make_unique<enbtest::SchedulerRun>(table_);
      handledAtStart_ = handledCount().load(std::memory_order_acquire);
    }
  }
  ~RunningRrcLower() {
    run_.reset();
    (void)SysSchedule::resetTables();
  }
  RunningRrcLower(const RunningRrcLower&) = delete;
  RunningRrcLower& operator=(const RunningRrcLower&) = delete;

  // Null when the channel runs; else why it does not.
  const char* error() const { return error_; }

  // Messages the reactor has taken and freed since the start.
  std::uint64_t handled() const { return handledCount().load(std::memory_order_acquire) - handledAtStart_; }

  // Waits (yielding) until `posted` messages have been handled; false when they were not
  // within 10 s (a post was refused and its signal dropped, or the reactor stopped).
  bool catchUp(std::uint64_t posted) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handled() < posted) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  static std::atomic<std::uint64_t>& handledCount() {
    static std::atomic<std::uint64_t> count{0};
    return count;
  }
  // The RRC lower channel's handler: reads the copied body as a decoder would, frees the message.
  static void takeAndFree(GBL::Message* message) {
    const auto* signal = static_cast<const Cavium::ShmSignalMessage*>(message);
    std::uint32_t sum = signal->sigId();
    for (std::uint16_t i = 0; i < signal->length(); ++i) sum += signal->data()[i];
    benchmark::DoNotOptimize(sum);
    GBL::Message::destroyMessage(message);
    handledCount().fetch_add(1, std::memory_order_release);
  }

  GBL::SchChannelTable channels_[2] = {{GBL::ChannelId_rrcLower, nullptr, nullptr, &takeAndFree},
                                       {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table_[2] = {{GBL::ReactorId_3, channels_, 0, SCHED_OTHER, 1u << 20, 0}, enbtest::endRow()};
  std::unique_ptr<enbtest::SchedulerRun> run_;
  std::uint64_t handledAtStart_ = 0;
  const char* error_ = nullptr;
};

// Places the measuring thread (the ring reader) and the helpers.
// - Two processors or more: while it exists from its construction to readerAhead(), threads
//   the measuring thread starts (directly or through a library) inherit the second processor
//   the process may use; readerAhead() then gives the measuring thread the first alone.
// - One processor (every thread shares it, as cellcore's threads share core 0 on the target):
//   readerAhead() runs the measuring thread first-in-first-out at priority 45, as cellcore's
//   ring reader, so the helpers run only while it waits; readerPaused() hands it back to the
//   ordinary scheduler for the pauses in which it waits for them (it would otherwise spin
//   ahead of them for ever). `realTime()` tells whether the system granted the priority.
// The destructor gives the thread the ordinary scheduler and every allowed processor back.
class ReaderPlacement {
 public:
  ReaderPlacement() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus_.push_back(cpu);
      }
    }
    if (cpus_.size() >= 2) pinTo(cpus_[1]);
  }
  ~ReaderPlacement() {
    readerPaused();
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu : cpus_) CPU_SET(cpu, &all);
    if (!cpus_.empty()) (void)sched_setaffinity(0, sizeof all, &all);
  }
  ReaderPlacement(const ReaderPlacement&) = delete;
  ReaderPlacement& operator=(const ReaderPlacement&) = delete;

  // Call once the helper threads are started, and after each readerPaused().
  void readerAhead() {
    if (cpus_.size() >= 2) {
      pinTo(cpus_[0]);
    } else if (cpus_.size() == 1) {
      sched_param param{};
      param.sched_priority = kReaderPriority;
      realTime_ = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    }
  }
  // Call before waiting for the helpers.
  void readerPaused() {
    if (!realTime_) return;
    sched_param param{};
    (void)sched_setscheduler(0, SCHED_OTHER, &param);
  }
  bool realTime() const { return realTime_; }

 private:
  static constexpr int kReaderPriority = 45;
  static void pinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<int> cpus_;
  bool realTime_ = false;
};

}  // namespace ringbench
