// The engine as it was before the per-message arena (value tree of heap nodes, error path
// kept for every node), kept unchanged but for its namespace as the baseline of
// asn1_codec_bench.
#include "platform/asn1/tests/previous/Per.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace asn1 {
namespace previous {
namespace {

// Lengths come in three forms, split at these two sizes. A size bound below 64K allows a compact
// length field; otherwise the length is sent on its own, and from 16K items upward the contents
// are cut into parts of 16K multiples.
constexpr std::size_t k16K = 16384;
constexpr std::size_t k64K = 65536;
// Both directions recurse once per nested value, including values inside open types and contained
// strings, so this limit caps stack use. The outermost value has depth 0 and a depth of 200 is
// still accepted.
constexpr int kMaxDepth = 200;

// Number of bits needed for the values 0..range-1 (range >= 1).
unsigned bitsFor(std::uint64_t range) {
  // Works on the largest value, range - 1. A range of 200 gives 199 and so 8 bits, a range of 1
  // gives 0 bits, and a range of 0, which is what a full 64-bit span wraps to, gives 64.
  unsigned n = 0;
  std::uint64_t v = range - 1;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Number of octets of the non-negative binary integer v (at least 1).
unsigned octetsFor(std::uint64_t v) {
  // Zero still takes one octet, and the n < 8 test stops before a shift by 64, which would be
  // undefined. 255 gives 1 and 256 gives 2.
  unsigned n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

// Bits per character and the permitted alphabet of the known-multiplier character strings.
struct CharSet {
  unsigned bits;  // unaligned width; the aligned variant rounds up to a power of two
  bool numeric;   // NumericString: characters are mapped to their index
  bool known;     // false: not a known-multiplier string, encoded as octets
};

// Picks the encoding by the type name in d.aux. A null or unlisted name gives known = false, and
// both charString methods then hand the data to octets(), so its size bounds count octets rather
// than characters.
CharSet charSet(const TypeDesc& d) {
  std::string_view n = d.aux ? d.aux : "";
  if (n == "NumericString") return {4, true, true};
  if (n == "PrintableString" || n == "VisibleString" || n == "IA5String") return {7, false, true};
  return {8, false, false};
}

// Checks one character against the alphabet named in d.aux. The encoder tests raw input with it
// and the decoder tests each character after mapping it back. Names without a rule here accept
// every octet.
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

// ----------------------------------------------------------------------------------------
class BitWriter {
 public:
  // Writes the low n bits of v, highest first, filling the current octet before opening the next.
  // With 6 bits already used and n = 5, the first pass places 2 bits and the second puts the other
  // 3 at the top of a new octet. Higher bits of v are masked off, so callers may pass
  // sign-extended values.
  void put(std::uint64_t v, unsigned n) {
    while (n > 0) {
      // A new octet is added only when a bit is about to go into it, so buf_ holds exactly pos_
      // bits rounded up to whole octets. align() and bytes() depend on that.
      if (pos_ % 8 == 0) buf_.push_back(0);
      unsigned room = 8 - pos_ % 8;
      unsigned take = std::min(room, n);
      std::uint8_t chunk = static_cast<std::uint8_t>((v >> (n - take)) & ((1u << take) - 1));
      buf_.back() |= static_cast<std::uint8_t>(chunk << (room - take));
      pos_ += take;
      n -= take;
    }
  }
  // The first nbits bits of p (MSB first).
  void putBits(const std::uint8_t* p, std::size_t nbits) {
    // On an octet boundary whole octets are copied in bulk. pos_ has to move by the same amount,
    // or the next put() would write at the wrong place.
    if (pos_ % 8 == 0) {
      buf_.insert(buf_.end(), p, p + nbits / 8);
      pos_ += (nbits / 8) * 8;
      // The leftover bits sit at the top of the source octet, so they are shifted down to where
      // put() expects them.
      if (nbits % 8) put(p[nbits / 8] >> (8 - nbits % 8), nbits % 8);
      return;
    }
    for (std::size_t i = 0; i < nbits / 8; ++i) put(p[i], 8);
    if (nbits % 8) put(p[nbits / 8] >> (8 - nbits % 8), nbits % 8);
  }
  // Moves only the position. The skipped bits are already zero because put() opens each octet as
  // 0, and the next put() sees a boundary and adds a fresh octet.
  void align() { pos_ = (pos_ + 7) / 8 * 8; }
  std::size_t bits() const { return pos_; }
  std::vector<std::uint8_t>& bytes() { return buf_; }

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
};

// Reads bits from memory it does not own, which has to stay valid while the reader is in use. pos_
// does not pass bits_, so bits_ - pos_ cannot wrap below zero.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t len) : p_(p), bits_(len * 8) {}
  bool get(unsigned n, std::uint64_t& v) {
    // The whole request is checked before anything is read, so a failed call leaves both the
    // position and v unchanged.
    if (n > 64 || bits_ - pos_ < n) return false;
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
  // Appends nbits bits, MSB first, to out (out's last partial octet is padded with zeros).
  bool getBits(std::size_t nbits, std::vector<std::uint8_t>& out, std::size_t outBitLen) {
    // outBitLen is the number of bits already held in out and has to agree with its size, because
    // it decides where the next bit lands. This one check covers the whole request, so the results
    // of the get() calls below need no test.
    if (bits_ - pos_ < nbits) return false;
    // Bulk copy for the case where input and output both stand on octet boundaries. What is left
    // is under 8 bits and falls through to the bit loop at the end.
    if (pos_ % 8 == 0 && outBitLen % 8 == 0) {
      out.insert(out.end(), p_ + pos_ / 8, p_ + pos_ / 8 + nbits / 8);
      pos_ += (nbits / 8) * 8;
      outBitLen += (nbits / 8) * 8;
      nbits %= 8;
    }
    if (outBitLen % 8 == 0) {
      // input not octet-aligned: whole octets eight bits at a time
      out.reserve(out.size() + nbits / 8 + 1);
      for (; nbits >= 8; nbits -= 8, outBitLen += 8) {
        std::uint64_t byte = 0;
        get(8, byte);
        out.push_back(static_cast<std::uint8_t>(byte));
      }
    }
    // Handles the tail, and all bits when out ends inside an octet. A new zero octet is opened at
    // each boundary and only one bits are set, which leaves the unused low bits of the last octet
    // zero.
    for (std::size_t i = 0; i < nbits; ++i) {
      std::uint64_t b = 0;
      get(1, b);
      if (outBitLen % 8 == 0) out.push_back(0);
      if (b) out.back() |= static_cast<std::uint8_t>(0x80 >> (outBitLen % 8));
      ++outBitLen;
    }
    return true;
  }
  bool align() {
    std::size_t next = (pos_ + 7) / 8 * 8;
    if (next > bits_) return false;
    pos_ = next;
    return true;
  }
  std::size_t remaining() const { return bits_ - pos_; }

 private:
  const std::uint8_t* p_;
  std::size_t bits_;
  std::size_t pos_ = 0;
};

// Path of component names and list indexes for error texts; rendered only on failure.
class Path {
 public:
  // Keeps the pointer and not a copy, so the name has to outlive the step. An index step is marked
  // by a null name, which is what text() tests.
  void push(const char* name) { steps_.push_back({name, -1}); }
  void pushIndex(std::size_t index) { steps_.push_back({nullptr, static_cast<long>(index)}); }
  void pop() { steps_.pop_back(); }
  std::string text() const {
    std::string s;
    for (const Step& st : steps_) {
      if (st.name == nullptr) {
        s += "[" + std::to_string(st.index) + "]";
        continue;
      }
      // Components with an empty name add nothing to the text.
      if (*st.name == 0) continue;
      // A name that starts with a parenthesis attaches without a dot. The steps Msg, list, index 2
      // and (contained) give "Msg.list[2](contained)".
      if (!s.empty() && st.name[0] != '(') s += '.';
      s += st.name;
    }
    return s.empty() ? std::string("<top>") : s;
  }

 private:
  struct Step {
    const char* name;
    long index;
  };
  std::vector<Step> steps_;
};

// Ties a path step to a scope, so each early return pops it. Text is built inside fail(), while
// the guard is still alive, so the error names the failing component. Guards have to be destroyed
// in reverse order of creation, since pop() removes whatever step is last.
struct PathGuard {
  PathGuard(Path& p, const char* n) : path(p) { path.push(n); }
  PathGuard(Path& p, std::size_t index) : path(p) { path.pushIndex(index); }
  ~PathGuard() { path.pop(); }
  Path& path;
};

std::string describeRange(const TypeDesc& d) {
  // Two 64-bit numbers of up to 20 characters, the two dots and the terminator need 43 bytes, so
  // nothing is cut.
  char buf[64];
  if ((d.flags & kHasLb) && (d.flags & kHasUb)) {
    std::snprintf(buf, sizeof buf, "%lld..%lld", static_cast<long long>(d.lb), static_cast<long long>(d.ub));
  } else if (d.flags & kHasLb) {
    std::snprintf(buf, sizeof buf, "%lld..MAX", static_cast<long long>(d.lb));
  } else {
    std::snprintf(buf, sizeof buf, "unconstrained");
  }
  return buf;
}

// ----------------------------------------------------------------------------------------
class Encoder {
 public:
  // The path and error string are borrowed. complete() passes the same two to its nested encoder,
  // so an error deep inside contained data carries the full path from the top.
  Encoder(Variant v, Path& path, std::string& err) : aligned_(v == Variant::Aligned), path_(path), err_(err) {}

  BitWriter w;

  // Writes one value at the current bit position, without padding or an outer length; complete()
  // adds what a standalone encoding needs. A false result leaves partial bits in w, and the buffer
  // then has to be dropped.
  bool value(const Value& v, int depth) {
    if (!v.valid()) return fail("value of no type");
    // A problem recorded in the value itself is reported here, with the path of the place where
    // the value is used.
    if (!v.mistake.empty()) return fail(v.mistake);
    if (depth > kMaxDepth) return fail("value nested too deeply");
    const TypeDesc& d = v.desc();
    switch (d.kind) {
      case Kind::Integer: return integer(d, v.num);
      case Kind::Enumerated: return enumerated(d, v.num);
      case Kind::Boolean: w.put(v.num ? 1 : 0, 1); return true;
      case Kind::Null: return true;
      case Kind::BitString: return bitString(d, v);
      case Kind::OctetString: return octetString(d, v, depth);
      case Kind::CharString: return charString(d, v);
      // The identifier's contents are taken as already encoded octets. They are written with a
      // length in front and are not checked.
      case Kind::ObjectId: return openBytes(v.data);
      case Kind::Sequence: return sequence(d, v, depth);
      case Kind::Choice: return choice(d, v, depth);
      case Kind::SequenceOf: return sequenceOf(d, v, depth);
      case Kind::OpenType: return openType(v, depth);
    }
    return fail("unknown kind");
  }

  // A complete encoding of v, as octets (at least one).
  bool complete(const Value& v, int depth, std::vector<std::uint8_t>& out) {
    // A fresh encoder starts at bit 0, so alignment inside the nested encoding counts from its own
    // first octet and not from the position in the outer message.
    Encoder sub(aligned_ ? Variant::Aligned : Variant::Unaligned, path_, err_);
    if (!sub.value(v, depth)) return false;
    // Bits that followed the value when it was decoded are written back directly after it, without
    // alignment, which reproduces the original bits.
    if (v.trailingBits > 0) {
      if (v.trailing.size() < (v.trailingBits + 7) / 8) return fail("trailing bits shorter than their length");
      sub.w.putBits(v.trailing.data(), v.trailingBits);
    }
    out = std::move(sub.w.bytes());
    // A value that needs no bits, such as a NULL, still has to fill one octet as a complete
    // encoding, so it becomes a single zero octet.
    if (out.empty()) out.push_back(0);
    return true;
  }

 private:
  bool fail(const std::string& what) {
    // Only the first error is kept. Outer levels just pass false upward, so the text from the
    // innermost failure survives.
    if (err_.empty()) err_ = path_.text() + ": " + what;
    return false;
  }

  void alignA() {
    if (aligned_) w.align();
  }

  // Writes off, the distance from the lower bound, which has to be less than range. The decoder's
  // method of the same name has to choose the same branch for the same range, because nothing in
  // the output tells which form was used.
  void constrainedWhole(std::uint64_t off, std::uint64_t range) {
    // With a single possible value there is nothing to send, and the reader derives it from the
    // type.
    if (range == 1) return;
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
      // Large aligned ranges send an octet count first. For a range of 100000, range - 1 needs 3
      // octets, so the count takes 2 bits; off = 300 needs 2 octets and is sent as count - 1 = 1,
      // then padding, then 16 bits.
      unsigned n = octetsFor(off);
      unsigned maxN = range == 0 ? 8 : octetsFor(range - 1);
      w.put(n - 1, bitsFor(maxN));
      w.align();
      w.put(off, 8 * n);
    }
  }

  // Unconstrained length (< 16K); the caller handles fragments.
  void shortLength(std::size_t n) {
    // In the aligned variant a length starts on an octet boundary. It is 8 or 16 bits long, so
    // whatever follows it is aligned too.
    alignA();
    if (n < 128) {
      w.put(n, 8);
    } else {
      // The top bits 10 mark the two-octet form with 14 bits of length, so 300 goes out as 0x812C.
      // A length of 16384 or more would run into the bit that marks a fragment.
      w.put(0x8000 | n, 16);
    }
  }

  // For values with only a lower bound: an octet count, then the distance as an unsigned number. A
  // bound of 10 and a value of 300 give the distance 290, sent as 02 01 22.
  void semiConstrained(std::uint64_t off) {
    unsigned n = octetsFor(off);
    shortLength(n);
    alignA();
    w.put(off, 8 * n);
  }

  // Finds the shortest two's complement form. -128 fits one octet, while 128 needs two because the
  // top bit is the sign. The loop stops at 8 octets without computing limits for them, so its
  // largest shift is 55.
  void unconstrainedInt(std::int64_t x) {
    unsigned n = 1;
    while (n < 8) {
      std::int64_t lo = -(static_cast<std::int64_t>(1) << (8 * n - 1));
      std::int64_t hi = (static_cast<std::int64_t>(1) << (8 * n - 1)) - 1;
      if (x >= lo && x <= hi) break;
      ++n;
    }
    shortLength(n);
    alignA();
    w.put(static_cast<std::uint64_t>(x), 8 * n);
  }

  // For numbers expected to be small, such as extension indexes: 7 bits in total up to 63, and a
  // flag bit plus a counted number above that.
  void smallNumber(std::uint64_t n) {
    if (n <= 63) {
      w.put(0, 1);
      w.put(n, 6);
    } else {
      w.put(1, 1);
      semiConstrained(n);
    }
  }

  // Length determinant of n items under the size bounds (lb, ub, hasUb), then emit(start, count)
  // for each part. Fragments above 16K when the length is not bounded below 64K.
  template <class Emit>
  bool withLength(std::size_t n, std::int64_t lb, std::int64_t ub, bool bounded, bool alignItems, Emit emit) {
    // The length goes out as its distance from lb, so n has to lie within the bounds already;
    // sizeOk() has checked that. With bounds 2..5 and n = 4, the distance 2 is written in 2 bits.
    // When the bounds are equal no length is written.
    if (bounded && ub < static_cast<std::int64_t>(k64K)) {
      if (ub != lb) constrainedWhole(n - static_cast<std::uint64_t>(lb), static_cast<std::uint64_t>(ub - lb) + 1);
      // An empty item list gets no padding, and the decoder skips alignment for a total of zero in
      // the same way.
      if (alignItems && n > 0) alignA();
      return emit(0, n);
    }
    std::size_t done = 0;
    for (;;) {
      std::size_t rem = n - done;
      if (rem >= k16K) {
        // A fragment holds one to four blocks of 16K. 40000 items become the octet 0xC2 with 32768
        // items, then a plain length of 7232 with the rest.
        std::size_t m = std::min<std::size_t>(4, rem / k16K);
        alignA();
        w.put(0xC0 | m, 8);
        if (!emit(done, m * k16K)) return false;
        done += m * k16K;
        continue;
      }
      // The last part has an ordinary length, and that is how the reader knows the fragments are
      // over. Exactly 16384 items therefore end with a zero length, and emit has to accept a count
      // of 0.
      shortLength(rem);
      return emit(done, rem);
    }
  }

  bool sizeOk(const TypeDesc& d, std::size_t n, bool* extended, const char* unit) {
    bool inRoot = (!(d.flags & kHasLb) || static_cast<std::int64_t>(n) >= d.lb) &&
                  (!(d.flags & kHasUb) || static_cast<std::int64_t>(n) <= d.ub);
    *extended = false;
    // A size outside the bounds is allowed only for an extensible type. Setting *extended makes
    // the callers write the extension bit as 1 and drop the bounds when coding the length.
    if (inRoot) return true;
    if (d.flags & kExtensible) {
      *extended = true;
      return true;
    }
    return fail(std::string("size ") + std::to_string(n) + " " + unit + " outside " + describeRange(d));
  }

  void extBit(const TypeDesc& d, bool extended) {
    // Has to come before the length or contents, since the decoder needs this bit to know whether
    // the bounds apply.
    if (d.flags & kExtensible) w.put(extended ? 1 : 0, 1);
  }

  bool integer(const TypeDesc& d, std::int64_t x) {
    bool hasLb = d.flags & kHasLb, hasUb = d.flags & kHasUb;
    // An upper bound without a lower one is checked here but does not change the encoding, which
    // is then the unconstrained form below.
    bool inRoot = (!hasLb || x >= d.lb) && (!hasUb || x <= d.ub);
    if (d.flags & kExtensible) {
      w.put(inRoot ? 0 : 1, 1);
      if (!inRoot) {
        unconstrainedInt(x);
        return true;
      }
    } else if (!inRoot) {
      return fail("value " + std::to_string(x) + " outside " + describeRange(d));
    }
    if (hasLb && hasUb) {
      // The subtraction is done unsigned because ub - lb can overflow a signed 64-bit number. For
      // bounds -5..10 and x = 3 the distance is 8 and the range 16, so the bits are 1000.
      constrainedWhole(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(d.lb),
                       static_cast<std::uint64_t>(d.ub) - static_cast<std::uint64_t>(d.lb) + 1);
    } else if (hasLb) {
      semiConstrained(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(d.lb));
    } else {
      unconstrainedInt(x);
    }
    return true;
  }

  // idx is a position in the type's list, with positions from d.root upward being extensions. With
  // root = 3 and idx = 4 an extensible type writes the extension bit 1 and then the small number
  // 1, together the bits 10000001.
  bool enumerated(const TypeDesc& d, std::int64_t idx) {
    if (idx < 0 || (!(d.flags & kExtensible) && idx >= d.root)) {
      return fail("enumeration index " + std::to_string(idx) + " outside the type");
    }
    if (d.flags & kExtensible) w.put(idx >= d.root ? 1 : 0, 1);
    if (idx < d.root) {
      constrainedWhole(static_cast<std::uint64_t>(idx), d.root);
    } else {
      smallNumber(static_cast<std::uint64_t>(idx - d.root));
    }
    return true;
  }

  bool bitString(const TypeDesc& d, const Value& v) {
    std::size_t n = v.bitLen;
    // bitLen and data are set separately, so the buffer is checked before any bit is read from it.
    if (v.data.size() < (n + 7) / 8) return fail("bit string shorter than its length");
    bool extended = false;
    if (!sizeOk(d, n, &extended, "bits")) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    // A fixed size is known to both sides, so no length is sent. Up to 16 bits go out where the
    // stream stands; longer strings start on an octet boundary in the aligned variant. The decoder
    // has the same threshold.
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

  bool octets(const TypeDesc& d, const std::vector<std::uint8_t>& bytes) {
    std::size_t n = bytes.size();
    bool extended = false;
    if (!sizeOk(d, n, &extended, "octets")) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      // The same 16-bit threshold as for bit strings, counted in octets.
      if (n > 2) alignA();
      w.putBits(bytes.data(), n * 8);
      return true;
    }
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    return withLength(n, lb, d.ub, bounded, true, [&](std::size_t start, std::size_t count) {
      w.putBits(bytes.data() + start, count * 8);
      return true;
    });
  }

  bool octetString(const TypeDesc& d, const Value& v, int depth) {
    // A decoded value holds both the raw octets and the decoded child. The child wins here, so
    // changes to it take effect and data is then ignored. The size bounds apply to the encoded
    // octets of the child.
    if (d.inner != kNoType && !v.kids.empty()) {
      std::vector<std::uint8_t> inner;
      if (!complete(v.kids[0], depth + 1, inner)) return false;
      return octets(d, inner);
    }
    // pre-encoded contents of a contained type are a complete encoding: never empty
    if (d.inner != kNoType && v.data.empty()) {
      return fail(std::string("no contents for the contained ") + v.mod->type(d.inner).name);
    }
    return octets(d, v.data);
  }

  bool charString(const TypeDesc& d, const Value& v) {
    CharSet cs = charSet(d);
    for (std::uint8_t c : v.data) {
      if (!charAllowed(d, c)) return fail("character not permitted in " + std::string(d.aux ? d.aux : "string"));
    }
    if (!cs.known) return octets(d, v.data);
    unsigned b = cs.bits;
    // The aligned variant uses 8 bits in place of 7. Numeric strings keep 4, already a power of
    // two.
    if (aligned_ && b == 7) b = 8;
    std::size_t n = v.data.size();
    bool extended = false;
    if (!sizeOk(d, n, &extended, "characters")) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    auto putChars = [&](std::size_t start, std::size_t count) {
      for (std::size_t i = start; i < start + count; ++i) {
        std::uint8_t c = v.data[i];
        // Numeric strings send an index: space is 0, '0' is 1 and '9' is 10.
        w.put(cs.numeric ? (c == ' ' ? 0 : c - '0' + 1) : c, b);
      }
      return true;
    };
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (static_cast<std::uint64_t>(d.ub) * b > 16) alignA();
      return putChars(0, n);
    }
    // Strings whose largest size fits in 16 bits are not aligned. In the aligned variant at 8 bits
    // a character, bounds 1..2 stay unaligned and bounds 1..3 are aligned.
    bool alignItems = !(bounded && static_cast<std::uint64_t>(d.ub) * b <= 16);
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    return withLength(n, lb, d.ub, bounded, alignItems, putChars);
  }

  // Wraps octets with an unbounded length. The two zero bounds are not used, because bounded is
  // false.
  bool openBytes(const std::vector<std::uint8_t>& bytes) {
    return withLength(bytes.size(), 0, 0, false, true, [&](std::size_t start, std::size_t count) {
      w.putBits(bytes.data() + start, count * 8);
      return true;
    });
  }

  bool openType(const Value& v, int depth) {
    // As with contained strings, a child takes precedence over the raw octets, which serve for
    // contents whose type was not resolved.
    if (!v.kids.empty()) {
      std::vector<std::uint8_t> inner;
      if (!complete(v.kids[0], depth + 1, inner)) return false;
      return openBytes(inner);
    }
    if (v.data.empty()) return fail("open type with no contents");
    return openBytes(v.data);
  }

  // Order on the wire is extension bit, presence bits, root components, addition bitmap, then the
  // additions, each wrapped as octets. v.kids has to be sorted by slot, because the scans below
  // only move forward.
  bool sequence(const TypeDesc& d, const Value& v, int depth) {
    const Module& m = *v.mod;
    // present additions: known (kids with slot >= root) and unknown
    std::uint32_t lastAddition = 0;
    bool anyAddition = false;
    for (const Value& k : v.kids) {
      if (k.slot >= d.total) return fail("component slot out of range");
      if (k.slot >= d.root) {
        anyAddition = true;
        // Tracks the highest addition index plus one, the shortest bitmap that can still show
        // every addition.
        lastAddition = std::max(lastAddition, k.slot - d.root + 1);
      }
    }
    for (const auto& u : v.unknown) {
      anyAddition = true;
      lastAddition = std::max(lastAddition, u.first + 1);
    }
    if (anyAddition && !(d.flags & kExtensible)) return fail("extension addition in a type without extensions");
    if (d.flags & kExtensible) w.put(anyAddition ? 1 : 0, 1);
    // preamble: one bit per OPTIONAL/DEFAULT root component
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < d.root; ++i) {
      const Field& f = m.field(d, i);
      while (k < v.kids.size() && v.kids[k].slot < i) ++k;
      bool present = k < v.kids.size() && v.kids[k].slot == i;
      // The bit tells only whether a child exists. No comparison with a default value is made, so
      // a child equal to the default is still sent.
      if (f.flags & kOptional) {
        w.put(present ? 1 : 0, 1);
      } else if (!present) {
        // The absent component has no child to enter, so its name is pushed just to appear in the
        // error text.
        PathGuard g(path_, f.name);
        return fail("mandatory component missing");
      }
    }
    for (const Value& kid : v.kids) {
      if (kid.slot >= d.root) break;
      PathGuard g(path_, m.field(d, kid.slot).name);
      if (!value(kid, depth + 1)) return false;
    }
    if (!anyAddition) return true;
    // A decoded value remembers the sender's bitmap length in extBits, and encoding keeps it.
    // Otherwise the number of additions known to the type is used: with root 3 and total 5, two
    // bits. lastAddition is at least 1 here, so count - 1 below cannot wrap.
    std::uint32_t count = std::max<std::uint32_t>(lastAddition, v.extBits ? v.extBits : d.total - d.root);
    // normally small length of the bitmap
    if (count <= 64) {
      w.put(0, 1);
      w.put(count - 1, 6);
    } else {
      w.put(1, 1);
      shortLength(count);
    }
    std::vector<std::pair<std::uint32_t, const std::vector<std::uint8_t>*>> raw;
    std::vector<const Value*> known(count, nullptr);
    for (const Value& kid : v.kids) {
      if (kid.slot >= d.root) known[kid.slot - d.root] = &kid;
    }
    std::vector<const std::vector<std::uint8_t>*> unknown(count, nullptr);
    for (const auto& u : v.unknown) {
      if (u.first < count) unknown[u.first] = &u.second;
    }
    // The whole bitmap comes before the first addition, so presence is collected into the two
    // tables first.
    for (std::uint32_t i = 0; i < count; ++i) w.put(known[i] || unknown[i] ? 1 : 0, 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (known[i]) {
        PathGuard g(path_, m.field(d, d.root + i).name);
        // Each addition is a complete encoding with its own length, which lets a reader that does
        // not know it skip or keep it.
        std::vector<std::uint8_t> bytes;
        if (!complete(*known[i], depth + 1, bytes)) return false;
        if (!openBytes(bytes)) return false;
      } else if (unknown[i]) {
        if (!openBytes(*unknown[i])) return false;
      }
    }
    return true;
  }

