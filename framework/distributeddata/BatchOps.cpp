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

// ARGV: per read 'o', path key, filtered path (an object), 'l', list key (a list) or 'p',
// list key (a list's items only). Returns per read {0} absent, {1, e, {field, value, ...}},
// {2, {item, ...}, {{field, value, ...}, ...}} (the list's items as stored and each item's
// entity leaves; an item without the marker gets no leaves) or {3, {item, ...}}. Writes nothing, and says so in its first line (Redis 7
// flags): Redis runs it also while writes are paused or memory is over its limit.
constexpr const char* kBatchReadScript = R"lua(#!lua flags=no-writes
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
  elseif ARGV[i] == 'p' then
    out[#out + 1] = {3, redis.call('LRANGE', ARGV[i + 1], 0, -1)}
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
// ARGV of the store script: store count N, then per store its argument count and the
// single-object script's arguments (mode 'nx'). A dry run first walks every level of every
// store as ensure will (found, or created under the next counter value; a path in `gone`,
// deleted before the stores, counts as absent) and checks each key it would write, so that
// no command can fail once the first write is done (Redis keeps a script's writes made
// before an error): {3, i} store i meets a key holding another type (i = 0: the counter is
// no integer INCR can step). Then {0, out1, ..., outN}, outI being the single-object
// script's reply for store i.
constexpr const char* kStorePrologue = "local function ensure(ARGV)\n";
constexpr const char* kStoreChecks = R"lua(
end
local function other(k, want)
  local t = redis.call('TYPE', k)['ok']
  return t ~= 'none' and t ~= want
end
-- The stores whose count is ARGV[at], and the position of the argument after them.
local function parseStores(at)
  local stores = {}
  for i = 1, tonumber(ARGV[at]) do
    local n = tonumber(ARGV[at + 1])
    local a = {}
    for j = 1, n do a[j] = ARGV[at + 1 + j] end
    stores[i] = a
    at = at + 1 + n
  end
  return stores, at + 1
end
local function checkStores(stores, gone)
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
      local e = made[pk .. '\n' .. fp] or (not gone[pk .. '\n' .. fp] and redis.call('HGET', pk, fp))
      if not e then
        n = n + 1
        e = prefix .. string.format('%d', n)
        made[pk .. '\n' .. fp] = e
      end
      if other(e, 'hash') or other(e .. '::CHILDLIST', 'list') then return {3, i} end
    end
  end
  return nil
end
local function ensureAll(stores, out, carried)
  for i, a in ipairs(stores) do
    local r = ensure(a)
    out[#out + 1] = r
    local taken = carried and carried[i]
    if taken and #taken > 0 and r[1] == 0 then
      for j = 1, #taken, 1000 do redis.call('HSET', r[#r - 1], unpack(taken, j, math.min(j + 999, #taken))) end
    end
  end
  return out
end
)lua";
constexpr const char* kStoreMain = R"lua(
local stores = parseStores(1)
local refused = checkStores(stores, {})
if refused then return refused end
return ensureAll(stores, {0})
)lua";

