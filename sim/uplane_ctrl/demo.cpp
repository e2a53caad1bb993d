// uplane_demo UPCORE: upcore alone (make demo runs it with its cellcore). Starts upcore on an
// arena and a root of its own, plays cellcore (rings), an SGW (GTP-U) and core 2 (shared
// queues): one UE with SRBs, EEA2/EIA2 keys and an AM DRB of QCI 9 and its tunnel; downlink
// and uplink traffic; tshark's summary of both directions. Prints one line per step; status
// 0 when every step was seen.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/octeon/Arena.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/l2phy/core2/Core2.h"
#include "sim/uplane_ctrl/Story.h"
#include "sim/uplane_ctrl/UplaneCtrl.h"
#include "upcore/main/QciTable.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "upcore/testing/RlcPduGen.h"

namespace {

using namespace std::chrono_literals;
using uplanectrl::Bytes;

// The same UE and RB numbers go into the setup requests, the queues, the ciphering and the key
// table, so all of these must agree.
constexpr std::uint16_t kUe = 3;
constexpr std::uint8_t kRb = 3;
constexpr std::uint32_t kEnbTeid = 0x100, kSgwTeid = 0x900;
// Loopback addresses of this run's own, and a GTP-U port free on the machine (or
// ENB_GTPU_PORT) for upcore and the SGW model, so two demos on one machine, a demo beside the
// GTP-U tests, or any program holding UDP 2152 never stop it.
const std::uint32_t kEnb = upcoretest::testAddress(1), kSgw = upcoretest::testAddress(2);

// Counts the missed steps; main turns it into the exit status.
int failures = 0;
// One line of the story: "| <what>  [seen: <where>]", where saying what it was read from
// (a ring, a queue, a capture decoded by tshark); "| MISSING: <what>" when it was not seen.
void say(const std::string& what, const std::string& where) {
  std::printf("| %s  [seen: %s]\n", what.c_str(), where.c_str());
  std::fflush(stdout);
}
// Returns `ok` so that story() can stop where later steps depend on this one; elsewhere a miss is
// counted and the story goes on.
bool check(bool ok, const std::string& what, const std::string& where) {
  if (ok) {
    say(what, where);
  } else {
    std::printf("| MISSING: %s\n", what.c_str());
    std::fflush(stdout);
    ++failures;
  }
  return ok;
}

std::string hexOf(const Bytes& b) {
  std::string s;
  char h[4];
  for (auto c : b) {
    std::snprintf(h, sizeof h, "%02x ", c);
    s += h;
  }
  // Drops the space after the last byte; pop_back on an empty string is undefined, hence the test.
  if (!s.empty()) s.pop_back();
  return s;
}

// Messages arriving before `sig` are read and dropped. `payload` is written only on success, so
// callers look at its bytes behind a && on the result.
bool confirmed(uplanectrl::UplaneCtrl& ctrl, std::uint16_t sig, Bytes& payload) {
  auto got = ctrl.receiveUntil(sig, 20s);
  if (got.empty() || got.back().signal != sig) return false;
  payload = got.back().payload;
  return true;
}

// Runs the steps in the order they depend on each other: attach, set up the UE's SRBs, switch on
// its keys and DRB, open the tunnel, and then send traffic both ways. The bearers are fresh, so
// the SNs expected below start at 0.
void story(const std::string& home) {
  l2phy::Core2 core2;
  // upcore starts in parallel, so attaching is retried every 5 ms for up to 20 seconds.
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!core2.attach() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  uplanectrl::UplaneCtrl ctrl;
  if (!check(ctrl.attach(), "upcore started: rings, queues and pools in its arena", "its rings in the arena")) return;
  gtpusim::GtpuPeer sgw(kSgw, upcoretest::gtpuTestPort());
  if (!check(sgw.ok(), "SGW model on " + upcoretest::dotted(kSgw) + ":" + std::to_string(sgw.port()), "its UDP socket bound"))
    return;
  unsigned char* srbQueue = core2.ulSrbQueue(kUe, 1);
  unsigned char* drbQueue = core2.ulDrbQueue(kUe, 9);
  // Both queues get 1,024 slots, one for each value of the 10-bit RLC AM SN.
  core2.setUpUlQueue(srbQueue, 1024);
  core2.setUpUlQueue(drbQueue, 1024);

  // These keys are used on both sides: upcore gets them in the reconfiguration, and the UE's PDUs
  // and tshark's key table are made from them.
  upcoretest::Security s = upcoretest::protectedSecurity(2, 0x21, 0x42, 0x63);
  Bytes cnf;
  ctrl.send(0x3015, upcoretest::setupReq(kUe, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)}));
  check(confirmed(ctrl, 0x3016, cnf) && cnf[2] == 0, "PdcpSetupCnf: UE 3 with SRB1 and SRB2, status 0", "ring shmem_c1_c0, 0x3016");
  upcoretest::BearerConf drb;
  drb.rbId = kRb;
  drb.qci = 9;
  ctrl.send(0x3017, upcoretest::reconfReq(kUe, s, {drb}));
  check(confirmed(ctrl, 0x3018, cnf) && cnf[2] == 0, "PdcpReconfCnf to EEA2/EIA2 keys and an AM DRB 3 of QCI 9: status 0",
        "ring shmem_c1_c0, 0x3018");
  upcoretest::TunnelItem t;
  t.rab = 5;
  t.rb = kRb;
  t.enbTeid = kEnbTeid;
  t.sgwAddr = kSgw;
  t.sgwTeid = kSgwTeid;
  ctrl.send(0x301c, upcoretest::gtpSetupReq(kUe, {t}));
  // The whole confirmation is compared: the UE index takes two bytes (0, 3), the E-RAB and RB
  // follow as 5 and 3, and the closing 0 is success.
  bool tunnelUp = confirmed(ctrl, 0x301d, cnf) && cnf == Bytes{0, kUe, 1, 5, kRb, 0};
  check(tunnelUp, "GtpSetupCnf: " + hexOf(cnf) + " (UE 3, E-RAB 5, RB 3, success)", "ring shmem_c1_c0, 0x301d");

  // Downlink.
  constexpr std::size_t kDl = 50;
  sgw.sendGpdus(kEnb, kEnbTeid, kDl, 300, 20000);
  std::vector<Bytes> pdus;
  unsigned char* dlQueue = core2.dlQueue(kUe, upcore::kQciTable[9].dlOffset[0]);
  end = std::chrono::steady_clock::now() + 20s;
  // PDUs arrive over several drains, so they are gathered until all 50 are there or 20 seconds
  // have passed.
  while (pdus.size() < kDl && std::chrono::steady_clock::now() < end) {
    for (auto& p : core2.drainDl(dlQueue)) pdus.push_back(p.bytes);
    std::this_thread::sleep_for(2ms);
  }
  check(pdus.size() == kDl, "downlink: " + std::to_string(kDl) + " G-PDUs from the SGW, " + std::to_string(pdus.size()) +
                                " PDCP PDUs taken by core 2",
        "the SGW model's socket, the core-2 downlink queue");
  // The capture and the key table must both be on disk before tshark starts, as it reads the keys
  // from this same home.
  uplanectrl::writeDlCapture(home + "/dl.pcap", kUe, kRb, pdus);
  uplanectrl::writeUeKeys(home, kUe, s.kRrcEnc, s.kUpEnc, s.kRrcInt);
  auto dl = uplanectrl::tsharkFields(home, home + "/dl.pcap",
                                     std::string(uplanectrl::kPdcpDecipherOptions) + " -e pdcp-lte.seq-num -e pdcp-lte.user-data");
  std::size_t same = 0;
  for (std::size_t i = 0; i < dl.size() && i < sgw.record().size(); ++i) {
    const Bytes& sent = sgw.record()[i].bytes;
    // A line must read "SN|user data", where the data is the G-PDU the SGW sent without its 8-byte
    // GTP-U header. Comparing by position also checks the order: frame 7 must carry SN 7 and the
    // seventh payload counted from 0.
    if (dl[i] == std::to_string(i) + "|" + upcoretest::hex(Bytes(sent.begin() + 8, sent.end()))) ++same;
  }
  check(same == kDl, "tshark pdcp-lte: " + std::to_string(same) + " of " + std::to_string(kDl) +
                         " PDUs deciphered (EEA2) to exactly what the SGW sent, SN 0.." + std::to_string(kDl - 1),
        "tshark pdcp-lte on the core-2 capture");

  // Uplink.
  for (std::uint16_t i = 0; i < 3; ++i) {
    // Payload sizes of 60, 260 and 460 bytes and a destination that goes up by one make the three
    // packets distinguishable in tshark's output.
    Bytes ip = gtpusim::ipv4Udp({true, 0x0a000002, 0x08080800u + i, 1000, 53, 0, upcoretest::sdu(60 + 200u * i, 1)});
    // The PDCP SN and the RLC SN are both i, as one SDU goes into each RLC PDU.
    auto r = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, i, 0, {uplanectrl::ueDrbPdu(i, kRb, s.kUpEnc, ip)});
    core2.postUl(drbQueue, i, r.bytes, r.hdrLen, r.dataLen);
  }
  // VR(R) is the next SN expected: 3 after SNs 0 to 2, set once all three are in the queue.
  core2.setVrR(drbQueue, 3);
  gtpusim::Datagram d;
  int got = 0;
  while (got < 3 && sgw.receive(d, 20000)) ++got;
  sgw.writeCapture(home + "/sgw.pcap");
  // The port may not be the usual GTP-U one, so tshark is told to decode it as GTP. The filter
  // keeps G-PDUs (type 255) from the eNB, leaving out downlink ones. As tsharkFields asks for the
  // last occurrence, ip.dst is the inner packet's destination, not the tunnel's.
  auto ul = uplanectrl::tsharkFields(home, home + "/sgw.pcap",
                                     "-d udp.port==" + std::to_string(sgw.port()) + ",gtp -Y 'gtp.message == 255 && ip.src == " +
                                         upcoretest::dotted(kEnb) +
                                         "' -e gtp.teid -e gtp.length -e ip.dst");
  check(ul.size() == 3, "uplink: 3 PDUs posted by core 2, " + std::to_string(ul.size()) + " G-PDUs at the SGW",
        "tshark gtp on the SGW's capture");
  for (const auto& l : ul) say("  teid|length|inner destination = " + l, "tshark gtp");

  // Signalling up: a 4,096-byte PdcpDataInd travels as 2,048/2,048/0 slots.
  auto r = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, 0, 0,
                                  {uplanectrl::ueSrbPdu(0, 1, s.kRrcInt, s.kRrcEnc, upcoretest::sdu(4091, 9))});
  core2.postUl(srbQueue, 0, r.bytes, r.hdrLen, r.dataLen);
  core2.setVrR(srbQueue, 1);
  // 4,096 bytes fill exactly two slots, so receive() can tell the end only by the empty third one;
  // this step covers that edge.
  check(confirmed(ctrl, 0x4000, cnf) && cnf.size() == 4096, "PdcpDataInd of 4,096 bytes joined from 2,048/2,048/0 slots",
        "ring shmem_c1_c0, 0x4000");
}

}  // namespace

