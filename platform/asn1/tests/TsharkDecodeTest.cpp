// Every encoder's output goes through tshark's own LTE RRC and S1AP dissectors: no malformed
// packet, no error item, and the field values tshark shows are those we encoded.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"
#include "tests/support/Tshark.h"

namespace {

using asn1::Pdu;
// The tests below read column 1 of a row as the malformed mark, column 2 as the expert severities
// and the columns from 3 on as the requested fields in the order asked for. Whatever is bound to
// these names has to keep that layout.
const auto dissect = enbtest::tsharkDissect;
const auto hasErrorSeverity = enbtest::tsharkHasError;
const auto runCommand = enbtest::runShell;

// The match is on the printed text, not on a number, so base and leading zeros count: a tracking
// area code of 7 has to be written "0007".
struct Expect {
  std::string field;  // tshark field name
  std::string value;  // as tshark prints it; several occurrences joined with '|'
};

// One packet to check. Fields that are not listed are not compared, but the packet as a whole must
// still be free of malformed marks and error items.
struct Case {
  std::string file;       // values/<file>
  Pdu pdu;
  // When set, our own decoder reads the encoded PDU back and the octet string is taken from that
  // tree, so such a case depends on the decoder as well as on the encoder.
  const char* innerPath;  // dissect the octet string at this path instead (null: the PDU)
  std::vector<Expect> expects;
  // Since it runs before encoding, `expects` has to describe the changed value, not the one in the
  // file.
  std::function<void(asn1::Value&)> change = nullptr;  // applied to the file's value first
};

// The example files as they stand. Enumerations are expected as their index counted from 0, so a
// bandwidth of n100 reads "5", and integers as their real value with its sign. A field that occurs
// several times needs all its occurrences in order, those inside nested containers included:
// tshark follows the containers, which is why an S1AP case can expect an lte-rrc field.
const std::vector<Case> kCases = {
    {"mib.json", Pdu::BCCH_BCH_Message, nullptr,
     {{"lte-rrc.dl_Bandwidth", "5"}, {"lte-rrc.phich_Duration", "1"}, {"lte-rrc.phich_Resource", "3"},
      {"lte-rrc.systemFrameNumber", "a5"}}},
    {"sib1.json", Pdu::BCCH_DL_SCH_Message, nullptr,
     {{"lte-rrc.MCC_MNC_Digit", "0|0|1|0|1"}, {"lte-rrc.trackingAreaCode", "0007"},
      {"lte-rrc.cellIdentity", "00001010"}, {"lte-rrc.q_RxLevMin", "-65"}, {"lte-rrc.p_Max", "23"},
      {"lte-rrc.freqBandIndicator", "7"}, {"lte-rrc.si_Periodicity", "1"}, {"lte-rrc.si_WindowLength", "5"},
      {"lte-rrc.systemInfoValueTag", "3"}}},
    {"sysinfo-sib2-sib3-sib5.json", Pdu::BCCH_DL_SCH_Message, nullptr,
     {{"lte-rrc.numberOfRA_Preambles", "12"}, {"lte-rrc.ra_ResponseWindowSize", "7"}, {"lte-rrc.nB", "2"},
      {"lte-rrc.rootSequenceIndex", "22"}, {"lte-rrc.prach_ConfigIndex", "3"},
      {"lte-rrc.zeroCorrelationZoneConfig", "5"}, {"lte-rrc.n1PUCCH_AN", "36"}, {"lte-rrc.p0_NominalPUSCH", "-85"},
      {"lte-rrc.p0_NominalPUCCH", "-117"}, {"lte-rrc.ul_CarrierFreq", "19300"}, {"lte-rrc.q_Hyst", "4"},
      {"lte-rrc.dl_CarrierFreq", "1850"}, {"lte-rrc.q_OffsetFreq", "17"}}},
    {"paging-sysmod.json", Pdu::PCCH_Message, nullptr, {{"lte-rrc.systemInfoModification", "0"}}},
    {"paging-imsi.json", Pdu::PCCH_Message, nullptr,
     {{"lte-rrc.IMSI_Digit", "0|0|1|0|1|1|2|3|4|5|6|7|8|9|0"}, {"lte-rrc.cn_Domain", "0"}}},
    {"paging-stmsi.json", Pdu::PCCH_Message, nullptr,
     {{"lte-rrc.mmec", "1a"}, {"lte-rrc.m_TMSI", "c000002b"}, {"lte-rrc.cn_Domain", "1"}}},
    {"rrc-connection-setup.json", Pdu::DL_CCCH_Message, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "1"}, {"lte-rrc.srb_Identity", "1"},
      {"lte-rrc.cqi_pmi_ConfigIndex", "17"}, {"lte-rrc.ri_ConfigIndex", "483"}, {"lte-rrc.sr_ConfigIndex", "15"},
      {"lte-rrc.sr_PUCCH_ResourceIndex", "5"}, {"lte-rrc.srs_ConfigIndex", "20"}, {"lte-rrc.transmissionMode", "2"},
      {"lte-rrc.cqi_ReportModeAperiodic", "3"}, {"lte-rrc.dsr_TransMax", "4"}, {"lte-rrc.maxHARQ_Tx", "4"}}},
    {"rrc-connection-reject.json", Pdu::DL_CCCH_Message, nullptr, {{"lte-rrc.waitTime", "3"}}},
    {"rrc-reestablishment.json", Pdu::DL_CCCH_Message, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "2"}, {"lte-rrc.nextHopChainingCount", "0"}, {"lte-rrc.p_a", "4"}}},
    {"rrc-reestablishment-reject.json", Pdu::DL_CCCH_Message, nullptr, {{"lte-rrc.c1", "1"}}},
    {"rrc-connection-request.json", Pdu::UL_CCCH_Message, nullptr,
     {{"lte-rrc.randomValue", "5555555555"}, {"lte-rrc.establishmentCause", "3"}}},
    {"rrc-connection-request-stmsi.json", Pdu::UL_CCCH_Message, nullptr,
     {{"lte-rrc.mmec", "01"}, {"lte-rrc.m_TMSI", "f0f0f0f0"}, {"lte-rrc.establishmentCause", "4"}}},
    {"rrc-reestablishment-request.json", Pdu::UL_CCCH_Message, nullptr,
     {{"lte-rrc.c_RNTI", "0064"}, {"lte-rrc.physCellId", "301"}, {"lte-rrc.shortMAC_I", "abcd"},
      {"lte-rrc.reestablishmentCause", "1"}}},
    {"rrc-reconfiguration.json", Pdu::DL_DCCH_Message, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "3"}, {"lte-rrc.carrierFreq", "1300"}, {"lte-rrc.a3_Offset", "6"},
      {"lte-rrc.hysteresis", "2"}, {"lte-rrc.eps_BearerIdentity", "5"}, {"lte-rrc.drb_Identity", "1"},
      {"lte-rrc.logicalChannelIdentity", "3"}, {"lte-rrc.priority", "13"}, {"lte-rrc.srb_Identity", "2"},
      {"lte-rrc.DedicatedInfoNAS", "0761"}}},
    {"rrc-handover-reconfiguration.json", Pdu::DL_DCCH_Message, nullptr,
     {{"lte-rrc.targetPhysCellId", "301"}, {"lte-rrc.newUE_Identity", "0064"}, {"lte-rrc.t304", "5"},
      {"lte-rrc.nextHopChainingCount", "1"}}},
    {"rrc-release.json", Pdu::DL_DCCH_Message, nullptr,
     {{"lte-rrc.releaseCause", "0"}, {"lte-rrc.utra_FDD", "10700"}}},
    {"dl-information-transfer.json", Pdu::DL_DCCH_Message, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "2"}, {"lte-rrc.dedicatedInfoNAS", "076065"}}},
    {"security-mode-command.json", Pdu::DL_DCCH_Message, nullptr,
     {{"lte-rrc.cipheringAlgorithm", "2"}, {"lte-rrc.integrityProtAlgorithm", "2"}}},
    {"ue-capability-enquiry.json", Pdu::DL_DCCH_Message, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "1"}, {"lte-rrc.RAT_Type", "0"}}},
    {"rrc-setup-complete.json", Pdu::UL_DCCH_Message, nullptr,
     {{"lte-rrc.selectedPLMN_Identity", "1"}, {"lte-rrc.mmegi", "0001"}, {"lte-rrc.mmec", "01"},
      {"lte-rrc.dedicatedInfoNAS", "076065"}, {"lte-rrc.gummei_Type_r10", "0"}}},
    {"security-mode-complete.json", Pdu::UL_DCCH_Message, nullptr, {{"lte-rrc.rrc_TransactionIdentifier", "0"}}},
    {"security-mode-failure.json", Pdu::UL_DCCH_Message, nullptr, {{"lte-rrc.c1", "6"}}},
    {"reconfiguration-complete.json", Pdu::UL_DCCH_Message, nullptr, {{"lte-rrc.rrc_TransactionIdentifier", "3"}}},
    {"reestablishment-complete.json", Pdu::UL_DCCH_Message, nullptr, {{"lte-rrc.rrc_TransactionIdentifier", "2"}}},
    {"measurement-report.json", Pdu::UL_DCCH_Message, nullptr,
     {{"lte-rrc.measId", "1"}, {"lte-rrc.rsrpResult", "45|52|40"}, {"lte-rrc.rsrqResult", "20|22"},
      {"lte-rrc.physCellId", "302|17"}}},
    {"ul-information-transfer.json", Pdu::UL_DCCH_Message, nullptr, {{"lte-rrc.dedicatedInfoNAS", "076065"}}},
    {"csfb-parameters-request.json", Pdu::UL_DCCH_Message, nullptr, {{"lte-rrc.c1", "0"}}},
    {"ul-dcch-ue-capability-information.json", Pdu::UL_DCCH_Message, nullptr,
     {{"lte-rrc.rat_Type", "0"}, {"lte-rrc.ue_Category", "4"}, {"lte-rrc.ue_Category_v1020", "6"}}},
    {"ue-capability-information.json", Pdu::UECapabilityInformation, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "1"}, {"lte-rrc.rat_Type", "0"}}},
    {"ue-eutra-capability.json", Pdu::UE_EUTRA_Capability, nullptr,
     {{"lte-rrc.accessStratumRelease", "2"}, {"lte-rrc.ue_Category", "4"}, {"lte-rrc.bandEUTRA", "3|7|20|3|3|3|7|7|7|20|20|20"},
      {"lte-rrc.halfDuplex", "0|0|1"}, {"lte-rrc.featureGroupIndicators", "7fdddd80"},
      {"lte-rrc.ue_Category_v1020", "6"}}},
    {"ue-radio-access-capability-information.json", Pdu::UERadioAccessCapabilityInformation, nullptr,
     {{"lte-rrc.rrc_TransactionIdentifier", "1"}, {"lte-rrc.rat_Type", "0"}}},
    {"handover-preparation-information.json", Pdu::HandoverPreparationInformation, nullptr,
     {{"lte-rrc.sourceDl_CarrierFreq", "1300"}, {"lte-rrc.sourceUE_Identity", "0064"},
      {"lte-rrc.cipheringAlgorithm", "1"}, {"lte-rrc.ue_InactiveTime", "5"}, {"lte-rrc.physCellId_r10", "302"},
      {"lte-rrc.sourcePhysCellId", "301"}, {"lte-rrc.ue_ConfigRelease_r9", "1"}}},
    {"handover-command.json", Pdu::HandoverCommand, "criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage",
     {{"lte-rrc.targetPhysCellId", "301"}, {"lte-rrc.newUE_Identity", "0064"}}},
    {"s1ap-s1-setup-request.json", Pdu::S1AP_PDU, nullptr,
     {{"s1ap.procedureCode", "17"}, {"s1ap.ENBname", "Small Cell 1"}, {"s1ap.macroENB_ID", "0001a0"},
      {"s1ap.PagingDRX", "2"}}},
    {"s1ap-handover-required.json", Pdu::S1AP_PDU, nullptr,
     {{"s1ap.procedureCode", "0"}, {"s1ap.MME_UE_S1AP_ID", "3000000000"}, {"s1ap.ENB_UE_S1AP_ID", "7"},
      {"s1ap.HandoverType", "0"}, {"s1ap.time_UE_StayedInCell", "120"}, {"lte-rrc.sourceDl_CarrierFreq", "1300"}}},
};

