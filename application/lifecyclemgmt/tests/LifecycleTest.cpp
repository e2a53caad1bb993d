// Lifecycle management: the remote message's wire form and its refusals, the handler table
// and the lifecycle channel, and reboot and reconfiguration notices between two processes
// through a real nats-server (the reboot itself replaced by a recorder).

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/lifecyclemgmt/LCMRemoteMessage.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/lifecyclemgmt/proxies/lifecyclemgmt.pb.h"
#include "application/networkbuffer/tests/LogCapture.h"
#include "application/proxy/tests/RecordingBroker.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/schedule/Schedule.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using LifecycleMgmt::LCMMessage;
using LifecycleMgmt::LCMRemoteMessage;

// The initialiser runs before the tests start, which is when the environment with the nats-server
// has to be registered. The pointer itself isn't used again.
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);

// Writes bytes as uppercase pairs with single spaces between them, so an encoded message can be
// compared as text. No bytes give an empty string.
std::string hex(const unsigned char* bytes, unsigned long length) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned long i = 0; i < length; ++i) {
    if (!out.empty()) out += ' ';
    // The high half of the byte comes first: 0x5A gives digits[5] and digits[10], hence "5A".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// snprintf cuts a path that doesn't fit and always terminates it, so this helper can't produce an
// oversized path. The refusal cases build theirs with peerMessageBytes instead.
LifecycleMgmt::_ReconfiguratonRequest pathRequest(std::string const& path) {
  LifecycleMgmt::_ReconfiguratonRequest request{};
  std::snprintf(request.xPath, sizeof(request.xPath), "%s", path.c_str());
  return request;
}

// Builds wire bytes directly, past the checks of LCMRemoteMessage: the type needn't match the
// request, and both requests or neither may be present. A null path leaves the reconfiguration
// request out.
std::string peerMessageBytes(std::uint32_t type, std::uint32_t channel, bool reboot, const std::string* path) {
  LifecycleMgmtPB::LCM_PeerMessage message;
  message.set_messagetype(type);
  message.set_fromchannelid(channel);
  if (reboot) message.mutable_rebootrequest();
  if (path != nullptr) message.mutable_reconfigurerequest()->set_xpath(*path);
  // The partial form doesn't insist on required fields, so an incomplete mix would still be
  // encoded.
  return message.SerializePartialAsString();
}

// ---- Remote messages --------------------------------------------------------------------

TEST(LifecycleRemoteMessage, EncodesTheKnownBytesAndParsesThemBack) {
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  // Messages, payload copies and encoded buffers come from this pool, so the same count at the end
  // shows that everything was given back.
  std::uint32_t blocks = memory->poolCount();
  LCMRemoteMessage* reboot = LCMRemoteMessage::createMessage(GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::_RebootRequest{});
  ASSERT_NE(reboot, nullptr);
  EXPECT_STREQ(reboot->getTopicName(), "Topic_LIFECYCLEMANAGEMENT");
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  ASSERT_EQ(reboot->serialize(buffer, length), GBL::RESULT_SUCCESS);
  // Field 1 holds type 1, field 2 holds channel 39 (hex 27), and field 10 is the reboot request
  // with length 0, present although empty.
  EXPECT_EQ(hex(buffer, length), "08 01 10 27 52 00");
  LCMRemoteMessage* parsed = LCMRemoteMessage::deserialize(reinterpret_cast<char*>(buffer), length);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->getMessageType(), 1u);
  EXPECT_EQ(parsed->getFromChannelId(), GBL::ChannelId_lifecycleMgmt);
  // The buffer from serialize belongs to the caller, and the parsed message doesn't refer to it.
  memory->poolFree(buffer);
  GBL::RemoteMessage::destroyMessage(parsed);
  GBL::RemoteMessage::destroyMessage(reboot);

  LCMRemoteMessage* reconfigure = LCMRemoteMessage::createMessage(GBL::ChannelId_lifecycleMgmt, pathRequest("/enb/cell"));
  ASSERT_EQ(reconfigure->serialize(buffer, length), GBL::RESULT_SUCCESS);
  // Type 2 and channel 39 again, then field 11 with 11 bytes: its own field 1, a length of 9 and
  // the nine characters of "/enb/cell".
  EXPECT_EQ(hex(buffer, length), "08 02 10 27 5A 0B 0A 09 2F 65 6E 62 2F 63 65 6C 6C");
  memory->poolFree(buffer);
  nbtest::LogCapture log;
  // Asking for the other kind gives null and names the type the message really has.
  EXPECT_EQ(reconfigure->rebootRequest(), nullptr);
  EXPECT_EQ(log.count("rebootRequest called on wrong messageType(2)"), 1);
  GBL::RemoteMessage::destroyMessage(reconfigure);
  EXPECT_EQ(memory->poolCount(), blocks);
}

