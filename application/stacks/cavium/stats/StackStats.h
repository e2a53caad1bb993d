#pragma once
// The stack statistics module (channel 19, reactor 4): once a second it collects the per-UE
// layer-2 statistics from the shared blocks (StatsBlocks.h) and publishes them on the broker
// (L2Stats::L2StatsPublisherInterface); on request it hands the collected record to a
// callback one second after the last accepted request.
//
// The publication runs only once the stack is up: the module's init prepares its timers,
// and StackStats::start(), called by the stack manager at the end of the bring-up, starts
// the periodic one (before that the cores would not answer, and every second would log a
// failed collection).
//
//   L2Stats::L2StatsMessage::create(StackStats::StackStatsMessageBase::MessageId_request, cb)->send();
//
// Messages belong to their creator until posted and to the handler afterwards; a message
// whose send failed stays with the caller. Lines: module STCK_CMN, collection APPL_PMC.

#include <cstdint>

#include "application/stacks/generic/stats/L2Stats.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace StackStats {

class StackStatsMessageBase : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t {
    MessageId_report = 2,   // the collection time-out: answer the pending requests
    MessageId_request = 3,  // an L2Stats::L2StatsMessage with the requester's callback
    MessageId_reset = 4,    // reset the exchange with the cores
    MessageId_publish = 5,  // collect and publish (the periodic timer)
  };
  explicit StackStatsMessageBase(MessageId_e messageId);  // from and to channel 19
  MessageId_e getMessageId() const { return messageId_; }
  // Posts the message to channel 19. 0 when posted (the handler owns it); 1 when not (the
  // caller still owns it).
  GBL::CmnResult send();

 private:
  MessageId_e messageId_;
};

class StackStatsMessage : public StackStatsMessageBase {
 public:
  explicit StackStatsMessage(MessageId_e messageId) : StackStatsMessageBase(messageId) {}
  ~StackStatsMessage() override;
  // In memory-service storage; null ("Can't create Message") when there is none.
  static StackStatsMessage* createMessage(MessageId_e messageId);
  // A copy with the same id; null for a null message ("message == nullptr") or no memory
  // ("Can't duplicate Message").
  static StackStatsMessage* createMessage(StackStatsMessage const* message);
  GBL::Message* timerDuplicate() const override;
};

// Does nothing until the module's init ran; then starts the once-a-second publication.
// Idempotent; any thread.
void start();

// Module callbacks of channel 19 (reactor 4).
void init(GBL::ChannelId_e channelId);
void cleanup(GBL::ChannelId_e channelId);
void handler(GBL::Message* message);

// Tests: whether the periodic publication runs; back to program start (timers destroyed).
bool publicationRunning();
void resetForTest();

// ---- the cores' watch ----
// Every collection round (the once-a-second publication, a requested collection) asks core 1,
// the user plane, and then core 2, the firmware, for their figures: the steps of the handshake
// tell the two apart. A core that does not answer in coreLostRounds() rounds in a row is lost
// (the listener is told once); its next answer is told as the core back. A core is watched from
// its first answer on: a program run without one of them (a test peer, a bench) loses nothing.
// While core 1 does not answer core 2 is not asked, so those rounds count for core 2 neither
// way. The user plane also counts its starts in a block of its own (L2Stats::Blocks::
// kCore1StartName), read in every round it answers: a count other than the one read before is
// a new user plane, told as restarted at once (it holds none of the UEs of the one before),
// however fast it came back; a lost user plane that answers again with the count read before
// is the same process (held up, not started again), which still holds what it held. Lines:
// STCK_CMN.
enum class Core : std::uint8_t { kUserPlane = 1, kFirmware = 2 };
const char* coreName(Core core);  // "user plane", "firmware"

// What one round showed of one core.
enum class CoreAnswer : std::uint8_t { kAnswered, kSilent, kNotAsked };

