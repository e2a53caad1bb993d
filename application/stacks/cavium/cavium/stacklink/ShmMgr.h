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

class ShmMgrBase : public GBL::Base {
 public:
  // Starts the link (see ShmMgrProd::init).
  virtual GBL::CmnResult init(GBL::ChannelId_e fromChannelId) = 0;
  virtual GBL::CmnResult sendStatusReq(GBL::ChannelId_e fromChannelId) = 0;
  virtual GBL::CmnResult sendSnifferReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* snifferReq) = 0;
  virtual GBL::CmnResult sendFapiConfigReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* fapiConfigReq) = 0;
  virtual GBL::CmnResult sendCellSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellSetupReq,
                                          unsigned int sectorId) = 0;
  virtual GBL::CmnResult sendCellDeleteReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellDeleteReq) = 0;
  // The deletion request on the ring of `sectorId` (sendCellDeleteReq uses sector 0's). A
  // stand-in that has no sectors gets the plain request.
  virtual GBL::CmnResult sendCellDeleteReqOnSector(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                   void* cellDeleteReq, unsigned int sectorId) {
    static_cast<void>(sectorId);
    return sendCellDeleteReq(fromChannelId, length, cellDeleteReq);
  }
  // 14-byte header (data length u16 BE at bytes 12-13), then that many bytes of data.
  virtual GBL::CmnResult sendMacTmDataReq(GBL::ChannelId_e fromChannelId, void* macTmDataReq, void* data) = 0;
  virtual GBL::CmnResult sendRlcMacPhySetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacPhySetupReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyHoSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                 void* rlcMacPhyHoSetupReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyHoPrepareReq(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                   void* rlcMacPhyHoPrepareReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyReconfReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacPhyReconfReq) = 0;
  virtual GBL::CmnResult sendRlcMacReEstReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacReEstReq) = 0;
  virtual GBL::CmnResult sendRlcReEstReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcReEstReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyReleaseReq(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                 void* rlcMacPhyReleaseReq) = 0;
  // 14-byte header (data length u16 BE at bytes 12-13), then that many bytes of data.
  virtual GBL::CmnResult sendPagingDataReq(GBL::ChannelId_e fromChannelId, void* pagingDataReq, void* data) = 0;
  // 5-byte header (data length u16 BE at bytes 3-4), then that many bytes of data.
  virtual GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e fromChannelId, void* pdcpDataReq, void* data) = 0;
  virtual GBL::CmnResult sendPdcpSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpSetupReq) = 0;
  virtual GBL::CmnResult sendPdcpHoSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpHoSetupReq) = 0;
  virtual GBL::CmnResult sendPdcpReconfReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpReconfReq) = 0;
  virtual GBL::CmnResult sendPdcpReEstReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpReEstReq) = 0;
  virtual GBL::CmnResult sendPdcpReleaseReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpReleaseReq) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdSnReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpDataFwdSnReq) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdSnInd(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpDataFwdSnInd) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdInd(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpDataFwdInd) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdResumeInd(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                  void* pdcpDataFwdResumeInd) = 0;
  virtual GBL::CmnResult sendGtpSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* gtpSetupReq) = 0;
  virtual GBL::CmnResult sendGtpDataFwdConfigReq(GBL::ChannelId_e fromChannelId, unsigned short length,
                                                 void* gtpDataFwdConfigReq) = 0;
  virtual GBL::CmnResult sendGtpReleaseReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* gtpReleaseReq) = 0;
  // SON: the reads always succeed; a sub-band mask fails when its block is missing or its
  // carrier has no sub-band layout (15 and 20 MHz only).
  virtual GBL::CmnResult getCqiReportValues(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) = 0;
  virtual GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e fromChannelId,
                                               GBL::StackRrcUser_throughputValues& throughputValuesMsg) = 0;
  virtual GBL::CmnResult setSubBandMask(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) = 0;
};

class ShmMgrProd : public ShmMgrBase {
 public:
  // Starts the link, once per process: checks that it runs on core 0, reads the platform
  // record, sets up the four rings (and on platform type 4 the PHY controller's memory),
  // opens or creates the SON blocks and starts the ring receiver thread. Returns
  // RESULT_SUCCESS once all of that is done (the rings are usable at once), RESULT_FAILURE
  // with an error line when any step fails; a failed start may be retried. A call while the
  // link runs starts nothing and returns RESULT_SUCCESS.
  GBL::CmnResult init(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult sendStatusReq(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult sendSnifferReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* snifferReq) override;
  GBL::CmnResult sendFapiConfigReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* fapiConfigReq) override;
  GBL::CmnResult sendCellSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellSetupReq,
                                  unsigned int sectorId) override;
  GBL::CmnResult sendCellDeleteReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellDeleteReq) override;
  GBL::CmnResult sendCellDeleteReqOnSector(GBL::ChannelId_e fromChannelId, unsigned short length, void* cellDeleteReq,
                                           unsigned int sectorId) override;
  GBL::CmnResult sendMacTmDataReq(GBL::ChannelId_e fromChannelId, void* macTmDataReq, void* data) override;
  GBL::CmnResult sendRlcMacPhySetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacPhySetupReq) override;
  GBL::CmnResult sendRlcMacPhyHoSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacPhyHoSetupReq) override;
  GBL::CmnResult sendRlcMacPhyHoPrepareReq(GBL::ChannelId_e fromChannelId, unsigned short length,
                                           void* rlcMacPhyHoPrepareReq) override;
  GBL::CmnResult sendRlcMacPhyReconfReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacPhyReconfReq) override;
  GBL::CmnResult sendRlcMacReEstReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacReEstReq) override;
  GBL::CmnResult sendRlcReEstReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcReEstReq) override;
  GBL::CmnResult sendRlcMacPhyReleaseReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* rlcMacPhyReleaseReq) override;
  GBL::CmnResult sendPagingDataReq(GBL::ChannelId_e fromChannelId, void* pagingDataReq, void* data) override;
  GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e fromChannelId, void* pdcpDataReq, void* data) override;
  GBL::CmnResult sendPdcpSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpSetupReq) override;
  GBL::CmnResult sendPdcpHoSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpHoSetupReq) override;
  GBL::CmnResult sendPdcpReconfReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpReconfReq) override;
  GBL::CmnResult sendPdcpReEstReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpReEstReq) override;
  GBL::CmnResult sendPdcpReleaseReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpReleaseReq) override;
  GBL::CmnResult sendPdcpDataFwdSnReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpDataFwdSnReq) override;
  GBL::CmnResult sendPdcpDataFwdSnInd(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpDataFwdSnInd) override;
  GBL::CmnResult sendPdcpDataFwdInd(GBL::ChannelId_e fromChannelId, unsigned short length, void* pdcpDataFwdInd) override;
  GBL::CmnResult sendPdcpDataFwdResumeInd(GBL::ChannelId_e fromChannelId, unsigned short length,
                                          void* pdcpDataFwdResumeInd) override;
  GBL::CmnResult sendGtpSetupReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* gtpSetupReq) override;
  GBL::CmnResult sendGtpDataFwdConfigReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* gtpDataFwdConfigReq) override;
  GBL::CmnResult sendGtpReleaseReq(GBL::ChannelId_e fromChannelId, unsigned short length, void* gtpReleaseReq) override;
  GBL::CmnResult getCqiReportValues(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) override;
  GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e fromChannelId,
                                       GBL::StackRrcUser_throughputValues& throughputValuesMsg) override;
  GBL::CmnResult setSubBandMask(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) override;
  // Same slot as sendPdcpDataFwdResumeInd; not reachable through the facade.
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
