// GPS controller: receiver framing with the input cut at every byte boundary (TSIP and
// NMEA), NMEA checksums and positions against an independent reading of the text, TSIP
// timing packets against the documented vectors, the clock set from UTC, and the whole start
// over a real pseudo-terminal with a TSIP and an NMEA receiver, storing into a real Redis;
// the stores after a Redis of the test's own stopped, hung, restarted or refusing writes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/common/tests/TestBroker.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/environment/Environment.h"
#include "application/gpsController/GpsController.h"
#include "application/platform/Platform.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "framework/system/utils/SysUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using GpsController::GpsControllerMessage;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kBroker = ::testing::AddGlobalTestEnvironment(new apptest::UseSharedNats);

constexpr double kPi = 3.14159265358979323846;

// The stores of the PPS state and the position, counted (and not made).
struct StateStoresSeen final : DatastoreGen::DDOrvantaEnbRuntimeStatusProd {
  GBL::CmnResult setGpsState(GBL::DsOrvantaEnbInternal_pps_state_e const&, unsigned int, char const*) override {
    ++stores;
    return GBL::RESULT_SUCCESS;
  }
  int stores = 0;
};
struct PositionStoresSeen final : DatastoreGen::DDOrvantaEnbGPSDataProd {
  GBL::CmnResult setGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate const&, char const*) override {
    ++stores;
    return GBL::RESULT_SUCCESS;
  }
  int stores = 0;
};

// The module's state as the program starts, read before any test resets it, and the stores a
// first report of the state it starts with (unknown) makes, with the default cell there.
struct InitialModuleState : ::testing::Environment {
  void SetUp() override {
    gpsFd = GpsController::gpsFd;
    setTime = GpsController::setTime;
    state = GpsController::getPpsState();
    ddtest::ClientAt client{"127.0.0.1", enbtest::sharedRedis().port()};
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
    cells.count = 1;
    cells.cellIDList[0].localCellId = 1;
    cellStored = DatastoreGen::distributed_S1ConfigSetAvailableCellIds(cells, nullptr) == GBL::RESULT_SUCCESS;
    StateStoresSeen stateStores;
    PositionStoresSeen positionStores;
    GBL::ScopedOverride useState(DatastoreGen::DDOrvantaEnbRuntimeStatusInterface::get(),
                                 static_cast<DatastoreGen::DDOrvantaEnbRuntimeStatusBase&>(stateStores));
    GBL::ScopedOverride usePosition(DatastoreGen::DDOrvantaEnbGPSDataInterface::get(),
                                    static_cast<DatastoreGen::DDOrvantaEnbGPSDataBase&>(positionStores));
    GpsController::setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_unknown, 0, 0, 0,
                                          GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
    storesAtTheFirstReport = stateStores.stores + positionStores.stores;
  }
  int gpsFd = 0;
  bool setTime = false;
  GBL::DsOrvantaEnbInternal_pps_state_e state = GBL::DsOrvantaEnbInternal_pps_state_pps_bad;
  bool cellStored = false;
  int storesAtTheFirstReport = -1;
};
auto* const kInitial = static_cast<InitialModuleState*>(::testing::AddGlobalTestEnvironment(new InitialModuleState));

// The program starts without a port, with the clock to be set by the first time report and the
// PPS state unknown.
TEST(GpsModuleState, TheProgramStartsWithoutAPortAndTheStateUnknown) {
  EXPECT_EQ(kInitial->gpsFd, -1);
  EXPECT_TRUE(kInitial->setTime);
  EXPECT_EQ(kInitial->state, GBL::DsOrvantaEnbInternal_pps_state_unknown);
  ASSERT_TRUE(kInitial->cellStored);
  EXPECT_EQ(kInitial->storesAtTheFirstReport, 0) << "nothing is owed before the first change";
}

// ---- independent encoders (what a receiver sends) --------------------------------------------

std::vector<std::uint8_t> stuffed(std::vector<std::uint8_t> const& packet) {
  std::vector<std::uint8_t> frame{0x10};
  for (std::uint8_t b : packet) {
    frame.push_back(b);
    if (b == 0x10) frame.push_back(0x10);
  }
  frame.push_back(0x10);
  frame.push_back(0x03);
  return frame;
}

std::vector<std::uint8_t> packet8FAC(std::uint8_t ppsStatus, double lat, double lon, double alt) {
  std::vector<std::uint8_t> p(69, 0);
  p[0] = 0x8F;
  p[1] = 0xAC;
  p[15] = ppsStatus;
  auto put = [&p](std::size_t at, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) p[at + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  };
  put(37, lat);
  put(45, lon);
  put(53, alt);
  return p;
}

std::vector<std::uint8_t> packet8FAB(std::uint8_t flags, int h, int m, int s, int d, int mo, int y) {
  std::vector<std::uint8_t> p(18, 0);
  p[0] = 0x8F;
  p[1] = 0xAB;
  p[10] = flags;
  p[11] = static_cast<std::uint8_t>(s);
  p[12] = static_cast<std::uint8_t>(m);
  p[13] = static_cast<std::uint8_t>(h);
  p[14] = static_cast<std::uint8_t>(d);
  p[15] = static_cast<std::uint8_t>(mo);
  p[16] = static_cast<std::uint8_t>(y >> 8);
  p[17] = static_cast<std::uint8_t>(y & 0xFF);
  return p;
}

std::string sentence(std::string const& body, bool lowerCase = false) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, lowerCase ? "*%02x\r\n" : "*%02X\r\n", x);
  return "$" + body + tail;
}

GBL::SysIoData chunk(std::vector<std::uint8_t> const& bytes, std::size_t from, std::size_t to) {
  GBL::SysIoData data{};
  data.size = static_cast<std::uint16_t>(to - from);
  std::memcpy(data.data, bytes.data() + from, to - from);
  return data;
}

std::vector<std::uint8_t> asciiBytes(std::string const& text) { return {text.begin(), text.end()}; }

// Posted framing output, as byte strings.
std::vector<std::string> postedPackets(apptest::CapturingScheduler& scheduler) {
  std::vector<std::string> out;
  for (GBL::Message* m : scheduler.take()) {
    auto* g = static_cast<GpsControllerMessage*>(m);
    if (g->getMessageId() == GpsControllerMessage::MSG_TSIPPACKET) {
      auto const* p = g->getTsipPacket();
      out.emplace_back(reinterpret_cast<char const*>(p->data), p->length);
    } else if (g->getMessageId() == GpsControllerMessage::MSG_NMEAPACKET) {
      auto const* p = g->getNmeaPacket();
      out.emplace_back(p->data, p->length);
    }
    GBL::Message::destroyMessage(m);
  }
  return out;
}

TEST(GpsFraming, TsipPacketsSurviveEveryByteBoundary) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  // Latitude bits chosen to hold 0x10 bytes: the DLE stuffing is exercised.
  double lat;
  std::uint64_t bits = 0x3FEA10101010AAAAull;
  std::memcpy(&lat, &bits, 8);
  auto ac = packet8FAC(0, lat, 0.1495, 499.6);
  auto ab = packet8FAB(0x03, 8, 35, 59, 9, 12, 2064);  // its last byte (the year's low byte) is DLE
  ASSERT_EQ(ab.back(), 0x10);
  std::vector<std::uint8_t> stream{0x55, 0x10, 0x03};  // noise and an empty packet first
  for (auto const& frame : {stuffed(ab), stuffed(ac)}) stream.insert(stream.end(), frame.begin(), frame.end());
  std::string const expectAb(ab.begin(), ab.end()), expectAc(ac.begin(), ac.end());
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    GpsController::resetModuleState();
    GpsController::gpsInputCallbackTsip(chunk(stream, 0, split));
    GpsController::gpsInputCallbackTsip(chunk(stream, split, stream.size()));
    auto packets = postedPackets(scheduler);
    ASSERT_EQ(packets.size(), 2u) << "split at " << split;
    EXPECT_EQ(packets[0], expectAb) << "split at " << split;
    EXPECT_EQ(packets[1], expectAc) << "split at " << split;
  }
  GpsController::resetModuleState();
  for (std::size_t i = 0; i < stream.size(); ++i) GpsController::gpsInputCallbackTsip(chunk(stream, i, i + 1));
  EXPECT_EQ(postedPackets(scheduler).size(), 2u) << "one byte per chunk";
}

TEST(GpsFraming, TsipResynchronisesAndDropsOversizePackets) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  GpsController::resetModuleState();
  std::vector<std::uint8_t> cut{0x10, 0x8F, 0xAB, 0x01, 0x02};  // cut short by a new packet
  auto whole = stuffed({0x45, 0x01});
  std::vector<std::uint8_t> big(150, 0x22);
  big[0] = 0x8F;
  auto oversize = stuffed(big);
  std::vector<std::uint8_t> stream = cut;
  stream.insert(stream.end(), whole.begin(), whole.end());
  stream.insert(stream.end(), oversize.begin(), oversize.end());
  stream.insert(stream.end(), whole.begin(), whole.end());
  // A packet past the 255-byte buffer cut short by the next packet's start: the next packet
  // is whole.
  std::vector<std::uint8_t> cutOversize(300, 0x22);
  cutOversize[0] = 0x10;
  cutOversize[1] = 0x8F;
  stream.insert(stream.end(), cutOversize.begin(), cutOversize.end());
  stream.insert(stream.end(), whole.begin(), whole.end());
  for (std::size_t at = 0; at < stream.size(); at += 200) {
    GpsController::gpsInputCallbackTsip(chunk(stream, at, std::min(stream.size(), at + 200)));
  }
  auto packets = postedPackets(scheduler);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0], std::string("\x45\x01", 2));
  EXPECT_EQ(packets[1], std::string("\x45\x01", 2));
  EXPECT_EQ(packets[2], std::string("\x45\x01", 2)) << "after an oversize packet cut short";
}

// DLE ETX outside a packet is a stray end: what follows it is no packet until the next DLE
// and identifier.
TEST(GpsFraming, TsipBytesAfterAStrayEndAreNoPacket) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  GpsController::resetModuleState();
  std::vector<std::uint8_t> stream{0x10, 0x03, 0x45, 0x02, 0x10, 0x03};
  auto whole = stuffed({0x45, 0x01});
  stream.insert(stream.end(), whole.begin(), whole.end());
  GpsController::gpsInputCallbackTsip(chunk(stream, 0, stream.size()));
  EXPECT_EQ(postedPackets(scheduler), (std::vector<std::string>{std::string("\x45\x01", 2)}));
}

// A TSIP packet as long as its record is posted whole (so is one of its id alone); one byte
// more is dropped with its line, and so is a packet as long as the 255-byte receive buffer or
// longer (its count stops there). The packet after each is received whole.
TEST(GpsFraming, TsipPacketOfExactlyTheRecordsSizeIsPosted) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  constexpr std::size_t kRecord = sizeof(GpsController::TsipPacket::data);
  const auto next = stuffed({0x45, 0x01});
  for (std::size_t size : {std::size_t{1}, kRecord - 1, kRecord, kRecord + 1, std::size_t{254}, std::size_t{255},
                           std::size_t{256}, std::size_t{300}}) {
    GpsController::resetModuleState();
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
    std::vector<std::uint8_t> body(size, 0x22);
    body[0] = 0x8F;
    auto frame = stuffed(body);
    frame.insert(frame.end(), next.begin(), next.end());
    for (std::size_t at = 0; at < frame.size(); at += GBL::kSysIoDataMax) {
      GpsController::gpsInputCallbackTsip(chunk(frame, at, std::min(frame.size(), at + GBL::kSysIoDataMax)));
    }
    auto packets = postedPackets(scheduler);
    const std::string dropped =
        "|sendTsipMessage|TSIP packet of " + std::to_string(std::min<std::size_t>(size, 255)) +
        " bytes is longer than a packet record, dropped";
    if (size <= kRecord) {
      EXPECT_EQ(packets, (std::vector<std::string>{std::string(body.begin(), body.end()), "\x45\x01"})) << size;
      EXPECT_EQ(log.count("longer than a packet record"), 0) << size;
    } else {
      EXPECT_EQ(packets, (std::vector<std::string>{"\x45\x01"})) << size;
      EXPECT_EQ(log.count(dropped), 1) << size << "\n" << log.text();
    }
  }
}

TEST(GpsFraming, TransmitFramingDoublesDle) {
  GpsController::TsipPacket command{};
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  GpsController::generate8EPacket(command);
  EXPECT_EQ(log.traces("APPL_GPS"), (std::vector<std::string>{"ENTER generate8EPacket packet = P", "EXIT generate8EPacket void"}));
  GBL::SysIoData frame{};
  GpsController::frameTsipPacket(command, 7, frame);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.data, frame.data + frame.size),
            (std::vector<std::uint8_t>{0x10, 0x8E, 0xA2, 0x03, 0x10, 0x03}));
  EXPECT_EQ(frame.fd, 7);
  GpsController::TsipPacket withDle{{0x8E, 0x10, 0x03}, 3};
  GpsController::frameTsipPacket(withDle, 7, frame);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.data, frame.data + frame.size),
            (std::vector<std::uint8_t>{0x10, 0x8E, 0x10, 0x10, 0x03, 0x10, 0x03}));
  // A whole record of DLE bytes is the longest frame, 203 bytes; a length past the record is
  // read as the record's.
  GpsController::TsipPacket allDle{};
  std::memset(allDle.data, 0x10, sizeof allDle.data);
  std::vector<std::uint8_t> longest(201, 0x10);
  longest.push_back(0x03);
  longest.insert(longest.begin(), 0x10);  // the start's DLE
  for (std::uint16_t length : {std::uint16_t{100}, std::uint16_t{101}, std::uint16_t{400}}) {
    allDle.length = length;
    GpsController::frameTsipPacket(allDle, 7, frame);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.data, frame.data + frame.size), longest) << length;
  }
}

TEST(GpsFraming, NmeaSentencesSurviveEveryByteBoundary) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  std::string gga = sentence("GPGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  std::string bad = "$GNRMC,1*00\r\n";
  std::string rmc = sentence("GNRMC,083559.00,A,4717.1144,N,00833.9152,E,0.004,77.52,091202,,,A");
  std::string text = "noise" + gga + bad + rmc + "$";
  std::vector<std::uint8_t> stream(text.begin(), text.end());
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    GpsController::resetModuleState();
    GpsController::gpsInputCallbackNmea(chunk(stream, 0, split));
    GpsController::gpsInputCallbackNmea(chunk(stream, split, stream.size()));
    auto sentences = postedPackets(scheduler);
    ASSERT_EQ(sentences.size(), 2u) << "split at " << split;
    EXPECT_EQ(sentences[0], gga + std::string(1, '\0')) << "with its NUL, length included";
    EXPECT_EQ(sentences[1], rmc + std::string(1, '\0'));
  }
}

// What the receiver sent before the first "$" after start-up is a collection like any other:
// the check refuses it (with its own reason) and the sentence that follows is taken.
TEST(GpsFraming, BytesBeforeTheFirstDollarAreRefusedByTheCheck) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  std::string gga = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } const cases[] = {
      {"noise first", "A,1*2C\r\n" + gga, "|calculateNmeaCRC|bad NMEA packet received"},
      {"nothing first", gga, "|calculateNmeaCRC|bad NMEA packet length"},
      {"oversize first", std::string(300, 'x') + gga, "|calculateNmeaCRC|bad NMEA packet length"},
  };
  for (Case const& c : cases) {
    GpsController::resetModuleState();
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
    std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
    for (std::size_t at = 0; at < bytes.size(); at += 200) {
      GpsController::gpsInputCallbackNmea(chunk(bytes, at, std::min(bytes.size(), at + 200)));
    }
    EXPECT_EQ(log.count("|gpsInputCallbackNmea|NMEA checksum indicates invalid data"), 1) << c.name;
    EXPECT_EQ(log.count(c.reason), 1) << c.name;
    auto sentences = postedPackets(scheduler);
    ASSERT_EQ(sentences.size(), 1u) << c.name;
    EXPECT_EQ(sentences[0], gga + std::string(1, '\0')) << c.name;
    // Between sentences nothing is collected: the next sentence is taken without a line.
    log.clear();
    GpsController::gpsInputCallbackNmea(chunk(bytes, c.text.size() - gga.size(), bytes.size()));
    EXPECT_EQ(log.count("NMEA checksum indicates invalid data"), 0) << c.name;
    EXPECT_EQ(postedPackets(scheduler).size(), 1u) << c.name;
  }
}

