// The scheduler with real reactor threads: init and cleanup order, delivery order,
// shutdown, refused posts, system messages, registration failures.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "framework/system/memory/SysMemory.h"
#include "framework/system/schedule/ScheduleInternal.h"
#include "framework/system/schedule/SystemMessage.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "tests/support/LogCapture.h"

namespace {

using enbtest::EventLog;
using enbtest::scheduler;
using namespace std::chrono_literals;

// The scheduler's callbacks are plain function pointers and can capture nothing, so they all
// record into this one log. SetUp() empties it before each test.
EventLog events;

// handler() and slowHandler() cast to this type without a check, so a channel they serve must be
// sent nothing else. The id tells messages apart in the event log.
struct Note : GBL::Message {
  Note(GBL::ChannelId_e to, int n) : GBL::Message(GBL::ChannelId_environment, to), id(n) {}
  int id;
};

// Holds the ownership rule for the tests: a refused message still belongs to the sender and is
// destroyed here. An accepted one must not be touched again, because the reactor thread may
// already have freed it.
GBL::CmnResult post(GBL::ChannelId_e to, int id) {
  Note* note = GBL::poolNew<Note>(to, id);
  GBL::CmnResult result = scheduler()->channelSendMessage(note);
  if (result != GBL::RESULT_SUCCESS) GBL::Message::destroyMessage(note);
  return result;
}

void init(GBL::ChannelId_e c) { events.add("init" + std::to_string(c)); }
void cleanup(GBL::ChannelId_e c) { events.add("cleanup" + std::to_string(c)); }
// Message 8 on channel 4 is recorded as "handle4:8". The text is built before the message is
// destroyed, since both numbers are read from it.
void handler(GBL::Message* m) {
  auto* note = static_cast<Note*>(m);
  events.add("handle" + std::to_string(m->getToChannelId()) + ":" + std::to_string(note->id));
  GBL::Message::destroyMessage(m);
}
// The pause between the two events leaves room for an overlap to show: if a reactor handled two
// messages at once, a second "begin" would land between a "begin" and its "end".
void slowHandler(GBL::Message* m) {
  events.add("begin" + std::to_string(static_cast<Note*>(m)->id));
  std::this_thread::sleep_for(5ms);
  events.add("end" + std::to_string(static_cast<Note*>(m)->id));
  GBL::Message::destroyMessage(m);
}
// Channel 4's init posts to channel 14 on the same reactor before channel 14's init ran.
void initPosting(GBL::ChannelId_e c) {
  events.add("init" + std::to_string(c));
  (void)post(GBL::ChannelId_rrcLower, 1);
}

// The scheduler's records are shared by the whole process, so each test starts and ends with a
// reset. resetTables() refuses while a reactor thread runs, so a test's SchedulerRun must be gone
// by TearDown(); as a local of the test body it is, because its destructor stops the scheduler
// first.
class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    events.clear();
    blocksBefore = enbtest::blocksInUse();
  }
  void TearDown() override {
    ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    // Also covers what no event can show: a message that was refused, dropped or left in a queue
    // at shutdown must have gone back to the memory service. Tests about such messages rely on
    // this check.
    EXPECT_EQ(enbtest::blocksInUse(), blocksBefore) << "memory-service blocks leaked";
  }
  std::uint32_t blocksBefore = 0;
};

// The ids are 39, 4 and 14 in list order, plus 36 announced separately. The expected sequence 4,
// 14, 36, 39 can therefore come only from sorting by id, not from the order of registration.
TEST_F(Scheduler, RunsInitsInChannelOrderAndCleanupsAtShutdown) {
  ASSERT_EQ(scheduler()->announceChannel(GBL::ReactorId_3, GBL::ChannelId_beacon, &init, &cleanup, &handler), 0);
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_lifecycleMgmt, &init, &cleanup, &handler},
                                     {GBL::ChannelId_pubsub, &init, &cleanup, &handler},
                                     {GBL::ChannelId_rrcLower, &init, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  {
    enbtest::SchedulerRun run(table);
    // Lets all four inits finish, so that the shutdown starts from a fully initialised reactor.
    events.waitFor(4);
    run.stop();
  }
  // No waiting is needed here: stop() returned only after reactorInitAll() had, and that joins the
  // reactor threads. Channel 14 has no cleanup callback and is skipped, so three cleanups follow
  // four inits.
  EXPECT_EQ(events.snapshot(), (std::vector<std::string>{"init4", "init14", "init36", "init39", "cleanup4", "cleanup36",
                                                         "cleanup39"}));
}

