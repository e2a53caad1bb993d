// The two routers: which neighbour each signal reaches, reassembly of user-plane chunks, and
// what happens to lengths that do not fit.

#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"

namespace {

using namespace Cavium;
using linktest::LinkFixture;

// Builds one 2052-byte slot as the routers read it: signal at byte 0 and length at byte 2, both
// big-endian, payload from byte 4. The length field and the fill are separate arguments, so a test
// can claim a length it does not write, as slot(0x3001, 2049, 0) does.
std::vector<unsigned char> slot(std::uint16_t sigId, std::uint16_t lengthField, std::size_t fill = 0, unsigned char seed = 1) {
  std::vector<unsigned char> s(2052, 0);
  octeon::storeBe16(s.data(), sigId);
  octeon::storeBe16(s.data() + 2, lengthField);
  // The cap at 2048 keeps the last write at byte 2051, inside the slot. Values wrap at 256: with
  // seed 1, payload byte 255 is 0.
  for (std::size_t i = 0; i < fill && i < 2048; ++i) s[4 + i] = static_cast<unsigned char>(seed + i);
  return s;
}

class RouterTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    // The user-plane router holds a half-built message between calls, so without this reset a test
    // could inherit chunks from the one before.
    shmMgrCore1RouterReset();
  }
  // One slot makes one whole message here; nothing is reassembled on this path.
  void core2(std::uint16_t sigId, std::uint16_t len) {
    auto s = slot(sigId, len, len);
    shmMgrCore2Router(s.data());
  }
  // Sends `len` bytes through the user-plane router as upcore chunks them.
  void core1(std::uint16_t sigId, std::size_t len, unsigned char seed = 1) {
    std::size_t offset = 0;
    for (;;) {
      // A chunk shorter than 2048 ends the message. 5000 bytes go as 2048, 2048 and 904; 4096 go
      // as 2048, 2048 and 0, because an exact multiple needs an empty chunk to close it.
      std::size_t part = std::min<std::size_t>(2048, len - offset);
      // Adding the offset to the seed keeps one pattern across the chunks: byte i of the whole
      // message is seed + i, modulo 256.
      auto s = slot(sigId, static_cast<std::uint16_t>(part), part, static_cast<unsigned char>(seed + offset));
      shmMgrCore1Router(s.data());
      offset += part;
      // Checked after the send, so a zero length still sends one empty chunk.
      if (part < 2048) break;
    }
  }
};

struct Core2Case {
  std::uint16_t sigId;
  const char* consumer;  // op name, "" for none
  // False for the three fapi signals, whose consumer call is then the only one recorded.
  bool traced;
};

TEST_F(RouterTest, Core2SignalsReachTheirConsumers) {
  const Core2Case cases[] = {
      {0x3001, "shmDataInd", true}, {0x3005, "shmDataInd", true}, {0x3007, "shmDataInd", true},
      {0x3009, "shmDataInd", true}, {0x300b, "shmDataInd", true}, {0x3031, "shmDataInd", true},
      {0x3058, "shmDataInd", true}, {0x306d, "shmDataInd", true}, {0x7000, "shmDataInd", true},
      {0x7001, "shmDataInd", true}, {0x7002, "shmDataInd", true}, {0x7017, "shmDataInd", true},
      {0x2002, "statusCnf", true},  {0x7014, "drvInitCompleteInd", true}, {0x7021, "snifferRsp", true},
      {0x7030, "fapi", false},      {0x7031, "fapi", false},      {0x7032, "fapi", false},
      {0x7600, "", true},           {0x3023, "", true},           {0x300d, "", true},
      {0x3008, "", true},           {0x2001, "", true},           {0x305a, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sigId);
    peers.clear();
    core2(c.sigId, 40);
    auto calls = peers.calls();
    // An exact count, so a second consumer or a stray trace fails the case as surely as a missing
    // one.
    std::size_t expected = (c.traced ? 1u : 0u) + (*c.consumer ? 1u : 0u);
    ASSERT_EQ(expected, calls.size());
    if (c.traced) {
      EXPECT_EQ("trace", calls[0].op);
      EXPECT_EQ(c.sigId, calls[0].sigId);
      EXPECT_EQ(40u, calls[0].body.size());
    }
    if (*c.consumer) {
      // The trace is recorded before the consumer is called, so the last call is the consumer's
      // whether or not the signal is traced.
      const auto& call = calls.back();
      EXPECT_EQ(c.consumer, call.op);
      if (call.op == "fapi") {
        // The fapi consumer is handed an index counted from 0x7030: signal 0x7032 arrives as 2.
        EXPECT_EQ(c.sigId - 0x7030u, call.sigId);
      } else {
        EXPECT_EQ(GBL::ChannelId_stacksCommon, call.from);
        EXPECT_EQ(40u, call.body.size());
        // The first payload byte is the seed, 1, which shows that the body starts behind the four
        // header bytes.
        EXPECT_EQ(1, call.body[0]);
      }
    }
  }
}

