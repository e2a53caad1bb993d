#pragma once
// The stack signal identifiers upcore takes from cellcore and sends to it, under the names
// of the one signal list (application/stacks/cavium/cavium/stacksignals/StackSignals.def):
// PdcpSetupReq, GtpSetupCnf, PdcpDataInd, ... The list is header only.

#include <cstdint>

namespace upcore {

enum StackSignalId : std::uint16_t {
#define STACK_SIGNAL(id, name, ...) name = id,
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
};

}  // namespace upcore
