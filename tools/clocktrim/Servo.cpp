// The oscillator servo (see Servo.h).

#include "tools/clocktrim/Servo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/rootpath/RootPath.h"

namespace clocktrim {
namespace {

const std::string kHashes(41, '#');

std::string path(const char* target) { return GBL::rootPath(target); }

// Reads a whole file without following a symbolic link; false when it cannot be opened.
bool readFile(const std::string& file, std::string& text) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The loop ends on 0 at the end of the file or on a negative count after an error, so a partly
  // read file is reported as a failure.
  return n == 0;
}

// A write may take only part of the text, so the rest is offered again until nothing is left; an
// interrupted call is simply repeated.
bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

// Replaces a file: a fresh temporary file (never an existing one) renamed over it, so a
// symbolic link planted at either name is never followed.
bool replaceFile(const std::string& file, const std::string& text) {
  // The temporary name sits in the target's own folder, because rename cannot cross file systems
  // and replaces the target in one step only within one.
  std::string tmp = file + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600; other users could not read the result without this
  // change.
  bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, text);
  // close stands first in the condition so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), file.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

bool appendLine(const std::string& file, const std::string& line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, line + "\n");
  return ::close(fd) == 0 && ok;
}

// The first decimal number after the "=" of the line whose key is `key`, kept whole: a
// number beyond int is checked against its range as it stands, so 2^32 + 10 is not read as 10.
bool configValue(const std::string& text, const std::string& key, long long& value) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    // The whole text before "=" must equal the key: "bandwidth=20" matches, while "bandwidth =20"
    // or a longer key is passed over.
    if (eq == std::string::npos || line.compare(0, eq, key) != 0) continue;
    const char* p = line.c_str() + eq + 1;
    while (*p != '\0' && !(*p >= '0' && *p <= '9') && *p != '-') ++p;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    // A matching line without a number fails at once; later lines with the same key are not tried.
    if (end == p || errno == ERANGE) return false;
    value = v;
    return true;
  }
  return false;
}

bool fitsInt(long long v) { return v >= INT_MIN && v <= INT_MAX; }

}  // namespace

// Each full count is 3072 times the bandwidth, as in 20 x 3072 = 61440, and the second number is
// half of it. The zero pair is what readConfig tests to refuse a bandwidth.
ClockSpeed clockSpeedFor(int bandwidth) {
  switch (bandwidth) {
    case 5: return {15360, 7680};
    case 10: return {30720, 15360};
    case 15: return {46080, 23040};
    case 20: return {61440, 30720};
    default: return {0, 0};
  }
}

int foldReading(int raw, ClockSpeed speed) {
  // In 64 bits and held to the int range: a register text may hold any int.
  long long r = raw;
  // Raw values above half stand for negative errors. At 20 MHz, 3 gives 30, while 61438 is above
  // 30720 and gives (61438 - 61440) x 10 = -20. A raw value of exactly half stays positive.
  long long reading = (r - speed.half <= 0 ? r : r - speed.full) * 10;
  return static_cast<int>(std::clamp<long long>(reading, INT_MIN, INT_MAX));
}

// The correction opposes the error: averages 6 to 25 give -16 and 26 gives -80, while -6 gives 16
// and -26 gives 80.
int correctionFor(int average) {
  if (average >= -5 && average <= 5) return 0;
  int step = (average >= 26 || average <= -26) ? 80 : 16;
  return average > 5 ? -step : step;
}

bool columnOfLine(const std::string& text, const std::string& word, int column, int& value) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(word) == std::string::npos) continue;
    std::istringstream cols(line);
    std::string token;
    for (int i = 0; i < column && cols >> token; ++i) {
    }
    // Reading the last token on a line sets only the end-of-file bit, so this test fails just when
    // the line has fewer columns than asked for.
    if (!cols) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts the forms a register text may use: "0x4" is read as hexadecimal, "12" as
    // decimal, and a leading 0 means octal.
    long long v = std::strtoll(token.c_str(), &end, 0);
    if (end == token.c_str() || *end != '\0' || errno == ERANGE || !fitsInt(v)) return false;
    value = static_cast<int>(v);
    return true;
  }
  return false;
}

bool sampleAdjErrorField(const std::string& text, int& raw) {
  // A number outside the field's 16 bits is no reading of it: a tool or bus that gave one
  // is not to be believed, and folding it would steer the oscillator by a made-up error.
  constexpr int kFieldMax = 0xffff;
  int value = 0;
  if (!columnOfLine(text, "OFFSET", 5, value) || value < 0 || value > kFieldMax) return false;
  raw = value;
  return true;
}

Servo::Servo(Hooks hooks) : h_(std::move(hooks)) {}

void Servo::say(const char* format, ...) {
  // Large enough for a radio reply of 1,023 bytes between two rows of 41 hashes; vsnprintf cuts
  // anything longer.
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (h_.say) h_.say(text);
}

bool Servo::fail(const char* message) {
  say("%s\n", message);
  return false;
}

