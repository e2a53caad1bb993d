// The two tasks at once: the uplink task ticks in its own thread while the main task sets UEs
// up, core 2 posts uplink PDUs, downlink data flows and UEs are released again. Every uplink
// SDU arrives exactly once and every buffer comes back (the sanitizer build checks the rest).

#include <atomic>
#include <chrono>
#include <thread>

#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::makeRlcPdu;
using upcoretest::RlcFormat;

class TwoTasksTest : public PdcpFixture {};

TEST_F(TwoTasksTest, UplinkTickRunsWhileTheMainTaskChangesBearers) {
  CountingGtpu gtpu;
  setGtpuPort(&gtpu);
  // Core 2 sets every queue's geometry and control words up before upcore binds a bearer to it
  // (a zero-filled queue would read as "re-establishment pending").
  for (unsigned u = 0; u < 8; ++u) {
    for (unsigned qci = 1; qci <= 9; ++qci) {
      core2_.setUpUlQueue(core2_.ulDrbQueue(u, qci), 1024);
      if (kQciTable[qci].twoBearers) core2_.setUpUlQueue(core2_.ulDrbQueue(u, qci, true), 1024);
    }
  }
  std::atomic<bool> stop{false};
  std::thread uplinkTask([&] {
    while (!stop.load()) {
      fn_Rlc_Reassembly_Self_ULNotify();
      fn_ReleaseRxPduBufferpool();
    }
  });
  constexpr int kRounds = 40, kPdus = 20;
  int expected = 0;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard only
  for (int round = 0; round < kRounds; ++round) {
    auto u = static_cast<std::uint16_t>(round % 8);
    BearerConf d;
    d.rbId = static_cast<std::uint8_t>(1 + round % 10);
    d.qci = static_cast<std::uint16_t>(1 + round % 9);
    setUpUe(u, {d});
    ASSERT_TRUE(drb(u, d.rbId).inUse) << round;
    unsigned char* q = pst_ShmRlcMem[u].drb[d.rbId - 1].ptrShmUlPDURQ;
    for (std::uint16_t sn = 0; sn < kPdus; ++sn) {
      Bytes pdcp = {0x80, static_cast<std::uint8_t>(sn), 0x45, 0x00, 0x00, 0x14};
      auto rlc = makeRlcPdu(RlcFormat::kAm, sn, 0, {pdcp});
      ASSERT_TRUE(core2_.postUl(q, sn, rlc.bytes, rlc.hdrLen, rlc.dataLen));
      core2_.setVrR(q, sn + 1u);
      gtp_send_dl_data_to_pdcp(pdcpDataIndKey(u, d.rbId, 30), upcoretest::sdu(30, 1).data());
      fn_Rlc_Reassembly_Self_Notify();
      core2_.drainDl(drb(u, d.rbId).dlQueue);
      fn_ReleaseTxSduBufferpool();
    }
    expected += kPdus;
    while (gtpu.delivered.load() < expected && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(gtpu.delivered.load(), expected) << round;
    auto rel = upcoretest::ueOnlyReq(u);
    fn_pdcpReleaseReqProc(rel.data(), rel.size());
  }
  stop.store(true);
  uplinkTask.join();
  while (fn_ReleaseRxPduBufferpool() != 0 || fn_ReleaseTxSduBufferpool() != 0) {
  }
  EXPECT_EQ(poolFreeCount(rlc_pdu_pool), poolCounts().rlcPdu);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolCounts().rlcSdu);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), poolCounts().pdcpStorage);
}

}  // namespace
