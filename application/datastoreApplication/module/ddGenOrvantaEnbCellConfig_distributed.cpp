// Cell configuration records: tables (the accessors and caches come from the module's list).

#include <cstddef>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/module/CellConfigTables.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;

// Adjacent string literals are joined, so CELL_PATH "/phy" is one format string that for cell 3
// gives "/enb/cu-cell-list/cell[local-cell-id='3']/phy". Each node below whose path starts with
// this macro also carries .cell(), and the eNB-wide nodes do not. Keep the two together when
// adding a node, because the %u needs the cell id.
#define CELL_PATH "/enb/cu-cell-list/cell[local-cell-id='%u']"

// ---- cell parameters ----
// Every container is looked up first; the leaves are then read in record order, the PDCCH
// sub-record (phy/pcfich) last; the numbers are committed when everything was read.
using CellParams = GBL::_DsOrvantaEnb_CellParameters_CellParameters;
// Common start of the four top-level containers of this record. The names given to named() are the
// get, fill, update and store procedures, in that order; the first three are shared because these
// containers fill one structure, and the store name differs per container.
NodeDesc cellParamsNode(const char* path, const char* store) {
  return node(path).cell().named("localGetCellParametersCellParameters", "localFillCellParameterscellParameters",
                                  "localUpdateCellParameters", store);
}
// The last argument of a leaf is its default as text. With nullptr there is none, so a missing
// leaf cannot be filled in; none of this record's leaves has a default, and none of its containers
// is optional.
const FieldDesc kCpPhy[] = {DS_UINT(CellParams, physicalCellId, "physical-cell-id", nullptr)};
const FieldDesc kCpAntenna[] = {DS_ENUM(CellParams, antennaPortsCount, "antenna-ports-count", nullptr)};
const FieldDesc kCpPrach[] = {DS_UINT(CellParams, frequencyOffset, "frequency-offset", nullptr)};
const FieldDesc kCpRf[] = {
    DS_ENUM(CellParams, duplexMode, "duplex-mode", nullptr),
    DS_UINT(CellParams, downlinkEarfcn, "downlink-earfcn", nullptr),
    DS_ENUM(CellParams, frequencyBandIndicator, "frequency-band-indicator", nullptr),
};
// This leaf belongs to the Pdcch structure, not to CellParams, so its offset counts from the start
// of the sub-record. The node that uses it supplies the place of that sub-record with at().
const FieldDesc kCpPcfich[] = {DS_ENUM(GBL::_DsOrvantaEnb_CellParameters_Pdcch, maxCfi, "max-cfi", nullptr)};
const NodeDesc kCpPhyNode = cellParamsNode(CELL_PATH "/phy", "localStoreCellParametersPhy").with(kCpPhy);
const NodeDesc kCpAntennaNode =
    cellParamsNode(CELL_PATH "/phy/antenna", "localStoreCellParametersAntenna").with(kCpAntenna);
const NodeDesc kCpPrachNode = cellParamsNode(CELL_PATH "/phy/prach", "localStoreCellParametersPrach").with(kCpPrach);
const NodeDesc kCpRfNode = cellParamsNode(CELL_PATH "/rf", "localStoreCellParametersRf").with(kCpRf);
// The PDCCH sub-record is written inside the record's update.
const EnclosingLine kInCellParamsWrite[] = {{"localUpdateCellParameters", "FAILED to set substructure"}};
// Unlike the nodes above, this one writes into a member structure: at() moves the base to pdcch,
// and the leaf offset is added to that. It also has its own four procedure names, while
// kInCellParamsWrite names the record's update, which must stay the same text as in
// cellParamsNode.
const NodeDesc kCpPdcchNode = node(CELL_PATH "/phy/pcfich")
                                  .cell()
                                  .at(offsetof(CellParams, pdcch))
                                  .with(kCpPcfich)
                                  .subRecord()
                                  .writtenWithin(kInCellParamsWrite)
                                  .named("localGetCellParametersPdcch", "localFillCellParameterspdcch",
                                         "localUpdatePdcch", "localStoreCellParametersPcfich");
// The order of this array is the record order. The sub-record stands last, after the four
// containers that fill CellParams directly.
const NodeDesc* const kCpNodes[] = {&kCpPhyNode, &kCpAntennaNode, &kCpPrachNode, &kCpRfNode, &kCpPdcchNode};

// ---- duplex mode ----
using Duplex = GBL::_DsOrvantaEnb_DuplexMode_DuplexModeInfo;
const FieldDesc kDuplexLeaves[] = {DS_ENUM(Duplex, duplexMode, "duplex-mode", nullptr)};
// The same leaf of the same container is also read by the cell parameters, resource manager and
// radio records. This small record gives the mode alone, so a caller that needs just that does not
// depend on the other required containers being stored.
const NodeDesc kDuplexNode = node(CELL_PATH "/rf")
                                 .cell()
                                 .with(kDuplexLeaves)
                                 .named("localGetDuplexModeDuplexModeInfo", "localFillDuplexModeduplexModeInfo",
                                        "localUpdateDuplexModeInfo", "localStoreDuplexModeRf");
const NodeDesc* const kDuplexNodes[] = {&kDuplexNode};
// Built at namespace scope, so it must stay below the node array it refers to. It is local to this
// source, unlike the records returned by functions at the end, which CellConfigTables.h offers to
// other sources.
const RecordDesc kDuplex =
    record<Duplex>("distributed_CellConfigGetDuplexMode", "distributed_CellConfigSetDuplexMode", kDuplexNodes);

// ---- basic cell parameters ----
// The eNB identity, then the cell's served PLMNs (required, at most 6), read a second time
// after the fill.
using Basic = GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams;
using BasicPlmn = GBL::_DsOrvantaEnb_BasicCellParameters_ServedPlmn;
const FieldDesc kBasicPlmnLeaves[] = {DS_TEXT(BasicPlmn, plmnId, "plmn-id", nullptr)};
// Offsets of the entries and of their count are taken from Basic, because the parent node sets no
// base of its own. Entry i starts i * sizeof(BasicPlmn) bytes after servedPlmn, so the third PLMN
// lies two entry sizes in. The limit 6 must not exceed the length of that array. The list has
// neither optional() nor absentAllowed(), which makes it required.
const NodeDesc kBasicPlmnList = node(CELL_PATH "/served-plmn-list/served-plmn")
                                    .cell()
                                    .at(offsetof(Basic, cellPLMNList.servedPlmn))
                                    .list(6, offsetof(Basic, cellPLMNList.servedPlmnCount), sizeof(BasicPlmn), "plmn-id")
                                    .with(kBasicPlmnLeaves)
                                    .named("localGetBasicCellParametersCellPLMNList",
                                           "localFillBasicCellParametersCellPLMNList", "localUpdateCellPLMNList",
                                           "localStoreBasicCellParametersServedPlmn");
