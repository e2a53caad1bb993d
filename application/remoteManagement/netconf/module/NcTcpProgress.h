#pragma once
// How far a client's TCP connection has come (the kernel's count of its socket).

namespace NetConf {

struct ClientProgress {
  bool sentSomething = false;  // the client has sent at least one byte (its SSH banner begun)
  long silenceMs = 0;          // since the client's last bytes (since the connect when none came)
  unsigned long long bytesReceived = 0;  // the client's bytes so far (0 when the kernel does not count them)
};

// The longest SSH identification line (RFC 4253 section 4.2): a client that has sent more has
// begun its first key exchange packet.
constexpr unsigned long long kLongestIdentificationLine = 255;

// False when the socket cannot be asked.
bool clientProgress(int fd, ClientProgress& out);

}  // namespace NetConf
