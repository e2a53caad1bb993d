#pragma once
// The broker as a service hook meets it, for tests of subscription chains: every subject it is
// asked to subscribe, in order; the subjects in `refused` are refused. `BrokerStandIn` puts one
// in place of the production client for its lifetime (the production client connects to the
// test's NATS server first, as its facade builds it on first use).

#include <set>
#include <string>
#include <vector>

#include "application/proxy/ProxyRPC.h"
#include "framework/common/GblBase.h"
#include "tests/support/TestSupport.h"

namespace proxytest {

class RecordingBroker : public ProxyRPC::ProxyRPCBase {
 public:
  GBL::CmnResult subscribe(const char* topic, const char*, ProxyRPC::SubscriptionCallback) override {
    tried.push_back(topic);
    return refused.count(topic) ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult publish(const char*, const char*, const char*, unsigned long) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult publish(GBL::RemoteMessage*, const char*) override { return GBL::RESULT_FAILURE; }
  std::set<std::string> refused;
  std::vector<std::string> tried;
};

class BrokerStandIn {
 public:
  RecordingBroker broker;

 private:
  ProxyRPC::BrokerUrlFixed url_{enbtest::sharedNats().url()};
  GBL::ScopedOverride useUrl_{ProxyRPC::BrokerUrlInterface::get(), url_};
  GBL::ScopedOverride useBroker_{ProxyRPC::ProxyRPCInterface::get(), broker};
};

}  // namespace proxytest
