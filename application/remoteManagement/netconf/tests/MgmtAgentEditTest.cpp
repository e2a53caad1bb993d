// mgmtagent edit-config operations a management station relies on, end to end with
// python3-ncclient and the datastore read back from redis-server: a remove of something
// present removes it with its whole subtree, a config with two top-level elements is one edit,
// and a leaf's own "create" never overwrites a stored value.


#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/distributeddata/RedisClient.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::internal;
using nctest::objectExists;
using nctest::ok;
using nctest::steps;
using nctest::redisCommand;
using nctest::snapshot;
using nctest::stored;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

// Stores cell `id` with tracking area 7 and a cell-access child (32 UEs); the child's path.
std::string storeCellWithAccess(const std::string& id) {
  EXPECT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>" + id + "</local-cell-id>"
                                            "<tracking-area-code>7</tracking-area-code><cell-access><max-ues-served>32"
                                            "</max-ues-served></cell-access></cell></cu-cell-list>"))}))));
  const std::string access = "/enb/cu-cell-list/cell[local-cell-id='" + id + "']/cell-access";
  EXPECT_EQ(stored(access.c_str(), "max-ues-served"), "32");
  return access;
}

TEST(MgmtAgentEdit, ARemoveOfAStoredContainerOrListEntryRemovesIt) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-con>111</guard-timeout-con></timers>"))}))));
  ASSERT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "111");
  std::string out = client(steps({editStep(internal("<timers nc:operation=\\\"remove\\\"/>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists("/enb-internal/timers")) << out;

  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='41']";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>41</local-cell-id>"
                                            "<tracking-area-code>7</tracking-area-code></cell></cu-cell-list>"))}))));
  ASSERT_EQ(stored(cell.c_str(), "tracking-area-code"), "7");
  out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>41</local-cell-id>"
                                   "</cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists(cell.c_str())) << out;
}

// A removed subtree is deleted once, from its top: the datastore's notice names the removed
// entry alone, not also each stored object below it.
TEST(MgmtAgentEdit, ARemovedSubtreeIsDeletedOnceFromItsTop) {
  storeCellWithAccess("45");
  const std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>45"
                                               "</local-cell-id></cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  const std::string log = nctest::agentLog().substr(logAt);
  std::vector<std::string> deleted;
  for (std::size_t at = log.find("Successfully deleted object"); at != std::string::npos;
       at = log.find("Successfully deleted object", at + 1)) {
    deleted.push_back(log.substr(log.find(" for path ", at) + 10, log.find('\n', at) - log.find(" for path ", at) - 10));
  }
  EXPECT_EQ(deleted, std::vector<std::string>{"/enb/cu-cell-list/cell[local-cell-id='45']"}) << log;
}

// A remove takes the whole stored subtree; a replace takes the stored children it does not
// name.
TEST(MgmtAgentEdit, RemoveAndReplaceTakeTheStoredChildrenTheyDoNotKeep) {
  struct Case {
    const char* what;
    const char* id;
    const char* edit;        // the cell element's operation and its children
    const char* trackingArea;  // stored afterwards ("" when the cell is gone)
  } cases[] = {
      {"a remove", "44", "<cell nc:operation=\\\"remove\\\"><local-cell-id>44</local-cell-id></cell>", ""},
      {"a replace naming no child", "46",
       "<cell nc:operation=\\\"replace\\\"><local-cell-id>46</local-cell-id><tracking-area-code>8</tracking-area-code>"
       "</cell>",
       "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cell = std::string("/enb/cu-cell-list/cell[local-cell-id='") + c.id + "']";
    const std::string access = storeCellWithAccess(c.id);
    std::string out = client(steps({editStep(enb(std::string("<cu-cell-list>") + c.edit + "</cu-cell-list>"))}));
    EXPECT_TRUE(ok(out)) << out;
    EXPECT_FALSE(objectExists(access.c_str())) << out;
    EXPECT_EQ(objectExists(cell.c_str()), *c.trackingArea != '\0') << out;
    EXPECT_EQ(stored(cell.c_str(), "tracking-area-code"), c.trackingArea) << out;
  }
}

// A remove and a replace in one edit act on their own containers only, never on a sibling
// whose name merely begins with theirs (config-handover beside config-handover-permanent):
// the replaced sibling loses the leaf it does not name, a merged one keeps its stored leaves.
TEST(MgmtAgentEdit, RemoveAndReplaceOfSiblingsWhoseNamesExtendEachOtherActApart) {
  const char* handover = "/enb-internal/ue-measurements/config-handover";
  const char* permanent = "/enb-internal/ue-measurements/config-handover-permanent";
  ASSERT_TRUE(ok(client(steps({editStep(internal("<ue-measurements><config-handover><dl-bandwidth>6</dl-bandwidth>"
                                                 "</config-handover><config-handover-permanent><max-report-cells>4"
                                                 "</max-report-cells></config-handover-permanent></ue-measurements>"))}))));
  ASSERT_TRUE(objectExists(handover));
  std::string out = client(steps({editStep(internal("<ue-measurements><config-handover nc:operation=\\\"remove\\\"/>"
                                                    "<config-handover-permanent nc:operation=\\\"replace\\\"><a3-offset>2"
                                                    "</a3-offset></config-handover-permanent></ue-measurements>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists(handover)) << out;
  EXPECT_EQ(stored(permanent, "a3-offset"), "2") << out;
  EXPECT_EQ(stored(permanent, "max-report-cells"), "") << out;
  // A remove beside a merge of that sibling leaves the sibling's stored leaves.
  ASSERT_TRUE(ok(client(steps({editStep(internal("<ue-measurements><config-handover><dl-bandwidth>6</dl-bandwidth>"
                                                 "</config-handover></ue-measurements>"))}))));
  out = client(steps({editStep(internal("<ue-measurements><config-handover nc:operation=\\\"remove\\\"/>"
                                        "<config-handover-permanent><a3-report-on-leave>true</a3-report-on-leave>"
                                        "</config-handover-permanent></ue-measurements>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists(handover)) << out;
  EXPECT_EQ(stored(permanent, "a3-offset"), "2") << out;
  EXPECT_EQ(stored(permanent, "a3-report-on-leave"), "true") << out;
}

// A replace of a list entry also takes the stored list entries below it that it does not name,
// and keeps the one it names.
TEST(MgmtAgentEdit, AReplaceTakesTheStoredListEntriesItDoesNotName) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='50']";
  auto plmn = [&](const char* id) { return cell + "/served-plmn-list/served-plmn[plmn-id='" + id + "']"; };
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>50</local-cell-id><tracking-area-code>7"
                                            "</tracking-area-code><served-plmn-list><served-plmn><plmn-id>00101</plmn-id>"
                                            "<mme-set>a</mme-set></served-plmn><served-plmn><plmn-id>00102</plmn-id>"
                                            "<mme-set>b</mme-set></served-plmn></served-plmn-list></cell></cu-cell-list>"))}))));
  ASSERT_TRUE(objectExists(plmn("00102").c_str()));
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>50"
                                               "</local-cell-id><tracking-area-code>7</tracking-area-code><served-plmn-list>"
                                               "<served-plmn><plmn-id>00101</plmn-id><mme-set>a</mme-set></served-plmn>"
                                               "</served-plmn-list></cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(plmn("00101").c_str(), "mme-set"), "a") << out;
  EXPECT_FALSE(objectExists(plmn("00102").c_str())) << out;
}

// A container created without leaves exists afterwards.
TEST(MgmtAgentEdit, AContainerCreatedWithoutLeavesExists) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"remove\\\"/>"))}))));
  ASSERT_FALSE(objectExists("/enb-internal/timers"));
  std::string out = client(steps({editStep(internal("<timers nc:operation=\\\"create\\\"/>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_TRUE(objectExists("/enb-internal/timers")) << out;
}

// Under default-operation none, a container's own merge reaches its children (they take it
// on), and a leaf's own merge changes that leaf alone.
TEST(MgmtAgentEdit, UnderDefaultOperationNoneOnlyWhatCarriesAnOperationIsWritten) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='48']";
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"merge\\\"><local-cell-id>48"
                                               "</local-cell-id><tracking-area-code>9</tracking-area-code><cell-access>"
                                               "<max-ues-served>12</max-ues-served></cell-access></cell></cu-cell-list>"),
                                           "none")}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(cell.c_str(), "tracking-area-code"), "9") << out;
  EXPECT_EQ(stored((cell + "/cell-access").c_str(), "max-ues-served"), "12") << out;
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"replace\\\"><guard-timeout-con>151"
                                                 "</guard-timeout-con><guard-timeout-rel>12</guard-timeout-rel></timers>"))}))));
  out = client(steps({editStep(internal("<timers><guard-timeout-con nc:operation=\\\"merge\\\">152</guard-timeout-con>"
                                        "</timers>"),
                               "none")}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "152") << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "12") << out;
}

