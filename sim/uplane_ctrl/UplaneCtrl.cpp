/*
 * Plays the peer of upcore on two shared-memory rings: one for requests, one for what comes back.
 * attach() finds or creates both and has to succeed before send() or the receive calls, which use
 * the ring pointers unchecked. A message is cut into slots, and a slot that is not full ends it;
 * send() writes that form and receive() joins it again. The half-joined message is kept in the
 * object, so it survives a receive() that runs out of time.
 */
#include "sim/uplane_ctrl/UplaneCtrl.h"

#include <cstdio>
#include <thread>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace uplanectrl {

namespace {

namespace Ring = Cavium::Ring;
constexpr Ring::Geometry kGeometry{2052, 96};
// Tied to the geometry above: 2052 * 96 = 196,992, plus 44 bytes. Change both together.
constexpr std::uint64_t kRingBlockBytes = 197036;

// Looks the block up, tries to create it, then looks again in case the other process won the race.
// Only the creator writes the header, so a ring already in use keeps its positions.
unsigned char* findOrCreate(const char* name) {
  if (const cvmx_bootmem_named_block_desc_t* d = cvmx_bootmem_find_named_block(name))
    return static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(d->bytes)));
  auto* h = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kRingBlockBytes, 8, name));
  if (h != nullptr) {
    Ring::initHeader(h, kGeometry);
    return h;
  }
  // Created meanwhile by upcore.
  if (const cvmx_bootmem_named_block_desc_t* d = cvmx_bootmem_find_named_block(name))
    return static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(d->bytes)));
  return nullptr;
}

}  // namespace

bool UplaneCtrl::attach() {
  if (!octeon::ensureArena()) return false;
  toUpcore_ = findOrCreate("shmem_c0_c1");
  fromUpcore_ = findOrCreate("shmem_c1_c0");
  return toUpcore_ != nullptr && fromUpcore_ != nullptr;
}

bool UplaneCtrl::send(std::uint16_t signal, const Bytes& payload) {
  // Full slots, then the shorter last one (empty when the length is a multiple of 2,048).
  std::size_t slots = payload.size() / Ring::kSlotPayloadBytes + 1;
  std::uint32_t inpo = octeon::loadBe32(toUpcore_ + Ring::kInpo), outp = octeon::loadBe32Acquire(toUpcore_ + Ring::kOutp);
  // One slot always stays empty to tell a full ring from an empty one: with both positions equal,
  // slotCount - 1 are free. Checking for all slots first avoids posting the start of a message
  // whose end does not fit.
  if ((outp + kGeometry.slotCount - inpo - 1) % kGeometry.slotCount < slots) return false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    std::size_t part = std::min<std::size_t>(payload.size() - at, Ring::kSlotPayloadBytes);
    if (Ring::post(toUpcore_, kGeometry, signal, payload.data() + at, part, nullptr, 0) != Ring::TxStatus::Ok) return false;
    at += part;
  }
  return true;
}

std::optional<Message> UplaneCtrl::receive(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    unsigned char* slot = nullptr;
    if (Ring::rxTake(fromUpcore_, kGeometry, &slot) == Ring::RxStatus::Taken) {
      std::uint16_t signal = Ring::slotSignal(slot), length = Ring::slotLength(slot);
      // An impossible length is skipped before any payload is read.
      if (length > Ring::kSlotPayloadBytes) continue;
      const unsigned char* p = Ring::slotPayload(slot);
      // A new message starts after a finished one, or when the signal changes midway; the
      // unfinished part is then dropped.
      if (!joining_ || partial_.signal != signal) partial_ = Message{signal, {}};
      partial_.payload.insert(partial_.payload.end(), p, p + length);
      joining_ = length == Ring::kSlotPayloadBytes;
      if (!joining_) return partial_;
      continue;
    }
    // The time is checked only when the ring gives nothing, so messages already waiting are read
    // even with a limit of 0.
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Each receive() gets what is left of the total time. On a timeout the messages so far are
// returned, so the caller must check the last one's signal.
std::vector<Message> UplaneCtrl::receiveUntil(std::uint16_t signal, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::vector<Message> got;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() < 0) return got;
    auto m = receive(left);
    if (!m) return got;
    got.push_back(*m);
    if (m->signal == signal) return got;
  }
}

// Signal 0x3016 with bytes 00 03 gives "0x3016 len=2 0003"; an empty payload leaves no trailing
// space.
std::string describe(const Message& m) {
  char head[32];
  std::snprintf(head, sizeof head, "0x%04x len=%zu", m.signal, m.payload.size());
  std::string s = head;
  if (!m.payload.empty()) s += " ";
  for (std::uint8_t b : m.payload) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    s += h;
  }
  return s;
}

}  // namespace uplanectrl
