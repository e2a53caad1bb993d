#pragma once
// The datastore client: a path-addressed object store in Redis, shared by cellcore,
// mgmtagent and dsquery (each reads what the others write, so the keys below are fixed).
//
//   auto& dd = DistributedData::DataDistributionInterface::get();
//   char ns[37];
//   Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(ns, nullptr);
//   DistributedData::DDconnection* conn = dd.openConnection();   // never null
//   GBL::KeyValueSet refs(1);
//   if (dd.createObjectNX(*conn, ns, "/enb/cu-cell-list/cell[local-cell-id='1']/rf", refs) == 0) ...
//   dd.releaseConnection(conn);
//
// Keys (ns = the instance namespace, an instance token of Bootstrap::isValidInstanceToken):
//   "__ENTITIES"                     string  counter, INCR once per created object
//   ns::<name>##<n>                  hash    entity: the object's leaves (field = leaf name)
//   ns::<schema path>                hash    path key: field = filtered path, value = entity key
//   <entity key>::CHILDLIST          list    filtered paths of the children, creation order
//   ns::<list path>::LIST            list    "<entity key>@XPATH=<filtered path>" per list entry
// Path forms of /x:enb/x:cell[id='1']/x:rf: filtered /enb/cell[id='1']/rf (prefixes cut),
// schema /enb/cell/rf (predicates cut too). <name> is the last schema element.
//
// Paths are split on '/' outside predicates: a key value may hold '/', ':', '[', ']', '*',
// '?', '\' or the other quote character (/files/file[name='a/b:c']). Element names and
// prefixes are YANG identifiers; unbalanced brackets or quotes are refused with 1. A key
// test is stored in one form whatever its spelling: [k="1"] and [ k = '1' ] are [k='1']
// (double quotes only for a value holding a single quote).
//
// Results: GBL::CmnResult 0 success, 1 failure, 5 no results (absent key, hash, field,
// list or object). After a failed object operation, getLastErrorMsg gives "<message> :
// <path or key>" once. Operations on a connection that could not be made return 1.
//
// Consistency: objects are created, read, updated and removed by Redis scripts that look the
// path up and act in one atomic step, so concurrent writers never create one path twice, a
// write racing a delete never revives a deleted object, and every child list item names an
// existing object. Exact lookups use HGET; hmatch is the only glob (see its contract).
//
// Connections: each thread keeps one open Redis connection between openConnection and
// releaseConnection pairs, and reconnects when it finds it broken. Connecting and every
// command have time-outs (RedisClientImplementation::setTimeouts); a time-out or a lost
// server fails the operation with 1 and the text "Datastore unreachable : ...".

#include <cstdint>
#include <string>

#include "framework/common/GblBase.h"
#include "framework/system/utils/KeyValueSet.h"

struct redisContext;