// Under default-operation none, data without a stored level is refused data-missing (RFC
// 6241 7.2), named by its path, and no parent is created: a cell that is not stored, a
// container that is not stored; a stored level takes the merge below it.
TEST(MgmtAgentEdit, UnderDefaultOperationNoneDataWithoutAStoredLevelIsDataMissing) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"remove\\\"/>"))}))));
  const std::string absentCell = "/enb/cu-cell-list/cell[local-cell-id='9']";
  ASSERT_FALSE(objectExists(absentCell.c_str()));
  struct Case {
    const char* what;
    std::string body;
    const char* missing;  // the error-path
    const char* absent;   // stays absent
  } const cases[] = {
      {"a merge of the state management of a cell that is not stored",
       enb("<cu-cell-list><cell><local-cell-id>9</local-cell-id><oam-state-management nc:operation=\\\"merge\\\">"
           "<admin-state>locked</admin-state></oam-state-management></cell></cu-cell-list>"),
       "\"path\": \"/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='9']\"", "/enb/cu-cell-list/cell[local-cell-id='9']"},
      {"a leaf's own merge into a container that is not stored",
       internal("<timers><guard-timeout-con nc:operation=\\\"merge\\\">5</guard-timeout-con></timers>"),
       "\"path\": \"/orvanta-enb-internal:enb-internal/timers\"", "/enb-internal/timers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = client(steps({editStep(c.body, "none")}));
    EXPECT_NE(out.find("\"tag\": \"data-missing\""), std::string::npos) << out;
    EXPECT_NE(out.find(c.missing), std::string::npos) << out;
    EXPECT_FALSE(objectExists(c.absent)) << out;
  }
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-rel>12</guard-timeout-rel></timers>"))}))));
  std::string out = client(steps({editStep(cases[1].body, "none")}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "5") << out;
}

// An operation attribute in no namespace is no NETCONF operation: it is refused
// unknown-attribute, naming its element, and nothing is stored (taken as content, a
// delete would have been a merge).
TEST(MgmtAgentEdit, AnOperationAttributeInNoNamespaceIsRefused) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-con>17</guard-timeout-con></timers>"))}))));
  for (const char* op : {"delete", "merge"}) {
    SCOPED_TRACE(op);
    std::string out = client(steps({editStep(internal(std::string("<timers operation=\\\"") + op +
                                                      "\\\"><guard-timeout-con>18</guard-timeout-con></timers>"))}));
    EXPECT_NE(out.find("\"tag\": \"unknown-attribute\""), std::string::npos) << out;
    EXPECT_NE(out.find("the attribute operation of <timers> is in no namespace"), std::string::npos) << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "17") << out;
  }
}

// A value the record that reads it cannot hold is refused invalid-value (the cell's read of
// the whole group would fail), the largest it holds is stored, and a3-offset takes its
// negative values.
TEST(MgmtAgentEdit, AValueTheCellsRecordCannotHoldIsRefused) {
  struct Case {
    const char* what;
    std::string body;
    const char* path;
    const char* leaf;
    const char* largest;
  } const cases[] = {
      {"guard-timeout-con, 8 bits", internal("<timers><guard-timeout-con>%</guard-timeout-con></timers>"),
       "/enb-internal/timers", "guard-timeout-con", "255"},
      {"ue-inactivity-time, 16 bits", enb("<user-inactivity><ue-inactivity-time>%</ue-inactivity-time></user-inactivity>"),
       "/enb/user-inactivity", "ue-inactivity-time", "65535"},
  };
  auto with = [](std::string body, const char* value) { return body.replace(body.find('%'), 1, value); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ok(client(steps({editStep(with(c.body, c.largest))}))));
    EXPECT_EQ(stored(c.path, c.leaf), c.largest);
    const std::string beyond = std::to_string(std::stoul(c.largest) + 1);
    std::string out = client(steps({editStep(with(c.body, beyond.c_str()))}));
    EXPECT_NE(out.find("\"tag\": \"invalid-value\""), std::string::npos) << out;
    EXPECT_EQ(stored(c.path, c.leaf), c.largest) << out;
  }
  std::string out = client(steps({editStep(internal("<ue-measurements><config-handover-permanent><a3-offset>-2"
                                                    "</a3-offset></config-handover-permanent></ue-measurements>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/ue-measurements/config-handover-permanent", "a3-offset"), "-2") << out;
}

// Edits refused whole, each with its reason, leaving the stored values as they were.
TEST(MgmtAgentEdit, RefusedEditsNameTheirReasonAndStoreNothing) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"replace\\\"><guard-timeout-con>161"
                                                 "</guard-timeout-con></timers>"))}))));
  struct Case {
    const char* what;
    std::string body;
    const char* defaultOp;
    const char* reason;
  } cases[] = {
      {"a leaf's own remove", internal("<timers><guard-timeout-con nc:operation=\\\"remove\\\"/><guard-timeout-rel>5"
                                       "</guard-timeout-rel></timers>"),
       "", "operation-not-supported"},
      {"a leaf's own create of a stored leaf under default-operation none",
       internal("<timers><guard-timeout-con nc:operation=\\\"create\\\">162</guard-timeout-con><guard-timeout-rel "
                "nc:operation=\\\"merge\\\">5</guard-timeout-rel></timers>"),
       "none", "data exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = client(steps({editStep(c.body, c.defaultOp)}));
    EXPECT_FALSE(ok(out)) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "161") << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "") << out;
  }
}

// A state leaf (config false) is not the client's to write: the edit is refused whole.
TEST(MgmtAgentEdit, AnEditOfAStateLeafIsRefused) {
  const std::string cbrs = "/enb/cu-cell-list/cell[local-cell-id='51']/cbrs";
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>51</local-cell-id><cbrs><enabled>true"
                                               "</enabled><send-installation-param>true</send-installation-param></cbrs>"
                                               "</cell></cu-cell-list>"))}));
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_EQ(stored(cbrs.c_str(), "send-installation-param"), "") << out;
  EXPECT_EQ(stored(cbrs.c_str(), "enabled"), "") << out;
}

// A replace keeps the state fields the system itself stores in the container (here the CBRS
// state flag, written as the system writes it), and takes the config leaves it does not name.
TEST(MgmtAgentEdit, AReplaceKeepsTheStateFieldsTheSystemStores) {
  const std::string cbrs = "/enb/cu-cell-list/cell[local-cell-id='52']/cbrs";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>52</local-cell-id><cbrs><enabled>true"
                                            "</enabled><indoor-deployment>true</indoor-deployment></cbrs></cell>"
                                            "</cu-cell-list>"))}))));
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet state(1);
  ASSERT_EQ(state.bindString("send-installation-param", "true"), GBL::RESULT_SUCCESS);
  EXPECT_EQ(DistributedData::storeObjects(*conn, ns, {{cbrs, &state}}, nullptr), GBL::RESULT_SUCCESS);
  (void)dd.releaseConnection(conn);
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>52</local-cell-id><cbrs "
                                               "nc:operation=\\\"replace\\\"><enabled>false</enabled></cbrs></cell>"
                                               "</cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(cbrs.c_str(), "enabled"), "false") << out;
  EXPECT_EQ(stored(cbrs.c_str(), "indoor-deployment"), "") << out;
  EXPECT_EQ(stored(cbrs.c_str(), "send-installation-param"), "true") << out;
  // A remove takes them with the rest.
  out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>52</local-cell-id><cbrs nc:operation=\\\"remove\\\"/>"
                                   "</cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists(cbrs.c_str())) << out;
}