  // v.num selects the alternative and kids[0] holds its value. A choice with an alternative
  // unknown to the type has no child and keeps its raw octets in v.data.
  bool choice(const TypeDesc& d, const Value& v, int depth) {
    if (v.kids.empty() && v.data.empty()) return fail("no alternative chosen");
    std::int64_t idx = v.num;
    if (idx < 0 || (idx >= d.root && !(d.flags & kExtensible))) return fail("alternative index out of range");
    if (d.flags & kExtensible) w.put(idx >= d.root ? 1 : 0, 1);
    if (idx < d.root) {
      // Root alternatives are written in place, without a length.
      constrainedWhole(static_cast<std::uint64_t>(idx), d.root);
      if (v.kids.empty()) return fail("alternative has no value");
      PathGuard g(path_, v.mod->field(d, static_cast<std::uint32_t>(idx)).name);
      return value(v.kids[0], depth + 1);
    }
    smallNumber(static_cast<std::uint64_t>(idx - d.root));
    if (!v.kids.empty()) {
      // The type may have no name for an extension index at or above total, so the path shows a
      // question mark.
      PathGuard g(path_, idx < d.total ? v.mod->field(d, static_cast<std::uint32_t>(idx)).name : "?");
      std::vector<std::uint8_t> bytes;
      if (!complete(v.kids[0], depth + 1, bytes)) return false;
      return openBytes(bytes);
    }
    return openBytes(v.data);
  }

