#pragma once
// The records of the controllers' peer requests (reject, re-establishment reject, UE
// capability enquiry, DL information transfer, paging): filled from zero by the peer message
// hook, copied whole into the channel-15 message, read by the RRC procedures. Plain data;
// every array is the record's capacity and a length beside it counts the valid bytes (a
// filler refuses a length beyond the capacity, so readers may trust it).

#include <cstdint>

#include "application/dataSessionControl/DscRrc.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {

// The UE's UL-CCCH message 3 as received (at most 6 bytes): its contention-resolution identity
// (the data session control's record).
using StackRrcUser_msg3 = StackRrcMsg3;

struct StackRrcUser_connReject {
  std::uint16_t crnti;
  std::uint8_t transactionId;
  StackRrcUser_msg3 msg3;
};

// Same fields as the connection reject, its own type (the channel-15 message tells them apart).
struct StackRrcUser_connReestReject : StackRrcUser_connReject {};

inline constexpr std::uint16_t kMaxUeCapabilityBytes = 8192;
struct StackRrcUser_ueCapabEnquiry {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
  struct {
    std::uint16_t length;  // 0: the UE is to be asked
    std::uint8_t data[kMaxUeCapabilityBytes];
  } ueRadioAccessCapabilityInformationEncoded;
};

enum StackRrcUser_srb_e : std::uint32_t { StackRrcUser_srb1 = 0, StackRrcUser_srb2 = 1 };

inline constexpr std::uint16_t kMaxNasMessageBytes = 1024;
struct StackRrcUser_dlInfoTx {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  std::uint32_t srb;  // StackRrcUser_srb_e
  std::uint8_t transactionId;
  struct {
    std::uint16_t length;
    std::uint8_t data[kMaxNasMessageBytes];
  } nasMsg;
};

inline constexpr std::uint8_t kMaxImsiDigits = 16;
struct StackRrcUser_pagingImsi {
  std::uint8_t len;     // digits, 1..16
  std::uint8_t val[8];  // TBCD: digit 2k in the low nibble of byte k, digit 2k+1 in the high one
};
struct StackRrcUser_pagingStmsi {
  std::uint8_t mmec;
  std::uint8_t mtmsi[4];  // in the order received (most significant first)
};
struct StackRrcUser_pagingIdentity {
  std::uint32_t choice;  // 0 IMSI, 1 S-TMSI
  StackRrcUser_pagingImsi imsi;
  StackRrcUser_pagingStmsi stmsi;
};
struct StackRrcUser_pagingRecord {
  StackRrcUser_pagingIdentity pagingId;
  std::uint32_t cnDomain;  // 0 PS, 1 CS
};
// Element 0 of pagingRecord is the paged UE; elements 1..7 stay zero.
struct StackRrcUser_paging {
  StackRrcUser_pagingRecord pagingRecord[8];
  std::uint16_t ueIdentityIndex;
};

}  // namespace GBL

namespace StackRrcUser {

// The six peer operations, one shape for the service that queues them to channel 15 (the
// generic RRC module's peer message interface) and for the one that carries them out there
// (the RRC user's internal RRC interface). Each returns RESULT_SUCCESS or RESULT_FAILURE.
class StackRrcPeerOperations : public GBL::Base {
 public:
  virtual GBL::CmnResult rrcConnectionReject(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_connReject const& request) = 0;
  virtual GBL::CmnResult rrcConnectionReestablishReject(GBL::ChannelId_e fromChannelId,
                                                        GBL::StackRrcUser_connReestReject const& request) = 0;
  virtual GBL::CmnResult ueCapabilityEnquiry(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_ueCapabEnquiry const& request) = 0;
  virtual GBL::CmnResult dlInformationTransfer(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_dlInfoTx const& request) = 0;
  virtual GBL::CmnResult pagingPageInd(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_paging const& request) = 0;
  virtual GBL::CmnResult pagingSysMod(GBL::ChannelId_e fromChannelId) = 0;
};

// The overriding declarations of an implementation of StackRrcPeerOperations.
#define STACKRRC_PEER_OPERATIONS_OVERRIDE                                                                             \
  GBL::CmnResult rrcConnectionReject(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_connReject const& request)   \
      override;                                                                                                      \
  GBL::CmnResult rrcConnectionReestablishReject(GBL::ChannelId_e fromChannelId,                                      \
                                                GBL::StackRrcUser_connReestReject const& request) override;          \
  GBL::CmnResult ueCapabilityEnquiry(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_ueCapabEnquiry const& request) \
      override;                                                                                                      \
  GBL::CmnResult dlInformationTransfer(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_dlInfoTx const& request)     \
      override;                                                                                                      \
  GBL::CmnResult pagingPageInd(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_paging const& request) override;    \
  GBL::CmnResult pagingSysMod(GBL::ChannelId_e fromChannelId) override;

}  // namespace StackRrcUser
