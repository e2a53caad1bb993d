// The C-RNTIs of a re-establishment: the new C-RNTI its lower layers' re-establishment gives the
// UE is one no other index's UE holds (two indexes holding one C-RNTI, the release of one would
// release the other's at the firmware), and the RRCConnectionReestablishment goes only to the
// C-RNTI the index was re-established to. A re-established UE's RRCConnectionReestablishmentComplete
// ends its guard.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/tests/RrcConnectionFixture.h"

namespace {

using namespace rrctest;

class ReestablishmentChecksTest : public RrcConnectionTest {
 protected:
  GBL::CmnResult reEstablishLowerLayers(std::uint16_t oldCrnti, std::uint16_t newCrnti) {
    return StackRrcUserLocalInterface::get().getBase()->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {5, oldCrnti, newCrnti});
  }
};

// The whole UE of C-RNTI 0x4601 on index 5 re-establishes beside the UE of 0x4700 on index 6:
// to that UE's C-RNTI, or to a value no C-RNTI takes, it is refused with its line and the
// failure confirm, nothing reaches the firmware and both UEs keep their indexes and C-RNTIs; to
// a C-RNTI no other index holds (its own too, either end of the range) it is carried out.
TEST_F(ReestablishmentChecksTest, ANewCrntiAnotherIndexHoldsOrNoCrntiTakesIsRefused) {
  loadFixture();
  const struct Case {
    std::uint16_t newCrnti;
    const char* refusal;  // null: carried out
  } cases[] = {
      {0x4700, "rlcMacReEstReq: new C-RNTI 18176 is held by UE index 6, refused for UE index 5"},
      {0, "rlcMacReEstReq: new C-RNTI 0 is no C-RNTI (1..65523), refused for UE index 5"},
      {0xFFF4, "rlcMacReEstReq: new C-RNTI 65524 is no C-RNTI (1..65523), refused for UE index 5"},
      {0x4A22, nullptr},
      {0x4601, nullptr},
      {0x0001, nullptr},
      {0xFFF3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("new C-RNTI " + std::to_string(c.newCrnti));
    rrcusertest::freeEveryIndex();
    rrcusertest::ueOnIndex(5, 0x4601, UeState::Whole);
    rrcusertest::ueOnIndex(6, 0x4700, UeState::Whole);
    link_.sent.clear();
    stackCfg_.reports.clear();
    log_.clear();
    const GBL::CmnResult result = reEstablishLowerLayers(0x4601, c.newCrnti);
    std::uint16_t holder5 = 0, holder6 = 0;
    const UeState state5 = ueStateAt(5, holder5);
    EXPECT_EQ(ueStateAt(6, holder6), UeState::Whole);
    EXPECT_EQ(holder6, 0x4700);
    if (c.refusal != nullptr) {
      EXPECT_EQ(result, GBL::RESULT_FAILURE);
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_EQ(stackCfg_.reports, (std::vector<std::string>{"rrcRlcMacReEstCnf ue=5 r=1"}));
      EXPECT_EQ(log_.count(c.refusal), 1) << log_.text();
      EXPECT_EQ(state5, UeState::Whole);
      EXPECT_EQ(holder5, 0x4601);
    } else {
      EXPECT_EQ(result, GBL::RESULT_SUCCESS);
      ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
      EXPECT_EQ(link_.sent[0].sig, 0x300cu);
      EXPECT_EQ(log_.count("refused"), 0) << log_.text();
      EXPECT_EQ(state5, UeState::ReEstablishing);
      EXPECT_EQ(holder5, c.newCrnti);
    }
  }
}

// Index 5 re-established from C-RNTI 0x4601 to 0x4A22: an RRCConnectionReestablishment naming
// another C-RNTI (the one the UE had, another UE's) is refused with the line of an index another
// UE holds and reaches no ring; the one to 0x4A22 goes, addressed to it.
TEST_F(ReestablishmentChecksTest, AnRrcConnectionReestablishmentGoesOnlyToTheCrntiTheIndexWasReEstablishedTo) {
  loadFixture();
  rrcusertest::ueOnIndex(5, 0x4601, UeState::Whole);
  ASSERT_EQ(reEstablishLowerLayers(0x4601, 0x4A22), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_connReest reest{};
  reest.oldCrnti = 0x4601;
  reest.ueIdx = 5;
  reest.transactionId = 1;
  reest.dynamicCellCfg.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  for (const std::uint16_t named : {std::uint16_t{0x4601}, std::uint16_t{0x4A23}, std::uint16_t{0x4A22}}) {
    SCOPED_TRACE("named C-RNTI " + std::to_string(named));
    reest.newCrnti = named;
    link_.sent.clear();
    log_.clear();
    const GBL::CmnResult result =
        StackRrcUserConnectionInterface::get().getBase()->rrcConnectionReestablish(GBL::ChannelId_stacksRrc, reest);
    if (named != 0x4A22) {
      EXPECT_EQ(result, GBL::RESULT_FAILURE);
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_EQ(log_.count("rrcConnectionReestablish: UE index 5 is in use by C-RNTI 18978, refused for C-RNTI " +
                           std::to_string(named)),
                1)
          << log_.text();
    } else {
      EXPECT_EQ(result, GBL::RESULT_SUCCESS);
      ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
      EXPECT_EQ(link_.sent[0].sig, 0x300fu);
      EXPECT_EQ(octeon::loadBe16(link_.sent[0].payload.data() + 1), 0x4A22);
    }
  }
}

// A re-establishment request of a later critical extension (no rrcConnectionReestablishmentRequest-r8:
// no identity, no cause to report) is not reported, with its line.
TEST_F(ReestablishmentChecksTest, ARequestOfALaterCriticalExtensionIsNotReported) {
  asn1::UL_CCCH_Message m;
  m.path("message.c1.rrcConnectionReestablishmentRequest.criticalExtensions.criticalExtensionsFuture");
  const Bytes pdu = encodeUlCcch(m);
  ASSERT_FALSE(pdu.empty());
  log_.clear();
  (void)deliver(0x7001, macTmDataInd(0x4A22, pdu));
  EXPECT_TRUE(dsc_.reestRequests.empty());
  EXPECT_EQ(log_.count("NOT rrcConnectionReestablishmentRequest_r8_chosen"), 1) << log_.text();
}

// UE 5 and UE 6 re-establish (UE 6 after UE 5, so its guard runs out last); only UE 5's
// RRCConnectionReestablishmentComplete comes. Once the guard released UE 6, UE 5's bound has
// passed too: it keeps its index under its new C-RNTI.
TEST_F(ReestablishmentChecksTest, AReEstablishedUeWhoseCompleteCameKeepsItsIndexWhenTheGuardRunsOut) {
  loadFixture();
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, nsBoot_.ns.c_str(), &error))
      << error;
  // Both guards take the guard time stored here (a value read before is kept until its change
  // notice comes).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig general{};
  while ((DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig(general, nullptr) != 0 ||
          general.guardTimeoutCon != 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(general.guardTimeoutCon, 1u);
  endUeSetUpGuard(5);  // no guard of an earlier test's UEs runs on
  endUeSetUpGuard(6);
  rrcusertest::ueOnIndex(5, 0x4601, UeState::Whole);
  rrcusertest::ueOnIndex(6, 0x4700, UeState::Whole);
  ASSERT_EQ(reEstablishLowerLayers(0x4601, 0x4A22), GBL::RESULT_SUCCESS);
  asn1::UL_DCCH_Message complete;
  complete.path("message.c1.rrcConnectionReestablishmentComplete.rrc-TransactionIdentifier").setInt(1);
  complete.path("message.c1.rrcConnectionReestablishmentComplete.criticalExtensions.rrcConnectionReestablishmentComplete-r8");
  Bytes pdu;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, complete, pdu, error)) << error;
  ASSERT_EQ(deliver(0x4000, pdcpDataInd(5, pdu)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(StackRrcUserLocalInterface::get().getBase()->rlcMacReEstReq(GBL::ChannelId_stacksRrc, {6, 0x4700, 0x4A23}),
            GBL::RESULT_SUCCESS);
  std::uint16_t owner = 0;
  unsigned released = 0;
  while (ueContextOwner(6, owner) && std::chrono::steady_clock::now() < deadline) {
    released += checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(ueContextOwner(6, owner)) << "UE 6, whose complete never came";
  EXPECT_EQ(released, 1u) << log_.text();
  EXPECT_TRUE(ueContextOwner(5, owner) && owner == 0x4A22) << log_.text();
  EXPECT_EQ(log_.count("UE 6 (C-RNTI 18979) did not complete its set-up within 1 s: released (no "
                       "RRCConnectionReestablishmentComplete)"),
            1)
      << log_.text();
}

}  // namespace
