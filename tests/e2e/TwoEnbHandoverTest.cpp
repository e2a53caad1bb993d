// A UE with a downlink UDP stream handed over between two eNBs on one machine, each its own
// cellcore, upcore and l2phy_sim, datastore namespace, arena and ENB_ROOT, on one Redis and one
// NATS; the simulated controllers play the core network and an SGW model sends the stream
// (the story: sim/controllers/HandoverStory.h), forwarding directly to the target or through
// the SGW.
//
// The SGW sends packets 0..19 to eNB 1, whose core 2 takes PDCP SN 0..19; the radio brings
// only 0..11 to the UE (RLC confirms up to SN 11). After the preparation, the command, the SN
// status transfer (next DL SN 20) and the forwarding switch, eNB 1 forwards SN 12..19 with
// their SNs and packets 20..24 (still sent to it) without; after the UE's random access and
// reconfiguration complete at eNB 2 and the path switch, packets 25..34 go to eNB 2. The UE's
// stream, deciphered with the source's and then the target's user-plane key, is packets 0..34
// each once, in order, with PDCP SNs 0..34.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/controllers/CoreNetwork.h"
#include "sim/controllers/HandoverStory.h"
#include "sim/gtpu/GtpuPeer.h"
#include "tests/support/TestSupport.h"
#include "TwoEnbStory.h"
#include "TwoEnbs.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

struct Way {
  const char* name;
  bool direct;  // forwarded straight to the target; else through the SGW
};

using Lines = e2etest::StoryLinesKept;

// The inodes of the sockets process `pid` holds connected to local port `port` (a program's
// broker connections).
std::set<std::string> socketsTo(pid_t pid, int port) {
  std::set<std::string> held;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = ::opendir(fds.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      char target[64] = {};
      if (::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1) <= 0) continue;
      const std::string link = target;
      if (link.rfind("socket:[", 0) == 0) held.insert(link.substr(8, link.size() - 9));
    }
    ::closedir(dir);
  }
  std::set<std::string> connected;
  std::ifstream tcp("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  char remotePort[8];
  std::snprintf(remotePort, sizeof remotePort, ":%04X", static_cast<unsigned>(port));
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (remote.size() > 5 && remote.compare(remote.size() - 5, 5, remotePort) == 0 && held.count(inode) != 0) {
      connected.insert(inode);
    }
  }
  return connected;
}
using e2etest::expectStreamFrom;

class TwoEnbHandoverTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(source_.prepare()) << source_.error;
    ASSERT_TRUE(target_.prepare()) << target_.error;
    ASSERT_TRUE(source_.start()) << source_.error;
    ASSERT_TRUE(target_.start()) << target_.error;
    ASSERT_TRUE(sgw_.ok());
  }
  void TearDown() override {
    source_.stop();
    target_.stop();
    // Nothing of either eNB is left behind: their processes ended (SIGTERM: cellcore 0),
    // their arenas are gone.
    EXPECT_EQ(source_.cellcoreStatus, 0) << tail(source_.logText());
    EXPECT_EQ(target_.cellcoreStatus, 0) << tail(target_.logText());
    EXPECT_NE(source_.upcoreStatus, -1);
    EXPECT_NE(target_.upcoreStatus, -1);
    EXPECT_FALSE(source_.arenaExists());
    EXPECT_FALSE(target_.arenaExists());
  }

  static SimCtrl::StoryEnb storyEnb(e2etest::Enb& enb) { return e2etest::storyEnb(enb); }
  static std::string tail(std::string const& log, std::size_t n = 4000) { return log.substr(log.size() > n ? log.size() - n : 0); }

  // The plan of this test's way of forwarding.
  static SimCtrl::HandoverPlan planOfTheWay() {
    SimCtrl::HandoverPlan plan;
    plan.direct = GetParam().direct;
    return plan;
  }
  std::string targetUpcoreLog() const { return enbtest::readFile(target_.root.pathOf("/var/log/upcore.log")); }
  // The story between the two eNBs, its lines kept; true when every step was seen. A story that
  // stops shows both eNBs' logs: cellcore's warnings and errors (a refusal, a broker outage) and
  // its end, upcore's end (which program answered what, or refused it).
  bool runStory(SimCtrl::HandoverPlan const& plan, SimCtrl::HandoverOutcome& out, Lines& lines,
                SimCtrl::StoryEnb const& source, SimCtrl::StoryEnb const& target) {
    const bool whole =
        SimCtrl::runHandoverStory(source, target, e2etest::EnbServers::shared().controllerUrl, sgw_, plan, lines.hooks(), out);
    if (!whole) {
      for (const e2etest::Enb* enb : {&source_, &target_}) {
        const std::string cellcore = enb->logText(), upcore = enbtest::readFile(enb->root.pathOf("/var/log/upcore.log"));
        ADD_FAILURE() << enb->instance << "'s cellcore log, its warnings and errors:\n" << e2etest::warningsOf(cellcore) << "\n"
                      << enb->instance << "'s cellcore log, its end:\n" << tail(cellcore, 6000) << "\n"
                      << enb->instance << "'s upcore log, its end:\n" << tail(upcore);
      }
    }
    return whole;
  }
  bool runStory(SimCtrl::HandoverPlan const& plan, SimCtrl::HandoverOutcome& out) {
    Lines lines;
    return runStory(plan, out, lines, storyEnb(source_), storyEnb(target_));
  }

  // The UE handed straight back (see below) with `plan`: eNB 1's core 2 takes what eNB 2
  // stored and the packets still sent to eNB 2, each once, in order, ciphered with KeNB* of
  // eNB 1's cell; through the SGW every forwarded G-PDU reaches the SGW on the new TEID.
  void expectHandedStraightBack(SimCtrl::HandoverPlan plan) {
    plan.handBack = true;
    SimCtrl::HandoverOutcome out;
    ASSERT_TRUE(runStory(plan, out));
    const unsigned first = plan.onAir, total = plan.sent + plan.late + plan.switched + plan.late;
    ASSERT_EQ(out.forwardedBack, total - first);
    ASSERT_EQ(out.backAtSource.size(), out.forwardedBack);
    EXPECT_EQ(out.relayedBack, plan.direct ? 0u : out.forwardedBack);
    expectStreamFrom(out.backAtSource, out.backUpKey, first);
    const std::string targetUpcore = targetUpcoreLog();
    EXPECT_EQ(targetUpcore.find("Invalid HO State"), std::string::npos) << "forwarded data came back into eNB 2";
    EXPECT_NE(targetUpcore.find("UE " + std::to_string(plan.targetUe) +
                                " E-RAB 5: a forwarding set-up replaces the bearer's forwarding tunnel of before"),
              std::string::npos);
    std::printf("ping-pong (%s forwarding): eNB 2 forwarded %u PDUs back (%u relayed by the SGW); eNB 1 took packets %u..%u "
                "with PDCP SN %u..%u, each once in order\n",
                GetParam().name, out.forwardedBack, out.relayedBack, first, total - 1, first, total - 1);
  }

  // The story with the broker held right before the target's `step` (its handover set-up or its
  // resume) until eNB 2's cellcore took it for lost; true when it was held and every step was seen.
  bool runStoryWithTheBrokerHeld(std::function<void()> SimCtrl::StoryEnb::*step, SimCtrl::HandoverPlan const& plan,
                                 SimCtrl::HandoverOutcome& out, Lines& lines) {
    SimCtrl::StoryEnb target = storyEnb(target_);
    std::thread resumer;
    bool paused = false;
    target.*step = [&] { paused = holdTheBrokerUntilTheTargetTakesItForLost(resumer); };
    const bool whole = runStory(plan, out, lines, storyEnb(source_), target);
    if (resumer.joinable()) resumer.join();
    EXPECT_TRUE(paused) << enbtest::sharedNats().lastError();
    return paused && whole;
  }
  // What the target's core 2 took: the forwarded packets, then the ones after the path switch,
  // each once, in order.
  static void expectTheStreamWholeAtTheTarget(SimCtrl::HandoverPlan const& plan, SimCtrl::HandoverOutcome const& out) {
    const unsigned forwarded = plan.sent - plan.onAir + plan.late;
    ASSERT_EQ(out.atTarget.size(), forwarded + plan.switched);
    expectStreamFrom(out.atTarget, out.targetUpKey, plan.onAir);
  }
  // Holds the broker (SIGSTOP) and starts `resumer`, which lets it go on once eNB 2's cellcore
  // closed both its connections of before (publishing and subscriptions: one left would take
  // what was sent meanwhile after all) and said the outage. False when it could not be held.
  bool holdTheBrokerUntilTheTargetTakesItForLost(std::thread& resumer) {
    const pid_t cellcore = target_.cellcore->pid();
    const int port = enbtest::sharedNats().port();
    const std::set<std::string> before = socketsTo(cellcore, port);
    const bool paused = before.size() == 2 && enbtest::sharedNats().pause();
    resumer = std::thread([this, before, cellcore, port] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      auto anyLeft = [&] {
        const std::set<std::string> now = socketsTo(cellcore, port);
        for (const std::string& inode : before) {
          if (now.count(inode) != 0) return true;
        }
        return false;
      };
      while (anyLeft() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)target_.waitForLog(e2etest::kBrokerOutageLine, std::chrono::seconds(60));
      (void)enbtest::sharedNats().resume();
    });
    return paused;
  }

  e2etest::Enb source_{"enb1", 101, 61};
  e2etest::Enb target_{"enb2", 102, 62};
  gtpusim::GtpuPeer sgw_{upcoretest::testAddress(63), upcoretest::gtpuTestPort()};
};

