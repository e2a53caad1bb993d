#pragma once
// Cell configuration access: cell parameters, duplex mode, basic cell parameters, resource
// manager parameters, radio configuration, Vyre parameters, SON parameters, SNMP, EGTP,
// neighbour cell, CSFB and the PHY controller's RF configuration.
//
//   GBL::_DsOrvantaEnb_CellParameters_CellParameters cell;
//   auto* cc = DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase();
//   if (cc->getCellParameters(cell, cellId, nullptr) == 0) ...
//
// Every operation returns 0 (success) or 1 (failure, with warnings under FRM_STORE);
// `instance` is another instance's namespace or null for the process's own. Readers clear
// the caller's record first (on failure it holds what was read before the failing
// container). Numbers that do not fit their member fail the read (no truncation).
//
// Containers (CELL = "/enb/cu-cell-list/cell[local-cell-id='%u']"):
//   cell parameters: CELL/phy, /phy/antenna, /phy/prach, /rf, /phy/pcfich (all required)
//   duplex mode: CELL/rf
//   basic cell: "/enb/global-enb-id" (required), CELL/served-plmn-list/served-plmn (1..6)
//   resource manager: "/enb-internal/limits", CELL/cell-access (optional: 32), CELL/phy,
//     /phy/prach, /phy/pucch, /rf (required), CELL/phy/tdd-frame (optional: "sa2"/"ssp7",
//     flag 1), the eNB-wide allowed integrity and encryption algorithm lists (0..3)
//   radio configuration: "/enb-internal/radio/adi" (optional: defaults), CELL/rf; "atten"
//     and "gain" each fill two members, which must agree to be written
//   Vyre: CELL/phy, "/enb/global-enb-id", CELL/served-plmn-list/served-plmn (1..6) and fixed
//     values (the writer stores the physical cell id, the eNB id and the PLMNs)
//   SON: CELL/cell-access, /phy, /rf (required), /phy/tdd-frame ("sa2"/"ssp7"),
//     /radio-resource-dedicated/phy/antenna-info ("tm3") (optional), "/enb/global-enb-id" with
//     CELL/served-plmn-list/served-plmn (1..6), and two kinds of marker leaf
//     "non-existing-leaf-to-mimic-optional-struct": the server address's in
//     "/enb-internal/son/server-address" (absent or unreadable: not present, the read goes
//     on) and one per translation entry in "/enb-internal/son/neighbour-list-translation/
//     entry[index='<i>']" (0..16 entries; an unreadable marker fails the read); their other
//     members are fixed. The two EARFCN members must agree to be written.
//   EGTP: "/enb-internal" (socket-interface, "eth0"), "/enb-internal/egtp/enbEgtpSocketInterface"
//     (optional, presence flag)
//   neighbour cell: "/enb-internal/neighbour-cell-parameters" (optional: defaults)
//   PHY controller RF: "/enb-internal/radio/phy-c" with its sectors (0..4) and their
//     antennas (0..2), CELL/rf
//   SNMP and CSFB: fixed values, no container.
//
// Cached (per instance namespace and key; localGet<X>Cache): cell parameters, basic cell,
// resource manager, SON (per cell), EGTP, neighbour cell and CSFB. A copy is dropped by every
// reconfiguration notice whose path is, contains or lies inside a container the record
// reads (keys and module prefixes ignored), and by this process's own writes.
//
// Writers store every container of the record in one atomic step, honour presence flags
// (a flag 0 leaves the sub-container as stored) and refuse list counts above capacity.

#include "application/datastoreApplication/DsAccessors.h"
#include "application/datastoreApplication/DsCellConfigTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbCellConfig.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbCellConfigBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbCellConfigProd : public DDOrvantaEnbCellConfigBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbCellConfigInterface final
    : public GBL::Facade<DDOrvantaEnbCellConfigInterface, DDOrvantaEnbCellConfigBase, DDOrvantaEnbCellConfigProd> {
 public:
  using Facade::Facade;
};

// The reconfiguration handler of the module's caches, for callers that deliver notices
// themselves (DsAccessors.h).
DS_DECLARE_RECONF_HANDLER(CellConfigReconfHandler)

}  // namespace DatastoreGen
