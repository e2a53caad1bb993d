// The agent listening on "::" takes IPv4 clients (their addresses IPv4-mapped) and IPv6 ones
// alike, and tells each client by its own address: silent connections renewed from one address
// take no room of an operator logging in from another, whichever family each one uses, and the
// refusals name the address as the client has it (127.0.0.2, not ::ffff:127.0.0.2). An IPv4
// client's credentials are looked at as on an IPv4 listener: a NUL in them is refused.


#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcServer.h"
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

// The SSH library hands user names and passwords over cut at a NUL, and its packet trace, which
// shows the NUL, reads IPv4 sockets only: on "::" an IPv4 client comes on an IPv4 socket (not as
// an IPv4-mapped address), so its NUL is found as on 0.0.0.0. IPv6 clients log in as ever.
TEST(MgmtAgentDualStack, AnIPv4ClientsCredentialsHoldingANulAreRefused) {
  struct Case {
    const char* source;
    std::string user, password;
    double loggedIn;
  } const cases[] = {
      {"127.0.0.3", nctest::kUser, nctest::kPassword, 1},
      {"127.0.0.3", std::string(nctest::kUser) + "\\0x", nctest::kPassword, 0},
      {"127.0.0.3", nctest::kUser, std::string(nctest::kPassword) + "\\0x", 0},
      {"::1", nctest::kUser, nctest::kPassword, 1},
  };
  NetConf::setLoginFailureDelayForTest(0, 0);
  for (Case const& c : cases) {
    std::string what = std::string(c.source) + " as " + c.user + " / " + c.password;
    auto lines = nctest::probe(c.source, "login '" + c.user + "' '" + c.password + "'");
    ASSERT_EQ(lines["ok"].size(), 1u) << what;
    EXPECT_EQ(lines["ok"][0], c.loggedIn) << what;
  }
  NetConf::setLoginFailureDelayForTest(500, 4000);
}

}  // namespace
