// The demo's NAS, security, capability and handover step: a UE attaches, NAS messages travel
// both ways on SRB1, security starts (PDCP keys to the user-plane role, SecurityModeCommand,
// the UE's complete) and the controllers' rule asks for the UE's capability (the UE
// model's, built by the test tools on a category-4 handset's pattern, reported decoded),
// NAS travels again integrity-protected and ciphered, tshark verifies the PDCP capture; the handover containers are built for the UE (preparation
// information read back, a HandoverCommand with this cell as target), and a measurement
// report naming a stronger neighbour brings the command's reconfiguration to the UE; a UE with
// another KeNB answers SecurityModeFailure. Its own servers, arena, layer-2/PHY simulator
// (with the scripted UEs), channels 14 and 15, the hooks and the controllers. One line per
// step, each beginning with "| " (or "|<tag>| " for another tag of the story) and ending with
// where it was seen; no key byte is printed. Exit status 0 when every step was seen.

#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/tests/StandaloneCell.h"
#include "sim/pdcp/tests/PdcpTshark.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Tshark.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

int gFailures = 0;

const char* gTag = "";  // the story's tag of the lines: "" the step's own

void line(const std::string& text) {
  if (*gTag == '\0') {
    std::printf("| %s\n", text.c_str());
  } else {
    std::printf("|%s| %s\n", gTag, text.c_str());
  }
}
// A step's line with where it was seen (a subject on the broker, the simulator's record, a
// decoder), or a MISSING line.
void check(bool ok, const std::string& text, const std::string& where) {
  line(ok ? text + "  [seen: " + where + "]" : "MISSING: " + text);
  if (!ok) ++gFailures;
}

std::string hexOf(const std::string& bytes) { return enbtest::hexOf(Bytes(bytes.begin(), bytes.end())); }

Bytes algorithmKey(const std::string& kenb, std::uint8_t type, std::uint8_t alg) {
  const std::uint8_t s[] = {0x15, type, 0x00, 0x01, alg, 0x00, 0x01};
  std::uint8_t out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), kenb.data(), static_cast<int>(kenb.size()), s, sizeof s, out, &n);
  return Bytes(out + 16, out + 32);
}

using Cell = uetest::StandaloneCell;

