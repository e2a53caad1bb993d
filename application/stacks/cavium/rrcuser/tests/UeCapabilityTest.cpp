// A UE's capability and measurement reports against a real Redis holding the default cells:
// the enquiry on SRB1 (its bytes), a current handset's UECapabilityInformation through the
// router decoded to category, half duplex of the serving band and feature groups 1/2/21/28,
// the capability a request carries (reported as carried, decoded or not), measurement
// reports with 0 and 8 neighbours; the refusals of the UE's answer (no E-UTRA container,
// oversized) report nothing. tshark reads what goes out.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "application/stacks/cavium/rrcuser/tests/UeProcedureTestSupport.h"
#include "tests/support/Tshark.h"
#include "platform/octeon/BigEndian.h"

namespace {

using namespace StackRrcUser;
using rrcusertest::Bytes;

// The initialiser runs during static initialisation, before the tests start, which is when a
// global test environment has to be registered. The pointer only gives that call a place to stand.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// Stands in for the controller: it keeps reports in order of arrival and answers each with
// `result`. Operations it does not override stay those of DscRrcProxy.
class RecordingDsc : public DataSessionControl::DscRrcProxy {
 public:
  GBL::CmnResult ueCapabilityInformation(GBL::ChannelId_e from, const GBL::StackRrcUser_ueCapabInfo& r) override {
    EXPECT_EQ(from, GBL::ChannelId_stacksRrc);
    // The copy lives on the heap because the record holds buffers of thousands of bytes. It also
    // keeps its address when the vector grows, so a reference a test took to an earlier report
    // stays valid.
    capabilities.push_back(std::make_unique<GBL::StackRrcUser_ueCapabInfo>(r));
    return result;
  }
  GBL::CmnResult measurementReport(GBL::ChannelId_e from, const GBL::StackRrcUser_measurementReport& r) override {
    EXPECT_EQ(from, GBL::ChannelId_stacksRrc);
    measurements.push_back(r);
    return result;
  }
  std::vector<std::unique_ptr<GBL::StackRrcUser_ueCapabInfo>> capabilities;
  std::vector<GBL::StackRrcUser_measurementReport> measurements;
  // The answer for both kinds of report. A report is recorded before this is returned, so with a
  // failure set here it is still found in the vectors.
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
};

// The serving cell as stored, with the band a test configures (or unreadable).
class BandCells : public DatastoreGen::DDOrvantaEnbCellConfigProd {
 public:
  // The record is the stored one with only its band replaced, so the rest of the cell stays
  // realistic. When `unreadable` is set the call returns before it touches the record or the
  // store.
  GBL::CmnResult getCellParameters(GBL::_DsOrvantaEnb_CellParameters_CellParameters& record, unsigned int cellId,
                                   char const* instance) override {
    if (unreadable) return GBL::RESULT_FAILURE;
    const GBL::CmnResult rc = DDOrvantaEnbCellConfigProd::getCellParameters(record, cellId, instance);
    record.frequencyBandIndicator = band;
    return rc;
  }
  // Tests that set no band run on band 3, and their expected half duplex flag depends on it.
  GBL::DsOrvantaLteTypes_lte_frequency_band_e band = GBL::DsOrvantaLteTypes_lte_frequency_band_band_3;
  bool unreadable = false;
};

class UeCapabilityTest : public rrcusertest::UeProcedureTest {
 protected:
  UeCapabilityTest() : UeProcedureTest(false) {}

  // The UE's answer as the user-plane core hands it in: a PDCP data indication.
  GBL::CmnResult deliverUlDcch(std::uint16_t ueId, const Bytes& pdu) {
    // The header is five bytes: the UE index in big-endian, one byte left 0 for the radio bearer,
    // and the PDU length in big-endian at offset 3. UE 7 with a PDU of 260 bytes gives 00 07 00 01
    // 04, then the PDU.
    Bytes p(5);
    octeon::storeBe16(p.data(), ueId);
    octeon::storeBe16(p.data() + 3, static_cast<std::uint16_t>(pdu.size()));
    p.insert(p.end(), pdu.begin(), pdu.end());
    // The size handed over counts the header as well, so it is five more than the length written
    // inside it.
    return shmDataInd(kSigPdcpDataInd, static_cast<std::uint16_t>(p.size()), p.data());
  }

  // The recorder and the cells are declared ahead of the overrides below. Members are destroyed in
  // reverse order, so the overrides end before the objects they point to are gone.
  RecordingDsc dsc_;
  BandCells cells_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};
  GBL::ScopedOverride useDsc_{DataSessionControl::DscRrcInterface::get(),
                              static_cast<DataSessionControl::DscRrcBase&>(dsc_)};
  GBL::ScopedOverride useCells_{DatastoreGen::DDOrvantaEnbCellConfigInterface::get(),
                                static_cast<DatastoreGen::DDOrvantaEnbCellConfigBase&>(cells_)};
};

// `halfDuplex` lists the bands the handset supports in half duplex only. The check is an EXPECT
// because a fatal assertion cannot be used in a function that returns a value, so after a failed
// encoding the caller goes on with empty bytes.
Bytes handsetBytes(std::initializer_list<int> halfDuplex = {7, 48}) {
  std::string error;
  Bytes b = rrcusertest::encodeCapability(rrcusertest::handsetCapability(halfDuplex), &error);
  EXPECT_FALSE(b.empty()) << error;
  return b;
}

// Records keep a fixed array beside a length. Copying just the first n bytes leaves the unused
// tail out of a comparison.
Bytes bytesOf(const std::uint8_t* data, std::size_t n) { return Bytes(data, data + n); }

