#pragma once
// The Redis backend of the datastore client (see DataDistribution.h for the key scheme and
// the contracts). Every command goes through hiredis with user text only as arguments.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/distributeddata/DataDistribution.h"

struct redisReply;

namespace DistributedData {

// Severity of an error text (GBL::LogSeverity values).
enum LogSeverity : std::int32_t {
  SEVERITY_EMERGENCY = 1,
  SEVERITY_ALERT = 2,
  SEVERITY_CRITICAL = 3,
  SEVERITY_ERROR = 4,
  SEVERITY_WARNING = 5,
  SEVERITY_NOTICE = 6,
  SEVERITY_INFO = 7,
  SEVERITY_DEBUG = 8,
};

class RedisClientImplementation : public DDImplementationBase {
 public:
  RedisClientImplementation() = default;

  // The process-wide backend (the production implementation of DDImplementationInterface).
  static RedisClientImplementation& get();

  // ---- backend operations (contracts in DataDistribution.h) ----
  ENB_DD_OPERATIONS_A(ENB_DD_OVERRIDE)
  ENB_DD_OPERATIONS_B(ENB_DD_OVERRIDE)
  // hmatch: the fields of hash `key` matching the glob `pattern`: '*' and '?' are
  // wildcards, '\' escapes the next character, '[' and ']' match themselves (escaped
  // here). Scans with HSCAN MATCH page by page. 0 some matched; 5 none (or no hash); 1
  // failure (pattern of 511 characters or more after escaping, a bad reply, a lost
  // server). Pairs bound before a failure stay in `out`.
  // exec: 0 only when EXEC ran the transaction and no queued command failed; 1 for an
  // aborted transaction (nil), an error reply or any failed queued command.

  // ---- settings and connections ----
  // Loads host, port and database from the bootstrap settings and proves them with a test
  // connection (which becomes the thread's idle connection). 0 loaded; 1 otherwise. After a
  // failed attempt the next one makes the bootstrap service read its file again first, so
  // a file fixed while the program runs is used without a restart. Thread-safe.
  GBL::CmnResult bootstrapURL();
  // A new context connected (with time-outs) to the configured database, or null.
  // The caller owns it (redisFree).
  redisContext* getConnection();
  // Forgets the loaded settings, so that the next connection loads them again; cached
  // per-thread connections to the old server are dropped when next used. For the tools and the tests.
  void reloadSettings();
  // How many times the settings were forgotten: data read before a reload may come from
  // another server (caches of records compare it).
  static std::uint64_t settingsReloads();
  // How many times this process reached Redis again after it could not: a connection made
  // after a failed connection or a lost exchange counts once ("Datastore reachable again").
  // Writers of state the process owns compare it: a server that restarted holds what it
  // had saved, not what was written since, nor what could not be written meanwhile.
  // Thread-safe, can't fail.
  static std::uint64_t outageRecoveries();
  // Connect and command time-outs in milliseconds (defaults 2000 and 2000).
  void setTimeouts(unsigned connectMs, unsigned commandMs);
  // The command time-out in milliseconds. Can't fail.
  unsigned commandTimeoutMs() const { return commandMs_.load(); }

  // Stores "<message> : <path>" (cut to 255 characters, then logged as an alert) as the
  // connection's error text and logs it at the severity's level. The shared fallback
  // record is never written.
  void setErrorMessage(DDconnection& conn, LogSeverity severity, const char* message, const char* path) const;

  // ---- building blocks, kept callable ----
  GBL::CmnResult nextEntityCounter(DDconnection& conn, unsigned long& counter) const;
  // Strict creation of one object whose parent must exist (atomic).
  GBL::CmnResult addObjectInRelation(DDconnection& conn, Namespace ns, const char* path,
                                     const GBL::KeyValueSet& fields) const;
  // 0 when the object at path is absent (mustBeNew) or present (!mustBeNew); else 1.
  GBL::CmnResult verifyRelationalConstraints(DDconnection& conn, Namespace ns, const char* path,
                                             bool mustBeNew) const;
  GBL::CmnResult removeObjectInRelation(DDconnection& conn, const char* pathKey, const GBL::KeyValueSet& ref) const;
  GBL::CmnResult removeHashField(DDconnection& conn, const char* key, const char* field) const;
  GBL::CmnResult addToChildList(DDconnection& conn, const char* parentKey, const char* member) const;
  GBL::CmnResult removeFromChildList(DDconnection& conn, const char* parentKey, const char* member) const;
  GBL::CmnResult getNextPathToChild(DDconnection& conn, const char* key, char* out, unsigned long outSize) const;
  GBL::CmnResult deleteChildren(DDconnection& conn, Namespace ns, const char* key);
  GBL::CmnResult getParentKey(DDconnection& conn, Namespace ns, const char* childPath, char* out,
                              unsigned long outSize) const;
  GBL::CmnResult storeListElement(DDconnection& conn, Namespace ns, const char* value, const char* path) const;
  GBL::CmnResult removeListElement(DDconnection& conn, Namespace ns, const char* value, const char* path) const;

