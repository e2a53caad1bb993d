#pragma once
// The shared-memory link manager: the service through which cellcore starts the stack core
// link and sends every stack request to upcore (core 1) and the layer-2/PHY firmware
// (core 2), and through which the SON blocks are read and written.
//
//   Cavium::ShmMgrInterface::get().getBase()->sendPdcpSetupReq(GBL::ChannelId_stacksRrc, len, rec);
//
// Senders: the caller packs the record; the sender binds the signal identifier, the core and
// the sector, and hands one or two pieces to the transmitter, which copies them into one
// ring slot. RESULT_SUCCESS when published; RESULT_FAILURE when not (ring full, not set up,
// or the pieces exceed the slot's 2048 payload bytes). Buffers stay the caller's; nothing
// waits for an answer. `fromChannelId` is only logged.

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Cavium {

// The senders of one packed record (the record is the whole payload, on sector 0's ring):
// {sender, signal, record parameter (named in the ENTER line), failure line (ShmMgr.cpp)}.
// Three runs, for the service's slot order: the cell's, the lower layers', then PDCP's and
// GTP-U's (the cell requests and the data requests stand between them).
#define SHM_RECORD_SENDERS_CELL(X)                                     \
  X(sendSnifferReq, SIG_SnifferRequest, snifferReq, kCore2Failed)      \
  X(sendFapiConfigReq, SIG_FapiConfigReq, fapiConfigReq, kCore2Failed)
#define SHM_RECORD_SENDERS_LOWER(X)                                                          \
  X(sendRlcMacPhySetupReq, SIG_RlcMacPhySetupReq, rlcMacPhySetupReq, kTxFailed)              \
  X(sendRlcMacPhyHoSetupReq, SIG_RlcMacPhyHOSetupReq, rlcMacPhyHoSetupReq, kTxFailed)        \
  X(sendRlcMacPhyHoPrepareReq, SIG_RrcMacPrepareHoRequest, rlcMacPhyHoPrepareReq, kTxFailed) \
  X(sendRlcMacPhyReconfReq, SIG_RlcMacPhyReconfReq, rlcMacPhyReconfReq, kTxFailed)           \
  X(sendRlcMacReEstReq, SIG_RlcMacReEstablishmentReq, rlcMacReEstReq, kTxFailed)             \
  X(sendRlcReEstReq, SIG_RlcReEstablishment, rlcReEstReq, kTxFailed)                         \
  X(sendRlcMacPhyReleaseReq, SIG_RlcMacPhyReleaseReq, rlcMacPhyReleaseReq, kTxFailed)
#define SHM_RECORD_SENDERS_PDCP_GTP(X)                                                   \
  X(sendPdcpSetupReq, SIG_PdcpSetupReq, pdcpSetupReq, kTxFailed)                         \
  X(sendPdcpHoSetupReq, SIG_PdcpHoSetupReq, pdcpHoSetupReq, kTxFailed)                   \
  X(sendPdcpReconfReq, SIG_PdcpReconfReq, pdcpReconfReq, kTxFailed)                      \
  X(sendPdcpReEstReq, SIG_PdcpReEstablishmentReq, pdcpReEstReq, kTxFailed)               \
  X(sendPdcpReleaseReq, SIG_PdcpReleaseReq, pdcpReleaseReq, kTxFailed)                   \
  X(sendPdcpDataFwdSnReq, SIG_PdcpDataFwdSNEnquiry, pdcpDataFwdSnReq, kTxFailed)         \
  X(sendPdcpDataFwdSnInd, SIG_PdcpDataFwdSNInd, pdcpDataFwdSnInd, kTxFailed)             \
  X(sendPdcpDataFwdInd, SIG_PdcpDataFwdInd, pdcpDataFwdInd, kTxFailed)                   \
  X(sendPdcpDataFwdResumeInd, SIG_PdcpFwdResumeInd, pdcpDataFwdResumeInd, kTxFailed)     \
  X(sendGtpSetupReq, SIG_GtpSetupReq, gtpSetupReq, kTxFailed)                            \
  X(sendGtpDataFwdConfigReq, SIG_GtpDataFwdConfigReq, gtpDataFwdConfigReq, kTxFailed)    \
  X(sendGtpReleaseReq, SIG_GtpReleaseReq, gtpReleaseReq, kTxFailed)
#define SHM_RECORD_SENDERS(X) SHM_RECORD_SENDERS_CELL(X) SHM_RECORD_SENDERS_LOWER(X) SHM_RECORD_SENDERS_PDCP_GTP(X)

class ShmMgrBase : public GBL::Base {
 public:
  // The operations in their slot order: init, the status request, the cell's senders, the cell
  // set-up and deletion, the MAC test-mode data, the lower layers' senders, paging and PDCP
  // data, PDCP's and GTP-U's senders, the three SON operations; then the deletion on a sector,
  // which only this link has, after them all.
#define SHM_DECLARE_SENDER(sender, sigId, parameter, failure) \
  virtual GBL::CmnResult sender(GBL::ChannelId_e fromChannelId, unsigned short length, void* parameter) = 0;
  // Starts the link (see ShmMgrProd::init).
  virtual GBL::CmnResult init(GBL::ChannelId_e fromChannelId) = 0;
  virtual GBL::CmnResult sendStatusReq(GBL::ChannelId_e fromChannelId) = 0;
  SHM_RECORD_SENDERS_CELL(SHM_DECLARE_SENDER)
  virtual GBL::CmnResult sendCellSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellSetupReq,
                                          unsigned int sectorId) = 0;
  virtual GBL::CmnResult sendCellDeleteReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellDeleteReq) = 0;
  // 14-byte header (data length u16 BE at bytes 12-13), then that many bytes of data.
  virtual GBL::CmnResult sendMacTmDataReq(GBL::ChannelId_e fromChannelId, void* macTmDataReq, void* data) = 0;
  SHM_RECORD_SENDERS_LOWER(SHM_DECLARE_SENDER)
  // 14-byte header (data length u16 BE at bytes 12-13), then that many bytes of data.
  virtual GBL::CmnResult sendPagingDataReq(GBL::ChannelId_e fromChannelId, void* pagingDataReq, void* data) = 0;
  // 5-byte header (data length u16 BE at bytes 3-4), then that many bytes of data.
  virtual GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e fromChannelId, void* pdcpDataReq, void* data) = 0;
  SHM_RECORD_SENDERS_PDCP_GTP(SHM_DECLARE_SENDER)
