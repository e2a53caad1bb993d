// The broker link against a plain libnats publisher/subscriber pair on the same private
// nats-server: publish-to-callback latency (one message in flight) and messages per second
// (a burst of 1000 awaited at the end). The link is the project, the plain pair the
// baseline; the table at the end gives the ratio of each pair.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "application/proxy/ProxyRPC.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/TestSupport.h"

namespace {

std::atomic<std::uint64_t> received{0};

// Started by the first benchmark that needs it; stopped, its folder removed, at the end of
// main. (Never destroyed: the broker link below stays connected to it until the exit.)
enbtest::NatsServer* nats = nullptr;

enbtest::NatsServer& server() {
  if (nats == nullptr) {
    nats = new enbtest::NatsServer();
    if (!nats->start()) std::abort();
  }
  return *nats;
}

void stopServer() {
  if (nats == nullptr) return;
  nats->stop();
  std::error_code ec;
  std::filesystem::remove_all(nats->folder(), ec);
}

void waitUntil(std::uint64_t count) {
  while (received.load(std::memory_order_acquire) < count) std::this_thread::yield();
}

GBL::CmnResult onLinkMessage(const char*, const char*, unsigned long) {
  received.fetch_add(1, std::memory_order_release);
  return GBL::RESULT_SUCCESS;
}

void onRawMessage(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  natsMsg_Destroy(msg);
  received.fetch_add(1, std::memory_order_release);
}

// The broker link, quiet (its info lines would otherwise be timed too).
ProxyRPC::ProxyRPCProd& link() {
  static ProxyRPC::ProxyRPCProd* client = [] {
    LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_APPL_PROXY,
                                                                      LoggingUtils::LEVEL_ERROR);
    static ProxyRPC::BrokerUrlFixed url(server().url());
    ProxyRPC::ProxyRPCProd::Settings settings;
    settings.urlSource = &url;
    settings.instanceFilter = "bench";
    auto* c = new ProxyRPC::ProxyRPCProd(settings);
    (void)c->subscribe("BENCH_LINK", nullptr, onLinkMessage);
    return c;
  }();
  return *client;
}

// A plain pair: one connection publishing (written out at once, as the link's is), one
// subscribed; otherwise library defaults.
struct RawPair {
  natsConnection* publisher = nullptr;
  natsConnection* subscriber = nullptr;
  natsSubscription* subscription = nullptr;
};

RawPair& raw() {
  static RawPair* pair = [] {
    auto* p = new RawPair();
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    natsOptions_SetURL(options, server().url().c_str());
    natsOptions_SetSendAsap(options, true);
    natsConnection_Connect(&p->publisher, options);
    natsOptions_Destroy(options);
    natsConnection_ConnectTo(&p->subscriber, server().url().c_str());
    natsConnection_Subscribe(&p->subscription, p->subscriber, "BENCH_RAW.bench", onRawMessage, nullptr);
    natsConnection_Flush(p->subscriber);
    return p;
  }();
  return *pair;
}

const std::string kPayload(256, 'x');

void BM_Latency_project(benchmark::State& state) {
  ProxyRPC::ProxyRPCProd& client = link();
  for (auto _ : state) {
    std::uint64_t target = received.load() + 1;
    (void)client.publish("BENCH_LINK", nullptr, kPayload.data(), kPayload.size());
    waitUntil(target);
  }
}

void BM_Latency_baseline(benchmark::State& state) {
  RawPair& pair = raw();
  for (auto _ : state) {
    std::uint64_t target = received.load() + 1;
    natsConnection_Publish(pair.publisher, "BENCH_RAW.bench", kPayload.data(), static_cast<int>(kPayload.size()));
    waitUntil(target);
  }
}

constexpr int kBurst = 1000;

void BM_Throughput_project(benchmark::State& state) {
  ProxyRPC::ProxyRPCProd& client = link();
  for (auto _ : state) {
    std::uint64_t target = received.load() + kBurst;
    for (int i = 0; i < kBurst; ++i) (void)client.publish("BENCH_LINK", nullptr, kPayload.data(), kPayload.size());
    waitUntil(target);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_Throughput_baseline(benchmark::State& state) {
  RawPair& pair = raw();
  for (auto _ : state) {
    std::uint64_t target = received.load() + kBurst;
    for (int i = 0; i < kBurst; ++i) {
      natsConnection_Publish(pair.publisher, "BENCH_RAW.bench", kPayload.data(), static_cast<int>(kPayload.size()));
    }
    waitUntil(target);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

BENCHMARK(BM_Latency_project)->UseRealTime();
BENCHMARK(BM_Latency_baseline)->UseRealTime();
BENCHMARK(BM_Throughput_project)->UseRealTime();
BENCHMARK(BM_Throughput_baseline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = enbbench::runWithComparison(argc, argv);
  stopServer();
  return result;
}
