#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"

#include "framework/common/LoggingUtils.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/Mailbox.h"

namespace Cavium {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
// Raised by wake(); outside the bits peers use.
constexpr std::uint32_t kWakeBit = 0x100;

GBL::CmnResult notAttached(const char* what, unsigned len) {
  ENB_LOG_DEBUG(kLog, "%s: no consumer attached, %u bytes dropped", what, len);
  return GBL::RESULT_FAILURE;
}
}  // namespace

GBL::CmnResult PlatformConfigProd::getPlatformConfig(PlatformConfig& config) {
  config.platformType = 1;
  config.numberOfSectors = 1;
  return GBL::RESULT_SUCCESS;
}

ShmLinkCounters& shmLinkCounters() {
  static ShmLinkCounters counters;
  return counters;
}

GBL::CmnResult LinkRrcLowerProd::shmDataInd(unsigned, std::uint16_t, std::uint16_t len, const unsigned char*) {
  return notAttached("shmDataInd", len);
}
GBL::CmnResult LinkRelayLowerProd::gtpSetupCnf(unsigned, std::uint16_t len, const unsigned char*) {
  return notAttached("gtpSetupCnf", len);
}
GBL::CmnResult LinkRelayLowerProd::gtpDataFwdCnf(unsigned, std::uint16_t len, const unsigned char*) {
  return notAttached("gtpDataFwdCnf", len);
}
GBL::CmnResult LinkRelayLowerProd::gtpReleaseCnf(unsigned, std::uint16_t len, const unsigned char*) {
  return notAttached("gtpReleaseCnf", len);
}
GBL::CmnResult LinkStackManagerProd::drvInitCompleteInd(unsigned, std::uint16_t len, const unsigned char*) {
  return notAttached("drvInitCompleteInd", len);
}
GBL::CmnResult LinkStackManagerProd::statusCnf(unsigned, std::uint16_t len, const unsigned char*) {
  return notAttached("statusCnf", len);
}
GBL::CmnResult LinkStackManagerProd::snifferRsp(unsigned, std::uint16_t len, const unsigned char*) {
  return notAttached("snifferRsp", len);
}

int MailboxDeviceProd::open() { return octeon::ensureArena() ? 0 : -1; }

int MailboxDeviceProd::read() {
  if (!octeon::arenaAttached()) return -1;
  return static_cast<int>(octeon::mailboxTake(0, -1) & 0x7fffffffu);
}

void MailboxDeviceProd::wake() { octeon::mailboxRaise(0, kWakeBit); }

}  // namespace Cavium