TEST_P(TwoEnbHandoverTest, TheStreamFollowsTheUeNoneLostNoneTwiceInOrder) {
  // Two systems: their programs are distinct processes on arenas of their own.
  ASSERT_NE(source_.cellcore->pid(), target_.cellcore->pid());
  ASSERT_NE(source_.upcore->pid(), target_.upcore->pid());
  ASSERT_NE(source_.sim->pid(), target_.sim->pid());
  ASSERT_NE(source_.arena, target_.arena);
  ASSERT_TRUE(source_.arenaExists());
  ASSERT_TRUE(target_.arenaExists());

  SimCtrl::HandoverPlan plan;
  plan.direct = GetParam().direct;
  const SimCtrl::StoryEnb source = storyEnb(source_), target = storyEnb(target_);
  ASSERT_EQ(target.pci, 102);
  ASSERT_EQ(target.downlinkEarfcn, 1575u);
  // Before the target's preparation its firmware knows no such UE: a random access is refused.
  EXPECT_EQ(target_.sim->command("ue handin 17990 3 1575 " + std::string(64, '4') + " 00").rfind("err random access refused", 0), 0u);
  Lines lines;
  SimCtrl::HandoverOutcome out;
  ASSERT_TRUE(SimCtrl::runHandoverStory(source, target, e2etest::EnbServers::shared().controllerUrl, sgw_, plan, lines.hooks(), out));

  // The UE's stream: what it received at the source (the first 12), then at the target.
  const unsigned total = plan.sent + plan.late + plan.switched;
  const unsigned forwarded = plan.sent - plan.onAir + plan.late;
  ASSERT_EQ(out.atSource.size(), plan.onAir);
  ASSERT_EQ(out.atTarget.size(), forwarded + plan.switched);
  EXPECT_EQ(out.forwarded, forwarded);
  EXPECT_EQ(out.relayed, plan.direct ? 0u : forwarded);
  std::vector<long> packets;
  std::vector<unsigned> sns;
  for (const auto& pdu : out.atSource) {
    const SimCtrl::UePdu p = SimCtrl::readAtUe(pdu, out.sourceUpKey);
    sns.push_back(p.sn);
    packets.push_back(p.packet);
  }
  for (const auto& pdu : out.atTarget) {
    const SimCtrl::UePdu p = SimCtrl::readAtUe(pdu, out.targetUpKey);
    sns.push_back(p.sn);
    packets.push_back(p.packet);
  }
  ASSERT_EQ(packets.size(), total);
  for (unsigned i = 0; i < total; ++i) {
    EXPECT_EQ(packets[i], static_cast<long>(i)) << "packet at position " << i;
    EXPECT_EQ(sns[i], i) << "PDCP SN at position " << i;
  }
  EXPECT_EQ(std::set<long>(packets.begin(), packets.end()).size(), total) << "a packet twice";
  // The target's keys are not the source's: the PDUs there read with the source's key carry no packet.
  EXPECT_NE(SimCtrl::readAtUe(out.atTarget.back(), out.sourceUpKey).packet, packets.back());
  EXPECT_EQ(target_.sim->command("ue errors"), "ok 0");
  std::printf("handover (%s forwarding): %u packets from the SGW (%u to the source, %u after the path switch); the UE "
              "received %u at the source and %zu at the target (%u forwarded: %u with their SNs %u..%u, %u without), PDCP SN "
              "0..%u, each packet once in order; %zu steps seen, %zu sent\n",
              GetParam().name, total, plan.sent + plan.late, plan.switched, plan.onAir, out.atTarget.size(), forwarded,
              plan.sent - plan.onAir, plan.onAir, plan.sent - 1, plan.late, total - 1, lines.seen.size(), lines.sent.size());
  RecordProperty("packets", static_cast<int>(total));
  RecordProperty("forwarded", static_cast<int>(forwarded));
}

