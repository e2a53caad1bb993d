// The agent's SSH accept and login against clients that do not log in or guess: silent TCP
// connections (nothing, a banner only, half a key exchange) renewed from one address while an
// operator on another address logs in; the key exchange's own short deadline; refusals that take
// as long for a login account as for any other name (paramiko); failed passwords delayed per
// source address while another address logs in at once; credentials holding a NUL refused; the
// cut-off of failed passwords (or refused public keys) on one connection, also with the
// passwords sent together; public keys whose signature does not verify; the bound on logged-in
// connections; a channel's end of data; an operator's NETCONF sessions beside 32 guessing
// threads or 4 silent connections at its own address; guesses from many addresses paced in all,
// their connections bounded; an operator turned away beside key-exchanged connections of its
// own address told why.
// The loopback range gives the test
// several source addresses (127.0.0.2, ...) towards the agent on 127.0.0.1.

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <crypt.h>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcServer.h"
#include "LoginClients.h"
#include "NcTestHarness.h"

namespace {

const bool kAgentWithServers = nctest::addAgentWithServers();

using nctest::client;
using nctest::getStep;
using nctest::internal;
using nctest::steps;
using nctest::connectFrom;
using nctest::kBanner;
using nctest::kHalfKexInit;
using nctest::probe;
using nctest::readUpTo;
using nctest::SilentFlood;
using Clock = std::chrono::steady_clock;

bool answered(std::string const& ncclientOutput) { return ncclientOutput.find("\"ok\": true") != std::string::npos; }

// The figures a test measured, for the log of the run.
void show(const char* what, std::vector<double> const& values) {
  std::string text;
  for (double v : values) text += " " + std::to_string(v).substr(0, 6);
  std::printf("%s:%s\n", what, text.c_str());
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double fastest(std::vector<double> const& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The client was sent a disconnect (by the application: the only reason the SSH library sends)
// with `why` as its text.
void expectDisconnect(std::map<std::string, std::vector<double>>& lines, std::string const& said, const char* why) {
  constexpr double kByApplication = 11;
  ASSERT_EQ(lines["disconnect"].size(), 1u) << "no disconnect came before the close (" << why << ")";
  EXPECT_EQ(lines["disconnect"][0], kByApplication);
  EXPECT_EQ(said, why);
}

// How often `text` stands in the agent's log.
std::size_t timesLogged(std::string const& text) {
  std::string log = nctest::agentLog();
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

// What a client that never logs in sends before it falls silent.
struct SilentClient {
  const char* what;
  std::string bytes;
};
const SilentClient kSilentClients[] = {
    {"nothing", ""},
    {"a banner only", kBanner},
    {"half a KEXINIT", kHalfKexInit},
};

// 40 silent connections renewed from one address take no room of an operator on another: it
// logs in and is answered, every time, whatever the silent ones sent.
TEST(MgmtAgentLogin, FortyRenewedSilentConnectionsFromOneAddressLeaveAnotherAddressLoggingIn) {
  for (SilentClient const& c : kSilentClients) {
    SilentFlood flood("127.0.0.2", 40, c.bytes);
    ASSERT_GE(nctest::openedUpTo([&] { return flood.opened(); }, 40), 40u) << c.what;
    for (int i = 0; i < 4; ++i) {
      std::string out = client(steps({getStep(internal("<timers/>"))}));
      EXPECT_TRUE(answered(out)) << c.what << ", login " << i << ": " << out;
    }
    EXPECT_GT(flood.opened(), 40u) << c.what << ": no silent connection was closed and renewed";
  }
  EXPECT_NE(nctest::agentLog().find("Connection from 127.0.0.2 refused: too many connections from this address"),
            std::string::npos);
}

std::uint32_t bigEndian32(std::string const& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && at + i < s.size(); ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A connection refused at the accept (one beyond the four not logged in of its address) is told
// why: the server's identification, then a disconnect in the clear, reason "too many
// connections" (12) with the words the agent logs. The four held connections stay silent; should
// they reach their key exchange's end before the fifth comes, the round is made again.
TEST(MgmtAgentLogin, AConnectionRefusedAtTheAcceptIsToldWhy) {
  constexpr std::uint32_t kTooManyConnections = 12;
  const std::string why = "too many connections from this address not logged in";
  std::string got;
  for (int round = 0; round < 3; ++round) {
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(connectFrom("127.0.0.15"));
    // The four are admitted (each gets the server's identification) before the fifth comes.
    for (int fd : held) {
      ASSERT_GE(fd, 0);
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 60000), 1);
    }
    int fifth = connectFrom("127.0.0.15");
    ASSERT_GE(fifth, 0);
    got = readUpTo(fifth);
    close(fifth);
    for (int fd : held) close(fd);
    if (got.find("\r\n") != std::string::npos && got.size() > got.find("\r\n") + 6) break;
  }
  std::size_t line = got.find("\r\n");
  ASSERT_NE(line, std::string::npos) << "no identification: " << got;
  EXPECT_EQ(got.compare(0, 8, "SSH-2.0-"), 0) << got;
  std::size_t packet = line + 2;
  ASSERT_GE(got.size(), packet + 14) << "no packet after the identification";
  std::uint32_t length = bigEndian32(got, packet);
  EXPECT_EQ((length + 4) % 8, 0u) << "a clear packet is padded to 8 bytes";
  ASSERT_EQ(got.size(), packet + 4 + length) << "the packet is all that comes before the close";
  std::size_t payload = packet + 5;
  EXPECT_EQ(got[payload], 1) << "SSH_MSG_DISCONNECT";
  EXPECT_EQ(bigEndian32(got, payload + 1), kTooManyConnections);
  std::uint32_t textLength = bigEndian32(got, payload + 5);
  EXPECT_EQ(got.substr(payload + 9, textLength), why);
  // paramiko, refused the same way, shows the reason.
  std::map<std::string, std::vector<double>> lines;
  std::string said;
  for (int round = 0; round < 3 && lines["disconnect"].empty(); ++round) {
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(connectFrom("127.0.0.16"));
    for (int fd : held) {
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 60000), 1);
    }
    lines = probe("127.0.0.16", std::string("login ") + nctest::kUser + " " + nctest::kPassword, &said);
    for (int fd : held) close(fd);
  }
  ASSERT_EQ(lines["disconnect"].size(), 1u) << "paramiko saw no disconnect (ok " << (lines["ok"].empty() ? -1 : lines["ok"][0]) << ")";
  EXPECT_EQ(lines["disconnect"][0], kTooManyConnections);
  EXPECT_EQ(said, why);
}

// More connections refused within moments than the agent holds told why (64) let go the oldest
// of them, and only it: 300 connections of one address, each opened once the one before was
// answered and closed 90 later, are each answered on their own connection (the four admitted
// with the server's identification, the others told why), and an operator at another address
// logs in beside them. These clients live in the agent's own process, where a descriptor the
// agent closes twice may be another's by then: two threads take every descriptor freed
// meanwhile and hold it a while; none of them, nor any client's, is closed by the agent.
TEST(MgmtAgentLogin, MoreRefusedAtOnceThanAreHeldLeaveEveryOtherDescriptorAlone) {
  const std::string why = "too many connections from this address not logged in";
  auto inodeOf = [](int fd) -> ino_t {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
  };
  struct Held {
    int fd;
    ino_t inode;
    Clock::time_point at;
  };
  std::atomic<bool> stop{false};
  std::atomic<unsigned> takenCount{0}, lost{0};
  // Takes each descriptor freed below the lowest free one it saw last; after 3 s (past the 2 s a
  // refused connection is held) it must still be the socket it took.
  auto taker = [&] {
    std::deque<Held> taken;
    auto release = [&](bool all) {
      while (!taken.empty() && (all || Clock::now() - taken.front().at > std::chrono::seconds(3))) {
        if (inodeOf(taken.front().fd) != taken.front().inode) ++lost;
        close(taken.front().fd);
        taken.pop_front();
      }
    };
    int lowest = -1;
    while (!stop.load()) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (lowest >= 0 && fd < lowest && taken.size() < 150) {
        taken.push_back(Held{fd, inodeOf(fd), Clock::now()});
        ++takenCount;
      } else {
        lowest = fd;
        close(fd);
      }
      release(false);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    release(true);
  };
  std::thread takers[2] = {std::thread(taker), std::thread(taker)};
  unsigned toldWhy = 0, admitted = 0, replaced = 0;
  auto finish = [&](Held const& c, int i) {
    if (inodeOf(c.fd) != c.inode) {
      ++replaced;
      return;  // not ours any more: not closed here
    }
    // What came so far (an admitted connection is not closed before its key exchange's time).
    std::string got;
    char buffer[4096];
    pollfd p{c.fd, POLLIN, 0};
    ssize_t n = 0;
    while (poll(&p, 1, got.empty() ? 60000 : 100) == 1 && (n = read(c.fd, buffer, sizeof(buffer))) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    if (got.find(why) != std::string::npos) {
      ++toldWhy;
    } else if (got.compare(0, 8, "SSH-2.0-") == 0) {
      ++admitted;
    } else {
      ADD_FAILURE() << "connection " << i << " read neither an identification nor why it was refused: " << got;
    }
    close(c.fd);
  };
  std::deque<Held> clients;
  constexpr int kConnections = 300, kOpen = 90;
  for (int i = 0; i < kConnections; ++i) {
    int fd = connectFrom("127.0.0.31");
    if (fd < 0) {
      ADD_FAILURE() << "connection " << i;
      break;
    }
    clients.push_back(Held{fd, inodeOf(fd), Clock::now()});
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 60000), 1) << "connection " << i << " is answered";
    if (clients.size() > static_cast<std::size_t>(kOpen)) {
      finish(clients.front(), i - kOpen);
      clients.pop_front();
    }
  }
  auto operatorSessions = probe("127.0.0.32", std::string("sessions ") + nctest::kUser + " " + nctest::kPassword + " 2");
  stop = true;
  for (std::thread& t : takers) t.join();
  int at = kConnections - static_cast<int>(clients.size());
  for (Held const& c : clients) finish(c, at++);
  EXPECT_EQ(replaced, 0u) << "client descriptors closed by the agent";
  EXPECT_EQ(lost.load(), 0u) << "of " << takenCount.load() << " descriptors taken after the agent freed them, closed by the agent";
  EXPECT_GE(toldWhy + replaced, 280u);
  EXPECT_LE(admitted, 20u);
  ASSERT_EQ(operatorSessions["ok"].size(), 1u);
  EXPECT_EQ(operatorSessions["ok"][0], 2) << "the operator's sessions beside the refused connections";
}

