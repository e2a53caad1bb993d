// The mgmtagent program itself, as a process: with plain sockets it serves NETCONF on the
// loopback address only (plain NETCONF has no authentication) and answers the hello.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/PeerProcess.h"
#include "LoopbackPort.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// The first IPv4 address of this machine that is not a loopback one ("" when none).
std::string outsideAddress() {
  ifaddrs* list = nullptr;
  std::string found;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof(text));
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(list);
  return found;
}

// Connects and reads until the end-of-message mark of NETCONF 1.0 framing.
std::string readHello(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
    char buf[4096];
    ssize_t n = 0;
    while (text.find("]]>]]>") == std::string::npos && (n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, n);
  }
  close(fd);
  return text;
}

TEST(MgmtAgentProgram, PlainSocketsServeTheLoopbackAddressOnly) {
  enbtest::TempRoot root;
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: plain\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                  std::to_string(enbtest::sharedRedis().port()) + "\n");
  root.writeFile("/etc/zlog_syslog.conf", "[formats]\nm = \"%m%n\"\n[rules]\nuser.* \"" +
                                              root.pathOf("/var/log/agent.log") + "\"; m\n");
  int port = nctest::freeLoopbackPort();
  enbtest::PeerProcess agent(MGMTAGENT_PROGRAM, {},
                             {{"BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt")},
                              {"ZLOG_CONF_PATH", root.pathOf("/etc/zlog_syslog.conf")},
                              {"NETCONF_MODEL_PATH", ENB_NETCONF_MODEL_DIR},
                              {"NETCONF_PLAIN_SOCKETS", "true"},
                              {"NETCONF_PORT", std::to_string(port)},
                              {"ENB_RT_CLAMP", "1"}});
  bool listening = false;
  for (int i = 0; i < 300 && !listening; ++i) {
    listening = enbtest::portAcceptsConnections("127.0.0.1", port, 100);
    if (!listening) usleep(50000);
  }
  ASSERT_TRUE(listening) << root.readFile("/var/log/agent.log");
  std::string hello = readHello(port);
  EXPECT_NE(hello.find("urn:ietf:params:netconf:base:1.0"), std::string::npos) << hello;
  EXPECT_NE(hello.find("<session-id>"), std::string::npos) << hello;
  std::string outside = outsideAddress();
  if (!outside.empty()) {
    EXPECT_FALSE(enbtest::portAcceptsConnections(outside, port, 500)) << outside;
  }
  EXPECT_TRUE(agent.signal(SIGKILL));
}

}  // namespace
