#pragma once
// A stand-in for the user-plane core's side of the relay's GTP records, for tests and the
// demo where the real upcore is not wanted: it reads GtpSetupReq (0x301c), GtpReleaseReq
// (0x3020) and GtpDataFwdConfigReq (0x302e) from "shmem_c0_c1" and answers each, on
// "shmem_c1_c0", the way upcore does: one confirm (0x301d, 0x3021, 0x302f) with a 3-byte
// header {ueIdx 16 bits as in the request, item count} and one 3-byte item {rabIndex,
// bearerId, result} per request item in request order; result 0, or 255 for a bearer the
// test marks as failing; no confirm for a request without items or one too short for its
// header. Requests are read in the 71xx layouts, the only ones the user-plane core reads.
// Runs in the process that maps the arena (the rings are found or made there).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace simrelay {

using Bytes = std::vector<std::uint8_t>;

struct Answer {
  std::uint16_t signal;
  Bytes payload;
};

// The confirm of one request; nothing for a request without items, a record too short for
// its header or another signal. Items beyond the record's bytes are not answered.
std::optional<Answer> answerRequest(std::uint16_t signal, const std::uint8_t* payload, std::size_t length,
                                    const std::set<std::uint8_t>& failing);

class UplaneRelaySim {
 public:
  ~UplaneRelaySim() { stop(); }
  // Finds or makes the two rings and starts answering, one drain per millisecond. False
  // when the arena is missing.
  bool start();
  void stop();
  // Items of this bearer are answered with 255 from now on.
  void failBearer(std::uint8_t bearerId);
  // Requests of the signal read so far.
  unsigned requests(std::uint16_t signal) const;

 private:
  static void dispatch(std::uint16_t signal, const std::uint8_t* payload, std::size_t length);
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex lock_;
  std::set<std::uint8_t> failing_;
  std::vector<std::uint16_t> seen_;
};

}  // namespace simrelay
