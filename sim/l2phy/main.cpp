// l2phy_sim: the layer-2/PHY firmware stand-in as a process of its own, driven by line
// commands on standard input; each command answers one line on standard output ("ok ...",
// "err ...", "busy" or "timeout"). Numbers are decimal except signal identifiers and
// payloads, which are hexadecimal.
//
//   l2phy_sim [--sectors N] [--create] [--platform-type N]
//   (an unknown option or one without its number: the usage on stderr, exit status 2)
//   (platform type 4: the blocks are the memory-block allocator's, not boot-memory blocks)
//   attach <timeoutMs> | status <rf> <modem> | consume <0|1> | fapi <eventsPerSecond> | ttis
//   send <sector> <sig> [payload] | raw <sector> <sig> <lengthField> [payload]
//   fill <sector> <sig> <count> | corrupt <sector> <inpo> <outp>
//   up <sig> <length> | upraw <sig> <lengthField>
//   cqi <entry> <crnti> <ri> <wideband> <announcedCount> [subbands] | tput <ue> <value> | mask
//   stats <0|1> [core1] | statsdelay <ms> | statsue <slot> <crnti> <dl> <ul> <dlBler> <ulBler>
//   statscount | statstick <us>   (from the first statstick on, the answers' delays count on a
//                                  clock that only statstick advances)
//   count <sig> | wait <sig> <n> <timeoutMs> | last <sig> | nth <sig> <n> | quit
//   phyc <good|badcrc|wrongtype|never> | phyc wait <n> <timeoutMs>   (platform type 4's PHY controller)
//   l2phy_sim --pcap <file>: every RRC PDU received goes to <file> (tshark decodes it)
//   l2phy_sim --pdcp-pcap <file>: every SRB PDCP PDU of the user-plane role goes to <file> (pdcp-lte)
//   ue ... (the scripted UEs, sim/l2phy/UeCommands.h; with --uplane the simulator also takes
//   cellcore's requests to upcore and answers the PDCP ones; with --core2 the UEs' SRBs run
//   over the real upcore's queues, sim/l2phy/SrbBridge.h)
//   core2   (with --core2: "ok" once upcore's queue blocks are found)
//   dlsrb count | dlsrb <n>   (with --core2: the SRB PDUs taken from upcore's downlink queues,
//                              "ok <UE index> <SRB> <hex>" for the n-th from 1)
//   dldrb count | dldrb <n>   (the same for the data bearers: "ok <UE index> <QCI> <hex>")
//   uldrb <UE index> <QCI> <hex>   (with --core2: a PDCP PDU of the UE's data bearer up to upcore)
//   dlcnf <UE index> <QCI> <SN>    (with --core2: RLC's delivery confirm of the data bearer up to SN)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/octeon/Arena.h"
#include "sim/l2phy/Firmware.h"
#include "sim/l2phy/HexText.h"
#include "sim/l2phy/PhyController.h"
#include "sim/l2phy/UeCommands.h"

