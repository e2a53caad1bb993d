// System information records: tables (the accessors and caches come from the module's list).

#include <cstddef>
#include <cstdint>

#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/module/SystemInfoTables.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;

// These are macros and not constants because the paths are joined by placing string literals side
// by side, which the compiler does only for literals. CELL_PATH "/rf" becomes
// "/enb/cu-cell-list/cell[local-cell-id='%u']/rf". In this file each node whose path starts this
// way is also marked cell(), which supplies the number for '%u'; a new one needs both.
#define CELL_PATH "/enb/cu-cell-list/cell[local-cell-id='%u']"
// Built on CELL_PATH, so it already holds the single '%u' and needs cell() in the same way.
#define RRC_PATH CELL_PATH "/radio-resource-common"

// ---- MIB ----
using Mib = GBL::_DsOrvantaEnb_MIB_MibConfig;
using Phich = GBL::_DsOrvantaEnb_MIB_PhichConfig;
// SIB2 reads this same bandwidth leaf from the same rf container into its frequency information,
// so one stored value serves both records.
const FieldDesc kMibRf[] = {DS_ENUM(Mib, downlinkBandwidth, "downlink-bandwidth", nullptr)};
// Both leaves have defaults, which is what lets the phich container be optional: without it the
// record gets "one-sixth" and "normal".
const FieldDesc kMibPhich[] = {
    DS_ENUM(Phich, resource, "resource", "one-sixth"),
    DS_ENUM(Phich, duration, "duration", "normal"),
};
// The PHICH configuration is a sub-container of the rf fill: read after the bandwidth, written
// after the rf container.
const NodeDesc kMibPhichNode = node(CELL_PATH "/phy/phich")
                                   .cell()
                                   .optional()
                                   .at(offsetof(Mib, phichConfig))
                                   .with(kMibPhich)
                                   .named("localGetMIBPhichConfig", "localFillMIBphichConfig", "localUpdatePhichConfig",
                                          "localStoreMIBPhich");
const NodeDesc* const kMibRfChildren[] = {&kMibPhichNode};
// The node has no at(), so its leaf and its nested PHICH node both count their offsets from the
// start of Mib. The PHICH path is not below rf; it hangs here only to get its place in the order
// of reading and writing.
const NodeDesc kMibRfNode = node(CELL_PATH "/rf").cell().with(kMibRf).nested(kMibRfChildren).named(
    "localGetMIBMibConfig", "localFillMIBmibConfig", "localUpdateMibConfig", "localStoreMIBRf");
// PHICH is not listed, because it is reached through the rf node. Listing it here too would handle
// it a second time.
const NodeDesc* const kMibNodes[] = {&kMibRfNode};
const RecordDesc kMib = record<Mib>("distributed_SystemInfoGetMIB", "distributed_SystemInfoSetMIB", kMibNodes);

// ---- SIB1 value tag (eNB-wide) ----
const LeafRecord<std::uint16_t> kValueTag(
    FieldDesc{"sib1-value-tag", FieldKind::Unsigned, 0, sizeof(std::uint16_t), nullptr, "1", false},
    node("/enb-internal/start-restart")
        .optional()
        .named("localGetSib1Sib1ValueTag", "localFillSib1Sib1ValueTag", "localUpdateSib1ValueTagManageableField",
               "localStoreSib1StartRestart"),
    "distributed_SystemInfo_getSib1ValueTag", "distributed_SystemInfo_setSib1ValueTag");

// ---- SIB1 ----
// The four SIB1 leaves (value tag, p-max, window, band) from their containers, looked up
// first; then the TDD frame, cell selection, the DEFAULT-SIID scheduling entry with its
// mapping list, and the cell access information with the served PLMNs.
using Sib1 = GBL::_DsOrvantaEnb_Sib1_Sib1Config;
using Tdd1 = GBL::_DsOrvantaEnb_Sib1_TddConfig;
using CellSel = GBL::_DsOrvantaEnb_Sib1_CellSelectionInfo;
using SchedInfo = GBL::_DsOrvantaEnb_Sib1_SibSchedulingInfoList;
using Access = GBL::_DsOrvantaEnb_Sib1_CellAccessRelatedInfo;
using Plmn1 = GBL::_DsOrvantaEnb_Sib1_ServedPlmn;
// The SIB1 record keeps its mapping list as plain enum values, and a leaf macro needs a structure
// and a member name to work with. This wrapper gives it one. Its single member keeps the offset at
// 0 and the size equal to the enum's, so it can be laid over the array; a second member would
// break the step from entry to entry.
struct MappingEntry {
  GBL::DsOrvantaLteTypes_sib_sched_sib_type_e type;
};
// The four sub-records are written inside the record's update.
const EnclosingLine kInSib1Write[] = {{"localUpdateSib1Config", "FAILED to set substructure"}};
// Used for the containers whose leaves lie directly in Sib1. They share the record's reader, fill
// and writer names, and the store name says which container was being written.
NodeDesc sib1Node(const char* path, const char* store) {
  return node(path).named("localGetSib1Sib1Config", "localFillSib1sib1Config", "localUpdateSib1Config", store);
}
// The value tag has a record of its own above, with the same container, leaf and default "1".
// Change the two together, or they will disagree when the leaf is unset. The path has no cell in
// it, so all cells share one tag.
const FieldDesc kS1StartRestart[] = {DS_UINT(Sib1, sib1ValueTag, "sib1-value-tag", "1")};
// Read as signed, since a power limit in dBm can be below zero.
const FieldDesc kS1CellSelection[] = {DS_INT(Sib1, pMax, "p-max", nullptr)};
const FieldDesc kS1SchedList[] = {DS_ENUM(Sib1, siWindowLength, "si-window-length", nullptr)};
const FieldDesc kS1Rf[] = {DS_ENUM(Sib1, frequencyBandIndicator, "frequency-band-indicator", nullptr)};
// With the tdd-frame container missing these defaults still describe a valid frame, so the values
// alone don't show whether one was configured. The presence flag on the node is there for that.
const FieldDesc kS1Tdd[] = {
    DS_ENUM(Tdd1, subframeAssignment, "subframe-assignment", "sa2"),
    DS_ENUM(Tdd1, specialSubframePattern, "special-subframe-pattern", "ssp7"),
};
// The minimum level is a negative dBm figure and needs the signed kind, while its offset is
// unsigned.
const FieldDesc kS1CellSel[] = {
    DS_INT(CellSel, qRxlevMin, "q-rxlev-min", nullptr),
    DS_UINT(CellSel, qRxlevMinOffset, "q-rxlev-min-offset", nullptr),
};
const FieldDesc kS1Sched[] = {DS_ENUM(SchedInfo, siPeriodicity, "si-periodicity", nullptr)};
// The offset is taken from the wrapper, not from SchedInfo, because this leaf is applied to one
// entry of the mapping array at a time.
const FieldDesc kS1Mapping[] = {DS_ENUM(MappingEntry, type, "sib-mapping-info", nullptr)};
const FieldDesc kS1Cell[] = {DS_UINT(Access, trackingAreaCode, "tracking-area-code", nullptr)};
// Three of the four leaves have a default, but "csg-identity" does not, so the cell-access
// container as a whole can't be treated as optional.
const FieldDesc kS1CellAccess[] = {
    DS_ENUM(Access, cellBarred, "cell-barred", "not-barred"),
    DS_ENUM(Access, intraFrequencyReselection, "intra-frequency-reselection", "allowed"),
    DS_UINT(Access, csgIdentity, "csg-identity", nullptr),
    DS_ENUM(Access, accessMode, "access-mode", "open"),
};
const FieldDesc kS1GlobalEnbId[] = {DS_UINT(Access, enbId, "enb-id", nullptr)};
// These are the entries that the S1 setup record also reads, without the "mme-set" leaf.
const FieldDesc kS1Plmn[] = {
    DS_TEXT(Plmn1, plmnId, "plmn-id", nullptr),
    DS_BOOL(Plmn1, cellReservedForOperatorUse, "cell-reserved-for-operator-use", "false"),
};
const NodeDesc kS1StartRestartNode =
    sib1Node("/enb-internal/start-restart", "localStoreSib1StartRestart").optional().with(kS1StartRestart);
