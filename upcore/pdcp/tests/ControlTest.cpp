// PDCP control procedures driven by the payloads cellcore packs; confirms checked byte for byte.

#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/tests/PdcpFixture.h"
#include "upcore/testing/HeapBytes.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <new>

// The ROHC library makes its instances with the non-throwing new: a test arms gFailNothrowNew
// with n to make the n-th such allocation from then on fail, as when memory runs out.
namespace {
std::atomic<int> gFailNothrowNew{0};
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gFailNothrowNew.load() > 0 && gFailNothrowNew.fetch_sub(1) == 1) return nullptr;
  return ::operator new(size);
}

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::reconfReq;
using upcoretest::Security;
using upcoretest::setupEntry;
using upcoretest::setupReq;

class ControlTest : public PdcpFixture {
 protected:
  Bytes setup(std::uint16_t ue, const std::vector<Bytes>& entries) {
    auto p = setupReq(ue, entries);
    fn_pdcpSetupReqProc(p.data(), p.size());
    return lastPosted(PdcpSetupCnf);
  }
  Bytes reconf(const Bytes& p) {
    fn_pdcpReconfReqProc(p.data(), p.size());
    return lastPosted(PdcpReconfCnf);
  }
};

TEST_F(ControlTest, SetupOfTwoSrbsConfirmsSuccess) {
  Bytes cnf = setup(3, {setupEntry(0, 1, 0, 5), setupEntry(0, 2, 0, 3)});
  Bytes expected(27, 0);
  expected[1] = 3;
  EXPECT_EQ(cnf, expected);
  EXPECT_TRUE(fn_isCallEstablished(3));
  EXPECT_EQ(ue(3).srb[0].sn.Maximum_PDCP_SN, 31);
  EXPECT_EQ(ue(3).srb[1].sn.maxHfn, 0x7FFFFFFu);
  EXPECT_TRUE(pst_ShmRlcMem[3].srb[1].inUse);
  EXPECT_EQ(ue(3).srb[0].discardTimer, 5u) << "each entry's discard code, not its SN size (1)";
  EXPECT_EQ(ue(3).srb[1].discardTimer, 3u);
}

TEST_F(ControlTest, SetupWithADrbEntryFailsAndReleasesTheUe) {
  Bytes cnf = setup(4, {setupEntry(0, 1, 0), setupEntry(1, 2, 0)});
  Bytes expected = {0, 4, 1, 0, 2, 0, 0, 0, 2};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
  EXPECT_TRUE(lines_.has("CPDCP Setup Should be SRB TYPE !!!"));
  EXPECT_FALSE(fn_isCallEstablished(4));
  EXPECT_FALSE(pst_ShmRlcMem[4].inUse) << "the RLC SRB of that entry was tried, then everything released";
}

TEST_F(ControlTest, SetupOfAnSrbOutOfRangeFailsWithItsLines) {
  Bytes cnf = setup(5, {setupEntry(0, 1, 0), setupEntry(0, 3, 0)});
  EXPECT_EQ(cnf[2], 2) << "the PDCP and the RLC failure of SRB 3";
  EXPECT_EQ(cnf[4], 3);
  EXPECT_EQ(lines_.count("CPDCP RB DB Assigning Failure "), 1u);
  EXPECT_EQ(lines_.count("CPDCP Setup SRB Configuration Failure !!!"), 1u);
  EXPECT_FALSE(fn_isCallEstablished(5));
}

