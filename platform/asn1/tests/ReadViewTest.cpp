// The read-only views (generated/RrcReadViews.h) over decoded messages: they read what the
// message holds, an absent component or an alternative not chosen reads as absent all the
// way down, and reading never adds anything to the tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/generated/RrcReadViews.h"

namespace {

namespace rrc = asn1::rrc;
using Bytes = std::vector<std::uint8_t>;

static_assert(rrc::read::kTablesFingerprint == rrc::kTablesFingerprint,
              "read views and building views come from the same tables");

// Encodes `built` and decodes it into a fresh message of the same PDU.
template <class M>
M roundTrip(const M& built) {
  Bytes bytes;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(M::kPdu, built, bytes, err)) << err;
  M decoded;
  EXPECT_TRUE(asn1::decodePdu(M::kPdu, bytes.data(), bytes.size(), decoded, err)) << err;
  return decoded;
}

asn1::UL_CCCH_Message connectionRequestWithStmsi() {
  asn1::UL_CCCH_Message m;
  auto r8 = rrc::UL_CCCH_Message(m).message().set_c1().set_rrcConnectionRequest().criticalExtensions()
                .set_rrcConnectionRequest_r8();
  auto stmsi = r8.ue_Identity().set_s_TMSI();
  stmsi.set_mmec(0x5a).set_m_TMSI(0x12345678);
  r8.set_establishmentCause(rrc::EstablishmentCause::mo_Signalling).set_spare(0);
  return m;
}

TEST(ReadViews, ReadTheDecodedValues) {
  const asn1::UL_CCCH_Message m = roundTrip(connectionRequestWithStmsi());
  const rrc::read::UL_CCCH_Message msg(m);
  const auto c1 = msg.message().c1();
  ASSERT_TRUE(c1.is_rrcConnectionRequest());
  EXPECT_FALSE(c1.is_rrcConnectionReestablishmentRequest());
  const auto r8 = c1.rrcConnectionRequest().criticalExtensions().rrcConnectionRequest_r8();
  ASSERT_TRUE(r8.present());
  ASSERT_TRUE(r8.ue_Identity().is_s_TMSI());
  EXPECT_EQ(0x5au, r8.ue_Identity().s_TMSI().mmec().get());
  EXPECT_EQ(0x12345678u, r8.ue_Identity().s_TMSI().m_TMSI().get());
  EXPECT_EQ(32u, r8.ue_Identity().s_TMSI().m_TMSI().size());
  EXPECT_EQ(rrc::EstablishmentCause::mo_Signalling, r8.establishmentCause().get());
  EXPECT_EQ(3u, r8.establishmentCause().index(99));
}

