#pragma once
// The scheduler: runs a program's modules from a module table on reactor threads.
//
// A module table lists reactors {reactor id, channel list, thread priority, policy, stack
// size, health-monitor latency} and ends with reactor id 1; each channel list lists
// {channel id, init, cleanup, handler} and ends with channel id 1. reactorInitAll()
// registers every reactor and channel, starts one thread per reactor and keeps the
// calling thread waiting on the main reactor (2); systemShutdown() makes it shut every
// reactor down, join their threads, release their queues and return.
//
// Each reactor thread runs the init callbacks of its channels in channel-id order, then
// hands each message of its queue, in arrival order, to the handler of the receiving
// channel, which then owns it. Any thread may post with channelSendMessage().

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {

// channelSendMessage's refusal of a message to a reactor that was told to stop.
constexpr CmnResult kReceiverStops = RESULT_OTHER;

using SchInit = void (*)(ChannelId_e channelId);
using SchCleanup = void (*)(ChannelId_e channelId);
using SchHandler = void (*)(Message* message);

struct SchChannelTable {
  ChannelId_e channelId;  // 1 ends the list
  SchInit init;           // may be null
  SchCleanup cleanup;     // may be null
  SchHandler handler;     // owns every message it is given
};

struct SchReactorTable {
  ReactorId_e reactorId;  // 1 ends the table
  SchChannelTable* channels;
  std::uint32_t priority;
  std::uint32_t policy;  // passed to the operating system unchanged (1 = SCHED_FIFO)
  std::uint64_t stackSize;
  std::uint8_t latency;  // health-monitor latency; 0 = no health-monitor link
};

}  // namespace GBL

namespace SysSchedule {

class ScheduleBase : public GBL::Base {
 public:
  // Runs the module table; returns only after systemShutdown() (or a registration
  // failure). Call once, from the program's main thread.
  virtual void reactorInitAll(GBL::SchReactorTable* reactors) = 0;
  // Queues MSG_SHUTDOWN for one reactor; its thread runs its cleanups and ends.
  virtual void reactorShutdown(GBL::ReactorId_e reactorId) = 0;
  // Wakes reactorInitAll() to shut everything down. Any thread.
  virtual void systemShutdown() = 0;
  // Hands `message` to the reactor that owns its receiver channel. 0: queued (the
  // reactor owns it); any other value: refused (logged), the sender still owns it.
  // Refused for a reactor whose thread did not start or that is shutting down; for one
  // that was told to stop the value is kReceiverStops and the line a notice: a thread the
  // reactor's cleanups have not ended yet may still post to it, which is no fault.
  virtual GBL::CmnResult channelSendMessage(GBL::Message* message) = 0;
  // Gives every reactor in use (but the main one) a SOCK_CREATE_RSP to open its
  // health-monitor link when its latency is above 0.
  virtual void startMonitoring() = 0;
  // Registers a channel outside the module table (before reactorInitAll starts the
  // threads). 0 or 1.
  virtual GBL::CmnResult announceChannel(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init,
                                         GBL::SchCleanup cleanup, GBL::SchHandler handler) = 0;
};

class ScheduleProd final : public ScheduleBase {
 public:
  void reactorInitAll(GBL::SchReactorTable* reactors) override;
  void reactorShutdown(GBL::ReactorId_e reactorId) override;
  void systemShutdown() override;
  GBL::CmnResult channelSendMessage(GBL::Message* message) override;
  void startMonitoring() override;
  GBL::CmnResult announceChannel(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init,
                                 GBL::SchCleanup cleanup, GBL::SchHandler handler) override;
};

class ScheduleInterface final : public GBL::Facade<ScheduleInterface, ScheduleBase, ScheduleProd> {
 public:
  using Facade::Facade;
};

// Announces one channel at construction (typically a static object). A failure is
// logged; the destructor does not unregister.
class ScheduleClient {
 public:
  ScheduleClient(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init, GBL::SchCleanup cleanup,
                 GBL::SchHandler handler);
  virtual ~ScheduleClient();
};

// Functions of the scheduler (not on the facade). Results 0 success, 1 failure.
GBL::CmnResult initReactor(GBL::ReactorId_e reactorId, GBL::SchChannelTable* channels);
GBL::CmnResult startReactor(GBL::SchReactorTable* reactor);
GBL::CmnResult cleanupReactor(GBL::ReactorId_e reactorId, GBL::SchChannelTable* channels);
GBL::CmnResult internalAnnounceChannel(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init,
                                       GBL::SchCleanup cleanup, GBL::SchHandler handler);
void initInternalTables();
// Entry of a reactor thread; `data` is its thread argument.
void* schThreadMain(void* data);

// Clears every reactor and channel record so that a program (or a test) can run the
// scheduler again. Refused (1) while a reactor thread runs.
GBL::CmnResult resetTables();
// Link state of a reactor's health-monitor link: 65535 none, 65534 connecting, else the
// socket id. 65535 for an id out of range.
std::uint16_t reactorSocketId(GBL::ReactorId_e reactorId);

}  // namespace SysSchedule
