#pragma once
// Stack message trace: every stack message that cellcore exchanges with the user-plane core
// and the layer-2/PHY firmware, mirrored as one UDP datagram to the trace host ("trace-ip-
// address", "rrc-logging-port" of "/enb-internal/wireshark-logging", when "rrc-logging-
// enabled" is set). Datagram layout: WtraceEngine.h.
//
// The trace is passive: it never changes, holds or delays the traced message, and its
// failures stay inside it. Off until wtrace_init succeeds (then installed as the stack
// link's trace hook), never switched off afterwards.
//
// Threads: any thread may trace. Each tracing thread copies the messages it traces into a
// queue of its own (256 KiB, lock-free, one producer and one consumer), so tracers never wait
// for one another, compose nothing and make no system call; a sender thread started by
// wtrace_init composes each message's datagram from its copy and sends every queue's
// datagrams in that queue's order (the messages of one ring, read by one thread, keep their
// order), without waiting. A message the queue or the socket cannot take is dropped and
// counted.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/wtrace/module/WtraceEngine.h"

namespace Cavium {

// The platform code until it is determined.
inline constexpr std::uint32_t kWtracePlatformUnknown = 0xFFFF;

// Reads the settings, determines the platform code, opens the socket and installs the trace
// as the stack link's trace hook. Failures leave the trace off with the line (or console
// message) of the failed step, a sender thread the system cannot make among them ("no thread
// to send the trace (%s): tracing stays off", the socket closed again). A second call while
// the trace is on does nothing.
void wtrace_init();

// Mirrors one message: `msgId` (the 16-bit signal identifier; a larger value names no
// signal and is not traced) and its body of
// `len` bytes (the body must stay unchanged during the call; the call keeps a copy). Nothing
// is sent while the trace is off, for a signal without a tracer, or for a body whose counts
// or lengths reach past `len` or whose datagram would exceed 65,507 bytes (counted in
// `refused` once the sender has looked at it).
void wtrace(unsigned msgId, const unsigned char* body, std::size_t len);

// A UDP socket bound to any local address and connected to `peer`:`port`; its descriptor, or
// a negative value with a console message naming the failed step (the socket then closed).
int sendSocket_init(const char* peer, std::uint16_t port);
// One datagram on the connected socket `fd`, without waiting: the bytes sent, or -1 (the
// socket could not take it at once, or it failed). (The sender thread sends its batches
// with sendmmsg, with the same flags.)
long socket_send(int fd, const void* bytes, std::uint32_t count);

// The tracers: `wtrace_<signal>` for every row of WtraceSignals.inc; each traces its body
// with its own layout whatever the platform code, composes the datagram on the calling
// thread and returns true when it was queued (or sent).
#define WT_SIGNAL(id, name, ...) bool wtrace_##name(const unsigned char* body, std::size_t len);
#include "application/stacks/cavium/wtrace/module/WtraceSignals.inc"
#undef WT_SIGNAL

struct WtraceCounters {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> dropped{0};  // the queue or the socket could not take the datagram
  std::atomic<std::uint64_t> refused{0};  // the body's counts or lengths reach past its end
};
WtraceCounters& wtraceCounters();

// The platform code in use (0 to 3, or 0xFFFF).
std::uint32_t wtracePlatformInfo();
// True while the trace is on.
bool wtraceActive();

// For tests: returns once the sender has handled every datagram queued so far (bounded).
void wtraceFlushForTest();

// For tests: switches the trace off (closes the socket, removes the hook), forgets the
// platform code and zeroes the counters, so that wtrace_init can run again.
void wtraceResetForTest();

}  // namespace Cavium
