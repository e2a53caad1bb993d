// The admission of new connections and the gate of password attempts, without SSH: the
// limits' text, the verdicts at their edges, the delays a source's failures earn, that one
// source's refusals hold nobody else, the pace of refusals over all addresses; and the login request read back from a packet trace.

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/module/NcLoginGuard.h"

namespace {

using NetConf::Admission;
using NetConf::Credentials;
using NetConf::FailureDelay;
using NetConf::LoginGate;
using NetConf::StartupLimits;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(StartupLimitsText, IsStartRateFullOrOneNumber) {
  struct Case {
    const char* text;
    bool ok;
    unsigned start, rate, full;
  } const cases[] = {
      {"10:30:60", true, 10, 30, 60},  {"5", true, 5, 100, 5},     {"1:0:1", true, 1, 0, 1},
      {"3:100:3", true, 3, 100, 3},    {"0:30:60", false, 0, 0, 0}, {"10:101:60", false, 0, 0, 0},
      {"60:30:10", false, 0, 0, 0},    {"10:30", false, 0, 0, 0},   {"", false, 0, 0, 0},
      {"a:b:c", false, 0, 0, 0},       {"10:30:60:1", false, 0, 0, 0}, {"-1", false, 0, 0, 0},
      {"10 :30:60", false, 0, 0, 0},   {"99999999999", false, 0, 0, 0},
  };
  for (auto const& c : cases) {
    StartupLimits limits;
    EXPECT_EQ(NetConf::parseStartups(c.text, limits), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(limits.start, c.start) << c.text;
      EXPECT_EQ(limits.rate, c.rate) << c.text;
      EXPECT_EQ(limits.full, c.full) << c.text;
    } else {
      EXPECT_EQ(limits.start, StartupLimits{}.start) << c.text << ": a refused text changes nothing";
    }
  }
}

TEST(StartupAdmission, PerSourceFirstThenTheBudgetWithRandomEarlyDrop) {
  StartupLimits limits;  // 4 per source, 10:30:60
  struct Case {
    unsigned fromSource, pending, roll;
    Admission verdict;
  } const cases[] = {
      {0, 0, 0, Admission::kAdmit},       {3, 3, 0, Admission::kAdmit},
      {4, 4, 99, Admission::kSourceFull},  // another address would still be admitted
      {0, 9, 0, Admission::kAdmit},       {0, 10, 29, Admission::kDropped},
      {0, 10, 30, Admission::kAdmit},     {0, 35, 64, Admission::kDropped},  // 30 + 70 * 25 / 50 = 65
      {0, 35, 65, Admission::kAdmit},     {0, 59, 97, Admission::kDropped},  // 30 + 70 * 49 / 50 = 98
      {0, 60, 99, Admission::kFull},      {0, 500, 99, Admission::kFull},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(NetConf::admitStartup(limits, c.fromSource, c.pending, c.roll), c.verdict)
        << c.fromSource << " from the source, " << c.pending << " pending, roll " << c.roll;
  }
  StartupLimits hard;
  ASSERT_TRUE(NetConf::parseStartups("5", hard));
  EXPECT_EQ(NetConf::admitStartup(hard, 0, 4, 99), Admission::kAdmit);
  EXPECT_EQ(NetConf::admitStartup(hard, 0, 5, 0), Admission::kFull);
}

// The network a limit counts: an IPv6 address's /64, an IPv4 address by itself.
TEST(StartupNetworks, AnIPv6AddressCountsByItsSlash64) {
  struct Case {
    const char* address;
    const char* network;
  } const cases[] = {
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"fe80::1", "fe80::/64"},
      {"192.0.2.7", "192.0.2.7"},
      {"not an address", "not an address"},
  };
  for (auto const& c : cases) EXPECT_EQ(NetConf::networkOf(c.address), c.network) << c.address;
}