// The commit script: deletes, then stores, checked whole before the first write. ARGV:
// namespace, delete count D, per delete {path key, filtered path, parent path key, parent
// filtered path ('' for a top node), list key ('')}, then the store script's arguments,
// then the carried fields: count C, per entry {store index, name count, names} ('*' alone:
// every field). A dry run walks each deleted subtree (child lists, as deleteObject does)
// and checks every key the deletes and the stores would touch: {7, j} delete j meets a key
// holding another type, {3, i} as the store script. Then the carried fields are read from
// the stored objects, the deletes made (entity, child list, path key field; the list
// elements and the tops' parents' child list items taken out of each list in one pass, so
// that N removals from one list cost one walk of it, not N) and the stores written, each
// with its carried fields: {0, {entity of each delete, '' when absent}, out1, ..., outN}.
// After the carried fields, the state kept of deleted records (KeptState): count K, per
// entry {schema path, name count, names}, then the count and paths of `within`, then of
// `taken`. Each record a delete takes at or below a path of `within` and not at or below one
// of `taken`, whose schema path has names, is found or created again after the stores with
// those of its fields it holds when the script runs (checked with the stores). Last, the
// presence checks: count P, per check {path key, filtered path, '1' stored or '0'}; the
// first object whose presence differs refuses the commit before anything else: {9, i}.
constexpr const char* kCommitMain = R"lua(
local ns = ARGV[1]
local D = tonumber(ARGV[2])
-- The schema path (predicates cut) and the list path ('' for no list entry) of a filtered path.
-- It jumps from one character that matters ([, ], quotes, /) to the next.
local function forms(p)
  local schema, depth, q, slash, pred = {}, 0, nil, 0, 0
  local i, n = 1, #p
  while i <= n do
    local j = string.find(p, "[%[%]'\"/]", i)
    if depth == 0 then schema[#schema + 1] = string.sub(p, i, (j or n + 1) - 1) end
    if not j then break end
    local c = string.sub(p, j, j)
    if q then
      if c == q then q = nil end
    elseif depth > 0 then
      if c == "'" or c == '"' then q = c elseif c == '[' then depth = depth + 1 elseif c == ']' then depth = depth - 1 end
    elseif c == '[' then
      depth = 1
      if pred <= slash then pred = j end
    else
      if c == '/' then slash = j end
      schema[#schema + 1] = c
    end
    i = j + 1
  end
  return table.concat(schema), pred > slash and string.sub(p, 1, pred - 1) or ''
end
-- The dry run's type checks of keys many deleted objects share (a list's path key and list
-- key), each asked once: nothing is written before the checks end.
local typeOf = {}
local function otherShared(k, want)
  local t = typeOf[k]
  if not t then
    t = redis.call('TYPE', k)['ok']
    typeOf[k] = t
  end
  return t ~= 'none' and t ~= want
end
-- The state kept of deleted records, read from ARGV[at] on (after the carried fields): the
-- state field names by schema path ('*' alone: every field), the paths whose deleted records
-- keep them, and the paths deleted whole.
local stateNames, keepWithin, takenWhole = {}, {}, {}
local function readKept(at)
  for _ = 1, tonumber(ARGV[at]) or 0 do
    local n = tonumber(ARGV[at + 2])
    local names = {}
    for k = 1, n do names[k] = ARGV[at + 2 + k] end
    stateNames[ARGV[at + 1]] = names
    at = at + 2 + n
  end
  at = at + 1
  for _, list in ipairs({keepWithin, takenWhole}) do
    for k = 1, tonumber(ARGV[at]) or 0 do list[k] = ARGV[at + k] end
    at = at + 1 + (tonumber(ARGV[at]) or 0)
  end
  return at
end
local function below(p, roots)
  for _, r in ipairs(roots) do
    if string.sub(p, 1, #r) == r and (#p == #r or string.sub(p, #r + 1, #r + 1) == '/') then return true end
  end
  return false
end
-- The ensure arguments of filtered path fp, each level found or created, with `fields` its
-- field/value pairs.
local function ensureArgs(fp, fields)
  local a, ends = {'nx', 0}, {}
  local depth, q = 0, nil
  for i = 2, #fp do
    local c = string.sub(fp, i, i)
    if q then
      if c == q then q = nil end
    elseif depth > 0 and (c == "'" or c == '"') then q = c
    elseif c == '[' then depth = depth + 1
    elseif c == ']' then depth = depth - 1
    elseif c == '/' and depth == 0 then ends[#ends + 1] = i - 1 end
  end
  ends[#ends + 1] = #fp
  for _, e in ipairs(ends) do
    local p = string.sub(fp, 1, e)
    local schema, list = forms(p)
    local name = string.match(schema, '[^/]*$')
    a[#a + 1] = ns .. '::' .. schema
    a[#a + 1] = p
    a[#a + 1] = ns .. '::' .. name .. '##'
    a[#a + 1] = list ~= '' and (ns .. '::' .. list .. '::LIST') or ''
  end
  a[2] = tostring(#ends)
  for _, v in ipairs(fields) do a[#a + 1] = v end
  return a
end
local rescued = {}
-- A deleted record's state fields as stored now, kept when the rules say so.
local function keepState(fp, e)
  if #keepWithin == 0 or not below(fp, keepWithin) or below(fp, takenWhole) then return end
  local names = stateNames[(forms(fp))]
  if not names then return end
  local held = {}
  if #names == 1 and names[1] == '*' then
    held = redis.call('HGETALL', e)
  else
    local values = redis.call('HMGET', e, unpack(names))
    for k = 1, #names do
      if values[k] then held[#held + 1] = names[k]; held[#held + 1] = values[k] end
    end
  end
  if #held > 0 then rescued[#rescued + 1] = ensureArgs(fp, held) end
end
local drops, gone, parents, tops = {}, {}, {}, {}
local function walk(pk, fp, lk)
  if otherShared(pk, 'hash') then return false end
  local e = redis.call('HGET', pk, fp)
  if not e or gone[pk .. '\n' .. fp] then return true end
  if other(e, 'hash') or (lk ~= '' and otherShared(lk, 'list')) then return false end
  -- A child list of another type refuses the read itself.
  local children = redis.pcall('LRANGE', e .. '::CHILDLIST', 0, -1)
  if children.err then return false end
  gone[pk .. '\n' .. fp] = true
  drops[#drops + 1] = {pk, fp, e, lk}
  keepState(fp, e)
  for _, child in ipairs(children) do
    local schema, list = forms(child)
    if not walk(ns .. '::' .. schema, child, list ~= '' and (ns .. '::' .. list .. '::LIST') or '') then return false end
  end
  return true
end
do
  local _, at = parseStores(3 + D * 5)
  local c = tonumber(ARGV[at]) or 0
  at = at + 1
  for _ = 1, c do at = at + 2 + tonumber(ARGV[at + 1]) end
  at = readKept(at)
  -- The presence the caller judged its edit by: each object (path key, filtered path) stored
  -- or not as it read it. One that changed since refuses the commit before any write.
  for i = 1, tonumber(ARGV[at]) or 0 do
    local b = at + 1 + (i - 1) * 3
    local pk, fp = ARGV[b], ARGV[b + 1]
    local present = redis.call('TYPE', pk)['ok'] == 'hash' and redis.call('HEXISTS', pk, fp) == 1
    if present ~= (ARGV[b + 2] == '1') then return {9, i} end
  end
end
for j = 1, D do
  local b = 3 + (j - 1) * 5
  local pk, fp, ppk, pfp, lk = ARGV[b], ARGV[b + 1], ARGV[b + 2], ARGV[b + 3], ARGV[b + 4]
  tops[j] = redis.call('TYPE', pk)['ok'] == 'hash' and redis.call('HGET', pk, fp) or ''
  if not walk(pk, fp, lk) then return {7, j} end
  if pfp ~= '' and tops[j] ~= '' then
    if other(ppk, 'hash') then return {7, j} end
    local p = redis.call('HGET', ppk, pfp)
    if p then
      if other(p .. '::CHILDLIST', 'list') then return {7, j} end
      parents[#parents + 1] = {p .. '::CHILDLIST', fp}
    end
  end
end
local stores, at = parseStores(3 + D * 5)
local checked = {}
for i, a in ipairs(stores) do checked[i] = a end
for _, a in ipairs(rescued) do checked[#checked + 1] = a end
local refused = checkStores(checked, gone)
if refused then return refused end
-- The carried fields, read before any delete: what the stored object holds now.
local carried = {}
for c = 1, tonumber(ARGV[at]) or 0 do
  local i, n = tonumber(ARGV[at + 1]), tonumber(ARGV[at + 2])
  local a = stores[i]
  local b = 3 + (tonumber(a[2]) - 1) * 4
  local e = not other(a[b], 'hash') and redis.call('HGET', a[b], a[b + 1])
  local taken = {}
  if e and redis.call('TYPE', e)['ok'] == 'hash' then
    if n == 1 and ARGV[at + 3] == '*' then
      taken = redis.call('HGETALL', e)
    else
      local names = {}
      for k = 1, n do names[k] = ARGV[at + 2 + k] end
      local values = redis.call('HMGET', e, unpack(names))
      for k = 1, n do
        if values[k] then taken[#taken + 1] = names[k]; taken[#taken + 1] = values[k] end
      end
    end
  end
  carried[i] = taken
  at = at + 2 + n
end
-- Items to take out of each list, by list key: one pass per list however many go.
local leaving, listOrder = {}, {}
local function leave(list, item)
  if not leaving[list] then leaving[list] = {}; listOrder[#listOrder + 1] = list end
  leaving[list][item] = true
end
for _, d in ipairs(drops) do
  redis.call('UNLINK', d[3], d[3] .. '::CHILDLIST')
  redis.call('HDEL', d[1], d[2])
  if d[4] ~= '' then leave(d[4], d[3] .. '@XPATH=' .. d[2]) end
end
for _, p in ipairs(parents) do leave(p[1], p[2]) end
for _, list in ipairs(listOrder) do
  local out = leaving[list]
  local count = 0
  for _ in next, out do count = count + 1 end
  if count == 1 then
    local item = next(out)
    redis.call('LREM', list, 0, item)
  else
    local kept = {}
    for _, item in ipairs(redis.call('LRANGE', list, 0, -1)) do
      if not out[item] then kept[#kept + 1] = item end
    end
    redis.call('DEL', list)
    for j = 1, #kept, 1000 do redis.call('RPUSH', list, unpack(kept, j, math.min(j + 999, #kept))) end
  end
end
local out = ensureAll(stores, {0, tops}, carried)
-- The state kept of the deleted records, found or created again after the stores.
for _, a in ipairs(rescued) do ensure(a) end
return out
)lua";

// The composed store script, built once (its address keys the digest cache).
const char* storeScript() {
  static const std::string text = std::string(kStorePrologue) + detail::ensureScriptText() + kStoreChecks + kStoreMain;
  return text.c_str();
}

// The composed commit script. Its first line declares it a script that writes (Redis 7
// flags): Redis then refuses it whole, before it runs, when memory is over its limit, where
// a script without flags would be stopped at its first store, after its deletes.
const char* commitScript() {
  static const std::string text =
      std::string("#!lua\n") + kStorePrologue + detail::ensureScriptText() + kStoreChecks + kCommitMain;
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

timeval waitOf(unsigned ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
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
    argv.insert(argv.end(), {read.pathsOnly ? "p" : "l", key});
    return true;
  }
  if (!detail::joinKey(ns, levels.back().schema, key)) return false;
  argv.insert(argv.end(), {"o", key, filtered});
  return true;
}

// What the record's fields read into a BatchObject came to.
enum class Fields { kRead, kHoldsNul, kOtherForm };

// The record's fields into `object`. A record holding a text the single object read refuses
// is marked unreadable: over 51,200 bytes, its fields are kept (callers that bound their own
// texts name the leaf); holding a NUL byte (kHoldsNul), it is kept without fields, since such
// a text would be read cut at the NUL.
Fields takeFields(const redisReply* pairs, BatchObject& object) {
  if (!isArray(pairs, 0) || pairs->elements % 2 != 0) return Fields::kOtherForm;
  for (std::size_t i = 0; i < pairs->elements; i += 2) {
    if (!detail::isWholeText(pairs->element[i]) || !detail::isWholeText(pairs->element[i + 1])) {
      object.fields.clear();
      object.readable = false;
      return Fields::kHoldsNul;
    }
    object.readable = object.readable && detail::isReadableText(pairs->element[i]) && detail::isReadableText(pairs->element[i + 1]);
    object.fields.emplace_back(text(pairs->element[i]), text(pairs->element[i + 1]));
  }
  return Fields::kRead;
}

// One list item "<entity>@XPATH=<filtered path>" with its leaves (none asked for: null), read
// as getList does.
bool takeListItem(const redisReply* item, const redisReply* leaves, BatchObject& object) {
  const std::string stored = text(item);
  const std::size_t markerLength = std::strlen(detail::kListMarker);
  const std::size_t at = stored.find(detail::kListMarker);
  if (!isString(item) || at == std::string::npos || at == 0 || at + markerLength >= stored.size()) return false;
  object.entity = stored.substr(0, at);
  object.path = stored.substr(at + markerLength);
  return leaves == nullptr || takeFields(leaves, object) != Fields::kOtherForm;
}

BatchReadResult takeRead(const redisReply* r, const std::string& filtered) {
  BatchReadResult out;
  if (!isArray(r, 1)) return out;
  const long long kind = intAt(r, 0);
  if (kind == 0) {
    out.result = RESULT_NO_RESULTS;
  } else if (kind == 1 && r->elements == 3 && isString(r->element[1])) {
    BatchObject object{filtered, text(r->element[1]), {}};
    const Fields read = takeFields(r->element[2], object);
    if (read != Fields::kOtherForm) {
      out.result = read == Fields::kRead ? RESULT_SUCCESS : RESULT_FAILURE;
      out.objects.push_back(std::move(object));
    }
  } else if (kind == 2 && r->elements == 3 && isArray(r->element[1], 0) && isArray(r->element[2], 0) &&
             r->element[1]->elements == r->element[2]->elements) {
    out.result = r->element[1]->elements == 0 ? RESULT_NO_RESULTS : RESULT_SUCCESS;
    bool holdsNul = false;
    for (std::size_t i = 0; i < r->element[1]->elements && out.result == RESULT_SUCCESS; ++i) {
      BatchObject object;
      if (!takeListItem(r->element[1]->element[i], r->element[2]->element[i], object)) {
        out.result = RESULT_FAILURE;
        out.objects.clear();
      } else {
        holdsNul = holdsNul || (!object.readable && object.fields.empty());
        out.objects.push_back(std::move(object));
      }
    }
    if (holdsNul && out.result == RESULT_SUCCESS) out.result = RESULT_FAILURE;
  } else if (kind == 3 && r->elements == 2 && isArray(r->element[1], 0)) {
    out.result = r->element[1]->elements == 0 ? RESULT_NO_RESULTS : RESULT_SUCCESS;
    for (std::size_t i = 0; i < r->element[1]->elements && out.result == RESULT_SUCCESS; ++i) {
      BatchObject object;
      if (!takeListItem(r->element[1]->element[i], nullptr, object)) {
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
                    std::vector<std::string>& argv, bool fieldsNeeded = true) {
  const char* path = store.path.c_str();
  if (store.fields == nullptr || (fieldsNeeded && store.fields->getSize() == 0)) {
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

// Appends the commit script's arguments for one delete: path key, filtered path, the
// parent's path key and filtered path ('' for a top node), list key (''). False (error text
// set) for a malformed or over-long path.
bool deleteArguments(RedisClientImplementation& backend, DDconnection& conn, Namespace ns, const std::string& path,
                     std::vector<std::string>& argv) {
  std::vector<detail::Level> levels;
  std::string pathKey;
  std::string parentKey;
  std::string listKey;
  if (!Bootstrap::isValidInstanceToken(ns) || !detail::buildLevels(path, levels) ||
      !detail::joinKey(ns, levels.back().schema, pathKey) ||
      (levels.size() > 1 && !detail::joinKey(ns, levels[levels.size() - 2].schema, parentKey)) ||
      (levels.back().listEntry && !detail::joinKey(ns, levels.back().listPath + detail::kListSuffix, listKey))) {
    backend.setErrorMessage(conn, SEVERITY_ERROR, "Could not get clear path from namespaces", path.c_str());
    return false;
  }
  argv.insert(argv.end(), {pathKey, levels.back().filtered, parentKey,
                           levels.size() > 1 ? levels[levels.size() - 2].filtered : std::string(), listKey});
  return true;
}

// Appends the commit script's carried fields: their count, then per store that carries
// fields its index (from 1), the number of names and the names. Can't fail.
void carriedArguments(const std::vector<BatchStore>& stores, std::vector<std::string>& argv) {
  const std::size_t countAt = argv.size();
  argv.emplace_back();
  std::size_t count = 0;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const std::vector<std::string>* names = stores[i].carried;
    if (names == nullptr || names->empty()) continue;
    ++count;
    argv.push_back(std::to_string(i + 1));
    argv.push_back(std::to_string(names->size()));
    argv.insert(argv.end(), names->begin(), names->end());
  }
  argv[countAt] = std::to_string(count);
}

// Appends the commit script's presence checks: their count, then per check the path key,
// the filtered path and '1' (stored) or '0'. False (error text set) for a malformed path.
bool presenceArguments(RedisClientImplementation& backend, DDconnection& conn, Namespace ns,
                       const std::vector<Presence>* presence, std::vector<std::string>& argv) {
  argv.push_back(std::to_string(presence == nullptr ? 0 : presence->size()));
  if (presence == nullptr) return true;
  for (const Presence& check : *presence) {
    std::vector<detail::Level> levels;
    std::string pathKey;
    if (!detail::buildLevels(check.path, levels) || !detail::joinKey(ns, levels.back().schema, pathKey)) {
      backend.setErrorMessage(conn, SEVERITY_ERROR, "Could not get clear path from namespaces", check.path.c_str());
      return false;
    }
    argv.insert(argv.end(), {pathKey, levels.back().filtered, check.present ? "1" : "0"});
  }
  return true;
}

// Appends the commit script's kept state (see kCommitMain); none: three zero counts.
void keptArguments(const KeptState* kept, std::vector<std::string>& argv) {
  argv.push_back(std::to_string(kept == nullptr ? 0 : kept->fields.size()));
  if (kept != nullptr) {
    for (auto const& entry : kept->fields) {
      argv.push_back(entry.first);
      argv.push_back(std::to_string(entry.second.size()));
      argv.insert(argv.end(), entry.second.begin(), entry.second.end());
    }
  }
  for (const std::vector<std::string>* paths : {kept == nullptr ? nullptr : &kept->within, kept == nullptr ? nullptr : &kept->taken}) {
    argv.push_back(std::to_string(paths == nullptr ? 0 : paths->size()));
    if (paths != nullptr) argv.insert(argv.end(), paths->begin(), paths->end());
  }
}

// The notices of a commit that ran: the deleted objects (lines of deleteObject) and the
// created levels of the stores. False for a reply of another form.
bool logCommitted(const redisReply* r, const std::vector<std::string>& deletes, const std::vector<BatchStore>& stores) {
  if (!isArray(r, 2) || r->elements != stores.size() + 2 || !isArray(r->element[1], deletes.size()) ||
      r->element[1]->elements != deletes.size())
    return false;
  for (std::size_t i = 0; i < deletes.size(); ++i) {
    const std::string entity = text(r->element[1]->element[i]);
    if (!entity.empty())
      ENB_LOG_AS("deleteObject", LOG_APPL_DATADIST, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
                 "Successfully deleted object %s for path %s", entity.c_str(), deletes[i].c_str());
  }
  bool wellFormed = true;
  for (std::size_t i = 0; wellFormed && i < stores.size(); ++i) wellFormed = logCreated(r->element[i + 2], stores[i].path);
  return wellFormed;
}

// A reply that is an error, as text ("" for none).
std::string errorText(const redisReply* r) {
  return r != nullptr && r->type == REDIS_REPLY_ERROR && r->str != nullptr ? std::string(r->str, r->len) : "";
}

// Gives `*why` (when asked for) the reason of a failed read: no error text is set, since
// that also logs a line and a caller may read silently.
GBL::CmnResult readFailed(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return RESULT_FAILURE;
}

// Why the read script's answer is unusable: Redis's own words for a refusal, the lost
// exchange's reason for none.
std::string unusableReadReply(const redisReply* r, const DDconnection& conn) {
  if (r == nullptr) return conn.transportError.empty() ? "no reply from Redis" : "no reply from Redis: " + conn.transportError;
  const std::string refused = errorText(r);
  return refused.empty() ? "a reply of another form than the read's" : refused;
}

}  // namespace

bool batchSupported() { return redisBackend() != nullptr; }

GBL::CmnResult readObjects(DDconnection& conn, Namespace ns, const std::vector<BatchRead>& reads,
                           std::vector<BatchReadResult>& results, std::string* why) {
  results.clear();
  if (why != nullptr) why->clear();
  RedisClientImplementation* backend = redisBackend();
  if (backend == nullptr) return readFailed(why, "the datastore backend runs no batches");
  if (!conn.connected) return readFailed(why, "not connected");
  std::vector<std::string> argv;
  std::vector<std::string> filtered(reads.size());
  std::vector<bool> sent(reads.size(), false);
  for (std::size_t i = 0; i < reads.size(); ++i) sent[i] = readArguments(ns, reads[i], filtered[i], argv);
  std::vector<BatchReadResult> got(reads.size());
  if (!argv.empty()) {
    ReplyGuard g{detail::runScript(*backend, conn, kBatchReadScript, argv)};
    if (!isArray(g.r, 0)) return readFailed(why, unusableReadReply(g.r, conn));
    std::size_t next = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (!sent[i]) continue;
      if (next >= g.r->elements) return readFailed(why, "a reply with fewer answers than reads");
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

GBL::CmnResult commitObjects(DDconnection& conn, Namespace ns, const std::vector<std::string>& deletes,
                             const std::vector<BatchStore>& stores, bool* maybeWritten, unsigned answerWaitMs,
                             const KeptState* kept, const std::vector<Presence>* presence, std::size_t* changedAt) {
  if (maybeWritten != nullptr) *maybeWritten = false;
  if (changedAt != nullptr) *changedAt = presence == nullptr ? 0 : presence->size();
  RedisClientImplementation* backend = redisBackend();
  if (backend == nullptr || (deletes.empty() && stores.empty())) return RESULT_FAILURE;
  std::vector<std::string> argv{"EVAL", commitScript(), "0", ns, std::to_string(deletes.size())};
  for (const std::string& path : deletes) {
    if (!deleteArguments(*backend, conn, ns, path, argv)) return RESULT_FAILURE;
  }
  argv.push_back(std::to_string(stores.size()));
  for (const BatchStore& store : stores) {
    if (!storeArguments(*backend, conn, ns, store, argv, false)) return RESULT_FAILURE;
  }
  carriedArguments(stores, argv);
  keptArguments(kept, argv);
  if (!presenceArguments(*backend, conn, ns, presence, argv)) return RESULT_FAILURE;
  const std::string& first = deletes.empty() ? stores.front().path : deletes.front();
  // The script goes by its text: a digest unknown to the server would fail only at EXEC.
  if (backend->multi(conn) != RESULT_SUCCESS) {
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Could not begin the transaction", first.c_str());
    return RESULT_FAILURE;
  }
  ReplyGuard queued{backend->command(conn, argv)};
  if (queued.r == nullptr || queued.r->type != REDIS_REPLY_STATUS) {
    // Refused before it ran (memory over its limit, ...), or the connection is lost, which
    // discards the transaction with it.
    const std::string why = queued.r != nullptr ? errorText(queued.r) : std::string();
    if (queued.r != nullptr) {
      (void)backend->discard(conn);
    } else {
      conn.inTransaction = false;
    }
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Transaction refused, nothing written",
                             (why.empty() ? first : first + " (" + why + ")").c_str());
    return RESULT_FAILURE;
  }
  // The script runs when EXEC comes: its answer is waited for as long as the caller allows.
  const unsigned usualMs = backend->commandTimeoutMs();
  const bool longer = answerWaitMs > usualMs && conn.context != nullptr;
  if (longer) (void)redisSetTimeout(conn.context, waitOf(answerWaitMs));
  ReplyGuard done{backend->command(conn, {"EXEC"})};
  if (longer && conn.context != nullptr) (void)redisSetTimeout(conn.context, waitOf(usualMs));
  conn.inTransaction = false;
  if (done.r == nullptr) {
    // The server may have run the transaction (whole) before the answer was lost.
    if (maybeWritten != nullptr) *maybeWritten = true;
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Transaction not confirmed, written whole or not at all",
                             first.c_str());
    return RESULT_FAILURE;
  }
  const redisReply* out = isArray(done.r, 1) ? done.r->element[0] : nullptr;
  // An EXEC refused by itself (not EXECABORT) would leave the transaction open.
  if (done.r->type == REDIS_REPLY_ERROR && errorText(done.r).compare(0, 9, "EXECABORT") != 0) {
    ReplyGuard closed{backend->command(conn, {"DISCARD"})};
  }
  if (out == nullptr || out->type == REDIS_REPLY_ERROR) {
    // EXECABORT (nothing ran), or the script failed while running: what it wrote before stays.
    const bool ran = out != nullptr;
    if (maybeWritten != nullptr) *maybeWritten = ran;
    const std::string why = errorText(ran ? out : done.r);
    backend->setErrorMessage(conn, SEVERITY_ERROR,
                             ran ? "Transaction failed while writing" : "Transaction refused, nothing written",
                             (why.empty() ? first : first + " (" + why + ")").c_str());
    return RESULT_FAILURE;
  }
  if (isArray(out, 2) && intAt(out, 0) == 9 && presence != nullptr && intAt(out, 1) >= 1 &&
      static_cast<std::size_t>(intAt(out, 1)) <= presence->size()) {
    // An object the caller judged present (or absent) is not so any more: nothing written.
    const std::size_t at = static_cast<std::size_t>(intAt(out, 1)) - 1;
    if (changedAt != nullptr) *changedAt = at;
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Stored data changed since it was read, nothing written",
                             (*presence)[at].path.c_str());
    return RESULT_FAILURE;
  }
  if (isArray(out, 2) && (intAt(out, 0) == 3 || intAt(out, 0) == 7)) {
    // The dry run refused it before the first write.
    const long long at = intAt(out, 1);
    const bool isDelete = intAt(out, 0) == 7;
    const std::size_t count = isDelete ? deletes.size() : stores.size();
    const std::string& named = at >= 1 && static_cast<std::size_t>(at) <= count
                                   ? (isDelete ? deletes[at - 1] : stores[at - 1].path)
                                   : first;
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Could not store entity (Internal Error)", named.c_str());
    return RESULT_FAILURE;
  }
  if (!logCommitted(out, deletes, stores)) {
    if (maybeWritten != nullptr) *maybeWritten = true;
    backend->setErrorMessage(conn, SEVERITY_ERROR, "Could not store entity (Internal Error)", first.c_str());
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

}  // namespace DistributedData