TEST_F(ControlTest, SetupForIndex64FailsEveryEntryWithCause1) {
  Bytes cnf = setup(64, {setupEntry(0, 1, 0), setupEntry(0, 2, 0)});
  Bytes expected = {0, 64, 2, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
  EXPECT_TRUE(lines_.has("CPDCP UE DB Assigning Failure UEID = 64 \n"));
  EXPECT_TRUE(lines_.has(" fn_AllocateUeDbInfo : RBID Out Of Range Call ID= 64\n"));
  lines_.clear();
  EXPECT_FALSE(fn_isCallEstablished(64));
  EXPECT_EQ(lines_.all(), std::vector<std::string>{" RBID Out Of Range Call ID=  64\n"});
}

// RLC's bearer of SRB 1 is taken while its UE entry is free: that entry fails with the RLC
// set-up cause (PDCP's part of it succeeded, its cause 0 would read as success).
TEST_F(ControlTest, ASetupWhoseRlcSrbIsTakenFailsThatEntryWithTheRlcCause) {
  pst_ShmRlcMem[8].srb[0].inUse = true;
  Bytes cnf = setup(8, {setupEntry(0, 1, 0), setupEntry(0, 2, 0)});
  pst_ShmRlcMem[8].srb[0].inUse = false;
  Bytes expected = {0, 8, 1, 0, 1, 0, 0, 0, 8};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
  EXPECT_EQ(lines_.count("Rlc  Setup SRB Configuration Failure !!!"), 1u);
  EXPECT_FALSE(fn_isCallEstablished(8));
}

// RLC's entry of the index is taken while PDCP's is free: every entry fails with the RLC set-up
// cause (a cause of 0 would read as success), also the one a request without entries counts.
TEST_F(ControlTest, ASetupWhoseRlcUeEntryIsRefusedFailsItsEntriesWithTheRlcCause) {
  struct Case {
    std::vector<Bytes> entries;
    Bytes confirmed;  // count, then the carried entries
  };
  const Case cases[] = {
      {{setupEntry(0, 1, 0), setupEntry(0, 2, 0)}, {2, 0, 1, 0, 0, 0, 8, 0, 2, 0, 0, 0, 8}},
      {{}, {1, 0, 0, 0, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.size());
    pst_ShmRlcMem[7].inUse = true;
    lines_.clear();
    Bytes cnf = setup(7, c.entries);
    Bytes expected(27, 0);  // the UE index, then the confirmed part, the rest zero
    expected[1] = 7;
    std::copy(c.confirmed.begin(), c.confirmed.end(), expected.begin() + 2);
    EXPECT_EQ(cnf, expected);
    EXPECT_EQ(lines_.count("Rlc  Setup SRB Configuration Failure !!!"), 1u);
    EXPECT_FALSE(fn_isCallEstablished(7));
    pst_ShmRlcMem[7].inUse = false;
  }
}

TEST_F(ControlTest, SetupForAnIndexInUseClearsTheStaleContext) {
  setUpUe(6);
  Bytes cnf = setup(6, {setupEntry(0, 1, 0)});
  EXPECT_EQ(cnf[2], 1);
  EXPECT_EQ(cnf[8], 5);
  EXPECT_TRUE(lines_.has("PdcpSetupReq for UE 6 in use: its stale context is released\n"));
  EXPECT_TRUE(lines_.has("CPDCP UE DB Assigning Failure UEID = 6 \n"));
  EXPECT_FALSE(fn_isCallEstablished(6));
}

TEST_F(ControlTest, ReconfigurationCarriesFourEntriesAndCountsAll) {
  setUpUe(2);
  std::vector<BearerConf> adds;
  for (std::uint8_t rb : {0, 11, 12, 13, 14, 15}) {
    BearerConf c;
    c.rbId = rb;
    adds.push_back(c);
  }
  Bytes cnf = reconf(reconfReq(2, {}, adds));
  EXPECT_EQ(cnf[2], 12) << "PDCP and RLC failures of six entries";
  EXPECT_EQ(cnf[3], 1);
  EXPECT_EQ(cnf[4], 0);
  EXPECT_EQ(cnf[8], 2);
  EXPECT_EQ(cnf[9], 1);
  EXPECT_EQ(cnf[14], 8) << "then the RLC failure of the same entry";
  EXPECT_EQ(lines_.count("CPDCP Setup DRB Configuration Failure !!!"), 6u) << "each add PDCP refuses";
  EXPECT_TRUE(fn_isCallEstablished(2)) << "a failed reconfiguration keeps the UE";
}

TEST_F(ControlTest, ListLinesNameEveryEntryAlsoForAnUnknownUe) {
  BearerConf add, change;
  add.rbId = 3;
  change.rbId = 4;
  pdcpLogLevel = 2;
  Bytes cnf = reconf(reconfReq(13, {}, {add}, {change}, {{1, 5}}));
  pdcpLogLevel = 0;
  EXPECT_EQ(cnf[2], 3) << "every entry fails for a UE not in use";
  EXPECT_EQ(cnf[3], 1) << "the add's type first";
  EXPECT_EQ(cnf[4], 3) << "then its bearer";
  EXPECT_EQ(Bytes(cnf.begin() + 9, cnf.begin() + 11), (Bytes{1, 4})) << "the reconfiguration's type and bearer";
  EXPECT_EQ(Bytes(cnf.begin() + 15, cnf.begin() + 17), (Bytes{1, 5})) << "the release's type and bearer";
  for (const char* line : {"Number Of ADD RB = 1\n", "Add RB Id = 3 RB_TYPE = 1\n", "Number Of Reconf RB = 1\n",
                           "Reconf RB Id = 4 RB_TYPE = 1\n", "Number Of Release RB = 1\n", "Release RB Id = 5\n",
                           "CPDCP Reconf UE DB Assigning Failure UE ID = 13 \n"}) {
    EXPECT_EQ(lines_.count(line), 1u) << line;
  }
}

TEST_F(ControlTest, DrbSnParametersByModeAndSizeCode) {
  setUpUe(1);
  BearerConf um7;
  um7.rbId = 1;
  um7.rlcMode = 1;
  um7.snSizeCode = 0;
  um7.statusReport = 1;
  um7.qci = 1;
  um7.rlcParam = 0;
  BearerConf am;
  am.rbId = 2;
  am.statusReport = 1;
  am.qci = 8;
  Bytes cnf = reconf(reconfReq(1, {}, {um7, am}));
  EXPECT_EQ(cnf[2], 0);
  const auto& d1 = drb(1, 1);
  EXPECT_EQ(d1.snLengthCode, 1u);
  EXPECT_EQ(d1.sn.Maximum_PDCP_SN, 127);
  EXPECT_EQ(d1.Last_Submitted_PDCP_RX_SN, 127);
  EXPECT_FALSE(d1.statusReportRequired);
  EXPECT_EQ(pst_ShmRlcMem[1].drb[0].snBits, 5);
  const auto& d2 = drb(1, 2);
  EXPECT_EQ(d2.snLengthCode, 2u);
  EXPECT_EQ(d2.sn.maxHfn, 0xFFFFFu);
  EXPECT_TRUE(d2.statusReportRequired);
}

// A DRB reconfiguration restarts the sequence state in every case; an RLC mode or SN-size
// code outside the table keeps the SN length, maximum SN and HFN it had.
TEST_F(ControlTest, DrbReconfigurationRestartsTheSequenceStateWhateverTheMode) {
  setUpUe(1);
  BearerConf am;
  am.rbId = 2;
  am.qci = 8;
  ASSERT_EQ(reconf(reconfReq(1, {}, {am}))[2], 0);
  auto& d = drb(1, 2);
  d.sn.Next_PDCP_TX_SN = 17;
  d.sn.Next_PDCP_RX_SN = 9;
  d.sn.TX_HFN = 3;
  d.sn.RX_HFN = 4;
  BearerConf odd = am;
  odd.rlcMode = 2;
  reconf(reconfReq(1, {}, {}, {odd}));
  EXPECT_EQ(d.sn.Next_PDCP_TX_SN, 0);
  EXPECT_EQ(d.sn.Next_PDCP_RX_SN, 0);
  EXPECT_EQ(d.sn.TX_HFN, 0u);
  EXPECT_EQ(d.sn.RX_HFN, 0u);
  EXPECT_EQ(d.sn.Maximum_PDCP_SN, 4095);
  EXPECT_EQ(d.sn.maxHfn, 0xFFFFFu);
  EXPECT_EQ(d.snLengthCode, 2u);
  // The status report follows each reconfiguration's own flag.
  for (std::uint8_t flag : {1, 0}) {
    BearerConf again = am;
    again.statusReport = flag;
    ASSERT_EQ(reconf(reconfReq(1, {}, {}, {again}))[2], 0);
    EXPECT_EQ(d.statusReportRequired, flag == 1) << int(flag);
  }
}

TEST_F(ControlTest, UndefinedAlgorithmWordsAreRefused) {
  setUpUe(9);
  Security s;
  s.integrity = true;
  s.integrityAlgorithm = 3;
  s.kRrcInt = key(1);
  Bytes cnf = reconf(reconfReq(9, s, {}));
  Bytes expected = {0, 9, 1, 0, 0, 0, 0, 0, 2};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
  EXPECT_FALSE(ue(9).integrityConfigured);
  // EEA3's word, the neighbour of EEA2, is no cipher here either: nothing is installed.
  Security cipher3;
  cipher3.ciphering = true;
  cipher3.cipheringAlgorithm = 3;
  EXPECT_EQ(reconf(reconfReq(9, cipher3, {})), expected);
  EXPECT_FALSE(ue(9).cipheringConfigured);
  s.integrityAlgorithm = 2;
  s.ciphering = true;
  s.cipheringAlgorithm = 2;
  cnf = reconf(reconfReq(9, s, {}));
  EXPECT_EQ(cnf[2], 0);
  EXPECT_TRUE(ue(9).integrityConfigured);
  EXPECT_EQ(ue(9).ciphering.algorithm, 2u);
}

// The word of an algorithm the reconfiguration leaves out is not read: an undefined one there
// refuses nothing, and the algorithm given is installed.
TEST_F(ControlTest, AnAbsentAlgorithmsWordIsNotChecked) {
  setUpUe(9);
  Security integrityOnly;
  integrityOnly.integrity = true;
  integrityOnly.integrityAlgorithm = 2;
  integrityOnly.cipheringAlgorithm = 3;
  Security cipheringOnly;
  cipheringOnly.ciphering = true;
  cipheringOnly.cipheringAlgorithm = 2;
  cipheringOnly.integrityAlgorithm = 3;
  for (const Security& s : {integrityOnly, cipheringOnly}) {
    SCOPED_TRACE(s.integrity ? "integrity only" : "ciphering only");
    ue(9).integrityConfigured = ue(9).cipheringConfigured = false;
    EXPECT_EQ(reconf(reconfReq(9, s, {}))[2], 0);
    EXPECT_EQ(ue(9).integrityConfigured, s.integrity);
    EXPECT_EQ(ue(9).cipheringConfigured, s.ciphering);
  }
}

// A re-establishment makes the bearer's ROHC instances anew and gives the old ones back:
// however often a UE re-establishes, the memory held stays the same.
TEST_F(ControlTest, ReEstablishmentReplacesTheRohcInstancesAndKeepsNoOldOnes) {
  setUpUe(10);
  BearerConf c;
  c.rbId = 1;
  c.headerCompression = 1;
  c.maxCid = 15;
  ASSERT_EQ(reconf(reconfReq(10, {}, {c}))[2], 0);
  ASSERT_NE(drb(10, 1).compressor, nullptr);
  const Bytes req = upcoretest::ueOnlyReq(10);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  lines_.clear();
  const auto held = upcoretest::heapBytesInUse;
  const long long before = held();
  for (int i = 0; i < 100; ++i) fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  // One compressor alone holds more than 2 KiB (its context map): 100 kept would be 200 KiB.
  EXPECT_LT(held() - before, 32 * 1024);
  EXPECT_NE(drb(10, 1).compressor, nullptr);
}

TEST_F(ControlTest, RohcInstancesFollowTheSwitchAndCidSize) {
  setUpUe(10);
  BearerConf small;
  small.rbId = 1;
  small.headerCompression = 1;
  small.maxCid = 15;
  small.profiles[1] = 1;  // 0x0002: refused by the library, profile 0 remains
  BearerConf large = small;
  large.rbId = 2;
  large.maxCid = 16;
  BearerConf off;
  off.rbId = 3;
  off.qci = 5;
  EXPECT_EQ(reconf(reconfReq(10, {}, {small, large, off}))[2], 0);
  EXPECT_NE(drb(10, 1).compressor, nullptr);
  EXPECT_NE(drb(10, 2).decompressor, nullptr);
  EXPECT_EQ(drb(10, 3).compressor, nullptr);
  // Compression switched on by reconfiguration gets its instances.
  BearerConf on = off;
  on.headerCompression = 1;
  EXPECT_EQ(reconf(reconfReq(10, {}, {}, {on}))[2], 0);
  EXPECT_NE(drb(10, 3).compressor, nullptr);
  EXPECT_NE(drb(10, 3).decompressor, nullptr);
}

// Of the nine profile switches (0x0001, 0x0002, 0x0003, 0x0004, 0x0006, 0x0101..0x0104) the
// first, second and fourth ask the ROHC library for profiles 1, 2 and 4 as the instances are
// made (here by a re-establishment); the others, the ninth too, ask for none. This library has
// the uncompressed profile only: each profile asked for is refused with its line.
TEST_F(ControlTest, EachProfileSwitchAsksForItsProfile) {
  BearerConf c;
  c.headerCompression = 1;
  setUpUe(41, {c});
  const char* asked[9] = {"0x0001", "0x0002", nullptr, "0x0004", nullptr, nullptr, nullptr, nullptr, nullptr};
  const Bytes req = upcoretest::ueOnlyReq(41);
  for (unsigned i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    BearerConf one = c;
    one.profiles[i] = 1;
    ASSERT_EQ(reconf(reconfReq(41, {}, {}, {one}))[2], 0);
    testing::internal::CaptureStderr();
    fn_pdcpReEstablishmentReqProc(req.data(), req.size());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, asked[i] == nullptr ? std::string()
                                        : std::string("ROHC profile ") + asked[i] +
                                              " is not available (only 0x0000 Uncompressed is): not activated\n");
    EXPECT_NE(drb(41, 1).compressor, nullptr);
  }
}

// A maximum CID beyond what ROHC can address (16,383) gets no compressor: the bearer's add or
// reconfiguration is confirmed as failed with its line, and no bearer compresses with nothing.
TEST_F(ControlTest, CompressionThatGetsNoCompressorFailsTheBearer) {
  setUpUe(17, {BearerConf{}});
  BearerConf tooMany;
  tooMany.rbId = 2;
  tooMany.qci = 8;
  tooMany.headerCompression = 1;
  tooMany.maxCid = 16384;
  BearerConf switchedOn = tooMany;
  switchedOn.rbId = 1;
  switchedOn.qci = 9;
  struct Case {
    const char* what;
    Bytes request;
    std::uint8_t rb;
  } cases[] = {
      {"an add", reconfReq(17, {}, {tooMany}), 2},
      {"a reconfiguration switching compression on", reconfReq(17, {}, {}, {switchedOn}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    Bytes cnf = reconf(c.request);
    EXPECT_EQ(cnf[2], 1) << "one failed entry";
    EXPECT_EQ(cnf[3], 1);
    EXPECT_EQ(cnf[4], c.rb);
    EXPECT_EQ(lines_.count("cannot create the compressor"), 1u);
    EXPECT_FALSE(drb(17, c.rb).headerCompression);
    EXPECT_EQ(drb(17, c.rb).compressor, nullptr);
    EXPECT_EQ(drb(17, c.rb).decompressor, nullptr);
  }
  EXPECT_FALSE(drb(17, 2).inUse) << "the failed add is rolled back";
  EXPECT_TRUE(drb(17, 1).inUse) << "the failed reconfiguration keeps the bearer";
}

// Out of memory after the compressor was made: the add, and the reconfiguration switching
// compression on, fail with the decompressor's line and keep neither instance (the compressor
// made is given back, not left on the bearer).
TEST_F(ControlTest, CompressionWhoseDecompressorCannotBeMadeKeepsNoInstance) {
  setUpUe(18, {BearerConf{}});
  BearerConf added;
  added.rbId = 2;
  added.qci = 8;
  added.headerCompression = 1;
  BearerConf switchedOn = added;
  switchedOn.rbId = 1;
  switchedOn.qci = 9;
  struct Case {
    const char* what;
    Bytes request;
    std::uint8_t rb;
    bool inUse;
  } cases[] = {
      {"an add", reconfReq(18, {}, {added}), 2, false},
      {"a reconfiguration switching compression on", reconfReq(18, {}, {}, {switchedOn}), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    gFailNothrowNew = 2;  // the compressor, then the decompressor
    Bytes cnf = reconf(c.request);
    const int unused = gFailNothrowNew.exchange(0);
    EXPECT_EQ(unused, 0) << "both instances were asked for";
    EXPECT_EQ(cnf[2], 1);
    EXPECT_EQ(cnf[4], c.rb);
    EXPECT_EQ(lines_.count("cannot create the decompressor"), 1u);
    EXPECT_EQ(lines_.count("cannot create the compressor"), 0u);
    EXPECT_EQ(drb(18, c.rb).inUse, c.inUse);
    EXPECT_FALSE(drb(18, c.rb).headerCompression);
    EXPECT_EQ(drb(18, c.rb).compressor, nullptr);
    EXPECT_EQ(drb(18, c.rb).decompressor, nullptr);
  }
}

// An SRB add that PDCP refuses and RLC takes gives back RLC's bearer of that SRB, no other.
TEST_F(ControlTest, AnSrbAddPdcpRefusesReleasesOnlyThatRlcBearer) {
  setUpUe(19);
  fn_ReleaseRlcSrb(pst_ShmRlcMem[19].srb[1]);  // RLC lost SRB 2, PDCP still holds it
  BearerConf srb2;
  srb2.type = 0;
  srb2.rbId = 2;
  Bytes cnf = reconf(reconfReq(19, {}, {srb2}));
  EXPECT_EQ(cnf[2], 1);
  EXPECT_EQ(cnf[3], 0);
  EXPECT_EQ(cnf[4], 2);
  EXPECT_EQ(lines_.count("CPDCP Setup SRB Configuration Failure !!!"), 1u) << "the add PDCP refuses";
  EXPECT_FALSE(pst_ShmRlcMem[19].srb[1].inUse) << "the RLC bearer the add made is released";
  EXPECT_TRUE(pst_ShmRlcMem[19].srb[0].inUse) << "SRB 1 keeps its RLC bearer";
  EXPECT_TRUE(ue(19).srb[1].inUse);
}

// A signalling bearer's RLC is acknowledged mode: an SRB add naming another mode is refused by
// RLC (the confirm names it with the RLC cause) and PDCP's half is taken down again; the SN size
// field beside the mode is not read for it.
TEST_F(ControlTest, AnSrbAddOfAnotherRlcModeIsRefusedByRlc) {
  struct Row {
    std::uint8_t rlcMode;
    std::uint32_t snSizeCode;
    bool taken;
  } rows[] = {{0, 0x01000000u, true}, {1, 0, false}, {2, 0, false}};
  std::uint16_t u = 22;
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.rlcMode));
    setUpUe(u);
    ASSERT_EQ(reconf(reconfReq(u, {}, {}, {}, {{0, 2}}))[2], 0);
    BearerConf srb2;
    srb2.type = 0;
    srb2.rbId = 2;
    srb2.rlcMode = r.rlcMode;
    srb2.snSizeCode = r.snSizeCode;
    lines_.clear();
    Bytes cnf = reconf(reconfReq(u, {}, {srb2}));
    EXPECT_EQ(lines_.count("Rlc  Setup SRB Configuration Failure !!!"), r.taken ? 0u : 1u);
    if (r.taken) {
      EXPECT_EQ(cnf[2], 0);
    } else {
      Bytes expected = {0, static_cast<std::uint8_t>(u), 1, 0, 2, 0, 0, 0, static_cast<std::uint8_t>(kCauseRlcSetup)};
      expected.resize(27, 0);
      EXPECT_EQ(cnf, expected);
      EXPECT_TRUE(lines_.has("[RLC_RM]CRLC Setup Should be AM MODE!!!"));
    }
    EXPECT_EQ(ue(u).srb[1].inUse, r.taken);
    EXPECT_EQ(pst_ShmRlcMem[u].srb[1].inUse, r.taken);
    ++u;
  }
}

// A DRB add that PDCP takes and RLC refuses (RLC already holds that bearer) gives back PDCP's
// record of that DRB, no other.
TEST_F(ControlTest, ADrbAddRlcRefusesReleasesOnlyThatPdcpBearer) {
  BearerConf drb3;
  drb3.rbId = 3;
  setUpUe(32, {drb3});
  ASSERT_EQ(fn_RlcAddDrbReq(32, 2, 0, 1, 9), 0);  // RLC's DRB 2 taken before PDCP's
  BearerConf drb2;
  drb2.rbId = 2;
  drb2.qci = 8;
  Bytes cnf = reconf(reconfReq(32, {}, {drb2}));
  Bytes expected = {0, 32, 1, 1, 2, 0, 0, 0, static_cast<std::uint8_t>(kCauseRlcSetup)};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
  EXPECT_FALSE(drb(32, 2).inUse);
  EXPECT_TRUE(drb(32, 3).inUse) << "DRB 3 keeps its record";
  EXPECT_TRUE(pst_ShmRlcMem[32].drb[2].inUse);
  // An add of a bearer PDCP holds already is refused with the line naming UE and bearer.
  BearerConf srb1;
  srb1.type = 0;
  lines_.clear();
  cnf = reconf(reconfReq(32, {}, {drb3, srb1}));
  EXPECT_EQ(cnf[2], 4) << "each of the two refused by PDCP and by RLC";
  EXPECT_EQ(lines_.count("Already Allocated CallId = 32, RB_ID = 3 \n"), 1u);
  EXPECT_EQ(lines_.count("Already Allocated CallId = 32, RB_ID = 1\n"), 1u);
  EXPECT_EQ(lines_.count("CPDCP DRB DB Assigning Failure "), 1u) << "the add of DRB 3";
  EXPECT_TRUE(drb(32, 3).inUse);
  EXPECT_TRUE(ue(32).srb[0].inUse);
}

TEST_F(ControlTest, FailedAddsGiveTheirAreasBack) {
  setUpUe(11);
  BearerConf a, b, c;
  a.rbId = 1;
  b.rbId = 2;
  c.rbId = 3;
  Bytes cnf = reconf(reconfReq(11, {}, {a, b, c}));
  EXPECT_EQ(cnf[2], 2) << "a third QCI 9 bearer: PDCP and RLC both refuse";
  EXPECT_TRUE(lines_.has("DRB SHM INIT Failure"));
  reconf(reconfReq(11, {}, {}, {}, {{1, 1}}));
  EXPECT_FALSE(drb(11, 1).inUse);
  cnf = reconf(reconfReq(11, {}, {c}));
  EXPECT_EQ(cnf[2], 0) << "the released QCI 9 areas are taken again";
  EXPECT_TRUE(drb(11, 3).inUse);
  EXPECT_TRUE(pst_ShmRlcMem[11].drb[2].inUse);
}

TEST_F(ControlTest, ReleaseOfSrbAndDrbInOneReconfiguration) {
  BearerConf d;
  d.rbId = 5;
  setUpUe(12, {d});
  // What the bearers still hold for core 2 goes back to the pool with them.
  const std::uint32_t free = poolFreeCount(rlc_sdu_pool);
  auto req = upcoretest::dataReq(12, 2, upcoretest::sdu(10, 1));
  fn_pdcpDataReqProc(req.data(), req.size());
  fn_pdcpDataReqProc(req.data(), req.size());
  const Bytes sdu = upcoretest::sdu(10, 2);
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(12, 5, 10), sdu.data());
  ASSERT_EQ(poolFreeCount(rlc_sdu_pool), free - 3);
  Bytes cnf = reconf(reconfReq(12, {}, {}, {}, {{0, 2}, {1, 5}}));
  EXPECT_EQ(cnf[2], 0);
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), free);
  EXPECT_FALSE(ue(12).srb[1].inUse);
  EXPECT_FALSE(drb(12, 5).inUse);
  EXPECT_FALSE(pst_ShmRlcMem[12].srb[1].inUse);
  EXPECT_FALSE(pst_ShmRlcMem[12].drb[4].inUse);
  cnf = reconf(reconfReq(12, {}, {}, {}, {{1, 5}}));
  EXPECT_EQ(cnf[2], 1);
  EXPECT_EQ(cnf[8], 4) << "a bearer not in use";
}

