// UE-specific configuration records: tables (the accessors and caches come from the
// module's list). The two SRBs share one table shape, the nine DRBs another; what differs
// per bearer is the number in names and paths and, for the DRBs, the default texts below.

#include <cstddef>
#include <memory>
#include <string>

#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/datastoreApplication/module/PerUeConfigTables.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;

// Step names and the container path of one node, kept alive with its table.
struct NodeNames {
  std::string path, get, fill, update, store;
  NodeDesc apply(NodeDesc n) const { return n.named(get.c_str(), fill.c_str(), update.c_str(), store.c_str()); }
};

// A container every leaf of which has a default reads as those defaults when it is absent;
// otherwise its absence fails its fill ("FAILED to read  from datastore").
template <std::size_t N>
NodeDesc absentMeansDefaults(const NodeDesc& n, const FieldDesc (&fields)[N]) {
  for (const FieldDesc& f : fields) {
    if (f.value == nullptr && !f.readOnly) return n.absentAllowed().with(fields);
  }
  return n.optional().with(fields);
}

// The logical-channel leaves of every bearer, with the bearer's default texts.
using Lc = GBL::_DsOrvantaEnb_LogicalChannelConfig;
struct LcFields {
  LcFields(const char* priority, const char* bitRate, const char* bucket, const char* group)
      : f{
            DS_UINT(Lc, priority, "priority", priority),
            DS_ENUM(Lc, prioritisedBitRate, "prioritised-bit-rate", bitRate),
            DS_ENUM(Lc, bucketSizeDuration, "bucket-size-duration", bucket),
            DS_UINT(Lc, logicalChannelGroup, "logical-channel-group", group),
        } {}
  FieldDesc f[4];
};

// ---- SRB1 and SRB2 ----
// Defaults: the default SRB configuration of the radio standard (RLC AM and logical channel),
// priority 1 for SRB1 and 3 for SRB2.
using Srb = GBL::_DsOrvantaEnb_Srb1Config_Srb1Config;
static_assert(sizeof(Srb) == sizeof(GBL::_DsOrvantaEnb_Srb2Config_Srb2Config) &&
                  offsetof(Srb, srb1LogicalChannelConfig) ==
                      offsetof(GBL::_DsOrvantaEnb_Srb2Config_Srb2Config, srb2LogicalChannelConfig),
              "SRB1 and SRB2 records share one layout");
using SrbAm = GBL::_DsOrvantaEnb_SrbRlcAmConfig;

class SrbTable {
 public:
  explicit SrbTable(unsigned n)
      : n_(std::to_string(n)),
        am_{named("/rlc-config/am", "RlcAmConfig", "Am")},
        lc_{named("", "LogicalChannelConfig", "Srb" + n_)},
        amFields_{
            DS_ENUM(SrbAm, tPollRetransmit, "t-poll-retransmit", "45"),
            DS_ENUM(SrbAm, pollPdu, "poll-pdu", "infinity"),
            DS_ENUM(SrbAm, pollByte, "poll-byte", "infinity"),
            DS_ENUM(SrbAm, maxRetxThreshold, "max-retx-threshold", "4"),
            DS_ENUM(SrbAm, tReordering, "t-reordering", "35"),
            DS_ENUM(SrbAm, tStatusProhibit, "t-status-prohibit", "0"),
        },
        lcFields_(n == 1 ? "1" : "3", "infinity", "not-applicable", "0"),
        readLine_{{recordReader_.c_str(), "FAILED to get substructure"}},
        writeLine_{{recordWriter_.c_str(), "FAILED to set substructure"}},
        amNode_(am_.apply(absentMeansDefaults(node(am_.path.c_str()).at(offsetof(Srb, srb1RlcAmConfig)), amFields_))
                    .readWithin(readLine_)
                    .writtenWithin(writeLine_)),
        lcNode_(lc_.apply(
                       absentMeansDefaults(node(lc_.path.c_str()).at(offsetof(Srb, srb1LogicalChannelConfig)), lcFields_.f))
                    .readWithin(readLine_)
                    .writtenWithin(writeLine_)),
        nodes_{&amNode_, &lcNode_},
        desc_(record<Srb>(reader_.c_str(), writer_.c_str(), nodes_)) {}
  const RecordDesc& desc() const { return desc_; }

 private:
  NodeNames named(const std::string& below, const char* member, const std::string& container) const {
    const std::string rec = "Srb" + n_ + "Config";
    return {"/enb/bearer-configs/srb" + n_ + below, "localGet" + rec + "Srb" + n_ + member,
            "localFill" + rec + "srb" + n_ + member, "localUpdateSrb" + n_ + member, "localStore" + rec + container};
  }

