// The generic RRC module's layer-2 side: the layer-2 data and remote RRC messages (golden
// bytes, protoc's own reading, what they refuse), the remote RRC hook, the CQI timer and the
// CQI tick publishing to a real broker.

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/generic/rrc/RemoteL2DataMessage.h"
#include "application/stacks/generic/rrc/RemoteRrcMessage.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcRemoteHook.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/system/message/GblMessage.h"
#include "proxies/l2data.pb.h"
#include "proxies/rrcRemoteMessage.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace StackRrcUser;
using L2Data::RemoteL2DataMessage;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);

struct RemoteRelease {
  void operator()(GBL::RemoteMessage* m) const { GBL::RemoteMessage::destroyMessage(m); }
};
template <class M>
using Owned = std::unique_ptr<M, RemoteRelease>;

std::string hex(const unsigned char* data, std::size_t length) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
    out += byte;
  }
  return out;
}

std::string bytesOf(const std::string& hexText) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hexText.size(); i += 3) {
    out += static_cast<char>(std::strtoul(hexText.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

// The serialized bytes as hex, "FAILED" when serialize refuses (then no buffer may be left).
std::string serialized(GBL::RemoteMessage& message) {
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  unsigned long length = 0;
  if (message.serialize(buffer, length) != GBL::RESULT_SUCCESS) return "FAILED";
  std::string out = hex(buffer, length);
  GBL::poolFree(buffer);
  return out;
}

GBL::StackRrcUser_cqiReportValues exampleReport() {
  GBL::StackRrcUser_cqiReportValues r{};
  r.numUes = 1;
  r.report[0] = {100, 9, 0, {7, 8}, 2, 1, 3, 1};
  return r;
}

constexpr char kGoldenCqi[] = "08 01 12 03 61 62 63 1A 16 08 01 12 12 08 64 10 09 18 00 20 07 20 08 28 02 30 01 38 03 40 01";
constexpr char kGoldenMask[] = "08 01 1A 06 08 02 10 01 10 00";
constexpr char kOriginator[37] = "abc";

std::string protocDecode(const std::string& bytes) {
  const char* source = std::getenv("ENB_SOURCE_DIR");
  if (source == nullptr) return "no ENB_SOURCE_DIR";
  char path[] = "/tmp/l2dataXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "no temp file";
  FILE* f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string command = "protoc --decode=L2DataPB.L2DataMessage -I " +
                              enbtest::shellQuoted(std::string(source) + "/application/stacks/generic/rrc/proxies") +
                              " l2data.proto < " + enbtest::shellQuoted(path);
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, p) != nullptr) out += chunk;
    pclose(p);
  }
  std::remove(path);
  return out;
}

// ---- the layer-2 data message ----

TEST(RemoteL2DataMessage, TheExampleReportIsTheGolden31BytesAndProtocReadsThemAlike) {
  Owned<RemoteL2DataMessage> message(RemoteL2DataMessage::createMessage(kOriginator, exampleReport()));
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message->getTopicName(), "Topic_L2_DATA");
  ASSERT_EQ(serialized(*message), kGoldenCqi);

  const std::string decoded = protocDecode(bytesOf(kGoldenCqi));
  for (const char* line : {"type: CQI_REPORT_DATA_MESSAGE", "originator: \"abc\"", "numUes: 1", "crnti: 100",
                           "widebandCqi: 9", "cqiList: 7", "cqiList: 8", "cqiListSize: 2", "ri: 1",
                           "transmissionMode: 3", "edgeU: true"}) {
    EXPECT_NE(decoded.find(line), std::string::npos) << line << " in:\n" << decoded;
  }

  const std::string bytes = bytesOf(kGoldenCqi);
  Owned<RemoteL2DataMessage> back(RemoteL2DataMessage::deserialize(bytes.data(), bytes.size()));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->getOriginator(), "abc");
  const GBL::StackRrcUser_cqiReportValues expected = exampleReport();
  EXPECT_EQ(std::memcmp(back->cqiReport(), &expected, sizeof expected), 0);
}

