#include "platform/fuzz/Mutator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define ENB_FUZZ_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENB_FUZZ_HAS_ASAN 1
#endif
#endif
#ifdef ENB_FUZZ_HAS_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace enbfuzz {

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
std::uint64_t next(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
std::size_t below(std::uint64_t& s, std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next(s) % n); }

constexpr std::uint8_t kBoundaryBytes[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff, 0x10, 0x20, 0x30, 0x32, 0x34, 0xc0};

void setBe16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// One mutation of `b` (`seeds` for splices).
void mutateOnce(Bytes& b, const std::vector<Bytes>& seeds, std::uint64_t& s) {
  switch (below(s, 8)) {
    case 0:  // flip a bit
      if (!b.empty()) b[below(s, b.size())] ^= static_cast<std::uint8_t>(1u << below(s, 8));
      return;
    case 1:  // a byte to a boundary value or anything
      if (!b.empty()) {
        std::size_t at = below(s, b.size());
        b[at] = below(s, 2) == 0 ? kBoundaryBytes[below(s, sizeof kBoundaryBytes)] : static_cast<std::uint8_t>(next(s));
      }
      return;
    case 2: {  // a 16-bit field (a length, an SN) to a value near the input's size or a limit
      if (b.size() < 2) return;
      std::size_t at = below(s, b.size() - 1);
      const auto n = static_cast<std::uint16_t>(b.size());
      const std::uint16_t values[] = {0, 1, 0x7fff, 0xffff, n, static_cast<std::uint16_t>(n - 8), static_cast<std::uint16_t>(n - 9),
                                      static_cast<std::uint16_t>(n - 12), static_cast<std::uint16_t>(n + 1), 0x0fff, 0x1000};
      setBe16(b, at, values[below(s, sizeof values / sizeof values[0])]);
      return;
    }
    case 3: {  // insert up to 8 bytes
      std::size_t at = below(s, b.size() + 1), count = 1 + below(s, 8);
      Bytes add(count);
      for (auto& x : add) x = static_cast<std::uint8_t>(next(s));
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
      return;
    }
    case 4: {  // erase a range
      if (b.empty()) return;
      std::size_t at = below(s, b.size()), count = 1 + below(s, std::min<std::size_t>(16, b.size() - at));
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
      return;
    }
    case 5:  // truncate
      b.resize(below(s, b.size() + 1));
      return;
    case 6: {  // duplicate a range at the end (longer inputs)
      if (b.empty()) return;
      std::size_t at = below(s, b.size()), count = 1 + below(s, b.size() - at);
      Bytes range(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
      b.insert(b.end(), range.begin(), range.end());
      return;
    }
    default: {  // splice: this input's head, another seed's tail
      const Bytes& other = seeds[below(s, seeds.size())];
      std::size_t cut = below(s, b.size() + 1), from = below(s, other.size() + 1);
      b.resize(cut);
      b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
      return;
    }
  }
}

// A token of the dictionary written over the input or put into it.
void insertToken(Bytes& b, const std::vector<Bytes>& dictionary, std::uint64_t& s) {
  const Bytes& token = dictionary[below(s, dictionary.size())];
  std::size_t at = below(s, b.size() + 1);
  if (below(s, 2) == 0 || at + token.size() > b.size()) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), token.begin(), token.end());
  } else {
    std::copy(token.begin(), token.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

#ifdef ENB_FUZZ_HAS_ASAN
const Bytes* gFeeding = nullptr;
void printFeeding() {
  if (gFeeding == nullptr) return;
  std::fprintf(stderr, "fuzz: the input being fed (%zu bytes):", gFeeding->size());
  for (std::uint8_t x : *gFeeding) std::fprintf(stderr, " %02x", x);
  std::fprintf(stderr, "\n");
}
#endif

void feed(Target target, const Bytes& input) {
#ifdef ENB_FUZZ_HAS_ASAN
  gFeeding = &input;
#endif
  target(input.data(), input.size());
}

}  // namespace

Bytes mutate(const std::vector<Bytes>& seeds, std::uint64_t& state, std::size_t maxInputBytes,
             const std::vector<Bytes>* dictionary) {
  Bytes b = seeds[below(state, seeds.size())];
  for (std::size_t k = 1 + below(state, 4); k > 0; --k) {
    // Without a dictionary the sequence of mutations is the byte driver's alone.
    if (dictionary != nullptr && !dictionary->empty() && below(state, 2) == 0) {
      insertToken(b, *dictionary, state);
    } else {
      mutateOnce(b, seeds, state);
    }
  }
  if (b.size() > maxInputBytes) b.resize(maxInputBytes);
  return b;
}

std::uint64_t runMutations(Target target, const std::vector<Bytes>& seeds, std::uint64_t generatorSeed, Budget budget,
                           Fixup fixup) {
#ifdef ENB_FUZZ_HAS_ASAN
  __sanitizer_set_death_callback(printFeeding);
#endif
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::uint64_t fed = 0;
  for (const Bytes& s : seeds) {
    feed(target, s);
    ++fed;
  }
  std::uint64_t state = generatorSeed;
  while (fed < budget.maxInputs && !seeds.empty()) {
    // The clock is read every 64 inputs: often enough for a target that takes milliseconds.
    if (fed % 64 == 0 && elapsed() > budget.maxSeconds) break;
    Bytes input = mutate(seeds, state, budget.maxInputBytes, budget.dictionary);
    if (fixup != nullptr && (fed & 1) != 0) fixup(input);
    feed(target, input);
    ++fed;
  }
#ifdef ENB_FUZZ_HAS_ASAN
  gFeeding = nullptr;
#endif
  return fed;
}

}  // namespace enbfuzz
