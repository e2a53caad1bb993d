// The RRC user module against a real Redis holding the default-cell fixture: cell setup
// requests (golden offsets of the header and records, one per sector), the system
// information decoded by tshark, cell delete per sector, paging headers and PCCH decoded by
// tshark, the dispatch's refusals and the confirms' reports.

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "application/dataSessionControl/DscRrc.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/system/memory/SysMemory.h"
#include "application/proxy/tests/RecordingBroker.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/RrcUserNasSecurity.h"
#include "rrcuserCellConfig.pb.h"
#include "rrcuserConnection.pb.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserRequestBodies.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "application/stacks/generic/rrc/StackRrcRemoteHook.h"
#include "tests/support/Tshark.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/octeon/BigEndian.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace StackRrcUser;
using namespace StackRRCUserHandler;
using Bytes = std::vector<std::uint8_t>;
using rrcusertest::dissectOne;

// Runs during static initialisation, so the servers are asked for before gtest runs a test. The
// pointer itself is not read again in this file; the variable exists for the call that fills it.
// Redis holds the records the module reads, and NATS is the broker whose address the fixture hands
// to the module further down.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

// One request as it reached the link. The payload is a copy taken at the moment of sending, so a
// test can look at it after the module has returned and its own buffer is gone. Tests index into
// it with the offsets of the request, beginning at byte 0 of the header.
struct Sent {
  unsigned sig;
  GBL::ChannelId_e from;
  unsigned sector;
  Bytes payload;
};

// The link as the module sees it: every request recorded; a send can be made to fail.
class RecordingLink : public Cavium::ShmMgrProd {
 public:
  // The length comes as an unsigned short next to an untyped record, so the bytes are recorded
  // exactly as far as the caller says they go. A wrong length from the module therefore shows up
  // as a payload of the wrong size, which splitSysInfo checks against the block's own lengths.
  GBL::CmnResult sendCellSetupReq(GBL::ChannelId_e from, unsigned short length, void* record, unsigned int sector) override {
    return record_(kSigCellSetupReq, from, sector, static_cast<const std::uint8_t*>(record), length);
  }
  // The deletion without a sector must not be used by the module. Reaching it marks the test as
  // failed without ending it, because ADD_FAILURE does not return; the failure result then tells
  // the module that nothing was taken.
  GBL::CmnResult sendCellDeleteReq(GBL::ChannelId_e, unsigned short, void*) override {
    ADD_FAILURE() << "a deletion names its sector";
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult sendCellDeleteReqOnSector(GBL::ChannelId_e from, unsigned short length, void* record,
                                           unsigned int sector) override {
    return record_(kSigCellDeleteReq, from, sector, static_cast<const std::uint8_t*>(record), length);
  }
  // The call gives no length, so it is read from the header: 14 bytes, whose last two (offset 12)
  // hold the size of the data as a big-endian number. Header and data are stored joined. With 00
  // 07 at offsets 12 and 13 the recorded payload has 14 + 7 = 21 bytes and the PCCH message starts
  // at 14. Sector 0 is noted because the paging call names none.
  GBL::CmnResult sendPagingDataReq(GBL::ChannelId_e from, void* header, void* data) override {
    Bytes payload(static_cast<std::uint8_t*>(header), static_cast<std::uint8_t*>(header) + 14);
    const std::uint16_t n = octeon::loadBe16(payload.data() + 12);
    payload.insert(payload.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    return record_(kSigPagingDataReq, from, 0, payload.data(), payload.size());
  }
  // Notes which channel the module asks as, and answers with two UEs, a value a zeroed record does
  // not hold. The test of the scheduler values uses both: the first shows that the sender was
  // replaced on the way, the second that the answer came back from this link.
  GBL::CmnResult getCqiReportValues(GBL::ChannelId_e from, GBL::StackRrcUser_cqiReportValues& values) override {
    sonFrom = from;
    values.numUes = 2;
    return GBL::RESULT_SUCCESS;
  }
  std::vector<Sent> sent;
  GBL::ChannelId_e sonFrom = GBL::ChannelId_invalid;
  int failAfter = -1;  // sends that succeed before every further one fails (-1: never fail)

 private:
  // The one place where requests are recorded or refused. A refused request leaves no trace in
  // `sent`, so the number of recorded requests stays where it was and the requests after it are
  // refused too.
  GBL::CmnResult record_(unsigned sig, GBL::ChannelId_e from, unsigned sector, const std::uint8_t* p, std::size_t n) {
    // The limit is compared with what `sent` holds now, not with a count of attempts. With
    // failAfter 1 and three sectors, the first request finds 0 recorded and is taken, the second
    // finds 1 and is refused. Clearing `sent` therefore also opens the link for failAfter more
    // requests, and failAfter 0 refuses from the start whatever was sent before.
    if (failAfter >= 0 && static_cast<int>(sent.size()) >= failAfter) return GBL::RESULT_FAILURE;
    sent.push_back({sig, from, sector, Bytes(p, p + n)});
    return GBL::RESULT_SUCCESS;
  }
};

// Takes the place of the cell configuration control and keeps the confirms in the order they
// arrive. Its answer to the module is success each time, so a failing result seen by a test comes
// from the dispatch itself and not from the report.
class RecordingReports : public CellConfigControl::CellConfigControlLowerBase {
 public:
  GBL::CmnResult rrcCellSetupCnf(GBL::ChannelId_e from, GBL::CmnResult status) override {
    reports.push_back({"setup", from, status});
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult rrcCellDeleteCnf(GBL::ChannelId_e from, GBL::CmnResult status) override {
    reports.push_back({"delete", from, status});
    return GBL::RESULT_SUCCESS;
  }
  // `kind` tells a set-up's report from a delete's, since both carry the same two values. `status`
  // is the single result the module made of the confirm's results per layer.
  struct Report {
    std::string kind;
    GBL::ChannelId_e from;
    GBL::CmnResult status;
  };
  std::vector<Report> reports;
};

using NamespaceBoot = rectest::NamespaceBoot;

using Objects = std::vector<dsfixture::FixtureObject>;

// Holds the default-cell fixture as editable objects in memory. A test edits them with setLeaf,
// dropObjects or addUeRecords, writes them with store(), and then calls the module, which reads
// them back from Redis. An edit made after store() does not reach the module until the objects are
// stored again. The link and the broker address are replaced for as long as the test object lives.
class RrcUserTest : public rrcusertest::RrcRecordsTest {
 protected:
  RrcUserTest() : RrcRecordsTest("rrcu", LoggingUtils::LEVEL_INFO) {}
  // Tests over a table call this again for each case, to get back the unedited fixture and a fresh
  // namespace. What it does not touch is link_: requests recorded by an earlier case stay there,
  // and so does a failAfter limit, which is why the loops clear `sent` themselves before the call
  // they look at.
  void SetUp() override {
    RrcRecordsTest::SetUp();
    // Objects edited by the case before must go, otherwise its changes would be stored again with
    // the next case.
    objects_.clear();
    std::string text, error;
    std::ifstream in(dsfixture::defaultCellsFile());
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_TRUE(dsfixture::parseFixture(text, objects_, &error)) << error;
  }
  // Stores the (edited) fixture and the platform record with `sectors`.
  void store(unsigned sectors = 1) {
    std::string error;
    // The platform record is added to a copy, so objects_ stays the plain fixture plus the test's
    // edits. A test can then store again with another number of sectors without ending up with two
    // platform objects.
    Objects all = objects_;
    all.push_back({"/enb-internal/platform", {{"platform-type", "tarvok-eeprom-01"}, {"number-of-sectors", std::to_string(sectors)}}});
    ASSERT_TRUE(dsfixture::storeObjects(all, nsBoot_.ns.c_str(), &error)) << error;
  }
  // Sets a leaf of the objects whose path ends with `suffix` (cell 1 unless the path says).
  void setLeaf(const std::string& suffix, const std::string& leaf, const std::string& value) {
    // Every object whose path ends with the suffix is changed, and a leaf the object lacks is
    // added. A suffix that matches nothing fails the test, so a misspelt path cannot leave the
    // fixture unedited without notice. "cell[local-cell-id='1']/phy" reaches that cell's phy
    // object but not ".../phy/srs", whose path goes on after it.
    bool found = false;
    for (auto& o : objects_) {
      // The size is compared first because the next step subtracts: for a path shorter than the
      // suffix the unsigned difference would wrap, and compare throws for a position beyond the
      // string.
      if (o.path.size() < suffix.size() || o.path.compare(o.path.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      found = true;
      bool set = false;
      for (auto& l : o.leaves) {
        if (l.first == leaf) l.second = value, set = true;
      }
      if (!set) o.leaves.emplace_back(leaf, value);
    }
    ASSERT_TRUE(found) << suffix;
  }
  // Matches the text anywhere in the path, so an object goes together with the objects below it:
  // "cell[local-cell-id='1']/rf" takes the rf container and whatever it holds, "cu-cell-list" the
  // cells altogether. Unlike setLeaf it does not complain when nothing matches.
  void dropObjects(const std::string& part) {
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [&](const dsfixture::FixtureObject& o) { return o.path.find(part) != std::string::npos; }),
                   objects_.end());
  }
  // Adds the UE-specific records (bearers, SRBs) to the objects to store.
  void addUeRecords() {
    std::string text, error;
    std::ifstream in(dsfixture::ueSpecificFile());
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Objects ue;
    ASSERT_TRUE(dsfixture::parseFixture(text, ue, &error)) << error;
    objects_.insert(objects_.end(), ue.begin(), ue.end());
  }
  // Makes the TDD cell (2) the default one.
  void onlyTddCell() { dropObjects("local-cell-id='1'"); }
  // The fixture stored, then a cell setup from a clean log and link: its result.
  GBL::CmnResult storedAndSetUp() {
    // Stores first and clears afterwards, so neither the lines written while storing nor a request
    // of an earlier case is counted for this set-up. Channel 12 is the sender the request names;
    // the traces show it as ChannelId_cellConfigControl.
    store();
    link_.sent.clear();
    log_.clear();
    return StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12);
  }

  // The fixture as parsed and edited. Nothing here is visible to the module until store() writes
  // it.
  Objects objects_;
  // Declared before the override that refers to it. Members are destroyed in reverse order, so the
  // override is taken back while the link still exists; swapping the two lines would leave the
  // interface pointing at a destroyed object for a moment.
  RecordingLink link_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};
  // cellcore makes its broker link at start, before any stack signal; a case whose confirm is
  // published makes it here instead, so it must find the test's broker (the key
  // "NATS_SERVICE_URL" is not in the case's namespace, and with no URL the link's first
  // connection is retried without end).
  ProxyRPC::BrokerUrlFixed brokerUrl_{enbtest::sharedNats().url()};
  // Placed after brokerUrl_ for the same reason as the link's override: it has to be undone before
  // the object it points to is destroyed.
  GBL::ScopedOverride useBrokerUrl_{ProxyRPC::BrokerUrlInterface::get(), brokerUrl_};
};

// ---- the system-information block inside a request ----
struct SysInfoBlock {
  // The three messages as encoded, without the lengths that stand before them in the request. An
  // element the request does not carry stays empty.
  Bytes mib, sib1, si;
  unsigned count = 0;
};
// The block starts with one byte, the number of elements, followed by each element as a 16-bit
// big-endian length and its bytes. The sizes the set-up logs add up to 7 + 139 + 150 + 8 + 4 = 308
// bytes before it. With a MIB of 3 bytes the count is at 308, the MIB's length at 309, its bytes
// at 311 to 313, and SIB1's length at 314.
SysInfoBlock splitSysInfo(const Bytes& request) {
  SysInfoBlock b;
  std::size_t at = kSysInfoOffset;
  b.count = request.at(at++);
  Bytes* parts[] = {&b.mib, &b.sib1, &b.si};
  // The second bound keeps the index inside the three parts when the count byte is too large. The
  // count itself is returned unchanged, so a test still sees the wrong number, and the check after
  // the loop reports the bytes left over.
  for (unsigned i = 0; i < b.count && i < 3; ++i) {
    const std::uint16_t n = octeon::loadBe16(request.data() + at);
    parts[i]->assign(request.begin() + static_cast<long>(at + 2), request.begin() + static_cast<long>(at + 2 + n));
    at += 2u + n;
  }
  EXPECT_EQ(at, request.size()) << "the block ends the request";
  return b;
}

// The reference test of an FDD set-up: offsets are checked one by one, and the three messages are
// read by tshark, which knows nothing of this code's encoder. Later tests lean on the same
// offsets. The header takes bytes 0 to 6, the scheduler record begins at 7 and the PHY record at
// 146, so "7 + n" and "146 + n" mean offset n of that record.
TEST_F(RrcUserTest, FddCellSetupRequestHoldsHeaderRecordsAndDecodableSystemInformation) {
  // 301 is split for the header into 301 / 3 = 100 and 301 % 3 = 1, two different values, so
  // exchanged fields would show. It is also above 255, so the PHY record's 16-bit field has to
  // carry both of its bytes.
  setLeaf("cell[local-cell-id='1']/phy", "physical-cell-id", "301");
  store();
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Sent& r = link_.sent[0];
  EXPECT_EQ(r.sig, kSigCellSetupReq);
  EXPECT_EQ(r.from, GBL::ChannelId_stacksRrc);
  EXPECT_EQ(r.sector, 0u);
  const Bytes& q = r.payload;
  // Has to stop the test when it fails, because the lines below index the payload directly up to
  // the end of the PHY record.
  ASSERT_GT(q.size(), kSysInfoOffset);
  ASSERT_LE(q.size(), kSlotPayloadBytes);
  // Header: sector, PCI / 3, PCI % 3, the two record lengths.
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 7), (Bytes{0, 100, 1, 0, 139, 0, 150}));
  // Offset 85 of the scheduler record is where its vendor-specific part begins, and the value lies
  // 32 bytes into that, so at 117 of the record. The full layout further down lists it under the
  // same number.
  EXPECT_EQ(q[7 + 85 + 32], 1) << "vendor-specific PCI mod 3";
  EXPECT_EQ(octeon::loadBe16(&q[146 + 30]), 301u) << "PHY physical cell id";
  EXPECT_EQ(octeon::loadBe32(&q[7 + 36]), 1u) << "duplex FDD";
  EXPECT_EQ(q[7 + 40], 0) << "no TDD subframe assignment on FDD";
  EXPECT_EQ(q[7 + 71], 0) << "SRS MaxUpPTS on FDD";
  EXPECT_EQ(octeon::loadBe16(&q[146]), 1u) << "PHY duplexing FDD";
  EXPECT_EQ(Bytes(q.begin() + 146 + 146, q.begin() + 146 + 150), (Bytes{0, 0, 0, 0})) << "unassigned bytes zero";
  // SIB1 and SI lengths written back into the scheduler record.
  const SysInfoBlock b = splitSysInfo(q);
  ASSERT_EQ(b.count, 3u);
  // Bytes 24 and 30 are offsets 17 and 23 of the scheduler record. That record stands in the
  // request before the system information, yet the lengths are known once SIB1 and SI are encoded,
  // so they have to be filled in afterwards. Comparing them with the lengths found in the block
  // catches a step left out or done before encoding.
  EXPECT_EQ(octeon::loadBe16(&q[24]), b.sib1.size());
  EXPECT_EQ(octeon::loadBe16(&q[30]), b.si.size());
  // The messages as a UE reads them.
  auto mib = dissectOne("lte_rrc.bcch_bch", b.mib, {"lte-rrc.dl_Bandwidth", "lte-rrc.phich_Duration"});
  ASSERT_EQ(mib.size(), 2u);
  EXPECT_EQ(mib[0], "5") << "n100, the fixture's bandwidth";
  EXPECT_EQ(mib[1], "0") << "normal";
  // Bandwidth 101, duration 0, resource 10 (one), then the frame number, SIB1-BR scheduling,
  // the unchanged flag and the spare bits, all 0: the firmware fills in the frame number.
  EXPECT_EQ(b.mib, (Bytes{0xA8, 0x00, 0x00}));
  auto sib1 = dissectOne("lte_rrc.bcch_dl_sch",
                         b.sib1, {"lte-rrc.MCC_MNC_Digit", "lte-rrc.trackingAreaCode", "lte-rrc.q_RxLevMin",
                                  "lte-rrc.q_RxLevMinOffset", "lte-rrc.tdd_Config_element"});
  ASSERT_EQ(sib1.size(), 5u);
  EXPECT_EQ(sib1[0], "0|0|1|0|1") << "PLMN 00101";
  EXPECT_EQ(sib1[2], "-64");
  EXPECT_EQ(sib1[3], "") << "an offset of 0 is left out";
  EXPECT_EQ(sib1[4], "") << "no TDD configuration on FDD";
  // The items of an SI message are a choice whose first alternative is sib2 with position 0, then
  // sib3 with 1, sib4 with 2 and sib5 with 3. SIB4 is not mapped here, hence the gap in "0|1|3".
  auto si = dissectOne("lte_rrc.bcch_dl_sch", b.si, {"lte-rrc.sib_TypeAndInfo_item"});
  ASSERT_EQ(si.size(), 1u);
  EXPECT_EQ(si[0], "0|1|3") << "sib2, sib3, sib5 in the mapping's order";
}

// The TDD counterpart. The frame configuration has to arrive in three places that are filled
// separately: single bytes in the scheduler record, 16-bit fields in the PHY record, and SIB1. A
// difference between them would have the layers and the UEs follow different frames.
TEST_F(RrcUserTest, TddCellCarriesItsFrameInBothRecordsAndInSib1) {
  // Must come before the setLeaf calls: it makes cell 2 the default cell the module picks.
  onlyTddCell();
  // 300 does not fit one byte, so a field written too narrow in either record reads differently.
  setLeaf("cell[local-cell-id='2']/phy/pucch", "n1-pucch-an", "300");
  // Both hopping flags set: the record names group hopping, which takes precedence.
  setLeaf("cell[local-cell-id='2']/phy/pusch/ul-reference-signals-pusch", "group-hopping-enabled", "true");
  setLeaf("cell[local-cell-id='2']/phy/pusch/ul-reference-signals-pusch", "sequence-hopping-enabled", "true");
  store();
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& q = link_.sent[0].payload;
  EXPECT_EQ(octeon::loadBe32(&q[7 + 36]), 0u) << "duplex TDD";
  EXPECT_EQ(q[7 + 40], 2) << "sa2";
  EXPECT_EQ(q[7 + 41], 7) << "ssp7";
  EXPECT_EQ(q[7 + 71], 1) << "SRS MaxUpPTS";
  EXPECT_EQ(octeon::loadBe16(&q[7 + 63]), 300u) << "scheduler n1PUCCH-AN";
  EXPECT_EQ(octeon::loadBe16(&q[146 + 54]), 300u) << "PHY n1PUCCH-AN";
  EXPECT_EQ(octeon::loadBe16(&q[146]), 0u);
  EXPECT_EQ(octeon::loadBe16(&q[146 + 70]), 2u);
  EXPECT_EQ(octeon::loadBe16(&q[146 + 72]), 7u);
  EXPECT_EQ(octeon::loadBe16(&q[146 + 64]), 1u) << "group hopping";
  // One carrier both ways: the uplink frequency is the downlink one.
  EXPECT_NE(octeon::loadBe32(&q[146 + 141]), 0u);
  EXPECT_EQ(octeon::loadBe32(&q[146 + 137]), octeon::loadBe32(&q[146 + 141])) << "TDD uplink carrier";
  const SysInfoBlock b = splitSysInfo(q);
  auto sib1 = dissectOne("lte_rrc.bcch_dl_sch", b.sib1, {"lte-rrc.subframeAssignment", "lte-rrc.specialSubframePatterns"});
  ASSERT_EQ(sib1.size(), 2u);
  EXPECT_EQ(sib1[0], "2") << "sa2";
  EXPECT_EQ(sib1[1], "7") << "ssp7";
}

// A TDD cell whose tdd-frame holds a value the reader cannot take (its record then says the
// frame was not read, and holds zeros: sa0, ssp5) is not set up with that made-up frame, and
// its system information is not packed; a cell without a tdd-frame takes the defaults.
TEST_F(RrcUserTest, ATddCellWhoseFrameCannotBeReadIsNotSetUp) {
  struct Case {
    const char* leaf;
    const char* value;  // null: the tdd-frame container not stored
    bool setUp;
  };
  // "bogus" is no value at all, while "ssp7 " differs from a proper one by its trailing space, so
  // the match has to be exact. In the last row the null value stands for a missing container, and
  // there the leaf name is used for the trace text and nothing else.
  const Case cases[] = {
      {"subframe-assignment", "bogus", false},
      {"special-subframe-pattern", "ssp7 ", false},
      {"subframe-assignment", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + "=" + (c.value ? c.value : "(no tdd-frame)"));
    SetUp();
    onlyTddCell();
    // The two ways of spoiling the frame are kept apart: a leaf with a bad value must fail the
    // set-up, a container that is missing altogether must not.
    if (c.value != nullptr) {
      setLeaf("cell[local-cell-id='2']/phy/tdd-frame", c.leaf, c.value);
    } else {
      dropObjects("/phy/tdd-frame");
    }
    EXPECT_EQ(storedAndSetUp(), c.setUp ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
    if (c.setUp) {
      ASSERT_EQ(link_.sent.size(), 1u);
      EXPECT_EQ(link_.sent[0].payload[7 + 40], 2) << "sa2";
      EXPECT_EQ(link_.sent[0].payload[7 + 41], 7) << "ssp7";
      continue;
    }
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_TRUE(log_.contains("TDD cell 2: its frame configuration (phy/tdd-frame) cannot be read")) << log_.text();
    EXPECT_TRUE(log_.contains("packCellSetupReq failed")) << log_.text();
    // Calls the packing on its own with far more room than the block takes, so the 0 it returns is
    // due to the frame and not to lack of space.
    std::vector<unsigned char> block(4096);
    unsigned short sib1Length = 0;
    unsigned short siLengths[8] = {};
    EXPECT_EQ(packSysInfo(0, block.data(), block.size(), sib1Length, siLengths), 0u);
  }
}

// A downlink EARFCN whose uplink channel needs more than 16 bits (a band above 64, or an
// FDD channel that overflows with its 18000 offset) is not taken by its low 16 bits: 67111
// (band 66) would have put the cell on band 3's carriers (19575 up, 1842.5 MHz down) and
// told the UEs so in SIB2. The cell is not set up; 47535 (uplink 65535, in no band) still
// is, without carrier frequencies, as any channel in no band.
TEST_F(RrcUserTest, AnEarfcnBeyondSixteenBitsIsNotSetUpOnAnotherCarrier) {
  struct Case {
    const char* cell;
    const char* earfcn;
    unsigned uplink;  // as the line names it
    bool setUp;
  };
  // On FDD the uplink channel is the downlink one plus 18000: 47535 gives 65535, the last that
  // fits 16 bits, and 47536 gives 65536, the first that does not. 67111 + 18000 is 85111. On the
  // TDD cell nothing is added, so 104686 is named in the line as it is.
  const Case cases[] = {
      {"1", "67111", 85111, false},
      {"1", "47536", 65536, false},
      {"2", "104686", 104686, false},
      {"1", "47535", 65535, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("cell ") + c.cell + " downlink-earfcn " + c.earfcn);
    SetUp();
    if (std::string(c.cell) == "2") onlyTddCell();
    setLeaf(std::string("cell[local-cell-id='") + c.cell + "']/rf", "downlink-earfcn", c.earfcn);
    EXPECT_EQ(storedAndSetUp(), c.setUp ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
    if (c.setUp) {
      ASSERT_EQ(link_.sent.size(), 1u);
      // Offsets 137 and 141 of the PHY record are the uplink and downlink carrier frequencies.
      // Zero in both is what a channel in no band gives, and it does not keep the cell from being
      // set up.
      EXPECT_EQ(octeon::loadBe32(&link_.sent[0].payload[146 + 141]), 0u);
      EXPECT_EQ(octeon::loadBe32(&link_.sent[0].payload[146 + 137]), 0u);
      continue;
    }
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_TRUE(log_.contains(std::string("Cell ") + c.cell + ": downlink EARFCN " + c.earfcn + " gives uplink EARFCN " +
                              std::to_string(c.uplink) + ", beyond the 16-bit channels of this eNB's bands"))
        << log_.text();
    EXPECT_TRUE(log_.contains("packCellSetupReq failed")) << log_.text();
  }
}

// SIB1's value tag is the stored start counter modulo 32 (its five bits).
TEST_F(RrcUserTest, Sib1ValueTagIsTheStoredCounterModulo32) {
  // The values sit on both sides of the wrap: 31 is the last that passes unchanged and 32 the
  // first to come back as 0. 65535 is 2047 * 32 + 31 and gives 31 again. A tag cut to more or
  // fewer bits than five would differ in one of the rows.
  struct Case {
    const char* stored;
    const char* broadcast;
  } cases[] = {{"31", "31"}, {"32", "0"}, {"63", "31"}, {"65535", "31"}};
  for (const Case& c : cases) {
    SetUp();  // a namespace of its own
    setLeaf("/enb-internal/start-restart", "sib1-value-tag", c.stored);
    store();
    link_.sent.clear();
    ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS) << c.stored;
    ASSERT_EQ(link_.sent.size(), 1u) << c.stored;
    const SysInfoBlock b = splitSysInfo(link_.sent[0].payload);
    auto sib1 = dissectOne("lte_rrc.bcch_dl_sch", b.sib1, {"lte-rrc.systemInfoValueTag"});
    ASSERT_EQ(sib1.size(), 1u) << c.stored;
    EXPECT_EQ(sib1[0], c.broadcast) << c.stored;
  }
}

// What depends on the duplex mode, as a UE reads it: p-Max and the TDD frame in SIB1 on TDD
// only; SIB2's uplink carrier (downlink EARFCN + 18000) on FDD only; srs-MaxUpPts on a TDD cell
// exactly when its setting asks for it.
TEST_F(RrcUserTest, DuplexModeDecidesPMaxTheUplinkCarrierAndSrsMaxUpPts) {
  // The last three strings are what tshark prints for the field, and an empty one means the field
  // is not in the message. The fixture's cell 1 has downlink EARFCN 1575, which gives 1575 + 18000
  // = 19575. "0" for srs-MaxUpPts is the position of its single item "true", so it means present
  // rather than off.
  struct Case {
    const char* cell;
    const char* srsMaxUpPts;
    const char* pMax;
    const char* ulCarrier;
    const char* srsMaxUpPtsDecoded;
  } cases[] = {
      {"1", "false", "", "19575", ""},
      {"1", "true", "", "19575", ""},
      {"2", "false", "23", "", ""},
      {"2", "true", "23", "", "0"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("cell ") + c.cell + ", srs-max-up-pts " + c.srsMaxUpPts;
    SetUp();  // a namespace of its own
    if (std::string(c.cell) == "2") onlyTddCell();
    setLeaf(std::string("cell[local-cell-id='") + c.cell + "']/phy/srs", "srs-max-up-pts", c.srsMaxUpPts);
    store();
    link_.sent.clear();
    ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS) << what;
    ASSERT_EQ(link_.sent.size(), 1u) << what;
    const SysInfoBlock b = splitSysInfo(link_.sent[0].payload);
    auto sib1 = dissectOne("lte_rrc.bcch_dl_sch", b.sib1, {"lte-rrc.p_Max"});
    ASSERT_EQ(sib1.size(), 1u) << what;
    EXPECT_EQ(sib1[0], c.pMax) << what;
    auto sib2 = dissectOne("lte_rrc.bcch_dl_sch", b.si, {"lte-rrc.ul_CarrierFreq", "lte-rrc.srs_MaxUpPts"});
    ASSERT_EQ(sib2.size(), 2u) << what;
    EXPECT_EQ(sib2[0], c.ulCarrier) << what;
    EXPECT_EQ(sib2[1], c.srsMaxUpPtsDecoded) << what;
  }
}

// System information is packed only when the general configuration and the default cell's S1
// set-up information can be read too (their contents do not enter the block): otherwise the
// cell does not go on air.
TEST_F(RrcUserTest, ACellWhoseGeneralOrS1SetupRecordsCannotBeReadIsNotSetUp) {
  // `edit` works on the parsed objects before they are stored, `line` is the error that must name
  // the read which failed. Each row leaves the records of the MIB and the SIBs alone.
  struct Case {
    const char* name;
    std::function<void(Objects&)> edit;
    const char* line;
  } cases[] = {
      {"no feature flags",
       [](Objects& all) {
         all.erase(std::remove_if(all.begin(), all.end(),
                                  [](const dsfixture::FixtureObject& o) { return o.path == "/enb-internal/feature-flags"; }),
                   all.end());
       },
       "DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig failed"},
      {"no eNB name",
       [](Objects& all) {
         // The /enb object stays and loses one leaf. The reads of its other values go on as
         // before, so it is the S1 set-up information that cannot be made up.
         for (auto& o : all) {
           if (o.path != "/enb") continue;
           o.leaves.erase(std::remove_if(o.leaves.begin(), o.leaves.end(), [](const auto& l) { return l.first == "enb-name"; }),
                          o.leaves.end());
         }
       },
       "DsApplicationS1ConfigInterface::get().getS1SetupInfo failed"},
  };
  for (const Case& c : cases) {
    SetUp();  // a namespace of its own
    c.edit(objects_);
    store();
    link_.sent.clear();
    // The result alone would not tell which read failed, so the log line is checked too. The empty
    // link shows that the set-up stopped before a request went out.
    EXPECT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_FAILURE) << c.name;
    EXPECT_TRUE(link_.sent.empty()) << c.name;
    EXPECT_TRUE(log_.contains(c.line)) << c.name << "\n" << log_.text();
  }
}

