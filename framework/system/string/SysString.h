#pragma once
// String service: the system's one set of text operations on NUL-terminated byte strings:
// length, allocated copies and concatenations, comparison, bounded formatted writes,
// searching, splitting, case conversion, trimming, number conversion, time texts and UUIDs.
//
//   char path[128];
//   String::StringInterface::get().stringWrite(path, sizeof path, nullptr, "/cell/%u", id);
//
// Texts are at most STRING_MAX_LENGTH (51200) characters: a longer text is refused, never
// cut. Results are GBL::CmnResult: RESULT_SUCCESS (0) or RESULT_FAILURE (1) unless an
// operation says otherwise. Only stringCopy and stringConcat allocate; their blocks come from
// the memory service and the caller releases them with SysMemory poolFree(). The service has
// no state: every operation may be called from any thread.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace String {

// Longest text the service accepts; stringLength() stops counting one character later.
constexpr std::size_t STRING_MAX_LENGTH = 51200;
constexpr std::size_t STRING_TOO_LONG = STRING_MAX_LENGTH + 1;

// Trim modes of stringTrim(); any other value copies without trimming.
enum StringTrimMode_e : std::int32_t {
  STRING_TRIM_LEADING = 0,
  STRING_TRIM_TRAILING = 1,
  STRING_TRIM_BOTH = 2,
};

// Size of the buffer stringUuid() needs: 36 characters and the NUL.
constexpr std::size_t STRING_UUID_SIZE = 37;

class StringBase : public GBL::Base {
 public:
  // Characters before the first NUL, counting at most STRING_TOO_LONG (51201 = too long);
  // 0 for null.
  virtual std::size_t stringLength(const char* text) = 0;
  // A new memory-service block holding a copy of `text`; null when `text` is null, longer
  // than 51200 characters, or memory is short. The caller owns the block.
  virtual char* stringCopy(const char* text) = 0;
  // A new block holding text1 followed by text2 (either may be null); null when both are
  // null, the joined length would exceed 51200, or memory is short.
  virtual char* stringConcat(const char* text1, const char* text2) = 0;
  // 0 when equal, 1 when not. bytes 0: whole texts (both at most 51200 characters, else 1);
  // 1..51200: the first `bytes` bytes as strncmp compares them; more: 1. Two nulls are
  // equal; one null is not equal to anything.
  virtual GBL::CmnResult stringCompare(const char* text1, const char* text2, std::size_t bytes) = 0;
  // strftime of `time` (seconds since the epoch, local time or UTC) into buf; 1 when an
  // argument is missing, the time can't be broken down or nothing was written.
  virtual GBL::CmnResult stringFromTime(char* buf, std::size_t size, std::int64_t time, const char* format,
                                        bool localTime) = 0;
  // Writes a fresh 36-character UUID text and NUL into buf (at least STRING_UUID_SIZE
  // bytes); 1 and buf untouched when the kernel's UUID source can't be read.
  virtual GBL::CmnResult stringUuid(char* buf) = 0;
  // 0 and the offset of the first occurrence of `searched` in `text`; 1 when not found or
  // an argument is null (offset untouched).
  virtual GBL::CmnResult stringFind(const char* text, const char* searched, std::size_t* offset) = 0;
  // Converts `text` in `base` (strtoll rules); the value is stored in every case. 0 when
  // the conversion stopped exactly at a character equal to `end` (usually NUL); 1 for null
  // or empty text, a range error or other trailing characters.
  virtual GBL::CmnResult stringToInt64(const char* text, std::int32_t base, std::int64_t* value, char end) = 0;
  // As stringToInt64 with strtoull; 1 without converting when the text holds a '-'.
  virtual GBL::CmnResult stringToUInt64(const char* text, std::int32_t base, std::uint64_t* value, char end) = 0;
  // strtod of the whole text; the value is stored in every case; 1 for null or empty text,
  // a range error or any character after the number.
  virtual GBL::CmnResult stringToDouble(const char* text, double* value) = 0;
  // Zeroes dst (dstSize bytes) and copies `count` bytes from src + offset, always
  // terminated. 1 unless src and dst are set, 0 < count <= srcLength, offset + count <=
  // srcLength and count < dstSize.
  virtual GBL::CmnResult stringSubCopy(const char* src, std::size_t srcLength, std::size_t offset,
                                       std::size_t count, char* dst, std::size_t dstSize) = 0;
  // Copies src into dst without leading (mode 0), trailing (1) or both (2) white space;
  // other modes copy unchanged. The first character of the copy is never removed. 1 when
  // an argument is null or the copy did not fit (dst then holds a truncated copy).
  virtual GBL::CmnResult stringTrim(const char* src, char* dst, std::size_t dstSize, std::int32_t mode) = 0;
  // Upper-case copy of at most size - 1 characters, rest of dst zeroed. 1 when an argument
  // is null or size is 0.
  virtual GBL::CmnResult stringToUpper(const char* src, char* dst, std::size_t size) = 0;
  // Lower-case counterpart of stringToUpper.
  virtual GBL::CmnResult stringToLower(const char* src, char* dst, std::size_t size) = 0;
  // True for a blank or white-space character (C locale). Bytes above 127 passed as
  // negative chars are taken as unsigned.
  virtual bool isWhitespace(std::int32_t c) = 0;
  // Exactly strtok_r(text, delimiters, save).
  virtual char* stringTokenize(char* text, const char* delimiters, char** save) = 0;
  // Next white-space separated token of the text at *cursor, which is modified in place.
  // 0 with *token set; 1 with *token null once *cursor is null. An empty or all-blank text
  // yields one empty token, then 1.
  virtual GBL::CmnResult splitWhitespace(char** cursor, char** token) = 0;
  // vsnprintf into buf bounded by size. 0 when the whole text fitted (count stored in
  // *written when not null); 1 when buf is null, size is 0 or the text did not fit (buf
  // holds the truncated, terminated text; *written untouched).
  virtual GBL::CmnResult stringWriteV(char* buf, std::size_t size, std::size_t* written, const char* format,
                                      va_list args) = 0;
};

