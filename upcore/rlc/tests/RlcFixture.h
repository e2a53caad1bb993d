/*
 * Runs the RLC receive side in one process: tests post PDUs into a queue as core 2 would, a tick
 * reads and reassembles them, and RecordingUpper keeps what comes out. SetUp builds the shared
 * blocks and pools before the database and attaches core 2 last. A test then calls setUpUe, adds a
 * bearer, posts and ticks. The set-up helpers lock the UE's mutex themselves, so a caller must not
 * hold it.
 */
#pragma once
// Fixture of the RLC receive-side tests: an arena with the queue blocks and small pools, the
// RLC database, core 2 played by sim/l2phy/core2, and a PDCP stand-in that records SDUs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/Stats.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/RlcUpper.h"
#include "upcore/rlc/Tick.h"
#include "upcore/testing/Lines.h"
#include "upcore/testing/RlcPduGen.h"

namespace rlctest {

using upcoretest::Bytes;

struct Delivered {
  char kind;  // 'S' AM SRB, 'A' AM DRB, 'U' UM DRB
  std::uint16_t ue;
  std::uint8_t rb;
  Bytes sdu;
  bool operator==(const Delivered& o) const { return kind == o.kind && ue == o.ue && rb == o.rb && sdu == o.sdu; }
};

class RecordingUpper : public upcore::RlcUpper {
 public:
  void amSrbDataInd(std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) override { add('S', ue, rb, n, s); }
  void amDrbDataInd(std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) override { add('A', ue, rb, n, s); }
  void umDataInd(std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) override { add('U', ue, rb, n, s); }
  // Keeps the six bytes whole: confirm word 0x107 on RB 1 of UE 3 is recorded as 0, 3, 1, 1, 1, 7.
  void dataCnf(const std::uint8_t r[6]) override { confirms.emplace_back(r, r + 6); }
  void mainTaskPass(std::uint16_t ue) override { passes.push_back(ue); }
  std::vector<Delivered> sdus;
  std::vector<Bytes> confirms;
  std::vector<std::uint16_t> passes;

 private:
  // Copies the bytes, so a record outlives the caller's buffer. The vectors have no lock, so read
  // them only after the pass has ended.
  void add(char k, std::uint16_t ue, std::uint8_t rb, std::uint16_t n, const std::uint8_t* s) {
    sdus.push_back({k, ue, rb, Bytes(s, s + n)});
  }
};

class RlcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    upcore::pdcp_init_shm_C1_C2_buffpollfree();
    upcore::pdcp_init_shm_C1_DlUL_Rlcrxbuffpollfree();
    ASSERT_EQ(upcore::fn_pdcp_rlc_init_C1_C2_shm_v2(), 0);
    upcore::rlc_pdu_pool = upcore::findOrCreatePool("RLC_PDU_POOL", "RLC_PDU_POOL", 9422, 300, "t", "f", nullptr);
    upcore::rlc_sdu_pool = upcore::findOrCreatePool("RLC_SDU_POOL", "RLC_SDU_POOL", 2100, 300, "t", "f", nullptr);
    ASSERT_NE(upcore::rlc_pdu_pool, nullptr);
    upcore::fn_RlcDBInit();
    upcore::rlc_stat_initialize();
    upcore::setRlcUpper(&upper_);
    ASSERT_TRUE(core2_.attach());
    // Drops lines written during set-up, so tests can compare the complete list.
    lines_.clear();
  }
  void TearDown() override {
    // upper_ dies with the fixture, so RLC must let go of it first.
    upcore::setRlcUpper(nullptr);
    upcore::pdcpLogLevel = 0;
  }

  // Sets up UE `ue` in the RLC database with its queues' geometry.
  void setUpUe(std::uint16_t ue) {
    std::lock_guard<std::mutex> hold(upcore::mutexLock[ue]);
    ASSERT_EQ(upcore::fn_RlcSetupUeReq(ue), 0);
  }
  unsigned char* addSrb(std::uint16_t ue, std::uint8_t rb) {
    std::lock_guard<std::mutex> hold(upcore::mutexLock[ue]);
    EXPECT_EQ(upcore::fn_RlcAddSrbReq(ue, rb, 0), 0);
    unsigned char* q = core2_.ulSrbQueue(ue, rb);
    core2_.setUpUlQueue(q, 1024);
    return q;
  }
  unsigned char* addDrb(std::uint16_t ue, std::uint8_t rb, std::uint8_t mode, std::uint8_t snCode, std::int16_t qci) {
    std::lock_guard<std::mutex> hold(upcore::mutexLock[ue]);
    EXPECT_EQ(upcore::fn_RlcAddDrbReq(ue, rb, mode, snCode, qci), 0);
    unsigned char* q = upcore::pst_ShmRlcMem[ue].drb[rb - 1].ptrShmUlPDURQ;
    // One slot per SN: 5-bit UM wraps after 32, everything else after 1,024.
    core2_.setUpUlQueue(q, (mode == 1 && snCode == 0) ? 32 : 1024);
    return q;
  }
  // Core 2 posts `pdu` as SN `sn`.
  void post(unsigned char* q, std::uint16_t sn, const upcoretest::RlcPdu& pdu) {
    ASSERT_TRUE(core2_.postUl(q, sn, pdu.bytes, pdu.hdrLen, pdu.dataLen));
  }
  // Core 2 moves the in-sequence edge and the uplink task runs one tick.
  void tick(unsigned char* q, std::uint32_t vrr) {
    // The edge is exclusive: with VR_R 0, an edge of 5 covers SNs 0 to 4, and an edge equal to
    // VR_R reads nothing.
    core2_.setVrR(q, vrr);
    upcore::fn_Rlc_Reassembly_Self_ULNotify();
  }
  std::uint32_t rlcWord(unsigned w) { return upcore::gRlcStats().get(4 * w); }

  // Declared first, so it is destroyed after the members below.
  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
  RecordingUpper upper_;
  l2phy::Core2 core2_;
};

}  // namespace rlctest
