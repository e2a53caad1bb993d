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

}  // namespace