  // Sends one command (argv; user text only as arguments). Null when no reply came
  // (conn.transportError then says why) or the connection has no context. The caller
  // frees the reply. Reconnects first when the context is broken and no transaction is
  // open. Counts every exchange in roundTrips() and its time in exchangeNanoseconds().
  // After sending, the thread watches the socket for the answer for a short bounded while
  // (150 us) before its read may sleep: an answer that comes meanwhile costs no wake-up.
  redisReply* command(DDconnection& conn, const std::vector<std::string>& argv) const;
  // One command's arguments and their lengths (binary-safe).
  struct Command {
    int argc;
    const char** argv;
    const size_t* lens;
  };
  // The `n` commands of `list` in one write and their `n` replies, in order, into `replies`
  // (one exchange, counted and watched for as command() does; `name` names the request in
  // the line of a failed one). False, with no reply left to free, when not all came back.
  bool commands(DDconnection& conn, const Command* list, std::size_t n, redisReply** replies, const char* name) const;
  // Appends `command` in the protocol's form to `wire` (for exchangeFormatted). Can't fail.
  static void appendCommand(std::string& wire, const Command& command);

  // Room for the replies of one exchange: handed out from a few blocks and given back all at
  // once, where the client library would make one allocation per reply and per text and one
  // free for each of them (on a record of five fields read in a transaction, 29 allocations
  // and frees: more of the client's work than the rest of the read). One thread at a time.
  class ReplyArena {
   public:
    ReplyArena() = default;
    ~ReplyArena();
    ReplyArena(const ReplyArena&) = delete;
    ReplyArena& operator=(const ReplyArena&) = delete;
    // `bytes` of memory aligned for any reply object, or null when no memory is left.
    void* allocate(std::size_t bytes);
    // Gives back everything handed out; keeps the first block when it is small.
    void reset();

   private:
    struct Block;
    Block* blocks_ = nullptr;  // newest first
  };
  // The `n` commands of `wire`, already in the protocol's form (appendCommand), in one write
  // and their `n` replies, in order, into `replies`, as commands() does, except that the
  // replies are built in `arena` (reset first): they stay valid until its next reset and are
  // never freed one by one. False, with nothing to free, when not all came back.
  bool exchangeFormatted(DDconnection& conn, const std::string& wire, std::size_t n, redisReply** replies,
                         ReplyArena& arena, const char* name) const;
  // Exchanges with Redis made by this process so far (for benchmarks).
  static std::uint64_t roundTrips();
  // The time those exchanges took, from the command's send to its whole reply, summed over
  // every thread (monotonic clock; for benchmarks).
  static std::uint64_t exchangeNanoseconds();

 private:
  struct Settings {
    std::string host;
    std::uint16_t port = 6379;
    std::uint16_t database = 0;
    std::uint64_t generation = 1;
  };
  Settings settings() const;
  // Why connectTo gave no context.
  enum class ConnectFailure { kNone, kNoContext, kUnreachable, kDatabaseRefused };
  // A new context on the settings' server with its database selected, or null with `why`
  // (and `failure` saying whether the client library gave no context at all, the server
  // could not be reached, or it refused the database). `announce` logs the connection's
  // lines ("Failed to connect to REDIS server at %s", "Successfully connected to REDIS
  // server %s", "Cold not select %u", "Successfully selected DB instance %u"); the test
  // connection of bootstrapURL is quiet. The lines name `operation`, the public step they
  // belong to ("getConnection").
  redisContext* connectTo(const Settings& s, std::string& why, bool announce, const char* operation,
                          ConnectFailure* failure = nullptr) const;
  // Loads the settings when they are not yet: true when loaded, with "Successfully loaded
  // bootstrap config, DDS is @ %s:%u" after a load, or "Failed to connect to %s:%u", both
  // written as lines of getConnection, whose first step this is.
  bool ensureLoaded();
  static Settings bootstrapAddress(Settings s);
  redisContext* acquireContext(std::uint64_t& generation);
  void giveBackContext(DDconnection& conn);
  GBL::CmnResult ensurePath(DDconnection& conn, Namespace ns, const char* path, bool strict,
                            const GBL::KeyValueSet* fields, GBL::KeyValueSet* instances, const char* caller) const;
  GBL::CmnResult deleteOne(DDconnection& conn, Namespace ns, const char* path, int depth);
  // commands() and exchangeFormatted(): the context made ready, the exchange counted.
  bool exchangeWire(DDconnection& conn, const char* wire, std::size_t size, std::size_t n, redisReply** replies,
                    ReplyArena* arena, const char* name) const;

  mutable std::mutex settingsLock_;
  Settings settings_;
  std::atomic<bool> loaded_{false};
  bool loadFailed_ = false;  // guarded by settingsLock_
  std::atomic<unsigned> connectMs_{2000};
  std::atomic<unsigned> commandMs_{2000};
};

namespace detail {
// True for a string reply whose text holds no NUL byte. Values are bound as C strings, so
// a value "12\0999" would read as "12": such a reply fails the read instead. Can't fail.
bool isWholeText(const redisReply* r);
// True for a stored text every read takes as it is: isWholeText, and at most the 51,200
// bytes a text of the string service holds (the object read binds its fields there, so a
// longer one fails that read; the batch read refuses it alike). Can't fail.
bool isReadableText(const redisReply* r);
// isWholeText for both, else logs "Datastore reply for <key> holds a NUL byte: read refused"
// as a line of `operation`, the read that refuses it, and returns false.
bool wholeTextPair(const redisReply* field, const redisReply* value, const char* key, const char* operation);
}  // namespace detail

}  // namespace DistributedData