// The counts of the refusal lines ("Connection from ... refused: ... (N refused since the last
// report)") so far, in order.
std::vector<unsigned> refusalCounts() {
  std::vector<unsigned> counts;
  std::string log = nctest::agentLog();
  const std::string mark = " refused since the last report)";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    std::size_t open = log.rfind('(', at);
    if (open != std::string::npos) counts.push_back(static_cast<unsigned>(std::stoul(log.substr(open + 1, at - open - 1))));
  }
  return counts;
}

// Refused connections are reported at most once every 10 s, each line with the count since the
// line before: after a line, five refused within a moment and one more before its 10 s are over
// get no line of their own; one more 10 s on is reported, counting all seven.
TEST(MgmtAgentLogin, TheRefusalLineCountsTheRefusalsSinceTheLineBefore) {
  // Four silent connections of the address fill its room (admitted: each gets the server's
  // identification; the key exchange's limit closes them after 5 s); each connection more is
  // refused and read to its end.
  auto hold = [] {
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(connectFrom("127.0.0.27"));
    for (int fd : held) {
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(fd >= 0 ? poll(&p, 1, 60000) : -1, 1) << "the four held connections are admitted";
    }
    return held;
  };
  auto release = [](std::vector<int>& held) {
    for (int fd : held) {
      if (fd >= 0) close(fd);
    }
    held.clear();
  };
  // How many of `count` connections were refused (told so); one admitted instead found the
  // address's room free: the held ones were closed (a stall longer than their 5 s).
  auto refuse = [](int count) {
    int refused = 0;
    for (int i = 0; i < count; ++i) {
      int fd = connectFrom("127.0.0.27");
      if (fd < 0) continue;
      refused += readUpTo(fd).find("from this address") != std::string::npos ? 1 : 0;
      close(fd);
    }
    return refused;
  };
  // A line of an earlier case may be less than 10 s old: a refusal is tried every 6 s (the held
  // ones of the try before are closed by then) until one has its line, whose time is then known
  // to lie within that try.
  Clock::time_point lineFrom{}, lineTo{};
  std::vector<int> held;
  for (int tries = 0; tries < 4 && lineFrom == Clock::time_point{}; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::seconds(6));
    release(held);
    held = hold();
    std::size_t before = refusalCounts().size();
    auto start = Clock::now();
    refuse(1);
    if (refusalCounts().size() > before) {
      lineFrom = start;
      lineTo = Clock::now();
    }
  }
  ASSERT_NE(lineFrom, Clock::time_point{}) << "no refusal line in four tries";
  auto lines = refusalCounts();
  refuse(5);
  release(held);
  std::this_thread::sleep_until(lineFrom + std::chrono::seconds(9));  // the held ones are closed
  held = hold();
  refuse(1);
  bool early = Clock::now() < lineFrom + std::chrono::seconds(10);  // done before the line's 10 s were over
  auto within = refusalCounts();
  if (early) {
    EXPECT_EQ(within.size(), lines.size()) << "a line less than 10 s after the one before";
  }
  std::this_thread::sleep_until(lineTo + std::chrono::milliseconds(10200));
  for (int tries = 0; tries < 4 && refuse(1) == 0; ++tries) {
    release(held);
    held = hold();
  }
  release(held);
  auto after = refusalCounts();
  ASSERT_EQ(after.size(), within.size() + 1) << "one line for the refusal 10 s on";
  if (early) {
    EXPECT_EQ(after.back(), 7u) << "the count of the line after seven refusals";
  }
  EXPECT_GE(after.back(), 5u);
  for (unsigned n : after) EXPECT_GE(n, 1u) << "a line counts its own refusal";
}

// Connections not logged in are bounded over all addresses too (from 10 on some are dropped at
// random, none beyond 60): 70 silent connections, each from an address of its own (so that no
// address reaches its own limit), opened at once, have at least the 10 beyond 60 refused, each
// told why.
TEST(MgmtAgentLogin, SilentConnectionsFromManyAddressesAreBoundedAllTogether) {
  std::vector<pollfd> fds;
  for (int i = 1; i <= 70; ++i) {
    std::string source = "127.0.1." + std::to_string(i);
    int fd = connectFrom(source.c_str());
    ASSERT_GE(fd, 0) << source;
    fds.push_back(pollfd{fd, POLLIN, 0});
  }
  std::vector<std::string> got(fds.size());
  unsigned refused = 0, refusedAsAnAddress = 0;
  auto until = Clock::now() + std::chrono::seconds(60);
  while (refused < 10 && Clock::now() < until) {
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        got[i].append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      if (got[i].find("connections not logged in") != std::string::npos) ++refused;
      if (got[i].find("from this address") != std::string::npos) ++refusedAsAnAddress;
    }
  }
  for (pollfd const& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  EXPECT_GE(refused, 10u) << "connections refused of 70 not logged in at once";
  EXPECT_EQ(refusedAsAnAddress, 0u);
}