// A replace that writes a stored record again (cell 1's oam-state-management without its
// admin-state loses a config field: the record is deleted and written whole) keeps the state
// fields another program writes into it meanwhile. A writer in a loop stores op-state and
// rf-tx-status through the datastore client's update (as cellcore writes them), four pairs in
// turn, and before each write reads back the pair it wrote last; a station replaces the
// record 40 times in one session, with and without admin-state in turn. Nothing it wrote is
// undone, and the record's config is the station's.
TEST(MgmtAgentEdit, AReplaceWritingARecordAgainKeepsTheStateWrittenMeanwhile) {
  const std::string oam = "/enb/cu-cell-list/cell[local-cell-id='1']/oam-state-management";
  auto replaceStep = [](bool withAdminState) {
    return editStep(enb(std::string("<cu-cell-list><cell><local-cell-id>1</local-cell-id><oam-state-management "
                                    "nc:operation=\\\"replace\\\">") +
                        (withAdminState ? "<admin-state>unlocked</admin-state>" : "") +
                        "</oam-state-management></cell></cu-cell-list>"));
  };
  ASSERT_TRUE(ok(client(steps({replaceStep(true)}))));
  const char* const opStates[] = {"enabled", "disabled"};
  const char* const txStates[] = {"on-air", "off-air"};
  std::atomic<bool> done{false};
  std::atomic<int> writes{0}, undone{0}, failed{0};
  std::thread writer([&] {
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    char ns[37] = "nctest";
    std::pair<std::string, std::string> last;
    for (int k = 0; !done.load(); ++k) {
      if (k > 0) {
        // The record as read now: without the pair written last (or without its fields), undone.
        GBL::KeyValueSet now(1);
        std::map<std::string, std::string> read;
        if (dd.getObject(*conn, ns, oam.c_str(), now) == GBL::RESULT_SUCCESS) {
          for (std::uint64_t i = 0; i < now.getSize(); ++i) read[now.getKey(i)] = now.getValue(i);
        }
        if (read["op-state"] != last.first || read["rf-tx-status"] != last.second) ++undone;
      }
      last = {opStates[k % 2], txStates[(k / 2) % 2]};
      GBL::KeyValueSet state(1);
      (void)state.bindString("op-state", last.first.c_str());
      (void)state.bindString("rf-tx-status", last.second.c_str());
      if (dd.updateObject(*conn, ns, oam.c_str(), state) != GBL::RESULT_SUCCESS) ++failed;
      ++writes;
    }
    (void)dd.releaseConnection(conn);
  });
  std::vector<std::string> replaces;
  for (int i = 0; i < 40; ++i) replaces.push_back(replaceStep(i % 2 == 1));
  const std::string out = client(steps(replaces));
  done = true;
  writer.join();
  std::size_t oks = 0;
  for (std::size_t at = out.find("\"ok\": true"); at != std::string::npos; at = out.find("\"ok\": true", at + 1)) ++oks;
  EXPECT_EQ(oks, 40u) << out;
  EXPECT_EQ(undone.load(), 0) << "of " << writes.load() << " state writes";
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(writes.load(), 40);
  EXPECT_EQ(stored(oam.c_str(), "admin-state"), "unlocked");
}

// A record inside a replaced subtree that the edit's read did not see, as one another
// program creates between the read and the commit (a cell's secondary carrier coming up
// writes its op-state and rf-tx-status), keeps its state: the commit writes back the state
// of every record its deletes take, read or not. The record is made unseen by the read
// deterministically: its entry is left out of its list, which the read goes by, while its
// parent's child list, which the commit's deletes walk, names it.
TEST(MgmtAgentEdit, AReplaceKeepsTheStateOfARecordItsReadDidNotSee) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='60']";
  const std::string entry = cell + "/scell-configs/scell-config[index='5']";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>60</local-cell-id><tracking-area-code>1"
                                            "</tracking-area-code><scell-configs><scell-config><index>5</index>"
                                            "<oam-state-management><admin-state>locked</admin-state></oam-state-management>"
                                            "</scell-config></scell-configs></cell></cu-cell-list>"))}))));
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet state(1);
  ASSERT_EQ(state.bindString("op-state", "enabled"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(state.bindString("rf-tx-status", "on-air"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dd.updateObject(*conn, ns, (entry + "/oam-state-management").c_str(), state), GBL::RESULT_SUCCESS);
  (void)dd.releaseConnection(conn);
  const std::string listKey = "nctest::" + cell + "/scell-configs/scell-config::LIST";
  const std::string item = redisCommand({"LRANGE", listKey, "0", "-1"});
  ASSERT_FALSE(item.empty());
  (void)redisCommand({"DEL", listKey});
  const std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>60"
                                                     "</local-cell-id><tracking-area-code>2</tracking-area-code></cell>"
                                                     "</cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(cell.c_str(), "tracking-area-code"), "2") << out;
  const std::string oam = entry + "/oam-state-management";
  EXPECT_EQ(stored(oam.c_str(), "op-state"), "enabled") << out;
  EXPECT_EQ(stored(oam.c_str(), "rf-tx-status"), "on-air") << out;
  EXPECT_EQ(stored(oam.c_str(), "admin-state"), "") << "configuration goes with the replace";
  EXPECT_NE(redisCommand({"LRANGE", listKey, "0", "-1"}).find(entry), std::string::npos);
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>60"
                                            "</local-cell-id></cell></cu-cell-list>"))}))));
}

// The size Redis answers for `key` (LLEN, HLEN), as text.
std::string sizeOf(const char* command, std::string const& key) {
  return redisCommand({"EVAL", "return tostring(redis.call(ARGV[1], KEYS[1]))", "1", key, command});
}

// Stores acs entries "http://acs.example/<from>" ... as another program would: directly, in
// batches, beside what the list holds.
void storeAcsEntries(int from, int count) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  for (int start = from; start < from + count; start += 2500) {
    std::vector<std::unique_ptr<GBL::KeyValueSet>> sets;
    std::vector<DistributedData::BatchStore> batch;
    for (int i = start; i < from + count && i < start + 2500; ++i) {
      const std::string url = "http://acs.example/" + std::to_string(i);
      sets.push_back(std::make_unique<GBL::KeyValueSet>(1));
      ASSERT_EQ(sets.back()->bindString("url", url.c_str()), GBL::RESULT_SUCCESS);
      batch.push_back({"/enb-internal/acs-list/acs[url='" + url + "']", sets.back().get()});
    }
    ASSERT_EQ(DistributedData::storeObjects(*conn, ns, batch, nullptr), GBL::RESULT_SUCCESS);
  }
  (void)dd.releaseConnection(conn);
}

// The acs entries of `urls` as the body of an edit of the acs list.
std::string acsEntries(std::vector<std::string> const& urls) {
  std::string body;
  for (std::string const& url : urls) body += "<acs><url>" + url + "</url></acs>";
  return body;
}

