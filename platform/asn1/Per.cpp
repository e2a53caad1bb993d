#include "platform/asn1/Per.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/asn1/Plan.h"

namespace asn1 {
namespace {

constexpr std::size_t k16K = 16384;
constexpr std::size_t k64K = 65536;
constexpr int kMaxDepth = 200;

// Number of bits needed for the values 0..range-1 (range >= 1).
unsigned bitsFor(std::uint64_t range) {
  std::uint64_t v = range - 1;
  return v == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(v));
}

// Number of octets of the non-negative binary integer v (at least 1).
unsigned octetsFor(std::uint64_t v) {
  unsigned n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

// Octets of the shortest two's-complement form of x (1 to 8).
unsigned signedOctetsFor(std::int64_t x) {
  unsigned n = 1;
  while (n < 8) {
    std::int64_t lo = -(static_cast<std::int64_t>(1) << (8 * n - 1));
    std::int64_t hi = (static_cast<std::int64_t>(1) << (8 * n - 1)) - 1;
    if (x >= lo && x <= hi) break;
    ++n;
  }
  return n;
}

// Bits per character and the permitted alphabet of the known-multiplier character strings.
struct CharSet {
  unsigned bits;  // unaligned width; the aligned variant rounds up to a power of two
  bool numeric;   // NumericString: characters are mapped to their index
  bool known;     // false: not a known-multiplier string, encoded as octets
};

CharSet charSet(const TypeDesc& d) {
  std::string_view n = d.aux ? d.aux : "";
  if (n == "NumericString") return {4, true, true};
  if (n == "PrintableString" || n == "VisibleString" || n == "IA5String") return {7, false, true};
  return {8, false, false};
}

bool charAllowed(const TypeDesc& d, std::uint8_t c) {
  std::string_view n = d.aux ? d.aux : "";
  if (n == "NumericString") return c == ' ' || (c >= '0' && c <= '9');
  if (n == "PrintableString") {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr(" '()+,-./:=?", c) != nullptr;
  }
  if (n == "VisibleString") return c >= 0x20 && c <= 0x7E;
  if (n == "IA5String") return c <= 0x7F;
  return true;
}

// The small steps every value takes (reading bits, the extension bit, a constrained number):
// inlined into their callers, as a call costs as much as the step.
#define ENB_ASN1_HOT __attribute__((always_inline)) inline
// The rarer kinds stay out of line, so that the per-value dispatch stays small.
#define ENB_ASN1_COLD __attribute__((noinline))

// Number of bits set (without the processor's instruction, which this build does not assume).
inline std::uint32_t bitCount(std::uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::uint32_t>((v * 0x0101010101010101ull) >> 56);
}

// The 8 bytes at p as a big-endian number.
inline std::uint64_t loadBig64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}

// ----------------------------------------------------------------------------------------
// Bits are written by OR-ing a big-endian word into a buffer kept zero past the write
// position, so a field of up to 57 bits costs one load and one store.
class BitWriter {
 public:
  void clear() {
    std::fill(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(std::min(buf_.size(), used() + 8)), 0);
    pos_ = 0;
  }
  __attribute__((always_inline)) void put(std::uint64_t v, unsigned n) {
    if (n == 0) return;
    if (__builtin_expect(n > 57, 0)) {
      putLong(v, n);
      return;
    }
    v &= (std::uint64_t{1} << n) - 1;
    if (__builtin_expect(pos_ / 8 + 8 > size_, 0)) grow(pos_ / 8 + 8);
    std::uint8_t* p = data_ + pos_ / 8;
    store(p, loadBig64(p) | (v << (64 - n - pos_ % 8)));
    pos_ += n;
  }
  // A field of n <= 56 bits (n may be 0) whose value v is below 2^n: one load and one store.
  __attribute__((always_inline)) void putField(std::uint64_t v, unsigned n) {
    if (__builtin_expect(pos_ / 8 + 8 > size_, 0)) grow(pos_ / 8 + 8);
    std::uint8_t* p = data_ + pos_ / 8;
    store(p, loadBig64(p) | ((v << (63 - n - pos_ % 8)) << 1));
    pos_ += n;
  }
  // The first nbits bits of p (MSB first).
  void putBits(const std::uint8_t* p, std::size_t nbits) {
    std::size_t whole = nbits / 8;
    if (pos_ % 8 == 0) {
      if (pos_ / 8 + whole + 8 > size_) grow(pos_ / 8 + whole + 8);
      if (whole) std::memcpy(data_ + pos_ / 8, p, whole);
      pos_ += whole * 8;
    } else {
      // not on an octet: seven octets per store while eight can be read
      std::size_t i = 0;
      for (; i + 8 <= whole; i += 7) put(loadBig64(p + i) >> 8, 56);
      for (; i < whole; ++i) put(p[i], 8);
    }
    if (nbits % 8) put(p[whole] >> (8 - nbits % 8), nbits % 8);
  }
  void align() { pos_ = (pos_ + 7) / 8 * 8; }
  std::size_t bits() const { return pos_; }
  std::size_t used() const { return (pos_ + 7) / 8; }
  const std::uint8_t* data() const { return data_; }