// Beyond its address's limit a connection is refused; beyond its /64's too. What these or the
// budget refuse (at random or for good) an address that logged in lately is given from the
// reserve, while the reserve has room; any other address is not.
TEST(StartupAdmission, TheNetworkLimitAndTheReserveOfAddressesThatLoggedInLately) {
  StartupLimits limits;  // 4 per address, 16 per /64, 10:30:60, a reserve of 4
  using Counts = NetConf::StartupCounts;
  struct Case {
    Counts counts;
    bool recent;
    unsigned roll;
    Admission verdict;
  } const cases[] = {
      {Counts{0, 15, 15, 0}, false, 99, Admission::kAdmit},
      {Counts{0, 16, 16, 0}, false, 99, Admission::kNetworkFull},
      // Silent connections filling the room of an address (or /64) that logged in lately leave
      // its operator the reserve.
      {Counts{0, 16, 16, 0}, true, 99, Admission::kReserve},
      {Counts{4, 4, 4, 0}, true, 99, Admission::kReserve},
      {Counts{4, 4, 4, 4}, true, 99, Admission::kSourceFull},
      {Counts{4, 4, 4, 0}, false, 99, Admission::kSourceFull},
      {Counts{0, 0, 10, 0}, false, 0, Admission::kDropped},
      {Counts{0, 0, 10, 0}, true, 0, Admission::kReserve},
      {Counts{0, 0, 10, 0}, true, 99, Admission::kAdmit},  // the budget took it: the reserve keeps its room
      {Counts{0, 0, 60, 0}, false, 99, Admission::kFull},
      {Counts{0, 0, 60, 3}, true, 99, Admission::kReserve},
      {Counts{0, 0, 64, 4}, true, 99, Admission::kFull},  // the reserve is used up
      // Connections waiting for a refusal's answer count against the bound of all, not the
      // address's room nor the random drop.
      {Counts{0, 0, 0, 0, 59}, false, 0, Admission::kAdmit},
      {Counts{3, 3, 3, 0, 40}, false, 0, Admission::kAdmit},
      {Counts{0, 0, 5, 0, 55}, false, 99, Admission::kFull},
      {Counts{0, 0, 0, 0, 60}, false, 99, Admission::kFull},
      {Counts{0, 0, 0, 0, 60}, true, 99, Admission::kReserve},
      {Counts{0, 0, 0, 4, 60}, true, 99, Admission::kFull},  // held ones of the reserve use it up too
  };
  for (auto const& c : cases) {
    EXPECT_EQ(NetConf::admitStartup(limits, c.counts, c.recent, c.roll), c.verdict)
        << c.counts.fromSource << " from the address, " << c.counts.fromNetwork << " from the network, "
        << c.counts.pending << " pending (" << c.counts.fromReserve << " from the reserve), " << c.counts.held
        << " held, recent " << c.recent
        << ", roll " << c.roll;
  }
}

// The disconnect told in the clear to a connection refused at the accept, for a refusal text
// of every length (each remainder of the block) and each text the agent refuses with: at least
// 4 bytes of padding, the packet with its length field a multiple of 8, and the payload read
// back whole (type 1, reason 12, the text, an empty language tag).
TEST(ClearDisconnect, IsPaddedToTheBlockWithAtLeastFourBytesForTextsOfEveryLength) {
  std::vector<std::string> texts;
  for (std::size_t n = 0; n <= 40; ++n) texts.push_back(std::string(n, 'x'));
  for (auto verdict : {NetConf::Admission::kSourceFull, NetConf::Admission::kNetworkFull, NetConf::Admission::kDropped,
                       NetConf::Admission::kFull}) {
    texts.push_back(NetConf::admissionText(verdict));
  }
  texts.push_back("the server cannot take a connection now");
  auto be32 = [](std::string const& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 | static_cast<unsigned char>(b[at + 3]);
  };
  for (std::string const& text : texts) {
    SCOPED_TRACE(text);
    const std::string packet = NetConf::clearDisconnect(text.c_str());
    ASSERT_GE(packet.size(), 5u);
    const std::uint32_t length = be32(packet, 0);
    const std::size_t padding = static_cast<unsigned char>(packet[4]);
    EXPECT_EQ(packet.size(), 4u + length);
    EXPECT_EQ(packet.size() % 8, 0u);
    EXPECT_GE(padding, 4u);
    EXPECT_LT(padding, 4u + 8u);
    ASSERT_EQ(length, 1 + 1 + 4 + 4 + text.size() + 4 + padding);
    EXPECT_EQ(packet[5], 1) << "SSH_MSG_DISCONNECT";
    EXPECT_EQ(be32(packet, 6), 12u) << "too many connections";
    EXPECT_EQ(be32(packet, 10), text.size());
    EXPECT_EQ(packet.substr(14, text.size()), text);
    EXPECT_EQ(be32(packet, 14 + text.size()), 0u) << "no language tag";
    EXPECT_EQ(packet.substr(packet.size() - padding), std::string(padding, '\0'));
  }
}