const NodeDesc* const kBasicChildren[] = {&kBasicPlmnList};
// The identity itself has no default and must be stored, while a missing type reads as "macro".
// The difference matters when a leaf is added: a nullptr default makes it mandatory.
const FieldDesc kBasicLeaves[] = {
    DS_UINT(Basic, enbId, "enb-id", nullptr),
    DS_ENUM(Basic, enbIdType, "enb-id-type", "macro"),
};
// The PLMN list hangs below this node as a child although it lives under the cell and not under
// "/enb/global-enb-id". Nesting here orders the reading and writing, and does not mean that the
// child's path extends the parent's.
const NodeDesc kBasicNode = node("/enb/global-enb-id")
                                .with(kBasicLeaves)
                                .nested(kBasicChildren)
                                .twice()
                                .named("localGetBasicCellParametersBasicCellParams",
                                       "localFillBasicCellParametersBasicCellParams", "localUpdateBasicCellParams",
                                       "localStoreBasicCellParametersGlobalEnbId");
const NodeDesc* const kBasicNodes[] = {&kBasicNode};

// ---- resource manager ----
using ResMgr = GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters;
using Tdd = GBL::_DsOrvantaEnb_ResMgrParameters_TddConfigResMgr;
using Integrity = GBL::_DsOrvantaEnb_ResMgrParameters_IntegrityConfigurationList;
using Ciphering = GBL::_DsOrvantaEnb_ResMgrParameters_CipheringConfigurationList;
// Wraps the bare enumeration in a structure because the leaf macro needs a type and a member name
// to form an offset. The wrapper has a single member, so its size serves as the step between
// elements of the plain enumeration array in the record. Adding a member would change that step
// and misplace the second and third entries.
struct IntegrityEntry {
  GBL::DsOrvantaLteTypes_eps_integrity_protection_algorithm_e algorithm;
};
// Same device as IntegrityEntry, for the ciphering array; it too must keep its single member.
struct CipheringEntry {
  GBL::DsOrvantaLteTypes_eps_encryption_algorithm_e algorithm;
};
// Does not add cell(), unlike cellParamsNode, since this record mixes the eNB-wide
// "/enb-internal/limits" with containers of the cell. Each node built on a cell path has to add it
// itself.
NodeDesc resMgrNode(const char* path, const char* store) {
  return node(path).named("localGetResMgrParametersResMgrParameters", "localFillResMgrParametersresMgrParameters",
                          "localUpdateResMgrParameters", store);
}
// The TDD frame and the two algorithm lists are written inside the record's update.
const EnclosingLine kInResMgrWrite[] = {{"localUpdateResMgrParameters", "FAILED to set substructure"}};
const FieldDesc kRmPhy[] = {DS_UINT(ResMgr, physicalCellId, "physical-cell-id", nullptr)};
// This is the limit of one cell and sits in its cell-access container, while max-ues-product comes
// from the eNB-wide limits. They fill separate members and both default to 32; the table does not
// compare them.
const FieldDesc kRmCellAccess[] = {DS_UINT(ResMgr, maxUesServed, "max-ues-served", "32")};
const FieldDesc kRmLimits[] = {DS_UINT(ResMgr, maxUesProduct, "max-ues-product", "32")};
const FieldDesc kRmRf[] = {
    DS_ENUM(ResMgr, downlinkBandwidth, "downlink-bandwidth", nullptr),
    DS_ENUM(ResMgr, duplexMode, "duplex-mode", nullptr),
};
// Both values come from the one prach container. The cell parameters record reads frequency-offset
// from there as well, so a change to that container concerns both records.
const FieldDesc kRmPrach[] = {
    DS_UINT(ResMgr, frequencyOffset, "frequency-offset", nullptr),
    DS_UINT(ResMgr, configurationIndex, "configuration-index", nullptr),
};
const FieldDesc kRmPucch[] = {
    DS_ENUM(ResMgr, deltaPucchShift, "delta-pucch-shift", nullptr),
    DS_UINT(ResMgr, nrbCqi, "nrb-cqi", nullptr),
    DS_UINT(ResMgr, n1PucchAn, "n1-pucch-an", nullptr),
};
// Both leaves carry defaults because the container may be absent. The values "sa2" and "ssp7" are
// repeated in the SON record, and the two must be kept alike or the records would disagree about a
// cell with no stored tdd-frame.
const FieldDesc kRmTdd[] = {
    DS_ENUM(Tdd, subframeAssignment, "subframe-assignment", "sa2"),
    DS_ENUM(Tdd, specialSubframePattern, "special-subframe-pattern", "ssp7"),
};
// The leaf is also the key of its list, so an entry consists of nothing but its algorithm. It has
// no default: an entry without it would have no identity.
const FieldDesc kRmIntegrity[] = {
    DS_ENUM(IntegrityEntry, algorithm, "allowed-integrity-protection-algorithm", nullptr)};
const FieldDesc kRmCiphering[] = {DS_ENUM(CipheringEntry, algorithm, "allowed-encryption-algorithm", nullptr)};
const NodeDesc kRmPhyNode = resMgrNode(CELL_PATH "/phy", "localStoreResMgrParametersPhy").cell().with(kRmPhy);
// An optional container goes with a default for each of its leaves, and that holds for all
// optional() nodes in this source. A leaf added to such a container needs a default too, or the
// container could no longer be absent without loss.
const NodeDesc kRmCellAccessNode =
    resMgrNode(CELL_PATH "/cell-access", "localStoreResMgrParametersCellAccess").cell().optional().with(kRmCellAccess);
const NodeDesc kRmLimitsNode =
    resMgrNode("/enb-internal/limits", "localStoreResMgrParametersLimits").optional().with(kRmLimits);
