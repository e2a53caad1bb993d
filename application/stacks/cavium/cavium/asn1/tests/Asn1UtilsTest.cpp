// The codec service: result codes and buffer contracts, contained-message flows of UE
// capability transfer and handover, independent contexts, concurrency, HMAC-SHA-256.

#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/support/VirtualSlot.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

using Cavium::Asn1UtilsInterface;
using Bytes = std::vector<std::uint8_t>;

// Initialises both contexts on the first call; C++ runs the initialiser of a local static once,
// even when several threads arrive together. The implementation is looked up again on each call,
// so the reference is to the one current at that moment. Tests that use the facade still call this
// first, for the initialisation.
Cavium::Asn1UtilsBase& codec() {
  static bool once = [] {
    Asn1UtilsInterface::get().getBase()->rrcInit();
    Asn1UtilsInterface::get().getBase()->s1apInit();
    return true;
  }();
  (void)once;
  return *Asn1UtilsInterface::get().getBase();
}

// The message type supplies its own PDU identifier, so the file has to describe a value of type M.
template <class M>
M load(const char* file) {
  return M(asn1test::loadValue(M::kPdu, file));
}

// Takes the first length bytes and leaves out the filler behind them, so two results can be
// compared directly.
Bytes bytesOf(const GBL::Asn1Buff& b) { return Bytes(b.buff, b.buff + b.length); }

// The result borrows the vector's storage: the vector must outlive it and keep its size meanwhile.
// This is why the tests keep encoded bytes in named variables. The length is narrowed to 16 bits,
// so it holds for at most 65535 bytes.
GBL::Asn1BuffRef refTo(const Bytes& b) { return GBL::Asn1BuffRef{static_cast<std::uint16_t>(b.size()), b.data()}; }

// Gives a buffer whose contents betray any write. The length 0x5555 is 21845, more than the 8192
// bytes a successful encode can report, so finding it afterwards means that no length was stored.
std::unique_ptr<GBL::Asn1Buff> filledBuffer() {
  auto out = std::make_unique<GBL::Asn1Buff>();
  out->length = 0x5555;
  std::memset(out->buff, 0xAB, sizeof out->buff);
  return out;
}

TEST(Asn1Utils, EncodeSetsTheExactLengthAndLeavesTheRestOfTheBuffer) {
  codec();
  auto mib = load<Cavium::BCCH_BCH_Message>("mib.json");
  auto out = filledBuffer();
  ASSERT_EQ(Asn1UtilsInterface::get().rrcMessageEncodeBcchBchPdu(mib, *out), GBL::RESULT_SUCCESS);
  EXPECT_EQ(out->length, 3);  // the master information block is 24 bits
  EXPECT_EQ(asn1::toHex(bytesOf(*out)), "be9400");
  // Starts at the first byte after the three encoded ones; encodeWith copies exactly the encoded
  // size, so the filler must still be there.
  for (std::size_t i = 3; i < sizeof out->buff; ++i) ASSERT_EQ(out->buff[i], 0xAB) << i;
}

TEST(Asn1Utils, RefusedEncodeLeavesTheBufferAsItWas) {
  codec();
  auto paging = load<Cavium::PCCH_Message>("paging-imsi.json");
  // Five is one below the lower bound of 6, so the encoder refuses the value itself, before the
  // buffer's size matters.
  paging.path("message.c1.paging.pagingRecordList[0].ue-Identity.imsi").kids.resize(5);  // five digits
  auto out = filledBuffer();
  EXPECT_EQ(codec().rrcMessageEncodePcchPdu(paging, *out), GBL::RESULT_FAILURE);
  EXPECT_EQ(out->length, 0x5555);
  for (std::size_t i = 0; i < sizeof out->buff; ++i) ASSERT_EQ(out->buff[i], 0xAB) << i;
  // The reason is read straight from the context without its mutex, which works here because no
  // other thread is using the codec.
  EXPECT_NE(Cavium::rrc_world->lastError.find("size 5 items outside 6..21"), std::string::npos)
      << Cavium::rrc_world->lastError;

  // an encoding longer than the caller's array is refused the same way
  auto cap = load<Cavium::UECapabilityInformation>("ue-capability-information.json");
  // The 9000 content bytes alone exceed the 8192 of the array, whatever the encoding adds around
  // them.
  cap.path("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container")
      .setBytes(Bytes(9000, 0x11));
  EXPECT_EQ(codec().rrcMessageEncodeUeCapabilityInformationPdu(cap, *out), GBL::RESULT_FAILURE);
  EXPECT_EQ(out->length, 0x5555);
  EXPECT_EQ(out->buff[0], 0xAB);
}