// Told on the statistics module's thread (reactor 4).
class CoreWatchBase : public GBL::Base {
 public:
  virtual void coreLost(Core core, unsigned rounds) = 0;
  // `sameProcess`: the core's start count is the one read before its loss (the user plane
  // only; false when it is another or none was read).
  virtual void coreBack(Core core, bool sameProcess) = 0;
  // A core that was not lost answers as a new process (the user plane's start count moved).
  virtual void coreRestarted(Core core) = 0;
};
// Does nothing: the stack manager installs the listener that acts.
class CoreWatchProd : public CoreWatchBase {
 public:
  void coreLost(Core core, unsigned rounds) override;
  void coreBack(Core core, bool sameProcess) override;
  void coreRestarted(Core core) override;
};
class CoreWatchInterface final : public GBL::Facade<CoreWatchInterface, CoreWatchBase, CoreWatchProd> {
 public:
  using Facade::Facade;
};

// Rounds without an answer that make a core lost: ENB_CORE_LOST_ROUNDS (1..3600) read once,
// kCoreLostRoundsDefault when unset or out of range (then with a warning).
inline constexpr unsigned kCoreLostRoundsDefault = 5;
unsigned coreLostRounds();
// One round's outcome for both cores (the collection calls it), with the user plane's start
// count read once it answered (0: none read).
void noteCollectionRound(CoreAnswer userPlane, CoreAnswer firmware, std::uint32_t userPlaneStart = 0);
// Tests: whether `core` is taken as lost; back to no core seen, the setting read again.
bool coreLost(Core core);
void resetCoreWatchForTest();

}  // namespace StackStats

namespace L2Stats {

struct _l2SectorStats {
  std::uint32_t spare;
  std::uint32_t counters[15];
  std::uint64_t dlAreaBits;
  std::uint64_t ulAreaBits;
  std::uint32_t sectorValueThousands;
  _L2SingleUeStats ues[kUeListSize];
};
struct _l2Ststats {
  std::uint64_t perfCounters[4];
  _l2SectorStats sectors[4];
};

// Called once on the module's thread with 0 and the record, or 1 and a zero-filled record.
// The record is valid during the call only.
using L2StatsCB = void (*)(GBL::CmnResult result, _l2Ststats const* stats);

class L2StatsMessage : public StackStats::StackStatsMessageBase {
 public:
  L2StatsMessage(MessageId_e messageId, L2StatsCB cb) : StackStatsMessageBase(messageId), l2StatsCB_(cb) {}
  // In memory-service storage; null ("Can't create Message") when there is none.
  static L2StatsMessage* create(MessageId_e messageId, L2StatsCB cb);
  // The requester's callback (may be null); traces its entry and exit.
  L2StatsCB getL2StatsCB() const;

 private:
  L2StatsCB l2StatsCB_;
};

// Attaches both blocks (finds them, or creates and clears them), then writes 0 to both state
// words and to the performance block's first word. A block found smaller than its layout is
// not used. Returns the named-block service's preparation result (0 also when a block is
// missing: the operations below then report "Shared memory was not initialized correctly").
std::uint32_t caviuml2statsInitShardMem();
// Collects, then queues msg's callback for the next report. 0, or 1 (nothing queued).
GBL::CmnResult caviumRequestL2Stats(L2StatsMessage const* msg);
// Fills sector 0 from what the last collection left and calls every queued callback once.
void caviumReportL2Stats();
// The reset handshake; both state words are 0 afterwards. 0 when both cores answered.
GBL::CmnResult caviumResetL2Stats();
// Collects (resetting on failure) and publishes sector 0's UE list. 0 published (or nothing
// to publish), 1 otherwise.
GBL::CmnResult publishL2Stats();
// Copies sector `sector` of the blocks into `stats` (a null block leaves its part untouched).
void caviumL2FillStats(_l2Ststats& stats, unsigned char const* enbStats, unsigned char const* perfStats,
                       unsigned int sector);

// Tests: the attached blocks (null when not attached); a detach that also drops the pending
// requests without calling them.
unsigned char* attachedStatsBlock();
unsigned char* attachedPerfBlock();
void detachForTest();

}  // namespace L2Stats
