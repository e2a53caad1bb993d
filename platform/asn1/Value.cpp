/*
 * Builds, reads, copies and stores trees of ASN.1 values, guided by a module's descriptor tables.
 * A name is resolved to a component index (and a member index inside a [[ ]] group), then looked
 * up or inserted among the children, which SEQUENCE nodes keep sorted by slot. Building calls
 * return a reference even on a mistake: the text stays on the node and the caller goes on with a
 * per-thread scratch value, so error() has to be asked at the end. A decoded message's root owns
 * the arena behind its lists, and moves and assignments choose between taking blocks over and
 * copying by where both nodes live.
 */
#include "platform/asn1/Value.h"

#include <algorithm>
#include <cstring>

namespace asn1 {

// Binary search, so module.named must be sorted by name in plain byte order; an entry out of order
// could be missed.
std::uint32_t findType(const Module& module, std::string_view name) {
  const NamedType* begin = module.named;
  const NamedType* end = module.named + module.namedCount;
  const NamedType* it = std::lower_bound(begin, end, name, [](const NamedType& n, std::string_view key) {
    return std::string_view(n.name) < key;
  });
  // lower_bound stops at the first name not less than the key, which may be a different, longer or
  // later name, hence the equality test.
  if (it == end || std::string_view(it->name) != name) return kNoType;
  return it->type;
}

Value Value::of(const Module& module, std::string_view typeName) {
  std::uint32_t t = findType(module, typeName);
  if (t == kNoType) return Value();
  return Value(module, t);
}

bool lookupComponent(const Module& m, const TypeDesc& d, std::string_view name, std::uint32_t* index,
                     std::uint32_t* member) {
  if (d.kind != Kind::Sequence && d.kind != Kind::Choice) return false;
  for (std::uint32_t i = 0; i < d.total; ++i) {
    const Field& f = m.field(d, i);
    // A group is transparent: its members are compared, its own name is not. A hit sets both
    // indexes, while a root component gets kNoType as member; on false the outputs stay as the
    // caller set them.
    if (f.flags & kGroup) {
      const TypeDesc& g = m.type(f.type);
      for (std::uint32_t j = 0; j < g.total; ++j) {
        if (name == m.field(g, j).name) {
          *index = i;
          *member = j;
          return true;
        }
      }
    } else if (name == f.name) {
      *index = i;
      *member = kNoType;
      return true;
    }
  }
  return false;
}

// ---- arena -------------------------------------------------------------------------------

// A decoded message writes one node per value: its size is what a decode costs most.
static_assert(sizeof(Seq<std::uint8_t>) == sizeof(void*), "a list is one word");
// With 8-byte pointers: 40 bytes of scalars, including ownsArena_ and its padding, plus five
// one-word members (data, kids, unknown, trailing, mistake).
static_assert(sizeof(Value) == 80, "the README gives a node's size");

namespace {
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kKeptBytes = 4 * 1024 * 1024;  // kept over a reset; beyond, given back

// Holds at most one idle arena, freed when its thread ends.
struct SpareArena {
  Arena* arena = nullptr;
  ~SpareArena() { delete arena; }
};
// Per thread, so acquire and release need no lock. An arena released on another thread than it was
// acquired on becomes that thread's spare.
thread_local SpareArena tSpare;
}  // namespace

// Frees raw memory without running destructors of what was placed in it, so lists must be made to
// forget their blocks before the arena goes.
Arena::~Arena() {
  for (const Block& b : blocks_) ::operator delete(b.mem);
}

// Moves on to a block with room for n bytes and hands out its start. Blocks kept by reset() are
// tried first; one too small is passed over until the next reset. Otherwise a new block doubles
// the last one or is as large as n: after a 16 KiB block, a request of 100 KiB gets max(32, 100) =
// 100 KiB.
void* Arena::grow(std::size_t n) {
  while (next_ < blocks_.size()) {
    const Block& b = blocks_[next_++];
    if (b.size >= n) {
      cur_ = b.mem + n;
      end_ = b.mem + b.size;
      return b.mem;
    }
  }
  std::size_t size = blocks_.empty() ? kFirstBlock : blocks_.back().size * 2;
  size = std::max(size, n);
  Block b{static_cast<char*>(::operator new(size)), size};
  blocks_.push_back(b);
  // Marks the new block as used, so that the search above does not hand it out a second time.
  next_ = blocks_.size();
  cur_ = b.mem + n;
  end_ = b.mem + b.size;
  return b.mem;
}

// Invalidates whatever was allocated here. The leading blocks totalling at most 4 MiB stay: with
// plain doubling these are the eight from 16 KiB to 2 MiB (4080 KiB), and a ninth of 4 MiB is
// freed.
void Arena::reset() {
  std::size_t kept = 0, keep = 0;
  while (keep < blocks_.size() && kept + blocks_[keep].size <= kKeptBytes) kept += blocks_[keep++].size;
  for (std::size_t i = keep; i < blocks_.size(); ++i) ::operator delete(blocks_[i].mem);
  blocks_.resize(keep);
  next_ = 0;
  cur_ = end_ = nullptr;
}

Arena* Arena::acquire() {
  Arena* a = tSpare.arena;
  // Empties the spare place, so two live messages on one thread cannot get the same arena.
  tSpare.arena = nullptr;
  return a ? a : new Arena();
}

void Arena::release(Arena* arena) {
  if (arena == nullptr) return;
  // Reset before it is parked, so acquire() can hand it out as empty.
  arena->reset();
  if (tSpare.arena == nullptr) {
    tSpare.arena = arena;
  } else {
    delete arena;
  }
}

// ---- copying and moving ---------------------------------------------------------------------

Value::Value(const Value& o) { copyFrom(o); }

Value::Value(Value&& o) noexcept {
  // A node inside a message cannot give its blocks away, as they die with that message's arena. A
  // root is not inArena(), so it is moved together with its arena.
  if (o.inArena()) {
    copyFrom(o);
  } else {
    takeFrom(o);
  }
}

Value& Value::operator=(const Value& o) {
  if (this != &o) copyFrom(o);
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this == &o) return *this;
  // Two nodes of one arena share the lifetime of their blocks, so pointers can change hands
  // without copying.
  if (inArena() && o.inArena() && kids.arena() == o.kids.arena()) {
    takeFrom(o);  // our lists are garbage in the same arena
  } else if (inArena() || o.inArena()) {
    // Blocks cannot cross between an arena and the heap or another arena. The source keeps its
    // contents here, although it was moved from.
    copyFrom(o);
  } else {
    Value held;  // o may live inside this tree
    // Taken out first, because dropContents() would otherwise destroy o along with the tree that
    // holds it.
    held.takeFrom(o);
    dropContents();
    takeFrom(held);
  }
  return *this;
}

