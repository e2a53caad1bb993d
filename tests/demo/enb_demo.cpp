// enb_demo: the base station's start, as `make demo` shows it.
//
// In a private temporary folder it starts redis-server and nats-server on free loopback
// ports, loads the default-cell fixture, starts the layer-2/PHY simulator, a GNSS receiver
// model on a pseudo-terminal and cellcore (on a simulated Q300 board, whose EEPROM is a
// device model) under a temporary ENB_ROOT, and lets the environment controller start the
// environment. It prints a timeline of what it sees from outside (beacons, controller
// reports, the datastore, the LED files, the radio start script, the cell going on air and
// the layer-2 statistics, the UEs through cellcore and upcore), ends with a UE and its
// downlink stream handed over to a second eNB (its own cellcore, upcore and l2phy_sim), and
// stops everything it started at the end or on Ctrl-C. Exit status 0 when every expected
// event was seen.
//
//   enb_demo [--short] [--stop-at-missing] [--silent-firmware] [--stay]   (see kDemoUsage)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <crypt.h>
#include <openssl/hmac.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/beacon/Beacon.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/generic/rrc/RemoteL2DataMessage.h"
#include "application/stacks/generic/stats/L2Stats.h"
#include "cfgctrlLower.pb.h"
#include "dscRrc.pb.h"
#include "tests/support/Shell.h"
#include "tests/support/Tshark.h"
#include "platform/octeon/BigEndian.h"
#include "sim/devices/DspFiles.h"
#include "TraceStory.h"
#include "proxies/l2data.pb.h"
#include "proxies/rrcuserCellConfig.pb.h"
#include "framework/distributeddata/DataDistribution.h"
#include "sim/controllers/CellConfigController.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/HandoverStory.h"
#include "sim/controllers/MeasurementText.h"
#include "sim/devices/GnssModel.h"
#include "sim/oscillator/StateFile.h"
#include "sim/fixtures/DefaultCell.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "platform/asn1/tests/TestValues.h"
#include "sim/pdcp/tests/PdcpTshark.h"
#include "sim/gtpu/GtpuPeer.h"
#include "sim/uplane_ctrl/Story.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"
#include "tests/e2e/TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kInstance = "enb-demo";
// The one UE the firmware model keeps in its statistics and CQI blocks (slot 3): a figure of
// the model's own, written before any UE of the story attaches (0x1234).
constexpr unsigned kStatsUeCrnti = 4660;
std::atomic<bool> interrupted{false};
Clock::time_point started = Clock::now();
std::mutex printLock;
int failures = 0;
bool stopAtMissing = false;  // --stop-at-missing: the story ends at its first missing step

void onInterrupt(int) { interrupted = true; }

void printLine(const char* who, std::string const& what) {
  std::lock_guard<std::mutex> lock(printLock);
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("[%6.1fs] %-11s %s\n", seconds, who, what.c_str());
  std::fflush(stdout);
}

// Every line of the story says where its content was taken from. `seen`: what the demo
// observed (on a wire, in the datastore, in a file, in a decoded message), `where` naming
// it; `sent`: what the demo itself put on a wire or into a peer (a request, a command),
// `where` naming the wire. A line is printed only from what was observed: a step whose
// observation is missing prints a MISSING line instead (fail).
void seen(const char* who, std::string const& what, std::string const& where) {
  printLine(who, what + "  [seen: " + where + "]");
}
void sent(const char* who, std::string const& what, std::string const& where) {
  printLine(who, what + "  [sent: " + where + "]");
}

void fail(std::string const& what) {
  if (interrupted) return;  // Ctrl-C: the story ends here, nothing is missing
  ++failures;
  printLine("MISSING", what);
}

// The line of an observation when `observed`, else the MISSING line of `missing`.
void seenOr(bool observed, const char* who, std::string const& what, std::string const& where,
            std::string const& missing) {
  if (observed) {
    seen(who, what, where);
  } else {
    fail(missing);
  }
}

// True when the story goes on (not interrupted, and no missing step with --stop-at-missing).
bool goingOn() { return !interrupted && !(stopAtMissing && failures > 0); }

// Sleeps in small steps; false when interrupted.
bool pause(std::chrono::milliseconds total) {
  auto until = Clock::now() + total;
  while (Clock::now() < until) {
    if (interrupted) return false;
    std::this_thread::sleep_for(50ms);
  }
  return !interrupted;
}

