// The layer-2 statistics remote message and publisher: what goes on the wire checked by
// protoc (decoding with the schema, and encoding a text message independently), the
// receiving side's parsing, and publications seen by a raw NATS subscriber.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/generic/stats/L2Stats.h"
#include "application/stacks/generic/stats/tests/RawNatsSubscriber.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/message/GblMessage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

using L2Stats::RemoteL2StatsMessage;
using L2Stats::UeList;

// Initialized before main, so the servers environment is registered by the time gtest runs the
// tests. PublisherTest takes its broker's address from enbtest::sharedNats().
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);

// ENB_SOURCE_DIR must be set in the environment: std::string cannot be built from the null pointer
// that getenv gives for a name that is not set.
std::string schemaDir() { return std::string(std::getenv("ENB_SOURCE_DIR")) + "/application/stacks/generic/stats/proxies"; }

// popen connects only one direction, so the input goes into a temporary file that the shell feeds
// to the command, while the pipe carries the output back. An empty result may mean that no
// temporary file or pipe could be made, or that the command printed nothing.
std::string run(std::string const& command, std::string const& input) {
  char inPath[] = "/tmp/l2stats-in-XXXXXX";
  int fd = ::mkstemp(inPath);
  if (fd < 0) return "";
  (void)::write(fd, input.data(), input.size());
  ::close(fd);
  // The command's error output is dropped, so protoc's warnings about deliberately incomplete
  // messages stay out of the test output.
  std::string full = command + " < " + enbtest::shellQuoted(inPath) + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(full.c_str(), "r")) {
    char buf[4096];
    // Appending with the length n keeps NUL bytes, which are ordinary content in an encoded
    // message. A read of 0 ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  ::unlink(inPath);
  return out;
}

// protoc's text form of serialized L2StatsMessage bytes.
std::string decode(std::string const& bytes) {
  return run("protoc --proto_path=" + enbtest::shellQuoted(schemaDir()) + " --decode=L2StatsPB.L2StatsMessage l2stats.proto", bytes);
}
// Text may leave fields out: protoc then only warns and still writes what it was given, which the
// tests of incomplete messages use.
std::string encode(std::string const& text) {
  return run("protoc --proto_path=" + enbtest::shellQuoted(schemaDir()) + " --encode=L2StatsPB.L2StatsMessage l2stats.proto", text);
}

// The zero fill comes first and the copy stops one byte short of the end, so the result is
// NUL-terminated for any text; a longer one is cut to kOriginatorSize - 1 characters.
void originatorOf(std::string const& text, char (&out)[L2Stats::kOriginatorSize]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, text.data(), std::min<std::size_t>(text.size(), sizeof out - 1));
}

// Each call wipes and returns the same static list, so a reference from an earlier call sees the
// new contents: finish with one list before asking for the next. The mark in record 0 is what
// makes the list empty, because a zeroed record has ueIdx 0, which counts as a UE.
UeList& emptyList() {
  static UeList list;
  std::memset(list, 0, sizeof list);
  list[0].ueIdx = L2Stats::kEndOfList;
  return list;
}

// The buffer that serialize hands out belongs to the caller, so it is copied and then given back
// to the pool. The text returned on failure makes a comparison with expected bytes fail visibly.
std::string serialized(RemoteL2StatsMessage& message) {
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (message.serialize(buffer, length) != GBL::RESULT_SUCCESS) return "<failed>";
  std::string bytes(reinterpret_cast<char*>(buffer), length);
  GBL::poolFree(buffer);
  return bytes;
}

// Takes the sender's whole path: create the message, serialize it, copy the bytes out, and only
// then destroy it.
std::string serialized(std::string const& originator, UeList const& list) {
  char o[L2Stats::kOriginatorSize];
  originatorOf(originator, o);
  RemoteL2StatsMessage* message = RemoteL2StatsMessage::createMessage(o, list);
  std::string bytes = serialized(*message);
  GBL::RemoteMessage::destroyMessage(message);
  return bytes;
}

// Turns two log components off for each test. Tests that look at log lines enable LOG_STCK_CMN
// again through their own LogCapture.
class L2StatsTest : public ::testing::Test {
 protected:
  L2StatsTest() {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    log->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_OFF);
    log->setLogLevel(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_OFF);
  }
};