TEST_F(Scheduler, AScheduleClientAnnouncesItsChannelOnAReactorTheTableListsLater) {
  SysSchedule::ScheduleClient beacon(GBL::ReactorId_3, GBL::ChannelId_beacon, &init, &cleanup, &handler);
  // Channel 36 already belongs to reactor 3, and the first announcement has to stand. Had this one
  // taken over, the channel would sit on reactor 4, which the table below does not start, and
  // message 5 would never be handled.
  SysSchedule::ScheduleClient twice(GBL::ReactorId_4, GBL::ChannelId_beacon, &init, &cleanup, &handler);  // refused
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, &init, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  ASSERT_EQ(post(GBL::ChannelId_beacon, 5), 0);
  EXPECT_EQ(events.waitFor(3), (std::vector<std::string>{"init4", "init36", "handle36:5"}));
}

// The post happens inside the init of channel 4, on the reactor's own thread. It only queues the
// message; the queue is not read until the remaining inits have run, which is why "init14"
// precedes "handle14:1". A refused post would show as a missing third event.
TEST_F(Scheduler, AMessagePostedBeforeInitsEndIsHandledAfterThem) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, &initPosting, nullptr, &handler},
                                     {GBL::ChannelId_rrcLower, &init, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  EXPECT_EQ(events.waitFor(3), (std::vector<std::string>{"init4", "init14", "handle14:1"}));
}

TEST_F(Scheduler, DeliversOneProducersMessagesInPostingOrderOneAtATime) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &slowHandler},
                                     {GBL::ChannelId_rrcLower, nullptr, nullptr, &slowHandler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_4, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  // Even numbers go to channel 4 and odd ones to channel 14. Both share the reactor's single
  // queue, so the order has to hold across channels and not just within one.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(post(i % 2 ? GBL::ChannelId_rrcLower : GBL::ChannelId_pubsub, i), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    expected.push_back("begin" + std::to_string(i));
    expected.push_back("end" + std::to_string(i));
  }
  // Six messages with two events each make twelve; the exact sequence proves both the order and
  // that no two handlers overlapped.
  EXPECT_EQ(events.waitFor(12), expected);
}

TEST_F(Scheduler, MessagesBehindTheShutdownAreNeverHandledAndAreFreed) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, &cleanup, &slowHandler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  ASSERT_EQ(post(GBL::ChannelId_pubsub, 1), 0);
  // Once "begin1" is there, message 1 has left the queue and is with its handler, so the shutdown
  // requested next does not overtake it.
  ASSERT_TRUE(events.waitForEvent("begin1"));
  scheduler()->reactorShutdown(GBL::ReactorId_3);     // queued behind nothing but message 1
  {
    // Refused once the shutdown is queued, as the stop means: said as a notice, not an error
    // (a thread the reactor's cleanups end may still post, however the threads run).
    enbtest::LogCapture log;
    // The line expected below is a notice, so the scheduler's category is opened down to INFO
    // first.
    log.enable(LoggingUtils::LOG_FRM_SCHED, LoggingUtils::LEVEL_INFO);
    // No wait is needed before this post: reactorShutdown() has queued the shutdown on this very
    // thread, and from then on the reactor takes nothing more. The result differs from
    // RESULT_FAILURE so that a sender can tell a stop from a fault.
    EXPECT_EQ(post(GBL::ChannelId_pubsub, 2), GBL::kReceiverStops);
    EXPECT_EQ(log.count("user.notice |"), 1) << log.text();
    EXPECT_TRUE(log.contains("|channelSendMessage|Reactor 3 stops: message to channel 4 dropped")) << log.text();
  }
  run.stop();
  // "end1" comes before "cleanup4" because a shutdown is just another queued message: it does not
  // interrupt the handler that is running.
  EXPECT_EQ(events.snapshot(), (std::vector<std::string>{"begin1", "end1", "cleanup4"}));
}

