// Redis backend: the object store (creation, read, update, deletion, child lists, list
// elements) and the instance search. Every step that must see and change the store at one
// moment is one Lua script, which Redis runs atomically.

#include <hiredis/hiredis.h>

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/PathInternal.h"
#include "framework/distributeddata/RedisClient.h"
#include "framework/distributeddata/ScriptInternal.h"
#include "framework/system/string/SysString.h"

namespace DistributedData {

using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;
using LoggingUtils::LOG_APPL_DATADIST;

namespace {

// Find or create every level of a path; strict mode requires every ancestor and refuses an
// existing object. ARGV: mode, level count L, then per level {path key, filtered path,
// entity key prefix "<ns>::<name>##", list key or ""}, then the field/value pairs written
// into the last object. Returns {0, 0, e1, created1, ..., eL, createdL}, or {1, i} (level i
// missing, strict) or {2, L} (object exists, strict). A step on a key of another type
// stops the walk as the step of level i that failed: {3, i} its lookup, {4, i} the entity
// counter, {5, i, e, parent} its parent's child list, {6, i, e} its list-element list. A new
// object joins its parent's child list, then its path key, then its YANG list, so that a
// failed step leaves what the steps before it wrote.
constexpr const char* kEnsureScript = R"lua(
local strict = ARGV[1] == 'strict'
local L = tonumber(ARGV[2])
local out = {0, 0}
local parent = ''
local e
local function failed(r) return type(r) == 'table' and r.err ~= nil end
for i = 1, L do
  local b = 3 + (i - 1) * 4
  local pk, fp, prefix, lk = ARGV[b], ARGV[b + 1], ARGV[b + 2], ARGV[b + 3]
  e = redis.pcall('HGET', pk, fp)
  if failed(e) then return {3, i} end
  local created = 0
  if e then
    if strict and i == L then return {2, i} end
  else
    if strict and i < L then return {1, i} end
    local n = redis.pcall('INCR', '__ENTITIES')
    if failed(n) then return {4, i} end
    e = prefix .. string.format('%d', n)
    if parent ~= '' and failed(redis.pcall('RPUSH', parent .. '::CHILDLIST', fp)) then return {5, i, e, parent} end
    redis.call('HSET', pk, fp, e)
    if lk ~= '' and failed(redis.pcall('RPUSH', lk, e .. '@XPATH=' .. fp)) then return {6, i, e} end
    created = 1
  end
  out[#out + 1] = e
  out[#out + 1] = created
  parent = e
end
for j = 3 + L * 4, #ARGV, 1000 do
  redis.call('HSET', e, unpack(ARGV, j, math.min(j + 999, #ARGV)))
end
return out
)lua";

// ARGV: path key, filtered path. {0} absent, {1, e, {field, value, ...}}, {2, e} the entity
// is no hash. A path key of another type fails the script (the lookup failed).
// Every script but the ensure script answers its status first (where it names the object,
// its entity comes next); the read script's fields come third.
constexpr std::size_t kReplyStatusAt = 0;
constexpr std::size_t kReplyFieldsAt = 2;
constexpr long long kReadAbsent = 0;
constexpr long long kReadUnreadable = 2;
constexpr long long kUpdateMerged = 1;
constexpr long long kUpdateRefused = 2;
constexpr std::size_t kReplyEntityAt = 1;
constexpr long long kRemoveGone = 0;
constexpr long long kRemoveDone = 3;
// Flagged no-writes, so that Redis runs it while it pauses writes (CLIENT PAUSE ... WRITE,
// as its own FAILOVER does): a read never waits for the writes to resume.
constexpr const char* kReadScript = R"lua(#!lua flags=no-writes
local e = redis.call('HGET', ARGV[1], ARGV[2])
if not e then return {0} end
local f = redis.pcall('HGETALL', e)
if f.err then return {2, e} end
return {1, e, f}
)lua";

// ARGV: path key, filtered path, field/value pairs. {0} absent, {1, e} merged, {2, e} the
// entity refused the write (no hash). A path key of another type fails the script (the
// lookup failed). Fields go in chunks of 500 pairs: Lua's unpack cannot spread thousands of
// values at once.
constexpr const char* kUpdateScript = R"lua(
local e = redis.call('HGET', ARGV[1], ARGV[2])
if not e then return {0} end
for j = 3, #ARGV, 1000 do
  local r = redis.pcall('HSET', e, unpack(ARGV, j, math.min(j + 999, #ARGV)))
  if type(r) == 'table' and r.err then return {2, e} end
end
return {1, e}
)lua";

// ARGV: path key, filtered path, expected entity key, parent path key, parent filtered
// path ('' for a top node), list key (''). {0} already gone, {1, e} replaced by another
// object, {2} has children, {3} removed with its memberships.
constexpr const char* kRemoveScript = R"lua(
local e = redis.call('HGET', ARGV[1], ARGV[2])
if not e then return {0} end
if e ~= ARGV[3] then return {1, e} end
if redis.call('LLEN', e .. '::CHILDLIST') > 0 then return {2} end
redis.call('HDEL', ARGV[1], ARGV[2])
redis.call('UNLINK', e)
if ARGV[5] ~= '' then
  local p = redis.call('HGET', ARGV[4], ARGV[5])
  if p then redis.call('LREM', p .. '::CHILDLIST', 0, ARGV[2]) end
end
if ARGV[6] ~= '' then redis.call('LREM', ARGV[6], 0, e .. '@XPATH=' .. ARGV[2]) end
return {3}
)lua";

// ARGV: path key, filtered path, child list key, item as stored. Drops the item only while
// no object exists at its path: {1} dropped, {0} the object exists (again).
constexpr const char* kDropStaleScript = R"lua(
if redis.call('HGET', ARGV[1], ARGV[2]) then return {0} end
redis.call('LREM', ARGV[3], 0, ARGV[4])
return {1}
)lua";

constexpr std::size_t kChildListKeySize = 128;

// SHA1 digests of the scripts, as Redis reported them on SCRIPT LOAD.
std::mutex shaLock;
std::map<const char*, std::string> shas;

std::string knownSha(const char* body) {
  std::lock_guard<std::mutex> guard(shaLock);
  auto it = shas.find(body);
  return it == shas.end() ? std::string() : it->second;
}

// Runs one of the scripts above with its arguments (no keys declared): by digest
// (EVALSHA) once Redis has reported it, else by its text (EVAL, which also caches it on the
// server). A server that lost its script cache (a restart) gets the text again. Returns
// what command() returns.
redisReply* evalScript(const RedisClientImplementation& backend, DDconnection& conn, const char* script,
                       const std::vector<std::string>& args) {
  std::string sha = knownSha(script);
  if (sha.empty()) {
    redisReply* loaded = backend.command(conn, {"SCRIPT", "LOAD", script});
    if (loaded == nullptr) return nullptr;  // no server: do not wait a second time
    if (loaded->type == REDIS_REPLY_STRING) {
      sha.assign(loaded->str, loaded->len);
      std::lock_guard<std::mutex> guard(shaLock);
      shas[script] = sha;
    }
    freeReplyObject(loaded);
  }
  std::vector<std::string> argv{"EVALSHA", sha, "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!sha.empty()) {
    redisReply* r = backend.command(conn, argv);
    const bool missing = r != nullptr && r->type == REDIS_REPLY_ERROR && r->str != nullptr &&
                         std::strncmp(r->str, "NOSCRIPT", 8) == 0;
    if (!missing) return r;
    freeReplyObject(r);
  }
  argv[0] = "EVAL";
  argv[1] = script;
  return backend.command(conn, argv);
}
constexpr int kMaxDeleteAttempts = 50;

struct ReplyGuard {
  redisReply* r;
  ~ReplyGuard() {
    if (r != nullptr) freeReplyObject(r);
  }
};

bool isArray(const redisReply* r, size_t minElements) {
  return r != nullptr && r->type == REDIS_REPLY_ARRAY && r->elements >= minElements;
}

long long intAt(const redisReply* r, size_t i) {
  return r->element[i]->type == REDIS_REPLY_INTEGER ? r->element[i]->integer : -1;
}

std::string strAt(const redisReply* r, size_t i) {
  const redisReply* e = r->element[i];
  return e->type == REDIS_REPLY_STRING && e->str != nullptr ? std::string(e->str, e->len) : std::string();
}

// The keys of the object at a path.
struct Target {
  std::vector<detail::Level> levels;
  std::string pathKey;
  const detail::Level& last() const { return levels.back(); }
};

enum class TargetError { kNone, kPath, kKey };

TargetError resolve(Namespace ns, const char* path, Target& t) {
  if (path == nullptr || !Bootstrap::isValidInstanceToken(ns) || !detail::buildLevels(path, t.levels))
    return TargetError::kPath;
  if (!detail::joinKey(ns, t.last().schema, t.pathKey)) return TargetError::kKey;
  return TargetError::kNone;
}

// Resolves `path` into `t`. When it cannot, sets the connection's error (SEVERITY_ERROR, on
// the path) to `unreadable` for a path or namespace that does not read, or to `unkeyed` when
// no key can be made for it (on the filtered path when `unkeyedOnFiltered`), and gives false.
bool resolveOrReport(RedisClientImplementation const& client, DDconnection& conn, Namespace ns, const char* path,
                     Target& t, const char* unreadable, const char* unkeyed, bool unkeyedOnFiltered = false) {
  const TargetError te = resolve(ns, path, t);
  if (te == TargetError::kNone) return true;
  if (te == TargetError::kPath) {
    client.setErrorMessage(conn, SEVERITY_ERROR, unreadable, path ? path : "");
  } else {
    const bool filtered = unkeyedOnFiltered && !t.levels.empty();
    client.setErrorMessage(conn, SEVERITY_ERROR, unkeyed, filtered ? t.last().filtered.c_str() : path);
  }
  return false;
}

// Where the last element of `path` starts: the position of its last '/' outside predicates
// and their quotes (a key value may hold a '/'). Where brackets or quotes do not balance, the
// last '/' of all, whose parent part then fails to read.
std::size_t lastSeparator(const char* path) {
  std::size_t last = std::string::npos;
  std::size_t lastAny = std::string::npos;
  bool inside = false;
  char quote = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    const char c = path[i];
    if (c == '/') lastAny = i;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (inside && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == '[') {
      inside = true;
    } else if (c == ']') {
      inside = false;
    } else if (c == '/' && !inside) {
      last = i;
    }
  }
  const bool balanced = !inside && quote == 0;
  const std::size_t cut = balanced ? last : lastAny;
  return cut == std::string::npos ? 0 : cut;
}

std::string childListKey(const std::string& entityKey) { return entityKey + detail::kChildListSuffix; }

// "<ns>::<list path>::LIST" or "" for a level that is no list entry.
bool listKeyOf(Namespace ns, const detail::Level& l, std::string& key) {
  key.clear();
  if (!l.listEntry) return true;
  return detail::joinKey(ns, l.listPath + detail::kListSuffix, key);
}

bool appendFields(const GBL::KeyValueSet& fields, std::vector<std::string>& argv) {
  for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
    if (fields.getKey(i) == nullptr || fields.getValue(i) == nullptr) return false;
    argv.emplace_back(fields.getKey(i));
    argv.emplace_back(fields.getValue(i));
  }
  return true;
}

}  // namespace

namespace {

// The ensure script's arguments: the mode and the level count, then four per level.
constexpr std::size_t kEnsureArgsPerLevel = 4;
// The ensure script's reply (see kEnsureScript): a status and the level it names, then two
// elements per level, the entity name and whether the script created it.
constexpr std::size_t kEnsureStatusAt = 0;
constexpr std::size_t kEnsureLevelAt = 1;  // 1-based, for statuses 1 and 2
constexpr std::size_t kEnsureFirstLevelAt = 2;
constexpr long long kEnsureDone = 0;
constexpr long long kEnsureParentMissing = 1;  // strict: a level before the last is absent
constexpr long long kEnsureAlreadyExists = 2;  // strict: the last level is present
constexpr long long kEnsureLookupFailed = 3;   // a path key of another type
constexpr long long kEnsureCounterFailed = 4;  // the entity counter is no integer
constexpr long long kEnsureChildListFailed = 5;
constexpr long long kEnsureListFailed = 6;
constexpr std::size_t kEnsureFailedEntityAt = 2;  // statuses 5 and 6: the new entity key
constexpr std::size_t kEnsureFailedParentAt = 3;  // status 5: the parent's entity key
std::size_t ensureEntityAt(std::size_t level) { return kEnsureFirstLevelAt + 2 * level; }
std::size_t ensureCreatedAt(std::size_t level) { return ensureEntityAt(level) + 1; }
// Room in a 128-byte child-list key for the entity counter (up to 20 digits).
constexpr std::size_t kEntityCounterDigits = 20;

// The ensure script's arguments for the levels of `t` (and the fields to write into the last
// one). False after the connection's error message when a key cannot be made.
bool ensureArguments(const RedisClientImplementation& client, DDconnection& conn, Namespace ns, const char* path,
                     bool strict, const GBL::KeyValueSet* fields, const Target& t, std::vector<std::string>& argv) {
  argv = {strict ? "strict" : "nx", std::to_string(t.levels.size())};
  argv.reserve(2 + kEnsureArgsPerLevel * t.levels.size());
  for (const auto& l : t.levels) {
    std::string pk;
    std::string lk;
    const std::string prefix = std::string(ns) + "::" + l.name + detail::kEntitySeparator;
    if (!detail::joinKey(ns, l.schema, pk) || !listKeyOf(ns, l, lk)) {
      client.setErrorMessage(conn, SEVERITY_ERROR, "Internal error while handling", path);
      return false;
    }
    if (prefix.size() + kEntityCounterDigits + std::strlen(detail::kChildListSuffix) >= kChildListKeySize) {
      client.setErrorMessage(conn, SEVERITY_ERROR, "Could not create entity name (Internal Error)",
                             l.filtered.c_str());
      return false;
    }
    argv.insert(argv.end(), {pk, l.filtered, prefix, lk});
  }
  if (fields != nullptr && !appendFields(*fields, argv)) {
    client.setErrorMessage(conn, SEVERITY_ERROR, "Failed to update entity in datastore", path);
    return false;
  }
  return true;
}

// The operation whose creation checks every ancestor and the new object first, telling each
// check as verifyRelationalConstraints does.
constexpr const char* kCheckedCreation = "addObject";

// The relation checks of levels [0, end) that found their object: each a located ancestor.
void logLocatedAncestors(const Target& t, std::size_t end) {
  for (std::size_t i = 0; i < end && i < t.levels.size(); ++i) {
    ENB_LOG_AS("verifyRelationalConstraints", LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
               "Located partial path %s", t.levels[i].filtered.c_str());
  }
}

// The refusal of the relation check at `level`: its ancestor is missing or the new object
// exists, with the relation (path key) it looked in.
void logRefusedCheck(Namespace ns, const detail::Level& level, bool parentMissing) {
  std::string relation;
  (void)detail::joinKey(ns, level.schema, relation);  // made once already for the script
  if (parentMissing) {
    ENB_LOG_AS("verifyRelationalConstraints", LOG_APPL_DATADIST, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Could not locate partial path %s in relation <%s>", level.filtered.c_str(), relation.c_str());
  } else {
    ENB_LOG_AS("verifyRelationalConstraints", LOG_APPL_DATADIST, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "There is already an object associated with <%s> in relation %s", level.filtered.c_str(),
               relation.c_str());
  }
}

// A step of the script that failed on a key of another type (statuses 3 to 6), told as the
// step that failed tells it: the write of the object at `index` (named by the path of a
// strict creation, by the level's filtered path for the levels that find-or-create makes). A failed lookup is the relation check of a checked creation; find-or-create
// reports it only by its result, as it does for any failed instance read. Always false.
bool reportFailedStep(const RedisClientImplementation& client, DDconnection& conn, const redisReply* r,
                      const Target& t, std::size_t index, const char* path, bool strict, bool checked,
                      long long status) {
  const detail::Level& level = t.levels[index];
  const char* named = strict && index + 1 == t.levels.size() ? path : level.filtered.c_str();
  const std::string entity = r->elements > kEnsureFailedEntityAt ? strAt(r, kEnsureFailedEntityAt) : std::string();
  if (status == kEnsureLookupFailed) {
    if (checked) {
      logLocatedAncestors(t, index);
      client.setErrorMessage(conn, SEVERITY_ERROR, "Something went wrong verifying relational constraints for path ",
                             named);
    }
    return false;
  }
  if (status == kEnsureCounterFailed) {
    client.setErrorMessage(conn, SEVERITY_ERROR, "Could not get nextEntity Counter (Internal Error)",
                           level.filtered.c_str());
  } else if (status == kEnsureChildListFailed) {
    const std::string parent = r->elements > kEnsureFailedParentAt ? strAt(r, kEnsureFailedParentAt) : std::string();
    ENB_LOG_AS("addToChildList", LOG_APPL_DATADIST, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Failed to add member %s to childset %s", level.filtered.c_str(), parent.c_str());
    client.setErrorMessage(conn, SEVERITY_ERROR, "Could not add child to childlist", level.filtered.c_str());
  } else {
    // The list's name: its key without the namespace.
    const std::string list = level.listPath + detail::kListSuffix;
    ENB_LOG_AS("storeListElement", LOG_APPL_DATADIST, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Failed to add list element %s to list %s", entity.c_str(), list.c_str());
    client.setErrorMessage(conn, SEVERITY_ERROR, "Failed to store list node in list (internal error)", named);
  }
  return false;
}

// True when the script created every level it had to; else false after the connection's
// error message (a missing parent or an existing object as warnings). A checked creation
// also tells its relation checks.
bool ensureSucceeded(const RedisClientImplementation& client, DDconnection& conn, Namespace ns, const redisReply* r,
                     const Target& t, const char* path, bool strict, const char* caller) {
  const bool checked = std::strcmp(caller, kCheckedCreation) == 0;
  if (!isArray(r, kEnsureFirstLevelAt)) {
    if (r != nullptr && r->type == REDIS_REPLY_ERROR) {
      ENB_LOG_AS(caller, LOG_APPL_DATADIST, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s: %s", caller,
                 r->str ? r->str : "script error");
    }
    client.setErrorMessage(conn, SEVERITY_ERROR, "Could not store entity (Internal Error)", path);
    return false;
  }
  const long long status = intAt(r, kEnsureStatusAt);
  if (status == kEnsureParentMissing || status == kEnsureAlreadyExists) {
    const auto level = static_cast<std::size_t>(intAt(r, kEnsureLevelAt));
    const std::size_t index = level >= 1 && level <= t.levels.size() ? level - 1 : 0;
    const bool parentMissing = status == kEnsureParentMissing;
    if (checked) logLocatedAncestors(t, index);
    client.setErrorMessage(conn, SEVERITY_WARNING,
                           parentMissing ? "Could not locate partial path : " : "The following path already exists",
                           t.levels[index].filtered.c_str());
    if (checked) logRefusedCheck(ns, t.levels[index], parentMissing);
    return false;
  }
  if (status >= kEnsureLookupFailed && status <= kEnsureListFailed) {
    const auto level = static_cast<std::size_t>(intAt(r, kEnsureLevelAt));
    if (level >= 1 && level <= t.levels.size()) {
      return reportFailedStep(client, conn, r, t, level - 1, path, strict, checked, status);
    }
  }
  if (status != kEnsureDone || r->elements != ensureEntityAt(t.levels.size())) {
    client.setErrorMessage(conn, SEVERITY_ERROR, "Could not store entity (Internal Error)", path);
    return false;
  }
  if (checked) {
    logLocatedAncestors(t, t.levels.size() - 1);
    ENB_LOG_AS("verifyRelationalConstraints", LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
               "%s does not yet exists which is perfectly normal for addObject", t.last().filtered.c_str());
  }
  return true;
}

// One line for each level the script created, written as a line of the creation that made
// it: addObjectInRelation for a strict creation (only when it wrote fields into the new
// object: one created bare is not told), createObjectNX otherwise.
void logCreatedLevels(const redisReply* r, const Target& t, bool strict, bool wroteFields, const char* path) {
  for (std::size_t i = 0; i < t.levels.size(); ++i) {
    if (intAt(r, ensureCreatedAt(i)) != 1) continue;
    if (strict) {
      if (!wroteFields) continue;
      ENB_LOG_AS("addObjectInRelation", LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
                 "Successfully added object %s for path %s", strAt(r, ensureEntityAt(i)).c_str(), path);
    } else {
      ENB_LOG_AS("createObjectNX", LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
                 "Successfully created non existing path %s for writing %s", t.levels[i].filtered.c_str(), path);
    }
  }
}

}  // namespace

GBL::CmnResult RedisClientImplementation::ensurePath(DDconnection& conn, Namespace ns, const char* path, bool strict,
                                                     const GBL::KeyValueSet* fields, GBL::KeyValueSet* instances,
                                                     const char* caller) const {
  Target t;
  // A strict creation names a path it cannot key by its filtered form, find-or-create by the path.
  const char* unreadable = strict ? "Could not get clear path from namespaces" : "createObjectNX could not filter path";
  const char* unkeyed = strict ? "Could not get instanceHash for" : "Internal error while handling";
  if (!resolveOrReport(*this, conn, ns, path, t, unreadable, unkeyed, strict)) return RESULT_FAILURE;
  std::vector<std::string> argv;
  if (!ensureArguments(*this, conn, ns, path, strict, fields, t, argv)) return RESULT_FAILURE;
  ReplyGuard g{evalScript(*this, conn, kEnsureScript, argv)};
  if (!ensureSucceeded(*this, conn, ns, g.r, t, path, strict, caller)) return RESULT_FAILURE;
  logCreatedLevels(g.r, t, strict, fields != nullptr && fields->getSize() > 0, path);
  if (instances != nullptr) {
    (void)instances->clear();
    const std::string entity = strAt(g.r, ensureEntityAt(t.levels.size() - 1));
    if (instances->bindString(t.last().filtered.c_str(), entity.c_str()) != RESULT_SUCCESS) {
      setErrorMessage(conn, SEVERITY_ERROR, "Could not bind path to object (Internal Error)", t.last().filtered.c_str());
      return RESULT_FAILURE;
    }
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::addObject(DDconnection& conn, Namespace ns, const char* path,
                                                    const GBL::KeyValueSet& fields) {
  return ensurePath(conn, ns, path, true, fields.getSize() > 0 ? &fields : nullptr, nullptr, kCheckedCreation);
}

GBL::CmnResult RedisClientImplementation::addObjectInRelation(DDconnection& conn, Namespace ns, const char* path,
                                                              const GBL::KeyValueSet& fields) const {
  return ensurePath(conn, ns, path, true, fields.getSize() > 0 ? &fields : nullptr, nullptr, "addObjectInRelation");
}

GBL::CmnResult RedisClientImplementation::createObjectNX(DDconnection& conn, Namespace ns, const char* path,
                                                         GBL::KeyValueSet& instances) {
  return ensurePath(conn, ns, path, false, nullptr, &instances, "createObjectNX");
}

GBL::CmnResult RedisClientImplementation::storeObject(DDconnection& conn, Namespace ns, const char* path,
                                                      const GBL::KeyValueSet& fields) {
  if (fields.getSize() == 0) {
    setErrorMessage(conn, SEVERITY_ERROR, "Failed to update entity in datastore", path ? path : "");
    return RESULT_FAILURE;
  }
  return ensurePath(conn, ns, path, false, &fields, nullptr, "storeObject");
}

GBL::CmnResult RedisClientImplementation::verifyRelationalConstraints(DDconnection& conn, Namespace ns,
                                                                      const char* path, bool mustBeNew) const {
  Target t;
  const TargetError te = resolve(ns, path, t);
  if (te == TargetError::kPath) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Could not get clear path %s from namespaces", path ? path : "");
    return RESULT_FAILURE;
  }
  const char* filtered = t.levels.empty() ? "" : t.last().filtered.c_str();
  if (te != TargetError::kNone) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Could not get relation from path %s", filtered);
    return RESULT_FAILURE;
  }
  ReplyGuard g{command(conn, {"HGET", t.pathKey, t.last().filtered})};
  if (g.r == nullptr || (g.r->type != REDIS_REPLY_NIL && g.r->type != REDIS_REPLY_STRING)) {
    setErrorMessage(conn, SEVERITY_ERROR, "Something went wrong verifying relational constraints for path ", path);
    return RESULT_FAILURE;
  }
  const bool present = g.r->type == REDIS_REPLY_STRING;
  if (mustBeNew && present) {
    setErrorMessage(conn, SEVERITY_WARNING, "The following path already exists", filtered);
    ENB_LOG_WARN(LOG_APPL_DATADIST, "There is already an object associated with <%s> in relation %s", filtered,
                 t.pathKey.c_str());
    return RESULT_FAILURE;
  }
  if (!mustBeNew && !present) {
    setErrorMessage(conn, SEVERITY_WARNING, "Could not locate partial path : ", filtered);
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Could not locate partial path %s in relation <%s>", filtered, t.pathKey.c_str());
    return RESULT_FAILURE;
  }
  if (mustBeNew) {
    ENB_LOG_DEBUG(LOG_APPL_DATADIST, "%s does not yet exists which is perfectly normal for addObject", filtered);
  } else {
    ENB_LOG_DEBUG(LOG_APPL_DATADIST, "Located partial path %s", filtered);
  }
  return RESULT_SUCCESS;
}

namespace {

// Where each object path was last read: its keys and the entity it named, a guess that
// spares a later read of the same path the path's parsing and the script. The read sends the
// guessed entity's HGETALL and then the path's HGET in one exchange, and takes the fields only
// when the path names that entity right after they were read (an entity without fields is
// read by the script), so a stale guess costs the script's read after it and never gives
// another object's fields. Redis runs the script's two
// calls at several times the cost of the two commands (6.6 against about 1 us of the server's
// time for a record of five fields), which with client and server on one processor is most of
// a read's time above a plain HGETALL; a transaction around the two (MULTI, EXEC) cost two
// further commands and three further replies. The guess keeps the two commands in the
// protocol's form, written as they are; their replies are built in the reading thread's arena.
// At most kMostGuesses paths are kept (all forgotten when full).
struct Guess {
  std::string pathKey;
  std::string filtered;
  std::string entity;
  std::string request;  // HGETALL entity, HGET pathKey filtered
};

void formatGuessedRead(Guess& guess) {
  const char* read[] = {"HGETALL", guess.entity.data()};
  const size_t readLens[] = {7, guess.entity.size()};
  const char* lookup[] = {"HGET", guess.pathKey.data(), guess.filtered.data()};
  const size_t lookupLens[] = {4, guess.pathKey.size(), guess.filtered.size()};
  guess.request.clear();
  RedisClientImplementation::appendCommand(guess.request, {2, read, readLens});
  RedisClientImplementation::appendCommand(guess.request, {3, lookup, lookupLens});
}

class EntityGuesses {
 public:
  // Copies the guess into `out`, whose strings keep their room from one read to the next.
  bool find(const std::string& path, Guess& out) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = byPath_.find(path);
    if (it == byPath_.end()) return false;
    out.pathKey.assign(it->second.pathKey);
    out.filtered.assign(it->second.filtered);
    out.entity.assign(it->second.entity);
    out.request.assign(it->second.request);
    return true;
  }
  void keep(const std::string& path, const Guess& guess) {
    std::lock_guard<std::mutex> guard(lock_);
    if (byPath_.size() >= kMostGuesses && byPath_.find(path) == byPath_.end()) byPath_.clear();
    byPath_[path] = guess;
  }
  void forget(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    byPath_.erase(path);
  }

 private:
  static constexpr std::size_t kMostGuesses = 4096;
  std::mutex lock_;
  std::unordered_map<std::string, Guess> byPath_;
};

EntityGuesses& entityGuesses() {
  static EntityGuesses* guesses = new EntityGuesses();  // outlives every thread that reads
  return *guesses;
}

// The guesses' key of a read, written into `key` (its room kept from one read to the next):
// the namespace and the path as given, a NUL between them, which neither holds.
void guessKey(Namespace ns, const char* path, std::string& key) {
  key.assign(ns);
  key.push_back('\0');
  key.append(path);
}

// What the guessed read of an object found.
enum class GuessedRead {
  kFields,      // the path names the guessed entity: `fields` is its HGETALL reply
  kAbsent,      // no object at the path
  kLookupFailed,
  kUnreadable,  // the entity is no hash
  kElsewhere,   // the path names another entity: read again
  kNoAnswer,
};

GuessedRead readGuessed(const RedisClientImplementation& client, DDconnection& conn, const Guess& guess,
                        RedisClientImplementation::ReplyArena& arena, const redisReply*& fields) {
  redisReply* replies[2] = {nullptr, nullptr};
  if (!client.exchangeFormatted(conn, guess.request, 2, replies, arena, "HGET")) return GuessedRead::kNoAnswer;
  const redisReply* entity = replies[1];
  if (entity == nullptr || replies[0] == nullptr) return GuessedRead::kNoAnswer;
  if (entity->type == REDIS_REPLY_NIL) return GuessedRead::kAbsent;
  if (entity->type != REDIS_REPLY_STRING) return GuessedRead::kLookupFailed;
  if (entity->len != guess.entity.size() || std::memcmp(entity->str, guess.entity.data(), entity->len) != 0) {
    return GuessedRead::kElsewhere;
  }
  fields = replies[0];
  // No fields: the entity may have gone and come again between the two commands; the script
  // reads the path whole.
  if (fields->type == REDIS_REPLY_ARRAY && fields->elements == 0) return GuessedRead::kElsewhere;
  return fields->type == REDIS_REPLY_ARRAY && fields->elements % 2 == 0 ? GuessedRead::kFields
                                                                        : GuessedRead::kUnreadable;
}

// The reading threads' reusable room: the guesses' key, the guess read and its replies.
struct ReadRoom {
  std::string key;
  Guess guess;
  RedisClientImplementation::ReplyArena arena;
};

}  // namespace

GBL::CmnResult RedisClientImplementation::getObject(DDconnection& conn, Namespace ns, const char* path,
                                                    GBL::KeyValueSet& fields) {
  thread_local ReadRoom room;
  std::string& key = room.key;
  Guess& guess = room.guess;
  bool guessed = false;
  if (path != nullptr && !conn.inTransaction) {
    guessKey(ns, path, key);
    guessed = entityGuesses().find(key, guess);
  }
  if (!guessed) {
    Target t;
    if (!resolveOrReport(*this, conn, ns, path, t, "Internal error while handling",
                         "Unable to find relation for path")) {
      return RESULT_FAILURE;
    }
    guess.pathKey = std::move(t.pathKey);
    guess.filtered = t.last().filtered;
  }
  ReplyGuard g{nullptr};
  const redisReply* pairs = nullptr;
  GuessedRead read = guessed ? readGuessed(*this, conn, guess, room.arena, pairs) : GuessedRead::kElsewhere;
  if (read == GuessedRead::kElsewhere) {
    g.r = evalScript(*this, conn, kReadScript, {guess.pathKey, guess.filtered});
    if (!isArray(g.r, 1)) {
      read = GuessedRead::kLookupFailed;
    } else if (intAt(g.r, kReplyStatusAt) == kReadAbsent) {
      read = GuessedRead::kAbsent;
    } else if (intAt(g.r, kReplyStatusAt) == kReadUnreadable || g.r->elements != kReplyFieldsAt + 1 ||
               !isArray(g.r->element[kReplyFieldsAt], 0) || g.r->element[kReplyFieldsAt]->elements % 2 != 0) {
      read = GuessedRead::kUnreadable;
    } else {
      read = GuessedRead::kFields;
      pairs = g.r->element[kReplyFieldsAt];
      if (!conn.inTransaction) {
        guess.entity = strAt(g.r, kReplyEntityAt);
        formatGuessedRead(guess);
        entityGuesses().keep(key, guess);
      }
    }
  }
  switch (read) {
    case GuessedRead::kFields: break;
    case GuessedRead::kAbsent:
      if (guessed) entityGuesses().forget(key);
      setErrorMessage(conn, SEVERITY_WARNING, "No object found for path", path);
      return RESULT_NO_RESULTS;
    case GuessedRead::kUnreadable:
      setErrorMessage(conn, SEVERITY_WARNING, "Could not read datastore entity for path", path);
      return RESULT_FAILURE;
    default:
      setErrorMessage(conn, SEVERITY_WARNING, "Unable to find objectRef for", guess.filtered.c_str());
      return RESULT_FAILURE;
  }
  if (pairs->elements == 0) return RESULT_NO_RESULTS;  // an object without fields
  for (size_t i = 0; i < pairs->elements; i += 2) {
    // A pair that passes holds no NUL byte: its text is the whole value.
    if (!detail::wholeTextPair(pairs->element[i], pairs->element[i + 1], path, __func__) ||
        fields.bindString(pairs->element[i]->str, pairs->element[i + 1]->str) != RESULT_SUCCESS) {
      setErrorMessage(conn, SEVERITY_WARNING, "Could not read datastore entity for path", path);
      return RESULT_FAILURE;
    }
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::updateObject(DDconnection& conn, Namespace ns, const char* path,
                                                       const GBL::KeyValueSet& fields) {
  Target t;
  if (!resolveOrReport(*this, conn, ns, path, t, "Could not get clear path from namespaces",
                       "Unable to find instance hash")) {
    return RESULT_FAILURE;
  }
  std::vector<std::string> argv{t.pathKey, t.last().filtered};
  if (fields.getSize() == 0 || !appendFields(fields, argv)) {
    // Nothing to write: the object is looked up all the same, so that the text names the
    // entity whose write is refused, or says that there is none.
    ReplyGuard g{command(conn, {"HGET", t.pathKey, t.last().filtered})};
    if (g.r == nullptr || g.r->type != REDIS_REPLY_STRING) {
      setErrorMessage(conn, SEVERITY_WARNING, "Unable to find entity reference for", t.last().filtered.c_str());
    } else {
      const std::string entity(g.r->str, g.r->len);
      setErrorMessage(conn, SEVERITY_ERROR, "Failed to update entity in datastore", entity.c_str());
    }
    return RESULT_FAILURE;
  }
  ReplyGuard g{evalScript(*this, conn, kUpdateScript, argv)};
  if (isArray(g.r, kReplyEntityAt + 1) && intAt(g.r, kReplyStatusAt) == kUpdateRefused) {
    setErrorMessage(conn, SEVERITY_ERROR, "Failed to update entity in datastore", strAt(g.r, kReplyEntityAt).c_str());
    return RESULT_FAILURE;
  }
  // No answer, a failed lookup or no object: the entity reference is not found.
  if (!isArray(g.r, 1) || intAt(g.r, kReplyStatusAt) != kUpdateMerged) {
    setErrorMessage(conn, SEVERITY_WARNING, "Unable to find entity reference for", t.last().filtered.c_str());
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::deleteObject(DDconnection& conn, Namespace ns, const char* path) {
  const GBL::CmnResult r = deleteOne(conn, ns, path, 0);
  return r == RESULT_NO_RESULTS ? RESULT_FAILURE : r;
}

// Deletes the object at path and its subtree. 5 when it did not exist at the first look
// (error text set only at depth 0).
GBL::CmnResult RedisClientImplementation::deleteOne(DDconnection& conn, Namespace ns, const char* path, int depth) {
  Target t;
  if (!resolveOrReport(*this, conn, ns, path, t, "Could not get clear path from namespaces",
                       "Unable to find instance hash")) {
    return RESULT_FAILURE;
  }
  std::string parentKey;
  std::string parentFiltered;
  std::string listKey;
  if (t.levels.size() > 1) {
    const auto& parent = t.levels[t.levels.size() - 2];
    parentFiltered = parent.filtered;
    detail::joinKey(ns, parent.schema, parentKey);
  }
  listKeyOf(ns, t.last(), listKey);
  const std::string& filtered = t.last().filtered;
  for (int attempt = 0; attempt < kMaxDeleteAttempts; ++attempt) {
    std::string entity;
    {
      ReplyGuard g{command(conn, {"HGET", t.pathKey, filtered})};
      if (g.r == nullptr || (g.r->type != REDIS_REPLY_NIL && g.r->type != REDIS_REPLY_STRING)) {
        setErrorMessage(conn, SEVERITY_WARNING, "Unable to find entity reference for", filtered.c_str());
        return RESULT_FAILURE;
      }
      if (g.r->type == REDIS_REPLY_NIL) {
        if (attempt > 0) return RESULT_SUCCESS;  // removed meanwhile by another client
        if (depth == 0) setErrorMessage(conn, SEVERITY_WARNING, "Unable to find entity reference for", filtered.c_str());
        return RESULT_NO_RESULTS;
      }
      entity.assign(g.r->str, g.r->len);
    }
    if (deleteChildren(conn, ns, entity.c_str()) != RESULT_SUCCESS) {
      setErrorMessage(conn, SEVERITY_ERROR, "Failed to delete children for", path);
      return RESULT_FAILURE;
    }
    ReplyGuard g{
        evalScript(*this, conn, kRemoveScript, {t.pathKey, filtered, entity, parentKey, parentFiltered, listKey})};
    if (!isArray(g.r, 1)) {
      setErrorMessage(conn, SEVERITY_WARNING, "Failed to delete object", t.pathKey.c_str());
      return RESULT_FAILURE;
    }
    const long long status = intAt(g.r, kReplyStatusAt);
    if (status == kRemoveDone) {
      ENB_LOG_AS("deleteObject", LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
                 "Successfully deleted object %s for path %s", entity.c_str(), path);
      return RESULT_SUCCESS;
    }
    if (status == kRemoveGone) return RESULT_SUCCESS;
    // 1: replaced by a new object, 2: a child was added meanwhile: look again.
  }
  setErrorMessage(conn, SEVERITY_WARNING, "Failed to delete object", t.pathKey.c_str());
  return RESULT_FAILURE;
}

GBL::CmnResult RedisClientImplementation::deleteChildren(DDconnection& conn, Namespace ns, const char* key) {
  if (key == nullptr) return RESULT_FAILURE;
  char child[kPathBufferSize];
  while (true) {
    const GBL::CmnResult next = getNextPathToChild(conn, key, child, sizeof child);
    if (next == RESULT_NO_RESULTS) return RESULT_SUCCESS;
    if (next != RESULT_SUCCESS) return RESULT_FAILURE;  // unknown children: keep the parent
    const GBL::CmnResult r = deleteOne(conn, ns, child, 1);
    if (r == RESULT_NO_RESULTS) {
      // An item whose object is gone: drop it, so the parent stays deletable; but not
      // when another client has just created the object again under the same path.
      Target t;
      if (resolve(ns, child, t) != TargetError::kNone) return RESULT_FAILURE;
      ReplyGuard g{
          evalScript(*this, conn, kDropStaleScript, {t.pathKey, t.last().filtered, childListKey(key), child})};
      if (!isArray(g.r, 1)) return RESULT_FAILURE;
      continue;
    }
    if (r != RESULT_SUCCESS) return r;
  }
}

GBL::CmnResult RedisClientImplementation::getNextPathToChild(DDconnection& conn, const char* key, char* out,
                                                             unsigned long outSize) const {
  if (key == nullptr) return RESULT_FAILURE;
  const std::string list = childListKey(key);
  if (list.size() >= kChildListKeySize) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"LRANGE", list, "0", "0"})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_ARRAY) return RESULT_FAILURE;
  if (g.r->elements == 0) return RESULT_NO_RESULTS;
  const redisReply* first = g.r->element[0];
  if (first->type != REDIS_REPLY_STRING || first->str == nullptr) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "EXPECTING AT LEAST 1 STRING VALUE");
    return RESULT_FAILURE;
  }
  if (out == nullptr || first->len >= outSize) return RESULT_FAILURE;
  std::memcpy(out, first->str, first->len);
  out[first->len] = '\0';
  return RESULT_SUCCESS;
}

namespace {

// The texts one change of a child list logs, as lines of `operation`.
struct ChildListChange {
  const char* operation;  // addToChildList or removeFromChildList
  const char* topNode;    // notice: the parent is a top node, there is no list to change
  const char* badName;    // error: the list's key would be too long
  const char* refused;    // warning: Redis did not answer with a count
};

// Adds (RPUSH) or removes (LREM, every occurrence) `member` on the child list of
// `parentKey`. A top node (empty parent key) has no list: success without a command.
GBL::CmnResult changeChildList(const RedisClientImplementation& backend, DDconnection& conn, const char* parentKey,
                               const char* member, bool add, const ChildListChange& texts) {
  if (parentKey == nullptr || member == nullptr) return RESULT_FAILURE;
  if (String::StringInterface::get().getBase()->stringLength(parentKey) == 0) {
    ENB_LOG_AS(texts.operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE, texts.topNode,
               member);
    return RESULT_SUCCESS;
  }
  const std::string list = childListKey(parentKey);
  if (list.size() >= kChildListKeySize) {
    ENB_LOG_AS(texts.operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, texts.badName,
               parentKey);
    return RESULT_FAILURE;
  }
  ReplyGuard g{add ? backend.command(conn, {"RPUSH", list, member})
                   : backend.command(conn, {"LREM", list, "0", member})};
  if (g.r == nullptr) return RESULT_FAILURE;
  if (g.r->type != REDIS_REPLY_INTEGER) {
    ENB_LOG_AS(texts.operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               texts.refused, member, parentKey);
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

}  // namespace

GBL::CmnResult RedisClientImplementation::addToChildList(DDconnection& conn, const char* parentKey,
                                                         const char* member) const {
  static constexpr ChildListChange kTexts{"addToChildList", "Nothing to add to child set must be a top node (%s)",
                                          "Could not create childset name for %s",
                                          "Failed to add member %s to childset %s"};
  return changeChildList(*this, conn, parentKey, member, true, kTexts);
}

GBL::CmnResult RedisClientImplementation::removeFromChildList(DDconnection& conn, const char* parentKey,
                                                              const char* member) const {
  static constexpr ChildListChange kTexts{"removeFromChildList",
                                          "Nothing to remove from child list must be a top node (%s)",
                                          "Could not create childlist name for %s",
                                          "Failed to remove member %s from childlist %s"};
  return changeChildList(*this, conn, parentKey, member, false, kTexts);
}

GBL::CmnResult RedisClientImplementation::getParentKey(DDconnection& conn, Namespace ns, const char* childPath,
                                                       char* out, unsigned long outSize) const {
  // Only the parent part of the path is read: the child's own element may be one the
  // datastore holds no object for yet (a creation) or any element at all.
  if (childPath == nullptr || childPath[0] == '\0' || std::strlen(childPath) >= kPathBufferSize || out == nullptr ||
      outSize == 0)
    return RESULT_FAILURE;
  const std::size_t cut = lastSeparator(childPath);
  if (cut == 0) {
    out[0] = '\0';  // a top node: no parent
    return RESULT_SUCCESS;
  }
  const std::string parentPath(childPath, cut);
  std::vector<detail::Level> levels;
  if (!detail::buildLevels(parentPath, levels)) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Could not get clear path %s from namespaces", parentPath.c_str());
    return RESULT_FAILURE;
  }
  const detail::Level& parent = levels.back();
  std::string parentKey;
  if (!Bootstrap::isValidInstanceToken(ns) || !detail::joinKey(ns, parent.schema, parentKey)) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Unable to find relation for %s", parent.filtered.c_str());
    return RESULT_FAILURE;
  }
  ReplyGuard g{command(conn, {"HGET", parentKey, parent.filtered})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_STRING) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Unable to objectRef for  %s", parent.filtered.c_str());
    return RESULT_FAILURE;
  }
  if (g.r->len >= outSize) return RESULT_FAILURE;
  std::memcpy(out, g.r->str, g.r->len);
  out[g.r->len] = '\0';
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::getChildren(DDconnection& conn, Namespace ns, const char* path,
                                                      GBL::KeyValueSet& children) {
  Target t;
  std::vector<detail::Element> elements;
  const TargetError te = resolve(ns, path, t);
  if (te == TargetError::kPath || !detail::parsePath(path, elements)) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Could not get clear path %s from namespaces", path ? path : "");
    return RESULT_FAILURE;
  }
  if (te == TargetError::kKey) {
    ENB_LOG_ERROR(LOG_APPL_DATADIST, "Unable to find relation for %s", path);
    return RESULT_FAILURE;
  }
  const std::string prefix = elements.front().prefix;
  std::string entity;
  {
    ReplyGuard g{command(conn, {"HGET", t.pathKey, t.last().filtered})};
    if (g.r == nullptr || g.r->type != REDIS_REPLY_STRING) {
      ENB_LOG_WARN(LOG_APPL_DATADIST, "Unable to objectRef for  %s", t.last().filtered.c_str());
      return RESULT_FAILURE;
    }
    entity.assign(g.r->str, g.r->len);
  }
  const std::string list = childListKey(entity);
  if (list.size() >= kChildListKeySize) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Unable to create  for  %s", t.last().filtered.c_str());
    return RESULT_FAILURE;
  }
  ReplyGuard g{command(conn, {"LRANGE", list, "0", "-1"})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_ARRAY) return RESULT_FAILURE;
  if (g.r->elements == 0) return RESULT_NO_RESULTS;
  for (size_t i = 0; i < g.r->elements; ++i) {
    const redisReply* item = g.r->element[i];
    if (item->type != REDIS_REPLY_STRING || item->str == nullptr) return RESULT_FAILURE;
    const std::string text(item->str, item->len);
    // The child's path with the request's namespace prefix on its first element.
    std::string rebuilt = text;
    if (!prefix.empty() && !text.empty() && text[0] == '/') rebuilt = "/" + prefix + ":" + text.substr(1);
    if (rebuilt.size() >= kPathBufferSize) continue;
    const GBL::CmnResult r = children.bindString(text.c_str(), rebuilt.c_str());
    if (r != RESULT_SUCCESS) return r;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::removeObjectInRelation(DDconnection& conn, const char* pathKey,
                                                                 const GBL::KeyValueSet& ref) const {
  if (pathKey == nullptr || ref.getSize() == 0) return RESULT_FAILURE;
  if (removeHashField(conn, pathKey, ref.getKey(0)) != RESULT_SUCCESS) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Could not remove element %s from relation %s", ref.getKey(0), pathKey);
    return RESULT_FAILURE;
  }
  ReplyGuard g{command(conn, {"UNLINK", ref.getValue(0)})};
  if (g.r == nullptr || g.r->type != REDIS_REPLY_INTEGER) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Failed to delete %s", ref.getValue(0));
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::removeHashField(DDconnection& conn, const char* key,
                                                          const char* field) const {
  if (key == nullptr || field == nullptr) return RESULT_FAILURE;
  ReplyGuard g{command(conn, {"HDEL", key, field})};
  if (g.r == nullptr) return RESULT_FAILURE;
  if (g.r->type != REDIS_REPLY_INTEGER) {
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Failed to remove field %s from %s", field, key);
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

namespace {

// The list key and item of a list entry; false with nothing to do for other paths. A failure
// is written as a line of `operation` (storeListElement or removeListElement).
enum class ListItem { kNotAList, kReady, kBad };
ListItem listItemOf(Namespace ns, const char* value, const char* path, std::string& key, std::string& item,
                    const char* operation) {
  if (!ddtools_isListElement(path)) return ListItem::kNotAList;
  Target t;
  if (value == nullptr || resolve(ns, path, t) != TargetError::kNone || !listKeyOf(ns, t.last(), key) || key.empty()) {
    ENB_LOG_AS(operation, LOG_APPL_DATADIST, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Could derive List Object Name");
    return ListItem::kBad;
  }
  item = std::string(value) + detail::kListMarker + t.last().filtered;
  return ListItem::kReady;
}

}  // namespace

GBL::CmnResult RedisClientImplementation::storeListElement(DDconnection& conn, Namespace ns, const char* value,
                                                           const char* path) const {
  std::string key;
  std::string item;
  const ListItem li = listItemOf(ns, value, path, key, item, __func__);
  if (li != ListItem::kReady) return li == ListItem::kNotAList ? RESULT_SUCCESS : RESULT_FAILURE;
  ReplyGuard g{command(conn, {"RPUSH", key, item})};
  if (g.r == nullptr) return RESULT_FAILURE;
  if (g.r->type != REDIS_REPLY_INTEGER) {
    // Named by the list's name, the key without its namespace.
    ENB_LOG_WARN(LOG_APPL_DATADIST, "Failed to add list element %s to list %s", value,
                 key.substr(std::strlen(ns) + 2).c_str());
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult RedisClientImplementation::removeListElement(DDconnection& conn, Namespace ns, const char* value,
                                                            const char* path) const {
  std::string key;
  std::string item;
  const ListItem li = listItemOf(ns, value, path, key, item, __func__);
  if (li != ListItem::kReady) return li == ListItem::kNotAList ? RESULT_SUCCESS : RESULT_FAILURE;
  ReplyGuard g{command(conn, {"LREM", key, "0", item})};
  return g.r != nullptr && g.r->type == REDIS_REPLY_INTEGER ? RESULT_SUCCESS : RESULT_FAILURE;
}

GBL::CmnResult ddtools_getInstances(DDconnection& conn, Namespace ns, const char* path, bool isList, bool acceptEmpty,
                                    GBL::KeyValueSet& instances) {
  Target t;
  if (resolve(ns, path, t) != TargetError::kNone) return RESULT_FAILURE;
  auto& dd = DataDistributionInterface::get();
  GBL::CmnResult r;
  if (isList && !t.last().listEntry) {
    std::string listKey;
    if (!detail::joinKey(ns, t.last().filtered + detail::kListSuffix, listKey)) return RESULT_FAILURE;
    r = dd.getList(conn, listKey.c_str(), instances);
  } else {
    // Exact: HGET of the filtered path binds {filtered path -> entity key}.
    r = dd.getField(conn, t.pathKey.c_str(), t.last().filtered.c_str(), instances);
  }
  return acceptEmpty && r == RESULT_NO_RESULTS ? RESULT_SUCCESS : r;
}

namespace detail {
const char* ensureScriptText() { return kEnsureScript; }
redisReply* runScript(const RedisClientImplementation& backend, DDconnection& conn, const char* script,
                      const std::vector<std::string>& args) {
  return evalScript(backend, conn, script, args);
}
}  // namespace detail

}  // namespace DistributedData
