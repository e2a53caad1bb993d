// The socket thread's own record of its descriptors: listening registrations, and stream
// sockets that wait for a peer, connect, or are connected, each connected one with a FIFO
// of send chunks still to go out. Socket thread only: no lock.

#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"
#include "framework/system/socket/SocketThread.h"

namespace SysSocketThread {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

enum ConnectState_e : std::uint32_t {
  ConnectState_free = 0,
  ConnectState_connecting = 1,
  ConnectState_waiting = 2,
  ConnectState_connected = 3,
};

// One queued send: a memory-service buffer of `len` bytes of which `sent` went out.
struct Chunk {
  Chunk* next;
  unsigned char* data;
  std::uint32_t len;
  std::uint32_t sent;
};

struct ConnectListEntry {
  Chunk* head;
  Chunk* tail;
  int fd;
  ConnectState_e state;
  std::uint16_t sockId;
  std::uint16_t port;  // waiting entries: the registration port they wait on
};

struct RegisterListEntry {
  std::uint8_t inUse;
  int fd;
  std::uint16_t sockId;
  std::uint16_t port;
};

ConnectListEntry localConnectList[MAX_CONNECTIONS] = {};
RegisterListEntry localRegisterList[MAX_REGISTRATIONS] = {};


GBL::CmnResult tracedSocket(LoggingUtils::ScopedTrace& trace, std::uint16_t sockId,
                            GBL::CmnResult rc = GBL::RESULT_SUCCESS) {
  trace.exit("returnCode = %u, sockId = %u", static_cast<unsigned>(rc), unsigned{sockId});
  return rc;
}

GBL::CmnResult tracedFd(LoggingUtils::ScopedTrace& trace, int fd, GBL::CmnResult rc = GBL::RESULT_SUCCESS) {
  trace.exit("returnCode = %u, fd = %d", static_cast<unsigned>(rc), fd);
  return rc;
}

unsigned releaseChunks(ConnectListEntry& e) {
  unsigned count = 0;
  for (Chunk* c = e.head; c != nullptr;) {
    Chunk* next = c->next;
    GBL::poolFree(c->data);
    GBL::poolFree(c);
    c = next;
    ++count;
  }
  e.head = e.tail = nullptr;
  return count;
}

template <class Match>
ConnectListEntry* findConnection(Match match) {
  for (auto& e : localConnectList) {
    if (e.state != ConnectState_free && match(e)) return &e;
  }
  return nullptr;
}

// Its lines are those of `operation`, the table operation that takes the entry.
GBL::CmnResult addConnection(int fd, std::uint16_t sockId, ConnectState_e state, std::uint16_t port,
                             char const* operation) {
  ENB_TRACE_SCOPE_AS(operation, kLog, "fd = %d, sockId = %u", fd, unsigned{sockId});
  for (unsigned i = 0; i < MAX_CONNECTIONS; ++i) {
    ConnectListEntry& e = localConnectList[i];
    if (e.state != ConnectState_free) continue;
    e = ConnectListEntry{nullptr, nullptr, fd, state, sockId, port};
    if (state != ConnectState_waiting) {
      ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "localConnectList[%u].fd = %d", i,
                 fd);
    }
    return trace.returnCode(GBL::RESULT_SUCCESS);
  }
  ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "MAX_CONNECTIONS exceeded");
  return trace.returnCode(GBL::RESULT_FAILURE);
}

ConnectListEntry* connectedById(std::uint16_t sockId) {
  return findConnection([&](ConnectListEntry const& e) { return e.state == ConnectState_connected && e.sockId == sockId; });
}

}  // namespace

void connectionTableInit() {
  ENB_TRACE_SCOPE(kLog);
  for (auto& e : localConnectList) {
    releaseChunks(e);
    e.state = ConnectState_free;
  }
  for (auto& r : localRegisterList) r.inUse = 0;
}

