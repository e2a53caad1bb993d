#pragma once
// Records shared by the scheduler's sources (reactor tables, reactor thread, health-monitor
// link). Not for modules.

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "framework/system/schedule/Schedule.h"
#include "framework/system/schedule/SystemMessage.h"
#include "framework/system/socket/SocketTypes.h"

namespace SysSchedule {
namespace detail {

inline constexpr std::uint16_t kNone = 0xFFFF;
inline constexpr std::uint16_t kLinkPending = 0xFFFE;

// What a reactor accepts. Posts are taken while it is Ready (registered, thread not yet
// started) or Running; refused once its start failed or its shutdown was queued, so that
// messages never pile up in a queue nobody reads.
enum class ReactorState : std::uint8_t { kFree, kReady, kRunning, kFailed, kStopping };

struct ReactorRecord {
  std::uint32_t reactorId;  // 0 = free, else its own index
  std::uint16_t queueId;
  std::uint16_t threadId;
  std::atomic<std::uint16_t> socketId;  // health-monitor link state
  std::atomic<ReactorState> state;
  bool unjoinable;  // its shutdown could not be queued: never joined, never released
};

struct ChannelRecord {
  std::uint32_t channelId;  // 0 = not registered, else its own index
  std::uint32_t reactorId;
  GBL::SchInit init;
  GBL::SchCleanup cleanup;
  GBL::SchHandler handler;
};

extern ReactorRecord internalReactors[GBL::kReactorCount];
extern ChannelRecord internalChannels[GBL::kChannelCount];

// Guards the records against release while posts read them: posts take it shared, the
// start, shutdown and release steps exclusive.
std::shared_mutex& tablesLock();

// Appends `message` straight to reactor `reactorId`'s queue when that reactor accepts
// messages. 0 queued (the reactor owns it); otherwise the caller still owns it.
GBL::CmnResult queueToReactor(std::uint32_t reactorId, GBL::Message* message);

// The reactor thread's health-monitor steps for system messages 2..5. Returns false when
// the reactor must shut down.
bool healthMonitorStep(ReactorRecord& reactor, std::uint8_t latency, SystemMessage::MessageId_e kind);
// First step of a reactor's shutdown: closes its link.
void healthMonitorClose(ReactorRecord& reactor);

}  // namespace detail

// The health-monitor link's data callback (run on the socket channel's reactor thread)
// and the routing of the system messages it makes to the reactor that owns the link.
// (The connect answers have one callback per reactor, inside HealthMonitor.cpp.)
// routeMessase takes `message` over in every case.
void dataIndCallback(GBL::ChannelId_e channel, GBL::SysSock_dataInd_t const& indication);
void routeMessase(std::uint16_t socketId, std::uint16_t socketIdNew, GBL::Message* message);

}  // namespace SysSchedule
