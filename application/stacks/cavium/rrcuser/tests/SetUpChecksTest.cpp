// What a UE's set-up leaves when a step does not go: a lower set-up the ring refused gives its
// index back, and the RRCConnectionSetup and the SecurityModeCommand, each sent to a UE once per
// context, are answered as done when they come again (sent again, either would fail the UE's
// connection; answered as failed, the controller would release a UE that has it).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/tests/RrcConnectionFixture.h"

namespace {

using namespace rrctest;

class SetUpChecksTest : public RrcConnectionTest {};

// The lower set-up of C-RNTI 0x4601 on index 5 that the ring refuses fails and holds nothing:
// the index is free again, and the same set-up once the ring has room is carried out.
TEST_F(SetUpChecksTest, ALowerSetUpTheRingRefusedGivesItsIndexBack) {
  loadFixture();
  auto* local = StackRrcUserLocalInterface::get().getBase();
  link_.full = true;
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lowerSetup(0x4601, 5)), GBL::RESULT_FAILURE);
  std::uint16_t owner = 0;
  EXPECT_FALSE(ueContextOwner(5, owner)) << "held by C-RNTI " << owner;
  link_.full = false;
  log_.clear();
  EXPECT_EQ(local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lowerSetup(0x4601, 5)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
  EXPECT_EQ(link_.sent[0].sig, 0x3006u);
  EXPECT_EQ(log_.count("refused"), 0) << log_.text();
  EXPECT_TRUE(ueContextOwner(5, owner) && owner == 0x4601);
}

enum class Message { Setup, SecurityModeCommand };

GBL::CmnResult send(Message message) {
  auto* connection = StackRrcUserConnectionInterface::get().getBase();
  if (message == Message::Setup) {
    GBL::StackRrcUser_connSetup s{};
    s.tempcrnti = 0x1234;
    s.transactionId = 1;
    s.ueIdx = 7;
    s.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    s.msg3 = {4, {0xDE, 0xAD, 0xBE, 0xEF}};
    return connection->rrcConnectionSetup(GBL::ChannelId_dataSessionControl, s);
  }
  GBL::StackRrcUser_secModeCmd cmd{};
  cmd.ueIdx = 7;
  cmd.transactionId = 2;
  cmd.ueSecurityInfo.encryptionAlgorithm = GBL::ueEncryptionAlgorithm_onlyEEA0;
  cmd.ueSecurityInfo.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(2);
  return connection->securityModeCommand(GBL::ChannelId_rrcLower, cmd);
}

// The RRCConnectionSetup and the SecurityModeCommand of the UE on index 7 (C-RNTI 0x1234) in
// each state: sent where its state takes it, and then, delivered again, answered with success
// and not sent ("it was sent to its UE already"); for a UE past it, answered with success and
// not sent; for an index without a UE, refused (failure), nothing sent.
TEST_F(SetUpChecksTest, TheSetupAndTheSecurityModeCommandGoToAUeOnceAndComingAgainAreAnsweredAsDone) {
  loadFixture();
  enum Answer { kSent, kDone, kRefused };
  const struct Case {
    Message message;
    UeState state;
    Answer answer;
  } cases[] = {
      {Message::Setup, UeState::SettingUp, kSent},
      {Message::Setup, UeState::Whole, kDone},
      {Message::Setup, UeState::Releasing, kDone},
      {Message::Setup, UeState::Free, kRefused},
      {Message::SecurityModeCommand, UeState::SettingUp, kSent},
      {Message::SecurityModeCommand, UeState::HandedIn, kSent},
      {Message::SecurityModeCommand, UeState::Secured, kDone},
      {Message::SecurityModeCommand, UeState::Free, kRefused},
  };
  for (const Case& c : cases) {
    const std::string op = c.message == Message::Setup ? "rrcConnectionSetup" : "securityModeCommand";
    SCOPED_TRACE(op + ", the UE " + ueStateName(c.state));
    rrcusertest::freeEveryIndex();
    if (c.state != UeState::Free) rrcusertest::ueOnIndex(7, 0x1234, c.state);
    link_.sent.clear();
    log_.clear();
    const GBL::CmnResult first = send(c.message);
    EXPECT_EQ(first, c.answer == kRefused ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS);
    EXPECT_EQ(link_.sent.size(), c.answer == kSent ? 1u : 0u) << log_.text();
    const std::string notAgain = op + ": UE index 7 (C-RNTI 4660) is " + ueStateName(c.state) + ": ";
    if (c.answer == kDone) {
      EXPECT_EQ(log_.count(notAgain), 1) << log_.text();
      EXPECT_EQ(log_.count("not sent to the UE again"), 1) << log_.text();
    }
    if (c.answer != kSent) continue;
    log_.clear();
    EXPECT_EQ(send(c.message), GBL::RESULT_SUCCESS);
    EXPECT_EQ(link_.sent.size(), 1u) << log_.text();
    EXPECT_EQ(log_.count(notAgain + "it was sent to its UE already, not sent to the UE again"), 1) << log_.text();
  }
}

}  // namespace
