// The generic RRC module: its channel-15 message (ids, names, payload copies, refused
// memory), the peer message interface (what it queues, refusals), the channel-15 handler
// (each id to its internal operation) and the peer message hook (request to record, the
// refusals of what exceeds a record, the frame's lines).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "framework/system/memory/SysMemory.h"
#include "rrcuserPeerMsg.pb.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace StackRrcUser;
using namespace StackRRCUserPeerMsgService;
namespace PB = StackRrcUserPB;
using Msg = ScheduleRrcMessage;

std::uint32_t blocks() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

// The memory service that grants `grants` more blocks, then refuses.
class ScarceMemory : public SysMemory::MemoryBase {
 public:
  explicit ScarceMemory(int grants) : grants_(grants) {}
  void* poolAlloc(std::size_t size) override { return grants_-- > 0 ? real()->poolAlloc(size) : nullptr; }
  void poolFree(void* mem) override { real()->poolFree(mem); }
  std::uint32_t poolCount() override { return real()->poolCount(); }

 private:
  static SysMemory::MemoryBase* real() { return &SysMemory::MemoryInterface::implementation(); }
  int grants_;
};

GBL::StackRrcUser_paging imsiPaging(std::uint8_t digits) {
  GBL::StackRrcUser_paging p{};
  p.pagingRecord[0].pagingId.imsi.len = digits;
  for (int i = 0; i < 8; ++i) p.pagingRecord[0].pagingId.imsi.val[i] = static_cast<std::uint8_t>(0x10 + i);
  p.ueIdentityIndex = 0x1234;
  return p;
}

// ---- the message ----

TEST(ScheduleRrcMessage, NamesItsIdsAndHandsOutOnlyThePayloadItCarries) {
  const char* names[] = {"Invalid Message",
                         "RRC_CONNECTION_REJECT",
                         "RRC_CONNECTION_REESTABLISH_REJECT",
                         "RRC_UE_CAPABILITY_ENQUIRY",
                         "RRC_DL_INFORMATION_TRANSFER",
                         "RRC_PAGING_IND",
                         "RRC_PAGING_SYSMOD",
                         "Invalid Message",
                         "Invalid Message"};
  for (std::uint32_t id = 0; id < 9; ++id) {
    GBL::OwnedMessage<Msg> m(Msg::createMessage(GBL::ChannelId_stacksRrc, static_cast<Msg::MessageId_e>(id)));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->pname(), names[id]) << id;
    EXPECT_EQ(m->getToChannelId(), GBL::ChannelId_stacksRrc);
  }
  const std::uint32_t before = blocks();
  enbtest::LogCapture log;
  GBL::StackRrcUser_paging paging = imsiPaging(15);
  {
    GBL::OwnedMessage<Msg> m(Msg::createMessage(GBL::ChannelId_stacksRrc, paging));
    paging.ueIdentityIndex = 0;  // the caller's record is only borrowed
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMessageId(), Msg::RRC_PAGING_IND);
    ASSERT_NE(m->rrcPaging(), nullptr);
    EXPECT_EQ(m->rrcPaging()->ueIdentityIndex, 0x1234);
    EXPECT_EQ(std::memcmp(&m->rrcPaging()->pagingRecord[1], &paging.pagingRecord[1], sizeof paging.pagingRecord[1]), 0);
    EXPECT_EQ(m->rrcConnectionReject(), nullptr);
    EXPECT_EQ(log.count("Invalid message decode"), 1);

    GBL::OwnedMessage<GBL::Message> tick(m->timerDuplicate());
    auto* copy = dynamic_cast<Msg*>(tick.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getMessageId(), Msg::RRC_PAGING_IND);
    EXPECT_EQ(copy->rrcPaging(), nullptr);  // the duplicate carries no payload
  }
  EXPECT_EQ(blocks(), before);
}

TEST(ScheduleRrcMessage, AMessageWithoutRoomForItsPayloadOrItselfIsNotMade) {
  GBL::StackRrcUser_dlInfoTx dl{};
  const std::uint32_t before = blocks();
  for (int grants : {0, 1}) {
    ScarceMemory scarce(grants);
    GBL::ScopedOverride use(SysMemory::MemoryInterface::get(), scarce);
    enbtest::LogCapture log;
    EXPECT_EQ(Msg::createMessage(GBL::ChannelId_stacksRrc, dl), nullptr);
    // The copy is the constructor's step, the message's storage the factory's.
    EXPECT_EQ(log.count(grants == 0 ? "|ScheduleRrcMessage|Out of memory" : "|createMessage|Can't create Message"), 1);
  }
  EXPECT_EQ(blocks(), before);
}

