#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"

#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"
#include "application/stacks/cavium/cavium/stacklink/ShmSon.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace Cavium {

// Never defined: reached only while a send rule names a signal the list does not have
// cellcore send, where it stops the compilation (the rules are constants).
unsigned char notSentByCellcore();

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr const char* kCore2Failed = "shmMgrSendToCore2 failed";
constexpr const char* kTxFailed = "CAV_core0_shmem_tx_handler failed";

// One stack request: its operation (the function its lines name), its signal, its
// destination ring and the texts of its log lines.
struct SendRule {
  const char* sender;
  std::uint16_t sigId;
  unsigned char entry;    // kEntryCore1 or kEntryCore2
  const char* parameter;  // record parameter name in the ENTER line
  const char* errorText;  // when the transmitter does not publish
};

// The ring of a signal cellcore sends, from the signal list's direction.
constexpr unsigned char ringOf(StackSignal sigId) {
  const SignalDirection direction = findStackSignal(sigId)->direction;
  return direction == SignalDirection::TO_L2 ? kEntryCore2
         : direction == SignalDirection::TO_UP ? kEntryCore1
                                               : notSentByCellcore();
}
constexpr SendRule rule(const char* sender, StackSignal sigId, const char* parameter, const char* errorText) {
  return {sender, sigId, ringOf(sigId), parameter, errorText};
}

constexpr SendRule kCellSetup = rule("sendCellSetupReq", SIG_RrcCellSetupReq, "cellSetupReq", kCore2Failed);
constexpr SendRule kCellDelete = rule("sendCellDeleteReq", SIG_RrcCellDeletionReq, "cellDeleteReq", kCore2Failed);
constexpr SendRule kMacTmData = rule("sendMacTmDataReq", SIG_MacTmDataReq, "macTmDataReq", kTxFailed);
constexpr SendRule kPaging = rule("sendPagingDataReq", SIG_PagingDataReq, "pagingDataReq", kTxFailed);
constexpr SendRule kPdcpData = rule("sendPdcpDataReq", SIG_PdcpDataReq, "pdcpDataReq", kTxFailed);
constexpr SendRule kPdcpHoResume = rule("sendPdcpHoDataResumeReq", SIG_PdcpFwdResumeInd, "pdcpHoDataResume", kTxFailed);

// The "|HLD MSG|" line naming the caller's channel, written under the operation `op`.
void noticeCaller(const char* op, GBL::ChannelId_e fromChannelId) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG,
             "%s:", LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(fromChannelId));
}

// How long a request waits for a slot when its ring is full. The consumer drains the ring in
// its own time (the firmware and upcore poll it), and a burst of requests from the broker (a
// few dozen UEs set up or released together) can fill it for a moment: dropped, such a
// request would leave its UE half configured and its controller waiting for a confirm that
// never comes. The bound keeps a sender from hanging on a peer that stopped.
constexpr auto kRoomWait = std::chrono::milliseconds(100);

GBL::CmnResult transmit(const SendRule& rule, unsigned short len1, void* piece1, unsigned short len2, void* piece2,
                        unsigned sectorId) {
  auto send = rule.entry == kEntryCore2 ? shmMgrSendToCore2 : shmMgrSendToCore1;
  if (send(rule.sigId, len1, piece1, len2, piece2, sectorId) == GBL::RESULT_SUCCESS) return GBL::RESULT_SUCCESS;
  // Refused: once more when the ring was full and a slot came free within the bound (the
  // first attempt's lines say the ring was full; nothing else is written when the second is published).
  if (shmCoreWaitForRoomAfterFull(rule.entry, sectorId, kRoomWait) &&
      send(rule.sigId, len1, piece1, len2, piece2, sectorId) == GBL::RESULT_SUCCESS) {
    return GBL::RESULT_SUCCESS;
  }
  ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", rule.errorText);
  return GBL::RESULT_FAILURE;
}

// A single-record request: the record is the whole payload.
GBL::CmnResult sendRecord(const SendRule& rule, GBL::ChannelId_e fromChannelId, unsigned short length, void* record,
                          unsigned sectorId = 0) {
  ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER,
             "fromChannelId = %u, length = %u, %s = %p", fromChannelId, static_cast<unsigned>(length), rule.parameter,
             record);
  noticeCaller(rule.sender, fromChannelId);
  GBL::CmnResult result = transmit(rule, length, record, 0, nullptr, sectorId);
  ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
             static_cast<unsigned>(result));
  return result;
}