TEST(Asn1Utils, DecodeFailureLeavesNothingToFree) {
  codec();
  // A pointer that is neither null nor valid shows that decoding clears it even on failure. It
  // must not be dereferenced or freed.
  Cavium::UL_CCCH_Message* ccch = reinterpret_cast<Cavium::UL_CCCH_Message*>(0x1);
  // Empty input is a failure like any other: length 0 with null data gives no message.
  EXPECT_EQ(codec().rrcMessageDecodeUlCcchPdu(GBL::Asn1BuffRef{0, nullptr}, ccch), GBL::RESULT_FAILURE);
  EXPECT_EQ(ccch, nullptr);
  Bytes setupComplete = asn1test::encodeFile(asn1::Pdu::UL_DCCH_Message, "rrc-setup-complete.json");
  setupComplete.resize(4);  // cut inside dedicatedInfoNAS
  Cavium::UL_DCCH_Message* dcch = nullptr;
  EXPECT_EQ(codec().rrcMessageDecodeUlDcchPdu(refTo(setupComplete), dcch), GBL::RESULT_FAILURE);
  EXPECT_EQ(dcch, nullptr);
  // UL-DCCH is an RRC message, so the reason is found in the RRC context.
  EXPECT_FALSE(Cavium::rrc_world->lastError.empty());
}

TEST(Asn1Utils, TwoDecodesOfTheSameBytesAreIndependent) {
  codec();
  Bytes b = asn1test::encodeFile(asn1::Pdu::UL_DCCH_Message, "measurement-report.json");
  Cavium::UL_DCCH_Message* a = nullptr;
  Cavium::UL_DCCH_Message* c = nullptr;
  ASSERT_EQ(codec().rrcMessageDecodeUlDcchPdu(refTo(b), a), GBL::RESULT_SUCCESS);
  ASSERT_EQ(codec().rrcMessageDecodeUlDcchPdu(refTo(b), c), GBL::RESULT_SUCCESS);
  ASSERT_NE(a, c);
  // Changes one message and reads the other: the second still has the 1 from the file, so the two
  // share no nodes.
  a->path("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults.measId").setInt(7);
  EXPECT_EQ(c->findPath("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults.measId")
                ->asInt(),
            1);
  EXPECT_EQ(a->findPath("message.c1")->choice(), 2);  // measurementReport
  // Each successful decode is released once, and the null call afterwards must be harmless.
  codec().rrcMessageDecodeFreeUlDcchPdu(a);
  codec().rrcMessageDecodeFreeUlDcchPdu(c);
  codec().rrcMessageDecodeFreeUlDcchPdu(nullptr);
}

