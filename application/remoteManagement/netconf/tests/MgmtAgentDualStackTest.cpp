// The agent listening on "::" takes IPv4 clients (their addresses IPv4-mapped) and IPv6 ones
// alike, and tells each client by its own address: silent connections renewed from one address
// take no room of an operator logging in from another, whichever family each one uses, and the
// refusals name the address as the client has it (127.0.0.2, not ::ffff:127.0.0.2).


#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LoginClients.h"
#include "NcTestHarness.h"

namespace {

const bool kDualStack = (nctest::setAgentAddress("::"), true);
const bool kAgentWithServers = nctest::addAgentWithServers();

using Clock = std::chrono::steady_clock;

// Waits (60 s at most) until the agent's log holds `text`: refusals are reported once in 10 s,
// and the flood meets new ones all the time.
bool logged(std::string const& text) {
  auto until = Clock::now() + std::chrono::seconds(60);
  while (nctest::agentLog().find(text) == std::string::npos) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

TEST(MgmtAgentDualStack, EachClientIsToldByItsOwnAddressOverIPv4AndIPv6) {
  struct Case {
    const char* flood;
    const char* login;
  } const cases[] = {
      {"127.0.0.2", "127.0.0.1"},
      {"::1", "127.0.0.1"},
      {"127.0.0.2", "::1"},
  };
  for (Case const& c : cases) {
    std::string what = std::string("silent connections from ") + c.flood + ", a login from " + c.login;
    nctest::SilentFlood flood(c.flood, 40, nctest::kBanner);
    auto until = Clock::now() + std::chrono::seconds(60);
    while (flood.opened() < 40 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(flood.opened(), 40u) << what;
    auto lines = nctest::probe(c.login, std::string("login ") + nctest::kUser + " " + nctest::kPassword);
    ASSERT_EQ(lines["ok"].size(), 1u) << what;
    EXPECT_EQ(lines["ok"][0], 1) << what;
    std::string refusal = std::string("Connection from ") + c.flood + " refused: too many connections from this address";
    EXPECT_TRUE(logged(refusal)) << what << ": no line \"" << refusal << "\"";
  }
}

}  // namespace
