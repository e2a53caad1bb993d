#pragma once
// A deterministic mutation driver for the fuzz targets where libFuzzer is not at hand (GCC
// builds, CTest): each input is a seed changed by one to four mutations (bit flips, bytes and
// 16-bit fields set to boundary values, insertions, erasures, truncations, duplicated ranges,
// splices with another seed, and with a dictionary the insertion or overwrite of one of its
// tokens), drawn from a seeded generator, so a run is repeatable.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace enbfuzz {

using Bytes = std::vector<std::uint8_t>;
using Target = void (*)(const std::uint8_t* data, std::size_t size);
// Makes a mutant consistent where the target's first check would refuse nearly every one (the
// GTP-U length field); applied to every other mutant.
using Fixup = void (*)(Bytes& input);

struct Budget {
  std::uint64_t maxInputs = 100000;
  double maxSeconds = 10;  // a bound for a loaded machine; the input count is what repeats
  std::size_t maxInputBytes = 4096;
  // Tokens of the input's language (keywords, delimiters); none: byte mutations only.
  const std::vector<Bytes>* dictionary = nullptr;
};

// Feeds `target` every seed, then mutants of them, until the budget ends. Returns the number
// of inputs fed. Under AddressSanitizer a failure prints the input being fed (hex) before the
// report ends the process.
std::uint64_t runMutations(Target target, const std::vector<Bytes>& seeds, std::uint64_t generatorSeed, Budget budget,
                           Fixup fixup = nullptr);

// One mutant of `seeds[...]` from `state` (advanced), at most `maxInputBytes` long. Exposed
// for the driver's own test.
Bytes mutate(const std::vector<Bytes>& seeds, std::uint64_t& state, std::size_t maxInputBytes = 4096,
             const std::vector<Bytes>* dictionary = nullptr);

}  // namespace enbfuzz