// Prepares a private root and arena, starts upcore on them, runs the story and removes everything
// again. The exit status is 0 when all steps were seen, 1 after a miss or a failed preparation,
// and 2 without an argument.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: uplane_demo UPCORE\n");
    return 2;
  }
  char dirTemplate[] = "/tmp/uplane-demo-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return 1;
  std::string root = dirTemplate;
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::create_directories(root + "/var/log");
  // The key table is written here later, and opening that file does not create its directory.
  std::filesystem::create_directories(root + "/home/wireshark");
  // The stream is a temporary, closed at the end of this statement, so the script is complete
  // before it is made executable and upcore starts.
  std::ofstream(root + "/bin/fprintenv") << "#!/bin/sh\n" << upcoretest::bootEnvironmentScript(kEnb);
  std::filesystem::permissions(root + "/bin/fprintenv", std::filesystem::perms::owner_all);
  // The process id keeps the arenas of demos running at the same time apart.
  std::string arena = "/enb-uplane-demo-" + std::to_string(::getpid());
  ::setenv("ENB_ROOT", root.c_str(), 1);
  ::setenv("OCTEON_ARENA", arena.c_str(), 1);
  ::setenv("OCTEON_ARENA_SIZE", std::to_string(2ull << 30).c_str(), 1);
  ::setenv("UPCORE_SMALL_POOLS", "1", 1);
  // An arena of the same name left behind by an earlier run would bring old contents, so it is
  // removed before attaching. The environment is set before this because both this process and the
  // forked upcore use it.
  octeon::unlinkArena(arena);
  if (octeon::attachArena() != 0) {
    std::fprintf(stderr, "uplane_demo: %s\n", octeon::lastArenaError().c_str());
    return 1;
  }
  pid_t upcore = ::fork();
  if (upcore == 0) {
    std::string log = root + "/upcore.log";
    // upcore's standard output goes to a log in the root, so it does not mix with the story's
    // lines.
    std::freopen(log.c_str(), "w", stdout);
    ::execl(argv[1], argv[1], static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The story's objects hold pointers into the arena; they are destroyed when it returns, before
  // the arena is detached below.
  story(root + "/home");
  ::kill(upcore, SIGKILL);
  ::waitpid(upcore, nullptr, 0);
  // upcore has been stopped and waited for by now, so it no longer uses the arena or the root when
  // they are removed.
  octeon::detachArena();
  octeon::unlinkArena(arena);
  std::filesystem::remove_all(root);
  return failures == 0 ? 0 : 1;
}