// ---- enquiry ----

TEST_F(UeCapabilityTest, EnquiryAsksForTheEutraCapabilityOnSrb1) {
  GBL::StackRrcUser_ueCapabEnquiry enquiry{};
  enquiry.crnti = 0x4601;
  enquiry.ueIdx = 7;
  enquiry.transactionId = 2;
  // The UE has to sit on the request's index with the request's C-RNTI before the enquiry is made.
  rrcusertest::ueOnIndex(7, 0x4601, StackRrcUser::UeState::Secured);
  ASSERT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_dataSessionControl, enquiry), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  // The first five bytes are the header: UE index 7, bearer 1 (SRB1) and length 3. In the PDU's
  // first byte, 0x3C or 0011 1100, the sixth and seventh bits are 10, the transaction identifier 2
  // that tshark reads back below.
  EXPECT_EQ(link_.sent[0], (Bytes{0x00, 0x07, 0x01, 0x00, 0x03, 0x3C, 0x00, 0x00}));
  EXPECT_TRUE(dsc_.capabilities.empty());
  EXPECT_TRUE(log_.contains("|SND MSG|")) << "notice line with the C-RNTI";
  // tshark is given the RRC message alone, so the five header bytes are dropped.
  const Bytes pdu(link_.sent[0].begin() + 5, link_.sent[0].end());
  // The requested fields come back from column 3 on, in the order asked for. Columns 1 and 2 tell
  // whether the packet was malformed or drew an expert error.
  auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {pdu}, {"lte-rrc.rrc_TransactionIdentifier", "lte-rrc.RAT_Type"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "");
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2]));
  EXPECT_EQ(rows[0][3], "2");
  EXPECT_EQ(rows[0][4], "0");  // eutra alone
}

TEST_F(UeCapabilityTest, EnquiryThatCannotBeSentFails) {
  link_.full = true;
  GBL::StackRrcUser_ueCapabEnquiry enquiry{};
  enquiry.crnti = 0x4601;
  // The enquiry leaves its index at 0, so the UE is put there under the same C-RNTI. The failure
  // then comes from the full link and not from an index without a UE.
  rrcusertest::ueOnIndex(0, 0x4601, StackRrcUser::UeState::Secured);
  EXPECT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, enquiry), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("sendPdcpDataReq failed"));
}

// ---- the UE's answer ----

TEST_F(UeCapabilityTest, HandsetCapabilityIsReportedWithItsValuesAndContainer) {
  // Band 7 is one of the two half duplex bands handsetBytes uses by default, which is why the flag
  // is expected to be set below.
  cells_.band = GBL::DsOrvantaLteTypes_lte_frequency_band_band_7;
  const Bytes eutra = handsetBytes();
  // Guards the test's own input: above 127 bytes the encoding needs its two-byte length form, and
  // a small container would leave that path untried.
  ASSERT_GT(eutra.size(), 250u);
  const Bytes pdu = rrcusertest::ulDcchCapabilityInformation(1, {{"eutra", eutra}});
  ASSERT_EQ(deliverUlDcch(7, pdu), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.capabilities.size(), 1u);
  const GBL::StackRrcUser_ueCapabInfo& r = *dsc_.capabilities[0];
  EXPECT_EQ(r.ueId.idType, GBL::stackRrcMsgType_ueIdx);
  EXPECT_EQ(r.ueId.ueIdx, 7);
  EXPECT_EQ(r.ueRadCapInfo.decoded.ueCategory, 4);
  EXPECT_TRUE(r.ueRadCapInfo.decoded.halfDuplex);  // band 7 is half duplex for this UE
  EXPECT_FALSE(r.ueRadCapInfo.decoded.sfHopping);
  EXPECT_TRUE(r.ueRadCapInfo.decoded.resAllocType1);
  EXPECT_FALSE(r.ueRadCapInfo.decoded.type2Sb1);
  EXPECT_TRUE(r.ueRadCapInfo.decoded.ttiBundling);
  // The container is handed on byte for byte as the UE sent it, not encoded anew from the decoded
  // values.
  EXPECT_EQ(bytesOf(r.ueRadCapInfo.encoded.data, r.ueRadCapInfo.encoded.length), eutra);

  // The wrapped form holds the UE's transaction and exactly that one container.
  const Bytes access = bytesOf(r.ueRadioAccessCapabilityInformationEncoded.data,
                               r.ueRadioAccessCapabilityInformationEncoded.length);
  asn1::Value decoded;
  std::string err;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::UERadioAccessCapabilityInformation, access.data(), access.size(), decoded, err))
      << err;
  // The access information carries the UE's message as an octet string with its own encoding
  // inside, so the inner message is reached through containedValue() and not by a longer path.
  const asn1::Value* inner =
      decoded.findPath("criticalExtensions.c1.ueRadioAccessCapabilityInformation-r8.ue-RadioAccessCapabilityInfo")
          ->containedValue();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->find("rrc-TransactionIdentifier")->asInt(), 1);
  const asn1::Value* list = inner->findPath("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(Bytes(list->at(0).find("ueCapabilityRAT-Container")->bytes().begin(),
                  list->at(0).find("ueCapabilityRAT-Container")->bytes().end()),
            eutra);

  // tshark reads the UE's message and the wrapped form cleanly, with the UE's values.
  std::string bands, combinationBands;
  // tshark joins the values of a repeated field with a bar, so bands 3 and 7 are expected as
  // "3|7". The band combinations are flattened the same way, carrier by carrier.
  for (int b : rrcusertest::handsetBands()) bands += (bands.empty() ? "" : "|") + std::to_string(b);
  for (const auto& combination : rrcusertest::handsetCombinations()) {
    for (const auto& carrier : combination) {
      combinationBands += (combinationBands.empty() ? "" : "|") + std::to_string(carrier.first);
    }
  }
  const std::vector<std::string> fields = {"lte-rrc.ue_Category", "lte-rrc.bandEUTRA", "lte-rrc.bandEUTRA_r10"};
  // Both packets hold the same container, once in the UE's own message and once in the wrapped
  // form, so one set of expected values serves for both.
  for (const auto& packet : {std::make_pair("lte_rrc.ul_dcch", pdu), std::make_pair("lte-rrc.ue_radio_access_cap_info", access)}) {
    auto rows = enbtest::tsharkDissect(packet.first, {packet.second}, fields);
    ASSERT_EQ(rows.size(), 1u) << packet.first;
    EXPECT_EQ(rows[0][1], "") << packet.first << ": malformed";
    EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << packet.first << ": " << rows[0][2];
    EXPECT_EQ(rows[0][3], "4") << packet.first;
    // tshark repeats each band beside its measurement gaps: the supported list comes first.
    EXPECT_EQ(rows[0][4].substr(0, bands.size() + 1), bands + "|") << packet.first;
    EXPECT_EQ(rows[0][5], combinationBands) << packet.first;  // the CA combinations
  }
}

