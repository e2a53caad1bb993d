// The lines the NETCONF module writes on its handler's and its response queue's paths,
// success and failure alike: one table of cases, each run against a fresh log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/remoteManagement/netconf/NcModule.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VirtualSlot.h"

namespace {

using NetConf::NetConfMessage;

std::uint32_t poolCount() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

// Lines of `level` ("error", "info", ...) under the logging tag `tag` written by `function`
// whose text is `text`.
int linesOf(enbtest::LogCapture const& log, std::string const& level, std::string const& tag,
            std::string const& function, std::string const& text) {
  return enbtest::countLogLines(log.text(), level, function, text, tag);
}

// The reboot lifecycle management answers.
class RebootAnswer : public NetConf::NetConfRebootBase {
 public:
  explicit RebootAnswer(GBL::CmnResult answer) : answer_(answer) {}
  GBL::CmnResult requestReboot() override { return answer_; }

 private:
  GBL::CmnResult answer_;
};

// A channel-37 message of `kind` without a request record (as a damaged message reaches
// the handler), handed to the handler.
void handleBare(std::uint32_t kind) {
  auto* message = GBL::poolNew<NetConfMessage>(static_cast<NetConfMessage::Kind>(kind), nullptr);
  ASSERT_NE(message, nullptr);
  NetConf::NetConfInterface::get().getBase()->messageHandler(message);
}

void handleReboot(std::uint64_t transactionId) {
  auto* message = NetConfMessage::create(NetConf::_NC_Reboot_Request{transactionId});
  ASSERT_NE(message, nullptr);
  NetConf::NetConfInterface::get().getBase()->messageHandler(message);
}

// An edit-config request that writes nothing (no tree), handed to the handler: its answer
// is all it makes.
void handleEmptyEdit(std::uint64_t transactionId) {
  auto* message = NetConfMessage::create(
      NetConf::_NC_EditConfig_Request{transactionId, NetConf::NETCONF_TARGETDB_RUNNING, NetConf::NETCONF_OPERATION_MERGE, nullptr});
  ASSERT_NE(message, nullptr);
  NetConf::NetConfInterface::get().getBase()->messageHandler(message);
}

void takeAnswer(std::uint64_t transactionId, NetConfMessage::Kind kind) {
  NetConf::ResponseEntry* entry = NetConf::waitForResponse(transactionId, kind, 5'000'000);
  EXPECT_NE(entry, nullptr);
  NetConf::freeResponse(entry);
}

struct LineCase {
  const char* name;
  bool queueOpen;
  bool rebootAccepted;
  std::function<void()> act;
  std::vector<std::string> lines;  // each written exactly once
  std::vector<std::string> absent = {};  // none written
};

void PrintTo(LineCase const& c, std::ostream* os) { *os << c.name; }

class NcModuleLinesTest : public testing::TestWithParam<LineCase> {};

TEST_P(NcModuleLinesTest, WritesItsLines) {
  LineCase const& c = GetParam();
  enbtest::LogCapture log;
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_APPL_NETCONF, 8);
  RebootAnswer answer(c.rebootAccepted ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE);
  GBL::ScopedOverride reboot(NetConf::NetConfRebootInterface::get(), answer);
  if (c.queueOpen) {
    EXPECT_EQ(NetConf::initResponseQueue(), GBL::RESULT_SUCCESS);
  }
  c.act();
  EXPECT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
  for (std::string const& line : c.lines) EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  for (std::string const& line : c.absent) EXPECT_EQ(log.count(line), 0) << line << "\n" << log.text();
  EXPECT_EQ(NetConf::responseQueueDepth(), 0U);
}

NetConf::_NC_Result ok() { return NetConf::_NC_Result{}; }

