// The handover containers against a real Redis holding the default cells and the
// UE-specific fixture: the preparation information built for a UE (tshark's
// lte_rrc.handover_prep_info) and read back (capability, algorithms, C-RNTI, KeNB* against
// openssl's HMAC); the HandoverCommand built as a target (its inner DL-DCCH in tshark); a
// target cell's HandoverCommand delivered to the UE as the reconfiguration it carries, bit
// for bit; the mobility control filler; the bounds and refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "application/stacks/cavium/rrcuser/tests/UeProcedureTestSupport.h"
#include "platform/asn1/tests/TestValues.h"
#include "tests/support/UdpTshark.h"
#include "tests/support/Tshark.h"
#include "rrcuserConnection.pb.h"

namespace {

using namespace StackRrcUser;
using rrcusertest::Bytes;

// The initialiser runs before main, so the Redis environment is registered before gtest starts the
// first test. The pointer itself is not used again.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class HandoverTest : public rrcusertest::UeProcedureTest {
 protected:
  // The UE indices set up in SetUp are the ones later checks look for on the link: 7 for the
  // direct deliveries, 4 for the request through the hook and 0 for the refused commands. A new
  // test that delivers to another index has to bring that UE up first.
  HandoverTest() : UeProcedureTest(true) {}
  void SetUp() override {
    UeProcedureTest::SetUp();
    connectEnbKeyCell();  // the key update reads this cell; keyCells_ restores the facade
    for (std::uint8_t ue : {0, 4, 7}) {  // the UEs the commands go to
      // The C-RNTIs follow the index: UE 0 gets 0x4601, UE 4 gets 0x4605 and UE 7 gets 0x4608, so
      // no two UEs share one.
      rrcusertest::ueOnIndex(ue, static_cast<std::uint16_t>(0x4601 + ue), StackRrcUser::UeState::Whole);
    }
  }
  // The container builders and the reader are reached through this interface; the delivery to the
  // UE goes through StackRrcUserConnectionInterface instead.
  StackRrcUserPeerMethodBase* peer() { return StackRrcUserPeerMethodInterface::get().getBase(); }

  // Built with the base that is installed at construction, which is before SetUp connects the key
  // cell. Its destructor therefore puts back the facade as it was before the test, so the
  // connection does not reach the next one.
  GBL::ScopedOverride keyCells_{Cavium::EnbKeyCellInterface::get(), *Cavium::EnbKeyCellInterface::get().getBase()};
};





Bytes bytesOf(const std::uint8_t* d, std::size_t n) { return Bytes(d, d + n); }

// Bearer id and logical channel are the same number, so bearer(5, 9) gives bearer 5 on logical
// channel 5 with TEID 0x1005. The dissected drb-Identity can then be compared with the id passed
// in here.
GBL::RrcSetupConfig bearer(std::uint8_t id, std::uint8_t qci) {
  GBL::RrcSetupConfig b{};
  b.bearerId = id;
  b.logicalChIdentity = id;  // 3..10 for the bearers the tests use
  b.sgwTeId = 0x1000u + id;
  b.qciInfo.qciInfo.qci = qci;
  return b;
}

// One A3 entry in slot 0, with numMeasInfo saying how many slots count. Tests that want none set
// the count to 0 and leave the slot filled; the one that wants the maximum copies slot 0 into the
// others.
GBL::RrcMeasInfoList oneA3Measurement() {
  GBL::RrcMeasInfoList m{};
  m.objectInfo.carrierFreqChanNo = 1575;
  m.numMeasInfo = 1;
  m.reportId[0] = 7;
  m.measInfo[0].type = GBL::RrcMeasurementType_a3;
  m.measInfo[0].genericInfo.maxReportCells = 4;
  m.measInfo[0].a3Info.a3Offset = 2;
  return m;
}

// A valid request that should succeed as it stands, so a refusal test changes one thing and knows
// the cause. It lives on the heap because the record embeds buffers of several thousand bytes for
// the capability and the container.
std::unique_ptr<GBL::StackRrcUser_encodeHandoverPreparationInfo> preparationRequest(const Bytes& capability) {
  auto r = std::make_unique<GBL::StackRrcUser_encodeHandoverPreparationInfo>();
  // The zero fill also covers the output length and the capability bytes past the copied ones. A
  // test may therefore raise the capability length afterwards and still present defined contents.
  std::memset(r.get(), 0, sizeof *r);
  r->crnti = 0x1234;
  r->ueIdx = 3;
  r->ueRadCapInfoEncoded.length = static_cast<std::uint16_t>(capability.size());
  std::memcpy(r->ueRadCapInfoEncoded.data, capability.data(), capability.size());
  r->encryptionAlgorithm = GBL::ueEncryptionAlgorithm_128EEA2;
  r->integrityAlgorithm = GBL::ueIntegrityProtectionAlgorithm_128EIA2;
  r->drbList.numConfigs = 1;
  r->drbList.config[0] = bearer(5, 9);
  r->measInfoList = oneA3Measurement();
  r->dimConfig = {1, 17, 2, 38, 20, 0, 0};
  return r;
}