// More values per PDU type: the examples above changed field by field, to the bounds of
// their ranges.
std::vector<Case> variants() {
  std::vector<Case> out;
  // Listed in the order of the enumeration, because the position in the array is also the index
  // tshark is expected to print. The same holds for the resources below.
  const char* bandwidths[] = {"n6", "n15", "n25", "n50", "n75", "n100"};
  const char* resources[] = {"oneSixth", "half", "one", "two"};
  // Six rounds take each bandwidth once while the two PHICH settings cycle beside it: b = 5 gives
  // n100, resource "half" (5 % 4 = 1) and duration index 1.
  for (int b = 0; b < 6; ++b) {
    // The change runs in the test, long after this function has returned, so it captures by copy.
    // The copied name arrays hold pointers to string literals, which stay valid.
    out.push_back({"mib.json", Pdu::BCCH_BCH_Message, nullptr,
                   {{"lte-rrc.dl_Bandwidth", std::to_string(b)}, {"lte-rrc.phich_Resource", std::to_string(b % 4)},
                    {"lte-rrc.phich_Duration", std::to_string(b % 2)}},
                   [=](asn1::Value& v) {
                     v.path("message.dl-Bandwidth").setEnum(bandwidths[b]);
                     v.path("message.phich-Config.phich-Resource").setEnum(resources[b % 4]);
                     v.path("message.phich-Config.phich-Duration").setEnumIndex(b % 2);
                   }});
  }
  // The shortest and the longest IMSI the message type allows.
  for (int digits : {6, 21}) {
    std::string expect;
    // The digits count down from 9 and start over after ten: six digits give 9|8|7|6|5|4, and the
    // last of 21 (i = 20) is 9 again. The change below uses the same formula, and the two must
    // stay in step.
    for (int i = 0; i < digits; ++i) expect += (i ? "|" : "") + std::to_string(9 - i % 10);
    out.push_back({"paging-imsi.json", Pdu::PCCH_Message, nullptr, {{"lte-rrc.IMSI_Digit", expect}},
                   [=](asn1::Value& v) {
                     asn1::Value& imsi = v.path("message.c1.paging.pagingRecordList[0].ue-Identity.imsi");
                     // The file already holds 15 digits; without clearing them the new ones would
                     // be added behind them, and the list would be too long and not match.
                     imsi.kids.clear();
                     for (int i = 0; i < digits; ++i) imsi.append().setInt(9 - i % 10);
                   }});
  }
  // Both ends of the range 1..16 of the wait time.
  for (int wait : {1, 16}) {
    out.push_back({"rrc-connection-reject.json", Pdu::DL_CCCH_Message, nullptr,
                   {{"lte-rrc.waitTime", std::to_string(wait)}}, [=](asn1::Value& v) {
                     v.path("message.c1.rrcConnectionReject.criticalExtensions.c1.rrcConnectionReject-r8.waitTime")
                         .setInt(wait);
                   }});
  }
  // All sixteen pairs of algorithms. In the twelve where c and i differ, swapping the two fields
  // in the encoding would show. The transaction identifier changes along with them and stays
  // within 0..3: c = 3 and i = 2 give 1.
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      out.push_back({"security-mode-command.json", Pdu::DL_DCCH_Message, nullptr,
                     {{"lte-rrc.cipheringAlgorithm", std::to_string(c)},
                      {"lte-rrc.integrityProtAlgorithm", std::to_string(i)},
                      {"lte-rrc.rrc_TransactionIdentifier", std::to_string((c + i) % 4)}},
                     [=](asn1::Value& v) {
                       asn1::Value& smc = v.path("message.c1.securityModeCommand");
                       smc["rrc-TransactionIdentifier"].setInt((c + i) % 4);
                       asn1::Value& alg = smc.path(
                           "criticalExtensions.c1.securityModeCommand-r8.securityConfigSMC.securityAlgorithmConfig");
                       alg["cipheringAlgorithm"].setEnumIndex(static_cast<std::uint32_t>(c));
                       alg["integrityProtAlgorithm"].setEnumIndex(static_cast<std::uint32_t>(i));
                     }});
    }
  }
  // The lowest and the highest physical cell identity.
  for (int pci : {0, 503}) {
    out.push_back({"rrc-reestablishment-request.json", Pdu::UL_CCCH_Message, nullptr,
                   {{"lte-rrc.physCellId", std::to_string(pci)}}, [=](asn1::Value& v) {
                     v.path("message.c1.rrcConnectionReestablishmentRequest.criticalExtensions."
                            "rrcConnectionReestablishmentRequest-r8.ue-Identity.physCellId")
                         .setInt(pci);
                   }});
  }
  // Both ends of a range that lies wholly below zero. PER sends the distance from the lower bound,
  // so -70 travels as 0 and -22 as 48, yet the expected text is the signed value.
  for (int q : {-70, -22}) {
    out.push_back({"sib1.json", Pdu::BCCH_DL_SCH_Message, nullptr, {{"lte-rrc.q_RxLevMin", std::to_string(q)}},
                   [=](asn1::Value& v) {
                     v.path("message.c1.systemInformationBlockType1.cellSelectionInfo.q-RxLevMin").setInt(q);
                   }});
  }
  // Aligned PER writes an integer with a range this wide in as few bytes as it needs, so these
  // values cover different lengths: one byte for 0 and 255, three for 65536 and four for
  // 4294967295. The last does not fit a signed 32-bit integer, hence the 64-bit type.
  for (std::int64_t id : {0LL, 255LL, 65536LL, 4294967295LL}) {
    out.push_back({"s1ap-handover-required.json", Pdu::S1AP_PDU, nullptr,
                   {{"s1ap.MME_UE_S1AP_ID", std::to_string(id)}}, [=](asn1::Value& v) {
                     // The contents of an open type hang below its `value` node as a child, so the
                     // path stops there and goes on from kids[0], once for the message and once
                     // for the IE. The MME UE S1AP ID has to stay the first IE in the file for
                     // this to reach it.
                     v.path("initiatingMessage.value").kids[0].path("protocolIEs[0].value").kids[0].setInt(id);
                   }});
  }
  return out;
}