INSTANTIATE_TEST_SUITE_P(
    Paths, NcModuleLinesTest,
    testing::Values(
        LineCase{"UnknownKind", true, true, [] { handleBare(4); }, {"Received an unhandled  NetConfMessage"}},
        LineCase{"KindZero", true, true, [] { handleBare(0); }, {"Received an unhandled  NetConfMessage"}},
        LineCase{"GetWithoutRequest", true, true, [] { handleBare(NetConfMessage::kGet); },
                 {"Could not get 'get' request from message"}},
        LineCase{"EditWithoutRequest", true, true, [] { handleBare(NetConfMessage::kEditConfig); },
                 {"Could not get 'edit-config' request from message"}},
        LineCase{"RebootWithoutRequest", true, true, [] { handleBare(NetConfMessage::kReboot); },
                 {"Could not get Reboot request from message"}},
        LineCase{"RebootAccepted", true, true,
                 [] {
                   handleReboot(41);
                   takeAnswer(41, NetConfMessage::kReboot);
                 },
                 {"|sendRebootResponse|Added RPC 'reboot' response to response queue",
                  "Successfully send netconf response, result = Success", "|libnetconf2_waitForResponse|Found response for tid 41",
                  "|initImplementation|Successfully created the libnetconf2 response queue"}},
        LineCase{"RebootRefused", true, false,
                 [] {
                   handleReboot(42);
                   takeAnswer(42, NetConfMessage::kReboot);
                 },
                 {"Successfully send netconf response, result = Failure"}},
        LineCase{"RebootNotQueued", false, true, [] { handleReboot(43); },
                 {"|sendRebootResponse|Could not store RPC 'reboot' result in libnetconf2 response queue",
                  "Could not send reboot Response"}},
        LineCase{"GetNotQueued", false, true, [] { EXPECT_NE(NetConf::sendGetResponse(44, nullptr, ok()), 0); },
                 {"|sendGetResponse|Could not store RPC 'get' result in libnetconf2 response queue"}},
        LineCase{"EditNotQueued", false, true, [] { EXPECT_NE(NetConf::sendEditConfigResponse(45, ok()), 0); },
                 {"|sendEditConfigResponse|Could not store RPC 'edit-config' result in libnetconf2 response queue"}},
        LineCase{"EditAnswerNotQueued", false, true, [] { handleEmptyEdit(48); },
                 {"|sendEditConfigResponse|Could not store RPC 'edit-config' result in libnetconf2 response queue",
                  "Could not send 'edit-config' Response"}},
        LineCase{"RequestMessageMadeAndRead", true, true,
                 [] {
                   NetConfMessage* m = NetConfMessage::create(NetConf::_NC_Reboot_Request{46});
                   ASSERT_NE(m, nullptr);
                   EXPECT_EQ(m->getRPCGetReq(), nullptr);
                   ASSERT_NE(m->getRPCRebootReq(), nullptr);
                   EXPECT_EQ(m->getRPCRebootReq()->transactionId, 46U);
                   GBL::Message::destroyMessage(m);
                 },
                 {"|createMessage|ChannelId = 37, data = 0x", "|NetConfMessage|Try to create a NetConfRebootRequest message",
                  "|NetConfMessage|this = 0x", "messageId = 1, m_rpcRebootReq = 0x", "|getRPCGetReq|Invalid message decode"}},
        LineCase{"RequestMessageWithoutMemory", true, true,
                 [] {
                   enbtest::RefusingMemory scarce(sizeof(NetConfMessage));
                   GBL::ScopedOverride refusing(SysMemory::MemoryInterface::get(), scarce);
                   EXPECT_EQ(NetConfMessage::create(NetConf::_NC_EditConfig_Request{}), nullptr);
                 },
                 {"|createMessage|ChannelId = 37, data = 0x", "|createMessage|Can't create Message"},
                 {"|NetConfMessage|"}},
        LineCase{"RequestRecordWithoutMemory", true, true,
                 [] {
                   enbtest::RefusingMemory scarce(sizeof(NetConf::_NC_Get_Request));
                   GBL::ScopedOverride refusing(SysMemory::MemoryInterface::get(), scarce);
                   EXPECT_EQ(NetConfMessage::create(NetConf::_NC_Get_Request{}), nullptr);
                 },
                 {"|NetConfMessage|Try to create a NetConfGetRequest message", "|NetConfMessage|Can't create Message"},
                 {"|createMessage|Can't create Message", "messageId = "}},
        LineCase{"RequestNotPosted", true, true,
                 [] {
                   std::uint64_t tid = 47;
                   EXPECT_NE(NetConf::NetConfInterface::get().getBase()->sendRPCReboot(GBL::ChannelId_netConf, tid), 0);
                 },
                 {"|send|Sending NetConf message NETCONF_STARTUP", "|send|rc = failure"}},
        LineCase{"StaleAnswerDropped", true, true,
                 [] {
                   EXPECT_EQ(NetConf::sendEditConfigResponse(7, ok()), 0);
                   EXPECT_EQ(NetConf::sendGetResponse(8, nullptr, ok()), 0);
                   takeAnswer(8, NetConfMessage::kGet);
                 },
                 {"|sendEditConfigResponse|Added RPC 'edit-config' response to response queue", "|sendGetResponse|Added RPC 'get' response to response queue",
                  "|libnetconf2_waitForResponse|Received invalid transId 7 vs 8, dropping response", "|libnetconf2_waitForResponse|Found response for tid 8"}}),
    [](testing::TestParamInfo<LineCase> const& param) { return std::string(param.param.name); });