// Checks both ways a request names its sector: the ring it is put on, and the index written at
// three places of the payload.
TEST_F(RrcUserTest, OneRequestPerSectorEachOnItsRingWithItsSectorIndex) {
  store(2);
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  for (unsigned sector = 0; sector < 2; ++sector) {
    const Bytes& q = link_.sent[sector].payload;
    EXPECT_EQ(link_.sent[sector].sector, sector);
    EXPECT_EQ(q[0], sector);
    EXPECT_EQ(q[7 + 114], sector) << "vendor-specific sector";
    EXPECT_EQ(octeon::loadBe16(&q[146 + 77]), sector) << "PHY sector";
  }
  // Otherwise identical.
  Bytes a = link_.sent[0].payload, b = link_.sent[1].payload;
  // The index is blanked where it stands: in the header, at offset 114 of the scheduler record,
  // and at 78 of the PHY record, which is the low byte of the 16-bit field at 77. After that the
  // two requests have to agree in each byte and in length, so a sector that changed something else
  // would be found.
  for (Bytes* q : {&a, &b}) (*q)[0] = (*q)[7 + 114] = (*q)[146 + 78] = 0;
  EXPECT_EQ(a, b);
}

// SIB2 has no entry in the mapping and is expected in each row, even in the one where both entries
// are gone. SIB3 and SIB5 are sent when their entry is there.
TEST_F(RrcUserTest, SystemInformationFollowsTheSibMapping) {
  struct Case {
    const char* name;
    std::vector<const char*> dropped;  // mapping entries removed
    const char* types;                 // the SI's sib-TypeAndInfo choices (sib2 0, sib3 1, sib5 3)
  };
  const Case cases[] = {
      {"both", {}, "0|1|3"},
      {"sib3 only", {"sib-type-5"}, "0|1"},
      {"none", {"sib-type-3", "sib-type-5"}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Removes the mapping entry by its key. The records SIB3 and SIB5 are made from stay stored,
    // so it is the mapping and not a missing record that decides what the SI carries.
    for (const char* d : c.dropped) dropObjects(std::string("sib-mapping-info='") + d + "'");
    store();
    link_.sent.clear();
    ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u);
    const SysInfoBlock b = splitSysInfo(link_.sent[0].payload);
    auto si = dissectOne("lte_rrc.bcch_dl_sch", b.si, {"lte-rrc.sib_TypeAndInfo_item"});
    ASSERT_EQ(si.size(), 1u);
    EXPECT_EQ(si[0], c.types);
  }
}

// The system information records as the datastore gives them, edited by a test before the
// cell setup reads them (what the datastore cannot hold: repeated or reordered mappings,
// unknown values): each record read as stored, then handed to its edit when one is set.
#define RRCUSER_EDITED_RECORDS(X)                \
  X(getMib, _DsOrvantaEnb_MIB_MibConfig, mib)    \
  X(getSib1, _DsOrvantaEnb_Sib1_Sib1Config, sib1) \
  X(getSib2, _DsOrvantaEnb_Sib2_Sib2Config, sib2) \
  X(getSib3, _DsOrvantaEnb_Sib3_Sib3Config, sib3) \
  X(getSib5, _DsOrvantaEnb_Sib5_Sib5Config, sib5)
// Each line of the table above becomes an override named after the read and a public function
// object named after the record. A function left null means the record passes through as stored,
// so a test sets the ones it needs.
class EditedSystemInfo : public DatastoreGen::DDOrvantaEnbSystemInfoProd {
 public:
// The stored record is read first and the edit works on the result, so a test changes single
// fields and keeps the rest of the fixture. The edit cannot turn a failed read into a good one:
// the result of the read is returned as it was. The edit runs before the module sees the record.
#define RRCUSER_EDITED_RECORD(get, Record, edit)                                                    \
  GBL::CmnResult get(GBL::Record& record, unsigned int cellId, char const* instance) override {    \
    const GBL::CmnResult result = DDOrvantaEnbSystemInfoProd::get(record, cellId, instance);       \
    if (edit) edit(record);                                                                       \
    return result;                                                                                \
  }                                                                                               \
  std::function<void(GBL::Record&)> edit;
  RRCUSER_EDITED_RECORDS(RRCUSER_EDITED_RECORD)
#undef RRCUSER_EDITED_RECORD
};
#undef RRCUSER_EDITED_RECORDS

// System information the records give but a UE could not be told fails the set-up, sends
// nothing, and says what is wrong, before anything of it is encoded.
TEST_F(RrcUserTest, SystemInformationThatCannotBeBroadcastFailsTheSetupWithItsLine) {
  using Sib1 = GBL::_DsOrvantaEnb_Sib1_Sib1Config;
  using Sib5 = GBL::_DsOrvantaEnb_Sib5_Sib5Config;
  // A row sets the edit of one record and leaves the other null. `line` is the full text of the
  // error and is counted, so a refusal written twice would fail as well.
  struct Case {
    const char* line;
    std::function<void(Sib1&)> sib1;
    std::function<void(Sib5&)> sib5;
  };
  // The PLMN rows surround the accepted form of 5 or 6 digits: one character too few, one too
  // many, and a letter at the end or at the beginning, so a check that looks at the length or at
  // one position alone would let a row through.
  const Case cases[] = {
      {"SIB1: served PLMN \"0010a\" is not 5 or 6 digits",
       [](Sib1& r) { std::strcpy(r.cellAccessRelatedInfo.plmnIdentityList.servedPlmn[0].plmnId, "0010a"); }, nullptr},
      {"SIB1: served PLMN \"0010\" is not 5 or 6 digits",
       [](Sib1& r) { std::strcpy(r.cellAccessRelatedInfo.plmnIdentityList.servedPlmn[0].plmnId, "0010"); }, nullptr},
      {"SIB1: served PLMN \"0010123\" is not 5 or 6 digits",
       [](Sib1& r) { std::strcpy(r.cellAccessRelatedInfo.plmnIdentityList.servedPlmn[0].plmnId, "0010123"); }, nullptr},
      {"SIB1: served PLMN \"a0101\" is not 5 or 6 digits",
       [](Sib1& r) { std::strcpy(r.cellAccessRelatedInfo.plmnIdentityList.servedPlmn[0].plmnId, "a0101"); }, nullptr},
      // The record holds six; a count past them names no PLMN more, and is refused before any is read.
      {"SIB1: 7 served PLMNs, 1 to 6 needed", [](Sib1& r) { r.cellAccessRelatedInfo.plmnIdentityList.servedPlmnCount = 7; },
       nullptr},
      {"SIB1: 0 served PLMNs, 1 to 6 needed", [](Sib1& r) { r.cellAccessRelatedInfo.plmnIdentityList.servedPlmnCount = 0; },
       nullptr},
      {"SIB5 mapped without an inter-frequency carrier", nullptr, [](Sib5& r) { r.eutranFreqRelationListCount = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    store();
    // Made before the override below, which keeps a reference to it; leaving the loop body then
    // removes the override first.
    EditedSystemInfo edited;
    edited.sib1 = c.sib1;
    edited.sib5 = c.sib5;
    GBL::ScopedOverride useEdited{DatastoreGen::DDOrvantaEnbSystemInfoInterface::get(),
                                  static_cast<DatastoreGen::DDOrvantaEnbSystemInfoBase&>(edited)};
    link_.sent.clear();
    // The codec's errors are switched on although none is expected. Without them, the check at the
    // end that no encoding failed would hold even if one had.
    log_.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_ERROR);  // the codec's
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
    log_.clear();
    EXPECT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_FAILURE);
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(log_.count(c.line), 1) << log_.text();
    if (c.sib1) {
      // The SIB1 filler's refusal is its result: its exit traces it.
      const std::vector<std::string> traces = log_.traces("STCK_RRC ");
      // The value 1 is the failure result. Exactly one such exit shows that the filler was entered
      // once and refused by itself, and that its caller did not try again.
      EXPECT_EQ(std::count(traces.begin(), traces.end(), "EXIT encodeUtilsPackSib1 returnCode = 1"), 1) << log_.text();
    }
    // Refused before the message is encoded: the line says why, no failing encoding follows it.
    EXPECT_EQ(log_.count("ossEncode failed"), 0) << log_.text();
  }
}

// The request fills one ring slot (2048 bytes) at most: an SI message that takes the slot's
// last byte is sent whole, one a byte longer fails the set-up with packing's line and sends
// nothing. The codec's SI is lengthened to the size wanted (SIB1 is the first BCCH-DL-SCH
// encoding of a set-up, the SI the second).
class LengthenedSiCodec : public Cavium::Asn1UtilsProd {
 public:
  // Encodes as the real codec does, then lengthens every second successful encoding up to siBytes.
  // The counter moves on after a success and not after a failure, since the conditions are
  // evaluated from the left. A siBytes no larger than the encoding leaves it as it was, so the
  // class cannot shorten an SI.
  GBL::CmnResult rrcMessageEncodeBcchDlSchPdu(Cavium::BCCH_DL_SCH_Message& pdu, GBL::Asn1Buff& out) override {
    const GBL::CmnResult r = Asn1UtilsProd::rrcMessageEncodeBcchDlSchPdu(pdu, out);
    if (r == GBL::RESULT_SUCCESS && ++encodings % 2 == 0 && siBytes > out.length) {
      // A filler byte with a known value, so the test can look for it at the very end of the
      // request and be sure that the last byte was sent.
      std::memset(out.buff + out.length, 0xA5, siBytes - out.length);
      out.length = siBytes;
    }
    return r;
  }
  unsigned encodings = 0;
  std::uint16_t siBytes = 0;  // 0: as encoded
};

// Finds the largest SI that fits by calculation, then tries that size and one byte more.
TEST_F(RrcUserTest, TheSystemInformationFillsTheRingSlotToItsLastByteAndNoFurther) {
  store();
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const SysInfoBlock plain = splitSysInfo(link_.sent[0].payload);
  // The count, then each element's 16-bit length and bytes.
  const std::size_t filling = kSlotPayloadBytes - kSysInfoOffset - 1 - (2 + plain.mib.size()) - (2 + plain.sib1.size()) - 2;
  // The codec above can lengthen and not shorten, so the plain SI has to be smaller than the size
  // wanted.
  ASSERT_GT(filling, plain.si.size());
  for (const std::size_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    // A new codec for each size, which starts its count of encodings at 0. SIB1 is then the first
    // and the SI the second, as the lengthening expects.
    LengthenedSiCodec codec;
    codec.siBytes = static_cast<std::uint16_t>(filling + extra);
    GBL::ScopedOverride useCodec{Cavium::Asn1UtilsInterface::get(), static_cast<Cavium::Asn1UtilsBase&>(codec)};
    link_.sent.clear();
    log_.clear();
    const GBL::CmnResult result = StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12);
    if (extra != 0) {
      EXPECT_EQ(result, GBL::RESULT_FAILURE);
      EXPECT_TRUE(link_.sent.empty());
      // The two lines belong to the two steps the failure passes: packing the block, which gives
      // length 0, and building the request, which gives up because of it.
      EXPECT_EQ(log_.count("LENGTH_ZERO"), 1) << log_.text();
      EXPECT_EQ(log_.count("rrc:packSysInfo failure"), 1) << log_.text();
      continue;
    }
    ASSERT_EQ(result, GBL::RESULT_SUCCESS) << log_.text();
    ASSERT_EQ(link_.sent.size(), 1u);
    const Bytes& q = link_.sent[0].payload;
    EXPECT_EQ(q.size(), kSlotPayloadBytes);
    const SysInfoBlock b = splitSysInfo(q);
    EXPECT_EQ(b.mib, plain.mib);
    EXPECT_EQ(b.sib1, plain.sib1);
    ASSERT_EQ(b.si.size(), filling);
    // The real message must come first and unchanged, with the filler behind it. This rules out a
    // request that has the right size but lost the beginning of the SI.
    EXPECT_EQ(Bytes(b.si.begin(), b.si.begin() + static_cast<long>(plain.si.size())), plain.si);
    EXPECT_EQ(b.si.back(), 0xA5);
    EXPECT_EQ(octeon::loadBe16(&q[30]), filling) << "the SI length in the scheduler record";
  }
}

// The block packed into a room of any size writes within it: a room too small for the
// whole block, by one byte at each element's edge, gives 0; the room the block takes exactly
// gives the block. The bytes past the room stay as they were. A room that holds the count and
// a first length (3 bytes) but not the whole block fails with packing's line; a smaller one
// gives 0 before any element is begun.
TEST_F(RrcUserTest, TheSystemInformationBlockStaysWithinItsRoom) {
  store();
  // As large as the room a request has behind its fixed parts, so the first packing gets the same
  // space as in a real set-up.
  std::vector<std::uint8_t> whole(kSlotPayloadBytes - kSysInfoOffset);
  unsigned short sib1Length = 0;
  unsigned short siLengths[1] = {0};
  const std::size_t total = packSysInfo(0, whole.data(), whole.size(), sib1Length, siLengths);
  ASSERT_GT(total, 0u);
  whole.resize(total);
  // splitSysInfo looks for the block at its place in a request, so the block is put behind as many
  // zero bytes as the fixed parts take.
  Bytes request(kSysInfoOffset + total, 0);  // the block as a request holds it
  std::copy(whole.begin(), whole.end(), request.begin() + static_cast<long>(kSysInfoOffset));
  const SysInfoBlock b = splitSysInfo(request);
  // The offsets at which an element is complete. With a MIB of 3 bytes the first is 1 + 2 + 3 = 6,
  // and SIB1's bytes begin at 8. The rooms tried are taken from around these edges, where a check
  // of the length field or of the bytes that is off by one would show.
  const std::size_t mibEnd = 1 + 2 + b.mib.size(), sib1End = mibEnd + 2 + b.sib1.size();
  ASSERT_EQ(sib1End + 2 + b.si.size(), total);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, mibEnd - 1, mibEnd,
                                 mibEnd + 1, mibEnd + 2, sib1End - 1, sib1End, sib1End + 1, sib1End + 2, total - 1, total}) {
    SCOPED_TRACE(room);
    constexpr std::uint8_t kUntouched = 0xEE;
    // 64 bytes behind the room are filled with a known value. The vector really has them, so a
    // write past the room lands in memory of the test and is found by the count below instead of
    // damaging something else.
    std::vector<std::uint8_t> block(room + 64, kUntouched);
    log_.clear();
    // The room given is smaller than the vector by those 64 bytes. Passing the vector's own size
    // would hide what the test is looking for.
    const std::size_t n = packSysInfo(0, block.data(), room, sib1Length, siLengths);
    EXPECT_EQ(n, room == total ? total : 0u);
    // One line for rooms from 3 bytes up to one less than the block, none for a smaller room and
    // none when the block fits.
    EXPECT_EQ(log_.count("LENGTH_ZERO"), room >= 3 && room != total ? 1 : 0) << log_.text();
    EXPECT_EQ(std::count(block.begin() + static_cast<long>(room), block.end(), kUntouched), 64);
    if (room == total) {
      EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<long>(total)), whole);
    }
  }
}

// One cell's system information over a table of variations, as a UE reads it: the mapping's
// order and size (the SI carries SIB2 and then one block per mapping entry, at most 31 in
// all), bandwidths, served PLMNs, and unknown values (their encoder's default, not a failure).
TEST_F(RrcUserTest, SystemInformationVariationsAsTsharkDecodesThem) {
  using Sib1 = GBL::_DsOrvantaEnb_Sib1_Sib1Config;
  // Entries 0, 1, 0, 1 and so on, so SIB3 and SIB5 take turns. A list with an entry lost or two
  // exchanged would then read differently from what is expected, which a list of equal entries
  // would not show.
  auto alternating = [](unsigned n) {
    std::vector<int> types;
    for (unsigned i = 0; i < n; ++i) types.push_back(static_cast<int>(i % 2));
    return types;
  };
  // Writes the numbers the way the dissector joins repeated fields, with '|' between them and
  // nothing for an empty list.
  auto joined = [](const std::vector<int>& items) {
    std::string s;
    for (int v : items) s += (s.empty() ? "" : "|") + std::to_string(v);
    return s;
  };
  struct Case {
    const char* name;
    std::vector<int> mapping;          // sib-type-3 0, sib-type-5 1; empty with `keepMapping`: the fixture's
    bool keepMapping;
    const char* bandwidth;             // the fixture's downlink-bandwidth literal, null: unknown (0)
    std::vector<std::string> plmns;    // served PLMNs beside the fixture's 00101
    bool unknownT300;
    bool succeeds;
    const char* dlBandwidth;           // MIB dl-Bandwidth position
    const char* plmnDigits;            // SIB1 MCC/MNC digits of every PLMN
    const char* t300;                  // SIB2 t300 position (the fixture: ms1000, 5)
  };
  // The SI holds 31 blocks, and SIB2 takes one: 30 mapping entries fill it, 31 are one too many.
  // 32 is also more than the record's own array has, so the count has to be checked before the
  // entries are read. Bandwidth 25 is position 2 of dl-Bandwidth, and the unknown one falls back
  // to 50, position 3.
  const Case cases[] = {
      {"fixture: 3 then 5", {}, true, "100", {}, false, true, "5", "0|0|1|0|1", "5"},
      {"mapping 5 then 3", {1, 0}, false, "100", {}, false, true, "5", "0|0|1|0|1", "5"},
      {"no mapping", {}, false, "6", {}, false, true, "0", "0|0|1|0|1", "5"},
      {"30 entries", alternating(30), false, "25", {}, false, true, "2", "0|0|1|0|1", "5"},
      {"31 entries: too many", alternating(31), false, "25", {}, false, false, "", "", ""},
      {"a count of 32 (the record holds 31): too many", alternating(32), false, "25", {}, false, false, "", "", ""},
      {"unknown bandwidth and t300: their defaults", {}, true, nullptr, {}, true, true, "3", "0|0|1|0|1", "0"},
      {"bandwidth 15, three PLMNs", {}, true, "15", {"310410", "00102"}, false, true, "1",
       "0|0|1|0|1|3|1|0|4|1|0|0|0|1|0|2", "5"},
      {"six PLMNs, the most SIB1 names", {}, true, "100", {"310410", "00102", "00103", "00104", "00105"}, false, true, "5",
       "0|0|1|0|1|3|1|0|4|1|0|0|0|1|0|2|0|0|1|0|3|0|0|1|0|4|0|0|1|0|5", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.bandwidth != nullptr) setLeaf("cell[local-cell-id='1']/rf", "downlink-bandwidth", c.bandwidth);
    for (const std::string& plmn : c.plmns) {
      // A served PLMN is a list entry, so its id stands twice: in the key of the path and as a
      // leaf. The new entries go behind the fixture's 00101, and the expected digits follow that
      // order.
      objects_.push_back({"/enb/cu-cell-list/cell[local-cell-id='1']/served-plmn-list/served-plmn[plmn-id='" + plmn + "']",
                          {{"plmn-id", plmn}, {"cell-reserved-for-operator-use", "false"}, {"mme-set", "DEFAULT_MME_SET"}}});
    }
    store();
    EditedSystemInfo edited;
    if (!c.keepMapping) {
      edited.sib1 = [&c](Sib1& r) {
        auto& list = r.sibSchedulingInfoList.sibMappingInfoList;
        // The count is written as the row wants it, even beyond the array, while the loop below
        // stops at the array's end. The record then claims 32 entries and holds 31, without the
        // test itself writing outside.
        list.sibMappingInfoCount = static_cast<std::uint16_t>(c.mapping.size());
        for (std::size_t i = 0; i < c.mapping.size() && i < std::size(list.sibMappingInfo); ++i) {
          list.sibMappingInfo[i] = static_cast<GBL::DsOrvantaLteTypes_sib_sched_sib_type_e>(c.mapping[i]);
        }
      };
    }
    // An empty initialiser gives the enumerator value 0, which the conversion does not know. The
    // stored fixture could not bring this value, because the row leaves the leaf unset.
    if (c.bandwidth == nullptr) edited.mib = [](GBL::_DsOrvantaEnb_MIB_MibConfig& r) { r.downlinkBandwidth = {}; };
    if (c.unknownT300) edited.sib2 = [](GBL::_DsOrvantaEnb_Sib2_Sib2Config& r) { r.ueTimersAndConstants.t300 = {}; };
    GBL::ScopedOverride useEdited{DatastoreGen::DDOrvantaEnbSystemInfoInterface::get(),
                                  static_cast<DatastoreGen::DDOrvantaEnbSystemInfoBase&>(edited)};
    link_.sent.clear();
    log_.clear();
    const GBL::CmnResult result = StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12);
    if (!c.succeeds) {
      EXPECT_EQ(result, GBL::RESULT_FAILURE);
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_TRUE(log_.contains("Too many DsApplicationSibMappingInfo")) << log_.text();
      continue;
    }
    ASSERT_EQ(result, GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u);
    const SysInfoBlock b = splitSysInfo(link_.sent[0].payload);
    auto mib = dissectOne("lte_rrc.bcch_bch", b.mib, {"lte-rrc.dl_Bandwidth"});
    ASSERT_EQ(mib.size(), 1u);
    EXPECT_EQ(mib[0], c.dlBandwidth);
    auto sib1 = dissectOne("lte_rrc.bcch_dl_sch", b.sib1, {"lte-rrc.MCC_MNC_Digit", "lte-rrc.SIB_Type"});
    ASSERT_EQ(sib1.size(), 2u);
    EXPECT_EQ(sib1[0], c.plmnDigits);
    // The SI: SIB2 first, then the mapping in its order (sib3 is choice 1, sib5 choice 3);
    // SIB1 lists the same order (sibType3 0, sibType5 2).
    std::vector<int> types = c.keepMapping ? std::vector<int>{0, 1} : c.mapping;
    std::vector<int> siChoices{0}, sib1Types;
    for (int t : types) {
      // The same SIB has another number in each message: sib3 is 1 and sib5 is 3 as a choice in
      // the SI, and 0 and 2 as an entry of SIB1's list. For the mapping 5 then 3 the SI reads
      // "0|3|1" and SIB1 "2|0".
      siChoices.push_back(t == 0 ? 1 : 3);
      sib1Types.push_back(t == 0 ? 0 : 2);
    }
    EXPECT_EQ(sib1[1], joined(sib1Types));
    auto si = dissectOne("lte_rrc.bcch_dl_sch", b.si, {"lte-rrc.sib_TypeAndInfo_item", "lte-rrc.t300"});
    ASSERT_EQ(si.size(), 2u);
    EXPECT_EQ(si[0], joined(siChoices));
    EXPECT_EQ(si[1], c.t300);
    // With the unknown bandwidth the default has to be announced by a line, for the MIB's value
    // and for the timer. Otherwise a cell could go on air with values nobody stored and no trace
    // of it.
    if (c.bandwidth == nullptr) {
      EXPECT_TRUE(log_.contains("Invalid bandwidth = 0. Setting 50")) << log_.text();
      EXPECT_TRUE(log_.contains("Invalid value = 0. Setting ms100_1")) << log_.text();
    }
  }
}