  std::string n_;
  std::string reader_ = "distributed_UeSpecificConfigGetSrb" + n_ + "Config";
  std::string writer_ = "distributed_UeSpecificConfigSetSrb" + n_ + "Config";
  // The record-level reader and writer, which read and write the two containers in turn.
  std::string recordReader_ = "localGetSrb" + n_ + "ConfigSrb" + n_ + "Config";
  std::string recordWriter_ = "localUpdateSrb" + n_ + "Config";
  NodeNames am_, lc_;
  FieldDesc amFields_[6];
  LcFields lcFields_;
  EnclosingLine readLine_[1];
  EnclosingLine writeLine_[1];
  NodeDesc amNode_, lcNode_;
  const NodeDesc* const nodes_[2];
  RecordDesc desc_;
};

// ---- data radio bearers, QCI 1 to 9 ----
// The default texts of every QCI (null: no default, the leaf must be stored). Whether a
// container may be absent follows from them: RLC UM and PDCP rlc-mode-um are optional where
// all their leaves have defaults (QCI 1, 2, 3, 7), RLC AM and rlc-mode-am where theirs do
// (QCI 4, 5, 6, 8, 9).
struct DrbDefaults {
  const char* priority;
  const char* prioritisedBitRate;
  const char* bucketSizeDuration;
  const char* logicalChannelGroup;
  const char* umSnFieldLength;  // uplink and downlink
  const char* umTReordering;
  const char* amTPollRetransmit;
  const char* amPollPdu;
  const char* amPollByte;
  const char* amMaxRetxThreshold;
  const char* amTReordering;
  const char* amTStatusProhibit;
  const char* discardTimer;
  const char* pdcpSnSize;
  const char* statusReportRequired;
};
#define DRB_UM_DEFAULTS "10", "5"
#define DRB_UM_REQUIRED nullptr, nullptr
#define DRB_AM_DEFAULTS "80", "16", "infinity", "32", "35", "25"
#define DRB_AM_REQUIRED nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
const DrbDefaults kDrbDefaults[9] = {
    /* QCI 1 */ {"5", "256", "100", "2", DRB_UM_DEFAULTS, DRB_AM_REQUIRED, "100", "12", nullptr},
    /* QCI 2 */ {"7", "256", "100", "2", DRB_UM_DEFAULTS, DRB_AM_REQUIRED, "100", "12", nullptr},
    /* QCI 3 */ {"6", "256", "100", "2", DRB_UM_DEFAULTS, DRB_AM_REQUIRED, "100", "12", nullptr},
    /* QCI 4 */ {"8", "8", "300", "1", DRB_UM_REQUIRED, DRB_AM_DEFAULTS, "100", nullptr, "false"},
    /* QCI 5 */ {"4", "8", "300", "1", DRB_UM_REQUIRED, DRB_AM_DEFAULTS, "infinity", nullptr, "false"},
    /* QCI 6 */ {"9", "8", "300", "3", DRB_UM_REQUIRED, DRB_AM_DEFAULTS, "infinity", nullptr, "false"},
    /* QCI 7 */ {"10", "256", "100", "2", DRB_UM_DEFAULTS, DRB_AM_REQUIRED, "100", "12", nullptr},
    /* QCI 8 */ {"11", "8", "300", "3", DRB_UM_REQUIRED, DRB_AM_DEFAULTS, "infinity", nullptr, "false"},
    /* QCI 9 */ {"12", "8", "300", "3", DRB_UM_REQUIRED, DRB_AM_DEFAULTS, "infinity", nullptr, "false"},
};
#undef DRB_UM_DEFAULTS
#undef DRB_UM_REQUIRED
#undef DRB_AM_DEFAULTS
#undef DRB_AM_REQUIRED

using Drb = GBL::_DsOrvantaEnb_DrbConfig;
using DrbUm = GBL::_DsOrvantaEnb_DrbRlcUmConfig;
using DrbAm = GBL::_DsOrvantaEnb_DrbRlcAmConfig;
using PdcpUm = GBL::_DsOrvantaEnb_DrbPdcpUmConfig;
using PdcpAm = GBL::_DsOrvantaEnb_DrbPdcpAmConfig;

