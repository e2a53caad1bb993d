#pragma once
// The Wireshark logging settings for the trace and FAPI logging tests: answers the one read
// from the test's record, or fails while unreadable.

#include <cstdio>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"

namespace wtracetest {

struct WiresharkSettings : DatastoreGen::DDOrvantaEnbInternalWiresharkProd {
  GBL::CmnResult getLoggingConfig(GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig& r,
                                  char const*) override {
    if (!readable) return GBL::RESULT_FAILURE;
    r = record;
    return GBL::RESULT_SUCCESS;
  }
  // Every FAPI message kind, system information included.
  void allMessages() {
    auto& f = record.fapiLoggingConfig;
    f.hiDci0Req = f.harqInd = f.crcInd = f.rachInd = f.rxSrInd = f.rxCqiInd = f.vsSrsInd = f.downlink = f.uplink = true;
    f.systemInformation = true;
    record.fapiLoggingConfigPresent = true;
  }
  // FAPI logging of every kind to 127.0.0.1 at these ports.
  void fapiTo(std::uint16_t fapiPort, std::uint16_t macPort) {
    record.fapiLoggingEnabled = true;
    allMessages();
    std::snprintf(record.traceIpAddress, sizeof record.traceIpAddress, "127.0.0.1");
    record.fapiLoggingPort = fapiPort;
    record.macLoggingPort = macPort;
  }
  bool readable = true;
  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig record{};
};

}  // namespace wtracetest
