// Runtime state: the whole-state record and its single leaves (the accessors come from the
// module's list).

#include <cstddef>

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using State = GBL::_DsOrvantaEnb_RuntimeState_State;

constexpr const char* kOamPath = "/enb/cu-cell-list/cell[local-cell-id='%u']/oam-state-management";

NodeDesc stateNode(const char* path, const char* store) {
  return node(path).optional().named("localGetRuntimeStateState", "localFillRuntimeStatestate",
                                     "localUpdateState", store);
}
const FieldDesc kGnssLeaves[] = {DS_ENUM(State, ppsState, "pps-state", "unknown")};
const FieldDesc kS1apLeaves[] = {DS_BOOL(State, s1apState, "s1ap-state", "false")};
const FieldDesc kOamLeaves[] = {
    DS_ENUM(State, adminState, "admin-state", "unlocked"),
    DS_ENUM(State, opState, "op-state", "disabled"),
    DS_ENUM(State, rfTxStatus, "rf-tx-status", "off-air"),
    DS_FIXED_BOOL(State, fixedFlag, "false"),
};
const FieldDesc kOnePpsLeaves[] = {DS_BOOL(State, goodOnePpsRequired, "good-one-pps-required", "true")};
const NodeDesc kGnss = stateNode("/enb-internal/gnss-internal", "localStoreRuntimeStateGnssInternal").with(kGnssLeaves);
const NodeDesc kS1ap = stateNode("/enb-internal/s1ap", "localStoreRuntimeStateS1ap").with(kS1apLeaves);
const NodeDesc kOam = stateNode(kOamPath, "localStoreRuntimeStateOamStateManagement").cell().with(kOamLeaves);
const NodeDesc kOnePps = stateNode("/enb/one-pps", "localStoreRuntimeStateOnePps").with(kOnePpsLeaves);
// Looked up, and stored, in this order: the GNSS receiver's, the S1AP, the cell's, one PPS.
const NodeDesc* const kStateNodes[] = {&kGnss, &kS1ap, &kOam, &kOnePps};
const RecordDesc kState = record<State>("distributed_RuntimeStatusGetRuntimeState",
                                        "distributed_RuntimeStatusSetRuntimeState", kStateNodes)
                              .lookupFirst();

template <class E>
struct Value {
  E value;
};
using Admin = Value<GBL::DsOrvantaGeneralTypes_admin_state_e>;
using Op = Value<GBL::DsOrvantaGeneralTypes_op_state_e>;
using Rftx = Value<GBL::DsOrvantaGeneralTypes_rf_tx_status_e>;
using Pps = Value<GBL::DsOrvantaEnbInternal_pps_state_e>;
using S1ap = Value<bool>;
const LeafRecord<Admin> kAdmin(DS_ENUM(Admin, value, "admin-state", "unlocked"),
                               node(kOamPath).cell().optional().named(
                                   "localGetRuntimeStateAdminState", "localFillRuntimeStateAdminState",
                                   "localUpdateAdminStateManageableField", "localStoreRuntimeStateOamStateManagement"),
                               "distributed_RuntimeStatus_getAdminState", "distributed_RuntimeStatus_setAdminState");
const LeafRecord<Op> kOp(DS_ENUM(Op, value, "op-state", "disabled"),
                         node(kOamPath).cell().optional().named(
                             "localGetRuntimeStateOpState", "localFillRuntimeStateOpState",
                             "localUpdateOpStateManageableField", "localStoreRuntimeStateOamStateManagement"),
                         "distributed_RuntimeStatus_getOpState", "distributed_RuntimeStatus_setOpState");
const LeafRecord<Rftx> kRftx(DS_ENUM(Rftx, value, "rf-tx-status", "off-air"),
                             node(kOamPath).cell().optional().named(
                                 "localGetRuntimeStateRftxStatus", "localFillRuntimeStateRftxStatus",
                                 "localUpdateRftxStatusManageableField", "localStoreRuntimeStateOamStateManagement"),
                             "distributed_RuntimeStatus_getRftxStatus", "distributed_RuntimeStatus_setRftxStatus");
const LeafRecord<Pps> kPps(DS_ENUM(Pps, value, "pps-state", "unknown"),
                           node("/enb-internal/gnss-internal").optional().named(
                               "localGetRuntimeStateGpsState", "localFillRuntimeStateGpsState",
                               "localUpdateGpsStateManageableField", "localStoreRuntimeStateGnssInternal"),
                           "distributed_RuntimeStatus_getGpsState", "distributed_RuntimeStatus_setGpsState");
const LeafRecord<S1ap> kS1apLeaf(DS_BOOL(S1ap, value, "s1ap-state", "false"),
                                 node("/enb-internal/s1ap").optional().named(
                                     "localGetRuntimeStateS1apState", "localFillRuntimeStateS1apState",
                                     "localUpdateS1apStateManageableField", "localStoreRuntimeStateS1ap"),
                                 "distributed_RuntimeStatus_getS1apState", "distributed_RuntimeStatus_setS1apState");

}  // namespace

}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbRuntimeStatusProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
