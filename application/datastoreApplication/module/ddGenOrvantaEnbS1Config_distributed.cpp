// S1 configuration records: tables (the accessors come from the module's list).

#include <cstddef>
#include <cstring>

#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/module/S1ConfigTables.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;

// ---- user-plane endpoint ----
using EndPoint = GBL::_DsOrvantaEnb_UplaneInfo_EndPoint;
using IpAddress = GBL::DsOrvantaGeneralTypes_Ip_address;
// The last argument of a leaf is its default as text, and nullptr means it has none. In these
// tables a node marked optional() holds only leaves of its own that have a default, so a missing
// container can still give each of them a value. Keep that pairing when adding a leaf.
const FieldDesc kEndPointLeaves[] = {DS_TEXT(EndPoint, ipAddress, "ip-address", nullptr)};
// The four texts given to named() are, in order, the reader, fill, writer and store step. They are
// plain strings, so the compiler won't notice when one no longer agrees with a name used
// elsewhere.
const NodeDesc kEndPointNode = node("/enb-internal/uplane-endpoint")
                                   .with(kEndPointLeaves)
                                   .named("localGetUplaneInfoEndPoint", "localFillUplaneInfoendPoint",
                                          "localUpdateEndPoint", "localStoreUplaneInfoUplaneEndpoint");
const NodeDesc* const kEndPointNodes[] = {&kEndPointNode};
const RecordDesc kEndPoint =
    record<EndPoint>("distributed_S1ConfigGetUplaneInfo", "distributed_S1ConfigSetUplaneInfo", kEndPointNodes);

// This is the same "ip-address" leaf as in the endpoint record, but its offset is taken from the
// general address type, so the value can be handled without the endpoint structure around it.
const FieldDesc kAddressLeaf[] = {DS_TEXT(IpAddress, address, "ip-address", nullptr)};
const NodeDesc kAddressNode = node("/enb-internal/uplane-endpoint")
                                  .with(kAddressLeaf)
                                  .named("localGetUplaneInfoEndPointIpAddress", "localFillUplaneInfoEndPointIpAddress",
                                         "localUpdateEndPointIpAddressManageableField",
                                         "localStoreUplaneInfoUplaneEndpoint");
const NodeDesc* const kAddressNodes[] = {&kAddressNode};
// The record type here is the bare address, hence singleValue(). It shares its path and store name
// with the endpoint record, so a write through either one changes what the other reads.
const RecordDesc kAddress = record<IpAddress>("distributed_S1Config_getEndPointIpAddress",
                                              "distributed_S1Config_setEndPointIpAddress", kAddressNodes)
                                .singleValue();

// ---- available cell identities ----
using CellIds = GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList;
using CellId = GBL::_DsOrvantaEnb_AvailableCellIds_CellIDList;
const FieldDesc kCellIdLeaves[] = {DS_UINT(CellId, localCellId, "local-cell-id", nullptr)};
// The array and count offsets are measured from CellIds, while the leaf offset is measured from
// one CellId. The third identity (index 2) therefore sits at offsetof(CellIds, cellIDList) + 2 *
// sizeof(CellId) + offsetof(CellId, localCellId). The list key is also the entry's single leaf.
const NodeDesc kCellIdsNode = node("/enb/cu-cell-list/cell")
                                  .at(offsetof(CellIds, cellIDList))
                                  .list(6, offsetof(CellIds, count), sizeof(CellId), "local-cell-id")
                                  .with(kCellIdLeaves)
                                  .named("localGetAvailableCellIdsCellIDList", "localFillAvailableCellIdscellIDList",
                                         "localUpdateCellIDList", "localStoreAvailableCellIdsCell");
const NodeDesc* const kCellIdsNodes[] = {&kCellIdsNode};
const RecordDesc kCellIds = record<CellIds>("distributed_S1ConfigGetAvailableCellIds",
                                            "distributed_S1ConfigSetAvailableCellIds", kCellIdsNodes);

// ---- GTP ----
using Gtp = GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo;
// The default is the registered GTP-U port. With it, the optional egtp container may be missing
// and the record still has a usable port.
const FieldDesc kGtpLeaves[] = {DS_UINT(Gtp, serverPort, "server-port", "2152")};
const NodeDesc kGtpNode = node("/enb-internal/egtp")
                              .optional()
                              .with(kGtpLeaves)
                              .named("localGetGtpSetupInfoGtpSetupInfo", "localFillGtpSetupInfogtpSetupInfo",
                                     "localUpdateGtpSetupInfo", "localStoreGtpSetupInfoEgtp");
const NodeDesc* const kGtpNodes[] = {&kGtpNode};
const RecordDesc kGtp =
    record<Gtp>("distributed_S1ConfigGetGtpSetupInfo", "distributed_S1ConfigSetGtpSetupInfo", kGtpNodes);

