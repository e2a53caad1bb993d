// The cores' watch: consecutive collection rounds without an answer, per core (StackStats.h).

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "application/stacks/cavium/stats/StackStats.h"
#include "framework/common/LoggingUtils.h"

namespace StackStats {

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr unsigned kCoreLostRoundsMax = 3600;

struct CoreState {
  bool seen = false;  // answered once: watched from then on
  bool lost = false;
  unsigned silentRounds = 0;
  std::uint32_t start = 0;  // the start count last read (0: none read)
};

struct Watch {
  std::mutex lock;
  bool settingRead = false;
  unsigned lostRounds = kCoreLostRoundsDefault;
  CoreState cores[2];  // user plane, firmware
};

Watch& watch() {
  static Watch& w = *new Watch;  // the publication may still run while the process ends
  return w;
}

CoreState& stateOf(Watch& w, Core core) { return w.cores[core == Core::kUserPlane ? 0 : 1]; }

// A value of ENB_CORE_LOST_ROUNDS, or the default (with a warning for a value that is not a
// whole number in 1..kCoreLostRoundsMax). Digits only: strtoul would pass over blanks and take
// a sign, a negative number read as unsigned (one that wraps to 1..kCoreLostRoundsMax too).
unsigned readSetting() {
  const char* text = std::getenv("ENB_CORE_LOST_ROUNDS");
  if (text == nullptr || *text == '\0') return kCoreLostRoundsDefault;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || std::isdigit(static_cast<unsigned char>(*text)) == 0 || value < 1 || value > kCoreLostRoundsMax) {
    ENB_LOG_WARN(kLog, "ENB_CORE_LOST_ROUNDS \"%s\" is not a number of rounds in 1..%u: %u used", text, kCoreLostRoundsMax,
                 kCoreLostRoundsDefault);
    return kCoreLostRoundsDefault;
  }
  return static_cast<unsigned>(value);
}

unsigned lostRoundsLocked(Watch& w) {
  if (!w.settingRead) {
    w.lostRounds = readSetting();
    w.settingRead = true;
  }
  return w.lostRounds;
}

enum class Change { kNone, kLost, kBack, kBackSameProcess, kRestarted };

// `start`: the core's start count read in this round (0: none).
Change noteLocked(Watch& w, Core core, CoreAnswer answer, std::uint32_t start) {
  CoreState& state = stateOf(w, core);
  if (answer == CoreAnswer::kAnswered) {
    const bool before = state.start != 0;
    const bool sameProcess = before && start == state.start;
    const bool newProcess = before && start != 0 && start != state.start;
    if (start != 0) state.start = start;
    state.seen = true;
    state.silentRounds = 0;
    if (!state.lost) return newProcess ? Change::kRestarted : Change::kNone;
    state.lost = false;
    return sameProcess ? Change::kBackSameProcess : Change::kBack;
  }
  if (answer != CoreAnswer::kSilent || !state.seen || state.lost) return Change::kNone;
  if (++state.silentRounds < lostRoundsLocked(w)) return Change::kNone;
  state.lost = true;
  return Change::kLost;
}

void tell(Core core, Change change, unsigned rounds) {
  CoreWatchBase* listener = CoreWatchInterface::get().getBase();
  if (listener == nullptr) return;
  switch (change) {
    case Change::kNone: break;
    case Change::kLost: listener->coreLost(core, rounds); break;
    case Change::kBack: listener->coreBack(core, false); break;
    case Change::kBackSameProcess: listener->coreBack(core, true); break;
    case Change::kRestarted: listener->coreRestarted(core); break;
  }
}

}  // namespace

const char* coreName(Core core) { return core == Core::kUserPlane ? "user plane" : "firmware"; }

// Nobody to act: the stack manager installs the listener that does (and writes the lines).
void CoreWatchProd::coreLost(Core, unsigned) {}
void CoreWatchProd::coreBack(Core, bool) {}
void CoreWatchProd::coreRestarted(Core) {}

unsigned coreLostRounds() {
  Watch& w = watch();
  std::lock_guard<std::mutex> hold(w.lock);
  return lostRoundsLocked(w);
}

void noteCollectionRound(CoreAnswer userPlane, CoreAnswer firmware, std::uint32_t userPlaneStart) {
  Watch& w = watch();
  Change userPlaneChange, firmwareChange;
  unsigned rounds;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    userPlaneChange = noteLocked(w, Core::kUserPlane, userPlane, userPlaneStart);
    firmwareChange = noteLocked(w, Core::kFirmware, firmware, 0);
    rounds = lostRoundsLocked(w);
  }
  // Outside the lock: the listener reports and releases, and may ask for the rounds.
  tell(Core::kUserPlane, userPlaneChange, rounds);
  tell(Core::kFirmware, firmwareChange, rounds);
}

bool coreLost(Core core) {
  Watch& w = watch();
  std::lock_guard<std::mutex> hold(w.lock);
  return stateOf(w, core).lost;
}

void resetCoreWatchForTest() {
  Watch& w = watch();
  std::lock_guard<std::mutex> hold(w.lock);
  w.settingRead = false;
  w.cores[0] = CoreState{};
  w.cores[1] = CoreState{};
}

}  // namespace StackStats