// A chain through an alternative not chosen, and through an absent optional component, reads
// as absent at every step, its scalars as 0, its lists as empty; the tree is the same after.
TEST(ReadViews, AbsentPartsReadAsAbsentAndCreateNothing) {
  const asn1::UL_CCCH_Message m = roundTrip(connectionRequestWithStmsi());
  const std::string before = asn1::toLines(m);
  const rrc::read::UL_CCCH_Message msg(m);
  const auto reest = msg.message().c1().rrcConnectionReestablishmentRequest();
  EXPECT_FALSE(reest.present());
  const auto reestR8 = reest.criticalExtensions().rrcConnectionReestablishmentRequest_r8();
  EXPECT_FALSE(reestR8.present());
  EXPECT_FALSE(reestR8.ue_Identity().present());
  EXPECT_EQ(0u, reestR8.ue_Identity().c_RNTI().get());
  EXPECT_EQ(0, reestR8.ue_Identity().physCellId().get());
  EXPECT_EQ(99u, reestR8.reestablishmentCause().index(99));
  EXPECT_FALSE(msg.message().c1().rrcConnectionRequest().criticalExtensions().rrcConnectionRequest_r8()
                   .ue_Identity().is_randomValue());
  EXPECT_EQ(0u, msg.message().c1().rrcConnectionRequest().criticalExtensions().rrcConnectionRequest_r8()
                    .ue_Identity().randomValue().get());

  // RRCConnectionSetupComplete without its optional registered MME.
  asn1::UL_DCCH_Message built;
  auto r8 = rrc::UL_DCCH_Message(built).message().set_c1().set_rrcConnectionSetupComplete().set_rrc_TransactionIdentifier(1)
                .criticalExtensions().set_c1().set_rrcConnectionSetupComplete_r8();
  r8.set_selectedPLMN_Identity(1).set_dedicatedInfoNAS({0x07, 0x41});
  const asn1::UL_DCCH_Message complete = roundTrip(built);
  const std::string completeBefore = asn1::toLines(complete);
  const auto read = rrc::read::UL_DCCH_Message(complete).message().c1().rrcConnectionSetupComplete()
                        .criticalExtensions().c1().rrcConnectionSetupComplete_r8();
  ASSERT_TRUE(read.present());
  EXPECT_FALSE(read.has_registeredMME());
  EXPECT_FALSE(read.registeredMME().present());
  EXPECT_FALSE(read.registeredMME().has_plmn_Identity());
  EXPECT_EQ(0u, read.registeredMME().mmegi().get());
  EXPECT_EQ(0u, read.registeredMME().plmn_Identity().mcc().size());
  EXPECT_EQ(1, read.selectedPLMN_Identity().get());
  ASSERT_EQ(2u, read.dedicatedInfoNAS().size());
  EXPECT_EQ(0x41, read.dedicatedInfoNAS().data()[1]);
  EXPECT_FALSE(read.has_nonCriticalExtension());

  EXPECT_EQ(before, asn1::toLines(m));
  EXPECT_EQ(completeBefore, asn1::toLines(complete));
}

// A view of no node at all (a default-constructed one) is absent everywhere.
TEST(ReadViews, AViewOfNothingIsAbsent) {
  const rrc::read::UL_DCCH_Message none;
  EXPECT_FALSE(none.present());
  EXPECT_FALSE(none.message().c1().is_measurementReport());
  EXPECT_EQ(0u, none.message().c1().measurementReport().criticalExtensions().c1().measurementReport_r8().measResults()
                    .measResultNeighCells().measResultListEUTRA().size());
}

// An item past a list's end reads as absent, as does any item of an absent list: a walk one
// item too far finds nothing instead of reading past the list.
TEST(ReadViews, AnItemPastAListsEndIsAbsent) {
  asn1::UL_DCCH_Message built;
  auto list = rrc::UL_DCCH_Message(built).message().set_c1().set_ueCapabilityInformation().set_rrc_TransactionIdentifier(0)
                  .criticalExtensions().set_c1().set_ueCapabilityInformation_r8().ue_CapabilityRAT_ContainerList();
  auto entry = list.add();
  entry.set_rat_Type(rrc::RAT_Type::eutra);
  const std::uint8_t container[] = {0x01};
  entry.ueCapabilityRAT_Container().node().setBytes(container, sizeof container);
  const asn1::UL_DCCH_Message decoded = roundTrip(built);
  const auto containers = rrc::read::UL_DCCH_Message(decoded).message().c1().ueCapabilityInformation()
                              .criticalExtensions().c1().ueCapabilityInformation_r8().ue_CapabilityRAT_ContainerList();
  ASSERT_EQ(1u, containers.size());
  EXPECT_TRUE(containers.at(0).present());
  EXPECT_EQ(rrc::RAT_Type::eutra, containers.at(0).rat_Type().get());
  for (const std::size_t past : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
    EXPECT_FALSE(containers.at(past).present()) << past;
    EXPECT_FALSE(containers.at(past).rat_Type().present()) << past;
  }
  const rrc::read::UL_DCCH_Message none;
  const auto absent = none.message().c1().ueCapabilityInformation().criticalExtensions().c1()
                          .ueCapabilityInformation_r8().ue_CapabilityRAT_ContainerList();
  EXPECT_EQ(0u, absent.size());
  EXPECT_FALSE(absent.at(0).present());
}

}  // namespace
