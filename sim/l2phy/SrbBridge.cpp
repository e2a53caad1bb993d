#include "sim/l2phy/SrbBridge.h"

#include <iterator>
#include <thread>

#include "platform/octeon/BigEndian.h"
#include "upcore/main/QciTable.h"
#include "upcore/rlc/UlPduQueues.h"
#include "upcore/testing/RlcPduGen.h"

namespace L2Phy {

namespace {
constexpr std::uint16_t kAmSnModulus = 1024;  // 10-bit RLC AM SN, one slot each
}

bool SrbBridge::openPcap(std::string const& pcapPath) {
  std::lock_guard<std::mutex> guard(lock_);
  return pcapPath.empty() || pcap_.open(pcapPath);
}

void SrbBridge::noteRequest(std::uint16_t sigId, const unsigned char* payload, std::uint16_t len) {
  // A UE set up (0x3006) or handed in (0x3030) starts its bearers; a release (0x300a) ends them.
  const bool starts = sigId == 0x3006 || sigId == 0x3030;
  if ((!starts && sigId != 0x300a) || len < 2) return;
  const std::uint16_t ue = octeon::loadBe16(payload);
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = nextSn_.begin(); it != nextSn_.end();) it = it->first.first == ue ? nextSn_.erase(it) : std::next(it);
  if (starts) {
    ues_.insert(ue);
  } else {
    ues_.erase(ue);
  }
}

bool SrbBridge::attachedLocked() {
  if (!attached_) attached_ = core2_.attach();
  return attached_;
}

void SrbBridge::poll(std::function<void(DownlinkPdu const&)> const& deliver) {
  std::vector<DownlinkPdu> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ues_.empty() || !attachedLocked()) return;
    for (std::uint16_t ue : ues_) {
      for (std::uint8_t srb : {1, 2}) {
        unsigned char* queue = core2_.dlQueue(ue, upcore::kDlSrbOffset[srb - 1]);
        for (auto& pdu : core2_.drainDl(queue)) {
          pcap_.record(ue, srb, true, pdu.bytes);
          taken.push_back(DownlinkPdu{ue, srb, std::move(pdu.bytes)});
        }
      }
      for (std::uint8_t qci = 1; qci <= 9; ++qci) {
        for (auto& pdu : core2_.drainDl(core2_.dlQueue(ue, upcore::kQciTable[qci].dlOffset[0]))) {
          dataRecord_.push_back(DownlinkPdu{ue, qci, std::move(pdu.bytes)});
        }
      }
    }
    record_.insert(record_.end(), taken.begin(), taken.end());
  }
  for (auto const& pdu : taken) deliver(pdu);
}

bool SrbBridge::postLocked(std::pair<std::uint16_t, std::uint8_t> key, unsigned char* queue,
                           std::vector<std::uint8_t> const& pdu) {
  auto next = nextSn_.find(key);
  if (next == nextSn_.end()) {
    core2_.setUpUlQueue(queue, kAmSnModulus);
    next = nextSn_.emplace(key, 0).first;
  }
  const std::uint16_t sn = next->second;
  const auto rlc = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, sn, 0, {pdu});
  if (!core2_.postUl(queue, sn, rlc.bytes, rlc.hdrLen, rlc.dataLen)) return false;
  next->second = static_cast<std::uint16_t>((sn + 1) % kAmSnModulus);
  core2_.setVrR(queue, next->second);
  return true;
}

bool SrbBridge::uplink(std::uint16_t ueIdx, std::uint8_t srb, std::vector<std::uint8_t> const& pdu) {
  if (srb < 1 || srb > 2) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (!attachedLocked() || !postLocked({ueIdx, srb}, core2_.ulSrbQueue(ueIdx, srb), pdu)) return false;
  pcap_.record(ueIdx, srb, false, pdu);
  return true;
}

bool SrbBridge::uplinkData(std::uint16_t ueIdx, std::uint8_t qci, std::vector<std::uint8_t> const& pdu) {
  if (qci < 1 || qci > 9) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return attachedLocked() &&
         postLocked({ueIdx, static_cast<std::uint8_t>(100 + qci)}, core2_.ulDrbQueue(ueIdx, qci), pdu);
}

bool SrbBridge::confirmData(std::uint16_t ueIdx, std::uint8_t qci, std::uint16_t sn, std::chrono::milliseconds bound) {
  if (qci < 1 || qci > 9) return false;
  unsigned char* queue = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!attachedLocked()) return false;
    queue = core2_.ulDrbQueue(ueIdx, qci);
    core2_.setConfirm(queue, sn);
  }
  // upcore takes the word on its tick and puts "none" back.
  const auto until = std::chrono::steady_clock::now() + bound;
  while (octeon::loadBe32Acquire(queue + upcore::ulq::kConfirm) != upcore::ulq::kNone) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool SrbBridge::ready() {
  std::lock_guard<std::mutex> guard(lock_);
  return attachedLocked();
}

std::vector<SrbBridge::DownlinkPdu> SrbBridge::dataRecord() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dataRecord_;
}

std::vector<SrbBridge::DownlinkPdu> SrbBridge::downlinkRecord() const {
  std::lock_guard<std::mutex> guard(lock_);
  return record_;
}

}  // namespace L2Phy