  bool sequenceOf(const TypeDesc& d, const Value& v, int depth) {
    std::size_t n = v.kids.size();
    bool extended = false;
    if (!sizeOk(d, n, &extended, "items")) return false;
    extBit(d, extended);
    bool bounded = !extended && (d.flags & kHasUb);
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    // The items are values with alignment rules of their own, so none is forced before the first
    // one.
    return withLength(n, lb, d.ub, bounded, false, [&](std::size_t start, std::size_t count) {
      for (std::size_t i = start; i < start + count; ++i) {
        // i counts over the whole list and not within a fragment, so the index in an error text is
        // the item's real position.
        PathGuard g(path_, i);
        if (!value(v.kids[i], depth + 1)) return false;
      }
      return true;
    });
  }

  bool aligned_;
  Path& path_;
  std::string& err_;
};

// ----------------------------------------------------------------------------------------
class Decoder {
 public:
  // budget is a reference shared with nested decoders, so contained values draw from the same
  // allowance as the message around them.
  Decoder(const Module& m, Variant v, const std::uint8_t* p, std::size_t len, Path& path, std::string& err,
          std::size_t& budget)
      : m_(m), variant_(v), aligned_(v == Variant::Aligned), r_(p, len), path_(path), err_(err), budget_(budget) {}