// An inner octet string is taken to be a DL-DCCH message, whatever PDU it came from. A case whose
// innerPath leads to another kind of message needs a further choice here.
std::string dissectorOf(const Case& c) {
  return c.innerPath ? "lte_rrc.dl_dcch" : asn1::pduInfo(c.pdu).dissector;
}


// Cases are grouped by dissector, so one dissecting call serves many packets. Packets, cases and
// rows are matched by position alone: row i belongs to case i of the group.
TEST(TsharkDecode, EveryEncoderOutputDecodesCleanlyWithTheEncodedFieldValues) {
  int status = 0;
  // Missing tools fail the test instead of skipping it, so a machine without them cannot pass by
  // checking nothing.
  runCommand("tshark -v >/dev/null 2>&1 && text2pcap -v >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0) << "tshark and text2pcap are needed (scripts/install-deps.sh installs them)";

  std::map<std::string, std::vector<const Case*>> byDissector;
  std::vector<Case> all = kCases;
  for (Case& c : variants()) all.push_back(std::move(c));
  // The groups keep pointers into `all`, so it has to be complete before the first address is
  // taken; growing it afterwards could move the cases and leave the pointers dangling.
  for (const Case& c : all) byDissector[dissectorOf(c)].push_back(&c);

  for (const auto& [dissector, cases] : byDissector) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::string> fields;
    // Maps each field to its place in a row. The fields of the whole group are requested together,
    // so a row also has columns its own case says nothing about.
    std::map<std::string, std::size_t> column;
    for (const Case* c : cases) {
      asn1::Value value = asn1test::loadValue(c->pdu, c->file);
      if (c->change) c->change(value);
      std::vector<std::uint8_t> bytes;
      std::string encodeErr;
      ASSERT_TRUE(asn1::encodePdu(c->pdu, value, bytes, encodeErr)) << c->file << ": " << encodeErr;
      if (c->innerPath) {
        asn1::Value v;
        std::string err;
        ASSERT_TRUE(asn1::decodePdu(c->pdu, bytes.data(), bytes.size(), v, err)) << err;
        const asn1::Value* inner = v.findPath(c->innerPath);
        ASSERT_NE(inner, nullptr) << c->file;
        // From here on the inner message is the packet. `inner` points into `v`, so the bytes are
        // taken before `v` goes out of scope.
        bytes = inner->bytes();
      }
      packets.push_back(bytes);
      for (const Expect& e : c->expects) {
        // A field is requested once however many cases expect it. Its column is worked out before
        // the field is appended: the first new one gets 3, the next 4, and a repeated one keeps
        // the column it has.
        if (column.emplace(e.field, 3 + fields.size()).second) fields.push_back(e.field);
      }
    }
    auto rows = dissect(dissector, packets, fields);
    // With a row missing or added, later rows would be compared with the wrong cases, so a
    // differing count ends the test here.
    ASSERT_EQ(rows.size(), cases.size()) << dissector;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = *cases[i];
      // Names the file and the packet's bytes in each failure, as several cases can share one
      // file.
      SCOPED_TRACE(c.file + " via " + dissector + ": " + asn1::toHex(packets[i]));
      EXPECT_EQ(rows[i][1], "") << "malformed";
      EXPECT_FALSE(hasErrorSeverity(rows[i][2])) << "error item: " << rows[i][2];
      for (const Expect& e : c.expects) EXPECT_EQ(rows[i][column[e.field]], e.value) << e.field;
    }
  }
}

