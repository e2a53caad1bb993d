// The rules around what a replace keeps, end to end with python3-ncclient and the datastore
// read back from redis-server: a delete or remove inside a replace takes the deleted records'
// state with them, a replace reads its own subtree only (not a sibling whose name extends its
// own), and the state a replace keeps is checked with the edit's stores before the first write.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "framework/common/GblBase.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::internal;
using nctest::objectExists;
using nctest::ok;
using nctest::redisCommand;
using nctest::snapshot;
using nctest::steps;
using nctest::stored;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

std::string cellPath(std::string const& id) { return "/enb/cu-cell-list/cell[local-cell-id='" + id + "']"; }

std::string scellOam(std::string const& id, std::string const& index) {
  return cellPath(id) + "/scell-configs/scell-config[index='" + index + "']/oam-state-management";
}

// Cell `id` with tracking area 1 and the secondary carriers `indexes`, each locked.
void storeCellWithCarriers(std::string const& id, std::vector<std::string> const& indexes) {
  std::string carriers;
  for (std::string const& index : indexes) {
    carriers += "<scell-config><index>" + index + "</index><oam-state-management><admin-state>locked</admin-state>"
                "</oam-state-management></scell-config>";
  }
  const std::string out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>" + id +
                                                     "</local-cell-id><tracking-area-code>1</tracking-area-code>"
                                                     "<scell-configs>" + carriers + "</scell-configs></cell></cu-cell-list>"))}));
  ASSERT_TRUE(ok(out)) << out;
}

// The state a carrier's cell writes (as cellcore does, through the datastore client's update).
void writeCarrierState(std::string const& oam) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  ASSERT_NE(conn, nullptr);
  char ns[37] = "nctest";
  GBL::KeyValueSet state(1);
  ASSERT_EQ(state.bindString("op-state", "enabled"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(state.bindString("rf-tx-status", "on-air"), GBL::RESULT_SUCCESS);
  EXPECT_EQ(dd.updateObject(*conn, ns, oam.c_str(), state), GBL::RESULT_SUCCESS);
  (void)dd.releaseConnection(conn);
}

std::uint32_t poolCount() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

// Waits (bounded, generous) until the pool holds `count` blocks again: what the agent's edit
// took is given back by the time its answer is read, what another thread of the process holds
// a moment longer.
bool poolBackTo(std::uint32_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (poolCount() != count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return poolCount() == count;
}

// How often `line` stands in the agent's log.
int logged(std::string const& line) {
  const std::string log = nctest::agentLog();
  int n = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// The NETCONF module refusing every edit-config request (as when its channel is not served).
class RefusingEdits : public NetConf::NetConfProd {
 public:
  GBL::CmnResult sendRPCEditConfig(GBL::ChannelId_e, std::uint64_t&, NetConf::_NC_EditConfig_Request const&) override {
    return GBL::RESULT_FAILURE;
  }
};

// The NETCONF module taking every edit-config request (and its tree) and never answering.
class SilentEdits : public NetConf::NetConfProd {
 public:
  GBL::CmnResult sendRPCEditConfig(GBL::ChannelId_e, std::uint64_t&, NetConf::_NC_EditConfig_Request const& request) override {
    NetConf::NetConfNode::destroyNode(request.tree);
    return GBL::RESULT_SUCCESS;
  }
};

void removeCell(std::string const& id) {
  const std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>" + id +
                                                     "</local-cell-id></cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
}

}  // namespace

// A replace keeps the state of the records it takes; a delete or remove inside it takes its
// records whole, their state with them (the carrier it deletes is gone, not left holding the
// state its cell wrote), while a carrier the replace takes without naming keeps its state. The
// delete is judged by what is stored (the replace above it has taken it from the edit's
// result already): stored, it is no data-missing.
TEST(MgmtAgentEditRules, ADeleteOrRemoveInsideAReplaceTakesTheDeletedRecordsState) {
  for (const char* op : {"delete", "remove"}) {
    SCOPED_TRACE(op);
    const std::string id = op[0] == 'd' ? "63" : "64";
    storeCellWithCarriers(id, {"5", "6"});
    writeCarrierState(scellOam(id, "5"));
    writeCarrierState(scellOam(id, "6"));
    const std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>" + id +
                                                       "</local-cell-id><tracking-area-code>2</tracking-area-code>"
                                                       "<scell-configs><scell-config nc:operation=\\\"" + op +
                                                       "\\\"><index>5</index></scell-config></scell-configs></cell>"
                                                       "</cu-cell-list>"))}));
    EXPECT_TRUE(ok(out)) << out;
    EXPECT_EQ(stored(cellPath(id).c_str(), "tracking-area-code"), "2") << out;
    EXPECT_FALSE(objectExists(scellOam(id, "5").c_str())) << out;
    EXPECT_FALSE(objectExists((cellPath(id) + "/scell-configs/scell-config[index='5']").c_str())) << out;
    EXPECT_EQ(stored(scellOam(id, "6").c_str(), "op-state"), "enabled") << out;
    EXPECT_EQ(stored(scellOam(id, "6").c_str(), "rf-tx-status"), "on-air") << out;
    EXPECT_EQ(stored(scellOam(id, "6").c_str(), "admin-state"), "") << "configuration goes with the replace";
    removeCell(id);
  }
}

