#pragma once
// The shell command channel: the shared block "cli_mem" (and "cli_mem_cfg") in which
// data-plane processes register their commands, the system-wide semaphore that admits one
// request at a time, and the local datagram sockets that wake a server and carry its reply.
//
// Block layout (CliSharedMemory, 362,888 bytes, multi-byte fields big-endian, read and
// written only through the accessors below):
//      0  4     not used             |  354,384  4     request word (kRequestPosted/kRequestDone)
//      4  32    prompt               |  354,388  32    command word (first word, < 31 chars)
//     36  4     process count (<= 8) |  354,420  128   console device path of the shell
//     40  32    8 process ids        |  354,548  4     target id / result
//     72  4     command count (<=256)|  354,552  4     length of the command line
//     80  256 x 1,384 command records|  354,556  128   command line
//                                    |  354,684  4     console write index
//                                    |  354,692  8,192 console text area
//                                    |  362,884  1     configuration-mode flag
// Command record: name at 0 (< 32), help text at 32, owner id (i32) at 1,368. An owner
// above 0 is a Linux process woken through "/tmp/cli-<id>"; below 0 a server that polls the
// request word and writes into the console text area.
//
// Counts read from the block are clamped to the table sizes, and texts are read only up to
// their field's end, so a damaged block cannot make the shell read outside it.

#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dpshell {

inline constexpr std::size_t kBlockSize = 362888;
inline constexpr std::size_t kPromptOffset = 4, kPromptSize = 32;
inline constexpr std::size_t kProcessCountOffset = 36, kProcessIdsOffset = 40, kMaxProcesses = 8;
inline constexpr std::size_t kCommandCountOffset = 72, kRecordsOffset = 80, kMaxCommands = 256;
inline constexpr std::size_t kRecordSize = 1384, kRecordNameSize = 32, kRecordHelpOffset = 32;
inline constexpr std::size_t kRecordHelpSize = 1368 - 32, kRecordOwnerOffset = 1368;
inline constexpr std::size_t kRequestWordOffset = 354384;
inline constexpr std::size_t kCommandWordOffset = 354388, kCommandWordSize = 32;
inline constexpr std::size_t kConsolePathOffset = 354420, kConsolePathSize = 128;
inline constexpr std::size_t kTargetOffset = 354548;
inline constexpr std::size_t kLineLengthOffset = 354552;
inline constexpr std::size_t kLineOffset = 354556, kLineSize = 128;
inline constexpr std::size_t kConsoleWriteOffset = 354684;
inline constexpr std::size_t kConsoleTextOffset = 354692, kConsoleTextSize = 8192;
inline constexpr std::size_t kConfigFlagOffset = 362884;

inline constexpr std::uint32_t kRequestPosted = 0xC0ABED;
inline constexpr std::uint32_t kRequestDone = 0x791DEF;

inline constexpr const char* kNormalBlock = "cli_mem";
inline constexpr const char* kConfigBlock = "cli_mem_cfg";
inline constexpr const char* kSemaphoreName = "/dpshell_sem";

// A view of one block in the arena.
class CliBlock {
 public:
  explicit CliBlock(unsigned char* base = nullptr) : b_(base) {}
  bool valid() const { return b_ != nullptr; }
  unsigned char* base() const { return b_; }

  std::string prompt() const;
  void setPrompt(const std::string& text);
  int processCount() const;                 // 0..8
  std::int32_t processId(int slot) const;
  int commandCount() const;                 // 0..256
  std::string commandName(int record) const;
  std::string commandHelp(int record) const;
  std::int32_t commandOwner(int record) const;

  std::uint32_t requestWord() const;        // acquire
  void setRequestWord(std::uint32_t word);  // release: every earlier write first
  std::int32_t target() const;
  std::uint32_t consoleWriteIndex() const;
  std::uint8_t configFlag() const;
  void setConfigFlag(std::uint8_t flag);

  // Serving side (tests, sim/cliserver).
  bool addProcess(std::int32_t pid);
  bool addCommand(const std::string& name, const std::string& help, std::int32_t owner);
  std::string requestLine() const;          // the line as the shell wrote it (at most 128 bytes)
  std::uint32_t requestLineLength() const;
  std::string commandWord() const;
  std::string consolePath() const;
  void setTarget(std::int32_t value);
  // Appends a NUL-terminated text to the console area, wrapping to 0 when it does not fit.
  void appendConsole(const std::string& text);

  unsigned char* at(std::size_t offset) const { return b_ + offset; }

 private:
  std::string text(std::size_t offset, std::size_t size) const;
  unsigned char* b_;
};

// The block `name` of the arena, or an invalid view when it does not exist.
CliBlock findBlock(const char* name);

// Owner id of the first record of `block` (records 0..count-1) whose name is exactly the
// first `firstWordLength` characters of `line`; 0 when there is none.
std::int32_t findCommand(const CliBlock& block, const char* line, std::size_t firstWordLength);

// Writes the request into the normal block: target, length, line (cut to 128 bytes),
// command word when shorter than 31 characters, then the request word.
void fillRequest(CliBlock& normal, const char* line, std::size_t firstWordLength, std::int32_t target);

// Prints the console text written since `readIndex` and returns the new read index.
std::uint32_t consoleOut(const CliBlock& normal, std::uint32_t readIndex, std::FILE* out);

}  // namespace dpshell