// The cell-selection container is used by two nodes. This one takes "p-max" straight into Sib1;
// the other takes the two receive level leaves into the cell selection sub-record. Both use the
// same store name, so that name alone doesn't tell which half was being written.
const NodeDesc kS1CellSelectionNode =
    sib1Node(RRC_PATH "/cell-selection", "localStoreSib1CellSelection").cell().with(kS1CellSelection);
// The window length belongs to the scheduling list as a whole, so it is read from the list
// container; the periodicity is read from one entry of that list further down.
const NodeDesc kS1SchedListNode =
    sib1Node(RRC_PATH "/sib-scheduling-info-list", "localStoreSib1SibSchedulingInfoList").cell().with(kS1SchedList);
const NodeDesc kS1RfNode = sib1Node(CELL_PATH "/rf", "localStoreSib1Rf").cell().with(kS1Rf);
// Optional with a presence flag: when the container is missing, the sub-record takes its defaults
// and the flag in Sib1 keeps the difference visible. The flag's offset counts from Sib1, not from
// the TDD structure.
const NodeDesc kS1TddNode = node(CELL_PATH "/phy/tdd-frame")
                                .cell()
                                .optional()
                                .presence(offsetof(Sib1, tddConfigPresent))
                                .at(offsetof(Sib1, tddConfig))
                                .with(kS1Tdd)
                                .subRecord()
                                .writtenWithin(kInSib1Write)
                                .named("localGetSib1TddConfig", "localFillSib1tddConfig", "localUpdateTddConfig",
                                       "localStoreSib1TddFrame");
const NodeDesc kS1CellSelNode = node(RRC_PATH "/cell-selection")
                                    .cell()
                                    .at(offsetof(Sib1, cellSelectionInfo))
                                    .with(kS1CellSel)
                                    .subRecord()
                                    .writtenWithin(kInSib1Write)
                                    .named("localGetSib1CellSelectionInfo", "localFillSib1cellSelectionInfo",
                                           "localUpdateCellSelectionInfo", "localStoreSib1CellSelection");
// The "%s" takes the path of the scheduling entry above, giving
// ".../sib-scheduling-info[si-id='DEFAULT-SIID']/sib-mapping-info". The list key and the single
// leaf have the same name, so an entry is its own key. An entry with no mappings is allowed, and
// the step between array elements is sizeof(MappingEntry).
const NodeDesc kS1MappingList = node("%s/sib-mapping-info")
                                    .underParent()
                                    .absentAllowed()
                                    .at(offsetof(SchedInfo, sibMappingInfoList.sibMappingInfo))
                                    .list(31, offsetof(SchedInfo, sibMappingInfoList.sibMappingInfoCount),
                                          sizeof(MappingEntry), "sib-mapping-info")
                                    .with(kS1Mapping)
                                    .named("localGetSib1SibMappingInfoList", "localFillSib1sibMappingInfoList",
                                           "localUpdateSibMappingInfoList", "localStoreSib1SibMappingInfo");
const NodeDesc* const kS1SchedChildren[] = {&kS1MappingList};
// The entry is picked by a fixed key, so other scheduling entries in the tree are not seen by this
// record. The entry itself is required; only its mapping list may be missing.
const NodeDesc kS1SchedNode =
    node(RRC_PATH "/sib-scheduling-info-list/sib-scheduling-info[si-id='DEFAULT-SIID']")
        .cell()
        .at(offsetof(Sib1, sibSchedulingInfoList))
        .with(kS1Sched)
        .nested(kS1SchedChildren)
        .subRecord()
        .writtenWithin(kInSib1Write)
        .named("localGetSib1SibSchedulingInfoList", "localFillSib1sibSchedulingInfoList",
               "localUpdateSibSchedulingInfoList", "localStoreSib1SibSchedulingInfo");
