#pragma once
// The trace encoders by name: `encode_<record>` for every row of WtraceRecords.def, thin
// wrappers over the engine, and `encode_16bit`.
//
// encode_<record>(pos, end, src, avail): writes the record that starts at `src` (with
// `avail` bytes of the message from there on) at `pos`, never past `end`, and returns the
// position after the last byte written; null when the record reaches past `avail` or its
// encoding does not fit before `end`. Can't fail otherwise; no lock, no log line.

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/wtrace/module/WtraceEngine.h"

namespace Cavium {

// Writes `value` big-endian at `pos` and returns pos + 2. `pos` must have 2 bytes.
inline unsigned char* encode_16bit(unsigned char* pos, std::uint16_t value) {
  pos[0] = static_cast<unsigned char>(value >> 8);
  pos[1] = static_cast<unsigned char>(value);
  return pos + 2;
}

inline unsigned char* wtEncodeAt(WtRecord record, unsigned char* pos, unsigned char* end, const unsigned char* src,
                                 std::size_t avail) {
  if (pos == nullptr || end < pos) return nullptr;
  WtEncoded e = wtEncodeRecord(record, src, avail, pos, static_cast<std::size_t>(end - pos));
  return e.ok ? pos + e.written : nullptr;
}

#define WT_RECORD(name, ...)                                                                             \
  inline unsigned char* encode_##name(unsigned char* pos, unsigned char* end, const unsigned char* src, \
                                      std::size_t avail) {                                               \
    return wtEncodeAt(WtRecord::name, pos, end, src, avail);                                             \
  }
#include "application/stacks/cavium/wtrace/module/WtraceRecords.def"
#undef WT_RECORD

}  // namespace Cavium