GBL::CmnResult connectionTableAddRegistration(int fd, std::uint16_t sockId, std::uint16_t port) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, sockId = %u", fd, unsigned{sockId});
  for (unsigned i = 0; i < MAX_REGISTRATIONS; ++i) {
    RegisterListEntry& r = localRegisterList[i];
    if (r.inUse) continue;
    r = RegisterListEntry{1, fd, sockId, port};
    ENB_LOG_INFO(kLog, "localRegisterList[%u].fd = %d", i, fd);
    return trace.returnCode(GBL::RESULT_SUCCESS);
  }
  ENB_LOG_EMERG(kLog, "MAX_REGISTRATIONS exceeded");
  return trace.returnCode(GBL::RESULT_FAILURE);
}

GBL::CmnResult connectionTableDeleteRegistration(std::uint16_t sockId, int& fd) {
  ENB_TRACE_SCOPE(kLog, "sockId = %u", unsigned{sockId});
  fd = -1;
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  for (auto& r : localRegisterList) {
    if (r.inUse && r.sockId == sockId) {
      fd = r.fd;
      r.inUse = 0;
      rc = GBL::RESULT_SUCCESS;
      break;
    }
  }
  return tracedFd(trace, fd, rc);
}

GBL::CmnResult connectionTableGetRegistration(int fd, std::uint16_t& sockId, std::uint16_t& port) {
  ENB_TRACE_SCOPE(kLog, "fd = %d", fd);
  sockId = GBL::kSysSockNoId;
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  for (auto const& r : localRegisterList) {
    if (r.inUse && r.fd == fd) {
      sockId = r.sockId;
      port = r.port;
      rc = GBL::RESULT_SUCCESS;
      break;
    }
  }
  return tracedSocket(trace, sockId, rc);
}

GBL::CmnResult connectionTableGetRegistration(int fd, std::uint16_t& sockId) {
  std::uint16_t port = 0;
  return connectionTableGetRegistration(fd, sockId, port);
}

GBL::CmnResult connectionTableAddConnected(int fd, std::uint16_t sockId) {
  return addConnection(fd, sockId, ConnectState_connected, 0, __func__);
}

GBL::CmnResult connectionTableAddConnecting(int fd, std::uint16_t sockId) {
  return addConnection(fd, sockId, ConnectState_connecting, 0, __func__);
}

GBL::CmnResult connectionTableAddWaiting(std::uint16_t sockId, std::uint16_t port) {
  return addConnection(-1, sockId, ConnectState_waiting, port, __func__);
}

