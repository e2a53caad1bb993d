// Caches of the cell configuration and system information facades: one copy per cell and
// namespace, hits without datastore traffic, a copy dropped by a notice for any container
// the record reads (keyed paths, module prefixes and deeper paths included, the containers
// the old invalidation lists missed among them), kept on unrelated notices, and never kept
// when an invalidation comes while it is read.

#include <functional>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_SUCCESS;
using rectest::lifecycle;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// A running counter, so tests compare two readings of it: equal values mean that nothing between
// them went to Redis.
std::uint64_t roundTrips() { return DistributedData::RedisClientImplementation::roundTrips(); }

// A plain function, so that probeOf can keep its address. The probes below are built during static
// initialisation, and going through this function puts off the facade lookup until a probe is
// called.
DDOrvantaEnbCellConfigBase& cellConfig() { return *DDOrvantaEnbCellConfigInterface::get().getBase(); }
DDOrvantaEnbSystemInfoBase& systemInfo() { return *DDOrvantaEnbSystemInfoInterface::get().getBase(); }

// One observed value of a cached record (-1 when the read fails).
using Probe = std::function<long(unsigned cell, const char* instance)>;

// The probe of one field of the record a facade getter reads for a cell.
template <class Facade, class Record, class Field>
Probe probeOf(Facade& (*facade)(), GBL::CmnResult (Facade::*get)(Record&, unsigned, const char*), Field field) {
  // Captured by value because the returned probe outlives this call; references to the parameters
  // would dangle.
  return [=](unsigned cell, const char* instance) {
    // A fresh zeroed record per call, so no field can carry over from an earlier probe.
    Record r{};
    // The braces reject a narrowing conversion at compile time, so a field that long cannot hold
    // does not build. The values expected in this file are all positive, so the -1 of a failed
    // read cannot be taken for one of them.
    return (facade().*get)(r, cell, instance) == RESULT_SUCCESS ? long{field(r)} : -1;
  };
}

using CellConfig = DDOrvantaEnbCellConfigBase;
using SystemInfo = DDOrvantaEnbSystemInfoBase;
const Probe pci = probeOf(cellConfig, &CellConfig::getCellParameters, [](auto& r) { return r.physicalCellId; });
const Probe maxCfi = probeOf(cellConfig, &CellConfig::getCellParameters, [](auto& r) { return r.pdcch.maxCfi; });
const Probe plmnCount =
    probeOf(cellConfig, &CellConfig::getBasicCellParameters, [](auto& r) { return r.cellPLMNList.servedPlmnCount; });
const Probe cipherings = probeOf(cellConfig, &CellConfig::getResMgrParameters, [](auto& r) {
  return r.cipheringConfigurationList.allowedEncryptionAlgorithmListCount;
});
// The neighbour record belongs to no cell and its getter takes none. Both parameters are there to
// match Probe, so that the function fits in the same case table as the per-cell probes, and both
// are ignored.
long neighbourPci(unsigned, const char*) {
  GBL::_DsOrvantaEnb_NeighbourCellParameters_NeighbourLteCellParameters r{};
  return cellConfig().getNeighbourCellParameters(r, nullptr) == RESULT_SUCCESS ? long{r.physicalCellId} : -1;
}
const Probe valueTag = probeOf(systemInfo, &SystemInfo::getSib1, [](auto& r) { return r.sib1ValueTag; });
const Probe pMax = probeOf(systemInfo, &SystemInfo::getSib1, [](auto& r) { return r.pMax; });
// Yields the enumerator's number, not the stored text: in the case table below, the stored "256"
// is read as 4, and the fixture's value as 3.
const Probe pagingCycle = probeOf(systemInfo, &SystemInfo::getSib2, [](auto& r) {
  return r.radioResourceConfigCommon.pcchConfig.defaultPagingCycle;
});
const Probe subBandSize = probeOf(systemInfo, &SystemInfo::getSib2, [](auto& r) {
  return r.radioResourceConfigCommon.puschConfigCommon.puschConfigBasic.subBandSize;
});
// Also an enumerator: the stored text "2" comes back as 3 in the case table.
const Probe deltaF1 = probeOf(systemInfo, &SystemInfo::getSib2, [](auto& r) {
  return r.radioResourceConfigCommon.uplinkPowerControlCommon.deltaFListPUCCH.format1;
});
const Probe threshServingLow = probeOf(systemInfo, &SystemInfo::getSib3, [](auto& r) { return r.threshServingLow; });
// Looks at the first carrier without checking the count. The record starts zeroed, so the expected
// 5 can come only from a list that was really filled.
const Probe carrierPriority = probeOf(systemInfo, &SystemInfo::getSib5, [](auto& r) {
  return r.eutranFreqRelationList[0].cellReselectionPriority;
});

