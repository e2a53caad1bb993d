#pragma once
// The records of a UE's handover requests to its lower layers (the controllers' local
// requests, filled by their hooks from zero): the MAC's handover preparation and the PDCP
// data forwarding. Plain data; every list has room for kMaxForwardedBearers entries and its
// count is checked against that room before any entry is read.

#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"

namespace GBL {

// RrcMacPrepareHoRequest (0x3036).
struct StackRrcUser_rlcMacPhyHoPrepareReq {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
};

// PdcpDataFwdSNEnquiry (0x3029): the bearers whose SN status is wanted.
struct StackRrcUser_pdcpDataFwdSnReq {
  std::uint8_t ueIdx;
  std::uint8_t numBearers;
  struct {
    std::uint8_t bearerId;
    std::uint8_t snInfoRequired;  // the receive-status bitmap too
  } bearer[kMaxForwardedBearers];
};

// PdcpDataFwdSNInd (0x302c): the SN status handed to the user-plane core, with the
// forwarding flags. pduLen at most kMaxRxStatusBits.
struct StackRrcUser_pdcpDataFwdSnInd {
  std::uint8_t ueIdx;
  std::uint8_t numBearers;
  struct Bearer {
    StackRrcUser_pdcpBearerSn sn;
    std::uint8_t ulAct;
    std::uint8_t dlAct;
  } bearer[kMaxForwardedBearers];
};

// PdcpDataFwdInd (0x302b): forwarding switched per bearer and direction.
struct StackRrcUser_pdcpDataFwdInd {
  std::uint8_t ueIdx;
  std::uint8_t numBearers;
  struct {
    std::uint8_t bearerId;
    std::uint8_t ulAct;
    std::uint8_t dlAct;
  } bearer[kMaxForwardedBearers];
};

// PdcpFwdResumeInd (0x302d).
struct StackRrcUser_pdcpDataFwdResumeInd {
  std::uint8_t ueIdx;
};

}  // namespace GBL