// A list holds at most its model's bound of entries (acs: 10, the room of the records that read
// it): an edit that would leave
// more is refused whole, nothing stored, at the edit that would pass it; the list at its
// bound is written back whole in one edit.
TEST(MgmtAgentEdit, AnEditThatWouldPassAListsBoundIsRefused) {
  const std::string listKey = "nctest::/enb-internal/acs-list/acs::LIST";
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
  storeAcsEntries(0, 9);
  std::string out = client(steps({editStep(internal("<acs-list>" + acsEntries({"http://new/1", "http://new/2"}) + "</acs-list>"))}));
  EXPECT_NE(out.find("too many elements: /enb-internal/acs-list/acs holds at most 10 entries, the edit would leave 11"),
            std::string::npos) << out;
  EXPECT_EQ(sizeOf("LLEN", listKey), "9") << out;
  out = client(steps({editStep(internal("<acs-list>" + acsEntries({"http://new/1"}) + "</acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  out = client(steps({editStep(internal("<acs-list>" + acsEntries({"http://new/2"}) + "</acs-list>"))}));
  EXPECT_NE(out.find("too many elements"), std::string::npos) << out;
  // An entry stored already is merged, whatever the count; one taken leaves room.
  out = client(steps({editStep(internal("<acs-list>" + acsEntries({"http://acs.example/5"}) + "</acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  out = client(steps({editStep(internal("<acs-list><acs nc:operation=\\\"delete\\\"><url>http://acs.example/5</url></acs>" +
                                        acsEntries({"http://new/2"}) + "</acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(sizeOf("LLEN", listKey), "10") << out;
  // The list at its bound, written back whole in one edit.
  std::vector<std::string> all;
  for (int i = 0; i < 10; ++i) all.push_back("http://back/" + std::to_string(i));
  out = client(steps({editStep(internal("<acs-list nc:operation=\\\"replace\\\">" + acsEntries(all) + "</acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  EXPECT_EQ(sizeOf("LLEN", listKey), "10") << out.substr(0, 2000);
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
}

// How many times Redis ran `command` since the last CONFIG RESETSTAT (commands of scripts
// included).
long long commandCalls(const char* command) {
  const std::string stats = redisCommand({"INFO", "commandstats"});
  const std::string mark = std::string("cmdstat_") + command + ":calls=";
  const std::size_t at = stats.find(mark);
  return at == std::string::npos ? 0 : std::stoll(stats.substr(at + mark.size()));
}

// The check for entries served alike reads the list once per edit, its entries' paths only:
// 5 keys holding U+FFFD added to a list of 5 entries (the list then at its bound of 10) read
// no entry's fields (before, one read of the whole list, fields and all, per such key: 25 and
// more in one script).
TEST(MgmtAgentEdit, TheServedKeyCheckReadsTheListOncePerEdit) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
  storeAcsEntries(0, 5);
  std::vector<std::string> urls;
  for (int i = 0; i < 5; ++i) urls.push_back("http://odd/" + std::to_string(i) + "\xEF\xBF\xBD");
  ASSERT_EQ(redisCommand({"CONFIG", "RESETSTAT"}), "OK");
  const std::string out = client(steps({editStep(internal("<acs-list>" + acsEntries(urls) + "</acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  EXPECT_EQ(sizeOf("LLEN", "nctest::/enb-internal/acs-list/acs::LIST"), "10");
  EXPECT_LT(commandCalls("hgetall"), 5) << out.substr(0, 2000);
  EXPECT_LE(commandCalls("lrange"), 2) << out.substr(0, 2000);
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
}

// A replace of a long list by one entry (20,000 acs entries stored, the list replaced by one
// new entry) is answered ok, and the datastore then holds that one entry alone: one path,
// one list item, one child of acs-list, one entity; the other entries' keys all gone.
TEST(MgmtAgentEdit, AReplaceOfALongListByOneEntryLeavesThatEntryAlone) {
  constexpr int kEntries = 20000;
  // What this checks is what the replace leaves, not how fast: a sanitized build on a busy
  // machine takes longer than the agent's 10 s for 20,000 deletes, so the agent waits longer.
  NetConf::setResponseWaitForTest(150000000);
  struct Restore {
    ~Restore() { NetConf::setResponseWaitForTest(10000000); }
  } restore;
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
  storeAcsEntries(0, kEntries);
  const std::string listKey = "nctest::/enb-internal/acs-list/acs::LIST";
  ASSERT_EQ(sizeOf("LLEN", listKey), std::to_string(kEntries));
  const std::string out = client(steps({editStep(internal("<acs-list nc:operation=\\\"replace\\\"><acs><url>http://only/1"
                                                          "</url></acs></acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  const std::string only = "/enb-internal/acs-list/acs[url='http://only/1']";
  EXPECT_EQ(stored(only.c_str(), "url"), "http://only/1");
  EXPECT_EQ(sizeOf("LLEN", listKey), "1");
  EXPECT_EQ(sizeOf("HLEN", "nctest::/enb-internal/acs-list/acs"), "1");
  const std::string parent = redisCommand({"HGET", "nctest::/enb-internal/acs-list", "/enb-internal/acs-list"});
  EXPECT_EQ(redisCommand({"LRANGE", parent + "::CHILDLIST", "0", "-1"}), only + "\n");
  EXPECT_EQ(redisCommand({"EVAL", "return tostring(#redis.call('KEYS', 'nctest::acs##*'))", "0"}), "1");
}

// Operations apply in their order within one edit: a remove then a create of the same entry
// gives the new entry, a create then a delete leaves none.
TEST(MgmtAgentEdit, OperationsOnOneEntryApplyInTheirOrder) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='53']";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>53</local-cell-id><tracking-area-code>7"
                                            "</tracking-area-code></cell></cu-cell-list>"))}))));
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>53"
                                               "</local-cell-id></cell><cell nc:operation=\\\"create\\\"><local-cell-id>53"
                                               "</local-cell-id><tracking-area-code>3</tracking-area-code></cell>"
                                               "</cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(cell.c_str(), "tracking-area-code"), "3") << out;
  out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"create\\\"><local-cell-id>54</local-cell-id>"
                                   "<tracking-area-code>4</tracking-area-code></cell><cell nc:operation=\\\"delete\\\">"
                                   "<local-cell-id>54</local-cell-id></cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists("/enb/cu-cell-list/cell[local-cell-id='54']")) << out;
}

// The mask get-config shows for a secret is refused only in a secret leaf: another string leaf
// may hold the same text.
TEST(MgmtAgentEdit, OnlyASecretLeafRefusesTheMask) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='49']";
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>49</local-cell-id>"
                                               "<emergency-area-id>********</emergency-area-id></cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(cell.c_str(), "emergency-area-id"), "********") << out;
  out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>49</local-cell-id><cbrs><sas-url>********"
                                   "</sas-url></cbrs></cell></cu-cell-list>"))}));
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("the mask of a secret cannot be written"), std::string::npos) << out;
}

// An edit of several roots (a whole configuration, as get-config serves it) is one edit:
// both applied, or, when a part of either is refused, neither, whichever comes first.
TEST(MgmtAgentEdit, AConfigOfSeveralTopLevelElementsIsOneEdit) {
  struct Case {
    const char* what;
    bool internalFirst;
    const char* guard;
    const char* cellId;
  } cases[] = {{"enb-internal first", true, "121", "42"}, {"enb first", false, "122", "43"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = internal(std::string("<timers><guard-timeout-con>") + c.guard + "</guard-timeout-con></timers>");
    const std::string b = enb(std::string("<cu-cell-list><cell><local-cell-id>") + c.cellId +
                              "</local-cell-id><tracking-area-code>9</tracking-area-code></cell></cu-cell-list>");
    // The cell created again: data-exists, and the timers of the same edit are not written.
    const std::string again = enb(std::string("<cu-cell-list><cell nc:operation=\\\"create\\\"><local-cell-id>") + c.cellId +
                                  "</local-cell-id></cell></cu-cell-list>");
    const std::string cell = std::string("/enb/cu-cell-list/cell[local-cell-id='") + c.cellId + "']";
    std::string out = client(steps({editStep(c.internalFirst ? a + b : b + a)}));
    EXPECT_TRUE(ok(out)) << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), c.guard) << out;
    EXPECT_EQ(stored(cell.c_str(), "tracking-area-code"), "9") << out;
    const std::string other = internal("<timers><guard-timeout-con>99</guard-timeout-con></timers>");
    out = client(steps({editStep(c.internalFirst ? other + again : again + other)}));
    EXPECT_FALSE(ok(out)) << out;
    EXPECT_NE(out.find("data-exists"), std::string::npos) << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), c.guard) << out;
  }
}

// A leaf's own "create" under a merged container: refused with data-exists when the leaf is
// stored, the stored value and the edit's other leaves untouched; accepted when it is not.
TEST(MgmtAgentEdit, ALeafCreateNeverOverwritesAStoredValue) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"replace\\\"><guard-timeout-con>131"
                                                 "</guard-timeout-con></timers>"))}))));
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con nc:operation=\\\"create\\\">132"
                                                    "</guard-timeout-con><guard-timeout-rel>12</guard-timeout-rel></timers>"))}));
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("data exists"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "131");
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "") << "the edit is refused whole";
  out = client(steps({editStep(internal("<timers><guard-timeout-rel nc:operation=\\\"create\\\">13</guard-timeout-rel></timers>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "13");
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "131");
}

// A single leaf-list entry is deleted by its value, its siblings kept; deleted again it is
// data-missing, removed again a no-op.
TEST(MgmtAgentEdit, ASingleLeafListEntryCanBeDeleted) {
  auto entry = [](const char* value) {
    return std::string("/enb/allowed-encryption-algorithm-list/allowed-encryption-algorithm[allowed-encryption-algorithm='") +
           value + "']";
  };
  auto edit = [](const char* operation) {
    std::string op = operation[0] ? std::string(" nc:operation=\\\"") + operation + "\\\"" : "";
    return client(steps({editStep(enb("<allowed-encryption-algorithm-list><allowed-encryption-algorithm" + op +
                                      ">algorithm-eea0</allowed-encryption-algorithm></allowed-encryption-algorithm-list>"))}));
  };
  ASSERT_TRUE(ok(client(steps({editStep(enb("<allowed-encryption-algorithm-list><allowed-encryption-algorithm>"
                                            "algorithm-128-eea2</allowed-encryption-algorithm></allowed-encryption-algorithm-list>"))}))));
  ASSERT_TRUE(ok(edit("")));
  ASSERT_TRUE(objectExists(entry("algorithm-eea0").c_str()));
  std::string out = edit("delete");
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists(entry("algorithm-eea0").c_str())) << out;
  EXPECT_TRUE(objectExists(entry("algorithm-128-eea2").c_str())) << out;
  out = edit("delete");
  EXPECT_NE(out.find("data-missing"), std::string::npos) << out;
  EXPECT_TRUE(ok(edit("remove")));
  EXPECT_TRUE(objectExists(entry("algorithm-128-eea2").c_str()));
}

// Redis refusing writes (memory over its limit, noeviction): a replace of a stored container
// that drops one of its leaves leaves the datastore exactly as it was (the object is not
// deleted either), and the reply says so.
TEST(MgmtAgentEdit, AnEditTheDatastoreRefusesLeavesItExactlyAsItWas) {
  const std::string access = storeCellWithAccess("2");
  // A second leaf, which the replace drops: the object is deleted and written again.
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>2</local-cell-id><cell-access>"
                                            "<cell-barred>not-barred</cell-barred></cell-access></cell></cu-cell-list>"))}))));
  const std::string replace = enb("<cu-cell-list><cell><local-cell-id>2</local-cell-id><cell-access "
                                  "nc:operation=\\\"replace\\\"><max-ues-served>16</max-ues-served></cell-access></cell>"
                                  "</cu-cell-list>");
  const auto before = snapshot();
  ASSERT_EQ(redisCommand({"CONFIG", "SET", "maxmemory-policy", "noeviction"}), "OK");
  ASSERT_EQ(redisCommand({"CONFIG", "SET", "maxmemory", "1"}), "OK");
  std::string out = client(steps({editStep(replace)}));
  ASSERT_EQ(redisCommand({"CONFIG", "SET", "maxmemory", "0"}), "OK");
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("nothing was written"), std::string::npos) << out;
  EXPECT_EQ(snapshot(), before) << out;
  out = client(steps({editStep(replace)}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(access.c_str(), "max-ues-served"), "16") << out;
  EXPECT_EQ(stored(access.c_str(), "cell-barred"), "") << out;
}

