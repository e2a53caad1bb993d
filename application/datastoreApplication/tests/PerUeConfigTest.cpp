// UE-specific configuration: the nine data radio bearers (per-QCI defaults and presence
// flags from an empty datastore, every value from the full fixture, one code path for all
// nine), SRB1 and SRB2 (the default SRB configuration), the keyed UE eGTP entries, round
// trips of every writer, the warning lines, out-of-range values, and the caches.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/datastoreApplication/tests/CachedRecordsTest.h"
#include "framework/datastore/enums/DsEnumEngine.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;
using rectest::lifecycle;
using rectest::lit;
using rectest::roundTrips;
using Drb = GBL::_DsOrvantaEnb_DrbConfig;

// The initialiser does the work: as a namespace-scope variable it is set during static
// initialisation, so the environment is registered before the test run starts. Only the call's
// side effect matters, and the pointer merely gives it a place to happen.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// This is the way in to the facade, whose getters may answer from a cached copy. The distributed_
// functions are called directly wherever a test changes the store without delivering a notice and
// must see the new values at once.
DDOrvantaEnbUeSpecificConfigBase& ue() { return *DDOrvantaEnbUeSpecificConfigInterface::get().getBase(); }

// The reader, the writer and the facade getter of QCI 1 to 9 (one record type), by QCI - 1.
struct DrbAccess {
  // The text argument is the namespace; the tests pass nullptr, except for the SRB round trip,
  // which names "other".
  GBL::CmnResult (*get)(Drb&, const char*);
  GBL::CmnResult (*set)(const Drb&, const char*);
  // A pointer to a member function needs an object to be called on, so facadeGet below applies it
  // to ue() with the .* operator.
  GBL::CmnResult (DDOrvantaEnbUeSpecificConfigBase::*facadeGet)(Drb&, const char*);
};
// The macro pastes its argument into three function names, so it must be given a bare digit:
// DRB_ACCESS(3) names the QCI3 reader, writer and facade getter. A name that does not exist, or a
// getter with another record type, stops the build.
#define DRB_ACCESS(n)                                                                                  \
  DrbAccess{distributed_UeSpecificConfigGetDrbQCI##n##Config, distributed_UeSpecificConfigSetDrbQCI##n##Config, \
            &DDOrvantaEnbUeSpecificConfigBase::getDrbQCI##n##Config}
// The order matters because the position is the only link to the QCI: kDrbs[0] is QCI 1 and
// kDrbs[8] is QCI 9.
const DrbAccess kDrbs[9] = {DRB_ACCESS(1), DRB_ACCESS(2), DRB_ACCESS(3), DRB_ACCESS(4), DRB_ACCESS(5),
                            DRB_ACCESS(6), DRB_ACCESS(7), DRB_ACCESS(8), DRB_ACCESS(9)};
#undef DRB_ACCESS
// The index is not checked, so qci must be 1 to 9; 0 would wrap the unsigned subtraction.
GBL::CmnResult facadeGet(unsigned qci, Drb& r) { return (ue().*kDrbs[qci - 1].facadeGet)(r, nullptr); }

// Builds the container path, so bearer(9) gives "/enb/bearer-configs/drb-qci-9". The bad-value
// test takes the QCI back out of this text, so the digit has to stay right behind the prefix.
std::string bearer(unsigned qci) { return "/enb/bearer-configs/drb-qci-" + std::to_string(qci); }

class UeSpecificConfig : public rectest::CachedRecordsTest {
 protected:
  // A failed ASSERT_TRUE returns from this helper only: the test is marked as failed but its body
  // carries on. Nothing is flushed here, so a test that needs a clean store flushes first.
  void loadFixture() {
    std::string error;
    ASSERT_TRUE(dsfixture::loadFile(UE_FIXTURE, "test", &error)) << error;
  }
};

// From an empty datastore: the defaults the model gives each QCI and which RLC and PDCP
// sub-records they complete (a null text: the flag is 0).
TEST_F(UeSpecificConfig, EveryQciReadsItsDefaultsAndPresenceFromAnEmptyDatastore) {
  // In the table below exactly one of um and am is true per row, so each QCI goes through one
  // presence branch and one absence branch.
  struct Row {
    unsigned qci;
    unsigned priority;
    const char* bitRate;
    const char* bucket;
    unsigned group;
    bool um;  // RLC UM and PDCP UM complete from defaults ("10", "10", "5"; sn size "12")
    bool am;  // RLC AM and PDCP AM complete ("80", "16", "infinity", "32", "35", "25"; false)
    // Compared with the discard timer of whichever PDCP sub-record is present, UM or AM.
    const char* discard;
  };
  // The rows fall into two groups. QCI 1, 2, 3 and 7 are UM with "256", "100" and group 2; the
  // others are AM with "8" and "300", in group 1 for QCI 4 and 5 and group 3 for 6, 8 and 9.
  // Priority differs in every row, so a reader wired to another QCI's defaults shows up.
  const Row rows[] = {
      {1, 5, "256", "100", 2, true, false, "100"},       {2, 7, "256", "100", 2, true, false, "100"},
      {3, 6, "256", "100", 2, true, false, "100"},       {4, 8, "8", "300", 1, false, true, "100"},
      {5, 4, "8", "300", 1, false, true, "infinity"},    {6, 9, "8", "300", 3, false, true, "infinity"},
      {7, 10, "256", "100", 2, true, false, "100"},      {8, 11, "8", "300", 3, false, true, "infinity"},
      {9, 12, "8", "300", 3, false, true, "infinity"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("QCI " + std::to_string(row.qci));
    Drb r;
    // A record that started out zeroed could not show this: the flags expected to be false and the
    // timers expected to be 0 would pass even if the reader never touched them.
    std::memset(&r, 0xA5, sizeof r);  // the reader clears what it does not fill
    ASSERT_EQ(kDrbs[row.qci - 1].get(r, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(r.drbLogicalChannelConfig.priority, row.priority);
    EXPECT_LIT(r.drbLogicalChannelConfig.prioritisedBitRate, row.bitRate);
    EXPECT_LIT(r.drbLogicalChannelConfig.bucketSizeDuration, row.bucket);
    EXPECT_EQ(r.drbLogicalChannelConfig.logicalChannelGroup, row.group);
    // Comparing with the row in both directions also catches a flag that is set although its
    // sub-record did not complete.
    EXPECT_EQ(r.drbRlcUmConfigPresent, row.um);
    EXPECT_EQ(r.drbPdcpUmConfigPresent, row.um);
    EXPECT_EQ(r.drbRlcAmConfigPresent, row.am);
    EXPECT_EQ(r.drbPdcpAmConfigPresent, row.am);
    if (row.um) {
      EXPECT_LIT(r.drbRlcUmConfig.uplinkSnFieldLength, "10");
      EXPECT_LIT(r.drbRlcUmConfig.downlinkSnFieldLength, "10");
      EXPECT_LIT(r.drbRlcUmConfig.tReordering, "5");
      // The direction is not a stored setting: the reader supplies "both" itself, which is why the
      // round-trip test has to copy it across before comparing.
      EXPECT_LIT(r.drbRlcUmConfig.rlcDirection, "both");
      EXPECT_LIT(r.drbPdcpUmConfig.discardTimer, row.discard);
      EXPECT_LIT(r.drbPdcpUmConfig.pdcpSnSize, "12");
    } else {
      // The required container is absent: its fill says so, the read goes on.
      EXPECT_TRUE(hasLine("localFillDrbQCI" + std::to_string(row.qci) + "ConfigdrbRlcUmConfig|FAILED to read  from datastore"));
      // The PDCP fill reads its rlc-mode object before any leaf: no discard timer either.
      EXPECT_EQ(static_cast<int>(r.drbPdcpUmConfig.discardTimer), 0);
    }
    // The mirror of the UM branch: for QCI 4, 5, 6, 8 and 9 the AM values come from defaults, and
    // for the rest the AM fill reports its absent container while the read still succeeds.
    if (row.am) {
      EXPECT_LIT(r.drbRlcAmConfig.tPollRetransmit, "80");
      EXPECT_LIT(r.drbRlcAmConfig.pollPdu, "16");
      EXPECT_LIT(r.drbRlcAmConfig.pollByte, "infinity");
      EXPECT_LIT(r.drbRlcAmConfig.maxRetxThreshold, "32");
      EXPECT_LIT(r.drbRlcAmConfig.tReordering, "35");
      EXPECT_LIT(r.drbRlcAmConfig.tStatusProhibit, "25");
      EXPECT_LIT(r.drbRlcAmConfig.rlcDirection, "both");
      EXPECT_LIT(r.drbPdcpAmConfig.discardTimer, row.discard);
      EXPECT_FALSE(r.drbPdcpAmConfig.statusReportRequired);
    } else {
      EXPECT_TRUE(hasLine("localFillDrbQCI" + std::to_string(row.qci) + "ConfigdrbRlcAmConfig|FAILED to read  from datastore"));
      EXPECT_EQ(static_cast<int>(r.drbPdcpAmConfig.discardTimer), 0);
    }
  }
}

// Every bearer reader clears the caller's record with the common memory fill, whose entry
// and exit lines (debug, FRM_CMN) name the record and its size.
TEST_F(UeSpecificConfig, EveryQciClearsItsRecordWithTheCommonMemoryFill) {
  // The entry and exit lines are debug level, so this component has to be enabled at that level
  // before the first read.
  log_.enable(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG);
  for (unsigned q = 1; q <= 9; ++q) {
    SCOPED_TRACE("QCI " + std::to_string(q));
    Drb r{};
    // Clearing the log for each QCI makes the count below cover a single read.
    log_.clear();
    ASSERT_EQ(kDrbs[q - 1].get(r, nullptr), RESULT_SUCCESS);
    char enter[96];
    // The expected text holds the real address and size of r. The size matters as well as the
    // address, because a struct and its first member start at the same address and only the size
    // tells a fill of the whole record from a fill of that member.
    std::snprintf(enter, sizeof enter, "|cmnMemSet|mem = %p, value = 0, size = %zu", static_cast<void*>(&r), sizeof r);
    EXPECT_EQ(log_.count(enter), 1) << enter;
    // These traces carry P in place of the address, so the entry line can be compared as fixed
    // text.
    const std::vector<std::string> traces = log_.traces("FRM_CMN  ");
    const std::string entry = "ENTER cmnMemSet mem = P, value = 0, size = " + std::to_string(sizeof r);
    const auto at = std::find(traces.begin(), traces.end(), entry);
    // Both assertions must come before the dereference below: the entry has to be found and must
    // not be the last trace. The exit line is then expected directly behind it, with no other
    // trace of this component in between.
    ASSERT_NE(at, traces.end());
    ASSERT_NE(at + 1, traces.end());
    EXPECT_EQ(*(at + 1), "EXIT cmnMemSet void");
  }
}

TEST_F(UeSpecificConfig, EveryQciReadsTheFullFixture) {
  loadFixture();
  for (unsigned q = 1; q <= 9; ++q) {
    SCOPED_TRACE("QCI " + std::to_string(q));
    Drb r{};
    ASSERT_EQ(facadeGet(q, r), RESULT_SUCCESS);
    // Priority is the value that differs per bearer in the fixture: QCI 1 reads 7 and QCI 9 reads
    // 15. The other values checked here are the same for all nine, so priority is what reveals a
    // reader using another bearer's path.
    EXPECT_EQ(r.drbLogicalChannelConfig.priority, 6 + q);
    EXPECT_LIT(r.drbLogicalChannelConfig.prioritisedBitRate, "64");
    EXPECT_LIT(r.drbLogicalChannelConfig.bucketSizeDuration, "500");
    EXPECT_EQ(r.drbLogicalChannelConfig.logicalChannelGroup, 1);
    // UM and AM do not exclude each other: with both containers stored, all four sub-records are
    // present at once, unlike in the empty datastore.
    ASSERT_TRUE(r.drbRlcUmConfigPresent && r.drbRlcAmConfigPresent && r.drbPdcpUmConfigPresent && r.drbPdcpAmConfigPresent);
    EXPECT_LIT(r.drbRlcUmConfig.uplinkSnFieldLength, "5");
    EXPECT_LIT(r.drbRlcUmConfig.tReordering, "50");
    EXPECT_LIT(r.drbRlcAmConfig.tPollRetransmit, "40");
    EXPECT_LIT(r.drbRlcAmConfig.maxRetxThreshold, "16");
    EXPECT_LIT(r.drbRlcAmConfig.tStatusProhibit, "60");
    // The UM and AM timers agree because both sub-records read the one "discard-timer" leaf
    // directly under pdcp-config.
    EXPECT_LIT(r.drbPdcpUmConfig.discardTimer, "300");
    EXPECT_LIT(r.drbPdcpAmConfig.discardTimer, "300");
    EXPECT_LIT(r.drbPdcpUmConfig.pdcpSnSize, "7");
    EXPECT_TRUE(r.drbPdcpAmConfig.statusReportRequired);
  }
}

// Bad stored values: a flagged sub-record only loses its flag, the logical channel fails
// the read; numbers never wrap.
TEST_F(UeSpecificConfig, BadValuesDropTheirSubRecordOrFailTheRead) {
  struct Case {
    const char* what;
    // Must begin with the text that bearer() builds, since the loop reads the QCI digit from a
    // fixed position in it.
    std::string path;
    const char* leaf;
    const char* value;
    GBL::CmnResult result;
    // A pointer to a data member, so one loop can check a different flag for each case through
    // r.*c.flag.
    bool Drb::*flag;  // the flag that drops (null: none)
    const char* line;
  };
  // The first three cases sit in the logical channel and fail the whole read; the last three hit a
  // flagged sub-record and the read succeeds. Cut to 8 bits, 300 would turn into 44 and -1 into
  // 255, both believable values, so they have to be refused instead. The log is not cleared
  // between cases, which works because every expected line is different.
  const Case cases[] = {
      {"priority beyond 8 bits", bearer(9), "priority", "300", RESULT_FAILURE, nullptr,
       "localFillDrbQCI9ConfigdrbLogicalChannelConfig|Value 300 of priority does not fit its 8-bit field"},
      {"negative group", bearer(9), "logical-channel-group", "-1", RESULT_FAILURE, nullptr,
       "localFillDrbQCI9ConfigdrbLogicalChannelConfig|FAILED to get logical-channel-group from keyset"},
      {"bucket no literal", bearer(9), "bucket-size-duration", "200", RESULT_FAILURE, nullptr,
       "localFillDrbQCI9ConfigdrbLogicalChannelConfig|FAILED to convert 200 from distributed datastore into a valid enum value"},
      {"sn size no literal", bearer(9) + "/pdcp-config/rlc-mode-um", "pdcp-sn-size", "15", RESULT_SUCCESS,
       &Drb::drbPdcpUmConfigPresent,
       "localFillDrbQCI9ConfigdrbPdcpUmConfig|FAILED to convert 15 from distributed datastore into a valid enum value"},
      {"status not a truth value", bearer(9) + "/pdcp-config/rlc-mode-am", "status-report-required", "yes",
       RESULT_SUCCESS, &Drb::drbPdcpAmConfigPresent,
       "localFillDrbQCI9ConfigdrbPdcpAmConfig|FAILED to get status-report-required from keyset"},
      {"poll retransmit no literal", bearer(3) + "/rlc-config/am", "t-poll-retransmit", "47", RESULT_SUCCESS,
       &Drb::drbRlcAmConfigPresent,
       "localFillDrbQCI3ConfigdrbRlcAmConfig|FAILED to convert 47 from distributed datastore into a valid enum value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order is needed: the flush removes the previous case's bad value, the fixture supplies
    // good values everywhere, and the seed then overrides a single leaf. Seeding before the load
    // would let the fixture overwrite it.
    raw_->flush();
    loadFixture();
    seed(c.path, {{c.leaf, c.value}});
    // Takes the character right behind the prefix, so '9' - '0' gives 9. This works for one-digit
    // QCIs only.
    const unsigned qci = static_cast<unsigned>(c.path[std::strlen("/enb/bearer-configs/drb-qci-")] - '0');
    Drb r{};
    // The direct reader is used because a facade copy from an earlier case would outlive the
    // reseed until a notice arrived.
    EXPECT_EQ(kDrbs[qci - 1].get(r, nullptr), c.result);
    if (c.flag != nullptr) {
      EXPECT_FALSE(r.*c.flag);
      EXPECT_TRUE(r.drbRlcUmConfigPresent || c.flag == &Drb::drbRlcUmConfigPresent);  // the others still read
    }
    EXPECT_TRUE(hasLine(c.line)) << c.line;
  }
}

// Every QCI's writer: what it writes reads back; a sub-record whose flag is 0 is not written.
TEST_F(UeSpecificConfig, EveryBearerWriterRoundTrips) {
  for (unsigned q = 1; q <= 9; ++q) {
    SCOPED_TRACE("QCI " + std::to_string(q));
    raw_->flush();
    Drb w{};
    // Plain numbers are enough here, as the round trip compares enum values and not their texts.
    // Priority takes the QCI number so that each bearer stores something of its own.
    w.drbLogicalChannelConfig = {static_cast<std::uint8_t>(q), static_cast<GBL::DsOrvantaEnb_prioritised_bit_rate_e>(3),
                                 static_cast<GBL::DsOrvantaEnb_bucket_size_duration_e>(4), 2};
    // lit turns the literal's text into its number, and the outer cast makes that number the
    // field's enum type again.
    w.drbRlcAmConfig.tPollRetransmit = static_cast<GBL::DsOrvantaEnb_t_poll_retransmit_e>(lit<GBL::DsOrvantaEnb_t_poll_retransmit_e>("200"));
    w.drbRlcAmConfig.pollPdu = static_cast<GBL::DsOrvantaEnb_poll_pdu_e>(lit<GBL::DsOrvantaEnb_poll_pdu_e>("64"));
    w.drbRlcAmConfig.pollByte = static_cast<GBL::DsOrvantaEnb_poll_byte_e>(lit<GBL::DsOrvantaEnb_poll_byte_e>("3000"));
    w.drbRlcAmConfig.maxRetxThreshold = static_cast<GBL::DsOrvantaEnb_max_retx_threshold_e>(lit<GBL::DsOrvantaEnb_max_retx_threshold_e>("2"));
    w.drbRlcAmConfig.tReordering = static_cast<GBL::DsOrvantaLteTypes_t_reordering_e>(lit<GBL::DsOrvantaLteTypes_t_reordering_e>("200"));
    w.drbRlcAmConfig.tStatusProhibit = static_cast<GBL::DsOrvantaEnb_t_status_prohibit_e>(lit<GBL::DsOrvantaEnb_t_status_prohibit_e>("500"));
    // Only the AM flags are set; the UM flags stay false from the value initialisation of w, which
    // the two empty-container checks below depend on.
    w.drbRlcAmConfigPresent = true;
    w.drbPdcpAmConfig = {static_cast<GBL::DsOrvantaEnb_discard_timer_e>(lit<GBL::DsOrvantaEnb_discard_timer_e>("1500")), true};
    w.drbPdcpAmConfigPresent = true;
    ASSERT_EQ(kDrbs[q - 1].set(w, nullptr), RESULT_SUCCESS);
    EXPECT_TRUE(stored(bearer(q) + "/rlc-config/um").empty());  // flag 0: not written
    EXPECT_TRUE(stored(bearer(q) + "/pdcp-config/rlc-mode-um").empty());
    // The timer is stored in pdcp-config itself and not under rlc-mode-am, which is how the two
    // PDCP sub-records come to share it.
    EXPECT_EQ(stored(bearer(q) + "/pdcp-config")["discard-timer"], "1500");
    Drb r{};
    ASSERT_EQ(kDrbs[q - 1].get(r, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(r.drbLogicalChannelConfig.priority, q);
    EXPECT_EQ(r.drbLogicalChannelConfig.prioritisedBitRate, w.drbLogicalChannelConfig.prioritisedBitRate);
    EXPECT_EQ(r.drbLogicalChannelConfig.bucketSizeDuration, w.drbLogicalChannelConfig.bucketSizeDuration);
    EXPECT_EQ(r.drbLogicalChannelConfig.logicalChannelGroup, 2);
    ASSERT_TRUE(r.drbRlcAmConfigPresent && r.drbPdcpAmConfigPresent);
    // w still holds 0 here while the reader fills in its own value, so the byte comparison below
    // needs the copy. That comparison covers padding too and relies on both records having started
    // out zeroed.
    w.drbRlcAmConfig.rlcDirection = r.drbRlcAmConfig.rlcDirection;  // fixed, never written
    EXPECT_EQ(std::memcmp(&r.drbRlcAmConfig, &w.drbRlcAmConfig, sizeof r.drbRlcAmConfig), 0);
    EXPECT_EQ(r.drbPdcpAmConfig.discardTimer, w.drbPdcpAmConfig.discardTimer);
    EXPECT_TRUE(r.drbPdcpAmConfig.statusReportRequired);
    // Now the UM side as well: both PDCP sub-records share "discard-timer", AM written last.
    w.drbRlcUmConfig = {static_cast<GBL::DsOrvantaLteTypes_sn_field_length_e>(1),
                        static_cast<GBL::DsOrvantaLteTypes_sn_field_length_e>(2),
                        static_cast<GBL::DsOrvantaLteTypes_t_reordering_e>(lit<GBL::DsOrvantaLteTypes_t_reordering_e>("100")),
                        {}};
    w.drbRlcUmConfigPresent = true;
    // The UM timer is set to value 0 on purpose to differ from the AM timer "1500"; only one of
    // them can survive in the shared leaf.
    w.drbPdcpUmConfig = {static_cast<GBL::DsOrvantaEnb_discard_timer_e>(0), static_cast<GBL::DsOrvantaEnb_pdcp_sn_size_e>(1)};
    w.drbPdcpUmConfigPresent = true;
    ASSERT_EQ(kDrbs[q - 1].set(w, nullptr), RESULT_SUCCESS);
    ASSERT_EQ(kDrbs[q - 1].get(r, nullptr), RESULT_SUCCESS);
    ASSERT_TRUE(r.drbRlcUmConfigPresent && r.drbPdcpUmConfigPresent);
    EXPECT_EQ(r.drbRlcUmConfig.uplinkSnFieldLength, w.drbRlcUmConfig.uplinkSnFieldLength);
    EXPECT_EQ(r.drbRlcUmConfig.downlinkSnFieldLength, w.drbRlcUmConfig.downlinkSnFieldLength);
    EXPECT_EQ(r.drbRlcUmConfig.tReordering, w.drbRlcUmConfig.tReordering);
    EXPECT_EQ(r.drbPdcpUmConfig.pdcpSnSize, w.drbPdcpUmConfig.pdcpSnSize);
    // The expected value is the AM one: the writer stores 0's literal for UM first and then "1500"
    // for AM over it, so UM reads back "1500".
    EXPECT_EQ(r.drbPdcpUmConfig.discardTimer, w.drbPdcpAmConfig.discardTimer);
  }
}

TEST_F(UeSpecificConfig, AnOutOfRangeEnumerationWritesNothing) {
  Drb w{};
  // Only this field is bad; the priority in the same container is a valid 0. The container must
  // still stay empty, so a failed conversion may not leave a half-written record behind.
  w.drbLogicalChannelConfig.prioritisedBitRate = static_cast<GBL::DsOrvantaEnb_prioritised_bit_rate_e>(99);
  EXPECT_EQ(distributed_UeSpecificConfigSetDrbQCI5Config(w, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(stored(bearer(5)).empty());
  EXPECT_TRUE(hasLine("localUpdateDrbLogicalChannelConfig|FAILED to convert enum to string"));
}

// SRB1 and SRB2 without any container: the default SRB configuration of the radio standard
// (RLC AM: 45 ms, infinity, infinity, 4, 35 ms, 0 ms; logical channel: priority 1 and 3,
// infinity, not applicable, group 0).
TEST_F(UeSpecificConfig, SrbsReadTheDefaultSrbConfigurationAndTheFixture) {
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config s1{};
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config s2{};
  ASSERT_EQ(ue().getSrb1Config(s1, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(ue().getSrb2Config(s2, nullptr), RESULT_SUCCESS);
  // Both SRBs use the same RLC AM record type and share these defaults; they differ only in
  // priority, which is checked separately.
  for (const auto* am : {&s1.srb1RlcAmConfig, &s2.srb2RlcAmConfig}) {
    EXPECT_LIT(am->tPollRetransmit, "45");
    EXPECT_LIT(am->pollPdu, "infinity");
    EXPECT_LIT(am->pollByte, "infinity");
    EXPECT_LIT(am->maxRetxThreshold, "4");
    EXPECT_LIT(am->tReordering, "35");
    EXPECT_LIT(am->tStatusProhibit, "0");
  }
  EXPECT_EQ(s1.srb1LogicalChannelConfig.priority, 1);
  EXPECT_EQ(s2.srb2LogicalChannelConfig.priority, 3);
  for (const auto* lc : {&s1.srb1LogicalChannelConfig, &s2.srb2LogicalChannelConfig}) {
    EXPECT_LIT(lc->prioritisedBitRate, "infinity");
    EXPECT_LIT(lc->bucketSizeDuration, "not-applicable");
    EXPECT_EQ(lc->logicalChannelGroup, 0);
  }
  loadFixture();
  // The facade calls above may have left cached copies of the defaults and no notice was
  // delivered, so the fixture values are read directly.
  ASSERT_EQ(distributed_UeSpecificConfigGetSrb1Config(s1, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(distributed_UeSpecificConfigGetSrb2Config(s2, nullptr), RESULT_SUCCESS);
  // The fixture gives SRB1 and SRB2 different values, "60" against "80" and priority 2 against 4,
  // so a mix-up of the two containers would show.
  EXPECT_LIT(s1.srb1RlcAmConfig.tPollRetransmit, "60");
  EXPECT_LIT(s2.srb2RlcAmConfig.tPollRetransmit, "80");
  EXPECT_EQ(s1.srb1LogicalChannelConfig.priority, 2);
  EXPECT_EQ(s2.srb2LogicalChannelConfig.priority, 4);
  // Round trip through the writers into another namespace.
  ASSERT_EQ(distributed_UeSpecificConfigSetSrb1Config(s1, "other"), RESULT_SUCCESS);
  ASSERT_EQ(distributed_UeSpecificConfigSetSrb2Config(s2, "other"), RESULT_SUCCESS);
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config b1{};
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config b2{};
  // Success alone would prove little, since missing containers also read successfully with
  // priorities 1 and 3. Getting 2 and 4 shows that the writers reached this namespace.
  ASSERT_EQ(distributed_UeSpecificConfigGetSrb1Config(b1, "other"), RESULT_SUCCESS);
  ASSERT_EQ(distributed_UeSpecificConfigGetSrb2Config(b2, "other"), RESULT_SUCCESS);
  EXPECT_EQ(std::memcmp(&b1.srb1RlcAmConfig, &s1.srb1RlcAmConfig, sizeof b1.srb1RlcAmConfig), 0);
  EXPECT_EQ(b1.srb1LogicalChannelConfig.priority, 2);
  EXPECT_EQ(b2.srb2LogicalChannelConfig.priority, 4);
  EXPECT_EQ(b2.srb2LogicalChannelConfig.bucketSizeDuration, s2.srb2LogicalChannelConfig.bucketSizeDuration);
}

TEST_F(UeSpecificConfig, EgtpEntriesAreKeyedByTheirType) {
  using Egtp = GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig;
  const auto am = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(0);
  const auto um = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(1);
  // The enumeration has values 0 and 1 here, so 2 has no key text to build a path from.
  const auto bad = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(2);
  Egtp r{};
  EXPECT_EQ(ue().getEgtpConfig(r, am, nullptr), RESULT_FAILURE);  // required: nothing stored
  loadFixture();
  // The same key failed through the facade a moment ago and no notice came in between, so a failed
  // read must not be kept as a cached answer.
  ASSERT_EQ(ue().getEgtpConfig(r, am, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(r.egtpConfigType, am);
  EXPECT_EQ(r.deliveryOrder, 1);
  ASSERT_EQ(ue().getEgtpConfig(r, um, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(r.egtpConfigType, um);
  EXPECT_EQ(r.deliveryOrder, 0);
  // A type outside the enumeration addresses nothing and creates nothing.
  const auto keysBefore = raw_->keys("*").size();
  EXPECT_EQ(distributed_UeSpecificConfigGetEgtpConfig(r, bad, nullptr), RESULT_FAILURE);
  EXPECT_EQ(distributed_UeSpecificConfigSetEgtpConfig(r, bad, nullptr), RESULT_FAILURE);
  EXPECT_EQ(raw_->keys("*").size(), keysBefore);
  // Out of range and round trip.
  seed("/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbUm']", {{"delivery-order", "65537"}});
  // Cut to 16 bits, 65537 would become 1, a normal delivery order, so the range check must come
  // before the narrowing. The direct reader is needed because the facade still holds the earlier
  // drbUm copy.
  EXPECT_EQ(distributed_UeSpecificConfigGetEgtpConfig(r, um, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(hasLine("localFillEgtpConfigegtpConfig|Value 65537 of delivery-order does not fit its 16-bit field"));
  Egtp w{um, 7};
  ASSERT_EQ(distributed_UeSpecificConfigSetEgtpConfig(w, um, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(distributed_UeSpecificConfigGetEgtpConfig(r, um, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(r.deliveryOrder, 7);
  // A record of one type is not stored under the other's entry.
  Egtp other{am, 9};
  // The key argument picks the entry and the record carries its own type; the two must agree. The
  // refusal comes before anything is written, so the entry still reads 7 and not 9 afterwards.
  EXPECT_EQ(distributed_UeSpecificConfigSetEgtpConfig(other, um, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(hasLine("localUpdateEgtpConfig|egtp-config-type drbAm does not match the key drbUm of "
                      "/enb-internal/egtp/ue-egtp-config"));
  EXPECT_EQ(stored("/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbUm']")["egtp-config-type"], "drbUm");
  ASSERT_EQ(distributed_UeSpecificConfigGetEgtpConfig(r, um, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(r.deliveryOrder, 7);
}

// Caches: a hit costs no round trip; a notice for any container a bearer, SRB or eGTP
// record reads (the old fixed list had none of the bearer containers) drops that copy and
// leaves unrelated ones.
TEST_F(UeSpecificConfig, NoticesForBearerContainersDropTheCopiesThatReadThem) {
  loadFixture();
  // Gives the enum's number, or -1 when the read fails, so a failure cannot be mistaken for a
  // stored value in the comparisons below.
  auto qci = [](unsigned q) {
    Drb r{};
    return facadeGet(q, r) == RESULT_SUCCESS ? long{r.drbRlcAmConfig.tPollRetransmit} : -1;
  };
  auto srb1 = [] {
    GBL::_DsOrvantaEnb_Srb1Config_Srb1Config r{};
    return ue().getSrb1Config(r, nullptr) == RESULT_SUCCESS ? long{r.srb1LogicalChannelConfig.priority} : -1;
  };
  // These reads and the srb1() call below fill the copies, so they have to happen before the round
  // trips are counted.
  const long qci9 = qci(9), qci8 = qci(8);
  EXPECT_EQ(srb1(), 2);
  const auto before = roundTrips();
  EXPECT_EQ(qci(9), qci9);
  EXPECT_EQ(srb1(), 2);
  EXPECT_EQ(roundTrips(), before);
  EXPECT_TRUE(localGetDrbQCI9ConfigCache().subscribed());

  // All three containers change in the store without a notice. Values that stay old below
  // therefore come from a copy, and a new value proves that the notice dropped it.
  seed(bearer(9) + "/rlc-config/am", {{"t-poll-retransmit", "100"}});
  seed(bearer(8) + "/rlc-config/am", {{"t-poll-retransmit", "100"}});
  seed("/enb/bearer-configs/srb1", {{"priority", "6"}});
  lifecycle().deliver("/enb/bearer-configs/drb-qci-9/rlc-config/am");
  EXPECT_EQ(qci(9), lit<GBL::DsOrvantaEnb_t_poll_retransmit_e>("100"));
  EXPECT_EQ(qci(8), qci8);  // another bearer's container: kept
  EXPECT_EQ(srb1(), 2);
  // This path carries a module prefix and the earlier one does not; both forms have to match. A
  // notice for a parent also drops the copies that read containers below it.
  lifecycle().deliver("/orvanta-enb:enb/bearer-configs");  // the parent of all of them
  EXPECT_EQ(qci(8), lit<GBL::DsOrvantaEnb_t_poll_retransmit_e>("100"));
  EXPECT_EQ(srb1(), 6);
}

TEST_F(UeSpecificConfig, TheEgtpCacheKeepsACopyPerType) {
  loadFixture();
  using Egtp = GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig;
  const auto am = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(0);
  const auto um = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(1);
  Egtp a{}, u{};
  ASSERT_EQ(ue().getEgtpConfig(a, am, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(ue().getEgtpConfig(u, um, nullptr), RESULT_SUCCESS);
  const auto before = roundTrips();
  // Reading both types again in turn shows that there are two copies: with a single slot each read
  // would push out the other type and the round trips would grow.
  ASSERT_EQ(ue().getEgtpConfig(a, am, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(ue().getEgtpConfig(u, um, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(roundTrips(), before);
  EXPECT_EQ(a.deliveryOrder, 1);
  EXPECT_EQ(u.deliveryOrder, 0);
  seed("/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbAm']", {{"delivery-order", "3"}});
  // The notice names the list without a key, and that has to be enough to drop the copy of the
  // drbAm entry.
  lifecycle().deliver("/enb-internal/egtp/ue-egtp-config");
  ASSERT_EQ(ue().getEgtpConfig(a, am, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(a.deliveryOrder, 3);
}

// The measurement configuration of a cell: defaults over the default cells, the events'
// presence, a round trip, and each marked event on its own (storing one leaves the others).
using Meas = GBL::_DsOrvantaEnb_MeasConfig_MeasConfig;
TEST_F(UeSpecificConfig, MeasurementConfigurationReadsDefaultsAndRoundTrips) {
  Meas m{};
  EXPECT_EQ(ue().getMeasConfig(m, 1, nullptr), RESULT_FAILURE);  // the cell's rf is required
  ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
  ASSERT_EQ(distributed_UeSpecificConfigGetMeasConfig(m, 1, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(m.handoutEnabled);
  // The frequency and bandwidth belong to the cell passed as the second argument: cell 1 gives
  // 1575 and "100", while cell 2 in the full-fixture test gives 39150 and "50".
  EXPECT_EQ(m.objectConfigHandover.downlinkEarfcn, 1575u);
  EXPECT_TRUE(m.objectConfigHandover.presenceAntennaPort1);
  EXPECT_LIT(m.objectConfigHandover.dlBandwidth, "100");
  EXPECT_LIT(m.objectConfigHandover.neighCellConfig, "no-mbsfn-subrames");
  EXPECT_EQ(m.measConfigHandoverPermanent.maxReportCells, 8);
  EXPECT_LIT(m.measConfigHandoverPermanent.reportInterval, "min1");
  EXPECT_LIT(m.measConfigHandoverPermanent.reportAmount, "infinity");
  EXPECT_LIT(m.measConfigHandoverPermanent.reportQuantity, "same-as-trigger-quantity");
  EXPECT_TRUE(m.measConfigHandoverA3Present);  // optional container: its defaults
  EXPECT_LIT(m.measConfigHandoverA3.triggerQuantity, "rsrp");
  // Unlike A3, these members do not complete from defaults, so with nothing stored they are absent
  // and the read still succeeds.
  EXPECT_FALSE(m.measConfigHandoverA2Present || m.measConfigHandoverA5Present || m.objectConfigA4Present ||
               m.measConfigA4Present);

  m.handoutEnabled = true;
  m.measConfigHandoverPermanent.a3Offset = 7;
  m.measConfigHandoverPermanent.maxReportCells = 4;
  // A hysteresis of 300 does not fit in 8 bits, so getting it back unchanged shows that the field
  // is wider than one byte all the way through.
  m.measConfigHandoverA3 = {true, 300, static_cast<GBL::DsOrvantaLteUeMeasurements_trigger_quantity_e>(1)};
  m.measConfigHandoverA2.nonExistingLeafToMimicOptionalStruct = true;
  m.measConfigHandoverA2Present = true;
  // The marker's value and the presence flag are separate things: the flag decides whether the
  // member is written, and a marker stored as false still makes the member present on reading.
  m.measConfigA4.nonExistingLeafToMimicOptionalStruct = false;
  m.measConfigA4Present = true;
  ASSERT_EQ(distributed_UeSpecificConfigSetMeasConfig(m, 1, nullptr), RESULT_SUCCESS);
  Meas r{};
  ASSERT_EQ(distributed_UeSpecificConfigGetMeasConfig(r, 1, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(r.handoutEnabled);
  EXPECT_EQ(r.measConfigHandoverPermanent.a3Offset, 7);
  EXPECT_EQ(r.measConfigHandoverPermanent.maxReportCells, 4);
  EXPECT_TRUE(r.measConfigHandoverA3.enabled);
  EXPECT_EQ(r.measConfigHandoverA3.hysteresis, 300);
  EXPECT_EQ(r.measConfigHandoverA3.triggerQuantity, m.measConfigHandoverA3.triggerQuantity);
  // Each marked event has its own marker: A2 stays true although A4 was stored false.
  ASSERT_TRUE(r.measConfigHandoverA2Present && r.measConfigA4Present);
  EXPECT_TRUE(r.measConfigHandoverA2.nonExistingLeafToMimicOptionalStruct);
  EXPECT_FALSE(r.measConfigA4.nonExistingLeafToMimicOptionalStruct);
  EXPECT_LIT(r.measConfigA4.timeToTrigger, "0");
  EXPECT_LIT(r.measConfigHandoverA2.triggerQuantity, "rsrp");
  EXPECT_FALSE(r.measConfigHandoverA5Present || r.objectConfigA4Present);  // flag 0: not written
  // The markers live in each event's own container; one shared leaf at this level would make A2
  // and A4 overwrite each other.
  EXPECT_EQ(stored("/enb-internal").count("non-existing-leaf-to-mimic-optional-struct"), 0u);
  // A bad marker drops only its member.
  seed("/enb-internal/ue-measurements/a2-handover", {{"non-existing-leaf-to-mimic-optional-struct", "yes"}});
  ASSERT_EQ(distributed_UeSpecificConfigGetMeasConfig(r, 1, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(r.measConfigHandoverA2Present);
  EXPECT_TRUE(r.measConfigA4Present);
  // The a3-offset is signed (TS 36.331: -30..30): -2 is read as -2 and written back so.
  seed("/enb-internal/ue-measurements/config-handover-permanent", {{"a3-offset", "-2"}});
  ASSERT_EQ(distributed_UeSpecificConfigGetMeasConfig(r, 1, nullptr), RESULT_SUCCESS);
  // Handled as an unsigned 8-bit number, -2 would come back as 254, so both the reader and the
  // writer have to keep the sign.
  EXPECT_EQ(r.measConfigHandoverPermanent.a3Offset, -2);
  ASSERT_EQ(distributed_UeSpecificConfigSetMeasConfig(r, 1, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(stored("/enb-internal/ue-measurements/config-handover-permanent")["a3-offset"], "-2");
  // An a3-offset beyond 8 bits fails the read (never 44).
  seed("/enb-internal/ue-measurements/config-handover-permanent", {{"a3-offset", "300"}});
  EXPECT_EQ(distributed_UeSpecificConfigGetMeasConfig(r, 1, nullptr), RESULT_FAILURE);
}

TEST_F(UeSpecificConfig, AMeasurementNoticeDropsTheCellsMeasurementCopy) {
  ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
  Meas m{};
  // Fills the copy for cell 1 with the default hysteresis 0, which the stale read below depends
  // on.
  ASSERT_EQ(ue().getMeasConfig(m, 1, nullptr), RESULT_SUCCESS);
  const auto before = roundTrips();
  ASSERT_EQ(ue().getMeasConfig(m, 1, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(roundTrips(), before);
  seed("/enb-internal/ue-measurements/a3-handover", {{"hysteresis", "9"}});
  lifecycle().deliver("/enb/bearer-configs");  // unrelated: kept
  ASSERT_EQ(ue().getMeasConfig(m, 1, nullptr), RESULT_SUCCESS);
  // The store already holds 9, so 0 shows that the copy survived the unrelated notice.
  EXPECT_EQ(m.measConfigHandoverA3.hysteresis, 0);
  // A notice for a single event container drops the whole measurement copy of the cell, as the
  // record is read and kept as one piece.
  lifecycle().deliver("/orvanta-enb-internal:enb-internal/ue-measurements/a3-handover");
  ASSERT_EQ(ue().getMeasConfig(m, 1, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(m.measConfigHandoverA3.hysteresis, 9);
}

TEST_F(UeSpecificConfig, MeasurementConfigurationReadsTheFullFixture) {
  ASSERT_TRUE(dsfixture::loadDefaultCells("test"));
  // The fixture goes on top of the default cells, which provide the rf data that the measurement
  // read requires.
  loadFixture();
  Meas m{};
  ASSERT_EQ(ue().getMeasConfig(m, 2, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(m.objectConfigHandover.downlinkEarfcn, 39150u);  // the TDD cell's own
  EXPECT_LIT(m.objectConfigHandover.dlBandwidth, "50");
  EXPECT_LIT(m.objectConfigHandover.neighCellConfig, "same-mbsfn-subrame-alloc");
  EXPECT_EQ(m.measConfigHandoverPermanent.a3Offset, 3);
  EXPECT_LIT(m.measConfigHandoverPermanent.reportInterval, "ms480");
  EXPECT_LIT(m.measConfigHandoverA3.triggerQuantity, "rsrq");
  EXPECT_TRUE(m.measConfigHandoverA2Present && m.measConfigHandoverA3Present && m.measConfigHandoverA5Present &&
              m.objectConfigA4Present && m.measConfigA4Present);
  // 42000 is above 32767, so a signed 16-bit field would turn it into -23536.
  EXPECT_EQ(m.objectConfigA4.carrierFreq, 42000);
  EXPECT_LIT(m.objectConfigA4.allowedMeasBandwidth, "6");
}

}  // namespace
