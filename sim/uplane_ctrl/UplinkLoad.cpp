/*
 * Feeds one bearer's uplink queue with PDUs ciphered in advance, so the cost of ciphering stays
 * out of the timed loop. run() has prepare() build the set for the payload size, then posts from
 * it in a circle until the time is up. The running number next_ carries over between calls and
 * gives both SNs.
 */
#include "sim/uplane_ctrl/UplinkLoad.h"

#include "sim/uplane_ctrl/Story.h"

namespace uplanectrl {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kWindow = 511;
}  // namespace

UplinkLoad::UplinkLoad(l2phy::Core2& core2, unsigned char* queue, std::uint8_t rbId, const std::array<std::uint8_t, 16>& upKey)
    : core2_(core2), queue_(queue), rbId_(rbId), upKey_(upKey) {}

// The HFN is left at 0: upcore deciphers with its own COUNT and does not check user data.
void UplinkLoad::prepare(std::size_t payload) {
  // The set is reused while the size is unchanged. It wraps cleanly because 4,096 is a multiple of
  // 1,024: PDU 4,095 has RLC SN 1,023, and the next has 0 in both.
  if (payload == payload_ && !pdus_.empty()) return;
  payload_ = payload;
  pdus_.clear();
  for (std::uint16_t n = 0; n < 4096; ++n)
    pdus_.push_back(upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, n % 1024, 0,
                                           {ueDrbPdu(n, rbId_, upKey_, Bytes(payload, 0x45))}));
}

std::uint64_t UplinkLoad::run(std::size_t payload, double perSecond, std::chrono::milliseconds duration) {
  prepare(payload);
  const auto start = Clock::now(), end = start + duration;
  std::uint64_t posted = 0;
  while (Clock::now() < end) {
    // Each PDU is due at start + posted / perSecond: at 1,000 a second, the one after 250 posts is
    // due at 250 ms. Lost time is caught up, as the schedule does not move.
    if (perSecond > 0 && Clock::now() < start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(static_cast<double>(posted) / perSecond)))
      continue;
    if (core2_.ulWaiting(queue_) >= kWindow) continue;  // upcore is behind
    const upcoretest::RlcPdu& p = pdus_[next_ % 4096];
    // A refused post leaves next_ alone, so the same PDU is tried again and no SN is skipped.
    if (!core2_.postUl(queue_, static_cast<std::uint16_t>(next_ % 1024), p.bytes, p.hdrLen, p.dataLen)) continue;
    ++next_;
    // VR(R) is one past the last posted SN, so it moves only after the PDU is in the queue.
    core2_.setVrR(queue_, next_ % 1024);
    ++posted;
  }
  return posted;
}

}  // namespace uplanectrl
