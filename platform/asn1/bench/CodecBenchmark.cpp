// Encodes and decodes per second of three typical PDUs: RRCConnectionSetup, a full SIB2
// SystemInformation and a large UECapabilityInformation (many bands, their inter-frequency
// gap needs and band combinations, as a multi-band UE reports).
//
// Each case runs twice in the same run: with the engine as it runs (".../project", the
// per-type plans on) and with the generic walk of the descriptor rows for every value
// (".../baseline", asn1::setPlansEnabled(false)), which gives the same bits and values.
// Both decode into one value, as a receiver does, so that its arena is reused. After the
// runs the table of both times and their ratio is printed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/tests/TestValues.h"
#include "platform/asn1/Per.h"
#include "platform/asn1/Text.h"
#include "tests/support/BenchCompare.h"

namespace {

using asn1::Pdu;

// An input value of the cases, read from the codec tests' value files. A benchmark that cannot
// read its input measures nothing: it says which file and why, and stops.
asn1::Value inputValue(Pdu pdu, const std::string& name) {
  const std::string path = asn1test::valueFilePath(name);
  const std::string text = asn1test::readValueFile(name);
  asn1::Value v;
  std::string err;
  const asn1::PduInfo& info = asn1::pduInfo(pdu);
  if (text.empty()) {
    err = "cannot be read (ENB_SOURCE_DIR, when set, names the source tree it is read from)";
  } else if (asn1::fromJson(*info.module, asn1::pduType(pdu), text, v, err)) {
    return v;
  }
  std::fprintf(stderr, "asn1_codec_bench: its input %s %s\n", path.c_str(), err.c_str());
  std::exit(1);
}

asn1::Value largeCapability() {
  asn1::Value cap = inputValue(Pdu::UE_EUTRA_Capability, "ue-eutra-capability.json");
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
    for (int c = 0; c < bands; ++c) info.append()["interFreqNeedForGaps"].setBool(b != c);
  }
  asn1::Value& v1020 = cap.path("nonCriticalExtension.nonCriticalExtension.nonCriticalExtension");
  asn1::Value& combos = v1020["rf-Parameters-v1020"]["supportedBandCombination-r10"];
  for (int i = 0; i < 128; ++i) {
    asn1::Value& combo = combos.append();
    for (int k = 0; k < 2; ++k) {
      asn1::Value& bp = combo.append();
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
  if (!asn1::encodePdu(Pdu::UE_EUTRA_Capability, cap, eutra, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::abort();
  }
  asn1::Value info = inputValue(Pdu::UECapabilityInformation, "ue-capability-information.json");
  info.path("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container")
      .setBytes(eutra);
  return info;
}

std::vector<std::uint8_t> encodeOrDie(Pdu pdu, const asn1::Value& v) {
  std::vector<std::uint8_t> bytes;
  std::string err;
  if (!asn1::encodePdu(pdu, v, bytes, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::abort();
  }
  return bytes;
}

void encodeLoop(benchmark::State& state, Pdu pdu, const asn1::Value& v) {
  std::vector<std::uint8_t> out;
  std::string err;
  for (auto _ : state) {
    if (!asn1::encodePdu(pdu, v, out, err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations());
}

void decodeLoop(benchmark::State& state, Pdu pdu, const asn1::Value& v) {
  std::vector<std::uint8_t> bytes = encodeOrDie(pdu, v);
  std::string err;
  asn1::Value out;
  for (auto _ : state) {
    if (!asn1::decodePdu(pdu, bytes.data(), bytes.size(), out, err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(out.kids.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.SetItemsProcessed(state.iterations());
}

const asn1::Value& rrcConnectionSetup() {
  static const asn1::Value v = inputValue(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  return v;
}
const asn1::Value& sib2() {
  static const asn1::Value v = inputValue(Pdu::BCCH_DL_SCH_Message, "sysinfo-sib2-sib3-sib5.json");
  return v;
}
const asn1::Value& capabilityInformation() {
  static const asn1::Value v = largeCapabilityInformation();
  return v;
}
const asn1::Value& capability() {
  static const asn1::Value v = largeCapability();
  return v;
}

// The generic walk for this thread while a baseline case runs.
class GenericWalk {
 public:
  GenericWalk() { asn1::setPlansEnabled(false); }
  ~GenericWalk() { asn1::setPlansEnabled(true); }
  GenericWalk(const GenericWalk&) = delete;
  GenericWalk& operator=(const GenericWalk&) = delete;
};

// One case: a loop, the PDU and its value.
#define CODEC_CASE(Name, loop, pdu, value)                                                     \
  void BM_##Name##_project(benchmark::State& s) { loop(s, pdu, value()); }                   \
  void BM_##Name##_baseline(benchmark::State& s) {                                           \
    GenericWalk walk;                                                                        \
    loop(s, pdu, value());                                                                   \
  }                                                                                          \
  BENCHMARK(BM_##Name##_project);                                                            \
  BENCHMARK(BM_##Name##_baseline);

CODEC_CASE(EncodeRrcConnectionSetup, encodeLoop, Pdu::DL_CCCH_Message, rrcConnectionSetup)
CODEC_CASE(DecodeRrcConnectionSetup, decodeLoop, Pdu::DL_CCCH_Message, rrcConnectionSetup)
CODEC_CASE(EncodeSystemInformationSib2, encodeLoop, Pdu::BCCH_DL_SCH_Message, sib2)
CODEC_CASE(DecodeSystemInformationSib2, decodeLoop, Pdu::BCCH_DL_SCH_Message, sib2)
CODEC_CASE(EncodeLargeUeCapabilityInformation, encodeLoop, Pdu::UECapabilityInformation, capabilityInformation)
CODEC_CASE(DecodeLargeUeCapabilityInformation, decodeLoop, Pdu::UECapabilityInformation, capabilityInformation)
CODEC_CASE(EncodeLargeUeEutraCapability, encodeLoop, Pdu::UE_EUTRA_Capability, capability)
CODEC_CASE(DecodeLargeUeEutraCapability, decodeLoop, Pdu::UE_EUTRA_Capability, capability)

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
