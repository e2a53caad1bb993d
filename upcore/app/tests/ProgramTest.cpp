// upcore as a process: it creates its rings and pools in the arena, answers cellcore's
// requests on the rings, speaks GTP-U on its own address, and a killed upcore restarts on
// the blocks and pools it finds.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <sched.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/app/Ring.h"
#include "upcore/app/Tasks.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "upcore/gtpu/Tunnels.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/QciTable.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "../../gtpu/tests/GtpuFixture.h"

namespace {

using upcoretest::Bytes;
namespace Ring = Cavium::Ring;
constexpr Ring::Geometry kGeometry{2052, 96};
using namespace std::chrono_literals;

unsigned char* blockOf(const char* name) {
  const unsigned char* d = octeon::findNamedBlock(name);
  return d == nullptr ? nullptr : static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(d)));
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : enb_(upcoretest::testAddress(240)), sgw_(upcoretest::testAddress(241)) {}
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(sgw_.ok());
    ASSERT_TRUE(root_.makeDir("/var/log"));
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(enb_)));
  }
  std::unique_ptr<enbtest::PeerProcess> start() {
    auto p = std::make_unique<enbtest::PeerProcess>(UPCORE_PATH, std::vector<std::string>{},
                                                    std::vector<std::pair<std::string, std::string>>{{"UPCORE_SMALL_POOLS", "1"}});
    return p;
  }
  // Posts as cellcore and waits for upcore's next message on the way back.
  bool exchange(std::uint16_t sig, const Bytes& payload, std::uint16_t& gotSig, Bytes& got) {
    unsigned char* in = blockOf("shmem_c0_c1");
    unsigned char* out = blockOf("shmem_c1_c0");
    if (in == nullptr || out == nullptr) return false;
    if (Ring::post(in, kGeometry, sig, payload.data(), payload.size(), nullptr, 0) != Ring::TxStatus::Ok) return false;
    unsigned char* slot = nullptr;
    if (!waitFor([&] { return Ring::rxTake(out, kGeometry, &slot) == Ring::RxStatus::Taken; })) return false;
    gotSig = Ring::slotSignal(slot);
    got.assign(Ring::slotPayload(slot), Ring::slotPayload(slot) + Ring::slotLength(slot));
    return true;
  }
  upcoretest::TunnelItem item(std::uint32_t enbTeid) {
    upcoretest::TunnelItem i;
    i.rab = 5;
    i.rb = 1;
    i.enbTeid = enbTeid;
    i.sgwAddr = sgw_.address();
    i.sgwTeid = 0x900;
    return i;
  }

  std::uint32_t enb_;
  octeon::testing::ScopedArena arena_;
  enbtest::TempRoot root_;
  gtputest::UdpPeer sgw_;
};

