#pragma once
// UE-specific configuration access: the bearer configurations of SRB1, SRB2 and the data
// radio bearers of QCI 1 to 9, the UE eGTP configuration, and the UE-dedicated MAC and PHY
// defaults and the measurement configuration of a cell.
//
//   GBL::_DsOrvantaEnb_DrbQCI9Config_DrbQCI9 drb;
//   auto* ue = DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase();
//   if (ue->getDrbQCI9Config(drb, nullptr) == 0 && drb.drbRlcAmConfigPresent) ...
//
// Every operation returns 0 (success) or 1 (failure, with warnings under FRM_STORE);
// `instance` is another instance's namespace or null for the process's own. Readers clear
// the caller's record first. Numbers that do not fit their member fail the read.
//
// Containers:
//   SRB<n> (n = 1, 2): "/enb/bearer-configs/srb<n>/rlc-config/am" and "/enb/bearer-configs/srb<n>"
//     (both optional: every leaf has a default, the default SRB configuration of the radio
//     standard; priority 1 for SRB1, 3 for SRB2).
//   DRB QCI q: "/enb/bearer-configs/drb-qci-<q>" (logical channel; optional, must read),
//     ".../rlc-config/um", ".../rlc-config/am", ".../pdcp-config" with ".../rlc-mode-um" and
//     ".../rlc-mode-am". Each RLC and PDCP sub-record has a presence flag: 1 when it was read
//     completely, 0 (and success) when its container is absent and a leaf has no default for
//     the QCI, or a stored value is bad. A container all of whose leaves have defaults for
//     the QCI reads as those defaults when absent (module source: the per-QCI table).
//   eGTP: "/enb-internal/egtp/ue-egtp-config[egtp-config-type='<drbAm|drbUm>']" (required).
//   MAC (CELL = "/enb/cu-cell-list/cell[local-cell-id='%u']", DED = CELL/radio-resource-dedicated):
//     DED/mac and DED/mac/ul-sch-config (both optional: every leaf has a default).
//   PHY: the duplex mode from CELL/rf (required), then DED/phy/pdsch (optional), DED/phy/pusch
//     (required), DED/phy/uplink-power-control, DED/phy itself (CQI reporting),
//     DED/phy/scheduling-request and DED/phy/antenna-info (optional). Its writer stores only
//     these leaves: the other leaves of rf and phy keep their values.
//   Measurement configuration:
//     "/enb-internal/feature-flags" ("handout-enabled", default false), the handover object
//     from CELL/rf and CELL/radio-resource-common/intra-frequency-carrier (required) and
//     "/enb-internal/ue-measurements/config-handover" (optional), ".../config-handover-permanent"
//     (optional), ".../a3-handover" (optional: defaults, flag 1), and the A2, A5, A4-object and
//     A4 events, present when the marker leaf "non-existing-leaf-to-mimic-optional-struct" is
//     stored in their own container ".../a2-handover", ".../a5-handover", ".../a4-object",
//     ".../a4-config" (each event's marker is its own; their other fields are fixed).
//
// Writers store every container of the record in one atomic step; a bearer sub-record
// whose presence flag is 0 is not written (set the flags of what you mean to store). The
// two PDCP sub-records share "discard-timer": the PDCP AM value is written last.
//
// Caches (per instance namespace and key; localGet<X>Cache) drop a copy on every
// reconfiguration notice whose path is, contains or lies inside a container the record
// reads, and on this process's own writes.

#include "application/datastoreApplication/DsAccessors.h"
#include "application/datastoreApplication/DsPerUeConfigTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbUeSpecificConfigBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbUeSpecificConfigProd : public DDOrvantaEnbUeSpecificConfigBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbUeSpecificConfigInterface final
    : public GBL::Facade<DDOrvantaEnbUeSpecificConfigInterface, DDOrvantaEnbUeSpecificConfigBase,
                         DDOrvantaEnbUeSpecificConfigProd> {
 public:
  using Facade::Facade;
};

// The reconfiguration handler of the module's caches, for callers that deliver notices
// themselves (DsAccessors.h).
DS_DECLARE_RECONF_HANDLER(ueSpecificConfigReconfHandler)

}  // namespace DatastoreGen