TEST(ScheduleRrcMessage, EveryOperationButPnameTracesItsEntryAndExit) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  GBL::StackRrcUser_paging paging{};
  Msg* m = Msg::createMessage(GBL::ChannelId_stacksRrc, paging);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getMessageId(), Msg::RRC_PAGING_IND);
  EXPECT_NE(m->rrcPaging(), nullptr);
  EXPECT_EQ(m->rrcConnectionReject(), nullptr);
  EXPECT_STREQ(m->pname(), "RRC_PAGING_IND");
  Msg* timer = Msg::createMessage(GBL::ChannelId_stacksRrc, Msg::RRC_CQI_REPORT);
  ASSERT_NE(timer, nullptr);
  GBL::Message* tick = timer->timerDuplicate();
  GBL::Message::destroyMessage(timer);
  log.clear();  // the tick's own traces are those already seen
  GBL::Message::destroyMessage(m);
  GBL::Message::destroyMessage(tick);
  EXPECT_EQ(log.traces("STCK_RRC "), (std::vector<std::string>{
                                        "ENTER ~ScheduleRrcMessage this = P, messageId = 5",
                                        "EXIT ~ScheduleRrcMessage void",
                                        "ENTER ~ScheduleRrcMessage this = P, messageId = 7",
                                        "EXIT ~ScheduleRrcMessage void",
                                    }));
}

TEST(ScheduleRrcMessage, FactoriesAndAccessorsTraceUnderTheirOwnNames) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  GBL::StackRrcUser_paging paging{};
  Msg* m = Msg::createMessage(GBL::ChannelId_stacksRrc, paging);
  ASSERT_NE(m, nullptr);
  (void)m->getMessageId();
  (void)m->rrcPaging();
  (void)m->rrcConnectionReject();
  (void)m->pname();
  const std::vector<std::string> traces = log.traces("STCK_RRC ");
  GBL::Message::destroyMessage(m);
  EXPECT_EQ(traces, (std::vector<std::string>{
                        "ENTER createMessage fromChannelId = 15, data = P",
                        "ENTER ScheduleRrcMessage fromChannelId = 15, messageId = 5",
                        "ENTER initAll void",
                        "EXIT initAll void",
                        "EXIT ScheduleRrcMessage this = P, messageId = 5, payload = P",
                        "EXIT createMessage message = P",
                        "ENTER getMessageId void",
                        "EXIT getMessageId messageId = 5",
                        "ENTER rrcPaging void",
                        "EXIT rrcPaging payload = P",
                        "ENTER rrcConnectionReject void",
                        "EXIT rrcConnectionReject payload = (nil)",
                    }));
}

// ---- the peer message interface ----

class PeerInterface : public ::testing::Test {
 protected:
  apptest::CapturingScheduler scheduler_;
  GBL::ScopedOverride useScheduler_{SysSchedule::ScheduleInterface::get(), scheduler_};
  StackRrcUserPeerMsgBase& peer_ = *StackRrcUserPeerMsgInterface::get().getBase();
};

TEST_F(PeerInterface, QueuesEachRequestFromChannel15WithACopyOfItsRecord) {
  GBL::StackRrcUser_connReject reject{};
  reject.crnti = 0x4601;
  GBL::StackRrcUser_connReestReject reest{};
  GBL::StackRrcUser_ueCapabEnquiry capability{};
  GBL::StackRrcUser_dlInfoTx dl{};
  dl.nasMsg.length = 3;
  GBL::StackRrcUser_paging paging = imsiPaging(6);
  EXPECT_EQ(peer_.rrcConnectionReject(GBL::ChannelId_dataSessionControl, reject), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.rrcConnectionReestablishReject(GBL::ChannelId_dataSessionControl, reest), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.ueCapabilityEnquiry(GBL::ChannelId_dataSessionControl, capability), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.dlInformationTransfer(GBL::ChannelId_dataSessionControl, dl), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.pagingPageInd(GBL::ChannelId_dataSessionControl, paging), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.pagingSysMod(GBL::ChannelId_dataSessionControl), GBL::RESULT_SUCCESS);
  reject.crnti = 0;
  auto posted = scheduler_.take();
  ASSERT_EQ(posted.size(), 6u);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    GBL::OwnedMessage<Msg> m(dynamic_cast<Msg*>(posted[i]));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMessageId(), static_cast<Msg::MessageId_e>(i + 1));
    EXPECT_EQ(m->getFromChannelId(), GBL::ChannelId_stacksRrc);
    EXPECT_EQ(m->getToChannelId(), GBL::ChannelId_stacksRrc);
    if (i == 0) {
      EXPECT_EQ(m->rrcConnectionReject()->crnti, 0x4601);
    }
    if (i == 4) {
      EXPECT_EQ(std::memcmp(m->rrcPaging(), &paging, sizeof paging), 0);
    }
  }
}

