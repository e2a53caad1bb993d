#pragma once
// What the benchmarks of the ring reader as cellcore runs it share.
//
// The ring reader's consumer: the RRC lower adapter of production (LinkRrcLowerProd) copies
// each signal into a message from the memory service and posts it to the RRC lower channel of
// a running scheduler; a reactor thread takes each message, reads its body (the RRC lower
// module decodes it) and frees it.
//
// Where the threads run: the ring reader (the measuring thread) gets a processor of its own,
// while the reactor and the threads started while `ReaderPinning` is placing helpers (the
// trace's sender) share another. In cellcore the ring reader runs at real-time priority 45,
// above both, so they never take its processor from it.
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

// Places the measuring thread and the helpers. While it exists from its construction to
// readerAlone(), threads the measuring thread starts (directly or through a library) inherit the
// second processor the process may use; readerAlone() then gives the measuring thread the first
// alone. The destructor gives it every allowed processor back. With fewer than two processors
// it places nothing.
class ReaderPinning {
 public:
  ReaderPinning() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus_.push_back(cpu);
      }
    }
    if (cpus_.size() >= 2) pinTo(cpus_[1]);
  }
  ~ReaderPinning() {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu : cpus_) CPU_SET(cpu, &all);
    if (!cpus_.empty()) (void)sched_setaffinity(0, sizeof all, &all);
  }
  ReaderPinning(const ReaderPinning&) = delete;
  ReaderPinning& operator=(const ReaderPinning&) = delete;

  // Call once the helper threads are started.
  void readerAlone() {
    if (cpus_.size() >= 2) pinTo(cpus_[0]);
  }

 private:
  static void pinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)sched_setaffinity(0, sizeof one, &one);
  }
  std::vector<int> cpus_;
};

}  // namespace ringbench
