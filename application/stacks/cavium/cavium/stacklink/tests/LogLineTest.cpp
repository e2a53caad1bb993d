// The link's log lines as written: every line above debug level that a case produces, with
// its level, tag, marker and text, compared as a whole list, so that a changed text, a
// missing line and an extra line all show.

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/ShmSon.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "tests/support/LogCapture.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace Cavium;
using Lines = std::vector<std::string>;

// Strips padding at the end only. The emptiness test comes first because back() on an empty string
// is undefined; a string made up of blanks ends up empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Every written line of `text` as `summary` makes it of its first seven '|'-separated fields
// and its text (an empty summary leaves the line out); "unparsed: <line>" for a line with
// fewer fields. A written line is
// "user.<level>|<cpu>:<thread>|<tag>|<marker>|-|<file>:<line>|<function>|<text>".
template <class Summary>
Lines eachLine(const std::string& text, Summary summary) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t start = 0;
    // Stops at the seventh bar, leaving `start` just behind it, so bars inside the message text
    // stay part of the text: "...|fn|a|b" gives the text "a|b".
    for (std::size_t bar; f.size() < 7 && (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      f.push_back(line.substr(start, bar - start));
    }
    if (f.size() < 7) {
      // A malformed line is kept as an entry of its own, so it makes the comparison fail instead
      // of disappearing.
      out.push_back("unparsed: " + line);
      continue;
    }
    std::string kept = summary(f, line.substr(start));
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

// "<level>|<tag>|<marker>|<text>" of every line that is not a debug line.
Lines writtenLines(const std::string& text) {
  return eachLine(text, [](const std::vector<std::string>& f, const std::string& rest) {
    const std::string level = trimmed(f[0]);
    // substr(5) cuts the prefix "user.", so "user.error" becomes "error". Level and tag are
    // trimmed, but the marker keeps its padding, which is why the expected strings below carry a
    // marker of seven characters, blanks included.
    return level == "user.debug" ? std::string() : level.substr(5) + "|" + trimmed(f[2]) + "|" + f[3] + "|" + rest;
  });
}

// The seven blanks are the marker column of a line without a marker. These helpers have to match
// writtenLines() character for character.
std::string err(const std::string& text) { return "error|STCK_CMN|       |" + text; }
std::string warn(const std::string& text) { return "warn|STCK_CMN|       |" + text; }
std::string info(const std::string& text) { return "info|STCK_CMN|       |" + text; }
std::string caller(const std::string& channel) { return "notice|STCK_CMN|HLD MSG|" + channel + ":"; }
// Formats with %p at run time because the text of a pointer, a null one above all, depends on the
// C library; expected lines must not spell it out.
std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Builds a zeroed slot: signal identifier in bytes 0-1, length in bytes 2-3, both big-endian, and
// the body from byte 4. The length field is independent of `bytes`, so a case can claim 2049 bytes
// with no body at all. The copy is not bounds-checked, so `bytes` must fit behind the four header
// bytes.
std::vector<unsigned char> slot(std::uint16_t sigId, std::uint16_t lengthField, const std::string& bytes = "") {
  std::vector<unsigned char> s(Ring::kSlotBytes, 0);
  octeon::storeBe16(s.data(), sigId);
  octeon::storeBe16(s.data() + 2, lengthField);
  std::copy(bytes.begin(), bytes.end(), s.begin() + 4);
  return s;
}

// Hands one slot straight to the router, with no ring involved. The slot is a local that ends with
// this call.
void route2(std::uint16_t sigId, std::uint16_t len, const std::string& bytes = "") {
  auto s = slot(sigId, len, bytes);
  shmMgrCore2Router(s.data());
}
void route1(std::uint16_t sigId, std::uint16_t len, const std::string& bytes = "") {
  auto s = slot(sigId, len, bytes);
  shmMgrCore1Router(s.data());
}

struct Case {
  const char* name;
  std::function<void()> action;
  // Evaluated when the case list is built, before any action runs. A line with a value that exists
  // only after the action, such as a block address, cannot be given here.
  Lines expected;
};

// Adds captured log output to the link fixture. The base constructor turns both log categories
// off; SetUp then enables them for the capture at info level, and single tests raise them to
// debug.
class LogLineTest : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    // The core-1 router keeps a partly assembled message between calls, so one left by an earlier
    // test would otherwise run into this one.
    shmMgrCore1RouterReset();
    capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_INFO);
    capture.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_INFO);
  }
  ShmMgrBase& mgr() { return *ShmMgrInterface::get().getBase(); }
  // Runs the cases in order against the same link. Router reassembly and captured text are reset
  // before each case, but rings, indices and shared blocks are not: a case can depend on what the
  // previous ones left, so reordering a list may change its expected lines.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      shmMgrCore1RouterReset();
      capture.clear();
      c.action();
      // A non-fatal check, so one wrong case does not hide the results of those after it.
      EXPECT_EQ(c.expected, writtenLines(capture.text()));
    }
  }
  enbtest::LogCapture capture;
};