// The module service's posts, with no reactor serving channel 37 here: each refused post is
// answered 1 with its own line under the operation and the remote-management identifier; the
// message is freed, the tree stays the caller's and the caller's identifier is not changed.
TEST(NcModuleService, RefusedPostsAreLoggedUnderTheirOperation) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_TR69, 8);
  auto* service = NetConf::NetConfInterface::get().getBase();
  std::uint32_t before = poolCount();
  NetConf::NetConfNode* tree = NetConf::NetConfContainerNode::create(nullptr, "orvanta-enb", "enb");
  ASSERT_NE(tree, nullptr);
  std::uint64_t tid = 7;
  EXPECT_EQ(service->sendRPCReboot(GBL::ChannelId_netConf, tid), GBL::RESULT_FAILURE);
  EXPECT_EQ(service->sendRPCGet(GBL::ChannelId_netConf, tid, NetConf::_NC_Get_Request{tid, tree, false}),
            GBL::RESULT_FAILURE);
  NetConf::_NC_EditConfig_Request edit{tid, NetConf::NETCONF_TARGETDB_RUNNING, NetConf::NETCONF_OPERATION_MERGE, tree};
  EXPECT_EQ(service->sendRPCEditConfig(GBL::ChannelId_netConf, tid, edit), GBL::RESULT_FAILURE);
  EXPECT_EQ(tid, 7U);
  EXPECT_STREQ(tree->getName(), "enb");  // still the caller's
  NetConf::NetConfNode::destroyNode(tree);
  EXPECT_EQ(poolCount(), before);
  for (auto const& row : std::vector<std::pair<const char*, const char*>>{
           {"sendRPCReboot", "Could not send RPC Reboot message to the handling service"},
           {"sendRPCGet", "Could not send RPC 'get' message to the handling service"},
           {"sendRPCEditConfig", "Could not send RPC 'edit-config' message to the handling service"}}) {
    EXPECT_EQ(linesOf(log, "error", "APPL_TR69", row.first, row.second), 1) << row.second << "\n" << log.text();
  }
}

// The controller's requests to the NETCONF module as a remote-management module: the
// controller stub refuses every answer, so start and session start yield 1; stop is ignored.
TEST(NcModuleService, AnswersTheControllerThroughItsStub) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_TR69, 8);
  auto* service = NetConf::NetConfInterface::get().getBase();
  struct Row {
    const char* operation;
    std::function<GBL::CmnResult()> call;
    GBL::CmnResult result;
    const char* line;  // "" for none
  };
  const Row rows[] = {
      {"startReq", [service] { return service->startReq(); }, GBL::RESULT_FAILURE,
       "Received a startReq, send back StartRsp to Controller"},
      {"stopReq", [service] { return service->stopReq(); }, GBL::RESULT_SUCCESS, "Recieved a stopReq, just ignore it"},
      {"sessionStartReq", [service] { return service->sessionStartReq(); }, GBL::RESULT_FAILURE,
       "Received a sessionStartReq, send back SessionEndIndication to Controller"},
      {"reservedRemoteMgmtOperation", [service] { return service->reservedRemoteMgmtOperation(); },
       GBL::RESULT_SUCCESS, ""},
      {"reservedNetConfOperation", [service] { return service->reservedNetConfOperation(); }, GBL::RESULT_FAILURE,
       ""},
  };
  for (Row const& row : rows) {
    log.clear();
    EXPECT_EQ(row.call(), row.result) << row.operation;
    std::string text = log.text();
    if (row.line[0] == '\0') {
      EXPECT_EQ(text.find("|APPL_TR69|"), std::string::npos) << row.operation << "\n" << text;
    } else {
      EXPECT_EQ(log.count("|APPL_TR69|"), 1) << row.operation << "\n" << text;
      EXPECT_EQ(linesOf(log, "info", "APPL_TR69", row.operation, row.line), 1) << row.operation << "\n" << text;
    }
  }
}

