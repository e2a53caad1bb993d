// The per-UE locking of handover, checked by the lock assertions while the uplink task runs
// on its own thread: handover after handover on the main thread (set-up, SN status,
// forwarded SDUs both ways, new downlink data held, end marker, resume, release) while the
// uplink task walks every UE and delivers the UE's own PDUs. (ThreadSanitizer cannot map the
// arena, so the assertions and the sanitizer build carry this check.)

#include <atomic>
#include <chrono>
#include <thread>

#include "upcore/app/tests/HandoverFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::makeRlcPdu;
using upcoretest::RlcFormat;

using HandoverStressTest = HandoverFixture;

Bytes ipSdu(std::uint8_t tag) { return {0x45, 0x00, 0x00, 0x14, tag}; }

TEST_F(HandoverStressTest, HandoversBesideTheUplinkTaskKeepEveryLock) {
  CountingGtpu gtpu;
  setGtpuPort(&gtpu);
  constexpr std::uint16_t kQci = 9;
  for (unsigned u = 0; u < 4; ++u) core2_.setUpUlQueue(core2_.ulDrbQueue(u, kQci), 1024);
  const std::uint64_t violationsBefore = ueLockViolations();
  std::atomic<bool> stop{false};
  std::thread uplinkTask([&] {
    while (!stop.load()) {
      fn_Rlc_Reassembly_Self_ULNotify();
      fn_ReleaseRxPduBufferpool();
    }
  });
  constexpr int kRounds = 24, kForwarded = 10, kOwn = 10, kStale = 5;
  int expected = 0;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard only
  for (int round = 0; round < kRounds; ++round) {
    auto u = static_cast<std::uint16_t>(round % 4);
    upcoretest::HoBearer b;
    b.conf.qci = kQci;
    upcoretest::HoBearer srb;
    srb.conf.type = 0;
    auto setup = upcoretest::hoSetupReq(u, {}, {srb, b});
    fn_pdcpHoSetupReqProc(setup.data(), setup.size());
    ASSERT_EQ(ue(u).eHoStatus, 3u) << round;
    auto sn = upcoretest::snInd(u, {upcoretest::SnStatus{1, 0, 0, 0, 0, 0, {}, 1, 1}});
    fn_pdcpDataFwdSNIndProc(sn.data(), sn.size());
    unsigned char* q = pst_ShmRlcMem[u].drb[0].ptrShmUlPDURQ;
    auto postOwn = [&](std::uint16_t rlcSn, std::uint16_t pdcpSn) {
      Bytes pdcp = {static_cast<std::uint8_t>(0x80 | (pdcpSn >> 8)), static_cast<std::uint8_t>(pdcpSn)};
      Bytes s = ipSdu(static_cast<std::uint8_t>(pdcpSn));
      pdcp.insert(pdcp.end(), s.begin(), s.end());
      auto rlc = makeRlcPdu(RlcFormat::kAm, rlcSn, 0, {pdcp});
      ASSERT_TRUE(core2_.postUl(q, rlcSn, rlc.bytes, rlc.hdrLen, rlc.dataLen));
      core2_.setVrR(q, rlcSn + 1u);
    };
    // While the UE is on its way: forwarded SDUs both ways, new downlink data held, and PDUs
    // the UE sends again (the uplink task numbers the forwarded ones meanwhile).
    for (std::uint16_t i = 0; i < kForwarded; ++i) {
      Bytes s = ipSdu(static_cast<std::uint8_t>(i));
      gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(u, 1, true, i, static_cast<std::uint16_t>(s.size())), s.data());
      gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(u, 1, false, 0, static_cast<std::uint16_t>(s.size())), s.data());
      gtp_send_dl_data_to_pdcp(pdcpDataIndKey(u, 1, static_cast<std::uint16_t>(s.size())), s.data());
      if (i < kStale) postOwn(i, i);
    }
    if (round % 2 == 0) pdcpEndMarkerInd(u, 1);
    auto resume = upcoretest::ueOnlyReq(u);
    fn_pdcpFwdResumeIndProc(resume.data(), resume.size());
    if (round % 2 == 1) pdcpEndMarkerInd(u, 1);
    for (std::uint16_t i = 0; i < kOwn; ++i) {
      postOwn(static_cast<std::uint16_t>(kStale + i), static_cast<std::uint16_t>(kForwarded + i));
      fn_Rlc_Reassembly_Self_Notify();
      core2_.drainDl(drb(u, 1).dlQueue);
      fn_ReleaseTxSduBufferpool();
    }
    expected += kForwarded + kOwn;
    while (gtpu.delivered.load() < expected && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(gtpu.delivered.load(), expected) << round;
    EXPECT_EQ(drb(u, 1).held.count, 0) << round;
    auto rel = upcoretest::ueOnlyReq(u);
    fn_pdcpReleaseReqProc(rel.data(), rel.size());
  }
  stop.store(true);
  uplinkTask.join();
  EXPECT_EQ(ueLockViolations(), violationsBefore);
  while (fn_ReleaseRxPduBufferpool() != 0 || fn_ReleaseTxSduBufferpool() != 0) {
  }
  EXPECT_EQ(poolFreeCount(rlc_pdu_pool), poolCounts().rlcPdu);
  EXPECT_EQ(poolFreeCount(pdcp_stQ_pool), poolCounts().pdcpStorage);
}

}  // namespace