// Two overloads under one name let madeWithoutKind work for both message classes, which are
// destroyed through different bases.
void release(LCMMessage* message) { GBL::Message::destroyMessage(message); }
void release(LCMRemoteMessage* message) { GBL::RemoteMessage::destroyMessage(message); }

// True when a message came back without a kind (its payload could not be copied); releases it.
template <class Message>
bool madeWithoutKind(Message* message) {
  // The type is read before the release, since the message is gone afterwards.
  const bool kindless = message != nullptr && message->getMessageType() == 0;
  release(message);
  return kindless;
}

// Creating a message takes two allocations, the message and its payload copy. The cases refuse one
// or the other and check which function name the error line carries: createMessage for the
// message, the constructor for the payload.
TEST(LifecycleMessages, WithoutMemoryTheOperationThatAllocatesReportsIt) {
  using LifecycleMgmt::_RebootRequest;
  using LifecycleMgmt::_ReconfiguratonRequest;
  const auto kChannel = GBL::ChannelId_lifecycleMgmt;
  struct {
    const char* name;
    std::size_t refused;                 // the block size the memory service refuses
    std::function<bool()> create;        // true when a message came back (it is released)
    std::vector<const char*> lines;      // each written once, "<function>|<text>"
  } cases[] = {
      {"lifecycle message", sizeof(LCMMessage),
       [&] { return LCMMessage::createMessage(kChannel, _RebootRequest{}) != nullptr; },
       {"|createMessage|Can't create Message"}},
      {"remote message", sizeof(LCMRemoteMessage),
       [&] { return LCMRemoteMessage::createMessage(kChannel, _RebootRequest{}) != nullptr; },
       {"|createMessage|fromChannelId=39, rebootReq=", "|createMessage|Can't create Message",
        "|createMessage|message=(nil)"}},
      {"path of a lifecycle message", sizeof(_ReconfiguratonRequest),
       [&] { return madeWithoutKind(LCMMessage::createMessage(kChannel, pathRequest("/enb"))); },
       {"|LCMMessage|Can't create Message"}},
      {"path of a remote message", sizeof(_ReconfiguratonRequest),
       [&] { return madeWithoutKind(LCMRemoteMessage::createMessage(kChannel, pathRequest("/enb"))); },
       {"|LCMRemoteMessage|Can't create Message", "|createMessage|fromChannelId=39, reconfigureReq=",
        "|createMessage|message="}},
  };
  auto* logging = LoggingUtils::LoggingUtilsInterface::get().getBase();
  const auto savedLevel = logging->getLogLevel(LoggingUtils::LOG_APPL_LCM);
  // The entry and exit lines are debug lines, so the level has to be lowered to debug for the
  // capture to see them; the saved level is put back after the loop.
  logging->setLogLevel(LoggingUtils::LOG_APPL_LCM, LoggingUtils::LEVEL_DEBUG);  // the entry and exit lines too
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal goes by block size, so refusing the size of the path request lets the message
    // itself be allocated.
    enbtest::RefusingMemory memory(c.refused);
    nbtest::LogCapture log;
    bool created = false;
    {
      // The override covers creation and release together, so a message that did come back is
      // returned to the memory service it came from. The log is checked after the real service is
      // back.
      GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
      created = c.create();
    }
    EXPECT_EQ(created, c.refused == sizeof(_ReconfiguratonRequest));  // a payload failure still gives a message
    // A count of exactly one also catches the same failure being reported twice, once by the
    // constructor and once by createMessage.
    for (const char* line : c.lines) EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  }
  logging->setLogLevel(LoggingUtils::LOG_APPL_LCM, savedLevel);
}