Value::~Value() {
  // For a node that owns no arena, the members' own destructors do the work.
  if (!ownsArena_) return;
  // Read before forgetLists(), which loses the pointer. The lists must forget their blocks before
  // the release, since their destructors still run after this body.
  Arena* own = kids.arena();
  forgetLists();
  Arena::release(own);
}

// The lists of a message root whose arena is being reset or dropped: left empty on the
// heap without touching the arena.
void Value::forgetLists() {
  data.forget();
  kids.forget();
  unknown.forget();
  trailing.forget();
  mistake.forget();
}

// Leaves out ownsArena_: a copy must not claim the source's arena, or it would be released twice.
void Value::copyScalars(const Value& o) {
  mod = o.mod;
  type = o.type;
  slot = o.slot;
  num = o.num;
  bitLen = o.bitLen;
  extBits = o.extBits;
  trailingBits = o.trailingBits;
}

// Copies o into this value where it lives (heap or arena). The lists are assigned after the
// scalars and kids last, so that o may be a part of this tree.
void Value::copyFrom(const Value& o) {
  copyScalars(o);
  data = o.data;
  unknown = o.unknown;
  trailing = o.trailing;
  mistake = o.mistake;
  kids = o.kids;
}

// Takes o's scalars and blocks; this value holds no heap block. A message root's arena
// comes along, and o is then left empty on the heap.
void Value::takeFrom(Value& o) {
  copyScalars(o);
  data.takeOver(o.data);
  kids.takeOver(o.kids);
  unknown.takeOver(o.unknown);
  trailing.takeOver(o.trailing);
  mistake.takeOver(o.mistake);
  // Overwrites the flag, so an arena this node owned must have been released before, as operator=
  // does through dropContents().
  ownsArena_ = o.ownsArena_;
  if (ownsArena_) {
    o.ownsArena_ = false;
    o.bindArena(nullptr);
  }
}

