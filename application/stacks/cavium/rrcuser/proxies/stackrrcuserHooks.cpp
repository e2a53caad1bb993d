// The RRC user's broker side: the cell configuration requests in (parsed, checked, handed
// to the cell configuration facade) and the confirms out to the cell configuration control.

#include <limits>

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "framework/common/LoggingUtils.h"
#include "proxies/cellCfgCtrlLower.pb.h"
#include "proxies/rrcuserCellConfig.pb.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
constexpr int kLastChannel = 39;

// One row per cell configuration request: topic, message, operation.
struct CellRequestRow {
  const char* topic;
  const char* name;
  GBL::CmnResult (StackRrcUserCellCfgBase::*operation)(unsigned int);
};

template <class Request>
GBL::CmnResult handleCellRequest(const CellRequestRow& row, const char* data, unsigned long length) {
  Request request;
  if (length > static_cast<unsigned long>(std::numeric_limits<int>::max()) ||
      !request.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "Could not deserialize %s", row.name);
    return GBL::RESULT_FAILURE;
  }
  if (request.channelid() < 0 || request.channelid() > kLastChannel) {
    ENB_LOG_ERROR(kLog, "%s: channelId %d outside 0..%d, dropped", row.name, request.channelid(), kLastChannel);
    return GBL::RESULT_FAILURE;
  }
  return (StackRrcUserCellCfgInterface::get().getBase()->*row.operation)(static_cast<unsigned>(request.channelid()));
}

const CellRequestRow kSetupRow{"RRCUSER_CELLSETUP_REQUEST", "CellSetupReq", &StackRrcUserCellCfgBase::cellSetupReq};
const CellRequestRow kDeleteRow{"RRCUSER_CELLDELETE_REQUEST", "CellDeleteReq", &StackRrcUserCellCfgBase::cellDeleteReq};

GBL::CmnResult onCellSetup(const char*, const char* data, unsigned long length) {
  return handleCellRequest<StackRrcUserPB::CellSetupReq>(kSetupRow, data, length);
}
GBL::CmnResult onCellDelete(const char*, const char* data, unsigned long length) {
  return handleCellRequest<StackRrcUserPB::CellDeleteReq>(kDeleteRow, data, length);
}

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

StackRRCUserHandler::StackRRCUserHandler() { StackRRCUserHandler::initSubscriptions(); }

void StackRRCUserHandler::initSubscriptions() const {
  if (subscribe(kSetupRow.topic, onCellSetup, nullptr) != GBL::RESULT_SUCCESS) return;
  if (subscribe(kDeleteRow.topic, onCellDelete, nullptr) != GBL::RESULT_SUCCESS) return;
  ENB_LOG_INFO(kLog, "Successfully started subscriptions for remote RRCUserCellConfig");
}

GBL::CmnResult proxyRRCUserCellSetupRequest(const char* subject, const char* data, unsigned long length) {
  return onCellSetup(subject, data, length);
}
GBL::CmnResult proxyRRCUserCellDeleteRequest(const char* subject, const char* data, unsigned long length) {
  return onCellDelete(subject, data, length);
}

}  // namespace StackRrcUser