TEST_F(ProgramTest, AnswersOnTheRingsAndOnGtpuAndRestartsOnItsBlocks) {
  auto upcore = start();
  ASSERT_TRUE(waitFor([] { return blockOf("shmem_c1_c0") != nullptr && blockOf("RLC_SDU_POOL_FREE") != nullptr; }));
  std::uint16_t sig = 0;
  Bytes got;
  ASSERT_TRUE(exchange(upcore::GtpSetupReq, upcoretest::gtpSetupReq(9, {item(0x100)}), sig, got));
  EXPECT_EQ(sig, upcore::GtpSetupCnf);
  EXPECT_EQ(got, (Bytes{0, 9, 1, 5, 1, 0}));
  // GTP-U on its own address: an unknown TEID is answered with an Error Indication.
  sgw_.sendTo(enb_, upcoretest::gtpu(255, 0x4242, Bytes(8, 0)));
  Bytes answer;
  ASSERT_TRUE(sgw_.receive(answer, 20000));
  EXPECT_EQ(answer.size(), 20u);
  EXPECT_EQ(answer[1], 26);
  EXPECT_EQ(octeon::loadBe32(answer.data() + 16), enb_) << "its peer address: the bound one while cellcore names none";
  // Once cellcore names the eNB's address after the ring it writes, that is the address told.
  octeon::storeBe32(blockOf("shmem_c0_c1") + upcore::kOwnAddressOffset, 0x0A0B0C0Du);
  sgw_.sendTo(enb_, upcoretest::gtpu(255, 0x4243, Bytes(8, 0)));
  ASSERT_TRUE(sgw_.receive(answer, 20000));
  ASSERT_EQ(answer.size(), 20u);
  EXPECT_EQ(octeon::loadBe32(answer.data() + 16), 0x0A0B0C0Du);
  sgw_.sendTo(enb_, upcoretest::echoRequest(3));
  ASSERT_TRUE(sgw_.receive(answer, 20000));
  EXPECT_EQ(answer[1], 2);
  EXPECT_EQ(answer[9], 3);
  // Each start that serves is counted (cellcore tells a new upcore from the last by it).
  unsigned char* starts = blockOf(L2Stats::Blocks::kCore1StartName);
  ASSERT_NE(starts, nullptr);
  EXPECT_EQ(octeon::loadBe32(starts + L2Stats::Blocks::kCore1StartCount), 1u);
  // It answers cellcore's collection of its statistics in their block.
  unsigned char* stats = blockOf(L2Stats::Blocks::kStatsName);
  ASSERT_NE(stats, nullptr);
  octeon::storeBe32Release(stats + L2Stats::Blocks::kCore1State, L2Stats::Blocks::kCollect);
  EXPECT_TRUE(waitFor(
      [stats] { return octeon::loadBe32Acquire(stats + L2Stats::Blocks::kCore1State) == L2Stats::Blocks::kCollected; }));
  octeon::storeBe32Release(stats + L2Stats::Blocks::kCore1State, L2Stats::Blocks::kIdle);
  // A killed upcore starts again on the same rings and pools.
  unsigned char* pool = blockOf("PDCP_STQ_BPOOL_SHM");
  ASSERT_NE(pool, nullptr);
  std::uint32_t freeBefore = upcore::poolFreeCount(pool);
  upcore.reset();
  upcore = start();
  ASSERT_TRUE(exchange(0x3015, upcoretest::setupReq(2, {upcoretest::setupEntry(0, 1, 0)}), sig, got));
  EXPECT_EQ(sig, 0x3016);
  EXPECT_EQ(got.size(), 27u);
  EXPECT_EQ(blockOf("PDCP_STQ_BPOOL_SHM"), pool);
  EXPECT_EQ(upcore::poolFreeCount(pool), freeBefore);
  EXPECT_EQ(octeon::loadBe32(starts + L2Stats::Blocks::kCore1StartCount), 2u);
}