const NodeDesc kRmRfNode = resMgrNode(CELL_PATH "/rf", "localStoreResMgrParametersRf").cell().with(kRmRf);
const NodeDesc kRmPrachNode = resMgrNode(CELL_PATH "/phy/prach", "localStoreResMgrParametersPrach").cell().with(kRmPrach);
const NodeDesc kRmPucchNode = resMgrNode(CELL_PATH "/phy/pucch", "localStoreResMgrParametersPucch").cell().with(kRmPucch);
// An absent tdd-frame reads its defaults (flag 1); the writer stores it only with the flag set.
const NodeDesc kRmTddNode = node(CELL_PATH "/phy/tdd-frame")
                                .cell()
                                .optional()
                                .presence(offsetof(ResMgr, tddConfigResMgrPresent))
                                .at(offsetof(ResMgr, tddConfigResMgr))
                                .with(kRmTdd)
                                .subRecord()
                                .writtenWithin(kInResMgrWrite)
                                .named("localGetResMgrParametersTddConfigResMgr", "localFillResMgrParameterstddConfigResMgr",
                                       "localUpdateTddConfigResMgr", "localStoreResMgrParametersTddFrame");
// An absent list is accepted and gives no entries, which differs from optional(), where defaults
// take the place of missing leaves. Up to 3 entries are kept, at steps of sizeof(IntegrityEntry)
// from the start of the array, and the count member tells how many are valid. Entries beyond the
// count must not be used.
const NodeDesc kRmIntegrityNode =
    node("/enb/allowed-integrity-protection-algorithm-list/allowed-integrity-protection-algorithm")
        .absentAllowed()
        .at(offsetof(ResMgr, integrityConfigurationList.allowedIntegrityProtectionAlgorithmList))
        .list(3, offsetof(ResMgr, integrityConfigurationList.allowedIntegrityProtectionAlgorithmListCount),
              sizeof(IntegrityEntry), "allowed-integrity-protection-algorithm")
        .with(kRmIntegrity)
        .subRecord()
        .writtenWithin(kInResMgrWrite)
        .named("localGetResMgrParametersIntegrityConfigurationList",
               "localFillResMgrParametersintegrityConfigurationList", "localUpdateIntegrityConfigurationList",
               "localStoreResMgrParametersAllowedIntegrityProtectionAlgorithm");
// Mirrors the integrity list with its own count, entry type and procedure names. The two lists are
// independent, so one may be empty while the other holds up to 3 algorithms.
const NodeDesc kRmCipheringNode =
    node("/enb/allowed-encryption-algorithm-list/allowed-encryption-algorithm")
        .absentAllowed()
        .at(offsetof(ResMgr, cipheringConfigurationList.allowedEncryptionAlgorithmList))
        .list(3, offsetof(ResMgr, cipheringConfigurationList.allowedEncryptionAlgorithmListCount),
              sizeof(CipheringEntry), "allowed-encryption-algorithm")
        .with(kRmCiphering)
        .subRecord()
        .writtenWithin(kInResMgrWrite)
        .named("localGetResMgrParametersCipheringConfigurationList",
               "localFillResMgrParameterscipheringConfigurationList", "localUpdateCipheringConfigurationList",
               "localStoreResMgrParametersAllowedEncryptionAlgorithm");
// The six containers that fill ResMgr directly come first, then the three sub-records. Adding a
// node means adding it here as well, since a node left out of this array is not part of the
// record.
const NodeDesc* const kRmNodes[] = {&kRmLimitsNode, &kRmCellAccessNode, &kRmPhyNode,       &kRmPrachNode,
                                    &kRmPucchNode,  &kRmRfNode,         &kRmTddNode,       &kRmIntegrityNode,
                                    &kRmCipheringNode};

// ---- radio configuration ----
// The eNB-wide adi container (optional: defaults) and the cell's rf. The leaves "atten" and
// "gain" each fill two members; the second of each pair is read only, so the writer stores
// the first.
using Radio = GBL::_DsOrvantaEnb_RadioConfig_RadioConfig;
// Leaves out cell() because the adi container is eNB-wide and just the rf node needs it.
// Consequently two cells read the same attenuation and gain but their own EARFCN.
NodeDesc radioNode(const char* path, const char* store) {
  return node(path).named("localGetRadioConfigRadioConfig", "localFillRadioConfigradioConfig",
                          "localUpdateRadioConfig", store);
}
// Each pair that shares a leaf must also share its default: with no adi container stored, atten1
// and atten2 both read 20 and gain1 and gain2 both read 35. Changing one text alone would split
// the pair. The dac-offset default 34438 is above 32767, so its signed member has to be wider than
// 16 bits.
const FieldDesc kRadioAdi[] = {
    DS_TEXT(Radio, registersInitFilePath, "registers-init-file-path", "/usr/bin/ad9362_init_mira20Mhz.txt"),
    DS_UINT(Radio, atten1, "atten", "20"),
    DS_FIELD(Radio, atten2, "atten", ::DsRecords::FieldKind::Unsigned, nullptr, "20", true),
    DS_UINT(Radio, gain1, "gain", "35"),
    DS_FIELD(Radio, gain2, "gain", ::DsRecords::FieldKind::Unsigned, nullptr, "35", true),
    DS_INT(Radio, pwmRegHigh, "pwm-reg-high", "-1"),
    DS_INT(Radio, pwmRegLow, "pwm-reg-low", "-1"),
    DS_INT(Radio, dacOffset, "dac-offset", "34438"),
};
// Neither leaf has a default, so although the adi settings can be absent, the record as a whole
// still needs the cell's rf container with both values.
const FieldDesc kRadioRf[] = {
    DS_ENUM(Radio, duplexMode, "duplex-mode", nullptr),
    DS_UINT(Radio, downlinkEarfcn, "downlink-earfcn", nullptr),
};
const NodeDesc kRadioAdiNode = radioNode("/enb-internal/radio/adi", "localStoreRadioConfigAdi").optional().with(kRadioAdi);
// This node adds cell() itself, as radioNode does not. Without it the cell key in the path would
// have no value to take.
const NodeDesc kRadioRfNode = radioNode(CELL_PATH "/rf", "localStoreRadioConfigRf").cell().with(kRadioRf);
const NodeDesc* const kRadioNodes[] = {&kRadioAdiNode, &kRadioRfNode};

