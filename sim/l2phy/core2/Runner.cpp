/*
 * Polls the watched downlink queues on a background thread that lives as long as its runner, and
 * sends PDUs handed to the emitter as loopback datagrams.
 */
#include "sim/l2phy/core2/Runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace l2phy {

// thread_ is declared last in the class, so the watches, the stop flag and the counter exist
// before run() uses them.
Core2Runner::Core2Runner(Core2& core2, std::vector<DlWatch> watches, unsigned periodMicros)
    : core2_(core2), watches_(std::move(watches)), thread_([this, periodMicros] { run(periodMicros); }) {}

Core2Runner::~Core2Runner() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void Core2Runner::run(unsigned periodMicros) {
  while (!stop_.load()) {
    for (auto& w : watches_) {
      for (const auto& pdu : core2_.drainDl(w.queue)) {
        if (w.onPdu) w.onPdu(pdu);
        // Counted after the callback returns, so a PDU included in delivered() has already been
        // handled.
        delivered_.fetch_add(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(periodMicros));
  }
}

UdpEmitter::UdpEmitter(std::uint16_t port, PdcpFrameInfo info) : port_(port), info_(info) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

UdpEmitter::~UdpEmitter() {
  if (fd_ >= 0) ::close(fd_);
}

void UdpEmitter::operator()(const DlPdu& pdu) {
  if (fd_ < 0) return;
  Frame f = pdcpLteFrame(info_, pdu.bytes);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace l2phy
