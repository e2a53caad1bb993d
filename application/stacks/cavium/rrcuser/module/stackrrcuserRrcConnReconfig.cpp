// Connection reconfiguration: the RRCConnectionReconfiguration on SRB1 (0x3014) and the
// compositions of its lower-layer companions, RlcMacPhyReconfReq (0x3008) and PdcpReconfReq
// (0x3017), sent by the request skeleton (stackrrcuserLowerRequests.cpp).

#include <cstdio>
#include <cstring>
#include <vector>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "framework/common/IpAddress.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;
using DrbDefaults = GBL::ApplicationDrbConfig[GBL::kMaxRrcSetupConfigs];

DatastoreGen::DDOrvantaEnbUeSpecificConfigBase* ueConfig() {
  return DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase();
}

// The defaults of every bearer of `list`, entry i into drb[i]. Every entry is looked up even
// after a failure (each failure has its line); false when one failed or the list holds more
// than its room ("Too many ERBs %u" with the room). The lines are those of the packing step
// `function`.
bool readDrbDefaults(DrbDefaults& drb, const GBL::RrcSetupList& list, const char* function) {
  bool ok = true;
  for (unsigned i = 0; i < list.numConfigs && i < GBL::kMaxRrcSetupConfigs; ++i) {
    if (getDrbConfiguration(drb[i], list.config[i].qciInfo.qciInfo.qci) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed");
      ok = false;
    }
  }
  if (list.numConfigs > GBL::kMaxRrcSetupConfigs) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Too many ERBs %u", GBL::kMaxRrcSetupConfigs);
    ok = false;
  }
  return ok;
}

// ---- RRCConnectionReconfiguration ----
// What the message is built from besides the request.
struct ReconfSources {
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config srb2{};
  UeRadioDefaults radio{};
  DrbDefaults drb{};
};

// The error lines of the reads (the RRC message and the lower-layer request word them apart).
struct ReadTexts {
  const char* function;  // the packing step the reads serve, named in their lines
  const char* noCell;
  const char* srb2;
  const char* mac;
  const char* phy;
};
constexpr ReadTexts kRrcReadTexts{"packRrcConnectionReconfigure", "Could not get default cell id", "Failed to get srb2 config", "Failed to get mac config",
                                  "Failed to get phy config"};
constexpr ReadTexts kLowerReadTexts{"packRlcMacPhyReconfReq", "Could not get default cellId",
                                    "getDsApplicationUeSpecificConfigInterface().getSrb2Config failed",
                                    "getDsApplicationUeSpecificConfigInterface().getMacConfig failed",
                                    "getDsApplicationUeSpecificConfigInterface().getPhyConfig failed"};

