// GNSS receiver serial framing on the I/O driver thread: TSIP DLE/ETX de-stuffing and NMEA
// "$"-to-line-end collection, each complete packet or verified sentence posted to channel 27;
// and the TSIP transmit framing.

#include <cstring>

#include "application/gpsController/GpsController.h"
#include "application/gpsController/module/GpsInternal.h"

namespace GpsController {

namespace {

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::size_t kBufferSize = 255;

// TSIP frames a packet as DLE, id, data with every DLE doubled, DLE ETX. A packet id is
// never DLE or ETX, so outside a packet a DLE followed by another DLE is no doubled data
// byte: the second DLE is the start of the packet and the first one a stray byte (noise, or
// the tail of a packet cut short). kStartDle keeps that apart from a DLE inside a packet.
enum TsipState : std::uint32_t { kOutside = 0, kAfterDle = 1, kInside = 2, kStartDle = 3 };

struct TsipReceive {
  TsipState state = kOutside;
  std::uint16_t count = 0;
  bool overflow = false;  // the packet being collected outgrew the buffer
  std::uint8_t buffer[kBufferSize] = {};
} tsip;

struct NmeaReceive {
  // From program start the bytes are collected, so what came before the first "$" is checked
  // (and refused) like any sentence; after a line end the bytes up to the next "$" are noise.
  bool collecting = true;
  std::uint16_t count = 0;
  bool overflow = false;  // the collection outgrew a sentence: refused at its end
  std::uint8_t buffer[kBufferSize] = {};
} nmea;

void appendTsip(std::uint8_t byte) {
  if (tsip.count < kBufferSize) {
    tsip.buffer[tsip.count++] = byte;
  } else {
    tsip.overflow = true;
  }
}

// A DLE followed by `id`: a new packet begins, whatever was being collected.
void startTsipPacket(std::uint8_t id) {
  tsip.count = 0;
  tsip.overflow = false;
  appendTsip(id);
  tsip.state = kInside;
}

void sendTsipMessage(std::uint8_t const* start, std::uint16_t size) {
  ENB_LOG_ENTER(kLog, "start=%p, size= %d ", static_cast<void const*>(start), size);
  if (size > sizeof(TsipPacket::data) || tsip.overflow) {
    ENB_LOG_NOTICE(kLog, "TSIP packet of %u bytes is longer than a packet record, dropped", size);
  } else {
    TsipPacket packet{};
    std::memcpy(packet.data, start, size);
    packet.length = size;
    // A lost packet is logged there and not retried: the receiver reports again.
    (void)postToChannel(__func__, GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, packet),
                        "error while sending message");
  }
  ENB_LOG_EXIT(kLog, "void");
}

void sendNmeaMessage(std::uint8_t const* start, std::uint16_t size) {
  ENB_LOG_ENTER(kLog, "start=%p, size= %d ", static_cast<void const*>(start), size);
  NmeaPacket packet{};
  std::memcpy(packet.data, start, size);  // size <= 83: checked by calculateNmeaCRC
  packet.length = size;
  (void)postToChannel(__func__, GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, packet),
                      "error while sending message");  // logged there; the receiver reports again
  ENB_LOG_EXIT(kLog, "void");
}

// Closes the collection at its line end (or at a "$" that cuts it short, when it fails the
// check for want of CR LF) with its NUL: verified sentences are posted. An oversize one goes
// to the check as the full buffer it would have filled, which refuses it on its length alone
// without reading it. The collection is empty afterwards. False when the check refused the
// sentence (the callback says so).
bool closeNmeaCollection() {
  bool verified = false;
  if (nmea.overflow) {
    verified = calculateNmeaCRC(nmea.buffer, kBufferSize) == 0;
  } else {
    nmea.buffer[nmea.count++] = '\0';
    verified = calculateNmeaCRC(nmea.buffer, nmea.count) == 0;
    if (verified) sendNmeaMessage(nmea.buffer, nmea.count);
  }
  std::memset(nmea.buffer, 0, sizeof nmea.buffer);
  nmea.count = 0;
  nmea.overflow = false;
  nmea.collecting = false;
  return verified;
}

void appendNmea(std::uint8_t byte) {
  if (nmea.count < kNmeaSentenceMax) {
    nmea.buffer[nmea.count++] = byte;
  } else {
    nmea.overflow = true;
  }
}

}  // namespace

void gpsInputCallbackTsip(GBL::SysIoData const& chunk) {
  ENB_LOG_ENTER(kLog, "data= %p", static_cast<void const*>(&chunk));
  std::uint16_t size = chunk.size > GBL::kSysIoDataMax ? GBL::kSysIoDataMax : chunk.size;
  for (std::uint16_t i = 0; i < size; ++i) {
    std::uint8_t byte = chunk.data[i];
    switch (tsip.state) {
      case kOutside:
        if (byte == kDle) tsip.state = kStartDle;
        break;
      case kStartDle:
        if (byte == kEtx) {
          tsip.state = kOutside;  // a stray end with nothing collected
        } else if (byte != kDle) {
          startTsipPacket(byte);
        }  // DLE DLE outside a packet: the first was stray, the second may start one
        break;
      case kAfterDle:
        if (byte == kDle) {
          appendTsip(kDle);  // a doubled DLE stands for one data byte
          tsip.state = kInside;
        } else if (byte == kEtx) {
          if (tsip.count > 0) sendTsipMessage(tsip.buffer, tsip.count);
          tsip.count = 0;
          tsip.overflow = false;
          tsip.state = kOutside;
        } else {
          startTsipPacket(byte);  // what was collected is dropped (resynchronisation)
        }
        break;
      case kInside:
        if (byte == kDle) {
          tsip.state = kAfterDle;
        } else {
          appendTsip(byte);
        }
        break;
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

void gpsInputCallbackNmea(GBL::SysIoData const& chunk) {
  ENB_LOG_ENTER(kLog, "data= %p", static_cast<void const*>(&chunk));
  std::uint16_t size = chunk.size > GBL::kSysIoDataMax ? GBL::kSysIoDataMax : chunk.size;
  for (std::uint16_t i = 0; i < size; ++i) {
    std::uint8_t byte = chunk.data[i];
    bool refused = false;
    if (byte == '$') {
      if (nmea.collecting) refused = !closeNmeaCollection();  // cut short: fails the check
      nmea.buffer[0] = '$';
      nmea.count = 1;
      nmea.collecting = true;
    } else if (nmea.collecting) {
      appendNmea(byte);
      // A sentence ends with CR LF: it is handled at once, not when the next "$" comes (a
      // 1 Hz receiver would otherwise set the clock a second late).
      if (byte == '\n') refused = !closeNmeaCollection();
    }
    if (refused) ENB_LOG_INFO(kLog, "NMEA checksum indicates invalid data");
  }
  ENB_LOG_EXIT(kLog, "void");
}

void frameTsipPacket(TsipPacket const& packet, int fd, GBL::SysIoData& frame) {
  frame = GBL::SysIoData{};
  frame.fd = fd;
  std::uint16_t n = 0;
  frame.data[n++] = kDle;
  std::uint16_t length = packet.length > sizeof packet.data ? sizeof packet.data : packet.length;
  for (std::uint16_t i = 0; i < length; ++i) {
    frame.data[n++] = packet.data[i];
    if (packet.data[i] == kDle) frame.data[n++] = kDle;
  }
  frame.data[n++] = kDle;
  frame.data[n++] = kEtx;
  frame.size = n;  // at most 1 + 200 + 2 bytes
}

void resetFraming() {
  tsip = TsipReceive{};
  nmea = NmeaReceive{};
}

}  // namespace GpsController
