#include "radio/RfService.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rootpath/RootPath.h"
#include "platform/octeon/CsrBus.h"
#include "radio/Ad9361Spi.h"
#include "radio/BoardInfo.h"
#include "radio/CalFile.h"
#include "radio/CalLookup.h"
#include "radio/FastLock.h"
#include "radio/I2cDevices.h"
#include "radio/RecordStore.h"
#include "radio/RfConfigFile.h"
#include "radio/RfFrequency.h"
#include "radio/RfLog.h"
#include "radio/RfOps.h"
#include "radio/RfSeams.h"
#include "radio/RxGainGen.h"
#include "radio/TddEvents.h"
#include "radio/TempComp.h"
#include "radio/TxPower.h"

namespace radio {
namespace {

ServiceState gState;
rf_params gParams;

constexpr char kInitFirst[] = "Set params fail , RF init first.\n";
constexpr char kUnknown[] = "Set Params Fail , Unknown Command\n";

// 10 log10 of the subcarriers of each bandwidth.
double bandwidthFactor(int bandwidth, bool& known) {
  known = true;
  switch (bandwidth) {
    case 5: return 24.77;
    case 10: return 27.78;
    case 15: return 29.54;
    case 20: return 30.79;
    default: known = false; return 0.0;
  }
}

std::string format(const char* fmt, int value) {
  char text[160];
  std::snprintf(text, sizeof(text), fmt, value);
  return text;
}

void stopEvents() {
  stop_rx_tx_spi_event();
  stop_tx_rx_spi_event();
}

void startEvents() {
  invoke_rx_tx_spi_event(gParams.bandwidth);
  invoke_tx_rx_spi_event(gParams.bandwidth, gState.sync_source, gState.tx_offset_shift, gState.rx_offset_shift,
                         gState.tdd_mode);
}

// A radio engineer's first check: the reference-signal power over the carrier's resource
// elements (`perCarrier`, dB) against the transmit power the board gives (what command 11
// reports). Above it, a warning line on standard output; the power is still applied, within
// the calibration's limit, as before.
void warnAboveBoardCapability(double perCarrier) {
  const double total = static_cast<double>(gParams.rspower) + perCarrier;
  const int capability = TVK_GET_Max_Power(0, 0, gState.cal_data_ok);
  if (total <= static_cast<double>(capability)) return;
  std::printf("[WARNING] Reference Signal Power %.0f dBm per RE is %.1f dBm over %d MHz, above the board's "
              "transmission power capability of %d dBm\n",
              static_cast<double>(gParams.rspower), total, gParams.bandwidth, capability);
  std::fflush(stdout);
}

// The transmit power from the reference-signal power; false with the over-spec reply when
// the chip could not take it.
bool applyRsPower(std::string& reply) {
  bool known;
  double K = bandwidthFactor(gParams.bandwidth, known);
  double off = static_cast<double>(Get_epa_offset(static_cast<unsigned>(Get_chip_epa(0))));
  if (known) gParams.tx_power = static_cast<float>(static_cast<double>(gParams.rspower) + K + off);
  if (known) warnAboveBoardCapability(K);
  int r = TVK_SET_Cal_Power_v2(0, gParams.tx_power, gParams.bandwidth, gState.cal_data_ok);
  if (r == 0) return true;
  gParams.tx_power = Get_chip_power(0);
  gParams.rspower = static_cast<float>(static_cast<double>(gParams.tx_power) - K - off);
  char text[160];
  std::snprintf(text, sizeof(text), "Over Hardware Spec , Change Reference Signal Power to %f\n",
                static_cast<double>(gParams.rspower));
  reply = text;
  return false;
}

void afterEarfcnChange() {
  (void)TVK_SET_Cal_Power_v2(0, gParams.tx_power, gParams.bandwidth, gState.cal_data_ok);
  Rx_Gain_Table_Generator(2);
}

// Command handlers: each leaves its reply. Bounds are checked before (table below).
void setDlEarfcn(int value, std::string& reply) {
  int f = EARFCN_to_Freq(gParams.band, value, kDirDownlink);
  if (Check_Frequency_Correction(0, f, kDirTransmit, gParams.band, gParams.bandwidth, 0) != 1) {
    reply = format("Set DL_Earfcn=%d Fail , out of bound\n", value);
    return;
  }
  gParams.dlearfcn = value;
  gParams.dl_freq = f;
  TVK_SET_Frequency_v2(0, f, kDirTransmit, 0);
  set_chip_Tx_frequency(0, f);
  reply = format("Set DL_Earfcn=%d Success\n", value);
  afterEarfcnChange();
}

void setUlEarfcn(int value, std::string& reply) {
  int f = EARFCN_to_Freq(gParams.band, value, 1);
  if (Check_Frequency_Correction(0, f, kDirReceive, gParams.band, gParams.bandwidth, 0) != 1) {
    reply = format("Set UL_Earfcn=%d Fail , out of bound\n", value);
    return;
  }
  gParams.ulearfcn = value;
  gParams.ul_freq = f;
  if (gState.tdd_mode == 1) {
    Fast_lock_tabel_Reconfiguration(gParams.band, gParams.bandwidth, f);
  } else {
    TVK_SET_Frequency_v2(0, f, kDirReceive, 0);
    set_chip_Rx_frequency(0, f);
  }
  reply = format("Set UL_Earfcn=%d Success\n", value);
  afterEarfcnChange();
}

void setRsPower(int value, std::string& reply) {
  gParams.rspower = static_cast<float>(value);
  if (applyRsPower(reply)) reply = format("Set Reference Signal Power=%d Success\n", static_cast<int>(gParams.rspower));
}

void setRxGain(int value, std::string& reply) {
  TVK_SET_Gain_Index(0, value);
  gParams.rxgain = value;
  reply = format("Set Rx Gain=%d Success\n", value);
}

void srsRssiOffset(int, std::string& reply) { reply = format("SRS_RSSI_OFFSET:%d\n", -10 * gParams.rxgain); }

void setDac(int value, std::string& reply) {
  (void)dac_control(2, value);
  gParams.dacoffset = value;
  reply = format("Set Dac_offset=%d Success\n", value);
}

void version(int, std::string& reply) {
  reply = std::string("Driver Version: ") + kDriverVersion + "\n";
  if (Check_Temp_Compensate() == 1) reply += "Support Tx temperature compensate\nSupport Rx temperature compensate\n";
}

void setEpa(int value, std::string& reply) {
  set_chip_epa(0, value);
  gParams.epaidx = value;
  reply = format("Set EPA_index=%d Success\n", value);
}

void temperatures(int, std::string& reply) {
  int rf = get_temperature(0);
  int bb = get_temperature(1);
  if (rf == kTemperatureReadFailed || bb == kTemperatureReadFailed) {
    reply = "Get Temperature Fail , sensor read error\n";
    return;
  }
  char text[96];
  std::snprintf(text, sizeof(text), "Temperature(BB/RF): %d,%d degree\n", bb, rf);
  reply = text;
}

void boardInformation(int, std::string& reply) {
  const auto& header = gState.board_header;
  if (!header) {
    reply = "Board information unavailable , no calibration header\n";
    return;
  }
  unsigned char serial[15] = {};
  (void)rd_eeprom_BB(17, serial, 14);
  reply = "model number: " + header->model_state.value_or("") + " \n";
  reply += "serial number: " + std::string(reinterpret_cast<char*>(serial)) + "\n";
  reply += gParams.band >= 33 && gParams.band <= 48 ? "GPS integrated: Yes \n" : "GPS integrated: No \n";
  int firstBand = header->cal_version >= 2 ? header->max_band[0] : header->max_power[0] / 100;
  reply += format("frequency bands supported: %d\n", firstBand);
  reply += format("transmission power capability: %d dBm\n", TVK_GET_Max_Power(0, 0, gState.cal_data_ok));
}

void rssi(int, std::string& reply) {
  TVK_SET_Cal_Gain_v3(0, 38);
  reply = TVK_GET_RSSI_v2(0, gState.cal_data_ok);
  TVK_SET_Gain_Index(0, gParams.rxgain);
}

void stopTdd(int, std::string& reply) {
  stopEvents();
  reply = "Stop Spi event\n";
}

void startTdd(int, std::string& reply) {
  startEvents();
  reply = "Start Spi event\n";
}

// Commands 2..14: bounds (inclusive, signed; none when lo > hi), TDD bracket, handler and
// the refusal text.
struct CommandSpec {
  int code;
  int lo, hi;
  bool tddBracket;
  void (*run)(int value, std::string& reply);
  const char* refused;
};
constexpr int kAny = 1, kNone = 0;  // lo > hi: no bounds
const CommandSpec kCommands[] = {
    {rfmsg::kRfSetDlEarfcn, kAny, kNone, true, setDlEarfcn, nullptr},
    {rfmsg::kRfSetUlEarfcn, kAny, kNone, true, setUlEarfcn, nullptr},
    {rfmsg::kRfSetRsPower, kAny, kNone, false, setRsPower, nullptr},
    {rfmsg::kRfSetRxGain, 0, 50, false, setRxGain, "Set Rx Gain=%d Fail , range[0,50] \n"},
    {rfmsg::kRfGetSrsRssiOffset, kAny, kNone, false, srsRssiOffset, nullptr},
    {rfmsg::kRfSetDacOffset, rfmsg::kRfDacMin, rfmsg::kRfDacMax, false, setDac, "Set Dac_offset=%d Fail ,range[10000,49800]\n"},
    {rfmsg::kRfGetVersion, kAny, kNone, false, version, nullptr},
    {rfmsg::kRfSetEpaIndex, 0, 7, false, setEpa, "Set EPA_index=%d Fail , range[0,7]\n"},
    {rfmsg::kRfGetTemperature, kAny, kNone, false, temperatures, nullptr},
    {rfmsg::kRfGetBoardInfo, kAny, kNone, false, boardInformation, nullptr},
    {rfmsg::kRfGetRssi, kAny, kNone, true, rssi, nullptr},
    {rfmsg::kRfStopTddEvents, kAny, kNone, false, stopTdd, nullptr},
    {rfmsg::kRfStartTddEvents, kAny, kNone, false, startTdd, nullptr},
};

const CommandSpec* findCommand(int code) {
  for (const auto& c : kCommands)
    if (c.code == code) return &c;
  return nullptr;
}

void runCommand(const CommandSpec& spec, int value, std::string& reply) {
  if (spec.lo <= spec.hi && (value < spec.lo || value > spec.hi)) {
    reply = format(spec.refused, value);
    return;
  }
  bool bracket = spec.tddBracket && gState.tdd_mode == 1;
  if (bracket) stopEvents();
  spec.run(value, reply);
  if (bracket) startEvents();
}

// The path of command 1 as a real path, or "" when it is not a plain file path inside the
// configuration folder.
std::string configPathOf(const RfSocketRequest& request) {
  if (!request.pathTerminated || request.path.empty()) return "";
  std::string folder = serviceSettings().configDir;
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string& p = request.path;
  if (p.compare(0, folder.size(), folder) != 0 || p.size() == folder.size()) return "";
  // Every component after the folder must be a plain name.
  std::size_t start = folder.size();
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    std::string part = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return "";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return GBL::rootPath(p);
}

void prepareChip(const std::string& path, std::string& reply) {
  Set_Gain_table_range();
  gState.board_header = Get_HW_Information();
  Get_RF_Information();
  Tvk_Set_Clock();
  Recovery_TVX_RF_Config(path, gParams, gState, gState.board_header ? gState.board_header->dac_value : 35000);
  set_chip_Band(0, gParams.band);
  set_chip_Bandwidth(0, gParams.bandwidth);
  set_chip_epa(0, gParams.epaidx);
  const bool tdd = gState.tdd_mode == 1;
  if (tdd) {
    stopEvents();
    TVK_PA_switch_v2(0, 3);
  }
  // Each carrier is checked right before it is tuned (the transmitter first), so the
  // operation log shows every check beside its tuning.
  if (Check_Frequency_Correction(0, gParams.dl_freq, kDirTransmit, gParams.band, gParams.bandwidth, 0) == 1) {
    TVK_SET_Frequency_v2(0, gParams.dl_freq, kDirTransmit, 0);
    set_chip_Tx_frequency(0, gParams.dl_freq);
  }
  if (Check_Frequency_Correction(0, gParams.ul_freq, kDirReceive, gParams.band, gParams.bandwidth, 0) == 1) {
    if (tdd) {
      Fast_lock_tabel_Reconfiguration(gParams.band, gParams.bandwidth, gParams.ul_freq);
    } else {
      TVK_SET_Frequency_v2(0, gParams.ul_freq, kDirReceive, 0);
      set_chip_Rx_frequency(0, gParams.ul_freq);
    }
  }
  (void)applyRsPower(reply);
  if (!tdd) TVK_PA_switch_v2(0, 3);
  Rx_Gain_Table_Generator(2);
  TVK_SET_Gain_Index(0, gParams.rxgain);
  if (Monitor_TempComp_Condition(Get_Cal_temperature_tx(0, 0))) Print_RF_LOG(kLogInfo, "Run Temp_compensate process\n");
  if (tdd) startEvents();
}

void initialise(const RfSocketRequest& request, std::string& reply) {
  std::string path = configPathOf(request);
  if (path.empty()) {
    reply = "[ERROR] TVX_CONFIG_FILE path refused\nRF Init Fail\n";
    gState.rf_init_done = 0;
    return;
  }
  if (TVX_RF_Config_Vaild_Check(path, gParams, gState, reply) != 1) {
    reply += "RF Init Fail\n";
    gState.rf_init_done = 0;
    return;
  }
  std::vector<std::uint8_t> record;
  bool loaded = readStoreRecord(kCalRecordType, record) == 1 && loadCalibration(record, true) == 1;
  if (!loaded) {
    // Without calibration the chip cannot be prepared: say so and stay uninitialised.
    gState.cal_data_ok = 0;
    std::puts("No RF calibration file , Init Failed");
    std::fflush(stdout);
    reply = "No RF calibration file , Init Failed\nRF Init Fail\n";
    gState.rf_init_done = 0;
    return;
  }
  gState.cal_data_ok = 1;
  prepareChip(path, reply);
  reply += "RF Init Success\n";
  clearKeyMarks();
  gState.rf_init_done = 1;
}

void choosePath() {
  if ((octeon::csrBus().read(kCsrRfifMode) & 1) != 0) {
    Print_RF_LOG(kLogDebug, "Run cn_bbp_rfif_spi_init\n");
    cn_bbp_rfif_spi_init();
  } else {
    Print_RF_LOG(kLogDebug, "Run cn_bbp_rf_spi_init\n");
    cn_bbp_rf_spi_init();
  }
}

// Only root and this program's own user may drive the radio.
bool peerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// A connection whose request has not yet arrived whole.
struct PendingClient {
  int fd = -1;
  std::size_t got = 0;
  unsigned char bytes[rfmsg::kRfRequestSize] = {};
  std::chrono::steady_clock::time_point deadline;
};

// Connections waiting for their request at the same time; a further one closes the oldest
// (a client sends its request right after connecting, so the oldest is the likeliest silent).
constexpr std::size_t kMaxPendingClients = 16;

void sendReply(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // a reply fits the socket buffer: a refusal means the client is gone
    sent += static_cast<std::size_t>(n);
  }
}

// Carries out a whole request and answers it.
void answer(PendingClient& client) {
  std::string reply;
  doRFsocketCmd(decodeRequest(client.bytes, client.got), gParams, reply);
  if (reply.size() > rfmsg::kRfReplyMax) reply.resize(rfmsg::kRfReplyMax);
  sendReply(client.fd, reply);
}

// The client stopped (end of its sending side, or its time is up) before its request was
// whole. Nothing was received: closed without a reply. A part of a request is never carried
// out (the missing bytes would be taken as zeros: seven bytes of "set the DAC to 30000"
// would set 29952): it is refused with a line.
void refuseIncomplete(PendingClient& client) {
  if (client.got == 0) return;
  Print_RF_LOG(kLogError, "[handleRFdriverSocket] request of %zu bytes refused, %zu expected\n", client.got,
               rfmsg::kRfRequestSize);
  char line[96];
  std::snprintf(line, sizeof(line), "Set Params Fail , request of %zu bytes, %zu expected\n", client.got,
                rfmsg::kRfRequestSize);
  sendReply(client.fd, line);
}

// Reads what `client` has sent. True when the connection is done with (answered, refused or
// failed): the caller closes it.
bool readFrom(PendingClient& client) {
  ssize_t n = recv(client.fd, client.bytes + client.got, rfmsg::kRfRequestSize - client.got, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (n <= 0) {
    refuseIncomplete(client);
    return true;
  }
  client.got += static_cast<std::size_t>(n);
  if (client.got < rfmsg::kRfRequestSize) return false;
  answer(client);  // one request per connection: what follows it is not read
  return true;
}

void closeClient(PendingClient& client) {
  close(client.fd);
  client.fd = -1;
}

// Pause after a failed accept. An accept that keeps failing (no descriptor left, EMFILE)
// leaves the connection in the backlog, so the listening socket stays readable: without the
// pause every round would try again at once and the server would spin a core.
constexpr std::uint64_t kAcceptRetryPauseMicros = 5000000;

// Accepts one connection into `pending` (non-blocking, peer checked). A full table closes
// its oldest connection first. A failed accept pauses before the next try; a connection
// already gone (nothing to accept) or an interrupted call is no failure.
void acceptClient(int server, std::vector<PendingClient>& pending) {
  int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) sleepMicros(kAcceptRetryPauseMicros);
    return;
  }
  if (!peerAllowed(fd)) {
    Print_RF_LOG(kLogError, "[handleRFdriverSocket] peer refused\n");
    close(fd);
    return;
  }
  if (pending.size() >= kMaxPendingClients) {
    Print_RF_LOG(kLogError, "[handleRFdriverSocket] too many connections waiting, the oldest closed\n");
    refuseIncomplete(pending.front());
    closeClient(pending.front());
    pending.erase(pending.begin());
  }
  PendingClient client;
  client.fd = fd;
  client.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(serviceSettings().receiveTimeoutMs);
  pending.push_back(client);
}

