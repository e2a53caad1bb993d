#pragma once
// The stack configuration control's lower link: the RRC user module's reports of a UE's
// lower-layer confirms and RRC completions, as StackCfgCtrlLowerPB messages
// ("cfgctrlLower.proto") published on the broker.
//
//   GBL::PdcpSetupCnf cnf{ueIdx, GBL::RESULT_SUCCESS};
//   StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcPdcpSetupCnf(GBL::ChannelId_stacksRrc, cnf);
//
// Every operation builds one message from the record (8- and 16-bit fields widened, the
// result through NETWORKBUFFER::resultGBL2NETWORK), publishes it on its topic
// ("<topic>.<instance>") and returns RESULT_SUCCESS when published, RESULT_FAILURE when
// the broker is down (dropped) or the record breaks its bounds (a NAS length above its 1024
// bytes: logged, nothing published). Keeps nothing; any thread.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {

// A confirm of one UE's step: {UE index, result}.
struct StackRrcUser_ueStepCnf {
  std::uint8_t ueIdx;
  CmnResult result;
};
using RlcMacReEstCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_rlcMacPhyReleaseCnf = StackRrcUser_ueStepCnf;
using PdcpSetupCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_pdcpHoSetupCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_pdcpReleaseCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_pdcpReconfCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_connReleaseCmpl = StackRrcUser_ueStepCnf;

// A confirm that also names the C-RNTI.
struct StackRrcUser_crntiStepCnf {
  std::uint16_t crnti;
  std::uint8_t ueIdx;
  CmnResult result;
};
using RlcMacPhySetupCnf = StackRrcUser_crntiStepCnf;
using RlcMacPhyHoSetupCnf = StackRrcUser_crntiStepCnf;
using RlcMacPhyReconfCnf = StackRrcUser_crntiStepCnf;

// A completed RRC procedure with its transaction identifier.
struct StackRrcUser_transactionCmpl {
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
  CmnResult result;
};
using StackRrcUser_connReconfCmpl = StackRrcUser_transactionCmpl;
using StackRrcUser_connReestCmpl = StackRrcUser_transactionCmpl;

// The UE's answer to a security mode command: {UE index, transaction identifier}.
struct StackRrcUser_secModeAnswer {
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
};
using StackRrcUser_secModeCmpl = StackRrcUser_secModeAnswer;
using StackRrcUser_secModeFail = StackRrcUser_secModeAnswer;

inline constexpr std::uint16_t kStackNasMsgBytes = 1024;
struct RrcConnSetupCmpl {
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
  std::uint16_t selectedPlmnId;
  struct {
    std::uint16_t len;
    std::uint8_t data[kStackNasMsgBytes];
  } nasMsg;
  CmnResult result;
};

// The UE's context deleted, named by its C-RNTI.
struct StackRrcUser_deleteContextCmpl {
  std::uint16_t crnti;
  CmnResult result;
};

struct StackRrcUser_radioLinkfailureInd {
  std::uint8_t ueIdx;
};

// The PDCP sequence-number status of one bearer moved in a handover. The HFNs keep all 32
// bits the ring and the broker carry (a 16-bit HFN would make the target cipher with the
// wrong count).
inline constexpr unsigned kMaxForwardedBearers = 8;
inline constexpr std::uint16_t kRxStatusBitmapBytes = 512;
inline constexpr std::uint16_t kMaxRxStatusBits = 4096;
struct StackRrcUser_pdcpBearerSn {
  std::uint8_t bearerId;
  std::uint16_t ulSn;
  std::uint32_t ulHfn;
  std::uint16_t dlSn;
  std::uint32_t dlHfn;
  std::uint16_t pduLen;  // bits of the receive-status bitmap in `pdu`: 0 or 4096 in a report
  std::uint8_t pdu[kRxStatusBitmapBytes];
};
// The user-plane core's SN status of a UE's bearers; numBearers at most kMaxForwardedBearers.
struct StackRrcUser_pdcpDataFwdSnRsp {
  std::uint8_t ueIdx;
  std::uint8_t numBearers;
  StackRrcUser_pdcpBearerSn bearer[kMaxForwardedBearers];
};

}  // namespace GBL