// One bearer's table: the logical channel (must read), then RLC UM, RLC AM, PDCP UM and
// PDCP AM, each with its presence flag (a sub-record that cannot be read leaves its flag 0).
// A PDCP sub-record is the pdcp-config container with its rlc-mode child, read as one: both
// looked up, both objects read, then the discard timer and the child's leaf. A part whose
// path or lookup fails (or the logical channel, whatever fails in it) ends the read with
// the record reader's "FAILED to get substructure".
class DrbTable {
 public:
  DrbTable(unsigned qci, const DrbDefaults& d)
      : q_(std::to_string(qci)),
        lc_{named("", "DrbLogicalChannelConfig", "DrbQci" + q_)},
        um_{named("/rlc-config/um", "DrbRlcUmConfig", "Um")},
        am_{named("/rlc-config/am", "DrbRlcAmConfig", "Am")},
        pdcpUm_{named("/pdcp-config", "DrbPdcpUmConfig", "PdcpConfig")},
        pdcpAm_{named("/pdcp-config", "DrbPdcpAmConfig", "PdcpConfig")},
        lcFields_(d.priority, d.prioritisedBitRate, d.bucketSizeDuration, d.logicalChannelGroup),
        umFields_{
            DS_ENUM(DrbUm, uplinkSnFieldLength, "uplink-sn-field-length", d.umSnFieldLength),
            DS_ENUM(DrbUm, downlinkSnFieldLength, "downlink-sn-field-length", d.umSnFieldLength),
            DS_ENUM(DrbUm, tReordering, "t-reordering", d.umTReordering),
            DS_FIXED_ENUM(DrbUm, rlcDirection, "both"),
        },
        amFields_{
            DS_ENUM(DrbAm, tPollRetransmit, "t-poll-retransmit", d.amTPollRetransmit),
            DS_ENUM(DrbAm, pollPdu, "poll-pdu", d.amPollPdu),
            DS_ENUM(DrbAm, pollByte, "poll-byte", d.amPollByte),
            DS_ENUM(DrbAm, maxRetxThreshold, "max-retx-threshold", d.amMaxRetxThreshold),
            DS_ENUM(DrbAm, tReordering, "t-reordering", d.amTReordering),
            DS_ENUM(DrbAm, tStatusProhibit, "t-status-prohibit", d.amTStatusProhibit),
            DS_FIXED_ENUM(DrbAm, rlcDirection, "both"),
        },
        pdcpUmFields_{DS_ENUM(PdcpUm, discardTimer, "discard-timer", d.discardTimer)},
        pdcpAmFields_{DS_ENUM(PdcpAm, discardTimer, "discard-timer", d.discardTimer)},
        rlcModeUmFields_{DS_ENUM(PdcpUm, pdcpSnSize, "pdcp-sn-size", d.pdcpSnSize)},
        rlcModeAmFields_{DS_BOOL(PdcpAm, statusReportRequired, "status-report-required", d.statusReportRequired)},
        readLine_{{recordReader_.c_str(), "FAILED to get substructure"}},
        writeLine_{{recordWriter_.c_str(), "FAILED to set substructure"}},
        lcNode_(lc_.apply(absentMeansDefaults(node(lc_.path.c_str()).at(offsetof(Drb, drbLogicalChannelConfig)),
                                              lcFields_.f))
                    .readWithin(readLine_)
                    .writtenWithin(writeLine_)),
        umNode_(flagged(um_, offsetof(Drb, drbRlcUmConfig), offsetof(Drb, drbRlcUmConfigPresent), umFields_)
                    .readWithin(readLine_)
                    .writtenWithin(writeLine_)),
        amNode_(flagged(am_, offsetof(Drb, drbRlcAmConfig), offsetof(Drb, drbRlcAmConfigPresent), amFields_)
                    .readWithin(readLine_)
                    .writtenWithin(writeLine_)),
        rlcModeUmNode_(absentMeansDefaults(node("%s/rlc-mode-um").underParent().withParent(), rlcModeUmFields_)
                           .named(pdcpUm_.get.c_str(), pdcpUm_.fill.c_str(), pdcpUm_.update.c_str(),
                                  rlcModeUmStore_.c_str())),
        rlcModeAmNode_(absentMeansDefaults(node("%s/rlc-mode-am").underParent().withParent(), rlcModeAmFields_)
                           .named(pdcpAm_.get.c_str(), pdcpAm_.fill.c_str(), pdcpAm_.update.c_str(),
                                  rlcModeAmStore_.c_str())),
        rlcModeUm_{&rlcModeUmNode_},
        rlcModeAm_{&rlcModeAmNode_},
        pdcpUmNode_(flagged(pdcpUm_, offsetof(Drb, drbPdcpUmConfig), offsetof(Drb, drbPdcpUmConfigPresent),
                            pdcpUmFields_)
                        .nested(rlcModeUm_)
                        .readWithin(readLine_)
                        .writtenWithin(writeLine_)),
        pdcpAmNode_(flagged(pdcpAm_, offsetof(Drb, drbPdcpAmConfig), offsetof(Drb, drbPdcpAmConfigPresent),
                            pdcpAmFields_)
                        .nested(rlcModeAm_)
                        .readWithin(readLine_)
                        .writtenWithin(writeLine_)),
        nodes_{&lcNode_, &umNode_, &amNode_, &pdcpUmNode_, &pdcpAmNode_},
        desc_(record<Drb>(reader_.c_str(), writer_.c_str(), nodes_)) {}
  const RecordDesc& desc() const { return desc_; }