// A controller that accepts the start response: startReq then sends the session end
// indication and yields its result.
TEST(NcModuleService, StartSendsTheSessionEndAfterAnAcceptedStartResponse) {
  struct Accepting : Controller::ControllerManagementMessageTestBase {
    int starts = 0, ends = 0;
    GBL::CmnResult sendStartRsp(std::int32_t value) override {
      ++starts;
      EXPECT_EQ(value, 2);
      return GBL::RESULT_SUCCESS;
    }
    GBL::CmnResult sendSessionEndIndication(std::int32_t value, Controller::ControllerSessionStatus const& status) override {
      ++ends;
      EXPECT_EQ(value, 2);
      EXPECT_EQ(status.code, 0);
      EXPECT_EQ(status.reason, 0);
      return GBL::RESULT_PARTIAL_SUCCESS;
    }
  } controller;
  GBL::ScopedOverride bound(Controller::ControllerManagementMessageInterface::get(), controller);
  EXPECT_EQ(NetConf::NetConfInterface::get().getBase()->startReq(), GBL::RESULT_PARTIAL_SUCCESS);
  EXPECT_EQ(controller.starts, 1);
  EXPECT_EQ(controller.ends, 1);
}

// The remote-management facade stays on its stub until the NETCONF module is selected; then it
// serves the very instance the NETCONF facade serves.
TEST(NcModuleService, SelectingNetconfAsTheRemoteManagementModule) {
  auto& remote = RemoteManagement::RemoteManagementInterface::get();
  ASSERT_NE(dynamic_cast<RemoteManagement::RemoteMgmtStub*>(remote.getBase()), nullptr);
  EXPECT_EQ(remote.getBase()->stopReq(), GBL::RESULT_FAILURE);
  auto* message = GBL::poolNew<NetConf::NetConfMessage>(NetConf::NetConfMessage::kGet, nullptr);
  std::uint32_t before = poolCount();
  remote.getBase()->messageHandler(message);  // the stub frees what it is handed
  EXPECT_LT(poolCount(), before);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_TR69, 8);
  EXPECT_EQ(NetConf::setRemoteMgmtNetConf(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(linesOf(log, "info", "APPL_TR69", "setRemoteMgmtNetConf", "Selecting NetConf as the remote management interface"), 1)
      << log.text();
  EXPECT_EQ(static_cast<GBL::Base*>(remote.getBase()), static_cast<GBL::Base*>(NetConf::NetConfInterface::get().getBase()));
  EXPECT_EQ(remote.getBase()->stopReq(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(remote.production(), &RemoteManagement::RemoteManagementInterface::implementation());
  remote.setCurrent(&RemoteManagement::RemoteManagementInterface::implementation());
}

// A request tree holds what the request holds: texts of any length, never cut (a cut name
// would address another node), and any count of children (a station writes back a list of
// more than 100 entries it read); the message limits bound a request, not the tree.
TEST(NcRequestTree, HoldsLongTextsAndManyChildrenWhole) {
  using namespace NetConf;
  const std::string longName(300, 'n');
  const std::string key = "url='" + std::string(300, 'k') + "'";
  NetConfNode* root = NetConfContainerNode::create(nullptr, "m", "root");
  ASSERT_NE(root, nullptr);
  NetConfNode* named = NetConfContainerNode::create(root, "m", longName.c_str());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(std::string(named->getXPath()), "/m:root/" + longName);
  NetConfNode* value = NetConfLeafNode::create(root, "m", "x", longName.c_str());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value->getValue()), longName);
  NetConfNode* other = NetConfLeafNode::create(root, longName.c_str(), "x", "1");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(std::string(other->getXPath()), "/m:root/" + longName + ":x");
  NetConfNode* entry = NetConfListItemNode::create(root, "m", "acs", key.c_str());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(entry->getXPath()), "/m:root/acs[" + key + "]");
  EXPECT_EQ(entry->findNode(entry->getXPath(), "k"), entry);
  NetConfNode* list = NetConfContainerNode::create(root, "m", "list");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_NE(NetConfListItemNode::create(list, "m", "e", ("id='" + std::to_string(i) + "'").c_str()), nullptr) << i;
  }
  EXPECT_EQ(list->childCount(), 1000u);
  EXPECT_EQ(std::string(list->child(999)->getXPath()), "/m:root/list/e[id='999']");
  // A leaf takes no child.
  EXPECT_EQ(NetConfLeafNode::create(value, "m", "y", "1"), nullptr);
  // The top-level nodes of one edit: nodes without parent, each a root of its own.
  NetConfNode* roots = NetConfRootsNode::create();
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(std::string(roots->getXPath()), "");
  EXPECT_NE(NetConfRootsNode::add(roots, named), 0);  // has a parent
  NetConfNode* loose = NetConfContainerNode::create(nullptr, "m", "x");
  EXPECT_NE(NetConfRootsNode::add(root, loose), 0);  // no Roots node
  NetConfNode::destroyNode(loose);
  EXPECT_EQ(NetConfRootsNode::add(roots, root), 0);
  NetConfNode* second = NetConfContainerNode::create(nullptr, "n", "other");
  EXPECT_EQ(NetConfRootsNode::add(roots, second), 0);
  EXPECT_EQ(roots->childCount(), 2u);
  EXPECT_EQ(std::string(roots->child(1)->getXPath()), "/n:other");
  EXPECT_EQ(roots->findNode("/n:other", nullptr), second);
  NetConfNode::destroyNode(roots);
}