namespace StackConfigControl {

// The reports to the stack configuration control in slot order, one row each {operation, record, message of
// cfgctrlLower.proto, topic}: each operation publishes its record as that message on that
// topic (the channel as channelId) and gives RESULT_FAILURE only when the broker refuses it.
// rrcConnectionSetupComplete refuses a NAS message above kStackNasMsgBytes and
// rrcPdcpDataFwdSnRsp a count above 8 bearers (one entry per bearer, each with its 512 bitmap
// bytes): nothing published, RESULT_FAILURE. The proxy's definitions expand the same list
// (proxies/StackConfigControlLowerProxy.cpp).
#define STCK_CFG_CTRL_REPORTS(X) \
  X(rrcConnectionSetupComplete, RrcConnSetupCmpl, RrcConnSetupCmpl, "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE") \
  X(sendSecurityModeComplete, StackRrcUser_secModeCmpl, StackRrcUser_secModeCmpl, "STCK_CFG_CTRL_SECURITY_MODE_COMPLETE") \
  X(sendSecurityModeFailure, StackRrcUser_secModeFail, StackRrcUser_secModeFail, "STCK_CFG_CTRL_SECURITY_MODE_FAILURE") \
  X(rrcConnectionReconfigureComplete, StackRrcUser_connReconfCmpl, StackRrcUser_connReconfCmpl, "STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE") \
  X(sendRrcConnectionReestComplete, StackRrcUser_connReestCmpl, StackRrcUser_connReestCmpl, "STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE") \
  X(rrcConnectionReleaseComplete, StackRrcUser_connReleaseCmpl, StackRrcUser_connReleaseCmpl, "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE") \
  X(rrcDeleteContextComplete, StackRrcUser_deleteContextCmpl, StackRrcUser_deleteContextCmpl, "STCK_CFG_CTRL_RRC_DELETE_CONTEXT_COMPLETE") \
  X(rrcRlcMacPhySetupCnf, RlcMacPhySetupCnf, RlcMacPhySetupCnf, "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF") \
  X(rrcRlcMacPhyHoSetupCnf, RlcMacPhyHoSetupCnf, RlcMacPhyHoSetupCnf, "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF") \
  X(rrcRlcMacPhyReconfCnf, RlcMacPhyReconfCnf, RlcMacPhyReconfCnf, "STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF") \
  X(rrcRlcMacReEstCnf, RlcMacReEstCnf, RlcMacReEstCnf, "STCK_CFG_CTRL_MAC_REEST_CNF") \
  X(rrcRlcMacPhyReleaseCnf, StackRrcUser_rlcMacPhyReleaseCnf, StackRrcUser_rlcMacPhyReleaseCnf, "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF") \
  X(rrcPdcpSetupCnf, PdcpSetupCnf, PdcpSetupCnf, "STCK_CFG_CTRL_PDCP_SETUP_CNF") \
  X(rrcPdcpHoSetupCnf, StackRrcUser_pdcpHoSetupCnf, StackRrcUser_pdcpHoSetupCnf, "STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF") \
  X(rrcPdcpReconfCnf, StackRrcUser_pdcpReconfCnf, StackRrcUser_pdcpReconfCnf, "STCK_CFG_CTRL_PDCP_RECONFIG_CNF") \
  X(rrcPdcpDataFwdSnRsp, StackRrcUser_pdcpDataFwdSnRsp, StackRrcUser_pdcpDataFwdSnRsp, "STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP") \
  X(rrcPdcpReleaseCnf, StackRrcUser_pdcpReleaseCnf, StackRrcUser_pdcpReleaseCnf, "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM") \
  X(radioLinkFailureInd, StackRrcUser_radioLinkfailureInd, StackRrcUser_radioLinkfailureInd, "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND")

#define STCK_CFG_CTRL_DECLARE(operation, record, message, topic) \
  virtual GBL::CmnResult operation(GBL::ChannelId_e channel, const GBL::record& r) = 0;
#define STCK_CFG_CTRL_OVERRIDE(operation, record, message, topic) \
  GBL::CmnResult operation(GBL::ChannelId_e channel, const GBL::record& r) override;

class StackConfigControlLowerBase : public GBL::Base {
 public:
  STCK_CFG_CTRL_REPORTS(STCK_CFG_CTRL_DECLARE)
};

class StackConfigControlLowerProxy : public StackConfigControlLowerBase {
 public:
  STCK_CFG_CTRL_REPORTS(STCK_CFG_CTRL_OVERRIDE)
};
#undef STCK_CFG_CTRL_DECLARE
#undef STCK_CFG_CTRL_OVERRIDE

class StackConfigControlLowerInterface final
    : public GBL::Facade<StackConfigControlLowerInterface, StackConfigControlLowerBase, StackConfigControlLowerProxy> {
 public:
  using Facade::Facade;
};

}  // namespace StackConfigControl
