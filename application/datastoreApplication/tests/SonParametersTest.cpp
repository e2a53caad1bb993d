// The SON parameters of a cell: both default cells, the defaults of the optional
// containers, the two kinds of presence marker each in a container of its own (the server
// address's and one per translation entry), bad values, the writer (both EARFCN members,
// markers, list capacity) and the per-cell cache with its notices.

#include <cstring>
#include <string>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/tests/CachedRecordsTest.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;
using rectest::lifecycle;
using rectest::lit;
using rectest::roundTrips;
using Son = GBL::_DsOrvantaEnb_SonParameters_SonParameters;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

const char* const kMarker = "non-existing-leaf-to-mimic-optional-struct";
const char* const kServerAddress = "/enb-internal/son/server-address";
std::string entry(unsigned i) {
  return "/enb-internal/son/neighbour-list-translation/entry[index='" + std::to_string(i) + "']";
}
std::string cell(unsigned id) { return "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(id) + "']"; }

DDOrvantaEnbCellConfigBase& cc() { return *DDOrvantaEnbCellConfigInterface::get().getBase(); }


class SonParameters : public rectest::CachedRecordsTest {
 protected:
  void SetUp() override {
    CachedRecordsTest::SetUp();
    ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
  }
};

TEST_F(SonParameters, BothDefaultCellsReadWithoutMarkers) {
  struct Row {
    unsigned cell;
    unsigned pci, earfcn;
    int power;
    const char *subframes, *special;
  } const rows[] = {{1, 101, 1575, -11, "sa2", "ssp7"}, {2, 202, 39150, -12, "sa2", "ssp7"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cell);
    Son s;
    std::memset(&s, 0xA5, sizeof s);
    ASSERT_EQ(distributed_CellConfigGetSonParameters(s, row.cell, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(s.physicalCellId, row.pci);
    EXPECT_EQ(s.downlinkEarfcn, row.earfcn);
    EXPECT_EQ(s.downlinkEarfcn2, row.earfcn);
    EXPECT_EQ(s.csgIdentity, 0u);
    EXPECT_LIT(s.accessMode, "open");
    EXPECT_LIT(s.subframeAssignment, row.subframes);
    EXPECT_LIT(s.specialSubframePattern, row.special);
    EXPECT_LIT(s.transmissionMode, "tm2");
    EXPECT_LIT(s.downlinkBandwidth, "100");
    EXPECT_EQ(s.referenceSignalPower, row.power);
    EXPECT_EQ(s.sonGlobalEnodebId.enbId, 4660u);
    EXPECT_LIT(s.sonGlobalEnodebId.enbIdType, "macro");
    ASSERT_EQ(s.sonGlobalEnodebId.sonPlmnIdentityCount, 1);
    EXPECT_STREQ(s.sonGlobalEnodebId.sonPlmnIdentityList[0].plmnId, "00101");
    EXPECT_FALSE(s.sonServerAddressPresent);  // no marker stored
    EXPECT_EQ(s.neighbourListTranslation.neighbourListTranslationCount, 0);
  }
}

// The server address is present by its own marker, each translation entry by its own; the
// old shared leaf of "/enb-internal" no longer stands for either.
TEST_F(SonParameters, EachMarkerLivesInItsOwnContainer) {
  seed("/enb-internal", {{kMarker, "true"}});
  Son s{};
  ASSERT_EQ(distributed_CellConfigGetSonParameters(s, 1, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(s.sonServerAddressPresent);
  EXPECT_EQ(s.neighbourListTranslation.neighbourListTranslationCount, 0);

  seed(kServerAddress, {{kMarker, "false"}});
  seed(entry(0), {{"index", "0"}, {kMarker, "true"}});
  seed(entry(1), {{"index", "1"}, {kMarker, "false"}});
  ASSERT_EQ(distributed_CellConfigGetSonParameters(s, 1, nullptr), RESULT_SUCCESS);
  ASSERT_TRUE(s.sonServerAddressPresent);
  EXPECT_FALSE(s.sonServerAddress.nonExistingLeafToMimicOptionalStruct);
  EXPECT_STREQ(s.sonServerAddress.ipAddress, "sonServerIpaddress");
  EXPECT_EQ(s.sonServerAddress.port, 0);
  ASSERT_EQ(s.neighbourListTranslation.neighbourListTranslationCount, 2);
  const auto& first = s.neighbourListTranslation.neighbourTranslation[0];
  EXPECT_TRUE(first.nonExistingLeafToMimicOptionalStruct);
  EXPECT_FALSE(s.neighbourListTranslation.neighbourTranslation[1].nonExistingLeafToMimicOptionalStruct);
  EXPECT_STREQ(first.plmnId, "00101");
  EXPECT_EQ(first.enbId, 0u);
  EXPECT_EQ(first.fixedNumber, 1);
  EXPECT_LIT(first.enbIdType, "macro");

  // An unreadable server-address marker only leaves it absent; an unreadable entry marker
  // fails the read.
  seed(kServerAddress, {{kMarker, "maybe"}});
  ASSERT_EQ(distributed_CellConfigGetSonParameters(s, 1, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(s.sonServerAddressPresent);
  seed(entry(1), {{kMarker, "maybe"}});
  log_.clear();
  EXPECT_EQ(distributed_CellConfigGetSonParameters(s, 1, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(hasLine("localFillSonParametersneighbourListTranslation|FAILED to get " + std::string(kMarker) +
                      " from keyset"));
  EXPECT_TRUE(hasLine("localFillSonParameterssonParameters|FAILED to get substructure"));
}

// Optional containers give their defaults; required leaves and numbers that do not fit
// fail (70000 is not read as 4464).
TEST_F(SonParameters, DefaultsAndBadValues) {
  Son s{};
  seed(cell(3) + "/cell-access", {{"csg-identity", "7"}});
  seed(cell(3) + "/phy", {{"physical-cell-id", "503"}});
  seed(cell(3) + "/rf", {{"downlink-earfcn", "300"}, {"downlink-bandwidth", "50"}, {"reference-signal-power", "-5"}});
  seed(cell(3) + "/served-plmn-list/served-plmn[plmn-id='00102']", {{"plmn-id", "00102"}});
  ASSERT_EQ(distributed_CellConfigGetSonParameters(s, 3, nullptr), RESULT_SUCCESS);
  EXPECT_LIT(s.accessMode, "open");
  EXPECT_LIT(s.subframeAssignment, "sa2");
  EXPECT_LIT(s.specialSubframePattern, "ssp7");
  EXPECT_LIT(s.transmissionMode, "tm3");
  EXPECT_EQ(s.csgIdentity, 7u);
  EXPECT_STREQ(s.sonGlobalEnodebId.sonPlmnIdentityList[0].plmnId, "00102");

  struct Row {
    const char* container;
    const char* leaf;
    const char* text;
    const char* line;
  } const rows[] = {
      {"/phy", "physical-cell-id", "70000",
       "localFillSonParameterssonParameters|Value 70000 of physical-cell-id does not fit its 16-bit field"},
      {"/radio-resource-dedicated/phy/antenna-info", "transmission-mode", "tm9",
       "localFillSonParameterssonParameters|FAILED to convert tm9 from distributed datastore into a valid enum value"},
      {"/rf", "reference-signal-power", "-129",
       "localFillSonParameterssonParameters|Value -129 of reference-signal-power does not fit its 8-bit field"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
    seed(cell(1) + row.container, {{row.leaf, row.text}});
    log_.clear();
    EXPECT_EQ(distributed_CellConfigGetSonParameters(s, 1, nullptr), RESULT_FAILURE);
    EXPECT_TRUE(hasLine(row.line));
    EXPECT_TRUE(hasLine("localGetSonParametersSonParameters|FAILED to fill the object"));
    EXPECT_EQ(s.physicalCellId, 0);  // numbers are committed only with the whole record
  }
}

// What the reader takes from the datastore goes back, each marker into its own container;
// a flag 0 leaves the server address as stored; both EARFCN members must agree; a count
// beyond the room for entries writes nothing.
TEST_F(SonParameters, TheWriterStoresEveryValueItIsGiven) {
  Son s{};
  ASSERT_EQ(distributed_CellConfigGetSonParameters(s, 2, nullptr), RESULT_SUCCESS);
  s.physicalCellId = 503;
  s.downlinkEarfcn = s.downlinkEarfcn2 = 39200;
  s.referenceSignalPower = -5;
  s.transmissionMode = lit<GBL::DsOrvantaEnb_transmission_mode_e>("tm4");
  s.specialSubframePattern = lit<GBL::DsOrvantaLteTypes_special_subframe_pattern_e>("ssp5");
  s.sonServerAddressPresent = true;
  s.sonServerAddress.nonExistingLeafToMimicOptionalStruct = true;
  s.neighbourListTranslation.neighbourListTranslationCount = 3;
  for (unsigned i = 0; i < 3; ++i)
    s.neighbourListTranslation.neighbourTranslation[i].nonExistingLeafToMimicOptionalStruct = i < 2;
  s.sonGlobalEnodebId.enbId = 4294967295u;
  ASSERT_EQ(distributed_CellConfigSetSonParameters(s, 2, nullptr), RESULT_SUCCESS);
  Son r{};
  ASSERT_EQ(distributed_CellConfigGetSonParameters(r, 2, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(r.physicalCellId, 503);
  EXPECT_EQ(r.downlinkEarfcn2, 39200u);
  EXPECT_EQ(r.referenceSignalPower, -5);
  EXPECT_EQ(r.transmissionMode, s.transmissionMode);
  EXPECT_EQ(r.specialSubframePattern, s.specialSubframePattern);
  EXPECT_TRUE(r.sonServerAddressPresent && r.sonServerAddress.nonExistingLeafToMimicOptionalStruct);
  ASSERT_EQ(r.neighbourListTranslation.neighbourListTranslationCount, 3);
  EXPECT_FALSE(r.neighbourListTranslation.neighbourTranslation[2].nonExistingLeafToMimicOptionalStruct);
  EXPECT_EQ(r.sonGlobalEnodebId.enbId, 4294967295u);
  EXPECT_EQ(stored(entry(2))[kMarker], "false");
  EXPECT_EQ(stored(entry(0))[kMarker], "true");
  EXPECT_EQ(stored("/enb-internal").count(kMarker), 0u);
  EXPECT_EQ(stored(cell(2) + "/rf")["downlink-earfcn"], "39200");

  s.sonServerAddressPresent = false;  // flag 0: the stored marker stays
  s.sonServerAddress.nonExistingLeafToMimicOptionalStruct = false;
  ASSERT_EQ(distributed_CellConfigSetSonParameters(s, 2, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored(kServerAddress)[kMarker], "true");

  const auto rfBefore = stored(cell(2) + "/rf");
  s.downlinkEarfcn = 100;
  s.downlinkEarfcn2 = 200;
  log_.clear();
  EXPECT_EQ(distributed_CellConfigSetSonParameters(s, 2, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(hasLine("localUpdateSonParameters|downlink-earfcn is given twice with different values (100, 200)"));
  s.downlinkEarfcn2 = 100;
  s.neighbourListTranslation.neighbourListTranslationCount = 17;
  log_.clear();
  EXPECT_EQ(distributed_CellConfigSetSonParameters(s, 2, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(hasLine("localUpdateNeighbourListTranslation|List count 17 exceeds the capacity 16 of "
                      "/enb-internal/son/neighbour-list-translation/entry"));
  EXPECT_EQ(stored(cell(2) + "/rf"), rfBefore);
}

// A copy per cell, no round trip on a hit, dropped by a notice for any container it reads:
// the markers' own containers included.
TEST_F(SonParameters, TheCacheKeepsACopyPerCellUntilANoticeConcernsIt) {
  auto present = [](unsigned id) {
    Son s{};
    return cc().getSonParameters(s, id, nullptr) == RESULT_SUCCESS ? int{s.sonServerAddressPresent} : -1;
  };
  EXPECT_EQ(present(1), 0);
  EXPECT_EQ(present(2), 0);
  const auto before = roundTrips();
  EXPECT_EQ(present(1), 0);
  EXPECT_EQ(present(2), 0);
  EXPECT_EQ(roundTrips(), before);
  seed(kServerAddress, {{kMarker, "true"}});
  lifecycle().deliver("/enb/bearer-configs");  // unrelated: kept
  EXPECT_EQ(present(1), 0);
  lifecycle().deliver("/orvanta-enb-internal:enb-internal/son/server-address/non-existing-leaf-to-mimic-optional-struct");
  EXPECT_EQ(present(1), 1);
  EXPECT_EQ(present(2), 1);
  seed(kServerAddress, {{kMarker, "yes"}});
  lifecycle().deliver("/enb-internal");  // the parent of both markers
  EXPECT_EQ(present(1), 0);
}

}  // namespace