// Waits until `done` holds (checked every 100 ms); false on time-out or interruption.
bool waitFor(std::function<bool()> const& done, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  while (Clock::now() < until && !interrupted) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// A child program with its output in a log file and, optionally, commands on its input;
// with answers, its standard output is a pipe read one answer line per command (its
// standard error still goes to the log).
class Child {
 public:
  enum class Input { kNone, kCommands, kCommandsWithAnswers };
  Child(std::string const& program, std::vector<std::string> const& args, std::string const& log,
        std::vector<std::pair<std::string, std::string>> const& env, Input mode) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (mode != Input::kNone && ::pipe2(input, O_CLOEXEC) != 0) return;
    if (mode == Input::kCommandsWithAnswers && ::pipe2(output, O_CLOEXEC) != 0) return;
    // Everything the child needs is built before the fork: between fork and exec the child
    // of this multi-threaded program may only make async-signal-safe calls (a setenv or any
    // allocation there can wait forever for a lock another thread held at the fork).
    std::vector<std::string> environment = enbtest::environmentWith(env);
    std::vector<char*> envp = enbtest::execPointers(environment);
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv = enbtest::execPointers(arguments);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      if (output[1] >= 0) ::dup2(output[1], 1);
      if (input[0] >= 0) ::dup2(input[0], 0);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    if (input[0] >= 0) {
      ::close(input[0]);
      input_ = input[1];
    }
    if (output[1] >= 0) {
      ::close(output[1]);
      output_ = output[0];
    }
  }
  ~Child() {
    stop(SIGKILL, 1s);
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
  }
  void send(std::string const& line) {
    if (input_ < 0) return;
    std::string text = line + "\n";
    ssize_t n = ::write(input_, text.data(), text.size());
    (void)n;
  }
  // Sends a command and returns its answer line ("" when none came within `timeout`, or
  // without an answer pipe). One caller at a time.
  std::string command(std::string const& line, std::chrono::milliseconds timeout = 30s) {
    send(line);
    if (output_ < 0) return "";
    auto until = Clock::now() + timeout;
    for (;;) {
      std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string answer = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return answer;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{output_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char chunk[4096];
      ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Sends the signal and waits up to `grace` for the end; the exit status (128 + signal
  // for a signal), or -1 when it did not end (it is then killed).
  int stop(int signalNumber, std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (status_ >= 0) return status_;
    ::kill(pid_, signalNumber);
    auto until = Clock::now() + grace;
    while (Clock::now() < until) {
      if (reap(false)) return status_;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    reap(true);
    return -1;
  }
  pid_t pid() const { return pid_; }

 private:
  bool reap(bool block) {
    int wstatus = 0;
    pid_t r = ::waitpid(pid_, &wstatus, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return true;
  }
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::string buffer_;
};

std::string readAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What an LED's write history shows: "on", "off", "blink" (judged by the last two writes),
// or "dark" until the driver has written twice.
std::string ledPattern(std::string const& history) {
  if (history.size() < 2) return "dark";
  std::string tail = history.substr(history.size() - 2);
  if (tail.find('0') == std::string::npos) return "on";
  if (tail.find('1') == std::string::npos) return "off";
  return "blink";
}

std::map<std::string, std::string> datastoreObject(std::string const& path) {
  return dsfixture::readObject(path, kInstance);
}

std::string hexBytes(std::vector<std::uint8_t> const& bytes) {
  std::string out;
  char piece[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    out += piece;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The observers: beacons and controller reports arrive on the broker, LEDs and the datastore
// are polled; each prints its events once.
struct Observed {
  std::mutex lock;
  int beacons = 0;
  std::vector<SimCtrl::EnvironmentReport> reports;
  std::string leds;
};

// The radio values of a few coded RRC fields (TS 36.331 encodings), beside the coded ones.
// A share in millionths as a percentage: 250000 -> "25.0 %".
std::string percentOfMillionths(unsigned long millionths) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", static_cast<double>(millionths) / 10000.0);
  return text;
}

std::string radioValue(std::string const& field, std::string const& coded) {
  static const std::map<std::string, std::vector<const char*>> kEnumerations = {
      {"dl_Bandwidth", {"n6 = 1.4 MHz", "n15 = 3 MHz", "n25 = 5 MHz", "n50 = 10 MHz", "n75 = 15 MHz", "n100 = 20 MHz"}},
      {"phich_Duration", {"normal", "extended"}},
      {"discardTimer", {"ms50", "ms100", "ms150", "ms300", "ms500", "ms750", "ms1500", "infinity"}},
      {"t304", {"ms50", "ms100", "ms150", "ms200", "ms500", "ms1000", "ms2000"}},
  };
  if (field == "cellIdentity" && coded.size() == 8) {
    // 28 bits as tshark shows them (hex, four padding bits last): the E-UTRAN cell identity,
    // its 20-bit eNB identity and 8-bit cell.
    const unsigned long eci = std::strtoul(coded.c_str(), nullptr, 16) >> 4;
    char text[80];
    std::snprintf(text, sizeof text, " (ECI 0x%07lx: eNB ID %lu, cell %lu)", eci, eci >> 8, eci & 0xff);
    return coded + text;
  }
  char* end = nullptr;
  const long value = std::strtol(coded.c_str(), &end, 10);
  if (coded.empty() || end == nullptr || *end != '\0') return coded;
  if (field == "q_RxLevMin") return coded + " (" + std::to_string(2 * value) + " dBm)";  // in steps of 2 dB
  auto known = kEnumerations.find(field);
  if (known == kEnumerations.end() || value < 0 || static_cast<std::size_t>(value) >= known->second.size()) return coded;
  return coded + " (" + known->second[static_cast<std::size_t>(value)] + ")";
}

// The fields tshark decoded, "name value (radio value)" each.
std::string decodedFields(std::vector<std::string> const& fields, std::vector<std::string> const& row) {
  std::string shown;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::string name = fields[f].substr(fields[f].find('.') + 1);
    shown += (f ? ", " : "") + name + " " + radioValue(name, 3 + f < row.size() ? row[3 + f] : "");
  }
  return shown;
}

// A decoded PDU's row is there, not malformed, and holds its first field.
bool decodedClean(enbtest::TsharkRows const& rows) {
  return !rows.empty() && rows[0].size() > 3 && rows[0][1].empty() && !rows[0][3].empty();
}

using enbtest::bytesOfHex;

// The payload of l2phy_sim's answer "ok <sector> <hex>" to `last`/`nth`; empty otherwise.
std::vector<std::uint8_t> recordedPayload(std::string const& answer) {
  if (answer.compare(0, 3, "ok ") != 0) return {};
  std::size_t blank = answer.find(' ', 3);
  return blank == std::string::npos ? std::vector<std::uint8_t>{} : bytesOfHex(answer.substr(blank + 1));
}

}  // namespace

// A step played by a program of its own, which prints one line per step beginning with "| "
// (or "|<tag>| " for another tag of the story), each ending with where it was observed;
// each becomes a line of the story.
void childStory(const char* tag, std::string const& command, const char* what) {
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char line[1024];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
    std::string text(line);
    std::size_t at = text.find("| ");
    if (at == std::string::npos) continue;  // the programs' own start-up lines
    const std::size_t open = text.rfind('|', at == 0 ? 0 : at - 1);
    const bool tagged = at > 0 && open != std::string::npos && open < at && text.find(' ', open) > at;
    const std::string lineTag = tagged ? text.substr(open + 1, at - open - 1) : std::string(tag);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string body = text.substr(at + 2);
    if (body.compare(0, 9, "MISSING: ") == 0) {
      fail(body.substr(9));
    } else {
      printLine(lineTag.c_str(), body);
    }
  }
  if (p == nullptr || ::pclose(p) != 0) fail(std::string(what) + " (see the " + tag + " lines above)");
}



GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

// One tunnel request of the data session control and the relay's completion, as decoded from
// the broker; false (after a MISSING line) when it did not come with `expectedResult`.
template <class Record>
bool relayStep(SimCtrl::DscRelayController& dsc, const char* what, Record const& request, unsigned expectedResult) {
  SimCtrl::RelayCompletion done;
  const bool answered = dsc.send(request) && dsc.next(done, 10s);
  if (!answered || done.result != expectedResult) {
    fail(std::string("relay: ") + what + " -> " + (answered ? done.text() : std::string("no completion")) +
         " (result " + std::to_string(expectedResult) + " wanted)");
    return false;
  }
  seen("relay", std::string(what) + " -> " + done.text(), "NATS " + done.kind + " completion, decoded");
  return true;
}

GBL::StackPsRelay_tunnelSetupReq tunnelSetupOf(std::uint8_t ue, std::uint8_t bearer, std::uint32_t sgw) {
  GBL::StackPsRelay_tunnelSetupReq r{};
  r.ueIdx = ue;
  r.crnti = static_cast<std::uint16_t>(0x4600 + ue);
  r.first = 1;
  r.tunnelList.numConfigs = 1;
  r.tunnelList.config[0] = {bearer, ipv4(sgw), 0x1000u + ue, 9, {}};
  r.tunnelList.config[0].rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  return r;
}

// The packet-switched relay of this cellcore: the data session control's tunnel requests
// (set-up, handover set-up, forwarding set-up and release, UE release) go through the relay
// and its GTP records over the ring to upcore, whose answers come back as the completions.
// The cell takes a tunnel only for a UE it holds: each UE index is held first by a hand-in's
// lower layers (the firmware's confirm says the cell took them), and its context is released
// before its UE release.
void relayStory(std::string const& natsUrl, std::string const& controllerUrl) {
  SimCtrl::DscRelayController dsc;
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers(link);
  if (!dsc.connect(natsUrl, kInstance) || !link.connect(controllerUrl, kInstance) || !controllers.start()) {
    fail("data session control (relay): " + dsc.lastError() + link.lastError());
    return;
  }
  // The firmware's confirm on `topic` after the `before` ones: UE `ue`'s, with success.
  const auto confirmed = [&controllers](auto cnf, const char* topic, std::size_t before, std::uint8_t ue) {
    return controllers.waitFor(topic, before + 1, 10s) && cnf.ParseFromString(controllers.reports(topic).at(before)) &&
           cnf.ueidx() == ue && cnf.result() == NETWORKBUFFER::RESULT_SUCCESS;
  };
  const auto hold = [&](std::uint8_t ue) {
    const char* topic = "STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF";
    const std::size_t before = controllers.reports(topic).size();
    const bool held = controllers.publishHandedIn(ue, 0x4600u + ue, std::string(32, '\x5a'), false,
                                                  SimCtrl::UeControllers::kHandInLowerLayers) &&
                      confirmed(StackCfgCtrlLowerPB::RlcMacPhyHoSetupCnf{}, topic, before, ue);
    seenOr(held, "relay", "UE index " + std::to_string(ue) + " held: a hand-in's lower layers, confirmed by the firmware",
           "NATS STCK_CFG_CTRL_RLC_MAC_PHY_HO_SETUP_CNF, decoded", "relay: UE index " + std::to_string(ue) + " held by a hand-in");
    return held;
  };
  const auto release = [&](std::uint8_t ue) {
    const char* topic = "STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF";
    const std::size_t before = controllers.reports(topic).size();
    const bool released = controllers.publishContextRelease(0x4600u + ue, ue) &&
                          confirmed(StackCfgCtrlLowerPB::StackRrcUser_rlcMacPhyReleaseCnf{}, topic, before, ue);
    seenOr(released, "relay", "UE index " + std::to_string(ue) + "'s context released (its lower layers and PDCP)",
           "NATS STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF, decoded", "relay: the context release of UE index " + std::to_string(ue));
    const std::string what = "UE release, UE " + std::to_string(ue);
    return released && relayStep(dsc, what.c_str(), GBL::StackPsRelay_ueReleaseReq{ue}, 0);
  };
  const std::uint32_t sgw = upcoretest::testAddress(2);
  for (std::uint8_t u : {11, 12}) {
    const std::string what = "tunnel setup, UE " + std::to_string(u) + ", E-RAB 5";
    if (!hold(u) || !relayStep(dsc, what.c_str(), tunnelSetupOf(u, 5, sgw), 0) || !release(u)) return;
  }
  if (!hold(13)) return;
  GBL::StackPsRelay_tunnelHoSetupReq ho{};
  ho.ueIdx = 13;
  ho.first = 1;
  ho.tunnelList.numBearers = 1;
  ho.tunnelList.bearer[0] = {6, ipv4(sgw), 0x3006, {}, 1, 1};
  relayStep(dsc, "handover tunnel setup, UE 13, E-RAB 6", ho, 0);
  GBL::StackPsRelay_tunnelDataFwdSetupReq_t fwd{};
  fwd.ueIdx = 13;
  fwd.tunnelList.numBearers = 1;
  fwd.tunnelList.bearer[0].bearerId = 6;
  fwd.tunnelList.bearer[0].gtpFwdInfo.presence = GBL::kFwdDlPresent;
  fwd.tunnelList.bearer[0].gtpFwdInfo.dlGtpFwdInfo = {ipv4(upcoretest::testAddress(3)), 0x6601};
  relayStep(dsc, "data forwarding setup, UE 13", fwd, 0);
  GBL::StackPsRelay_tunnelDataFwdReleaseReq_t fwdRelease{};
  fwdRelease.ueIdx = 13;
  fwdRelease.tunnelList.numBearers = 1;
  fwdRelease.tunnelList.bearer[0] = {6, GBL::kFwdDlPresent, ipv4(upcoretest::testAddress(3)), 0, 0x6601};
  relayStep(dsc, "data forwarding release, UE 13", fwdRelease, 0);
  if (!release(13)) return;
  relayStep(dsc, "tunnel setup, UE 70 (outside the table)", tunnelSetupOf(70, 5, sgw), 1);
}


// A CQI report: the firmware writes one UE's CQI entry (l2phy_sim's "cqi"), cellcore's CQI
// tick takes it and publishes it as a layer-2 data message, which a remote subscriber of
// "Topic_L2_DATA" decodes.
void cqiStory(Child& l2phy, std::string const& natsUrl) {
  SimCtrl::ControllerLink subscriber;
  if (!subscriber.connect(natsUrl, kInstance) || !subscriber.listen(L2Data::RemoteL2DataMessage::getL2DataTopic())) {
    fail("layer-2 data subscription: " + subscriber.lastError());
    return;
  }
  // Sub-band CQIs as a UE reports them around its wideband CQI (a flat channel: within one
  // step of it).
  if (l2phy.command("cqi 3 " + std::to_string(kStatsUeCrnti) + " 1 9 4 08090a09") != "ok") {
    fail("CQI entry written by l2phy_sim");
    return;
  }
  sent("l2phy_sim", "the firmware's CQI entry of its statistics UE (slot 3, C-RNTI " + std::to_string(kStatsUeCrnti) +
                        ", no UE of the story): wideband CQI 9, rank 2, sub-bands 8 9 10 9",
       "l2phy_sim 'cqi', answered ok");
  SimCtrl::Received message;
  L2DataPB::L2DataMessage parsed;
  if (!subscriber.next(message, 15s) || !parsed.ParseFromString(message.body) || parsed.cqireport().report_size() != 1) {
    fail("CQI report on Topic_L2_DATA");
    return;
  }
  const auto& r = parsed.cqireport().report(0);
  std::string subbands;
  for (unsigned v : r.cqilist()) subbands += " " + std::to_string(v);
  seen("stats", L2DataPB::L2DataMessageType_e_Name(parsed.type()) + " (" + std::to_string(message.body.size()) +
                    " bytes) from " + parsed.originator() + ": C-RNTI " + std::to_string(r.crnti()) + ", wideband CQI " +
                    std::to_string(r.widebandcqi()) + ", RI " + std::to_string(r.ri()) + ", sub-bands" + subbands,
       "NATS " + message.subject + ", decoded");
}

// A key of the UE as it derives it from its KeNB for 128-EEA2/EIA2 (TS 33.401 A.7: RRC
// ciphering 3, RRC integrity 4, user plane 5).
std::vector<std::uint8_t> ueKey(std::string const& kenb, std::uint8_t type) {
  const std::uint8_t s[] = {0x15, type, 0x00, 0x01, 0x02, 0x00, 0x01};
  std::uint8_t out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), kenb.data(), static_cast<int>(kenb.size()), s, sizeof s, out, &n);
  return std::vector<std::uint8_t>(out + 16, out + 32);
}

// A UE attaches, its AS security is activated, it gets SRB2 and a data bearer and is released,
// with no hand in the loop: the data session and stack configuration controllers' rules
// (sim/controllers/UeControllers.h) answer what cellcore reports, as a core network's initial
// context set-up orders it (security first: SRB2 and the data bearers only once it runs), a
// scripted UE in l2phy_sim answers what reaches it; the reconfiguration the UE received is
// deciphered and decoded by tshark with the UE's keys.
void attachStory(Child& l2phy, std::string const& natsUrl, pdcptshark::Capture const& capture) {
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers(link);
  const std::string kenb(32, '\x41');
  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenb;
  plan.cipherOnComplete = true;  // upcore ciphers from its keys on: EEA2 only after the UE's complete
  controllers.setSecurity(plan);
  controllers.setBearerAfterSecurity(true);
  if (!link.connect(natsUrl, kInstance) || !controllers.start()) {
    fail("UE controllers: " + link.lastError());
    return;
  }
  auto got = [&controllers](const char* topic, std::size_t n) { return controllers.waitFor(topic, n, 10s); };
  if (l2phy.command("ue add 17921 random 0102030405 mo-Data 2") != "ok" ||
      l2phy.command("ue key 17921 " + enbtest::hexOf(std::vector<std::uint8_t>(kenb.begin(), kenb.end()))) != "ok" ||
      l2phy.command("ue start 17921") != "ok") {
    fail("the scripted UE in l2phy_sim");
    return;
  }
  sent("ue", "C-RNTI 17921 with its KeNB: RRCConnectionRequest {random value 0102030405, mo-Data} in message 3",
       "l2phy_sim 'ue add', 'ue key', 'ue start', answered ok");
  DscRRCPB::RRConnReq request;
  StackCfgCtrlLowerPB::RrcConnSetupCmpl setup;
  if (!got("DSC_RRC_CONNECTION_REQUEST", 1) || !got("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1) ||
      !got("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 1) || !got("STCK_CFG_CTRL_PDCP_SETUP_CNF", 1) ||
      !request.ParseFromString(controllers.reports("DSC_RRC_CONNECTION_REQUEST").at(0)) ||
      !setup.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").at(0))) {
    fail("attach (connection request, setup, setup complete, lower-layer confirms)");
    return;
  }
  seen("controller", "DSC_RRC_CONNECTION_REQUEST {tempCrnti " + std::to_string(request.tempcrnti()) + ", cause " +
                         DscRRCPB::SessionEstablishmentCauseType_e_Name(request.cause()) + "}",
       "NATS, decoded");
  seen("controller", "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF, STCK_CFG_CTRL_PDCP_SETUP_CNF, "
                     "STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE {UE index " + std::to_string(setup.ueidx()) + ", NAS " +
                         std::to_string(setup.nasmsg().len()) + " bytes}",
       "NATS, decoded");
  // AS security first (the PDCP keys, the SecurityModeCommand, the UE's complete, then
  // ciphering): SRB2 and the data bearer only once it runs.
  if (!got("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1) || !got("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 2)) {
    fail("AS security of the first UE (SecurityModeComplete, then upcore's confirm of the ciphering)");
    return;
  }
  seen("controller", "STCK_CFG_CTRL_SECURITY_MODE_COMPLETE of UE " + std::to_string(setup.ueidx()) +
                         ": AS security active (EEA2/EIA2 from its KeNB), SRB1 ciphered from upcore's confirm on; "
                         "only now SRB2 and the data bearer",
       "NATS STCK_CFG_CTRL_SECURITY_MODE_COMPLETE, STCK_CFG_CTRL_PDCP_RECONFIG_CNF");
  StackCfgCtrlLowerPB::StackRrcUser_connReconfCmpl reconfigured;
  if (!got("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 1) || !got("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 3) ||
      !got("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1) ||
      !reconfigured.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").at(0))) {
    fail("data bearer (reconfiguration and its confirms)");
    return;
  }
  seen("controller", "STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF, STCK_CFG_CTRL_PDCP_RECONFIG_CNF, "
                     "STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE {transaction " +
                         std::to_string(reconfigured.transactionid()) + "}",
       "NATS, decoded");
  // The reconfiguration as the UE took it: the SRB1 PDU core 2 carried, deciphered by tshark
  // with the UE's keys (its MAC-I verified), read as a DL-DCCH message.
  capture.setKeys(static_cast<std::uint16_t>(setup.ueidx()), ueKey(kenb, 3), ueKey(kenb, 5), ueKey(kenb, 4));
  const auto frames = capture.dissect("EEA2 (AES)", "EIA2 (AES)");
  const std::vector<std::string> fields = {"lte-rrc.srb_Identity",  "lte-rrc.drb_Identity", "lte-rrc.eps_BearerIdentity",
                                           "lte-rrc.logicalChannelIdentity", "lte-rrc.discardTimer", "lte-rrc.priority",
                                           "lte-rrc.measId", "lte-rrc.carrierFreq", "lte-rrc.DedicatedInfoNAS"};
  enbtest::TsharkRows rows;
  std::size_t pduSize = 0;
  for (auto frame = frames.rbegin(); frame != frames.rend() && rows.empty(); ++frame) {
    const std::vector<std::uint8_t> sdu = bytesOfHex(frame->sdu);
    if (sdu.empty() || frame->mac.find("Matches calculated result") == std::string::npos) continue;
    enbtest::TsharkRows candidate = enbtest::tsharkDissect("lte_rrc.dl_dcch", {sdu}, fields);
    if (decodedClean(candidate)) {
      rows = candidate;
      pduSize = sdu.size();
    }
  }
  if (rows.empty()) {
    fail("tshark deciphering and decoding of the RRCConnectionReconfiguration");
  } else {
    seen("tshark", "RRCConnectionReconfiguration (" + std::to_string(pduSize) + " bytes, ciphered and integrity-protected): " +
                       decodedFields(fields, rows[0]),
         "upcore's SRB1 PDCP PDU as core 2 took it (l2phy_sim's capture), tshark pdcp-lte with the UE's keys, "
         "lte_rrc.dl_dcch");
  }
  if (!controllers.publishRelease(request.tempcrnti(), setup.ueidx())) {
    fail("release request");
    return;
  }
  sent("controller", "RRCConnectionRelease of UE " + std::to_string(setup.ueidx()), "NATS");
  if (!got("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", 1) || !got("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1) ||
      !got("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1)) {
    fail("release (RRC, RLC/MAC/PHY and PDCP)");
    return;
  }
  seen("controller", "STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE, STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF, "
                     "STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM",
       "NATS");
}

// The SRB PDUs core 2 took from upcore for UE `ueIdx` on `srb`, oldest first, each the whole
// PDCP PDU (l2phy_sim 'dlsrb').
std::vector<std::vector<std::uint8_t>> downlinkSrbPdus(Child& l2phy, unsigned ueIdx, unsigned srb) {
  std::vector<std::vector<std::uint8_t>> out;
  const std::string count = l2phy.command("dlsrb count");
  const unsigned long n = count.compare(0, 3, "ok ") == 0 ? std::strtoul(count.c_str() + 3, nullptr, 10) : 0;
  const std::string prefix = "ok " + std::to_string(ueIdx) + " " + std::to_string(srb) + " ";
  for (unsigned long i = 1; i <= n; ++i) {
    const std::string answer = l2phy.command("dlsrb " + std::to_string(i));
    if (answer.compare(0, prefix.size(), prefix) == 0) out.push_back(bytesOfHex(answer.substr(prefix.size())));
  }
  return out;
}

// One NAS message of the story: its bytes and what they are (TS 24.301).
struct NasMessage {
  std::string bytes;
  const char* meaning;
};

// NAS both ways on SRB1 of UE 7 (C-RNTI `crnti`), the `n`-th time: the UE's ULInformationTransfer
// with `up` reaches the data session control; its DLInformationTransfer with `down` reaches the UE.
void nasBothWays(Child& l2phy, SimCtrl::UeControllers& controllers, std::string const& crnti, NasMessage const& up,
                 NasMessage const& down, std::size_t n, const char* how) {
  const std::string hex = enbtest::hexOf(std::vector<std::uint8_t>(up.bytes.begin(), up.bytes.end()));
  (void)l2phy.command("ue nas " + crnti + " 1 hex:" + hex);
  DscRRCPB::StackRrcUser_ulInfoTx ul;
  if (controllers.waitFor("DSC_RRC_UL_INFORMATION_TRANSFER", n, 10s) &&
      ul.ParseFromString(controllers.reports("DSC_RRC_UL_INFORMATION_TRANSFER").at(n - 1)) &&
      ul.nasmsg().data() == up.bytes) {
    seen("security", "UL NAS " + hex + " " + how + " (" + up.meaning + ") -> DSC_RRC_UL_INFORMATION_TRANSFER of UE " +
                         std::to_string(ul.ueid().ueidx()),
         "NATS, decoded");
  } else {
    fail(std::string("UL NAS ") + how);
  }
  const std::string downHex = enbtest::hexOf(std::vector<std::uint8_t>(down.bytes.begin(), down.bytes.end()));
  if (!controllers.publishDlNas(7, 1, down.bytes)) fail("DL NAS request");
  const std::string want = "ok " + std::to_string(n);
  std::string took;
  waitFor([&] {
    took = l2phy.command("ue dlnas " + crnti);
    return took.compare(0, want.size(), want) == 0;
  }, 10s);
  if (took.size() >= downHex.size() && took.substr(took.size() - downHex.size()) == downHex) {
    seen("security", std::string("DLInformationTransfer ") + how + ": the UE took NAS " + downHex + " (" + down.meaning +
                         ")",
         "l2phy_sim 'ue dlnas', the UE model's record");
  } else {
    fail(std::string("DL NAS ") + how + " at the UE ('" + took + "')");
  }
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// The UE's capability, asked by the controllers' rule once its security runs.
void capabilityStory(SimCtrl::UeControllers& controllers, std::vector<std::uint8_t> const& capability) {
  DscRRCPB::StackRrcUser_ueCapabInfo report;
  if (!controllers.waitFor("DSC_RRC_UE_CAPABILITY_INFORMATION", 1, 10s) ||
      !report.ParseFromString(controllers.reports("DSC_RRC_UE_CAPABILITY_INFORMATION").at(0))) {
    fail("the UE's capability on DSC_RRC_UE_CAPABILITY_INFORMATION");
    return;
  }
  const auto& d = report.ueradcapinfo().decoded().ueeutracapabilitydecoded();
  const std::string& eutra = report.ueradcapinfo().encoded().ueeutracapabilityencoded().data();
  if (std::vector<std::uint8_t>(eutra.begin(), eutra.end()) != capability) {
    fail("the UE's own UE-EUTRA-Capability in the report");
    return;
  }
  seen("capability", "rule: after the security mode complete -> UECapabilityEnquiry; UE " +
                         std::to_string(report.ueid().ueidx()) + " answered with the UE model's UE-EUTRA-Capability (" +
                         std::to_string(eutra.size()) + " bytes, built on a category-4 handset's pattern): category " +
                         std::to_string(d.uecategory()) + ", half duplex in the serving band (FDD band 3) " +
                         yesNo(d.halfduplex()) + ", feature groups 1/2/21/28: sfHopping " + yesNo(d.sfhopping()) +
                         ", resAllocType1 " + yesNo(d.resalloctype1()) + ", type2Sb1 " + yesNo(d.type2sb1()) +
                         ", ttiBundling " + yesNo(d.ttibundling()),
       "NATS DSC_RRC_UE_CAPABILITY_INFORMATION, decoded");
  const std::string& access = report.ueradioaccesscapabilityinformationencoded().data();
  const auto rows = enbtest::tsharkDissect("lte-rrc.ue_radio_access_cap_info",
                                           {std::vector<std::uint8_t>(access.begin(), access.end())},
                                           {"lte-rrc.ue_Category", "lte-rrc.halfDuplex"});
  if (!decodedClean(rows) || enbtest::tsharkHasError(rows[0][2])) {
    fail("tshark's reading of the capability container");
    return;
  }
  seen("capability", "the report's UERadioAccessCapabilityInformation (" + std::to_string(access.size()) +
                         " bytes): ue-Category " + rows[0][3] + ", halfDuplex per band " + rows[0][4],
       "tshark lte-rrc.ue_radio_access_cap_info");
}

// A target cell's HandoverCommand (the codec's example container) held by the controllers;
// a measurement report without neighbours changes nothing, one naming a stronger neighbour
// brings the command's reconfiguration to the UE, which answers complete.
void handoverCommandStory(Child& l2phy, SimCtrl::UeControllers& controllers, std::string const& crnti) {
  const std::vector<std::uint8_t> hoc = asn1test::encodeFile(asn1::Pdu::HandoverCommand, "handover-command.json");
  asn1::Value decoded;
  std::string err;
  const asn1::Value* message = nullptr;
  if (!hoc.empty() && asn1::decodePdu(asn1::Pdu::HandoverCommand, hoc.data(), hoc.size(), decoded, err)) {
    message = decoded.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  }
  const std::vector<std::uint8_t> inner = message != nullptr ? std::vector<std::uint8_t>(message->bytes().begin(),
                                                                                         message->bytes().end())
                                                             : std::vector<std::uint8_t>{};
  const auto rows = inner.empty() ? enbtest::TsharkRows{}
                                  : enbtest::tsharkDissect("lte_rrc.dl_dcch", {inner},
                                                           {"lte-rrc.targetPhysCellId", "lte-rrc.newUE_Identity",
                                                            "lte-rrc.t304"});
  if (!decodedClean(rows)) {
    fail("tshark's reading of the HandoverCommand's reconfiguration");
    return;
  }
  controllers.setHandoverCommand(std::string(hoc.begin(), hoc.end()));
  seen("handover", "a target cell's HandoverCommand (" + std::to_string(hoc.size()) +
                       " bytes) for the controllers' rule: the codec's example container, whose target is no cell "
                       "of this story; its RRCConnectionReconfiguration (" +
                       std::to_string(inner.size()) + " bytes): targetPhysCellId " + rows[0][3] + ", newUE-Identity " +
                       rows[0][4] + ", t304 " + radioValue("t304", rows[0][5]),
       "tshark lte_rrc.dl_dcch of the codec's example container");
  // RSRQ as a UE measures it on one carrier without traffic: each cell's RSRP over the power of
  // the reference-signal symbols, which every cell of the carrier adds to (per resource block
  // RSRQ = RSRP / (2 x the sum of the cells' RSRP)), so it follows RSRP. Alone on the carrier
  // at -91 dBm: -3.0 dB.
  (void)l2phy.command("ue meas " + crnti + " 1 50 33");
  DscRRCPB::StackRrcUser_measurementReport report;
  if (controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 1, 10s) &&
      report.ParseFromString(controllers.reports("DSC_RRC_MEASUREMENT_REPORT").at(0)) &&
      report.measreportresults().numcellinfos() == 0) {
    seen("handover", "MeasurementReport of UE " + std::to_string(report.ueid().ueidx()) + ": " +
                         SimCtrl::measurementReportText(report),
         "NATS DSC_RRC_MEASUREMENT_REPORT, decoded");
  } else {
    fail("the measurement report without neighbours");
  }
  const std::size_t reconfigured = controllers.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").size();
  // Neighbours the UE model reports (none is the serving PCI 101 or eNB 2's 102): the
  // strongest is the example container's target.
  (void)l2phy.command("ue meas " + crnti +
                      " 1 50 12 201:40:0 202:41:0 203:42:0 204:43:0 205:44:0 206:45:2 207:46:4 301:60:32");
  const bool reported = controllers.waitFor("DSC_RRC_MEASUREMENT_REPORT", 2, 10s) &&
                        report.ParseFromString(controllers.reports("DSC_RRC_MEASUREMENT_REPORT").at(1)) &&
                        report.measreportresults().numcellinfos() == 8;
  const bool completed =
      reported && controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", reconfigured + 1, 10s);
  const std::string took = l2phy.command("ue handovers " + crnti);
  if (completed && took == "ok 1 " + enbtest::hexOf(inner)) {
    seen("handover", "MeasurementReport of UE " + std::to_string(report.ueid().ueidx()) + ": " +
                         SimCtrl::measurementReportText(report) +
                         " -> the HandoverCommand's reconfiguration to the UE, taken bit for bit; "
                         "RRCConnectionReconfigurationComplete in the source cell: the UE model has no cell PCI 301 "
                         "to go to, so this step shows the controllers' rule only (the UE that moves to a real "
                         "cell, eNB 2's PCI 102, ends the story)",
         "NATS DSC_RRC_MEASUREMENT_REPORT and STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE; l2phy_sim 'ue handovers'");
  } else {
    fail("the handover command at the UE (" + took + ")");
  }
}


// The data bearers' PDUs core 2 took from upcore for UE `ueIdx` (l2phy_sim 'dldrb').
std::vector<std::vector<std::uint8_t>> downlinkDataPdus(Child& l2phy, unsigned ueIdx) {
  std::vector<std::vector<std::uint8_t>> out;
  const std::string count = l2phy.command("dldrb count");
  const unsigned long n = count.compare(0, 3, "ok ") == 0 ? std::strtoul(count.c_str() + 3, nullptr, 10) : 0;
  const std::string prefix = "ok " + std::to_string(ueIdx) + " 9 ";
  for (unsigned long i = 1; i <= n; ++i) {
    const std::string answer = l2phy.command("dldrb " + std::to_string(i));
    if (answer.compare(0, prefix.size(), prefix) == 0) out.push_back(bytesOfHex(answer.substr(prefix.size())));
  }
  return out;
}

// The user plane of UE 7 through this cellcore and upcore: a QCI 9 bearer by the controllers'
// rules, its tunnel by the data session control through the relay, a downlink UDP stream from
// an SGW model to upcore's GTP-U address, taken by core 2 from the bearer's queue and
// deciphered by tshark with the UE's user-plane key.
void userPlaneStory(Child& l2phy, SimCtrl::UeControllers& controllers, std::string const& natsUrl, std::string const& crnti,
                    std::vector<std::uint8_t> const& upKey) {
  const std::uint32_t ue = 7;
  const std::size_t reconfigured = controllers.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").size();
  if (!controllers.publishBearerSetup(static_cast<std::uint32_t>(std::stoul(crnti)), ue)) {
    fail("bearer setup request");
    return;
  }
  sent("controller", "RLC/MAC/PHY and PDCP reconfiguration with a QCI 9 bearer (E-RAB 5), RRCConnectionReconfiguration "
                     "for UE 7",
       "NATS");
  if (!controllers.waitFor("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", reconfigured + 1, 10s)) {
    fail("the bearer's reconfiguration complete");
    return;
  }
  seen("controller", "RRCConnectionReconfigurationComplete of UE 7 (ciphered on SRB1 through upcore)",
       "NATS STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE");
  const std::uint32_t sgwAddress = upcoretest::testAddress(2);
  gtpusim::GtpuPeer sgw(sgwAddress, upcoretest::gtpuTestPort());
  SimCtrl::DscRelayController dsc;
  if (!sgw.ok() || !dsc.connect(natsUrl, kInstance)) {
    fail("the SGW model or the data session control");
    return;
  }
  GBL::StackPsRelay_tunnelSetupReq setup = tunnelSetupOf(ue, 5, sgwAddress);
  setup.crnti = static_cast<std::uint16_t>(std::stoul(crnti));
  SimCtrl::RelayCompletion done;
  if (!dsc.send(setup) || !dsc.next(done, 10s) || done.result != 0 || done.enbTeIds.size() != 1) {
    fail("the tunnel of UE 7 (" + done.text() + ")");
    return;
  }
  seen("relay", "tunnel setup, UE 7, E-RAB 5 to the SGW model at " + upcoretest::dotted(sgwAddress) + " -> " + done.text(),
       "NATS setup completion, decoded");
  constexpr std::size_t kPackets = 40;
  sgw.sendGpdus(upcoretest::testAddress(1), done.enbTeIds[0], kPackets, 300, 2000);
  sent("sgw", std::to_string(kPackets) + " G-PDUs (UDP in IPv4, 300 bytes) to upcore at " +
                  upcoretest::dotted(upcoretest::testAddress(1)) + ", TEID 0x" + [&] {
                    char t[16];
                    std::snprintf(t, sizeof t, "%x", done.enbTeIds[0]);
                    return std::string(t);
                  }(),
       "GTP-U from the SGW model's socket");
  std::vector<std::vector<std::uint8_t>> pdus;
  waitFor([&] {
    pdus = downlinkDataPdus(l2phy, ue);
    return pdus.size() >= kPackets;
  }, 20s);
  if (pdus.size() != kPackets) {
    fail("the downlink PDUs of the bearer (" + std::to_string(pdus.size()) + " of " + std::to_string(kPackets) + ")");
    return;
  }
  seen("upcore", std::to_string(pdus.size()) + " PDCP PDUs of the QCI 9 bearer taken by core 2",
       "upcore's downlink queue (l2phy_sim 'dldrb')");
  char home[] = "/tmp/demo-uplane-XXXXXX";
  if (::mkdtemp(home) == nullptr) {
    fail("a folder for the capture");
    return;
  }
  const std::string capture = std::string(home) + "/dl.pcap";
  (void)::mkdir((std::string(home) + "/wireshark").c_str(), 0700);  // the key table's folder
  uplanectrl::Key up{};
  std::copy(upKey.begin(), upKey.end(), up.begin());
  std::size_t same = 0;
  if (uplanectrl::writeDlCapture(capture, ue, 5, pdus) && uplanectrl::writeUeKeys(home, ue, up, up, up)) {
    auto rows = uplanectrl::tsharkFields(home, capture, std::string(uplanectrl::kPdcpDecipherOptions) +
                                                            " -e pdcp-lte.seq-num -e pdcp-lte.user-data");
    for (std::size_t i = 0; i < rows.size() && i < sgw.record().size(); ++i) {
      const auto& sentBytes = sgw.record()[i].bytes;
      if (sentBytes.size() > 8 && rows[i] == std::to_string(i) + "|" +
                                                   upcoretest::hex(std::vector<std::uint8_t>(sentBytes.begin() + 8,
                                                                                             sentBytes.end()))) {
        ++same;
      }
    }
  }
  seenOr(same == kPackets, "tshark",
         std::to_string(same) + " of " + std::to_string(kPackets) +
             " PDUs deciphered (EEA2, UE 7's user-plane key) to exactly what the SGW sent, PDCP SN 0.." +
             std::to_string(kPackets - 1) + " in order",
         "tshark pdcp-lte on the PDUs core 2 took", "tshark's deciphering of the downlink stream (" +
                                                       std::to_string(same) + " of " + std::to_string(kPackets) + ")");
  // Uplink: three IP packets of the UE, each a PDCP PDU ciphered with its key (COUNT 0..2),
  // up through core 2's queue and upcore to the SGW model.
  std::size_t posted = 0;
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto ip = gtpusim::ipv4Udp({true, 0x0a000002, 0x08080800u + i, 1000, 53, 0, upcoretest::sdu(60 + 200u * i, 1)});
    posted += l2phy.command("uldrb 7 9 " + upcoretest::hex(uplanectrl::ueDrbPdu(i, 5, up, ip))) == "ok";
  }
  if (posted != 3) {
    fail("the UE's uplink PDUs into upcore's queue");
  } else {
    sent("ue", "3 IP packets to 8.8.8.0..2 on the QCI 9 bearer, PDCP ciphered with its key",
         "upcore's uplink queue (l2phy_sim 'uldrb', answered ok)");
  }
  gtpusim::Datagram d;
  int arrived = 0;
  while (arrived < 3 && sgw.receive(d, 20000)) ++arrived;
  const std::string sgwCapture = std::string(home) + "/sgw.pcap";
  std::vector<std::string> ul;
  if (sgw.writeCapture(sgwCapture)) {
    ul = uplanectrl::tsharkFields(home, sgwCapture,
                                  "-d udp.port==" + std::to_string(upcoretest::gtpuTestPort()) +
                                      ",gtp -Y 'gtp.message == 255 && ip.src == " + upcoretest::dotted(upcoretest::testAddress(1)) +
                                      "' -e gtp.teid -e ip.dst");
  }
  (void)std::system(("rm -rf " + enbtest::shellQuoted(home)).c_str());
  std::string shown;
  for (auto const& row : ul) shown += (shown.empty() ? "" : ", ") + row;
  seenOr(ul.size() == 3, "tshark",
         "uplink: " + std::to_string(ul.size()) + " G-PDUs from upcore at the SGW model (TEID|inner destination: " + shown +
             ")",
         "tshark gtp on the SGW model's capture", "the uplink G-PDUs at the SGW (" + std::to_string(ul.size()) + " of 3)");
}

// A second UE holds another KeNB than the one the controller gives: it cannot verify the
// command's MAC-I and answers SecurityModeFailure unprotected; upcore passes it up and the
// controller hears it.
void refusedSecurityStory(Child& l2phy, SimCtrl::UeControllers& controllers, SimCtrl::UeControllers::SecurityPlan plan) {
  const std::string crnti = "17932";
  const std::string otherKenb = enbtest::hexOf(std::vector<std::uint8_t>(32, 0x43));
  const std::size_t attached = controllers.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").size();
  StackCfgCtrlLowerPB::RrcConnSetupCmpl setup;
  if (l2phy.command("ue add " + crnti + " random 0102030408 mo-Signalling 8") != "ok" ||
      l2phy.command("ue key " + crnti + " " + otherKenb) != "ok" || l2phy.command("ue start " + crnti) != "ok" ||
      !controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", attached + 1, 10s) ||
      !setup.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").at(attached))) {
    fail("the attach of C-RNTI " + crnti);
    return;
  }
  const std::string ue = "UE " + std::to_string(setup.ueidx());
  plan.transactionId = 1;
  if (!controllers.publishSecurity(setup.ueidx(), plan)) {
    fail("security requests for " + ue);
    return;
  }
  sent("controller", "security for " + ue + " (C-RNTI " + crnti + ", attached holding another KeNB): {EEA0, EIA2, the KeNB}, "
                     "SecurityModeCommand {EEA2, EIA2}",
       "NATS");
  const std::size_t before = controllers.reports("STCK_CFG_CTRL_SECURITY_MODE_FAILURE").size();
  StackCfgCtrlLowerPB::StackRrcUser_secModeFail refused;
  std::string state;
  const bool heard = controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_FAILURE", before + 1, 10s) &&
                     refused.ParseFromString(controllers.reports("STCK_CFG_CTRL_SECURITY_MODE_FAILURE").at(before)) &&
                     refused.ueidx() == setup.ueidx() && waitFor([&] {
                       state = l2phy.command("ue security " + crnti);
                       return state.rfind("ok failed: ", 0) == 0;
                     }, 10s);
  seenOr(heard, "security",
         ue + " refused the command (" + state.substr(3) + ") and answered unprotected; upcore passed the answer up: " +
             "security mode failure {UE index " + std::to_string(refused.ueidx()) + ", transaction " +
             std::to_string(refused.transactionid()) + "}",
         "l2phy_sim 'ue security'; NATS STCK_CFG_CTRL_SECURITY_MODE_FAILURE, decoded", ue + "'s security mode failure");
}

// NAS, access-stratum security, capability and a handover command of a UE, through this
// cellcore, upcore and l2phy_sim: the UE's SRB1 runs over upcore's PDCP (keys from the KeNB
// the stack configuration control gives), tshark verifies the capture of what core 2 carried.
void securityStory(Child& l2phy, std::string const& natsUrl, pdcptshark::Capture const& capture) {
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers(link);
  if (!link.connect(natsUrl, kInstance) || !controllers.start()) {
    fail("UE controllers: " + link.lastError());
    return;
  }
  const std::string kenb(32, '\x42');
  const std::string kenbHex = enbtest::hexOf(std::vector<std::uint8_t>(kenb.begin(), kenb.end()));
  const std::vector<std::uint8_t> capability = rrcusertest::encodeCapability(rrcusertest::handsetCapability());
  const std::string crnti = "17931";
  controllers.setFirstUeIndex(7);
  if (l2phy.command("ue add " + crnti + " random 0102030407 mo-Signalling 8") != "ok" ||
      l2phy.command("ue key " + crnti + " " + kenbHex) != "ok" ||
      l2phy.command("ue capability " + crnti + " " + enbtest::hexOf(capability)) != "ok" ||
      l2phy.command("ue start " + crnti) != "ok") {
    fail("the scripted UE " + crnti);
    return;
  }
  sent("ue", "C-RNTI " + crnti + " with its KeNB and capability: RRCConnectionRequest {mo-Signalling}",
       "l2phy_sim 'ue add', 'ue key', 'ue capability', 'ue start', answered ok");
  if (!controllers.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1, 10s)) {
    fail("the attach of C-RNTI " + crnti);
    return;
  }
  seen("security", "UE 7 attached (" + l2phy.command("ue state " + crnti) + ")",
       "NATS STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE; l2phy_sim 'ue state'");
  // Before AS security: the UE's authentication response, then the MME's NAS security mode
  // command (integrity-protected by NAS, not ciphered).
  nasBothWays(l2phy, controllers, crnti,
              {std::string("\x07\x53\x08\x11\x22\x33\x44\x55\x66\x77\x88", 11),
               "EMM Authentication response, RES 1122334455667788"},
              {std::string("\x37\x5a\x1c\x9e\x04\x00\x07\x5d\x02\x00\x02\xe0\xe0", 13),
               "EMM Security mode command, NAS-MAC 5a1c9e04, sequence 0: EEA0 and EIA2, KSI 0, UE capabilities "
               "EEA0-2 and EIA0-2 replayed"},
              1, "in clear");

  SimCtrl::UeControllers::SecurityPlan plan;
  plan.kenb = kenb;
  plan.cipherOnComplete = true;  // upcore ciphers from its keys on: EEA2 only after the UE's complete
  controllers.setCapabilityAfterSecurity(true);
  if (!controllers.publishSecurity(7, plan)) {
    fail("security requests");
    return;
  }
  sent("controller", "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ {EEA0, EIA2, the KeNB} and "
                     "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND {EEA2, EIA2} for UE 7",
       "NATS");
  seenOr(controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1, 10s), "security",
         "upcore confirmed the PDCP security reconfiguration (integrity keys derived by cellcore from the KeNB)",
         "NATS STCK_CFG_CTRL_PDCP_RECONFIG_CNF", "upcore's confirm of the PDCP security reconfiguration");
  const bool complete = controllers.waitFor("STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", 1, 10s);
  std::string command;
  for (auto const& pdu : downlinkSrbPdus(l2phy, 7, 1)) {
    if (pdu.size() == 8 && pdu[1] == 0x34) command = hexBytes({pdu.begin() + 1, pdu.end() - 4});
  }
  seenOr(!command.empty(), "security", "SecurityModeCommand " + command + " on SRB1, integrity-protected by upcore",
         "upcore's SRB1 PDU as core 2 took it (l2phy_sim 'dlsrb')", "the SecurityModeCommand on SRB1");
  seenOr(complete, "security",
         "the UE derived its keys and verified the MAC-I (" + l2phy.command("ue security " + crnti) +
             ") -> SecurityModeComplete",
         "l2phy_sim 'ue security'; NATS STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", "the security mode complete");
  seenOr(controllers.waitFor("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 2, 10s), "security",
         "rule: on the complete, the PDCP security reconfiguration with EEA2; upcore confirmed, SRB1 ciphered from now on",
         "NATS STCK_CFG_CTRL_PDCP_RECONFIG_CNF", "upcore's confirm of the ciphering");
  capabilityStory(controllers, capability);
  // Once AS security runs (ciphered by PDCP): NAS messages protected by NAS itself, header type
  // 2 (integrity-protected and ciphered), their inner message ciphered with the NAS key.
  nasBothWays(l2phy, controllers, crnti,
              {std::string("\x27\x3f\x82\x6d\x10\x01\xc4\x5e\x93\x0b\x71\x28\xa6", 13),
               "NAS-protected, MAC 3f826d10, sequence 1, 7 bytes NAS-ciphered"},
              {std::string("\x27\x8b\x04\xe2\x57\x01\x6a\xd3\x19", 9),
               "NAS-protected, MAC 8b04e257, sequence 1, 3 bytes NAS-ciphered"},
              2, "ciphered");
  // The UE's keys as it derives them from the KeNB (EEA2/EIA2): RRC ciphering 3, user plane 5,
  // RRC integrity 4.
  auto key = [&kenb](std::uint8_t type) { return ueKey(kenb, type); };
  userPlaneStory(l2phy, controllers, natsUrl, crnti, key(5));
  handoverCommandStory(l2phy, controllers, crnti);

  // tshark with the UE's keys over what core 2 carried both ways.
  capture.setKeys(7, key(3), key(5), key(4));
  // The command and the complete are integrity-protected only, what follows is ciphered too:
  // a frame counts when its MAC-I verifies either way.
  const auto plain = capture.dissect("EEA0", "EIA2 (AES)");
  const auto ciphered = capture.dissect("EEA2 (AES)", "EIA2 (AES)");
  auto matches = [](std::vector<pdcptshark::Frame> const& frames, std::size_t i) {
    return i < frames.size() && frames[i].mac.find("Matches calculated result") != std::string::npos;
  };
  unsigned verified = 0;
  for (std::size_t i = 0; i < std::max(plain.size(), ciphered.size()); ++i) {
    verified += matches(plain, i) || matches(ciphered, i);
  }
  if (verified >= 6) {
    seen("security", std::to_string(verified) + " SRB PDUs of UE 7 with their MAC-I verified by tshark with the UE's keys",
         "tshark pdcp-lte on l2phy_sim's capture of the SRB PDUs core 2 carried");
  } else {
    fail("tshark's verification of the SRB capture (" + std::to_string(verified) + " MAC-I verified)");
  }
  refusedSecurityStory(l2phy, controllers, plan);
}

// What tshark reads of a UE's downlink data PDUs (pdcp-lte, 128-EEA2 with `upKey`, UE `ue`):
// per PDU "SN|packet number", the number from the deciphered UDP payload's first four bytes;
// empty when tshark read nothing.
std::vector<std::pair<unsigned, long>> tsharkStream(std::vector<std::vector<std::uint8_t>> const& pdus, unsigned ue,
                                                    std::vector<std::uint8_t> const& upKey) {
  std::vector<std::pair<unsigned, long>> out;
  char home[] = "/tmp/demo-handover-XXXXXX";
  if (::mkdtemp(home) == nullptr || upKey.size() != 16) return out;
  const std::string capture = std::string(home) + "/dl.pcap";
  (void)::mkdir((std::string(home) + "/wireshark").c_str(), 0700);  // the key table's folder
  uplanectrl::Key key{};
  std::copy(upKey.begin(), upKey.end(), key.begin());
  if (uplanectrl::writeDlCapture(capture, static_cast<std::uint16_t>(ue), 5, pdus) && uplanectrl::writeUeKeys(home, ue, key, key, key)) {
    for (auto const& row : uplanectrl::tsharkFields(home, capture, std::string(uplanectrl::kPdcpDecipherOptions) +
                                                                   " -e pdcp-lte.seq-num -e pdcp-lte.user-data")) {
      const std::size_t bar = row.find('|');
      if (bar == std::string::npos || row.size() < bar + 1 + 64) continue;
      out.emplace_back(std::strtoul(row.substr(0, bar).c_str(), nullptr, 10),
                       static_cast<long>(std::strtoul(row.substr(bar + 1 + 56, 8).c_str(), nullptr, 16)));
    }
  }
  (void)std::system(("rm -rf " + enbtest::shellQuoted(home)).c_str());
  return out;
}

// The last step: a UE with a downlink UDP stream handed over from this eNB to a second one,
// started for it on the same Redis and NATS (its own cellcore on a simulated board, upcore and
// l2phy_sim; its own namespace, arena and root), the controllers playing the MME and the
// target's answer, an SGW model the stream, forwarding and path switch
// (sim/controllers/HandoverStory.h); tshark reads the UE's stream with its keys.
void handoverStory(Child& l2phy, e2etest::EnbServers const& servers) {
  e2etest::Enb second("enb-demo-2", 102, 5, servers);
  if (!second.prepare() || !second.start()) {
    fail("a second eNB: " + second.error.substr(0, second.error.find('\n')));
    return;
  }
  sent("enb 2", "a second eNB for the handover: cellcore_board pid " + std::to_string(second.cellcore->pid()) + ", upcore pid " +
                    std::to_string(second.upcore->pid()) + ", l2phy_sim pid " + std::to_string(second.sim->pid()) +
                    "; namespace enb-demo-2, arena " + second.arena + ", GTP-U " + upcoretest::dotted(second.gtpAddress),
       "fork and exec");
  seen("enb 2", "stack up: '" + std::string(e2etest::kStackUpLine) + "'; upcore's queue blocks found by its core 2; arena in /dev/shm: " +
                    yesNo(second.arenaExists()),
       "file /var/log/cellcore.log of eNB 2; l2phy_sim 'core2'; /dev/shm");
  SimCtrl::StoryEnb source;
  source.instance = kInstance;
  source.gtpAddress = upcoretest::testAddress(1);
  source.firmware = [&l2phy](std::string const& line) { return l2phy.command(line); };
  SimCtrl::StoryEnb target;
  target.instance = second.instance;
  target.gtpAddress = second.gtpAddress;
  target.firmware = [&second](std::string const& line) { return second.sim->command(line); };
  const auto pciOf = [](std::string const& ns) {
    return dsfixture::readObject("/enb/cu-cell-list/cell[local-cell-id='1']/phy", ns.c_str())["physical-cell-id"];
  };
  const auto earfcnOf = [](std::string const& ns) {
    return dsfixture::readObject("/enb/cu-cell-list/cell[local-cell-id='1']/rf", ns.c_str())["downlink-earfcn"];
  };
  source.pci = static_cast<std::uint16_t>(std::atoi(pciOf(kInstance).c_str()));
  target.pci = static_cast<std::uint16_t>(std::atoi(pciOf(target.instance).c_str()));
  target.downlinkEarfcn = static_cast<std::uint32_t>(std::atoi(earfcnOf(target.instance).c_str()));
  seen("handover", "eNB 1's cell PCI " + std::to_string(source.pci) + ", eNB 2's cell PCI " + std::to_string(target.pci) +
                       ", both on downlink EARFCN " + earfcnOf(kInstance) + " / " + std::to_string(target.downlinkEarfcn),
       "datastore .../cell[local-cell-id='1']/phy and /rf of enb-demo and enb-demo-2");
  gtpusim::GtpuPeer sgw(upcoretest::testAddress(6), upcoretest::gtpuTestPort());
  SimCtrl::HandoverPlan plan;
  plan.direct = true;
  plan.sourceUe = 9;
  plan.sourceCrnti = 17941;
  SimCtrl::StoryLines lines;
  lines.seen = [](const char* who, std::string const& what, std::string const& where) { seen(who, what, where); };
  lines.sent = [](const char* who, std::string const& what, std::string const& where) { sent(who, what, where); };
  lines.missing = [](std::string const& what) { fail(what); };
  SimCtrl::HandoverOutcome out;
  if (sgw.ok() && SimCtrl::runHandoverStory(source, target, servers.controllerUrl, sgw, plan, lines, out)) {
    auto stream = tsharkStream(out.atSource, plan.sourceUe, out.sourceUpKey);
    const auto atTarget = tsharkStream(out.atTarget, plan.targetUe, out.targetUpKey);
    stream.insert(stream.end(), atTarget.begin(), atTarget.end());
    const unsigned total = plan.sent + plan.late + plan.switched;
    unsigned inOrder = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) inOrder += stream[i].first == i && stream[i].second == static_cast<long>(i);
    seenOr(stream.size() == total && inOrder == total, "tshark",
           "the UE's stream: packets 0.." + std::to_string(total - 1) + " each once, in order, PDCP SN 0.." +
               std::to_string(total - 1) + "; " + std::to_string(out.atSource.size()) + " at eNB 1, " +
               std::to_string(out.atTarget.size()) + " at eNB 2 (" + std::to_string(out.forwarded) + " forwarded by eNB 1: " +
               std::to_string(plan.sent - plan.onAir) + " with their SNs, " + std::to_string(plan.late) +
               " without): none lost, none twice",
           "tshark pdcp-lte with the UE's user-plane keys (of its KeNB at eNB 1, of KeNB* at eNB 2) on the PDUs each core 2 took",
           "tshark's reading of the handed-over stream (" + std::to_string(inOrder) + " of " + std::to_string(total) + " in place)");
  } else if (!sgw.ok()) {
    fail("the SGW model's socket");
  }
  second.stop();
  seenOr(second.cellcoreStatus == 0 && second.upcoreStatus == 0 && !second.arenaExists(), "enb 2",
         "stopped: cellcore and upcore by SIGTERM (status 0 each), its arena removed",
         "their exit statuses; /dev/shm",
         "the second eNB's stop (cellcore " + std::to_string(second.cellcoreStatus) + ", upcore " +
             std::to_string(second.upcoreStatus) + ")");
}

// The management station: mgmtagent serves NETCONF over SSH on a free loopback port (a host
// key and an operator account made for the demo); ncclient reads a container, edits it and
// reads it back, and the datastore holds the edit. Returns false (after saying what is
// missing) when a step fails.
// mgmtagent serving NETCONF over SSH on a free loopback port, with a host key and the account
// "operator" (password "demo-pass") made for the demo. Null, after saying what is missing,
// when it does not listen.
std::unique_ptr<Child> startAgent(enbtest::TempRoot& root, std::vector<std::pair<std::string, std::string>> env,
                                  int& port) {
  std::string key = root.pathOf("/etc/netconf/hostkey");
  root.makeDir("/etc/netconf");
  struct crypt_data data {};
  const char* hash = crypt_r("demo-pass", "$6$enbdemo$", &data);
  if (hash == nullptr || (!root.exists("/etc/netconf/hostkey") &&
                          std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + enbtest::shellQuoted(key)).c_str()) != 0)) {
    fail("NETCONF host key");
    return nullptr;
  }
  root.writeFile("/etc/netconf/passwords", std::string("operator:") + hash + "\n");
  // A free loopback port: bound once by us, then given to mgmtagent.
  port = 0;
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (probe >= 0) ::close(probe);
  env.push_back({"NETCONF_MODEL_PATH", ENB_NETCONF_MODEL_DIR});
  env.push_back({"NETCONF_HOST_KEY_PATH", key});
  env.push_back({"NETCONF_PORT", std::to_string(port)});
  env.push_back({"NETCONF_ADDRESS", "127.0.0.1"});
  env.push_back({"NETCONF_USERS", "operator"});
  env.push_back({"NETCONF_PASSWORD_FILE", root.pathOf("/etc/netconf/passwords")});
  auto agent = std::make_unique<Child>(ENB_MGMTAGENT_PROGRAM, std::vector<std::string>{},
                                       root.pathOf("/var/log/mgmtagent.out"), env, Child::Input::kNone);
  const int listening = port;
  if (!waitFor([listening] { return enbtest::portAcceptsConnections("127.0.0.1", listening, 100); }, 30s)) {
    fail("mgmtagent listening");
    return nullptr;
  }
  return agent;
}

bool netconfStory(enbtest::TempRoot& root, std::vector<std::pair<std::string, std::string>> env,
                  std::string const& natsUrl) {
  int port = 0;
  std::unique_ptr<Child> started = startAgent(root, env, port);
  if (!started) return false;
  Child& agent = *started;
  seen("mgmtagent", "NETCONF over SSH on 127.0.0.1:" + std::to_string(port) + " (pid " + std::to_string(agent.pid()) + ")",
       "the port accepts TCP connections");
  const std::string ns = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
  const std::string timers = "<enb-internal xmlns=\\\"" + ns + "\\\"><timers/></enb-internal>";
  const std::string edit = "<config xmlns=\\\"urn:ietf:params:xml:ns:netconf:base:1.0\\\"><enb-internal xmlns=\\\"" +
                           ns + "\\\"><timers><guard-timeout-con>40</guard-timeout-con></timers></enb-internal></config>";
  root.writeFile("/tmp/netconf-steps.json", "[{\"op\":\"get-config\",\"filter\":\"" + timers +
                                                "\"},{\"op\":\"edit-config\",\"config\":\"" + edit +
                                                "\"},{\"op\":\"get-config\",\"filter\":\"" + timers + "\"}]");
  // The change notice mgmtagent publishes, logged in as its own broker user.
  SimCtrl::ControllerLink notices;
  if (!notices.connect(natsUrl, kInstance) || !notices.listen("Topic_LIFECYCLEMANAGEMENT")) {
    fail("lifecycle notice subscription: " + notices.lastError());
    return false;
  }
  std::string out;
  std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(ENB_NC_CLIENT) + " 127.0.0.1 " + std::to_string(port) +
                        " operator demo-pass " + enbtest::shellQuoted("@" + root.pathOf("/tmp/netconf-steps.json")) + " 2>&1";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  sent("operator", "get-config /enb-internal/timers, edit-config guard-timeout-con=40 (the UE set-up guard, in seconds), "
                   "get-config again",
       "NETCONF over SSH (ncclient)");
  std::size_t edited = out.find("<ok/>");
  std::size_t after = out.find("<guard-timeout-con>40</guard-timeout-con>", edited == std::string::npos ? 0 : edited);
  if (edited == std::string::npos || after == std::string::npos) {
    fail("NETCONF edit read back (" + out.substr(0, 300) + ")");
    return false;
  }
  seen("mgmtagent", "<ok/> to the edit; get-config reads back guard-timeout-con 40 (s)", "NETCONF replies (ncclient)");
  std::string stored;
  waitFor([&] {
    stored = datastoreObject("/enb-internal/timers")["guard-timeout-con"];
    return stored == "40";
  }, 5s);
  if (stored == "40") {
    seen("datastore", "guard-timeout-con 40 (s)", "datastore /enb-internal/timers");
  } else {
    fail("the edit in the datastore (guard-timeout-con '" + stored + "')");
  }
  SimCtrl::Received notice;
  bool noticed = false;
  auto until = std::chrono::steady_clock::now() + 15s;
  while (!noticed && std::chrono::steady_clock::now() < until) {
    noticed = notices.next(notice, 1s) && notice.body.find("/enb-internal/timers") != std::string::npos;
  }
  if (noticed) {
    seen("mgmtagent", "change notice for /enb-internal/timers, published as the broker user mgmtagent", notice.subject);
  } else {
    fail("mgmtagent's change notice on the broker");
  }
  agent.stop(SIGTERM, 5s);
  return true;
}

// The cell on air: the cell configuration controller's CellSetupReq and its confirm, the
// in-service state it then writes, the request the layer-2/PHY simulator took (0x3000)
// with its MIB and SIB1 decoded by tshark.
void cellOnAirStory(Child& l2phy, std::string const& natsUrl) {
  SimCtrl::CellConfigController cellControl;
  if (!cellControl.connect(natsUrl, kInstance)) {
    fail("cell configuration controller: " + cellControl.lastError());
    return;
  }
  const auto setup = cellControl.setUpCell(12, 1, 10s);
  if (!setup.requested) {
    fail("cell setup request: " + setup.error);
    return;
  }
  sent("controller", "RRCUSER_CELLSETUP_REQUEST {channelId 12} (cell configuration control)", "NATS");
  if (!setup.confirmed) {
    fail("cell setup confirm report: " + setup.error);
    return;
  }
  seen("controller", "RrcCellSetupCnf " + hexBytes({setup.body.begin(), setup.body.end()}) + " = {channelId " +
                         std::to_string(setup.channelId) + ", status " + std::to_string(setup.status) +
                         (setup.status == 0 ? " success}" : " failure}"),
       "NATS " + setup.subject + ", decoded");
  if (setup.stateWritten) {
    auto state = datastoreObject("/enb/cu-cell-list/cell[local-cell-id='1']/oam-state-management");
    seen("controller", "the cell in service: admin-state " + state["admin-state"] + ", op-state " + state["op-state"] +
                           ", rf-tx-status " + state["rf-tx-status"] + " (written by the cell configuration control)",
         "datastore .../cell[local-cell-id='1']/oam-state-management, read back");
  } else {
    fail("the cell's in-service state: " + setup.error);
  }

  std::vector<std::uint8_t> request = recordedPayload(l2phy.command("last 3000"));
  if (request.size() <= StackRrcUser::kSysInfoOffset) {
    fail("l2phy_sim's record of the cell setup request 0x3000");
    return;
  }
  seen("l2phy_sim", "RrcCellSetupReq 0x3000: " + std::to_string(request.size()) + " bytes, header " +
                        hexBytes({request.begin(), request.begin() + 7}) + ", " +
                        std::to_string(request[StackRrcUser::kSysInfoOffset]) + " system-information blocks",
       "l2phy_sim's record of ring shmem_c0_c2");
  // MIB and SIB1: two length-prefixed blocks after the count.
  std::size_t at = StackRrcUser::kSysInfoOffset + 1;
  const char* dissectors[] = {"lte_rrc.bcch_bch", "lte_rrc.bcch_dl_sch"};
  const std::vector<std::string> fields[] = {{"lte-rrc.dl_Bandwidth", "lte-rrc.phich_Duration"},
                                             {"lte-rrc.cellIdentity", "lte-rrc.trackingAreaCode", "lte-rrc.q_RxLevMin"}};
  const char* names[] = {"MIB", "SIB1"};
  for (int i = 0; i < 2 && at + 2 <= request.size(); ++i) {
    std::size_t n = octeon::loadBe16(&request[at]);
    if (at + 2 + n > request.size()) break;
    std::vector<std::uint8_t> pdu(request.begin() + static_cast<long>(at + 2), request.begin() + static_cast<long>(at + 2 + n));
    at += 2 + n;
    auto rows = enbtest::tsharkDissect(dissectors[i], {pdu}, fields[i]);
    if (!decodedClean(rows)) {
      fail(std::string("tshark decoding of the ") + names[i]);
      continue;
    }
    seen("tshark", std::string(names[i]) + " (" + std::to_string(n) + " bytes): " + decodedFields(fields[i], rows[0]),
         std::string("tshark ") + dissectors[i]);
  }
}

// What a remote subscriber of "Topic_L2_STATS" saw: one report a second.
void statisticsStory(std::vector<std::pair<Clock::time_point, std::string>> const& reports) {
  if (reports.size() < 2) {
    fail("layer-2 statistics once a second on Topic_L2_STATS");
    return;
  }
  double span = std::chrono::duration<double>(reports.back().first - reports.front().first).count();
  char pace[64];
  std::snprintf(pace, sizeof pace, "%.2f s apart on average", span / static_cast<double>(reports.size() - 1));
  L2Stats::RemoteL2StatsMessage* last =
      L2Stats::RemoteL2StatsMessage::deserialize(reports.back().second.data(), reports.back().second.size());
  L2Stats::_L2SingleUeStats const* ues = last ? last->getL2UeStats() : nullptr;
  if (ues == nullptr || ues[0].ueIdx == L2Stats::kEndOfList) {
    fail("a UE in the layer-2 statistics");
  } else {
    seen("stats", std::to_string(reports.size()) + " reports, " + pace + "; UE slot " + std::to_string(ues[0].ueIdx) +
                      " C-RNTI " + std::to_string(ues[0].crnti) + " (the firmware model's statistics UE, no UE of "
                      "the story), DL/UL throughput " + std::to_string(ues[0].dlThroughput) + "/" +
                      std::to_string(ues[0].ulThroughput) + " bit/s, BLER " + percentOfMillionths(ues[0].dlBler) +
                      "/" + percentOfMillionths(ues[0].ulBler) + " (" + std::to_string(ues[0].dlBler) + "/" +
                      std::to_string(ues[0].ulBler) + " millionths, from " + last->getOriginator() + ")",
         "NATS Topic_L2_STATS." + std::string(kInstance) + ", decoded");
  }
  GBL::RemoteMessage::destroyMessage(last);
}

// The radio board's service: once cellcore has run the radio start script, radioctl runs on
// the simulated radio board of the cell's band (AD9361 model, EEPROM with its calibration),
// configured with the cell's RF as the datastore holds it; rfclient asks it a few commands
// and each reply is what came back on the service's socket.
struct BandPlan {
  int band;
  const char* duplex;      // "FDD" / "TDD"
  double dlLowMHz;         // F_DL_low
  int dlOffset;            // N_Offs-DL
  double ulLowMHz;
  int ulOffset;            // N_Offs-UL
  int ulEarfcnShift;       // UL EARFCN - DL EARFCN of the paired carrier (0 for TDD)
  const char* board;       // the simulated board calibrated for it (radio/sim/boards)
};
constexpr BandPlan kBands[] = {
    {3, "FDD", 1805.0, 1200, 1710.0, 19200, 18000, "band3-fdd20.txt"},
    {40, "TDD", 2300.0, 38650, 2300.0, 38650, 0, "band40.txt"},
};

// The number in "band-3" (0 when there is none).
int bandNumber(std::string const& indicator) {
  std::size_t dash = indicator.rfind('-');
  return dash == std::string::npos ? 0 : std::atoi(indicator.c_str() + dash + 1);
}

// Resource blocks of a downlink bandwidth -> MHz (0 for an unknown count).
double bandwidthMHz(int resourceBlocks) {
  switch (resourceBlocks) {
    case 6: return 1.4;
    case 15: return 3;
    case 25: return 5;
    case 50: return 10;
    case 75: return 15;
    case 100: return 20;
    default: return 0;
  }
}

std::string mhz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g MHz", value);
  return text;
}

// The receive levels of rfclient 12's reply ("RSSI:-99.40,-99.70") with their unit, as
// " (Rx1 -99.40 dBm, Rx2 -99.70 dBm)"; "" for any other reply.
std::string rssiText(std::string const& reply) {
  const std::string key = "RSSI:";
  const std::size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  std::string values = reply.substr(at + key.size());
  values = values.substr(0, values.find_first_of("\r\n"));
  const std::size_t comma = values.find(',');
  if (comma == std::string::npos) return " (Rx1 " + values + " dBm)";
  return " (Rx1 " + values.substr(0, comma) + " dBm, Rx2 " + values.substr(comma + 1) + " dBm)";
}

// What a radio engineer checks first: the reference-signal power per resource element over
// the whole carrier (12 subcarriers a resource block) against the transmit power the board
// says it can give (rfclient 11). radioctl bounds the power by its calibration only, so the
// demo says which side of the board's figure the cell's configuration is.
void transmitPowerCheck(std::string const& perElement, int blocks, std::string const& capabilityText) {
  char* end = nullptr;
  const double rs = std::strtod(perElement.c_str(), &end);
  const double capability = std::strtod(capabilityText.c_str(), nullptr);
  if (end == perElement.c_str() || capabilityText.find("dBm") == std::string::npos || blocks <= 0) {
    fail("the reference-signal power against the board's transmission power capability");
    return;
  }
  const int elements = 12 * blocks;
  const double total = rs + 10.0 * std::log10(static_cast<double>(elements));
  char text[320];
  std::snprintf(text, sizeof text,
                "reference-signal power %s dBm per resource element is %+.1f dBm over %d RBs (%d resource "
                "elements), %s the board's transmission power capability of %.0f dBm",
                perElement.c_str(), total, blocks, elements, total <= capability ? "within" : "ABOVE", capability);
  seen("radio", std::string(text) + (total <= capability ? "" : ": the cell's configuration asks more than the board gives"),
       "the cell's rf in the datastore; rfclient 11's reply");
}

void radioStory(enbtest::TempRoot& root) {
  auto rf = datastoreObject("/enb/cu-cell-list/cell[local-cell-id='1']/rf");
  const int band = bandNumber(rf["frequency-band-indicator"]);
  const int dlEarfcn = std::atoi(rf["downlink-earfcn"].c_str());
  const int blocks = std::atoi(rf["downlink-bandwidth"].c_str());
  const BandPlan* plan = nullptr;
  for (auto const& p : kBands) plan = p.band == band ? &p : plan;
  if (plan == nullptr || bandwidthMHz(blocks) == 0 || dlEarfcn == 0) {
    fail("a radio board for the cell's rf (band '" + rf["frequency-band-indicator"] + "', EARFCN '" +
         rf["downlink-earfcn"] + "', bandwidth '" + rf["downlink-bandwidth"] + "')");
    return;
  }
  const int ulEarfcn = dlEarfcn + plan->ulEarfcnShift;
  seen("datastore", "cell 1 rf: " + rf["frequency-band-indicator"] + ", " + rf["duplex-mode"] + ", downlink-earfcn " +
                        std::to_string(dlEarfcn) + " (" + mhz(plan->dlLowMHz + 0.1 * (dlEarfcn - plan->dlOffset)) +
                        "), downlink-bandwidth " + std::to_string(blocks) + " RBs (" + mhz(bandwidthMHz(blocks)) +
                        "), reference-signal-power " + rf["reference-signal-power"] + " dBm",
       "datastore .../cell[local-cell-id='1']/rf");
  // The radio service's own root: its socket, configuration file, tools and logs.
  const std::string home = root.pathOf("/radio");
  for (const char* dir : {"/tmp", "/tmpfs", "/var/log", "/etc", "/usr/bin", "/bin"}) root.makeDir(std::string("/radio") + dir);
  root.writeScript("/radio/usr/bin/oct-linux-memory", "echo \"$@\" >> '" + home + "/memory-writes'\n");
  root.writeScript("/radio/bin/mknod", "exit 0\n");
  root.writeFile("/radio/etc/startup.cfg", "a b c d 7\n");
  const std::string config = "band=" + std::to_string(band) + "\nbandwidth=" + mhz(bandwidthMHz(blocks)).substr(0, 2) +
                             "\nduplexmode=" + plan->duplex + "\ndlearfcn=" + std::to_string(dlEarfcn) +
                             "\nulearfcn=" + std::to_string(ulEarfcn) + "\nsyncby=gps\nepaidx=2\nrspower=" +
                             rf["reference-signal-power"] + "\nrxgain=35\ntxoffsetshift=0\nrxoffsetshift=0\n";
  root.writeFile("/radio/tmpfs/TVX_RF_CONFIG.txt", config);
  root.writeFile("/radio/setup", "board=" + std::string(ENB_RADIO_BOARD_DIR) + "/" + plan->board + "\noutput=" + home +
                                     "/radioctl.out\ntrace=" + home + "/trace\ndac=" + home + "/dac\nsyslog=" + home +
                                     "/syslog\n");
  // The radio service maps an arena for its register bus: one of the demo's own, removed when
  // the step ends (the default name is shared by every program and would be left behind).
  struct ArenaName {
    std::string name;
    ~ArenaName() { shm_unlink(name.c_str()); }
  } const radioArena{"/enb-demo-radio-" + std::to_string(::getpid())};
  Child radioctl(ENB_RADIOCTL_PROGRAM, {home + "/setup"}, home + "/radioctl.log",
                 {{"ENB_ROOT", home}, {"OCTEON_ARENA", radioArena.name}}, Child::Input::kNone);
  if (!waitFor([&] { return root.exists("/radio/tmp/RF_msg_center"); }, 10s)) {
    fail("radioctl's socket on the simulated radio board");
    return;
  }
  sent("radio", "radioctl on the simulated board " + std::string(plan->board) + " (pid " + std::to_string(radioctl.pid()) +
                    "), TVX_RF_CONFIG from the cell's rf: band " + std::to_string(band) + ", " + plan->duplex + ", " +
                    mhz(bandwidthMHz(blocks)) + ", DL/UL EARFCN " + std::to_string(dlEarfcn) + "/" +
                    std::to_string(ulEarfcn),
       "file /tmpfs/TVX_RF_CONFIG.txt of the radio service");
  struct Ask {
    std::string args;
    std::string expect;  // what the reply must hold
    std::string meaning;  // what the request sets, with its unit ("" when the reply says it)
  };
  const Ask asks[] = {{"1 0 /tmpfs/TVX_RF_CONFIG.txt", "RF Init Success", ""},
                      {"2 " + std::to_string(dlEarfcn), "Success", ""},
                      {"4 " + rf["reference-signal-power"], "Success",
                       "reference-signal power " + rf["reference-signal-power"] + " dBm per resource element"},
                      {"5 35", "Success", "Rx gain 35 dB"},
                      {"10", "Temperature", "baseband and RF board temperatures in degrees Celsius"},
                      {"11", "frequency bands supported: " + std::to_string(band), ""},
                      {"12", "RSSI:", ""}};
  std::string capability;  // the board's transmission power capability as rfclient 11 said it
  for (auto const& ask : asks) {
    int status = -1;
    std::string reply = enbtest::runShell("ENB_ROOT=" + enbtest::shellQuoted(home) + " OCTEON_ARENA=" + enbtest::shellQuoted(radioArena.name) + " " +
                                              enbtest::shellQuoted(ENB_RFCLIENT_PROGRAM) + " " + ask.args,
                                          &status);
    std::string oneLine;
    for (char c : reply) oneLine += c == '\n' ? std::string("; ") : std::string(1, c);
    while (!oneLine.empty() && (oneLine.back() == ' ' || oneLine.back() == ';')) oneLine.pop_back();
    while (!oneLine.empty() && oneLine.front() == ' ') oneLine.erase(0, 1);
    if (status != 0 || reply.find(ask.expect) == std::string::npos) {
      fail("rfclient " + ask.args + ": '" + oneLine + "' (wanted '" + ask.expect + "')");
      continue;
    }
    const std::string meaning = !ask.meaning.empty() ? " (" + ask.meaning + ")" : rssiText(reply);
    seen("radio", "rfclient " + ask.args + meaning + " -> " + oneLine, "reply on the RF message socket");
    const std::string key = "transmission power capability: ";
    if (reply.find(key) != std::string::npos) capability = reply.substr(reply.find(key) + key.size());
  }
  transmitPowerCheck(rf["reference-signal-power"], blocks, capability);
  const std::string trace = readAll(home + "/trace");
  std::size_t writes = 0;
  for (std::size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
    writes += trace[at] == 'W';
    if (trace.find('\n', at) == std::string::npos) break;
  }
  seen("radio", std::to_string(writes) + " register writes to the AD9361 model", "file of the chip's register trace");
  radioctl.stop(SIGTERM, 5s);
}

// The board console's lines holding `text`.
std::vector<std::string> consoleLines(std::string const& log, std::string const& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = log.find(text, at)) != std::string::npos) {
    std::size_t begin = log.rfind('\n', at);
    std::size_t end = log.find('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    out.push_back(log.substr(begin, (end == std::string::npos ? log.size() : end) - begin));
    at = end == std::string::npos ? log.size() : end;
  }
  return out;
}