// No module table runs here and the records were just reset, so no channel is registered. The null
// message goes to the scheduler directly, because post() builds a real Note.
TEST_F(Scheduler, RefusesPostsItCannotDeliver) {
  EXPECT_EQ(scheduler()->channelSendMessage(nullptr), GBL::RESULT_FAILURE);
  EXPECT_NE(post(static_cast<GBL::ChannelId_e>(40), 1), 0);
  EXPECT_NE(post(GBL::ChannelId_son, 1), 0);     // never announced
  EXPECT_NE(post(GBL::ChannelId_system, 1), 0);  // served by the reactors themselves
}

// A module may post from its own thread while the scheduler is still registering the table's
// channels: each post is refused (not yet registered) or delivered, and the registration's
// writes never race with the post's reads (run under ThreadSanitizer).
TEST_F(Scheduler, PostsDuringRegistrationAreRefusedOrDelivered) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  std::atomic<int> deliveredId{0};
  // Started before the scheduler so that its first attempts can meet tables that are still empty
  // or being filled.
  std::thread producer([&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Each attempt has a new id, so the accepted message can be recognised: if attempts 1 to 41
    // are refused and 42 is taken, "handle4:42" must appear. The time limit ends the loop when
    // nothing is ever accepted, which leaves deliveredId at 0.
    for (int id = 1; std::chrono::steady_clock::now() < until; ++id) {
      if (post(GBL::ChannelId_pubsub, id) == GBL::RESULT_SUCCESS) {
        deliveredId = id;
        return;
      }
    }
  });
  enbtest::SchedulerRun run(table);
  // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
  // std::thread that is still joinable would terminate the program.
  producer.join();
  ASSERT_NE(deliveredId.load(), 0) << "no post was taken once the channel was registered";
  EXPECT_TRUE(events.waitForEvent("handle4:" + std::to_string(deliveredId.load())));
}

// A thread that cannot be created affects its own reactor only: reactor 3 keeps delivering while
// reactor 4 refuses. A registration failure is different, as it keeps every thread from starting.
TEST_F(Scheduler, AReactorWhoseThreadDidNotStartRefusesPosts) {
  GBL::SchChannelTable good[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &handler},
                                 {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchChannelTable bad[] = {{GBL::ChannelId_stackStats, nullptr, nullptr, &handler},
                                {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, good), enbtest::reactorRow(GBL::ReactorId_4, bad),
                                  enbtest::endRow()};
  table[1].policy = 99;  // no such policy: the thread cannot be created
  // The constructor waits until reactor 3 runs and reactor 4 has failed. The refusal below depends
  // on that, because a reactor that is registered but not yet started still takes posts.
  enbtest::SchedulerRun run(table);
  ASSERT_EQ(post(GBL::ChannelId_pubsub, 1), 0);
  ASSERT_TRUE(events.waitForEvent("handle4:1"));
  enbtest::LogCapture log;
  EXPECT_EQ(post(GBL::ChannelId_stackStats, 2), GBL::RESULT_FAILURE);  // a fault, unlike a stop
  EXPECT_EQ(log.count("user.error |"), 1) << log.text();
  EXPECT_TRUE(log.contains("|channelSendMessage|Reactor 4 does not run (")) << log.text();
}

TEST_F(Scheduler, DropsAForeignMessageOnTheSystemChannelAndGoesOn) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  // Goes round channelSendMessage(), which refuses the system channel, so the reactor itself has
  // to notice that this message is not a SystemMessage.
  ASSERT_EQ(SysSchedule::detail::queueToReactor(3, GBL::poolNew<Note>(GBL::ChannelId_system, 7)), 0);
  // Queued behind message 7, so its handling proves that the reactor thread got past the foreign
  // message and is still alive.
  ASSERT_EQ(post(GBL::ChannelId_pubsub, 8), 0);
  EXPECT_TRUE(events.waitForEvent("handle4:8"));
}

