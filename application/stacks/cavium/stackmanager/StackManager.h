#pragma once
// The stack manager: brings the lower layers of the LTE stack up when the environment module
// asks (init, on reactor 4), and tells the environment module when the layer-2/PHY firmware
// reports radio and modem ready (the lower service, on the ring reader thread).
//
//   StackManager::StackManagerInterface::get().getBase()->init(GBL::ChannelId_environment);
//
// Bring-up variants, chosen by the platform type of the general configuration:
//   "nerith-73xx" (4): memory-block pools, DSP images read into shared memory, link start,
//                      ASN.1 contexts, trace start, PHY initialisation request, statistics.
//   any other type (also an unreadable record): link start, ASN.1 contexts, radio
//                      configuration, a 5 s pause, DSP download, trace, FAPI logging,
//                      statistics.
// Each step that completed is remembered: a retried init (the environment's retry tick)
// runs only the steps that did not complete, so the link and its ring reader are started
// once. init returns 0 when every step of the variant is done and also when a step failed
// after the platform record was read (the environment then waits in its initialisation group
// and its retry tick calls init again; the failed step shows in its error line); 1 only when
// the record could not be read and the local DSP variant failed too.
//
// Readiness handshake: DrvInitCompleteInd (0x7014, empty) -> StatusReq (0x2001, one per
// sector) -> StatusCnf (0x2002, {RF, modem}, 1 = ready). Both ready: the success report to
// the environment (ENVIRONMENT_STACKSUCCESS_RSP from channel 17). Not ready: the next
// StatusReq after kStatusRetryMs, from the stack manager's retry thread (at once, with an
// error line, when the system cannot make that thread), at most kStatusRetryLimit times in
// a row; then the failure report (ENVIRONMENT_STACKFAILURE_RSP)
// and no more requests until the firmware sends DrvInitCompleteInd again or the environment
// calls init again (which asks for the status once more). A DrvInitCompleteInd after a ready
// report (and no loss since) is the firmware started again, holding no UE and no cell: the
// loss of core 2 (below) is told first, then the handshake runs as at start.
//
// Lines go to STCK_SM.

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace StackManager {

// Pace and cap of the status requests while RF or modem is not ready.
inline constexpr unsigned kStatusRetryMs = 100;
inline constexpr unsigned kStatusRetryLimit = 300;
// Pause between the radio configuration and the DSP download (local DSP variant).
inline constexpr unsigned kRadioSettleSeconds = 5;

class StackManagerBase : public GBL::Base {
 public:
  // Runs (or continues) the bring-up; see above. 0 when the bring-up is complete (also when
  // it was complete before), 1 when a step failed (logged; the next call retries it).
  virtual GBL::CmnResult init(GBL::ChannelId_e fromChannelId) = 0;
};
class StackManagerProd : public StackManagerBase {
 public:
  GBL::CmnResult init(GBL::ChannelId_e fromChannelId) override;
};
class StackManagerInterface final : public GBL::Facade<StackManagerInterface, StackManagerBase, StackManagerProd> {
 public:
  using Facade::Facade;
};

// The firmware's answers, called by the ring router with channel 10 and the payload (valid
// during the call only). 0 when handled, 1 otherwise (snifferRsp: always 1).
class StackmanagerLowerBase : public GBL::Base {
 public:
  // Length must be 0; asks every sector for its status.
  virtual GBL::CmnResult drvInitCompleteInd(GBL::ChannelId_e fromChannelId, std::uint16_t len,
                                            const unsigned char* data) = 0;
  // Length must be 2 ({RF, modem}); success report, or a paced status request.
  virtual GBL::CmnResult statusCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult snifferRsp(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
};
class StackmanagerLowerProd : public StackmanagerLowerBase {
 public:
  GBL::CmnResult drvInitCompleteInd(GBL::ChannelId_e fromChannelId, std::uint16_t len,
                                    const unsigned char* data) override;
  GBL::CmnResult statusCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) override;
  GBL::CmnResult snifferRsp(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) override;
};
class StackmanagerLowerInterface final
    : public GBL::Facade<StackmanagerLowerInterface, StackmanagerLowerBase, StackmanagerLowerProd> {
 public:
  using Facade::Facade;
};

// The steps of the bring-up, each a call into another module. The production object calls
// the real services; where a service lives in a module this library does not link (trace,
// FAPI logging, the PHY controller's DSP reading and initialisation request), the program
// plugs it in with registerBringUpHooks. Tests replace the whole object.
class BringUpStepsBase : public GBL::Base {
 public:
  // Platform type of the general configuration; RESULT_FAILURE when it cannot be read.
  virtual GBL::CmnResult platformType(std::uint32_t& type) = 0;
  virtual void memBlkInit() = 0;                       // result not examined
  virtual GBL::CmnResult dspReading(const char* path) = 0;
  virtual GBL::CmnResult startLink() = 0;              // shared-memory link with its ring reader
  virtual void asn1Init() = 0;                         // RRC and S1AP contexts
  virtual GBL::CmnResult configureRadio() = 0;
  virtual void pause(unsigned seconds) = 0;
  virtual std::uint32_t downloadDsp() = 0;             // 0 = loaded, else the loader's code
  virtual void traceInit() = 0;
  virtual void fapiLoggingInit() = 0;
  virtual GBL::CmnResult sendPhyInitReq() = 0;
  virtual void statsStart() = 0;
};
class BringUpStepsProd : public BringUpStepsBase {
 public:
  GBL::CmnResult platformType(std::uint32_t& type) override;
  void memBlkInit() override;
  GBL::CmnResult dspReading(const char* path) override;
  GBL::CmnResult startLink() override;
  void asn1Init() override;
  GBL::CmnResult configureRadio() override;
  void pause(unsigned seconds) override;
  std::uint32_t downloadDsp() override;
  void traceInit() override;
  void fapiLoggingInit() override;
  GBL::CmnResult sendPhyInitReq() override;
  void statsStart() override;
};
class BringUpStepsInterface final : public GBL::Facade<BringUpStepsInterface, BringUpStepsBase, BringUpStepsProd> {
 public:
  using Facade::Facade;
};

// Entries of modules outside this library. A null entry: the step fails with an error line
// naming what is missing (trace and FAPI logging are optional: a missing one is skipped with
// a warning, as their failures never stop a bring-up).
struct BringUpHooks {
  void (*traceInit)() = nullptr;                     // wtrace_init
  int (*fapiLoggingInit)() = nullptr;                // fapiLogging_init
  int (*dspReading)(const char* path) = nullptr;     // procDspReading
  int (*sendPhyInitReq)() = nullptr;                 // sendPhyInitReq
};
// Installs the entries (once at start-up, before the first init).
void registerBringUpHooks(BringUpHooks const& hooks);

// A core lost or back (the statistics module's watch, StackStats.h; for core 2 also a
// DrvInitCompleteInd of a firmware started again before the watch noticed). Lost: the stack failure
// goes to the environment (not ready for broadcast), then every UE of the cell is dropped
// through `dropUes` (each lived on both cores). Back: the readiness handshake runs again (as
// after the firmware's DrvInitCompleteInd), and its success reaches the environment (ready for
// broadcast while GPS is good), whose report has the cell configuration control set the cell
// up again. A user plane that starts again before the rounds tell it lost (its start count,
// StackStats.h) is its loss and return in one. Before the handshake of a user plane back,
// `userPlaneBack` is told whether it is the process that was lost (held up, not started
// again: it still holds what it held of the UEs dropped at the loss, to be released there) or
// a new one. Entries of modules outside this library (the RRC user module, the relay),
// installed once at start-up; without them no UE is dropped (warning).
struct CoreLossHooks {
  void (*dropUes)(StackStats::Core lost) = nullptr;
  void (*userPlaneBack)(bool sameProcess) = nullptr;
};
void registerCoreLossHooks(CoreLossHooks const& hooks);

// Makes the stack manager the one the environment module starts (Environment's
// StackStartInterface) and the receiver of the firmware's answers on the link
// (Cavium::LinkStackManagerInterface). The link adapter passes FAPI events on to the
// implementation that was current before it, so a FAPI logger may install its own adapter
// before or after this call (one installed after must pass the three answers on likewise).
// It also makes the stack manager the listener of the cores' watch (StackStats::CoreWatchInterface).
void installStackManager();

// Tests: forgets every completed step, the retry series and its thread, and restores the
// retry pace and cap; setStatusRetryForTest sets them until the next reset.
void resetForTest();
void setStatusRetryForTest(unsigned retryMs, unsigned limit);
// What the handshake did so far (tests, logs).
struct HandshakeCounters {
  std::uint64_t statusRequests;  // StatusReq series sent (each covers every sector)
  std::uint64_t retriesScheduled;  // not-ready confirms that scheduled a later request
  std::uint64_t paced;           // requests sent after a not-ready confirm
  std::uint64_t successReports;
  std::uint64_t failureReports;
};
HandshakeCounters handshakeCounters();

}  // namespace StackManager
