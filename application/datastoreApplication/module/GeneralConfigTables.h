#pragma once
// The general configuration record's table, shared by its reader and its cache.

#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
const DsRecords::RecordDesc& generalConfigRecord();
}  // namespace DatastoreGen
