// The I/O driver: serial tables, line reads, the driver thread with a pseudo-terminal as
// the GNSS line, LED brightness files under the root prefix, queued writes that go out in
// part, and inputs that end without the driver spinning.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/io/SysIo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Drives the one IoBase service through its public calls and checks what comes back, goes out or
// is logged. Callbacks arrive on the driver thread, so onInput gathers them in the global inputs
// under its mutex, and the test thread polls that with waitUntil. Handed-over requests return
// before they are carried out; the tests therefore wait for an effect, or stop the driver, before
// they judge the outcome. Each test that starts the driver also stops it, since the next one may
// count on none running.
SysIo::IoBase* io() { return SysIo::IoInterface::get().getBase(); }

// CPU time of the whole process, so the driver thread's share is included; a thread that spins
// shows up here even though the test thread sleeps.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the input callbacks saw.
struct Inputs {
  std::mutex mutex;
  std::string bytes;
  std::vector<std::uint16_t> sizes;
  int ends = 0;
} inputs;

// Runs on the driver thread. The bytes are copied out under the lock because the chunk is the
// driver's own buffer, reused for its next read.
void onInput(GBL::SysIoData const& chunk) {
  std::lock_guard<std::mutex> lock(inputs.mutex);
  if (chunk.size == 0) {
    ++inputs.ends;
    return;
  }
  inputs.bytes.append(reinterpret_cast<char const*>(chunk.data), chunk.size);
  inputs.sizes.push_back(chunk.size);
}

// Calls pred with inputs.mutex held, so pred may read inputs but must not lock the mutex itself.
// The lock is let go before each sleep so that onInput can get in between two looks. Returns false
// once the limit has passed.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lock(inputs.mutex);
      if (pred()) return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Speeds 0 and 5 lie just outside the table's 1 to 4 and must give 0.
TEST(SerialTables, BaudRates) {
  struct {
    std::uint32_t speed;
    unsigned code;
  } rows[] = {{1, B4800}, {2, B9600}, {3, B19200}, {4, B115200}, {0, 0}, {5, 0}};
  for (auto const& r : rows)
    EXPECT_EQ(SysIo::convertBaudRate(static_cast<GBL::SysIoSerialSpeed_e>(r.speed)), r.code) << r.speed;
}

TEST(SerialTables, ParityAndRawEightBitFlags) {
  struct {
    std::uint32_t parity;
    GBL::CmnResult result;
    unsigned set;
    unsigned clear;
  } rows[] = {{1, GBL::RESULT_SUCCESS, PARENB | PARODD | CS8 | CLOCAL | CREAD, CSTOPB | CRTSCTS},
              {2, GBL::RESULT_SUCCESS, PARENB | CS8 | CLOCAL | CREAD, PARODD | CSTOPB},
              {3, GBL::RESULT_SUCCESS, CS8 | CLOCAL | CREAD, PARENB}};
  for (auto const& r : rows) {
    // The words start with the bits that have to go already set, so a flag that is merely never
    // touched would show. ECHO is the one local flag that has to survive.
    unsigned c = PARENB | PARODD | CS5 | CSTOPB | CRTSCTS, l = ISIG | ICANON | ECHO, i = ICRNL | IXON | IXOFF | IXANY;
    ASSERT_EQ(SysIo::setSerialFlags(&c, &l, &i, static_cast<GBL::SysIoSerialParity_e>(r.parity)), r.result);
    EXPECT_EQ(c & r.set, r.set) << r.parity;
    EXPECT_EQ(c & r.clear, 0u) << r.parity;
    EXPECT_EQ(c & CSIZE, static_cast<unsigned>(CS8));
    EXPECT_EQ(l, static_cast<unsigned>(ECHO));
    EXPECT_EQ(i, 0u);
  }
  // Parity 0 is refused in the switch, after CLOCAL and CREAD were set but before the character
  // size and the other two words are edited: c ends as just those two flags, l stays ICANON.
  unsigned c = 0, l = ICANON, i = IXON;
  EXPECT_EQ(SysIo::setSerialFlags(&c, &l, &i, static_cast<GBL::SysIoSerialParity_e>(0)), GBL::RESULT_FAILURE);
  EXPECT_EQ(c, static_cast<unsigned>(CLOCAL | CREAD));
  EXPECT_EQ(l, static_cast<unsigned>(ICANON));
  EXPECT_EQ(SysIo::setSerialFlags(nullptr, &l, &i, GBL::SysIoSerialParity_odd), GBL::RESULT_FAILURE);
}