 private:
  NodeNames named(const std::string& below, const char* member, const std::string& container) const {
    const std::string rec = "DrbQCI" + q_ + "Config";
    std::string lower = member;
    lower[0] = 'd';
    return {"/enb/bearer-configs/drb-qci-" + q_ + below, "localGet" + rec + member, "localFill" + rec + lower,
            std::string("localUpdate") + member, "localStore" + rec + container};
  }
  template <std::size_t N>
  static NodeDesc flagged(const NodeNames& names, std::size_t at, std::size_t flag, const FieldDesc (&fields)[N]) {
    return names.apply(absentMeansDefaults(node(names.path.c_str()).at(at).presence(flag), fields));
  }

  std::string q_;
  std::string reader_ = "distributed_UeSpecificConfigGetDrbQCI" + q_ + "Config";
  std::string writer_ = "distributed_UeSpecificConfigSetDrbQCI" + q_ + "Config";
  // The record-level reader and writer, which read and write the five parts in turn.
  std::string recordReader_ = "localGetDrbQCI" + q_ + "ConfigDrbQCI" + q_;
  std::string recordWriter_ = "localUpdateDrbQCI" + q_;
  std::string rlcModeUmStore_ = "localStoreDrbQCI" + q_ + "ConfigRlcModeUm";
  std::string rlcModeAmStore_ = "localStoreDrbQCI" + q_ + "ConfigRlcModeAm";
  NodeNames lc_, um_, am_, pdcpUm_, pdcpAm_;
  LcFields lcFields_;
  FieldDesc umFields_[4];
  FieldDesc amFields_[7];
  FieldDesc pdcpUmFields_[1];
  FieldDesc pdcpAmFields_[1];
  FieldDesc rlcModeUmFields_[1];
  FieldDesc rlcModeAmFields_[1];
  EnclosingLine readLine_[1];
  EnclosingLine writeLine_[1];
  NodeDesc lcNode_, umNode_, amNode_, rlcModeUmNode_, rlcModeAmNode_;
  const NodeDesc* const rlcModeUm_[1];
  const NodeDesc* const rlcModeAm_[1];
  NodeDesc pdcpUmNode_, pdcpAmNode_;
  const NodeDesc* const nodes_[5];
  RecordDesc desc_;
};

// ---- UE eGTP configuration ----
using Egtp = GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig;
const FieldDesc kEgtpLeaves[] = {
    DS_ENUM(Egtp, egtpConfigType, "egtp-config-type", nullptr),
    DS_UINT(Egtp, deliveryOrder, "delivery-order", nullptr),
};
// The entry's type leaf is its key: a record of the other type is not written under it. A
// type without an entry is found by the lookup and fails its fill ("FAILED to read  from
// datastore", then "FAILED to fill the object").
const NodeDesc kEgtpNode = node("/enb-internal/egtp/ue-egtp-config[egtp-config-type='%s']")
                               .textKey("cfgType", "egtp-config-type")
                               .absentAllowed()
                               .with(kEgtpLeaves)
                               .named("localGetEgtpConfigEgtpConfig", "localFillEgtpConfigegtpConfig",
                                      "localUpdateEgtpConfig", "localStoreEgtpConfigUeEgtpConfig");
const NodeDesc* const kEgtpNodes[] = {&kEgtpNode};
const RecordDesc kEgtpConfig =
    record<Egtp>("distributed_UeSpecificConfigGetEgtpConfig", "distributed_UeSpecificConfigSetEgtpConfig", kEgtpNodes);

#define CELL_PATH "/enb/cu-cell-list/cell[local-cell-id='%u']"
#define DEDICATED CELL_PATH "/radio-resource-dedicated"