// A block upcore cannot serve without, found in the arena too small for its layout (made so
// by an earlier program): the start ends with the block's line and upcore's, and the program
// exits 2 without counting the start (cellcore, which reads the count, takes no deaf upcore for
// a new one that serves), answering nothing and leaving its GTP-U address free.
TEST(ProgramStartTest, ABlockItCannotServeWithoutEndsTheStartWithAnErrorAndNoStartCounted) {
  namespace B = L2Stats::Blocks;
  const struct Case {
    const char* block;
    std::uint64_t layout, holds;
    const char* without;
  } cases[] = {
      {"PDCP_STQ_BPOOL_SHM", upcore::pool::kDescriptorBytes, upcore::pool::kDescriptorBytes - 1, "PDCP_STQ_BPOOL_SHM"},
      {"PDCP_STQ_BPOOL_SHM", upcore::pool::kDescriptorBytes, 1, "PDCP_STQ_BPOOL_SHM"},
      {"PDCP_STQ_BPOOL_SHM", upcore::pool::kDescriptorBytes, 0, "PDCP_STQ_BPOOL_SHM"},
      {"RLC_SDU_POOL_FREE", upcore::dlq::kSduFreeBytes, upcore::dlq::kSduFreeBytes - 1, "RLC_SDU_POOL_FREE"},
      {"shmem_c0_c1", upcore::kRingBlockBytes, upcore::kRingBlockBytes - 1, "the rings with cellcore (shmem_c0_c1, shmem_c1_c0)"},
      {"shmem_c1_c0", upcore::kOwnAddressOffset, 1, "the rings with cellcore (shmem_c0_c1, shmem_c1_c0)"},
      {"DL_SDU_RQ_ALL_UES", upcore::kDlBlockBytes, upcore::kDlBlockBytes - 1,
       "the queues with core 2 (DL_SDU_RQ_ALL_UES, UL_PDU_RQ_ALL_UES)"},
      {"RLC_SDU_POOL", upcore::pool::kDescriptorBytes, upcore::pool::kDescriptorBytes - 1, "RLC_SDU_POOL"},
      {"RLC_PDU_POOL", upcore::pool::kDescriptorBytes, 1, "RLC_PDU_POOL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " of " + std::to_string(c.holds) + " bytes");
    octeon::testing::ScopedArena arena;
    ASSERT_TRUE(arena.ok());
    enbtest::TempRoot root;
    const std::uint32_t enb = upcoretest::testAddress(242);
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(root.makeDir("/var/log"));
    ASSERT_TRUE(root.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(enb)));
    ASSERT_NE(cvmx_bootmem_alloc_named(c.holds, 8, c.block), nullptr);
    auto* start = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(B::kCore1StartBytes, 8, B::kCore1StartName));
    ASSERT_NE(start, nullptr);
    octeon::storeBe32(start + B::kCore1StartCount, 41);  // the last upcore's start
    const std::string out = root.pathOf("/var/log/upcore.out");
    enbtest::PeerProcess upcore(UPCORE_PATH, {}, {{"UPCORE_SMALL_POOLS", "1"}}, out);
    EXPECT_EQ(upcore.waitExit(20s), 2) << enbtest::readFile(out);
    const std::string text = enbtest::readFile(out);
    const std::string refused = std::string(c.block) + " holds " + std::to_string(c.holds) + " bytes, " +
                                std::to_string(c.layout) + " needed: not used\n";
    const std::size_t at = text.find(refused);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("upcore cannot serve without " + std::string(c.without) + ": start ended\n"
                        "upcore not started: a shared block it needs is refused\n",
                        at),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("upcore start "), std::string::npos) << text;
    EXPECT_EQ(text.find("Before join"), std::string::npos) << text;
    EXPECT_EQ(octeon::loadBe32(start + B::kCore1StartCount), 41u) << "the start was counted";
    gtputest::UdpPeer again(enb);
    EXPECT_TRUE(again.ok()) << "the GTP-U address is still held";
  }
}

// The pools are built with the product's full counts unless UPCORE_SMALL_POOLS begins with '1'
// (the small ones of tests and demos). Seen without making the full pools (about 650 MB): in an
// arena of 128 MB the full RLC SDU pool cannot be built and the small one can; an RLC PDU pool
// block found too small then ends the start.
TEST(ProgramStartTest, BuildsTheFullPoolsUnlessSmallOnesAreAsked) {
  const struct {
    const char* small;  // null: UPCORE_SMALL_POOLS unset
    bool full;
  } cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}};
  ::unsetenv("UPCORE_SMALL_POOLS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.small == nullptr ? "unset" : std::string("\"") + c.small + "\"");
    octeon::testing::ScopedArena arena(128ull << 20);
    ASSERT_TRUE(arena.ok());
    enbtest::TempRoot root;
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(root.makeDir("/var/log"));
    ASSERT_TRUE(root.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(upcoretest::testAddress(243))));
    ASSERT_NE(cvmx_bootmem_alloc_named(1, 8, "RLC_PDU_POOL"), nullptr);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.small != nullptr) env.emplace_back("UPCORE_SMALL_POOLS", c.small);
    const std::string out = root.pathOf("/var/log/upcore.out");
    enbtest::PeerProcess upcore(UPCORE_PATH, {}, env, out);
    EXPECT_EQ(upcore.waitExit(20s), 2) << enbtest::readFile(out);
    const std::string text = enbtest::readFile(out);
    // The full storage pool (129,025 buffers) has no room in 128 MB: the start ends there.
    EXPECT_NE(text.find(c.full ? "PDCP STORAGE POOL CREATION Failed: 129025 buffers of 2084 bytes\n"
                               : "RLC SDU POOL CREATION SUCCESSFUL"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.full ? "upcore cannot serve without PDCP_STQ_BPOOL_SHM: start ended\n"
                               : "upcore cannot serve without RLC_PDU_POOL: start ended\n"),
              std::string::npos)
        << text;
  }
}