TEST(ReadLine, ReadsUpToTheNewlineAndNoFurther) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeFile("/etc/lines.txt", "abc\ndef"));
  ASSERT_TRUE(root.writeFile("/etc/long.txt", "abcdef\n"));
  int fd = io()->ioOpen("/etc/lines.txt", GBL::SysIo_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[64];
  EXPECT_EQ(io()->readLine(fd, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "abc");
  // The last line has no newline: its text is delivered, yet the result is 1, the same as at the
  // end of the file, where the buffer comes back empty.
  EXPECT_EQ(io()->readLine(fd, buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "def");
  EXPECT_EQ(io()->readLine(fd, buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "");
  ::close(fd);
  fd = io()->ioOpen("/etc/long.txt", GBL::SysIo_RDONLY);
  // Size 4 holds three characters and the terminator, so "abcdef" comes in two pieces, each with
  // result 1.
  EXPECT_EQ(io()->readLine(fd, buffer, 4), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(io()->readLine(fd, buffer, 4), 1);  // three bytes fill it: the newline stays unread
  EXPECT_STREQ(buffer, "def");
  EXPECT_EQ(io()->readLine(fd, buffer, 4), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(io()->readLine(fd, buffer, 1), 1);
  EXPECT_EQ(io()->readLine(fd, buffer, 0), 1);
  ::close(fd);
  EXPECT_EQ(io()->ioOpen("/etc/missing.txt", GBL::SysIo_RDONLY), -1);
}

TEST(Driver, RequestsNeedARunningDriver) {
  GBL::SysIoData out{};
  out.fd = 1;
  out.size = 1;
  EXPECT_EQ(io()->ioDriverStop(), GBL::RESULT_OTHER);
  EXPECT_EQ(io()->ioWrite(out), GBL::RESULT_FAILURE);
  EXPECT_EQ(io()->ioClose(1000), GBL::RESULT_FAILURE);
  EXPECT_EQ(io()->ioListenToInput(0, &onInput), GBL::RESULT_FAILURE);
  ASSERT_EQ(io()->ioDriverStart(), 0);
  EXPECT_EQ(io()->ioDriverStart(), 0);  // already started
  // One more than SysIoData can hold; a running driver does not make such a size acceptable.
  out.size = 256;
  EXPECT_EQ(io()->ioWrite(out), GBL::RESULT_FAILURE);
  EXPECT_EQ(io()->ioListenToInput(-1, &onInput), GBL::RESULT_FAILURE);
  EXPECT_EQ(io()->ioListenToInput(0, nullptr), GBL::RESULT_FAILURE);
  EXPECT_EQ(io()->ioDriverStop(), 0);
  EXPECT_EQ(io()->ioWrite(out), GBL::RESULT_FAILURE);
  ASSERT_EQ(io()->ioDriverStart(), 0);  // a stopped driver starts again
  EXPECT_EQ(io()->ioDriverStop(), 0);
}

// Every operation but the direct reads, writes and the I2C set-up traces its arguments on
// entry and its result on exit, on each way out: {the call, its two traces}, in order, first
// with no driver running, then with one.
TEST(Driver, EachOperationTracesItsArgumentsAndItsResultOnEveryWayOut) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string in = std::to_string(fds[0]), out = std::to_string(fds[1]);
  // A second descriptor for the write end: the ioClose row gives this one away, so fds[1] is still
  // open for the final close.
  const int spare = ::dup(fds[1]);
  ASSERT_GE(spare, 0);
  GBL::SysIoData refused{};
  refused.fd = -1;
  refused.size = 1;
  GBL::SysIoData chunk{};
  chunk.fd = fds[1];
  chunk.size = 1;
  chunk.data[0] = 'x';
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_IO, LoggingUtils::LEVEL_DEBUG);
  struct Row {
    std::function<void()> call;
    std::vector<std::string> traces;
  } rows[] = {
      {[] { (void)io()->ioDriverStop(); }, {"ENTER ioDriverStop void", "EXIT ioDriverStop returnCode = 4"}},
      {[&] { (void)io()->ioWrite(refused); }, {"ENTER ioWrite fd = -1, size = 1", "EXIT ioWrite returnCode = 1"}},
      {[] { (void)io()->ioClose(1000); }, {"ENTER ioClose file = 1000", "EXIT ioClose returnCode = 1"}},
      {[] { (void)io()->ioListenToInput(0, nullptr); },
       {"ENTER ioListenToInput file = 0, inputCallback = (nil)", "EXIT ioListenToInput returnCode = 1"}},
      {[] { (void)io()->ioStopListenToInput(0); },
       {"ENTER ioStopListenToInput file = 0", "EXIT ioStopListenToInput returnCode = 1"}},
      {[] { (void)io()->ioIoctl(-1, 0, nullptr); },
       {"ENTER ioIoctl file = -1, requestCode = 0, requestPtr = (nil)", "EXIT ioIoctl returnCode = 1"}},
      {[] {
         (void)io()->ioSetSerialOptions(-1, GBL::SysIoSerialOptions{GBL::SysIoSerialSpeed_115200,
                                                                    GBL::SysIoSerialParity_odd});
       },
       {"ENTER ioSetSerialOptions file = -1, baudrate = 4, parity = 1", "EXIT ioSetSerialOptions returnCode = 1"}},
      {[] { (void)io()->ioDriverStart(); }, {"ENTER ioDriverStart void", "EXIT ioDriverStart returnCode = 0"}},
      {[] { (void)io()->ioDriverStart(); }, {"ENTER ioDriverStart void", "EXIT ioDriverStart returnCode = 0"}},
      {[&] { (void)io()->ioListenToInput(fds[0], &onInput); },
       {"ENTER ioListenToInput file = " + in + ", inputCallback = P", "EXIT ioListenToInput returnCode = 0"}},
      {[&] { (void)io()->ioWrite(chunk); }, {"ENTER ioWrite fd = " + out + ", size = 1", "EXIT ioWrite returnCode = 0"}},
      {[&] { (void)io()->ioStopListenToInput(fds[0]); },
       {"ENTER ioStopListenToInput file = " + in, "EXIT ioStopListenToInput returnCode = 0"}},
      {[&] { (void)io()->ioClose(spare); },
       {"ENTER ioClose file = " + std::to_string(spare), "EXIT ioClose returnCode = 0"}},
      {[] { (void)io()->ioDriverStop(); }, {"ENTER ioDriverStop void", "EXIT ioDriverStop returnCode = 0"}},
  };
  // The rows depend on their order: those above the first ioDriverStart meet no driver, the second
  // start meets a running one, and the last row stops it again.
  for (auto const& row : rows) {
    log.clear();
    row.call();
    EXPECT_EQ(log.traces("FRM_IO"), row.traces) << row.traces.front();
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// A refused request is a line of the operation it was given to, and what the driver thread
// meets while it carries requests out is a line of the step that meets it: one row per
// path, {what, the request (it gives the line as "|function|text")}.
TEST(Driver, EachLineIsALineOfItsStep) {
  struct Row {
    char const* what;
    // Makes the request and returns the line to expect, which may hold a descriptor number known
    // only after the call.
    std::function<std::string()> run;
  } rows[] = {
      {"close before the start",
       [] {
         EXPECT_EQ(io()->ioClose(1000), GBL::RESULT_FAILURE);
         return std::string("|ioClose|failure to add item to list");
       }},
      {"write before the start",
       [] {
         GBL::SysIoData out{};
         out.fd = 1;
         out.size = 1;
         EXPECT_EQ(io()->ioWrite(out), GBL::RESULT_FAILURE);
         return std::string("|ioWrite|failure to add item to list");
       }},
      {"a close that fails",
       [] {
         EXPECT_EQ(io()->ioDriverStart(), 0);
         // Accepted although -1 is no descriptor: the request is only queued here, and the failure
         // shows up in close() on the driver thread.
         EXPECT_EQ(io()->ioClose(-1), 0);
         return std::string("|pipeCloseEventHandler|close failed");
       }},
      {"a write that fails",
       [] {
         EXPECT_EQ(io()->ioDriverStart(), 0);
         GBL::SysIoData out{};
         out.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // open, but not for writing
         out.size = 1;
         EXPECT_EQ(io()->ioWrite(out), 0);
         EXPECT_EQ(io()->ioClose(out.fd), 0);
         return std::string("|pipeWriteEventHandler|write failed");
       }},
      {"an input that ends",
       [] {
         EXPECT_EQ(io()->ioDriverStart(), 0);
         int fds[2];
         EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
         EXPECT_EQ(io()->ioListenToInput(fds[0], &onInput), 0);
         ::close(fds[1]);
         return "|threadMain|end of input on fd= " + std::to_string(fds[0]);
       }},
  };
  for (auto const& row : rows) {
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_FRM_IO, LoggingUtils::LEVEL_NOTICE);
    const std::string line = row.run();
    // The line comes from the driver thread, so it is awaited for up to 2500 times 2 ms, about 5
    // seconds.
    for (int i = 0; i < 2500 && log.count(line) == 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(log.count(line), 1) << row.what << "\n" << log.text();
    (void)io()->ioDriverStop();
  }
}

// The GNSS receiver's line: a pseudo-terminal under the root prefix.
class GnssLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    termios raw{};
    ::cfmakeraw(&raw);  // a receiver line: no echo back to the receiver
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    ASSERT_TRUE(root.makeDir("/dev"));
    // ioOpen puts the root prefix before the path, so opening /dev/ttyS1 follows this link to the
    // slave side, while the test plays the receiver on master.
    ASSERT_EQ(::symlink(::ttyname(slave), root.pathOf("/dev/ttyS1").c_str()), 0);
    {
      std::lock_guard<std::mutex> lock(inputs.mutex);
      inputs.bytes.clear();
      inputs.sizes.clear();
      inputs.ends = 0;
    }
    ASSERT_EQ(io()->ioDriverStart(), 0);
    fd = io()->ioOpen("/dev/ttyS1", GBL::SysIo_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(io()->ioSetSerialOptions(fd, GBL::SysIoSerialOptions{GBL::SysIoSerialSpeed_115200,
                                                                    GBL::SysIoSerialParity_odd}),
              0);
  }
  // The driver stops first: closing fd while it is still watched would make its select() fail with
  // EBADF.
  void TearDown() override {
    EXPECT_EQ(io()->ioDriverStop(), 0);
    if (fd >= 0) ::close(fd);
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  enbtest::TempRoot root;
  // -1 means not open; a test that closes it sets it back to -1 so that TearDown does not close
  // the number again.
  int master = -1;
  int slave = -1;
  int fd = -1;
};

TEST_F(GnssLine, TheLineIsSetUpAsAskedAndBadOptionsLeaveItAlone) {
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
  // Speed 5 has no termios code, so the call fails; reading the line afterwards must still show
  // the speed from SetUp.
  EXPECT_EQ(io()->ioSetSerialOptions(fd, GBL::SysIoSerialOptions{static_cast<GBL::SysIoSerialSpeed_e>(5),
                                                                  GBL::SysIoSerialParity_none}),
            1);
  EXPECT_EQ(io()->ioSetSerialOptions(-1, GBL::SysIoSerialOptions{GBL::SysIoSerialSpeed_9600,
                                                                  GBL::SysIoSerialParity_none}),
            1);
  termios after{};
  ::tcgetattr(fd, &after);
  EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B115200));
}

TEST_F(GnssLine, DataArrivesInChunksAndWritesGoOut) {
  ASSERT_EQ(io()->ioListenToInput(fd, &onInput), 0);
  ASSERT_EQ(io()->ioListenToInput(fd, &onInput), 0);  // a duplicate must not block the driver
  std::this_thread::sleep_for(20ms);
  std::string nmea;
  // One sentence is 67 bytes, so 40 make 2680, written in pieces of 500 with a last one of 180. At
  // 255 bytes a chunk the driver needs at least 11 callbacks.
  for (int i = 0; i < 40; ++i) nmea += "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  for (std::size_t at = 0; at < nmea.size(); at += 500)
    ASSERT_GT(::write(master, nmea.data() + at, std::min<std::size_t>(500, nmea.size() - at)), 0);
  ASSERT_TRUE(waitUntil([&] { return inputs.bytes.size() >= nmea.size(); }));
  {
    std::lock_guard<std::mutex> lock(inputs.mutex);
    EXPECT_EQ(inputs.bytes, nmea);
    for (auto s : inputs.sizes) EXPECT_LE(s, 255);
  }
  GBL::SysIoData packet{};
  packet.fd = fd;
  // The length is given as 5 because the third byte is zero, where a string copy would stop.
  std::memcpy(packet.data, "\x10\xbb\x00\x10\x03", 5);  // a TSIP set-up packet
  packet.size = 5;
  ASSERT_EQ(io()->ioWrite(packet), 0);
  char got[5] = {};
  std::size_t have = 0;
  for (int i = 0; i < 100 && have < 5; ++i) {
    pollfd p{master, POLLIN, 0};
    ssize_t n = ::poll(&p, 1, 50) > 0 ? ::read(master, got + have, 5 - have) : 0;
    if (n > 0) have += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(have, 5u);
  EXPECT_EQ(std::memcmp(got, packet.data, 5), 0);
}

TEST_F(GnssLine, AnEndedLineIsDroppedOnceWithoutSpinning) {
  ASSERT_EQ(io()->ioListenToInput(fd, &onInput), 0);
  std::this_thread::sleep_for(20ms);
  double before = cpuSeconds();
  ::close(master);  // the receiver goes away: reads on the line fail from now on
  master = -1;
  ASSERT_TRUE(waitUntil([&] { return inputs.ends >= 1; }));
  // Long enough for spinning to show: a busy thread would use about 0.3 s of CPU time here, three
  // times the limit.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(cpuSeconds() - before, 0.1) << "the driver spins on an ended input";
  std::lock_guard<std::mutex> lock(inputs.mutex);
  // Still 1 after the pause: the input left the table with its first report and cannot be reported
  // again.
  EXPECT_EQ(inputs.ends, 1);
}

TEST(EndedInputs, ADescriptorClosedBehindTheDriversBackIsDroppedOnce) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  {
    std::lock_guard<std::mutex> lock(inputs.mutex);
    inputs.ends = 0;
  }
  ASSERT_EQ(io()->ioDriverStart(), 0);
  ASSERT_EQ(io()->ioListenToInput(pipeFds[0], &onInput), 0);
  std::this_thread::sleep_for(20ms);
  double before = cpuSeconds();
  int other[2];
  ASSERT_EQ(::pipe(other), 0);  // made first, so that it cannot take the closed number
  ::close(pipeFds[0]);          // select fails with EBADF from its next call on
  // other[0] has no data and its write end stays open, so it cannot add an end of its own to the
  // count.
  ASSERT_EQ(io()->ioListenToInput(other[0], &onInput), 0);  // a command wakes the driver
  ASSERT_TRUE(waitUntil([&] { return inputs.ends >= 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(cpuSeconds() - before, 0.1);
  EXPECT_EQ(io()->ioDriverStop(), 0);
  for (int fd : {pipeFds[1], other[0], other[1]}) ::close(fd);
}

TEST(Leds, BrightnessBytesReachTheFilesUnderTheRootPrefix) {
  enbtest::TempRoot root;
  char const* paths[] = {"/sys/class/leds/user-led/brightness", "/sys/class/leds/lte-led/brightness",
                         "/sys/class/leds/sync-led/brightness"};
  for (auto p : paths) ASSERT_TRUE(root.writeFile(p, ""));
  ASSERT_EQ(io()->ioDriverStart(), 0);
  int fds[3];
  for (int i = 0; i < 3; ++i) ASSERT_GE(fds[i] = io()->ioOpen(paths[i], GBL::SysIo_WRONLY), 0);
  // Each descriptor stays open through the three rounds, so its one-byte writes land one after
  // another and the file ends up as "101".
  for (char b : std::string("101")) {
    for (int i = 0; i < 3; ++i) {
      GBL::SysIoData rec{};
      rec.fd = fds[i];
      rec.data[0] = static_cast<std::uint8_t>(b);
      rec.size = 1;
      ASSERT_EQ(io()->ioWrite(rec), 0);
    }
  }
  // Queued behind the writes, so the driver closes each file only after its bytes went out.
  for (int fd : fds) ASSERT_EQ(io()->ioClose(fd), 0);
  EXPECT_EQ(io()->ioDriverStop(), 0);  // queued writes and closes are carried out first
  for (auto p : paths) EXPECT_EQ(root.readFile(p), "101");
}

TEST(QueuedWrites, AShortWriteKeepsItsRestAndLaterWritesQueueBehindIt) {
  int pipeFds[2];
  // Non-blocking on both ends: the driver's write must return when the pipe is full, and the
  // reading loop below must see an empty pipe as -1 and not hang.
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
  int size = ::fcntl(pipeFds[1], F_GETPIPE_SZ);
  // Leaves room for 100 bytes, less than one record of 255, so the 765 bytes of the three records
  // cannot all go out until the reader below makes room. A pipe of 65536 bytes gets 65436 of
  // filler.
  std::string filler(static_cast<std::size_t>(size - 100), 'f');
  ASSERT_EQ(::write(pipeFds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  ASSERT_EQ(io()->ioDriverStart(), 0);
  std::string expected;
  for (int n = 0; n < 3; ++n) {
    GBL::SysIoData rec{};
    rec.fd = pipeFds[1];
    rec.size = 255;
    // Each record starts one letter later than the one before (a, b, c), so records that are
    // swapped, lost or repeated do not match expected.
    for (int i = 0; i < 255; ++i) rec.data[i] = static_cast<std::uint8_t>('a' + (i + n) % 26);
    expected.append(reinterpret_cast<char*>(rec.data), 255);
    ASSERT_EQ(io()->ioWrite(rec), 0);
  }
  std::this_thread::sleep_for(50ms);  // the first write went out in part; the rest waits
  std::string got;
  char buffer[4096];
  // Ends when everything came or after 200 tries, so lost bytes fail the size check below and do
  // not hang the test.
  for (int i = 0; i < 200 && got.size() < filler.size() + expected.size(); ++i) {
    ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    else std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(io()->ioDriverStop(), 0);
  ASSERT_EQ(got.size(), filler.size() + expected.size());
  EXPECT_TRUE(got.substr(filler.size()) == expected);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
