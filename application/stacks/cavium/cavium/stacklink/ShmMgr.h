#pragma once
// The shared-memory link manager: the service through which cellcore starts the stack core
// link and sends every stack request to upcore (core 1) and the layer-2/PHY firmware
// (core 2), and through which the SON blocks are read and written.
//
//   Cavium::ShmMgrInterface::get().getBase()->sendPdcpSetupReq(kChannelStacksRrc, len, rec);
//
// Senders: the caller packs the record; the sender binds the signal identifier, the core and
// the sector, and hands one or two pieces to the transmitter, which copies them into one
// ring slot. RESULT_SUCCESS when published; RESULT_FAILURE when not (ring full, not set up,
// or the pieces exceed the slot's 2048 payload bytes). Buffers stay the caller's; nothing
// waits for an answer. `fromChannelId` is only logged.

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "framework/common/GblBase.h"

namespace Cavium {

class ShmMgrBase : public GBL::Base {
 public:
  // Starts the link (see ShmMgrProd::init).
  virtual GBL::CmnResult init(unsigned fromChannelId) = 0;
  virtual GBL::CmnResult sendStatusReq(unsigned fromChannelId) = 0;
  virtual GBL::CmnResult sendSnifferReq(unsigned fromChannelId, unsigned short length, void* snifferReq) = 0;
  virtual GBL::CmnResult sendFapiConfigReq(unsigned fromChannelId, unsigned short length, void* fapiConfigReq) = 0;
  virtual GBL::CmnResult sendCellSetupReq(unsigned fromChannelId, unsigned short length, void* cellSetupReq,
                                          unsigned int sectorId) = 0;
  virtual GBL::CmnResult sendCellDeleteReq(unsigned fromChannelId, unsigned short length, void* cellDeleteReq) = 0;
  // 14-byte header (data length u16 BE at bytes 12-13), then that many bytes of data.
  virtual GBL::CmnResult sendMacTmDataReq(unsigned fromChannelId, void* macTmDataReq, void* data) = 0;
  virtual GBL::CmnResult sendRlcMacPhySetupReq(unsigned fromChannelId, unsigned short length, void* rlcMacPhySetupReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyHoSetupReq(unsigned fromChannelId, unsigned short length,
                                                 void* rlcMacPhyHoSetupReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyHoPrepareReq(unsigned fromChannelId, unsigned short length,
                                                   void* rlcMacPhyHoPrepareReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyReconfReq(unsigned fromChannelId, unsigned short length, void* rlcMacPhyReconfReq) = 0;
  virtual GBL::CmnResult sendRlcMacReEstReq(unsigned fromChannelId, unsigned short length, void* rlcMacReEstReq) = 0;
  virtual GBL::CmnResult sendRlcReEstReq(unsigned fromChannelId, unsigned short length, void* rlcReEstReq) = 0;
  virtual GBL::CmnResult sendRlcMacPhyReleaseReq(unsigned fromChannelId, unsigned short length,
                                                 void* rlcMacPhyReleaseReq) = 0;
  // 14-byte header (data length u16 BE at bytes 12-13), then that many bytes of data.
  virtual GBL::CmnResult sendPagingDataReq(unsigned fromChannelId, void* pagingDataReq, void* data) = 0;
  // 5-byte header (data length u16 BE at bytes 3-4), then that many bytes of data.
  virtual GBL::CmnResult sendPdcpDataReq(unsigned fromChannelId, void* pdcpDataReq, void* data) = 0;
  virtual GBL::CmnResult sendPdcpSetupReq(unsigned fromChannelId, unsigned short length, void* pdcpSetupReq) = 0;
  virtual GBL::CmnResult sendPdcpHoSetupReq(unsigned fromChannelId, unsigned short length, void* pdcpHoSetupReq) = 0;
  virtual GBL::CmnResult sendPdcpReconfReq(unsigned fromChannelId, unsigned short length, void* pdcpReconfReq) = 0;
  virtual GBL::CmnResult sendPdcpReEstReq(unsigned fromChannelId, unsigned short length, void* pdcpReEstReq) = 0;
  virtual GBL::CmnResult sendPdcpReleaseReq(unsigned fromChannelId, unsigned short length, void* pdcpReleaseReq) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdSnReq(unsigned fromChannelId, unsigned short length, void* pdcpDataFwdSnReq) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdSnInd(unsigned fromChannelId, unsigned short length, void* pdcpDataFwdSnInd) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdInd(unsigned fromChannelId, unsigned short length, void* pdcpDataFwdInd) = 0;
  virtual GBL::CmnResult sendPdcpDataFwdResumeInd(unsigned fromChannelId, unsigned short length,
                                                  void* pdcpDataFwdResumeInd) = 0;
  virtual GBL::CmnResult sendGtpSetupReq(unsigned fromChannelId, unsigned short length, void* gtpSetupReq) = 0;
  virtual GBL::CmnResult sendGtpDataFwdConfigReq(unsigned fromChannelId, unsigned short length,
                                                 void* gtpDataFwdConfigReq) = 0;
  virtual GBL::CmnResult sendGtpReleaseReq(unsigned fromChannelId, unsigned short length, void* gtpReleaseReq) = 0;
  // SON: always RESULT_SUCCESS.
  virtual GBL::CmnResult getCqiReportValues(unsigned fromChannelId, GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) = 0;
  virtual GBL::CmnResult getUeThroughputValues(unsigned fromChannelId,
                                               GBL::StackRrcUser_throughputValues& throughputValuesMsg) = 0;
  virtual GBL::CmnResult setSubBandMask(unsigned fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) = 0;
};

class ShmMgrProd : public ShmMgrBase {
 public:
  // Starts the link, once per process: checks that it runs on core 0, reads the platform
  // record, sets up the four rings (and on platform type 4 the PHY controller's memory),
  // opens or creates the SON blocks and starts the ring receiver thread. Returns
  // RESULT_SUCCESS once all of that is done (the rings are usable at once), RESULT_FAILURE
  // with an error line when any step fails; a failed start may be retried. A call while the
  // link runs starts nothing and returns RESULT_SUCCESS.
  GBL::CmnResult init(unsigned fromChannelId) override;
  GBL::CmnResult sendStatusReq(unsigned fromChannelId) override;
  GBL::CmnResult sendSnifferReq(unsigned fromChannelId, unsigned short length, void* snifferReq) override;
  GBL::CmnResult sendFapiConfigReq(unsigned fromChannelId, unsigned short length, void* fapiConfigReq) override;
  GBL::CmnResult sendCellSetupReq(unsigned fromChannelId, unsigned short length, void* cellSetupReq,
                                  unsigned int sectorId) override;
  GBL::CmnResult sendCellDeleteReq(unsigned fromChannelId, unsigned short length, void* cellDeleteReq) override;
  GBL::CmnResult sendMacTmDataReq(unsigned fromChannelId, void* macTmDataReq, void* data) override;
  GBL::CmnResult sendRlcMacPhySetupReq(unsigned fromChannelId, unsigned short length, void* rlcMacPhySetupReq) override;
  GBL::CmnResult sendRlcMacPhyHoSetupReq(unsigned fromChannelId, unsigned short length, void* rlcMacPhyHoSetupReq) override;
  GBL::CmnResult sendRlcMacPhyHoPrepareReq(unsigned fromChannelId, unsigned short length,
                                           void* rlcMacPhyHoPrepareReq) override;
  GBL::CmnResult sendRlcMacPhyReconfReq(unsigned fromChannelId, unsigned short length, void* rlcMacPhyReconfReq) override;
  GBL::CmnResult sendRlcMacReEstReq(unsigned fromChannelId, unsigned short length, void* rlcMacReEstReq) override;
  GBL::CmnResult sendRlcReEstReq(unsigned fromChannelId, unsigned short length, void* rlcReEstReq) override;
  GBL::CmnResult sendRlcMacPhyReleaseReq(unsigned fromChannelId, unsigned short length, void* rlcMacPhyReleaseReq) override;
  GBL::CmnResult sendPagingDataReq(unsigned fromChannelId, void* pagingDataReq, void* data) override;
  GBL::CmnResult sendPdcpDataReq(unsigned fromChannelId, void* pdcpDataReq, void* data) override;
  GBL::CmnResult sendPdcpSetupReq(unsigned fromChannelId, unsigned short length, void* pdcpSetupReq) override;
  GBL::CmnResult sendPdcpHoSetupReq(unsigned fromChannelId, unsigned short length, void* pdcpHoSetupReq) override;
  GBL::CmnResult sendPdcpReconfReq(unsigned fromChannelId, unsigned short length, void* pdcpReconfReq) override;
  GBL::CmnResult sendPdcpReEstReq(unsigned fromChannelId, unsigned short length, void* pdcpReEstReq) override;
  GBL::CmnResult sendPdcpReleaseReq(unsigned fromChannelId, unsigned short length, void* pdcpReleaseReq) override;
  GBL::CmnResult sendPdcpDataFwdSnReq(unsigned fromChannelId, unsigned short length, void* pdcpDataFwdSnReq) override;
  GBL::CmnResult sendPdcpDataFwdSnInd(unsigned fromChannelId, unsigned short length, void* pdcpDataFwdSnInd) override;
  GBL::CmnResult sendPdcpDataFwdInd(unsigned fromChannelId, unsigned short length, void* pdcpDataFwdInd) override;
  GBL::CmnResult sendPdcpDataFwdResumeInd(unsigned fromChannelId, unsigned short length,
                                          void* pdcpDataFwdResumeInd) override;
  GBL::CmnResult sendGtpSetupReq(unsigned fromChannelId, unsigned short length, void* gtpSetupReq) override;
  GBL::CmnResult sendGtpDataFwdConfigReq(unsigned fromChannelId, unsigned short length, void* gtpDataFwdConfigReq) override;
  GBL::CmnResult sendGtpReleaseReq(unsigned fromChannelId, unsigned short length, void* gtpReleaseReq) override;
  GBL::CmnResult getCqiReportValues(unsigned fromChannelId, GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) override;
  GBL::CmnResult getUeThroughputValues(unsigned fromChannelId,
                                       GBL::StackRrcUser_throughputValues& throughputValuesMsg) override;
  GBL::CmnResult setSubBandMask(unsigned fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) override;
  // Same slot as sendPdcpDataFwdResumeInd; not reachable through the facade.
  virtual GBL::CmnResult sendPdcpHoDataResumeReq(unsigned fromChannelId, unsigned short length, void* pdcpHoDataResume);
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
