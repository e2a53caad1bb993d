// System utility service: environment, host names, the LEFTIP override, and interface
// addresses and hardware addresses on a veth pair made for the test in a network
// namespace of its own (root only; skipped otherwise).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/PrivateHosts.h"
#include "framework/system/utils/tests/SysUtilTestSupport.h"

namespace {

using enbtest::ScopedEnv;
using enbtest::sysUtil;

TEST(Environment, GetSetUnset) {
  enbtest::LogCapture log;
  ScopedEnv clean("ENB_TEST_VAR", nullptr);
  EXPECT_EQ(nullptr, sysUtil()->getEnv("ENB_TEST_VAR"));
  EXPECT_EQ(nullptr, sysUtil()->getEnv(nullptr));
  EXPECT_EQ(0u, sysUtil()->setEnv("ENB_TEST_VAR", "one", 0));
  EXPECT_EQ(1u, sysUtil()->setEnv("ENB_TEST_VAR", "two", 0));
  EXPECT_STREQ("one", sysUtil()->getEnv("ENB_TEST_VAR"));
  EXPECT_EQ(0u, sysUtil()->setEnv("ENB_TEST_VAR", "three", 1));
  EXPECT_STREQ("three", sysUtil()->getEnv("ENB_TEST_VAR"));
  EXPECT_EQ(0u, sysUtil()->setEnv("ENB_TEST_VAR", "", 1));
  EXPECT_EQ(1u, sysUtil()->setEnv("ENB_TEST_VAR", "kept", 0));  // exists, even empty
  EXPECT_EQ(1u, sysUtil()->setEnv(nullptr, "v", 1));
  EXPECT_EQ(1u, sysUtil()->setEnv("ENB_TEST_VAR", nullptr, 1));
  EXPECT_EQ(1u, sysUtil()->setEnv("A=B", "v", 1));
  EXPECT_TRUE(log.contains("user.error |"));
  EXPECT_TRUE(log.contains("|setEnv|Failed to set A=B\n"));
  EXPECT_EQ(0u, sysUtil()->unsetEnv("ENB_TEST_VAR"));
  EXPECT_EQ(0u, sysUtil()->unsetEnv("ENB_TEST_VAR"));
  EXPECT_EQ(1u, sysUtil()->unsetEnv(""));
  EXPECT_EQ(1u, sysUtil()->unsetEnv(nullptr));
}

TEST(Environment, TracesShowNullForAMissingValue) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_DEBUG);
  ScopedEnv clean("ENB_TEST_VAR", nullptr);
  sysUtil()->getEnv("ENB_TEST_VAR");
  EXPECT_TRUE(log.contains("|FRM_SUTIL|ENTER  |-|"));
  EXPECT_TRUE(log.contains("|getEnv|name = ENB_TEST_VAR\n"));
  EXPECT_TRUE(log.contains("|getEnv|value = null\n"));
}

TEST(Sleep, SleepsAndTheFacadeForwards) {
  EXPECT_EQ(0u, sysUtil()->usleep(1000));
  EXPECT_EQ(0u, SysUtil::SysUtilInterface::get().usleep(1000));
}

TEST(LeftIp, OverridesEveryInterface) {
  enbtest::LogCapture log;
  ScopedEnv left("LEFTIP", "10.0.0.5");
  GBL::IpAddressN n;
  EXPECT_EQ(0u, sysUtil()->getIpAddressN("no-such-interface", n));
  EXPECT_EQ(GBL::IpAddrType_IPv4, n.type);
  EXPECT_EQ(inet_addr("10.0.0.5"), n.in4Addr);
  EXPECT_TRUE(log.contains("user.alert |"));
  EXPECT_TRUE(log.contains("|getIpAddressN|Using <10.0.0.5> = a000005\n"));
  GBL::IpAddressH h;
  EXPECT_EQ(0u, sysUtil()->getIpAddressH(nullptr, h));
  EXPECT_EQ(0x0A000005u, h.in4Addr);
}

TEST(LeftIp, AnInvalidOverrideFailsAndLeavesTheRecord) {
  for (const char* value : {"", "word", "1.2.3.256"}) {
    ScopedEnv left("LEFTIP", value);
    GBL::IpAddressH h;
    h.type = GBL::IpAddrType_both;
    h.in4Addr = 77;
    EXPECT_EQ(1u, sysUtil()->getIpAddressH("lo", h)) << value;
    EXPECT_EQ(GBL::IpAddrType_both, h.type);
    EXPECT_EQ(77u, h.in4Addr);
  }
}

