/*
 * Pairs two moments per C-RNTI under one mutex: posting files a start time in a map, answering
 * moves it to a list of finished entries, and taking prints that list and empties it. Starts still
 * unanswered stay in the map across takes.
 */
#include "sim/l2phy/UeLatency.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace L2Phy {
namespace {

using Clock = std::chrono::steady_clock;

struct Done {
  std::uint16_t crnti;
  Clock::time_point posted;
  Clock::time_point read;
};

std::mutex gMutex;
std::map<std::uint16_t, Clock::time_point> gPosted;  // waiting for their Msg4
std::vector<Done> gDone;

std::int64_t nanosOf(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

}  // namespace

void latencyPosted(std::uint16_t crnti) {
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(gMutex);
  // A repeated message 3 overwrites the earlier start.
  gPosted[crnti] = now;
}

void latencyAnswered(std::uint16_t crnti) {
  // Read before locking, so a wait for the mutex does not lengthen the measured time.
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(gMutex);
  const auto it = gPosted.find(crnti);
  if (it == gPosted.end()) return;
  gDone.push_back({crnti, it->second, now});
  gPosted.erase(it);
}

std::string takeLatencies(bool stamps) {
  std::lock_guard<std::mutex> lock(gMutex);
  std::string out = "ok " + std::to_string(gDone.size());
  for (const Done& d : gDone) {
    out += " ";
    // Posted at 1000 and read at 4500 gives "3500", or "70:1000:4500" with stamps for C-RNTI 70.
    out += stamps ? std::to_string(d.crnti) + ":" + std::to_string(nanosOf(d.posted.time_since_epoch())) + ":" +
                        std::to_string(nanosOf(d.read.time_since_epoch()))
                  : std::to_string(nanosOf(d.read - d.posted));
  }
  gDone.clear();
  return out;
}

}  // namespace L2Phy
