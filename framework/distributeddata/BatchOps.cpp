// Batch operations of the datastore client: one read script, and one store script built
// around the single-object find-or-create script.

#include "framework/distributeddata/BatchOps.h"

#include <hiredis/hiredis.h>

#include <cstring>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/PathInternal.h"
#include "framework/distributeddata/RedisClient.h"
#include "framework/distributeddata/ScriptInternal.h"

namespace DistributedData {

using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;
using LoggingUtils::LOG_APPL_DATADIST;

namespace {

// ARGV: per read 'o', path key, filtered path (an object) or 'l', list key (a list).
// Returns per read {0} absent, {1, e, {field, value, ...}} or {2, {item, ...}, {{field,
// value, ...}, ...}} (the list's items as stored and each item's entity leaves; an item
// without the marker gets no leaves). Writes nothing.
constexpr const char* kBatchReadScript = R"lua(
local out = {}
local i = 1
while i <= #ARGV do
  if ARGV[i] == 'l' then
    local items = redis.call('LRANGE', ARGV[i + 1], 0, -1)
    local leaves = {}
    for j, item in ipairs(items) do
      local at = string.find(item, '@XPATH=', 1, true)
      if at and at > 1 then leaves[j] = redis.call('HGETALL', string.sub(item, 1, at - 1)) else leaves[j] = {} end
    end
    out[#out + 1] = {2, items, leaves}
    i = i + 2
  else
    local e = redis.call('HGET', ARGV[i + 1], ARGV[i + 2])
    if e then out[#out + 1] = {1, e, redis.call('HGETALL', e)} else out[#out + 1] = {0} end
    i = i + 3
  end
end
return out
)lua";

// Wrapped around the single-object script, which becomes the function ensure(ARGV).
// ARGV: store count N, then per store its argument count and the single-object script's
// arguments (mode 'nx'). A dry run first walks every level of every store as ensure will
// (found, or created under the next counter value) and checks each key it would write, so
// that no command can fail once the first write is done (Redis keeps a script's writes
// made before an error): {3, i} store i meets a key holding another type (i = 0: the
// counter is no integer INCR can step). Then {0, out1, ..., outN}, outI being the
// single-object script's reply for store i.
constexpr const char* kStorePrologue = "local function ensure(ARGV)\n";
constexpr const char* kStoreEpilogue = R"lua(
end
local function other(k, want)
  local t = redis.call('TYPE', k)['ok']
  return t ~= 'none' and t ~= want
end
local stores, at = {}, 2
for i = 1, tonumber(ARGV[1]) do
  local n = tonumber(ARGV[at])
  local a = {}
  for j = 1, n do a[j] = ARGV[at + j] end
  stores[i] = a
  at = at + 1 + n
end
if other('__ENTITIES', 'string') then return {3, 0} end
local counter = redis.call('GET', '__ENTITIES') or '0'
if counter ~= '0' and not (string.match(counter, '^[1-9]%d*$') and #counter < 19) then return {3, 0} end
local n = tonumber(counter)
local made = {}
for i, a in ipairs(stores) do
  for l = 1, tonumber(a[2]) do
    local b = 3 + (l - 1) * 4
    local pk, fp, prefix, lk = a[b], a[b + 1], a[b + 2], a[b + 3]
    if other(pk, 'hash') or (lk ~= '' and other(lk, 'list')) then return {3, i} end
    local e = made[pk .. '\n' .. fp] or redis.call('HGET', pk, fp)
    if not e then
      n = n + 1
      e = prefix .. string.format('%d', n)
      made[pk .. '\n' .. fp] = e
    end
    if other(e, 'hash') or other(e .. '::CHILDLIST', 'list') then return {3, i} end
  end
end
local out = {0}
for i, a in ipairs(stores) do out[i + 1] = ensure(a) end
return out
)lua";

// The composed store script, built once (its address keys the digest cache).
const char* storeScript() {
  static const std::string text =
      std::string(kStorePrologue) + detail::ensureScriptText() + kStoreEpilogue;
  return text.c_str();
}

constexpr std::size_t kChildListKeySize = 128;  // as the single-object store allows

struct ReplyGuard {
  redisReply* r;
  ~ReplyGuard() {
    if (r != nullptr) freeReplyObject(r);
  }
};

RedisClientImplementation* redisBackend() {
  return dynamic_cast<RedisClientImplementation*>(DDImplementationInterface::get().getBase());
}

bool isArray(const redisReply* r, std::size_t minElements) {
  return r != nullptr && r->type == REDIS_REPLY_ARRAY && r->elements >= minElements;
}

long long intAt(const redisReply* r, std::size_t i) {
  return r->element[i]->type == REDIS_REPLY_INTEGER ? r->element[i]->integer : -1;
}

bool isString(const redisReply* r) { return r != nullptr && r->type == REDIS_REPLY_STRING && r->str != nullptr; }

std::string text(const redisReply* r) { return isString(r) ? std::string(r->str, r->len) : std::string(); }

// ---- reading ----

// The script arguments of one read; false for a malformed or over-long path.
bool readArguments(Namespace ns, const BatchRead& read, std::string& filtered, std::vector<std::string>& argv) {
  std::vector<detail::Level> levels;
  if (!Bootstrap::isValidInstanceToken(ns) || !detail::buildLevels(read.path, levels)) return false;
  filtered = levels.back().filtered;
  std::string key;
  if (read.list && !levels.back().listEntry) {
    if (!detail::joinKey(ns, filtered + detail::kListSuffix, key)) return false;
    argv.insert(argv.end(), {"l", key});
    return true;
  }
  if (!detail::joinKey(ns, levels.back().schema, key)) return false;
  argv.insert(argv.end(), {"o", key, filtered});
  return true;
}

bool takeFields(const redisReply* pairs, BatchObject& object) {
  if (!isArray(pairs, 0) || pairs->elements % 2 != 0) return false;
  for (std::size_t i = 0; i < pairs->elements; i += 2) {
    // A value holding a NUL byte is left to the walk's own read, which refuses it with a line.
    if (!detail::isWholeText(pairs->element[i]) || !detail::isWholeText(pairs->element[i + 1])) return false;
    object.fields.emplace_back(text(pairs->element[i]), text(pairs->element[i + 1]));
  }
  return true;
}

// One list item "<entity>@XPATH=<filtered path>" with its leaves, read as getList does.
bool takeListItem(const redisReply* item, const redisReply* leaves, BatchObject& object) {
  const std::string stored = text(item);
  const std::size_t markerLength = std::strlen(detail::kListMarker);
  const std::size_t at = stored.find(detail::kListMarker);
  if (!isString(item) || at == std::string::npos || at == 0 || at + markerLength >= stored.size()) return false;
  object.entity = stored.substr(0, at);
  object.path = stored.substr(at + markerLength);
  return takeFields(leaves, object);
}

BatchReadResult takeRead(const redisReply* r, const std::string& filtered) {
  BatchReadResult out;
  if (!isArray(r, 1)) return out;
  const long long kind = intAt(r, 0);
  if (kind == 0) {
    out.result = RESULT_NO_RESULTS;
  } else if (kind == 1 && r->elements == 3 && isString(r->element[1])) {
    BatchObject object{filtered, text(r->element[1]), {}};
    if (takeFields(r->element[2], object)) {
      out.objects.push_back(std::move(object));
      out.result = RESULT_SUCCESS;
    }
  } else if (kind == 2 && r->elements == 3 && isArray(r->element[1], 0) && isArray(r->element[2], 0) &&
             r->element[1]->elements == r->element[2]->elements) {
    out.result = r->element[1]->elements == 0 ? RESULT_NO_RESULTS : RESULT_SUCCESS;
    for (std::size_t i = 0; i < r->element[1]->elements && out.result == RESULT_SUCCESS; ++i) {
      BatchObject object;
      if (!takeListItem(r->element[1]->element[i], r->element[2]->element[i], object)) {
        out.result = RESULT_FAILURE;
        out.objects.clear();
      } else {
        out.objects.push_back(std::move(object));
      }
    }
  }
  return out;
}

// ---- storing ----

// Appends the single-object script's arguments for one store (mode 'nx', as storeObject
// sends them), preceded by their count. False (error text set) when the store is refused.
bool storeArguments(RedisClientImplementation& backend, DDconnection& conn, Namespace ns, const BatchStore& store,
                    std::vector<std::string>& argv) {
  const char* path = store.path.c_str();
  if (store.fields == nullptr || store.fields->getSize() == 0) {
    backend.setErrorMessage(conn, SEVERITY_ERROR, "Failed to update entity in datastore", path);
    return false;
  }
  std::vector<detail::Level> levels;
  if (!Bootstrap::isValidInstanceToken(ns) || !detail::buildLevels(store.path, levels)) {
    backend.setErrorMessage(conn, SEVERITY_ERROR, "createObjectNX could not filter path", path);
    return false;
  }
  std::vector<std::string> args{"nx", std::to_string(levels.size())};
  for (const auto& l : levels) {
    std::string pathKey;
    std::string listKey;
    const std::string prefix = std::string(ns) + "::" + l.name + detail::kEntitySeparator;
    if (!detail::joinKey(ns, l.schema, pathKey) ||
        (l.listEntry && !detail::joinKey(ns, l.listPath + detail::kListSuffix, listKey))) {
      backend.setErrorMessage(conn, SEVERITY_ERROR, "Internal error while handling", path);
      return false;
    }
    // Room for the counter (20 digits) and the child list suffix in a 128-byte key.
    if (prefix.size() + 20 + std::strlen(detail::kChildListSuffix) >= kChildListKeySize) {
      backend.setErrorMessage(conn, SEVERITY_ERROR, "Could not create entity name (Internal Error)", l.filtered.c_str());
      return false;
    }
    args.insert(args.end(), {pathKey, l.filtered, prefix, listKey});
  }
  for (std::uint64_t i = 0; i < store.fields->getSize(); ++i) {
    if (store.fields->getKey(i) == nullptr || store.fields->getValue(i) == nullptr) {
      backend.setErrorMessage(conn, SEVERITY_ERROR, "Failed to update entity in datastore", path);
      return false;
    }
    args.emplace_back(store.fields->getKey(i));
    args.emplace_back(store.fields->getValue(i));
  }
  argv.push_back(std::to_string(args.size()));
  argv.insert(argv.end(), args.begin(), args.end());
  return true;
}

// The notices storeObject logs for the levels the store created, as the single-object store
// writes them: lines of createObjectNX, the find-or-create step. False for a reply of
// another form.
bool logCreated(const redisReply* out, const std::string& path) {
  std::vector<detail::Level> levels;
  if (!isArray(out, 2) || intAt(out, 0) != 0 || !detail::buildLevels(path, levels) ||
      out->elements != 2 + 2 * levels.size())
    return false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (intAt(out, 3 + 2 * i) == 1)
      ENB_LOG_AS("createObjectNX", LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
                 "Successfully created non existing path %s for writing %s", levels[i].filtered.c_str(), path.c_str());
  }
  return true;
}

}  // namespace

bool batchSupported() { return redisBackend() != nullptr; }

GBL::CmnResult readObjects(DDconnection& conn, Namespace ns, const std::vector<BatchRead>& reads,
                           std::vector<BatchReadResult>& results) {
  results.clear();
  RedisClientImplementation* backend = redisBackend();
  if (backend == nullptr || !conn.connected) return RESULT_FAILURE;
  std::vector<std::string> argv;
  std::vector<std::string> filtered(reads.size());
  std::vector<bool> sent(reads.size(), false);
  for (std::size_t i = 0; i < reads.size(); ++i) sent[i] = readArguments(ns, reads[i], filtered[i], argv);
  std::vector<BatchReadResult> got(reads.size());
  if (!argv.empty()) {
    ReplyGuard g{detail::runScript(*backend, conn, kBatchReadScript, argv)};
    if (!isArray(g.r, 0)) return RESULT_FAILURE;
    std::size_t next = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (!sent[i]) continue;
      if (next >= g.r->elements) return RESULT_FAILURE;
      got[i] = takeRead(g.r->element[next++], filtered[i]);
    }
  }
  results = std::move(got);
  return RESULT_SUCCESS;
}

