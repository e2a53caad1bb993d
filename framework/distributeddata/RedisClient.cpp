// Redis backend: settings, connections, error texts and the one-command operations.

#include "framework/distributeddata/RedisClient.h"

#include <hiredis/hiredis.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/PathInternal.h"
#include "framework/system/string/SysString.h"

namespace DistributedData {

using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;
using LoggingUtils::LOG_APPL_DATADIST;

namespace {

std::atomic<std::uint64_t> exchanges{0};
std::atomic<std::uint64_t> exchangeNs{0};  // summed time of the exchanges counted above
std::atomic<bool> outageSeen{false};       // a connection or exchange failed since the last good connection
std::atomic<std::uint64_t> recoveries{0};  // good connections that followed a failure
std::atomic<std::uint64_t> generationCounter{1};
std::atomic<std::uint64_t> reloadCounter{0};

// The record handed out when no record can be allocated; nothing ever writes to it, so
// any number of threads may hold it.
DDconnection makeSharedRecord() {
  DDconnection c;
  c.shared = true;
  return c;
}
DDconnection sharedNotConnected = makeSharedRecord();

// One idle connection per thread, kept between releaseConnection and the next open.
struct IdleContext {
  redisContext* ctx = nullptr;
  pid_t pid = 0;
  std::uint64_t generation = 0;
  ~IdleContext() {
    if (ctx != nullptr && pid == ::getpid()) redisFree(ctx);
  }
};
thread_local IdleContext idle;

// An idle connection is reusable when the server has not closed it and nothing unread
// waits on it (one syscall, no exchange with the server).
bool looksAlive(redisContext* c) {
  if (c->err != 0) return false;
  char byte;
  ssize_t n = ::recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// How long a thread that sent a command watches its socket for the answer before it sleeps
// in the blocking read. On loopback a PING comes back in about 30 us and a record read in
// 60-90 us while the thread stays awake; a thread that sleeps first must be woken by the
// kernel, which on a virtual machine costs about as much again (a PING: p50 85 us with a
// sleeping reader). A cell's broker delivery thread reads the datastore for every PDCP
// request it carries, and each UE's later requests wait behind those reads. The watch is
// bounded, so a slow server costs at most this much more CPU before the thread sleeps.
constexpr auto kReplyWatch = std::chrono::microseconds(150);

// True when this thread may run on more than one processor, so that the server may be
// answering on another one while this thread watches. Asked again every kAffinityRecheck
// exchanges (the processor set changes rarely: `taskset` on a running process).
constexpr unsigned kAffinityRecheck = 1024;

bool anotherCpuMayAnswer() {
  thread_local unsigned exchangesLeft = 0;
  thread_local bool several = true;
  if (exchangesLeft-- == 0) {
    exchangesLeft = kAffinityRecheck - 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    several = sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
  }
  return several;
}

// Waits, without sleeping and for at most kReplyWatch, until the socket of `c` has bytes to
// read (or an error or the server's close to report), and hands the bytes that came to the
// reader, so that the read that follows needs no further call when they hold the whole answer.
// Returns at once when the reader already holds unread bytes. Can't fail: the blocking read
// that follows sees what this saw.
//
// A thread bound to one processor yields it before each look: the server, when it shares
// that processor, runs now instead of after the whole watch (with client and server on one
// CPU a read took 53 us against 20 us for plain hiredis, which sleeps at once), and the write
// that sent the command has just made it runnable. With more processors the watch only looks:
// a yield would hand the processor to any other work waiting for it, for as long as that work
// runs. Each look takes what has come (not a peek and then a read): on one processor a read's
// exchange is then three calls to the kernel (write, yield, receive) where it took five.
void watchForReply(redisContext* c) {
  if (c->reader != nullptr && c->reader->pos < c->reader->len) return;
  const bool yieldBetweenLooks = !anotherCpuMayAnswer();
  const auto until = std::chrono::steady_clock::now() + kReplyWatch;
  char bytes[4096];  // most answers whole; the library reads the rest of a longer one
  for (;;) {
    if (yieldBetweenLooks) sched_yield();
    const ssize_t n = ::recv(c->fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n > 0) {
      // Feeding fails only for want of memory: the bytes are then lost, so the context is
      // marked broken as the library marks it on a failed read.
      if (redisReaderFeed(c->reader, bytes, static_cast<size_t>(n)) != REDIS_OK) {
        c->err = REDIS_ERR_OOM;
        std::snprintf(c->errstr, sizeof c->errstr, "%s", "Out of memory");
      }
      return;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

// Commands and their replies on the blocking context `c`, as redisCommandArgv does one, except
// that all go in one write and the answer is watched for (watchForReply) before the read may
// sleep. False on error (c->err and c->errstr say which), with the replies read so far freed.
// The caller frees the replies.
//
// The commands are put in the protocol's form by the client (RedisClientImplementation::
// appendCommand), into one buffer handed to the library at once: its own formatting (one
// growing string per argument and command) cost more than the rest of the client's work on a
// read.
constexpr std::size_t kKeptCommandBytes = 64 * 1024;

void appendLength(std::string& out, char mark, std::size_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.push_back(mark);
  out.append(digits, end);
  out.append("\r\n", 2);
}

// The arena the reply functions below build in: set only while exchangeAll reads into one.
thread_local RedisClientImplementation::ReplyArena* buildingIn = nullptr;

// A reply object of `type` in the arena, linked into its parent array as the library's own
// functions link theirs. Null when the arena has no memory (the library then fails the read).
redisReply* arenaReply(const redisReadTask* task, int type) {
  void* room = buildingIn->allocate(sizeof(redisReply));
  if (room == nullptr) return nullptr;
  auto* r = new (room) redisReply{};
  r->type = type;
  if (task->parent != nullptr) static_cast<redisReply*>(task->parent->obj)->element[task->idx] = r;
  return r;
}

void* arenaString(const redisReadTask* task, char* str, size_t len) {
  auto* text = static_cast<char*>(buildingIn->allocate(len + 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, str, len);
  text[len] = '\0';
  redisReply* r = arenaReply(task, task->type);
  if (r == nullptr) return nullptr;
  r->str = text;
  r->len = len;
  return r;
}

void* arenaArray(const redisReadTask* task, int elements) {
  redisReply* r = arenaReply(task, REDIS_REPLY_ARRAY);
  if (r == nullptr || elements <= 0) return r;
  const std::size_t bytes = static_cast<std::size_t>(elements) * sizeof(redisReply*);
  void* room = buildingIn->allocate(bytes);
  if (room == nullptr) return nullptr;
  std::memset(room, 0, bytes);
  r->element = static_cast<redisReply**>(room);
  r->elements = static_cast<size_t>(elements);
  return r;
}

void* arenaInteger(const redisReadTask* task, long long value) {
  redisReply* r = arenaReply(task, REDIS_REPLY_INTEGER);
  if (r != nullptr) r->integer = value;
  return r;
}

void* arenaNil(const redisReadTask* task) { return arenaReply(task, REDIS_REPLY_NIL); }

void arenaFree(void*) {}  // given back with the arena

redisReplyObjectFunctions arenaFunctions{arenaString, arenaArray, arenaInteger, arenaNil, arenaFree};

// The answers already in the reader, read where they lie: the common case of an exchange
// whose whole answer came with the watch's one receive. Each reply object is made in the arena
// and its text is left in the reader's buffer (the NUL after it written over the line's end
// once every reply has been found whole), so that nothing is copied; the bytes read are then
// consumed. Anything else (an answer not yet whole, or text the protocol does not allow, or
// nesting deeper than the library reads) leaves the reader as it was, for the library to read.
class InPlaceReplies {
 public:
  InPlaceReplies(char* at, char* end, RedisClientImplementation::ReplyArena& arena)
      : at_(at), end_(end), arena_(arena) {}
  // The next whole reply, or null.
  redisReply* next(int depth = 0) {
    if (at_ >= end_ || depth > kDeepest) return nullptr;
    const char mark = *at_;
    char* line = at_ + 1;
    auto* cr = static_cast<char*>(std::memchr(line, '\r', static_cast<std::size_t>(end_ - line)));
    if (cr == nullptr || cr + 1 >= end_ || cr[1] != '\n') return nullptr;
    at_ = cr + 2;
    switch (mark) {
      case '+': return text(mark == '+' ? REDIS_REPLY_STATUS : REDIS_REPLY_ERROR, line, cr);
      case '-': return text(REDIS_REPLY_ERROR, line, cr);
      case ':': {
        long long value = 0;
        if (!number(line, cr, value)) return nullptr;
        redisReply* r = make(REDIS_REPLY_INTEGER);
        if (r != nullptr) r->integer = value;
        return r;
      }
      case '$': {
        long long size = 0;
        if (!number(line, cr, size) || size < -1) return nullptr;
        if (size == -1) return make(REDIS_REPLY_NIL);
        if (static_cast<unsigned long long>(end_ - at_) < static_cast<unsigned long long>(size) + 2) return nullptr;
        char* data = at_;
        at_ += size;
        if (at_[0] != '\r' || at_[1] != '\n') return nullptr;
        at_ += 2;
        return text(REDIS_REPLY_STRING, data, data + size);
      }
      case '*': {
        long long count = 0;
        if (!number(line, cr, count) || count < -1 || count > INT32_MAX) return nullptr;
        if (count == -1) return make(REDIS_REPLY_NIL);
        redisReply* r = make(REDIS_REPLY_ARRAY);
        if (r == nullptr || count == 0) return r;
        void* room = arena_.allocate(static_cast<std::size_t>(count) * sizeof(redisReply*));
        if (room == nullptr) return nullptr;
        r->element = static_cast<redisReply**>(room);
        r->elements = static_cast<size_t>(count);
        for (long long i = 0; i < count; ++i) {
          r->element[i] = next(depth + 1);
          if (r->element[i] == nullptr) return nullptr;
        }
        return r;
      }
      default: return nullptr;
    }
  }
  char* at() const { return at_; }
  // Ends every text found with a NUL (over the '\r' after it).
  static void terminate(redisReply* r) {
    if (r->type == REDIS_REPLY_ARRAY) {
      for (size_t i = 0; i < r->elements; ++i) terminate(r->element[i]);
    } else if (r->str != nullptr) {
      r->str[r->len] = '\0';
    }
  }

 private:
  static constexpr int kDeepest = 7;  // the library reads seven levels of nesting
  redisReply* make(int type) {
    void* room = arena_.allocate(sizeof(redisReply));
    if (room == nullptr) return nullptr;
    auto* r = new (room) redisReply{};
    r->type = type;
    return r;
  }
  redisReply* text(int type, char* from, char* to) {
    redisReply* r = make(type);
    if (r == nullptr) return nullptr;
    r->str = from;
    r->len = static_cast<size_t>(to - from);
    return r;
  }
  static bool number(const char* from, const char* to, long long& value) {
    const auto parsed = std::from_chars(from, to, value);
    return parsed.ec == std::errc() && parsed.ptr == to;
  }
  char* at_;
  char* end_;
  RedisClientImplementation::ReplyArena& arena_;
};

// The `n` replies read in place (InPlaceReplies); false, with the reader untouched, when they
// are not all whole there.
bool readInPlace(redisReader* reader, std::size_t n, redisReply** replies, RedisClientImplementation::ReplyArena& arena) {
  if (reader->err != 0 || reader->ridx != -1 || reader->pos >= reader->len) return false;
  InPlaceReplies in(reader->buf + reader->pos, reader->buf + reader->len, arena);
  for (std::size_t i = 0; i < n; ++i) {
    replies[i] = in.next();
    if (replies[i] == nullptr) {
      arena.reset();
      return false;
    }
  }
  for (std::size_t i = 0; i < n; ++i) InPlaceReplies::terminate(replies[i]);
  reader->pos = static_cast<size_t>(in.at() - reader->buf);
  return true;
}

// A reader whose bytes were all read in place gives back their room before the next exchange
// (the library does so only in its own reads). Can't fail.
void dropReadBytes(redisReader* reader) {
  if (reader->pos != 0 && reader->pos == reader->len && reader->ridx == -1) {
    sdssetlen(reader->buf, 0);  // the buffer emptied, its room kept
    reader->buf[0] = '\0';
    reader->pos = 0;
    reader->len = 0;
  }
}

// The `n` replies of the commands in `wire` (`size` bytes in the protocol's form), built in
// `arena` when one is given.
bool exchangeAll(redisContext* c, const char* wire, std::size_t size, std::size_t n, redisReply** replies,
                 RedisClientImplementation::ReplyArena* arena) {
  redisReader* reader = c->reader;
  dropReadBytes(reader);
  if (redisAppendFormattedCommand(c, wire, size) != REDIS_OK) return false;
  int written = 0;
  while (written == 0) {
    if (redisBufferWrite(c, &written) != REDIS_OK) return false;
  }
  watchForReply(c);
  redisReplyObjectFunctions* own = reader->fn;
  if (arena != nullptr) {
    arena->reset();
    if (readInPlace(reader, n, replies, *arena)) return true;
    buildingIn = arena;
    reader->fn = &arenaFunctions;
  }
  bool whole = true;
  for (std::size_t i = 0; i < n && whole; ++i) {
    void* reply = nullptr;
    whole = redisGetReply(c, &reply) == REDIS_OK;
    replies[i] = static_cast<redisReply*>(reply);
  }
  if (arena != nullptr) {
    // A reply cut short by a failed read stays in the reader, built in the arena: the library
    // must never free it (the context is not read again, its error set).
    if (!whole) reader->reply = nullptr;
    reader->fn = own;
    buildingIn = nullptr;
    return whole;
  }
  if (!whole) {
    for (std::size_t j = 0; j < n && replies[j] != nullptr; ++j) {
      freeReplyObject(replies[j]);
      replies[j] = nullptr;
    }
  }
  return whole;
}

timeval toTimeval(unsigned ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

}  // namespace

bool detail::isWholeText(const redisReply* r) {
  return r != nullptr && r->type == REDIS_REPLY_STRING && r->str != nullptr && std::memchr(r->str, '\0', r->len) == nullptr;
}

bool detail::isReadableText(const redisReply* r) {
  return isWholeText(r) && r->len <= String::STRING_MAX_LENGTH;
}

bool detail::wholeTextPair(const redisReply* field, const redisReply* value, const char* key,
                           const char* operation) {
  if ((field == nullptr || isWholeText(field)) && isWholeText(value)) return true;
  ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "Datastore reply for %s holds a NUL byte: read refused", key);
  return false;
}

namespace {

// A status reply whose text is exactly `text` (the string service's whole-text compare).
bool isStatus(const redisReply* r, const char* text) {
  return r != nullptr && r->type == REDIS_REPLY_STATUS && r->str != nullptr &&
         String::StringInterface::get().getBase()->stringCompare(r->str, text, 0) == GBL::RESULT_SUCCESS;
}

// Frees a reply when the scope ends.
struct ReplyGuard {
  redisReply* r;
  ~ReplyGuard() {
    if (r != nullptr) freeReplyObject(r);
  }
};

// A connection of its own for operations that take none (setString, getString).
class ScopedConnection {
 public:
  explicit ScopedConnection(RedisClientImplementation& backend) : backend_(backend), conn_(backend.openConnection()) {}
  ~ScopedConnection() { (void)backend_.releaseConnection(conn_); }
  DDconnection& get() { return *conn_; }

 private:
  RedisClientImplementation& backend_;
  DDconnection* conn_;
};

}  // namespace

RedisClientImplementation& RedisClientImplementation::get() { return DDImplementationInterface::implementation(); }

std::uint64_t RedisClientImplementation::roundTrips() { return exchanges.load(std::memory_order_relaxed); }

std::uint64_t RedisClientImplementation::exchangeNanoseconds() { return exchangeNs.load(std::memory_order_relaxed); }

std::uint64_t RedisClientImplementation::outageRecoveries() { return recoveries.load(); }

void RedisClientImplementation::setTimeouts(unsigned connectMs, unsigned commandMs) {
  connectMs_ = connectMs;
  commandMs_ = commandMs;
}

RedisClientImplementation::Settings RedisClientImplementation::settings() const {
  std::lock_guard<std::mutex> guard(settingsLock_);
  return settings_;
}

std::uint64_t RedisClientImplementation::settingsReloads() { return reloadCounter.load(); }

void RedisClientImplementation::reloadSettings() {
  std::lock_guard<std::mutex> guard(settingsLock_);
  reloadCounter.fetch_add(1);
  loaded_ = false;
  loadFailed_ = false;
  settings_.generation = generationCounter.fetch_add(1) + 1;
}

redisContext* RedisClientImplementation::connectTo(const Settings& s, std::string& why, bool announce,
                                                  const char* operation, ConnectFailure* failure) const {
  redisContext* c = redisConnectWithTimeout(s.host.c_str(), s.port, toTimeval(connectMs_.load()));
  if (failure != nullptr) {
    *failure = c == nullptr ? ConnectFailure::kNoContext : c->err != 0 ? ConnectFailure::kUnreachable
                                                                       : ConnectFailure::kNone;
  }
  if (c == nullptr || c->err != 0) {
    why = c != nullptr ? c->errstr : "out of memory";
    if (c != nullptr) redisFree(c);
    outageSeen.store(true);
    if (announce) {
      ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                 "Failed to connect to REDIS server at %s", s.host.c_str());
    }
    return nullptr;
  }
  if (announce) {
    ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_REPORT,
               "Successfully connected to REDIS server %s", s.host.c_str());
  }
  redisSetTimeout(c, toTimeval(commandMs_.load()));
  const std::string db = std::to_string(s.database);
  const char* argv[] = {"SELECT", db.c_str()};
  const size_t lens[] = {6, db.size()};
  auto* reply = static_cast<redisReply*>(redisCommandArgv(c, 2, argv, lens));
  exchanges.fetch_add(1, std::memory_order_relaxed);
  const bool ok = isStatus(reply, "OK");
  if (!ok) {
    why = reply == nullptr ? std::string(c->errstr)
                           : std::string("cannot select database ") + db + (reply->str ? std::string(": ") + reply->str : "");
    // No reply at all is a server gone meanwhile; a reply other than OK refuses the index.
    if (failure != nullptr) *failure = reply == nullptr ? ConnectFailure::kUnreachable : ConnectFailure::kDatabaseRefused;
    if (announce) {
      ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Cold not select %u",
                 static_cast<unsigned>(s.database));
    }
  }
  if (reply != nullptr) freeReplyObject(reply);
  if (!ok) {
    redisFree(c);
    return nullptr;
  }
  if (announce) {
    ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
               "Successfully selected DB instance %u", static_cast<unsigned>(s.database));
  }
  if (outageSeen.exchange(false)) {
    recoveries.fetch_add(1);
    ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_REPORT,
               "Datastore reachable again");
  }
  return c;
}

GBL::CmnResult RedisClientImplementation::bootstrapURL() {
  std::lock_guard<std::mutex> guard(settingsLock_);
  if (loaded_) return RESULT_SUCCESS;
  auto* boot = Bootstrap::BootstrapInterface::get().getBase();
  if (boot == nullptr) return RESULT_FAILURE;
  // After a failed attempt the file is read again first, so a file fixed meanwhile is
  // used by this attempt.
  if (loadFailed_) boot->initialize();
  loadFailed_ = true;
  Settings s = settings_;
  char host[255] = {};
  const bool found = boot->getString(Bootstrap::DDS_PROPERTY_HOSTNAME, host, sizeof host) == 0;
  boot->getUInt16(Bootstrap::DDS_PROPERTY_PORT, s.port);
  boot->getUInt16(Bootstrap::DDS_PROPERTY_DATABASE, s.database);
  if (!found) return RESULT_FAILURE;  // getConnection reports it ("Failed to connect to %s:%u")
  s.host = host;
  ENB_LOG(LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_REPORT,
          "Found bootstrap host for REDIS %s\n", s.host.c_str());
  std::string why;
  ConnectFailure failure = ConnectFailure::kNone;
  redisContext* test = connectTo(s, why, false, "bootstrapURL", &failure);
  if (test == nullptr && failure == ConnectFailure::kNoContext) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Could not connect to %s:%u, please verify your bootstraps settings.", s.host.c_str(),
                 static_cast<unsigned>(s.port));
    return RESULT_FAILURE;
  }
  if (test == nullptr && failure != ConnectFailure::kDatabaseRefused) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Connection to redis @%s:%u failed with %s", s.host.c_str(),
                  static_cast<unsigned>(s.port), why.c_str());
    return RESULT_FAILURE;
  }
  // The server answered: the settings are proven, even when it refuses their database (each
  // connection then says so, "Cold not select %u").
  loadFailed_ = false;
  s.generation = generationCounter.fetch_add(1) + 1;
  settings_ = s;
  loaded_ = true;
  if (test == nullptr) return RESULT_SUCCESS;
  // The proven connection becomes this thread's idle connection.
  if (idle.ctx != nullptr && idle.pid == ::getpid()) redisFree(idle.ctx);
  idle.ctx = test;
  idle.pid = ::getpid();
  idle.generation = s.generation;
  return RESULT_SUCCESS;
}