// The list is stored inside the access information, so its offsets count from Access. The path is
// spelled out in full, because the list is written with cell() and not with underParent().
const NodeDesc kS1PlmnList = node(CELL_PATH "/served-plmn-list/served-plmn")
                                 .cell()
                                 .at(offsetof(Access, plmnIdentityList.servedPlmn))
                                 .list(6, offsetof(Access, plmnIdentityList.servedPlmnCount), sizeof(Plmn1), "plmn-id")
                                 .with(kS1Plmn)
                                 .named("localGetSib1PlmnIdentityList", "localFillSib1plmnIdentityList",
                                        "localUpdatePlmnIdentityList", "localStoreSib1ServedPlmn");
// The cell's cell-access container and the eNB identity belong to the cell access reader's
// own steps: looked up after the cell, read in its fill (tracking area code, eNB identity,
// then the cell-access leaves), stored by its writer.
NodeDesc cellAccessPart(const char* path, const char* store) {
  return node(path).withParent().named("localGetSib1CellAccessRelatedInfo", "localFillSib1cellAccessRelatedInfo",
                                       "localUpdateCellAccessRelatedInfo", store);
}
const NodeDesc kS1CellAccessNode =
    cellAccessPart(CELL_PATH "/cell-access", "localStoreSib1CellAccess").cell().with(kS1CellAccess);
// No cell() here: the identity belongs to the whole eNB and its path has no '%u'. It has no at()
// either, so its leaf goes into the same Access structure as the tracking area code.
const NodeDesc kS1GlobalEnbIdNode = cellAccessPart("/enb/global-enb-id", "localStoreSib1GlobalEnbId").with(kS1GlobalEnbId);
// The first two are parts of the access reader itself, marked withParent(), and share its step
// names. The PLMN list has a reader, fill and writer of its own and an at() inside Access.
const NodeDesc* const kS1AccessChildren[] = {&kS1CellAccessNode, &kS1GlobalEnbIdNode, &kS1PlmnList};
// The cell is looked up absent-allowed but its entity is required.
const NodeDesc kS1AccessNode = node(CELL_PATH)
                                   .cell()
                                   .absentAllowed()
                                   .at(offsetof(Sib1, cellAccessRelatedInfo))
                                   .with(kS1Cell)
                                   .nested(kS1AccessChildren)
                                   .subRecord()
                                   .writtenWithin(kInSib1Write)
                                   .named("localGetSib1CellAccessRelatedInfo", "localFillSib1cellAccessRelatedInfo",
                                          "localUpdateCellAccessRelatedInfo", "localStoreSib1Cell");
// The four containers with leaves directly in Sib1 stand first and the four sub-records after
// them. Keep new nodes in the right half, since the record looks its own containers up ahead of
// the sub-records.
const NodeDesc* const kSib1Nodes[] = {&kS1StartRestartNode, &kS1CellSelectionNode, &kS1SchedListNode, &kS1RfNode,
                                      &kS1TddNode,          &kS1CellSelNode,       &kS1SchedNode,     &kS1AccessNode};

// ---- SIB2 ----
using Sib2 = GBL::_DsOrvantaEnb_Sib2_Sib2Config;
using Rrc = GBL::_DsOrvantaEnb_Sib2_RadioResourceConfigCommon;
using Rach = GBL::_DsOrvantaEnb_Sib2_RachConfigCommon;
using Preamble = GBL::_DsOrvantaEnb_Sib2_PreambleInfo;
using GroupA = GBL::_DsOrvantaEnb_Sib2_PreamblesGroupAConfig;
using Ramping = GBL::_DsOrvantaEnb_Sib2_PowerRampingParameters;
using RaSup = GBL::_DsOrvantaEnb_Sib2_RaSupervisionInfo;
using Bcch = GBL::_DsOrvantaEnb_Sib2_BcchConfig;
using Pcch = GBL::_DsOrvantaEnb_Sib2_PcchConfig;
using Prach = GBL::_DsOrvantaEnb_Sib2_PrachConfig;
using Pdsch = GBL::_DsOrvantaEnb_Sib2_PdschConfigCommon;
using PuschBasic = GBL::_DsOrvantaEnb_Sib2_PuschConfigBasic;
using UlRs = GBL::_DsOrvantaEnb_Sib2_UlReferenceSignalsPUSCH;
using Pucch = GBL::_DsOrvantaEnb_Sib2_PucchConfigCommon;
using Srs = GBL::_DsOrvantaEnb_Sib2_Setup;
using Ulpc = GBL::_DsOrvantaEnb_Sib2_UplinkPowerControlCommon;
using DeltaF = GBL::_DsOrvantaEnb_Sib2_DeltaFListPUCCH;
using UeTimers = GBL::_DsOrvantaEnb_Sib2_UeTimersAndConstants;
using Freq = GBL::_DsOrvantaEnb_Sib2_FreqInfo;

// Offset of the common radio resource part inside Sib2. That part has no container, so no node
// stands for it, and nodes that fill its members add this to their own offset. For example, if the
// part began at byte 8 and a member at byte 16 within it, the node would use 24.
constexpr std::size_t kRrcAt = offsetof(Sib2, radioResourceConfigCommon);

// The SIB2 record's readers without containers of their own: each adds its line when a
// member below it fails, innermost first, up to the record reader.
constexpr const char* kSubstructure = "FAILED to get substructure";
const EnclosingLine kInSib2[] = {{"localGetSib2Sib2Config", kSubstructure}};
// The order in the array is the order of the lines: first the radio resource reader, then the
// record reader around it.
const EnclosingLine kInRrc[] = {{"localGetSib2RadioResourceConfigCommon", kSubstructure},
                                {"localGetSib2Sib2Config", kSubstructure}};
// Uplink shared channel members lie one level deeper, so a failure there adds three lines: the
// PUSCH reader, the radio resource reader and the record reader.
const EnclosingLine kInPusch[] = {{"localGetSib2PuschConfigCommon", kSubstructure},
                                  {"localGetSib2RadioResourceConfigCommon", kSubstructure},
                                  {"localGetSib2Sib2Config", kSubstructure}};
