#pragma once
// The RRC user module: the cell's RRC entity on the stack side.
//
//   // cellcore's module table, reactor 3:
//   {GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
//    StackRrcUser::stackrrcLowerHandler}
//   // a controller's cell setup request (broker delivery thread):
//   StackRrcUser::StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(fromChannel);
//
// - Channel 14 takes the signal copies the link's RRC-lower adapter posts
//   (Cavium::ShmSignalMessage) and hands each to the dispatch, one at a time on reactor 3.
// - The dispatch is one table {signal, name, minimum length, handler}: a payload shorter than
//   its row's minimum is counted, logged and dropped, so no handler reads past a payload.
// - Cell setup sends one request (0x3000) per configured sector, built from the datastore:
//   header, scheduler and PHY cell configuration, paging and broadcast configuration, then
//   the encoded MIB, SIB1 and SI message. A record that cannot be read, or system
//   information that cannot be encoded or does not fit the ring slot, fails the setup.
// - Cell delete sends one deletion request (0x3004) per configured sector.
// - Confirms (0x3001, 0x3005) are reported to the cell configuration control with the
//   channel ChannelId_stacksRrc.
// - Paging (0x3010): a UE by IMSI or S-TMSI, or a system-information change.
//
// Every operation returns RESULT_SUCCESS or RESULT_FAILURE (logged under STCK_RRC).

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cellconfigcontrol/CellConfigControlLower.h"
#include "application/stacks/cavium/rrcuser/RrcUserPeerRecords.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace StackRrcUser {

// The channel-14 message carrying one owned stack signal (the link's message type).
using StackRrcMessage = Cavium::ShmSignalMessage;

// Signals this module takes from and sends to the stack, under the names its cell and
// paging code uses (the identifiers are the signal list's).
enum : std::uint16_t {
  kSigCellSetupReq = Cavium::SIG_RrcCellSetupReq,
  kSigCellSetupCnf = Cavium::SIG_RrcCellSetupCnf,
  kSigCellDeleteReq = Cavium::SIG_RrcCellDeletionReq,
  kSigCellDeleteCnf = Cavium::SIG_RrcCellDeletionCnf,
  kSigPagingDataReq = Cavium::SIG_PagingDataReq,
  kSigMacTmDataInd = Cavium::SIG_MacTMDataInd,
  kSigPdcpDataInd = Cavium::SIG_PdcpDataInd,
};

// ---- channel 14 ----
void stackrrcLowerInit(GBL::ChannelId_e channel);
void stackrrcLowerCleanup(GBL::ChannelId_e channel);
// Takes ownership of `message` (a StackRrcMessage) and destroys it after the dispatch.
void stackrrcLowerHandler(GBL::Message* message);

// The dispatch of one stack signal. `data` holds `len` bytes (may be null when len is 0).
// RESULT_FAILURE for an unknown signal or a payload shorter than the signal needs.
GBL::CmnResult shmDataInd(std::uint16_t sigId, std::uint16_t len, const unsigned char* data);

// Payloads refused by the dispatch since start (short, lying or unknown), for reports/tests.
struct DispatchCounters {
  std::uint64_t delivered;
  std::uint64_t tooShort;
  std::uint64_t unknown;
  std::uint64_t malformed;
};
DispatchCounters dispatchCounters();

// ---- cell configuration ----
class StackRrcUserCellCfgBase : public GBL::Base {
 public:
  // One 0x3000 per sector of the platform, on that sector's ring. RESULT_FAILURE at the first
  // sector that cannot be built or sent (earlier sectors stay sent).
  virtual GBL::CmnResult cellSetupReq(unsigned int fromChannelId) = 0;
  // One 0x3004 per sector of the platform.
  virtual GBL::CmnResult cellDeleteReq(unsigned int fromChannelId) = 0;
};
class StackRrcUserCellCfgProd : public StackRrcUserCellCfgBase {
 public:
  GBL::CmnResult cellSetupReq(unsigned int fromChannelId) override;
  GBL::CmnResult cellDeleteReq(unsigned int fromChannelId) override;
};
class StackRrcUserCellCfgInterface final
    : public GBL::Facade<StackRrcUserCellCfgInterface, StackRrcUserCellCfgBase, StackRrcUserCellCfgProd> {
 public:
  using Facade::Facade;
};

// Condenses the four layer results of a setup/delete confirm: 0 when all are 0.
GBL::CmnResult checkCellSetupCnfResults(unsigned subframeMac, unsigned subframePhy, unsigned sched, unsigned phy);

// ---- cell setup request building (exposed for tests and benchmarks) ----
inline constexpr std::size_t kRequestBufferBytes = 2400;
// The room a request has on the ring: one slot's payload.
inline constexpr std::size_t kSlotPayloadBytes = 2048;
inline constexpr std::size_t kSysInfoOffset = 308;
// Fills one request for `sector` into `buffer`; its length, or 0 on failure (logged).
std::uint16_t packCellSetupReq(unsigned int sector, unsigned char (&buffer)[kRequestBufferBytes]);
// The system-information block at `block` (at most `room` bytes): count, then MIB, SIB1 and
// SI message 1 each behind a 16-bit length. Its length, or 0 when a record cannot be read,
// a message cannot be encoded or the block would not fit `room`.
std::uint16_t packSysInfo(unsigned char cellIndex, unsigned char* block, std::size_t room,
                          unsigned short& sib1Length, unsigned short* siLengths);

// ---- paging ----
// Pages the UE of pagingRecord[0]; RESULT_FAILURE (nothing sent) for an invalid choice,
// domain or IMSI length.
GBL::CmnResult pagingPageIndCavium(GBL::ChannelId_e fromChannelId, const GBL::StackRrcUser_paging& paging);
// Tells every UE of the cell that the system information changes.
GBL::CmnResult pagingSysModCavium(GBL::ChannelId_e fromChannelId);

}  // namespace StackRrcUser