TEST(InterfaceAddresses, LoopbackAndWholeNames) {
  ScopedEnv left("LEFTIP", nullptr);
  GBL::IpAddressH h;
  ASSERT_EQ(0u, sysUtil()->getIpAddressH("lo", h));
  EXPECT_TRUE(h.type == GBL::IpAddrType_IPv4 || h.type == GBL::IpAddrType_both);
  EXPECT_EQ(0x7F000001u, h.in4Addr);
  h.in4Addr = 5;
  EXPECT_EQ(1u, sysUtil()->getIpAddressH("l", h));  // names are compared whole
  EXPECT_EQ(GBL::IpAddrType_unknown, h.type);
  EXPECT_EQ(0u, h.in4Addr);
  EXPECT_EQ(1u, sysUtil()->getIpAddressH(nullptr, h));
  char mac[32];
  EXPECT_EQ(1u, sysUtil()->getMacAddress("lo", mac, sizeof mac, false));
  EXPECT_EQ(1u, sysUtil()->getMacAddress("no-such-if", mac, sizeof mac, false));
  EXPECT_EQ(1u, sysUtil()->getMacAddress(nullptr, mac, sizeof mac, false));
  EXPECT_EQ(1u, sysUtil()->getMacAddress("lo", mac, 7, false));
}

// With a hosts table of the test's own (a minimal root has no /etc/hosts), as Debian writes
// it: the name's IPv4 address.
TEST(ResolveHostname, LocalhostGivesItsIpv4Address) {
  auto run = enbtest::withHosts("127.0.0.1 localhost\n::1 localhost ip6-localhost\n", [] {
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_DEBUG);
    char name[257] = "localhost";
    std::uint32_t address = 0;
    const std::uint32_t rc = sysUtil()->resolveHostname(name, sizeof name, address);
    struct in_addr in {};
    in.s_addr = address;
    return std::to_string(rc) + " " + inet_ntoa(in) + " " + std::to_string(log.count("Resolved IPv4 address (127.0.0.1)"));
  });
  if (run.unavailable) GTEST_SKIP() << run.why;
  ASSERT_TRUE(run.ran) << run.why;
  EXPECT_EQ(run.result, "0 127.0.0.1 1") << "status, address, log lines";
}

TEST(ResolveHostname, Ipv6OnlyAndBadNames) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_DEBUG);
  std::uint32_t address = 99;
  char v6[] = "::1";
  EXPECT_EQ(1u, sysUtil()->resolveHostname(v6, sizeof v6, address));
  EXPECT_TRUE(log.contains("Skipping IPv6 address (::1)"));
  const char unterminated[4] = {'h', 'o', 's', 't'};
  EXPECT_EQ(1u, sysUtil()->resolveHostname(unterminated, sizeof unterminated, address));
  EXPECT_EQ(1u, sysUtil()->resolveHostname("localhost", 0, address));
  EXPECT_EQ(2, log.count("hostname is not null terminated"));
  char empty[] = "";
  EXPECT_EQ(1u, sysUtil()->resolveHostname(empty, sizeof empty, address));
  EXPECT_TRUE(log.contains("Error: getaddrinfo failed: "));
  EXPECT_FALSE(log.contains("Error: getaddrinfo failed: \n"));
  EXPECT_EQ(99u, address);
}

// ---- a real interface in a network namespace ----

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// The addresses `ip` lists for a device, in its (netlink) order, one family.
std::vector<std::string> listedAddresses(const std::string& device, const char* family) {
  std::istringstream lines(run(std::string("ip -o ") + family + " addr show dev " + device));
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      if (w == "inet" || w == "inet6") {
        words >> w;
        found.push_back(w.substr(0, w.find('/')));
        break;
      }
    }
  }
  return found;
}