// --stay: after the story the cell is left running for the operator's tools, and the one
// command line that reaches each is printed: dsquery on the datastore, dpshell on the command
// channel of a simulated data-plane process (cliserver, in cellcore's arena: no program of
// this machine's cell registers commands), a NETCONF client on mgmtagent, and clocktrim on the
// radio service's socket and the oscillator model (in time 100 times faster). Ctrl-C ends it;
// what it started here is stopped, its arena and semaphore removed.
void liveCell(enbtest::TempRoot& root, std::vector<std::pair<std::string, std::string>> const& env,
              std::string const& arena) {
  std::vector<std::unique_ptr<Child>> running;
  // NETCONF.
  int port = 0;
  std::unique_ptr<Child> agent = startAgent(root, env, port);
  if (!agent) return;
  running.push_back(std::move(agent));
  // dpshell's settings and its configuration-mode password, and a process that registers a
  // command in the arena's "cli_mem".
  const std::string semaphore = "/enb-demo-dpshell-" + std::to_string(::getpid());
  struct Unlink {
    std::string semaphore, arena;
    ~Unlink() {
      ::sem_unlink(semaphore.c_str());
      ::shm_unlink(arena.c_str());
    }
  } const unlink{semaphore, "/enb-demo-radio-live-" + std::to_string(::getpid())};
  crypt_data data{};
  const char* hash = crypt_r("demo-pass", "$6$enbdemo$", &data);
  root.makeDir("/tmp");
  root.writeFile("/etc/dpshell.conf", "semaphore=" + semaphore + "\n");
  root.writeFile("/etc/dpshell.passwd", std::string(hash != nullptr ? hash : "*") + "\n", 0600);
  const std::string cliLog = root.pathOf("/var/log/cliserver.log");
  running.push_back(std::make_unique<Child>(ENB_CLISERVER_PROGRAM,
                                            std::vector<std::string>{"--log", cliLog, "show:a command of the simulated "
                                                                                      "data-plane process"},
                                            root.pathOf("/var/log/cliserver.out"), env, Child::Input::kNone));
  if (!waitFor([&] { return readAll(cliLog).find("READY") != std::string::npos; }, 10s)) {
    fail("cliserver serving its command in cli_mem");
    return;
  }
  // The radio service again on its simulated board (the radio step stopped it), prepared as
  // the radio start script does, and the oscillator model its DAC tunes.
  const std::string home = root.pathOf("/radio");
  root.remove("/radio/tmp/RF_msg_center");
  running.push_back(std::make_unique<Child>(ENB_RADIOCTL_PROGRAM, std::vector<std::string>{home + "/setup"},
                                            home + "/radioctl-live.log",
                                            std::vector<std::pair<std::string, std::string>>{
                                                {"ENB_ROOT", home}, {"OCTEON_ARENA", unlink.arena}},
                                            Child::Input::kNone));
  std::string init;
  waitFor([&] {
    if (!root.exists("/radio/tmp/RF_msg_center")) return false;
    int status = -1;
    init = enbtest::runShell("ENB_ROOT=" + enbtest::shellQuoted(home) + " OCTEON_ARENA=" +
                                 enbtest::shellQuoted(unlink.arena) + " " + enbtest::shellQuoted(ENB_RFCLIENT_PROGRAM) +
                                 " 1 0 /tmpfs/TVX_RF_CONFIG.txt",
                             &status);
    return status == 0 && init.find("RF Init Success") != std::string::npos;
  }, 15s);
  const std::string config = readAll(home + "/tmpfs/TVX_RF_CONFIG.txt");
  const std::size_t dacAt = config.find("dacoffset=");
  if (init.find("RF Init Success") == std::string::npos || dacAt == std::string::npos) {
    fail("the radio service prepared for clocktrim ('" + init + "')");
    return;
  }
  Sim::OscillatorState oscillator;
  oscillator.params.centreDac = std::atoi(config.c_str() + dacAt + 10);
  oscillator.params.offsetPpm = 0.1;
  oscillator.params.noiseTicks = 0.3;
  oscillator.start = Sim::wallSeconds();
  oscillator.scale = 100;
  const std::string statePath = home + "/oscillator.state";
  if (!Sim::saveOscillatorState(statePath, oscillator) ||
      !root.writeScript("/radio/usr/bin/oct-linux-csr", "exec " + enbtest::shellQuoted(ENB_CSR_STUB) + " \"$@\"\n")) {
    fail("the oscillator model for clocktrim");
    return;
  }

  using enbtest::shellQuoted;
  const std::string ns = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
  struct Tool {
    std::string what;
    std::string command;
  } const tools[] = {
      {"dsquery, on the datastore (the cells' id and tracking area code)",
       "echo 'SELECT local-cell-id tracking-area-code FROM /enb/cu-cell-list/cell' | BOOTSTRAP_FILENAME=" +
           shellQuoted(root.pathOf("/mnt/common/bootstrap.txt")) + " " + shellQuoted(ENB_DSQUERY_PROGRAM)},
      {"dpshell, on the command channel of a simulated data-plane process (try help, show, quit; configuration "
       "mode: the line zitnfQywmMasid, the default mode word that mode_word= in $ENB_ROOT/etc/dpshell.conf sets, "
       "then user root, password demo-pass)",
       "ENB_ROOT=" + shellQuoted(root.path()) + " OCTEON_ARENA=" + shellQuoted(arena) + " " +
           shellQuoted(ENB_DPSHELL_PROGRAM)},
      {"NETCONF, mgmtagent on 127.0.0.1:" + std::to_string(port) +
           " (user operator, password demo-pass; here the tests' ncclient client reading the timers)",
       "/usr/bin/python3 " + shellQuoted(ENB_NC_CLIENT) + " 127.0.0.1 " + std::to_string(port) + " operator demo-pass " +
           shellQuoted("[{\"op\":\"get-config\",\"filter\":\"<enb-internal xmlns=\\\"" + ns +
                       "\\\"><timers/></enb-internal>\"}]")},
      {"clocktrim, on the radio service's socket and the oscillator model, 100 times faster than real time (Ctrl-C "
       "ends it)",
       "ENB_ROOT=" + shellQuoted(home) + " OSCILLATOR_STATE=" + shellQuoted(statePath) + " OSCILLATOR_DAC_FILE=" +
           shellQuoted(home + "/dac") + " OSCILLATOR_CLOCKSPEED=61440 CLOCKTRIM_TIME_SCALE=100 " +
           shellQuoted(ENB_CLOCKTRIM_PROGRAM)},
  };
  printLine("live", "the cell stays up; each tool is reached by the command line under it, from any folder:");
  {
    std::lock_guard<std::mutex> lock(printLock);
    for (auto const& tool : tools) std::printf("  %s:\n    %s\n", tool.what.c_str(), tool.command.c_str());
    std::fflush(stdout);
  }
  printLine("live", "Ctrl-C stops the cell, its peers and the servers and removes " + root.path());
  while (!interrupted) std::this_thread::sleep_for(100ms);
  for (auto& child : running) child->stop(SIGTERM, 5s);
}