// Where every one of the 65,536 signal identifiers goes: the consumer it reaches ("" for
// none), whether it is traced, and whether it counts as unknown. Identifiers outside these
// lists are unknown: traced, counted, and handed to no one.
struct Destination {
  std::uint16_t sigId;
  const char* consumer;
};
// An entry with an empty consumer differs from a missing entry: 0x7600 is known and goes nowhere,
// while 0x3023 is absent and must raise the unknown counter.
constexpr Destination kCore2Destinations[] = {
    {0x2002, "statusCnf"},  {0x3001, "shmDataInd"}, {0x3005, "shmDataInd"},         {0x3007, "shmDataInd"},
    {0x3009, "shmDataInd"}, {0x300b, "shmDataInd"}, {0x3031, "shmDataInd"},         {0x3058, "shmDataInd"},
    {0x306d, "shmDataInd"}, {0x7000, "shmDataInd"}, {0x7001, "shmDataInd"},         {0x7002, "shmDataInd"},
    {0x7014, "drvInitCompleteInd"},                 {0x7017, "shmDataInd"},         {0x7021, "snifferRsp"},
    {0x7030, "fapi"},       {0x7031, "fapi"},       {0x7032, "fapi"},               {0x7600, ""},
};
constexpr Destination kCore1Destinations[] = {
    {0x3016, "shmDataInd"}, {0x3018, "shmDataInd"},    {0x301a, "shmDataInd"}, {0x301d, "gtpSetupCnf"},
    {0x3021, "gtpReleaseCnf"}, {0x3028, "shmDataInd"}, {0x302a, "shmDataInd"}, {0x302f, "gtpDataFwdCnf"},
    {0x4000, "shmDataInd"}, {0x4001, ""},
};

// Returns a pointer into the table, or null for an identifier that is not listed. Callers need the
// null to tell unknown from known without a consumer.
template <std::size_t N>
const Destination* destinationOf(const Destination (&table)[N], unsigned sigId) {
  for (const Destination& d : table) {
    if (d.sigId == sigId) return &d;
  }
  return nullptr;
}

TEST_F(RouterTest, EverySignalIdentifierReachesItsConsumerAndNoOther) {
  for (int core : {1, 2}) {
    // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
      const auto sigId = static_cast<std::uint16_t>(id);
      const Destination* d = core == 2 ? destinationOf(kCore2Destinations, id) : destinationOf(kCore1Destinations, id);
      const std::string consumer = d != nullptr ? d->consumer : "";
      const bool fapi = consumer == "fapi";
      peers.clear();
      // The counters run on from signal to signal, so only the difference over one send is
      // checked.
      const auto unknownBefore = shmLinkCounters().unknownSignal.load();
      if (core == 2) {
        core2(sigId, 3);
      } else {
        // Three bytes are less than a full chunk, so a single router call completes the message on
        // this core too.
        core1(sigId, 3);
      }
      const auto calls = peers.calls();
      const std::size_t expected = (fapi ? 0u : 1u) + (consumer.empty() ? 0u : 1u);
      ASSERT_EQ(expected, calls.size()) << "core " << core << ", signal 0x" << std::hex << id;
      if (!fapi) {
        ASSERT_EQ("trace", calls[0].op) << std::hex << id;
        ASSERT_EQ(id, calls[0].sigId) << std::hex << id;
        ASSERT_EQ(3u, calls[0].body.size()) << std::hex << id;
      }
      if (!consumer.empty()) {
        ASSERT_EQ(consumer, calls.back().op) << "core " << core << ", signal 0x" << std::hex << id;
      }
      if (consumer == "shmDataInd") {
        ASSERT_EQ(id, calls.back().sigId) << std::hex << id;
      }
      if (fapi) {
        ASSERT_EQ(id - 0x7030u, calls.back().sigId);
      }
      ASSERT_EQ(unknownBefore + (d == nullptr ? 1u : 0u), shmLinkCounters().unknownSignal.load())
          << "core " << core << ", signal 0x" << std::hex << id;
    }
  }
}

TEST_F(RouterTest, Core2PassesAnEmptyPayloadAndDropsALengthBeyondTheSlot) {
  // An empty payload is still a message: the consumer is called with no bytes.
  core2(0x3001, 0);
  auto calls = peers.calls("shmDataInd");
  ASSERT_EQ(1u, calls.size());
  EXPECT_TRUE(calls[0].body.empty());
  peers.clear();
  auto before = shmLinkCounters().badSlotLength.load();
  // 2049 is one byte more than the 2048 a slot has room for. Such a slot is not even traced.
  auto s = slot(0x3001, 2049, 0);
  shmMgrCore2Router(s.data());
  EXPECT_TRUE(peers.calls().empty());
  EXPECT_EQ(before + 1, shmLinkCounters().badSlotLength.load());
}

