// A GNSS timing receiver on a pseudo-terminal.

#include "sim/devices/GnssModel.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stores the eight bytes of the double with the highest first, independent of the host's byte
// order: 1.0 becomes 3F F0 and six zero bytes. The caller must provide room up to offset + 7.
void putDouble(std::vector<std::uint8_t>& out, std::size_t offset, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out[offset + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

// "ddmm.mmmm" / "dddmm.mmmm" and the hemisphere letter.
std::string nmeaCoordinate(double degrees, bool latitude, char& hemisphere) {
  // The sign moves into the letter and the digits use the absolute value; zero counts as N or E.
  // Latitude -33.8688 gives 'S', 33 whole degrees and 0.8688 * 60 = 52.128 minutes, so
  // "3352.1280".
  hemisphere = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
  double a = std::fabs(degrees);
  int whole = static_cast<int>(a);
  double minutes = (a - whole) * 60.0;
  char text[32];
  std::snprintf(text, sizeof text, latitude ? "%02d%07.4f" : "%03d%07.4f", whole, minutes);
  return text;
}

// GPS time counts from 1980-01-06 00:00:00 UTC without leap seconds; GPS - UTC grew by one
// second at each leap second since. {first UTC second of the new offset, GPS - UTC}.
struct LeapStep {
  std::time_t from;
  int offset;
};
constexpr std::time_t kGpsEpoch = 315964800;  // 1980-01-06 00:00:00 UTC
constexpr LeapStep kLeapSteps[] = {
    {362793600, 1},   // 1981-07-01
    {394329600, 2},   // 1982-07-01
    {425865600, 3},   // 1983-07-01
    {489024000, 4},   // 1985-07-01
    {567993600, 5},   // 1988-01-01
    {631152000, 6},   // 1990-01-01
    {662688000, 7},   // 1991-01-01
    {709948800, 8},   // 1992-07-01
    {741484800, 9},   // 1993-07-01
    {773020800, 10},  // 1994-07-01
    {820454400, 11},  // 1996-01-01
    {867715200, 12},  // 1997-07-01
    {915148800, 13},  // 1999-01-01
    {1136073600, 14}, // 2006-01-01
    {1230768000, 15}, // 2009-01-01
    {1341100800, 16}, // 2012-07-01
    {1435708800, 17}, // 2015-07-01
    {1483228800, 18}, // 2017-01-01
};
constexpr std::time_t kSecondsPerWeek = 7 * 86400;

}  // namespace

int GnssModel::gpsMinusUtc(std::time_t utc) {
  int offset = 0;
  // The last matching row wins, so the table must stay in ascending order and a new leap second is
  // added at its end. 1230767999 still gives 14, 1230768000 gives 15, and times before the first
  // row give 0.
  for (LeapStep const& step : kLeapSteps) {
    if (utc >= step.from) offset = step.offset;
  }
  return offset;
}

GnssModel::GnssModel(Protocol protocol, std::string nmeaTalker) : protocol_(protocol), talker_(std::move(nmeaTalker)) {}

GnssModel::~GnssModel() {
  // The thread must have ended before the descriptor it polls and writes is closed.
  stop();
  if (master_ >= 0) ::close(master_);
  if (!link_.empty()) ::unlink(link_.c_str());
}

bool GnssModel::open(std::string const& linkPath) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave side can be opened only after grantpt and unlockpt have succeeded on the master.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error_ = "no pseudo-terminal: " + std::string(std::strerror(errno));
    return false;
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    error_ = "ptsname failed";
    return false;
  }
  slaveName_ = name;
  // Raw mode turns off echo and character translation. Without it the terminal could send reports
  // back into received_ and alter binary bytes that look like control characters or line ends. A
  // failure to set it is not treated as an error.
  termios raw{};
  if (::tcgetattr(master_, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(master_, TCSANOW, &raw);
  }
  ::unlink(linkPath.c_str());
  // symlink refuses an existing name, which is why a link left by an earlier run is removed just
  // before.
  if (::symlink(name, linkPath.c_str()) != 0) {
    error_ = "cannot link " + linkPath + ": " + std::strerror(errno);
    return false;
  }
  // Set only after success, so the destructor removes only a link made by this object.
  link_ = linkPath;
  return true;
}

void GnssModel::start(unsigned periodMs) {
  // The exchange sets the flag before the thread exists, because run() leaves its loop as soon as
  // it reads false. A second start while running changes nothing, not even the period.
  if (running_.exchange(true)) return;
  thread_ = std::thread([this, periodMs] { run(periodMs); });
}