TEST_F(PeerInterface, ARefusedPostFreesTheMessageAndFails) {
  scheduler_.refuse = true;
  const std::uint32_t before = blocks();
  enbtest::LogCapture log;
  EXPECT_EQ(peer_.pagingPageInd(GBL::ChannelId_dataSessionControl, imsiPaging(15)), GBL::RESULT_FAILURE);
  EXPECT_EQ(peer_.pagingSysMod(GBL::ChannelId_dataSessionControl), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("could not send message"), 2);
  EXPECT_EQ(log.count("|pagingPageInd|could not send message"), 1) << log.text();
  EXPECT_EQ(log.count("|pagingSysMod|could not send message"), 1) << log.text();
  EXPECT_EQ(blocks(), before);
}

TEST_F(PeerInterface, APagingShowsTheIdentityKindAndSizeButNoDigits) {
  enbtest::LogCapture log;
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  ASSERT_EQ(peer_.pagingPageInd(GBL::ChannelId_dataSessionControl, imsiPaging(15)), GBL::RESULT_SUCCESS);
  EXPECT_TRUE(log.contains(":[0] type = IMSI, len = 15")) << log.text();
  EXPECT_FALSE(log.contains("1011121314151617")) << log.text();
  scheduler_.clear();
}

TEST_F(PeerInterface, WithoutMemoryNothingIsQueued) {
  ScarceMemory scarce(1);  // the payload copy, not the message
  GBL::ScopedOverride use(SysMemory::MemoryInterface::get(), scarce);
  enbtest::LogCapture log;
  GBL::StackRrcUser_connReject reject{};
  EXPECT_EQ(peer_.rrcConnectionReject(GBL::ChannelId_dataSessionControl, reject), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("|rrcConnectionReject|createMessage RrcUserRrcConnRejectMsg_t failed"), 1) << log.text();
  EXPECT_TRUE(scheduler_.take().empty());
}

// ---- the channel-15 handler ----

class RecordingRrc : public StackRrcInternalBase {
 public:
  struct Call {
    std::string op;
    GBL::ChannelId_e from;
    std::vector<std::uint8_t> record;
  };
  template <class R>
  GBL::CmnResult note(const char* op, GBL::ChannelId_e from, R const& r) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    calls.push_back({op, from, std::vector<std::uint8_t>(p, p + sizeof r)});
    return result;
  }
  GBL::CmnResult rrcConnectionReject(GBL::ChannelId_e f, GBL::StackRrcUser_connReject const& r) override {
    return note("reject", f, r);
  }
  GBL::CmnResult rrcConnectionReestablishReject(GBL::ChannelId_e f, GBL::StackRrcUser_connReestReject const& r) override {
    return note("reestReject", f, r);
  }
  GBL::CmnResult ueCapabilityEnquiry(GBL::ChannelId_e f, GBL::StackRrcUser_ueCapabEnquiry const& r) override {
    return note("capability", f, r);
  }
  GBL::CmnResult dlInformationTransfer(GBL::ChannelId_e f, GBL::StackRrcUser_dlInfoTx const& r) override {
    return note("dlInfo", f, r);
  }
  GBL::CmnResult pagingPageInd(GBL::ChannelId_e f, GBL::StackRrcUser_paging const& r) override { return note("paging", f, r); }
  GBL::CmnResult pagingSysMod(GBL::ChannelId_e f) override { return note("sysMod", f, 0); }
  std::vector<Call> calls;
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
};

class Channel15 : public ::testing::Test {
 protected:
  RecordingRrc rrc_;
  GBL::ScopedOverride useRrc_{StackRrcInternalInterface::get(), rrc_};
  enbtest::LogCapture log_;
};