GBL::CmnResult storeObjects(DDconnection& conn, Namespace ns, const std::vector<BatchStore>& stores,
                            std::size_t* failedAt) {
  if (failedAt != nullptr) *failedAt = stores.size();
  RedisClientImplementation* backend = redisBackend();
  if (backend == nullptr || stores.empty()) return RESULT_FAILURE;
  std::vector<std::string> argv{std::to_string(stores.size())};
  for (std::size_t i = 0; i < stores.size(); ++i) {
    if (!storeArguments(*backend, conn, ns, stores[i], argv)) {
      if (failedAt != nullptr) *failedAt = i;
      return RESULT_FAILURE;
    }
  }
  ReplyGuard g{detail::runScript(*backend, conn, storeScript(), argv)};
  if (!isArray(g.r, 1) || intAt(g.r, 0) != 0) {
    const long long at = isArray(g.r, 2) && intAt(g.r, 0) == 3 ? intAt(g.r, 1) : 0;
    if (g.r != nullptr && g.r->type == REDIS_REPLY_ERROR)
      ENB_LOG_ERROR(LOG_APPL_DATADIST, "storeObjects: %s", g.r->str ? g.r->str : "script error");
    const bool named = at >= 1 && static_cast<std::size_t>(at) <= stores.size();
    if (named && failedAt != nullptr) *failedAt = static_cast<std::size_t>(at - 1);
    // Without a store to blame, the text names the first: it is where nothing began.
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Could not store entity (Internal Error)",
                             stores[named ? static_cast<std::size_t>(at - 1) : 0].path.c_str());
    return RESULT_FAILURE;
  }
  bool wellFormed = g.r->elements == stores.size() + 1;
  for (std::size_t i = 0; wellFormed && i < stores.size(); ++i) wellFormed = logCreated(g.r->element[i + 1], stores[i].path);
  if (!wellFormed) {
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Could not store entity (Internal Error)", "");
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

}  // namespace DistributedData
