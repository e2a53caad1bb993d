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

// The list's name of signal `id` ("PdcpDataInd"), or "unknown" for an identifier it lacks.
inline const char* stackSignalName(std::uint16_t id) {
  switch (id) {
#define STACK_SIGNAL(id, name, ...) \
  case id:                          \
    return #name;
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
    default:
      return "unknown";
  }
}

}  // namespace upcore