TEST(RecentLogins, AreRememberedForAWhileAndBounded) {
  NetConf::RecentLogins recent(3, seconds(100));
  auto now = NetConf::RecentLogins::Clock::now();
  recent.remember("192.0.2.1", now);
  EXPECT_TRUE(recent.recent("192.0.2.1", now + seconds(100)));
  EXPECT_FALSE(recent.recent("192.0.2.2", now));
  EXPECT_FALSE(recent.recent("192.0.2.1", now + seconds(101))) << "remembered beyond its while";
  for (int i = 1; i <= 5; ++i) recent.remember("198.51.100." + std::to_string(i), now + seconds(i));
  EXPECT_LE(recent.size(), 3u);
  EXPECT_FALSE(recent.recent("198.51.100.1", now + seconds(6))) << "the oldest goes first";
  EXPECT_TRUE(recent.recent("198.51.100.5", now + seconds(6)));
}

// The refusals of one source are answered one after the other, each its delay after the one
// before (however many of its connections wait at once); another source is not held by them.
TEST(LoginGateTurns, TheRefusalsOfASourceAreAnsweredInTurn) {
  LoginGate gate(FailureDelay{1000, 4000, 600, 0});
  auto now = LoginGate::Clock::now();
  auto first = gate.refuse("10.0.0.1", false, now);
  auto second = gate.refuse("10.0.0.1", false, now);
  auto third = gate.refuse("10.0.0.1", false, now);
  EXPECT_EQ(first - now, milliseconds(1000));
  EXPECT_EQ(second - now, milliseconds(1000 + 2000)) << "the second refusal two seconds after the first";
  EXPECT_EQ(third - now, milliseconds(1000 + 2000 + 4000));
  EXPECT_EQ(gate.refuse("10.0.0.2", false, now) - now, milliseconds(1000)) << "another source waits its own delay only";
  // A refusal long after the source's last answer waits its delay from now.
  auto later = third + seconds(1);
  EXPECT_EQ(gate.refuse("10.0.0.1", false, later) - later, milliseconds(4000));
}

// Paced refusals (of addresses that did not log in lately) are answered no faster than one each
// perNameMs in all, whatever their addresses; an unpaced one (an address that logged in
// lately) waits its address's delay only.
TEST(LoginGateTurns, PacedRefusalsOfManyAddressesComeAFewASecondInAll) {
  LoginGate gate(FailureDelay{100, 100, 600, 500});
  auto now = LoginGate::Clock::now();
  for (int i = 0; i < 10; ++i) {
    auto answer = gate.refuse("10.0.1." + std::to_string(i), true, now);
    EXPECT_EQ(answer - now, milliseconds(100 + 500 * i)) << "the refusal of address " << i;
  }
  EXPECT_EQ(gate.refuse("10.0.2.1", false, now) - now, milliseconds(100)) << "an address that logged in lately";
  // No delay at all: neither a source's nor the pace.
  LoginGate none(FailureDelay{0, 0, 600, 500});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(none.refuse("10.0.1.1", true, now), now);
}

TEST(LoginGateDelays, DoubleFromTheFirstUpToTheBound) {
  LoginGate gate(FailureDelay{500, 4000, 60});
  struct Case {
    unsigned failures;
    long ms;
  } const cases[] = {{0, 0}, {1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 4000}, {64, 4000}, {4000000000u, 4000}};
  for (auto const& c : cases) EXPECT_EQ(gate.delayOf(c.failures).count(), c.ms) << c.failures << " failures";
  LoginGate none(FailureDelay{0, 4000, 60});
  EXPECT_EQ(none.delayOf(9).count(), 0);
  LoginGate odd(FailureDelay{300, 1000, 60});
  EXPECT_EQ(odd.delayOf(3).count(), 1000);
}