TEST_F(Channel15, CarriesEachIdOutWithItsPayloadAndFreesEveryMessage) {
  const std::uint32_t before = blocks();
  GBL::StackRrcUser_connReject reject{};
  reject.crnti = 7;
  GBL::StackRrcUser_connReestReject reest{};
  GBL::StackRrcUser_ueCapabEnquiry capability{};
  GBL::StackRrcUser_dlInfoTx dl{};
  GBL::StackRrcUser_paging paging = imsiPaging(16);
  const GBL::ChannelId_e from = GBL::ChannelId_cellConfigControl;
  stackrrcHandler(Msg::createMessage(from, reject));
  stackrrcHandler(Msg::createMessage(from, reest));
  stackrrcHandler(Msg::createMessage(from, capability));
  stackrrcHandler(Msg::createMessage(from, dl));
  stackrrcHandler(Msg::createMessage(from, paging));
  stackrrcHandler(Msg::createMessage(from, Msg::RRC_PAGING_SYSMOD));
  const char* ops[] = {"reject", "reestReject", "capability", "dlInfo", "paging", "sysMod"};
  ASSERT_EQ(rrc_.calls.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rrc_.calls[i].op, ops[i]);
    EXPECT_EQ(rrc_.calls[i].from, from);
  }
  EXPECT_EQ(rrc_.calls[0].record[0], 7);
  EXPECT_EQ(std::memcmp(rrc_.calls[4].record.data(), &paging, sizeof paging), 0);
  EXPECT_EQ(blocks(), before);
  EXPECT_FALSE(log_.contains("error"));
}

TEST_F(Channel15, LogsWhatItCannotCarryOutAndStillFreesIt) {
  const std::uint32_t before = blocks();
  stackrrcHandler(nullptr);
  for (auto id : {Msg::RRC_NONE, static_cast<Msg::MessageId_e>(8), static_cast<Msg::MessageId_e>(9)}) {
    stackrrcHandler(Msg::createMessage(GBL::ChannelId_stacksRrc, id));
  }
  // Every line of the handling is a line of the handler; the accessor's its own.
  EXPECT_EQ(log_.count("|stackrrcHandler|message not handled Invalid Message"), 3);
  stackrrcHandler(Msg::createMessage(GBL::ChannelId_stacksRrc, Msg::RRC_PAGING_IND));  // no payload
  EXPECT_EQ(log_.count("|rrcPaging|Invalid message decode"), 1);
  EXPECT_EQ(log_.count("|stackrrcHandler|nullptr data in message"), 1);
  EXPECT_TRUE(rrc_.calls.empty());
  rrc_.result = GBL::RESULT_FAILURE;
  stackrrcHandler(Msg::createMessage(GBL::ChannelId_stacksRrc, Msg::RRC_PAGING_SYSMOD));
  EXPECT_EQ(log_.count("|stackrrcHandler|error"), 1);
  EXPECT_EQ(blocks(), before);
}

TEST_F(Channel15, TheDlNasTransferAndPagingReachTheRrcUser) {
  StackRrcInternalProd prod;
  static GBL::StackRrcUser_dlInfoTx nas{};
  nas.nasMsg.length = 1025;  // refused by the procedure, nothing sent
  EXPECT_EQ(prod.dlInformationTransfer(GBL::ChannelId_stacksRrc, nas), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("NAS message too long (1025)"));
  GBL::StackRrcUser_paging badChoice = imsiPaging(6);
  badChoice.pagingRecord[0].pagingId.choice = 2;
  EXPECT_EQ(prod.pagingPageInd(GBL::ChannelId_stacksRrc, badChoice), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("Invalid pagingId choice"));
}

// ---- the peer message hook ----