// SIB1's cellBarred, SIB3's q-Hyst and SIB5's allowedMeasBandwidth with the neighbour
// configuration of both, as a UE reads them: the fixture's values, and values outside their
// tables, which take their row's default and line and never fail the cell. SIB1's closed
// subscriber group follows the access mode: an open cell names none, a hybrid cell its group
// (the low 27 bits of csg-identity), a closed cell its group and admits it alone.
TEST_F(RrcUserTest, SibSettingsOutsideTheirTablesTakeTheirDefaults) {
  // The four numbers are raw enumerator values written into the records, -1 leaving a field alone.
  // The strings are what a UE reads for them. `lines` is 2 where SIB3 and SIB5 convert the same
  // setting, each for itself.
  struct Case {
    const char* name;
    int cellBarred, qHyst, bandwidth, neighbours;  // -1: the fixture's
    const char* barredField;    // SIB1 cellBarred position (barred 0, notBarred 1)
    const char* qHystField;     // SIB3 q-Hyst position (dB0 0 ... dB24 15)
    const char* bandwidthField; // SIB5 allowedMeasBandwidth position (mbw6 0 ... mbw100 5)
    const char* neighbourBits;  // SIB3 and SIB5 neighCellConfig bits as tshark prints them
    const char* line;           // expected in the log, or null
    int lines;                  // how often (SIB3 and SIB5 each convert their neighbours)
    int accessMode;             // -1: the fixture's (open)
    const char* csgIndication;  // SIB1 csg-Indication as tshark prints it
    const char* csgIdentity;    // SIB1 csg-Identity (27 bits from the top), empty when absent
  };
  const Case cases[] = {
      {"fixture: not barred, 4 dB, 50 RB, no MBSFN (01), open", -1, -1, -1, -1, "1", "4", "3", "1|1", nullptr, 0, -1,
       "0", ""},
      {"barred, 24 dB, 100 RB, same MBSFN (10)", 0, 16, 6, 1, "0", "15", "5", "2|2", nullptr, 0, -1, "0", ""},
      {"cell-barred 5: not barred", 5, -1, -1, -1, "1", "4", "3", "1|1", nullptr, 0, -1, "0", ""},
      {"q-hyst unknown: dB0", -1, 0, -1, -1, "1", "0", "3", "1|1", "Invalid QHyst 0, using q_Hyst_dB0", 1, -1, "0", ""},
      {"q-hyst 40: dB0", -1, 40, -1, -1, "1", "0", "3", "1|1", "Invalid QHyst 40, using q_Hyst_dB0", 1, -1, "0", ""},
      {"SIB5 bandwidth unknown: mbw100", -1, -1, 0, -1, "1", "4", "5", "1|1",
       "Invalid AllowedMeasBandwidth (0) using dsApplicationLocalMeasBandwidth_MBW100", 1, -1, "0", ""},
      {"neighbours 7: 00", -1, -1, -1, 7, "1", "4", "3", "0|0", "Invalid neighCellConfig 7 using 0x00", 2, -1, "0", ""},
      {"hybrid: its group", -1, -1, -1, -1, "1", "4", "3", "1|1", nullptr, 0, GBL::DsOrvantaEnb_access_mode_hybrid, "0",
       "a0002560"},
      {"closed: its group alone", -1, -1, -1, -1, "1", "4", "3", "1|1", nullptr, 0, GBL::DsOrvantaEnb_access_mode_closed,
       "1", "a0002560"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    store();
    EditedSystemInfo edited;
    // The group's identity is set in every row, open cells included. Where the expected identity
    // is empty, it is missing because of the access mode and not because there was none to send.
    edited.sib1 = [&c](GBL::_DsOrvantaEnb_Sib1_Sib1Config& r) {
      if (c.cellBarred >= 0) r.cellAccessRelatedInfo.cellBarred = static_cast<GBL::DsOrvantaEnb_cell_barred_e>(c.cellBarred);
      if (c.accessMode >= 0) r.cellAccessRelatedInfo.accessMode = static_cast<GBL::DsOrvantaEnb_access_mode_e>(c.accessMode);
      // Bits 27..31 lie beyond the group (the low 27 bits); bits 24..26 are its top, which a
      // group cut to 24 bits would lose.
      r.cellAccessRelatedInfo.csgIdentity = 0xFD00012B;
    };
    edited.sib3 = [&c](GBL::_DsOrvantaEnb_Sib3_Sib3Config& r) {
      if (c.qHyst >= 0) r.qHyst = static_cast<GBL::DsOrvantaEnb_q_hyst_e>(c.qHyst);
      if (c.neighbours >= 0) r.neighCellConfig = static_cast<GBL::DsOrvantaLteTypes_neigh_cell_config_e>(c.neighbours);
    };
    edited.sib5 = [&c](GBL::_DsOrvantaEnb_Sib5_Sib5Config& r) {
      // The fixture's carrier list is edited at its first entry. The expected values for SIB5 have
      // one number each, so they count on a single carrier being broadcast.
      auto& carrier = r.eutranFreqRelationList[0];
      if (c.bandwidth >= 0) {
        carrier.allowedMeasurementBandwidth = static_cast<GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_e>(c.bandwidth);
      }
      if (c.neighbours >= 0) carrier.neighCellConfig = static_cast<GBL::DsOrvantaLteTypes_neigh_cell_config_e>(c.neighbours);
    };
    GBL::ScopedOverride useEdited{DatastoreGen::DDOrvantaEnbSystemInfoInterface::get(),
                                  static_cast<DatastoreGen::DDOrvantaEnbSystemInfoBase&>(edited)};
    link_.sent.clear();
    log_.clear();
    ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS) << log_.text();
    ASSERT_EQ(link_.sent.size(), 1u);
    const SysInfoBlock b = splitSysInfo(link_.sent[0].payload);
    auto sib1 = dissectOne("lte_rrc.bcch_dl_sch", b.sib1, {"lte-rrc.cellBarred", "lte-rrc.csg_Indication", "lte-rrc.csg_Identity"});
    ASSERT_EQ(sib1.size(), 3u);
    EXPECT_EQ(sib1[0], c.barredField);
    EXPECT_EQ(sib1[1], c.csgIndication);
    EXPECT_EQ(sib1[2], c.csgIdentity);
    auto si = dissectOne("lte_rrc.bcch_dl_sch", b.si,
                         {"lte-rrc.sib_TypeAndInfo_item", "lte-rrc.q_Hyst", "lte-rrc.allowedMeasBandwidth", "lte-rrc.neighCellConfig"});
    ASSERT_EQ(si.size(), 4u);
    EXPECT_EQ(si[0], "0|1|3") << "sib2, sib3, sib5";
    EXPECT_EQ(si[1], c.qHystField);
    EXPECT_EQ(si[2], c.bandwidthField);
    EXPECT_EQ(si[3], c.neighbourBits);
    if (c.line != nullptr) {
      EXPECT_EQ(log_.count(c.line), c.lines) << log_.text();
    }
    // The count of 2 above could also come from one filler warning twice. The text with the
    // function in front tells that each of the two did so once.
    if (c.neighbours == 7) {  // each filler's line names the filler
      EXPECT_EQ(log_.count("|encodeUtilsPackSib3|Invalid neighCellConfig 7 using 0x00"), 1) << log_.text();
      EXPECT_EQ(log_.count("|encodeUtilsPackSib5|Invalid neighCellConfig 7 using 0x00"), 1) << log_.text();
    }
  }
}

// Every field of the MIB, SIB1, SIB2, SIB3 and SIB5 as a UE reads it (tshark), against the
// values stored in the datastore. The values are chosen so that a field cut to fewer bits,
// taken from its neighbour or inverted reads differently: a tracking area code (0xBEEF) and an
// eNB id (0xABCDF) that need all their bits, the lowest too, a cell id above 127, a value tag
// above 15, no two neighbouring fields alike, and each flag the opposite of the fixture's. Enumerated values are the positions of
// their items in TS 36.331 (as tshark prints them).
TEST_F(RrcUserTest, EverySystemInformationFieldReadsAsTheDatastoreHoldsIt) {
  // The cell gets number 167, or 0xA7, whose top bit is set. The paths below are built from this
  // name, so they match once the fixture's own paths have been renamed, further down.
  const std::string cell = "cell[local-cell-id='167']";
  const std::string common = cell + "/radio-resource-common";
  const std::string rach = common + "/rach";
  const std::string phy = cell + "/phy";
  const std::string carrier = common + "/inter-frequency-carrier-list/inter-frequency-carrier[dl-carrier-frequency='39150']";
  // The values are applied in the order of the table, each to the objects whose path ends with
  // `object`. Some are easier to recognise in hexadecimal: 48879 is 0xBEEF and 703711 is 0xABCDF.
  // 39150 is above 32767, so the carrier needs the sixteenth bit.
  const struct {
    std::string object;  // the end of the object's path
    const char* leaf;
    const char* value;
  } leaves[] = {
      {cell, "tracking-area-code", "48879"},
      {"/enb/global-enb-id", "enb-id", "703711"},
      {cell + "/cell-access", "intra-frequency-reselection", "not-allowed"},
      {cell + "/cell-access", "cell-barred", "barred"},
      {cell + "/served-plmn-list/served-plmn[plmn-id='00101']", "cell-reserved-for-operator-use", "true"},
      {common + "/cell-selection", "q-rxlev-min", "-61"},
      {common + "/cell-selection", "q-rxlev-min-offset", "1"},
      {common + "/sib-scheduling-info-list", "si-window-length", "40"},
      {common + "/sib-scheduling-info-list/sib-scheduling-info[si-id='DEFAULT-SIID']", "si-periodicity", "rf32"},
      {"/enb-internal/start-restart", "sib1-value-tag", "29"},
      {phy + "/phich", "resource", "half"},
      {phy + "/phich", "duration", "extended"},
      // SIB2
      {rach + "/preamble-info", "number-of-ra-preambles", "60"},
      {rach + "/power-ramping-parameters", "power-ramping-step", "6"},
      {rach + "/power-ramping-parameters", "preamble-initial-target-received-power", "-92"},
      {rach + "/ra-supervision-info", "preamble-trans-max", "200"},
      {rach + "/ra-supervision-info", "ra-response-window-size", "8"},
      {rach + "/ra-supervision-info", "mac-contention-resolution-timer", "40"},
      {rach, "max-harq-msg3-tx", "7"},
      {common + "/bcch", "modification-period-coefficient", "16"},
      {"/enb", "default-paging-cycle", "64"},
      {common + "/pcch", "n-b", "quarter-T"},
      {phy + "/prach", "root-sequence-index", "837"},
      {phy + "/prach", "configuration-index", "53"},
      {phy + "/prach", "high-speed-flag", "true"},
      {phy + "/prach", "zero-correlation-zone-config", "13"},
      {phy + "/prach", "frequency-offset", "91"},
      {cell + "/rf", "reference-signal-power", "-37"},
      {phy + "/pdsch", "p-b", "3"},
      {phy + "/pusch/pusch-config-basic", "n-sb", "3"},
      {phy + "/pusch/pusch-config-basic", "hopping-mode", "intra-and-inter-sub-frame"},
      {phy + "/pusch/pusch-config-basic", "pusch-hopping-offset", "97"},
      {phy + "/pusch/pusch-config-basic", "enable-64-qam", "true"},
      {phy + "/pusch/ul-reference-signals-pusch", "group-hopping-enabled", "true"},
      {phy + "/pusch/ul-reference-signals-pusch", "group-assignment-pusch", "29"},
      {phy + "/pusch/ul-reference-signals-pusch", "sequence-hopping-enabled", "false"},
      {phy + "/pusch/ul-reference-signals-pusch", "cyclic-shift", "6"},
      {phy + "/pucch", "delta-pucch-shift", "3"},
      {phy + "/pucch", "nrb-cqi", "5"},
      {phy + "/pucch", "ncs-an", "7"},
      {phy + "/pucch", "n1-pucch-an", "1234"},
      {phy + "/srs", "srs-bandwidth-config", "6"},
      {phy + "/srs", "srs-subframe-config", "13"},
      {phy + "/srs", "ack-nack-srs-simultaneous-transmission", "false"},
      {phy + "/uplink-power-control", "po-nominal-pusch", "-113"},
      {phy + "/uplink-power-control", "alpha", "0.9"},
      {phy + "/uplink-power-control", "po-nominal-pucch", "-117"},
      {phy + "/uplink-power-control", "delta-preamble-msg-3", "-1"},
      {phy + "/uplink-power-control/delta-f-pucch", "format-1", "2"},
      {phy + "/uplink-power-control/delta-f-pucch", "format-1b", "3"},
      {phy + "/uplink-power-control/delta-f-pucch", "format-2", "2"},
      {phy + "/uplink-power-control/delta-f-pucch", "format-2a", "-2"},
      {phy + "/uplink-power-control/delta-f-pucch", "format-2b", "0"},
      {common + "/ue-timers-and-constants", "t300", "1500"},
      {common + "/ue-timers-and-constants", "t301", "400"},
      {common + "/ue-timers-and-constants", "t310", "500"},
      {common + "/ue-timers-and-constants", "n310", "20"},
      {common + "/ue-timers-and-constants", "t311", "30000"},
      {common + "/ue-timers-and-constants", "n311", "6"},
      {cell + "/rf", "downlink-earfcn", "1300"},
      {cell + "/rf", "additional-spectrum-emission", "31"},
      {cell + "/radio-resource-dedicated/mac", "time-alignment-timer-dedicated", "5120"},
      // SIB3
      {common + "/cell-reselection", "q-hyst", "20"},
      {common + "/cell-reselection", "thresh-serving-low", "29"},
      {common + "/intra-frequency-carrier", "cell-reselection-priority", "6"},
      {common + "/intra-frequency-carrier", "q-rxlev-min", "-57"},
      {common + "/intra-frequency-carrier", "neigh-cell-config", "same-mbsfn-subrame-alloc"},
      {common + "/intra-frequency-carrier", "t-reselection-eutra", "6"},
      {common + "/intra-frequency-carrier", "presence-antenna-port-1", "false"},
      // SIB5: the carrier's key needs 16 bits too
      {carrier, "dl-carrier-frequency", "39150"},
      {carrier, "q-rxlev-min", "-49"},
      {carrier, "t-reselection-eutra", "3"},
      {carrier, "thresh-x-high", "27"},
      {carrier, "thresh-x-low", "11"},
      {carrier, "allowed-measurement-bandwidth", "15"},
      {carrier, "presence-antenna-port-1", "true"},
      {carrier, "neigh-cell-config", "different-ul-dl-subframe-alloc"},
      {carrier, "cell-reselection-priority", "2"},
  };
  // The values of a field that occurs more than once are joined in the order of the message, so
  // one row can check SIB3 and SIB5 together: "-57|-49" is SIB3's first and SIB5's second.
  struct Field {
    const char* name;      // tshark's field
    const char* expected;  // its values in message order, '|'-joined
  };
  const Field mibFields[] = {{"lte-rrc.phich_Resource", "1"}, {"lte-rrc.phich_Duration", "1"}};
  const Field sib1Fields[] = {
      {"lte-rrc.trackingAreaCode", "beef"},
      {"lte-rrc.cellIdentity", "abcdfa70"},  // eNB id 0xABCDF, cell 0xA7, in 28 bits (tshark pads to 32)
      {"lte-rrc.cellReservedForOperatorUse", "0"},  // reserved
      {"lte-rrc.intraFreqReselection", "1"},       // notAllowed
      {"lte-rrc.cellBarred", "0"},                 // barred
      {"lte-rrc.q_RxLevMin", "-61"},
      {"lte-rrc.q_RxLevMinOffset", "1"},  // the lowest, present (0 is the absence)
      {"lte-rrc.freqBandIndicator", "3"},
      {"lte-rrc.si_Periodicity", "2"},     // rf32
      {"lte-rrc.si_WindowLength", "6"},    // ms40
      {"lte-rrc.systemInfoValueTag", "29"},
  };
  const Field siFields[] = {
      {"lte-rrc.numberOfRA_Preambles", "14"},                // n60
      {"lte-rrc.powerRampingStep", "3"},                     // dB6
      {"lte-rrc.preambleInitialReceivedTargetPower", "14"},  // dBm-92
      {"lte-rrc.preambleTransMax", "10"},                    // n200
      {"lte-rrc.ra_ResponseWindowSize", "6"},                // sf8
      {"lte-rrc.mac_ContentionResolutionTimer", "4"},        // sf40
      {"lte-rrc.maxHARQ_Msg3Tx", "7"},
      {"lte-rrc.modificationPeriodCoeff", "3"},              // n16
      {"lte-rrc.defaultPagingCycle", "1"},                   // rf64
      {"lte-rrc.nB", "4"},                                   // quarterT
      {"lte-rrc.rootSequenceIndex", "837"},
      {"lte-rrc.prach_ConfigIndex", "53"},
      {"lte-rrc.highSpeedFlag", "1"},
      {"lte-rrc.zeroCorrelationZoneConfig", "13"},
      {"lte-rrc.prach_FreqOffset", "91"},
      {"lte-rrc.referenceSignalPower", "-37"},
      {"lte-rrc.p_b", "3"},
      {"lte-rrc.n_SB", "3"},
      {"lte-rrc.hoppingMode", "1"},  // intraAndInterSubFrame
      {"lte-rrc.pusch_HoppingOffset", "97"},
      {"lte-rrc.enable64QAM", "1"},
      {"lte-rrc.groupHoppingEnabled", "1"},
      {"lte-rrc.groupAssignmentPUSCH", "29"},
      {"lte-rrc.sequenceHoppingEnabled", "0"},
      {"lte-rrc.cyclicShift", "6"},
      {"lte-rrc.deltaPUCCH_Shift", "2"},  // ds3
      {"lte-rrc.nRB_CQI", "5"},
      {"lte-rrc.nCS_AN", "7"},
      {"lte-rrc.n1PUCCH_AN", "1234"},
      {"lte-rrc.srs_BandwidthConfig", "6"},   // bw6
      {"lte-rrc.srs_SubframeConfig", "13"},   // sc13
      {"lte-rrc.ackNackSRS_SimultaneousTransmission", "0"},
      {"lte-rrc.p0_NominalPUSCH", "-113"},
      {"lte-rrc.alpha", "6"},  // al09
      {"lte-rrc.p0_NominalPUCCH", "-117"},
      {"lte-rrc.deltaF_PUCCH_Format1", "2"},   // deltaF2
      {"lte-rrc.deltaF_PUCCH_Format1b", "1"},  // deltaF3
      {"lte-rrc.deltaF_PUCCH_Format2", "3"},   // deltaF2
      {"lte-rrc.deltaF_PUCCH_Format2a", "0"},  // deltaF-2
      {"lte-rrc.deltaF_PUCCH_Format2b", "1"},  // deltaF0
      {"lte-rrc.deltaPreambleMsg3", "-1"},
      {"lte-rrc.ul_CyclicPrefixLength", "0"},  // len1
      {"lte-rrc.t300", "6"},  // ms1500
      {"lte-rrc.t301", "3"},  // ms400
      {"lte-rrc.t310", "4"},  // ms500
      {"lte-rrc.n310", "7"},  // n20
      {"lte-rrc.t311", "6"},  // ms30000
      {"lte-rrc.n311", "5"},  // n6
      {"lte-rrc.ul_CarrierFreq", "19300"},  // the downlink EARFCN + 18000
      {"lte-rrc.additionalSpectrumEmission", "31"},
      {"lte-rrc.timeAlignmentTimerCommon", "5"},  // sf5120
      // SIB3, then SIB5 where a field is in both
      {"lte-rrc.q_Hyst", "13"},  // dB20
      {"lte-rrc.threshServingLow", "29"},
      {"lte-rrc.cellReselectionPriority", "6|2"},
      {"lte-rrc.q_RxLevMin", "-57|-49"},
      {"lte-rrc.presenceAntennaPort1", "0|1"},
      {"lte-rrc.neighCellConfig", "2|3"},  // 10 (same MBSFN), 11 (other UL/DL frame)
      {"lte-rrc.t_ReselectionEUTRA", "6|3"},
      {"lte-rrc.dl_CarrierFreq", "39150"},
      {"lte-rrc.threshX_High", "27"},
      {"lte-rrc.threshX_Low", "11"},
      {"lte-rrc.allowedMeasBandwidth", "1"},  // mbw15
  };
  // Keys that need their bits too: cell 167 (0xA7) and the SIB5 carrier 39150.
  auto rekey = [](std::string& path, const std::string& from, const std::string& to) {
    // Replaces the first occurrence and leaves a path without it unchanged, so it can be called
    // for each object of the cell although few of them belong to the carrier.
    const std::size_t at = path.find(from);
    if (at != std::string::npos) path.replace(at, from.size(), to);
  };
  // The keys are part of the path, so renaming the cell means rewriting the path of each object
  // below it. Cell 2 is skipped. This has to happen before the settings are applied, since their
  // paths already carry the new numbers.
  for (auto& o : objects_) {
    if (o.path.find("cell[local-cell-id='1']") == std::string::npos) continue;
    rekey(o.path, "cell[local-cell-id='1']", cell);
    rekey(o.path, "inter-frequency-carrier[dl-carrier-frequency='1850']", "inter-frequency-carrier[dl-carrier-frequency='39150']");
  }
  // The key is also stored as a leaf of the object, and path and leaf have to name the same cell.
  // The carrier's leaf is set the same way by its row in the table.
  setLeaf(cell, "local-cell-id", "167");
  for (const auto& l : leaves) setLeaf(l.object, l.leaf, l.value);
  store();
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS) << log_.text();
  ASSERT_EQ(link_.sent.size(), 1u);
  const SysInfoBlock b = splitSysInfo(link_.sent[0].payload);
  const struct {
    const char* what;
    const char* dissector;
    // A reference into the block split above, which lives until the end of the test.
    const Bytes& pdu;
    std::vector<Field> fields;
  } messages[] = {
      {"MIB", "lte_rrc.bcch_bch", b.mib, {std::begin(mibFields), std::end(mibFields)}},
      {"SIB1", "lte_rrc.bcch_dl_sch", b.sib1, {std::begin(sib1Fields), std::end(sib1Fields)}},
      {"SI", "lte_rrc.bcch_dl_sch", b.si, {std::begin(siFields), std::end(siFields)}},
  };
  for (const auto& m : messages) {
    std::vector<std::string> names;
    for (const Field& f : m.fields) names.push_back(f.name);
    const auto decoded = dissectOne(m.dissector, m.pdu, names);
    // Ends the test if a value is missing, because the loop below reads both lists by the same
    // index.
    ASSERT_EQ(decoded.size(), m.fields.size()) << m.what;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      EXPECT_EQ(decoded[i], m.fields[i].expected) << m.what << " " << m.fields[i].name;
    }
  }
}