  bool value(std::uint32_t t, Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    // Each call pays for one node before decoding it. Without this, lists of items that take no
    // bits could build a huge tree from a few octets.
    if (budget_ == 0) return fail("value too large");
    --budget_;
    out.mod = &m_;
    out.type = t;
    const TypeDesc& d = m_.type(t);
    switch (d.kind) {
      case Kind::Integer: return integer(d, out.num);
      case Kind::Enumerated: return enumerated(d, out.num);
      case Kind::Boolean: {
        std::uint64_t b = 0;
        if (!r_.get(1, b)) return truncated();
        out.num = static_cast<std::int64_t>(b);
        return true;
      }
      case Kind::Null: return true;
      case Kind::BitString: return bitString(d, out);
      case Kind::OctetString: return octetString(d, out, depth);
      case Kind::CharString: return charString(d, out);
      case Kind::ObjectId: return openBytes(out.data);
      case Kind::Sequence: return sequence(d, out, depth);
      case Kind::Choice: return choice(d, out, depth);
      case Kind::SequenceOf: return sequenceOf(d, out, depth);
      // Without a parent there is no key to look up, so only the raw octets are kept for an open
      // type reached this way, for example as a list item.
      case Kind::OpenType: return openType(d, out, depth, nullptr);
    }
    return fail("unknown kind");
  }