TEST_F(RouterTest, Core1ReassemblesChunkedMessagesInOrder) {
  // The lengths sit around the chunk borders: 2047 fits one chunk, 2049 needs two, and 4096 and
  // 8192 need a closing empty chunk.
  for (std::size_t len : {std::size_t{27}, std::size_t{0}, std::size_t{2047}, std::size_t{2049}, std::size_t{4096},
                          std::size_t{5000}, std::size_t{8191}, std::size_t{8192}}) {  // 8192: the largest
    SCOPED_TRACE(len);
    peers.clear();
    core1(0x4000, len, 3);
    auto calls = peers.calls();
    // One trace and one delivery for the whole message, however many router calls it took.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("trace", calls[0].op);
    EXPECT_EQ("shmDataInd", calls[1].op);
    EXPECT_EQ(0x4000u, calls[1].sigId);
    EXPECT_EQ(GBL::ChannelId_stacksCommon, calls[1].from);
    ASSERT_EQ(len, calls[1].body.size());
    for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(static_cast<unsigned char>(3 + i), calls[1].body[i]) << i;
  }
}

TEST_F(RouterTest, Core1RoutesGtpConfirmsToTheRelayAndIgnoresStatusErrors) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x301d, "gtpSetupCnf"}, {0x302f, "gtpDataFwdCnf"}, {0x3021, "gtpReleaseCnf"}, {0x3016, "shmDataInd"},
      {0x3018, "shmDataInd"},  {0x301a, "shmDataInd"},    {0x3028, "shmDataInd"},   {0x302a, "shmDataInd"},
      {0x4001, ""},            {0x4002, ""},              {0x5000, ""},             {0x301f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    peers.clear();
    core1(c.first, 12);
    auto calls = peers.calls();
    ASSERT_EQ(*c.second ? 2u : 1u, calls.size());
    if (*c.second) {
      EXPECT_EQ(c.second, calls[1].op);
    }
  }
}

TEST_F(RouterTest, Core1DropsAnOversizedChunkOrMessageWholeAndStartsTheNextClean) {
  auto before = shmLinkCounters().reassemblyDropped.load();
  // A chunk that claims more than a slot holds: its message is dropped up to the chunk that
  // ends it.
  auto bad = slot(0x4000, 3000, 0);
  // The claimed 3000 is not a short chunk, so it does not end its message; the router goes on
  // dropping.
  shmMgrCore1Router(bad.data());
  // These two chunks still belong to the refused message. The 10-byte one ends it, so the next
  // send is the first to be delivered.
  core1(0x4000, 2048 + 10, 9);
  core1(0x4000, 10, 9);
  // A message longer than the reassembly buffer: five full chunks and a tail.
  core1(0x4000, 5 * 2048 + 100, 1);
  // The 10,340 bytes before this exceed the 8192 limit, and their 100-byte tail closed that
  // message, so this one starts afresh.
  core1(0x3016, 27, 5);
  auto calls = peers.calls("shmDataInd");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(10u, calls[0].body.size());
  EXPECT_EQ(9, calls[0].body[0]);
  EXPECT_EQ(27u, calls[1].body.size());
  EXPECT_EQ(0x3016u, calls[1].sigId);
  EXPECT_EQ(5, calls[1].body[0]);
  // Counted once for each message, not for each chunk.
  EXPECT_EQ(before + 2, shmLinkCounters().reassemblyDropped.load());
}

// Through the ring drain, which refuses a slot whose length field exceeds the slot: the
// chunks before and after it are not joined into one message.
TEST_F(RouterTest, Core1DropsTheWholeMessageOfASlotTheDrainRefuses) {
  setUpRings();
  unsigned char* ring = rxHeader(0);
  const Ring::Geometry g{2052, 96};
  std::vector<unsigned char> full(2048, 0x11), tail(100, 0x22), next(27, 0x33);
  // A full 2048-byte chunk leaves the message open, waiting for more.
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(ring, g, 0x4000, full.data(), 2048, nullptr, 0));
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(ring, g, 0x4000, tail.data(), 10, nullptr, 0));
  octeon::storeBe16(Ring::slotAt(ring, g, 1) + 2, 3000);  // the second chunk's length field
  // This chunk ends the damaged message. Joined to the first one it would show up as a false
  // message of 2148 bytes.
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(ring, g, 0x4000, tail.data(), 100, nullptr, 0));
  ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(ring, g, 0x3016, next.data(), 27, nullptr, 0));
  const auto dropped = shmLinkCounters().reassemblyDropped.load();
  // One drain takes all four slots, the refused one included.
  shmCoreRxHandler(0, 0);
  auto calls = peers.calls("shmDataInd");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(0x3016u, calls[0].sigId);
  EXPECT_EQ(next, calls[0].body);
  EXPECT_EQ(dropped + 1, shmLinkCounters().reassemblyDropped.load());
}

}  // namespace