// The three rows stop the set-up at different reads, and the same last line must follow each time.
// Without a MIB or a SIB1 there is nothing a UE could use, so unlike an unknown value these are
// not replaced by a default.
TEST_F(RrcUserTest, SetupFailsAndSendsNothingWhenACellCannotBeDescribed) {
  struct Case {
    const char* name;
    const char* dropped;  // objects whose path holds this are not stored
  };
  const Case cases[] = {
      {"no served PLMN", "served-plmn[plmn-id="},
      {"SIB1 record missing", "sib-scheduling-info-list"},
      {"MIB record missing", "cell[local-cell-id='1']/rf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dropObjects(c.dropped);
    store();
    link_.sent.clear();
    EXPECT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_FAILURE);
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_TRUE(log_.contains("packCellSetupReq failed"));
  }
}

// The link takes one request and refuses the next. Sector 0's request stays recorded and nothing
// is sent to take it back, so after a failed set-up the earlier sectors have to be counted as
// asked for.
TEST_F(RrcUserTest, AFullRingFailsTheSetupAtThatSectorAndKeepsEarlierOnes) {
  store(3);
  link_.failAfter = 1;
  EXPECT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_FAILURE);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_TRUE(log_.contains("ShmMgrInterface::get().sendCellSetupReq failed"));
}

// A delete request is a single byte, the sector's index. The sector is checked twice, in the
// payload and as the ring it was sent on, because the link is given the two separately.
TEST_F(RrcUserTest, DeleteSendsOneRequestPerConfiguredSector) {
  store(2);
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellDeleteReq(12), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  for (unsigned sector = 0; sector < 2; ++sector) {
    EXPECT_EQ(link_.sent[sector].sig, kSigCellDeleteReq);
    EXPECT_EQ(link_.sent[sector].from, GBL::ChannelId_stacksRrc);
    EXPECT_EQ(link_.sent[sector].payload, Bytes{static_cast<std::uint8_t>(sector)});
    EXPECT_EQ(link_.sent[sector].sector, sector) << "on the ring of its sector";
  }
}

// A platform stored with no sector (number-of-sectors 0) has no cell to set up or delete:
// both fail with a line, where they succeeded having sent nothing (no confirm ever came).
TEST_F(RrcUserTest, APlatformWithoutSectorsFailsTheSetupAndTheDeleteWithALine) {
  // Stores the platform record with a 0 in it, which is not the same as leaving the record out:
  // the read succeeds here, and it is the loop over the sectors that would have nothing to do.
  store(0);
  log_.clear();
  EXPECT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_FAILURE);
  EXPECT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellDeleteReq(12), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(log_.contains("|cellSetupReq|The platform has no sector (number-of-sectors 0): no cell to set up"))
      << log_.text();
  EXPECT_TRUE(log_.contains("|cellDeleteReq|The platform has no sector (number-of-sectors 0): no cell to delete"))
      << log_.text();
}

// ---- paging ----
GBL::StackRrcUser_paging imsiPaging(const std::string& digits, std::uint32_t domain = 0) {
  // Builds a page for one UE by IMSI. The record starts zeroed, which the packing below counts on,
  // because the digits are put in with |= and would mix with what was there.
  GBL::StackRrcUser_paging p{};
  p.pagingRecord[0].pagingId.choice = 0;
  // Counts digits, not bytes, and is taken from the whole string even though at most 16 digits are
  // written.
  p.pagingRecord[0].pagingId.imsi.len = static_cast<std::uint8_t>(digits.size());
  for (std::size_t i = 0; i < digits.size() && i < 16; ++i) {
    const auto d = static_cast<std::uint8_t>(digits[i] - '0');
    // Two digits share a byte, the earlier one in the low half. "001011" becomes 00 01 11: digits
    // 0 and 0, then 1 low and 0 high, then 1 and 1.
    p.pagingRecord[0].pagingId.imsi.val[i / 2] |= (i % 2 == 0) ? d : static_cast<std::uint8_t>(d << 4);
  }
  // An odd number leaves the high half of the last byte free. For 15 digits ending in 9 that byte
  // is val[7], and it becomes 0xF9. A reader that goes by the byte instead of the digit count
  // would take F for a digit.
  if (digits.size() % 2 == 1) p.pagingRecord[0].pagingId.imsi.val[digits.size() / 2] |= 0xF0;  // filler, never read
  p.pagingRecord[0].cnDomain = domain;
  p.ueIdentityIndex = 0x0123;
  return p;
}

// The IMSI lengths are the shortest and the longest ASN.1 allows for it here tried, with an odd
// one between them that ends in half a byte. The S-TMSI row takes the other alternative of the
// identity.
TEST_F(RrcUserTest, PagingByIdentityGivesTheHeaderAndAPcchTsharkReads) {
  struct Case {
    const char* name;
    GBL::StackRrcUser_paging paging;
    const char* identity;  // digits, or the M-TMSI
    const char* domain;    // cn_Domain: 0 ps, 1 cs
  };
  GBL::StackRrcUser_paging stmsi{};
  stmsi.pagingRecord[0].pagingId.choice = 1;
  stmsi.pagingRecord[0].pagingId.stmsi.mmec = 0x2A;
  const std::uint8_t mtmsi[4] = {0xC0, 0x01, 0x02, 0x03};
  std::memcpy(stmsi.pagingRecord[0].pagingId.stmsi.mtmsi, mtmsi, 4);
  stmsi.pagingRecord[0].cnDomain = 1;
  stmsi.ueIdentityIndex = 0x0123;
  const Case cases[] = {
      {"IMSI 6 digits", imsiPaging("001011"), "0|0|1|0|1|1", "0"},
      {"IMSI 15 digits, odd", imsiPaging("001010123456789", 1), "0|0|1|0|1|0|1|2|3|4|5|6|7|8|9", "1"},
      {"IMSI 16 digits", imsiPaging("0010101234567890"), "0|0|1|0|1|0|1|2|3|4|5|6|7|8|9|0", "0"},
      {"S-TMSI", stmsi, "c0010203", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_.sent.clear();
    ASSERT_EQ(pagingPageIndCavium(GBL::ChannelId_stacksRrc, c.paging), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u);
    const Bytes& q = link_.sent[0].payload;
    EXPECT_EQ(link_.sent[0].sig, kSigPagingDataReq);
    EXPECT_EQ(link_.sent[0].from, GBL::ChannelId_stacksRrc);
    // Ten bytes of settings and then the UE's identity index 0x0123, high byte first. Compared
    // with the page for a system information change below, bytes 2 and 3 have changed places: this
    // one carries a paging record, that one does not.
    EXPECT_EQ(Bytes(q.begin(), q.begin() + 12), (Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23}));
    // The length in the header counts the PCCH message alone, not the 14 bytes of the header
    // before it.
    EXPECT_EQ(octeon::loadBe16(&q[12]), q.size() - 14);
    auto fields = dissectOne("lte_rrc.pcch", Bytes(q.begin() + 14, q.end()),
                         {c.paging.pagingRecord[0].pagingId.choice == 0 ? "lte-rrc.IMSI_Digit" : "lte-rrc.m_TMSI", "lte-rrc.cn_Domain",
                          "lte-rrc.systemInfoModification"});
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], c.identity);
    EXPECT_EQ(fields[1], c.domain);
    EXPECT_EQ(fields[2], "");
  }
}

TEST_F(RrcUserTest, PagingRefusesWhatTheRecordCannotSayAndSendsNothing) {
  // The helper is given 16 digits and the length is raised by hand, so the digits are in order and
  // the length is what must be refused. A reader that trusted it would go on past the digits
  // stored.
  GBL::StackRrcUser_paging tooLong = imsiPaging("0010101234567890");
  tooLong.pagingRecord[0].pagingId.imsi.len = 17;
  GBL::StackRrcUser_paging empty = imsiPaging("");
  GBL::StackRrcUser_paging badChoice = imsiPaging("001011");
  badChoice.pagingRecord[0].pagingId.choice = 2;
  GBL::StackRrcUser_paging badDomain = imsiPaging("001011", 2);
  const std::pair<const char*, GBL::StackRrcUser_paging> cases[] = {
      {"IMSI length is too long, 17 > 16", tooLong},
      {"IMSI length is zero", empty},
      {"Invalid pagingId choice", badChoice},
      {"Invalid cnDomain", badDomain},
  };
  // Each refusal has to write its own reason and then the packing's line. That nothing was sent is
  // checked once after the loop, for the four together.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    log_.clear();
    EXPECT_EQ(pagingPageIndCavium(GBL::ChannelId_stacksRrc, c.second), GBL::RESULT_FAILURE);
    EXPECT_TRUE(log_.contains(c.first));
    EXPECT_TRUE(log_.contains("packPaging failed"));
  }
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(RrcUserTest, SystemInformationChangePagesEveryUe) {
  // Asked for on behalf of another channel, but the request goes out as the RRC's own, as the next
  // lines check.
  ASSERT_EQ(pagingSysModCavium(GBL::ChannelId_cellConfigControl), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& q = link_.sent[0].payload;
  EXPECT_EQ(link_.sent[0].from, GBL::ChannelId_stacksRrc);
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 12), (Bytes{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  auto fields = dissectOne("lte_rrc.pcch", Bytes(q.begin() + 14, q.end()),
                       {"lte-rrc.systemInfoModification", "lte-rrc.pagingRecordList"});
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], "0") << "true";
  EXPECT_EQ(fields[1], "");
  // One request has been recorded by now, and a limit of 0 refuses the next one whatever the
  // number.
  link_.failAfter = 0;
  EXPECT_EQ(pagingSysModCavium(GBL::ChannelId_cellConfigControl), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("sendPagingDataReq failed"));
}