// ---- Vyre ----
// The cell's physical cell id, the eNB id and the served PLMNs (required, at most 6) beside
// fixed values (an empty server address, "eth0", the handover measurement settings).
using Vyre = GBL::_DsOrvantaEnb_VyreParameters_VyreParameters;
using VyreAddress = GBL::_DsOrvantaEnb_VyreParameters_VyreServerAddress;
using VyrePlmn = GBL::_DsOrvantaEnb_VyreParameters_VyrePlmnIdentity;
using VyreMeas = GBL::_DsOrvantaEnb_VyreParameters_MeasConfigHandoverVyre;
// Shared by the nodes that fill Vyre directly, including one with no path at all. A null path
// marks a group of fixed values that has no container in the datastore.
NodeDesc vyreNode(const char* path, const char* store) {
  return node(path).named("localGetVyreParametersVyreParameters", "localFillVyreParametersvyreParameters",
                          "localUpdateVyreParameters", store);
}
// Both members are fixed, so the address does not depend on stored data. The macros take the value
// as text even for a number, as leaf defaults do.
const FieldDesc kVyreAddress[] = {DS_FIXED_TEXT(VyreAddress, ipAddress, ""), DS_FIXED_UINT(VyreAddress, port, "0")};
// Enumerations by value: time-to-trigger "0" is 1, report-interval "min1" 8, report-amount "infinity" 7.
const FieldDesc kVyreFixed[] = {
    DS_FIXED_UINT(Vyre, fixedValue, "0"),
    DS_FIXED_UINT(Vyre, fixedFlag, "1"),
    DS_FIXED_TEXT(Vyre, localInterfaceName, "eth0"),
    DS_FIXED_UINT(Vyre, measConfigHandoverVyre.fixedByte, "0"),
    DS_FIXED_UINT(Vyre, measConfigHandoverVyre.timeToTrigger, "1"),
    DS_FIXED_UINT(Vyre, measConfigHandoverVyre.reportQuantity, "0"),
    DS_FIXED_UINT(Vyre, measConfigHandoverVyre.maxReportCells, "8"),
    DS_FIXED_UINT(Vyre, measConfigHandoverVyre.reportInterval, "8"),
    DS_FIXED_UINT(Vyre, measConfigHandoverVyre.reportAmount, "7"),
};
// The PLMN list is written inside the record's update.
const EnclosingLine kInVyreWrite[] = {{"localUpdateVyreParameters", "FAILED to set substructure"}};
// The three stored inputs of this record, the physical cell id here and the eNB id and PLMN ids
// below, have no defaults. They are what can make reading it fail, next to the fixed groups.
const FieldDesc kVyrePhy[] = {DS_UINT(Vyre, physicalCellId, "physical-cell-id", nullptr)};
const FieldDesc kVyreEnb[] = {DS_UINT(Vyre, enbId, "enb-id", nullptr)};
const FieldDesc kVyrePlmn[] = {DS_TEXT(VyrePlmn, plmnId, "plmn-id", nullptr)};
// The fixed address is a structure of its own within Vyre, hence the separate base and the
// presence flag bound to it. It is not marked as a sub-record and names no enclosing update,
// unlike the PLMN list of the same record.
const NodeDesc kVyreAddressNode = node(nullptr)
                                      .presence(offsetof(Vyre, vyreServerAddressPresent))
                                      .at(offsetof(Vyre, vyreServerAddress))
                                      .with(kVyreAddress)
                                      .named("localGetVyreParametersVyreServerAddress",
                                             "localFillVyreParametersvyreServerAddress", "localUpdateVyreServerAddress",
                                             "localStoreVyreParametersVyreServerAddress");
// The measurement settings are addressed through nested members of Vyre, such as
// measConfigHandoverVyre.timeToTrigger, so this node needs no at(). They are given as numbers and
// not by name, so renumbering one of those enumerations would mean changing the text here by hand.
const NodeDesc kVyreFixedNode = vyreNode(nullptr, "localStoreVyreParameters").with(kVyreFixed);
const NodeDesc kVyrePhyNode = vyreNode(CELL_PATH "/phy", "localStoreVyreParametersPhy").cell().with(kVyrePhy);
const NodeDesc kVyreEnbNode = vyreNode("/enb/global-enb-id", "localStoreVyreParametersGlobalEnbId").with(kVyreEnb);
// Here the array and its count are direct members of Vyre, so both offsets start at the record. At
// most 6 PLMNs fit, keyed by plmn-id, and the list may not be absent. Being a sub-record, it is
// written inside localUpdateVyreParameters, the name that vyreNode also uses.
const NodeDesc kVyrePlmnList = node(CELL_PATH "/served-plmn-list/served-plmn")
                                   .cell()
                                   .at(offsetof(Vyre, vyrePlmnIdentityList))
                                   .list(6, offsetof(Vyre, vyrePlmnIdentityCount), sizeof(VyrePlmn), "plmn-id")
                                   .with(kVyrePlmn)
                                   .subRecord()
                                   .writtenWithin(kInVyreWrite)
                                   .named("localGetVyreParametersVyrePlmnIdentityList",
                                          "localFillVyreParametersvyrePlmnIdentityList",
                                          "localUpdateVyrePlmnIdentityList", "localStoreVyreParametersServedPlmn");
// The record's own procedures (localGetVyreParametersVyreParameters and its fill) write the
// lines of a failed read, so a node of theirs comes first; the fixed groups cannot fail.
const NodeDesc* const kVyreNodes[] = {&kVyreFixedNode, &kVyreAddressNode, &kVyrePhyNode, &kVyreEnbNode, &kVyrePlmnList};

