// The agent listening on "::" takes IPv4 clients (their addresses IPv4-mapped) and IPv6 ones
// alike, and tells each client by its own address: silent connections renewed from one address
// take no room of an operator logging in from another, whichever family each one uses, and the
// refusals name the address as the client has it (127.0.0.2, not ::ffff:127.0.0.2). An IPv4
// client's credentials are looked at as on an IPv4 listener: a NUL in them is refused.
// The program runs in a network namespace of its own (as root; else where it is) whose loopback
// device also holds addresses of two IPv6 /64s, so that the limit per /64 is met by clients of
// several addresses of one of them beside a client of the other.


#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcServer.h"
#include "LoginClients.h"
#include "NcTestHarness.h"

namespace {

// Two /64s on the loopback device of a private network namespace: five addresses of the first,
// one of the second.
const char* const kFirstNetwork[] = {"fd00:97:0:a::1", "fd00:97:0:a::2", "fd00:97:0:a::3", "fd00:97:0:a::4",
                                     "fd00:97:0:a::5"};
const char* const kSecondNetwork = "fd00:97:0:b::1";

// The kernel's record of an IPv6 address to add (struct in6_ifreq).
struct AddressRequest {
  in6_addr address;
  std::uint32_t prefixLength;
  int interfaceIndex;
};

// Enters a network namespace of its own (before the servers and the agent start, so that they
// run in it too), brings its loopback device up and adds the addresses above. "" when done,
// else why not (the program then runs where it is, and the test that needs them is skipped).
std::string enterPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return std::string("no network namespace of its own: ") + std::strerror(errno);
  int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("no socket to set the loopback device up: ") + std::strerror(errno);
  std::string why;
  ifreq up{};
  std::strncpy(up.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &up) != 0 || (up.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &up) != 0)) {
    why = std::string("the loopback device cannot be set up: ") + std::strerror(errno);
  }
  std::vector<const char*> addresses(std::begin(kFirstNetwork), std::end(kFirstNetwork));
  addresses.push_back(kSecondNetwork);
  for (const char* text : addresses) {
    AddressRequest request{};
    request.prefixLength = 64;
    request.interfaceIndex = static_cast<int>(if_nametoindex("lo"));
    if (!why.empty() || inet_pton(AF_INET6, text, &request.address) != 1 || ioctl(fd, SIOCSIFADDR, &request) != 0) {
      if (why.empty()) why = std::string("cannot add ") + text + " to the loopback device: " + std::strerror(errno);
    }
  }
  close(fd);
  if (!why.empty()) {
    // Without its loopback device nothing of the program could run: it exits, saying why.
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
  }
  return "";
}

const std::string kNoPrivateNetwork = enterPrivateNetwork();
// The random drop of connections not logged in from 30 on (not 10), so that the limit of one
// /64 (16) is met before it.
const bool kStartups = setenv("NETCONF_MAX_STARTUPS", "30:30:60", 1) == 0;
const bool kDualStack = (nctest::setAgentAddress("::"), true);
const bool kAgentWithServers = nctest::addAgentWithServers();

using Clock = std::chrono::steady_clock;
using nctest::readUpTo;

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
    ASSERT_GE(nctest::openedUpTo([&] { return flood.opened(); }, 40), 40u) << what;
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

// Silent connections from four addresses of one IPv6 /64, four each (each address under its own
// limit), fill that /64's limit (16): a connection from a fifth address of it is refused as of
// its network, told why, while a client of another /64 logs in.
TEST(MgmtAgentDualStack, AnIPv6NetworksAddressesAreBoundedTogetherBesideAnotherNetwork) {
  if (!kNoPrivateNetwork.empty()) GTEST_SKIP() << kNoPrivateNetwork;
  ASSERT_TRUE(kStartups);
  const std::string why = "too many connections from this network not logged in";
  nctest::SilentFloods floods({kFirstNetwork[0], kFirstNetwork[1], kFirstNetwork[2], kFirstNetwork[3]}, 4, nctest::kHalfKexInit);
  ASSERT_GE(nctest::openedUpTo([&] { return floods.opened(); }, 16), 16u);
  // The flood renews a connection the agent ends (its key exchange's time): a fifth address's
  // connection that came in such a gap is admitted, and the round is made again. A refusal is
  // sent at the accept, so a connection told nothing within 3 s was admitted: it is closed
  // then, not kept to its own key exchange's end, which would start each next round at the
  // flood's next renewal again, in its gap again.
  std::string got;
  for (int round = 0; round < 20 && got.find(why) == std::string::npos; ++round) {
    int fd = nctest::connectFrom(kFirstNetwork[4]);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    got = readUpTo(fd, why.c_str(), std::chrono::seconds(3));
    close(fd);
  }
  EXPECT_NE(got.find(why), std::string::npos) << got;
  auto lines = nctest::probe(kSecondNetwork, std::string("login ") + nctest::kUser + " " + nctest::kPassword);
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_EQ(lines["ok"][0], 1) << "the login of another /64 beside the full one";
  floods.stop();
}

}  // namespace