class StringInterfaceProd : public StringBase {
 public:
  std::size_t stringLength(const char* text) override;
  char* stringCopy(const char* text) override;
  char* stringConcat(const char* text1, const char* text2) override;
  GBL::CmnResult stringCompare(const char* text1, const char* text2, std::size_t bytes) override;
  GBL::CmnResult stringFromTime(char* buf, std::size_t size, std::int64_t time, const char* format,
                                bool localTime) override;
  GBL::CmnResult stringUuid(char* buf) override;
  GBL::CmnResult stringFind(const char* text, const char* searched, std::size_t* offset) override;
  GBL::CmnResult stringToInt64(const char* text, std::int32_t base, std::int64_t* value, char end) override;
  GBL::CmnResult stringToUInt64(const char* text, std::int32_t base, std::uint64_t* value, char end) override;
  GBL::CmnResult stringToDouble(const char* text, double* value) override;
  GBL::CmnResult stringSubCopy(const char* src, std::size_t srcLength, std::size_t offset, std::size_t count,
                               char* dst, std::size_t dstSize) override;
  GBL::CmnResult stringTrim(const char* src, char* dst, std::size_t dstSize, std::int32_t mode) override;
  GBL::CmnResult stringToUpper(const char* src, char* dst, std::size_t size) override;
  GBL::CmnResult stringToLower(const char* src, char* dst, std::size_t size) override;
  bool isWhitespace(std::int32_t c) override;
  char* stringTokenize(char* text, const char* delimiters, char** save) override;
  GBL::CmnResult splitWhitespace(char** cursor, char** token) override;
  GBL::CmnResult stringWriteV(char* buf, std::size_t size, std::size_t* written, const char* format,
                              va_list args) override;
};

class StringInterface final : public GBL::Facade<StringInterface, StringBase, StringInterfaceProd> {
 public:
  using Facade::Facade;

  // Bounded formatted write (see stringWriteV). 1 when buf is null, size is 0 or format is
  // null; otherwise the result of the current implementation's stringWriteV.
  GBL::CmnResult stringWrite(char* buf, unsigned long size, unsigned long* written, char const* format, ...) const
      __attribute__((format(printf, 5, 6)));
};

inline GBL::CmnResult StringInterface::stringWrite(char* buf, unsigned long size, unsigned long* written,
                                                   char const* format, ...) const {
  if (buf == nullptr || size == 0 || format == nullptr) return GBL::RESULT_FAILURE;
  va_list args;
  va_start(args, format);
  GBL::CmnResult result = const_cast<StringInterface*>(this)->getBase()->stringWriteV(buf, size, written, format, args);
  va_end(args);
  return result;
}

}  // namespace String