// The target's counterpart of preparationRequest, also valid as it stands. Its values differ from
// the preparation's where that helps: UE index 5 and EEA1 here, 3 and EEA2 there, and the index
// shows up again in the physical filler's trace.
std::unique_ptr<GBL::StackRrcUser_encodeHandoverCommand> commandRequest() {
  auto r = std::make_unique<GBL::StackRrcUser_encodeHandoverCommand>();
  std::memset(r.get(), 0, sizeof *r);
  r->crnti = 0x1234;
  r->ueIdx = 5;
  r->drbList.numConfigs = 1;
  r->drbList.config[0] = bearer(5, 9);
  r->encryptionAlgorithm = GBL::ueEncryptionAlgorithm_128EEA1;
  r->integrityAlgorithm = GBL::ueIntegrityProtectionAlgorithm_128EIA2;
  r->nextHopChainingCount = 3;
  r->dynamicCellCfg.dimConfig = {1, 17, 2, 38, 20, 0, 0};
  r->dynamicCellCfg.measInfoList = oneA3Measurement();
  return r;
}

std::string hexOf(const std::uint8_t* d, std::size_t n) { return enbtest::hexOf(Bytes(d, d + n)); }

// KeNB* by openssl's own HMAC: key K over FC 0x13, PCI, 00 02, EARFCN (2 bytes), 00 02.
std::string opensslKeNbStar(const std::uint8_t (&key)[32], std::uint16_t pci, std::uint16_t earfcn) {
  char s[64];  // octal escapes: the shell's own printf knows no others
  // Nine escapes of four characters, 36 in all, so 64 is enough. PCI 301 is 0x012D and gives
  // \001\055; EARFCN 1575 is 0x0627 and gives \006\047. Three fixed digits keep an escape from
  // swallowing the character after it.
  std::snprintf(s, sizeof s, "\\023\\%03o\\%03o\\000\\002\\%03o\\%03o\\000\\002", pci >> 8, pci & 0xFF, earfcn >> 8,
                earfcn & 0xFF);
  int status = 0;
  const std::string out = enbtest::runShell(
      std::string("printf '") + s + "' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" + hexOf(key, 32), &status);
  EXPECT_EQ(status, 0);
  // openssl prints a label, "= " and the digest; 64 hex digits are the 32 bytes of SHA-256.
  // Without the marker the whole output is returned, so the comparison fails and shows what
  // openssl said.
  const std::size_t eq = out.find("= ");
  return eq == std::string::npos ? out : out.substr(eq + 2, 64);
}




// ---- hand-out: preparation information, and back ----

TEST_F(HandoverTest, PreparationInformationIsReadBackWithCapabilityAlgorithmsCrntiAndKeNbStar) {
  const Bytes capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability({3}));
  auto request = preparationRequest(capability);
  ASSERT_EQ(peer()->encodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *request), GBL::RESULT_SUCCESS);
  const GBL::HandoverPreparationInfoEncoded& prep = request->handoverPreparationInfoEncoded;
  // The container carries the capability unchanged plus the AS configuration around it, so it has
  // to be longer than the capability alone.
  ASSERT_GT(prep.length, capability.size());
  ASSERT_LE(prep.length, GBL::kMaxHandoverPreparationInfoBytes);
  const Bytes encoded = bytesOf(prep.data, prep.length);

  // In a result row, index 1 is the malformed marker and index 2 the expert information; the
  // requested fields start at index 3 in the order listed. Inserting a field in the middle shifts
  // the indices checked below.
  auto rows = enbtest::tsharkDissect("lte_rrc.handover_prep_info", {encoded},
                                {"lte-rrc.cipheringAlgorithm", "lte-rrc.integrityProtAlgorithm", "lte-rrc.sourceUE_Identity",
                                 "lte-rrc.ue_Category", "lte-rrc.drb_Identity", "lte-rrc.ue_ConfigRelease_r9"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "") << "malformed";
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << rows[0][2];
  EXPECT_EQ(rows[0][3], "2");  // eea2
  EXPECT_EQ(rows[0][4], "2");  // eia2
  // tshark shows the identity as hex digits, so 0x1234 reads "1234"; the traces further down print
  // the same value in decimal as 4660.
  EXPECT_EQ(rows[0][5], "1234");
  EXPECT_EQ(rows[0][6], "4");
  EXPECT_EQ(rows[0][7], "5");
  EXPECT_EQ(rows[0][8], "0");  // rel9

  GBL::_DsOrvantaEnb_CellParameters_CellParameters cell{};
  // The key is derived for the cell that receives the UE, so PCI and EARFCN for the expected value
  // come from the same stored cell the decoder is expected to use, not from constants in the test.
  ASSERT_EQ(DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getCellParameters(cell, dsfixture::kFddCellId,
                                                                                               nullptr),
            GBL::RESULT_SUCCESS);
  auto decode = std::make_unique<GBL::StackRrcUser_decodeHandoverPreparationInfo>();
  std::memset(decode.get(), 0, sizeof *decode);
  // Only the container bytes move from the source's record to the target's. Everything checked
  // after the decode must therefore have come out of the container or been derived.
  decode->handoverPreparationInfoEncoded.length = prep.length;
  std::memcpy(decode->handoverPreparationInfoEncoded.data, prep.data, prep.length);
  // The input key is 00 01 02 up to 1F; as no two bytes are equal, a swapped or shifted byte
  // changes the digest.
  for (std::uint8_t i = 0; i < 32; ++i) decode->securityInfo.securityKey.key[i] = i;
  // This has to run before the decode: securityKey is both input and output, and a successful
  // decode replaces the key in place with KeNB*. Computed afterwards, the expected value would
  // start from the wrong key.
  const std::string expectedKey = opensslKeNbStar(decode->securityInfo.securityKey.key, cell.physicalCellId,
                                                  static_cast<std::uint16_t>(cell.downlinkEarfcn));
  ASSERT_EQ(peer()->decodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *decode), GBL::RESULT_SUCCESS);
  // Compared with the bytes that went in, because the encoded capability must survive the trip
  // unchanged, next to the decoded summary checked below.
  EXPECT_EQ(bytesOf(decode->ueRadCapInfo.encoded.data, decode->ueRadCapInfo.encoded.length), capability);
  EXPECT_EQ(decode->ueRadCapInfo.decoded.ueCategory, 4);
  EXPECT_TRUE(decode->ueRadCapInfo.decoded.halfDuplex);  // the fixture cell is band 3, half duplex for this UE
  EXPECT_TRUE(decode->ueRadCapInfo.decoded.ttiBundling);
  EXPECT_EQ(decode->securityInfo.encryptionAlgorithm, GBL::ueEncryptionAlgorithm_128EEA2);
  EXPECT_EQ(decode->securityInfo.integrityAlgorithm, GBL::ueIntegrityProtectionAlgorithm_128EIA2);
  EXPECT_EQ(decode->crnti, 0x1234);
  EXPECT_EQ(hexOf(decode->securityInfo.securityKey.key, 32), expectedKey);
  EXPECT_FALSE(log_.contains(expectedKey)) << "no key in the log";
}

