#include "application/stacks/cavium/wtrace/module/WtraceEngine.h"

#include <algorithm>
#include <cstring>

namespace Cavium {
namespace {

// ---- record steps ------------------------------------------------------------------------

enum class RecOp : std::uint8_t { Copy, Zero, Narrow, Group, Data16, VsVariant, RlcElements };

// One step of a record's encoding; the meaning of a, b, c and mask depends on `op` (see
// WtraceRecords.def): Copy(off, len), Zero(len), Narrow(off, fields, mask),
// Group(count, off, stride, steps in c), Data16(lenOff, dataOff), VsVariant(selOff, dataOff),
// RlcElements(countOff, dataOff).
struct RecStep {
  RecOp op;
  std::uint16_t a;
  std::uint16_t b;
  std::uint16_t c;
  std::uint16_t d;
  std::uint64_t mask;
};

#define WT_COPY(off, len) RecStep{RecOp::Copy, off, len, 0, 0, 0}
#define WT_ZERO(len) RecStep{RecOp::Zero, 0, len, 0, 0, 0}
#define WT_NARROW(off, n, m) RecStep{RecOp::Narrow, off, n, 0, 0, m}
#define WT_GROUP(count, off, stride, steps) RecStep{RecOp::Group, count, off, stride, steps, 0}
#define WT_DATA16(lenOff, dataOff) RecStep{RecOp::Data16, lenOff, dataOff, 0, 0, 0}
#define WT_VS_VARIANT(selOff, dataOff) RecStep{RecOp::VsVariant, selOff, dataOff, 0, 0, 0}
#define WT_RLC_ELEMENTS(countOff, dataOff) RecStep{RecOp::RlcElements, countOff, dataOff, 0, 0, 0}

#define WT_RECORD(name, fixed, trace, ...) constexpr RecStep kRec_##name[] = {__VA_ARGS__};
#include "application/stacks/cavium/wtrace/module/WtraceRecords.def"
#undef WT_RECORD

struct RecordRow {
  const char* name;
  std::uint16_t fixed;
  std::uint16_t trace;
  const RecStep* steps;
  std::uint8_t stepCount;
};

constexpr RecordRow kRecords[] = {
#define WT_RECORD(name, fixed, trace, ...) \
  {#name, fixed, trace, kRec_##name, static_cast<std::uint8_t>(sizeof kRec_##name / sizeof(RecStep))},
#include "application/stacks/cavium/wtrace/module/WtraceRecords.def"
#undef WT_RECORD
};
static_assert(sizeof kRecords / sizeof kRecords[0] == static_cast<std::size_t>(WtRecord::Count));

constexpr int popcount64(std::uint64_t v) {
  int n = 0;
  for (; v != 0; v &= v - 1) ++n;
  return n;
}

// Bytes the fixed steps [first, first + count) write, and whether each of them reads only
// inside `span` bytes; -1 when a step reads outside. Steps of a variable part write 0 here.
constexpr long fixedTrace(const RecStep* steps, int first, int count, long span) {
  long total = 0;
  for (int i = first; i < first + count; ++i) {
    const RecStep& s = steps[i];
    switch (s.op) {
      case RecOp::Copy:
        if (s.a + s.b > span) return -1;
        total += s.b;
        break;
      case RecOp::Zero: total += s.b; break;
      case RecOp::Narrow:
        if (s.a + 8L * s.b > span || (s.b < 64 && (s.mask >> s.b) != 0)) return -1;
        total += 8L * s.b - 4L * popcount64(s.mask);
        break;
      case RecOp::Group: {
        long inner = fixedTrace(steps, i + 1, s.d, s.c);
        if (inner < 0 || s.b + long(s.a) * s.c > span) return -1;
        total += inner * s.a;
        i += s.d;
        break;
      }
      default: break;  // variable parts: checked against the message when encoded
    }
  }
  return total;
}

// Every row's steps read inside its fixed part and write exactly its trace size.
constexpr bool recordsConsistent() {
  for (const RecordRow& r : kRecords) {
    if (fixedTrace(r.steps, 0, r.stepCount, r.fixed) != r.trace) return false;
  }
  return true;
}
static_assert(recordsConsistent(), "a record's steps disagree with its fixed and trace sizes");

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The output of one datagram: writes fail once it is full, and the failure sticks.
struct Writer {
  unsigned char* p;
  unsigned char* end;
  bool ok = true;

  void copy(const unsigned char* src, std::size_t n) {
    if (!ok || static_cast<std::size_t>(end - p) < n) {
      ok = false;
      return;
    }
    std::memcpy(p, src, n);
    p += n;
  }
  void zero(std::size_t n) {
    if (!ok || static_cast<std::size_t>(end - p) < n) {
      ok = false;
      return;
    }
    std::memset(p, 0, n);
    p += n;
  }
};

// The extra bytes of the UE vendor record by its type.
std::size_t vsVariantBytes(std::uint32_t type) {
  switch (type) {
    case 0: case 1: case 2: case 4: case 6: return 1;
    case 3: return 8;
    case 5: case 7: return 2;
    default: return 0;
  }
}

// Runs steps [first, first + count) over the record at `rec` (`avail` bytes readable).
// `extent` grows to the end of every variable part read. False when a read leaves `avail`.
bool runSteps(const RecStep* steps, int first, int count, const unsigned char* rec, std::size_t avail, Writer& w,
              std::size_t& extent) {
  for (int i = first; i < first + count && w.ok; ++i) {
    const RecStep& s = steps[i];
    switch (s.op) {
      case RecOp::Copy: w.copy(rec + s.a, s.b); break;  // inside the fixed part (checked above)
      case RecOp::Zero: w.zero(s.b); break;
      case RecOp::Narrow:
        for (int f = 0; f < s.b; ++f) {
          const bool narrowed = (s.mask >> f) & 1u;
          w.copy(rec + s.a + 8 * f + (narrowed ? 4 : 0), narrowed ? 4 : 8);
        }
        break;
      case RecOp::Group:
        for (int g = 0; g < s.a; ++g) {
          std::size_t unused = 0;
          if (!runSteps(steps, i + 1, s.d, rec + s.b + std::size_t{s.c} * g, s.c, w, unused)) return false;
        }
        i += s.d;
        break;
      case RecOp::Data16: {
        const std::size_t len = be16(rec + s.a);
        if (s.b + len > avail) return false;
        w.copy(rec + s.b, len);
        extent = std::max(extent, s.b + len);
        break;
      }
      case RecOp::VsVariant: {
        const std::size_t more = vsVariantBytes(be32(rec + s.a));
        if (s.b + more > avail) return false;
        w.copy(rec + s.b, more);
        extent = std::max(extent, s.b + more);
        break;
      }
      case RecOp::RlcElements: {
        std::size_t at = s.b;
        for (unsigned n = rec[s.a]; n > 0; --n) {
          if (at >= avail) return false;
          const std::size_t size = rec[at] == 0 ? 17 : 13;
          if (at + size > avail) return false;
          w.copy(rec + at, size);
          at += size;
        }
        extent = std::max(extent, at);
        break;
      }
    }
  }
  return true;
}

WtEncoded encode(WtRecord record, const unsigned char* src, std::size_t avail, Writer& w) {
  const RecordRow& row = kRecords[static_cast<std::size_t>(record)];
  std::size_t extent = row.fixed;
  if (avail < row.fixed) return {false, 0, 0};
  unsigned char* start = w.p;
  if (!runSteps(row.steps, 0, row.stepCount, src, avail, w, extent) || !w.ok) return {false, 0, 0};
  return {true, static_cast<std::size_t>(w.p - start), extent};
}

// ---- signal steps ------------------------------------------------------------------------

enum class SigOp : std::uint8_t { None, Rec, Array, Skip, Raw, AtLen16, IfLen16, Part, IfBody, UnlessBody };

struct SigStep {
  SigOp op;
  WtRecord record;
  std::uint16_t a;
  std::uint16_t b;
};

#define WT_NONE SigStep{SigOp::None, WtRecord::Count, 0, 0}
#define WT_REC(r) SigStep{SigOp::Rec, WtRecord::r, 0, 0}
#define WT_ARRAY(r, countAt) SigStep{SigOp::Array, WtRecord::r, countAt, 0}
#define WT_SKIP(n) SigStep{SigOp::Skip, WtRecord::Count, n, 0}
#define WT_RAW(n) SigStep{SigOp::Raw, WtRecord::Count, n, 0}
#define WT_AT_LEN16(base, at) SigStep{SigOp::AtLen16, WtRecord::Count, base, at}
#define WT_IF_LEN16(at, k) SigStep{SigOp::IfLen16, WtRecord::Count, at, k}
#define WT_PART(r, at, tail) SigStep{SigOp::Part, WtRecord::r, at, tail}
#define WT_IF_BODY(n, k) SigStep{SigOp::IfBody, WtRecord::Count, n, k}
#define WT_UNLESS_BODY(n, k) SigStep{SigOp::UnlessBody, WtRecord::Count, n, k}

enum class Layout : std::uint8_t { ANY, FIRST, SECOND };

#define WT_SIGNAL(id, name, traceId, layout, ...) constexpr SigStep kSig_##name[] = {__VA_ARGS__};
#include "application/stacks/cavium/wtrace/module/WtraceSignals.inc"
#undef WT_SIGNAL

struct SignalRow {
  std::uint16_t sigId;
  std::uint16_t traceId;
  Layout layout;
  const char* name;
  const SigStep* steps;
  std::uint8_t stepCount;
};

constexpr SignalRow kSignals[] = {
#define WT_SIGNAL(id, name, traceId, layout, ...) \
  {id, traceId, Layout::layout, #name, kSig_##name, static_cast<std::uint8_t>(sizeof kSig_##name / sizeof(SigStep))},
#include "application/stacks/cavium/wtrace/module/WtraceSignals.inc"
#undef WT_SIGNAL
};
static_assert(sizeof kSignals / sizeof kSignals[0] == static_cast<std::size_t>(WtSignal::Count));

// Identifiers ascend (a layout pair shares one, FIRST before SECOND), so a search can stop early.
constexpr bool signalsOrdered() {
  for (std::size_t i = 1; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    const SignalRow& p = kSignals[i - 1];
    const SignalRow& r = kSignals[i];
    if (r.sigId < p.sigId) return false;
    if (r.sigId == p.sigId && !(p.layout == Layout::FIRST && r.layout == Layout::SECOND)) return false;
  }
  return true;
}
static_assert(signalsOrdered(), "signal rows must ascend by identifier");

// The tracer of every signal identifier, found with two loads (the ring reader asks for every
// message); ANY rows stand in both layouts' variants. The first row of an identifier that fits
// the layout wins, as a search in row order would find it.
static_assert(signalPages(kSignals) <= kWtSignalIndexPages, "the index has a page for every high byte");
constexpr bool fitsLayout(const SignalRow& r, std::size_t layout) {
  return r.layout == Layout::ANY || r.layout == (layout == 0 ? Layout::FIRST : Layout::SECOND);
}

// Walks a body with the steps of its signal.
struct Composer {
  const unsigned char* body;
  std::size_t len;
  Writer& w;
  std::size_t cursor = 0;
  std::size_t lastStart = 0;

  bool record(WtRecord r) {
    if (cursor > len) return false;
    WtEncoded e = encode(r, body + cursor, len - cursor, w);
    if (!e.ok) return false;
    lastStart = cursor;
    cursor += e.consumed;
    return true;
  }
  bool u16At(std::size_t at, std::uint16_t& v) const {
    if (at + 2 > len) return false;
    v = be16(body + at);
    return true;
  }
  bool step(const SigStep* steps, int& i) {
    const SigStep& s = steps[i];
    std::uint16_t v = 0;
    switch (s.op) {
      case SigOp::None: return true;
      case SigOp::Rec: return record(s.record);
      case SigOp::Array: {
        const std::size_t at = lastStart + s.a;
        if (at >= len) return false;
        for (unsigned n = body[at]; n > 0; --n) {
          if (!record(s.record)) return false;
        }
        return true;
      }
      case SigOp::Skip: cursor += s.a; return cursor <= len;
      case SigOp::Raw:
        if (cursor + s.a > len) return false;
        w.copy(body + cursor, s.a);
        lastStart = cursor;
        cursor += s.a;
        return w.ok;
      case SigOp::AtLen16:
        if (!u16At(s.b, v)) return false;
        cursor = std::size_t{s.a} + v;
        return cursor <= len;
      case SigOp::IfLen16:
        if (!u16At(s.a, v)) return false;
        if (v == 0) i += s.b;
        return true;
      case SigOp::IfBody:
        if (len != s.a) i += s.b;
        return true;
      case SigOp::UnlessBody:
        if (len == s.a) i += s.b;
        return true;
      case SigOp::Part: {
        if (!u16At(s.a, v)) return false;
        if (v == 0) return true;
        const std::size_t partStart = cursor;
        if (!record(s.record)) return false;
        if (s.b != 0) {
          if (v < 2 || partStart + v > len) return false;
          w.copy(body + partStart + v - 2, 2);
        }
        cursor = partStart + v;
        return w.ok && cursor <= len;
      }
    }
    return false;
  }
};

}  // namespace

WtEncoded wtEncodeRecord(WtRecord record, const unsigned char* src, std::size_t avail, unsigned char* out,
                         std::size_t cap) {
  if (record >= WtRecord::Count || src == nullptr || out == nullptr) return {false, 0, 0};
  Writer w{out, out + cap};
  return encode(record, src, avail, w);
}

const char* wtRecordName(WtRecord record) {
  return record < WtRecord::Count ? kRecords[static_cast<std::size_t>(record)].name : "";
}
std::size_t wtRecordFixedSize(WtRecord record) {
  return record < WtRecord::Count ? kRecords[static_cast<std::size_t>(record)].fixed : 0;
}
std::size_t wtRecordTraceSize(WtRecord record) {
  return record < WtRecord::Count ? kRecords[static_cast<std::size_t>(record)].trace : 0;
}

std::uint16_t wtSignalTraceId(WtSignal signal) {
  return signal < WtSignal::Count ? kSignals[static_cast<std::size_t>(signal)].traceId : 0;
}
std::uint16_t wtSignalId(WtSignal signal) {
  return signal < WtSignal::Count ? kSignals[static_cast<std::size_t>(signal)].sigId : 0;
}
const char* wtSignalName(WtSignal signal) {
  return signal < WtSignal::Count ? kSignals[static_cast<std::size_t>(signal)].name : "";
}

std::size_t wtComposeDatagram(WtSignal signal, unsigned platformCode, const unsigned char* body, std::size_t len,
                              unsigned char* out, std::size_t cap) {
  if (signal >= WtSignal::Count || out == nullptr || cap < 4 || (body == nullptr && len != 0)) return 0;
  const SignalRow& row = kSignals[static_cast<std::size_t>(signal)];
  static const unsigned char kEmpty[1] = {0};
  out[0] = static_cast<unsigned char>(platformCode >> 8);
  out[1] = static_cast<unsigned char>(platformCode);
  out[2] = static_cast<unsigned char>(row.traceId >> 8);
  out[3] = static_cast<unsigned char>(row.traceId);
  Writer w{out + 4, out + cap};
  Composer c{body != nullptr ? body : kEmpty, len, w};
  for (int i = 0; i < row.stepCount; ++i) {
    if (!c.step(row.steps, i) || !w.ok) return 0;
  }
  return static_cast<std::size_t>(w.p - out);
}

extern const WtSignalIndex kWtSignalIndex = WtSignalIndex::of(kSignals, fitsLayout);  // constant: ready before any caller

}  // namespace Cavium