// A replace must read the records of its subtree (it keeps their state fields, drops the rest):
// one it cannot read refuses it. A sibling whose name extends the replaced one's
// (config-handover-permanent beside config-handover) is no part of that subtree: unreadable,
// it refuses its own replace, never its sibling's.
TEST(MgmtAgentEditRules, AReplaceReadsItsOwnSubtreeNotASiblingWhoseNameExtendsIt) {
  const std::string handover = "/enb-internal/ue-measurements/config-handover";
  const std::string permanent = handover + "-permanent";
  std::string out = client(steps({editStep(internal("<ue-measurements><config-handover><dl-bandwidth>6</dl-bandwidth>"
                                                    "</config-handover><config-handover-permanent><max-report-cells>4"
                                                    "</max-report-cells></config-handover-permanent></ue-measurements>"))}));
  ASSERT_TRUE(ok(out)) << out;
  const std::string entity = redisCommand({"HGET", std::string(nctest::kInstance) + "::" + permanent, permanent});
  ASSERT_FALSE(entity.empty());
  ASSERT_EQ(redisCommand({"HSET", entity, "max-report-cells", std::string("4\0", 2)}), "");
  // The replace beside a merge of the sibling, which need not read it.
  out = client(steps({editStep(internal("<ue-measurements><config-handover nc:operation=\\\"replace\\\"><neigh-cell-config>no-mbsfn-subrames"
                                        "</neigh-cell-config></config-handover><config-handover-permanent><a3-offset>3"
                                        "</a3-offset></config-handover-permanent></ue-measurements>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(redisCommand({"HGET", entity, "a3-offset"}), "3") << out;
  EXPECT_EQ(stored(handover.c_str(), "neigh-cell-config"), "no-mbsfn-subrames") << out;
  EXPECT_EQ(stored(handover.c_str(), "dl-bandwidth"), "") << out;
  EXPECT_EQ(redisCommand({"HGET", entity, "max-report-cells"}), std::string("4\0", 2)) << out;
  const auto before = snapshot();
  out = client(steps({editStep(internal("<ue-measurements><config-handover-permanent nc:operation=\\\"replace\\\"><a3-offset>3"
                                        "</a3-offset></config-handover-permanent></ue-measurements>"))}));
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("cannot read " + permanent + "\""), std::string::npos) << out;
  EXPECT_TRUE(snapshot() == before) << out;
  out = client(steps({editStep(internal("<ue-measurements nc:operation=\\\"remove\\\"/>"))}));
  EXPECT_TRUE(ok(out)) << out;
}

// The state a replace keeps of a record its read did not see (another program created it
// meanwhile) is written after the deletes and stores: it is checked with the stores before
// the first write. Where it cannot be written (the record it would be made again as holds
// another Redis type) the edit is refused whole and nothing is written, never answered after
// half of it.
TEST(MgmtAgentEditRules, KeptStateThatCannotBeWrittenRefusesTheEditBeforeAnyWrite) {
  const std::string id = "65";
  storeCellWithCarriers(id, {"5"});
  writeCarrierState(scellOam(id, "5"));
  // The carrier unseen by the edit's read (its entry left out of the list the read goes by,
  // its parent's child list, which the deletes walk, still naming it).
  const std::string listKey = std::string(nctest::kInstance) + "::" + cellPath(id) + "/scell-configs/scell-config::LIST";
  const std::string item = redisCommand({"LRANGE", listKey, "0", "-1"});
  ASSERT_FALSE(item.empty());
  (void)redisCommand({"DEL", listKey});
  // The records the kept state would be made again as: the next entity numbers, each held by
  // a list here.
  const std::string counter = redisCommand({"GET", "__ENTITIES"});
  ASSERT_FALSE(counter.empty());
  const long next = std::stol(counter) + 1;
  std::vector<std::string> planted;
  for (long n = next; n < next + 40; ++n) {
    planted.push_back(std::string(nctest::kInstance) + "::oam-state-management##" + std::to_string(n));
    ASSERT_EQ(redisCommand({"TYPE", planted.back()}), "none") << planted.back();
    (void)redisCommand({"RPUSH", planted.back(), "another program's"});
  }
  const auto before = snapshot();
  const std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>" + id +
                                                     "</local-cell-id><tracking-area-code>2</tracking-area-code></cell>"
                                                     "</cu-cell-list>"))}));
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("nothing was written"), std::string::npos) << out;
  EXPECT_TRUE(snapshot() == before) << out;
  EXPECT_EQ(stored(cellPath(id).c_str(), "tracking-area-code"), "1") << out;
  EXPECT_EQ(stored(scellOam(id, "5").c_str(), "op-state"), "enabled") << out;
  for (std::string const& key : planted) (void)redisCommand({"DEL", key});
  // The list as it was, for the remove that ends the test.
  for (std::size_t from = 0; from < item.size();) {
    std::size_t end = item.find('\n', from);
    (void)redisCommand({"RPUSH", listKey, item.substr(from, end - from)});
    from = end == std::string::npos ? item.size() : end + 1;
  }
  removeCell(id);
  EXPECT_FALSE(objectExists(cellPath(id).c_str()));
}