// ---- dispatch ----
TEST_F(RrcUserTest, ConfirmsAreReportedWithTheirCondensedResult) {
  RecordingReports reports;
  GBL::ScopedOverride useReports(CellConfigControl::CellConfigControlLowerInterface::get(),
                                 static_cast<CellConfigControl::CellConfigControlLowerBase&>(reports));
  // The first byte is 9 and the confirm still counts as successful, so that byte must not be read
  // as a result. The four results follow it, in the order the trace names them: subframe MAC,
  // subframe PHY, scheduler, PHY.
  const std::uint8_t ok[5] = {9, 0, 0, 0, 0};
  const std::uint8_t schedFailed[5] = {0, 0, 0, 5, 0};
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(shmDataInd(kSigCellSetupCnf, 5, ok), GBL::RESULT_SUCCESS);
  // The condensing of the results traces its entry with the four results.
  EXPECT_TRUE(std::regex_search(log_.text(), std::regex("\\|ENTER  \\|-\\|[^|]*\\|checkCellSetupCnfResults\\|"
                                                        "subframeMacResult = 0, subframePhyResult = 0, "
                                                        "schedResult = 0, phyResult = 0\n")))
      << log_.text();
  // ... and its exit with the condensed result, here and for the failed confirm below.
  const auto exitLine = [](unsigned result) {
    return std::regex("\\|EXIT *\\|-\\|[^|]*\\|checkCellSetupCnfResults\\|result = " + std::to_string(result) + "\n");
  };
  EXPECT_TRUE(std::regex_search(log_.text(), exitLine(0))) << log_.text();
  // Cleared so that the exit with 1 and the count of the scheduler's line below come from the
  // confirms handed in after this point.
  log_.clear();
  // The dispatch answers success for a confirm that reports a failure: the signal was understood
  // and passed on. The failure travels in the report's status.
  EXPECT_EQ(shmDataInd(kSigCellSetupCnf, 5, schedFailed), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(std::regex_search(log_.text(), exitLine(1))) << log_.text();
  EXPECT_EQ(shmDataInd(kSigCellDeleteCnf, 5, ok), GBL::RESULT_SUCCESS);
  ASSERT_EQ(reports.reports.size(), 3u);
  EXPECT_EQ(reports.reports[0].kind, "setup");
  EXPECT_EQ(reports.reports[0].status, GBL::RESULT_SUCCESS);
  EXPECT_EQ(reports.reports[1].status, GBL::RESULT_FAILURE);
  EXPECT_EQ(reports.reports[2].kind, "delete");
  for (const auto& r : reports.reports) EXPECT_EQ(r.from, GBL::ChannelId_stacksRrc);
  EXPECT_EQ(log_.count("sched Confirm Failure: 5"), 1);
}

// A confirm carries one result per layer after its first byte: each failed layer fails the
// cell's set-up or delete, and its line names that layer with its own result, none other.
TEST_F(RrcUserTest, EachLayerOfAConfirmIsReportedAsItself) {
  RecordingReports reports;
  GBL::ScopedOverride useReports(CellConfigControl::CellConfigControlLowerInterface::get(),
                                 static_cast<CellConfigControl::CellConfigControlLowerBase&>(reports));
  const char* const lines[] = {"subframe mac Confirm Failure: ", "subframe phy Confirm Failure: ",
                               "sched Confirm Failure: ", "phy Confirm Failure: "};
  // Set-up and delete confirms have the same layout, and the same four lines are expected for
  // both.
  for (std::uint16_t sig : {kSigCellSetupCnf, kSigCellDeleteCnf}) {
    for (std::size_t layer = 0; layer < 4; ++layer) {
      SCOPED_TRACE(std::string(sig == kSigCellSetupCnf ? "setup, " : "delete, ") + lines[layer]);
      std::uint8_t confirm[5] = {0, 0, 0, 0, 0};
      // Each layer gets a number of its own, 1 to 4, and the others stay 0. A line that named the
      // right layer with another one's result would show the wrong number.
      confirm[1 + layer] = static_cast<std::uint8_t>(1 + layer);  // 1, the least failure, first
      reports.reports.clear();
      log_.clear();
      EXPECT_EQ(shmDataInd(sig, 5, confirm), GBL::RESULT_SUCCESS);
      ASSERT_EQ(reports.reports.size(), 1u);
      EXPECT_EQ(reports.reports[0].kind, sig == kSigCellSetupCnf ? "setup" : "delete");
      EXPECT_EQ(reports.reports[0].status, GBL::RESULT_FAILURE);
      for (std::size_t other = 0; other < 4; ++other) {
        // "phy Confirm Failure" is also the tail of "subframe phy Confirm Failure": the text from its start.
        const std::string line = std::string("|") + lines[other] + std::to_string(1 + layer);
        EXPECT_EQ(log_.count(line.c_str()), other == layer ? 1 : 0) << log_.text();
      }
    }
  }
}

TEST_F(RrcUserTest, ShortLyingOrUnknownPayloadsAreCountedAndDropped) {
  RecordingReports reports;
  GBL::ScopedOverride useReports(CellConfigControl::CellConfigControlLowerInterface::get(),
                                 static_cast<CellConfigControl::CellConfigControlLowerBase&>(reports));
  struct Case {
    const char* name;
    std::uint16_t sig;
    Bytes payload;
    int shortDelta, unknownDelta, malformedDelta;
  };
  // The payloads differ in why they are dropped. An indication begins with 5 bytes, the last two
  // being the length of the message: 4 bytes cannot hold that and count as too short. A length of
  // 7 with 2 bytes behind it, or of 200 with 1, is complete as a header and wrong in what it says,
  // so it counts as malformed.
  const Case cases[] = {
      {"setup confirm of 4 bytes", kSigCellSetupCnf, Bytes(4, 0), 1, 0, 0},
      {"delete confirm of 0 bytes", kSigCellDeleteCnf, {}, 1, 0, 0},
      {"UL-CCCH header cut", kSigMacTmDataInd, Bytes{0, 0, 1, 0}, 1, 0, 0},
      {"UL-CCCH length beyond the payload", kSigMacTmDataInd, Bytes{0, 0, 1, 0, 7, 0x40, 0x12}, 0, 0, 1},
      {"UL-CCCH that does not decode", kSigMacTmDataInd, Bytes{0, 0, 1, 0, 1, 0x00}, 0, 0, 1},
      {"UL-DCCH length beyond the payload", kSigPdcpDataInd, Bytes{0, 1, 0, 0, 200, 0}, 0, 0, 1},
      {"unknown signal", 0x3999, Bytes(8, 0), 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters go on from what earlier cases and tests have counted, so each case compares the
    // values before and after instead of the totals.
    const DispatchCounters before = dispatchCounters();
    // An empty payload is handed over as a null pointer, so the length has to be checked before
    // the data is touched.
    EXPECT_EQ(shmDataInd(c.sig, static_cast<std::uint16_t>(c.payload.size()), c.payload.empty() ? nullptr : c.payload.data()),
              GBL::RESULT_FAILURE);
    const DispatchCounters after = dispatchCounters();
    EXPECT_EQ(after.tooShort - before.tooShort, static_cast<std::uint64_t>(c.shortDelta));
    EXPECT_EQ(after.unknown - before.unknown, static_cast<std::uint64_t>(c.unknownDelta));
    EXPECT_EQ(after.malformed - before.malformed, static_cast<std::uint64_t>(c.malformedDelta));
  }
  EXPECT_TRUE(reports.reports.empty());
}

// Needs neither the store nor the link, hence a plain TEST. The converters work on numbers: the
// argument is the stored enumerator, the result what the request or the message carries. A value
// outside a table, such as 0 or 99, has to give that table's default; the bandwidth's is 50.
TEST(RrcUserConverters, EachMapsItsValuesAndFallsBackToOneDefault) {
  EXPECT_EQ(convertBandwidth(GBL::DsOrvantaLteTypes_channel_bandwidth_rb_25), 25u);
  EXPECT_EQ(convertBandwidth(GBL::DsOrvantaLteTypes_channel_bandwidth_rb_unknown), 50u);
  EXPECT_EQ(convertBandwidth(99), 50u);
  EXPECT_EQ(convertRaRspWindowSize(1), 2u);
  EXPECT_EQ(convertRaRspWindowSize(8), 10u);
  EXPECT_EQ(convertRaRspWindowSize(0), 4u);
  EXPECT_EQ(convertDefaultPagCycle(3), 2u) << "128 radio frames";
  EXPECT_EQ(convertNb(2), 2u) << "one-T";
  EXPECT_EQ(convertModificationPeriodCoeff(2), 1u) << "4";
  EXPECT_EQ(convertSiPeriodicity(4), 128u);
  EXPECT_EQ(convertSpecialSubframePatterns(1), 7u);
  EXPECT_EQ(convertSubframeAssignment(1), 2u);
}

TEST_F(RrcUserTest, CellSetupHookRefusesWhatDoesNotParseAndTakesAnyChannel) {
  store();
  // The second entry is an empty message. Its bytes break no rule of the encoding, so it must be
  // refused for the channel that is missing and not for its form.
  const std::pair<const char*, std::string> refused[] = {
      {"not a message", std::string("\xFF\xFF\xFF", 3)},
      {"channelId missing", std::string()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(proxyRRCUserCellSetupRequest("RRCUSER_CELLSETUP_REQUEST.x", c.second.data(), c.second.size()),
              GBL::RESULT_FAILURE);
    EXPECT_EQ(proxyRRCUserCellDeleteRequest("RRCUSER_CELLDELETE_REQUEST.x", c.second.data(), c.second.size()),
              GBL::RESULT_FAILURE);
  }
  EXPECT_TRUE(link_.sent.empty());
  StackRrcUserPB::CellSetupReq ok;
  ok.set_channelid(12);
  const std::string bytes = ok.SerializeAsString();
  // Tag 0x08 is field 1 as a varint, and 0x0C is 12. The comparison fixes the bytes on the wire,
  // so a field given another number or type in the message definition would be noticed here.
  EXPECT_EQ(bytes, std::string("\x08\x0C", 2));
  EXPECT_EQ(proxyRRCUserCellSetupRequest("RRCUSER_CELLSETUP_REQUEST.x", bytes.data(), bytes.size()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  // A channel that names no channel of the system sets the cell up and deletes it the same
  // way: the value only names the sender in the operation's lines.
  for (const int channel : {40, -1}) {
    SCOPED_TRACE(channel);
    link_.sent.clear();
    StackRrcUserPB::CellSetupReq setup;
    setup.set_channelid(channel);
    const std::string setupBytes = setup.SerializeAsString();
    EXPECT_EQ(proxyRRCUserCellSetupRequest("RRCUSER_CELLSETUP_REQUEST.x", setupBytes.data(), setupBytes.size()),
              GBL::RESULT_SUCCESS);
    StackRrcUserPB::CellDeleteReq deletion;
    deletion.set_channelid(channel);
    const std::string deleteBytes = deletion.SerializeAsString();
    EXPECT_EQ(proxyRRCUserCellDeleteRequest("RRCUSER_CELLDELETE_REQUEST.x", deleteBytes.data(), deleteBytes.size()),
              GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 2u);
    EXPECT_EQ(link_.sent[0].sig, kSigCellSetupReq);
    EXPECT_EQ(link_.sent[1].sig, kSigCellDeleteReq);
  }
}

TEST_F(RrcUserTest, CellConfigurationHooksFollowTheRequestFrame) {
  store();
  // Null data and a null topic are turned away before parsing is tried, which the check for no
  // "deserialize" line shows. Empty data that is not null gets as far as the parser and fails
  // there with that line, once for each hook.
  EXPECT_EQ(proxyRRCUserCellSetupRequest("RRCUSER_CELLSETUP_REQUEST.x", nullptr, 0), GBL::RESULT_FAILURE);
  EXPECT_EQ(proxyRRCUserCellDeleteRequest(nullptr, "\x08\x01", 2), GBL::RESULT_FAILURE);
  EXPECT_FALSE(log_.contains("deserialize"));
  EXPECT_EQ(proxyRRCUserCellSetupRequest("RRCUSER_CELLSETUP_REQUEST.x", "", 0), GBL::RESULT_FAILURE);
  EXPECT_EQ(proxyRRCUserCellDeleteRequest("RRCUSER_CELLDELETE_REQUEST.x", "", 0), GBL::RESULT_FAILURE);
  EXPECT_EQ(log_.count("Failed to deserialize proxyRRCUserCellSetupRequest"), 1);
  EXPECT_EQ(log_.count("Failed to deserialize proxyRRCUserCellDeleteRequest"), 1);
  // channelId followed by bytes that do not parse: refused as a whole
  EXPECT_EQ(proxyRRCUserCellSetupRequest("RRCUSER_CELLSETUP_REQUEST.x", "\x08\x0C\xFF", 3), GBL::RESULT_FAILURE);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(proxyRRCUserCellDeleteRequest("RRCUSER_CELLDELETE_REQUEST.x", "\x08\x0C", 2), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, kSigCellDeleteReq);
}

// The values are asked for on behalf of channel 12 and reach the link as channel 15, the RRC's
// own. That numUes comes back as 2 shows that the link's answer was passed through.
TEST_F(RrcUserTest, SchedulerValuesAreAskedAsChannel15AndARefusedMaskIsAFailure) {
  auto* peer = StackRrcUserPeerMethodInterface::get().getBase();
  GBL::StackRrcUser_cqiReportValues values{};
  EXPECT_EQ(peer->getCqiReportValues(GBL::ChannelId_cellConfigControl, values), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sonFrom, GBL::ChannelId_stacksRrc);
  EXPECT_EQ(values.numUes, 2);
  GBL::StackRrcUser_subBandMask mask{};
  mask.numSubBands = 13;
  // No scheduler block in this process: the link refuses, and so does the peer method.
  EXPECT_EQ(peer->setSubBandMask(GBL::ChannelId_cellConfigControl, mask), GBL::RESULT_FAILURE);
}

// ---- whole cell-setup records against their layouts ----

// One field of a record layout: its name, offset, width in bytes and the value expected.
struct RecordField {
  const char* name;
  std::uint16_t offset;
  std::uint8_t bytes;
  std::uint32_t value;
};

// Checks that `layout` covers `record` without gap or overlap, then each field's bytes.
void expectRecord(const char* record, const Bytes& bytes, const std::vector<RecordField>& layout) {
  // Works in two passes. The first follows the offsets from field to field and ends the check at a
  // gap, an overlap or a wrong total, so the second can read each field without leaving the
  // record. A table that forgot a field would otherwise pass in silence.
  std::size_t next = 0;
  for (const RecordField& f : layout) {
    ASSERT_EQ(f.offset, next) << record << ": the layout has a gap or an overlap before " << f.name;
    next = f.offset + f.bytes;
  }
  ASSERT_EQ(next, bytes.size()) << record << ": the layout does not end with the record";
  for (const RecordField& f : layout) {
    std::uint32_t got = 0;
    // Puts the bytes together with the highest first, the order in which the records are written.
    // 01 2C becomes 1 and then 1 * 256 + 44 = 300.
    for (std::size_t i = 0; i < f.bytes; ++i) got = (got << 8) | bytes[f.offset + i];
    // Four bytes need a case of their own, because shifting a 32-bit number by 32 is not defined.
    // For one byte the mask is 0xFF, so a negative value is compared by its low bits.
    const std::uint32_t mask = f.bytes >= 4 ? 0xffffffffu : (1u << (8 * f.bytes)) - 1;
    EXPECT_EQ(got, f.value & mask) << record << " " << f.name << " at " << f.offset;
  }
}

// The FDD cell with values that tell neighbouring formulas apart: PCI 304 (mod 3 is 1, mod 6
// is 4), a root sequence index above 255, the PRACH high-speed flag set, hopping on both
// sub-frame kinds, sequence hopping without group hopping, distinct group assignment and
// cyclic shift, a format 2 power offset that format 2a's table does not hold, a default
// paging cycle whose code is not nB's, and no field of a row wider than a byte at 0 (the
// extended PHICH duration, nCS-AN 5, 64QAM on): a row written a byte narrower or wider reads
// differently.
TEST_F(RrcUserTest, FddCellSetupRecordsMatchTheirLayoutsFieldByField) {
  // 304 / 3 is 101 and 304 % 3 is 1, as the header is checked below, while 304 % 6 is 4, so a
  // formula with the wrong divisor gives another number.
  setLeaf("cell[local-cell-id='1']/phy", "physical-cell-id", "304");
  setLeaf("cell[local-cell-id='1']/phy/prach", "root-sequence-index", "837");
  setLeaf("cell[local-cell-id='1']/phy/prach", "high-speed-flag", "true");
  setLeaf("cell[local-cell-id='1']/phy/pusch/pusch-config-basic", "hopping-mode", "intra-and-inter-sub-frame");
  setLeaf("cell[local-cell-id='1']/phy/pusch/ul-reference-signals-pusch", "sequence-hopping-enabled", "true");
  setLeaf("cell[local-cell-id='1']/phy/pusch/ul-reference-signals-pusch", "group-assignment-pusch", "7");
  setLeaf("cell[local-cell-id='1']/phy/pusch/ul-reference-signals-pusch", "cyclic-shift", "3");
  setLeaf("cell[local-cell-id='1']/phy/phich", "duration", "extended");
  setLeaf("cell[local-cell-id='1']/phy/pucch", "ncs-an", "5");
  setLeaf("cell[local-cell-id='1']/phy/pusch/pusch-config-basic", "enable-64-qam", "true");
  // deltaF-PUCCH-Format2 2 dB: the fourth item, which format 2a does not have.
  setLeaf("cell[local-cell-id='1']/phy/uplink-power-control/delta-f-pucch", "format-2", "2");
  // Default paging cycle 256 (stored 4, rf256: 3) beside nB one-T (stored 2, 2): the cycle read
  // from nB's field, or converted as nB is, gives another code.
  setLeaf("/enb", "default-paging-cycle", "256");
  store();
  ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& q = link_.sent[0].payload;
  // Lets the ranges below be cut from the payload without checking each of them.
  ASSERT_GT(q.size(), 312u);
  const SysInfoBlock b = splitSysInfo(q);
  // The two lengths depend on how the messages are encoded, so they are taken from the block
  // itself and then expected in the scheduler record.
  const auto sib1Length = static_cast<std::uint32_t>(b.sib1.size());
  const auto siLength = static_cast<std::uint32_t>(b.si.size());

  expectRecord("header", Bytes(q.begin(), q.begin() + 7),
               {{"sector", 0, 1, 0}, {"PCI / 3", 1, 1, 101}, {"PCI mod 3", 2, 1, 1},
                {"scheduler record length", 3, 2, 139}, {"PHY record length", 5, 2, 150}});
  // The paging record's default cycle (rf256: 3) and nB (one-T: 2), and the broadcast
  // control's coefficient (4: n4, 1).
  expectRecord("paging and modification period", Bytes(q.begin() + 296, q.begin() + 308),
               {{"default paging cycle", 0, 4, 3}, {"nB", 4, 4, 2}, {"modification period coefficient", 8, 4, 1}});
  // The table begins with the fields up to offset 41. The 16 subframe bytes and the rest are added
  // behind it, so that the finished list runs without a break from 0 to 139.
  std::vector<RecordField> sched = {
      // CSchedCellConfigReqPart1S_
      {"PUSCH hopping offset", 0, 1, 4}, {"hopping mode", 1, 4, 1}, {"PUSCH sub-bands", 5, 1, 1},
      {"PHICH resource", 6, 4, 2}, {"PHICH duration", 10, 4, 1}, {"PDCCH symbols", 14, 1, 2},
      // SiConfigS_
      {"system frame number", 15, 2, 0}, {"SIB1 length", 17, 2, sib1Length}, {"SI window", 19, 1, 20},
      {"SI messages", 20, 1, 1},
      // SiMessageS_
      {"SI periodicity", 21, 2, 16}, {"SI length", 23, 2, siLength},
      // CSchedCellConfigReqPart2S_
      {"UL bandwidth", 25, 1, 100}, {"DL bandwidth", 26, 1, 100}, {"UL cyclic prefix", 27, 4, 0},
      {"DL cyclic prefix", 31, 4, 0}, {"antenna ports", 35, 1, 2}, {"duplex mode", 36, 4, 1},
      {"TDD subframe assignment", 40, 1, 0}, {"TDD special subframe", 41, 1, 0}};
  // One byte for each entry, offsets 42 to 57; the fields that follow start at 58.
  for (std::uint16_t i = 0; i < 16; ++i) sched.push_back({"MBSFN subframe", static_cast<std::uint16_t>(42 + i), 1, 0});
  const std::vector<RecordField> schedRest = {
      {"PRACH configuration index", 58, 1, 3}, {"PRACH frequency offset", 59, 1, 4},
      {"RA response window", 60, 1, 10}, {"contention resolution timer", 61, 1, 64}, {"Msg3 HARQ", 62, 1, 4},
      {"n1PUCCH-AN", 63, 2, 36}, {"delta PUCCH shift", 65, 1, 2}, {"nRB CQI", 66, 1, 2}, {"nCS AN", 67, 1, 5},
      {"SRS subframe configuration", 68, 1, 2}, {"SRS subframe offset", 69, 1, 0},
      {"SRS bandwidth configuration", 70, 1, 3}, {"SRS MaxUpPTS", 71, 1, 0}, {"64QAM", 72, 4, 1},
      {"vendor-specific elements", 76, 1, 1}, {"vendor-specific type", 77, 4, 3}, {"vendor-specific length", 81, 4, 62},
      // SchedVsCellSetupReqS_
      {"deltaF format 1", 85, 4, 1}, {"deltaF format 1b", 89, 4, 1}, {"deltaF format 2", 93, 4, 3},
      {"deltaF format 2a", 97, 4, 2}, {"deltaF format 2b", 101, 4, 2}, {"constant", 105, 1, 0},
      {"constant", 106, 1, 0}, {"constant", 107, 4, 1}, {"constant", 111, 2, 64}, {"constant", 113, 1, 37},
      {"sector", 114, 1, 0}, {"RA preambles", 115, 2, 12}, {"PCI mod 3", 117, 1, 1}, {"constant", 118, 1, 4},
      {"constant", 119, 1, 4}, {"zero", 120, 1, 0}, {"zero", 121, 1, 0}, {"zero", 122, 1, 0}, {"zero", 123, 1, 0},
      {"zero", 124, 1, 0}, {"zero", 125, 1, 0}, {"zero", 126, 1, 0}, {"P0 nominal PUSCH", 127, 1, 0xB0 /* -80 */},
      {"alpha", 128, 4, 5}, {"P0 nominal PUCCH", 132, 1, 0x9C /* -100 */}, {"mode-specific flag", 133, 1, 1},
      {"constant", 134, 1, 1}, {"constant", 135, 1, 1}, {"constant", 136, 1, 15}, {"constant", 137, 1, 12},
      {"mode-specific flag", 138, 1, 1}};
  sched.insert(sched.end(), schedRest.begin(), schedRest.end());
  expectRecord("scheduler", Bytes(q.begin() + 7, q.begin() + 146), sched);

  // The PHY record in two parts, with a repeated group between them. Most of the fields are 2
  // bytes wide, so a value such as the cell identity 304 is held whole here while the header
  // carries it in two pieces.
  std::vector<RecordField> phy = {
      {"duplexing mode", 0, 2, 1}, {"PCFICH power", 2, 2, 6000}, {"P-B", 4, 2, 1}, {"DL cyclic prefix", 6, 2, 0},
      {"UL cyclic prefix", 8, 2, 0}, {"DL bandwidth", 10, 2, 100}, {"UL bandwidth", 12, 2, 100},
      {"reference signal power", 14, 2, 0}, {"TX antenna ports", 16, 2, 2}, {"RX antenna ports", 18, 2, 2},
      {"PHICH resource", 20, 2, 2}, {"PHICH duration", 22, 2, 1}, {"PHICH power", 24, 2, 6000},
      {"PSS power", 26, 2, 6000}, {"SSS power", 28, 2, 6000}, {"physical cell identity", 30, 2, 304},
      {"PRACH configuration index", 32, 2, 3}, {"PRACH root sequence index", 34, 2, 837},
      {"PRACH zero correlation zone", 36, 2, 5}, {"PRACH high speed", 38, 2, 1}, {"PRACH frequency offset", 40, 2, 4},
      {"PUSCH hopping mode", 42, 2, 1}, {"PUSCH hopping offset", 44, 2, 4}, {"PUSCH sub-bands", 46, 2, 1},
      {"delta PUCCH shift", 48, 2, 2}, {"nRB CQI", 50, 2, 2}, {"nCS AN", 52, 2, 5}, {"n1PUCCH-AN", 54, 2, 36},
      {"SRS bandwidth configuration", 56, 2, 3}, {"SRS MaxUpPTS", 58, 2, 1}, {"SRS subframe configuration", 60, 2, 0},
      {"SRS ACK/NACK", 62, 2, 1}, {"reference-signal hopping", 64, 2, 2}, {"PUSCH group assignment", 66, 2, 7},
      // The TDD frame fields come from SIB1 whatever the duplex mode (the fixture holds sa2, ssp7).
      {"DMRS cyclic shift", 68, 2, 3}, {"TDD subframe assignment", 70, 2, 2}, {"TDD special subframe", 72, 2, 7},
      {"constant", 74, 2, 0}, {"constant", 76, 1, 3}, {"sector", 77, 2, 0}, {"constant", 79, 2, 37},
      {"constant", 81, 2, 64}, {"RA preambles", 83, 2, 12}, {"constant", 85, 2, 50}, {"constant", 87, 2, 0},
      {"constant", 89, 2, 16}, {"constant", 91, 2, 0}, {"constant", 93, 2, 0}, {"constant", 95, 2, 6000},
      {"constant", 97, 2, 6000}};
  // Three groups of four 16-bit values, 8 bytes each, at offsets 99, 107 and 115. They end at 123,
  // where the next part takes over.
  for (std::uint16_t entry = 0; entry < 3; ++entry) {
    const auto at = static_cast<std::uint16_t>(99 + 8 * entry);
    for (std::uint16_t i = 0; i < 4; ++i) {
      const std::uint32_t values[] = {3, 1, 100, 14};
      phy.push_back({"constant entry", static_cast<std::uint16_t>(at + 2 * i), 2, values[i]});
    }
  }
  // The carrier frequencies are in steps of 100 kHz: 1747.5 MHz is written as 17475 and 1842.5 MHz
  // as 18425.
  const std::vector<RecordField> phyRest = {
      {"constant", 123, 2, 4000}, {"constant", 125, 2, 8192}, {"constant", 127, 2, 13}, {"constant", 129, 2, 14},
      {"constant", 131, 2, 1}, {"constant", 133, 4, 0},
      // Band 3, downlink EARFCN 1575: uplink EARFCN 19575, 1747.5 MHz up, 1842.5 MHz down.
      {"UL carrier frequency", 137, 4, 17475}, {"DL carrier frequency", 141, 4, 18425}, {"constant", 145, 1, 0},
      {"unassigned", 146, 4, 0}};
  phy.insert(phy.end(), phyRest.begin(), phyRest.end());
  // Bytes 146 to 295, the 150 that the header announces for this record. The paging values checked
  // above begin right behind it at 296.
  expectRecord("PHY", Bytes(q.begin() + 146, q.begin() + 296), phy);
}

// A stored value the request's table does not hold takes the row's default and its line, and
// the cell still goes on air: the request carries the converted value, not the stored one.
TEST_F(RrcUserTest, RequestValuesOutsideTheirTablesTakeTheirDefaults) {
  struct Case {
    const char* name;
    const char* suffix;  // the object holding the leaf
    const char* leaf;
    const char* value;
    std::size_t at;      // offset in the request
    std::uint8_t expected;
    const char* line;
  };
  const Case cases[] = {
      {"antenna ports unknown (stored 0): 2 in the scheduler record", "cell[local-cell-id='1']/phy/antenna",
       "antenna-ports-count", "unknown", 7 + 35, 2, "Invalid numAntennaPorts = 0. Setting ANTENNA_PORT_COUNT_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setLeaf(c.suffix, c.leaf, c.value);
    store();
    link_.sent.clear();
    log_.clear();
    ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS) << log_.text();
    ASSERT_EQ(link_.sent.size(), 1u);
    // Both sides are turned into unsigned, so a failure prints the two numbers and not two
    // characters. at() reports a request that is too short instead of reading past it.
    EXPECT_EQ(unsigned{link_.sent[0].payload.at(c.at)}, unsigned{c.expected});
    EXPECT_EQ(log_.count(c.line), 1) << log_.text();
  }
}

// The request's fields of a setting that is on or off, each way: the fixture has them off
// (no PUSCH hopping between sub-frames, no 64QAM, no high-speed PRACH, no reference-signal
// hopping), the layout test above has them on; group hopping alone is named as group hopping.
TEST_F(RrcUserTest, RequestFlagsReadAsTheirSettingsEachWay) {
  // The fields are 2 or 4 bytes wide, and the whole width is read. A flag written into the wrong
  // byte of its field would give a value other than 0 or 1.
  struct Check {
    const char* what;
    std::size_t at;  // offset in the request
    unsigned bytes;
    std::uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> ulReferenceSignals;  // leaf, value
    std::vector<Check> checks;
  };
  // The first row edits nothing and shows that a setting which is off is written as 0. In the
  // second, group hopping alone gives 1, where the layout test above has 2 for sequence hopping
  // alone.
  const Case cases[] = {
      {"the fixture: all off",
       {},
       {{"scheduler hopping mode", 7 + 1, 4, 0},
        {"scheduler 64QAM", 7 + 72, 4, 0},
        {"PHY PRACH high speed", 146 + 38, 2, 0},
        {"PHY PUSCH hopping mode", 146 + 42, 2, 0},
        {"PHY reference-signal hopping", 146 + 64, 2, 0}}},
      {"group hopping alone", {{"group-hopping-enabled", "true"}}, {{"PHY reference-signal hopping", 146 + 64, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& leaf : c.ulReferenceSignals) {
      setLeaf("cell[local-cell-id='1']/phy/pusch/ul-reference-signals-pusch", leaf.first, leaf.second);
    }
    store();
    link_.sent.clear();
    ASSERT_EQ(StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12), GBL::RESULT_SUCCESS) << log_.text();
    ASSERT_EQ(link_.sent.size(), 1u);
    const Bytes& q = link_.sent[0].payload;
    for (const Check& k : c.checks) {
      std::uint32_t got = 0;
      for (unsigned i = 0; i < k.bytes; ++i) got = (got << 8) | q.at(k.at + i);
      EXPECT_EQ(got, k.value) << k.what;
    }
  }
}

// The lines a cell setup writes, in order, datastore and RRC alike ("<function>|<text>"
// behind the line's tag): each request reads its own records and stops at the first that
// fails; a request that packs writes the lengths and offsets operators follow.
std::vector<std::string> taggedLines(const std::string& text) {
  // Keeps the text of the lines written by the RRC and by the datastore, in the order they came,
  // so a test can tell which read failed and what followed. Lines of other parts of the program
  // are left out.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("STCK_RRC") == std::string::npos && line.find("FRM_STORE") == std::string::npos) continue;
    std::size_t bar = 0;
    int seen = 0;
    // Six bars stand before the function's name: level, thread, tag, marker, a dash, and file with
    // line. The loop remembers where the sixth is, and the cut after it leaves "function|text".
    for (std::size_t i = 0; i < line.size() && seen < 6; ++i) {
      if (line[i] == '|' && ++seen == 6) bar = i;
    }
    const std::string rest = bar ? line.substr(bar + 1) : line;
    out.push_back(rest.substr(rest.find('|') + 1));  // the text alone: functions differ per build
  }
  return out;
}

// Addresses in debug lines ("0x7f...", 6 or more digits) read as "%p": they differ from run to run.
std::vector<std::string> withoutPointers(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    // The search goes on 2 characters further, which is right in both cases: behind the "%p" just
    // put in, or behind the "0x" of a short number that stays.
    for (std::size_t at = l.find("0x"); at != std::string::npos; at = l.find("0x", at + 2)) {
      std::size_t end = at + 2;
      while (end < l.size() && std::isxdigit(static_cast<unsigned char>(l[end]))) ++end;
      // The length counted includes "0x", so 8 means six digits. "0x7001" is 6 characters long and
      // is kept, because tests expect signal numbers as they are written.
      if (end - at >= 8) l.replace(at, end - at, "%p");  // an address, not a short hexadecimal value
    }
  }
  return lines;
}

// ---- stand-ins a failure path puts in place for its run ----
// The data session control, which takes every report.
class AcceptingDsc : public DataSessionControl::DscRrcProxy {
 public:
  GBL::CmnResult rrcMessageStatus(GBL::ChannelId_e, GBL::StackRrcMessages_e, const GBL::StackRrcMsgStatus&) override {
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult ueCapabilityInformation(GBL::ChannelId_e, const GBL::StackRrcUser_ueCapabInfo&) override {
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult rrcConnectionReestablishRequest(GBL::ChannelId_e, const GBL::StackRrcUser_connReestReq&) override {
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult rrcConnectionRequest(GBL::ChannelId_e, const GBL::RRConnReq&) override { return GBL::RESULT_SUCCESS; }
};
// The codec, with a DL-CCCH encoder that fails, or handover containers that encode to
// `containerBytes` bytes (the codec's own encoding, its length changed).
class BrokenCodec : public Cavium::Asn1UtilsProd {
 public:
  GBL::CmnResult rrcMessageEncodeDlCcchPdu(Cavium::DL_CCCH_Message&, GBL::Asn1Buff&) override {
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult rrcMessageEncodeDlDcchPdu(Cavium::DL_DCCH_Message& pdu, GBL::Asn1Buff& out) override {
    return dlDcchFails ? GBL::RESULT_FAILURE : Asn1UtilsProd::rrcMessageEncodeDlDcchPdu(pdu, out);
  }
  bool dlDcchFails = false;  // the DL-DCCH encoder fails too
  GBL::CmnResult rrcMessageEncodeHandoverCommandPdu(Cavium::HandoverCommand& pdu, GBL::Asn1Buff& out) override {
    return oversized(Asn1UtilsProd::rrcMessageEncodeHandoverCommandPdu(pdu, out), out);
  }
  GBL::CmnResult rrcMessageEncodeHandoverPreparationInformationPdu(Cavium::HandoverPreparationInformation& pdu,
                                                                   GBL::Asn1Buff& out) override {
    return oversized(Asn1UtilsProd::rrcMessageEncodeHandoverPreparationInformationPdu(pdu, out), out);
  }
  std::uint16_t containerBytes = 0;

 private:
  GBL::CmnResult oversized(GBL::CmnResult r, GBL::Asn1Buff& out) const {
    // Changes the length and leaves the bytes alone. A caller that copied before checking would
    // take more than was encoded, so the length has to be refused first. A failed encoding keeps
    // its own length.
    if (r == GBL::RESULT_SUCCESS) out.length = containerBytes;
    return r;
  }
};

// A record value-initialised (every member zero), off the stack: some are large.
template <class Record>
std::unique_ptr<Record> zeroed() {
  // The parentheses of make_unique value-initialise the record, which sets plain members to zero.
  // Callers fill in the fields they care about and count on the rest being 0, list counts and
  // lengths among them.
  return std::make_unique<Record>();
}

// Asks the interface anew on each call, as the next helper does, so the tests reach whatever it
// holds at that moment.
StackRrcUserLocalBase* local() { return StackRrcUserLocalInterface::get().getBase(); }
StackRrcUserConnectionBase* connection() { return StackRrcUserConnectionInterface::get().getBase(); }

// A MAC transparent-mode data indication {0, C-RNTI, length, message 3}.
Bytes macTmDataInd(std::uint16_t crnti, const Bytes& msg3) {
  Bytes p(5 + msg3.size());
  octeon::storeBe16(p.data() + 1, crnti);
  octeon::storeBe16(p.data() + 3, static_cast<std::uint16_t>(msg3.size()));
  std::copy(msg3.begin(), msg3.end(), p.begin() + 5);
  return p;
}

// A UE's RRCConnectionReestablishmentRequest (C-RNTI 0x4A21 of cell 301) with `cause`.
asn1::UL_CCCH_Message reestablishmentRequest(const char* cause) {
  // The identity names the C-RNTI the UE had before, 0x4A21. The indication that carries the
  // message names another one, 0x4A22, so a report that mixed up the old and the temporary number
  // would be noticed.
  asn1::UL_CCCH_Message m;
  asn1::Value& r8 =
      m.path("message.c1.rrcConnectionReestablishmentRequest.criticalExtensions.rrcConnectionReestablishmentRequest-r8");
  r8.path("ue-Identity.c-RNTI").setBits(0x4A21, 16);
  r8.path("ue-Identity.physCellId").setInt(301);
  r8.path("ue-Identity.shortMAC-I").setBits(0xBEEF, 16);
  r8["reestablishmentCause"].setEnum(cause);
  r8["spare"].setBits(0, 2);
  return m;
}
Bytes encoded(const asn1::UL_CCCH_Message& m) {
  // A message that does not encode is reported as a failure of the test, and the empty result goes
  // on to the caller. The messages here are built by the tests, so such a failure points to the
  // test and not to the module.
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_CCCH_Message, m, out, err)) << err;
  return out;
}
// Six message-3 bytes as the "%2X" fields of a line write them.
std::string msg3Fields(const Bytes& b) {
  char text[32] = {};
  // "%2X" pads with a space, not with a zero: the byte 0x05 is written as " 5". The expected lines
  // have to follow that. at() throws if the message has fewer than six bytes.
  std::snprintf(text, sizeof text, "%2X %2X %2X %2X %2X %2X", b.at(0), b.at(1), b.at(2), b.at(3), b.at(4), b.at(5));
  return text;
}
// The request handed to its procedure as the router hands it: the indication carrying it as
// message 3 from C-RNTI 0x4A22, and the message.
void requestReestablishment(const asn1::UL_CCCH_Message& m) {
  // The procedure gets the same message twice, as raw bytes and as a decoded view. The view refers
  // to `m`, which has to live until the call returns; building both from one object keeps them in
  // agreement.
  const Bytes ind = macTmDataInd(0x4A22, encoded(m));
  connectionReestablishmentRequest(
      ind.data(), static_cast<std::uint16_t>(ind.size()),
      asn1::rrc::read::UL_CCCH_Message(m).message().c1().rrcConnectionReestablishmentRequest());
}

// The stack configuration control, which takes the setup complete.
class AcceptingStackCfg : public StackConfigControl::StackConfigControlLowerProxy {
 public:
  GBL::CmnResult rrcConnectionSetupComplete(GBL::ChannelId_e, const GBL::RrcConnSetupCmpl&) override {
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult rrcConnectionReconfigureComplete(GBL::ChannelId_e, const GBL::StackRrcUser_connReconfCmpl&) override {
    return GBL::RESULT_SUCCESS;
  }
};

// The stack configuration control taking every report (a failure path's confirm among them).
class TakingStackCfg : public StackConfigControl::StackConfigControlLowerBase {
 public:
// The list of reports is expanded with this macro, so each of them gets an override that succeeds,
// and a report added to the list is covered without a change here. The message and the topic that
// the list also gives are not used.
#define TAKE_REPORT(operation, record, message, topic) \
  GBL::CmnResult operation(GBL::ChannelId_e, const GBL::record&) override { return GBL::RESULT_SUCCESS; }
  STCK_CFG_CTRL_REPORTS(TAKE_REPORT)
#undef TAKE_REPORT
};

// UE 7's `message` (transaction 2, a future critical extension) as upcore sends it up: a
// PDCP data indication on SRB1.
Bytes srb1Indication(const char* message) {
  // `message` is the name of an alternative of c1, which lets one helper build different answers
  // of the UE. A future critical extension has no content to fill in, so the message is as short
  // as it can be and still names its procedure and transaction.
  asn1::UL_DCCH_Message m;
  asn1::Value& c = m.path(std::string("message.c1.") + message);
  c["rrc-TransactionIdentifier"].setInt(2);
  c["criticalExtensions"]["criticalExtensionsFuture"];
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, m, out, err)) << err;
  Bytes ind = rrcusertest::pdcpDataInd(7, out);
  // Of the five bytes in front of the message, the first two are the UE's index, the third the
  // radio bearer, the last two the length. The bearer is set to 1 here by hand, and the trace of
  // the dispatch shows it as rbId.
  ind[2] = 1;
  return ind;
}
// UE 7's RRCConnectionReconfigurationComplete (transaction 2) on SRB1.
Bytes reconfigurationCompleteIndication() { return srb1Indication("rrcConnectionReconfigurationComplete"); }

// UE 7's RRCConnectionSetupComplete (transaction 1, PLMN 1, a 3-byte NAS message), handed to
// its procedure as the router hands it.
void completeSetup() {
  // Skips the dispatch and calls the procedure directly, so the lines it writes are its own. The
  // override is declared in this function and ends with it, after the call has made its report.
  asn1::UL_DCCH_Message m;
  auto c = asn1::rrc::UL_DCCH_Message(m).message().set_c1().set_rrcConnectionSetupComplete();
  c.set_rrc_TransactionIdentifier(1);
  auto r8 = c.criticalExtensions().set_c1().set_rrcConnectionSetupComplete_r8();
  r8.set_selectedPLMN_Identity(1);
  r8.node()["dedicatedInfoNAS"].setBytes(Bytes(3, 0x07));
  AcceptingStackCfg stackCfg;
  GBL::ScopedOverride useStackCfg{StackConfigControl::StackConfigControlLowerInterface::get(),
                                  static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg)};
  connectionSetupComplete(7, asn1::rrc::read::UL_DCCH_Message(m).message().c1().rrcConnectionSetupComplete());
}

// A HandoverCommand the target cell could not have sent: its critical extensions are not c1.
Bytes futureHandoverCommand() {
  // Encodes and decodes without an error, which is the point: it is refused for the alternative it
  // uses, a step later than bytes that are no HandoverCommand at all.
  asn1::HandoverCommand future;
  future.path("criticalExtensions.criticalExtensionsFuture");
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, future, out, err)) << err;
  return out;
}

// A request record of UE 7 (C-RNTI 0x1234 where it has one), all else zero; the index holds UE 7
// in the state its request is taken in (setting up for its PDCP set-up, re-establishing for
// its re-establishments, whole for its reconfigurations; free for a set-up that claims it).
template <class Record>
std::unique_ptr<Record> lowerRecord() {
  using StackRrcUser::UeState;
  if constexpr (std::is_same_v<Record, GBL::StackRrcUser_pdcpSetupReq>) {
    rrcusertest::ueOnIndex(7, 0x1234, UeState::SettingUp);
  } else if constexpr (std::is_same_v<Record, GBL::StackRrcUser_rlcMacPhyReconfReq> ||
                       std::is_same_v<Record, GBL::StackRrcUser_pdcpReconfReq>) {
    rrcusertest::ueOnIndex(7, 0x1234, UeState::Whole);
  } else if constexpr (std::is_same_v<Record, GBL::StackRrcUser_rlcReEstReq> ||
                       std::is_same_v<Record, GBL::StackRrcUser_pdcpReEstReq>) {
    rrcusertest::ueOnIndex(7, 0x1234, UeState::ReEstablishing);
  } else if constexpr (std::is_same_v<Record, GBL::StackRrcUser_pdcpDataFwdSnReq> ||
                       std::is_same_v<Record, GBL::StackRrcUser_pdcpDataFwdInd>) {
    rrcusertest::ueOnIndex(7, 0x1234, UeState::HandingOut);  // the source's, for a UE being handed out
  }
  auto r = zeroed<Record>();
  // The field is set for the types listed. The branch has to be `if constexpr`, because it is then
  // dropped for the others, and the template still compiles for records that have no such member.
  if constexpr (std::is_same_v<Record, GBL::StackRrcUser_rlcMacPhySetupReq> ||
                std::is_same_v<Record, GBL::StackRrcUser_rlcMacPhyReconfReq> ||
                std::is_same_v<Record, GBL::StackRrcUser_pdcpSetupReq> ||
                std::is_same_v<Record, GBL::StackRrcUser_pdcpHoSetupReq>) {
    r->crnti = 0x1234;
  }
  r->ueIdx = 7;
  return r;
}

std::unique_ptr<GBL::StackRrcUser_connSetup> connSetup() {
  // The index has to hold the UE under the same C-RNTI as the record below, 0x1234, which the
  // lines print as 4660.
  rrcusertest::ueOnIndex(7, 0x1234);  // its lower layers set up
  auto s = zeroed<GBL::StackRrcUser_connSetup>();
  s->tempcrnti = 0x1234;
  s->ueIdx = 7;
  return s;
}

// A capability enquiry of UE 0 (C-RNTI 17921), all else zero, for the secured UE its index holds.
std::unique_ptr<GBL::StackRrcUser_ueCapabEnquiry> enquiryOfUe0() {
  // 0x4601 is the 17921 the expected lines show. The index and the record are given the same
  // number, and the UE's index 0 comes from the zeroed record.
  rrcusertest::ueOnIndex(0, 0x4601, StackRrcUser::UeState::Secured);
  auto enquiry = zeroed<GBL::StackRrcUser_ueCapabEnquiry>();
  enquiry->crnti = 0x4601;
  return enquiry;
}

// `call` with the codec whose DL-CCCH encoder fails and whose handover containers encode to
// `containerBytes`, and a data session control that takes every report; true on success.
bool withBrokenCodec(std::uint16_t containerBytes, const std::function<GBL::CmnResult()>& call) {
  // Codec and data session control are made before the overrides that refer to them, so they
  // outlive them. Both are back to the real ones when the function returns, whatever `call` did.
  BrokenCodec codec;
  codec.containerBytes = containerBytes;
  AcceptingDsc dsc;
  GBL::ScopedOverride useCodec{Cavium::Asn1UtilsInterface::get(), static_cast<Cavium::Asn1UtilsBase&>(codec)};
  GBL::ScopedOverride useDsc{DataSessionControl::DscRrcInterface::get(),
                             static_cast<DataSessionControl::DscRrcBase&>(dsc)};
  return call() == GBL::RESULT_SUCCESS;
}

// UE 1's UECapabilityInformation with `containers` through the router, with a data session
// control that takes every report; true when the indication was taken.
bool answerCapability(const rrcusertest::RatContainers& containers) {
  // Goes through the dispatch, from the raw indication of UE 1 on, so decoding the message and
  // finding its procedure are part of what is run. A container that does not decode may still give
  // true here.
  AcceptingDsc dsc;
  GBL::ScopedOverride useDsc{DataSessionControl::DscRrcInterface::get(),
                             static_cast<DataSessionControl::DscRrcBase&>(dsc)};
  const Bytes pdu = rrcusertest::pdcpDataInd(1, rrcusertest::ulDcchCapabilityInformation(0, containers));
  return shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(pdu.size()), pdu.data()) == GBL::RESULT_SUCCESS;
}

// A UE capability enquiry of C-RNTI 0x4601 carrying `capability`, with a data session control
// that takes every report; true on success.
bool enquireCarrying(const Bytes& capability) {
  AcceptingDsc dsc;
  GBL::ScopedOverride useDsc{DataSessionControl::DscRrcInterface::get(),
                             static_cast<DataSessionControl::DscRrcBase&>(dsc)};
  // The capability is carried inside the enquiry as encoded bytes. The caller chooses them, so
  // they can be something that does not decode, and the lines show what the module makes of them.
  // The bytes are copied whole and have to fit the record's buffer.
  auto enquiry = zeroed<GBL::StackRrcUser_ueCapabEnquiry>();
  enquiry->crnti = 0x4601;
  enquiry->ueRadioAccessCapabilityInformationEncoded.length = static_cast<std::uint16_t>(capability.size());
  std::memcpy(enquiry->ueRadioAccessCapabilityInformationEncoded.data, capability.data(), capability.size());
  return ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, *enquiry) == GBL::RESULT_SUCCESS;
}