TEST_F(HandoverTest, PreparationInformationWithoutBearersCarriesNoBearerList) {
  const Bytes capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
  auto request = preparationRequest(capability);
  // The entry in config[0] stays filled, so this also shows that the count decides and not the
  // contents of the array.
  request->drbList.numConfigs = 0;
  ASSERT_EQ(peer()->encodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *request), GBL::RESULT_SUCCESS);
  asn1::Value decoded;
  std::string err;
  const auto& prep = request->handoverPreparationInfoEncoded;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::HandoverPreparationInformation, prep.data, prep.length, decoded, err)) << err;
  const asn1::Value* radio =
      decoded.findPath("criticalExtensions.c1.handoverPreparationInformation-r8.as-Config.sourceRadioResourceConfig");
  ASSERT_NE(radio, nullptr);
  // The list type needs at least one entry, so "no bearers" can only be expressed by leaving the
  // list out. An empty list would not encode.
  EXPECT_EQ(radio->find("drb-ToAddModList"), nullptr);
  // SRB1 and SRB2 are described even when the UE has no data bearer.
  EXPECT_EQ(radio->find("srb-ToAddModList")->size(), 2u);
  EXPECT_NE(radio->find("rlf-TimersAndConstants-r9"), nullptr);
}

TEST_F(HandoverTest, PreparationRequestsThatCannotBeBuiltWholeGiveNothing) {
  const Bytes capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
  struct Case {
    const char* name;
    void (*change)(GBL::StackRrcUser_encodeHandoverPreparationInfo&);
    const char* line;
  };
  const Case cases[] = {
      {"nine bearers",
       [](GBL::StackRrcUser_encodeHandoverPreparationInfo& r) {
         // The count of 9 is what has to be refused; the loop fills eight entries, ids 3 to 10,
         // with otherwise valid bearers so that nothing else can fail first. The 8 in the expected
         // line is the limit, not the count asked for.
         r.drbList.numConfigs = 9;
         for (std::uint8_t i = 0; i < 8; ++i) r.drbList.config[i] = bearer(static_cast<std::uint8_t>(3 + i), 9);
       },
       "Too many ERBs 8"},
      {"QCI 10",
       [](GBL::StackRrcUser_encodeHandoverPreparationInfo& r) {
         r.drbList.numConfigs = 2;
         // QCI 9 is the highest one the other tests use and 10 has no stored defaults to read. The
         // second bearer is valid, which shows that one bad bearer refuses the whole request
         // instead of being dropped.
         r.drbList.config[0] = bearer(5, 10);
         r.drbList.config[1] = bearer(6, 9);
       },
       "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed"},
      {"capability that makes the container exceed 4096 bytes",
       [](GBL::StackRrcUser_encodeHandoverPreparationInfo& r) { r.ueRadCapInfoEncoded.length = 4100; },
       "encodeHandoverPreparationInfo.handoverPreparationInfoEncoded too long"},
      {"capability over 8192 bytes",
       [](GBL::StackRrcUser_encodeHandoverPreparationInfo& r) { r.ueRadCapInfoEncoded.length = 8193; },
       "UE capability of 8193 bytes above 8192"},
  };
  for (const Case& c : cases) {
    auto request = preparationRequest(capability);
    c.change(*request);
    // A value no failed call should leave behind. With 0 here, a path that forgot to reset the
    // length would go unnoticed.
    request->handoverPreparationInfoEncoded.length = 77;
    EXPECT_EQ(peer()->encodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *request), GBL::RESULT_FAILURE) << c.name;
    EXPECT_EQ(request->handoverPreparationInfoEncoded.length, 0u) << c.name << ": nothing cut, nothing left";
    EXPECT_TRUE(log_.contains(c.line)) << c.name;
  }
}

// QCI 9's defaults as stored by another program: neither PDCP nor RLC mode.
struct Qci9WithoutModes : DatastoreGen::DDOrvantaEnbUeSpecificConfigProd {
  // The real record is read first and only its four mode flags are cleared, and the real result is
  // returned. The read thus counts as successful and the refusal has to come from the packer, not
  // from the datastore step.
  GBL::CmnResult getDrbQCI9Config(GBL::_DsOrvantaEnb_DrbConfig& record, const char* instance) override {
    const GBL::CmnResult result = DDOrvantaEnbUeSpecificConfigProd::getDrbQCI9Config(record, instance);
    record.drbPdcpAmConfigPresent = record.drbPdcpUmConfigPresent = false;
    record.drbRlcAmConfigPresent = record.drbRlcUmConfigPresent = false;
    return result;
  }
};