const EnclosingLine kInSrs[] = {{"localGetSib2SRSUlConfigCommon", kSubstructure},
                                {"localGetSib2RadioResourceConfigCommon", kSubstructure},
                                {"localGetSib2Sib2Config", kSubstructure}};
// The writers' twins: one "FAILED to set substructure" per level up to the record writer.
constexpr const char* kSetSubstructure = "FAILED to set substructure";
// Three write chains besides this one follow the read chains step for step. A node that uses one
// of the read chains must name its matching write chain, or reading and writing would report
// different levels for the same member.
const EnclosingLine kSetInSib2[] = {{"localUpdateSib2Config", kSetSubstructure}};
const EnclosingLine kSetInRrc[] = {{"localUpdateRadioResourceConfigCommon", kSetSubstructure},
                                   {"localUpdateSib2Config", kSetSubstructure}};
const EnclosingLine kSetInPusch[] = {{"localUpdatePuschConfigCommon", kSetSubstructure},
                                     {"localUpdateRadioResourceConfigCommon", kSetSubstructure},
                                     {"localUpdateSib2Config", kSetSubstructure}};
const EnclosingLine kSetInSrs[] = {{"localUpdateSRSUlConfigCommon", kSetSubstructure},
                                   {"localUpdateRadioResourceConfigCommon", kSetSubstructure},
                                   {"localUpdateSib2Config", kSetSubstructure}};

// A SIB2 container: its path and its step names (reader, fill, writer, store).
NodeDesc sib2Node(const char* path, const char* name, const char* fill, const char* update, const char* store) {
  return node(path).named(name, fill, update, store);
}

// None of these has a default, so the group A container must be present and complete for every
// cell whose SIB2 is read.
const FieldDesc kGroupA[] = {
    DS_ENUM(GroupA, sizeOfRaPreamblesGroupA, "size-of-ra-preambles-group-a", nullptr),
    DS_ENUM(GroupA, messageSizeGroupA, "message-size-group-a", nullptr),
    DS_ENUM(GroupA, messagePowerOffsetGroupB, "message-power-offset-group-b", nullptr),
};
// The offset counts from Preamble, because the node is nested there. The full position in Sib2 is
// the sum along the nesting: kRrcAt, the RACH part in Rrc, the preamble part in Rach, then group A
// in Preamble.
const NodeDesc kGroupANode = sib2Node(RRC_PATH "/rach/preamble-info/preambles-group-a-config",
                                      "localGetSib2PreamblesGroupAConfig", "localFillSib2preamblesGroupAConfig",
                                      "localUpdatePreamblesGroupAConfig", "localStoreSib2PreamblesGroupAConfig")
                                 .cell()
                                 .at(offsetof(Preamble, preamblesGroupAConfig))
                                 .with(kGroupA);
const NodeDesc* const kPreambleChildren[] = {&kGroupANode};
const FieldDesc kPreamble[] = {DS_ENUM(Preamble, numberOfRaPreambles, "number-of-ra-preambles", nullptr)};
// Marked twice(), so group A is read inside this node's fill and once more after it. The RACH node
// above is marked the same way, which makes 2 * 2 = 4 reads of group A for one read of the record.
const NodeDesc kPreambleNode =
    sib2Node(RRC_PATH "/rach/preamble-info", "localGetSib2PreambleInfo", "localFillSib2preambleInfo",
             "localUpdatePreambleInfo", "localStoreSib2PreambleInfo")
        .cell()
        .at(offsetof(Rach, preambleInfo))
        .with(kPreamble)
        .nested(kPreambleChildren)
        .twice();
const FieldDesc kRamping[] = {
    DS_ENUM(Ramping, powerRampingStep, "power-ramping-step", nullptr),
    DS_ENUM(Ramping, preambleInitialTargetReceivedPower, "preamble-initial-target-received-power", nullptr),
};
// Nested nodes like this one carry no enclosing lines of their own; those are given once, on the
// outermost node of the group.
const NodeDesc kRampingNode = sib2Node(RRC_PATH "/rach/power-ramping-parameters", "localGetSib2PowerRampingParameters",
                                       "localFillSib2powerRampingParameters", "localUpdatePowerRampingParameters",
                                       "localStoreSib2PowerRampingParameters")
                                  .cell()
                                  .at(offsetof(Rach, powerRampingParameters))
                                  .with(kRamping);
const FieldDesc kRaSup[] = {
    DS_ENUM(RaSup, preambleTransMax, "preamble-trans-max", nullptr),
    DS_ENUM(RaSup, raResponseWindowSize, "ra-response-window-size", nullptr),
    DS_ENUM(RaSup, macContentionResolutionTimer, "mac-contention-resolution-timer", nullptr),
};
const NodeDesc kRaSupNode =
    sib2Node(RRC_PATH "/rach/ra-supervision-info", "localGetSib2RaSupervisionInfo", "localFillSib2raSupervisionInfo",
             "localUpdateRaSupervisionInfo", "localStoreSib2RaSupervisionInfo")
        .cell()
        .at(offsetof(Rach, raSupervisionInfo))
        .with(kRaSup);
// All three count their offsets from Rach, the structure the RACH node places in Sib2.
const NodeDesc* const kRachChildren[] = {&kPreambleNode, &kRampingNode, &kRaSupNode};
const FieldDesc kRach[] = {DS_UINT(Rach, maxHarqMsg3Tx, "max-harq-msg3-tx", nullptr)};
// The only node of the RACH group that is listed in the record. It sets the base offset and the
// enclosing lines for everything nested below, so moving the RACH part means changing at() here
// and nowhere deeper.
const NodeDesc kRachNode = sib2Node(RRC_PATH "/rach", "localGetSib2RachConfigCommon", "localFillSib2rachConfigCommon",
                                    "localUpdateRachConfigCommon", "localStoreSib2Rach")
                               .cell()
                               .at(kRrcAt + offsetof(Rrc, rachConfigCommon))
                               .with(kRach)
                               .nested(kRachChildren)
                               .twice()
                               .readWithin(kInRrc)
                               .writtenWithin(kSetInRrc);