// The received UECapabilityInformation is encoded alone, placed pre-encoded in a
// UERadioAccessCapabilityInformation; decoding that gives the contained message, whose
// E-UTRA container decodes as UE-EUTRA-Capability.
TEST(Asn1Utils, UeCapabilityTransferThroughContainedMessages) {
  codec();
  auto info = load<Cavium::UECapabilityInformation>("ue-capability-information.json");
  auto out = filledBuffer();
  ASSERT_EQ(codec().rrcMessageEncodeUeCapabilityInformationPdu(info, *out), GBL::RESULT_SUCCESS);
  // Starts from an empty message; path() leads to the field that is set, and the encode below
  // succeeds with what that produced.
  Cavium::UERadioAccessCapabilityInformation raci;
  raci.path("criticalExtensions.c1.ueRadioAccessCapabilityInformation-r8.ue-RadioAccessCapabilityInfo")
      .setBytes(bytesOf(*out));
  auto raciOut = filledBuffer();
  ASSERT_EQ(codec().rrcMessageEncodeUeRadioAccessCapabilityInformationPdu(raci, *raciOut), GBL::RESULT_SUCCESS);

  Bytes raciBytes = bytesOf(*raciOut);
  Cavium::UERadioAccessCapabilityInformation* decoded = nullptr;
  ASSERT_EQ(codec().rrcMessageDecodeUeRadioAccessCapabilityInformationPdu(refTo(raciBytes), decoded),
            GBL::RESULT_SUCCESS);
  // This pointer leads into the decoded message, which therefore has to stay alive while it is
  // used.
  const asn1::Value* contained =
      decoded->findPath("criticalExtensions.c1.ueRadioAccessCapabilityInformation-r8.ue-RadioAccessCapabilityInfo")
          ->containedValue();
  // Null here would mean that the field came back as plain bytes, without the contained message
  // being decoded.
  ASSERT_NE(contained, nullptr);
  const asn1::Value* container = contained->findPath(
      "criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container");
  ASSERT_NE(container, nullptr);
  // A copy of the container's bytes, which the next decoder reads as a message of its own.
  Bytes eutra = container->bytes();
  Cavium::UE_EUTRA_Capability* cap = nullptr;
  ASSERT_EQ(codec().rrcMessageDecodeUeRadioCapabilityEutraInformationPdu(refTo(eutra), cap), GBL::RESULT_SUCCESS);
  EXPECT_EQ(cap->findPath("ue-Category")->asInt(), 4);
  // This second category sits three extension levels down, so it also shows that the nested
  // extensions survived both layers of encoding.
  EXPECT_EQ(cap->findPath("nonCriticalExtension.nonCriticalExtension.nonCriticalExtension.ue-Category-v1020")->asInt(),
            6);
  // Entries 0 and 2 hold opposite values, so a decoder that gave the same answer for every band
  // would fail one of the two checks.
  EXPECT_FALSE(cap->findPath("rf-Parameters.supportedBandListEUTRA[0].halfDuplex")->asBool());
  EXPECT_TRUE(cap->findPath("rf-Parameters.supportedBandListEUTRA[2].halfDuplex")->asBool());
  codec().rrcMessageDecodeFreeUeRadioCapabilityEutraInformationPdu(cap);
  codec().rrcMessageDecodeFreeUeRadioAccessCapabilityInformationPdu(decoded);
}

// Target: the reconfiguration is encoded, then carried pre-encoded in the HandoverCommand.
// Source: the HandoverCommand is decoded, its DL-DCCH message copied and encoded for the UE.
TEST(Asn1Utils, HandoverCommandCarriesTheReconfigurationUnchanged) {
  codec();
  auto reconf = load<Cavium::DL_DCCH_Message>("rrc-handover-reconfiguration.json");
  auto inner = filledBuffer();
  // Encoded through the facade, while later steps call the implementation directly; both reach the
  // same contexts.
  ASSERT_EQ(Asn1UtilsInterface::get().rrcMessageEncodeDlDcchPdu(reconf, *inner), GBL::RESULT_SUCCESS);
  Cavium::HandoverCommand cmd;
  // The inner message goes in as finished bytes, so the command's encoder has a fixed content to
  // carry.
  cmd.path("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage").setBytes(bytesOf(*inner));
  auto out = filledBuffer();
  ASSERT_EQ(codec().rrcMessageEncodeHandoverCommandPdu(cmd, *out), GBL::RESULT_SUCCESS);

  Bytes cmdBytes = bytesOf(*out);
  Cavium::HandoverCommand* decoded = nullptr;
  ASSERT_EQ(codec().rrcMessageDecodeHandoverCommandPdu(refTo(cmdBytes), decoded), GBL::RESULT_SUCCESS);
  const asn1::Value* msg =
      decoded->findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage")->containedValue();
  ASSERT_NE(msg, nullptr);
  // The copy has to be made before the command is freed, because msg points into it. Encoding the
  // copy after that release also shows that it owns all its nodes.
  Cavium::DL_DCCH_Message copy{asn1::Value(*msg)};
  codec().rrcMessageDecodeFreeHandoverCommandPdu(decoded);
  auto again = filledBuffer();
  ASSERT_EQ(codec().rrcMessageEncodeDlDcchPdu(copy, *again), GBL::RESULT_SUCCESS);
  // Compared with the inner encoding, not with the command: decoding, copying and encoding again
  // must give the same bytes.
  EXPECT_EQ(bytesOf(*again), bytesOf(*inner));
}

