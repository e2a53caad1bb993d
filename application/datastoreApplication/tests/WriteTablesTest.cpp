// Writers against a real Redis: write -> read round trips of every record, presence flags,
// list capacity, failures that must write nothing, single-leaf writes, an unreachable
// datastore and instance namespaces.

#include <algorithm>
#include <cstring>
#include <functional>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalNetconfConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class Writers : public rectest::RecordsTest {
 protected:
  // Every key of the test namespace.
  std::vector<std::string> testKeys() { return raw_->keys("test::*"); }
};

// Writes `in`, reads it back into a record full of 0xAA bytes, and compares the bytes.
template <class Rec>
void roundTrip(const char* what, const Rec& in, const std::function<GBL::CmnResult(const Rec&)>& write,
               const std::function<GBL::CmnResult(Rec&)>& read, const std::function<std::string()>& lines) {
  SCOPED_TRACE(what);
  ASSERT_EQ(write(in), RESULT_SUCCESS);
  auto out = std::make_unique<Rec>();
  std::memset(static_cast<void*>(out.get()), 0xAA, sizeof(Rec));
  ASSERT_EQ(read(*out), RESULT_SUCCESS) << lines();
  EXPECT_EQ(std::memcmp(static_cast<const void*>(&in), static_cast<const void*>(out.get()), sizeof(Rec)), 0);
}

template <class Rec>
std::unique_ptr<Rec> zeroed() {
  auto r = std::make_unique<Rec>();
  std::memset(static_cast<void*>(r.get()), 0, sizeof(Rec));
  return r;
}

