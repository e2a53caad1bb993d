// The data radio bearers and the measurement configuration of a UE, filled on the typed
// views (TS 36.331 values from the UE value converters).

#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserCellConverters.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

// Fills two parts of an RRC message through typed ASN.1 views: the list of data radio bearers and
// the measurement configuration. The views are passed by value but write into the message they
// were taken from, so the helpers need not return what they fill. Stored settings go through an
// encode converter and then asEnum to become the enumerated value of the field. The bearer path
// can refuse and reports that through bool results, while the measurement path has no failure
// result and carries on with a substitute or a shortened list.
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// The bearer steps' lines are lines of the DRB filler they serve.
constexpr const char* kDrbFiller = "encodeUtilsPackDrb";

// PDCP-Config of one bearer: the AM part when present, else the UM part. False when neither:
// a DRB's PDCP-Config needs its discardTimer (TS 36.331, "Cond Setup").
bool packDrbPdcp(rrc::PDCP_Config pdcp, const GBL::ApplicationDrbConfig& drb) {
  // AM wins if both present flags are set, and the UM part is then ignored. packDrbRlc applies the
  // same preference, which keeps the PDCP and RLC modes of a bearer in step when its flags agree.
  if (drb.pdcpAmPresent) {
    pdcp.set_discardTimer(asEnum<rrc::PDCP_Config_discardTimer>(encodeDiscardTmr(drb.pdcpAm.discardTimer)));
    pdcp.rlc_AM().set_statusReportRequired(drb.pdcpAm.statusReportRequired);
  } else if (drb.pdcpUmPresent) {
    pdcp.set_discardTimer(asEnum<rrc::PDCP_Config_discardTimer>(encodeDiscardTmr(drb.pdcpUm.discardTimer)));
    pdcp.rlc_UM().set_pdcp_SN_Size(asEnum<rrc::Enum_len7bits_len12bits>(encodePdcpSnSize(drb.pdcpUm.pdcpSnSize)));
  } else {
    ENB_LOG_AS(kDrbFiller, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid PDCP mode");
    return false;
  }
  // PDCP-Config has headerCompression as a mandatory choice, so it must be set for both modes even
  // though no compression is wanted.
  pdcp.headerCompression().set_notUsed();
  return true;
}

// RLC-Config of one bearer: am when the AM part is present, else um-Bi-Directional. False
// when neither: an rlc-Config without a mode cannot be encoded.
bool packDrbRlc(rrc::RLC_Config rlc, const GBL::ApplicationDrbConfig& drb) {
  if (drb.rlcAmPresent) {
    // Choosing the alternative comes first: set_am returns the view through which the uplink and
    // downlink halves are then filled.
    auto am = rlc.set_am();
    am.ul_AM_RLC()
        .set_t_PollRetransmit(asEnum<rrc::T_PollRetransmit>(encodePollRetransmit(drb.rlcAm.tPollRetransmit)))
        .set_pollPDU(asEnum<rrc::PollPDU>(encodePollPDU(drb.rlcAm.pollPdu)))
        .set_pollByte(asEnum<rrc::PollByte>(encodePollByte(drb.rlcAm.pollByte)))
        .set_maxRetxThreshold(asEnum<rrc::Enum_t1_t2_t3_t4_t6_t8_t16_t32>(encodeMaxRetxThreshold(drb.rlcAm.maxRetxThreshold)));
    am.dl_AM_RLC()
        .set_t_Reordering(asEnum<rrc::T_Reordering>(encodeTReordering(drb.rlcAm.tReordering)))
        .set_t_StatusProhibit(asEnum<rrc::T_StatusProhibit>(encodeTStatusProhibit(drb.rlcAm.tStatusProhibit)));
    return true;
  }
  if (drb.rlcUmPresent) {
    auto um = rlc.set_um_Bi_Directional();
    // The two directions may use different sequence number lengths. The reordering timer belongs
    // to the receiving side, so it appears just in the downlink part that the UE receives.
    um.ul_UM_RLC().set_sn_FieldLength(asEnum<rrc::SN_FieldLength>(encodeSnFieldLength(drb.rlcUm.ulSnFieldLength)));
    um.dl_UM_RLC()
        .set_sn_FieldLength(asEnum<rrc::SN_FieldLength>(encodeSnFieldLength(drb.rlcUm.dlSnFieldLength)))
        .set_t_Reordering(asEnum<rrc::T_Reordering>(encodeTReordering(drb.rlcUm.tReordering)));
    return true;
  }
  ENB_LOG_AS(kDrbFiller, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid RLC mode");
  return false;
}

// Fills one list entry from two sources: the identities come from the bearer's setup record, the
// PDCP, RLC and logical channel values from its DRB configuration.
bool packOneDrb(rrc::DRB_ToAddMod entry, const GBL::RrcSetupConfig& bearer, const GBL::ApplicationDrbConfig& drb) {
  // The one bearerId serves as both EPS bearer identity and DRB identity, so bearer 5 is sent as
  // DRB 5. Whoever assigns bearer ids must keep them valid for both fields.
  entry.set_eps_BearerIdentity(bearer.bearerId).set_drb_Identity(bearer.bearerId);
  // PDCP is tried first and a refusal skips RLC, so a bearer lacking both parts logs the PDCP
  // error alone. By then the entry already holds its identities.
  if (!packDrbPdcp(entry.pdcp_Config(), drb) || !packDrbRlc(entry.rlc_Config(), drb)) return false;
  entry.set_logicalChannelIdentity(bearer.logicalChIdentity);
  // These parameters tell the UE how to share an uplink grant among its logical channels. The
  // priority and the group are passed on as plain numbers, without a converter or range check
  // here.
  entry.logicalChannelConfig()
      .ul_SpecificParameters()
      .set_priority(drb.priority)
      .set_prioritisedBitRate(asEnum<rrc::LogicalChannelConfig_ul_SpecificParameters_prioritisedBitRate>(
          encodePrioritisedBitRate(drb.prioritisedBitRate)))
      .set_bucketSizeDuration(asEnum<rrc::LogicalChannelConfig_ul_SpecificParameters_bucketSizeDuration>(
          encodeBucketSizeDuration(drb.bucketSizeDuration)))
      .set_logicalChannelGroup(drb.logicalChannelGroup);
  return true;
}

// The threshold of an event, of the kind its trigger quantity names.
void setThreshold(rrc::ThresholdEUTRA threshold, std::uint32_t triggerQuantity, std::uint8_t value) {
  // Any quantity other than RSRQ ends up as an RSRP threshold, which is the substitution packEvent
  // logs. The value is passed on unconverted, so it must already be in the range of the chosen
  // quantity.
  if (triggerQuantity == GBL::DsOrvantaLteUeMeasurements_trigger_quantity_rsrq) {
    threshold.set_threshold_RSRQ(value);
  } else {
    threshold.set_threshold_RSRP(value);
  }
}

// The event part of a report configuration; returns its hysteresis and time to trigger.
void packEvent(rrc::ReportConfigEUTRA_triggerType_event event, const GBL::RrcMeasurementReportInfo& m) {
  const std::uint32_t quantity = m.genericInfo.triggerQuantity;
  // A3 is left out of the complaint because it compares cells by an offset and has no threshold
  // whose kind depends on the quantity. This is a report and not a refusal: the event is still
  // built.
  if (quantity != GBL::DsOrvantaLteUeMeasurements_trigger_quantity_rsrp &&
      quantity != GBL::DsOrvantaLteUeMeasurements_trigger_quantity_rsrq && m.type != GBL::RrcMeasurementType_a3) {
    ENB_LOG_AS("encodeUtilsPackMeasConfig", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Invalid triggerQuantity %u using RSRP", quantity);
  }
  auto id = event.eventId();
  // Hysteresis and time to trigger lie outside the eventId choice, but the source keeps them in
  // the info of the particular event. Each branch therefore collects them here for the common
  // write after the switch.
  std::uint16_t hysteresis = 0;
  std::uint32_t timeToTrigger = 0;
  switch (m.type) {
    case GBL::RrcMeasurementType_a2:
      setThreshold(id.set_eventA2().a2_Threshold(), quantity, m.a2Info.threshold);
      hysteresis = m.a2Info.hysteresis;
      timeToTrigger = m.a2Info.timeToTrigger;
      break;
    case GBL::RrcMeasurementType_a3:
      id.set_eventA3().set_a3_Offset(m.a3Info.a3Offset).set_reportOnLeave(m.a3Info.reportOnLeave);
      hysteresis = m.a3Info.hysteresis;
      timeToTrigger = m.a3Info.timeToTrigger;
      break;
    case GBL::RrcMeasurementType_a4:
      setThreshold(id.set_eventA4().a4_Threshold(), quantity, m.a4Info.threshold);
      hysteresis = m.a4Info.hysteresis;
      timeToTrigger = m.a4Info.timeToTrigger;
      break;
    // Periodic measurements do not get here, since packReportConfig separates them first. Another
    // new event type would be read through a5Info, so it needs its own case.
    default: {  // A5: the list's producers give no other event
      auto a5 = id.set_eventA5();
      setThreshold(a5.a5_Threshold1(), quantity, m.a5Info.threshold1);
      setThreshold(a5.a5_Threshold2(), quantity, m.a5Info.threshold2);
      hysteresis = m.a5Info.hysteresis;
      timeToTrigger = m.a5Info.timeToTrigger;
      break;
    }
  }
  event.set_hysteresis(hysteresis).set_timeToTrigger(asEnum<rrc::TimeToTrigger>(encodeTimeToTrigger(timeToTrigger)));
}

void packReportConfig(rrc::ReportConfigToAddMod entry, std::uint16_t reportId, const GBL::RrcMeasurementReportInfo& m) {
  entry.set_reportConfigId(reportId);
  auto eutra = entry.reportConfig().set_reportConfigEUTRA();
  // Periodic reports carry a purpose in place of an event. The quantities, cell limit, interval
  // and amount written after this branch apply to both kinds.
  if (m.type == GBL::RrcMeasurementType_periodic) {
    eutra.triggerType().set_periodical().set_purpose(
        asEnum<rrc::Enum_reportStrongestCells_reportCGI>(encodeReportPurpose(m.periodicInfo.type)));
  } else {
    packEvent(eutra.triggerType().set_event(), m);
  }
  const auto& g = m.genericInfo;
  eutra.set_triggerQuantity(asEnum<rrc::Enum_rsrp_rsrq>(encodeTriggerQuantity(g.triggerQuantity)))
      .set_reportQuantity(asEnum<rrc::Enum_sameAsTriggerQuantity_both>(encodeReportQuantity(g.reportQuantity)))
      .set_maxReportCells(g.maxReportCells)
      .set_reportInterval(asEnum<rrc::ReportInterval>(encodeReportInterval(g.reportInterval)))
      .set_reportAmount(asEnum<rrc::Enum_r1_r2_r4_r8_r16_r32_r64_infinity>(encodeReportAmount(g.reportAmount)));
}

}  // namespace

// drb runs parallel to drbList.config: drb[i] must describe the bearer in config[i]. An empty list
// succeeds and adds nothing. On false the list may hold complete entries followed by a half-filled
// one, so the caller must not send it.
bool encodeUtilsPackDrb(DrbToAddModList list, const GBL::RrcSetupList& drbList,
                        const GBL::ApplicationDrbConfig (&drb)[GBL::kMaxRrcSetupConfigs]) {
  ENB_TRACE_SCOPE(kLog, "drbToAddModList = %p, drbList = %p, dbDrbConfig = %p", static_cast<const void*>(&list.node()),
                static_cast<const void*>(&drbList), static_cast<const void*>(drb));
  trace.exit("result = %u", 1u);  // a refusal traces its failure
  // The count is checked before the loop because it indexes two arrays of kMaxRrcSetupConfigs
  // entries. Too many bearers refuse the whole list, unlike measurements, which are cut to the
  // limit.
  if (drbList.numConfigs > GBL::kMaxRrcSetupConfigs) {
    ENB_LOG_ERROR(kLog, "Too many bearers (%u)", drbList.numConfigs);
    return false;
  }
  bool ok = true;
  // list.add() runs before packOneDrb can fail, so the refused bearer remains as the last entry.
  // The ok test stops the loop there.
  for (unsigned i = 0; i < drbList.numConfigs && ok; ++i) ok = packOneDrb(list.add(), drbList.config[i], drb[i]);
  // The traced number is the reverse of the returned bool: 0 for success, 1 for failure.
  trace.exit("result = %u", ok ? 0u : 1u);
  return ok;
}

void encodeUtilsPackMeasConfig(rrc::MeasConfig measConfig, const GBL::RrcMeasInfoList& list) {
  ENB_LOG_ENTER(kLog, "measInfoList = %p, numMeasInfo = %u", static_cast<const void*>(&list), list.numMeasInfo);
  if (list.numMeasInfo == 0) {  // no measurement: the configuration stays empty
    ENB_LOG_EXIT(kLog, "returnCode = 0");
    return;
  }
  const auto& object = list.objectInfo;
  // All reports share this single measurement object, so its identity is fixed at 1. The measId
  // entries below must name the same number.
  auto eutra = measConfig.measObjectToAddModList().add().set_measObjectId(1).measObject().set_measObjectEUTRA();
  eutra.set_carrierFreq(object.carrierFreqChanNo)
      .set_allowedMeasBandwidth(asEnum<rrc::AllowedMeasBandwidth>(encodeAllowedMeasBandwidth(object.allowedMeasBandwidth)))
      .set_presenceAntennaPort1(object.presenceAntennaPort1)
      .set_neighCellConfig(encodeNeighCellConfig(object.neighCellConfig) >> 6);  // the two bits of the byte's top
  unsigned count = list.numMeasInfo;
  // Excess measurements are dropped and the first kMaxMeasInfo are kept. The clamp also bounds the
  // reads of reportId and measInfo in the loop.
  if (count > GBL::kMaxMeasInfo) {
    ENB_LOG_ERROR(kLog, "Too many measurements");
    count = GBL::kMaxMeasInfo;
  }
  auto reports = measConfig.reportConfigToAddModList();
  auto ids = measConfig.measIdToAddModList();
  for (unsigned i = 0; i < count; ++i) {
    packReportConfig(reports.add(), list.reportId[i], list.measInfo[i]);
    // A measId ties an object to a report configuration. The report id is used for both the measId
    // and the reportConfigId, so report id 3 gives measId 3 linking object 1 to configuration 3.
    // The ids in the list must be distinct, or two entries would claim the same identity.
    ids.add().set_measId(list.reportId[i]).set_measObjectId(1).set_reportConfigId(list.reportId[i]);
  }
  // From here on the values are fixed and do not depend on the list. They are sent just when there
  // is at least one measurement, because an empty list has returned earlier.
  measConfig.quantityConfig()
      .quantityConfigEUTRA()
      .set_filterCoefficientRSRP(rrc::FilterCoefficient::fc4)
      .set_filterCoefficientRSRQ(rrc::FilterCoefficient::fc4);
  measConfig.set_s_Measure(97);
  measConfig.speedStatePars().set_release();
  ENB_LOG_EXIT(kLog, "returnCode = 0");
}

}  // namespace StackRrcUser
