// FAPI logging against the firmware's mirror blocks in the shared memory: what the capture
// sends, read back by tshark's MAC-LTE dissector (radio type, direction, RNTI and its type,
// SFN and subframe) with no malformed frame, and the FAPI copies in their drain order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"
#include "application/stacks/cavium/fapi/tests/FapiTestSupport.h"
#include "platform/octeon/Cvmx.h"
#include "sim/l2phy/FapiMirror.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;

class FapiMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    fapiLoggingResetForTest();
    settings_.fapiTo(fapiPeer_.port(), macPeer_.port());
    macPeer_.setReceiveBuffer(8 << 20);
    fapiPeer_.setReceiveBuffer(8 << 20);
    auto* req = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiMirrorBlockBytes, 8, L2Phy::kFapiRequestBlock));
    auto* ind = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiMirrorBlockBytes, 8, L2Phy::kFapiIndicationBlock));
    auto* data = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiPduDataBytes, 8, L2Phy::kFapiPduDataBlock));
    ASSERT_TRUE(req && ind && data);
    mirror_ = std::make_unique<L2Phy::FapiMirror>(req, ind, data);
  }
  void TearDown() override {
    fapiLoggingResetForTest();
    FapiFilter::reloadForTest();
  }
  // Mirrors the TTI and sends its three events through the stack link's hook.
  void tti(const L2Phy::FapiTtiPlan& plan) {
    mirror_->write(plan);
    for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) LinkFapiInterface::get().getBase()->fapiLoggingEvent(e);
  }

  octeon::testing::ScopedArena arena_;
  linktest::TestPlatformConfig platform_;
  fapitest::Settings settings_;
  fapitest::ConfigRequests shm_;
  enbtest::UdpReceiver fapiPeer_, macPeer_;
  std::unique_ptr<L2Phy::FapiMirror> mirror_;
  GBL::ScopedOverride o1_{PlatformConfigInterface::get(), platform_};
  GBL::ScopedOverride o2_{DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings_};
  GBL::ScopedOverride o3_{ShmMgrInterface::get(), shm_};
};

// One expected MAC-LTE frame: the dissector's fields.
struct Frame {
  int direction;
  unsigned rnti;
  int rntiType;
  unsigned sfn;
  unsigned subframe;
};

TEST_F(FapiMirrorTest, MacLteFramesReadByTsharkCarryTheirTti) {
  FapiFilter::reloadForTest();
  fapiLogging_init();
  ASSERT_EQ(shm_.payloads, std::vector<int>{1});
  ASSERT_TRUE(fapiCaptureActive());

  std::vector<Frame> expected;
  constexpr std::uint32_t kTtis = 25;  // subframes 0, 5 and 9 of frames 20 to 22
  for (std::uint32_t t = 0; t < kTtis; ++t) {
    L2Phy::FapiTtiPlan plan = L2Phy::FapiMirror::fullLoad(200 + t, 40);
    plan.dlUes.resize(2);
    plan.ulUes.resize(3);
    tti(plan);
    if (plan.bch) expected.push_back({1, 0, 0, plan.sfn, plan.subframe});
    if (plan.systemInformation) expected.push_back({1, 65535, 4, plan.sfn, plan.subframe});
    if (plan.paging) expected.push_back({1, 65534, 1, plan.sfn, plan.subframe});
    for (auto rnti : plan.dlUes) expected.push_back({1, rnti, 3, plan.sfn, plan.subframe});
    for (auto rnti : plan.ulUes) expected.push_back({0, rnti, 3, plan.sfn, plan.subframe});
  }
  auto frames = macPeer_.receive(expected.size(), 10000);
  ASSERT_EQ(frames.size(), expected.size());
  auto rows = enbtest::tsharkUdp(frames, macPeer_.port(), "--enable-heuristic mac_lte_udp",
                                 {"mac-lte.radio-type", "mac-lte.direction", "mac-lte.rnti", "mac-lte.rnti-type",
                                  "mac-lte.sfn", "mac-lte.subframe"});
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Frame& e = expected[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(rows[i][1], "");
    EXPECT_FALSE(enbtest::tsharkHasError(rows[i][2])) << rows[i][2];
    EXPECT_EQ(rows[i][3], "2");
    EXPECT_EQ(rows[i][4], std::to_string(e.direction));
    EXPECT_EQ(rows[i][5], e.rntiType == 0 ? "" : std::to_string(e.rnti));  // no RNTI shown for BCH
    EXPECT_EQ(rows[i][6], std::to_string(e.rntiType));
    EXPECT_EQ(rows[i][7], std::to_string(e.sfn));
    EXPECT_EQ(rows[i][8], std::to_string(e.subframe));
  }

  // The FAPI copies of each TTI, in the drain order.
  auto copies = fapiPeer_.receive(11 * kTtis, 10000);
  ASSERT_EQ(copies.size(), 11u * kTtis);
  const std::uint8_t order[] = {0x86, 0x8B, 0x85, 0x8A, 0x88, 0xA0, 0x81, 0x87, 0x80, 0x83, 0x84};
  for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i][0], order[i % 11]) << i;
  EXPECT_EQ(fapiCounters().sendDropped.load(), 0u);
}

