// mgmtagent end to end: python3-ncclient over SSH against the agent in this process, the
// datastore checked directly in a real redis-server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "NcTestHarness.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

// The lines of `log` of `level` ("warn", "error", ...) written by `function` with `text`.
int linesOf(std::string const& log, std::string const& level, std::string const& function, std::string const& text) {
  return enbtest::countLogLines(log, level, function, text);
}


using nctest::client;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

auto* const kAgent = nctest::addAgentEnvironment();

using nctest::config;
using nctest::editStep;
using nctest::enb;
using nctest::fieldsAt;
using nctest::getStep;
using nctest::internal;
using nctest::objectExists;
using nctest::steps;
using nctest::stored;

// Edits the agent must refuse, each in a session of its own: answered with an rpc-error
// (its error tag set), never with ok, and never merely unanswered or cut off. A body the
// client cannot even parse never reaches the agent (`clientRefuses`): only "not ok" holds.
struct RefusedEdit {
  const char* what;
  std::string body;
  bool clientRefuses = false;
};
template <std::size_t N>
void expectRefused(RefusedEdit const (&cases)[N]) {
  for (RefusedEdit const& c : cases) {
    std::string out = client(steps({editStep(c.body)}));
    EXPECT_EQ(out.find("<ok/>"), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find("\"ok\": false"), std::string::npos) << c.what << ": " << out;
    if (c.clientRefuses) continue;
    EXPECT_NE(out.find("\"tag\": \""), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.find("\"tag\": \"\""), std::string::npos) << c.what << ": " << out;
  }
}

// Lifecycle management's stand-ins. The agent's reactor calls them from its own thread, and
// that thread ends only when the environment stops the agent, after the last test: so they
// live as long as the program (never in a test's fixture, which dies while the reactor may
// still be in a handler), each test starts them afresh, and every field is behind the lock
// (the test thread and the reactor meet only through the client process, which the race
// checker cannot see through).
class NoticeRecorder : public NetConf::NetConfNoticeBase {
 public:
  GBL::CmnResult announce(const char* schemaPath) override {
    std::lock_guard<std::mutex> guard(lock_);
    paths_.emplace_back(schemaPath);
    return answer_;
  }
  // What each announce answers from now on (reset: success).
  void answerWith(GBL::CmnResult answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = answer;
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> guard(lock_);
    auto out = paths_;
    paths_.clear();
    return out;
  }
  void reset() {
    (void)taken();
    answerWith(GBL::RESULT_SUCCESS);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> paths_;
  GBL::CmnResult answer_ = GBL::RESULT_SUCCESS;
};

class RebootRecorder : public NetConf::NetConfRebootBase {
 public:
  GBL::CmnResult requestReboot() override {
    std::unique_lock<std::mutex> guard(lock_);
    ++calls_;
    released_.wait(guard, [this] { return !hold_; });
    return answer_;
  }
  void hold() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = false;
    released_.notify_all();
  }
  void answerWith(GBL::CmnResult answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = answer;
  }
  int calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  void reset() {
    release();
    std::lock_guard<std::mutex> guard(lock_);
    calls_ = 0;
    answer_ = GBL::RESULT_SUCCESS;
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool hold_ = false;
  int calls_ = 0;
  GBL::CmnResult answer_ = GBL::RESULT_SUCCESS;
};

// The module's service as it is, keeping the transaction identifiers of the requests it has
// posted until their handler has returned (and freed the request): the reactor has finished
// everything asked of it when none is left. A client has its answer before the handler
// returns, so its exit alone does not say that. Lives as long as the program, like the
// recorders.
class FinishedRequests : public NetConf::NetConfProd {
 public:
  void messageHandler(GBL::Message* message) override {
    auto* request = dynamic_cast<NetConf::NetConfMessage*>(message);
    std::uint64_t id = 0;
    if (request != nullptr && request->payload() != nullptr) {
      // Every request record begins with its transaction identifier.
      id = *static_cast<std::uint64_t const*>(request->payload());
    }
    NetConfProd::messageHandler(message);
    std::lock_guard<std::mutex> guard(lock_);
    pending_.erase(id);
    finished_.notify_all();
  }
  GBL::CmnResult sendRPCReboot(GBL::ChannelId_e sender, std::uint64_t& id) override {
    noted(id);
    return posted(id, NetConfProd::sendRPCReboot(sender, id));
  }
  GBL::CmnResult sendRPCGet(GBL::ChannelId_e sender, std::uint64_t& id, NetConf::_NC_Get_Request const& r) override {
    noted(id);
    return posted(id, NetConfProd::sendRPCGet(sender, id, r));
  }
  GBL::CmnResult sendRPCEditConfig(GBL::ChannelId_e sender, std::uint64_t& id,
                                   NetConf::_NC_EditConfig_Request const& r) override {
    noted(id);
    return posted(id, NetConfProd::sendRPCEditConfig(sender, id, r));
  }
  // True once every request posted through this object has been handled (within `bound`).
  bool waitAllFinished(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return finished_.wait_for(guard, bound, [this] { return pending_.empty(); });
  }

 private:
  // Noted before the post hands the request to the reactor (its handler may run at once),
  // taken back when the post was refused.
  void noted(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.insert(id);
  }
  GBL::CmnResult posted(std::uint64_t id, GBL::CmnResult result) {
    std::lock_guard<std::mutex> guard(lock_);
    if (result != GBL::RESULT_SUCCESS) pending_.erase(id);
    return result;
  }
  std::mutex lock_;
  std::condition_variable finished_;
  std::set<std::uint64_t> pending_;
};

NoticeRecorder gNotices;
RebootRecorder gReboots;
FinishedRequests gFinished;

class MgmtAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    notices.reset();
    reboots.reset();
  }
  NoticeRecorder& notices = gNotices;
  RebootRecorder& reboots = gReboots;
  GBL::ScopedOverride noticeOverride{NetConf::NetConfNoticeInterface::get(), gNotices};
  GBL::ScopedOverride rebootOverride{NetConf::NetConfRebootInterface::get(), gReboots};
};

// Our modules are YANG 1.1: they are announced through the YANG library, not in the hello.
TEST_F(MgmtAgent, HelloAdvertisesBaseWritableRunningAndTheYangLibrary) {
  std::string out = client(R"([{"op":"capabilities"}])");
  EXPECT_NE(out.find("urn:ietf:params:netconf:base:1.1"), std::string::npos) << out;
  EXPECT_NE(out.find("urn:ietf:params:netconf:capability:writable-running:1.0"), std::string::npos) << out;
  EXPECT_NE(out.find("urn:ietf:params:netconf:capability:yang-library:1.1"), std::string::npos) << out;
}

TEST_F(MgmtAgent, MergeWritesTheDatastoreAnnouncesTheContainerAndGetConfigReadsItBack) {
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con>100</guard-timeout-con>"
                                                    "<time-to-wait>10</time-to-wait></timers>")),
                                  getStep(internal("<timers/>"), true)}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "100");
  EXPECT_EQ(stored("/enb-internal/timers", "time-to-wait"), "10");
  EXPECT_NE(out.find("<guard-timeout-con>100</guard-timeout-con>"), std::string::npos) << out;
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb-internal/timers"}));
}