// Used with the paging cycle: in LTE the BCCH modification period is this coefficient times the
// default paging cycle, so a coefficient of 2 and a cycle of 128 give 256 radio frames.
const FieldDesc kBcch[] = {DS_ENUM(Bcch, modificationPeriodCoefficient, "modification-period-coefficient", nullptr)};
const NodeDesc kBcchNode = sib2Node(RRC_PATH "/bcch", "localGetSib2BcchConfig", "localFillSib2bcchConfig",
                                    "localUpdateBcchConfig", "localStoreSib2Bcch")
                               .cell()
                               .at(kRrcAt + offsetof(Rrc, bcchConfig))
                               .with(kBcch)
                               .readWithin(kInRrc)
                               .writtenWithin(kSetInRrc);

// The paging cycle is eNB-wide ("/enb", optional: "128"); nB is the cell's (required). One
// reader: both looked up, both objects read, then the cycle and nB.
const FieldDesc kPcchEnb[] = {DS_ENUM(Pcch, defaultPagingCycle, "default-paging-cycle", "128")};
const FieldDesc kPcch[] = {DS_ENUM(Pcch, nB, "n-b", nullptr)};
// It has neither at() nor enclosing lines: as a withParent() part it fills the same Pcch structure
// as the "/enb" node and relies on that node for both.
const NodeDesc kPcchNode = sib2Node(RRC_PATH "/pcch", "localGetSib2PcchConfig", "localFillSib2pcchConfig",
                                    "localUpdatePcchConfig", "localStoreSib2Pcch")
                               .cell()
                               .withParent()
                               .with(kPcch);
const NodeDesc* const kPcchParts[] = {&kPcchNode};
// The outer node is the eNB-wide one, so it has no cell(), while the part nested in it does.
// Writing one cell's SIB2 stores the paging cycle in "/enb", where the other cells and the S1
// setup record read it too.
const NodeDesc kPcchEnbNode =
    sib2Node("/enb", "localGetSib2PcchConfig", "localFillSib2pcchConfig", "localUpdatePcchConfig", "localStoreSib2Enb")
        .optional()
        .at(kRrcAt + offsetof(Rrc, pcchConfig))
        .with(kPcchEnb)
        .nested(kPcchParts)
        .readWithin(kInRrc)
        .writtenWithin(kSetInRrc);

// The configuration information has a reader and writer of its own on the same phy/prach
// object: read inside the PRACH fill and once more after it, written after the PRACH leaves.
using PrachInfo = GBL::_DsOrvantaEnb_Sib2_PrachConfigInfo;
// The flag may be left out and is then false; the two numbers must be configured.
const FieldDesc kPrachInfo[] = {
    DS_UINT(PrachInfo, configurationIndex, "configuration-index", nullptr),
    DS_BOOL(PrachInfo, highSpeedFlag, "high-speed-flag", "false"),
    DS_UINT(PrachInfo, zeroCorrelationZoneConfig, "zero-correlation-zone-config", nullptr),
};
const NodeDesc kPrachInfoNode = sib2Node(CELL_PATH "/phy/prach", "localGetSib2PrachConfigInfo",
                                         "localFillSib2prachConfigInfo", "localUpdatePrachConfigInfo",
                                         "localStoreSib2Prach")
                                    .cell()
                                    .at(offsetof(Prach, prachConfigInfo))
                                    .with(kPrachInfo);
const NodeDesc* const kPrachChildren[] = {&kPrachInfoNode};
const FieldDesc kPrach[] = {
    DS_UINT(Prach, rootSequenceIndex, "root-sequence-index", nullptr),
    DS_UINT(Prach, frequencyOffset, "frequency-offset", nullptr),
};
// This node and the nested one use the same path and the same store name, but fill different
// structures: Prach here, and PrachConfigInfo inside it there. Because of twice(), the nested
// leaves are read again after this fill, so one read of the record fetches them two times.
const NodeDesc kPrachNode = sib2Node(CELL_PATH "/phy/prach", "localGetSib2PrachConfig", "localFillSib2prachConfig",
                                     "localUpdatePrachConfig", "localStoreSib2Prach")
                                .cell()
                                .at(kRrcAt + offsetof(Rrc, prachConfig))
                                .with(kPrach)
                                .nested(kPrachChildren)
                                .twice()
                                .readWithin(kInRrc)
                                .writtenWithin(kSetInRrc);

// p-b from phy/pdsch (optional: "1"), the reference signal power from the cell's rf
// (required). One reader: both looked up, both objects read, the leaves in record order;
// the writer stores phy/pdsch first.
const FieldDesc kPdsch[] = {DS_UINT(Pdsch, pB, "p-b", "1")};
// Signed, because the reference signal power in dBm may be negative.
const FieldDesc kPdschRf[] = {DS_INT(Pdsch, referenceSignalPower, "reference-signal-power", nullptr)};
// Required, although the pdsch container it is nested in is optional. A cell without phy/pdsch
// still works with "p-b" at 1, but a cell without rf does not.
const NodeDesc kPdschRfNode =
    sib2Node(CELL_PATH "/rf", "localGetSib2PdschConfigCommon", "localFillSib2pdschConfigCommon",
             "localUpdatePdschConfigCommon", "localStoreSib2Rf")
        .cell()
        .withParent()
        .with(kPdschRf);
const NodeDesc* const kPdschParts[] = {&kPdschRfNode};
// The optional container is the outer node here, which puts its lookup and its store ahead of rf.
const NodeDesc kPdschNode =
    sib2Node(CELL_PATH "/phy/pdsch", "localGetSib2PdschConfigCommon", "localFillSib2pdschConfigCommon",
             "localUpdatePdschConfigCommon", "localStoreSib2Pdsch")
        .cell()
        .optional()
        .at(kRrcAt + offsetof(Rrc, pdschConfigCommon))
        .with(kPdsch)
        .nested(kPdschParts)
        .readWithin(kInRrc)
        .writtenWithin(kSetInRrc);