// Empties the lists but leaves the scalars as they were; callers overwrite those next.
void Value::dropContents() {
  if (ownsArena_) {
    Arena* own = kids.arena();
    forgetLists();
    Arena::release(own);
    ownsArena_ = false;
  } else {
    data.reset();
    kids.reset();
    unknown.reset();
    trailing.reset();
    mistake.reset();
  }
}

// Decoding repeatedly into the same root reuses its arena and the blocks that arena kept. The
// lists are forgotten before the arena is reset and bound to it again once empty, so no list
// points at recycled memory.
void Value::resetAsMessageRoot() {
  Arena* own = nullptr;
  if (ownsArena_) {
    own = kids.arena();
    forgetLists();
    own->reset();
  } else {
    dropContents();
    own = Arena::acquire();
    ownsArena_ = true;
  }
  mod = nullptr;
  type = kNoType;
  slot = 0;
  num = 0;
  bitLen = 0;
  extBits = 0;
  trailingBits = 0;
  bindArena(own);
}

namespace {
thread_local Value tScratch;
}

// Keeps the first mistake of this node and returns an invalid value, wiped on each call and shared
// by the thread. A chain continuing on it ends up here again with the scratch value as this, whose
// text is wiped too, so the useful text remains on the node where the chain went wrong.
Value& Value::scratch(const std::string& why) {
  if (mistake.empty()) mistake = why;
  tScratch = Value();
  return tScratch;
}

bool Value::expect(Kind k, const char* op) {
  // Fails without a text: setters called on a scratch value are ignored quietly, the cause being
  // noted on the node that returned it.
  if (!valid()) return false;
  if (kind() == k) return true;
  if (mistake.empty()) mistake = std::string(op) + " on a value of type '" + typeName() + "'";
  return false;
}

// Keeps kids sorted by slot, as the binary search needs: with slots 0 and 3 present, slot 2 goes
// in between. Inserting can move siblings, so a reference to one should not be held across a call
// that creates another. t matters just for creation.
Value* Value::componentSlot(std::uint32_t s, bool create, std::uint32_t t) {
  auto it = std::lower_bound(kids.begin(), kids.end(), s, [](const Value& v, std::uint32_t key) { return v.slot < key; });
  if (it != kids.end() && it->slot == s) return &*it;
  if (!create) return nullptr;
  Value v(*mod, t);
  v.slot = s;
  return &*kids.insert(it, std::move(v));
}

Value& Value::operator[](std::string_view name) {
  if (!valid()) return scratch("component '" + std::string(name) + "' of an invalid value");
  const TypeDesc& d = desc();
  std::uint32_t index = 0, member = kNoType;
  if (!lookupComponent(*mod, d, name, &index, &member)) {
    return scratch("type '" + std::string(d.name) + "' has no component '" + std::string(name) + "'");
  }
  const Field& f = mod->field(d, index);
  if (d.kind == Kind::Choice) {
    // Naming the chosen alternative again keeps what was already set in it.
    if (!kids.empty() && num == index) return kids[0];
    kids.clear();
    // data may hold the raw contents of an unknown alternative, which would compete with the new
    // choice.
    data.clear();
    num = index;
    Value v(*mod, f.type);
    v.slot = index;
    kids.push_back(std::move(v));
    return kids[0];
  }
  // For a group member this makes the group itself present, then the member inside it, giving two
  // levels of nodes for one name.
  Value* slotValue = componentSlot(index, true, f.type);
  if (member == kNoType) return *slotValue;
  const Field& mf = mod->field(mod->type(f.type), member);
  return *slotValue->componentSlot(member, true, mf.type);
}