 private:
  // Fields of 58..64 bits, in two steps.
  __attribute__((noinline)) void putLong(std::uint64_t v, unsigned n) {
    put(v >> 32, n - 32);
    put(v & 0xFFFFFFFFu, 32);
  }
  static void store(std::uint8_t* p, std::uint64_t w) {
    w = __builtin_bswap64(w);
    std::memcpy(p, &w, 8);
  }
  void grow(std::size_t bytes) {
    buf_.resize(std::max(bytes, 2 * buf_.size() + 64), 0);
    data_ = buf_.data();
    size_ = buf_.size();
  }
  std::vector<std::uint8_t> buf_;  // zero past the write position
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
};

// Reads bits [begin, end) of a buffer of `size` bytes.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t size, std::size_t beginBit, std::size_t endBit)
      : p_(p),
        size_(size),
        pos_(beginBit),
        end_(endBit),
        wordsBelow_(size >= 8 ? (size - 7) * 8 : 0),
        fieldsBelow_(std::min(wordsBelow_, endBit >= 56 ? endBit - 56 : 0)) {}
  ENB_ASN1_HOT bool get(unsigned n, std::uint64_t& v) {
    if (n > 64 || end_ - pos_ < n) return false;
    if (n == 0) {
      v = 0;
      return true;
    }
    if (__builtin_expect(n <= 57, 1)) {
      v = (word() << (pos_ % 8)) >> (64 - n);
      pos_ += n;
      return true;
    }
    v = 0;
    while (n > 0) {
      unsigned room = 8 - pos_ % 8;
      unsigned take = std::min(room, n);
      std::uint8_t byte = p_[pos_ / 8];
      v = (v << take) | ((byte >> (room - take)) & ((1u << take) - 1));
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // The 8 octets from the one holding the read position, as a big-endian number.
  ENB_ASN1_HOT std::uint64_t word() const {
    if (__builtin_expect(pos_ < wordsBelow_, 1)) return loadBig64(p_ + pos_ / 8);
    // the last octets of the buffer, padded with zeros
    std::uint64_t w = 0;
    for (std::size_t i = pos_ / 8, shift = 56; i < size_; ++i, shift -= 8) w |= std::uint64_t{p_[i]} << shift;
    return w;
  }
  // A field of n <= 56 bits (n may be 0).
  ENB_ASN1_HOT bool getField(unsigned n, std::uint64_t& v) {
    if (__builtin_expect(pos_ < fieldsBelow_, 1)) {
      // away from the end: the field is there and a whole word can be loaded
      v = ((loadBig64(p_ + pos_ / 8) << (pos_ % 8)) >> 1) >> (63 - n);
      pos_ += n;
      return true;
    }
    if (end_ - pos_ < n) return false;
    v = ((word() << (pos_ % 8)) >> 1) >> (63 - n);
    pos_ += n;
    return true;
  }
  // Appends nbits bits, MSB first, to out, whose length in bits is outBitLen (out's last
  // partial octet is padded with zeros).
  bool getBits(std::size_t nbits, ByteSeq& out, std::size_t outBitLen) {
    if (end_ - pos_ < nbits) return false;
    if (outBitLen % 8 == 0) {
      std::size_t whole = nbits / 8;
      std::uint8_t* dst = out.grow(whole + (nbits % 8 ? 1 : 0));
      if (pos_ % 8 == 0) {
        if (whole) std::memcpy(dst, p_ + pos_ / 8, whole);
        pos_ += whole * 8;
      } else {
        // not on an octet: seven octets per read
        std::size_t i = 0;
        for (; i + 7 <= whole; i += 7) {
          std::uint64_t seven = 0;
          get(56, seven);
          for (int k = 0; k < 7; ++k) dst[i + k] = static_cast<std::uint8_t>(seven >> (48 - 8 * k));
        }
        for (; i < whole; ++i) {
          std::uint64_t byte = 0;
          get(8, byte);
          dst[i] = static_cast<std::uint8_t>(byte);
        }
      }
      if (nbits % 8) {
        std::uint64_t rest = 0;
        get(static_cast<unsigned>(nbits % 8), rest);
        dst[whole] = static_cast<std::uint8_t>(rest << (8 - nbits % 8));
      }
      return true;
    }
    for (std::size_t i = 0; i < nbits; ++i) {
      std::uint64_t b = 0;
      get(1, b);
      if (outBitLen % 8 == 0) out.push_back(0);
      if (b) out.back() |= static_cast<std::uint8_t>(0x80 >> (outBitLen % 8));
      ++outBitLen;
    }
    return true;
  }
  std::size_t remaining() const { return end_ - pos_; }
  std::size_t pos() const { return pos_; }
  bool octetAligned() const { return pos_ % 8 == 0; }
  void skip(std::size_t n) { pos_ += n; }
  void seek(std::size_t pos) { pos_ = pos; }
  const std::uint8_t* buffer() const { return p_; }
  std::size_t bufferSize() const { return size_; }

 private:
  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t pos_;
  std::size_t end_;
  std::size_t wordsBelow_;  // a whole word can be loaded at positions below this one
  std::size_t fieldsBelow_;  // below this position, also a field of up to 56 bits is there
};

// Where the codec is in the value: a chain of frames on the stack, one per component or list
// item, rendered as text only when something fails.
struct Step {
  const Step* up;
  const char* name;  // null for a list index
  std::size_t index;
};

std::string pathText(const Step* at) {
  std::vector<const Step*> steps;
  for (; at != nullptr; at = at->up) steps.push_back(at);
  std::string s;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const Step& st = **it;
    if (st.name == nullptr) {
      s += "[" + std::to_string(st.index) + "]";
      continue;
    }
    if (*st.name == 0) continue;
    if (!s.empty() && st.name[0] != '(') s += '.';
    s += st.name;
  }
  return s.empty() ? std::string("<top>") : s;
}

std::string describeRange(const TypeDesc& d) {
  char buf[64];
  if ((d.flags & kHasLb) && (d.flags & kHasUb)) {
    std::snprintf(buf, sizeof buf, "%lld..%lld", static_cast<long long>(d.lb), static_cast<long long>(d.ub));
  } else if (d.flags & kHasLb) {
    std::snprintf(buf, sizeof buf, "%lld..MAX", static_cast<long long>(d.lb));
  } else if (d.flags & kHasUb) {
    std::snprintf(buf, sizeof buf, "MIN..%lld", static_cast<long long>(d.ub));
  } else {
    std::snprintf(buf, sizeof buf, "unconstrained");
  }
  return buf;
}

// Whether this thread's encodes and decodes use the per-type plans (Plan.h); the generic walk
// of the descriptor rows gives the same results and is kept for the cases the plans leave out.
thread_local bool tPlansOn = true;

// What a planned step did: done, failed (error set), or left to the generic walk (nothing
// read or written).
enum class Outcome { Ok, Failed, Generic };

// ----------------------------------------------------------------------------------------
// Writers for complete encodings nested in others (extension additions, open types,
// contained values), one per nesting level, kept by the thread so that their buffers are
// reused from one message to the next.
class WriterPool {
 public:
  BitWriter& at(std::size_t level) {
    while (writers_.size() <= level) writers_.push_back(std::make_unique<BitWriter>());
    BitWriter& w = *writers_[level];
    w.clear();
    return w;
  }

 private:
  std::vector<std::unique_ptr<BitWriter>> writers_;
};
thread_local WriterPool tWriters;

class Encoder {
 public:
  Encoder(Variant v, BitWriter& out, std::size_t level, std::string& err)
      : w(out), aligned_(v == Variant::Aligned), level_(level), err_(err) {}

  BitWriter& w;

  bool value(const Value& v, int depth, const Step* at) {
    if (!v.valid()) return fail(at, "value of no type");
    if (!v.mistake.empty()) return fail(at, v.mistake);
    if (depth > kMaxDepth) return fail(at, "value nested too deeply");
    if (planned_) {
      Outcome done = planned(v, depth, at);
      if (done != Outcome::Generic) return done == Outcome::Ok;
    }
    const TypeDesc& d = v.desc();
    switch (d.kind) {
      case Kind::Integer: return integer(d, v.num, at);
      case Kind::Enumerated: return enumerated(d, v.num, at);
      case Kind::Boolean: w.put(v.num ? 1 : 0, 1); return true;
      case Kind::Null: return true;
      case Kind::BitString: return bitString(d, v, at);
      case Kind::OctetString: return octetString(d, v, depth, at);
      case Kind::CharString: return charString(d, v, at);
      case Kind::ObjectId: return openBytes(v.data.data(), v.data.size());
      case Kind::Sequence: return sequence(d, v, depth, at);
      case Kind::Choice: return choice(d, v, depth, at);
      case Kind::SequenceOf: return sequenceOf(d, v, depth, at);
      case Kind::OpenType: return openType(v, depth, at);
    }
    return fail(at, "unknown kind");
  }

  // A complete encoding of v (at least one octet) in the writer of the next nesting level;
  // valid until the next complete encoding at that level.
  bool complete(const Value& v, int depth, const Step* at, const BitWriter** out) {
    BitWriter& sub = tWriters.at(level_ + 1);
    Encoder enc(aligned_ ? Variant::Aligned : Variant::Unaligned, sub, level_ + 1, err_);
    if (!enc.value(v, depth, at) || !enc.finish(v, at)) return false;
    *out = &sub;
    return true;
  }

  // Sends the bits that followed v in the encoding it was decoded from, and makes the
  // encoding at least one octet.
  bool finish(const Value& v, const Step* at) {
    if (v.trailingBits > 0) {
      if (v.trailing.size() < (v.trailingBits + 7) / 8) return fail(at, "trailing bits shorter than their length");
      w.putBits(v.trailing.data(), v.trailingBits);
    }
    if (w.bits() == 0) w.put(0, 8);
    return true;
  }

 private:
  bool fail(const Step* at, const std::string& what) {
    if (err_.empty()) err_ = pathText(at) + ": " + what;
    return false;
  }

  void alignA() {
    if (aligned_) w.align();
  }

  ENB_ASN1_HOT void constrainedWhole(std::uint64_t off, std::uint64_t range) {
    if (range == 1) return;
    if (aligned_ && range == 0) {
      wholeRangeAligned(off);
      return;
    }
    if (!aligned_) {
      w.put(off, bitsFor(range));
    } else if (range <= 255) {
      w.put(off, bitsFor(range));
    } else if (range == 256) {
      w.align();
      w.put(off, 8);
    } else if (range <= k64K) {
      w.align();
      w.put(off, 16);
    } else {
      unsigned n = octetsFor(off);
      unsigned maxN = range == 0 ? 8 : octetsFor(range - 1);
      w.put(n - 1, bitsFor(maxN));
      w.align();
      w.put(off, 8 * n);
    }
  }

  // The whole 64 bits aligned (range 0 stands for 2^64 values, a range above 64K): the octet
  // count - 1 in 3 bits, then the octets.
  void wholeRangeAligned(std::uint64_t off) {
    const unsigned octetsOfOff = octetsFor(off);
    w.put(octetsOfOff - 1, 3);
    w.align();
    w.put(off, 8 * octetsOfOff);
  }

  // Unconstrained length (< 16K); the caller handles fragments.
  void shortLength(std::size_t n) {
    alignA();
    if (n < 128) {
      w.put(n, 8);
    } else {
      w.put(0x8000 | n, 16);
    }
  }

  void semiConstrained(std::uint64_t off) {
    unsigned n = octetsFor(off);
    shortLength(n);
    alignA();
    w.put(off, 8 * n);
  }

  void unconstrainedInt(std::int64_t x) {
    unsigned n = signedOctetsFor(x);
    shortLength(n);
    alignA();
    w.put(static_cast<std::uint64_t>(x), 8 * n);
  }

  void smallNumber(std::uint64_t n) {
    if (n <= 63) {
      w.put(n, 7);
    } else {
      w.put(1, 1);
      semiConstrained(n);
    }
  }

