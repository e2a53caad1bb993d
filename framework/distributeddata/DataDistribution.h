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
// prefixes are YANG identifiers; unbalanced brackets or quotes are refused with 1.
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

// The datastore interface (facade slots 3..25 in order).
class DataDistributionBase : public GBL::Base {
 public:
  virtual bool exists(DDconnection& conn, const char* key) = 0;
  virtual GBL::CmnResult setString(const char* key, const char* value, unsigned int expirySeconds) = 0;
  virtual GBL::CmnResult getString(const char* key, char* out, unsigned long outSize) = 0;
  virtual GBL::CmnResult setStruct(DDconnection& conn, const char* key, const GBL::KeyValueSet& fields,
                                   unsigned int expirySeconds) = 0;
  virtual GBL::CmnResult getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult getField(DDconnection& conn, const char* key, const char* field, GBL::KeyValueSet& out) = 0;
  virtual GBL::CmnResult getFieldOrDefault(DDconnection& conn, const char* key, const char* field,
                                           GBL::KeyValueSet& out, const char* defaultValue) = 0;
  virtual GBL::CmnResult addObject(DDconnection& conn, Namespace ns, const char* path,
                                   const GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult createObjectNX(DDconnection& conn, Namespace ns, const char* path,
                                        GBL::KeyValueSet& instances) = 0;
  virtual GBL::CmnResult updateObject(DDconnection& conn, Namespace ns, const char* path,
                                      const GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult getObject(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult deleteObject(DDconnection& conn, Namespace ns, const char* path) = 0;
  virtual GBL::CmnResult unlink(DDconnection& conn, const char* key) = 0;
  virtual GBL::CmnResult expire(DDconnection& conn, const char* key, unsigned int seconds) = 0;
  virtual GBL::CmnResult multi(DDconnection& conn) = 0;
  virtual GBL::CmnResult exec(DDconnection& conn) = 0;
  virtual GBL::CmnResult discard(DDconnection& conn) = 0;
  virtual GBL::CmnResult hmatch(DDconnection& conn, const char* key, const char* pattern, GBL::KeyValueSet& out) = 0;
  virtual GBL::CmnResult getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out) = 0;
  virtual GBL::CmnResult getChildren(DDconnection& conn, Namespace ns, const char* path,
                                     GBL::KeyValueSet& children) = 0;
  virtual DDconnection* openConnection() = 0;
  virtual GBL::CmnResult releaseConnection(DDconnection* conn) = 0;
  virtual void getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize) = 0;
  // Find-or-create the object at path (as createObjectNX) and merge the fields into it, in
  // one atomic step: what the generated writers need (createObjectNX + setStruct could
  // revive an object deleted in between). 0 written; 1 failure (also for no fields).
  virtual GBL::CmnResult storeObject(DDconnection& conn, Namespace ns, const char* path,
                                     const GBL::KeyValueSet& fields) = 0;
};

// Checks the arguments (null texts; 0 expiry seconds) and hands every call to the backend.
class DataDistributionProd : public DataDistributionBase {
 public:
  bool exists(DDconnection& conn, const char* key) override;
  GBL::CmnResult setString(const char* key, const char* value, unsigned int expirySeconds) override;
  GBL::CmnResult getString(const char* key, char* out, unsigned long outSize) override;
  GBL::CmnResult setStruct(DDconnection& conn, const char* key, const GBL::KeyValueSet& fields,
                           unsigned int expirySeconds) override;
  GBL::CmnResult getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) override;
  GBL::CmnResult getField(DDconnection& conn, const char* key, const char* field, GBL::KeyValueSet& out) override;
  // getField; on 5 binds the default under the field name and returns the bind's result.
  GBL::CmnResult getFieldOrDefault(DDconnection& conn, const char* key, const char* field, GBL::KeyValueSet& out,
                                   const char* defaultValue) override;
  GBL::CmnResult addObject(DDconnection& conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields) override;
  GBL::CmnResult createObjectNX(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& instances) override;
  GBL::CmnResult updateObject(DDconnection& conn, Namespace ns, const char* path,
                              const GBL::KeyValueSet& fields) override;
  GBL::CmnResult getObject(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& fields) override;
  GBL::CmnResult deleteObject(DDconnection& conn, Namespace ns, const char* path) override;
  GBL::CmnResult unlink(DDconnection& conn, const char* key) override;
  GBL::CmnResult expire(DDconnection& conn, const char* key, unsigned int seconds) override;
  GBL::CmnResult multi(DDconnection& conn) override;
  GBL::CmnResult exec(DDconnection& conn) override;
  GBL::CmnResult discard(DDconnection& conn) override;
  GBL::CmnResult hmatch(DDconnection& conn, const char* key, const char* pattern, GBL::KeyValueSet& out) override;
  GBL::CmnResult getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out) override;
  GBL::CmnResult getChildren(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& children) override;
  DDconnection* openConnection() override;
  GBL::CmnResult releaseConnection(DDconnection* conn) override;
  void getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize) override;
  GBL::CmnResult storeObject(DDconnection& conn, Namespace ns, const char* path,
                             const GBL::KeyValueSet& fields) override;
};