  // Decodes a complete encoding of type t from bytes (a contained value or open type).
  bool complete(std::uint32_t t, const std::vector<std::uint8_t>& bytes, Value& out, int depth) {
    // The nested reader starts at bit 0 of the contents, which matches the fresh encoder used when
    // they were written.
    Decoder sub(m_, variant_, bytes.data(), bytes.size(), path_, err_, budget_);
    return sub.value(t, out, depth) && sub.keepTrailing(out);
  }

  // Keeps what follows the value in its complete encoding unless it is only the zero
  // padding of the last octet.
  bool keepTrailing(Value& out) {
    std::size_t rem = r_.remaining();
    if (rem == 0) return true;
    if (rem > 0xFFFFFFFFu) return fail("input too long");
    out.trailing.clear();
    if (!r_.getBits(rem, out.trailing, 0)) return truncated();
    bool zero = std::all_of(out.trailing.begin(), out.trailing.end(), [](std::uint8_t b) { return b == 0; });
    // Up to 7 zero bits are padding: a 13-bit value in two octets leaves 3. Anything else is kept
    // for encoding to write back. A NULL in one zero octet leaves 8 bits, which are kept too and
    // give the same octet again.
    if (rem < 8 && zero) {
      out.trailing.clear();
      return true;
    }
    out.trailingBits = static_cast<std::uint32_t>(rem);
    return true;
  }