TEST_F(UeCapabilityTest, HalfDuplexIsThatOfTheServingBand) {
  struct Case {
    GBL::DsOrvantaLteTypes_lte_frequency_band_e band;
    bool halfDuplex;
  };
  // The band 48 row tells a proper mapping from a fallback to band 3, since band 3 is listed as
  // full duplex and would give false.
  const Case cases[] = {
      {GBL::DsOrvantaLteTypes_lte_frequency_band_band_3, false},   // listed full duplex
      {GBL::DsOrvantaLteTypes_lte_frequency_band_band_7, true},    // listed half duplex
      {GBL::DsOrvantaLteTypes_lte_frequency_band_band_38, false},  // listed full duplex
      {GBL::DsOrvantaLteTypes_lte_frequency_band_band_14, false},  // not listed
      {GBL::DsOrvantaLteTypes_lte_frequency_band_band_48, true},   // band 48 itself, not band 3
  };
  // One PDU serves every row, so a change of the flag can only come from the serving band.
  const Bytes pdu = rrcusertest::ulDcchCapabilityInformation(0, {{"eutra", handsetBytes({7, 48})}});
  for (const Case& c : cases) {
    cells_.band = c.band;
    // Cleared for each row, so that the count of one belongs to this delivery.
    dsc_.capabilities.clear();
    ASSERT_EQ(deliverUlDcch(1, pdu), GBL::RESULT_SUCCESS);
    ASSERT_EQ(dsc_.capabilities.size(), 1u) << c.band;
    EXPECT_EQ(dsc_.capabilities[0]->ueRadCapInfo.decoded.halfDuplex, c.halfDuplex) << "band value " << c.band;
  }
  // The log is not cleared inside the loop, so this covers all five bands.
  EXPECT_FALSE(log_.contains("Unsupported band specified"));
}

