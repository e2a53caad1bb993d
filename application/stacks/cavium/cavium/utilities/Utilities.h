#pragma once
// The digest utility of the stack utilities: the MD5 digest (RFC 1321) of a text.
//
//   unsigned char digest[Utilities::kMd5Bytes];
//   Utilities::UtilitiesInterface::get().getBase()->calculateMd5("abc", digest);
//
// Logs under STCK_CMN. MD5 is kept for the checks that ask for it; it is no protection
// against a deliberate collision, so nothing of the system's security may rest on it.

#include <cstddef>

#include "framework/common/GblBase.h"

namespace Utilities {

inline constexpr std::size_t kMd5Bytes = 16;

class UtilitiesBase : public GBL::Base {
 public:
  // Writes the 16-byte MD5 digest of the bytes of `text` up to (not including) its NUL into
  // `digest`; at debug level logs the text and the digest. A null text or destination
  // writes nothing; when the digest cannot be computed (no memory) the 16 bytes are zero.
  virtual void calculateMd5(char const* text, unsigned char* digest) = 0;
};

class UtilitiesProd : public UtilitiesBase {
 public:
  void calculateMd5(char const* text, unsigned char* digest) override;
};

class UtilitiesInterface final : public GBL::Facade<UtilitiesInterface, UtilitiesBase, UtilitiesProd> {
 public:
  using Facade::Facade;
};

}  // namespace Utilities
