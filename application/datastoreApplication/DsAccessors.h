#pragma once
// Datastore record accessors from one list per module.
//
// Every record of a module is one row of its list (<module>.def beside its header); the row
// gives the names the callers use, the record type, how the record is keyed, the table the
// record engine walks, and the paths a facade setter announces. The header expands the list
// into the free functions' declarations and the facade's Base and Prod members
// (DsAccessorFree.inc, DsAccessorMembers.inc); the module's source expands it into their
// definitions (DsAccessorDefine.inc). Nothing else is written per accessor.
//
// Rows (record type, key kind, free reader, free writer, table, facade members, notices):
//   DS_FREE(Type, Key, freeGet, freeSet, table)
//       freeGet/freeSet: readRecord/writeRecord of `table`. No facade member.
//   DS_GET(Type, Key, freeGet, freeSet, table, memberGet)
//       and the facade getter `memberGet`, which calls freeGet.
//   DS_GET_SET(Type, Key, freeGet, freeSet, table, memberGet, memberSet, notice...)
//       and the facade setter `memberSet`: freeSet, then finishSetter() announcing each
//       notice path (DsNotice.h).
//   DS_CACHED_GET(Type, Key, freeGet, freeSet, table, memberGet, cacheName)
//       and the facade getter `memberGet`, served from the cache `cacheName` (per instance
//       namespace and key; dropped by the notices that concern any container of `table`).
//       The module's source names itself for the cache lines: #define DS_ACCESSOR_MODULE "X".
// Key kinds: NONE (no key), CELL (`unsigned int cellId`: the cell's container), ITEM
// (`GBL::DsOrvantaGeneralTypes_Item_id setId`: a list entry named by text, cut to its
// buffer), EGTP (`GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e cfgType`: the list entry
// named by the type's literal; a value outside the enumeration addresses nothing and fails).
// The instance comes last in every signature (null: the process's own).
// Results: 0 done, 1 failed (the record engine's rules, DsRecordEngine.h).
//
// A header:                                       The module's source, after its tables:
//   #define DS_ACCESSOR_LIST "<module>.def"         #define DS_ACCESSOR_LIST "<module>.def"
//   #include ".../DsAccessorFree.inc"               #define DS_ACCESSOR_PROD <Facade>Prod
//   class <Facade>Base : public GBL::Base {         #include ".../DsAccessorDefine.inc"
//    public:
//   #define DS_MEMBER(decl) virtual decl = 0;
//   #include ".../DsAccessorMembers.inc"
//   };                           (and the same for Prod with `decl override;`)

#include "application/datastoreApplication/DsRecordTypes.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/common/GblBase.h"

// A module's reconfiguration handler, named as the module's callers know it: drops the
// copies of every cached row of the module whose record reads a container the notice's
// path is, contains or lies inside (DsRecordCache.h). The caches register listeners of
// their own on first use; this class is the same rule for callers that deliver notices
// themselves. handle() logs "RECEIVED LIFECYCLEEVENT!! <path>" (debug) and returns 0. The
// header declares it in the module's namespace; the source defines it by naming it in
// DS_ACCESSOR_RECONF_HANDLER before including DsAccessorDefine.inc.
#define DS_DECLARE_RECONF_HANDLER(Name)                                                        \
  class Name : public LifecycleMgmt::ReconfigurationHandler {                                  \
   public:                                                                                     \
    static Name* create(); /* a new handler, or null when no memory is left */                 \
    GBL::CmnResult handle(LifecycleMgmt::_ReconfiguratonRequest const& request) override;      \
  };

#define DS_KEY_PARAM_NONE
#define DS_KEY_PARAM_CELL unsigned int cellId,
#define DS_KEY_PARAM_ITEM GBL::DsOrvantaGeneralTypes_Item_id setId,
#define DS_KEY_PARAM_EGTP GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e cfgType,
#define DS_KEY_ARG_NONE
#define DS_KEY_ARG_CELL cellId,
#define DS_KEY_ARG_ITEM setId,
#define DS_KEY_ARG_EGTP cfgType,
