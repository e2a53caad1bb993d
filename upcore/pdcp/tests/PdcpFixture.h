#pragma once
// Fixture of the PDCP tests: upcore's start-up with small pools in a fresh arena, cellcore
// and GTP-U played by recorders, core 2 by sim/l2phy/core2, an injectable monotonic clock.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoAlgorithm.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/pdcp/Ports.h"
#include "upcore/pdcp/SduQueue.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/Tick.h"
#include "upcore/testing/CellcoreRecorder.h"
#include "upcore/testing/Lines.h"
#include "upcore/testing/PdcpPayloads.h"
#include "upcore/testing/RlcPduGen.h"

namespace pdcptest {

using upcoretest::Bytes;

using upcoretest::CellcoreRecorder;
using upcoretest::Posted;

class GtpuRecorder : public upcore::GtpuPort {
 public:
  void ulSend(upcore::SduKey key, const std::uint8_t* sdu) override { ul.push_back({key, Bytes(sdu, sdu + key.length)}); }
  void forwardDl(upcore::SduKey key, const std::uint8_t* sdu) override {
    (tunnelsMissing ? lost : fwd).push_back({key, Bytes(sdu, sdu + key.length)});
  }
  void forwardUl(upcore::SduKey key, const std::uint8_t* sdu) override {
    (tunnelsMissing ? lost : fwdUl).push_back({key, Bytes(sdu, sdu + key.length)});
  }
  // Bearers without forwarding tunnels while `tunnelsMissing` is set: what is forwarded onto
  // them meanwhile goes nowhere, as GTP-U drops it, and is recorded in `lost`.
  bool hasForwardingTunnel(std::uint16_t, std::uint8_t, bool) override { return !tunnelsMissing; }
  bool tunnelsMissing = false;
  struct Sent {
    upcore::SduKey key;
    Bytes sdu;
  };
  std::vector<Sent> ul, fwd, fwdUl, lost;
};

// Counts the uplink SDUs that look like IPv4 packets (first byte 0x45); thread-safe.
class CountingGtpu : public upcore::GtpuPort {
 public:
  void ulSend(upcore::SduKey, const std::uint8_t* sdu) override {
    if (sdu[0] == 0x45) delivered.fetch_add(1);
  }
  void forwardDl(upcore::SduKey, const std::uint8_t*) override {}
  void forwardUl(upcore::SduKey, const std::uint8_t*) override {}
  std::atomic<int> delivered{0};
};

// Every counter a user reads, by block and byte offset ("pdcp 16", "qci 76", "rlc 24"), mapped
// to how far an event moved it: a table of events compares this whole, so a counter an event
// must not move is checked as well as the ones it must.
using Moved = std::map<std::string, std::uint32_t>;
inline std::string pdcpAt(unsigned offset) { return "pdcp " + std::to_string(offset); }
inline std::string qciWord(unsigned word) { return "qci " + std::to_string(4 * word); }
inline std::string rlcWord(unsigned word) { return "rlc " + std::to_string(4 * word); }

class CounterSnapshot {
 public:
  CounterSnapshot() {
    take("pdcp ", upcore::gstpdcpglobalstats());
    take("qci ", upcore::gstpdcpqcistats());
    take("rlc ", upcore::gRlcStats());
  }
  // The counters that moved since this snapshot, with how far.
  Moved moved() const {
    Moved now = CounterSnapshot().words_, out;
    for (const auto& [name, value] : now) {
      if (value != words_.at(name)) out[name] = value - words_.at(name);
    }
    return out;
  }