// ---- MME set ----
using MmeSet = GBL::_DsOrvantaEnb_MMESet_MmeSet;
using Mme = GBL::_DsOrvantaEnb_MMESet_MmeList;
// An MME entry must bring its identity and address, since these have no default. Port and stream
// counts may be left out: an entry with just "mme-id" and "ip-address" gets the standard S1AP port
// 36412 and 2 streams each way.
const FieldDesc kMmeLeaves[] = {
    DS_TEXT(Mme, mmeId, "mme-id", nullptr),
    DS_TEXT(Mme, ipAddress, "ip-address", nullptr),
    DS_UINT(Mme, port, "port", "36412"),
    DS_UINT(Mme, inStreams, "in-streams", "2"),
    DS_UINT(Mme, outStreams, "out-streams", "2"),
};
// The "%s" stands for the path of the enclosing set, which is why underParent() is needed. For a
// set with key A the list is at "/enb/mme-set-list/mme-set[mme-set-id='A']/mme-list/mme". Offsets
// count from MmeSet, the structure the parent node fills.
const NodeDesc kMmeListNode = node("%s/mme-list/mme")
                                  .underParent()
                                  .absentAllowed()
                                  .at(offsetof(MmeSet, mmeList.mmeList))
                                  .list(6, offsetof(MmeSet, mmeList.count), sizeof(Mme), "mme-id")
                                  .with(kMmeLeaves)
                                  .named("localGetMMESetMmeList", "localFillMMESetmmeList", "localUpdateMmeList",
                                         "localStoreMMESetMme");
const NodeDesc* const kMmeSetChildren[] = {&kMmeListNode};
const FieldDesc kMmeSetLeaves[] = {DS_TEXT(MmeSet, mmeSetId, "mme-set-id", nullptr)};
// This record is selected by a text key instead of a cell number, so the path has '%s' and the
// node has textKey() where the cell nodes have '%u' and cell(). The placeholder and the key call
// have to change together.
const NodeDesc kMmeSetNode = node("/enb/mme-set-list/mme-set[mme-set-id='%s']")
                                 .textKey("id")
                                 .absentAllowed()
                                 .with(kMmeSetLeaves)
                                 .nested(kMmeSetChildren)
                                 .twice()
                                 .named("localGetMMESetMmeSet", "localFillMMESetmmeSet", "localUpdateMmeSet",
                                        "localStoreMMESetMmeSet");
const NodeDesc* const kMmeSetNodes[] = {&kMmeSetNode};
const RecordDesc kMmeSet =
    record<MmeSet>("distributed_S1ConfigGetMMESet", "distributed_S1ConfigSetMMESet", kMmeSetNodes);

// ---- S1 setup ----
using S1 = GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo;
using GlobalEnbId = GBL::_DsOrvantaEnb_S1SetupInfo_GlobalEnbId;
using Plmn = GBL::_DsOrvantaEnb_S1SetupInfo_PlmnIdentityList;

// Several containers feed the same S1 structure, so they share one reader, fill and writer name
// and differ in the store name. That last name is what tells apart a failed store to "/enb" from
// one to its timers.
NodeDesc s1Node(const char* path, const char* store) {
  return node(path).named("localGetS1SetupInfoS1SetupInfo", "localFillS1SetupInfos1SetupInfo",
                          "localUpdateS1SetupInfo", store);
}
// SIB2 reads the same paging cycle leaf from "/enb" with the same default "128". Change both
// tables together, or the two records will report different cycles when the leaf is unset.
const FieldDesc kEnbLeaves[] = {
    DS_ENUM(S1, defaultPagingCycle, "default-paging-cycle", "128"),
    DS_TEXT(S1, enbName, "enb-name", nullptr),
};
const FieldDesc kS1TimerLeaves[] = {DS_ENUM(S1, timeToWait, "time-to-wait", "10")};
const FieldDesc kCellLeaves[] = {DS_UINT(S1, trackingAreaCode, "tracking-area-code", nullptr)};
// A cell without "access-mode" counts as open, but "csg-identity" has no default to fall back on.
// The SIB1 table describes the same two leaves in the same way.
const FieldDesc kCellAccessLeaves[] = {
    DS_ENUM(S1, accessMode, "access-mode", "open"),
    DS_UINT(S1, csgIdentity, "csg-identity", nullptr),
};
const FieldDesc kPhyLeaves[] = {DS_UINT(S1, physicalCellId, "physical-cell-id", nullptr)};
const FieldDesc kEnbIdTypeLeaves[] = {DS_ENUM(S1, enbIdType, "enb-id-type", "macro")};
// Each entry names the MME set that serves the PLMN as text. The SIB1 table reads the same
// served-plmn entries without this leaf.
const FieldDesc kPlmnLeaves[] = {
    DS_TEXT(Plmn, plmnId, "plmn-id", nullptr),
    DS_BOOL(Plmn, cellReservedForOperatorUse, "cell-reserved-for-operator-use", "false"),
    DS_TEXT(Plmn, mmeSet, "mme-set", nullptr),
};
// The list is nested by where it lives in the record, not by where it lives in the tree: its data
// goes into GlobalEnbId, but its path is a full one below the cell. So it takes cell() and not
// underParent(), and its offsets start at GlobalEnbId.
const NodeDesc kPlmnListNode = node("/enb/cu-cell-list/cell[local-cell-id='%u']/served-plmn-list/served-plmn")
                                   .cell()
                                   .at(offsetof(GlobalEnbId, plmnIdentityList.plmnIdentityList))
                                   .list(6, offsetof(GlobalEnbId, plmnIdentityList.count), sizeof(Plmn), "plmn-id")
                                   .with(kPlmnLeaves)
                                   .named("localGetS1SetupInfoPlmnIdentityList", "localFillS1SetupInfoplmnIdentityList",
                                          "localUpdatePlmnIdentityList", "localStoreS1SetupInfoServedPlmn");
