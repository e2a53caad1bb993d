#pragma once
// The cellcore side of upcore's two rings, for tests and the demo: posts requests into
// "shmem_c0_c1" on the link's ring format (long ones as full slots ended by a shorter one, as
// core 0 sends them) and joins upcore's messages from "shmem_c1_c0" the same way, raising
// nothing and reading on demand.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uplanectrl {

using Bytes = std::vector<std::uint8_t>;

struct Message {
  std::uint16_t signal = 0;
  Bytes payload;
};

class UplaneCtrl {
 public:
  // Finds the rings in the attached arena, creating them (with the link's header) when
  // upcore has not yet. False when the arena is missing.
  bool attach();
  // Posts one request (split into slots when longer than 2,048 bytes). False when the ring
  // cannot take all of its slots.
  bool send(std::uint16_t signal, const Bytes& payload);
  // The next complete message from upcore, waiting at most `limit`.
  std::optional<Message> receive(std::chrono::milliseconds limit);
  // Messages until one with `signal` (returned last), waiting at most `limit` in all.
  std::vector<Message> receiveUntil(std::uint16_t signal, std::chrono::milliseconds limit);

 private:
  unsigned char* toUpcore_ = nullptr;
  unsigned char* fromUpcore_ = nullptr;
  Message partial_;
  bool joining_ = false;
};

// "0x%04x len=%zu" and the payload in hexadecimal: one line per message for scripts.
std::string describe(const Message& m);

}  // namespace uplanectrl
