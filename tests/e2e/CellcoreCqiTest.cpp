// cellcore with its stack up against the layer-2/PHY firmware simulator: the CQI entries the
// firmware writes reach a raw NATS subscriber as layer-2 data messages (one per tick while
// entries wait, nothing while none do), also after the broker was down and came back, and a
// remote peer's sub-band mask published on the broker reaches the scheduler's shared block,
// where the firmware reads it back.

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/generic/stats/tests/RawNatsSubscriber.h"
#include "sim/controllers/EnvironmentController.h"
#include "CellcoreOnStack.h"
#include "proxies/l2data.pb.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

class CellcoreCqiTest : public e2etest::CellcoreOnStack {
 protected:
  void SetUp() override {
    prepare("tarvok-non-eeprom");
    launch({"--create"}, "10.1.2.5");
  }
  // Brings the stack up and attaches the firmware to the rings.
  void startStack() {
    ASSERT_TRUE(waitFor("Successfully started sending out beacons")) << text();
    SimCtrl::EnvironmentController controller;
    ASSERT_TRUE(controller.connect(enbtest::sharedNats().url(), "test")) << controller.lastError();
    ASSERT_TRUE(startEnvironment(controller)) << text();
    ASSERT_TRUE(attachFirmware());
    ASSERT_EQ("ok", sim_->command("send 0 7014"));
    ASSERT_TRUE(waitFor(e2etest::kStackUpLine, 60s)) << text();
  }
};

L2DataPB::L2DataMessage decoded(l2statstest::NatsMessage const& message) {
  L2DataPB::L2DataMessage parsed;
  EXPECT_TRUE(parsed.ParseFromString(message.payload));
  return parsed;
}

