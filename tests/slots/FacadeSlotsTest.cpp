// The virtual slots of every service facade that forwards operations of its own: the two
// destructors, getBase, then the forwarders in the order their service lists them. Each
// row names a forwarder and the slot it must stand in. The second table pins the order of
// service bases whose operations callers reach by slot through getBase.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "application/beacon/Beacon.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/eeprom/Eeprom.h"
#include "application/gpsController/GpsController.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/platform/Platform.h"
#include "application/proxy/ProxyRPC.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/cavium/phyc/PhyCUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/io/SysIo.h"
#include "framework/system/list/SysList.h"
#include "framework/system/posix/SysPosix.h"
#include "framework/system/socket/SocketExtern.h"
#include "framework/system/utils/SysUtil.h"
#include "tests/support/VirtualSlot.h"

namespace {

// Checks vtable layouts by turning pointers to virtual member functions into slot numbers and
// comparing them with numbers written by hand. ENB_SLOT builds one Row per operation,
// enbtest::virtualSlotOf supplies the measured slot, and each test walks its own table and reports
// the rows that differ. Slots count from zero, so the two destructors take 0 and 1. A facade then
// has getBase at 2 and its forwarders from 3, while a service base has no getBase and starts its
// operations at 2. The two tests share no state and can run in either order.
struct Row {
  // Points at the string literal the macro makes, which lives as long as the program, so copying a
  // Row into the vector leaves the pointer valid.
  const char* forwarder;
  // The measured value. It stands before the expected one and both have the same type, so swapping
  // the two members would still compile; the macro fills them by position and relies on this
  // order.
  std::size_t slot;
  // The zero-based position written in the table, destructors included: the first forwarder of a
  // facade is 3, not 0 or 1.
  std::size_t expected;
};

// The label is the argument's spelling, not its resolved name, so a class brought in by a using
// declaration is reported without its namespace. Taking the address with &Facade::op makes a
// renamed or removed operation a compile error instead of a failed row. The number goes into a
// std::size_t inside braces, where narrowing is refused, so it has to be a non-negative constant;
// a signed variable would not compile.
#define ENB_SLOT(Facade, op, n) Row{#Facade "::" #op, enbtest::virtualSlotOf(&Facade::op), n}

// Only SysUtilInterface has a row for getBase itself. For the other facades its place follows from
// their first forwarder standing at 3: with getBase gone that forwarder would drop to 2, and with
// another virtual function ahead of it, it would rise to 4.
TEST(FacadeSlots, EachFacadeHasGetBaseThenItsForwardersInTheirServicesOrder) {
  using SysSocketThread::SocketExternInterface;
  // Rows may skip slots, because a listed operation also fixes how many stand before it. For
  // DataDistributionInterface, exists is at 3 and getField at 8, so exactly four virtual functions
  // lie between them; a fifth would push getField to 9 and fail its row. Its 23 service operations
  // fill 3 to 25, which puts the facade's own storeObject at 26. In the same way the twelve socket
  // operations fill 3 to 14 and the two extra ones follow at 15 and 16. New forwarders of a
  // facade's own therefore belong at the end, where they shift nothing already listed.
  const std::vector<Row> rows = {
      ENB_SLOT(SysUtil::SysUtilInterface, getBase, 2),
      ENB_SLOT(SysUtil::SysUtilInterface, executeShell, 3),
      ENB_SLOT(SysUtil::SysUtilInterface, isRegularFile, 4),
      ENB_SLOT(SysPosix::PosixInterface, atomicLock, 3),
      ENB_SLOT(SysPosix::PosixInterface, atomicUnlock, 4),
      ENB_SLOT(SysList::ListInterface, lookupItem, 3),
      ENB_SLOT(SysList::ListInterface, moveMatchingItems, 4),
      ENB_SLOT(SysList::ListInterface, getItemCount, 5),
      ENB_SLOT(SysIo::IoInterface, readLine, 3),
      ENB_SLOT(SocketExternInterface, socket, 3),
      ENB_SLOT(SocketExternInterface, setsockopt, 4),
      ENB_SLOT(SocketExternInterface, getsockopt, 5),
      ENB_SLOT(SocketExternInterface, bind, 6),
      ENB_SLOT(SocketExternInterface, fcntl, 7),
      ENB_SLOT(SocketExternInterface, listen, 8),
      ENB_SLOT(SocketExternInterface, connect, 9),
      ENB_SLOT(SocketExternInterface, accept, 10),
      ENB_SLOT(SocketExternInterface, send, 11),
      ENB_SLOT(SocketExternInterface, recv, 12),
      ENB_SLOT(SocketExternInterface, select, 13),
      ENB_SLOT(SocketExternInterface, close, 14),
      ENB_SLOT(SocketExternInterface, getsockname, 15),  // the system's own two, after the twelve
      ENB_SLOT(SocketExternInterface, getpeername, 16),
      ENB_SLOT(DistributedData::DataDistributionInterface, exists, 3),
      ENB_SLOT(DistributedData::DataDistributionInterface, getField, 8),
      ENB_SLOT(DistributedData::DataDistributionInterface, getFieldOrDefault, 9),
      ENB_SLOT(DistributedData::DataDistributionInterface, addObject, 10),
      ENB_SLOT(DistributedData::DataDistributionInterface, getChildren, 22),
      ENB_SLOT(DistributedData::DataDistributionInterface, getLastErrorMsg, 25),
      ENB_SLOT(DistributedData::DataDistributionInterface, storeObject, 26),  // own, after the 23
      ENB_SLOT(ProxyRPC::ProxyRPCInterface, publish, 3),
      ENB_SLOT(LifecycleMgmt::LifecycleMgmtInterface, subscribeToReconfigurationEvent, 3),
      ENB_SLOT(Cavium::ShMemUtilsInterface, initMemBlocks, 3),
      ENB_SLOT(Cavium::ShMemUtilsInterface, findMemBlock, 4),
      ENB_SLOT(Cavium::ShMemUtilsInterface, allocateMemBlock, 5),
      ENB_SLOT(Cavium::Asn1UtilsInterface, HMAC, 3),
      ENB_SLOT(Cavium::Asn1UtilsInterface, evpSha256, 4),
      ENB_SLOT(Cavium::GenUtilsInterface, downloadDsp, 3),
      ENB_SLOT(Cavium::GenUtilsInterface, updateEnbKey, 4),
      ENB_SLOT(Cavium::GenUtilsInterface, configureRadio, 5),  // the two uncalled operations left out (GenUtils.h)
      ENB_SLOT(Cavium::PhyCUtilsInterface, configShmem, 3),
      ENB_SLOT(Cavium::PhyCUtilsInterface, procDspReading, 4),
      ENB_SLOT(Cavium::PhyCUtilsInterface, sendPhyInitReq, 5),
      ENB_SLOT(Cavium::PhyCUtilsInterface, handlePhyInitRsp, 6),
      ENB_SLOT(GpsController::GpsControllerInterface, gpsControllerStop, 3),
      ENB_SLOT(Platform::PlatformInterface, updateLedControllerState, 3),
      ENB_SLOT(Platform::PlatformInterface, updateLedPatterns, 4),
      ENB_SLOT(Platform::PlatformInterface, ledInit, 5),
      ENB_SLOT(Platform::PlatformInterface, ledCleanup, 6),
      ENB_SLOT(Platform::PlatformInterface, getGpsConfiguration, 7),
      ENB_SLOT(Platform::PlatformInterface, reboot, 8),
      ENB_SLOT(Platform::PlatformInterface, uptime, 9),
      ENB_SLOT(Eeprom::EepromInterface, eepromLoadDataInDatastore, 3),
      ENB_SLOT(Beacon::BeaconInterface, startBeacon, 3),
      ENB_SLOT(Beacon::BeaconInterface, stopBeacon, 4),
      ENB_SLOT(Beacon::BeaconInterface, registerBeaconHandler, 5),
      ENB_SLOT(Beacon::BeaconInterface, registerServiceLostHandler, 6),
      ENB_SLOT(Beacon::BeaconInterface, deregisterServiceLostHandler, 7),
  };
  // EXPECT_EQ carries on after a mismatch, so one inserted function shows up as a run of failures,
  // each one slot too high. The first failing row of a facade is the one nearest the change. The
  // label is streamed because every failure comes from this same source line.
  for (const Row& r : rows) EXPECT_EQ(r.slot, r.expected) << r.forwarder;
}

// A caller that goes by slot number is not checked by the compiler: after a reorder it would still
// build and would reach whichever operation now stands there. Changing an expected number here
// therefore means changing those callers too.
TEST(FacadeSlots, EachServiceBaseKeepsItsOperationsInTheirOrder) {
  using StackRrcUser::StackRrcUserLocalBase;
  using DatastoreGen::DDOrvantaEnbGeneralConfigBase;
  using DistributedData::DataDistributionBase;
  // Without getBase, an operation sits one slot lower here than its forwarder in the facade table:
  // exists is 2 against 3, getFieldOrDefault 8 against 9, storeObject 25 against 26.
  // StackRrcUserLocalBase is listed without gaps, its 17 operations filling 2 to 18, so even a
  // swap of two neighbours fails both of their rows.
  const std::vector<Row> rows = {
      ENB_SLOT(StackRrcUserLocalBase, rlcMacPhySetupReq, 2),
      ENB_SLOT(StackRrcUserLocalBase, rlcMacPhyHoSetupReq, 3),
      ENB_SLOT(StackRrcUserLocalBase, rlcMacPhyHoPrepareReq, 4),
      ENB_SLOT(StackRrcUserLocalBase, rlcMacPhyReconfReq, 5),
      ENB_SLOT(StackRrcUserLocalBase, rlcMacReEstReq, 6),
      ENB_SLOT(StackRrcUserLocalBase, rlcReEstReq, 7),
      ENB_SLOT(StackRrcUserLocalBase, rlcMacPhyReleaseReq, 8),
      ENB_SLOT(StackRrcUserLocalBase, pdcpSetupReq, 9),
      ENB_SLOT(StackRrcUserLocalBase, pdcpHoSetupReq, 10),
      ENB_SLOT(StackRrcUserLocalBase, pdcpReconfReq, 11),
      ENB_SLOT(StackRrcUserLocalBase, pdcpReconfSecReq, 12),
      ENB_SLOT(StackRrcUserLocalBase, pdcpReEstReq, 13),
      ENB_SLOT(StackRrcUserLocalBase, pdcpReleaseReq, 14),
      ENB_SLOT(StackRrcUserLocalBase, pdcpDataFwdSnReq, 15),
      ENB_SLOT(StackRrcUserLocalBase, pdcpDataFwdSnInd, 16),
      ENB_SLOT(StackRrcUserLocalBase, pdcpDataFwdInd, 17),
      ENB_SLOT(StackRrcUserLocalBase, pdcpDataFwdResumeInd, 18),
      ENB_SLOT(DDOrvantaEnbGeneralConfigBase, getGeneralConfig, 2),
      ENB_SLOT(DDOrvantaEnbGeneralConfigBase, getStartType, 3),
      ENB_SLOT(DDOrvantaEnbGeneralConfigBase, setStartType, 4),
      ENB_SLOT(DDOrvantaEnbGeneralConfigBase, getPlatformConfig, 5),
      ENB_SLOT(DDOrvantaEnbGeneralConfigBase, getCbrsEnabled, 6),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getS1ConfigInfo, 2),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getS1SetupInfo, 3),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getSctpSetupInfo, 4),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getMMESet, 5),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getGtpSetupInfo, 6),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getAvailableCellIds, 7),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getUplaneInfo, 8),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, getEndPointIpAddress, 9),
      ENB_SLOT(DatastoreGen::DDOrvantaEnbS1ConfigBase, setEndPointIpAddress, 10),
      ENB_SLOT(DataDistributionBase, exists, 2),
      ENB_SLOT(DataDistributionBase, getFieldOrDefault, 8),
      ENB_SLOT(DataDistributionBase, getLastErrorMsg, 24),
      ENB_SLOT(DataDistributionBase, storeObject, 25),  // own, after the 23 (DataDistribution.h)
      ENB_SLOT(NetConf::INetConfEditor, read, 2),  // no node edits: edits are applied whole (NcEditors.h)
      ENB_SLOT(NetConf::INetConfEditor, fillEntityObject, 3),
      ENB_SLOT(NetConf::INetConfEditor, isConfigLeaf, 4),
  };
  // DataDistributionBase is the one service with rows in both tables. An operation added ahead of
  // getFieldOrDefault moves it from 8 to 9 here, and once the facade forwards the new operation in
  // the same place, its row in the other table goes from 9 to 10.
  for (const Row& r : rows) EXPECT_EQ(r.slot, r.expected) << r.forwarder;
}

}  // namespace