// The memory service, except that its allocation number `failAt` (from 1, counted from the
// stand-in's installation) fails.
class ScarceMemory : public SysMemory::MemoryBase {
 public:
  explicit ScarceMemory(unsigned failAt) : failAt_(failAt) {}
  // The count goes up before the comparison, so the first allocation is number 1 and a failAt of 0
  // matches none. The failing allocation is counted too, so a further one goes through again.
  void* poolAlloc(std::size_t size) override { return ++count_ == failAt_ ? nullptr : real().poolAlloc(size); }
  void poolFree(void* mem) override { real().poolFree(mem); }
  std::uint32_t poolCount() override { return real().poolCount(); }

 private:
  // Reaches the real service past the interface. While this object is installed, asking the
  // interface would come back to this object and call itself without end.
  static SysMemory::MemoryBase& real() { return SysMemory::MemoryInterface::implementation(); }
  unsigned failAt_;
  unsigned count_ = 0;
};

// A signal of `len` bytes handed to the RRC lower interface as the ring routers hand it, with
// the memory service's allocation number `failAt` failing (0: none fails); true when queued.
bool lowerSignal(std::uint16_t sigId, std::uint16_t len, unsigned failAt) {
  // The payload is a fixed byte repeated, which is enough because the signal is not to be taken
  // apart here. From the lines expected of the two failures, allocation 1 is the message and
  // allocation 2 the copy of its payload. Without a failure the result depends on whether the
  // scheduler takes the message.
  const Bytes body(len, 0x11);
  ScarceMemory memory(failAt);
  GBL::ScopedOverride useMemory{SysMemory::MemoryInterface::get(), static_cast<SysMemory::MemoryBase&>(memory)};
  Cavium::LinkRrcLowerProd lower;
  return lower.shmDataInd(GBL::ChannelId_stacksCommon, sigId, len, body.data()) == GBL::RESULT_SUCCESS;
}

// An uplink DCCH message whose c1 alternative `choice` carries only its critical extensions.
Bytes ulDcchWithoutProcedure(const char* choice) {
  asn1::UL_DCCH_Message m;
  // The path selects the alternative, and naming its future extension fills the one thing it
  // needs. The message decodes well, and what the dispatch lacks is a procedure for it.
  m.path(std::string("message.c1.") + choice)["criticalExtensions"]["criticalExtensionsFuture"];
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, m, out, err)) << err;
  return out;
}

// A re-establishment order for UE 7 (C-RNTI 0x1234) through its broker hook, with the
// ciphering `cipher`: the hook's result.
GBL::CmnResult reestablishViaHook(StackRrcUserPB::UeEncryptionAlgorithm_e cipher) {
  // The order is complete except for the ciphering, which the caller chooses, so a warning in the
  // log can come from that value alone. It goes in as bytes through the hook, the way a request
  // from the broker would.
  StackRrcUserPB::StackRrcUser_connReest m;
  m.set_channelid(7);
  m.set_oldcrnti(0x1233);
  m.set_newcrnti(0x1234);
  // The state has to be in place before the hook is called, and with the new C-RNTI, because the
  // UE already holds that one when the order arrives.
  rrcusertest::ueOnIndex(7, 0x1234, StackRrcUser::UeState::ReEstablishing);  // its lower layers re-established
  m.set_transactionid(1);
  m.set_ueidx(7);
  rrcusertest::fillPlainDynamic(*m.mutable_dynamiccellcfg());
  m.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_connectionSetup);
  m.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  m.mutable_uesecurityinfo()->set_encryptionalgo(cipher);
  m.mutable_uesecurityinfo()->set_integrityprotectalgo(StackRrcUserPB::ueIntegrityProtectionAlgorithm_128EIA2);
  m.mutable_uesecurityinfo()->set_securitykey(std::string(32, '\x11'));
  m.mutable_msg3()->set_len(6);
  m.mutable_msg3()->set_data(std::string("\x50\x10\x20\x30\x40\x56", 6));
  const std::string body = m.SerializeAsString();
  return peerRRCConnectionReestablish("RRCUSER_CONNECTION_REESTABLISH_REQ.x", body.data(), body.size());
}

// `call` with a link that takes every lower-layer request; true on success.
bool recorded(const std::function<GBL::CmnResult()>& call) {
  // This link belongs to the support header and is another class than the one defined above. It
  // covers the fixture's link_ for the length of the call, so requests sent this way do not appear
  // in link_.sent, and a limit set there does not refuse them.
  rrcusertest::RecordingLink link;
  GBL::ScopedOverride useLink{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link)};
  return call() == GBL::RESULT_SUCCESS;
}

// A reconfiguration of UE 7 (C-RNTI 0x1234) releasing 9 bearers, with the NAS messages `nas`
// gives; true on success.
bool reconfigureReleasing9(void (*nas)(GBL::StackRrcUser_nasMsgList&)) {
  // Nine is one more than the bearers there is room for. With no NAS messages in the record the
  // refusal names the bearers; with bad ones it comes earlier and names those, so the two callers
  // show which list is looked at first.
  rrcusertest::ueOnIndex(7, 0x1234, StackRrcUser::UeState::Whole);
  auto r = zeroed<GBL::StackRrcUser_connReconf>();
  r->crnti = 0x1234;
  r->ueIdx = 7;
  r->drbConfig = GBL::rrcDrbOperation_release;
  r->drbReleaseList.numBearers = 9;
  nas(r->nasMsgList);
  return connection()->rrcConnectionReconfigure(GBL::ChannelId_stacksRrc, *r) == GBL::RESULT_SUCCESS;
}