TEST_F(Scheduler, AnUnknownSystemMessageShutsTheReactorDown) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, &cleanup, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  // The valid kinds are 1 to 5, and the constructor stores 9 without complaint, so the receiving
  // thread is the one to reject it.
  auto* odd = SysSchedule::SystemMessage::createMessage(GBL::ChannelId_system,
                                                        static_cast<SysSchedule::SystemMessage::MessageId_e>(9));
  ASSERT_EQ(SysSchedule::detail::queueToReactor(3, odd), 0);
  // Nothing has asked for a shutdown yet, so this cleanup can only result from the unknown kind.
  // When the run ends, systemShutdown() must still bring reactorInitAll() back although reactor 3
  // has already stopped.
  EXPECT_TRUE(events.waitForEvent("cleanup4"));
}

// Channel 4 is announced first and then listed by the table. That counts as a duplicate even
// though both name reactor 3.
TEST_F(Scheduler, ADuplicateChannelStartsNoThreadAndReturns) {
  ASSERT_EQ(scheduler()->announceChannel(GBL::ReactorId_3, GBL::ChannelId_pubsub, &init, nullptr, &handler), 0);
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_rrcLower, &init, nullptr, &handler},
                                     {GBL::ChannelId_pubsub, &init, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  EXPECT_TRUE(run.returnsWithin(5s));
  // Channel 14 is valid and listed ahead of the duplicate, yet its init must not run either: the
  // whole table is registered before the first thread starts.
  EXPECT_TRUE(events.snapshot().empty());
}

TEST_F(Scheduler, AnInvalidReactorIdEndsRegistration) {
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, &init, nullptr, &handler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  // The first row is valid and still must not start. The second has no channel list, so its id has
  // to be refused before the list is read.
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels),
                                  enbtest::reactorRow(static_cast<GBL::ReactorId_e>(9), nullptr), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  EXPECT_TRUE(run.returnsWithin(5s));
  EXPECT_TRUE(events.snapshot().empty());
}

TEST_F(Scheduler, AnnounceChannelChecksItsArguments) {
  // Each case spoils exactly one argument and keeps the other two usable, so the refusal can be
  // due to nothing else.
  struct Case {
    GBL::ReactorId_e reactor;
    GBL::ChannelId_e channel;
    GBL::SchHandler handler;
  } cases[] = {{GBL::ReactorId_invalid, GBL::ChannelId_pubsub, &handler},
               {GBL::ReactorId_3, GBL::ChannelId_invalid, &handler},
               {GBL::ReactorId_3, GBL::ChannelId_pubsub, nullptr},
               {GBL::ReactorId_3, static_cast<GBL::ChannelId_e>(40), &handler},
               {static_cast<GBL::ReactorId_e>(8), GBL::ChannelId_pubsub, &handler}};
  for (auto const& c : cases) EXPECT_EQ(scheduler()->announceChannel(c.reactor, c.channel, nullptr, nullptr, c.handler), 1);
  // Three of the refused calls named channel 4 as well. Success here shows that they left no
  // record behind, since a leftover would make this a duplicate; it also shows that init and
  // cleanup may both be null.
  EXPECT_EQ(scheduler()->announceChannel(GBL::ReactorId_3, GBL::ChannelId_pubsub, nullptr, nullptr, &handler), 0);
  // A channel belongs to one reactor at most, so naming a different reactor does not make the
  // second announcement acceptable.
  EXPECT_EQ(scheduler()->announceChannel(GBL::ReactorId_4, GBL::ChannelId_pubsub, nullptr, nullptr, &handler), 1);
}

