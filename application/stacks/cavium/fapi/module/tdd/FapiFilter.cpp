#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "framework/common/LoggingUtils.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_SM;
constexpr std::uint16_t kSiRnti = 65535;

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Reads the configuration; null when it could not be read (logged as a line of the filter's
// construction).
const GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig* readConfig(
    GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig& record) {
  std::memset(&record, 0, sizeof record);
  auto* settings = DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get().getBase();
  if (settings == nullptr || settings->getLoggingConfig(record, nullptr) != 0) {
    ENB_LOG_ERROR_AS("FapiFilter", kLog, "Can't retrieve Wireshark logging configuration");
    return nullptr;
  }
  return &record;
}

FapiFilter& theFilter() {
  static FapiFilter* filter = [] {
    GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig record;
    return new FapiFilter(readConfig(record));  // never destroyed: the capture may run at exit
  }();
  return *filter;
}

}  // namespace

FapiFilter* FapiFilter::instance() { return &theFilter(); }

void FapiFilter::reloadForTest() {
  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig record;
  FapiFilter& f = theFilter();
  f.~FapiFilter();
  new (&f) FapiFilter(readConfig(record));
}

FapiFilter::FapiFilter(const GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig* record) {
  if (record == nullptr) return;
  enabled = record->fapiLoggingEnabled;
  const std::size_t n = strnlen(record->traceIpAddress, std::min(sizeof record->traceIpAddress, sizeof traceIpAddress - 1));
  std::memcpy(traceIpAddress, record->traceIpAddress, n);
  traceIpAddress[n] = '\0';
  macLoggingPort = record->macLoggingPort;
  fapiLoggingPort = record->fapiLoggingPort;
  const auto& f = record->fapiLoggingConfig;
  hiDci0Req = f.hiDci0Req;
  harqInd = f.harqInd;
  crcInd = f.crcInd;
  rachInd = f.rachInd;
  rxSrInd = f.rxSrInd;
  rxCqiInd = f.rxCqiInd;
  vsSrsInd = f.vsSrsInd;
  downlink = f.downlink;
  uplink = f.uplink;
  systemInformation = f.systemInformation;
}

bool FapiFilter::transmitFapi(const unsigned char* msg, std::size_t avail) {
  if (msg == nullptr || avail < 4) return false;
  switch (msg[0]) {
    case 0x80: return downlinkRule(msg, avail);
    case 0x81: return uplink;
    case 0x83: return hiDci0Req;
    case 0x84: return dlConfigPassed;
    case 0x85: return harqInd;
    case 0x86: return crcInd;
    case 0x87: return uplink;
    case 0x88: return rachInd;
    case 0x8A: return rxSrInd;
    case 0x8B: return rxCqiInd;
    case 0xA0: return vsSrsInd;
    default: return false;
  }
}

// A DL_CONFIG.request passes when it carries data for a UE (a DLSCH PDU whose RNTI is not
// the SI-RNTI), or, without such data, when system information is wanted, or while fewer
// than kSiOnlyLimit such requests have passed since start.
bool FapiFilter::downlinkRule(const unsigned char* msg, std::size_t avail) {
  if (!downlink) {
    dlConfigPassed = false;
    return false;
  }
  const GenMsgHdrType h = fapiHeaderAt(msg);
  const std::size_t end = std::min<std::size_t>(avail, 4u + h.msgLength + h.vendorLength);
  if (end >= 12) {
    std::size_t at = 15;
    for (unsigned n = be16(msg + 10); n > 0 && at + 8 <= end; --n) {
      if (msg[at] == 3 && be16(msg + at + 6) != kSiRnti) {
        dlConfigPassed = true;
        return true;
      }
      if (msg[at + 1] == 0) break;  // a PDU of size 0 would never advance
      at += msg[at + 1];
    }
  }
  if (systemInformation || siOnlyCount < kSiOnlyLimit) {
    if (!systemInformation) ++siOnlyCount;
    dlConfigPassed = true;
    return true;
  }
  dlConfigPassed = false;
  return false;
}

}  // namespace Cavium