// Feeds deserialize one row per refusal, next to rows that must still pass, such as an extra field
// that the parser doesn't know. Rows with two faults at once pin the order of the checks: type,
// missing request and path are judged before the sender channel.
TEST(LifecycleRemoteMessage, RefusesWhatAPeerMustNotSend) {
  // 255 characters is the longest path that leaves room for the terminator in xPath; the next
  // string is one too long.
  std::string path255(255, 'p');
  std::string path256(256, 'p');
  // The explicit length keeps the NUL and the "b"; without it the string would end after "a".
  std::string withNul("a\0b", 3);
  struct {
    const char* name;
    std::string bytes;
    bool accepted;
    const char* logged;  // null: nothing
    // The default lets rows that have no forbidden line leave this member out.
    const char* notLogged = nullptr;  // a line the case must not write
  } cases[] = {
      {"path of 255 characters", peerMessageBytes(2, 39, false, &path255), true, nullptr},
      {"path of 256 characters", peerMessageBytes(2, 39, false, &path256), false,
       "Failed to get xpath from peer message"},
      {"path with a NUL", peerMessageBytes(2, 39, false, &withNul), false, "Failed to get xpath from peer message"},
      {"reboot without its request", peerMessageBytes(1, 39, false, nullptr), false, nullptr},
      {"reconfiguration without its request", peerMessageBytes(2, 39, false, nullptr), false, nullptr},
      {"type 3", peerMessageBytes(3, 39, true, nullptr), false, "Unrecognized/unsupported LCMPeerr msg type"},
      {"channel 0", peerMessageBytes(1, 0, true, nullptr), true, nullptr},
      {"channel 40", peerMessageBytes(1, 40, true, nullptr), false, "Refusing lifecycle message from unknown channel 40"},
      {"channel 4294967295", peerMessageBytes(1, 4294967295u, true, nullptr), false, "unknown channel"},
      {"reconfiguration from channel 40", peerMessageBytes(2, 40, false, &path255), false,
       "Refusing lifecycle message from unknown channel 40"},
      {"type 3 from channel 40", peerMessageBytes(3, 40, true, nullptr), false,
       "Unrecognized/unsupported LCMPeerr msg type", "unknown channel"},
      {"reboot without its request from channel 40", peerMessageBytes(1, 40, false, nullptr), false, nullptr,
       "unknown channel"},
      {"path of 256 characters from channel 40", peerMessageBytes(2, 40, false, &path256), false,
       "Failed to get xpath from peer message", "unknown channel"},
      {"both requests, reboot named", peerMessageBytes(1, 39, true, &path255), true, nullptr},
      {"no sender channel", std::string("\x08\x01\x52\x00", 4), false, "Could not parse RemoteORANMessage"},
      {"reconfigure without xPath", std::string("\x08\x02\x10\x27\x5A\x00", 6), false,
       "Could not parse RemoteORANMessage"},
      {"truncated", std::string("\x08\x02\x10\x27\x5A\x05\x0A\x09", 8), false, "Could not parse RemoteORANMessage"},
      {"unknown field", peerMessageBytes(1, 39, true, nullptr) + std::string("\x18\x05", 2), true, nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for every row, so the counts below belong to that row alone.
    nbtest::LogCapture log;
    LCMRemoteMessage* message = LCMRemoteMessage::deserialize(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(message != nullptr, c.accepted);
    if (c.logged != nullptr) {
      EXPECT_EQ(log.count(c.logged), 1) << log.text();
    }
    if (c.notLogged != nullptr) {
      EXPECT_EQ(log.count(c.notLogged), 0) << log.text();
    }
    // Picks out the row that carries both requests by rebuilding its bytes. Its type is 1, so the
    // reboot must win and the path be ignored.
    if (message != nullptr && c.bytes == peerMessageBytes(1, 39, true, &path255)) {
      EXPECT_EQ(message->getMessageType(), 1u);  // the request that the type names
    }
    GBL::RemoteMessage::destroyMessage(message);
  }
  // Null data and zero length are refused before the parser is called.
  EXPECT_EQ(LCMRemoteMessage::deserialize(nullptr, 5), nullptr);
  EXPECT_EQ(LCMRemoteMessage::deserialize("x", 0), nullptr);
}

// ---- The lifecycle channel ------------------------------------------------------------

class CountingHandler : public LifecycleMgmt::ReconfigurationHandler {
 public:
  explicit CountingHandler(std::vector<std::string>* calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  // Records name and path as one entry, "h:/after" for example, so a single comparison checks who
  // was called, with what and in which order.
  GBL::CmnResult handle(LifecycleMgmt::_ReconfiguratonRequest const& request) override {
    // The channel's reactor may call this while the test thread reads the list, so both sides take
    // the same lock.
    std::lock_guard<std::mutex> guard(lock());
    calls_->push_back(name_ + ":" + request.xPath);
    return GBL::RESULT_SUCCESS;
  }
  // One mutex shared by all handlers of this class; as a function static it exists from its first
  // use.
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }

 private:
  std::vector<std::string>* calls_;
  std::string name_;
};

// Counts reboot requests in place of a real reboot. The test calls lifecycleMessageHandler on its
// own thread, so the counter needs no lock.
class RebootRecorder : public LifecycleMgmt::RebootBase {
 public:
  GBL::CmnResult reboot() override {
    ++calls;
    return GBL::RESULT_SUCCESS;
  }
  int calls = 0;
};

// Requests that the broker delivers before channel 39 runs (cellcore's own notices while it
// starts) are held without a line, handled in arrival order when the channel starts, and only
// refused once it has stopped.
TEST(LifecycleChannel, HoldsRequestsReceivedBeforeItRunsAndHandlesThemAtItsStart) {
  static std::vector<std::string> calls;  // the handler stays registered for the later tests
  static CountingHandler handler(&calls, "h");
  // Registered straight into the table, so it is in place before the held messages are handled.
  ASSERT_EQ(LifecycleMgmt::addSubscription({&handler}), GBL::RESULT_SUCCESS);
  nbtest::LogCapture log;
  const std::string first = "/enb-internal/uplane-endpoint", second = "/orvanta-enb/eeprom";
  for (std::string const& path : {first, second}) {
    std::string const bytes = peerMessageBytes(2, 39, false, &path);
    // Success here means held: the channel hasn't run, so the gate keeps the message. That
    // requires that no lifecycleCleanup came earlier in this process, since a stopped gate refuses
    // instead. This test therefore has to come before those that stop the channel.
    ASSERT_EQ(LifecycleMgmt::peerLifecycleMessageHandler("Topic_LIFECYCLEMANAGEMENT.x", bytes.data(), bytes.size()),
              GBL::RESULT_SUCCESS);
  }
  {
    std::lock_guard<std::mutex> guard(CountingHandler::lock());
    // Accepted, but no handler called so far.
    EXPECT_TRUE(calls.empty());
  }
  // The real init, cleanup and message functions, so the gate opens and closes as it does in the
  // program. The row with ChannelId_end closes the table.
  GBL::SchChannelTable channels[2] = {
      {GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::lifecycleInit, LifecycleMgmt::lifecycleCleanup,
       LifecycleMgmt::lifecycleMessageHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  {
    // Lives for the inner block; once it is gone the channel has been cleaned up, which the checks
    // after the block rely on.
    enbtest::SchedulerRun run(table);
    // A request after the start goes through the queue, behind the held ones.
    std::string const third = "/after";
    std::string const bytes = peerMessageBytes(2, 39, false, &third);
    // lifecycleInit handles the held messages on the reactor itself before the queue is served, so
    // this one comes third however soon it is posted.
    ASSERT_EQ(LifecycleMgmt::peerLifecycleMessageHandler("Topic_LIFECYCLEMANAGEMENT.x", bytes.data(), bytes.size()),
              GBL::RESULT_SUCCESS);
    // Waits at most 1000 times 10 ms, about ten seconds, and stops as soon as three calls are
    // recorded. The lock is released before each sleep, or the handler couldn't add its entry.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> guard(CountingHandler::lock());
        if (calls.size() >= 3) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard<std::mutex> guard(CountingHandler::lock());
    // Comparing the whole list proves arrival order and that nothing was handled twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"h:" + first, "h:" + second, "h:/after"}));
  }
  EXPECT_FALSE(LifecycleMgmt::lifecycleChannelRunning());
  // None of the three requests was dropped, and the next line shows that none was posted to a
  // channel that wasn't ready.
  EXPECT_EQ(log.count("Lifecycle channel not running"), 0) << log.text();
  EXPECT_EQ(log.count("toChannel not initialised"), 0) << log.text();
  std::string const late = "/late";
  std::string const bytes = peerMessageBytes(2, 39, false, &late);
  // After the cleanup the gate counts as stopped, so the message is destroyed rather than held for
  // a start that may not come.
  EXPECT_EQ(LifecycleMgmt::peerLifecycleMessageHandler("Topic_LIFECYCLEMANAGEMENT.x", bytes.data(), bytes.size()),
            GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("Lifecycle channel not running, lifecycle request dropped"), 1);
}

// While the channel runs, a post the scheduler refuses fails the request with no line of the
// hook's (the scheduler and the broker link say it); the message is freed.
TEST(LifecycleHook, APostRefusedWhileTheChannelRunsWritesNoLineOfItsOwn) {
  apptest::CapturingScheduler refusing;
  // Makes channelSendMessage fail, which is the branch under test in deliverToLifecycleChannel.
  refusing.refuse = true;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), refusing);
  // Called directly, without a reactor, just to mark the gate as running; otherwise the message
  // would never get as far as the scheduler.
  LifecycleMgmt::lifecycleInit(GBL::ChannelId_lifecycleMgmt);
  nbtest::LogCapture log;
  // Counted before the request comes in, so the comparison below covers both the remote message
  // and its in-process twin.
  const std::uint32_t before = SysMemory::MemoryInterface::get().getBase()->poolCount();
  std::string const path = "/x";
  std::string const bytes = peerMessageBytes(2, 39, false, &path);
  EXPECT_EQ(LifecycleMgmt::peerLifecycleMessageHandler("Topic_LIFECYCLEMANAGEMENT.x", bytes.data(), bytes.size()),
            GBL::RESULT_FAILURE);
  EXPECT_EQ(SysMemory::MemoryInterface::get().getBase()->poolCount(), before);
  // Closes the gate again: the next test expects a stopped channel.
  LifecycleMgmt::lifecycleCleanup(GBL::ChannelId_lifecycleMgmt);
  EXPECT_EQ(log.count("request dropped"), 0) << log.text();
}

// The broker hook: what it writes for each message it receives (after the channel stopped,
// so nothing reaches a handler).
TEST(LifecycleHook, WritesItsLinesForWhatItReceives) {
  struct Case {
    const char* name;
    // Null in the last row, which the hook refuses before it parses anything.
    const char* subject;
    std::string bytes;
    std::vector<std::string> lines;  // hook lines expected, each once
    std::vector<std::string> absent;
  };
  const std::string path = "/x";
  // The reboot line is written when the twin is made, before delivery, so it appears although the
  // stopped channel refuses the message. A message that deserialize refuses leaves the hook before
  // either of its own lines.
  const Case cases[] = {
      {"reboot", "Topic_LIFECYCLEMANAGEMENT.x", peerMessageBytes(1, 39, true, nullptr),
       {"peerLifecycleMessageHandler|Received Lifecycle management reboot request"},
       {"Could not unmarshal lifecycle"}},
      {"reconfiguration", "Topic_LIFECYCLEMANAGEMENT.x", peerMessageBytes(2, 39, false, &path), {},
       {"Received Lifecycle management reboot request", "Could not unmarshal lifecycle"}},
      {"type the deserialiser refuses", "Topic_LIFECYCLEMANAGEMENT.x", peerMessageBytes(3, 39, true, nullptr), {},
       {"Received Lifecycle management reboot request", "Could not unmarshal lifecycle"}},
      {"no subject", nullptr, peerMessageBytes(1, 39, true, nullptr), {},
       {"Received Lifecycle management reboot request", "Could not unmarshal lifecycle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is ignored: with the channel stopped, even a well-formed request ends in failure.
    nbtest::LogCapture log;
    (void)LifecycleMgmt::peerLifecycleMessageHandler(c.subject, c.bytes.data(), c.bytes.size());
    for (const std::string& line : c.lines) EXPECT_EQ(log.count(line), 1) << log.text();
    for (const std::string& text : c.absent) EXPECT_EQ(log.count(text), 0) << log.text();
  }
}

// The table is process-wide and only grows: the handler tests run in this order, in one
// test, and account for what earlier registrations left.
TEST(LifecycleChannel, RegistersHandlersCallsThemInOrderAndDropsThe51st) {
  std::vector<std::string> calls;
  static CountingHandler early(&calls, "early");
  static CountingHandler again(&calls, "again");
  // Earlier tests leave handlers in the table, so the checks count from here and not from zero.
  unsigned before = LifecycleMgmt::reconfigurationHandlerCount();

  // No lifecycle channel runs in this process yet: registration still happens.
  nbtest::LogCapture log;
  // With no channel to post to, the service adds the handler to the table itself and says so in
  // the log.
  ASSERT_EQ(LifecycleMgmt::LifecycleMgmtInterface::get().subscribeToReconfigurationEvent(&early), GBL::RESULT_SUCCESS);
  EXPECT_EQ(LifecycleMgmt::reconfigurationHandlerCount(), before + 1);
  EXPECT_EQ(log.count("registered directly"), 1);

  // Through the channel handler: a subscribe message, then a notice.
  LifecycleMgmt::lifecycleMessageHandler(
      LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::_SubscribeRequest{&again}));
  // The message handler destroys what it is given, so the test keeps no pointer. It runs on this
  // thread, and the calls are complete when it returns.
  LifecycleMgmt::lifecycleMessageHandler(LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, pathRequest("/a")));
  // Handlers are called in slot order, which is the order of registration. The handler "h" of an
  // earlier test is called too, but writes to its own list.
  ASSERT_EQ(calls, (std::vector<std::string>{"early:/a", "again:/a"}));

  // A null handler, then filling the table; the 51st is refused with a line.
  LifecycleMgmt::lifecycleMessageHandler(
      LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::_SubscribeRequest{nullptr}));
  // The payload itself exists, so it is addSubscription that finds the null handler and writes
  // this line. No slot is used up.
  EXPECT_EQ(log.count("failed to get data"), 1);
  static std::vector<std::string> sink;
  // The table keeps these pointers for the rest of the process, so the fillers and the list they
  // write to are static.
  static std::vector<std::unique_ptr<CountingHandler>> fillers;
  // Loops on the count, not a fixed number of rounds, as it isn't known here how many slots were
  // already taken.
  while (LifecycleMgmt::reconfigurationHandlerCount() < LifecycleMgmt::kMaxReconfigurationHandlers) {
    fillers.push_back(std::make_unique<CountingHandler>(&sink, "filler"));
    ASSERT_EQ(LifecycleMgmt::addSubscription({fillers.back().get()}), GBL::RESULT_SUCCESS);
  }
  // Can be a local object, because the full table refuses it and keeps no pointer.
  CountingHandler extra(&calls, "extra");
  EXPECT_EQ(LifecycleMgmt::addSubscription({&extra}), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("Reconfiguration handler table full"), 1);
  calls.clear();
  LifecycleMgmt::handleReconfigurationData(pathRequest("/b"));
  // All 50 handlers were called, but the fillers write to `sink`, so the two named ones remain
  // here, still in order.
  EXPECT_EQ(calls, (std::vector<std::string>{"early:/b", "again:/b"}));
}

TEST(LifecycleChannel, RebootGoesToThePlatformAndAFailureIsReported) {
  nbtest::LogCapture log;
  LifecycleMgmt::lifecycleMessageHandler(
      LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::_RebootRequest{}));
  // Without a platform getBase() gives null, and the handler reports that as a failed request.
  EXPECT_EQ(log.count("Failed to handle lifecycle management reboot request"), 1);  // no platform selected
  RebootRecorder recorder;
  // Selected for the rest of the test; the second reboot request then reaches the recorder.
  GBL::ScopedOverride platform(LifecycleMgmt::RebootInterface::get(), recorder);
  LifecycleMgmt::lifecycleMessageHandler(
      LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, LifecycleMgmt::_RebootRequest{}));
  EXPECT_EQ(recorder.calls, 1);

  // A message for the right channel but of another class: the dynamic_cast gives null, the kind
  // becomes 0 and the default branch logs it.
  class Other : public GBL::Message {
   public:
    Other() : GBL::Message(GBL::ChannelId_system, GBL::ChannelId_lifecycleMgmt) {}
  };
  LifecycleMgmt::lifecycleMessageHandler(GBL::poolNew<Other>());
  EXPECT_EQ(log.count("Unrecognized/unsupported LifecycleMgmtPeer msg type 0"), 1);
  LCMMessage* reconfig = LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, pathRequest("/x"));
  // Type 2 is a reconfiguration, so asking for the subscription gives null and a line with that
  // number.
  EXPECT_EQ(reconfig->getSubscribeRequest(), nullptr);
  EXPECT_EQ(log.count("getSubscribeRequest called on wrong messageType(2)"), 1);
  GBL::Message::destroyMessage(reconfig);
}

