#include "NcTestHarness.h"

#include <crypt.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcServer.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/distributeddata/RedisClient.h"
#include "framework/system/schedule/Schedule.h"
#include <gtest/gtest.h>

#include "LoopbackPort.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace nctest {
namespace {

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

enbtest::TempRoot* gRoot = nullptr;
const char* gAddress = "127.0.0.1";  // constant-initialised: set before any dynamic initialisation
int gPort = -1;
std::thread gScheduler;

GBL::SchChannelTable gChannels[] = {
    {GBL::ChannelId_netConf, NetConf::netConfInit, nullptr, NetConf::netConfHandler},
    {GBL::ChannelId_end, nullptr, nullptr, nullptr},
};
GBL::SchReactorTable gModules[] = {
    {GBL::ReactorId_4, gChannels, 20, 1, 4194304, 0},
    {GBL::ReactorId_end, nullptr, 0, 0, 0, 0},
};

}  // namespace

bool startAgent(int redisPort, std::string const& natsUrl, std::string& why) {
  gRoot = new enbtest::TempRoot();
  if (!gRoot->ok()) return why = "no temporary root", false;
  gRoot->writeFile("/etc/zlog_syslog.conf", "[formats]\nm = \"%m%n\"\n[rules]\nuser.* \"" +
                                               gRoot->pathOf("/var/log/agent.log") + "\"; m\n");
  gRoot->writeFile("/var/log/agent.log", "");
  gRoot->writeFile("/mnt/common/bootstrap.txt", std::string("instance.filter: ") + kInstance +
                                                    "\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                    std::to_string(redisPort) + "\n");
  // The host key is the agent's own default: generated (Ed25519) at start-up.
  std::string key = gRoot->pathOf("/etc/netconf/hostkey");
  if (std::system(("mkdir -p " + enbtest::shellQuoted(gRoot->pathOf("/etc/netconf"))).c_str()) != 0) return why = "mkdir failed", false;
  struct crypt_data data {};
  const char* hash = crypt_r(kPassword, "$6$nctestsalt$", &data);
  if (hash == nullptr) return why = "crypt failed", false;
  // A client key of the test account (accepted) and a stranger's key (never authorised).
  std::string keys = gRoot->pathOf("/etc/netconf");
  if (std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + enbtest::shellQuoted(keys + "/client") +
                   " && ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + enbtest::shellQuoted(keys + "/stranger"))
                      .c_str()) != 0) {
    return why = "ssh-keygen failed for the client keys", false;
  }
  setenv("NETCONF_AUTHORIZED_KEYS", (std::string(kUser) + ":" + keys + "/client.pub").c_str(), 1);
  gRoot->writeFile("/etc/netconf/passwords", std::string(kUser) + ":" + hash + "\nother:" + hash + "\n");
  gPort = freeLoopbackPort();
  setenv("NETCONF_MODEL_PATH", ENB_NETCONF_MODEL_DIR, 1);
  setenv("NETCONF_HOST_KEY_PATH", key.c_str(), 1);
  setenv("NETCONF_PORT", std::to_string(gPort).c_str(), 1);
  setenv("NETCONF_ADDRESS", gAddress, 1);
  setenv("NETCONF_USERS", kUser, 1);
  setenv("NETCONF_PASSWORD_FILE", gRoot->pathOf("/etc/netconf/passwords").c_str(), 1);
  if (DistributedData::DataDistributionInterface::get().setString("NATS_SERVICE_URL", natsUrl.c_str(), 0) !=
      GBL::RESULT_SUCCESS) {
    return why = "cannot store the broker URL", false;
  }
  DsGenCRUDOrvantaEnb::OrvantaEnbModel{}.registerPathHandlers();
  DsGenCRUDOrvantaEnbInternal::OrvantaEnbInternalModel{}.registerPathHandlers();
  gScheduler = std::thread([] { SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(gModules); });
  for (int i = 0; i < 600; ++i) {
    if (enbtest::portAcceptsConnections("127.0.0.1", gPort, 100)) return true;
    usleep(50000);
  }
  why = "mgmtagent did not start listening: " + agentLog();
  return false;
}

void setAgentAddress(const char* address) { gAddress = address; }

void stopAgent() {
  NetConf::stopNetconfModule();
  SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
  if (gScheduler.joinable()) gScheduler.join();
  delete gRoot;
  gRoot = nullptr;
}

namespace {
class AgentEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(startAgent(enbtest::sharedRedis().port(), enbtest::sharedNats().url(), why)) << why;
  }
  void TearDown() override {
    if (std::getenv("NC_DUMP_LOG") != nullptr) std::fprintf(stderr, "%s", agentLog().c_str());
    stopAgent();
  }
};