// Keeps the channel and the record of the last call; answers `result`.
class RecordingPeer : public StackRrcUserPeerMsgBase {
 public:
  GBL::CmnResult rrcConnectionReject(GBL::ChannelId_e f, GBL::StackRrcUser_connReject const& r) override {
    return keep(f, reject, r);
  }
  GBL::CmnResult rrcConnectionReestablishReject(GBL::ChannelId_e f, GBL::StackRrcUser_connReestReject const& r) override {
    return keep(f, reest, r);
  }
  GBL::CmnResult ueCapabilityEnquiry(GBL::ChannelId_e f, GBL::StackRrcUser_ueCapabEnquiry const& r) override {
    return keep(f, capability, r);
  }
  GBL::CmnResult dlInformationTransfer(GBL::ChannelId_e f, GBL::StackRrcUser_dlInfoTx const& r) override {
    return keep(f, dl, r);
  }
  GBL::CmnResult pagingPageInd(GBL::ChannelId_e f, GBL::StackRrcUser_paging const& r) override {
    return keep(f, paging, r);
  }
  GBL::CmnResult pagingSysMod(GBL::ChannelId_e f) override {
    from = f;
    return result;
  }
  GBL::ChannelId_e from = GBL::ChannelId_invalid;
  GBL::StackRrcUser_connReject reject{};
  GBL::StackRrcUser_connReestReject reest{};
  GBL::StackRrcUser_ueCapabEnquiry capability{};
  GBL::StackRrcUser_dlInfoTx dl{};
  GBL::StackRrcUser_paging paging{};
  GBL::CmnResult result = GBL::RESULT_SUCCESS;

 private:
  template <class Record>
  GBL::CmnResult keep(GBL::ChannelId_e f, Record& slot, Record const& r) {
    from = f;
    slot = r;
    return result;
  }
};

class PeerHook : public ::testing::Test {
 protected:
  template <class M>
  static std::string wire(M const& m) {
    return m.SerializePartialAsString();
  }
  static PB::StackRrcUser_paging imsiRequest(unsigned digits, unsigned bytes) {
    PB::StackRrcUser_paging p;
    p.set_channelid(7);
    p.set_ueidentityindex(0x12345);
    auto* r = p.add_pagingrecord();
    r->set_cndomain(PB::stackCnDomain_cs);
    r->mutable_pagingid()->set_choice(PB::stackUePagingIdentityChoice_imsi);
    r->mutable_pagingid()->mutable_imsi()->set_len(digits);
    r->mutable_pagingid()->mutable_imsi()->set_val(std::string(bytes, '\x21'));
    return p;
  }
  static PB::StackRrcUser_connReject reject(unsigned len, unsigned bytes) {
    PB::StackRrcUser_connReject r;
    r.set_channelid(7);
    r.set_crnti(0x1ABCD);
    r.set_transactionid(0x102);
    r.mutable_msg3()->set_len(len);
    r.mutable_msg3()->set_data(std::string(bytes, '\x33'));
    return r;
  }
  static PB::StackRrcUser_dlInfoTx dlInfo(unsigned ueIdx, unsigned len, unsigned bytes, PB::StackSrb_e srb) {
    PB::StackRrcUser_dlInfoTx d;
    d.set_channelid(7);
    d.set_crnti(5);
    d.set_ueidx(ueIdx);
    d.set_srb(srb);
    d.set_transactionid(1);
    d.mutable_nasmsg()->set_len(len);
    d.mutable_nasmsg()->set_data(std::string(bytes, '\x44'));
    return d;
  }
  static PB::StackRrcUser_ueCapabEnquiry capability(unsigned len, unsigned bytes) {
    PB::StackRrcUser_ueCapabEnquiry c;
    c.set_channelid(7);
    c.set_crnti(5);
    c.set_ueidx(3);
    c.set_transactionid(1);
    c.mutable_ueradioaccesscapabilityinformationencoded()->set_length(len);
    c.mutable_ueradioaccesscapabilityinformationencoded()->set_data(std::string(bytes, '\x55'));
    return c;
  }
  RecordingPeer peer_;
  GBL::ScopedOverride usePeer_{StackRrcUserPeerMsgInterface::get(), peer_};
  enbtest::LogCapture log_;
};

