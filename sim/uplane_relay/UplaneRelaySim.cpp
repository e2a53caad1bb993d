/*
 * Answers ring requests on a thread of its own. start() launches a loop that drains the ring and
 * then sleeps a millisecond; the drain hands records to the static dispatch(), which finds the
 * instance through gActive, notes the signal and sends what answerRequest() builds from the shape
 * table. The failing bearers and the signals seen are shared with calling threads under lock_.
 */
#include "sim/uplane_relay/UplaneRelaySim.h"

#include <chrono>

#include "platform/octeon/BigEndian.h"
#include "upcore/app/Ring.h"

namespace simrelay {
namespace {

// Per request signal: its confirm, header bytes, where the item count lies, item bytes.
struct RequestShape {
  std::uint16_t request, confirm;
  std::size_t headBytes, countAt, itemBytes;
};
constexpr RequestShape kShapes[] = {
    {0x301c, 0x301d, 3, 2, 37},  // GtpSetupReq, 71xx
    {0x3020, 0x3021, 3, 2, 10},  // GtpReleaseReq, 71xx
    {0x302e, 0x302f, 4, 3, 20},  // GtpDataFwdConfigReq
};

// The one stand-in the ring drain reports to (the drain takes a plain function).
std::atomic<UplaneRelaySim*> gActive{nullptr};

}  // namespace

std::optional<Answer> answerRequest(std::uint16_t signal, const std::uint8_t* payload, std::size_t length,
                                    const std::set<std::uint8_t>& failing) {
  for (RequestShape const& shape : kShapes) {
    if (shape.request != signal) continue;
    if (length < shape.headBytes) return std::nullopt;
    std::size_t count = payload[shape.countAt];
    // Only whole items are answered: a GtpSetupReq of 80 bytes claiming 3 items holds (80 - 3) /
    // 37 = 2, so the confirm carries two items and a count of 2.
    std::size_t fit = (length - shape.headBytes) / shape.itemBytes;
    if (count > fit) count = fit;
    if (count == 0) return std::nullopt;
    Answer answer{shape.confirm, Bytes{payload[0], payload[1], static_cast<std::uint8_t>(count)}};
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* item = payload + shape.headBytes + i * shape.itemBytes;
      std::uint8_t result = failing.count(item[1]) != 0 ? 255 : 0;
      answer.payload.insert(answer.payload.end(), {item[0], item[1], result});
    }
    return answer;
  }
  return std::nullopt;
}

bool UplaneRelaySim::start() {
  upcore::pdcp_init_shm_C0_C1();
  if (upcore::gptrShm_C0_C1 == nullptr || upcore::gptrShm_C1_C0 == nullptr) return false;
  upcore::resetRingJoin();
  // Set before the thread starts, because dispatch() drops records while gActive is null.
  gActive.store(this);
  running_.store(true);
  thread_ = std::thread([this] {
    while (running_.load()) {
      (void)upcore::fn_process_L2_config(&UplaneRelaySim::dispatch);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  return true;
}

void UplaneRelaySim::stop() {
  running_.store(false);
  // Joined before gActive is cleared, so no dispatch() on this thread still uses the object once
  // stop() returns.
  if (thread_.joinable()) thread_.join();
  // The exchange clears the slot only if it still holds this instance, leaving one started later
  // in place.
  UplaneRelaySim* self = this;
  (void)gActive.compare_exchange_strong(self, nullptr);
}

void UplaneRelaySim::failBearer(std::uint8_t bearerId) {
  std::lock_guard<std::mutex> hold(lock_);
  failing_.insert(bearerId);
}

unsigned UplaneRelaySim::requests(std::uint16_t signal) const {
  std::lock_guard<std::mutex> hold(lock_);
  unsigned n = 0;
  for (auto s : seen_) n += s == signal ? 1 : 0;
  return n;
}

void UplaneRelaySim::dispatch(std::uint16_t signal, const std::uint8_t* payload, std::size_t length) {
  UplaneRelaySim* self = gActive.load();
  if (self == nullptr) return;
  std::set<std::uint8_t> failing;
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    // Noted before the record is judged, so requests() also counts those that get no confirm.
    self->seen_.push_back(signal);
    // Copied so that the lock is not held while the answer is built and sent.
    failing = self->failing_;
  }
  std::optional<Answer> answer = answerRequest(signal, payload, length, failing);
  if (answer) (void)upcore::fn_put_data_to_Core0_Shm(answer->payload.data(), answer->signal, answer->payload.size());
}

}  // namespace simrelay