// Each test starts with no cell and no acs entry stored: those lists hold few entries (the
// room of the cell's records that read them), and what one test leaves would narrow the next's.
class SmallListsEmptied : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(::testing::TestInfo const&) override {
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    if (conn == nullptr) return;
    char ns[37] = "nctest";
    for (const char* list : {"/enb/cu-cell-list", "/enb-internal/acs-list"}) {
      GBL::KeyValueSet entries(1);
      if (dd.getChildren(*conn, ns, list, entries) != GBL::RESULT_SUCCESS) continue;
      for (std::uint64_t i = 0; i < entries.getSize(); ++i) (void)dd.deleteObject(*conn, ns, entries.getValue(i));
    }
    (void)dd.releaseConnection(conn);
  }
};
}  // namespace

::testing::Environment* addAgentEnvironment() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SmallListsEmptied);
  return ::testing::AddGlobalTestEnvironment(new AgentEnvironment);
}

bool addAgentWithServers() {
  (void)enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
  (void)addAgentEnvironment();
  return signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

std::unique_ptr<enbtest::PeerProcess> startLifecyclePeer(const char* program, std::string& output) {
  output = rootPath("/peer/events.txt");
  writeRootFile("/peer/bootstrap.txt", std::string("instance.filter: ") + kInstance + "\n");
  writeRootFile("/peer/events.txt", "");
  return std::make_unique<enbtest::PeerProcess>(
      program, std::vector<std::string>{enbtest::sharedNats().url(), output},
      std::vector<std::pair<std::string, std::string>>{{"BOOTSTRAP_FILENAME", rootPath("/peer/bootstrap.txt")}});
}

std::string hostKeyPath() { return gRoot->pathOf("/etc/netconf/hostkey"); }

int port() { return gPort; }

std::string rootPath(std::string const& path) { return gRoot->pathOf(path); }

void writeRootFile(std::string const& path, std::string const& text) { gRoot->writeFile(path, text); }

std::string agentLog() { return gRoot->readFile("/var/log/agent.log"); }

std::string client(std::string const& steps, std::string const& user, std::string const& password,
                   std::string const& stepsName) {
  std::string stepsFile = gRoot->pathOf(stepsName);
  gRoot->writeFile(stepsName, steps);
  std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(NC_CLIENT_SCRIPT) + " 127.0.0.1 " + std::to_string(gPort) + " " + user + " " +
                        password + " " + enbtest::shellQuoted("@" + stepsFile) + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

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
std::string editStep(std::string const& body, std::string const& defaultOp) {
  std::string step = R"({"op":"edit-config","config":")" + config(body) + "\"";
  if (!defaultOp.empty()) step += R"(,"default-operation":")" + defaultOp + "\"";
  return step + "}";
}
std::string getStep(std::string const& filter, bool configOnly) {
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

// The fields stored at path in namespace ns ({} when absent).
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

bool objectExists(const char* path) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet instances(1);
  bool found = DistributedData::ddtools_getInstances(*conn, ns, path, false, false, instances) == GBL::RESULT_SUCCESS;
  (void)dd.releaseConnection(conn);
  return found;
}


std::vector<std::string> objectsAsXml(std::vector<dsfixture::FixtureObject> const& objects) {
  XmlNode root{"", {}, {}};
  for (auto const& object : objects) {
    XmlNode* node = &root;
    for (std::string const& segment : segmentsOf(object.path)) node = &childOf(*node, segment);
    node->leaves = object.leaves;
  }
  std::vector<std::string> out;
  for (XmlNode const& top : root.children) {
    std::string xml = toXml(top);
    std::string ns = top.segment == "enb" ? "http://www.orvanta.com/ns/yang/orvanta-enb"
                                          : "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
    xml.insert(top.segment.size() + 1, " xmlns=\"" + ns + "\"");
    out.push_back(xml);
  }
  return out;
}

// One command to the agent's Redis on a connection of its own; the reply as text (an
// array's elements joined by newlines).
std::string redisCommand(std::vector<std::string> const& argv) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  redisReply* r = DistributedData::RedisClientImplementation::get().command(*conn, argv);
  std::string out;
  if (r != nullptr && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)) {
    out.assign(r->str, r->len);
  }
  for (std::size_t i = 0; r != nullptr && r->type == REDIS_REPLY_ARRAY && i < r->elements; ++i) {
    if (r->element[i]->type == REDIS_REPLY_STRING) out += std::string(r->element[i]->str, r->element[i]->len) + "\n";
  }
  if (r != nullptr) freeReplyObject(r);
  (void)dd.releaseConnection(conn);
  return out;
}

// Every key of the datastore with its type and contents.
std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> out;
  std::string keys = redisCommand({"KEYS", "*"});
  for (std::size_t at = 0, end; (end = keys.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string key = keys.substr(at, end - at);
    const std::string type = redisCommand({"TYPE", key});
    std::string content;
    if (type == "string") content = redisCommand({"GET", key});
    if (type == "hash") content = redisCommand({"HGETALL", key});
    if (type == "list") content = redisCommand({"LRANGE", key, "0", "-1"});
    out[key] = type + ":" + content;
  }
  return out;
}

}  // namespace nctest