  // The open type of a table-constrained component, selected by the key sibling's value.
  bool openType(const TypeDesc& d, Value& out, int depth, const Value* parent) {
    if (!openContents(out.data)) return false;
    if (parent == nullptr || d.aux == nullptr || d.total == 0) return true;
    // The parent is still being filled at this point, so only a key that came earlier in the
    // sequence can be found.
    const Value* key = parent->find(d.aux);
    if (key == nullptr) return true;
    for (std::uint32_t i = 0; i < d.total; ++i) {
      const OpenEntry& e = m_.entries[d.first + i];
      // The first entry with the key's number wins. Its type is then decoded from the octets just
      // stored.
      if (e.key == key->num) {
        out.kids.emplace_back();
        if (!complete(e.type, out.data, out.kids[0], depth + 1)) return false;
        break;
      }
    }
    return true;
  }

 private:
  bool fail(const std::string& what) {
    if (err_.empty()) err_ = path_.text() + ": " + what;
    return false;
  }
  bool truncated() { return fail("input ends early"); }

  bool alignA() {
    if (aligned_ && !r_.align()) return truncated();
    return true;
  }

  bool bits(unsigned n, std::uint64_t& v) {
    if (!r_.get(n, v)) return truncated();
    return true;
  }

  bool constrainedWhole(std::uint64_t range, std::uint64_t& off) {
    off = 0;
    // The input holds no bits for a range of 1, so off stays 0.
    if (range == 1) return true;
    if (!aligned_ || range <= 255) {
      if (!bits(bitsFor(range), off)) return false;
    } else if (range == 256) {
      if (!alignA() || !bits(8, off)) return false;
    } else if (range <= k64K) {
      if (!alignA() || !bits(16, off)) return false;
    } else {
      std::uint64_t n = 0;
      unsigned maxN = range == 0 ? 8 : octetsFor(range - 1);
      if (!bits(bitsFor(maxN), n)) return false;
      if (n + 1 > 8) return fail("integer too long");
      if (!alignA() || !bits(static_cast<unsigned>(8 * (n + 1)), off)) return false;
    }
    // The field can hold more than the range allows. A range of 200 takes 8 bits, so 230 could
    // arrive and is refused here. A range of 0 covers all 64-bit values and needs no check.
    if (range != 0 && off >= range) return fail("value outside its range");
    return true;
  }

  // Unconstrained length: n, and whether it is a fragment (more parts follow).
  bool shortLength(std::size_t& n, bool& fragment) {
    std::uint64_t b = 0;
    fragment = false;
    // The two top bits give the form: 0 is a length up to 127, 10 has 14 bits spread over two
    // octets, and 11 is a fragment of 16K blocks. 0x81 0x2C gives 300.
    if (!alignA() || !bits(8, b)) return false;
    if ((b & 0x80) == 0) {
      n = b;
    } else if ((b & 0xC0) == 0x80) {
      std::uint64_t b2 = 0;
      if (!bits(8, b2)) return false;
      n = ((b & 0x3F) << 8) | b2;
    } else {
      std::uint64_t m = b & 0x3F;
      if (m < 1 || m > 4) return fail("bad length fragment");
      n = m * k16K;
      fragment = true;
    }
    return true;
  }

  bool semiConstrained(std::uint64_t& off) {
    std::size_t n = 0;
    bool frag = false;
    if (!shortLength(n, frag)) return false;
    // An integer has to fit in 64 bits here, so a fragment, a zero length or more than 8 octets is
    // refused.
    if (frag || n == 0 || n > 8) return fail("integer length not supported");
    return alignA() && bits(static_cast<unsigned>(8 * n), off);
  }

  bool unconstrainedInt(std::int64_t& x) {
    std::size_t n = 0;
    bool frag = false;
    if (!shortLength(n, frag)) return false;
    if (frag || n == 0 || n > 8) return fail("integer length not supported");
    std::uint64_t raw = 0;
    if (!alignA() || !bits(static_cast<unsigned>(8 * n), raw)) return false;
    // Copies the sign bit into the unused high octets, so the single octet 0xFE becomes -2. With n
    // = 8 there is nothing to fill, and the shift by 64 would be undefined.
    if (n < 8 && (raw >> (8 * n - 1)) & 1u) raw |= ~static_cast<std::uint64_t>(0) << (8 * n);
    x = static_cast<std::int64_t>(raw);
    return true;
  }

  bool smallNumber(std::uint64_t& n) {
    std::uint64_t b = 0;
    if (!bits(1, b)) return false;
    if (b == 0) return bits(6, n);
    return semiConstrained(n);
  }

  // Reads a length under (lb, ub, bounded) and calls take(count) per part; checks the total.
  template <class Take>
  bool withLength(const TypeDesc& d, bool extended, bool alignItems, const char* unit, Take take) {
    // Mirrors the encoder's withLength(): the same bounds have to lead to the same length form, or
    // the two sides lose step.
    bool bounded = !extended && (d.flags & kHasUb);
    std::int64_t lb = (d.flags & kHasLb) && !extended ? d.lb : 0;
    std::size_t total = 0;
    if (bounded && d.ub < static_cast<std::int64_t>(k64K)) {
      std::uint64_t off = 0;
      if (d.ub != lb && !constrainedWhole(static_cast<std::uint64_t>(d.ub - lb) + 1, off)) return false;
      // The field holds the distance from the lower bound. With bounds 2..5 a field of 2 means 4
      // items.
      total = static_cast<std::size_t>(lb) + off;
      if (alignItems && total > 0 && !alignA()) return false;
      if (!take(total)) return false;
    } else {
      // take() runs once per part and has to append to what earlier parts left. The first part
      // that is not a fragment ends the loop, even if it is empty.
      for (;;) {
        std::size_t n = 0;
        bool frag = false;
        if (!shortLength(n, frag)) return false;
        if (!take(n)) return false;
        total += n;
        if (!frag) break;
      }
    }
    // Needed because a fragmented length is not tied to the bounds as it is read. An extended size
    // is exempt, since it lies outside them by design.
    if (!extended) {
      if (((d.flags & kHasLb) && static_cast<std::int64_t>(total) < d.lb) ||
          ((d.flags & kHasUb) && static_cast<std::int64_t>(total) > d.ub)) {
        return fail(std::string("size ") + std::to_string(total) + " " + unit + " outside " + describeRange(d));
      }
    }
    return true;
  }

  bool extBit(const TypeDesc& d, bool& extended) {
    extended = false;
    if (!(d.flags & kExtensible)) return true;
    std::uint64_t b = 0;
    if (!bits(1, b)) return false;
    extended = b != 0;
    return true;
  }

