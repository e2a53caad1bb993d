// The cell configuration control's lower link: one publish step for both confirms.

#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "application/stacks/cavium/cellconfigcontrol/CellConfigControlLower.h"
#include "cccLower.pb.h"

namespace CellConfigControl {
namespace {

template <class Confirm>
GBL::CmnResult publishConfirm(const char* topic, GBL::ChannelId_e fromChannelId, GBL::CmnResult status) {
  Confirm confirm;
  confirm.set_channelid(static_cast<std::int32_t>(fromChannelId));
  confirm.set_status(NETWORKBUFFER::resultGBL2NETWORK(status));
  return Networkbuffer::NetworkbufferInterface::get().getBase()->publish(topic, confirm);
}

}  // namespace

GBL::CmnResult CellConfigControlLowerProd::rrcCellSetupCnf(GBL::ChannelId_e fromChannelId, GBL::CmnResult status) {
  return publishConfirm<CellCfgCtrlLowerPB::RrcCellSetupCnf>("CCC_RRC_CELL_SETUP_CONFIRM_RESP", fromChannelId, status);
}

GBL::CmnResult CellConfigControlLowerProd::rrcCellDeleteCnf(GBL::ChannelId_e fromChannelId, GBL::CmnResult status) {
  return publishConfirm<CellCfgCtrlLowerPB::RrcCellDeleteCnf>("CCC_RRC_CELL_DELETE_CONFIRM_RESP", fromChannelId, status);
}

}  // namespace CellConfigControl