// The hex text "08 01 ..." as bytes.
std::string bytesOf(const char* hex) {
  std::string out;
  for (const char* p = hex; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

TEST_F(CellcoreCqiTest, FirmwareCqiEntriesArePublishedOnceEachAndNothingWithoutThem) {
  ASSERT_NO_FATAL_FAILURE(startStack());
  l2statstest::RawNatsSubscriber watcher;
  ASSERT_TRUE(watcher.subscribe(enbtest::sharedNats().host(), enbtest::sharedNats().port(), "Topic_L2_DATA.>", "test",
                                enbtest::sharedNats().password("test")));
  // No entries yet: several ticks pass without a message.
  std::this_thread::sleep_for(3500ms);
  EXPECT_TRUE(watcher.messages().empty());

  ASSERT_EQ("ok", sim_->command("cqi 3 77 1 9 4 01020304"));
  ASSERT_EQ("ok", sim_->command("cqi 5 78 0 11 2 0a0b"));
  // A tick may fall between the two writes: the entries come in one message or two, each once.
  std::vector<L2DataPB::L2DataCqiReportValuesElement> reports;
  for (std::size_t seen = 0; reports.size() < 2 && watcher.waitFor(seen + 1, 20s); ++seen) {
    auto const message = watcher.messages()[seen];
    EXPECT_EQ("Topic_L2_DATA.test", message.subject);
    L2DataPB::L2DataMessage parsed = decoded(message);
    EXPECT_EQ(L2DataPB::CQI_REPORT_DATA_MESSAGE, parsed.type());
    EXPECT_EQ("test", parsed.originator());
    EXPECT_EQ(static_cast<unsigned>(parsed.cqireport().report_size()), parsed.cqireport().numues());
    for (auto const& r : parsed.cqireport().report()) reports.push_back(r);
  }
  ASSERT_EQ(2u, reports.size()) << text();
  // The tick took the entries (the firmware may write them again): nothing more is sent.
  const std::size_t published = watcher.messages().size();
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(published, watcher.messages().size());
  struct Expected {
    unsigned crnti, wideband, ri;
    std::vector<unsigned> subbands;
  };
  const Expected expected[] = {{77, 9, 2, {1, 2, 3, 4}}, {78, 11, 1, {10, 11}}};
  for (int i = 0; i < 2; ++i) {
    auto const& r = reports[static_cast<std::size_t>(i)];
    EXPECT_EQ(expected[i].crnti, r.crnti()) << i;
    EXPECT_EQ(expected[i].wideband, r.widebandcqi()) << i;
    EXPECT_EQ(expected[i].ri, r.ri()) << i;
    ASSERT_EQ(expected[i].subbands.size(), r.cqilistsize()) << i;
    for (std::size_t j = 0; j < expected[i].subbands.size(); ++j) EXPECT_EQ(expected[i].subbands[j], r.cqilist(static_cast<int>(j))) << i;
  }

  // A rewritten entry gives a message of its own on a later tick.
  ASSERT_EQ("ok", sim_->command("cqi 3 77 0 12 1 05"));
  ASSERT_TRUE(watcher.waitFor(published + 1, 20s)) << text();
  L2DataPB::L2DataMessage again = decoded(watcher.messages()[published]);
  ASSERT_EQ(1u, again.cqireport().numues());
  EXPECT_EQ(77u, again.cqireport().report(0).crnti());
  EXPECT_EQ(12u, again.cqireport().report(0).widebandcqi());
}

// True when one of the messages carries a CQI report of `crnti`.
bool carries(std::vector<l2statstest::NatsMessage> const& messages, unsigned crnti) {
  for (auto const& m : messages) {
    L2DataPB::L2DataMessage parsed;
    if (!parsed.ParseFromString(m.payload)) continue;
    for (auto const& r : parsed.cqireport().report()) {
      if (r.crnti() == crnti) return true;
    }
  }
  return false;
}

TEST_F(CellcoreCqiTest, ThePublisherKeepsPublishingAfterTheBrokerWasDownAndBack) {
  ASSERT_NO_FATAL_FAILURE(startStack());
  enbtest::NatsServer& broker = enbtest::sharedNats();
  {
    l2statstest::RawNatsSubscriber before;
    ASSERT_TRUE(before.subscribe(broker.host(), broker.port(), "Topic_L2_DATA.>", "test", broker.password("test")));
    ASSERT_EQ("ok", sim_->command("cqi 3 77 1 9 4 01020304"));
    ASSERT_TRUE(before.waitFor(1, 20s)) << text();
    EXPECT_TRUE(carries(before.messages(), 77));
  }
  // The broker goes: an entry written now is taken by ticks that find no broker (what becomes
  // of it is not asserted); then the broker comes back on the same port.
  ASSERT_TRUE(broker.stop()) << broker.lastError();
  ASSERT_EQ("ok", sim_->command("cqi 5 78 0 11 2 0a0b"));
  std::this_thread::sleep_for(2500ms);  // a few ticks without a broker (the assertions do not depend on it)
  ASSERT_TRUE(broker.start()) << broker.lastError();
  l2statstest::RawNatsSubscriber after;
  ASSERT_TRUE(after.subscribe(broker.host(), broker.port(), "Topic_L2_DATA.>", "test", broker.password("test")));
  // cellcore reconnects on its own; the firmware writes a new entry again and again (the slot
  // is busy until a tick takes it) until one reaches the subscriber.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!carries(after.messages(), 91) && std::chrono::steady_clock::now() < deadline) {
    const std::string written = sim_->command("cqi 6 91 0 12 1 05");
    ASSERT_TRUE(written == "ok" || written == "busy") << written;
    after.waitFor(after.messages().size() + 1, 2s);
  }
  ASSERT_TRUE(carries(after.messages(), 91)) << text();
  for (auto const& m : after.messages()) {
    EXPECT_EQ("Topic_L2_DATA.test", m.subject);
    EXPECT_EQ("test", decoded(m).originator());
  }
}

TEST_F(CellcoreCqiTest, ARemoteSubBandMaskSetsTheBitmapTheFirmwareReads) {
  ASSERT_NO_FATAL_FAILURE(startStack());
  EXPECT_EQ("busy", sim_->command("mask"));  // nothing written yet
  natsConnection* peer = nullptr;
  ASSERT_EQ(NATS_OK, natsConnection_ConnectTo(&peer, enbtest::sharedNats().url().c_str()));
  struct Case {
    const char* bytes;
    const char* read;  // what the firmware reads back
  };
  const Case cases[] = {
      // Two bands: no layout for that bandwidth, the block is cleared and marked written.
      {"08 01 1A 06 08 02 10 01 10 00", "ok 0 0 0"},
      // Thirteen bands (20 MHz), the first masked: every other position set, the last alone.
      {"08 01 1A 1C 08 0D 10 01 10 00 10 00 10 00 10 00 10 00 10 00 10 00 10 00 10 00 10 00 10 00 10 00",
       "ok 8388607 22 1"},
  };
  for (const Case& c : cases) {
    const std::string bytes = bytesOf(c.bytes);
    ASSERT_EQ(NATS_OK, natsConnection_Publish(peer, "Topic_RRC_REMOTE_MESSAGE.test", bytes.data(),
                                              static_cast<int>(bytes.size())));
    ASSERT_EQ(NATS_OK, natsConnection_Flush(peer));
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((read = sim_->command("mask")) != c.read && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(c.read, read) << c.bytes << "\n" << text();
  }
  natsConnection_Destroy(peer);
}

}  // namespace
