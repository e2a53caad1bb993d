// enb_demo: the base station's start, as `make demo` shows it.
//
// In a private temporary folder it starts redis-server and nats-server on free loopback
// ports, loads the default-cell fixture, starts the layer-2/PHY simulator, a GNSS receiver
// model on a pseudo-terminal and cellcore (on a simulated Q300 board, whose EEPROM is a
// device model) under a temporary ENB_ROOT, and lets the environment controller start the
// environment. It prints a timeline of what it sees from outside (beacons, controller
// reports, the datastore, the LED files, the radio start script, the cell going on air and
// the layer-2 statistics) and stops everything it
// started at the end or on Ctrl-C. Exit status 0 when every expected event was seen.
//
//   enb_demo [--short]      (--short: the same story with shorter waits, for CI)

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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
#include "tests/support/Tshark.h"
#include "platform/octeon/BigEndian.h"
#include "sim/devices/DspFiles.h"
#include "TraceStory.h"
#include "proxies/l2data.pb.h"
#include "proxies/rrcuserCellConfig.pb.h"
#include "framework/distributeddata/DataDistribution.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/controllers/UeControllers.h"
#include "sim/devices/GnssModel.h"
#include "sim/fixtures/DefaultCell.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kInstance = "enb-demo";
std::atomic<bool> interrupted{false};
Clock::time_point started = Clock::now();
std::mutex printLock;
int failures = 0;

void onInterrupt(int) { interrupted = true; }

void say(const char* who, std::string const& what) {
  std::lock_guard<std::mutex> lock(printLock);
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("[%6.1fs] %-11s %s\n", seconds, who, what.c_str());
  std::fflush(stdout);
}

void fail(std::string const& what) {
  if (interrupted) return;  // Ctrl-C: the story ends here, nothing is missing
  ++failures;
  say("MISSING", what);
}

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

// A child program with its output in a log file and, optionally, commands on its input.
class Child {
 public:
  Child(std::string const& program, std::vector<std::string> const& args, std::string const& log,
        std::vector<std::pair<std::string, std::string>> const& env, bool withInput) {
    int input[2] = {-1, -1};
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) return;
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
      if (withInput) ::dup2(input[0], 0);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    if (withInput) {
      ::close(input[0]);
      input_ = input[1];
    }
  }
  ~Child() {
    stop(SIGKILL, 1s);
    if (input_ >= 0) ::close(input_);
  }
  bool running() { return pid_ > 0 && status_ < 0 && !reap(false); }
  void send(std::string const& line) {
    if (input_ < 0) return;
    std::string text = line + "\n";
    ssize_t n = ::write(input_, text.data(), text.size());
    (void)n;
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
  int status() const { return status_; }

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
  int status_ = -1;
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
  auto& dd = DistributedData::DataDistributionInterface::get();
  char ns[37] = {};
  std::snprintf(ns, sizeof ns, "%s", kInstance);
  std::map<std::string, std::string> out;
  DistributedData::DDconnection* conn = dd.openConnection();
  GBL::KeyValueSet fields(8);
  if (dd.getObject(*conn, ns, path.c_str(), fields) == GBL::RESULT_SUCCESS) {
    for (std::uint64_t i = 0; i < fields.getSize(); ++i) out[fields.getKey(i)] = fields.getValue(i);
  }
  (void)dd.releaseConnection(conn);  // releasing never fails
  return out;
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

}  // namespace

// The user plane: upcore on an arena of its own with cellcore's rings, an SGW and core 2
// played by uplane_demo, which prints one line per step; each becomes a line of the story.
void userPlaneStory() {
  say("upcore", "user plane: one UE, downlink and uplink traffic, tshark's summary");
  std::string cmd = std::string(ENB_UPLANE_DEMO_PROGRAM) + " '" + ENB_UPCORE_PROGRAM + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    fail("user-plane step (uplane_demo did not start)");
    return;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say("upcore", text);
  }
  if (::pclose(p) != 0) fail("user-plane step (see the upcore lines above)");
}

