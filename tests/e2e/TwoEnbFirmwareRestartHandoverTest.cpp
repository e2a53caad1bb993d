// Handovers through the SGW from an eNB whose firmware was restarted, through the real programs:
// two eNBs on one machine, each its own cellcore, upcore and l2phy_sim (core 2 beside upcore),
// on one Redis and one NATS, the controllers playing the core network (the story:
// sim/controllers/HandoverStory.h, forwarding through the SGW model).
//
// The firmware is killed by its process id and started again on the same arena: the eNB's
// environment reports not ready and ready again, the UEs it held are reported lost and their
// tunnels released. Then UEs are handed over from that eNB, one after the other, each on UE
// indexes and C-RNTIs of its own and with a KeNB of its own. In every round the source's core 2
// took PDCP SN 0..19, the radio confirmed 0..11, and the SDUs stored since (SN 12..19) leave for
// the SGW with their SNs after the SN status transfer, then packets 20..24 without; the UE's
// stream at the target is packets 12..34 with PDCP SN 12..34, each once, in order: none of the
// stored SDUs missing, and the source's upcore dropped nothing for want of its forwarding tunnel.
//
// Two ways to the restart: the first handover's source itself; or the target of a first
// handover (its UE there reported lost with the firmware; the SGW sent it packets while no
// firmware ran), which then hands UEs back, the first on the lost UE's index: none of the lost
// UE's packets reaches it. ENB_HANDOVER_ROUNDS sets the handovers after the restart (3 unless
// set, at most 12).
//
// What this found: no SDU was lost in 2,784 handovers through the SGW after 232 restarts (12
// rounds each, up to eight runs side by side on a loaded machine). The two-eNB harness started a
// firmware again on the arena of the eNB started last (Enb::restartFirmware now names its own).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cfgctrlLower.pb.h"
#include "sim/controllers/CellConfigController.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/controllers/HandoverStory.h"
#include "sim/controllers/UeControllers.h"
#include "sim/gtpu/GtpuPeer.h"
#include "tests/support/TestSupport.h"
#include "PeerFaults.h"
#include "TwoEnbStory.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
constexpr auto kBound = 120s;

unsigned rounds() {
  const char* text = std::getenv("ENB_HANDOVER_ROUNDS");
  const unsigned long n = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
  return n != 0 && n <= 12 ? static_cast<unsigned>(n) : 3u;
}

struct Restart {
  const char* name;
  bool formerTarget;  // the restarted eNB was the target of a first handover; else the source of all
};