// The address the bootstrap settings give, as far as they give one, over `s`: what a
// failure names before the settings were ever proven by a connection.
RedisClientImplementation::Settings RedisClientImplementation::bootstrapAddress(Settings s) {
  auto* boot = Bootstrap::BootstrapInterface::get().getBase();
  char host[255] = {};
  if (boot != nullptr && boot->getString(Bootstrap::DDS_PROPERTY_HOSTNAME, host, sizeof host) == 0) s.host = host;
  if (boot != nullptr) boot->getUInt16(Bootstrap::DDS_PROPERTY_PORT, s.port);
  return s;
}

bool RedisClientImplementation::ensureLoaded() {
  if (loaded_) return true;
  const bool ok = bootstrapURL() == RESULT_SUCCESS;
  Settings s = settings();
  if (!ok) {
    s = bootstrapAddress(s);
    ENB_LOG_AS("getConnection", LOG_APPL_DATADIST, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Failed to connect to %s:%u", s.host.c_str(), static_cast<unsigned>(s.port));
    return false;
  }
  ENB_LOG_AS("getConnection", LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_REPORT,
             "Successfully loaded bootstrap config, DDS is @ %s:%u", s.host.c_str(), static_cast<unsigned>(s.port));
  return true;
}

redisContext* RedisClientImplementation::getConnection() {
  if (!ensureLoaded()) return nullptr;
  std::string why;
  return connectTo(settings(), why, true, "getConnection");
}

redisContext* RedisClientImplementation::acquireContext(std::uint64_t& generation) {
  if (!ensureLoaded()) return nullptr;
  const Settings s = settings();
  if (idle.ctx != nullptr) {
    redisContext* c = idle.ctx;
    const bool mine = idle.pid == ::getpid();
    idle.ctx = nullptr;
    if (mine && idle.generation == s.generation && looksAlive(c)) {
      generation = s.generation;
      return c;
    }
    if (mine) redisFree(c);  // a forked child leaves its parent's connection alone
  }
  std::string why;
  redisContext* c = connectTo(s, why, true, "getConnection");
  if (c == nullptr) return nullptr;
  generation = s.generation;
  return c;
}

void RedisClientImplementation::giveBackContext(DDconnection& conn) {
  redisContext* c = conn.context;
  conn.context = nullptr;
  if (c == nullptr) return;
  const bool reusable = c->err == 0 && !conn.inTransaction && conn.generation == settings().generation;
  if (reusable && idle.ctx == nullptr) {
    idle.ctx = c;
    idle.pid = ::getpid();
    idle.generation = conn.generation;
  } else {
    redisFree(c);
  }
}

DDconnection* RedisClientImplementation::openConnection() {
  auto* conn = new (std::nothrow) DDconnection;
  if (conn == nullptr) return &sharedNotConnected;
  conn->context = acquireContext(conn->generation);
  conn->connected = conn->context != nullptr;
  if (!conn->connected) {
    const Settings s = loaded_ ? settings() : bootstrapAddress(settings());
    conn->transportError = s.host.empty() ? Bootstrap::whyNoDatastoreHost()
                                          : "cannot connect to " + s.host + ":" + std::to_string(s.port);
    setErrorMessage(*conn, SEVERITY_ERROR, "Datastore unreachable", conn->transportError.c_str());
  }
  return conn;
}

GBL::CmnResult RedisClientImplementation::releaseConnection(DDconnection* conn) {
  if (conn == nullptr || conn->shared) return RESULT_SUCCESS;
  giveBackContext(*conn);
  delete conn;
  return RESULT_SUCCESS;
}

redisReply* RedisClientImplementation::command(DDconnection& conn, const std::vector<std::string>& argv) const {
  std::vector<const char*> args;
  std::vector<size_t> lens;
  args.reserve(argv.size());
  lens.reserve(argv.size());
  for (const auto& a : argv) {
    args.push_back(a.data());
    lens.push_back(a.size());
  }
  const Command one{static_cast<int>(args.size()), args.data(), lens.data()};
  redisReply* reply = nullptr;
  return commands(conn, &one, 1, &reply, argv.empty() ? "" : argv[0].c_str()) ? reply : nullptr;
}

void RedisClientImplementation::appendCommand(std::string& wire, const Command& command) {
  appendLength(wire, '*', static_cast<std::size_t>(command.argc));
  for (int a = 0; a < command.argc; ++a) {
    appendLength(wire, '$', command.lens[a]);
    wire.append(command.argv[a], command.lens[a]);
    wire.append("\r\n", 2);
  }
}

bool RedisClientImplementation::commands(DDconnection& conn, const Command* list, std::size_t n,
                                         redisReply** replies, const char* name) const {
  thread_local std::string wire;
  wire.clear();
  for (std::size_t i = 0; i < n; ++i) appendCommand(wire, list[i]);
  const bool answered = exchangeWire(conn, wire.data(), wire.size(), n, replies, nullptr, name);
  if (wire.capacity() > kKeptCommandBytes) std::string().swap(wire);  // a big write's room is not kept
  return answered;
}

bool RedisClientImplementation::exchangeFormatted(DDconnection& conn, const std::string& wire, std::size_t n,
                                                  redisReply** replies, ReplyArena& arena, const char* name) const {
  return exchangeWire(conn, wire.data(), wire.size(), n, replies, &arena, name);
}

bool RedisClientImplementation::exchangeWire(DDconnection& conn, const char* wire, std::size_t size, std::size_t n,
                                             redisReply** replies, ReplyArena* arena, const char* name) const {
  if (!conn.connected) {
    if (!conn.shared) conn.transportError = "not connected";
    return false;
  }
  if (conn.context == nullptr || conn.context->err != 0) {
    if (conn.inTransaction) {
      conn.transportError = "connection lost inside a transaction";
      return false;
    }
    if (conn.context != nullptr) redisFree(conn.context);
    std::string why;
    const Settings s = settings();
    conn.context = connectTo(s, why, true, "getConnection");
    conn.generation = s.generation;
    if (conn.context == nullptr) {
      conn.transportError = s.host + ":" + std::to_string(s.port) + ": " + why;
      return false;
    }
  }
  const auto sent = std::chrono::steady_clock::now();
  const bool answered = exchangeAll(conn.context, wire, size, n, replies, arena);
  exchanges.fetch_add(1, std::memory_order_relaxed);
  exchangeNs.fetch_add(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - sent).count()),
                       std::memory_order_relaxed);
  if (answered) {
    conn.transportError.clear();
    return true;
  }
  outageSeen.store(true);
  conn.transportError = conn.context->errstr;
  ENB_LOG_ERROR(LOG_APPL_DATADIST, "Redis request %s failed: %s", name, conn.context->errstr);
  return false;
}