  // Length determinant of n items under the size bounds (lb, ub, hasUb), then emit(start, count)
  // for each part. Fragments above 16K when the length is not bounded below 64K.
  template <class Emit>
  bool withLength(std::size_t n, std::int64_t lb, std::int64_t ub, bool bounded, bool alignItems, Emit emit) {
    if (bounded && ub < static_cast<std::int64_t>(k64K)) {
      if (ub != lb) constrainedWhole(n - static_cast<std::uint64_t>(lb), static_cast<std::uint64_t>(ub - lb) + 1);
      if (alignItems && n > 0) alignA();
      return emit(0, n);
    }
    std::size_t done = 0;
    for (;;) {
      std::size_t rem = n - done;
      if (rem >= k16K) {
        std::size_t m = std::min<std::size_t>(4, rem / k16K);
        alignA();
        w.put(0xC0 | m, 8);
        if (!emit(done, m * k16K)) return false;
        done += m * k16K;
        continue;
      }
      shortLength(rem);
      return emit(done, rem);
    }
  }

  bool sizeOk(const TypeDesc& d, std::size_t n, bool* extended, const char* unit, const Step* at) {
    bool inRoot = (!(d.flags & kHasLb) || static_cast<std::int64_t>(n) >= d.lb) &&
                  (!(d.flags & kHasUb) || static_cast<std::int64_t>(n) <= d.ub);
    *extended = false;
    if (inRoot) return true;
    if (d.flags & kExtensible) {
      *extended = true;
      return true;
    }
    return fail(at, std::string("size ") + std::to_string(n) + " " + unit + " outside " + describeRange(d));
  }

  ENB_ASN1_HOT void extBit(const TypeDesc& d, bool extended) {
    if (d.flags & kExtensible) w.put(extended ? 1 : 0, 1);
  }

  bool integer(const TypeDesc& d, std::int64_t x, const Step* at) {
    bool hasLb = d.flags & kHasLb, hasUb = d.flags & kHasUb;
    bool inRoot = (!hasLb || x >= d.lb) && (!hasUb || x <= d.ub);
    if (d.flags & kExtensible) {
      w.put(inRoot ? 0 : 1, 1);
      if (!inRoot) {
        unconstrainedInt(x);
        return true;
      }
    } else if (!inRoot) {
      return fail(at, "value " + std::to_string(x) + " outside " + describeRange(d));
    }
    if (hasLb && hasUb) {
      constrainedWhole(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(d.lb),
                       static_cast<std::uint64_t>(d.ub) - static_cast<std::uint64_t>(d.lb) + 1);
    } else if (hasLb) {
      semiConstrained(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(d.lb));
    } else {
      unconstrainedInt(x);
    }
    return true;
  }

  bool enumerated(const TypeDesc& d, std::int64_t idx, const Step* at) {
    if (idx < 0 || (!(d.flags & kExtensible) && idx >= d.root)) {
      return fail(at, "enumeration index " + std::to_string(idx) + " outside the type");
    }
    if (d.flags & kExtensible) w.put(idx >= d.root ? 1 : 0, 1);
    if (idx < d.root) {
      constrainedWhole(static_cast<std::uint64_t>(idx), d.root);
    } else {
      smallNumber(static_cast<std::uint64_t>(idx - d.root));
    }
    return true;
  }

  bool bitString(const TypeDesc& d, const Value& v, const Step* at) {
    std::size_t n = v.bitLen;
    if (v.data.size() < (n + 7) / 8) return fail(at, "bit string shorter than its length");
    bool extended = false;
    if (!sizeOk(d, n, &extended, "bits", at)) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (n > 16) alignA();
      w.putBits(v.data.data(), n);
      return true;
    }
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    return withLength(n, lb, d.ub, bounded, true, [&](std::size_t start, std::size_t count) {
      if (start % 8 == 0) {
        w.putBits(v.data.data() + start / 8, count);
      } else {
        for (std::size_t i = start; i < start + count; ++i) w.put((v.data[i / 8] >> (7 - i % 8)) & 1u, 1);
      }
      return true;
    });
  }

