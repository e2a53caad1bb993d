// The cell configuration requests of the controllers: parsed by the request frame and handed
// to the cell configuration facade on the delivery thread.

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "rrcuserCellConfig.pb.h"

namespace StackRRCUserHandler {
namespace {

using ProxyRPC::NoRecord;
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// The channel is passed on as it came, whatever its value: the cell operations only name the
// sender with it in their lines (an unknown one as such), and set the cell up all the same.
// {handler, topic, message, record, fill, facade, operation, parse error line, call warning line}
#define CELL_REQUESTS(X)                                            \
  X(proxyRRCUserCellSetupRequest, "RRCUSER_CELLSETUP_REQUEST",      \
    StackRrcUserPB::CellSetupReq, NoRecord, nullptr,                \
    StackRrcUser::StackRrcUserCellCfgInterface, cellSetupReq,       \
    "Failed to deserialize proxyRRCUserCellSetupRequest", nullptr)  \
  X(proxyRRCUserCellDeleteRequest, "RRCUSER_CELLDELETE_REQUEST",    \
    StackRrcUserPB::CellDeleteReq, NoRecord, nullptr,               \
    StackRrcUser::StackRrcUserCellCfgInterface, cellDeleteReq,      \
    "Failed to deserialize proxyRRCUserCellDeleteRequest", nullptr)

CELL_REQUESTS(PROXY_REQUEST_ROW)

}  // namespace

StackRRCUserServiceHook::StackRRCUserServiceHook() { StackRRCUserServiceHook::initSubscriptions(); }

void StackRRCUserServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {CELL_REQUESTS(PROXY_REQUEST_SUBSCRIPTION)};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUser"));
}

CELL_REQUESTS(PROXY_REQUEST_HANDLER)

}  // namespace StackRRCUserHandler