TEST_F(PeerHook, FillsTheRecordsAsTheRequestsSay) {
  auto rj = wire(reject(6, 6));
  ASSERT_EQ(peerConnReject("RRCUSER_CONNREJECT_REQUEST.x", rj.data(), rj.size()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.from, static_cast<GBL::ChannelId_e>(7));
  EXPECT_EQ(peer_.reject.crnti, 0xABCD);  // low 16 bits
  EXPECT_EQ(peer_.reject.transactionId, 2);
  EXPECT_EQ(peer_.reject.msg3.len, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(peer_.reject.msg3.data), 6), std::string(6, '\x33'));

  PB::StackRrcUser_connReestReject reest;
  ASSERT_TRUE(reest.ParseFromString(wire(reject(2, 4))));  // same fields, same wire form
  auto re = reest.SerializePartialAsString();
  ASSERT_EQ(peerConnReestReject("s", re.data(), re.size()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.reest.msg3.len, 2);
  EXPECT_EQ(peer_.reest.msg3.data[2], 0);

  for (auto srb : {PB::stackSrb_1, PB::stackSrb_2}) {
    auto d = wire(dlInfo(255, 1024, 1024, srb));
    ASSERT_EQ(peerDlInfoTransfer("s", d.data(), d.size()), GBL::RESULT_SUCCESS);
    EXPECT_EQ(peer_.dl.srb, srb == PB::stackSrb_2 ? 1u : 0u);
    EXPECT_EQ(peer_.dl.ueIdx, 255);
    EXPECT_EQ(peer_.dl.nasMsg.length, 1024);
  }
  auto c = wire(capability(8192, 8192));
  ASSERT_EQ(peerUeCapabilityEnquiry("s", c.data(), c.size()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.capability.ueRadioAccessCapabilityInformationEncoded.length, 8192);
  EXPECT_EQ(peer_.capability.ueRadioAccessCapabilityInformationEncoded.data[8191], 0x55);

  struct PagingCase {
    unsigned digits, bytes;
    std::size_t copied;
  } const pagings[] = {{15, 8, 8}, {14, 7, 7}, {16, 8, 8}, {6, 3, 3}};
  for (const auto& pc : pagings) {
    PB::StackRrcUser_paging p = imsiRequest(pc.digits, pc.bytes);
    *p.add_pagingrecord() = p.pagingrecord(0);  // a second and third record are not read
    *p.add_pagingrecord() = p.pagingrecord(0);
    p.mutable_pagingrecord(1)->set_cndomain(PB::stackCnDomain_ps);
    auto w = wire(p);
    peer_.paging = {};
    ASSERT_EQ(peerPagingPageIndication("s", w.data(), w.size()), GBL::RESULT_SUCCESS) << pc.digits;
    const auto& r = peer_.paging.pagingRecord[0];
    EXPECT_EQ(r.pagingId.imsi.len, pc.digits);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r.pagingId.imsi.val[i], i < pc.copied ? 0x21 : 0) << i;
    EXPECT_EQ(r.cnDomain, 1u);
    EXPECT_EQ(r.pagingId.stmsi.mmec, 0);
    EXPECT_EQ(peer_.paging.pagingRecord[1].cnDomain, 0u);
    EXPECT_EQ(peer_.paging.ueIdentityIndex, 0x2345);
  }
  PB::StackRrcUser_paging s;
  s.set_channelid(9);
  s.set_ueidentityindex(1);
  auto* r = s.add_pagingrecord();
  r->set_cndomain(PB::stackCnDomain_ps);
  r->mutable_pagingid()->set_choice(PB::stackUePagingIdentityChoice_stmsi);
  r->mutable_pagingid()->mutable_stmsi()->set_mmec(0x1AA);
  r->mutable_pagingid()->mutable_stmsi()->set_mtmsi(std::string("\xC0\x01\x02\x03", 4));
  auto sw = wire(s);
  ASSERT_EQ(peerPagingPageIndication("s", sw.data(), sw.size()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.paging.pagingRecord[0].pagingId.choice, 1u);
  EXPECT_EQ(peer_.paging.pagingRecord[0].pagingId.stmsi.mmec, 0xAA);
  EXPECT_EQ(peer_.paging.pagingRecord[0].pagingId.stmsi.mtmsi[0], 0xC0);
  EXPECT_EQ(peer_.paging.pagingRecord[0].pagingId.imsi.len, 0);

  PB::PagingSysMod sysMod;
  sysMod.set_channelid(5);
  auto sm = wire(sysMod);
  ASSERT_EQ(peerPagingSysMod("s", sm.data(), sm.size()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(peer_.from, static_cast<GBL::ChannelId_e>(5));
  EXPECT_EQ(log_.text(), "");
}

TEST_F(PeerHook, RefusesWhatExceedsARecordOrWhatTheRequestDoesNotCarry) {
  using Handler = GBL::CmnResult (*)(const char*, const char*, unsigned long);
  PB::StackRrcUser_paging noRecord;
  noRecord.set_channelid(7);
  noRecord.set_ueidentityindex(1);
  PB::StackRrcUser_paging shortMtmsi = imsiRequest(0, 0);
  shortMtmsi.mutable_pagingrecord(0)->mutable_pagingid()->set_choice(PB::stackUePagingIdentityChoice_stmsi);
  shortMtmsi.mutable_pagingrecord(0)->mutable_pagingid()->mutable_stmsi()->set_mmec(1);
  shortMtmsi.mutable_pagingrecord(0)->mutable_pagingid()->mutable_stmsi()->set_mtmsi("abc");
  struct Case {
    const char* reason;
    Handler handler;
    std::string payload;
  } const cases[] = {
      {"msg3 over 6 bytes", peerConnReject, wire(reject(7, 7))},
      {"length beyond the bytes carried", peerConnReject, wire(reject(5, 4))},
      {"NAS message over 1024 bytes", peerDlInfoTransfer, wire(dlInfo(1, 1025, 1025, PB::stackSrb_1))},
      {"length beyond the bytes carried", peerDlInfoTransfer, wire(dlInfo(1, 10, 9, PB::stackSrb_1))},
      {"UE index over 255", peerDlInfoTransfer, wire(dlInfo(256, 1, 1, PB::stackSrb_1))},
      {"capability over 8192 bytes", peerUeCapabilityEnquiry, wire(capability(8193, 8193))},
      {"length beyond the bytes carried", peerUeCapabilityEnquiry, wire(capability(3, 2))},
      {"IMSI over 16 digits", peerPagingPageIndication, wire(imsiRequest(17, 9))},
      {"length beyond the bytes carried", peerPagingPageIndication, wire(imsiRequest(15, 7))},
      {"M-TMSI under 4 bytes", peerPagingPageIndication, wire(shortMtmsi)},
      {"no paging record", peerPagingPageIndication, wire(noRecord)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    peer_.from = GBL::ChannelId_invalid;
    log_.clear();
    EXPECT_EQ(c.handler("s", c.payload.data(), c.payload.size()), GBL::RESULT_FAILURE);
    EXPECT_EQ(peer_.from, GBL::ChannelId_invalid) << "nothing called";
    EXPECT_EQ(log_.count(std::string("refused, ") + c.reason), 1) << log_.text();
  }
}

TEST_F(PeerHook, UnparsableRequestsAndFailedCallsGiveTheirLines) {
  using Handler = GBL::CmnResult (*)(const char*, const char*, unsigned long);
  const std::pair<Handler, const char*> parse[] = {
      {peerDlInfoTransfer, "Failed to deserialize peerDlInfoTransfer"},
      {peerConnReject, "Failed to deserialize StackRrcUser_connReject"},
      {peerConnReestReject, "Failed to deserialize StackRrcUser_connReestReject"},
      {peerUeCapabilityEnquiry, "Failed to deserialize StackRrcUser_ueCapabEnquiry"},
      {peerPagingPageIndication, "Failed to deserialize StackRrcUser_paging"},
      {peerPagingSysMod, "Failed to deserialize PagingSysMod"},
  };
  for (const auto& p : parse) {
    log_.clear();
    EXPECT_EQ(p.first("s", "", 0), GBL::RESULT_FAILURE);
    EXPECT_EQ(p.first("s", nullptr, 0), GBL::RESULT_FAILURE);
    EXPECT_EQ(log_.count(p.second), 1) << p.second;
  }
  log_.clear();
  EXPECT_EQ(peer_.from, GBL::ChannelId_invalid);
  peer_.result = GBL::RESULT_FAILURE;
  auto rj = wire(reject(1, 1));
  PB::PagingSysMod sysMod;
  sysMod.set_channelid(5);
  auto sm = wire(sysMod);
  auto pg = wire(imsiRequest(6, 3));
  EXPECT_EQ(peerConnReject("s", rj.data(), rj.size()), GBL::RESULT_FAILURE);
  EXPECT_EQ(peerPagingSysMod("s", sm.data(), sm.size()), GBL::RESULT_FAILURE);
  EXPECT_EQ(peerPagingPageIndication("s", pg.data(), pg.size()), GBL::RESULT_FAILURE);
  EXPECT_EQ(log_.count("Failed to call peerConnReject"), 1);
  EXPECT_EQ(log_.count("Failed to call peerPagingSysMod"), 1);
  EXPECT_EQ(log_.count("Failed to call StackRrcUser_paging"), 1);
}

}  // namespace