void RedisClientImplementation::setErrorMessage(DDconnection& conn, LogSeverity severity, const char* message,
                                                const char* path) const {
  std::string text = std::string(message ? message : "") + " : " + (path ? path : "");
  if (!conn.transportError.empty() && text.find(conn.transportError) == std::string::npos)
    text += " (datastore unreachable: " + conn.transportError + ")";
  if (text.size() >= kErrorTextSize) {
    ENB_LOG_ALERT(LOG_APPL_DATADIST, "COULD NOT SET ERROR MESSAGE FOR PATH %s", path ? path : "");
    text.resize(kErrorTextSize - 1);
  }
  if (!conn.shared) std::memcpy(conn.lastError, text.c_str(), text.size() + 1);
  switch (severity) {
    case SEVERITY_ALERT: ENB_LOG_ALERT(LOG_APPL_DATADIST, "%s", text.c_str()); break;
    case SEVERITY_CRITICAL: ENB_LOG_CRIT(LOG_APPL_DATADIST, "%s", text.c_str()); break;
    case SEVERITY_ERROR: ENB_LOG_ERROR(LOG_APPL_DATADIST, "%s", text.c_str()); break;
    case SEVERITY_WARNING:
    case SEVERITY_NOTICE:
    case SEVERITY_INFO:
    case SEVERITY_DEBUG: ENB_LOG_WARN(LOG_APPL_DATADIST, "%s", text.c_str()); break;
    default: ENB_LOG_EMERG(LOG_APPL_DATADIST, "%s", text.c_str()); break;
  }
}