// An arena with no room for the pools (the full ones in 128 MiB): the start ends at the first
// pool it cannot build with that pool's line and upcore's, status 2, no start counted, and no
// line repeated on every packet. Its descriptor holds no pool then: the next start on the arena
// (small pools) builds it and serves.
TEST(ProgramStartTest, PoolsTheArenaHasNoRoomForEndTheStartAndTheNextStartBuildsThem) {
  namespace B = L2Stats::Blocks;
  ::unsetenv("UPCORE_SMALL_POOLS");
  octeon::testing::ScopedArena arena(128ull << 20);
  ASSERT_TRUE(arena.ok());
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root.makeDir("/var/log"));
  ASSERT_TRUE(root.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(upcoretest::testAddress(244))));
  const std::string out = root.pathOf("/var/log/upcore.out");
  {
    enbtest::PeerProcess upcore(UPCORE_PATH, {}, {}, out);
    EXPECT_EQ(upcore.waitExit(20s), 2) << enbtest::readFile(out);
  }
  std::string text = enbtest::readFile(out);
  EXPECT_NE(text.find("PDCP STORAGE POOL CREATION Failed: 129025 buffers of 2084 bytes\n"
                      "upcore cannot serve without PDCP_STQ_BPOOL_SHM: start ended\n"
                      "upcore not started: a shared block it needs is refused\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("upcore start "), std::string::npos) << text;
  EXPECT_EQ(text.find("MASTER LIST POOL IS NULL"), std::string::npos) << text;
  const unsigned char* starts = blockOf(B::kCore1StartName);
  if (starts != nullptr) {
    EXPECT_EQ(octeon::loadBe32(starts + B::kCore1StartCount), 0u) << "the start was counted";
  }

  enbtest::PeerProcess again(UPCORE_PATH, {}, {{"UPCORE_SMALL_POOLS", "1"}}, out);
  ASSERT_TRUE(enbtest::waitForText(out, "Before join ...", 20s)) << enbtest::readFile(out);
  text = enbtest::readFile(out);
  EXPECT_NE(text.find("upcore start 1"), std::string::npos) << text;
  const unsigned char* pool = blockOf("PDCP_STQ_BPOOL_SHM");
  ASSERT_NE(pool, nullptr);
  EXPECT_GT(upcore::poolFreeCount(pool), 0u);
}

// The bound of a handed-in UE's wait for its End Marker comes from the boot environment's
// "endmarkerwait": a value that is not a decimal of 1 to 60000 ms (in at most five digits) leaves the default with a line
// at the start (a long value shown by its first 16 characters); a good one, or none, starts
// without one.
TEST_F(ProgramTest, TakesTheEndMarkerWaitFromTheBootEnvironment) {
  const struct {
    const char* value;  // null: the boot environment has none
    bool refused;
    const char* shown = nullptr;  // the refusal's text of the value, when not the value itself
  } cases[] = {{nullptr, false},
               {"2000", false},
               {"abc", true},
               {"0", true},
               {"60001", true},
               {"060000", true},
               {"12345678901234567", true, "1234567890123456"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "none");
    std::string script = upcoretest::bootEnvironmentScript(enb_);
    if (c.value != nullptr) script = "[ \"$1\" = endmarkerwait ] && { echo " + std::string(c.value) + "; exit 0; }\n" + script;
    ASSERT_TRUE(root_.writeScript("/bin/fprintenv", script));
    const std::string out = root_.pathOf("/var/log/upcore.out");
    ::unlink(out.c_str());
    enbtest::PeerProcess upcore(UPCORE_PATH, {}, {{"UPCORE_SMALL_POOLS", "1"}}, out);
    ASSERT_TRUE(enbtest::waitForText(out, "Before join ...", 20s)) << enbtest::readFile(out);
    ASSERT_TRUE(upcore.signal(SIGTERM));
    EXPECT_EQ(upcore.waitExit(20s), 0);
    const std::string text = enbtest::readFile(out);
    const char* shown = c.shown != nullptr ? c.shown : c.value != nullptr ? c.value : "";
    const std::string line = "endmarkerwait \"" + std::string(shown) + "\" is not a wait of 1 to 60000 ms: 500 ms\n";
    EXPECT_EQ(text.find(line) != std::string::npos, c.refused) << text;
    EXPECT_EQ(text.find("endmarkerwait"), c.refused ? text.find(line) : std::string::npos) << text;
  }
}

// The PDCP start-up sets up the rings with cellcore among its shared-memory set-ups: after the
// buffer-return lists, before the RLC/PDCP queues towards core 2.
TEST_F(ProgramTest, SetsUpTheRingsInsideThePdcpStartUp) {
  const std::string output = root_.path() + "/upcore.out";
  enbtest::PeerProcess upcore(UPCORE_PATH, {}, {{"UPCORE_SMALL_POOLS", "1"}}, output);
  ASSERT_TRUE(enbtest::waitForText(output, "Before join ...", 20s)) << enbtest::readFile(output);
  const std::string text = enbtest::readFile(output);
  const std::size_t storagePool = text.find("Function Name : pdcp_main ");
  const std::size_t returnLists = text.find("SHM Create Successful for Bpool free PDU POOL FREE : shmem_c1_dlul_rlcrx ");
  const std::size_t rings = text.find("SHM Create Successful : shmem_c0_c1 ");
  const std::size_t coreQueues = text.find("Function Name : fn_pdcp_rlc_init_C1_C2_shm_v2 ");
  ASSERT_NE(storagePool, std::string::npos) << text;
  ASSERT_NE(returnLists, std::string::npos) << text;
  ASSERT_NE(rings, std::string::npos) << text;
  ASSERT_NE(coreQueues, std::string::npos) << text;
  EXPECT_LT(storagePool, returnLists) << text;
  EXPECT_LT(returnLists, rings) << text;
  EXPECT_LT(rings, coreQueues) << text;
  EXPECT_NE(text.find("SHM Create Successful : shmem_c1_c0 ", rings), std::string::npos) << text;
}

// The files under `folder`, as paths relative to it.
std::set<std::string> filesUnder(const std::string& folder, const std::string& prefix = "") {
  std::set<std::string> files;
  if (DIR* d = ::opendir((folder + prefix).c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) {
        for (const std::string& f : filesUnder(folder, prefix + "/" + name)) files.insert(f);
      } else {
        files.insert(prefix + "/" + name);
      }
    }
    ::closedir(d);
  }
  return files;
}

