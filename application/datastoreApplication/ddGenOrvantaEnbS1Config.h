#pragma once
// S1 configuration access: S1 setup information, SCTP and GTP settings, MME sets, the
// available cell identities, the user-plane endpoint and the cell's frequency band.
//
// Every operation returns 0 (success) or 1 (failure, with warnings under FRM_STORE);
// `instance` is another instance's namespace or null for the process's own. Readers clear
// the caller's record first; single-value readers change the value only on success.
//
// Containers:
//   "/enb-internal/uplane-endpoint" ip-address (required)
//   "/enb/cu-cell-list/cell" local-cell-id (list of at most 6; an empty list fails)
//   "/enb-internal/egtp" server-port (default 2152)
//   "/enb/mme-set-list/mme-set[mme-set-id='%s']" with "mme-list/mme" (at most 6 MMEs)
//   "/enb", "/enb-internal/timers", the cell, its cell-access and phy, "/enb/global-enb-id"
//     and the cell's "served-plmn-list/served-plmn" (at most 6, at least 1) for S1 setup
//   "/enb-internal" socket-interface, "/enb-internal/sctp" local-port and the optional
//     "/enb-internal/sctp/enbSctpSocketInterface" for SCTP
//   the cell's "rf" frequency-band-indicator for the S1 configuration information.

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_S1ConfigGetUplaneInfo(GBL::_DsOrvantaEnb_UplaneInfo_EndPoint& record, char const* instance);
GBL::CmnResult distributed_S1ConfigSetUplaneInfo(GBL::_DsOrvantaEnb_UplaneInfo_EndPoint const& record,
                                                 char const* instance);
GBL::CmnResult distributed_S1Config_getEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address& value,
                                                         char const* instance);
GBL::CmnResult distributed_S1Config_setEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address const& value,
                                                         char const* instance);
GBL::CmnResult distributed_S1ConfigGetAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& record,
                                                       char const* instance);
// Writes the list elements only (count above 6 refused).
GBL::CmnResult distributed_S1ConfigSetAvailableCellIds(
    GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList const& record, char const* instance);
GBL::CmnResult distributed_S1ConfigGetGtpSetupInfo(GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo& record,
                                                   char const* instance);
GBL::CmnResult distributed_S1ConfigSetGtpSetupInfo(GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo const& record,
                                                   char const* instance);
// A set identifier holding a quote is refused (it would name another element).
GBL::CmnResult distributed_S1ConfigGetMMESet(GBL::_DsOrvantaEnb_MMESet_MmeSet& record,
                                             GBL::DsOrvantaGeneralTypes_Item_id setId, char const* instance);
GBL::CmnResult distributed_S1ConfigSetMMESet(GBL::_DsOrvantaEnb_MMESet_MmeSet const& record,
                                             GBL::DsOrvantaGeneralTypes_Item_id setId, char const* instance);
GBL::CmnResult distributed_S1ConfigGetS1SetupInfo(GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo& record,
                                                  unsigned int cellId, char const* instance);
GBL::CmnResult distributed_S1ConfigSetS1SetupInfo(GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo const& record,
                                                  unsigned int cellId, char const* instance);
GBL::CmnResult distributed_S1ConfigGetSctpSetupInfo(GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo& record,
                                                    char const* instance);
// The optional socket interface is written only when its presence flag is set.
GBL::CmnResult distributed_S1ConfigSetSctpSetupInfo(GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo const& record,
                                                    char const* instance);
GBL::CmnResult distributed_S1ConfigGetS1ConfigInfo(GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo& record,
                                                   unsigned int cellId, char const* instance);
GBL::CmnResult distributed_S1ConfigSetS1ConfigInfo(GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo const& record,
                                                   unsigned int cellId, char const* instance);

class DDOrvantaEnbS1ConfigBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getS1ConfigInfo(GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo& record, unsigned int cellId,
                                         char const* instance) = 0;
  virtual GBL::CmnResult getS1SetupInfo(GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo& record, unsigned int cellId,
                                        char const* instance) = 0;
  virtual GBL::CmnResult getSctpSetupInfo(GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo& record,
                                          char const* instance) = 0;
  virtual GBL::CmnResult getMMESet(GBL::_DsOrvantaEnb_MMESet_MmeSet& record, GBL::DsOrvantaGeneralTypes_Item_id setId,
                                   char const* instance) = 0;
  virtual GBL::CmnResult getGtpSetupInfo(GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo& record,
                                         char const* instance) = 0;
  virtual GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& record,
                                             char const* instance) = 0;
  virtual GBL::CmnResult getUplaneInfo(GBL::_DsOrvantaEnb_UplaneInfo_EndPoint& record, char const* instance) = 0;
  virtual GBL::CmnResult getEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address& value, char const* instance) = 0;
  // Writes the address and announces "/enb-internal/uplane-endpoint".
  virtual GBL::CmnResult setEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address const& value,
                                              char const* instance) = 0;
};

class DDOrvantaEnbS1ConfigProd : public DDOrvantaEnbS1ConfigBase {
 public:
  GBL::CmnResult getS1ConfigInfo(GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo& record, unsigned int cellId,
                                 char const* instance) override;
  GBL::CmnResult getS1SetupInfo(GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo& record, unsigned int cellId,
                                char const* instance) override;
  GBL::CmnResult getSctpSetupInfo(GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo& record,
                                  char const* instance) override;
  GBL::CmnResult getMMESet(GBL::_DsOrvantaEnb_MMESet_MmeSet& record, GBL::DsOrvantaGeneralTypes_Item_id setId,
                           char const* instance) override;
  GBL::CmnResult getGtpSetupInfo(GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo& record, char const* instance) override;
  GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& record,
                                     char const* instance) override;
  GBL::CmnResult getUplaneInfo(GBL::_DsOrvantaEnb_UplaneInfo_EndPoint& record, char const* instance) override;
  GBL::CmnResult getEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address& value, char const* instance) override;
  GBL::CmnResult setEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address const& value,
                                      char const* instance) override;
};

class DDOrvantaEnbS1ConfigInterface final
    : public GBL::Facade<DDOrvantaEnbS1ConfigInterface, DDOrvantaEnbS1ConfigBase, DDOrvantaEnbS1ConfigProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