// ---- UE-dedicated MAC defaults of a cell ----
// The mac container (the time alignment timer) and its ul-sch-config child; both optional:
// every leaf has a default.
using Mac = GBL::_DsOrvantaEnb_MacConfig_MacConfig;
using UlSch = GBL::_DsOrvantaEnb_MacConfig_MacUlSchConfig;
const FieldDesc kMacLeaves[] = {
    DS_ENUM(Mac, timeAlignmentTimerDedicated, "time-alignment-timer-dedicated", "infinity")};
const FieldDesc kUlSchLeaves[] = {
    DS_ENUM(UlSch, maxHarqTx, "max-harq-tx", "5"),
    DS_ENUM(UlSch, periodicBsrTimer, "periodic-bsr-timer", "5"),
    DS_ENUM(UlSch, retxBsrTimer, "retx-bsr-timer", "320"),
    DS_BOOL(UlSch, ttiBundling, "tti-bundling", "false"),
};
const NodeDesc kUlSchNode = node(DEDICATED "/mac/ul-sch-config")
                                .cell()
                                .optional()
                                .at(offsetof(Mac, macUlSchConfig))
                                .with(kUlSchLeaves)
                                .named("localGetMacConfigMacUlSchConfig", "localFillMacConfigmacUlSchConfig",
                                       "localUpdateMacUlSchConfig", "localStoreMacConfigUlSchConfig");
const NodeDesc* const kMacChildren[] = {&kUlSchNode};
const NodeDesc kMacNode = node(DEDICATED "/mac")
                              .cell()
                              .optional()
                              .with(kMacLeaves)
                              .nested(kMacChildren)
                              .named("localGetMacConfigMacConfig", "localFillMacConfigmacConfig",
                                     "localUpdateMacConfig", "localStoreMacConfigMac");
const NodeDesc* const kMacNodes[] = {&kMacNode};
const RecordDesc kMacConfig =
    record<Mac>("distributed_UeSpecificConfigGetMacConfig", "distributed_UeSpecificConfigSetMacConfig", kMacNodes);

// ---- UE-dedicated PHY defaults of a cell ----
// The duplex mode from the cell's rf (required), then the six dedicated containers in the
// order the PHY layer takes them: pdsch, pusch (required: its leaves have no default),
// uplink-power-control, the phy container itself (CQI reporting), scheduling-request and
// antenna-info. The writer stores only these leaves: the other leaves of rf and phy stay.
using Phy = GBL::_DsOrvantaEnb_PhyConfig_PhyConfig;
using Pdsch = GBL::_DsOrvantaEnb_PhyConfig_PdschConfigDedicated;
using Pusch = GBL::_DsOrvantaEnb_PhyConfig_PuschConfigDedicated;
using PowerControl = GBL::_DsOrvantaEnb_PhyConfig_UplinkPowerControlDedicated;
using Cqi = GBL::_DsOrvantaEnb_PhyConfig_CqiReportConfig;
using SchedulingRequest = GBL::_DsOrvantaEnb_PhyConfig_SchedulingReqConfig;
using Antenna = GBL::_DsOrvantaEnb_PhyConfig_AntennaInfo;
const FieldDesc kPhyRfLeaves[] = {DS_ENUM(Phy, duplexMode, "duplex-mode", nullptr)};
const FieldDesc kPdschLeaves[] = {DS_ENUM(Pdsch, pA, "p-a", "-3.0")};
const FieldDesc kPuschLeaves[] = {
    DS_UINT(Pusch, betaOffsetAckIndex, "beta-offset-ack-index", nullptr),
    DS_UINT(Pusch, betaOffsetRiIndex, "beta-offset-ri-index", nullptr),
    DS_UINT(Pusch, betaOffsetCqiIndex, "beta-offset-cqi-index", nullptr),
};
const FieldDesc kPowerControlLeaves[] = {
    DS_BOOL(PowerControl, deltaMcsEnabled, "delta-mcs-enabled", "false"),
    DS_BOOL(PowerControl, accumulationEnabled, "accumulation-enabled", "true"),
    DS_UINT(PowerControl, pSrsOffset, "p-srs-offset", "5"),
    DS_ENUM(PowerControl, filterCoefficient, "filter-coefficient", "4"),
    DS_INT(PowerControl, p0UePucch, "p0-ue-pucch", "0"),
    DS_INT(PowerControl, p0UePusch, "p0-ue-pusch", "7"),
};
const FieldDesc kCqiLeaves[] = {DS_INT(Cqi, nominalPdschRsEpreOffset, "nominal-pdsch-rs-epre-offset", "0")};
const FieldDesc kSchedulingRequestLeaves[] = {DS_ENUM(SchedulingRequest, dsrTransMax, "dsr-trans-max", "8")};
const FieldDesc kAntennaLeaves[] = {DS_ENUM(Antenna, transmissionMode, "transmission-mode", "tm3")};

