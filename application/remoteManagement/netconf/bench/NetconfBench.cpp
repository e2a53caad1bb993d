// mgmtagent's request latency, through a NETCONF client over SSH (libnetconf2's own client):
// get and edit-config of one container, a full unfiltered get against the number of cells,
// and beside them a get answered without the datastore (the YANG library's fixed table);
// provisioning a full cell (the default FDD and TDD cells with their UE-specific
// configuration) through one edit-config per root and reading it back with one get, against
// writing the same objects directly through the datastore client. Redis round trips per
// iteration are reported as a counter.
// Percentiles p50/p99 are reported as counters of the latency runs.
#define NC_ENABLED_SSH
#include <libnetconf2/messages_client.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_client.h>
#include <libyang/libyang.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/NcTestHarness.h"
#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/distributeddata/RedisClient.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const char* kInternal = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";

char* password(const char*, const char*, void*) { return strdup(nctest::kPassword); }
int acceptHostKey(const char*, ssh_session, void*) { return 0; }

struct Client {
  nc_session* session = nullptr;
  ly_ctx* ctx = nullptr;
  bool connect() {
    nc_client_init();
    nc_client_ssh_set_username(nctest::kUser);
    nc_client_ssh_set_auth_password_clb(password, nullptr);
    nc_client_ssh_set_auth_hostkey_check_clb(acceptHostKey, nullptr);
    nc_client_ssh_set_auth_pref(NC_SSH_AUTH_PUBLICKEY, -1);
    nc_client_ssh_set_auth_pref(NC_SSH_AUTH_INTERACTIVE, -1);
    if (ly_ctx_new(ENB_NETCONF_MODEL_DIR ":/usr/share/yuma/modules/ietf", 0, &ctx) != LY_SUCCESS) return false;
    const char* features[] = {"writable-running", nullptr};
    ly_ctx_load_module(ctx, "ietf-netconf", nullptr, features);
    ly_ctx_load_module(ctx, "orvanta-enb", nullptr, nullptr);
    ly_ctx_load_module(ctx, "orvanta-enb-internal", nullptr, nullptr);
    session = nc_connect_ssh("127.0.0.1", static_cast<std::uint16_t>(nctest::port()), ctx);
    return session != nullptr;
  }
  // Sends the RPC and waits for its reply; false on any failure or error reply.
  bool call(nc_rpc* rpc) {
    std::uint64_t id = 0;
    if (nc_send_rpc(session, rpc, 10000, &id) != NC_MSG_RPC) return false;
    lyd_node* envp = nullptr;
    lyd_node* op = nullptr;
    NC_MSG_TYPE t = nc_recv_reply(session, rpc, id, 20000, &envp, &op);
    bool ok = t == NC_MSG_REPLY && envp != nullptr && lyd_child(envp) == nullptr ? true : t == NC_MSG_REPLY;
    if (envp != nullptr && lyd_child(envp) != nullptr && std::string(LYD_NAME(lyd_child(envp))) == "rpc-error") ok = false;
    lyd_free_all(envp);
    lyd_free_all(op);
    return ok;
  }
};
Client gClient;

// The servers, the agent and the client, started by the first benchmark that runs (so that
// listing the benchmarks starts nothing and leaves nothing behind).
struct Agent {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  bool rootMade = false;  // startAgent was called: its temporary root exists
  bool up = false;
};
Agent* gAgent = nullptr;

bool startAgentOnce() {
  gAgent = new Agent;
  std::string why;
  if (!gAgent->redis.start() || !gAgent->nats.start()) {
    std::fprintf(stderr, "servers did not start: %s %s\n", gAgent->redis.lastError().c_str(),
                 gAgent->nats.lastError().c_str());
    return false;
  }
  gAgent->rootMade = true;
  if (!nctest::startAgent(gAgent->redis.port(), gAgent->nats.url(), why) || !gClient.connect()) {
    std::fprintf(stderr, "agent or client did not start: %s\n", why.c_str());
    return false;
  }
  return gAgent->up = true;
}

// True when the agent answers; else the benchmark is skipped with the reason.
bool agentUp(benchmark::State& state) {
  static const bool up = startAgentOnce();
  if (!up) state.SkipWithError("mgmtagent did not start");
  return up;
}

// No clean-up of the client or the agent: in one process libnetconf2's client and server
// share libssh and libyang state, and tearing one down under the other corrupts the heap.
// The servers are stopped and the temporary folders removed; the process ends after this.
void removeWhatWasStarted() {
  if (gAgent == nullptr) return;
  std::error_code ec;
  if (gAgent->rootMade) std::filesystem::remove_all(nctest::rootPath(""), ec);
  for (enbtest::ServerProcess* server : {static_cast<enbtest::ServerProcess*>(&gAgent->redis),
                                         static_cast<enbtest::ServerProcess*>(&gAgent->nats)}) {
    server->stop();
    if (!server->folder().empty()) std::filesystem::remove_all(server->folder(), ec);
  }
}