// A header-and-data request: the header of `headerLen` bytes carries the data length
// (u16 BE) at `lengthOffset`; header and data are joined in the slot.
GBL::CmnResult sendHeaderAndData(const SendRule& rule, GBL::ChannelId_e fromChannelId, void* header, std::size_t headerLen,
                                 std::size_t lengthOffset, void* data) {
  if (rule.sigId == SIG_PagingDataReq) {
    ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER,
               "fromChannelId = %u, pagingDataReq = %p, data = %p", fromChannelId, header, data);
  } else {
    ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u, data = %p",
               fromChannelId, data);
  }
  noticeCaller(rule.sender, fromChannelId);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (header == nullptr) {
    ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "signal 0x%04x without a header, not sent", static_cast<unsigned>(rule.sigId));
  } else {
    auto dataLen = octeon::loadBe16(static_cast<unsigned char*>(header) + lengthOffset);
    result = transmit(rule, static_cast<unsigned short>(headerLen), header, dataLen, data, 0);
  }
  ENB_LOG_AS(rule.sender, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
             static_cast<unsigned>(result));
  return result;
}

// The EXIT line of the SON operation `op`.
GBL::CmnResult sonDone(const char* op, GBL::CmnResult result) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
             static_cast<unsigned>(result));
  return result;
}

}  // namespace

GBL::CmnResult ShmMgrProd::sendStatusReq(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", fromChannelId);
  noticeCaller(__func__, fromChannelId);
  PlatformConfig config;
  GBL::CmnResult result = PlatformConfigInterface::get().getBase()->getPlatformConfig(config);
  if (result != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Error: getPlatformConfig() failed");
  } else if (config.numberOfSectors == 0) {
    // Nothing would be asked, so no status confirm would ever come: the caller must know.
    ENB_LOG_ERROR(kLog, "The platform has no sector (number-of-sectors 0): no status to request");
    result = GBL::RESULT_FAILURE;
  } else {
    for (unsigned sector = 0; sector < config.numberOfSectors; ++sector) {
      if (shmMgrSendToCore2(SIG_StatusReq, 0, nullptr, 0, nullptr, sector) != GBL::RESULT_SUCCESS) {
        ENB_LOG_ERROR(kLog, "%s", kCore2Failed);
        result = GBL::RESULT_FAILURE;
        break;
      }
    }
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

#define SHM_DEFINE_SENDER(sender, sigId, parameter, failure)                                      \
  GBL::CmnResult ShmMgrProd::sender(GBL::ChannelId_e from, unsigned short length, void* record) { \
    static constexpr SendRule kRule = rule(#sender, sigId, #parameter, failure);                  \
    return sendRecord(kRule, from, length, record);                                               \
  }
SHM_RECORD_SENDERS(SHM_DEFINE_SENDER)
#undef SHM_DEFINE_SENDER

GBL::CmnResult ShmMgrProd::sendCellSetupReq(GBL::ChannelId_e from, unsigned short length, void* record, unsigned int sectorId) {
  return sendRecord(kCellSetup, from, length, record, sectorId);
}
GBL::CmnResult ShmMgrProd::sendCellDeleteReq(GBL::ChannelId_e from, unsigned short length, void* record) {
  return sendRecord(kCellDelete, from, length, record);
}
GBL::CmnResult ShmMgrProd::sendCellDeleteReqOnSector(GBL::ChannelId_e from, unsigned short length, void* record,
                                                     unsigned int sectorId) {
  return sendRecord(kCellDelete, from, length, record, sectorId);
}
GBL::CmnResult ShmMgrProd::sendMacTmDataReq(GBL::ChannelId_e from, void* header, void* data) {
  return sendHeaderAndData(kMacTmData, from, header, 14, 12, data);
}
GBL::CmnResult ShmMgrProd::sendPagingDataReq(GBL::ChannelId_e from, void* header, void* data) {
  return sendHeaderAndData(kPaging, from, header, 14, 12, data);
}
GBL::CmnResult ShmMgrProd::sendPdcpDataReq(GBL::ChannelId_e from, void* header, void* data) {
  return sendHeaderAndData(kPdcpData, from, header, 5, 3, data);
}
GBL::CmnResult ShmMgrProd::sendPdcpHoDataResumeReq(GBL::ChannelId_e from, unsigned short length, void* record) {
  return sendRecord(kPdcpHoResume, from, length, record);
}

GBL::CmnResult ShmMgrProd::getCqiReportValues(GBL::ChannelId_e from, GBL::StackRrcUser_cqiReportValues& msg) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, cqiReportValuesMsg = %p", from, static_cast<void*>(&msg));
  noticeCaller(__func__, from);
  shmMgrReadCqiReportValues(msg);
  return sonDone(__func__, GBL::RESULT_SUCCESS);
}

GBL::CmnResult ShmMgrProd::getUeThroughputValues(GBL::ChannelId_e from, GBL::StackRrcUser_throughputValues& msg) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, throughputValuesMsg = %p", from, static_cast<void*>(&msg));
  noticeCaller(__func__, from);
  shmMgrReadThroughputValues(msg);
  return sonDone(__func__, GBL::RESULT_SUCCESS);
}

GBL::CmnResult ShmMgrProd::setSubBandMask(GBL::ChannelId_e from, GBL::StackRrcUser_subBandMask const& mask) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, subBandMask = %p", from, static_cast<const void*>(&mask));
  noticeCaller(__func__, from);
  return sonDone(__func__, shmMgrSetSubBandMask(mask));
}

}  // namespace Cavium