// ---- SON ----
// Five containers of the cell looked up first (cell-access, phy and rf required; tdd-frame
// and antenna-info optional: their defaults), their leaves read in record order, then the
// sub-records: the server address (present when its marker is stored), the global eNB
// identity with the cell's served PLMNs, and the neighbour-list translation entries. The
// two markers live in containers of their own below "/enb-internal/son"; they once shared
// the one leaf of "/enb-internal", so storing one changed the other.
#define ENB_SON "/enb-internal/son"
using Son = GBL::_DsOrvantaEnb_SonParameters_SonParameters;
using SonAddress = GBL::_DsOrvantaEnb_SonParameters_SonServerAddress;
using SonGlobal = GBL::_DsOrvantaEnb_SonParameters_SonGlobalEnodebId;
using SonPlmn = GBL::_DsOrvantaEnb_SonParameters_SonPlmnIdentity;
using SonTranslation = GBL::_DsOrvantaEnb_SonParameters_NeighbourTranslation;
// Takes the structure as a parameter because the server address and the translation entry each
// have this member at their own offset. The leaf has no default on purpose: a default would make
// an absent marker look stored. The macro is undefined again once both tables have used it.
#define SON_MARKER(Rec) \
  DS_BOOL(Rec, nonExistingLeafToMimicOptionalStruct, "non-existing-leaf-to-mimic-optional-struct", nullptr)
// Adds cell() for all its users, since the five containers built with it belong to the cell. The
// eNB-wide and "/enb-internal/son" nodes of this record therefore start from node() directly.
NodeDesc sonNode(const char* path, const char* store) {
  return node(path).cell().named("localGetSonParametersSonParameters", "localFillSonParameterssonParameters",
                                 "localUpdateSonParameters", store);
}
// The container is required because csg-identity has no default. A missing access-mode alone is
// tolerated and reads as "open".
const FieldDesc kSonCellAccess[] = {
    DS_UINT(Son, csgIdentity, "csg-identity", nullptr),
    DS_ENUM(Son, accessMode, "access-mode", "open"),
};
const FieldDesc kSonPhy[] = {DS_UINT(Son, physicalCellId, "physical-cell-id", nullptr)};
const FieldDesc kSonTddFrame[] = {
    DS_ENUM(Son, subframeAssignment, "subframe-assignment", "sa2"),
    DS_ENUM(Son, specialSubframePattern, "special-subframe-pattern", "ssp7"),
};
// The single leaf has a default, so a cell without antenna-info reads as "tm3". This container
// lies under radio-resource-dedicated/phy, not under the cell's phy that supplies the physical
// cell id.
const FieldDesc kSonAntenna[] = {DS_ENUM(Son, transmissionMode, "transmission-mode", "tm3")};
// Both EARFCN members come from the one leaf; the writer refuses a record where they differ.
const FieldDesc kSonRf[] = {
    DS_UINT(Son, downlinkEarfcn, "downlink-earfcn", nullptr),
    DS_FIELD(Son, downlinkEarfcn2, "downlink-earfcn", ::DsRecords::FieldKind::Unsigned, nullptr, nullptr, true),
    DS_ENUM(Son, downlinkBandwidth, "downlink-bandwidth", nullptr),
    DS_INT(Son, referenceSignalPower, "reference-signal-power", nullptr),
};
// The marker is the one leaf here that comes from the datastore; address and port are fixed.
// Storing the marker therefore switches the whole structure on, without supplying any of its
// contents.
const FieldDesc kSonAddress[] = {
    SON_MARKER(SonAddress),
    DS_FIXED_TEXT(SonAddress, ipAddress, "sonServerIpaddress"),
    DS_FIXED_UINT(SonAddress, port, "0"),
};
// The three sub-records are written inside the record's update.
const EnclosingLine kInSonWrite[] = {{"localUpdateSonParameters", "FAILED to set substructure"}};
const FieldDesc kSonPlmn[] = {DS_TEXT(SonPlmn, plmnId, "plmn-id", nullptr)};
const FieldDesc kSonGlobal[] = {
    DS_UINT(SonGlobal, enbId, "enb-id", nullptr),
    DS_ENUM(SonGlobal, enbIdType, "enb-id-type", "macro"),
};
// As with the server address, the marker is the stored part and the rest is the same for each
// entry: PLMN "00101", eNB id 0, number 1 and type "macro". Two stored entries thus differ in
// their position alone.
const FieldDesc kSonTranslation[] = {
    SON_MARKER(SonTranslation),
    DS_FIXED_TEXT(SonTranslation, plmnId, "00101"),
    DS_FIXED_UINT(SonTranslation, enbId, "0"),
    DS_FIXED_UINT(SonTranslation, fixedNumber, "1"),
    DS_FIXED_ENUM(SonTranslation, enbIdType, "macro"),
};
#undef SON_MARKER
const NodeDesc kSonCellAccessNode =
    sonNode(CELL_PATH "/cell-access", "localStoreSonParametersCellAccess").with(kSonCellAccess);
const NodeDesc kSonPhyNode = sonNode(CELL_PATH "/phy", "localStoreSonParametersPhy").with(kSonPhy);
// Optional here, though the cell's phy container above it in the path is required by kSonPhyNode.
// A stored phy without tdd-frame gives a complete read with "sa2" and "ssp7".
const NodeDesc kSonTddFrameNode =
    sonNode(CELL_PATH "/phy/tdd-frame", "localStoreSonParametersTddFrame").optional().with(kSonTddFrame);
const NodeDesc kSonAntennaNode =
    sonNode(CELL_PATH "/radio-resource-dedicated/phy/antenna-info", "localStoreSonParametersAntennaInfo")
        .optional()
        .with(kSonAntenna);
const NodeDesc kSonRfNode = sonNode(CELL_PATH "/rf", "localStoreSonParametersRf").with(kSonRf);
// The path is below "/enb-internal/son" and has no cell key, so the address is shared by all
// cells. Absence is allowed and shows in sonServerAddressPresent, which a reader must check before
// using the structure.
const NodeDesc kSonAddressNode = node(ENB_SON "/server-address")
                                     .absentAllowed()
                                     .presence(offsetof(Son, sonServerAddressPresent))
                                     .at(offsetof(Son, sonServerAddress))
                                     .with(kSonAddress)
                                     .subRecord()
                                     .writtenWithin(kInSonWrite)
                                     .named("localGetSonParametersSonServerAddress",
                                            "localFillSonParameterssonServerAddress", "localUpdateSonServerAddress",
                                            "localStoreSonParametersServerAddress");
