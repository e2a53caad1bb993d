// The cell configuration control's lower link: both confirms as the schema's own bytes on
// their topics, a status outside the results sent as a failure, the schema as its peers
// parse it, and a confirm with no broker lost (result 1).

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "application/networkbuffer/Networkbuffer.h"
#include "application/networkbuffer/tests/RecordingSender.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cellconfigcontrol/CellConfigControlLower.h"
#include "cccLower.pb.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);

using CellConfigControl::CellConfigControlLowerInterface;

using nbtest::bytes;
using nbtest::RecordingSender;

TEST(CellConfigControlLower, ConfirmsAreTheSchemasBytesOnTheirTopics) {
  RecordingSender sender;
  GBL::ScopedOverride use{Networkbuffer::NetworkbufferInterface::get(), static_cast<Networkbuffer::NetworkbufferBase&>(sender)};
  auto* lower = CellConfigControlLowerInterface::get().getBase();
  EXPECT_EQ(lower->rrcCellSetupCnf(GBL::ChannelId_stacksRrc, GBL::RESULT_SUCCESS), GBL::RESULT_SUCCESS);
  EXPECT_EQ(lower->rrcCellDeleteCnf(GBL::ChannelId_stacksRrc, GBL::RESULT_FAILURE), GBL::RESULT_SUCCESS);
  EXPECT_EQ(lower->rrcCellSetupCnf(GBL::ChannelId_stacksRrc, static_cast<GBL::CmnResult>(7)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(lower->rrcCellDeleteCnf(static_cast<GBL::ChannelId_e>(0), static_cast<GBL::CmnResult>(2)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(sender.topics, (std::vector<std::string>{"CCC_RRC_CELL_SETUP_CONFIRM_RESP", "CCC_RRC_CELL_DELETE_CONFIRM_RESP",
                                                     "CCC_RRC_CELL_SETUP_CONFIRM_RESP", "CCC_RRC_CELL_DELETE_CONFIRM_RESP"}));
  EXPECT_EQ(sender.payloads, (std::vector<std::string>{bytes({0x08, 0x0F, 0x10, 0x00}), bytes({0x08, 0x0F, 0x10, 0x01}),
                                                       bytes({0x08, 0x0F, 0x10, 0x01}),  // 7: no such result
                                                       bytes({0x08, 0x00, 0x10, 0x02})}));  // both present at 0
}

TEST(CellConfigControlLower, SchemaRegistersUnderItsBareNameAndRefusesAnUnknownStatus) {
  const google::protobuf::FileDescriptor* file = CellCfgCtrlLowerPB::RrcCellSetupCnf::descriptor()->file();
  EXPECT_EQ(file->name(), "cccLower.proto");
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "common.proto");
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  EXPECT_EQ(proto.SerializeAsString().size(), 209u);
  EXPECT_EQ(CellCfgCtrlLowerPB::RrcCellSetupCnf::descriptor()->field(0)->type(),
            google::protobuf::FieldDescriptor::TYPE_INT32);

  CellCfgCtrlLowerPB::RrcCellSetupCnf parsed;
  ASSERT_TRUE(parsed.ParsePartialFromString(bytes({0x08, 0x0F, 0x10, 0x09})));
  EXPECT_FALSE(parsed.has_status());
  EXPECT_FALSE(parsed.IsInitialized());
  EXPECT_EQ(parsed.GetReflection()->GetUnknownFields(parsed).field_count(), 1);
}

// The broker link refusing every publish (no connection): the production publisher reports
// the failure and the confirm is gone; a later publish carries only its own message.
class RefusingBroker : public ProxyRPC::ProxyRPCBase {
 public:
  GBL::CmnResult subscribe(const char*, const char*, ProxyRPC::SubscriptionCallback) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult publish(const char* topic, const char*, const char* data, unsigned long length) override {
    if (refuse) return GBL::RESULT_FAILURE;
    published.push_back(std::string(topic) + ":" + std::string(data, length));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult publish(GBL::RemoteMessage* message, const char*) override {
    GBL::RemoteMessage::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  bool refuse = true;
  std::vector<std::string> published;
};

TEST(CellConfigControlLower, WithoutABrokerAConfirmIsLost) {
  // The broker link's first use connects: to a real server, then the refusing stand-in.
  ProxyRPC::BrokerUrlFixed url{enbtest::sharedNats().url()};
  GBL::ScopedOverride useUrl{ProxyRPC::BrokerUrlInterface::get(), url};
  RefusingBroker broker;
  GBL::ScopedOverride use{ProxyRPC::ProxyRPCInterface::get(), static_cast<ProxyRPC::ProxyRPCBase&>(broker)};
  auto* lower = CellConfigControlLowerInterface::get().getBase();
  EXPECT_EQ(lower->rrcCellSetupCnf(GBL::ChannelId_stacksRrc, GBL::RESULT_SUCCESS), GBL::RESULT_FAILURE);
  EXPECT_EQ(lower->rrcCellDeleteCnf(GBL::ChannelId_stacksRrc, GBL::RESULT_SUCCESS), GBL::RESULT_FAILURE);
  broker.refuse = false;
  EXPECT_EQ(lower->rrcCellDeleteCnf(GBL::ChannelId_stacksRrc, GBL::RESULT_FAILURE), GBL::RESULT_SUCCESS);
  EXPECT_EQ(broker.published,
            std::vector<std::string>{"CCC_RRC_CELL_DELETE_CONFIRM_RESP:" + bytes({0x08, 0x0F, 0x10, 0x01})});
}

}  // namespace
