// The admission of new connections and the gate of password attempts (see NcLoginGuard.h).
#include "NcLoginGuard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace NetConf {

namespace {

// A whole number of the text from `at` up to `end` (exclusive), digits only.
bool number(std::string const& text, std::size_t at, std::size_t end, unsigned& out) {
  if (at >= end || end - at > 6) return false;
  unsigned value = 0;
  for (std::size_t i = at; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  out = value;
  return true;
}

}  // namespace

bool parseStartups(std::string const& text, StartupLimits& limits) {
  StartupLimits parsed = limits;
  std::size_t first = text.find(':');
  if (first == std::string::npos) {
    if (!number(text, 0, text.size(), parsed.start)) return false;
    parsed.rate = 100;
    parsed.full = parsed.start;
  } else {
    std::size_t second = text.find(':', first + 1);
    if (second == std::string::npos || !number(text, 0, first, parsed.start) ||
        !number(text, first + 1, second, parsed.rate) || !number(text, second + 1, text.size(), parsed.full)) {
      return false;
    }
  }
  if (parsed.start == 0 || parsed.rate > 100 || parsed.start > parsed.full) return false;
  limits = parsed;
  return true;
}

Admission admitStartup(StartupLimits const& limits, StartupCounts const& counts, bool recentLogin, unsigned roll) {
  Admission verdict = Admission::kAdmit;
  if (counts.fromSource >= limits.perSource) {
    verdict = Admission::kSourceFull;
  } else if (counts.fromNetwork >= limits.perNetwork) {
    verdict = Admission::kNetworkFull;
  } else if (counts.pending + counts.held >= limits.full) {
    verdict = Admission::kFull;
  } else if (counts.pending >= limits.start) {
    // From `rate` percent at start to 100 percent at full.
    unsigned span = limits.full - limits.start;
    unsigned drop = limits.rate + (100 - limits.rate) * (counts.pending - limits.start) / span;
    if (roll < drop) verdict = Admission::kDropped;
  }
  // What the limits refuse an address that logged in lately (its own, silent connections of its
  // address filling them, or the budget's), the reserve takes while it has room.
  if (verdict != Admission::kAdmit && recentLogin && counts.fromReserve < limits.reserve) return Admission::kReserve;
  return verdict;
}

Admission admitStartup(StartupLimits const& limits, unsigned fromSource, unsigned pending, unsigned roll) {
  return admitStartup(limits, StartupCounts{fromSource, fromSource, pending, 0}, false, roll);
}

const char* admissionText(Admission verdict) {
  switch (verdict) {
    case Admission::kSourceFull:
      return "too many connections from this address not logged in";
    case Admission::kNetworkFull:
      return "too many connections from this network not logged in";
    case Admission::kDropped:
      return "many connections not logged in: dropped at random";
    case Admission::kFull:
      return "too many connections not logged in";
    case Admission::kAdmit:
    case Admission::kReserve:
      break;
  }
  return "";
}

namespace {

constexpr unsigned char kMsgDisconnect = 1;
constexpr std::uint32_t kDisconnectTooManyConnections = 12;
constexpr std::size_t kClearBlock = 8;  // the block a packet is padded to before the key exchange
constexpr std::size_t kLeastPadding = 4;

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

std::string clearDisconnect(const char* why) {
  std::string payload(1, static_cast<char>(kMsgDisconnect));
  appendBigEndian32(payload, kDisconnectTooManyConnections);
  appendBigEndian32(payload, static_cast<std::uint32_t>(std::strlen(why)));
  payload += why;
  appendBigEndian32(payload, 0);  // no language tag
  // The length field (4), the padding length (1), the payload and the padding.
  std::size_t padding = kClearBlock - (4 + 1 + payload.size()) % kClearBlock;
  if (padding < kLeastPadding) padding += kClearBlock;
  std::string out;
  appendBigEndian32(out, static_cast<std::uint32_t>(1 + payload.size() + padding));
  out += static_cast<char>(padding);
  out += payload;
  out.append(padding, '\0');
  return out;
}

std::string networkOf(std::string const& address) {
  in6_addr a{};
  if (inet_pton(AF_INET6, address.c_str(), &a) != 1) return address;
  std::memset(a.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN] = "";
  if (inet_ntop(AF_INET6, &a, text, sizeof(text)) == nullptr) return address;
  return std::string(text) + "/64";
}

namespace {

bool pastIdentificationLine(ClientProgress const& p) { return p.bytesReceived > kLongestIdentificationLine; }

}  // namespace

LetGoOrder letGoOrder(std::vector<PendingPlace> const& places) {
  struct Candidate {
    bool outdone;
    std::size_t at;
  };
  LetGoOrder out;
  std::vector<Candidate> candidates;
  bool answering = false;
  for (std::size_t i = 0; i < places.size(); ++i) {
    PendingPlace const& p = places[i];
    // A newcomer past its key exchange has shown what one older than it still in its own, its
    // client not past an identification line, has not: that one gives it its place, however it
    // keeps sending. A younger one has not had its time yet; a client that has sent its first
    // key exchange packet is doing its key exchange (the operator's, admitted to a place left
    // free, while a newer one of its address did its own without a thread).
    bool outdone = p.olderThanNewcomer && !p.keyExchanged && !pastIdentificationLine(p.progress);
    // A client that has begun its SSH banner and keeps sending keeps its place within the time
    // of its key exchange, however young the others are: the one logging in is never let go for
    // the next. (One sending a byte now and then ends at that time all the same.)
    if (!outdone && p.progress.sentSomething && p.progress.silenceMs < kLetGoSilentMs && p.withinKeyExchangeTime) {
      answering = true;
      continue;
    }
    candidates.push_back({outdone, i});
  }
  // The newest that sent nothing is the likeliest to be a client about to send its banner; a
  // client logging in sends as soon as the server has answered.
  std::stable_sort(candidates.begin(), candidates.end(), [&places](Candidate const& a, Candidate const& b) {
    if (a.outdone != b.outdone) return a.outdone;
    ClientProgress const& pa = places[a.at].progress;
    ClientProgress const& pb = places[b.at].progress;
    if (pa.sentSomething != pb.sentSomething) return !pa.sentSomething;
    if (!pa.sentSomething) return false;
    bool askedA = places[a.at].askedToLogIn, askedB = places[b.at].askedToLogIn;
    return askedA != askedB ? !askedA : pa.silenceMs > pb.silenceMs;
  });
  for (Candidate const& c : candidates) out.order.push_back(c.at);
  out.allAnswering = answering && candidates.empty();
  return out;
}

std::size_t firstKeyExchangeToLetGo(std::vector<ClientProgress const*> const& waiting) {
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (waiting[i] == nullptr || !pastIdentificationLine(*waiting[i])) return i;
  }
  return 0;
}

void RecentLogins::remember(std::string const& address, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = seen_.find(address);
  if (found == seen_.end() && seen_.size() >= most_) {
    auto oldest = seen_.begin();
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (it->second < oldest->second) oldest = it;
    }
    seen_.erase(oldest);
  }
  seen_[address] = now;
}

