#pragma once
// Tables of the system information records that other sources use (benchmark, tests).

#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
const DsRecords::RecordDesc& mibRecord();
const DsRecords::RecordDesc& sib1Record();
const DsRecords::RecordDesc& sib2Record();
const DsRecords::RecordDesc& sib3Record();
const DsRecords::RecordDesc& sib5Record();
}  // namespace DatastoreGen