// SIGTERM and SIGINT stop upcore in order: both tasks end, the socket, the signal log and the
// arena are released and the program exits 0, leaving no file but its logs; it starts again on
// the blocks it left in the arena.
TEST_F(ProgramTest, StopsInOrderOnSigtermAndSigint) {
  for (int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo);
    const std::string out = root_.pathOf("/var/log/upcore.out");
    // exec: the shell becomes upcore, so the signal goes to upcore itself.
    enbtest::PeerProcess upcore("/bin/sh", {"-c", "exec \"$0\" >\"$1\" 2>&1", UPCORE_PATH, out}, {{"UPCORE_SMALL_POOLS", "1"}});
    ASSERT_TRUE(enbtest::waitForText(out, "Before join ...", 20s)) << enbtest::readFile(out);
    std::uint16_t sig = 0;
    Bytes got;
    ASSERT_TRUE(exchange(upcore::GtpSetupReq, upcoretest::gtpSetupReq(9, {item(0x100)}), sig, got));
    EXPECT_EQ(sig, upcore::GtpSetupCnf);
    ASSERT_TRUE(upcore.signal(signo));
    EXPECT_EQ(upcore.waitExit(20s), 0) << enbtest::readFile(out);
    const std::string text = enbtest::readFile(out);
    EXPECT_NE(text.find("signal " + std::to_string(signo) + ": upcore stopping\n"
                        "upcore stopped: both tasks ended, GTP-U socket closed, arena detached\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(filesUnder(root_.path()),
              (std::set<std::string>{"/bin/fprintenv", "/var/log/core1-signals.log", "/var/log/upcore.out"}));
    EXPECT_EQ(root_.readFile("/var/log/core1-signals.log"), "");
    // The GTP-U address is free again.
    gtputest::UdpPeer again(enb_);
    EXPECT_TRUE(again.ok());
  }
}

// The output of `program` fed `script` on its standard input (the arena and root from this
// test's environment).
std::string runScript(const std::string& program, const std::string& args, const std::string& script) {
  std::string cmd = "printf '" + script + "' | '" + program + "' " + args + " 2>&1";
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return out;
}