// Index 0 stands in the middle of the report on purpose: it is a UE like the others, and only
// kEndOfList ends the list.
TEST_F(L2StatsTest, TheReportCarriesTheUesBeforeTheFirstEndMarkInOrder) {
  UeList& list = emptyList();
  // The initializers run ueIdx, crnti, dlThroughput, ulThroughput, dlBler, ulBler, while the
  // decoded text shows crnti last. So 65535 appears at the end of the first report and 1 as its
  // dlThroughput.
  list[0] = {254, 65535, 1, 2, 3, 4};
  list[1] = {0, 17, 5, 6, 7, 8};
  list[2] = {63, 18, 9, 10, 11, 12};
  // Filling record 0 overwrote the mark set by emptyList, so a new one is needed; without it the
  // zeroed record 3 would be carried as UE 0.
  list[3].ueIdx = L2Stats::kEndOfList;
  list[4] = {1, 99, 99, 99, 99, 99};  // after the end mark: not carried
  EXPECT_EQ(
      "type: L2_STATS_UE_REPORT_MESSAGE\n"
      "originator: \"enb-7\"\n"
      "l2StatsReport {\n"
      "  numUes: 3\n"
      "  report {\n    ueIdx: 254\n    dlThroughput: 1\n    ulThroughput: 2\n    dlBler: 3\n    ulBler: 4\n    crnti: 65535\n  }\n"
      "  report {\n    ueIdx: 0\n    dlThroughput: 5\n    ulThroughput: 6\n    dlBler: 7\n    ulBler: 8\n    crnti: 17\n  }\n"
      "  report {\n    ueIdx: 63\n    dlThroughput: 9\n    ulThroughput: 10\n    dlBler: 11\n    ulBler: 12\n    crnti: 18\n  }\n"
      "}\n",
      decode(serialized("enb-7", list)));
}

// Comparing bytes is stricter than comparing decoded text: it also fixes the order of the fields
// and the form of each number on the wire. The originator has 36 characters.
TEST_F(L2StatsTest, OurBytesEqualProtocsEncodingOfTheSameReport) {
  UeList& list = emptyList();
  list[0] = {3, 4660, 250000, 64000, 250000, 125000};
  list[1].ueIdx = L2Stats::kEndOfList;
  std::string text =
      "type: L2_STATS_UE_REPORT_MESSAGE originator: \"0123456789abcdef0123456789abcdef0123\" "
      "l2StatsReport { numUes: 1 report { ueIdx: 3 dlThroughput: 250000 ulThroughput: 64000 dlBler: 250000 "
      "ulBler: 125000 crnti: 4660 } }";
  EXPECT_EQ(encode(text), serialized("0123456789abcdef0123456789abcdef0123", list));
}

TEST_F(L2StatsTest, ListsWithoutUesOrWithoutEndMark) {
  // A list without UEs still gives a report, with its count of 0 written out rather than left off.
  EXPECT_EQ("type: L2_STATS_UE_REPORT_MESSAGE\noriginator: \"x\"\nl2StatsReport {\n  numUes: 0\n}\n",
            decode(serialized("x", emptyList())));
  UeList& full = emptyList();
  // Every record is overwritten, the mark in record 0 included, so only the size of the list can
  // end it. Indexes 0 to 64 give the 65 UEs expected below.
  for (unsigned i = 0; i < L2Stats::kUeListSize; ++i) full[i] = {static_cast<std::uint8_t>(i), 1, 0, 0, 0, 0};
  std::string text = decode(serialized("x", full));
  EXPECT_NE(std::string::npos, text.find("numUes: 65\n"));
  EXPECT_NE(std::string::npos, text.find("ueIdx: 64\n"));
}

