// A UE's handover in its lower layers: the MAC's handover preparation and the PDCP data
// forwarding requests (descriptors on the request skeleton), and the user-plane core's SN
// status answer, reported to the stack configuration control.

#include <algorithm>
#include <cstring>

#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserLowerRequest.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

constexpr std::size_t kSnEnquiryHeaderBytes = 3;
constexpr std::size_t kSnQueryEntryBytes = 2;
constexpr std::size_t kSnIndHeaderBytes = 3;
constexpr std::size_t kHoCountEntryBytes = 528;
constexpr std::size_t kFwdIndHeaderBytes = 12;
constexpr std::size_t kFwdIndEntryBytes = 11;
constexpr std::size_t kSnRspHeaderBytes = 3;
constexpr std::size_t kSnInfoEntryBytes = 526;

// A list beyond the record's room is refused whole: sending the first 8 would leave the
// others' forwarding or status silently undone while the controller counts them done. The
// lines are those of the packing step `function`.
bool withinRoom(unsigned count, const char* function) {
  if (count <= GBL::kMaxForwardedBearers) return true;
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Too mane ERBs");
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%u bearers, room for %u: refused", count,
             GBL::kMaxForwardedBearers);
  return false;
}

// CMacPrepareHoReqS_: {UE index, 0, C-RNTI}.
std::uint16_t packRlcMacPhyHoPrepareReq(unsigned char* b, const GBL::StackRrcUser_rlcMacPhyHoPrepareReq& r) {
  ENB_LOG_ENTER(kLog, "buffer = %p, rlcMacPhyHoPrepareReq = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  octeon::storeBe16(b, r.ueIdx);
  b[2] = 0;
  octeon::storeBe16(b + 3, r.crnti);
  ENB_LOG_EXIT(kLog, "length = %u", 5u);
  return 5;
}

// CPdcpDataFwdSnEnquiryS_ {UE index, count} and SnQueryInfoS_ {bearer, bitmap wanted} each.
std::uint16_t packPdcpDataFwdSnReq(unsigned char* b, const GBL::StackRrcUser_pdcpDataFwdSnReq& r) {
  ENB_TRACE_SCOPE(kLog, "buffer = %p, pdcpDataFwdSnReq = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  trace.exit("length = %u", 0u);  // a refusal traces its 0
  if (!withinRoom(r.numBearers, __func__)) return 0;
  octeon::storeBe16(b, r.ueIdx);
  b[2] = 0;
  ENB_LOG_INFO(kLog, "CPdcpDataFwdSnEnquiryS: u16UeId=%u, u8NrOfRB=%u", static_cast<unsigned>(r.ueIdx), 0u);
  std::size_t at = kSnEnquiryHeaderBytes;
  for (unsigned i = 0; i < r.numBearers; ++i, at += kSnQueryEntryBytes) {
    b[at] = r.bearer[i].bearerId;
    b[at + 1] = r.bearer[i].snInfoRequired;
    ++b[2];
    ENB_LOG_INFO(kLog, "SnQueryInfo[%u]: u8RbId=%u, bRxStatusRequested=%u (u8NrOfRB=%u)", i,
                 static_cast<unsigned>(b[at]), static_cast<unsigned>(b[at + 1]), static_cast<unsigned>(b[2]));
  }
  trace.exit("length = %u", static_cast<unsigned>(at));
  return static_cast<std::uint16_t>(at);
}

// The bytes of a receive-status bitmap of `bits` bits: every byte holding one of them.
std::size_t bitmapBytes(std::uint16_t bits) { return (bits + 7u) / 8u; }

// HoCountInfoS_ (528 bytes): {bearer, UL SN, UL HFN, DL SN, DL HFN, bitmap present, bitmap,
// DL flag, UL flag}.
void packHoCountInfo(unsigned char* e, const GBL::StackRrcUser_pdcpDataFwdSnInd::Bearer& in) {
  e[0] = in.sn.bearerId;
  octeon::storeBe16(e + 1, in.sn.ulSn);
  octeon::storeBe32(e + 3, in.sn.ulHfn);
  octeon::storeBe16(e + 7, in.sn.dlSn);
  octeon::storeBe32(e + 9, in.sn.dlHfn);
  e[13] = in.sn.pduLen != 0 ? 1 : 0;
  std::memcpy(e + 14, in.sn.pdu, bitmapBytes(in.sn.pduLen));
  e[526] = in.dlAct;
  e[527] = in.ulAct;
}

// CPdcpDataFwdSnIndS_ {UE index, count} and HoCountInfoS_ each. Refused: more than 8
// bearers, a bitmap longer than its 4096 bits (never copied past the record), or more than
// one ring slot (4 bearers and up).
std::uint16_t packPdcpDataFwdSnInd(unsigned char* b, const GBL::StackRrcUser_pdcpDataFwdSnInd& r) {
  ENB_TRACE_SCOPE(kLog, "buffer = %p, pdcpDataFwdSnInd = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  trace.exit("length = %u", 0u);  // a refusal traces its 0
  if (!withinRoom(r.numBearers, __func__)) return 0;
  for (unsigned i = 0; i < r.numBearers; ++i) {
    if (r.bearer[i].sn.pduLen > GBL::kMaxRxStatusBits) {
      ENB_LOG_ERROR(kLog, "bearer %u: bitmap of %u bits above %u: refused", static_cast<unsigned>(r.bearer[i].sn.bearerId),
                    static_cast<unsigned>(r.bearer[i].sn.pduLen), static_cast<unsigned>(GBL::kMaxRxStatusBits));
      return 0;
    }
  }
  const std::size_t length = kSnIndHeaderBytes + kHoCountEntryBytes * r.numBearers;
  std::memset(b, 0, length);  // at most 4227 bytes
  octeon::storeBe16(b, r.ueIdx);
  b[2] = r.numBearers;
  for (unsigned i = 0; i < r.numBearers; ++i) packHoCountInfo(b + kSnIndHeaderBytes + kHoCountEntryBytes * i, r.bearer[i]);
  trace.exit("length = %u", static_cast<unsigned>(length));
  return static_cast<std::uint16_t>(length);
}

// CPdcpDataFwdIndS_ {UE index, 0, count, 8 reserved} and DataFwdIndInfoS_ {bearer, DL flag,
// UL flag, 8 reserved} each.
std::uint16_t packPdcpDataFwdInd(unsigned char* b, const GBL::StackRrcUser_pdcpDataFwdInd& r) {
  ENB_TRACE_SCOPE(kLog, "buffer = %p, pdcpDataFwdInd = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  trace.exit("length = %u", 0u);  // a refusal traces its 0
  if (!withinRoom(r.numBearers, __func__)) return 0;
  const std::size_t length = kFwdIndHeaderBytes + kFwdIndEntryBytes * r.numBearers;
  std::memset(b, 0, length);
  octeon::storeBe16(b, r.ueIdx);
  b[3] = r.numBearers;
  for (unsigned i = 0; i < r.numBearers; ++i) {
    unsigned char* e = b + kFwdIndHeaderBytes + kFwdIndEntryBytes * i;
    e[0] = r.bearer[i].bearerId;
    e[1] = r.bearer[i].dlAct;
    e[2] = r.bearer[i].ulAct;
  }
  trace.exit("length = %u", static_cast<unsigned>(length));
  return static_cast<std::uint16_t>(length);
}

// CPdcpDataFwdResumeIndS_: the UE index.
std::uint16_t packPdcpDataFwdResumeInd(unsigned char* b, const GBL::StackRrcUser_pdcpDataFwdResumeInd& r) {
  ENB_LOG_ENTER(kLog, "buffer = %p, pdcpDataFwdResumeInd = %p", static_cast<void*>(b), static_cast<const void*>(&r));
  octeon::storeBe16(b, r.ueIdx);
  ENB_LOG_EXIT(kLog, "length = %u", 2u);
  return 2;
}

using Shm = Cavium::ShmMgrBase;
const LowerRequest<GBL::StackRrcUser_rlcMacPhyHoPrepareReq> kHoPrepare{
    "rlcMacPhyHoPrepareReq", packRlcMacPhyHoPrepareReq, &Shm::sendRlcMacPhyHoPrepareReq,
    "packRlcMacPhyHoPrepareReq failed", ":ShmMgrInterface::get().sendRlcMacPhyHoPrepareReq failed", Notice::Ue};
const LowerRequest<GBL::StackRrcUser_pdcpDataFwdSnReq> kFwdSnReq{
    "pdcpDataFwdSnReq", packPdcpDataFwdSnReq, &Shm::sendPdcpDataFwdSnReq, "packPdcpDataFwdSnReq failed",
    ":ShmMgrInterface::get().sendPdcpDataFwdSnReq failed", Notice::None};
const LowerRequest<GBL::StackRrcUser_pdcpDataFwdSnInd> kFwdSnInd{
    "pdcpDataFwdSnInd", packPdcpDataFwdSnInd, &Shm::sendPdcpDataFwdSnInd, "packPdcpDataFwdSnInd failed",
    ":ShmMgrInterface::get().sendPdcpHoDataFwdSnInd failed", Notice::None};
const LowerRequest<GBL::StackRrcUser_pdcpDataFwdInd> kFwdInd{
    "pdcpDataFwdInd", packPdcpDataFwdInd, &Shm::sendPdcpDataFwdInd, "packPdcpDataFwdInd failed",
    ":ShmMgrInterface::get().sendPdcpDataFwdInd failed", Notice::None};
const LowerRequest<GBL::StackRrcUser_pdcpDataFwdResumeInd> kFwdResume{
    "pdcpDataFwdResumeInd", packPdcpDataFwdResumeInd, &Shm::sendPdcpDataFwdResumeInd,
    "packPdcpDataFwdResumeInd failed", ":ShmMgrInterface::get().sendPdcpDataFwdResumeInd failed", Notice::None};

// SnInfoS_ (526 bytes) into the report's entry; the bitmap counts only when its flag is 1.
void unpackSnInfo(GBL::StackRrcUser_pdcpBearerSn& out, const unsigned char* e) {
  out.bearerId = e[0];
  out.ulSn = octeon::loadBe16(e + 1);
  out.ulHfn = octeon::loadBe32(e + 3);
  out.dlSn = octeon::loadBe16(e + 7);
  out.dlHfn = octeon::loadBe32(e + 9);
  if (e[13] == 1) {
    out.pduLen = GBL::kMaxRxStatusBits;
    std::memcpy(out.pdu, e + 14, sizeof out.pdu);
  }
}

}  // namespace

// The source's SN enquiry and forwarding switch are for a UE being handed out (its handover
// prepared or commanded): for any other upcore would hold the UE's downlink for a forwarding
// that never comes. The target's SN status and resume are for a UE handed in: one for an index
// a connected UE holds is a stray (a late or repeated controller message) and never reaches
// upcore, where it would find that UE in no handover. None of the four has a confirm: the
// refusal's line is its answer (RESULT_SUCCESS, so that the broker frame adds no warning).
GBL::CmnResult StackRrcUserLocalProd::pdcpDataFwdSnReq(GBL::ChannelId_e from,
                                                       const GBL::StackRrcUser_pdcpDataFwdSnReq& record) {
  return admitAndSendUe(kFwdSnReq, UeRequest::SnStatusRequest, from, record, 0, GBL::RESULT_SUCCESS);
}

GBL::CmnResult StackRrcUserLocalProd::pdcpDataFwdInd(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpDataFwdInd& record) {
  return admitAndSendUe(kFwdInd, UeRequest::ForwardingSwitch, from, record, 0, GBL::RESULT_SUCCESS);
}

// The MAC's handover preparation names the UE by its index and its C-RNTI. One naming another
// C-RNTI than the index holder's (another UE's, a late or repeated one of an earlier holder)
// would tell the firmware of a handover of the live UE on the index under an identity that UE
// does not have: refused with its line, nothing reaches the firmware (no confirm answers it).
// Taken, the UE is being handed out.
GBL::CmnResult StackRrcUserLocalProd::rlcMacPhyHoPrepareReq(GBL::ChannelId_e from,
                                                            const GBL::StackRrcUser_rlcMacPhyHoPrepareReq& record) {
  return admitAndSendUe(kHoPrepare, UeRequest::HandoverPreparation, from, record, record.crnti, GBL::RESULT_SUCCESS);
}

GBL::CmnResult StackRrcUserLocalProd::pdcpDataFwdSnInd(GBL::ChannelId_e from,
                                                       const GBL::StackRrcUser_pdcpDataFwdSnInd& record) {
  return admitAndSendUe(kFwdSnInd, UeRequest::SnStatusTransfer, from, record, 0, GBL::RESULT_SUCCESS);
}

GBL::CmnResult StackRrcUserLocalProd::pdcpDataFwdResumeInd(GBL::ChannelId_e from,
                                                           const GBL::StackRrcUser_pdcpDataFwdResumeInd& record) {
  const GBL::CmnResult result =
      admitAndSendUe(kFwdResume, UeRequest::ForwardingResume, from, record, 0, GBL::RESULT_SUCCESS);
  // On its way to the user plane: a hand-in's guard waits no longer (a refused one was for no
  // hand-in, whose guard it leaves as it is).
  if (result == GBL::RESULT_SUCCESS && record.ueIdx < kUeContextSlots) {
    ueSetUpStep(record.ueIdx, SetUpStep::Resumed);
  }
  return result;
}

GBL::CmnResult pdcpDataFwdSnRsp(std::uint16_t ueId, std::uint16_t len, const unsigned char* data) {
  ENB_TRACE_SCOPE(kLog, "ueId = %u, len = %u, data = %p", ueId, len, static_cast<const void*>(data));
  if (data == nullptr || len < kSnRspHeaderBytes) {
    ENB_LOG_ERROR(kLog, "SN status of %u bytes: no header, dropped", len);
    return GBL::RESULT_FAILURE;
  }
  if (!reportableUeIndex(ueId, __func__, "SN status")) return GBL::RESULT_FAILURE;
  const unsigned count = data[2];
  if (count > GBL::kMaxForwardedBearers) ENB_LOG_ERROR(kLog, "Too many bearers %u", count);
  const unsigned entries = std::min<unsigned>(count, GBL::kMaxForwardedBearers);
  if (kSnRspHeaderBytes + kSnInfoEntryBytes * entries > len) {
    // Entries the payload does not hold are never read; half an answer is not reported.
    ENB_LOG_ERROR(kLog, "SN status of %u bearers beyond the payload of %u bytes, dropped", count, len);
    return GBL::RESULT_FAILURE;
  }
  GBL::StackRrcUser_pdcpDataFwdSnRsp report{};
  report.ueIdx = static_cast<std::uint8_t>(ueId);
  for (unsigned k = 0; k < entries; ++k) {
    unpackSnInfo(report.bearer[k], data + kSnRspHeaderBytes + kSnInfoEntryBytes * k);
    ++report.numBearers;
  }
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcPdcpDataFwdSnRsp(
          GBL::ChannelId_stacksRrc, report) == GBL::RESULT_FAILURE) {
    ENB_LOG_ERROR(kLog, "StackConfigControlLowerInterface::get().rrcPdcpDataFwdSnRsp failed");
    result = GBL::RESULT_FAILURE;
  }
  return result;
}

}  // namespace StackRrcUser

namespace StackRrcUser {

void wipeSecret(void* at, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(at);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace StackRrcUser
