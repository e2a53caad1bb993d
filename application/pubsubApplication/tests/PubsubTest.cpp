// Publish/subscribe: the catalogue's names, delivery copies, the hub's fan-out in
// subscription order with its limits, and the payload's ownership on every path (refused
// post, refused event, null payload), checked by the memory service's block count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/pubsubApplication/Pubsub.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/LogCapture.h"

namespace {

using Crnti = GBL::PubsubApplicationUeConnectivityEventsChangeCrntiInd;

// Exercises the publish/subscribe service, the hub and the event messages in one process, with a
// capturing scheduler in place of the real one. The Hub fixture starts the hub, records the pool's
// block count and compares it at the end, so a payload, request or delivery that is not released
// fails the test. Posted messages wait in the scheduler until run() passes requests to the hub and
// returns the deliveries, which the test must then destroy. The last test runs a table of cases
// and looks for the log lines each one should leave.
std::uint32_t blocks() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

// Builds an event with id 6 and its matching payload. The caller owns that payload until a publish
// succeeds.
GBL::PubsubPublishEvent crntiEvent(std::uint16_t a, std::uint16_t b) {
  GBL::PubsubPublishEvent event{};
  event.eventId = 6;
  event.ueConnectivityEventsChangeCrntiInd = GBL::Mgr<Crnti>::create(Crnti{{a, b}});
  return event;
}

class Hub : public ::testing::Test {
 protected:
  // The count is taken after pubsubInit, so blocks the hub may hold from its start are part of the
  // baseline. The tests also rely on this call to drop the subscriptions of the test before.
  void SetUp() override {
    Pubsub::pubsubInit(GBL::ChannelId_pubsub);
    before_ = blocks();
  }
  void TearDown() override {
    // Messages still captured would count as unreleased blocks, so the scheduler is emptied first.
    scheduler_.clear();
    EXPECT_EQ(blocks(), before_) << "every block released";
  }
  // Hands the posted requests to the hub, as reactor 3 would; returns the deliveries.
  std::vector<PubsubGen::PubsubMessage*> run() {
    std::vector<PubsubGen::PubsubMessage*> deliveries;
    // Handling a request can post deliveries, which only the next pass picks up, so the loop ends
    // after a pass without requests. After one publish with four subscribers, the first pass
    // handles the request and the second collects four deliveries and stops.
    for (bool more = true; more;) {
      more = false;
      for (GBL::Message* m : scheduler_.take()) {
        // The type is checked as well as the channel, so a delivery addressed to the pubsub
        // channel itself would be collected and not handed to the hub.
        if (m->getToChannelId() == GBL::ChannelId_pubsub && dynamic_cast<Pubsub::PubsubIfMessage*>(m) != nullptr) {
          Pubsub::pubsubHandler(m);
          more = true;
        } else {
          deliveries.push_back(static_cast<PubsubGen::PubsubMessage*>(m));
        }
      }
    }
    return deliveries;
  }
  // Success means only that the request was posted; the hub accepts or refuses it in run(). A
  // failed ASSERT leaves this helper but not the calling test.
  void subscribe(GBL::ChannelId_e channel, std::uint16_t eventId) {
    ASSERT_EQ(Pubsub::PubsubInterface::get().getBase()->subscribe({channel, eventId}), GBL::RESULT_SUCCESS);
  }