TEST_F(L2StatsTest, TheReceivingSideGetsBackTheOriginatorAndTheRecordsUpToTheEndMark) {
  UeList& list = emptyList();
  // Each field has a different value, so two fields exchanged on the way out or back would show.
  list[0] = {7, 70, 700, 7000, 70000, 700000};
  list[1].ueIdx = L2Stats::kEndOfList;
  // Not zero, so that the zero found in record 2 after the round trip proves this record was left
  // behind.
  list[2] = {9, 9, 9, 9, 9, 9};
  std::string uuid = "123e4567-e89b-12d3-a456-426614174000";  // 36 characters, carried whole
  std::string bytes = serialized(uuid, list);
  RemoteL2StatsMessage* back = RemoteL2StatsMessage::deserialize(bytes.data(), bytes.size());
  // ASSERT ends the test here on null, before the pointer is used below.
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(uuid, back->getOriginator());
  EXPECT_EQ(1u, back->getMessageType());
  L2Stats::_L2SingleUeStats const* ues = back->getL2UeStats();
  EXPECT_EQ(7, ues[0].ueIdx);
  EXPECT_EQ(70, ues[0].crnti);
  EXPECT_EQ(700u, ues[0].dlThroughput);
  EXPECT_EQ(7000u, ues[0].ulThroughput);
  EXPECT_EQ(70000u, ues[0].dlBler);
  EXPECT_EQ(700000u, ues[0].ulBler);
  EXPECT_EQ(L2Stats::kEndOfList, ues[1].ueIdx);
  EXPECT_EQ(0, ues[2].ueIdx);  // past the end mark: zero
  GBL::RemoteMessage::destroyMessage(back);
}

// The announced count is not believed by itself. A count of 9 with one element gives one UE and
// then an end mark; 70 elements fill the 65 records and leave no room for a mark.
TEST_F(L2StatsTest, ReceivedCountsAreBoundedByTheElementsPresentAndByTheList) {
  struct Case {
    std::string text;
    unsigned ues;
    bool endMark;
  };
  std::string many;
  for (int i = 0; i < 70; ++i) {
    many += " report { ueIdx: " + std::to_string(i) + " dlThroughput: 0 ulThroughput: 0 dlBler: 0 ulBler: 0 crnti: 1 }";
  }
  const Case cases[] = {
      {"type: L2_STATS_UE_REPORT_MESSAGE originator: \"a\" l2StatsReport { numUes: 9 report { ueIdx: 4 "
       "dlThroughput: 0 ulThroughput: 0 dlBler: 0 ulBler: 0 crnti: 70000 } }",
       1, true},
      {"type: L2_STATS_UE_REPORT_MESSAGE originator: \"a\" l2StatsReport { numUes: 70" + many + " }", 65, false},
  };
  for (auto const& c : cases) {
    std::string bytes = encode(c.text);
    RemoteL2StatsMessage* back = RemoteL2StatsMessage::deserialize(bytes.data(), bytes.size());
    ASSERT_NE(nullptr, back) << c.text;
    L2Stats::_L2SingleUeStats const* ues = back->getL2UeStats();
    for (unsigned i = 0; i < c.ues; ++i) {
      EXPECT_NE(L2Stats::kEndOfList, ues[i].ueIdx) << i;
    }
    // With 65 UEs, ues[65] would lie past the end of the list, so the mark is looked for only
    // where one must exist.
    if (c.endMark) {
      EXPECT_EQ(L2Stats::kEndOfList, ues[c.ues].ueIdx);
    }
    if (c.ues == 1) {
      // 70000 - 65536 = 4464 is the value that remains.
      EXPECT_EQ(static_cast<std::uint16_t>(70000), ues[0].crnti);  // narrowed to 16 bits
    }
    GBL::RemoteMessage::destroyMessage(back);
  }
}

TEST_F(L2StatsTest, UnusableReceivedBytesGiveNoMessage) {
  EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize(nullptr, 4));
  EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize("x", 0));
  EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize("\x08\x01", 2));  // originator missing
  std::string noReport = encode("type: L2_STATS_UE_REPORT_MESSAGE originator: \"a\"");
  // Type and originator are present here, so it is the absent report alone that makes deserialize
  // give null.
  EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize(noReport.data(), noReport.size()));
  std::string otherType = encode("type: L2_STATS_UE_REPORT_MESSAGE originator: \"a\" l2StatsReport { numUes: 0 }");
  // Byte 0 is the tag of field 1 and byte 1 its value. Changing one byte works because type is
  // written first and its value 1 takes a single varint byte.
  otherType[1] = 2;  // field 1 (varint) = 2: not a declared type
  EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize(otherType.data(), otherType.size()));
}

