#pragma once
// POSIX socket wrappers: every socket system call of the socket thread goes through this
// facade, so that tests can put a faulty implementation in its place. Each operation calls
// the C library function of the same name once, with the caller's arguments, and returns
// its result unchanged (no retry on EINTR or EAGAIN, no added flags).

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

#include "framework/common/GblBase.h"

namespace SysSocketThread {

class SocketExternBase : public GBL::Base {
 public:
  virtual int socket(int domain, int type, int protocol) = 0;
  virtual int setsockopt(int fd, int level, int optionName, void const* value, std::uint64_t length) = 0;
  // The length goes through a 32-bit copy and is written back zero-extended.
  virtual int getsockopt(int fd, int level, int optionName, void* value, std::uint64_t* length) = 0;
  virtual int bind(int fd, struct sockaddr const* address, std::uint32_t length) = 0;
  virtual int fcntl(int fd, int command, int parameter) = 0;
  virtual int listen(int fd, unsigned int backlog) = 0;
  // Sets inProgress when a non-blocking connect is under way (-1 with EINPROGRESS).
  virtual int connect(int fd, struct sockaddr const* address, std::uint32_t length, bool* inProgress) = 0;
  virtual int accept(int fd, struct sockaddr* address, std::uint32_t* length) = 0;
  virtual int send(int fd, void const* data, std::uint64_t count, int flags) = 0;
  virtual int recv(int fd, void* buffer, std::uint64_t size, int flags) = 0;
  virtual int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, struct timeval* timeout) = 0;
  virtual int close(int fd) = 0;
  // The local and the peer address of a socket (getsockname, getpeername): this system's
  // own two, after the twelve calls so that those keep their slots (the facade's 3..14).
  // The socket thread reads a port bound to 0 and tells its wake-up connection from a
  // client's by them.
  virtual int getsockname(int fd, struct sockaddr* address, std::uint32_t* length) = 0;
  virtual int getpeername(int fd, struct sockaddr* address, std::uint32_t* length) = 0;
};

class SocketExternProd : public SocketExternBase {
 public:
  int socket(int domain, int type, int protocol) override;
  int setsockopt(int fd, int level, int optionName, void const* value, std::uint64_t length) override;
  int getsockopt(int fd, int level, int optionName, void* value, std::uint64_t* length) override;
  int bind(int fd, struct sockaddr const* address, std::uint32_t length) override;
  int fcntl(int fd, int command, int parameter) override;
  int listen(int fd, unsigned int backlog) override;
  int connect(int fd, struct sockaddr const* address, std::uint32_t length, bool* inProgress) override;
  int accept(int fd, struct sockaddr* address, std::uint32_t* length) override;
  int send(int fd, void const* data, std::uint64_t count, int flags) override;
  int recv(int fd, void* buffer, std::uint64_t size, int flags) override;
  int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, struct timeval* timeout) override;
  int close(int fd) override;
  int getsockname(int fd, struct sockaddr* address, std::uint32_t* length) override;
  int getpeername(int fd, struct sockaddr* address, std::uint32_t* length) override;
};

class SocketExternInterface final
    : public GBL::Facade<SocketExternInterface, SocketExternBase, SocketExternProd> {
 public:
  using Facade::Facade;
  virtual int socket(int domain, int type, int protocol) { return getBase()->socket(domain, type, protocol); }
  virtual int setsockopt(int fd, int level, int optionName, void const* value, std::uint64_t length) {
    return getBase()->setsockopt(fd, level, optionName, value, length);
  }
  virtual int getsockopt(int fd, int level, int optionName, void* value, std::uint64_t* length) {
    return getBase()->getsockopt(fd, level, optionName, value, length);
  }
  virtual int bind(int fd, struct sockaddr const* address, std::uint32_t length) { return getBase()->bind(fd, address, length); }
  virtual int fcntl(int fd, int command, int parameter) { return getBase()->fcntl(fd, command, parameter); }
  virtual int listen(int fd, unsigned int backlog) { return getBase()->listen(fd, backlog); }
  virtual int connect(int fd, struct sockaddr const* address, std::uint32_t length, bool* inProgress) {
    return getBase()->connect(fd, address, length, inProgress);
  }
  virtual int accept(int fd, struct sockaddr* address, std::uint32_t* length) { return getBase()->accept(fd, address, length); }
  virtual int send(int fd, void const* data, std::uint64_t count, int flags) { return getBase()->send(fd, data, count, flags); }
  virtual int recv(int fd, void* buffer, std::uint64_t size, int flags) { return getBase()->recv(fd, buffer, size, flags); }
  virtual int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, struct timeval* timeout) {
    return getBase()->select(count, readSet, writeSet, exceptSet, timeout);
  }
  virtual int close(int fd) { return getBase()->close(fd); }
  virtual int getsockname(int fd, struct sockaddr* address, std::uint32_t* length) {
    return getBase()->getsockname(fd, address, length);
  }
  virtual int getpeername(int fd, struct sockaddr* address, std::uint32_t* length) {
    return getBase()->getpeername(fd, address, length);
  }
};

}  // namespace SysSocketThread
