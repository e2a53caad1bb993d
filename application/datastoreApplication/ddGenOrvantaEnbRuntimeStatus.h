#pragma once
// Runtime status access: the administrative and operational state and RF transmit status
// of a cell ("/enb/cu-cell-list/cell[local-cell-id='%u']/oam-state-management"), the PPS
// state ("/enb-internal/gnss-internal"), the S1AP state ("/enb-internal/s1ap") and whether a
// good one-PPS is required ("/enb/one-pps"). Every container is optional: absent leaves
// read as "unlocked", "disabled", "off-air", "unknown", "false" and "true".
//
// Results 0/1; `instance` null for the process's own. The cell id is carried by every
// operation and used only by the cell's container. Setters write their one leaf and then
// announce the container (its schema path without key); a notice that cannot be sent is
// logged and the setter still returns 0.

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_RuntimeStatusGetRuntimeState(GBL::_DsOrvantaEnb_RuntimeState_State& record,
                                                        unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatusSetRuntimeState(GBL::_DsOrvantaEnb_RuntimeState_State const& record,
                                                        unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_getAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e& value,
                                                       unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e const& value,
                                                       unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_getOpState(GBL::DsOrvantaGeneralTypes_op_state_e& value, unsigned int cellId,
                                                    char const* instance);
GBL::CmnResult distributed_RuntimeStatus_setOpState(GBL::DsOrvantaGeneralTypes_op_state_e const& value,
                                                    unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_getRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e& value,
                                                       unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_setRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e const& value,
                                                       unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_getGpsState(GBL::DsOrvantaEnbInternal_pps_state_e& value, unsigned int cellId,
                                                     char const* instance);
GBL::CmnResult distributed_RuntimeStatus_setGpsState(GBL::DsOrvantaEnbInternal_pps_state_e const& value,
                                                     unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_getS1apState(bool& value, unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RuntimeStatus_setS1apState(bool const& value, unsigned int cellId, char const* instance);

class DDOrvantaEnbRuntimeStatusBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getRuntimeState(GBL::_DsOrvantaEnb_RuntimeState_State& record, unsigned int cellId,
                                         char const* instance) = 0;
  virtual GBL::CmnResult getAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e& value, unsigned int cellId,
                                       char const* instance) = 0;
  virtual GBL::CmnResult setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e const& value, unsigned int cellId,
                                       char const* instance) = 0;
  virtual GBL::CmnResult getOpState(GBL::DsOrvantaGeneralTypes_op_state_e& value, unsigned int cellId,
                                    char const* instance) = 0;
  virtual GBL::CmnResult setOpState(GBL::DsOrvantaGeneralTypes_op_state_e const& value, unsigned int cellId,
                                    char const* instance) = 0;
  virtual GBL::CmnResult getRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e& value, unsigned int cellId,
                                       char const* instance) = 0;
  virtual GBL::CmnResult setRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e const& value, unsigned int cellId,
                                       char const* instance) = 0;
  virtual GBL::CmnResult getGpsState(GBL::DsOrvantaEnbInternal_pps_state_e& value, unsigned int cellId,
                                     char const* instance) = 0;
  virtual GBL::CmnResult setGpsState(GBL::DsOrvantaEnbInternal_pps_state_e const& value, unsigned int cellId,
                                     char const* instance) = 0;
  virtual GBL::CmnResult getS1apState(bool& value, unsigned int cellId, char const* instance) = 0;
  virtual GBL::CmnResult setS1apState(bool const& value, unsigned int cellId, char const* instance) = 0;
};

class DDOrvantaEnbRuntimeStatusProd : public DDOrvantaEnbRuntimeStatusBase {
 public:
  GBL::CmnResult getRuntimeState(GBL::_DsOrvantaEnb_RuntimeState_State& record, unsigned int cellId,
                                 char const* instance) override;
  GBL::CmnResult getAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e& value, unsigned int cellId,
                               char const* instance) override;
  GBL::CmnResult setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_e const& value, unsigned int cellId,
                               char const* instance) override;
  GBL::CmnResult getOpState(GBL::DsOrvantaGeneralTypes_op_state_e& value, unsigned int cellId,
                            char const* instance) override;
  GBL::CmnResult setOpState(GBL::DsOrvantaGeneralTypes_op_state_e const& value, unsigned int cellId,
                            char const* instance) override;
  GBL::CmnResult getRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e& value, unsigned int cellId,
                               char const* instance) override;
  GBL::CmnResult setRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_e const& value, unsigned int cellId,
                               char const* instance) override;
  GBL::CmnResult getGpsState(GBL::DsOrvantaEnbInternal_pps_state_e& value, unsigned int cellId,
                             char const* instance) override;
  GBL::CmnResult setGpsState(GBL::DsOrvantaEnbInternal_pps_state_e const& value, unsigned int cellId,
                             char const* instance) override;
  GBL::CmnResult getS1apState(bool& value, unsigned int cellId, char const* instance) override;
  GBL::CmnResult setS1apState(bool const& value, unsigned int cellId, char const* instance) override;
};

class DDOrvantaEnbRuntimeStatusInterface final
    : public GBL::Facade<DDOrvantaEnbRuntimeStatusInterface, DDOrvantaEnbRuntimeStatusBase,
                         DDOrvantaEnbRuntimeStatusProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