NodeDesc phyChild(const char* path, std::size_t at, const char* get, const char* fill, const char* update,
                  const char* store) {
  return node(path).cell().at(at).named(get, fill, update, store);
}
const NodeDesc kPdschNode =
    phyChild(DEDICATED "/phy/pdsch", offsetof(Phy, pdschConfigDedicated), "localGetPhyConfigPdschConfigDedicated",
             "localFillPhyConfigpdschConfigDedicated", "localUpdatePdschConfigDedicated", "localStorePhyConfigPdsch")
        .optional()
        .with(kPdschLeaves);
// No default for its leaves: a cell without pusch fails the read.
const NodeDesc kPuschNode =
    phyChild(DEDICATED "/phy/pusch", offsetof(Phy, pPuschConfigDedicated), "localGetPhyConfigPPuschConfigDedicated",
             "localFillPhyConfigpPuschConfigDedicated", "localUpdatePPuschConfigDedicated", "localStorePhyConfigPusch")
        .with(kPuschLeaves);
const NodeDesc kPowerControlNode =
    phyChild(DEDICATED "/phy/uplink-power-control", offsetof(Phy, uplinkPowerControlDedicated),
             "localGetPhyConfigUplinkPowerControlDedicated", "localFillPhyConfiguplinkPowerControlDedicated",
             "localUpdateUplinkPowerControlDedicated", "localStorePhyConfigUplinkPowerControl")
        .optional()
        .with(kPowerControlLeaves);
const NodeDesc kCqiNode = phyChild(DEDICATED "/phy", offsetof(Phy, cqiReportConfig), "localGetPhyConfigCqiReportConfig",
                                   "localFillPhyConfigcqiReportConfig", "localUpdateCqiReportConfig",
                                   "localStorePhyConfigPhy")
                              .optional()
                              .with(kCqiLeaves);
const NodeDesc kSchedulingRequestNode =
    phyChild(DEDICATED "/phy/scheduling-request", offsetof(Phy, schedulingReqConfig),
             "localGetPhyConfigSchedulingReqConfig", "localFillPhyConfigschedulingReqConfig",
             "localUpdateSchedulingReqConfig", "localStorePhyConfigSchedulingRequest")
        .optional()
        .with(kSchedulingRequestLeaves);
const NodeDesc kAntennaNode = phyChild(DEDICATED "/phy/antenna-info", offsetof(Phy, antennaInfo),
                                       "localGetPhyConfigAntennaInfo", "localFillPhyConfigantennaInfo",
                                       "localUpdateAntennaInfo", "localStorePhyConfigAntennaInfo")
                                  .optional()
                                  .with(kAntennaLeaves);
const NodeDesc* const kPhyChildren[] = {&kPdschNode, &kPuschNode,             &kPowerControlNode,
                                        &kCqiNode,   &kSchedulingRequestNode, &kAntennaNode};
const NodeDesc kPhyRfNode = node(CELL_PATH "/rf")
                                .cell()
                                .with(kPhyRfLeaves)
                                .nested(kPhyChildren)
                                .named("localGetPhyConfigPhyConfig", "localFillPhyConfigphyConfig",
                                       "localUpdatePhyConfig", "localStorePhyConfigRf");
const NodeDesc* const kPhyNodes[] = {&kPhyRfNode};
const RecordDesc kPhyConfig =
    record<Phy>("distributed_UeSpecificConfigGetPhyConfig", "distributed_UeSpecificConfigSetPhyConfig", kPhyNodes);
#undef DEDICATED

// ---- measurement configuration of a cell ----
// The hand-out flag, the handover object (leaves in three containers, two of them the
// cell's), the permanent handover settings, and the events. The A2, A5, A4 object and A4
// members are present when their marker leaf is stored; each has its own container for it,
// so storing one no longer changes the others (they once shared one leaf of "/enb-internal").
#define UE_MEAS "/enb-internal/ue-measurements"
using Meas = GBL::_DsOrvantaEnb_MeasConfig_MeasConfig;
using Handover = GBL::_DsOrvantaEnb_MeasConfig_ObjectConfigHandover;
using Permanent = GBL::_DsOrvantaEnb_MeasConfig_MeasConfigHandoverPermanent;
using A3 = GBL::_DsOrvantaEnb_MeasConfig_MeasConfigHandoverA3;
using Event = GBL::_DsOrvantaEnb_MeasConfig_MeasConfigHandoverEvent;
using ObjectA4 = GBL::_DsOrvantaEnb_MeasConfig_ObjectConfigA4;
using ConfigA4 = GBL::_DsOrvantaEnb_MeasConfig_MeasConfigA4;