// Adds one more level to kRrcAt, for the PUSCH part, which has no container either. Offsets inside
// PuschConfigCommon are added to this.
constexpr std::size_t kPuschAt = kRrcAt + offsetof(Rrc, puschConfigCommon);
// Both have defaults, so the cqi-reporting container can be missing: the record then gets a
// sub-band size of 6 and a start of 1.
const FieldDesc kCqi[] = {
    DS_UINT(PuschBasic, subBandSize, "sub-band-size", "6"),
    DS_UINT(PuschBasic, subBandStart, "sub-band-start", "1"),
};
// Same structure as the two leaves above but another container, which is why one structure needs
// two leaf tables.
const FieldDesc kPuschBasic[] = {
    DS_UINT(PuschBasic, nSb, "n-sb", nullptr),
    DS_ENUM(PuschBasic, hoppingMode, "hopping-mode", nullptr),
    DS_UINT(PuschBasic, puschHoppingOffset, "pusch-hopping-offset", nullptr),
    DS_BOOL(PuschBasic, enable64Qam, "enable-64-qam", nullptr),
};
// The eNB-wide cqi-reporting (optional) and the cell's pusch-config-basic (required) are one
// reader's: both looked up, both objects read, the leaves in record order; the writer stores
// cqi-reporting first.
const NodeDesc kPuschBasicNode =
    sib2Node(CELL_PATH "/phy/pusch/pusch-config-basic", "localGetSib2PuschConfigBasic", "localFillSib2puschConfigBasic",
             "localUpdatePuschConfigBasic", "localStoreSib2PuschConfigBasic")
        .cell()
        .withParent()
        .with(kPuschBasic);
const NodeDesc* const kPuschBasicParts[] = {&kPuschBasicNode};
// The sub-band values are kept once for the eNB but appear in each cell's SIB2. A write through
// one cell's record therefore changes what the others read.
const NodeDesc kCqiNode =
    sib2Node("/enb-internal/cqi-reporting", "localGetSib2PuschConfigBasic", "localFillSib2puschConfigBasic",
             "localUpdatePuschConfigBasic", "localStoreSib2CqiReporting")
        .optional()
        .at(kPuschAt + offsetof(GBL::_DsOrvantaEnb_Sib2_PuschConfigCommon, puschConfigBasic))
        .with(kCqi)
        .nested(kPuschBasicParts)
        .readWithin(kInPusch)
        .writtenWithin(kSetInPusch);
const FieldDesc kUlRs[] = {
    DS_BOOL(UlRs, groupHoppingEnabled, "group-hopping-enabled", nullptr),
    DS_UINT(UlRs, groupAssignmentPusch, "group-assignment-pusch", nullptr),
    DS_BOOL(UlRs, sequenceHoppingEnabled, "sequence-hopping-enabled", nullptr),
    DS_UINT(UlRs, cyclicShift, "cyclic-shift", nullptr),
};
// The second half of PuschConfigCommon. It is a node of its own next to the basic half, so it
// repeats the PUSCH offset and the three-line chains and does not get them by nesting.
const NodeDesc kUlRsNode =
    sib2Node(CELL_PATH "/phy/pusch/ul-reference-signals-pusch", "localGetSib2UlReferenceSignalsPUSCH",
             "localFillSib2ulReferenceSignalsPUSCH", "localUpdateUlReferenceSignalsPUSCH",
             "localStoreSib2UlReferenceSignalsPusch")
        .cell()
        .at(kPuschAt + offsetof(GBL::_DsOrvantaEnb_Sib2_PuschConfigCommon, ulReferenceSignalsPUSCH))
        .with(kUlRs)
        .readWithin(kInPusch)
        .writtenWithin(kSetInPusch);

const FieldDesc kPucch[] = {
    DS_ENUM(Pucch, deltaPucchShift, "delta-pucch-shift", nullptr),
    DS_UINT(Pucch, nrbCqi, "nrb-cqi", nullptr),
    DS_UINT(Pucch, ncsAn, "ncs-an", nullptr),
    DS_UINT(Pucch, n1PucchAn, "n1-pucch-an", nullptr),
};
// Lies directly in the radio resource part, so one addition to kRrcAt is enough and the two-line
// chains apply.
const NodeDesc kPucchNode =
    sib2Node(CELL_PATH "/phy/pucch", "localGetSib2PucchConfigCommon", "localFillSib2pucchConfigCommon",
             "localUpdatePucchConfigCommon", "localStoreSib2Pucch")
        .cell()
        .at(kRrcAt + offsetof(Rrc, pucchConfigCommon))
        .with(kPucch)
        .readWithin(kInRrc)
        .writtenWithin(kSetInRrc);
const FieldDesc kSrs[] = {
    DS_ENUM(Srs, srsBandwidthConfig, "srs-bandwidth-config", nullptr),
    DS_ENUM(Srs, srsSubframeConfig, "srs-subframe-config", nullptr),
    DS_BOOL(Srs, ackNackSrsSimultaneousTransmission, "ack-nack-srs-simultaneous-transmission", nullptr),
    DS_BOOL(Srs, srsMaxUpPts, "srs-max-up-pts", nullptr),
};
// Two offsets are added to kRrcAt because the values sit in the setup member of SRSUlConfigCommon,
// a level with no container. The extra level is also the reason for the three-line SRS chains in
// place of the two-line ones.
const NodeDesc kSrsNode =
    sib2Node(CELL_PATH "/phy/srs", "localGetSib2Setup", "localFillSib2setup", "localUpdateSetup", "localStoreSib2Srs")
        .cell()
        .at(kRrcAt + offsetof(Rrc, srsUlConfigCommon) + offsetof(GBL::_DsOrvantaEnb_Sib2_SRSUlConfigCommon, setup))
        .with(kSrs)
        .readWithin(kInSrs)
        .writtenWithin(kSetInSrs);

