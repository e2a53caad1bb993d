#pragma once
// Time stamps along a UE's attach, for the benchmarks that split its message-3-to-Msg4 road
// by hop. The points sit where a UE's message changes hands inside cellcore; the remote
// controllers' own points are marked by their stand-ins. Nothing is recorded unless a
// recorder is installed: in service a point costs one relaxed load and a branch.
//
//   HopProbe::install(&record);                      // a benchmark's recorder, any thread
//   HopProbe::mark(HopProbe::Point::RingTaken, crnti);
//   HopProbe::install(nullptr);                      // off again
//
// The recorder runs on the marking thread (the link's receiver, a reactor, the broker
// library's delivery thread) and must be thread-safe and quick. Times are of the monotonic
// clock (std::chrono::steady_clock), which every process of the machine shares, so that a
// benchmark can put them beside the layer-2/PHY simulator's own.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace HopProbe {

enum class Point : std::uint8_t {
  RingTaken,         // a message 3 (MAC transparent-mode data indication) read off the ring
  RrcStarted,        // its RRC procedure starts on the reactor
  ReportSent,        // the connection request report handed to the broker
  ControllerTaken,   // the controller took the report (marked by the controllers)
  ControllerSent,    // the controller published the connection set-up (marked by the controllers)
  RequestTaken,      // the connection set-up request reached its procedure
  RingWritten,       // the RRCConnectionSetup (Msg4) put into the ring to the firmware
  Count
};

// `key`: the UE's (temporary) C-RNTI; `ns`: steady_clock time since its epoch.
using Recorder = void (*)(Point point, std::uint32_t key, std::int64_t ns);

inline std::atomic<Recorder>& recorder() {
  static std::atomic<Recorder> current{nullptr};
  return current;
}

// Installs `r` (nullptr: none). A mark that races with the change may still reach the old
// recorder, so a recorder stays callable for the life of the process.
inline void install(Recorder r) { recorder().store(r, std::memory_order_release); }

// Records `point` for `key` now, when a recorder is installed. Can't fail.
inline void mark(Point point, std::uint32_t key) {
  const Recorder r = recorder().load(std::memory_order_relaxed);
  if (r == nullptr) return;
  r(point, key, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace HopProbe