// Bytes of another message type do not parse (the schema's one type is required), so they are
// refused with the parse line, as bytes that are no message at all.
TEST_F(L2StatsTest, AnotherMessageTypeIsRefusedAsUnparsable) {
  enbtest::LogCapture log;
  // Needed because the fixture's constructor has switched this component off.
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_INFO);
  std::string const good = encode("type: L2_STATS_UE_REPORT_MESSAGE originator: \"a\" l2StatsReport { numUes: 0 }");
  // Each value is a one-byte varint, 0x7f being the largest, so replacing the byte leaves the rest
  // of the message in place and the length unchanged.
  for (char type : {'\x00', '\x02', '\x7f'}) {
    std::string other = good;
    other[1] = type;  // field 1 (varint): an undeclared type
    // Emptied on each pass, so that the count of 1 below belongs to this type alone.
    log.clear();
    EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize(other.data(), other.size())) << int(type);
    EXPECT_EQ(1, log.count("|deserialize|Could not parse RemoteL2StatsMessage")) << int(type) << "\n" << log.text();
  }
  // The unchanged bytes still parse, which ties the refusals above to the type byte.
  RemoteL2StatsMessage* back = RemoteL2StatsMessage::deserialize(good.data(), good.size());
  EXPECT_NE(nullptr, back);
  GBL::RemoteMessage::destroyMessage(back);
}

// The list copy fails: the message exists without content and serializes to nothing.
class FailListCopy final : public SysMemory::MemoryBase {
 public:
  void* poolAlloc(std::size_t size) override {
    // The list copy is recognized by its size alone. Other sizes go to implementation() and
    // succeed, so the message object itself can still be created.
    if (size == sizeof(UeList)) return nullptr;
    return SysMemory::MemoryInterface::implementation().poolAlloc(size);
  }
  // Memory is released to the same place it was taken from, so a message created under this
  // override can be destroyed after the override has ended.
  void poolFree(void* mem) override { SysMemory::MemoryInterface::implementation().poolFree(mem); }
  std::uint32_t poolCount() override { return SysMemory::MemoryInterface::implementation().poolCount(); }
};

TEST_F(L2StatsTest, AMessageWhoseListCopyFailedSerializesToNothing) {
  FailListCopy failing;
  RemoteL2StatsMessage* message;
  {
    // The override lasts for this block only: creation meets the failing allocator, while
    // serialize and destroyMessage below run with the usual one. The failing object is declared
    // outside the block so that it outlives the override.
    GBL::ScopedOverride memory(SysMemory::MemoryInterface::get(), failing);
    char o[L2Stats::kOriginatorSize] = "a";
    message = RemoteL2StatsMessage::createMessage(o, emptyList());
  }
  ASSERT_NE(nullptr, message);
  EXPECT_EQ(0u, message->getMessageType());
  EXPECT_EQ(nullptr, message->getL2UeStats());
  // Neither null nor zero, so the checks below prove that a failed serialize resets both outputs.
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  unsigned long length = 9;
  EXPECT_EQ(GBL::RESULT_FAILURE, message->serialize(buffer, length));
  EXPECT_EQ(nullptr, buffer);
  EXPECT_EQ(0u, length);
  GBL::RemoteMessage::destroyMessage(message);
}

// The constructor, createMessage and deserialize trace their entry and exit, whichever way
// they leave; the constructor's exit names the message type and the list copy.
TEST_F(L2StatsTest, TheFactoriesAndTheConstructorTraceTheirEntryAndExit) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  std::string bytes = serialized("a", emptyList());
  // Building the bytes above traced a createMessage of its own; those lines are dropped so that
  // the expected list starts with deserialize.
  log.clear();
  RemoteL2StatsMessage* message = RemoteL2StatsMessage::deserialize(bytes.data(), bytes.size());
  ASSERT_NE(nullptr, message);
  GBL::RemoteMessage::destroyMessage(message);
  EXPECT_EQ(nullptr, RemoteL2StatsMessage::deserialize("x", 0));
  {
    FailListCopy failing;
    GBL::ScopedOverride memory(SysMemory::MemoryInterface::get(), failing);
    char o[L2Stats::kOriginatorSize] = "a";
    message = RemoteL2StatsMessage::createMessage(o, emptyList());
  }
  GBL::RemoteMessage::destroyMessage(message);
  const std::string length = std::to_string(bytes.size());
  // The first six lines are nested: deserialize calls createMessage, which calls the constructor.
  // The next two leave early on the zero length without reaching the factory. The last four show
  // createMessage returning a message although the list copy failed. Addresses appear as P and
  // null as (nil), so the text is the same on every run.
  EXPECT_EQ(log.traces("STCK_CMN "),
            (std::vector<std::string>{
                "ENTER deserialize data = P, length = " + length,
                "ENTER createMessage originator = a, l2UeStats = P",
                "ENTER RemoteL2StatsMessage originator = a, l2UeStats = P",
                "EXIT RemoteL2StatsMessage messageType = 1, m_l2UeStats = P",
                "EXIT createMessage message = P",
                "EXIT deserialize message = P",
                "ENTER deserialize data = P, length = 0",
                "EXIT deserialize message = (nil)",
                "ENTER createMessage originator = a, l2UeStats = P",
                "ENTER RemoteL2StatsMessage originator = a, l2UeStats = P",
                "EXIT RemoteL2StatsMessage messageType = 0, m_l2UeStats = (nil)",
                "EXIT createMessage message = P",
            }));
}