TEST_F(RrcUserTest, EachFailurePathWritesItsLinesInOrder) {
  using Lines = std::vector<std::string>;
  // `run` does the work and returns whether it succeeded, `lines` is called afterwards and works
  // out what had to be written. They are kept apart because some lines hold lengths that are known
  // once the request exists.
  struct Row {
    const char* what;
    std::function<void()> arrange;  // edits of the fixture before it is stored (null: none)
    bool ueRecords;                 // the UE-specific records stored too
    // The path; true when it succeeded (null: a cell setup).
    std::function<bool()> run;
    bool succeeds;
    std::int32_t level;  // STCK_RRC lines from this level on
    // The expected lines (pointers as "%p"), given the request sent (null when none was).
    std::function<Lines(const Bytes*)> lines;
  };
  // These five lines report the fixed parts of the request, 7 + 139 + 150 + 8 + 4 = 308 bytes.
  // They are written before the system information is packed: a set-up that fails at SIB3 has
  // them, one that fails at the MIB does not.
  const auto header = [] {
    return Lines{"*************Cell SEtup Req Header Length 7 ****************",
                 "*************Cell SEtup Req Sched Cell Config Length 139 ****************",
                 "*************Cell SEtup Req Physical Cell Config Length 150 ****************",
                 "*************Cell SEtup Req PCCH Config Length 8 ****************",
                 "*************Cell SEtup Req BCCH Config Length 4 ****************"};
  };
  // Wraps a list that does not depend on the request. The list is captured by value, because the
  // table keeps the function longer than the argument lives.
  const auto fixed = [](Lines l) { return [l](const Bytes*) { return l; }; };
  constexpr auto info = LoggingUtils::LEVEL_INFO;
  constexpr auto debug = LoggingUtils::LEVEL_DEBUG;
  const auto ch = GBL::ChannelId_stacksRrc;
  // The datastore's line when the cell list is empty.
  const char* const kNoCells = "FAILED to get instances from /enb/cu-cell-list/cell from datastore";
  // The datastore's lines when the cell's time-alignment timer is "bogus".
  const char* const kBadMac[] = {"Could not convert bogus to a enum valid value",
                                 "FAILED to convert bogus from distributed datastore into a valid enum value",
                                 "FAILED to fill the object"};
  const char* const kCellMac = "cell[local-cell-id='1']/radio-resource-dedicated/mac";
  // Filled by a row while it runs and read when its expected lines are made. Both functions refer
  // to this variable, so the lines have to be asked for after the run, as the loop below does.
  unsigned short packedSib1Length = 0;  // what a row's system information reports of SIB1
  const Row rows[] = {
      // ---- cell setup ----
      {"the cell's rf container missing: the MIB read fails, nothing after it is read",
       [&] { dropObjects("cell[local-cell-id='1']/rf"); }, false, nullptr, false, info,
       fixed({"FAILED to get instances from /enb/cu-cell-list/cell/rf from datastore", "cmnGetMibConfig failed",
              "packCellSetupReq failed"})},
      {"SIB3 unreadable: the cell setup's reads pass, the system information's stop at SIB3",
       [&] { dropObjects("/cell-reselection"); }, false, nullptr, false, info,
       [&](const Bytes*) {
         auto l = header();
         for (const char* t :
              {"FAILED to get instances from /enb/cu-cell-list/cell/radio-resource-common/cell-reselection "
               "from datastore",
               "DsApplicationSystemInfoInterface::get().getSib3 failed", "rrc:packSysInfo failure",
               "packCellSetupReq failed"})
           l.push_back(t);
         return l;
       }},
      {"a complete cell", nullptr, false, nullptr, true, info,
       [&](const Bytes* request) {
         auto l = header();
         // If the set-up failed although it should not have, there is no request to split. The
         // short list then makes the comparison fail and print both sides.
         if (request == nullptr) return l;
         const SysInfoBlock b = splitSysInfo(*request);
         // The offsets logged inside the block follow from the three lengths. With a MIB of 3
         // bytes: 1 after the count, 3 after the first length, 6 after the MIB, 8 after SIB1's
         // length. The whole is l1 + l2 + l3 + 7, one count byte and three lengths of 2 bytes.
         const unsigned l1 = static_cast<unsigned>(b.mib.size()), l2 = static_cast<unsigned>(b.sib1.size()),
                        l3 = static_cast<unsigned>(b.si.size());
         const auto offset = [](unsigned n, unsigned v) {
           return "*************SysInfo offset" + std::to_string(n) + " = " + std::to_string(v) + "*****************";
         };
         for (const std::string& t :
              {offset(1, 1), offset(2, 3), offset(3, l1 + 3), offset(4, l1 + 5), offset(5, l1 + l2 + 5),
               offset(6, l1 + l2 + 7), std::string("SIB2 generated"), std::string("SIB3 generated"),
               std::string("SIB5 generated"), offset(7, l1 + l2 + l3 + 7),
               "*************Cell SEtup Req SysInfo Length " + std::to_string(l1 + l2 + l3 + 7) + " ****************"})
           l.push_back(t);
         return l;
       }},
      {"system information whose SIB mapping names no SIB type, at debug level: each message's step traces "
       "itself and an empty SI message ends the block",
       nullptr, false,
       [&] {
         // The mapping is given one entry of type 2, which is neither SIB3 nor SIB5. SIB1 still
         // names it, with a warning, as sibType3. The SI cannot build a block for it, and its
         // empty message is what makes the packing give 0.
         EditedSystemInfo edited;
         edited.sib1 = [](GBL::_DsOrvantaEnb_Sib1_Sib1Config& r) {
           r.sibSchedulingInfoList.sibMappingInfoList.sibMappingInfoCount = 1;
           r.sibSchedulingInfoList.sibMappingInfoList.sibMappingInfo[0] =
               static_cast<GBL::DsOrvantaLteTypes_sib_sched_sib_type_e>(2);
         };
         GBL::ScopedOverride useEdited{DatastoreGen::DDOrvantaEnbSystemInfoInterface::get(),
                                       static_cast<DatastoreGen::DDOrvantaEnbSystemInfoBase&>(edited)};
         // The same room as in a request, 2048 - 308 = 1740 bytes, which is the number the first
         // traced line shows.
         unsigned char block[kSlotPayloadBytes - kSysInfoOffset];
         unsigned short siLengths[1] = {0};
         return packSysInfo(0, block, sizeof block, packedSib1Length, siLengths) != 0;
       },
       false, debug,
       [&](const Bytes*) {
         const auto offset = [](unsigned n, unsigned v) {
           return "*************SysInfo offset" + std::to_string(n) + " = " + std::to_string(v) + "*****************";
         };
         // The run has stored SIB1's length by now, although the packing as a whole failed: SIB1
         // was finished before the SI was begun. Offset 5 is then 1 + 2 + 3 + 2 + l2, or l2 + 8.
         const unsigned l2 = packedSib1Length;  // the MIB is 3 bytes long
         return Lines{"cellIndex = 0, block = %p, room = 1740", offset(1, 1), offset(2, 3),
                      "encodedbuf = %p, dbMib = %p", "encodedMsg.len = 3", offset(3, 6), offset(4, 8),
                      "encodedbuf = %p, dbCellParams = %p, dbSib1 = %p",
                      "sib1 = %p, dbCellParams = %p, dbSib1 = %p", "Invalid value = 2. Setting sibType3",
                      "returnCode = 0", "msgLen = " + std::to_string(l2),
                      offset(5, l2 + 8), offset(6, l2 + 10),
                      "encodedbuf = %p, cell_idx = 0, siNum = 0, sibMappingInfoList = %p, dbCellParams = %p, "
                      "dbSib2 = %p, dbSib3 = %p",
                      "SIB2 generated", "Invalid SIB type 2", "encodedMsg.len = 0", "LENGTH_ZERO", "0"};
       }},
      {"channel 14 started and stopped, at debug level: each callback traces its entry and its exit", nullptr, false,
       [] {
         stackrrcLowerInit(GBL::ChannelId_rrcLower);
         stackrrcLowerCleanup(GBL::ChannelId_rrcLower);
         return true;
       },
       true, debug, fixed({"void", "void", "void", "void"})},
      {"a UE paging with an IMSI of no digits, at debug level: each step traces itself", nullptr, false,
       [] {
         // A zeroed page is a page by IMSI, choice 0, with no digits. Five steps enter and leave,
         // and the outermost writes its result last.
         GBL::StackRrcUser_paging paging{};
         return pagingPageIndCavium(GBL::ChannelId_stacksRrc, paging) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, paging = %p)", "ChannelId_stacksRrc:[0] type = IMSI, len = 0",
              "pagingDataReq = %p, paging = %p", "encodedBuff = %p, paging = %p", "IMSI length is zero",
              "returnCode = 1", "encodePaging failed", "returnCode = 1", "packPaging failed", "result=1"})},
      {"a system-information change, at debug level: each step traces itself", nullptr, false,
       [] { return pagingSysModCavium(GBL::ChannelId_stacksRrc) == GBL::RESULT_SUCCESS; }, true, debug,
       fixed({"fromChannelId = 15)", "ChannelId_stacksRrc:[0]", "pagingDataReq = %p", "encodedBuff = %p",
              "returnCode = 0", "returnCode = 0", "result=0"})},
      // ---- connection setup and rejects ----
      {"connection setup without the cell's UE-dedicated MAC defaults",
       [&] { setLeaf(kCellMac, "time-alignment-timer-dedicated", "bogus"); }, true,
       [&] { return connection()->rrcConnectionSetup(ch, *connSetup()) == GBL::RESULT_SUCCESS; }, false, info,
       fixed({"ChannelId_stacksRrc: tempcrnti = 4660, ueIdx = 7", kBadMac[0], kBadMac[1], kBadMac[2],
              "Failed to get mac config", "packRrcConnectionSetup failed"})},
      {"connection setup without the cell's UE-dedicated PUSCH defaults",
       [&] { dropObjects("radio-resource-dedicated/phy/pusch"); }, true,
       [&] { return connection()->rrcConnectionSetup(ch, *connSetup()) == GBL::RESULT_SUCCESS; }, false, info,
       fixed({"ChannelId_stacksRrc: tempcrnti = 4660, ueIdx = 7",
              "FAILED to get instances from /enb/cu-cell-list/cell/radio-resource-dedicated/phy/pusch from datastore",
              "FAILED to get substructure", "FAILED to fill the object", "Failed to get phy config",
              "packRrcConnectionSetup failed"})},
      {"connection setup complete, at debug level", nullptr, false,
       [] {
         completeSetup();
         return true;
       },
       true, debug,
       fixed({"ueId = 7, cavRRCConnectionSetupComplete = %p",
              "connSetupComplete = %p, ueId = 7, cavRRCConnectionSetupComplete = %p", "GBL::RESULT_SUCCESS", "void"})},
      {"re-establishment reject that does not encode, at debug level", nullptr, false,
       [&] {
         const GBL::StackRrcUser_connReestReject reject{0x4A22, 0, {6, {1, 2, 3, 4, 5, 6}}};
         return withBrokenCodec(0, [&] { return rrcConnectionReestablishRejectCavium(ch, reject); });
       },
       false, debug,
       fixed({"fromChannelId = 15, connReestReject = %p", "ChannelId_stacksRrc: crnti = 18978",
              "Crnti being sent to stack: 18978", "Encode failed", "returnCode = 1", "packRrcConnReestReject failed",
              "returnCode = 1"})},
      {"re-establishment request with a spare cause, at debug level", nullptr, false,
       [&] {
         AcceptingDsc dsc;
         GBL::ScopedOverride useDsc{DataSessionControl::DscRrcInterface::get(),
                                    static_cast<DataSessionControl::DscRrcBase&>(dsc)};
         requestReestablishment(reestablishmentRequest("spare1"));
         return true;
       },
       true, debug,
       [](const Bytes*) {
         // The line prints the first bytes of message 3, so the expected text is made by encoding
         // the same request once more. spare1 is cause 3, which is not known and becomes
         // otherFail.
         return Lines{"macTmDataInd = %p, request = %p", "Tempcrnti being sent to DSC: 18978",
                      "msg3 (6 bytes): " + msg3Fields(encoded(reestablishmentRequest("spare1"))), "reestCause = 3",
                      "Invalid Reestablishment Cause received: 3. Setting sessionReestablishmentCauseType_otherFail",
                      "reestCauseResult = 3", "result = 0", "void"};
       }},
      {"UE capability enquiry that does not encode, at debug level: its packing step traces itself", nullptr, false,
       [&] {
         BrokenCodec codec;
         codec.dlDcchFails = true;
         GBL::ScopedOverride useCodec{Cavium::Asn1UtilsInterface::get(), static_cast<Cavium::Asn1UtilsBase&>(codec)};
         return ueCapabilityEnquiryCavium(ch, *enquiryOfUe0()) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, ueCapabEnquiry = %p", "ChannelId_stacksRrc: crnti = 17921",
              "pdcpDataReq = %p, encodedMsg = %p, ueCapabEnquiry = %p", "Encode failed", "returnCode = 1",
              "packUeCapabilityEnquiry failed", "result = 1"})},
      {"connection reject that does not encode: no line of a packing step", nullptr, false,
       [&] {
         const GBL::StackRrcUser_connReject reject{0x4601, 0, {6, {1, 2, 3, 4, 5, 6}}};
         return withBrokenCodec(0, [&] { return rrcConnectionRejectCavium(ch, reject); });
       },
       false, info, fixed({"ChannelId_stacksRrc: crnti = 17921", "Encode failed"})},
      // ---- the local lower-layer requests ----
      {"RLC/MAC/PHY setup without a default cell, at debug level: nothing else is read (the admission, after the "
       "entry, looks for the cell's max-ues-served first)",
       [&] { dropObjects("cu-cell-list"); }, false,
       [&] {
         // The set-up finds UE 7 not yet on the index, since this record's type puts nothing
         // there. The missing cell list is met twice, by the admission and by the composition, and
         // so its line is expected twice.
         return local()->rlcMacPhySetupReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhySetupReq>()) ==
                GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, rlcMacPhySetupReq = %p", "ChannelId_stacksRrc: crnti = 4660, ueIdx = 7", kNoCells,
              "buffer = %p, rlcMacPhySetupReq = %p", kNoCells, "Could not get defauilt cell id", "length = 0",
              "packRlcMacPhySetupReq failed", "result = 1"})},
      {"RLC/MAC/PHY handover setup without a default cell, at debug level: nothing else is read (the admission, "
       "after the entry, looks for the cell's max-ues-served first)",
       [&] { dropObjects("cu-cell-list"); }, false,
       [&] {
         return local()->rlcMacPhyHoSetupReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhyHoSetupReq>()) ==
                GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, rlcMacPhyHoSetupReq = %p", "ChannelId_stacksRrc: ueIdx = 7", kNoCells,
              "buffer = %p, rlcMacPhyHoSetupReq = %p", kNoCells, "Could not get default cell id", "length = 0",
              "packRlcMacPhyHoSetupReq failed", "result = 1"})},
      {"RLC/MAC/PHY handover setup without the cell's UE-dedicated MAC defaults",
       [&] { setLeaf(kCellMac, "time-alignment-timer-dedicated", "bogus"); }, true,
       [&] {
         return local()->rlcMacPhyHoSetupReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhyHoSetupReq>()) ==
                GBL::RESULT_SUCCESS;
       },
       false, info,
       fixed({"ChannelId_stacksRrc: ueIdx = 7", kBadMac[0], kBadMac[1], kBadMac[2],
              "getDsApplicationUeSpecificConfigInterface().getMacConfig failed", "packRlcMacPhyHoSetupReq failed"})},
      {"RLC/MAC/PHY handover setup without the cell's UE-dedicated PUSCH defaults",
       [&] { dropObjects("radio-resource-dedicated/phy/pusch"); }, true,
       [&] {
         return local()->rlcMacPhyHoSetupReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhyHoSetupReq>()) ==
                GBL::RESULT_SUCCESS;
       },
       false, info,
       fixed({"ChannelId_stacksRrc: ueIdx = 7",
              "FAILED to get instances from /enb/cu-cell-list/cell/radio-resource-dedicated/phy/pusch from datastore",
              "FAILED to get substructure", "FAILED to fill the object",
              "getDsApplicationUeSpecificConfigInterface().getPhyConfig failed", "packRlcMacPhyHoSetupReq failed"})},
      {"RLC/MAC/PHY reconfiguration without a default cell", [&] { dropObjects("cu-cell-list"); }, false,
       [&] {
         return local()->rlcMacPhyReconfReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhyReconfReq>()) ==
                GBL::RESULT_SUCCESS;
       },
       false, info,
       fixed({"ChannelId_stacksRrc: crnti = 4660, ueIdx = 7", kNoCells, "Could not get default cellId",
              "sendRlcMacPhyReconfReq failed (len=0)"})},
      // Requests naming the UE alone, at debug level: the notice shows no C-RNTI, the
      // composition has its own lines.
      // (of a UE that holds its index: one that holds none is refused)
      {"RLC/MAC re-establishment", nullptr, false,
       [&] {
         // This record's type does not put the UE on the index, so the row claims it here and
         // gives it back after the call. Without the release the next row would find UE 7 taken.
         std::uint16_t owner = 0;
         (void)StackRrcUser::claimUeContext(7, 0x1234, owner);
         auto record = lowerRecord<GBL::StackRrcUser_rlcMacReEstReq>();
         record->oldCrnti = 0x1234;
         record->newCrnti = 0x1235;
         const bool sent = recorded([&] { return local()->rlcMacReEstReq(ch, *record); });
         StackRrcUser::releaseUeContext(7);
         return sent;
       },
       true, debug,
       fixed({"fromChannelId = 15, rlcMacReEstReq = %p", "ChannelId_stacksRrc: ueIdx = 7",
              "buffer = %p, rlcMacReestReq = %p", "length = 8", "result = 0"})},
      {"RLC re-establishment", nullptr, false,
       [&] {
         return recorded([&] { return local()->rlcReEstReq(ch, *lowerRecord<GBL::StackRrcUser_rlcReEstReq>()); });
       },
       true, debug,
       fixed({"fromChannelId = 15, rlcReEstReq = %p", "ChannelId_stacksRrc: ueIdx = 7", "buffer = %p, rlcReestReq = %p",
              "length = 2", "result = 0"})},
      {"PDCP re-establishment", nullptr, false,
       [&] {
         return recorded([&] { return local()->pdcpReEstReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpReEstReq>()); });
       },
       true, debug,
       fixed({"fromChannelId = 15, pdcpReEstReq = %p", "ChannelId_stacksRrc: ueIdx = 7",
              "buffer = %p, pdcpReestReq = %p", "length = 8", "result = 0"})},
      {"PDCP release", nullptr, false,
       [&] {
         return recorded([&] { return local()->pdcpReleaseReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpReleaseReq>()); });
       },
       true, debug,
       fixed({"fromChannelId = 15, pdcpReleaseReq = %p", "ChannelId_stacksRrc: ueIdx = 7",
              "buffer = %p, pdcpReleaseReq = %p", "length = 2", "result = 0"})},
      {"PDCP handover setup with a bearer of QCI 10, at debug level", nullptr, true,
       [&] {
         // The record names one bearer, with a QCI the configuration does not offer. The
         // UE-specific records are stored for this row, so the lookup fails for the QCI and not
         // for want of records.
         auto r = lowerRecord<GBL::StackRrcUser_pdcpHoSetupReq>();
         r->drbList.numConfigs = 1;
         r->drbList.config[0].bearerId = 5;
         r->drbList.config[0].qciInfo.qciInfo.qci = 10;
         return local()->pdcpHoSetupReq(ch, *r) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, pdcpHoSetupReq = %p", "ChannelId_stacksRrc: crnti = 4660, ueIdx = 7",
              "buffer = %p, pdcpHoSetupReq = %p", "Unsupported QCI value 10",
              "getDsApplicationUeSpecificConfigInterface().getDrbConfig() failed", "offset = 0",
              "packPdcpHoSetupReq failed", "result = 1"})},
      {"PDCP reconfiguration with an SRB2 that cannot be read",
       [&] { setLeaf("/enb/bearer-configs/srb2/rlc-config/am", "t-poll-retransmit", "47"); }, true,
       [&] {
         return local()->pdcpReconfReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpReconfReq>()) == GBL::RESULT_SUCCESS;
       },
       false, info,
       fixed({"ChannelId_stacksRrc: ueIdx = 7", "Could not convert 47 to a enum valid value",
              "FAILED to convert 47 from distributed datastore into a valid enum value", "FAILED to fill the object",
              "FAILED to get substructure", "getDsApplicationUeSpecificConfigInterface().getSrb2Config failed",
              "packPdcpReconfReq failed"})},
      {"PDCP data forwarding resumed: no notice", nullptr, false,
       [&] {
         return recorded(
             [&] { return local()->pdcpDataFwdResumeInd(ch, *lowerRecord<GBL::StackRrcUser_pdcpDataFwdResumeInd>()); });
       },
       true, info, fixed({})},
      {"re-establishment without a default cell, at debug level", [&] { dropObjects("cu-cell-list"); }, false,
       [&] {
         auto reest = zeroed<GBL::StackRrcUser_connReest>();
         reest->oldCrnti = 0x4A21;
         reest->newCrnti = 0x4A22;
         reest->ueIdx = 7;
         // The index gets the new C-RNTI. The order names both, and the line about what is sent to
         // the stack shows the new one, 0x4A22, as 18978.
         rrcusertest::ueOnIndex(7, reest->newCrnti, StackRrcUser::UeState::ReEstablishing);
         return connection()->rrcConnectionReestablish(ch, *reest) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, connReest = %p", "ChannelId_stacksRrc: oldCrnti = 18977, newCrnti = 18978, ueIdx = 7",
              "crnti being sent to Cavium stack: 18978", kNoCells, "Couild not get default cell id", "returnCode = 1",
              "packRrcConnReest failed", "result = 1"})},
      {"PDCP setup without a default cell, at debug level", [&] { dropObjects("cu-cell-list"); }, false,
       [&] { return local()->pdcpSetupReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpSetupReq>()) == GBL::RESULT_SUCCESS; },
       false, debug,
       fixed({"fromChannelId = 15, pdcpSetupReq = %p", "ChannelId_stacksRrc: crnti = 4660, ueIdx = 7",
              "buff = %p, pdcpSetupReq = %p", kNoCells, "Could not get default cell id", "offset = 0",
              "packPdcpSetupReq failed", "result = 1"})},
      // ---- broker requests ----
      {"re-establishment order whose ciphering is invalid: the converter's warning, still sent", nullptr, true,
       [] { return recorded([] { return reestablishViaHook(StackRrcUserPB::ueEncryptionAlgorithm_invalid); }); }, true,
       LoggingUtils::LEVEL_WARNING, fixed({"INVALID UE ENCRYPTION ALGORITHM CONFIG"})},
      // ---- UE procedures ----
      {"UE capability without an E-UTRA container: nothing above debug", nullptr, false,
       [&] { return answerCapability({{"utra", {1}}}); }, true, info, fixed({})},
      {"UE capability whose container does not decode: the decoder's line alone, still reported", nullptr, false,
       [&] { return answerCapability({{"eutra", {0xFF}}}); }, true, info,
       fixed({"rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed"})},
      {"UE capability whose container does not decode, without a default cell: no cell is read",
       [&] { dropObjects("cu-cell-list"); }, false, [&] { return answerCapability({{"eutra", {0xFF}}}); }, true, info,
       fixed({"rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed"})},
      {"carried UE capability that does not decode: still reported", nullptr, false,
       [&] { return enquireCarrying(Bytes{0x00}); }, true, info,
       fixed({"ChannelId_stacksRrc: crnti = 17921", "rrcMessageDecodeUeRadioAccessCapabilityInformationPdu failed"})},
      {"carried UE capability without an E-UTRA container: still reported, no error", nullptr, false,
       [&] { return enquireCarrying(rrcusertest::radioAccessCapabilityInformation({{"utra", {1}}})); }, true, info,
       fixed({"ChannelId_stacksRrc: crnti = 17921"})},
      {"handover reconfiguration from a command that is not c1, at debug level", nullptr, false,
       [&] {
         auto request = zeroed<GBL::StackRrcUser_handoverReconf>();
         // Made of valid bytes, so the row passes the decoding and fails at the check of the
         // alternative. The two rows after it fail before that, one in the decoder and one at the
         // length.
         const Bytes hoc = futureHandoverCommand();
         std::memcpy(request->hocEncoded.data, hoc.data(), hoc.size());
         request->hocEncoded.length = static_cast<std::uint16_t>(hoc.size());
         request->ueIdx = 7;
         rrcusertest::ueOnIndex(7, 0x1234, StackRrcUser::UeState::Whole);
         return connection()->handoverReconfigure(ch, *request) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, handoverReconf = %p", "ChannelId_stacksRrc: ueIdx = 7",
              "pdcpDataReq = %p, encodedMsg = %p, handoverReconf = %p",
              "Not HandoverCommand_criticalExtensions_c1_chosen", "returnCode = 1", "packHandoverReconfigure failed",
              "result = 1"})},
      {"handover reconfiguration from bytes that are no HandoverCommand, at debug level: the packing step's exit "
       "too",
       nullptr, false,
       [&] {
         auto request = zeroed<GBL::StackRrcUser_handoverReconf>();
         request->hocEncoded.length = 0;  // no bytes: nothing to decode
         request->ueIdx = 7;
         rrcusertest::ueOnIndex(7, 0x1234, StackRrcUser::UeState::Whole);
         return connection()->handoverReconfigure(ch, *request) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, handoverReconf = %p", "ChannelId_stacksRrc: ueIdx = 7",
              "pdcpDataReq = %p, encodedMsg = %p, handoverReconf = %p", "rrcMessageDecodeHandoverCommandPdu failed",
              "returnCode = 1", "packHandoverReconfigure failed", "result = 1"})},
      {"handover reconfiguration from a command longer than its 500 bytes, at debug level: refused before it is "
       "read, with the packing step's exit",
       nullptr, false,
       [&] {
         auto request = zeroed<GBL::StackRrcUser_handoverReconf>();
         // Only the length is set; the data stays zero. The refusal has to come from the number,
         // and the lines show no attempt to decode.
         request->hocEncoded.length = 501;
         request->ueIdx = 7;
         rrcusertest::ueOnIndex(7, 0x1234, StackRrcUser::UeState::Whole);
         return connection()->handoverReconfigure(ch, *request) == GBL::RESULT_SUCCESS;
       },
       false, debug,
       fixed({"fromChannelId = 15, handoverReconf = %p", "ChannelId_stacksRrc: ueIdx = 7",
              "pdcpDataReq = %p, encodedMsg = %p, handoverReconf = %p", "HandoverCommand of 501 bytes above 500, refused",
              "returnCode = 1", "packHandoverReconfigure failed", "result = 1"})},
      {"HandoverCommand encoding to 501 bytes", nullptr, true,
       [&] {
         auto command = zeroed<GBL::StackRrcUser_encodeHandoverCommand>();
         command->crnti = 0x1234;
         command->ueIdx = 7;
         return withBrokenCodec(501, [&] {
           return StackRrcUserPeerMethodInterface::get().getBase()->encodeHandoverCommand(ch, *command);
         });
       },
       false, info,
       fixed({"handoverCommandBuffer.len = 501", "encodeHandoverCommand.handoverCommandEncoded too long"})},
      {"HandoverPreparationInformation without the UE-dedicated SRB2 and PUSCH defaults: PHY is read first",
       [&] {
         // Two defaults are spoilt at once. The expected lines speak of PUSCH and not of SRB2,
         // which shows that the PHY values are read first and that the reading stops there.
         setLeaf("/enb/bearer-configs/srb2/rlc-config/am", "t-poll-retransmit", "47");
         dropObjects("radio-resource-dedicated/phy/pusch");
       },
       true,
       [&] {
         auto prep = zeroed<GBL::StackRrcUser_encodeHandoverPreparationInfo>();
         return StackRrcUserPeerMethodInterface::get().getBase()->encodeHandoverPreparationInfo(ch, *prep) ==
                GBL::RESULT_SUCCESS;
       },
       false, info,
       fixed({"FAILED to get instances from /enb/cu-cell-list/cell/radio-resource-dedicated/phy/pusch from datastore",
              "FAILED to get substructure", "FAILED to fill the object", "getPhyConfig()failed"})},
      {"HandoverPreparationInformation encoding to 4097 bytes", nullptr, true,
       [&] {
         auto prep = zeroed<GBL::StackRrcUser_encodeHandoverPreparationInfo>();
         const Bytes capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
         prep->ueRadCapInfoEncoded.length = static_cast<std::uint16_t>(capability.size());
         std::memcpy(prep->ueRadCapInfoEncoded.data, capability.data(), capability.size());
         prep->crnti = 0x1234;
         prep->ueIdx = 7;
         return withBrokenCodec(4097, [&] {
           return StackRrcUserPeerMethodInterface::get().getBase()->encodeHandoverPreparationInfo(ch, *prep);
         });
       },
       false, info, fixed({"encodeHandoverPreparationInfo.handoverPreparationInfoEncoded too long"})},
      // ---- stack signals entering the module ----
      {"a stack signal whose copy finds no memory", nullptr, false, [] { return lowerSignal(kSigMacTmDataInd, 12, 2); },
       false, info,
       fixed({"ChannelId_stacksCommon: sigId = 0x7001, len = 12", "Out of memory", "Could not create Message instance"})},
      {"a stack signal whose copy finds no memory, from emergency level", nullptr, false,
       [] { return lowerSignal(kSigMacTmDataInd, 12, 2); }, false, LoggingUtils::LEVEL_EMERGENCY,
       fixed({"Out of memory"})},
      {"a stack signal that finds no memory for its message", nullptr, false,
       [] { return lowerSignal(kSigCellSetupCnf, 5, 1); }, false, info,
       fixed({"ChannelId_stacksCommon: sigId = 0x3001, len = 5", "Can't create Message",
              "Could not create Message instance"})},
      {"a stack signal the scheduler refuses (channel 14 not running)", nullptr, false,
       [] { return lowerSignal(kSigCellSetupCnf, 5, 0); }, false, info,
       fixed({"ChannelId_stacksCommon: sigId = 0x3001, len = 5", "Could not send Message %p to SCC"})},
      {"a signal the dispatch does not know", nullptr, false,
       [] {
         const Bytes body(4, 0);
         return shmDataInd(0x3023, 4, body.data()) == GBL::RESULT_SUCCESS;
       },
       false, info, fixed({"Signal received:  0x3023"})},
      {"an uplink CCCH message that does not decode", nullptr, false,
       [] {
         // Five bytes of header, with C-RNTI 0x4A22 and a length of 1, and one byte of message.
         // The length is true, so the decoder gets its turn and is the one to complain.
         const Bytes ind = rrcusertest::hex("00 4A 22 00 01 00");  // C-RNTI 0x4A22, one byte
         return shmDataInd(kSigMacTmDataInd, static_cast<std::uint16_t>(ind.size()), ind.data()) == GBL::RESULT_SUCCESS;
       },
       false, info, fixed({"rrcMessageDecodeUlCcchPdu failed"})},
      {"an uplink DCCH message that does not decode", nullptr, false,
       [] {
         const Bytes ind = rrcusertest::hex("00 07 01 00 00");  // UE 7, SRB1, no message
         return shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(ind.size()), ind.data()) == GBL::RESULT_SUCCESS;
       },
       false, info, fixed({"rrcMessageDecodeUlDcchPdu failed"})},
      {"a reconfiguration complete through the dispatch, at debug level", nullptr, false,
       [] {
         AcceptingStackCfg stackCfg;
         GBL::ScopedOverride useStackCfg{StackConfigControl::StackConfigControlLowerInterface::get(),
                                         static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg)};
         const Bytes ind = reconfigurationCompleteIndication();
         return shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(ind.size()), ind.data()) == GBL::RESULT_SUCCESS;
       },
       true, debug,
       [](const Bytes*) {
         // The lines carry two lengths, that of the indication and that of the message in it,
         // which is shorter by the 5 bytes in front.
         const std::string len = std::to_string(reconfigurationCompleteIndication().size());
         const std::string pdu = std::to_string(reconfigurationCompleteIndication().size() - 5);
         return Lines{"sigId = 16384, len = " + len + ", data = %p",
                      "Signal received CGP2CCC_PdcpDataInd_SIG(0x4000)",
                      "fromChannelId = 10, len = " + len + ", data = %p",
                      "Got pdcpDataIndMsg ueId = 7, rbId = 1, len = " + pdu,
                      "Processing rrcConnectionReconfigurationComplete",
                      "ueId = 7, cavRRCConnectionReconfigComplete = %p",
                      "connReconfigComplete = %p, ueId = 7, cavRRCConnectionReconfigComplete = %p",
                      "GBL::RESULT_SUCCESS",
                      "void",
                      "void",
                      "void"};
       }},
      {"a connection request by S-TMSI, at debug level", nullptr, false,
       [] {
         asn1::UL_CCCH_Message m;
         asn1::Value& r8 = m.path("message.c1.rrcConnectionRequest.criticalExtensions.rrcConnectionRequest-r8");
         r8.path("ue-Identity.s-TMSI.mmec").setBits(0x21, 8);
         r8.path("ue-Identity.s-TMSI.m-TMSI").setBits(0x01020304, 32);
         r8["establishmentCause"].setEnum("mo-Data");
         r8["spare"].setBits(0, 1);
         const Bytes ind = macTmDataInd(0x4A22, encoded(m));
         AcceptingDsc dsc;
         GBL::ScopedOverride useDsc{DataSessionControl::DscRrcInterface::get(),
                                    static_cast<DataSessionControl::DscRrcBase&>(dsc)};
         connectionRequest(ind.data(), static_cast<std::uint16_t>(ind.size()),
                           asn1::rrc::read::UL_CCCH_Message(m).message().c1().rrcConnectionRequest());
         return true;
       },
       true, debug,
       fixed({"macTmDataInd = %p, cavRrcConnectionRequest = %p", "connReq = %p, cavRrcConnectionRequest = %p",
              "Tempcrnti being sent to DSC: 18978", "initialUeId = %p, sTmsi = %p", "void", "result = 0", "void"})},
      {"an uplink DCCH message without a procedure", nullptr, false,
       [] {
         const Bytes ind = rrcusertest::pdcpDataInd(7, ulDcchWithoutProcedure("csfbParametersRequestCDMA2000"));
         return shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(ind.size()), ind.data()) == GBL::RESULT_SUCCESS;
       },
       false, info, fixed({"Invalid message.u.c1.choice 1"})},
      {"a reconfiguration releasing 9 bearers with two NAS messages, at debug level", nullptr, true,
       [] {
         return reconfigureReleasing9([](GBL::StackRrcUser_nasMsgList& nas) {
           // Two things are wrong with the NAS list: the count of 5 is too high, and the first
           // message is too long with 1024 bytes. The expected lines name both, and none about the
           // nine bearers follows.
           nas.numNasMsgs = 5;
           nas.nasMsg[0].len = 1024;
           nas.nasMsg[1].len = 2;
         });
       },
       false, debug,
       fixed({"fromChannelId = 15, connReconf = %p", "ChannelId_stacksRrc: crnti = 4660, ueIdx = 7",
              "pdcpDataReq = %p, encodedMsg = %p, connReconf = %p", "nasList = %p, stackNasMsgList = %p",
              "NAS message too long (1024)", "Too many NAS messages (5)", "Too many NAS messages (5)", "returnCode = 1",
              "returnCode = 1", "result = 1"})},
      {"a reconfiguration releasing 9 bearers, at debug level", nullptr, true,
       [] { return reconfigureReleasing9([](GBL::StackRrcUser_nasMsgList&) {}); },
       false, debug,
       fixed({"fromChannelId = 15, connReconf = %p", "ChannelId_stacksRrc: crnti = 4660, ueIdx = 7",
              "pdcpDataReq = %p, encodedMsg = %p, connReconf = %p", "drbToReleaseList = %p, drbList = %p",
              "Too many bearers (9)", "result = 1", "returnCode = 1", "result = 1"})},
      // ---- subscriptions ----
      {"the connection hook's subscriptions", nullptr, false,
       [] {
         // The broker is made first, because the hook's constructor is what subscribes. It is also
         // destroyed last, after the hook has gone.
         proxytest::BrokerStandIn broker;
         StackRRCUserHandler::StackRRCUserConnectionServiceHook hook;
         return true;
       },
       true, info, fixed({"Successfully started subscriptions for remote RRCUserConnection"})},
      {"the local hook's subscriptions", nullptr, false,
       [] {
         proxytest::BrokerStandIn broker;
         StackRRCUserHandler::StackRRCUserLocalServiceHook hook;
         return true;
       },
       true, info, fixed({"Successfully started subscriptions for remote RRCUserLocal"})},
      {"the remote RRC hook's subscription", nullptr, false,
       [] {
         proxytest::BrokerStandIn broker;
         StackrrcuserRemoteServiceHandle hook;
         return true;
       },
       true, info, fixed({"Successfully started subscriptions for rrc remote message"})},
  };
  // Holds for the whole table, so a row that fails can report its failure without a broker. Rows
  // that need another receiver put their own override over it for their call.
  TakingStackCfg stackCfg;  // a refused request's failure confirm
  GBL::ScopedOverride useStackCfg{StackConfigControl::StackConfigControlLowerInterface::get(),
                                  static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();                         // a namespace of its own
    // The records are cached in the process, and a new namespace does not clear that. A row that
    // removed an object would otherwise still be given the one read for the row before.
    DsRecords::invalidatePath("/");  // no record cached from an earlier row
    // Comes before the row's own edits, because some of them change these records: setLeaf fails
    // for an object that has not been added yet.
    if (row.ueRecords) addUeRecords();
    if (row.arrange) row.arrange();
    store();
    link_.sent.clear();
    // Set again in each round, after SetUp and after storing, and the log is cleared right behind
    // it. What is compared then begins with the first line of the row's own path.
    log_.enable(LoggingUtils::LOG_STCK_RRC, row.level);
    log_.clear();
    const bool ok =
        row.run ? row.run() : StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12) == GBL::RESULT_SUCCESS;
    EXPECT_EQ(ok, row.succeeds);
    // Rows that use recorded() or fail early leave link_ empty, and their lines are then made
    // without a request.
    const Bytes* request = link_.sent.empty() ? nullptr : &link_.sent[0].payload;
    std::vector<std::string> lines = taggedLines(log_.text());
    // The request's own frame lines ("<channel>:") are not this test's.
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty() && l.back() == ':'; }),
        lines.end());
    EXPECT_EQ(withoutPointers(lines), row.lines(request));
  }
}