// The backend: the 22 operations above without getFieldOrDefault, plus storeObject.
class DDImplementationBase : public GBL::Base {
 public:
  virtual bool exists(DDconnection& conn, const char* key) = 0;
  virtual GBL::CmnResult setString(const char* key, const char* value, unsigned int expirySeconds) = 0;
  virtual GBL::CmnResult getString(const char* key, char* out, unsigned long outSize) = 0;
  virtual GBL::CmnResult setStruct(DDconnection& conn, const char* key, const GBL::KeyValueSet& fields,
                                   unsigned int expirySeconds) = 0;
  virtual GBL::CmnResult getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult getField(DDconnection& conn, const char* key, const char* field, GBL::KeyValueSet& out) = 0;
  virtual GBL::CmnResult addObject(DDconnection& conn, Namespace ns, const char* path,
                                   const GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult createObjectNX(DDconnection& conn, Namespace ns, const char* path,
                                        GBL::KeyValueSet& instances) = 0;
  virtual GBL::CmnResult updateObject(DDconnection& conn, Namespace ns, const char* path,
                                      const GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult getObject(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& fields) = 0;
  virtual GBL::CmnResult deleteObject(DDconnection& conn, Namespace ns, const char* path) = 0;
  virtual GBL::CmnResult unlink(DDconnection& conn, const char* key) = 0;
  virtual GBL::CmnResult expire(DDconnection& conn, const char* key, unsigned int seconds) = 0;
  virtual GBL::CmnResult multi(DDconnection& conn) = 0;
  virtual GBL::CmnResult exec(DDconnection& conn) = 0;
  virtual GBL::CmnResult discard(DDconnection& conn) = 0;
  virtual GBL::CmnResult hmatch(DDconnection& conn, const char* key, const char* pattern, GBL::KeyValueSet& out) = 0;
  virtual GBL::CmnResult getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out) = 0;
  virtual GBL::CmnResult getChildren(DDconnection& conn, Namespace ns, const char* path,
                                     GBL::KeyValueSet& children) = 0;
  virtual DDconnection* openConnection() = 0;
  virtual GBL::CmnResult releaseConnection(DDconnection* conn) = 0;
  virtual void getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize) = 0;
  virtual GBL::CmnResult storeObject(DDconnection& conn, Namespace ns, const char* path,
                                     const GBL::KeyValueSet& fields) = 0;
};

class RedisClientImplementation;

class DDImplementationInterface final
    : public GBL::Facade<DDImplementationInterface, DDImplementationBase, RedisClientImplementation> {
 public:
  using Facade::Facade;
};

// The process-wide datastore facade. Its operations forward to the current implementation
// (1, false or null when none is set).
class DataDistributionInterface final
    : public GBL::Facade<DataDistributionInterface, DataDistributionBase, DataDistributionProd> {
 public:
  using Facade::Facade;

  bool exists(DDconnection& conn, const char* key);
  GBL::CmnResult setString(const char* key, const char* value, unsigned int expirySeconds);
  GBL::CmnResult getString(const char* key, char* out, unsigned long outSize);
  GBL::CmnResult setStruct(DDconnection& conn, const char* key, const GBL::KeyValueSet& fields,
                           unsigned int expirySeconds);
  GBL::CmnResult getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields);
  GBL::CmnResult getField(DDconnection& conn, const char* key, const char* field, GBL::KeyValueSet& out);
  GBL::CmnResult getFieldOrDefault(DDconnection& conn, const char* key, const char* field, GBL::KeyValueSet& out,
                                   const char* defaultValue);
  GBL::CmnResult addObject(DDconnection& conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields);
  GBL::CmnResult createObjectNX(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& instances);
  GBL::CmnResult updateObject(DDconnection& conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields);
  GBL::CmnResult getObject(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& fields);
  GBL::CmnResult deleteObject(DDconnection& conn, Namespace ns, const char* path);
  GBL::CmnResult unlink(DDconnection& conn, const char* key);
  GBL::CmnResult expire(DDconnection& conn, const char* key, unsigned int seconds);
  GBL::CmnResult multi(DDconnection& conn);
  GBL::CmnResult exec(DDconnection& conn);
  GBL::CmnResult discard(DDconnection& conn);
  GBL::CmnResult hmatch(DDconnection& conn, const char* key, const char* pattern, GBL::KeyValueSet& out);
  GBL::CmnResult getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out);
  GBL::CmnResult getChildren(DDconnection& conn, Namespace ns, const char* path, GBL::KeyValueSet& children);
  DDconnection* openConnection();
  GBL::CmnResult releaseConnection(DDconnection* conn);
  void getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize);
  GBL::CmnResult storeObject(DDconnection& conn, Namespace ns, const char* path, const GBL::KeyValueSet& fields);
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
