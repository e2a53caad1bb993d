// The socket thread's control connection loses its peer: the thread stops watching it
// instead of spinning. A program of its own: the socket thread cannot be stopped through a
// control connection that is gone, so it stays blocked until the process ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include "framework/system/socket/tests/SocketHarness.h"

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

}  // namespace