// Feeds slots to the two routers directly, so no ring set-up is needed. For an unknown signal the
// body is printed up to its length or its first zero byte, whichever comes first: length 5 over
// "HELLOWORLD" prints "HELLO".
TEST_F(LogLineTest, Routers) {
  run({
      {"unknown core-2 signal: body up to its length", [] { route2(0x3023, 5, "HELLOWORLD"); },
       {err("Signal received C2_C0:  0x3023 <HELLO>")}},
      {"unknown core-2 signal: up to the first zero byte, escaped",
       [] { route2(0x300d, 6, std::string("a\tb\0zz", 6)); }, {err("Signal received C2_C0:  0x300d <a\\tb>")}},
      {"unknown core-2 signal: a peer's bytes above ASCII escaped (CSI clears a terminal)",
       [] { route2(0x300e, 4, "\x9b" "2J\xff"); }, {err("Signal received C2_C0:  0x300e <\\x9B2J\\xFF>")}},
      {"a request identifier coming back is unknown", [] { route2(0x2001, 0); },
       {err("Signal received C2_C0:  0x2001 <>")}},
      {"unknown core-1 signal", [] { route1(0x4002, 3, "xyz"); }, {err("Signal received C1_C0:  0x4002 <xyz>")}},
      {"PDCP status error is only a warning", [] { route1(0x4001, 2, "ab"); },
       {warn("PdcpStatusErrorInd received C1_C0: (0x4001),ignore it to allow handover to work")}},
      {"core-2 length beyond the slot", [] { route2(0x3001, 2049); },
       {err("C2_C0: length 2049 of signal 0x3001 exceeds the slot, dropped")}},
      {"core-1 chunk beyond the slot", [] { route1(0x4000, 3000); },
       {err("C1_C0: chunk of 3000 bytes of signal 0x4000 exceeds the slot, message dropped")}},
      {"core-1 message beyond the reassembly buffer",
       [] {
         // Four chunks of 2048 bytes fill the 8192-byte buffer exactly; the fifth would bring the
         // total to 10240. The closing chunk of 10 bytes belongs to the same dropped message, and
         // the whole sequence must write one line, not one per chunk.
         for (int i = 0; i < 5; ++i) route1(0x4000, 2048);
         route1(0x4000, 10);
       },
       {err("C1_C0: message 0x4000 exceeds 8192 bytes, dropped")}},
      {"routed, ignored and FAPI signals write nothing above debug",
       [] {
         // The signals still go through the router; what is checked here is that the log stays
         // silent at info level. Their debug lines are covered by the next test.
         route2(0x3001, 40);
         route2(0x7600, 0);
         route2(0x7031, 0);
         route2(0x2002, 2);
         route1(0x3016, 27);
       },
       {}},
  });
}

// Every line of the routers with their debug lines on, with the function that writes it:
// "<level>|<marker>|<function>|<text>".
Lines routerLines(const std::string& text) {
  // Keeps the debug lines and adds the function name, but leaves out the tag. As in
  // writtenLines(), the level is trimmed and the marker is not.
  return eachLine(text, [](const std::vector<std::string>& f, const std::string& rest) {
    return trimmed(f[0]).substr(5) + "|" + f[3] + "|" + f[6] + "|" + rest;
  });
}

