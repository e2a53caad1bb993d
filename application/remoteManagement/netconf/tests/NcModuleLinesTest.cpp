// The lines the NETCONF module writes on its handler's and its response queue's paths,
// success and failure alike: one table of cases, each run against a fresh log.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "application/remoteManagement/netconf/NcModule.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/LogCapture.h"

namespace {

using NetConf::NetConfMessage;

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
                 {"Added RPC 'reboot' response to response queue",
                  "Successfully send netconf response, result = Success", "Found response for tid 41"}},
        LineCase{"RebootRefused", true, false,
                 [] {
                   handleReboot(42);
                   takeAnswer(42, NetConfMessage::kReboot);
                 },
                 {"Successfully send netconf response, result = Failure"}},
        LineCase{"RebootNotQueued", false, true, [] { handleReboot(43); },
                 {"Could not store RPC 'reboot' result in libnetconf2 response queue",
                  "Could not send reboot Response"}},
        LineCase{"GetNotQueued", false, true, [] { EXPECT_NE(NetConf::sendGetResponse(44, nullptr, ok()), 0); },
                 {"Could not store RPC 'get' result in libnetconf2 response queue"}},
        LineCase{"EditNotQueued", false, true, [] { EXPECT_NE(NetConf::sendEditConfigResponse(45, ok()), 0); },
                 {"Could not store RPC 'edit-config' result in libnetconf2 response queue"}},
        LineCase{"StaleAnswerDropped", true, true,
                 [] {
                   EXPECT_EQ(NetConf::sendEditConfigResponse(7, ok()), 0);
                   EXPECT_EQ(NetConf::sendGetResponse(8, nullptr, ok()), 0);
                   takeAnswer(8, NetConfMessage::kGet);
                 },
                 {"Added RPC 'edit-config' response to response queue", "Added RPC 'get' response to response queue",
                  "Received invalid transId 7 vs 8, dropping response", "Found response for tid 8"}}),
    [](testing::TestParamInfo<LineCase> const& param) { return std::string(param.param.name); });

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

}  // namespace
