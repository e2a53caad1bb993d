// System utility service: files and outside commands.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/ChildProcess.h"
#include "framework/system/utils/SysUtil.h"
#include "framework/system/utils/SysUtilInternal.h"

namespace SysUtil {
namespace {

constexpr std::size_t kReadChunk = 511;  // bytes per read; the whole text is at most 51200

SysMemory::MemoryBase* memory() { return SysMemory::MemoryInterface::get().getBase(); }
String::StringBase* strings() { return String::StringInterface::get().getBase(); }

// One command on its way from executeShell to its thread. Every pointer is a memory-service
// block owned by the request; the thread owns the request once it runs.
struct ShellRequest {
  char* commandLine;  // the command and its arguments, for log lines only
  ShellExitCallback exitCallback;
  void* context;  // the caller's, handed back untouched
  char** arguments;  // null-terminated argument vector, [0] the command
};

void freeRequest(ShellRequest* request) {
  if (request == nullptr) return;
  memory()->poolFree(request->commandLine);
  if (request->arguments != nullptr) {
    for (char** a = request->arguments; *a != nullptr; ++a) memory()->poolFree(*a);
    memory()->poolFree(request->arguments);
  }
  memory()->poolFree(request);
}

// The command followed by each argument, each with one blank after it; null when a text
// is too long or memory is short.
char* buildCommandLine(const char* command, const char* const* arguments) {
  if (arguments == nullptr) return strings()->stringCopy(command);
  std::size_t size = 1;  // the NUL
  for (std::size_t i = 0; i == 0 || arguments[i - 1] != nullptr; ++i) {
    const std::size_t length = strings()->stringLength(i == 0 ? command : arguments[i - 1]);
    if (length > String::STRING_MAX_LENGTH) return nullptr;
    size += length + 1;
  }
  auto* line = static_cast<char*>(memory()->poolAlloc(size));
  if (line == nullptr) return nullptr;
  auto& writer = String::StringInterface::get();
  std::size_t used = 0;
  bool ok = writer.stringWrite(line, size, &used, "%s ", command) == GBL::RESULT_SUCCESS;
  for (const char* const* a = arguments; ok && *a != nullptr; ++a) {
    unsigned long written = 0;
    ok = writer.stringWrite(line + used, size - used, &written, "%s ", *a) == GBL::RESULT_SUCCESS;
    used += written;
  }
  if (!ok) {
    memory()->poolFree(line);
    return nullptr;
  }
  return line;
}

// Copies of the command and of each argument, null-terminated; null on any failure.
char** copyArguments(const char* command, const char* const* arguments) {
  std::size_t count = 1;
  for (const char* const* a = arguments; a != nullptr && *a != nullptr; ++a) ++count;
  auto** copies = static_cast<char**>(memory()->poolAlloc((count + 1) * sizeof(char*)));
  if (copies == nullptr) return nullptr;
  GBL::cmnMemSet(copies, 0, (count + 1) * sizeof(char*));
  for (std::size_t i = 0; i < count; ++i) {
    copies[i] = strings()->stringCopy(i == 0 ? command : arguments[i - 1]);
    if (copies[i] == nullptr) {
      for (std::size_t j = 0; j < i; ++j) memory()->poolFree(copies[j]);
      memory()->poolFree(copies);
      return nullptr;
    }
  }
  return copies;
}

// The thread's body: runs the command, reports its end, frees the request.
void* localCallShell(void* argument) {
  auto* request = static_cast<ShellRequest*>(argument);
  if (request == nullptr) return nullptr;
  const int status = localRunCommand(request->arguments);
  if (status != 0) ENB_LOG_WARN(kLogId, "Failed to execute shell command");
  if (request->exitCallback != nullptr) {
    request->exitCallback(request->context, exitCodeOf(status));
  } else {
    ENB_LOG_INFO(kLogId, "No exit callback is specified for shellscript \n");
  }
  freeRequest(request);
  return nullptr;
}

// Starts the detached thread of one request; 0 when it runs (it then owns the request).
std::uint32_t localExecuteShell(ShellRequest* request) {
  if (request == nullptr || request->commandLine == nullptr) return 1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    ENB_LOG_ERROR(kLogId, "Could not initialise thread attributes\n");
    return 1;
  }
  std::uint32_t result = 1;
  pthread_t thread;
  if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
    ENB_LOG_ERROR(kLogId, "Could not set detached attribute for thread\n");
  } else if (pthread_create(&thread, &attr, localCallShell, request) != 0) {
    ENB_LOG_ERROR(kLogId, "Could not create thread for shell command <%s>\n", request->commandLine);
  } else {
    result = 0;
  }
  pthread_attr_destroy(&attr);
  return result;
}

