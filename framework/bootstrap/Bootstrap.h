#pragma once
// Bootstrap settings: where the Redis datastore is (host, port, database) and which instance
// namespace this process belongs to (the instance filter). Read from one small text file
// before anything else touches configuration.
//
//   auto* boot = Bootstrap::BootstrapInterface::get().getBase();
//   std::uint16_t port = 6379;
//   boot->getUInt16(Bootstrap::DDS_PROPERTY_PORT, port);   // keeps 6379 when absent
//   char ns[37];
//   if (boot->getInstanceFilter(ns, nullptr) != 0) { ... }
//
// The file is GBL::rootPath("/mnt/common/bootstrap.txt"), or the file named by the
// environment variable "BOOTSTRAP_FILENAME". One setting per line, "<key> <value>":
//   redis.hostname: 127.0.0.1
//   redis.port: 6379
//   redis.db: 0
//   instance.filter: enb-0001
// A line whose first non-blank character is '#' is a comment. The key may stand anywhere in
// its line (text before it is ignored); a key given twice keeps its last value. Lines of 256
// characters or more are skipped. Values are trimmed (blanks, tabs, CR) and checked before
// they are kept; a value that fails its check is reported and the key stays absent:
//   redis.hostname:  a host name or IPv4/IPv6 literal: 1..254 of [A-Za-z0-9.-:_]
//   redis.port:      a decimal number 1..65535
//   redis.db:        a decimal number 0..65535
//   instance.filter: an instance token (below)
//
// Instance tokens and the empty instance rule
// -------------------------------------------
// An instance token is 1..36 characters of [A-Za-z0-9_-]: it is safe as one NATS subject
// token and as the first part of a datastore key ("<token>::..."). Subjects and keys are
// built from an instance with appendInstanceToken(): "<base>.<token>" for a valid token,
// the bare "<base>" (never "<base>.") for an empty one, and a refusal for an invalid one.
// The broker link applies the same rule.
//
// When the file gives no valid instance filter, getInstanceFilter() answers the fixed
// shared instance "default" (logged once as a warning), so that every program of the
// installation and every restart see the same datastore namespace; getString() of
// "instance.filter:" then fails. The broker link takes its instance from
// getInstanceFilter() too, so its subjects end in ".default" as well: one token names a
// process's data and its subjects, and a notice sent to peer "default" reaches it.
//
// Thread safety: the file is read once, under the facade's first-use guard. initialize()
// may be called again (for example after a failed datastore connection) from any thread:
// it reads the file into a fresh table and swaps it in under a writer lock, so readers
// never see a half-built table.

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

#include "framework/common/GblBase.h"

namespace Bootstrap {

extern const char* const BOOTSTRAP_ENV_NAME;      // "BOOTSTRAP_FILENAME"
extern const char* const BOOTSTRAP_DEFAULT;       // "/mnt/common/bootstrap.txt"
extern const char* const DDS_PROPERTY_HOSTNAME;   // "redis.hostname:"
extern const char* const DDS_PROPERTY_PORT;       // "redis.port:"
extern const char* const DDS_PROPERTY_DATABASE;   // "redis.db:"
extern const char* const INSTANCE_FILTER;         // "instance.filter:"
extern const char* const DEFAULT_INSTANCE;        // "default"

// Longest instance token, and the size of a buffer for one with its NUL.
constexpr std::size_t kInstanceTokenMax = 36;
constexpr std::size_t kInstanceBufferSize = 37;

// True for 1..36 characters of [A-Za-z0-9_-]. Null gives false.
bool isValidInstanceToken(const char* token);

// Writes "<base>.<instance>" (or "<base>" when instance is null or empty) into out.
// Returns 1, leaving out as an empty text when it has room, for a null base or out, an
// invalid instance token, or a result that does not fit outSize; else 0.
int appendInstanceToken(char* out, std::size_t outSize, const char* base, const char* instance);

class BootstrapBase : public GBL::Base {
 public:
  // 0 and the value when the key is present and holds a decimal number below 65536;
  // 1 otherwise, `value` untouched.
  virtual int getUInt16(const char* key, std::uint16_t& value) = 0;
  // Copies the key's value into buf (NUL-terminated). 0 on success; 1 when the key is
  // absent (buf untouched), buf is null or size 0, or the value needs size bytes or more
  // (buf then holds the value cut to size - 1 characters).
  virtual int getString(const char* key, char* buf, unsigned long size) = 0;
  // The instance to use: a valid override when given (1 for an invalid one, out then
  // empty), else the file's instance filter, else DEFAULT_INSTANCE. Never fails without an
  // override.
  virtual int getInstanceFilter(char (&out)[kInstanceBufferSize], const char* overrideText) = 0;
  // Reads the file again (see the top of this file). 0 when read, 1 when it cannot be read
  // (the previous settings are then kept).
  virtual int initialize() = 0;
};

class BootstrapProd : public BootstrapBase {
 public:
  // Reads the file; on failure logs "Failed to bootstrap" and serves an empty table.
  BootstrapProd();
  int getUInt16(const char* key, std::uint16_t& value) override;
  int getString(const char* key, char* buf, unsigned long size) override;
  int getInstanceFilter(char (&out)[kInstanceBufferSize], const char* overrideText) override;
  int initialize() override;

  // The file that initialize() reads: BOOTSTRAP_FILENAME, asked of the system utility
  // service's getEnv, whenever it is set (set to the empty text it names no file); the
  // rooted default when it is not set.
  static std::string filePath();
  // Parses a whole file text into checked settings (exposed for tests). Reports each
  // skipped line under APPL_MAIN, as a line of initialize.
  static std::map<std::string, std::string> parse(const std::string& text, const std::string& path);

 private:
  bool lookup(const char* key, std::string& value);

  std::shared_mutex lock_;
  std::map<std::string, std::string> settings_;
};

class BootstrapInterface final : public GBL::Facade<BootstrapInterface, BootstrapBase, BootstrapProd> {
 public:
  using Facade::Facade;
};

// For a message that the datastore cannot be found: "no bootstrap file <path> (<reason>)"
// when the file cannot be read, else "no usable redis.hostname: in the bootstrap file <path>".
std::string whyNoDatastoreHost();
// For a message about what the datastore lacks: "the datastore <host>:<port> db <n>, bootstrap
// file <path>", or whyNoDatastoreHost() when the settings name no host.
std::string datastoreWhere();

}  // namespace Bootstrap