// A bearer the DRB packer cannot describe: the packer's line, and no container (one without
// that bearer would have the target set up less than the UE runs).
TEST_F(HandoverTest, PreparationWithABearerThePackerRefusesGivesNothing) {
  Qci9WithoutModes stored;
  // Declared after the object it installs, so it is destroyed first and the facade never points at
  // a dead object.
  GBL::ScopedOverride use(DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get(), stored);
  auto request = preparationRequest(rrcusertest::encodeCapability(rrcusertest::handsetCapability()));
  request->drbList.numConfigs = 1;
  request->drbList.config[0] = bearer(5, 9);
  EXPECT_EQ(peer()->encodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *request), GBL::RESULT_FAILURE);
  EXPECT_EQ(request->handoverPreparationInfoEncoded.length, 0u);
  // Both modes are missing, and the PDCP one is reported because it is looked at before the RLC
  // one. The second line comes from the caller, so the log shows the cause and the request that
  // failed on it.
  EXPECT_TRUE(log_.contains("|encodeUtilsPackDrb|Invalid PDCP mode")) << log_.text();
  EXPECT_TRUE(log_.contains("|encodeHandoverPreparationInfo|encodeUtilsPackDrb failed")) << log_.text();
}

TEST_F(HandoverTest, PreparationInformationThatCannotBeReadIsRefused) {
  // A container listing only other RATs, one without as-Config, one above 4096 bytes, garbage.
  asn1::HandoverPreparationInformation utraOnly;
  // path creates the nodes on the way to the list, whereas findPath, used on decoded values, looks
  // up and may return null.
  asn1::Value& list = utraOnly.path("criticalExtensions.c1.handoverPreparationInformation-r8.ue-RadioAccessCapabilityInfo");
  list.append()["rat-Type"].setEnum("utra");
  list.at(0)["ueCapabilityRAT-Container"].setBytes(Bytes{1});
  asn1::HandoverPreparationInformation noAsConfig;
  asn1::Value& eutraList =
      noAsConfig.path("criticalExtensions.c1.handoverPreparationInformation-r8.ue-RadioAccessCapabilityInfo");
  // This one has a usable E-UTRA capability, so the missing as-Config is the only reason left to
  // refuse it.
  eutraList.append()["rat-Type"].setEnum("eutra");
  const Bytes capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
  eutraList.at(0)["ueCapabilityRAT-Container"].setBytes(capability);
  Bytes utraBytes, noAsBytes;
  std::string err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverPreparationInformation, utraOnly, utraBytes, err)) << err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverPreparationInformation, noAsConfig, noAsBytes, err)) << err;
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint16_t length;
    const char* line;
  };
  const Case cases[] = {
      {"only UTRA", utraBytes, 0, "RAT 1 not handled"},
      {"no as-Config", noAsBytes, 0, "AS Config missing"},
      {"above 4096 bytes", Bytes(16, 0), 4097, "above 4096, refused"},
      {"not a container", Bytes{0x00}, 0, "rrcMessageDecodeHandoverPreparationInformationPdu failed"},
  };
  for (const Case& c : cases) {
    auto decode = std::make_unique<GBL::StackRrcUser_decodeHandoverPreparationInfo>();
    std::memset(decode.get(), 0, sizeof *decode);
    std::memcpy(decode->handoverPreparationInfoEncoded.data, c.bytes.data(), c.bytes.size());
    // A length of 0 in the table means the real size of the bytes. The oversized case declares
    // 4097 with 16 bytes copied, so it tests the bound on the declared length, which must act
    // before any decoding.
    decode->handoverPreparationInfoEncoded.length = c.length != 0 ? c.length : static_cast<std::uint16_t>(c.bytes.size());
    // A marker in the first key byte. Success would overwrite the key with KeNB*, so finding 0xAA
    // afterwards shows that a refused container leaves the caller's key alone.
    decode->securityInfo.securityKey.key[0] = 0xAA;
    EXPECT_EQ(peer()->decodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *decode), GBL::RESULT_FAILURE) << c.name;
    EXPECT_TRUE(log_.contains(c.line)) << c.name;
    EXPECT_EQ(decode->securityInfo.securityKey.key[0], 0xAA) << c.name << ": key unchanged";
  }
}

// ---- target: the HandoverCommand, and its delivery by the source ----