TEST(RemoteL2DataMessage, OnlyCountedEntriesAndValuesTravelAndEdgeIsExactlyOne) {
  GBL::StackRrcUser_cqiReportValues r{};
  r.numUes = 64;
  for (int i = 0; i < 64; ++i) {
    r.report[i] = {static_cast<std::uint16_t>(i + 1), 5, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                   static_cast<std::uint32_t>(i % 17), 2, 3, static_cast<std::uint8_t>(i % 3)};
  }
  Owned<RemoteL2DataMessage> message(RemoteL2DataMessage::createMessage(kOriginator, r));
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  ASSERT_EQ(message->serialize(buffer, length), GBL::RESULT_SUCCESS);
  Owned<RemoteL2DataMessage> back(RemoteL2DataMessage::deserialize(reinterpret_cast<const char*>(buffer), length));
  GBL::poolFree(buffer);
  ASSERT_NE(back, nullptr);
  const GBL::StackRrcUser_cqiReportValues& got = *back->cqiReport();
  ASSERT_EQ(got.numUes, 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(got.report[i].crnti, i + 1);
    EXPECT_EQ(got.report[i].cqiListSize, static_cast<std::uint32_t>(i % 17));
    for (std::uint32_t j = 0; j < 16; ++j) EXPECT_EQ(got.report[i].cqiList[j], j < got.report[i].cqiListSize ? j + 1 : 0u);
    EXPECT_EQ(got.report[i].edgeU, i % 3 == 1 ? 1 : 0) << i;
  }
}

// ---- the remote RRC message ----

TEST(RemoteRrcMessage, TheGoldenMaskAndItsPackedFormGiveOneRecordAndItSerializesBack) {
  for (const char* form : {kGoldenMask, "08 01 1A 06 08 02 12 02 01 00"}) {
    const std::string bytes = bytesOf(form);
    Owned<RemoteRrcMessage> message(RemoteRrcMessage::deserialize(bytes.data(), bytes.size()));
    ASSERT_NE(message, nullptr) << form;
    GBL::StackRrcUser_subBandMask expected{};
    expected.numBands = 2;
    expected.mask[0] = 1;
    expected.numSubBands = 2;
    EXPECT_EQ(std::memcmp(message->getSubBandMask(), &expected, sizeof expected), 0) << form;
  }
  GBL::StackRrcUser_subBandMask mask{};
  mask.numBands = 2;
  mask.mask[0] = 7;  // any non-zero flag is true
  mask.mask[2] = 1;  // beyond numBands: not sent
  Owned<RemoteRrcMessage> message(RemoteRrcMessage::createMessage(mask));
  EXPECT_STREQ(message->getTopicName(), "Topic_RRC_REMOTE_MESSAGE");
  EXPECT_EQ(serialized(*message), kGoldenMask);
}

// ---- bad input: a clear error, nothing made, nothing sent ----

std::string l2(const std::function<void(L2DataPB::L2DataMessage&)>& change) {
  L2DataPB::L2DataMessage m;
  m.set_type(L2DataPB::CQI_REPORT_DATA_MESSAGE);
  m.set_originator("abc");
  auto* report = m.mutable_cqireport();
  report->set_numues(1);
  auto* e = report->add_report();
  for (auto setter : {&L2DataPB::L2DataCqiReportValuesElement::set_crnti, &L2DataPB::L2DataCqiReportValuesElement::set_widebandcqi,
                      &L2DataPB::L2DataCqiReportValuesElement::set_codeblockid, &L2DataPB::L2DataCqiReportValuesElement::set_ri,
                      &L2DataPB::L2DataCqiReportValuesElement::set_transmissionmode}) {
    (e->*setter)(1);
  }
  e->set_cqilistsize(0);
  e->set_edgeu(true);
  change(m);
  return m.SerializePartialAsString();
}