// An operator behind the address of a client guessing passwords with eight threads (a NAT, a
// jump host) logs in nearly every time: a refused connection leaves the count of its address's
// connections not logged in while its answer is held, and a correct password is answered at
// once, not after the guesses' turns.
TEST(MgmtAgentLogin, AnOperatorLogsInBesideAGuesserAtItsOwnAddress) {
  NetConf::setLoginFailureDelayForTest(400, 1600);
  auto lines = probe("127.0.0.17", std::string("beside ") + nctest::kUser + " " + nctest::kPassword + " 8 10");
  NetConf::setLoginFailureDelayForTest(500, 4000);
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_GE(lines["ok"][0], 8) << "logins of 10 beside eight threads guessing at the same address";
  ASSERT_EQ(lines["guesses"].size(), 1u);
  EXPECT_GE(lines["guesses"][0], 1) << "no guess was answered meanwhile";
}

// Silent connections (half a key exchange) renewed from 20 addresses, 4 each, fill the budget of
// connections not logged in: a new connection is dropped at random, or refused. An address that
// logged in lately keeps a reserve of its own there, and its operator logs in nearly every time.
TEST(MgmtAgentLogin, AnAddressThatLoggedInLatelyLogsInBesideSilentConnectionsOfTwentyAddresses) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  ASSERT_NO_FATAL_FAILURE(nctest::logInOnce("127.0.0.18"));
  nctest::SilentFloods floods(nctest::numberedAddresses("127.0.2.", 20), 4, kHalfKexInit);
  ASSERT_GE(nctest::openedUpTo([&] { return floods.opened(); }, 80), 80u);
  auto lines = probe("127.0.0.18", "logins " + login + " 10");
  floods.stop();
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_GE(lines["ok"][0], 8) << "logins of 10 beside 20 x 4 silent connections";
}

// Banner and key exchange have a short deadline of their own (5 s), well inside the login's 20 s;
// each such end is said in the log.
TEST(MgmtAgentLogin, AClientSilentBeforeTheKeyExchangeEndsIsClosedWithinSeconds) {
  const std::size_t failedBefore = timesLogged("SSH key exchange failed: ");
  for (SilentClient const& c : kSilentClients) {
    int fd = connectFrom("127.0.0.4");
    ASSERT_GE(fd, 0) << c.what;
    ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size())) << c.what;
    auto start = Clock::now();
    bool closed = false;
    while (!closed && Clock::now() - start < std::chrono::seconds(60)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char drop[4096];
      closed = read(fd, drop, sizeof(drop)) <= 0;
    }
    auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    close(fd);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_LT(held, 15000) << c.what << ": held " << held << " ms";
  }
  EXPECT_GE(timesLogged("SSH key exchange failed: "), failedBefore + std::size(kSilentClients)) << nctest::agentLog();
}

// A refused password costs the same for a login account, a name of the password file that may
// not log in, and a name of nobody. The account's hash is made costly here (50,000 rounds), so
// that a refusal that skips it stands out; the fastest of many tries, the names in turn: a busy
// machine only adds to a try's time (a median beside load 60 differed by half between names
// whose checks are the same), and a name's fastest try is still no faster than its check.
TEST(MgmtAgentLogin, RefusalsOfKnownAndUnknownNamesTakeAsLong) {
  struct crypt_data data {};
  const char* costly = crypt_r(nctest::kPassword, "$6$rounds=50000$nctestslow$", &data);
  ASSERT_NE(costly, nullptr);
  std::string hash = costly;
  nctest::writeRootFile("/etc/netconf/passwords", std::string(nctest::kUser) + ":" + hash + "\nother:" + hash + "\n");
  NetConf::setLoginFailureDelayForTest(0, 0);
  auto times = probe("127.0.0.5", std::string("refusals ") + nctest::kUser + ",other,nosuchuser 25");
  NetConf::setLoginFailureDelayForTest(500, 4000);
  double known = fastest(times[nctest::kUser]);
  ASSERT_GT(known, 0);
  for (const char* name : {"other", "nosuchuser"}) {
    double unknown = fastest(times[name]);
    ASSERT_GT(unknown, 0) << name;
    double ratio = std::max(known, unknown) / std::min(known, unknown);
    EXPECT_LT(ratio, 1.5) << name << ": fastest " << unknown * 1000 << " ms against the account's " << known * 1000
                          << " ms (medians " << median(times[name]) * 1000 << " and "
                          << median(times[nctest::kUser]) * 1000 << " ms)";
  }
  // The account still logs in with its costly hash.
  EXPECT_TRUE(answered(client(steps({getStep(internal("<timers/>"))}))));
}

// Failed passwords from one address are answered later and later (0.4, 0.8, then 1.6 s each
// here), so guessing is slow; an operator on another address logs in meanwhile, at once.
TEST(MgmtAgentLogin, FailedLoginsFromOneAddressAreDelayedWhileAnotherAddressLogsIn) {
  NetConf::setLoginFailureDelayForTest(400, 1600);
  constexpr double kExpected = 0.4 + 0.8 + 1.6 * 4;
  auto flood = std::async(std::launch::async, [] {
    auto lines = probe("127.0.0.6", std::string("failures ") + nctest::kUser + " 6");
    return std::make_pair(lines, Clock::now());
  });
  // The operator logs in while the guesses are under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto start = Clock::now();
  std::string out = client(steps({getStep(internal("<timers/>"))}));
  auto operatorDone = Clock::now();
  auto [lines, floodDone] = flood.get();
  NetConf::setLoginFailureDelayForTest(500, 4000);
  EXPECT_TRUE(answered(out)) << out;
  ASSERT_EQ(lines["refused"].size(), 1u);
  EXPECT_EQ(lines["refused"][0], 6);
  ASSERT_EQ(lines["total"].size(), 1u);
  EXPECT_GE(lines["total"][0], kExpected) << "six failed logins took " << lines["total"][0] << " s";
  EXPECT_LT(operatorDone, floodDone) << "the operator's login (" << std::chrono::duration<double>(operatorDone - start).count()
                                     << " s) did not end while the guesses were under way";
}

// A NUL inside the user name or the password would cut it there (the SSH library hands both
// over as C strings): such credentials are refused, the account's own still log in.
TEST(MgmtAgentLogin, CredentialsHoldingANulAreRefusedWhole) {
  struct Case {
    const char* what;
    std::string user, password;
    double loggedIn;
  } const cases[] = {
      {"the account's own", nctest::kUser, nctest::kPassword, 1},
      {"a NUL after the user name", std::string(nctest::kUser) + "\\0x", nctest::kPassword, 0},
      {"a NUL after the password", nctest::kUser, std::string(nctest::kPassword) + "\\0x", 0},
      {"a NUL inside the password", nctest::kUser, std::string("nc-pass") + "\\0-1", 0},
  };
  NetConf::setLoginFailureDelayForTest(0, 0);
  for (Case const& c : cases) {
    auto lines = probe("127.0.0.7", "login '" + c.user + "' '" + c.password + "'");
    ASSERT_EQ(lines["ok"].size(), 1u) << c.what;
    EXPECT_EQ(lines["ok"][0], c.loggedIn) << c.what;
  }
  NetConf::setLoginFailureDelayForTest(500, 4000);
}