// Offsets are taken from SonGlobal, not from Son, because the parent node moves the base to
// sonGlobalEnodebId. An entry's place in the record is the sum of that base, the list offset and i
// * sizeof(SonPlmn). Using offsetof(Son, ...) here would add the base twice.
const NodeDesc kSonPlmnList = node(CELL_PATH "/served-plmn-list/served-plmn")
                                  .cell()
                                  .at(offsetof(SonGlobal, sonPlmnIdentityList))
                                  .list(6, offsetof(SonGlobal, sonPlmnIdentityCount), sizeof(SonPlmn), "plmn-id")
                                  .with(kSonPlmn)
                                  .named("localGetSonParametersSonPlmnIdentityList",
                                         "localFillSonParameterssonPlmnIdentityList", "localUpdateSonPlmnIdentityList",
                                         "localStoreSonParametersServedPlmn");
const NodeDesc* const kSonGlobalChildren[] = {&kSonPlmnList};
// Joins an eNB-wide identity with a PLMN list of the cell, so two cells can give the same enb-id
// with different PLMNs. There is no presence flag: the enb-id leaf has no default and is needed
// for the record to be read.
const NodeDesc kSonGlobalNode = node("/enb/global-enb-id")
                                    .at(offsetof(Son, sonGlobalEnodebId))
                                    .with(kSonGlobal)
                                    .nested(kSonGlobalChildren)
                                    .subRecord()
                                    .writtenWithin(kInSonWrite)
                                    .named("localGetSonParametersSonGlobalEnodebId",
                                           "localFillSonParameterssonGlobalEnodebId", "localUpdateSonGlobalEnodebId",
                                           "localStoreSonParametersGlobalEnbId");
// Entries hold no key of their own: they are named by their position.
const NodeDesc kSonTranslationList =
    node(ENB_SON "/neighbour-list-translation/entry")
        .absentAllowed()
        .at(offsetof(Son, neighbourListTranslation.neighbourTranslation))
        .list(16, offsetof(Son, neighbourListTranslation.neighbourListTranslationCount), sizeof(SonTranslation),
              "index")
        .keyedByIndex()
        .with(kSonTranslation)
        .subRecord()
        .writtenWithin(kInSonWrite)
        .named("localGetSonParametersNeighbourListTranslation", "localFillSonParametersneighbourListTranslation",
               "localUpdateNeighbourListTranslation", "localStoreSonParametersNeighbourTranslation");
#undef ENB_SON
// The five containers looked up for the direct members come first and the three sub-records
// follow. The PLMN list is absent from the array because it is reached through kSonGlobalNode;
// listing it here too would apply its offsets to the wrong base.
const NodeDesc* const kSonNodes[] = {&kSonCellAccessNode, &kSonPhyNode,     &kSonTddFrameNode,
                                     &kSonAntennaNode,    &kSonRfNode,      &kSonAddressNode,
                                     &kSonGlobalNode,     &kSonTranslationList};

// ---- SNMP (every value fixed) ----
using Snmp = GBL::_DsOrvantaEnb_SnmpParameters_SnmpParameters;
using SnmpAddress = GBL::_DsOrvantaEnb_SnmpParameters_SnmpMgrSocketAddress;
const FieldDesc kSnmpAddress[] = {
    DS_FIXED_TEXT(SnmpAddress, ipAddress, "10.1.1.1"),
    DS_FIXED_UINT(SnmpAddress, port, "0"),
};
const FieldDesc kSnmpValue[] = {DS_FIXED_UINT(Snmp, snmpValue, "0")};
// With no path there is nothing to look up, and the values come from the table alone. The address
// has its own structure and presence flag, so it cannot share a node with snmpValue.
const NodeDesc kSnmpAddressNode = node(nullptr)
                                      .presence(offsetof(Snmp, snmpMgrSocketAddressPresent))
                                      .at(offsetof(Snmp, snmpMgrSocketAddress))
                                      .with(kSnmpAddress)
                                      .named("localGetSnmpParametersSnmpMgrSocketAddress",
                                             "localFillSnmpParameterssnmpMgrSocketAddress", "localUpdateSnmpMgrSocketAddress",
                                             "localStoreSnmpParametersSnmpMgrSocketAddress");
const NodeDesc kSnmpValueNode = node(nullptr).with(kSnmpValue).named(
    "localGetSnmpParametersSnmpParameters", "localFillSnmpParameterssnmpParameters", "localUpdateSnmpParameters",
    "localStoreSnmpParameters");
const NodeDesc* const kSnmpNodes[] = {&kSnmpAddressNode, &kSnmpValueNode};
// Uses no lookupFirst(), as neither of its nodes names a container. The record still goes through
// the same descriptor type as the stored ones, with a getter and a setter name.
const RecordDesc kSnmp =
    record<Snmp>("distributed_CellConfigGetSnmpParameters", "distributed_CellConfigSetSnmpParameters", kSnmpNodes);

// ---- EGTP ----
// "/enb-internal" socket-interface (optional, "eth0") and the optional socket interface
// container, written only with its presence flag set.
using Egtp = GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen;
using EgtpIf = GBL::_DsOrvantaEnb_EgtpConfigGen_EnbEgtpSocketInterface;
// The default makes the interface name available even on a system where "/enb-internal" holds no
// socket-interface. This is a separate setting from the interfaceName leaf below, which fills
// another structure.
const FieldDesc kEgtpEnbInternal[] = {DS_TEXT(Egtp, socketInterface, "socket-interface", "eth0")};
// The socket interface is written inside the record's update.
const EnclosingLine kInEgtpWrite[] = {{"localUpdateEgtpConfigGen", "FAILED to set substructure"}};
const FieldDesc kEgtpIf[] = {DS_TEXT(EgtpIf, interfaceName, "interfaceName", nullptr)};
// Its path is the top container "/enb-internal" itself, of which this record takes a single leaf.
// Other records read containers further down in it, for example the radio and neighbour settings.
const NodeDesc kEgtpEnbInternalNode = node("/enb-internal")
                                          .optional()
                                          .with(kEgtpEnbInternal)
                                          .named("localGetEgtpConfigGenEgtpConfigGen", "localFillEgtpConfigGenegtpConfigGen",
                                                 "localUpdateEgtpConfigGen", "localStoreEgtpConfigGenEnbInternal");