// A step played by a program of its own (its own servers and rings), which prints one line
// per step beginning with "| "; each becomes a line of the story under `tag` (or under
// `other` for a line beginning with "|other| ").
void childStory(const char* tag, const char* program, const char* what) {
  std::FILE* p = ::popen((std::string(program) + " 2>&1").c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
    std::string text(line);
    std::size_t at = text.find("| ");
    if (at == std::string::npos) continue;  // the programs' own start-up lines
    const std::size_t open = text.rfind('|', at == 0 ? 0 : at - 1);
    const bool tagged = at > 0 && open != std::string::npos && open < at && text.find(' ', open) > at;
    const std::string lineTag = tagged ? text.substr(open + 1, at - open - 1) : std::string(tag);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(lineTag.c_str(), text.substr(at + 2));
  }
  if (p == nullptr || ::pclose(p) != 0) fail(std::string(what) + " (see the " + tag + " lines above)");
}

// The packet-switched relay: a data session control's tunnel requests through the relay to a
// user-plane stand-in and back (psrelay_demo, its own servers and rings); one line per request.
void relayStory() {
  say("relay", "GTP tunnels: set-up, handover, forwarding and release for three UEs");
  childStory("relay", ENB_PSRELAY_DEMO_PROGRAM, "relay step");
}

// NAS, access-stratum security, capability and handover of a UE after its attach
// (nas_security_demo: its own servers, rings, layer-2/PHY simulator with scripted UEs, and
// controllers).
void securityStory() {
  say("security", "a UE attaches; NAS both ways; security EEA2/EIA2 and its capability; NAS ciphered; handover "
                  "containers and a measurement-driven handover; a UE with another KeNB");
  childStory("security", ENB_NAS_SECURITY_DEMO_PROGRAM, "NAS and security step");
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
  say("l2phy_sim", "the firmware writes a CQI entry: UE slot 3, C-RNTI 77, wideband CQI 9, rank 2, sub-bands 1 2 3 4");
  l2phy.send("cqi 3 77 1 9 4 01020304");
  SimCtrl::Received message;
  L2DataPB::L2DataMessage parsed;
  if (!subscriber.next(message, 15s) || !parsed.ParseFromString(message.body) || parsed.cqireport().report_size() != 1) {
    fail("CQI report on Topic_L2_DATA");
    return;
  }
  const auto& r = parsed.cqireport().report(0);
  std::string subbands;
  for (unsigned v : r.cqilist()) subbands += " " + std::to_string(v);
  say("stats", "<- " + message.subject + " (" + std::to_string(message.body.size()) + " bytes) " +
                   L2DataPB::L2DataMessageType_e_Name(parsed.type()) + " from " + parsed.originator() + ": C-RNTI " +
                   std::to_string(r.crnti()) + ", wideband CQI " + std::to_string(r.widebandcqi()) + ", RI " +
                   std::to_string(r.ri()) + ", sub-bands" + subbands);
}

