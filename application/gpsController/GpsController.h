#pragma once
// GPS controller: the board's GNSS receiver (TSIP or NMEA on a serial port), the PPS state
// and the position, on channel 27 of reactor 3.
//
//   GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart();  // posts MSG_STARTUP
//
// On MSG_STARTUP the module reads "good-one-pps-required" of the default cell; when GPS is
// needed it opens the platform's serial device in raw mode, registers the framing callback
// of the protocol with the I/O driver, sends a TSIP receiver its UTC-mode command and answers
// the environment module. The framing callbacks (I/O driver thread) post every TSIP packet
// and every verified NMEA sentence to channel 27; the handlers turn them into PPS state,
// position and, once per start, the system clock (through SysUtil's sysSetTime). Every
// change of the PPS state is reported to the environment module and stored in the datastore.
// Lines go to APPL_GPS.

#include <cstdint>

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"
#include "framework/system/io/SysIo.h"
#include "framework/system/message/GblMessage.h"

namespace GpsController {

// One TSIP packet without framing: id, then data (sub-code first), DLE stuffing removed.
struct TsipPacket {
  std::uint8_t data[100];
  std::uint16_t length;
};

// One NMEA sentence from "$" through CR LF, then a NUL; length counts the NUL. At most 82
// characters and the NUL.
inline constexpr std::size_t kNmeaSentenceMax = 82;
struct NmeaPacket {
  char data[88];
  std::uint64_t length;
};

class GpsControllerMessage : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t { MSG_INVALID = 0, MSG_STARTUP = 1, MSG_TSIPPACKET = 2, MSG_NMEAPACKET = 3 };

  GpsControllerMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId);
  // Copy the packet; when the copy cannot be allocated the id is MSG_INVALID (never post it).
  GpsControllerMessage(GBL::ChannelId_e fromChannelId, TsipPacket const& packet);
  GpsControllerMessage(GBL::ChannelId_e fromChannelId, NmeaPacket const& packet);
  ~GpsControllerMessage() override;

  // In memory-service storage, receiver 27; null after the alert "Can't create Message".
  static GpsControllerMessage* createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId);
  static GpsControllerMessage* createMessage(GBL::ChannelId_e fromChannelId, TsipPacket const& packet);
  static GpsControllerMessage* createMessage(GBL::ChannelId_e fromChannelId, NmeaPacket const& packet);

  MessageId_e getMessageId() const;
  char const* pname() const;
  // The owned copy for the matching id (null when built from the id alone); any other id:
  // alert "Invalid message decode" and null.
  TsipPacket const* getTsipPacket() const;
  NmeaPacket const* getNmeaPacket() const;

 private:
  MessageId_e _messageId = MSG_INVALID;
  TsipPacket* _tsipPacket = nullptr;
  NmeaPacket* _nmeaPacket = nullptr;
};

class GpsControllerBase : public GBL::Base {
 public:
  // Posts MSG_STARTUP to channel 27: 0 when queued.
  virtual GBL::CmnResult gpsControllerStart() = 0;
  // Stops listening, closes the port and resets PPS state and position to unknown. Run it on
  // reactor 3 (or while the channel does not run): the module's state has no lock.
  virtual GBL::CmnResult gpsControllerStop() = 0;
};
class GpsControllerProd : public GpsControllerBase {
 public:
  GBL::CmnResult gpsControllerStart() override;
  GBL::CmnResult gpsControllerStop() override;
};
class GpsControllerInterface final : public GBL::Facade<GpsControllerInterface, GpsControllerBase, GpsControllerProd> {
 public:
  using Facade::Facade;
  virtual GBL::CmnResult gpsControllerStop() { return getBase()->gpsControllerStop(); }
};

// ---- module state (reactor 3) ----
extern int gpsFd;      // the receiver's port, -1 while closed
extern bool setTime;   // the next time report sets the clock (true after each start)
// The receiver's date sets the clock only from kClockFloorYear-01-01 to the end of
// kClockCeilingYear. The floor is before this software ran anywhere, so a date below it is a
// receiver fault (the GPS week roll-over throws dates back by 19.6 years: 2019 read as 1999);
// the ceiling is the last year RMC's two-digit year reaches (00-68), a few decades ahead.
inline constexpr int kClockFloorYear = 2024;
inline constexpr int kClockCeilingYear = 2068;
GBL::DsOrvantaEnbInternal_pps_state_e getPpsState();
// Reports and stores a change of the PPS state with the position; nothing for an unchanged
// state. The position is also stored, without a report, when the state is unchanged and
// the position moved by more than the significant distance (below).
void setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_e state, int latitude, int longitude, int height,
                            GBL::DsOrvantaInternalTypes_sas_height_type_e heightType);
// A good-PPS position is stored again when latitude or longitude moved by more than this
// many micro-degrees (about 11 m) or the height by more than this many metres.
inline constexpr int kSignificantMicroDegrees = 100;
inline constexpr int kSignificantMetres = 10;

// ---- channel 27 ----
void gpsControllerInit(GBL::ChannelId_e channelId);
void gpsControllerCleanup(GBL::ChannelId_e channelId);
void gpsControllerHandler(GBL::Message* msg);

// ---- NMEA ----
// 0 for a sentence of 6..83 bytes (NUL included) from "$" through "*hh" CR LF whose
// checksum matches; 1 otherwise.
std::uint32_t calculateNmeaCRC(unsigned char const* sentence, unsigned short length);
// GGA: fix quality to PPS state with the position (qualities 1 to 5 are a fix; a sentence
// whose position is no coordinate reports nothing); RMC with status "A": the clock once per
// start while the PPS state is good. Any talker ($GP, $GN, $GL, ...); other sentences are
// dropped.
void fullNmeaPacketHandler(NmeaPacket const& packet);
// Coordinate field "ddmm.mmmm..." (or "dddmm...") to micro-degrees; the minute fraction is
// scaled by its own number of digits. False, `microDegrees` untouched, for a field that is
// no coordinate: no digit first, no decimal point, anything after the fraction digits,
// minutes of 60 or more, or more than `maxDegrees` (90 for latitude, 180 for longitude).
bool parseNmeaCoordinate(char const* field, int maxDegrees, std::int32_t& microDegrees);
// parseNmeaCoordinate up to 180 degrees; 0 for a field that is no coordinate.
std::int32_t convertNmeaCoordinateToDegreesFixedPoint(char const* field);

// ---- TSIP ----
void generate8EPacket(TsipPacket& packet);
// 8F-AB sets the clock once per start; 8F-AC reports the PPS state with the position (an
// 8F-AC whose latitude, longitude or altitude is not a number or out of range is dropped).
void fullTsipPacketHandler(TsipPacket const& packet);

// ---- serial framing (I/O driver thread) ----
void gpsInputCallbackTsip(GBL::SysIoData const& chunk);
void gpsInputCallbackNmea(GBL::SysIoData const& chunk);
// DLE, the bytes with DLE doubled, DLE ETX into `frame` for descriptor `fd`.
void frameTsipPacket(TsipPacket const& packet, int fd, GBL::SysIoData& frame);
// Tests: back to the state at program start (framing, PPS state, last fix, port, flag).
void resetModuleState();

}  // namespace GpsController
