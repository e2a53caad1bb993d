// Every stack signal identifier, as the RRC dispatch and the trace take it: which ones the
// dispatch knows (under which name, needing how many bytes) and the exact trace datagrams of
// every identifier, both record layouts. The routers' side of every identifier is
// RouterTest.EverySignalIdentifierReachesItsConsumerAndNoOther.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/wtrace/module/WtraceEngine.h"
#include "tests/support/LogCapture.h"

namespace {

// The signals the RRC dispatch takes, the name its lines give each and the bytes each needs.
struct Dispatched {
  std::uint16_t sigId;
  const char* name;
  std::uint16_t minLength;
};
constexpr Dispatched kDispatched[] = {
    {0x3001, "MMR2CCC_RrcCellSetupCnf_SIG", 5},
    {0x3005, "MMR2CCC_RrcCellDeletionCnf_SIG", 5},
    {0x3007, "MMR2CCC_RlcMacPhySetupCnf_SIG", 5},
    {0x3009, "MMR2CCC_RlcMacPhyReconfCnf_SIG", 5},
    {0x300b, "MMR2CCC_RlcMacPhyReleaseCnf_SIG", 2},
    {0x3031, "MMR2CCC_RlcMacPhyHOSetupCnf_SIG", 5},
    {0x3058, "CCC2MMR_CRlcMacReEstablishmentCnf_SIG", 5},
    {0x306d, "MMR2CCC_MacSRInd_SIG", 2},
    {0x7000, "MMR2CCC_RLFailureInd_SIG", 2},
    {0x7001, "MMR2CCC_MacTMDataInd_SIG", 5},
    {0x7002, "MMR2CCC_RlcStatusInd_SIG", 2},
    {0x7017, "MMR2CCC_MacLongDrxExpireInd_SIG", 2},
    {0x3016, "CGP2CCC_PdcpSetupCnf_SIG", 3},
    {0x3018, "CGP2CCC_PdcpReconfCnf_SIG", 3},
    {0x301a, "CGP2CCC_PdcpReleaseCnf_SIG", 2},
    {0x3028, "CGP2CCC_PdcpHoSetupCnf_SIG", 3},
    {0x302a, "CGP2CCC_PdcpDataFwdSNResponse_SIG", 3},
    {0x4000, "CGP2CCC_PdcpDataInd_SIG", 5},
};

const Dispatched* dispatchedOf(unsigned sigId) {
  for (const Dispatched& d : kDispatched) {
    if (d.sigId == sigId) return &d;
  }
  return nullptr;
}

// Every identifier: unknown to the dispatch (counted, one line), or refused one byte short of
// its minimum with its own name in the line. No handler runs.
TEST(SignalList, EveryIdentifierIsDispatchedUnderItsNameAndMinimum) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_ERROR);
  const unsigned char payload[8] = {};
  std::uint64_t unknown = 0;
  for (unsigned id = 0; id <= 0xFFFF; ++id) {
    const auto sigId = static_cast<std::uint16_t>(id);
    const StackRrcUser::DispatchCounters before = StackRrcUser::dispatchCounters();
    const Dispatched* d = dispatchedOf(id);
    const std::uint16_t len = d != nullptr ? static_cast<std::uint16_t>(d->minLength - 1) : 7;
    ASSERT_EQ(GBL::RESULT_FAILURE, StackRrcUser::shmDataInd(sigId, len, payload)) << std::hex << id;
    const StackRrcUser::DispatchCounters after = StackRrcUser::dispatchCounters();
    ASSERT_EQ(d != nullptr ? 1u : 0u, after.tooShort - before.tooShort) << std::hex << id;
    ASSERT_EQ(d != nullptr ? 0u : 1u, after.unknown - before.unknown) << std::hex << id;
    ASSERT_EQ(before.delivered, after.delivered) << std::hex << id;
    unknown += d == nullptr ? 1 : 0;
  }
  EXPECT_EQ(65536u - std::size(kDispatched), unknown);
  for (const Dispatched& d : kDispatched) {
    const std::string line = std::string(d.name) + ": payload of " + std::to_string(d.minLength - 1) + " bytes, " +
                             std::to_string(d.minLength) + " needed, dropped";
    EXPECT_EQ(1, log.count(line)) << line;
  }
  EXPECT_EQ(1, log.count("|Signal received:  0x3999"));
}

