#pragma once
// Converters between the enumerations of the controllers' requests (StackRrcUserPB) and the
// in-memory values of the RRC user's records (32-bit numbers). Total: a value without a
// counterpart gives the map's fixed default and, where the map says so, one warn line under
// STCK_RRC ("INVALID CN_DOMAIN", "BAD CONVERSION %d", ...). Every ...ToPB result is a member
// of its protobuf enumeration. Stateless; any thread.
//
//   record.srb = StackRrcUser::stackRRCUser_stackSRBToGBL(request.srb());   // stackSrb_2 -> 1

#include <cstdint>

#include "rrcuserCommon.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "rrcuserPeerMsg.pb.h"

namespace StackRrcUser {

// X(stem, protobuf enumeration, in-memory default, its warning, protobuf default, its warning,
//   {protobuf value, in-memory value}...)  -- a null warning: the default is silent.
#define RRCUSER_MSG_ENUMS(X)                                                                                         \
  X(reportMode, RrcReportModeAperiodic_e, 0, nullptr, 0, nullptr, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5})            \
  X(ueConfig, UeConfig_e, 0, nullptr, 1, nullptr, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5})                              \
  X(ueDef2, UeDef2_e, 0, nullptr, 1, nullptr, {2, 1}, {3, 2}, {4, 3})                                                  \
  X(stackSRB, StackSrb_e, 0, nullptr, 1, nullptr, {2, 1})                                                              \
  X(stackCnDomain, StackCnDomain_e, 1, "INVALID CN_DOMAIN", 1, "INVALID CN_DOMAIN", {0, 0}, {1, 1})                    \
  X(stackUePagingIdChoice, StackUePagingIdentityChoice_e, 0, "INVALID UePagingIdChoice", 0, "INVALID UePagingIdChoice", \
    {0, 0}, {1, 1})                                                                                                    \
  X(drbOperation, StackDrbOperation_e, 0, "INVALID ERB DRBOPERATION CONFIG", 1, "INVALID ERB DRBOPERATION CONFIG",     \
    {2, 1}, {3, 2})                                                                                                    \
  X(ueEncryptionAlgorithm, UeEncryptionAlgorithm_e, 3, "INVALID UE ENCRYPTION ALGORITHM CONFIG", 3,                   \
    "INVALID UE ENCRYPTION ALGORITHM CONFIG (%d)", {0, 0}, {1, 1}, {2, 2})                                             \
  X(ueIntegrityProtectionAlgorithm, UeIntegrityProtectionAlgorithm_e, 3, "INVALID UE INTEGRITY ALGORITHM CONFIG", 3,  \
    "INVALID UE INTEGRITY ALGORITHM CONFIG (%d)", {0, 0}, {1, 1}, {2, 2})                                              \
  X(RrcRleaseCause, RrcReleaseCause_e, 1, "BAD CONVERSION", 2, "BAD CONVERSION", {1, 0}, {2, 1})                       \
  X(RRCSliceSchedType, SliceSchedType_e, 3, "BAD CONVERSION %d", 4, "BAD CONVERSION, in = %d", {1, 0}, {2, 1}, {3, 2},  \
    {4, 3})

#define RRCUSER_DECLARE_MSG_ENUM(stem, Enum, ...)                                \
  std::uint32_t stackRRCUser_##stem##ToGBL(StackRrcUserPB::Enum value);        \
  StackRrcUserPB::Enum stackRRCUser_##stem##ToPB(std::uint32_t value);
RRCUSER_MSG_ENUMS(RRCUSER_DECLARE_MSG_ENUM)
#undef RRCUSER_DECLARE_MSG_ENUM

}  // namespace StackRrcUser
