#include "sim/l2phy/UeCommands.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/l2phy/UeLatency.h"
#include "sim/l2phy/HexText.h"
#include "sim/ue/UeModel.h"

namespace L2Phy {
namespace {

std::unique_ptr<simue::UeModel> gModel;
Firmware* gFirmware = nullptr;  // the firmware the UEs are attached to

// Whether cellcore set up the lower layers of UE `ueIdx` handed in (0x3030 {UE index, ...}):
// the dedicated random access of a handover finds the UE only then.
bool handedInHere(unsigned ueIdx) {
  if (gFirmware == nullptr) return false;
  for (const auto& m : gFirmware->received()) {
    if (m.sigId == 0x3030 && m.payload.size() >= 2 && static_cast<unsigned>(m.payload[0] << 8 | m.payload[1]) == ueIdx) return true;
  }
  return false;
}

unsigned long num(const std::string& text, int base = 10) { return std::strtoul(text.c_str(), nullptr, base); }

// {0, C-RNTI, length, message} / {UE index, 0, length, message}.
std::vector<std::uint8_t> framed(std::uint16_t first, bool firstAtByte1, const simue::Bytes& message) {
  std::vector<std::uint8_t> p(5, 0);
  p[firstAtByte1 ? 1 : 0] = static_cast<std::uint8_t>(first >> 8);
  p[firstAtByte1 ? 2 : 1] = static_cast<std::uint8_t>(first);
  p[3] = static_cast<std::uint8_t>(message.size() >> 8);
  p[4] = static_cast<std::uint8_t>(message.size());
  p.insert(p.end(), message.begin(), message.end());
  return p;
}

simue::Bytes nasOf(const std::string& bytes) {
  const std::size_t n = bytes.empty() ? 8 : num(bytes);
  simue::Bytes nas(n);
  for (std::size_t i = 0; i < n; ++i) nas[i] = static_cast<std::uint8_t>(0x07 + i);
  return nas;
}

// The bytes of a hex text; empty when it is not one.
simue::Bytes bytesOfHex(const std::string& text) {
  simue::Bytes out;
  return parseHex(text, out) ? out : simue::Bytes{};
}

// "pci:rsrp:rsrq" words from `first` on.
std::vector<simue::Neighbour> neighboursOf(const std::vector<std::string>& a, std::size_t first) {
  std::vector<simue::Neighbour> out;
  for (std::size_t i = first; i < a.size(); ++i) {
    const std::size_t c1 = a[i].find(':');
    const std::size_t c2 = a[i].find(':', c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) continue;
    out.push_back({static_cast<int>(num(a[i].substr(0, c1))), static_cast<int>(num(a[i].substr(c1 + 1, c2 - c1 - 1))),
                   static_cast<int>(num(a[i].substr(c2 + 1)))});
  }
  return out;
}

bool stateByName(const std::string& name, simue::UeState& out) {
  for (auto s : {simue::UeState::Idle, simue::UeState::Requested, simue::UeState::Connected, simue::UeState::Rejected,
                 simue::UeState::Released, simue::UeState::Reestablished, simue::UeState::Failed,
                 simue::UeState::HandedOver}) {
    if (name == simue::stateName(s)) {
      out = s;
      return true;
    }
  }
  return false;
}

}  // namespace

void attachUeModel(Firmware& firmware) {
  simue::Uplink uplink;
  uplink.ccch = [&firmware](std::uint16_t crnti, const simue::Bytes& msg3) {
    const auto p = framed(crnti, true, msg3);
    latencyPosted(crnti);
    return firmware.send(0, 0x7001, p.data(), p.size());
  };
  uplink.dcch = [&firmware](std::uint16_t ueIdx, std::uint8_t srb, const simue::Bytes& pdu) {
    return firmware.uplinkPdcp(ueIdx, srb, pdu);
  };
  gModel = std::make_unique<simue::UeModel>(uplink);
  gFirmware = &firmware;
  firmware.setListener([](std::uint16_t sigId, const unsigned char* payload, std::uint16_t len) {
    if (sigId == 0x300f && len >= 3) latencyAnswered(static_cast<std::uint16_t>(payload[1] << 8 | payload[2]));
    (void)gModel->downlink(sigId, payload, len);
  });
}

std::string executeUe(const std::vector<std::string>& a) {
  auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
  if (!gModel) return "err no UE model";
  const std::string& c = arg(1);
  if (c == "add") {
    simue::UeScript s;
    s.crnti = static_cast<std::uint16_t>(num(arg(2)));
    std::size_t next = 5;
    if (arg(3) == "random") {
      s.identity = simue::Identity::random(num(arg(4), 16));
    } else if (arg(3) == "stmsi") {
      s.identity = simue::Identity::sTmsi(static_cast<std::uint8_t>(num(arg(4))), static_cast<std::uint32_t>(num(arg(5), 16)));
      next = 6;
    } else {
      return "err identity";
    }
    if (!arg(next).empty()) s.cause = arg(next);
    s.nas = nasOf(arg(next + 1));
    return gModel->add(s) ? "ok" : "err request does not encode";
  }
  if (c == "start") return gModel->start(static_cast<std::uint16_t>(num(arg(2)))) ? "ok" : "err not sent";
  if (c == "many") {
    const auto first = static_cast<std::uint16_t>(num(arg(2)));
    const unsigned count = static_cast<unsigned>(num(arg(3)));
    // "waiting": the UEs wait for an answer without sending message 3 (a test rejects them);
    // "key=<hex64>": every UE holds that KeNB.
    const bool waiting = arg(5) == "waiting";
    const simue::Bytes kenb = arg(5).rfind("key=", 0) == 0 ? bytesOfHex(arg(5).substr(4)) : simue::Bytes{};
    if (arg(5).rfind("key=", 0) == 0 && kenb.size() != 32) return "err key (64 hex digits)";
    unsigned started = 0;
    for (unsigned i = 0; i < count; ++i) {
      simue::UeScript s;
      s.crnti = static_cast<std::uint16_t>(first + i);
      s.identity = simue::Identity::random(s.crnti);
      s.nas = nasOf(arg(4));
      s.kenb = kenb;
      if (gModel->add(s) && (waiting ? gModel->expect(s.crnti) : gModel->start(s.crnti))) ++started;
    }
    return "ok " + std::to_string(started);
  }
  if (c == "reest") {
    return gModel->reestablish(static_cast<std::uint16_t>(num(arg(2))), static_cast<std::uint16_t>(num(arg(3))),
                               static_cast<int>(num(arg(4))), static_cast<std::uint32_t>(num(arg(5))))
               ? "ok"
               : "err not sent";
  }
  if (c == "state") {
    const simue::UeStatus st = gModel->status(static_cast<std::uint16_t>(num(arg(2))));
    std::string seen;
    for (const auto& m : st.seen) seen += (seen.empty() ? "" : ",") + m;
    return std::string("ok ") + simue::stateName(st.state) + " " + std::to_string(st.ueIdx) + " " +
           (seen.empty() ? "-" : seen) + (st.failure.empty() ? "" : " (" + st.failure + ")");
  }
  if (c == "wait") {
    simue::UeState wanted;
    if (!stateByName(arg(2), wanted)) return "err state";
    const unsigned n = static_cast<unsigned>(num(arg(3)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(num(arg(4)));
    while (gModel->census()[wanted] < n) {
      if (std::chrono::steady_clock::now() > deadline) return "timeout";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "ok";
  }
  // The UE-EUTRA-Capability (hex) a UE answers an enquiry with.
  if (c == "capability") {
    const simue::Bytes capability = bytesOfHex(arg(3));
    if (capability.empty()) return "err capability";
    return gModel->setCapability(static_cast<std::uint16_t>(num(arg(2))), capability) ? "ok" : "err unknown UE";
  }
  // A measurement report: measId, serving RSRP and RSRQ, then "pci:rsrp:rsrq" per neighbour.
  if (c == "meas") {
    return gModel->sendMeasurementReport(static_cast<std::uint16_t>(num(arg(2))), static_cast<int>(num(arg(3))),
                                         static_cast<int>(num(arg(4))), static_cast<int>(num(arg(5))), neighboursOf(a, 6))
               ? "ok"
               : "err not sent";
  }
  // The handover commands a UE took: their count and the last one (DL-DCCH, hex).
  if (c == "handovers") {
    const simue::UeStatus st = gModel->status(static_cast<std::uint16_t>(num(arg(2))));
    return "ok " + std::to_string(st.handovers.size()) + " " + (st.handovers.empty() ? "-" : toHex(st.handovers.back()));
  }
  // The UE leaves this cell on its next handover command: "ue moving <crnti>".
  if (c == "moving") return gModel->setLeavesOnHandover(static_cast<std::uint16_t>(num(arg(2))), true) ? "ok" : "err unknown UE";
  // A UE handed in to this cell: "ue handin <crnti> <ueIdx> <earfcn> <KeNB hex> <reconfiguration hex>".
  if (c == "handin") {
    if (!handedInHere(static_cast<unsigned>(num(arg(3))))) {
      return "err random access refused: no handover set-up (0x3030) of UE " + arg(3) + " here";
    }
    std::string why;
    return gModel->handIn(static_cast<std::uint16_t>(num(arg(2))), static_cast<int>(num(arg(3))),
                          static_cast<std::uint32_t>(num(arg(4))), bytesOfHex(arg(5)), bytesOfHex(arg(6)), why)
               ? "ok"
               : "err " + why;
  }
  if (c == "errors") return "ok " + std::to_string(gModel->errors());
  if (c == "latency") return takeLatencies(arg(2) == "stamps");
  const auto crnti = static_cast<std::uint16_t>(num(arg(2)));
  if (c == "key") {
    const simue::Bytes key = bytesOfHex(arg(3));
    return key.size() == 32 && gModel->setKey(crnti, key) ? "ok" : "err key (64 hex digits) or UE";
  }
  if (c == "nas") {
    const simue::Bytes nas = arg(4).rfind("hex:", 0) == 0 ? bytesOfHex(arg(4).substr(4)) : nasOf(arg(4));
    return gModel->sendNas(crnti, static_cast<std::uint8_t>(num(arg(3))), nas) ? "ok" : "err not sent";
  }
  if (c == "security") {
    const simue::UeStatus st = gModel->status(crnti);
    return "ok " + (st.security.empty() ? std::string("-") : st.security) + " pdcpErrors=" + std::to_string(st.pdcpErrors);
  }
  if (c == "dlnas") {
    const simue::UeStatus st = gModel->status(crnti);
    std::string out = "ok " + std::to_string(st.dlNas.size());
    for (const auto& nas : st.dlNas) out += " " + toHex(nas);
    return out;
  }
  return "err unknown ue command";
}

}  // namespace L2Phy