// The publisher against a real broker, watched by a raw subscriber.
class PublisherTest : public L2StatsTest {
 protected:
  // Members are built before this body runs, so root already exists when the file is written.
  PublisherTest() { root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: enb-stats-test\n"); }
  GBL::CmnResult publish(UeList const& list) {
    return L2Stats::L2StatsPublisherInterface::get().getBase()->publishL2UeStats(list);
  }
  enbtest::TempRoot root;
  // Must be declared before useUrl, which refers to it: members are destroyed in reverse order, so
  // the override ends before the object it points to.
  ProxyRPC::BrokerUrlFixed url{enbtest::sharedNats().url()};
  GBL::ScopedOverride useUrl{ProxyRPC::BrokerUrlInterface::get(), url};
};

TEST_F(PublisherTest, PublishesOnTheInstancesSubjectWithTheInstanceAsOriginator) {
  l2statstest::RawNatsSubscriber watcher;
  // Subscribing comes before the first publication, because core NATS does not keep messages for
  // later subscribers. The ending > matches whatever instance follows the base subject.
  ASSERT_TRUE(watcher.subscribe(enbtest::sharedNats().host(), enbtest::sharedNats().port(), "Topic_L2_STATS.>", "test",
                                enbtest::sharedNats().password("test")));
  char instance[Bootstrap::kInstanceBufferSize] = {};
  // The instance is asked for rather than written as a literal, so the checks hold for whichever
  // one this process loaded when its settings were first read.
  ASSERT_EQ(0, Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(instance, nullptr));

  UeList& all = emptyList();
  // emptyList marks record 0 only; marking the others too leaves no used record anywhere, the case
  // in which nothing is sent.
  for (auto& ue : all) ue.ueIdx = L2Stats::kEndOfList;
  EXPECT_EQ(GBL::RESULT_SUCCESS, publish(all));  // nothing to publish

  UeList& late = emptyList();
  // Record 0 keeps the mark from emptyList. The later record is enough to cause a publication, but
  // the report stops at the first mark and so carries 0 UEs.
  late[1] = {0, 5, 0, 0, 0, 0};  // an end mark first, a used record later: published, empty
  EXPECT_EQ(GBL::RESULT_SUCCESS, publish(late));
  UeList& two = emptyList();
  two[0] = {1, 11, 0, 0, 0, 0};
  two[1] = {2, 12, 0, 0, 0, 0};
  two[2].ueIdx = L2Stats::kEndOfList;
  EXPECT_EQ(GBL::RESULT_SUCCESS, publish(two));

  // Three calls succeed but two messages are expected.
  ASSERT_TRUE(watcher.waitFor(2, std::chrono::seconds(10)));
  auto got = watcher.messages();
  ASSERT_EQ(2u, got.size());
  for (auto const& m : got) EXPECT_EQ(std::string("Topic_L2_STATS.") + instance, m.subject);
  EXPECT_EQ("type: L2_STATS_UE_REPORT_MESSAGE\noriginator: \"" + std::string(instance) +
                "\"\nl2StatsReport {\n  numUes: 0\n}\n",
            decode(got[0].payload));
  // This also shows that the first list was not sent: otherwise the empty report of the second
  // would stand here, and no count of 2 would be found.
  EXPECT_NE(std::string::npos, decode(got[1].payload).find("numUes: 2\n"));
  // Repeated calls of get() must give the same object.
  EXPECT_EQ(&L2Stats::L2StatsPublisherInterface::get(), &L2Stats::L2StatsPublisherInterface::get());
}

}  // namespace