// A sentence the check refuses, between two good ones, through the framing: its reason and the
// refusal are said once each, and the sentence after it is taken. A sentence of 82 characters
// and the shortest one are posted.
TEST(GpsFraming, SentencesTheCheckRefusesAreSaidAndTheNextIsTaken) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  const std::string gga = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  const std::string body82 = "GPGGA," + std::string(82 - 1 - 6 - 5, 'x');
  auto without = [](std::string text, char c) {
    text.erase(text.find(c), 1);
    return text;
  };
  const struct Row {
    const char* what;
    std::string text;
    const char* reason;  // null: posted
  } rows[] = {
      {"without its CR", without(gga, '\r'), "|calculateNmeaCRC|bad NMEA packet received"},
      {"without its LF", without(gga, '\n'), "|calculateNmeaCRC|bad NMEA packet received"},
      {"LF before CR", gga.substr(0, gga.size() - 2) + "\n\r", "|calculateNmeaCRC|bad NMEA packet received"},
      {"without its checksum", "$GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,\r\n",
       "|calculateNmeaCRC|bad NMEA packet received"},
      {"cut short by the next sentence", "$GNGGA,092725.00,4717.1136,N",
       "|calculateNmeaCRC|bad NMEA packet received"},
      {"checksum of no hex digit", "$GNGGA,1*4G\r\n", "|calculateNmeaCRC|failed to convert checksum string to uint"},
      {"a wrong checksum", "$GNGGA,1*01\r\n", "|calculateNmeaCRC|NMEA checksum mismatch"},
      {"83 characters", sentence(body82 + "y"), "|calculateNmeaCRC|bad NMEA packet length"},
      {"82 characters", sentence(body82), nullptr},
      {"the shortest", "$*00\r\n", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GpsController::resetModuleState();
    const std::string before = "x" + gga;  // a collection from the start, then a good sentence
    GpsController::gpsInputCallbackNmea(chunk(asciiBytes(before), 0, before.size()));
    ASSERT_EQ(postedPackets(scheduler).size(), 1u);
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
    const auto bytes = asciiBytes(r.text + gga);
    for (std::size_t at = 0; at < bytes.size(); at += GBL::kSysIoDataMax) {
      GpsController::gpsInputCallbackNmea(chunk(bytes, at, std::min(bytes.size(), at + GBL::kSysIoDataMax)));
    }
    std::vector<std::string> expected;
    if (r.reason == nullptr) expected.push_back(r.text + std::string(1, '\0'));
    expected.push_back(gga + std::string(1, '\0'));
    EXPECT_EQ(postedPackets(scheduler), expected);
    EXPECT_EQ(log.count("|gpsInputCallbackNmea|NMEA checksum indicates invalid data"), r.reason != nullptr ? 1 : 0)
        << log.text();
    if (r.reason != nullptr) {
      EXPECT_EQ(log.count(r.reason), 1) << log.text();
    }
  }
}

// The entry and exit traces of the GPS controller's operations.
std::vector<std::string> gpsTraces(enbtest::LogCapture const& log) { return log.traces("APPL_GPS"); }

// The alert lines of the GPS controller, each as "function|text".
std::vector<std::string> gpsAlerts(enbtest::LogCapture const& log) {
  std::vector<std::string> out;
  std::istringstream in(log.text());
  const std::string mark = "|APPL_GPS|       |-|";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("user.alert", 0) != 0) continue;
    const std::size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    const std::size_t function = line.find('|', at + mark.size()) + 1;  // after file:line
    const std::size_t text = line.find('|', function) + 1;
    out.push_back(line.substr(function, text - function - 1) + "|" + line.substr(text));
  }
  return out;
}

TEST(GpsFraming, APacketThatCannotBeQueuedIsALineOfTheOperationThatSends) {
  std::string gga = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  std::vector<std::uint8_t> nmeaBytes(gga.begin(), gga.end());
  std::vector<std::uint8_t> tsipBytes = stuffed(packet8FAB(0x03, 8, 35, 59, 9, 12, 2025));
  struct Row {
    const char* what;
    std::size_t refusedBlock;  // 0: memory as it is
    bool schedulerRefuses;
    void (*callback)(GBL::SysIoData const&);
    std::vector<std::uint8_t> const* bytes;
    std::vector<std::string> alerts;
  } const rows[] = {
      {"TSIP, scheduler refuses", 0, true, GpsController::gpsInputCallbackTsip, &tsipBytes,
       {"sendTsipMessage|error while sending message"}},
      {"NMEA, scheduler refuses", 0, true, GpsController::gpsInputCallbackNmea, &nmeaBytes,
       {"sendNmeaMessage|error while sending message"}},
      {"TSIP, no message", sizeof(GpsControllerMessage), false, GpsController::gpsInputCallbackTsip, &tsipBytes,
       {"createMessage|Can't create Message", "sendTsipMessage|Can't create Message"}},
      {"NMEA, no packet copy", sizeof(GpsController::NmeaPacket), false, GpsController::gpsInputCallbackNmea,
       &nmeaBytes, {"GpsControllerMessage|Can't create Message", "sendNmeaMessage|Can't create Message"}},
      {"start, no message", sizeof(GpsControllerMessage), false, nullptr, nullptr,
       {"createMessage|Can't create Message", "gpsControllerStart|Can't create Message"}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.what);
    apptest::CapturingScheduler scheduler;
    scheduler.refuse = r.schedulerRefuses;
    GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
    enbtest::RefusingMemory memory(r.refusedBlock);
    GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
    GpsController::resetModuleState();
    enbtest::LogCapture log;
    const std::uint32_t blocks = memory.poolCount();
    if (r.callback != nullptr) {
      r.callback(chunk(*r.bytes, 0, r.bytes->size()));
    } else {
      EXPECT_EQ(GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart(), GBL::RESULT_FAILURE);
    }
    EXPECT_EQ(gpsAlerts(log), r.alerts);
    EXPECT_TRUE(scheduler.take().empty());
    EXPECT_EQ(memory.poolCount(), blocks) << "the message that was not sent is given back";
  }
}

TEST(GpsFraming, EveryCallbackAndSendTracesItsEntryAndExit) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  std::string gga = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  ASSERT_EQ(gga, "$GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,*43\r\n");
  std::vector<std::uint8_t> nmeaBytes(gga.begin(), gga.end());
  std::vector<std::uint8_t> tsipBytes = stuffed(packet8FAB(0x03, 8, 35, 59, 9, 12, 2025));
  struct Row {
    const char* name;
    void (*callback)(GBL::SysIoData const&);
    std::vector<std::uint8_t> const& bytes;
    std::vector<std::string> traces;
  } const rows[] = {
      {"NMEA", GpsController::gpsInputCallbackNmea, nmeaBytes,
       {"ENTER gpsInputCallbackNmea data= P",
        // the first "$" after start-up closes the (empty) collection before it
        "ENTER calculateNmeaCRC sentence = P, length = 1", "EXIT calculateNmeaCRC 1",
        "ENTER calculateNmeaCRC sentence = P, length = 74",
        "EXIT calculateNmeaCRC 0", "ENTER sendNmeaMessage start=P, size= 74 ",
        "ENTER createMessage fromChannelId = 27, packet = P", "ENTER GpsControllerMessage fromChannelId = 27, packet = P",
        "EXIT GpsControllerMessage this = P, messageId = 3, _nmeaPacket = P", "EXIT createMessage message = P",
        "ENTER getMessageId void", "EXIT getMessageId messageId = 3", "EXIT sendNmeaMessage void",
        "EXIT gpsInputCallbackNmea void"}},
      {"TSIP", GpsController::gpsInputCallbackTsip, tsipBytes,
       {"ENTER gpsInputCallbackTsip data= P", "ENTER sendTsipMessage start=P, size= 18 ",
        "ENTER createMessage fromChannelId = 27, packet = P", "ENTER GpsControllerMessage fromChannelId = 27, packet = P",
        "EXIT GpsControllerMessage this = P, messageId = 2, _tsipPacket = P", "EXIT createMessage message = P",
        "ENTER getMessageId void", "EXIT getMessageId messageId = 2", "EXIT sendTsipMessage void",
        "EXIT gpsInputCallbackTsip void"}},
  };
  for (Row const& r : rows) {
    GpsController::resetModuleState();
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
    r.callback(chunk(r.bytes, 0, r.bytes.size()));
    EXPECT_EQ(gpsTraces(log), r.traces) << r.name;
    EXPECT_EQ(postedPackets(scheduler).size(), 1u) << r.name;
  }
  // The checksum test's own lines carry its name.
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  std::string wrong = "$GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,*44\r\n";
  GpsController::gpsInputCallbackNmea(chunk(std::vector<std::uint8_t>(wrong.begin(), wrong.end()), 0, wrong.size()));
  EXPECT_EQ(log.count("|calculateNmeaCRC|NMEA checksum mismatch"), 1);
  // once for the empty collection before the first "$" after start-up, once for the sentence
  EXPECT_EQ(log.count("|gpsInputCallbackNmea|NMEA checksum indicates invalid data"), 2);
  EXPECT_TRUE(postedPackets(scheduler).empty());
}

// "$" + body + a filler + "*" + `sum` + CR LF, the filler chosen so that the checksum is the
// value the two hex digits of `sum` spell (in either case).
std::string sentenceWithSum(std::string body, const char* sum) {
  const unsigned want = static_cast<unsigned>(std::stoul(sum, nullptr, 16));
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  for (char pad : std::string("0123456789")) {
    const unsigned filler = x ^ want;
    if (filler > 0x20 && filler != 0x7F && filler != '*' && filler != '$') break;
    body += pad;
    x ^= static_cast<unsigned char>(pad);
  }
  body += static_cast<char>(x ^ want);
  return "$" + body + "*" + sum + "\r\n";
}

// The check of a collected sentence, each refusal with the line that names its reason.
TEST(GpsNmea, ChecksumAndLengthRules) {
  struct Case {
    std::string text;
    const char* reason;  // null: verified
  };
  const char* const kLength = "|calculateNmeaCRC|bad NMEA packet length";
  const char* const kForm = "|calculateNmeaCRC|bad NMEA packet received";
  const char* const kDigits = "|calculateNmeaCRC|failed to convert checksum string to uint";
  const char* const kMismatch = "|calculateNmeaCRC|NMEA checksum mismatch";
  std::string body82 = "GPGGA," + std::string(82 - 1 - 6 - 5, 'x');  // "$" + body + "*hh\r\n" = 82
  std::string body83 = body82 + "y";
  const std::string body = "GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,";
  const std::string good = sentence(body);
  auto without = [](std::string text, char c) {
    text.erase(text.find(c), 1);
    return text;
  };
  std::vector<Case> cases = {
      {good, nullptr},
      {sentence(body, true), nullptr},
      {"$GNGGA,1*00\r\n", kMismatch},
      {"$GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,*44\r\n", kMismatch},
      {"$GNGGA,1*4G\r\n", kDigits},
      {"GNGGA,1*00\r\n$", kForm},
      {"x" + good, kForm},
      {sentence(body82), nullptr},
      {sentence(body83), kLength},
      {"$*\r\n", kLength},
      {"$*0\r\n", kForm},      // 6 bytes with its NUL, no room for two digits
      {"$*00\r\n", nullptr},   // the shortest sentence
      {without(good, '\r'), kForm},
      {without(good, '\n'), kForm},
      {good.substr(0, good.size() - 2) + "\n\r", kForm},
      {"$" + body + "\r\n", kForm},  // no checksum
      {"$GN*GA,1*09\r\n", kDigits},  // a "*" before the checksum's own (09 is the sum up to it)
  };
  // Every hex digit at its ends in either place, and in both cases; each neighbour of a digit
  // range is no digit.
  for (const char* sum : {"00", "09", "90", "99", "0A", "A0", "AF", "FA", "0F", "F0", "FF", "0a", "a0", "af", "fa",
                          "0f", "f0", "ff", "9f", "a9"}) {
    cases.push_back({sentenceWithSum("GNGGA,1,", sum), nullptr});
  }
  for (const char* sum : {"/0", "0/", ":0", "0:", "@0", "0@", "G0", "0G", "`0", "0`", "g0", "0g"}) {
    cases.push_back({std::string("$GNGGA,1*") + sum + "\r\n", kDigits});
  }
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  for (auto const& c : cases) {
    log.clear();
    std::vector<unsigned char> bytes(c.text.begin(), c.text.end());
    bytes.push_back('\0');
    EXPECT_EQ(GpsController::calculateNmeaCRC(bytes.data(), static_cast<unsigned short>(bytes.size())),
              c.reason == nullptr ? 0u : 1u)
        << c.text << " (" << c.text.size() << " characters)";
    if (c.reason != nullptr) {
      EXPECT_EQ(log.count(c.reason), 1) << c.text << "\n" << log.text();
    }
    EXPECT_EQ(log.count("|calculateNmeaCRC|"), c.reason != nullptr ? 1 : 0) << c.text << "\n" << log.text();
  }
  EXPECT_EQ(sentence(body82).size(), 82u);
}

// Independent reading of a coordinate field: degrees plus minutes / 60 in double arithmetic.
std::int32_t oracle(std::string const& field) {
  std::size_t dot = field.find('.');
  double degrees = std::stod(field.substr(0, dot - 2));
  double minutes = std::stod(field.substr(dot - 2));
  return static_cast<std::int32_t>(std::floor((degrees + minutes / 60.0) * 1e6 + 1e-6));
}

TEST(GpsNmea, CoordinatesScaleTheMinuteFractionByItsDigits) {
  struct Case {
    const char* field;
    std::int32_t expected;  // the documented values
  } const cases[] = {{"5107.0588", 51117646}, {"4717.1136", 47285226}, {"00833.9159", 8565265},
                     {"4717.11364", 47285227}, {"4717.1", 47285000},   {"4717.113642", 47285227},
                     {"0000.0000", 0},        {"8959.9999", 89999998}, {"17959.99999", 179999999},
                     // each fraction digit weighs exactly its place: a sum whose sixtieth lies just
                     // below or at a whole micro-degree
                     {"0000.900051", 15000},  {"0000.100020", 1667},   {"0000.000059", 0},
                     {"0000.000060", 1},      {"4717.", 47283333},     {"4717.11364299", 47285227},
                     {"18000.0000", 180000000}};
  {
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
    EXPECT_EQ(GpsController::convertNmeaCoordinateToDegreesFixedPoint("4717.1136"), 47285226);
    EXPECT_EQ(GpsController::convertNmeaCoordinateToDegreesFixedPoint("4760.0000"), 0);
    EXPECT_EQ(log.traces("APPL_GPS"), (std::vector<std::string>{"ENTER convertNmeaCoordinateToDegreesFixedPoint field = P",
                                                        "EXIT convertNmeaCoordinateToDegreesFixedPoint 47285226",
                                                        "ENTER convertNmeaCoordinateToDegreesFixedPoint field = P",
                                                        "EXIT convertNmeaCoordinateToDegreesFixedPoint 0"}));
  }
  for (auto const& c : cases) {
    std::int32_t value = GpsController::convertNmeaCoordinateToDegreesFixedPoint(c.field);
    EXPECT_EQ(value, c.expected) << c.field;
    EXPECT_LE(std::abs(value - oracle(c.field)), 1) << c.field << " against the independent reading";
  }
  // No coordinate reads as 0: minutes of 60, beyond 180 degrees, a sign or blank before the
  // digits, no decimal point, other characters after the fraction, nothing.
  for (const char* field : {"4760.0000", "18000.0001", "18100.0000", "-4717.1136", "+4717.1136", " 4717.1136",
                            "4717", "4717.11x6", "4717.1136 ", "", ".5"}) {
    EXPECT_EQ(GpsController::convertNmeaCoordinateToDegreesFixedPoint(field), 0) << "'" << field << "'";
  }
  // Without its point a field ends at its digits, whatever follows its end.
  const char noPoint[] = "4717\0\0";
  EXPECT_EQ(GpsController::convertNmeaCoordinateToDegreesFixedPoint(noPoint), 0);
}

// ---- handlers with the datastore ---------------------------------------------------------------

// Records what sysSetTime was asked to set, as seconds since the epoch; the machine's clock
// is never touched.
struct ClockRecorder final : SysUtil::SysUtilProd {
  int setRealtimeClock(std::time_t seconds) override {
    set.push_back(seconds);
    return 0;
  }
  std::vector<std::time_t> set;
};

class GpsWithDatastore : public ::testing::Test {
 protected:
  void SetUp() override {
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
    cells.count = 1;
    cells.cellIDList[0].localCellId = 1;
    ASSERT_EQ(DatastoreGen::distributed_S1ConfigSetAvailableCellIds(cells, nullptr), GBL::RESULT_SUCCESS);
    GpsController::resetModuleState();
  }
  void TearDown() override { scheduler_.clear(); }

  GBL::DsOrvantaEnbInternal_pps_state_e storedPps() {
    GBL::DsOrvantaEnbInternal_pps_state_e state = GBL::DsOrvantaEnbInternal_pps_state_unknown;
    EXPECT_EQ(DatastoreGen::distributed_RuntimeStatus_getGpsState(state, 1, nullptr), GBL::RESULT_SUCCESS);
    return state;
  }
  GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate storedPosition() {
    GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate record{};
    EXPECT_EQ(DatastoreGen::distributed_GPSDataGetGpsCoordinate(record, nullptr), GBL::RESULT_SUCCESS);
    return record;
  }
  // The GPS reports to the environment, by identifier.
  std::vector<std::uint32_t> environmentReports() {
    std::vector<std::uint32_t> ids;
    for (GBL::Message* m : scheduler_.take()) {
      if (m->getToChannelId() == GBL::ChannelId_environment) {
        ids.push_back(static_cast<Environment::EnvironmentMessage*>(m)->getMessageId());
      }
      GBL::Message::destroyMessage(m);
    }
    return ids;
  }
  void nmea(std::string const& text) {
    GpsController::NmeaPacket packet{};
    std::memcpy(packet.data, text.data(), text.size());
    packet.length = text.size() + 1;
    GpsController::fullNmeaPacketHandler(packet);
  }
  void tsip(std::vector<std::uint8_t> const& bytes) {
    GpsController::TsipPacket packet{};
    std::memcpy(packet.data, bytes.data(), bytes.size());
    packet.length = static_cast<std::uint16_t>(bytes.size());
    GpsController::fullTsipPacketHandler(packet);
  }