// Whether a MAC-LTE frame's data is what the firmware model writes for its label: a MIB of
// the frame's SFN on the broadcast channel, the SI and paging PDUs, a UE's bytes (its RNTI
// plus their place) for a C-RNTI.
bool frameCarriesItsOwnData(const std::vector<std::uint8_t>& f) {
  if (f.size() < kMacLteHeaderBytes) return false;
  const unsigned rnti = f[11] << 8 | f[12];
  const unsigned sfn = (f[14] << 8 | f[15]) >> 4;
  const unsigned char* p = f.data() + kMacLteHeaderBytes;
  const std::size_t n = f.size() - kMacLteHeaderBytes;
  switch (f[9]) {
    case 0:  // BCH
      return n == 3 && p[0] == (0xA0 | ((sfn >> 2) >> 6)) && p[1] == (((sfn >> 2) & 0x3F) << 2);
    case 4: return n == 1 && p[0] == 0x80;  // SI-RNTI
    case 1: return n == 1 && p[0] == 0;     // P-RNTI
    case 3:
      for (std::size_t i = 1; i < n; ++i) {
        if (p[i] != static_cast<unsigned char>(rnti + i)) return false;
      }
      return n > 1 && p[0] == 0x03;
    default: return false;
  }
}

// The firmware writes the next TTIs into its blocks while the capture reads them (its TTI
// loop does not wait for cellcore): every frame the capture sends still carries its own TTI's
// data, and no data address the capture reads is zero. 10,000 TTIs: no SFN/SF comes twice.
TEST_F(FapiMirrorTest, FramesReadWhileTheFirmwareWritesOnCarryTheirOwnData) {
  FapiFilter::reloadForTest();
  fapiLogging_init();
  ASSERT_TRUE(fapiCaptureActive());
  testing::internal::CaptureStderr();
  // On a loaded machine the capture can fall so far behind the writer that it drops every frame
  // of a run as read while being rewritten (which is right); the run is then made again, so the
  // frames checked below are never none.
  std::vector<std::vector<std::uint8_t>> frames;
  unsigned rounds = 0, runs = 0;
  for (; frames.empty() && runs < 10; ++runs) {
    std::atomic<bool> written{false};
    std::thread firmware([&] {
      for (std::uint32_t t = 0; t < 10000; ++t) {
        L2Phy::FapiTtiPlan plan = L2Phy::FapiMirror::fullLoad(t, 40);
        plan.dlUes.resize(2 + t % 2);
        plan.ulUes.resize(1 + t % 3);
        mirror_->write(plan);
      }
      written = true;
    });
    for (unsigned round = 0; !written.load() || round < 1000; ++round, ++rounds) {
      for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) LinkFapiInterface::get().getBase()->fapiLoggingEvent(e);
    }
    firmware.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fapiBuffers().notEmpty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    frames = macPeer_.drain(300);
  }
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings.find("cvmx_phys_to_ptr() passed a zero address"), std::string::npos) << warnings.substr(0, 200);
  ASSERT_FALSE(frames.empty()) << runs << " runs";
  std::size_t wrong = 0;
  for (const auto& f : frames) wrong += frameCarriesItsOwnData(f) ? 0 : 1;
  EXPECT_EQ(wrong, 0u) << "of " << frames.size() << " frames (" << rounds << " capture rounds, " << runs << " runs)";
}

TEST_F(FapiMirrorTest, TheFirmwareFindsItsBlocksWhereTheCaptureLooks) {
  FapiMemoryProd memory;
  FapiSharedBlock req = memory.findBlock(L2Phy::kFapiRequestBlock);
  FapiSharedBlock ind = memory.findBlock(L2Phy::kFapiIndicationBlock);
  EXPECT_NE(req.base, nullptr);
  EXPECT_EQ(ind.size, L2Phy::kFapiMirrorBlockBytes);
  EXPECT_EQ(memory.findBlock("shm-request-message").base, nullptr);  // two s: not the firmware's
  const auto* data = cvmx_bootmem_find_named_block(L2Phy::kFapiPduDataBlock);
  ASSERT_NE(data, nullptr);
  const std::uint64_t at = octeon::loadBe64(data->bytes);
  EXPECT_NE(memory.dataAt(at, 100), nullptr);
  EXPECT_EQ(memory.dataAt(0, 1), nullptr);
  EXPECT_EQ(memory.dataAt(0x1000, 1), nullptr);  // outside the shared memory
}

}  // namespace