TEST_F(LogLineTest, RoutersAtDebugLevel) {
  // Raised for this test alone; SetUp puts the level back to info for the next one.
  capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  auto enter = [](const char* function, const std::vector<unsigned char>& s) {
    return "debug|ENTER  |" + std::string(function) + "|shmBuff = " + ptr(s.data());
  };
  auto exit2 = std::string("debug|EXIT   |shmMgrCore2Router|void");
  auto exit1 = std::string("debug|EXIT   |shmMgrCore1Router|void");
  struct DebugCase {
    const char* name;
    int core;
    std::uint16_t sigId;
    std::uint16_t len;
    // Empty for the FAPI event, which writes nothing between entry and exit. The oversized core-2
    // signal has its error here but no "Got message" line, so its length is checked before that
    // line is written.
    Lines between;  // the lines between ENTER and EXIT
  };
  const DebugCase cases[] = {
      {"core-2 signal to the RRC lower module",
       2,
       0x7001,
       5,
       {"debug|       |shmMgrCore2Router|C2_C0: Got message (0x7001)",
        "debug|       |shmMgrCore2Router|Signal received C2_C0: (0x7001)"}},
      {"core-2 signal with its long name",
       2,
       0x2002,
       2,
       {"debug|       |shmMgrCore2Router|C2_C0: Got message (0x2002)",
        "debug|       |shmMgrCore2Router|Signal received C2_C0:  OAM2OAM_StatusCnf_SIG(0x2002)"}},
      {"FAPI event", 2, 0x7031, 0, {}},
      {"ignored signal", 2, 0x7600, 0, {"debug|       |shmMgrCore2Router|C2_C0: Got message (0x7600)"}},
      {"unknown core-2 signal",
       2,
       0x3023,
       0,
       {"debug|       |shmMgrCore2Router|C2_C0: Got message (0x3023)",
        "error|       |shmMgrCore2Router|Signal received C2_C0:  0x3023 <>"}},
      {"core-2 length beyond the slot",
       2,
       0x3001,
       2049,
       {"error|       |shmMgrCore2Router|C2_C0: length 2049 of signal 0x3001 exceeds the slot, dropped"}},
      {"core-1 signal to the RRC lower module",
       1,
       0x3016,
       27,
       {"debug|       |shmMgrCore1Router|C1_C0: Got message (0x3016)",
        "debug|       |shmMgrCore1Router|Signal received C1_C0: (0x3016)"}},
      {"core-1 signal with its long name",
       1,
       0x301d,
       4,
       {"debug|       |shmMgrCore1Router|C1_C0: Got message (0x301d)",
        "debug|       |shmMgrCore1Router|Signal received C1_C0:  CGP2CCC_GtpSetupCnf_SIG(0x301d)"}},
      {"core-1 status error",
       1,
       0x4001,
       2,
       {"debug|       |shmMgrCore1Router|C1_C0: Got message (0x4001)",
        "warn|       |shmMgrCore1Router|PdcpStatusErrorInd received C1_C0: (0x4001),ignore it to allow handover to "
        "work"}},
      {"unknown core-1 signal",
       1,
       0x4002,
       0,
       {"debug|       |shmMgrCore1Router|C1_C0: Got message (0x4002)",
        "error|       |shmMgrCore1Router|Signal received C1_C0:  0x4002 <>"}},
      {"core-1 partial message",
       1,
       0x4000,
       2048,
       {"debug|       |shmMgrCore1Router|C1_C0: Got partial message (0x4000)"}},
  };
  // Unlike run(), this loop builds the expected list itself, because the ENTER line holds the
  // address of a slot that exists only within the iteration.
  for (const DebugCase& c : cases) {
    SCOPED_TRACE(c.name);
    shmMgrCore1RouterReset();
    capture.clear();
    auto s = slot(c.sigId, c.len);
    const char* function = c.core == 2 ? "shmMgrCore2Router" : "shmMgrCore1Router";
    if (c.core == 2) {
      shmMgrCore2Router(s.data());
    } else {
      shmMgrCore1Router(s.data());
    }
    // `s` has to stay alive and unmoved from the router call to this point, since its data address
    // is part of the expected text.
    Lines expected{enter(function, s)};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    expected.push_back(c.core == 2 ? exit2 : exit1);
    EXPECT_EQ(expected, routerLines(capture.text()));
  }
}

