/*
 * Runs the socket thread's system calls, bracketing each with an enter line and an exit line in
 * the log. An operation logs its arguments, calls the global function and passes the return value
 * through traced, which writes the exit line and hands the value on. Where integer widths differ
 * from the C library's, the wrapper converts them; connect also tells a pending connect from a
 * failed one. Nothing is kept between calls, so descriptors and their lifetime stay with the
 * caller.
 */
#include "framework/system/socket/SocketExtern.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/common/LoggingUtils.h"

namespace SysSocketThread {
namespace {
constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

// Traces the result as the exit line of `wrapper`, the operation that made the call, and
// leaves errno as the call left it (callers read it after us).
int traced(int ret, char const* wrapper) {
  // Saved first because the log call may itself change errno.
  int error = errno;
  ENB_LOG_AS(wrapper, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "ret = %d", ret);
  errno = error;
  return ret;
}
}  // namespace

int SocketExternProd::socket(int domain, int type, int protocol) {
  ENB_LOG_ENTER(kLog, "domain = %d, type = %d, protocol = %d", domain, type, protocol);
  // The leading :: picks the C library function; without it the name would find this member and
  // recurse. __func__ is evaluated here, so the exit line carries this operation's name and not
  // that of traced.
  return traced(::socket(domain, type, protocol), __func__);
}

int SocketExternProd::setsockopt(int fd, int level, int optionName, void const* value, std::uint64_t length) {
  ENB_LOG_ENTER(kLog, "fd = %d, level = %d, optionName = %d, value = %p, length = %llu", fd, level, optionName, value,
                static_cast<unsigned long long>(length));
  return traced(::setsockopt(fd, level, optionName, value, static_cast<socklen_t>(length)), __func__);
}

int SocketExternProd::getsockopt(int fd, int level, int optionName, void* value, std::uint64_t* length) {
  ENB_LOG_ENTER(kLog, "fd = %d, level = %d, optionName = %d, value = %p, length = %p", fd, level, optionName, value,
                static_cast<void*>(length));
  // The C library writes a 32-bit socklen_t, which would fill only half of the caller's 64-bit
  // variable. With *length = 4 on entry, copy starts at 4, the call updates it, and the result is
  // widened back. length must not be null.
  socklen_t copy = static_cast<socklen_t>(*length & 0xFFFFFFFFu);
  int ret = ::getsockopt(fd, level, optionName, value, &copy);
  *length = static_cast<std::uint64_t>(copy);
  return traced(ret, __func__);
}

int SocketExternProd::bind(int fd, struct sockaddr const* address, std::uint32_t length) {
  ENB_LOG_ENTER(kLog, "fd = %d, address = %p, length = %u", fd, static_cast<void const*>(address), length);
  return traced(::bind(fd, address, length), __func__);
}

int SocketExternProd::fcntl(int fd, int command, int parameter) {
  ENB_LOG_ENTER(kLog, "fd = %d, command = %d, parameter = %d", fd, command, parameter);
  // An int parameter suits commands such as F_SETFL; commands that want a pointer can't go through
  // here.
  return traced(::fcntl(fd, command, parameter), __func__);
}

int SocketExternProd::listen(int fd, unsigned int backlog) {
  ENB_LOG_ENTER(kLog, "fd = %d, backlog = %u", fd, backlog);
  return traced(::listen(fd, static_cast<int>(backlog)), __func__);
}

int SocketExternProd::connect(int fd, struct sockaddr const* address, std::uint32_t length, bool* inProgress) {
  ENB_LOG_ENTER(kLog, "fd = %d, address = %p, length = %u, inProgress = %p", fd, static_cast<void const*>(address),
                length, static_cast<void*>(inProgress));
  int ret = ::connect(fd, address, length);
  // Read before any logging. After a successful call the value is stale, so it counts only
  // together with ret == -1.
  int error = errno;
  // A non-blocking connect that returns -1 with EINPROGRESS is pending and logs no error; -1 with
  // ECONNREFUSED is a failure and does. The caller gets -1 in both cases and needs inProgress to
  // tell them apart.
  bool pending = ret == -1 && error == EINPROGRESS;
  if (ret == -1 && !pending) ENB_LOG_ERROR(kLog, "CONNECT errno = %d", error);
  // Written on every outcome, so an old value of the caller's flag never survives; null means that
  // the caller doesn't want it.
  if (inProgress != nullptr) *inProgress = pending;
  return traced(ret, __func__);
}

int SocketExternProd::accept(int fd, struct sockaddr* address, std::uint32_t* length) {
  ENB_LOG_ENTER(kLog, "fd = %d, address = %p, length = %p", fd, static_cast<void*>(address), static_cast<void*>(length));
  // The cast relies on socklen_t being 32 bits wide. length goes in as the room at address and
  // comes back as the size of the peer's address.
  return traced(::accept(fd, address, reinterpret_cast<socklen_t*>(length)), __func__);
}

int SocketExternProd::send(int fd, void const* data, std::uint64_t count, int flags) {
  ENB_LOG_ENTER(kLog, "fd = %d, data = %p, count = %llu, flags = %d", fd, data, static_cast<unsigned long long>(count),
                flags);
  // The kernel may take fewer bytes than asked: a result of 600 for a count of 1000 leaves 400 for
  // the caller to send again.
  return traced(static_cast<int>(::send(fd, data, count, flags)), __func__);
}

int SocketExternProd::recv(int fd, void* buffer, std::uint64_t size, int flags) {
  ENB_LOG_ENTER(kLog, "fd = %d, buffer = %p, size = %llu, flags = %d", fd, buffer, static_cast<unsigned long long>(size),
                flags);
  // On a stream socket, 0 for a non-empty buffer means that the peer closed its side, while -1
  // with EAGAIN means only that nothing has arrived yet.
  return traced(static_cast<int>(::recv(fd, buffer, size, flags)), __func__);
}

int SocketExternProd::select(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, struct timeval* timeout) {
  ENB_LOG_ENTER(kLog, "count = %d, readSet = %p, writeSet = %p, exceptSet = %p, timeout = %p", count,
                static_cast<void*>(readSet), static_cast<void*>(writeSet), static_cast<void*>(exceptSet),
                static_cast<void*>(timeout));
  // select overwrites the sets, and on Linux the timeout too, so a caller that loops must fill
  // them again before each call.
  return traced(::select(count, readSet, writeSet, exceptSet, timeout), __func__);
}

int SocketExternProd::close(int fd) {
  ENB_LOG_ENTER(kLog, "fd = %d", fd);
  return traced(::close(fd), __func__);
}

int SocketExternProd::getsockname(int fd, struct sockaddr* address, std::uint32_t* length) {
  ENB_LOG_ENTER(kLog, "fd = %d, address = %p, length = %p", fd, static_cast<void*>(address), static_cast<void*>(length));
  return traced(::getsockname(fd, address, reinterpret_cast<socklen_t*>(length)), __func__);
}

int SocketExternProd::getpeername(int fd, struct sockaddr* address, std::uint32_t* length) {
  ENB_LOG_ENTER(kLog, "fd = %d, address = %p, length = %p", fd, static_cast<void*>(address), static_cast<void*>(length));
  return traced(::getpeername(fd, address, reinterpret_cast<socklen_t*>(length)), __func__);
}

}  // namespace SysSocketThread
