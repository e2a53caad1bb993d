#pragma once
// The data session control's relay script shared by the end-to-end tests (in process and
// against the cellcore program): several UEs set up, handed over, forwarded and released,
// one completion expected per request; and a raw NATS subscriber that counts completions.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/generic/psrelay/PsRelayRecords.h"
#include "sim/controllers/DscRelayController.h"

namespace relayscript {

// Counts the relay's completions on the broker with the plain text protocol: every MSG
// whose subject starts with "DSC_PSRELAY_" and ends with the instance.
class RawCompletionCounter {
 public:
  // `user` and `password` are a broker user's (the server refuses a client without them).
  bool start(int port, const std::string& user, const std::string& password) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(0x7F000001);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    const std::string hello = "CONNECT {\"verbose\":false,\"user\":\"" + user + "\",\"pass\":\"" + password +
                              "\"}\r\nSUB *.test 1\r\nPING\r\n";
    if (::send(fd_, hello.data(), hello.size(), 0) != static_cast<ssize_t>(hello.size())) return false;
    if (!readUntil("PONG\r\n")) return false;
    reader_ = std::thread([this] {
      while (readUntil("\r\n")) {
        std::size_t end = buffer_.find("\r\n");
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (line.rfind("MSG DSC_PSRELAY_", 0) != 0) continue;
        count_.fetch_add(1);
        std::size_t bytes = std::stoul(line.substr(line.rfind(' ') + 1));
        while (buffer_.size() < bytes + 2 && readMore()) {
        }
        buffer_.erase(0, std::min(buffer_.size(), bytes + 2));
      }
    });
    return true;
  }
  ~RawCompletionCounter() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  unsigned count() const { return count_.load(); }
  // True once `n` completions were counted within `limit`.
  bool waitFor(unsigned n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    for (auto until = std::chrono::steady_clock::now() + limit; count() < n;) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  bool readMore() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  bool readUntil(const char* mark) {
    while (buffer_.find(mark) == std::string::npos) {
      if (!readMore()) return false;
    }
    if (std::string(mark) == "PONG\r\n") buffer_.clear();
    return true;
  }
  int fd_ = -1;
  std::thread reader_;
  std::string buffer_;
  std::atomic<unsigned> count_{0};
};

inline GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

inline GBL::StackPsRelay_tunnelSetupReq setupOf(std::uint8_t ue, std::vector<std::uint8_t> bearers, bool first,
                                                std::uint32_t sgw) {
  GBL::StackPsRelay_tunnelSetupReq r{};
  r.ueIdx = ue;
  r.crnti = static_cast<std::uint16_t>(0x100 + ue);
  r.first = first ? 1 : 0;
  for (auto b : bearers) {
    GBL::TunnelSetupConfig& c = r.tunnelList.config[r.tunnelList.numConfigs++];
    c.bearerId = b;
    c.remoteIpAddr = ipv4(sgw);
    c.remoteTeId = 0x1000u * ue + b;
    c.qci = 9;
    c.rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  }
  return r;
}

// Sends one request and expects its completion within `bound`; counts the request.
template <class Record>
void expect(SimCtrl::DscRelayController& dsc, Record const& request, const std::string& completion, unsigned& requests,
            std::chrono::seconds bound = std::chrono::seconds(10)) {
  ASSERT_TRUE(dsc.send(request)) << dsc.lastError();
  ++requests;
  SimCtrl::RelayCompletion done;
  ASSERT_TRUE(dsc.next(done, bound)) << "no completion for " << completion;
  EXPECT_EQ(done.text(), completion);
  EXPECT_EQ(done.channelId, 18u);
}

// What a cell that keeps its UEs' states (cellcore's) is asked around the script: each UE
// index the script names held by a UE before its first tunnel (`claim`: the cell refuses a
// tunnel on an index without a UE) and that UE's release begun before its UE release
// (`release`: the cell refuses a UE release while none of the UE's releases has begun). The
// relay alone takes the script without either. Each is true once the cell took it.
struct UeHolders {
  std::function<bool(std::uint8_t ue)> claim = [](std::uint8_t) { return true; };
  std::function<bool(std::uint8_t ue)> release = [](std::uint8_t) { return true; };
};

// The script: UEs 1 and 2 set up, UE 3 handed in, forwarding set up and released for it, a
// tunnel release, the three UE releases and a UE index the relay refuses. `sgw` and `peer`
// are the serving gateway's and the forwarding peer's IPv4 addresses. Returns the number of
// requests sent (one completion each).
inline unsigned runScript(SimCtrl::DscRelayController& dsc, std::uint32_t sgw, std::uint32_t peer,
                          UeHolders const& holders = {}) {
  unsigned requests = 0;
  for (std::uint8_t u : {1, 2, 3}) EXPECT_TRUE(holders.claim(u)) << "UE index " << unsigned{u} << " not held";
  // The first answer may wait for a user-plane process that is still starting (the request
  // waits in its ring meanwhile).
  expect(dsc, setupOf(1, {5, 6}, true, sgw), "setup ue=1 result=0 [5:50001] [6:60001]", requests,
         std::chrono::seconds(60));
  expect(dsc, setupOf(2, {5}, true, sgw), "setup ue=2 result=0 [5:50002]", requests);

  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 3;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {7, ipv4(sgw), 0x3007, {}, 0, 0};
  expect(dsc, ho, "hoSetup ue=3 result=0 [7:70003]", requests);

  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 3;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = 7;
  fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent | GBL::kFwdUlPresent;
  fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(peer), 0x7701};
  fwd.tunnelList.bearer[0].gtpFwdInfo.ulGtpFwdInfo = {ipv4(peer), 0x7702};
  expect(dsc, fwd, "fwdSetup ue=3 result=0", requests);

  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
  fwdRelease.ueIdx = 3;
  fwdRelease.tunnelList.numBearers = 1;
  fwdRelease.tunnelList.bearer[0] = {7, GBL::kFwdDlPresent | GBL::kFwdUlPresent, ipv4(peer),
                                     0x7702, 0x7701};
  expect(dsc, fwdRelease, "fwdRelease ue=3 result=0", requests);

  GBL::StackPsRelay_tunnelReleaseReq one{};
  one.ueIdx = 1;
  one.crnti = 0x101;  // the C-RNTI UE 1's set-up named
  one.tunnelList.numBearers = 1;
  one.tunnelList.bearerId[0] = 6;
  expect(dsc, one, "tunnelRelease ue=1 result=0", requests);
  for (std::uint8_t u : {1, 2, 3}) EXPECT_TRUE(holders.release(u)) << "UE index " << unsigned{u} << " not released";
  for (std::uint8_t u : {1, 2, 3}) {
    GBL::StackPsRelay_ueReleaseReq all{u};
    expect(dsc, all, "ueRelease ue=" + std::to_string(u) + " result=0", requests);
  }
  // A UE outside the table is refused at the hook and answered at once.
  expect(dsc, setupOf(70, {5}, true, sgw), "setup ue=70 result=1", requests);

  return requests;
}

}  // namespace relayscript