void RedisClientImplementation::getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize) {
  if (conn.shared) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    return;
  }
  const size_t n = std::strlen(conn.lastError);
  if (out == nullptr || outSize == 0 || n >= outSize) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Can not copy error message to caller");
    return;
  }
  std::memcpy(out, conn.lastError, n + 1);
  std::memset(conn.lastError, 0, sizeof conn.lastError);
}

// ---- one-command operations ----

bool RedisClientImplementation::exists(DDconnection& conn, const char* key) {
  if (key == nullptr) return false;
  ReplyGuard g{command(conn, {"EXISTS", key})};
  return g.r != nullptr && g.r->type == REDIS_REPLY_INTEGER && g.r->integer == 1;
}

GBL::CmnResult RedisClientImplementation::expire(DDconnection& conn, const char* key, unsigned int seconds) {
  if (key == nullptr) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"EXPIRE", key, std::to_string(seconds)})};
  return g.r != nullptr && (g.r->type == REDIS_REPLY_INTEGER || g.r->type == REDIS_REPLY_STATUS) ? RESULT_SUCCESS
                                                                                                 : RESULT_FAILURE;
}

GBL::CmnResult RedisClientImplementation::setString(const char* key, const char* value, unsigned int expirySeconds) {
  if (key == nullptr || value == nullptr) return RESULT_FAILURE;
  ScopedConnection sc(*this);
  GBL::CmnResult result = RESULT_FAILURE;
  {
    ReplyGuard g{command(sc.get(), {"SET", key, value})};
    if (isStatus(g.r, "OK")) result = RESULT_SUCCESS;
  }
  if (result == RESULT_SUCCESS && expirySeconds != 0) result = expire(sc.get(), key, expirySeconds);
  return result;
}

