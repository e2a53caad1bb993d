// The protobuf sender: exact-size buffers, refusal of empty and incomplete messages, and
// publishing on "<topic>.<instance>" through the broker link to a real nats-server.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <string>

#include "application/networkbuffer/Networkbuffer.h"
#include "application/networkbuffer/module/common.pb.h"
#include "application/networkbuffer/tests/LogCapture.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);

Networkbuffer::NetworkbufferBase* sender() { return Networkbuffer::NetworkbufferInterface::get().getBase(); }

NETWORKBUFFER::QciInfo completeQci() {
  NETWORKBUFFER::QciInfo qci;
  qci.set_qci(9);
  qci.set_maximumbitrateul(1);
  qci.set_maximumbitratedl(10000000000ull);
  qci.set_guaranteedbitrateul(3);
  qci.set_guaranteedbitratedl(4);
  return qci;
}

TEST(ProtobufSender, SerialisesIntoABlockOfExactlyTheEncodedSize) {
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  NETWORKBUFFER::QciInfo qci = completeQci();
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::uint32_t blocks = memory->poolCount();
  ASSERT_EQ(sender()->serialize(qci, buffer, length), GBL::RESULT_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, qci.ByteSizeLong());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), qci.SerializeAsString());
  EXPECT_EQ(memory->poolCount(), blocks + 1);
  memory->poolFree(buffer);
}

TEST(ProtobufSender, RefusesEmptyAndIncompleteMessages) {
  nbtest::LogCapture log;
  unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
  unsigned long length = 99;
  NETWORKBUFFER::BearerList empty;  // required numBearers missing: incomplete and empty
  EXPECT_EQ(sender()->serialize(empty, buffer, length), GBL::RESULT_FAILURE);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  NETWORKBUFFER::QciInfo partial;
  partial.set_qci(9);
  EXPECT_EQ(sender()->serialize(partial, buffer, length), GBL::RESULT_FAILURE);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(log.count("|serialize|Refusing incomplete NETWORKBUFFER.QciInfo, missing: "), 1) << log.text();
}

class SenderBroker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new enbtest::TempRoot();
    root_->writeFile("/mnt/common/bootstrap.txt", "instance.filter: nbtest-1\n");
    url_ = new ProxyRPC::BrokerUrlFixed(enbtest::sharedNats().url());
    urlOverride_ = new GBL::ScopedOverride(ProxyRPC::BrokerUrlInterface::get(), *url_);
  }
  static void TearDownTestSuite() {
    delete urlOverride_;
    delete url_;
    delete root_;
  }
  static enbtest::TempRoot* root_;
  static ProxyRPC::BrokerUrlFixed* url_;
  static GBL::ScopedOverride* urlOverride_;
};
enbtest::TempRoot* SenderBroker::root_ = nullptr;
ProxyRPC::BrokerUrlFixed* SenderBroker::url_ = nullptr;
GBL::ScopedOverride* SenderBroker::urlOverride_ = nullptr;

TEST_F(SenderBroker, PublishesOnTheTopicAndInstanceSubject) {
  natsConnection* observer = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&observer, enbtest::sharedNats().url().c_str()), NATS_OK);
  natsSubscription* subscription = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&subscription, observer, ">"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(observer), NATS_OK);

  NETWORKBUFFER::QciInfo qci = completeQci();
  ASSERT_EQ(sender()->publish("STCK_CFG_CTRL_TEST_IND", qci), GBL::RESULT_SUCCESS);
  natsMsg* msg = nullptr;
  ASSERT_EQ(natsSubscription_NextMsg(&msg, subscription, 5000), NATS_OK);
  EXPECT_STREQ(natsMsg_GetSubject(msg), "STCK_CFG_CTRL_TEST_IND.nbtest-1");
  NETWORKBUFFER::QciInfo received;
  ASSERT_TRUE(received.ParseFromArray(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(received, qci));
  natsMsg_Destroy(msg);

  NETWORKBUFFER::QciInfo partial;
  partial.set_qci(1);
  nbtest::LogCapture log;
  EXPECT_EQ(sender()->publish("STCK_CFG_CTRL_TEST_IND", partial), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("|publish|Refusing incomplete NETWORKBUFFER.QciInfo, missing: "), 1) << log.text();
  EXPECT_EQ(natsSubscription_NextMsg(&msg, subscription, 300), NATS_TIMEOUT);

  natsSubscription_Destroy(subscription);
  natsConnection_Destroy(observer);
}

}  // namespace