// The agent's link to Redis lost while its edit's transaction is queued (writes paused, so
// the edit waits there; its reads are not paused): nothing of the edit is stored, the reply
// says nothing was written, and the next edit goes through a new link.
TEST(MgmtAgentEdit, AnEditWhoseDatastoreLinkIsLostMidWayStoresNothing) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-con>171</guard-timeout-con></timers>"
                                                 "<limits><max-ues-product>8</max-ues-product></limits>"))}))));
  const std::string replace = "<enb-internal xmlns=\\\"http://www.orvanta.com/ns/yang/orvanta-enb-internal\\\" nc:operation=\\\"replace\\\">"
                              "<timers><guard-timeout-con>172</guard-timeout-con></timers></enb-internal>";
  const auto before = snapshot();
  ASSERT_EQ(redisCommand({"CLIENT", "PAUSE", "120000", "WRITE"}), "OK");
  std::string out;
  std::thread edit([&] { out = client(steps({editStep(replace)})); });
  // The agent's connection inside a transaction ('x') and blocked ('b') at its queued script.
  std::string waiting;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       waiting.empty() && std::chrono::steady_clock::now() < deadline;) {
    const std::string list = redisCommand({"CLIENT", "LIST"});
    for (std::size_t at = 0, end; waiting.empty() && (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = list.substr(at, end - at);
      const std::size_t flags = line.find(" flags=");
      const std::string f = flags == std::string::npos ? "" : line.substr(flags + 7, line.find(' ', flags + 1) - flags - 7);
      if (f.find('x') != std::string::npos && f.find('b') != std::string::npos) waiting = line.substr(3, line.find(' ') - 3);
    }
    if (waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling, not a wait for time
  }
  if (!waiting.empty()) (void)redisCommand({"CLIENT", "KILL", "ID", waiting});
  (void)redisCommand({"CLIENT", "UNPAUSE"});
  edit.join();
  ASSERT_FALSE(waiting.empty()) << "the edit never waited inside a transaction: " << out;
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("nothing was written"), std::string::npos) << out;
  EXPECT_EQ(snapshot(), before) << out;
  out = client(steps({editStep(internal("<timers><guard-timeout-con>173</guard-timeout-con></timers>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "173") << out;
}

// A remove or a replace whose stored subtree cannot be read whole (a list below holding an
// item of another form than "<entity>@XPATH=<path>") is refused, naming that list, and
// nothing is written: the edit cannot know what it would take.
TEST(MgmtAgentEdit, AnEditWhoseStoredSubtreeCannotBeReadIsRefused) {
  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='56']";
  const std::string plmns = cell + "/served-plmn-list/served-plmn";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>56</local-cell-id><tracking-area-code>7"
                                            "</tracking-area-code><served-plmn-list><served-plmn><plmn-id>00101</plmn-id>"
                                            "<mme-set>a</mme-set></served-plmn></served-plmn-list></cell></cu-cell-list>"))}))));
  const std::string list = "nctest::" + plmns + "::LIST";
  ASSERT_NE(redisCommand({"LRANGE", list, "0", "-1"}).find("@XPATH="), std::string::npos) << list;
  (void)redisCommand({"RPUSH", list, "no-marker"});
  const auto before = snapshot();
  for (const char* op : {"remove", "replace"}) {
    SCOPED_TRACE(op);
    std::string out = client(steps({editStep(enb(std::string("<cu-cell-list><cell nc:operation=\\\"") + op +
                                                 "\\\"><local-cell-id>56</local-cell-id></cell></cu-cell-list>"))}));
    EXPECT_FALSE(ok(out)) << out;
    EXPECT_NE(out.find("cannot read " + plmns + "\""), std::string::npos) << out;
    EXPECT_EQ(snapshot(), before) << out;
  }
  (void)redisCommand({"LREM", list, "0", "no-marker"});
  EXPECT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>56"
                                            "</local-cell-id></cell></cu-cell-list>"))}))));
  EXPECT_FALSE(objectExists(cell.c_str()));
}

// An edit whose read Redis refuses (the path key of its object holding another type) is
// answered with Redis's own reason and that object's path, and nothing is written.
TEST(MgmtAgentEdit, AnEditWhoseReadRedisRefusesGivesRedisReason) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-con>211</guard-timeout-con></timers>"))}))));
  const std::string pathKey = "nctest::/enb-internal/timers";
  ASSERT_EQ(redisCommand({"RENAME", pathKey, pathKey + ".kept"}), "OK");
  ASSERT_EQ(redisCommand({"SET", pathKey, "x"}), "OK");
  const auto before = snapshot();
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con>212</guard-timeout-con></timers>"))}));
  EXPECT_EQ(snapshot(), before) << out;
  (void)redisCommand({"DEL", pathKey});
  ASSERT_EQ(redisCommand({"RENAME", pathKey + ".kept", pathKey}), "OK");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Redis names the read's script by its digest and the line that failed.
  const std::regex answer(R"(\[\{"ok": false, "error": "cannot read the datastore: WRONGTYPE Operation against a key )"
                          R"(holding the wrong kind of value script: [0-9a-f]{40}, on @user_script:[0-9]+\.", )"
                          R"("tag": "operation-failed", "path": "/orvanta-enb-internal:enb-internal/timers"\}\])");
  EXPECT_TRUE(std::regex_match(out, answer)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "211") << out;
}

// A commit the datastore refuses names the object it refuses, not merely the first it was
// given (the stored objects go in path order: limits, then timers): a store or a delete whose
// check meets a key of another type (here timers' child list), or the whole transaction
// refused before it ran (Redis out of memory) with Redis's reason and the first object, or
// refused at its start (MULTI taken from the agent's user). Each is answered that nothing
// was written.
TEST(MgmtAgentEdit, ARefusedCommitNamesTheObjectRefused) {
  struct Case {
    const char* what;
    bool spoiled;  // timers' child list a string
    std::vector<std::string> before, after;  // to Redis, around the edit
    const char* edit;
    const char* named;  // ends the datastore's reason in the answer
  } cases[] = {
      {"a store refused", true, {}, {}, "<limits><max-ues-product>3</max-ues-product></limits><timers><guard-timeout-con>193"
       "</guard-timeout-con></timers>", "Could not store entity (Internal Error) : /enb-internal/timers; nothing was written"},
      {"a delete refused", true, {}, {}, "<limits nc:operation=\\\"remove\\\"/><timers nc:operation=\\\"remove\\\"/>",
       "Could not store entity (Internal Error) : /enb-internal/timers; nothing was written"},
      {"the transaction refused before it ran", false, {"CONFIG", "SET", "maxmemory", "1"}, {"CONFIG", "SET", "maxmemory", "0"},
       "<limits><max-ues-product>3</max-ues-product></limits><timers><guard-timeout-con>193</guard-timeout-con></timers>",
       "Transaction refused, nothing written : /enb-internal/limits (OOM command not allowed when used memory > "
       "'maxmemory'.); nothing was written"},
      {"the transaction refused at its start", false, {"ACL", "SETUSER", "default", "-multi"},
       {"ACL", "SETUSER", "default", "+multi"},
       "<limits><max-ues-product>3</max-ues-product></limits><timers><guard-timeout-con>193</guard-timeout-con></timers>",
       "Could not begin the transaction : /enb-internal/limits; nothing was written"},
  };
  ASSERT_EQ(redisCommand({"CONFIG", "SET", "maxmemory-policy", "noeviction"}), "OK");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ok(client(steps({editStep(internal("<limits><max-ues-product>2</max-ues-product></limits><timers>"
                                                   "<guard-timeout-con>192</guard-timeout-con></timers>"))}))));
    const std::string childList = redisCommand({"HGET", "nctest::/enb-internal/timers", "/enb-internal/timers"}) + "::CHILDLIST";
    if (c.spoiled) {
      ASSERT_EQ(redisCommand({"SET", childList, "x"}), "OK");
    }
    const auto before = snapshot();
    if (!c.before.empty()) {
      ASSERT_EQ(redisCommand(c.before), "OK");
    }
    const std::size_t logAt = nctest::agentLog().size();
    const std::string out = client(steps({editStep(internal(c.edit))}));
    EXPECT_EQ(nctest::agentLog().find("An edit may be stored", logAt), std::string::npos) << "written nowhere";
    if (!c.after.empty()) {
      ASSERT_EQ(redisCommand(c.after), "OK");
    }
    EXPECT_EQ(snapshot(), before) << out;
    (void)redisCommand({"DEL", childList});
    EXPECT_NE(out.find(std::string(c.named) + "\""), std::string::npos) << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "192") << out;
  }
}