  ddtest::ClientAt client_{"127.0.0.1", enbtest::sharedRedis().port()};
  apptest::CapturingScheduler scheduler_;
  GBL::ScopedOverride useScheduler_{SysSchedule::ScheduleInterface::get(), scheduler_};
  ClockRecorder clock_;
  GBL::ScopedOverride useClock_{SysUtil::SysUtilInterface::get(), clock_};
};

constexpr std::uint32_t kGood = Environment::EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE;
constexpr std::uint32_t kBad = Environment::EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE;

TEST_F(GpsWithDatastore, GgaOfAnyTalkerSetsPpsStateAndPosition) {
  nmea(sentence("GPGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,"));
  EXPECT_EQ(environmentReports(), std::vector<std::uint32_t>{kGood});
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  auto position = storedPosition();
  EXPECT_EQ(position.status, GBL::DsOrvantaGnss_location_status_available);
  EXPECT_EQ(position.latitude, 47285226);
  EXPECT_EQ(position.longitude, 8565265);
  EXPECT_EQ(position.altitude, 499);
  EXPECT_EQ(position.altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_amsl);

  // The same fix again: no report, nothing stored; a significant move is stored, unreported.
  nmea(sentence("GNGGA,092726.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,"));
  nmea(sentence("GNGGA,092727.00,4718.1136,S,00833.9159,W,2,08,1.01,-5.2,M,48.0,M,,"));
  EXPECT_TRUE(environmentReports().empty());
  position = storedPosition();
  EXPECT_EQ(position.latitude, -47301893);
  EXPECT_EQ(position.longitude, -8565265);
  EXPECT_EQ(position.altitude, -5);

  // No fix: bad; a sentence without position changes nothing.
  nmea(sentence("GLGGA,092728.00,4717.1136,N,00833.9159,E,6,08,1.01,499.6,M,48.0,M,,"));
  EXPECT_EQ(environmentReports(), std::vector<std::uint32_t>{kBad});
  nmea(sentence("GNGGA,092725.00,,,,,0,00,99.99,,,,,,"));
  EXPECT_TRUE(environmentReports().empty());
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad);

  // A receiver that loses its fix sends no position, though it still tracks satellites (twelve
  // here, a count whose first digit is a fix quality's): the PPS state goes bad.
  nmea(sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,"));
  EXPECT_EQ(environmentReports(), std::vector<std::uint32_t>{kGood});
  nmea(sentence("GNGGA,092729.00,,,,,0,12,99.99,,,,,,"));
  EXPECT_EQ(environmentReports(), std::vector<std::uint32_t>{kBad});
  EXPECT_EQ(storedPosition().altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
  EXPECT_EQ(storedPosition().altitude, 0) << "no height either";
  // A malformed hemisphere with a fix still reports nothing.
  nmea(sentence("GNGGA,092730.00,4717.1136,X,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,"));
  EXPECT_TRUE(environmentReports().empty());
}

// GGA fields at their edges: latitude and longitude of exactly 90 and 180 degrees are places
// (both hemispheres); a height that does not begin with its digits is said (and read as 0); a
// height in other units than metres is said and the sentence dropped.
TEST_F(GpsWithDatastore, GgaFieldsAtTheirEdges) {
  const struct Row {
    const char* what;
    std::string body;  // the GGA fields after the time
    std::int32_t latitude, longitude;  // stored after the sentence
    const char* line;  // a line of the GGA handler, or none
    int lines;
  } rows[] = {
      {"north-east corner", "9000.0000,N,18000.0000,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, 180000000,
       "could not parse height", 0},
      {"south-west corner", "9000.0000,S,18000.0000,W,1,08,1.01,10.0,M,48.0,M,,", -90000000, -180000000,
       "could not parse height", 0},
      {"height without its integer digits", "4717.1136,N,00833.9159,E,1,08,1.01,.5,M,48.0,M,,", 47285226,
       8565265, "|responseGGAHandler|could not parse height", 1},
      {"height in feet (dropped: the position before stays)", "4817.1136,N,00833.9159,E,1,08,1.01,1639.0,F,48.0,M,,",
       47285226, 8565265, "|responseGGAHandler|we don't yet support retarded units", 1},
      {"height without its unit (dropped)", "4817.1136,N,00833.9159,E,1,08,1.01,499.6,,48.0,M,,", 47285226, 8565265,
       "|responseGGAHandler|we don't yet support retarded units", 1},
      {"height without its point", "4717.1136,N,00833.9159,E,1,08,1.01,720,M,48.0,M,,", 47285226, 8565265,
       "|responseGGAHandler|could not parse height", 1},
      {"no height", "4717.1136,N,00833.9159,E,1,08,1.01,,M,48.0,M,,", 47285226, 8565265,
       "|responseGGAHandler|could not parse height", 1},
      // A ten-thousandth of a minute beyond a pole or the date line is no place: the position
      // before stays.
      {"beyond the pole", "9000.0001,N,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 47285226, 8565265,
       "|responseGGAHandler|latitude '9000.0001' is no coordinate", 1},
      {"beyond the date line", "4717.1136,N,18000.0001,W,1,08,1.01,10.0,M,48.0,M,,", 47285226, 8565265,
       "|responseGGAHandler|longitude '18000.0001' is no coordinate", 1},
      {"north-west corner", "9000.0000,N,18000.0000,W,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "could not parse height", 0},
      // Each hemisphere letter is a capital; any other is no place.
      {"longitude hemisphere X", "4717.1136,N,00833.9159,X,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|invalid longitude place not E/W", 1},
      {"hemisphere n", "4717.1136,n,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|invalid latitude place not N/S", 1},
      {"hemisphere s", "4717.1136,s,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|invalid latitude place not N/S", 1},
      {"hemisphere e", "4717.1136,N,00833.9159,e,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|invalid longitude place not E/W", 1},
      {"hemisphere w", "4717.1136,N,00833.9159,w,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|invalid longitude place not E/W", 1},
      {"no latitude hemisphere", "4717.1136,,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|something went wrong during parsing", 1},
      {"latitude without its fraction", "4717,N,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|latitude '4717' is no coordinate", 1},
      {"longitude without its fraction", "4717.1136,N,00833,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|longitude '00833' is no coordinate", 1},
      {"latitude with a sign", "-4717.1136,N,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|latitude '-4717.1136' is no coordinate", 1},
      {"longitude with a sign", "4717.1136,N,+00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|longitude '+00833.9159' is no coordinate", 1},
      {"refused coordinates say so", "4717,N,00833.9159,E,1,08,1.01,10.0,M,48.0,M,,", 90000000, -180000000,
       "|responseGGAHandler|something went wrong during parsing", 1},
      {"a point without fraction digits", "4717.,S,00833.,W,1,08,1.01,10.0,M,48.0,M,,", -47283333, -8550000,
       "could not parse height", 0},
      {"minutes at 59.9999", "4759.9999,N,00859.9999,E,1,08,1.01,10.0,M,48.0,M,,", 47999998, 8999998,
       "could not parse height", 0},
      {"a height in feet says so", "4817.1136,N,00833.9159,E,1,08,1.01,1639.0,F,48.0,M,,", 47999998, 8999998,
       "|responseGGAHandler|something went wrong during parsing", 1},
      // Thirteen fields (through the geoid's unit) are a sentence; twelve are not.
      {"thirteen fields", "4617.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M", 46285226, 8565265,
       "RECEIVED an incomplete GGA packet", 0},
      {"twelve fields", "4517.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0", 46285226, 8565265,
       "|responseGGAHandler|RECEIVED an incomplete GGA packet", 1},
      {"twelve fields say so", "4517.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0", 46285226, 8565265,
       "|responseGGAHandler|something went wrong during parsing", 1},
      // Without a fix: a latitude given by its hemisphere alone is no coordinate; no latitude
      // at all is a lost fix, stored without a position.
      {"no fix, latitude by its hemisphere alone", ",N,00833.9159,E,0,00,99.99,,,,,,", 46285226, 8565265,
       "|responseGGAHandler|latitude '' is no coordinate", 1},
      {"no fix, no latitude", ",,00833.9159,E,0,00,99.99,,,,,,", 0, 0, "no coordinate", 0},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  for (const Row& r : rows) {
    log.clear();
    nmea(sentence("GNGGA,092725.00," + r.body));
    EXPECT_EQ(log.count(r.line), r.lines) << r.what << "\n" << log.text();
    const auto position = storedPosition();
    EXPECT_EQ(position.latitude, r.latitude) << r.what;
    EXPECT_EQ(position.longitude, r.longitude) << r.what;
  }
}

// Each GGA fix quality and its neighbours: 1 to 5 are a fix, 2 said as differential; 0 and 6 to
// 9 (and a character that is no digit) are none. The fix kind is said when it changes, and only
// then; every sentence stores the state it gives.
TEST_F(GpsWithDatastore, GgaFixQualitiesSayTheirKindWhenItChanges) {
  const struct Row {
    char quality;
    bool fix;
    const char* line;  // null: nothing said
  } rows[] = {
      {'1', true, "MNEA reported GPS fix"},  {'1', true, nullptr}, {'2', true, "MNEA reported Differential GPS fix"},
      {'2', true, nullptr},                  {'3', true, "MNEA reported GPS fix"}, {'4', true, "MNEA reported GPS fix"},
      {'5', true, "MNEA reported GPS fix"},  {'5', true, nullptr}, {'6', false, "MNEA reported fix not available"},
      {'7', false, nullptr},                 {'8', false, nullptr}, {'9', false, nullptr},
      {'0', false, nullptr},                 {'/', false, nullptr}, {':', false, nullptr},
      {'2', true, "MNEA reported Differential GPS fix"}, {'0', false, "MNEA reported fix not available"},
      {'1', true, "MNEA reported GPS fix"},  {'9', false, "MNEA reported fix not available"},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  for (const Row& r : rows) {
    log.clear();
    nmea(sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E," + std::string(1, r.quality) +
                  ",08,1.01,499.6,M,48.0,M,,"));
    EXPECT_EQ(GpsController::getPpsState(), r.fix ? GBL::DsOrvantaEnbInternal_pps_state_pps_good
                                                   : GBL::DsOrvantaEnbInternal_pps_state_pps_bad)
        << r.quality;
    EXPECT_EQ(storedPps(), GpsController::getPpsState()) << r.quality;
    EXPECT_EQ(log.count("|setGpsFixAndLocation|MNEA reported"), r.line != nullptr ? 1 : 0) << r.quality;
    if (r.line != nullptr) {
      EXPECT_EQ(log.count(std::string("|setGpsFixAndLocation|") + r.line), 1) << r.quality << "\n" << log.text();
    }
  }
}

// A good-PPS position is stored again only when it moves by more than the significant distance:
// 100 micro-degrees of latitude or longitude and 10 metres of height, either way, are no move,
// one more is; each stored move says so. A report of the same state without a move stores
// nothing.
TEST_F(GpsWithDatastore, APositionIsStoredAgainOnlyPastTheSignificantDistance) {
  constexpr auto kGoodState = GBL::DsOrvantaEnbInternal_pps_state_pps_good;
  constexpr auto kAmsl = GBL::DsOrvantaInternalTypes_sas_height_type_amsl;
  int latitude = 47000000, longitude = 8000000, height = 400;
  GpsController::setPpsStateAndLocation(kGoodState, latitude, longitude, height, kAmsl);
  const struct Row {
    int latitude, longitude, height;  // the move from the position stored last
    bool stored;
  } rows[] = {{100, 0, 0, false},  {101, 0, 0, true},  {-100, 0, 0, false}, {-101, 0, 0, true},
              {0, 100, 0, false},  {0, 101, 0, true},  {0, -100, 0, false}, {0, -101, 0, true},
              {0, 0, 10, false},   {0, 0, 11, true},   {0, 0, -10, false},  {0, 0, -11, true},
              {100, 100, 10, false}, {0, 0, 0, false}, {-100, -100, -10, false}};
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  for (const Row& r : rows) {
    const std::string what = std::to_string(r.latitude) + ", " + std::to_string(r.longitude) + ", " +
                             std::to_string(r.height);
    log.clear();
    const int lat = latitude + r.latitude, lon = longitude + r.longitude, h = height + r.height;
    GpsController::setPpsStateAndLocation(kGoodState, lat, lon, h, kAmsl);
    if (r.stored) latitude = lat, longitude = lon, height = h;
    const auto stored = storedPosition();
    EXPECT_EQ(stored.latitude, latitude) << what;
    EXPECT_EQ(stored.longitude, longitude) << what;
    EXPECT_EQ(stored.altitude, height) << what;
    const std::string moved = "position moved to " + std::to_string(lat) + ", " + std::to_string(lon) + ", " +
                              std::to_string(h);
    EXPECT_EQ(log.count(moved), r.stored ? 1 : 0) << what << "\n" << log.text();
  }
  EXPECT_TRUE(environmentReports() == std::vector<std::uint32_t>{kGood}) << "the state changed once";
}

// Seconds since the epoch of a UTC date and time (month 1..12), whatever the local time zone.
std::time_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return ::timegm(&utc);
}

TEST_F(GpsWithDatastore, RmcSetsTheClockOnceFromUtcWhilePpsIsGood) {
  std::string rmc = sentence("GNRMC,083559.00,A,4717.1144,N,00833.9152,E,0.004,77.52,091225,,,A");
  nmea(rmc);
  EXPECT_TRUE(clock_.set.empty()) << "PPS not good yet";
  nmea(sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,"));
  nmea(rmc);
  ASSERT_EQ(clock_.set.size(), 1u);
  EXPECT_EQ(clock_.set[0], utcSeconds(2025, 12, 9, 8, 35, 59)) << "UTC fields, whatever the local time zone";
  nmea(rmc);
  EXPECT_EQ(clock_.set.size(), 1u) << "once per start";
  nmea(sentence("GNRMC,083600,A,4717.1144,N,00833.9152,E,0.004,77.52,091225,,,A"));
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good) << "a time of whole seconds (hhmmss) is a time";
  nmea(sentence("GNRMC,083559.00,A,4717.1144,N,00833.9152,E,0.004,77.52,,,,A"));
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad) << "no date: bad";
}

// Every field of a receiver's time at its edges and one past, in RMC's texts and (where the
// texts are numbers) in the same fields of a TSIP timing packet: a time that is taken sets the
// clock to exactly that UTC second with its line; a date or time that does not exist (31
// February, 29 February of a year that is no leap year, hour 24, minute 60, a second of 60,
// which the system's clock cannot hold even as a leap second) or a year outside the clock's
// range leaves the clock alone with the line that names what was read; an RMC time or date
// shorter than six characters is a lost fix.
TEST_F(GpsWithDatastore, EveryTimeFieldAtItsEdgesSetsTheClockOrIsRefusedWithItsLine) {
  const struct Row {
    const char *time, *date;
    int year, month, day, hour, minute, second;  // the clock set; year 0: the clock left alone
    const char* line;                            // a line of the handling (none for "")
    bool lostFix = false;
  } rows[] = {
      {"235959.00", "311224", 2024, 12, 31, 23, 59, 59, "time set 23:59:59"},
      {"000000", "010124", 2024, 1, 1, 0, 0, 0, "time set 0:0:0"},
      {"235959", "311268", 2068, 12, 31, 23, 59, 59, "time set 23:59:59"},
      {"083559", "311223", 0, 0, 0, 0, 0, 0, "receiver time 2023-12-31 8:35:59 is no valid UTC time"},
      {"083559", "010100", 0, 0, 0, 0, 0, 0, "receiver time 2000-1-1 8:35:59 is no valid UTC time"},
      {"083559", "010169", 0, 0, 0, 0, 0, 0, "receiver time 1969-1-1 8:35:59 is no valid UTC time"},
      {"083559", "010199", 0, 0, 0, 0, 0, 0, "receiver time 1999-1-1 8:35:59 is no valid UTC time"},
      {"120000", "290224", 2024, 2, 29, 12, 0, 0, "time set 12:0:0"},
      {"120000", "290225", 0, 0, 0, 0, 0, 0, "receiver time 2025-2-29 12:0:0 is no valid UTC time"},
      {"120000", "300224", 0, 0, 0, 0, 0, 0, "receiver time 2024-2-30 12:0:0 is no valid UTC time"},
      {"120000", "310225", 0, 0, 0, 0, 0, 0, "receiver time 2025-2-31 12:0:0 is no valid UTC time"},
      {"120000", "310425", 0, 0, 0, 0, 0, 0, "receiver time 2025-4-31 12:0:0 is no valid UTC time"},
      {"120000", "300425", 2025, 4, 30, 12, 0, 0, "time set 12:0:0"},
      {"120000", "000125", 0, 0, 0, 0, 0, 0, "receiver time 2025-1-0 12:0:0 is no valid UTC time"},
      {"120000", "320125", 0, 0, 0, 0, 0, 0, "receiver time 2025-1-32 12:0:0 is no valid UTC time"},
      {"120000", "010025", 0, 0, 0, 0, 0, 0, "receiver time 2025-0-1 12:0:0 is no valid UTC time"},
      {"120000", "011325", 0, 0, 0, 0, 0, 0, "receiver time 2025-13-1 12:0:0 is no valid UTC time"},
      {"120000", "011225", 2025, 12, 1, 12, 0, 0, "time set 12:0:0"},
      {"240000", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 24:0:0 is no valid UTC time"},
      {"236000", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 23:60:0 is no valid UTC time"},
      {"235960", "311225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-31 23:59:60 is no valid UTC time"},
      {"123060", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 12:30:60 is no valid UTC time"},
      {"123061", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 12:30:61 is no valid UTC time"},
      {"12305x", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 12:30:255 is no valid UTC time"},
      {"1:3059", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 255:30:59 is no valid UTC time"},
      {"/23059", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 255:30:59 is no valid UTC time"},
      {":23059", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 255:30:59 is no valid UTC time"},
      {"1/3059", "011225", 0, 0, 0, 0, 0, 0, "receiver time 2025-12-1 255:30:59 is no valid UTC time"},
      {"123059", "01122x", 0, 0, 0, 0, 0, 0, "receiver time 2255-12-1 12:30:59 is no valid UTC time"},
      {"123059", "0912250", 2025, 12, 9, 12, 30, 59, "time set 12:30:59"},  // six characters read
      {"12305", "091225", 0, 0, 0, 0, 0, 0, "", true},
      {"123059", "09122", 0, 0, 0, 0, 0, 0, "", true},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  const std::string fix = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  for (const Row& r : rows) {
    const std::string what = std::string(r.time) + " " + r.date;
    const std::time_t expected = utcSeconds(r.year, r.month, r.day, r.hour, r.minute, r.second);
    nmea(fix);
    GpsController::setTime = true;
    clock_.set.clear();
    log.clear();
    nmea(sentence("GNRMC," + std::string(r.time) + ",A,4717.1144,N,00833.9152,E,0.004,77.52," + r.date + ",,,A"));
    EXPECT_EQ(clock_.set, r.year != 0 ? std::vector<std::time_t>{expected} : std::vector<std::time_t>{}) << what;
    if (*r.line != '\0') {
      EXPECT_EQ(log.count(r.line), 1) << what << "\n" << log.text();
    }
    EXPECT_EQ(GpsController::getPpsState(), r.lostFix ? GBL::DsOrvantaEnbInternal_pps_state_pps_bad
                                                      : GBL::DsOrvantaEnbInternal_pps_state_pps_good)
        << what;
    EXPECT_EQ(GpsController::setTime, r.year == 0) << what;
    auto readAs = [](const char* p) {  // a two-digit piece as the handler reads it: 255 when no number
      return std::isdigit(static_cast<unsigned char>(p[0])) && std::isdigit(static_cast<unsigned char>(p[1]))
                 ? std::to_string((p[0] - '0') * 10 + (p[1] - '0'))
                 : std::string("255");
    };
    const std::string found = "time found " + readAs(r.time) + ":" + readAs(r.time + 2) + ":" + readAs(r.time + 4);
    EXPECT_EQ(log.count("|responseRMCHandler|" + found), r.lostFix ? 0 : 1) << what << "\n" << log.text();
    if (r.lostFix) {
      const auto position = storedPosition();
      EXPECT_EQ(std::vector<int>({position.latitude, position.longitude, position.altitude}), std::vector<int>(3, 0))
          << what;
      EXPECT_EQ(position.altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_invalid) << what;
    }
    // The same fields in a timing packet, where they are numbers.
    auto number = [](const char* p) {
      return std::isdigit(static_cast<unsigned char>(p[0])) && std::isdigit(static_cast<unsigned char>(p[1]))
                 ? (p[0] - '0') * 10 + (p[1] - '0')
                 : -1;
    };
    const int yy = number(r.date + 4);
    const int fields[] = {number(r.time), number(r.time + 2), number(r.time + 4), number(r.date), number(r.date + 2), yy};
    if (r.lostFix || std::find(std::begin(fields), std::end(fields), -1) != std::end(fields)) continue;
    GpsController::setTime = true;
    clock_.set.clear();
    log.clear();
    tsip(packet8FAB(0x03, fields[0], fields[1], fields[2], fields[3], fields[4], yy >= 69 ? 1900 + yy : 2000 + yy));
    EXPECT_EQ(clock_.set, r.year != 0 ? std::vector<std::time_t>{expected} : std::vector<std::time_t>{})
        << what << " in a timing packet";
    EXPECT_EQ(log.count(r.line), 1) << what << " in a timing packet\n" << log.text();
    EXPECT_EQ(log.count("|response8FABPacketHandler|" + found), 1) << what << " in a timing packet";
  }
  // The date is RMC's tenth field: a sentence that ends there is read, one without it is a
  // lost fix.
  nmea(fix);
  GpsController::setTime = true;
  clock_.set.clear();
  nmea(sentence("GNRMC,123059,A,4717.1144,N,00833.9152,E,0.004,77.52,091225"));
  EXPECT_EQ(clock_.set, std::vector<std::time_t>{utcSeconds(2025, 12, 9, 12, 30, 59)});
  // A date of five characters as the last field is a lost fix as well, whatever the sentence
  // before held there.
  GpsController::setTime = true;
  nmea(sentence("GNRMC,123059,A,4717.1144,N,00833.9152,E,0.004,77.52,09122"));
  EXPECT_EQ(GpsController::getPpsState(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad);
  EXPECT_EQ(clock_.set.size(), 1u);
  nmea(fix);
  // A receiver that calls its data void is said not to set the clock.
  GpsController::setTime = true;
  log.clear();
  nmea(sentence("GNRMC,123059,V,4717.1144,N,00833.9152,E,0.004,77.52,091225,,,N"));
  EXPECT_EQ(log.count("|responseRMCHandler|RMC status is not valid (A), clock not set"), 1) << log.text();
  EXPECT_EQ(clock_.set.size(), 1u);
  nmea(sentence("GNRMC,123059,A,4717.1144,N,00833.9152,E,0.004,77.52"));
  EXPECT_EQ(GpsController::getPpsState(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad);
  EXPECT_EQ(clock_.set.size(), 1u);
}

TEST_F(GpsWithDatastore, NmeaHandlersTraceTheirEntryExitAndFixUnderTheirOwnNames) {
  std::string gga = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
  std::string rmc = sentence("GNRMC,083559.00,A,4717.1144,N,00833.9152,E,0.004,77.52,091225,,,A");
  struct Row {
    std::string const& text;
    std::vector<std::string> traces;
    const char* line;  // a line of the handling, with the function that writes it
  } const rows[] = {
      {gga,
       {"ENTER fullNmeaPacketHandler packet = P", "ENTER responseGGAHandler packet = P",
        "ENTER setGpsFixAndLocation fix = 1, latitude = 47285226, longitude = 8565265, height = 499",
        "ENTER setPpsStateAndLocation state = 2, latitude = 47285226, longitude = 8565265, height = 499, heightType = 1",
        "EXIT setPpsStateAndLocation void", "EXIT setGpsFixAndLocation void", "EXIT responseGGAHandler void",
        "EXIT fullNmeaPacketHandler void"},
       "|setGpsFixAndLocation|MNEA reported GPS fix"},
      {rmc,
       {"ENTER fullNmeaPacketHandler packet = P", "ENTER responseRMCHandler packet = P",
        "ENTER cnvTimeStringToUtc timeString = 083559, dateString = 091225", "EXIT cnvTimeStringToUtc void",
        "EXIT responseRMCHandler void", "EXIT fullNmeaPacketHandler void"},
       "|responseRMCHandler|time set 8:35:59"},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  for (Row const& r : rows) {
    log.clear();
    nmea(r.text);
    EXPECT_EQ(gpsTraces(log), r.traces) << r.text;
    EXPECT_EQ(log.count(r.line), 1) << r.line;
  }
  EXPECT_EQ(clock_.set.size(), 1u);
  // The same fix again, no change: the same traces.
  log.clear();
  nmea(gga);
  EXPECT_EQ(gpsTraces(log), rows[0].traces);
  log.clear();
  nmea(sentence("GNGGA,092726.00,4717.1136,N,00833.9159,E,6,08,1.01,499.6,M,48.0,M,,"));
  EXPECT_EQ(log.count("|setGpsFixAndLocation|MNEA reported fix not available"), 1);
}

TEST_F(GpsWithDatastore, TsipHandlersAndTheFacadeTraceTheirEntryAndExitUnderTheirOwnNames) {
  const std::string full = "ENTER fullTsipPacketHandler packet = P", fullEnd = "EXIT fullTsipPacketHandler void";
  const std::string by8F = "ENTER response8FPacketHandler packet = P", by8FEnd = "EXIT response8FPacketHandler void";
  struct Row {
    std::vector<std::uint8_t> packet;
    std::vector<std::string> traces;
    const char* line;  // the notice, with the function that writes it
  } const rows[] = {
      {packet8FAB(0x03, 8, 35, 59, 9, 12, 2025),
       {full, by8F, "ENTER response8FABPacketHandler packet = P", "EXIT response8FABPacketHandler void", by8FEnd,
        fullEnd},
       "|response8FABPacketHandler|time set 8:35:59"},
      {packet8FAC(1, 0.8253, 0.1495, 499.6),
       {full, by8F, "ENTER response8FACPacketHandler packet = P",
        "ENTER setPpsStateAndLocation state = 1, latitude = 0, longitude = 0, height = 0, heightType = 2",
        "EXIT setPpsStateAndLocation void", "EXIT response8FACPacketHandler void", by8FEnd, fullEnd},
       "|setPpsStateAndLocation|PPS state change current state= 1"},
      {{0x8F, 0xA2}, {full, by8F, by8FEnd, fullEnd}, "|response8FPacketHandler|unknown 8F packet found"},
      {{0x8F}, {full, by8F, by8FEnd, fullEnd}, "|response8FPacketHandler|unknown 8F packet found"},
      {{0x45}, {full, fullEnd}, "|fullTsipPacketHandler|unknown packet found"},
      // The sub-codes by their second byte, and their neighbours; other ids beside 0x8F.
      {{0x8F, 0xAB},
       {full, by8F, "ENTER response8FABPacketHandler packet = P", "EXIT response8FABPacketHandler void", by8FEnd,
        fullEnd},
       "|response8FABPacketHandler|packet 8FAB with wrong size"},
      {{0x8F, 0xAC},
       {full, by8F, "ENTER response8FACPacketHandler packet = P", "EXIT response8FACPacketHandler void", by8FEnd,
        fullEnd},
       "|response8FACPacketHandler|packet 8FAC with wrong size"},
      {{0x8F, 0xAA}, {full, by8F, by8FEnd, fullEnd}, "|response8FPacketHandler|unknown 8F packet found"},
      {{0x8F, 0xAD}, {full, by8F, by8FEnd, fullEnd}, "|response8FPacketHandler|unknown 8F packet found"},
      {{0x8E, 0xAB}, {full, fullEnd}, "|fullTsipPacketHandler|unknown packet found"},
      {{0x90, 0xAB}, {full, fullEnd}, "|fullTsipPacketHandler|unknown packet found"},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  for (Row const& r : rows) {
    log.clear();
    tsip(r.packet);
    EXPECT_EQ(gpsTraces(log), r.traces) << r.line;
    EXPECT_EQ(log.count(r.line), 1) << r.line;
  }
  // A packet of no bytes is no 0x8F packet, whatever its record holds.
  log.clear();
  GpsController::TsipPacket empty{{0x8F, 0xAB}, 0};
  GpsController::fullTsipPacketHandler(empty);
  EXPECT_EQ(gpsTraces(log), (std::vector<std::string>{full, fullEnd}));
  EXPECT_EQ(log.count("|fullTsipPacketHandler|unknown packet found"), 1);
  // A packet of its id alone has no sub-code, whatever its record holds after it.
  log.clear();
  GpsController::TsipPacket idAlone{{0x8F, 0xAB}, 1};
  GpsController::fullTsipPacketHandler(idAlone);
  EXPECT_EQ(gpsTraces(log), (std::vector<std::string>{full, by8F, by8FEnd, fullEnd}));
  EXPECT_EQ(log.count("|response8FPacketHandler|unknown 8F packet found"), 1);
  // No message: the handler's traces and nothing more.
  log.clear();
  GpsController::gpsControllerHandler(nullptr);
  EXPECT_EQ(gpsTraces(log).size(), 2u) << log.text();
  EXPECT_EQ(log.count("EXIT   |"), 1) << log.text();
  log.clear();
  auto* gps = GpsController::GpsControllerInterface::get().getBase();
  EXPECT_EQ(gps->gpsControllerStart(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(gps->gpsControllerStop(), GBL::RESULT_FAILURE) << "no port open";
  EXPECT_EQ(gpsTraces(log), (std::vector<std::string>{
                                "ENTER gpsControllerStart void",
                                "ENTER createMessage fromChannelId = 27, messageId = 1",
                                "ENTER GpsControllerMessage fromChannelId = 27, messageId = 1",
                                "EXIT GpsControllerMessage this = P, messageId = 1", "EXIT createMessage message = P",
                                "ENTER getMessageId void", "EXIT getMessageId messageId = 1",
                                "EXIT gpsControllerStart result= 0",
                                "ENTER gpsControllerStop void",
                                "ENTER setPpsStateAndLocation state = 0, latitude = 0, longitude = 0, height = 0, "
                                "heightType = 2",
                                "EXIT setPpsStateAndLocation void", "EXIT gpsControllerStop result= 1"}));
}

TEST_F(GpsWithDatastore, TsipTimingPacketsMatchTheDocumentedVectors) {
  tsip(packet8FAC(0, 0.8253, 0.1495, 499.6));
  EXPECT_EQ(environmentReports(), std::vector<std::uint32_t>{kGood});
  auto position = storedPosition();
  EXPECT_EQ(position.latitude, 47286206);
  EXPECT_EQ(position.longitude, 8565719);
  EXPECT_EQ(position.altitude, 499);
  tsip(packet8FAC(1, 0.8253, 0.1495, 499.6));
  EXPECT_EQ(environmentReports(), std::vector<std::uint32_t>{kBad});
  EXPECT_EQ(storedPosition().latitude, 0);
  tsip(packet8FAC(0, -0.8253, 0.1495, 499.6));
  EXPECT_EQ(storedPosition().latitude, -47286206) << "cut toward zero";

  // Each refusal of a timing packet's flags has its line, the only sign of why the clock stays unset.
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  tsip(packet8FAB(0x07, 8, 35, 59, 9, 12, 2024));  // time not set yet
  EXPECT_TRUE(log.contains("|response8FABPacketHandler|Time is NOT set!")) << log.text();
  EXPECT_FALSE(log.contains("not in UTC mode")) << log.text();
  tsip(packet8FAB(0x02, 8, 35, 59, 9, 12, 2024));  // not UTC
  EXPECT_TRUE(log.contains("|response8FABPacketHandler|gps module not in UTC mode offset= ?????? timeflag= 02"))
      << log.text();
  auto shortPacket = packet8FAB(0x03, 8, 35, 59, 9, 12, 2024);
  shortPacket.pop_back();
  tsip(shortPacket);
  EXPECT_TRUE(clock_.set.empty());
  tsip(packet8FAB(0x03, 8, 35, 59, 9, 12, 2024));
  tsip(packet8FAB(0x03, 8, 36, 0, 9, 12, 2024));
  ASSERT_EQ(clock_.set.size(), 1u);
  EXPECT_EQ(clock_.set[0], utcSeconds(2024, 12, 9, 8, 35, 59));
  GpsController::setTime = true;
  tsip(packet8FAB(0x03, 25, 0, 0, 9, 13, 2024));  // no valid time: the clock is left alone
  EXPECT_EQ(clock_.set.size(), 1u);
}

// A supplemental timing packet's PPS status byte: 0 is good, any other value bad (and no
// position); its altitude is a place from -100 km to +100 km and not one centimetre past.
TEST_F(GpsWithDatastore, TsipSupplementalPacketsByStatusAndAltitude) {
  const struct Row {
    std::uint8_t status;
    double altitude;
    bool good;
    int stored;  // the altitude stored after the packet
  } rows[] = {
      {0, 499.6, true, 499},        {1, 499.6, false, 0},         {0, 499.6, true, 499},
      {2, 499.6, false, 0},         {0, 499.6, true, 499},        {0x80, 499.6, false, 0},
      {0, 499.6, true, 499},        {0xFF, 499.6, false, 0},      {0, 100000.0, true, 100000},
      {0, -100000.0, true, -100000}, {0, 100000.01, true, -100000}, {0, -100000.01, true, -100000},
      {0, HUGE_VAL, true, -100000},
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  for (const Row& r : rows) {
    const std::string what = std::to_string(r.status) + " " + std::to_string(r.altitude);
    log.clear();
    tsip(packet8FAC(r.status, 0.8253, 0.1495, r.altitude));
    EXPECT_EQ(GpsController::getPpsState(), r.good ? GBL::DsOrvantaEnbInternal_pps_state_pps_good
                                                    : GBL::DsOrvantaEnbInternal_pps_state_pps_bad)
        << what;
    const auto position = storedPosition();
    EXPECT_EQ(position.altitude, r.stored) << what;
    EXPECT_EQ(position.latitude, r.good ? 47286206 : 0) << what;
    EXPECT_EQ(position.longitude, r.good ? 8565719 : 0) << what;
    EXPECT_EQ(position.altitudeType, r.good ? GBL::DsOrvantaInternalTypes_sas_height_type_amsl
                                            : GBL::DsOrvantaInternalTypes_sas_height_type_invalid)
        << what;
    const bool dropped = std::fabs(r.altitude) > 100000.0;
    EXPECT_EQ(log.count("|response8FACPacketHandler|packet 8FAC without a valid position, dropped"), dropped ? 1 : 0)
        << what;
  }
}

// A stop that cannot stop listening to the port or close it says so (the state goes unknown
// all the same); a start that gives up after a fix stores the unknown state without a position.
TEST_F(GpsWithDatastore, AStopOrStartThatFailsAfterAFixSaysSoAndLeavesNoPosition) {
  struct PortThatMayRefuse final : SysIo::IoProd {
    GBL::CmnResult ioStopListenToInput(int) override { return stops ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE; }
    GBL::CmnResult ioClose(int) override { return closes ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE; }
    bool stops = true, closes = true;
  } port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  const struct Row {
    const char* what;
    int fd;
    bool stops, closes;
    std::vector<std::string> alerts;
    int fdAfter;
  } rows[] = {
      {"no port", -1, true, true, {"gpsControllerStop|could not stop listener for gpsFd"}, -1},
      {"listening not stopped", 42, false, true, {"gpsControllerStop|could not stop listener for gpsFd"}, 42},
      {"port not closed", 42, true, false, {"gpsControllerStop|Could not close gpsFd"}, 42},
      {"stopped", 42, true, true, {}, -1},
      {"a port on descriptor 0 stopped", 0, true, true, {}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tsip(packet8FAC(0, 0.8253, 0.1495, 499.6));
    ASSERT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
    port.stops = r.stops;
    port.closes = r.closes;
    GpsController::gpsFd = r.fd;
    enbtest::LogCapture log;
    EXPECT_EQ(GpsController::GpsControllerInterface::get().gpsControllerStop(),
              r.alerts.empty() ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
    EXPECT_EQ(gpsAlerts(log), r.alerts);
    EXPECT_EQ(GpsController::gpsFd, r.fdAfter);
    EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_unknown);
    const auto position = storedPosition();
    EXPECT_EQ(position.status, GBL::DsOrvantaGnss_location_status_not_yet_available);
    EXPECT_EQ(std::vector<int>({position.latitude, position.longitude, position.altitude}), std::vector<int>(3, 0));
    EXPECT_EQ(position.altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
  }
  GpsController::gpsFd = -1;
  // A start that cannot go ahead (no receiver configuration) after a fix.
  tsip(packet8FAC(0, 0.8253, 0.1495, 499.6));
  (void)environmentReports();
  GpsController::gpsControllerHandler(
      GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsControllerMessage::MSG_STARTUP));
  EXPECT_EQ(environmentReports(), (std::vector<std::uint32_t>{Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP,
                                                              kBad, kBad}));
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_unknown);
  const auto position = storedPosition();
  EXPECT_EQ(std::vector<int>({position.latitude, position.longitude, position.altitude}), std::vector<int>(3, 0));
  EXPECT_EQ(position.altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
}

// ---- the whole start over a pseudo-terminal ----------------------------------------------------

struct ReceiverBoard final : Platform::PlatformDefault {
  GBL::CmnResult getGpsConfiguration(Platform::gpsConfig& config) override {
    std::memset(&config, 0, sizeof config);
    std::snprintf(config.device, sizeof config.device, "/dev/ttyS1");
    config.serialOptions = {GBL::SysIoSerialSpeed_115200, GBL::SysIoSerialParity_odd};
    config.protocol = answers++ == 0 || later == 0 ? protocol : later;
    return GBL::RESULT_SUCCESS;
  }
  std::uint32_t protocol = Platform::kGpsProtocolTsip;
  std::uint32_t later = 0;  // the protocol of each answer after the first (0: the same)
  int answers = 0;
};

// A pseudo-terminal whose far end stands where the board puts the receiver ("/dev/ttyS1"
// under `root`); `master` is the receiver's end, written and read by the test.
void openReceiverTerminal(enbtest::TempRoot& root, int& master) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ASSERT_TRUE(root.makeDir("/dev"));
  ASSERT_EQ(::symlink(::ptsname(master), root.pathOf("/dev/ttyS1").c_str()), 0);
}

// Runs what is posted as reactor 3 would: channel-27 messages go to the module's handler, the
// environment module's identifiers are appended to `environment`.
void handlePosted(apptest::CapturingScheduler& scheduler, std::vector<std::uint32_t>& environment) {
  for (GBL::Message* m : scheduler.take()) {
    if (m->getToChannelId() == GBL::ChannelId_gpsController) {
      GpsController::gpsControllerHandler(m);
    } else {
      environment.push_back(static_cast<Environment::EnvironmentMessage*>(m)->getMessageId());
      GBL::Message::destroyMessage(m);
    }
  }
}

// Drives the module as reactor 3 would for `time`.
std::vector<std::uint32_t> pump(apptest::CapturingScheduler& scheduler, std::chrono::milliseconds time) {
  std::vector<std::uint32_t> environment;
  auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    handlePosted(scheduler, environment);
    std::this_thread::sleep_for(10ms);
  }
  return environment;
}

// Drives the module as reactor 3 would until the environment module has been told `count`
// things (or a generous bound has passed, on a loaded machine).
std::vector<std::uint32_t> pumpUntil(apptest::CapturingScheduler& scheduler, std::size_t count) {
  std::vector<std::uint32_t> environment;
  auto until = std::chrono::steady_clock::now() + 20s;
  while (environment.size() < count && std::chrono::steady_clock::now() < until) {
    handlePosted(scheduler, environment);
    std::this_thread::sleep_for(10ms);
  }
  return environment;
}

// A start that keeps no port (none could be used, or no cell to read the configuration of):
// the start's answer, then the state unknown, told to the environment module.
void expectAStartWithoutAPort(apptest::CapturingScheduler& scheduler) {
  ASSERT_EQ(GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart(), GBL::RESULT_SUCCESS);
  const std::vector<std::uint32_t> answerThenUnknown{Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP, kBad};
  EXPECT_EQ(pump(scheduler, 200ms), answerThenUnknown) << "start answer, then the unknown state";
  EXPECT_EQ(GpsController::gpsFd, -1);
}

class GpsOverPty : public GpsWithDatastore, public ::testing::WithParamInterface<std::uint32_t> {};

// A receiver speaking the protocol on a pseudo-terminal: raw bytes as a receiver writes them.
void feed(int master, std::vector<std::uint8_t> const& bytes) {
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST_P(GpsOverPty, StartSendsTheUtcCommandAndFollowsTheReceiver) {
  enbtest::TempRoot root;
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(openReceiverTerminal(root, master));
  ReceiverBoard board;
  board.protocol = GetParam();
  GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), board);

  ASSERT_EQ(GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart(), GBL::RESULT_SUCCESS);
  auto reports = pump(scheduler_, 300ms);
  EXPECT_EQ(reports.front(), Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP);
  ASSERT_GE(GpsController::gpsFd, 0);

  bool tsipReceiver = GetParam() == Platform::kGpsProtocolTsip;
  std::uint8_t command[16] = {};
  ssize_t n = 0;
  if (tsipReceiver) {
    for (int i = 0; i < 100 && n < 6; ++i) {
      ssize_t r = ::read(master, command + n, sizeof command - static_cast<std::size_t>(n));
      if (r > 0) n += r;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(command, command + n),
              (std::vector<std::uint8_t>{0x10, 0x8E, 0xA2, 0x03, 0x10, 0x03}))
        << "bytes unchanged on a raw port";
    auto frame = stuffed(packet8FAC(0, 0.8253, 0.1495, 499.6));
    feed(master, frame);
  } else {
    std::string text = sentence("GPGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,") + "$";
    feed(master, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  auto later = pump(scheduler_, 1500ms);
  EXPECT_NE(std::find(later.begin(), later.end(), kGood), later.end());
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  EXPECT_EQ(storedPosition().latitude, tsipReceiver ? 47286206 : 47285226);

  EXPECT_EQ(GpsController::GpsControllerInterface::get().gpsControllerStop(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(GpsController::gpsFd, -1);
  (void)pump(scheduler_, 100ms);
  EXPECT_EQ(SysIo::IoInterface::get().getBase()->ioDriverStop(), GBL::RESULT_SUCCESS);
  ::close(master);
}

INSTANTIATE_TEST_SUITE_P(Protocols, GpsOverPty,
                         ::testing::Values(Platform::kGpsProtocolTsip, Platform::kGpsProtocolNmea));

// The lines of the shared steps are lines of the operation they serve: the stores and the
// status update of a PPS state change are setPpsStateAndLocation's, the common alert of a GGA
// sentence that cannot be used is the GGA handler's.
TEST_F(GpsWithDatastore, SharedStepsWriteUnderTheOperationTheyServe) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  scheduler_.refuse = true;
  GpsController::setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_good, 1, 2, 3,
                                        GBL::DsOrvantaInternalTypes_sas_height_type_amsl);
  scheduler_.refuse = false;
  nmea("$GNGGA,092725.00,4717.1136,X,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,*43\r\n");
  for (const char* line : {"|setPpsStateAndLocation|could not update pps state to the environment module",
                           "|setPpsStateAndLocation|Successfully stored gpsState = 2",
                           "|responseGGAHandler|invalid latitude place not N/S",
                           "|responseGGAHandler|something went wrong during parsing"}) {
    EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  }
}

// A port that refuses its serial options: it is closed again, and a close that the I/O driver
// refuses too is the driver's to tell, not the start's (which says only what failed).
struct RefusingPort final : SysIo::IoProd {
  GBL::CmnResult ioDriverStart() override { return GBL::RESULT_SUCCESS; }
  int ioOpen(char const*, std::uint16_t) override { return 42; }
  GBL::CmnResult ioSetSerialOptions(int, GBL::SysIoSerialOptions) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult ioClose(int file) override {
    closed.push_back(file);
    return GBL::RESULT_FAILURE;
  }
  std::vector<int> closed;
};

TEST_F(GpsWithDatastore, APortThatRefusesItsOptionsIsClosedWithTheStartsLineOnly) {
  ReceiverBoard board;
  GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), board);
  RefusingPort port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  ASSERT_NO_FATAL_FAILURE(expectAStartWithoutAPort(scheduler_));
  EXPECT_EQ(port.closed, (std::vector<int>{42}));
  EXPECT_EQ(log.count("|connectToSerialPort|could not set the serial port options"), 1) << log.text();
  EXPECT_EQ(log.count("Could not close gpsFd"), 0) << log.text();
}

// The real ports, with the descriptors they close recorded.
struct PortWithClosesSeen : SysIo::IoProd {
  GBL::CmnResult ioClose(int file) override {
    closed.push_back(file);
    return SysIo::IoProd::ioClose(file);
  }
  std::vector<int> closed;
};

// A port the I/O driver will not listen to is closed again, with the start's line that says so:
// a receiver nobody hears would otherwise look like one that has no fix.
struct DeafPort final : PortWithClosesSeen {
  GBL::CmnResult ioListenToInput(int, SysIo::InputCallback) override { return GBL::RESULT_FAILURE; }
};

TEST_F(GpsWithDatastore, APortTheDriverWillNotListenToIsClosedWithItsLine) {
  enbtest::TempRoot root;
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(openReceiverTerminal(root, master));
  ReceiverBoard board;
  board.protocol = Platform::kGpsProtocolNmea;
  GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), board);
  DeafPort port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  ASSERT_NO_FATAL_FAILURE(expectAStartWithoutAPort(scheduler_));
  EXPECT_EQ(port.closed.size(), 1u);
  EXPECT_EQ(log.count("|connectToSerialPort|Could not register gpsFd as listener"), 1) << log.text();
  EXPECT_EQ(port.ioDriverStop(), GBL::RESULT_SUCCESS);
  ::close(master);
}

// A protocol the board names only when the port is opened (the start's read named NMEA) is
// refused there too: the port is closed again with the connection's line.
TEST_F(GpsWithDatastore, AProtocolUnknownOnlyAtTheConnectionClosesThePortWithItsLine) {
  enbtest::TempRoot root;
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(openReceiverTerminal(root, master));
  ReceiverBoard board;
  board.protocol = Platform::kGpsProtocolNmea;
  board.later = 3;
  GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), board);
  PortWithClosesSeen port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  ASSERT_NO_FATAL_FAILURE(expectAStartWithoutAPort(scheduler_));
  EXPECT_EQ(port.closed.size(), 1u);
  EXPECT_EQ(gpsAlerts(log), std::vector<std::string>{"connectToSerialPort|GPS protocol not supported"});
  EXPECT_EQ(port.ioDriverStop(), GBL::RESULT_SUCCESS);
  ::close(master);
}

// A TSIP receiver port whose start-up command cannot be queued: both lines say so (the send's
// and the start's), the start is answered with the state unknown, and the port stays open and
// heard, for the receiver may report all the same.
struct MutePort final : PortWithClosesSeen {
  GBL::CmnResult ioWrite(GBL::SysIoData const&) override { return GBL::RESULT_FAILURE; }
};

TEST_F(GpsWithDatastore, AStartUpCommandThatCannotBeSentIsSaidAndThePortKept) {
  enbtest::TempRoot root;
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(openReceiverTerminal(root, master));
  ReceiverBoard board;
  GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), board);
  MutePort port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  ASSERT_EQ(GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart(), GBL::RESULT_SUCCESS);
  const std::vector<std::uint32_t> answerThenUnknown{Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP, kBad};
  EXPECT_EQ(pumpUntil(scheduler_, answerThenUnknown.size()), answerThenUnknown);
  EXPECT_EQ(log.count("|gpsModuleStartUpConfigure|failed to send 8E packet to gps module"), 1) << log.text();
  EXPECT_EQ(log.count("|connectToSerialPort|gpsModuleStartUpConfigure failed"), 1) << log.text();
  EXPECT_GE(GpsController::gpsFd, 0);
  EXPECT_TRUE(port.closed.empty());
  GpsController::gpsControllerCleanup(GBL::ChannelId_gpsController);
  EXPECT_EQ(port.closed.size(), 1u);
  EXPECT_EQ(port.ioDriverStop(), GBL::RESULT_SUCCESS);
  ::close(master);
}

// The channel's cleanup (the program's stop) stops listening to the receiver and closes its
// port, so that no report is posted to the stopped reactor; a closed port is left alone.
struct RecordingPort final : SysIo::IoProd {
  GBL::CmnResult ioStopListenToInput(int file) override {
    stopped.push_back(file);
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult ioClose(int file) override {
    closed.push_back(file);
    return GBL::RESULT_SUCCESS;
  }
  std::vector<int> stopped, closed;
};

TEST(GpsCleanup, TheChannelsCleanupStopsAndClosesTheReceiversPort) {
  RecordingPort port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  GpsController::gpsFd = 42;
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  GpsController::gpsControllerInit(GBL::ChannelId_gpsController);
  GpsController::gpsControllerCleanup(GBL::ChannelId_gpsController);
  EXPECT_EQ(gpsTraces(log), (std::vector<std::string>{"ENTER gpsControllerInit 27", "EXIT gpsControllerInit void",
                                                      "ENTER gpsControllerCleanup 27",
                                                      "EXIT gpsControllerCleanup void"}));
  EXPECT_EQ(port.stopped, (std::vector<int>{42}));
  EXPECT_EQ(port.closed, (std::vector<int>{42}));
  EXPECT_EQ(GpsController::gpsFd, -1);
  GpsController::gpsControllerCleanup(GBL::ChannelId_gpsController);
  EXPECT_EQ(port.closed.size(), 1u) << "a closed port is not closed again";
  GpsController::gpsFd = 0;  // a port on descriptor 0 (the program's standard input closed)
  GpsController::gpsControllerCleanup(GBL::ChannelId_gpsController);
  EXPECT_EQ(port.closed, (std::vector<int>{42, 0}));
  EXPECT_EQ(GpsController::gpsFd, -1);
}

TEST_F(GpsWithDatastore, NoDefaultCellAbortsTheStartAndTellsTheEnvironment) {
  ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
  expectAStartWithoutAPort(scheduler_);
}

// The environment module's reports as sent, either of them refused when asked.
struct EnvironmentThatMayRefuse final : Environment::EnvironmentGPSMessageProd {
  GBL::CmnResult sendGpsStartRsp(GBL::ChannelId_e from) override {
    return refuseAnswer ? GBL::RESULT_FAILURE : EnvironmentGPSMessageProd::sendGpsStartRsp(from);
  }
  GBL::CmnResult sendGpsStatusUpdate(GBL::ChannelId_e from, GBL::DsOrvantaEnbInternal_pps_state_e state) override {
    return refuseUpdate ? GBL::RESULT_FAILURE : EnvironmentGPSMessageProd::sendGpsStatusUpdate(from, state);
  }
  bool refuseAnswer = false, refuseUpdate = false;
};

// A board whose receiver configuration is given `answers` times (-1: always).
struct CountedBoard final : Platform::PlatformDefault {
  GBL::CmnResult getGpsConfiguration(Platform::gpsConfig& config) override {
    if (answers == 0) return GBL::RESULT_FAILURE;
    if (answers > 0) --answers;
    config = Platform::gpsConfig{};
    std::snprintf(config.device, sizeof config.device, "/dev/ttyS1");
    config.serialOptions = {GBL::SysIoSerialSpeed_115200, GBL::SysIoSerialParity_odd};
    config.protocol = protocol;
    return GBL::RESULT_SUCCESS;
  }
  int answers = -1;
  std::uint32_t protocol = Platform::kGpsProtocolTsip;
};

// An I/O driver that does not start, or opens no port; a port that is opened is refused its
// options (and closed).
struct DriverThatMayFail final : SysIo::IoProd {
  GBL::CmnResult ioDriverStart() override { return starts ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE; }
  int ioOpen(char const*, std::uint16_t) override { return opens ? 42 : -1; }
  GBL::CmnResult ioSetSerialOptions(int, GBL::SysIoSerialOptions) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult ioClose(int) override { return GBL::RESULT_SUCCESS; }
  bool starts = true, opens = true;
};

struct RuntimeStateUnread final : DatastoreGen::DDOrvantaEnbRuntimeStatusProd {
  GBL::CmnResult getRuntimeState(GBL::_DsOrvantaEnb_RuntimeState_State&, unsigned int, char const*) override {
    return GBL::RESULT_FAILURE;
  }
};

// Every way a start ends without the receiver's port, each with the alerts that are all an
// operator sees of it and what the environment module is told (the answer first, then the
// state); a start where no good 1PPS is required answers with the state good and opens nothing.
TEST_F(GpsWithDatastore, EveryStartWithoutAPortSaysWhyAndAnswers) {
  constexpr std::uint32_t kAnswer = Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP;
  enum Scene { kAsIs, kNoCell, kNoBoard, kBoardOnce, kUnreadState, kNoOnePps, kDriverDown, kNoPort, kPortOpen };
  const struct Row {
    const char* what;
    Scene scene;
    std::uint32_t protocol;
    bool refuseAnswer, refuseUpdate;
    std::vector<std::string> alerts;
    std::vector<std::uint32_t> told;
    GBL::DsOrvantaEnbInternal_pps_state_e state;  // the state after the start
  } rows[] = {
      {"no default cell", kNoCell, 1, false, false, {"start|Failed to get default cell id"}, {kAnswer, kBad},
       GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"no default cell, answer refused", kNoCell, 1, true, false,
       {"start|Failed to get default cell id", "abortGpsStartup|could not send start rsp to environment"}, {},
       GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"no default cell, state refused", kNoCell, 1, false, true,
       {"start|Failed to get default cell id",
        "abortGpsStartup|could not update pps state to the environment module"},
       {kAnswer}, GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"no receiver configuration", kNoBoard, 1, false, false,
       {"start|Failed to get platform specific configuration"}, {kAnswer, kBad},
       GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"protocol 0", kAsIs, 0, false, false, {"start|Application does not have support for GPS protocol 0"},
       {kAnswer, kBad}, GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"protocol 3", kAsIs, 3, false, false, {"start|Application does not have support for GPS protocol 3"},
       {kAnswer, kBad}, GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"runtime state unread", kUnreadState, 1, false, false, {"start|getRuntimeState failed"}, {kAnswer, kBad},
       GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"no good 1PPS required", kNoOnePps, 1, false, false, {}, {kAnswer, kGood, kGood},
       GBL::DsOrvantaEnbInternal_pps_state_pps_good},
      {"no good 1PPS required, answer refused", kNoOnePps, 1, true, false,
       {"start|could not send start rsp to environment"}, {}, GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"no good 1PPS required, state refused", kNoOnePps, 1, false, true,
       {"start|could not update pps state to the environment module",
        "setPpsStateAndLocation|could not update pps state to the environment module"},
       {kAnswer}, GBL::DsOrvantaEnbInternal_pps_state_pps_good},
      {"receiver configuration gone at the connection", kBoardOnce, 1, false, false,
       {"connectToSerialPort|Failed to get platform specific configuration"}, {kAnswer, kBad},
       GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"I/O driver down", kDriverDown, 2, false, false, {"connectToSerialPort|could not start io driver"},
       {kAnswer, kBad}, GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"no port", kNoPort, 2, false, false, {"connectToSerialPort|can not open gps serial port"}, {kAnswer, kBad},
       GBL::DsOrvantaEnbInternal_pps_state_unknown},
      {"port open already, answer refused", kPortOpen, 1, true, false, {"start|could not send start rsp"}, {kBad},
       GBL::DsOrvantaEnbInternal_pps_state_pps_bad},
      {"port open already", kPortOpen, 1, false, false, {}, {kAnswer, kBad, kBad},
       GBL::DsOrvantaEnbInternal_pps_state_pps_bad},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    if (r.scene == kNoCell) ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    if (r.scene == kNoOnePps) {
      GBL::_DsOrvantaEnb_RuntimeState_State runtime{};
      ASSERT_EQ(DatastoreGen::distributed_RuntimeStatusGetRuntimeState(runtime, 1, nullptr), GBL::RESULT_SUCCESS);
      runtime.goodOnePpsRequired = false;
      ASSERT_EQ(DatastoreGen::distributed_RuntimeStatusSetRuntimeState(runtime, 1, nullptr), GBL::RESULT_SUCCESS);
    }
    CountedBoard board;
    board.protocol = r.protocol;
    board.answers = r.scene == kBoardOnce ? 1 : r.scene == kNoBoard ? 0 : -1;
    GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), static_cast<Platform::PlatformBase&>(board));
    DriverThatMayFail driver;
    driver.starts = r.scene != kDriverDown;
    driver.opens = r.scene != kNoPort;
    GBL::ScopedOverride useDriver(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(driver));
    RuntimeStateUnread unread;
    DatastoreGen::DDOrvantaEnbRuntimeStatusProd runtimeAsIs;
    GBL::ScopedOverride useRuntime(DatastoreGen::DDOrvantaEnbRuntimeStatusInterface::get(),
                                   r.scene == kUnreadState
                                       ? static_cast<DatastoreGen::DDOrvantaEnbRuntimeStatusBase&>(unread)
                                       : runtimeAsIs);
    EnvironmentThatMayRefuse environment;
    environment.refuseAnswer = r.refuseAnswer;
    environment.refuseUpdate = r.refuseUpdate;
    GBL::ScopedOverride useEnvironment(Environment::EnvironmentGPSMessageInterface::get(),
                                       static_cast<Environment::EnvironmentGPSMessageBase&>(environment));
    if (r.scene == kPortOpen) GpsController::gpsFd = 42;
    GpsController::setTime = false;
    enbtest::LogCapture log;
    GpsController::gpsControllerHandler(
        GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsControllerMessage::MSG_STARTUP));
    EXPECT_EQ(gpsAlerts(log), r.alerts);
    EXPECT_EQ(environmentReports(), r.told);
    EXPECT_EQ(GpsController::getPpsState(), r.state);
    if (r.state != GBL::DsOrvantaEnbInternal_pps_state_unknown) {  // stored, without a position
      const auto position = storedPosition();
      EXPECT_EQ(std::vector<int>({position.latitude, position.longitude, position.altitude}), std::vector<int>(3, 0));
      EXPECT_EQ(position.altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
    }
    EXPECT_EQ(GpsController::gpsFd, r.scene == kPortOpen ? 42 : -1);
    EXPECT_TRUE(GpsController::setTime) << "every start sets the clock again";
    GpsController::gpsFd = -1;
  }
}

// A port opened and heard whose start cannot be answered: the connection's line and the
// abort's say so, the state stays unknown, and the port stays heard (the channel's cleanup
// closes it).
TEST_F(GpsWithDatastore, AConnectionWhoseStartCannotBeAnsweredSaysSo) {
  enbtest::TempRoot root;
  int master = -1;
  ASSERT_NO_FATAL_FAILURE(openReceiverTerminal(root, master));
  ReceiverBoard board;
  board.protocol = Platform::kGpsProtocolNmea;
  GBL::ScopedOverride useBoard(Platform::PlatformInterface::get(), board);
  PortWithClosesSeen port;
  GBL::ScopedOverride usePort(SysIo::IoInterface::get(), static_cast<SysIo::IoBase&>(port));
  EnvironmentThatMayRefuse environment;
  environment.refuseAnswer = true;
  GBL::ScopedOverride useEnvironment(Environment::EnvironmentGPSMessageInterface::get(),
                                     static_cast<Environment::EnvironmentGPSMessageBase&>(environment));
  enbtest::LogCapture log;
  GpsController::gpsControllerHandler(
      GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsControllerMessage::MSG_STARTUP));
  EXPECT_EQ(gpsAlerts(log), (std::vector<std::string>{"connectToSerialPort|could not send start rsp",
                                                      "abortGpsStartup|could not send start rsp to environment"}));
  EXPECT_TRUE(environmentReports().empty());
  EXPECT_EQ(GpsController::getPpsState(), GBL::DsOrvantaEnbInternal_pps_state_unknown);
  EXPECT_GE(GpsController::gpsFd, 0);
  EXPECT_TRUE(port.closed.empty());
  GpsController::gpsControllerCleanup(GBL::ChannelId_gpsController);
  EXPECT_EQ(port.closed.size(), 1u);
  EXPECT_EQ(port.ioDriverStop(), GBL::RESULT_SUCCESS);
  ::close(master);
}

// ---- published sentences and packets, through the framing ---------------------------------------

std::vector<std::uint8_t> asBytes(std::string const& text) { return {text.begin(), text.end()}; }

// Bytes as the receiver sends them through the serial framing of `protocol`; every packet the
// framing posts is handled as reactor 3 would.
void receive(apptest::CapturingScheduler& scheduler, std::uint32_t protocol, std::vector<std::uint8_t> const& bytes) {
  GBL::SysIoData data = chunk(bytes, 0, bytes.size());
  if (protocol == Platform::kGpsProtocolNmea) {
    GpsController::gpsInputCallbackNmea(data);
  } else {
    GpsController::gpsInputCallbackTsip(data);
  }
  std::vector<std::uint32_t> environment;
  handlePosted(scheduler, environment);
}

// Sentences as the NMEA 0183 documents and receiver manuals print them, with their own
// checksums (hex digits A to F among them, F in either case): each is taken through the
// framing's checksum test, and its position is stored as an independent reading of its text
// gives it (degrees plus minutes / 60; south and west negative; the height in whole metres).
// Between two of them the place moves, or the height alone (which is stored too).
TEST_F(GpsWithDatastore, PublishedGgaSentencesAreStoredAsTheirTextReads) {
  struct Case {
    std::string text;
    const char *latitude, *longitude;  // the coordinate fields
    bool south, west;
    int height;
  } const cases[] = {
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", "4807.038", "01131.000", false, false, 545},
      {"$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n", "5321.6802", "00630.3372", false,
       true, 61},
      {"$GPGGA,092725.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*5B\r\n", "4717.11399", "00833.91590",
       false, false, 499},
      {sentence("GPGGA,092726.00,4717.11399,N,04717.11399,E,1,08,1.01,499.6,M,48.0,M,,"), "4717.11399", "04717.11399",
       false, false, 499},  // the longitude alone moves, onto the latitude's value
      {sentence("GPGGA,092726.00,4717.11399,N,00833.91590,E,1,08,1.01,612.3,M,48.0,M,,"), "4717.11399", "00833.91590",
       false, false, 612},  // the height alone changes, and back (a checksum with F, in either case)
      {"$GPGGA,092730.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*5F\r\n", "4717.11399", "00833.91590",
       false, false, 499},
      {"$GPGGA,092731.00,4717.11399,N,00833.91590,E,1,08,1.01,623.4,M,48.0,M,,*5f\r\n", "4717.11399", "00833.91590",
       false, false, 623},
      {"$GPGGA,184353.07,1929.045,S,02410.506,E,1,04,2.6,100.00,M,-33.9,M,,0000*6D\r\n", "1929.045", "02410.506", true,
       false, 100},
      {"$GPGGA,134658.00,5106.9792,N,11402.3003,W,2,09,1.0,1048.47,M,-16.27,M,08,AAAA*60\r\n", "5106.9792", "11402.3003",
       false, true, 1048},  // 82 characters, the most a sentence has
      {"$GPGGA,210230,3855.4487,N,09446.0071,W,1,07,1.1,370.5,M,-29.5,M,,*7A\r\n", "3855.4487", "09446.0071", false, true,
       370},
      {"$GPGGA,002153.000,3342.6618,N,11751.3858,W,1,10,1.2,27.0,M,-34.2,M,,0000*5E\r\n", "3342.6618", "11751.3858",
       false, true, 27},
      {"$GNGGA,001043.00,4404.14036,N,12118.85961,W,1,12,0.98,1113.0,M,-21.3,M,,*47\r\n", "4404.14036", "12118.85961",
       false, true, 1113},
      {sentence("GNGGA,001044.00,4404.14036,S,12118.85961,E,1,12,0.98,1113.0,M,-21.3,M,,"), "4404.14036", "12118.85961",
       true, false, 1113},
      {sentence("GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,,,,,,,,,,,,,"), "4807.038", "01131.000",
       false, false, 545},  // fields of a receiver's own past the twentieth: read no further, and not written past
  };
  for (auto const& c : cases) {
    receive(scheduler_, Platform::kGpsProtocolNmea, asBytes(c.text));
    EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good) << c.text;
    auto position = storedPosition();
    EXPECT_EQ(position.latitude, (c.south ? -1 : 1) * oracle(c.latitude)) << c.text;
    EXPECT_EQ(position.longitude, (c.west ? -1 : 1) * oracle(c.longitude)) << c.text;
    EXPECT_EQ(position.altitude, c.height) << c.text;
    EXPECT_EQ(position.altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_amsl) << c.text;
  }
}

// Sentences that are not the GGA or RMC they resemble, or whose checksum is wrong in one hex
// digit, change nothing; an RMC whose receiver calls its data anything but valid ("A") leaves
// the clock alone; an RMC with every field of its time and date distinct sets the clock to
// exactly that UTC second.
TEST_F(GpsWithDatastore, RmcSetsTheClockFromEveryFieldAndOtherSentencesChangeNothing) {
  receive(scheduler_, Platform::kGpsProtocolNmea,
          asBytes("$GPGGA,092725.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*5B\r\n"));
  ASSERT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  const std::string ignored[] = {
      "$GPGGA,092725.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*5C\r\n",  // checksum off by one
      "$GPGGA,092725.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*4B\r\n",
      sentence("GPGGB,092725.00,1717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,"),
      sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"),
      sentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V"),
      sentence("GNRMC,214358.00,V,4717.11437,N,00833.91522,E,0.004,77.52,271125,,,N"),
      sentence("GNRMC,214358.00,X,4717.11437,N,00833.91522,E,0.004,77.52,271125,,,N"),
  };
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  for (auto const& text : ignored) {
    log.clear();
    receive(scheduler_, Platform::kGpsProtocolNmea, asBytes(text));
    const bool otherType = text.compare(3, 3, "GGA") != 0 && text.compare(3, 3, "RMC") != 0;
    EXPECT_EQ(log.count("|fullNmeaPacketHandler|unknown packet found"), otherType ? 1 : 0) << text;
    EXPECT_TRUE(clock_.set.empty()) << text;
    EXPECT_EQ(storedPosition().latitude, oracle("4717.11399")) << text;
    EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good) << text;
  }
  receive(scheduler_, Platform::kGpsProtocolNmea,
          asBytes(sentence("GNRMC,214358.00,A,4717.11437,N,00833.91522,E,0.004,77.52,271125,,,A")));
  ASSERT_EQ(clock_.set.size(), 1u);
  EXPECT_EQ(clock_.set[0], utcSeconds(2025, 11, 27, 21, 43, 58));
}

// Primary timing packets (8F-AB) by their timing flags (bit 0 UTC time, bit 1 UTC PPS, bit 2
// time not set, bit 3 no UTC parameters, bit 4 time from the user): only UTC time and PPS with
// the UTC parameters known (0x03) set the clock, to every field of the packet; the others are
// refused with their line. Supplemental timing packets (8F-AC) store their position, also
// when only the height changes.
// A TSIP position exactly at a pole and on the date line (in micro-degrees after the
// receiver's radians) is a place: it is stored.
TEST_F(GpsWithDatastore, TsipPositionsAtThePolesAndOnTheDateLineAreStored) {
  constexpr double kMicroDegreesPerRadian = 57295779.5;
  auto radiansOf = [&](double microDegrees) {  // the radians whose conversion is exactly `microDegrees`
    double r = microDegrees / kMicroDegreesPerRadian;
    while (r * kMicroDegreesPerRadian < microDegrees) r = std::nextafter(r, 10.0);
    while (r * kMicroDegreesPerRadian > microDegrees) r = std::nextafter(r, -10.0);
    EXPECT_EQ(r * kMicroDegreesPerRadian, microDegrees);
    return r;
  };
  struct Case {
    double latitude, longitude;
  } const cases[] = {{-90e6, -180e6}, {90e6, 180e6}, {-90e6, 180e6}};
  for (auto const& c : cases) {
    receive(scheduler_, Platform::kGpsProtocolTsip,
            stuffed(packet8FAC(0, radiansOf(c.latitude), radiansOf(c.longitude), 499.6)));
    auto stored = storedPosition();
    EXPECT_EQ(stored.latitude, static_cast<std::int32_t>(c.latitude)) << c.latitude << " " << c.longitude;
    EXPECT_EQ(stored.longitude, static_cast<std::int32_t>(c.longitude)) << c.latitude << " " << c.longitude;
  }
}

TEST_F(GpsWithDatastore, TsipTimingFlagsDecideTheClockAndEveryPositionChangeIsStored) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  struct Case {
    std::uint8_t flags;
    const char* line;  // the refusal's line
  } const refused[] = {
      {0x00, "gps module not in UTC mode"}, {0x01, "gps module not in UTC mode"}, {0x02, "gps module not in UTC mode"},
      {0x07, "Time is NOT set!"},           {0x0B, "gps module not in UTC mode"}, {0x13, "gps module not in UTC mode"},
      {0x0F, "Time is NOT set!"},
  };
  for (auto const& c : refused) {
    log.clear();
    receive(scheduler_, Platform::kGpsProtocolTsip, stuffed(packet8FAB(c.flags, 21, 43, 58, 27, 11, 2025)));
    EXPECT_TRUE(clock_.set.empty()) << "flags " << int{c.flags};
    EXPECT_EQ(log.count(c.line), 1) << "flags " << int{c.flags} << "\n" << log.text();
    EXPECT_EQ(log.count("|response8FABPacketHandler|bitfield " + std::to_string(c.flags) + " == 0x03 (3)"),
              (c.flags & 0x04) != 0 ? 0 : 1)
        << "flags " << int{c.flags};
  }
  // A timing packet of any other size than its own is said and dropped: one byte more or less.
  for (int change : {+1, -1}) {
    auto timing = packet8FAB(0x03, 21, 43, 58, 27, 11, 2025);
    auto position = packet8FAC(0, 0.8253, 0.1495, 499.6);
    for (auto* p : {&timing, &position}) {
      if (change > 0) p->push_back(0);
      else p->pop_back();
    }
    log.clear();
    receive(scheduler_, Platform::kGpsProtocolTsip, stuffed(timing));
    receive(scheduler_, Platform::kGpsProtocolTsip, stuffed(position));
    EXPECT_TRUE(clock_.set.empty()) << "a packet of " << timing.size() << " bytes is no 8F-AB";
    EXPECT_EQ(log.count("|response8FABPacketHandler|packet 8FAB with wrong size"), 1) << change << "\n" << log.text();
    EXPECT_EQ(log.count("|response8FACPacketHandler|packet 8FAC with wrong size"), 1) << change << "\n" << log.text();
  }
  log.clear();
  receive(scheduler_, Platform::kGpsProtocolTsip, stuffed(packet8FAB(0x03, 21, 43, 58, 27, 11, 2025)));
  ASSERT_EQ(clock_.set.size(), 1u);
  EXPECT_EQ(clock_.set[0], utcSeconds(2025, 11, 27, 21, 43, 58));
  EXPECT_EQ(log.count("|response8FABPacketHandler|bitfield 3 == 0x03 (3)"), 1) << log.text();
  EXPECT_EQ(log.count("|response8FABPacketHandler|Time is 21:43:58"), 1) << log.text();

  struct Place {
    double latitude, longitude, altitude;  // radians, radians, metres
  } const places[] = {{0.8253, 0.1495, 499.6}, {0.8253, 0.1495, 620.4}, {-0.6, -2.1, 620.4}, {-0.6, -2.1, 12.0}};
  for (auto const& p : places) {
    receive(scheduler_, Platform::kGpsProtocolTsip, stuffed(packet8FAC(0, p.latitude, p.longitude, p.altitude)));
    auto position = storedPosition();
    EXPECT_EQ(position.latitude, static_cast<int>(p.latitude * 180e6 / kPi)) << p.latitude;
    EXPECT_EQ(position.longitude, static_cast<int>(p.longitude * 180e6 / kPi)) << p.longitude;
    EXPECT_EQ(position.altitude, static_cast<int>(p.altitude)) << p.altitude;
  }
}

// ---- a datastore of its own that goes away and comes back ---------------------------------------

// The handlers storing into a Redis of the test's own (1 s time-outs), that the test
// stops, restarts (empty, as a server without persistence comes back), pauses or makes refuse
// writes. The configuration the start relies on (the available cells) is put back whenever the
// server comes back empty, as the system's own configuration would be.
class GpsDatastoreOutage : public GpsWithDatastore {
 protected:
  void SetUp() override {
    GpsWithDatastore::SetUp();
    ASSERT_TRUE(redis_.start()) << redis_.lastError();
    own_ = std::make_unique<ddtest::ClientAt>("127.0.0.1", redis_.port(), 1000, 1000);
    seedCells();
  }
  void TearDown() override {
    own_.reset();
    GpsWithDatastore::TearDown();
  }
  void seedCells() {
    GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
    cells.count = 1;
    cells.cellIDList[0].localCellId = 1;
    ASSERT_EQ(DatastoreGen::distributed_S1ConfigSetAvailableCellIds(cells, nullptr), GBL::RESULT_SUCCESS);
  }
  // Writes refused (reads still served) while `refuse`: the server's memory limit reached.
  void refuseWrites(bool refuse) {
    ddtest::RawRedis raw(redis_.port());
    ASSERT_TRUE(raw.ok());
    auto policy = raw.run({"CONFIG", "SET", "maxmemory-policy", "noeviction"});
    ASSERT_TRUE(policy && policy->type == REDIS_REPLY_STATUS);
    auto limit = raw.run({"CONFIG", "SET", "maxmemory", refuse ? "1" : "0"});
    ASSERT_TRUE(limit && limit->type == REDIS_REPLY_STATUS);
  }
  // The server holds none of the GPS's values: the state reads as its default, the position
  // not at all.
  void expectNothingStored() {
    EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_unknown);
    GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate record{};
    EXPECT_NE(DatastoreGen::distributed_GPSDataGetGpsCoordinate(record, nullptr), GBL::RESULT_SUCCESS);
  }

  enbtest::RedisServer redis_;
  std::unique_ptr<ddtest::ClientAt> own_;
};

const std::string kFixHere = sentence("GNGGA,092725.00,4717.1136,N,00833.9159,E,1,08,1.01,499.6,M,48.0,M,,");
const std::string kFixThere = sentence("GNGGA,092726.00,4817.1136,N,00933.9159,E,1,08,1.01,520.0,M,48.0,M,,");
const std::string kNoFix = sentence("GNGGA,092727.00,,,,,0,00,99.99,,,,,,");

// The state changes to bad while the server is down (both stores fail); the server comes back
// empty: the next report of the same state writes the state and the position again.
TEST_F(GpsDatastoreOutage, AStateChangeLostInAnOutageIsWrittenAtTheNextReport) {
  nmea(kFixHere);
  ASSERT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  ASSERT_TRUE(redis_.stop());
  nmea(kNoFix);
  EXPECT_EQ(environmentReports(), (std::vector<std::uint32_t>{kGood, kBad})) << "the change is reported all the same";
  ASSERT_TRUE(redis_.start()) << redis_.lastError();
  seedCells();
  expectNothingStored();
  nmea(kNoFix);
  EXPECT_TRUE(environmentReports().empty()) << "no change to report";
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad);
  EXPECT_EQ(storedPosition().status, GBL::DsOrvantaGnss_location_status_not_yet_available);
  EXPECT_EQ(storedPosition().altitudeType, GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
}

// The GPS wrote nothing during the outage (its state held), but the server came back without
// what it had been given: the next report writes the state and the position again.
TEST_F(GpsDatastoreOutage, AServerBackFromAnOutageIsGivenTheStateAndPositionAgain) {
  nmea(kFixHere);
  ASSERT_EQ(storedPosition().latitude, 47285226);
  ASSERT_TRUE(redis_.stop());
  GBL::DsOrvantaEnbInternal_pps_state_e state{};
  ASSERT_NE(DatastoreGen::distributed_RuntimeStatus_getGpsState(state, 1, nullptr), GBL::RESULT_SUCCESS)
      << "another reader meets the outage";
  ASSERT_TRUE(redis_.start()) << redis_.lastError();
  seedCells();
  expectNothingStored();
  nmea(kFixHere);
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  const auto position = storedPosition();
  EXPECT_EQ(position.status, GBL::DsOrvantaGnss_location_status_available);
  EXPECT_EQ(position.latitude, 47285226);
  EXPECT_EQ(position.longitude, 8565265);
  EXPECT_EQ(position.altitude, 499);
}

// A move reported while the server hangs is not stored, and the hung server is restarted
// (empty): the same position, no move from the one last given, is written when it is back.
TEST_F(GpsDatastoreOutage, AMoveLostWhileTheServerHungIsWrittenWhenItIsBack) {
  nmea(kFixHere);
  ASSERT_TRUE(redis_.pause());
  nmea(kFixThere);
  ASSERT_TRUE(redis_.stop());
  ASSERT_TRUE(redis_.start()) << redis_.lastError();
  seedCells();
  expectNothingStored();
  nmea(kFixThere);
  const auto position = storedPosition();
  EXPECT_EQ(position.latitude, 48285226);
  EXPECT_EQ(position.longitude, 9565265);
  EXPECT_EQ(position.altitude, 520);
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
}

// A server that answers but refuses the stores (its memory limit): the state and position
// reported then are written at the first report after it takes writes again, and only once.
TEST_F(GpsDatastoreOutage, StoresTheServerRefusedAreWrittenAtTheNextReport) {
  nmea(kFixHere);
  refuseWrites(true);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  nmea(kNoFix);
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good) << "the change was refused";
  EXPECT_EQ(log.count("|setPpsStateAndLocation|Could not store GPS coordinates"), 1) << log.text();
  refuseWrites(false);
  nmea(kNoFix);
  EXPECT_EQ(log.count("|setPpsStateAndLocation|Could not store GPS coordinates"), 1) << "written, no line";
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad);
  EXPECT_EQ(storedPosition().status, GBL::DsOrvantaGnss_location_status_not_yet_available);
  // Written: a later value put there by someone else stays until the GPS has news.
  ASSERT_EQ(DatastoreGen::distributed_RuntimeStatus_setGpsState(GBL::DsOrvantaEnbInternal_pps_state_pps_good, 1, nullptr),
            GBL::RESULT_SUCCESS);
  nmea(kNoFix);
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good) << "the refused store was written once";
}

