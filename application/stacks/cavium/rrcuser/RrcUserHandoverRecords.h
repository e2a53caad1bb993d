#pragma once
// The records of a UE's handover requests to its lower layers (the controllers' local
// requests, filled by their hooks from zero): the set-up of a UE handed in (RLC/MAC/PHY and
// PDCP), the MAC's handover preparation and the PDCP data forwarding. Plain data; every list
// has room for 8 entries and its count is checked against that room before any entry is read.

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "application/stacks/cavium/rrcuser/RrcUserBearers.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"

namespace GBL {

// RlcMacPhyHOSetupReq (0x3030): SRB1, SRB2 and the data bearers of a UE handed in.
struct StackRrcUser_rlcMacPhyHoSetupReq {
  std::uint8_t ueIdx;
  RrcSetupList drbList;
  UeEutraCapabilityDecoded ueRadCapInfo;
  RrcDynamicConfig dynamicCellCfg;
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
};

// One data bearer of a UE handed in, with the data forwarding asked for it.
struct RrcHoSetupItem : RrcSetupConfig {
  std::uint8_t dlForwarding;
  std::uint8_t ulForwarding;
};
struct RrcHoSetupList {
  std::uint8_t numConfigs;  // 0..kMaxRrcSetupConfigs
  RrcHoSetupItem config[kMaxRrcSetupConfigs];
};

// PdcpHoSetupReq (0x3027): every PDCP entity of a UE handed in, with its security. The
// record wipes its key when it goes.
struct StackRrcUser_pdcpHoSetupReq {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  RrcHoSetupList drbList;
  UeSecurityInfo securityInfo;  // algorithms 0..2 and the 32-byte KeNB
  std::uint32_t ueConfig;
  std::uint32_t ueDef2;
  ~StackRrcUser_pdcpHoSetupReq() {
    volatile std::uint8_t* key = securityInfo.securityKey.key;
    for (std::size_t i = 0; i < sizeof securityInfo.securityKey.key; ++i) key[i] = 0;
  }
};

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