// A tree destroyed from its root gives back every node below it, the first child of each
// level too, and a leaf list every leaf: a station's edits and gets leave the pool as it was.
TEST(NcRequestTree, DestroyedGivesEveryNodeBack) {
  using namespace NetConf;
  const std::uint32_t before = poolCount();
  NetConfNode* roots = NetConfRootsNode::create();
  ASSERT_NE(roots, nullptr);
  for (const char* top : {"a", "b"}) {
    NetConfNode* root = NetConfContainerNode::create(nullptr, "m", top);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(NetConfRootsNode::add(roots, root), 0);
    NetConfNode* list = NetConfContainerNode::create(root, "m", "list");
    for (int i = 0; i < 3; ++i) {
      NetConfNode* entry = NetConfListItemNode::create(list, "m", "e", ("id='" + std::to_string(i) + "'").c_str());
      ASSERT_NE(entry, nullptr);
      ASSERT_NE(NetConfLeafNode::create(entry, "m", "id", std::to_string(i).c_str()), nullptr);
      ASSERT_NE(NetConfLeafNode::create(entry, "m", "v", "x"), nullptr);
    }
  }
  EXPECT_GT(poolCount(), before);
  NetConfNode::destroyNode(roots);
  EXPECT_EQ(poolCount(), before);
  NetConfLeafList* leaves = NetConfLeafList::createInstance();
  ASSERT_NE(leaves, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(leaves->addLeaf("/m:a/x", "1"), 0);
  NetConfLeafList::destroyInstance(leaves);
  EXPECT_EQ(poolCount(), before);
}

// A get answer's leaves keep their whole path and value, however long.
TEST(NcLeafList, KeepsLongPathsAndValuesWhole) {
  using namespace NetConf;
  NetConfLeafList* list = NetConfLeafList::createInstance();
  ASSERT_NE(list, nullptr);
  const std::string path = "/orvanta-enb-internal:enb-internal/acs-list/acs[url='" + std::string(244, 'u') + "']/url";
  const std::string value(1000, 'v');
  EXPECT_EQ(list->addLeaf(path.c_str(), value.c_str()), 0);
  EXPECT_NE(list->addLeaf(nullptr, "x"), 0);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->head()->leaf.xpath, path);
  EXPECT_EQ(list->head()->leaf.value, value);
  NetConfLeafList::destroyInstance(list);
}