class TwoEnbFirmwareRestartHandoverTest : public ::testing::TestWithParam<Restart> {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a command to a killed firmware must not end the test
    // Each eNB as it serves: its environment running (the board's files, no GNSS receiver
    // needed), ready, its cell set up.
    const std::string url = e2etest::EnbServers::shared().controllerUrl;
    for (Station* s : {&one_, &two_}) {
      ASSERT_TRUE(s->enb.prepareBoard({e2etest::kOnePpsNotRequired})) << s->enb.error;
      ASSERT_TRUE(s->enb.start()) << s->enb.error;
      ASSERT_EQ(s->enb.sim->command("stats 1"), "ok");  // the statistics blocks, kept by a firmware started again
      ASSERT_TRUE(s->environment.connect(url, s->enb.instance)) << s->environment.lastError();
      ASSERT_TRUE(s->cellControl.connect(url, s->enb.instance)) << s->cellControl.lastError();
      ASSERT_TRUE(s->environment.start(9));
      ASSERT_TRUE(e2etest::environmentStateReported(s->environment, true, kBound)) << tail(s->enb);
      ASSERT_TRUE(e2etest::cellSetUpConfirmed(s->cellControl, kBound));
    }
    ASSERT_TRUE(sgw_.ok());
  }
  void TearDown() override {
    for (Station* s : {&one_, &two_}) {
      s->enb.stop();
      EXPECT_EQ(s->enb.cellcoreStatus, 0) << tail(s->enb);
    }
  }
  // The lines of cellcore's log that tell its course: the environment's states and reports,
  // the stack's loss and return, errors (the last 200).
  static std::string tail(e2etest::Enb const& enb) {
    std::istringstream all(enb.logText());
    std::vector<std::string> kept;
    for (std::string line; std::getline(all, line);) {
      for (const char* mark : {"CHG STA", "user.err", "user.crit", "sendStatus", "lost", "again", "stack is down"}) {
        if (line.find(mark) == std::string::npos) continue;
        kept.push_back(line.substr(0, 300));
        break;
      }
    }
    std::string out;
    for (std::size_t i = kept.size() > 200 ? kept.size() - 200 : 0; i < kept.size(); ++i) out += kept[i] + "\n";
    return out;
  }
  static std::string upcoreTail(e2etest::Enb const& enb) {
    const std::string all = enbtest::readFile(enb.root.pathOf("/var/log/upcore.log"));
    return all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
  }

  // One eNB with the controllers of its environment and cell.
  struct Station {
    e2etest::Enb enb;
    SimCtrl::EnvironmentController environment;
    SimCtrl::CellConfigController cellControl;
  };

  // The station's firmware killed by its process id and started again on its arena: the
  // environment reports not ready and ready again, each UE of `lost` (the indexes it held) is
  // reported lost and its tunnels released; the cell is set up again. With `strandedTeid` the
  // SGW sends packets 1000..1007 on that tunnel of a lost UE while no firmware takes them: they
  // go with the UE, none reaches a UE that takes its index later.
  void restartFirmware(Station& station, std::set<unsigned> const& lost, std::uint32_t strandedTeid = 0) {
    e2etest::Enb& enb = station.enb;
    const std::string url = e2etest::EnbServers::shared().controllerUrl;
    SimCtrl::ControllerLink link;
    SimCtrl::UeControllers watch(link);  // its rules answer no request: no UE asks for a set-up meanwhile
    SimCtrl::DscRelayController dsc;
    ASSERT_TRUE(link.connect(url, enb.instance)) << link.lastError();
    ASSERT_TRUE(watch.start());
    ASSERT_TRUE(dsc.connect(url, enb.instance)) << dsc.lastError();
    ASSERT_EQ(::kill(enb.sim->pid(), SIGKILL), 0);
    enb.sim.reset();  // reaped
    if (strandedTeid != 0) {
      for (unsigned i = 1000; i < 1008; ++i) ASSERT_TRUE(sgw_.send(enb.gtpAddress, gtpusim::gpdu(strandedTeid, SimCtrl::streamPacket(i))));
      std::this_thread::sleep_for(200ms);  // upcore most likely queued them for core 2 by now (not needed for the check)
    }
    ASSERT_TRUE(enb.restartFirmware()) << enb.error;
    ASSERT_TRUE(e2etest::environmentStateReported(station.environment, false, kBound)) << tail(enb);
    if (!lost.empty()) {
      ASSERT_TRUE(watch.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", lost.size(), kBound)) << tail(enb);
    }
    std::set<unsigned> reported;
    for (std::string const& body : watch.reports("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND")) {
      StackCfgCtrlLowerPB::StackRrcUser_radioLinkfailureInd rlf;
      if (rlf.ParseFromString(body)) reported.insert(rlf.ueidx());
    }
    EXPECT_EQ(reported, lost);
    std::set<unsigned> released;
    for (SimCtrl::RelayCompletion done; released.size() < lost.size() && dsc.next(done, kBound);) {
      if (done.kind == "ueRelease" && done.result == 0) released.insert(done.ueIdx);
    }
    EXPECT_EQ(released, lost) << tail(enb);
    ASSERT_TRUE(e2etest::environmentStateReported(station.environment, true, kBound)) << tail(enb);
    ASSERT_TRUE(e2etest::cellSetUpConfirmed(station.cellControl, kBound));
  }

  // One handover through the SGW from `from` to `to`, the `n`-th of the test: UE indexes of
  // their own at both (into `targetUe`, the one at `to`), C-RNTIs and KeNB of its own. The UE's
  // stream is the packets 0..11 at the source and 12..34 at the target with PDCP SN 12..34,
  // each once, in order; the 8 SDUs stored at the source left it with their SNs.
  void handOver(e2etest::Enb& from, e2etest::Enb& to, unsigned n, unsigned& targetUe) {
    SimCtrl::HandoverPlan plan;
    plan.direct = false;
    plan.sourceUe = nextUe_[&from]++;
    plan.targetUe = targetUe = nextUe_[&to]++;
    plan.sourceCrnti = static_cast<std::uint16_t>(18000 + 20 * n);
    plan.targetCrnti = static_cast<std::uint16_t>(18010 + 20 * n);
    plan.kenb = std::string(32, static_cast<char>(0x42 + n));
    plan.sgwTeidSource = 0x5100 + 2 * n;
    plan.sgwTeidTarget = 0x5101 + 2 * n;
    SCOPED_TRACE("handover " + std::to_string(n) + ": " + from.instance + " UE " + std::to_string(plan.sourceUe) + " (C-RNTI " +
                 std::to_string(plan.sourceCrnti) + ") to " + to.instance + " UE " + std::to_string(plan.targetUe) + " (C-RNTI " +
                 std::to_string(plan.targetCrnti) + ")");
    e2etest::StoryLinesKept lines;
    SimCtrl::HandoverOutcome out;
    ASSERT_TRUE(SimCtrl::runHandoverStory(e2etest::storyEnb(from), e2etest::storyEnb(to), e2etest::EnbServers::shared().controllerUrl,
                                          sgw_, plan, lines.hooks(), out))
        << "source's upcore:\n" << upcoreTail(from) << "\ntarget's upcore:\n" << upcoreTail(to);
    const unsigned stored = plan.sent - plan.onAir, forwarded = stored + plan.late;
    ASSERT_EQ(out.atSource.size(), plan.onAir);
    e2etest::expectStreamFrom(out.atSource, out.sourceUpKey, 0);
    EXPECT_EQ(out.forwarded, forwarded);
    EXPECT_EQ(out.relayed, forwarded);
    const std::string withSn = "(" + std::to_string(stored) + " with the PDCP PDU number extension)";
    EXPECT_TRUE(std::any_of(lines.seen.begin(), lines.seen.end(),
                            [&withSn](std::string const& line) { return line.find(withSn) != std::string::npos; }))
        << "the stored SDUs did not all leave with their SNs";
    ASSERT_EQ(out.atTarget.size(), forwarded + plan.switched);
    e2etest::expectStreamFrom(out.atTarget, out.targetUpKey, plan.onAir);
    EXPECT_EQ(to.sim->command("ue errors"), "ok 0");
    // Nothing the source forwarded was dropped for want of its forwarding tunnel.
    EXPECT_EQ(enbtest::readFile(from.root.pathOf("/var/log/upcore.log")).find("gtp_dl_fwd_data_handler : "), std::string::npos)
        << upcoreTail(from);
    lastTargetTeid_ = out.targetTeid;
    ++handovers_;
  }

  Station one_{{"enb1", 101, 61}, {}, {}};
  Station two_{{"enb2", 102, 62}, {}, {}};
  gtpusim::GtpuPeer sgw_{upcoretest::testAddress(63), upcoretest::gtpuTestPort()};
  std::map<e2etest::Enb const*, unsigned> nextUe_{{&one_.enb, 3}, {&two_.enb, 3}};
  unsigned handovers_ = 0;
  std::uint32_t lastTargetTeid_ = 0;  // the eNB TEID of the last UE handed over, at its target
};

