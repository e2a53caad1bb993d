#pragma once
// Types the stack core link shares with its neighbours: the platform record it reads, the
// stack signal identifiers (StackSignals.h) and the link's drop counters. Channels are
// GBL::ChannelId_e: the routers name ChannelId_stacksCommon as the sender of every signal
// they deliver.

#include <atomic>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Cavium {

// Platform type whose datastore literal is "nerith-73xx" (Q500): polling mode, allocator pools.
inline constexpr std::uint32_t kPlatformTypeNerith73xx = 4;

// What the link reads of the datastore container "/enb-internal/platform".
struct PlatformConfig {
  std::uint32_t platformType = 0;     // "platform-type"
  std::uint8_t numberOfSectors = 0;   // "number-of-sectors"
};

// The platform record read. The production implementation reads "/enb-internal/platform"
// of the process's own namespace through the general configuration facade, on the caller's
// thread at every call (nothing cached); tests replace it (facade setCurrent).
class PlatformConfigBase : public GBL::Base {
 public:
  // Fills `config`; RESULT_SUCCESS, or RESULT_FAILURE when the record cannot be read (then
  // `config` is unspecified).
  virtual GBL::CmnResult getPlatformConfig(PlatformConfig& config) = 0;
};

class PlatformConfigProd : public PlatformConfigBase {
 public:
  GBL::CmnResult getPlatformConfig(PlatformConfig& config) override;
};

class PlatformConfigInterface final : public GBL::Facade<PlatformConfigInterface, PlatformConfigBase, PlatformConfigProd> {
 public:
  using Facade::Facade;
};

// FAPI logger event kinds.
enum FapiEvent : std::uint32_t { FAPI_TTI_START = 0, FAPI_TTI_END = 1, FAPI_SCHEDULER = 2 };

// What the link refused or dropped because shared memory or a caller handed it something
// unusable. Process-wide; counts only grow.
struct ShmLinkCounters {
  std::atomic<std::uint64_t> badSlotLength{0};     // slot payload length above the slot's capacity
  std::atomic<std::uint64_t> badRingHeader{0};     // ring header with indices or geometry out of range
  std::atomic<std::uint64_t> ringHeaderRepairs{0}; // corrupt receive-ring headers rewritten by the receiver
  std::atomic<std::uint64_t> reassemblyDropped{0}; // user-plane messages dropped in reassembly
  std::atomic<std::uint64_t> sendTooLong{0};       // sends whose pieces do not fit a slot
  std::atomic<std::uint64_t> sendNoRing{0};        // sends to a ring not set up, bad entry or sector
  std::atomic<std::uint64_t> sendRingFull{0};      // sends refused because the ring was full
  std::atomic<std::uint64_t> unknownSignal{0};     // signals no consumer takes
  std::atomic<std::uint64_t> mailboxReadErrors{0}; // failed mailbox reads
};
ShmLinkCounters& shmLinkCounters();

}  // namespace Cavium
