#pragma once
// System information access: MIB, SIB1 and its value tag, SIB2, SIB3 and SIB5 of a cell.
//
//   GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1;
//   auto* si = DatastoreGen::DDOrvantaEnbSystemInfoInterface::get().getBase();
//   if (si->getSib1(sib1, cellId, nullptr) == 0) ...
//
// Every operation returns 0 (success) or 1 (failure, with warnings under FRM_STORE);
// `instance` is another instance's namespace or null for the process's own. Readers clear
// the caller's record first; the value-tag reader changes the tag only on success.
//
// Containers (CELL = "/enb/cu-cell-list/cell[local-cell-id='%u']", RRC = CELL/radio-resource-common):
//   MIB: CELL/rf downlink-bandwidth (required); CELL/phy/phich (optional: "one-sixth", "normal")
//   SIB1: "/enb-internal/start-restart" sib1-value-tag (optional: 1); RRC/cell-selection,
//     RRC/sib-scheduling-info-list, CELL/rf (required); CELL/phy/tdd-frame (optional:
//     "sa2"/"ssp7", flag 1); RRC/.../sib-scheduling-info[si-id='DEFAULT-SIID'] with its
//     sib-mapping-info list (0..31); the cell, its cell-access, "/enb/global-enb-id" and the
//     served-plmn list (1..6)
//   SIB2: RRC/rach with preamble-info, preambles-group-a-config, power-ramping-parameters,
//     ra-supervision-info; RRC/bcch; "/enb" default-paging-cycle (optional: "128") and
//     RRC/pcch; CELL/phy/prach; CELL/rf and CELL/phy/pdsch (optional: p-b 1);
//     "/enb-internal/cqi-reporting" (optional: 6, 1) and CELL/phy/pusch/pusch-config-basic;
//     CELL/phy/pusch/ul-reference-signals-pusch; CELL/phy/pucch; CELL/phy/srs;
//     CELL/phy/uplink-power-control with delta-f-pucch; RRC/ue-timers-and-constants;
//     CELL/radio-resource-dedicated/mac (optional: "infinity")
//   SIB3: RRC/cell-reselection, RRC/intra-frequency-carrier (required)
//   SIB5: RRC/inter-frequency-carrier-list/inter-frequency-carrier (0..1 kept, more reported)
//
// SIB1, SIB2, SIB3 and SIB5 are cached per instance namespace and cell (localGet<X>Cache);
// a copy is dropped by every reconfiguration notice whose path is, contains or lies inside
// a container the record reads (keys and module prefixes ignored), and by this process's
// own writes. setSib1ValueTag writes, drops the copies that read the tag and announces
// "/enb-internal/start-restart".

#include <cstdint>

#include "application/datastoreApplication/DsAccessors.h"
#include "application/datastoreApplication/DsSystemInfoTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbSystemInfoBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbSystemInfoProd : public DDOrvantaEnbSystemInfoBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbSystemInfoInterface final
    : public GBL::Facade<DDOrvantaEnbSystemInfoInterface, DDOrvantaEnbSystemInfoBase, DDOrvantaEnbSystemInfoProd> {
 public:
  using Facade::Facade;
};

// The reconfiguration handler of the module's caches, for callers that deliver notices
// themselves (DsAccessors.h).
DS_DECLARE_RECONF_HANDLER(systemInfoReconfHandler)

}  // namespace DatastoreGen