TEST_F(UeCapabilityTest, FeatureGroupsAreBits1_2_21_28FromTheLeft) {
  struct Case {
    bool present;
    std::uint64_t fgi;
    bool sf, ra, t2, tti;
  };
  // Bit n from the left of the 32-bit string has the mask 1 << (32 - n): bit 1 is 0x80000000, bit
  // 2 is 0x40000000, bit 21 is 0x800 and bit 28 is 0x10. Together they make 0xC0000810, and
  // 0x3FFFF7EF is its complement, with every other bit set and all four flags false. An absent
  // string also reads as four times false.
  const Case cases[] = {
      {true, 0xC0000810, true, true, true, true},   {true, 0x40000000, false, true, false, false},
      {true, 0x3FFFF7EF, false, false, false, false}, {true, 0x80000010, true, false, false, true},
      {true, 0x40000800, false, true, true, false}, {false, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Category 5, where the default handset has 4, shows that the value is read from this
    // container.
    const Bytes eutra = rrcusertest::encodeCapability(rrcusertest::handsetCapability({}, 5, c.present, c.fgi));
    GBL::UeEutraCapabilityDecoded d{};
    ASSERT_TRUE(eutraCapabilityValues({static_cast<std::uint16_t>(eutra.size()), eutra.data()}, 3, d));
    EXPECT_EQ(d.ueCategory, 5);
    // Comparing the four flags as one vector shows all of them when a row fails, so two that were
    // swapped are easy to see.
    EXPECT_EQ(std::vector<bool>({d.sfHopping, d.resAllocType1, d.type2Sb1, d.ttiBundling}),
              std::vector<bool>({c.sf, c.ra, c.t2, c.tti}))
        << std::hex << c.fgi << " present " << c.present;
  }
}

TEST_F(UeCapabilityTest, FirstEutraContainerIsReportedAndOtherRatsAreSkipped) {
  // Only the first container lists band 3 as half duplex, and the serving band is 3 by default.
  // The flag therefore tells which of the two was decoded, beside the comparison of the bytes.
  const Bytes first = handsetBytes({3});
  const Bytes second = handsetBytes({});
  const Bytes pdu = rrcusertest::ulDcchCapabilityInformation(3, {{"utra", {0x01, 0x02}}, {"eutra", first}, {"eutra", second}});
  ASSERT_EQ(deliverUlDcch(2, pdu), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.capabilities.size(), 1u);
  EXPECT_EQ(bytesOf(dsc_.capabilities[0]->ueRadCapInfo.encoded.data, dsc_.capabilities[0]->ueRadCapInfo.encoded.length),
            first);
  EXPECT_TRUE(dsc_.capabilities[0]->ueRadCapInfo.decoded.halfDuplex);  // band 3 half duplex in the first only

  // The same list carried by an enquiry (as a controller would hold it) is read the same
  // way: the first E-UTRA container.
  auto owner = std::make_unique<GBL::StackRrcUser_ueCapabEnquiry>();
  GBL::StackRrcUser_ueCapabEnquiry& enquiry = *owner;
  enquiry.ueIdx = 9;
  const Bytes carried =
      rrcusertest::radioAccessCapabilityInformation({{"utra", {0x01}}, {"eutra", first}, {"eutra", second}});
  // An empty capability would turn this into an ordinary enquiry that goes out to the UE, as in
  // the first enquiry test, and the checks below would not be about a carried one.
  ASSERT_FALSE(carried.empty());
  enquiry.ueRadioAccessCapabilityInformationEncoded.length = static_cast<std::uint16_t>(carried.size());
  std::memcpy(enquiry.ueRadioAccessCapabilityInformationEncoded.data, carried.data(), carried.size());
  ASSERT_EQ(StackRrcInternalInterface::get().getBase()->ueCapabilityEnquiry(GBL::ChannelId_stacksRrc, enquiry),
            GBL::RESULT_SUCCESS);
  EXPECT_TRUE(link_.sent.empty()) << "answered at once, nothing to the UE";
  ASSERT_EQ(dsc_.capabilities.size(), 2u);
  // The second report comes after the one from the UE's own answer, which is still at position 0.
  const GBL::StackRrcUser_ueCapabInfo& r = *dsc_.capabilities[1];
  EXPECT_EQ(r.ueId.ueIdx, 9);
  EXPECT_EQ(bytesOf(r.ueRadCapInfo.encoded.data, r.ueRadCapInfo.encoded.length), first);
  EXPECT_EQ(bytesOf(r.ueRadioAccessCapabilityInformationEncoded.data, r.ueRadioAccessCapabilityInformationEncoded.length),
            carried);
  EXPECT_EQ(r.ueRadCapInfo.decoded.ueCategory, 4);
}

// A container that does not decode is still the UE's answer: the controller hears of it, with
// the container as sent and no decoded value (category 0, every flag 0).
TEST_F(UeCapabilityTest, AContainerThatDoesNotDecodeIsReportedWithoutDecodedValues) {
  ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(2, {{"eutra", {0xFF}}})), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.capabilities.size(), 1u);
  const GBL::StackRrcUser_ueCapabInfo& r = *dsc_.capabilities[0];
  EXPECT_EQ(r.ueId.ueIdx, 1);
  EXPECT_EQ(bytesOf(r.ueRadCapInfo.encoded.data, r.ueRadCapInfo.encoded.length), (Bytes{0xFF}));
  const GBL::UeEutraCapabilityDecoded none{};
  // Comparing the whole structure with an empty one also covers a value added to it later.
  EXPECT_EQ(std::memcmp(&r.ueRadCapInfo.decoded, &none, sizeof none), 0);
  // The wrapped form is still built when the container inside it cannot be decoded, since it
  // carries the container as plain bytes.
  EXPECT_GT(r.ueRadioAccessCapabilityInformationEncoded.length, 0u);
}

// A UECapabilityInformation of a later critical extension (no ueCapabilityInformation-r8, so
// no container list), encoded.
Bytes futureCapabilityInformation() {
  // Names the future extension without giving it a value: the bare lookup in the fourth statement
  // creates the element and so selects that branch of the choice. Removing it as a statement
  // without effect would leave criticalExtensions without a choice.
  asn1::UL_DCCH_Message msg;
  asn1::Value& info = msg.path("message.c1.ueCapabilityInformation");
  info["rrc-TransactionIdentifier"].setInt(0);
  info["criticalExtensions"]["criticalExtensionsFuture"];
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, msg, out, err)) << err;
  return out;
}

TEST_F(UeCapabilityTest, RefusedCapabilitiesReportNothing) {
  struct Case {
    const char* name;
    Bytes pdu;
    const char* line;  // null: no line above debug
  };
  const Case cases[] = {
      {"no E-UTRA container", rrcusertest::ulDcchCapabilityInformation(0, {{"utra", {1}}, {"geran-cs", {2}}}), nullptr},
      {"empty list", rrcusertest::ulDcchCapabilityInformation(0, {}), nullptr},
      {"a later critical extension", futureCapabilityInformation(), nullptr},
      {"container over 8192 bytes", rrcusertest::ulDcchCapabilityInformation(0, {{"eutra", Bytes(8193, 0)}}),
       "Buffer too long (8193)"},
  };
  for (const Case& c : cases) {
    // A PDU that failed to encode would be empty and might be refused for that reason, so the case
    // would say nothing about its own subject.
    ASSERT_FALSE(c.pdu.empty()) << c.name;
    log_.clear();
    // Delivery succeeds in every case: what is refused is the report to the controller, not the
    // message from the core. The outcome has to be read from the log and the recorder.
    ASSERT_EQ(deliverUlDcch(1, c.pdu), GBL::RESULT_SUCCESS) << c.name;
    if (c.line != nullptr) {
      EXPECT_TRUE(log_.contains(c.line)) << c.name;
    } else {
      // Not one line of the RRC user is written at the log's normal level, so a UE without E-UTRA
      // capability does not fill the log.
      EXPECT_FALSE(log_.contains("STCK_RRC")) << c.name << "\n" << log_.text();
    }
  }
  // The recorder is not cleared between the rows, so this one check speaks for all of them.
  EXPECT_TRUE(dsc_.capabilities.empty());

  // A carried capability over 8192 bytes: no such record is ever produced.
  auto enquiry = std::make_unique<GBL::StackRrcUser_ueCapabEnquiry>();
  // Only the length is set, one above the limit of 8192. The refusal rests on that figure, so the
  // data needs no filling.
  enquiry->ueRadioAccessCapabilityInformationEncoded.length = 8193;
  EXPECT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, *enquiry), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("UE capability of 8193 bytes above 8192, refused")) << log_.text();
  EXPECT_TRUE(dsc_.capabilities.empty());
  EXPECT_TRUE(link_.sent.empty());
}

