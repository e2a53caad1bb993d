// Runtime state: the whole-state record, its single leaves and the facade.

#include <cstddef>

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using State = GBL::_DsOrvantaEnb_RuntimeState_State;

constexpr const char* kOamPath = "/enb/cu-cell-list/cell[local-cell-id='%u']/oam-state-management";
constexpr const char* kOamNotice = "/enb/cu-cell-list/cell/oam-state-management";

NodeDesc stateNode(const char* path, const char* store) {
  return node(path).optional().named("localGetRuntimeStateState", "localFillRuntimeStatestate",
                                     "localUpdateRuntimeState", store);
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
const NodeDesc* const kStateNodes[] = {&kGnss, &kS1ap, &kOam, &kOnePps};
const std::uint8_t kStateWriteOrder[] = {2, 1, 0, 3};
const RecordDesc kState = record<State>("distributed_RuntimeStatusGetRuntimeState",
                                        "distributed_RuntimeStatusSetRuntimeState", kStateNodes)
                              .lookupFirst()
                              .writtenIn(kStateWriteOrder);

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
                                   "localGetRuntimeStateAdminState", "localFillRuntimeStateadminState",
                                   "localUpdateAdminStateManageableField", "localStoreRuntimeStateOamStateManagement"),
                               "distributed_RuntimeStatus_getAdminState", "distributed_RuntimeStatus_setAdminState");
const LeafRecord<Op> kOp(DS_ENUM(Op, value, "op-state", "disabled"),
                         node(kOamPath).cell().optional().named(
                             "localGetRuntimeStateOpState", "localFillRuntimeStateopState",
                             "localUpdateOpStateManageableField", "localStoreRuntimeStateOamStateManagement"),
                         "distributed_RuntimeStatus_getOpState", "distributed_RuntimeStatus_setOpState");
const LeafRecord<Rftx> kRftx(DS_ENUM(Rftx, value, "rf-tx-status", "off-air"),
                             node(kOamPath).cell().optional().named(
                                 "localGetRuntimeStateRftxStatus", "localFillRuntimeStaterftxStatus",
                                 "localUpdateRftxStatusManageableField", "localStoreRuntimeStateOamStateManagement"),
                             "distributed_RuntimeStatus_getRftxStatus", "distributed_RuntimeStatus_setRftxStatus");
const LeafRecord<Pps> kPps(DS_ENUM(Pps, value, "pps-state", "unknown"),
                           node("/enb-internal/gnss-internal").optional().named(
                               "localGetRuntimeStateGpsState", "localFillRuntimeStategpsState",
                               "localUpdateGpsStateManageableField", "localStoreRuntimeStateGnssInternal"),
                           "distributed_RuntimeStatus_getGpsState", "distributed_RuntimeStatus_setGpsState");
const LeafRecord<S1ap> kS1apLeaf(DS_BOOL(S1ap, value, "s1ap-state", "false"),
                                 node("/enb-internal/s1ap").optional().named(
                                     "localGetRuntimeStateS1apState", "localFillRuntimeStates1apState",
                                     "localUpdateS1apStateManageableField", "localStoreRuntimeStateS1ap"),
                                 "distributed_RuntimeStatus_getS1apState", "distributed_RuntimeStatus_setS1apState");

RecordKey cell(unsigned int cellId) { return RecordKey{cellId, nullptr}; }

}  // namespace

GBL::CmnResult distributed_RuntimeStatusGetRuntimeState(State& record, unsigned int cellId, char const* instance) {
  return readRecord(kState, &record, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatusSetRuntimeState(State const& record, unsigned int cellId, char const* instance) {
  return writeRecord(kState, &record, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_getAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e& value,
                                                       unsigned int cellId, char const* instance) {
  return readRecord(kAdmin.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e const& value,
                                                       unsigned int cellId, char const* instance) {
  return writeRecord(kAdmin.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_getOpState(GBL::DsOrvantaGeneralTypes_op_state_e& value, unsigned int cellId,
                                                    char const* instance) {
  return readRecord(kOp.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_setOpState(GBL::DsOrvantaGeneralTypes_op_state_e const& value,
                                                    unsigned int cellId, char const* instance) {
  return writeRecord(kOp.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_getRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e& value,
                                                       unsigned int cellId, char const* instance) {
  return readRecord(kRftx.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_setRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e const& value,
                                                       unsigned int cellId, char const* instance) {
  return writeRecord(kRftx.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_getGpsState(GBL::DsOrvantaEnbInternal_pps_state_e& value, unsigned int cellId,
                                                     char const* instance) {
  return readRecord(kPps.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_setGpsState(GBL::DsOrvantaEnbInternal_pps_state_e const& value,
                                                     unsigned int cellId, char const* instance) {
  return writeRecord(kPps.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_getS1apState(bool& value, unsigned int cellId, char const* instance) {
  return readRecord(kS1apLeaf.desc, &value, cell(cellId), instance);
}
GBL::CmnResult distributed_RuntimeStatus_setS1apState(bool const& value, unsigned int cellId, char const* instance) {
  return writeRecord(kS1apLeaf.desc, &value, cell(cellId), instance);
}

// ---- facade ----
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::getRuntimeState(State& record, unsigned int cellId, char const* instance) {
  return distributed_RuntimeStatusGetRuntimeState(record, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::getAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e& value,
                                                            unsigned int cellId, char const* instance) {
  return distributed_RuntimeStatus_getAdminState(value, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e const& value,
                                                            unsigned int cellId, char const* instance) {
  return finishSetter(distributed_RuntimeStatus_setAdminState(value, cellId, instance),
                      "distributed_RuntimeStatus_setAdminState", "setAdminState", instance, kOamNotice);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::getOpState(GBL::DsOrvantaGeneralTypes_op_state_e& value,
                                                         unsigned int cellId, char const* instance) {
  return distributed_RuntimeStatus_getOpState(value, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::setOpState(GBL::DsOrvantaGeneralTypes_op_state_e const& value,
                                                         unsigned int cellId, char const* instance) {
  return finishSetter(distributed_RuntimeStatus_setOpState(value, cellId, instance),
                      "distributed_RuntimeStatus_setOpState", "setOpState", instance, kOamNotice);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::getRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e& value,
                                                            unsigned int cellId, char const* instance) {
  return distributed_RuntimeStatus_getRftxStatus(value, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::setRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e const& value,
                                                            unsigned int cellId, char const* instance) {
  return finishSetter(distributed_RuntimeStatus_setRftxStatus(value, cellId, instance),
                      "distributed_RuntimeStatus_setRftxStatus", "setRftxStatus", instance, kOamNotice);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::getGpsState(GBL::DsOrvantaEnbInternal_pps_state_e& value,
                                                          unsigned int cellId, char const* instance) {
  return distributed_RuntimeStatus_getGpsState(value, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::setGpsState(GBL::DsOrvantaEnbInternal_pps_state_e const& value,
                                                          unsigned int cellId, char const* instance) {
  return finishSetter(distributed_RuntimeStatus_setGpsState(value, cellId, instance),
                      "distributed_RuntimeStatus_setGpsState", "setGpsState", instance, "/enb-internal/gnss-internal");
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::getS1apState(bool& value, unsigned int cellId, char const* instance) {
  return distributed_RuntimeStatus_getS1apState(value, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbRuntimeStatusProd::setS1apState(bool const& value, unsigned int cellId,
                                                           char const* instance) {
  return finishSetter(distributed_RuntimeStatus_setS1apState(value, cellId, instance),
                      "distributed_RuntimeStatus_setS1apState", "setS1apState", instance, "/enb-internal/s1ap");
}

}  // namespace DatastoreGen