class CellSystemInfoCache : public rectest::RecordsTest {
 protected:
  void SetUp() override {
    lifecycle();
    rectest::RecordsTest::SetUp();
    ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
    ASSERT_TRUE(dsfixture::loadDefaultCells("other"));
    DsRecords::invalidatePath("/");  // no copy from an earlier test
  }
};

TEST_F(CellSystemInfoCache, CopiesAreKeptPerCellAndServedWithoutTheDatastore) {
  EXPECT_EQ(pci(1, nullptr), 101);
  EXPECT_EQ(pci(2, nullptr), 202);
  // Taken after the first read of both cells, because those two reads have to reach Redis to fill
  // the copies.
  const auto before = roundTrips();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pci(1, nullptr), 101);
    EXPECT_EQ(pci(2, nullptr), 202);
  }
  EXPECT_EQ(roundTrips(), before);
  EXPECT_TRUE(localGetCellParametersCache().subscribed());
}

TEST_F(CellSystemInfoCache, CopiesAreKeptPerNamespace) {
  // Seeded before the first read, so no notice is needed for the value to be seen. Only "other"
  // changes; reads with a null instance still find the 23 of "test".
  seed("/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-selection", {{"p-max", "10"}}, "other");
  EXPECT_EQ(pMax(1, nullptr), 23);
  EXPECT_EQ(pMax(1, "other"), 10);
  const auto before = roundTrips();
  // Reading the first namespace again shows that filling the copy for "other" did not replace the
  // one of the same cell in "test".
  EXPECT_EQ(pMax(1, nullptr), 23);
  EXPECT_EQ(pMax(1, "other"), 10);
  EXPECT_EQ(roundTrips(), before);
}