// The cast is allowed because the other overload passes create = false and leaves the tree
// unchanged.
const Value* Value::find(std::string_view name) const { return const_cast<Value*>(this)->find(name); }

Value* Value::find(std::string_view name) {
  if (!valid()) return nullptr;
  std::uint32_t index = 0, member = kNoType;
  if (!lookupComponent(*mod, desc(), name, &index, &member)) return nullptr;
  if (kind() == Kind::Choice) return (!kids.empty() && num == index) ? &kids[0] : nullptr;
  Value* slotValue = componentSlot(index, false, kNoType);
  if (slotValue == nullptr || member == kNoType) return slotValue;
  return slotValue->componentSlot(member, false, kNoType);
}

void Value::remove(std::string_view name) {
  if (!valid()) return;
  std::uint32_t index = 0, member = kNoType;
  if (!lookupComponent(*mod, desc(), name, &index, &member)) return;
  if (kind() == Kind::Choice) {
    // num keeps its old index; the empty kids are what makes the choice count as unselected.
    if (num == index) kids.clear();
    return;
  }
  auto it = std::find_if(kids.begin(), kids.end(), [&](const Value& v) { return v.slot == index; });
  if (it == kids.end()) return;
  if (member == kNoType) {
    kids.erase(it);
    return;
  }
  auto& g = it->kids;
  g.erase(std::remove_if(g.begin(), g.end(), [&](const Value& v) { return v.slot == member; }), g.end());
  // A group left without members is dropped too, as an empty group node would still count as
  // present.
  if (g.empty()) kids.erase(it);
}

// Returns a separate value, so changing the result does not change this tree. A default is parsed
// from its descriptor text according to the kind of the component.
Value Value::valueOrDefault(std::string_view name) const {
  if (const Value* present = find(name)) return *present;
  std::uint32_t index = 0, member = kNoType;
  if (!valid() || kind() != Kind::Sequence || !lookupComponent(*mod, desc(), name, &index, &member)) return Value();
  const Field* f = &mod->field(desc(), index);
  if (member != kNoType) f = &mod->field(mod->type(f->type), member);
  if (f->defaultValue == nullptr) return Value();
  Value v(*mod, f->type);
  std::string_view text(f->defaultValue);
  switch (v.kind()) {
    case Kind::Integer: {
      std::int64_t n = 0;
      bool negative = !text.empty() && text[0] == '-';
      // Expects digits alone after the optional sign: "-12" gives 1, then 12, then -12.
      for (char c : text.substr(negative ? 1 : 0)) n = n * 10 + (c - '0');
      v.setInt(negative ? -n : n);
      break;
    }
    case Kind::Boolean: v.setBool(text == "TRUE"); break;
    case Kind::Enumerated: v.setEnum(text); break;
    case Kind::BitString: {
      // '0101'B
      std::vector<std::uint8_t> bits;
      std::uint32_t n = 0;
      // Strips the opening quote and the closing quote with B: '0101'B has 7 characters, so 4 are
      // read, giving the byte 0x50 and n = 4.
      for (char c : text.substr(1, text.size() >= 3 ? text.size() - 3 : 0)) {
        if (n % 8 == 0) bits.push_back(0);
        if (c == '1') bits.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
      }
      v.setBitsFromBytes(bits.data(), n);
      break;
    }
    default: return Value();
  }
  return v;
}

int Value::choice() const {
  if (!valid() || kind() != Kind::Choice) return 0;
  // An alternative of a later release has no child but raw contents in data, and still counts as
  // chosen.
  if (kids.empty() && data.empty()) return 0;
  return static_cast<int>(num) + 1;
}

