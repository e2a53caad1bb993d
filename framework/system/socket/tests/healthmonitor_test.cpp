// The health-monitor link against a small monitor stand-in on loopback: subscription text,
// acknowledgement, report requests answered one by one, bursts rejected, disconnect at
// shutdown; and the judging of monitor texts on their own.

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "framework/system/schedule/ScheduleInternal.h"
#include "framework/system/socket/HealthMonitorLink.h"
#include "framework/system/socket/tests/SocketHarness.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

void ignore(GBL::Message* m) { GBL::Message::destroyMessage(m); }

// Reads exactly n bytes within 5 s; "" on timeout or end.
std::string readExactly(int fd, std::size_t n) {
  std::string out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return "";
    char buffer[64];
    ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
    if (got <= 0) return "";
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

bool quietFor(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

TEST(HealthMonitor, SubscribesAnswersEachReportRequestAndDisconnects) {
  ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SCHED, LoggingUtils::LEVEL_INFO);
  std::uint16_t port = 0;
  int listener = enbtest::listenOn(port);
  ASSERT_GE(listener, 0);
  SysSchedule::setHealthMonitorPort(port);
  GBL::SchChannelTable three[] = {{GBL::ChannelId_pubsub, nullptr, nullptr, &ignore},
                                  {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchChannelTable four[] = {{GBL::ChannelId_socket, &SysSocket::socketInit, &SysSocket::socketCleanup,
                                  &SysSocket::socketHandler},
                                 {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, three, 5),
                                  enbtest::reactorRow(GBL::ReactorId_4, four, 0), enbtest::endRow()};
  enbtest::SchedulerRun run(table);

  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no reactor connected";
  int monitor = ::accept(listener, nullptr, nullptr);
  EXPECT_EQ(readExactly(monitor, 11), std::string("S5Reactor3\0", 11));
  EXPECT_EQ(SysSchedule::reactorSocketId(GBL::ReactorId_4), 0xFFFF);  // latency 0: no link
  EXPECT_LT(SysSchedule::reactorSocketId(GBL::ReactorId_3), 20);

  ASSERT_EQ(::send(monitor, "ACK", 4, 0), 4);
  std::this_thread::sleep_for(100ms);  // one text per indication: the link keeps no framing
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::send(monitor, "R", 2, 0), 2);
    EXPECT_EQ(readExactly(monitor, 2), std::string("G\0", 2));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(::send(monitor, "R\0R", 4, 0), 4);  // two requests in one indication: rejected
  EXPECT_TRUE(quietFor(monitor, 300));

  run.stop();
  char byte;
  EXPECT_EQ(::recv(monitor, &byte, 1, 0), 0) << "the reactor did not close its link";
  // The link's steps are lines of the reactor thread's loop, its queuing of what the socket
  // callbacks make (the connect answer, the acknowledgement, the two requests) lines of
  // routeMessase: {the line as "|function|text", how many}.
  const std::pair<const char*, int> lines[] = {
      {"|schThreadMain|(4)latency = 0", 1},
      {"|schThreadMain|(3)latency = 5", 1},
      {"|schThreadMain|(3)Connecting to HealthMonitor", 2},
      {"|schThreadMain|(3)Subscribing to HealthMonitor latency = 5", 1},
      {"|routeMessase|#QUEUE3# ", 4},
      {"|schThreadMain|(3)Subscribed to HealthMonitor", 1},
      {"|schThreadMain|(3)Reporting to HealthMonitor", 2},
      {"|dataIndCallback|indication.data invalid<R>", 1},
  };
  for (const auto& [line, times] : lines) EXPECT_EQ(log.count(line), times) << line << "\n" << log.text();
  ::close(monitor);
  ::close(listener);
  (void)SysSchedule::resetTables();
}

// Monitor texts are judged one indication at a time, on exactly the bytes received.
TEST(HealthMonitor, JudgesTextsWithinTheirBytes) {
  char const* texts[] = {"", "AB", "A", "Rx"};
  for (char const* t : texts) {
    std::size_t n = std::strlen(t);
    auto* ind = static_cast<GBL::SysSock_dataInd_t*>(std::malloc(8 + n));  // exactly the bytes
    ind->drvId = 1;
    ind->sockId = 7;
    ind->len = static_cast<std::uint32_t>(n);
    std::memcpy(reinterpret_cast<char*>(ind) + 8, t, n);
    SysSchedule::dataIndCallback(GBL::ChannelId_socket, *ind);  // no reactor holds socket 7
    std::free(ind);
  }
  SysSchedule::routeMessase(7, 7, nullptr);
  SUCCEED();
}

// A text the link cannot use is shown in its line as the monitor sent it, each byte outside
// printable ASCII written by the log line's own escape, so the line tells what arrived.
TEST(HealthMonitor, ShowsAnInvalidTextAsItArrived) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SCHED, LoggingUtils::LEVEL_ERROR);
  const struct {
    std::string bytes;  // with the closing zero byte
    const char* line;
  } cases[] = {
      {std::string("Z\x07\xC3", 3) + '\0', "|dataIndCallback|indication.data invalid<Z\\x07\\xC3>"},
      {std::string("B\tC", 3) + '\0', "|dataIndCallback|indication.data invalid<B\\tC>"},
      {std::string("Q", 1) + '\0', "|dataIndCallback|indication.data invalid<Q>"},
  };
  for (const auto& c : cases) {
    auto* ind = static_cast<GBL::SysSock_dataInd_t*>(std::malloc(8 + c.bytes.size()));
    ind->drvId = 1;
    ind->sockId = 7;
    ind->len = static_cast<std::uint32_t>(c.bytes.size());
    std::memcpy(reinterpret_cast<char*>(ind) + 8, c.bytes.data(), c.bytes.size());
    SysSchedule::dataIndCallback(GBL::ChannelId_socket, *ind);
    std::free(ind);
    EXPECT_EQ(log.count(c.line), 1) << c.line << "\n" << log.text();
  }
}

}  // namespace
