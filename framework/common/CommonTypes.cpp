/*
 * Checks pointers and sizes, then hands the work to the C library, with a trace line before and
 * after. The text-to-number functions share readNumber and differ only in the base and in the
 * width they cut the result to. The number writers let writtenResult judge what snprintf returned.
 * cmnStrCopy measures its source with cmnStrLength, so its trace contains that function's two
 * lines as well.
 */
#include "framework/common/CommonTypes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/common/LoggingUtils.h"

namespace GBL {
namespace {

// Must stay the identifier that the inline cmnMemCopy tests. Otherwise the level of one identifier
// would choose the traced copy and another would log it.
constexpr std::int32_t kLogId = LoggingUtils::LOG_FRM_CMN;

// Reads a number with strtoll from a text that may not end inside its array: such a text
// is copied (at most srcSize characters) so that the reading never leaves the array.
long long readNumber(const char* src, std::uint64_t srcSize, int base) {
  if (src == nullptr || srcSize == 0) return 0;
  // A NUL inside the array stops strtoll in time, so the common case needs no copy.
  if (std::memchr(src, '\0', srcSize) != nullptr) return std::strtoll(src, nullptr, base);
  // For example "1234" with srcSize 2 has no NUL in reach, is copied as "12" and reads as 12.
  const std::string bounded(src, srcSize);
  return std::strtoll(bounded.c_str(), nullptr, base);
}

// Result of an snprintf that was given `dstSize` characters.
CmnResult writtenResult(int needed, std::uint64_t dstSize) {
  // snprintf returns the length without the NUL, so a length equal to dstSize is already too long:
  // "100" into 3 characters gives 3 >= 3, a failure, and leaves "10".
  return (needed < 0 || static_cast<std::uint64_t>(needed) >= dstSize) ? RESULT_FAILURE : RESULT_SUCCESS;
}

}  // namespace

void cmnMemSet(void* mem, std::uint8_t value, std::uint64_t size) {
  ENB_LOG_ENTER(kLogId, "mem = %p, value = %u, size = %lu", mem, value, static_cast<unsigned long>(size));
  if (mem != nullptr && size > 0) std::memset(mem, value, size);
  ENB_LOG_EXIT(kLogId, "void");
}

namespace detail {
void cmnMemCopyTraced(void* dstptr, const void* srcptr, std::uint64_t size) {
  // Names cmnMemCopy itself, so that the lines show the function the caller used and not this
  // helper.
  ENB_LOG_AS("cmnMemCopy", kLogId, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER,
             "dstptr = %p, srcptr = %p, size = %lu", dstptr, srcptr, static_cast<unsigned long>(size));
  // The same condition as in the inline cmnMemCopy. The two must stay alike, or turning on the
  // trace would change what is copied.
  if (dstptr != nullptr && srcptr != nullptr && size > 0) std::memcpy(dstptr, srcptr, size);
  ENB_LOG_AS("cmnMemCopy", kLogId, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
}
}  // namespace detail

std::int32_t cmnMemCompare(const void* a1, const void* a2, std::uint64_t size) {
  ENB_LOG_ENTER(kLogId, "a1 = %p, a2 = %p, size = %lu", a1, a2, static_cast<unsigned long>(size));
  std::int32_t result = 0;
  if (a1 != nullptr && a2 != nullptr && size > 0) result = std::memcmp(a1, a2, size);
  ENB_LOG_EXIT(kLogId, "void");
  return result;
}

std::uint64_t cmnStrLength(const char* src, std::uint64_t srcSize) {
  ENB_LOG_ENTER(kLogId, "src = %p, srcSize = %lu", static_cast<const void*>(src), static_cast<unsigned long>(srcSize));
  std::uint64_t length = 0;
  if (src != nullptr && srcSize > 0) {
    const void* nul = std::memchr(src, '\0', srcSize);
    // A length equal to srcSize therefore means that no NUL was found, which cmnStrCopy relies on.
    length = nul ? static_cast<std::uint64_t>(static_cast<const char*>(nul) - src) : srcSize;
  }
  ENB_LOG_EXIT(kLogId, "length = %lu", static_cast<unsigned long>(length));
  return length;
}

CmnResult cmnStrCopy(char* dst, std::uint64_t dstSize, const char* src, std::uint64_t srcSize) {
  ENB_LOG_ENTER(kLogId, "dst = %p, dstSize = %lu, src = %p, srcSize = %lu", static_cast<void*>(dst),
                static_cast<unsigned long>(dstSize), static_cast<const void*>(src), static_cast<unsigned long>(srcSize));
  CmnResult result = RESULT_FAILURE;
  if (dst != nullptr && src != nullptr) {
    const std::uint64_t length = cmnStrLength(src, srcSize);
    // The first test proves that the source has its NUL inside srcSize, the second that the NUL
    // still fits. "abc" in an array of 4 goes into 4 characters, but not into 3, as 3 < 3 is
    // false.
    if (length < srcSize && length < dstSize) {
      std::memcpy(dst, src, length + 1);
      result = RESULT_SUCCESS;
    }
  }
  ENB_LOG_EXIT(kLogId, "result = %u", static_cast<unsigned>(result));
  return result;
}

CmnResult cmnStrComp(const char* str1, std::uint64_t str1Size, const char* str2, std::uint64_t str2Size) {
  ENB_LOG_ENTER(kLogId, "str1 = %p, str1Size = %lu, str2 = %p, str2Size = %lu", static_cast<const void*>(str1),
                static_cast<unsigned long>(str1Size), static_cast<const void*>(str2),
                static_cast<unsigned long>(str2Size));
  CmnResult result;
  if (str1 == nullptr || str2 == nullptr) {
    // At least one pointer is null here, so they are equal only when both are.
    result = (str1 == str2) ? RESULT_SUCCESS : RESULT_FAILURE;
  } else {
    // The sizes decide whether a longer text differs: "enb-1" and "enb-12" with sizes 5 and 6
    // agree over 5 characters, while with sizes 6 and 7 the NUL meets the '2' and they differ. A
    // size of 0 compares nothing and gives RESULT_SUCCESS.
    const std::uint64_t count = str1Size < str2Size ? str1Size : str2Size;
    result = std::strncmp(str1, str2, count) == 0 ? RESULT_SUCCESS : RESULT_FAILURE;
  }
  ENB_LOG_EXIT(kLogId, "result = %u", static_cast<unsigned>(result));
  return result;
}

std::uint32_t cmnAsciiToUint32(const char* src, std::uint64_t srcSize) {
  ENB_LOG_ENTER(kLogId, "src = %p, srcSize = %lu", static_cast<const void*>(src), static_cast<unsigned long>(srcSize));
  // The cast wraps and does not limit: "4294967296" gives 0 and "-1" gives 4294967295.
  const auto value = static_cast<std::uint32_t>(readNumber(src, srcSize, 10));
  ENB_LOG_EXIT(kLogId, "value = %u", value);
  return value;
}

std::uint16_t cmnAsciiToUint16(const char* src, std::uint64_t srcSize) {
  ENB_LOG_ENTER(kLogId, "src = %p, srcSize = %lu", static_cast<const void*>(src), static_cast<unsigned long>(srcSize));
  // Cut to 16 bits without an error: "65537" gives 1. A caller that needs a range check must make
  // it on a wider number.
  const auto value = static_cast<std::uint16_t>(readNumber(src, srcSize, 10));
  ENB_LOG_EXIT(kLogId, "value = %u", static_cast<unsigned>(value));
  return value;
}

std::uint32_t cmnStrToUint32(const char* src, std::uint64_t srcSize, int base) {
  ENB_LOG_ENTER(kLogId, "src = %p, srcSize = %lu, base = %d", static_cast<const void*>(src),
                static_cast<unsigned long>(srcSize), base);
  // "0x1F" gives 31 in base 0 or 16, but 0 in base 10, where reading stops at the 'x'.
  const auto value = static_cast<std::uint32_t>(readNumber(src, srcSize, base));
  ENB_LOG_EXIT(kLogId, "value = %u", value);
  return value;
}

CmnResult cmnUint32ToAscii(std::uint32_t val, char* dst, std::uint64_t dstSize) {
  ENB_LOG_ENTER(kLogId, "val = %u, dst = %p, dstSize = %lu", val, static_cast<void*>(dst),
                static_cast<unsigned long>(dstSize));
  // The largest value has 10 digits, so 11 characters hold any result.
  const CmnResult result = dst ? writtenResult(std::snprintf(dst, dstSize, "%u", val), dstSize) : RESULT_FAILURE;
  ENB_LOG_EXIT(kLogId, "result = %u", static_cast<unsigned>(result));
  return result;
}

CmnResult cmnInt32ToAscii(std::int32_t val, char* dst, std::uint64_t dstSize) {
  ENB_LOG_ENTER(kLogId, "val = %d, dst = %p, dstSize = %lu", val, static_cast<void*>(dst),
                static_cast<unsigned long>(dstSize));
  // The sign counts too: -2147483648 needs 12 characters with its NUL.
  const CmnResult result = dst ? writtenResult(std::snprintf(dst, dstSize, "%d", val), dstSize) : RESULT_FAILURE;
  ENB_LOG_EXIT(kLogId, "result = %u", static_cast<unsigned>(result));
  return result;
}

CmnResult cmnUint8ToAscii(std::uint8_t val, char* dst, std::uint64_t dstSize, std::uint32_t width) {
  ENB_LOG_ENTER(kLogId, "val = %u, dst = %p, dstSize = %lu, width = %u", static_cast<unsigned>(val),
                static_cast<void*>(dst), static_cast<unsigned long>(dstSize), width);
  CmnResult result = RESULT_FAILURE;
  // Tested before `dst`, so a wrong width writes the emergency line even when `dst` is null.
  if (width != 3) {
    ENB_LOG_EMERG(kLogId, "cmnUint8ToAscii only 3 supported");
  } else if (dst != nullptr) {
    // A value of 8 bits never exceeds 255, so the text always has three digits: 7 becomes "007".
    // It needs 4 characters with the NUL.
    result = writtenResult(std::snprintf(dst, dstSize, "%03u", static_cast<unsigned>(val)), dstSize);
  }
  ENB_LOG_EXIT(kLogId, "result = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace GBL