TEST_F(MgmtAgent, ReplaceDropsOmittedLeavesCreateRefusesExistingDeleteRefusesMissing) {
  ASSERT_FALSE(objectExists("/enb-internal/harq"));
  ASSERT_FALSE(objectExists("/orvanta-enb-internal:enb-internal/harq"));
  std::string out = client(steps({
      editStep(internal("<limits><max-ues-product>64</max-ues-product><max-ue-scheduled-uplink-tti>4"
                        "</max-ue-scheduled-uplink-tti></limits>")),
      editStep(internal("<limits nc:operation=\\\"replace\\\"><max-ues-product>32</max-ues-product></limits>")),
      editStep(internal("<limits nc:operation=\\\"create\\\"><max-ues-product>1</max-ues-product></limits>")),
      editStep(internal("<harq nc:operation=\\\"delete\\\"/>")),
  }));
  EXPECT_EQ(stored("/enb-internal/limits", "max-ues-product"), "32") << out;
  EXPECT_EQ(stored("/enb-internal/limits", "max-ue-scheduled-uplink-tti"), "") << out;
  EXPECT_NE(out.find("data exists"), std::string::npos) << out;
  EXPECT_NE(out.find("data missing"), std::string::npos) << out;
}

// An edit is applied whole or not at all. A remove of something absent is a no-op: the
// merged leaves beside it are written and announced.
TEST_F(MgmtAgent, ARemoveOfSomethingAbsentIsANoOpBesideTheMergedLeaves) {
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con>101</guard-timeout-con>"
                                                    "<guard-timeout-rel>102</guard-timeout-rel></timers>"
                                                    "<common><logging nc:operation=\\\"remove\\\"><id>appl-stacks-scc</id>"
                                                    "</logging></common>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "101");
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "102");
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb-internal/timers"}));
}

// A write refused with a delete in the same edit: the delete is not done either (one
// transaction, checked whole before its first write), nothing is announced.
TEST_F(MgmtAgent, AnEditRefusedWhileWritingDeletesNothingEither) {
  ASSERT_NE(client(steps({editStep(internal("<egtp><server-port>2152</server-port></egtp>"))})).find("<ok/>"),
            std::string::npos);
  notices.reset();
  auto& dd = DistributedData::DataDistributionInterface::get();
  // A key of another type where the store of /enb-internal/radio/adi would create its entity (the
  // next one the entity counter names): the transaction's dry run refuses it.
  char counter[32] = {};
  ASSERT_EQ(dd.getString("__ENTITIES", counter, sizeof(counter)), GBL::RESULT_SUCCESS);
  // (the second one when /enb-internal/radio is created first).
  std::vector<std::string> inTheWay;
  for (unsigned long long next : {1ull, 2ull}) {
    inTheWay.push_back("nctest::adi##" + std::to_string(std::strtoull(counter, nullptr, 10) + next));
    ASSERT_EQ(dd.setString(inTheWay.back().c_str(), "in the way", 0), GBL::RESULT_SUCCESS);
  }
  ASSERT_FALSE(objectExists("/enb-internal/radio/adi"));
  std::string out = client(steps({editStep(internal("<egtp nc:operation=\\\"delete\\\"/>"
                                                    "<radio><adi><registers-init-file-path>/x</registers-init-file-path>"
                                                    "</adi></radio>"))}));
  DistributedData::DDconnection* conn = dd.openConnection();
  for (std::string const& key : inTheWay) (void)dd.unlink(*conn, key.c_str());
  (void)dd.releaseConnection(conn);
  EXPECT_NE(out.find("nothing was written"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/egtp", "server-port"), "2152") << out;
  EXPECT_FALSE(objectExists("/enb-internal/radio/adi"));
  EXPECT_TRUE(notices.taken().empty());
}

// Only containers whose stored fields change are announced: a merge of unchanged leaves
// announces nothing; one changed leaf among them announces its container alone.
TEST_F(MgmtAgent, OnlyContainersWhoseStoredFieldsChangeAreAnnounced) {
  std::string body = "<timers><guard-timeout-con>200</guard-timeout-con></timers><harq><ack-nack-feedback-mode>"
                     "multiplexing</ack-nack-feedback-mode></harq><cqi-reporting><sub-band-size>4</sub-band-size></cqi-reporting>";
  ASSERT_NE(client(steps({editStep(internal(body))})).find("<ok/>"), std::string::npos);
  notices.reset();
  std::string out = client(steps({editStep(internal(body))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_TRUE(notices.taken().empty());
  std::string changed = body;
  changed.replace(changed.find("200"), 3, "201");
  out = client(steps({editStep(internal(changed))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb-internal/timers"}));
}

// A removed container is announced (its fields are gone), and a schema path whose entries
// change together is announced once.
TEST_F(MgmtAgent, RemovedContainersAreAnnouncedAndEachSchemaPathOnce) {
  ASSERT_NE(client(steps({editStep(internal("<timers><guard-timeout-con>202</guard-timeout-con></timers>"))})).find("<ok/>"),
            std::string::npos);
  notices.reset();
  std::string out = client(steps({editStep(internal("<timers nc:operation=\\\"remove\\\"/>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb-internal/timers"}));
  out = client(steps({editStep(internal("<common><logging><id>frm-test</id><severity>warning</severity></logging>"
                                        "<logging><id>frm-fsm</id><severity>warning</severity></logging></common>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb-internal/common/logging"}));
}

// Each edit announces the schema paths whose stored fields it changes, and no other: not a
// container created or removed without fields of its own (what it holds is announced), not a
// child written again unchanged under a replaced entry, nothing for a replace that changes
// nothing or a refused edit.
TEST_F(MgmtAgent, EachEditAnnouncesExactlyTheSchemaPathsWhoseStoredFieldsChange) {
  const std::string cell = "<cu-cell-list><cell><local-cell-id>93</local-cell-id>";
  const std::string access = "<cell-access><max-ues-served>32</max-ues-served></cell-access>";
  const std::string eea0 = "<allowed-encryption-algorithm>algorithm-eea0</allowed-encryption-algorithm>";
  struct Case {
    const char* what;
    std::vector<std::string> setups;
    std::string edit;
    bool accepted;
    std::vector<std::string> announced;
  } cases[] = {
      {"a container created without leaves", {internal("<harq nc:operation=\\\"remove\\\"/>")},
       internal("<harq nc:operation=\\\"create\\\"/>"), true, {}},
      {"a remove of a container without fields", {internal("<ue-measurements nc:operation=\\\"remove\\\"/>"),
       internal("<ue-measurements><config-handover><dl-bandwidth>6</dl-bandwidth></config-handover></ue-measurements>")},
       internal("<ue-measurements nc:operation=\\\"remove\\\"/>"), true, {"/enb-internal/ue-measurements/config-handover"}},
      {"a new entry with a container below it", {enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>93</local-cell-id></cell></cu-cell-list>")},
       enb(cell + "<tracking-area-code>7</tracking-area-code>" + access + "</cell></cu-cell-list>"), true,
       {"/enb/cu-cell-list/cell", "/enb/cu-cell-list/cell/cell-access"}},
      {"a replace dropping a leaf of an entry whose child stays as it was",
       {enb(cell + "<tracking-area-code>7</tracking-area-code>" + access + "</cell></cu-cell-list>")},
       enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>93</local-cell-id>" + access + "</cell></cu-cell-list>"),
       true, {"/enb/cu-cell-list/cell"}},
      {"a replace changing nothing", {internal("<timers nc:operation=\\\"replace\\\"><guard-timeout-con>5</guard-timeout-con></timers>")},
       internal("<timers nc:operation=\\\"replace\\\"><guard-timeout-con>5</guard-timeout-con></timers>"), true, {}},
      {"a delete of one leaf-list entry",
       {enb("<allowed-encryption-algorithm-list>" + eea0 + "<allowed-encryption-algorithm>algorithm-128-eea2"
            "</allowed-encryption-algorithm></allowed-encryption-algorithm-list>")},
       enb("<allowed-encryption-algorithm-list><allowed-encryption-algorithm nc:operation=\\\"delete\\\">algorithm-eea0"
           "</allowed-encryption-algorithm></allowed-encryption-algorithm-list>"),
       true, {"/enb/allowed-encryption-algorithm-list/allowed-encryption-algorithm"}},
      {"a refused edit beside a change", {},
       internal("<limits><max-ues-product>9</max-ues-product></limits><timers nc:operation=\\\"create\\\"/>"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::string const& setup : c.setups) ASSERT_NE(client(steps({editStep(setup)})).find("<ok/>"), std::string::npos) << setup;
    notices.reset();
    const std::string out = client(steps({editStep(c.edit)}));
    EXPECT_EQ(out.find("<ok/>") != std::string::npos, c.accepted) << out;
    EXPECT_EQ(notices.taken(), c.announced) << out;
  }
}

// A removed list entry is announced with every stored container and list entry below it, at any
// depth: their fields are
// gone too, and cellcore learns of each schema path only from its notice.
TEST_F(MgmtAgent, ARemovedEntryIsAnnouncedWithTheContainersBelowIt) {
  ASSERT_NE(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>58</local-cell-id><tracking-area-code>7"
                                       "</tracking-area-code><cell-access><max-ues-served>32</max-ues-served></cell-access>"
                                       "<served-plmn-list><served-plmn><plmn-id>00101</plmn-id><mme-set>a</mme-set>"
                                       "</served-plmn></served-plmn-list></cell></cu-cell-list>"))}))
                .find("<ok/>"),
            std::string::npos);
  notices.reset();
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>58"
                                               "</local-cell-id></cell></cu-cell-list>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb/cu-cell-list/cell", "/enb/cu-cell-list/cell/cell-access",
                                                      "/enb/cu-cell-list/cell/served-plmn-list/served-plmn"}));
}

// A replaced entry that loses a leaf is deleted and written again with its subtree: a container
// the replace adds below it is announced too (its fields are new), not only the entry.
TEST_F(MgmtAgent, AReplacedEntryIsAnnouncedWithTheContainersItAdds) {
  ASSERT_NE(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>59</local-cell-id><tracking-area-code>7"
                                       "</tracking-area-code></cell></cu-cell-list>"))}))
                .find("<ok/>"),
            std::string::npos);
  notices.reset();
  std::string out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>59"
                                               "</local-cell-id><cell-access><max-ues-served>8</max-ues-served>"
                                               "</cell-access></cell></cu-cell-list>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb/cu-cell-list/cell[local-cell-id='59']", "tracking-area-code"), "") << out;
  EXPECT_EQ(stored("/enb/cu-cell-list/cell[local-cell-id='59']/cell-access", "max-ues-served"), "8") << out;
  EXPECT_EQ(notices.taken(), std::vector<std::string>({"/enb/cu-cell-list/cell", "/enb/cu-cell-list/cell/cell-access"}));
}