// Cell, SRB2, MAC, PHY (stopping at the first failure), then every bearer's defaults.
bool readReconfSources(ReconfSources& src, const GBL::RrcSetupList& drbList, const ReadTexts& texts) {
  bool ok = false;
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_AS(texts.function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", texts.noCell);
  } else if (ueConfig()->getSrb2Config(src.srb2, nullptr) != 0) {
    ENB_LOG_AS(texts.function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", texts.srb2);
  } else if (ueConfig()->getMacConfig(src.radio.mac, cellId, nullptr) != 0) {
    ENB_LOG_AS(texts.function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", texts.mac);
  } else if (ueConfig()->getPhyConfig(src.radio.phy, cellId, nullptr) != 0) {
    ENB_LOG_AS(texts.function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", texts.phy);
  } else {
    ok = true;
  }
  return readDrbDefaults(src.drb, drbList, texts.function) && ok;
}

// The NAS messages as DedicatedInfoNAS entries; false for more than 3 or one of 1024 bytes
// or more. Every message is looked at, each refusal with its line; a list with a refused
// message is never sent, so nothing is cut and nothing past the record's 3 entries is read.
bool localFillConnReconfigureNasPdu(rrc::RRCConnectionReconfiguration_r8_IEs r8,
                                    const GBL::StackRrcUser_nasMsgList& nas) {
  auto list = r8.dedicatedInfoNASList();
  ENB_LOG_ENTER(kLog, "nasList = %p, stackNasMsgList = %p", static_cast<const void*>(&list.node()),
                static_cast<const void*>(&nas));
  bool ok = true;
  for (unsigned i = 0; i < nas.numNasMsgs; ++i) {
    if (i >= GBL::kMaxReconfNasMsgs) {
      ENB_LOG_ERROR(kLog, "Too many NAS messages (%u)", nas.numNasMsgs);
      ok = false;
    } else if (nas.nasMsg[i].len >= GBL::kMaxNasMsgBytes) {
      ENB_LOG_ERROR(kLog, "NAS message too long (%u)", nas.nasMsg[i].len);
      ok = false;
    } else if (ok) {
      list.add().set(std::vector<std::uint8_t>(nas.nasMsg[i].data, nas.nasMsg[i].data + nas.nasMsg[i].len));
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

// The bearers to release as the DRB-ToReleaseList, in the record's order; false (with its
// line) for more than the list's room of 8, which refuses the message: releasing only some
// of them would report success for a release that did not happen.
bool localPackDrbToRelease(rrc::RadioResourceConfigDedicated dedicated, const GBL::BearerList& drbList) {
  auto release = dedicated.drb_ToReleaseList();
  ENB_LOG_ENTER(kLog, "drbToReleaseList = %p, drbList = %p", static_cast<const void*>(&release.node()),
                static_cast<const void*>(&drbList));
  const bool ok = drbList.numBearers <= GBL::kMaxBearers;
  if (ok) {
    for (unsigned i = 0; i < drbList.numBearers; ++i) release.add().set(drbList.bearerId[i]);
  } else {
    ENB_LOG_ERROR(kLog, "Too many bearers (%u)", drbList.numBearers);
  }
  ENB_LOG_EXIT(kLog, "result = %u", ok ? 0u : 1u);
  return ok;
}

// SRB2, the bearers to add or release, the MAC and physical configuration. A list without
// entries is left out (TS 36.331 lists hold at least one). False when a bearer cannot be
// configured or the release list is over its room.
bool fillReconfDedicated(rrc::RadioResourceConfigDedicated dedicated, const GBL::StackRrcUser_connReconf& r,
                         const ReconfSources& src) {
  if (r.srb2Config) encodeUtilsPackSrb2(dedicated.srb_ToAddModList().add().node(), src.srb2);
  if (r.drbConfig == GBL::rrcDrbOperation_add && r.drbList.numConfigs != 0 &&
      !encodeUtilsPackDrb(dedicated.drb_ToAddModList(), r.drbList, src.drb)) {
    return false;
  }
  if (r.drbConfig == GBL::rrcDrbOperation_release && r.drbReleaseList.numBearers != 0 &&
      !localPackDrbToRelease(dedicated, r.drbReleaseList)) {
    return false;
  }
  if (r.baseConfig) {
    fillUeRadio(dedicated, src.radio, r.ueIdx, r.crnti, r.dynamicCellCfg.cqiReportType, r.dynamicCellCfg.dimConfig);
  }
  return true;
}

bool packRrcConnectionReconfigure(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                                  const GBL::StackRrcUser_connReconf& r) {
  ENB_LOG_ENTER(kLog, "pdcpDataReq = %p, encodedMsg = %p, connReconf = %p", static_cast<void*>(header),
                static_cast<void*>(&encoded), static_cast<const void*>(&r));
  ReconfSources src;
  bool ok = readReconfSources(src, r.drbList, kRrcReadTexts);
  if (ok) {
    Cavium::DL_DCCH_Message message;
    auto reconf = rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionReconfiguration();
    reconf.set_rrc_TransactionIdentifier(r.transactionId);
    auto r8 = reconf.criticalExtensions().set_c1().set_rrcConnectionReconfiguration_r8();
    if (r.dynamicCellCfg.measInfoList.numMeasInfo != 0) {
      encodeUtilsPackMeasConfig(r8.measConfig(), r.dynamicCellCfg.measInfoList);
    }
    // The NAS messages go whenever the request carries them, whatever the bearers do.
    ok = (r.nasMsgList.numNasMsgs == 0 || localFillConnReconfigureNasPdu(r8, r.nasMsgList)) &&
         fillReconfDedicated(r8.radioResourceConfigDedicated(), r, src) && encodeDlDcch(__func__, message, encoded);
  }
  if (ok) fillPdcpDataReq(header, r.ueIdx, 1, encoded.length);
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

// ---- RlcMacPhyReconfReq ----
constexpr std::size_t kUeReconfigHeaderBytes = 19;

// The RLC section after its head: SRB2, then the bearers to add and the trailer {0, 0}, or the
// trailer {0, count} and the bearers to release. Returns the bytes appended, 0 when a bearer's
// entry cannot be packed (the count would announce an entry that is not there). Sets the
// entry count at rlc[4].
unsigned packReconfRlc(unsigned char* rlc, const GBL::StackRrcUser_rlcMacPhyReconfReq& r,
                       const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2, const DrbDefaults& drb) {
  unsigned at = kRlcHeadBytes;
  if (r.srb2Config) {
    rlc[4] = 1;
    at += packRlcConfigSrb2(rlc + at, srb2);
  }
  if (r.drbConfig == GBL::rrcDrbOperation_add) {
    rlc[4] = static_cast<unsigned char>(rlc[4] + r.drbList.numConfigs);
    for (unsigned i = 0; i < r.drbList.numConfigs; ++i) {
      const unsigned entry = packRlcConfigDrb(rlc + at, r.drbList.config[i], drb[i]);
      if (entry == 0) {
        ENB_LOG_AS("packRlcMacPhyReconfReq", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "packRlcConfigDrb failure");
        return 0;
      }
      at += entry;
    }
    rlc[at++] = 0;
    rlc[at++] = 0;
  } else if (r.drbConfig == GBL::rrcDrbOperation_release) {
    rlc[at++] = 0;
    rlc[at++] = r.drbReleaseList.numBearers;
    for (unsigned i = 0; i < r.drbReleaseList.numBearers; ++i) at += packRlcReleaseDrb(rlc + at, r.drbReleaseList.bearerId[i]);
  }
  return at;
}

// CSchedLcConfigReqS_: SRB2, then the bearers to add; the uplink-specific count is sent as 0.
unsigned packReconfSchedLc(unsigned char* lc, const GBL::StackRrcUser_rlcMacPhyReconfReq& r,
                           const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2, const DrbDefaults& drb) {
  packSchedLcFrame(lc, r.crnti);
  unsigned count = 0;
  if (r.srb2Config) {
    packSchedLcConfigSrb2(logchEntry(lc, count), ulSpecificEntry(lc, count), srb2);
    ++count;
  }
  if (r.drbConfig == GBL::rrcDrbOperation_add) {
    for (unsigned i = 0; i < r.drbList.numConfigs; ++i, ++count) {
      packSchedLcConfigDrb(logchEntry(lc, count), ulSpecificEntry(lc, count), r.drbList.config[i], drb[i]);
    }
  }
  lc[3] = static_cast<unsigned char>(count);
  lc[457] = 0;
  return kSchedLcConfigBytes;
}

// CSchedLcReleaseReqS_: the C-RNTI and the released bearers' logical channels.
unsigned packReconfSchedLcRelease(unsigned char* rel, const GBL::StackRrcUser_rlcMacPhyReconfReq& r) {
  std::memset(rel, 0, kSchedLcReleaseBytes);
  octeon::storeBe16(rel, r.crnti);
  for (unsigned i = 0; i < r.drbReleaseList.numBearers; ++i) {
    packSchedLcReleaseDrb(rel[3 + i], r.drbReleaseList.bearerId[i]);
    ++rel[2];
  }
  return kSchedLcReleaseBytes;
}

void logRoutingInfo(const GBL::StackRrcVyreRoutingInfo& v) {
  constexpr const char* kStep = "packRlcMacPhyReconfReq";  // the lines are the packing step's
  ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "VYRE PROFILE include -> %u numProfiles = %u", v.used, v.numSubProfile);
  ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "profile-default: used = %u, defaultDlSchedType = %u, defaultUlSchedType = %u", v.used,
               v.defaultDlSchedType, v.defaultUlSchedType);
  for (unsigned k = 0; k < v.numSubProfile && k < GBL::kMaxSubProfiles; ++k) {
    const auto& p = v.subProfile[k];
    ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
                 "profile[%u]: dlSchedType = %u, dlAllocRbRate = %u, dlUeAllocRbRate = %u, ulSchedType = %u, "
                 "ulAllocRbRate = %u, subProfile = %u, numCrnti = %u",
                 k, p.dlSchedType, p.dlAllocRbRate, p.dlUeAllocRbRate, p.ulSchedType, p.ulAllocRbRate, p.subProfile,
                 p.numCrnti);
    for (unsigned j = 0; j < p.numCrnti && j < GBL::kMaxSubProfileCrntis; ++j) {
      ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "profile[%u].crnti[%u] = %u", k, j, p.crnti[j]);
    }
  }
}

// ---- PdcpReconfReq ----
constexpr std::size_t kPdcpReconfHeaderBytes = 69;

}  // namespace

bool readDefaultMmeIpv4(std::uint32_t& address) {
  GBL::DsOrvantaGeneralTypes_Item_id setId{};
  std::snprintf(setId.id, sizeof setId.id, "%s", "DEFAULT_MME_SET");
  GBL::_DsOrvantaEnb_MMESet_MmeSet set{};
  if (DatastoreGen::DDOrvantaEnbS1ConfigInterface::get().getBase()->getMMESet(set, setId, nullptr) != 0) return false;
  GBL::IpAddressH ip{};
  // Only an IPv4 text gives an address; any other leaves 0 (the user plane then has none).
  if (set.mmeList.count != 0 && GBL::cnvStrIpAddressToIpAddressH(set.mmeList.mmeList[0].ipAddress.address, ip) ==
                                    GBL::RESULT_SUCCESS) {
    address = ip.type == GBL::IpAddrType_IPv4 || ip.type == GBL::IpAddrType_both ? ip.in4Addr : 0;
  } else {
    address = 0;
  }
  return true;
}

std::uint16_t packRlcMacPhyReconfReq(unsigned char* buffer, const GBL::StackRrcUser_rlcMacPhyReconfReq& r) {
  ENB_TRACE_SCOPE(kLog, "buffer = %p, rlcMacPhyReconfReq = %p", static_cast<void*>(buffer),
                  static_cast<const void*>(&r));
  trace.exit("length = %u", 0u);  // every way out traces the length it gives, a refusal's 0 too
  ReconfSources src;
  if (!readReconfSources(src, r.drbList, kLowerReadTexts)) return 0;
  if (r.drbReleaseList.numBearers > GBL::kMaxBearers) {
    ENB_LOG_ERROR(kLog, "Too many bearers (%u)", r.drbReleaseList.numBearers);
    return 0;
  }
  unsigned char* const header = buffer;
  std::memset(header, 0, kUeReconfigHeaderBytes + 22);
  octeon::storeBe16(header, r.ueIdx);
  octeon::storeBe16(header + 3, r.crnti);
  octeon::storeBe16(header + 17, r.ueIdx);
  unsigned char* const rlc = buffer + kUeReconfigHeaderBytes;
  octeon::storeBe16(rlc, r.ueIdx);
  octeon::storeBe16(rlc + 2, r.ueIdx);
  unsigned at = kUeReconfigHeaderBytes;
  if (r.otherConfig) {
    const unsigned rlcLength = packReconfRlc(rlc, r, src.srb2, src.drb);
    if (rlcLength == 0) return 0;
    octeon::storeBe16(header + 5, static_cast<std::uint16_t>(rlcLength));
    at += rlcLength;
    if (r.srb2Config || r.drbConfig == GBL::rrcDrbOperation_add) {
      at += packReconfSchedLc(buffer + at, r, src.srb2, src.drb);
      octeon::storeBe16(header + 7, kSchedLcConfigBytes);
    }
    if (r.drbConfig == GBL::rrcDrbOperation_release) {
      at += packReconfSchedLcRelease(buffer + at, r);
      octeon::storeBe16(header + 9, kSchedLcReleaseBytes);
    }
    const unsigned schedUe = packSchedUeReconfig(buffer + at, r.ueIdx, r.crnti, r.ueRadCapInfo,
                                                 r.dynamicCellCfg.cqiReportType,
                                                 r.dynamicCellCfg.dimConfig.srConfigIndex, src.radio);
    octeon::storeBe16(header + 11, static_cast<std::uint16_t>(schedUe));
    at += schedUe;
  }
  logRoutingInfo(r.vyreRoutingInfo);
  const auto length = static_cast<std::uint16_t>(at);
  trace.exit("length = %u", unsigned{length});
  return length;
}

std::uint16_t packPdcpReconfReq(unsigned char* buffer, const GBL::StackRrcUser_pdcpReconfReq& r) {
  ENB_TRACE_SCOPE(kLog, "buff = %p, reconfReq = %p", static_cast<void*>(buffer), static_cast<const void*>(&r));
  trace.exit("offset = %u", 0u);  // a refusal traces its 0
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config srb2{};
  bool ok = true;
  if (ueConfig()->getSrb2Config(srb2, nullptr) != 0) {
    ENB_LOG_ERROR(kLog, "getDsApplicationUeSpecificConfigInterface().getSrb2Config failed");
    ok = false;
  }
  DrbDefaults drb{};
  ok = readDrbDefaults(drb, r.drbList, __func__) && ok;
  std::uint32_t mme = 0;
  if (!ok || !readDefaultMmeIpv4(mme)) return 0;
  if (r.drbReleaseList.numBearers > GBL::kMaxBearers) {
    // The count must never announce more entries than follow it: refused.
    ENB_LOG_ERROR(kLog, "Too mane ERBs");
    return 0;
  }
  std::memset(buffer, 0, kPdcpReconfHeaderBytes);
  octeon::storeBe16(buffer, r.ueIdx);
  octeon::storeBe32(buffer + 64, mme);
  unsigned at = kPdcpReconfHeaderBytes;
  unsigned added = 0;
  if (r.srb2Config != 0) {
    at += packPdcpReconfSrb2(buffer + at, srb2);
    ++added;
  }
  if (r.drbConfig == GBL::rrcDrbOperation_add) {
    for (unsigned i = 0; i < r.drbList.numConfigs; ++i, ++added) {
      const auto& bearer = r.drbList.config[i];
      const unsigned entry = packPdcpReconfDrb(buffer + at, bearer.bearerId, bearer.qciInfo.qciInfo.qci, bearer.sgwTeId, drb[i]);
      if (entry == 0) return 0;
      at += entry;
    }
  }
  buffer[68] = static_cast<unsigned char>(added);
  buffer[at++] = 0;  // no entity reconfigured
  const unsigned released = r.drbConfig == GBL::rrcDrbOperation_release ? r.drbReleaseList.numBearers : 0u;
  buffer[at++] = static_cast<unsigned char>(released);
  for (unsigned i = 0; i < released; ++i) {
    buffer[at++] = 1;  // DRB
    buffer[at++] = r.drbReleaseList.bearerId[i];
  }
  trace.exit("offset = %u", at);
  return static_cast<std::uint16_t>(at);
}

GBL::CmnResult StackRrcUserConnectionProd::rrcConnectionReconfigure(GBL::ChannelId_e fromChannelId,
                                                                    const GBL::StackRrcUser_connReconf& connReconf) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, connReconf = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&connReconf));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: crnti = %u, ueIdx = %u",
          channelName(fromChannelId), connReconf.crnti, connReconf.ueIdx);
  unsigned char header[kPdcpDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  // An earlier holder's reconfiguration (another C-RNTI) would reach the UE on the index now.
  if (admitUeRequest(__func__, UeRequest::ConnectionReconfiguration, connReconf.ueIdx, connReconf.crnti) ==
          Verdict::CarriedOut &&
      packRrcConnectionReconfigure(header, encoded, connReconf)) {
    result = sendPackedDlDcch(__func__, header, encoded);
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace StackRrcUser
