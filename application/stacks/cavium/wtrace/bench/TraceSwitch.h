#pragma once
// The stack message trace switched on or off for a benchmark, as cellcore's start-up leaves it:
// on, it sends to a UDP peer on the loopback interface that never reads (the socket drops what
// it cannot hold, as a trace host that falls behind would). No default cell: the platform code
// stays unknown without asking a datastore.

#include <cstdio>

#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "application/stacks/cavium/wtrace/tests/WiresharkSettings.h"
#include "tests/support/UdpTshark.h"

namespace wtracebench {

struct NoCells : DatastoreGen::DDOrvantaEnbS1ConfigProd {
  GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& r, char const*) override {
    r = {};
    return GBL::RESULT_SUCCESS;
  }
};

// The trace on or off over the peer, as cellcore's start-up leaves it.
class TraceSwitch {
 public:
  explicit TraceSwitch(bool on) {
    std::snprintf(settings_.record.traceIpAddress, sizeof settings_.record.traceIpAddress, "127.0.0.1");
    settings_.record.rrcLoggingEnabled = on;
    settings_.record.rrcLoggingPort = peer_.port();
    Cavium::wtraceResetForTest();
    Cavium::wtrace_init();
    if (Cavium::wtraceActive() != on) error_ = "the trace did not start as asked";
  }
  ~TraceSwitch() { Cavium::wtraceResetForTest(); }
  TraceSwitch(const TraceSwitch&) = delete;
  TraceSwitch& operator=(const TraceSwitch&) = delete;
  const char* error() const { return error_; }

 private:
  wtracetest::WiresharkSettings settings_;
  enbtest::UdpReceiver peer_;
  NoCells cells_;
  GBL::ScopedOverride o1_{DatastoreGen::DDOrvantaEnbS1ConfigInterface::get(), cells_};
  GBL::ScopedOverride o2_{DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings_};
  const char* error_ = nullptr;
};

}  // namespace wtracebench
