#pragma once
// The one lookup/claim rule of upcore's databases (PDCP and RLC, UEs and bearers): an index
// in range, then a record in use (lookup) or free (claim). The cause word is written as the
// callers of both databases read it: 1 UE index out of range, 2 RB id out of range, 4 bearer
// not in use, 5 record in use (claim) or UE not in use (lookup). The lines each database
// prints are its own, handed in as callbacks.

#include <cstdint>

namespace upcore {

enum Cause : std::uint32_t { kCauseOk = 0, kCauseUeRange = 1, kCauseRbRange = 2, kCauseNotInUse = 4, kCauseInUse = 5, kCauseRlcSetup = 8 };

enum class RecordKind { kUe, kBearer };
enum class Access { kLookup, kClaim };

// Finds records[id - first] for ids first..last. Returns it, or null with the cause set and
// the matching callback run: outOfRange() for an id outside the range; wrongState() when a
// lookup finds it free or a claim finds it in use. `inUse(record)` says whether it is in use.
template <class Record, class InUse, class OnRange, class OnState>
Record* findRecord(Record* records, unsigned id, unsigned first, unsigned last, RecordKind kind, Access access,
                   std::uint32_t& cause, InUse inUse, OnRange outOfRange, OnState wrongState) {
  if (id < first || id > last) {
    cause = kind == RecordKind::kUe ? kCauseUeRange : kCauseRbRange;
    outOfRange();
    return nullptr;
  }
  Record* r = &records[id - first];
  bool used = inUse(*r);
  if (access == Access::kLookup ? !used : used) {
    cause = (kind == RecordKind::kBearer && access == Access::kLookup) ? kCauseNotInUse : kCauseInUse;
    wrongState();
    return nullptr;
  }
  return r;
}

}  // namespace upcore
