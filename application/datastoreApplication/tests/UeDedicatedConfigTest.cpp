// The UE-dedicated MAC and PHY defaults of a cell: defaults of absent containers, the
// default cells with the UE fixture, bad stored values with their exact warning lines,
// round trips of both writers (every enumeration value, signed values, flags), writers
// that refuse a bad value write nothing, and the per-cell caches with their notices.

#include <algorithm>
#include <cstring>
#include <string>

#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/datastoreApplication/tests/CachedRecordsTest.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;
using rectest::lifecycle;
using rectest::lit;
using rectest::roundTrips;
using Mac = GBL::_DsOrvantaEnb_MacConfig_MacConfig;
using Phy = GBL::_DsOrvantaEnb_PhyConfig_PhyConfig;

// The call runs during static initialisation, before main starts any test; the pointer exists only
// to give that call a place at namespace scope.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// Reads through this object are answered from the per-cell copies once these are loaded. The
// distributed_ functions used by the other tests see a seeded change at once, without a notice.
DDOrvantaEnbUeSpecificConfigBase& ue() { return *DDOrvantaEnbUeSpecificConfigInterface::get().getBase(); }

// E{} only selects the table by type. The round trip below casts 0 to count - 1 to the
// enumeration, so it relies on those numbers each having a literal.
template <class E>
std::uint32_t literals() {
  return dsEnumTable(E{}).count;
}

// The id becomes a quoted key in the path, and nothing checks that the cell exists: cell(3) and
// cell(12) name cells that the tests create by storing below them.
std::string cell(unsigned id) { return "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(id) + "']"; }
std::string dedicated(unsigned id) { return cell(id) + "/radio-resource-dedicated"; }

// Adds to the shared record fixture the table-driven check of bad stored values and two ways of
// matching the log: expectInOrder allows other lines in between, linesFrom returns a whole tail
// for exact comparison.
class UeDedicatedConfig : public rectest::CachedRecordsTest {
 protected:
  // An ASSERT returns only from the function it stands in, so a failed load marks the test as
  // failed but the caller goes on with whatever was stored.
  void loadCellsAndUeFixture() {
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCellsAndUeConfig("test", &error)) << error;
  }
  // A value stored into a container of cell 1 (below its radio-resource-dedicated) and what
  // reading it gives: the result and lines that must be logged in this order.
  struct BadValue {
    // Appended to dedicated(1) as it is, so it starts with a slash: "/mac" names the mac container
    // of cell 1.
    const char* container;
    const char* leaf;
    const char* text;
    GBL::CmnResult result;
    // Empty for the rows whose value is accepted; for these only the result is compared.
    std::vector<std::string> lines;
  };
  // The row count is deduced from the array. The callers pass a read through a distributed_
  // function, because the rows change the store without sending a notice and a cached copy could
  // hide the change.
  template <std::size_t N, class Read>
  void expectBadValues(const BadValue (&rows)[N], Read read) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.leaf) + " = " + row.text);
      // Each row starts from the same stored state, so a bad leaf of an earlier row can't decide
      // the result of a later one.
      raw_->flush();
      loadCellsAndUeFixture();
      // Stored after the fixture, so that the row's text replaces the fixture's value for that
      // leaf.
      seed(dedicated(1) + row.container, {{row.leaf, row.text}});
      // Cleared after loading and seeding, which leaves only the lines of the read itself to be
      // matched.
      log_.clear();
      EXPECT_EQ(read(), row.result);
      expectInOrder(row.lines);
    }
  }
  // Each line logged after the one before it.
  void expectInOrder(const std::vector<std::string>& lines) const {
    const auto all = storeLines();
    auto at = all.begin();
    for (const auto& line : lines) {
      // The search goes on from the last match and skips what lies between. A row can therefore
      // name just the first and last line of a failure chain and leave out the steps in the
      // middle.
      at = std::find(at, all.end(), line);
      // Stops at the first line that is missing, since there is nothing left to search for those
      // after it.
      ASSERT_NE(at, all.end()) << "not logged in order: " << line;
    }
  }
  // The FRM_STORE lines from `first` on, in order (empty when `first` was not logged).
  std::vector<std::string> linesFrom(const std::string& first) const {
    // Works on a snapshot of the log; the result runs from the first match to the very end, so
    // comparing it for equality also proves that nothing more was logged afterwards.
    const auto all = storeLines();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == first) return {all.begin() + static_cast<long>(i), all.end()};
    // An empty list differs from any expected chain, so a missing first line shows up as a plain
    // mismatch.
    return {};
  }
};

// ---- MAC ----

