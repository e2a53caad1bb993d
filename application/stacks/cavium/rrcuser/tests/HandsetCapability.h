#pragma once
// A UE-EUTRA-Capability shaped like a current handset's, built with the codec: category 4
// (6 in its release 10 extension), 18 E-UTRA bands with their measurement gaps, feature
// groups of release 8, 9 and 10, UTRA FDD bands, the release 9 and 10 extension chain and
// carrier-aggregation band combinations. Tests, the benchmark and the UE model use it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"

namespace rrcusertest {

// The bands the handset lists, in its order.
inline const std::vector<int>& handsetBands() {
  static const std::vector<int> bands = {1, 2, 3, 4, 5, 7, 8, 12, 13, 17, 20, 25, 26, 28, 38, 40, 41, 48};
  return bands;
}

// Its carrier-aggregation band combinations: {band, downlink bandwidth class} per carrier,
// the first carrier with the one uplink carrier. Every pair of its main FDD bands (class A
// each), the contiguous class C of five bands, three three-band combinations.
inline const std::vector<std::vector<std::pair<int, const char*>>>& handsetCombinations() {
  static const std::vector<std::vector<std::pair<int, const char*>>> combinations = [] {
    std::vector<std::vector<std::pair<int, const char*>>> out;
    const int pairBands[] = {1, 3, 5, 7, 8, 20, 28};
    for (std::size_t i = 0; i < 7; ++i) {
      for (std::size_t j = i + 1; j < 7; ++j) out.push_back({{pairBands[i], "a"}, {pairBands[j], "a"}});
    }
    for (int band : {3, 7, 38, 40, 41}) out.push_back({{band, "c"}});
    out.push_back({{1, "a"}, {3, "a"}, {7, "a"}});
    out.push_back({{3, "a"}, {7, "a"}, {20, "a"}});
    out.push_back({{3, "a"}, {7, "c"}, {28, "a"}});
    return out;
  }();
  return combinations;
}

// Its feature group indicators: groups 2 and 28 set, 1 and 21 clear (with many others).
inline constexpr std::uint64_t kHandsetFeatureGroups = 0x7F5FF7D0;

// The capability; `halfDuplexBands` are listed halfDuplex TRUE, the others FALSE.
inline asn1::UE_EUTRA_Capability handsetCapability(std::initializer_list<int> halfDuplexBands = {},
                                                   int category = 4, bool withFeatureGroups = true,
                                                   std::uint64_t featureGroups = kHandsetFeatureGroups) {
  asn1::UE_EUTRA_Capability cap;
  cap["accessStratumRelease"].setEnum("rel10");
  cap["ue-Category"].setInt(category);
  for (const char* profile : {"profile0x0001-r15", "profile0x0002-r15", "profile0x0003-r15", "profile0x0004-r15",
                              "profile0x0006-r15", "profile0x0101-r15", "profile0x0102-r15", "profile0x0103-r15",
                              "profile0x0104-r15"}) {
    cap["pdcp-Parameters"]["supportedROHC-Profiles"][profile].setBool(false);
  }
  cap["phyLayerParameters"]["ue-TxAntennaSelectionSupported"].setBool(false);
  cap["phyLayerParameters"]["ue-SpecificRefSigsSupported"].setBool(true);
  const std::vector<int>& bands = handsetBands();
  for (int band : bands) {
    asn1::Value& entry = cap["rf-Parameters"]["supportedBandListEUTRA"].append();
    entry["bandEUTRA"].setInt(band);
    bool half = false;
    for (int h : halfDuplexBands) half = half || h == band;
    entry["halfDuplex"].setBool(half);
    asn1::Value& gaps = cap["measParameters"]["bandListEUTRA"].append()["interFreqBandList"];
    for (int other : bands) gaps.append()["interFreqNeedForGaps"].setBool(other != band);
  }
  if (withFeatureGroups) cap["featureGroupIndicators"].setBits(featureGroups, 32);
  for (const char* utra : {"bandI", "bandII", "bandV", "bandVIII"}) {
    cap["interRAT-Parameters"]["utraFDD"]["supportedBandListUTRA-FDD"].append().setEnum(utra);
  }
  asn1::Value& v920 = cap["nonCriticalExtension"];
  v920["phyLayerParameters-v920"]["enhancedDualLayerFDD-r9"].setEnum("supported");
  v920["interRAT-ParametersGERAN-v920"];
  v920["csg-ProximityIndicationParameters-r9"];
  v920["neighCellSI-AcquisitionParameters-r9"]["intraFreqSI-AcquisitionForHO-r9"].setEnum("supported");
  v920["son-Parameters-r9"]["rach-Report-r9"].setEnum("supported");
  asn1::Value& v1020 = v920["nonCriticalExtension"]["nonCriticalExtension"];
  v1020["ue-Category-v1020"].setInt(6);
  v1020["phyLayerParameters-v1020"]["twoAntennaPortsForPUCCH-r10"].setEnum("supported");
  v1020["featureGroupIndRel10-r10"].setBits(0xFFFF0000, 32);
  for (const auto& combination : handsetCombinations()) {
    asn1::Value& bandsOfCombination = v1020["rf-Parameters-v1020"]["supportedBandCombination-r10"].append();
    bool first = true;
    for (const auto& carrier : combination) {
      asn1::Value& b = bandsOfCombination.append();
      b["bandEUTRA-r10"].setInt(carrier.first);
      if (first) b["bandParametersUL-r10"].append()["ca-BandwidthClassUL-r10"].setEnum("a");
      asn1::Value& dl = b["bandParametersDL-r10"].append();
      dl["ca-BandwidthClassDL-r10"].setEnum(carrier.second);
      dl["supportedMIMO-CapabilityDL-r10"].setEnum("twoLayers");
      first = false;
    }
  }
  return cap;
}

// Its encoding; empty with `error` set when it does not encode.
inline std::vector<std::uint8_t> encodeCapability(const asn1::UE_EUTRA_Capability& cap, std::string* error = nullptr) {
  std::vector<std::uint8_t> out;
  std::string err;
  if (!asn1::encodePdu(asn1::Pdu::UE_EUTRA_Capability, cap, out, err)) {
    if (error != nullptr) *error = err;
    out.clear();
  }
  return out;
}

using RatContainers = std::vector<std::pair<const char*, std::vector<std::uint8_t>>>;

// A UECapabilityInformation (`info`) with transaction `ti` and the given {rat-Type, bytes}
// containers.
inline void fillCapabilityInformation(asn1::Value& info, int ti, const RatContainers& containers) {
  info["rrc-TransactionIdentifier"].setInt(ti);
  asn1::Value& list = info.path("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList");
  for (const auto& c : containers) {
    asn1::Value& entry = list.append();
    entry["rat-Type"].setEnum(c.first);
    entry["ueCapabilityRAT-Container"].setBytes(c.second);
  }
}

// A UL-DCCH UECapabilityInformation with transaction `ti` and the given containers, encoded.
inline std::vector<std::uint8_t> ulDcchCapabilityInformation(int ti, const RatContainers& containers) {
  asn1::UL_DCCH_Message msg;
  fillCapabilityInformation(msg.path("message.c1.ueCapabilityInformation"), ti, containers);
  std::vector<std::uint8_t> out;
  std::string err;
  if (!asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, msg, out, err)) out.clear();
  return out;
}

// The UERadioAccessCapabilityInformation a controller holds (and an enquiry carries) for a
// UECapabilityInformation of transaction 0 with the given containers, encoded.
inline std::vector<std::uint8_t> radioAccessCapabilityInformation(const RatContainers& containers) {
  asn1::UERadioAccessCapabilityInformation wrapped;
  fillCapabilityInformation(
      wrapped.path("criticalExtensions.c1.ueRadioAccessCapabilityInformation-r8.ue-RadioAccessCapabilityInfo").contained(),
      0, containers);
  std::vector<std::uint8_t> out;
  std::string err;
  if (!asn1::encodePdu(asn1::Pdu::UERadioAccessCapabilityInformation, wrapped, out, err)) out.clear();
  return out;
}

}  // namespace rrcusertest