const NodeDesc* const kGlobalEnbIdChildren[] = {&kPlmnListNode};
const FieldDesc kGlobalEnbIdLeaves[] = {DS_UINT(GlobalEnbId, enbId, "enb-id", nullptr)};
// Written as the nested step of the "/enb" store: a failure adds the record writer's line.
const EnclosingLine kInS1SetupWrite[] = {{"localUpdateS1SetupInfo", "FAILED to set substructure"}};
const NodeDesc kGlobalEnbIdNode = node("/enb/global-enb-id")
                                      .at(offsetof(S1, globalEnodebId))
                                      .with(kGlobalEnbIdLeaves)
                                      .nested(kGlobalEnbIdChildren)
                                      .twice()
                                      .subRecord()
                                      .writtenWithin(kInS1SetupWrite)
                                      .named("localGetS1SetupInfoGlobalEnodebId", "localFillS1SetupInfoglobalEnodebId",
                                             "localUpdateGlobalEnodebId", "localStoreS1SetupInfoGlobalEnbId");

// This node is not optional although the paging cycle has a default, because "enb-name" in the
// same container has none.
const NodeDesc kS1Enb = s1Node("/enb", "localStoreS1SetupInfoEnb").with(kEnbLeaves);
const NodeDesc kS1Timers = s1Node("/enb-internal/timers", "localStoreS1SetupInfoTimers").optional().with(kS1TimerLeaves);
// Of the three S1 nodes that read a cell's containers directly, this is the one marked
// absentAllowed(); cell-access and phy below it are plain required lookups.
const NodeDesc kS1Cell = s1Node("/enb/cu-cell-list/cell[local-cell-id='%u']", "localStoreS1SetupInfoCell")
                             .cell()
                             .absentAllowed()
                             .with(kCellLeaves);
const NodeDesc kS1CellAccess = s1Node("/enb/cu-cell-list/cell[local-cell-id='%u']/cell-access",
                                      "localStoreS1SetupInfoCellAccess")
                                   .cell()
                                   .with(kCellAccessLeaves);
const NodeDesc kS1Phy =
    s1Node("/enb/cu-cell-list/cell[local-cell-id='%u']/phy", "localStoreS1SetupInfoPhy").cell().with(kPhyLeaves);
// The global eNB identity: its type here (optional, default "macro"); its number and the
// served PLMNs in the required sub-record, looked up on its own after the record's leaves
// (and its PLMN list read twice). The writer stores the number (and the PLMNs) right after
// "/enb" and the type last.
const NodeDesc kS1GlobalEnbId =
    s1Node("/enb/global-enb-id", "localStoreS1SetupInfoGlobalEnbId").optional().with(kEnbIdTypeLeaves);
// Positions in this array matter, because the write order below refers to them by index. Inserting
// or moving a node means renumbering that table.
const NodeDesc* const kS1Nodes[] = {&kS1Enb, &kS1Timers, &kS1Cell, &kS1CellAccess,
                                    &kS1Phy, &kS1GlobalEnbId, &kGlobalEnbIdNode};
// Each number is an index into kS1Nodes, and the seven numbers must name each of its seven nodes
// once. Traced: 0 is "/enb", 6 the global identity sub-record with its PLMNs, 1 the timers, 2 the
// cell, 3 cell-access, 4 phy, and 5 the identity type.
const std::uint8_t kS1WriteOrder[] = {0, 6, 1, 2, 3, 4, 5};