GBL::CmnResult RedisClientImplementation::getString(const char* key, char* out, unsigned long outSize) {
  if (key == nullptr || out == nullptr) return RESULT_FAILURE;
  ScopedConnection sc(*this);
  ReplyGuard g{command(sc.get(), {"GET", key})};
  if (g.r == nullptr) return RESULT_FAILURE;
  if (g.r->type != REDIS_REPLY_STRING || g.r->str == nullptr) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Failed to get REDIS value for %s", key);
    return RESULT_FAILURE;
  }
  if (outSize == 0 || !detail::wholeTextPair(nullptr, g.r, key, __func__)) return RESULT_FAILURE;
  const size_t n = g.r->len < outSize - 1 ? g.r->len : outSize - 1;
  std::memcpy(out, g.r->str, n);
  out[n] = '\0';
  return g.r->len < outSize ? RESULT_SUCCESS : RESULT_FAILURE;
}

GBL::CmnResult RedisClientImplementation::setStruct(DDconnection& conn, const char* key, const GBL::KeyValueSet& fields,
                                                    unsigned int expirySeconds) {
  if (key == nullptr || fields.getSize() == 0) return RESULT_FAILURE;
  std::vector<std::string> argv{"HSET", key};
  for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
    if (fields.getKey(i) == nullptr || fields.getValue(i) == nullptr) return RESULT_FAILURE;
    argv.emplace_back(fields.getKey(i));
    argv.emplace_back(fields.getValue(i));
  }
  GBL::CmnResult result = RESULT_FAILURE;
  {
    ReplyGuard g{command(conn, argv)};
    if (g.r != nullptr && (g.r->type == REDIS_REPLY_INTEGER || isStatus(g.r, "QUEUED"))) result = RESULT_SUCCESS;
  }
  if (result == RESULT_SUCCESS && expirySeconds != 0) result = expire(conn, key, expirySeconds);
  return result;
}