// mobilityFromEUTRACommand: purpose cellChangeOrder to GERAN instead of a handover, whose
// foreign-RAT container tshark would hand to another RAT's dissector.
void fixMobilityCommand(asn1::Value& v) {
  // Messages without this path are left untouched, so the caller can pass every alternative
  // through here without asking which one it is.
  asn1::Value* cmd = v.findPath("message.c1.mobilityFromEUTRACommand.criticalExtensions.c1.mobilityFromEUTRACommand-r8");
  if (cmd == nullptr) return;
  // `purpose` is a choice, so the old alternative is dropped before the next line builds the node
  // again with another one.
  cmd->remove("purpose");
  asn1::Value& order = (*cmd)["purpose"]["cellChangeOrder"];
  order["t304"].setEnum("ms100");
  asn1::Value& geran = order["targetRAT-Type"]["geran"];
  // Only well-formedness is tested, so the values matter little, but each colour code must be
  // exactly 3 bits long.
  geran["physCellId"]["networkColourCode"].setBits(std::uint64_t{0}, 3);
  geran["physCellId"]["baseStationColourCode"].setBits(std::uint64_t{0}, 3);
  geran["carrierFreq"]["arfcn"].setInt(10);
  geran["carrierFreq"]["bandIndicator"].setEnum("dcs1800");
}