// One value for each PUCCH format, and no defaults, so a cell must configure all five.
const FieldDesc kDeltaF[] = {
    DS_ENUM(DeltaF, format1, "format-1", nullptr),   DS_ENUM(DeltaF, format1b, "format-1b", nullptr),
    DS_ENUM(DeltaF, format2, "format-2", nullptr),   DS_ENUM(DeltaF, format2a, "format-2a", nullptr),
    DS_ENUM(DeltaF, format2b, "format-2b", nullptr),
};
const NodeDesc kDeltaFNode =
    sib2Node(CELL_PATH "/phy/uplink-power-control/delta-f-pucch", "localGetSib2DeltaFListPUCCH",
             "localFillSib2deltaFListPUCCH", "localUpdateDeltaFListPUCCH", "localStoreSib2DeltaFPucch")
        .cell()
        .at(offsetof(Ulpc, deltaFListPUCCH))
        .with(kDeltaF);
const NodeDesc* const kUlpcChildren[] = {&kDeltaFNode};
// The nominal power levels and the message 3 offset can be negative and are read as signed, while
// alpha is one of a fixed set of factors and is read as an enum.
const FieldDesc kUlpc[] = {
    DS_INT(Ulpc, poNominalPusch, "po-nominal-pusch", nullptr),
    DS_ENUM(Ulpc, alpha, "alpha", nullptr),
    DS_INT(Ulpc, poNominalPucch, "po-nominal-pucch", nullptr),
    DS_INT(Ulpc, deltaPreambleMsg3, "delta-preamble-msg-3", nullptr),
};
// The delta-F list is nested and this node is marked twice(), so it is read within this fill and
// again after it, just as the RACH and PRACH children are.
const NodeDesc kUlpcNode = sib2Node(CELL_PATH "/phy/uplink-power-control", "localGetSib2UplinkPowerControlCommon",
                                    "localFillSib2uplinkPowerControlCommon", "localUpdateUplinkPowerControlCommon",
                                    "localStoreSib2UplinkPowerControl")
                               .cell()
                               .at(kRrcAt + offsetof(Rrc, uplinkPowerControlCommon))
                               .with(kUlpc)
                               .nested(kUlpcChildren)
                               .twice()
                               .readWithin(kInRrc)
                               .writtenWithin(kSetInRrc);

const FieldDesc kUeTimers[] = {
    DS_ENUM(UeTimers, t300, "t300", nullptr), DS_ENUM(UeTimers, t301, "t301", nullptr),
    DS_ENUM(UeTimers, t310, "t310", nullptr), DS_ENUM(UeTimers, n310, "n310", nullptr),
    DS_ENUM(UeTimers, t311, "t311", nullptr), DS_ENUM(UeTimers, n311, "n311", nullptr),
};
// This part lies directly in Sib2 and not under the radio resource part, so its offset leaves out
// kRrcAt and its chains hold just the record's own line. Using the longer chains here would name a
// reader that was not involved.
const NodeDesc kUeTimersNode = sib2Node(RRC_PATH "/ue-timers-and-constants", "localGetSib2UeTimersAndConstants",
                                        "localFillSib2ueTimersAndConstants", "localUpdateUeTimersAndConstants",
                                        "localStoreSib2UeTimersAndConstants")
                                   .cell()
                                   .at(offsetof(Sib2, ueTimersAndConstants))
                                   .with(kUeTimers)
                                   .readWithin(kInSib2)
                                   .writtenWithin(kSetInSib2);
// Frequency and bandwidth must be configured, while the spectrum emission value falls back to 1.
// That one default is not enough to make the rf container optional.
const FieldDesc kFreq[] = {
    DS_UINT(Freq, downlinkEarfcn, "downlink-earfcn", nullptr),
    DS_ENUM(Freq, downlinkBandwidth, "downlink-bandwidth", nullptr),
    DS_UINT(Freq, additionalSpectrumEmission, "additional-spectrum-emission", "1"),
};
// The rf container is stored in two steps of the SIB2 writer, once for the reference signal power
// and once for these leaves, both under the same store name.
const NodeDesc kFreqNode = sib2Node(CELL_PATH "/rf", "localGetSib2FreqInfo", "localFillSib2freqInfo",
                                    "localUpdateFreqInfo", "localStoreSib2Rf")
                               .cell()
                               .at(offsetof(Sib2, freqInfo))
                               .with(kFreq)
                               .readWithin(kInSib2)
                               .writtenWithin(kSetInSib2);
const FieldDesc kMac[] = {DS_ENUM(Sib2, timeAlignmentTimerDedicated, "time-alignment-timer-dedicated", "infinity")};
// There is no at() because the timer is a direct member of Sib2 and its leaf offset already counts
// from there. Without the mac container the timer is "infinity", which in LTE means that it never
// expires.
const NodeDesc kMacNode =
    sib2Node(CELL_PATH "/radio-resource-dedicated/mac", "localGetSib2TimerAlignmentTimerCommon",
             "localFillSib2timerAlignmentTimerCommon", "localUpdateTimerAlignmentTimerCommon", "localStoreSib2Mac")
        .cell()
        .optional()
        .with(kMac)
        .readWithin(kInSib2)
        .writtenWithin(kSetInSib2);
// The first ten nodes fill the radio resource part and the last three fill Sib2 directly. Parts
// such as kPcchNode, kPdschRfNode and kPuschBasicNode are left out on purpose: they are reached
// through the node that nests them.
const NodeDesc* const kSib2Nodes[] = {&kRachNode,  &kBcchNode, &kPcchEnbNode, &kPrachNode,    &kPdschNode,
                                      &kCqiNode,   &kUlRsNode, &kPucchNode,   &kSrsNode,      &kUlpcNode,
                                      &kUeTimersNode, &kFreqNode, &kMacNode};