 private:
  template <class Block>
  void take(const std::string& block, const Block& b) {
    for (unsigned at = 0; at < Block::size(); at += 4) words_[block + std::to_string(at)] = b.get(at);
  }
  Moved words_;
};

// One event of a table: what it is, the call, the counters it moves and the lines it prints.
struct EventRow {
  const char* what;
  std::function<void()> event;
  Moved moved;
  std::vector<std::string> lines;
};

inline std::uint64_t gNowNs = 0;
inline std::uint64_t testClock() { return gNowNs; }

class PdcpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    upcore::poolCounts() = {400, 100, 3000};
    gNowNs = 1000000000ull;
    upcore::setMonotonicClock(testClock);
    upcore::pdcp_main();
    ASSERT_NE(upcore::pdcp_stQ_pool, nullptr);
    ASSERT_NE(upcore::rlc_sdu_pool, nullptr);
    ASSERT_NE(upcore::rlc_pdu_pool, nullptr);
    upcore::setCellcorePort(&cellcore_);
    upcore::setGtpuPort(&gtpu_);
    ASSERT_TRUE(core2_.attach());
    lines_.clear();
  }
  void TearDown() override {
    for (std::uint16_t u = 0; u < upcore::kPdcpMaxUes; ++u) {
      if (upcore::fn_isCallEstablished(u)) upcore::fn_ReleaseCallResource(u);
    }
    upcore::setCellcorePort(nullptr);
    upcore::setGtpuPort(nullptr);
    upcore::setHandoverPort(nullptr);
    upcore::setMonotonicClock(nullptr);
    upcore::pdcpLogLevel = 0;
    upcore::poolCounts() = upcore::PoolCounts{};
  }

  // A UE with SRB1 and SRB2 (setup), then `adds` (reconfiguration), with `security`.
  void setUpUe(std::uint16_t ue, const std::vector<upcoretest::BearerConf>& adds = {},
               const upcoretest::Security& security = {}) {
    auto setup = upcoretest::setupReq(ue, {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)});
    upcore::fn_pdcpSetupReqProc(setup.data(), setup.size());
    ASSERT_TRUE(upcore::fn_isCallEstablished(ue));
    auto reconf = upcoretest::reconfReq(ue, security, adds);
    upcore::fn_pdcpReconfReqProc(reconf.data(), reconf.size());
    cellcore_.posted.clear();
  }
  // The bearers of the event tables: DRB 1 of AM (QCI 9) and DRB 2 of UM with 7-bit SNs (QCI 1).
  static std::vector<upcoretest::BearerConf> amAndSevenBitUm() {
    upcoretest::BearerConf am, um;
    um.rbId = 2;
    um.rlcMode = 1;
    um.snSizeCode = 0;
    um.qci = 1;
    um.rlcParam = 0;
    return {am, um};
  }
  // Runs each event alone (fresh rate limits, no lines before it) and compares what it moved
  // and printed whole.
  void checkEvents(const std::vector<EventRow>& rows) {
    for (const EventRow& r : rows) {
      SCOPED_TRACE(r.what);
      upcore::resetRateLimits();
      lines_.clear();
      CounterSnapshot before;
      r.event();
      EXPECT_EQ(before.moved(), r.moved);
      EXPECT_EQ(lines_.all(), r.lines);
    }
  }
  upcore::PdcpUeDbInfo& ue(std::uint16_t i) { return upcore::pstShmPdcp[i]; }
  upcore::PdcpDrbDbInfo& drb(std::uint16_t i, std::uint8_t rb) { return upcore::pstShmPdcp[i].drb[rb - 1]; }
  std::uint32_t stat(unsigned at) { return upcore::gstpdcpglobalstats().get(at); }
  // The last confirm posted as `sig`.
  Bytes lastPosted(std::uint16_t sig) {
    for (auto it = cellcore_.posted.rbegin(); it != cellcore_.posted.rend(); ++it) {
      if (it->sig == sig) return it->payload;
    }
    return {};
  }

  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
  CellcoreRecorder cellcore_;
  GtpuRecorder gtpu_;
  l2phy::Core2 core2_;
};

inline std::array<std::uint8_t, 16> key(std::uint8_t seed) { return upcoretest::keyFromSeed(seed); }

}  // namespace pdcptest