// Every alternative of every logical-channel message, also those the system never sends or
// reads, in its smallest valid form: our decoder reads it back as the same alternative,
// numbered from 1, and tshark decodes it without error.
TEST(TsharkDecode, EveryMessageAlternativeOfEveryChannelDecodesCleanly) {
  // Contents tshark hands to other dissectors get values those accept.
  std::vector<std::uint8_t> capability;
  std::string capErr;
  // The smallest valid capability, encoded once and then used as the contents of each capability
  // container below.
  ASSERT_TRUE(asn1::encodePdu(Pdu::UE_EUTRA_Capability,
                              asn1test::minimalValue(asn1::kRrcModule, asn1::pduType(Pdu::UE_EUTRA_Capability)),
                              capability, capErr))
      << capErr;
  // The container entry refers to `capability` instead of copying it, so that vector has to be
  // filled before any value is built and must outlive the table. The "handover" entry resets its
  // node to a bare value of the same type; fixMobilityCommand later replaces the whole purpose, so
  // this bare value does not reach the encoder.
  const asn1test::Overrides overrides = {
      {"dedicatedInfoNAS", [](asn1::Value& v) { v.setBytes(std::vector<std::uint8_t>{0x07, 0x60, 0x65}); }},
      {"ueCapabilityRAT-Container", [&](asn1::Value& v) { v.setBytes(capability); }},
      {"handover",  // mobilityFromEUTRACommand: a GERAN cell change order carries no foreign container
       [](asn1::Value& v) { v = asn1::Value(*v.mod, v.type); }},
  };
  // The PDUs whose message is a choice with a c1 branch. BCCH_BCH_Message is not among them, since
  // its message is the master information block itself.
  for (Pdu pdu : {Pdu::BCCH_DL_SCH_Message, Pdu::PCCH_Message, Pdu::DL_CCCH_Message, Pdu::UL_CCCH_Message,
                  Pdu::DL_DCCH_Message, Pdu::UL_DCCH_Message}) {
    const asn1::PduInfo& info = asn1::pduInfo(pdu);
    asn1::Value base = asn1test::minimalValue(*info.module, asn1::pduType(pdu));
    // The descriptor lists the alternatives the type has, not just the one chosen in `base`, and
    // so drives the loop below.
    const asn1::TypeDesc& c1 = base.path("message.c1").desc();
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < c1.total; ++i) {
      const asn1::Field& alt = info.module->field(c1, i);
      // Each round starts from an unchanged copy, so nothing of one alternative carries over into
      // the next.
      asn1::Value v = base;
      v.path("message.c1")[alt.name] = asn1test::minimalValue(*info.module, alt.type, overrides);
      // The slot counts from 0 while choice() counts from 1: alternative 0 is stored as slot 0 and
      // has to read back as 1 further down.
      v.path("message.c1").chosen()->slot = i;
      // Has to follow the two steps above, because it finds the command by its path and that
      // exists only once the alternative is in place.
      fixMobilityCommand(v);
      std::vector<std::uint8_t> bytes;
      std::string err;
      ASSERT_TRUE(asn1::encodePdu(pdu, v, bytes, err)) << info.name << "." << alt.name << ": " << err;
      asn1::Value back;
      ASSERT_TRUE(asn1::decodePdu(pdu, bytes.data(), bytes.size(), back, err)) << err;
      EXPECT_EQ(back.findPath("message.c1")->choice(), static_cast<int>(i) + 1) << alt.name;
      packets.push_back(bytes);
      names.push_back(alt.name);
    }
    // the messageClassExtension branch of the message
    asn1::Value ext = asn1test::minimalValue(*info.module, asn1::pduType(pdu));
    const asn1::TypeDesc& message = ext.path("message").desc();
    // Alternative 0 of the message is c1 and alternative 1 the class extension. Its packet is
    // appended last, at index c1.total, and is therefore left out of the comparison of the c1
    // column at the end.
    if (message.total > 1) {
      const asn1::Field& alt = info.module->field(message, 1);
      ext.path("message")[alt.name] = asn1test::minimalValue(*info.module, alt.type);
      ext.path("message").chosen()->slot = 1;
      std::vector<std::uint8_t> bytes;
      std::string err;
      ASSERT_TRUE(asn1::encodePdu(pdu, ext, bytes, err)) << err;
      packets.push_back(bytes);
      names.push_back(alt.name);
    }
    auto rows = dissect(info.dissector, packets, {"lte-rrc.c1"});
    ASSERT_EQ(rows.size(), packets.size()) << info.name;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(std::string(info.name) + "." + names[i] + ": " + asn1::toHex(packets[i]));
      // tshark's later edition gives some of our spare alternatives a meaning
      if (names[i].rfind("spare", 0) == 0) continue;
      EXPECT_EQ(rows[i][1], "") << "malformed";
      EXPECT_FALSE(hasErrorSeverity(rows[i][2])) << "error item: " << rows[i][2];
      // Messages can hold further choices named c1, for instance under criticalExtensions, and
      // tshark joins all of them. Only the first is the message type: "6|0" gives "6", and a text
      // without '|' is kept whole.
      if (i < c1.total) {
        EXPECT_EQ(rows[i][3].substr(0, rows[i][3].find('|')), std::to_string(i));
      }
    }
  }
}