// ---- a receiver's faults, through the pseudo-terminal -------------------------------------------

// The controller started on a pseudo-terminal for one protocol; the test writes as the receiver
// and runs reactor 3's part itself, waiting on what the environment module is told.
class GpsReceiverFaults : public GpsWithDatastore {
 protected:
  void start(std::uint32_t protocol) {
    ASSERT_NO_FATAL_FAILURE(openReceiverTerminal(root_, master_));
    if (cooked_) {
      // The port as a terminal's line discipline would have it: every byte translation, flow
      // control, signal character, canonical editing and echo on.
      slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
      ASSERT_GE(slave_, 0);
      termios record{};
      ASSERT_EQ(::tcgetattr(slave_, &record), 0);
      record.c_iflag |= IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
      record.c_oflag |= OPOST | ONLCR;
      record.c_lflag |= ECHO | ECHONL | ICANON | ISIG | IEXTEN;
      record.c_cc[VMIN] = 2;  // a read that waits for a second byte
      ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &record), 0);
    }
    board_.protocol = protocol;
    ASSERT_EQ(GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart(), GBL::RESULT_SUCCESS);
    ASSERT_TRUE(waitForReport(Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP));
    ASSERT_GE(GpsController::gpsFd, 0);
    startReports_ = takeReports();
  }
  void TearDown() override {
    if (master_ >= 0) {
      EXPECT_EQ(GpsController::GpsControllerInterface::get().gpsControllerStop(), GBL::RESULT_SUCCESS);
      EXPECT_EQ(SysIo::IoInterface::get().getBase()->ioDriverStop(), GBL::RESULT_SUCCESS);
      (void)takeReports();
      ::close(master_);
    }
    if (slave_ >= 0) ::close(slave_);
    GpsWithDatastore::TearDown();
  }

  // Writes as the receiver. For NMEA a "$" follows, as the next sentence of a receiver that
  // talks on would begin: each fault then shows on its own, also where sentences wait for the
  // next "$" (the line-end test writes without it).
  void write(std::vector<std::uint8_t> const& bytes) {
    feed(master_, bytes);
    if (board_.protocol == Platform::kGpsProtocolNmea && nudge_) feed(master_, {'$'});
  }
  void write(std::string const& text) { write(std::vector<std::uint8_t>(text.begin(), text.end())); }

  // Handles channel-27 messages as reactor 3 would, at least once, until `done` holds (false
  // after 20 s).
  template <typename Done>
  bool pumpUntil(Done done) {
    auto until = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      handlePosted(scheduler_, reports_);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool waitForReport(std::uint32_t id) {
    std::size_t seen = reports_.size();
    return pumpUntil([&] { return std::find(reports_.begin() + seen, reports_.end(), id) != reports_.end(); });
  }
  bool waitForClock() {
    return pumpUntil([&] { return !clock_.set.empty(); });
  }
  std::vector<std::uint32_t> takeReports() {
    (void)pumpUntil([] { return true; });
    auto out = reports_;
    reports_.clear();
    return out;
  }

  enbtest::TempRoot root_;
  ReceiverBoard board_;
  GBL::ScopedOverride useBoard_{Platform::PlatformInterface::get(), board_};
  int master_ = -1;
  bool nudge_ = true;
  bool cooked_ = false;  // the port's line discipline set as a terminal's before the start
  int slave_ = -1;
  std::vector<std::uint32_t> reports_;
  std::vector<std::uint32_t> startReports_;  // what the start told the environment
};

