// The lines each failure path of the record readers, writers and caches writes, in order:
// one row per path {how to make it fail, the call, the FRM_STORE lines expected}. Operators
// grep these lines, so a row compares the whole sequence: the failing container's own line,
// then one line per enclosing procedure of the record.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/tests/CachedRecordsTest.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;

// The pointer only gives the call a place at namespace scope: its initializer runs during static
// initialization, so the environment is registered before any test body starts.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// An instance path, with the key in brackets, for seeding and removing objects. The logged lines
// quote the schema path instead, so removing kCell1 + "/phy/srs" is reported as
// "/enb/cu-cell-list/cell/phy/srs", without the bracketed key.
constexpr const char* kCell1 = "/enb/cu-cell-list/cell[local-cell-id='1']";
// A plain character pointer, so a row wraps the procedure's name in std::string before adding it;
// two literals cannot be joined with a plus sign. The leading bar separates the procedure's name
// from its message, as in each expected line.
constexpr const char* kSub = "|FAILED to get substructure";

DDOrvantaEnbUeSpecificConfigBase& ue() { return *DDOrvantaEnbUeSpecificConfigInterface::get().getBase(); }

// Both helpers return void because the fatal ASSERT macros need that. Such an assertion leaves
// only the helper: the failure is recorded, but the calling test goes on with its next statement.
class FailureLines : public rectest::CachedRecordsTest {
 protected:
  // The default cells and the UE-specific records (the bearers among them).
  void ueConfig() {
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCellsAndUeConfig("test", &error)) << error;
  }
  void remove(const std::string& path) {
    // The connection is opened at the first removal and then reused by later removals of the same
    // test object.
    if (conn_ == nullptr) conn_ = dd().openConnection();
    // The same name is handed to the fixture loaders and stands in front of each raw Redis key as
    // "test::". All three must agree, or a row would damage a different set of keys from the one
    // the readers look at.
    static const char kNs[37] = "test";
    // A removal that does not succeed has to show up here with its path; otherwise the row would
    // fail further on, with a confusing difference in its lines, because the object was still
    // there.
    ASSERT_EQ(dd().deleteObject(*conn_, kNs, path.c_str()), RESULT_SUCCESS) << path;
  }
};

// The record that was read is thrown away, since the rows look at the result and the logged lines
// alone. The cell is a parameter because one row asks for cell 7, which the default cells do not
// include.
GBL::CmnResult readSib2(unsigned cell) {
  GBL::_DsOrvantaEnb_Sib2_Sib2Config r{};
  return distributed_SystemInfoGetSib2(r, cell, nullptr);
}

using Sib2 = GBL::_DsOrvantaEnb_Sib2_Sib2Config;
// The writers' counterpart of kSub: a writer adds it under its own name when a writer it called
// has failed.
constexpr const char* kSet = "|FAILED to set substructure";

// Cell 1's record as stored, with one field changed by `edit`, written back.
template <class Rec>
GBL::CmnResult rewrite(GBL::CmnResult (*get)(Rec&, unsigned int, const char*),
                       GBL::CmnResult (*set)(const Rec&, unsigned int, const char*),
                       const std::function<void(Rec&)>& edit) {
  Rec r{};
  // Success is the wrong answer on purpose. The rows that come through here expect RESULT_FAILURE,
  // so a record that could not even be read is not mistaken for the write failure under test. A
  // row that expects success could not use this helper without losing that signal.
  if (get(r, 1, nullptr) != RESULT_SUCCESS) return RESULT_SUCCESS;  // the row then fails
  // The edit runs between the read and the write. Each other field keeps a value that was just
  // read from the store, so the one changed here is what the writer trips over.
  edit(r);
  return set(r, 1, nullptr);
}
GBL::CmnResult writeSib2(const std::function<void(Sib2&)>& edit) {
  return rewrite<Sib2>(distributed_SystemInfoGetSib2, distributed_SystemInfoSetSib2, edit);
}
template <class E>
E noLiteral() {
  // The rows depend on 99 having no literal in any enumeration used with this helper. Should one
  // of them gain that value, its converter would find a text, the write would no longer stop
  // there, and the row would fail on both the result and the lines.
  return static_cast<E>(99);
}
// A list of one entry whose enumeration has no literal.
template <class E, std::size_t N>
void oneWithoutLiteral(std::uint16_t& count, E (&entries)[N]) {
  // Setting the count as well makes entry 0 the one counted entry, however many were read from the
  // store. The array's size N is deduced from the argument, so the helper fits lists of different
  // capacities.
  count = 1;
  entries[0] = noLiteral<E>();
}
// The lines of a writer whose enumeration has no literal: the converter's own warning, the
// writer's, then its enclosing writers'.
std::vector<std::string> noLiteralLines(const std::string& converter, const std::string& writer,
                                        std::vector<std::string> enclosing) {
  // For the t310 row this gives three lines: "dd_DsOrvantaEnb_t310ToDatastore|Unmatched enum value
  // detected", "localUpdateUeTimersAndConstants|FAILED to convert enum to string" and
  // "localUpdateSib2Config|FAILED to set substructure".
  std::vector<std::string> lines{converter + "|Unmatched enum value detected",
                                 writer + "|FAILED to convert enum to string"};
  // The enclosing writers must be listed from the innermost to the outermost, because the failure
  // is passed back up through them and each one writes its line as it returns.
  for (const auto& e : enclosing) lines.push_back(e + kSet);
  return lines;
}

// The lines of a store refused at `blocked`, written by `store` and `update`, then one
// "FAILED to set substructure" per enclosing writer.
std::vector<std::string> storeLinesOf(const std::string& store, const std::string& update, const std::string& blocked,
                                      const std::vector<std::string>& enclosing) {
  // The update's line names only the last step of the path:
  // "/enb-internal/egtp/enbEgtpSocketInterface" yields "enbEgtpSocketInterface". For a path
  // without a slash, rfind returns npos, adding one wraps to 0, and the whole text is kept.
  const std::string last = blocked.substr(blocked.rfind('/') + 1);
  // The store line speaks of existence, not of writing, because the store already gives up when it
  // checks whether the path is there. It quotes the full path, while the update line after it has
  // just the last step.
  std::vector<std::string> lines{store + "|Could not verify existence for writable path " + blocked + " from datastore",
                                 update + "|Failed to store " + last + " into datastore"};
  // With an empty list the result is the first two lines alone, which is what the SIB1 value tag
  // row needs: its writer has no enclosing one.
  for (const auto& e : enclosing) lines.push_back(e + "|FAILED to set substructure");
  return lines;
}
using Son = GBL::_DsOrvantaEnb_SonParameters_SonParameters;
using Vyre = GBL::_DsOrvantaEnb_VyreParameters_VyreParameters;
// These four are schema paths without list keys. With "test::" in front they are the Redis keys
// that a row overwrites to make a store fail, and the same text is quoted in the expected lines,
// so one constant serves both.
constexpr const char* kServedPlmn = "/enb/cu-cell-list/cell/served-plmn-list/served-plmn";
constexpr const char* kServerAddress = "/enb-internal/son/server-address";
constexpr const char* kTranslationEntry = "/enb-internal/son/neighbour-list-translation/entry";
constexpr const char* kEgtpInterface = "/enb-internal/egtp/enbEgtpSocketInterface";

using Sib1 = GBL::_DsOrvantaEnb_Sib1_Sib1Config;
// It begins with a slash and is appended to the path of cell 1, which gives the full instance path
// of one carrier. The row for a cell without carriers removes this single entry, so it relies on
// the default cell having no other.
constexpr const char* kCarrier1850 =
    "/radio-resource-common/inter-frequency-carrier-list/inter-frequency-carrier[dl-carrier-frequency='1850']";
// The Redis key of cell 1's carrier list.
constexpr const char* kCarrierList =
    "/enb/cu-cell-list/cell[local-cell-id='1']/radio-resource-common/inter-frequency-carrier-list/"
    "inter-frequency-carrier::LIST";
