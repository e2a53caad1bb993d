#pragma once
// Batch operations of the datastore client: many objects read in one round trip, many
// objects stored in one atomic step, deletes and stores committed as one transaction. Same key scheme as the single-object operations
// (DataDistribution.h); both run as one Redis script each.
//
//   std::vector<DistributedData::BatchRead> reads{{"/enb", false}, {"/enb/cu-cell-list/cell", true}};
//   std::vector<DistributedData::BatchReadResult> got;
//   if (DistributedData::readObjects(*conn, ns, reads, got) == 0) ... got[i].result ...
//
//   GBL::KeyValueSet a(1), b(1); ...
//   std::size_t failedAt = 0;
//   DistributedData::storeObjects(*conn, ns, {{"/enb", &a}, {"/enb/timers", &b}}, &failedAt);

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "framework/distributeddata/DataDistribution.h"

namespace DistributedData {

// True when the current datastore backend is the Redis client, which alone runs batches.
// Callers fall back to the single-object operations otherwise.
bool batchSupported();

// One object, or one YANG list, asked for by readObjects.
struct BatchRead {
  std::string path;   // instance path; for a list, the path of the list (no final predicate)
  bool list = false;  // read every element of the list at `path`
  // A list only: its elements' paths and entities, without their fields (one LRANGE: a long
  // list costs Redis a walk of its items, no read of each element).
  bool pathsOnly = false;
};

// One stored object.
struct BatchObject {
  std::string path;    // filtered path, as stored
  std::string entity;  // entity key
  std::vector<std::pair<std::string, std::string>> fields;  // leaves in HGETALL order
  // False for a record that is there but holds a text the single object read refuses
  // (detail::isReadableText): over 51,200 bytes (`fields` then as stored), or a NUL byte
  // (`fields` then empty, the read's result 1).
  bool readable = true;
};

// What readObjects found for one BatchRead.
struct BatchReadResult {
  // 0 found; 5 absent (no object at the path, or an empty or missing list); 1 not readable
  // (malformed path, a list item of another form than "<entity>@XPATH=<path>": `objects`
  // empty; or a record, the object or one of the list's elements, holding a NUL byte:
  // `objects` as found, that record with readable false and no fields).
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  std::vector<BatchObject> objects;  // the object, or the list's elements in stored order
};

// Reads every object and list of `reads` in one round trip (one read-only script: path
// lookup, list, then each entity's leaves, all seen at one moment). Absence is a normal
// result (5 in its BatchReadResult): nothing is logged and no error text is set. `results`
// is replaced, one entry per read. 0 when the exchange succeeded; 1 when it did not (no
// connection, lost server, a key of another type): `results` is then empty and `*why`
// (when given) says why, in Redis's own words for a refused read; readObjects itself logs
// no line and sets no error text then either, so that a caller may read silently.
GBL::CmnResult readObjects(DDconnection& conn, Namespace ns, const std::vector<BatchRead>& reads,
                           std::vector<BatchReadResult>& results, std::string* why = nullptr);

// One object to find-or-create and write.
struct BatchStore {
  std::string path;
  const GBL::KeyValueSet* fields = nullptr;  // at least one field; owned by the caller
  // commitObjects only: the fields taken over from the object stored at `path` as the commit
  // finds it, before its deletes, into the object written (over `fields`), each one that
  // object holds then; "*" alone takes every field it holds. So an object the commit deletes
  // and writes again keeps what another program wrote into it since the caller read it.
  // Null: none. Owned by the caller.
  const std::vector<std::string>* carried = nullptr;
};

// Finds-or-creates every object of `stores` (with its missing ancestors) and merges its
// fields, in order, as one atomic step: the keys written are exactly those that storeObject
// called for each store in turn would write (entities, path keys, child lists, list
// elements, counter), with the same notices. All or nothing: 1 with nothing written for an
// empty batch, a store without fields, a malformed or over-long path, a key in the way
// that holds another type (checked by a dry run before the first write, new entity keys
// included), a counter INCR cannot step, or a failed exchange (after a command time-out
// the script may still have run, whole). The error text (getLastErrorMsg) names the
// refused store's path (the first store's when none is to blame) and `*failedAt` (when
// given) its index, or stores.size() when no single store is to blame.
GBL::CmnResult storeObjects(DDconnection& conn, Namespace ns, const std::vector<BatchStore>& stores,
                            std::size_t* failedAt);

// Deletes the objects at `deletes` with their subtrees (as deleteObject does; an absent one
// is no error), then finds-or-creates every object of `stores` and merges its fields (a
// store without fields only creates the object) and its carried fields, as one Redis
// transaction: MULTI, one script, EXEC. Removing any number of entries from one list or
// child list costs one pass over that list, so a commit's time grows with what it touches. The script checks every key it would touch before its first write, and
// Redis refuses it whole before it runs when memory is over its limit, so the datastore
// holds all of it or none of it. 0 when written. 1 otherwise, with the error text set
// (getLastErrorMsg, naming the refused path) and `*maybeWritten` (when given): false when
// nothing was written (refused, or the connection lost before EXEC); true when it is not
// known (the answer to EXEC was lost: the transaction ran whole or not at all) or the
// script failed while writing. The answer to EXEC is waited for `answerWaitMs` milliseconds
// (at least the command time-out; 0: that time-out), so that a caller whose commit may run
// long (many objects) learns how it ended instead of that it was not confirmed.
//
// `kept` (optional) keeps the state another program writes into records the deletes take:
// every record deleted at or below a path of `within` and not at or below one of `taken`,
// whose schema path (predicates cut) `fields` names, is found or created again after the
// stores with those of the named fields it holds when the commit runs ("*" alone: all its
// fields). So a record another program created after the caller read the subtree keeps its
// state as one the caller read does (through `carried`).
struct KeptState {
  std::vector<std::pair<std::string, std::vector<std::string>>> fields;  // schema path -> field names
  std::vector<std::string> within;  // filtered paths whose deleted records keep their state
  std::vector<std::string> taken;   // filtered paths deleted whole, state and all
};
//
// `presence` (optional) is what the caller judged its writes by: each object stored or not
// when it read it. The script checks each first, inside the transaction; one that changed
// since (another writer created or deleted it) refuses the commit whole before any write:
// 1, `*maybeWritten` false, `*changedAt` (when given) its index (else presence's size).
struct Presence {
  std::string path;  // filtered
  bool present;
};
GBL::CmnResult commitObjects(DDconnection& conn, Namespace ns, const std::vector<std::string>& deletes,
                             const std::vector<BatchStore>& stores, bool* maybeWritten, unsigned answerWaitMs = 0,
                             const KeptState* kept = nullptr, const std::vector<Presence>* presence = nullptr,
                             std::size_t* changedAt = nullptr);

}  // namespace DistributedData