// The error-message of a client's one-step answer ("(none)" without one).
std::string errorMessage(std::string const& out) {
  const std::size_t from = out.find("\"error\": \"");
  const std::size_t to = out.find("\", \"tag\"");
  return from == std::string::npos || to == std::string::npos ? "(none)" : out.substr(from + 10, to - from - 10);
}

// The error-path of a client's one-step answer ("(none)" without one).
std::string errorPath(std::string const& out) {
  const std::size_t from = out.find("\"path\": \"");
  const std::size_t to = from == std::string::npos ? std::string::npos : out.find('"', from + 9);
  return to == std::string::npos ? "(none)" : out.substr(from + 9, to - from - 9);
}

// A refused edit's error-path names the operation it is about, as the request names it: of
// two siblings whose names share a text prefix (config-handover, config-handover-permanent)
// the one refused, whichever it is, and of a container and its descendant edited in one
// request the innermost holding the refused record (here config-handover-permanent's record
// kept under a key of another type, which no edit can read).
TEST(MgmtAgentEdit, AnErrorPathNamesTheOperationItIsAbout) {
  const std::string measurements = "/orvanta-enb-internal:enb-internal/ue-measurements";
  const char* const permanent = "/enb-internal/ue-measurements/config-handover-permanent";
  struct Case {
    const char* what;
    const char* setup;  // stored first (after both siblings are removed)
    bool spoiled;       // config-handover-permanent's record then made a string
    const char* edit;   // inside ue-measurements
    const char* tag;
    const char* path;   // after the ue-measurements step
  } const cases[] = {
      {"the shorter sibling deleted, absent, beside a merge of the longer", "", false,
       "<config-handover nc:operation=\\\"delete\\\"/><config-handover-permanent><a3-offset>2</a3-offset>"
       "</config-handover-permanent>",
       "data-missing", "/config-handover"},
      {"the longer sibling created, present, beside a merge of the shorter",
       "<config-handover-permanent><a3-offset>1</a3-offset></config-handover-permanent>", false,
       "<config-handover><dl-bandwidth>6</dl-bandwidth></config-handover><config-handover-permanent "
       "nc:operation=\\\"create\\\"><a3-offset>2</a3-offset></config-handover-permanent>",
       "data-exists", "/config-handover-permanent"},
      {"the longer sibling unreadable beside a merge of the shorter",
       "<config-handover><dl-bandwidth>6</dl-bandwidth></config-handover><config-handover-permanent><a3-offset>1"
       "</a3-offset></config-handover-permanent>", true,
       "<config-handover><dl-bandwidth>15</dl-bandwidth></config-handover><config-handover-permanent "
       "nc:operation=\\\"replace\\\"><a3-offset>2</a3-offset></config-handover-permanent>",
       "operation-failed", "/config-handover-permanent"},
      {"a container replaced and its unreadable descendant merged in one request",
       "<config-handover-permanent><a3-offset>1</a3-offset></config-handover-permanent>", true,
       "<config-handover-permanent nc:operation=\\\"merge\\\"><a3-offset>2</a3-offset></config-handover-permanent>",
       "operation-failed", "/config-handover-permanent"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ok(client(steps({editStep(internal("<ue-measurements><config-handover nc:operation=\\\"remove\\\"/>"
                                                   "<config-handover-permanent nc:operation=\\\"remove\\\"/></ue-measurements>"))}))));
    if (*c.setup != '\0') {
      ASSERT_TRUE(ok(client(steps({editStep(internal(std::string("<ue-measurements>") + c.setup + "</ue-measurements>"))}))));
    }
    std::string entity;
    if (c.spoiled) {
      entity = redisCommand({"HGET", std::string("nctest::") + permanent, permanent});
      ASSERT_FALSE(entity.empty());
      ASSERT_EQ(redisCommand({"DEL", entity}), "");
      ASSERT_EQ(redisCommand({"SET", entity, "x"}), "OK");
    }
    const bool replaced = std::string(c.what).find("container replaced") != std::string::npos;
    const std::string body = replaced ? "<ue-measurements nc:operation=\\\"replace\\\">" : "<ue-measurements>";
    const std::string out = client(steps({editStep(internal(body + c.edit + "</ue-measurements>"))}));
    if (c.spoiled) (void)redisCommand({"DEL", entity});
    EXPECT_FALSE(ok(out)) << out;
    EXPECT_NE(out.find(std::string("\"tag\": \"") + c.tag + "\""), std::string::npos) << out;
    EXPECT_EQ(errorPath(out), measurements + c.path) << out;
  }
  EXPECT_TRUE(ok(client(steps({editStep(internal("<ue-measurements><config-handover-permanent nc:operation=\\\"remove\\\"/>"
                                                 "</ue-measurements>"))}))));
}

// A refused commit's reason stays whole while it fits the answer's 255 characters with what
// the refusal means for the stored data, and is cut with "..." from one character past: a
// new MME entry whose list key holds another type, its mme-id (and its set's, at its bound)
// making the answer that long.
TEST(MgmtAgentEdit, ARefusedCommitsReasonIsCutFromOneCharacterPastTheAnswer) {
  const std::string setId(64, 's');
  const std::string set = "/enb/mme-set-list/mme-set[mme-set-id='" + setId + "']";
  const std::string listKey = "nctest::" + set + "/mme-list/mme::LIST";
  auto mmeSet = [&](std::string const& inside, const char* op = "") {
    return enb(std::string("<mme-set-list><mme-set") + op + "><mme-set-id>" + setId + "</mme-set-id>" + inside +
               "</mme-set></mme-set-list>");
  };
  ASSERT_TRUE(ok(client(steps({editStep(mmeSet(""))}))));
  const std::string reason = "edit failed: Could not store entity (Internal Error) : " + set + "/mme-list/mme[mme-id='";
  const std::string outcome = "; nothing was written";
  const std::size_t fits = 255 - reason.size() - 2 - outcome.size();
  for (const std::size_t n : {fits, fits + 1}) {
    SCOPED_TRACE(n);
    const std::string id(n, 'u');
    ASSERT_EQ(redisCommand({"SET", listKey, "x"}), "OK");
    const auto before = snapshot();
    const std::string out = client(steps({editStep(mmeSet("<mme-list><mme><mme-id>" + id + "</mme-id></mme></mme-list>"))}));
    EXPECT_EQ(snapshot(), before) << out;
    (void)redisCommand({"DEL", listKey});
    const std::string whole = reason + id + "']" + outcome;
    EXPECT_EQ(errorMessage(out), n == fits ? whole : whole.substr(0, 255 - outcome.size() - 3) + "..." + outcome);
  }
  EXPECT_TRUE(ok(client(steps({editStep(mmeSet("", " nc:operation=\\\"delete\\\""))}))));
}

using DistributedData::DDconnection;
using DistributedData::Namespace;

// A datastore client that passes every call on to the Redis client without being one: it
// stores object by object and runs no batches.
class ObjectByObjectClient : public DistributedData::DDImplementationBase {
 public:
#define NCTEST_PASS_ON(result, name, params, args, refused, check) \
  result name params override { return DistributedData::RedisClientImplementation::get().name args; }
  ENB_DD_OPERATIONS_A(NCTEST_PASS_ON)
  ENB_DD_OPERATIONS_B(NCTEST_PASS_ON)
#undef NCTEST_PASS_ON
};

