#pragma once
// The choice of algorithm for a bearer, made explicit.
//
// The stack's ciphering and integrity records carry 32-bit algorithm words. Only 0 (EEA0 /
// EIA0, the null algorithms), 1 (128-EEA1 / 128-EIA1) and 2 (128-EEA2 / 128-EIA2) are defined.
// An undefined word is refused here, with an error line, and never taken as "no protection":
// the caller refuses the configuration that carried it.

#include <cstdint>

namespace Crypto3gpp {

enum class Cipher : std::uint32_t { Eea0 = 0, Eea1 = 1, Eea2 = 2 };
enum class Integrity : std::uint32_t { Eia0 = 0, Eia1 = 1, Eia2 = 2 };

// Reads a ciphering algorithm word. Returns true and sets `choice` for 0, 1 and 2; returns
// false for any other word (logged at error level, `choice` untouched).
bool cipherFromWord(std::uint32_t word, Cipher& choice);
// The same for an integrity algorithm word.
bool integrityFromWord(std::uint32_t word, Integrity& choice);

// Printable names ("EEA0", "128-EEA1", ...); "undefined" outside the enumeration.
char const* cipherName(Cipher algorithm);
char const* integrityName(Integrity algorithm);

// Ciphers or deciphers with the chosen algorithm (see Crypto3gpp.h for the arguments): EEA0
// copies the bits (in place allowed), EEA1 is f8, EEA2 is f8_eea2. Returns 0, or -1 for an
// argument error or an algorithm outside the enumeration (nothing written then).
int cipher(Cipher algorithm, std::uint32_t count, std::uint32_t bearer, std::uint32_t direction,
           std::uint8_t const* key, std::uint32_t lengthBits, std::uint8_t const* in, std::uint8_t* out);

// Computes the MAC with the chosen algorithm: EIA0 gives 0, EIA1 is f9 with FRESH = BEARER
// shifted left by 27, EIA2 is f9_eia2. Returns 0, or -1 as cipher() does.
int integrity(Integrity algorithm, std::uint32_t count, std::uint32_t bearer, std::uint32_t direction,
              std::uint8_t const* key, std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac);

// Where the unit reports refused calls: one line of text per refusal (never key material).
// The crypto unit sits below the framework and does not know its logging service; the
// program that uses it installs a reporter that logs through it (the user-plane core under
// its own identifier). The default, and what a null reporter restores, writes the line
// through zlog at error level, which writes nothing before the logging service starts it.
// Install once at start-up, before the unit is used from more than one thread.
using ErrorReporter = void (*)(char const* line);
void setErrorReporter(ErrorReporter reporter);

}  // namespace Crypto3gpp