// Every refusal and every step of the start and the shutdown is written as a line of the
// operation that meets it, not of a helper: one row per path, {what happens, the line as
// "|function|text"}.
TEST_F(Scheduler, EachFailureIsALineOfItsOperation) {
  // Static, because the rows hold plain function pointers: a lambda converts to one only without
  // captures, and may then use just variables of static storage.
  static GBL::SchChannelTable pubsub[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &handler},
                                          {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  static GBL::SchChannelTable stats[] = {{GBL::ChannelId_stackStats, nullptr, nullptr, &handler},
                                         {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  static GBL::SchChannelTable twice[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &handler},
                                         {GBL::ChannelId_pubsub, nullptr, nullptr, &handler},
                                         {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  // Several rows share their text, such as "Invalid reactorId (9)", and differ only in the
  // function name in front of it. That prefix is what shows which operation wrote the line.
  struct Row {
    const char* what;
    void (*run)();
    const char* line;
  };
  const Row rows[] = {
      {"shutdown of an id out of range", [] { scheduler()->reactorShutdown(static_cast<GBL::ReactorId_e>(9)); },
       "|reactorShutdown|Invalid reactorId (9)"},
      {"shutdown of a free reactor", [] { scheduler()->reactorShutdown(GBL::ReactorId_5); },
       "|reactorShutdown|Reactor not initialised"},
      {"start of an id out of range",
       [] {
         GBL::SchReactorTable row = enbtest::reactorRow(static_cast<GBL::ReactorId_e>(9), nullptr);
         (void)SysSchedule::startReactor(&row);
       },
       "|startReactor|Invalid reactorId (9)"},
      {"start of a free reactor",
       [] {
         // No table in this test lists reactor 5, so its record is still free: the id is in range
         // but there is nothing to start.
         GBL::SchReactorTable row = enbtest::reactorRow(GBL::ReactorId_5, nullptr);
         (void)SysSchedule::startReactor(&row);
       },
       "|startReactor|Reactor not initialised"},
      {"clean-up of a free reactor", [] { (void)SysSchedule::cleanupReactor(GBL::ReactorId_5, nullptr); },
       "|cleanupReactor|Reactor not initialised"},
      {"a table row out of range",
       [] {
         GBL::SchReactorTable table[] = {enbtest::reactorRow(static_cast<GBL::ReactorId_e>(9), nullptr),
                                         enbtest::endRow()};
         enbtest::SchedulerRun run(table);
         // Checked inside the row, because the run's destructor would otherwise call
         // systemShutdown() and hide a reactorInitAll() that did not return by itself.
         EXPECT_TRUE(run.returnsWithin(5s));
       },
       "|reactorInitAll|Invalid reactorId (9)"},
      {"a channel listed twice",
       [] {
         GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, twice), enbtest::endRow()};
         enbtest::SchedulerRun run(table);
         EXPECT_TRUE(run.returnsWithin(5s));
       },
       "|reactorInitAll|initReactor(3,"},
      {"a thread that cannot be created",
       [] {
         GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, pubsub),
                                         enbtest::reactorRow(GBL::ReactorId_4, stats), enbtest::endRow()};
         table[1].policy = 99;  // no such policy
         // Destroyed at the end of the lambda, which stops reactor 3 and joins its thread before
         // the log is examined.
         enbtest::SchedulerRun run(table);
       },
       "|reactorInitAll|startReactor(1) failed"},
      {"an unknown system message",
       [] {
         GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, pubsub), enbtest::endRow()};
         enbtest::SchedulerRun run(table);
         auto* odd = SysSchedule::SystemMessage::createMessage(GBL::ChannelId_system,
                                                               static_cast<SysSchedule::SystemMessage::MessageId_e>(9));
         ASSERT_EQ(SysSchedule::detail::queueToReactor(3, odd), 0);
         // The run's end joins the reactor thread, which takes the message first.
       },
       "|schThreadMain|Unknown system message - shutting down"},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so that the count covers the lines of that row alone.
    enbtest::LogCapture log;
    row.run();
    EXPECT_EQ(log.count(row.line), 1) << row.what << "\n" << log.text();
    // The rows use reactor 3 and channel 4 repeatedly; without a reset, a later row would fail on
    // a duplicate instead of reaching its own path. The reset succeeds only if the row has ended
    // its scheduler.
    ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    events.clear();
  }
}