// The steps of a send and of a take at debug level: each names its entry and sector, and what it gives.
TEST_F(LogLineTest, RingStepsAtDebugLevel) {
  setUpRings();
  capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  // Shared by the steps and their expected lines, and it hides the slot() helper within this test.
  // The steps form a sequence: the second publishes the slot that the first obtained, so their
  // order has to stay.
  unsigned char* slot = nullptr;
  const struct {
    const char* name;
    std::function<void()> step;
    // A function rather than a list, because the address in the EXIT line is known only once the
    // step has run.
    std::function<Lines()> expected;
  } cases[] = {
      {"slot to send", [&] { slot = shmCoreGetTxBuff(1, 0); },
       [&] {
         return Lines{"debug|ENTER  |shmCoreGetTxBuff|entry = 1, sectorId = 0",
                      "debug|EXIT   |shmCoreGetTxBuff|shmBuff = " + ptr(slot)};
       }},
      {"its publication", [] { shmMgrSendMsg(1, 0); },
       [] { return Lines{"debug|ENTER  |shmMgrSendMsg|entry = 1, sectorId = 0", "debug|EXIT   |shmMgrSendMsg|void"}; }},
      {"a take from an empty ring", [&] { slot = shmCoreGetRxBuff(1, 0); },
       [] {
         // An empty ring gives a null slot. The step still writes its normal ENTER and EXIT lines,
         // with no warning in between.
         return Lines{"debug|ENTER  |shmCoreGetRxBuff|entry = 1, sectorId = 0",
                      "debug|EXIT   |shmCoreGetRxBuff|shmBuff = " + ptr(nullptr)};
       }},
      {"the drain of an empty ring", [] { shmCoreRxHandler(1, 0); },
       [] {
         return Lines{"debug|ENTER  |shmCoreRxHandler|entry = 1, sectorId = 0", "debug|EXIT   |shmCoreRxHandler|void"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.clear();
    // Must run before c.expected() is called below, which reads the `slot` this step may have just
    // set.
    c.step();
    EXPECT_EQ(c.expected(), routerLines(capture.text()));
  }
}

// With the link's debug lines on a send goes through its traced steps: each is published on the
// ring of its own core and sector, as with the lines off, and on no other.
TEST_F(LogLineTest, ASendAtDebugLevelIsPublishedOnItsOwnRing) {
  // Two sectors give three transmit rings in all: one for entry 0 and two for entry 1. This lets a
  // mix-up of entry or of sector show as a write index moving on the wrong ring.
  setUpRings(2);
  const struct {
    unsigned entry, sector;
  } rings[] = {{0, 0}, {1, 0}, {1, 1}};
  for (const auto level : {LoggingUtils::LEVEL_INFO, LoggingUtils::LEVEL_DEBUG}) {
    capture.enable(LoggingUtils::LOG_STCK_CMN, level);
    for (const auto& to : rings) {
      SCOPED_TRACE(std::to_string(level) + ": entry " + std::to_string(to.entry) + ", sector " +
                   std::to_string(to.sector));
      // The write indices are read afresh before each send, so the check works on differences.
      // Each ring gets two sends in total, one per level, so no index comes near the wrap at 192.
      std::vector<std::uint32_t> before;
      for (const auto& r : rings) before.push_back(field(txHeader(r.entry, r.sector), Ring::kInpo));
      char body[] = "abcd";
      // Entry 0 is the ring toward core 1 and entry 1 the ring toward core 2, so the entry selects
      // the send function.
      const GBL::CmnResult rc = to.entry == 0 ? shmMgrSendToCore1(0x4010, 4, body, 0, nullptr, to.sector)
                                              : shmMgrSendToCore2(0x3010, 4, body, 0, nullptr, to.sector);
      ASSERT_EQ(GBL::RESULT_SUCCESS, rc);
      for (std::size_t i = 0; i < before.size(); ++i) {
        const bool own = rings[i].entry == to.entry && rings[i].sector == to.sector;
        // All rings are compared after every send: the target must go up by exactly one and the
        // others by nothing. After a send to entry 1, sector 1, for example, the index of entry 1,
        // sector 0 must be unchanged.
        EXPECT_EQ(before[i] + (own ? 1u : 0u), field(txHeader(rings[i].entry, rings[i].sector), Ring::kInpo))
            << "the write index of entry " << rings[i].entry << ", sector " << rings[i].sector;
      }
    }
  }
}

// The function each line of a shared step names, with the link's debug lines on: a step that
// serves several operations (the senders' frame, the transmitter, the block set-up) writes
// under the operation it serves. "<function>|<marker>" of every line, in order.
Lines functionsOfLines(const std::string& text) {
  // Drops text, level and tag, so these cases check which function a line names and in what order,
  // and do not break when a wording changes.
  return eachLine(text, [](const std::vector<std::string>& f, const std::string&) { return f[6] + "|" + f[3]; });
}

TEST_F(LogLineTest, LinesNameTheOperationTheyServe) {
  // Static, so that the lambdas below can use it without capturing it. The same goes for `header`.
  static unsigned char record[64] = {};
  static unsigned char header[14] = {};
  // Makes the ring look full by putting the read index one place ahead of the write index. Write
  // index 0 gives read index 1, and 191 gives (191 + 1) % 192 = 0. A full ring thus has one slot
  // unused, since equal indices mean an empty ring.
  auto fillCore2 = [this] { setField(txHeader(1), Ring::kOutp, (field(txHeader(1), Ring::kInpo) + 1) % 192); };
  auto enter = [](const std::string& f) { return f + "|ENTER  "; };
  auto exit = [](const std::string& f) { return f + "|EXIT   "; };
  auto line = [](const std::string& f) { return f + "|       "; };
  auto held = [](const std::string& f) { return f + "|HLD MSG"; };
  // The transmitter's lines of one published send on the ring toward `core`.
  auto published = [&](const std::string& core) {
    // The send function encloses both the fetching of the slot and its publication, so its own
    // EXIT comes last. A failed send has extra lines and no shmMgrSendMsg pair.
    return Lines{enter(core), enter("shmCoreGetTxBuff"), exit("shmCoreGetTxBuff"), enter("shmMgrSendMsg"),
                 exit("shmMgrSendMsg"), exit(core)};
  };
  auto with = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The lines of one block that the set-up `op` looks up, allocates and announces.
  auto created = [&](const std::string& op) {
    // findMemBlock comes first and finds nothing, so the set-up writes a line of its own,
    // allocates, and writes a second line for the result. This holds just for blocks that do not
    // exist yet.
    return Lines{enter("findMemBlock"), exit("findMemBlock"), line(op), enter("allocateMemBlock"),
                 exit("allocateMemBlock"), line(op)};
  };
  setUpRings();
  struct NamedCase {
    const char* name;
    std::function<void()> action;
    Lines expected;
  };
  // The full-ring cases first, while the senders' views of the rings are fresh.
  const NamedCase cases[] = {
      {"full ring",
       [this, fillCore2] {
         // The ring stays full after this case. The status request that follows relies on that,
         // while the senders after it use the ring toward core 1 and are not affected.
         fillCore2();
         (void)mgr().sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, record);
       },
       {enter("sendCellDeleteReq"), held("sendCellDeleteReq"), enter("shmMgrSendToCore2"), enter("shmCoreGetTxBuff"),
        line("shmCoreGetTxBuff"), exit("shmCoreGetTxBuff"), line("shmMgrSendToCore2"), exit("shmMgrSendToCore2"),
        line("sendCellDeleteReq"), exit("sendCellDeleteReq")}},
      {"status request", [this] { (void)mgr().sendStatusReq(GBL::ChannelId_stackManager); },
       {enter("sendStatusReq"), held("sendStatusReq"), enter("shmMgrSendToCore2"), enter("shmCoreGetTxBuff"),
        line("shmCoreGetTxBuff"), exit("shmCoreGetTxBuff"), line("shmMgrSendToCore2"), exit("shmMgrSendToCore2"),
        line("sendStatusReq"), exit("sendStatusReq")}},
      {"single-record sender", [this] { (void)mgr().sendPdcpSetupReq(GBL::ChannelId_stacksRrc, 40, record); },
       with(with({enter("sendPdcpSetupReq"), held("sendPdcpSetupReq")}, published("shmMgrSendToCore1")),
            {exit("sendPdcpSetupReq")})},
      {"header-and-data sender", [this] { (void)mgr().sendPdcpDataReq(GBL::ChannelId_stacksRrc, header, record); },
       with(with({enter("sendPdcpDataReq"), held("sendPdcpDataReq")}, published("shmMgrSendToCore1")),
            {exit("sendPdcpDataReq")})},
      {"header-and-data sender without a header",
       [this] { (void)mgr().sendPagingDataReq(GBL::ChannelId_stacksRrc, nullptr, record); },
       {enter("sendPagingDataReq"), held("sendPagingDataReq"), line("sendPagingDataReq"), exit("sendPagingDataReq")}},
      {"SON read",
       [this] {
         // Has to run before the case that creates the SON blocks: the extra line expected from
         // shmMgrReadCqiReportValues is the one for a block it cannot locate.
         GBL::StackRrcUser_cqiReportValues cqi{};
         (void)mgr().getCqiReportValues(GBL::ChannelId_stacksRrc, cqi);
       },
       {enter("getCqiReportValues"), held("getCqiReportValues"), enter("shmMgrReadCqiReportValues"),
        line("shmMgrReadCqiReportValues"), exit("shmMgrReadCqiReportValues"), exit("getCqiReportValues")}},
      {"SON blocks created", [] { (void)shmCoreBootmemConfigSon(); },
       with(with(with({enter("shmCoreBootmemConfigSon")}, created("shmCoreBootmemConfigSon")),
                 with(created("shmCoreBootmemConfigSon"), created("shmCoreBootmemConfigSon"))),
            {exit("shmCoreBootmemConfigSon")})},
      {"drain of one message: the slot is taken by shmCoreGetRxBuff, then routed",
       [] {
         // Posts on a receive ring, playing the part of the other core. {2052, 192} is the ring's
         // shape: slots of 4 header bytes plus 2048 body bytes, 192 of them. The assertion leaves
         // just this lambda.
         ASSERT_EQ(Ring::TxStatus::Ok,
                   Ring::post(shmTableRx[1].ring.header(0), {2052, 192}, 0x7600, nullptr, 0, nullptr, 0));
         shmCoreRxHandler(1, 0);
       },
       {enter("shmCoreRxHandler"), enter("shmCoreGetRxBuff"), exit("shmCoreGetRxBuff"), enter("shmMgrCore2Router"),
        line("shmMgrCore2Router"), exit("shmMgrCore2Router"), exit("shmCoreRxHandler")}},
      {"named block without the platform record",
       [this] {
         // The failure flag is cleared again right after the lookup, because the cases share one
         // platform record and the later ones need it to answer.
         platform.fail = true;
         (void)ShMemUtilsInterface::get().findMemBlock("CAV_SON_SUB_MASK");
         platform.fail = false;
       },
       {enter("findMemBlock"), line("findMemBlock"), exit("findMemBlock")}},
      {"drain of a ring not set up", [] { shmCoreRxHandler(1, 5); },
       {enter("shmCoreRxHandler"), line("shmCoreRxHandler"), exit("shmCoreRxHandler")}},
      {"ring block found again, its ring's header unusable: the header written afresh",
       [this] {
         // An entry count of 7 does not match the 192 of this ring, so the block is found but its
         // header is rejected and initShmQueue runs. Kept at the end because it rewrites the ring
         // that earlier cases had filled.
         setField(txHeader(1), Ring::kMent, 7);
         (void)shmCoreBootmemConfig(shmTableTx[1], 1);
       },
       {enter("shmCoreBootmemConfig"), enter("findMemBlock"), exit("findMemBlock"), enter("initShmQueue"),
        exit("initShmQueue"), line("shmCoreBootmemConfig"), exit("shmCoreBootmemConfig")}},
  };
  capture.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  // Both categories are raised because the expected lists cover functions of the whole link, and a
  // line missing through its level would break the order that is compared.
  capture.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_DEBUG);
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    capture.clear();
    c.action();
    EXPECT_EQ(c.expected, functionsOfLines(capture.text()));
  }
}