// Failed logins are counted per connection: the sixth ends it, with a disconnect that tells
// the client why, so the right password after it logs in no more; after five it still does.
// A public key not authorised (a stranger's, its signature sound) counts as a wrong password.
TEST(MgmtAgentLogin, TheSixthFailedPasswordEndsTheConnection) {
  const std::string stranger = nctest::rootPath("/etc/netconf") + "/stranger";
  struct Case {
    int wrong;
    double refused, loggedIn;
    std::string key;  // the key of the failed logins; none: wrong passwords
  } const cases[] = {{1, 1, 1, ""}, {5, 5, 1, ""}, {6, 6, 0, ""}, {5, 5, 1, stranger}, {6, 6, 0, stranger}};
  NetConf::setLoginFailureDelayForTest(0, 0);
  for (Case const& c : cases) {
    std::string said;
    const std::string what = std::to_string(c.wrong) + (c.key.empty() ? " wrong passwords" : " refused public keys");
    auto lines = probe("127.0.0.8", std::string("cutoff ") + nctest::kUser + " " + nctest::kPassword + " " + std::to_string(c.wrong) +
                                        (c.key.empty() ? "" : " " + c.key),
                       &said);
    ASSERT_EQ(lines["refused"].size(), 1u) << what;
    EXPECT_EQ(lines["refused"][0], c.refused) << what;
    ASSERT_EQ(lines["ok"].size(), 1u) << what;
    EXPECT_EQ(lines["ok"][0], c.loggedIn) << "the right password after " << what;
    if (c.loggedIn == 0) expectDisconnect(lines, said, "too many failed logins");
  }
  NetConf::setLoginFailureDelayForTest(500, 4000);
  EXPECT_NE(nctest::agentLog().find("too many failed logins"), std::string::npos);
}