// Milliseconds until the earliest deadline (0 when one has passed), -1 without pending clients.
int pollTimeout(const std::vector<PendingClient>& pending) {
  if (pending.empty()) return -1;
  auto earliest = pending.front().deadline;
  for (const auto& c : pending) earliest = std::min(earliest, c.deadline);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left + 1);
}

// One round of the server: waits for a new connection, bytes of a pending one or the first
// deadline; reads every connection that has bytes (a whole request is carried out at once),
// then closes those whose time is up. A silent client thus holds no one else: the others are
// read and answered while it waits for its deadline.
void serveRound(int server, std::vector<PendingClient>& pending) {
  std::vector<pollfd> fds;
  fds.push_back({server, POLLIN, 0});
  for (const auto& c : pending) fds.push_back({c.fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), pollTimeout(pending)) < 0) {
    if (errno != EINTR) usleep(100000);  // not the seam: a simulation may make it instant
    return;
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && readFrom(pending[i])) closeClient(pending[i]);
  }
  // A long request may have run past others' deadlines while their bytes arrived: read once
  // more before refusing.
  auto now = std::chrono::steady_clock::now();
  for (auto& c : pending) {
    if (c.fd >= 0 && now >= c.deadline) {
      if (!readFrom(c)) refuseIncomplete(c);
      closeClient(c);
    }
  }
  pending.erase(std::remove_if(pending.begin(), pending.end(), [](const PendingClient& c) { return c.fd < 0; }),
                pending.end());
  if ((fds[0].revents & POLLIN) != 0) acceptClient(server, pending);
}

}  // namespace

