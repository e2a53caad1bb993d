// The controllers' request window: requests go out at once, each topic's in the order sent,
// with at most the window unacknowledged by the server; and a burst of 64 UEs attaching at
// once through the rules, every one of them answered, with the window reached and never passed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sim/controllers/tests/UeCell.h"

namespace {

using namespace std::chrono_literals;

// Sends `count` requests alternating over two topics through a link with `window`; the bodies
// a listener received per topic, in arrival order.
struct WindowRun {
  unsigned most = 0;
  std::vector<std::string> first, second;
};
WindowRun sendThroughWindow(unsigned window, unsigned count) {
  WindowRun run;
  SimCtrl::ControllerLink listener, sender;
  EXPECT_TRUE(listener.connect(enbtest::sharedNats().url(), "window")) << listener.lastError();
  EXPECT_TRUE(listener.listen("WINDOW_TEST_A") && listener.listen("WINDOW_TEST_B")) << listener.lastError();
  EXPECT_TRUE(sender.connect(enbtest::sharedNats().url(), "window")) << sender.lastError();
  sender.setWindow(window);
  for (unsigned i = 0; i < count; ++i) {
    EXPECT_TRUE(sender.send(i % 2 == 0 ? "WINDOW_TEST_A" : "WINDOW_TEST_B", std::to_string(i))) << sender.lastError();
  }
  run.most = sender.mostUnacknowledged();
  for (unsigned i = 0; i < count; ++i) {
    SimCtrl::Received received;
    if (!listener.next(received, 30s)) {
      ADD_FAILURE() << "request " << i << " of " << count << " did not arrive";
      break;
    }
    (received.subject == "WINDOW_TEST_A.window" ? run.first : run.second).push_back(received.body);
  }
  return run;
}

std::vector<std::string> numbers(unsigned from, unsigned count) {
  std::vector<std::string> out;
  for (unsigned i = from; i < count; i += 2) out.push_back(std::to_string(i));
  return out;
}

TEST(RequestWindow, RequestsArriveInTheirOrderWithTheWindowReachedAndNeverPassed) {
  struct Case {
    unsigned window;
    unsigned expectedMost;
  };
  const Case cases[] = {{8, 8}, {1, 1}, {0, 1} /* 0 is taken as 1 */, {300, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window));
    const WindowRun run = sendThroughWindow(c.window, 101);
    EXPECT_EQ(run.most, c.expectedMost);
    EXPECT_EQ(run.first, numbers(0, 101));
    EXPECT_EQ(run.second, numbers(1, 101));
  }
}

// A callback still running when its owner stops the callbacks is waited for (the rules'
// owner may go right after); messages after that are queued again.
TEST(RequestWindow, StoppingTheCallbacksWaitsForTheOneRunning) {
  SimCtrl::ControllerLink listener, sender;
  ASSERT_TRUE(listener.connect(enbtest::sharedNats().url(), "stop")) << listener.lastError();
  ASSERT_TRUE(listener.listen("STOP_TEST")) << listener.lastError();
  ASSERT_TRUE(sender.connect(enbtest::sharedNats().url(), "stop")) << sender.lastError();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  listener.onMessage([&](SimCtrl::Received const&) {
    entered.set_value();
    released.wait();
    finished.store(true);
  });
  ASSERT_TRUE(sender.publish("STOP_TEST", "first"));
  entered.get_future().wait();
  bool finishedWhenStopped = false;
  std::thread stopper([&] {
    listener.stopCallbacks();
    finishedWhenStopped = finished.load();
  });
  release.set_value();
  stopper.join();
  EXPECT_TRUE(finishedWhenStopped);
  ASSERT_TRUE(sender.publish("STOP_TEST", "second"));
  SimCtrl::Received queued;
  ASSERT_TRUE(listener.next(queued, 30s));
  EXPECT_EQ(queued.body, "second");
}

// What a delivery callback sends is collected while further messages wait and written
// together: every request arrives, in the order the callbacks sent them, the last message's
// answer included (nothing more waits behind it), and a message that came alone is answered too.
TEST(RequestWindow, TheRulesCollectedRequestsArriveAllAndInTheirOrder) {
  SimCtrl::ControllerLink rules, cell;
  ASSERT_TRUE(rules.connect(enbtest::sharedNats().url(), "collect")) << rules.lastError();
  ASSERT_TRUE(rules.listen("COLLECT_REPORT")) << rules.lastError();
  ASSERT_TRUE(cell.connect(enbtest::sharedNats().url(), "collect")) << cell.lastError();
  ASSERT_TRUE(cell.listen("COLLECT_REQUEST")) << cell.lastError();  // one subscription: one order
  std::atomic<unsigned> failed{0};
  rules.onMessage([&](SimCtrl::Received const& report) {
    for (const char* step : {"a", "b", "c"}) {
      if (!rules.send("COLLECT_REQUEST", report.body + step)) ++failed;
    }
  });
  constexpr unsigned kReports = 200;
  for (unsigned i = 0; i < kReports; ++i) ASSERT_TRUE(cell.post("COLLECT_REPORT", std::to_string(i)));
  std::vector<std::string> expected, arrived;
  for (unsigned i = 0; i < kReports; ++i) {
    for (const char* step : {"a", "b", "c"}) expected.push_back(std::to_string(i) + step);
  }
  SimCtrl::Received r;
  while (arrived.size() < expected.size() && cell.next(r, 30s)) arrived.push_back(r.body);
  EXPECT_EQ(arrived, expected);
  ASSERT_TRUE(cell.publish("COLLECT_REPORT", "alone"));
  arrived.clear();
  while (arrived.size() < 3 && cell.next(r, 30s)) arrived.push_back(r.body);
  EXPECT_EQ(arrived, (std::vector<std::string>{"alonea", "aloneb", "alonec"}));
  EXPECT_LE(rules.mostUnacknowledged(), SimCtrl::ControllerLink::kBurstMost);
  rules.stopCallbacks();
  EXPECT_EQ(failed.load(), 0u);
}

class RequestWindowBurstTest : public uetest::UeCellTest {};

// 64 UEs post their message 3 together; the rules answer each connection request with its
// three requests, collected while further requests wait (never more than the link's most at
// once), and every UE gets the setup that carries its own message 3 and completes it.
TEST_F(RequestWindowBurstTest, SixtyFourUesAttachAtOnceThroughTheWindow) {
  serveUes(64);
  uetest::Cell cell;
  cell.controllers.setFirstUeIndex(0);  // the user plane holds UE indexes 0..63
  auto& sim = cell.sim;
  ASSERT_EQ(sim.command("ue many 2000 64 16"), "ok 64");
  EXPECT_EQ(sim.command("ue wait connected 64 60000"), "ok") << sim.command("ue errors");
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 64, 60s));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 64, 60s));
  ASSERT_TRUE(cell.controllers.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 64, 60s));
  EXPECT_EQ(sim.command("ue errors"), "ok 0");
  EXPECT_EQ(sim.command("count 3006"), "ok 64");
  EXPECT_EQ(sim.command("count 3015"), "ok 64");
  EXPECT_EQ(sim.command("count 300f"), "ok 64");
  EXPECT_EQ(cell.controllers.failures(), 0u);
  EXPECT_GE(cell.link.mostUnacknowledged(), 3u);
  EXPECT_LE(cell.link.mostUnacknowledged(), SimCtrl::ControllerLink::kBurstMost);
  cell.run.stop();
}

}  // namespace