// The list's one cursor: reset, then getNext while hasNext, the leaves in the order added;
// a second reset starts again; on an empty list nothing comes.
TEST(NcLeafList, ItsCursorGivesTheLeavesInTheOrderAddedAndStartsAgainOnReset) {
  using namespace NetConf;
  NetConfLeafList* list = NetConfLeafList::createInstance();
  ASSERT_NE(list, nullptr);
  LeafListIterator& cursor = list->getIterator();
  EXPECT_EQ(cursor.reset(), nullptr);
  EXPECT_FALSE(cursor.hasNext());
  EXPECT_EQ(cursor.getNext(), nullptr);
  const std::vector<std::pair<std::string, std::string>> added = {{"/m:a", "1"}, {"/m:b", "2"}, {"/m:c", "3"}};
  for (const auto& leaf : added) ASSERT_EQ(list->addLeaf(leaf.first.c_str(), leaf.second.c_str()), 0);
  EXPECT_EQ(&list->getIterator(), &cursor);  // one cursor of its own
  for (int walk = 0; walk < 2; ++walk) {
    const NetConfLeaf* first = cursor.reset();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->xpath, "/m:a");
    std::vector<std::pair<std::string, std::string>> seen;
    while (cursor.hasNext()) {
      const NetConfLeaf* leaf = cursor.getNext();
      ASSERT_NE(leaf, nullptr);
      seen.emplace_back(leaf->xpath, leaf->value);
      if (walk == 1 && seen.size() == 1) break;  // a walk left half way
    }
    if (walk == 0) {
      EXPECT_EQ(seen, added);
    }
  }
  cursor.reset();  // starts again after a walk left half way
  EXPECT_EQ(cursor.getNext()->xpath, "/m:a");
  NetConfLeafList::destroyInstance(list);
}

// The cursor's operations keep their slots: reset, getNext, hasNext, then the destructors.
TEST(NcLeafList, TheCursorsOperationsKeepTheirSlots) {
  using NetConf::LeafListIterator;
  EXPECT_EQ(enbtest::virtualSlotOf(&LeafListIterator::reset), 0u);
  EXPECT_EQ(enbtest::virtualSlotOf(&LeafListIterator::getNext), 1u);
  EXPECT_EQ(enbtest::virtualSlotOf(&LeafListIterator::hasNext), 2u);
}

// findNode: exact xpath; a key selects list entries only, no key containers and leaves only.
TEST(NcRequestTree, FindNodeByXPathAndKey) {
  using namespace NetConf;
  NetConfNode* root = NetConfContainerNode::create(nullptr, "m", "enb");
  NetConfNode* list = NetConfContainerNode::create(root, "m", "cells");
  NetConfNode* cell = NetConfListItemNode::create(list, "m", "cell", "id='1'");
  NetConfNode* inCell = NetConfLeafNode::create(cell, "n", "x", "5");
  NetConfNode* leaf = NetConfLeafNode::create(root, "m", "name", "a");
  ASSERT_TRUE(root && list && cell && inCell && leaf);
  struct Row {
    NetConfNode* from;
    const char* xpath;
    const char* key;
    NetConfNode* found;
  };
  const Row rows[] = {
      {root, "/m:enb", nullptr, root},
      {root, "/m:enb", "k", nullptr},
      {root, "/m:enb/cells", nullptr, list},
      {root, "/m:enb/name", nullptr, leaf},
      {root, "/m:enb/cells/cell[id='1']", nullptr, nullptr},  // a list entry needs a key
      {root, "/m:enb/cells/cell[id='1']", "k", nullptr},      // a container does not descend with a key
      {cell, "/m:enb/cells/cell[id='1']", "k", cell},
      {cell, "/m:enb/cells/cell[id='1']", nullptr, nullptr},
      {cell, "/m:enb/cells/cell[id='1']/n:x", "k", nullptr},  // a leaf is found without a key only
      {leaf, "/m:enb/name", nullptr, leaf},
      {leaf, "/m:enb/name", "k", nullptr},
      {root, "/m:enb/none", nullptr, nullptr},
      {root, nullptr, nullptr, nullptr},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(row.from->findNode(row.xpath, row.key), row.found)
        << row.from->getXPath() << " " << (row.xpath ? row.xpath : "(null)") << " " << (row.key ? row.key : "(null)");
  }
  NetConfNode::destroyNode(root);
}

