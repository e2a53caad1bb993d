#pragma once
// Tables of the cell configuration records that other sources use (benchmark, tests).

#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
const DsRecords::RecordDesc& cellParametersRecord();
const DsRecords::RecordDesc& basicCellRecord();
const DsRecords::RecordDesc& resMgrRecord();
const DsRecords::RecordDesc& radioConfigRecord();
const DsRecords::RecordDesc& egtpRecord();
const DsRecords::RecordDesc& phyCRfRecord();
const DsRecords::RecordDesc& vyreRecord();
const DsRecords::RecordDesc& sonRecord();
}  // namespace DatastoreGen
