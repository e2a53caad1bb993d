// The RRC lower interface's production adapter: every signal the routers hand it becomes a
// message to the RRC lower channel, posted through the scheduler and handled on a reactor.

#include <mutex>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace Cavium;

// Holds a copy of the body, because the handler destroys the message before the test looks at it.
struct Delivered {
  GBL::ChannelId_e from;
  GBL::ChannelId_e to;
  std::uint16_t sigId;
  std::vector<std::uint8_t> body;
};

// Guards gDelivered, which the handler fills on a reactor thread and the test reads on its own.
std::mutex gMutex;
std::vector<Delivered> gDelivered;
enbtest::EventLog gEvents;

// Channel 14's handler as the RRC lower module has it: takes the copy, frees the message.
void rrcLowerHandler(GBL::Message* message) {
  // The cast holds because these tests post nothing but ShmSignalMessage to this channel.
  auto* signal = static_cast<ShmSignalMessage*>(message);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gDelivered.push_back(Delivered{message->getFromChannelId(), message->getToChannelId(), signal->sigId(),
                                   std::vector<std::uint8_t>(signal->data(), signal->data() + signal->length())});
  }
  GBL::Message::destroyMessage(message);
  // Added last, after the copy is stored and the message freed. A test that has waited for this
  // event can read the copy, and the block count in TearDown already includes the free.
  gEvents.add("handled");
}

// Puts the production adapter behind the RRC lower interface for each test, then checks that no
// message block outlives it.
class RrcLowerPostTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    ASSERT_EQ(GBL::RESULT_SUCCESS, SysSchedule::resetTables());
    gEvents.clear();
    std::lock_guard<std::mutex> lock(gMutex);
    gDelivered.clear();
    // Taken at the end of set-up, so blocks that the set-up itself holds do not count as a leak.
    blocksBefore_ = enbtest::blocksInUse();
  }
  void TearDown() override {
    EXPECT_EQ(GBL::RESULT_SUCCESS, SysSchedule::resetTables());
    EXPECT_EQ(blocksBefore_, enbtest::blocksInUse()) << "memory-service blocks leaked";
  }
  // The length must not exceed the slot's payload room, since the fill loop does not check it.
  static std::vector<unsigned char> slot(std::uint16_t sigId, std::uint16_t len) {
    std::vector<unsigned char> s(Ring::kSlotBytes, 0);
    octeon::storeBe16(s.data(), sigId);
    octeon::storeBe16(s.data() + 2, len);
    for (std::uint16_t i = 0; i < len; ++i) s[4 + i] = static_cast<unsigned char>(i * 3 + 1);
    return s;
  }

  LinkRrcLowerProd production;
  // Declared after the adapter, so it is destroyed first and the override does not outlast the
  // object it refers to.
  GBL::ScopedOverride useProduction{LinkRrcLowerInterface::get(), static_cast<LinkRrcLowerBase&>(production)};

 private:
  std::uint32_t blocksBefore_ = 0;
};

TEST_F(RrcLowerPostTest, RoutedSignalsArriveOnTheRrcLowerChannelFromStacksCommonInOrder) {
  // The row with ChannelId_end closes the table.
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_rrcLower, nullptr, nullptr, &rrcLowerHandler},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  // Three sizes: an ordinary body, none at all, and one that fills the slot.
  auto first = slot(SIG_RrcCellSetupCnf, 40);
  auto empty = slot(SIG_MacTMDataInd, 0);
  auto full = slot(SIG_RlcStatusInd, Ring::kSlotPayloadBytes);
  shmMgrCore2Router(first.data());
  shmMgrCore2Router(empty.data());
  shmMgrCore2Router(full.data());
  // The posts are handled on another thread, so the test waits for all three before it stops the
  // run.
  ASSERT_EQ(3u, gEvents.waitFor(3).size());
  run.stop();
  std::lock_guard<std::mutex> lock(gMutex);
  ASSERT_EQ(3u, gDelivered.size());
  const std::pair<std::uint16_t, std::uint16_t> expected[] = {
      {SIG_RrcCellSetupCnf, 40}, {SIG_MacTMDataInd, 0}, {SIG_RlcStatusInd, Ring::kSlotPayloadBytes}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GBL::ChannelId_stacksCommon, gDelivered[i].from);
    EXPECT_EQ(GBL::ChannelId_rrcLower, gDelivered[i].to);
    EXPECT_EQ(expected[i].first, gDelivered[i].sigId);
    ASSERT_EQ(expected[i].second, gDelivered[i].body.size());
    for (std::size_t b = 0; b < gDelivered[i].body.size(); ++b) {
      // The expected pattern wraps as the sent one does: byte 85 is 85 * 3 + 1 = 256, stored as 0.
      ASSERT_EQ(static_cast<std::uint8_t>(b * 3 + 1), gDelivered[i].body[b]) << b;
    }
  }
}

TEST_F(RrcLowerPostTest, ASignalTheSchedulerRefusesIsDroppedAndFreed) {
  // No reactor serves the RRC lower channel: the post is refused.
  auto body = slot(SIG_RrcCellSetupCnf, 12);
  EXPECT_EQ(GBL::RESULT_FAILURE,
            production.shmDataInd(GBL::ChannelId_stacksCommon, SIG_RrcCellSetupCnf, 12, body.data() + 4));
  // Read without the lock, as no reactor is running that could write to it.
  EXPECT_TRUE(gDelivered.empty());
}

TEST_F(RrcLowerPostTest, AMessageKeepsAtMostTheRrcLowerLimitOfTheBody) {
  // A body 100 bytes over the limit is cut to the limit, not refused.
  std::vector<unsigned char> big(ShmSignalMessage::kMaxBody + 100, 0x5a);
  ShmSignalMessage* message = ShmSignalMessage::createMessage(GBL::ChannelId_stacksCommon, SIG_PdcpDataInd,
                                                              static_cast<std::uint16_t>(big.size()), big.data());
  ASSERT_NE(nullptr, message);
  EXPECT_EQ(ShmSignalMessage::kMaxBody, message->length());
  EXPECT_EQ(0x5a, message->data()[ShmSignalMessage::kMaxBody - 1]);
  // The message was never posted, so the test still owns it; left alone it would fail the block
  // count in TearDown.
  GBL::Message::destroyMessage(message);
}

// The RRC lower interface and its message trace every operation's entry and exit under the
// RRC user's identifier, a refused post included.
TEST_F(RrcLowerPostTest, EveryOperationTracesItsEntryAndExit) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  auto body = slot(SIG_RrcCellSetupCnf, 12);
  EXPECT_EQ(GBL::RESULT_FAILURE,
            production.shmDataInd(GBL::ChannelId_stacksCommon, SIG_RrcCellSetupCnf, 12, body.data() + 4));
  // The destructor's lines come before the exit of shmDataInd: a refused message is freed inside
  // that call, and the caller has nothing to clean up.
  EXPECT_EQ(log.traces("STCK_RRC "),
            (std::vector<std::string>{"ENTER shmDataInd fromChannelId = 10, sigId = P, len = 12, data = P",
                                      "ENTER createMessage fromChannelId = 10, sigId = P, len = 12, data = P",
                                      "ENTER ShmSignalMessage fromChannelId = 10, sigId = P",
                                      "EXIT ShmSignalMessage this = P", "EXIT createMessage message = P",
                                      "ENTER ~ShmSignalMessage this = P", "EXIT ~ShmSignalMessage void",
                                      "EXIT shmDataInd returnCode = 1"}));
}

}  // namespace