const char* Value::choiceName() const {
  if (!valid() || kind() != Kind::Choice || kids.empty()) return "";
  return mod->field(desc(), static_cast<std::uint32_t>(num)).name;
}

Value& Value::setInt(std::int64_t v) {
  if (expect(Kind::Integer, "setInt")) num = v;
  return *this;
}

Value& Value::setBool(bool v) {
  if (expect(Kind::Boolean, "setBool")) num = v ? 1 : 0;
  return *this;
}

Value& Value::setEnum(std::string_view item) {
  if (!expect(Kind::Enumerated, "setEnum")) return *this;
  const TypeDesc& d = desc();
  for (std::uint32_t i = 0; i < d.total; ++i) {
    if (item == mod->field(d, i).name) {
      num = i;
      return *this;
    }
  }
  if (mistake.empty()) mistake = "no item '" + std::string(item) + "' in an enumeration";
  return *this;
}

Value& Value::setEnumIndex(std::uint32_t index) {
  // The index is not compared with the item count, so extension items unknown to this build can be
  // carried; enumName() gives "" for them.
  if (expect(Kind::Enumerated, "setEnumIndex")) num = index;
  return *this;
}

const char* Value::enumName() const {
  if (!valid() || kind() != Kind::Enumerated || num < 0 || num >= desc().total) return "";
  return mod->field(desc(), static_cast<std::uint32_t>(num)).name;
}

Value& Value::setBitsFromBytes(const std::uint8_t* bits, std::uint32_t nbits) {
  if (!expect(Kind::BitString, "setBits")) return *this;
  data.assign(bits, bits + (nbits + 7) / 8);
  // Clears the unused low bits of the last byte: for 12 bits the mask is 0xF0. The test also keeps
  // back() from being called on an empty string.
  if (nbits % 8 != 0) data.back() &= static_cast<std::uint8_t>(0xFF << (8 - nbits % 8));
  bitLen = nbits;
  return *this;
}

