#pragma once
// Storage of the value tree (Value.h): a bump arena per decoded message, and Seq, a small
// vector whose items live either on the heap or in an arena.
//
// A decoded message is one arena: its nodes, lists and strings are carved out of a few large
// blocks that are reset, not freed, when the next message is decoded into the same value,
// and dropped in one step when the value goes. Values built by hand live on the heap as any
// container would. Inside an arena everything is in that arena ("pure"): an item put into an
// arena list is copied into the arena, so an arena never owns heap memory and never needs a
// walk of its nodes to go.
//
// Items of a Seq are moved by copying their bytes (every item type used here holds only
// pointers to blocks that do not point back), so growing a list never copies a subtree.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace asn1 {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // n bytes aligned to 16, valid until reset() or the arena goes. Can't fail (throws
  // std::bad_alloc like operator new when memory is exhausted).
  void* allocate(std::size_t n) {
    n = (n + 15) & ~static_cast<std::size_t>(15);
    if (n <= static_cast<std::size_t>(end_ - cur_)) {
      void* p = cur_;
      cur_ += n;
      return p;
    }
    return grow(n);
  }
  // Forgets everything allocated; keeps the blocks (up to a bound) for the next message.
  void reset();

  // An empty arena: the calling thread's spare one when it has it, else a new one.
  static Arena* acquire();
  // Gives an arena back: reset and kept as the thread's spare, or deleted. Null is ignored.
  static void release(Arena* arena);

 private:
  void* grow(std::size_t n);
  struct Block {
    char* mem;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t next_ = 0;  // first block not yet used since the last reset
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

template <class T>
class Seq;

// How an item is bound to the arena of the list it is created in. Items without lists
// of their own need nothing.
template <class T>
struct ArenaBinding {
  static void bind(T&, Arena*) {}
  // Builds a default item in place, already bound.
  static void make(T* slot, Arena* a) {
    new (slot) T();
    bind(*slot, a);
  }
};
template <class A, class B>
struct ArenaBinding<std::pair<A, B>> {
  static void bind(std::pair<A, B>& p, Arena* a) {
    ArenaBinding<A>::bind(p.first, a);
    ArenaBinding<B>::bind(p.second, a);
  }
  static void make(std::pair<A, B>* slot, Arena* a) {
    new (slot) std::pair<A, B>();
    bind(*slot, a);
  }
};
template <class T>
struct ArenaBinding<Seq<T>> {
  static void bind(Seq<T>& s, Arena* a) { s.bindArena(a); }
  static void make(Seq<T>* slot, Arena* a) { new (slot) Seq<T>(Seq<T>::boundTo(a)); }
};

// A vector of T on the heap (arena() == null) or in an arena, in one word: with no block it
// holds the arena (tagged, null for the heap); a block starts with a header that names its
// arena and holds the count and the capacity, so that a node's five lists take 40 bytes.
template <class T>
class Seq {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  Seq() = default;
  // An empty list whose blocks will be made in `a` (null: the heap).
  static Seq boundTo(Arena* a) { return Seq(InArena{}, a); }
  Seq(std::initializer_list<T> items) { appendCopies(items.begin(), items.size()); }
  Seq(const std::vector<T>& items) { appendCopies(items.data(), items.size()); }  // NOLINT: implicit by design
  // A copy lives on the heap.
  Seq(const Seq& o) { appendCopies(o.begin(), o.size()); }
  // Takes the block of a heap list; an arena list is copied to the heap (the arena stays
  // with its owner).
  Seq(Seq&& o) noexcept {
    if (o.arena() == nullptr) {
      takeBlock(o);
    } else {
      appendCopies(o.begin(), o.size());
    }
  }
  ~Seq() { releaseBlock(); }

  // Assignment keeps this list where it is (heap or its arena) and copies or takes the items.
  Seq& operator=(const Seq& o) {
    if (this != &o) {
      Seq fresh = emptyLike();
      fresh.appendCopies(o.begin(), o.size());
      swapBlocks(fresh);
    }
    return *this;
  }
  Seq& operator=(Seq&& o) noexcept {
    if (this == &o) return *this;
    if (arena() == o.arena()) {
      Seq fresh = emptyLike();
      fresh.takeBlock(o);
      swapBlocks(fresh);
    } else {
      *this = static_cast<const Seq&>(o);
    }
    return *this;
  }
  Seq& operator=(std::initializer_list<T> items) {
    clear();
    appendCopies(items.begin(), items.size());
    return *this;
  }
  Seq& operator=(const std::vector<T>& items) {
    clear();
    appendCopies(items.data(), items.size());
    return *this;
  }

  std::size_t size() const { return hasBlock() ? header()->n : 0; }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return hasBlock() ? header()->cap : 0; }
  T* data() { return hasBlock() ? items() : nullptr; }
  const T* data() const { return hasBlock() ? items() : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return items()[i]; }
  const T& operator[](std::size_t i) const { return items()[i]; }
  // As operator[] (i < size()); never throws.
  T& at(std::size_t i) { return items()[i]; }
  const T& at(std::size_t i) const { return items()[i]; }
  T& front() { return items()[0]; }
  const T& front() const { return items()[0]; }
  T& back() { return items()[header()->n - 1]; }
  const T& back() const { return items()[header()->n - 1]; }

  // The arena the items live in, null for the heap.
  Arena* arena() const {
    return hasBlock() ? header()->arena : reinterpret_cast<Arena*>(word_ & ~static_cast<std::uintptr_t>(1));
  }
  // Places an empty list that has no block yet in `a` (null: the heap). Engine use.
  void bindArena(Arena* a) {
    if (!hasBlock()) word_ = tagged(a);
  }

  // Engine use. takeOver: takes o's block wherever it lives; this list must hold no heap
  // block (empty, or garbage in an arena). o is left empty, bound where its block was.
  void takeOver(Seq& o) { takeBlock(o); }
  // Frees a heap block and leaves the list empty on the heap.
  void reset() {
    releaseBlock();
    forget();
  }
  // Leaves the list empty on the heap without touching its block (for lists of an arena
  // that is being reset or dropped).
  void forget() { word_ = 0; }

  void clear() {
    if (!hasBlock()) return;
    destroyItems(0, header()->n);
    header()->n = 0;
  }
  void reserve(std::size_t n) {
    if (n <= capacity()) return;
    // the common case of a decoded message: a list's first block, carved here without the
    // call (most lists of a message get exactly one block, of the size the encoding gives)
    if ((word_ & 1) != 0) {
      firstArenaBlock(n);
      return;
    }
    regrow(n);
  }
  void resize(std::size_t n) {
    std::size_t now = size();
    if (n <= now) {
      if (n == now) return;
      destroyItems(n, now);
      header()->n = static_cast<std::uint32_t>(n);
      return;
    }
    reserve(n);
    for (std::size_t i = now; i < n; ++i) {
      makeItem(items() + i);
      header()->n = static_cast<std::uint32_t>(i + 1);
    }
  }
  void resize(std::size_t n, const T& fill) {
    std::size_t old = size();
    resize(n);
    for (std::size_t i = old; i < n; ++i) items()[i] = fill;
  }

  // A new item at the end, built from args, then bound to this list's arena.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if constexpr (sizeof...(Args) == 1) {
      // an item of this list given to append while the list moves to a bigger block: taken
      // first (the block goes when the items move, and they move by their bytes)
      if (size() == capacity() && (isItem(args) || ...)) {
        T taken(std::forward<Args>(args)...);
        return emplace_back(std::move(taken));
      }
    }
    growForOne();
    T* slot = items() + header()->n;
    makeItem(slot, std::forward<Args>(args)...);
    ++header()->n;
    return *slot;
  }
  void push_back(const T& x) { emplace_back(x); }
  void push_back(T&& x) { emplace_back(std::move(x)); }
  void pop_back() {
    std::size_t n = header()->n;
    destroyItems(n - 1, n);
    --header()->n;
  }
  // Inserts x before pos; returns the inserted item.
  T* insert(const T* pos, T&& x) {
    std::size_t at = static_cast<std::size_t>(pos - begin());
    emplace_back(std::move(x));
    rotateLastTo(at);
    return items() + at;
  }
  T* insert(const T* pos, const T& x) {
    std::size_t at = static_cast<std::size_t>(pos - begin());
    emplace_back(x);
    rotateLastTo(at);
    return items() + at;
  }
  // Removes [first, last); returns the item after them.
  T* erase(const T* first, const T* last) {
    std::size_t a = static_cast<std::size_t>(first - begin()), b = static_cast<std::size_t>(last - begin());
    if (a == b) return begin() + a;
    std::size_t n = header()->n;
    destroyItems(a, b);
    std::memmove(static_cast<void*>(items() + a), static_cast<const void*>(items() + b), (n - b) * sizeof(T));
    header()->n = static_cast<std::uint32_t>(n - (b - a));
    return items() + a;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }

  // Appends n items copied from p (p may not point into this list).
  void append(const T* p, std::size_t n) { appendCopies(p, n); }
  void assign(const T* first, const T* last) {
    clear();
    appendCopies(first, static_cast<std::size_t>(last - first));
  }
  // Engine use: room for one more item at the end, counted but not constructed: the caller
  // builds the item there before anything else reads the list.
  T* appendUninitialized() {
    growForOne();
    return items() + header()->n++;
  }
  // Engine use: room for n more items; a list with no block yet in an arena (a node the
  // decoder has just made) gets its first block straight away.
  void reserveMore(std::size_t n) {
    if ((word_ & 1) != 0) {
      firstArenaBlock(n);
    } else {
      reserve(size() + n);
    }
  }
  // Engine use: as appendUninitialized, in room made by reserve() before (not checked).
  T* appendReserved() { return items() + header()->n++; }
  // Appends n default items and returns the first (raw bytes for scalar items).
  T* grow(std::size_t n) {
    std::size_t old = size();
    reserve(old + n);
    if (n == 0) return data() + old;
    T* first = items() + old;
    for (std::size_t i = 0; i < n; ++i) makeItem(first + i);
    header()->n = static_cast<std::uint32_t>(old + n);
    return first;
  }

  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
  operator std::vector<T>() const { return toVector(); }  // NOLINT: reads like the vector it replaced

  friend bool operator==(const Seq& a, const Seq& b) { return equal(a.begin(), a.size(), b.begin(), b.size()); }
  friend bool operator!=(const Seq& a, const Seq& b) { return !(a == b); }
  friend bool operator==(const Seq& a, const std::vector<T>& b) { return equal(a.begin(), a.size(), b.data(), b.size()); }
  friend bool operator==(const std::vector<T>& b, const Seq& a) { return a == b; }
  friend bool operator!=(const Seq& a, const std::vector<T>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<T>& b, const Seq& a) { return !(a == b); }

 private:
  struct Header {
    Arena* arena;
    std::uint32_t n;    // items in the block
    std::uint32_t cap;  // items the block has room for (16 bytes: the items stay 16-byte aligned)
  };

  static bool equal(const T* a, std::size_t na, const T* b, std::size_t nb) {
    if (na != nb) return false;
    for (std::size_t i = 0; i < na; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

  // Whether x is one of this list's items.
  template <class A>
  bool isItem(const A& x) const {
    if constexpr (std::is_same<typename std::decay<A>::type, T>::value) {
      std::less<const T*> before;
      return hasBlock() && !before(&x, items()) && before(&x, items() + header()->n);
    } else {
      return false;
    }
  }

  // The word holds a block's items (16-byte aligned, not null), else the arena with bit 0 set
  // (or 0 for the heap).
  bool hasBlock() const { return word_ != 0 && (word_ & 1) == 0; }
  static std::uintptr_t tagged(Arena* a) { return a ? reinterpret_cast<std::uintptr_t>(a) | 1 : 0; }
  T* items() const { return reinterpret_cast<T*>(word_); }
  Header* header() const { return reinterpret_cast<Header*>(word_ - sizeof(Header)); }

  struct InArena {};
  Seq(InArena, Arena* a) : word_(tagged(a)) {}
  Seq emptyLike() const { return Seq(InArena{}, arena()); }

  template <class... Args>
  void makeItem(T* slot, Args&&... args) {
    Arena* a = arena();
    if constexpr (sizeof...(Args) == 0) {
      ArenaBinding<T>::make(slot, a);
    } else if constexpr (std::is_trivially_copyable<T>::value) {
      new (slot) T(std::forward<Args>(args)...);
    } else {
      // bound first, then filled: assignment copies into the arena what lives elsewhere
      new (slot) T();
      ArenaBinding<T>::bind(*slot, a);
      fill(*slot, std::forward<Args>(args)...);
    }
  }
  static void fill(T& slot, const T& x) { slot = x; }
  static void fill(T& slot, T&& x) { slot = std::move(x); }
  template <class... Args>
  static void fill(T& slot, Args&&... args) {
    slot = T(std::forward<Args>(args)...);
  }

  void destroyItems(std::size_t from, std::size_t to) {
    if constexpr (!std::is_trivially_destructible<T>::value) {
      // items in an arena own nothing outside it
      if (arena() != nullptr) return;
      for (std::size_t i = from; i < to; ++i) items()[i].~T();
    }
  }

  void growForOne() {
    std::size_t cap = capacity();
    if (size() == cap) reserve(cap ? 2 * cap : 4);
  }

  void firstArenaBlock(std::size_t want) {
    static_assert(alignof(T) <= 16, "items are placed at 16-byte alignment at most");
    Arena* a = reinterpret_cast<Arena*>(word_ & ~static_cast<std::uintptr_t>(1));
    Header* h = static_cast<Header*>(a->allocate(sizeof(Header) + want * sizeof(T)));
    h->arena = a;
    h->n = 0;
    h->cap = static_cast<std::uint32_t>(want);
    word_ = reinterpret_cast<std::uintptr_t>(h + 1);
  }

  void regrow(std::size_t want) {
    static_assert(alignof(T) <= 16, "items are placed at 16-byte alignment at most");
    static_assert(sizeof(Header) == 16, "the header keeps the items 16-byte aligned");
    Arena* a = arena();
    const bool had = hasBlock();
    const std::uint32_t n = had ? header()->n : 0;
    std::size_t bytes = sizeof(Header) + want * sizeof(T);
    void* mem = a ? a->allocate(bytes) : ::operator new(bytes);
    Header* h = static_cast<Header*>(mem);
    h->arena = a;
    h->n = n;
    h->cap = static_cast<std::uint32_t>(want);
    T* fresh = reinterpret_cast<T*>(h + 1);
    if (n) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(items()), n * sizeof(T));
    if (had && a == nullptr) ::operator delete(header());
    word_ = reinterpret_cast<std::uintptr_t>(fresh);
  }

  void appendCopies(const T* p, std::size_t n) {
    if (n == 0) return;
    std::size_t old = size();
    reserve(old + n);
    for (std::size_t i = 0; i < n; ++i) {
      makeItem(items() + old + i, p[i]);
      header()->n = static_cast<std::uint32_t>(old + i + 1);
    }
  }

  void rotateLastTo(std::size_t at) {
    std::size_t n = size();
    if (at + 1 >= n) return;
    alignas(T) unsigned char keep[sizeof(T)];
    std::memcpy(keep, static_cast<const void*>(items() + n - 1), sizeof(T));
    std::memmove(static_cast<void*>(items() + at + 1), static_cast<const void*>(items() + at), (n - 1 - at) * sizeof(T));
    std::memcpy(static_cast<void*>(items() + at), keep, sizeof(T));
  }

  // Takes o's items (same place: heap, or the same arena); o is left empty there.
  void takeBlock(Seq& o) {
    word_ = o.word_;
    o.word_ = tagged(arena());
  }
  void swapBlocks(Seq& o) { std::swap(word_, o.word_); }
  void releaseBlock() {
    if (!hasBlock()) return;
    if (header()->arena != nullptr) return;
    destroyItems(0, header()->n);
    ::operator delete(header());
  }

  std::uintptr_t word_ = 0;
};

using ByteSeq = Seq<std::uint8_t>;

// A short text in a Seq (the building mistake recorded at a node).
class Note : public Seq<char> {
 public:
  Note() = default;
  Note& operator=(std::string_view text) {
    assign(text.data(), text.data() + text.size());
    return *this;
  }
  std::string str() const { return std::string(begin(), end()); }
  operator std::string() const { return str(); }  // NOLINT: reads like the string it replaced
};
template <>
struct ArenaBinding<Note> {
  static void bind(Note& s, Arena* a) { s.bindArena(a); }
  static void make(Note* slot, Arena* a) {
    new (slot) Note();
    slot->bindArena(a);
  }
};

}  // namespace asn1