TEST_F(ProgramTest, LineProgramsDriveUpcore) {
  auto upcore = start();
  ASSERT_TRUE(waitFor([] { return blockOf("shmem_c1_c0") != nullptr && blockOf("RLC_SDU_POOL_FREE") != nullptr; }));
  std::string peer = upcoretest::dotted(upcoretest::testAddress(242));
  std::string ctrl = runScript(UPLANE_CTRL_PATH, "",
                               "ue-setup 3\\nexpect 0x3016 20000\\ntunnel 3 5 3 0x100 " + peer +
                                   " 0x900\\nexpect 0x301d 20000\\nbogus\\nquit\\n");
  EXPECT_NE(ctrl.find("rx 0x3016 len=27 0003000000"), std::string::npos) << ctrl;
  EXPECT_NE(ctrl.find("rx 0x301d len=6 000301050300\nok"), std::string::npos) << ctrl;
  EXPECT_NE(ctrl.find("error: unknown command or arguments"), std::string::npos) << ctrl;
  // The tunnel's SGW: its echo is answered, its G-PDU for an unknown TEID gets an Error Indication.
  std::string sgw = runScript(GTPU_PEER_PATH, peer + " " + std::to_string(upcoretest::gtpuTestPort()),
                              "echo " + upcoretest::dotted(enb_) + " 9\\nrecv 3000\\ngpdu " + upcoretest::dotted(enb_) +
                                  " 0x4242 1 20\\nrecv 3000\\nmalformed " + upcoretest::dotted(enb_) + " nonsense\\nquit\\n");
  EXPECT_NE(sgw.find("rx type=2 teid=0x0 len=14"), std::string::npos) << sgw;
  EXPECT_NE(sgw.find("rx type=26 teid=0x0 len=20"), std::string::npos) << sgw;
  EXPECT_NE(sgw.find("error: kind is short, version, length or extension"), std::string::npos) << sgw;
}

}  // namespace

namespace {

struct TaskThread {
  int policy = -1;
  std::set<int> cpus;
};

std::set<int> cpusOf(const cpu_set_t& set) {
  std::set<int> out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.insert(c);
  return out;
}

// The threads of process `pid` other than its first: their policy and CPUs.
std::vector<TaskThread> taskThreads(pid_t pid) {
  std::vector<TaskThread> out;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
      if (tid <= 0 || tid == pid) continue;
      TaskThread t;
      t.policy = sched_getscheduler(tid);
      cpu_set_t set;
      CPU_ZERO(&set);
      if (sched_getaffinity(tid, sizeof set, &set) == 0) t.cpus = cpusOf(set);
      out.push_back(t);
    }
    ::closedir(d);
  }
  return out;
}

}  // namespace

// The two tasks start as the environment asks: under the tests' real-time clamp at ordinary
// scheduling, pinned to CPUs 2 and 1 unless UPCORE_CPUS=any leaves them where the system puts
// them (every CPU this process may use).
TEST_F(ProgramTest, StartsItsTasksAsTheEnvironmentAsks) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  const std::set<int> all = cpusOf(mine);
  struct Case {
    const char* cpus;
    std::multiset<std::set<int>> expected;
  };
  const Case cases[] = {
      {"", {{upcore::clampCpu(2)}, {upcore::clampCpu(1)}}},
      {"any", {all, all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpus);
    const std::string out = root_.pathOf(std::string("/var/log/upcore-") + c.cpus + ".out");
    enbtest::PeerProcess upcore("/bin/sh", {"-c", "exec \"$0\" >\"$1\" 2>&1", UPCORE_PATH, out},
                                {{"UPCORE_SMALL_POOLS", "1"}, {"ENB_RT_CLAMP", "1"}, {"UPCORE_CPUS", c.cpus}});
    ASSERT_TRUE(enbtest::waitForText(out, "Before join ...", 20s)) << enbtest::readFile(out);
    std::vector<TaskThread> tasks = taskThreads(upcore.pid());
    ASSERT_EQ(tasks.size(), 2u);
    std::multiset<std::set<int>> placed;
    for (const TaskThread& t : tasks) {
      EXPECT_EQ(t.policy, SCHED_OTHER);
      placed.insert(t.cpus);
    }
    EXPECT_EQ(placed, c.expected);
    ASSERT_TRUE(upcore.signal(SIGTERM));
    EXPECT_EQ(upcore.waitExit(20s), 0) << enbtest::readFile(out);
  }
}
