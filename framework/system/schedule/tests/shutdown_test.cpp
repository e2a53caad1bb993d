// Shutdown cannot block for ever: a reactor whose shutdown message cannot be queued (no
// memory) is left running instead of being waited for. A program of its own, because that
// reactor's thread stays blocked until the process ends.

#include <gtest/gtest.h>

#include <atomic>

#include "framework/system/schedule/tests/SchedulerHarness.h"

namespace {

using namespace std::chrono_literals;

class FailingMemory : public SysMemory::MemoryProd {
 public:
  void* poolAlloc(std::size_t size) override { return fail.load() ? nullptr : MemoryProd::poolAlloc(size); }
  std::atomic<bool> fail{false};
};

void drop(GBL::Message* m) { GBL::Message::destroyMessage(m); }

TEST(Shutdown, AReactorThatCannotBeToldToStopIsNotWaitedFor) {
  ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &drop},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  FailingMemory memory;
  {
    GBL::ScopedOverride swap(SysMemory::MemoryInterface::get(), memory);
    memory.fail = true;
    auto start = std::chrono::steady_clock::now();
    enbtest::scheduler()->reactorShutdown(GBL::ReactorId_3);  // retries briefly, then gives up
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    memory.fail = false;
  }
  run.stop(5s);  // returns although reactor 3 never got its shutdown
}

}  // namespace