constexpr const char* kDemoUsage =
    "usage: enb_demo [--short] [--stop-at-missing] [--silent-firmware] [--stay]\n"
    "  --short            the same story with shorter pauses\n"
    "  --stop-at-missing  end the story at its first missing step\n"
    "  --silent-firmware  l2phy_sim takes and posts nothing\n"
    "  --stay             then leave the cell running for the tools, each one's command line printed,\n"
    "                     until Ctrl-C\n";

int main(int argc, char** argv) {
  bool shortMode = false;
  bool silentFirmware = false;  // --silent-firmware: l2phy_sim takes nothing and posts nothing
  bool stay = false;            // --stay: the cell left running for the tools until Ctrl-C
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--short") {
      shortMode = true;
    } else if (word == "--silent-firmware") {
      silentFirmware = true;
    } else if (word == "--stop-at-missing") {
      stopAtMissing = true;
    } else if (word == "--stay") {
      stay = true;
    } else {
      std::fprintf(stderr, "enb_demo: unknown word \"%s\"\n%s", argv[i], kDemoUsage);
      return 2;
    }
  }
  auto scale = [shortMode](int ms) { return std::chrono::milliseconds(shortMode ? ms / 2 : ms); };
  signal(SIGINT, onInterrupt);
  signal(SIGTERM, onInterrupt);
  // The codec's example values (the target cell's HandoverCommand) are read from the tree.
  ::setenv("ENB_SOURCE_DIR", ENB_SOURCE_DIR, 0);
  std::printf("eNodeB demo: cellcore with its simulated peers%s; each line says where it was seen or sent\n",
              shortMode ? " (short)" : "");

  enbtest::TempRoot root;
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  if (!root.ok() || !redis.start() || !nats.start()) {
    std::fprintf(stderr, "demo: could not start the servers: %s %s\n", redis.lastError().c_str(),
                 nats.lastError().c_str());
    return 1;
  }
  seen("servers", "redis-server " + redis.host() + ":" + std::to_string(redis.port()) + ", nats-server " + nats.host() +
                      ":" + std::to_string(nats.port()) + " (private folders)",
       "each answered INFO on its port");

  // The target files under the temporary root.
  std::string bootstrap = "redis.hostname: 127.0.0.1\nredis.port: " + std::to_string(redis.port()) +
                          "\nredis.db: 0\ninstance.filter: " + kInstance + "\n";
  root.writeFile("/mnt/common/bootstrap.txt", bootstrap);
  root.writeFile("/etc/zlog_syslog.conf", "[formats]\nplain = \"%m%n\"\n[rules]\nuser.* \"" +
                                              root.pathOf("/var/log/cellcore.log") + "\"; plain\n");
  root.makeDir("/var/log");
  for (const char* led : {"user", "lte", "sync"}) root.writeFile(std::string("/sys/class/leds/") + led + "-led/brightness", "");
  root.writeRecordingScript("/tmpfs/start-radio.sh", 0);
  root.writeRecordingScript("/sbin/reboot", 0);
  root.makeDir("/dev");
  // The kernel's UUID source, read through the root prefix.
  root.makeDir("/proc/sys/kernel/random");
  if (::symlink("/proc/sys/kernel/random/uuid", root.pathOf("/proc/sys/kernel/random/uuid").c_str()) != 0) {
    std::fprintf(stderr, "demo: cannot link the UUID source\n");
  }
  // The board's DSP images and CAZAC tables, as its boot image would carry them.
  std::string dspError;
  if (!Sim::writeLocalDspFiles(root.path(), Sim::LocalDspFiles{}, dspError)) {
    std::fprintf(stderr, "demo: %s\n", dspError.c_str());
    return 1;
  }
  std::string eeprom = simfix::q300EepromImage("HX47", 7, "ORV0000DEMO0001");
  root.writeFile("/var/lib/eeprom.bin", eeprom);
  ::setenv("BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt").c_str(), 1);

  // The broker's accounts: cellcore and mgmtagent log in as their own users with the password
  // from their root-only files; the datastore holds the URL without credentials; the remote
  // controllers and the watchers below are the broker's "controller" user.
  for (const char* user : {"cellcore", "mgmtagent"}) {
    root.writeFile(std::string("/etc/enb/broker/") + user + ".password", nats.password(user) + "\n", 0600);
  }
  const std::string controllerUrl = nats.urlFor("controller");
  {
    SimCtrl::ControllerLink stranger;
    if (stranger.connect(nats.plainUrl(), kInstance)) fail("the broker let a client without credentials in");
    seen("broker", "one user per component (cellcore, mgmtagent, controller) with its subjects; a client without "
                   "credentials is refused",
         "nats-server's answer to a CONNECT without credentials");
  }
  simfix::CellFixture cell;
  cell.instance = kInstance;
  cell.natsUrl = nats.plainUrl();
  std::string error;
  if (!simfix::loadDefaultCell(cell, error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  // The cells' full configuration (system information, PHY, RACH ...) and the bearers' (SRB1,
  // SRB2, QCI 1 to 9): what a cell setup and a UE's connection read.
  if (!dsfixture::loadDefaultCellsAndUeConfig(kInstance, &error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  {
    auto platform = datastoreObject("/enb-internal/platform");
    auto state = datastoreObject("/enb/cu-cell-list/cell[local-cell-id='1']/oam-state-management");
    auto rf = datastoreObject("/enb/cu-cell-list/cell[local-cell-id='1']/rf");
    auto pps = datastoreObject("/enb/one-pps");
    seen("datastore", "default cell 1: platform-type " + platform["platform-type"] + ", duplex-mode " + rf["duplex-mode"] +
                          ", admin-state " + state["admin-state"] + ", op-state " + state["op-state"] +
                          ", good-one-pps-required " + pps["good-one-pps-required"],
         "datastore, read back after the fixture");
  }
  // What the relay reads besides: the interface of its sockets and the UEs' EGTP configuration.
  if (!dsfixture::storeObjects({{"/enb-internal", {{"socket-interface", "lo"}}},
                                {"/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbAm']",
                                 {{"egtp-config-type", "drbAm"}, {"delivery-order", "1"}}},
                                {"/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbUm']",
                                 {{"egtp-config-type", "drbUm"}, {"delivery-order", "0"}}},
                                // The hand-over's stored SDUs wait for their confirm however long a
                                // step of the story takes: with a discard timer a slow machine lets
                                // them go by the clock before they are forwarded (as eNB 2 has it).
                                {"/enb/bearer-configs/drb-qci-9/pdcp-config", {{"discard-timer", "infinity"}}}},
                               kInstance, &error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  demo::TracePeers tracePeers;
  if (!demo::storeTraceSettings(kInstance, tracePeers, error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }

  Sim::GnssModel gnss(Sim::GnssModel::Protocol::kTsip);
  if (!gnss.open(root.pathOf("/dev/ttyS1"))) {
    std::fprintf(stderr, "demo: %s\n", gnss.lastError().c_str());
    return 1;
  }
  gnss.setNoFix();
  gnss.start(500);
  sent("gnss", "TSIP receiver model: no fix yet", "pty " + gnss.slaveName() + ", the board's /dev/ttyS1");

  std::string arena = "/enb-demo-" + std::to_string(::getpid());
  std::vector<std::pair<std::string, std::string>> env = {
      {"ENB_ROOT", root.path()},
      {"BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt")},
      {"ZLOG_CONF_PATH", root.pathOf("/etc/zlog_syslog.conf")},
      {"OCTEON_ARENA", arena},
      {"OCTEON_ARENA_SIZE", "1073741824"},
      {"ENB_RT_CLAMP", "1"},
      {"LEFTIP", "127.0.0.1"},
      {"ENB_SIM_EEPROM_IMAGE", root.pathOf("/var/lib/eeprom.bin")}};
  // The firmware on cellcore's arena; the UEs' signalling bearers run over upcore's queues,
  // every SRB PDU core 2 carries written for tshark.
  pdcptshark::Capture srbCapture;
  Child l2phy(ENB_L2PHY_PROGRAM, {"--create", "--core2", "--pdcp-pcap", srbCapture.pcap()},
              root.pathOf("/var/log/l2phy_sim.log"), env, Child::Input::kCommandsWithAnswers);
  if (l2phy.command("attach 2000") != "ok") {
    fail("l2phy_sim attached to the arena");
  } else if (silentFirmware) {
    (void)l2phy.command("consume 0");  // the firmware takes nothing from cellcore and posts nothing
  } else if (l2phy.command("status 1 1") == "ok" && l2phy.command("send 0 7014") == "ok" &&
             l2phy.command("stats 1") == "ok" &&
             l2phy.command("statsue 3 " + std::to_string(kStatsUeCrnti) + " 250000 64000 0.25 0.125") == "ok") {
    // The firmware is up: its driver-ready indication waits in the ring until cellcore's link
    // runs; it keeps the statistics blocks (upcore answers its own word of them).
    sent("l2phy_sim", "pid " + std::to_string(l2phy.pid()) + ": rings made; DrvInitCompleteInd 0x7014 queued; "
                      "status answers {RF 1, modem 1}; statistics blocks kept with one UE of the firmware model's own "
                      "(slot 3, C-RNTI " + std::to_string(kStatsUeCrnti) + ", DL/UL 250000/64000 bit/s, no UE of the story)",
         "l2phy_sim 'attach', 'status 1 1', 'send 0 7014', 'stats 1', 'statsue', each answered ok");
  } else {
    fail("l2phy_sim's set-up commands");
  }

  Observed seenOnce;
  SimCtrl::ControllerLink beacons;
  beacons.onMessage([&seenOnce](SimCtrl::Received const& r) {
    Beacon::BeaconRemoteMessage* m = Beacon::BeaconRemoteMessage::deserialize(r.body.data(), r.body.size());
    Beacon::_beaconInfo info{};
    bool ok = m != nullptr && m->beaconInfo(info) == GBL::RESULT_SUCCESS;
    GBL::RemoteMessage::destroyMessage(m);
    if (!ok) return;
    std::lock_guard<std::mutex> lock(seenOnce.lock);
    if (seenOnce.beacons++ == 0) {
      seen("beacon", std::string("from ") + info.componentId + ": layer " +
                         std::to_string(static_cast<int>(info.serviceType) == 1 ? 2 : 0) + ", " + info.serviceInfo +
                         ", every " + std::to_string(info.interval) + " s",
           "NATS " + r.subject + ", decoded");
    }
  });
  if (!beacons.connect(controllerUrl, "") || !beacons.listen(Beacon::kBeaconTopic, true)) fail("beacon subscription");

  SimCtrl::EnvironmentController controller;
  if (!controller.connect(controllerUrl, kInstance)) fail("environment controller: " + controller.lastError());
  controller.link().onMessage([&seenOnce](SimCtrl::Received const& r) {
    SimCtrl::EnvironmentReport report = SimCtrl::EnvironmentController::decode(r);
    seen("controller", report.text(), "NATS " + r.subject + ", decoded");
    std::lock_guard<std::mutex> lock(seenOnce.lock);
    seenOnce.reports.push_back(report);
  });

  // A remote subscriber of the layer-2 statistics.
  std::mutex statsLock;
  std::vector<std::pair<Clock::time_point, std::string>> statsReports;
  SimCtrl::ControllerLink statsWatcher;
  statsWatcher.onMessage([&](SimCtrl::Received const& r) {
    std::lock_guard<std::mutex> lock(statsLock);
    if (statsReports.empty()) seen("stats", "first layer-2 statistics report", "NATS " + r.subject);
    statsReports.emplace_back(Clock::now(), r.body);
  });
  if (!statsWatcher.connect(controllerUrl, kInstance) || !statsWatcher.listen(L2Stats::RemoteL2StatsMessage::getL2StatsTopic())) {
    fail("statistics subscription");
  }

  Child cellcore(ENB_CELLCORE_PROGRAM, {}, root.pathOf("/var/log/cellcore.out"), env, Child::Input::kNone);
  // upcore's own GTP-U address and port (its boot environment's "gtpip" and "gtpport": a port
  // free on the machine, the SGW models' too) and small pools.
  const std::uint32_t gtpAddress = upcoretest::testAddress(1);
  root.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(gtpAddress));
  std::vector<std::pair<std::string, std::string>> upcoreEnv = env;
  upcoreEnv.push_back({"UPCORE_SMALL_POOLS", "1"});
  std::unique_ptr<Child> upcore;
  sent("cellcore", "cellcore_board started, the real program on the simulated Q300 board (pid " +
                       std::to_string(cellcore.pid()) + ")",
       "fork and exec");

  // LEDs and datastore, polled.
  std::atomic<bool> polling{true};
  std::string lastPps;
  std::thread poller([&] {
    while (polling) {
      std::string leds;
      for (const char* led : {"user", "lte", "sync"}) {
        leds += std::string(leds.empty() ? "" : " ") + led + "=" +
                ledPattern(readAll(root.pathOf(std::string("/sys/class/leds/") + led + "-led/brightness")));
      }
      {
        std::lock_guard<std::mutex> lock(seenOnce.lock);
        if (leds != seenOnce.leds) {
          seenOnce.leds = leds;
          seen("leds", leds, "files /sys/class/leds/*-led/brightness, last two writes");
        }
      }
      auto gnssState = datastoreObject("/enb-internal/gnss-internal");
      std::string pps = gnssState.count("pps-state") ? gnssState["pps-state"] : "";
      if (pps != lastPps) {
        lastPps = pps;
        auto position = datastoreObject("/enb/gnss");
        if (pps.empty() || position.count("status") == 0) {
          seen("datastore", pps.empty() ? "no PPS state stored yet" : "pps-state " + pps + ", no location yet",
               "datastore /enb-internal/gnss-internal, /enb/gnss");
        } else {
          seen("datastore", "pps-state " + pps + ", location " + position["status"] + " (" + position["latitude"] + ", " +
                                position["longitude"] + " micro-degrees, " + position["altitude"] + " m)",
               "datastore /enb-internal/gnss-internal, /enb/gnss");
        }
      }
      std::this_thread::sleep_for(200ms);
    }
  });

  auto sawReport = [&seenOnce](SimCtrl::EnvironmentReport::Kind kind, bool ready) {
    return [&seenOnce, kind, ready] {
      std::lock_guard<std::mutex> lock(seenOnce.lock);
      for (auto const& r : seenOnce.reports) {
        if (r.kind == kind && (kind != SimCtrl::EnvironmentReport::kState || r.ready == ready)) return true;
      }
      return false;
    };
  };
  auto reportCount = [&seenOnce] {
    std::lock_guard<std::mutex> lock(seenOnce.lock);
    return seenOnce.reports.size();
  };
  auto ledsShow = [&seenOnce](std::string const& text) {
    return [&seenOnce, text] {
      std::lock_guard<std::mutex> lock(seenOnce.lock);
      return seenOnce.leds.find(text) != std::string::npos;
    };
  };
  const std::string cellcoreLog = root.pathOf("/var/log/cellcore.log");
  auto logHolds = [&](std::string const& text) {
    return [&cellcoreLog, text] { return readAll(cellcoreLog).find(text) != std::string::npos; };
  };

  // The story.
  if (!waitFor([&seenOnce] { std::lock_guard<std::mutex> l(seenOnce.lock); return seenOnce.beacons > 0; }, 20s)) {
    fail("no beacon from cellcore (see " + cellcoreLog + ")");
  }
  do {  // the story; Ctrl-C (or a missing step with --stop-at-missing) leaves it at the next step
    if (!goingOn()) break;
    controller.start(9);
    sent("controller", "start request (channel 9)", "NATS");
    if (!waitFor(sawReport(SimCtrl::EnvironmentReport::kStartResponse, false), 10s)) fail("start response");
    if (!goingOn()) break;
    const std::string statusReqs = l2phy.command("count 2001");
    if (waitFor(logHolds(e2etest::kStackUpLine), 10s) && statusReqs.compare(0, 3, "ok ") == 0 &&
        statusReqs != "ok 0") {
      seen("l2phy_sim", "took " + statusReqs.substr(3) + " StatusReq 0x2001 from cellcore, each answered StatusCnf 0x2002",
           "l2phy_sim's record 'count 2001'");
      seen("cellcore", "stack up: '" + std::string(e2etest::kStackUpLine) + "'", "file /var/log/cellcore.log");
    } else {
      fail("stack up (readiness handshake with l2phy_sim)");
    }
    if (!goingOn()) break;
    // upcore on the rings and arena the stack start laid out: the user plane of this cellcore.
    upcore = std::make_unique<Child>(ENB_UPCORE_PROGRAM, std::vector<std::string>{}, root.pathOf("/var/log/upcore.log"),
                                     upcoreEnv, Child::Input::kNone);
    sent("upcore", "started on cellcore's arena and rings (pid " + std::to_string(upcore->pid()) + ")", "fork and exec");
    if (waitFor([&l2phy] { return l2phy.command("core2") == "ok"; }, 20s)) {
      seen("l2phy_sim", "upcore's pools and queue blocks found: the UEs' signalling bearers run through upcore",
           "l2phy_sim 'core2'");
    } else {
      fail("upcore's queue blocks in the arena");
    }
    if (!goingOn()) break;
    const std::string consolePath = root.pathOf("/var/log/board-console.log");
    const std::string crcOk = "CRC_Result = 0, Return Result = 0";
    if (waitFor([&] { return readAll(consolePath).find(crcOk) != std::string::npos; }, 15s)) {
      // One download carries the three DSPs' images; each image goes to the DSP's
      // instruction memory (IMEM) once.
      const std::string console = readAll(consolePath);
      const auto lines = consoleLines(console, crcOk);
      const auto images = consoleLines(console, "Loading Image to IMEM Complete!!");
      seen("board", std::to_string(images.size()) + " DSP images loaded in " + std::to_string(lines.size()) +
                        " download(s), confirmed: '" + lines.back() + "'",
           "file /var/log/board-console.log");
    } else {
      fail("DSP download on the simulated board");
    }
    if (waitFor([&gnss] { return !gnss.received().empty(); }, 5s)) {
      const auto bytes = gnss.received();
      const bool utcMode = bytes.size() >= 4 && bytes[0] == 0x10 && bytes[1] == 0x8E && bytes[2] == 0xA2;
      seen("gnss", "cellcore sent " + hexBytes(bytes) +
                       (utcMode ? " (TSIP 8E-A2, timing mode " + std::to_string(bytes[3]) + ")" : " (not 8E-A2)"),
           "the receiver's pty");
      if (!utcMode) fail("the UTC timing-mode command 8E-A2");
    } else {
      fail("UTC-mode command to the receiver");
    }
    if (waitFor([&root] { return root.exists("/var/lib/board-clock"); }, 5s)) {
      std::time_t set = std::atoll(readAll(root.pathOf("/var/lib/board-clock")).c_str());
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&set));
      seen("clock", std::string("the board clock set to ") + text, "file /var/lib/board-clock");
    } else {
      fail("clock set from the receiver");
    }
    if (!waitFor(ledsShow("user=on"), 12s)) fail("LED patterns");
    pause(scale(2000));
    if (!goingOn()) break;
    const double latitude = 47.285226, longitude = 8.565265, altitude = 499.6;
    gnss.setFix(latitude, longitude, altitude);
    char fixText[96];
    std::snprintf(fixText, sizeof fixText, "fix at %.6f N %.6f E, %.1f m", latitude, longitude, altitude);
    sent("gnss", std::string("TSIP receiver model: ") + fixText + "; PPS good", "pty " + gnss.slaveName());
    if (!waitFor(sawReport(SimCtrl::EnvironmentReport::kState, true), 10s)) fail("ready for broadcast");
    if (!waitFor(ledsShow("sync=on"), 12s)) fail("sync LED on");
    if (!goingOn()) break;
    controller.configureRadio(9);
    sent("controller", "configure-radio request (channel 9)", "NATS");
    if (waitFor([&root] { return root.exists("/tmpfs/start-radio.sh.calls"); }, 5s)) {
      seen("radio", "cellcore ran /tmpfs/start-radio.sh", "file /tmpfs/start-radio.sh.calls, its call record");
      radioStory(root);
    } else {
      fail("radio start script");
    }
    if (!goingOn()) break;
    cellOnAirStory(l2phy, controllerUrl);
    if (!waitFor(ledsShow("lte=on"), 12s)) fail("a steady LTE LED once the cell is on air");
    if (!goingOn()) break;
    demo::traceStory(tracePeers, [&l2phy](std::string const& line) { return l2phy.command(line); }, seen, fail);
    {
      std::lock_guard<std::mutex> lock(statsLock);
      statisticsStory(statsReports);
    }
    cqiStory(l2phy, controllerUrl);
    attachStory(l2phy, controllerUrl, srbCapture);
    pause(scale(2000));
    if (!goingOn()) break;
    std::size_t before = reportCount();
    gnss.setPpsGood(false);
    sent("gnss", "TSIP receiver model: PPS lost", "pty " + gnss.slaveName());
    if (!waitFor(sawReport(SimCtrl::EnvironmentReport::kState, false), 10s)) fail("not ready for broadcast");
    if (!waitFor(ledsShow("sync=blink"), 12s)) fail("sync LED blinking");
    if (!goingOn()) break;
    gnss.setPpsGood(true);
    sent("gnss", "TSIP receiver model: PPS good again", "pty " + gnss.slaveName());
    waitFor([&] { return reportCount() > before + 1; }, 10s);
    pause(scale(2000));
    if (!goingOn()) break;
    netconfStory(root, env, controllerUrl);
    if (!goingOn()) break;
    relayStory(nats.url(), controllerUrl);
    if (!goingOn()) break;
    securityStory(l2phy, nats.url(), srbCapture);
    if (!goingOn()) break;
    handoverStory(l2phy, {redis.port(), nats.plainUrl(), nats.password("cellcore"), controllerUrl});
  } while (false);
  const bool stayed = stay && !interrupted;
  if (stayed) liveCell(root, env, arena);

  polling = false;
  poller.join();
  if (upcore) {
    // upcore runs until it is stopped: on SIGTERM it ends its tasks, releases what it holds, exits 0.
    const int upcoreStatus = upcore->stop(SIGTERM, 10s);
    if (upcoreStatus == 0) {
      seen("upcore", "stopped in order by SIGTERM (status 0)", "its exit status");
    } else {
      fail("clean shutdown of upcore (status " + std::to_string(upcoreStatus) + ")");
    }
  }
  int status = cellcore.stop(SIGTERM, 10s);
  if (status == 0) {
    seen("cellcore", "SIGTERM: exit status 0", "its exit status");
  } else if (!stopAtMissing || failures == 0) {
    fail("clean shutdown of cellcore (status " + std::to_string(status) + ")");
  }
  l2phy.send("quit");
  l2phy.stop(SIGTERM, 2s);
  gnss.stop();
  ::shm_unlink(arena.c_str());
  if (failures != 0 && !interrupted) {
    for (const char* log : {"/var/log/cellcore.out", "/var/log/cellcore.log", "/var/log/l2phy_sim.log"}) {
      std::string text = readAll(root.pathOf(log));
      std::size_t from = text.size() > 3000 ? text.rfind('\n', text.size() - 3000) : 0;
      std::printf("---- last lines of %s ----\n%s\n", log, text.substr(from == std::string::npos ? 0 : from).c_str());
    }
  }
  if (interrupted && !stayed) {
    printLine("demo", "interrupted: everything it started is stopped");
    return 130;
  }
  if (stayed) {
    printLine("demo", "stopped on Ctrl-C" + std::string(failures == 0 ? "" : " (the story had missing steps)") +
                          ": stopping the servers and removing the folder");
    return failures == 0 ? 0 : 1;
  }
  printLine("demo", failures == 0 ? "complete: every step seen; stopping the servers and removing the folder"
                                  : "finished with " + std::to_string(failures) + " missing step(s)");
  return failures == 0 ? 0 : 1;
}
