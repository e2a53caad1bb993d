// mgmtagent end to end: python3-ncclient over SSH against the agent in this process, the
// datastore checked directly in a real redis-server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "NcTestHarness.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

class AgentEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(nctest::startAgent(enbtest::sharedRedis().port(), enbtest::sharedNats().url(), why)) << why;
  }
  void TearDown() override {
    if (std::getenv("NC_DUMP_LOG") != nullptr) std::fprintf(stderr, "%s", nctest::agentLog().c_str());
    nctest::stopAgent();
  }
};
auto* const kAgent = ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

constexpr const char* kInternalNs = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
constexpr const char* kEnbNs = "http://www.orvanta.com/ns/yang/orvanta-enb";

std::string internal(std::string const& body) {
  return std::string("<enb-internal xmlns=\\\"") + kInternalNs + "\\\">" + body + "</enb-internal>";
}
std::string enb(std::string const& body) { return std::string("<enb xmlns=\\\"") + kEnbNs + "\\\">" + body + "</enb>"; }
std::string config(std::string const& body) {
  return "<config xmlns=\\\"urn:ietf:params:xml:ns:netconf:base:1.0\\\" "
         "xmlns:nc=\\\"urn:ietf:params:xml:ns:netconf:base:1.0\\\">" +
         body + "</config>";
}
std::string editStep(std::string const& body, std::string const& defaultOp = "") {
  std::string step = R"({"op":"edit-config","config":")" + config(body) + "\"";
  if (!defaultOp.empty()) step += R"(,"default-operation":")" + defaultOp + "\"";
  return step + "}";
}
std::string getStep(std::string const& filter, bool configOnly = false) {
  return std::string(R"({"op":")") + (configOnly ? "get-config" : "get") + R"(","filter":")" + filter + "\"}";
}
std::string steps(std::vector<std::string> const& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out + "]";
}

// The stored fields of one datastore object, "" when absent.
std::string stored(const char* path, const char* field) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet fields(1);
  std::string value;
  if (dd.getObject(*conn, ns, path, fields) == GBL::RESULT_SUCCESS) {
    for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
      if (std::string(fields.getKey(i)) == field) value = fields.getValue(i);
    }
  }
  (void)dd.releaseConnection(conn);
  return value;
}

bool objectExists(const char* path) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet instances(1);
  bool found = DistributedData::ddtools_getInstances(*conn, ns, path, false, false, instances) == GBL::RESULT_SUCCESS;
  (void)dd.releaseConnection(conn);
  return found;
}

// Edits the agent must refuse, each in a session of its own.
struct RefusedEdit {
  const char* what;
  std::string body;
};
template <std::size_t N>
void expectRefused(RefusedEdit const (&cases)[N]) {
  for (RefusedEdit const& c : cases) {
    std::string out = client(steps({editStep(c.body)}));
    EXPECT_EQ(out.find("<ok/>"), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find("\"ok\": false"), std::string::npos) << c.what << ": " << out;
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
    return GBL::RESULT_SUCCESS;
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> guard(lock_);
    auto out = paths_;
    paths_.clear();
    return out;
  }
  void reset() { (void)taken(); }

 private:
  std::mutex lock_;
  std::vector<std::string> paths_;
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

NoticeRecorder gNotices;
RebootRecorder gReboots;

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
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con>300</guard-timeout-con>"
                                                    "<time-to-wait>10</time-to-wait></timers>")),
                                  getStep(internal("<timers/>"), true)}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "300");
  EXPECT_EQ(stored("/enb-internal/timers", "time-to-wait"), "10");
  EXPECT_NE(out.find("<guard-timeout-con>300</guard-timeout-con>"), std::string::npos) << out;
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
      {"malformed", "<enb-internal"},
  };
  expectRefused(cases);
  EXPECT_FALSE(objectExists("/enb-internal/platform"));
  EXPECT_FALSE(objectExists("/enb/one-pps"));
  EXPECT_TRUE(notices.taken().empty());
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
  std::string getConfig = client(steps({getStep(enb("<one-pps/>"), true)}));
  EXPECT_NE(get.find("<op-state>enabled</op-state>"), std::string::npos) << get;
  EXPECT_EQ(getConfig.find("op-state"), std::string::npos) << getConfig;
  EXPECT_NE(getConfig.find("<good-one-pps-required>true"), std::string::npos) << getConfig;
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
    std::string cmd = std::string("yanglint -p " ENB_NETCONF_MODEL_DIR " -p /usr/share/yuma/modules/ietf -t get ") +
                      ENB_NETCONF_MODEL_DIR "/orvanta-enb@2020-02-12.yang " ENB_NETCONF_MODEL_DIR
                      "/orvanta-enb-internal@2020-02-18.yang " + nctest::rootPath("/tmp/reply.xml");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << inner;
  }
}

