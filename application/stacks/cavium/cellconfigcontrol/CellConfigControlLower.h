#pragma once
// The cell configuration control's lower link: how a cell setup or deletion ended, as
// CellCfgCtrlLowerPB messages ("cccLower.proto") published on the broker.
//
//   CellConfigControl::CellConfigControlLowerInterface::get().getBase()->rrcCellSetupCnf(GBL::ChannelId_stacksRrc, status);
//
// Each operation publishes {channelId = fromChannelId, status} on its topic
// ("CCC_RRC_CELL_SETUP_CONFIRM_RESP" / "CCC_RRC_CELL_DELETE_CONFIRM_RESP", the subject
// "<topic>.<instance>"), the status through NETWORKBUFFER::resultGBL2NETWORK (a value
// outside the schema's results is sent as RESULT_FAILURE). Returns RESULT_SUCCESS when the
// broker link took the message, RESULT_FAILURE when it did not (no broker: the confirm is
// lost, nothing retries). One way, no state, no log of its own; any thread.

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace CellConfigControl {

class CellConfigControlLowerBase : public GBL::Base {
 public:
  virtual GBL::CmnResult rrcCellSetupCnf(GBL::ChannelId_e fromChannelId, GBL::CmnResult status) = 0;
  virtual GBL::CmnResult rrcCellDeleteCnf(GBL::ChannelId_e fromChannelId, GBL::CmnResult status) = 0;
};

class CellConfigControlLowerProd : public CellConfigControlLowerBase {
 public:
  GBL::CmnResult rrcCellSetupCnf(GBL::ChannelId_e fromChannelId, GBL::CmnResult status) override;
  GBL::CmnResult rrcCellDeleteCnf(GBL::ChannelId_e fromChannelId, GBL::CmnResult status) override;
};

class CellConfigControlLowerInterface final
    : public GBL::Facade<CellConfigControlLowerInterface, CellConfigControlLowerBase, CellConfigControlLowerProd> {
 public:
  using Facade::Facade;
};

}  // namespace CellConfigControl