std::string gga(char quality, std::string const& latitude = "4717.1136", std::string const& longitude = "00833.9159") {
  return sentence("GNGGA,092725.00," + latitude + ",N," + longitude + ",E," + std::string(1, quality) +
                  ",08,1.01,499.6,M,48.0,M,,");
}
std::string ggaNoFix() { return sentence("GNGGA,092725.00,,,,,0,00,99.99,,,,,,"); }

// A start that opened the receiver's port answers once, and reports no state of its own.
TEST_F(GpsReceiverFaults, AStartThatOpensThePortAnswersOnce) {
  start(Platform::kGpsProtocolNmea);
  EXPECT_EQ(startReports_, (std::vector<std::uint32_t>{Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP}));
}

// A start that opens the port after a fix (one reported while no good 1PPS was required) makes
// the state unknown, stored without a position, until the receiver reports.
TEST_F(GpsReceiverFaults, AStartThatOpensThePortAfterAFixMakesTheStateUnknown) {
  GpsController::setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_good, 47000000, 8000000, 400,
                                        GBL::DsOrvantaInternalTypes_sas_height_type_amsl);
  ASSERT_EQ(environmentReports(), std::vector<std::uint32_t>{kGood});
  start(Platform::kGpsProtocolNmea);
  EXPECT_EQ(startReports_, (std::vector<std::uint32_t>{Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP, kBad}));
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_unknown);
  const auto position = storedPosition();
  EXPECT_EQ(std::vector<int>({position.latitude, position.longitude, position.altitude}), std::vector<int>(3, 0));
}