namespace {

// Parses a hexadecimal byte string ("" gives no bytes); false on a malformed string.
using L2Phy::parseHex;
using L2Phy::toHex;

std::uint16_t sig(const std::string& text) { return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16)); }
unsigned long num(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

// "phyc <mode>" starts (or switches) the PHY controller; "phyc wait <n> <ms>" answers
// "ok <requests> <length> <verdict>" once n requests were taken.
std::string phyController(L2Phy::PhyController& phyc, const std::vector<std::string>& a, bool create) {
  auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
  if (arg(1) == "wait") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(num(arg(3)));
    while (phyc.requests() < num(arg(2))) {
      if (std::chrono::steady_clock::now() > deadline) return "timeout";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "ok " + std::to_string(phyc.requests()) + " " + std::to_string(phyc.lastLength()) + " " + phyc.lastVerdict();
  }
  using Mode = L2Phy::PhyController::Mode;
  const std::pair<const char*, Mode> modes[] = {
      {"good", Mode::good}, {"badcrc", Mode::badCrc}, {"wrongtype", Mode::wrongType}, {"never", Mode::never}};
  for (const auto& m : modes) {
    if (arg(1) == m.first) {
      phyc.start(m.second, create);
      return "ok";
    }
  }
  return "err unknown mode";
}

std::string execute(L2Phy::Firmware& fw, const std::vector<std::string>& a) {
  const std::string& c = a[0];
  auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
  std::vector<std::uint8_t> bytes;
  if (c == "attach") {
    if (!fw.attach(static_cast<int>(num(arg(1))))) return "err rings not found";
    fw.start();
    return "ok";
  }
  if (c == "status") {
    fw.setStatus(static_cast<std::uint8_t>(num(arg(1))), static_cast<std::uint8_t>(num(arg(2))));
    return "ok";
  }
  if (c == "consume") {
    fw.setConsuming(num(arg(1)) != 0);
    return "ok";
  }
  if (c == "fapi") {
    fw.setFapiRate(static_cast<unsigned>(num(arg(1))));
    return "ok";
  }
  if (c == "ttis") return "ok " + std::to_string(fw.fapiTtis());
  if (c == "send") {
    if (!parseHex(arg(3), bytes)) return "err bad payload";
    return fw.send(static_cast<unsigned>(num(arg(1))), sig(arg(2)), bytes.data(), bytes.size()) ? "ok" : "err not sent";
  }
  if (c == "raw") {
    if (!parseHex(arg(4), bytes)) return "err bad payload";
    return fw.sendRaw(static_cast<unsigned>(num(arg(1))), sig(arg(2)), static_cast<std::uint16_t>(num(arg(3))),
                      bytes.data(), bytes.size())
               ? "ok"
               : "err not sent";
  }
  if (c == "fill") {
    return "ok " + std::to_string(fw.fill(static_cast<unsigned>(num(arg(1))), sig(arg(2)), static_cast<unsigned>(num(arg(3)))));
  }
  if (c == "corrupt") {
    return fw.corruptReturnRing(static_cast<unsigned>(num(arg(1))), static_cast<std::uint32_t>(num(arg(2))),
                                static_cast<std::uint32_t>(num(arg(3))))
               ? "ok"
               : "err";
  }
  if (c == "up") {
    std::size_t len = num(arg(2));
    if (len > 65535) return "err too long";
    bytes.resize(len);
    for (std::size_t i = 0; i < len; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return fw.sendUplane(sig(arg(1)), bytes.data(), bytes.size()) ? "ok" : "err not sent";
  }
  if (c == "upraw") {
    return fw.sendUplaneRaw(sig(arg(1)), static_cast<std::uint16_t>(num(arg(2)))) ? "ok" : "err not sent";
  }
  if (c == "cqi") {
    if (!parseHex(arg(6), bytes)) return "err bad subbands";
    return fw.writeCqi(static_cast<unsigned>(num(arg(1))), static_cast<std::uint16_t>(num(arg(2))),
                       static_cast<std::uint8_t>(num(arg(3))), static_cast<std::uint8_t>(num(arg(4))),
                       static_cast<std::uint16_t>(num(arg(5))), bytes)
               ? "ok"
               : "busy";
  }
  if (c == "tput") {
    return fw.setThroughput(static_cast<unsigned>(num(arg(1))), static_cast<std::uint32_t>(num(arg(2)))) ? "ok" : "err";
  }
  if (c == "mask") {
    std::uint32_t bitmap = 0, count = 0;
    std::uint8_t last = 0;
    if (!fw.readMask(bitmap, count, last)) return "busy";
    return "ok " + std::to_string(bitmap) + " " + std::to_string(count) + " " + std::to_string(last);
  }
  if (c == "stats") {
    return fw.keepStats(num(arg(1)) != 0, arg(2) == "core1") ? "ok" : "err no statistics blocks";
  }
  if (c == "statsdelay") {
    fw.setStatsDelay(static_cast<unsigned>(num(arg(1))));
    return "ok";
  }
  if (c == "statsue") {
    return fw.setUeStats(static_cast<unsigned>(num(arg(1))), static_cast<std::uint16_t>(num(arg(2))),
                         static_cast<std::uint32_t>(num(arg(3))), static_cast<std::uint32_t>(num(arg(4))),
                         std::strtof(arg(5).c_str(), nullptr), std::strtof(arg(6).c_str(), nullptr))
               ? "ok"
               : "err bad slot";
  }
  if (c == "statstick") {
    fw.advanceStatsClock(static_cast<unsigned>(num(arg(1))));
    return "ok";
  }
  if (c == "statscount") {
    return "ok " + std::to_string(fw.statsCollections()) + " " + std::to_string(fw.statsResets());
  }
  if (c == "ue") return L2Phy::executeUe(a);
  if (c == "count") return "ok " + std::to_string(fw.receivedCount(sig(arg(1))));
  if (c == "wait") {
    return fw.waitReceived(sig(arg(1)), num(arg(2)), static_cast<int>(num(arg(3)))) ? "ok" : "timeout";
  }
  if (c == "last") {
    auto all = fw.received();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->sigId == sig(arg(1))) return "ok " + std::to_string(it->sector) + " " + toHex(it->payload);
    }
    return "err none";
  }
  if (c == "nth") {  // the n-th message of a signal (from 1), whatever came after it
    std::size_t seen = 0;
    for (const auto& m : fw.received()) {
      if (m.sigId == sig(arg(1)) && ++seen == num(arg(2))) return "ok " + std::to_string(m.sector) + " " + toHex(m.payload);
    }
    return "err none";
  }
  if (c == "uldrb") {  // with --core2: uldrb <UE index> <QCI> <hex PDCP PDU>
    if (!parseHex(arg(3), bytes) || bytes.empty()) return "err bad payload";
    return fw.uplinkData(static_cast<std::uint16_t>(num(arg(1))), static_cast<std::uint8_t>(num(arg(2))), bytes)
               ? "ok"
               : "err not queued";
  }
  if (c == "dlcnf") {  // with --core2: dlcnf <UE index> <QCI> <SN>, RLC's delivery confirm up to SN
    return fw.confirmData(static_cast<std::uint16_t>(num(arg(1))), static_cast<std::uint8_t>(num(arg(2))),
                          static_cast<std::uint16_t>(num(arg(3))))
               ? "ok"
               : "err not confirmed";
  }
  if (c == "core2") return fw.core2Ready() ? "ok" : "err upcore's queues not found";
  if (c == "dlsrb" || c == "dldrb") {  // with --core2: how many SRB (DRB) PDUs were taken, or the n-th (from 1)
    auto record = c == "dlsrb" ? fw.downlinkSrbRecord() : fw.downlinkDataRecord();
    if (arg(1) == "count") return "ok " + std::to_string(record.size());
    const std::size_t n = num(arg(1));
    if (n == 0 || n > record.size()) return "err none";
    const auto& pdu = record[n - 1];
    return "ok " + std::to_string(pdu.ueIdx) + " " + std::to_string(pdu.srb) + " " + toHex(pdu.pdu);
  }
  return "err unknown command";
}