// The NETCONF module checks a request tree on its own, whoever built it: a tree holding a
// config-false leaf beside a config leaf, after it or as the container's first leaf (which the
// server's parser would have refused first), is refused invalid-value naming that leaf, not its
// container, and nothing is stored.
TEST_F(MgmtAgent, TheModuleRefusesAConfigFalseLeafOfAnyTreeNamingTheLeaf) {
  using NetConf::NetConfContainerNode;
  using NetConf::NetConfLeafNode;
  for (const bool stateFirst : {false, true}) {
    SCOPED_TRACE(stateFirst ? "the config-false leaf first" : "the config-false leaf after a config leaf");
    NetConf::NetConfNode* root = NetConfContainerNode::create(nullptr, "orvanta-enb", "enb");
    NetConf::NetConfNode* cell = NetConf::NetConfListItemNode::create(
        NetConfContainerNode::create(root, "orvanta-enb", "cu-cell-list"), "orvanta-enb", "cell", "local-cell-id='979'");
    ASSERT_NE(NetConfLeafNode::create(cell, "orvanta-enb", "local-cell-id", "979"), nullptr);
    NetConf::NetConfNode* cbrs = NetConfContainerNode::create(cell, "orvanta-enb", "cbrs");
    if (!stateFirst) {
      ASSERT_NE(NetConfLeafNode::create(cbrs, "orvanta-enb", "enabled", "true"), nullptr);
    }
    NetConf::NetConfNode* state = NetConfLeafNode::create(cbrs, "orvanta-enb", "send-installation-param", "true");
    ASSERT_NE(state, nullptr);
    if (stateFirst) {
      ASSERT_NE(NetConfLeafNode::create(cbrs, "orvanta-enb", "enabled", "true"), nullptr);
    }
    const std::string leaf = state->getXPath();
    std::uint64_t tid = NetConf::nextTransactionId();
    NetConf::_NC_EditConfig_Request edit{tid, NetConf::NETCONF_TARGETDB_RUNNING, NetConf::NETCONF_OPERATION_MERGE, root};
    ASSERT_EQ(NetConf::NetConfInterface::get().getBase()->sendRPCEditConfig(GBL::ChannelId_netConf, tid, edit),
              GBL::RESULT_SUCCESS);
    NetConf::ResponseEntry* answer = NetConf::waitForResponse(tid, NetConf::NetConfMessage::kEditConfig, 60'000'000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->result.result, 1);
    EXPECT_EQ(answer->result.errorTag, NetConf::kTagInvalidValue);
    EXPECT_EQ(std::string(answer->result.errorPath), leaf);
    EXPECT_EQ(std::string(answer->result.message), "not a configuration leaf: " + leaf);
    NetConf::freeResponse(answer);
    EXPECT_FALSE(objectExists("/enb/cu-cell-list/cell[local-cell-id='979']"));
    EXPECT_TRUE(notices.taken().empty());
  }
}

// With default-operation none a leaf's own merge is applied; a leaf's own delete is refused as
// an operation not supported, at its path, and writes nothing.
TEST_F(MgmtAgent, ALeafsOwnOperationUnderNoneIsAppliedOrRefusedNeverIgnored) {
  std::string out = client(steps({editStep(internal("<timers><time-to-wait nc:operation=\\\"merge\\\">20</time-to-wait>"
                                                    "<guard-timeout-rel>199</guard-timeout-rel></timers>"),
                                           "none")}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "time-to-wait"), "20");
  EXPECT_NE(stored("/enb-internal/timers", "guard-timeout-rel"), "199");
  out = client(steps({editStep(internal("<timers><time-to-wait nc:operation=\\\"delete\\\"/>"
                                        "<guard-timeout-rel>198</guard-timeout-rel></timers>"))}));
  EXPECT_NE(out.find("operation-not-supported"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "time-to-wait"), "20");
  EXPECT_NE(stored("/enb-internal/timers", "guard-timeout-rel"), "198");
}

