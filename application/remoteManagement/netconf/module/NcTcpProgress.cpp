// How far a client's TCP connection has come, from the kernel's count of the socket. Apart from
// the rest of the transport: the kernel's own tcp_info (with the bytes received) and the C
// library's cannot be included together.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "NcTcpProgress.h"

namespace NetConf {

bool clientProgress(int fd, ClientProgress& out) {
  tcp_info info{};
  socklen_t size = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  // Kernels before the byte count (4.1) give a shorter record: the client then counts as one
  // that has sent something, judged by its silence alone.
  bool counted = size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received);
  out.sentSomething = !counted || info.tcpi_bytes_received > 0;
  out.silenceMs = static_cast<long>(info.tcpi_last_data_recv);
  out.bytesReceived = counted ? info.tcpi_bytes_received : 0;
  return true;
}

}  // namespace NetConf