  apptest::CapturingScheduler scheduler_;
  // Declared after scheduler_, so it is destroyed first and the override ends while the scheduler
  // still exists.
  GBL::ScopedOverride use_{SysSchedule::ScheduleInterface::get(), scheduler_};
  std::uint32_t before_ = 0;
};

TEST_F(Hub, FansOutCopiesInSubscriptionOrderAndReleasesThePayloadOnce) {
  auto& pubsub = *Pubsub::PubsubInterface::get().getBase();
  for (auto channel : {GBL::ChannelId_stacksRrc, GBL::ChannelId_gpsController, GBL::ChannelId_ledController,
                       GBL::ChannelId_beacon}) {
    subscribe(channel, 6);
  }
  subscribe(GBL::ChannelId_environment, 6);  // a fifth: refused
  subscribe(GBL::ChannelId_environment, 31);  // event index 32: refused
  // Six requests are handled here: four are stored and two refused, and none of them produces a
  // delivery.
  EXPECT_TRUE(run().empty());
  GBL::PubsubPublishEvent event = crntiEvent(0x1234, 0x5678);
  // The payload is released during run(), so the pointer is kept for comparing addresses and must
  // not be dereferenced afterwards.
  Crnti* published = event.ueConnectivityEventsChangeCrntiInd;
  ASSERT_EQ(pubsub.publish(event), GBL::RESULT_SUCCESS);
  auto deliveries = run();
  std::vector<GBL::ChannelId_e> order;
  for (auto* d : deliveries) {
    order.push_back(d->getToChannelId());
    EXPECT_EQ(d->getFromChannelId(), GBL::ChannelId_pubsub);
    EXPECT_EQ(d->getMessageId(), 6u);
    EXPECT_STREQ(d->pname(), "UECONNECTIVITYEVENTS_CHANGECRNTIIND");
    ASSERT_NE(d->ueConnectivityEventsChangeCrntiInd(), nullptr);
    EXPECT_NE(d->ueConnectivityEventsChangeCrntiInd(), published) << "its own copy";
    EXPECT_EQ(d->ueConnectivityEventsChangeCrntiInd()->value[1], 0x5678);
    EXPECT_EQ(d->testEventsEvent1(), nullptr) << "another kind's accessor";
    GBL::Message::destroyMessage(d);
  }
  // Comparing the whole vector also proves the count: an accepted environment channel would appear
  // as a fifth entry.
  EXPECT_EQ(order, (std::vector<GBL::ChannelId_e>{GBL::ChannelId_stacksRrc, GBL::ChannelId_gpsController,
                                                  GBL::ChannelId_ledController, GBL::ChannelId_beacon}));
}

TEST_F(Hub, EventsWithoutSubscribersOrKindReleaseTheirPayload) {
  auto& pubsub = *Pubsub::PubsubInterface::get().getBase();
  // With no subscriber the post still succeeds and the payload changes hands; whether it was freed
  // shows in TearDown's block count.
  ASSERT_EQ(pubsub.publish(crntiEvent(1, 2)), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(run().empty());
  GBL::PubsubPublishEvent big{};
  big.eventId = 23;
  GBL::PubsubApplicationCellStateEventsPmCountersUpdateEvent counters{};
  counters.value[36] = 99;
  big.cellStateEventsPmCountersUpdateEvent = GBL::Mgr<decltype(counters)>::create(counters);
  subscribe(GBL::ChannelId_stacksRrc, 23);
  // The hub does not merge equal subscriptions, so each one takes up a place of its own.
  subscribe(GBL::ChannelId_stacksRrc, 23);  // twice: two deliveries
  ASSERT_EQ(pubsub.publish(big), GBL::RESULT_SUCCESS);
  auto deliveries = run();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0]->cellStateEventsPmCountersUpdateEvent()->value[36], 99u) << "all 296 bytes copied";
  for (auto* d : deliveries) GBL::Message::destroyMessage(d);
}

TEST_F(Hub, APublisherKeepsItsPayloadWhenNothingIsHandedOver) {
  auto& pubsub = *Pubsub::PubsubInterface::get().getBase();
  GBL::PubsubPublishEvent noPayload{};
  noPayload.eventId = 6;
  EXPECT_EQ(pubsub.publish(noPayload), GBL::RESULT_FAILURE) << "a null payload is refused";
  GBL::PubsubPublishEvent invalid = crntiEvent(1, 2);
  // The payload hangs on the member of id 6, but the service looks it up by event id, and 40 has
  // no kind, so publish fails before a request is made.
  invalid.eventId = 40;
  EXPECT_EQ(pubsub.publish(invalid), GBL::RESULT_FAILURE) << "no kind: nothing to hand over";
  // Released directly, because emptyPubsubMessage goes by event id and would find nothing under
  // 40.
  GBL::Mgr<Crnti>::destroy(invalid.ueConnectivityEventsChangeCrntiInd);

  scheduler_.refuse = true;
  GBL::PubsubPublishEvent refused = crntiEvent(3, 4);
  EXPECT_EQ(pubsub.publish(refused), GBL::RESULT_FAILURE);
  EXPECT_EQ(refused.ueConnectivityEventsChangeCrntiInd->value[0], 3) << "still the publisher's, still valid";
  GBL::Mgr<Crnti>::destroy(refused.ueConnectivityEventsChangeCrntiInd);  // freed once, by its owner
}