TEST_F(HandoverTest, HandoverCommandReachesTheUeAsItsInnerReconfigurationBitForBit) {
  auto command = commandRequest();
  ASSERT_EQ(peer()->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *command), GBL::RESULT_SUCCESS);
  const GBL::HandoverCommandEncoded& hoc = command->handoverCommandEncoded;
  ASSERT_GT(hoc.length, 0u);
  ASSERT_LE(hoc.length, GBL::kMaxHandoverCommandBytes);
  asn1::Value decoded;
  std::string err;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data, hoc.length, decoded, err)) << err;
  const asn1::Value* message = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  ASSERT_NE(message, nullptr);
  // The inner message is an octet string within the container. This copy is the reference for what
  // tshark reads here and for what must arrive on the link below.
  const Bytes inner(message->bytes().begin(), message->bytes().end());

  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {inner},
                                {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.targetPhysCellId", "lte-rrc.newUE_Identity",
                                 "lte-rrc.t304", "lte-rrc.nextHopChainingCount", "lte-rrc.keyChangeIndicator",
                                 "lte-rrc.cipheringAlgorithm", "lte-rrc.srb_Identity", "lte-rrc.drb_Identity"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "") << "malformed";
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << rows[0][2];
  // Index 4, the target cell identity, is not checked here; the mobility control test compares it
  // with the stored cell.
  EXPECT_EQ(rows[0][3], "0");
  EXPECT_EQ(rows[0][5], "1234");
  // The enumeration counts from 0: ms50, ms100, ms150, ms200, ms500, ms1000, ms2000.
  EXPECT_EQ(rows[0][6], "6");  // ms2000
  EXPECT_EQ(rows[0][7], "3");
  EXPECT_EQ(rows[0][8], "0");  // keyChangeIndicator FALSE
  EXPECT_EQ(rows[0][9], "1");  // eea1
  EXPECT_EQ(rows[0][10], "1|2");
  EXPECT_EQ(rows[0][11], "5");

  // The source cell hands it to the UE: one PDCP data request on SRB1, the same bytes.
  auto request = std::make_unique<GBL::StackRrcUser_handoverReconf>();
  std::memset(request.get(), 0, sizeof *request);
  request->ueIdx = 7;
  request->type = GBL::HandoverType_lteToUtran;  // carried, not used
  // The target's output record is handed to the source as it is, which is the path a real handover
  // takes between the two cells.
  request->hocEncoded = hoc;
  ASSERT_EQ(StackRrcUserConnectionInterface::get().getBase()->handoverReconfigure(GBL::ChannelId_stacksRrc, *request),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  // Five bytes precede the message: 0x00, the UE index, 0x01 for SRB1, then the length with the
  // high byte first. An inner message of 300 bytes would give 0x01 0x2C.
  Bytes header = {0x00, 0x07, 0x01, static_cast<std::uint8_t>(inner.size() >> 8), static_cast<std::uint8_t>(inner.size())};
  EXPECT_EQ(Bytes(link_.sent[0].begin(), link_.sent[0].begin() + 5), header);
  EXPECT_EQ(Bytes(link_.sent[0].begin() + 5, link_.sent[0].end()), inner);
}

// The measurement and mobility fillers of a command trace their entry and exit, also when
// there is no measurement to configure.
TEST_F(HandoverTest, TheMeasurementAndMobilityFillersTraceTheirEntryAndExit) {
  // The traces are written at debug level, so this has to come before the call.
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  auto command = commandRequest();
  command->dynamicCellCfg.measInfoList.numMeasInfo = 0;
  ASSERT_EQ(peer()->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *command), GBL::RESULT_SUCCESS);
  std::vector<std::string> fillers;
  for (const std::string& t : log_.traces("STCK_RRC ")) {
    if (t.find(" encodeUtilsPackMeasConfig ") != std::string::npos ||
        t.find(" encodeUtilsPackMobilityControlInfo ") != std::string::npos) {
      fillers.push_back(t);
    }
  }
  // The whole vector is compared, so order and number matter too: the measurement filler finishes
  // before the mobility one starts, and neither runs twice. C-RNTI 4660 is 0x1234 in decimal.
  EXPECT_EQ(fillers, (std::vector<std::string>{
                         "ENTER encodeUtilsPackMeasConfig measInfoList = P, numMeasInfo = 0",
                         "EXIT encodeUtilsPackMeasConfig returnCode = 0",
                         "ENTER encodeUtilsPackMobilityControlInfo mobilityControlInfo = P, crnti = 4660, dbSib2 = P, "
                         "dbCellParams = P",
                         "EXIT encodeUtilsPackMobilityControlInfo returnCode = 0"}));
}

// The dedicated radio fillers of a command trace their arguments and result at debug level.
TEST_F(HandoverTest, TheDedicatedRadioFillersTraceTheirArgumentsAndResult) {
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  auto command = commandRequest();
  ASSERT_EQ(peer()->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *command), GBL::RESULT_SUCCESS);
  std::vector<std::string> fillers;
  for (const std::string& t : log_.traces("STCK_RRC ")) {
    // The complement of the filter in the previous test: together they cover the traces of the
    // encodeUtilsPack functions. A new filler therefore appears here unless its name contains one
    // of the two excluded parts.
    if (t.find(" encodeUtilsPack") != std::string::npos && t.find("MeasConfig") == std::string::npos &&
        t.find("MobilityControlInfo") == std::string::npos) {
      fillers.push_back(t);  // the dedicated ones
    }
  }
  // The expected order is SRB1, SRB2, data bearers, MAC, physical. Moving a filler in the builder
  // changes this list even when the encoded command stays the same.
  EXPECT_EQ(fillers,
            (std::vector<std::string>{
                "ENTER encodeUtilsPackSrb1 srbToAddModLst = P",
                "EXIT encodeUtilsPackSrb1 returnCode = 0",
                "ENTER encodeUtilsPackSrb2 srbToAddModList = P, dbSrb2Config = P",
                "EXIT encodeUtilsPackSrb2 returnCode = 0",
                "ENTER encodeUtilsPackDrb drbToAddModList = P, drbList = P, dbDrbConfig = P",
                "EXIT encodeUtilsPackDrb result = 0",
                "ENTER encodeUtilsPackMacMainConfig macMainConfig = P, dbMacMainConfig = P",
                "EXIT encodeUtilsPackMacMainConfig returnCode = 0",
                "ENTER encodeUtilsPackPhysicalConfig phyConfigDed = P, ueIdx = 5, crnti = 4660, rrcCqiReportInfo = P, "
                "dimConfig = P, dbPhyConfig = P",
                "EXIT encodeUtilsPackPhysicalConfig returnCode = 0"}));
}