// Each case: a cached value, a changed leaf of one container the record reads, the notice
// (as a client names it: keys, prefixes, deeper paths), and the value read after it.
TEST_F(CellSystemInfoCache, ANoticeForAnyContainerTheRecordReadsDropsTheCopy) {
  // One row of the table: `path`, `leaf` and `value` say what is written to the store, and
  // `notice` what is announced. The two paths may differ, since a notice may leave out the cell
  // key, carry a module prefix, or name a parent or a single leaf.
  struct Case {
    const char* what;
    Probe probe;
    long before;
    const char* path;
    const char* leaf;
    const char* value;
    const char* notice;
    long after;
  };
  // Nothing is reset between the rows, so the changes add up and a row must not disturb the
  // `before` of a later one. The three SIB2 rows even share a copy: the read that ends the paging
  // cycle row fills it, and the CQI row's first read, expecting 6, is served from it. Two rows add
  // a list element rather than change a leaf, which moves the counts from 1 to 2 (PLMNs) and from
  // 2 to 3 (ciphering).
  const Case cases[] = {
      {"cell parameters, pcfich", maxCfi, 2, "/enb/cu-cell-list/cell[local-cell-id='1']/phy/pcfich", "max-cfi", "3",
       "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='1']/phy/pcfich", 3},
      {"basic cell, served PLMNs", plmnCount, 1,
       "/enb/cu-cell-list/cell[local-cell-id='1']/served-plmn-list/served-plmn[plmn-id='00102']", "plmn-id", "00102",
       "/enb/cu-cell-list/cell/served-plmn-list/served-plmn[plmn-id='00102']", 2},
      {"resource manager, encryption list", cipherings, 2,
       "/enb/allowed-encryption-algorithm-list/allowed-encryption-algorithm[allowed-encryption-algorithm='algorithm-128-eea1']",
       "allowed-encryption-algorithm", "algorithm-128-eea1", "/enb/allowed-encryption-algorithm-list", 3},
      {"neighbour cell", neighbourPci, 300, "/enb-internal/neighbour-cell-parameters", "physical-cell-id", "301",
       "/enb-internal", 301},
      {"SIB1, value tag", valueTag, 1, "/enb-internal/start-restart", "sib1-value-tag", "4",
       "/enb-internal/start-restart/sib1-value-tag", 4},
      {"SIB2, paging cycle of /enb", pagingCycle, 3, "/enb", "default-paging-cycle", "256", "/enb", 4},
      {"SIB2, CQI reporting", subBandSize, 6, "/enb-internal/cqi-reporting", "sub-band-size", "4",
       "/orvanta-enb-internal:enb-internal/cqi-reporting", 4},
      {"SIB2, delta-F list", deltaF1, 2, "/enb/cu-cell-list/cell[local-cell-id='1']/phy/uplink-power-control/delta-f-pucch",
       "format-1", "2", "/enb/cu-cell-list/cell[local-cell-id='1']/phy/uplink-power-control", 3},
      {"SIB3, cell reselection", threshServingLow, 2,
       "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-reselection", "thresh-serving-low", "5",
       "/enb/cu-cell-list/cell/radio-resource-common/cell-reselection", 5},
      {"SIB5, carrier list", carrierPriority, 5,
       "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/inter-frequency-carrier-list/"
       "inter-frequency-carrier[dl-carrier-frequency='1850']",
       "cell-reselection-priority", "6", "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fills the copy or confirms what it holds. The later checks mean nothing from a wrong start,
    // so a mismatch ends the whole test, not just this row.
    ASSERT_EQ(c.probe(1, nullptr), c.before);
    // Changes the store without sending a notice, so from here on the copy and the store disagree.
    seed(c.path, {{c.leaf, c.value}});
    lifecycle().deliver("/enb-internal/platform");  // unrelated: the copy stays
    EXPECT_EQ(c.probe(1, nullptr), c.before);
    lifecycle().deliver(c.notice);
    EXPECT_EQ(c.probe(1, nullptr), c.after);
  }
}

TEST_F(CellSystemInfoCache, EveryCachedRowListensToEveryContainerItsTableReads) {
  // The derived lists hold what the old fixed lists lacked.
  auto holds = [](const std::vector<std::string>& paths, const char* p) {
    // Compares whole strings, so the paths are looked up in the unkeyed form the caches list them
    // in, such as cell/phy/pcfich with no local-cell-id. Paths beyond those asked for do not fail
    // the test.
    return std::find(paths.begin(), paths.end(), p) != paths.end();
  };
  EXPECT_TRUE(holds(localGetCellParametersCache().paths(), "/enb/cu-cell-list/cell/phy/pcfich"));
  EXPECT_TRUE(holds(localGetBasicCellParametersCache().paths(), "/enb/cu-cell-list/cell/served-plmn-list/served-plmn"));
  EXPECT_TRUE(holds(localGetResMgrParametersCache().paths(),
                    "/enb/allowed-integrity-protection-algorithm-list/allowed-integrity-protection-algorithm"));
  for (const char* p : {"/enb", "/enb-internal/cqi-reporting", "/enb/cu-cell-list/cell/phy/prach",
                        "/enb/cu-cell-list/cell/radio-resource-common/rach/preamble-info/preambles-group-a-config",
                        "/enb/cu-cell-list/cell/radio-resource-dedicated/mac"})
    EXPECT_TRUE(holds(localGetSib2Cache().paths(), p)) << p;
  EXPECT_TRUE(holds(localGetSib5Cache().paths(),
                    "/enb/cu-cell-list/cell/radio-resource-common/inter-frequency-carrier-list/inter-frequency-carrier"));
}

TEST_F(CellSystemInfoCache, AReadRacingAnInvalidationIsNotKept) {
  GBL::_DsOrvantaEnb_Sib3_Sib3Config r{};
  // The notice arrives while the copy is being read: the caller gets what was read, the
  // copy is not kept, so the next read goes to the datastore and sees the new value.
  ASSERT_EQ(localGetSib3Cache().get(r, 1, nullptr,
                                    [&](GBL::_DsOrvantaEnb_Sib3_Sib3Config& out, const char* i) {
                                      // The order inside this reader makes the race: the old value
                                      // 2 is read first, then 9 is stored and announced while
                                      // get() is still waiting for the reader to return. The
                                      // notice comes on the same thread, so get() must be able to
                                      // take an invalidation while its reader runs.
                                      const auto res = distributed_SystemInfoGetSib3(out, 1, i);
                                      seed("/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-reselection",
                                           {{"thresh-serving-low", "9"}});
                                      lifecycle().deliver("/enb/cu-cell-list/cell/radio-resource-common/cell-reselection");
                                      return res;
                                    }),
            RESULT_SUCCESS);
  EXPECT_EQ(r.threshServingLow, 2);
  EXPECT_EQ(threshServingLow(1, nullptr), 9);
}

TEST_F(CellSystemInfoCache, TheValueTagSetterDropsTheCopiesAndAnnouncesTheContainer) {
  EXPECT_EQ(valueTag(1, nullptr), 1);
  // Forgets earlier announcements, so the size check below counts just what the setter sends.
  lifecycle().sent.clear();
  ASSERT_EQ(systemInfo().setSib1ValueTag(5, 1, nullptr), RESULT_SUCCESS);
  // No notice is delivered by the test here: the setter itself has to drop the copy holding 1, or
  // this read would still return it.
  EXPECT_EQ(valueTag(1, nullptr), 5);
  // The setter was called for cell 1, yet cell 2 reads 5 as well, because the tag sits in
  // /enb-internal, outside the cell list.
  EXPECT_EQ(valueTag(2, nullptr), 5);
  ASSERT_EQ(lifecycle().sent.size(), 1u);
  EXPECT_EQ(lifecycle().sent[0], "/enb-internal/start-restart@own");
}

// The modules' named reconfiguration handlers follow the caches' own rule: a notice for a
// container one of the module's records reads drops that copy; others keep it; a handler
// of one module leaves the copies of another.
TEST_F(CellSystemInfoCache, TheModulesNamedHandlersDropTheirModulesCopies) {
  std::string error;
  // The PUSCH record of the UE module needs data beyond the default cells, so its file is loaded
  // on top of them.
  ASSERT_TRUE(dsfixture::loadFile(dsfixture::ueSpecificFile(), "test", &error)) << error;
  auto pusch = [](unsigned cell, const char*) {
    GBL::_DsOrvantaEnb_PhyConfig_PhyConfig r{};
    return DDOrvantaEnbUeSpecificConfigInterface::get().getBase()->getPhyConfig(r, cell, nullptr) == RESULT_SUCCESS
               ? long{r.pPuschConfigDedicated.betaOffsetAckIndex}
               : -1;
  };
  // The unique_ptrs take ownership of what create() returns; the table below borrows the raw
  // pointers, so the handlers must be declared before it.
  std::unique_ptr<LifecycleMgmt::ReconfigurationHandler> cellHandler(CellConfigReconfHandler::create());
  std::unique_ptr<LifecycleMgmt::ReconfigurationHandler> siHandler(systemInfoReconfHandler::create());
  std::unique_ptr<LifecycleMgmt::ReconfigurationHandler> ueHandler(ueSpecificConfigReconfHandler::create());
  struct Case {
    LifecycleMgmt::ReconfigurationHandler* handler;
    Probe probe;
    long before;
    const char* path;
    const char* leaf;
    const char* value;
    const char* unrelated;  // a notice that keeps the copy
    const char* notice;
    // Equals `before` in the second row, where the UE module's handler must leave the cell
    // module's copy alone. That row starts from the 55 left by the first one, stores 56, and still
    // reads 55.
    long after;
  } const cases[] = {
      {cellHandler.get(), pci, 101, "/enb/cu-cell-list/cell[local-cell-id='1']/phy", "physical-cell-id", "55",
       "/enb/bearer-configs", "/enb/cu-cell-list/cell[local-cell-id='1']/phy", 55},
      {ueHandler.get(), pci, 55, "/enb/cu-cell-list/cell[local-cell-id='1']/phy", "physical-cell-id", "56",
       "/enb/bearer-configs", "/enb/cu-cell-list/cell/phy", 55},  // not the UE module's record
      {siHandler.get(), pMax, 23, "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/cell-selection",
       "p-max", "10", "/enb-internal/limits", "/orvanta-enb:enb/cu-cell-list/cell/radio-resource-common", 10},
      {ueHandler.get(), pusch, 9, "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-dedicated/phy/pusch",
       "beta-offset-ack-index", "12", "/enb/cu-cell-list/cell/phy/pusch",
       "/enb/cu-cell-list/cell/radio-resource-dedicated", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    ASSERT_NE(c.handler, nullptr);
    ASSERT_EQ(c.probe(1, nullptr), c.before);
    seed(c.path, {{c.leaf, c.value}});
    LifecycleMgmt::_ReconfiguratonRequest notice{};
    // The one unrelated path of the PUSCH row ends in phy/pusch like the container it reads, but
    // hangs directly under the cell, so matching on the path's tail alone would fail here.
    std::snprintf(notice.xPath, sizeof notice.xPath, "%s", c.unrelated);
    // A notice that concerns none of the module's records is still a success, not an error.
    EXPECT_EQ(c.handler->handle(notice), RESULT_SUCCESS);
    EXPECT_EQ(c.probe(1, nullptr), c.before);
    // The same request object is reused; snprintf ends the new path with a terminator, so a longer
    // earlier path leaves nothing visible.
    std::snprintf(notice.xPath, sizeof notice.xPath, "%s", c.notice);
    EXPECT_EQ(c.handler->handle(notice), RESULT_SUCCESS);
    EXPECT_EQ(c.probe(1, nullptr), c.after);
  }
}

}  // namespace
