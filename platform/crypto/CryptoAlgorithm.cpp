/*
 * Checks algorithm words and routes each ciphering or integrity call to the function that
 * implements it, handling the null algorithms itself. One table, searched by findRow(), decides
 * which words are defined and what they are called, while the switches in cipher() and integrity()
 * choose the code, so a new algorithm needs an entry in both. Each refusal becomes one line of
 * text passed to a single process-wide reporter held in an atomic pointer. The detail functions at
 * the end give the unit's other sources the same route.
 */
#include "platform/crypto/CryptoAlgorithm.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoDetail.h"
#include "platform/zlog/zlog.h"

namespace Crypto3gpp {
namespace {

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
void zlogReporter(char const* line) {
  static constexpr char kFile[] = __FILE__;
  static constexpr char kFunction[] = "Crypto3gpp";
  dzlog(kFile, sizeof kFile - 1, kFunction, sizeof kFunction - 1, __LINE__, ZLOG_LEVEL_ERROR, "%s", line);
}

// Never null: setErrorReporter() swaps a null for the default, so reportError() calls it
// unchecked.
std::atomic<ErrorReporter> reporter{&zlogReporter};

// Formats one refusal and hands it to the installed reporter.
__attribute__((format(printf, 1, 2))) void reportError(char const* format, ...) {
  // Longer text is cut to 255 characters. The buffer dies with this call, so a reporter that keeps
  // the line must copy it.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The acquire pairs with the release in setErrorReporter(): whatever the installing thread wrote
  // before is visible to the reporter.
  reporter.load(std::memory_order_acquire)(line);
}

struct AlgorithmRow {
  std::uint32_t word;
  char const* cipherName;
  char const* integrityName;
};

// The defined algorithm words, one row each.
constexpr AlgorithmRow kAlgorithms[] = {
    {0, "EEA0", "EIA0"},
    {1, "128-EEA1", "128-EIA1"},
    {2, "128-EEA2", "128-EIA2"},
};

AlgorithmRow const* findRow(std::uint32_t word) {
  for (auto const& row : kAlgorithms)
    if (row.word == word) return &row;
  return nullptr;
}

}  // namespace

void setErrorReporter(ErrorReporter r) { reporter.store(r != nullptr ? r : &zlogReporter, std::memory_order_release); }

bool cipherFromWord(std::uint32_t word, Cipher& choice) {
  if (findRow(word) == nullptr) {
    reportError("Undefined ciphering algorithm %u refused (defined: 0 EEA0, 1 128-EEA1, 2 128-EEA2)", word);
    return false;
  }
  // Relies on the table's words being equal to the enumerator values.
  choice = static_cast<Cipher>(word);
  return true;
}

bool integrityFromWord(std::uint32_t word, Integrity& choice) {
  if (findRow(word) == nullptr) {
    reportError("Undefined integrity algorithm %u refused (defined: 0 EIA0, 1 128-EIA1, 2 128-EIA2)",
                  word);
    return false;
  }
  choice = static_cast<Integrity>(word);
  return true;
}

char const* cipherName(Cipher algorithm) {
  auto const* row = findRow(static_cast<std::uint32_t>(algorithm));
  return row ? row->cipherName : "undefined";
}

char const* integrityName(Integrity algorithm) {
  auto const* row = findRow(static_cast<std::uint32_t>(algorithm));
  return row ? row->integrityName : "undefined";
}

int cipher(Cipher algorithm, std::uint32_t count, std::uint32_t bearer, std::uint32_t direction,
           std::uint8_t const* key, std::uint32_t lengthBits, std::uint8_t const* in, std::uint8_t* out) {
  // No default label: a value outside the enumeration drops past the switch to the error below.
  switch (algorithm) {
    case Cipher::Eea0: {
      // No key is used; every other argument is checked as for the real algorithms.
      static constexpr std::uint8_t kNoKey[kKeyBytes] = {};
      if (!detail::argumentsValid(bearer, direction, kNoKey, lengthBits, in, out)) {
        detail::logBadArguments("cipher(EEA0)", bearer, direction, false, lengthBits);
        return -1;
      }
      // Must precede the masking: with n = 0, out[n - 1] would lie outside the buffer, and both
      // pointers may be null here.
      if (lengthBits == 0) return 0;
      std::size_t n = detail::bytesFor(lengthBits);
      if (in != out) std::memmove(out, in, n);
      // Needed in place too. For 13 bits, n is 2 and the mask 0xF8 clears the low three bits of
      // out[1].
      out[n - 1] &= detail::lastByteMask(lengthBits);
      return 0;
    }
    case Cipher::Eea1:
      return f8(count, bearer, direction, key, lengthBits, in, out);
    case Cipher::Eea2:
      return f8_eea2(count, bearer, direction, key, lengthBits, in, out);
  }
  reportError("cipher: undefined algorithm %u", static_cast<unsigned>(algorithm));
  return -1;
}

int integrity(Integrity algorithm, std::uint32_t count, std::uint32_t bearer, std::uint32_t direction,
              std::uint8_t const* key, std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac) {
  switch (algorithm) {
    case Integrity::Eia0:
      if (mac == nullptr) {
        detail::logBadArguments("integrity(EIA0)", bearer, direction, false, lengthBits);
        return -1;
      }
      *mac = 0;
      return 0;
    case Integrity::Eia1:
      // Checked before the shift because f9 takes any 32-bit FRESH: bearer 32 shifted by 27 wraps
      // to 0 and would pass as bearer 0.
      if (bearer > 31) {
        detail::logBadArguments("integrity(128-EIA1)", bearer, direction, key == nullptr, lengthBits);
        return -1;
      }
      return f9(count, bearer << 27, direction, key, lengthBits, message, mac);
    case Integrity::Eia2:
      return f9_eia2(count, bearer, direction, key, lengthBits, message, mac);
  }
  reportError("integrity: undefined algorithm %u", static_cast<unsigned>(algorithm));
  return -1;
}

namespace detail {

void logBadArguments(char const* function, std::uint32_t bearer, std::uint32_t direction, bool keyNull,
                     std::uint32_t lengthBits) {
  reportError("%s: arguments refused (bearer %u, direction %u, key %s, length %u bits)", function, bearer,
                direction, keyNull ? "missing" : "given", lengthBits);
}

void logAesFailure(char const* function) {
  reportError("%s: the AES-128 primitive failed; nothing computed", function);
}

}  // namespace detail
}  // namespace Crypto3gpp
