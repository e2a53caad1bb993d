#pragma once
// Helpers shared by the RRC user module's tests: the recording link, the wait for the set-up
// guards, hex texts, one PDU through tshark, the PDCP data indication framing, and the fixture
// of the tests that read the cell records.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "platform/octeon/BigEndian.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/Tshark.h"

namespace rrcusertest {

// A UE of `crnti` on `ueIdx` in `state` (a live one), as its lower layers' set-up and its own
// messages leave the index: the cell takes a request of one UE only for a UE its index holds,
// in a state that takes it. Whatever held the index before is gone.
inline void ueOnIndex(std::uint8_t ueIdx, std::uint16_t crnti,
                      StackRrcUser::UeState state = StackRrcUser::UeState::SettingUp) {
  std::uint16_t owner = 0;
  StackRrcUser::releaseUeContext(ueIdx);
  ASSERT_TRUE(StackRrcUser::claimUeContext(ueIdx, crnti, owner)) << "UE index " << unsigned{ueIdx};
  if (state != StackRrcUser::UeState::SettingUp) {
    ASSERT_TRUE(StackRrcUser::moveUeState(ueIdx, 1u << static_cast<unsigned>(StackRrcUser::UeState::SettingUp), state));
  }
}
// Every index free again (a test's UEs do not reach the next test).
inline void freeEveryIndex() {
  StackRrcUser::LostUe lost[StackRrcUser::kUeContextSlots];
  (void)StackRrcUser::dropAllUeContexts(lost);
  StackRrcUser::forgetEveryRelease();
}

// Runs the set-up guards until they released `n` UEs (or 30 s passed, generous on a busy
// machine); how many they released.
inline unsigned releasedByTheGuards(unsigned n) {
  unsigned released = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (released < n && std::chrono::steady_clock::now() < deadline) {
    released += StackRrcUser::checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return released;
}

using Bytes = std::vector<std::uint8_t>;

// The ring requests a procedure sends, by signal.
struct Sent {
  unsigned sig;
  Bytes payload;
};

// The lower-layer requests a procedure hands over as (length, record), with their ring signal.
#define RRCUSERTEST_RECORDED_REQUESTS(X) \
  X(sendRlcMacPhySetupReq, 0x3006)       \
  X(sendPdcpSetupReq, 0x3015)            \
  X(sendRlcMacReEstReq, 0x300c)          \
  X(sendRlcReEstReq, 0x3026)             \
  X(sendRlcMacPhyReleaseReq, 0x300a)     \
  X(sendPdcpReEstReq, 0x301b)            \
  X(sendPdcpReleaseReq, 0x3019)          \
  X(sendPdcpReconfReq, 0x3017)           \
  X(sendRlcMacPhyReconfReq, 0x3008)      \
  X(sendRlcMacPhyHoPrepareReq, 0x3036)   \
  X(sendRlcMacPhyHoSetupReq, 0x3030)     \
  X(sendPdcpHoSetupReq, 0x3027)          \
  X(sendPdcpDataFwdSnReq, 0x3029)        \
  X(sendPdcpDataFwdSnInd, 0x302c)        \
  X(sendPdcpDataFwdInd, 0x302b)          \
  X(sendPdcpDataFwdResumeInd, 0x302d)
#define RRCUSERTEST_RECORD_REQUEST(send, sig)                                    \
  GBL::CmnResult send(GBL::ChannelId_e from, unsigned short n, void* r) override { \
    return record(sig, from, static_cast<std::uint8_t*>(r), n);                  \
  }

// The link: every request recorded; sends fail while `full` is set.
class RecordingLink : public Cavium::ShmMgrProd {
 public:
  // A data request: its header (14 bytes, length at 12) and that many data bytes.
  GBL::CmnResult sendMacTmDataReq(GBL::ChannelId_e from, void* header, void* data) override {
    return recordFramed(0x300f, from, header, 14, 12, data);
  }
  // A PDCP data request: its header (5 bytes, length at 3) and that many data bytes.
  GBL::CmnResult sendPdcpDataReq(GBL::ChannelId_e from, void* header, void* data) override {
    return recordFramed(0x3014, from, header, 5, 3, data);
  }
  RRCUSERTEST_RECORDED_REQUESTS(RRCUSERTEST_RECORD_REQUEST)
  std::vector<Sent> sent;
  bool full = false;

 private:
  GBL::CmnResult recordFramed(unsigned sig, GBL::ChannelId_e from, void* header, std::size_t headerLength,
                              std::size_t lengthAt, void* data) {
    Bytes p(static_cast<std::uint8_t*>(header), static_cast<std::uint8_t*>(header) + headerLength);
    const std::uint16_t n = octeon::loadBe16(p.data() + lengthAt);
    p.insert(p.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    return record(sig, from, p.data(), p.size());
  }
  GBL::CmnResult record(unsigned sig, GBL::ChannelId_e from, const std::uint8_t* p, std::size_t n) {
    EXPECT_EQ(from, GBL::ChannelId_stacksRrc);
    if (full) return GBL::RESULT_FAILURE;
    sent.push_back({sig, Bytes(p, p + n)});
    return GBL::RESULT_SUCCESS;
  }
};
#undef RRCUSERTEST_RECORD_REQUEST
#undef RRCUSERTEST_RECORDED_REQUESTS

// The fields of `pdu`, one packet through tshark's `dissector` (fields 3.. of its one row);
// fails the test when tshark finds it malformed or reports an error. Empty when no row came.
inline std::vector<std::string> dissectOne(const char* dissector, const Bytes& pdu, const std::vector<std::string>& fields) {
  auto rows = enbtest::tsharkDissect(dissector, {pdu}, fields);
  EXPECT_EQ(rows.size(), 1u);
  if (rows.empty()) return {};
  EXPECT_TRUE(rows[0][1].empty()) << "malformed";
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2]));
  return {rows[0].begin() + 3, rows[0].end()};
}

