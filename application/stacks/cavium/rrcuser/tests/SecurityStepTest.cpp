// The security step of a UE: the security a UE is handed in with is the security it holds (the
// PDCP handover set-up's algorithms and key are what a later PDCP security reconfiguration is
// judged against, so a switch from its cipher to EEA0 is refused as for a UE that took its keys
// here), and the confirm the cell gives itself for keys it does not send.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/tests/RrcConnectionFixture.h"

namespace {

using namespace rrctest;

class SecurityStepTest : public RrcConnectionTest {};

// Algorithms and a KeNB of 00 01 .. 1f.
GBL::UeSecurityInfo securityOf(std::uint32_t cipher, std::uint32_t integrity) {
  GBL::UeSecurityInfo info{};
  info.encryptionAlgorithm = static_cast<GBL::UeEncryptionAlgorithm_e>(cipher);
  info.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(integrity);
  for (unsigned i = 0; i < sizeof info.securityKey.key; ++i) info.securityKey.key[i] = static_cast<std::uint8_t>(i);
  return info;
}

// A UE handed in onto index 5 (C-RNTI 0x4601, no bearers) with `cipher` under EIA2 and the key
// above; then the same key under `cipher` again or EEA0. Its security is taken from the hand-in:
// a cipher it came with is never switched off (refused with its line and the failure confirm,
// nothing reaches upcore); without one (EEA0), EEA0 again and the ciphering switched on go.
TEST_F(SecurityStepTest, TheSecurityAUeWasHandedInWithIsTheOneItsNextKeysAreJudgedAgainst) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  const struct Case {
    std::uint32_t handedInWith;
    std::uint32_t next;
    bool taken;
  } cases[] = {
      {2, 0, false}, {1, 0, false}, {2, 2, true}, {0, 0, true}, {0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("handed in with EEA" + std::to_string(c.handedInWith) + ", then EEA" + std::to_string(c.next));
    rrcusertest::freeEveryIndex();
    GBL::StackRrcUser_pdcpHoSetupReq handIn{};
    handIn.crnti = 0x4601;
    handIn.ueIdx = 5;
    handIn.securityInfo = securityOf(c.handedInWith, 2);
    link_.sent.clear();
    ASSERT_EQ(local->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, handIn), GBL::RESULT_SUCCESS);
    ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
    ASSERT_EQ(link_.sent[0].sig, 0x3027u);

    link_.sent.clear();
    stackCfg_.reports.clear();
    log_.clear();
    GBL::StackRrcUser_pdcpReconfSecReq keys{};
    keys.ueIdx = 5;
    keys.securityInfo = securityOf(c.next, 2);
    const GBL::CmnResult result = local->pdcpReconfSecReq(GBL::ChannelId_stacksRrc, keys);
    if (c.taken) {
      EXPECT_EQ(result, GBL::RESULT_SUCCESS);
      ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
      EXPECT_EQ(link_.sent[0].sig, 0x3017u);
      EXPECT_TRUE(stackCfg_.reports.empty()) << "upcore's confirm answers it";
      EXPECT_EQ(log_.count("refused"), 0) << log_.text();
    } else {
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcPdcpReconfCnf ue=5 r=1"}));
      EXPECT_EQ(log_.count("pdcpReconfSecReq: UE index 5 (C-RNTI 17921) is handed in: it would switch its ciphering off, "
                           "refused"),
                1)
          << log_.text();
    }
  }
}

// The cell answers a PDCP security reconfiguration itself when it does not send it (the ring
// refused it, the step is refused, the UE holds it already); the error line "rrcPdcpReconfCnf
// failed" says that answer could not be given, and only then.
TEST_F(SecurityStepTest, TheCellsOwnSecurityConfirmIsSaidFailedOnlyWhenItFails) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  const auto keys = [&](std::uint32_t cipher, std::uint8_t keyByte) {
    GBL::StackRrcUser_pdcpReconfSecReq req{};
    req.ueIdx = 5;
    req.securityInfo = securityOf(cipher, 2);
    req.securityInfo.securityKey.key[0] = keyByte;
    return local->pdcpReconfSecReq(GBL::ChannelId_stacksRrc, req);
  };
  enum Why { kRingRefused, kStepRefused, kHeldAlready };
  const struct Case {
    const char* what;
    Why why;
    std::uint32_t cipher;
    std::uint8_t keyByte;
    const char* answer;
  } cases[] = {
      {"the ring refused the keys", kRingRefused, 2, 0xB2, "rrcPdcpReconfCnf ue=5 r=1"},
      {"the ciphering switched off", kStepRefused, 0, 0xA1, "rrcPdcpReconfCnf ue=5 r=1"},
      {"the keys the UE holds", kHeldAlready, 2, 0xA1, "rrcPdcpReconfCnf ue=5 r=0"},
  };
  for (const Case& c : cases) {
    for (const GBL::CmnResult confirm : {GBL::RESULT_SUCCESS, GBL::RESULT_FAILURE}) {
      SCOPED_TRACE(std::string(c.what) + (confirm == GBL::RESULT_SUCCESS ? ", confirm taken" : ", confirm failed"));
      rrcusertest::freeEveryIndex();
      rrcusertest::ueOnIndex(5, 0x4601);
      stackCfg_.result = GBL::RESULT_SUCCESS;
      ASSERT_EQ(keys(2, 0xA1), GBL::RESULT_SUCCESS);
      if (c.why == kHeldAlready) {
        ASSERT_TRUE(moveUeState(5, 1u << static_cast<unsigned>(UeState::SettingUp), UeState::Whole));
      }
      link_.full = c.why == kRingRefused;
      link_.sent.clear();
      stackCfg_.reports.clear();
      stackCfg_.result = confirm;
      log_.clear();
      (void)keys(c.cipher, c.keyByte);
      link_.full = false;
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{c.answer}));
      EXPECT_EQ(log_.count("rrcPdcpReconfCnf failed"), confirm == GBL::RESULT_SUCCESS ? 0 : 1) << log_.text();
      EXPECT_EQ(log_.count(":ShmMgrInterface::get().sendPdcpReconfigReqInteg failed"), c.why == kRingRefused ? 1 : 0)
          << log_.text();
    }
  }
  stackCfg_.result = GBL::RESULT_SUCCESS;
}

}  // namespace