// The peer name becomes the last part of the broker subject, as in
// "Topic_LIFECYCLEMANAGEMENT.peer-b". A space, a dot or too great a length must therefore be
// refused before anything is sent.
TEST(LifecycleSender, RefusesAPeerThatIsNotAnInstanceToken) {
  nbtest::LogCapture log;
  auto* service = LifecycleMgmt::LifecycleMgmtInterface::get().getBase();
  EXPECT_EQ(service->sendRebootRequest("peer x"), GBL::RESULT_FAILURE);
  // The temporary string lives until the end of the full expression, long enough for the call.
  EXPECT_EQ(service->sendRebootRequest(std::string(63, 'p').c_str()), GBL::RESULT_FAILURE);
  EXPECT_EQ(service->sendReconfigurationRequest(pathRequest("/a"), "a.b"), GBL::RESULT_FAILURE);
  // Two lines for the two refused reboots; the leading function name keeps the reconfiguration
  // refusal out of the count.
  EXPECT_EQ(log.count("|sendRebootRequest|Invalid lifecycle peer"), 2);
  EXPECT_EQ(log.count("|sendReconfigurationRequest|Invalid lifecycle peer <a.b>, request not sent"), 1);
}

// The empty text names no instance: a request to it is refused, never sent to this process's
// own instance (a reboot would otherwise restart the sender's own cell).
TEST(LifecycleSender, RefusesTheEmptyPeer) {
  nbtest::LogCapture log;
  auto* service = LifecycleMgmt::LifecycleMgmtInterface::get().getBase();
  // Unlike a null peer, which stands for this process's own instance, the empty text is an error.
  EXPECT_EQ(service->sendRebootRequest(""), GBL::RESULT_FAILURE);
  EXPECT_EQ(service->sendReconfigurationRequest(pathRequest("/a"), ""), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("|sendRebootRequest|Invalid lifecycle peer <>, request not sent"), 1) << log.text();
  EXPECT_EQ(log.count("|sendReconfigurationRequest|Invalid lifecycle peer <>, request not sent"), 1) << log.text();
}

