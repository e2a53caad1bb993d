// Object create, read and update through the datastore client, against plain hiredis
// HSET/HGETALL on the same private redis-server. Counter "rtt/op": Redis exchanges per
// operation.

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"

namespace {

using namespace DistributedData;
// The five letters of the name leave the other 32 characters of the array zero.
constexpr const char kNs[37] = "bench";

// One server and client for the whole program.
struct Bench {
  // Declared before the client, so destroyed after it: the client goes away while its server still
  // runs.
  enbtest::RedisServer redis;
  std::unique_ptr<ddtest::ClientAt> client;
  Bench() {
    if (!redis.start()) {
      std::fprintf(stderr, "cannot start redis-server: %s\n", redis.lastError().c_str());
      std::exit(1);
    }
    // Made only once the server has started, because the port is asked of the running server.
    client = std::make_unique<ddtest::ClientAt>("127.0.0.1", redis.port());
  }
};

// The server starts at the first call, not at program load. Client benchmarks call this before
// they fetch the datastore interface; the plain ones reach it through plainContext().
Bench& bench() {
  static Bench b;
  return b;
}

std::unique_ptr<GBL::KeyValueSet> record() {
  return ddtest::fields({{"admin-state", "unlocked"}, {"pci", "301"}, {"earfcn", "1300"}, {"power", "20"},
                         {"name", "cell one"}});
}

// Call it after the loop, when the iteration count is final, and before any further exchange. With
// `before` at 10, a count now of 2010 and 1000 iterations, rtt/op is 2. Dividing as doubles keeps
// fractions such as 1.5.
void countRoundTrips(benchmark::State& state, std::uint64_t before) {
  state.counters["rtt/op"] = benchmark::Counter(
      static_cast<double>(RedisClientImplementation::roundTrips() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_ClientCreateObject(benchmark::State& state) {
  bench();
  auto& dd = DataDistributionInterface::get();
  DDconnection* c = dd.openConnection();
  // The list container is made ahead of the count, so the first iteration does not pay for it.
  GBL::KeyValueSet refs(1);
  (void)dd.createObjectNX(*c, kNs, "/enb/cu-cell-list", refs);
  auto fields = record();
  // The library may call this function several times with growing iteration counts. A static
  // number keeps every path new; starting again at 1 would meet cells already stored.
  static long n = 0;
  const auto before = RedisClientImplementation::roundTrips();
  for (auto _ : state) {
    const std::string path = "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(++n) + "']";
    if (dd.addObject(*c, kNs, path.c_str(), *fields) != 0) state.SkipWithError("addObject failed");
  }
  countRoundTrips(state, before);
  (void)dd.releaseConnection(c);
}

void BM_ClientReadObject(benchmark::State& state) {
  bench();
  auto& dd = DataDistributionInterface::get();
  DDconnection* c = dd.openConnection();
  (void)dd.storeObject(*c, kNs, "/enb/general", *record());
  // Taken after the setup store, which therefore stays out of rtt/op.
  const auto before = RedisClientImplementation::roundTrips();
  for (auto _ : state) {
    GBL::KeyValueSet out(8);
    if (dd.getObject(*c, kNs, "/enb/general", out) != 0) state.SkipWithError("getObject failed");
  }
  countRoundTrips(state, before);
  (void)dd.releaseConnection(c);
}

// What a generated reader does per record: open, look up, read, release.
void BM_ClientOpenReadRelease(benchmark::State& state) {
  bench();
  auto& dd = DataDistributionInterface::get();
  // Released before the count starts, so the loop's first open can take up this link instead of
  // making a new one.
  DDconnection* setup = dd.openConnection();
  (void)dd.storeObject(*setup, kNs, "/enb/general", *record());
  (void)dd.releaseConnection(setup);
  const auto before = RedisClientImplementation::roundTrips();
  for (auto _ : state) {
    DDconnection* c = dd.openConnection();
    GBL::KeyValueSet refs(1);
    GBL::KeyValueSet out(8);
    // The lookup fills `refs` and getStruct reads through its first value; the || keeps that value
    // untouched when the lookup failed.
    if (ddtools_getInstances(*c, kNs, "/enb/general", false, false, refs) != 0 ||
        dd.getStruct(*c, refs.getValue(0), out) != 0)
      state.SkipWithError("read failed");
    (void)dd.releaseConnection(c);
  }
  countRoundTrips(state, before);
}

void BM_ClientUpdateObject(benchmark::State& state) {
  bench();
  auto& dd = DataDistributionInterface::get();
  DDconnection* c = dd.openConnection();
  (void)dd.storeObject(*c, kNs, "/enb/general", *record());
  // One field of the five. The first iteration turns "unlocked" into "locked"; later ones write
  // the same value again.
  auto change = ddtest::fields({{"admin-state", "locked"}});
  const auto before = RedisClientImplementation::roundTrips();
  for (auto _ : state) {
    if (dd.updateObject(*c, kNs, "/enb/general", *change) != 0) state.SkipWithError("updateObject failed");
  }
  countRoundTrips(state, before);
  (void)dd.releaseConnection(c);
}

// The caller owns the context and ends it with redisFree. The two seconds bound the connecting
// only, not the commands.
redisContext* plainContext() {
  timeval tv{2, 0};
  return redisConnectWithTimeout("127.0.0.1", bench().redis.port(), tv);
}

void BM_PlainHset(benchmark::State& state) {
  redisContext* ctx = plainContext();
  static long n = 0;
  for (auto _ : state) {
    const std::string key = "plain::cell##" + std::to_string(++n);
    // hiredis splits the format at its spaces, not the values, so "cell one" stays one argument.
    auto* r = static_cast<redisReply*>(redisCommand(ctx, "HSET %s admin-state %s pci %s earfcn %s power %s name %s",
                                                    key.c_str(), "unlocked", "301", "1300", "20", "cell one"));
    if (r == nullptr) state.SkipWithError("HSET failed");
    freeReplyObject(r);
  }
  // Set by hand, as each iteration sends one blocking command straight through hiredis.
  state.counters["rtt/op"] = 1;
  state.SetItemsProcessed(state.iterations());
  redisFree(ctx);
}

void BM_PlainHgetall(benchmark::State& state) {
  redisContext* ctx = plainContext();
  // The same five fields as the client's record.
  freeReplyObject(redisCommand(ctx, "HSET %s admin-state %s pci %s earfcn %s power %s name %s", "plain::one",
                               "unlocked", "301", "1300", "20", "cell one"));
  for (auto _ : state) {
    // The reply is parsed and freed, its fields never looked at.
    auto* r = static_cast<redisReply*>(redisCommand(ctx, "HGETALL %s", "plain::one"));
    if (r == nullptr) state.SkipWithError("HGETALL failed");
    freeReplyObject(r);
  }
  state.counters["rtt/op"] = 1;
  state.SetItemsProcessed(state.iterations());
  redisFree(ctx);
}

// Wall-clock time is used because an operation mostly waits for another process, which this one's
// CPU time would not show.
BENCHMARK(BM_ClientCreateObject)->UseRealTime();
BENCHMARK(BM_PlainHset)->UseRealTime();
BENCHMARK(BM_ClientReadObject)->UseRealTime();
BENCHMARK(BM_ClientOpenReadRelease)->UseRealTime();
BENCHMARK(BM_PlainHgetall)->UseRealTime();
BENCHMARK(BM_ClientUpdateObject)->UseRealTime();

}  // namespace