TEST_F(UeDedicatedConfig, MacReadsItsDefaultsWhereTheContainersOrLeavesAreAbsent) {
  Mac m;
  // Fills the record with a pattern that is no default, so a field the reader forgets to set can't
  // pass as a zero or false that happened to be there.
  std::memset(&m, 0xA5, sizeof m);
  ASSERT_EQ(distributed_UeSpecificConfigGetMacConfig(m, 1, nullptr), RESULT_SUCCESS);  // no cell at all
  EXPECT_LIT(m.macUlSchConfig.maxHarqTx, "5");
  EXPECT_LIT(m.macUlSchConfig.periodicBsrTimer, "5");
  EXPECT_LIT(m.macUlSchConfig.retxBsrTimer, "320");
  EXPECT_FALSE(m.macUlSchConfig.ttiBundling);
  EXPECT_LIT(m.timeAlignmentTimerDedicated, "infinity");

  // Now both containers exist but lack leaves: mac holds only a leaf the reader doesn't know,
  // ul-sch-config only one of its own. The defaults must apply leaf by leaf, so 28 is read while
  // the retransmission timer stays at 320.
  seed(dedicated(1) + "/mac", {{"unrelated", "x"}});
  seed(dedicated(1) + "/mac/ul-sch-config", {{"max-harq-tx", "28"}});
  ASSERT_EQ(distributed_UeSpecificConfigGetMacConfig(m, 1, nullptr), RESULT_SUCCESS);
  EXPECT_LIT(m.timeAlignmentTimerDedicated, "infinity");
  EXPECT_LIT(m.macUlSchConfig.maxHarqTx, "28");
  EXPECT_LIT(m.macUlSchConfig.retxBsrTimer, "320");
}

TEST_F(UeDedicatedConfig, MacReadsBothDefaultCellsFromTheFixture) {
  loadCellsAndUeFixture();
  // The three timers and counts differ between the cells and from the defaults 5, 5 and 320, so
  // neither a default nor the other cell's record can pass for the stored one.
  struct Row {
    unsigned cell;
    const char *harq, *periodic, *retx;
  } const rows[] = {{1, "4", "10", "640"}, {2, "8", "20", "1280"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cell);
    Mac m{};
    ASSERT_EQ(ue().getMacConfig(m, row.cell, nullptr), RESULT_SUCCESS);
    EXPECT_LIT(m.macUlSchConfig.maxHarqTx, row.harq);
    EXPECT_LIT(m.macUlSchConfig.periodicBsrTimer, row.periodic);
    EXPECT_LIT(m.macUlSchConfig.retxBsrTimer, row.retx);
    // The opposite of the default, which shows that the flag was read from the store.
    EXPECT_TRUE(m.macUlSchConfig.ttiBundling);
    EXPECT_LIT(m.timeAlignmentTimerDedicated, "infinity");
  }
}

// Literals compare whole and with letter case; "unknown" is a literal where the
// enumeration has it; a failing leaf ends the read with the fill's chain of lines.
TEST_F(UeDedicatedConfig, MacBadValuesFailWithTheirLines) {
  // A bad leaf of ul-sch-config is reported by its own fill and get, then by the fill and get of
  // the outer record: four lines. The timer of mac belongs to the outer record, so its chain has
  // only two. "unknown" fails for periodic-bsr-timer but is a literal of max-harq-tx and
  // retx-bsr-timer, hence the two rows that succeed.
  const BadValue rows[] = {
      {"/mac/ul-sch-config", "periodic-bsr-timer", "unknown", RESULT_FAILURE,
       {"localFillMacConfigmacUlSchConfig|FAILED to convert unknown from distributed datastore into a valid enum value",
        "localGetMacConfigMacUlSchConfig|FAILED to fill the object",
        "localFillMacConfigmacConfig|FAILED to get substructure",
        "localGetMacConfigMacConfig|FAILED to fill the object"}},
      {"/mac/ul-sch-config", "retx-bsr-timer", "sf320", RESULT_FAILURE,
       {"localFillMacConfigmacUlSchConfig|FAILED to convert sf320 from distributed datastore into a valid enum value"}},
      {"/mac", "time-alignment-timer-dedicated", "Infinity", RESULT_FAILURE,
       {"localFillMacConfigmacConfig|FAILED to convert Infinity from distributed datastore into a valid enum value",
        "localGetMacConfigMacConfig|FAILED to fill the object"}},
      {"/mac/ul-sch-config", "tti-bundling", "yes", RESULT_FAILURE,
       {"localFillMacConfigmacUlSchConfig|FAILED to get tti-bundling from keyset"}},
      {"/mac/ul-sch-config", "max-harq-tx", "unknown", RESULT_SUCCESS, {}},
      {"/mac/ul-sch-config", "retx-bsr-timer", "unknown", RESULT_SUCCESS, {}},
  };
  expectBadValues(rows, [] {
    Mac m{};
    return distributed_UeSpecificConfigGetMacConfig(m, 1, nullptr);
  });
}