// A UE attaches, gets a data bearer and is released, with no hand in the loop: the data
// session and stack configuration controllers' rules (sim/controllers/UeControllers.h) answer
// what cellcore reports, a scripted UE in l2phy_sim answers what reaches it; the
// reconfiguration the UE received is decoded by tshark.
void attachStory(Child& l2phy, std::string const& l2phyLog, std::string const& natsUrl) {
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers(link);
  controllers.setBearerOnConnect(true);
  if (!link.connect(natsUrl, kInstance) || !controllers.start()) {
    fail("UE controllers: " + link.lastError());
    return;
  }
  auto got = [&controllers](const char* topic, std::size_t n) { return controllers.waitFor(topic, n, 10s); };
  say("controller", "UE rules on: accept every connection request, then give the UE SRB2 and a QCI 9 bearer");
  l2phy.send("ue add 17921 random 0102030405 mo-Data 2");
  l2phy.send("ue start 17921");
  say("ue", "C-RNTI 17921 -> RRCConnectionRequest {random value 0102030405, mo-Data} in message 3");
  DscRRCPB::RRConnReq request;
  StackCfgCtrlLowerPB::RrcConnSetupCmpl setup;
  if (!got("DSC_RRC_CONNECTION_REQUEST", 1) || !got("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", 1) ||
      !got("STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF", 1) || !got("STCK_CFG_CTRL_PDCP_SETUP_CNF", 1) ||
      !request.ParseFromString(controllers.reports("DSC_RRC_CONNECTION_REQUEST").at(0)) ||
      !setup.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").at(0))) {
    fail("attach (connection request, setup, setup complete, lower-layer confirms)");
    return;
  }
  say("controller", "<- DSC_RRC_CONNECTION_REQUEST {tempCrnti " + std::to_string(request.tempcrnti()) + ", cause " +
                        DscRRCPB::SessionEstablishmentCauseType_e_Name(request.cause()) +
                        "}; -> RLC/MAC/PHY setup, PDCP setup, RRCConnectionSetup");
  say("controller", "<- both setup confirms and RRCConnectionSetupComplete {UE index " + std::to_string(setup.ueidx()) +
                        ", NAS " + std::to_string(setup.nasmsg().len()) + " bytes}");
  StackCfgCtrlLowerPB::StackRrcUser_connReconfCmpl reconfigured;
  if (!got("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", 1) || !got("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 1) ||
      !got("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", 1) ||
      !reconfigured.ParseFromString(controllers.reports("STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE").at(0))) {
    fail("data bearer (reconfiguration and its confirms)");
    return;
  }
  say("controller", "-> RLC/MAC/PHY and PDCP reconfiguration (SRB2, bearer 5), RRCConnectionReconfiguration; "
                    "<- both confirms and RRCConnectionReconfigurationComplete {transaction " +
                        std::to_string(reconfigured.transactionid()) + "}");
  // The simulator's record of the PDCP data request: "ok 99 <UE, SRB, length, DL-DCCH>".
  l2phy.send("last 3014");
  std::string line;
  waitFor([&] {
    std::string text = readAll(l2phyLog);
    std::size_t at = text.rfind("ok 99 ");
    if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
    line = text.substr(at + 6, text.find('\n', at) - at - 6);
    return line.size() > 10;
  }, 5s);
  std::vector<std::uint8_t> pdu;
  for (std::size_t i = 10; i + 1 < line.size(); i += 2) {
    pdu.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
  }
  const std::vector<std::string> fields = {"lte-rrc.srb_Identity",  "lte-rrc.drb_Identity", "lte-rrc.eps_BearerIdentity",
                                           "lte-rrc.logicalChannelIdentity", "lte-rrc.discardTimer", "lte-rrc.priority",
                                           "lte-rrc.measId", "lte-rrc.carrierFreq", "lte-rrc.DedicatedInfoNAS"};
  std::vector<std::vector<std::string>> rows;
  if (!pdu.empty()) rows = enbtest::tsharkDissect("lte_rrc.dl_dcch", {pdu}, fields);
  if (rows.empty() || !rows[0][1].empty()) {
    fail("tshark decoding of the RRCConnectionReconfiguration");
  } else {
    std::string shown;
    for (std::size_t f = 0; f < fields.size(); ++f) shown += (f ? ", " : "") + fields[f].substr(8) + " " + rows[0][3 + f];
    say("tshark", "RRCConnectionReconfiguration (lte_rrc.dl_dcch, " + std::to_string(pdu.size()) + " bytes): " + shown);
  }
  if (!controllers.publishRelease(request.tempcrnti(), setup.ueidx()) ||
      !got("STCK_CFG_CTRL_RRC_CONNECTION_RELEASE_COMPLETE", 1) || !got("STCK_CFG_CTRL_RLC_MAC_PHY_RELEASE_CNF", 1) ||
      !got("STCK_CFG_CTRL_RRC_PDCP_RELEASE_CONFIRM", 1)) {
    fail("release (RRC, RLC/MAC/PHY and PDCP)");
    return;
  }
  say("controller", "-> RRCConnectionRelease, RLC/MAC/PHY and PDCP release; <- release complete and both confirms");
}

// The management station: mgmtagent serves NETCONF over SSH on a free loopback port (a host
// key and an operator account made for the demo); ncclient reads a container, edits it and
// reads it back. Returns false (after saying what is missing) when a step fails.
bool netconfStory(enbtest::TempRoot& root, std::vector<std::pair<std::string, std::string>> env) {
  std::string key = root.pathOf("/etc/netconf/hostkey");
  root.makeDir("/etc/netconf");
  struct crypt_data data {};
  const char* hash = crypt_r("demo-pass", "$6$enbdemo$", &data);
  if (hash == nullptr || std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + key).c_str()) != 0) {
    fail("NETCONF host key");
    return false;
  }
  root.writeFile("/etc/netconf/passwords", std::string("operator:") + hash + "\n");
  // A free loopback port: bound once by us, then given to mgmtagent.
  int port = 0;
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
  Child agent(ENB_MGMTAGENT_PROGRAM, {}, root.pathOf("/var/log/mgmtagent.out"), env, false);
  if (!waitFor([port] { return enbtest::portAcceptsConnections("127.0.0.1", port, 100); }, 30s)) {
    fail("mgmtagent listening");
    return false;
  }
  say("mgmtagent", "NETCONF over SSH on 127.0.0.1:" + std::to_string(port) + " (pid " + std::to_string(agent.pid()) + ")");
  const std::string ns = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
  const std::string timers = "<enb-internal xmlns=\\\"" + ns + "\\\"><timers/></enb-internal>";
  const std::string edit = "<config xmlns=\\\"urn:ietf:params:xml:ns:netconf:base:1.0\\\"><enb-internal xmlns=\\\"" +
                           ns + "\\\"><timers><guard-timeout-con>40</guard-timeout-con></timers></enb-internal></config>";
  root.writeFile("/tmp/netconf-steps.json", "[{\"op\":\"get-config\",\"filter\":\"" + timers +
                                                "\"},{\"op\":\"edit-config\",\"config\":\"" + edit +
                                                "\"},{\"op\":\"get-config\",\"filter\":\"" + timers + "\"}]");
  say("operator", "-> get-config /enb-internal/timers, edit-config guard-timeout-con=40, get-config again");
  std::string out;
  std::string command = std::string("/usr/bin/python3 ") + ENB_NC_CLIENT + " 127.0.0.1 " + std::to_string(port) +
                        " operator demo-pass @" + root.pathOf("/tmp/netconf-steps.json") + " 2>&1";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  std::size_t edited = out.find("<ok/>");
  std::size_t after = out.find("<guard-timeout-con>40</guard-timeout-con>", edited == std::string::npos ? 0 : edited);
  if (edited == std::string::npos || after == std::string::npos) {
    fail("NETCONF edit read back (" + out.substr(0, 300) + ")");
    return false;
  }
  say("mgmtagent", "<- ok; guard-timeout-con reads back 40; reconfiguration notice published for /enb-internal/timers");
  agent.stop(SIGTERM, 5s);
  return true;
}