// An edit-config the agent cannot carry out as asked is refused with the error tag a station
// goes by, and edits nothing: no target, no config, an operation on config itself, two configs.
// (A candidate target or a url the library refuses itself: neither feature is announced.) The
// parameter is named as the bad element, never as an error-path, which names data nodes.
TEST(MgmtAgentEditRules, AnEditConfigItCannotCarryOutAsAskedIsRefusedByItsTag) {
  const std::string timers = internal("<timers><guard-timeout-rel>31</guard-timeout-rel></timers>");
  const std::string config = "<config>" + timers + "</config>";
  struct Case {
    const char* what;
    std::string parameters;
    const char* tag;
    const char* error;  // the reply's message
    const char* line;   // the agent's warning ("" when none is looked for)
  } const cases[] = {
      {"no target", config, "missing-element", "edit-config without a target datastore", ""},
      {"no config", "<target><running/></target>", "missing-element", "edit-config without config", ""},
      {"an operation on config itself",
       "<target><running/></target><config xmlns:nc=\\\"urn:ietf:params:xml:ns:netconf:base:1.0\\\" nc:operation=\\\"replace\\\">" +
           timers + "</config>",
       "bad-attribute", "an operation attribute on config itself names no configuration node", ""},
      {"two configs", "<target><running/></target>" + config + config, "bad-element", "more than one config given",
       "More than 1 config node is found"},
      {"two targets", "<target><running/></target><target><running/></target>" + config, "bad-element",
       "more than one target given", "Could not parse target from request"},
      {"two default operations",
       "<target><running/></target><default-operation>merge</default-operation><default-operation>merge"
       "</default-operation>" + config,
       "bad-element", "more than one default-operation given", "Could not parse default-operation parameter"},
  };
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-rel>30</guard-timeout-rel></timers>"))}))));
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    const int linesBefore = c.line[0] != '\0' ? logged(c.line) : 0;
    const std::string out = client(steps({R"({"op":"dispatch","rpc":"<edit-config xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)" +
                                          c.parameters + "</edit-config>\"}"}));
    EXPECT_NE(out.find("\"ok\": false"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\"tag\": \"") + c.tag + "\""), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\"error\": \"") + c.error + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"path\": \"\""), std::string::npos) << out << ": a parameter is no data node, no error-path";
    if (c.line[0] != '\0') {
      EXPECT_EQ(logged(c.line), linesBefore + 1) << c.line;
    }
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "30");
  }
}

