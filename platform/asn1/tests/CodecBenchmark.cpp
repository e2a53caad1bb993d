// Encodes and decodes per second of three typical PDUs: RRCConnectionSetup, a full SIB2
// SystemInformation and a large UECapabilityInformation (many bands, their inter-frequency
// gap needs and band combinations, as a multi-band UE reports).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

using asn1::Pdu;

// Builds large and ordinary input values and times encodePdu and decodePdu on them. Each benchmark
// function keeps its value in a local static and hands it to one of two loops, so loading and
// building stay outside the timed part. The large capability starts from a file, gets 40 bands and
// 128 more band combinations, and is used in two ways: as a PDU of its own, or encoded to bytes
// and put into a UECapabilityInformation.
asn1::Value largeCapability() {
  asn1::Value cap = asn1test::loadValue(Pdu::UE_EUTRA_Capability, "ue-eutra-capability.json");
  const int bands = 40;
  asn1::Value& list = cap.path("rf-Parameters.supportedBandListEUTRA");
  list.kids.clear();
  asn1::Value& meas = cap.path("measParameters.bandListEUTRA");
  meas.kids.clear();
  for (int b = 0; b < bands; ++b) {
    asn1::Value& band = list.append();
    band["bandEUTRA"].setInt(1 + b);
    band["halfDuplex"].setBool(false);
    asn1::Value& info = meas.append()["interFreqBandList"];
    // Gaps are needed for each band but the band itself, which gives 40 x 40 = 1600 flags.
    for (int c = 0; c < bands; ++c) info.append()["interFreqNeedForGaps"].setBool(b != c);
  }
  asn1::Value& v1020 = cap.path("nonCriticalExtension.nonCriticalExtension.nonCriticalExtension");
  asn1::Value& combos = v1020["rf-Parameters-v1020"]["supportedBandCombination-r10"];
  for (int i = 0; i < 128; ++i) {
    asn1::Value& combo = combos.append();
    for (int k = 0; k < 2; ++k) {
      asn1::Value& bp = combo.append();
      // The remainder keeps both bands within the 40 listed above: i = 38 gives bands 39 and 40, i
      // = 39 gives 40 and then 1.
      bp["bandEUTRA-r10"].setInt(1 + (i + k) % bands);
      asn1::Value& ul = bp["bandParametersUL-r10"].append();
      ul["ca-BandwidthClassUL-r10"].setEnum("a");
      ul["supportedMIMO-CapabilityUL-r10"].setEnum("twoLayers");
      asn1::Value& dl = bp["bandParametersDL-r10"].append();
      dl["ca-BandwidthClassDL-r10"].setEnum("a");
      dl["supportedMIMO-CapabilityDL-r10"].setEnum("twoLayers");
    }
  }
  return cap;
}

asn1::Value largeCapabilityInformation() {
  std::vector<std::uint8_t> eutra;
  std::string err;
  asn1::Value cap = largeCapability();
  // The container takes bytes, so the capability has to be encoded first. A failure aborts the
  // program, as there would be no input to measure.
  if (!asn1::encodePdu(Pdu::UE_EUTRA_Capability, cap, eutra, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::abort();
  }
  asn1::Value info = asn1test::loadValue(Pdu::UECapabilityInformation, "ue-capability-information.json");
  info.path("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container")
      .setBytes(eutra);
  return info;
}

void encodeLoop(benchmark::State& state, Pdu pdu, const asn1::Value& v) {
  // Declared outside the loop, so the buffer is handed to each encode again and its size can be
  // read afterwards.
  std::vector<std::uint8_t> out;
  std::string err;
  for (auto _ : state) {
    if (!asn1::encodePdu(pdu, v, out, err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  // One iteration counts as one item, so the items per second are PDUs per second.
  state.SetItemsProcessed(state.iterations());
}

void decodeLoop(benchmark::State& state, Pdu pdu, const asn1::Value& v) {
  std::vector<std::uint8_t> bytes;
  std::string err;
  // The input bytes are made once, before timing starts.
  if (!asn1::encodePdu(pdu, v, bytes, err)) state.SkipWithError(err.c_str());
  for (auto _ : state) {
    // A new value for each iteration, so the time includes setting up the tree and destroying it.
    asn1::Value out;
    if (!asn1::decodePdu(pdu, bytes.data(), bytes.size(), out, err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(out.kids.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_EncodeRrcConnectionSetup(benchmark::State& s) {
  // The library may call this function several times while it looks for an iteration count; the
  // static is built on the first call only.
  static const asn1::Value v = asn1test::loadValue(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  encodeLoop(s, Pdu::DL_CCCH_Message, v);
}
void BM_DecodeRrcConnectionSetup(benchmark::State& s) {
  static const asn1::Value v = asn1test::loadValue(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  decodeLoop(s, Pdu::DL_CCCH_Message, v);
}
void BM_EncodeSystemInformationSib2(benchmark::State& s) {
  static const asn1::Value v = asn1test::loadValue(Pdu::BCCH_DL_SCH_Message, "sysinfo-sib2-sib3-sib5.json");
  encodeLoop(s, Pdu::BCCH_DL_SCH_Message, v);
}
void BM_DecodeSystemInformationSib2(benchmark::State& s) {
  static const asn1::Value v = asn1test::loadValue(Pdu::BCCH_DL_SCH_Message, "sysinfo-sib2-sib3-sib5.json");
  decodeLoop(s, Pdu::BCCH_DL_SCH_Message, v);
}
void BM_EncodeLargeUeCapabilityInformation(benchmark::State& s) {
  static const asn1::Value v = largeCapabilityInformation();
  encodeLoop(s, Pdu::UECapabilityInformation, v);
}
void BM_DecodeLargeUeCapabilityInformation(benchmark::State& s) {
  // A static of its own, apart from the one in the encode case, so either benchmark can be run
  // alone.
  static const asn1::Value v = largeCapabilityInformation();
  decodeLoop(s, Pdu::UECapabilityInformation, v);
}
// Decodes the capability field by field as a PDU, where the case above receives it as a byte
// string inside another message.
void BM_DecodeLargeUeEutraCapability(benchmark::State& s) {
  static const asn1::Value v = largeCapability();
  decodeLoop(s, Pdu::UE_EUTRA_Capability, v);
}

// Registration is what makes a function run; one without a line here is compiled but not measured.
BENCHMARK(BM_EncodeRrcConnectionSetup);
BENCHMARK(BM_DecodeRrcConnectionSetup);
BENCHMARK(BM_EncodeSystemInformationSib2);
BENCHMARK(BM_DecodeSystemInformationSib2);
BENCHMARK(BM_EncodeLargeUeCapabilityInformation);
BENCHMARK(BM_DecodeLargeUeCapabilityInformation);
BENCHMARK(BM_DecodeLargeUeEutraCapability);

}  // namespace