void GnssModel::stop() {
  // Does nothing unless running, so repeated calls are harmless. Clearing the flag first lets the
  // thread leave its loop and the join finish; afterwards start() can be used again.
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

void GnssModel::setFix(double latitudeDeg, double longitudeDeg, double altitudeM) {
  std::lock_guard<std::mutex> lock(mutex_);
  fix_ = true;
  // A new fix also marks the pulse good, so a test that wants a fix with a bad pulse calls
  // setPpsGood(false) after this.
  ppsGood_ = true;
  lat_ = latitudeDeg;
  lon_ = longitudeDeg;
  alt_ = altitudeM;
}

void GnssModel::setNoFix() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The last position is kept, and the NMEA RMC sentence goes on printing it, marked invalid.
  fix_ = false;
  ppsGood_ = false;
}

void GnssModel::setPpsGood(bool good) {
  std::lock_guard<std::mutex> lock(mutex_);
  ppsGood_ = good;
}

void GnssModel::setTime(std::time_t utc) {
  std::lock_guard<std::mutex> lock(mutex_);
  time_ = utc;
}

std::vector<std::uint8_t> GnssModel::report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Time 0 means the host's clock. A time set by a test does not advance: each report repeats it
  // until setTime is called again.
  std::time_t now = time_ != 0 ? time_ : std::time(nullptr);
  std::vector<std::uint8_t> out;
  if (protocol_ == Protocol::kTsip) {
    auto ab = tsipFrame(tsip8FAB(now, 0x03));
    // This packet carries radians, so 90 degrees goes out as about 1.5708. Without a fix the
    // position fields are 0, while the pulse state is reported separately.
    auto ac = tsipFrame(tsip8FAC(ppsGood_, fix_ ? lat_ * kPi / 180 : 0, fix_ ? lon_ * kPi / 180 : 0, fix_ ? alt_ : 0));
    out.insert(out.end(), ab.begin(), ab.end());
    out.insert(out.end(), ac.begin(), ac.end());
  } else {
    // These sentences have no field of their own for the pulse, so a bad pulse is shown as a
    // missing fix.
    std::string text = nmeaGga(talker_, now, fix_ && ppsGood_, lat_, lon_, alt_) +
                       nmeaRmc(talker_, now, fix_ && ppsGood_, lat_, lon_);
    out.assign(text.begin(), text.end());
  }
  return out;
}

bool GnssModel::writeRaw(std::vector<std::uint8_t> const& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped;
    // interrupted or momentarily refused writes are repeated.
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<std::uint8_t> GnssModel::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void GnssModel::run(unsigned periodMs) {
  // The steady clock keeps the schedule unaffected by changes of the system time.
  auto next = std::chrono::steady_clock::now();
  while (running_.load()) {
    if (std::chrono::steady_clock::now() >= next) {
      // report() releases the mutex before the write begins, so a slow reader on the other side
      // does not hold up the setters.
      writeRaw(report());
      // Advances from the planned time, not the current one, so delays of the 20 ms poll do not
      // add up. After a longer hold-up, overdue reports follow on successive turns until the
      // schedule is met.
      next += std::chrono::milliseconds(periodMs);
    }
    pollfd p{master_, POLLIN, 0};
    // The short timeout lets one thread serve both directions and notice stop() soon, even when no
    // input comes.
    if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
      std::uint8_t buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.insert(received_.end(), buffer, buffer + n);
      }
    }
  }
}

std::vector<std::uint8_t> GnssModel::tsipFrame(std::vector<std::uint8_t> const& packet) {
  std::vector<std::uint8_t> frame{0x10};
  for (std::uint8_t b : packet) {
    frame.push_back(b);
    // 0x10 introduces the frame marks, so inside the packet it is doubled to tell data from the
    // end mark. The packet 8F 10 becomes 10 8F 10 10 10 03.
    if (b == 0x10) frame.push_back(0x10);
  }
  frame.push_back(0x10);
  frame.push_back(0x03);
  return frame;
}

