#pragma once
// Records shared by the scheduler's sources (reactor tables, reactor thread) and the
// health-monitor link of the socket service. Not for modules.

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "framework/system/schedule/Schedule.h"
#include "framework/system/schedule/SystemMessage.h"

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

// A reactor's link to the health monitor. The link speaks TCP through the socket service,
// which sits above the scheduler, so the scheduler knows only this interface and the socket
// service installs the implementation when it starts (framework/system/socket/
// HealthMonitorLink.h). Both calls run on the reactor's own thread.
class MonitorLink {
 public:
  // The step for system messages 2..5. Returns false when the reactor must shut down.
  virtual bool step(ReactorRecord& reactor, std::uint8_t latency, SystemMessage::MessageId_e kind) = 0;
  // First step of a reactor's shutdown: closes its link.
  virtual void close(ReactorRecord& reactor) = 0;

 protected:
  ~MonitorLink() = default;
};

// Installs the link (kept until the process ends). Until one is installed there is no link:
// the steps do nothing and the reactor keeps running. Can't fail.
void installMonitorLink(MonitorLink* link);

// The installed link's steps (nothing without one).
bool healthMonitorStep(ReactorRecord& reactor, std::uint8_t latency, SystemMessage::MessageId_e kind);
void healthMonitorClose(ReactorRecord& reactor);

}  // namespace detail

}  // namespace SysSchedule