void addElements(L2DataPB::L2DataMessage& m, int n) {
  for (int i = 0; i < n; ++i) *m.mutable_cqireport()->add_report() = m.cqireport().report(0);
}

// Refused storage is told by the operation that asked for it: the factory for the message,
// the constructor for its copy, the accessor for a message left without one.
TEST(RemoteRrcMessage, TheFactoryAndTheConstructorTraceTheirEntryAndExit) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  GBL::StackRrcUser_subBandMask mask{};
  Owned<RemoteRrcMessage> message(RemoteRrcMessage::createMessage(mask));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(log.traces("STCK_CMN "), (std::vector<std::string>{
                                         "ENTER createMessage  subBandMask=P",
                                         "ENTER RemoteRrcMessage  subBandMask=P",
                                         "EXIT RemoteRrcMessage this = P, messageId = 1, m_subBandMask = P",
                                         "EXIT createMessage message=P",
                                     }));
}

TEST(RemoteMessages, RefusedStorageIsALineOfTheOperationThatAskedForIt) {
  struct Case {
    const char* name;
    std::size_t refused;
    std::function<void()> make;
    std::vector<std::string> lines;  // "|function|text"
  };
  const GBL::StackRrcUser_subBandMask mask{};
  const Case cases[] = {
      {"the remote RRC message", sizeof(RemoteRrcMessage),
       [&] { EXPECT_EQ(RemoteRrcMessage::createMessage(mask), nullptr); }, {"|createMessage|Can't create Message"}},
      {"the sub-band mask's copy", sizeof(GBL::StackRrcUser_subBandMask),
       [&] {
         Owned<RemoteRrcMessage> m(RemoteRrcMessage::createMessage(mask));
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->getSubBandMask(), nullptr);
       },
       {"|RemoteRrcMessage|Can't create Message", "|getSubBandMask|getSubBandMask called on wrong messageType(1)"}},
      {"the layer-2 data message", sizeof(RemoteL2DataMessage),
       [&] { EXPECT_EQ(RemoteL2DataMessage::createMessage(kOriginator, exampleReport()), nullptr); },
       {"|createMessage|Can't create Message"}},
      {"the CQI report's copy", sizeof(GBL::StackRrcUser_cqiReportValues),
       [&] {
         Owned<RemoteL2DataMessage> m(RemoteL2DataMessage::createMessage(kOriginator, exampleReport()));
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->cqiReport(), nullptr);
       },
       {"|RemoteL2DataMessage|Can't create Message", "|cqiReport|cqiReport called on wrong messageType(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enbtest::RefusingMemory memory(c.refused);
    GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
    enbtest::LogCapture log;
    c.make();
    for (const std::string& line : c.lines) EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  }
}

TEST(BadInput, ReceivedL2DataThatDoesNotFitIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"65 UEs", l2([](auto& m) { m.mutable_cqireport()->set_numues(65); addElements(m, 64); }), "CQI report of 65 UEs"},
      {"2 UEs, 1 element", l2([](auto& m) { m.mutable_cqireport()->set_numues(2); }), "CQI report of 2 UEs (1 carried"},
      {"17 values", l2([](auto& m) {
         auto* e = m.mutable_cqireport()->mutable_report(0);
         for (int j = 0; j < 17; ++j) e->add_cqilist(1);
         e->set_cqilistsize(17);
       }),
       "CQI element of 17 values"},
      {"3 values counted, 2 carried", l2([](auto& m) {
         auto* e = m.mutable_cqireport()->mutable_report(0);
         e->add_cqilist(1);
         e->add_cqilist(2);
         e->set_cqilistsize(3);
       }),
       "CQI element of 3 values (2 carried"},
      {"no originator", l2([](auto& m) { m.clear_originator(); }), "Could not parse RemoteL2DataMessage"},
      {"element without ri", l2([](auto& m) { m.mutable_cqireport()->mutable_report(0)->clear_ri(); }),
       "Could not parse RemoteL2DataMessage"},
  };
  for (const Case& c : cases) {
    enbtest::LogCapture log;
    EXPECT_EQ(RemoteL2DataMessage::deserialize(c.bytes.data(), c.bytes.size()), nullptr) << c.name;
    EXPECT_EQ(log.count(c.line), 1) << c.name;
  }
  EXPECT_EQ(RemoteL2DataMessage::deserialize("", 0), nullptr);
}