TEST(LoginGateFailures, CountPerSourceAndAreForgottenAfterTheQuietTime) {
  LoginGate gate(FailureDelay{20, 80, 60});
  auto now = LoginGate::Clock::now();
  for (int i = 0; i < 3; ++i) now = gate.refuse("10.0.0.1", false, now);
  EXPECT_EQ(gate.failuresOf("10.0.0.1"), 3u);
  EXPECT_EQ(gate.failuresOf("10.0.0.2"), 0u);
  // A failure long after the last one starts a new row.
  auto late = now + seconds(61);
  auto held = gate.refuse("10.0.0.1", false, late);
  EXPECT_EQ(gate.failuresOf("10.0.0.1"), 1u);
  EXPECT_EQ(held - late, milliseconds(20));
}

// The failures in a row of a source are counted up to 64 (the delay long at its bound by then),
// however many more come, and the delay stays at its bound.
TEST(LoginGateFailures, AreCountedUpToSixtyFour) {
  LoginGate gate(FailureDelay{20, 80, 60, 0});
  auto now = LoginGate::Clock::now();
  for (int i = 0; i < 63; ++i) now = gate.refuse("10.0.0.9", false, now);
  EXPECT_EQ(gate.failuresOf("10.0.0.9"), 63u);
  for (int i = 0; i < 10; ++i) {
    auto held = gate.refuse("10.0.0.9", false, now);
    EXPECT_EQ(held - now, milliseconds(80));
    now = held;
  }
  EXPECT_EQ(gate.failuresOf("10.0.0.9"), 64u);
}

// Addresses without number cannot grow the table without bound; a source waiting for its
// answer is kept.
TEST(LoginGateSources, StayWithinTheTableKeepingTheOneWaiting) {
  LoginGate gate(FailureDelay{60000, 60000, 60}, 8);
  auto now = LoginGate::Clock::now();
  (void)gate.refuse("192.0.2.200", false, now);
  gate.setDelay(FailureDelay{0, 0, 60});
  for (int i = 0; i < 100; ++i) (void)gate.refuse("192.0.2." + std::to_string(i), false, now + seconds(1));
  EXPECT_LE(gate.sources(), 8u);
  EXPECT_EQ(gate.failuresOf("192.0.2.200"), 1u);
}

// A full table first forgets every source whose failures are past the quiet time (their answers
// all given); only when none is does the oldest failure give its place.
TEST(LoginGateSources, AFullTableForgetsTheQuietSourcesFirst) {
  struct Case {
    const char* what;
    seconds later;
    std::size_t sources;
  } const cases[] = {
      {"every source quiet past its time: all forgotten", seconds(61), 1},
      {"none quiet yet: the oldest gives its place", seconds(30), 4},
  };
  for (auto const& c : cases) {
    LoginGate gate(FailureDelay{0, 0, 60}, 4);
    auto now = LoginGate::Clock::now();
    for (int i = 0; i < 4; ++i) (void)gate.refuse("192.0.2." + std::to_string(i), false, now + milliseconds(i));
    (void)gate.refuse("198.51.100.1", false, now + c.later);
    EXPECT_EQ(gate.sources(), c.sources) << c.what;
    EXPECT_EQ(gate.failuresOf("198.51.100.1"), 1u) << c.what;
    EXPECT_EQ(gate.failuresOf("192.0.2.0"), 0u) << c.what << ": the oldest is forgotten either way";
  }
}