// Password requests sent together, before any answer (as a client may), get no more checks
// than one at a time: the six failed ones end the connection, the rest are refused unchecked,
// however many, and the right password or an authorised key's signed request among them logs
// in no more.
TEST(MgmtAgentLogin, PipelinedPasswordsGetNoMoreThanSixChecksOnOneConnection) {
  struct Case {
    int wrong;
    bool key;  // the last request is the authorised key's, signed, in place of the right password
    double loggedIn;
    std::size_t checked;  // the failed passwords that were compared
  } const cases[] = {{5, false, 1, 5}, {6, false, 0, 6}, {12, false, 0, 6}, {5, true, 1, 5}, {6, true, 0, 6}};
  const std::string key = " " + nctest::rootPath("/etc/netconf") + "/client";
  NetConf::setLoginFailureDelayForTest(0, 0);
  for (Case const& c : cases) {
    std::size_t checkedBefore = timesLogged("Invalid username/password combination");
    std::size_t endedBefore = timesLogged("too many failed logins");
    std::string said;
    auto lines = probe("127.0.0.14", std::string("pipeline ") + nctest::kUser + " " + nctest::kPassword + " " + std::to_string(c.wrong) +
                                         (c.key ? key : ""),
                       &said);
    ASSERT_EQ(lines["ok"].size(), 1u) << c.wrong;
    EXPECT_EQ(lines["ok"][0], c.loggedIn) << (c.key ? "the authorised key" : "the right password") << " after " << c.wrong
                                          << " wrong ones, sent together";
    if (c.loggedIn == 0) {
      expectDisconnect(lines, said, "too many failed logins");
      // The connection's end is logged after every request it read was answered.
      auto until = Clock::now() + std::chrono::seconds(60);
      while (timesLogged("too many failed logins") == endedBefore && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_GT(timesLogged("too many failed logins"), endedBefore) << c.wrong;
    }
    EXPECT_EQ(timesLogged("Invalid username/password combination") - checkedBefore, c.checked)
        << "passwords compared of " << c.wrong << " wrong ones sent together";
  }
  NetConf::setLoginFailureDelayForTest(500, 4000);
}

// A connection whose refused password has been answered counts again among its address's
// connections not logged in: four of them held open leave no room for a fifth.
TEST(MgmtAgentLogin, AConnectionPastItsRefusalCountsAgainInItsAddresssRoom) {
  NetConf::setLoginFailureDelayForTest(0, 0);
  auto lines = probe("127.0.0.25", std::string("afterrefusal ") + nctest::kUser + " 4");
  NetConf::setLoginFailureDelayForTest(500, 4000);
  ASSERT_EQ(lines["held"].size(), 1u);
  EXPECT_EQ(lines["held"][0], 4);
  ASSERT_EQ(lines["beyond"].size(), 1u);
  EXPECT_EQ(lines["beyond"][0], 0) << "a fifth connection of the address was admitted";
}

// Logged-in connections are bounded (32 with one session served): with 32 sessions held open
// the next login is refused with a disconnect that says why, and once one of them has gone a
// login succeeds again.
TEST(MgmtAgentLogin, OneLoginBeyondTheLoggedInConnectionsIsRefused) {
  std::string said;
  auto lines = probe("127.0.0.13", std::string("cap ") + nctest::kUser + " " + nctest::kPassword + " 32", &said);
  expectDisconnect(lines, said, "as many logged-in connections as allowed already");
  ASSERT_EQ(lines["held"].size(), 1u);
  EXPECT_EQ(lines["held"][0], 32) << "sessions held open at once";
  ASSERT_EQ(lines["beyond"].size(), 1u);
  EXPECT_EQ(lines["beyond"][0], 0) << "the 33rd login was let in";
  ASSERT_EQ(lines["after"].size(), 1u);
  EXPECT_EQ(lines["after"][0], 1) << "no login after one of the sessions went";
  EXPECT_NE(nctest::agentLog().find("as many logged-in connections as allowed already"), std::string::npos);
}

// A session's channel sends its end of data before its close (RFC 4254 section 5.3), so a
// client that reads up to the end of data sees the session end.
TEST(MgmtAgentLogin, ASessionsChannelSendsItsEndOfDataBeforeItsClose) {
  auto session = probe("127.0.0.12", std::string("session ") + nctest::kUser + " " + nctest::kPassword);
  ASSERT_EQ(session["replied"].size(), 1u);
  EXPECT_EQ(session["replied"][0], 1) << "close-session not answered";
  ASSERT_EQ(session["eof"].size(), 1u);
  EXPECT_EQ(session["eof"][0], 1) << "the channel closed without its end of data";
}

// One connection carries one NETCONF session: a second session channel asked once the first one
// is served is refused, and the first session goes on (a hello and a get answered, read by lxml).
TEST(MgmtAgentLogin, ASecondSessionChannelOnOneConnectionIsRefused) {
  auto lines = probe("127.0.0.36", std::string("twochannels ") + nctest::kUser + " " + nctest::kPassword);
  ASSERT_EQ(lines["second"].size(), 1u);
  EXPECT_EQ(lines["second"][0], 0) << "a second session channel was opened on the connection";
  ASSERT_EQ(lines["answered"].size(), 1u);
  EXPECT_EQ(lines["answered"][0], 1) << "the first session's get was not answered after the second channel was asked";
}

// A public key logs in only with a signature that verifies: the authorised key's name with
// another key's signature, or with its own signature changed, is refused. The SSH library drops
// such a request unanswered; the agent sees it in the login's packet trace and ends the
// connection at once with a disconnect that says why (not at the end of the login time). The
// cases run side by side, each from an address of its own.
TEST(MgmtAgentLogin, APublicKeyWhoseSignatureDoesNotVerifyIsRefused) {
  std::string keys = nctest::rootPath("/etc/netconf");
  struct Case {
    const char* what;
    const char* source;
    std::string how;
    double loggedIn;
  } const cases[] = {
      {"signed by the authorised key", "127.0.0.9", "own", 1},
      {"signed by another key", "127.0.0.10", "signer:" + keys + "/stranger", 0},
      {"its signature changed", "127.0.0.11", "corrupt", 0},
  };
  std::vector<std::future<std::pair<std::map<std::string, std::vector<double>>, std::string>>> runs;
  for (Case const& c : cases) {
    std::string arguments = std::string("publickey ") + nctest::kUser + " " + keys + "/client " + c.how;
    runs.push_back(std::async(std::launch::async, [source = c.source, arguments] {
      std::string said;
      auto lines = probe(source, arguments, &said);
      return std::make_pair(lines, said);
    }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto [lines, said] = runs[i].get();
    ASSERT_EQ(lines["ok"].size(), 1u) << cases[i].what;
    EXPECT_EQ(lines["ok"][0], cases[i].loggedIn) << cases[i].what;
    ASSERT_EQ(lines["session"].size(), 1u) << cases[i].what;
    EXPECT_EQ(lines["session"][0], cases[i].loggedIn) << cases[i].what << ": the NETCONF session after the login";
    if (cases[i].loggedIn == 0) expectDisconnect(lines, said, "a public key signature that does not verify");
  }
}

// Silent connections at the operator's own address (behind one NAT or jump host) never lock it
// out: eight of them (the address's four and the reserve's four) or more, some past their key
// exchange, each opened again as the agent closes it. Once the address has logged in, a new
// connection of it that finds no room lets go of that address's connection not logged in that
// has left the agent waiting longest, and the operator logs in every time.
TEST(MgmtAgentLogin, SilentConnectionsAtTheOperatorsOwnAddressNeverLockItOut) {
  struct Crowd {
    const char* source;
    unsigned silent;  // half a key exchange, then nothing
    unsigned kexed;   // the key exchange finished, then nothing
  };
  const Crowd crowds[] = {{"127.0.5.1", 8, 0}, {"127.0.5.2", 0, 8}, {"127.0.5.3", 6, 6}};
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  for (Crowd const& crowd : crowds) {
    SCOPED_TRACE(crowd.source);
    ASSERT_NO_FATAL_FAILURE(nctest::logInOnce(crowd.source));
    auto lines = probe(crowd.source, "crowded " + login + " " + std::to_string(crowd.silent) + " " +
                                         std::to_string(crowd.kexed) + " 20");
    ASSERT_EQ(lines["ok"].size(), 1u);
    EXPECT_EQ(lines["ok"][0], 20) << "logins of 20 beside " << crowd.silent << " silent and " << crowd.kexed
                                  << " key-exchanged silent connections of the same address";
    ASSERT_EQ(lines["silent"].size(), 1u);
    ASSERT_EQ(lines["kexed"].size(), 1u);
    EXPECT_GE(lines["silent"][0], crowd.silent);
    EXPECT_GE(lines["kexed"][0], crowd.kexed);
  }
  EXPECT_GE(timesLogged("not logged in let go for a newer one of its address"), 1u);
}

// A new silent connection every 10 ms from the operator's own address (behind one NAT or jump
// host) leaves the operator its turn: the places of that address go to clients that have sent
// their banner and answer the agent, whatever the others' age, so a connection that has sent
// nothing is let go for a newer one (the oldest first) and the operator's, once its banner is
// sent, never is.
TEST(MgmtAgentLogin, AStreamOfNewConnectionsAtTheOperatorsOwnAddressLeavesItsTurn) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  ASSERT_NO_FATAL_FAILURE(nctest::logInOnce("127.0.8.1"));
  nctest::ConnectionStream stream("127.0.8.1", std::chrono::milliseconds(10), "");
  ASSERT_GE(nctest::openedUpTo([&] { return stream.opened(); }, 40), 40u);
  auto lines = probe("127.0.8.1", "logins " + login + " 10");
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_GE(lines["ok"][0], 9) << "logins of 10 beside a new connection every 10 ms at the same address";
  EXPECT_GE(stream.opened(), 80u) << "the stream went on meanwhile";
}

// A new connection every 10 ms from the operator's own address, each sending a banner (and then
// nothing, or the start of a key exchange packet trickled a byte every 100 ms, so that it keeps
// sending), faster than the address's places fall silent, leaves the operator its turn: a
// connection that finds every place kept does its key exchange without a thread, and once done
// takes the place of one still in its own. The operator logs in every time.
TEST(MgmtAgentLogin, AStreamOfBannerSendingConnectionsAtTheOperatorsOwnAddressLeavesItsTurn) {
  struct Stream {
    const char* source;
    const char* what;
    std::string trickle;
  };
  // The packet announces 1000 bytes: 100 s of trickle, far beyond the key exchange's time.
  const Stream streams[] = {
      {"127.0.8.4", "a banner, then a packet trickled", kHalfKexInit.substr(nctest::kBanner.size()) + std::string(1000, 'z')},
      {"127.0.8.5", "a banner only", ""},
  };
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  for (Stream const& s : streams) {
    SCOPED_TRACE(s.what);
    ASSERT_NO_FATAL_FAILURE(nctest::logInOnce(s.source));
    nctest::ConnectionStream stream(s.source, std::chrono::milliseconds(10), "SSH-2.0-x\r\n", s.trickle);
    ASSERT_GE(nctest::openedUpTo([&] { return stream.opened(); }, 100), 100u);
    auto lines = probe(s.source, "logins " + login + " 10");
    ASSERT_EQ(lines["ok"].size(), 1u);
    EXPECT_EQ(lines["ok"][0], 10) << "logins of 10 beside a new connection every 10 ms at the same address";
    EXPECT_GE(stream.opened(), 200u) << "the stream went on meanwhile";
  }
}

// An operator whose client is slow in its key exchange keeps its turn beside newer connections
// of its own address: its client holds its key exchange after its KEXINIT until the newer ones
// have done what the case says, then goes on and logs in.
// - Seven connections of the address wait silent past their key exchange; the operator's takes
//   the last place; a newer one, finding every place taken, does its key exchange without a
//   thread and is answered past it: it takes a silent one's place, not the operator's, whose
//   client has sent its first key exchange packet.
// - The operator's finds the address's eight places taken (clients that sent a banner) and waits
//   for its key exchange without a thread; those eight close and eight new ones come, each
//   sending a banner and then a byte every 0.1 s: they wait behind the operator's, which takes
//   a place left free once past its key exchange.
TEST(MgmtAgentLogin, AnOperatorSlowInItsKeyExchangeKeepsItsTurnBesideNewerConnectionsOfItsAddress) {
  struct Case {
    const char* source;
    const char* what;
    const char* mode;  // the probe's, its third argument after the credentials
    std::map<std::string, double> expected;
  };
  const Case cases[] = {
      {"127.0.8.6", "a newer one past its key exchange, every place taken", "outdone 7",
       {{"held", 7}, {"paused", 1}, {"newer", 1}, {"ok", 1}}},
      {"127.0.8.7", "the places left free meanwhile, a stream's new ones sending", "behind 8",
       {{"held", 8}, {"ended", 8}, {"opened", 8}, {"paused", 1}, {"ok", 1}}},
  };
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(nctest::logInOnce(c.source));
    std::string mode = c.mode;
    std::string name = mode.substr(0, mode.find(' '));
    auto lines = probe(c.source, name + " " + login + mode.substr(mode.find(' ')));
    for (auto const& [line, value] : c.expected) {
      ASSERT_EQ(lines[line].size(), 1u) << line;
      EXPECT_EQ(lines[line][0], value) << line;
    }
  }
}

// Connections of the operator's own address that finish their key exchange and keep sending,
// four new ones a second, keep the address's places as answering: the operator's login past its
// key exchange then finds no place (refused, every place answering) or is let go for a newer
// one during its login. Either way its client is told why (in the disconnect, and a banner
// before a right password's refusal), never left with a bare "Authentication failed.", and the
// agent's log names the reason.
TEST(MgmtAgentLogin, AnOperatorTurnedAwayBesideAKeyExchangedStreamOfItsAddressIsToldWhy) {
  const char* source = "127.0.8.9";
  const std::string letGo = "SSH connection ended before its NETCONF session: too many connections from its address: "
                            "let go for a newer one";
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  const std::string refused = std::string("Connection from ") + source +
                              " refused: too many connections from this address not logged in";
  ASSERT_NO_FATAL_FAILURE(nctest::logInOnce(source));
  const std::size_t letGoBefore = timesLogged(letGo);
  const std::size_t refusedBefore = timesLogged(refused);
  constexpr int kLogins = 15;
  auto lines = probe(source, "kexstream " + login + " 4 " + std::to_string(kLogins));
  for (const char* line : {"ok", "before", "letgo", "otherwise", "untold", "opened"}) {
    ASSERT_EQ(lines[line].size(), 1u) << line;
  }
  show("logins ok, ended before their key exchange, let go, refused otherwise, untold; the stream's",
       {lines["ok"][0], lines["before"][0], lines["letgo"][0], lines["otherwise"][0], lines["untold"][0],
        lines["opened"][0]});
  EXPECT_EQ(lines["ok"][0] + lines["before"][0] + lines["letgo"][0] + lines["otherwise"][0] + lines["untold"][0], kLogins);
  EXPECT_GE(lines["opened"][0], 8);
  // The case itself: at four a second the operator is turned away past its key exchange, and
  // its client reads why (before, most of them were told nothing). On a loaded machine a few
  // such refusals still reach the client as a bare end (0 or 1 of 15 a round beside load 70;
  // up to 3 while the refusal polled its socket once before the disconnect), their reasons in
  // the log all the same.
  const double told = lines["letgo"][0] + lines["otherwise"][0];
  EXPECT_GE(told, 1) << "the stream did not reach the bound, or no turned-away login was told why";
  EXPECT_GT(told, lines["untold"][0]) << "logins past their key exchange refused without a word of why";
  EXPECT_GE(timesLogged(letGo) - letGoBefore, static_cast<std::size_t>(lines["letgo"][0])) << nctest::agentLog();
  if (lines["otherwise"][0] + lines["untold"][0] > 0) {
    EXPECT_GT(timesLogged(refused), refusedBefore) << nctest::agentLog();
  }
}

// The operator's connection let go during its login (seven others of its address past their
// key exchange keep sending; the operator's, its first password refused, is silent as one typing
// the password again when a newer one comes past its key exchange) is told why in the
// disconnect, never answered as a wrong password for the right one, and the log says it.
TEST(MgmtAgentLogin, AnOperatorLetGoDuringItsLoginIsToldWhy) {
  const char* source = "127.0.8.10";
  const std::string letGo = "SSH connection ended before its NETCONF session: too many connections from its address: "
                            "let go for a newer one";
  ASSERT_NO_FATAL_FAILURE(nctest::logInOnce(source));
  const std::size_t letGoBefore = timesLogged(letGo);
  auto lines = probe(source, std::string("displaced ") + nctest::kUser + " " + nctest::kPassword + " 7");
  for (const char* line : {"newer", "ok", "told"}) ASSERT_EQ(lines[line].size(), 1u) << line;
  EXPECT_EQ(lines["newer"][0], 1) << "the newer connection was not answered past its key exchange";
  EXPECT_EQ(lines["ok"][0], 0) << "the operator's connection was not let go";
  EXPECT_EQ(lines["told"][0], 1) << "the client let go was not told why";
  EXPECT_EQ(timesLogged(letGo), letGoBefore + 1) << nctest::agentLog();
}

// Each address that logged in lately has a reserve of its own: another remembered address's
// eight silent connections (its four and its reserve's four), beside silent connections of 20
// other addresses filling the bound of all, take nothing of the operator's, which logs in.
TEST(MgmtAgentLogin, AnotherRememberedAddresssSilentConnectionsLeaveTheOperatorsReserve) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  for (const char* source : {"127.0.8.2", "127.0.8.3"}) {
    ASSERT_NO_FATAL_FAILURE(nctest::logInOnce(source, std::string("the first login of ") + source));
  }
  SilentFlood other("127.0.8.3", 8, kHalfKexInit);
  ASSERT_GE(nctest::openedUpTo([&] { return other.opened(); }, 8), 8u);
  nctest::SilentFloods floods(nctest::numberedAddresses("127.0.9.", 20), 4, kHalfKexInit);
  ASSERT_GE(nctest::openedUpTo([&] { return floods.opened(); }, 80), 80u);
  auto lines = probe("127.0.8.2", "logins " + login + " 10");
  floods.stop();
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_GE(lines["ok"][0], 8) << "logins of 10 beside another remembered address's 8 and 20 x 4 silent connections";
}

