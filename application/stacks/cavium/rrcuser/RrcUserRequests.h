#pragma once
// The RRC user's request list (RrcUserRequests.def) as code: every request handler declared
// here, callable directly (tests); the rows, handlers and subscription chains expanded where
// they are built, each from the one list:
//
//   the source of a part builds that part's rows (in its unnamed namespace, beside its fills)
//   and handlers:
//     #undef RRCUSER_IN_RECONFIG
//     #define RRCUSER_IN_RECONFIG RRCUSER_TAKE
//     #define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_ROW, __VA_ARGS__)
//     #include "application/stacks/cavium/rrcuser/RrcUserRequests.def"
//   (and the same with PROXY_REQUEST_HANDLER); a hook's source builds its chain with
//   RRCUSER_ON_<hook> and PROXY_REQUEST_SUBSCRIPTION. Each inclusion of the list leaves every
//   part and hook unselected (RRCUSER_SKIP) for the next.

#include "application/proxy/ProxyRPC.h"

// The two ways a selected row goes: expanded by X, or dropped.
#define RRCUSER_TAKE(X, ...) X(__VA_ARGS__)
#define RRCUSER_SKIP(X, ...)

namespace StackRRCUserHandler {

#define RRCUSER_REQUEST(hook, part, ...) PROXY_REQUEST_DECLARATION(__VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace StackRRCUserHandler