// ---- SIB3 ----
using Sib3 = GBL::_DsOrvantaEnb_Sib3_Sib3Config;
// Unlike the other helpers of this kind, this one sets cell() itself, so the nodes built with it
// don't repeat it. It therefore fits only paths that hold a '%u'.
NodeDesc sib3Node(const char* path, const char* store) {
  return node(path).cell().named("localGetSib3Sib3Config", "localFillSib3sib3Config", "localUpdateSib3Config", store);
}
const FieldDesc kSib3Reselection[] = {
    DS_ENUM(Sib3, qHyst, "q-hyst", nullptr),
    DS_UINT(Sib3, threshServingLow, "thresh-serving-low", nullptr),
};
// The minimum level is signed, the priority and timer are unsigned. Nothing here has a default, so
// the intra-frequency container must be complete.
const FieldDesc kSib3Intra[] = {
    DS_UINT(Sib3, cellReselectionPriority, "cell-reselection-priority", nullptr),
    DS_INT(Sib3, qRxlevMin, "q-rxlev-min", nullptr),
    DS_ENUM(Sib3, neighCellConfig, "neigh-cell-config", nullptr),
    DS_UINT(Sib3, tReselectionEutra, "t-reselection-eutra", nullptr),
    DS_BOOL(Sib3, presenceAntennaPort1, "presence-antenna-port-1", nullptr),
};
const NodeDesc kSib3ReselectionNode =
    sib3Node(RRC_PATH "/cell-reselection", "localStoreSib3CellReselection").with(kSib3Reselection);
const NodeDesc kSib3IntraNode =
    sib3Node(RRC_PATH "/intra-frequency-carrier", "localStoreSib3IntraFrequencyCarrier").with(kSib3Intra);
// Both containers are required and write straight into Sib3. Since the record is marked
// lookupFirst(), the two lookups come before any leaf is read.
const NodeDesc* const kSib3Nodes[] = {&kSib3ReselectionNode, &kSib3IntraNode};
const RecordDesc kSib3 =
    record<Sib3>("distributed_SystemInfoGetSib3", "distributed_SystemInfoSetSib3", kSib3Nodes).lookupFirst();

// ---- SIB5 ----
using Sib5 = GBL::_DsOrvantaEnb_Sib5_Sib5Config;
using Carrier = GBL::_DsOrvantaEnb_Sib5_EutranFreqRelation;
// The carrier list is read and written inside the record's own steps.
const EnclosingLine kInSib5Read[] = {{"localGetSib5Sib5Config", "FAILED to get substructure"}};
const EnclosingLine kInSib5Write[] = {{"localUpdateSib5Config", "FAILED to set substructure"}};
// The offsets count from one Carrier, so the same table serves any entry of the list. The
// frequency is also the list key.
const FieldDesc kCarrier[] = {
    DS_UINT(Carrier, dlCarrierFrequency, "dl-carrier-frequency", nullptr),
    DS_INT(Carrier, qRxlevMin, "q-rxlev-min", nullptr),
    DS_UINT(Carrier, tReselectionEutra, "t-reselection-eutra", nullptr),
    DS_UINT(Carrier, threshXHigh, "thresh-x-high", nullptr),
    DS_UINT(Carrier, threshXLow, "thresh-x-low", nullptr),
    DS_ENUM(Carrier, allowedMeasurementBandwidth, "allowed-measurement-bandwidth", nullptr),
    DS_BOOL(Carrier, presenceAntennaPort1, "presence-antenna-port-1", nullptr),
    DS_ENUM(Carrier, neighCellConfig, "neigh-cell-config", nullptr),
    DS_UINT(Carrier, cellReselectionPriority, "cell-reselection-priority", nullptr),
};
// This list differs from the others in the file: its first list() argument is 1, its count is
// declared one byte wide, and it has settings for a failed element and for extra carriers. Copying
// the chain of another list would lose these. The count width must agree with the type of
// eutranFreqRelationListCount, or the bytes next to it are touched.
const NodeDesc kCarrierList = node(RRC_PATH "/inter-frequency-carrier-list/inter-frequency-carrier")
                                  .cell()
                                  .absentAllowed()
                                  .at(offsetof(Sib5, eutranFreqRelationList))
                                  .list(1, offsetof(Sib5, eutranFreqRelationListCount), sizeof(Carrier),
                                        "dl-carrier-frequency")
                                  .countBytes(1)
                                  .emptiedOnElementFailure()
                                  .extrasCountedAt(offsetof(Sib5, eutranFreqRelationExtraCount))
                                  .readWithin(kInSib5Read)
                                  .writtenWithin(kInSib5Write)
                                  .with(kCarrier)
                                  .named("localGetSib5EutranFreqRelationList", "localFillSib5eutranFreqRelationList",
                                         "localUpdateEutranFreqRelationList", "localStoreSib5InterFrequencyCarrier");
const NodeDesc* const kSib5Nodes[] = {&kCarrierList};
// The record has no leaves of its own; all it holds comes from the carrier list, which may be
// absent.
const RecordDesc kSib5 = record<Sib5>("distributed_SystemInfoGetSib5", "distributed_SystemInfoSetSib5", kSib5Nodes);

}  // namespace

// Returns an object that is set up with this file's other namespace-scope tables, not on the first
// call as for SIB1 and SIB2. The same goes for the SIB3 and SIB5 functions below.
const RecordDesc& mibRecord() { return kMib; }
// Built once, on the first call, and kept until the program ends, so the reference stays valid.
// The lookupFirst() setting is what puts the lookups of the leaf containers ahead of the rest.
const RecordDesc& sib1Record() {
  static const RecordDesc desc =
      record<Sib1>("distributed_SystemInfoGetSib1", "distributed_SystemInfoSetSib1", kSib1Nodes).lookupFirst();
  return desc;
}
// Built on first use like SIB1 but without lookupFirst(), so don't rely on all thirteen nodes
// having been looked up before the first one is read.
const RecordDesc& sib2Record() {
  static const RecordDesc desc =
      record<Sib2>("distributed_SystemInfoGetSib2", "distributed_SystemInfoSetSib2", kSib2Nodes);
  return desc;
}
const RecordDesc& sib3Record() { return kSib3; }
const RecordDesc& sib5Record() { return kSib5; }

}  // namespace DatastoreGen

// As in the S1 configuration tables, the macros must stand before the include that uses them, and
// the module name is plain text.
#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbSystemInfoProd
#define DS_ACCESSOR_MODULE "systemInfo"
// The S1 configuration tables don't define this one. It names the handler as an identifier, not as
// a string, so a wrong name shows up when compiling or linking.
#define DS_ACCESSOR_RECONF_HANDLER systemInfoReconfHandler
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