// The tests below leave refusals waiting for their answers (the pace of all addresses): they
// come last.

// Four silent connections (half a key exchange) renewed from the operator's own address fill
// that address's room: an address that logged in lately is admitted from the reserve, and its
// operator gets its NETCONF sessions.
TEST(MgmtAgentLogin, AnOperatorGetsItsSessionsBesideFourSilentConnectionsAtItsOwnAddress) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  ASSERT_NO_FATAL_FAILURE(nctest::logInOnce("127.0.0.21"));
  SilentFlood flood("127.0.0.21", 4, kHalfKexInit);
  ASSERT_GE(nctest::openedUpTo([&] { return flood.opened(); }, 4), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the four are admitted
  auto lines = probe("127.0.0.21", "sessions " + login + " 10");
  show("seconds of each session (0: failed)", lines["seconds"]);
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_GE(lines["ok"][0], 8) << "sessions of 10 beside four silent connections of the same address";
}

// Of the threads of this process named `name`: by thread id, the voluntary context switches
// (the wakes of a thread that sleeps) and the clock ticks of processor time used.
std::map<std::string, std::pair<long, long>> threadsNamed(const char* name) {
  std::map<std::string, std::pair<long, long>> out;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string folder = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(folder + "/comm"), comm);
    if (comm != name) continue;
    long wakes = -1, ticks = 0;
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakes = std::stol(line.substr(24));
    }
    std::string stat;
    std::getline(std::ifstream(folder + "/stat"), stat);
    std::size_t shut = stat.rfind(')');
    if (shut == std::string::npos || shut + 2 > stat.size()) continue;  // the thread ended meanwhile
    std::istringstream fields(stat.substr(shut + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    if (wakes >= 0) out[e->d_name] = {wakes, ticks};
  }
  closedir(d);
  return out;
}