// The UE handed straight back (a ping-pong) before eNB 2's forwarding tunnel of the first
// handover is released: eNB 2's second forwarding set-up of the bearer is confirmed and used.
// eNB 1's core 2 takes what eNB 2 stored (packets 12..34 with their SNs) and the packets still
// sent to eNB 2 (numbered on from SN 35 at eNB 1), each once, in order, ciphered with KeNB* of
// eNB 1's cell; through the SGW every forwarded G-PDU reaches the SGW on the new TEID, and
// nothing eNB 2 forwards comes back into it.
TEST_P(TwoEnbHandoverTest, AUeHandedStraightBackForwardsOnTheLatestSetUp) { expectHandedStraightBack(planOfTheWay()); }

// The same ping-pong, with the release of the first handover's forwarding tunnel at eNB 2
// (naming that tunnel) coming once the bearer forwards to eNB 1 on the second: the release
// leaves the second alone, and the packets still sent to eNB 2 after it are forwarded to eNB 1
// as before, each once, in order. At the end the tunnel eNB 2 forwards on is released.
TEST_P(TwoEnbHandoverTest, AUeHandedStraightBackForwardsOnWhenTheFirstHandoversTunnelIsReleased) {
  SimCtrl::HandoverPlan plan = planOfTheWay();
  plan.firstForwardingReleasedLate = true;
  expectHandedStraightBack(plan);
  char released[96];
  std::snprintf(released, sizeof released, "UE %u E-RAB 5: the forwarding tunnel released (DL TEID 0x%x, UL TEID 0x0) was replaced",
                plan.targetUe, SimCtrl::downlinkForwardingTeid(plan.targetUe, 5));
  EXPECT_NE(targetUpcoreLog().find(released), std::string::npos) << targetUpcoreLog();
}

// The path switch's End Marker never reaches eNB 2 (lost before eNB 1): eNB 2 waits for it from
// the UE's resume for its bound (the default, 500 ms), then the packets it held go out behind
// the forwarded ones, each once, in order, with the line that says the End Marker was overdue.
TEST_P(TwoEnbHandoverTest, AHandedInUesDownlinkGoesOutWhenItsEndMarkerNeverComes) {
  SimCtrl::HandoverPlan plan = planOfTheWay();
  plan.endMarkerLost = true;
  SimCtrl::HandoverOutcome out;
  ASSERT_TRUE(runStory(plan, out));
  ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeAtTheTarget(plan, out));
  const std::string targetUpcore = targetUpcoreLog();
  EXPECT_NE(targetUpcore.find("UE " + std::to_string(plan.targetUe) + " RB 5: End Marker overdue 500 ms after the resume: "),
            std::string::npos)
      << targetUpcore.substr(targetUpcore.size() > 3000 ? targetUpcore.size() - 3000 : 0);
}

// The broker stops answering just before eNB 2's handover set-up is sent, until eNB 2's
// cellcore takes both its connections for lost (it pings the broker every 100 ms): the set-up,
// delivered at most once, is lost with them, and no confirm comes. The story sends
// it again once the wait for the confirms ended (its line says why); eNB 2, connected again,
// confirms it, and the handover goes on to its end with the stream whole.
TEST_P(TwoEnbHandoverTest, AHandoverSetUpLostInTheTargetsBrokerOutageIsSentAgain) {
  const SimCtrl::HandoverPlan plan = planOfTheWay();
  Lines lines;
  SimCtrl::HandoverOutcome out;
  ASSERT_TRUE(runStoryWithTheBrokerHeld(&SimCtrl::StoryEnb::beforeHandIn, plan, out, lines));
  bool sentAgain = false;
  for (const std::string& line : lines.sent) sentAgain |= line.rfind("the handover set-up of UE 3 sent again: no answer came, and enb2's broker connection was down", 0) == 0;
  EXPECT_TRUE(sentAgain);
  ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeAtTheTarget(plan, out));
}

