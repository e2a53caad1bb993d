// Readers against a real Redis: per case a fixture written through the datastore client,
// the expected result, record fields and FRM_STORE warning lines.

#include <cctype>
#include <functional>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"

namespace {

using namespace DatastoreGen;
using rectest::Leaves;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

struct Seed {
  std::string path;
  Leaves leaves;
};

// One reader case: what is stored, what the reader returns, what it logs, and a check of
// the record (run only when the result is as expected).
struct ReadCase {
  const char* name;
  std::vector<Seed> seeds;
  std::function<GBL::CmnResult(std::string& fields)> read;  // returns the result, fields = a dump
  GBL::CmnResult result;
  std::string fields;                 // expected dump ("" = not checked)
  std::vector<std::string> warnings;  // expected FRM_STORE lines, in order
};

const Leaves kFeatureFlags = {{"channel-dimensioning-enabled", "true"}, {"mocn-enabled", "false"}};

std::string dump(const GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig& g) {
  char b[512];
  std::snprintf(b, sizeof b, "st=%d pa=%d gc=%u gr=%u ho=%d hi=%d son=%d snmp=%d imsi=%d mme=%d ran=%d re=%d add=%d rm=%d cd=%d mocn=%d "
                "prep=%u ovr=%u cancel=%u handin=%u inact=%u",
                g.startType, g.persistAdminState, g.guardTimeoutCon, g.guardTimeoutRel, g.handoutEnabled, g.handinEnabled,
                g.sonEnabled, g.snmpEnabled, g.imsiSniffingEnabled, g.mmeSlicingEnabled, g.ranSlicingEnabled,
                g.reestablishEnabled, g.erabAddEnabled, g.erabRemoveEnabled, g.channelDimensioningEnabled, g.mocnEnabled,
                g.timerS1RelocPrep, g.timerS1RelocOverall, g.timerS1HandoutCancel, g.timerS1Handin, g.ueInactivityTime);
  return b;
}

GBL::CmnResult readGeneral(std::string& out) {
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
  const auto r = distributed_GeneralConfigGetGeneralConfig(g, nullptr);
  out = dump(g);
  return r;
}

GBL::CmnResult readPlatform(std::string& out) {
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig p{};
  const auto r = distributed_GeneralConfigGetPlatformConfig(p, nullptr);
  out = "type=" + std::to_string(p.platformType) + " sectors=" + std::to_string(p.numberOfSectors);
  return r;
}

GBL::CmnResult readCbrs(std::string& out) {
  GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled c{true};
  const auto r = distributed_GeneralConfigGetCbrsEnabled(c, 1, nullptr);
  out = c.enabled ? "true" : "false";
  return r;
}

GBL::CmnResult readStartType(std::string& out) {
  GBL::DsOrvantaEnbInternal_start_type_e v = GBL::DsOrvantaEnbInternal_start_type_sw_restore;
  const auto r = distributed_GeneralConfig_getStartType(v, nullptr);
  out = std::to_string(v);
  return r;
}

GBL::CmnResult readLoggers(std::string& out) {
  GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList l{};
  const auto r = distributed_LoggingLoggersGet(l, nullptr);
  out = "count=" + std::to_string(l.count);
  for (unsigned i = 0; i < l.count && i < 3; ++i) out += " " + std::to_string(l.logger[i].id) + ":" + std::to_string(l.logger[i].severity);
  return r;
}

GBL::CmnResult readCells(std::string& out) {
  GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList l{};
  const auto r = distributed_S1ConfigGetAvailableCellIds(l, nullptr);
  out = "count=" + std::to_string(l.count);
  for (unsigned i = 0; i < l.count; ++i) out += " " + std::to_string(l.cellIDList[i].localCellId);
  return r;
}

GBL::CmnResult readMmeSet(const char* id, std::string& out) {
  GBL::_DsOrvantaEnb_MMESet_MmeSet s{};
  GBL::DsOrvantaGeneralTypes_Item_id key{};
  std::snprintf(key.id, sizeof key.id, "%s", id);
  const auto r = distributed_S1ConfigGetMMESet(s, key, nullptr);
  out = std::string("set=") + s.mmeSetId + " count=" + std::to_string(s.mmeList.count);
  for (unsigned i = 0; i < s.mmeList.count; ++i) {
    const auto& m = s.mmeList.mmeList[i];
    out += " " + std::string(m.mmeId) + "@" + m.ipAddress.address + ":" + std::to_string(m.port) + "/" +
           std::to_string(m.inStreams) + "/" + std::to_string(m.outStreams);
  }
  return r;
}

GBL::CmnResult readS1Setup(std::string& out) {
  GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo s{};
  const auto r = distributed_S1ConfigGetS1SetupInfo(s, 1, nullptr);
  out = "am=" + std::to_string(s.accessMode) + " tac=" + std::to_string(s.trackingAreaCode) +
        " dpc=" + std::to_string(s.defaultPagingCycle) + " name=" + s.enbName + " type=" + std::to_string(s.enbIdType) +
        " pci=" + std::to_string(s.physicalCellId) + " ttw=" + std::to_string(s.timeToWait) +
        " csg=" + std::to_string(s.csgIdentity) + " enbId=" + std::to_string(s.globalEnodebId.enbId) +
        " plmns=" + std::to_string(s.globalEnodebId.plmnIdentityList.count);
  for (unsigned i = 0; i < s.globalEnodebId.plmnIdentityList.count; ++i) {
    const auto& p = s.globalEnodebId.plmnIdentityList.plmnIdentityList[i];
    out += std::string(" ") + p.plmnId + "/" + (p.cellReservedForOperatorUse ? "r" : "-") + "/" + p.mmeSet;
  }
  return r;
}

GBL::CmnResult readSctp(std::string& out) {
  GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo s{};
  const auto r = distributed_S1ConfigGetSctpSetupInfo(s, nullptr);
  out = std::string("if=") + s.socketInterface + " port=" + std::to_string(s.localPort) +
        " present=" + std::to_string(s.enbSctpSocketInterfacePresent) + " name=" + s.enbSctpSocketInterface.interfaceName;
  return r;
}

GBL::CmnResult readGtp(std::string& out) {
  GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo g{};
  const auto r = distributed_S1ConfigGetGtpSetupInfo(g, nullptr);
  out = std::to_string(g.serverPort);
  return r;
}

GBL::CmnResult readEndPoint(std::string& out) {
  GBL::DsOrvantaGeneralTypes_Ip_address a{};
  std::snprintf(a.address, sizeof a.address, "old");
  const auto r = distributed_S1Config_getEndPointIpAddress(a, nullptr);
  out = a.address;
  return r;
}

GBL::CmnResult readBand(std::string& out) {
  GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo b{};
  const auto r = distributed_S1ConfigGetS1ConfigInfo(b, 1, nullptr);
  out = std::to_string(b.frequencyBandIndicator);
  return r;
}


GBL::CmnResult readRuntime(std::string& out) {
  GBL::_DsOrvantaEnb_RuntimeState_State s{};
  const auto r = distributed_RuntimeStatusGetRuntimeState(s, 1, nullptr);
  out = "admin=" + std::to_string(s.adminState) + " op=" + std::to_string(s.opState) + " rf=" +
        std::to_string(s.rfTxStatus) + " fixed=" + std::to_string(s.fixedFlag) + " onePps=" +
        std::to_string(s.goodOnePpsRequired) + " pps=" + std::to_string(s.ppsState) + " s1ap=" + std::to_string(s.s1apState);
  return r;
}

GBL::CmnResult readGps(std::string& out) {
  GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate g{};
  const auto r = distributed_GPSDataGetGpsCoordinate(g, nullptr);
  out = std::to_string(g.status) + " " + std::to_string(g.latitude) + " " + std::to_string(g.longitude) + " " +
        std::to_string(g.altitude) + " " + std::to_string(g.altitudeType);
  return r;
}

GBL::CmnResult readEeprom(std::string& out) {
  GBL::_DsOrvantaEnb_EEPromData_EepromData e{};
  const auto r = distributed_EEPromGetEEPromData(e, nullptr);
  out = std::to_string(e.productClass) + " " + e.serialNumber + " " + e.hardwareVersion;
  return r;
}

GBL::CmnResult readTrace(std::string& out) {
  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig t{};
  const auto r = distributed_WiresharkGetLoggingConfig(t, nullptr);
  out = std::string(t.traceIpAddress) + " rrc=" + std::to_string(t.rrcLoggingEnabled) + ":" +
        std::to_string(t.rrcLoggingPort) + " fapi=" + std::to_string(t.fapiLoggingConfigPresent) + "/" +
        std::to_string(t.fapiLoggingConfig.downlink) + " stats=" + std::to_string(t.statsLoggingConfigPresent) + "/" +
        std::to_string(t.statsLoggingConfig.interval);
  return r;
}

GBL::CmnResult readRemote(std::string& out) {
  GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig m{};
  const auto r = distributed_RemoteManagementConfigGetRemoteManagementConfig(m, nullptr);
  out = "type=" + std::to_string(m.remoteManagementType) + " acs=" + std::to_string(m.acsAddressList.count) +
        " socket=" + std::to_string(m.remoteManagementAcsSocketInterfacePresent) + ":" +
        m.remoteManagementAcsSocketInterface.socketInterface + " user=" + std::to_string(m.remoteManagementUserInfoPresent) +
        " local=" + m.localInterface + ":" + std::to_string(m.localPort);
  return r;
}

GBL::CmnResult readEnbState(std::string& out) {
  GBL::_DsOrvantaEnb_EnbState_EnbState e{};
  const auto r = distributed_RemoteManagementConfigGetEnbState(e, 1, nullptr);
  out = "admin=" + std::to_string(e.adminState) + " urls=" + std::to_string(e.mmeIpaddressListEnbConfig.count);
  for (unsigned i = 0; i < e.mmeIpaddressListEnbConfig.count; ++i) out += std::string(" ") + e.mmeIpaddressListEnbConfig.url[i].url;
  return r;
}

const Leaves kWireshark = {{"trace-ip-address", "192.0.2.9"}, {"rrc-logging-enabled", "true"},
                           {"fapi-logging-enabled", "false"}, {"son-logging-enabled", "false"},
                           {"stats-logging-enabled", "false"}, {"rrc-logging-port", "4000"},
                           {"fapi-logging-port", "4001"}, {"mac-logging-port", "4002"},
                           {"son-logging-port", "4003"}, {"stats-logging-port", "4004"}};

const std::vector<Seed> kS1Setup = {
    {"/enb", {{"enb-name", "enb-one"}, {"default-paging-cycle", "64"}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']", {{"local-cell-id", "1"}, {"tracking-area-code", "4660"}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"csg-identity", "77"}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']/phy", {{"physical-cell-id", "301"}}},
    {"/enb/global-enb-id", {{"enb-id", "4097"}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']/served-plmn-list/served-plmn[plmn-id='00101']",
     {{"plmn-id", "00101"}, {"mme-set", "DEFAULT_MME_SET"}}},
    {"/enb/cu-cell-list/cell[local-cell-id='1']/served-plmn-list/served-plmn[plmn-id='00102']",
     {{"plmn-id", "00102"}, {"cell-reserved-for-operator-use", "TRUE"}, {"mme-set", "B"}}},
};

std::vector<Seed> without(std::vector<Seed> seeds, const std::string& path) {
  std::vector<Seed> out;
  for (auto& s : seeds) {
    if (s.path != path) out.push_back(std::move(s));
  }
  return out;
}

std::vector<ReadCase> cases() {
  const std::string gcDefaults =
      "st=1 pa=1 gc=7 gr=2 ho=0 hi=0 son=0 snmp=0 imsi=0 mme=0 ran=0 re=0 add=1 rm=0 cd=1 mocn=0 prep=5 ovr=5 cancel=5 "
      "handin=5 inact=5";
  return {
      {"general: required containers only, every optional leaf at its default",
       {{"/enb-internal/feature-flags", kFeatureFlags}, {"/enb-internal/start-restart", {{"start-type", "restart"}}}},
       readGeneral, GBL::RESULT_SUCCESS, gcDefaults, {}},
      {"general: every container stored",
       {{"/enb-internal/feature-flags",
         {{"channel-dimensioning-enabled", "false"}, {"mocn-enabled", "TRUE"}, {"son-enabled", "true"},
          {"erab-remove-enabled", "removeUEContext"}, {"erab-add-enabled", "false"}}},
        {"/enb-internal/start-restart", {{"start-type", "sw-download"}}},
        {"/enb-internal/timers", {{"guard-timeout-con", "9"}, {"guard-timeout-rel", "255"}}},
        {"/enb/oam-state-management", {{"persist-admin-state", "false"}}},
        {"/enb/s1-hand-in", {{"timer-s1-handin", "11"}}},
        {"/enb/s1-hand-out", {{"timer-s1-reloc-prep", "12"}, {"timer-s1-reloc-overall", "13"}, {"timer-s1-handout-cancel", "14"}}},
        {"/enb/user-inactivity", {{"ue-inactivity-time", "65535"}}}},
       readGeneral, GBL::RESULT_SUCCESS,
       "st=2 pa=0 gc=9 gr=255 ho=0 hi=0 son=1 snmp=0 imsi=0 mme=0 ran=0 re=0 add=0 rm=2 cd=0 mocn=1 prep=12 ovr=13 "
       "cancel=14 handin=11 inact=65535",
       {}},
      {"general: a required leaf missing",
       {{"/enb-internal/feature-flags", {{"channel-dimensioning-enabled", "true"}}},
        {"/enb-internal/start-restart", {{"start-type", "restart"}}}},
       readGeneral, GBL::RESULT_FAILURE,
       // Leaves in field order across the containers: the start type and every flag before
       // the failing one are set, the numbers are never committed.
       "st=1 pa=1 gc=0 gr=0 ho=0 hi=0 son=0 snmp=0 imsi=0 mme=0 ran=0 re=0 add=1 rm=0 cd=1 mocn=0 prep=0 ovr=0 "
       "cancel=0 handin=0 inact=0",
       {"localFillGeneralConfiggeneralConfig|FAILED to get mocn-enabled from keyset",
        "localGetGeneralConfigGeneralConfig|FAILED to fill the object"}},
      {"general: a required container missing ends at the lookup",
       {{"/enb-internal/feature-flags", kFeatureFlags}},
       readGeneral, GBL::RESULT_FAILURE, "",
       {"localGetGeneralConfigGeneralConfig|FAILED to get instances from /enb-internal/start-restart from datastore"}},
      {"general: a number too wide for its field fails, never truncated",
       {{"/enb-internal/feature-flags", kFeatureFlags}, {"/enb-internal/start-restart", {{"start-type", "restart"}}},
        {"/enb/user-inactivity", {{"ue-inactivity-time", "70000"}}}},
       readGeneral, GBL::RESULT_FAILURE, "",
       {"localFillGeneralConfiggeneralConfig|Value 70000 of ue-inactivity-time does not fit its 16-bit field",
        "localFillGeneralConfiggeneralConfig|FAILED to get ue-inactivity-time from keyset",
        "localGetGeneralConfigGeneralConfig|FAILED to fill the object"}},
      {"general: an enumeration text in the wrong case",
       {{"/enb-internal/feature-flags", {{"channel-dimensioning-enabled", "true"}, {"mocn-enabled", "false"}, {"erab-remove-enabled", "REMOVEERAB"}}},
        {"/enb-internal/start-restart", {{"start-type", "restart"}}}},
       readGeneral, GBL::RESULT_FAILURE, "",
       {"dd_DsOrvantaEnbInternal_erab_remove_enabledFromDatastore|Could not convert REMOVEERAB to a enum valid value",
        "localFillGeneralConfiggeneralConfig|FAILED to convert REMOVEERAB from distributed datastore into a valid enum value",
        "localGetGeneralConfigGeneralConfig|FAILED to fill the object"}},
      {"platform: number of sectors defaults to 1",
       {{"/enb-internal/platform", {{"platform-type", "nerith-73xx"}}}}, readPlatform, GBL::RESULT_SUCCESS,
       "type=4 sectors=1", {}},
      {"platform: 256 sectors do not fit 8 bits",
       {{"/enb-internal/platform", {{"platform-type", "nerith-73xx"}, {"number-of-sectors", "256"}}}}, readPlatform,
       GBL::RESULT_FAILURE, "",
       {"localFillPlatformConfigplatformConfig|Value 256 of number-of-sectors does not fit its 8-bit field",
        "localFillPlatformConfigplatformConfig|FAILED to get number-of-sectors from keyset",
        "localGetPlatformConfigPlatformConfig|FAILED to fill the object"}},
      {"platform: a negative number is no unsigned number",
       {{"/enb-internal/platform", {{"platform-type", "unknown"}, {"number-of-sectors", "-1"}}}}, readPlatform,
       GBL::RESULT_FAILURE, "",
       {"localFillPlatformConfigplatformConfig|FAILED to get number-of-sectors from keyset",
        "localGetPlatformConfigPlatformConfig|FAILED to fill the object"}},
      {"cbrs: absent container reads false", {}, readCbrs, GBL::RESULT_SUCCESS, "false", {}},
      {"cbrs: TRUE in capitals", {{"/enb/cu-cell-list/cell[local-cell-id='1']/cbrs", {{"enabled", "TRUE"}}}}, readCbrs,
       GBL::RESULT_SUCCESS, "true", {}},
      {"cbrs: yes is no boolean", {{"/enb/cu-cell-list/cell[local-cell-id='1']/cbrs", {{"enabled", "yes"}}}}, readCbrs,
       GBL::RESULT_FAILURE, "false",
       {"localFillCbrsEnabledcbrsEnabled|FAILED to get enabled from keyset",
        "localGetCbrsEnabledCbrsEnabled|FAILED to fill the object"}},
      {"start type: absent container leaves the caller's value", {}, readStartType, GBL::RESULT_FAILURE, "3",
       {"localGetGeneralConfigStartType|FAILED to get instances from /enb-internal/start-restart from datastore"}},
      {"start type: restart", {{"/enb-internal/start-restart", {{"start-type", "restart"}}}}, readStartType,
       GBL::RESULT_SUCCESS, "1", {}},
      {"loggers: absent list reads empty", {}, readLoggers, GBL::RESULT_SUCCESS, "count=0", {}},
      {"loggers: entries in stored order",
       {{"/enb-internal/common/logging[id='frm-datastore']", {{"id", "frm-datastore"}, {"severity", "debug"}}},
        {"/enb-internal/common/logging[id='frm-common']", {{"id", "frm-common"}, {"severity", "error"}}}},
       readLoggers, GBL::RESULT_SUCCESS, "count=2 2:7 0:3", {}},
      {"loggers: an element without severity fails, it never takes another element's value",
       {{"/enb-internal/common/logging[id='frm-datastore']", {{"id", "frm-datastore"}, {"severity", "debug"}}},
        {"/enb-internal/common/logging[id='frm-common']", {{"id", "frm-common"}}}},
       readLoggers, GBL::RESULT_FAILURE, "",
       {"localFillloggersGetlogger|FAILED to get severity from keyset",
        "localGetloggersGetLogger|FAILED to fill the object"}},
      {"cells: an absent list fails at the lookup", {}, readCells, GBL::RESULT_FAILURE, "count=0",
       {"localGetAvailableCellIdsCellIDList|FAILED to get instances from /enb/cu-cell-list/cell from datastore"}},
      {"cells: a cell id beyond 32 bits fails",
       {{"/enb/cu-cell-list/cell[local-cell-id='1']", {{"local-cell-id", "4294967301"}}}}, readCells,
       GBL::RESULT_FAILURE, "",
       {"localFillAvailableCellIdscellIDList|Value 4294967301 of local-cell-id does not fit its 32-bit field",
        "localFillAvailableCellIdscellIDList|FAILED to get local-cell-id from keyset",
        "localGetAvailableCellIdsCellIDList|FAILED to fill the object"}},
      {"mme set: a stored set with defaults in its MMEs",
       {{"/enb/mme-set-list/mme-set[mme-set-id='DEFAULT_MME_SET']", {{"mme-set-id", "DEFAULT_MME_SET"}}},
        {"/enb/mme-set-list/mme-set[mme-set-id='DEFAULT_MME_SET']/mme-list/mme[mme-id='m1']",
         {{"mme-id", "m1"}, {"ip-address", "10.0.0.1"}}},
        {"/enb/mme-set-list/mme-set[mme-set-id='DEFAULT_MME_SET']/mme-list/mme[mme-id='m2']",
         {{"mme-id", "m2"}, {"ip-address", "10.0.0.2"}, {"port", "36413"}, {"in-streams", "4"}, {"out-streams", "5"}}},
        {"/enb/mme-set-list/mme-set[mme-set-id='OTHER']/mme-list/mme[mme-id='x']", {{"mme-id", "x"}, {"ip-address", "9.9.9.9"}}}},
       [](std::string& out) { return readMmeSet("DEFAULT_MME_SET", out); }, GBL::RESULT_SUCCESS,
       "set=DEFAULT_MME_SET count=2 m1@10.0.0.1:36412/2/2 m2@10.0.0.2:36413/4/5", {}},
      {"mme set: a set that is not stored", {}, [](std::string& out) { return readMmeSet("DEFAULT_MME_SET", out); },
       GBL::RESULT_FAILURE, "",
       {"localFillMMESetmmeSet|FAILED to read  from datastore", "localGetMMESetMmeSet|FAILED to fill the object"}},
      {"mme set: an identifier with a quote is refused", {}, [](std::string& out) { return readMmeSet("a']/x['b", out); },
       GBL::RESULT_FAILURE, "",
       {"localGetMMESetMmeSet|FAILED to write matchFilter for /enb/mme-set-list/mme-set[mme-set-id=id]"}},
      {"s1 setup: every object stored", kS1Setup, readS1Setup, GBL::RESULT_SUCCESS,
       "am=0 tac=4660 dpc=2 name=enb-one type=0 pci=301 ttw=4 csg=77 enbId=4097 plmns=2 00101/-/DEFAULT_MME_SET "
       "00102/r/B",
       {}},
      {"s1 setup: no served PLMN fails", without(without(kS1Setup, kS1Setup[5].path), kS1Setup[6].path),
       readS1Setup, GBL::RESULT_FAILURE, "",
       {"localGetS1SetupInfoPlmnIdentityList|FAILED to get instances from "
        "/enb/cu-cell-list/cell/served-plmn-list/served-plmn from datastore",
        "localFillS1SetupInfoglobalEnodebId|FAILED to get substructure",
        "localGetS1SetupInfoGlobalEnodebId|FAILED to fill the object",
        "localFillS1SetupInfos1SetupInfo|FAILED to get substructure",
        "localGetS1SetupInfoS1SetupInfo|FAILED to fill the object"}},
      {"s1 setup: no global eNB identity fails in its own step after the leaves", without(kS1Setup, kS1Setup[4].path),
       readS1Setup, GBL::RESULT_FAILURE,
       "am=0 tac=0 dpc=2 name=enb-one type=0 pci=0 ttw=4 csg=0 enbId=0 plmns=0",
       {"localGetS1SetupInfoGlobalEnodebId|FAILED to get instances from /enb/global-enb-id from datastore",
        "localFillS1SetupInfos1SetupInfo|FAILED to get substructure",
        "localGetS1SetupInfoS1SetupInfo|FAILED to fill the object"}},
      {"s1 setup: the eNB name missing, leaves before it set",
       [] {
         auto seeds = without(kS1Setup, "/enb");
         seeds.push_back({"/enb", {{"default-paging-cycle", "64"}}});
         seeds.push_back({"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"access-mode", "closed"}}});
         return seeds;
       }(),
       readS1Setup, GBL::RESULT_FAILURE, "am=1 tac=0 dpc=2 name= type=0 pci=0 ttw=0 csg=0 enbId=0 plmns=0",
       {"localFillS1SetupInfos1SetupInfo|FAILED to get enb-name from keyset",
        "localGetS1SetupInfoS1SetupInfo|FAILED to fill the object"}},
      {"s1 setup: the cell's phy missing ends at the lookup", without(kS1Setup, kS1Setup[3].path), readS1Setup,
       GBL::RESULT_FAILURE, "",
       {"localGetS1SetupInfoS1SetupInfo|FAILED to get instances from /enb/cu-cell-list/cell/phy from datastore"}},
      {"sctp: nothing stored gives the defaults without socket interface", {}, readSctp, GBL::RESULT_SUCCESS,
       "if=eth0 port=36412 present=0 name=",
       {"localFillSctpSetupInfoenbSctpSocketInterface|FAILED to read  from datastore"}},
      {"sctp: a socket interface without its name is not present",
       {{"/enb-internal/sctp/enbSctpSocketInterface", {{"vlanId", "7"}}}}, readSctp, GBL::RESULT_SUCCESS,
       "if=eth0 port=36412 present=0 name=",
       {"localFillSctpSetupInfoenbSctpSocketInterface|FAILED to get interfaceName from keyset"}},
      {"sctp: socket interface present",
       {{"/enb-internal", {{"socket-interface", "eth1"}}},
        {"/enb-internal/sctp", {{"local-port", "36500"}}},
        {"/enb-internal/sctp/enbSctpSocketInterface", {{"interfaceName", "eth2"}}}},
       readSctp, GBL::RESULT_SUCCESS, "if=eth1 port=36500 present=1 name=eth2", {}},
      {"sctp: a port of 70000 fails", {{"/enb-internal/sctp", {{"local-port", "70000"}}}}, readSctp,
       GBL::RESULT_FAILURE, "",
       {"localFillSctpSetupInfosctpSetupInfo|Value 70000 of local-port does not fit its 16-bit field",
        "localFillSctpSetupInfosctpSetupInfo|FAILED to get local-port from keyset",
        "localGetSctpSetupInfoSctpSetupInfo|FAILED to fill the object"}},
      {"gtp: default port", {}, readGtp, GBL::RESULT_SUCCESS, "2152", {}},
      {"endpoint: absent leaves the caller's value", {{"/enb-internal/uplane-endpoint", {{"other", "x"}}}},
       readEndPoint, GBL::RESULT_FAILURE, "old",
       {"localFillUplaneInfoEndPointIpAddress|FAILED to get ip-address from keyset",
        "localGetUplaneInfoEndPointIpAddress|FAILED to fill the object"}},
      {"endpoint: a 65-character address does not fit",
       {{"/enb-internal/uplane-endpoint", {{"ip-address", std::string(65, '1')}}}}, readEndPoint, GBL::RESULT_FAILURE,
       "old",
       {"localFillUplaneInfoEndPointIpAddress|FAILED to get ip-address from keyset",
        "localGetUplaneInfoEndPointIpAddress|FAILED to fill the object"}},
      {"runtime: nothing stored gives every default", {}, readRuntime, GBL::RESULT_SUCCESS,
       "admin=1 op=1 rf=1 fixed=0 onePps=1 pps=0 s1ap=0", {}},
      {"runtime: a cell's state and the eNB-wide leaves",
       {{"/enb/cu-cell-list/cell[local-cell-id='1']/oam-state-management", {{"admin-state", "locked"}, {"rf-tx-status", "on-air"}}},
        {"/enb-internal/gnss-internal", {{"pps-state", "pps-good"}}},
        {"/enb/one-pps", {{"good-one-pps-required", "false"}}}},
       readRuntime, GBL::RESULT_SUCCESS, "admin=0 op=1 rf=0 fixed=0 onePps=0 pps=2 s1ap=0", {}},
      {"runtime: a bad PPS state leaves the fields before it in record order",
       {{"/enb/cu-cell-list/cell[local-cell-id='1']/oam-state-management", {{"admin-state", "locked"}, {"rf-tx-status", "on-air"}}},
        {"/enb-internal/gnss-internal", {{"pps-state", "pps-fine"}}},
        {"/enb/one-pps", {{"good-one-pps-required", "false"}}},
        {"/enb-internal/s1ap", {{"s1ap-state", "true"}}}},
       readRuntime, GBL::RESULT_FAILURE, "admin=0 op=1 rf=0 fixed=0 onePps=0 pps=0 s1ap=0",
       {"dd_DsOrvantaEnbInternal_pps_stateFromDatastore|Could not convert pps-fine to a enum valid value",
        "localFillRuntimeStatestate|FAILED to convert pps-fine from distributed datastore into a valid enum value",
        "localGetRuntimeStateState|FAILED to fill the object"}},
      {"gps: the altitude type is required",
       {{"/enb/gnss", {{"status", "available"}, {"latitude", "-1"}, {"longitude", "2"}, {"altitude", "3"}}},
        {"/enb-internal/gnss-internal", {{"pps-state", "pps-good"}}}},
       readGps, GBL::RESULT_FAILURE, "",
       {"localFillGpsCoordinategpsCoordinate|FAILED to get altitude-type from keyset",
        "localGetGpsCoordinateGpsCoordinate|FAILED to fill the object"}},
      {"gps: a latitude beyond 32 bits",
       {{"/enb/gnss", {{"status", "available"}, {"latitude", "-2147483649"}, {"longitude", "2"}, {"altitude", "3"}}},
        {"/enb-internal/gnss-internal", {{"altitude-type", "agl"}}}},
       readGps, GBL::RESULT_FAILURE, "",
       {"localFillGpsCoordinategpsCoordinate|Value -2147483649 of latitude does not fit its 32-bit field",
        "localFillGpsCoordinategpsCoordinate|FAILED to get latitude from keyset",
        "localGetGpsCoordinateGpsCoordinate|FAILED to fill the object"}},
      {"gps: a bad altitude type leaves the status set and the numbers zero",
       {{"/enb/gnss", {{"status", "available"}, {"latitude", "1000"}, {"longitude", "-2000"}, {"altitude", "30"}}},
        {"/enb-internal/gnss-internal", {{"altitude-type", "msl"}}}},
       readGps, GBL::RESULT_FAILURE, "1 0 0 0 0",
       {"dd_DsOrvantaInternalTypes_sas_height_typeFromDatastore|Could not convert msl to a enum valid value",
        "localFillGpsCoordinategpsCoordinate|FAILED to convert msl from distributed datastore into a valid enum value",
        "localGetGpsCoordinateGpsCoordinate|FAILED to fill the object"}},
      {"gps: every leaf",
       {{"/enb/gnss", {{"status", "available"}, {"latitude", "-2147483648"}, {"longitude", "2"}, {"altitude", "3"}}},
        {"/enb-internal/gnss-internal", {{"altitude-type", "invalid"}}}},
       readGps, GBL::RESULT_SUCCESS, "1 -2147483648 2 3 2", {}},
      {"eeprom: not stored", {}, readEeprom, GBL::RESULT_FAILURE, "",
       {"localGetEEPromDataEepromData|FAILED to get instances from /enb/hardware/manufacturing-info from datastore"}},
      {"eeprom: stored",
       {{"/enb/hardware/manufacturing-info", {{"product-class", "3"}, {"serial-number", "SN1"}, {"hardware-version", "B"}}}},
       readEeprom, GBL::RESULT_SUCCESS, "3 SN1 B", {}},
      {"eeprom: a serial number one character too long keeps its first 64",
       {{"/enb/hardware/manufacturing-info",
         {{"product-class", "3"}, {"serial-number", std::string(64, 'S') + "T"}, {"hardware-version", "B"}}}},
       readEeprom, GBL::RESULT_FAILURE, "0 " + std::string(64, 'S') + " ",
       {"localFillEEPromDataeepromData|FAILED to get serial-number from keyset",
        "localGetEEPromDataEepromData|FAILED to fill the object"}},
      {"trace: the optional containers absent, read twice",
       {{"/enb-internal/wireshark-logging", kWireshark}}, readTrace, GBL::RESULT_SUCCESS,
       "192.0.2.9 rrc=1:4000 fapi=0/0 stats=0/0",
       {"localFillLoggingConfigfapiLoggingConfig|FAILED to read  from datastore",
        "localFillLoggingConfigstatsLoggingConfig|FAILED to read  from datastore",
        "localFillLoggingConfigfapiLoggingConfig|FAILED to read  from datastore",
        "localFillLoggingConfigstatsLoggingConfig|FAILED to read  from datastore"}},
      {"trace: a FAPI filter without one flag is not present",
       {{"/enb-internal/wireshark-logging", kWireshark},
        {"/enb-internal/wireshark-logging/stats-logging-config", {{"interval", "60"}}},
        {"/enb-internal/fapi-logging", {{"hi-dci0-req", "true"}, {"harq-ind", "true"}, {"crc-ind", "true"}}}},
       readTrace, GBL::RESULT_SUCCESS, "192.0.2.9 rrc=1:4000 fapi=0/0 stats=1/60",
       {"localFillLoggingConfigfapiLoggingConfig|FAILED to get rach-ind from keyset",
        "localFillLoggingConfigfapiLoggingConfig|FAILED to get rach-ind from keyset"}},
      {"trace: statistics present",
       {{"/enb-internal/wireshark-logging", kWireshark},
        {"/enb-internal/wireshark-logging/stats-logging-config", {{"interval", "60"}}},
        {"/enb-internal/fapi-logging",
         {{"hi-dci0-req", "false"}, {"harq-ind", "false"}, {"crc-ind", "false"}, {"rach-ind", "false"},
          {"rx-sr-ind", "false"}, {"rx-cqi-ind", "false"}, {"vs-srs-ind", "false"}, {"downlink", "true"},
          {"uplink", "false"}, {"system-information", "false"}}}},
       readTrace, GBL::RESULT_SUCCESS, "192.0.2.9 rrc=1:4000 fapi=1/1 stats=1/60", {}},
      {"remote management: nothing stored", {}, readRemote, GBL::RESULT_SUCCESS,
       "type=2 acs=0 socket=1:eth0 user=0 local=eth0:5000",
       {"localFillRemoteManagementConfigremoteManagementUserInfo|FAILED to read  from datastore",
        "localFillRemoteManagementConfigremoteManagementUserInfo|FAILED to read  from datastore"}},
      {"remote management: stored without the user information leaf",
       {{"/enb-internal", {{"socket-interface", "eth0"}}}}, readRemote, GBL::RESULT_SUCCESS,
       "type=2 acs=0 socket=1:eth0 user=0 local=eth0:5000",
       {"localFillRemoteManagementConfigremoteManagementUserInfo|FAILED to get non-existing-leaf-to-mimic-optional-struct from keyset",
        "localFillRemoteManagementConfigremoteManagementUserInfo|FAILED to get non-existing-leaf-to-mimic-optional-struct from keyset"}},
      {"enb state: the ACS list is not doubled by the second reading",
       {{"/enb-internal/acs-list/acs[url='http://a']", {{"url", "http://a"}}},
        {"/enb-internal/acs-list/acs[url='http://b']", {{"url", "http://b"}}}},
       readEnbState, GBL::RESULT_SUCCESS, "admin=1 urls=2 http://a http://b", {}},
      {"band: band-48", {{"/enb/cu-cell-list/cell[local-cell-id='1']/rf", {{"frequency-band-indicator", "band-48"}}}},
       readBand, GBL::RESULT_SUCCESS, "8", {}},
  };
}

class ReadTables : public rectest::RecordsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTables, FixtureGivesRecordAndWarnings) {
  const ReadCase& c = GetParam();
  for (const auto& s : c.seeds) seed(s.path, s.leaves);
  log_.clear();
  std::string fields;
  EXPECT_EQ(c.read(fields), c.result);
  if (!c.fields.empty()) {
    EXPECT_EQ(fields, c.fields);
  }
  EXPECT_EQ(storeLines(), c.warnings);
}

// A single value read whole is handed to the caller through the common memory fill (its
// entry line names the caller's variable); a failed read leaves the variable alone.
TEST_F(ReadTables, AStartTypeReadWholeClearsTheCallersValueFirst) {
  log_.enable(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG);
  GBL::DsOrvantaEnbInternal_start_type_e v = GBL::DsOrvantaEnbInternal_start_type_sw_restore;
  char enter[96];
  std::snprintf(enter, sizeof enter, "|cmnMemSet|mem = %p, value = 0, size = %zu", static_cast<void*>(&v), sizeof v);
  log_.clear();
  EXPECT_EQ(distributed_GeneralConfig_getStartType(v, nullptr), GBL::RESULT_FAILURE);
  EXPECT_EQ(log_.count(enter), 0) << log_.text();
  seed("/enb-internal/start-restart", {{"start-type", "restart"}});
  log_.clear();
  EXPECT_EQ(distributed_GeneralConfig_getStartType(v, nullptr), GBL::RESULT_SUCCESS);
  EXPECT_EQ(v, GBL::DsOrvantaEnbInternal_start_type_restart);
  EXPECT_EQ(log_.count(enter), 1) << log_.text();
}

INSTANTIATE_TEST_SUITE_P(Records, ReadTables, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ReadCase>& param) {
                           std::string n;
                           for (const char* p = param.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

}  // namespace

namespace {

class LevelSource : public rectest::RecordsTest {};

TEST_F(LevelSource, TheLoggingServiceLoadsItsLevelsFromTheLoggerList) {
  seed("/enb-internal/common/logging[id='frm-datastore']", {{"id", "frm-datastore"}, {"severity", "debug"}});
  seed("/enb-internal/common/logging[id='appl-gps-ctrlr']", {{"id", "appl-gps-ctrlr"}, {"severity", "critical"}});
  auto* logging = LoggingUtils::LoggingUtilsInterface::get().getBase();
  logging->setLogLevel(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING);
  logging->setLogLevel(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_WARNING);
  DatastoreGen::registerLoggerListLevelSource();  // already done before main; again is harmless
  logging->loadLogLevels();
  EXPECT_EQ(logging->getLogLevel(LoggingUtils::LOG_FRM_STORE), LoggingUtils::levelFromDatastoreSeverity(7));
  EXPECT_EQ(logging->getLogLevel(LoggingUtils::LOG_APPL_GPS), LoggingUtils::levelFromDatastoreSeverity(2));
  EXPECT_EQ(LoggingUtils::loggingIdFromDatastore(2), LoggingUtils::LOG_FRM_STORE);
}

}  // namespace
