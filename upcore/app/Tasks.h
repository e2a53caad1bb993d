#pragma once
// The spine of upcore: the two step tables, the dispatch of ring messages, the main task (one
// turn of its loop at a time, so tests step it on the injectable cycle counter), the uplink
// task and appmain.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "upcore/gtpu/Gtpu.h"

namespace upcore {

using SignalHandler = void (*)(const std::uint8_t* payload, std::size_t length);
struct StepEntry {
  std::uint32_t signalId;
  SignalHandler handler;
};

// PDCP and handover requests, ended by id 0xFFFFFF; GTP requests, ended by id 0xFFFF.
extern const StepEntry stCgpbSystem[];
extern const StepEntry GtpOalEventMap[];

// Calls the stCgpbSystem handler of `signalId`; others print "CGPB Not Support This SIGNAL".
void fn_CgpbStepModule(std::uint16_t signalId, const std::uint8_t* payload, std::size_t length);
// Calls the GtpOalEventMap handler of `signalId`; others do nothing.
void gtp_oal_event_handler(std::uint16_t signalId, std::size_t length, const std::uint8_t* payload);
// One received ring message: GTP requests (GtpSetupReq..GtpReleaseReq, GtpDataFwdConfigReq) to
// the GTP table, the rest to the step table.
void dispatchRingMessage(std::uint16_t signalId, const std::uint8_t* payload, std::size_t length);

// The main task, one loop turn per call.
class MainTask {
 public:
  MainTask();
  // Statistics requests, the GTP-U datagrams waiting (up to a batch, read at once; when none
  // is, a wait of at most `waitUs` for one and the batch then waiting) and as many returned
  // downlink SDU buffers as datagrams were read, then the tick when a millisecond of core
  // cycles has passed since the last one (the first turn always ticks). Returns true when the
  // turn ran a tick.
  bool turn(long waitUs = 500);
  std::uint64_t ticks() const { return ticks_; }
  unsigned tickCounter() const { return tickCounter_; }

 private:
  void tick();
  std::uint64_t period_;
  std::uint64_t lastTickEnd_ = 0;
  bool ticked_ = false;
  unsigned tickCounter_ = 0;
  std::uint64_t ticks_ = 0;
  bool readSinceTick_ = false;      // a datagram was read since the last tick
  std::unique_ptr<GtpRxBatch> rx_;  // the GTP-U receive buffers
};

// The uplink task's work, one turn (without its 500-microsecond sleep).
void ulTaskTurn();

// The program's start (see appmain in AppMain.cpp): signal log, GTP-U, PDCP and rings,
// statistics, neighbours installed, the start counted. False when the PDCP start-up found a
// block it cannot serve without (see pdcp_main): nothing after it is set up and the start is
// not counted, so cellcore does not take this upcore for one that serves.
bool upcoreStart();

// The orderly stop, once no task runs: GTP-U socket closed, signal log closed, arena
// detached (its blocks stay for the next start). Can't fail.
void upcoreStop();

// The thread bodies: loop until `stop` is set (null: until the process ends). The uplink
// task runs ulTaskTurn every 500 microseconds of the monotonic clock, the next at once after
// a turn that took longer.
void cgpb_gtp_pdcp_task(const std::atomic<bool>* stop = nullptr);
void cgpb_gtp_pdcp_UL_task(const std::atomic<bool>* stop = nullptr);

// The program entry, called through octeon::appStart. Starts upcore, runs both tasks until
// SIGTERM or SIGINT, then stops them, joins them, calls upcoreStop and returns 0 (1 when a
// task cannot be started; 2, after upcoreStop and the line "upcore not started: a shared
// block it needs is refused", when upcoreStart fails).
int appmain(int argc, char** argv);

// CPU for a thread: `wanted` when this process may run there, else the first CPU it may use.
int clampCpu(int wanted);

// How the two tasks are started. By default as on the target: SCHED_RR priority 49, the main
// task pinned to CPU 2 and the uplink task to CPU 1. ENB_RT_CLAMP=1 (the tests' switch) runs
// them at ordinary scheduling, so a spinning fault cannot stall the machine; UPCORE_CPUS=any
// leaves them unpinned, for a host shared with other work, where CPUs 1 and 2 may be busy or
// taken by another upcore (two instances would share one CPU while others stand idle).
struct TaskPlacement {
  bool realTime = true;
  bool pinned = true;
};
TaskPlacement taskPlacement();

}  // namespace upcore