TEST(BadInput, RecordsOverCapacityAreNotSerialised) {
  GBL::StackRrcUser_cqiReportValues tooMany = exampleReport();
  tooMany.numUes = 65;
  GBL::StackRrcUser_cqiReportValues tooLong = exampleReport();
  tooLong.report[0].cqiListSize = 17;
  for (auto const& [record, line] : {std::pair{tooMany, "CQI report of 65 UEs"}, std::pair{tooLong, "with 17 values"}}) {
    enbtest::LogCapture log;
    Owned<RemoteL2DataMessage> message(RemoteL2DataMessage::createMessage(kOriginator, record));
    EXPECT_EQ(serialized(*message), "FAILED");
    EXPECT_EQ(log.count(line), 1) << line;
  }
  GBL::StackRrcUser_subBandMask mask{};
  mask.numBands = 14;
  Owned<RemoteRrcMessage> rrc(RemoteRrcMessage::createMessage(mask));
  EXPECT_EQ(serialized(*rrc), "FAILED");
  // An originator without room for its terminator leaves the message without payload.
  char longest[37];
  std::memset(longest, 'x', sizeof longest);
  enbtest::LogCapture log;
  Owned<RemoteL2DataMessage> cut(RemoteL2DataMessage::createMessage(longest, exampleReport()));
  EXPECT_EQ(log.count("could not do stringwrite"), 1);
  EXPECT_EQ(serialized(*cut), "FAILED");
  EXPECT_EQ(log.count("cqiReport called on wrong messageType(1)"), 1);
}

// Sub-band masks the parser and the hook refuse, with the line each gives.
struct BadMask {
  const char* name;
  const char* bytes;
  const char* parserLine;  // null: refused without a line of the parser
  const char* function;    // the function the line names
};
constexpr const char* kRecordStep = "localCreateSubBandMaskDataMessage";
const BadMask kBadMasks[] = {
    {"14 bands", "08 01 1A 04 08 0E 10 00", "to many subands in remote message", kRecordStep},
    {"4294967295 bands", "08 01 1A 08 08 FF FF FF FF 0F 10 00", "to many subands in remote message", kRecordStep},
    {"3 bands, 2 entries", "08 01 1A 06 08 03 10 01 10 00", "fewer mask entries than numBands", kRecordStep},
    {"no mask block", "08 01", nullptr, nullptr},
    {"no type", "1A 02 08 00", "Could not parse RemoteRrcMessage", "deserialize"},
    {"type 2", "08 02 1A 02 08 00", "Could not parse RemoteRrcMessage", "deserialize"},
    {"mask without numBands", "08 01 1A 02 10 01", "Could not parse RemoteRrcMessage", "deserialize"},
    {"truncated", "08 01 1A 06 08 02 10", "Could not parse RemoteRrcMessage", "deserialize"},
};

TEST(BadInput, MasksThatDoNotFitAreRefusedByParserAndHook) {
  for (const BadMask& c : kBadMasks) {
    const std::string bytes = bytesOf(c.bytes);
    enbtest::LogCapture log;
    EXPECT_EQ(RemoteRrcMessage::deserialize(bytes.data(), bytes.size()), nullptr) << c.name;
    if (c.parserLine != nullptr) {
      EXPECT_EQ(log.count(std::string("|") + c.function + "|" + c.parserLine), 1) << c.name << "\n" << log.text();
    } else {
      EXPECT_EQ(log.count("STCK_CMN |       |"), 0) << c.name << "\n" << log.text();
    }
  }
}