// A DRB add whose downlink queue cannot be had (a UE's third QCI 9 DRB) gives its record back:
// once DRB 1 is released, the same add is taken.
TEST_F(ControlTest, ADrbAddWithoutItsDownlinkQueueGivesItsRecordBack) {
  setUpUe(41);
  BearerConf first, second, third;
  first.rbId = 1;
  second.rbId = 2;
  third.rbId = 3;
  lines_.clear();
  Bytes cnf = reconf(reconfReq(41, {}, {first, second, third}));
  EXPECT_EQ(Bytes(cnf.begin() + 2, cnf.begin() + 9), (Bytes{2, 1, 3, 0, 0, 0, 8})) << "the third fails with RLC's set-up cause";
  EXPECT_TRUE(lines_.has("DRB SHM INIT Failure"));
  EXPECT_FALSE(drb(41, 3).inUse);
  reconf(reconfReq(41, {}, {}, {}, {{1, 1}}));
  cnf = reconf(reconfReq(41, {}, {third}));
  EXPECT_EQ(cnf[2], 0) << "DRB 3's record was given back";
  EXPECT_TRUE(drb(41, 3).inUse);
}

// A data bearer's downlink queue lies in its QCI's area, and QCI 0 and 10 have none: the add is
// refused by PDCP (the QCI's line, RLC's set-up cause) and by RLC, and what the signalling
// bearers' queues hold stays there (QCI 0 is not the SRBs' area). The handover set-up's DRB of
// such a QCI is refused by PDCP alike.
TEST_F(ControlTest, ADrbOfAQciWithoutAreaTakesNoQueue) {
  struct Row {
    std::uint16_t qci;
    std::uint8_t rb;
  } rows[] = {{0, 1}, {0, 2}, {10, 3}};
  std::uint16_t u = 43;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "QCI " << r.qci << " DRB " << int(r.rb));
    setUpUe(u);
    for (std::uint8_t rb : {1, 2}) {
      auto data = upcoretest::dataReq(u, rb, upcoretest::sdu(10, rb));
      fn_pdcpDataReqProc(data.data(), data.size());
    }
    BearerConf c;
    c.rbId = r.rb;
    c.qci = r.qci;
    lines_.clear();
    Bytes cnf = reconf(reconfReq(u, {}, {c}));
    EXPECT_EQ(Bytes(cnf.begin() + 2, cnf.begin() + 15), (Bytes{2, 1, r.rb, 0, 0, 0, 8, 1, r.rb, 0, 0, 0, 8}));
    EXPECT_EQ(lines_.count("Shm create failure :  Unsupported QCI = " + std::to_string(r.qci) + "\n"), 1u);
    EXPECT_EQ(lines_.count("DRB SHM INIT Failure"), 1u);
    EXPECT_FALSE(drb(u, r.rb).inUse);
    for (const auto& s : ue(u).srb) EXPECT_EQ(core2_.countDl(s.dlQueue), 1u) << "SRB " << int(s.rbId);
    upcoretest::HoBearer srb1, srb2, d;
    srb1.conf.type = srb2.conf.type = 0;
    srb2.conf.rbId = 2;
    d.conf = c;
    auto ho = upcoretest::hoSetupReq(u + 1, {}, {srb1, srb2, d});
    lines_.clear();
    fn_pdcpHoSetupReqProc(ho.data(), ho.size());
    const Bytes hoCnf = lastPosted(PdcpHoSetupCnf);
    ASSERT_EQ(hoCnf.size(), 27u);
    EXPECT_EQ(Bytes(hoCnf.begin() + 2, hoCnf.begin() + 9), (Bytes{1, 1, r.rb, 0, 0, 0, 8}));
    EXPECT_EQ(lines_.count("Shm create failure :  Unsupported QCI = " + std::to_string(r.qci) + "\n"), 1u);
    EXPECT_EQ(lines_.count("DRB SHM INIT Failure"), 1u);
    EXPECT_FALSE(drb(u + 1, r.rb).inUse);
    u += 2;
  }
}