// A start on the port an earlier start opened is answered, then told the state the receiver
// last gave, then the state is bad until the receiver's next report (no change: nothing more).
TEST_F(GpsReceiverFaults, AStartOnAnOpenPortAnswersWithTheCurrentStateThenBad) {
  start(Platform::kGpsProtocolNmea);
  write(gga('1'));
  ASSERT_TRUE(waitForReport(kGood));
  (void)takeReports();
  constexpr std::uint32_t kAnswer = Environment::EnvironmentMessage::ENVIRONMENT_GPS_RSP;
  const struct {
    const char* before;
    std::vector<std::uint32_t> told;
  } starts[] = {{"good", {kAnswer, kGood, kBad}}, {"bad", {kAnswer, kBad}}};
  for (auto const& s : starts) {
    ASSERT_EQ(GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart(), GBL::RESULT_SUCCESS);
    ASSERT_TRUE(waitForReport(kAnswer)) << s.before;
    EXPECT_EQ(takeReports(), s.told) << "a start while the state is " << s.before;
    EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_bad) << s.before;
  }
}

// A port the line discipline had set as a terminal is made raw: a TSIP packet holding every
// byte a terminal would translate, drop, double or act on (CR, LF, XON, XOFF, the signal,
// erase, kill, end-of-file and literal-next characters, 0xFF, bytes with the top bit set)
// arrives unchanged, and nothing the receiver sends is echoed back to it: the start-up
// command is all it reads.
TEST_F(GpsReceiverFaults, EveryLineControlByteCrossesTheRawPortUnchanged) {
  cooked_ = true;
  start(Platform::kGpsProtocolTsip);
  std::vector<std::uint8_t> command;
  for (int i = 0; i < 100 && command.size() < 6; ++i) {
    std::uint8_t byte[16];
    const ssize_t n = ::read(master_, byte, sizeof byte);
    if (n > 0) command.insert(command.end(), byte, byte + n);
  }
  EXPECT_EQ(command, (std::vector<std::uint8_t>{0x10, 0x8E, 0xA2, 0x03, 0x10, 0x03}));
  // The port's settings as the start left them: no input translation (a CR turned into a line
  // feed ends an NMEA sentence early on a real port), no flow control, output processing or echo.
  termios record{};
  ASSERT_EQ(::tcgetattr(slave_, &record), 0);
  EXPECT_EQ(record.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
  EXPECT_EQ(record.c_oflag & OPOST, 0u);
  EXPECT_EQ(record.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  auto packet = packet8FAC(0, 0.8253, 0.1495, 499.6);
  const std::uint8_t controls[] = {0x03, 0x04, 0x0A, 0x0D, 0x0F, 0x11, 0x12, 0x13,
                                   0x15, 0x16, 0x17, 0x1A, 0x1C, 0x7F, 0xFF, 0x8F};
  std::copy(std::begin(controls), std::end(controls), packet.begin() + 16);  // bytes no handler reads
  write(stuffed(packet));
  ASSERT_TRUE(waitForReport(kGood)) << "the packet was changed on its way";
  EXPECT_EQ(storedPosition().latitude, 47286206);
  pollfd echo{master_, POLLIN, 0};
  EXPECT_EQ(::poll(&echo, 1, 200), 0) << "the receiver's bytes were echoed back";
}

// The last byte of a packet that arrives on its own, after the driver has read the rest, is
// read at once: a raw port returns each byte as it comes.
TEST_F(GpsReceiverFaults, APacketsLastByteArrivingAloneIsReadAtOnce) {
  cooked_ = true;
  start(Platform::kGpsProtocolTsip);
  const auto frame = stuffed(packet8FAC(0, 0.8253, 0.1495, 499.6));
  feed(master_, std::vector<std::uint8_t>(frame.begin(), frame.end() - 1));
  std::this_thread::sleep_for(50ms);
  int pending = -1;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    ASSERT_EQ(::ioctl(slave_, FIONREAD, &pending), 0);
    if (pending == 0) break;  // the driver has read all but the last byte
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(pending, 0);
  feed(master_, {frame.back()});
  EXPECT_TRUE(waitForReport(kGood)) << "the last byte waited for another";
}

TEST_F(GpsReceiverFaults, NmeaSentenceIsHandledAtItsLineEnd) {
  start(Platform::kGpsProtocolNmea);
  nudge_ = false;
  write(gga('1'));  // a 1 Hz receiver's last sentence of the second: no "$" follows for a while
  ASSERT_TRUE(waitForReport(kGood)) << "the sentence waited for the next \"$\"";
  write("noise between sentences\r\n" + ggaNoFix());
  ASSERT_TRUE(waitForReport(kBad));
}

TEST_F(GpsReceiverFaults, EverySatelliteFixQualityIsAFix) {
  start(Platform::kGpsProtocolNmea);
  struct Case {
    char quality;
    bool fix;
  } const cases[] = {{'1', true},  {'2', true},  {'3', true},  {'4', true},  {'5', true},
                     {'6', false}, {'7', false}, {'8', false}, {'0', false}, {'9', false}};
  bool good = false;  // the PPS state, unknown at the start: neither
  for (auto const& c : cases) {
    // From the opposite state, so the sentence under test must make a report.
    if (good == c.fix) {
      write(c.fix ? ggaNoFix() : gga('1'));
      ASSERT_TRUE(waitForReport(c.fix ? kBad : kGood)) << "quality " << c.quality;
    }
    good = c.fix;
    write(gga(c.quality));
    EXPECT_TRUE(waitForReport(c.fix ? kGood : kBad)) << "quality " << c.quality;
    EXPECT_EQ(storedPps(), c.fix ? GBL::DsOrvantaEnbInternal_pps_state_pps_good
                                 : GBL::DsOrvantaEnbInternal_pps_state_pps_bad)
        << "quality " << c.quality;
  }
}

// What is no position reports nothing: from a bad PPS state, the faulty report, the bad state
// again and then a good report at a known place; the environment hears bad, good and no more.
struct PositionCase {
  char const* name;
  std::uint32_t protocol;
  std::vector<std::uint8_t> faulty;
  char const* line = nullptr;  // the line that says why the report is refused
};

std::vector<std::uint8_t> bytesOf(std::string const& text) { return {text.begin(), text.end()}; }

class GpsRefusesNoPosition : public GpsReceiverFaults, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(GpsRefusesNoPosition, AndStoresNothing) {
  bool tsipReceiver = GetParam().protocol == Platform::kGpsProtocolTsip;
  start(GetParam().protocol);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  auto bad = tsipReceiver ? stuffed(packet8FAC(1, 0, 0, 0)) : bytesOf(ggaNoFix());
  auto good = tsipReceiver ? stuffed(packet8FAC(0, 0.8253, 0.1495, 499.6)) : bytesOf(gga('1'));
  write(bad);
  ASSERT_TRUE(waitForReport(kBad));
  write(GetParam().faulty);
  write(bad);
  write(good);
  int const expected = tsipReceiver ? 47286206 : 47285226;
  ASSERT_TRUE(pumpUntil([&] { return storedPosition().latitude == expected; }));
  EXPECT_EQ(takeReports(), (std::vector<std::uint32_t>{kBad, kGood})) << "the faulty report counted as a fix";
  EXPECT_EQ(storedPps(), GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  if (GetParam().line != nullptr) {
    EXPECT_EQ(log.count(GetParam().line), 1) << log.text();
  }
}

std::vector<std::uint8_t> with8FAC(double lat, double lon, double alt) { return stuffed(packet8FAC(0, lat, lon, alt)); }

INSTANTIATE_TEST_SUITE_P(
    Receivers, GpsRefusesNoPosition,
    ::testing::Values(PositionCase{"NoDecimalPoint", Platform::kGpsProtocolNmea, bytesOf(gga('1', "4717", "00833"))},
                      PositionCase{"Latitude91", Platform::kGpsProtocolNmea, bytesOf(gga('1', "9130.0000")),
                                   "latitude '9130.0000' is no coordinate"},
                      PositionCase{"Longitude181", Platform::kGpsProtocolNmea,
                                   bytesOf(gga('1', "4717.1136", "18130.0000")), "longitude '18130.0000' is no coordinate"},
                      PositionCase{"Minutes60", Platform::kGpsProtocolNmea, bytesOf(gga('1', "4760.0000"))},
                      PositionCase{"TrailingText", Platform::kGpsProtocolNmea, bytesOf(gga('1', "4717.11x6")),
                                   "latitude '4717.11x6' is no coordinate"},
                      // A fix quality with the position fields empty: no place, and no fix either.
                      PositionCase{"FixWithoutPosition", Platform::kGpsProtocolNmea,
                                   bytesOf(sentence("GNGGA,092725.00,,,,,1,08,1.01,,,,,,"))},
                      PositionCase{"TsipNanLatitude", Platform::kGpsProtocolTsip, with8FAC(std::nan(""), 0.1495, 499.6),
                                   "packet 8FAC without a valid position, dropped"},
                      PositionCase{"TsipNanLongitude", Platform::kGpsProtocolTsip,
                                   with8FAC(0.8253, std::nan(""), 499.6)},
                      PositionCase{"TsipNanAltitude", Platform::kGpsProtocolTsip, with8FAC(0.8253, 0.1495, std::nan(""))},
                      PositionCase{"TsipLatitudeBeyondPole", Platform::kGpsProtocolTsip, with8FAC(1.6, 0.1495, 499.6),
                                   "packet 8FAC without a valid position, dropped"},
                      PositionCase{"TsipLongitudeBeyond180", Platform::kGpsProtocolTsip, with8FAC(0.8253, 3.2, 499.6)}),
    [](::testing::TestParamInfo<PositionCase> const& i) { return std::string(i.param.name); });

// A faulty time report leaves the clock alone: it is followed by a sound one, which must be
// the one that sets the clock.
struct ClockCase {
  char const* name;
  std::uint32_t protocol;
  std::vector<std::uint8_t> faulty;
};

class GpsRefusesFaultyTime : public GpsReceiverFaults, public ::testing::WithParamInterface<ClockCase> {};

std::vector<std::uint8_t> rmc(std::string const& status, std::string const& date) {
  return bytesOf(sentence("GNRMC,083559.00," + status + ",4717.1144,N,00833.9152,E,0.004,77.52," +
                          date + ",,,A"));
}

TEST_P(GpsRefusesFaultyTime, AndTakesTheNextSoundOne) {
  bool tsipReceiver = GetParam().protocol == Platform::kGpsProtocolTsip;
  start(GetParam().protocol);
  if (!tsipReceiver) {
    write(gga('1'));  // RMC sets the clock only while the PPS is good
    ASSERT_TRUE(waitForReport(kGood));
  }
  write(GetParam().faulty);
  write(tsipReceiver ? stuffed(packet8FAB(0x03, 8, 35, 59, 9, 12, 2025)) : rmc("A", "091225"));
  ASSERT_TRUE(waitForClock());
  EXPECT_EQ(clock_.set.front(), utcSeconds(2025, 12, 9, 8, 35, 59));
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, GpsRefusesFaultyTime,
    ::testing::Values(ClockCase{"RmcYear99", Platform::kGpsProtocolNmea, rmc("A", "091299")},
                      ClockCase{"RmcYear23", Platform::kGpsProtocolNmea, rmc("A", "091223")},
                      ClockCase{"RmcYear69", Platform::kGpsProtocolNmea, rmc("A", "091269")},
                      ClockCase{"RmcStatusVoid", Platform::kGpsProtocolNmea, rmc("V", "081225")},
                      ClockCase{"RmcStatusEmpty", Platform::kGpsProtocolNmea, rmc("", "081225")},
                      ClockCase{"TsipYear1999", Platform::kGpsProtocolTsip,
                                stuffed(packet8FAB(0x03, 8, 35, 59, 9, 12, 1999))},
                      ClockCase{"TsipYear2023", Platform::kGpsProtocolTsip,
                                stuffed(packet8FAB(0x03, 8, 35, 59, 31, 12, 2023))},
                      ClockCase{"TsipYear2069", Platform::kGpsProtocolTsip,
                                stuffed(packet8FAB(0x03, 8, 35, 59, 1, 1, 2069))},
                      ClockCase{"TsipYear2099", Platform::kGpsProtocolTsip,
                                stuffed(packet8FAB(0x03, 8, 35, 59, 9, 12, 2099))}),
    [](::testing::TestParamInfo<ClockCase> const& i) { return std::string(i.param.name); });

TEST_F(GpsReceiverFaults, ClockRangeEndsAreTaken) {
  start(Platform::kGpsProtocolTsip);
  write(stuffed(packet8FAB(0x03, 0, 0, 0, 1, 1, 2024)));
  ASSERT_TRUE(waitForClock());
  EXPECT_EQ(clock_.set.front(), utcSeconds(2024, 1, 1, 0, 0, 0));
  GpsController::setTime = true;
  write(stuffed(packet8FAB(0x03, 23, 59, 59, 31, 12, 2068)));
  ASSERT_TRUE(pumpUntil([&] { return clock_.set.size() == 2; }));
  EXPECT_EQ(clock_.set.back(), utcSeconds(2068, 12, 31, 23, 59, 59));
}

TEST_F(GpsReceiverFaults, TsipPacketAfterStrayDleBytesIsReceived) {
  start(Platform::kGpsProtocolTsip);
  std::vector<std::uint8_t> const prefixes[] = {{0x10}, {0x10, 0x10}, {0x10, 0x10, 0x10}, {0x55, 0x10}, {0x10, 0x03, 0x10}};
  bool good = true;
  for (auto const& prefix : prefixes) {
    std::vector<std::uint8_t> bytes = prefix;
    auto frame = stuffed(packet8FAC(good ? 0 : 1, 0.8253, 0.1495, 499.6));
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    write(bytes);
    EXPECT_TRUE(waitForReport(good ? kGood : kBad)) << "after " << prefix.size() << " stray bytes";
    good = !good;
  }
}

TEST(GpsMessages, PayloadAccessorsFollowTheIdentifier) {
  GpsController::TsipPacket packet{{0x8F, 0xAB}, 2};
  GpsControllerMessage* m = GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, packet);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->pname(), "MSG_TSIPPACKET");
  // Whoever sends it, a message is for channel 27 and names its sender.
  GpsControllerMessage* const fromEnvironment[] = {
      GpsControllerMessage::createMessage(GBL::ChannelId_environment, GpsControllerMessage::MSG_STARTUP),
      GpsControllerMessage::createMessage(GBL::ChannelId_environment, packet),
      GpsControllerMessage::createMessage(GBL::ChannelId_environment, GpsController::NmeaPacket{})};
  for (GpsControllerMessage* e : fromEnvironment) {
    EXPECT_EQ(e->getToChannelId(), GBL::ChannelId_gpsController) << e->pname();
    EXPECT_EQ(e->getFromChannelId(), GBL::ChannelId_environment) << e->pname();
    GBL::Message::destroyMessage(e);
  }
  const char* const names[] = {"Invalid Message", "MSG_STARTUP", "MSG_TSIPPACKET", "MSG_NMEAPACKET"};
  for (auto id : {GpsControllerMessage::MSG_INVALID, GpsControllerMessage::MSG_STARTUP,
                  GpsControllerMessage::MSG_TSIPPACKET, GpsControllerMessage::MSG_NMEAPACKET}) {
    GpsControllerMessage* byId = GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, id);
    EXPECT_STREQ(byId->pname(), names[id]);
    GBL::Message::destroyMessage(byId);
  }
  EXPECT_NE(m->getTsipPacket(), nullptr);
  EXPECT_EQ(m->getNmeaPacket(), nullptr);
  EXPECT_EQ(m->getToChannelId(), GBL::ChannelId_gpsController);
  GBL::Message::destroyMessage(m);
  m = GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsControllerMessage::MSG_TSIPPACKET);
  EXPECT_EQ(m->getTsipPacket(), nullptr) << "built from the identifier alone";
  GBL::Message::destroyMessage(m);
}

