// The mgmtagent program itself, as a process: with plain sockets it serves NETCONF on the
// loopback address only (plain NETCONF has no authentication) and answers the hello.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <crypt.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include "tests/support/PeerProcess.h"
#include "tests/support/Shell.h"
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

// A TCP connection to the loopback port whose reads give up after `seconds`; -1 when none.
int connectLoopback(int port, int seconds) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Connects and reads until the end-of-message mark of NETCONF 1.0 framing.
std::string readHello(int port) {
  int fd = connectLoopback(port, 5);
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while (fd >= 0 && text.find("]]>]]>") == std::string::npos && (n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, n);
  if (fd >= 0) close(fd);
  return text;
}

// Reads from `fd` until `text` holds `mark` `count` times (or the peer ends or stays silent).
void readUntil(int fd, std::string& text, std::string const& mark, std::size_t count) {
  char buf[4096];
  ssize_t n = 0;
  auto marks = [&] {
    std::size_t found = 0;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + mark.size())) ++found;
    return found;
  };
  while (marks() < count && (n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, n);
}

bool sendAll(int fd, std::string const& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Asks `done` every 50 ms until it holds, for 30 s at most; whether it came to hold.
template <typename Condition>
bool within30s(Condition done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    usleep(50000);
  }
  return true;
}

// A subscriber of every subject of the broker on `port`, speaking the NATS protocol itself.
struct BrokerWatcher {
  int fd = -1;
  std::string seen;
  BrokerWatcher(int port, std::string const& user, std::string const& password) {
    fd = connectLoopback(port, 30);
    if (fd < 0) return;
    readUntil(fd, seen, "\r\n", 1);  // INFO
    std::string hello = "CONNECT {\"verbose\":false,\"user\":\"" + user + "\",\"pass\":\"" + password +
                        "\"}\r\nSUB > 1\r\nPING\r\n";
    if (!sendAll(fd, hello)) return;
    readUntil(fd, seen, "PONG", 1);
  }
  ~BrokerWatcher() {
    if (fd >= 0) close(fd);
  }
  // The messages received so far (a round trip to the broker first, so that all it has sent
  // before is read).
  std::size_t messages() {
    std::size_t pongs = 0;
    for (std::size_t at = seen.find("PONG"); at != std::string::npos; at = seen.find("PONG", at + 4)) ++pongs;
    if (fd >= 0 && sendAll(fd, "PING\r\n")) readUntil(fd, seen, "PONG", pongs + 1);
    std::size_t count = 0;
    for (std::size_t at = seen.find("MSG "); at != std::string::npos; at = seen.find("MSG ", at + 4)) ++count;
    return count;
  }
};

std::string rpc(int id, std::string const& body) {
  return "<rpc message-id=\"" + std::to_string(id) + "\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">" + body +
         "</rpc>]]>]]>";
}

const char* const kReboot = "<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>";

// The program's settings in `root` (its bootstrap file naming instance `instance` of the Redis on
// `redisPort`, its log at /var/log/agent.log, its models, port `port`) after `settings`.
std::vector<std::pair<std::string, std::string>> programSettings(enbtest::TempRoot& root, std::string const& instance,
                                                                 std::vector<std::pair<std::string, std::string>> settings,
                                                                 int redisPort, int port) {
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: " + instance + "\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                  std::to_string(redisPort) + "\n");
  root.writeFile("/etc/zlog_syslog.conf", "[formats]\nm = \"%m%n\"\n[rules]\nuser.* \"" +
                                              root.pathOf("/var/log/agent.log") + "\"; m\n");
  root.writeFile("/var/log/agent.log", "");
  settings.insert(settings.end(), {{"BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt")},
                                   {"ZLOG_CONF_PATH", root.pathOf("/etc/zlog_syslog.conf")},
                                   {"NETCONF_MODEL_PATH", ENB_NETCONF_MODEL_DIR},
                                   {"NETCONF_PORT", std::to_string(port)},
                                   {"ENB_RT_CLAMP", "1"}});
  return settings;
}

// The program on a free loopback port, its datastore instance `instance` of the shared Redis,
// its log in a temporary root; `listening` once it accepts connections. With plain sockets, or,
// given the system's shadow entries `shadow` (written under its root), over SSH on 127.0.0.1
// with the accounts operator and locked allowed and no delay after a refused password.
struct ProgramAgent {
  enbtest::TempRoot root;
  int port = nctest::freeLoopbackPort();
  std::unique_ptr<enbtest::PeerProcess> process;
  bool listening = false;

  ProgramAgent(std::string const& instance, std::vector<std::pair<std::string, std::string>> settings, int redisPort,
               std::string const& shadow) {
    if (!shadow.empty()) root.writeFile("/etc/shadow", shadow, 0600);
    settings = programSettings(root, instance, std::move(settings), redisPort, port);
    if (shadow.empty()) {
      settings.emplace_back("NETCONF_PLAIN_SOCKETS", "true");
    } else {
      settings.insert(settings.end(), {{"NETCONF_ADDRESS", "127.0.0.1"}, {"NETCONF_USERS", "operator,locked"}});
      bool delayGiven = std::any_of(settings.begin(), settings.end(),
                                    [](auto const& s) { return s.first == "NETCONF_LOGIN_FAILURE_DELAY"; });
      if (!delayGiven) settings.emplace_back("NETCONF_LOGIN_FAILURE_DELAY", "0");
    }
    process = std::make_unique<enbtest::PeerProcess>(MGMTAGENT_PROGRAM, std::vector<std::string>{}, settings);
    for (int i = 0; i < 300 && !listening; ++i) {
      listening = enbtest::portAcceptsConnections("127.0.0.1", port, 100);
      if (!listening) usleep(50000);
    }
  }
  std::string log() const { return root.readFile("/var/log/agent.log"); }
};

struct PlainAgent : ProgramAgent {
  explicit PlainAgent(std::string const& instance, std::vector<std::pair<std::string, std::string>> settings = {},
                      int redisPort = enbtest::sharedRedis().port())
      : ProgramAgent(instance, std::move(settings), redisPort, "") {}
};