// The cell on air: the cell configuration controller's CellSetupReq, its reports, the
// request the layer-2/PHY simulator took (0x3000) with its MIB and SIB1 decoded by tshark,
// and the layer-2 statistics cellcore publishes once a second since the stack came up.
void cellOnAirStory(Child& l2phy, std::string const& l2phyLog, std::string const& natsUrl) {
  SimCtrl::ControllerLink cellControl;
  if (!cellControl.connect(natsUrl, kInstance) || !cellControl.listen("CCC_RRC_CELL_SETUP_CONFIRM_RESP")) {
    fail("cell configuration controller: " + cellControl.lastError());
    return;
  }
  StackRrcUserPB::CellSetupReq setup;
  setup.set_channelid(12);
  say("controller", "-> RRCUSER_CELLSETUP_REQUEST {channelId 12} (cell configuration control)");
  if (!cellControl.publish("RRCUSER_CELLSETUP_REQUEST", setup.SerializeAsString())) fail("cell setup request");
  SimCtrl::Received report;
  if (!cellControl.next(report, 10s)) {
    fail("cell setup confirm report");
    return;
  }
  std::vector<std::uint8_t> body(report.body.begin(), report.body.end());
  say("controller", "<- " + report.subject + " " + hexBytes(body) + " (channelId 15, status 0: success)");

  // The simulator's record of the request: "ok <sector> <hex>" in its log.
  l2phy.send("last 3000");
  std::string line;
  waitFor([&] {
    std::string text = readAll(l2phyLog);
    std::size_t at = text.rfind("ok 0 ");
    if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
    line = text.substr(at + 5, text.find('\n', at) - at - 5);
    return line.size() > 2 * StackRrcUser::kSysInfoOffset;
  }, 5s);
  std::vector<std::uint8_t> request;
  for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
    request.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
  }
  if (request.size() <= StackRrcUser::kSysInfoOffset) {
    fail("l2phy_sim's record of the cell setup request 0x3000");
    return;
  }
  say("l2phy_sim", "took RrcCellSetupReq 0x3000 on sector 0: " + std::to_string(request.size()) +
                       " bytes, header " + hexBytes({request.begin(), request.begin() + 7}) + ", " +
                       std::to_string(request[StackRrcUser::kSysInfoOffset]) + " system-information blocks");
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
    if (rows.empty() || !rows[0][1].empty()) {
      fail(std::string("tshark decoding of the ") + names[i]);
      continue;
    }
    std::string shown;
    for (std::size_t f = 0; f < fields[i].size(); ++f) {
      shown += (f ? ", " : "") + fields[i][f].substr(8) + " " + rows[0][3 + f];
    }
    say("tshark", std::string(names[i]) + " (" + dissectors[i] + ", " + std::to_string(n) + " bytes): " + shown);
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
    say("stats", "Topic_L2_STATS." + std::string(kInstance) + ": " + std::to_string(reports.size()) + " reports, " + pace +
                     "; UE slot " + std::to_string(ues[0].ueIdx) + " C-RNTI " + std::to_string(ues[0].crnti) +
                     ", DL/UL " + std::to_string(ues[0].dlThroughput) + "/" + std::to_string(ues[0].ulThroughput) +
                     ", BLER " + std::to_string(ues[0].dlBler) + "/" + std::to_string(ues[0].ulBler) +
                     " millionths (from " + last->getOriginator() + ")");
  }
  GBL::RemoteMessage::destroyMessage(last);
}