// ---- Two processes through the broker ------------------------------------------------

TEST(LifecycleBetweenProcesses, ReconfigurationAndRebootReachThePeerThroughTheBroker) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  // This process and its peer take their instance names from separate bootstrap files, so that
  // subjects ending in main-a and peer-b can be told apart.
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: main-a\n");
  root.writeFile("/peer/bootstrap.txt", "instance.filter: peer-b\n");
  std::string output = root.pathOf("/peer/events.txt");
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);

  // An independent observer of every subject.
  natsConnection* observer = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&observer, enbtest::sharedNats().url().c_str()), NATS_OK);
  natsSubscription* everything = nullptr;
  // The wildcard matches the topic for every instance, so the observer also sees what isn't meant
  // for the peer.
  ASSERT_EQ(natsConnection_SubscribeSync(&everything, observer, "Topic_LIFECYCLEMANAGEMENT.>"), NATS_OK);
  // The flush waits for the server's answer, so the subscription is in force before the first
  // request is published.
  ASSERT_EQ(natsConnection_Flush(observer), NATS_OK);

  // The peer gets the broker's URL and its event file as arguments, and its own bootstrap file
  // through the environment.
  enbtest::PeerProcess peer(LIFECYCLE_PEER, {enbtest::sharedNats().url(), output},
                            {{"BOOTSTRAP_FILENAME", root.pathOf("/peer/bootstrap.txt")}});
  ASSERT_TRUE(enbtest::waitForText(output, "READY")) << enbtest::readFile(output);
  // The second handler registers about 200 ms after the first; without this wait the notice below
  // could find just one of them.
  ASSERT_TRUE(enbtest::waitForText(output, "SUBSCRIBED")) << enbtest::readFile(output);

  auto* service = LifecycleMgmt::LifecycleMgmtInterface::get().getBase();
  ASSERT_EQ(service->sendReconfigurationRequest(pathRequest("/orvanta-enb/cell[id='1']"), "peer-b"),
            GBL::RESULT_SUCCESS);
  // The same line twice, once from each of the peer's two handlers, for a single notice.
  ASSERT_TRUE(enbtest::waitForText(output, "RECONF /orvanta-enb/cell[id='1']\nRECONF /orvanta-enb/cell[id='1']\n"))
      << enbtest::readFile(output);

  // Without a peer the notice goes to this process's own instance, not to the peer.
  ASSERT_EQ(service->sendReconfigurationRequest(pathRequest("/own"), nullptr), GBL::RESULT_SUCCESS);
  // Also ends the peer: its recorder writes REBOOT and shuts the scheduler down, so the process
  // exits with 0. Its own 30-second limit would give 3.
  ASSERT_EQ(service->sendRebootRequest("peer-b"), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer.waitExit(15s), 0) << enbtest::readFile(output);
  std::string events = enbtest::readFile(output);
  EXPECT_NE(events.find("REBOOT"), std::string::npos) << events;
  // The "/own" notice was sent before the reboot, so it would be in the file by now had it gone to
  // the peer.
  EXPECT_EQ(events.find("/own"), std::string::npos) << events;

  std::vector<std::pair<std::string, std::string>> seen;
  natsMsg* msg = nullptr;
  // Ends once 500 ms pass without a message. Subject and data are copied before the message is
  // destroyed, since both pointers belong to it.
  while (natsSubscription_NextMsg(&msg, everything, 500) == NATS_OK) {
    seen.emplace_back(natsMsg_GetSubject(msg),
                      hex(reinterpret_cast<const unsigned char*>(natsMsg_GetData(msg)),
                          static_cast<unsigned long>(natsMsg_GetDataLength(msg))));
    natsMsg_Destroy(msg);
  }
  // One message for each of the three sends, so nothing was published twice or to an extra
  // subject.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, "Topic_LIFECYCLEMANAGEMENT.peer-b");
  // The null peer was turned into the name from this process's own bootstrap file.
  EXPECT_EQ(seen[1].first, "Topic_LIFECYCLEMANAGEMENT.main-a");
  EXPECT_EQ(seen[2].first, "Topic_LIFECYCLEMANAGEMENT.peer-b");
  // The same bytes as in the encoding test, now read from the broker.
  EXPECT_EQ(seen[2].second, "08 01 10 27 52 00");
  // The subscription belongs to the connection, so it is destroyed first.
  natsSubscription_Destroy(everything);
  natsConnection_Destroy(observer);
}