// Runs in two parts around setUpRings(), since the first case needs a ring without an address and
// the others need a real one.
TEST_F(LogLineTest, Drain) {
  run({
      {"ring not set up", [] { shmCoreRxHandler(0, 0); }, {err("shmem_c1_c0 : shm Addr is NULL")}},
  });
  setUpRings();
  run({
      {"write index out of range",
       [this] {
         // With 192 entries the valid indices are 0 to 191, so 200 is refused before any slot is
         // read. The next case looks for its message in the first slot, so it works only if the
         // indices are back at 0 after this drain.
         setField(rxHeader(1), Ring::kInpo, 200);
         shmCoreRxHandler(1, 0);
       },
       {err("shmem_c2_c0 : _inpo[200] _outp[0] _ment[192] out of range")}},
      {"slot length beyond the slot",
       [] {
         ASSERT_EQ(Ring::TxStatus::Ok, Ring::post(shmTableRx[1].ring.header(0), {2052, 192}, 0x3001, nullptr, 0, nullptr, 0));
         // Overwrites the length of the message just posted, two bytes into the first slot behind
         // the ring header. It is changed in place after a regular post, so that index and
         // identifier are valid and only the length, 3000 against a limit of 2048, is wrong.
         octeon::storeBe16(shmTableRx[1].ring.header(0) + Ring::kHeaderBytes + 2, 3000);
         shmCoreRxHandler(1, 0);
       },
       {err("shmem_c2_c0 : slot length 3000 of signal 0x3001 exceeds the slot, dropped")}},
  });
}

