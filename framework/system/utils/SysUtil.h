#pragma once
// System utility service: the operating-system facilities that modules need beyond memory,
// text, threads and queues: host names, environment, interface addresses, time and random
// numbers, files, outside commands (never through a shell), software switch and confirm,
// upload and download.
//
//   auto* sys = SysUtil::SysUtilInterface::get().getBase();
//   GBL::IpAddressN eth0;
//   if (sys->getIpAddressN("eth0", eth0) == 0) ...
//
// Results are unsigned: 0 success, 1 failure, unless an operation says otherwise. Every
// operation may be called from any thread; the service holds no lock. Log lines use
// LOG_FRM_SUTIL.

#include <cstdint>
#include <ctime>

#include "framework/common/GblBase.h"
#include "framework/common/IpAddress.h"

namespace SysUtil {

// Broken-down calendar time, read and written as local time of the process's time zone.
struct sysutilTime {
  std::uint16_t year;   // full year, e.g. 2024
  std::uint8_t month;   // 1..12
  std::uint8_t day;     // 1..31
  std::uint8_t hour;    // 0..23
  std::uint8_t minute;  // 0..59
  std::uint8_t second;  // 0..59 (60 for a leap second)
};

// Called once on the command's own thread after a command started by executeShell ended,
// with the caller's context and the exit code 0..255: the program's exit code, 128 + the
// signal number for a command ended by a signal, 255 when no process could be created.
using ShellExitCallback = void (*)(void* context, std::uint32_t exitCode);

class SysUtilBase : public GBL::Base {
 public:
  // Pseudo-random number 0..2147483647 from the process-wide rand(); the first call of the
  // process seeds it with the current second. Not for secrets.
  virtual std::uint32_t rnd() = 0;
  // Fetches `url` into `filePath` with wget and waits. 0 when wget exits 0. A url or path
  // starting with '-' is refused (it would be taken as an option).
  virtual std::uint32_t download(const char* url, const char* filePath) = 0;
  // Sends `filePath` to `url` with /usr/bin/upload and waits: "--url" url, then with a
  // non-empty user name "--user" userName "--password" (the password itself goes to the
  // tool's standard input, never on its command line or into a log), then the path. 0 when
  // the tool exits 0. Refused: a command text over 511 characters, a password over 1024
  // characters, a url, user name or path starting with '-'.
  virtual std::uint32_t upload(const char* url, const char* filePath, const char* userName, const char* password) = 0;
  // Writes `data` into `filePath` (created or truncated). 0 only when the file was opened,
  // written whole and closed without error.
  virtual std::uint32_t makeFile(const char* filePath, const char* data) = 0;
  // Removes exactly the named path (unlink; never a directory). 0 when removed.
  virtual std::uint32_t deleteFile(const char* filePath) = 0;
  // Reads the whole text file (at most 51200 characters) into one memory-service block
  // that the caller owns and frees with poolFree; *dataPtr is null for an empty file and
  // after any failure. 0 on success.
  virtual std::uint32_t readFile(char** dataPtr, const char* filePath) = 0;
  // Starts `command` (looked up through PATH when it has no '/'; it is also argv[0]) with
  // `arguments` (the null-terminated list of its arguments, argv[1] on, or null for none)
  // on a detached thread of its own and returns at once: 0 when the thread was started.
  // The texts are copied; the command's end is reported through `exitCallback` (may be null).
  // No shell is involved; the child inherits no descriptor beyond 0, 1 and 2.
  virtual std::uint32_t executeShell(const char* command, const char* const* arguments, ShellExitCallback exitCallback,
                                     void* context) = 0;
  // Hands `codeFilePath` to /usr/bin/do_update.sh and waits; logs the wait status.
  virtual void swSwitch(const char* codeFilePath) = 0;
  // Runs startup_confirm.sh (through PATH) and waits; logs the wait status.
  virtual void swConfirm() = 0;
  // Sets the realtime clock to the local time `timeStr`. 1 when the record does not convert
  // or the clock cannot be set.
  virtual std::uint32_t sysSetTime(const sysutilTime& timeStr) = 0;
  // Seconds since the epoch.
  virtual std::time_t sysTime() = 0;
  // Fills `timeStr` with the local time of `timeVal`; untouched when it cannot be converted.
  virtual void cnvLocalTime(sysutilTime& timeStr, std::time_t timeVal) = 0;
  // Converts the local time `timeStr` (out-of-range fields normalised, daylight saving as
  // the zone has it on that date) to seconds since the epoch. 1, output untouched, for a
  // time before 1970 or one that cannot be converted.
  virtual std::uint32_t cnvStructToEpoch(const sysutilTime& timeStr, std::time_t& timeVal) = 0;
  // Addresses of the interface named exactly `interfacePrefix` (the last IPv4 and the last
  // IPv6 address listed), or, when the environment variable LEFTIP is set, that IPv4
  // address for any name. 0 when an address was found; otherwise 1 with the record
  // cleared (or untouched when LEFTIP holds no valid address).
  virtual std::uint32_t getIpAddressN(const char* interfacePrefix, GBL::IpAddressN& address) = 0;
  virtual std::uint32_t getIpAddressH(const char* interfacePrefix, GBL::IpAddressH& address) = 0;
  // The variable's value (owned by the environment), or null when unset or `name` is null.
  virtual const char* getEnv(const char* name) = 0;
  // Sets a variable; with overwrite 0 an existing one (even empty) is kept and 1 returned.
  virtual std::uint32_t setEnv(const char* name, const char* value, int overwrite) = 0;
  // Removes a variable (removing an unset one succeeds); 1 for null, "" or a name with '='.
  virtual std::uint32_t unsetEnv(const char* name) = 0;
  // Sleeps; 1 when the sleep failed or was cut short by a signal.
  virtual std::uint32_t usleep(std::uint32_t microseconds) = 0;
  // True for an existing regular file (symbolic links followed); false for null or "".
  virtual bool isRegularFile(const char* path) = 0;
  // mkdtemp on the caller's template, which must end in "XXXXXX"; 0 when the directory
  // (mode 0700) was made, its path then in the template.
  virtual std::uint32_t createTempDir(char* templateName) = 0;
  // The hardware address of the named interface (whether or not it has an IP address) as
  // upper-case hex, "00:1A:2B:3C:4D:5E" with separators (needs 19 bytes) or
  // "001A2B3C4D5E" without (13 bytes). 1 for loopback or non-Ethernet interfaces, a missing
  // interface, null arguments or a buffer that is too small.
  virtual std::uint32_t getMacAddress(const char* interfaceName, char* macText, std::uint64_t macTextSize,
                                      bool withSeparators) = 0;
  // The first IPv4 address of `hostname` (which must end inside hostnameSize bytes) in
  // network byte order. 1 when the name does not resolve to an IPv4 address.
  virtual std::uint32_t resolveHostname(const char* hostname, std::uint64_t hostnameSize, std::uint32_t& ipAddress) = 0;
};

class SysUtilProd : public SysUtilBase {
 public:
  SysUtilProd();
  std::uint32_t rnd() override;
  std::uint32_t download(const char* url, const char* filePath) override;
  std::uint32_t upload(const char* url, const char* filePath, const char* userName, const char* password) override;
  std::uint32_t makeFile(const char* filePath, const char* data) override;
  std::uint32_t deleteFile(const char* filePath) override;
  std::uint32_t readFile(char** dataPtr, const char* filePath) override;
  std::uint32_t executeShell(const char* command, const char* const* arguments, ShellExitCallback exitCallback,
                             void* context) override;
  void swSwitch(const char* codeFilePath) override;
  void swConfirm() override;
  std::uint32_t sysSetTime(const sysutilTime& timeStr) override;
  std::time_t sysTime() override;
  void cnvLocalTime(sysutilTime& timeStr, std::time_t timeVal) override;
  std::uint32_t cnvStructToEpoch(const sysutilTime& timeStr, std::time_t& timeVal) override;
  std::uint32_t getIpAddressN(const char* interfacePrefix, GBL::IpAddressN& address) override;
  std::uint32_t getIpAddressH(const char* interfacePrefix, GBL::IpAddressH& address) override;
  const char* getEnv(const char* name) override;
  std::uint32_t setEnv(const char* name, const char* value, int overwrite) override;
  std::uint32_t unsetEnv(const char* name) override;
  std::uint32_t usleep(std::uint32_t microseconds) override;
  bool isRegularFile(const char* path) override;
  std::uint32_t createTempDir(char* templateName) override;
  std::uint32_t getMacAddress(const char* interfaceName, char* macText, std::uint64_t macTextSize,
                              bool withSeparators) override;
  std::uint32_t resolveHostname(const char* hostname, std::uint64_t hostnameSize, std::uint32_t& ipAddress) override;

 protected:
  // Sets the system's realtime clock (clock_settime); 0 or -1. Tests replace it, so that no
  // test ever moves the machine's clock.
  virtual int setRealtimeClock(std::time_t seconds);
};

class SysUtilInterface final : public GBL::Facade<SysUtilInterface, SysUtilBase, SysUtilProd> {
 public:
  using Facade::Facade;

  // Forwarders to the current implementation.
  virtual std::uint32_t executeShell(const char* command, const char* const* arguments,
                                     ShellExitCallback exitCallback, void* context) {
    return getBase()->executeShell(command, arguments, exitCallback, context);
  }
  virtual bool isRegularFile(const char* path) { return getBase()->isRegularFile(path); }
  std::uint32_t usleep(unsigned int microseconds) const {
    return const_cast<SysUtilInterface*>(this)->getBase()->usleep(microseconds);
  }
};

}  // namespace SysUtil