// ---- SCTP ----
using Sctp = GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo;
using SctpIf = GBL::_DsOrvantaEnb_SctpSetupInfo_EnbSctpSocketInterface;
NodeDesc sctpNode(const char* path, const char* store) {
  return node(path).named("localGetSctpSetupInfoSctpSetupInfo", "localFillSctpSetupInfosctpSetupInfo",
                          "localUpdateSctpSetupInfo", store);
}
// The leaf name is in camel case, unlike the hyphenated names around it. It is the name looked up
// in the tree, so it can't be restyled to match the others.
const FieldDesc kSctpIfLeaves[] = {DS_TEXT(SctpIf, interfaceName, "interfaceName", nullptr)};
// The socket interface may be missing without failing the record. The flag at
// enbSctpSocketInterfacePresent records whether it was there, so check it before using the name.
// Both offsets count from Sctp, because the parent node has no at() of its own.
const NodeDesc kSctpIfNode = node("/enb-internal/sctp/enbSctpSocketInterface")
                                 .absentAllowed()
                                 .presence(offsetof(Sctp, enbSctpSocketInterfacePresent))
                                 .at(offsetof(Sctp, enbSctpSocketInterface))
                                 .with(kSctpIfLeaves)
                                 .named("localGetSctpSetupInfoEnbSctpSocketInterface",
                                        "localFillSctpSetupInfoenbSctpSocketInterface",
                                        "localUpdateEnbSctpSocketInterface", "localStoreSctpSetupInfoEnbSctpSocketInterface");
const NodeDesc* const kSctpChildren[] = {&kSctpIfNode};
const FieldDesc kEnbInternalLeaves[] = {DS_TEXT(Sctp, socketInterface, "socket-interface", "eth0")};
const FieldDesc kSctpLeaves[] = {DS_UINT(Sctp, localPort, "local-port", "36412")};
// Both SCTP containers are optional and fill the same structure. With neither configured the
// record comes out as socket interface "eth0" and local port 36412.
const NodeDesc kSctpEnbInternal = sctpNode("/enb-internal", "localStoreSctpSetupInfoEnbInternal").optional().with(kEnbInternalLeaves);
const NodeDesc kSctpSctp =
    sctpNode("/enb-internal/sctp", "localStoreSctpSetupInfoSctp").optional().with(kSctpLeaves).nested(kSctpChildren);
const NodeDesc* const kSctpNodes[] = {&kSctpEnbInternal, &kSctpSctp};

// ---- S1 configuration information ----
using S1Info = GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo;
const FieldDesc kRfLeaves[] = {DS_ENUM(S1Info, frequencyBandIndicator, "frequency-band-indicator", nullptr)};
// The same leaf also goes into SIB1 from the same rf container. It is required in both, so a cell
// without a band fails here as well as there.
const NodeDesc kRfNode = node("/enb/cu-cell-list/cell[local-cell-id='%u']/rf")
                             .cell()
                             .with(kRfLeaves)
                             .named("localGetS1ConfigInfoS1ConfigInfo", "localFillS1ConfigInfos1ConfigInfo",
                                    "localUpdateS1ConfigInfo", "localStoreS1ConfigInfoRf");
const NodeDesc* const kRfNodes[] = {&kRfNode};
const RecordDesc kS1Info =
    record<S1Info>("distributed_S1ConfigGetS1ConfigInfo", "distributed_S1ConfigSetS1ConfigInfo", kRfNodes);

}  // namespace

// The descriptor is built on the first call, once even if several threads arrive together, and
// lives until the program ends, so callers may keep the reference. The function sits outside the
// unnamed namespace so that other source files can link to it.
const RecordDesc& s1SetupRecord() {
  static const RecordDesc desc =
      record<S1>("distributed_S1ConfigGetS1SetupInfo", "distributed_S1ConfigSetS1SetupInfo", kS1Nodes)
          .lookupFirst()
          .writtenIn(kS1WriteOrder);
  return desc;
}
// Built on first use like the S1 setup record, but without writtenIn(), so no separate write order
// is given for its two nodes.
const RecordDesc& sctpSetupRecord() {
  static const RecordDesc desc =
      record<Sctp>("distributed_S1ConfigGetSctpSetupInfo", "distributed_S1ConfigSetSctpSetupInfo", kSctpNodes)
          .lookupFirst();
  return desc;
}

}  // namespace DatastoreGen

// These macros are the input of the include that follows and must be defined before it. The list
// names the accessors to create, the second macro the class they belong to, and the third is the
// module's name as text.
#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbS1Config.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbS1ConfigProd
#define DS_ACCESSOR_MODULE "S1Config"
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