TEST_F(ControlTest, ReleaseIsAnsweredAlsoForAnUnknownUe) {
  auto p = upcoretest::ueOnlyReq(20);
  fn_pdcpReleaseReqProc(p.data(), p.size());
  EXPECT_EQ(lastPosted(PdcpReleaseCnf), (Bytes{0, 20}));
  EXPECT_TRUE(lines_.has("CPDCP Release UE DB Assigning Failure UE ID = 20 \n"));
  Security s = upcoretest::protectedSecurity(2, 3, 4, 5);
  setUpUe(21, {}, s);
  fn_pdcpReleaseReqProc(upcoretest::ueOnlyReq(21).data(), 2);
  EXPECT_EQ(lastPosted(PdcpReleaseCnf), (Bytes{0, 21}));
  EXPECT_FALSE(fn_isCallEstablished(21));
  std::array<std::uint8_t, 16> zero{};
  for (const std::uint8_t* k : {ue(21).integrity.key, ue(21).ciphering.rrcKey, ue(21).ciphering.upKey}) {
    EXPECT_EQ(std::memcmp(k, zero.data(), 16), 0) << "keys are wiped";
  }
  EXPECT_EQ(ue(21).integrity.algorithm, 0u);
  EXPECT_EQ(ue(21).ciphering.algorithm, 0u);
  EXPECT_FALSE(ue(21).integrityConfigured) << "nor is any algorithm left configured";
  EXPECT_FALSE(ue(21).cipheringConfigured);
}

