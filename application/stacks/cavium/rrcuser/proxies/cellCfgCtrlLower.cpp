// The RRC user's reports to the cell configuration control: the cell setup and delete
// confirms, published as CellCfgCtrlLowerPB messages.

#include <string>

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "cellCfgCtrlLower.pb.h"

namespace StackRrcUser {
namespace {

template <class Report>
GBL::CmnResult publishReport(const char* topic, GBL::ChannelId_e channel, GBL::CmnResult status) {
  Report report;
  report.set_channelid(channel);
  report.set_status(status);
  std::string bytes;
  if (!report.SerializeToString(&bytes)) return GBL::RESULT_FAILURE;
  return ProxyRPC::ProxyRPCInterface::get().getBase()->publish(topic, nullptr, bytes.data(), bytes.size());
}

}  // namespace

GBL::CmnResult CellConfigControlLowerProd::rrcCellSetupCnf(GBL::ChannelId_e channel, GBL::CmnResult status) {
  return publishReport<CellCfgCtrlLowerPB::RrcCellSetupCnf>("CCC_RRC_CELL_SETUP_CONFIRM_RESP", channel, status);
}
GBL::CmnResult CellConfigControlLowerProd::rrcCellDeleteCnf(GBL::ChannelId_e channel, GBL::CmnResult status) {
  return publishReport<CellCfgCtrlLowerPB::RrcCellDeleteCnf>("CCC_RRC_CELL_DELETE_CONFIRM_RESP", channel, status);
}

}  // namespace StackRrcUser