// A carried capability that does not decode, takes a future critical extension or holds no
// E-UTRA container is still the controller's answer: reported with the bytes as carried and
// no decoded value. 8192 bytes, the most a record holds, are carried whole.
TEST_F(UeCapabilityTest, ACarriedCapabilityThatDoesNotDecodeIsStillReportedAsCarried) {
  // The four ways a carried capability yields no container: two short encodings that do not
  // decode, a list holding UTRA alone, and 8192 undecodable bytes, which also reach the upper
  // limit from below.
  const Bytes cases[] = {{0x00}, {0xFF, 0xFF, 0xFF}, rrcusertest::radioAccessCapabilityInformation({{"utra", {0x01}}}),
                         Bytes(8192, 0xFF)};
  for (const Bytes& carried : cases) {
    ASSERT_FALSE(carried.empty());
    dsc_.capabilities.clear();
    auto enquiry = std::make_unique<GBL::StackRrcUser_ueCapabEnquiry>();
    enquiry->ueIdx = 9;
    enquiry->ueRadioAccessCapabilityInformationEncoded.length = static_cast<std::uint16_t>(carried.size());
    std::memcpy(enquiry->ueRadioAccessCapabilityInformationEncoded.data, carried.data(), carried.size());
    EXPECT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, *enquiry), GBL::RESULT_SUCCESS);
    ASSERT_EQ(dsc_.capabilities.size(), 1u);
    const GBL::StackRrcUser_ueCapabInfo& r = *dsc_.capabilities[0];
    EXPECT_EQ(r.ueId.idType, GBL::stackRrcMsgType_ueIdx);
    EXPECT_EQ(r.ueId.ueIdx, 9);
    EXPECT_EQ(bytesOf(r.ueRadioAccessCapabilityInformationEncoded.data, r.ueRadioAccessCapabilityInformationEncoded.length),
              carried);
    // No E-UTRA container was found, so this stays empty, and the carried bytes appear only in the
    // wrapped field. That differs from a UE's own answer, where an undecodable container is still
    // reported here.
    EXPECT_EQ(r.ueRadCapInfo.encoded.length, 0u);
    const GBL::UeEutraCapabilityDecoded none{};
    EXPECT_EQ(std::memcmp(&r.ueRadCapInfo.decoded, &none, sizeof none), 0);
    EXPECT_TRUE(link_.sent.empty());
  }
}