int usage() {
  std::fprintf(stderr, "usage: l2phy_sim [--sectors N] [--create] [--uplane | --core2] [--platform-type N] [--pcap FILE] [--pdcp-pcap FILE]\n");
  return 2;
}

// A whole decimal number of at most four digits; false on anything else.
bool parseCount(const char* text, unsigned& out) {
  const std::size_t n = std::strlen(text);
  if (n == 0 || n > 4 || std::strspn(text, "0123456789") != n) return false;
  out = static_cast<unsigned>(std::atoi(text));
  return true;
}

// Reads the command line into `options`; false on an unknown option, an option without its
// number or both --uplane and --core2 (the caller prints the usage).
bool parseOptions(int argc, char** argv, L2Phy::Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool takesNumber = std::strcmp(argv[i], "--sectors") == 0 || std::strcmp(argv[i], "--platform-type") == 0;
    if (std::strcmp(argv[i], "--core2") == 0) {
      options.core2 = true;
      continue;
    }
    if (std::strcmp(argv[i], "--create") == 0 || std::strcmp(argv[i], "--uplane") == 0) {
      (argv[i][2] == 'c' ? options.createRings : options.uplane) = true;
      continue;
    }
    if (std::strcmp(argv[i], "--pcap") == 0 || std::strcmp(argv[i], "--pdcp-pcap") == 0) {
      if (i + 1 >= argc) return false;
      std::string& path = std::strcmp(argv[i], "--pcap") == 0 ? options.pcapPath : options.pdcpPcapPath;
      path = argv[++i];
      continue;
    }
    unsigned number = 0;
    if (!takesNumber || i + 1 >= argc || !parseCount(argv[i + 1], number)) return false;
    if (std::strcmp(argv[i], "--sectors") == 0) options.sectors = number;
    else options.pools = number == 4;
    ++i;
  }
  return !(options.uplane && options.core2);  // one user plane: the stand-in or upcore's queues
}

}  // namespace

int main(int argc, char** argv) {
  L2Phy::Options options;
  if (!parseOptions(argc, argv, options)) return usage();
  if (options.sectors == 0 || options.sectors > 4 || octeon::attachArena() != 0) {
    std::printf("err cannot start\n");
    return 1;
  }
  L2Phy::Firmware firmware(options);
  L2Phy::attachUeModel(firmware);
  L2Phy::PhyController phyc;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::vector<std::string> a;
    for (std::string w; words >> w;) a.push_back(w);
    if (a.empty()) continue;
    if (a[0] == "quit") break;
    std::cout << (a[0] == "phyc" ? phyController(phyc, a, options.createRings) : execute(firmware, a))
              << std::endl;
  }
  firmware.stop();
  return 0;
}