TEST(PubsubCatalogue, NamesAndEmptying) {
  EXPECT_STREQ(PubsubGen::eventName(1), "TESTEVENTS_EVENT1");
  EXPECT_STREQ(PubsubGen::eventName(18), "CELLSTATEEVENTS_GPSSTATEUPDATEEVENT");
  EXPECT_STREQ(PubsubGen::eventName(0), "Invalid Message");
  EXPECT_STREQ(PubsubGen::eventName(24), "Invalid Message");
  GBL::PubsubPublishEvent event = crntiEvent(1, 2);
  event.eventId = 7;  // its own member is null; the sixth stays
  event.ueConnectivityEventsAddErabsSuccessInd =
      GBL::Mgr<GBL::PubsubApplicationUeConnectivityEventsAddErabsSuccessInd>::create({{1, 2, 3}});
  PubsubGen::emptyPubsubMessage(event);
  EXPECT_EQ(event.ueConnectivityEventsAddErabsSuccessInd, nullptr);
  EXPECT_NE(event.ueConnectivityEventsChangeCrntiInd, nullptr) << "only the own kind is released";
  // The first call nulled the pointer, so a repeat frees nothing twice.
  PubsubGen::emptyPubsubMessage(event);  // again: nothing
  event.eventId = 6;
  PubsubGen::emptyPubsubMessage(event);
  EXPECT_EQ(event.ueConnectivityEventsChangeCrntiInd, nullptr);
  // A delivery is not created without a payload to copy, so callers have to expect null.
  EXPECT_EQ(PubsubGen::createPubsubMessage(GBL::ChannelId_stacksRrc, event), nullptr) << "no payload";
}