// Each step of the UE's answer and of a carried capability traces itself, and the decoder's
// and the serving cell's lines name the decoding operation they serve.
TEST_F(UeCapabilityTest, TheCapabilityStepsTraceThemselvesAndNameTheirLines) {
  // With the serving cell unreadable, the first delivery makes the decoder write its line about
  // getCellParameters, whose function name is checked further down.
  cells_.unreadable = true;
  // Has to come before the delivery: the steps' entry and exit traces are looked for at debug
  // level.
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(2, {{"eutra", handsetBytes()}})), GBL::RESULT_SUCCESS);
  // The "ENTER step" and "EXIT step" traces of the steps `keep` takes, in their order.
  const auto stepsTraced = [&](const std::function<bool(const std::string&)>& keep) {
    std::vector<std::string> steps;
    for (const std::string& t : log_.traces("STCK_RRC ")) {
      // Cuts a trace after its step name. "ENTER " is six characters long, so a search from
      // position 6 skips the blank behind the verb and finds the one behind the name; for the
      // shorter "EXIT " it starts inside the name. Without a further blank the whole trace is
      // kept.
      const std::string step = t.substr(0, t.find(' ', 6));
      if (keep(step)) steps.push_back(step);
    }
    return steps;
  };
  // The filter drops steps whose own name begins with ueCapabilityInformation; the blank in front
  // keeps names that merely contain it. The expected list is ordered and nested: decoding and both
  // encodings start and end inside the unpacking step.
  EXPECT_EQ(stepsTraced([](const std::string& step) {
              return step.find("Capability") != std::string::npos &&
                     step.find(" ueCapabilityInformation") == std::string::npos;
            }),
            (std::vector<std::string>{"ENTER localUnpackUeCapabilityInformation", "ENTER decodeUeEutraCapabilityPdu",
                                             "EXIT decodeUeEutraCapabilityPdu", "ENTER encodeUeCapabilityInformationPdu",
                                             "EXIT encodeUeCapabilityInformationPdu",
                                             "ENTER encodeUeRadioAccessCapabilityInformationPdu",
                                             "EXIT encodeUeRadioAccessCapabilityInformationPdu",
                                             "EXIT localUnpackUeCapabilityInformation"}));
  EXPECT_TRUE(log_.contains("|decodeUeEutraCapabilityPdu|DsApplicationCellConfigInterface::get().getCellParameters failed"))
      << log_.text();
  // Clearing the log first makes sure that the line found next comes from the container that does
  // not decode.
  log_.clear();
  ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(2, {{"eutra", {0xFF}}})), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(log_.contains("|decodeUeEutraCapabilityPdu|rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed"))
      << log_.text();
  // The carried capability: its E-UTRA container goes through decodeUeEutraCapability.
  cells_.unreadable = false;
  // The same codec failure is now reached through a carried capability. Its line has to name
  // decodeUeEutraCapability, where the UE's own answer named decodeUeEutraCapabilityPdu, so the
  // two can be told apart in a log.
  log_.clear();
  auto enquiry = std::make_unique<GBL::StackRrcUser_ueCapabEnquiry>();
  const Bytes carried = rrcusertest::radioAccessCapabilityInformation({{"eutra", {0xFF}}});
  enquiry->ueRadioAccessCapabilityInformationEncoded.length = static_cast<std::uint16_t>(carried.size());
  std::memcpy(enquiry->ueRadioAccessCapabilityInformationEncoded.data, carried.data(), carried.size());
  EXPECT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, *enquiry), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(log_.contains("|decodeUeEutraCapability|rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed"))
      << log_.text();
  // The leading blank in the filter anchors it to the start of the step name, so only steps that
  // begin with decodeUe are kept.
  EXPECT_EQ(stepsTraced([](const std::string& step) { return step.find(" decodeUe") != std::string::npos; }),
            (std::vector<std::string>{"ENTER decodeUeRadioAccessCapaInfoPdu", "ENTER decodeUeEutraCapability",
                                      "EXIT decodeUeEutraCapability", "EXIT decodeUeRadioAccessCapaInfoPdu"}))
      << log_.text();
  EXPECT_EQ(stepsTraced([](const std::string& step) { return step.find(" ueCapabilityEnquiryCavium") != std::string::npos; }),
            (std::vector<std::string>{"ENTER ueCapabilityEnquiryCavium", "EXIT ueCapabilityEnquiryCavium"}))
      << log_.text();
}

// The codec service as the capability core sees it: its UE-EUTRA-Capability decodes and
// releases counted, each done by the codec itself.
class CountingCodec : public Cavium::Asn1UtilsProd {
 public:
  GBL::CmnResult rrcMessageDecodeUeRadioCapabilityEutraInformationPdu(const GBL::Asn1BuffRef& in,
                                                                     Cavium::UE_EUTRA_Capability*& pdu) override {
    // Counted before the call, so a decode that fails counts as well.
    ++decodes;
    return Asn1UtilsProd::rrcMessageDecodeUeRadioCapabilityEutraInformationPdu(in, pdu);
  }
  void rrcMessageDecodeFreeUeRadioCapabilityEutraInformationPdu(Cavium::UE_EUTRA_Capability* pdu) override {
    // A null pointer is not counted, because nothing was decoded that would need releasing. The
    // expected 0 after a failed decode thus holds whether or not the caller makes the call with
    // null.
    if (pdu != nullptr) ++frees;
    Asn1UtilsProd::rrcMessageDecodeFreeUeRadioCapabilityEutraInformationPdu(pdu);
  }
  int decodes = 0;
  int frees = 0;
};

// Every road that reads a UE-EUTRA-Capability has the codec service decode it, once, and
// release what it decoded.
TEST_F(UeCapabilityTest, EveryCapabilityIsDecodedAndReleasedByTheCodecService) {
  // Declared before the override, so the override is undone first when the test ends and never
  // refers to a codec that is gone.
  CountingCodec codec;
  GBL::ScopedOverride use(Cavium::Asn1UtilsInterface::get(), codec);
  const Bytes eutra = handsetBytes();
  // Each row runs one way to the decoder and gives the decodes and releases it should cause. They
  // are equal except where the decode fails: a higher count of decodes would mean repeated work or
  // a leak, a higher count of releases a double free.
  const struct {
    const char* road;
    std::function<void()> run;
    int decodes;
    int frees;
  } cases[] = {
      {"the UE's answer",
       [&] { ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(2, {{"eutra", eutra}})), 0); }, 1, 1},
      {"the UE's answer that does not decode",
       [&] { ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(2, {{"eutra", {0xFF}}})), 0); }, 1, 0},
      {"a carried capability",
       [&] {
         auto info = std::make_unique<GBL::UeRadioCapabilityInfo>();
         const Bytes carried = rrcusertest::radioAccessCapabilityInformation({{"eutra", eutra}});
         EXPECT_EQ(decodeUeRadioAccessCapaInfoPdu(*info, {static_cast<std::uint16_t>(carried.size()), carried.data()}),
                   GBL::RESULT_SUCCESS);
       },
       1, 1},
      {"the values alone",
       [&] {
         GBL::UeEutraCapabilityDecoded values{};
         EXPECT_TRUE(eutraCapabilityValues({static_cast<std::uint16_t>(eutra.size()), eutra.data()}, 7, values));
         EXPECT_EQ(values.ueCategory, 4);
       },
       1, 1},
  };
  for (const auto& c : cases) {
    // Both counters start from zero for each row, so the rows do not depend on their order.
    codec.decodes = codec.frees = 0;
    c.run();
    EXPECT_EQ(codec.decodes, c.decodes) << c.road;
    EXPECT_EQ(codec.frees, c.frees) << c.road;
  }
}