// A source whose refusal is answered at this very moment waits for nothing more: a full table
// forgets it before one still waiting, which keeps its place.
TEST(LoginGateSources, ARefusalAnsweredNowNoLongerHoldsItsPlace) {
  LoginGate gate(FailureDelay{1000, 1000, 60, 0}, 2);
  auto now = LoginGate::Clock::now();
  EXPECT_EQ(gate.refuse("192.0.2.1", false, now), now + milliseconds(1000));
  EXPECT_EQ(gate.refuse("192.0.2.2", false, now + milliseconds(1)), now + milliseconds(1001));
  (void)gate.refuse("192.0.2.3", false, now + milliseconds(1000));
  EXPECT_EQ(gate.sources(), 2u);
  EXPECT_EQ(gate.failuresOf("192.0.2.1"), 0u) << "answered: forgotten";
  EXPECT_EQ(gate.failuresOf("192.0.2.2"), 1u) << "still waiting: kept";
}

std::string sshString(std::string const& text) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((text.size() >> (24 - 8 * i)) & 0xff);
  return out + text;
}
std::string bigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A USERAUTH_REQUEST payload of the password method (with a new password when `replacement`).
std::string passwordRequest(std::string const& user, std::string const& password, std::string const* replacement = nullptr) {
  std::string out = std::string(1, '\x32') + sshString(user) + sshString("ssh-connection") + sshString("password");
  out += replacement != nullptr ? '\x01' : '\x00';
  out += sshString(password);
  if (replacement != nullptr) out += sshString(*replacement);
  return out;
}
// One trace record of an SSH packet carrying `payload`, with its length field or without it.
std::string record(std::string const& payload, bool lengthField = true) {
  std::string padding(8, '\x11');
  std::string packet = std::string(1, static_cast<char>(padding.size())) + payload + padding;
  if (lengthField) packet = bigEndian(static_cast<std::uint32_t>(packet.size())) + packet;
  std::string headers(40, '\0');
  return bigEndian(1) + bigEndian(2) + bigEndian(static_cast<std::uint32_t>(headers.size() + packet.size())) +
         bigEndian(static_cast<std::uint32_t>(headers.size() + packet.size())) + headers + packet;
}

