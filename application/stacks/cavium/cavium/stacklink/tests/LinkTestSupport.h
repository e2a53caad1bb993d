/*
 * Replaces the link's surroundings so that a test can drive the real ring code inside one process
 * and look at both ends of it. LinkFixture routes the interfaces for the platform record, RRC,
 * relay, stack manager, FAPI and trace to its own members, so every call the link makes outward
 * ends up in one list in RecordingPeers. That list is guarded by a mutex, because calls may come
 * from another thread; a test either reads a copy of it or waits for a count. Rings do not exist
 * until setUpRings or the link's own start has run.
 */
#pragma once
// Fixtures shared by the link's tests: a fresh arena, a settable platform record, and
// recording stand-ins for the link's neighbours.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/testing/ScopedArena.h"

namespace linktest {

class TestPlatformConfig : public Cavium::PlatformConfigBase {
 public:
  GBL::CmnResult getPlatformConfig(Cavium::PlatformConfig& config) override {
    // On failure the caller's record is left untouched. On success just the platform type and the
    // sector count are written, so other fields keep what the caller had in them.
    if (fail) return GBL::RESULT_FAILURE;
    config.platformType = platformType;
    config.numberOfSectors = sectors;
    return GBL::RESULT_SUCCESS;
  }
  std::uint32_t platformType = 1;
  std::uint8_t sectors = 1;
  bool fail = false;
};

// One call into a neighbour, as the link made it.
struct Call {
  std::string op;
  GBL::ChannelId_e from;
  // Stays 0 for the handlers that receive no signal identifier; for a FAPI call it holds the event
  // number.
  unsigned sigId;
  // A copy, since the pointer handed to a handler need not outlive the call. Null data and a
  // length of zero both give an empty vector.
  std::vector<std::uint8_t> body;
};

class RecordingPeers : public Cavium::LinkRrcLowerBase,
                       public Cavium::LinkRelayLowerBase,
                       public Cavium::LinkStackManagerBase,
                       public Cavium::LinkFapiBase,
                       public Cavium::LinkTraceBase {
 public:
  GBL::CmnResult shmDataInd(GBL::ChannelId_e from, std::uint16_t sigId, std::uint16_t len, const unsigned char* data) override {
    return record("shmDataInd", from, sigId, len, data);
  }
  GBL::CmnResult gtpSetupCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return record("gtpSetupCnf", from, 0, len, data);
  }
  GBL::CmnResult gtpDataFwdCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return record("gtpDataFwdCnf", from, 0, len, data);
  }
  GBL::CmnResult gtpReleaseCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return record("gtpReleaseCnf", from, 0, len, data);
  }
  // The call is recorded before the optional answer, and the mutex is free again by then, so the
  // status request can reach the trace handler and record itself without a deadlock.
  GBL::CmnResult drvInitCompleteInd(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    (void)record("drvInitCompleteInd", from, 0, len, data);
    // As the stack manager does: ask every sector for its status.
    if (answerDrvInit) return Cavium::ShmMgrInterface::get().getBase()->sendStatusReq(GBL::ChannelId_stackManager);
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult statusCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return record("statusCnf", from, 0, len, data);
  }
  GBL::CmnResult snifferRsp(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return record("snifferRsp", from, 0, len, data);
  }
  void fapiLoggingEvent(Cavium::FapiEvent event) override { (void)record("fapi", GBL::ChannelId_invalid, event, 0, nullptr); }
  void wtrace(unsigned sigId, const unsigned char* body, std::size_t len) override {
    (void)record("trace", GBL::ChannelId_invalid, sigId, len, body);
    // Runs after record() has released the mutex, so the hook may itself call calls(), clear() or
    // a sender. The hook is read without a lock: set it before another thread can send.
    if (duringTrace) duringTrace();
  }

  // An empty `op` selects every call. The result is a copy in the order of recording, so it stays
  // valid while further calls arrive.
  std::vector<Call> calls(const std::string& op = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_) {
      if (op.empty() || c.op == op) out.push_back(c);
    }
    return out;
  }
  // Waits until `count` calls of `op` were made; false on time-out.
  bool waitFor(const std::string& op, std::size_t count, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first wait, so calls made earlier count too. The total
    // runs since the last clear(), and more than `count` calls also satisfy it.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      std::size_t n = 0;
      for (const auto& c : calls_) n += c.op == op;
      return n >= count;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  bool answerDrvInit = false;
  // Run inside each trace call, that is inside a send, between filling its slot and
  // publishing it.
  std::function<void()> duringTrace;

 private:
  GBL::CmnResult record(const char* op, GBL::ChannelId_e from, unsigned sigId, std::size_t len, const unsigned char* data) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(Call{op, from, sigId, data ? std::vector<std::uint8_t>(data, data + len) : std::vector<std::uint8_t>()});
    }
    // Notified once the lock is released, so a woken waiter can take the mutex at once. Every call
    // wakes the waiters, whatever its `op`, and each then recounts.
    changed_.notify_all();
    return GBL::RESULT_SUCCESS;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// A fresh arena, the test platform record and recording neighbours for every test; the link
