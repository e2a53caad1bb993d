#pragma once
// The stack configuration control's lower link: the RRC user module's reports of a UE's
// lower-layer confirms and RRC completions, as StackCfgCtrlLowerPB messages
// ("cfgctrlLower.proto") published on the broker.
//
//   GBL::StackRrcUser_pdcpSetupCnf cnf{ueIdx, GBL::RESULT_SUCCESS};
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
using StackRrcUser_rlcMacReEstCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_rlcMacPhyReleaseCnf = StackRrcUser_ueStepCnf;
using StackRrcUser_pdcpSetupCnf = StackRrcUser_ueStepCnf;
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
using StackRrcUser_rlcMacPhySetupCnf = StackRrcUser_crntiStepCnf;
using StackRrcUser_rlcMacPhyHoSetupCnf = StackRrcUser_crntiStepCnf;
using StackRrcUser_rlcMacPhyReconfCnf = StackRrcUser_crntiStepCnf;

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
struct StackRrcUser_connSetupCmpl {
  std::uint8_t ueIdx;
  std::uint8_t transactionId;
  std::uint16_t selectedPlmnId;
  struct {
    std::uint16_t len;
    std::uint8_t data[kStackNasMsgBytes];
  } nasMsg;
  CmnResult result;
};

struct StackRrcUser_radioLinkFailureInd {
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

class StackConfigControlLowerBase : public GBL::Base {
 public:
  // "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", RrcConnSetupCmpl.
  virtual GBL::CmnResult rrcConnectionSetupComplete(GBL::ChannelId_e channel, const GBL::StackRrcUser_connSetupCmpl& r) = 0;
  // "STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", StackRrcUser_connReconfCmpl.
  virtual GBL::CmnResult rrcConnectionReconfigureComplete(GBL::ChannelId_e channel,
                                                          const GBL::StackRrcUser_connReconfCmpl& r) = 0;
  // "STCK_CFG_CTRL_RRC_CONNECTION_REEST_COMPLETE", StackRrcUser_connReestCmpl.
  virtual GBL::CmnResult sendRrcConnectionReestComplete(GBL::ChannelId_e channel,
                                                        const GBL::StackRrcUser_connReestCmpl& r) = 0;
  // "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", StackRrcUser_connReleaseCmpl.
  virtual GBL::CmnResult rrcConnectionReleaseComplete(GBL::ChannelId_e channel,
                                                      const GBL::StackRrcUser_connReleaseCmpl& r) = 0;
  // "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", RlcMacPhySetupCnf.
  virtual GBL::CmnResult rrcRlcMacPhySetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacPhySetupCnf& r) = 0;
  // "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF", RlcMacPhyHoSetupCnf.
  virtual GBL::CmnResult rrcRlcMacPhyHoSetupCnf(GBL::ChannelId_e channel,
                                                const GBL::StackRrcUser_rlcMacPhyHoSetupCnf& r) = 0;
  // "STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", RlcMacPhyReconfCnf.
  virtual GBL::CmnResult rrcRlcMacPhyReconfCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacPhyReconfCnf& r) = 0;
  // "STCK_CFG_CTRL_MAC_REEST_CNF", RlcMacReEstCnf.
  virtual GBL::CmnResult rrcRlcMacReEstCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacReEstCnf& r) = 0;
  // "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", StackRrcUser_rlcMacPhyReleaseCnf.
  virtual GBL::CmnResult rrcRlcMacPhyReleaseCnf(GBL::ChannelId_e channel,
                                                const GBL::StackRrcUser_rlcMacPhyReleaseCnf& r) = 0;
  // "STCK_CFG_CTRL_PDCP_SETUP_CNF", PdcpSetupCnf.
  virtual GBL::CmnResult rrcPdcpSetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpSetupCnf& r) = 0;
  // "STCK_CFG_CTRL_RRC_PDCP_HO_SETUP_CNF", StackRrcUser_pdcpHoSetupCnf.
  virtual GBL::CmnResult rrcPdcpHoSetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpHoSetupCnf& r) = 0;
  // "STCK_CFG_CTRL_PDCP_RECONFIG_CNF", StackRrcUser_pdcpReconfCnf.
  virtual GBL::CmnResult rrcPdcpReconfCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpReconfCnf& r) = 0;
  // "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", StackRrcUser_pdcpReleaseCnf.
  virtual GBL::CmnResult rrcPdcpReleaseCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpReleaseCnf& r) = 0;
  // "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", StackRrcUser_radioLinkfailureInd.
  virtual GBL::CmnResult radioLinkFailureInd(GBL::ChannelId_e channel, const GBL::StackRrcUser_radioLinkFailureInd& r) = 0;
  // "STCK_CFG_CTRL_RRC_PDCP_DATA_FWD_SN_RSP", StackRrcUser_pdcpDataFwdSnRsp (one bearer entry
  // per record entry up to numBearers, each with its 512 bitmap bytes; a count above 8 is
  // not published).
  virtual GBL::CmnResult rrcPdcpDataFwdSnRsp(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpDataFwdSnRsp& r) = 0;
  // "STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", StackRrcUser_secModeCmpl.
  virtual GBL::CmnResult securityModeComplete(GBL::ChannelId_e channel, const GBL::StackRrcUser_secModeCmpl& r) = 0;
  // "STCK_CFG_CTRL_SECURITY_MODE_FAILURE", StackRrcUser_secModeFail.
  virtual GBL::CmnResult securityModeFailure(GBL::ChannelId_e channel, const GBL::StackRrcUser_secModeFail& r) = 0;
};

