#pragma once
// What keeps one client from taking the room of others before it has logged in, and password
// guessing slow:
// - the admission of a new connection: a limit per source address on the connections that
//   have not logged in yet, and a budget for all of them (apart from the logged-in sessions'),
//   past whose start a share of new ones is dropped at random, rising to all of them at its
//   end (OpenSSH's MaxStartups start:rate:full);
// - the gate of password attempts: each refused password holds its source address for a
//   delay that doubles with the source's failures in a row, up to a bound, and the attempts of
//   one source are checked one at a time, so that giving up a connection or opening several
//   gains nothing. Another address is not held.
// No SSH here: the transport asks, these answer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace NetConf {

struct StartupLimits {
  unsigned perSource = 4;  // connections not logged in from one address
  unsigned start = 10;     // connections not logged in, all addresses: from here some are dropped
  unsigned rate = 30;      // percent dropped at `start`, rising linearly to 100 at `full`
  unsigned full = 60;      // none beyond
};

// "start:rate:full", or one number N (N:100:N). False (limits untouched) for any other text,
// a start of 0, a rate beyond 100 or a start beyond full.
bool parseStartups(std::string const& text, StartupLimits& limits);

enum class Admission { kAdmit, kSourceFull, kDropped, kFull };
// The verdict on a new connection: `fromSource` and `pending` count the connections not logged
// in yet (of its address, of all addresses), not the new one; `roll` is a random number 0..99.
Admission admitStartup(StartupLimits const& limits, unsigned fromSource, unsigned pending, unsigned roll);
// The reason of a refusal, for the log ("" for kAdmit).
const char* admissionText(Admission verdict);

struct FailureDelay {
  unsigned firstMs = 500;  // the delay of a source's first failure; 0: none at all
  unsigned maxMs = 4000;   // the largest delay
  unsigned forgetSeconds = 60;  // failures of a source further apart than this start a new row
};

class LoginGate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginGate(FailureDelay delay, std::size_t maxSources = 4096) : delay_(delay), maxSources_(maxSources) {}

  // Waits for the source's turn (none of its attempts under way, its last delay over): true
  // when it came by `deadline`; false at the deadline or after close() (refuse unchecked).
  bool enter(std::string const& source, Clock::time_point deadline);
  // Ends the turn entered. A failure returns the time its answer is held to (also the time
  // before which the source's next attempt waits); a success returns now.
  Clock::time_point leave(std::string const& source, bool failed, Clock::time_point now = Clock::now());
  // Sleeps until `until` or close().
  void hold(Clock::time_point until);
  // Wakes every waiter for good (the server stops).
  void close();

  // The delay of the n-th failure in a row (n from 1).
  std::chrono::milliseconds delayOf(unsigned failures) const;
  // The failures in a row of a source (0 for one not known).
  unsigned failuresOf(std::string const& source);
  // The sources remembered (at most maxSources, unless that many are under way at once).
  std::size_t sources();
  void setDelay(FailureDelay delay);

 private:
  struct Source {
    unsigned failures = 0;
    Clock::time_point lastFailure{};
    Clock::time_point notBefore{};
    bool busy = false;
    unsigned waiters = 0;
  };
  Source& sourceOf(std::string const& source, Clock::time_point now);
  void makeRoom(Clock::time_point now);

  FailureDelay delay_;
  std::size_t maxSources_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::unordered_map<std::string, Source> sources_;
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