// Encodes `msg` with `enc`, decodes the bytes with `dec`, checks the decoded message encodes
// to the same bytes, and frees it with `free`.
template <class M>
void roundTrip(M& msg, GBL::CmnResult (Cavium::Asn1UtilsBase::*enc)(M&, GBL::Asn1Buff&),
               GBL::CmnResult (Cavium::Asn1UtilsBase::*dec)(const GBL::Asn1BuffRef&, M*&),
               void (Cavium::Asn1UtilsBase::*free)(M*)) {
  auto out = filledBuffer();
  // A failed ASSERT returns from this helper and not from the test that called it, so the caller
  // goes on with its next message type.
  ASSERT_EQ((codec().*enc)(msg, *out), GBL::RESULT_SUCCESS);
  Bytes b = bytesOf(*out);
  M* back = nullptr;
  ASSERT_EQ((codec().*dec)(refTo(b), back), GBL::RESULT_SUCCESS);
  auto again = filledBuffer();
  // EXPECT rather than ASSERT, so that a failure here still reaches the release below.
  EXPECT_EQ((codec().*enc)(*back, *again), GBL::RESULT_SUCCESS);
  // Equal bytes show that the codec agrees with itself; they do not compare field values with the
  // file.
  EXPECT_EQ(bytesOf(*again), b);
  (codec().*free)(back);
}

TEST(Asn1Utils, EveryDecoderReadsWhatItsEncoderWrote) {
  codec();
  auto out = filledBuffer();
  // This type is checked by hand instead of through roundTrip, so that a decoded field can be
  // compared with a known value.
  auto hpi = load<Cavium::HandoverPreparationInformation>("handover-preparation-information.json");
  ASSERT_EQ(codec().rrcMessageEncodeHandoverPreparationInformationPdu(hpi, *out), GBL::RESULT_SUCCESS);
  Bytes b = bytesOf(*out);
  Cavium::HandoverPreparationInformation* hpiBack = nullptr;
  ASSERT_EQ(codec().rrcMessageDecodeHandoverPreparationInformationPdu(refTo(b), hpiBack), GBL::RESULT_SUCCESS);
  EXPECT_EQ(hpiBack->findPath("criticalExtensions.c1.handoverPreparationInformation-r8.as-Config.sourceDl-CarrierFreq")
                ->asInt(),
            1300);
  codec().rrcMessageDecodeFreeHandoverPreparationInformationPdu(hpiBack);

  auto s1 = load<Cavium::S1AP_PDU>("s1ap-handover-required.json");
  // The member pointers name the base class, where each decode has one signature; the facade adds
  // a second overload for owned messages. Calls through them still dispatch to the current
  // implementation.
  roundTrip(s1, &Cavium::Asn1UtilsBase::s1apMessageEncode, &Cavium::Asn1UtilsBase::s1apMessageDecode,
            &Cavium::Asn1UtilsBase::s1apMessageDecodeFree);
  auto s2t = load<Cavium::SourceeNB_ToTargeteNB_TransparentContainer>("s1ap-source-to-target-container.json");
  roundTrip(s2t, &Cavium::Asn1UtilsBase::s1apMessageEncodeSrcToTgtContainerPdu,
            &Cavium::Asn1UtilsBase::s1apMessageDecodeSrcToTgtContainerPdu,
            &Cavium::Asn1UtilsBase::s1apMessageDecodeFreeSrcToTgtContainerPdu);
  auto t2s = load<Cavium::TargeteNB_ToSourceeNB_TransparentContainer>("s1ap-target-to-source-container.json");
  roundTrip(t2s, &Cavium::Asn1UtilsBase::s1apMessageEncodeTgtToSrcContainerPdu,
            &Cavium::Asn1UtilsBase::s1apMessageDecodeTgtToSrcContainerPdu,
            &Cavium::Asn1UtilsBase::s1apMessageDecodeFreeTgtToSrcContainerPdu);
  auto uci = load<Cavium::UECapabilityInformation>("ue-capability-information.json");
  roundTrip(uci, &Cavium::Asn1UtilsBase::rrcMessageEncodeUeCapabilityInformationPdu,
            &Cavium::Asn1UtilsBase::rrcMessageDecodeUeCapabilityInformationPdu,
            &Cavium::Asn1UtilsBase::rrcMessageDecodeFreeUeCapabilityInformationPdu);

  // These downlink messages are encoded and not read back: the result code is checked, the bytes
  // are not. The shared buffer is simply overwritten each time.
  for (const char* file : {"rrc-connection-setup.json", "rrc-connection-reject.json", "rrc-reestablishment.json"}) {
    auto ccch = load<Cavium::DL_CCCH_Message>(file);
    EXPECT_EQ(Asn1UtilsInterface::get().rrcMessageEncodeDlCcchPdu(ccch, *out), GBL::RESULT_SUCCESS) << file;
  }
  auto si = load<Cavium::BCCH_DL_SCH_Message>("sysinfo-sib2-sib3-sib5.json");
  EXPECT_EQ(Asn1UtilsInterface::get().rrcMessageEncodeBcchDlSchPdu(si, *out), GBL::RESULT_SUCCESS);
}