  bool octets(const TypeDesc& d, const std::uint8_t* bytes, std::size_t n, const Step* at) {
    bool extended = false;
    if (!sizeOk(d, n, &extended, "octets", at)) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (n > 2) alignA();
      w.putBits(bytes, n * 8);
      return true;
    }
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    return withLength(n, lb, d.ub, bounded, true, [&](std::size_t start, std::size_t count) {
      w.putBits(bytes + start, count * 8);
      return true;
    });
  }

  bool octetString(const TypeDesc& d, const Value& v, int depth, const Step* at) {
    if (d.inner != kNoType && !v.kids.empty()) {
      const BitWriter* inner = nullptr;
      if (!complete(v.kids[0], depth + 1, at, &inner)) return false;
      return octets(d, inner->data(), inner->used(), at);
    }
    // pre-encoded contents of a contained type are a complete encoding: never empty
    if (d.inner != kNoType && v.data.empty()) {
      return fail(at, std::string("no contents for the contained ") + v.mod->type(d.inner).name);
    }
    return octets(d, v.data.data(), v.data.size(), at);
  }

  bool charString(const TypeDesc& d, const Value& v, const Step* at) {
    CharSet cs = charSet(d);
    for (std::uint8_t c : v.data) {
      if (!charAllowed(d, c)) return fail(at, "character not permitted in " + std::string(d.aux ? d.aux : "string"));
    }
    if (!cs.known) return octets(d, v.data.data(), v.data.size(), at);
    unsigned b = cs.bits;
    if (aligned_ && b == 7) b = 8;
    std::size_t n = v.data.size();
    bool extended = false;
    if (!sizeOk(d, n, &extended, "characters", at)) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    auto putChars = [&](std::size_t start, std::size_t count) {
      for (std::size_t i = start; i < start + count; ++i) {
        std::uint8_t c = v.data[i];
        w.put(cs.numeric ? (c == ' ' ? 0 : c - '0' + 1) : c, b);
      }
      return true;
    };
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (static_cast<std::uint64_t>(d.ub) * b > 16) alignA();
      return putChars(0, n);
    }
    bool alignItems = !(bounded && static_cast<std::uint64_t>(d.ub) * b <= 16);
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    return withLength(n, lb, d.ub, bounded, alignItems, putChars);
  }

  bool openBytes(const std::uint8_t* bytes, std::size_t n) {
    return withLength(n, 0, 0, false, true, [&](std::size_t start, std::size_t count) {
      w.putBits(bytes + start, count * 8);
      return true;
    });
  }

  bool openValue(const Value& v, int depth, const Step* at) {
    const BitWriter* inner = nullptr;
    if (!complete(v, depth, at, &inner)) return false;
    return openBytes(inner->data(), inner->used());
  }

  bool openType(const Value& v, int depth, const Step* at) {
    if (!v.kids.empty()) return openValue(v.kids[0], depth + 1, at);
    if (v.data.empty()) return fail(at, "open type with no contents");
    return openBytes(v.data.data(), v.data.size());
  }

  // The unknown addition kept for index i, or null.
  static const ByteSeq* unknownAddition(const Value& v, std::uint32_t i) {
    for (const auto& u : v.unknown) {
      if (u.first == i) return &u.second;
    }
    return nullptr;
  }

  bool sequence(const TypeDesc& d, const Value& v, int depth, const Step* at) {
    const Module& m = *v.mod;
    // present additions: known (kids with slot >= root) and unknown
    std::uint32_t lastAddition = 0;
    bool anyAddition = false;
    for (const Value& k : v.kids) {
      if (k.slot >= d.total) return fail(at, "component slot out of range");
      if (k.slot >= d.root) {
        anyAddition = true;
        lastAddition = std::max(lastAddition, k.slot - d.root + 1);
      }
    }
    for (const auto& u : v.unknown) {
      anyAddition = true;
      lastAddition = std::max(lastAddition, u.first + 1);
    }
    if (anyAddition && !(d.flags & kExtensible)) return fail(at, "extension addition in a type without extensions");
    // A sender may set the extension bit over a bitmap of absent additions only: a decoded
    // value sends that bit and bitmap again (extBits), so that it re-encodes to its own bits.
    const bool extended = anyAddition || v.extBits != 0;
    if (d.flags & kExtensible) w.put(extended ? 1 : 0, 1);
    // preamble: one bit per OPTIONAL/DEFAULT root component, written 57 at a time
    const Field* fields = &m.field(d, 0);
    std::size_t k = 0;
    std::uint64_t bitsOut = 0;
    unsigned pending = 0;
    for (std::uint32_t i = 0; i < d.root; ++i) {
      const Field& f = fields[i];
      bool present = k < v.kids.size() && v.kids[k].slot == i;
      k += present;
      if (f.flags & kOptional) {
        bitsOut = (bitsOut << 1) | (present ? 1u : 0u);
        if (++pending == 57) {
          w.put(bitsOut, pending);
          bitsOut = 0;
          pending = 0;
        }
      } else if (!present) {
        Step here{at, f.name, 0};
        return fail(&here, "mandatory component missing");
      }
    }
    w.put(bitsOut, pending);
    std::size_t firstAddition = 0;
    for (const Value& kid : v.kids) {
      if (kid.slot >= d.root) break;
      ++firstAddition;
      Step here{at, m.field(d, kid.slot).name, 0};
      if (!value(kid, depth + 1, &here)) return false;
    }
    if (!extended) return true;
    std::uint32_t count = std::max<std::uint32_t>(lastAddition, v.extBits ? v.extBits : d.total - d.root);
    // normally small length of the bitmap
    if (count <= 64) {
      w.put(count - 1, 7);
    } else {
      w.put(1, 1);
      shortLength(count);
    }
    // kids are ordered by slot: the known additions follow the root components
    auto knownAt = [&](std::size_t& next, std::uint32_t i) -> const Value* {
      if (next < v.kids.size() && v.kids[next].slot == d.root + i) return &v.kids[next++];
      return nullptr;
    };
    std::size_t next = firstAddition;
    for (std::uint32_t i = 0; i < count; ++i) {
      bool present = knownAt(next, i) != nullptr || (!v.unknown.empty() && unknownAddition(v, i) != nullptr);
      w.put(present ? 1 : 0, 1);
    }
    next = firstAddition;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (const Value* known = knownAt(next, i)) {
        Step here{at, m.field(d, d.root + i).name, 0};
        if (!openValue(*known, depth + 1, &here)) return false;
      } else if (const ByteSeq* raw = v.unknown.empty() ? nullptr : unknownAddition(v, i)) {
        if (!openBytes(raw->data(), raw->size())) return false;
      }
    }
    return true;
  }

  bool choice(const TypeDesc& d, const Value& v, int depth, const Step* at) {
    if (v.kids.empty() && v.data.empty()) return fail(at, "no alternative chosen");
    std::int64_t idx = v.num;
    if (idx < 0 || (idx >= d.root && !(d.flags & kExtensible))) return fail(at, "alternative index out of range");
    if (d.flags & kExtensible) w.put(idx >= d.root ? 1 : 0, 1);
    if (idx < d.root) {
      constrainedWhole(static_cast<std::uint64_t>(idx), d.root);
      if (v.kids.empty()) return fail(at, "alternative has no value");
      Step here{at, v.mod->field(d, static_cast<std::uint32_t>(idx)).name, 0};
      return value(v.kids[0], depth + 1, &here);
    }
    smallNumber(static_cast<std::uint64_t>(idx - d.root));
    if (!v.kids.empty()) {
      Step here{at, idx < d.total ? v.mod->field(d, static_cast<std::uint32_t>(idx)).name : "?", 0};
      return openValue(v.kids[0], depth + 1, &here);
    }
    return openBytes(v.data.data(), v.data.size());
  }

  bool sequenceOf(const TypeDesc& d, const Value& v, int depth, const Step* at) {
    std::size_t n = v.kids.size();
    bool extended = false;
    if (!sizeOk(d, n, &extended, "items", at)) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    return withLength(n, lb, d.ub, bounded, false, [&](std::size_t start, std::size_t count) {
      for (std::size_t i = start; i < start + count; ++i) {
        Step here{at, nullptr, i};
        if (!value(v.kids[i], depth + 1, &here)) return false;
      }
      return true;
    });
  }

  // ---- per-type plans ------------------------------------------------------------------
  // The plans of v's module (kept while the module stays the same).
  const Plan* plansFor(const Value& v) {
    if (v.mod != planMod_) {
      const Plans& p = plansOf(*v.mod);
      plans_ = p.types.data();
      fields_ = p.fields.data();
      planMod_ = v.mod;
    }
    return plans_;
  }

  // v by its type's plan; Generic (nothing written) when the plan does not cover this value.
  Outcome planned(const Value& v, int depth, const Step* at) {
    const Plan& p = plansFor(v)[v.type];
    switch (p.op) {
      case PlanOp::Leaf: return leaf(p, v) ? Outcome::Ok : Outcome::Generic;
      case PlanOp::Sequence: return plannedSequence(p, v, depth, at);
      case PlanOp::Choice: return plannedChoice(p, v, depth, at);
      case PlanOp::List: return plannedList(p, v, depth, at);
      default: return Outcome::Generic;
    }
  }

  // A leaf value in the root of its type, in one field; false (nothing written) otherwise.
  ENB_ASN1_HOT bool leaf(const Plan& p, const Value& v) {
    std::uint64_t off = static_cast<std::uint64_t>(v.num) - static_cast<std::uint64_t>(p.lb);
    if (off >= p.range || (aligned_ && !p.aligned)) return false;
    w.putField(off, p.bits);
    return true;
  }

  // A component, item or alternative at depth+1: a leaf in one field when it is an ordinary
  // one, else through value().
  ENB_ASN1_HOT bool part(const Value& kid, int depth, const Step* at, const char* name, std::size_t index) {
    if (kid.mod == planMod_ && kid.type != kNoType && kid.mistake.empty() && depth < kMaxDepth) {
      const Plan& p = plans_[kid.type];
      if (p.op == PlanOp::Leaf && leaf(p, kid)) return true;
    }
    Step here{at, name, index};
    return value(kid, depth + 1, &here);
  }

  Outcome plannedSequence(const Plan& p, const Value& v, int depth, const Step* at) {
    if (!v.unknown.empty() || v.extBits != 0) return Outcome::Generic;
    const PlanField* fields = fields_ + p.fields;
    // presence bits of the optional components; anything unusual (an addition, components out
    // of order, a missing mandatory one) goes the generic way, which also names the mistake
    std::uint64_t present = 0;
    std::uint32_t mandatory = 0;
    std::int64_t last = -1;
    for (const Value& kid : v.kids) {
      if (kid.slot >= p.root || static_cast<std::int64_t>(kid.slot) <= last) return Outcome::Generic;
      last = kid.slot;
      const PlanField& f = fields[kid.slot];
      if (f.optBit == kMandatory) {
        ++mandatory;
      } else {
        present |= std::uint64_t{1} << (p.optional - 1 - f.optBit);
      }
    }
    if (mandatory != p.mandatory) return Outcome::Generic;
    w.putField(present, p.bits);  // the extension bit, when there is one, is 0 on top
    for (const Value& kid : v.kids) {
      if (!part(kid, depth, at, fields[kid.slot].name, 0)) return Outcome::Failed;
    }
    return Outcome::Ok;
  }

  Outcome plannedChoice(const Plan& p, const Value& v, int depth, const Step* at) {
    if (v.kids.empty() || v.num < 0 || static_cast<std::uint64_t>(v.num) >= p.range || (aligned_ && !p.aligned)) {
      return Outcome::Generic;
    }
    w.putField(static_cast<std::uint64_t>(v.num), p.bits);
    const char* name = fields_[p.fields + static_cast<std::size_t>(v.num)].name;
    return part(v.kids[0], depth, at, name, 0) ? Outcome::Ok : Outcome::Failed;
  }

  Outcome plannedList(const Plan& p, const Value& v, int depth, const Step* at) {
    std::uint64_t off = v.kids.size() - static_cast<std::uint64_t>(p.lb);
    if (off >= p.range || (aligned_ && !p.aligned)) return Outcome::Generic;
    w.putField(off, p.bits);
    for (std::size_t i = 0; i < v.kids.size(); ++i) {
      if (!part(v.kids[i], depth, at, nullptr, i)) return Outcome::Failed;
    }
    return Outcome::Ok;
  }

  bool aligned_;
  std::size_t level_;
  std::string& err_;
  const bool planned_ = tPlansOn;  // false: this thread walks the rows only
  const Module* planMod_ = nullptr;
  const Plan* plans_ = nullptr;
  const PlanField* fields_ = nullptr;
};

// ----------------------------------------------------------------------------------------
// Decodes into the arena of the message root: every node, list and string of the tree is
// carved out of it.
class Decoder {
 public:
  // `fresh` is an empty node in the message's arena: new nodes start as a copy of its bytes.
  // `plans`: the module's, or null to walk the rows only.
  Decoder(const Module& m, Variant v, const BitReader& r, std::string& err, std::size_t budget, const Value& fresh,
          const Plans* plans)
      : m_(m),
        variant_(v),
        aligned_(v == Variant::Aligned),
        r_(r),
        begin_(r.pos()),
        err_(err),
        budget_(budget),
        fresh_(fresh),
        all_(plans),
        plans_(plans ? plans->types.data() : nullptr),
        fields_(plans ? plans->fields.data() : nullptr) {}