int main(int argc, char** argv) {
  bool shortMode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  auto scale = [shortMode](int ms) { return std::chrono::milliseconds(shortMode ? ms / 2 : ms); };
  signal(SIGINT, onInterrupt);
  signal(SIGTERM, onInterrupt);
  std::printf("eNodeB demo: cellcore with its simulated peers%s\n", shortMode ? " (short)" : "");

  enbtest::TempRoot root;
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  if (!root.ok() || !redis.start() || !nats.start()) {
    std::fprintf(stderr, "demo: could not start the servers: %s %s\n", redis.lastError().c_str(),
                 nats.lastError().c_str());
    return 1;
  }
  say("servers", "redis-server " + redis.host() + ":" + std::to_string(redis.port()) + ", nats-server " +
                     nats.host() + ":" + std::to_string(nats.port()) + " (private folders)");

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

  simfix::CellFixture cell;
  cell.instance = kInstance;
  cell.natsUrl = nats.url();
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
  say("datastore", "default cell 1 loaded: Q300 board, FDD, admin unlocked, op disabled, good PPS required, "
                   "with its full configuration");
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
  say("gnss", "TSIP receiver on " + gnss.slaveName() + " (the board's /dev/ttyS1), no fix yet");

  std::string arena = "/enb-demo-" + std::to_string(::getpid());
  std::vector<std::pair<std::string, std::string>> env = {
      {"ENB_ROOT", root.path()},
      {"BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt")},
      {"ZLOG_CONF_PATH", root.pathOf("/etc/zlog_syslog.conf")},
      {"OCTEON_ARENA", arena},
      {"OCTEON_ARENA_SIZE", "268435456"},
      {"ENB_RT_CLAMP", "1"},
      {"LEFTIP", "127.0.0.1"},
      {"ENB_SIM_EEPROM_IMAGE", root.pathOf("/var/lib/eeprom.bin")}};
  Child l2phy(ENB_L2PHY_PROGRAM, {"--create", "--uplane"}, root.pathOf("/var/log/l2phy_sim.log"), env, true);
  l2phy.send("attach 2000");
  // The firmware is up: its driver-ready indication waits in the ring until cellcore's link
  // runs; it keeps the statistics blocks (and answers for upcore, which runs elsewhere here).
  l2phy.send("send 0 7014");
  l2phy.send("stats 1 core1");
  l2phy.send("statsue 3 4660 250000 64000 0.25 0.125");
  say("l2phy_sim", "layer-2/PHY simulator started (pid " + std::to_string(l2phy.pid()) +
                       "): DrvInitCompleteInd queued, statistics blocks kept, one UE (C-RNTI 4660) in slot 3");

  Observed seen;
  SimCtrl::ControllerLink beacons;
  beacons.onMessage([&seen](SimCtrl::Received const& r) {
    Beacon::BeaconRemoteMessage* m = Beacon::BeaconRemoteMessage::deserialize(r.body.data(), r.body.size());
    Beacon::_beaconInfo info{};
    bool ok = m != nullptr && m->beaconInfo(info) == GBL::RESULT_SUCCESS;
    GBL::RemoteMessage::destroyMessage(m);
    if (!ok) return;
    std::lock_guard<std::mutex> lock(seen.lock);
    if (seen.beacons++ == 0) {
      say("beacon", std::string("seen on TOPIC_BEACONS from ") + info.componentId + ": layer " +
                        std::to_string(static_cast<int>(info.serviceType) == 1 ? 2 : 0) + ", " + info.serviceInfo +
                        ", every " + std::to_string(info.interval) + " s");
    }
  });
  if (!beacons.connect(nats.url(), "") || !beacons.listen(Beacon::kBeaconTopic, true)) fail("beacon subscription");

  SimCtrl::EnvironmentController controller;
  if (!controller.connect(nats.url(), kInstance)) fail("environment controller: " + controller.lastError());
  controller.link().onMessage([&seen](SimCtrl::Received const& r) {
    SimCtrl::EnvironmentReport report = SimCtrl::EnvironmentController::decode(r);
    say("controller", "<- " + report.text());
    std::lock_guard<std::mutex> lock(seen.lock);
    seen.reports.push_back(report);
  });

  // A remote subscriber of the layer-2 statistics.
  std::mutex statsLock;
  std::vector<std::pair<Clock::time_point, std::string>> statsReports;
  SimCtrl::ControllerLink statsWatcher;
  statsWatcher.onMessage([&](SimCtrl::Received const& r) {
    std::lock_guard<std::mutex> lock(statsLock);
    if (statsReports.empty()) say("stats", "first layer-2 statistics report on " + r.subject);
    statsReports.emplace_back(Clock::now(), r.body);
  });
  if (!statsWatcher.connect(nats.url(), kInstance) || !statsWatcher.listen(L2Stats::RemoteL2StatsMessage::getL2StatsTopic())) {
    fail("statistics subscription");
  }

  Child cellcore(ENB_CELLCORE_PROGRAM, {}, root.pathOf("/var/log/cellcore.out"), env, false);
  say("cellcore", "started on the simulated Q300 board (pid " + std::to_string(cellcore.pid()) + ")");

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
        std::lock_guard<std::mutex> lock(seen.lock);
        if (leds != seen.leds) {
          seen.leds = leds;
          say("leds", leds);
        }
      }
      auto gnssState = datastoreObject("/enb-internal/gnss-internal");
      std::string pps = gnssState.count("pps-state") ? gnssState["pps-state"] : "";
      if (pps != lastPps) {
        lastPps = pps;
        auto position = datastoreObject("/enb/gnss");
        if (pps.empty() || position.count("status") == 0) {
          say("datastore", pps.empty() ? "no PPS state stored yet" : "pps-state " + pps + ", no location yet");
        } else {
          say("datastore", "pps-state " + pps + ", location " + position["status"] + " (" + position["latitude"] +
                               ", " + position["longitude"] + " micro-degrees, " + position["altitude"] + " m)");
        }
      }
      std::this_thread::sleep_for(200ms);
    }
  });

  auto sawReport = [&seen](SimCtrl::EnvironmentReport::Kind kind, bool ready) {
    return [&seen, kind, ready] {
      std::lock_guard<std::mutex> lock(seen.lock);
      for (auto const& r : seen.reports) {
        if (r.kind == kind && (kind != SimCtrl::EnvironmentReport::kState || r.ready == ready)) return true;
      }
      return false;
    };
  };
  auto reportCount = [&seen] {
    std::lock_guard<std::mutex> lock(seen.lock);
    return seen.reports.size();
  };
  auto ledsShow = [&seen](std::string const& text) {
    return [&seen, text] {
      std::lock_guard<std::mutex> lock(seen.lock);
      return seen.leds.find(text) != std::string::npos;
    };
  };

  // The story.
  bool ok = true;
  if (!waitFor([&seen] { std::lock_guard<std::mutex> l(seen.lock); return seen.beacons > 0; }, 20s)) {
    fail("no beacon from cellcore (see " + root.pathOf("/var/log/cellcore.log") + ")");
    ok = false;
  }
  do {  // the story; Ctrl-C leaves it at the next step
    if (!ok) break;
    say("controller", "-> start request (channel 9)");
    controller.start(9);
    if (!waitFor(sawReport(SimCtrl::EnvironmentReport::kStartResponse, false), 10s)) fail("start response");
    if (waitFor([&root] { return readAll(root.pathOf("/var/log/cellcore.log")).find("RF and MODEM ready: stack up") !=
                                 std::string::npos; }, 10s)) {
      say("cellcore", "stack up: link started, DrvInitCompleteInd -> StatusReq -> StatusCnf {RF 1, modem 1}");
    } else {
      fail("stack up (readiness handshake with l2phy_sim)");
    }
    if (waitFor([&root] { return readAll(root.pathOf("/var/log/board-console.log"))
                                     .find("procDspDownloading: CRC_Result = 0, Return Result = 0") != std::string::npos; },
                15s)) {
      say("board", "radio configured on the AD9361 and DAC models; CAZAC tables and the three DSP images loaded "
                   "through the ADMA model, every DSP confirmed its CRC");
    } else {
      fail("radio configuration and DSP download on the simulated board");
    }
    if (waitFor([&gnss] { return !gnss.received().empty(); }, 5s)) {
      say("gnss", "cellcore sent " + hexBytes(gnss.received()) + " (UTC timing mode)");
    } else {
      fail("UTC-mode command to the receiver");
    }
    if (waitFor([&root] { return root.exists("/var/lib/board-clock"); }, 5s)) {
      std::time_t set = std::atoll(readAll(root.pathOf("/var/lib/board-clock")).c_str());
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&set));
      say("clock", std::string("the receiver's UTC time set the board clock to ") + text);
    } else {
      fail("clock set from the receiver");
    }
    if (!waitFor(ledsShow("user=on"), 12s)) fail("LED patterns");
    pause(scale(2000));
    if (interrupted) break;
    say("gnss", "fix at 47.2853 N 8.5653 E, 499.6 m; PPS good");
    gnss.setFix(47.285226, 8.565265, 499.6);
    if (!waitFor(sawReport(SimCtrl::EnvironmentReport::kState, true), 10s)) fail("ready for broadcast");
    if (!waitFor(ledsShow("sync=on"), 12s)) fail("sync LED on");
    if (interrupted) break;
    say("controller", "-> configure-radio request (channel 9)");
    controller.configureRadio(9);
    if (waitFor([&root] { return root.exists("/tmpfs/start-radio.sh.calls"); }, 5s)) {
      say("radio", "/tmpfs/start-radio.sh was run by cellcore");
    } else {
      fail("radio start script");
    }
    cellOnAirStory(l2phy, root.pathOf("/var/log/l2phy_sim.log"), nats.url());
    demo::traceStory(tracePeers, [&l2phy](std::string const& line) { l2phy.send(line); }, say, fail);
    {
      std::lock_guard<std::mutex> lock(statsLock);
      statisticsStory(statsReports);
    }
    cqiStory(l2phy, nats.url());
    attachStory(l2phy, root.pathOf("/var/log/l2phy_sim.log"), nats.url());
    pause(scale(2000));
    if (interrupted) break;
    std::size_t before = reportCount();
    say("gnss", "PPS lost");
    gnss.setPpsGood(false);
    if (!waitFor(sawReport(SimCtrl::EnvironmentReport::kState, false), 10s)) fail("not ready for broadcast");
    if (!waitFor(ledsShow("sync=blink"), 12s)) fail("sync LED blinking");
    if (interrupted) break;
    say("gnss", "PPS good again");
    gnss.setPpsGood(true);
    waitFor([&] { return reportCount() > before + 1; }, 10s);
    pause(scale(2000));
    if (interrupted) break;
    netconfStory(root, env);
    if (interrupted) break;
    userPlaneStory();
    if (interrupted) break;
    relayStory();
    if (interrupted) break;
    securityStory();
  } while (false);

  polling = false;
  poller.join();
  int status = cellcore.stop(SIGTERM, 10s);
  if (status == 0) {
    say("cellcore", "SIGTERM: every reactor shut down, exit status 0");
  } else {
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
  if (interrupted) {
    say("demo", "interrupted: everything it started is stopped");
    return 130;
  }
  say("demo", failures == 0 ? "complete: every step seen; stopping the servers and removing the folder"
                            : "finished with " + std::to_string(failures) + " missing step(s); logs were in " +
                                  root.path());
  return failures == 0 ? 0 : 1;
}
