// The admission of new connections and the gate of password attempts (see NcLoginGuard.h).
#include "NcLoginGuard.h"

#include <algorithm>
#include <cstdlib>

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

Admission admitStartup(StartupLimits const& limits, unsigned fromSource, unsigned pending, unsigned roll) {
  if (fromSource >= limits.perSource) return Admission::kSourceFull;
  if (pending >= limits.full) return Admission::kFull;
  if (pending < limits.start) return Admission::kAdmit;
  // From `rate` percent at start to 100 percent at full.
  unsigned span = limits.full - limits.start;
  unsigned drop = limits.rate + (100 - limits.rate) * (pending - limits.start) / span;
  return roll < drop ? Admission::kDropped : Admission::kAdmit;
}

const char* admissionText(Admission verdict) {
  switch (verdict) {
    case Admission::kSourceFull:
      return "too many connections from this address not logged in";
    case Admission::kDropped:
      return "many connections not logged in: dropped at random";
    case Admission::kFull:
      return "too many connections not logged in";
    case Admission::kAdmit:
      break;
  }
  return "";
}

std::chrono::milliseconds LoginGate::delayOf(unsigned failures) const {
  if (failures == 0 || delay_.firstMs == 0) return std::chrono::milliseconds(0);
  unsigned long long ms = delay_.firstMs;
  for (unsigned n = 1; n < failures && ms < delay_.maxMs; ++n) ms *= 2;
  return std::chrono::milliseconds(std::min<unsigned long long>(ms, std::max(delay_.maxMs, delay_.firstMs)));
}

// Forgets the sources nothing holds, oldest failure first, until one more fits.
void LoginGate::makeRoom(Clock::time_point now) {
  auto forget = std::chrono::seconds(delay_.forgetSeconds);
  for (auto it = sources_.begin(); it != sources_.end();) {
    Source const& s = it->second;
    bool idle = !s.busy && s.waiters == 0 && s.notBefore <= now;
    it = idle && now - s.lastFailure > forget ? sources_.erase(it) : std::next(it);
  }
  while (sources_.size() >= maxSources_) {
    auto oldest = sources_.end();
    for (auto it = sources_.begin(); it != sources_.end(); ++it) {
      Source const& s = it->second;
      if (s.busy || s.waiters > 0) continue;
      if (oldest == sources_.end() || s.lastFailure < oldest->second.lastFailure) oldest = it;
    }
    if (oldest == sources_.end()) return;  // every one is under way: bounded by the connections
    sources_.erase(oldest);
  }
}

LoginGate::Source& LoginGate::sourceOf(std::string const& source, Clock::time_point now) {
  auto found = sources_.find(source);
  if (found != sources_.end()) return found->second;
  if (sources_.size() >= maxSources_) makeRoom(now);
  return sources_[source];
}

bool LoginGate::enter(std::string const& source, Clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  Source& s = sourceOf(source, Clock::now());
  ++s.waiters;
  while (!closed_) {
    Clock::time_point now = Clock::now();
    if (!s.busy && now >= s.notBefore) break;
    if (now >= deadline) break;
    (void)changed_.wait_until(guard, s.busy ? deadline : std::min(deadline, s.notBefore));
  }
  --s.waiters;
  if (closed_ || s.busy || Clock::now() < s.notBefore) return false;
  s.busy = true;
  return true;
}

LoginGate::Clock::time_point LoginGate::leave(std::string const& source, bool failed, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  Source& s = sourceOf(source, now);
  s.busy = false;
  if (failed) {
    if (now - s.lastFailure > std::chrono::seconds(delay_.forgetSeconds)) s.failures = 0;
    if (s.failures < 64) ++s.failures;
    s.lastFailure = now;
    s.notBefore = now + delayOf(s.failures);
  }
  changed_.notify_all();
  return failed ? s.notBefore : now;
}

void LoginGate::hold(Clock::time_point until) {
  std::unique_lock<std::mutex> guard(lock_);
  while (!closed_ && Clock::now() < until) (void)changed_.wait_until(guard, until);
}

void LoginGate::close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  changed_.notify_all();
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

}  // namespace NetConf
