// Q300 LED driver: indicator states to blink patterns, one pattern tick per call, one-byte
// writes to the LED class brightness files through the I/O driver.

#include <string>

#include "application/platform/Platform.h"
#include "framework/common/LoggingUtils.h"

namespace {

// Turns three remembered indicators into one pattern per LED and plays the patterns against a
// common tick counter. setIndicator just stores and recomputes; the brightness files change in
// playTick when an LED's current step has ended, so a new state can take several ticks to show.
// openLeds has to open the files before ticks are played, and closeLeds releases them. The state
// is static and has no lock, so calls must not overlap.
constexpr auto kLog = LoggingUtils::LOG_APPL_LEDS;
// A line of an operation's body, under the public operation's name.
#define LED_LOG(function, level, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)
constexpr std::uint32_t kUserLed = 1;
constexpr std::uint32_t kLteLed = 2;
constexpr std::uint32_t kSyncLed = 4;
constexpr std::uint16_t kLastTick = 8;

using Pattern = PlatformQ300Leds::LedPattern;
// endTick is the tick at which a step is left, not its length. The last step of each pattern ends
// at 8, just before the counter restarts, which brings playTick back to step 0 once per cycle.
// With kBlink the LED goes dark at tick 4 and lit at tick 8.
constexpr Pattern kOff = {1, 0, {{'0', 8}}};
constexpr Pattern kOn = {1, 0, {{'1', 8}}};
constexpr Pattern kBlink = {2, 0, {{'1', 4}, {'0', 8}}};

PlatformQ300Leds::Led leds[3];
Platform::Indicator_e userIndicator;
Platform::Indicator_e lteIndicator;
Platform::Indicator_e syncIndicator;
std::uint16_t tick;

// An fd of -1 marks a closed file, because the 0 of plain static storage would be a valid
// descriptor. The patterns stay off until the first setIndicator derives them from the indicators
// stored here.
void initialState() {
  leds[0] = {kUserLed, kOff, -1, "/sys/class/leds/user-led/brightness"};
  leds[1] = {kLteLed, kOff, -1, "/sys/class/leds/lte-led/brightness"};
  leds[2] = {kSyncLed, kOff, -1, "/sys/class/leds/sync-led/brightness"};
  userIndicator = Platform::INDICATOR_ADMIN_LOCKED;
  lteIndicator = Platform::INDICATOR_OP_DISABLED;
  syncIndicator = Platform::INDICATOR_PPS_UNKNOWN;
  tick = 0;
}

// Zero-initialised statics are filled before the first use by any caller.
struct InitialState {
  InitialState() { initialState(); }
} const initialStateAtStart;

SysIo::IoBase* io() { return SysIo::IoInterface::get().getBase(); }

// Closes the LEDs opened so far, from the last back to the first.
void closeOpened() {
  for (int i = 2; i >= 0; --i) {
    if (leds[i].fd < 0) continue;
    if (io()->ioClose(leds[i].fd) != GBL::RESULT_SUCCESS) {
      LED_LOG("initialiseLeds", ALERT, "Couldn't close %s", leds[i].path);
    }
    // The LED counts as closed even after a refused close, so the next initialiseLeds isn't turned
    // away with 4.
    leds[i].fd = -1;
  }
}

// The operations' bodies; the public operations below trace their entry and exit.
PlatformQ300Leds::Led* findLed(std::uint32_t id) {
  for (PlatformQ300Leds::Led& led : leds) {
    if (led.id == id) return &led;
  }
  LED_LOG("getLedFromId", ALERT, "Couldn't find led with id %u", id);
  return nullptr;
}

GBL::CmnResult setIndicator(Platform::Indicator_e indicator) {
  switch (indicator) {
    case Platform::INDICATOR_ADMIN_UNLOCKED:
    case Platform::INDICATOR_ADMIN_LOCKED:
      userIndicator = indicator;
      break;
    case Platform::INDICATOR_OP_ENABLED:
    case Platform::INDICATOR_OP_DISABLED:
      lteIndicator = indicator;
      break;
    case Platform::INDICATOR_PPS_UNKNOWN:
    case Platform::INDICATOR_PPS_GOOD:
    case Platform::INDICATOR_PPS_BAD:
      syncIndicator = indicator;
      break;
    default:
      LED_LOG("updateLedControllerState", WARNING, "invalid indicator %u", static_cast<unsigned>(indicator));
      return GBL::RESULT_FAILURE;
  }
  PlatformQ300Leds::Led* user = PlatformQ300Leds::getLedFromId(kUserLed);
  PlatformQ300Leds::Led* lte = PlatformQ300Leds::getLedFromId(kLteLed);
  PlatformQ300Leds::Led* sync = PlatformQ300Leds::getLedFromId(kSyncLed);
  if (user == nullptr || lte == nullptr || sync == nullptr) {
    LED_LOG("updateLedControllerState", ERROR, "NULL LED");
    return GBL::RESULT_FAILURE;
  }
  // All patterns are rebuilt because the LTE LED depends on two indicators: with
  // INDICATOR_OP_ENABLED stored it blinks while locked and turns steady on unlock. The copies also
  // set currentStep back to 0.
  bool unlocked = userIndicator == Platform::INDICATOR_ADMIN_UNLOCKED;
  user->pattern = unlocked ? kOn : kBlink;
  lte->pattern = unlocked && lteIndicator == Platform::INDICATOR_OP_ENABLED ? kOn : kBlink;
  sync->pattern = syncIndicator == Platform::INDICATOR_PPS_GOOD  ? kOn
                  : syncIndicator == Platform::INDICATOR_PPS_BAD ? kBlink
                                                                 : kOff;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult playTick() {
  tick = static_cast<std::uint16_t>(tick + 1);
  if (tick > kLastTick) tick = 1;
  for (int index = 0; index < 3; ++index) {
    PlatformQ300Leds::Led& led = leds[index];
    Pattern& pattern = led.pattern;
    // Testing with < lets a pattern restarted in mid-cycle catch up: a blink set at tick 5 moves
    // to its dark step at tick 6.
    if (tick < pattern.steps[pattern.currentStep].endTick) continue;
    // The last step is tested rather than the current one, so a blink set at tick 7 stays at step
    // 0 on tick 8 and writes '1'.
    bool lastStepEnds = pattern.steps[pattern.stepCount - 1].endTick == tick;
    pattern.currentStep = lastStepEnds ? 0 : static_cast<std::uint16_t>(pattern.currentStep + 1);
    GBL::SysIoData write{};
    write.fd = led.fd;
    write.data[0] = static_cast<std::uint8_t>(pattern.steps[pattern.currentStep].value);
    write.size = 1;
    if (io()->ioWrite(write) != GBL::RESULT_SUCCESS) {
      // The logged number is the array position, so 2 means the sync LED, whose id is 4. Returning
      // here skips the LEDs after it for this tick, though the counter and this LED's step have
      // already moved.
      LED_LOG("updateLedPatterns", ERROR, "failed to update led %u", static_cast<unsigned>(index));
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult openLeds() {
  // The first LED speaks for all three, since a failed open closes whatever it had opened.
  if (leds[0].fd != -1) return GBL::RESULT_OTHER;
  if (io()->ioDriverStart() != GBL::RESULT_SUCCESS) {
    LED_LOG("initialiseLeds", ALERT, "could not start io driver!");
    return GBL::RESULT_FAILURE;
  }
  for (PlatformQ300Leds::Led& led : leds) {
    led.fd = io()->ioOpen(led.path, GBL::SysIo_WRONLY);
    if (led.fd < 0) {
      // Any negative result becomes exactly -1, the value that openLeds and closeLeds compare
      // with.
      led.fd = -1;
      LED_LOG("initialiseLeds", ALERT, "Couldn't open %s", led.path);
      closeOpened();  // all or nothing: the next start opens all three afresh
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult closeLeds() {
  for (PlatformQ300Leds::Led& led : leds) {
    if (led.fd == -1) continue;
    if (io()->ioClose(led.fd) != GBL::RESULT_SUCCESS) {
      LED_LOG("cleanupLeds", ALERT, "Couldn't close %s", led.path);
      // The refused LED and those after it keep their descriptors, so another call carries on from
      // here.
      return GBL::RESULT_FAILURE;
    }
    led.fd = -1;
  }
  return GBL::RESULT_SUCCESS;
}

// Runs an operation without arguments between its entry and exit traces.
GBL::CmnResult traced(const char* function, GBL::CmnResult (*body)()) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "void");
  GBL::CmnResult result = body();
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
             static_cast<unsigned>(result));
  return result;
}

}  // namespace

PlatformQ300Leds::Led* PlatformQ300Leds::getLedFromId(std::uint32_t id) {
  ENB_LOG_ENTER(kLog, "id = %u", id);
  Led* led = findLed(id);
  ENB_LOG_EXIT(kLog, "led = %p", static_cast<void*>(led));
  return led;
}

GBL::CmnResult PlatformQ300Leds::updateLedControllerState(Platform::Indicator_e indicator) {
  ENB_LOG_ENTER(kLog, "indicator = %u", static_cast<unsigned>(indicator));
  GBL::CmnResult result = setIndicator(indicator);
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult PlatformQ300Leds::updateLedPatterns() { return traced("updateLedPatterns", playTick); }

GBL::CmnResult PlatformQ300Leds::initialiseLeds() { return traced("initialiseLeds", openLeds); }

GBL::CmnResult PlatformQ300Leds::cleanupLeds() { return traced("cleanupLeds", closeLeds); }

// Descriptors are overwritten with -1 and not closed, so cleanupLeds has to come first when files
// are open.
void PlatformQ300Leds::resetState() { initialState(); }

std::uint16_t PlatformQ300Leds::patternTick() { return tick; }
