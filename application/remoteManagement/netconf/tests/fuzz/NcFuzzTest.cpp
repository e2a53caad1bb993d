// mgmtagent's session input under the mutation driver for a bounded run (CTest runs this in
// the plain and the AddressSanitizer + UBSan builds; a crash, a session that does not end or a
// request the library leaves unanswered ends the process and fails the test). The seeds are
// checked to reach the handlers first. NETCONF_FUZZ_INPUTS and NETCONF_FUZZ_SECONDS set a
// longer run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "NcFuzzTarget.h"

namespace {

TEST(NetconfFuzz, SeedsReachTheHandlers) {
  ASSERT_TRUE(ncfuzz::setUp());
  auto seeds = ncfuzz::seeds();
  for (ncfuzz::Bytes const& s : seeds) ncfuzz::sessionInput(s.data(), s.size());
  ncfuzz::Counters const& c = ncfuzz::counters();
  EXPECT_EQ(c.sessions, seeds.size());
  // Every framed seed's own reply and its closing get's, but for the close-session's get.
  EXPECT_GE(c.replies, seeds.size() * 2 - 4);
  EXPECT_GE(c.answeredData, seeds.size() / 2);
}

TEST(NetconfFuzz, MutatedSessionsForABoundedRun) {
  ASSERT_TRUE(ncfuzz::setUp());
  auto seeds = ncfuzz::seeds();
  auto dictionary = ncfuzz::dictionary();
  enbfuzz::Budget budget;
  budget.maxInputs = 1000000;
  budget.maxSeconds = 10;
  budget.dictionary = &dictionary;
  if (const char* n = std::getenv("NETCONF_FUZZ_INPUTS")) budget.maxInputs = std::strtoull(n, nullptr, 10);
  if (const char* s = std::getenv("NETCONF_FUZZ_SECONDS")) budget.maxSeconds = std::strtod(s, nullptr);
  ncfuzz::Counters before = ncfuzz::counters();
  std::uint64_t fed = enbfuzz::runMutations(ncfuzz::sessionInput, seeds, 0x6e63, budget);
  ncfuzz::Counters const& c = ncfuzz::counters();
  EXPECT_GT(fed, seeds.size());
  EXPECT_GT(c.transportErrors, before.transportErrors);  // mutants the transport refused
  EXPECT_GT(c.answeredData - before.answeredData, (c.sessions - before.sessions) / 4);  // and a share that got through
  RecordProperty("inputs", std::to_string(fed));
  std::printf("mgmtagent fuzz: %llu inputs\n", static_cast<unsigned long long>(fed));
}

}  // namespace
