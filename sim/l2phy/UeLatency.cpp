#include "sim/l2phy/UeLatency.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace L2Phy {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex gMutex;
std::map<std::uint16_t, Clock::time_point> gPosted;  // waiting for their Msg4
std::vector<std::int64_t> gDone;                      // nanoseconds

}  // namespace

void latencyPosted(std::uint16_t crnti) {
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(gMutex);
  gPosted[crnti] = now;
}

void latencyAnswered(std::uint16_t crnti) {
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(gMutex);
  const auto it = gPosted.find(crnti);
  if (it == gPosted.end()) return;
  gDone.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - it->second).count());
  gPosted.erase(it);
}

std::string takeLatencies() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::string out = "ok " + std::to_string(gDone.size());
  for (const std::int64_t ns : gDone) out += " " + std::to_string(ns);
  gDone.clear();
  return out;
}

}  // namespace L2Phy