TEST_F(LogLineTest, Senders) {
  // Larger than the 2049 bytes the oversized case passes as length, so the record really has as
  // many bytes as claimed. Static, so the lambdas need no capture for it.
  static unsigned char record[2100] = {};
  auto fillCore2 = [this] { setField(txHeader(1), Ring::kOutp, (field(txHeader(1), Ring::kInpo) + 1) % 192); };
  // This list has to run before setUpRings(): it expects the error for a ring without an address,
  // which cannot be had once the rings exist.
  run({
      {"ring not set up",
       [this] { (void)mgr().sendPdcpSetupReq(GBL::ChannelId_stacksRrc, 40, record); },
       {caller("ChannelId_stacksRrc"), err("shmem_c0_c1 : ring of sector 0 is not set up, signal 0x3015 not sent"),
        err("CAV_core0_shmem_tx_handler failed")}},
  });
  setUpRings();
  // The caller line comes first in each of these lists, even when the request is then refused, so
  // a log shows who asked before it shows why it failed.
  run({
      {"an unnamed channel is shown as unknown",
       [this] { (void)mgr().sendPdcpSetupReq(static_cast<GBL::ChannelId_e>(40), 40, record); }, {caller("UNKNOWN channel")}},
      {"pieces beyond the slot", [this] { (void)mgr().sendPdcpSetupReq(GBL::ChannelId_stacksRrc, 2049, record); },
       {caller("ChannelId_stacksRrc"),
        err("shmem_c0_c1 : signal 0x3015 of 2049 bytes does not fit a slot of 2048 bytes, not sent"),
        err("CAV_core0_shmem_tx_handler failed")}},
      {"full core-2 ring, cell request",
       [this, fillCore2] {
         // Done once for three cases. A refused send moves no index, so the UE and status requests
         // after this one meet the same full ring and expect the same "_inpo[0] _outp[1]" text.
         fillCore2();
         (void)mgr().sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, record);
       },
       {caller("ChannelId_stacksRrc"), warn("shmem_c0_c2 : _inpo[0] _outp[1] tx queue is full."),
        warn("Can't get send buffer for signal 0x3004"), err("shmMgrSendToCore2 failed")}},
      {"full core-2 ring, UE request", [this] { (void)mgr().sendRlcMacPhySetupReq(GBL::ChannelId_stacksRrc, 20, record); },
       {caller("ChannelId_stacksRrc"), warn("shmem_c0_c2 : _inpo[0] _outp[1] tx queue is full."),
        warn("Can't get send buffer for signal 0x3006"), err("CAV_core0_shmem_tx_handler failed")}},
      {"full core-2 ring, status request", [this] { (void)mgr().sendStatusReq(GBL::ChannelId_stackManager); },
       {caller("ChannelId_stackManager"), warn("shmem_c0_c2 : _inpo[0] _outp[1] tx queue is full."),
        warn("Can't get send buffer for signal 0x2001"), err("shmMgrSendToCore2 failed")}},
      {"status request without the platform record",
       [this] {
         // The core-2 ring is still full here, yet no line about a full queue is expected: the
         // sender needs the sector count from the platform record first and gives up before it
         // touches a ring.
         platform.fail = true;
         (void)mgr().sendStatusReq(GBL::ChannelId_stackManager);
         platform.fail = false;
       },
       {caller("ChannelId_stackManager"), err("Error: getPlatformConfig() failed")}},
      {"header-and-data request without a header", [this] { (void)mgr().sendPdcpDataReq(GBL::ChannelId_stacksRrc, nullptr, record); },
       {caller("ChannelId_stacksRrc"), err("signal 0x3014 without a header, not sent")}},
  });
}