// The capability core's lines of the RRC user, entry and exit traces aside: those of its
// failures, nothing of its own at debug level.
TEST_F(UeCapabilityTest, TheCoreWritesOnlyItsFailuresLinesBesideItsTraces) {
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  auto enquiry = std::make_unique<GBL::StackRrcUser_ueCapabEnquiry>();
  // One enquiry is reused. Only its length and leading bytes change, and its C-RNTI stays 0, which
  // is the "crnti = 0" in the line expected below.
  auto carry = [&](const Bytes& carried) {
    enquiry->ueRadioAccessCapabilityInformationEncoded.length = static_cast<std::uint16_t>(carried.size());
    std::memcpy(enquiry->ueRadioAccessCapabilityInformationEncoded.data, carried.data(), carried.size());
    EXPECT_EQ(ueCapabilityEnquiryCavium(GBL::ChannelId_stacksRrc, *enquiry), GBL::RESULT_SUCCESS);
  };
  // `lines` is the complete output expected from a run, in order. The UE's answer without a
  // container shows lines of the receiving path only, and the capability code adds none of its
  // own.
  const struct {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> lines;  // function|text
  } cases[] = {
      {"a container that does not decode",
       [&] {
         GBL::UeEutraCapabilityDecoded values{};
         const Bytes bad = {0xFF};
         EXPECT_EQ(decodeUeEutraCapabilityPdu(values, {static_cast<std::uint16_t>(bad.size()), bad.data()}),
                   GBL::RESULT_FAILURE);
       },
       {"decodeUeEutraCapabilityPdu|rrcMessageDecodeUeRadioCapabilityEutraInformationPdu failed"}},
      {"the UE's answer without an E-UTRA container",
       [&] { ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(2, {{"utra", {1}}})), 0); },
       {"shmDataInd|Signal received CGP2CCC_PdcpDataInd_SIG(0x4000)",
        "pdcpDataInd|Got pdcpDataIndMsg ueId = 1, rbId = 0, len = 5", "pdcpDataInd|Processing ueCapabilityInformation"}},
      {"a carried capability without an E-UTRA container",
       [&] { carry(rrcusertest::radioAccessCapabilityInformation({{"utra", {1}}})); },
       {"ueCapabilityEnquiryCavium|ChannelId_stacksRrc: crnti = 0"}},
  };
  for (const auto& c : cases) {
    log_.clear();
    c.run();
    std::vector<std::string> lines;
    std::istringstream in(log_.text());
    for (std::string line; std::getline(in, line);) {
      // level|thread|tag|marker|-|file:line|function|text
      std::vector<std::string> field;
      std::size_t from = 0;
      // Splits off at most seven fields, then stops with `from` just behind the seventh bar. What
      // is left is the text, so a bar inside the text does not break it up.
      for (std::size_t bar; field.size() < 7 && (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
        field.push_back(line.substr(from, bar - from));
      }
      // The size is tested first, since a line with fewer than seven bars has no field 6 to read.
      // The tag and the markers are compared with their padding blanks, because the log writes
      // them at a fixed width.
      if (field.size() < 7 || field[2] != "STCK_RRC " || field[3] == "ENTER  " || field[3] == "EXIT   ") continue;
      lines.push_back(field[6] + "|" + line.substr(from));
    }
    // Comparing whole lists makes an extra, a missing or a reordered line fail the case.
    EXPECT_EQ(lines, c.lines) << c.what << "\n" << log_.text();
  }
}

TEST_F(UeCapabilityTest, UnreadableServingCellLeavesHalfDuplexZeroForTheUesAnswerOnly) {
  cells_.unreadable = true;
  // Bands 3, 7 and 48 are all half duplex here, and band 3 would be the serving one. A flag of
  // false can thus only come from the cell that could not be read.
  const Bytes eutra = handsetBytes({3, 7, 48});
  ASSERT_EQ(deliverUlDcch(1, rrcusertest::ulDcchCapabilityInformation(0, {{"eutra", eutra}})), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.capabilities.size(), 1u);
  EXPECT_FALSE(dsc_.capabilities[0]->ueRadCapInfo.decoded.halfDuplex);
  // The category does not depend on the serving cell and is still reported, so losing the cell
  // record costs the UE's answer one flag and not the whole report.
  EXPECT_EQ(dsc_.capabilities[0]->ueRadCapInfo.decoded.ueCategory, 4);
  EXPECT_TRUE(log_.contains("DsApplicationCellConfigInterface::get().getCellParameters failed"));
  auto owner = std::make_unique<GBL::UeRadioCapabilityInfo>();
  GBL::UeRadioCapabilityInfo& info = *owner;
  // For a carried container the same unreadable cell is a failure, and the record stays as it was,
  // without even the container's bytes.
  EXPECT_EQ(decodeUeEutraCapability(info, {static_cast<std::uint16_t>(eutra.size()), eutra.data()}),
            GBL::RESULT_FAILURE);
  EXPECT_EQ(info.encoded.length, 0u) << "nothing written";
}

