#pragma once
// Messages a NATS delivery callback is done with, given back to the library together: at the
// end of a burst (when their subscription has none pending) or when kMost are held. The
// library frees each message on its collector thread and wakes that thread for each one it
// finds asleep; one message at a time, that wake-up cost a delivery thread more than most
// messages' own work, and every later message of a burst of UEs waited behind it. One object
// per delivering thread:
//
//   thread_local ProxyRPC::HeldMessages held;
//   held.hold(subscription, msg);   // instead of natsMsg_Destroy(msg)

#include <nats/nats.h>

#include <cstddef>

namespace ProxyRPC {

class HeldMessages {
 public:
  HeldMessages() = default;
  HeldMessages(HeldMessages const&) = delete;
  HeldMessages& operator=(HeldMessages const&) = delete;
  ~HeldMessages() { releaseAll(); }

  // Takes `msg` (delivered on `from`, which may be null: then it goes at once with the rest).
  void hold(natsSubscription* from, natsMsg* msg) {
    held_[count_++] = msg;
    int pending = 0;
    if (count_ < kMost && from != nullptr && natsSubscription_GetPending(from, &pending, nullptr) == NATS_OK &&
        pending > 0) {
      return;
    }
    releaseAll();
  }

 private:
  void releaseAll() {
    for (std::size_t i = 0; i < count_; ++i) natsMsg_Destroy(held_[i]);
    count_ = 0;
  }
  static constexpr std::size_t kMost = 32;
  natsMsg* held_[kMost] = {};
  std::size_t count_ = 0;
};

}  // namespace ProxyRPC