bool RecentLogins::recent(std::string const& address, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = seen_.find(address);
  if (found == seen_.end()) return false;
  if (now - found->second <= remembered_) return true;
  seen_.erase(found);
  return false;
}

std::size_t RecentLogins::size() {
  std::lock_guard<std::mutex> guard(lock_);
  return seen_.size();
}

std::chrono::milliseconds LoginGate::delayOf(unsigned failures) const {
  if (failures == 0 || delay_.firstMs == 0) return std::chrono::milliseconds(0);
  unsigned long long ms = delay_.firstMs;
  for (unsigned n = 1; n < failures && ms < delay_.maxMs; ++n) ms *= 2;
  return std::chrono::milliseconds(std::min<unsigned long long>(ms, std::max(delay_.maxMs, delay_.firstMs)));
}

// Forgets the sources whose answers are all given, oldest failure first, until one more fits.
void LoginGate::makeRoom(Clock::time_point now) {
  auto forget = std::chrono::seconds(delay_.forgetSeconds);
  auto idle = [now](Source const& s) { return s.lastAnswer <= now; };
  for (auto it = sources_.begin(); it != sources_.end();) {
    it = idle(it->second) && now - it->second.lastFailure > forget ? sources_.erase(it) : std::next(it);
  }
  while (sources_.size() >= maxSources_) {
    auto oldest = sources_.end();
    for (auto it = sources_.begin(); it != sources_.end(); ++it) {
      if (!idle(it->second)) continue;
      if (oldest == sources_.end() || it->second.lastFailure < oldest->second.lastFailure) oldest = it;
    }
    if (oldest == sources_.end()) return;  // every one waits for an answer: bounded by the connections
    sources_.erase(oldest);
  }
}

LoginGate::Source& LoginGate::sourceOf(std::string const& source, Clock::time_point now) {
  auto found = sources_.find(source);
  if (found != sources_.end()) return found->second;
  if (sources_.size() >= maxSources_) makeRoom(now);
  return sources_[source];
}