// The broker stops answering right before eNB 2's resume is sent, until eNB 2's cellcore takes
// both its connections for lost: the resume, which the handover side sends once and does not
// wait for, is lost with them. The UE came (its RRCConnectionReconfigurationComplete): eNB 2
// resumes it on its own the guard time ("guard-timeout-con", 7 s by default) after its arrival,
// with its line, and the stream goes on to its end, whole and in order. Before, the UE stayed
// whole with its data held both ways for good, never reported.
TEST_P(TwoEnbHandoverTest, AResumeLostInTheTargetsBrokerOutageIsMadeByTheTargetItself) {
  SimCtrl::HandoverPlan plan = planOfTheWay();
  plan.resumeUnconfirmed = true;
  Lines lines;
  SimCtrl::HandoverOutcome out;
  ASSERT_TRUE(runStoryWithTheBrokerHeld(&SimCtrl::StoryEnb::beforeResume, plan, out, lines));
  ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeAtTheTarget(plan, out));
  EXPECT_TRUE(target_.waitForLog("UE 3 (C-RNTI 17990) came (its RRCConnectionReconfigurationComplete) but was not resumed within 7 "
                                 "s: resumed by the cell (no forwarding resume)",
                                 std::chrono::seconds(5)))
      << e2etest::warningsOf(target_.logText());
}

// Every tunnel set-up, handover tunnel set-up and forwarding set-up of the story, and the target's
// SN status, delivered twice, as the soak's broker proxy repeated them: the relay answers a tunnel
// set-up's repeat as the first (a second answer to a request sent once) and carries a forwarding
// set-up out again; the story takes a request's own answer, never a repeat's answer for a later
// request (taken, it let the forwarding switch go before the forwarding tunnel). The stream
// reaches the UE whole, each packet once, in order.
TEST_P(TwoEnbHandoverTest, RelaySetUpsDeliveredTwiceLoseNoStoredSdu) {
  SimCtrl::HandoverPlan plan = planOfTheWay();
  plan.relaySetUpsRepeated = true;
  Lines lines;
  SimCtrl::HandoverOutcome out;
  ASSERT_TRUE(runStory(plan, out, lines, storyEnb(source_), storyEnb(target_)));
  ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeAtTheTarget(plan, out));
  unsigned repeated = 0, strays = 0;
  for (const std::string& line : lines.sent) repeated += line.find("(a broker proxy's repeat)") != std::string::npos;
  for (const std::string& line : lines.seen) strays += line.find("setup ue=") != std::string::npos && line.find("): no request waits for it") != std::string::npos;
  EXPECT_GE(repeated, 4u) << "the UE's tunnel, the handover tunnels, the forwarding tunnel(s) and the probes";
  EXPECT_GE(strays, 1u) << "the relay's second answers to the tunnel set-ups delivered twice";
}

// The source's forwarding switch reaches its upcore before the bearer's forwarding tunnel is set
// up, as when a repeated set-up's second answer was taken for the forwarding tunnel's (3 of 192
// handovers of the soak): the 8 SDUs the source stored were sent onto no tunnel and lost, while
// the late packets and the new ones reached the UE. They wait for the tunnel and go to the target
// once it is set up: the stream reaches the UE whole, each packet once, in order.
TEST_P(TwoEnbHandoverTest, AForwardingSwitchBeforeItsTunnelLosesNoStoredSdu) {
  SimCtrl::HandoverPlan plan = planOfTheWay();
  plan.switchBeforeForwardingTunnel = true;
  SimCtrl::HandoverOutcome out;
  ASSERT_TRUE(runStory(plan, out));
  ASSERT_NO_FATAL_FAILURE(expectTheStreamWholeAtTheTarget(plan, out));
  const std::string sourceUpcore = enbtest::readFile(source_.root.pathOf("/var/log/upcore.log"));
  EXPECT_NE(sourceUpcore.find("UE 7 RB 5: forwarding tunnel set up after the switch: 8 downlink, 0 uplink SDUs forwarded"),
            std::string::npos)
      << tail(sourceUpcore);
}

INSTANTIATE_TEST_SUITE_P(Forwarding, TwoEnbHandoverTest,
                         ::testing::Values(Way{"Direct", true}, Way{"ThroughTheSgw", false}),
                         [](::testing::TestParamInfo<Way> const& p) { return std::string(p.param.name); });

}  // namespace