// A UE released while handed in (its SDUs held until the resume) and set up again on its index
// is in no handover: a downlink SDU goes straight to its bearer's queue.
TEST_F(ControlTest, AUeReleasedInAHandoverIsSetUpAgainInNone) {
  upcoretest::HoBearer srb1, d;
  srb1.conf.type = 0;
  auto ho = upcoretest::hoSetupReq(44, {}, {srb1, d});
  fn_pdcpHoSetupReqProc(ho.data(), ho.size());
  ASSERT_EQ(ue(44).eHoStatus, 3u);
  auto release = upcoretest::ueOnlyReq(44);
  fn_pdcpReleaseReqProc(release.data(), release.size());
  ASSERT_FALSE(fn_isCallEstablished(44));
  setUpUe(44, {BearerConf{}});
  const Bytes sdu = upcoretest::sdu(10, 3);
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(44, 1, 10), sdu.data());
  EXPECT_EQ(core2_.countDl(drb(44, 1).dlQueue), 1u);
}

// A reconfiguration whose every list holds failing entries: the confirm is compared whole,
// four entries of type, bearer and cause in the order they failed, and the count of all five.
TEST_F(ControlTest, EveryEntryOfAReconfigurationConfirmIsItsFailure) {
  setUpUe(14);
  BearerConf badType;
  badType.type = 2;
  badType.rbId = 7;
  BearerConf noDrb;
  noDrb.rbId = 9;
  BearerConf noSrb;
  noSrb.type = 0;
  noSrb.rbId = 3;
  Bytes cnf = reconf(reconfReq(14, {}, {badType}, {noDrb, noSrb}, {{1, 6}, {0, 4}, {0, 2}}));
  const Bytes expected = {0, 14, 5,                 // UE 14, five failures
                          2, 7, 0, 0, 0, 2,         // add of type 2: out of range
                          1, 9, 0, 0, 0, 4,         // reconfiguration of DRB 9: not in use
                          0, 3, 0, 0, 0, 2,         // of SRB 3: out of range
                          1, 6, 0, 0, 0, 4,         // release of DRB 6: not in use
                          0, 0, 0, 0, 0, 0, 0, 0};  // SRB 4 counted, not listed; SRB 2 released
  EXPECT_EQ(cnf, Bytes(expected.begin(), expected.begin() + 27));
  EXPECT_EQ(lines_.count("CPDCP DRB DB Assigning Failure "), 1u) << "the reconfiguration of DRB 9";
  EXPECT_EQ(lines_.count("CPDCP Setup SRB Configuration Failure !!!"), 2u) << "each failed reconfiguration";
  EXPECT_EQ(lines_.count("Wrong RB Type On Reconf Addition UE ID = 14 RB ID = 7 RB Type =2\n"), 1u) << "the add of type 2";
  EXPECT_FALSE(ue(14).srb[1].inUse);
  EXPECT_TRUE(fn_isCallEstablished(14));
}

// A release whose PDCP bearer goes but whose RLC side cannot be found is confirmed with the
// bearer's own type and cause 1.
TEST_F(ControlTest, AFailedRlcReleaseIsConfirmedWithItsBearersType) {
  BearerConf d;
  d.rbId = 5;
  setUpUe(16, {d});
  pst_ShmRlcMem[16].inUse = false;  // the RLC context is gone
  Bytes cnf = reconf(reconfReq(16, {}, {}, {}, {{1, 5}}));
  pst_ShmRlcMem[16].inUse = true;
  Bytes expected = {0, 16, 1, 1, 5, 0, 0, 0, 1};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
  EXPECT_FALSE(drb(16, 5).inUse);
  // A release of SRB 3, past the bearers, is listed with its type 0 and bearer 3.
  cnf = reconf(reconfReq(16, {}, {}, {}, {{0, 3}}));
  expected = {0, 16, 1, 0, 3, 0, 0, 0, 2};
  expected.resize(27, 0);
  EXPECT_EQ(cnf, expected);
}