  bool integer(const TypeDesc& d, std::int64_t& x) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    if (extended) return unconstrainedInt(x);
    bool hasLb = d.flags & kHasLb, hasUb = d.flags & kHasUb;
    if (hasLb && hasUb) {
      std::uint64_t off = 0;
      if (!constrainedWhole(static_cast<std::uint64_t>(d.ub) - static_cast<std::uint64_t>(d.lb) + 1, off)) return false;
      // Added unsigned and then converted back, so a range that spans negative and positive
      // numbers does not overflow: lb = -5 and off = 8 give 3.
      x = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.lb) + off);
      return true;
    }
    if (hasLb) {
      std::uint64_t off = 0;
      if (!semiConstrained(off)) return false;
      x = static_cast<std::int64_t>(static_cast<std::uint64_t>(d.lb) + off);
      return true;
    }
    return unconstrainedInt(x);
  }

  bool enumerated(const TypeDesc& d, std::int64_t& idx) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    std::uint64_t n = 0;
    if (extended) {
      if (!smallNumber(n)) return false;
      if (n > 0xFFFF) return fail("enumeration index out of range");
      // Indexes past those the type knows are kept rather than refused, so a value from a newer
      // sender can be encoded again.
      idx = static_cast<std::int64_t>(d.root + n);
      return true;
    }
    if (!constrainedWhole(d.root, n)) return false;
    idx = static_cast<std::int64_t>(n);
    return true;
  }

  bool bitString(const TypeDesc& d, Value& out) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    if (!extended && (d.flags & kHasUb) && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (d.ub > 16 && !alignA()) return false;
      if (!r_.getBits(static_cast<std::size_t>(d.ub), out.data, 0)) return truncated();
      out.bitLen = static_cast<std::uint32_t>(d.ub);
      return true;
    }
    return withLength(d, extended, true, "bits", [&](std::size_t n) {
      if (n > r_.remaining()) return truncated();
      // bitLen counts the bits from earlier parts, so each part continues where the last one
      // ended. It is updated only after the read succeeds.
      if (!r_.getBits(n, out.data, out.bitLen)) return truncated();
      out.bitLen += static_cast<std::uint32_t>(n);
      return true;
    });
  }

  bool octets(const TypeDesc& d, std::vector<std::uint8_t>& data) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    if (!extended && (d.flags & kHasUb) && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (d.ub > 2 && !alignA()) return false;
      if (!r_.getBits(static_cast<std::size_t>(d.ub) * 8, data, 0)) return truncated();
      return true;
    }
    return withLength(d, extended, true, "octets", [&](std::size_t n) {
      // Compares in octets by dividing the remainder, which checks a claimed length before any
      // memory is reserved for it.
      if (n > r_.remaining() / 8) return truncated();
      if (!r_.getBits(n * 8, data, data.size() * 8)) return truncated();
      return true;
    });
  }

  bool octetString(const TypeDesc& d, Value& out, int depth) {
    if (!octets(d, out.data)) return false;
    if (d.inner == kNoType) return true;
    out.kids.emplace_back();
    // The contained value has no component name of its own, so this step marks in error texts that
    // the failure is inside the octets.
    PathGuard g(path_, "(contained)");
    return complete(d.inner, out.data, out.kids[0], depth + 1);
  }

  bool charString(const TypeDesc& d, Value& out) {
    CharSet cs = charSet(d);
    if (!cs.known) return octets(d, out.data);
    unsigned b = cs.bits;
    if (aligned_ && b == 7) b = 8;
    bool extended = false;
    if (!extBit(d, extended)) return false;
    auto takeChars = [&](std::size_t n) {
      // Stops a claimed length the input cannot hold before the loop starts; b is 4, 7 or 8 here.
      if (n > r_.remaining() / b) return truncated();
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t c = 0;
        if (!bits(b, c)) return false;
        std::uint8_t ch = cs.numeric ? static_cast<std::uint8_t>(c == 0 ? ' ' : c - 1 + '0') : static_cast<std::uint8_t>(c);
        // Four bits can hold 0 to 15 but only 0 to 10 stand for characters, and the aligned
        // variant reads 8 bits for a 7-bit set. c is tested before ch, because ch is cut to one
        // octet.
        if (c > (cs.numeric ? 10u : 127u) || !charAllowed(d, ch)) return fail("character not permitted");
        out.data.push_back(ch);
      }
      return true;
    };
    bool bounded = !extended && (d.flags & kHasUb);
    if (bounded && d.lb == d.ub && d.ub < static_cast<std::int64_t>(k64K)) {
      if (static_cast<std::uint64_t>(d.ub) * b > 16 && !alignA()) return false;
      return takeChars(static_cast<std::size_t>(d.ub));
    }
    bool alignItems = !(bounded && static_cast<std::uint64_t>(d.ub) * b <= 16);
    return withLength(d, extended, alignItems, "characters", takeChars);
  }

  // The contents of an open type or extension addition: a complete encoding, so at least
  // one octet.
  bool openContents(std::vector<std::uint8_t>& data) {
    if (!openBytes(data)) return false;
    return !data.empty() || fail("empty open type");
  }

  bool openBytes(std::vector<std::uint8_t>& data) {
    // A type with no flags and no bounds, which sends withLength() down the unbounded path and
    // lets any total pass.
    static const TypeDesc kAny{"", Kind::OctetString, 0, 0, 0, 0, 0, 0, kNoType, nullptr};
    return withLength(kAny, false, true, "octets", [&](std::size_t n) {
      if (n > r_.remaining() / 8) return truncated();
      return r_.getBits(n * 8, data, data.size() * 8) || truncated();
    });
  }

  bool sequence(const TypeDesc& d, Value& out, int depth) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    // presence of the root components: a word for the usual few dozen, a vector beyond
    std::uint64_t presentWord = 0;
    // A single word covers 64 components, and shifting it by more than 63 would be undefined, so
    // larger types use the vector.
    std::vector<bool> presentMore(d.root > 64 ? d.root : 0, false);
    auto present = [&](std::uint32_t i) { return d.root > 64 ? presentMore[i] : ((presentWord >> i) & 1u) != 0; };
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < d.root; ++i) {
      const Field& f = m_.field(d, i);
      // Mandatory components have no bit in the input and count as present.
      std::uint64_t b = 1;
      if ((f.flags & kOptional) && !bits(1, b)) return false;
      if (b == 0) continue;
      ++count;
      if (d.root > 64) {
        presentMore[i] = true;
      } else {
        presentWord |= std::uint64_t{1} << i;
      }
    }
    out.kids.reserve(count);
    // All presence bits come before the first component, hence the separate second pass. Children
    // are added in slot order, which is the order the encoder relies on.
    for (std::uint32_t i = 0; i < d.root; ++i) {
      if (!present(i)) continue;
      const Field& f = m_.field(d, i);
      PathGuard g(path_, f.name);
      out.kids.emplace_back();
      Value& kid = out.kids.back();
      kid.slot = i;
      const TypeDesc& fd = m_.type(f.type);
      // Open types bypass value() so that the sequence can be passed as parent for the key lookup.
      // That is why mod and type are set here.
      if (fd.kind == Kind::OpenType) {
        kid.mod = &m_;
        kid.type = f.type;
        if (!openType(fd, kid, depth + 1, &out)) return false;
      } else if (!value(f.type, kid, depth + 1)) {
        return false;
      }
      kid.slot = i;
    }
    if (!extended) return true;
    std::uint64_t additions = 0, b = 0;
    if (!bits(1, b)) return false;
    if (b == 0) {
      if (!bits(6, additions)) return false;
      // The short form stores the count minus one, so 6 bits cover 1 to 64.
      ++additions;
    } else {
      std::size_t n = 0;
      bool frag = false;
      if (!shortLength(n, frag)) return false;
      if (frag || n == 0) return fail("bad extension bitmap length");
      additions = n;
    }
    // Each addition needs at least its bitmap bit, so a larger count cannot be genuine. Checked
    // before the bitmap is allocated.
    if (additions > r_.remaining()) return truncated();
    std::vector<bool> bitmap(additions, false);
    for (std::uint64_t i = 0; i < additions; ++i) {
      if (!bits(1, b)) return false;
      bitmap[i] = b != 0;
    }
    // Kept so that encoding writes a bitmap of the same length, including bits for additions this
    // type does not know.
    out.extBits = static_cast<std::uint32_t>(additions);
    std::uint32_t known = d.total - d.root;
    for (std::uint32_t i = 0; i < additions; ++i) {
      if (!bitmap[i]) continue;
      std::vector<std::uint8_t> bytes;
      if (!openContents(bytes)) return false;
      // Additions beyond those in the type are stored as raw octets with their index, and the
      // encoder puts them back in place.
      if (i >= known) {
        out.unknown.emplace_back(i, std::move(bytes));
        continue;
      }
      const Field& f = m_.field(d, d.root + i);
      PathGuard g(path_, f.name);
      out.kids.emplace_back();
      if (!complete(f.type, bytes, out.kids.back(), depth + 1)) return false;
      out.kids.back().slot = d.root + i;
    }
    return true;
  }

  bool choice(const TypeDesc& d, Value& out, int depth) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    std::uint64_t idx = 0;
    // A root alternative is decoded straight from the current position; an extension one below
    // comes wrapped in a length.
    if (!extended) {
      if (!constrainedWhole(d.root, idx)) return false;
      out.num = static_cast<std::int64_t>(idx);
      const Field& f = m_.field(d, static_cast<std::uint32_t>(idx));
      PathGuard g(path_, f.name);
      out.kids.emplace_back();
      if (!value(f.type, out.kids[0], depth + 1)) return false;
      out.kids[0].slot = static_cast<std::uint32_t>(idx);
      return true;
    }
    if (!smallNumber(idx)) return false;
    idx += d.root;
    if (idx > 0xFFFF) return fail("alternative index out of range");
    out.num = static_cast<std::int64_t>(idx);
    std::vector<std::uint8_t> bytes;
    if (!openContents(bytes)) return false;
    // An alternative this type does not know keeps its octets in data and has no child, the form
    // the encoder's choice() accepts for writing it back.
    if (idx >= d.total) {
      out.data = std::move(bytes);
      return true;
    }
    const Field& f = m_.field(d, static_cast<std::uint32_t>(idx));
    PathGuard g(path_, f.name);
    out.kids.emplace_back();
    if (!complete(f.type, bytes, out.kids[0], depth + 1)) return false;
    out.kids[0].slot = static_cast<std::uint32_t>(idx);
    return true;
  }

  bool sequenceOf(const TypeDesc& d, Value& out, int depth) {
    bool extended = false;
    if (!extBit(d, extended)) return false;
    return withLength(d, extended, false, "items", [&](std::size_t n) {
      // Each item costs at least one unit of budget, so a longer list would fail anyway. Refusing
      // it here avoids reserving memory for a count that the input merely claims.
      if (n > budget_) return fail("list too long");
      out.kids.reserve(out.kids.size() + n);
      for (std::size_t i = 0; i < n; ++i) {
        // The number of children so far is the item's index across all parts of a fragmented list.
        PathGuard g(path_, out.kids.size());
        out.kids.emplace_back();
        if (!value(d.inner, out.kids.back(), depth + 1)) return false;
        out.kids.back().slot = static_cast<std::uint32_t>(out.kids.size() - 1);
      }
      return true;
    });
  }

  const Module& m_;
  Variant variant_;
  bool aligned_;
  BitReader r_;
  Path& path_;
  std::string& err_;
  std::size_t& budget_;
};

}  // namespace