// The cell is fixed at 1, the one whose carrier list the rows block or empty.
GBL::CmnResult readSib5() {
  GBL::_DsOrvantaEnb_Sib5_Sib5Config r{};
  return distributed_SystemInfoGetSib5(r, 1, nullptr);
}
using ResMgr = GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters;
GBL::CmnResult readSib1() {
  Sib1 r{};
  return distributed_SystemInfoGetSib1(r, 1, nullptr);
}
GBL::CmnResult writeSib1(const std::function<void(Sib1&)>& edit) {
  return rewrite<Sib1>(distributed_SystemInfoGetSib1, distributed_SystemInfoSetSib1, edit);
}
GBL::CmnResult writeResMgr(const std::function<void(ResMgr&)>& edit) {
  return rewrite<ResMgr>(distributed_CellConfigGetResMgrParameters, distributed_CellConfigSetResMgrParameters, edit);
}

// A bearer's accessors.
struct DrbAccess {
  // The bearer accessors take no cell number, unlike the cell records' getters and setters. That
  // is why bearers have write helpers of their own and do not go through rewrite or
  // writeBackBlocked.
  GBL::CmnResult (*get)(GBL::_DsOrvantaEnb_DrbConfig&, const char*);
  GBL::CmnResult (*set)(const GBL::_DsOrvantaEnb_DrbConfig&, const char*);
};
// The number is pasted into the function names, so DRB_ACCESS(9) names
// distributed_UeSpecificConfigGetDrbQCI9Config and its setter. The argument must be written as a
// literal digit: a variable would be pasted by its name and not by its value.
#define DRB_ACCESS(q) \
  DrbAccess { distributed_UeSpecificConfigGetDrbQCI##q##Config, distributed_UeSpecificConfigSetDrbQCI##q##Config }

// The bearer as stored, written back while the Redis key of its container `path` holds a
// text: the store of that container fails.
GBL::CmnResult writeDrbBlocked(const DrbAccess& drb, const std::string& path, ddtest::RawRedis& raw) {
  GBL::_DsOrvantaEnb_DrbConfig r{};
  // The read has to come before the key is overwritten, since the getter visits the same container
  // and would fail first, with the reader's lines in place of the store's.
  if (drb.get(r, nullptr) != RESULT_SUCCESS) return RESULT_SUCCESS;  // the row then fails
  // SET replaces whatever the key held, of any type, with a plain string. Redis then refuses
  // commands meant for another type on that key, which is how the container becomes unusable
  // without stopping the server.
  raw.run({"SET", "test::" + path, "in the way"});
  return drb.set(r, nullptr);
}

// Cell 1's record as stored, written back after `block` (the row then fails when the read
// does not succeed).
template <class Rec>
GBL::CmnResult writeBackBlocked(GBL::CmnResult (*get)(Rec&, unsigned int, const char*),
                                GBL::CmnResult (*set)(const Rec&, unsigned int, const char*),
                                const std::function<void()>& block) {
  Rec r{};
  if (get(r, 1, nullptr) != RESULT_SUCCESS) return RESULT_SUCCESS;
  // The block callback sits between read and write for the same reason as in writeDrbBlocked: the
  // record must be complete in memory before its container is spoiled. The record itself is
  // written back unchanged.
  block();
  return set(r, 1, nullptr);
}
// This and writePhyCRfBlocked share one signature, so that a table of rows can hold either as a
// plain function pointer although their record types differ.
GBL::CmnResult writeS1SetupBlocked(const std::function<void()>& block) {
  return writeBackBlocked<GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo>(distributed_S1ConfigGetS1SetupInfo,
                                                                      distributed_S1ConfigSetS1SetupInfo, block);
}
GBL::CmnResult writePhyCRfBlocked(const std::function<void()>& block) {
  return writeBackBlocked<GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig>(distributed_CellConfigGetPhyCRfConfig,
                                                                    distributed_CellConfigSetPhyCRfConfig, block);
}
GBL::CmnResult readMeas() {
  GBL::_DsOrvantaEnb_MeasConfig_MeasConfig r{};
  return distributed_UeSpecificConfigGetMeasConfig(r, 1, nullptr);
}
GBL::CmnResult readDrb(const DrbAccess& drb) {
  GBL::_DsOrvantaEnb_DrbConfig r{};
  return drb.get(r, nullptr);
}

// The general configuration through the facade's cache, into `out` when given.
GBL::CmnResult generalConfigOnce(GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig* out = nullptr) {
  // Whether the facade reads the store or its own copy depends on what ran before. The first call
  // after the copies are dropped fills the cache, and a later one is answered from it and says so
  // in the log. Rows use a first call as preparation.
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig r{};
  const GBL::CmnResult result = DDOrvantaEnbGeneralConfigInterface::get().getBase()->getGeneralConfig(r, nullptr);
  // The record is handed out even when the read failed, so a caller that goes on to use it must
  // check the result first.
  if (out != nullptr) *out = r;
  return result;
}

// A stored leaf longer than a text may be (51200 characters) cannot be read: the container's
// fill names the leaf, its entity and the bound before its "FAILED to read" line, and the
// record's read fails as for any unreadable container.
TEST_F(FailureLines, ALeafLongerThanATextIsNamedWithTheBound) {
  ueConfig();
  std::string entity;  // the bearer's entity (its key, not its child list's)
  // The pattern matches the bearer's own key and also the keys of its child lists, which contain
  // "::CHILDLIST". The loop skips those and keeps the last other match. The check that follows
  // catches the case where nothing matched, before an empty key is written to.
  for (const auto& key : raw_->strings({"KEYS", "test::drb-qci-9##*"}))
    if (key.find("::CHILDLIST") == std::string::npos) entity = key;
  ASSERT_FALSE(entity.empty());
  // Written straight into the Redis hash, so no writer gets a say about the value.
  // std::string(51201, '5') is exactly one character over the bound, the smallest length that must
  // be refused.
  raw_->run({"HSET", entity, "bucket-size-duration", std::string(51201, '5')});
  // Loading the fixture may have logged lines too; clearing here leaves only those of the read
  // below.
  log_.clear();
  EXPECT_EQ(readDrb(DRB_ACCESS(9)), RESULT_FAILURE);
  // The fill writes two lines, first the reason and then the general one, and both quote the
  // entity's key as found in Redis. The getter and the record's reader follow, each with its own
  // name and message.
  const std::string fill = "localFillDrbQCI9ConfigdrbLogicalChannelConfig|";
  const std::vector<std::string> lines = {
      fill + "Leaf bucket-size-duration of " + entity + " holds 51201 characters, more than the 51200 a text may hold",
      fill + "FAILED to read " + entity + " from datastore",
      "localGetDrbQCI9ConfigDrbLogicalChannelConfig|FAILED to fill the object",
      std::string("localGetDrbQCI9ConfigDrbQCI9") + kSub};
  EXPECT_EQ(storeLines(), lines);
  // At the bound the leaf is read (and then refused as a duration of no literal).
  raw_->run({"HSET", entity, "bucket-size-duration", std::string(51200, '5')});
  // The lines of the refused read must go, or the two checks for absent texts below would find
  // them.
  log_.clear();
  (void)readDrb(DRB_ACCESS(9));
  // Only the absence of the two texts is checked here, and the read's result is ignored: 51200
  // fives are an acceptable length, but still no valid duration, so the read goes on to fail for
  // that other reason.
  EXPECT_FALSE(log_.contains("a text may hold")) << log_.text();
  EXPECT_FALSE(log_.contains("FAILED to read")) << log_.text();
}

// One table drives the whole test. Rows are first listed in place; further tables are appended to
// it or put in front, and the loop at the end runs them in the resulting order, giving each an
// emptied store and no cached copies. The position of a row still matters where caches are
// concerned, as the comments at the insertions say.
TEST_F(FailureLines, EachFailurePathWritesItsLinesInOrder) {
  struct Row {
    const char* what;
    bool defaultCells;              // the default-cell fixture first (else an empty datastore)
    // Runs after the store has been emptied and, if asked for, loaded again. What it logs is
    // cleared before the call, so it may read, warm a cache or fail a lookup without touching the
    // comparison.
    std::function<void()> damage;   // what makes the path fail
    // The one step whose lines are compared. Work that must happen between a read and a write,
    // such as blocking a key, can be done in here as long as it logs nothing.
    std::function<GBL::CmnResult()> run;
    // Failure lines do not imply a failed call: an optional part that cannot be read writes its
    // lines while the record's read still succeeds, so result and lines are checked separately.
    GBL::CmnResult result;
    // The sequence is compared for equality, so an extra, absent or reordered line fails the row.
    std::vector<std::string> lines;
  };
  const std::string cell = kCell1;
  // The eGTP row using this value runs on an empty datastore, so the type can be turned into a
  // text but has no entry. It differs in this from the row with value 2, where the conversion
  // itself fails first.
  const auto am = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(0);
  // Cell records read as stored before the Redis key of one of their containers (its schema
  // path) is made to hold a text: the store of that container then fails.
  Son son{};
  Vyre vyre{};
  GBL::_DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen egtp{};
  Sib1 sib1{};
  // Takes the key without its "test::" prefix. It works for stores and for lookups alike, since a
  // string in the key's place upsets both.
  auto block = [&](const std::string& key) { raw_->run({"SET", "test::" + key, "in the way"}); };
  auto readThenBlock = [&](auto& rec, auto get, const std::string& key) {
    (void)get(rec, 1, nullptr);
    // Blocking comes after the read; in the other order the getter would meet the text first and
    // leave an incomplete record to write back.
    block(key);
  };
  // In each row the initial state, the damage, the call, the result and the lines follow the order
  // of the fields. Lambdas that use the cell path or the helpers capture them by reference.
  std::vector<Row> rows = {
      {"SIB2 of a cell the datastore does not know", true, [] {}, [] { return readSib2(7); }, RESULT_FAILURE,
       {"localGetSib2RachConfigCommon|FAILED to get instances from /enb/cu-cell-list/cell/radio-resource-common/rach "
        "from datastore",
        std::string("localGetSib2RadioResourceConfigCommon") + kSub, std::string("localGetSib2Sib2Config") + kSub}},
      {"SIB2 without a PUSCH basic configuration", true, [&] { remove(cell + "/phy/pusch/pusch-config-basic"); },
       [] { return readSib2(1); }, RESULT_FAILURE,
       {"localGetSib2PuschConfigBasic|FAILED to get instances from /enb/cu-cell-list/cell/phy/pusch/pusch-config-basic "
        "from datastore",
        std::string("localGetSib2PuschConfigCommon") + kSub, std::string("localGetSib2RadioResourceConfigCommon") + kSub,
        std::string("localGetSib2Sib2Config") + kSub}},
      {"SIB2 without a sounding configuration", true, [&] { remove(cell + "/phy/srs"); }, [] { return readSib2(1); },
       RESULT_FAILURE,
       {"localGetSib2Setup|FAILED to get instances from /enb/cu-cell-list/cell/phy/srs from datastore",
        std::string("localGetSib2SRSUlConfigCommon") + kSub, std::string("localGetSib2RadioResourceConfigCommon") + kSub,
        std::string("localGetSib2Sib2Config") + kSub}},
      {"SIB2 without UE timers", true, [&] { remove(cell + "/radio-resource-common/ue-timers-and-constants"); },
       [] { return readSib2(1); }, RESULT_FAILURE,
       {"localGetSib2UeTimersAndConstants|FAILED to get instances from "
        "/enb/cu-cell-list/cell/radio-resource-common/ue-timers-and-constants from datastore",
        std::string("localGetSib2Sib2Config") + kSub}},
      // The PRACH configuration information is a reader of its own inside the PRACH fill.
      {"SIB2 whose PRACH configuration index is no number", true,
       [&] { seed(cell + "/phy/prach", {{"configuration-index", "x"}}); }, [] { return readSib2(1); }, RESULT_FAILURE,
       {"localFillSib2prachConfigInfo|FAILED to get configuration-index from keyset",
        "localGetSib2PrachConfigInfo|FAILED to fill the object", std::string("localFillSib2prachConfig") + kSub,
        "localGetSib2PrachConfig|FAILED to fill the object",
        std::string("localGetSib2RadioResourceConfigCommon") + kSub, std::string("localGetSib2Sib2Config") + kSub}},
      // Readers of two objects look both up, then read both, then the leaves in record order.
      {"SIB2 of a cell without pcch whose eNB paging cycle has no literal", true,
       [&] {
         // Two things are damaged, but only the pcch lookup is expected in the lines. A reader
         // that converted the paging cycle before both lookups were done would report "512" first
         // and fail the row.
         remove(cell + "/radio-resource-common/pcch");
         seed("/enb", {{"default-paging-cycle", "512"}});
       },
       [] { return readSib2(1); }, RESULT_FAILURE,
       {"localGetSib2PcchConfig|FAILED to get instances from /enb/cu-cell-list/cell/radio-resource-common/pcch from "
        "datastore",
        std::string("localGetSib2RadioResourceConfigCommon") + kSub, std::string("localGetSib2Sib2Config") + kSub}},
      {"SIB2 whose reference signal power and p-b are no numbers", true,
       [&] {
         // Both leaves are unreadable and only reference-signal-power is reported. This pins two
         // rules: leaves are taken in the order of the record and not of the objects they come
         // from, and the first one that fails ends the fill.
         seed(cell + "/phy/pdsch", {{"p-b", "x"}});
         seed(cell + "/rf", {{"reference-signal-power", "x"}});
       },
       [] { return readSib2(1); }, RESULT_FAILURE,
       {"localFillSib2pdschConfigCommon|FAILED to get reference-signal-power from keyset",
        "localGetSib2PdschConfigCommon|FAILED to fill the object",
        std::string("localGetSib2RadioResourceConfigCommon") + kSub, std::string("localGetSib2Sib2Config") + kSub}},
      {"SIB2 whose n-sb and sub-band size are no numbers", true,
       [&] {
         // The sub-band size is spoiled as well, yet only n-sb appears in the lines, so it must be
         // read first and must end the fill.
         seed("/enb-internal/cqi-reporting", {{"sub-band-size", "x"}});
         seed(cell + "/phy/pusch/pusch-config-basic", {{"n-sb", "x"}});
       },
       [] { return readSib2(1); }, RESULT_FAILURE,
       {"localFillSib2puschConfigBasic|FAILED to get n-sb from keyset",
        "localGetSib2PuschConfigBasic|FAILED to fill the object", std::string("localGetSib2PuschConfigCommon") + kSub,
        std::string("localGetSib2RadioResourceConfigCommon") + kSub, std::string("localGetSib2Sib2Config") + kSub}},
      {"SRB2 with a poll-retransmit timer of no literal", false,
       [&] { seed("/enb/bearer-configs/srb2/rlc-config/am", {{"t-poll-retransmit", "47"}}); },
       [] {
         // The datastore holds nothing but the seeded RLC container, which is enough because the
         // read already stops there. The text 47 appears in two lines, once from the converter and
         // once from the fill that called it.
         GBL::_DsOrvantaEnb_Srb2Config_Srb2Config r{};
         return distributed_UeSpecificConfigGetSrb2Config(r, nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaEnb_t_poll_retransmitFromDatastore|Could not convert 47 to a enum valid value",
        "localFillSrb2Configsrb2RlcAmConfig|FAILED to convert 47 from distributed datastore into a valid enum value",
        "localGetSrb2ConfigSrb2RlcAmConfig|FAILED to fill the object", std::string("localGetSrb2ConfigSrb2Config") + kSub}},
      {"SRB1 written with a poll-retransmit timer outside its table", false, [] {},
       [] {
         GBL::_DsOrvantaEnb_Srb1Config_Srb1Config w{};
         // The cast through decltype avoids spelling out the enumeration's name. The value 56 must
         // stay without a literal for this row to reach the converter's warning.
         w.srb1RlcAmConfig.tPollRetransmit = static_cast<decltype(w.srb1RlcAmConfig.tPollRetransmit)>(56);
         return distributed_UeSpecificConfigSetSrb1Config(w, nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaEnb_t_poll_retransmitToDatastore|Unmatched enum value detected", "localUpdateSrb1RlcAmConfig|FAILED to convert enum to string",
        "localUpdateSrb1Config|FAILED to set substructure"}},
      // The handover object looks up config-handover, the cell's intra-frequency carrier and
      // rf in turn, then reads the three, its leaves in record order.
      {"measurement configuration of a cell without intra-frequency carrier and rf", false, [] {},
       [] { return readMeas(); }, RESULT_FAILURE,
       {"localGetMeasConfigObjectConfigHandover|FAILED to get instances from "
        "/enb/cu-cell-list/cell/radio-resource-common/intra-frequency-carrier from datastore",
        std::string("localFillMeasConfigmeasConfig") + kSub, "localGetMeasConfigMeasConfig|FAILED to fill the object"}},
      {"measurement configuration whose antenna port presence and neighbour configuration are unreadable", true,
       [&] {
         // As in the SIB2 rows with two bad leaves, only one is reported: the antenna port
         // presence precedes the neighbour configuration in the record, although they come from
         // different objects.
         seed("/enb-internal/ue-measurements/config-handover", {{"neigh-cell-config", "x"}});
         seed(cell + "/radio-resource-common/intra-frequency-carrier", {{"presence-antenna-port-1", "x"}});
       },
       [] { return readMeas(); }, RESULT_FAILURE,
       {"localFillMeasConfigobjectConfigHandover|FAILED to get presence-antenna-port-1 from keyset",
        "localGetMeasConfigObjectConfigHandover|FAILED to fill the object",
        std::string("localFillMeasConfigmeasConfig") + kSub, "localGetMeasConfigMeasConfig|FAILED to fill the object"}},
      // The members are read in the hand-out flag's fill and once more after it: an optional
      // member that cannot be read writes its lines in both readings.
      {"measurement configuration whose A3 enabled flag is no truth value", true,
       [&] { seed("/enb-internal/ue-measurements/a3-handover", {{"enabled", "yes"}}); }, [] { return readMeas(); },
       RESULT_SUCCESS, [] {
         // These are the lines of one reading, in the order of the optional members. Only A3 was
         // damaged; the others have no object in the default cells and say so each time. The two
         // spaces in "read  from" mark the place of an empty entity name and must be kept, as the
         // texts are compared exactly.
         const std::vector<std::string> reading = {
             "localFillMeasConfigmeasConfigHandoverA2|FAILED to read  from datastore",
             "localFillMeasConfigmeasConfigHandoverA3|FAILED to get enabled from keyset",
             "localFillMeasConfigmeasConfigHandoverA5|FAILED to read  from datastore",
             "localFillMeasConfigobjectConfigA4|FAILED to read  from datastore",
             "localFillMeasConfigmeasConfigA4|FAILED to read  from datastore"};
         std::vector<std::string> twice = reading;
         // The second copy is taken from the separate vector because inserting a vector's own
         // range into itself is undefined. Five lines per reading make ten in all.
         twice.insert(twice.end(), reading.begin(), reading.end());
         return twice;
       }()},
      {"measurement configuration written with an A3 trigger outside its table", false, [] {},
       [] {
         GBL::_DsOrvantaEnb_MeasConfig_MeasConfig w{};
         // The A3 part is optional, so its presence flag is set together with the bad trigger; the
         // expected lines need the writer to enter that part.
         w.measConfigHandoverA3Present = true;
         w.measConfigHandoverA3.triggerQuantity = static_cast<decltype(w.measConfigHandoverA3.triggerQuantity)>(99);
         return distributed_UeSpecificConfigSetMeasConfig(w, 1, nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaLteUeMeasurements_trigger_quantityToDatastore|Unmatched enum value detected",
        "localUpdateMeasConfigHandoverA3|FAILED to convert enum to string",
        "localUpdateMeasConfig|FAILED to set substructure"}},
      {"eGTP configuration of a type without an entry", false, [] {},
       [am] {
         GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig r{};
         return distributed_UeSpecificConfigGetEgtpConfig(r, am, nullptr);
       },
       RESULT_FAILURE,
       {"localFillEgtpConfigegtpConfig|FAILED to read  from datastore",
        "localGetEgtpConfigEgtpConfig|FAILED to fill the object"}},
      // A type outside the enumeration is the converter's text, which names no entry.
      {"eGTP configuration of a type outside the enumeration", false, [] {},
       [] {
         GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig r{};
         // The converter cannot name type 2 and logs that first. The fill then goes on without a
         // name and finds no entry, so the remaining two lines equal those of the row before.
         return distributed_UeSpecificConfigGetEgtpConfig(r, static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(2),
                                                          nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaEnbInternal_erb_egtp_cfg_typeToString|Unmatched enum value detected",
        "localFillEgtpConfigegtpConfig|FAILED to read  from datastore",
        "localGetEgtpConfigEgtpConfig|FAILED to fill the object"}},
      // The SIB2 writers, each under its own name, then one line per enclosing writer.
      {"SIB2 written with a BCCH coefficient of no literal", true, [] {},
       [] {
         return writeSib2([](Sib2& r) {
           // The nesting of the field gives the list of enclosing writers: bcchConfig is written
           // by localUpdateBcchConfig, the common configuration around it by
           // localUpdateRadioResourceConfigCommon, and the record by localUpdateSib2Config. That
           // makes four lines with the converter's.
           r.radioResourceConfigCommon.bcchConfig.modificationPeriodCoefficient =
               noLiteral<GBL::DsOrvantaEnb_modification_period_coefficient_e>();
         });
       },
       RESULT_FAILURE,
       noLiteralLines("dd_DsOrvantaEnb_modification_period_coefficientToDatastore", "localUpdateBcchConfig", {"localUpdateRadioResourceConfigCommon", "localUpdateSib2Config"})},
      {"SIB2 written with a preamble group A size of no literal", true, [] {},
       [] {
         return writeSib2([](Sib2& r) {
           // The deepest of the SIB2 cases: four writers enclose the one that fails, so six lines
           // are expected, two from the failure itself and four on the way out.
           r.radioResourceConfigCommon.rachConfigCommon.preambleInfo.preamblesGroupAConfig.sizeOfRaPreamblesGroupA =
               noLiteral<GBL::DsOrvantaEnb_size_of_ra_preambles_group_a_e>();
         });
       },
       RESULT_FAILURE,
       noLiteralLines("dd_DsOrvantaEnb_size_of_ra_preambles_group_aToDatastore", "localUpdatePreamblesGroupAConfig",
                       {"localUpdatePreambleInfo", "localUpdateRachConfigCommon", "localUpdateRadioResourceConfigCommon",
                        "localUpdateSib2Config"})},
      {"SIB2 written with a PUSCH hopping mode of no literal", true, [] {},
       [] {
         return writeSib2([](Sib2& r) {
           r.radioResourceConfigCommon.puschConfigCommon.puschConfigBasic.hoppingMode =
               noLiteral<GBL::DsOrvantaEnb_hopping_mode_e>();
         });
       },
       RESULT_FAILURE,
       noLiteralLines("dd_DsOrvantaEnb_hopping_modeToDatastore", "localUpdatePuschConfigBasic", {"localUpdatePuschConfigCommon",
                                                       "localUpdateRadioResourceConfigCommon", "localUpdateSib2Config"})},
      {"SIB2 written with a sounding bandwidth of no literal", true, [] {},
       [] {
         return writeSib2([](Sib2& r) {
           r.radioResourceConfigCommon.srsUlConfigCommon.setup.srsBandwidthConfig =
               noLiteral<GBL::DsOrvantaLteTypes_srs_bandwidth_config_e>();
         });
       },
       RESULT_FAILURE,
       noLiteralLines("dd_DsOrvantaLteTypes_srs_bandwidth_configToDatastore", "localUpdateSetup", {"localUpdateSRSUlConfigCommon", "localUpdateRadioResourceConfigCommon",
                                            "localUpdateSib2Config"})},
      {"SIB2 written with a t310 of no literal", true, [] {},
       [] { return writeSib2([](Sib2& r) { r.ueTimersAndConstants.t310 = noLiteral<GBL::DsOrvantaEnb_t310_e>(); }); },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaEnb_t310ToDatastore", "localUpdateUeTimersAndConstants", {"localUpdateSib2Config"})},
      {"SIB2 written with a downlink bandwidth of no literal", true, [] {},
       [] {
         // This structure sits directly in the record, so a single enclosing writer follows and
         // three lines are expected.
         return writeSib2(
             [](Sib2& r) { r.freqInfo.downlinkBandwidth = noLiteral<GBL::DsOrvantaLteTypes_channel_bandwidth_rb_e>(); });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaLteTypes_channel_bandwidth_rbToDatastore", "localUpdateFreqInfo", {"localUpdateSib2Config"})},
      {"SIB2 written with a time-alignment timer of no literal", true, [] {},
       [] {
         return writeSib2([](Sib2& r) {
           // The timer is a plain field of the record but is still written by a procedure of its
           // own, so it has a writer's line and an enclosing one. That procedure's name differs
           // from the field's and must be matched as it is logged.
           r.timeAlignmentTimerDedicated = noLiteral<GBL::DsOrvantaLteTypes_time_alignment_timer_e>();
         });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaLteTypes_time_alignment_timerToDatastore", "localUpdateTimerAlignmentTimerCommon", {"localUpdateSib2Config"})},
      {"QCI 9 bearer written with a poll-retransmit timer of no literal", false, [&] { ueConfig(); },
       [] {
         GBL::_DsOrvantaEnb_DrbConfig r{};
         // As in rewrite, a failed read returns success so that it clashes with the RESULT_FAILURE
         // the row expects.
         if (distributed_UeSpecificConfigGetDrbQCI9Config(r, nullptr) != RESULT_SUCCESS) return RESULT_SUCCESS;
         r.drbRlcAmConfig.tPollRetransmit = noLiteral<decltype(r.drbRlcAmConfig.tPollRetransmit)>();
         return distributed_UeSpecificConfigSetDrbQCI9Config(r, nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaEnb_t_poll_retransmitToDatastore|Unmatched enum value detected", "localUpdateDrbRlcAmConfig|FAILED to convert enum to string",
        std::string("localUpdateDrbQCI9") + kSet}},
      // The cell configuration records: a sub-record's failure adds its record's own lines.
      {"Vyre parameters of a cell without served PLMNs", true,
       [&] { remove(cell + "/served-plmn-list/served-plmn[plmn-id='00101']"); },
       [] {
         // A served-PLMN list without entries counts as a failed lookup and ends the whole read.
         // The SIB5 row for a cell without carriers shows the opposite rule, where an empty list
         // leaves the read successful.
         Vyre r{};
         return distributed_CellConfigGetVyreParameters(r, 1, nullptr);
       },
       RESULT_FAILURE,
       {std::string("localGetVyreParametersVyrePlmnIdentityList|FAILED to get instances from ") + kServedPlmn +
            " from datastore",
        std::string("localFillVyreParametersvyreParameters") + kSub,
        "localGetVyreParametersVyreParameters|FAILED to fill the object"}},
      {"Vyre parameters whose served PLMN cannot be stored", true,
       [&] { readThenBlock(vyre, distributed_CellConfigGetVyreParameters, kServedPlmn); },
       [&] { return distributed_CellConfigSetVyreParameters(vyre, 1, nullptr); }, RESULT_FAILURE,
       storeLinesOf("localStoreVyreParametersServedPlmn", "localUpdateVyrePlmnIdentityList", kServedPlmn,
                    {"localUpdateVyreParameters"})},
      {"SON parameters whose served PLMN cannot be stored", true,
       [&] { readThenBlock(son, distributed_CellConfigGetSonParameters, kServedPlmn); },
       [&] { return distributed_CellConfigSetSonParameters(son, 1, nullptr); }, RESULT_FAILURE,
       storeLinesOf("localStoreSonParametersServedPlmn", "localUpdateSonPlmnIdentityList", kServedPlmn,
                    {"localUpdateSonGlobalEnodebId", "localUpdateSonParameters"})},
      {"SON parameters whose server address cannot be stored", true,
       [&] {
         readThenBlock(son, distributed_CellConfigGetSonParameters, kServerAddress);
         // Set after the read, which may have found no address. The row needs the writer to
         // attempt the address so that it meets the blocked key.
         son.sonServerAddressPresent = true;
       },
       [&] { return distributed_CellConfigSetSonParameters(son, 1, nullptr); }, RESULT_FAILURE,
       storeLinesOf("localStoreSonParametersServerAddress", "localUpdateSonServerAddress", kServerAddress,
                    {"localUpdateSonParameters"})},
      {"SON parameters whose translation entry cannot be stored", true,
       [&] {
         readThenBlock(son, distributed_CellConfigGetSonParameters, kTranslationEntry);
         // The count is forced to 1 so that there is an entry to store, whatever the read found. A
         // list with no entries would give the writer no reason to touch the blocked key.
         son.neighbourListTranslation.neighbourListTranslationCount = 1;
       },
       [&] { return distributed_CellConfigSetSonParameters(son, 1, nullptr); }, RESULT_FAILURE,
       storeLinesOf("localStoreSonParametersNeighbourTranslation", "localUpdateNeighbourListTranslation",
                    kTranslationEntry, {"localUpdateSonParameters"})},
      {"EGTP configuration whose socket interface cannot be stored", true,
       [&] {
         (void)distributed_CellConfigGetEgtpConfigGen(egtp, nullptr);
         // The getter takes no cell number, so readThenBlock, which passes cell 1, does not fit.
         // The same order of read and then block is kept by hand.
         block(kEgtpInterface);
       },
       [&] { return distributed_CellConfigSetEgtpConfigGen(egtp, nullptr); }, RESULT_FAILURE,
       storeLinesOf("localStoreEgtpConfigGenEnbEgtpSocketInterface", "localUpdateEnbEgtpSocketInterface",
                    kEgtpInterface, {"localUpdateEgtpConfigGen"})},
      // Sub-records written inside their record's update add its line.
      {"cell parameters written with a maximum CFI of no literal", true, [] {},
       [] {
         // The record type is given explicitly because it could not be deduced from a lambda,
         // which is not itself a std::function. Once it is named, the lambda converts to the edit
         // parameter.
         return rewrite<GBL::_DsOrvantaEnb_CellParameters_CellParameters>(
             distributed_CellConfigGetCellParameters, distributed_CellConfigSetCellParameters,
             [](auto& r) { r.pdcch.maxCfi = noLiteral<GBL::DsOrvantaEnb_max_cfi_e>(); });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaEnb_max_cfiToDatastore", "localUpdatePdcch", {"localUpdateCellParameters"})},
      // SIB1: the cell's cell-access container and the eNB identity are the cell access
      // reader's and writer's own containers.
      {"SIB1 of a cell without a cell-access container", true, [&] { remove(cell + "/cell-access"); },
       [] { return readSib1(); }, RESULT_FAILURE,
       {"localGetSib1CellAccessRelatedInfo|FAILED to get instances from /enb/cu-cell-list/cell/cell-access from "
        "datastore",
        std::string("localFillSib1sib1Config") + kSub, "localGetSib1Sib1Config|FAILED to fill the object"}},
      {"SIB1 of a cell whose CSG identity is no number", true, [&] { seed(cell + "/cell-access", {{"csg-identity", "x"}}); },
       [] { return readSib1(); }, RESULT_FAILURE,
       {"localFillSib1cellAccessRelatedInfo|FAILED to get csg-identity from keyset",
        "localGetSib1CellAccessRelatedInfo|FAILED to fill the object", std::string("localFillSib1sib1Config") + kSub,
        "localGetSib1Sib1Config|FAILED to fill the object"}},
      {"SIB1 written with a cell barring of no literal", true, [] {},
       [] {
         return writeSib1([](Sib1& r) {
           r.cellAccessRelatedInfo.cellBarred = noLiteral<GBL::DsOrvantaEnb_cell_barred_e>();
         });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaEnb_cell_barredToDatastore", "localUpdateCellAccessRelatedInfo", {"localUpdateSib1Config"})},
      {"SIB1 whose cell-access container cannot be stored", true,
       [&] { readThenBlock(sib1, distributed_SystemInfoGetSib1, "/enb/cu-cell-list/cell/cell-access"); },
       [&] { return distributed_SystemInfoSetSib1(sib1, 1, nullptr); }, RESULT_FAILURE,
       storeLinesOf("localStoreSib1CellAccess", "localUpdateCellAccessRelatedInfo", "/enb/cu-cell-list/cell/cell-access",
                    {"localUpdateSib1Config"})},
      {"SIB1 written with a subframe assignment of no literal", true, [] {},
       [] {
         return writeSib1([](Sib1& r) {
           // Only subframeAssignment is changed. The resource-manager record has an equally named
           // field that uses the same converter but another writer, localUpdateTddConfigResMgr, so
           // the two rows differ in their second line.
           r.tddConfig.subframeAssignment = noLiteral<GBL::DsOrvantaLteTypes_subframe_assignment_e>();
         });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaLteTypes_subframe_assignmentToDatastore", "localUpdateTddConfig", {"localUpdateSib1Config"})},
      {"SIB1 written with an SI periodicity of no literal", true, [] {},
       [] {
         return writeSib1([](Sib1& r) {
           r.sibSchedulingInfoList.siPeriodicity = noLiteral<GBL::DsOrvantaLteTypes_si_period_e>();
         });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaLteTypes_si_periodToDatastore", "localUpdateSibSchedulingInfoList", {"localUpdateSib1Config"})},
      {"SIB1 written with a SIB mapping of no literal", true, [] {},
       [] {
         return writeSib1([](Sib1& r) {
           auto& l = r.sibSchedulingInfoList.sibMappingInfoList;
           // The mapping list lies inside the scheduling list, so two writers enclose the failing
           // one: the scheduling list's and then the record's.
           oneWithoutLiteral(l.sibMappingInfoCount, l.sibMappingInfo);
         });
       },
       RESULT_FAILURE,
       noLiteralLines("dd_DsOrvantaLteTypes_sib_sched_sib_typeToDatastore", "localUpdateSibMappingInfoList", {"localUpdateSibSchedulingInfoList", "localUpdateSib1Config"})},
      // The MIB's PHICH configuration is a sub-container of its rf fill and writer.
      {"MIB of a cell whose PHICH resource is no literal", true, [&] { seed(cell + "/phy/phich", {{"resource", "x"}}); },
       [] {
         GBL::_DsOrvantaEnb_MIB_MibConfig r{};
         return distributed_SystemInfoGetMIB(r, 1, nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaEnb_resourceFromDatastore|Could not convert x to a enum valid value",
        "localFillMIBphichConfig|FAILED to convert x from distributed datastore into a valid enum value",
        "localGetMIBPhichConfig|FAILED to fill the object", std::string("localFillMIBmibConfig") + kSub,
        "localGetMIBMibConfig|FAILED to fill the object"}},
      {"MIB written with a PHICH duration of no literal", true, [] {},
       [] {
         return rewrite<GBL::_DsOrvantaEnb_MIB_MibConfig>(
             distributed_SystemInfoGetMIB, distributed_SystemInfoSetMIB,
             [](auto& r) { r.phichConfig.duration = noLiteral<GBL::DsOrvantaEnb_duration_e>(); });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaEnb_durationToDatastore", "localUpdatePhichConfig", {"localUpdateMibConfig"})},
      // The SIB1 value tag's own steps.
      {"SIB1 value tag that is no number", true, [&] { seed("/enb-internal/start-restart", {{"sib1-value-tag", "abc"}}); },
       [] {
         std::uint16_t tag = 9;
         return distributed_SystemInfo_getSib1ValueTag(tag, 1, nullptr);
       },
       RESULT_FAILURE,
       {"localFillSib1Sib1ValueTag|FAILED to get sib1-value-tag from keyset",
        "localGetSib1Sib1ValueTag|FAILED to fill the object"}},
      {"SIB1 value tag that cannot be stored", true, [&] { block("/enb-internal/start-restart"); },
       [] {
         // The value plays no part, since the store is refused before it could be kept. The tag is
         // written by a single procedure, hence the empty list of enclosing writers.
         const std::uint16_t tag = 7;
         return distributed_SystemInfo_setSib1ValueTag(tag, 1, nullptr);
       },
       RESULT_FAILURE,
       storeLinesOf("localStoreSib1StartRestart", "localUpdateSib1ValueTagManageableField", "/enb-internal/start-restart",
                    {})},
      // SIB5: the carrier list is read and written inside the record's own steps.
      {"SIB5 of a cell whose carrier list cannot be read", true, [&] { block(kCarrierList); },
       [] { return readSib5(); }, RESULT_FAILURE,
       {"localGetSib5EutranFreqRelationList|FAILED to get instances from "
        "/enb/cu-cell-list/cell/radio-resource-common/inter-frequency-carrier-list/inter-frequency-carrier from datastore",
        std::string("localGetSib5Sib5Config") + kSub}},
      {"SIB5 of a cell without carriers", true, [&] { remove(cell + kCarrier1850); }, [] { return readSib5(); },
       RESULT_SUCCESS, {"localFillSib5eutranFreqRelationList|FAILED to read  from datastore"}},
      {"SIB5 written with a measurement bandwidth of no literal", true, [] {},
       [] {
         return rewrite<GBL::_DsOrvantaEnb_Sib5_Sib5Config>(
             distributed_SystemInfoGetSib5, distributed_SystemInfoSetSib5, [](auto& r) {
               // Changes the first entry in place and sets no count, so the row relies on the
               // default cell having at least one carrier stored.
               r.eutranFreqRelationList[0].allowedMeasurementBandwidth =
                   noLiteral<GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_e>();
             });
       },
       RESULT_FAILURE, noLiteralLines("dd_DsOrvantaLteTypes_allowed_measurement_bandwidthToDatastore", "localUpdateEutranFreqRelationList", {"localUpdateSib5Config"})},
      // A bearer's PDCP part is one sub-record in two objects: it adds no line of its own
      // between its rlc-mode child's and the record writer's.
      {"QCI 9 bearer written with a PDCP SN size of no literal", false, [&] { ueConfig(); },
       [] {
         GBL::_DsOrvantaEnb_DrbConfig r{};
         if (distributed_UeSpecificConfigGetDrbQCI9Config(r, nullptr) != RESULT_SUCCESS) return RESULT_SUCCESS;
         r.drbPdcpUmConfig.pdcpSnSize = noLiteral<decltype(r.drbPdcpUmConfig.pdcpSnSize)>();
         return distributed_UeSpecificConfigSetDrbQCI9Config(r, nullptr);
       },
       RESULT_FAILURE,
       {"dd_DsOrvantaEnb_pdcp_sn_sizeToDatastore|Unmatched enum value detected",
        "localUpdateDrbPdcpUmConfig|FAILED to convert enum to string", std::string("localUpdateDrbQCI9") + kSet}},
      // A bearer's logical channel that cannot be read ends the record's read.
      {"QCI 9 bearer whose bucket size duration has no literal", false,
       [&] {
         ueConfig();
         // Seeded after the bearers are loaded; the other way round, loading could put a valid
         // duration back.
         seed("/enb/bearer-configs/drb-qci-9", {{"bucket-size-duration", "200"}});
       },
       [] { return readDrb(DRB_ACCESS(9)); }, RESULT_FAILURE,
       {"dd_DsOrvantaEnb_bucket_size_durationFromDatastore|Could not convert 200 to a enum valid value",
        "localFillDrbQCI9ConfigdrbLogicalChannelConfig|FAILED to convert 200 from distributed datastore into a valid "
        "enum value",
        "localGetDrbQCI9ConfigDrbLogicalChannelConfig|FAILED to fill the object",
        std::string("localGetDrbQCI9ConfigDrbQCI9") + kSub}},
      // Its PDCP part: a missing rlc-mode object is the fill's line alone (the flag drops);
      // an rlc-mode lookup that fails ends the read.
      {"QCI 9 bearer without its PDCP rlc-mode-um object", false,
       [&] {
         ueConfig();
         // The object is gone but its lookup still works, so the read succeeds with one line. The
         // next row puts a text at the same path: there the lookup itself fails, and with it the
         // whole read.
         remove("/enb/bearer-configs/drb-qci-9/pdcp-config/rlc-mode-um");
       },
       [] { return readDrb(DRB_ACCESS(9)); }, RESULT_SUCCESS,
       {"localFillDrbQCI9ConfigdrbPdcpUmConfig|FAILED to read  from datastore"}},
      {"QCI 9 bearer whose PDCP rlc-mode-um lookup fails", false,
       [&] {
         ueConfig();
         raw_->run({"SET", "test::/enb/bearer-configs/drb-qci-9/pdcp-config/rlc-mode-um", "in the way"});
       },
       [] { return readDrb(DRB_ACCESS(9)); }, RESULT_FAILURE,
       {"localGetDrbQCI9ConfigDrbPdcpUmConfig|FAILED to get instances from "
        "/enb/bearer-configs/drb-qci-9/pdcp-config/rlc-mode-um from datastore",
        std::string("localGetDrbQCI9ConfigDrbQCI9") + kSub}},
      // A store that fails adds the same enclosing lines as a value that cannot be bound.
      {"SIB2 whose preamble-info container cannot be stored", true, [] {},
       [&] {
         return writeSib2([&](Sib2&) {
           // The edit callback serves as a hook here: the record stays as it was read, and the key
           // is overwritten at the one moment that suits, after the read and before the write.
           raw_->run({"SET", "test::/enb/cu-cell-list/cell/radio-resource-common/rach/preamble-info", "in the way"});
         });
       },
       RESULT_FAILURE,
       {"localStoreSib2PreambleInfo|Could not verify existence for writable path "
        "/enb/cu-cell-list/cell/radio-resource-common/rach/preamble-info from datastore",
        "localUpdatePreambleInfo|Failed to store preamble-info into datastore",
        std::string("localUpdateRachConfigCommon") + kSet, std::string("localUpdateRadioResourceConfigCommon") + kSet,
        std::string("localUpdateSib2Config") + kSet}},
      // A write drops this process's copies of what it wrote without a line; the
      // invalidation line is a notice's: the start type's setter writes it once, and the
      // general configuration's handler writes it after the notice's own line.
      {"the general configuration written whole over its cached copy", true, [] { (void)generalConfigOnce(); },
       [] {
         GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig r{};
         // The damage step has already filled the cache, so this read gives the single expected
         // line, and the write after it must add none. A failed read returns failure here, because
         // this row, unlike the write-failure rows, expects success.
         if (generalConfigOnce(&r) != RESULT_SUCCESS) return RESULT_FAILURE;
         return distributed_GeneralConfigSetGeneralConfig(r, nullptr);
       },
       RESULT_SUCCESS, {"getGeneralConfig|Successfully read cache for getGeneralConfig"}},
      {"the start type set through the facade over a cached general configuration", true,
       [] { (void)generalConfigOnce(); },
       [] {
         // The setter is called on the facade and not as a distributed_ function. The
         // preparation's own lines are cleared before this call, so the one line expected belongs
         // to the setter.
         return DDOrvantaEnbGeneralConfigInterface::get().getBase()->setStartType(
             GBL::DsOrvantaEnbInternal_start_type_factory, nullptr);
       },
       RESULT_SUCCESS, {"invalidateCache|invalidated cache for GeneralConfig"}},
      {"a notice for the timers handed to the general configuration's handler", true, [] { (void)generalConfigOnce(); },
       [] {
         LifecycleMgmt::_ReconfiguratonRequest notice{};
         // The notice starts zeroed and gets only its path. snprintf with the array's own size
         // cannot write past its end and leaves the text terminated.
         std::snprintf(notice.xPath, sizeof notice.xPath, "/enb-internal/timers");
         return GeneralConfigReconfHandler().handle(notice);
       },
       RESULT_SUCCESS,
       {"handle|RECEIVED LIFECYCLEEVENT!! /enb-internal/timers", "invalidateCache|invalidated cache for GeneralConfig"}},
      {"a UE-specific getter read, then served from its cache", false, [] {},
       [] {
         GBL::_DsOrvantaEnb_Srb1Config_Srb1Config r{};
         if (ue().getSrb1Config(r, nullptr) != RESULT_SUCCESS) return RESULT_FAILURE;
         // The second call must be answered from the copy the first one made. This needs the first
         // to miss, which holds because the loop drops all copies before each row. The first read
         // succeeds although the datastore is empty.
         return ue().getSrb1Config(r, nullptr);
       },
       RESULT_SUCCESS,
       {"localStoreGetSrb1ConfigIntoCache|updating cache for localGetSrb1ConfigCache",
        "localGetSrb1ConfigFromCache|Successfully read cache for getSrb1Config"}},
  };
  // The resource-manager writers inside the record's update, each given a value of no literal.
  const struct {
    const char* what;
    const char* converter;
    const char* writer;
    // Each edit makes one field unconvertible. The writer named beside it is the procedure for the
    // part holding that field, and localUpdateResMgrParameters is the only one around it.
    std::function<void(ResMgr&)> edit;
  } resMgrNoLiterals[] = {
      {"resource-manager parameters written with a subframe assignment of no literal",
       "dd_DsOrvantaLteTypes_subframe_assignmentToDatastore", "localUpdateTddConfigResMgr",
       [](ResMgr& r) { r.tddConfigResMgr.subframeAssignment = noLiteral<GBL::DsOrvantaLteTypes_subframe_assignment_e>(); }},
      {"resource-manager parameters written with an integrity algorithm of no literal",
       "dd_DsOrvantaLteTypes_eps_integrity_protection_algorithmToDatastore", "localUpdateIntegrityConfigurationList",
       [](ResMgr& r) {
         auto& l = r.integrityConfigurationList;
         // An algorithm list is a count beside a fixed array, so both are passed, and one bad
         // entry is enough to produce the converter's warning.
         oneWithoutLiteral(l.allowedIntegrityProtectionAlgorithmListCount, l.allowedIntegrityProtectionAlgorithmList);
       }},
      {"resource-manager parameters written with an encryption algorithm of no literal",
       "dd_DsOrvantaLteTypes_eps_encryption_algorithmToDatastore", "localUpdateCipheringConfigurationList",
       [](ResMgr& r) {
         auto& l = r.cipheringConfigurationList;
         oneWithoutLiteral(l.allowedEncryptionAlgorithmListCount, l.allowedEncryptionAlgorithmList);
       }},
  };
  for (const auto& m : resMgrNoLiterals) {
    // The lambda keeps a reference to the table's element. This holds because the loop variable is
    // itself a reference to the array, which lives until the function ends; iterating by copy
    // would leave the lambda with a dangling reference.
    rows.push_back({m.what, true, [] {}, [&m] { return writeResMgr(m.edit); }, RESULT_FAILURE,
                    noLiteralLines(m.converter, m.writer, {"localUpdateResMgrParameters"})});
  }
  // A bearer's RLC store is named after its mode alone (…ConfigUm, …ConfigAm); its record
  // writer adds its own line.
  const struct {
    const char* what;
    DrbAccess drb;
    // Relative to "/enb/bearer-configs/", which the loop below puts in front. The joined path is
    // both the key to block and the path quoted in the store's line.
    std::string container;
    std::string store;
    std::string update;
    // The last step of the container's path, as the update's line names it. It must be kept in
    // step with the container field by hand: "rlc-mode-um" goes with
    // "drb-qci-9/pdcp-config/rlc-mode-um".
    std::string mode;
    // The record writer's name carries no "Config" at its end, unlike the accessor's:
    // localUpdateDrbQCI9.
    std::string record;
  } drbStores[] = {
      {"QCI 9 bearer whose RLC AM container cannot be stored", DRB_ACCESS(9), "drb-qci-9/rlc-config/am",
       "localStoreDrbQCI9ConfigAm", "localUpdateDrbRlcAmConfig", "am", "localUpdateDrbQCI9"},
      {"QCI 8 bearer whose RLC AM container cannot be stored", DRB_ACCESS(8), "drb-qci-8/rlc-config/am",
       "localStoreDrbQCI8ConfigAm", "localUpdateDrbRlcAmConfig", "am", "localUpdateDrbQCI8"},
      {"QCI 7 bearer whose RLC UM container cannot be stored", DRB_ACCESS(7), "drb-qci-7/rlc-config/um",
       "localStoreDrbQCI7ConfigUm", "localUpdateDrbRlcUmConfig", "um", "localUpdateDrbQCI7"},
      {"QCI 6 bearer whose RLC AM container cannot be stored", DRB_ACCESS(6), "drb-qci-6/rlc-config/am",
       "localStoreDrbQCI6ConfigAm", "localUpdateDrbRlcAmConfig", "am", "localUpdateDrbQCI6"},
      {"QCI 3 bearer whose RLC UM container cannot be stored", DRB_ACCESS(3), "drb-qci-3/rlc-config/um",
       "localStoreDrbQCI3ConfigUm", "localUpdateDrbRlcUmConfig", "um", "localUpdateDrbQCI3"},
      {"QCI 9 bearer whose PDCP rlc-mode-um container cannot be stored", DRB_ACCESS(9),
       "drb-qci-9/pdcp-config/rlc-mode-um", "localStoreDrbQCI9ConfigRlcModeUm", "localUpdateDrbPdcpUmConfig",
       "rlc-mode-um", "localUpdateDrbQCI9"},
  };
  for (const auto& d : drbStores) {
    const std::string path = "/enb/bearer-configs/" + d.container;
    // The path is captured by value because it dies with each turn of the loop, while the table
    // element may be referenced. The first entry blocks
    // "/enb/bearer-configs/drb-qci-9/rlc-config/am" and expects three lines: from
    // localStoreDrbQCI9ConfigAm, localUpdateDrbRlcAmConfig and localUpdateDrbQCI9.
    rows.push_back({d.what, false, [&] { ueConfig(); }, [&, path] { return writeDrbBlocked(d.drb, path, *raw_); },
                    RESULT_FAILURE,
                    {d.store + "|Could not verify existence for writable path " + path + " from datastore",
                     d.update + "|Failed to store " + d.mode + " into datastore", d.record + kSet}});
  }
  // Cell 1's S1 setup and PHY controller RF records as stored, written back while the Redis
  // key of one of their containers holds a text: the lines of that store, then one line per
  // enclosing writer. They run first: writing "/enb" drops the cached copies of the rows
  // after them, with a line of its own.
  const struct {
    const char* what;
    // One of the two write-back helpers above. It receives the blocking step as a callback and
    // decides when to run it, between its read and its write.
    GBL::CmnResult (*writeBack)(const std::function<void()>& block);
    std::string container;
    std::vector<std::string> lines;
  } blockedStores[] = {
      {"S1 setup whose served PLMN cannot be stored", writeS1SetupBlocked,
       "/enb/cu-cell-list/cell/served-plmn-list/served-plmn",
       {"localStoreS1SetupInfoServedPlmn|Could not verify existence for writable path "
        "/enb/cu-cell-list/cell/served-plmn-list/served-plmn from datastore",
        "localUpdatePlmnIdentityList|Failed to store served-plmn into datastore",
        std::string("localUpdateGlobalEnodebId") + kSet, std::string("localUpdateS1SetupInfo") + kSet}},
      {"PHY controller RF configuration whose sector cannot be stored", writePhyCRfBlocked,
       "/enb-internal/radio/phy-c/sector-specific-values",
       {"localStorePhyCRfConfigSectorSpecificValues|Could not verify existence for writable path "
        "/enb-internal/radio/phy-c/sector-specific-values from datastore",
        "localUpdateSectorSpecificValuesList|Failed to store sector-specific-values into datastore",
        std::string("localUpdateRfConfig") + kSet}},
      {"PHY controller RF configuration whose antenna cannot be stored", writePhyCRfBlocked,
       "/enb-internal/radio/phy-c/sector-specific-values/antenna-specific-values",
       {"localStorePhyCRfConfigAntennaSpecificValues|Could not verify existence for writable path "
        "/enb-internal/radio/phy-c/sector-specific-values/antenna-specific-values from datastore",
        "localUpdateAntennaSpecificValuesList|Failed to store antenna-specific-values into datastore",
        std::string("localUpdateSectorSpecificValuesList") + kSet, std::string("localUpdateRfConfig") + kSet}},
  };
  for (const auto& b : blockedStores) {
    const std::string key = "test::" + b.container;
    // Inserting at the front reverses the table: the antenna row runs first, then the sector row,
    // then the S1 setup row. The damage step is left empty because the key must not be blocked
    // until the record has been read, which happens inside the run step.
    rows.insert(rows.begin(), {b.what, true, [] {},
                               [&, key] { return b.writeBack([&] { raw_->run({"SET", key, "in the way"}); }); },
                               RESULT_FAILURE, b.lines});
  }
  // First, before any system information copy was kept: the value tag's setter invalidates
  // the module's caches with its one line all the same.
  rows.insert(rows.begin(), {"SIB1 value tag set before any system information copy was kept", true, [] {},
                             [] {
                               const std::uint16_t tag = 7;
                               // This row goes in front after the other insertions, so it is the
                               // first to run. An insertion added below it at the front would take
                               // that place, and system information copies might then already
                               // exist.
                               return DDOrvantaEnbSystemInfoInterface::get().getBase()->setSib1ValueTag(tag, 1,
                                                                                                        nullptr);
                             },
                             RESULT_SUCCESS, {"invalidateCache|invalidated cache for systemInfo"}});
  // The system information caches: a notice that concerns several of them is one line. Last:
  // once the caches exist, every write of a container they read drops them (and says so).
  rows.push_back(
      {"system information copies dropped by a notice", true, [] {},
       [] {
         GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1Copy{};
         GBL::_DsOrvantaEnb_Sib2_Sib2Config sib2Copy{};
         auto& si = *DDOrvantaEnbSystemInfoInterface::get().getBase();
         // Both copies must exist before the notice arrives, and each getter writes its own line
         // when it fills its cache. If the first read fails, the second is not tried and the row
         // fails on its result.
         if (si.getSib1(sib1Copy, 1, nullptr) != RESULT_SUCCESS || si.getSib2(sib2Copy, 1, nullptr) != RESULT_SUCCESS)
           return RESULT_FAILURE;
         // The handler comes as a raw pointer from create; the unique_ptr takes ownership and
         // deletes it when the lambda returns, after the notice has been handled.
         std::unique_ptr<LifecycleMgmt::ReconfigurationHandler> handler(systemInfoReconfHandler::create());
         LifecycleMgmt::_ReconfiguratonRequest notice{};
         std::snprintf(notice.xPath, sizeof notice.xPath, "%s", "/enb/cu-cell-list/cell/rf");
         // The path of the notice concerns both copies. The handler logs the notice and then one
         // invalidation line for the whole module, so four lines are expected in total, not five.
         return handler->handle(notice);
       },
       RESULT_SUCCESS,
       {"getSib1|updating cache for localGetSib1Cache", "getSib2|updating cache for localGetSib2Cache",
        "handle|RECEIVED LIFECYCLEEVENT!! /enb/cu-cell-list/cell/rf", "invalidateCache|invalidated cache for systemInfo"}});
  // From here on, capture goes down to DEBUG, so what a path writes to FRM_STORE at that level or
  // above has to appear in its row, the cache messages included.
  log_.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_DEBUG);
  for (const auto& row : rows) {
    // Names the row in the message of any check that fails in this turn, since all rows share the
    // same two comparisons.
    SCOPED_TRACE(row.what);
    raw_->flush();
    // Emptying Redis does not touch the copies this process keeps. Without dropping them from the
    // root path down, a row could be answered from a record cached by an earlier one and never
    // meet its damage.
    DsRecords::invalidatePath("/");
    if (row.defaultCells) {
      std::string error;
      // A fatal check in the test body itself: if the default cells cannot be loaded, the test
      // ends here and the remaining rows are not run.
      ASSERT_TRUE(dsfixture::loadDefaultCells("test", &error)) << error;
    }
    row.damage();
    // Must stay between the damage and the call, so that lines from loading, seeding and warming
    // caches do not count.
    log_.clear();
    // Non-fatal, like the comparison after it, so one failing row does not hide the others. The
    // call has to come first because it writes the lines that are compared next.
    EXPECT_EQ(row.run(), row.result);
    EXPECT_EQ(storeLines(), row.lines);
  }
}

}  // namespace