// The edit-config texts: exact and case-sensitive; anything else gives the invalid value (or
// refuses the boolean, keeping the output) with one warning naming it.
struct TextCase {
  const char* text;
  NetConf::netconf_targetdb_e target;
  NetConf::netconf_operation_e operation;
  int boolean;  // -1 not a boolean text
};

TEST(NcTexts, ConvertExactlyAndWarnOnceForAnythingElse) {
  using namespace NetConf;
  const TextCase cases[] = {
      {"running", NETCONF_TARGETDB_RUNNING, NETCONF_OPERATION_INVALID, -1},
      {"candidate", NETCONF_TARGETDB_CANDIDATE, NETCONF_OPERATION_INVALID, -1},
      {"startup", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"Running", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"merge", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_MERGE, -1},
      {"replace", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_REPLACE, -1},
      {"none", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_NONE, -1},
      {"create", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_CREATE, -1},
      {"delete", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_DELETE, -1},
      {"remove", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_REMOVE, -1},
      {"Merge", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"merge ", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"true", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, 1},
      {"false", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, 0},
      {"TRUE", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"1", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
      {"yes", NETCONF_TARGETDB_INVALID, NETCONF_OPERATION_INVALID, -1},
  };
  for (TextCase const& c : cases) {
    enbtest::LogCapture log;
    LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_APPL_NETCONF, 8);
    EXPECT_EQ(netconf_string2TargetDB(c.text), c.target) << c.text;
    EXPECT_EQ(netconf_string2Operation(c.text), c.operation) << c.text;
    for (bool before : {false, true}) {
      bool value = before;
      EXPECT_EQ(netconf_textToBoolean(c.text, &value), c.boolean < 0 ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS);
      EXPECT_EQ(value, c.boolean < 0 ? before : c.boolean == 1) << c.text;
    }
    std::string quoted = std::string(" ") + c.text;
    EXPECT_EQ(log.count("Unsupported target specified" + quoted), c.target == NETCONF_TARGETDB_INVALID) << c.text;
    EXPECT_EQ(log.count("Unsupported operation specified" + quoted), c.operation == NETCONF_OPERATION_INVALID)
        << c.text;
    EXPECT_EQ(log.count("Could not convert" + quoted + " to boolean value"), c.boolean < 0 ? 2 : 0) << c.text;
  }
  enbtest::LogCapture log;
  bool value = true;
  EXPECT_EQ(netconf_textToBoolean(nullptr, &value), GBL::RESULT_FAILURE);
  EXPECT_TRUE(value);
  EXPECT_EQ(netconf_textToBoolean("true", nullptr), GBL::RESULT_FAILURE);
  EXPECT_EQ(netconf_string2TargetDB(nullptr), NETCONF_TARGETDB_INVALID);
  EXPECT_EQ(netconf_string2Operation(nullptr), NETCONF_OPERATION_INVALID);
}

// Every code has its text: the six operations and the two targets by name, any other code
// (no operation given among them) the invalid text of its kind.
TEST(NcTexts, EveryCodeHasItsText) {
  using namespace NetConf;
  const char* const operations[] = {"NETCONF_EC_OPERATION_INVALID", "NETCONF_EC_OPERATION_INVALID", "merge", "replace",
                                    "none", "create", "delete", "remove", "NETCONF_EC_OPERATION_INVALID"};
  for (std::uint32_t code = 0; code < sizeof(operations) / sizeof(operations[0]); ++code) {
    EXPECT_STREQ(netconf_operation2String(static_cast<netconf_operation_e>(code)), operations[code]) << code;
  }
  const char* const targets[] = {"INVALID_TARGET", "running", "candidate", "INVALID_TARGET"};
  for (std::uint32_t code = 0; code < sizeof(targets) / sizeof(targets[0]); ++code) {
    EXPECT_STREQ(netconf_targetDB2String(static_cast<netconf_targetdb_e>(code)), targets[code]) << code;
  }
}