// What a reconfiguration stores, read back whole: the keys from their own offsets, and per
// data bearer its SN length (a UM bearer moved from 12 to 7 bits and back), discard time,
// QCI and a ROHC CID range beyond one byte.
TEST_F(ControlTest, ReconfigurationStoresEveryFieldOfItsEntries) {
  BearerConf um;
  um.rbId = 4;
  um.rlcMode = 1;
  um.snSizeCode = 1;  // 12 bits
  um.discardCode = 3;
  um.qci = 2;
  um.rlcParam = 0;
  setUpUe(15, {um});
  EXPECT_EQ(drb(15, 4).sn.Maximum_PDCP_SN, 4095);
  EXPECT_EQ(drb(15, 4).snLengthCode, 2u);
  EXPECT_EQ(drb(15, 4).discardTimer, 3u);
  EXPECT_EQ(drb(15, 4).qci, 2u);
  Security s = upcoretest::protectedSecurity(2, 4, 5, 6);
  BearerConf seven = um;
  seven.snSizeCode = 0;
  seven.headerCompression = 1;
  seven.maxCid = 300;
  seven.profiles = {1, 0, 1, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(reconf(reconfReq(15, s, {}, {seven}))[2], 0);
  EXPECT_EQ(std::memcmp(ue(15).integrity.key, s.kRrcInt.data(), 16), 0);
  EXPECT_EQ(std::memcmp(ue(15).ciphering.rrcKey, s.kRrcEnc.data(), 16), 0);
  EXPECT_EQ(std::memcmp(ue(15).ciphering.upKey, s.kUpEnc.data(), 16), 0);
  EXPECT_EQ(ue(15).integrity.algorithm, 2u);
  EXPECT_EQ(ue(15).ciphering.algorithm, 2u);
  const auto& d = drb(15, 4);
  EXPECT_EQ(d.sn.Maximum_PDCP_SN, 127);
  EXPECT_EQ(d.sn.maxHfn, 0x1FFFFFFu);
  EXPECT_EQ(d.snLengthCode, 1u);
  EXPECT_EQ(d.rohcMaxCid, 300u);
  EXPECT_EQ(std::memcmp(d.rohcProfiles, seven.profiles.data(), 9), 0);
  EXPECT_NE(d.compressor, nullptr);
  ASSERT_EQ(reconf(reconfReq(15, {}, {}, {um}))[2], 0);
  EXPECT_EQ(drb(15, 4).sn.Maximum_PDCP_SN, 4095);
  EXPECT_EQ(drb(15, 4).snLengthCode, 2u);
}

// A reconfiguration entry naming another QCI than the bearer's (one with no area, or another
// QCI's) is refused with its line and the range cause: the bearer keeps its QCI and settings,
// and its downlink SDUs are counted in its own QCI's words.
TEST_F(ControlTest, AReconfigurationNamingAnotherQciIsRefusedAndTheBearerKeepsItsOwn) {
  BearerConf am;
  am.rbId = 3;
  setUpUe(16, {am});
  for (const std::uint16_t qci : {std::uint16_t{0}, std::uint16_t{10}, std::uint16_t{8}, std::uint16_t{65535}}) {
    SCOPED_TRACE(qci);
    BearerConf other = am;
    other.qci = qci;
    other.discardCode = 2;
    lines_.clear();
    Bytes cnf = reconf(reconfReq(16, {}, {}, {other}));
    ASSERT_EQ(cnf[2], 1);
    EXPECT_EQ(cnf[3], 1);
    EXPECT_EQ(cnf[4], 3);
    EXPECT_EQ(loadBe32(cnf.data() + 5), kCauseRbRange);
    char line[120];
    std::snprintf(line, sizeof line, "CPDCP DRB Reconf UE ID = 16 RB ID = 3: QCI %u is not the bearer's QCI 9, refused\n",
                  static_cast<unsigned>(qci));
    EXPECT_TRUE(lines_.has(line)) << ::testing::PrintToString(lines_.all());
    EXPECT_EQ(drb(16, 3).qci, 9u);
    EXPECT_EQ(drb(16, 3).discardTimer, 7u);
  }
  const std::uint32_t before = gstpdcpqcistats().get(4u * (10 + 9));
  const Bytes sdu(10, 0x33);
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(16, 3, static_cast<std::uint16_t>(sdu.size())), sdu.data());
  EXPECT_EQ(gstpdcpqcistats().get(4u * (10 + 9)), before + 1);
}

// Each request of its head alone (no entries) is handled and answered; one byte shorter it is
// refused with its line and answered with nothing. A re-establishment, never answered, has its
// line alone: one byte short, and for a UE unknown.
TEST_F(ControlTest, EachRequestOfItsHeadAloneIsHandledAndOneByteLessIsRefused) {
  setUpUe(24);
  Bytes setupHead = setupReq(25, {}), reconfHead = reconfReq(24, {}, {}), releaseHead = upcoretest::ueOnlyReq(24),
        hoHead = upcoretest::hoSetupReq(26, {}, {});
  reconfHead.resize(69);  // up to the add list's count, the other lists left out
  using Entry = void (*)(const std::uint8_t*, std::size_t);
  struct Row {
    const char* what;
    Entry entry;
    Bytes head;
    std::uint16_t confirm;
    Bytes answer;          // the confirm of the head alone
    std::string refusal;   // the line of one byte less
  } rows[] = {
      {"set-up", fn_pdcpSetupReqProc, setupHead, PdcpSetupCnf, {0, 25}, "PdcpSetupReq of 5 bytes is too short: not handled\n"},
      {"reconfiguration", fn_pdcpReconfReqProc, reconfHead, PdcpReconfCnf, {0, 24},
       "PdcpReconfReq of 68 bytes is too short: not handled\n"},
      {"handover set-up", fn_pdcpHoSetupReqProc, hoHead, PdcpHoSetupCnf, {0, 26},
       "PdcpHoSetupReq of 76 bytes is too short: not handled\n"},
      {"release", fn_pdcpReleaseReqProc, releaseHead, PdcpReleaseCnf, {0, 24}, "PdcpReleaseReq of 1 bytes is too short: not handled\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Bytes beyond the length given are none of the request's: they are 0xFF here, which would
    // announce a list of 255 entries.
    Bytes buffer = r.head;
    buffer.resize(r.head.size() + 8192, 0xFF);
    cellcore_.posted.clear();
    lines_.clear();
    r.entry(buffer.data(), r.head.size() - 1);
    EXPECT_TRUE(cellcore_.posted.empty());
    EXPECT_EQ(lines_.all(), std::vector<std::string>{r.refusal});
    r.entry(buffer.data(), r.head.size());
    ASSERT_EQ(cellcore_.posted.size(), 1u);
    EXPECT_EQ(cellcore_.posted[0].sig, r.confirm);
    Bytes answer = r.answer;
    if (r.confirm != PdcpReleaseCnf) answer.resize(27, 0);
    EXPECT_EQ(cellcore_.posted[0].payload, answer);
  }
  lines_.clear();
  auto reestablish = upcoretest::ueOnlyReq(33);
  fn_pdcpReEstablishmentReqProc(reestablish.data(), reestablish.size() - 1);  // it answers nothing: the line alone
  EXPECT_EQ(lines_.all(), std::vector<std::string>{"PdcpReEstablishmentReq of 1 bytes is too short: not handled\n"});
  lines_.clear();
  fn_pdcpReEstablishmentReqProc(reestablish.data(), reestablish.size());
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"UE does not have been established: ueid: 33\n",
                                                    "CPDCP UE DB Getting Failure  UE ID = 33 \n"}));
}

