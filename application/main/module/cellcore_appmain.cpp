// appmain: the start-up sequence of cellcore, platform selection, the layer-2 beacon and
// the module table.

#include <cstdio>
#include <cstring>

#include "application/beacon/Beacon.h"
#include "framework/bootstrap/Bootstrap.h"
#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/environment/Environment.h"
#include "application/gpsController/GpsController.h"
#include "application/ledController/LedController.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/main/CellcoreMain.h"
#include "application/platform/Platform.h"
#include "application/proxy/ProxyRPC.h"
#include "application/pubsubApplication/Pubsub.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "framework/common/LoggingUtils.h"
#include "framework/datastore/enums/DsEnums.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/socket/SocketInterface.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/SysUtil.h"

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_MAIN;

// ---- module table (each later module adds its row) ----
GBL::SchChannelTable reactor3Channels[] = {
    {GBL::ChannelId_stacksRrc, StackRrcUser::stackrrcInit, StackRrcUser::stackrrcCleanup, StackRrcUser::stackrrcHandler},
    {GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
     StackRrcUser::stackrrcLowerHandler},
    {GBL::ChannelId_stackUplane, StackUplaneUser::psrelayInit, StackUplaneUser::psrelayCleanup,
     StackUplaneUser::psrelayHandler},
    {GBL::ChannelId_gpsController, GpsController::gpsControllerInit, GpsController::gpsControllerCleanup,
     GpsController::gpsControllerHandler},
    {GBL::ChannelId_ledController, LedController::ledControllerInit, LedController::ledControllerCleanup,
     LedController::ledControllerHandler},
    {GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::lifecycleInit, LifecycleMgmt::lifecycleCleanup,
     LifecycleMgmt::lifecycleMessageHandler},
    {GBL::ChannelId_pubsub, Pubsub::pubsubInit, Pubsub::pubsubCleanup, Pubsub::pubsubHandler},
    {GBL::ChannelId_end, nullptr, nullptr, nullptr},
};
GBL::SchChannelTable reactor4Channels[] = {
    {GBL::ChannelId_environment, Environment::environmentInit, Environment::environmentCleanup,
     Environment::environmentHandler},
    {GBL::ChannelId_socket, SysSocket::socketInit, SysSocket::socketCleanup, SysSocket::socketHandler},
    {GBL::ChannelId_stackStats, StackStats::init, StackStats::cleanup, StackStats::handler},
    {GBL::ChannelId_end, nullptr, nullptr, nullptr},
};
GBL::SchReactorTable moduleTable[] = {
    {GBL::ReactorId_3, reactor3Channels, 40, 1, 1048576, 0},
    {GBL::ReactorId_4, reactor4Channels, 20, 1, 4194304, 0},
    {GBL::ReactorId_end, nullptr, 0, 0, 0, 0},
};

// A step of appmain: its lines are appmain's.
void publishUplaneEndpoint() {
  GBL::IpAddressN address;
  if (SysUtil::SysUtilInterface::get().getBase()->getIpAddressN("eth0", address) != 0) return;
  if (address.type != GBL::IpAddrType_IPv4 && address.type != GBL::IpAddrType_both) {
    ENB_LOG_ERROR_AS("appmain", kLog, "Unsupported IP address type found for eth0");
    return;
  }
  char text[16];
  GBL::IpAddressN v4 = address;
  v4.type = GBL::IpAddrType_IPv4;
  if (localInet4Ntop(v4, text, sizeof text) != 0) {
    ENB_LOG_ERROR_AS("appmain", kLog, "Could not convert network address to string");
    return;
  }
  GBL::DsOrvantaGeneralTypes_Ip_address stored{};
  if (GBL::cnvIpAddressToDsCommonIpAddressN(address, stored) != 0) return;
  if (DatastoreGen::DDOrvantaEnbS1ConfigInterface::get().getBase()->setEndPointIpAddress(stored, nullptr) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR_AS("appmain", kLog, "Failed to store GTP Tunnel Address");
  } else {
    ENB_LOG_INFO_AS("appmain", kLog, "Successfully stored gtp tunnel address to DDS");
  }
}

// appmain's end after a failed start-up step: its lines are appmain's.
int startupFailed(const char* reason) {
  ENB_LOG_INFO_AS("appmain", kLog, "ApplicationComponent -  end");
  ENB_LOG_CRIT_AS("appmain", kLog, "cellcore start-up failed: %s", reason);
  std::fprintf(stderr, "cellcore start-up failed: %s\n", reason);  // the log may go nowhere a user looks
  ENB_LOG_AS("appmain", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "%d", 1);
  return 1;
}

}  // namespace

GBL::SchReactorTable* cellcoreModuleTable() { return moduleTable; }