ServiceSettings serviceSettings() {
  ServiceSettings s;
  if (const char* dir = std::getenv("RADIOCTL_CONFIG_DIR"); dir != nullptr && *dir != '\0') s.configDir = dir;
  if (const char* ms = std::getenv("RADIOCTL_RECV_TIMEOUT_MS"); ms != nullptr && std::atoi(ms) > 0)
    s.receiveTimeoutMs = std::atoi(ms);
  return s;
}

RfSocketRequest decodeRequest(const unsigned char* bytes, std::size_t size) {
  unsigned char full[rfmsg::kRfRequestSize] = {};
  std::memcpy(full, bytes, size < sizeof(full) ? size : sizeof(full));
  RfSocketRequest r;
  r.command = rfmsg::rfGetBe32(full + rfmsg::kRfCommandOffset);
  r.value = rfmsg::rfGetBe32(full + rfmsg::kRfValueOffset);
  const char* path = reinterpret_cast<const char*>(full + rfmsg::kRfPathOffset);
  std::size_t n = strnlen(path, rfmsg::kRfPathSize);
  r.pathTerminated = n < rfmsg::kRfPathSize;
  r.path.assign(path, n);
  return r;
}

void doRFsocketCmd(const RfSocketRequest& request, rf_params&, std::string& reply) {
  std::lock_guard<std::mutex> op(rfOperationLock());
  if (request.command == rfmsg::kRfInit) {
    initialise(request, reply);
    return;
  }
  if (gState.rf_init_done == 0) {
    reply = kInitFirst;
    return;
  }
  const CommandSpec* spec = findCommand(request.command);
  if (spec == nullptr) {
    reply = kUnknown;
    return;
  }
  runCommand(*spec, request.value, reply);
}