// The handover object is one reader and one writer over three containers: config-handover
// (optional), then the cell's intra-frequency carrier and rf (required), all three looked up
// before any is read, the leaves taken in record order, the containers stored in that order.
NodeDesc handoverPart(const char* path, const char* store) {
  return node(path).named("localGetMeasConfigObjectConfigHandover", "localFillMeasConfigobjectConfigHandover",
                          "localUpdateObjectConfigHandover", store);
}
const FieldDesc kHoRf[] = {DS_UINT(Handover, downlinkEarfcn, "downlink-earfcn", nullptr)};
const FieldDesc kHoOwn[] = {
    DS_ENUM(Handover, dlBandwidth, "dl-bandwidth", "100"),
    DS_ENUM(Handover, neighCellConfig, "neigh-cell-config", "no-mbsfn-subrames"),
};
const FieldDesc kHoCarrier[] = {DS_BOOL(Handover, presenceAntennaPort1, "presence-antenna-port-1", nullptr)};
const NodeDesc kHoCarrierNode =
    handoverPart(CELL_PATH "/radio-resource-common/intra-frequency-carrier", "localStoreMeasConfigIntraFrequencyCarrier")
        .cell()
        .withParent()
        .with(kHoCarrier);
const NodeDesc kHoRfNode = handoverPart(CELL_PATH "/rf", "localStoreMeasConfigRf").cell().withParent().with(kHoRf);
const NodeDesc* const kHoParts[] = {&kHoCarrierNode, &kHoRfNode};
const NodeDesc kHoOwnNode = handoverPart(UE_MEAS "/config-handover", "localStoreMeasConfigConfigHandover")
                                .optional()
                                .at(offsetof(Meas, objectConfigHandover))
                                .with(kHoOwn)
                                .nested(kHoParts);

const FieldDesc kPermanent[] = {
    DS_INT(Permanent, a3Offset, "a3-offset", "0"),
    DS_BOOL(Permanent, a3ReportOnLeave, "a3-report-on-leave", "false"),
    DS_ENUM(Permanent, timeToTrigger, "time-to-trigger", "0"),
    DS_ENUM(Permanent, reportQuantity, "report-quantity", "same-as-trigger-quantity"),
    DS_UINT(Permanent, maxReportCells, "max-report-cells", "8"),
    DS_ENUM(Permanent, reportInterval, "report-interval", "min1"),
    DS_ENUM(Permanent, reportAmount, "report-amount", "infinity"),
};
const NodeDesc kPermanentNode = node(UE_MEAS "/config-handover-permanent")
                                    .optional()
                                    .at(offsetof(Meas, measConfigHandoverPermanent))
                                    .with(kPermanent)
                                    .named("localGetMeasConfigMeasConfigHandoverPermanent",
                                           "localFillMeasConfigmeasConfigHandoverPermanent",
                                           "localUpdateMeasConfigHandoverPermanent",
                                           "localStoreMeasConfigConfigHandoverPermanent");

const FieldDesc kA3[] = {
    DS_BOOL(A3, enabled, "enabled", "false"),
    DS_UINT(A3, hysteresis, "hysteresis", "0"),
    DS_ENUM(A3, triggerQuantity, "trigger-quantity", "rsrp"),
};
const NodeDesc kA3Node = node(UE_MEAS "/a3-handover")
                             .optional()
                             .presence(offsetof(Meas, measConfigHandoverA3Present))
                             .at(offsetof(Meas, measConfigHandoverA3))
                             .with(kA3)
                             .named("localGetMeasConfigMeasConfigHandoverA3", "localFillMeasConfigmeasConfigHandoverA3",
                                    "localUpdateMeasConfigHandoverA3", "localStoreMeasConfigA3Handover");

#define MEAS_MARKER(Rec) DS_BOOL(Rec, nonExistingLeafToMimicOptionalStruct, "non-existing-leaf-to-mimic-optional-struct", nullptr)
const FieldDesc kEvent[] = {MEAS_MARKER(Event), DS_FIXED_ENUM(Event, triggerQuantity, "rsrp")};
const FieldDesc kObjectA4[] = {MEAS_MARKER(ObjectA4), DS_FIXED_UINT(ObjectA4, carrierFreq, "42000"),
                               DS_FIXED_ENUM(ObjectA4, allowedMeasBandwidth, "6")};