// The fixture's objects as one edit-config body per root: list entries with their key first,
// leaf-list entries (name[name='v']) as values, every other object as a container.
struct XmlNode {
  std::string segment;  // as in the path, predicate included
  std::vector<std::pair<std::string, std::string>> leaves;
  std::vector<XmlNode> children;
};

XmlNode& childOf(XmlNode& parent, std::string const& segment) {
  for (XmlNode& c : parent.children) {
    if (c.segment == segment) return c;
  }
  parent.children.push_back(XmlNode{segment, {}, {}});
  return parent.children.back();
}

std::vector<std::string> segmentsOf(std::string const& path) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char ch : path.substr(1)) {
    if (ch == '\'') quoted = !quoted;
    if (ch == '/' && !quoted) {
      out.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  out.push_back(current);
  return out;
}

std::string xmlText(std::string const& text) {
  std::string out;
  for (char ch : text) out += ch == '&' ? "&amp;" : ch == '<' ? "&lt;" : std::string(1, ch);
  return out;
}

std::string toXml(XmlNode const& node) {
  std::string name = node.segment.substr(0, node.segment.find('['));
  std::string keyName, keyValue;
  if (name.size() != node.segment.size()) {
    std::string predicate = node.segment.substr(name.size() + 1);  // k='v']
    keyName = predicate.substr(0, predicate.find('='));
    keyValue = predicate.substr(keyName.size() + 2, predicate.size() - keyName.size() - 4);
  }
  if (keyName == name) return "<" + name + ">" + xmlText(keyValue) + "</" + name + ">";  // a leaf-list value
  std::string out = "<" + name + ">";
  if (!keyName.empty()) out += "<" + keyName + ">" + xmlText(keyValue) + "</" + keyName + ">";
  for (auto const& leaf : node.leaves) {
    if (leaf.first != keyName) out += "<" + leaf.first + ">" + xmlText(leaf.second) + "</" + leaf.first + ">";
  }
  for (XmlNode const& child : node.children) out += toXml(child);
  return out + "</" + name + ">";
}

std::map<std::string, std::string> fieldsAt(const char* ns, std::string const& path) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char space[37] = {};
  std::snprintf(space, sizeof(space), "%s", ns);
  GBL::KeyValueSet fields(1);
  std::map<std::string, std::string> out;
  if (dd.getObject(*conn, space, path.c_str(), fields) == GBL::RESULT_SUCCESS) {
    for (std::uint64_t i = 0; i < fields.getSize(); ++i) out[fields.getKey(i)] = fields.getValue(i);
  }
  (void)dd.releaseConnection(conn);
  return out;
}

// The default cells provisioned through NETCONF alone (one edit-config per root, replacing
// what earlier tests left) are stored object for object, field for field, as the fixture
// writes them directly through the datastore client.
TEST_F(MgmtAgent, TheDefaultCellsWrittenThroughNetconfEqualThemWrittenDirectly) {
  std::vector<dsfixture::FixtureObject> objects;
  std::string error;
  ASSERT_TRUE(dsfixture::parseFixture(enbtest::readFile(dsfixture::defaultCellsFile()), objects, &error)) << error;
  ASSERT_TRUE(dsfixture::storeObjects(objects, "direct", &error)) << error;
  XmlNode root{"", {}, {}};
  for (auto const& object : objects) {
    XmlNode* node = &root;
    for (std::string const& segment : segmentsOf(object.path)) node = &childOf(*node, segment);
    node->leaves = object.leaves;
  }
  ASSERT_EQ(root.children.size(), 2u);
  std::vector<std::string> edits;
  for (XmlNode const& top : root.children) {
    std::string xml = toXml(top);
    std::string ns = top.segment == "enb" ? kEnbNs : kInternalNs;
    xml.insert(top.segment.size() + 1, " xmlns=\\\"" + ns + "\\\"");
    edits.push_back(editStep(xml, "replace"));
  }
  std::string out = client(steps(edits));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  for (auto const& object : objects) {
    std::map<std::string, std::string> direct = fieldsAt("direct", object.path);
    EXPECT_FALSE(direct.empty()) << object.path;
    EXPECT_EQ(fieldsAt("nctest", object.path), direct) << object.path;
  }
}

TEST_F(MgmtAgent, ModulesStateIsAnsweredFromTheFixedTable) {
  std::string out = client(
      steps({getStep("<modules-state xmlns=\\\"urn:ietf:params:xml:ns:yang:ietf-yang-library\\\"/>")}));
  EXPECT_NE(out.find("orvanta-server-v1"), std::string::npos) << out;
  EXPECT_NE(out.find("orvanta-custom-rpcs@2020-02-19"), std::string::npos) << out;
}