  bool value(std::uint32_t t, Value& out, int depth, const Step* at) {
    if (depth > kMaxDepth) return fail(at, "nesting too deep");
    if (budget_ == 0) return fail(at, "value too large");
    --budget_;
    out.mod = &m_;
    out.type = t;
    if (plans_ != nullptr) {
      Outcome done = planned(t, out, depth, at);
      if (done != Outcome::Generic) return done == Outcome::Ok;
    }
    const TypeDesc& d = m_.type(t);
    switch (d.kind) {
      case Kind::Integer: return integer(d, out.num, at);
      case Kind::Enumerated: return enumerated(d, out.num, at);
      case Kind::Boolean: {
        std::uint64_t b = 0;
        if (!r_.get(1, b)) return truncated(at);
        out.num = static_cast<std::int64_t>(b);
        return true;
      }
      case Kind::Null: return true;
      case Kind::BitString: return bitString(d, out, at);
      case Kind::OctetString: return octetString(d, out, depth, at);
      case Kind::CharString: return charString(d, out, at);
      case Kind::ObjectId: return openBytes(out.data, at);
      case Kind::Sequence: return sequence(d, out, depth, at);
      case Kind::Choice: return choice(d, out, depth, at);
      case Kind::SequenceOf: return sequenceOf(d, out, depth, at);
      case Kind::OpenType: return openType(d, out, depth, nullptr, at);
    }
    return fail(at, "unknown kind");
  }

  // Keeps what follows the value in its complete encoding unless it is only the zero
  // padding of the last octet, or the one zero octet that is the encoding of a value of no bits.
  bool keepTrailing(Value& out, const Step* at) {
    std::size_t rem = r_.remaining();
    if (rem == 0) return true;
    if (rem > 0xFFFFFFFFu) return fail(at, "input too long");
    if (rem < 8 || (rem == 8 && r_.pos() == begin_)) {
      // the usual case: the zero padding of the last octet, read without keeping it
      BitReader padding = r_;
      std::uint64_t bits = 0;
      if (padding.get(static_cast<unsigned>(rem), bits) && bits == 0) {
        r_ = padding;
        return true;
      }
    }
    out.trailing.clear();
    if (!r_.getBits(rem, out.trailing, 0)) return truncated(at);
    bool zero = std::all_of(out.trailing.begin(), out.trailing.end(), [](std::uint8_t b) { return b == 0; });
    if (rem < 8 && zero) {
      out.trailing.clear();
      return true;
    }
    out.trailingBits = static_cast<std::uint32_t>(rem);
    return true;
  }

 private:
  // Decodes a complete encoding of type t from bits [begin, end) of buffer p (a contained
  // value, an open type or an extension addition).
  bool complete(std::uint32_t t, const std::uint8_t* p, std::size_t size, std::size_t begin, std::size_t end,
                Value& out, int depth, const Step* at) {
    Decoder sub(m_, variant_, BitReader(p, size, begin, end), err_, budget_, fresh_, all_);
    bool ok = sub.value(t, out, depth, at) && sub.keepTrailing(out, at);
    budget_ = sub.budget_;  // the nested encoding's values count in the message's budget
    return ok;
  }

  // Reads the length of an open field (a complete encoding, so at least one octet; errors
  // there are reported at `at`) and decodes its contents as type t (errors at `inside`).
  // Contents in fragments are gathered first.
  bool openAs(std::uint32_t t, Value& out, int depth, const Step* at, const Step* inside) {
    std::size_t n = 0;
    bool frag = false;
    if (!shortLength(n, frag, at)) return false;
    if (!frag) {
      if (n > r_.remaining() / 8) return truncated(at);
      if (n == 0) return fail(at, "empty open type");
      std::size_t begin = r_.pos();
      r_.skip(n * 8);
      return complete(t, r_.buffer(), r_.bufferSize(), begin, begin + n * 8, out, depth, inside);
    }
    ByteSeq gathered;
    if (n > r_.remaining() / 8 || !r_.getBits(n * 8, gathered, 0)) return truncated(at);
    if (!restOfFragments(gathered, at)) return false;
    return complete(t, gathered.data(), gathered.size(), 0, gathered.size() * 8, out, depth, inside);
  }

  bool restOfFragments(ByteSeq& data, const Step* at) {
    for (;;) {
      std::size_t n = 0;
      bool frag = false;
      if (!shortLength(n, frag, at)) return false;
      if (n > r_.remaining() / 8) return truncated(at);
      if (!r_.getBits(n * 8, data, data.size() * 8)) return truncated(at);
      if (!frag) return true;
    }
  }

  // The open type of a table-constrained component, selected by the key sibling's value.
  bool openType(const TypeDesc& d, Value& out, int depth, const Value* parent, const Step* at) {
    if (!openContents(out.data, at)) return false;
    if (parent == nullptr || d.aux == nullptr || d.total == 0) return true;
    const Value* key = parent->find(d.aux);
    if (key == nullptr) return true;
    for (std::uint32_t i = 0; i < d.total; ++i) {
      const OpenEntry& e = m_.entries[d.first + i];
      if (e.key == key->num) {
        out.kids.reserve(1);
        Value& inner = out.kids.emplace_back();
        return complete(e.type, out.data.data(), out.data.size(), 0, out.data.size() * 8, inner, depth + 1, at);
      }
    }
    return true;
  }

  bool fail(const Step* at, const std::string& what) {
    if (err_.empty()) err_ = pathText(at) + ": " + what;
    return false;
  }
  bool truncated(const Step* at) { return fail(at, "input ends early"); }
  // A value has one encoding here: forms the encoder would not write are refused, so that a
  // decoded value re-encodes to the bits it came from (a relayed container stays the peer's).
  bool notShortest(const Step* at) { return fail(at, "length or number not in its shortest form"); }
  bool rootSentAsExtension(const Step* at) { return fail(at, "value of the root range sent as an extension"); }
  // After a fragment of fewer than four blocks the next length must be the last part's.
  bool lastPartFollows(const Step* at) {
    std::uint64_t next = 0;
    BitReader peek = r_;
    if (aligned_ && !peek.octetAligned()) peek.skip(8 - peek.pos() % 8);
    if (!peek.get(8, next)) return truncated(at);
    return (next & 0xC0) != 0xC0 || notShortest(at);
  }

  // Aligned PER pads to the octet with zero bits. Other padding is refused: it would not
  // come back from a re-encoding, so a relayed value would not be the bits the peer sent.
  bool alignA(const Step* at) {
    if (!aligned_ || r_.octetAligned()) return true;
    std::uint64_t padding = 0;
    if (!r_.get(static_cast<unsigned>(8 - r_.pos() % 8), padding)) return truncated(at);
    if (padding != 0) return fail(at, "padding bits are not zero");
    return true;
  }

  ENB_ASN1_HOT bool bits(unsigned n, std::uint64_t& v, const Step* at) {
    if (!r_.get(n, v)) return truncated(at);
    return true;
  }

  ENB_ASN1_HOT bool constrainedWhole(std::uint64_t range, std::uint64_t& off, const Step* at) {
    off = 0;
    if (range == 1) return true;
    if (aligned_ && range == 0) return wholeRangeAligned(off, at);
    if (!aligned_ || range <= 255) {
      if (!bits(bitsFor(range), off, at)) return false;
    } else if (range == 256) {
      if (!alignA(at) || !bits(8, off, at)) return false;
    } else if (range <= k64K) {
      if (!alignA(at) || !bits(16, off, at)) return false;
    } else {
      std::uint64_t n = 0;
      unsigned maxN = range == 0 ? 8 : octetsFor(range - 1);
      if (!bits(bitsFor(maxN), n, at)) return false;
      if (n + 1 > 8) return fail(at, "integer too long");
      if (!alignA(at) || !bits(static_cast<unsigned>(8 * (n + 1)), off, at)) return false;
      if (n + 1 != octetsFor(off)) return notShortest(at);
    }
    if (range != 0 && off >= range) return fail(at, "value outside its range");
    return true;
  }

  // The whole 64 bits aligned, as the encoder writes them (the octets in their shortest form).
  bool wholeRangeAligned(std::uint64_t& off, const Step* at) {
    std::uint64_t octetsLess1 = 0;
    if (!bits(3, octetsLess1, at) || !alignA(at) || !bits(static_cast<unsigned>(8 * (octetsLess1 + 1)), off, at)) {
      return false;
    }
    return octetsLess1 + 1 == octetsFor(off) || notShortest(at);
  }

