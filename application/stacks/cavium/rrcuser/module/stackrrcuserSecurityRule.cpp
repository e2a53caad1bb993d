// The algorithm rule of every security request and the writer of the PDCP security fields.

#include <openssl/crypto.h>

#include "application/stacks/cavium/rrcuser/module/RrcUserSecurityRule.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
constexpr std::uint32_t kHighestAlgorithm = 2;

// Field offsets inside the security fields.
constexpr std::size_t kIntegrityFlag = 0;
constexpr std::size_t kIntegrityInfo = 1;
constexpr std::size_t kCipheringFlag = kIntegrityInfo + sizeof(IntegrityInfoS_);
constexpr std::size_t kCipheringInfo = kCipheringFlag + 1;

}  // namespace

bool securityAlgorithmsAllowed(const char* who, GBL::UeSecurityInfo const& security) {
  const std::uint32_t cipher = security.encryptionAlgorithm;
  const std::uint32_t integrity = security.integrityAlgorithm;
  if (cipher > kHighestAlgorithm || integrity > kHighestAlgorithm) {
    ENB_LOG_AS(who, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "%s: ciphering algorithm %u / integrity algorithm %u refused", who, cipher, integrity);
    return false;
  }
  if (integrity == GBL::ueIntegrityProtectionAlgorithm_onlyEIA0) {
    ENB_LOG_AS(who, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "%s: integrity EIA0 (null integrity)",
               who);
  }
  return true;
}

bool writePdcpSecurityFields(unsigned char (&out)[kPdcpSecurityFieldsBytes], GBL::UeSecurityInfo const& security) {
  IntegrityInfoS_ integrity{};
  CipheringInfoS_ ciphering{};
  octeon::storeBe32(integrity.bytes, convertIntegrityProtAlgo(security.integrityAlgorithm));
  octeon::storeBe32(ciphering.bytes, convertCipheringAlgo(security.encryptionAlgorithm));
  const bool derived = rrcUserCalculateRrcIntegrityKey(integrity, security) == 0 &&
                       rrcUserCalculateRrcCipheringKey(ciphering, security) == 0 &&
                       rrcUserCalculateUpCipheringKey(ciphering, security) == 0;
  if (derived) {
    out[kIntegrityFlag] = 1;
    std::copy(std::begin(integrity.bytes), std::end(integrity.bytes), out + kIntegrityInfo);
    out[kCipheringFlag] = 1;
    std::copy(std::begin(ciphering.bytes), std::end(ciphering.bytes), out + kCipheringInfo);
  } else {
    ENB_LOG_ERROR(kLog, "Key derivation failed");
    OPENSSL_cleanse(out, sizeof out);
  }
  OPENSSL_cleanse(&integrity, sizeof integrity);
  OPENSSL_cleanse(&ciphering, sizeof ciphering);
  return derived;
}

}  // namespace StackRrcUser