LoginGate::Clock::time_point LoginGate::refuse(std::string const& source, bool paced, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  Source& s = sourceOf(source, now);
  if (now - s.lastFailure > std::chrono::seconds(delay_.forgetSeconds)) s.failures = 0;
  if (s.failures < 64) ++s.failures;
  s.lastFailure = now;
  if (delay_.firstMs == 0) return now;
  // The source's refusals are answered one after the other, each its delay after the last.
  Clock::time_point answer = std::max(now, s.lastAnswer) + delayOf(s.failures);
  if (paced) {
    // From all addresses together no faster than one each perNameMs.
    answer = std::max(answer, lastPaced_ + std::chrono::milliseconds(delay_.perNameMs));
    lastPaced_ = answer;
  }
  s.lastAnswer = answer;
  return answer;
}

unsigned LoginGate::failuresOf(std::string const& source) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = sources_.find(source);
  return found == sources_.end() ? 0 : found->second.failures;
}

std::size_t LoginGate::sources() {
  std::lock_guard<std::mutex> guard(lock_);
  return sources_.size();
}

void LoginGate::setDelay(FailureDelay delay) {
  std::lock_guard<std::mutex> guard(lock_);
  delay_ = delay;
}

namespace {

constexpr unsigned char kUserauthRequest = 50;
constexpr std::size_t kRecordHeader = 16;    // seconds, microseconds, length kept, length
constexpr std::size_t kIpAndTcpHeaders = 40;  // the trace's raw IPv4 and TCP headers
constexpr std::uint32_t kLargestRecord = 512u * 1024u;

std::uint32_t bigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// An SSH string (length, then bytes) at `at`: its bytes, or false when it does not fit.
bool sshString(const unsigned char* data, std::size_t size, std::size_t& at, std::string& out) {
  if (at > size || size - at < 4) return false;
  std::uint32_t length = bigEndian32(data + at);
  if (length > size - at - 4) return false;
  out.assign(reinterpret_cast<const char*>(data + at + 4), length);
  at += 4 + length;
  return true;
}

bool holdsNul(std::string const& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Credentials credentialsOf(const unsigned char* payload, std::size_t size) {
  if (size < 1 || payload[0] != kUserauthRequest) return Credentials::kUnreadable;
  std::size_t at = 1;
  std::string user, service, method;
  if (!sshString(payload, size, at, user) || !sshString(payload, size, at, service) ||
      !sshString(payload, size, at, method)) {
    return Credentials::kUnreadable;
  }
  if (holdsNul(user)) return Credentials::kNul;
  if (method != "password") return Credentials::kClean;
  if (at >= size) return Credentials::kUnreadable;
  bool change = payload[at++] != 0;
  std::string password, replacement;
  if (!sshString(payload, size, at, password) || (change && !sshString(payload, size, at, replacement))) {
    return Credentials::kUnreadable;
  }
  return holdsNul(password) || holdsNul(replacement) ? Credentials::kNul : Credentials::kClean;
}

bool signedKeyRequest(const unsigned char* payload, std::size_t size) {
  if (size < 1 || payload[0] != kUserauthRequest) return false;
  std::size_t at = 1;
  std::string user, service, method;
  if (!sshString(payload, size, at, user) || !sshString(payload, size, at, service) ||
      !sshString(payload, size, at, method)) {
    return false;
  }
  return method == "publickey" && at < size && payload[at] != 0;
}

bool TraceReader::feed(const char* data, std::size_t size) {
  if (broken_) return false;
  pending_.append(data, size);
  std::size_t at = 0;
  while (pending_.size() - at >= kRecordHeader) {
    auto const* header = reinterpret_cast<const unsigned char*>(pending_.data() + at);
    std::uint32_t kept = bigEndian32(header + 8);
    if (kept > kLargestRecord) {
      broken_ = true;
      pending_.clear();
      return false;
    }
    if (pending_.size() - at - kRecordHeader < kept) break;
    record(header + kRecordHeader, kept);
    at += kRecordHeader + kept;
  }
  pending_.erase(0, at);
  return true;
}

// One record: the SSH packet after the headers, its length field first or not (the trace of
// an encrypt-then-MAC packet starts at the padding length), then padding length and payload.
void TraceReader::record(const unsigned char* data, std::size_t size) {
  if (size <= kIpAndTcpHeaders + 2) return;
  const unsigned char* packet = data + kIpAndTcpHeaders;
  std::size_t length = size - kIpAndTcpHeaders;
  if (length >= 6 && bigEndian32(packet) == length - 4) {
    packet += 4;
    length -= 4;
  }
  std::size_t padding = packet[0];
  if (padding + 2 > length) return;
  const unsigned char* payload = packet + 1;
  std::size_t payloadSize = length - 1 - padding;
  if (payload[0] != kUserauthRequest) return;
  request_.assign(reinterpret_cast<const char*>(payload), payloadSize);
  if (signedKeyRequest(payload, payloadSize)) ++signedKeyRequests_;
}

std::string TraceReader::take() {
  std::string out;
  out.swap(request_);
  return out;
}

}  // namespace NetConf