// The entries of a handover set-up: a bearer type other than SRB (0) and DRB (1), and an SRB the
// PDCP claim refuses, are each confirmed with their cause and line; the other bearers are set up.
TEST_F(ControlTest, AHandoverSetUpConfirmsEachRefusedEntry) {
  upcoretest::HoBearer srb1, srb2, srb3, odd, drb1;
  srb1.conf.type = srb2.conf.type = srb3.conf.type = 0;
  srb1.conf.rbId = 1;
  srb2.conf.rbId = 2;
  srb3.conf.rbId = 3;
  odd.conf.type = 2;
  odd.conf.rbId = 4;
  auto req = upcoretest::hoSetupReq(27, {}, {srb1, srb2, odd, drb1});
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  Bytes expected = {0, 27, 1, 2, 4, 0, 0, 0, 2};
  expected.resize(27, 0);
  EXPECT_EQ(lastPosted(PdcpHoSetupCnf), expected);
  EXPECT_EQ(lines_.count("Invalid RB TYPE !!!"), 1u);
  EXPECT_EQ(lines_.count("CPDCP HoSetup RB Configuration Failure !!! "), 1u);
  EXPECT_TRUE(drb(27, 1).inUse);
  EXPECT_EQ(ue(27).eHoStatus, 3u);
  lines_.clear();
  req = upcoretest::hoSetupReq(28, {}, {srb1, srb3});
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  expected = {0, 28, 1, 0, 3, 0, 0, 0, 2};
  expected.resize(27, 0);
  EXPECT_EQ(lastPosted(PdcpHoSetupCnf), expected);
  EXPECT_EQ(lines_.count(" RBID Out Of Range Call ID= 28, RB ID =3\n"), 1u);
  EXPECT_EQ(lines_.count("CPDCP SRB DB Assigning Failure "), 1u);
  EXPECT_FALSE(fn_isCallEstablished(28)) << "a refused SRB fails the set-up, which gives back what it claimed";
}

// Without the downlink queue block an SRB gets no queue: the set-up and the handover set-up each
// list the SRB as failed with the line and a cause, and the SRB is not set up.
TEST_F(ControlTest, AnSrbWithoutItsDownlinkQueueIsConfirmedAsFailed) {
  unsigned char* block = gptrShmDlSDURQ_C1_C2;
  gptrShmDlSDURQ_C1_C2 = nullptr;
  Bytes cnf = setup(29, {setupEntry(0, 1, 0)});
  upcoretest::HoBearer srb1;
  srb1.conf.type = 0;
  auto ho = upcoretest::hoSetupReq(30, {}, {srb1});
  fn_pdcpHoSetupReqProc(ho.data(), ho.size());
  Bytes hoCnf = lastPosted(PdcpHoSetupCnf);
  gptrShmDlSDURQ_C1_C2 = block;
  ASSERT_EQ(cnf.size(), 27u);
  // Its cause is RLC's set-up (8): a cause of 0 reads as success.
  EXPECT_EQ(Bytes(cnf.begin(), cnf.begin() + 9), (Bytes{0, 29, 1, 0, 1, 0, 0, 0, 8})) << "one failure: SRB 1";
  EXPECT_FALSE(ue(29).srb[0].inUse);
  ASSERT_EQ(hoCnf.size(), 27u);
  EXPECT_EQ(Bytes(hoCnf.begin(), hoCnf.begin() + 9), (Bytes{0, 30, 1, 0, 1, 0, 0, 0, 8})) << "one failure: SRB 1";
  EXPECT_FALSE(fn_isCallEstablished(30));
  EXPECT_EQ(lines_.count("SRB SHM INIT Failure"), 2u);
}

// A re-establishment restarts both SRBs' sequences: SN and HFN 0 each way, and what their
// downlink queues held goes back to the pool. A request of one byte names no UE: nothing moves.
TEST_F(ControlTest, ReEstablishmentRestartsTheSrbSequences) {
  setUpUe(31);
  for (auto& s : ue(31).srb) {
    s.sn.Next_PDCP_TX_SN = 7;
    s.sn.Next_PDCP_RX_SN = 5;
    s.sn.TX_HFN = 2;
    s.sn.RX_HFN = 3;
  }
  const std::uint32_t free = poolFreeCount(rlc_sdu_pool);
  for (std::uint8_t rb : {1, 2}) {
    auto data = upcoretest::dataReq(31, rb, upcoretest::sdu(10, rb));
    fn_pdcpDataReqProc(data.data(), data.size());
  }
  ASSERT_EQ(poolFreeCount(rlc_sdu_pool), free - 2);
  auto req = upcoretest::ueOnlyReq(31);
  fn_pdcpReEstablishmentReqProc(req.data(), 1);
  EXPECT_EQ(ue(31).srb[0].sn.Next_PDCP_TX_SN, 8) << "one byte: no re-establishment";
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), free - 2);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  for (const auto& s : ue(31).srb) {
    EXPECT_EQ(s.sn.Next_PDCP_TX_SN, 0);
    EXPECT_EQ(s.sn.Next_PDCP_RX_SN, 0);
    EXPECT_EQ(s.sn.TX_HFN, 0u);
    EXPECT_EQ(s.sn.RX_HFN, 0u);
    EXPECT_TRUE(core2_.drainDl(s.dlQueue).empty());
  }
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), free);
}

// A re-establishment whose compressing bearer gets no compressor stops there with the line:
// the bearers after it keep their state.
TEST_F(ControlTest, AReEstablishmentStopsAtABearerWithoutCompressor) {
  BearerConf compressed, um;
  compressed.headerCompression = 1;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(42, {compressed, um});
  drb(42, 2).sn.Next_PDCP_TX_SN = 17;
  auto req = upcoretest::ueOnlyReq(42);
  lines_.clear();
  gFailNothrowNew = 1;  // the compressor
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  gFailNothrowNew = 0;
  EXPECT_EQ(lines_.count("cannot create the compressor"), 1u);
  EXPECT_EQ(drb(42, 1).compressor, nullptr);
  EXPECT_EQ(drb(42, 2).sn.Next_PDCP_TX_SN, 17);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  EXPECT_NE(drb(42, 1).compressor, nullptr);
  EXPECT_EQ(drb(42, 2).sn.Next_PDCP_TX_SN, 0);
}

// A forwarding indication naming a bearer not there skips that entry with its line and starts
// the forwarding of the others.
TEST_F(ControlTest, AForwardingIndicationSkipsABearerNotThere) {
  setUpUe(33, {BearerConf{}});
  auto enquiry = upcoretest::snEnquiry(33, {});  // the handover's SN status asked for first
  fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  auto ind = upcoretest::fwdInd(33, {{3, 1, 1}, {1, 1, 0}});
  fn_pdcpDataFwdIndProc(ind.data(), ind.size());
  EXPECT_EQ(lines_.count("DRB DB Assigning Failure "), 1u);
  EXPECT_TRUE(drb(33, 1).dlForwarding);
  EXPECT_FALSE(drb(33, 1).ulForwarding);
  EXPECT_EQ(ue(33).eHoStatus, 2u);
}

TEST_F(ControlTest, ListsRunningPastThePayloadAreCut) {
  setUpUe(13);
  BearerConf d;
  Bytes p = reconfReq(13, {}, {d});
  p[68] = 9;  // announces nine adds, carries one
  p.resize(69 + 31);
  Bytes cnf = reconf(p);
  EXPECT_EQ(cnf[2], 0);
  EXPECT_TRUE(drb(13, 1).inUse);
  EXPECT_TRUE(lines_.has("PdcpReconfReq add list: 9 entries announced, 1 fit the payload; the rest is ignored\n"));
  // A request that ends with its reconfigure list has no release list: the bytes after it
  // (1, 1, 1: the release of DRB 1) are none of the request's.
  Bytes twoLists = reconfReq(13, {}, {});
  twoLists.resize(70);
  twoLists.resize(70 + 3, 0x01);
  fn_pdcpReconfReqProc(twoLists.data(), 70);
  EXPECT_EQ(lastPosted(PdcpReconfCnf)[2], 0);
  EXPECT_TRUE(drb(13, 1).inUse);
  // A reconfigure or release list whose one entry lacks its last byte holds no entry: the byte
  // beyond the length (the entry's last) is none of the request's, and SRB 1 and DRB 1 stay as
  // they were. (The cut entry's type, 0, is then the release list's count.)
  BearerConf changed;
  changed.type = 0;
  changed.discardCode = 3;
  struct Cut {
    const char* what;
    Bytes request;       // the whole entry, its last byte beyond the length given
    std::size_t length;
    std::string line;
  } cuts[] = {
      {"reconfigure list", reconfReq(13, {}, {}, {changed}), 70 + 30,
       "PdcpReconfReq reconfigure list: 1 entries announced, 0 fit the payload; the rest is ignored\n"},
      {"release list", reconfReq(13, {}, {}, {}, {{1, 1}}), 71 + 1,
       "PdcpReconfReq release list: 1 entries announced, 0 fit the payload; the rest is ignored\n"},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    fn_pdcpReconfReqProc(c.request.data(), c.length);
    EXPECT_EQ(lastPosted(PdcpReconfCnf)[2], 0);
    EXPECT_EQ(lines_.all(), std::vector<std::string>{c.line});
    EXPECT_TRUE(drb(13, 1).inUse);
    EXPECT_EQ(ue(13).srb[0].discardTimer, 7u);
  }
}