TEST_F(HandoverTest, HandoverCommandsThatCannotBeBuiltWholeGiveNothing) {
  struct Case {
    const char* name;
    void (*change)(GBL::StackRrcUser_encodeHandoverCommand&);
    const char* line;
  };
  const Case cases[] = {
      {"next-hop chaining count 8, the reconfiguration does not encode",
       [](GBL::StackRrcUser_encodeHandoverCommand& r) { r.nextHopChainingCount = 8; }, "no HandoverCommand"},
      {"nine bearers",
       [](GBL::StackRrcUser_encodeHandoverCommand& r) {
         r.drbList.numConfigs = 9;
         for (std::uint8_t i = 0; i < 8; ++i) r.drbList.config[i] = bearer(static_cast<std::uint8_t>(3 + i), 9);
       },
       "Too many ERBs 8"},
  };
  for (const Case& c : cases) {
    auto command = commandRequest();
    c.change(*command);
    // A non-zero start value, so the 0 expected below must have been written by the refused call.
    command->handoverCommandEncoded.length = 77;
    EXPECT_EQ(peer()->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *command), GBL::RESULT_FAILURE) << c.name;
    EXPECT_EQ(command->handoverCommandEncoded.length, 0u) << c.name;
    EXPECT_TRUE(log_.contains(c.line)) << c.name;
  }
  // The largest command the record can ask for (8 bearers, 20 measurements) fits 500 bytes.
  auto largest = commandRequest();
  largest->drbList.numConfigs = 8;
  for (std::uint8_t i = 0; i < 8; ++i) largest->drbList.config[i] = bearer(static_cast<std::uint8_t>(3 + i), 9);
  GBL::RrcMeasInfoList& meas = largest->dynamicCellCfg.measInfoList;
  meas.numMeasInfo = GBL::kMaxMeasInfo;
  for (std::uint16_t i = 0; i < GBL::kMaxMeasInfo; ++i) {
    // Report ids run from 1 to 20 and are distinct; slot 0 loses its original 7. The measurement
    // itself is the A3 entry repeated, since this test is about size.
    meas.reportId[i] = static_cast<std::uint16_t>(i + 1);
    meas.measInfo[i] = meas.measInfo[0];
  }
  ASSERT_EQ(peer()->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *largest), GBL::RESULT_SUCCESS);
  EXPECT_LE(largest->handoverCommandEncoded.length, GBL::kMaxHandoverCommandBytes);
  // Without bearers: no bearer list at all.
  auto command = commandRequest();
  command->drbList.numConfigs = 0;
  ASSERT_EQ(peer()->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *command), GBL::RESULT_SUCCESS);
  asn1::Value decoded;
  std::string err;
  const auto& hoc = command->handoverCommandEncoded;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data, hoc.length, decoded, err)) << err;
  // containedValue gives the decoded message inside the octet string, so the path below can
  // continue into the reconfiguration.
  const asn1::Value* inner =
      decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage")->containedValue();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->findPath("message.c1.rrcConnectionReconfiguration.criticalExtensions.c1.rrcConnectionReconfiguration-r8."
                            "radioResourceConfigDedicated.drb-ToAddModList"),
            nullptr);
}

// ---- source: a target cell's HandoverCommand delivered to the UE ----

Bytes targetsHandoverCommand() { return asn1test::encodeFile(asn1::Pdu::HandoverCommand, "handover-command.json"); }

// The DL-DCCH-Message a HandoverCommand carries, as its bytes.
Bytes innerMessage(const Bytes& hoc) {
  asn1::Value decoded;
  std::string err;
  // EXPECT, because gtest's ASSERT macros need a function returning void. On failure the result is
  // empty bytes, which is why the caller asserts that they are not.
  EXPECT_TRUE(asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data(), hoc.size(), decoded, err)) << err;
  const asn1::Value* message = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  return message != nullptr ? Bytes(message->bytes().begin(), message->bytes().end()) : Bytes{};
}

// Length 0 stands for the real size of the bytes; any other value is declared as given, whatever
// was copied. The bound can thus be tested with a short command, but a declared length of 0 cannot
// be requested through this helper.
std::unique_ptr<GBL::StackRrcUser_handoverReconf> reconfRequest(std::uint8_t ueIdx, const Bytes& hoc, std::uint16_t length = 0) {
  auto request = std::make_unique<GBL::StackRrcUser_handoverReconf>();
  std::memset(request.get(), 0, sizeof *request);
  request->ueIdx = ueIdx;
  std::memcpy(request->hocEncoded.data, hoc.data(), hoc.size());
  request->hocEncoded.length = length != 0 ? length : static_cast<std::uint16_t>(hoc.size());
  return request;
}

GBL::CmnResult handoverReconfigure(const GBL::StackRrcUser_handoverReconf& request) {
  return StackRrcUserConnectionInterface::get().getBase()->handoverReconfigure(GBL::ChannelId_stacksRrc, request);
}