const FieldDesc kConfigA4[] = {MEAS_MARKER(ConfigA4), DS_FIXED_ENUM(ConfigA4, timeToTrigger, "0")};
#undef MEAS_MARKER
// A member present when its marker leaf is stored in its own container.
template <std::size_t N>
NodeDesc markedNode(const char* path, std::size_t at, std::size_t flag, const FieldDesc (&fields)[N]) {
  return node(path).absentAllowed().presence(flag).at(at).with(fields);
}
const NodeDesc kA2Node = markedNode(UE_MEAS "/a2-handover", offsetof(Meas, measConfigHandoverA2),
                                    offsetof(Meas, measConfigHandoverA2Present), kEvent)
                             .named("localGetMeasConfigMeasConfigHandoverA2", "localFillMeasConfigmeasConfigHandoverA2",
                                    "localUpdateMeasConfigHandoverA2", "localStoreMeasConfigA2Handover");
const NodeDesc kA5Node = markedNode(UE_MEAS "/a5-handover", offsetof(Meas, measConfigHandoverA5),
                                    offsetof(Meas, measConfigHandoverA5Present), kEvent)
                             .named("localGetMeasConfigMeasConfigHandoverA5", "localFillMeasConfigmeasConfigHandoverA5",
                                    "localUpdateMeasConfigHandoverA5", "localStoreMeasConfigA5Handover");
const NodeDesc kObjectA4Node = markedNode(UE_MEAS "/a4-object", offsetof(Meas, objectConfigA4),
                                          offsetof(Meas, objectConfigA4Present), kObjectA4)
                                   .named("localGetMeasConfigObjectConfigA4", "localFillMeasConfigobjectConfigA4",
                                          "localUpdateObjectConfigA4", "localStoreMeasConfigA4Object");
const NodeDesc kConfigA4Node = markedNode(UE_MEAS "/a4-config", offsetof(Meas, measConfigA4),
                                          offsetof(Meas, measConfigA4Present), kConfigA4)
                                   .named("localGetMeasConfigMeasConfigA4", "localFillMeasConfigmeasConfigA4",
                                          "localUpdateMeasConfigA4", "localStoreMeasConfigA4Config");
#undef CELL_PATH
#undef UE_MEAS

// The hand-out flag's container holds the members: they are read at the end of its fill and
// once more after it (the record keeps the second reading), and written after the flag.
const NodeDesc* const kMeasMembers[] = {&kHoOwnNode, &kPermanentNode, &kA2Node,      &kA3Node,
                                        &kA5Node,    &kObjectA4Node,  &kConfigA4Node};
const FieldDesc kMeasFlags[] = {DS_BOOL(Meas, handoutEnabled, "handout-enabled", "false")};
const NodeDesc kMeasFlagsNode = node("/enb-internal/feature-flags")
                                    .optional()
                                    .with(kMeasFlags)
                                    .nested(kMeasMembers)
                                    .twice()
                                    .named("localGetMeasConfigMeasConfig", "localFillMeasConfigmeasConfig",
                                           "localUpdateMeasConfig", "localStoreMeasConfigFeatureFlags");
const NodeDesc* const kMeasNodes[] = {&kMeasFlagsNode};
const RecordDesc kMeasConfig =
    record<Meas>("distributed_UeSpecificConfigGetMeasConfig", "distributed_UeSpecificConfigSetMeasConfig", kMeasNodes);

}  // namespace

const RecordDesc& srbRecord(unsigned srb) {
  static const SrbTable srb1(1);
  static const SrbTable srb2(2);
  return srb == 1 ? srb1.desc() : srb2.desc();
}

const RecordDesc& drbRecord(unsigned qci) {
  // Built once, all nine together, from the defaults table.
  static const auto* const tables = [] {
    auto* t = new std::unique_ptr<DrbTable>[9];
    for (unsigned i = 0; i < 9; ++i) t[i] = std::make_unique<DrbTable>(i + 1, kDrbDefaults[i]);
    return t;
  }();
  return tables[(qci >= 1 && qci <= 9 ? qci : 9) - 1]->desc();
}

}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbUeSpecificConfigProd
#define DS_ACCESSOR_MODULE "ueSpecificConfig"
// Each UE-specific getter's lines name its lookup and store steps.
#define DS_ACCESSOR_CACHE_LINES DsRecords::CacheLines::Steps
#define DS_ACCESSOR_RECONF_HANDLER ueSpecificConfigReconfHandler
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