// Each edit-config is logged as received, and gives back what it took: its request tree, sent to
// the module, and the module's answer, once the answer is taken.
TEST(MgmtAgentEditRules, AnEditConfigIsLoggedAndGivesBackItsRequestAndAnswer) {
  const std::string edit = steps({editStep(internal("<timers><guard-timeout-rel>41</guard-timeout-rel></timers>"))});
  ASSERT_TRUE(ok(client(edit)));
  const std::uint32_t before = poolCount();
  const int received = logged("Received Netconf EditConfig RPC");
  for (const char* value : {"42", "43", "44"}) {
    const std::string out =
        client(steps({editStep(internal(std::string("<timers><guard-timeout-rel>") + value + "</guard-timeout-rel></timers>"))}));
    EXPECT_TRUE(ok(out)) << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), value);
  }
  EXPECT_EQ(logged("Received Netconf EditConfig RPC"), received + 3);
  EXPECT_TRUE(poolBackTo(before)) << poolCount() << " blocks, " << before << " before the edits";
}

// An edit the module cannot be sent is refused operation-failed ("failed to send request"), logged,
// nothing stored, and its request tree given back.
TEST(MgmtAgentEditRules, AnEditTheModuleCannotBeSentIsRefusedAndGivesItsTreeBack) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-rel>51</guard-timeout-rel></timers>"))}))));
  const std::uint32_t before = poolCount();
  const int refused = logged("Failed to send RPC 'edit-config' to handling service");
  std::string out;
  {
    RefusingEdits refusing;
    GBL::ScopedOverride module(NetConf::NetConfInterface::get(), refusing);
    out = client(steps({editStep(internal("<timers><guard-timeout-rel>52</guard-timeout-rel></timers>"))}));
  }
  EXPECT_NE(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_NE(out.find("\"tag\": \"operation-failed\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"error\": \"failed to send request\""), std::string::npos) << out;
  EXPECT_EQ(logged("Failed to send RPC 'edit-config' to handling service"), refused + 1);
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "51");
  EXPECT_TRUE(poolBackTo(before)) << poolCount() << " blocks, " << before << " before the edit";
}

// An edit whose answer does not come within the wait is refused operation-failed ("rpc timeout")
// and logged, nothing stored.
TEST(MgmtAgentEditRules, AnEditWhoseAnswerDoesNotComeInTimeIsRefusedAndLogged) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-rel>61</guard-timeout-rel></timers>"))}))));
  const int late = logged("No response came back within the given timeout");
  std::string out;
  {
    SilentEdits silent;
    GBL::ScopedOverride module(NetConf::NetConfInterface::get(), silent);
    NetConf::setResponseWaitForTest(200000);
    out = client(steps({editStep(internal("<timers><guard-timeout-rel>62</guard-timeout-rel></timers>"))}));
    NetConf::setResponseWaitForTest(10000000);
  }
  EXPECT_NE(out.find("\"tag\": \"operation-failed\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"error\": \"rpc timeout\""), std::string::npos) << out;
  EXPECT_EQ(logged("No response came back within the given timeout"), late + 1);
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "61");
}
