#pragma once
// What keeps one client from taking the room of others before it has logged in, and password
// guessing slow:
// - the admission of a new connection: a limit per source address (and per IPv6 /64) on the
//   connections that have not logged in yet, and a budget for all of them (apart from the
//   logged-in sessions'), past whose start a share of new ones is dropped at random, rising to
//   all of them at its end (OpenSSH's MaxStartups start:rate:full), the connections waiting for
//   a refused password's answer counted at its end; beyond the budget each address that logged
//   in recently keeps a small reserve of its own (so at most that many more for each address
//   remembered), which the random drop never takes and no other address uses;
// - the gate of refused passwords: every password is checked at once and a correct one answered
//   at once, so an operator beside a guesser on a shared address still logs in; each refusal is
//   answered after a delay that doubles with its source's failures in a row, up to a bound, the
//   refusals of one source one after the other, each its delay after the one before (so giving
//   up a connection or opening several gains nothing), and those of one user name from
//   addresses that did not log in lately no faster than a few a second in all (so guesses spread
//   over many addresses gain nothing either). Another address is not held.
// No SSH here: the transport asks, these answer.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "NcTcpProgress.h"

namespace NetConf {

struct StartupLimits {
  unsigned perSource = 4;    // connections not logged in from one address
  unsigned perNetwork = 16;  // connections not logged in from one IPv6 /64 (4 per source)
  unsigned start = 10;       // connections not logged in, all addresses: from here some are dropped
  unsigned rate = 30;        // percent dropped at `start`, rising linearly to 100 at `full`
  unsigned full = 60;        // none beyond
  unsigned reserve = 4;      // beyond the budget, for each address that logged in recently
};

// "start:rate:full", or one number N (N:100:N). False (limits untouched) for any other text,
// a start of 0, a rate beyond 100 or a start beyond full.
bool parseStartups(std::string const& text, StartupLimits& limits);

enum class Admission { kAdmit, kSourceFull, kNetworkFull, kDropped, kFull, kReserve };
// The connections not logged in yet, not the new one: of its address, of its network (its
// IPv6 /64; its address for IPv4), of all addresses, and those of its address admitted from its
// reserve (waiting for a refusal's answer or not); and those of all addresses waiting for a
// refused password's answer, which the per-address limits and the random drop leave out (an
// operator behind a guesser's address keeps its room) but the bound `full` counts: every
// connection held counts against it, so threads and descriptors are bounded however many
// addresses guess.
struct StartupCounts {
  unsigned fromSource = 0;
  unsigned fromNetwork = 0;
  unsigned pending = 0;
  unsigned fromReserve = 0;
  unsigned held = 0;
};
// The verdict on a new connection; `recentLogin`: its address logged in recently; `roll` is a
// random number 0..99. kReserve admits it from the reserve.
Admission admitStartup(StartupLimits const& limits, StartupCounts const& counts, bool recentLogin, unsigned roll);
// The same for an address that did not log in recently, its network counted as its own.
Admission admitStartup(StartupLimits const& limits, unsigned fromSource, unsigned pending, unsigned roll);
// The reason of a refusal, for the log ("" for kAdmit).
const char* admissionText(Admission verdict);

// The SSH disconnect (reason 12, "too many connections", the text `why`, no language tag) as a
// packet before any key exchange: neither cipher nor MAC, at least 4 bytes of padding, the whole
// packet (its length field too) a multiple of 8 bytes (RFC 4253 section 6).
std::string clearDisconnect(const char* why);

// The network of an address as the limits count it: an IPv6 address's /64 ("2001:db8:1:2::/64"),
// any other text as it is (an IPv4 address is a network of its own).
std::string networkOf(std::string const& address);

// ---- which connection of an address gives its place to a newer one ----
// An address that logged in lately, all its room taken by connections not logged in: one of
// them is let go so that the one that comes to log in gets its turn.

// How long a client that has sent something may be silent before a newer connection of its
// address may take its place.
constexpr long kLetGoSilentMs = 500;

// A connection of the address not logged in (nor being let go) as the choice sees it.
struct PendingPlace {
  ClientProgress progress;
  bool keyExchanged = false;  // its own key exchange done
  bool askedToLogIn = false;  // its client has asked to log in
  // Admitted no later than the newcomer past its key exchange (false when there is none).
  bool olderThanNewcomer = false;
  bool withinKeyExchangeTime = false;  // admitted less than the key exchange's time ago
};

struct LetGoOrder {
  std::vector<std::size_t> order;  // indexes into the places, the first to go first
  bool allAnswering = false;       // none can be let go: every one is answering the server
};
// `places` in admission order. Those outdone by the newcomer first (older than it, still in
// their own key exchange, their client not past an identification line); then those whose
// client sent nothing, the oldest first; then those that never asked to log in, the longest
// silence first; then the rest, the longest silence first; among equals the oldest. A client
// that has sent something and keeps sending within the time of its key exchange is answering
// and keeps its place.
LetGoOrder letGoOrder(std::vector<PendingPlace> const& places);

// Of connections doing their key exchange without a thread (in arrival order, null where the
// socket cannot be asked), the one to let go first: the oldest whose client has sent no more
// than an identification line can be (or cannot be asked), else the oldest. `waiting` is not
// empty.
std::size_t firstKeyExchangeToLetGo(std::vector<ClientProgress const*> const& waiting);

// The addresses that logged in lately (bounded: the oldest is forgotten first).
class RecentLogins {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RecentLogins(std::size_t most = 64, std::chrono::seconds remembered = std::chrono::hours(24))
      : most_(most), remembered_(remembered) {}
  void remember(std::string const& address, Clock::time_point now = Clock::now());
  bool recent(std::string const& address, Clock::time_point now = Clock::now());
  std::size_t size();