// The leaf has no default, so the container is absentAllowed() and not optional(): when it is
// missing there is no value to use, and enbEgtpSocketInterfacePresent tells the reader so. A
// caller that wants to store an interface has to set that flag before writing.
const NodeDesc kEgtpIfNode = node("/enb-internal/egtp/enbEgtpSocketInterface")
                                 .absentAllowed()
                                 .presence(offsetof(Egtp, enbEgtpSocketInterfacePresent))
                                 .at(offsetof(Egtp, enbEgtpSocketInterface))
                                 .with(kEgtpIf)
                                 .subRecord()
                                 .writtenWithin(kInEgtpWrite)
                                 .named("localGetEgtpConfigGenEnbEgtpSocketInterface",
                                        "localFillEgtpConfigGenenbEgtpSocketInterface",
                                        "localUpdateEnbEgtpSocketInterface", "localStoreEgtpConfigGenEnbEgtpSocketInterface");
const NodeDesc* const kEgtpNodes[] = {&kEgtpEnbInternalNode, &kEgtpIfNode};

// ---- neighbour cell (eNB-wide, optional: defaults) ----
using Neighbour = GBL::_DsOrvantaEnb_NeighbourCellParameters_NeighbourLteCellParameters;
// All three leaves have defaults, so reading succeeds with nothing stored and gives PLMN "12345",
// cell identity 2053 and physical cell id 300. A caller cannot tell these from stored values, as
// the record binds no presence flag.
const FieldDesc kNeighbourLeaves[] = {
    DS_TEXT(Neighbour, plmnId, "plmn-id", "12345"),
    DS_UINT(Neighbour, cellIdentity, "cell-identity", "2053"),
    DS_UINT(Neighbour, physicalCellId, "physical-cell-id", "300"),
};
// The path carries no cell key, which means one neighbour for the whole eNB whatever cell is asked
// for.
const NodeDesc kNeighbourNode = node("/enb-internal/neighbour-cell-parameters")
                                    .optional()
                                    .with(kNeighbourLeaves)
                                    .named("localGetNeighbourCellParametersNeighbourLteCellParameters",
                                           "localFillNeighbourCellParametersneighbourLteCellParameters",
                                           "localUpdateNeighbourLteCellParameters",
                                           "localStoreNeighbourCellParametersNeighbourCellParameters");
const NodeDesc* const kNeighbourNodes[] = {&kNeighbourNode};
const RecordDesc kNeighbour = record<Neighbour>("distributed_CellConfigGetNeighbourCellParameters",
                                                "distributed_CellConfigSetNeighbourCellParameters", kNeighbourNodes);

// ---- CSFB (every value fixed; the target RAT is "utra-tdd", value 0) ----
using Csfb = GBL::_DsOrvantaEnb_CsfbParameters_CsfbParameters;
// The target RAT is written as the number 0 and not as its name, so it has to follow any change in
// the order of that enumeration.
const FieldDesc kCsfbLeaves[] = {
    DS_FIXED_BOOL(Csfb, enabled, "false"),
    DS_FIXED_UINT(Csfb, targetRat, "0"),
    DS_FIXED_UINT(Csfb, targetUtraCarrierArfcn, "0"),
};
// No path, no presence flag and no base offset: the three fixed values go straight into the
// record, and stored data has no influence on them.
const NodeDesc kCsfbNode = node(nullptr).with(kCsfbLeaves).named(
    "localGetCsfbParametersCsfbParameters", "localFillCsfbParameterscsfbParameters", "localUpdateCsfbParameters",
    "localStoreCsfbParameters");
const NodeDesc* const kCsfbNodes[] = {&kCsfbNode};
const RecordDesc kCsfb =
    record<Csfb>("distributed_CellConfigGetCsfbParameters", "distributed_CellConfigSetCsfbParameters", kCsfbNodes);

// ---- PHY controller RF ----
// The eNB-wide phy-c container with its sector list (at most 4) and each sector's antenna
// list (at most 2), then the cell's rf.
using RfConfig = GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig;
using Sector = GBL::_DsOrvantaEnb_PhyCRfConfig_SectorSpecificValues;
using Antenna = GBL::_DsOrvantaEnb_PhyCRfConfig_AntennaSpecificValues;
const FieldDesc kAntennaLeaves[] = {
    DS_UINT(Antenna, id, "id", nullptr),
    DS_UINT(Antenna, dlLaneId, "dl-lane-id", nullptr),
    DS_UINT(Antenna, dlTimeslot, "dl-timeslot", nullptr),
    DS_UINT(Antenna, ulTimeslot, "ul-timeslot", nullptr),
};
// The %s stands for the path of the sector entry being handled, which is what underParent() is
// for; a fixed path could not tell the sectors apart. Offsets count from the Sector entry. Antenna
// j of sector i thus lies at i * sizeof(Sector) + j * sizeof(Antenna) beyond the two array starts,
// and 4 sectors of 2 antennas give at most 8 entries.
const NodeDesc kAntennaList = node("%s/antenna-specific-values")
                                  .underParent()
                                  .absentAllowed()
                                  .at(offsetof(Sector, antennaSpecificValuesList.entries))
                                  .list(2, offsetof(Sector, antennaSpecificValuesList.count), sizeof(Antenna), "id")
                                  .with(kAntennaLeaves)
                                  .named("localGetPhyCRfConfigAntennaSpecificValuesList",
                                         "localFillPhyCRfConfigantennaSpecificValuesList",
                                         "localUpdateAntennaSpecificValuesList",
                                         "localStorePhyCRfConfigAntennaSpecificValues");
const NodeDesc* const kSectorChildren[] = {&kAntennaList};
// The id is both the list key and an ordinary member, so it is read back into the entry. None of
// the leaves has a default: a sector may be missing altogether, but a stored one has to be
// complete.
const FieldDesc kSectorLeaves[] = {
    DS_UINT(Sector, id, "id", nullptr),
    DS_BOOL(Sector, rmacEnable, "rmac-enable", nullptr),
    DS_UINT(Sector, ulfeSectorId, "ulfe-sector-id", nullptr),
    DS_UINT(Sector, dlfeSectorId, "dlfe-sector-id", nullptr),
    DS_UINT(Sector, dlOffset, "dl-offset", nullptr),
    DS_UINT(Sector, ulOffset, "ul-offset", nullptr),
};
// An absent list is accepted and leaves the count at zero, in which case no antenna list is
// visited either. The children are handled once per sector entry, relative to that entry.
const NodeDesc kSectorList = node("/enb-internal/radio/phy-c/sector-specific-values")
                                 .absentAllowed()
                                 .at(offsetof(RfConfig, sectorSpecificValuesList.entries))
                                 .list(4, offsetof(RfConfig, sectorSpecificValuesList.count), sizeof(Sector), "id")
                                 .with(kSectorLeaves)
                                 .nested(kSectorChildren)
                                 .named("localGetPhyCRfConfigSectorSpecificValuesList",
                                        "localFillPhyCRfConfigsectorSpecificValuesList",
                                        "localUpdateSectorSpecificValuesList",
                                        "localStorePhyCRfConfigSectorSpecificValues");