#undef SHM_DECLARE_SENDER
  // SON: the reads always succeed; a sub-band mask fails when its block is missing or its
  // carrier has no sub-band layout (15 and 20 MHz only).
  virtual GBL::CmnResult getCqiReportValues(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) = 0;
  virtual GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e fromChannelId,
                                               GBL::StackRrcUser_throughputValues& throughputValuesMsg) = 0;
  virtual GBL::CmnResult setSubBandMask(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) = 0;
  // The deletion request on the ring of `sectorId` (sendCellDeleteReq uses sector 0's). A
  // stand-in that has no sectors gets the plain request.
  virtual GBL::CmnResult sendCellDeleteReqOnSector(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                   void* cellDeleteReq, unsigned int sectorId) {
    static_cast<void>(sectorId);
    return sendCellDeleteReq(fromChannelId, length, cellDeleteReq);
  }
};

class ShmMgrProd : public ShmMgrBase {
 public:
#define SHM_DECLARE_SENDER(sender, sigId, parameter, failure) \
  GBL::CmnResult sender(GBL::ChannelId_e fromChannelId, unsigned short length, void* parameter) override;
  // Starts the link, once per process: checks that it runs on core 0, reads the platform
  // record, sets up the four rings (and on platform type 4 the PHY controller's memory),
  // opens or creates the SON blocks and starts the ring receiver thread. Returns
  // RESULT_SUCCESS once all of that is done (the rings are usable at once), RESULT_FAILURE
  // with an error line when any step fails; a failed start may be retried. A call while the
  // link runs starts nothing and returns RESULT_SUCCESS.
  GBL::CmnResult init(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult sendStatusReq(GBL::ChannelId_e fromChannelId) override;
  SHM_RECORD_SENDERS_CELL(SHM_DECLARE_SENDER)
  GBL::CmnResult sendCellSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellSetupReq,
                                  unsigned int sectorId) override;
  GBL::CmnResult sendCellDeleteReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellDeleteReq) override;
  GBL::CmnResult sendMacTmDataReq(GBL::ChannelId_e fromChannelId, void* macTmDataReq, void* data) override;
  SHM_RECORD_SENDERS_LOWER(SHM_DECLARE_SENDER)
  GBL::CmnResult sendPagingDataReq(GBL::ChannelId_e fromChannelId, void* pagingDataReq, void* data) override;
  GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e fromChannelId, void* pdcpDataReq, void* data) override;
  SHM_RECORD_SENDERS_PDCP_GTP(SHM_DECLARE_SENDER)
#undef SHM_DECLARE_SENDER
  GBL::CmnResult getCqiReportValues(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) override;
  GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e fromChannelId,
                                       GBL::StackRrcUser_throughputValues& throughputValuesMsg) override;
  GBL::CmnResult setSubBandMask(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) override;
  GBL::CmnResult sendCellDeleteReqOnSector(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellDeleteReq,
                                           unsigned int sectorId) override;
  // The signal of sendPdcpDataFwdResumeInd, in a slot of this class's own after all of the
  // service's: not reachable through the facade, and nothing calls it.
  virtual GBL::CmnResult sendPdcpHoDataResumeReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpHoDataResume);
};

class ShmMgrInterface final : public GBL::Facade<ShmMgrInterface, ShmMgrBase, ShmMgrProd> {
 public:
  using Facade::Facade;
};

// Link state, for callers that need to know whether the rings are usable.
enum class ShmLinkState { Stopped, Running };
ShmLinkState shmLinkState();

// Stops and joins the ring receiver thread and forgets every ring and SON set-up of this
// process, so that init can run again. For tests and orderly shutdown; can't fail.
void shmLinkShutdown();

// The receiver thread body (started by init). `data` is only logged.
void* shmCoreMainTask(void* data);

}  // namespace Cavium