// An edit through a datastore client that cannot run batches is refused whole, before it
// reads or writes anything: the edit's deletes and stores are one transaction or none. The
// same edit goes through once the Redis client is back.
TEST(MgmtAgentEdit, AnEditIsRefusedWholeWhenTheDatastoreClientCannotRunBatches) {
  const std::string edit = internal("<timers><guard-timeout-con>201</guard-timeout-con></timers>");
  const auto before = snapshot();
  std::string out;
  {
    // Never destroyed: the agent's threads may still be inside it as the override ends.
    static auto* const objectByObject = new ObjectByObjectClient;
    GBL::ScopedOverride use(DistributedData::DDImplementationInterface::get(), *objectByObject);
    out = client(steps({editStep(edit)}));
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  EXPECT_EQ(out, "[{\"ok\": false, \"error\": \"the datastore client cannot run batches\", \"tag\": "
                 "\"operation-failed\", \"path\": \"\"}]");
  EXPECT_EQ(snapshot(), before) << out;
  out = client(steps({editStep(edit)}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "201") << out;
}

// The agent's bootstrap settings as they are, but without an instance to name the datastore's
// keys by: none given (`empty` false), or an empty one.
class WithoutInstance : public Bootstrap::BootstrapBase {
 public:
  WithoutInstance(Bootstrap::BootstrapBase& real, bool empty) : real_(real), empty_(empty) {}
  int getUInt16(const char* key, std::uint16_t& value) override { return real_.getUInt16(key, value); }
  int getString(const char* key, char* buf, unsigned long size) override { return real_.getString(key, buf, size); }
  int getInstanceFilter(char (&out)[Bootstrap::kInstanceBufferSize], const char*) override {
    out[0] = '\0';
    return empty_ ? 0 : 1;
  }
  int initialize() override { return real_.initialize(); }

 private:
  Bootstrap::BootstrapBase& real_;
  bool empty_;
};

// An edit without an instance to write under is refused whole, before it reads or writes
// anything: the instance refused, or an empty one.
TEST(MgmtAgentEdit, AnEditWithoutAnInstanceIsRefusedWhole) {
  const std::string edit = internal("<timers><guard-timeout-con>221</guard-timeout-con></timers>");
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty instance" : "no instance");
    const auto before = snapshot();
    std::string out;
    {
      // Never destroyed: the agent's threads may still be inside it as the override ends.
      static auto* const without = new WithoutInstance(*Bootstrap::BootstrapInterface::get().getBase(), false);
      static auto* const emptyOne = new WithoutInstance(*Bootstrap::BootstrapInterface::get().getBase(), true);
      GBL::ScopedOverride use(Bootstrap::BootstrapInterface::get(), empty ? *emptyOne : *without);
      out = client(steps({editStep(edit)}));
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    EXPECT_EQ(out, "[{\"ok\": false, \"error\": \"no instance namespace\", \"tag\": \"operation-failed\", \"path\": \"\"}]");
    EXPECT_EQ(snapshot(), before) << out;
  }
  EXPECT_TRUE(ok(client(steps({editStep(edit)}))));
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "221");
}

// The radio's sector values: `sectors` sectors of five antennas each, every antenna's
// lane `lane`; as one edit, six objects per sector, up to five levels deep.
std::string sectorValues(int sectors, int lane) {
  std::string body = "<radio><phy-c>";
  for (int s = 0; s < sectors; ++s) {
    body += "<sector-specific-values><id>" + std::to_string(s) + "</id>";
    for (int a = 0; a < 2; ++a) {  // the two antennas a sector's record reads
      body += "<antenna-specific-values><id>" + std::to_string(a) + "</id><dl-lane-id>" + std::to_string(lane) +
              "</dl-lane-id></antenna-specific-values>";
    }
    body += "</sector-specific-values>";
  }
  return internal(body + "</phy-c></radio>");
}

// An edit whose transaction ran and failed, whole or in part, is answered that the datastore
// did not confirm it (read the data back), never that nothing was written, and a long reason
// (here the path of its first object and Redis's own words) never cuts that conclusion from
// the answer: the script stopped at a write the agent may not make (an ACL rule taken away),
// a new object the script could not make (its counter step refused) while the stored objects
// took the edit. The answer to EXEC lost is the program test's.
TEST(MgmtAgentEdit, AnEditWhoseTransactionFailedWhileRunningIsAnsweredUnconfirmed) {
  struct Case {
    const char* what;
    std::vector<std::string> before, after;  // to Redis, around the edit
    std::string edit;
    const char* lane;  // the first antenna's lane read back afterwards
    std::string answer;  // the error-message
    std::string logged;  // begins the error line of the agent's log
  };
  const std::string antenna = "/enb-internal/radio/phy-c/sector-specific-values[id='0']/antenna-specific-values[id='0']";
  const std::string unconfirmed = "; the datastore did not confirm the write: read the data back";
  const Case cases[] = {
      {"the script stopped at a write", {"ACL", "SETUSER", "default", "-hset"}, {"ACL", "SETUSER", "default", "+hset"},
       sectorValues(3, 3), "1",
       "edit failed: Transaction failed while writing : " + antenna + " (ERR The user executing the script can't run this comm..." +
           unconfirmed,
       "An edit may be stored, whole or in part: Transaction failed while writing : " + antenna + " (ERR The user executing "
       "the script can't run this command or subcommand script: "},
      {"a new object the script could not make", {"ACL", "SETUSER", "default", "-incr"},
       {"ACL", "SETUSER", "default", "+incr"}, sectorValues(4, 4), "4",
       "edit failed: Could not store entity (Internal Error) : " + antenna + unconfirmed,
       "An edit may be stored, whole or in part: Could not store entity (Internal Error) : " + antenna + "\n"},
  };
  const std::string removed = internal("<radio><phy-c nc:operation=\\\"remove\\\"/></radio>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ok(client(steps({editStep(removed), editStep(sectorValues(3, 1))}))));
    ASSERT_EQ(stored(antenna.c_str(), "dl-lane-id"), "1");
    ASSERT_EQ(redisCommand(c.before), "OK");
    const std::size_t logAt = nctest::agentLog().size();
    const std::string out = client(steps({editStep(c.edit)}));
    ASSERT_EQ(redisCommand(c.after), "OK");
    const std::string log = nctest::agentLog().substr(logAt);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(ok(out)) << out;
    EXPECT_NE(out.find("the datastore did not confirm the write: read the data back\""), std::string::npos) << out;
    EXPECT_EQ(out.find("nothing was written"), std::string::npos) << out;
    EXPECT_EQ(stored(antenna.c_str(), "dl-lane-id"), c.lane) << out;
    // The whole answer: a reason too long for it is cut with "..." so that the answer fills
    // the 255 characters it has, its conclusion at the end.
    const std::size_t from = out.find("\"error\": \"");
    const std::size_t to = out.find("\", \"tag\"");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << out;
    EXPECT_EQ(out.substr(from + 10, to - from - 10), c.answer);
  }
  EXPECT_TRUE(ok(client(steps({editStep(removed)}))));
}

// Each edit gives its datastore link back: five edits, accepted and refused, leave Redis with
// as many clients as before them (one more at most: the probe's own link of the count before
// may not be closed yet in Redis's eyes).
TEST(MgmtAgentEdit, EachEditGivesItsDatastoreLinkBack) {
  auto clients = [] {
    const std::string info = redisCommand({"INFO", "clients"});
    const std::size_t at = info.find("connected_clients:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen("connected_clients:"));
  };
  const std::string edit = internal("<timers><guard-timeout-con>231</guard-timeout-con></timers>");
  ASSERT_TRUE(ok(client(steps({editStep(edit)}))));
  const int before = clients();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 5; ++i) {
    (void)client(steps({editStep(i % 2 == 0 ? edit : internal("<timers nc:operation=\\\"create\\\"/>"))}));
  }
  EXPECT_LE(clients(), before + 1);
}

// While Redis pauses writes (CLIENT PAUSE ... WRITE, as its FAILOVER does) a get is answered:
// its reads are no writes.
TEST(MgmtAgentEdit, AGetIsAnsweredWhileRedisPausesWrites) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-con>181</guard-timeout-con></timers>"))}))));
  ASSERT_EQ(redisCommand({"CLIENT", "PAUSE", "120000", "WRITE"}), "OK");
  const std::string out = client(steps({nctest::getStep(internal("<timers/>"))}));
  (void)redisCommand({"CLIENT", "UNPAUSE"});
  EXPECT_NE(out.find("<guard-timeout-con>181</guard-timeout-con>"), std::string::npos) << out;
  EXPECT_EQ(out.find("rpc-error"), std::string::npos) << out;
}

}  // namespace

namespace {

// New containers without leaves of their own (the radio and its phy-c) are made by the store
// of the first object with leaves below them, never written alone: the datastore's notices
// tell each new level created once, each for the store of a list entry with its leaves.
TEST(MgmtAgentEdit, NewContainersWithoutLeavesAreMadeByTheStoreBelowThem) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<radio nc:operation=\\\"remove\\\"/>"))}))));
  const std::string radio = "/enb-internal/radio";
  const std::string sector = radio + "/phy-c/sector-specific-values[id='9']";
  const std::string antenna = sector + "/antenna-specific-values[id='1']";
  const std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({editStep(internal(
      "<radio><phy-c><sector-specific-values><id>9</id><antenna-specific-values><id>1</id><dl-lane-id>2</dl-lane-id>"
      "</antenna-specific-values></sector-specific-values></phy-c></radio>"))}));
  ASSERT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored(antenna.c_str(), "dl-lane-id"), "2");
  const std::string log = nctest::agentLog().substr(logAt);
  const std::string created = "Successfully created non existing path ";
  const std::string writing = " for writing ";
  std::map<std::string, int> levels;  // created level -> how many times
  for (std::size_t at = log.find(created); at != std::string::npos; at = log.find(created, at + 1)) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at + created.size(), end - at - created.size());
    const std::size_t w = line.find(writing);
    ASSERT_NE(w, std::string::npos) << line;
    ++levels[line.substr(0, w)];
    const std::string written = line.substr(w + writing.size());
    EXPECT_TRUE(written == sector || written == antenna) << "a store of " << written << " in " << log;
  }
  levels.erase("/enb-internal");  // made by an earlier test, or by this edit
  const std::map<std::string, int> expected = {{radio, 1}, {radio + "/phy-c", 1}, {sector, 1}, {antenna, 1}};
  EXPECT_EQ(levels, expected) << log;
  EXPECT_TRUE(ok(client(steps({editStep(internal("<radio nc:operation=\\\"remove\\\"/>"))}))));
}