TEST(MgmtAgentProgram, PlainSocketsServeTheLoopbackAddressOnly) {
  PlainAgent agent("plain");
  ASSERT_TRUE(agent.listening) << agent.log();
  int port = agent.port;
  std::string hello = readHello(port);
  EXPECT_NE(hello.find("urn:ietf:params:netconf:base:1.0"), std::string::npos) << hello;
  EXPECT_NE(hello.find("<session-id>"), std::string::npos) << hello;
  std::string outside = outsideAddress();
  if (!outside.empty()) {
    EXPECT_FALSE(enbtest::portAcceptsConnections(outside, port, 500)) << outside;
  }
  // Another address of the loopback range is no address the listener is bound to: a
  // namespace of its own has no other interface, this one always is.
  EXPECT_FALSE(enbtest::portAcceptsConnections("127.0.0.2", port, 500));
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// SIGTERM stops the program in order: the open session is closed (the client reads the end
// of its connection), the change notice still waiting for the broker (there is none here) is
// counted, and the program ends with 0.
TEST(MgmtAgentProgram, SigtermClosesTheSessionsCountsTheWaitingNoticesAndEnds) {
  // A broker that does not answer: the edit's change notice waits for it.
  std::string broker = "nats://127.0.0.1:" + std::to_string(nctest::freeLoopbackPort());
  ASSERT_EQ(std::system(("redis-cli -p " + std::to_string(enbtest::sharedRedis().port()) + " SET NATS_SERVICE_URL " + broker +
                         " > /dev/null").c_str()), 0);
  PlainAgent agent("stopping");
  ASSERT_TRUE(agent.listening) << agent.log();
  int fd = connectLoopback(agent.port, 60);
  ASSERT_GE(fd, 0);
  std::string messages =
      "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>urn:ietf:params:netconf:"
      "base:1.0</capability></capabilities></hello>]]>]]><rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:"
      "netconf:base:1.0\"><edit-config><target><running/></target><config><enb-internal xmlns=\"http://www.orvanta."
      "com/ns/yang/orvanta-enb-internal\"><timers><guard-timeout-con>12</guard-timeout-con></timers></enb-internal>"
      "</config></edit-config></rpc>]]>]]>";
  ASSERT_EQ(send(fd, messages.data(), messages.size(), MSG_NOSIGNAL), static_cast<ssize_t>(messages.size()));
  std::string got;
  char buf[4096];
  ssize_t n = 0;
  while (got.find("<ok/>") == std::string::npos && (n = read(fd, buf, sizeof(buf))) > 0) got.append(buf, n);
  ASSERT_NE(got.find("<ok/>"), std::string::npos) << got;
  EXPECT_TRUE(agent.process->signal(SIGTERM));
  while ((n = read(fd, buf, sizeof(buf))) > 0) {
  }
  EXPECT_EQ(n, 0) << "the session was not closed";
  close(fd);
  EXPECT_EQ(agent.process->waitExit(std::chrono::seconds(60)), 0);
  std::string log = agent.log();
  EXPECT_NE(log.find("Netconf server stopped: 1 session(s) closed"), std::string::npos) << log;
  EXPECT_NE(log.find("mgmtagent stopped: 1 change notice(s) still waiting were not published"), std::string::npos) << log;
}

// With the broker away since the start, a reboot is refused at once and a get meanwhile is
// answered (the reactor does not wait for the broker); once the broker is there, only the
// reboot answered <ok/> reaches it: none of those refused before is carried out later.
TEST(MgmtAgentProgram, RebootsWithTheBrokerDownAreRefusedAtOnceAndNeverPublishedLater) {
  enbtest::NatsServer nats;
  ASSERT_TRUE(nats.start()) << nats.lastError();
  ASSERT_TRUE(nats.stop());
  ASSERT_EQ(std::system(("redis-cli -p " + std::to_string(enbtest::sharedRedis().port()) + " SET NATS_SERVICE_URL '" +
                         nats.urlFor("mgmtagent") + "' > /dev/null").c_str()), 0);
  PlainAgent agent("rebootdown");
  ASSERT_TRUE(agent.listening) << agent.log();
  int fd = connectLoopback(agent.port, 120);
  ASSERT_GE(fd, 0);
  std::string messages =
      "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>urn:ietf:params:netconf:"
      "base:1.0</capability></capabilities></hello>]]>]]>" +
      rpc(1, kReboot) + rpc(2, kReboot) + rpc(3, kReboot) +
      rpc(4, "<get><filter type=\"subtree\"><enb-internal xmlns=\"http://www.orvanta.com/ns/yang/orvanta-enb-internal\">"
             "<timers/></enb-internal></filter></get>");
  ASSERT_TRUE(sendAll(fd, messages));
  std::string got;
  readUntil(fd, got, "</rpc-reply>", 4);
  std::vector<std::string> replies;
  for (std::size_t at = got.find("<rpc-reply"); at != std::string::npos; at = got.find("<rpc-reply", at + 1)) {
    replies.push_back(got.substr(at, got.find("</rpc-reply>", at) - at));
  }
  ASSERT_EQ(replies.size(), 4u) << got;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(replies[i].find("<rpc-error>"), std::string::npos) << replies[i];
  EXPECT_NE(replies[3].find("<data"), std::string::npos) << "the get meanwhile: " << replies[3];

  ASSERT_TRUE(nats.start()) << nats.lastError();
  BrokerWatcher watcher(nats.port(), "test", nats.password("test"));
  ASSERT_NE(watcher.seen.find("PONG"), std::string::npos) << watcher.seen;
  // The agent connects on its own; a reboot is answered <ok/> once it has.
  bool accepted = false;
  for (int id = 10; id < 130 && !accepted; ++id) {
    std::string reply;
    ASSERT_TRUE(sendAll(fd, rpc(id, kReboot)));
    readUntil(fd, reply, "</rpc-reply>", 1);
    ASSERT_NE(reply.find("</rpc-reply>"), std::string::npos) << "no reply to reboot " << id;
    accepted = reply.find("<ok/>") != std::string::npos;
    if (!accepted) sleep(1);
  }
  ASSERT_TRUE(accepted) << agent.log();
  // The broker routes the agent's publish on its own connection, so the watcher's round trip
  // alone does not order it: wait for it. The agent publishes in order on its one connection,
  // so a refused reboot carried out late would come before the accepted one and make two.
  within30s([&watcher] { return watcher.messages() >= 1; });
  EXPECT_EQ(watcher.messages(), 1u) << watcher.seen;
  close(fd);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

const char* const kClientHello =
    "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities><capability>urn:ietf:params:netconf:"
    "base:1.0</capability></capabilities></hello>]]>]]>";

// A base:1.0 session on the agent's loopback port: the hellos exchanged; -1 when none. `id`,
// when given, is set to the session id of the agent's hello.
int openSession(int port, std::string* id = nullptr) {
  int fd = connectLoopback(port, 60);
  std::string hello;
  if (fd >= 0) readUntil(fd, hello, "]]>]]>", 1);
  if (fd >= 0 && (hello.find("]]>]]>") == std::string::npos || !sendAll(fd, kClientHello))) {
    close(fd);
    fd = -1;
  }
  std::size_t start = hello.find("<session-id>"), end = hello.find("</session-id>");
  if (id != nullptr && start != std::string::npos && end != std::string::npos) *id = hello.substr(start + 12, end - start - 12);
  return fd;
}

// The reply to one request of the session ("" when none came).
std::string ask(int fd, int id, std::string const& body) {
  std::string reply;
  if (sendAll(fd, rpc(id, body))) readUntil(fd, reply, "]]>]]>", 1);
  return reply;
}

const char* const kGetTimers =
    "<get><filter type=\"subtree\"><enb-internal xmlns=\"http://www.orvanta.com/ns/yang/orvanta-enb-internal\">"
    "<timers/></enb-internal></filter></get>";

const char* const kLockRunning = "<lock><target><running/></target></lock>";

// The processor time (user and system) the process `pid` has used, in seconds; -1 when unknown.
double processorSecondsOf(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (f == nullptr) return -1;
  char line[1024] = "";
  bool read = std::fgets(line, sizeof(line), f) != nullptr;
  std::fclose(f);
  const char* after = read ? std::strrchr(line, ')') : nullptr;
  // After the name: the state (field 3), ... utime (14), stime (15).
  unsigned long utime = 0, stime = 0;
  if (after == nullptr || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) {
    return -1;
  }
  unsigned long long ticks = static_cast<unsigned long long>(utime) + stime;
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor seconds `pid` used in its quietest 2 s spell, spells taken until one costs less
// than 0.2 s or for 60 s at most.
double quietestSpell(pid_t pid) {
  double least = 1e9;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (least >= 0.2 && std::chrono::steady_clock::now() < until) {
    double before = processorSecondsOf(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double after = processorSecondsOf(pid);
    if (before < 0 || after < 0) return -1;
    least = std::min(least, after - before);
  }
  return least;
}

// A connection of the loopback port whose receive buffer is small (the agent's socket to it
// fills soon), its hello read; -1 when none.
int connectWithASmallWindow(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string hello;
  if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
    readUntil(fd, hello, "]]>]]>", 1);
  }
  if (hello.find("<session-id>") != std::string::npos) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The client's hello and `count` requests of the largest module's text (about 70 kB each).
std::string manyLargeReplies(int count) {
  std::string requests = kClientHello;
  for (int id = 1; id <= count; ++id) {
    requests += rpc(id, "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb"
                        "</identifier></get-schema>");
  }
  return requests;
}

// A client that resets its connection while replies wait for it in the agent (its socket full)
// breaks that connection: the agent's next write fails, the session ends, and the next client
// is served (one session at a time).
TEST(MgmtAgentProgram, AClientThatResetsItsConnectionWhileRepliesWaitFreesItsSession) {
  PlainAgent agent("reset");
  ASSERT_TRUE(agent.listening) << agent.log();
  int fd = connectWithASmallWindow(agent.port);
  ASSERT_GE(fd, 0);
  // More than the agent holds for a client that does not read (8 MiB) and than the sockets hold.
  ASSERT_TRUE(sendAll(fd, manyLargeReplies(200)));
  const double quiet = quietestSpell(agent.process->pid());
  ASSERT_GE(quiet, 0) << "no processor time of the agent";
  EXPECT_LT(quiet, 0.2) << "the agent did not come to wait for the client";
  // Closed with its replies unread, the socket is reset.
  linger reset{1, 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
  close(fd);
  bool served = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string last;
  while (!served && std::chrono::steady_clock::now() < until) {
    int next = openSession(agent.port);
    last = next >= 0 ? ask(next, 1, kGetTimers) : "";
    served = last.find("<data") != std::string::npos;
    if (next >= 0) close(next);
    if (!served) usleep(100000);
  }
  EXPECT_TRUE(served) << "no session served within 60 s of the reset: " << last.substr(0, 400);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// A client that stops reading while replies are owed to it (its socket full, the rest waiting
// in the agent) costs the agent no processor time while it waits, also when it has ended its
// input after its requests: the connection sleeps until the client's socket takes bytes again.
// Read again, every reply comes, whole and in order.
TEST(MgmtAgentProgram, AClientThatStopsReadingCostsTheAgentNoProcessorTimeWhileItsRepliesWait) {
  for (bool inputEnded : {false, true}) {
    const char* what = inputEnded ? "its input ended after its requests" : "its input left open";
    PlainAgent agent(inputEnded ? "unread-ended" : "unread");
    ASSERT_TRUE(agent.listening) << agent.log();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;  // a small window: the agent's socket fills soon
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(agent.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    std::string hello;
    readUntil(fd, hello, "]]>]]>", 1);
    ASSERT_NE(hello.find("<session-id>"), std::string::npos) << hello;
    // 200 replies of the largest module's text: more than the agent holds for a client that does
    // not read (8 MiB) and than the sockets between hold.
    constexpr int kRequests = 200;
    ASSERT_TRUE(sendAll(fd, manyLargeReplies(kRequests)));
    // Its end of input stays readable on the agent's socket while the replies wait.
    if (inputEnded) {
      ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    }
    // Once the replies it may hold are made, the agent waits: some 2 s spell of the next 60 s
    // costs it less than a tenth of a processor. Spinning, a spell costs it most of one.
    const double quiet = quietestSpell(agent.process->pid());
    ASSERT_GE(quiet, 0) << "no processor time of the agent";
    EXPECT_LT(quiet, 0.2) << what << ": processor seconds of the agent in its quietest 2 s while the client did not read";
    // Read now: every reply comes (counted by their end marks, without keeping them).
    std::size_t ends = 0;
    std::string tail;
    char buf[65536];
    ssize_t n = 0;
    while (ends < static_cast<std::size_t>(kRequests) && (n = read(fd, buf, sizeof(buf))) > 0) {
      std::string text = tail + std::string(buf, static_cast<std::size_t>(n));
      for (std::size_t at = text.find("]]>]]>"); at != std::string::npos; at = text.find("]]>]]>", at + 6)) ++ends;
      tail = text.size() >= 5 ? text.substr(text.size() - 5) : text;
    }
    EXPECT_EQ(ends, static_cast<std::size_t>(kRequests)) << what << ": replies read";
    close(fd);
    EXPECT_TRUE(agent.process->signal(SIGKILL));
  }
}

// A setting out of its range falls back to its default with a warning that says so.
TEST(MgmtAgentProgram, ASettingOutOfRangeFallsBackWithAWarning) {
  PlainAgent agent("ranges", {{"NETCONF_MAX_SESSIONS", "64"}, {"NETCONF_IDLE_TIMEOUT", "70000"}});
  ASSERT_TRUE(agent.listening) << agent.log();
  const std::string log = agent.log();
  EXPECT_NE(log.find("NETCONF_MAX_SESSIONS=64 is not a number from 1 to 63: 1 is used"), std::string::npos) << log;
  EXPECT_NE(log.find("NETCONF_IDLE_TIMEOUT=70000 is not a number from 0 to 65535: 600 is used"), std::string::npos) << log;
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// Every numeric setting refuses text that is no number and a number out of its range alike: it
// falls back to its default with a warning that names it. One agent reads the table's words,
// another its numbers out of range.
TEST(MgmtAgentProgram, EveryNumericSettingNamesItselfWhenItFallsBack) {
  struct Case {
    const char* name;
    const char* word;      // no number
    const char* outside;   // out of range
    const char* range;     // "from MIN to MAX: DEFAULT"
  } const cases[] = {
      {"NETCONF_MAX_CONTENT_BYTES", "1MiB", "0", "from 1 to 4294967295: 1048576"},
      {"NETCONF_MAX_MESSAGE_BYTES", "lots", "0", "from 1 to 4294967295: 4194304"},
      {"NETCONF_MAX_ATTRIBUTES", "sixteen", "0", "from 1 to 4294967295: 16"},
      {"NETCONF_MAX_NAMESPACES", "-5", "4294967296", "from 1 to 4294967295: 4096"},
      {"NETCONF_MAX_ELEMENTS", "10k", "99999999999999999999999", "from 1 to 4294967295: 10000"},
      {"NETCONF_KEX_TIMEOUT", "5s", "0", "from 1 to 20: 5"},
      {"NETCONF_MAX_STARTUPS_PER_SOURCE", " 4", "0", "from 1 to 1000: 4"},
      {"NETCONF_LOGIN_FAILURE_DELAY", "0x10", "60001", "from 0 to 60000: 500"},
      {"NETCONF_LOGIN_FAILURE_DELAY_MAX", "+4000", "70000", "from 0 to 60000: 4000"},
      {"NETCONF_IDLE_TIMEOUT", "ten", "65536", "from 0 to 65535: 600"},
      {"NETCONF_MAX_SESSIONS", "1.5", "0", "from 1 to 63: 1"},
  };
  for (bool words : {true, false}) {
    std::vector<std::pair<std::string, std::string>> settings;
    for (Case const& c : cases) settings.emplace_back(c.name, words ? c.word : c.outside);
    PlainAgent agent(words ? "words" : "outside", settings);
    ASSERT_TRUE(agent.listening) << agent.log();
    const std::string log = agent.log();
    for (Case const& c : cases) {
      std::string line = std::string(c.name) + "=" + (words ? c.word : c.outside) + " is not a number " + c.range + " is used";
      EXPECT_NE(log.find(line), std::string::npos) << "no line \"" << line << "\"";
    }
    // The defaults are in use: a request is answered.
    int fd = connectLoopback(agent.port, 30);
    ASSERT_GE(fd, 0);
    std::string hello;
    readUntil(fd, hello, "]]>]]>", 1);
    EXPECT_NE(hello.find("<session-id>"), std::string::npos) << hello;
    close(fd);
    EXPECT_TRUE(agent.process->signal(SIGKILL));
  }
}

// A session past the NETCONF_MAX_SESSIONS served is refused with that number, and the log says
// so under its id; lock or unlock without target and kill-session without session-id are
// missing-element (RFC 6241). A refused session still open does not count as served.
TEST(MgmtAgentProgram, TheRefusalNamesTheSessionsServedAndMissingParametersAreMissingElements) {
  PlainAgent agent("served", {{"NETCONF_MAX_SESSIONS", "2"}});
  ASSERT_TRUE(agent.listening) << agent.log();
  std::string firstId;
  int first = openSession(agent.port, &firstId);
  int second = openSession(agent.port);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Answered: both are served before the third comes.
  ASSERT_NE(ask(first, 1, kGetTimers).find("<data"), std::string::npos);
  ASSERT_NE(ask(second, 1, kGetTimers).find("<data"), std::string::npos);
  std::string thirdId;
  int third = openSession(agent.port, &thirdId);
  ASSERT_GE(third, 0);
  std::string refused = ask(third, 1, kGetTimers);
  EXPECT_NE(refused.find("resource-denied"), std::string::npos) << refused;
  EXPECT_NE(refused.find("2 sessions at a time"), std::string::npos) << refused;
  EXPECT_NE(agent.log().find("Session " + thirdId + " refused: 2 session(s) served at a time"), std::string::npos)
      << agent.log();

  for (const char* body : {"<lock/>", "<unlock/>"}) {
    std::string reply = ask(first, 2, body);
    EXPECT_NE(reply.find("<error-tag>missing-element</error-tag>"), std::string::npos) << body << ": " << reply;
    EXPECT_NE(reply.find("<bad-element>target</bad-element>"), std::string::npos) << body << ": " << reply;
  }
  std::string kill = ask(first, 3, "<kill-session/>");
  EXPECT_NE(kill.find("<error-tag>missing-element</error-tag>"), std::string::npos) << kill;
  EXPECT_NE(kill.find("<bad-element>session-id</bad-element>"), std::string::npos) << kill;

  // The session beyond the served ones can neither lock running nor kill a served session:
  // the first one still takes the lock, and both served ones still answer.
  ASSERT_FALSE(firstId.empty());
  for (std::string const& body : {std::string(kLockRunning), "<kill-session><session-id>" + firstId + "</session-id></kill-session>"}) {
    std::string reply = ask(third, 4, body);
    EXPECT_NE(reply.find("resource-denied"), std::string::npos) << body << ": " << reply;
  }
  EXPECT_NE(ask(second, 5, kGetTimers).find("<data"), std::string::npos);
  EXPECT_NE(ask(first, 5, kLockRunning).find("<ok/>"), std::string::npos);

  // A refused session is none of those served: once the second served one has gone, a newcomer
  // is served while the refused one is still open (the agent sees the end in its own time: tried
  // again a while), and the refused one stays refused.
  close(second);
  bool served = false;
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !served && std::chrono::steady_clock::now() < until;) {
    int next = openSession(agent.port);
    last = next >= 0 ? ask(next, 6, kGetTimers) : "";
    served = last.find("<data") != std::string::npos;
    if (next >= 0) close(next);
    if (!served) usleep(100000);
  }
  EXPECT_TRUE(served) << "the newcomer after a served session left, beside the refused one: " << last;
  EXPECT_NE(ask(third, 6, kGetTimers).find("resource-denied"), std::string::npos);
  for (int fd : {first, third}) close(fd);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// Plain connections have no login, only their number is bounded: 32 at once (the bound when
// up to 24 sessions are served), the one beyond is closed without a hello; once one of them
// has gone, a newcomer is served again.
TEST(MgmtAgentProgram, OnePlainConnectionBeyondTheMaximumIsClosedAtOnce) {
  PlainAgent agent("connections");
  ASSERT_TRUE(agent.listening) << agent.log();
  // A served connection with its hello read; -1 when none came. The probes of the start may
  // still count until their connections have ended: each one is tried again a while.
  auto served = [&agent] {
    for (int attempt = 0; attempt < 600; ++attempt) {
      int fd = connectLoopback(agent.port, 60);
      std::string hello;
      if (fd >= 0) readUntil(fd, hello, "]]>]]>", 1);
      if (hello.find("<session-id>") != std::string::npos) return fd;
      if (fd >= 0) close(fd);
      usleep(50000);
    }
    return -1;
  };
  std::vector<int> open;
  for (int i = 0; i < 32; ++i) {
    int fd = served();
    ASSERT_GE(fd, 0) << "connection " << i + 1 << " was not served";
    open.push_back(fd);
  }
  int beyond = connectLoopback(agent.port, 60);
  ASSERT_GE(beyond, 0);
  std::string refused;
  readUntil(beyond, refused, "]]>]]>", 1);  // until the agent's close, or 60 s of silence
  char more = 0;
  const ssize_t end = recv(beyond, &more, 1, MSG_DONTWAIT);  // 0: closed by the agent
  close(beyond);
  EXPECT_EQ(refused.substr(0, 200), "") << "the 33rd connection was served";
  EXPECT_EQ(end, 0) << "the 33rd connection was left open";
  close(open.back());
  open.pop_back();
  int newcomer = served();
  EXPECT_GE(newcomer, 0) << "no newcomer served after a connection went";
  if (newcomer >= 0) close(newcomer);
  EXPECT_NE(agent.log().find("refused: as many connections as allowed already"), std::string::npos) << agent.log();
  for (int fd : open) close(fd);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// A TCP relay to Redis on a free loopback port. Once armed, it passes the next EXEC on to
// Redis, swallows Redis's answer to it and cuts that connection: the transaction has run,
// its answer is lost. With `holdMs` set it passes that answer on after holding it so long
// instead (`held`): the transaction's answer comes late.
struct LossyRedisLink {
  int upstreamPort;
  int listener = -1;
  int port = 0;
  int holdMs = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> armed{false};
  std::atomic<bool> cut{false};
  std::atomic<bool> held{false};
  std::vector<std::thread> threads;

  explicit LossyRedisLink(int redisPort) : upstreamPort(redisPort) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      return;
    }
    port = ntohs(a.sin_port);
    threads.emplace_back([this] { acceptLoop(); });
  }
  ~LossyRedisLink() {
    stop = true;
    for (std::thread& t : threads) t.join();
    if (listener >= 0) close(listener);
  }
  void acceptLoop() {
    std::vector<std::thread> relays;
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept(listener, nullptr, nullptr);
      int upstream = client >= 0 ? connectLoopback(upstreamPort, 30) : -1;
      if (upstream < 0) {
        if (client >= 0) close(client);
        continue;
      }
      relays.emplace_back([this, client, upstream] { relay(client, upstream); });
    }
    for (std::thread& t : relays) t.join();
  }
  void relay(int client, int upstream) {
    static const std::string kExec = "*1\r\n$4\r\nEXEC\r\n";
    char buf[65536];
    bool open = true;
    while (open && !stop) {
      pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t n = read(p[i].fd, buf, sizeof(buf));
        open = n > 0 && sendAll(p[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)));
        if (open && i == 0 && armed && std::string(buf, static_cast<std::size_t>(n)).find(kExec) != std::string::npos) {
          armed = false;
          pollfd answer{upstream, POLLIN, 0};
          const ssize_t got = poll(&answer, 1, 30000) == 1 ? read(upstream, buf, sizeof(buf)) : -1;
          if (holdMs > 0 && got > 0) {
            // The delay is what the fault is: the answer passed on late, not a wait for a condition.
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            held = true;
            open = sendAll(client, std::string(buf, static_cast<std::size_t>(got)));
            continue;
          }
          cut = true;  // the answer, swallowed
          open = false;
        }
      }
    }
    close(client);
    close(upstream);
  }
};

// An edit-config of the timers' guard-timeout-con.
std::string guardTimeoutEdit(int value) {
  return "<edit-config><target><running/></target><config><enb-internal xmlns=\"http://www.orvanta.com/ns/yang/"
         "orvanta-enb-internal\"><timers><guard-timeout-con>" +
         std::to_string(value) + "</guard-timeout-con></timers></enb-internal></config></edit-config>";
}

// An edit whose transaction ran while its answer was lost is stored and announced: the reply
// says the datastore did not confirm it, a get reads it, and its change notice, the broker's
// one message, names the timers on the instance's lifecycle subject (it went nowhere before,
// and the same edit again changed nothing and announced nothing).
TEST(MgmtAgentProgram, AnEditWhoseTransactionAnswerIsLostIsAnnounced) {
  enbtest::NatsServer nats;
  ASSERT_TRUE(nats.start()) << nats.lastError();
  ASSERT_EQ(std::system(("redis-cli -p " + std::to_string(enbtest::sharedRedis().port()) + " SET NATS_SERVICE_URL '" +
                         nats.urlFor("mgmtagent") + "' > /dev/null").c_str()), 0);
  BrokerWatcher watcher(nats.port(), "test", nats.password("test"));
  ASSERT_NE(watcher.seen.find("PONG"), std::string::npos) << watcher.seen;
  LossyRedisLink link(enbtest::sharedRedis().port());
  ASSERT_GT(link.port, 0);
  PlainAgent agent("lostexec", {}, link.port);
  ASSERT_TRUE(agent.listening) << agent.log();
  int fd = openSession(agent.port);
  ASSERT_GE(fd, 0);
  link.armed = true;
  std::string reply = ask(fd, 1, guardTimeoutEdit(191));
  ASSERT_TRUE(link.cut) << reply;
  EXPECT_NE(reply.find("did not confirm"), std::string::npos) << reply;
  std::string got = ask(fd, 2, kGetTimers);
  EXPECT_NE(got.find("<guard-timeout-con>191</guard-timeout-con>"), std::string::npos) << got;
  std::size_t notices = 0;
  for (int i = 0; i < 60 && (notices = watcher.messages()) == 0; ++i) sleep(1);
  EXPECT_EQ(notices, 1u) << agent.log();
  // The one message is the lifecycle notice of the agent's instance naming the timers.
  const std::size_t notice = watcher.seen.find("MSG Topic_LIFECYCLEMANAGEMENT.lostexec ");
  EXPECT_NE(notice, std::string::npos) << watcher.seen;
  EXPECT_NE(watcher.seen.find("/enb-internal/timers", notice == std::string::npos ? 0 : notice), std::string::npos)
      << watcher.seen;
  close(fd);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// An edit whose transaction is answered later than the datastore client's command time-out
// (2 s; here its answer held 3.5 s on the way) is answered as the transaction ended: ok,
// never that the datastore did not confirm it; a get then reads it.
TEST(MgmtAgentProgram, AnEditWaitsForItsTransactionsLateAnswer) {
  LossyRedisLink link(enbtest::sharedRedis().port());
  ASSERT_GT(link.port, 0);
  link.holdMs = 3500;
  PlainAgent agent("lateexec", {}, link.port);
  ASSERT_TRUE(agent.listening) << agent.log();
  int fd = openSession(agent.port);
  ASSERT_GE(fd, 0);
  link.armed = true;
  std::string reply = ask(fd, 1, guardTimeoutEdit(193));
  EXPECT_TRUE(link.held) << reply;
  EXPECT_NE(reply.find("<ok/>"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("did not confirm"), std::string::npos) << reply;
  std::string got = ask(fd, 2, kGetTimers);
  EXPECT_NE(got.find("<guard-timeout-con>193</guard-timeout-con>"), std::string::npos) << got;
  close(fd);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// An agent that cannot serve ends at once, as cellcore's start-up failures do: status 1 and
// one line on standard error saying why (its log says it too), for a port another program
// holds (plain and SSH) and a host key it cannot read.
TEST(MgmtAgentProgram, AnAgentThatCannotListenEndsSayingWhy) {
  struct Case {
    const char* what;
    bool plain;
    bool badKey;     // the host key file holds no key
    bool portTaken;  // another socket listens on the agent's port
    const char* reason;  // follows "mgmtagent start-up failed: "
  } const cases[] = {
      {"plain sockets, the port taken", true, false, true, "cannot listen on 127.0.0.1 port "},
      {"SSH, the port taken", false, false, true, "cannot listen on 127.0.0.1 port "},
      {"SSH, an unreadable host key", false, true, false, "cannot read the host key "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    enbtest::TempRoot root;
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    int port = 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
      const int candidate = nctest::freeLoopbackPort();
      a.sin_port = htons(static_cast<std::uint16_t>(candidate));
      if (!c.portTaken || (bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(taken, 1) == 0)) {
        port = candidate;
      }
    }
    ASSERT_NE(port, 0);
    std::vector<std::pair<std::string, std::string>> settings;
    const std::string key = root.pathOf("/etc/netconf/hostkey");
    if (c.plain) {
      settings.emplace_back("NETCONF_PLAIN_SOCKETS", "true");
    } else {
      root.writeFile("/etc/netconf/passwords", "operator:x\n");
      if (c.badKey) root.writeFile("/etc/netconf/hostkey", "-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n", 0600);
      settings.insert(settings.end(), {{"NETCONF_ADDRESS", "127.0.0.1"},
                                       {"NETCONF_HOST_KEY_PATH", key},
                                       {"NETCONF_USERS", "operator"},
                                       {"NETCONF_PASSWORD_FILE", root.pathOf("/etc/netconf/passwords")}});
    }
    settings = programSettings(root, "cannotlisten", std::move(settings), enbtest::sharedRedis().port(), port);
    const std::string output = root.pathOf("/output.txt");
    enbtest::PeerProcess agent(MGMTAGENT_PROGRAM, {}, settings, output);
    const int status = agent.waitExit(std::chrono::seconds(60));
    close(taken);
    EXPECT_EQ(status, 1) << root.readFile("/var/log/agent.log");
    const std::string said = enbtest::readFile(output);
    const std::string expected = std::string("mgmtagent start-up failed: ") + c.reason + (c.badKey ? key : std::to_string(port));
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    // The log tells the failed start step by step, in order, and then the program's end.
    const std::string log = root.readFile("/var/log/agent.log");
    std::size_t at = 0;
    for (const char* line : {"Failed to start netconf server", "Could not setup  netconf network server",
                             "Failed to start netconf thread", expected.c_str()}) {
      const std::size_t found = log.find(line, at);
      EXPECT_NE(found, std::string::npos) << "no \"" << line << "\" after the lines before it in " << log;
      if (found != std::string::npos) at = found;
    }
  }
}

// A client hello without capabilities closes its session with its reason.
TEST(MgmtAgentProgram, AHelloWithoutCapabilitiesIsRefused) {
  PlainAgent agent("nocapabilities");
  ASSERT_TRUE(agent.listening) << agent.log();
  int fd = connectLoopback(agent.port, 60);
  ASSERT_GE(fd, 0);
  std::string got;
  readUntil(fd, got, "]]>]]>", 1);
  ASSERT_TRUE(sendAll(fd, "<hello xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><capabilities/></hello>]]>]]>"));
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof(buf))) > 0) {
  }
  EXPECT_EQ(n, 0) << "the session was not closed";
  close(fd);
  EXPECT_NE(agent.log().find("Hello refused: a <hello> without capabilities"), std::string::npos) << agent.log();
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// One login through paramiko (the login tests' probe, in the mode its `arguments` begin with)
// to the agent on `port` from `source`: true when it logged in.
bool probeLogsIn(int port, std::string const& arguments, const char* source) {
  std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(SSH_LOGIN_PROBE) + " 127.0.0.1 " + std::to_string(port) +
                        " " + source + " " + arguments + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  pclose(p);
  return out.find("ok 1\n") != std::string::npos;
}

// One password login.
bool logsIn(int port, std::string const& user, std::string const& password, const char* source = "127.0.0.1") {
  return probeLogsIn(port, "login " + enbtest::shellQuoted(user) + " " + enbtest::shellQuoted(password), source);
}

// One login offering the public half of the private key file `key`, signed by it.
bool logsInByKey(int port, std::string const& user, std::string const& key) {
  return probeLogsIn(port, "publickey " + enbtest::shellQuoted(user) + " " + enbtest::shellQuoted(key) + " own", "127.0.0.1");
}

// Shadow entries of the password "shadow-pass-1" for operator, guest, and locked (its entry
// locked by the "!" before its hash), and root without one.
std::string shadowEntries() {
  struct crypt_data data {};
  const char* made = crypt_r("shadow-pass-1", "$6$shadowsalt$", &data);
  std::string hash = made != nullptr ? made : "no hash";
  return "root:*:19000:0:99999:7:::\noperator:" + hash + ":19000:0:99999:7:::\nlocked:!" + hash +
         ":19000:0:99999:7:::\nguest:" + hash + ":19000:0:99999:7:::\n";
}

// The program over SSH, its accounts those of shadowEntries().
struct SshAgent : ProgramAgent {
  explicit SshAgent(std::string const& instance, std::vector<std::pair<std::string, std::string>> settings = {})
      : ProgramAgent(instance, std::move(settings), enbtest::sharedRedis().port(), shadowEntries()) {}
};

// Without NETCONF_PASSWORD_FILE a password is checked against the system's shadow entries (the
// shadow file under ENB_ROOT): an allowed account logs in with its password and not with
// another; a locked account ("!" before its hash) and an account not allowed do not.
TEST(MgmtAgentProgram, PasswordsAreCheckedAgainstTheShadowEntriesByDefault) {
  SshAgent agent("shadow");
  ASSERT_TRUE(agent.listening) << agent.log();
  EXPECT_TRUE(logsIn(agent.port, "operator", "shadow-pass-1")) << agent.log();
  EXPECT_FALSE(logsIn(agent.port, "operator", "shadow-pass-2"));
  EXPECT_FALSE(logsIn(agent.port, "locked", "shadow-pass-1")) << "a locked account";
  EXPECT_FALSE(logsIn(agent.port, "guest", "shadow-pass-1")) << "an account not allowed";
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// A shadow entry of any length hides none of the entries after it: behind entries of 5,000 and
// of 100,000 bytes (far more than a page), an allowed account still logs in with its password
// and not with another. The shadow file is read at each login.
TEST(MgmtAgentProgram, LongShadowEntriesHideNoneOfTheEntriesAfterThem) {
  SshAgent agent("longshadow");
  ASSERT_TRUE(agent.listening) << agent.log();
  const std::string entries = "long:" + std::string(5000, 'x') + ":19000:0:99999:7:::\nlonger:" + std::string(100000, 'y') +
                              ":19000:0:99999:7:::\n" + shadowEntries();
  ASSERT_TRUE(agent.root.writeFile("/etc/shadow", entries, 0600));
  EXPECT_TRUE(logsIn(agent.port, "operator", "shadow-pass-1")) << agent.log();
  EXPECT_FALSE(logsIn(agent.port, "operator", "shadow-pass-2"));
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// The descriptors the process `pid` holds open (-1 when unknown).
int openDescriptorsOf(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(dir);
  return count;
}

// The descriptors `pid` holds once no more than `most`, or after 30 s (a connection ends a
// little after its client's end).
int settledDescriptorsOf(pid_t pid, int most) {
  int now = -1;
  within30s([&] {
    now = openDescriptorsOf(pid);
    return now <= most;
  });
  return now;
}

// A password checked against the shadow entries leaves no descriptor behind: after logins and
// refusals of accounts and of a name of nobody, once their connections are gone, the agent
// holds no more descriptors than after its first login (30 s given for the connections' ends).
TEST(MgmtAgentProgram, ShadowChecksLeaveNoDescriptorOpen) {
  SshAgent agent("shadowfiles");
  ASSERT_TRUE(agent.listening) << agent.log();
  const pid_t pid = agent.process->pid();
  const int initial = openDescriptorsOf(pid);
  ASSERT_TRUE(logsIn(agent.port, "operator", "shadow-pass-1")) << agent.log();
  const int before = settledDescriptorsOf(pid, initial);
  ASSERT_GT(before, 0);
  struct Case {
    const char* user;
    const char* password;
    bool loggedIn;
  } const cases[] = {{"operator", "shadow-pass-1", true},
                     {"operator", "shadow-pass-2", false},
                     {"locked", "shadow-pass-1", false},
                     {"nobody", "shadow-pass-1", false}};
  for (int round = 0; round < 3; ++round) {
    for (Case const& c : cases) EXPECT_EQ(logsIn(agent.port, c.user, c.password), c.loggedIn) << c.user << " " << c.password;
  }
  EXPECT_LE(settledDescriptorsOf(pid, before), before) << "descriptors of the agent after twelve logins, against " << before << " after its first";
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// A plain session leaves no descriptor behind, whichever way it ends (its client's end after an
// answer, or a close-session): once their connections are gone, the agent holds no more
// descriptors than after its first session (30 s given for the connections' ends). Each session
// opens as soon as the one before has its answer, while that one may still be ending in the
// agent: room for more sessions than one at a time, so that none is refused as the second.
TEST(MgmtAgentProgram, PlainSessionsLeaveNoDescriptorOpen) {
  PlainAgent agent("plainfds", {{"NETCONF_MAX_SESSIONS", "8"}});
  ASSERT_TRUE(agent.listening) << agent.log();
  const pid_t pid = agent.process->pid();
  const int initial = openDescriptorsOf(pid);
  auto served = [&agent](bool closeSession) {
    int fd = openSession(agent.port);
    if (fd < 0) return false;
    bool answered = ask(fd, 1, kGetTimers).find("<data") != std::string::npos;
    if (closeSession) answered = answered && ask(fd, 2, "<close-session/>").find("<ok/>") != std::string::npos;
    close(fd);
    return answered;
  };
  ASSERT_TRUE(served(false)) << agent.log();
  const int before = settledDescriptorsOf(pid, initial);
  ASSERT_GT(before, 0);
  for (int round = 0; round < 3; ++round) {
    for (bool closeSession : {false, true}) EXPECT_TRUE(served(closeSession)) << (closeSession ? "close-session" : "input ended");
  }
  EXPECT_LE(settledDescriptorsOf(pid, before), before) << "descriptors of the agent after six plain sessions, against " << before << " after its first";
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// With NETCONF_PASSWORD_FILE the passwords are that file's alone: an account it holds logs in
// with its password there (even one the shadow entries lock), and an allowed account it does
// not hold logs in with none, not with its shadow entry's.
TEST(MgmtAgentProgram, WithAPasswordFileAnAccountNotInItLogsInWithNoPassword) {
  struct crypt_data data {};
  const char* made = crypt_r("file-pass-1", "$6$filesalt$", &data);
  ASSERT_NE(made, nullptr);
  enbtest::TempRoot files;
  files.writeFile("/passwords", std::string("locked:") + made + "\n", 0600);
  SshAgent agent("passwordfile", {{"NETCONF_PASSWORD_FILE", files.pathOf("/passwords")}});
  ASSERT_TRUE(agent.listening) << agent.log();
  EXPECT_TRUE(logsIn(agent.port, "locked", "file-pass-1")) << agent.log();
  EXPECT_FALSE(logsIn(agent.port, "operator", "shadow-pass-1")) << "an account the password file does not hold";
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// A password file's entry is the account's name, a colon and its crypt hash, nothing after it:
// the account logs in with that hash's password alone; a name that differs from the entry's
// (longer, shorter) and an entry with bytes after its hash (a CR of a file with CR LF line
// ends, or characters the check of a hash ignores after it) log in nobody, whatever the
// password. The file is read at each login.
TEST(MgmtAgentProgram, APasswordFileEntryLogsInItsOwnAccountWithItsOwnHashAlone) {
  struct crypt_data data {};
  const char* made = crypt_r("file-pass-1", "$6$filesalt$", &data);
  ASSERT_NE(made, nullptr);
  const std::string hash = made;
  enbtest::TempRoot files;
  files.writeFile("/passwords", "", 0600);
  SshAgent agent("passwordentries", {{"NETCONF_PASSWORD_FILE", files.pathOf("/passwords")}});
  ASSERT_TRUE(agent.listening) << agent.log();
  struct Case {
    const char* what;
    std::string entries;
    const char* password;
    bool loggedIn;
  } const cases[] = {
      {"the entry's password", "locked:" + hash + "\n", "file-pass-1", true},
      {"another password", "locked:" + hash + "\n", "file-pass-2", false},
      {"the entry among others", "operato:x\nlocked:" + hash + "\nlockedx:y\n", "file-pass-1", true},
      {"an entry with a CR after its hash", "locked:" + hash + "\r\n", "file-pass-1", false},
      {"an entry with a letter after its hash", "locked:" + hash + "x\n", "file-pass-1", false},
      {"an entry with a '$' after its hash", "locked:" + hash + "$\n", "file-pass-1", false},
      {"an entry of a longer name", "lockedx:" + hash + "\n", "file-pass-1", false},
      {"an entry of a shorter name", "locke:" + hash + "\n", "file-pass-1", false},
      {"an entry without a hash", "locked:\n", "", false},
  };
  for (Case const& c : cases) {
    files.writeFile("/passwords", c.entries, 0600);
    EXPECT_EQ(logsIn(agent.port, "locked", c.password), c.loggedIn) << c.what << "\n" << agent.log();
  }
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// The processor seconds the calling thread has used.
double threadProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Every refused password costs the agent the check of a real account's stored hash, so that
// the time of a refusal does not tell which names are accounts: a name of nobody and an allowed
// account the password file does not hold are checked against the hash of the first allowed
// account the file holds (here the second allowed one, its hash made costly). Counted in the
// agent's processor time, which a busy machine does not shorten: each refusal costs at least a
// third of what the same check costs this test.
TEST(MgmtAgentProgram, EveryRefusedNameCostsTheCheckOfAnAccountsStoredHash) {
  struct crypt_data data {};
  double before = threadProcessorSeconds();
  const char* made = crypt_r("file-pass-1", "$6$rounds=2000000$costlysalt$", &data);
  double check = threadProcessorSeconds() - before;
  ASSERT_NE(made, nullptr);
  enbtest::TempRoot files;
  files.writeFile("/passwords", std::string("locked:") + made + "\n", 0600);
  SshAgent agent("costlyrefusals", {{"NETCONF_PASSWORD_FILE", files.pathOf("/passwords")}});
  ASSERT_TRUE(agent.listening) << agent.log();
  struct Case {
    const char* what;
    const char* user;
  } const cases[] = {
      {"the file's account with a wrong password", "locked"},
      {"an allowed account the file does not hold", "operator"},
      {"a name of nobody", "nobody"},
  };
  for (Case const& c : cases) {
    double start = processorSecondsOf(agent.process->pid());
    EXPECT_FALSE(logsIn(agent.port, c.user, "file-pass-2")) << c.what;
    double cost = processorSecondsOf(agent.process->pid()) - start;
    ASSERT_GE(start, 0);
    EXPECT_GE(cost, check / 3) << c.what << ": the refusal cost the agent " << cost << " s, the check " << check << " s here";
  }
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// NETCONF_AUTHORIZED_KEYS takes an entry "account:public key file" of an allowed account whose
// key file reads; an entry of an account not allowed, of a key that does not read, or without
// its account is skipped with a warning of its own, so that the operator learns that a key
// was meant to log someone in and does not. The key of the entry taken logs its account in; a
// skipped entry's key logs in nobody.
TEST(MgmtAgentProgram, AuthorizedKeyEntriesNotTakenAreEachSkippedWithAWarning) {
  enbtest::TempRoot keys;  // before the agent's root, so that ENB_ROOT is the agent's while it runs
  ASSERT_TRUE(keys.makeDir("/keys"));
  const std::string dir = keys.pathOf("/keys");
  for (const char* name : {"operator", "guest"}) {
    ASSERT_EQ(std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + enbtest::shellQuoted(dir + "/" + name)).c_str()), 0);
  }
  const std::string entries = "operator:" + dir + "/operator.pub,guest:" + dir + "/guest.pub,operator:" + dir +
                              "/missing.pub,operator";
  SshAgent agent("authorized", {{"NETCONF_AUTHORIZED_KEYS", entries}});
  ASSERT_TRUE(agent.listening) << agent.log();
  struct Case {
    const char* user;
    const char* key;
    bool loggedIn;
  } const cases[] = {{"operator", "operator", true}, {"operator", "guest", false}, {"guest", "guest", false}};
  for (Case const& c : cases) {
    EXPECT_EQ(logsInByKey(agent.port, c.user, dir + "/" + c.key), c.loggedIn) << c.user << " with the key of " << c.key;
  }
  // The entries are read before the first connection is accepted: the log holds them all now.
  const std::string log = agent.log();
  const std::string warning = "Ignoring authorized key entry of an account not allowed or unreadable";
  std::size_t warnings = 0;
  for (std::size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + warning.size())) ++warnings;
  EXPECT_EQ(warnings, 3u) << log;
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// NETCONF_LOGIN_FAILURE_DELAY is what a refused password costs its address: with 3 s, a wrong
// password is answered no sooner than that (a lower bound, which a busy machine only helps).
TEST(MgmtAgentProgram, ARefusedPasswordIsHeldForTheDelayItsSettingGives) {
  SshAgent agent("delay", {{"NETCONF_LOGIN_FAILURE_DELAY", "3000"}, {"NETCONF_LOGIN_FAILURE_DELAY_MAX", "3000"}});
  ASSERT_TRUE(agent.listening) << agent.log();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(logsIn(agent.port, "operator", "shadow-pass-2"));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2900))
      << "the refusal came after " << std::chrono::duration<double>(took).count() << " s";
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// The stop's count of the sessions it closes leaves out a session that had ended before it and
// whose client still holds the connection (the agent waits for the client's close, 30 s at
// most): a session ended by close-session, its client lingering on, and SIGTERM then says it
// closed none.
TEST(MgmtAgentProgram, TheStopCountsNoSessionEndedBeforeItWhoseClientLingers) {
  SshAgent agent("lingering");
  ASSERT_TRUE(agent.listening) << agent.log();
  std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(SSH_LOGIN_PROBE) + " 127.0.0.1 " + std::to_string(agent.port) +
                        " 127.0.0.1 linger operator shadow-pass-1 10 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[4096];
  while (out.find("ended 1\n") == std::string::npos && fgets(line, sizeof(line), p) != nullptr) out += line;
  EXPECT_NE(out.find("ended 1\n"), std::string::npos) << "the session did not end: " << out;
  // The channel has ended; the client goes on sending on the connection for 10 s.
  EXPECT_TRUE(agent.process->signal(SIGTERM));
  EXPECT_EQ(agent.process->waitExit(std::chrono::seconds(60)), 0);
  while (fgets(line, sizeof(line), p) != nullptr) out += line;
  pclose(p);
  const std::string log = agent.log();
  EXPECT_NE(log.find("Netconf server stopped: 0 session(s) closed"), std::string::npos) << out << log;
}

// The stop counts each NETCONF session it closes, the refused one among them, and no connection
// without a session: two sessions served, one refused (two served at a time), and a connection
// whose hello never came (the agent's hello read, so the agent holds it), and SIGTERM says it
// closed three.
TEST(MgmtAgentProgram, TheStopCountsTheSessionsItClosesAndNoConnectionWithoutOne) {
  PlainAgent agent("stopcount", {{"NETCONF_MAX_SESSIONS", "2"}});
  ASSERT_TRUE(agent.listening) << agent.log();
  std::vector<int> fds;
  for (const char* expected : {"<data", "<data", "resource-denied"}) {
    int fd = openSession(agent.port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    EXPECT_NE(ask(fd, 1, kGetTimers).find(expected), std::string::npos) << expected;
  }
  int silent = connectLoopback(agent.port, 60);
  ASSERT_GE(silent, 0);
  std::string hello;
  readUntil(silent, hello, "]]>]]>", 1);
  EXPECT_NE(hello.find("<session-id>"), std::string::npos) << hello;
  fds.push_back(silent);
  EXPECT_TRUE(agent.process->signal(SIGTERM));
  EXPECT_EQ(agent.process->waitExit(std::chrono::seconds(60)), 0);
  for (int fd : fds) close(fd);
  const std::string log = agent.log();
  EXPECT_NE(log.find("Netconf server stopped: 3 session(s) closed"), std::string::npos) << log;
}

// The stop does not wait on a client that reads nothing: a session whose client stopped (its
// socket and its channel read no more, its channel's window far larger than the sockets hold)
// while its replies were being written is closed with the others, and the agent ends within
// 25 s (the close's own waits for such a client are 2 s each, some 8 s in all; a write that
// waited for the client's socket would hold the session until the client reads, or 20 s at
// each of its writes).
TEST(MgmtAgentProgram, TheStopEndsASessionWhoseClientStoppedReadingWithItsRepliesOwed) {
  SshAgent agent("stalled");
  ASSERT_TRUE(agent.listening) << agent.log();
  std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(SSH_LOGIN_PROBE) + " 127.0.0.1 " + std::to_string(agent.port) +
                        " 127.0.0.1 stall operator shadow-pass-1 200 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[4096];
  while (out.find("asked 1\n") == std::string::npos && fgets(line, sizeof(line), p) != nullptr) out += line;
  std::size_t at = out.find("pid ");
  const pid_t client = at != std::string::npos ? static_cast<pid_t>(std::atoi(out.c_str() + at + 4)) : -1;
  ASSERT_GT(client, 0) << out;
  // The replies the agent may hold are made, and it waits for the client.
  EXPECT_GE(quietestSpell(agent.process->pid()), 0) << "no processor time of the agent";
  EXPECT_TRUE(agent.process->signal(SIGTERM));
  const int status = agent.process->waitExit(std::chrono::seconds(25));
  (void)kill(client, SIGKILL);
  while (fgets(line, sizeof(line), p) != nullptr) out += line;
  pclose(p);
  EXPECT_EQ(status, 0) << "the agent did not end within 25 s of its stop";
  const std::string log = agent.log();
  EXPECT_NE(log.find("Netconf server stopped: 1 session(s) closed"), std::string::npos) << out << log;
}

// A connection not logged in counts against its own address's room and its network's (an IPv4
// address is a network of its own), never against another's: with one connection an address
// (four a network), four silent connections from four other addresses leave a fifth address
// its room, and its operator logs in; a second connection of a silent address is refused.
TEST(MgmtAgentProgram, ConnectionsNotLoggedInOfOtherAddressesLeaveAnAddresssRoomFree) {
  SshAgent agent("rooms", {{"NETCONF_MAX_STARTUPS_PER_SOURCE", "1"}, {"NETCONF_KEX_TIMEOUT", "20"}});
  ASSERT_TRUE(agent.listening) << agent.log();
  std::vector<int> silent;
  for (const char* source : {"127.0.0.31", "127.0.0.32", "127.0.0.33", "127.0.0.34"}) {
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    remote.sin_port = htons(static_cast<std::uint16_t>(agent.port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0) << source;
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)), 0) << source;
    silent.push_back(fd);
    // Its banner read: the agent holds it as a connection not logged in.
    std::string banner;
    readUntil(fd, banner, "\r\n", 1);
    ASSERT_EQ(banner.rfind("SSH-2.0-", 0), 0u) << source << ": " << banner;
  }
  EXPECT_TRUE(logsIn(agent.port, "operator", "shadow-pass-1", "127.0.0.35")) << agent.log();
  EXPECT_FALSE(logsIn(agent.port, "operator", "shadow-pass-1", "127.0.0.31")) << "beyond the room of an address";
  EXPECT_NE(agent.log().find("Connection from 127.0.0.31 refused: too many connections from this address"), std::string::npos)
      << agent.log();
  for (int fd : silent) close(fd);
  EXPECT_TRUE(agent.process->signal(SIGKILL));
}

// The datastore's logger list sets the agent's log levels when it starts: NETCONF's logger at
// debug writes its debug lines (a get's among them), at error not even the start's info
// lines; without an entry the levels are as built (info, no debug line). A first agent on the
// instance writes the list by an edit; the next one starts on it.
TEST(MgmtAgentProgram, TheDatastoresLoggerListSetsTheLevelsItStartsWith) {
  // A line of NETCONF's logger at debug ("user.debug|cpu:thread|APPL_NETCONF...").
  auto hasDebugLine = [](std::string const& log) {
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = log.substr(at, end - at);
      if (line.rfind("user.debug|", 0) == 0 && line.find("|APPL_NETCONF") != std::string::npos) return true;
    }
    return false;
  };
  const char* const kStarted = "Successfully started netconf thread";
  struct Case {
    const char* severity;  // of appl-netconf in the logger list
    bool debugLines;
    bool infoLines;
  } const cases[] = {{"debug", true, true}, {"error", false, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.severity);
    const std::string instance = std::string("loglevels") + c.severity;
    {
      PlainAgent writer(instance);
      ASSERT_TRUE(writer.listening) << writer.log();
      int fd = openSession(writer.port);
      ASSERT_GE(fd, 0);
      std::string reply = ask(fd, 1,
                              std::string("<edit-config><target><running/></target><config><enb-internal xmlns=\"http://"
                                          "www.orvanta.com/ns/yang/orvanta-enb-internal\"><common><logging><id>"
                                          "appl-netconf</id><severity>") +
                                  c.severity + "</severity></logging></common></enb-internal></config></edit-config>");
      ASSERT_NE(reply.find("<ok/>"), std::string::npos) << reply;
      close(fd);
      const std::string log = writer.log();
      EXPECT_FALSE(hasDebugLine(log)) << "no entry at the start, yet a debug line: " << log;
      EXPECT_NE(log.find(kStarted), std::string::npos) << log;
      EXPECT_TRUE(writer.process->signal(SIGKILL));
    }
    PlainAgent agent(instance);
    ASSERT_TRUE(agent.listening) << agent.log();
    int fd = openSession(agent.port);
    ASSERT_GE(fd, 0);
    std::string got = ask(fd, 1, kGetTimers);
    EXPECT_NE(got.find("<data"), std::string::npos) << got;
    close(fd);
    const std::string log = agent.log();
    EXPECT_EQ(hasDebugLine(log), c.debugLines) << log;
    EXPECT_EQ(log.find(kStarted) != std::string::npos, c.infoLines) << log;
    EXPECT_TRUE(agent.process->signal(SIGKILL));
  }
}

// The start is logged with what it serves: plain NETCONF with its port, or NETCONF over SSH.
TEST(MgmtAgentProgram, TheStartIsLoggedWithWhatItServes) {
  struct Case {
    const char* what;
    bool plain;
  } const cases[] = {{"plain sockets", true}, {"SSH", false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // As PlainAgent and SshAgent start it.
    auto agent = std::make_unique<ProgramAgent>("startline", std::vector<std::pair<std::string, std::string>>{},
                                                enbtest::sharedRedis().port(), c.plain ? std::string() : shadowEntries());
    ASSERT_TRUE(agent->listening) << agent->log();
    const std::string line = c.plain ? "|localSetupServerSocket|Successfully started netconf server on port " +
                                           std::to_string(agent->port) + "\n"
                                     : std::string("|localStartSSHNetconfServer|Successfully started SSH netconf server\n");
    // The line follows the listener's start: it may come a moment after the port accepts.
    EXPECT_TRUE(within30s([&] { return agent->log().find(line) != std::string::npos; })) << agent->log();
    EXPECT_TRUE(agent->process->signal(SIGKILL));
  }
}

}  // namespace