  // Unconstrained length: n, and whether it is a fragment (more parts follow).
  bool shortLength(std::size_t& n, bool& fragment, const Step* at) {
    std::uint64_t b = 0;
    fragment = false;
    if (!alignA(at) || !bits(8, b, at)) return false;
    if ((b & 0x80) == 0) {
      n = b;
    } else if ((b & 0xC0) == 0x80) {
      std::uint64_t b2 = 0;
      if (!bits(8, b2, at)) return false;
      n = ((b & 0x3F) << 8) | b2;
      if (n < 128) return notShortest(at);
    } else {
      std::uint64_t m = b & 0x3F;
      if (m < 1 || m > 4) return fail(at, "bad length fragment");
      n = m * k16K;
      fragment = true;
    }
    return true;
  }

  bool semiConstrained(std::uint64_t& off, const Step* at) {
    std::size_t n = 0;
    bool frag = false;
    if (!shortLength(n, frag, at)) return false;
    if (frag || n == 0 || n > 8) return fail(at, "integer length not supported");
    if (!alignA(at) || !bits(static_cast<unsigned>(8 * n), off, at)) return false;
    return n == octetsFor(off) || notShortest(at);
  }

  bool unconstrainedInt(std::int64_t& x, const Step* at) {
    std::size_t n = 0;
    bool frag = false;
    if (!shortLength(n, frag, at)) return false;
    if (frag || n == 0 || n > 8) return fail(at, "integer length not supported");
    std::uint64_t raw = 0;
    if (!alignA(at) || !bits(static_cast<unsigned>(8 * n), raw, at)) return false;
    if (n < 8 && (raw >> (8 * n - 1)) & 1u) raw |= ~static_cast<std::uint64_t>(0) << (8 * n);
    x = static_cast<std::int64_t>(raw);
    return n == signedOctetsFor(x) || notShortest(at);
  }

  bool smallNumber(std::uint64_t& n, const Step* at) {
    std::uint64_t b = 0;
    if (!bits(1, b, at)) return false;
    if (b == 0) return bits(6, n, at);
    if (!semiConstrained(n, at)) return false;
    return n > 63 || notShortest(at);
  }

  // Reads a length under (lb, ub, bounded) and calls take(count) per part; checks the total.
  template <class Take>
  bool withLength(const TypeDesc& d, bool extended, bool alignItems, const char* unit, const Step* at, Take take) {
    bool bounded = !extended && (d.flags & kHasUb);
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    std::size_t total = 0;
    if (bounded && d.ub < static_cast<std::int64_t>(k64K)) {
      std::uint64_t off = 0;
      if (d.ub != lb && !constrainedWhole(static_cast<std::uint64_t>(d.ub - lb) + 1, off, at)) return false;
      total = static_cast<std::size_t>(lb) + off;
      if (alignItems && total > 0 && !alignA(at)) return false;
      if (!take(total)) return false;
    } else {
      for (;;) {
        std::size_t n = 0;
        bool frag = false;
        if (!shortLength(n, frag, at)) return false;
        if (!take(n)) return false;
        total += n;
        if (!frag) break;
        // a fragment of fewer than four 16K blocks is followed by the last part only
        if (n < 4 * k16K && !lastPartFollows(at)) return false;
      }
    }
    if (extended) {
      bool inRoot = (!(d.flags & kHasLb) || static_cast<std::int64_t>(total) >= d.lb) &&
                    (!(d.flags & kHasUb) || static_cast<std::int64_t>(total) <= d.ub);
      if (inRoot) return rootSentAsExtension(at);
    } else {
      if (((d.flags & kHasLb) && static_cast<std::int64_t>(total) < d.lb) ||
          ((d.flags & kHasUb) && static_cast<std::int64_t>(total) > d.ub)) {
        return fail(at, std::string("size ") + std::to_string(total) + " " + unit + " outside " + describeRange(d));
      }
    }
    return true;
  }

  ENB_ASN1_HOT bool extBit(const TypeDesc& d, bool& extended, const Step* at) {
    extended = false;
    if (!(d.flags & kExtensible)) return true;
    std::uint64_t b = 0;
    if (!bits(1, b, at)) return false;
    extended = b != 0;
    return true;
  }

