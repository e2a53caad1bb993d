// The digest utility over OpenSSL's digest interface.

#include "application/stacks/cavium/cavium/utilities/Utilities.h"

#include <openssl/evp.h>

#include <cstring>

#include "framework/common/LoggingUtils.h"

namespace Utilities {

void UtilitiesProd::calculateMd5(char const* text, unsigned char* digest) {
  if (text == nullptr || digest == nullptr) return;
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit(context, EVP_md5()) != 1 ||
      EVP_DigestUpdate(context, text, std::strlen(text)) != 1 || EVP_DigestFinal(context, digest, &length) != 1) {
    length = 0;  // no digest context (out of memory): hand back zeros, never stale bytes
    std::memset(digest, 0, kMd5Bytes);
  }
  EVP_MD_CTX_free(context);
  const unsigned char* d = digest;
  ENB_LOG_DEBUG(LoggingUtils::LOG_STCK_CMN,
                "Test Vector : [%s], Digest(%u) : = %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
                "%02x %02x %02x ",
                text, length, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13],
                d[14], d[15]);
}

}  // namespace Utilities
