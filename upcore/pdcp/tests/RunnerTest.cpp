// Core 2 free-running: PDUs the PDCP queues while the runner's thread drains are delivered in
// order, re-emitted as pdcp-lte UDP datagrams, and every buffer comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "sim/l2phy/core2/Runner.h"
#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;

class RunnerTest : public PdcpFixture {};

TEST_F(RunnerTest, FreeRunningCore2EmitsEveryPduAsAUdpFrame) {
  BearerConf um;
  um.rlcMode = 1;
  um.qci = 2;
  setUpUe(2, {um});
  int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(rx, 0);
  int room = 1 << 20;
  ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  ASSERT_EQ(::getsockname(rx, reinterpret_cast<sockaddr*>(&at), &len), 0);
  l2phy::PdcpFrameInfo info;
  info.signalling = false;
  info.ueId = 2;
  l2phy::UdpEmitter emit(ntohs(at.sin_port), info);
  ASSERT_TRUE(emit.ok());
  constexpr int kPdus = 200;  // their datagrams fit the default receive buffer
  {
    l2phy::Core2Runner runner(core2_, {{drb(2, 1).dlQueue, [&](const l2phy::DlPdu& p) { emit(p); }}}, 50);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard, not a timing
    for (int i = 0; i < kPdus && std::chrono::steady_clock::now() < giveUp;) {
      fn_ReleaseTxSduBufferpool();
      if (!dlAdmits(drb(2, 1).dlQueue)) continue;  // the producer waits for core 2 to make room
      std::uint16_t before = drb(2, 1).sn.Next_PDCP_TX_SN;
      gtp_send_dl_data_to_pdcp(pdcpDataIndKey(2, 1, 20), upcoretest::sdu(20, static_cast<std::uint8_t>(i)).data());
      if (drb(2, 1).sn.Next_PDCP_TX_SN != before) ++i;  // queued (else no buffer yet: again)
    }
    while (runner.delivered() < kPdus && std::chrono::steady_clock::now() < giveUp) fn_ReleaseTxSduBufferpool();
  }
  while (fn_ReleaseTxSduBufferpool() != 0) {
  }
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolCounts().rlcSdu);
  int got = 0;
  std::uint16_t expectSn = 0;
  std::uint8_t buf[256];
  pollfd p{rx, POLLIN, 0};
  while (::poll(&p, 1, 1000) > 0) {
    ssize_t n = ::recv(rx, buf, sizeof buf, 0);
    ASSERT_GT(n, 2);
    // The last 22 bytes are the PDU: 12-bit header and the 20-byte SDU.
    const std::uint8_t* pdu = buf + n - 22;
    EXPECT_EQ(((pdu[0] & 0x0f) << 8) | pdu[1], expectSn) << got;
    ++expectSn;
    if (++got == kPdus) break;
  }
  EXPECT_EQ(got, kPdus);
  ::close(rx);
}

}  // namespace
