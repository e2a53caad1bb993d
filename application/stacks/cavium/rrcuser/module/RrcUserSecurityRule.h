#pragma once
// The one rule for the security algorithms a controller asks for, shared by every request
// that starts or moves a UE's access-stratum security (the security mode command, the PDCP
// security reconfiguration, the PDCP handover setup), and the writer of the PDCP security
// fields those requests carry.
//
// Rule: the ciphering and the integrity algorithm must each be 0, 1 or 2 (EEA0/EIA0,
// 128-EEA1/-EIA1, 128-EEA2/-EIA2). 3 ("invalid", no algorithm agreed) and every other value
// refuse the request: the UE would be told one algorithm while the user-plane core ran
// another or none. EIA0 (null integrity) passes with a warning: it is only allowed for
// unauthenticated emergency calls.
//
//   if (!securityAlgorithmsAllowed("securityModeCommand", info)) return GBL::RESULT_FAILURE;
//   unsigned char fields[kPdcpSecurityFieldsBytes];
//   if (!writePdcpSecurityFields(fields, info)) return GBL::RESULT_FAILURE;  // derivation failed
//   ...                                                                      // send
//   OPENSSL_cleanse(fields, sizeof fields);
//
// Stateless; any thread. No key byte is ever logged.

#include <cstddef>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {

// True when both algorithms of `security` follow the rule. Otherwise false, after the error
// line "<who>: ciphering algorithm %u / integrity algorithm %u refused"; EIA0 gives the warning
// "<who>: integrity EIA0 (null integrity)"; both are lines of `who`, the request's operation.
// Can't fail otherwise.
bool securityAlgorithmsAllowed(const char* who, GBL::UeSecurityInfo const& security);

// The PDCP security fields: integrity flag (1), IntegrityInfoS_ (20: algorithm, K_RRCint),
// ciphering flag (1), CipheringInfoS_ (36: algorithm, K_RRCenc, K_UPenc), big-endian.
inline constexpr std::size_t kPdcpSecurityFieldsBytes = 1 + sizeof(IntegrityInfoS_) + 1 + sizeof(CipheringInfoS_);

// Writes the fields for `security` (algorithms already allowed) into `out`: both flags 1, the
// stack codes of both algorithms and the three keys derived from its KeNB. False when a key
// cannot be derived; `out` then holds no key byte (wiped). The caller wipes `out` after use.
bool writePdcpSecurityFields(unsigned char (&out)[kPdcpSecurityFieldsBytes], GBL::UeSecurityInfo const& security);

// What a UE's context keeps of `security`: its two algorithms and a fingerprint of its KeNB
// (never the key), so that a later PDCP security reconfiguration can be judged against it.
SecurityChoice securityChoiceOf(GBL::UeSecurityInfo const& security);

}  // namespace StackRrcUser