// The order of the cases is the point: the first two need the blocks to be absent, the third
// creates them, and the last needs them present to get past the lookup and reach the check of the
// bandwidth.
TEST_F(LogLineTest, Son) {
  GBL::StackRrcUser_subBandMask mask{};
  // Ten sub-bands is a count for which no layout exists, so once the mask block is found the write
  // is refused because of the mask itself.
  mask.numSubBands = 10;
  GBL::StackRrcUser_cqiReportValues cqi{};
  run({
      {"CQI read before the blocks exist", [&] { (void)mgr().getCqiReportValues(GBL::ChannelId_stacksRrc, cqi); },
       {caller("ChannelId_stacksRrc"), info("Could not locate shmCqi")}},
      {"mask before the blocks exist", [&] { (void)mgr().setSubBandMask(GBL::ChannelId_stacksRrc, mask); },
       {caller("ChannelId_stacksRrc"), warn("Could not locate CAV_SON_SUB_MASK, sub-band mask not written")}},
      {"blocks created", [] { (void)shmCoreBootmemConfigSon(); },
       {info("Create Success : CAV_SON_CQI_ALL_UES"), info("Create Success : CAV_SON_SUB_MASK"),
        info("Create Success : CAV_ALGO_STATS_SHM")}},
      {"mask for a bandwidth without sub-band layout", [&] { (void)mgr().setSubBandMask(GBL::ChannelId_stacksRrc, mask); },
       {caller("ChannelId_stacksRrc"), err("Onle 15MHz and 20MHZ suppoertd")}},
  });
}

// Named-block service that has no blocks at all, or none for the SON blocks.
class FailingBlocks : public ShMemUtilsProd {
 public:
  // Which blocks fail is decided by the start of their names: "shmem_" stands for the ring blocks
  // and "CAV_" for the SON blocks. Other names go to the production service.
  explicit FailingBlocks(const char* prefix) : prefix_(prefix) {}
  const unsigned char* findMemBlock(const char* name) override {
    return refused(name) ? nullptr : ShMemUtilsProd::findMemBlock(name);
  }
  // Refusing the lookup alone would not be enough, because the set-up allocates a block it cannot
  // find; both calls have to give null for the creation to fail.
  void* allocateMemBlock(unsigned long size, unsigned int alignment, const char* name) override {
    return refused(name) ? nullptr : ShMemUtilsProd::allocateMemBlock(size, alignment, name);
  }

 private:
  // rfind with position 0 can match at the very start only, which makes it a prefix test:
  // "shmem_c0_c1" is refused for "shmem_", "CAV_SON_SUB_MASK" is not.
  bool refused(const char* name) const { return std::string(name).rfind(prefix_, 0) == 0; }
  std::string prefix_;
};

// Named-block service that finds every ring block with a record holding no address (as a
// damaged allocation table would give it) and room for any ring.
class AddresslessRingBlocks : public ShMemUtilsProd {
 public:
  // Bytes 8 to 15 get a size of 0x10000000, 256 MiB in big-endian order, so the block cannot be
  // rejected as too small. Bytes 0 to 7 stay zero, which leaves the missing address as the one
  // reason to refuse it.
  AddresslessRingBlocks() { octeon::storeBe64(record_ + 8, 0x10000000); }
  const unsigned char* findMemBlock(const char* name) override {
    return std::string(name).rfind("shmem_", 0) == 0 ? record_ : ShMemUtilsProd::findMemBlock(name);
  }

 private:
  unsigned char record_[16] = {};
};

