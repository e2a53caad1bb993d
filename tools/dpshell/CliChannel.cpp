#include "tools/dpshell/CliChannel.h"

#include <cstring>

#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace dpshell {

std::string CliBlock::text(std::size_t offset, std::size_t size) const {
  const char* p = reinterpret_cast<const char*>(b_ + offset);
  return std::string(p, strnlen(p, size));
}

std::string CliBlock::prompt() const { return text(kPromptOffset, kPromptSize); }
void CliBlock::setPrompt(const std::string& t) {
  std::memset(b_ + kPromptOffset, 0, kPromptSize);
  std::memcpy(b_ + kPromptOffset, t.data(), std::min(t.size(), kPromptSize - 1));
}

int CliBlock::processCount() const {
  auto n = static_cast<std::int32_t>(octeon::loadBe32(b_ + kProcessCountOffset));
  return n < 0 ? 0 : n > static_cast<std::int32_t>(kMaxProcesses) ? static_cast<int>(kMaxProcesses) : n;
}
std::int32_t CliBlock::processId(int slot) const {
  return static_cast<std::int32_t>(octeon::loadBe32(b_ + kProcessIdsOffset + 4 * static_cast<std::size_t>(slot)));
}
int CliBlock::commandCount() const {
  auto n = static_cast<std::int32_t>(octeon::loadBe32(b_ + kCommandCountOffset));
  return n < 0 ? 0 : n > static_cast<std::int32_t>(kMaxCommands) ? static_cast<int>(kMaxCommands) : n;
}
static std::size_t record(int r) { return kRecordsOffset + static_cast<std::size_t>(r) * kRecordSize; }
std::string CliBlock::commandName(int r) const { return text(record(r), kRecordNameSize); }
std::string CliBlock::commandHelp(int r) const { return text(record(r) + kRecordHelpOffset, kRecordHelpSize); }
std::int32_t CliBlock::commandOwner(int r) const {
  return static_cast<std::int32_t>(octeon::loadBe32(b_ + record(r) + kRecordOwnerOffset));
}

std::uint32_t CliBlock::requestWord() const { return octeon::loadBe32Acquire(b_ + kRequestWordOffset); }
void CliBlock::setRequestWord(std::uint32_t word) { octeon::storeBe32Release(b_ + kRequestWordOffset, word); }
std::int32_t CliBlock::target() const { return static_cast<std::int32_t>(octeon::loadBe32(b_ + kTargetOffset)); }
void CliBlock::setTarget(std::int32_t v) { octeon::storeBe32(b_ + kTargetOffset, static_cast<std::uint32_t>(v)); }
std::uint32_t CliBlock::consoleWriteIndex() const { return octeon::loadBe32Acquire(b_ + kConsoleWriteOffset); }
std::uint8_t CliBlock::configFlag() const { return b_[kConfigFlagOffset]; }
void CliBlock::setConfigFlag(std::uint8_t flag) { b_[kConfigFlagOffset] = flag; }

bool CliBlock::addProcess(std::int32_t pid) {
  int n = processCount();
  if (n >= static_cast<int>(kMaxProcesses)) return false;
  octeon::storeBe32(b_ + kProcessIdsOffset + 4 * static_cast<std::size_t>(n), static_cast<std::uint32_t>(pid));
  octeon::storeBe32(b_ + kProcessCountOffset, static_cast<std::uint32_t>(n + 1));
  return true;
}

bool CliBlock::addCommand(const std::string& name, const std::string& help, std::int32_t owner) {
  int n = commandCount();
  if (n >= static_cast<int>(kMaxCommands)) return false;
  unsigned char* r = b_ + record(n);
  std::memset(r, 0, kRecordSize);
  std::memcpy(r, name.data(), std::min(name.size(), kRecordNameSize - 1));
  std::memcpy(r + kRecordHelpOffset, help.data(), std::min(help.size(), kRecordHelpSize - 1));
  octeon::storeBe32(r + kRecordOwnerOffset, static_cast<std::uint32_t>(owner));
  octeon::storeBe32(b_ + kCommandCountOffset, static_cast<std::uint32_t>(n + 1));
  return true;
}

std::string CliBlock::requestLine() const {
  const char* p = reinterpret_cast<const char*>(b_ + kLineOffset);
  return std::string(p, strnlen(p, kLineSize));
}
std::uint32_t CliBlock::requestLineLength() const { return octeon::loadBe32(b_ + kLineLengthOffset); }
std::string CliBlock::commandWord() const { return text(kCommandWordOffset, kCommandWordSize); }
std::string CliBlock::consolePath() const { return text(kConsolePathOffset, kConsolePathSize); }

void CliBlock::appendConsole(const std::string& t) {
  std::uint32_t w = consoleWriteIndex();
  std::size_t need = std::min(t.size(), kConsoleTextSize - 1) + 1;
  if (w + need > kConsoleTextSize) w = 0;
  std::memcpy(b_ + kConsoleTextOffset + w, t.data(), need - 1);
  b_[kConsoleTextOffset + w + need - 1] = 0;
  octeon::storeBe32Release(b_ + kConsoleWriteOffset, static_cast<std::uint32_t>(w + need));
}

CliBlock findBlock(const char* name) {
  const cvmx_bootmem_named_block_desc_t* d = cvmx_bootmem_find_named_block(name);
  if (d == nullptr || octeon::namedBlockSize(d->bytes) < kBlockSize) return CliBlock();
  return CliBlock(static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d->bytes))));
}

std::int32_t findCommand(const CliBlock& block, const char* line, std::size_t firstWordLength) {
  int n = block.commandCount();
  for (int r = 0; r < n; ++r) {
    std::string name = block.commandName(r);
    if (name.size() == firstWordLength && name.compare(0, firstWordLength, line, firstWordLength) == 0) {
      return block.commandOwner(r);
    }
  }
  return 0;
}

void fillRequest(CliBlock& normal, const char* line, std::size_t firstWordLength, std::int32_t target) {
  std::size_t length = std::strlen(line);
  normal.setTarget(target);
  octeon::storeBe32(normal.at(kLineLengthOffset), static_cast<std::uint32_t>(length));
  std::memset(normal.at(kLineOffset), 0, kLineSize);
  std::memcpy(normal.at(kLineOffset), line, std::min(length, kLineSize));
  if (firstWordLength < 31) {
    std::memset(normal.at(kCommandWordOffset), 0, kCommandWordSize);
    std::memcpy(normal.at(kCommandWordOffset), line, firstWordLength);
  }
  normal.setRequestWord(kRequestPosted);
}

std::uint32_t consoleOut(const CliBlock& normal, std::uint32_t readIndex, std::FILE* out) {
  std::uint32_t w = normal.consoleWriteIndex();
  if (w > kConsoleTextSize) w = kConsoleTextSize;
  std::uint32_t r = readIndex > kConsoleTextSize ? 0 : readIndex;
  // Each pass consumes at least one byte, and at most one wrap is followed: a damaged
  // index cannot keep the shell here.
  for (std::size_t guard = 0; r != w && guard <= 2 * kConsoleTextSize; ++guard) {
    if (w < r) r = 0;  // the server wrapped to the start of the area
    const char* s = reinterpret_cast<const char*>(normal.at(kConsoleTextOffset + r));
    std::size_t n = strnlen(s, kConsoleTextSize - r);
    std::fwrite(s, 1, n, out);
    r += static_cast<std::uint32_t>(n + 1);
    if (r > kConsoleTextSize) r = w;  // an unterminated tail: nothing more to read
  }
  std::fflush(out);
  return r;
}

}  // namespace dpshell