const NodeDesc* const kPhyCChildren[] = {&kSectorList};
// Serves one eNB-wide and one cell container, so cell() is left to the caller and is added for rf
// below.
NodeDesc rfConfigNode(const char* path, const char* store) {
  return node(path).named("localGetPhyCRfConfigRfConfig", "localFillPhyCRfConfigrfConfig", "localUpdateRfConfig",
                          store);
}
const FieldDesc kPhyCLeaves[] = {
    DS_ENUM(RfConfig, rmacType, "rmac-type", nullptr),
    DS_UINT(RfConfig, dlAdvValue, "dl-adv-value", nullptr),
    DS_UINT(RfConfig, ulRetardValue, "ul-retard-value", nullptr),
    DS_UINT(RfConfig, rmacLaneRate, "rmac-lane-rate", nullptr),
    DS_UINT(RfConfig, rmacMappingMode, "rmac-mapping-mode", nullptr),
};
const FieldDesc kPhyCRfLeaves[] = {DS_ENUM(RfConfig, downlinkBandwidth, "downlink-bandwidth", nullptr)};
// The container itself is required, since its five leaves have no defaults, while the sector list
// nested in it may be absent. A phy-c without sectors is therefore a valid record with no entries.
const NodeDesc kPhyCNode =
    rfConfigNode("/enb-internal/radio/phy-c", "localStorePhyCRfConfigPhyC").with(kPhyCLeaves).nested(kPhyCChildren);
const NodeDesc kPhyCRfNode = rfConfigNode(CELL_PATH "/rf", "localStorePhyCRfConfigRf").cell().with(kPhyCRfLeaves);
// Two nodes are enough for four levels of data: sectors and antennas are reached through kPhyCNode
// and must not be listed here.
const NodeDesc* const kPhyCNodes[] = {&kPhyCNode, &kPhyCRfNode};

}  // namespace

// The descriptor is built on the first call and kept until the program ends, so the returned
// reference stays valid and later calls give the same object. Concurrent first calls build it
// once, as the language guarantees for local statics. With lookupFirst(), a missing container is
// found before leaves of another one are taken.
const RecordDesc& cellParametersRecord() {
  static const RecordDesc desc = record<CellParams>("distributed_CellConfigGetCellParameters",
                                                    "distributed_CellConfigSetCellParameters", kCpNodes)
                                     .lookupFirst();
  return desc;
}
// Has one top-level node, so there is no set of containers to look up in advance and lookupFirst()
// is left out. The PLMN list is reached as a child of that node.
const RecordDesc& basicCellRecord() {
  static const RecordDesc desc = record<Basic>("distributed_CellConfigGetBasicCellParameters",
                                               "distributed_CellConfigSetBasicCellParameters", kBasicNodes);
  return desc;
}
// With nine nodes, of which three are required containers under phy or its children, looking them
// all up first keeps a missing one from being noticed halfway through the leaves.
const RecordDesc& resMgrRecord() {
  static const RecordDesc desc = record<ResMgr>("distributed_CellConfigGetResMgrParameters",
                                                "distributed_CellConfigSetResMgrParameters", kRmNodes)
                                     .lookupFirst();
  return desc;
}
// The adi container may be absent during the lookup, because it is optional, but a missing rf
// container of the cell may not.
const RecordDesc& radioConfigRecord() {
  static const RecordDesc desc =
      record<Radio>("distributed_CellConfigGetRadioConfig", "distributed_CellConfigSetRadioConfig", kRadioNodes)
          .lookupFirst();
  return desc;
}
// Neither of its two nodes is required, so with nothing stored the record reads as "eth0" and no
// socket interface structure.
const RecordDesc& egtpRecord() {
  static const RecordDesc desc =
      record<Egtp>("distributed_CellConfigGetEgtpConfigGen", "distributed_CellConfigSetEgtpConfigGen", kEgtpNodes)
          .lookupFirst();
  return desc;
}
// Combines eNB-wide and cell data, so the result depends on the cell id through downlinkBandwidth,
// while the sector and antenna values are common to all cells.
const RecordDesc& phyCRfRecord() {
  static const RecordDesc desc =
      record<RfConfig>("distributed_CellConfigGetPhyCRfConfig", "distributed_CellConfigSetPhyCRfConfig", kPhyCNodes)
          .lookupFirst();
  return desc;
}

// The type argument must be the structure from which the node offsets were taken, here Son. The
// compiler does not relate the two, so a wrong type would put values at wrong places.
const RecordDesc& sonRecord() {
  static const RecordDesc desc =
      record<Son>("distributed_CellConfigGetSonParameters", "distributed_CellConfigSetSonParameters", kSonNodes)
          .lookupFirst();
  return desc;
}

// The lookup concerns the nodes that have a path; the fixed values and the address group have none
// and take no part in it.
const RecordDesc& vyreRecord() {
  static const RecordDesc desc =
      record<Vyre>("distributed_CellConfigGetVyreParameters", "distributed_CellConfigSetVyreParameters", kVyreNodes)
          .lookupFirst();
  return desc;
}

}  // namespace DatastoreGen

// These macros parameterise the include at the end and must be defined before it. It comes after
// the tables so that the definitions made there can refer to them, including the ones local to
// this source.
#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbCellConfig.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbCellConfigProd
#define DS_ACCESSOR_MODULE "CellConfig"
// Names the reconfiguration handler for this module's caches. The name has to match what callers
// that deliver notices themselves use.
#define DS_ACCESSOR_RECONF_HANDLER CellConfigReconfHandler
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
