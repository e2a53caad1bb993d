// The per-QCI bearer defaults: one row per QCI {reader, logical-channel type, QoS bearer
// type} over the one bearer record layout.

#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserBearers.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

// Fills a caller's DRB configuration with the stored defaults of one QCI. The QCI selects a row of
// a fixed table, the row's member pointer reads that QCI's record from the datastore, and the
// record is copied field by field into the caller's structure. The bearer type comes from the
// table, not from the datastore, so a row ties a getter to its GBR or non-GBR class.
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using UeConfig = DatastoreGen::DDOrvantaEnbUeSpecificConfigBase;
using Reader = GBL::CmnResult (UeConfig::*)(GBL::_DsOrvantaEnb_DrbConfig&, const char*);

// The pointer to member lets one call expression in getDrbConfiguration serve all nine separately
// named getters.
struct QciRow {
  Reader read;
  GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_e qosBearerType;
};

constexpr auto kGbr = GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_GBR;
constexpr auto kNonGbr = GBL::DsOrvantaInternalTypes_erb_qos_bearer_type_Non_GBR;

// Row n-1 is QCI n; its logical-channel configuration type is 1 + n.
const QciRow kQciRows[] = {
    {&UeConfig::getDrbQCI1Config, kGbr},    {&UeConfig::getDrbQCI2Config, kGbr},
    {&UeConfig::getDrbQCI3Config, kGbr},    {&UeConfig::getDrbQCI4Config, kGbr},
    {&UeConfig::getDrbQCI5Config, kNonGbr}, {&UeConfig::getDrbQCI6Config, kNonGbr},
    {&UeConfig::getDrbQCI7Config, kNonGbr}, {&UeConfig::getDrbQCI8Config, kNonGbr},
    {&UeConfig::getDrbQCI9Config, kNonGbr},
};
static_assert(sizeof kQciRows / sizeof kQciRows[0] == 9, "one row per QCI 1..9");

}  // namespace

GBL::CmnResult getDrbConfiguration(GBL::ApplicationDrbConfig& config, unsigned char qci) {
  // Zero has to be refused as well as values above 9, because qci - 1 is used as the table index.
  if (qci == 0 || qci > 9) {
    ENB_LOG_WARN(kLog, "Unsupported QCI value %u", qci);
    return GBL::RESULT_FAILURE;
  }
  const QciRow& row = kQciRows[qci - 1];
  GBL::_DsOrvantaEnb_DrbConfig record{};
  // Nothing is written to config before this read succeeds, so both failure returns leave the
  // caller's structure as it was.
  if ((DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase()->*row.read)(record, nullptr) != 0) {
    return GBL::RESULT_FAILURE;
  }
  config.rlcAmPresent = record.drbRlcAmConfigPresent;
  config.rlcUmPresent = record.drbRlcUmConfigPresent;
  config.pdcpAmPresent = record.drbPdcpAmConfigPresent;
  config.pdcpUmPresent = record.drbPdcpUmConfigPresent;
  // QCI 5 gives drbQci1 + 4, which relies on the nine enumerators being consecutive.
  config.lcCfgType = GBL::ApplicationLcCfgType_drbQci1 + (qci - 1);
  config.priority = record.drbLogicalChannelConfig.priority;
  config.prioritisedBitRate = record.drbLogicalChannelConfig.prioritisedBitRate;
  config.bucketSizeDuration = record.drbLogicalChannelConfig.bucketSizeDuration;
  config.logicalChannelGroup = record.drbLogicalChannelConfig.logicalChannelGroup;
  config.qosBearerType = row.qosBearerType;
  // A part that is absent is not cleared: its fields in config keep the caller's earlier content.
  // Readers must test the present flags first, as packDrbPdcp and packDrbRlc do.
  if (record.drbRlcAmConfigPresent) {
    const auto& am = record.drbRlcAmConfig;
    config.rlcAm = {am.tPollRetransmit, am.pollPdu,     am.pollByte,    am.maxRetxThreshold,
                    am.tReordering,     am.tStatusProhibit, am.rlcDirection};
  }
  if (record.drbRlcUmConfigPresent) {
    const auto& um = record.drbRlcUmConfig;
    config.rlcUm = {um.uplinkSnFieldLength, um.downlinkSnFieldLength, um.tReordering, um.rlcDirection};
  }
  if (record.drbPdcpAmConfigPresent) {
    config.pdcpAm = {record.drbPdcpAmConfig.discardTimer, record.drbPdcpAmConfig.statusReportRequired};
  }
  if (record.drbPdcpUmConfigPresent) {
    config.pdcpUm = {record.drbPdcpUmConfig.discardTimer, record.drbPdcpUmConfig.pdcpSnSize};
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace StackRrcUser