TEST_P(TwoEnbFirmwareRestartHandoverTest, EveryStoredSduReachesTheTargetInEachHandoverAfterTheRestart) {
  const unsigned n = rounds();
  unsigned handover = 0, targetUe = 0;
  Station& restarted = GetParam().formerTarget ? two_ : one_;
  Station& other = GetParam().formerTarget ? one_ : two_;
  std::set<unsigned> lost;
  if (GetParam().formerTarget) {
    ASSERT_NO_FATAL_FAILURE(handOver(one_.enb, two_.enb, handover++, targetUe));
    lost.insert(targetUe);  // the UE handed in is there when the firmware goes
  }
  ASSERT_NO_FATAL_FAILURE(restartFirmware(restarted, lost, GetParam().formerTarget ? lastTargetTeid_ : 0));
  // The indexes of the UEs lost with the firmware serve the first UEs handed over from it.
  if (!lost.empty()) nextUe_[&restarted.enb] = *lost.begin();
  for (unsigned round = 0; round < n; ++round) {
    ASSERT_NO_FATAL_FAILURE(handOver(restarted.enb, other.enb, handover++, targetUe));
  }
  std::printf("%s: %u handovers through the SGW from %s after its firmware's restart, every stored SDU at the target once, "
              "in order\n",
              GetParam().name, n, restarted.enb.instance.c_str());
  RecordProperty("handovers", static_cast<int>(handovers_));
}

INSTANTIATE_TEST_SUITE_P(Restarted, TwoEnbFirmwareRestartHandoverTest,
                         ::testing::Values(Restart{"TheSource", false}, Restart{"AFormerTarget", true}),
                         [](::testing::TestParamInfo<Restart> const& p) { return std::string(p.param.name); });

}  // namespace