// FNV-1a over the bytes fed to it.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void add(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 0x100000001b3ull;
  }
  void add(unsigned v) { add(&v, sizeof v); }
  void add(const std::string& s) { add(s.data(), s.size() + 1); }
};

// The trace of every identifier on both layouts (platform codes 0 and 2): tracer name, signal
// and trace identifiers, and the datagram of bodies of several lengths (a rising byte
// pattern, so counts and lengths inside take many values), folded into one digest. The
// digest is the trace's as it stood before the signal list: any change of a row, a step or
// a record shows here.
TEST(SignalList, EveryIdentifierTracesTheSameDatagrams) {
  std::vector<unsigned char> body(3000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + 1);
  std::vector<unsigned char> out(16384);
  Digest digest;
  unsigned traced = 0;
  for (unsigned platform : {0u, 2u}) {
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
      const Cavium::WtSignal signal = Cavium::wtFindSignal(id, platform);
      if (signal == Cavium::WtSignal::Count) continue;
      ++traced;
      digest.add(id);
      digest.add(std::string(Cavium::wtSignalName(signal)));
      digest.add(Cavium::wtSignalId(signal));
      digest.add(Cavium::wtSignalTraceId(signal));
      for (std::size_t len : {0, 2, 5, 8, 14, 27, 64, 700, 3000}) {
        const std::size_t n =
            Cavium::wtComposeDatagram(signal, platform, body.data(), len, out.data(), out.size());
        digest.add(static_cast<unsigned>(n));
        digest.add(out.data(), n);
      }
    }
  }
  EXPECT_EQ(2u * 63u, traced);  // 63 identifiers, on both layouts
  EXPECT_EQ(0x7ad981c97fa73b99u, digest.value) << std::hex << digest.value;
}

}  // namespace

namespace {
// Tables indexed by consumer, as the routers' table of calls is: a good one, and twins with two
// rows swapped, one row missing and a row too many, which the order check must refuse.
struct ConsumerRow {
  Cavium::SignalConsumer consumer;
};
using C = Cavium::SignalConsumer;
constexpr ConsumerRow kInOrder[] = {{C::RrcLower},     {C::GtpSetup},   {C::GtpDataFwd},    {C::GtpRelease},
                                    {C::StatusCnf},    {C::DrvInit},    {C::Sniffer},       {C::FapiTtiStart},
                                    {C::FapiTtiEnd},   {C::FapiScheduler}, {C::Warn},        {C::Ignore}};
constexpr ConsumerRow kSwapped[] = {{C::RrcLower},     {C::GtpDataFwd}, {C::GtpSetup},      {C::GtpRelease},
                                    {C::StatusCnf},    {C::DrvInit},    {C::Sniffer},       {C::FapiTtiStart},
                                    {C::FapiTtiEnd},   {C::FapiScheduler}, {C::Warn},        {C::Ignore}};
constexpr ConsumerRow kShort[] = {{C::RrcLower},   {C::GtpSetup},  {C::GtpDataFwd},   {C::GtpRelease},
                                  {C::StatusCnf},  {C::DrvInit},   {C::Sniffer},      {C::FapiTtiStart},
                                  {C::FapiTtiEnd}, {C::FapiScheduler}, {C::Warn}};
constexpr ConsumerRow kLong[] = {{C::RrcLower},   {C::GtpSetup},  {C::GtpDataFwd},   {C::GtpRelease},
                                 {C::StatusCnf},  {C::DrvInit},   {C::Sniffer},      {C::FapiTtiStart},
                                 {C::FapiTtiEnd}, {C::FapiScheduler}, {C::Warn},     {C::Ignore},
                                 {C::None}};
}  // namespace

TEST(SignalList, ATableIndexedByConsumerIsCheckedAgainstTheConsumersOrder) {
  static_assert(Cavium::rowsInConsumerOrder(kInOrder, C::Ignore));
  static_assert(!Cavium::rowsInConsumerOrder(kSwapped, C::Ignore));
  static_assert(!Cavium::rowsInConsumerOrder(kShort, C::Ignore));
  static_assert(!Cavium::rowsInConsumerOrder(kLong, C::Ignore));
  SUCCEED();
}