// "<function>|<text>" of every STCK_RRC line of `text` (above debug level unless `debug`): the
// function a line names is the operation it is written for, shared steps included.
std::vector<std::string> functionLines(const std::string& text, bool debug = false) {
  // Like taggedLines, but keeps the name of the function and leaves the datastore out. Debug lines
  // are recognised by the level at the start of the line and dropped unless asked for, even when
  // the log has them switched on.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("|STCK_RRC") == std::string::npos || (!debug && line.rfind("user.debug", 0) == 0)) continue;
    // level|thread|tag|marker|-|file:line|function|text
    std::size_t at = 0;
    // Moves from bar to bar and stops at the sixth, behind which the function's name begins. A
    // line with fewer bars ends at npos and is left out.
    for (int bars = 0; bars < 6 && at != std::string::npos; ++bars) at = line.find('|', at + 1);
    if (at != std::string::npos) out.push_back(line.substr(at + 1));
  }
  return out;
}

// The cell set-up and delete trace their entry and their result, whether each sector's request
// went out or the ring refused one (the lines of the steps between are other tests').
TEST_F(RrcUserTest, CellSetupAndDeleteTraceTheirEntryAndTheirResult) {
  // `failAfter` also decides what the test expects: with -1 the call has to succeed and send two
  // requests, with any other value it has to fail after that many. The rows without a platform
  // record therefore say 0, although the link is never reached.
  struct Case {
    const char* what;
    bool setup;
    int failAfter;  // requests the ring takes before it refuses (-1: all)
    std::vector<std::string> lines;
    bool platform = true;  // the platform record (two sectors) stored
  };
  // Builds the lines a single operation has to write: its entry, its notice, what happens in
  // between, and its result. The operation's name stands before each, so a line written under
  // another name would not match.
  const auto traced = [](const char* operation, std::vector<std::string> between, unsigned result) {
    const std::string op = operation;
    std::vector<std::string> l{op + "|fromChannelId = 12", op + "|ChannelId_cellConfigControl:"};
    for (const std::string& b : between) l.push_back(op + "|" + b);
    l.push_back(op + "|result = " + std::to_string(result));
    return l;
  };
  const Case cases[] = {
      {"a set-up of two sectors", true, -1, traced("cellSetupReq", {}, 0)},
      {"a set-up whose second sector the ring refuses", true, 1,
       traced("cellSetupReq", {"ShmMgrInterface::get().sendCellSetupReq failed"}, 1)},
      {"a delete of two sectors", false, -1, traced("cellDeleteReq", {}, 0)},
      {"a delete the ring refuses", false, 0, traced("cellDeleteReq", {"ShmMgrInterface::get().sendCellDeleteReq failed"}, 1)},
      {"a set-up without the platform record", true, 0, traced("cellSetupReq", {"Error: getPlatformConfig() failed"}, 1),
       false},
      {"a delete without the platform record", false, 0, traced("cellDeleteReq", {"Error: getPlatformConfig() failed"}, 1),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();                         // a namespace of its own
    DsRecords::invalidatePath("/");  // no platform record cached from an earlier case
    if (c.platform) {
      store(2);
    } else {
      // store() would add the platform record, so the objects are written without it. It differs
      // from a platform with 0 sectors in that here the read itself fails.
      std::string error;
      ASSERT_TRUE(dsfixture::storeObjects(objects_, nsBoot_.ns.c_str(), &error)) << error;
    }
    link_.sent.clear();
    // Set for each case, because SetUp does not touch the link and the limit of the case before
    // would still hold.
    link_.failAfter = c.failAfter;
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
    log_.clear();
    auto* cells = StackRrcUserCellCfgInterface::get().getBase();
    const GBL::CmnResult result = c.setup ? cells->cellSetupReq(12) : cells->cellDeleteReq(12);
    EXPECT_EQ(result, c.failAfter < 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
    EXPECT_EQ(link_.sent.size(), c.failAfter < 0 ? 2u : static_cast<std::size_t>(c.failAfter));
    // The bar belongs to the name looked for. Together with the comparison at the start of the
    // line it keeps out the lines of other steps, such as packCellSetupReq, that the same call
    // writes.
    const std::string op = c.setup ? "cellSetupReq|" : "cellDeleteReq|";
    std::vector<std::string> own;
    for (const std::string& l : functionLines(log_.text(), true)) {
      if (l.compare(0, op.size(), op) == 0) own.push_back(l);
    }
    EXPECT_EQ(own, c.lines) << log_.text();
    // The block of each sector's request is packed for the cell's first (and only) index.
    const int packed = c.setup && c.platform ? (c.failAfter < 0 ? 2 : c.failAfter + 1) : 0;
    EXPECT_EQ(log_.count("cellIndex = 0, block = "), packed) << log_.text();
    EXPECT_EQ(log_.count("cell_idx = 0, siNum = 0"), packed) << log_.text();
  }
  link_.failAfter = -1;
}

// The function named in a line is part of what is checked here, where the test before last
// compares the text alone. It matters for steps that several operations share: each line has to
// lead to the operation that was running.
TEST_F(RrcUserTest, SharedStepsWriteTheirLinesUnderTheOperationTheyServe) {
  const auto ch = GBL::ChannelId_stacksRrc;
  struct Row {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> lines;
    std::int32_t level = LoggingUtils::LEVEL_INFO;  // STCK_RRC lines from this level on
    bool cells = false;                             // the cell list kept
    std::function<void()> arrange = nullptr;        // edits of the fixture before it is stored
  };
  // A cell setup whose SIB1 maps `types`.
  const auto setUpMapping = [](std::vector<int> types) {
    // Returns a function that keeps its own copy of the types. The table holds it until the loop
    // runs, and the loop runs it twice.
    return [types] {
      EditedSystemInfo edited;
      edited.sib1 = [&types](GBL::_DsOrvantaEnb_Sib1_Sib1Config& r) {
        auto& list = r.sibSchedulingInfoList.sibMappingInfoList;
        list.sibMappingInfoCount = static_cast<std::uint16_t>(types.size());
        for (std::size_t i = 0; i < types.size(); ++i) {
          list.sibMappingInfo[i] = static_cast<GBL::DsOrvantaLteTypes_sib_sched_sib_type_e>(types[i]);
        }
      };
      GBL::ScopedOverride useEdited{DatastoreGen::DDOrvantaEnbSystemInfoInterface::get(),
                                    static_cast<DatastoreGen::DDOrvantaEnbSystemInfoBase&>(edited)};
      (void)StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12);
    };
  };
  // What follows when the SI comes out empty: the packing reports it, the request's builder passes
  // it on, and the set-up ends with it. Each line carries another function's name.
  const std::vector<std::string> kNoSysInfo = {"packSysInfo|LENGTH_ZERO", "packCellSetupReq|rrc:packSysInfo failure",
                                               "cellSetupReq|packCellSetupReq failed"};
  const auto withNoSysInfo = [&kNoSysInfo](std::vector<std::string> lines) {
    lines.insert(lines.end(), kNoSysInfo.begin(), kNoSysInfo.end());
    return lines;
  };
  const Row rows[] = {
      {"a SIB mapping entry of no SIB type", setUpMapping({0, 2}),
       withNoSysInfo({"encodeSibType|Invalid value = 2. Setting sibType3", "asn1EncodeSibN|Invalid SIB type 2"}),
       LoggingUtils::LEVEL_ERROR, true},
      {"31 SIB mapping entries", setUpMapping(std::vector<int>(31, 0)),
       withNoSysInfo({"asn1EncodeSibN|Too many DsApplicationSibMappingInfo"}), LoggingUtils::LEVEL_ERROR, true},
      {"a cell setup whose S1 setup information cannot be read",
       [] { (void)StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12); },
       {"packSysInfo|DsApplicationS1ConfigInterface::get().getS1SetupInfo failed",
        "packCellSetupReq|rrc:packSysInfo failure", "cellSetupReq|packCellSetupReq failed"},
       LoggingUtils::LEVEL_ERROR, true,
       [&] {
         for (auto& o : objects_) {
           if (o.path != "/enb") continue;
           o.leaves.erase(std::remove_if(o.leaves.begin(), o.leaves.end(), [](const auto& l) { return l.first == "enb-name"; }),
                          o.leaves.end());
         }
       }},
      {"a PDCP setup confirm of UE index 300",
       [] {
         // 01 2C is 300 with the high byte first. A UE index is limited to 255, and cut to one
         // byte it would be 0x2C, so the confirm would go to UE 44. It has to be dropped instead.
         const Bytes cnf{0x01, 0x2C, 0x00};
         (void)shmDataInd(Cavium::SIG_PdcpSetupCnf, static_cast<std::uint16_t>(cnf.size()), cnf.data());
       },
       {"pdcpSetupCnf|pdcpSetupCnf of UE index 300 above 255, dropped"}},
      {"RLC/MAC/PHY handover setup without a default cell",
       [&] { (void)local()->rlcMacPhyHoSetupReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhyHoSetupReq>()); },
       {"rlcMacPhyHoSetupReq|ChannelId_stacksRrc: ueIdx = 7", "packRlcMacPhyHoSetupReq|Could not get default cell id",
        "rlcMacPhyHoSetupReq|packRlcMacPhyHoSetupReq failed"}},
      {"PDCP setup without a default cell",
       [&] { (void)local()->pdcpSetupReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpSetupReq>()); },
       {"pdcpSetupReq|ChannelId_stacksRrc: crnti = 4660, ueIdx = 7", "packPdcpSetupReq|Could not get default cell id",
        "pdcpSetupReq|packPdcpSetupReq failed"}},
      {"RLC/MAC/PHY setup without a default cell",
       [&] { (void)local()->rlcMacPhySetupReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhySetupReq>()); },
       {"rlcMacPhySetupReq|ChannelId_stacksRrc: crnti = 4660, ueIdx = 7",
        "packRlcMacPhySetupReq|Could not get defauilt cell id", "rlcMacPhySetupReq|packRlcMacPhySetupReq failed"}},
      {"a cell setup without a default cell",
       [] { (void)StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(12); },
       {"cellSetupReq|ChannelId_cellConfigControl:", "packCellSetupReq|Could not get default cell id",
        "cellSetupReq|packCellSetupReq failed"}},
      {"a paging record with an IMSI of no digits",
       [] {
         GBL::StackRrcUser_paging paging{};
         (void)pagingPageIndCavium(GBL::ChannelId_stacksRrc, paging);
       },
       {"pagingPageIndCavium|ChannelId_stacksRrc:[0] type = IMSI, len = 0", "encodePagingPageInd|IMSI length is zero",
        "packPagingPageInd|encodePaging failed", "pagingPageIndCavium|packPaging failed"}},
      {"a re-establishment request whose message 3 has 7 bytes",
       [] {
         // The header is followed by a message of 7 bytes, one more than the report has room for.
         // The decoded request handed in beside it is in order, so the refusal comes from the
         // length alone.
         const Bytes ind = rrcusertest::hex("00 4A 22 00 07 01 02 03 04 05 06 07");
         const asn1::UL_CCCH_Message m = reestablishmentRequest("reconfigurationFailure");
         connectionReestablishmentRequest(
             ind.data(), static_cast<std::uint16_t>(ind.size()),
             asn1::rrc::read::UL_CCCH_Message(m).message().c1().rrcConnectionReestablishmentRequest());
       },
       {"localFillConnReestReq|Invalid msg3 length (max value is 6, actual length is 7)"}},
      {"RLC/MAC/PHY reconfiguration without a default cell",
       [&] { (void)local()->rlcMacPhyReconfReq(ch, *lowerRecord<GBL::StackRrcUser_rlcMacPhyReconfReq>()); },
       {"rlcMacPhyReconfReq|ChannelId_stacksRrc: crnti = 4660, ueIdx = 7",
        "packRlcMacPhyReconfReq|Could not get default cellId", "rlcMacPhyReconfReq|sendRlcMacPhyReconfReq failed (len=0)"}},
      {"an SN status enquiry for 9 bearers",
       [&] {
         // Nine bearers against room for eight. Nothing more is filled in, because the count is to
         // be refused before the entries are read.
         auto r = lowerRecord<GBL::StackRrcUser_pdcpDataFwdSnReq>();
         r->numBearers = 9;
         (void)local()->pdcpDataFwdSnReq(ch, *r);
       },
       {"packPdcpDataFwdSnReq|Too mane ERBs", "packPdcpDataFwdSnReq|9 bearers, room for 8: refused",
        "pdcpDataFwdSnReq|packPdcpDataFwdSnReq failed"}},
      {"a PDCP handover setup request that does not parse",
       [] { (void)peerPdcpHoSetupRequest("T", "x", 1); },
       {"peerPdcpHoSetupRequest|Failed to deserialize StackRrcUser_pdcpHoSetupReq"}},
      {"a DL information transfer the ring refuses",
       [&] {
         // SetUp does not lift this limit, so link_ goes on refusing for the rest of the table.
         // The requests further down that count on being sent go through recorded(), which brings
         // its own link.
         link_.failAfter = 0;
         rrcusertest::ueOnIndex(0, 0x4601, StackRrcUser::UeState::Whole);
         auto transfer = zeroed<GBL::StackRrcUser_dlInfoTx>();
         transfer->crnti = 0x4601;
         (void)dlInformationTransferCavium(ch, *transfer);
       },
       {"dlInformationTransferCavium|ChannelId_stacksRrc: crnti = 17921, srb = 0, nasMsg.length = 0",
        "dlInformationTransferCavium|sendPdcpDataReq failed for UE index 0 (SRB 1)"}},
      {"a UE capability enquiry that does not encode",
       [&] {
         BrokenCodec codec;
         codec.dlDcchFails = true;
         // The codec is overridden inside the row, so it is back to the real one before the row's
         // second run begins.
         GBL::ScopedOverride useCodec{Cavium::Asn1UtilsInterface::get(), static_cast<Cavium::Asn1UtilsBase&>(codec)};
         (void)ueCapabilityEnquiryCavium(ch, *enquiryOfUe0());
       },
       {"ueCapabilityEnquiryCavium|ChannelId_stacksRrc: crnti = 17921", "packUeCapabilityEnquiry|Encode failed",
        "ueCapabilityEnquiryCavium|packUeCapabilityEnquiry failed"}},
      {"a re-establishment that does not encode",
       [&] {
         auto reest = zeroed<GBL::StackRrcUser_connReest>();
         reest->newCrnti = 0x4A22;
         reest->ueIdx = 7;
         rrcusertest::ueOnIndex(7, reest->newCrnti, StackRrcUser::UeState::ReEstablishing);
         (void)withBrokenCodec(0, [&] { return connection()->rrcConnectionReestablish(ch, *reest); });
       },
       {"rrcConnectionReestablish|ChannelId_stacksRrc: oldCrnti = 0, newCrnti = 18978, ueIdx = 7",
        "packRrcConnReest|Encode failed", "rrcConnectionReestablish|packRrcConnReest failed"},
       LoggingUtils::LEVEL_INFO, true, [&] { addUeRecords(); }},
      {"the UE's capability answer without a default cell",
       [] { (void)answerCapability({{"eutra", rrcusertest::encodeCapability(rrcusertest::handsetCapability())}}); },
       {"decodeUeEutraCapabilityPdu|Failed to get default cellId"}},
      {"a capability an enquiry carries, without a default cell",
       [] {
         (void)enquireCarrying(rrcusertest::radioAccessCapabilityInformation(
             {{"eutra", rrcusertest::encodeCapability(rrcusertest::handsetCapability())}}));
       },
       {"ueCapabilityEnquiryCavium|ChannelId_stacksRrc: crnti = 17921", "decodeUeEutraCapability|Failed to get default cellId",
        "decodeUeRadioAccessCapaInfoPdu|decodeUeEutraCapability failed"}},
      {"a capability that does not decode",
       [] { (void)answerCapability({{"eutra", {0xFF}}}); },
       {"decodeUeEutraCapabilityPdu|rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed"}},
      {"a HandoverCommand of a future critical extension",
       [] {
         asn1::HandoverCommand command;
         command["criticalExtensions"]["criticalExtensionsFuture"];
         Bytes bytes;
         std::string err;
         ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, command, bytes, err)) << err;
         auto request = zeroed<GBL::StackRrcUser_handoverReconf>();
         request->hocEncoded.length = static_cast<std::uint16_t>(bytes.size());
         std::memcpy(request->hocEncoded.data, bytes.data(), bytes.size());
         // The request is zeroed and so concerns UE 0. The index has to hold that UE as whole, or
         // the request would be refused before its command was looked at.
         rrcusertest::ueOnIndex(0, 0, StackRrcUser::UeState::Whole);
         (void)connection()->handoverReconfigure(GBL::ChannelId_stacksRrc, *request);
       },
       {"handoverReconfigure|ChannelId_stacksRrc: ueIdx = 0",
        "packHandoverReconfigure|Not HandoverCommand_criticalExtensions_c1_chosen",
        "handoverReconfigure|packHandoverReconfigure failed"}},
      {"a HandoverPreparationInformation of a future critical extension",
       [] {
         auto record = zeroed<GBL::StackRrcUser_decodeHandoverPreparationInfo>();
         // One byte is enough: the first bit chooses between c1 and the future extension, and in
         // 0xFF it is 1. The decoder therefore succeeds, and the check of the alternative is what
         // writes the line.
         record->handoverPreparationInfoEncoded.length = 1;
         record->handoverPreparationInfoEncoded.data[0] = 0xFF;
         (void)StackRrcUserPeerMethodInterface::get().getBase()->decodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc,
                                                                                              *record);
       },
       {"decodeHandoverPreparationInfo|handoverPrepInfo->criticalExtensions.choice != "
        "HandoverPreparationInformation_criticalExtensions_c1_chosen"}},
      {"a HandoverPreparationInformation without a default cell, for a bearer of QCI 10",
       [] {
         auto record = zeroed<GBL::StackRrcUser_encodeHandoverPreparationInfo>();
         // Two things fail in one run. The missing cell is noted and the work goes on to the
         // bearers, where QCI 10 ends it; the lines show both in that order.
         record->drbList.numConfigs = 1;
         record->drbList.config[0].qciInfo.qciInfo.qci = 10;
         (void)StackRrcUserPeerMethodInterface::get().getBase()->encodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc,
                                                                                              *record);
       },
       {"encodeHandoverPreparationInfo|Could not get default cell id", "getDrbConfiguration|Unsupported QCI value 10",
        "encodeHandoverPreparationInfo|getDsApplicationUeSpecificConfigInterface().getDrbConfig failed"}},
      {"a security mode complete whose report is refused",
       [] {
         // A receiver that refuses this one report. The other reports are inherited, and the line
         // expected is the procedure's own about the report it could not make.
         struct RefusingStackCfg : StackConfigControl::StackConfigControlLowerProxy {
           GBL::CmnResult sendSecurityModeComplete(GBL::ChannelId_e, const GBL::StackRrcUser_secModeCmpl&) override {
             return GBL::RESULT_FAILURE;
           }
         } stackCfg;
         GBL::ScopedOverride useStackCfg{StackConfigControl::StackConfigControlLowerInterface::get(),
                                         static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg)};
         const Bytes ind = srb1Indication("securityModeComplete");
         (void)shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(ind.size()), ind.data());
       },
       {"securityModeComplete|securityModeComplete report failed"}},
      {"a HandoverCommand without a default cell",
       [] {
         (void)StackRrcUserPeerMethodInterface::get().getBase()->encodeHandoverCommand(
             GBL::ChannelId_stacksRrc, *zeroed<GBL::StackRrcUser_encodeHandoverCommand>());
       },
       {"encodeHandoverCommand|Could not get default cell id"}},
      {"a security mode complete of UE index 300",
       [] {
         Bytes ind = srb1Indication("securityModeComplete");
         // Overwrites UE 7 in the first two bytes of a good indication. Everything else stays
         // valid, so the message is decoded and reaches its procedure, which has to notice the
         // index.
         octeon::storeBe16(ind.data(), 300);
         (void)shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(ind.size()), ind.data());
       },
       {"securityModeComplete|securityModeComplete of UE index 300 above 255, dropped"}},
      {"an SN status answer of UE index 300",
       [] {
         // Three bytes, zero except for the index 300 in the first two, so the check of the index
         // is what the answer meets.
         Bytes answer(3, 0);
         octeon::storeBe16(answer.data(), 300);
         (void)shmDataInd(0x302a, static_cast<std::uint16_t>(answer.size()), answer.data());
       },
       {"pdcpDataFwdSnRsp|SN status of UE index 300 above 255, dropped"}},
      {"an RLC status indication of UE index 300",
       [] {
         const Bytes ind = rrcusertest::hex("01 2C");
         (void)shmDataInd(Cavium::SIG_RlcStatusInd, static_cast<std::uint16_t>(ind.size()), ind.data());
       },
       {"rlcStatusInd|Received rlcStatusInd ueId = 300", "rlcStatusInd|rlcStatusInd of UE index 300 above 255, dropped"}},
      {"the requests naming the UE alone, at debug level",
       [&] {
         (void)recorded([&] { return local()->rlcReEstReq(ch, *lowerRecord<GBL::StackRrcUser_rlcReEstReq>()); });
         (void)recorded([&] { return local()->pdcpReEstReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpReEstReq>()); });
         (void)recorded([&] { return local()->pdcpReleaseReq(ch, *lowerRecord<GBL::StackRrcUser_pdcpReleaseReq>()); });
       },
       {"rlcReEstReq|fromChannelId = 15, rlcReEstReq = %p", "rlcReEstReq|ChannelId_stacksRrc: ueIdx = 7",
        "packRlcReestReq|buffer = %p, rlcReestReq = %p", "packRlcReestReq|length = 2", "rlcReEstReq|result = 0",
        "pdcpReEstReq|fromChannelId = 15, pdcpReEstReq = %p", "pdcpReEstReq|ChannelId_stacksRrc: ueIdx = 7",
        "packPdcpReestReq|buffer = %p, pdcpReestReq = %p", "packPdcpReestReq|length = 8", "pdcpReEstReq|result = 0",
        "pdcpReleaseReq|fromChannelId = 15, pdcpReleaseReq = %p", "pdcpReleaseReq|ChannelId_stacksRrc: ueIdx = 7",
        "packPdcpReleaseReq|buffer = %p, pdcpReleaseReq = %p", "packPdcpReleaseReq|length = 2",
        "pdcpReleaseReq|result = 0"},
       LoggingUtils::LEVEL_DEBUG},
  };
  // Each row is run twice on a store prepared in the same way. The first run compares the lines at
  // the row's own level, the second switches on the debug level and checks that each entry has its
  // exit. A row must therefore leave nothing behind that changes its second run.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    DsRecords::invalidatePath("/");
    // Most rows want no default cell, so the cell list is removed unless the row asks to keep it.
    // The row's own edits come afterwards, so they work on what is left.
    if (!row.cells) dropObjects("cu-cell-list");
    if (row.arrange) row.arrange();
    store();
    log_.enable(LoggingUtils::LOG_STCK_RRC, row.level);
    log_.clear();
    row.run();
    // Debug lines are looked at when the row was run at that level, and left out otherwise, so a
    // row at a higher level does not have to list them.
    EXPECT_EQ(withoutPointers(functionLines(log_.text(), row.level == LoggingUtils::LEVEL_DEBUG)), row.lines);
    // Whichever way the row's operations leave, each one entered traces its exit.
    SetUp();
    DsRecords::invalidatePath("/");
    if (!row.cells) dropObjects("cu-cell-list");
    if (row.arrange) row.arrange();
    store();
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
    log_.clear();
    row.run();
    // Adds 1 for an entry and takes 1 away for an exit, kept by function. Nested and repeated
    // calls balance out, so what is left above 0 is a function that returned on some path without
    // its exit line, and below 0 one that wrote an exit too many.
    std::map<std::string, int> open;
    for (const std::string& t : log_.traces("STCK_RRC ")) {
      // A trace reads "ENTER name ..." or "EXIT name ...", so the name lies between the first and
      // the second space. If nothing follows the name there is no second space, and substr then
      // takes what remains.
      const std::size_t name = t.find(' ') + 1;
      open[t.substr(name, t.find(' ', name) - name)] += t.rfind("ENTER ", 0) == 0 ? 1 : -1;
    }
    for (const auto& [operation, unmatched] : open) EXPECT_EQ(unmatched, 0) << operation << " entered and left unbalanced";
  }
}

}  // namespace