GBL::CmnResult readCellDuplexMode(unsigned int cellId, std::uint32_t& mode) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  char instance[37] = {};
  Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(instance, nullptr);
  char path[128];
  std::snprintf(path, sizeof path, "/enb/cu-cell-list/cell[local-cell-id='%u']/rf", cellId);
  DistributedData::DDconnection* conn = dd.openConnection();
  GBL::KeyValueSet fields(4);
  GBL::CmnResult read = dd.getObject(*conn, instance, path, fields);
  (void)dd.releaseConnection(conn);  // releasing never fails
  char literal[16] = {};
  if (read != GBL::RESULT_SUCCESS ||
      fields.getStringValue("duplex-mode", literal, sizeof literal, nullptr) != GBL::RESULT_SUCCESS) {
    return GBL::RESULT_FAILURE;
  }
  GBL::DsOrvantaLteTypes_duplex_mode_e value;
  if (DatastoreGen::dd_DsOrvantaLteTypes_duplex_modeFromDatastore(literal, value) != GBL::RESULT_SUCCESS) {
    return GBL::RESULT_FAILURE;
  }
  mode = static_cast<std::uint32_t>(value);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult localSetupInterfaces() {
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig platform{};
  GBL::CmnResult selected;
  if (DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase()->getPlatformConfig(platform, nullptr) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "failed to read platform information, taking Q300 as default");
    selected = Platform::setPlatformQ300();
  } else if (platform.platformType == GBL::DsOrvantaEnbInternal_platform_type_tarvok_eeprom_01) {
    ENB_LOG_INFO(kLog, "platform TarvokEprom01 detected");
    selected = Platform::setPlatformQ300();
  } else if (platform.platformType == GBL::DsOrvantaEnbInternal_platform_type_tarvok_non_eeprom) {
    ENB_LOG_INFO(kLog, "platform TarvokNonEeprom detected");
    selected = Platform::setPlatformQ200();
  } else if (platform.platformType == GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx) {
    ENB_LOG_INFO(kLog, "platform Nerith 73XX detected");
    selected = Platform::setPlatformQ500();
  } else {
    ENB_LOG_ERROR(kLog, "Unsupported platform for L2 %u", static_cast<unsigned>(platform.platformType));
    return GBL::RESULT_FAILURE;
  }
  if (selected != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to set platform interface");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult localStartL2Beacon() {
  Beacon::_beaconInfo info{};
  if (Bootstrap::BootstrapInterface::get().getBase()->getString(Bootstrap::INSTANCE_FILTER, info.componentId,
                                                                 sizeof info.componentId) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to get %s from bootstrap", Bootstrap::INSTANCE_FILTER);
    return GBL::RESULT_FAILURE;
  }
  std::uint32_t duplexMode = 1;
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to get default cellId, start sending out beacons as if I were a TDD cell");
  } else if (readCellDuplexMode(cellId, duplexMode) != GBL::RESULT_SUCCESS) {
    duplexMode = 1;
    ENB_LOG_ERROR(kLog,
                  "getDsApplicationCellConfigInterface().getCellParameters failed, start sending out beacons as if I "
                  "were a TDD cell");
  }
  if (String::StringInterface::get().stringWrite(info.serviceInfo, sizeof info.serviceInfo, nullptr, "DUPLEX=%s",
                                                 duplexMode == 0 ? "FDD" : "TDD") != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to write duplex mode in beacon info");
    return GBL::RESULT_FAILURE;
  }
  info.interval = 2;
  info.serviceType = GBL::ServiceType_layer2;
  char beaconId[37] = {};
  if (Beacon::BeaconInterface::get().getBase()->startBeacon(beaconId, info) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not start beacon for Layer 2");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, "Successfully started sending out beacons (id = %s, %s:%d)", beaconId, info.componentId,
               static_cast<int>(info.serviceType));
  return GBL::RESULT_SUCCESS;
}

int appmain(int, char**) {
  enterAppmain();  // a stop asked before this point has ended the start-up instead
  ENB_LOG_ENTER(kLog, "void");
  ENB_LOG_INFO(kLog, "ApplicationComponent - start");
  for (char const* text : {AppData::productID, AppData::date, AppData::gitID, AppData::gitBranch, AppData::gitStatus}) {
    if (text != nullptr) ENB_LOG_INFO(kLog, "%s", text);
  }
  ENB_LOG_INFO(kLog, "STARTING CELLCORE");
  // What cellcore reports while the broker is away waits in the reconnect buffer.
  ProxyRPC::ProxyRPCProd::get().setKeepWhileReconnecting(true);
  publishUplaneEndpoint();
  if (localSetupInterfaces() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup interfaces");
    return startupFailed("no hardware platform");
  }
  if (localStartL2Beacon() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to start beacons");
    return startupFailed("no beacon");
  }
  DatastoreGen::registerLoggerListLevelSource();
  LoggingUtils::LoggingUtilsInterface::get().getBase()->loadLogLevels();
  installStack();
  StackUplaneUser::caviumPsRelayInstall();  // channel 18's platform side (again, for programs without the statics)
  SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(moduleTable);
  ENB_LOG_INFO(kLog, "ApplicationComponent -  end");
  ENB_LOG_EXIT(kLog, "0");
  return 0;
}