TEST_F(MgmtAgent, RebootAnswersOkOnlyWhenTheRequestWasAccepted) {
  std::string rpc = R"({"op":"dispatch","rpc":"<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"})";
  std::string out = client(steps({rpc}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  reboots.answerWith(GBL::RESULT_FAILURE);
  out = client(steps({rpc}));
  EXPECT_NE(out.find("operation-failed"), std::string::npos) << out;
  EXPECT_EQ(reboots.calls(), 2);
}

TEST_F(MgmtAgent, ALateAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
  NetConf::setResponseWaitForTest(500000);
  reboots.hold();
  std::string rpc = R"({"op":"dispatch","rpc":"<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"})";
  // The handler holds the answer until the wait has run out and the client has its error.
  std::string out = client(steps({rpc}));
  EXPECT_NE(out.find("No response from handling server within given timeout"), std::string::npos) << out;
  reboots.release();
  NetConf::setResponseWaitForTest(10000000);
  out = client(steps({editStep(internal("<s1ap><s1ap-state>true</s1ap-state></s1ap>")), getStep(internal("<s1ap/>"))}));
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<s1ap-state>true</s1ap-state>"), std::string::npos) << out;
  EXPECT_EQ(NetConf::responseQueueDepth(), 0u);
}

TEST_F(MgmtAgent, AccountsOutsideTheSettingAndWrongPasswordsGetNoSession) {
  EXPECT_NE(client(R"([{"op":"capabilities"}])", "other", nctest::kPassword).find("connect-error"), std::string::npos);
  EXPECT_NE(client(R"([{"op":"capabilities"}])", nctest::kUser, "wrong").find("connect-error"), std::string::npos);
}

TEST_F(MgmtAgent, AnAuthorisedPublicKeyLogsInAndAnotherKeyDoesNot) {
  std::string keys = nctest::rootPath("/etc/netconf");
  EXPECT_NE(client(R"([{"op":"capabilities"}])", nctest::kUser, "key:" + keys + "/client").find("base:1.1"),
            std::string::npos);
  EXPECT_NE(client(R"([{"op":"capabilities"}])", nctest::kUser, "key:" + keys + "/stranger").find("connect-error"),
            std::string::npos);
}

TEST_F(MgmtAgent, AThousandRequestsLeaveTheMemoryBlockCountUnchanged) {
  ASSERT_NE(client(steps({editStep(internal("<harq><ack-nack-feedback-mode>bundling</ack-nack-feedback-mode></harq>"))}))
                .find("<ok/>"),
            std::string::npos);
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  // Warm-up: the framework's queues keep the nodes they have grown to (a high-water mark,
  // not a leak); count only after they have seen a long run.
  std::string warm = client(R"([{"op":"repeat-get","filter":")" + internal("<harq/>") + R"(","count":300}])");
  std::uint32_t before = memory->poolCount();
  std::string out = client(R"([{"op":"repeat-get","filter":")" + internal("<harq/>") + R"(","count":1000}])");
  EXPECT_NE(out.find("\"ok\": true"), std::string::npos) << out;
  // The module frees each request after it has answered: let the last one finish.
  for (int i = 0; i < 200 && memory->poolCount() != before; ++i) usleep(10000);
  EXPECT_EQ(memory->poolCount(), before);
}

}  // namespace

namespace {

// cellcore's side of the notices: a process serving the lifecycle channel of the same
// instance (it records every reconfiguration handler call and the platform reboot).
TEST(MgmtAgentWithPeer, EditNoticesAndRebootReachTheLifecycleChannelOfTheInstance) {
  std::string output = nctest::rootPath("/peer/events.txt");
  nctest::writeRootFile("/peer/bootstrap.txt", std::string("instance.filter: ") + nctest::kInstance + "\n");
  nctest::writeRootFile("/peer/events.txt", "");
  enbtest::PeerProcess peer(LIFECYCLE_PEER, {enbtest::sharedNats().url(), output},
                            {{"BOOTSTRAP_FILENAME", nctest::rootPath("/peer/bootstrap.txt")}});
  ASSERT_TRUE(enbtest::waitForText(output, "SUBSCRIBED")) << enbtest::readFile(output);
  std::string out = client(steps({editStep(internal("<cqi-reporting><sub-band-size>4</sub-band-size></cqi-reporting>"))}));
  ASSERT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_TRUE(enbtest::waitForText(output, "RECONF /enb-internal/cqi-reporting")) << enbtest::readFile(output);
  out = client(R"([{"op":"dispatch","rpc":"<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"}])");
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_EQ(peer.waitExit(std::chrono::seconds(15)), 0) << enbtest::readFile(output);
  EXPECT_NE(enbtest::readFile(output).find("REBOOT"), std::string::npos) << enbtest::readFile(output);
}

}  // namespace