std::string waitDlNas(Cell& cell, const std::string& crnti, std::size_t n) {
  const std::string want = "ok " + std::to_string(n);
  std::string got;
  for (int i = 0; i < 500; ++i) {
    got = cell.sim->command("ue dlnas " + crnti);
    if (got.compare(0, want.size(), want) == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  return got;
}

void nasBothWays(Cell& cell, const std::string& nas, std::size_t n, const char* how) {
  cell.sim->command("ue nas 17921 1 hex:" + hexOf(nas));
  DscRRCPB::StackRrcUser_ulInfoTx ul;
  const bool up = cell.controllers.waitFor("DSC_RRC_UL_INFORMATION_TRANSFER", n, 5s) &&
                  ul.ParseFromString(cell.controllers.reports("DSC_RRC_UL_INFORMATION_TRANSFER").at(n - 1)) &&
                  ul.nasmsg().data() == nas;
  check(up, std::string("UL NAS ") + hexOf(nas) + " " + how + " -> DSC_RRC_UL_INFORMATION_TRANSFER (UE " +
            std::to_string(ul.ueid().ueidx()) + ")",
        "NATS, decoded");
  cell.controllers.publishDlNas(7, 1, nas);
  const std::string dl = waitDlNas(cell, "17921", n);
  check(dl.size() >= nas.size() * 2 && dl.substr(dl.size() - nas.size() * 2) == hexOf(nas),
        std::string("DL NAS on SRB1 ") + how + " -> the UE took " + hexOf(nas), "l2phy_sim 'ue dlnas', the UE model's record");
}

std::string yes(bool b) { return b ? "yes" : "no"; }

// The capability the controllers' rule asked for once security ran, as they received it.
void capabilityStory(Cell& cell, const Bytes& capability) {
  gTag = "capability";
  DscRRCPB::StackRrcUser_ueCapabInfo report;
  const bool got = cell.controllers.waitFor("DSC_RRC_UE_CAPABILITY_INFORMATION", 1, 10s) &&
                   report.ParseFromString(cell.controllers.reports("DSC_RRC_UE_CAPABILITY_INFORMATION").at(0));
  const auto& d = report.ueradcapinfo().decoded().ueeutracapabilitydecoded();
  const std::string& eutra = report.ueradcapinfo().encoded().ueeutracapabilityencoded().data();
  check(got && report.ueid().ueidx() == 7 && Bytes(eutra.begin(), eutra.end()) == capability,
        "rule: after the security mode complete -> UECapabilityEnquiry (ciphered); <- DSC_RRC_UE_CAPABILITY_INFORMATION "
        "of UE " + std::to_string(report.ueid().ueidx()) + ": the UE model's UE-EUTRA-Capability, built by the test "
        "tools on a category-4 handset's pattern (" +
            std::to_string(eutra.size()) + " bytes, 18 bands, 26 CA combinations): category " +
            std::to_string(d.uecategory()) + ", half duplex in the serving band (FDD band 3) " + yes(d.halfduplex()) +
            ", feature groups 1/2/21/28: sfHopping " + yes(d.sfhopping()) + ", resAllocType1 " + yes(d.resalloctype1()) +
            ", type2Sb1 " + yes(d.type2sb1()) + ", ttiBundling " + yes(d.ttibundling()),
        "NATS, decoded");
  const std::string& access = report.ueradioaccesscapabilityinformationencoded().data();
  if (got && pdcptshark::tsharkAvailable()) {
    const auto rows = enbtest::tsharkDissect("lte-rrc.ue_radio_access_cap_info", {Bytes(access.begin(), access.end())},
                                             {"lte-rrc.ue_Category", "lte-rrc.bandEUTRA"});
    check(rows.size() == 1 && rows[0][1].empty() && !enbtest::tsharkHasError(rows[0][2]) && rows[0][3] == "4",
          "tshark lte-rrc.ue_radio_access_cap_info: the report's container (" + std::to_string(access.size()) +
              " bytes) is clean, ue-Category " + (rows.empty() ? std::string("?") : rows[0][3]),
          "tshark");
  }
  gTag = "";
}

// The handover containers for UE 7 (preparation information read back; a HandoverCommand
// built with this cell as the target), then the measurement report that brings the command's
// reconfiguration to the UE through the controllers' handover rule.
void handoverStory(Cell& cell, const std::string& kenb, const Bytes& capability) {
  gTag = "handover";
  auto* peer = StackRrcUser::StackRrcUserPeerMethodInterface::get().getBase();
  auto prep = std::make_unique<GBL::StackRrcUser_encodeHandoverPreparationInfo>();
  std::memset(prep.get(), 0, sizeof *prep);
  prep->crnti = 17921;
  prep->ueIdx = 7;
  prep->ueRadCapInfoEncoded.length = static_cast<std::uint16_t>(capability.size());
  std::memcpy(prep->ueRadCapInfoEncoded.data, capability.data(), capability.size());
  prep->encryptionAlgorithm = GBL::ueEncryptionAlgorithm_128EEA2;
  prep->integrityAlgorithm = GBL::ueIntegrityProtectionAlgorithm_128EIA2;
  prep->dimConfig = {1, 17, 2, 38, 20, 0, 0};
  auto back = std::make_unique<GBL::StackRrcUser_decodeHandoverPreparationInfo>();
  std::memset(back.get(), 0, sizeof *back);
  const bool built = peer->encodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *prep) == GBL::RESULT_SUCCESS;
  back->handoverPreparationInfoEncoded = prep->handoverPreparationInfoEncoded;
  std::memcpy(back->securityInfo.securityKey.key, kenb.data(), sizeof back->securityInfo.securityKey.key);
  const bool read = built && peer->decodeHandoverPreparationInfo(GBL::ChannelId_stacksRrc, *back) == GBL::RESULT_SUCCESS;
  check(read && back->crnti == 17921 && back->ueRadCapInfo.decoded.ueCategory == 4 &&
            back->securityInfo.encryptionAlgorithm == GBL::ueEncryptionAlgorithm_128EEA2 &&
            back->securityInfo.integrityAlgorithm == GBL::ueIntegrityProtectionAlgorithm_128EIA2,
        "HandoverPreparationInformation of UE 7 for a target (" + std::to_string(prep->handoverPreparationInfoEncoded.length) +
            " bytes) read back: category " + std::to_string(back->ueRadCapInfo.decoded.ueCategory) +
            ", eea2/eia2, C-RNTI " + std::to_string(back->crnti),
        "this program's RRC encoder and decoder");

  auto command = std::make_unique<GBL::StackRrcUser_encodeHandoverCommand>();
  std::memset(command.get(), 0, sizeof *command);
  command->crnti = 0x4605;
  command->ueIdx = 7;
  command->encryptionAlgorithm = GBL::ueEncryptionAlgorithm_128EEA2;
  command->integrityAlgorithm = GBL::ueIntegrityProtectionAlgorithm_128EIA2;
  command->nextHopChainingCount = 1;
  command->dynamicCellCfg.dimConfig = {1, 17, 2, 38, 20, 0, 0};
  const GBL::HandoverCommandEncoded& hoc = command->handoverCommandEncoded;
  asn1::Value decoded;
  std::string err;
  const asn1::Value* message = nullptr;
  if (peer->encodeHandoverCommand(GBL::ChannelId_stacksRrc, *command) == GBL::RESULT_SUCCESS &&
      asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data, hoc.length, decoded, err)) {
    message = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  }
  const Bytes inner = message != nullptr ? Bytes(message->bytes().begin(), message->bytes().end()) : Bytes{};
  std::string shown = "no tshark";
  bool clean = !inner.empty();
  if (clean && pdcptshark::tsharkAvailable()) {
    const auto rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {inner},
                                             {"lte-rrc.newUE_Identity", "lte-rrc.nextHopChainingCount"});
    clean = rows.size() == 1 && rows[0][1].empty() && !enbtest::tsharkHasError(rows[0][2]);
    shown = clean ? "tshark lte_rrc.dl_dcch: newUE-Identity " + rows[0][3] + ", nextHopChainingCount " + rows[0][4]
                  : std::string("tshark found it malformed");
  }
  check(clean, "HandoverCommand with this cell as the target (" + std::to_string(hoc.length) +
                   " bytes), its RRCConnectionReconfiguration with mobility control " + std::to_string(inner.size()) +
                   " bytes (" + shown + ")",
        "tshark");

  cell.controllers.setHandoverCommand(std::string(hoc.data, hoc.data + hoc.length));
  // No neighbour, then the largest report (8 neighbours), the last stronger than the cell.
  cell.sim->command("ue meas 17921 1 50 20");
  DscRRCPB::StackRrcUser_measurementReport report;
  const bool alone = cell.controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 1, 10s) &&
                     report.ParseFromString(cell.controllers.reports("DSC_RRC_MEASUREMENT_REPORT").at(0)) &&
                     report.measreportresults().numcellinfos() == 0;
  check(alone, "MeasurementReport {measId 1, serving RSRP 50} without neighbours -> DSC_RRC_MEASUREMENT_REPORT: no "
               "handover", "NATS, decoded");
  cell.sim->command("ue meas 17921 1 50 20 101:40:15 102:41:15 103:42:15 104:43:15 105:44:15 106:45:15 107:46:15 108:60:25");
  const bool moved = cell.controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 2, 10s) &&
                     report.ParseFromString(cell.controllers.reports("DSC_RRC_MEASUREMENT_REPORT").at(1)) &&
                     report.measreportresults().numcellinfos() == 8 &&
                     cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1, 10s);
  check(moved && cell.sim->command("ue handovers 17921") == "ok 1 " + enbtest::hexOf(inner),
        "MeasurementReport with 8 neighbours, 108 at RSRP 60 -> rule: the HandoverCommand to UE 7; the UE took its "
        "reconfiguration bit for bit and answered RRCConnectionReconfigurationComplete",
        "NATS, decoded; l2phy_sim 'ue handovers'");
  gTag = "";
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line reaches the story as it happens
  pdcptshark::Capture capture;
  static Cell cell;
  if (!capture.ok() || !cell.start({"--uplane", "--pdcp-pcap", capture.pcap()})) {
    line("MISSING: NAS and security step could not start: " + cell.error);
    return 1;
  }
  const std::string kenb(32, '\x42');
  cell.controllers.setFirstUeIndex(7);
  cell.sim->command("ue add 17921 random 0102030405 mo-Signalling 8");
  cell.sim->command("ue key 17921 " + hexOf(kenb));
  const Bytes capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
  cell.sim->command("ue capability 17921 " + enbtest::hexOf(capability));
  cell.sim->command("ue start 17921");
  const bool attached = cell.controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s);
  check(attached, "UE 17921 attached: RRCConnectionSetupComplete from UE 7 (" + cell.sim->command("ue state 17921") + ")",
        "NATS STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE; l2phy_sim 'ue state'");
  nasBothWays(cell, std::string("\x07\x41\x71\x08\x29", 5), 1, "in clear");

  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenb;
  cell.controllers.setCapabilityAfterSecurity(true);
  cell.controllers.publishSecurity(7, plan);
  const bool keys = cell.controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1, 5s);
  const std::string keyRecord = cell.sim->command("last 3017");
  const std::size_t keyBytes = keyRecord.size() > 6 ? (keyRecord.size() - keyRecord.find(' ', 3) - 1) / 2 : 0;
  check(keys && keyBytes > 0, "PDCP security reconfiguration 0x3017 (" + std::to_string(keyBytes) +
            " bytes: K_RRCint, K_RRCenc, K_UPenc from the KeNB) taken and confirmed",
        "l2phy_sim's record 'last 3017'; NATS STCK_CFG_CTRL_PDCP_RECONFIG_CNF");
  // The DL NAS, then the command (the capability enquiry may follow at once).
  cell.sim->command("wait 3014 2 5000");
  const std::string command = cell.sim->command("nth 3014 2");
  check(command.size() > 6 && command.substr(command.size() - 6) == "340220",
        "SecurityModeCommand on SRB1: 34 02 20 (transaction 2, eea2, eia2)", "l2phy_sim's record 'nth 3014 2'");
  const bool complete = cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 5s);
  check(complete, "the UE derived its keys, verified the MAC-I: " + cell.sim->command("ue security 17921") +
            " -> STCK_CFG_CTRL_SECURITY_MODE_COMPLETE",
        "l2phy_sim 'ue security'; NATS");
  capabilityStory(cell, capability);
  nasBothWays(cell, std::string("\x27\x11\x22\x33\x44\x07\x5d", 7), 2, "ciphered");

  if (pdcptshark::tsharkAvailable()) {
    capture.setKeys(7, algorithmKey(kenb, 3, 2), algorithmKey(kenb, 5, 2), algorithmKey(kenb, 4, 2));
    const auto plain = capture.dissect("EEA0", "EIA2 (AES)");
    const auto ciphered = capture.dissect("EEA2 (AES)", "EIA2 (AES)");
    unsigned verified = 0;
    for (std::size_t n = 3; n < plain.size() && n < ciphered.size(); ++n) {
      const auto& frame = n <= 4 ? plain[n] : ciphered[n];  // the command and the complete: not ciphered
      if (frame.mac.find("Matches calculated result") != std::string::npos) ++verified;
    }
    // Setup complete, NAS both ways; command and complete; enquiry and capability, NAS both ways.
    check(plain.size() == 9 && verified == 6,
          "tshark pdcp-lte: " + std::to_string(plain.size()) + " SRB1 PDUs captured; after the command " +
              std::to_string(verified) + " of 6 MAC-I verified and deciphered with the UE's keys",
          "tshark pdcp-lte on l2phy_sim's PDCP capture");
  } else {
    check(false, "tshark's reading of the PDCP capture (tshark not installed)", "");
  }
  handoverStory(cell, kenb, capability);

  cell.controllers.setFirstUeIndex(8);
  cell.controllers.setSecurity(plan);
  cell.sim->command("ue add 17922 random 0102030406 mo-Signalling 8");
  cell.sim->command("ue key 17922 " + hexOf(std::string(32, '\x43')));
  cell.sim->command("ue start 17922");
  const bool failure = cell.controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_FAILURE", 1, 10s);
  check(failure, "UE 17922 with another KeNB: " + cell.sim->command("ue security 17922") +
            " -> STCK_CFG_CTRL_SECURITY_MODE_FAILURE",
        "l2phy_sim 'ue security'; NATS");
  cell.stop();
  return gFailures == 0 ? 0 : 1;
}
