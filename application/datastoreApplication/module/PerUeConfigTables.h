#pragma once
// Tables of the UE-specific configuration records that other sources use (benchmark, tests).

#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
// srb: 1 or 2. qci: 1 to 9 (these are the only bearers the datastore model holds).
const DsRecords::RecordDesc& srbRecord(unsigned srb);
const DsRecords::RecordDesc& drbRecord(unsigned qci);
}  // namespace DatastoreGen