// Every value of every enumeration of the record goes out and comes back; leaves the
// writer does not own stay; a cell whose containers do not exist yet gets them.
TEST_F(UeDedicatedConfig, MacWriterRoundTripsEveryEnumerationValue) {
  // Only mac exists for cell 12, with a leaf the writer doesn't own; the first pass of the loop
  // has to create ul-sch-config.
  seed(dedicated(12) + "/mac", {{"unrelated", "kept"}});
  // The largest table sets the number of passes and the smaller ones wrap round by modulo. With
  // tables of 8 and 3 literals, say, pass 5 would store value 5 of the first and value 2 of the
  // second.
  const std::uint32_t n = std::max({literals<GBL::DsOrvantaEnb_max_harq_tx_e>(),
                                    literals<GBL::DsOrvantaEnb_periodic_bsr_timer_e>(),
                                    literals<GBL::DsOrvantaEnb_retx_bsr_timer_e>(),
                                    literals<GBL::DsOrvantaLteTypes_time_alignment_timer_e>()});
  for (std::uint32_t v = 0; v < n; ++v) {
    SCOPED_TRACE(v);
    Mac m{};
    m.macUlSchConfig.maxHarqTx =
        static_cast<GBL::DsOrvantaEnb_max_harq_tx_e>(v % literals<GBL::DsOrvantaEnb_max_harq_tx_e>());
    m.macUlSchConfig.periodicBsrTimer =
        static_cast<GBL::DsOrvantaEnb_periodic_bsr_timer_e>(v % literals<GBL::DsOrvantaEnb_periodic_bsr_timer_e>());
    m.macUlSchConfig.retxBsrTimer =
        static_cast<GBL::DsOrvantaEnb_retx_bsr_timer_e>(v % literals<GBL::DsOrvantaEnb_retx_bsr_timer_e>());
    // Alternates with the pass, so both flag values are stored and read back: false on even
    // passes, true on odd ones.
    m.macUlSchConfig.ttiBundling = (v % 2) == 1;
    m.timeAlignmentTimerDedicated = static_cast<GBL::DsOrvantaLteTypes_time_alignment_timer_e>(
        v % literals<GBL::DsOrvantaLteTypes_time_alignment_timer_e>());
    ASSERT_EQ(distributed_UeSpecificConfigSetMacConfig(m, 12, nullptr), RESULT_SUCCESS);
    Mac r{};
    ASSERT_EQ(distributed_UeSpecificConfigGetMacConfig(r, 12, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(r.macUlSchConfig.maxHarqTx, m.macUlSchConfig.maxHarqTx);
    EXPECT_EQ(r.macUlSchConfig.periodicBsrTimer, m.macUlSchConfig.periodicBsrTimer);
    EXPECT_EQ(r.macUlSchConfig.retxBsrTimer, m.macUlSchConfig.retxBsrTimer);
    EXPECT_EQ(r.macUlSchConfig.ttiBundling, m.macUlSchConfig.ttiBundling);
    EXPECT_EQ(r.timeAlignmentTimerDedicated, m.timeAlignmentTimerDedicated);
  }
  // The foreign leaf has outlived every pass, so a store replaces the record's own leaves and not
  // the whole container.
  EXPECT_EQ(stored(dedicated(12) + "/mac")["unrelated"], "kept");
  // The last pass has v = n - 1 and stores false only when that is even, so this line needs an odd
  // n. A literal added to the largest enumeration would turn the expected text into "true".
  EXPECT_EQ(stored(dedicated(12) + "/mac/ul-sch-config")["tti-bundling"], "false");
}

// A value outside its enumeration stops the writer before anything is stored: the mac
// container keeps its timer too (both containers are one atomic store).
TEST_F(UeDedicatedConfig, MacWriterWithAValueOutsideItsEnumerationWritesNothing) {
  loadCellsAndUeFixture();
  const auto macBefore = stored(dedicated(1) + "/mac");
  const auto ulSchBefore = stored(dedicated(1) + "/mac/ul-sch-config");
  Mac m{};
  // Starts from a valid stored record, so the value spoilt below is the only reason for the writer
  // to refuse.
  ASSERT_EQ(distributed_UeSpecificConfigGetMacConfig(m, 1, nullptr), RESULT_SUCCESS);
  // A valid change to the outer container: if mac were stored before the failure was noticed, the
  // comparison with macBefore would show it.
  m.timeAlignmentTimerDedicated = lit<GBL::DsOrvantaLteTypes_time_alignment_timer_e>("500");
  // 7 has no literal in this enumeration, so the writer finds no text to store for it.
  m.macUlSchConfig.retxBsrTimer = static_cast<GBL::DsOrvantaEnb_retx_bsr_timer_e>(7);
  log_.clear();
  EXPECT_EQ(distributed_UeSpecificConfigSetMacConfig(m, 1, nullptr), RESULT_FAILURE);
  const std::vector<std::string> lines = {"localUpdateMacUlSchConfig|FAILED to convert enum to string",
                                          "localUpdateMacConfig|FAILED to set substructure"};
  const auto tail = linesFrom(lines.front());
  // The range of two lines built next needs at least two elements, so a shorter tail must end the
  // test here.
  ASSERT_GE(tail.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 2), lines);
  EXPECT_EQ(stored(dedicated(1) + "/mac"), macBefore);
  EXPECT_EQ(stored(dedicated(1) + "/mac/ul-sch-config"), ulSchBefore);
}

// ---- PHY ----

TEST_F(UeDedicatedConfig, PhyNeedsTheCellsRfAndPuschAndDefaultsTheRest) {
  Phy p{};
  log_.clear();
  // Unlike the MAC record, which reads as defaults from an empty database, the PHY record can't be
  // read without the cell's rf container.
  EXPECT_EQ(distributed_UeSpecificConfigGetPhyConfig(p, 1, nullptr), RESULT_FAILURE);
  EXPECT_EQ(storeLines().back(),
            "localGetPhyConfigPhyConfig|FAILED to get instances from /enb/cu-cell-list/cell/rf from datastore");

  ASSERT_TRUE(dsfixture::loadDefaultCells("test"));  // rf and antenna-info, no pusch
  log_.clear();
  EXPECT_EQ(distributed_UeSpecificConfigGetPhyConfig(p, 1, nullptr), RESULT_FAILURE);
  // The pusch container itself is absent, so the chain begins with its get and has no fill line
  // for it. The failure then passes through the fill and the get of the outer record.
  const std::vector<std::string> chain = {
      "localGetPhyConfigPPuschConfigDedicated|FAILED to get instances from "
      "/enb/cu-cell-list/cell/radio-resource-dedicated/phy/pusch from datastore",
      "localFillPhyConfigphyConfig|FAILED to get substructure", "localGetPhyConfigPhyConfig|FAILED to fill the object"};
  EXPECT_EQ(linesFrom(chain.front()), chain);
  // The substructures are filled in place, so a failed read can leave the caller's record partly
  // changed; only the result tells whether it may be used.
  EXPECT_LIT(p.pdschConfigDedicated.pA, "-3.0");  // read before the pusch failed

  // The duplex mode comes from the rf container of the default cells and is the one value here
  // that differs between them.
  struct Row {
    unsigned cell;
    const char* duplex;
  } const rows[] = {{1, "fdd"}, {2, "tdd"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cell);
    // Once pusch exists the read succeeds. The 200 also shows that the field is unsigned: as a
    // signed 8-bit number it would come back as -56.
    seed(dedicated(row.cell) + "/phy/pusch",
         {{"beta-offset-ack-index", "200"}, {"beta-offset-ri-index", "0"}, {"beta-offset-cqi-index", "15"}});
    std::memset(&p, 0xA5, sizeof p);
    ASSERT_EQ(distributed_UeSpecificConfigGetPhyConfig(p, row.cell, nullptr), RESULT_SUCCESS);
    EXPECT_LIT(p.duplexMode, row.duplex);
    EXPECT_LIT(p.pdschConfigDedicated.pA, "-3.0");
    EXPECT_EQ(p.pPuschConfigDedicated.betaOffsetAckIndex, 200);
    EXPECT_EQ(p.pPuschConfigDedicated.betaOffsetRiIndex, 0);
    EXPECT_EQ(p.pPuschConfigDedicated.betaOffsetCqiIndex, 15);
    // Nothing is stored for uplink power control here, so these six values are the reader's own
    // defaults.
    const auto& pc = p.uplinkPowerControlDedicated;
    EXPECT_FALSE(pc.deltaMcsEnabled);
    EXPECT_TRUE(pc.accumulationEnabled);
    EXPECT_EQ(pc.pSrsOffset, 5);
    EXPECT_LIT(pc.filterCoefficient, "4");
    EXPECT_EQ(pc.p0UePucch, 0);
    EXPECT_EQ(pc.p0UePusch, 7);
    EXPECT_EQ(p.cqiReportConfig.nominalPdschRsEpreOffset, 0);
    EXPECT_LIT(p.schedulingReqConfig.dsrTransMax, "8");
    EXPECT_LIT(p.antennaInfo.transmissionMode, "tm2");  // the default cells store it
  }
}

TEST_F(UeDedicatedConfig, PhyReadsBothDefaultCellsFromTheFixture) {
  loadCellsAndUeFixture();
  // Each column differs between the two cells, and the values outside pusch and rf also differ
  // from the defaults checked in the test before. A default, or a record mixed up between cells,
  // would therefore be noticed.
  struct Row {
    unsigned cell;
    const char *duplex, *pA;
    unsigned ack, ri, cqi;
    unsigned srs;
    const char* filter;
    int pucch, pusch, epre;
    const char* dsr;
  } const rows[] = {{1, "fdd", "0.0", 9, 6, 8, 7, "8", -2, -4, 1, "16"},
                    {2, "tdd", "-1.77", 10, 5, 7, 3, "6", 1, -1, 2, "32"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cell);
    Phy p{};
    ASSERT_EQ(ue().getPhyConfig(p, row.cell, nullptr), RESULT_SUCCESS);
    EXPECT_LIT(p.duplexMode, row.duplex);
    EXPECT_LIT(p.pdschConfigDedicated.pA, row.pA);
    EXPECT_EQ(p.pPuschConfigDedicated.betaOffsetAckIndex, row.ack);
    EXPECT_EQ(p.pPuschConfigDedicated.betaOffsetRiIndex, row.ri);
    EXPECT_EQ(p.pPuschConfigDedicated.betaOffsetCqiIndex, row.cqi);
    const auto& pc = p.uplinkPowerControlDedicated;
    EXPECT_TRUE(pc.deltaMcsEnabled);
    EXPECT_FALSE(pc.accumulationEnabled);
    EXPECT_EQ(pc.pSrsOffset, row.srs);
    EXPECT_LIT(pc.filterCoefficient, row.filter);
    EXPECT_EQ(pc.p0UePucch, row.pucch);
    EXPECT_EQ(pc.p0UePusch, row.pusch);
    EXPECT_EQ(p.cqiReportConfig.nominalPdschRsEpreOffset, row.epre);
    EXPECT_LIT(p.schedulingReqConfig.dsrTransMax, row.dsr);
    EXPECT_LIT(p.antennaInfo.transmissionMode, "tm2");
  }
}

// Numbers must fit their field (300 is not read as 44, 200 not as -56); enumeration texts
// must be literals; "unknown" is one.
TEST_F(UeDedicatedConfig, PhyBadValuesFailWithTheirLines) {
  // The outermost line of the chain, which ends every failing row whichever container held the bad
  // value.
  const std::string filled = "localGetPhyConfigPhyConfig|FAILED to fill the object";
  // The limits follow the field's type: 200 is fine for the unsigned beta-offset-ack-index but too
  // large for the signed p0-ue-pusch, and -129 is one below the signed minimum of -128. "-7x" is
  // no number at all, so it is reported as a leaf that can't be got, not as one that doesn't fit.
  // "-3" is refused because the literal is "-3.0".
  const BadValue rows[] = {
      {"/phy/pusch", "beta-offset-ack-index", "300", RESULT_FAILURE,
       {"localFillPhyConfigpPuschConfigDedicated|Value 300 of beta-offset-ack-index does not fit its 8-bit field",
        filled}},
      {"/phy/uplink-power-control", "p0-ue-pusch", "200", RESULT_FAILURE,
       {"localFillPhyConfiguplinkPowerControlDedicated|Value 200 of p0-ue-pusch does not fit its 8-bit field", filled}},
      {"/phy/uplink-power-control", "p0-ue-pusch", "-7x", RESULT_FAILURE,
       {"localFillPhyConfiguplinkPowerControlDedicated|FAILED to get p0-ue-pusch from keyset", filled}},
      {"/phy/uplink-power-control", "filter-coefficient", "fc4", RESULT_FAILURE,
       {"localFillPhyConfiguplinkPowerControlDedicated|FAILED to convert fc4 from distributed datastore into a valid "
        "enum value",
        "localGetPhyConfigUplinkPowerControlDedicated|FAILED to fill the object",
        "localFillPhyConfigphyConfig|FAILED to get substructure", filled}},
      {"/phy/pdsch", "p-a", "-3", RESULT_FAILURE,
       {"localFillPhyConfigpdschConfigDedicated|FAILED to convert -3 from distributed datastore into a valid enum value",
        filled}},
      {"/phy", "nominal-pdsch-rs-epre-offset", "-129", RESULT_FAILURE,
       {"localFillPhyConfigcqiReportConfig|Value -129 of nominal-pdsch-rs-epre-offset does not fit its 8-bit field",
        filled}},
      {"/phy/antenna-info", "transmission-mode", "unknown", RESULT_FAILURE,
       {"localFillPhyConfigantennaInfo|FAILED to convert unknown from distributed datastore into a valid enum value",
        filled}},
      {"/phy/uplink-power-control", "p0-ue-pusch", "-8", RESULT_SUCCESS, {}},
      {"/phy/scheduling-request", "dsr-trans-max", "unknown", RESULT_SUCCESS, {}},
  };
  expectBadValues(rows, [] {
    Phy p{};
    return distributed_UeSpecificConfigGetPhyConfig(p, 1, nullptr);
  });
  // An rf without its duplex mode: nothing below it is read.
  seed(cell(3) + "/rf", {{"downlink-earfcn", "100"}});
  log_.clear();
  Phy p{};
  EXPECT_EQ(distributed_UeSpecificConfigGetPhyConfig(p, 3, nullptr), RESULT_FAILURE);
  // The duplex mode has no default, and its failure belongs to the outer fill. The exact tail of
  // two lines shows that no substructure was tried after it.
  EXPECT_EQ(linesFrom("localFillPhyConfigphyConfig|FAILED to get duplex-mode from keyset"),
            (std::vector<std::string>{"localFillPhyConfigphyConfig|FAILED to get duplex-mode from keyset",
                                      "localGetPhyConfigPhyConfig|FAILED to fill the object"}));
}

// Flags go out as "true"/"false", signed numbers with their sign, every leaf as the reader
// takes it back; the other leaves of rf and phy stay; a new cell's containers are made.
TEST_F(UeDedicatedConfig, PhyWriterRoundTripsAndWritesOnlyItsLeaves) {
  loadCellsAndUeFixture();
  // The writer stores nominal-pdsch-rs-epre-offset directly in this container, so a foreign leaf
  // beside it shows whether the rest is left alone.
  seed(dedicated(1) + "/phy", {{"unrelated", "kept"}});
  Phy p{};
  p.duplexMode = lit<GBL::DsOrvantaLteTypes_duplex_mode_e>("tdd");
  p.pdschConfigDedicated.pA = lit<GBL::DsOrvantaEnb_p_a_e>("unknown");
  // In the order ack, ri, cqi, as the checks after the read confirm.
  p.pPuschConfigDedicated = {200, 1, 2};
  std::uint8_t two = 2;  // any non-zero byte is a set flag
  // Assigning 2 to the flag would convert it to 1; copying the byte keeps the 2, and the stored
  // text must still be "true".
  std::memcpy(&p.uplinkPowerControlDedicated.deltaMcsEnabled, &two, 1);
  p.uplinkPowerControlDedicated.accumulationEnabled = false;
  p.uplinkPowerControlDedicated.pSrsOffset = 15;
  p.uplinkPowerControlDedicated.filterCoefficient = lit<GBL::DsOrvantaLteTypes_filter_coefficient_e>("19");
  p.uplinkPowerControlDedicated.p0UePucch = -8;
  p.uplinkPowerControlDedicated.p0UePusch = -1;
  p.cqiReportConfig.nominalPdschRsEpreOffset = -1;
  p.schedulingReqConfig.dsrTransMax = lit<GBL::DsOrvantaEnb_dsr_trans_max_e>("64");
  p.antennaInfo.transmissionMode = lit<GBL::DsOrvantaEnb_transmission_mode_e>("tm8");
  // Cell 1 has its containers from the fixture, so there the values are replaced; cell 12 has
  // none, so there the writer has to create them, rf included, or the read back would fail.
  for (unsigned id : {1u, 12u}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(distributed_UeSpecificConfigSetPhyConfig(p, id, nullptr), RESULT_SUCCESS);
    Phy r{};
    ASSERT_EQ(distributed_UeSpecificConfigGetPhyConfig(r, id, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(r.duplexMode, p.duplexMode);
    EXPECT_EQ(r.pdschConfigDedicated.pA, p.pdschConfigDedicated.pA);
    EXPECT_EQ(r.pPuschConfigDedicated.betaOffsetAckIndex, 200);
    EXPECT_EQ(r.pPuschConfigDedicated.betaOffsetRiIndex, 1);
    EXPECT_EQ(r.pPuschConfigDedicated.betaOffsetCqiIndex, 2);
    EXPECT_TRUE(r.uplinkPowerControlDedicated.deltaMcsEnabled);
    EXPECT_FALSE(r.uplinkPowerControlDedicated.accumulationEnabled);
    EXPECT_EQ(r.uplinkPowerControlDedicated.pSrsOffset, 15);
    EXPECT_EQ(r.uplinkPowerControlDedicated.filterCoefficient, p.uplinkPowerControlDedicated.filterCoefficient);
    EXPECT_EQ(r.uplinkPowerControlDedicated.p0UePucch, -8);
    EXPECT_EQ(r.uplinkPowerControlDedicated.p0UePusch, -1);
    EXPECT_EQ(r.cqiReportConfig.nominalPdschRsEpreOffset, -1);
    EXPECT_EQ(r.schedulingReqConfig.dsrTransMax, p.schedulingReqConfig.dsrTransMax);
    EXPECT_EQ(r.antennaInfo.transmissionMode, p.antennaInfo.transmissionMode);
    // Not const, because operator[] on a map needs that; a leaf that was not stored gives an empty
    // string and fails the comparison.
    auto pc = stored(dedicated(id) + "/phy/uplink-power-control");
    EXPECT_EQ(pc["delta-mcs-enabled"], "true");
    EXPECT_EQ(pc["p0-ue-pusch"], "-1");
    EXPECT_EQ(stored(dedicated(id) + "/phy/pdsch")["p-a"], "unknown");
  }
  // The writer sets the duplex mode in rf, and the carrier number next to it must survive that
  // store.
  EXPECT_EQ(stored(cell(1) + "/rf")["downlink-earfcn"], "1575");
  EXPECT_EQ(stored(dedicated(1) + "/phy")["unrelated"], "kept");
}

// The last container's value has no literal: not even the first containers are written.
TEST_F(UeDedicatedConfig, PhyWriterWithAValueOutsideItsEnumerationWritesNothing) {
  loadCellsAndUeFixture();
  Phy good{};
  ASSERT_EQ(distributed_UeSpecificConfigGetPhyConfig(good, 1, nullptr), RESULT_SUCCESS);
  const auto rfBefore = stored(cell(1) + "/rf");
  const auto pdschBefore = stored(dedicated(1) + "/phy/pdsch");
  const auto powerBefore = stored(dedicated(1) + "/phy/uplink-power-control");
  // Each spoil is a lambda without captures, so it converts to a plain function pointer. The
  // duplex mode belongs to the outer record, so its failure logs a single line with no
  // substructure step after it.
  struct Row {
    void (*spoil)(Phy&);
    std::vector<std::string> lines;
  } const rows[] = {
      {[](Phy& p) { p.antennaInfo.transmissionMode = static_cast<GBL::DsOrvantaEnb_transmission_mode_e>(8); },
       {"localUpdateAntennaInfo|FAILED to convert enum to string", "localUpdatePhyConfig|FAILED to set substructure"}},
      {[](Phy& p) {
         p.uplinkPowerControlDedicated.filterCoefficient = static_cast<GBL::DsOrvantaLteTypes_filter_coefficient_e>(16);
       },
       {"localUpdateUplinkPowerControlDedicated|FAILED to convert enum to string",
        "localUpdatePhyConfig|FAILED to set substructure"}},
      {[](Phy& p) { p.duplexMode = static_cast<GBL::DsOrvantaLteTypes_duplex_mode_e>(2); },
       {"localUpdatePhyConfig|FAILED to convert enum to string"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines.front());
    Phy p = good;
    // Three valid changes, one for each container compared below. Cell 1 stores "fdd", "0.0" and
    // -2, so any container written before the failure would differ from its earlier content.
    p.duplexMode = lit<GBL::DsOrvantaLteTypes_duplex_mode_e>("tdd");
    p.pdschConfigDedicated.pA = lit<GBL::DsOrvantaEnb_p_a_e>("3.0");
    p.uplinkPowerControlDedicated.p0UePucch = 5;
    // Must come after the valid changes: the last row spoils the duplex mode, and setting "tdd"
    // later would repair it.
    row.spoil(p);
    log_.clear();
    EXPECT_EQ(distributed_UeSpecificConfigSetPhyConfig(p, 1, nullptr), RESULT_FAILURE);
    EXPECT_EQ(linesFrom(row.lines.front()), row.lines);
    EXPECT_EQ(stored(cell(1) + "/rf"), rfBefore);
    EXPECT_EQ(stored(dedicated(1) + "/phy/pdsch"), pdschBefore);
    EXPECT_EQ(stored(dedicated(1) + "/phy/uplink-power-control"), powerBefore);
  }
}

// ---- caches ----

// A copy per cell; hits cost no round trip; a notice drops the copies that read the
// container it names (keys, module prefixes and deeper paths included) and keeps the rest;
// this process's own writes drop its copies at once.
TEST_F(UeDedicatedConfig, MacAndPhyCopiesPerCellDropOnTheirNotices) {
  loadCellsAndUeFixture();
  // The three helpers give 99 when the read fails, a number that none of the checks expects, so a
  // failure can't be taken for a value.
  auto pusch = [](unsigned id) {
    Phy p{};
    return ue().getPhyConfig(p, id, nullptr) == RESULT_SUCCESS ? int{p.uplinkPowerControlDedicated.p0UePusch} : 99;
  };
  auto srs = [](unsigned id) {
    Phy p{};
    return ue().getPhyConfig(p, id, nullptr) == RESULT_SUCCESS ? int{p.uplinkPowerControlDedicated.pSrsOffset} : 99;
  };
  auto harq = [](unsigned id) {
    Mac m{};
    return ue().getMacConfig(m, id, nullptr) == RESULT_SUCCESS ? static_cast<int>(m.macUlSchConfig.maxHarqTx) : 99;
  };
  // These two calls and the next two load the four copies, MAC and PHY for both cells, before the
  // round trips are counted.
  const int harq1 = harq(1), harq2 = harq(2);
  EXPECT_EQ(pusch(1), -4);
  EXPECT_EQ(pusch(2), -1);
  const auto before = roundTrips();
  EXPECT_EQ(pusch(1), -4);
  EXPECT_EQ(pusch(2), -1);
  EXPECT_EQ(harq(1), harq1);
  EXPECT_EQ(harq(2), harq2);
  EXPECT_EQ(roundTrips(), before);
  // Notices reach the cache only through its subscription, so the rest of the test depends on
  // this.
  EXPECT_TRUE(localGetPhyConfigCache().subscribed());

  // Seeding goes straight through the datastore client and not through the record's writer, so it
  // drops no copy: the store now holds 3 while the reads still give -4.
  seed(dedicated(1) + "/phy/uplink-power-control", {{"p0-ue-pusch", "3"}});
  seed(dedicated(1) + "/mac/ul-sch-config", {{"max-harq-tx", "1"}});
  lifecycle().deliver("/enb/bearer-configs");  // unrelated: kept
  EXPECT_EQ(pusch(1), -4);
  // Combines a module prefix, a cell key and a path down to a single leaf; the copy must be
  // matched by the container above that leaf.
  lifecycle().deliver(
      "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-dedicated/phy/uplink-power-control/"
      "p0-ue-pusch");
  EXPECT_EQ(pusch(1), 3);
  // The store already holds "1" for this leaf, so getting the old value proves that the MAC copy
  // was kept.
  EXPECT_EQ(harq(1), harq1);  // the MAC copy reads none of it
  // Names the parent of ul-sch-config and no cell key, yet the copy of cell 1 has to go.
  lifecycle().deliver("/enb/cu-cell-list/cell/radio-resource-dedicated/mac");
  EXPECT_EQ(harq(1), static_cast<int>(lit<GBL::DsOrvantaEnb_max_harq_tx_e>("1")));

  // The notice for cell 1 dropped the PHY copy of cell 2 as well. This read loads it again with 3,
  // which is what makes the stale 3 after the next seed meaningful.
  EXPECT_EQ(srs(2), 3);  // read again: notices match containers whatever their key
  seed(dedicated(2) + "/phy/uplink-power-control", {{"p-srs-offset", "9"}});
  EXPECT_EQ(srs(2), 3);
  // The PHY record takes its duplex mode from rf, so this notice drops the whole copy, and the 9
  // stored earlier in another container becomes visible with it.
  lifecycle().deliver("/enb/cu-cell-list/cell/rf");  // the duplex mode
  EXPECT_EQ(srs(2), 9);

  Phy p{};
  ASSERT_EQ(ue().getPhyConfig(p, 2, nullptr), RESULT_SUCCESS);
  p.uplinkPowerControlDedicated.pSrsOffset = 11;
  // The copy of cell 2 holds 9 at this point; the next read gives 11 only if the writer has
  // dropped it.
  ASSERT_EQ(distributed_UeSpecificConfigSetPhyConfig(p, 2, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(srs(2), 11);  // no notice needed for this process's own write
}

}  // namespace