// A packet message without its packet is said and dropped by the channel's handler; asking a
// message for the other kind's packet is said by the accessor.
// A packet message handled on the channel, with every trace of the message's own operations
// (its identifier, name and packet read, its release) and the line of its receipt.
TEST(GpsMessages, AHandledMessageTracesEveryStepOfItsOwn) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  const struct Row {
    GpsControllerMessage* message;
    std::vector<std::string> traces;
    const char* received;
  } rows[] = {
      {GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsController::TsipPacket{{0x45}, 1}),
       {"ENTER gpsControllerHandler msg = P", "ENTER pname void", "EXIT pname MSG_TSIPPACKET", "ENTER getMessageId void",
        "EXIT getMessageId messageId = 2", "ENTER getTsipPacket void", "EXIT getTsipPacket _tsipPacket = P",
        "ENTER fullTsipPacketHandler packet = P", "EXIT fullTsipPacketHandler void",
        "ENTER ~GpsControllerMessage this = P", "EXIT ~GpsControllerMessage void", "EXIT gpsControllerHandler void"},
       ": MSG_TSIPPACKET"},
      {GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsController::NmeaPacket{"$GPGSA,A*00", 12}),
       {"ENTER gpsControllerHandler msg = P", "ENTER pname void", "EXIT pname MSG_NMEAPACKET", "ENTER getMessageId void",
        "EXIT getMessageId messageId = 3", "ENTER getNmeaPacket void", "EXIT getNmeaPacket _nmeaPacket = P",
        "ENTER fullNmeaPacketHandler packet = P", "EXIT fullNmeaPacketHandler void",
        "ENTER ~GpsControllerMessage this = P", "EXIT ~GpsControllerMessage void", "EXIT gpsControllerHandler void"},
       ": MSG_NMEAPACKET"},
  };
  for (const Row& r : rows) {
    log.clear();
    GpsController::gpsControllerHandler(r.message);
    EXPECT_EQ(gpsTraces(log), r.traces) << r.received;
    EXPECT_EQ(log.count(r.received), 1) << log.text();
  }
}