// The server's set-up failures name the socket path and the reason, so that the operator
// knows which file or folder to look at.
void socketSetupFailed(const char* call, const std::string& path, const char* reason) {
  std::fprintf(stderr, "Server: %s failed for %s: %s\n", call, path.c_str(), reason);
  std::fflush(stderr);
}

void handleRFdriverSocket() {
  std::string path = GBL::rootPath(rfmsg::kRfSocketPath);
  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) {
    socketSetupFailed("socket()", path, std::strerror(errno));
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    std::string reason = "the path has " + std::to_string(path.size()) + " bytes, a socket's at most " +
                         std::to_string(sizeof(address.sun_path) - 1);
    socketSetupFailed("bind()", path, reason.c_str());
    close(server);
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  mode_t old = umask(0117);  // the socket is created 0660
  int bound = bind(server, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1));
  umask(old);
  if (bound != 0) {
    socketSetupFailed("bind()", path, std::strerror(errno));
    close(server);
    return;
  }
  chmod(path.c_str(), 0660);
  if (listen(server, 5) != 0) {
    socketSetupFailed("listen()", path, std::strerror(errno));
    close(server);
    return;
  }
  std::vector<PendingClient> pending;
  while (true) serveRound(server, pending);
}

void Start_SOCKET_RF_Driver() {
  std::puts("######################################################");
  std::printf("\t\tVersion: %s\n", kDriverVersion);
  std::printf("######################################################");
  std::puts("\n\nWelcome to use Tarvok RF driver...\n");
  std::puts("######################################################");
  std::fflush(stdout);
  handleRFdriverSocket();
}

int appmain(int, char**) {
  std::printf("***** Welcome to RF-IC AD93XX Control SW %d *****\n", kWelcomeNumber);
  std::fflush(stdout);
  choosePath();
  Start_SOCKET_RF_Driver();
  // The server returns only when its socket could not be set up: the program failed, and its
  // exit status says so to whatever started it.
  return 1;
}

ServiceState& serviceState() { return gState; }
rf_params& serviceParams() { return gParams; }

}  // namespace radio