std::vector<std::uint8_t> GnssModel::tsip8FAB(std::time_t utc, std::uint8_t timingFlags) {
  std::tm t{};
  ::gmtime_r(&utc, &t);
  std::vector<std::uint8_t> p(18, 0);
  p[0] = 0x8F;
  p[1] = 0xAB;
  // Time of week (seconds since Sunday 00:00:00) and week (from 1980-01-06, not cut to the
  // broadcast's 10 bits) are GPS time, whatever the timing flags say of the fields after
  // them; the UTC offset is GPS - UTC in whole seconds. All big-endian.
  int offset = gpsMinusUtc(utc);
  // Times before the GPS epoch are held at 0, which keeps the remainder and week from going
  // negative. 1483228800 gives 1167264000 + 18 seconds, which is week 1930 and 18 seconds into it.
  std::time_t gps = utc < kGpsEpoch ? 0 : utc - kGpsEpoch + offset;
  auto towSeconds = static_cast<std::uint32_t>(gps % kSecondsPerWeek);
  auto week = static_cast<std::uint16_t>(gps / kSecondsPerWeek);
  // Highest byte first, by shifts of 24, 16, 8 and 0; week 1930 (0x078A) follows as 07 8A.
  for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<std::uint8_t>(towSeconds >> (24 - 8 * i));
  p[6] = static_cast<std::uint8_t>(week >> 8);
  p[7] = static_cast<std::uint8_t>(week & 0xFF);
  p[8] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(offset) >> 8);
  p[9] = static_cast<std::uint8_t>(offset & 0xFF);
  p[10] = timingFlags;
  // The clock and date fields come from gmtime_r and are therefore UTC, without the offset that
  // the time of week includes.
  p[11] = static_cast<std::uint8_t>(t.tm_sec);
  p[12] = static_cast<std::uint8_t>(t.tm_min);
  p[13] = static_cast<std::uint8_t>(t.tm_hour);
  p[14] = static_cast<std::uint8_t>(t.tm_mday);
  p[15] = static_cast<std::uint8_t>(t.tm_mon + 1);
  // tm_year counts from 1900, and the full year needs two bytes: 2017 is 07 E1.
  int year = t.tm_year + 1900;
  p[16] = static_cast<std::uint8_t>(year >> 8);
  p[17] = static_cast<std::uint8_t>(year & 0xFF);
  return p;
}

std::vector<std::uint8_t> GnssModel::tsip8FAC(bool ppsGood, double latRad, double lonRad, double altM) {
  // Bytes not set below stay 0. The three doubles lie back to back from 37 to 60, so moving one
  // offset means moving its neighbours.
  std::vector<std::uint8_t> p(69, 0);
  p[0] = 0x8F;
  p[1] = 0xAC;
  // The flag is inverted: 0 means a good pulse, 1 a bad one.
  p[15] = ppsGood ? 0 : 1;
  putDouble(p, 37, latRad);
  putDouble(p, 45, lonRad);
  putDouble(p, 53, altM);
  return p;
}

std::string GnssModel::nmeaSentence(std::string const& body) {
  unsigned checksum = 0;
  // The checksum covers only the characters between "$" and "*", so the body must be passed
  // without either. For "AB" it is 41 xor 42 = 03, giving "$AB*03" and the line end.
  for (char c : body) checksum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
  return "$" + body + tail;
}

std::string GnssModel::nmeaGga(std::string const& talker, std::time_t utc, bool fix, double latDeg, double lonDeg,
                               double altM) {
  std::tm t{};
  ::gmtime_r(&utc, &t);
  char time[16];
  std::snprintf(time, sizeof time, "%02d%02d%02d.00", t.tm_hour, t.tm_min, t.tm_sec);
  // Without a fix the position fields stay empty and the quality is 0, but the time is still sent.
  if (!fix) return nmeaSentence(talker + "GGA," + time + ",,,,,0,00,99.99,,,,,,");
  char ns, ew;
  std::string lat = nmeaCoordinate(latDeg, true, ns);
  std::string lon = nmeaCoordinate(lonDeg, false, ew);
  char body[128];
  // Only time, position and altitude vary; quality, satellite count and the other figures are
  // constants. snprintf cuts a body longer than 127 characters before the checksum is formed, so
  // the sum still matches what is sent.
  std::snprintf(body, sizeof body, "%sGGA,%s,%s,%c,%s,%c,1,08,1.01,%.1f,M,48.0,M,,", talker.c_str(), time, lat.c_str(),
                ns, lon.c_str(), ew, altM);
  return nmeaSentence(body);
}

std::string GnssModel::nmeaRmc(std::string const& talker, std::time_t utc, bool valid, double latDeg, double lonDeg) {
  std::tm t{};
  ::gmtime_r(&utc, &t);
  char ns, ew;
  std::string lat = nmeaCoordinate(latDeg, true, ns);
  std::string lon = nmeaCoordinate(lonDeg, false, ew);
  char body[128];
  // Validity changes only the letter, 'A' or 'V'; the coordinates are printed in both cases. The
  // date is day, month and two-digit year, so 2017-01-01 becomes "010117".
  std::snprintf(body, sizeof body, "%sRMC,%02d%02d%02d.00,%c,%s,%c,%s,%c,0.004,77.52,%02d%02d%02d,,,A", talker.c_str(),
                t.tm_hour, t.tm_min, t.tm_sec, valid ? 'A' : 'V', lat.c_str(), ns, lon.c_str(), ew, t.tm_mday,
                t.tm_mon + 1, t.tm_year % 100);
  return nmeaSentence(body);
}

}  // namespace Sim
