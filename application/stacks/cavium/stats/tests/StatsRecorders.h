#pragma once
// Recording stand-ins for the statistics collection's neighbours, shared by its tests: the
// publisher, and the requesters' callbacks.

#include <vector>

#include "application/stacks/cavium/stats/StackStats.h"

namespace statstest {

// Every UE list handed to the publisher, whole (65 entries).
class Publisher final : public L2Stats::L2StatsPublisherBase {
 public:
  GBL::CmnResult publishL2UeStats(L2Stats::UeList const& ues) override {
    lists.emplace_back(ues, ues + L2Stats::kUeListSize);
    return GBL::RESULT_SUCCESS;
  }
  std::vector<std::vector<L2Stats::_L2SingleUeStats>> lists;
};

// What the request callbacks received, in the order of the calls; `who` names the callback.
struct Answer {
  int who;
  GBL::CmnResult result;
  L2Stats::_l2Ststats stats;
};
inline std::vector<Answer> answers;
template <int Who>
void requester(GBL::CmnResult result, L2Stats::_l2Ststats const* stats) {
  answers.push_back({Who, result, *stats});
}

}  // namespace statstest
