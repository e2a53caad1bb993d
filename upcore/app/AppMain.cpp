#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/octeon/Arena.h"
#include "platform/rootpath/RootPath.h"
#include "upcore/app/HandoverWiring.h"
#include "upcore/app/Ring.h"
#include "upcore/app/Tasks.h"
#include "upcore/gtpu/Gtpu.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/Ports.h"

namespace upcore {

namespace {

std::FILE* gSignalLog = nullptr;

void onSigpipe(int signo) {
  if (gSignalLog != nullptr) {
    std::fprintf(gSignalLog, "Caught signal %d\n", signo);
    std::fflush(gSignalLog);
  }
}

// The thread bodies; `stop` is the flag both tasks watch.
void* mainTaskBody(void* stop) {
  cgpb_gtp_pdcp_task(static_cast<const std::atomic<bool>*>(stop));
  return nullptr;
}

void* ulTaskBody(void* stop) {
  cgpb_gtp_pdcp_UL_task(static_cast<const std::atomic<bool>*>(stop));
  return nullptr;
}

// The signals that stop upcore in order, blocked in the calling thread and so in every thread
// created after (only the main thread takes them, with sigwait). Returns the set.
sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// Waits for one of `set`; returns its number.
int waitForStopSignal(const sigset_t& set) {
  int signo = 0;
  while (sigwait(&set, &signo) != 0) {
  }
  return signo;
}

// Creates one task thread: SCHED_RR priority 49 with explicit scheduling, pinned to `cpu`
// (clamped to the CPUs this process may use), as the tasks run on the target. Where the system
// refuses real-time scheduling to this process, the thread runs at normal priority (with a
// line). The environment may ask otherwise (see taskPlacement). False when the thread cannot be
// created.
bool startTask(pthread_t& thread, void* (*body)(void*), std::atomic<bool>* stop, int cpu) {
  const TaskPlacement placement = taskPlacement();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (placement.realTime) {
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_RR);
    sched_param prio{};
    prio.sched_priority = 49;
    pthread_attr_setschedparam(&attr, &prio);
  }
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  int rc = pthread_create(&thread, &attr, body, stop);
  pthread_attr_destroy(&attr);
  if (rc == EPERM) {
    print("real-time scheduling refused: the task runs at normal priority\n");
    rc = pthread_create(&thread, nullptr, body, stop);
  }
  if (rc != 0) {
    errno = rc;
    std::perror("thread create error: \n");
    return false;
  }
  if (!placement.pinned) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(clampCpu(cpu), &set);
  if (pthread_setaffinity_np(thread, sizeof set, &set) != 0) {
    std::perror("pthread_setaffinity_np \n");
    std::exit(-1);
  }
  return true;
}

bool envIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

}  // namespace

TaskPlacement taskPlacement() {
  TaskPlacement p;
  p.realTime = !envIs("ENB_RT_CLAMP", "1");
  p.pinned = !envIs("UPCORE_CPUS", "any");
  return p;
}

int clampCpu(int wanted) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  if (wanted >= 0 && wanted < CPU_SETSIZE && CPU_ISSET(wanted, &allowed)) return wanted;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) return c;
  return 0;
}

bool upcoreStart() {
  // A small footprint for tests and demos on a host (the full pools take about 650 MB).
  const char* small = std::getenv("UPCORE_SMALL_POOLS");
  if (small != nullptr && small[0] == '1') poolCounts() = {4000, 1000, 4000};
  gSignalLog = std::fopen(GBL::rootPath("/var/log/core1-signals.log").c_str(), "w+");
  std::signal(SIGPIPE, onSigpipe);
  gtp_main();
  if (auto wait = readBootEnv("endmarkerwait", 16); wait && !wait->empty()) {
    unsigned ms = 0;
    if (parseEndMarkerWaitMs(wait->c_str(), ms)) {
      setEndMarkerWaitMs(ms);
    } else {
      print("endmarkerwait \"%s\" is not a wait of 1 to 60000 ms: %u ms\n", wait->c_str(), kEndMarkerWaitDefaultMs);
    }
  }
  setCellcorePort(&ringCellcorePort());  // pdcp_main sets up the rings through it
  if (!pdcp_main()) return false;
  setGtpuPort(&gtpuEndpointPort());
  installHandover();
  setOwnAddressSource(ringOwnAddress);
  intialiseCore1StatsShm();
  (void)countStart();  // last: what cellcore sees of this start is a clean one
  return true;
}

void upcoreStop() {
  gtp_stop();
  giveBackKeptSduBuffers();  // the pool stays in the arena for the next start: whole
  std::FILE* log = gSignalLog;
  gSignalLog = nullptr;
  if (log != nullptr) std::fclose(log);
  octeon::detachArena();
}

int appmain(int, char**) {
  const sigset_t stopSignals = blockStopSignals();
  if (!upcoreStart()) {
    print("upcore not started: a shared block it needs is refused\n");
    upcoreStop();
    return 2;
  }
  std::atomic<bool> stop{false};
  pthread_t mainTask{}, ulTask{};
  if (!startTask(mainTask, mainTaskBody, &stop, 2)) {
    upcoreStop();
    return 1;
  }
  if (!startTask(ulTask, ulTaskBody, &stop, 1)) {
    stop.store(true);
    pthread_join(mainTask, nullptr);
    upcoreStop();
    return 1;
  }
  print("Before join ...");
  const int signo = waitForStopSignal(stopSignals);
  print("signal %d: upcore stopping\n", signo);
  stop.store(true);
  pthread_join(mainTask, nullptr);
  pthread_join(ulTask, nullptr);
  upcoreStop();
  print("upcore stopped: both tasks ended, GTP-U socket closed, arena detached\n");
  return 0;
}

}  // namespace upcore
