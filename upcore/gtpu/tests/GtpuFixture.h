#pragma once
// Fixture of the GTP-U tests: upcore's PDCP start-up with small pools in a fresh arena,
// cellcore played by a recorder, the boot environment by a stub /bin/fprintenv under a
// temporary root, and real UDP peers (SGWs, peer eNBs) on loopback addresses of this test's
// own, so tests bind their GTP-U port side by side. That port is upcoretest::gtpuTestPort(),
// not 2152, so that a program holding 2152 elsewhere on the machine stops no test.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/testing/CellcoreRecorder.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/Lines.h"

namespace gtputest {

using upcoretest::Bytes;

using upcoretest::CellcoreRecorder;

// A UDP peer bound to `address`:`port`.
class UdpPeer {
 public:
  UdpPeer(std::uint32_t address, std::uint16_t port = upcoretest::gtpuTestPort()) : address_(address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = upcore::peerAddress(address, port);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  std::uint32_t address() const { return address_; }
  // The port bound (the one the system picked for a port of 0).
  std::uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
  }
  void sendTo(std::uint32_t address, const Bytes& b, std::uint16_t port = upcoretest::gtpuTestPort()) const {
    sockaddr_in a = upcore::peerAddress(address, port);
    ASSERT_EQ(::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), static_cast<ssize_t>(b.size()));
  }
  // One datagram, waiting at most `ms` (loopback delivery is asynchronous).
  bool receive(Bytes& out, int ms = 10000) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    out.assign(4096, 0);
    ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n < 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  }

 private:
  std::uint32_t address_;
  int fd_ = -1;
  bool ok_ = false;
};

inline unsigned nextAddressBlock() {
  static std::atomic<unsigned> n{0};
  return 1 + 8 * (n.fetch_add(1) % 30);
}

class GtpuFixture : public ::testing::Test {
 protected:
  GtpuFixture()
      : base_(nextAddressBlock()),
        enb_(upcoretest::testAddress(base_)),
        sgwA_(upcoretest::testAddress(base_ + 1)),
        sgwB_(upcoretest::testAddress(base_ + 2)),
        peerX_(upcoretest::testAddress(base_ + 3)),
        peerY_(upcoretest::testAddress(base_ + 4)) {}

  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.ok());
    ASSERT_NE(upcoretest::gtpuTestPort(), 0) << "no free UDP port on the machine";
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", "case \"$1\" in\n  gtpip) echo " + upcoretest::dotted(enb_) +
                                                          " ;;\n  gtpport) echo " + gtpport_ + " ;;\n  mmegtpport) echo " +
                                                          mmegtpport_ + " ;;\nesac\n"));
    upcore::poolCounts() = {400, 100, 400};
    upcore::pdcp_main();
    upcore::setCellcorePort(&cellcore_);
    ASSERT_GE(upcore::gtp_main(), 0);
    for (auto* p : {&sgwA_, &sgwB_, &peerX_, &peerY_}) ASSERT_TRUE(p->ok());
    lines_.clear();
  }
  void TearDown() override {
    for (std::uint16_t u = 0; u < upcore::kPdcpMaxUes; ++u)
      if (upcore::fn_isCallEstablished(u)) upcore::fn_ReleaseCallResource(u);
    upcore::setCellcorePort(nullptr);
    upcore::setForwardedDataSink(nullptr);
    upcore::setEndMarkerSink(nullptr);
    upcore::setForwardingTunnelSink(nullptr);
    upcore::setOwnAddressSource(nullptr);
    upcore::gs32GtpEchoOnOff = 0;
    ::close(upcore::gs32GtpUdpSockFd);
    upcore::gs32GtpUdpSockFd = -1;
    upcore::poolCounts() = upcore::PoolCounts{};
  }

  // Handles the next `n` datagrams that reach the endpoint, waiting for each.
  void pump(int n) {
    std::uint8_t buf[upcore::kGtpRxBufBytes];
    for (int i = 0; i < n; ++i) {
      pollfd p{upcore::gs32GtpUdpSockFd, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1) << "datagram " << i << " of " << n << " did not arrive";
      upcore::gtp_receiveDownlinkData(buf);
    }
  }
  // Everything the endpoint sent to `peer` (an SGW or peer eNB of a tunnel) so far: an Echo
  // Request with sequence 0xEEEE goes last, and its answer ends the list.
  std::vector<Bytes> answersTo(const UdpPeer& peer) {
    upcore::gtpTick();
    peer.sendTo(enb_, upcoretest::echoRequest(0xEEEE));
    pump(1);
    std::vector<Bytes> got;
    Bytes b;
    while (peer.receive(b)) {
      if (b.size() == 14 && b[1] == 2 && b[8] == 0xEE && b[9] == 0xEE) return got;
      got.push_back(b);
    }
    ADD_FAILURE() << "the closing echo answer did not arrive";
    return got;
  }
  void request(const Bytes& b, void (*handler)(const std::uint8_t*, std::size_t)) { handler(b.data(), b.size()); }
  // Forwarding of E-RAB 5, RB 1 both ways, with `peer` as the recorded peer of both directions.
  static upcoretest::TunnelItem forwardingItem(std::uint32_t peer, std::uint32_t dlTeid, std::uint32_t ulTeid) {
    upcoretest::TunnelItem f;
    f.dlFlag = f.ulFlag = 1;
    f.dlAddr = f.ulAddr = peer;
    f.dlTeid = dlTeid;
    f.ulTeid = ulTeid;
    return f;
  }
  // UE 6 handed in (the handover target's tunnel set-up): its S1-U tunnel of E-RAB 5 towards
  // sgwA_ (eNB TEID 0x100, SGW TEID 0x900) with forwarding both ways on TEIDs 0x70 / 0x71,
  // whose endpoints carry the eNB's own address.
  void handedIn() {
    upcoretest::TunnelItem i = forwardingItem(enb_, 0x70, 0x71);
    i.enbTeid = 0x100;
    i.sgwAddr = sgwA_.address();
    i.sgwTeid = 0x900;
    request(upcoretest::gtpSetupReq(6, {i}), upcore::gtp_setup_request_handler);
  }
  // One S1-U tunnel of UE `ue` towards `sgw`.
  void tunnel(std::uint16_t ue, std::uint8_t rab, std::uint8_t rb, std::uint32_t enbTeid, const UdpPeer& sgw,
              std::uint32_t sgwTeid) {
    upcoretest::TunnelItem i;
    i.rab = rab;
    i.rb = rb;
    i.enbTeid = enbTeid;
    i.sgwAddr = sgw.address();
    i.sgwTeid = sgwTeid;
    request(upcoretest::gtpSetupReq(ue, {i}), upcore::gtp_setup_request_handler);
  }

  unsigned base_;
  std::string gtpport_ = std::to_string(upcoretest::gtpuTestPort()), mmegtpport_ = gtpport_;
  std::uint32_t enb_;
  octeon::testing::ScopedArena arena_;
  enbtest::TempRoot root_;
  upcoretest::Lines lines_;
  CellcoreRecorder cellcore_;
  UdpPeer sgwA_, sgwB_, peerX_, peerY_;
};

}  // namespace gtputest
