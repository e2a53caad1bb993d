#pragma once
// A GNSS timing receiver on a pseudo-terminal: it speaks TSIP (primary timing 8F-AB and
// supplemental timing 8F-AC, DLE-stuffed) or NMEA 0183 ($GPGGA/$GNGGA and RMC with
// checksums), one report per period, and records what the other side writes to it.
//
//   Sim::GnssModel gnss(Sim::GnssModel::Protocol::kTsip);
//   gnss.open(root.pathOf("/dev/ttyS1"));   // a symbolic link to the terminal's slave side
//   gnss.setFix(47.2852, 8.5652, 499.6);    // position; PPS good while fixed
//   gnss.start(1000);                       // one report a second, until stop()
//   gnss.received();                        // bytes cellcore sent (the 8E-A2 command)
//
// Reports are also available as bytes (report()) for tests that feed a framing directly.
// Thread-safe: the setters may be called while the model runs.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Sim {

class GnssModel {
 public:
  enum class Protocol { kTsip, kNmea };

  explicit GnssModel(Protocol protocol, std::string nmeaTalker = "GN");
  ~GnssModel();
  GnssModel(GnssModel const&) = delete;
  GnssModel& operator=(GnssModel const&) = delete;

  // Opens a pseudo-terminal (raw) and links `linkPath` to its slave side (an existing link
  // is replaced). False with lastError() on failure.
  bool open(std::string const& linkPath);
  // Sends one report every `periodMs` until stop(); also reads what the other side writes.
  void start(unsigned periodMs);
  void stop();

  // A fix at this position (degrees, metres); the PPS is good while fixed.
  void setFix(double latitudeDeg, double longitudeDeg, double altitudeM);
  void setNoFix();
  // PPS state independent of the fix (TSIP byte 15 / NMEA fix quality).
  void setPpsGood(bool good);
  // Time reported (UTC seconds since the epoch); 0: the host clock.
  void setTime(std::time_t utc);

  // One report as the receiver sends it.
  std::vector<std::uint8_t> report() const;
  // Writes bytes to the terminal as they are (tests: malformed or split input).
  bool writeRaw(std::vector<std::uint8_t> const& bytes);
  std::vector<std::uint8_t> received() const;
  std::string const& lastError() const { return error_; }
  std::string slaveName() const { return slaveName_; }

  // The pieces of a report, for tests.
  static std::vector<std::uint8_t> tsipFrame(std::vector<std::uint8_t> const& packet);
  // 8F-AB: time of week, GPS week and UTC offset from `utc` (GPS time, leap seconds up to
  // 2017-01-01), then the timing flags and the UTC date and time.
  static std::vector<std::uint8_t> tsip8FAB(std::time_t utc, std::uint8_t timingFlags);
  // GPS - UTC in seconds at that UTC time (0 before the first leap second after 1980).
  static int gpsMinusUtc(std::time_t utc);
  static std::vector<std::uint8_t> tsip8FAC(bool ppsGood, double latRad, double lonRad, double altM);
  static std::string nmeaSentence(std::string const& body);  // "$" body "*hh\r\n"
  static std::string nmeaGga(std::string const& talker, std::time_t utc, bool fix, double latDeg, double lonDeg,
                             double altM);
  static std::string nmeaRmc(std::string const& talker, std::time_t utc, bool valid, double latDeg, double lonDeg);

 private:
  void run(unsigned periodMs);

  Protocol protocol_;
  std::string talker_;
  int master_ = -1;
  std::string slaveName_;
  std::string link_;
  std::string error_;
  mutable std::mutex mutex_;
  bool fix_ = false;
  bool ppsGood_ = false;
  double lat_ = 0, lon_ = 0, alt_ = 0;
  std::time_t time_ = 0;
  std::vector<std::uint8_t> received_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace Sim