  bool integer(const TypeDesc& d, std::int64_t& x, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    bool hasLb = d.flags & kHasLb, hasUb = d.flags & kHasUb;
    if (extended) {
      if (!unconstrainedInt(x, at)) return false;
      bool inRoot = (!hasLb || x >= d.lb) && (!hasUb || x <= d.ub);
      return !inRoot || rootSentAsExtension(at);
    }
    if (hasLb && hasUb) {
      std::uint64_t off = 0;
      if (!constrainedWhole(static_cast<std::uint64_t>(d.ub) - static_cast<std::uint64_t>(d.lb) + 1, off, at)) {
        return false;
      }
      x = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.lb) + off);
      return true;
    }
    if (hasLb) {
      std::uint64_t off = 0;
      if (!semiConstrained(off, at)) return false;
      x = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.lb) + off);
      return true;
    }
    return unconstrainedInt(x, at);
  }

  bool enumerated(const TypeDesc& d, std::int64_t& idx, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    std::uint64_t n = 0;
    if (extended) {
      if (!smallNumber(n, at)) return false;
      if (n > 0xFFFF) return fail(at, "enumeration index out of range");
      idx = static_cast<std::int64_t>(d.root + n);
      return true;
    }
    if (!constrainedWhole(d.root, n, at)) return false;
    idx = static_cast<std::int64_t>(n);
    return true;
  }

  ENB_ASN1_COLD bool bitString(const TypeDesc& d, Value& out, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    if (!extended && (d.flags & kHasUb) && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (d.ub > 16 && !alignA(at)) return false;
      if (!r_.getBits(static_cast<std::size_t>(d.ub), out.data, 0)) return truncated(at);
      out.bitLen = static_cast<std::uint32_t>(d.ub);
      return true;
    }
    return withLength(d, extended, true, "bits", at, [&](std::size_t n) {
      if (n > r_.remaining()) return truncated(at);
      if (!r_.getBits(n, out.data, out.bitLen)) return truncated(at);
      out.bitLen += static_cast<std::uint32_t>(n);
      return true;
    });
  }

  bool octets(const TypeDesc& d, ByteSeq& data, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    if (!extended && (d.flags & kHasUb) && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (d.ub > 2 && !alignA(at)) return false;
      if (!r_.getBits(static_cast<std::size_t>(d.ub) * 8, data, 0)) return truncated(at);
      return true;
    }
    return withLength(d, extended, true, "octets", at, [&](std::size_t n) {
      if (n > r_.remaining() / 8) return truncated(at);
      if (!r_.getBits(n * 8, data, data.size() * 8)) return truncated(at);
      return true;
    });
  }

  ENB_ASN1_COLD bool octetString(const TypeDesc& d, Value& out, int depth, const Step* at) {
    if (!octets(d, out.data, at)) return false;
    if (d.inner == kNoType) return true;
    out.kids.reserve(1);
    Value& inner = out.kids.emplace_back();
    Step here{at, "(contained)", 0};
    return complete(d.inner, out.data.data(), out.data.size(), 0, out.data.size() * 8, inner, depth + 1, &here);
  }

  ENB_ASN1_COLD bool charString(const TypeDesc& d, Value& out, const Step* at) {
    CharSet cs = charSet(d);
    if (!cs.known) return octets(d, out.data, at);
    unsigned b = cs.bits;
    if (aligned_ && b == 7) b = 8;
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    auto takeChars = [&](std::size_t n) {
      if (n > r_.remaining() / b) return truncated(at);
      out.data.reserve(out.data.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t c = 0;
        if (!bits(b, c, at)) return false;
        std::uint8_t ch = cs.numeric ? static_cast<std::uint8_t>(c == 0 ? ' ' : c - 1 + '0') : static_cast<std::uint8_t>(c);
        if (c > (cs.numeric ? 10u : 127u) || !charAllowed(d, ch)) return fail(at, "character not permitted");
        out.data.push_back(ch);
      }
      return true;
    };
    bool bounded = !extended && (d.flags & kHasUb);
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (static_cast<std::uint64_t>(d.ub) * b > 16 && !alignA(at)) return false;
      return takeChars(static_cast<std::size_t>(d.ub));
    }
    bool alignItems = !(bounded && static_cast<std::uint64_t>(d.ub) * b <= 16);
    return withLength(d, extended, alignItems, "characters", at, takeChars);
  }

  // The contents of an open type or extension addition: a complete encoding, so at least
  // one octet.
  bool openContents(ByteSeq& data, const Step* at) {
    if (!openBytes(data, at)) return false;
    return !data.empty() || fail(at, "empty open type");
  }

  bool openBytes(ByteSeq& data, const Step* at) {
    static const TypeDesc kAny{"", Kind::OctetString, 0, 0, 0, 0, 0, 0, kNoType, nullptr};
    return withLength(kAny, false, true, "octets", at, [&](std::size_t n) {
      if (n > r_.remaining() / 8) return truncated(at);
      return r_.getBits(n * 8, data, data.size() * 8) || truncated(at);
    });
  }

  // The extension bitmap of a SEQUENCE: its length, and the number of additions it marks
  // present.
  bool additionBitmap(std::uint64_t& additions, const Step* at) {
    std::uint64_t b = 0;
    if (!bits(1, b, at)) return false;
    if (b == 0) {
      if (!bits(6, additions, at)) return false;
      ++additions;
      return true;
    }
    std::size_t n = 0;
    bool frag = false;
    if (!shortLength(n, frag, at)) return false;
    if (frag || n == 0) return fail(at, "bad extension bitmap length");
    if (n <= 64) return notShortest(at);
    additions = n;
    return true;
  }

  bool sequence(const TypeDesc& d, Value& out, int depth, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    // the preamble: one presence bit per optional root component, read in one go
    const Field* fields = &m_.field(d, 0);
    std::uint32_t optional = 0;
    for (std::uint32_t i = 0; i < d.root; ++i) optional += fields[i].flags & kOptional;
    Preamble pre;
    if (!pre.read(*this, optional, at)) return false;
    out.kids.reserve(d.root - optional + pre.ones);
    for (std::uint32_t i = 0; i < d.root; ++i) {
      const Field& f = fields[i];
      if ((f.flags & kOptional) && !pre.next()) continue;
      Step here{at, f.name, 0};
      Value& kid = out.kids.emplace_back();
      kid.slot = i;
      const TypeDesc& fd = m_.type(f.type);
      if (fd.kind == Kind::OpenType) {
        kid.mod = &m_;
        kid.type = f.type;
        if (!openType(fd, kid, depth + 1, &out, &here)) return false;
      } else if (!value(f.type, kid, depth + 1, &here)) {
        return false;
      }
    }
    if (!extended) return true;
    return additions(d, out, depth, at);
  }

  // Presence bits of a SEQUENCE's optional components, taken in order.
  struct Preamble {
    std::uint64_t word = 0;    // the bits not yet taken, first at the top
    std::uint32_t inWord = 0;  // bits left in word
    std::uint32_t ones = 0;    // bits set in the whole preamble
    BitReader rest{nullptr, 0, 0, 0};  // bits beyond the first 57
    std::uint32_t restCount = 0;

    bool read(Decoder& dec, std::uint32_t n, const Step* at) {
      std::uint32_t first = std::min<std::uint32_t>(n, 57);
      std::uint64_t v = 0;
      if (!dec.bits(first, v, at)) return false;
      word = first ? v << (64 - first) : 0;
      inWord = first;
      ones = bitCount(v);
      restCount = n - first;
      if (restCount == 0) return true;
      if (dec.r_.remaining() < restCount) return dec.truncated(at);
      rest = dec.r_;
      BitReader count = dec.r_;
      for (std::uint32_t i = 0; i < restCount; ++i) {
        std::uint64_t b = 0;
        count.get(1, b);
        ones += static_cast<std::uint32_t>(b);
      }
      dec.r_.skip(restCount);
      return true;
    }
    bool next() {
      if (inWord > 0) {
        bool b = (word >> 63) != 0;
        word <<= 1;
        --inWord;
        return b;
      }
      std::uint64_t b = 0;
      rest.get(1, b);
      return b != 0;
    }
  };

  ENB_ASN1_COLD bool additions(const TypeDesc& d, Value& out, int depth, const Step* at) {
    std::uint64_t count = 0;
    if (!additionBitmap(count, at)) return false;
    if (count > r_.remaining()) return truncated(at);
    // the bitmap is read again from its start while the contents are read
    BitReader bitmap = r_;
    r_.skip(static_cast<std::size_t>(count));
    out.extBits = static_cast<std::uint32_t>(count);
    std::uint32_t known = d.total - d.root;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t b = 0;
      bitmap.get(1, b);
      if (b == 0) continue;
      if (i >= known) {
        auto& u = out.unknown.emplace_back();
        u.first = i;
        if (!openContents(u.second, at)) return false;
        continue;
      }
      const Field& f = m_.field(d, d.root + i);
      Step here{at, f.name, 0};
      Value& kid = out.kids.emplace_back();
      if (!openAs(f.type, kid, depth + 1, at, &here)) return false;
      kid.slot = d.root + i;
    }
    return true;
  }

  bool choice(const TypeDesc& d, Value& out, int depth, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    std::uint64_t idx = 0;
    if (!extended) {
      if (!constrainedWhole(d.root, idx, at)) return false;
      out.num = static_cast<std::int64_t>(idx);
      const Field& f = m_.field(d, static_cast<std::uint32_t>(idx));
      Step here{at, f.name, 0};
      out.kids.reserve(1);
      Value& kid = out.kids.emplace_back();
      kid.slot = static_cast<std::uint32_t>(idx);
      return value(f.type, kid, depth + 1, &here);
    }
    if (!smallNumber(idx, at)) return false;
    idx += d.root;
    if (idx > 0xFFFF) return fail(at, "alternative index out of range");
    out.num = static_cast<std::int64_t>(idx);
    if (idx >= d.total) return openContents(out.data, at);
    const Field& f = m_.field(d, static_cast<std::uint32_t>(idx));
    Step here{at, f.name, 0};
    out.kids.reserve(1);
    Value& kid = out.kids.emplace_back();
    if (!openAs(f.type, kid, depth + 1, at, &here)) return false;
    kid.slot = static_cast<std::uint32_t>(idx);
    return true;
  }

  bool sequenceOf(const TypeDesc& d, Value& out, int depth, const Step* at) {
    bool extended = false;
    if (!extBit(d, extended, at)) return false;
    return withLength(d, extended, false, "items", at, [&](std::size_t n) {
      if (n > budget_) return fail(at, "list too long");
      out.kids.reserve(out.kids.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t index = out.kids.size();
        Step here{at, nullptr, index};
        Value& kid = out.kids.emplace_back();
        kid.slot = static_cast<std::uint32_t>(index);
        if (!value(d.inner, kid, depth + 1, &here)) return false;
      }
      return true;
    });
  }

  // ---- per-type plans ------------------------------------------------------------------
  // out (of type t, counted in the budget) by its type's plan; Generic (nothing read) when
  // the plan does not cover what the input holds.
  Outcome planned(std::uint32_t t, Value& out, int depth, const Step* at) {
    const Plan& p = plans_[t];
    switch (p.op) {
      case PlanOp::Leaf: return leaf(p, out) ? Outcome::Ok : Outcome::Generic;
      case PlanOp::Sequence: return plannedSequence(p, t, out, depth, at);
      case PlanOp::Choice: return plannedChoice(p, out, depth, at);
      case PlanOp::List: return plannedList(p, out, depth, at);
      default: return Outcome::Generic;
    }
  }

  // A leaf value in the root of its type, from one field; false (nothing read) otherwise.
  ENB_ASN1_HOT bool leaf(const Plan& p, Value& out) {
    if (aligned_ && !p.aligned) return false;
    std::size_t start = r_.pos();
    std::uint64_t v = 0;
    if (!r_.getField(p.bits, v)) return false;
    if (v >= p.range) {
      r_.seek(start);
      return false;
    }
    out.num = static_cast<std::int64_t>(static_cast<std::uint64_t>(p.lb) + v);
    return true;
  }

  // A component, item or alternative of type t at depth+1: a leaf from one field when it is
  // an ordinary one, else through value().
  ENB_ASN1_HOT bool part(std::uint32_t t, Value& kid, int depth, const Step* at, const char* name, std::size_t index) {
    if (depth < kMaxDepth && budget_ != 0) {
      const Plan& p = plans_[t];
      if (p.op == PlanOp::Leaf) {
        if (leaf(p, kid)) {
          --budget_;
          kid.mod = &m_;
          kid.type = t;
          return true;
        }
      } else if (p.op != PlanOp::Generic && p.op != PlanOp::Open) {
        // what value() does first, without the call
        --budget_;
        kid.mod = &m_;
        kid.type = t;
        if (p.flat && depth + 1 < kMaxDepth && flatSequence(p, kid)) return true;
        Step here{at, name, index};
        Outcome done = planned(t, kid, depth + 1, &here);
        if (done != Outcome::Generic) return done == Outcome::Ok;
        ++budget_;
        return value(t, kid, depth + 1, &here);
      }
    }
    Step here{at, name, index};
    return value(t, kid, depth + 1, &here);
  }

  // The one field of a Sequence plan, taken apart.
  struct Opening {
    bool extended;          // extension additions follow
    std::uint64_t present;  // presence bits of the optional components, the first on top
    std::size_t count;      // root components in the value
  };
  ENB_ASN1_HOT bool opening(const Plan& p, Opening& o) {
    std::uint64_t v = 0;
    if (!r_.getField(p.bits, v)) return false;
    o.extended = p.bits > p.optional && ((v >> p.optional) & 1u) != 0;
    o.present = p.optional ? v << (64 - p.optional) : 0;
    o.count = p.mandatory + bitCount(o.present);
    return true;
  }

  Outcome plannedSequence(const Plan& p, std::uint32_t t, Value& out, int depth, const Step* at) {
    Opening o;
    if (!opening(p, o)) return Outcome::Generic;
    const bool extended = o.extended;
    std::uint64_t present = o.present;
    out.kids.reserveMore(o.count);
    const PlanField* fields = fields_ + p.fields;
    for (std::uint32_t i = 0; i < p.root; ++i) {
      const PlanField& f = fields[i];
      if (!inValue(f, present)) continue;
      Value& kid = newKid(out);
      kid.slot = i;
      if (f.op != PlanOp::Open) {
        if (!part(f.type, kid, depth, at, f.name, 0)) return Outcome::Failed;
        continue;
      }
      Step here{at, f.name, 0};
      kid.mod = &m_;
      kid.type = f.type;
      if (!openType(m_.type(f.type), kid, depth + 1, &out, &here)) return Outcome::Failed;
    }
    if (!extended) return Outcome::Ok;
    return additions(m_.type(t), out, depth, at) ? Outcome::Ok : Outcome::Failed;
  }

  // Whether root component f of a Sequence plan is in the value: a mandatory one always, an
  // optional one when its presence bit (the next one, on top of `present`) is set.
  ENB_ASN1_HOT static bool inValue(const PlanField& f, std::uint64_t& present) {
    if (f.optBit == kMandatory) return true;
    bool here = (present >> 63) != 0;
    present <<= 1;
    return here;
  }

  // A SEQUENCE of leaves (its plan is flat) read here, without a call or a path frame: true
  // when the whole value was in the root and the budget, else false with nothing read (the
  // components appended meanwhile are dropped) so that the caller takes the full path, which
  // also reads extension additions and writes the error texts.
  ENB_ASN1_HOT bool flatSequence(const Plan& p, Value& out) {
    const std::size_t start = r_.pos();
    Opening o;
    if (!opening(p, o)) return false;
    if (o.extended || o.count > budget_) {
      r_.seek(start);
      return false;
    }
    out.kids.reserveMore(o.count);
    for (std::uint32_t i = 0; i < p.root; ++i) {
      const PlanField& f = fields_[p.fields + i];
      if (!inValue(f, o.present)) continue;
      Value& kid = newKid(out);
      kid.slot = i;
      if (!leaf(plans_[f.type], kid)) {
        out.kids.clear();
        r_.seek(start);
        return false;
      }
      kid.mod = &m_;
      kid.type = f.type;
    }
    budget_ -= o.count;
    return true;
  }

  Outcome plannedChoice(const Plan& p, Value& out, int depth, const Step* at) {
    if (aligned_ && !p.aligned) return Outcome::Generic;
    std::size_t start = r_.pos();
    std::uint64_t v = 0;
    if (!r_.getField(p.bits, v)) return Outcome::Generic;
    if (v >= p.range) {
      r_.seek(start);
      return Outcome::Generic;
    }
    out.num = static_cast<std::int64_t>(v);
    out.kids.reserveMore(1);
    Value& kid = newKid(out);
    kid.slot = static_cast<std::uint32_t>(v);
    const PlanField& f = fields_[p.fields + v];
    return part(f.type, kid, depth, at, f.name, 0) ? Outcome::Ok : Outcome::Failed;
  }

  Outcome plannedList(const Plan& p, Value& out, int depth, const Step* at) {
    if (aligned_ && !p.aligned) return Outcome::Generic;
    std::size_t start = r_.pos();
    std::uint64_t v = 0;
    if (!r_.getField(p.bits, v)) return Outcome::Generic;
    std::uint64_t n = static_cast<std::uint64_t>(p.lb) + v;
    if (v >= p.range || n > budget_) {
      r_.seek(start);
      return Outcome::Generic;
    }
    out.kids.reserveMore(n);
    const Plan& item = plans_[p.inner];
    const bool flat = item.flat && depth + 1 < kMaxDepth;  // items read here, see flatSequence()
    for (std::uint64_t i = 0; i < n; ++i) {
      std::size_t index = out.kids.size();
      Value& kid = newKid(out);
      kid.slot = static_cast<std::uint32_t>(index);
      if (flat && budget_ != 0) {
        --budget_;
        kid.mod = &m_;
        kid.type = p.inner;
        if (flatSequence(item, kid)) continue;
        ++budget_;
      }
      if (!part(p.inner, kid, depth, at, nullptr, index)) return Outcome::Failed;
    }
    return Outcome::Ok;
  }

  const Module& m_;
  Variant variant_;
  bool aligned_;
  BitReader r_;
  std::size_t begin_;  // where the complete encoding read by r_ starts
  std::string& err_;
  std::size_t budget_;  // values the message may still hold
  // A new last kid of `parent`, empty and bound to the message's arena: the bytes of an empty
  // node copied in (a node owns nothing outside its arena, so its bytes are the node). The
  // callers reserve the room for all the kids they append first.
  ENB_ASN1_HOT Value& newKid(Value& parent) {
    Value* kid = parent.kids.appendReserved();
    std::memcpy(static_cast<void*>(kid), static_cast<const void*>(&fresh_), sizeof(Value));
    return *kid;
  }

  const Value& fresh_;
  // the plans of the module, null when this thread walks the rows only
  const Plans* all_;
  const Plan* plans_;
  const PlanField* fields_;
};

}  // namespace

