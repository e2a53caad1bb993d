// The request enumeration converters: every mapped value both ways, the defaults of values
// without a counterpart and the warning each default gives (or not).

#include <gtest/gtest.h>

#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace StackRrcUser;
namespace PB = StackRrcUserPB;

TEST(RrcUserMsgConverters, MapTheirValuesBothWays) {
  EXPECT_EQ(stackRRCUser_reportModeToGBL(PB::rrcReportModeAperiodic_rm31), 5u);
  EXPECT_EQ(stackRRCUser_reportModeToPB(1), PB::rrcReportModeAperiodic_rm12);
  EXPECT_EQ(stackRRCUser_ueConfigToGBL(PB::ueConfig_connectionSetup), 1u);
  EXPECT_EQ(stackRRCUser_ueConfigToPB(5), PB::ueConfig_config4);
  EXPECT_EQ(stackRRCUser_ueDef2ToGBL(PB::ueDef2_3), 3u);
  EXPECT_EQ(stackRRCUser_stackSRBToGBL(PB::stackSrb_2), 1u);
  EXPECT_EQ(stackRRCUser_stackSRBToPB(1), PB::stackSrb_2);
  EXPECT_EQ(stackRRCUser_stackCnDomainToGBL(PB::stackCnDomain_cs), 1u);
  EXPECT_EQ(stackRRCUser_stackUePagingIdChoiceToGBL(PB::stackUePagingIdentityChoice_stmsi), 1u);
  EXPECT_EQ(stackRRCUser_drbOperationToGBL(PB::stackDrbOperation_release), 2u);
  EXPECT_EQ(stackRRCUser_drbOperationToPB(1), PB::stackDrbOperation_add);
  EXPECT_EQ(stackRRCUser_ueEncryptionAlgorithmToGBL(PB::ueEncryptionAlgorithm_128EEA2), 2u);
  EXPECT_EQ(stackRRCUser_ueIntegrityProtectionAlgorithmToPB(1), PB::ueIntegrityProtectionAlgorithm_128EIA1);
  EXPECT_EQ(stackRRCUser_RrcRleaseCauseToGBL(PB::RrcReleaseCause_loadBalancingTauRequired), 0u);
  EXPECT_EQ(stackRRCUser_RrcRleaseCauseToPB(1), PB::RrcReleaseCause_other);
  EXPECT_EQ(stackRRCUser_RRCSliceSchedTypeToGBL(PB::sliceSched_maxCi), 2u);
  EXPECT_EQ(stackRRCUser_RRCSliceSchedTypeToPB(3), PB::sliceSched_invalid);
}

TEST(RrcUserMsgConverters, GiveTheirDefaultWithTheirOwnWarningOrSilently) {
  struct Case {
    const char* name;
    std::uint32_t (*convert)();
    std::uint32_t expected;
    const char* warning;  // null: no line
  } const cases[] = {
      {"ueConfig_none", [] { return stackRRCUser_ueConfigToGBL(PB::ueConfig_none); }, 0, nullptr},
      {"ueConfig 7", [] { return stackRRCUser_ueConfigToGBL(static_cast<PB::UeConfig_e>(7)); }, 0, nullptr},
      {"ueConfig to PB 0", [] { return std::uint32_t(stackRRCUser_ueConfigToPB(0)); }, 1, nullptr},
      {"srb 1", [] { return stackRRCUser_stackSRBToGBL(PB::stackSrb_1); }, 0, nullptr},
      {"srb 9", [] { return stackRRCUser_stackSRBToGBL(static_cast<PB::StackSrb_e>(9)); }, 0, nullptr},
      {"cn domain 4", [] { return stackRRCUser_stackCnDomainToGBL(static_cast<PB::StackCnDomain_e>(4)); }, 1,
       "INVALID CN_DOMAIN"},
      {"paging choice 2", [] { return stackRRCUser_stackUePagingIdChoiceToGBL(static_cast<PB::StackUePagingIdentityChoice_e>(2)); },
       0, "INVALID UePagingIdChoice"},
      {"drb none", [] { return stackRRCUser_drbOperationToGBL(PB::stackDrbOperation_none); }, 0,
       "INVALID ERB DRBOPERATION CONFIG"},
      {"ciphering invalid", [] { return stackRRCUser_ueEncryptionAlgorithmToGBL(PB::ueEncryptionAlgorithm_invalid); }, 3,
       "INVALID UE ENCRYPTION ALGORITHM CONFIG"},
      {"ciphering to PB 7", [] { return std::uint32_t(stackRRCUser_ueEncryptionAlgorithmToPB(7)); }, 3,
       "INVALID UE ENCRYPTION ALGORITHM CONFIG (7)"},
      {"slice type 0", [] { return stackRRCUser_RRCSliceSchedTypeToGBL(static_cast<PB::SliceSchedType_e>(0)); }, 3,
       "BAD CONVERSION 0"},
      {"slice type to PB 9", [] { return std::uint32_t(stackRRCUser_RRCSliceSchedTypeToPB(9)); }, 4,
       "BAD CONVERSION, in = 9"},
      {"release cause 0", [] { return stackRRCUser_RrcRleaseCauseToGBL(static_cast<PB::RrcReleaseCause_e>(0)); }, 1,
       "BAD CONVERSION"},
      {"slice type to PB 3", [] { return std::uint32_t(stackRRCUser_RRCSliceSchedTypeToPB(3)); }, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enbtest::LogCapture log;
    EXPECT_EQ(c.convert(), c.expected);
    if (c.warning == nullptr) {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_EQ(log.count(c.warning), 1) << log.text();
    }
  }
}

}  // namespace
