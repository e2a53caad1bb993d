#include "tests/support/UdpTshark.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace enbtest {

UdpReceiver::UdpReceiver() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
}

UdpReceiver::~UdpReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

void UdpReceiver::setReceiveBuffer(int bytes) { (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

std::vector<std::vector<std::uint8_t>> UdpReceiver::receive(std::size_t count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint8_t> buf(70000);
  while (got_.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n >= 0) got_.emplace_back(buf.begin(), buf.begin() + n);
  }
  return got_;
}

std::vector<std::vector<std::uint8_t>> UdpReceiver::drain(int quietMs) {
  std::vector<std::uint8_t> buf(70000);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n >= 0) got_.emplace_back(buf.begin(), buf.begin() + n);
  }
  return got_;
}

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cols;
    start = tab + 1;
  }
}

}  // namespace

std::vector<std::vector<std::string>> tsharkUdp(const std::vector<std::vector<std::uint8_t>>& datagrams,
                                                std::uint16_t dstPort, const std::string& options,
                                                const std::vector<std::string>& fields) {
  char tmpl[] = "/tmp/udptshark-XXXXXX";
  const char* made = mkdtemp(tmpl);
  EXPECT_NE(made, nullptr);
  if (made == nullptr) return {};
  const std::string dir = made;
  {
    std::ofstream txt(dir + "/in.txt");
    for (const auto& d : datagrams) {
      for (std::size_t off = 0; off < d.size() || off == 0; off += 16) {
        char line[32];
        std::snprintf(line, sizeof line, "%06zx", off);
        txt << line;
        for (std::size_t i = off; i < d.size() && i < off + 16; ++i) {
          std::snprintf(line, sizeof line, " %02x", d[i]);
          txt << line;
        }
        txt << "\n";
        if (d.empty()) break;
      }
    }
  }
  std::string cmd = "text2pcap -q -4 127.0.0.1,127.0.0.1 -u 40000," + std::to_string(dstPort) + " " + dir +
                    "/in.txt " + dir + "/in.pcap >/dev/null 2>&1 && XDG_CONFIG_HOME='" + dir + "' tshark -n -r " + dir +
                    "/in.pcap " + options +
                    " -T fields -E separator=/t -E occurrence=a -E aggregator='|' -e frame.number -e _ws.malformed"
                    " -e _ws.expert.severity";
  for (const auto& f : fields) cmd += " -e " + f;
  cmd += " 2>/dev/null";
  int status = 0;
  const std::string out = runShell(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto cols = splitTabs(line);
    cols.resize(3 + fields.size());
    rows.push_back(cols);
  }
  int rc = std::system(("rm -rf '" + dir + "'").c_str());
  (void)rc;
  return rows;
}

std::string runShell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

bool tsharkHasError(const std::string& severities) {
  std::istringstream ss(severities);
  for (std::string s; std::getline(ss, s, '|');) {
    if (!s.empty() && std::stoll(s) >= 0x00800000) return true;  // PI_ERROR
  }
  return false;
}

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace enbtest
