#pragma once
// Tables of the S1 records that more than one source uses (the entries, the benchmark).

#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
const DsRecords::RecordDesc& s1SetupRecord();
const DsRecords::RecordDesc& sctpSetupRecord();
}  // namespace DatastoreGen
