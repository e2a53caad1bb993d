#pragma once
// Helpers of the RRC user hooks' fill steps: a broker value goes into its narrower record
// field only when it fits (a UE index of 300 must not become UE 44).

#include <cstdint>
#include <limits>

namespace StackRRCUserHandler {

// Stores `in` into the narrower `out`; false (out untouched) when it does not fit.
template <class Narrow>
bool fits(Narrow& out, std::uint64_t in) {
  if (in > std::numeric_limits<Narrow>::max()) return false;
  out = static_cast<Narrow>(in);
  return true;
}

}  // namespace StackRRCUserHandler