GBL::CmnResult RedisClientImplementation::getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) {
  if (key == nullptr) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"HGETALL", key})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_ARRAY) return RESULT_FAILURE;
  if (g.r->elements == 0) return RESULT_NO_RESULTS;
  if (g.r->elements % 2 != 0) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Invalid number of elements returned");
    return RESULT_FAILURE;
  }
  for (size_t i = 0; i < g.r->elements; i += 2) {
    const redisReply* f = g.r->element[i];
    const redisReply* v = g.r->element[i + 1];
    if (f->str == nullptr || v->str == nullptr || !detail::wholeTextPair(f, v, key, __func__) ||
        fields.bindString(f->str, v->str) != RESULT_SUCCESS)
      return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::getField(DDconnection& conn, const char* key, const char* field,
                                                   GBL::KeyValueSet& out) {
  if (key == nullptr || field == nullptr) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"HGET", key, field})};
  if (g.r == nullptr) return RESULT_FAILURE;
  if (g.r->type == REDIS_REPLY_NIL) return RESULT_NO_RESULTS;
  if (g.r->type != REDIS_REPLY_STRING || g.r->str == nullptr ||
      !detail::wholeTextPair(nullptr, g.r, key, __func__))
    return RESULT_FAILURE;
  return out.bindString(field, g.r->str);
}