// Random valid values of the PDU types whose contents tshark decodes without handing them
// to other dissectors: tshark's own LTE RRC decoder finds nothing malformed. (The dedicated
// messages, handover containers and S1AP carry NAS, NR and other-RAT containers that random
// bytes cannot fill validly; the example table above covers them.)
TEST(TsharkDecode, RandomValuesAreWellFormedForTshark) {
  const char* seedText = std::getenv("ASN1_RANDOM_SEED");
  // A fixed default seed makes runs repeatable, and the variable lets another seed be tried. Text
  // that is not a number gives seed 0. All PDU types draw from this one generator, so adding,
  // dropping or reordering types changes the values of those that follow.
  std::mt19937 rng(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 777u);
  // Octet strings that tshark hands to other dissectors get contents those accept.
  asn1test::Overrides overrides;
  overrides["dedicatedInfoNAS"] = [](asn1::Value& v) { v.setBytes(std::vector<std::uint8_t>{0x07, 0x60, 0x65}); };
  // Has to agree with the container override below, which fills in an E-UTRA capability; with
  // another RAT type tshark would read those bytes by different rules.
  overrides["rat-Type"] = [](asn1::Value& v) { v.setEnum("eutra"); };
  // Draws a new capability for each container from the same generator, so these draws also shift
  // the values that come after. Should the capability fail to encode, the container is left as it
  // was.
  overrides["ueCapabilityRAT-Container"] = [&](asn1::Value& v) {
    asn1::Value cap = asn1test::randomValue(asn1::kRrcModule, asn1::pduType(Pdu::UE_EUTRA_Capability), rng, true);
    std::vector<std::uint8_t> bytes;
    std::string err;
    if (asn1::encodePdu(Pdu::UE_EUTRA_Capability, cap, bytes, err)) v.setBytes(bytes);
  };
  for (Pdu pdu : {Pdu::BCCH_BCH_Message, Pdu::BCCH_DL_SCH_Message, Pdu::PCCH_Message, Pdu::DL_CCCH_Message,
                  Pdu::UL_CCCH_Message, Pdu::UE_EUTRA_Capability}) {
    const asn1::PduInfo& info = asn1::pduInfo(pdu);
    std::vector<std::vector<std::uint8_t>> packets;
    for (int n = 0; n < 120; ++n) {
      asn1::Value v = asn1test::randomValue(*info.module, asn1::pduType(pdu), rng, true, overrides);
      std::vector<std::uint8_t> bytes;
      std::string err;
      ASSERT_TRUE(asn1::encodePdu(pdu, v, bytes, err)) << err;
      packets.push_back(bytes);
    }
    // No extra fields are requested, so only the leading columns come back, and of those just the
    // malformed mark is checked.
    auto rows = dissect(info.dissector, packets, {});
    ASSERT_EQ(rows.size(), packets.size()) << info.name;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      // A mark counts only when it names LTE RRC or S1AP. One raised by another protocol's
      // dissector on the contents of a container is passed over.
      const std::string& malformed = rows[i][1];
      EXPECT_TRUE(malformed.find("LTE RRC") == std::string::npos && malformed.find("S1AP") == std::string::npos)
          << info.name << " " << asn1::toHex(packets[i]) << ": " << malformed;
    }
  }
}

}  // namespace
