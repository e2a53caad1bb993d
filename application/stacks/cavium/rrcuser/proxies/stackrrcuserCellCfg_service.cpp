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

// The rows of the requests whose fills are here (RrcUserRequests.def, part CELL).
#undef RRCUSER_IN_CELL
#define RRCUSER_IN_CELL RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_ROW, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace

StackRRCUserServiceHook::StackRRCUserServiceHook() { StackRRCUserServiceHook::initSubscriptions(); }

void StackRRCUserServiceHook::initSubscriptions() const {
  // The cell hook's rows of the list, in its order.
#undef RRCUSER_ON_CELL
#define RRCUSER_ON_CELL RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_ON_##hook(PROXY_REQUEST_SUBSCRIPTION, __VA_ARGS__)
  static const ProxyRPC::Subscription chain[] = {
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"
  };
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUser"));
}

// The handlers of the requests whose fills are here (RrcUserRequests.def, part CELL).
#undef RRCUSER_IN_CELL
#define RRCUSER_IN_CELL RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_HANDLER, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace StackRRCUserHandler
