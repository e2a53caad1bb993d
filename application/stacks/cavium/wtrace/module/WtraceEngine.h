#pragma once
// The message trace's one encoding engine, driven by two tables: the stack records
// (WtraceRecords.def: how each record is written into a trace datagram) and the traced
// signals (the stack signal list, StackSignals.def, through WtraceSignals.inc: which records
// a message body holds, and where).
//
// Datagram: platform code (u16 BE), trace identifier (u16 BE), then the encodings of the
// body's records. Every read stays inside the body's given length and every write inside
// the given output: a body whose counts or lengths reach past its end, or whose encoding
// does not fit, gives no datagram at all.
//
// Pure functions over caller memory: no state, no lock, no allocation, no log line.

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SignalIndex.h"
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"

namespace Cavium {

enum class WtRecord : std::uint8_t {
#define WT_RECORD(name, ...) name,
#include "application/stacks/cavium/wtrace/module/WtraceRecords.def"
#undef WT_RECORD
  Count
};

enum class WtSignal : std::uint8_t {
#define WT_SIGNAL(id, name, ...) name,
#include "application/stacks/cavium/wtrace/module/WtraceSignals.inc"
#undef WT_SIGNAL
  Count
};

// Result of a record encoding: bytes written and bytes the record takes in the message (its
// variable part included); ok false when it reaches past the source or does not fit the
// output (then nothing is promised about the output).
struct WtEncoded {
  bool ok;
  std::size_t written;
  std::size_t consumed;
};

// Encodes record `record` that starts at `src`, with `avail` bytes of the message from there
// on, into `out` of `cap` bytes. Can't fail otherwise.
WtEncoded wtEncodeRecord(WtRecord record, const unsigned char* src, std::size_t avail, unsigned char* out,
                         std::size_t cap);

// The record's name (as in `encode_<name>`), its fixed size in the message and in the trace.
const char* wtRecordName(WtRecord record);
std::size_t wtRecordFixedSize(WtRecord record);
std::size_t wtRecordTraceSize(WtRecord record);

// The signals' index, variant 0 for the first GTP layout and 1 for the second: built from
// the signal list at compile time (WtraceEngine.cpp); read inline by the ring reader's
// trace path.
inline constexpr std::size_t kWtSignalIndexPages = 16;
using WtSignalIndex = SignalIndex<kWtSignalIndexPages, 2>;
extern const WtSignalIndex kWtSignalIndex;

// The tracer of `sigId` for platform code `platformCode` (codes below 2 take the first GTP
// layout, every other code the second), or Count when the signal is not traced. Two loads.
inline WtSignal wtFindSignal(unsigned sigId, unsigned platformCode) {
  if (sigId > 0xFFFFu) return WtSignal::Count;
  const std::size_t entry = kWtSignalIndex.entry(static_cast<std::uint16_t>(sigId), platformCode < 2 ? 0 : 1);
  return entry == 0 ? WtSignal::Count : static_cast<WtSignal>(entry - 1);
}
// The signal's trace identifier and name (as in `wtrace_<name>`).
std::uint16_t wtSignalTraceId(WtSignal signal);
std::uint16_t wtSignalId(WtSignal signal);
const char* wtSignalName(WtSignal signal);

// Writes the datagram of `signal` for the body `body` of `len` bytes into `out` of `cap`
// bytes: the low 16 bits of `platformCode`, the trace identifier, the records. Returns its
// length, or 0 when the body is not traced (it reaches past `len`, or `cap` is too small).
std::size_t wtComposeDatagram(WtSignal signal, unsigned platformCode, const unsigned char* body, std::size_t len,
                              unsigned char* out, std::size_t cap);

}  // namespace Cavium