namespace DistributedData {

using Namespace = const char (&)[37];

extern const char* const pathDelimiter;  // "/"

// Sizes that every program shares: longer paths and keys are refused, never cut.
constexpr std::size_t kPathBufferSize = 512;     // paths, forms and keys: at most 511 characters
constexpr std::size_t kElementBufferSize = 256;  // one element after its prefix: at most 255
constexpr std::size_t kErrorTextSize = 256;

// One open datastore connection. Belongs to the caller between openConnection and
// releaseConnection; used by one thread at a time.
struct DDconnection {
  bool connected = false;            // false: Redis could not be reached at open time
  redisContext* context = nullptr;   // null when not connected
  char lastError[kErrorTextSize] = {};
  // Client-private state.
  bool inTransaction = false;        // MULTI sent, EXEC/DISCARD not yet
  bool shared = false;               // the process-wide fallback record: never written
  std::uint64_t generation = 0;      // server settings the context was made for
  std::string transportError;        // reason of the last failed exchange of this operation
};

// The operations of the datastore interface, in slot order, as one table:
//   X(result type, name, (parameters), (arguments), result on refusal, refusal check)
// The refusal check is what DataDistributionProd refuses before it calls the backend (no
// traffic, no error text). Contracts:
//  exists            true when the key exists.
//  setString         SET (then EXPIRE when expiry > 0) on a connection of its own. 0/1.
//  getString         GET into out (NUL-terminated); 1 for a missing key or a value that
//                    needs outSize bytes or more (out then holds it cut).
//  setStruct         one HSET with every pair (merge), then EXPIRE when expiry > 0. 1 for
//                    an empty set; "QUEUED" inside a transaction counts as success.
//  getStruct         HGETALL bound into fields (not emptied first). 5 empty or missing.
//  getField          HGET bound as {field, value}. 5 field or hash missing.
//  addObject         strict creation: every ancestor exists, the object does not; writes
//                    its keys and fields atomically. 1 (nothing written) otherwise.
//  createObjectNX    find-or-create every element of the path atomically; instances is
//                    emptied and gets {filtered path -> entity key} of the whole path.
//  updateObject      merges fields into the object at path, atomically with its lookup.
//                    1 for no fields or no object.
//  getObject         the object's fields bound into fields. 5 no object, or no fields.
//  deleteObject      deletes the object and its subtree with every membership.
//  unlink            UNLINK (0 also for an absent key).
//  expire            EXPIRE (refused for 0 seconds).
//  multi/exec/discard  the transaction commands; exec is 0 only when every queued
//                    command succeeded. Object operations need no transaction.
//  hmatch            fields of a hash matching a glob (see RedisClientImplementation).
//  getList           list-element items bound as {filtered path -> entity key}.
//  getChildren       children as {stored child path -> path with the request's prefix}.
//                    5 no child.
//  openConnection    never null; not connected (every operation 1) when Redis is down.
//  releaseConnection 0; the connection must not be used afterwards.
//  getLastErrorMsg   copies and clears the last error text; kept when out is too small.
//  storeObject       find-or-create the object and merge the fields into it, atomically
//                    (createObjectNX + setStruct could revive an object deleted in
//                    between). 1 for no fields.
#define ENB_DD_OPERATIONS_A(X)                                                                                   \
  X(bool, exists, (DDconnection & conn, const char* key), (conn, key), false, key == nullptr)                  \
  X(GBL::CmnResult, setString, (const char* key, const char* value, unsigned int expirySeconds),                \
    (key, value, expirySeconds), GBL::RESULT_FAILURE, key == nullptr || value == nullptr)                      \
  X(GBL::CmnResult, getString, (const char* key, char* out, unsigned long outSize), (key, out, outSize),        \
    GBL::RESULT_FAILURE, key == nullptr || out == nullptr)                                                     \
  X(GBL::CmnResult, setStruct,                                                                                  \
    (DDconnection & conn, const char* key, const GBL::KeyValueSet& fields, unsigned int expirySeconds),         \
    (conn, key, fields, expirySeconds), GBL::RESULT_FAILURE, key == nullptr)                                   \
  X(GBL::CmnResult, getStruct, (DDconnection & conn, const char* key, GBL::KeyValueSet& fields),                \
    (conn, key, fields), GBL::RESULT_FAILURE, key == nullptr)                                                  \
  X(GBL::CmnResult, getField, (DDconnection & conn, const char* key, const char* field, GBL::KeyValueSet& out), \
    (conn, key, field, out), GBL::RESULT_FAILURE, key == nullptr || field == nullptr)

#define ENB_DD_OPERATIONS_B(X)                                                                                   \
  X(GBL::CmnResult, addObject, (DDconnection & conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields), \
    (conn, ns, path, fields), GBL::RESULT_FAILURE, path == nullptr)                                            \
  X(GBL::CmnResult, createObjectNX,                                                                             \
    (DDconnection & conn, Namespace ns, const char* path, GBL::KeyValueSet& instances), (conn, ns, path, instances), \
    GBL::RESULT_FAILURE, path == nullptr)                                                                      \
  X(GBL::CmnResult, updateObject,                                                                               \
    (DDconnection & conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields), (conn, ns, path, fields), \
    GBL::RESULT_FAILURE, path == nullptr)                                                                      \
  X(GBL::CmnResult, getObject, (DDconnection & conn, Namespace ns, const char* path, GBL::KeyValueSet& fields), \
    (conn, ns, path, fields), GBL::RESULT_FAILURE, path == nullptr)                                            \
  X(GBL::CmnResult, deleteObject, (DDconnection & conn, Namespace ns, const char* path), (conn, ns, path),       \
    GBL::RESULT_FAILURE, path == nullptr)                                                                      \
  X(GBL::CmnResult, unlink, (DDconnection & conn, const char* key), (conn, key), GBL::RESULT_FAILURE,          \
    key == nullptr)                                                                                            \
  X(GBL::CmnResult, expire, (DDconnection & conn, const char* key, unsigned int seconds), (conn, key, seconds), \
    GBL::RESULT_FAILURE, key == nullptr || seconds == 0)                                                       \
  X(GBL::CmnResult, multi, (DDconnection & conn), (conn), GBL::RESULT_FAILURE, false)                          \
  X(GBL::CmnResult, exec, (DDconnection & conn), (conn), GBL::RESULT_FAILURE, false)                           \
  X(GBL::CmnResult, discard, (DDconnection & conn), (conn), GBL::RESULT_FAILURE, false)                        \
  X(GBL::CmnResult, hmatch, (DDconnection & conn, const char* key, const char* pattern, GBL::KeyValueSet& out), \
    (conn, key, pattern, out), GBL::RESULT_FAILURE, false)                                                     \
  X(GBL::CmnResult, getList, (DDconnection & conn, const char* key, GBL::KeyValueSet& out), (conn, key, out),   \
    GBL::RESULT_FAILURE, false)                                                                                \
  X(GBL::CmnResult, getChildren,                                                                                \
    (DDconnection & conn, Namespace ns, const char* path, GBL::KeyValueSet& children), (conn, ns, path, children), \
    GBL::RESULT_FAILURE, path == nullptr)                                                                      \
  X(DDconnection*, openConnection, (), (), nullptr, false)                                                      \
  X(GBL::CmnResult, releaseConnection, (DDconnection * conn), (conn), GBL::RESULT_SUCCESS, false)              \
  X(void, getLastErrorMsg, (DDconnection & conn, char* out, unsigned long outSize), (conn, out, outSize),       \
    void(), false)                                                                                             \
  X(GBL::CmnResult, storeObject,                                                                                \
    (DDconnection & conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields), (conn, ns, path, fields), \
    GBL::RESULT_FAILURE, path == nullptr)

// getField, and on 5 the default bound under the field name (the bind's result).
#define ENB_DD_FIELD_OR_DEFAULT(X)                                                                       \
  X(GBL::CmnResult, getFieldOrDefault,                                                                  \
    (DDconnection & conn, const char* key, const char* field, GBL::KeyValueSet& out, const char* defaultValue), \
    (conn, key, field, out, defaultValue), GBL::RESULT_FAILURE,                                         \
    key == nullptr || field == nullptr || defaultValue == nullptr)

#define ENB_DD_PURE(result, name, params, args, refused, check) virtual result name params = 0;
#define ENB_DD_OVERRIDE(result, name, params, args, refused, check) result name params override;
#define ENB_DD_FORWARDER(result, name, params, args, refused, check) virtual result name params;

// The datastore interface: slots 2..24 from exists to getLastErrorMsg (the facade's 3..25),
// then storeObject (slot 25, the facade's 26), which the record engine's one-step container
// store needs and which the datastore's listed operations do not offer; it stands after them
// so that every listed operation keeps its slot.
class DataDistributionBase : public GBL::Base {
 public:
  ENB_DD_OPERATIONS_A(ENB_DD_PURE)
  ENB_DD_FIELD_OR_DEFAULT(ENB_DD_PURE)
  ENB_DD_OPERATIONS_B(ENB_DD_PURE)
};

// Refuses what the table's checks name, then hands every call to the backend.
class DataDistributionProd : public DataDistributionBase {
 public:
  ENB_DD_OPERATIONS_A(ENB_DD_OVERRIDE)
  ENB_DD_FIELD_OR_DEFAULT(ENB_DD_OVERRIDE)
  ENB_DD_OPERATIONS_B(ENB_DD_OVERRIDE)
};

// The backend: the table without getFieldOrDefault (slots 2..23, storeObject 24).
class DDImplementationBase : public GBL::Base {
 public:
  ENB_DD_OPERATIONS_A(ENB_DD_PURE)
  ENB_DD_OPERATIONS_B(ENB_DD_PURE)
};

class RedisClientImplementation;

// No forwarders of its own: the backend is reached by slot only through getBase, by
// DataDistributionProd, so the facade's slots after getBase would have no caller.
class DDImplementationInterface final
    : public GBL::Facade<DDImplementationInterface, DDImplementationBase, RedisClientImplementation> {
 public:
  using Facade::Facade;
};

// The process-wide datastore facade. After getBase its virtual operations forward, in the
// implementation's order, to the current implementation (the table's refusal result when
// none is set).
class DataDistributionInterface final
    : public GBL::Facade<DataDistributionInterface, DataDistributionBase, DataDistributionProd> {
 public:
  using Facade::Facade;
  ENB_DD_OPERATIONS_A(ENB_DD_FORWARDER)
  ENB_DD_FIELD_OR_DEFAULT(ENB_DD_FORWARDER)
  ENB_DD_OPERATIONS_B(ENB_DD_FORWARDER)
};

// ---- Path tools (pure; any thread) ----

// Writes the path form: prefixes cut when cutPrefixes, predicates cut when cutPredicates.
// 0 written; 1 for a path without elements, a malformed path (unbalanced brackets or
// quotes, an element name or prefix that is no identifier), an element of 256 characters
// or more after its prefix, or an output too small (out untouched on failure).
GBL::CmnResult ddtools_filterPath(const char* path, char* out, unsigned long outSize, bool cutPredicates,
                                  bool cutPrefixes);
// The prefix of the first element ("" when it has none). 1 for a malformed path or a
// too-small output.
GBL::CmnResult ddtools_getNSPrefixFromPath(const char* path, char* out, unsigned long outSize);
// True when the path ends with ']'.
bool ddtools_isListElement(const char* path);
// "<filtered path up to the last element's predicate>::LIST". 1 when the last element has
// no predicate, the path is malformed or the output too small.
GBL::CmnResult ddtools_getListObjectName(const char* path, char* out, unsigned long outSize);
// The instances stored at path, added to `instances` as {filtered path -> entity key}:
// the whole YANG list when isList and the path names a list (no final predicate), else
// the one object at the exact path (HGET, no glob). 5 when nothing is there (0 with an
// unchanged set when acceptEmpty), 1 on failure.
GBL::CmnResult ddtools_getInstances(DDconnection& conn, Namespace ns, const char* path, bool isList, bool acceptEmpty,
                                    GBL::KeyValueSet& instances);
// `text` with every glob special character ('*', '?', '\') escaped, for building an hmatch
// pattern from literal text ('[' and ']' are escaped by hmatch itself).
std::string ddtools_escapeGlob(const char* text);

}  // namespace DistributedData
