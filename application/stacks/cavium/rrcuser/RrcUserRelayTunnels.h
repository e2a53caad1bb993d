#pragma once
// The relay's tunnels of the UE indexes, as the cell's own releases and its set-ups need them.
// The relay (StackUplaneUser, channel 18) holds a UE's S1-U tunnels by its UE index; the data
// session control releases them when it releases the UE. A release the cell makes on its own
// (a set-up, re-establishment, hand-in or release guard that ran out, RrcUserSetupGuard.h)
// takes them with it, so that the next UE on the index never rides the gone subscriber's
// tunnel; and a new UE is not set up on an index whose earlier UE's tunnels the relay still
// holds (its own tunnel set-up would be refused there, and the old tunnel would carry its
// data). A UE lost with a core has its tunnels ended by cellcore's core-loss hook.
//
// cellcore installs the relay's side at start; without it (the default, as in the module's
// own tests) no index holds a tunnel and a release takes none. Any thread; can't fail.

#include <cstdint>

namespace StackRrcUser {

struct RelayTunnelHooks {
  bool (*holdsTunnels)(std::uint8_t ueIdx) = nullptr;                 // any tunnel at the relay
  void (*releaseTunnels)(std::uint8_t ueIdx, const char* why) = nullptr;  // all of them, now
  void (*renameTunnels)(std::uint8_t ueIdx, std::uint16_t oldCrnti, std::uint16_t newCrnti) = nullptr;
};
void installRelayTunnelHooks(RelayTunnelHooks hooks);

// The cell released the UE of `ueIdx` on its own (`why`, for the relay's line): its tunnels
// go too, and the data session control hears of it (the relay's UE release completion).
void releaseRelayTunnels(std::uint8_t ueIdx, const char* why);
// A re-establishment gave the UE of `ueIdx` the C-RNTI `newCrnti` for `oldCrnti`: its tunnels'
// release may name either from now on.
void renameRelayTunnels(std::uint8_t ueIdx, std::uint16_t oldCrnti, std::uint16_t newCrnti);
// A set-up (`request`, naming `crnti`) that would claim `ueIdx`: false, after the line
// "<request>: UE index N is free: the relay still holds an earlier UE's tunnels, refused for
// C-RNTI C" (a hand-in's lower layers, which name none: "..., refused (the request names no
// C-RNTI)"), when no UE holds the index and the relay still holds tunnels there. An index a
// UE holds is left to the admission (its line names the holder).
bool indexFreeAtTheRelay(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);

}  // namespace StackRrcUser
