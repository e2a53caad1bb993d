// System utility service: software switch and confirm, upload and download. Each hands
// one argument vector to an outside program (no shell) and waits for it.
#include <cstring>
#include <string>

#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/ChildProcess.h"
#include "framework/system/utils/SysUtil.h"
#include "framework/system/utils/SysUtilInternal.h"

namespace SysUtil {
namespace {

constexpr std::size_t kUploadCommandLimit = 511;  // characters of upload's command text
constexpr std::size_t kPasswordLimit = 1024;
constexpr std::size_t kLogText = 1024;  // command texts in log lines are cut here

// A caller's text that an outside tool would read as an option is refused, with a line
// naming the operation.
bool acceptableArgument(const char* text, const char* caller) {
  if (text != nullptr && text[0] != '-') return true;
  ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "refusing argument <%s>: missing or starting with '-'", orNull(text));
  return false;
}

// The URL for log lines: a user name and password before the host are replaced by "***".
std::string urlForLog(const char* url) {
  std::string text = url ? url : "";
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = text.find_first_of("/?#", hostStart);
  const std::size_t at = text.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
  if (at == std::string::npos || at < hostStart) return text;
  return text.replace(hostStart, at - hostStart, "***");
}

// The program and its arguments joined by single blanks, with the URL at `urlIndex` (-1:
// none) masked and the text cut at `limit`. For log lines and their length limit only.
std::string commandText(const char* const* arguments, int urlIndex = -1, std::size_t limit = std::string::npos) {
  std::string text;
  for (int i = 0; arguments[i] != nullptr; ++i) {
    if (i > 0) text += ' ';
    text += i == urlIndex ? urlForLog(arguments[i]) : std::string(arguments[i]);
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

std::uint32_t SysUtilProd::download(const char* url, const char* filePath) {
  ENB_LOG_ENTER(kLogId, "url = %s, filePath = %s", urlForLog(url).c_str(), orNull(filePath));
  std::uint32_t result = 1;
  if (acceptableArgument(url, __func__) && acceptableArgument(filePath, __func__)) {
    const char* const arguments[] = {"wget", url, "-O", filePath, nullptr};
    const std::string logged = commandText(arguments, 1, kLogText);
    ENB_LOG_INFO(kLogId, "calling <%s>", logged.c_str());
    if (localRunCommand(arguments) != 0) {
      ENB_LOG_ALERT(kLogId, "download %s failed", logged.c_str());
    } else {
      result = 0;
    }
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::upload(const char* url, const char* filePath, const char* userName, const char* password) {
  ENB_LOG_ENTER(kLogId, "url = %s, filePath = %s, userName = %s", urlForLog(url).c_str(), orNull(filePath),
                orNull(userName));
  std::uint32_t result = 1;
  const bool withUser = String::StringInterface::get().getBase()->stringLength(userName) > 0;
  const std::string program = GBL::rootPath("/usr/bin/upload");
  const char* const plain[] = {program.c_str(), "--url", url, filePath, nullptr};
  const char* const credential[] = {program.c_str(), "--url", url, "--user", userName, "--password", filePath, nullptr};
  const char* const* arguments = withUser ? credential : plain;
  const bool acceptable = acceptableArgument(url, __func__) && acceptableArgument(filePath, __func__) &&
                          (!withUser || acceptableArgument(userName, __func__)) &&
                          (password == nullptr || std::strlen(password) <= kPasswordLimit);
  if (acceptable && commandText(arguments).size() <= kUploadCommandLimit) {
    ENB_LOG_INFO(kLogId, "calling <%s>", commandText(arguments, 2, kLogText).c_str());
    // The password reaches the tool on its standard input only: never on a command line,
    // which every user of the machine can read, and never in a log line.
    const int status = localRunCommand(arguments, withUser ? (password ? password : "") : nullptr);
    if (status != 0) {
      ENB_LOG_ALERT(kLogId, "upload file %s failed", filePath);
    } else {
      result = 0;
    }
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

void SysUtilProd::swSwitch(const char* codeFilePath) {
  ENB_LOG_ENTER(kLogId, "codeFilePath = %s", orNull(codeFilePath));
  if (acceptableArgument(codeFilePath, __func__)) {
    const std::string program = GBL::rootPath("/usr/bin/do_update.sh");
    const char* const arguments[] = {program.c_str(), codeFilePath, nullptr};
    const std::string logged = commandText(arguments, -1, kLogText);
    ENB_LOG_INFO(kLogId, "calling <%s>", logged.c_str());
    const int status = localRunCommand(arguments);
    ENB_LOG_ALERT(kLogId, "%s returned (%u)", logged.c_str(), static_cast<unsigned>(status));
  }
  ENB_LOG_EXIT(kLogId, "void");
}

void SysUtilProd::swConfirm() {
  ENB_LOG_ENTER(kLogId, "void");
  ENB_LOG_INFO(kLogId, "calling startup_confirm.sh");
  const char* const arguments[] = {"startup_confirm.sh", nullptr};
  const int status = localRunCommand(arguments);
  ENB_LOG_ALERT(kLogId, "startup_confirm.sh returned (%u)", static_cast<unsigned>(status));
  ENB_LOG_EXIT(kLogId, "void");
}

}  // namespace SysUtil