// is shut down afterwards. Link lines below error level are not written.
class LinkFixture : public ::testing::Test {
 protected:
  // Each cast picks the one base of RecordingPeers that the interface expects, so a single object
  // stands behind five interfaces. The overrides are the last members declared: they are built
  // after `platform` and `peers` and destroyed before them.
  LinkFixture()
      : platformOverride_(Cavium::PlatformConfigInterface::get(), platform),
        rrcOverride_(Cavium::LinkRrcLowerInterface::get(), static_cast<Cavium::LinkRrcLowerBase&>(peers)),
        relayOverride_(Cavium::LinkRelayLowerInterface::get(), static_cast<Cavium::LinkRelayLowerBase&>(peers)),
        smOverride_(Cavium::LinkStackManagerInterface::get(), static_cast<Cavium::LinkStackManagerBase&>(peers)),
        fapiOverride_(Cavium::LinkFapiInterface::get(), static_cast<Cavium::LinkFapiBase&>(peers)),
        traceOverride_(Cavium::LinkTraceInterface::get(), static_cast<Cavium::LinkTraceBase&>(peers)) {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    log->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_OFF);
    log->setLogLevel(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_OFF);
  }
  // This body runs before any member is destroyed, so the link shuts down while the arena, the
  // platform record and the peers still exist.
  ~LinkFixture() override {
    Cavium::shmLinkShutdown();
    cavMemBlkForgetForTest();
  }

  void SetUp() override { ASSERT_TRUE(arena.ok()); }

  // Sets up the four rings as the link's start does, with `sectors` rings per sector block.
  void setUpRings(std::uint8_t sectors = 1) {
    // The platform record is changed first so that it agrees with the rings built next. The
    // assertions leave this helper only; the calling test carries on after a failure.
    platform.sectors = sectors;
    ASSERT_EQ(0u, Cavium::shmCoreBootmemConfig(Cavium::shmTableTx[0], 1));
    ASSERT_EQ(0u, Cavium::shmCoreBootmemConfig(Cavium::shmTableTx[1], sectors));
    ASSERT_EQ(0u, Cavium::shmCoreBootmemConfig(Cavium::shmTableRx[0].ring, 1));
    ASSERT_EQ(0u, Cavium::shmCoreBootmemConfig(Cavium::shmTableRx[1].ring, sectors));
  }

  static unsigned char* txHeader(unsigned entry, unsigned sector = 0) { return Cavium::shmTableTx[entry].header(sector); }
  static unsigned char* rxHeader(unsigned entry, unsigned sector = 0) {
    return Cavium::shmTableRx[entry].ring.header(sector);
  }
  // Header fields are 32-bit big-endian whatever the host's byte order, so tests go through these
  // two helpers instead of reading the memory directly.
  static std::uint32_t field(const unsigned char* header, std::size_t offset) { return octeon::loadBe32(header + offset); }
  static void setField(unsigned char* header, std::size_t offset, std::uint32_t v) { octeon::storeBe32(header + offset, v); }

  octeon::testing::ScopedArena arena;
  TestPlatformConfig platform;
  RecordingPeers peers;

 private:
  GBL::ScopedOverride platformOverride_, rrcOverride_, relayOverride_, smOverride_, fapiOverride_, traceOverride_;
};

}  // namespace linktest
