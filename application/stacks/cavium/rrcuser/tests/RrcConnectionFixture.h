/*
 * Records what the RRC user code sends to its neighbours, so that a test can drive one step and
 * compare the traffic that came out. An uplink message is encoded, wrapped with its C-RNTI and
 * length, and handed to the RRC user's entry point by a plain call; a downlink request goes
 * straight to the interface under test. What comes out lands in the lists of the recorders, as
 * whole records where tests read fields and as text lines where one comparison is enough. The
 * lists keep call order and grow until cleared, so a test of several steps clears them between
 * steps.
 */
#pragma once
// The RRC connection tests' fixture: a real Redis with the default cells and the UE-specific
// records (per-test namespace), the link, the data session control (and its relay link) and
// the stack configuration control replaced by recorders, and the helpers that build and
// decode PDUs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "platform/asn1/generated/RrcViews.h"
#include "tests/support/Tshark.h"
#include "platform/octeon/BigEndian.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace rrctest {

using namespace StackRrcUser;
using rrcusertest::dissectOne;
using rrcusertest::hex;
using rrcusertest::pdcpDataInd;
using rrcusertest::RecordingLink;
using rrcusertest::Sent;
using Bytes = std::vector<std::uint8_t>;

class RecordingDsc : public DataSessionControl::DscRrcProxy {
 public:
  // The record is copied whole, since tests read its fields after the call has returned.
  GBL::CmnResult rrcConnectionRequest(GBL::ChannelId_e, const GBL::RRConnReq& r) override {
    requests.push_back(r);
    return GBL::RESULT_SUCCESS;
  }
  // The request is stored before the result is returned, so a test that sets a failing result can
  // still see that the report was made.
  GBL::CmnResult rrcConnectionReestablishRequest(GBL::ChannelId_e, const GBL::StackRrcUser_connReestReq& r) override {
    reestRequests.push_back(r);
    return reestResult;
  }
  std::vector<GBL::StackRrcUser_connReestReq> reestRequests;
  GBL::CmnResult reestResult = GBL::RESULT_SUCCESS;  // what the re-establishment request's report returns
  // The kind is kept beside the status, as one list takes the statuses of every message kind.
  GBL::CmnResult rrcMessageStatus(GBL::ChannelId_e, GBL::StackRrcMessages_e kind, const GBL::StackRrcMsgStatus& s) override {
    statuses.push_back({kind, s});
    return GBL::RESULT_SUCCESS;
  }
  // Of this report and the two below only the operation and the UE index are kept; a test of the
  // carried payload can't read it here.
  GBL::CmnResult ueCapabilityInformation(GBL::ChannelId_e, const GBL::StackRrcUser_ueCapabInfo& r) override {
    reports.push_back("ueCapabilityInformation ue=" + std::to_string(r.ueId.ueIdx));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult measurementReport(GBL::ChannelId_e, const GBL::StackRrcUser_measurementReport& r) override {
    reports.push_back("measurementReport ue=" + std::to_string(r.ueId.ueIdx));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult ulInformationTransfer(GBL::ChannelId_e, const GBL::StackRrcUser_ulInfoTx& r) override {
    reports.push_back("ulInformationTransfer ue=" + std::to_string(r.ueId.ueIdx));
    return GBL::RESULT_SUCCESS;
  }
  std::vector<std::string> reports;  // the UE reports, "<operation> ue=<u>"
  std::vector<GBL::RRConnReq> requests;
  std::vector<std::pair<GBL::StackRrcMessages_e, GBL::StackRrcMsgStatus>> statuses;
};

// The stack configuration control: one line per report, "<operation> ue=<u> crnti=<c> result=<r>".
class RecordingStackCfg : public StackConfigControl::StackConfigControlLowerProxy {
 public:
  // Read at each call, so a change takes effect from the next report on. The set-up complete and
  // both security mode reports ignore it and return success.
  GBL::CmnResult result = GBL::RESULT_SUCCESS;  // what the confirm, completion and failure reports return
  // Goes to its own list, so a check that the text reports are empty says nothing about a set-up
  // complete.
  GBL::CmnResult rrcConnectionSetupComplete(GBL::ChannelId_e, const GBL::RrcConnSetupCmpl& r) override {
    setupComplete.push_back(r);
    return GBL::RESULT_SUCCESS;
  }
// The stringised method name opens the line, and tests compare the whole string, so spacing and
// field order matter. A rrcRlcMacReEstCnf for UE index 5 with result 1 is stored as
// "rrcRlcMacReEstCnf ue=5 r=1".
#define RECORD_UE(op, Record)                                                                     \
  GBL::CmnResult op(GBL::ChannelId_e, const GBL::Record& r) override {                            \
    reports.push_back(std::string(#op) + " ue=" + std::to_string(r.ueIdx) + " r=" + std::to_string(r.result)); \
    return result;                                                                               \
  }
// For records that also carry a C-RNTI, which is written in decimal: UE index 5 with C-RNTI 0x4601
// and result 0 gives "ue=5 crnti=17921 r=0" after the method name.
#define RECORD_CRNTI(op, Record)                                                                  \
  GBL::CmnResult op(GBL::ChannelId_e, const GBL::Record& r) override {                            \
    reports.push_back(std::string(#op) + " ue=" + std::to_string(r.ueIdx) + " crnti=" + std::to_string(r.crnti) + \
                      " r=" + std::to_string(r.result));                                         \
    return result;                                                                               \
  }
  // Each line expands to a complete override, so a wrong method name or record type fails to
  // compile instead of leaving a report unrecorded. The macros are undefined after their last use
  // to keep them out of the including tests.
  RECORD_CRNTI(rrcRlcMacPhySetupCnf, RlcMacPhySetupCnf)
  RECORD_CRNTI(rrcRlcMacPhyHoSetupCnf, RlcMacPhyHoSetupCnf)
  RECORD_CRNTI(rrcRlcMacPhyReconfCnf, RlcMacPhyReconfCnf)
  RECORD_UE(rrcRlcMacReEstCnf, RlcMacReEstCnf)
  RECORD_UE(rrcRlcMacPhyReleaseCnf, StackRrcUser_rlcMacPhyReleaseCnf)
  RECORD_UE(rrcPdcpSetupCnf, PdcpSetupCnf)
  RECORD_UE(rrcPdcpHoSetupCnf, StackRrcUser_pdcpHoSetupCnf)
  RECORD_UE(rrcPdcpReconfCnf, StackRrcUser_pdcpReconfCnf)
  RECORD_UE(rrcPdcpReleaseCnf, StackRrcUser_pdcpReleaseCnf)
  RECORD_UE(rrcConnectionReleaseComplete, StackRrcUser_connReleaseCmpl)
#define RECORD_TRANSACTION(op, Record)                                                                  \
  GBL::CmnResult op(GBL::ChannelId_e, const GBL::Record& r) override {                                  \
    reports.push_back(std::string(#op) + " ue=" + std::to_string(r.ueIdx) + " t=" + std::to_string(r.transactionId) + \
                      " r=" + std::to_string(r.result));                                               \
    return result;                                                                                     \
  }
  RECORD_TRANSACTION(sendRrcConnectionReestComplete, StackRrcUser_connReestCmpl)
  RECORD_TRANSACTION(rrcConnectionReconfigureComplete, StackRrcUser_connReconfCmpl)
#undef RECORD_TRANSACTION
#undef RECORD_UE
#undef RECORD_CRNTI
  GBL::CmnResult sendSecurityModeComplete(GBL::ChannelId_e, const GBL::StackRrcUser_secModeCmpl& r) override {
    // This prefix and the next method's are written by hand without the method's leading "send",
    // whereas the macro lines keep it, as in "sendRrcConnectionReestComplete ue=".
    reports.push_back("securityModeComplete ue=" + std::to_string(r.ueIdx));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult sendSecurityModeFailure(GBL::ChannelId_e, const GBL::StackRrcUser_secModeFail& r) override {
    reports.push_back("securityModeFailure ue=" + std::to_string(r.ueIdx));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult radioLinkFailureInd(GBL::ChannelId_e, const GBL::StackRrcUser_radioLinkfailureInd& r) override {
    reports.push_back("radioLinkFailureInd ue=" + std::to_string(r.ueIdx));
    return result;
  }
  std::vector<GBL::RrcConnSetupCmpl> setupComplete;
  std::vector<std::string> reports;
};

// The data session control's relay link: the UE inactivity reports.
class RecordingRelay : public DataSessionControl::DscPsRelayProxy {
 public:
  GBL::CmnResult sendUeInactivityIndication(GBL::ChannelId_e from, const GBL::UeInactivityInd& r) override {
    // A non-fatal check: a report from another channel fails the test but is still recorded.
    EXPECT_EQ(from, GBL::ChannelId_stacksRrc);
    inactive.push_back(r.ueIdx);
    return GBL::RESULT_SUCCESS;
  }
  std::vector<unsigned> inactive;
};

using NamespaceBoot = rectest::NamespaceBoot;

// GoogleTest builds a new fixture object for each test, so the recorders start empty and their
// results start as success.
class RrcConnectionTest : public rrcusertest::RrcRecordsTest {
 protected:
  RrcConnectionTest() : RrcRecordsTest("rrcc", LoggingUtils::LEVEL_INFO) {}

  // Each recorder is declared before the override that refers to it. Members are destroyed in
  // reverse order, so the override goes first and never outlives its recorder; keep that order
  // when adding a pair.
  RecordingLink link_;
  RecordingDsc dsc_;
  RecordingStackCfg stackCfg_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};
  GBL::ScopedOverride useDsc_{DataSessionControl::DscRrcInterface::get(),
                              static_cast<DataSessionControl::DscRrcBase&>(dsc_)};
  GBL::ScopedOverride useStackCfg_{StackConfigControl::StackConfigControlLowerInterface::get(),
                                   static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg_)};
  RecordingRelay relay_;
  GBL::ScopedOverride useRelay_{DataSessionControl::DscPsRelayInterface::get(),
                                static_cast<DataSessionControl::DscPsRelayBase&>(relay_)};

  // The PDCP release of the UE on `idx` is carried out: it alone goes down, no confirm is reported
  // (a refusal's would be) and no refusal is logged.
  void expectPdcpReleaseTaken(std::uint8_t idx) {
    // Clearing makes the counts below those of this release alone. It also drops whatever was
    // recorded before, so check earlier traffic before calling this helper.
    link_.sent.clear();
    stackCfg_.reports.clear();
    log_.clear();
    EXPECT_EQ(StackRrcUserLocalInterface::get().getBase()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {idx}),
              GBL::RESULT_SUCCESS);
    // Fatal because the next line indexes the first entry. It leaves only this helper; the calling
    // test runs on.
    ASSERT_EQ(link_.sent.size(), 1u) << log_.text();
    EXPECT_EQ(link_.sent[0].sig, 0x3019u);
    // The streamed text is evaluated only when the check fails, that is when there is an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(stackCfg_.reports.empty()) << stackCfg_.reports.front();
    EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
  }
};

// A MAC transparent-mode data indication: {0, C-RNTI, length, message 3}.
inline Bytes macTmDataInd(std::uint16_t crnti, const Bytes& msg3) {
  // Five header bytes, zeroed by the vector, precede the message. For C-RNTI 0x4A22 and a message
  // of 6 bytes the result is 00 4A 22 00 06 and then the message, 11 bytes in all.
  Bytes p(5 + msg3.size());
  octeon::storeBe16(p.data() + 1, crnti);
  octeon::storeBe16(p.data() + 3, static_cast<std::uint16_t>(msg3.size()));
  std::copy(msg3.begin(), msg3.end(), p.begin() + 5);
  return p;
}

// The length handed over is that of the whole buffer, header included, and must fit in 16 bits.
// The call is direct, so its result and the recorded effects can be checked right after it.
inline GBL::CmnResult deliver(std::uint16_t sig, const Bytes& p) {
  return StackRrcUser::shmDataInd(sig, static_cast<std::uint16_t>(p.size()), p.data());
}

inline Bytes encodeUlCcch(asn1::UL_CCCH_Message& m) {
  Bytes out;
  std::string err;
  // Not a fatal assertion, since those can't be used in a function that returns a value. After a
  // failed encoding the caller still gets the buffer, so a test that depends on it checks it for
  // itself.
  EXPECT_TRUE(asn1::encodePdu(asn1::Pdu::UL_CCCH_Message, m, out, err)) << err;
  return out;
}

// Only the exact text "s-TMSI" selects that identity; any other string, a misspelt one too, gives
// the random value. The cause must be one of the enumeration's names.
inline asn1::UL_CCCH_Message connectionRequest(const char* identity, const char* cause) {
  asn1::UL_CCCH_Message m;
  // A reference into the message, so what is set through it below is part of the returned value.
  asn1::Value& r8 = m.path("message.c1.rrcConnectionRequest.criticalExtensions.rrcConnectionRequest-r8");
  if (std::string(identity) == "s-TMSI") {
    // The identities are fixed so that tests can expect them. Both alternatives carry 40 bits: 8
    // and 32 here, one string of 40 in the other branch.
    r8.path("ue-Identity.s-TMSI.mmec").setBits(0x5A, 8);
    r8.path("ue-Identity.s-TMSI.m-TMSI").setBits(0xC0FFEE01, 32);
  } else {
    r8.path("ue-Identity.randomValue").setBits(0x0102030405ull, 40);
  }
  r8["establishmentCause"].setEnum(cause);
  // The spare bit is not optional in this message, so it is set even though it carries nothing.
  r8["spare"].setBits(0, 1);
  return m;
}

// The lower layers' set-up of the UE `crnti` on index `idx`, as the data session control sends it.
inline GBL::StackRrcUser_rlcMacPhySetupReq lowerSetup(std::uint16_t crnti, std::uint8_t idx) {
  // The braces zero every field that is not set below.
  GBL::StackRrcUser_rlcMacPhySetupReq setup{};
  setup.crnti = crnti;
  setup.ueIdx = idx;
  // The same seven values as the cell dimensions in the re-establishment message test, filled by
  // position.
  setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  return setup;
}

}  // namespace rrctest