// Idle sessions cost nothing: a connection's thread sleeps in poll() until something comes, no
// periodic wake. 16 sessions left idle: their threads wake at most about once a second each
// over 4 s of it (a wake every 50 ms would be 80 each), and each then answers a get.
TEST(MgmtAgentLogin, IdleSessionsSleepUntilTheirNextRequest) {
  constexpr unsigned kSessions = 16;
  // Connections of earlier cases may still be ending: only the threads that come after are watched.
  auto earlier = threadsNamed("nc-connection");
  auto fresh = [&earlier] {
    auto now = threadsNamed("nc-connection");
    for (auto const& [id, counts] : earlier) now.erase(id);
    return now;
  };
  auto run = std::async(std::launch::async, [] {
    return probe("127.0.0.23", std::string("idle ") + nctest::kUser + " " + nctest::kPassword + " 16 12");
  });
  auto until = Clock::now() + std::chrono::seconds(60);
  while (fresh().size() < kSessions && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the sessions' hellos are over
  auto before = fresh();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  auto after = fresh();
  long wakes = 0, ticks = 0;
  unsigned watched = 0;
  for (auto const& [id, counts] : after) {
    auto found = before.find(id);
    if (found == before.end()) continue;
    ++watched;
    wakes += counts.first - found->second.first;
    ticks += counts.second - found->second.second;
  }
  auto lines = run.get();
  show("wakes, clock ticks of the idle sessions' threads over 4 s", {double(wakes), double(ticks)});
  show("ms of each get after the idle time", lines["ms"]);
  EXPECT_GE(watched, kSessions) << "connection threads watched";
  EXPECT_LE(wakes, long(watched) * 4) << "wakes of " << watched << " idle connections' threads in 4 s";
  ASSERT_EQ(lines["held"].size(), 1u);
  EXPECT_EQ(lines["held"][0], kSessions);
  ASSERT_EQ(lines["answered"].size(), 1u);
  EXPECT_EQ(lines["answered"][0], kSessions) << "gets answered after the idle time";
}

// A refusal is held for its delay only while its client waits for the answer: a client that
// goes away lets its connection's thread go at once (20 s of delay here).
TEST(MgmtAgentLogin, ARefusalWhoseClientWentAwayIsNotHeld) {
  NetConf::setLoginFailureDelayForTest(20000, 20000);
  const std::string ended = "SSH connection ended before its NETCONF session";
  std::size_t before = timesLogged(ended);
  auto start = Clock::now();
  auto lines = probe("127.0.0.26", std::string("hangup ") + nctest::kUser);
  auto until = start + std::chrono::seconds(12);
  while (timesLogged(ended) == before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  NetConf::setLoginFailureDelayForTest(500, 4000);
  ASSERT_EQ(lines["closed"].size(), 1u);
  EXPECT_GT(timesLogged(ended), before) << "the connection of a client gone was still held for its refusal after "
                                        << std::chrono::duration<double>(Clock::now() - start).count() << " s";
}

// A client that says goodbye (an SSH disconnect) before its NETCONF session is logged as gone,
// with that reason: once its login has begun (a login without credentials refused), or after a
// refused password's answer.
TEST(MgmtAgentLogin, AClientThatLeavesBeforeItsSessionIsLoggedAsGone) {
  const std::string gone = "SSH connection ended before its NETCONF session: the client closed the connection";
  struct Case {
    const char* what;
    const char* source;
    std::string arguments;
  } const cases[] = {
      {"once its login has begun", "127.0.0.37", "leave " + std::string(nctest::kUser) + " none"},
      {"after a refused password", "127.0.0.38", "leave " + std::string(nctest::kUser) + " refused"},
  };
  for (Case const& c : cases) {
    const std::size_t before = timesLogged(gone);
    auto lines = probe(c.source, c.arguments);
    auto until = Clock::now() + std::chrono::seconds(30);
    while (timesLogged(gone) == before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lines.count("unreadable"), 0u) << c.what;
    EXPECT_GT(timesLogged(gone), before) << c.what << ": no line \"" << gone << "\"\n" << nctest::agentLog();
  }
}

// An operator behind the address of 32 threads guessing passwords gets its NETCONF sessions
// (hello and a get, the reply read by lxml, each within 10 s): its password is checked at once,
// whatever the guesses hold, and never answered as a wrong one. The product's delays. Its
// address logged in before the guesses began, so the guessers' half-done logins, which fill the
// address's room the longer the busier the machine, leave it the reserve.
TEST(MgmtAgentLogin, AnOperatorGetsItsSessionsBesideThirtyTwoGuessersAtItsOwnAddress) {
  ASSERT_NO_FATAL_FAILURE(nctest::logInOnce("127.0.0.20"));
  std::size_t checkedBefore = timesLogged("Invalid username/password combination");
  auto lines = probe("127.0.0.20", std::string("guessing ") + nctest::kUser + " " + nctest::kPassword + " 32 10");
  show("seconds of each session (0: failed)", lines["seconds"]);
  ASSERT_EQ(lines["ok"].size(), 1u);
  EXPECT_GE(lines["ok"][0], 8) << "sessions of 10 beside 32 threads guessing at the same address";
  ASSERT_EQ(lines["refused"].size(), 1u);
  EXPECT_EQ(lines["refused"][0], 0) << "right passwords answered as wrong ones";
  ASSERT_EQ(lines["guesses"].size(), 1u);
  EXPECT_GT(timesLogged("Invalid username/password combination"), checkedBefore) << "no guess was checked";
}

// Entries of a folder of /proc/self (the agent runs in this process): its threads, its
// descriptors.
unsigned entriesOf(const char* folder) {
  unsigned n = 0;
  DIR* d = opendir(folder);
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
  closedir(d);
  return n;
}

// This process's descriptors that are TCP sockets (IPv4) whose peer is `address`, any port: the
// agent's ends of that address's connections.
unsigned socketsConnectedTo(const char* address) {
  in_addr peer{};
  if (inet_pton(AF_INET, address, &peer) != 1) return 0;
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08X", peer.s_addr);  // as /proc/net/tcp writes it: the 32 bits as this host reads them
  std::set<std::string> links;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the header
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (remote.compare(0, 8, hex) == 0) links.insert("socket:[" + inode + "]");
  }
  unsigned n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    char target[64];
    ssize_t size = readlinkat(dirfd(d), e->d_name, target, sizeof(target) - 1);
    if (size <= 0) continue;
    target[size] = '\0';
    n += links.count(target) != 0 ? 1 : 0;
  }
  closedir(d);
  return n;
}

// Refused passwords of many addresses together come no faster than two a second (the agent's
// pace of refusals from addresses that did not log in lately), however many addresses guess:
// 60 addresses, a guessing thread each, for 12 s get at most 2 x 12 answers and one more.
TEST(MgmtAgentLogin, RefusedPasswordsOfManyAddressesComeTwoASecondInAll) {
  constexpr double kSeconds = 12;
  std::size_t checkedBefore = timesLogged("Invalid username/password combination");
  auto lines = probe("127.0.3.1", std::string("spread ") + nctest::kUser + " 1-60 " + std::to_string(kSeconds));
  ASSERT_EQ(lines["guesses"].size(), 1u);
  show("wrong passwords answered, connections refused at the accept", {lines["guesses"][0], lines["refused"][0]});
  EXPECT_GT(timesLogged("Invalid username/password combination"), checkedBefore) << "no guess was checked";
  EXPECT_LE(lines["guesses"][0], 2 * kSeconds + 1) << "wrong passwords answered in " << kSeconds << " s";
}