GBL::CmnResult RedisClientImplementation::unlink(DDconnection& conn, const char* key) {
  if (key == nullptr) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"UNLINK", key})};
  return g.r != nullptr && g.r->type == REDIS_REPLY_INTEGER ? RESULT_SUCCESS : RESULT_FAILURE;
}

GBL::CmnResult RedisClientImplementation::multi(DDconnection& conn) {
  if (!conn.connected) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"MULTI"})};
  if (!isStatus(g.r, "OK")) return RESULT_FAILURE;
  conn.inTransaction = true;
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::exec(DDconnection& conn) {
  if (!conn.connected) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"EXEC"})};
  conn.inTransaction = false;
  if (g.r == nullptr || g.r->type != REDIS_REPLY_ARRAY) return RESULT_FAILURE;  // error, nil (aborted)
  for (size_t i = 0; i < g.r->elements; ++i) {
    if (g.r->element[i]->type == REDIS_REPLY_ERROR) return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::discard(DDconnection& conn) {
  if (!conn.connected) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"DISCARD"})};
  conn.inTransaction = false;
  return isStatus(g.r, "OK") ? RESULT_SUCCESS : RESULT_FAILURE;
}

GBL::CmnResult RedisClientImplementation::nextEntityCounter(DDconnection& conn, unsigned long& counter) const {
  ReplyGuard g{command(conn, {"INCR", "__ENTITIES"})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_INTEGER) return RESULT_FAILURE;
  counter = static_cast<unsigned long>(g.r->integer);
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out) {
  if (key == nullptr) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"LRANGE", key, "0", "-1"})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_ARRAY) return RESULT_FAILURE;
  if (g.r->elements == 0) return RESULT_NO_RESULTS;
  const size_t markerLength = std::strlen(detail::kListMarker);
  for (size_t i = 0; i < g.r->elements; ++i) {
    const redisReply* item = g.r->element[i];
    if (item == nullptr || item->type != REDIS_REPLY_STRING || item->str == nullptr ||
        !detail::wholeTextPair(nullptr, item, key, __func__))
      return RESULT_FAILURE;
    const std::string text(item->str, item->len);
    const size_t at = text.find(detail::kListMarker);
    if (at == std::string::npos || at == 0 || at + markerLength >= text.size()) return RESULT_FAILURE;
    if (out.bindString(text.substr(at + markerLength).c_str(), text.substr(0, at).c_str()) != RESULT_SUCCESS)
      return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

namespace {

// The cursor of an HSCAN page: its whole text an unsigned 64-bit decimal number, read by the
// common text conversion (a text holding a NUL byte is no number).
bool hscanCursor(const redisReply& item, std::uint64_t& cursor) {
  if (item.str == nullptr) return false;
  const std::string text(item.str, item.len);
  if (text.find('\0') != std::string::npos) return false;
  return String::StringInterface::get().getBase()->stringToUInt64(text.c_str(), 10, &cursor, '\0') ==
         GBL::RESULT_SUCCESS;
}

}  // namespace

GBL::CmnResult RedisClientImplementation::hmatch(DDconnection& conn, const char* key, const char* pattern,
                                                 GBL::KeyValueSet& out) {
  if (key == nullptr || pattern == nullptr || !conn.connected) return RESULT_FAILURE;
  std::string rewritten;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '[' || *p == ']') rewritten += '\\';
    rewritten += *p;
  }
  if (rewritten.size() >= kPathBufferSize - 1) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Failed to rewrite regular expression");
    return RESULT_FAILURE;
  }
  bool empty = true;
  std::string cursor = "0";
  do {
    ReplyGuard g{command(conn, {"HSCAN", key, cursor, "MATCH", rewritten})};
    if (g.r == nullptr) return RESULT_FAILURE;
    const redisReply* r = g.r;
    // The page's checks in the order a reader of the reply meets them: the cursor is read
    // before the result object is looked at.
    const char* problem = nullptr;
    std::uint64_t next = 0;
    if (r->type != REDIS_REPLY_ARRAY) {
      problem = "Invalid reply received from REDIS";
    } else if (r->elements != 2) {
      problem = "HSCAN should return 2 elements";
    } else if (r->element[0]->type != REDIS_REPLY_STRING) {
      problem = "Could not read cursor value from HSCAN reply ";
    } else if (!hscanCursor(*r->element[0], next)) {
      problem = "Cursor value from HSCAN reply is not an integer";
    } else if (r->element[1]->type != REDIS_REPLY_ARRAY) {
      problem = "HSCAN result object MUST be an ARRAY OBJECT";
    } else if (r->element[1]->elements % 2 != 0) {
      problem = "HSCAN ARRAY OBJECT must have even number of items";
    }
    if (problem == nullptr) cursor = std::to_string(next);
    if (problem != nullptr) {
      ENB_LOG_ERROR(LOG_APPL_DATADIST, "%s", problem);
      return RESULT_FAILURE;
    }
    const redisReply* items = r->element[1];
    for (size_t i = 0; i < items->elements; i += 2) {
      if (!detail::wholeTextPair(items->element[i], items->element[i + 1], key, __func__)) {
        return RESULT_FAILURE;
      }
      empty = false;
      if (out.bindString(items->element[i]->str, items->element[i + 1]->str) != RESULT_SUCCESS) return RESULT_FAILURE;
    }
  } while (cursor != "0");
  return empty ? RESULT_NO_RESULTS : RESULT_SUCCESS;
}

