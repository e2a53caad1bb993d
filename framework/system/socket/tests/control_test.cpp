// The socket thread's control connection loses its peer: the thread stops watching it
// instead of spinning. A program of its own: the socket thread cannot be stopped through a
// control connection that is gone, so it stays blocked until the process ends.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "framework/system/socket/tests/SocketHarness.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

TEST(ControlConnection, APeerThatClosesIsDroppedWithoutSpinning) {
  enbtest::SocketServiceRun service;
  ASSERT_TRUE(SysSocket::socketServiceRunning());
  double before = enbtest::processCpuSeconds();
  ::close(SysSocket::localControlFd);  // the channel's end goes away
  std::this_thread::sleep_for(400ms);
  EXPECT_LT(enbtest::processCpuSeconds() - before, 0.1) << "the socket thread spins on a closed control connection";
}

// The channel's end stops sending (the control connection is gone for wake-ups, without
// its descriptor number being freed for reuse): a request is then answered as failed and
// must not be carried out when the thread wakes up for something else later.
TEST(ControlConnection, ARequestWhoseWakeUpCannotBeSentIsNeverCarriedOut) {
  enbtest::LogCapture log;  // before the service's threads start writing
  enbtest::SocketServiceRun service;
  ASSERT_TRUE(SysSocket::socketServiceRunning());
  sockaddr_in thread{};
  socklen_t length = sizeof(thread);
  ASSERT_EQ(::getpeername(SysSocket::localControlFd, reinterpret_cast<sockaddr*>(&thread), &length), 0);
  ASSERT_EQ(::shutdown(SysSocket::localControlFd, SHUT_WR), 0);
  std::this_thread::sleep_for(100ms);  // the thread sees the end and drops the connection
  std::uint16_t port = 0;
  int peer = enbtest::listenOn(port);
  ASSERT_EQ(enbtest::sockets()->connectReq(GBL::ChannelId_environment, enbtest::connectRequest(port)), 0);
  ASSERT_TRUE(enbtest::socketEvents().waitForEvent(enbtest::ev("connect", 0, 1)));
  int stray = enbtest::connectTo(ntohs(thread.sin_port));  // wakes the thread up
  std::this_thread::sleep_for(200ms);
  pollfd waiting{peer, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the failed connect request was carried out after all";
  EXPECT_EQ(enbtest::socketEvents().snapshot(), (std::vector<std::string>{enbtest::ev("connect", 0, 1)}));
  // The refused wake-up is reported under the send step that hands the byte over.
  EXPECT_EQ(log.count("|socketThreadSend|send: failed (-1)"), 1) << log.text();
  ::close(stray);
  ::close(peer);
}

}  // namespace
