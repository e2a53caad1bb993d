// The controllers' peer requests: parsed and checked by the request frame, copied into their
// records and queued to channel 15 by the peer message interface.

#include <cstring>
#include <string>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "framework/common/CommonTypes.h"
#include "rrcuserPeerMsg.pb.h"

namespace StackRRCUserPeerMsgService {
namespace {

namespace PB = StackRrcUserPB;
using ProxyRPC::NoRecord;
using StackRrcUser::StackRrcUserPeerMsgInterface;
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// Copies `length` bytes of `bytes` into `out` (room `capacity`). The reason it refuses, or null.
const char* copyBytes(std::uint8_t* out, std::size_t capacity, std::uint32_t length, std::string const& bytes,
                      const char* overCapacity) {
  if (length > capacity) return overCapacity;
  if (length > bytes.size()) return "length beyond the bytes carried";
  GBL::cmnMemCopy(out, bytes.data(), length);
  return nullptr;
}

const char* checkUeIndex(std::uint32_t ueIdx) { return ueIdx > 255 ? "UE index over 255" : nullptr; }

template <class Record, class Request>
const char* fillReject(Record& out, Request const& in) {
  out.crnti = static_cast<std::uint16_t>(in.crnti());
  out.transactionId = static_cast<std::uint8_t>(in.transactionid());
  out.msg3.len = static_cast<std::uint8_t>(in.msg3().len());
  return copyBytes(out.msg3.data, sizeof out.msg3.data, in.msg3().len(), in.msg3().data(), "msg3 over 6 bytes");
}

const char* fillCapabilityEnquiry(GBL::StackRrcUser_ueCapabEnquiry& out, PB::StackRrcUser_ueCapabEnquiry const& in) {
  if (const char* refused = checkUeIndex(in.ueidx())) return refused;
  out.crnti = static_cast<std::uint16_t>(in.crnti());
  out.ueIdx = static_cast<std::uint8_t>(in.ueidx());
  out.transactionId = static_cast<std::uint8_t>(in.transactionid());
  auto const& capability = in.ueradioaccesscapabilityinformationencoded();
  auto& target = out.ueRadioAccessCapabilityInformationEncoded;
  target.length = static_cast<std::uint16_t>(capability.length());
  return copyBytes(target.data, sizeof target.data, capability.length(), capability.data(), "capability over 8192 bytes");
}

const char* fillDlInfoTransfer(GBL::StackRrcUser_dlInfoTx& out, PB::StackRrcUser_dlInfoTx const& in) {
  if (const char* refused = checkUeIndex(in.ueidx())) return refused;
  out.crnti = static_cast<std::uint16_t>(in.crnti());
  out.ueIdx = static_cast<std::uint8_t>(in.ueidx());
  out.srb = StackRrcUser::stackRRCUser_stackSRBToGBL(in.srb());
  out.transactionId = static_cast<std::uint8_t>(in.transactionid());
  out.nasMsg.length = static_cast<std::uint16_t>(in.nasmsg().len());
  return copyBytes(out.nasMsg.data, sizeof out.nasMsg.data, in.nasmsg().len(), in.nasmsg().data(),
                   "NAS message over 1024 bytes");
}

// The first paging record only; later ones are not read.
const char* fillPaging(GBL::StackRrcUser_paging& out, PB::StackRrcUser_paging const& in) {
  if (in.pagingrecord_size() == 0) return "no paging record";
  PB::StackRrcUserPagingRecord const& first = in.pagingrecord(0);
  GBL::StackRrcUser_pagingRecord& record = out.pagingRecord[0];
  record.cnDomain = StackRrcUser::stackRRCUser_stackCnDomainToGBL(first.cndomain());
  GBL::StackRrcUser_pagingIdentity& id = record.pagingId;
  id.choice = StackRrcUser::stackRRCUser_stackUePagingIdChoiceToGBL(first.pagingid().choice());
  out.ueIdentityIndex = static_cast<std::uint16_t>(in.ueidentityindex());
  if (id.choice == 0) {
    auto const& imsi = first.pagingid().imsi();
    if (imsi.len() > GBL::kMaxImsiDigits) return "IMSI over 16 digits";
    id.imsi.len = static_cast<std::uint8_t>(imsi.len());
    return copyBytes(id.imsi.val, sizeof id.imsi.val, (imsi.len() + 1) / 2, imsi.val(), "IMSI over 16 digits");
  }
  auto const& stmsi = first.pagingid().stmsi();
  id.stmsi.mmec = static_cast<std::uint8_t>(stmsi.mmec());
  if (stmsi.mtmsi().size() < sizeof id.stmsi.mtmsi) return "M-TMSI under 4 bytes";
  return copyBytes(id.stmsi.mtmsi, sizeof id.stmsi.mtmsi, sizeof id.stmsi.mtmsi, stmsi.mtmsi(), "M-TMSI");
}


#define PEER_REQUEST PROXY_REQUEST_ROW
#include "application/stacks/generic/rrc/StackRrcPeerRequests.def"

}  // namespace

StackRRCUserPeerMsgServiceHook::StackRRCUserPeerMsgServiceHook() { StackRRCUserPeerMsgServiceHook::initSubscriptions(); }

void StackRRCUserPeerMsgServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {
#define PEER_REQUEST PROXY_REQUEST_SUBSCRIPTION
#include "application/stacks/generic/rrc/StackRrcPeerRequests.def"
  };
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUserPeerMsg"));
}

#define PEER_REQUEST PROXY_REQUEST_HANDLER
#include "application/stacks/generic/rrc/StackRrcPeerRequests.def"

}  // namespace StackRRCUserPeerMsgService
