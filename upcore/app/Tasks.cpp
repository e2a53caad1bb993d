#include "upcore/app/Tasks.h"

#include <sys/select.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/octeon/Cvmx.h"
#include "upcore/pdcp/Handover.h"
#include "upcore/app/Ring.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/rlc/Tick.h"

namespace upcore {

const StepEntry stCgpbSystem[] = {
    {PdcpSetupReq, fn_pdcpSetupReqProc},
    {PdcpReconfReq, fn_pdcpReconfReqProc},
    {PdcpReleaseReq, fn_pdcpReleaseReqProc},
    {PdcpReEstablishmentReq, fn_pdcpReEstablishmentReqProc},
    {PdcpDataReq, fn_pdcpDataReqProc},
    {PdcpDataFwdSNEnquiry, fn_pdcpDataFwdSNEnquiryProc},
    {PdcpDataFwdInd, fn_pdcpDataFwdIndProc},
    {PdcpHoSetupReq, fn_pdcpHoSetupReqProc},
    {PdcpDataFwdSNInd, fn_pdcpDataFwdSNIndProc},
    {PdcpFwdResumeInd, fn_pdcpFwdResumeIndProc},
    {0xFFFFFF, nullptr},
};

const StepEntry GtpOalEventMap[] = {
    {GtpSetupReq, gtp_setup_request_handler},
    {GtpReconfReq, gtp_reconfig_request_handler},
    {GtpReleaseReq, gtp_release_request_handler},
    {GtpDataFwdConfigReq, gtp_datafwdconf_request_handler},
    {0xFFFF, nullptr},
};

namespace {

// The first entry of `table` with `id`, or the end entry (id `end`).
const StepEntry& findStep(const StepEntry* table, std::uint32_t end, std::uint32_t id) {
  const StepEntry* e = table;
  while (e->signalId != end && e->signalId != id) ++e;
  return *e;
}

bool isGtpRequest(std::uint16_t id) { return (id >= GtpSetupReq && id <= GtpReleaseReq) || id == GtpDataFwdConfigReq; }

}  // namespace

void fn_CgpbStepModule(std::uint16_t signalId, const std::uint8_t* payload, std::size_t length) {
  const StepEntry& e = findStep(stCgpbSystem, 0xFFFFFF, signalId);
  if (e.handler == nullptr) {
    print("CGPB Not Support This SIGNAL. signal_id = %d\n", signalId);
    return;
  }
  e.handler(payload, length);
}

void gtp_oal_event_handler(std::uint16_t signalId, std::size_t length, const std::uint8_t* payload) {
  const StepEntry& e = findStep(GtpOalEventMap, 0xFFFF, signalId);
  if (e.handler != nullptr) e.handler(payload, length);
}

void dispatchRingMessage(std::uint16_t signalId, const std::uint8_t* payload, std::size_t length) {
  if (pdcpLevelSet()) print("LTID_CGPB_GTPU_PDCP_TASK : receive a signal 0x%x\n", signalId);
  if (isGtpRequest(signalId))
    gtp_oal_event_handler(signalId, length, payload);
  else
    fn_CgpbStepModule(signalId, payload, length);
}

MainTask::MainTask() : period_(cvmx_clock_get_rate(0) / 1000), rx_(new GtpRxBatch) {}

bool MainTask::turn(long waitUs) {
  pollStatsRequests();
  int fd = gs32GtpUdpSockFd;
  if (fd >= 0) {
    // Under load the datagrams are already waiting: read a batch first and wait in select only
    // when there was none.
    unsigned got = gtp_receiveDownlinkBatch(*rx_);
    if (got == 0) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval timeout{0, waitUs};
      if (::select(fd + 1, &readable, nullptr, nullptr, &timeout) > 0 && FD_ISSET(fd, &readable))
        got = gtp_receiveDownlinkBatch(*rx_);
    }
    // Each datagram may have taken a downlink SDU buffer: as many of the buffers core 2 handed
    // back return at once. With the tick's 512 alone, a downlink above 512 PDUs a millisecond
    // would take buffers faster than they come back, until the pool ran short. They are kept
    // for the next datagrams (up to kKeptSduBuffers; the tick gives them back to the pool).
    if (got > 0) {
      fn_ReleaseTxSduBufferpool(got, true);
      readSinceTick_ = true;
    }
  } else if (waitUs > 0) {
    timespec pause{0, waitUs * 1000};
    ::nanosleep(&pause, nullptr);
  }
  if (ticked_ && cvmx_get_cycle() - lastTickEnd_ < period_) return false;
  tick();
  ticked_ = true;
  lastTickEnd_ = cvmx_get_cycle();
  return true;
}

void MainTask::tick() {
  fn_process_L2_config(dispatchRingMessage);
  ++ticks_;
  ++tickCounter_;
  fn_Rlc_Reassembly_Self_Notify();
  // While the downlink runs the buffers back from core 2 stay kept for its next PDUs; the
  // first tick after it stops gives them back to the pool.
  fn_ReleaseTxSduBufferpool(512, readSinceTick_);
  readSinceTick_ = false;
  if (tickCounter_ == 100) {
    fn_dlbitrate_sum_allqci();
    tickCounter_ = 0;
  }
  gtpTick();
}

void ulTaskTurn() {
  {
    GtpSendBatch batch;  // the turn's G-PDUs leave after the UEs' mutexes are given back
    fn_Rlc_Reassembly_Self_ULNotify();
  }
  fn_ReleaseRxPduBufferpool();
}

void cgpb_gtp_pdcp_task(const std::atomic<bool>* stop) {
  MainTask task;
  while (stop == nullptr || !stop->load()) task.turn();
}

namespace {

constexpr long kUlPeriodNs = 500000;

bool before(const timespec& a, const timespec& b) { return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec); }

void addNs(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000) {
    t.tv_nsec -= 1000000000;
    ++t.tv_sec;
  }
}

}  // namespace

// A turn every 500 microseconds of the monotonic clock: the task sleeps until the next period
// starts, and a turn that took longer (a backlog of uplink PDUs) is followed by the next at
// once. A fixed sleep after each turn held a loaded uplink to half its rate.
void cgpb_gtp_pdcp_UL_task(const std::atomic<bool>* stop) {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (stop == nullptr || !stop->load()) {
    addNs(next, kUlPeriodNs);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (before(now, next)) {
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
      }
    } else {
      next = now;  // behind: no burst of turns to catch up
    }
    ulTaskTurn();
  }
}

}  // namespace upcore
