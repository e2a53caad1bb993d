// The relay link to the data session control: the bytes of each completion as the broker
// receives them (the examples of the schema), the mapping of results and address types, and
// lists that would be read past their record.

#include <gtest/gtest.h>

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/proxy/ProxyRPC.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

// The broker link's first use connects: a real server for that, then the recorder.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats);

using Bytes = std::vector<std::uint8_t>;

// The broker link's raw publish, recorded.
class RecordingBroker : public ProxyRPC::ProxyRPCBase {
 public:
  GBL::CmnResult subscribe(const char*, const char*, ProxyRPC::SubscriptionCallback) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult publish(const char* topic, const char* suffix, const char* data, unsigned long length) override {
    if (refuse) return GBL::RESULT_FAILURE;
    topics.push_back(std::string(topic) + (suffix == nullptr ? ".<instance>" : suffix));
    bodies.emplace_back(data, data + length);
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult publish(GBL::RemoteMessage* message, const char*) override {
    GBL::RemoteMessage::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  std::vector<std::string> topics;
  std::vector<Bytes> bodies;
  bool refuse = false;
};

class DscPsRelayTest : public ::testing::Test {
 protected:
  DataSessionControl::DscPsRelayBase* dsc() { return DataSessionControl::DscPsRelayInterface::get().getBase(); }
  enbtest::LogCapture log;
  ProxyRPC::BrokerUrlFixed url{enbtest::sharedNats().url()};
  GBL::ScopedOverride useUrl{ProxyRPC::BrokerUrlInterface::get(), url};
  RecordingBroker broker;
  GBL::ScopedOverride useBroker{ProxyRPC::ProxyRPCInterface::get(), broker};
};

TEST_F(DscPsRelayTest, ThreeFieldCompletionsCarryTheResultAsFieldFour) {
  ASSERT_EQ(dsc()->sendTunnelReleaseComplete(GBL::ChannelId_stackUplane, {1, GBL::RESULT_SUCCESS}), 0u);
  ASSERT_EQ(dsc()->sendUeReleaseComplete(GBL::ChannelId_stackUplane, {1, GBL::RESULT_FAILURE}), 0u);
  ASSERT_EQ(dsc()->sendTunnelDataFwdSetupComplete(GBL::ChannelId_stackUplane, {2, GBL::RESULT_SUCCESS}), 0u);
  ASSERT_EQ(dsc()->sendTunnelDataFwdReleaseComplete(GBL::ChannelId_stackUplane, {2, static_cast<GBL::CmnResult>(7)}), 0u);
  ASSERT_EQ(dsc()->sendUeInactivityIndication(GBL::ChannelId_stacksRrc, {3}), 0u);
  EXPECT_EQ(broker.topics, (std::vector<std::string>{"DSC_PSRELAY_SEND_TUNNEL_RELEASE_COMPLETE.<instance>",
                                                      "DSC_PSRELAY_SEND_UE_RELEASE_COMPLETE.<instance>",
                                                      "DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_SETUP_COMPLETE.<instance>",
                                                      "DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_RELEASE_COMPLETE.<instance>",
                                                      "DSC_PSRELAY_UE_INACTIVITY_INDICATION.<instance>"}));
  EXPECT_EQ(broker.bodies[0], (Bytes{0x08, 0x12, 0x10, 0x01, 0x20, 0x00}));
  EXPECT_EQ(broker.bodies[1], (Bytes{0x08, 0x12, 0x10, 0x01, 0x20, 0x01}));
  EXPECT_EQ(broker.bodies[3], (Bytes{0x08, 0x12, 0x10, 0x02, 0x20, 0x01}));  // 7 is no result: failure
  EXPECT_EQ(broker.bodies[4], (Bytes{0x08, 0x0F, 0x10, 0x03}));
}

TEST_F(DscPsRelayTest, SetupCompletionsCarryTheirListsInRecordOrder) {
  GBL::StackPsRelay_tunnelSetupCmpl empty{};
  empty.ueIdx = 2;
  empty.result = GBL::RESULT_SUCCESS;
  ASSERT_EQ(dsc()->sendTunnelSetupComplete(static_cast<GBL::ChannelId_e>(1), empty), 0u);
  EXPECT_EQ(broker.bodies[0], (Bytes{0x08, 0x01, 0x10, 0x02, 0x1a, 0x02, 0x08, 0x00, 0x20, 0x00}));

  GBL::StackPsRelay_tunnelSetupCmpl two{};
  two.ueIdx = 3;
  two.s1apResponseList.numConfigs = 2;
  two.s1apResponseList.config[0] = {5, 0x50003, GBL::IpAddrType_IPv4};
  two.s1apResponseList.config[1] = {6, 0x60003, static_cast<GBL::IpAddrType>(9)};
  ASSERT_EQ(dsc()->sendTunnelSetupComplete(GBL::ChannelId_stackUplane, two), 0u);
  EXPECT_EQ(broker.bodies[1], (Bytes{0x08, 0x12, 0x10, 0x03, 0x1a, 0x16, 0x08, 0x02, 0x12, 0x08, 0x08, 0x05, 0x10,
                                     0x83, 0x80, 0x14, 0x18, 0x01, 0x12, 0x08, 0x08, 0x06, 0x10, 0x83, 0x80, 0x18,
                                     0x18, 0x00, 0x20, 0x00}));
  EXPECT_TRUE(log.contains("BAD CONVERSION"));

  GBL::StackPsRelay_tunnelHoSetupCmpl ho{};
  ho.ueIdx = 3;
  ho.responseList.numBearers = 1;
  ho.responseList.bearer[0] = {5, 1, 2, 3, GBL::IpAddrType_IPv4};
  ASSERT_EQ(dsc()->sendTunnelHoSetupComplete(GBL::ChannelId_stackUplane, ho), 0u);
  EXPECT_EQ(broker.bodies[2], (Bytes{0x08, 0x12, 0x10, 0x03, 0x1a, 0x0e, 0x08, 0x01, 0x12, 0x0a, 0x08, 0x05, 0x10,
                                     0x01, 0x18, 0x02, 0x20, 0x03, 0x28, 0x01, 0x20, 0x00}));
}

TEST_F(DscPsRelayTest, AListLongerThanItsRecordIsNotPublished) {
  GBL::StackPsRelay_tunnelSetupCmpl bad{};
  bad.s1apResponseList.numConfigs = 9;
  EXPECT_EQ(dsc()->sendTunnelSetupComplete(GBL::ChannelId_stackUplane, bad), 1u);
  GBL::StackPsRelay_tunnelHoSetupCmpl badHo{};
  badHo.responseList.numBearers = 200;
  EXPECT_EQ(dsc()->sendTunnelHoSetupComplete(GBL::ChannelId_stackUplane, badHo), 1u);
  EXPECT_TRUE(broker.bodies.empty());
  EXPECT_TRUE(log.contains("9 bearers in a list of 8, not published"));
  // each a line of the completion it belongs to
  EXPECT_TRUE(log.contains("|sendTunnelSetupComplete|DSC_PSRELAY_SEND_TUNNEL_SETUP_COMPLETE: 9 bearers")) << log.text();
  EXPECT_TRUE(log.contains("|sendTunnelHoSetupComplete|DSC_PSRELAY_SEND_TUNNEL_HO_SETUP_COMPLETE: 200 bearers"))
      << log.text();
}

TEST_F(DscPsRelayTest, ARefusedPublishIsReportedAsFailure) {
  broker.refuse = true;
  EXPECT_EQ(dsc()->sendUeReleaseComplete(GBL::ChannelId_stackUplane, {1, GBL::RESULT_SUCCESS}), 1u);
}

}  // namespace