// A second start of the queue is refused and keeps the queue with the answers it holds.
TEST(NcResponseQueue, ASecondInitIsRefusedAndKeepsWhatTheQueueHolds) {
  ASSERT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);  // whatever an earlier case left
  ASSERT_EQ(NetConf::initResponseQueue(), GBL::RESULT_SUCCESS);
  ASSERT_EQ(NetConf::sendRebootResponse(41, ok()), GBL::RESULT_SUCCESS);
  EXPECT_EQ(NetConf::initResponseQueue(), GBL::RESULT_FAILURE);
  EXPECT_EQ(NetConf::responseQueueDepth(), 1U);
  NetConf::ResponseEntry* answer = NetConf::waitForResponse(41, NetConf::NetConfMessage::kReboot, 1'000'000);
  EXPECT_NE(answer, nullptr);
  NetConf::freeResponse(answer);
  EXPECT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(NetConf::initResponseQueue(), GBL::RESULT_SUCCESS) << "once emptied it starts again";
  EXPECT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
}

// A wait before the queue is started (or after it is emptied at the stop) has nothing to
// wait for: null at once, whatever its time-out.
TEST(NcResponseQueue, AWaitWithoutTheQueueAnswersNullAtOnce) {
  ASSERT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
  auto waited = std::async(std::launch::async, [] {
    return NetConf::waitForResponse(49, NetConf::NetConfMessage::kReboot, 3'600'000'000ULL);
  });
  bool atOnce = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(atOnce) << "the wait did not end without a queue";
  if (!atOnce) {
    // Let the waiter end: a queue with its answer.
    ASSERT_EQ(NetConf::initResponseQueue(), GBL::RESULT_SUCCESS);
    ASSERT_EQ(NetConf::sendRebootResponse(49, ok()), GBL::RESULT_SUCCESS);
  }
  NetConf::ResponseEntry* answer = waited.get();
  EXPECT_EQ(answer == nullptr, atOnce);
  NetConf::freeResponse(answer);
  EXPECT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
}

// A stale answer starts the wait afresh with its whole time-out: the awaited answer may come
// just behind an answer whose waiter gave up. With no awaited answer, the wait ends no
// earlier than a full time-out after the stale answer was stored, although it began before.
TEST(NcResponseQueue, AStaleAnswerStartsTheWaitAfresh) {
  using Clock = std::chrono::steady_clock;
  constexpr std::uint64_t kTimeoutUs = 2'000'000;
  ASSERT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
  ASSERT_EQ(NetConf::initResponseQueue(), GBL::RESULT_SUCCESS);
  const Clock::time_point began = Clock::now();
  auto waited = std::async(std::launch::async, [] {
    NetConf::ResponseEntry* answer = NetConf::waitForResponse(8, NetConf::NetConfMessage::kReboot, kTimeoutUs);
    return std::make_pair(answer, Clock::now());
  });
  // Half the time-out into the wait (or later, on a loaded machine), an answer to an
  // earlier request comes.
  std::this_thread::sleep_until(began + std::chrono::microseconds(kTimeoutUs / 2));
  const Clock::time_point staleStored = Clock::now();
  ASSERT_EQ(NetConf::sendRebootResponse(7, ok()), GBL::RESULT_SUCCESS);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  auto [answer, ended] = waited.get();
  EXPECT_EQ(answer, nullptr);
  NetConf::freeResponse(answer);
  const auto afterStaleUs = std::chrono::duration_cast<std::chrono::microseconds>(ended - staleStored).count();
  EXPECT_GE(afterStaleUs, static_cast<std::int64_t>(kTimeoutUs)) << "the wait ended too soon after the stale answer";
  EXPECT_EQ(NetConf::responseQueueDepth(), 0U);
  EXPECT_EQ(NetConf::cleanupResponseQueue(), GBL::RESULT_SUCCESS);
}

}  // namespace