// Each request's entry list holds what its bytes hold: when the last announced entry lacks its
// last byte, the list is one entry shorter, with the line; the entries before it are taken.
TEST_F(ControlTest, AnEntryListWhoseLastEntryIsAByteShortHoldsOneEntryLess) {
  using Entry = void (*)(const std::uint8_t*, std::size_t);
  auto cut = [this](Entry entry, const Bytes& request, const std::string& line) {
    lines_.clear();
    entry(request.data(), request.size() - 1);
    EXPECT_EQ(lines_.count(line), 1u) << line;
  };
  cut(fn_pdcpSetupReqProc, setupReq(36, {setupEntry(0, 1, 0), setupEntry(0, 2, 0)}),
      "PdcpSetupReq: 2 entries announced, 1 fit the payload; the rest is ignored\n");
  EXPECT_EQ(lastPosted(PdcpSetupCnf)[2], 0);
  EXPECT_TRUE(ue(36).srb[0].inUse);
  EXPECT_FALSE(ue(36).srb[1].inUse);

  upcoretest::HoBearer srb1, srb2, drb1;
  srb1.conf.type = srb2.conf.type = 0;
  srb2.conf.rbId = 2;
  cut(fn_pdcpHoSetupReqProc, upcoretest::hoSetupReq(37, {}, {srb1, srb2, drb1}),
      "PdcpHoSetupReq: 3 entries announced, 2 fit the payload; the rest is ignored\n");
  EXPECT_TRUE(ue(37).srb[1].inUse);
  EXPECT_FALSE(drb(37, 1).inUse);

  BearerConf second;
  second.rbId = 2;
  second.qci = 8;
  setUpUe(38, {BearerConf{}, second});
  auto enquiry = upcoretest::snEnquiry(38, {});  // the handover's SN status asked for first
  fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  cut(fn_pdcpDataFwdIndProc, upcoretest::fwdInd(38, {{1, 1, 0}, {2, 1, 0}}),
      "PdcpDataFwdInd: 2 entries announced, 1 fit the payload; the rest is ignored\n");
  EXPECT_TRUE(drb(38, 1).dlForwarding);
  EXPECT_FALSE(drb(38, 2).dlForwarding);

  auto ho = upcoretest::hoSetupReq(39, {}, {srb1, srb2, drb1});
  fn_pdcpHoSetupReqProc(ho.data(), ho.size());
  ASSERT_TRUE(drb(39, 1).inUse);
  upcoretest::SnStatus status;
  status.dlSn = 40;
  cut(fn_pdcpDataFwdSNIndProc, upcoretest::snInd(39, {status}),
      "PdcpDataFwdSNInd: 1 entries announced, 0 fit the payload; the rest is ignored\n");
  EXPECT_EQ(drb(39, 1).sn.Next_PDCP_TX_SN, 0);
  upcoretest::SnStatus other;
  other.rbId = 2;
  cut(fn_pdcpDataFwdSNIndProc, upcoretest::snInd(39, {status, other}),
      "PdcpDataFwdSNInd: 2 entries announced, 1 fit the payload; the rest is ignored\n");
  EXPECT_EQ(drb(39, 1).sn.Next_PDCP_TX_SN, 40);
}

// The confirm's count of failures stops at 255: 130 adds of an RB id out of range fail 260 times
// (PDCP and RLC each), which must not wrap to a count that reads as success.
TEST_F(ControlTest, TheConfirmsFailureCountStopsAt255) {
  setUpUe(35);
  std::vector<BearerConf> adds(130);
  for (auto& a : adds) a.rbId = 11;
  Bytes cnf = reconf(reconfReq(35, {}, adds));
  ASSERT_EQ(cnf.size(), 27u);
  EXPECT_EQ(cnf[2], 255);
  EXPECT_EQ(Bytes(cnf.begin() + 3, cnf.begin() + 9), (Bytes{1, 11, 0, 0, 0, 2})) << "the first entry carried";
  EXPECT_EQ(Bytes(cnf.begin() + 21, cnf.end()), (Bytes{1, 11, 0, 0, 0, 8})) << "the fourth";
}

// A bearer released while core 2 discards in its downlink queue: the queue is left to core 2,
// with the two lines naming the bearer's kind and its UE; the release goes on.
TEST_F(ControlTest, ABearerReleasedWhileCore2DiscardsLeavesItsQueueWithItsLines) {
  BearerConf d;
  d.rbId = 5;
  setUpUe(34, {d});
  struct Row {
    const char* what;
    std::uint8_t type, rb;
    unsigned char* queue;
    std::vector<std::string> lines;
  } rows[] = {
      {"DRB 5", 1, 5, drb(34, 5).dlQueue,
       {"DL SDU DRB Queue is not in sync between PDCP and RLC during Release  for UEID = 34\n", "DL SDU DRB else Queue is  7 \n"}},
      {"SRB 2", 0, 2, ue(34).srb[1].dlQueue,
       {"DL SDU SRB Queue is not in sync between PDCP and RLC during Release  for UEID = 34\n",
        "DL SDU SRB Queue else PQheadptr->_discard_n_outp = 7 \n"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.queue, nullptr);
    storeBe32(r.queue + dlq::kDiscard, 7);  // core 2 is discarding up to element 7
    lines_.clear();
    Bytes cnf = reconf(reconfReq(34, {}, {}, {}, {{r.type, r.rb}}));
    EXPECT_EQ(cnf[2], 0);
    for (const std::string& line : r.lines) EXPECT_EQ(lines_.count(line), 1u) << line;
    EXPECT_EQ(loadBe32(r.queue + dlq::kDiscard), 7u) << "the queue is core 2's until it is done";
    storeBe32(r.queue + dlq::kDiscard, dlq::kIdle);
  }
  EXPECT_FALSE(drb(34, 5).inUse);
  EXPECT_FALSE(ue(34).srb[1].inUse);
  // A re-establishment empties every queue of the UE: each that core 2 is discarding in is left
  // with the lines of its kind (SRB 1, the AM DRB 1 and the UM DRB 2 here).
  BearerConf um;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(43, {BearerConf{}, um});
  for (unsigned char* q : {ue(43).srb[0].dlQueue, drb(43, 1).dlQueue, drb(43, 2).dlQueue}) storeBe32(q + dlq::kDiscard, 7);
  lines_.clear();
  auto req = upcoretest::ueOnlyReq(43);
  fn_pdcpReEstablishmentReqProc(req.data(), req.size());
  EXPECT_EQ(lines_.count("DL SDU SRB Queue is not in sync between PDCP and RLC during Release  for UEID = 43\n"), 1u);
  EXPECT_EQ(lines_.count("DL SDU DRB Queue is not in sync between PDCP and RLC during Release  for UEID = 43\n"), 2u);
  for (unsigned char* q : {ue(43).srb[0].dlQueue, drb(43, 1).dlQueue, drb(43, 2).dlQueue}) storeBe32(q + dlq::kDiscard, dlq::kIdle);
}

}  // namespace