TEST_F(Writers, EveryRecordReadsBackWhatWasWritten) {
  const auto dumpLines = [this] {
    std::string all;
    for (const auto& l : storeLines()) all += l + "\n";
    return all;
  };
  auto gc = zeroed<GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig>();
  gc->startType = GBL::DsOrvantaEnbInternal_start_type_sw_restore;
  gc->guardTimeoutCon = 200;
  gc->handinEnabled = true;
  gc->erabRemoveEnabled = GBL::DsOrvantaEnbInternal_erab_remove_enabled_removeERAB;
  gc->mocnEnabled = true;
  gc->timerS1RelocOverall = 33;
  gc->ueInactivityTime = 65535;
  roundTrip<GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig>(
      "general", *gc, [](auto& r) { return distributed_GeneralConfigSetGeneralConfig(r, nullptr); },
      [](auto& r) { return distributed_GeneralConfigGetGeneralConfig(r, nullptr); }, dumpLines);

  auto platform = zeroed<GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig>();
  platform->platformType = GBL::DsOrvantaEnbInternal_platform_type_tarvok_non_eeprom;
  platform->numberOfSectors = 2;
  roundTrip<GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig>(
      "platform", *platform, [](auto& r) { return distributed_GeneralConfigSetPlatformConfig(r, nullptr); },
      [](auto& r) { return distributed_GeneralConfigGetPlatformConfig(r, nullptr); }, dumpLines);

  auto cbrs = zeroed<GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled>();
  cbrs->enabled = true;
  roundTrip<GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled>(
      "cbrs", *cbrs, [](auto& r) { return distributed_GeneralConfigSetCbrsEnabled(r, 3, nullptr); },
      [](auto& r) { return distributed_GeneralConfigGetCbrsEnabled(r, 3, nullptr); }, dumpLines);

  auto trace = zeroed<GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig>();
  std::strcpy(trace->traceIpAddress, "192.0.2.7");
  trace->rrcLoggingEnabled = true;
  trace->rrcLoggingPort = 9999;
  trace->statsLoggingPort = 65535;
  trace->fapiLoggingConfig.crcInd = true;
  trace->fapiLoggingConfig.systemInformation = true;
  trace->fapiLoggingConfigPresent = true;
  roundTrip<GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig>(
      "trace", *trace, [](auto& r) { return distributed_WiresharkSetLoggingConfig(r, nullptr); },
      [](auto& r) { return distributed_WiresharkGetLoggingConfig(r, nullptr); }, dumpLines);

  auto eeprom = zeroed<GBL::_DsOrvantaEnb_EEPromData_EepromData>();
  eeprom->productClass = 255;
  std::memset(eeprom->serialNumber, 'S', 64);
  std::strcpy(eeprom->hardwareVersion, "rev B");
  roundTrip<GBL::_DsOrvantaEnb_EEPromData_EepromData>(
      "eeprom", *eeprom, [](auto& r) { return distributed_EEPromSetEEPromData(r, nullptr); },
      [](auto& r) { return distributed_EEPromGetEEPromData(r, nullptr); }, dumpLines);

  auto state = zeroed<GBL::_DsOrvantaEnb_RuntimeState_State>();
  state->adminState = GBL::DsOrvantaGeneralTypes_admin_state_locked;
  state->opState = GBL::DsOrvantaGeneralTypes_op_state_enabled;
  state->rfTxStatus = GBL::DsOrvantaGeneralTypes_rf_tx_status_on_air;
  state->goodOnePpsRequired = false;
  state->ppsState = GBL::DsOrvantaEnbInternal_pps_state_pps_good;
  state->s1apState = true;
  roundTrip<GBL::_DsOrvantaEnb_RuntimeState_State>(
      "runtime", *state, [](auto& r) { return distributed_RuntimeStatusSetRuntimeState(r, 2, nullptr); },
      [](auto& r) { return distributed_RuntimeStatusGetRuntimeState(r, 2, nullptr); }, dumpLines);

  auto gps = zeroed<GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate>();
  gps->status = GBL::DsOrvantaGnss_location_status_available;
  gps->latitude = -2147483647 - 1;
  gps->longitude = 2147483647;
  gps->altitude = -12;
  gps->altitudeType = GBL::DsOrvantaInternalTypes_sas_height_type_amsl;
  roundTrip<GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate>(
      "gps", *gps, [](auto& r) { return distributed_GPSDataSetGpsCoordinate(r, nullptr); },
      [](auto& r) { return distributed_GPSDataGetGpsCoordinate(r, nullptr); }, dumpLines);

  auto loggers = zeroed<GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList>();
  loggers->count = 3;
  loggers->logger[0] = {GBL::DsOrvantaInternalTypes_ds_internal_logging_id_frm_datastore,
                        GBL::DsOrvantaInternalTypes_ds_internal_logging_severity_debug};
  loggers->logger[1] = {static_cast<GBL::DsOrvantaInternalTypes_ds_internal_logging_id_e>(60),
                        GBL::DsOrvantaInternalTypes_ds_internal_logging_severity_emergency};
  loggers->logger[2] = {GBL::DsOrvantaInternalTypes_ds_internal_logging_id_frm_common,
                        GBL::DsOrvantaInternalTypes_ds_internal_logging_severity_info};
  roundTrip<GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList>(
      "loggers", *loggers, [](auto& r) { return distributed_LoggingLoggersSet(r, nullptr); },
      [](auto& r) { return distributed_LoggingLoggersGet(r, nullptr); }, dumpLines);

  auto rm = zeroed<GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig>();
  rm->remoteManagementType = GBL::DsOrvantaEnbInternal_remote_management_type_tr_069;
  rm->acsAddressList.count = 2;
  std::strcpy(rm->acsAddressList.url[0].url, "https://acs.example/a");
  std::strcpy(rm->acsAddressList.url[1].url, "https://acs.example/b");
  std::strcpy(rm->remoteManagementAcsSocketInterface.socketInterface, "eth0");
  rm->remoteManagementAcsSocketInterfacePresent = true;
  rm->remoteManagementUserInfo.nonExistingLeafToMimicOptionalStruct = true;
  rm->remoteManagementUserInfoPresent = true;
  std::strcpy(rm->localInterface, "eth0");
  rm->localPort = 5000;
  roundTrip<GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig>(
      "remote management", *rm,
      [](auto& r) { return distributed_RemoteManagementConfigSetRemoteManagementConfig(r, nullptr); },
      [](auto& r) { return distributed_RemoteManagementConfigGetRemoteManagementConfig(r, nullptr); }, dumpLines);

  auto enbState = zeroed<GBL::_DsOrvantaEnb_EnbState_EnbState>();
  enbState->adminState = GBL::DsOrvantaGeneralTypes_admin_state_unlocked;
  enbState->opState = GBL::DsOrvantaGeneralTypes_op_state_disabled;
  enbState->mmeIpaddressListEnbConfig.count = 2;  // the two ACS elements written above
  std::strcpy(enbState->mmeIpaddressListEnbConfig.url[0].url, "https://acs.example/a");
  std::strcpy(enbState->mmeIpaddressListEnbConfig.url[1].url, "https://acs.example/b");
  roundTrip<GBL::_DsOrvantaEnb_EnbState_EnbState>(
      "enb state", *enbState, [](auto& r) { return distributed_RemoteManagementConfigSetEnbState(r, 4, nullptr); },
      [](auto& r) { return distributed_RemoteManagementConfigGetEnbState(r, 4, nullptr); }, dumpLines);

  raw_->flush();  // the cells made by the records above would be read too
  auto cells = zeroed<GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList>();
  cells->count = 2;
  cells->cellIDList[0].localCellId = 1;
  cells->cellIDList[1].localCellId = 4294967295u;
  roundTrip<GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList>(
      "cell ids", *cells, [](auto& r) { return distributed_S1ConfigSetAvailableCellIds(r, nullptr); },
      [](auto& r) { return distributed_S1ConfigGetAvailableCellIds(r, nullptr); }, dumpLines);

  auto gtp = zeroed<GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo>();
  gtp->serverPort = 2153;
  roundTrip<GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo>(
      "gtp", *gtp, [](auto& r) { return distributed_S1ConfigSetGtpSetupInfo(r, nullptr); },
      [](auto& r) { return distributed_S1ConfigGetGtpSetupInfo(r, nullptr); }, dumpLines);

  auto mme = zeroed<GBL::_DsOrvantaEnb_MMESet_MmeSet>();
  std::strcpy(mme->mmeSetId, "DEFAULT_MME_SET");
  mme->mmeList.count = 2;
  std::strcpy(mme->mmeList.mmeList[0].mmeId, "m1");
  std::strcpy(mme->mmeList.mmeList[0].ipAddress.address, "10.1.1.1");
  mme->mmeList.mmeList[0].port = 36412;
  mme->mmeList.mmeList[0].inStreams = 2;
  mme->mmeList.mmeList[0].outStreams = 3;
  std::strcpy(mme->mmeList.mmeList[1].mmeId, "m2");
  std::strcpy(mme->mmeList.mmeList[1].ipAddress.address, "fd00::2");
  mme->mmeList.mmeList[1].port = 1;
  GBL::DsOrvantaGeneralTypes_Item_id setId{};
  std::strcpy(setId.id, "DEFAULT_MME_SET");
  roundTrip<GBL::_DsOrvantaEnb_MMESet_MmeSet>(
      "mme set", *mme, [&](auto& r) { return distributed_S1ConfigSetMMESet(r, setId, nullptr); },
      [&](auto& r) { return distributed_S1ConfigGetMMESet(r, setId, nullptr); }, dumpLines);

  auto s1 = zeroed<GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo>();
  s1->accessMode = GBL::DsOrvantaEnb_access_mode_hybrid;
  s1->trackingAreaCode = 65535;
  s1->defaultPagingCycle = GBL::DsOrvantaEnb_default_paging_cycle_256;
  std::memset(s1->enbName, 'n', 512);
  s1->enbIdType = GBL::DsOrvantaLteTypes_enb_id_type_home;
  s1->physicalCellId = 503;
  s1->timeToWait = GBL::DsOrvantaEnbInternal_time_to_wait_60;
  s1->csgIdentity = 4294967295u;
  s1->globalEnodebId.enbId = 268435455;
  s1->globalEnodebId.plmnIdentityList.count = 1;
  std::strcpy(s1->globalEnodebId.plmnIdentityList.plmnIdentityList[0].plmnId, "310410");
  std::strcpy(s1->globalEnodebId.plmnIdentityList.plmnIdentityList[0].mmeSet, "DEFAULT_MME_SET");
  roundTrip<GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo>(
      "s1 setup", *s1, [](auto& r) { return distributed_S1ConfigSetS1SetupInfo(r, 7, nullptr); },
      [](auto& r) { return distributed_S1ConfigGetS1SetupInfo(r, 7, nullptr); }, dumpLines);

  auto sctp = zeroed<GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo>();
  std::strcpy(sctp->socketInterface, "eth3");
  std::strcpy(sctp->enbSctpSocketInterface.interfaceName, "lo");
  sctp->enbSctpSocketInterfacePresent = true;
  sctp->localPort = 36413;
  roundTrip<GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo>(
      "sctp", *sctp, [](auto& r) { return distributed_S1ConfigSetSctpSetupInfo(r, nullptr); },
      [](auto& r) { return distributed_S1ConfigGetSctpSetupInfo(r, nullptr); }, dumpLines);

  auto band = zeroed<GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo>();
  band->frequencyBandIndicator = GBL::DsOrvantaLteTypes_lte_frequency_band_band_42;
  roundTrip<GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo>(
      "band", *band, [](auto& r) { return distributed_S1ConfigSetS1ConfigInfo(r, 7, nullptr); },
      [](auto& r) { return distributed_S1ConfigGetS1ConfigInfo(r, 7, nullptr); }, dumpLines);
}