// The hook's one subscription (last: the broker client it builds keeps this test's instance).
TEST(LifecycleHookSubscription, WritesItsLineForTheOneTopic) {
  enbtest::TempRoot root;
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: lcm-hook\n");
  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  proxytest::RecordingBroker broker;
  // The hook subscribes through this interface, so the recording broker decides whether the
  // subscription succeeds.
  GBL::ScopedOverride useBroker(ProxyRPC::ProxyRPCInterface::get(), broker);
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "subscription refused" : "subscribed");
    // Topics in this set are refused, so the second round takes the failure path with an otherwise
    // equal setup.
    broker.refused = refused ? std::set<std::string>{"Topic_LIFECYCLEMANAGEMENT"} : std::set<std::string>{};
    nbtest::LogCapture log;
    // Constructing the hook is what starts the subscription, so the capture must already exist. A
    // new hook is made in each round.
    LifecycleMgmt::LifecycleServiceHook hook;
    EXPECT_EQ(log.count("initSubscriptions|Successfully started subscriptions for Topic_LIFECYCLEMANAGEMENT"),
              refused ? 0 : 1)
        << log.text();
    // The broker link's own line and the hook's.
    EXPECT_EQ(log.count("Failed to start subscription for Topic_LIFECYCLEMANAGEMENT"), refused ? 2 : 0) << log.text();
  }
}

}  // namespace