// Walks the link's start through its failures first and then through a full life: a start that
// fails late, a retry, a second start while running, and a restart after shutdown. The failures in
// the list must not leave ring blocks behind, since the next step expects all four to be created.
TEST_F(LogLineTest, StartUp) {
  // Reads the ring addresses when it is called, so it has to be called after the init whose lines
  // it describes. `verb` tells whether the blocks were made ("Creation") or found again
  // ("Opening").
  auto ringLines = [](const char* verb) {
    Lines lines{info("Shared Memory Configuration Start !!! ")};
    // The order of set-up, both transmit entries before both receive entries, is part of what is
    // compared.
    for (const ShmTableEntry* e : {&shmTableTx[0], &shmTableTx[1], &shmTableRx[0].ring, &shmTableRx[1].ring}) {
      lines.push_back(info(std::string(verb) + " Successful [Server Mode] for " + e->name + " ptr[" +
                           ptr(e->runtimeAddress.load()) + "]"));
    }
    lines.push_back(info("Shared Memory Configuration is done !!!"));
    return lines;
  };
  auto with = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  FailingBlocks noRings("shmem_"), noSon("CAV_");
  AddresslessRingBlocks addressless;
  run({
      {"not on the first core",
       [this] {
         // The core number is set to -1 again afterwards, because the later starts are expected to
         // get past the first-core check and would fail as core 1.
         octeon::setCoreNumber(1);
         (void)mgr().init(GBL::ChannelId_stackManager);
         octeon::setCoreNumber(-1);
       },
       {caller("ChannelId_stackManager"), err("StackManager::applicationRun Exiting as not first core")}},
      {"no platform record",
       [this] {
         platform.fail = true;
         (void)mgr().init(GBL::ChannelId_stackManager);
         platform.fail = false;
       },
       {caller("ChannelId_stackManager"), err("Error: getPlatformConfig() failed")}},
      {"ring blocks can be neither found nor created",
       [this, &noRings] {
         // The override ends with the lambda, so the next case sees the normal service again. The
         // expected lines name just the first ring of each direction: set-up gives up a direction
         // at its first failure but still tries the other one.
         GBL::ScopedOverride use(ShMemUtilsInterface::get(), static_cast<ShMemUtilsBase&>(noRings));
         (void)mgr().init(GBL::ChannelId_stackManager);
       },
       {caller("ChannelId_stackManager"), info("Shared Memory Configuration Start !!! "),
        err("Creation Error [Server Mode] for shmem_c0_c1"), err("Creation Error [Server Mode] for shmem_c1_c0"),
        err("Shared Memory Configuration failed !!!")}},
      {"ring blocks found without an address",
       [this, &addressless] {
         // Here the lookup succeeds, so no creation is attempted; an entry with no address is
         // reported and refused instead of being used as a ring.
         GBL::ScopedOverride use(ShMemUtilsInterface::get(), static_cast<ShMemUtilsBase&>(addressless));
         (void)mgr().init(GBL::ChannelId_stackManager);
       },
       {caller("ChannelId_stackManager"), info("Shared Memory Configuration Start !!! "),
        err("shmem_c0_c1 : block found without an address, not used"),
        err("shmem_c1_c0 : block found without an address, not used"), err("Shared Memory Configuration failed !!!")}},
  });
  // The lines that name block addresses are built once the link has set the blocks up.
  auto sonLines = [](const char* prefix, std::string (*level)(const std::string&)) {
    // `level` is err() or info(), passed as a function pointer, so one helper covers both the
    // failed and the successful outcome for the three SON blocks.
    Lines lines;
    for (const char* block : {Son::kCqiBlock, Son::kMaskBlock, Son::kAlgoBlock}) {
      lines.push_back(level(prefix + std::string(block)));
    }
    return lines;
  };
  auto expectWritten = [this](const Lines& expected) {
    EXPECT_EQ(expected, writtenLines(capture.text()));
    // Cleared after each comparison, so the next start is compared with its own lines and not with
    // those of the starts before it.
    capture.clear();
  };
  const Lines start{caller("ChannelId_stackManager")};
  // run() clears before a case and not after it, so the lines of its last case are still in the
  // capture.
  capture.clear();
  {
    GBL::ScopedOverride use(ShMemUtilsInterface::get(), static_cast<ShMemUtilsBase&>(noSon));
    // The rings are created here and only the SON blocks fail. The ring blocks outlive the failed
    // start, which is why the next one reports "Opening" for them but still "Create Success" for
    // the SON blocks.
    ASSERT_EQ(GBL::RESULT_FAILURE, mgr().init(GBL::ChannelId_stackManager));
  }
  expectWritten(with(with(with(start, ringLines("Creation")), sonLines("Create Error : ", &err)),
                     {err("shmCoreBootmemConfigSon failed")}));
  // Also shows that a failed start does not count as started: the retry goes through the whole
  // set-up instead of ending at the "already started" warning.
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  expectWritten(with(with(with(start, ringLines("Opening")), sonLines("Create Success : ", &info)),
                     {info("SHM configured")}));
  // A second start while the link is running counts as success but does no set-up, so the caller
  // line and one warning are all it writes.
  EXPECT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  expectWritten(with(start, {warn("shared-memory link already started, not starting it again")}));
  // Shutdown ends the started state but leaves the named blocks in the arena. The following start
  // therefore does the full set-up again and finds every block, rings and SON blocks alike, rather
  // than creating them.
  shmLinkShutdown();
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  expectWritten(with(with(with(start, ringLines("Opening")), sonLines("Open Success : ", &info)),
                     {info("SHM configured")}));
}

}  // namespace