// Order matters: readConfig must set bandwidth_ before the sample speed is derived from it, and
// foldReading depends on that speed. The old readings are removed so that lastTen cannot average
// values from an earlier run.
bool Servo::start() {
  say("%s\n\nclocktrim Version 0.0.0.8\n%s\n", kHashes.c_str(), kHashes.c_str());
  (void)h_.csr->write("MIO_PTP_PHY_1PPS_IN", "0x4");
  if (!readConfig()) return false;
  speed_ = clockSpeedFor(bandwidth_);
  say("Selecting DAC control steps\n");
  if (h_.endStartScript) h_.endStartScript();
  ::unlink(path("/tmp/gps1_count").c_str());
  ::unlink(path("/tmp/gps1_tmp").c_str());
  say("start to check/observe clock value\n");
  return true;
}

bool Servo::readConfig() {
  std::string text;
  const std::string file = path("/tmpfs/TVX_RF_CONFIG.txt");
  if (!readFile(file, text)) {
    // The line keeps its old first words (scripts look for them) and names the file.
    say("popen failed: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  long long bandwidth = 0;
  if (!configValue(text, "bandwidth", bandwidth)) return fail("Get bandwidth error");
  long long offset = 0;
  if (!configValue(text, "dacoffset", offset)) return fail("Get dac offset error");
  say("BW = %lld\n", bandwidth);
  say("dac offset = %lld\n", offset);
  // Settings the servo cannot work with end it here, with the reason. Without a sample speed
  // of its own every reading is folded wrongly, so the corrections push the oscillator the
  // wrong way; an offset the radio service refuses would make every correction refused too,
  // and the oscillator would never be corrected.
  if (!fitsInt(bandwidth) || clockSpeedFor(static_cast<int>(bandwidth)).full == 0) {
    say("Unsupported bandwidth %lld MHz: 5, 10, 15 or 20\n", bandwidth);
    return false;
  }
  if (offset < kOffsetMin || offset > kOffsetMax) {
    say("DAC offset %lld outside %d..%d\n", offset, kOffsetMin, kOffsetMax);
    return false;
  }
  bandwidth_ = static_cast<int>(bandwidth);
  // Records the configured offset as the starting value, which currentOffset reads back for the
  // first correction.
  if (!writeOffset(static_cast<int>(offset))) return fail("Write last_offset.txt file failed");
  return true;
}

bool Servo::writeOffset(int offset) { return replaceFile(path("/tmp/last_offset.txt"), std::to_string(offset) + "\n"); }

bool Servo::get_RFIF_count(unsigned sleepSeconds, int& value) {
  std::string text;
  int raw = 0;
  if (!h_.csr->read("BBP_RFIF_SAMPLE_ADJ_ERROR", text) || !sampleAdjErrorField(text, raw)) {
    const std::string problem = h_.csr->problem();
    return fail(("Error, can not get BBP_RFIF_SAMPLE_ADJ_ERROR register's value" +
                 (problem.empty() ? std::string() : " (" + problem + ")"))
                    .c_str());
  }
  say("GPS1 = %d\n", raw);
  value = foldReading(raw, speed_);
  // The pause follows the reading and so paces the sampling: with kSleepTime, ten readings take at
  // least 50 seconds.
  if (h_.sleep) h_.sleep(sleepSeconds);
  return true;
}

bool Servo::init_gps1() {
  say("Enter phase : initial gps1 count\n");
  for (int i = 0; i < 10; ++i) {
    int value = 0;
    if (!get_RFIF_count(kSleepTime, value)) return false;
    if (!appendLine(path("/tmp/gps1_count"), std::to_string(value))) return fail("Open gps1_count file failed");
  }
  say("End phase : initial gps1 count\n");
  return true;
}

// Gives the newest ten readings, oldest first, so values.back() is the latest. Fewer than ten
// lines, or one that does not begin with a number, is fatal.
bool Servo::lastTen(std::vector<int>& values) {
  std::string text;
  if (!readFile(path("/tmp/gps1_count"), text)) return fail("Open gps1_tmp file failed");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() < 10) return fail("Error, get gps1 count value");
  std::string ten;
  values.clear();
  for (std::size_t i = lines.size() - 10; i < lines.size(); ++i) {
    char* end = nullptr;
    long v = std::strtol(lines[i].c_str(), &end, 10);
    if (end == lines[i].c_str()) return fail("Error, get gps1 count value");
    values.push_back(static_cast<int>(v));
    ten += lines[i] + "\n";
  }
  if (!replaceFile(path("/tmp/gps1_tmp"), ten)) return fail("Open gps1_tmp file failed");
  return true;
}

bool Servo::check_1pps_source(int& verdict) {
  std::vector<int> values;
  if (!lastTen(values)) return false;
  say("Check 1pps source\n");
  std::string text;
  int sel = 0;
  if (!h_.csr->read("MIO_PTP_PHY_1PPS_IN", text) || !columnOfLine(text, "SEL", 6, sel)) {
    return fail("Error, can not get MIO_PTP_PHY_1PPS_IN register's value");
  }
  int same = 0;
  // Compares the nine later readings with the first, so 9 means all ten are equal. Such a count
  // that never moves is taken as a sign that the 1PPS source needs checking.
  for (std::size_t i = 1; i < values.size(); ++i) same += values[i] == values[0] ? 1 : 0;
  say("count check : %d\n", same);
  const char* line = sel != 4    ? "Please check 1pps source [MIO_PTP_PHY_1PPS_IN register value not equal 0x4]"
                     : same == 9 ? "Please check 1pps source"
                                 : "1pps source checked";
  verdict = sel == 4 && same != 9 ? 0 : 1;
  say("%s\n", line);
  if (!replaceFile(path("/tmp/1pps_status"), std::string(line) + "\n")) return fail("Write 1pps_status file failed");
  return true;
}

bool Servo::collectUntilPpsOk() {
  int verdict = 1;
  // The verdict starts at 1 so that at least one round runs. Rounds repeat without limit while the
  // source is doubtful; only a fatal error breaks out.
  while (verdict != 0) {
    if (!init_gps1() || !check_1pps_source(verdict)) return false;
  }
  return true;
}

bool Servo::currentOffset(int& offset) {
  std::string text;
  if (!readFile(path("/tmp/last_offset.txt"), text)) return fail("Open last_offset.txt file failed");
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return fail("Error, get current offset");
  offset = static_cast<int>(v);
  return true;
}

bool Servo::check_average_clock_value(bool& corrected) {
  corrected = false;
  std::vector<int> values;
  int offset = 0;
  if (!lastTen(values) || !currentOffset(offset)) return false;
  long sum = 0;
  for (int v : values) sum += v;
  // Division drops the fraction toward zero: a sum of 59 gives 5 and one of -59 gives -5, both
  // still inside the dead band.
  int average = static_cast<int>(sum / 10);
  say("gps1: [%d] average: [%d] current offset: [%d]", values.back(), average, offset);
  int step = correctionFor(average);
  if (step == 0) {
    say("\n");
    return true;
  }
  say(" corr = %d\n", step);
  // Set before the attempt, so a refused or saturated correction also makes cycle() collect ten
  // new readings.
  corrected = true;
  return do_adjust(offset, step);
}

bool Servo::do_adjust(int current, int step) {
  say("[do_adjust] Adjusting : %d\n", step);
  int next = current + step;
  if (step >= 0) {
    say("[do_adjust] %d < %d ?", next, kOffsetMax);
    // A value equal to the limit is still sent; only one beyond it is dropped, leaving the
    // oscillator and the recorded offset as they were.
    if (next > kOffsetMax) {
      say("[do_adjust] %d max offset saturated to %d ==> Unlikely correct\n", step, current);
      return true;
    }
  } else {
    say("[do_adjust] %d > %d ?", next, kOffsetMin);
    if (next < kOffsetMin) {
      say("[do_adjust] %d min offset saturated to %d ==> Unlikely correct\n", current, next);
      return true;
    }
  }
  std::string reply;
  if (!h_.radio->set_OFFSET(next, reply)) return fail("RF client socket failed");
  say("%s\n\n\n[RF_Client] %s \n\n%s\n", kHashes.c_str(), reply.c_str(), kHashes.c_str());
  // Only a value the service took is the value in force.
  std::string success = "Set Dac_offset=" + std::to_string(next) + " Success";
  // Only the start of the reply has to match, so trailing text is accepted. An empty reply, as
  // after a time-out, counts as not taken.
  if (reply.compare(0, success.size(), success) != 0) {
    say("[do_adjust] offset %d not taken, %d stays in force\n", next, current);
    return true;
  }
  if (!writeOffset(next)) return fail("Write last_offset.txt file failed");
  return true;
}

bool Servo::cycle() {
  if (!collectUntilPpsOk()) return false;
  say("Enter phase : adjust offset\n");
  // 720 passes of 5 seconds make the hour; rounds collected after a correction come on top and are
  // not counted.
  for (passes_ = 0; passes_ < kPassesPerHour; ++passes_) {
    int value = 0;
    bool corrected = false;
    if (!get_RFIF_count(kSleepTime, value)) return false;
    if (!appendLine(path("/tmp/gps1_count"), std::to_string(value))) return fail("Open gps1_count file failed");
    if (!check_average_clock_value(corrected)) return false;
    // Readings taken before the correction would distort the next average; ten fresh ones push
    // them out of the window lastTen uses.
    if (corrected && !collectUntilPpsOk()) return false;
  }
  ::unlink(path("/tmp/gps1_count").c_str());
  ::unlink(path("/tmp/gps1_tmp").c_str());
  say("End phase : adjust offset\n");
  say("Enter phase : sleep\n");
  if (h_.sleep) h_.sleep(kRestSeconds);
  say("End phase : sleep\n");
  return true;
}

}  // namespace clocktrim