TEST_F(HandoverTest, TargetsReconfigurationReachesTheUeBitForBitWhateverTheType) {
  const Bytes hoc = targetsHandoverCommand();
  const Bytes inner = innerMessage(hoc);
  ASSERT_FALSE(inner.empty());
  // The same command is sent under two types and both sends must give identical bytes. The second
  // type names another radio system, yet the delivery does not depend on it.
  for (GBL::HandoverType_e type : {GBL::HandoverType_intraLte, GBL::HandoverType_lteToUtran}) {
    auto request = reconfRequest(7, hoc);
    request->type = type;  // carried, not used
    ASSERT_EQ(handoverReconfigure(*request), GBL::RESULT_SUCCESS);
  }
  // Checked before the loop below, which would pass without looking at anything if nothing had
  // been sent.
  ASSERT_EQ(link_.sent.size(), 2u);
  const Bytes header = {0x00, 0x07, 0x01, static_cast<std::uint8_t>(inner.size() >> 8),
                        static_cast<std::uint8_t>(inner.size())};
  for (const Bytes& sent : link_.sent) {
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), header);
    EXPECT_EQ(Bytes(sent.begin() + 5, sent.end()), inner);
  }
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {inner}, {"lte-rrc.targetPhysCellId", "lte-rrc.nextHopChainingCount"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "");
  // 301 and 1 come from the JSON command, not from this cell's configuration, which shows that the
  // source passes on the target's values and does not fill in its own.
  EXPECT_EQ(rows[0][3], "301");
  EXPECT_EQ(rows[0][4], "1");
}