// The hub's callbacks trace their entry and exit, also for a null message, the messages'
// operations theirs, and the lines of the service, the messages and the hub name their own
// units: a table of {what, unit, "|function|text"}.
bool lineIn(enbtest::LogCapture const& log, std::string const& unit, std::string const& text) {
  std::istringstream in(log.text());
  for (std::string line; std::getline(in, line);) {
    if (line.find("pubsubApplication/module/" + unit + ":") != std::string::npos && line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(Hub, CallbacksTraceEntryAndExitAndLinesNameTheirUnits) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_PUBSUB, LoggingUtils::LEVEL_DEBUG);
  struct Line {
    std::string unit, text;
  };
  // The cases run in table order on one hub, so subscriptions made by one remain for the next.
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<Line> lines;
  } const cases[] = {
      {"init", [] { Pubsub::pubsubInit(GBL::ChannelId_pubsub); },
       {{"pubsub.cpp", "|ENTER  |-|"}, {"pubsub.cpp", "|pubsubInit|channelId = 4"}, {"pubsub.cpp", "|EXIT   |"}}},
      {"cleanup", [] { Pubsub::pubsubCleanup(GBL::ChannelId_pubsub); },
       {{"pubsub.cpp", "|pubsubCleanup|channelId = 4"}, {"pubsub.cpp", "|pubsubCleanup|void"}}},
      {"a null message", [] { Pubsub::pubsubHandler(nullptr); },
       {{"pubsub.cpp", "|pubsubHandler|message = (nil)"}, {"pubsub.cpp", "|pubsubHandler|void"}}},
      {"a subscription",
       [this] {
         subscribe(GBL::ChannelId_stacksRrc, 6);
         (void)run();
       },
       {{"pubsub_ifprod.cpp", "|subscribe|returnCode = 0"}, {"pubsub.cpp", "|pubsubHandler|void"}}},
      // The request steps' refusals are the handler's lines.
      {"a fifth subscriber of one event",
       [this] {
         // The subscription of the earlier case still counts: with one stored, three more fit, and
         // the fourth and fifth passes of this loop are refused.
         for (int i = 0; i < 5; ++i) subscribe(GBL::ChannelId_stacksRrc, 6);
         (void)run();
       },
       {{"pubsub.cpp", "|pubsubHandler|Too many subscribers"}}},
      {"a subscription of event index 32",
       [this] {
         // The hub's index is the event id plus one: 31 gives 32, which it rejects as out of
         // bounds.
         subscribe(GBL::ChannelId_stacksRrc, 31);
         (void)run();
       },
       {{"pubsub.cpp", "|pubsubHandler|eventIndex out of bounds in subscribe request 32, (messageId = 31)"}}},
      {"a publication of event index 32",
       [] {  // the service refuses such an event before posting: handed to the hub directly
         GBL::PubsubPublishEvent event{};
         event.eventId = 31;
         Pubsub::pubsubHandler(Pubsub::PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
       },
       {{"pubsub.cpp", "|pubsubHandler|eventIndex out of bounds in publish request 32, (messageId = 31)"}}},
      {"a refused post",
       [this] {
         scheduler_.refuse = true;
         EXPECT_EQ(Pubsub::PubsubInterface::get().getBase()->subscribe({GBL::ChannelId_stacksRrc, 6}),
                   GBL::RESULT_FAILURE);
         scheduler_.refuse = false;
       },
       {{"pubsub_ifprod.cpp", "|subscribe|Could not send Message"}}},
      {"a publication without its payload",
       [] {
         GBL::PubsubPublishEvent event{};
         event.eventId = 6;
         EXPECT_EQ(Pubsub::PubsubInterface::get().getBase()->publish(event), GBL::RESULT_FAILURE);
       },
       {{"pubsub_ifprod.cpp", "|publish|publish of event 6 without its payload refused"},
        {"pubsub_ifprod.cpp", "|publish|returnCode = 1"}}},
      {"a delivery read with another kind's accessor",
       [] {
         GBL::PubsubPublishEvent event = crntiEvent(1, 2);
         PubsubGen::PubsubMessage* m = PubsubGen::createPubsubMessage(GBL::ChannelId_stacksRrc, event);
         EXPECT_EQ(m->testEventsEvent1(), nullptr);
         // The message holds its own copy of the payload, so message and event are released
         // separately.
         GBL::Message::destroyMessage(m);
         PubsubGen::emptyPubsubMessage(event);
       },
       {{"pubsubGenCommon_ifprod.cpp", "|testEventsEvent1|Invalid message decode"}}},
      {"a delivery made and read",
       [] {
         GBL::PubsubPublishEvent event = crntiEvent(1, 2);
         PubsubGen::PubsubMessage* m = PubsubGen::createPubsubMessage(GBL::ChannelId_stacksRrc, event);
         EXPECT_EQ(m->getMessageId(), 6u);
         EXPECT_NE(m->ueConnectivityEventsChangeCrntiInd(), nullptr);
         GBL::Message::destroyMessage(m);
         PubsubGen::emptyPubsubMessage(event);
       },
       {{"pubsubGenCommon_ifprod.cpp", "|PubsubMessage|this = 0x"},
        {"pubsubGenCommon_ifprod.cpp", "|PubsubMessage|_messageId = 6, _ueConnectivityEventsChangeCrntiIndMsg = 0x"},
        {"pubsubGenCommon_ifprod.cpp", "|createMessage|message = 0x"},
        {"pubsubGenCommon_ifprod.cpp", "|getMessageId|messageId = 6"},
        {"pubsubGenCommon_ifprod.cpp", "|ueConnectivityEventsChangeCrntiInd|this = 0x"}}},
      {"a request made and read",
       [] {
         Pubsub::PubsubIfMessage* r =
             Pubsub::PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, GBL::PubsubSubscribeEvent{GBL::ChannelId_stacksRrc, 6});
         EXPECT_EQ(r->getMessageId(), 2u);
         EXPECT_NE(r->subscribeEvent(), nullptr);
         GBL::Message::destroyMessage(r);
       },
       {{"pubsub_ifprod.cpp", "|PubsubIfMessage|_messageId = 2, _subscribeEvent = 0x"},
        {"pubsub_ifprod.cpp", "|createMessage|message = 0x"},
        {"pubsub_ifprod.cpp", "|getMessageId|messageId = 2"},
        {"pubsub_ifprod.cpp", "|subscribeEvent|this = 0x"}}},
  };
  for (Case const& c : cases) {
    // Each case is judged by its own lines; leftovers from an earlier one could satisfy it
    // falsely.
    log.clear();
    c.run();
    if (std::string(c.what) == "a subscription") {
      // publish and subscribe trace their exit only, with their result.
      std::vector<std::string> traces = log.traces("FRM_PUBSUB");
      EXPECT_NE(std::find(traces.begin(), traces.end(), "EXIT subscribe returnCode = 0"), traces.end()) << log.text();
      // Calling rfind with position 0 matches only at the start of a trace, so this counts the
      // traces that begin with ENTER subscribe and expects none.
      EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                              [](std::string const& t) { return t.rfind("ENTER subscribe ", 0) == 0; }),
                0);
    }
    for (Line const& line : c.lines) {
      EXPECT_TRUE(lineIn(log, line.unit, line.text)) << c.what << ": " << line.unit << " " << line.text << "\n"
                                                      << log.text();
    }
  }
}

}  // namespace