TEST(GpsMessages, PacketMessagesWithoutTheirPacketAreSaidAndDropped) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO);
  const struct {
    GpsControllerMessage::MessageId_e id;
    const char* line;
  } rows[] = {{GpsControllerMessage::MSG_TSIPPACKET, "|gpsControllerHandler|received MSG_TSIPPACKET without data"},
              {GpsControllerMessage::MSG_NMEAPACKET, "|gpsControllerHandler|received MSG_NMEAPACKET without data"}};
  for (const auto& r : rows) {
    log.clear();
    const std::uint32_t blocks = SysMemory::MemoryInterface::get().getBase()->poolCount();
    GpsController::gpsControllerHandler(GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, r.id));
    EXPECT_EQ(log.count(r.line), 1) << log.text();
    EXPECT_EQ(SysMemory::MemoryInterface::get().getBase()->poolCount(), blocks) << "the handled message is freed";
  }
  GpsController::NmeaPacket sentence{};
  GpsControllerMessage* m = GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, sentence);
  log.enable(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_DEBUG);
  log.clear();
  EXPECT_EQ(m->getTsipPacket(), nullptr);
  EXPECT_EQ(log.count("|getTsipPacket|Invalid message decode"), 1) << log.text();
  EXPECT_EQ(gpsTraces(log), (std::vector<std::string>{"ENTER getTsipPacket void", "EXIT getTsipPacket _tsipPacket = (nil)"}));
  GBL::Message::destroyMessage(m);
  GpsController::TsipPacket packet{{0x8F, 0xAB}, 2};
  m = GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, packet);
  log.clear();
  EXPECT_EQ(m->getNmeaPacket(), nullptr);
  EXPECT_EQ(log.count("|getNmeaPacket|Invalid message decode"), 1) << log.text();
  EXPECT_EQ(gpsTraces(log), (std::vector<std::string>{"ENTER getNmeaPacket void", "EXIT getNmeaPacket _nmeaPacket = (nil)"}));
  GBL::Message::destroyMessage(m);
}

}  // namespace
