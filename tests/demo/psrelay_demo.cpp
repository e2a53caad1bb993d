// The demo's relay step: the data session control sets up, hands over, forwards and releases
// GTP tunnels for three UEs through the relay (hook, channel 18, the ring to the user-plane
// stand-in and back); one line per request and its completion, as decoded from the broker.
// Exit status 0 when every completion came with the expected result. Its own lines begin
// with "| " (the stand-in's ring start-up prints without line ends).

#include <chrono>
#include <cstdio>
#include <string>

#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "sim/controllers/tests/PsRelayCell.h"

namespace {

relaycell::RelayCell* gCell = nullptr;
int gFailures = 0;

GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

template <class Record>
void step(const char* what, Record const& request, unsigned expectedResult) {
  SimCtrl::RelayCompletion done;
  bool ok = gCell->dsc.send(request) && gCell->dsc.next(done, std::chrono::seconds(5));
  if (!ok || done.result != expectedResult) {
    std::printf("| MISSING: %s -> %s (result %u wanted)\n", what, ok ? done.text().c_str() : "no completion",
                expectedResult);
    ++gFailures;
    return;
  }
  std::printf("| %-44s -> %s  [seen: the completion on NATS, decoded]\n", what, done.text().c_str());
}

GBL::StackPsRelay_tunnelSetupReq setupOf(std::uint8_t ue, std::uint8_t bearer) {
  GBL::StackPsRelay_tunnelSetupReq r{};
  r.ueIdx = ue;
  r.crnti = static_cast<std::uint16_t>(0x4600 + ue);
  r.first = 1;
  r.tunnelList.numConfigs = 1;
  r.tunnelList.config[0] = {bearer, ipv4(0x7F000002), 0x1000u + ue, 9, {}};
  r.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  return r;
}

}  // namespace

int main() {
  static relaycell::RelayCell cell;
  gCell = &cell;
  if (!cell.start(true)) {
    std::printf("| relay step could not start: %s\n", cell.error.c_str());
    return 1;
  }
  step("tunnel setup, UE 1, E-RAB 5", setupOf(1, 5), 0);
  step("tunnel setup, UE 2, E-RAB 5", setupOf(2, 5), 0);

  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 3;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {6, ipv4(0x7F000002), 0x3006, {}, 1, 1};
  step("handover tunnel setup, UE 3, E-RAB 6", ho, 0);

  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 3;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = 6;
  fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(0x7F000003), 0x6601};
  step("data forwarding setup, UE 3", fwd, 0);

  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
  fwdRelease.ueIdx = 3;
  fwdRelease.tunnelList.numBearers = 1;
  fwdRelease.tunnelList.bearer[0] = {6, GBL::kFwdDlPresent, ipv4(0x7F000003), 0, 0x6601};
  step("data forwarding release, UE 3", fwdRelease, 0);

  step("tunnel setup, UE 70 (outside the table)", setupOf(70, 5), 1);
  for (std::uint8_t u : {1, 2, 3}) {
    std::string what = "UE release, UE " + std::to_string(u);
    step(what.c_str(), GBL::StackPsRelay_ueReleaseReq{u}, 0);
  }
  cell.stop();
  return gFailures == 0 ? 0 : 1;
}