// readFile's reading: the rest of an open text file in chunks into one memory-service block; 0 with the
// block (null for an empty file) in `text`, 1 with `text` null and nothing allocated.
std::uint32_t readWholeText(FILE* file, const char* filePath, char*& text) {
  char* joined = nullptr;
  char chunk[kReadChunk + 1];
  std::size_t got = 0;
  do {
    got = std::fread(chunk, 1, kReadChunk, file);
    chunk[got] = '\0';
    if (got > 0) {
      char* longer = strings()->stringConcat(joined, chunk);
      memory()->poolFree(joined);
      joined = longer;
      if (joined == nullptr) {
        ENB_LOG_AS("readFile", kLogId, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Failed to allocate string for file data");
        return 1;
      }
    }
  } while (got == kReadChunk);
  std::uint32_t result = 1;
  if (std::ferror(file)) {
    ENB_LOG_AS("readFile", kLogId, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Error reading from file <%s>", filePath);
  } else if (std::feof(file)) {
    text = joined;
    joined = nullptr;
    result = 0;
  } else {
    ENB_LOG_AS("readFile", kLogId, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Reached invalid state");
  }
  memory()->poolFree(joined);
  return result;
}

}  // namespace

bool SysUtilProd::isRegularFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat status {};
  return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

std::uint32_t SysUtilProd::createTempDir(char* templateName) {
  ENB_LOG_ENTER(kLogId, "templateName=%s\n", orNull(templateName));
  const bool ok = templateName != nullptr && std::strstr(templateName, "XXXXXX") != nullptr &&
                  mkdtemp(templateName) != nullptr;
  ENB_LOG_EXIT(kLogId, "result = %s\n", ok ? "success" : "failure");
  return ok ? 0 : 1;
}

std::uint32_t SysUtilProd::readFile(char** dataPtr, const char* filePath) {
  ENB_LOG_ENTER(kLogId, "dataPtr = %p, filePath = %s", static_cast<void*>(dataPtr), orNull(filePath));
  std::uint32_t result = 1;
  if (dataPtr != nullptr) {
    *dataPtr = nullptr;
    FILE* file = filePath ? std::fopen(filePath, "re") : nullptr;
    if (file == nullptr) {
      ENB_LOG_ALERT(kLogId, "Can't open file <%s>", orNull(filePath));
    } else {
      result = readWholeText(file, filePath, *dataPtr);
      if (std::fclose(file) != 0) ENB_LOG_WARN(kLogId, "Failed to close file descriptor for <%s>", filePath);
    }
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::makeFile(const char* filePath, const char* data) {
  ENB_LOG_ENTER(kLogId, "filePath = %s, data = %s", orNull(filePath), orNull(data));
  std::uint32_t result = 1;
  FILE* file = filePath ? std::fopen(filePath, "we") : nullptr;
  if (file == nullptr) {
    ENB_LOG_ALERT(kLogId, "Can't open file <%s>", orNull(filePath));
  } else {
    // A full disk or a failing device shows only in the write or the close: both count.
    const std::size_t length = data ? std::strlen(data) : 0;
    bool ok = std::fwrite(data ? data : "", 1, length, file) == length && std::fflush(file) == 0;
    if (!ok) ENB_LOG_ALERT(kLogId, "Failed to write file <%s>", filePath);
    if (std::fclose(file) != 0) {
      ENB_LOG_ALERT(kLogId, "Failed to close file descriptor for <%s>", filePath);
      ok = false;
    }
    result = ok ? 0 : 1;
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::deleteFile(const char* filePath) {
  ENB_LOG_ENTER(kLogId, "filePath = %s", orNull(filePath));
  ENB_LOG_INFO(kLogId, "calling <rm %s>", orNull(filePath));
  std::uint32_t result = 0;
  if (filePath == nullptr || unlink(filePath) != 0) {
    ENB_LOG_ALERT(kLogId, "delete failed");
    result = 1;
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::executeShell(const char* command, const char* const* arguments,
                                        ShellExitCallback exitCallback, void* context) {
  if (command == nullptr) return 1;
  auto* request = static_cast<ShellRequest*>(memory()->poolAlloc(sizeof(ShellRequest)));
  if (request == nullptr) return 1;
  GBL::cmnMemSet(request, 0, sizeof *request);
  request->commandLine = buildCommandLine(command, arguments);
  request->arguments = request->commandLine ? copyArguments(command, arguments) : nullptr;
  request->exitCallback = exitCallback;
  request->context = context;
  if (request->arguments == nullptr || localExecuteShell(request) != 0) {
    freeRequest(request);
    return 1;
  }
  return 0;
}

}  // namespace SysUtil