TEST(BandMap, EveryConfiguredBandHasItsNumber) {
  const std::uint16_t expected[] = {3, 5, 7, 14, 38, 40, 42, 43, 48};
  // The table is indexed by the enumeration's own value, so its order has to follow the
  // enumerators: value 3 is band 14, value 8 is band 48.
  for (int v = 0; v < 9; ++v) {
    EXPECT_EQ(u16EncodeFreqBanIndicator(static_cast<GBL::DsOrvantaLteTypes_lte_frequency_band_e>(v)), expected[v]);
  }
  // The first value past the table does not fail but yields 43, the same number as value 7.
  EXPECT_EQ(u16EncodeFreqBanIndicator(static_cast<GBL::DsOrvantaLteTypes_lte_frequency_band_e>(9)), 43);
}

// ---- measurement reports ----

Bytes measurementReportPdu(int measId, int rsrp, int rsrq, int neighbours, bool utra = false) {
  // Builds an uplink measurement report. The neighbour results are a choice between radio
  // technologies, so `utra` is meant for use with no E-UTRA neighbours.
  asn1::UL_DCCH_Message msg;
  asn1::Value& results = msg.path("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults");
  results["measId"].setInt(measId);
  results["measResultPCell"]["rsrpResult"].setInt(rsrp);
  results["measResultPCell"]["rsrqResult"].setInt(rsrq);
  if (utra) {
    asn1::Value& cell = results["measResultNeighCells"]["measResultListUTRA"].append();
    cell.path("physCellId.fdd").setInt(100);
    cell["measResult"]["utra-RSCP"].setInt(-5);
  }
  for (int i = 0; i < neighbours; ++i) {
    asn1::Value& cell = results["measResultNeighCells"]["measResultListEUTRA"].append();
    cell["physCellId"].setInt(500 - i);
    // The neighbours rotate through three shapes by i % 3: 0 has both values, 1 only the RSRQ, 2
    // only the RSRP. Eight entries therefore cover each optional field present and absent more
    // than once.
    if (i % 3 != 1) cell["measResult"]["rsrpResult"].setInt(40 + i);  // entry 1, 4, 7: RSRQ only
    if (i % 3 != 2) cell["measResult"]["rsrqResult"].setInt(10 + i);  // entry 2, 5: RSRP only
    if (i % 3 == 1) cell["measResult"];
  }
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, msg, out, err)) << err;
  return out;
}

TEST_F(UeCapabilityTest, MeasurementReportsCarryServingCellAndUpToEightNeighbours) {
  ASSERT_EQ(deliverUlDcch(7, measurementReportPdu(3, 60, 20, 0)), GBL::RESULT_SUCCESS);
  // These are the upper ends of the ranges in the RRC standard: measurement identity 32, RSRP 97,
  // RSRQ 34 and eight reported cells. A field that is too narrow or a list cut short would show
  // here.
  ASSERT_EQ(deliverUlDcch(2, measurementReportPdu(32, 97, 34, 8)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(deliverUlDcch(2, measurementReportPdu(1, 10, 5, 0, true)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dsc_.measurements.size(), 3u);
  const auto& none = dsc_.measurements[0];
  EXPECT_EQ(none.ueId.idType, GBL::stackRrcMsgType_ueIdx);
  EXPECT_EQ(none.ueId.ueIdx, 7);
  EXPECT_EQ(none.reportId, 3);
  EXPECT_EQ(none.measReportResults.rsrpResult, 60);
  EXPECT_EQ(none.measReportResults.rsrqResult, 20);
  EXPECT_EQ(none.measReportResults.numCellInfos, 0);
  const auto& eight = dsc_.measurements[1];
  EXPECT_EQ(eight.reportId, 32);
  // Fatal on purpose: the loop reads eight entries and would otherwise compare ones that were
  // never filled in.
  ASSERT_EQ(eight.measReportResults.numCellInfos, 8);
  for (int i = 0; i < 8; ++i) {
    const auto& cell = eight.measReportResults.cellInfo[i];
    EXPECT_EQ(cell.physicalCellId, 500 - i);
    // A value the UE left out is reported as all ones of its width, 65535 for the RSRP and 255 for
    // the RSRQ, since 0 is a valid measurement. Entry 1 reads 65535 and 11, entry 2 reads 42 and
    // 255.
    EXPECT_EQ(cell.rsrpResult, i % 3 == 1 ? 65535 : 40 + i) << i;
    EXPECT_EQ(cell.rsrqResult, i % 3 == 2 ? 255 : 10 + i) << i;
  }
  // The report itself still arrives with its serving cell values; just the neighbours of the other
  // technology are left out.
  EXPECT_EQ(dsc_.measurements[2].measReportResults.numCellInfos, 0) << "UTRA results are not reported";
  EXPECT_EQ(dsc_.measurements[2].measReportResults.rsrpResult, 10);
}

TEST_F(UeCapabilityTest, MeasurementReportOfAnotherCriticalExtensionIsDropped) {
  asn1::UL_DCCH_Message msg;
  // Naming the path is enough to select the future extension, so the report is well formed but
  // holds no results.
  msg.path("message.c1.measurementReport.criticalExtensions.criticalExtensionsFuture");
  Bytes pdu;
  std::string err;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, msg, pdu, err)) << err;
  ASSERT_EQ(deliverUlDcch(1, pdu), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(dsc_.measurements.empty());
  EXPECT_TRUE(log_.contains("cavMeasurementReport.criticalExtensions.choice"));
  dsc_.result = GBL::RESULT_FAILURE;
  // The controller now refuses a valid report. Delivery still returns success, because the core is
  // not told of it, and the failure shows in the log alone.
  ASSERT_EQ(deliverUlDcch(1, measurementReportPdu(3, 60, 20, 0)), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(log_.contains("DscRrcInterface::get().measurementReport failed"));
}

}  // namespace