TEST_F(MgmtAgent, ListEntriesAreCreatedUnderTheirKeyAndDeletedWithTheirSubtree) {
  std::string out = client(steps({
      editStep(internal("<common><logging><id>appl-netconf</id><severity>warning</severity></logging></common>")),
      getStep(internal("<common><logging><id>appl-netconf</id></logging></common>")),
  }));
  EXPECT_EQ(stored("/enb-internal/common/logging[id='appl-netconf']", "severity"), "warning") << out;
  EXPECT_NE(out.find("<severity>warning</severity>"), std::string::npos) << out;
  out = client(steps({editStep(internal("<common><logging nc:operation=\\\"delete\\\"><id>appl-netconf</id>"
                                        "</logging></common>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_FALSE(objectExists("/enb-internal/common/logging[id='appl-netconf']"));
}

TEST_F(MgmtAgent, LeafListEntriesAreKeyedByTheLeafListName) {
  std::string out = client(steps({editStep(enb("<allowed-encryption-algorithm-list><allowed-encryption-algorithm>"
                                               "algorithm-128-eea2</allowed-encryption-algorithm></allowed-encryption-algorithm-list>")),
                                  getStep(enb("<allowed-encryption-algorithm-list/>"))}));
  EXPECT_TRUE(objectExists("/enb/allowed-encryption-algorithm-list/allowed-encryption-algorithm"
                           "[allowed-encryption-algorithm='algorithm-128-eea2']"))
      << out;
  EXPECT_NE(out.find("<allowed-encryption-algorithm>algorithm-128-eea2</allowed-encryption-algorithm>"), std::string::npos) << out;
}

// A bearer subtree in one edit: each container is written at its own bearer by its own
// editor ("t-reordering" of am and um each keeps its value) and read back by get-config.
TEST_F(MgmtAgent, BearerSubtreesAreWrittenAtTheirOwnBearerAndReadBack) {
  for (std::string const bearer : {"srb1", "srb2", "drb-qci-1", "drb-qci-5", "drb-qci-9"}) {
    bool data = bearer.compare(0, 4, "drb-") == 0;
    std::string pdcp = data ? "<pdcp-config><discard-timer>100</discard-timer><rlc-mode-am><status-report-required>true"
                              "</status-report-required></rlc-mode-am><rlc-mode-um><pdcp-sn-size>12</pdcp-sn-size>"
                              "</rlc-mode-um></pdcp-config>"
                            : "";
    std::string body = "<bearer-configs><" + bearer + "><priority>3</priority><prioritised-bit-rate>8</prioritised-bit-rate>"
                       "<bucket-size-duration>100</bucket-size-duration><logical-channel-group>1</logical-channel-group>"
                       "<rlc-config><rlc-mode>am</rlc-mode><am><t-poll-retransmit>5</t-poll-retransmit><poll-pdu>4"
                       "</poll-pdu><t-reordering>10</t-reordering></am><um><uplink-sn-field-length>10"
                       "</uplink-sn-field-length><t-reordering>5</t-reordering></um></rlc-config>" +
                       pdcp + "</" + bearer + "></bearer-configs>";
    std::string out = client(steps({editStep(enb(body)), getStep(enb("<bearer-configs><" + bearer + "/></bearer-configs>"), true)}));
    std::string at = "/enb/bearer-configs/" + bearer;
    EXPECT_NE(out.find("<ok/>"), std::string::npos) << bearer << ": " << out;
    EXPECT_EQ(stored(at.c_str(), "priority"), "3") << bearer;
    EXPECT_EQ(stored(at.c_str(), "logical-channel-group"), "1") << bearer;
    EXPECT_EQ(stored(at.c_str(), "rlc-mode"), "") << bearer;
    EXPECT_EQ(stored((at + "/rlc-config").c_str(), "rlc-mode"), "am") << bearer;
    EXPECT_EQ(stored((at + "/rlc-config/am").c_str(), "t-reordering"), "10") << bearer;
    EXPECT_EQ(stored((at + "/rlc-config/um").c_str(), "t-reordering"), "5") << bearer;
    EXPECT_EQ(stored((at + "/pdcp-config/rlc-mode-um").c_str(), "pdcp-sn-size"), data ? "12" : "") << bearer;
    EXPECT_NE(out.find("<bucket-size-duration>100</bucket-size-duration>"), std::string::npos) << bearer << ": " << out;
    EXPECT_NE(out.find("<t-poll-retransmit>5</t-poll-retransmit>"), std::string::npos) << bearer << ": " << out;
    EXPECT_EQ(out.find("<discard-timer>100</discard-timer>") != std::string::npos, data) << bearer << ": " << out;
  }
  // Written at the bearer of the request and no other.
  EXPECT_FALSE(objectExists("/enb/bearer-configs/drb-qci-2"));
}

// A leaf of another container kind, a PDCP container under a signalling bearer, a value of
// the wrong type or out of range: refused before anything of the edit is stored.
TEST_F(MgmtAgent, BearerLeavesOutsideTheirContainerKindAreRefused) {
  auto drb7 = [](std::string const& inner) { return enb("<bearer-configs><drb-qci-7>" + inner + "</drb-qci-7></bearer-configs>"); };
  const RefusedEdit cases[] = {
      {"rlc-mode in the bearer", drb7("<priority>2</priority><rlc-mode>am</rlc-mode>")},
      {"priority in rlc-config", drb7("<rlc-config><priority>2</priority></rlc-config>")},
      {"um leaf in am", drb7("<rlc-config><am><uplink-sn-field-length>5</uplink-sn-field-length></am></rlc-config>")},
      {"am leaf in um", drb7("<rlc-config><um><poll-pdu>4</poll-pdu></um></rlc-config>")},
      {"pdcp-sn-size in rlc-mode-am", drb7("<pdcp-config><rlc-mode-am><pdcp-sn-size>7</pdcp-sn-size></rlc-mode-am></pdcp-config>")},
      {"name spelled with a z", drb7("<prioritized-bit-rate>8</prioritized-bit-rate>")},
      {"capital letter", drb7("<Priority>2</Priority>")},
      {"priority out of range", drb7("<priority>17</priority>")},
      {"unknown literal", drb7("<rlc-config><am><poll-pdu>5</poll-pdu></am></rlc-config>")},
      {"wrong type", drb7("<pdcp-config><rlc-mode-am><status-report-required>maybe</status-report-required></rlc-mode-am></pdcp-config>")},
      {"pdcp under srb1", enb("<bearer-configs><srb1><pdcp-config><discard-timer>50</discard-timer></pdcp-config></srb1></bearer-configs>")},
  };
  expectRefused(cases);
  EXPECT_FALSE(objectExists("/enb/bearer-configs/drb-qci-7"));
  EXPECT_FALSE(objectExists("/enb/bearer-configs/drb-qci-7/rlc-config"));
  EXPECT_FALSE(objectExists("/enb/bearer-configs/drb-qci-7/pdcp-config/rlc-mode-am"));
  EXPECT_FALSE(objectExists("/enb/bearer-configs/srb1/pdcp-config"));
  EXPECT_TRUE(notices.taken().empty());
}

TEST_F(MgmtAgent, BadInputIsRefusedAndWritesNothing) {
  const RefusedEdit cases[] = {
      {"unknown leaf", internal("<timers><no-such-leaf>1</no-such-leaf></timers>")},
      {"out of range", internal("<start-restart><sib1-value-tag>32</sib1-value-tag></start-restart>")},
      {"wrong type", internal("<platform><number-of-sectors>two</number-of-sectors></platform>")},
      {"unknown literal", internal("<harq><ack-nack-feedback-mode>sometimes</ack-nack-feedback-mode></harq>")},
      {"state leaf", enb("<one-pps><op-state>enabled</op-state></one-pps>")},
      {"malformed", "<enb-internal", true},
      {"string longer than its length", internal("<sctp><enbSctpSocketInterface><interfaceName>" +
                                                 std::string(33, 'e') + "</interfaceName></enbSctpSocketInterface></sctp>")},
      {"address outside its pattern", internal("<wireshark-logging><trace-ip-address>host.example</trace-ip-address>"
                                               "</wireshark-logging>")},
      {"address longer than its length", internal("<wireshark-logging><trace-ip-address>" + std::string(46, '1') +
                                                  "</trace-ip-address></wireshark-logging>")},
      {"int8 below its range", internal("<ue-measurements><config-handover-permanent><a3-offset>-31</a3-offset>"
                                        "</config-handover-permanent></ue-measurements>")},
      {"int8 beyond the type", internal("<ue-measurements><config-handover-permanent><a3-offset>200</a3-offset>"
                                        "</config-handover-permanent></ue-measurements>")},
      {"uint16 above its range", internal("<sctp><enbSctpSocketInterface><vlanId>4096</vlanId>"
                                          "</enbSctpSocketInterface></sctp>")},
      {"uint16 beyond the type", internal("<sctp><local-port>65536</local-port></sctp>")},
      {"uint16 negative", internal("<egtp><server-port>-1</server-port></egtp>")},
  };
  expectRefused(cases);
  EXPECT_FALSE(objectExists("/enb-internal/platform"));
  EXPECT_FALSE(objectExists("/enb/one-pps"));
  EXPECT_FALSE(objectExists("/enb-internal/sctp/enbSctpSocketInterface"));
  EXPECT_FALSE(objectExists("/enb-internal/wireshark-logging"));
  EXPECT_TRUE(notices.taken().empty());
}

// The edges of the same type families are accepted and stored as sent.
TEST_F(MgmtAgent, TheEdgesOfEachTypeFamilyAreAccepted) {
  std::string name(32, 'e');
  std::string out = client(steps(
      {editStep(internal("<sctp><local-port>65535</local-port><enbSctpSocketInterface><interfaceName>" + name +
                         "</interfaceName><ipAddress>fe80::1</ipAddress><vlanId>4095</vlanId>"
                         "</enbSctpSocketInterface></sctp>"
                         "<ue-measurements><config-handover-permanent><a3-offset>-30</a3-offset>"
                         "</config-handover-permanent></ue-measurements>"))}));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_EQ(fieldsAt("nctest", "/enb-internal/sctp/enbSctpSocketInterface"),
            (std::map<std::string, std::string>{{"interfaceName", name}, {"ipAddress", "fe80::1"}, {"vlanId", "4095"}}));
  EXPECT_EQ(fieldsAt("nctest", "/enb-internal/sctp").at("local-port"), "65535");
  EXPECT_EQ(fieldsAt("nctest", "/enb-internal/ue-measurements/config-handover-permanent").at("a3-offset"), "-30");
}

TEST_F(MgmtAgent, CandidateAndOtherSourcesAreRefused) {
  std::string out = client(
      R"([{"op":"edit-config","target":"candidate","config":")" + config(internal("<harq/>")) + R"("},)" +
      R"({"op":"get-config","source":"startup"}])");
  EXPECT_EQ(out.find("\"ok\": true"), std::string::npos) << out;
}

TEST_F(MgmtAgent, SecretsAreMaskedInReplies) {
  std::string out = client(steps({editStep(enb("<performance-management-3gpp><user-name>ops</user-name>"
                                               "<password>s3cr3t-value</password></performance-management-3gpp>")),
                                  getStep(enb("<performance-management-3gpp/>"), true)}));
  EXPECT_EQ(stored("/enb/performance-management-3gpp", "password"), "s3cr3t-value") << out;
  EXPECT_EQ(out.find("s3cr3t-value"), std::string::npos) << out;
  EXPECT_NE(out.find("<password>********</password>"), std::string::npos) << out;
}

TEST_F(MgmtAgent, GetConfigLeavesOutStateThatGetReturns) {
  std::string out = client(steps({editStep(enb("<one-pps><good-one-pps-required>true</good-one-pps-required>"
                                               "</one-pps>"))}));
  ASSERT_NE(out.find("<ok/>"), std::string::npos) << out;
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet fields(1);
  ASSERT_EQ(fields.bindString("op-state", "enabled"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dd.updateObject(*conn, ns, "/enb/one-pps", fields), GBL::RESULT_SUCCESS);
  (void)dd.releaseConnection(conn);
  std::string get = client(steps({getStep(enb("<one-pps/>"))}));
  std::size_t logAt = nctest::agentLog().size();
  std::string getConfig = client(steps({getStep(enb("<one-pps/>"), true)}));
  EXPECT_EQ(linesOf(nctest::agentLog().substr(logAt), "warn", "readXPathFromDataStore",
                    "Skipping config false leaf /orvanta-enb:enb/one-pps (leaf=op-state)"),
            1)
      << nctest::agentLog().substr(logAt);
  EXPECT_EQ(linesOf(nctest::agentLog().substr(logAt), "info", "netconf_rpc_getconfig",
                    "Received Netconf 'get-config' RPC"),
            1);
  EXPECT_NE(get.find("<op-state>enabled</op-state>"), std::string::npos) << get;
  EXPECT_EQ(getConfig.find("op-state"), std::string::npos) << getConfig;
  EXPECT_NE(getConfig.find("<good-one-pps-required>true"), std::string::npos) << getConfig;
}

// A filter naming one leaf of a container never stored selects nothing: empty data, no error;
// a get-config naming a config false container writes its warning and reads nothing.
TEST_F(MgmtAgent, AFilterOnALeafOfAContainerNeverStoredAnswersEmptyData) {
  ASSERT_FALSE(nctest::objectExists("/enb/s1-hand-out"));
  std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({getStep(enb("<s1-hand-out><timer-s1-reloc-prep/></s1-hand-out>")),
                                  getStep(enb("<s1-hand-out><timer-s1-reloc-prep/></s1-hand-out>"), true),
                                  getStep(enb("<gnss/>"), true)}));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_EQ(out.find("data-missing"), std::string::npos) << out;
  EXPECT_EQ(out.find("timer-s1-reloc-prep"), std::string::npos) << out;
  std::string log = nctest::agentLog().substr(logAt);
  EXPECT_EQ(linesOf(log, "warn", "readXPathFromDataStore", "Skipping config false node /orvanta-enb:enb/gnss"), 1)
      << log;
  EXPECT_EQ(linesOf(log, "warn", "readXPathFromDataStore",
                    "No data returned from datastore for /orvanta-enb:enb/s1-hand-out"),
            2)
      << log;
}

// A get-config skips a config false container whole; only one with leaves of its own has a
// datastore read to skip and writes that step's warning (/enb/gnss), one without leaves
// (/enb/software) writes nothing.
TEST_F(MgmtAgent, AGetConfigOfAConfigFalseContainerWithoutLeavesWritesNoLine) {
  std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({getStep(enb("<software/>"), true), getStep(enb("<gnss/>"), true)}));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_EQ(out.find("<software"), std::string::npos) << out;
  std::string log = nctest::agentLog().substr(logAt);
  EXPECT_EQ(linesOf(log, "warn", "readXPathFromDataStore", "Skipping config false node /orvanta-enb:enb/software"), 0)
      << log;
  EXPECT_EQ(linesOf(log, "warn", "readXPathFromDataStore", "Skipping config false node /orvanta-enb:enb/gnss"), 1)
      << log;
}

TEST_F(MgmtAgent, ABadStoredLeafIsSkippedNotTheWholeAnswer) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet fields(1);
  ASSERT_EQ(fields.bindString("server-port", "not-a-number"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(fields.bindString("stray-field", "x"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dd.storeObject(*conn, ns, "/enb-internal/egtp", fields), GBL::RESULT_SUCCESS);
  GBL::KeyValueSet good(1);
  ASSERT_EQ(good.bindString("local-port", "36412"), GBL::RESULT_SUCCESS);
  ASSERT_EQ(dd.storeObject(*conn, ns, "/enb-internal/sctp", good), GBL::RESULT_SUCCESS);
  (void)dd.releaseConnection(conn);
  std::string out = client(steps({getStep(internal("<egtp/><sctp/>").substr(0, 0) + internal("<sctp/>")),
                                  getStep(internal("<egtp/>"))}));
  EXPECT_NE(out.find("<local-port>36412</local-port>"), std::string::npos) << out;
  EXPECT_EQ(out.find("not-a-number"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
}

// A record with 10,000 stored fields the model does not have costs one warning line naming
// the count and the first names, and not again on the next read within the minute.
TEST_F(MgmtAgent, FieldsOutsideTheModelAreToldInOneLinePerRecord) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet fields(1);
  ASSERT_EQ(fields.bindString("local-port", "36412"), GBL::RESULT_SUCCESS);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(fields.bindString(("stray-" + std::to_string(i)).c_str(), "x"), GBL::RESULT_SUCCESS);
  }
  ASSERT_EQ(dd.storeObject(*conn, ns, "/enb-internal/sctp", fields), GBL::RESULT_SUCCESS);
  (void)dd.releaseConnection(conn);
  std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({getStep(internal("<sctp/>"), true), getStep(internal("<sctp/>"), true)}));
  EXPECT_NE(out.find("<local-port>36412</local-port>"), std::string::npos) << out;
  std::string log = nctest::agentLog().substr(logAt);
  std::size_t lines = 0;
  for (std::size_t at = log.find("not in the model"); at != std::string::npos; at = log.find("not in the model", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log.substr(0, 2000);
  EXPECT_NE(log.find("|readXPathFromDataStore|Skipping 10000 stored fields of /orvanta-enb-internal:enb-internal/sctp: "
                     "not in the model (stray-"),
            std::string::npos)
      << log.substr(0, 2000);
}

// The replies of get and get-config are valid data of our modules.
TEST_F(MgmtAgent, YanglintAcceptsTheReplies) {
  std::string out = client(steps({editStep(internal("<wireshark-logging><rrc-logging-enabled>true</rrc-logging-enabled>"
                                                    "<trace-ip-address>10.1.2.3</trace-ip-address>"
                                                    "<stats-logging-config><interval>5</interval></stats-logging-config>"
                                                    "</wireshark-logging>")),
                                  editStep(enb("<mme-set-list><mme-set><mme-set-id>a</mme-set-id><mme-list><mme>"
                                               "<mme-id>m1</mme-id><port>36412</port></mme></mme-list></mme-set>"
                                               "</mme-set-list>"))}));
  ASSERT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  for (std::string const& step : {getStep(internal("<wireshark-logging/>")), std::string(R"({"op":"get"})"),
                                  std::string(R"({"op":"get-config"})")}) {
    std::string reply = client(steps({step}));
    std::size_t at = reply.find("\"inner\": \"");
    ASSERT_NE(at, std::string::npos) << reply;
    // The JSON string's content, unescaped (quotes and backslashes only occur escaped).
    std::string inner;
    for (std::size_t i = at + 10; i < reply.size() && reply[i] != '"'; ++i) {
      if (reply[i] == '\\') ++i;
      inner += reply[i];
    }
    ASSERT_FALSE(inner.empty()) << reply;
    nctest::writeRootFile("/tmp/reply.xml", inner);
    const std::string models = ENB_NETCONF_MODEL_DIR;
    std::string cmd = "yanglint -p " + enbtest::shellQuoted(models) + " -p /usr/share/yuma/modules/ietf -t get " +
                      enbtest::shellQuoted(models + "/orvanta-enb@2020-02-12.yang") + " " +
                      enbtest::shellQuoted(models + "/orvanta-enb-internal@2020-02-18.yang") +
                      " /usr/share/yang/modules/libyang/ietf-yang-library@2019-01-04.yang "
                      "/usr/share/yang/modules/libyang/ietf-datastores@2018-02-14.yang "
                      "/usr/share/yuma/modules/ietf/ietf-netconf-monitoring@2010-10-04.yang " +
                      enbtest::shellQuoted(nctest::rootPath("/tmp/reply.xml"));
    EXPECT_EQ(std::system(cmd.c_str()), 0) << inner;
  }
}

// Fixture objects as one edit-config per root (replacing what earlier tests left), through
// the NETCONF client: the client's output.
std::string provisionThroughNetconf(std::vector<dsfixture::FixtureObject> const& objects) {
  std::vector<std::string> roots = nctest::objectsAsXml(objects);
  EXPECT_EQ(roots.size(), 2u);
  std::vector<std::string> edits;
  for (std::string xml : roots) {
    for (std::size_t at = xml.find('"'); at != std::string::npos; at = xml.find('"', at + 2)) xml.replace(at, 1, "\\\"");
    edits.push_back(editStep(xml, "replace"));
  }
  return client(steps(edits));
}

std::vector<dsfixture::FixtureObject> fixtureObjects(std::vector<const char*> const& files) {
  std::vector<dsfixture::FixtureObject> objects;
  for (const char* file : files) {
    std::vector<dsfixture::FixtureObject> more;  // the parser starts its output afresh
    std::string error;
    EXPECT_TRUE(dsfixture::parseFixture(enbtest::readFile(file), more, &error)) << error;
    objects.insert(objects.end(), more.begin(), more.end());
  }
  return objects;
}

// The default cells provisioned through NETCONF alone (one edit-config per root, replacing
// what earlier tests left) are stored object for object, field for field, as the fixture
// writes them directly through the datastore client.
TEST_F(MgmtAgent, TheDefaultCellsWrittenThroughNetconfEqualThemWrittenDirectly) {
  std::vector<dsfixture::FixtureObject> objects = fixtureObjects({dsfixture::defaultCellsFile()});
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects(objects, "direct", &error)) << error;
  std::string out = provisionThroughNetconf(objects);
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  for (auto const& object : objects) {
    std::map<std::string, std::string> direct = fieldsAt("direct", object.path);
    EXPECT_FALSE(direct.empty()) << object.path;
    EXPECT_EQ(fieldsAt("nctest", object.path), direct) << object.path;
  }
}

// One reader of the cell configuration, system information or UE-specific access over an
// instance namespace, for each key the default cells hold: the names of the reads that
// failed, and each record read (as bytes, the record cleared first) appended to `records`.
template <class T>
std::string readRecord(std::string const& name, GBL::CmnResult result, T const& record, std::string& records) {
  records.append(reinterpret_cast<const char*>(&record), sizeof record);
  return result == GBL::RESULT_SUCCESS ? "" : name + " ";
}
template <class T>
std::string readAll(GBL::CmnResult (*reader)(T&, const char*), const char* name, const char* ns, std::string& records) {
  T record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  return readRecord(name, reader(record, ns), record, records);
}
template <class T>
std::string readAll(GBL::CmnResult (*reader)(T&, unsigned int, const char*), const char* name, const char* ns,
                    std::string& records) {
  std::string failed;
  for (unsigned cell : {1u, 2u}) {
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    failed += readRecord(std::string(name) + "(" + std::to_string(cell) + ")", reader(record, cell, ns), record, records);
  }
  return failed;
}
template <class T>
std::string readAll(GBL::CmnResult (*reader)(T&, GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e, const char*),
                    const char* name, const char* ns, std::string& records) {
  std::string failed;
  for (auto type : {GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbAm, GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_drbUm}) {
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    failed += readRecord(std::string(name) + "(" + std::to_string(type) + ")", reader(record, type, ns), record, records);
  }
  return failed;
}

std::string readEveryCellAndUeRecord(const char* ns, std::string& records) {
  std::string failed;
#define DS_ROW(Type, Key, freeGet, freeSet) failed += readAll(&DatastoreGen::freeGet, #freeGet, ns, records);
#include "DsRecordRows.inc"
#undef DS_ROW
  return failed;
}

// The lines of `log` that contain `needle`.
int countLines(std::string const& log, std::string const& needle) {
  int n = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

// The datastore's warnings (FRM_STORE lines) in the log after the first `from` bytes.
std::string storeWarningsSince(std::size_t from) {
  std::string log = nctest::agentLog();
  std::string out;
  std::size_t at = from;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.find("FRM_STORE") != std::string::npos) out += line + "\n";
    at = end + 1;
  }
  return out;
}

// A full cell provisioned through NETCONF alone (the default FDD and TDD cells with their
// UE-specific configuration: bearers, eGTP entries, measurement containers and events,
// UE-dedicated MAC/PHY containers, and the SON server address) is read by every cell,
// system information, UE and bearer reader without a warning, into the same records as the
// same objects written directly.
TEST_F(MgmtAgent, ACellProvisionedThroughNetconfAloneIsReadWithoutAWarning) {
  std::vector<dsfixture::FixtureObject> objects =
      fixtureObjects({dsfixture::defaultCellsFile(), dsfixture::ueSpecificFile()});
  objects.push_back({"/enb-internal/son/server-address", {{"non-existing-leaf-to-mimic-optional-struct", "true"}}});
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects(objects, "direct-ue", &error)) << error;
  std::string out = provisionThroughNetconf(objects);
  ASSERT_EQ(out.find("\"ok\": false"), std::string::npos) << out;

  std::size_t logAt = nctest::agentLog().size();
  std::string throughNetconf;
  EXPECT_EQ(readEveryCellAndUeRecord("nctest", throughNetconf), "");
  EXPECT_EQ(storeWarningsSince(logAt), "");
  std::string direct;
  EXPECT_EQ(readEveryCellAndUeRecord("direct-ue", direct), "");
  EXPECT_TRUE(throughNetconf == direct) << "the records read differ";

  // The reader's warnings do reach the log: a cell that is not there is reported.
  logAt = nctest::agentLog().size();
  GBL::_DsOrvantaEnb_MIB_MibConfig mib{};
  EXPECT_NE(DatastoreGen::distributed_SystemInfoGetMIB(mib, 9, "nctest"), GBL::RESULT_SUCCESS);
  EXPECT_NE(storeWarningsSince(logAt), "");
}

TEST_F(MgmtAgent, ModulesStateIsAnsweredFromTheModelContext) {
  std::string out = client(
      steps({getStep("<modules-state xmlns=\\\"urn:ietf:params:xml:ns:yang:ietf-yang-library\\\"/>")}));
  EXPECT_NE(out.find("<module-set-id>orvanta-"), std::string::npos) << out;
  EXPECT_NE(out.find("<name>orvanta-custom-rpcs</name><revision>2020-02-19</revision>"), std::string::npos) << out;
}

TEST_F(MgmtAgent, RebootAnswersOkOnlyWhenTheRequestWasAccepted) {
  std::size_t logAt = nctest::agentLog().size();
  std::string rpc = R"({"op":"dispatch","rpc":"<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"})";
  std::string out = client(steps({rpc}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  reboots.answerWith(GBL::RESULT_FAILURE);
  out = client(steps({rpc}));
  EXPECT_NE(out.find("operation-failed"), std::string::npos) << out;
  EXPECT_EQ(reboots.calls(), 2);
  EXPECT_EQ(linesOf(nctest::agentLog().substr(logAt), "info", "netconf_rpc_reboot", "Received Netconf Reboot RPC"), 2);
}

// A client that drops its connection without close-session: the session loop sees the
// session end, says so and removes it.
TEST_F(MgmtAgent, ADroppedSessionIsLoggedAsTerminatedAndRemoved) {
  std::size_t logAt = nctest::agentLog().size();
  std::string raw = client(R"([{"op":"raw-session","messages":["<rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><get/></rpc>"]}])");
  EXPECT_NE(raw.find("rpc-reply"), std::string::npos) << raw;
  auto logged = [&logAt](const char* text) {
    for (int i = 0; i < 1500; ++i) {  // up to 30 s on a loaded machine
      if (nctest::agentLog().find(text, logAt) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(logged("|handleRequests|New Netconf session accepted")) << nctest::agentLog().substr(logAt);
  EXPECT_TRUE(logged(":  event session terminated")) << nctest::agentLog().substr(logAt);
  EXPECT_TRUE(logged("|localTerminateSession|Closing session ")) << nctest::agentLog().substr(logAt);
  EXPECT_EQ(nctest::agentLog().find("An unhandled request came in", logAt), std::string::npos);
}

// A notice that cannot be sent is told in a line naming its schema path, one per path; the
// edit is stored and answered ok all the same.
TEST_F(MgmtAgent, ANoticeThatCannotBeSentIsToldInALine) {
  notices.answerWith(GBL::RESULT_FAILURE);
  const std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con>211</guard-timeout-con></timers>"
                                                    "<limits><max-ues-product>11</max-ues-product></limits>"))}));
  notices.answerWith(GBL::RESULT_SUCCESS);
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "211");
  const std::string log = nctest::agentLog().substr(logAt);
  for (const char* path : {"/enb-internal/timers", "/enb-internal/limits"}) {
    EXPECT_EQ(countLines(log, std::string("Could not announce the change of ") + path + "\n"), 1) << log;
  }
}

TEST_F(MgmtAgent, AnEditPostedToTheModuleIsLoggedWithItsTransaction) {
  auto* logging = LoggingUtils::LoggingUtilsInterface::get().getBase();
  std::int32_t level = logging->getLogLevel(LoggingUtils::LOG_APPL_NETCONF);
  logging->setLogLevel(LoggingUtils::LOG_APPL_NETCONF, LoggingUtils::LEVEL_DEBUG);
  std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({editStep(internal("<s1ap><s1ap-state>true</s1ap-state></s1ap>"))}));
  logging->setLogLevel(LoggingUtils::LOG_APPL_NETCONF, level);
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  std::string log = nctest::agentLog().substr(logAt);
  EXPECT_EQ(countLines(log, "|netconf_rpc_editconfig|Successfully send Netconf edit-config request to handling node(tid="), 1);
  EXPECT_EQ(countLines(log, "Received edit config , transActionId = "), 1) << log;
  EXPECT_EQ(countLines(log, "Could not send 'edit-config' Response"), 0) << "the answer was sent";
  // The module's walk over the request: each node's step under localEditNode.
  EXPECT_EQ(linesOf(log, "debug", "localEditNode", "Found a mapping for /orvanta-enb-internal:enb-internal/s1ap"), 1)
      << log;
  EXPECT_EQ(linesOf(log, "debug", "localEditNode", "Skipping leaf node"), 1) << log;
}

TEST_F(MgmtAgent, ALateAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
  NetConf::setResponseWaitForTest(500000);
  reboots.hold();
  std::string rpc = R"({"op":"dispatch","rpc":"<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"})";
  // The handler holds the answer until the wait has run out and the client has its error.
  std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({rpc}));
  EXPECT_NE(out.find("No response from handling server within given timeout"), std::string::npos) << out;
  EXPECT_EQ(linesOf(nctest::agentLog().substr(logAt), "error", "netconf_rpc_reboot",
                    "No response came back within the given timeout"),
            1);
  reboots.release();
  NetConf::setResponseWaitForTest(10000000);
  out = client(steps({editStep(internal("<s1ap><s1ap-state>true</s1ap-state></s1ap>")), getStep(internal("<s1ap/>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<s1ap-state>true</s1ap-state>"), std::string::npos) << out;
  EXPECT_EQ(NetConf::responseQueueDepth(), 0u);
}

TEST_F(MgmtAgent, AccountsOutsideTheSettingAndWrongPasswordsGetNoSession) {
  std::size_t logAt = nctest::agentLog().size();
  EXPECT_NE(client(R"([{"op":"capabilities"}])", "other", nctest::kPassword).find("connect-error"), std::string::npos);
  EXPECT_NE(client(R"([{"op":"capabilities"}])", nctest::kUser, "wrong").find("connect-error"), std::string::npos);
  // The refusal names no account: a user name is never logged.
  std::string log = nctest::agentLog().substr(logAt);
  EXPECT_GE(countLines(log, "|Invalid username/password combination\n"), 2) << log;
  EXPECT_EQ(countLines(log, "Invalid username/password combination ("), 0) << log;
}

// The server's set-up says what it did, step by step, in order: each module with the file it
// came from, the models, writable running, the model's features, the edit-config callback,
// the model, and the SSH endpoint.
TEST_F(MgmtAgent, TheSetUpWritesItsSuccessLinesInOrder) {
  std::string log = nctest::agentLog();
  const char* steps[] = {
      "|Successfully added module ietf-netconf from ietf-netconf",
      "|Successfully added module orvanta-enb from orvanta-enb@2020-02-12.yang\n",
      "|Successfully added module orvanta-enb-internal from orvanta-enb-internal@2020-02-18.yang\n",
      "|Successfully added module orvanta-custom-rpcs from orvanta-custom-rpcs@2020-02-19.yang\n",
      "|localSetupModel|Successfully setup models,try to set the server writable\n",
      "|localEnableWritableRunning|Successfully set Running instance to writable\n",
      "|localSetFeatures|Successfully integrated-gnss and cbrs\n",
      "|setupNetconfModel|Netconf started with writable running instance, enable the edit-config rpc\n",
      "|localAddCallback|Successfully added callback function for /ietf-netconf:edit-config\n",
      "|setupNetconfModel|Successfully initialised Netconf Model\n",
      "|localStartSSHNetconfServer|Successfully started SSH netconf server\n",
  };
  std::size_t at = 0;
  for (const char* step : steps) {
    std::size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log.substr(0, 20000);
    at = found;
  }
  EXPECT_EQ(countLines(log, "Successfully started netconf server on port"), 0);
}

TEST_F(MgmtAgent, AnAuthorisedPublicKeyLogsInAndAnotherKeyDoesNot) {
  std::string keys = nctest::rootPath("/etc/netconf");
  EXPECT_NE(client(R"([{"op":"capabilities"}])", nctest::kUser, "key:" + keys + "/client").find("base:1.1"),
            std::string::npos);
  EXPECT_NE(client(R"([{"op":"capabilities"}])", nctest::kUser, "key:" + keys + "/stranger").find("connect-error"),
            std::string::npos);
}

TEST_F(MgmtAgent, AThousandRequestsLeaveTheMemoryBlockCountUnchanged) {
  GBL::ScopedOverride finishedOverride{NetConf::NetConfInterface::get(), gFinished};
  ASSERT_NE(client(steps({editStep(internal("<harq><ack-nack-feedback-mode>bundling</ack-nack-feedback-mode></harq>"))}))
                .find("<ok/>"),
            std::string::npos);
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  // Warm-up: the framework's queues keep the nodes they have grown to (a high-water mark,
  // not a leak); count only after they have seen a long run.
  // Both counts are taken once the module has freed every request (it frees each one after
  // its answer is on its way, so the client may be done before that).
  std::string warm = client(R"([{"op":"repeat-get","filter":")" + internal("<harq/>") + R"(","count":300}])");
  ASSERT_TRUE(gFinished.waitAllFinished(std::chrono::seconds(60)));
  std::uint32_t before = memory->poolCount();
  std::string out = client(R"([{"op":"repeat-get","filter":")" + internal("<harq/>") + R"(","count":1000}])");
  EXPECT_NE(out.find("\"ok\": true"), std::string::npos) << out;
  ASSERT_TRUE(gFinished.waitAllFinished(std::chrono::seconds(60)));
  EXPECT_EQ(memory->poolCount(), before);
}

}  // namespace

namespace {

// cellcore's side of the notices: a process serving the lifecycle channel of the same
// instance (it records every reconfiguration handler call and the platform reboot).
TEST(MgmtAgentWithPeer, EditNoticesAndRebootReachTheLifecycleChannelOfTheInstance) {
  std::string output;
  std::unique_ptr<enbtest::PeerProcess> peer = nctest::startLifecyclePeer(LIFECYCLE_PEER, output);
  ASSERT_TRUE(enbtest::waitForText(output, "SUBSCRIBED")) << enbtest::readFile(output);
  std::string out = client(steps({editStep(internal("<cqi-reporting><sub-band-size>4</sub-band-size></cqi-reporting>"))}));
  ASSERT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_TRUE(enbtest::waitForText(output, "RECONF /enb-internal/cqi-reporting")) << enbtest::readFile(output);
  out = client(R"([{"op":"dispatch","rpc":"<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"}])");
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(peer->waitExit(std::chrono::seconds(15)), 0) << enbtest::readFile(output);
  EXPECT_NE(enbtest::readFile(output).find("REBOOT"), std::string::npos) << enbtest::readFile(output);
}

}  // namespace

namespace {

// A second start of the module while it runs is refused, saying why (its response queue is
// the running one's): the alert line and the start failure's reason, for the program's line
// on standard error; the running agent goes on serving, and once stopped starts again.
TEST(MgmtAgentStart, ASecondStartWhileItRunsIsRefusedSayingWhy) {
  const std::size_t logAt = nctest::agentLog().size();
  EXPECT_EQ(NetConf::startNetconfModule(), GBL::RESULT_FAILURE);
  EXPECT_EQ(NetConf::startFailure(), "the module's response queue could not be made");
  const std::string log = nctest::agentLog().substr(logAt);
  EXPECT_NE(log.find("Failed to initialise the libnetconf2 implementation"), std::string::npos) << log;
  std::string out = client(steps({getStep(internal("<timers/>"), true)}));
  EXPECT_NE(out.find("<data"), std::string::npos) << out;
  // Stopped and started again, it serves and has no failure to tell: a reason is the start's
  // own, never one an earlier start left.
  NetConf::stopNetconfModule();
  EXPECT_EQ(NetConf::startNetconfModule(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(NetConf::startFailure(), "");
  bool listening = false;
  for (int i = 0; i < 600 && !listening; ++i) {
    listening = enbtest::portAcceptsConnections("127.0.0.1", nctest::port(), 100);
    if (!listening) usleep(50000);
  }
  ASSERT_TRUE(listening) << nctest::agentLog().substr(logAt);
  out = client(steps({getStep(internal("<timers/>"), true)}));
  EXPECT_NE(out.find("<data"), std::string::npos) << out;
}


// A node of the request that no editor takes (a tree the client library did not check against
// the model) is refused as an unknown element at its path, the answer and the edit's info line
// naming it; nothing is written.
TEST_F(MgmtAgent, TheModuleRefusesANodeNoEditorTakesNamingIt) {
  using NetConf::NetConfContainerNode;
  const std::size_t logAt = nctest::agentLog().size();
  NetConf::NetConfNode* root = NetConfContainerNode::create(nullptr, "orvanta-enb-internal", "enb-internal");
  NetConf::NetConfNode* unknown = NetConfContainerNode::create(root, "orvanta-enb-internal", "no-editor-here");
  ASSERT_NE(unknown, nullptr);
  ASSERT_NE(NetConf::NetConfLeafNode::create(unknown, "orvanta-enb-internal", "v", "1"), nullptr);
  const std::string path = unknown->getXPath();
  std::uint64_t tid = NetConf::nextTransactionId();
  NetConf::_NC_EditConfig_Request edit{tid, NetConf::NETCONF_TARGETDB_RUNNING, NetConf::NETCONF_OPERATION_MERGE, root};
  ASSERT_EQ(NetConf::NetConfInterface::get().getBase()->sendRPCEditConfig(GBL::ChannelId_netConf, tid, edit),
            GBL::RESULT_SUCCESS);
  NetConf::ResponseEntry* answer = NetConf::waitForResponse(tid, NetConf::NetConfMessage::kEditConfig, 60'000'000);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->result.result, 1);
  EXPECT_EQ(answer->result.errorTag, NetConf::kTagUnknownElement);
  EXPECT_EQ(std::string(answer->result.errorPath), path);
  EXPECT_EQ(std::string(answer->result.message), "no mapping found for " + path);
  NetConf::freeResponse(answer);
  const std::string log = nctest::agentLog().substr(logAt);
  EXPECT_NE(log.find("|localEditNode|No mapping found for " + path), std::string::npos) << log;
  EXPECT_FALSE(objectExists(path.c_str()));
  EXPECT_TRUE(notices.taken().empty());
}

}  // namespace