Value& Value::setBits(std::uint64_t value, std::uint32_t nbits) {
  if (!expect(Kind::BitString, "setBits")) return *this;
  if (nbits > 64) {
    if (mistake.empty()) mistake = "setBits from a number of more than 64 bits";
    return *this;
  }
  // Cleared before resizing so that the bytes start at zero, since the loop just ORs ones in.
  // setBits(5, 4) stores 0101 as 0x50.
  data.clear();
  data.resize((nbits + 7) / 8);
  for (std::uint32_t i = 0; i < nbits; ++i) {
    if ((value >> (nbits - 1 - i)) & 1u) data[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  }
  bitLen = nbits;
  return *this;
}

std::uint64_t Value::bitsAsUint() const {
  std::uint64_t v = 0;
  std::uint32_t n = std::min<std::uint32_t>(bitLen, 64);
  for (std::uint32_t i = 0; i < n; ++i) v = (v << 1) | ((data[i / 8] >> (7 - i % 8)) & 1u);
  return v;
}

Value& Value::setBytes(const std::uint8_t* bytes, std::size_t n) {
  if (!valid()) return *this;
  if (kind() != Kind::OctetString && kind() != Kind::OpenType && kind() != Kind::ObjectId) {
    // Called for its side effect: the kind is known to differ, so this records the mistake.
    expect(Kind::OctetString, "setBytes");
    return *this;
  }
  data.assign(bytes, bytes + n);
  kids.clear();
  return *this;
}

Value& Value::setText(std::string_view text) {
  if (expect(Kind::CharString, "setText")) {
    const auto* chars = reinterpret_cast<const std::uint8_t*>(text.data());
    data.assign(chars, chars + text.size());
  }
  return *this;
}

Value& Value::contained() {
  if (!valid()) return scratch("contained value of an invalid value");
  // Checked before the kind, so that an open type whose contents were decoded gives its value
  // although it has no CONTAINING type.
  if (!kids.empty()) return kids[0];
  if (kind() != Kind::OctetString || desc().inner == kNoType) {
    return scratch("type '" + std::string(typeName()) + "' contains no typed value");
  }
  kids.emplace_back(*mod, desc().inner);
  return kids[0];
}

const Value* Value::containedValue() const {
  if (!valid() || (kind() != Kind::OctetString && kind() != Kind::OpenType) || kids.empty()) return nullptr;
  return &kids[0];
}

Value& Value::append() {
  // On a wrong kind, expect() has already noted the more precise text and scratch() keeps it; the
  // text here serves an invalid value.
  if (!expect(Kind::SequenceOf, "append")) return scratch("append on a value that is not a list");
  kids.emplace_back(*mod, desc().inner);
  kids.back().slot = static_cast<std::uint32_t>(kids.size() - 1);
  return kids.back();
}

namespace {

// Splits "name[3]" into name and index (-1 when there is none); false on a bad index.
bool splitStep(std::string_view step, std::string_view& name, long& index) {
  index = -1;
  name = step;
  std::size_t b = step.find('[');
  if (b == std::string_view::npos) return true;
  // Also refuses empty brackets: in "name[]" b is 4 and 6 > 5.
  if (step.back() != ']' || b + 2 > step.size() - 1) return false;
  name = step.substr(0, b);
  index = 0;
  for (char c : step.substr(b + 1, step.size() - b - 2)) {
    // The limit is tested before multiplying, so index stays at or below 1000000009 and fits a
    // 32-bit long.
    if (c < '0' || c > '9' || index > 100000000) return false;
    index = index * 10 + (c - '0');
  }
  return true;
}

// Calls f for the steps from left to right and stops at the first failure. An empty path has no
// steps and succeeds, so it stands for the starting value itself.
template <class F>
bool forSteps(std::string_view dotted, F f) {
  while (!dotted.empty()) {
    std::size_t dot = dotted.find('.');
    std::string_view step = dotted.substr(0, dot);
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    std::string_view name;
    long index = -1;
    if (!splitStep(step, name, index) || !f(name, index)) return false;
  }
  return true;
}

}  // namespace

Value& Value::path(std::string_view dotted) {
  Value* cur = this;
  bool ok = forSteps(dotted, [&](std::string_view name, long index) {
    if (!name.empty()) cur = &(*cur)[name];
    if (index < 0) return true;
    if (!cur->valid() || cur->kind() != Kind::SequenceOf) return false;
    // With two items present, [2] appends a third and [3] fails.
    if (static_cast<std::size_t>(index) == cur->kids.size()) {
      cur = &cur->append();
    } else if (static_cast<std::size_t>(index) < cur->kids.size()) {
      cur = &cur->kids[static_cast<std::size_t>(index)];
    } else {
      return false;
    }
    return true;
  });
  // Noted on the value path() was called on, not on the node where the step failed. Parts created
  // by earlier steps stay in the tree.
  if (!ok) return scratch("bad path '" + std::string(dotted) + "'");
  return *cur;
}

const Value* Value::findPath(std::string_view dotted) const {
  const Value* cur = this;
  bool ok = forSteps(dotted, [&](std::string_view name, long index) {
    if (!name.empty()) cur = cur->find(name);
    if (cur == nullptr) return false;
    if (index < 0) return true;
    if (cur->kind() != Kind::SequenceOf || static_cast<std::size_t>(index) >= cur->kids.size()) return false;
    cur = &cur->kids[static_cast<std::size_t>(index)];
    return true;
  });
  return ok ? cur : nullptr;
}

// Searches depth first, a node before its children, so with several mistakes the one returned is
// first by position in the tree, not by time.
std::string Value::error() const {
  if (!mistake.empty()) return mistake;
  for (const Value& k : kids) {
    std::string e = k.error();
    if (!e.empty()) return e;
  }
  return std::string();
}

}  // namespace asn1
