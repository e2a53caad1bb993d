#pragma once
// The stack signals (StackSignals.def) as C++: their identifiers `SIG_<name>` and one
// constant row per signal {identifier, direction, consumer, arrival name}, in identifier
// order, which cellcore's ring routers index. Header only and free of any other module, so
// that every program of the system (upcore too) takes its identifiers from the one list.

#include <cstddef>
#include <cstdint>

namespace Cavium {

// The UE indexes the user plane holds a context for: 0 .. kUserPlaneUeSlots - 1 (upcore's PDCP
// and RLC records, the per-UE areas of the queues it shares with the firmware). cellcore
// refuses a UE beyond them before it sets up anything for it, so the one number lives here,
// where both programs read it.
inline constexpr unsigned kUserPlaneUeSlots = 64;

// The stack signal identifiers that cross the rings.
enum StackSignal : std::uint16_t {
#define STACK_SIGNAL(id, name, ...) SIG_##name = id,
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
};

// The ring a signal crosses and the way it goes.
enum class SignalDirection : std::uint8_t { TO_L2, TO_UP, FROM_L2, FROM_UP };

// Who in cellcore takes a received signal (the list's "consumer" column).
enum class SignalConsumer : std::uint8_t {
  RrcLower,
  GtpSetup,
  GtpDataFwd,
  GtpRelease,
  StatusCnf,
  DrvInit,
  Sniffer,
  FapiTtiStart,
  FapiTtiEnd,
  FapiScheduler,
  Warn,
  Ignore,
  None,
};

// True when a table indexed by consumer has one row per consumer up to `last`, row i naming
// the i-th consumer (`row.consumer`). Tables checked with it at compile time cannot drift from
// the enumeration's order.
template <class Row, std::size_t N>
constexpr bool rowsInConsumerOrder(const Row (&rows)[N], SignalConsumer last) {
  if (N != static_cast<std::size_t>(last) + 1) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].consumer) != i) return false;
  }
  return true;
}

// One signal of the list.
struct StackSignalRow {
  std::uint16_t sigId;
  SignalDirection direction;
  SignalConsumer consumer;
  const char* arrival;  // the long name of its arrival line; null: the shared line
};

inline constexpr StackSignalRow kStackSignals[] = {
#define STACK_SIGNAL(id, name, direction, consumer, arrival, ...) \
  {id, SignalDirection::direction, SignalConsumer::consumer, arrival},
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
};

// The row of `sigId`, or null when the list has none. A search: for compile-time checks and
// tests (the routers use their index). Can't fail.
constexpr const StackSignalRow* findStackSignal(std::uint16_t sigId) {
  for (const StackSignalRow& row : kStackSignals) {
    if (row.sigId == sigId) return &row;
  }
  return nullptr;
}

// The list's identifiers ascend, each once.
constexpr bool stackSignalsAscend() {
  for (std::size_t i = 1; i < sizeof kStackSignals / sizeof kStackSignals[0]; ++i) {
    if (kStackSignals[i].sigId <= kStackSignals[i - 1].sigId) return false;
  }
  return true;
}
static_assert(stackSignalsAscend(), "StackSignals.def: one row per signal, in identifier order");

}  // namespace Cavium
