#pragma once
// Test helper: the process's broker link pointed at the program's shared nats-server.
// Datastore setters announce their writes on the broker, so any test that writes through
// them needs it. Register after enbtest::addServersEnvironment(... kWithNats ...):
//
//   auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
//   auto* const kBroker = ::testing::AddGlobalTestEnvironment(new apptest::UseSharedNats);

#include <gtest/gtest.h>

#include "application/proxy/ProxyRPC.h"
#include "tests/support/TestSupport.h"

namespace apptest {

class UseSharedNats : public ::testing::Environment {
 public:
  void SetUp() override {
    static ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
    ProxyRPC::BrokerUrlInterface::get().setCurrent(&url);
  }
};

}  // namespace apptest