// Runs `rpc` for the benchmark's iterations and reports p50/p99 in microseconds.
void measure(benchmark::State& state, nc_rpc* rpc) {
  if (!agentUp(state)) {
    nc_rpc_free(rpc);
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!gClient.call(rpc)) {
      state.SkipWithError("request failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  nc_rpc_free(rpc);
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// The same road without the datastore: the YANG library's fixed answer. (libnetconf2's own
// get-schema cannot serve as the baseline here: its client and server in one process share
// libyang state and the reply is corrupted.)
void BM_GetWithoutDatastore(benchmark::State& state) {
  measure(state, nc_rpc_get("<modules-state xmlns=\"urn:ietf:params:xml:ns:yang:ietf-yang-library\"/>", NC_WD_UNKNOWN,
                            NC_PARAMTYPE_CONST));
}
BENCHMARK(BM_GetWithoutDatastore)->UseRealTime();

void BM_GetOneContainer(benchmark::State& state) {
  static const std::string filter = std::string("<enb-internal xmlns=\"") + kInternal + "\"><timers/></enb-internal>";
  measure(state, nc_rpc_get(filter.c_str(), NC_WD_UNKNOWN, NC_PARAMTYPE_CONST));
}
BENCHMARK(BM_GetOneContainer)->UseRealTime();

void BM_EditOneContainer(benchmark::State& state) {
  static const std::string config = std::string("<enb-internal xmlns=\"") + kInternal +
                                    "\"><timers><guard-timeout-con>30</guard-timeout-con></timers></enb-internal>";
  measure(state, nc_rpc_edit(NC_DATASTORE_RUNNING, NC_RPC_EDIT_DFLTOP_MERGE, NC_RPC_EDIT_TESTOPT_UNKNOWN,
                             NC_RPC_EDIT_ERROPT_UNKNOWN, config.c_str(), NC_PARAMTYPE_CONST));
}
BENCHMARK(BM_EditOneContainer)->UseRealTime();

// Stores `cells` cells with a few containers each (the same shape for every cell).
void seedCells(int cells) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  (void)dd.deleteObject(*conn, ns, "/enb/cu-cell-list");
  for (int c = 1; c <= cells; ++c) {
    std::string cell = "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(c) + "']";
    GBL::KeyValueSet id(1);
    (void)id.bindString("local-cell-id", std::to_string(c).c_str());
    (void)dd.storeObject(*conn, ns, cell.c_str(), id);
    for (const char* child : {"/rf", "/phy", "/oam-state-management"}) {
      GBL::KeyValueSet fields(1);
      (void)fields.bindString("admin-state", "unlocked");
      (void)dd.storeObject(*conn, ns, (cell + child).c_str(), fields);
    }
  }
  (void)dd.releaseConnection(conn);
}

void BM_FullGetAgainstCells(benchmark::State& state) {
  if (!agentUp(state)) return;
  seedCells(static_cast<int>(state.range(0)));
  measure(state, nc_rpc_get(nullptr, NC_WD_UNKNOWN, NC_PARAMTYPE_CONST));
  state.counters["cells"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FullGetAgainstCells)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

// The full cell: the default FDD and TDD cells and their UE-specific configuration.
std::vector<dsfixture::FixtureObject> const& fullCell() {
  static const std::vector<dsfixture::FixtureObject> objects = [] {
    std::vector<dsfixture::FixtureObject> all;
    for (const char* file : {dsfixture::defaultCellsFile(), dsfixture::ueSpecificFile()}) {
      std::vector<dsfixture::FixtureObject> more;
      std::string error;
      if (!dsfixture::parseFixture(enbtest::readFile(file), more, &error)) std::fprintf(stderr, "%s\n", error.c_str());
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return objects;
}

// Round trips of the datastore client (the agent's, in this process) per iteration, those
// of the untimed clearing left out.
struct RoundTrips {
  std::uint64_t start = DistributedData::RedisClientImplementation::roundTrips();
  std::uint64_t untimed = 0;
  void report(benchmark::State& state) const {
    if (state.iterations() == 0) return;
    state.counters["redis_round_trips"] =
        static_cast<double>(DistributedData::RedisClientImplementation::roundTrips() - start - untimed) /
        static_cast<double>(state.iterations());
  }
};

// Empties both roots of namespace `ns` (outside the timed part: each iteration writes the
// whole cell into an empty namespace, through NETCONF as directly).
void clearRoots(const char* ns, RoundTrips& trips) {
  std::uint64_t before = DistributedData::RedisClientImplementation::roundTrips();
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char space[37] = {};
  std::snprintf(space, sizeof(space), "%s", ns);
  (void)dd.deleteObject(*conn, space, "/enb");
  (void)dd.deleteObject(*conn, space, "/enb-internal");
  (void)dd.releaseConnection(conn);
  trips.untimed += DistributedData::RedisClientImplementation::roundTrips() - before;
}

// One edit-config of `xml` with the default operation `op`; false (the benchmark skipped with
// the reason) when it is refused.
bool edited(benchmark::State& state, std::string const& xml, NC_RPC_EDIT_DFLTOP op) {
  nc_rpc* rpc = nc_rpc_edit(NC_DATASTORE_RUNNING, op, NC_RPC_EDIT_TESTOPT_UNKNOWN, NC_RPC_EDIT_ERROPT_UNKNOWN, xml.c_str(),
                            NC_PARAMTYPE_CONST);
  bool ok = gClient.call(rpc);
  nc_rpc_free(rpc);
  if (!ok) state.SkipWithError("edit-config failed");
  return ok;
}

// One edit-config (replace) per root carrying the whole cell.
void BM_ProvisionFullCellThroughNetconf(benchmark::State& state) {
  if (!agentUp(state)) return;
  std::vector<std::string> roots = nctest::objectsAsXml(fullCell());
  state.counters["objects"] = static_cast<double>(fullCell().size());
  RoundTrips trips;
  for (auto _ : state) {
    state.PauseTiming();
    clearRoots(nctest::kInstance, trips);
    state.ResumeTiming();
    for (std::string const& xml : roots) {
      if (!edited(state, xml, NC_RPC_EDIT_DFLTOP_REPLACE)) return;
    }
  }
  trips.report(state);
}
BENCHMARK(BM_ProvisionFullCellThroughNetconf)->UseRealTime()->Unit(benchmark::kMillisecond);

// The provisioned cell read back: one unfiltered get (after one provisioning).
void BM_ReadFullCellBackThroughNetconf(benchmark::State& state) {
  if (!agentUp(state)) return;
  std::string error;
  if (!dsfixture::storeObjects(fullCell(), nctest::kInstance, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  nc_rpc* rpc = nc_rpc_get(nullptr, NC_WD_UNKNOWN, NC_PARAMTYPE_CONST);
  RoundTrips trips;
  for (auto _ : state) {
    if (!gClient.call(rpc)) {
      state.SkipWithError("get failed");
      break;
    }
  }
  nc_rpc_free(rpc);
  trips.report(state);
}
BENCHMARK(BM_ReadFullCellBackThroughNetconf)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same objects written directly through the datastore client (the fixture's own path:
// one atomic step).
void BM_ProvisionFullCellDirect(benchmark::State& state) {
  if (!agentUp(state)) return;
  RoundTrips trips;
  for (auto _ : state) {
    state.PauseTiming();
    clearRoots("direct", trips);
    state.ResumeTiming();
    std::string error;
    if (!dsfixture::storeObjects(fullCell(), "direct", &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  trips.report(state);
}
BENCHMARK(BM_ProvisionFullCellDirect)->UseRealTime()->Unit(benchmark::kMillisecond);

// A list of N entries (the acs list, stored directly) replaced by one new entry through one
// edit-config: the deletes of N entries and their memberships in one transaction.
void BM_ReplaceLongListByOne(benchmark::State& state) {
  if (!agentUp(state)) return;
  const int entries = static_cast<int>(state.range(0));
  static const std::string config = std::string("<enb-internal xmlns=\"") + kInternal +
                                    "\"><acs-list xmlns:nc=\"urn:ietf:params:xml:ns:netconf:base:1.0\" "
                                    "nc:operation=\"replace\"><acs><url>http://only/1</url></acs></acs-list></enb-internal>";
  RoundTrips trips;
  for (auto _ : state) {
    state.PauseTiming();
    std::uint64_t before = DistributedData::RedisClientImplementation::roundTrips();
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    char ns[37] = "nctest";
    (void)dd.deleteObject(*conn, ns, "/enb-internal/acs-list");
    bool stored = true;
    for (int from = 0; stored && from < entries; from += 2500) {
      std::vector<std::unique_ptr<GBL::KeyValueSet>> sets;
      std::vector<DistributedData::BatchStore> batch;
      for (int i = from; i < std::min(entries, from + 2500); ++i) {
        const std::string url = "http://acs.example/" + std::to_string(i);
        sets.push_back(std::make_unique<GBL::KeyValueSet>(1));
        (void)sets.back()->bindString("url", url.c_str());
        batch.push_back({"/enb-internal/acs-list/acs[url='" + url + "']", sets.back().get()});
      }
      stored = DistributedData::storeObjects(*conn, ns, batch, nullptr) == GBL::RESULT_SUCCESS;
    }
    (void)dd.releaseConnection(conn);
    trips.untimed += DistributedData::RedisClientImplementation::roundTrips() - before;
    if (!stored) {
      state.SkipWithError("the list could not be stored");
      return;
    }
    state.ResumeTiming();
    if (!edited(state, config, NC_RPC_EDIT_DFLTOP_MERGE)) return;
  }
  trips.report(state);
  state.counters["entries"] = entries;
}
BENCHMARK(BM_ReplaceLongListByOne)->Arg(5000)->Arg(10000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  removeWhatWasStarted();
  std::fflush(nullptr);  // _Exit flushes nothing
  std::_Exit(0);
}