class StackConfigControlLowerProxy : public StackConfigControlLowerBase {
 public:
  GBL::CmnResult rrcConnectionSetupComplete(GBL::ChannelId_e channel, const GBL::StackRrcUser_connSetupCmpl& r) override;
  GBL::CmnResult rrcConnectionReconfigureComplete(GBL::ChannelId_e channel,
                                                  const GBL::StackRrcUser_connReconfCmpl& r) override;
  GBL::CmnResult sendRrcConnectionReestComplete(GBL::ChannelId_e channel, const GBL::StackRrcUser_connReestCmpl& r) override;
  GBL::CmnResult rrcConnectionReleaseComplete(GBL::ChannelId_e channel, const GBL::StackRrcUser_connReleaseCmpl& r) override;
  GBL::CmnResult rrcRlcMacPhySetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacPhySetupCnf& r) override;
  GBL::CmnResult rrcRlcMacPhyHoSetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacPhyHoSetupCnf& r) override;
  GBL::CmnResult rrcRlcMacPhyReconfCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacPhyReconfCnf& r) override;
  GBL::CmnResult rrcRlcMacReEstCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacReEstCnf& r) override;
  GBL::CmnResult rrcRlcMacPhyReleaseCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_rlcMacPhyReleaseCnf& r) override;
  GBL::CmnResult rrcPdcpSetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpSetupCnf& r) override;
  GBL::CmnResult rrcPdcpHoSetupCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpHoSetupCnf& r) override;
  GBL::CmnResult rrcPdcpReconfCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpReconfCnf& r) override;
  GBL::CmnResult rrcPdcpReleaseCnf(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpReleaseCnf& r) override;
  GBL::CmnResult radioLinkFailureInd(GBL::ChannelId_e channel, const GBL::StackRrcUser_radioLinkFailureInd& r) override;
  GBL::CmnResult rrcPdcpDataFwdSnRsp(GBL::ChannelId_e channel, const GBL::StackRrcUser_pdcpDataFwdSnRsp& r) override;
  GBL::CmnResult securityModeComplete(GBL::ChannelId_e channel, const GBL::StackRrcUser_secModeCmpl& r) override;
  GBL::CmnResult securityModeFailure(GBL::ChannelId_e channel, const GBL::StackRrcUser_secModeFail& r) override;
};

class StackConfigControlLowerInterface final
    : public GBL::Facade<StackConfigControlLowerInterface, StackConfigControlLowerBase, StackConfigControlLowerProxy> {
 public:
  using Facade::Facade;
};

}  // namespace StackConfigControl