// ---- the remote RRC hook ----

class RecordingPeerMethod : public StackRrcUserPeerMethodProd {
 public:
  GBL::CmnResult getCqiReportValues(GBL::ChannelId_e from, GBL::StackRrcUser_cqiReportValues& values) override {
    froms.push_back(from);
    if (reports.empty()) return GBL::RESULT_FAILURE;
    values = reports.front();
    reports.erase(reports.begin());
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e, GBL::StackRrcUser_throughputValues&) override {
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult setSubBandMask(GBL::ChannelId_e from, GBL::StackRrcUser_subBandMask const& mask) override {
    froms.push_back(from);
    masks.push_back(mask);
    return GBL::RESULT_SUCCESS;
  }
  std::vector<GBL::ChannelId_e> froms;
  std::vector<GBL::StackRrcUser_subBandMask> masks;
  std::vector<GBL::StackRrcUser_cqiReportValues> reports;
};

TEST(RemoteRrcHook, HandsTheGoldenMaskToTheRrcUserAndNothingItRefuses) {
  RecordingPeerMethod peer;
  GBL::ScopedOverride use(StackRrcUserPeerMethodInterface::get(), peer);
  const std::string golden = bytesOf(kGoldenMask);
  {
    enbtest::LogCapture log;
    EXPECT_EQ(rrcRemoteMessageHandler("Topic_RRC_REMOTE_MESSAGE.x", golden.data(), golden.size()), GBL::RESULT_SUCCESS);
    EXPECT_EQ(log.count("sending subbandmask to stack!!"), 1);
  }
  ASSERT_EQ(peer.masks.size(), 1u);
  EXPECT_EQ(peer.froms[0], GBL::ChannelId_stacksRrc);
  EXPECT_EQ(peer.masks[0].numBands, 2u);
  EXPECT_EQ(peer.masks[0].numSubBands, 2);
  EXPECT_EQ(peer.masks[0].mask[0], 1);
  EXPECT_EQ(peer.masks[0].mask[1], 0);

  for (const BadMask& c : kBadMasks) {
    const std::string bytes = bytesOf(c.bytes);
    enbtest::LogCapture log;
    EXPECT_EQ(rrcRemoteMessageHandler("Topic_RRC_REMOTE_MESSAGE.x", bytes.data(), bytes.size()), GBL::RESULT_FAILURE)
        << c.name;
    EXPECT_EQ(log.count("sending subbandmask"), 0) << c.name;
    // The parser's reason, then the hook's one alert line.
    if (c.parserLine != nullptr) {
      EXPECT_EQ(log.count(c.parserLine), 1) << c.name << log.text();
    }
    EXPECT_EQ(log.count("|rrcRemoteMessageHandler|Could not deserialize RemoteRrcMessage"), 1) << c.name << log.text();
    EXPECT_EQ(log.count("user.alert"), 1) << c.name << log.text();
  }
  {
    enbtest::LogCapture log;  // an empty payload is not parsed at all
    EXPECT_EQ(rrcRemoteMessageHandler("Topic_RRC_REMOTE_MESSAGE.x", "", 0), GBL::RESULT_FAILURE);
    EXPECT_EQ(log.count("Could not parse RemoteRrcMessage"), 0) << log.text();
    EXPECT_EQ(log.count("|rrcRemoteMessageHandler|Could not deserialize RemoteRrcMessage"), 1) << log.text();
  }
  EXPECT_EQ(peer.masks.size(), 1u);
}

// ---- the CQI timer and tick ----

TEST(CqiTimer, ArmedOnceAsAOneSecondPeriodicTickFromChannel15) {
  apptest::FakeTimers refusing;
  refusing.refuseCreate = true;
  {
    GBL::ScopedOverride use(SysTimer::TimerInterface::get(), refusing);
    stackrrcInit(GBL::ChannelId_stacksRrc);
    EXPECT_EQ(stackrrcCqiTimerId(), SysTimer::kNoTimer);
  }
  apptest::FakeTimers timers;
  GBL::ScopedOverride use(SysTimer::TimerInterface::get(), timers);
  stackrrcInit(GBL::ChannelId_stacksRrc);
  ASSERT_EQ(timers.timers.size(), 1u);
  EXPECT_EQ(stackrrcCqiTimerId(), 0);
  EXPECT_TRUE(timers.timers[0].periodic);
  EXPECT_EQ(timers.timers[0].seconds, 1u);
  EXPECT_EQ(timers.timers[0].milliseconds, 0);
  GBL::OwnedMessage<GBL::Message> tick(timers.expire(0));
  auto* rrc = dynamic_cast<ScheduleRrcMessage*>(tick.get());
  ASSERT_NE(rrc, nullptr);
  EXPECT_EQ(rrc->getMessageId(), ScheduleRrcMessage::RRC_CQI_REPORT);
  EXPECT_EQ(rrc->getFromChannelId(), GBL::ChannelId_stacksRrc);
  stackrrcInit(GBL::ChannelId_stacksRrc);  // a second start arms nothing more
  EXPECT_EQ(timers.timers.size(), 1u);
  // The channel's cleanup takes its tick with it (a stopped reactor would refuse each one).
  stackrrcCleanup(GBL::ChannelId_stacksRrc);
  EXPECT_TRUE(timers.timers[0].destroyed);
  EXPECT_EQ(stackrrcCqiTimerId(), SysTimer::kNoTimer);
}

class FailingPublisher : public StackRRCUserPublisherBase {
 public:
  GBL::CmnResult publishCQIReport(GBL::StackRrcUser_cqiReportValues const&) override { return GBL::RESULT_FAILURE; }
};

void tick() { stackrrcHandler(ScheduleRrcMessage::createMessage(GBL::ChannelId_stacksRrc, ScheduleRrcMessage::RRC_CQI_REPORT)); }

TEST(CqiTick, AFailedReadOrPublicationIsLoggedForThatTickOnly) {
  RecordingPeerMethod peer;
  FailingPublisher publisher;
  GBL::ScopedOverride usePeer(StackRrcUserPeerMethodInterface::get(), peer);
  GBL::ScopedOverride usePublisher(StackRRCUserPublisherInterface::get(), publisher);
  enbtest::LogCapture log;
  tick();  // nothing queued: the read fails
  EXPECT_EQ(log.count("|stackrrcHandler|Failed to get CQI values"), 1);
  peer.reports.push_back(exampleReport());
  tick();
  EXPECT_EQ(log.count("|stackrrcHandler|Failed to publish cqiReport , nbr of ues in report = 1"), 1);
  EXPECT_EQ(peer.froms, (std::vector<GBL::ChannelId_e>{GBL::ChannelId_stacksRrc, GBL::ChannelId_stacksRrc}));
}

// A bootstrap service that has no instance to give.
class NoInstance : public Bootstrap::BootstrapBase {
 public:
  int getUInt16(const char*, std::uint16_t&) override { return 1; }
  int getString(const char*, char*, unsigned long) override { return 1; }
  int getInstanceFilter(char (&out)[Bootstrap::kInstanceBufferSize], const char*) override {
    out[0] = '\0';
    return 1;
  }
  int initialize() override { return 1; }
};

// A broker client other than the production one: it refuses every publication.
class RefusingBroker : public ProxyRPC::ProxyRPCBase {
 public:
  GBL::CmnResult subscribe(const char*, const char*, ProxyRPC::SubscriptionCallback) override {
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult publish(const char*, const char*, const char*, unsigned long) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult publish(GBL::RemoteMessage* message, const char*) override {
    GBL::RemoteMessage::destroyMessage(message);  // the client owns what it is handed
    return GBL::RESULT_FAILURE;
  }
};

// The publisher traces its entry and its result on each way out: no instance to originate
// the report, a publication the broker refuses (the way a sent report leaves is in the test
// below).
TEST(CqiPublisher, TracesItsEntryAndItsResultOnEveryWayOut) {
  RefusingBroker broker;
  GBL::ScopedOverride useBroker(ProxyRPC::ProxyRPCInterface::get(), static_cast<ProxyRPC::ProxyRPCBase&>(broker));
  const GBL::StackRrcUser_cqiReportValues report = exampleReport();
  const std::vector<std::string> expected = {"ENTER publishCQIReport cqiReportValues = P, numUes = 1",
                                             "EXIT publishCQIReport returnCode = 1"};
  {
    NoInstance none;
    GBL::ScopedOverride useBootstrap(Bootstrap::BootstrapInterface::get(), static_cast<Bootstrap::BootstrapBase&>(none));
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
    EXPECT_EQ(StackRRCUserPublisherInterface::get().getBase()->publishCQIReport(report), GBL::RESULT_FAILURE);
    EXPECT_EQ(log.count("|publishCQIReport|Could not get instanceId while publishing the CQI Report"), 1) << log.text();
    EXPECT_EQ(log.traces("STCK_RRC "), expected);
  }
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(StackRRCUserPublisherInterface::get().getBase()->publishCQIReport(report), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.traces("STCK_RRC "), expected);
}

TEST(CqiTick, PublishesOnTopicL2DataWithTheSubjectsInstanceAndNothingWithoutUes) {
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  ProxyRPC::ProxyRPCProd::Settings settings;
  settings.urlSource = &url;
  settings.instanceFilter = "enb-t22";
  ProxyRPC::ProxyRPCProd client(settings);
  GBL::ScopedOverride useClient(ProxyRPC::ProxyRPCInterface::get(), client);

  natsConnection* observer = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&observer, enbtest::sharedNats().url().c_str()), NATS_OK);
  natsSubscription* sub = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&sub, observer, "Topic_L2_DATA.>"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(observer), NATS_OK);

  RecordingPeerMethod peer;
  GBL::ScopedOverride usePeer(StackRrcUserPeerMethodInterface::get(), peer);
  peer.reports.push_back(GBL::StackRrcUser_cqiReportValues{});  // no UE: nothing published
  peer.reports.push_back(exampleReport());
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  tick();
  tick();
  std::vector<std::string> published;
  for (const std::string& t : log.traces("STCK_RRC ")) {
    if (t.find(" publishCQIReport ") != std::string::npos) published.push_back(t);
  }
  EXPECT_EQ(published, (std::vector<std::string>{"ENTER publishCQIReport cqiReportValues = P, numUes = 1",
                                                 "EXIT publishCQIReport returnCode = 0"}));
  // A marker after the ticks on the client's own connection: whatever they published arrives first.
  ASSERT_EQ(client.publish("Topic_L2_DATA", ".enb-t22", "marker", 6), GBL::RESULT_SUCCESS);

  std::vector<std::string> seen;
  natsMsg* msg = nullptr;
  while (natsSubscription_NextMsg(&msg, sub, 10000) == NATS_OK) {
    EXPECT_STREQ(natsMsg_GetSubject(msg), "Topic_L2_DATA.enb-t22");
    seen.emplace_back(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
    if (seen.back() == "marker") break;
  }
  natsSubscription_Destroy(sub);
  natsConnection_Destroy(observer);
  ASSERT_EQ(seen.size(), 2u);
  Owned<RemoteL2DataMessage> report(RemoteL2DataMessage::deserialize(seen[0].data(), seen[0].size()));
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(report->getOriginator(), "enb-t22");
  const GBL::StackRrcUser_cqiReportValues expected = exampleReport();
  EXPECT_EQ(std::memcmp(report->cqiReport(), &expected, sizeof expected), 0);
}

}  // namespace