// "00 05 01" -> {0, 5, 1}; spaces are skipped.
inline Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A PDCP data indication: {UE ID, 0, length, UL-DCCH}.
inline Bytes pdcpDataInd(std::uint16_t ueId, const Bytes& pdu) {
  Bytes p(5 + pdu.size());
  octeon::storeBe16(p.data(), ueId);
  octeon::storeBe16(p.data() + 3, static_cast<std::uint16_t>(pdu.size()));
  std::copy(pdu.begin(), pdu.end(), p.begin() + 5);
  return p;
}

// A records test in a datastore namespace of its own ("<prefix><n>" on the shared Redis), with
// the RRC codec set up once per suite and the STCK_RRC log (the records test's capture) taken
// from `level` on and written out when the test fails. loadFixture() stores the default cells and UE-specific records.
class RrcRecordsTest : public rectest::RecordsTest {
 protected:
  RrcRecordsTest(const char* prefix, std::int32_t level) : prefix_(prefix), level_(level) {}
  static void SetUpTestSuite() { Cavium::Asn1UtilsInterface::get().getBase()->rrcInit(); }
  void SetUp() override {
    rectest::RecordsTest::SetUp();
    freeEveryIndex();
    log_.enable(LoggingUtils::LOG_STCK_RRC, level_);
    override_.reset();
    static int counter = 0;
    nsBoot_.port = static_cast<std::uint16_t>(enbtest::sharedRedis().port());
    nsBoot_.ns = prefix_ + std::to_string(++counter);
    override_ = std::make_unique<GBL::ScopedOverride>(Bootstrap::BootstrapInterface::get(), nsBoot_);
    DistributedData::RedisClientImplementation::get().reloadSettings();
  }
  void loadFixture() {
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCellsAndUeConfig(nsBoot_.ns.c_str(), &error)) << error;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "---- log ----\n%s\n", log_.text().c_str());
    freeEveryIndex();
    rectest::RecordsTest::TearDown();
  }

  rectest::NamespaceBoot nsBoot_;

 private:
  const std::string prefix_;
  const std::int32_t level_;
};

}  // namespace rrcusertest