TEST_F(Writers, SingleLeavesReadBackAndKeepTheEntitysOtherFields) {
  seed("/enb-internal/start-restart", {{"start-type", "factory"}, {"sib1-value-tag", "3"}});
  ASSERT_EQ(distributed_GeneralConfig_setStartType(GBL::DsOrvantaEnbInternal_start_type_restart, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb-internal/start-restart"),
            (std::map<std::string, std::string>{{"start-type", "restart"}, {"sib1-value-tag", "3"}}));

  ASSERT_EQ(distributed_RuntimeStatus_setOpState(GBL::DsOrvantaGeneralTypes_op_state_enabled, 5, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(distributed_RuntimeStatus_setS1apState(true, 5, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(distributed_RuntimeStatus_setGpsState(GBL::DsOrvantaEnbInternal_pps_state_pps_bad, 5, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb/cu-cell-list/cell[local-cell-id='5']/oam-state-management"),
            (std::map<std::string, std::string>{{"op-state", "enabled"}}));
  GBL::_DsOrvantaEnb_RuntimeState_State state{};
  ASSERT_EQ(distributed_RuntimeStatusGetRuntimeState(state, 5, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(state.adminState, GBL::DsOrvantaGeneralTypes_admin_state_unlocked);  // default
  EXPECT_EQ(state.opState, GBL::DsOrvantaGeneralTypes_op_state_enabled);
  EXPECT_EQ(state.ppsState, GBL::DsOrvantaEnbInternal_pps_state_pps_bad);
  EXPECT_TRUE(state.s1apState);
  EXPECT_TRUE(state.goodOnePpsRequired);  // default
  bool s1ap = false;
  ASSERT_EQ(distributed_RuntimeStatus_getS1apState(s1ap, 5, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(s1ap);

  GBL::DsOrvantaGnss_location_status_e status = GBL::DsOrvantaGnss_location_status_available;
  EXPECT_EQ(distributed_GPSData_getLocStatus(status, nullptr), RESULT_FAILURE);  // "/enb/gnss" not stored
  EXPECT_EQ(status, GBL::DsOrvantaGnss_location_status_available);
  ASSERT_EQ(distributed_GPSData_setLocStatus(GBL::DsOrvantaGnss_location_status_not_yet_available, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb/gnss"), (std::map<std::string, std::string>{{"status", "not-yet-available"}}));
  ASSERT_EQ(distributed_GPSData_getLocStatus(status, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(status, GBL::DsOrvantaGnss_location_status_not_yet_available);

  GBL::DsOrvantaGeneralTypes_Ip_address address{};
  std::strcpy(address.address, "198.51.100.4");
  ASSERT_EQ(distributed_S1Config_setEndPointIpAddress(address, nullptr), RESULT_SUCCESS);
  GBL::_DsOrvantaEnb_UplaneInfo_EndPoint endPoint{};
  ASSERT_EQ(distributed_S1ConfigGetUplaneInfo(endPoint, nullptr), RESULT_SUCCESS);
  EXPECT_STREQ(endPoint.ipAddress.address, "198.51.100.4");
}

TEST_F(Writers, AbsentOptionalSubRecordsAreNotWritten) {
  GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo sctp{};
  std::strcpy(sctp.socketInterface, "eth0");
  sctp.localPort = 36412;
  std::strcpy(sctp.enbSctpSocketInterface.interfaceName, "stale");  // not present: must not be written
  ASSERT_EQ(distributed_S1ConfigSetSctpSetupInfo(sctp, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(stored("/enb-internal/sctp/enbSctpSocketInterface").empty());
  EXPECT_EQ(stored("/enb-internal/sctp"), (std::map<std::string, std::string>{{"local-port", "36412"}}));

  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig trace{};
  trace.statsLoggingConfig.interval = 15;
  trace.statsLoggingConfigPresent = true;
  ASSERT_EQ(distributed_WiresharkSetLoggingConfig(trace, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(stored("/enb-internal/fapi-logging").empty());
  EXPECT_EQ(stored("/enb-internal/wireshark-logging/stats-logging-config"),
            (std::map<std::string, std::string>{{"interval", "15"}}));
  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig back{};
  ASSERT_EQ(distributed_WiresharkGetLoggingConfig(back, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(back.fapiLoggingConfigPresent);
  EXPECT_TRUE(back.statsLoggingConfigPresent);
  EXPECT_EQ(back.statsLoggingConfig.interval, 15);

  GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig rm{};
  rm.remoteManagementType = GBL::DsOrvantaEnbInternal_remote_management_type_none;
  ASSERT_EQ(distributed_RemoteManagementConfigSetRemoteManagementConfig(rm, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb-internal").count("non-existing-leaf-to-mimic-optional-struct"), 0u);  // no user info
}

TEST_F(Writers, FailuresWriteNothing) {
  struct Case {
    const char* name;
    std::function<GBL::CmnResult()> write;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"an enumeration without literal in the second container",
       [] {
         GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig gc{};
         gc.startType = static_cast<GBL::DsOrvantaEnbInternal_start_type_e>(7);
         return distributed_GeneralConfigSetGeneralConfig(gc, nullptr);
       },
       {"dd_DsOrvantaEnbInternal_start_typeToDatastore|Unmatched enum value detected", "localUpdateGeneralConfig|FAILED to convert enum to string"}},
      {"a list count above its capacity",
       [] {
         auto mme = zeroed<GBL::_DsOrvantaEnb_MMESet_MmeSet>();
         std::strcpy(mme->mmeSetId, "S");
         mme->mmeList.count = 7;
         for (int i = 0; i < 6; ++i) std::snprintf(mme->mmeList.mmeList[i].mmeId, 65, "m%d", i);
         GBL::DsOrvantaGeneralTypes_Item_id id{};
         std::strcpy(id.id, "S");
         return distributed_S1ConfigSetMMESet(*mme, id, nullptr);
       },
       {"localUpdateMmeList|List count 7 exceeds the capacity 6 of /enb/mme-set-list/mme-set/mme-list/mme",
        "localUpdateMmeSet|FAILED to set substructure"}},
      {"a list key that would address another element",
       [] {
         auto s1 = zeroed<GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo>();
         std::strcpy(s1->enbName, "x");
         s1->globalEnodebId.plmnIdentityList.count = 1;
         std::strcpy(s1->globalEnodebId.plmnIdentityList.plmnIdentityList[0].plmnId, "1']/../x['");
         return distributed_S1ConfigSetS1SetupInfo(*s1, 1, nullptr);
       },
       {"localUpdatePlmnIdentityList|FAILED to write instanceId for "
        "/enb/cu-cell-list/cell[local-cell-id=cellId]/served-plmn-list/served-plmn",
        "localUpdateGlobalEnodebId|FAILED to set substructure", "localUpdateS1SetupInfo|FAILED to set substructure"}},
      {"an ACS address that would address another element, under the list update",
       [] {
         auto state = zeroed<GBL::_DsOrvantaEnb_EnbState_EnbState>();
         state->mmeIpaddressListEnbConfig.count = 1;
         std::strcpy(state->mmeIpaddressListEnbConfig.url[0].url, "a']/../x['");
         return distributed_RemoteManagementConfigSetEnbState(*state, 1, nullptr);
       },
       {"localUpdateMmeIpaddressListEnbConfig|FAILED to write instanceId for /enb-internal/acs-list/acs",
        "localUpdateEnbState|FAILED to set substructure"}},
      {"a text not terminated within its field",
       [] {
         GBL::_DsOrvantaEnb_EEPromData_EepromData e{};
         std::memset(e.serialNumber, 'x', sizeof e.serialNumber);
         return distributed_EEPromSetEEPromData(e, nullptr);
       },
       {"localUpdateEepromData|FAILED to char* serial-number for distributed datastore"}},
      {"an instance of 37 characters",
       [] {
         GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig p{};
         return distributed_GeneralConfigSetPlatformConfig(p, std::string(37, 'a').c_str());
       },
       {"distributed_GeneralConfigSetPlatformConfig|Could not get instanceId from bootstrap"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_EQ(c.write(), RESULT_FAILURE);
    EXPECT_EQ(storeLines(), c.warnings);
    EXPECT_TRUE(testKeys().empty());
  }
}

// A store that fails at the sixth of seven containers (a key of another type in its way)
// writes none of them: the earlier containers are not left behind, nor their entities.
TEST_F(Writers, AWriteFailingHalfWayLeavesNothingWritten) {
  seed("/enb/oam-state-management", {{"persist-admin-state", "false"}});  // an existing container stays as it was
  raw_->run({"SET", "test::/enb/s1-hand-out", "in the way"});
  const auto keysBefore = testKeys();
  const auto counterBefore = raw_->get("__ENTITIES");
  auto gc = zeroed<GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig>();
  gc->startType = GBL::DsOrvantaEnbInternal_start_type_sw_restore;
  gc->persistAdminState = true;
  log_.clear();
  EXPECT_EQ(distributed_GeneralConfigSetGeneralConfig(*gc, nullptr), RESULT_FAILURE);
  EXPECT_EQ(storeLines(), (std::vector<std::string>{
                              "localStoreGeneralConfigS1HandOut|Could not verify existence for writable path "
                              "/enb/s1-hand-out from datastore",
                              "localUpdateGeneralConfig|Failed to store s1-hand-out into datastore"}));
  EXPECT_EQ(testKeys(), keysBefore);
  EXPECT_EQ(raw_->get("__ENTITIES"), counterBefore);
  EXPECT_EQ(stored("/enb/oam-state-management"), (std::map<std::string, std::string>{{"persist-admin-state", "false"}}));
  // Once the way is clear the same write stores every container.
  raw_->run({"DEL", "test::/enb/s1-hand-out"});
  ASSERT_EQ(distributed_GeneralConfigSetGeneralConfig(*gc, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb/oam-state-management"), (std::map<std::string, std::string>{{"persist-admin-state", "true"}}));
  EXPECT_EQ(stored("/enb/s1-hand-out").size(), 3u);
}

TEST_F(Writers, S1SetupIsWrittenInItsOrder) {
  auto s1 = zeroed<GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo>();
  std::strcpy(s1->enbName, "x");
  s1->globalEnodebId.plmnIdentityList.count = 1;
  std::strcpy(s1->globalEnodebId.plmnIdentityList.plmnIdentityList[0].plmnId, "00101");
  std::strcpy(s1->globalEnodebId.plmnIdentityList.plmnIdentityList[0].mmeSet, "M");
  ASSERT_EQ(distributed_S1ConfigSetS1SetupInfo(*s1, 1, nullptr), RESULT_SUCCESS);
  // Entities are numbered in creation order: "/enb", the global eNB identity, the cell's
  // served PLMN (with the elements above it), then the timers.
  const auto keys = testKeys();
  for (const char* k : {"test::enb##1", "test::global-enb-id##2", "test::served-plmn##6", "test::timers##8"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
  }
  EXPECT_EQ(stored("/enb/global-enb-id"), (std::map<std::string, std::string>{{"enb-id", "0"}, {"enb-id-type", "macro"}}));
}

TEST_F(Writers, ListElementsWrittenTwiceStayOneElement) {
  auto cells = zeroed<GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList>();
  cells->count = 2;
  cells->cellIDList[0].localCellId = 9;
  cells->cellIDList[1].localCellId = 9;
  ASSERT_EQ(distributed_S1ConfigSetAvailableCellIds(*cells, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(distributed_S1ConfigSetAvailableCellIds(*cells, nullptr), RESULT_SUCCESS);
  auto back = zeroed<GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList>();
  ASSERT_EQ(distributed_S1ConfigGetAvailableCellIds(*back, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(back->count, 1);
  EXPECT_EQ(back->cellIDList[0].localCellId, 9u);
}

TEST_F(Writers, ListsReadAtMostTheirCapacity) {
  for (int i = 0; i < 9; ++i) {
    const std::string id = std::to_string(100 + i);
    seed("/enb/cu-cell-list/cell[local-cell-id='" + id + "']", {{"local-cell-id", id}});
  }
  auto cells = zeroed<GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList>();
  ASSERT_EQ(distributed_S1ConfigGetAvailableCellIds(*cells, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(cells->count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cells->cellIDList[i].localCellId, 100u + i);  // stored order
}

TEST_F(Writers, RecordsOfOneNamespaceAreNotSeenFromAnother) {
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig p{};
  p.platformType = GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx;
  p.numberOfSectors = 3;
  ASSERT_EQ(distributed_GeneralConfigSetPlatformConfig(p, "enb-a"), RESULT_SUCCESS);
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig back{};
  EXPECT_EQ(distributed_GeneralConfigGetPlatformConfig(back, "enb-b"), RESULT_FAILURE);
  EXPECT_EQ(distributed_GeneralConfigGetPlatformConfig(back, nullptr), RESULT_FAILURE);  // "test"
  ASSERT_EQ(distributed_GeneralConfigGetPlatformConfig(back, "enb-a"), RESULT_SUCCESS);
  EXPECT_EQ(back.numberOfSectors, 3);

  // An instance that cannot be had leaves the record untouched.
  back.numberOfSectors = 42;
  log_.clear();
  EXPECT_EQ(distributed_GeneralConfigGetPlatformConfig(back, std::string(37, 'a').c_str()), RESULT_FAILURE);
  EXPECT_EQ(back.numberOfSectors, 42);
  EXPECT_EQ(storeLines(),
            std::vector<std::string>{"distributed_GeneralConfigGetPlatformConfig|Could not get instanceId from bootstrap"});
}

TEST_F(Writers, InformInformationIsFixedAndWritesNothing) {
  GBL::_DsOrvantaEnb_InformInfo_InformInfo info{};
  ASSERT_EQ(distributed_RemoteManagementConfigGetInformInfo(info, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(info.fixedNumber1, 1);
  EXPECT_EQ(info.fixedNumber2, 5);
  EXPECT_STREQ(info.deviceId.manufacturer, "ORVANTA");
  EXPECT_STREQ(info.deviceId.oui, "42D9C5");
  EXPECT_STREQ(info.parameters.description, "An enb running on Redis");
  EXPECT_STREQ(info.parameters.parameterKey, "ParameterKey");
  EXPECT_EQ(distributed_RemoteManagementConfigSetInformInfo(info, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(testKeys().empty());
}

// The NETCONF server's time-outs are fixed: read through the facade, nothing written; an
// instance that cannot be had fails and leaves the record as it was.
TEST_F(Writers, NetconfSettingsAreFixed) {
  GBL::_DsOrvantaEnbInternal_NetconfConfig_NetConfConfig settings{};
  ASSERT_EQ(DDOrvantaEnbInternalNetconfConfigInterface::get().getBase()->getNetconfConfig(settings, nullptr),
            RESULT_SUCCESS);
  EXPECT_EQ(settings.sessionIdleTimeout, 600);
  EXPECT_EQ(settings.helloMessageTimeout, 20);
  EXPECT_EQ(distributed_NetconfConfigSetNetconfConfig(settings, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(testKeys().empty());
  settings.helloMessageTimeout = 7;
  log_.clear();
  EXPECT_EQ(distributed_NetconfConfigGetNetconfConfig(settings, std::string(37, 'a').c_str()), RESULT_FAILURE);
  EXPECT_EQ(settings.helloMessageTimeout, 7);
  EXPECT_EQ(storeLines(),
            std::vector<std::string>{"distributed_NetconfConfigGetNetconfConfig|Could not get instanceId from bootstrap"});
}

TEST_F(Writers, AnUnreachableDatastoreFailsReadsAndWrites) {
  enbtest::RedisServer gone;
  ASSERT_TRUE(gone.start()) << gone.lastError();
  const int port = gone.port();
  ASSERT_TRUE(gone.stop());
  pointAt(port, 300);
  log_.clear();
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig gc{};
  EXPECT_EQ(distributed_GeneralConfigGetGeneralConfig(gc, nullptr), RESULT_FAILURE);
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig p{};
  EXPECT_EQ(distributed_GeneralConfigSetPlatformConfig(p, nullptr), RESULT_FAILURE);
  GBL::_DsOrvantaEnb_RuntimeState_State state{};  // the first container stored is the GNSS receiver's
  EXPECT_EQ(distributed_RuntimeStatusSetRuntimeState(state, 1, nullptr), RESULT_FAILURE);
  GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate gps{};  // the altitude type is stored before the position
  EXPECT_EQ(distributed_GPSDataSetGpsCoordinate(gps, nullptr), RESULT_FAILURE);
  EXPECT_EQ(storeLines(),
            (std::vector<std::string>{
                "localGetGeneralConfigGeneralConfig|FAILED to get instances from /enb-internal/feature-flags from datastore",
                "localStorePlatformConfigPlatform|Could not verify existence for writable path /enb-internal/platform from datastore",
                "localUpdatePlatformConfig|Failed to store platform into datastore",
                "localStoreRuntimeStateGnssInternal|Could not verify existence for writable path "
                "/enb-internal/gnss-internal from datastore",
                "localUpdateState|Failed to store gnss-internal into datastore",
                "localStoreGpsCoordinateGnssInternal|Could not verify existence for writable path "
                "/enb-internal/gnss-internal from datastore",
                "localUpdateGpsCoordinate|Failed to store gnss-internal into datastore"}));
}

}  // namespace