TEST_F(Scheduler, ManyProducersLoseNothing) {
  // Static for the sake of the handler, a lambda without captures. Its value survives a repeated
  // run of the test in one process, hence the explicit zero before the scheduler starts.
  static std::atomic<int> handled{0};
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, nullptr,
                                      [](GBL::Message* m) {
                                        handled.fetch_add(1);
                                        GBL::Message::destroyMessage(m);
                                      }},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  handled = 0;
  enbtest::SchedulerRun run(table);
  std::vector<std::thread> producers;
  for (int p = 0; p < 8; ++p)
    producers.emplace_back([] {
      // A failing ASSERT leaves only this producer's lambda; the test goes on and then also misses
      // messages in the total.
      for (int i = 0; i < 2000; ++i) ASSERT_EQ(post(GBL::ChannelId_pubsub, i), 0);
    });
  for (auto& t : producers) t.join();
  // The joins prove only that 8 x 2000 = 16000 messages were queued, not handled. The loop gives
  // the reactor up to 500 x 10 ms, about five seconds, to work off the rest.
  for (int i = 0; i < 500 && handled.load() < 16000; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(handled.load(), 16000);
}

TEST(SystemMessage, CarriesItsKindAndAlwaysGoesToTheSystemChannel) {
  using SysSchedule::SystemMessage;
  SystemMessage* m = SystemMessage::createMessage(GBL::ChannelId_socket, SystemMessage::SOCK_CONNECT_RSP);
  EXPECT_EQ(m->getFromChannelId(), GBL::ChannelId_socket);
  EXPECT_EQ(m->getToChannelId(), GBL::ChannelId_system);
  EXPECT_EQ(m->getMessageId(), 3u);
  EXPECT_EQ(m->timerDuplicate(), nullptr);
  GBL::Message::destroyMessage(m);
  // Tests both edges of the name table: 0 and 6 lie just outside the valid kinds 1 to 5 and must
  // share the fallback name.
  struct {
    unsigned kind;
    char const* name;
  } names[] = {{0, "Invalid Message"}, {1, "MSG_SHUTDOWN"}, {5, "SOCK_DATA_IND_REPORT_REQ"}, {6, "Invalid Message"}};
  for (auto const& n : names) {
    // Lives on the stack and ends with its scope, so unlike the pooled message above it must not
    // be given to destroyMessage().
    SystemMessage s(GBL::ChannelId_system, static_cast<SystemMessage::MessageId_e>(n.kind));
    EXPECT_STREQ(s.pname(), n.name);
  }
  // Destroying null has to be harmless, since post() passes on whatever poolNew() returned when a
  // send is refused.
  GBL::Message::destroyMessage(nullptr);
}

}  // namespace

// An owned message goes back to the memory service when its holder goes, and release()
// hands it on untouched.
TEST(OwnedMessage, ReturnsTheMessageWhenTheHolderGoes) {
  using SysSchedule::SystemMessage;
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  // This test has no fixture to watch for leaks, so it compares the pool count with its own
  // starting value.
  const std::uint32_t before = memory->poolCount();
  {
    const GBL::OwnedMessage<SystemMessage> owned(
        SystemMessage::createMessage(GBL::ChannelId_system, SystemMessage::MSG_SHUTDOWN));
    ASSERT_NE(owned, nullptr);
    // Asks only for an increase, so the test does not depend on how many blocks one message takes.
    EXPECT_GT(memory->poolCount(), before);
  }
  EXPECT_EQ(memory->poolCount(), before);
  GBL::OwnedMessage<SystemMessage> handed(
      SystemMessage::createMessage(GBL::ChannelId_system, SystemMessage::MSG_SHUTDOWN));
  // From here on the raw pointer is the sole owner. The count must stay raised, as release() does
  // not destroy the message, and the explicit destroy is then the only one: the emptied holder
  // does nothing when it goes.
  SystemMessage* raw = handed.release();
  EXPECT_GT(memory->poolCount(), before);
  GBL::Message::destroyMessage(raw);
  EXPECT_EQ(memory->poolCount(), before);
}