TEST_F(HandoverTest, HandoverReconfigurationRefusesWhatItCannotDeliverWhole) {
  asn1::HandoverCommand future;
  // Naming a choice in the path is enough to select it; no value needs to be set.
  future.path("criticalExtensions.criticalExtensionsFuture");
  asn1::HandoverCommand spare;
  spare.path("criticalExtensions.c1.spare7");
  asn1::HandoverCommand release;
  // The container and the message in it are both well formed, so only the check on the kind of
  // inner message can refuse this one. Without that check the UE would be sent a release in place
  // of a handover.
  asn1::Value& inner = release.path("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage").contained();
  inner.path("message.c1.rrcConnectionRelease.rrc-TransactionIdentifier").setInt(1);
  inner.path("message.c1.rrcConnectionRelease.criticalExtensions.c1.rrcConnectionRelease-r8.releaseCause").setEnum("other");
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint16_t length;
    const char* line;
  };
  // Not const, because the bytes of the last three cases are encoded into cases[2] to cases[4]
  // further down. Keep those indices in step when a case is inserted or moved.
  std::vector<Case> cases = {
      {"not a HandoverCommand", Bytes{0x00}, 0, "rrcMessageDecodeHandoverCommandPdu failed"},
      {"above 500 bytes", targetsHandoverCommand(), 501, "HandoverCommand of 501 bytes above 500, refused"},
      {"criticalExtensionsFuture", {}, 0, "Not HandoverCommand_criticalExtensions_c1_chosen"},
      {"spare", {}, 0, "Not handoverCommand_r8_chosen"},
      {"a release inside", {}, 0, "carries no RRCConnectionReconfiguration"},
  };
  std::string err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, future, cases[2].bytes, err)) << err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, spare, cases[3].bytes, err)) << err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::HandoverCommand, release, cases[4].bytes, err)) << err;
  for (const Case& c : cases) {
    EXPECT_EQ(handoverReconfigure(*reconfRequest(0, c.bytes, c.length)), GBL::RESULT_FAILURE) << c.name;
    EXPECT_TRUE(log_.contains(c.line)) << c.name;
  }
  // The log is kept over the loop, so the count of 5 means that each case was also reported by the
  // packing step, once, next to its own specific line.
  EXPECT_EQ(log_.count("packHandoverReconfigure failed"), 5);
  // A refusal must come before anything goes out; a partly delivered command is worse than none
  // for the UE.
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(HandoverTest, TheControllersRequestReachesTheUeThroughTheHook) {
  const Bytes hoc = targetsHandoverCommand();
  StackRrcUserPB::StackRrcUser_handoverReconf m;
  m.set_channelid(GBL::ChannelId_dataSessionControl);
  m.set_ueidx(4);
  m.set_type(NETWORKBUFFER::handoverType_intreLte);
  m.mutable_hocencoded()->set_length(static_cast<std::uint32_t>(hoc.size()));
  m.mutable_hocencoded()->set_data(hoc.data(), hoc.size());
  // The hook takes serialized bytes, as a message from another process would arrive, so this test
  // covers the parsing and the conversion to the internal record as well as the delivery.
  const std::string wire = m.SerializeAsString();
  ASSERT_EQ(StackRRCUserHandler::peerRRCConnectionHandoverReconfigure("RRCUSER_CONNECTION_HO_RECONFIG_REQ.test", wire.data(), wire.size()),
            GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  // The second header byte is the UE index, here the 4 set in the message.
  EXPECT_EQ(link_.sent[0][1], 4);
  // The message field is wider than the 8-bit index of the record. Cut to 8 bits, 300 would become
  // 44 and address another UE, so it has to be refused. The rest of the message is unchanged,
  // which leaves the index as the only cause.
  m.set_ueidx(300);
  const std::string refused = m.SerializeAsString();
  EXPECT_EQ(StackRRCUserHandler::peerRRCConnectionHandoverReconfigure("RRCUSER_CONNECTION_HO_RECONFIG_REQ.test", refused.data(),
                                                         refused.size()),
            GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("ueIdx above 255"));
  EXPECT_EQ(link_.sent.size(), 1u);
}

// The steps of the DRB and measurement fillers write their lines as lines of the filler.
TEST_F(HandoverTest, TheFillersStepsWriteUnderTheFiller) {
  // The fillers are called directly on a message, without the request handling around them. That
  // allows configurations here that are not read from the datastore.
  Cavium::DL_DCCH_Message message;
  auto r8 = asn1::rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionReconfiguration()
                .criticalExtensions().set_c1().set_rrcConnectionReconfiguration_r8();
  GBL::RrcSetupList bearers{};
  bearers.numConfigs = 1;
  // Zeroed, so no PDCP or RLC mode is present. Setting the PDCP flag afterwards lets the second
  // call get past the first check and reach the RLC one.
  GBL::ApplicationDrbConfig noModes[GBL::kMaxRrcSetupConfigs] = {};
  EXPECT_FALSE(encodeUtilsPackDrb(r8.radioResourceConfigDedicated().drb_ToAddModList(), bearers, noModes));
  EXPECT_TRUE(log_.contains("|encodeUtilsPackDrb|Invalid PDCP mode")) << log_.text();
  noModes[0].pdcpAmPresent = true;
  EXPECT_FALSE(encodeUtilsPackDrb(r8.radioResourceConfigDedicated().drb_ToAddModList(), bearers, noModes));
  EXPECT_TRUE(log_.contains("|encodeUtilsPackDrb|Invalid RLC mode")) << log_.text();
  auto measurements = std::make_unique<GBL::RrcMeasInfoList>();
  measurements->numMeasInfo = 1;
  measurements->reportId[0] = 1;
  measurements->measInfo[0].type = GBL::RrcMeasurementType_a2;
  // 7 is outside the enumeration and is not a refusal: the filler logs it and goes on with RSRP.
  // Only the logged line is checked.
  measurements->measInfo[0].genericInfo.triggerQuantity =
      static_cast<GBL::DsOrvantaLteUeMeasurements_trigger_quantity_e>(7);
  encodeUtilsPackMeasConfig(r8.measConfig(), *measurements);
  EXPECT_TRUE(log_.contains("|encodeUtilsPackMeasConfig|Invalid triggerQuantity 7 using RSRP")) << log_.text();
}

// ---- target: the mobility control filler ----

TEST_F(HandoverTest, MobilityControlCarriesThisCellItsT304TheNewCrntiAndTheMandatoryCommonParts) {
  CellSources src{};
  // Cell parameters and SIB2 come from the datastore here and also serve as the expected values
  // below, so the test follows the fixture when its numbers change.
  ASSERT_TRUE(readCellSources(src, CellSourceUse::SysInfo));
  Cavium::DL_DCCH_Message message;
  auto r8 = asn1::rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionReconfiguration();
  // The transaction identifier is mandatory in the reconfiguration; encodeDlDcch below could not
  // encode the message without it.
  r8.set_rrc_TransactionIdentifier(0);
  auto ies = r8.criticalExtensions().set_c1().set_rrcConnectionReconfiguration_r8();
  encodeUtilsPackMobilityControlInfo(ies.mobilityControlInfo(), 0x1234, src.sib2, src.cell);
  const asn1::Value* mobility = message.findPath(
      "message.c1.rrcConnectionReconfiguration.criticalExtensions.c1.rrcConnectionReconfiguration-r8.mobilityControlInfo");
  ASSERT_NE(mobility, nullptr);
  // These optional fields are checked on the value tree, where absent is a null pointer and cannot
  // be confused with a field present at its default.
  for (const char* absent : {"carrierFreq", "carrierBandwidth", "additionalSpectrumEmission", "rach-ConfigDedicated"}) {
    EXPECT_EQ(mobility->find(absent), nullptr) << absent;
  }
  const asn1::Value* common = mobility->find("radioResourceConfigCommon");
  ASSERT_NE(common, nullptr);
  // What remains of the common configuration is what its type requires: the PRACH root sequence
  // index and the uplink cyclic prefix length, both read back from the encoded bytes below.
  for (const char* absent : {"rach-ConfigCommon", "pdsch-ConfigCommon", "phich-Config", "pucch-ConfigCommon",
                             "soundingRS-UL-ConfigCommon", "uplinkPowerControlCommon", "antennaInfoCommon", "p-Max",
                             "tdd-Config"}) {
    EXPECT_EQ(common->find(absent), nullptr) << absent;
  }
  GBL::Asn1Buff encoded;
  // Encoding also proves that nothing mandatory is missing from what the filler wrote, which
  // looking at the tree alone would not show.
  ASSERT_TRUE(encodeDlDcch("test", message, encoded));
  const Bytes pdu = bytesOf(encoded.buff, encoded.length);
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {pdu},
                                {"lte-rrc.targetPhysCellId", "lte-rrc.t304", "lte-rrc.newUE_Identity", "lte-rrc.rootSequenceIndex",
                                 "lte-rrc.ul_CyclicPrefixLength", "lte-rrc.prach_ConfigIndex", "lte-rrc.p_Max"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "") << "malformed";
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << rows[0][2];
  EXPECT_EQ(rows[0][3], std::to_string(src.cell.physicalCellId));
  EXPECT_EQ(rows[0][4], "6");  // ms2000
  EXPECT_EQ(rows[0][5], "1234");
  EXPECT_EQ(rows[0][6], std::to_string(src.sib2.radioResourceConfigCommon.prachConfig.rootSequenceIndex));
  EXPECT_EQ(rows[0][7], "0");   // len1
  // An empty column means that tshark found no such field in the message.
  EXPECT_EQ(rows[0][8], "");    // no prach-ConfigInfo
  EXPECT_EQ(rows[0][9], "");    // no optional common part
}

}  // namespace