 private:
  std::size_t most_;
  std::chrono::seconds remembered_;
  std::mutex lock_;
  std::unordered_map<std::string, Clock::time_point> seen_;
};

struct FailureDelay {
  unsigned firstMs = 500;  // the delay of a source's first failure; 0: no delay at all (nor per name)
  unsigned maxMs = 4000;   // the largest delay
  unsigned forgetSeconds = 60;  // failures of a source further apart than this start a new row
  unsigned perNameMs = 500;     // refusals of any user name at least this far apart (2 a second)
};

// When refused passwords are answered. A password is checked at once, whatever else is under
// way (a right one is answered at once); only a refusal is held: each one of a source is
// answered its delay after the source's refusal answered last (the delay doubling with the
// source's failures in a row, up to a bound), and, from an address that did not log in lately,
// no sooner than `perNameMs` after the last such refusal, whatever the address and whatever the
// user name (every name together: the accounts' own and any other, so that the pace tells no
// account apart).
// So guesses from one address or from many come no faster than those delays allow, while a
// connection waiting for its refusal holds no other attempt of its address. The connections
// held meanwhile are bounded by the admission (their threads count there).
class LoginGate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginGate(FailureDelay delay, std::size_t maxSources = 4096) : delay_(delay), maxSources_(maxSources) {}

  // A refused password of `source`: the time its answer is held to. `paced`: it counts among the
  // refusals of every name (its address did not log in lately).
  Clock::time_point refuse(std::string const& source, bool paced, Clock::time_point now = Clock::now());

  // The delay of the n-th failure in a row (n from 1).
  std::chrono::milliseconds delayOf(unsigned failures) const;
  // The failures in a row of a source (0 for one not known).
  unsigned failuresOf(std::string const& source);
  // The sources remembered (at most maxSources, unless that many wait for an answer).
  std::size_t sources();
  void setDelay(FailureDelay delay);

 private:
  struct Source {
    unsigned failures = 0;
    Clock::time_point lastFailure{};
    Clock::time_point lastAnswer{};  // the refusal answered last (or to be)
  };
  Source& sourceOf(std::string const& source, Clock::time_point now);
  void makeRoom(Clock::time_point now);

  FailureDelay delay_;
  std::size_t maxSources_;
  std::mutex lock_;
  std::unordered_map<std::string, Source> sources_;
  Clock::time_point lastPaced_{};  // the paced refusal answered last (or to be)
};

// ---- credentials as the client sent them ----
// The SSH library hands user names and passwords over as C strings, cut at a NUL; the packet a
// login came in tells whether it held one. These read the library's clear-text trace of the
// packets (its pcap output: records of a raw IP and TCP header and the SSH packet).

enum class Credentials { kClean, kNul, kUnreadable };
// A USERAUTH_REQUEST payload (its type byte first): whether its user name, or the password and
// new password of the "password" method, hold a NUL.
Credentials credentialsOf(const unsigned char* payload, std::size_t size);

// Reads the trace as it grows: whole records taken from the front of `trace` (the rest is kept
// for the next call); the payload of the last USERAUTH_REQUEST among them, if any, in `request`.
class TraceReader {
 public:
  // Feeds bytes of the trace after its file header. False when the trace cannot be read
  // (a record beyond any SSH packet): the reader reads nothing more then.
  bool feed(const char* data, std::size_t size);
  // The last USERAUTH_REQUEST payload read since the previous take(), "" when none.
  std::string take();
  // The USERAUTH_REQUESTs of the "publickey" method with a signature read so far.
  unsigned signedKeyRequests() const { return signedKeyRequests_; }

 private:
  void record(const unsigned char* data, std::size_t size);
  std::string pending_;
  std::string request_;
  unsigned signedKeyRequests_ = 0;
  bool broken_ = false;
};

// Whether a USERAUTH_REQUEST payload (its type byte first) is of the "publickey" method and
// carries a signature.
bool signedKeyRequest(const unsigned char* payload, std::size_t size);

}  // namespace NetConf