Credentials credentials(std::string const& payload) {
  return NetConf::credentialsOf(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
}

TEST(LoginRequestCredentials, ANulInTheNameOrAPasswordIsFound) {
  std::string nul("x\0y", 3);
  std::string clean = "new-secret";
  struct Case {
    const char* what;
    std::string payload;
    Credentials expected;
  } const cases[] = {
      {"clean", passwordRequest("admin", "secret"), Credentials::kClean},
      {"a NUL in the name", passwordRequest("admin" + nul, "secret"), Credentials::kNul},
      {"a NUL in the password", passwordRequest("admin", "secret" + nul), Credentials::kNul},
      {"a NUL in the new password", passwordRequest("admin", "secret", &nul), Credentials::kNul},
      {"a clean new password", passwordRequest("admin", "secret", &clean), Credentials::kClean},
      {"a key offered", std::string(1, '\x32') + sshString("admin") + sshString("ssh-connection") + sshString("publickey") +
                            '\x00' + sshString("ssh-ed25519") + sshString("blob"),
       Credentials::kClean},
      {"a key offered by a name with a NUL", std::string(1, '\x32') + sshString(nul) + sshString("ssh-connection") +
                                                 sshString("publickey") + '\x00',
       Credentials::kNul},
      {"cut inside the password", passwordRequest("admin", "secret").substr(0, 40), Credentials::kUnreadable},
      {"a length beyond the packet", std::string(1, '\x32') + bigEndian(0xffffffffu) + "admin", Credentials::kUnreadable},
      {"another message", std::string(1, '\x05') + sshString("ssh-userauth"), Credentials::kUnreadable},
      {"nothing", "", Credentials::kUnreadable},
  };
  for (auto const& c : cases) EXPECT_EQ(credentials(c.payload), c.expected) << c.what;
}

TEST(LoginTraceReader, TakesTheLastLoginRequestOfWholeRecordsFedInPieces) {
  std::string nul("pw\0x", 4);
  std::string trace = record(std::string(1, '\x05') + sshString("ssh-userauth")) + record(passwordRequest("admin", "one")) +
                      record(passwordRequest("admin", nul), false) + record(std::string(1, '\x02') + "ignored");
  NetConf::TraceReader reader;
  // Byte by byte: records are only read whole.
  for (char ch : trace) ASSERT_TRUE(reader.feed(&ch, 1));
  std::string request = reader.take();
  EXPECT_EQ(request, passwordRequest("admin", nul));
  EXPECT_EQ(credentials(request), Credentials::kNul);
  EXPECT_EQ(reader.take(), "") << "a request is taken once";
  std::string half = record(passwordRequest("admin", "two"));
  ASSERT_TRUE(reader.feed(half.data(), half.size() - 3));
  EXPECT_EQ(reader.take(), "");
  ASSERT_TRUE(reader.feed(half.data() + half.size() - 3, 3));
  EXPECT_EQ(reader.take(), passwordRequest("admin", "two"));
}

// The signed public-key requests are counted (the library drops one whose signature does not
// verify without a word): a key only offered, a password and other messages are not.
TEST(LoginTraceReader, CountsTheSignedPublicKeyRequests) {
  auto keyRequest = [](bool signedOne) {
    return std::string(1, '\x32') + sshString("admin") + sshString("ssh-connection") + sshString("publickey") +
           (signedOne ? '\x01' : '\x00') + sshString("ssh-ed25519") + sshString("blob") + (signedOne ? sshString("sig") : "");
  };
  std::string trace = record(keyRequest(false)) + record(keyRequest(true)) + record(passwordRequest("admin", "x")) +
                      record(keyRequest(true), false) + record(std::string(1, '\x05') + sshString("publickey") + '\x01') +
                      record(keyRequest(true));
  NetConf::TraceReader reader;
  ASSERT_TRUE(reader.feed(trace.data(), trace.size()));
  EXPECT_EQ(reader.signedKeyRequests(), 3u);
  std::string cut = keyRequest(true).substr(0, 20);
  EXPECT_FALSE(NetConf::signedKeyRequest(reinterpret_cast<const unsigned char*>(cut.data()), cut.size()));
}

// A packet whose padding takes all of it after its padding length holds no message: read as
// none, whatever its padding bytes are, it leaves the request read before it.
TEST(LoginTraceReader, APacketOfPaddingAloneHoldsNoRequest) {
  std::string headers(40, '\0');
  std::string padded = std::string(1, '\x07') + std::string(7, '\x32');
  std::string trace = record(passwordRequest("admin", "one")) + bigEndian(1) + bigEndian(2) +
                      bigEndian(static_cast<std::uint32_t>(headers.size() + padded.size())) +
                      bigEndian(static_cast<std::uint32_t>(headers.size() + padded.size())) + headers + padded;
  NetConf::TraceReader reader;
  ASSERT_TRUE(reader.feed(trace.data(), trace.size()));
  EXPECT_EQ(reader.take(), passwordRequest("admin", "one"));
  EXPECT_EQ(reader.signedKeyRequests(), 0u);
}

// A record of the largest size a trace record may have is read (and the records after it); one
// byte more stops the reading.
TEST(LoginTraceReader, ARecordOfTheLargestSizeIsRead) {
  constexpr std::uint32_t kLargest = 512u * 1024u;
  for (std::uint32_t size : {kLargest, kLargest + 1}) {
    SCOPED_TRACE(size);
    std::string trace = bigEndian(1) + bigEndian(2) + bigEndian(size) + bigEndian(size) + std::string(size, '\0') +
                        record(passwordRequest("admin", "after"));
    NetConf::TraceReader reader;
    EXPECT_EQ(reader.feed(trace.data(), trace.size()), size == kLargest);
    EXPECT_EQ(reader.take(), size == kLargest ? passwordRequest("admin", "after") : "");
  }
}

TEST(LoginTraceReader, ARecordBeyondAnyPacketStopsTheReading) {
  NetConf::TraceReader reader;
  std::string bad = bigEndian(1) + bigEndian(2) + bigEndian(64u << 20) + bigEndian(64u << 20);
  EXPECT_FALSE(reader.feed(bad.data(), bad.size()));
  std::string good = record(passwordRequest("admin", "x"));
  EXPECT_FALSE(reader.feed(good.data(), good.size()));
  EXPECT_EQ(reader.take(), "");
}

}  // namespace
