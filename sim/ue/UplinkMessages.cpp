/*
 * Builds the RRC messages a simulated UE sends as ASN.1 value trees, filled in by field name;
 * encoding and sending are left to the caller. Small helpers select the message and its r8 body,
 * and each builder then sets the fields of that body. The capability built at the end is not a
 * message itself: once encoded, it can travel as the bytes given to ueCapabilityInformation.
 */
#include "sim/ue/UplinkMessages.h"

namespace simue {
namespace {

// The r8 body of a UL-DCCH message `name` whose critical extensions have a c1 level.
asn1::Value& dcchBodyC1(asn1::UL_DCCH_Message& m, const std::string& name, int transactionId) {
  asn1::Value& msg = m.path("message.c1." + name);
  // Zero is a valid identifier, so a negative value marks the messages that have no such field,
  // such as ulInformationTransfer and measurementReport.
  if (transactionId >= 0) msg["rrc-TransactionIdentifier"].setInt(transactionId);
  // The reference points into `m`, which must outlive it. The name serves twice:
  // "measurementReport" also gives the body "measurementReport-r8".
  return msg["criticalExtensions"]["c1"][name + "-r8"];
}

// The r8 body of a UL-DCCH message `name` without the c1 level.
asn1::Value& dcchBody(asn1::UL_DCCH_Message& m, const std::string& name, int transactionId) {
  asn1::Value& msg = m.path("message.c1." + name);
  if (transactionId >= 0) msg["rrc-TransactionIdentifier"].setInt(transactionId);
  return msg["criticalExtensions"][name + "-r8"];
}

// A UL-DCCH message `name` whose r8 body has nothing but optional extensions.
asn1::UL_DCCH_Message emptyR8(const std::string& name, int transactionId) {
  asn1::UL_DCCH_Message m;
  // The result is not needed: walking the path is what selects the message and its r8 branch.
  dcchBody(m, name, transactionId);
  return m;
}

asn1::Value& requestBody(asn1::UL_CCCH_Message& m) {
  return m.path("message.c1.rrcConnectionRequest.criticalExtensions.rrcConnectionRequest-r8");
}

}  // namespace

asn1::UL_CCCH_Message rrcConnectionRequestRandom(std::uint64_t randomValue40, const std::string& cause) {
  asn1::UL_CCCH_Message m;
  asn1::Value& r8 = requestBody(m);
  // ue-Identity is a choice, so each of the two request builders touches just one alternative.
  r8["ue-Identity"]["randomValue"].setBits(randomValue40, 40);
  r8["establishmentCause"].setEnum(cause);
  r8["spare"].setBits(0, 1);
  return m;
}

asn1::UL_CCCH_Message rrcConnectionRequestStmsi(std::uint8_t mmec, std::uint32_t mTmsi, const std::string& cause) {
  asn1::UL_CCCH_Message m;
  asn1::Value& r8 = requestBody(m);
  asn1::Value& stmsi = r8["ue-Identity"]["s-TMSI"];
  // 8 and 32 bits add up to the 40 of a random value, so both kinds of request carry an identity
  // of the same length.
  stmsi["mmec"].setBits(mmec, 8);
  stmsi["m-TMSI"].setBits(mTmsi, 32);
  r8["establishmentCause"].setEnum(cause);
  r8["spare"].setBits(0, 1);
  return m;
}

asn1::UL_CCCH_Message rrcConnectionReestablishmentRequest(std::uint16_t cRnti, int physCellId, std::uint16_t shortMacI,
                                                         const std::string& cause) {
  asn1::UL_CCCH_Message m;
  asn1::Value& r8 = m.path(
      "message.c1.rrcConnectionReestablishmentRequest.criticalExtensions.rrcConnectionReestablishmentRequest-r8");
  asn1::Value& id = r8["ue-Identity"];
  // By TS 36.331 this identity is the one the UE had in the cell where it was connected, not the
  // C-RNTI of its new access. The shortMAC-I comes ready-made from the caller.
  id["c-RNTI"].setBits(cRnti, 16);
  id["physCellId"].setInt(physCellId);
  id["shortMAC-I"].setBits(shortMacI, 16);
  r8["reestablishmentCause"].setEnum(cause);
  r8["spare"].setBits(0, 2);
  return m;
}

asn1::UL_DCCH_Message rrcConnectionSetupComplete(int transactionId, int selectedPlmn, const Bytes& nas) {
  asn1::UL_DCCH_Message m;
  asn1::Value& r8 = dcchBodyC1(m, "rrcConnectionSetupComplete", transactionId);
  // Counts from 1 in the PLMN list the cell broadcasts, so 1 is the first entry.
  r8["selectedPLMN-Identity"].setInt(selectedPlmn);
  r8["dedicatedInfoNAS"].setBytes(nas);
  return m;
}

asn1::UL_DCCH_Message securityModeComplete(int transactionId) {
  return emptyR8("securityModeComplete", transactionId);
}

asn1::UL_DCCH_Message securityModeFailure(int transactionId) { return emptyR8("securityModeFailure", transactionId); }

asn1::UL_DCCH_Message rrcConnectionReconfigurationComplete(int transactionId) {
  return emptyR8("rrcConnectionReconfigurationComplete", transactionId);
}

asn1::UL_DCCH_Message rrcConnectionReestablishmentComplete(int transactionId) {
  return emptyR8("rrcConnectionReestablishmentComplete", transactionId);
}

asn1::UL_DCCH_Message ulInformationTransfer(const Bytes& nas) {
  asn1::UL_DCCH_Message m;
  dcchBodyC1(m, "ulInformationTransfer", -1)["dedicatedInfoType"]["dedicatedInfoNAS"].setBytes(nas);
  return m;
}

asn1::UL_DCCH_Message ueCapabilityInformation(int transactionId, const Bytes& eutraCapability) {
  asn1::UL_DCCH_Message m;
  // The list gets one container, for E-UTRA; its content is an already encoded capability, carried
  // as an octet string.
  asn1::Value& item = dcchBodyC1(m, "ueCapabilityInformation", transactionId)["ue-CapabilityRAT-ContainerList"].append();
  item["rat-Type"].setEnum("eutra");
  item["ueCapabilityRAT-Container"].setBytes(eutraCapability);
  return m;
}

asn1::UL_DCCH_Message measurementReport(int measId, int servingRsrp, int servingRsrq,
                                        const std::vector<Neighbour>& neighbours) {
  asn1::UL_DCCH_Message m;
  asn1::Value& results = dcchBodyC1(m, "measurementReport", -1)["measResults"];
  results["measId"].setInt(measId);
  // Results are the reporting indices of TS 36.133, not dBm: an RSRP of 50 means from -91 up to
  // -90 dBm.
  results["measResultPCell"]["rsrpResult"].setInt(servingRsrp);
  results["measResultPCell"]["rsrqResult"].setInt(servingRsrq);
  // Neighbour results are optional, but their list needs at least one entry when present, so
  // without neighbours the field is not touched at all.
  if (!neighbours.empty()) {
    asn1::Value& list = results["measResultNeighCells"]["measResultListEUTRA"];
    for (const Neighbour& n : neighbours) {
      asn1::Value& cell = list.append();
      cell["physCellId"].setInt(n.physCellId);
      cell["measResult"]["rsrpResult"].setInt(n.rsrp);
      cell["measResult"]["rsrqResult"].setInt(n.rsrq);
    }
  }
  return m;
}

asn1::UE_EUTRA_Capability eutraCapability(int category, const std::vector<int>& bands) {
  asn1::UE_EUTRA_Capability c;
  c["accessStratumRelease"].setEnum("rel8");
  c["ue-Category"].setInt(category);
  asn1::Value& rohc = c["pdcp-Parameters"]["supportedROHC-Profiles"];
  // These flags are mandatory in the encoding, so each is set even though no header compression
  // profile is supported.
  for (const char* p : {"profile0x0001-r15", "profile0x0002-r15", "profile0x0003-r15", "profile0x0004-r15",
                        "profile0x0006-r15", "profile0x0101-r15", "profile0x0102-r15", "profile0x0103-r15",
                        "profile0x0104-r15"}) {
    rohc[p].setBool(false);
  }
  c["phyLayerParameters"]["ue-TxAntennaSelectionSupported"].setBool(false);
  c["phyLayerParameters"]["ue-SpecificRefSigsSupported"].setBool(false);
  asn1::Value& list = c["rf-Parameters"]["supportedBandListEUTRA"];
  // This list runs parallel to the supported bands: its first entry belongs to the first band, and
  // so on. Both need at least one entry, so `bands` must not be empty.
  asn1::Value& meas = c["measParameters"]["bandListEUTRA"];
  for (int band : bands) {
    asn1::Value& b = list.append();
    b["bandEUTRA"].setInt(band);
    b["halfDuplex"].setBool(false);
    asn1::Value& gaps = meas.append()["interFreqBandList"];
    // A gap is needed to measure any band but the entry's own. For bands {3, 7} the entry of band
    // 3 gets false, true and that of band 7 gets true, false.
    for (int other : bands) gaps.append()["interFreqNeedForGaps"].setBool(other != band);
  }
  // Naming the field is enough to make this mandatory sequence present with its optional members
  // left out.
  c["interRAT-Parameters"];
  return c;
}

}  // namespace simue