bool encode(const Value& value, Variant variant, std::vector<std::uint8_t>& out, std::string& err) {
  err.clear();
  Path path;
  // The type name becomes the first path step. A value without a type has no name, and the error
  // text then starts with the placeholder for an empty path.
  if (value.valid()) path.push(value.typeName());
  Encoder enc(variant, path, err);
  std::vector<std::uint8_t> bytes;
  // out is replaced only on success; after a failure it keeps its old contents and err tells why.
  if (!enc.complete(value, 0, bytes)) return false;
  out = std::move(bytes);
  return true;
}

bool decode(const Module& module, std::uint32_t type, Variant variant, const std::uint8_t* data, std::size_t len,
            Value& out, std::string& err) {
  err.clear();
  // Cleared before the checks, so each failure leaves an empty value and not the result of an
  // earlier call.
  out = Value();
  if (type >= module.typeCount) {
    err = "unknown type";
    return false;
  }
  // A complete encoding has at least one octet, even for a type that needs no bits.
  if (data == nullptr || len == 0) {
    err = std::string(module.types[type].name) + ": empty input";
    return false;
  }
  Path path;
  path.push(module.types[type].name);
  // Bounds the tree: about two nodes per input bit, plus room for zero-width values.
  std::size_t budget = len * 16 + 4096;
  Decoder dec(module, variant, data, len, path, err, budget);
  Value v;
  // Decoding fills a local value that is moved to out at the end, so a partly built tree is not
  // handed to the caller. Bits left after the top value are kept or dropped by the same rule as in
  // contained ones.
  if (!dec.value(type, v, 0) || !dec.keepTrailing(v)) {
    out = Value();
    return false;
  }
  out = std::move(v);
  return true;
}

}  // namespace previous
}  // namespace asn1
