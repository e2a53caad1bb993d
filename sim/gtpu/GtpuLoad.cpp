#include "sim/gtpu/GtpuLoad.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "sim/gtpu/GtpuPeer.h"

namespace gtpusim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kBatch = 32;

int senderSocket(std::uint32_t address) { return boundUdpSocket(address, 0, 0, 4 << 20); }

// One sender: batches of the prepared datagrams until `end`, each batch due at its share of
// `perSecond` (0: at once).
std::uint64_t runSender(int fd, const sockaddr_in& to, const std::vector<Bytes>& datagrams, double perSecond, Clock::time_point start,
                        Clock::time_point end) {
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> msgs(kBatch);
  sockaddr_in dest = to;
  std::uint64_t sent = 0;
  std::size_t next = 0;
  while (true) {
    auto now = Clock::now();
    if (now >= end) break;
    if (perSecond > 0) {
      auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(sent) / perSecond));
      if (due >= end) break;
      if (due > now) std::this_thread::sleep_until(due);
    }
    for (unsigned i = 0; i < kBatch; ++i) {
      const Bytes& d = datagrams[next];
      next = (next + 1) % datagrams.size();
      iov[i] = {const_cast<std::uint8_t*>(d.data()), d.size()};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = &dest;
      msgs[i].msg_hdr.msg_namelen = sizeof dest;
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int done = ::sendmmsg(fd, msgs.data(), kBatch, 0);
    if (done > 0) sent += static_cast<std::uint64_t>(done);
  }
  return sent;
}

}  // namespace

LoadResult sendLoad(const LoadPlan& plan) {
  LoadResult r;
  std::vector<Bytes> datagrams;
  for (std::uint32_t teid : plan.teids) datagrams.push_back(gpdu(teid, Bytes(plan.payload, 0x45)));
  if (datagrams.empty() || plan.senders == 0) return r;
  std::vector<int> fds;
  for (unsigned s = 0; s < plan.senders; ++s) fds.push_back(senderSocket(plan.from));
  r.ok = true;
  for (int fd : fds) r.ok = r.ok && fd >= 0;
  if (r.ok) {
    sockaddr_in to = socketAddress(plan.to, plan.toPort);
    std::vector<std::atomic<std::uint64_t>> sent(plan.senders);
    std::vector<std::thread> threads;
    auto start = Clock::now() + std::chrono::milliseconds(2);  // every sender starts together
    auto end = start + plan.duration;
    double each = plan.perSecond / plan.senders;
    for (unsigned s = 0; s < plan.senders; ++s)
      threads.emplace_back([&, s] {
        std::this_thread::sleep_until(start);
        sent[s] = runSender(fds[s], to, datagrams, each, start, end);
      });
    for (auto& t : threads) t.join();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& s : sent) r.sent += s.load();
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  return r;
}

struct CountingReceiver::Buffers {
  std::uint8_t bytes[kBatch][2066] = {};  // the largest G-PDU upcore handles, with room to spare
  iovec iov[kBatch] = {};
  mmsghdr msgs[kBatch] = {};
};

CountingReceiver::CountingReceiver(std::uint32_t address, std::uint16_t port)
    : fd_(boundUdpSocket(address, port, 8 << 20)), buffers_(new Buffers) {
  if (fd_ < 0) return;
  for (unsigned i = 0; i < kBatch; ++i) {
    buffers_->iov[i] = {buffers_->bytes[i], sizeof buffers_->bytes[i]};
    buffers_->msgs[i].msg_hdr.msg_iov = &buffers_->iov[i];
    buffers_->msgs[i].msg_hdr.msg_iovlen = 1;
  }
  thread_ = std::thread([this] { run(); });
}

CountingReceiver::~CountingReceiver() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t CountingReceiver::cpuNs() const {
  clockid_t clock{};
  timespec t{};
  if (!thread_.joinable() || pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
      clock_gettime(clock, &t) != 0)
    return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

void CountingReceiver::run() {
  while (!stop_.load(std::memory_order_relaxed)) {
    int got = ::recvmmsg(fd_, buffers_->msgs, kBatch, MSG_DONTWAIT, nullptr);
    if (got > 0) {
      count_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
      continue;
    }
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, 10);  // idle: the stop flag is seen within 10 ms
  }
}

}  // namespace gtpusim