// A block of the arena: its header, then its room.
struct RedisClientImplementation::ReplyArena::Block {
  Block* next;
  std::size_t size;  // bytes of room after the header
  std::size_t used;
};

namespace {
constexpr std::size_t kArenaBlockBytes = 8 * 1024;  // room of the first block
constexpr std::size_t kArenaKeptBytes = 64 * 1024;  // a first block up to this size is kept by reset
constexpr std::size_t kArenaAlign = alignof(std::max_align_t);
}  // namespace

RedisClientImplementation::ReplyArena::~ReplyArena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

void* RedisClientImplementation::ReplyArena::allocate(std::size_t bytes) {
  constexpr std::size_t kArenaHeader = (sizeof(Block) + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  const std::size_t rounded = (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  if (rounded < bytes) return nullptr;
  if (blocks_ == nullptr || blocks_->size - blocks_->used < rounded) {
    std::size_t room = blocks_ == nullptr ? kArenaBlockBytes : blocks_->size * 2;
    if (room < rounded) room = rounded;
    if (room > SIZE_MAX - kArenaHeader) return nullptr;
    auto* block = static_cast<Block*>(std::malloc(kArenaHeader + room));
    if (block == nullptr) return nullptr;
    block->next = blocks_;
    block->size = room;
    block->used = 0;
    blocks_ = block;
  }
  char* at = reinterpret_cast<char*>(blocks_) + kArenaHeader + blocks_->used;
  blocks_->used += rounded;
  return at;
}

void RedisClientImplementation::ReplyArena::reset() {
  // The oldest block is the first and smallest: kept when small, the later ones given back.
  Block* keep = nullptr;
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    if (next == nullptr && blocks_->size <= kArenaKeptBytes) {
      keep = blocks_;
      keep->used = 0;
    } else {
      std::free(blocks_);
    }
    blocks_ = next;
  }
  blocks_ = keep;
}

}  // namespace DistributedData
