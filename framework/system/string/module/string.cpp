/*
 * Implements the text operations as checked layers over the C library. Counting stops one
 * character past the limit, and copying, joining and whole-text comparison use that result to
 * refuse a long text. An operation that needs another one calls it through the facade's current
 * implementation, not on its own object. UUID and trim output goes through the facade's
 * stringWrite, which ends in stringWriteV and its test for a cut text. Nothing is kept in the
 * object between calls: the position in a text being split lives in the caller's pointer.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/string/SysString.h"

namespace String {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_STRING;
// Linux answers each read of this file with a newly generated UUID followed by a newline.
constexpr const char* kUuidSource = "/proc/sys/kernel/random/uuid";
// 32 hexadecimal digits and 4 hyphens; the newline after them is not read.
constexpr std::size_t kUuidLength = 36;

StringBase& self() { return *StringInterface::get().getBase(); }

const char* resultText(GBL::CmnResult r) { return r == GBL::RESULT_SUCCESS ? "success" : "failure"; }

// Character class tests take bytes above 127 as unsigned, never as negative values.
unsigned char asByte(std::int32_t c) { return static_cast<unsigned char>(c & 0xFF); }

// A copy converted byte by byte, at most size - 1 characters, the rest of dst zeroed.
GBL::CmnResult convertCase(const char* src, char* dst, std::size_t size, int (*convert)(int)) {
  // With size 0 there is no room even for the NUL, so no valid text could be left in dst.
  if (src == nullptr || dst == nullptr || size == 0) return GBL::RESULT_FAILURE;
  std::size_t i = 0;
  // Writing the test as i + 1 < size keeps the last byte for the NUL: with size 3, "abc" yields
  // two characters, and the cut is still reported as success.
  for (; i + 1 < size && src[i] != '\0'; ++i) {
    // The cast is needed because toupper and tolower are undefined for negative values other than
    // EOF.
    dst[i] = static_cast<char>(convert(static_cast<unsigned char>(src[i])));
  }
  // i is at most size - 1 here, so at least one byte is zeroed and dst is terminated.
  std::memset(dst + i, 0, size - i);
  return GBL::RESULT_SUCCESS;
}

}  // namespace

// The count is tested before the character is read, so index 51200 is the last one looked at, even
// in a text without a NUL.
std::size_t StringInterfaceProd::stringLength(const char* text) {
  ENB_LOG_ENTER(kLog, "text = %p", static_cast<const void*>(text));
  std::size_t length = 0;
  if (text != nullptr) {
    while (length < STRING_TOO_LONG && text[length] != '\0') ++length;
  }
  ENB_LOG_EXIT(kLog, "length = %zu", length);
  return length;
}

char* StringInterfaceProd::stringCopy(const char* text) {
  ENB_LOG_ENTER(kLog, "text = %p", static_cast<const void*>(text));
  char* copy = nullptr;
  if (text != nullptr) {
    std::size_t length = self().stringLength(text);
    if (length < STRING_TOO_LONG) {
      copy = static_cast<char*>(SysMemory::MemoryInterface::get().getBase()->poolAlloc(length + 1));
      // One byte more than the length takes the NUL along.
      if (copy != nullptr) std::memcpy(copy, text, length + 1);
    }
  }
  ENB_LOG_EXIT(kLog, "copy = %p", static_cast<void*>(copy));
  return copy;
}

char* StringInterfaceProd::stringConcat(const char* text1, const char* text2) {
  ENB_LOG_ENTER(kLog, "text1 = %p, text2 = %p", static_cast<const void*>(text1), static_cast<const void*>(text2));
  char* joined = nullptr;
  if (text1 != nullptr || text2 != nullptr) {
    std::size_t length1 = self().stringLength(text1);
    std::size_t length2 = self().stringLength(text2);
    std::size_t sum = length1 + length2;
    // Each length is at most 51201, so the sum cannot wrap, and one overlong text alone already
    // pushes it past the limit. This single test therefore covers both texts and their sum.
    if (sum < STRING_TOO_LONG) {
      joined = static_cast<char*>(SysMemory::MemoryInterface::get().getBase()->poolAlloc(sum + 1));
      if (joined != nullptr) {
        // memcpy must not be given a null source even for zero bytes, so an empty literal takes
        // the place of a null text, whose length is 0.
        std::memcpy(joined, text1 != nullptr ? text1 : "", length1);
        std::memcpy(joined + length1, text2 != nullptr ? text2 : "", length2);
        joined[sum] = '\0';
      }
    }
  }
  ENB_LOG_EXIT(kLog, "copy = %p", static_cast<void*>(joined));
  return joined;
}

GBL::CmnResult StringInterfaceProd::stringCompare(const char* text1, const char* text2, std::size_t bytes) {
  ENB_LOG_ENTER(kLog, "text1 = %p, text2 = %p, bytes = %zu", static_cast<const void*>(text1),
                static_cast<const void*>(text2), bytes);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (text1 == nullptr && text2 == nullptr) {
    result = GBL::RESULT_SUCCESS;
  } else if (text1 == nullptr || text2 == nullptr) {
    result = GBL::RESULT_FAILURE;
  } else if (bytes == 0) {
    std::size_t length1 = self().stringLength(text1);
    std::size_t length2 = self().stringLength(text2);
    // Two overlong texts both count as 51201, so equal lengths alone prove nothing; the limit test
    // keeps them from passing as equal on their first part.
    if (length1 == length2 && length1 < STRING_TOO_LONG && std::strncmp(text1, text2, length1) == 0) {
      result = GBL::RESULT_SUCCESS;
    }
  } else if (bytes <= STRING_MAX_LENGTH) {
    // strncmp stops at a NUL, so a count larger than the texts is fine: "abc" against "abc" over
    // 100 bytes is equal.
    if (std::strncmp(text1, text2, bytes) == 0) result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "result %s", resultText(result));
  return result;
}

GBL::CmnResult StringInterfaceProd::stringFromTime(char* buf, std::size_t size, std::int64_t time,
                                                   const char* format, bool localTime) {
  if (buf == nullptr || size == 0 || format == nullptr) return GBL::RESULT_FAILURE;
  std::tm calendar{};
  std::time_t t = static_cast<std::time_t>(time);
  // The _r variants fill the local structure instead of a shared static one, which keeps the call
  // usable from several threads.
  std::tm* broken = localTime ? localtime_r(&t, &calendar) : gmtime_r(&t, &calendar);
  if (broken == nullptr) return GBL::RESULT_FAILURE;
  // The format is the caller's by contract (a literal in every caller).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::size_t n = std::strftime(buf, size, format, &calendar);
#pragma GCC diagnostic pop
  // strftime returns 0 when the text and its NUL do not fit: "%Y" for 1970 needs 5 bytes.
  return n == 0 ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
}

GBL::CmnResult StringInterfaceProd::stringUuid(char* buf) {
  if (buf == nullptr) return GBL::RESULT_FAILURE;
  std::FILE* f = std::fopen(GBL::rootPath(kUuidSource).c_str(), "r");
  if (f == nullptr) return GBL::RESULT_FAILURE;
  // The extra zeroed byte terminates the 36 characters for the "%s" below.
  char uuid[kUuidLength + 1] = {};
  std::size_t n = std::fread(uuid, 1, kUuidLength, f);
  std::fclose(f);
  // A short read is refused before buf is written, which keeps the caller's buffer as it was.
  if (n != kUuidLength) return GBL::RESULT_FAILURE;
  return StringInterface::get().stringWrite(buf, STRING_UUID_SIZE, nullptr, "%s", uuid);
}

GBL::CmnResult StringInterfaceProd::stringFind(const char* text, const char* searched, std::size_t* offset) {
  if (text == nullptr || searched == nullptr || offset == nullptr) return GBL::RESULT_FAILURE;
  // An empty searched text is found at offset 0.
  const char* found = std::strstr(text, searched);
  if (found == nullptr) return GBL::RESULT_FAILURE;
  *offset = static_cast<std::size_t>(found - text);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult StringInterfaceProd::stringToInt64(const char* text, std::int32_t base, std::int64_t* value,
                                                  char end) {
  if (text == nullptr || text[0] == '\0' || value == nullptr) return GBL::RESULT_FAILURE;
  char* stop = nullptr;
  // strtoll sets errno on an error but never clears it, so an old value would look like a failure
  // of this conversion.
  errno = 0;
  long long v = std::strtoll(text, &stop, base);
  int err = errno;
  *value = v;
  // Tested before *stop is read, because an unsupported base sets errno and may leave stop null.
  if (err != 0) return GBL::RESULT_FAILURE;
  return *stop == end ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult StringInterfaceProd::stringToUInt64(const char* text, std::int32_t base, std::uint64_t* value,
                                                   char end) {
  if (text == nullptr || text[0] == '\0' || value == nullptr) return GBL::RESULT_FAILURE;
  std::size_t minus = 0;
  // strtoull accepts a minus sign and wraps the value, turning "-1" into the largest 64-bit number
  // without an error. The search covers the whole text, so "1-2" is refused too.
  if (self().stringFind(text, "-", &minus) == GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  char* stop = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &stop, base);
  int err = errno;
  *value = v;
  if (err != 0) return GBL::RESULT_FAILURE;
  return *stop == end ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult StringInterfaceProd::stringToDouble(const char* text, double* value) {
  if (text == nullptr || text[0] == '\0' || value == nullptr) return GBL::RESULT_FAILURE;
  char* stop = nullptr;
  errno = 0;
  double v = std::strtod(text, &stop);
  int err = errno;
  *value = v;
  // strtod skips leading white space but not trailing, so "1.5 " stops at the blank and fails.
  if (err != 0 || *stop != '\0') return GBL::RESULT_FAILURE;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult StringInterfaceProd::stringSubCopy(const char* src, std::size_t srcLength, std::size_t offset,
                                                  std::size_t count, char* dst, std::size_t dstSize) {
  // The order matters: count <= srcLength must hold before srcLength - count is formed. Adding
  // offset and count instead could wrap, as SIZE_MAX + 3 gives 2 and would pass.
  bool fits = src != nullptr && dst != nullptr && count != 0 && srcLength != 0 && count <= srcLength &&
              offset <= srcLength - count && count < dstSize;
  if (!fits) return GBL::RESULT_FAILURE;
  // Clearing all of dst first supplies the NUL, since count is less than dstSize.
  GBL::cmnMemSet(dst, 0, dstSize);
  GBL::cmnMemCopy(dst, src + offset, count);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult StringInterfaceProd::stringTrim(const char* src, char* dst, std::size_t dstSize, std::int32_t mode) {
  if (src == nullptr || dst == nullptr) return GBL::RESULT_FAILURE;
  bool leading = mode == STRING_TRIM_LEADING || mode == STRING_TRIM_BOTH;
  bool trailing = mode == STRING_TRIM_TRAILING || mode == STRING_TRIM_BOTH;
  // Leading blanks are skipped in the source, so dst only needs room for what remains.
  if (leading) {
    while (*src != '\0' && self().isWhitespace(*src)) ++src;
  }
  if (StringInterface::get().stringWrite(dst, dstSize, nullptr, "%s", src) != GBL::RESULT_SUCCESS) {
    return GBL::RESULT_FAILURE;
  }
  // Trailing blanks are cut from the copy, since src is read-only. Three blanks become one in mode
  // 1, but an empty text in mode 2, where the leading pass has already used them up.
  if (trailing) {
    std::size_t length = std::strlen(dst);
    // The first character is never removed.
    while (length > 1 && self().isWhitespace(dst[length - 1])) dst[--length] = '\0';
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult StringInterfaceProd::stringToUpper(const char* src, char* dst, std::size_t size) {
  return convertCase(src, dst, size, [](int c) { return std::toupper(c); });
}

GBL::CmnResult StringInterfaceProd::stringToLower(const char* src, char* dst, std::size_t size) {
  return convertCase(src, dst, size, [](int c) { return std::tolower(c); });
}

bool StringInterfaceProd::isWhitespace(std::int32_t c) {
  // A char of 0xA0 arrives as -96 where char is signed; masking turns it into 160, a valid
  // argument for the class tests.
  unsigned char b = asByte(c);
  return std::isblank(b) != 0 || std::isspace(b) != 0;
}

char* StringInterfaceProd::stringTokenize(char* text, const char* delimiters, char** save) {
  return strtok_r(text, delimiters, save);
}

// In "  ab  cd " the first call overwrites the blanks around "ab" with NULs and leaves the cursor
// at 'c'. The second returns "cd", clears the last blank, reaches the end and sets the cursor to
// null. Clearing the blanks after a token in the same call is what prevents an extra empty token
// at the end.
GBL::CmnResult StringInterfaceProd::splitWhitespace(char** cursor, char** token) {
  if (cursor == nullptr || token == nullptr) return GBL::RESULT_FAILURE;
  char* p = *cursor;
  if (p == nullptr) {
    ENB_LOG_DEBUG(kLog, "End of iteration");
    *token = nullptr;
    return GBL::RESULT_FAILURE;
  }
  while (*p != '\0' && self().isWhitespace(*p)) *p++ = '\0';
  *token = p;
  while (*p != '\0' && !self().isWhitespace(*p)) ++p;
  while (*p != '\0' && self().isWhitespace(*p)) *p++ = '\0';
  *cursor = (*p == '\0') ? nullptr : p;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult StringInterfaceProd::stringWriteV(char* buf, std::size_t size, std::size_t* written,
                                                 const char* format, va_list args) {
  if (buf == nullptr || size == 0 || format == nullptr) return GBL::RESULT_FAILURE;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(buf, size, format, args);
#pragma GCC diagnostic pop
  // vsnprintf returns the length the whole text needs without its NUL, so a result equal to size
  // is already a cut: 8 characters do not fit in 8 bytes, 7 do.
  if (n < 0 || static_cast<std::size_t>(n) >= size) return GBL::RESULT_FAILURE;
  if (written != nullptr) *written = static_cast<std::size_t>(n);
  return GBL::RESULT_SUCCESS;
}

}  // namespace String