void setPlansEnabled(bool on) { tPlansOn = on; }

bool encode(const Value& value, Variant variant, std::vector<std::uint8_t>& out, std::string& err) {
  err.clear();
  Step top{nullptr, value.valid() ? value.typeName() : "", 0};
  BitWriter& w = tWriters.at(0);
  Encoder enc(variant, w, 0, err);
  if (!enc.value(value, 0, &top) || !enc.finish(value, &top)) return false;
  out.assign(w.data(), w.data() + w.used());
  return true;
}

bool decode(const Module& module, std::uint32_t type, Variant variant, const std::uint8_t* data, std::size_t len,
            Value& out, std::string& err) {
  err.clear();
  if (out.inArena()) {
    // a node of another message: decoded as a message of its own, then copied in
    Value own;
    bool ok = decode(module, type, variant, data, len, own, err);
    out = std::move(own);
    return ok;
  }
  out.resetAsMessageRoot();
  if (type >= module.typeCount) {
    err = "unknown type";
    return false;
  }
  if (data == nullptr || len == 0) {
    err = std::string(module.types[type].name) + ": empty input";
    return false;
  }
  Step top{nullptr, module.types[type].name, 0};
  // Bounds the tree: about two nodes per input bit, plus room for zero-width values.
  std::size_t budget = len * 16 + 4096;
  // A short message is read from a copy followed by eight zero octets, so that every read,
  // up to the last bits, loads one whole word (the reader never goes past len * 8 bits).
  constexpr std::size_t kPaddedUpTo = 512;
  const std::uint8_t* input = data;
  std::size_t readable = len;
  if (len <= kPaddedUpTo) {
    thread_local std::uint8_t padded[kPaddedUpTo + 8];
    std::memcpy(padded, data, len);
    std::memset(padded + len, 0, 8);
    input = padded;
    readable = len + 8;
  }
  const Value fresh(Value::BoundTo{out.kids.arena()});
  Decoder dec(module, variant, BitReader(input, readable, 0, len * 8), err, budget, fresh,
              tPlansOn ? &plansOf(module) : nullptr);
  if (!dec.value(type, out, 0, &top) || !dec.keepTrailing(out, &top)) {
    out.resetAsMessageRoot();
    return false;
  }
  return true;
}

}  // namespace asn1
