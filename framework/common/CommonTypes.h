#pragma once
// Common text, memory and number routines.
//
// Bounded wrappers of the C library's memory, string and number functions with one debug
// trace on entry and one on exit (logging identifier LOG_FRM_CMN). A bounded text is a
// character array with its size: the text ends at its first NUL inside the size, and an
// array with no NUL inside its size holds an unterminated text.
//
// All functions are stateless and may be called from any thread at once.

#include <cstdint>
#include <cstring>

#include "framework/common/GblBase.h"
#include "framework/common/LoggingUtils.h"

namespace GBL {

// Fills `size` bytes at `mem` with `value`. Does nothing for a null `mem`. Can't fail.
void cmnMemSet(void* mem, std::uint8_t value, std::uint64_t size);

namespace detail {
// cmnMemCopy with its entry and exit trace lines, for when identifier 0 is at debug level.
void cmnMemCopyTraced(void* dstptr, const void* srcptr, std::uint64_t size);
}  // namespace detail

// Copies `size` bytes; the areas must not overlap. Does nothing when either pointer is
// null. Can't fail. Inline, as it lies on the message paths: one level check, then the copy
// (the trace lines are written out of line when they are on).
inline void cmnMemCopy(void* dstptr, const void* srcptr, std::uint64_t size) {
  if (__builtin_expect(LoggingUtils::lineEnabled(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG), 0)) {
    detail::cmnMemCopyTraced(dstptr, srcptr, size);
    return;
  }
  if (dstptr != nullptr && srcptr != nullptr && size > 0) std::memcpy(dstptr, srcptr, size);
}

// Compares `size` bytes as unsigned bytes: negative, 0 or positive by the first differing
// byte. Null pointers compare as equal areas (0). Can't fail.
std::int32_t cmnMemCompare(const void* a1, const void* a2, std::uint64_t size);

// Number of characters before the first NUL, looking at no more than `srcSize` characters
// (so at most `srcSize`). 0 for `srcSize` 0 or a null `src`; `src` is then not read.
std::uint64_t cmnStrLength(const char* src, std::uint64_t srcSize);

// Copies `src` with its NUL into `dst` when `src` ends inside `srcSize` and the text and
// its NUL fit into `dstSize`: exactly length + 1 characters are written, the rest of `dst`
// is untouched, result RESULT_SUCCESS. Otherwise (null pointers included) RESULT_FAILURE
// and `dst` is not touched.
CmnResult cmnStrCopy(char* dst, std::uint64_t dstSize, const char* src, std::uint64_t srcSize);

// Compares two texts over the smaller of the two sizes (strncmp): RESULT_SUCCESS when they
// agree on all those characters or up to a common NUL, RESULT_FAILURE otherwise. Two null
// texts are equal; one null text is different.
CmnResult cmnStrComp(const char* str1, std::uint64_t str1Size, const char* str2, std::uint64_t str2Size);

// Decimal number readers: leading white space, an optional sign, digits up to the first
// other character (strtoll). The result is the low 32 (16) bits of the number read; a text
// with no digits reads as 0, a number beyond the signed 64-bit range as the nearest limit.
// Never fail. A text that does not end inside `srcSize` is read only up to `srcSize`
// characters; a null `src` reads as 0.
std::uint32_t cmnAsciiToUint32(const char* src, std::uint64_t srcSize);
std::uint16_t cmnAsciiToUint16(const char* src, std::uint64_t srcSize);
// As above in any base strtoll accepts (0 takes a 0x or 0 prefix).
std::uint32_t cmnStrToUint32(const char* src, std::uint64_t srcSize, int base);

// Number writers ("%u", "%d"): RESULT_SUCCESS when the whole text and its NUL fit into
// `dstSize`; otherwise RESULT_FAILURE and `dst` holds the text cut to dstSize - 1
// characters (nothing is written when `dst` is null or `dstSize` is 0).
CmnResult cmnUint32ToAscii(std::uint32_t val, char* dst, std::uint64_t dstSize);
CmnResult cmnInt32ToAscii(std::int32_t val, char* dst, std::uint64_t dstSize);
// Writes exactly three digits with leading zeros ("%03u"). Only width 3 is supported: any
// other width writes the emergency line "cmnUint8ToAscii only 3 supported", leaves `dst`
// untouched and returns RESULT_FAILURE.
CmnResult cmnUint8ToAscii(std::uint8_t val, char* dst, std::uint64_t dstSize, std::uint32_t width);

}  // namespace GBL