// Each context works as soon as its own initialisation ran, and only then.
TEST(Asn1UtilsDeathTest, ContextsAreIndependent) {
  // In this style the child process runs the test binary afresh for this one test, so both
  // contexts start uninitialised there. A plain fork would inherit whatever earlier tests had
  // initialised through codec().
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Fetches the implementation directly, since codec() would initialise both contexts and defeat
  // the test.
  auto onlyS1ap = [] {
    auto& c = *Asn1UtilsInterface::get().getBase();
    c.s1apInit();
    auto s1 = load<Cavium::S1AP_PDU>("s1ap-s1-setup-request.json");
    auto mib = load<Cavium::BCCH_BCH_Message>("mib.json");
    GBL::Asn1Buff out{};
    bool ok = c.s1apMessageEncode(s1, out) == GBL::RESULT_SUCCESS &&
              c.rrcMessageEncodeBcchBchPdu(mib, out) == GBL::RESULT_FAILURE;
    // The exit code carries the verdict out of the child: 0 needs both the success on the
    // initialised context and the refusal on the other.
    std::exit(ok ? 0 : 1);
  };
  // The mirror case: with RRC alone initialised, the S1AP encode must be the one refused.
  auto onlyRrc = [] {
    auto& c = *Asn1UtilsInterface::get().getBase();
    c.rrcInit();
    auto s1 = load<Cavium::S1AP_PDU>("s1ap-s1-setup-request.json");
    auto mib = load<Cavium::BCCH_BCH_Message>("mib.json");
    GBL::Asn1Buff out{};
    bool ok = c.rrcMessageEncodeBcchBchPdu(mib, out) == GBL::RESULT_SUCCESS &&
              c.s1apMessageEncode(s1, out) == GBL::RESULT_FAILURE;
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(onlyS1ap(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(onlyRrc(), ::testing::ExitedWithCode(0), "");
}

// All three threads work on the RRC context, so they compete for one mutex, and one of them fails
// on purpose in between the successes of the others.
TEST(Asn1Utils, ConcurrentEncodesEachGetTheirOwnResult) {
  codec();
  // The expected bytes are produced before any thread starts, so they cannot be affected by the
  // contention.
  Bytes setupExpected = asn1test::encodeFile(asn1::Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  Bytes reconfExpected = asn1test::encodeFile(asn1::Pdu::DL_DCCH_Message, "rrc-reconfiguration.json");
  // Each counter is written by a single thread and read after the joins, so plain integers are
  // enough.
  int goodA = 0, goodB = 0, refusedC = 0;
  std::thread a([&] {
    auto msg = load<Cavium::DL_CCCH_Message>("rrc-connection-setup.json");
    auto out = filledBuffer();
    for (int i = 0; i < 300; ++i) {
      // The bytes are compared as well as the result code: a success that delivered another
      // thread's encoding would not be counted.
      if (codec().rrcMessageEncodeDlCcchPdu(msg, *out) == GBL::RESULT_SUCCESS && bytesOf(*out) == setupExpected) ++goodA;
    }
  });
  std::thread b([&] {
    auto msg = load<Cavium::DL_DCCH_Message>("rrc-reconfiguration.json");
    auto out = filledBuffer();
    for (int i = 0; i < 300; ++i) {
      if (codec().rrcMessageEncodeDlDcchPdu(msg, *out) == GBL::RESULT_SUCCESS && bytesOf(*out) == reconfExpected) ++goodB;
    }
  });
  std::thread c([&] {
    auto msg = load<Cavium::DL_DCCH_Message>("security-mode-command.json");
    // One above the upper bound of 3, so every encode in this thread must be refused.
    msg.path("message.c1.securityModeCommand.rrc-TransactionIdentifier").setInt(4);  // 0..3
    auto out = filledBuffer();
    for (int i = 0; i < 300; ++i) {
      // The same buffer serves all 300 rounds and is not refilled, so a single stray write to its
      // length would spoil every later count.
      if (codec().rrcMessageEncodeDlDcchPdu(msg, *out) == GBL::RESULT_FAILURE && out->length == 0x5555) ++refusedC;
    }
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(goodA, 300);
  EXPECT_EQ(goodB, 300);
  EXPECT_EQ(refusedC, 300);
}

TEST(Asn1Utils, LogLinesNameTheOutcomeAndNeverTheKey) {
  codec();
  // Created after codec(), so the lines of the contexts' first initialisation cannot disturb the
  // counts below.
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  auto out = filledBuffer();
  auto mib = load<Cavium::BCCH_BCH_Message>("mib.json");
  ASSERT_EQ(codec().rrcMessageEncodeBcchBchPdu(mib, *out), GBL::RESULT_SUCCESS);
  // This message's encoder leaves the length out, unlike the handover command's further down.
  EXPECT_EQ(log.count("ossEncode passed ->"), 1) << log.text();
  EXPECT_EQ(log.count("|ENTER  |"), 1);
  // The exit line prints the numeric result, where success is 0; the failed decode below gives 1.
  EXPECT_EQ(log.count("returnCode = 0"), 1);

  auto cmd = load<Cavium::HandoverCommand>("handover-command.json");
  ASSERT_EQ(codec().rrcMessageEncodeHandoverCommandPdu(cmd, *out), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(log.contains("ossEncode passed -> (len=" + std::to_string(out->length) + ")")) << log.text();

  // The bandwidth has six values, n6 to n100, so the valid indices are 0 to 5 and 9 names none of
  // them.
  mib.path("message.dl-Bandwidth").setEnumIndex(9);
  EXPECT_EQ(codec().rrcMessageEncodeBcchBchPdu(mib, *out), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log.contains("ossEncode failed -> <BCCH-BCH-Message.message.dl-Bandwidth: enumeration index 9 outside "
                           "the type>"))
      << log.text();

  Cavium::UL_CCCH_Message* ccch = nullptr;
  // 0x55 is 0101 0101 in binary. The first four bits choose c1, rrcConnectionRequest, its r8 form
  // and randomValue, which is the path in the expected text. Four bits remain of the 40 that
  // randomValue needs, so the input ends early.
  const std::uint8_t cut[] = {0x55};
  EXPECT_EQ(codec().rrcMessageDecodeUlCcchPdu(GBL::Asn1BuffRef{1, cut}, ccch), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log.contains("UL-CCCH-Message.message.c1.rrcConnectionRequest.criticalExtensions"
                           ".rrcConnectionRequest-r8.ue-Identity.randomValue: input ends early"))
      << log.text();

  unsigned char key[32];
  // A repeated byte makes the key easy to recognise: a hex dump of it would contain 5a5a or 5A5A,
  // which the checks below look for.
  std::memset(key, 0x5A, sizeof key);
  unsigned char md[32];
  unsigned int len = 0;
  const unsigned char s[] = {0x15, 0x04, 0x00, 0x01, 0x02, 0x00, 0x01};
  // The HMAC line is a debug line, so at this level the call must add nothing to the log.
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_INFO);  // as a cell runs
  ASSERT_NE(Asn1UtilsInterface::get().HMAC(EVP_sha256(), key, 32, s, sizeof s, md, &len), nullptr);
  EXPECT_FALSE(log.contains("HMAC")) << "a line per key derivation: " << log.text();
  log.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
  ASSERT_NE(Asn1UtilsInterface::get().HMAC(EVP_sha256(), key, 32, s, sizeof s, md, &len), nullptr);
  // The two lengths are all that is expected in the line: 32 for the key and 7 for the bytes of s.
  EXPECT_TRUE(log.contains("HMAC key_len=32, n=7")) << log.text();
  EXPECT_FALSE(log.contains("key=0x")) << "an address in the log";
  EXPECT_FALSE(log.contains("5a5a")) << "key bytes in the log";
  EXPECT_FALSE(log.contains("5A5A")) << "key bytes in the log";

  // Every line is a line of the operation called, not of the shared engine.
  Asn1UtilsInterface::get().getBase()->rrcInit();
  // Freeing null deletes nothing but still writes its entry and exit lines, which one of the rows
  // below relies on.
  Asn1UtilsInterface::get().getBase()->rrcMessageDecodeFreeUlCcchPdu(nullptr);
  // Pairs an operation's name with the start of the text that must follow it in a log line.
  struct Row {
    const char* function;
    const char* text;
  } const rows[] = {
      {"rrcMessageEncodeBcchBchPdu", "ossEncode passed ->"},
      {"rrcMessageEncodeBcchBchPdu", "returnCode = 0"},
      {"rrcMessageEncodeHandoverCommandPdu", "ossEncode passed -> (len="},
      {"rrcMessageEncodeBcchBchPdu", "ossEncode failed -> <BCCH-BCH-Message"},
      {"rrcMessageDecodeUlCcchPdu", "UL-CCCH-Message.message.c1.rrcConnectionRequest"},
      {"rrcMessageDecodeUlCcchPdu", "returnCode = 1"},
      {"rrcInit", "void"},
      {"rrcMessageDecodeFreeUlCcchPdu", "rrcPdu = "},
  };
  // The capture still holds the lines from the start of the test, so the rows cover every
  // operation called above.
  for (const Row& r : rows) {
    // The name is matched between bars with the text straight after it, so a line logged under a
    // shared template's name would not match.
    EXPECT_TRUE(log.contains(std::string("|") + r.function + "|" + r.text)) << r.function << ": " << log.text();
  }
}

// Computes the digest through the facade and returns it as hex digits. On failure it returns a
// word that cannot equal a digest, so the caller's comparison fails and shows it.
std::string hmacHex(const Bytes& key, const std::string& data) {
  // Sized for the longest digest OpenSSL produces, although SHA-256 fills 32 bytes.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  auto& f = Asn1UtilsInterface::get();
  unsigned char* r = f.HMAC(f.evpSha256(), key.data(), static_cast<int>(key.size()),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
  // On success HMAC returns the buffer it was given, so any other pointer, null included, counts
  // as a failure.
  if (r != md || len != 32) return "failed";
  return asn1::toHex(Bytes(md, md + len));
}

TEST(Asn1Utils, HmacSha256MatchesRfc4231AndTheKeyDerivation) {
  EXPECT_EQ(Asn1UtilsInterface::get().evpSha256(), EVP_sha256());
  EXPECT_EQ(hmacHex(Bytes(20, 0x0b), "Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacHex(Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // KeNB* input S = FC 0x13 | PCI 503 | 00 02 | EARFCN-DL 3100 | 00 02, key = bytes 00..1f
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // The numbers stand high byte first: 503 is 0x01F7 and 3100 is 0x0C1C, nine bytes in all. Some
  // bytes are zero, so the string below is built with an explicit size; otherwise it would stop at
  // the first of them.
  const char s[] = {0x13, 0x01, static_cast<char>(0xF7), 0x00, 0x02, 0x0C, 0x1C, 0x00, 0x02};
  EXPECT_EQ(hmacHex(key, std::string(s, sizeof s)), "830f3a14fff014ded3e8eb62d43b7078f63793fed45ff3b5beb92c9a08011e6e");
}

}  // namespace

namespace {

// Counts the releases that reach the implementation, and forwards everything else.
class CountingCodec : public Cavium::Asn1UtilsProd {
 public:
  // Null releases are passed on but not counted, so the counter tells how many messages were
  // really given back.
  void rrcMessageDecodeFreeUlDcchPdu(Cavium::UL_DCCH_Message* pdu) override {
    if (pdu != nullptr) ++released;
    // The qualified name calls the production version, which deletes the message; unqualified, the
    // call would recurse.
    Cavium::Asn1UtilsProd::rrcMessageDecodeFreeUlDcchPdu(pdu);
  }
  int released = 0;
};

// The codec service's operations keep the table's slot order after the two destructor
// slots: S1AP's initialisation and PDUs, then RRC's initialisation and PDUs, then HMAC and
// evpSha256 (each context's initialisation where its PDUs begin).
TEST(Asn1UtilsSlots, EachContextsInitialisationStandsBeforeItsPdus) {
  using B = Cavium::Asn1UtilsBase;
  using enbtest::virtualSlotOf;
  // The expected numbers follow from counting. The destructors take slots 0 and 1 and s1apInit
  // takes 2. Three S1AP message types with encode, decode and free fill 3 to 11, so rrcInit is 12.
  // RRC's operations fill 13 to 35, which leaves 36 and 37 for the last two. Adding, removing or
  // moving a row of the table shifts every slot behind it.
  struct Case {
    char const* operation;
    std::size_t slot;
    std::size_t expected;
  } const cases[] = {
      {"s1apInit", virtualSlotOf(&B::s1apInit), 2},
      {"s1apMessageEncode", virtualSlotOf(&B::s1apMessageEncode), 3},
      {"s1apMessageDecodeFreeTgtToSrcContainerPdu", virtualSlotOf(&B::s1apMessageDecodeFreeTgtToSrcContainerPdu), 11},
      {"rrcInit", virtualSlotOf(&B::rrcInit), 12},
      {"rrcMessageEncodeBcchBchPdu", virtualSlotOf(&B::rrcMessageEncodeBcchBchPdu), 13},
      {"rrcMessageEncodePcchPdu", virtualSlotOf(&B::rrcMessageEncodePcchPdu), 21},
      {"rrcMessageDecodeFreeHandoverCommandPdu", virtualSlotOf(&B::rrcMessageDecodeFreeHandoverCommandPdu), 35},
      {"HMAC", virtualSlotOf(&B::HMAC), 36},
      {"evpSha256", virtualSlotOf(&B::evpSha256), 37},
  };
  // The operation's name is printed on a mismatch, since a slot number alone would not tell which
  // entry moved.
  for (auto const& c : cases) EXPECT_EQ(c.slot, c.expected) << c.operation;
}

}  // namespace

// An owning decode hands the message back in a pointer that releases it through the
// matching free operation, once; a failed one leaves nothing owned.
TEST(Asn1Utils, OwnedDecodeReleasesThroughTheMatchingFree) {
  // Initialises the contexts, which are globals shared by every Asn1UtilsProd object, so the
  // counting codec below can decode without an initialisation of its own.
  codec();
  CountingCodec counting;
  // Declared after the counting codec and therefore destroyed before it, so the facade does not
  // keep pointing at a dead object.
  GBL::ScopedOverride use(Asn1UtilsInterface::get(), counting);
  Bytes b = asn1test::encodeFile(asn1::Pdu::UL_DCCH_Message, "measurement-report.json");
  {
    Cavium::OwnedPdu<Cavium::UL_DCCH_Message> owned;
    // The argument's type selects the owning overload, which decodes into a raw pointer and then
    // hands that to the owner.
    ASSERT_EQ(Asn1UtilsInterface::get().rrcMessageDecodeUlDcchPdu(refTo(b), owned), GBL::RESULT_SUCCESS);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->findPath("message.c1")->choice(), 2);  // measurementReport
    // Storing the message in an empty owner releases nothing, so the count is still zero.
    EXPECT_EQ(counting.released, 0);
  }
  // Leaving the block destroyed the owner, whose deleter went through the facade to the counting
  // codec. The override has to be in force at that moment for the release to be counted.
  EXPECT_EQ(counting.released, 1);
  Cavium::OwnedPdu<Cavium::UL_DCCH_Message> none;
  EXPECT_EQ(Asn1UtilsInterface::get().rrcMessageDecodeUlDcchPdu(GBL::Asn1BuffRef{0, nullptr}, none),
            GBL::RESULT_FAILURE);
  EXPECT_EQ(none, nullptr);
  // A unique_ptr does not call its deleter when it is empty, so the count stays at the one release
  // from the block above.
  none.reset();
  EXPECT_EQ(counting.released, 1);
}
