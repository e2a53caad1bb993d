#pragma once
// clocktrim's oscillator servo as a library: every 5 seconds one reading of the sample-count
// error against the GPS 1PPS (register BBP_RFIF_SAMPLE_ADJ_ERROR), the average of the last
// ten, and a DAC correction through the radio control service when the average leaves the
// dead band of ±5: 16 steps, or 80 from an average of ±26. An hour of adjusting (720
// passes), an hour of rest, again.
//
// The register tool, the radio service, the sleep and the message sink are injected, so the
// servo runs on models in virtual time. Fixed files (under the root prefix):
//   /tmpfs/TVX_RF_CONFIG.txt   read: bandwidth and dacoffset
//   /tmp/last_offset.txt       the DAC value in force (written after a "Success" reply only)
//   /tmp/gps1_count            every reading appended (removed at start and after each hour)
//   /tmp/gps1_tmp              the last ten readings
//   /tmp/1pps_status           the last 1PPS verdict line
// Every file is written without following a symbolic link: the replaced ones through a
// temporary file and a rename, the appended one opened with O_NOFOLLOW.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "radio/RfMsgCenter.h"

namespace clocktrim {

// DAC limits: those the radio control service accepts (command 7).
inline constexpr int kOffsetMin = rfmsg::kRfDacMin;
inline constexpr int kOffsetMax = rfmsg::kRfDacMax;
inline constexpr unsigned kSleepTime = 5;
inline constexpr int kPassesPerHour = 720;
inline constexpr unsigned kRestSeconds = 3600;

// The CSR access tool: read() gives the tool's text for a register, write() sets one.
class RegisterTool {
 public:
  virtual ~RegisterTool() = default;
  virtual bool read(const std::string& reg, std::string& text) = 0;
  virtual bool write(const std::string& reg, const std::string& value) = 0;
  // Why the last read or write failed, for the line that says so ("<path> is missing");
  // empty when nothing more is known.
  virtual std::string problem() const { return {}; }
};

// The radio control service: one DAC offset request (command 7). Answers false only when
// no socket can be created at all (fatal); waits and retries while the service is absent.
// `reply` is the service's text (empty when none came before the time-out).
class RadioService {
 public:
  virtual ~RadioService() = default;
  virtual bool set_OFFSET(std::int32_t value, std::string& reply) = 0;
};

struct Hooks {
  RegisterTool* csr = nullptr;
  RadioService* radio = nullptr;
  std::function<void(unsigned seconds)> sleep;
  std::function<void(const std::string& text)> say;  // one message, as printed
  std::function<void()> endStartScript;              // "killall clocktrim.sh"; may be empty
};

// Sample count per second (in kHz steps) and its half, by bandwidth (MHz); 0 and 0 for a
// bandwidth not in the table.
struct ClockSpeed {
  int full = 0;
  int half = 0;
};
ClockSpeed clockSpeedFor(int bandwidth);
// The signed reading of raw register value r: (r, or r - full when r - half > 0) x 10, held
// to the int range (a register text may hold any int).
int foldReading(int raw, ClockSpeed speed);
// Correction for an average: 0 inside ±5, else -/+16, or -/+80 from ±26 on.
int correctionFor(int average);
// The integer in `column` (1-based, blank-separated) of the first line holding `word`;
// false when it is not a whole int.
bool columnOfLine(const std::string& text, const std::string& word, int column, int& value);
// The sample-count register's OFFSET field ([15:0]) from the CSR tool's text; false when
// there is none or it is a number the 16 bits cannot hold (0..65535).
bool sampleAdjErrorField(const std::string& text, int& raw);

class Servo {
 public:
  explicit Servo(Hooks hooks);

  // Banner, 1PPS selection, configuration, files. False: fatal (status 1), also for a
  // bandwidth other than 5, 10, 15 or 20 MHz and a DAC offset outside kOffsetMin..kOffsetMax
  // (each with a line; nothing is recorded then).
  bool start();
  // One cycle: collect and check, 720 passes with corrections, rest. False: fatal.
  bool cycle();

  // The pieces, each false on a fatal error.
  bool get_RFIF_count(unsigned sleepSeconds, int& value);
  bool init_gps1();  // ten readings appended
  bool check_1pps_source(int& verdict);  // 0 source checked, 1 check the source
  bool collectUntilPpsOk();
  bool check_average_clock_value(bool& corrected);
  // Adjusts the offset by `step`. False only on a fatal error; a refused or saturated
  // correction changes nothing.
  bool do_adjust(int current, int step);

  int bandwidth() const { return bandwidth_; }
  ClockSpeed speed() const { return speed_; }
  int passes() const { return passes_; }

 private:
  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool fail(const char* message);
  bool readConfig();
  bool lastTen(std::vector<int>& values);
  bool currentOffset(int& offset);
  bool writeOffset(int offset);

  Hooks h_;
  int bandwidth_ = 0;
  ClockSpeed speed_;
  int passes_ = 0;
};

}  // namespace clocktrim