class Namespace {
 public:
  Namespace() : name_("enbsub1-" + std::to_string(getpid())) {}
  ~Namespace() {
    if (made_) run("ip netns del " + name_ + " 2>/dev/null");
  }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;
  // Makes the namespace with veth "va" (two IPv4 and one IPv6 address, a chosen MAC) and
  // its peer "vb" (two IPv6 addresses, no IPv4). TEST-NET and documentation addresses: no
  // traffic leaves the namespace.
  bool make() {
    if (std::system(("ip netns add " + name_ + " 2>/dev/null").c_str()) != 0) return false;
    made_ = true;
    const std::string n = "ip -n " + name_ + " ";
    return std::system((n + "link add va type veth peer name vb && " + n + "link set va address 02:11:22:33:44:55 && " +
                        n + "addr add 192.0.2.1/24 dev va && " + n + "addr add 192.0.2.2/24 dev va && " + n +
                        "addr add 2001:db8::1/64 dev va nodad && " + n + "addr add 2001:db8:1::a/64 dev vb nodad && " +
                        n + "addr add 2001:db8:1::b/64 dev vb nodad && " + n + "link set va up && " + n +
                        "link set vb up")
                           .c_str()) == 0;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool made_ = false;
};

TEST(InterfaceInNamespace, AddressesAndMacOfAVethPair) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  Namespace ns;
  if (!ns.make()) GTEST_SKIP() << "ip netns is not available here";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const int status = std::system(("ENB_IN_NAMESPACE=1 ip netns exec " + ns.name() + " '" + self +
                                  "' --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_InNamespace*'" +
                                  " > /tmp/" + ns.name() + ".out 2>&1")
                                     .c_str());
  const std::string output = enbtest::readText("/tmp/" + ns.name() + ".out");
  std::remove(("/tmp/" + ns.name() + ".out").c_str());
  EXPECT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test")) << output;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs inside the namespace only, started by the test above.
TEST(InterfaceInNamespace, DISABLED_InNamespace) {
  ASSERT_NE(nullptr, std::getenv("ENB_IN_NAMESPACE"));
  ScopedEnv left("LEFTIP", nullptr);
  const std::vector<std::string> va4 = listedAddresses("va", "-4");
  const std::vector<std::string> va6 = listedAddresses("va", "-6");
  const std::vector<std::string> vb6 = listedAddresses("vb", "-6");
  ASSERT_EQ(2u, va4.size());
  ASSERT_FALSE(va6.empty());
  ASSERT_GE(vb6.size(), 2u);

  // Both kinds on va: the last IPv4 and the last IPv6 address listed.
  GBL::IpAddressH h;
  ASSERT_EQ(0u, sysUtil()->getIpAddressH("va", h));
  EXPECT_EQ(GBL::IpAddrType_both, h.type);
  EXPECT_EQ(ntohl(inet_addr(va4.back().c_str())), h.in4Addr);
  in6_addr expected6{};
  inet_pton(AF_INET6, va6.back().c_str(), &expected6);
  EXPECT_EQ(0, std::memcmp(&expected6, h.in6Addr, 16));
  GBL::IpAddressN n;
  ASSERT_EQ(0u, sysUtil()->getIpAddressN("va", n));
  EXPECT_EQ(GBL::IpAddrType_both, n.type);
  EXPECT_EQ(inet_addr(va4.back().c_str()), n.in4Addr);

  // Only IPv6 on vb.
  ASSERT_EQ(0u, sysUtil()->getIpAddressN("vb", n));
  EXPECT_EQ(GBL::IpAddrType_IPv6, n.type);
  EXPECT_EQ(0u, n.in4Addr);
  inet_pton(AF_INET6, vb6.back().c_str(), &expected6);
  EXPECT_EQ(0, std::memcmp(&expected6, n.in6Addr, 16));

  // Hardware addresses by name, with or without an IPv4 address on the interface.
  char mac[32];
  ASSERT_EQ(0u, sysUtil()->getMacAddress("va", mac, sizeof mac, false));
  EXPECT_STREQ("021122334455", mac);
  EXPECT_EQ(1u, sysUtil()->getMacAddress("va", mac, 18, true));
  ASSERT_EQ(0u, sysUtil()->getMacAddress("va", mac, 19, true));
  EXPECT_STREQ("02:11:22:33:44:55", mac);
  ASSERT_EQ(0u, sysUtil()->getMacAddress("vb", mac, sizeof mac, true));
  std::string vbMac = enbtest::readText("/sys/class/net/vb/address");
  vbMac.erase(vbMac.find_last_not_of("\n") + 1);
  EXPECT_EQ(upper(vbMac), mac);
  EXPECT_EQ(1u, sysUtil()->getMacAddress("lo", mac, sizeof mac, false));
  EXPECT_EQ(1u, sysUtil()->getIpAddressH("v", h));
}

}  // namespace