// One replace of the CBRS containers of two cells (each losing a config leaf, so each record is
// written again) keeps the state flag each holds: every record written again in a commit takes
// its own state fields, as one alone does.
TEST(MgmtAgentEdit, AReplaceOfTwoRecordsKeepsEachOnesStateFields) {
  const char* const values[] = {"true", "false"};
  std::string cells, replaced;
  for (const char* id : {"55", "56"}) {
    cells += std::string("<cell><local-cell-id>") + id +
             "</local-cell-id><cbrs><enabled>true</enabled><indoor-deployment>true</indoor-deployment></cbrs></cell>";
    replaced += std::string("<cell><local-cell-id>") + id +
                "</local-cell-id><cbrs nc:operation=\\\"replace\\\"><enabled>false</enabled></cbrs></cell>";
  }
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list>" + cells + "</cu-cell-list>"))}))));
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  for (int i = 0; i < 2; ++i) {
    GBL::KeyValueSet state(1);
    ASSERT_EQ(state.bindString("send-installation-param", values[i]), GBL::RESULT_SUCCESS);
    const std::string cbrs = "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(55 + i) + "']/cbrs";
    EXPECT_EQ(DistributedData::storeObjects(*conn, ns, {{cbrs, &state}}, nullptr), GBL::RESULT_SUCCESS);
  }
  (void)dd.releaseConnection(conn);
  const std::string out = client(steps({editStep(enb("<cu-cell-list>" + replaced + "</cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  for (int i = 0; i < 2; ++i) {
    const std::string cbrs = "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(55 + i) + "']/cbrs";
    SCOPED_TRACE(cbrs);
    EXPECT_EQ(stored(cbrs.c_str(), "enabled"), "false") << out;
    EXPECT_EQ(stored(cbrs.c_str(), "indoor-deployment"), "") << out;
    EXPECT_EQ(stored(cbrs.c_str(), "send-installation-param"), values[i]) << out;
  }
}

// A replace keeps a record's own state fields only: a record's config leaves named as another
// node's state leaves (the location's coordinates, which the GNSS status also holds) go with
// the replace as any config leaf it leaves out.
TEST(MgmtAgentEdit, AReplaceDropsConfigLeavesNamedAsAnotherNodesStateLeaves) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<location><latitude>10</latitude><longitude>20</longitude><altitude>30"
                                            "</altitude></location>"))}))));
  const std::string out =
      client(steps({editStep(enb("<location nc:operation=\\\"replace\\\"><longitude>21</longitude></location>"))}));
  ASSERT_TRUE(ok(out)) << out;
  EXPECT_EQ(nctest::fieldsAt("nctest", "/enb/location"), (std::map<std::string, std::string>{{"longitude", "21"}})) << out;
}

// A delete or remove holding an operation that writes below it (create, merge, replace, on a
// container or a leaf) asks for what cannot be done: the inner operation's value is wrong
// where it stands, which NETCONF answers bad-attribute (bad-attribute operation, the inner
// element as bad-element, its path as error-path). Nothing is deleted (before, the cell went
// whole, the inner operation dropped).
TEST(MgmtAgentEdit, AWriteInsideADeleteOrRemoveIsRefusedBadAttribute) {
  struct Case {
    const char* outer;
    const char* inner;
    bool onLeaf;
  } cases[] = {
      {"delete", "merge", false}, {"remove", "merge", false}, {"delete", "create", false},
      {"remove", "replace", false}, {"delete", "create", true},
  };
  const std::string access = storeCellWithAccess("47");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.outer) + " holding " + c.inner + (c.onLeaf ? " on a leaf" : ""));
    const std::string op = std::string(" nc:operation=\\\"") + c.inner + "\\\"";
    const std::string child = c.onLeaf ? "<cell-access><max-ues-served" + op + ">16</max-ues-served></cell-access>"
                                       : "<cell-access" + op + "><max-ues-served>16</max-ues-served></cell-access>";
    const auto before = snapshot();
    const std::string out = client(steps({editStep(enb(std::string("<cu-cell-list><cell nc:operation=\\\"") + c.outer +
                                                       "\\\"><local-cell-id>47</local-cell-id>" + child +
                                                       "</cell></cu-cell-list>"))}));
    EXPECT_NE(out.find("\"tag\": \"bad-attribute\""), std::string::npos) << out;
    const std::string innerPath = "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='47']/cell-access" +
                                  std::string(c.onLeaf ? "/max-ues-served" : "");
    EXPECT_NE(out.find("\"path\": \"" + innerPath + "\""), std::string::npos) << out;
    EXPECT_TRUE(snapshot() == before) << out;
    EXPECT_EQ(stored(access.c_str(), "max-ues-served"), "32") << out;
  }
  // A delete or remove inside one is no write: the outer one takes the subtree whole.
  const std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"delete\\\"><local-cell-id>47"
                                                     "</local-cell-id><cell-access nc:operation=\\\"remove\\\"/></cell>"
                                                     "</cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists("/enb/cu-cell-list/cell[local-cell-id='47']")) << out;
}

// Another writer between an edit's read and its commit: the hooks run on reactor 4 after
// the edit read the stored state, once, with a connection of their own.
constexpr const char* kRacedCell = "/enb/cu-cell-list/cell[local-cell-id='49']";
void withConnection(void (*write)(DistributedData::DDconnection&, DistributedData::Namespace)) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  write(*conn, ns);
  (void)dd.releaseConnection(conn);
}
void deleteRacedCell() {
  withConnection([](DistributedData::DDconnection& conn, DistributedData::Namespace ns) {
    EXPECT_EQ(DistributedData::DataDistributionInterface::get().deleteObject(conn, ns, kRacedCell), GBL::RESULT_SUCCESS);
  });
}
void storeRacedCell() {
  withConnection([](DistributedData::DDconnection& conn, DistributedData::Namespace ns) {
    GBL::KeyValueSet fields(1);
    EXPECT_EQ(fields.bindString("local-cell-id", "49"), GBL::RESULT_SUCCESS);
    EXPECT_EQ(fields.bindString("tracking-area-code", "5"), GBL::RESULT_SUCCESS);
    EXPECT_EQ(DistributedData::DataDistributionInterface::get().storeObject(conn, ns, kRacedCell, fields),
              GBL::RESULT_SUCCESS);
  });
}

// Existence is judged inside the commit's transaction: with default-operation none, a record
// another writer deleted between the edit's read and its commit is not created again
// (data-missing); a create of an entry another writer created in that window answers
// data-exists and leaves that writer's entry as it stored it (before: both ok, 12 to 54 in
// 300 such races).
TEST(MgmtAgentEdit, ExistenceIsJudgedAtTheCommitNotAtTheRead) {
  struct Restore {
    ~Restore() { NetConf::setAfterEditReadForTest(nullptr); }
  } restore;
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>49</local-cell-id><tracking-area-code>7"
                                            "</tracking-area-code></cell></cu-cell-list>"))}))));
  NetConf::setAfterEditReadForTest(deleteRacedCell);
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>49</local-cell-id><tracking-area-code "
                                               "nc:operation=\\\"merge\\\">8</tracking-area-code></cell></cu-cell-list>"),
                                           "none")}));
  EXPECT_NE(out.find("\"tag\": \"data-missing\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"path\": \"/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='49']\""), std::string::npos) << out;
  EXPECT_FALSE(objectExists(kRacedCell)) << out;

  // Absent at the read, whatever the edit above left.
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>49"
                                            "</local-cell-id></cell></cu-cell-list>"))}))));
  NetConf::setAfterEditReadForTest(storeRacedCell);
  out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"create\\\"><local-cell-id>49</local-cell-id>"
                                   "<tracking-area-code>9</tracking-area-code></cell></cu-cell-list>"))}));
  EXPECT_NE(out.find("\"tag\": \"data-exists\""), std::string::npos) << out;
  EXPECT_EQ(stored(kRacedCell, "tracking-area-code"), "5") << out;
  // Gone once more between read and commit: a delete is data-missing, nothing written.
  NetConf::setAfterEditReadForTest(deleteRacedCell);
  out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"delete\\\"><local-cell-id>49</local-cell-id>"
                                   "</cell></cu-cell-list><enb-name>raced</enb-name>"))}));
  EXPECT_NE(out.find("\"tag\": \"data-missing\""), std::string::npos) << out;
  EXPECT_NE(stored("/enb", "enb-name"), "raced") << out;
}

}  // namespace