// A login's trace (memory files and the SSH library's stream on one) is let go at the login's
// end: twenty sessions one after the other, each ended by its client, leave the agent holding
// no descriptor more than before, and no socket of their address's connections (counted apart:
// connections of the cases before may still be ending while the count before is taken, and
// their ends would hide the sessions' own).
TEST(MgmtAgentLogin, EachLoginsTraceIsLetGoAtItsEnd) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  auto first = probe("127.0.0.24", "sessions " + login + " 1");
  ASSERT_EQ(first["ok"].size(), 1u);
  ASSERT_EQ(first["ok"][0], 1) << "the first session";
  // The connections of the cases before end on their own time: the count is taken once it
  // stays put for a second.
  auto settled = [] {
    unsigned last = entriesOf("/proc/self/fd");
    for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      unsigned now = entriesOf("/proc/self/fd");
      if (now == last) return now;
      last = now;
    }
    return last;
  };
  unsigned fds0 = settled();
  auto twenty = probe("127.0.0.24", "sessions " + login + " 20");
  ASSERT_EQ(twenty["ok"].size(), 1u);
  EXPECT_EQ(twenty["ok"][0], 20) << "sessions answered";
  unsigned fds = settled();
  EXPECT_LE(fds, fds0 + 2) << "descriptors after twenty sessions, " << fds0 << " before";
  for (auto until = Clock::now() + std::chrono::seconds(60); socketsConnectedTo("127.0.0.24") > 0 && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(socketsConnectedTo("127.0.0.24"), 0u) << "sockets of the sessions' connections still held";
}

// Each connection's SSH session (its buffers and keys) is freed at its end: forty sessions one
// after the other leave the heap in use (the agent runs in this program) where it was, once
// their connections have ended, give or take 8 kB a session (an SSH session not freed holds
// some 27 kB).
TEST(MgmtAgentLogin, EachConnectionsSshSessionIsFreedAtItsEnd) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  auto first = probe("127.0.0.28", "sessions " + login + " 5");
  ASSERT_EQ(first["ok"].size(), 1u);
  ASSERT_EQ(first["ok"][0], 5) << "the first sessions";
  auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
  // The connections end on their own time: the count before is taken once it stays put for a
  // second, the one after once it is back near it (60 s at most each).
  auto steady = [&inUse] {
    long long last = inUse();
    for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      long long now = inUse();
      if (now - last < 4096 && last - now < 4096) return now;
      last = now;
    }
    return last;
  };
  constexpr long long kMargin = 40 * 8192;
  auto near = [&inUse](long long target) {
    long long now = inUse();
    for (auto until = Clock::now() + std::chrono::seconds(60); now > target + kMargin && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      now = inUse();
    }
    return now;
  };
  const long long before = steady();
  auto forty = probe("127.0.0.28", "sessions " + login + " 40");
  ASSERT_EQ(forty["ok"].size(), 1u);
  EXPECT_EQ(forty["ok"][0], 40) << "sessions answered";
  const long long after = near(before);
  EXPECT_LE(after - before, kMargin) << "bytes of heap in use after forty sessions, " << before << " before";
}

// Connections waiting out a refusal's delay count against the bound of all connections not
// logged in: guessing from 150 addresses holds at most that many (60, and the reserve of 4) and
// their threads and descriptors, and an operator whose address logged in lately still gets its
// sessions from the reserve, its password never answered as a wrong one. Each step waits for
// what it checks: the guesses are under way once the agent has logged a refused password of a
// guessing address, and the bound is reached once it has logged a refused connection of one
// (the agent's own lines, however slowly the machine runs the guessers).
TEST(MgmtAgentLogin, GuessersOfManyAddressesHoldBoundedConnectionsBesideTheOperatorsSessions) {
  const std::string login = std::string(nctest::kUser) + " " + nctest::kPassword;
  // The connections of the tests before may still fill the bound of all (their refusals wait
  // for their pace): the operator's first login is tried until it gets in.
  bool in = false;
  for (auto until = Clock::now() + std::chrono::seconds(180); !in && Clock::now() < until;) {
    auto first = probe("127.0.0.22", "login " + login);
    in = !first["ok"].empty() && first["ok"][0] == 1;
    if (!in) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_TRUE(in) << "the operator's first login";
  unsigned threads0 = entriesOf("/proc/self/task"), fds0 = entriesOf("/proc/self/fd");
  std::atomic<bool> done{false};
  std::atomic<unsigned> threads{threads0}, fds{fds0};
  std::thread sampler([&] {
    while (!done) {
      threads = std::max(threads.load(), entriesOf("/proc/self/task"));
      fds = std::max(fds.load(), entriesOf("/proc/self/fd"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::size_t logAt = nctest::agentLog().size();
  // The lines of the agent since the guesses began that name a guessing address (127.0.4.N).
  auto loggedOfGuessers = [logAt](const char* what) {
    std::string log = nctest::agentLog().substr(logAt);
    for (std::size_t at = log.find("Connection from 127.0.4."); at != std::string::npos;
         at = log.find("Connection from 127.0.4.", at + 1)) {
      std::size_t end = log.find('\n', at);
      if (log.substr(at, end - at).find(what) != std::string::npos) return true;
    }
    return false;
  };
  auto waitFor = [](auto const& event) {
    auto until = Clock::now() + std::chrono::seconds(240);
    while (!event() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return event();
  };
  // Long enough for the operator's sessions below to run beside the guesses on a slow machine.
  auto guesses = std::async(std::launch::async, [] { return probe("127.0.4.1", std::string("spread ") + nctest::kUser + " 1-150 60"); });
  EXPECT_TRUE(waitFor([logAt] {
    return nctest::agentLog().find("Invalid username/password combination", logAt) != std::string::npos;
  })) << "no guess was answered";
  auto sessions = probe("127.0.0.22", "sessions " + login + " 5 120");
  // Refusals are written at most every 10 s, with the count since the line before: with the
  // guesses going on for a minute, one names a guessing address.
  EXPECT_TRUE(waitFor([&loggedOfGuessers] { return loggedOfGuessers(" refused: "); }))
      << "no guessing connection was refused at the accept: " << nctest::agentLog().substr(logAt);
  auto spread = guesses.get();
  done = true;
  sampler.join();
  show("seconds of each session (0: failed)", sessions["seconds"]);
  show("threads, descriptors more at most", {double(threads.load() - threads0), double(fds.load() - fds0)});
  show("guesses answered, refused at the accept (as the probe saw them)", {spread["guesses"].empty() ? -1 : spread["guesses"][0],
                                                                            spread["refused"].empty() ? -1 : spread["refused"][0]});
  ASSERT_EQ(sessions["ok"].size(), 1u);
  EXPECT_GE(sessions["ok"][0], 4) << "the operator's sessions of 5 beside guesses from 150 addresses";
  EXPECT_EQ(sessions["refused"][0], 0) << "right passwords answered as wrong ones";
  // 64 connections not logged in, the operator's session and some slack; a thread each, six
  // descriptors each at most (socket, wake-up pipe, two trace files and their stream).
  EXPECT_LE(threads.load() - threads0, 80u) << "threads more than before the guesses";
  EXPECT_LE(fds.load() - fds0, 80u * 6 + 64) << "descriptors more than before the guesses";
}

}  // namespace