GBL::CmnResult connectionTableUpdateConnected(int fd, std::uint16_t& sockId) {
  ENB_TRACE_SCOPE(kLog, "fd = %d", fd);
  ConnectListEntry* e =
      findConnection([&](ConnectListEntry const& c) { return c.state == ConnectState_connecting && c.fd == fd; });
  if (e == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  e->state = ConnectState_connected;
  sockId = e->sockId;
  return tracedSocket(trace, sockId);
}

GBL::CmnResult connectionTableUpdateWaited(int fd, std::uint16_t port, std::uint16_t& sockId) {
  ENB_TRACE_SCOPE(kLog, "fd = %d", fd);
  ConnectListEntry* e =
      findConnection([&](ConnectListEntry const& c) { return c.state == ConnectState_waiting && c.port == port; });
  if (e == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  e->fd = fd;
  e->state = ConnectState_connected;
  sockId = e->sockId;
  return tracedSocket(trace, sockId);
}

GBL::CmnResult connectionTableDeleteSocket(std::uint16_t sockId, int& fd, unsigned& droppedChunks) {
  ENB_TRACE_SCOPE(kLog, "sockId = %u", unsigned{sockId});
  droppedChunks = 0;
  ConnectListEntry* e = findConnection([&](ConnectListEntry const& c) { return c.sockId == sockId; });
  if (e == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  fd = e->fd;
  droppedChunks = releaseChunks(*e);
  e->state = ConnectState_free;
  return tracedFd(trace, fd);
}

GBL::CmnResult connectionTableDeleteSocket(std::uint16_t sockId, int& fd) {
  unsigned dropped = 0;
  return connectionTableDeleteSocket(sockId, fd, dropped);
}

GBL::CmnResult connectionTableGetFd(std::uint16_t sockId, int& fd) {
  ENB_TRACE_SCOPE(kLog, "sockId = %u", unsigned{sockId});
  ConnectListEntry* e = connectedById(sockId);
  if (e == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  fd = e->fd;
  return tracedFd(trace, fd);
}

GBL::CmnResult connectionTableGetSocket(int fd, std::uint16_t& sockId) {
  ENB_TRACE_SCOPE(kLog, "fd = %d", fd);
  ConnectListEntry* e =
      findConnection([&](ConnectListEntry const& c) { return c.state == ConnectState_connected && c.fd == fd; });
  if (e == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  sockId = e->sockId;
  return tracedSocket(trace, sockId);
}

GBL::CmnResult connectionTableGetConnecting(int fd, std::uint16_t& sockId) {
  ConnectListEntry* e =
      findConnection([&](ConnectListEntry const& c) { return c.state == ConnectState_connecting && c.fd == fd; });
  if (e == nullptr) return GBL::RESULT_FAILURE;
  sockId = e->sockId;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult connectionTableAddData(std::uint16_t sockId, unsigned char* data, std::uint32_t len,
                                      std::uint32_t sent) {
  ENB_TRACE_SCOPE(kLog, "sockId = %u, data = %p, len = %u, sent = %u", unsigned{sockId}, static_cast<void*>(data),
                  len, sent);
  ConnectListEntry* e = connectedById(sockId);
  if (e == nullptr) return trace.returnCode(GBL::RESULT_FAILURE);
  auto* chunk = static_cast<Chunk*>(GBL::poolAlloc(sizeof(Chunk)));
  if (chunk == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
    return trace.returnCode(GBL::RESULT_FAILURE);
  }
  *chunk = Chunk{nullptr, data, len, sent};
  if (e->tail == nullptr) {
    e->head = e->tail = chunk;
  } else {
    e->tail->next = chunk;
    e->tail = chunk;
  }
  return trace.returnCode(GBL::RESULT_SUCCESS);
}

GBL::CmnResult connectionTableGetData(int fd, std::uint16_t& sockId, unsigned char*& data, std::uint32_t& len,
                                      std::uint32_t& sent) {
  ENB_TRACE_SCOPE(kLog, "fd = %d", fd);
  sockId = GBL::kSysSockNoId;
  ConnectListEntry* e = findConnection(
      [&](ConnectListEntry const& c) { return c.state == ConnectState_connected && c.fd == fd && c.head != nullptr; });
  if (e == nullptr) return tracedSocket(trace, sockId, GBL::RESULT_FAILURE);
  sockId = e->sockId;
  data = e->head->data;
  len = e->head->len;
  sent = e->head->sent;
  trace.exit("returnCode = %u, sockId = %u, data = %p, len = %u, sent = %u",
             static_cast<unsigned>(GBL::RESULT_SUCCESS), unsigned{sockId}, static_cast<void*>(data), len, sent);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult connectionTableDataSent(std::uint16_t sockId, std::uint32_t count, bool& chunkDone) {
  chunkDone = false;
  ConnectListEntry* e = connectedById(sockId);
  if (e == nullptr || e->head == nullptr) return GBL::RESULT_FAILURE;
  Chunk* c = e->head;
  c->sent = (count >= c->len - c->sent) ? c->len : c->sent + count;
  if (c->sent == c->len) {
    e->head = c->next;
    if (e->head == nullptr) e->tail = nullptr;
    GBL::poolFree(c->data);
    GBL::poolFree(c);
    chunkDone = true;
  }
  return GBL::RESULT_SUCCESS;
}

bool connectionTableHasData(std::uint16_t sockId) {
  ConnectListEntry* e = connectedById(sockId);
  return e != nullptr && e->head != nullptr;
}

GBL::CmnResult connectionTableTakeAnyFd(int& fd) {
  for (auto& r : localRegisterList) {
    if (!r.inUse) continue;
    r.inUse = 0;
    fd = r.fd;
    return GBL::RESULT_SUCCESS;
  }
  for (auto& e : localConnectList) {
    if (e.state == ConnectState_free) continue;
    releaseChunks(e);
    e.state = ConnectState_free;
    if (e.fd < 0) continue;
    fd = e.fd;
    return GBL::RESULT_SUCCESS;
  }
  return GBL::RESULT_FAILURE;
}

}  // namespace SysSocketThread
