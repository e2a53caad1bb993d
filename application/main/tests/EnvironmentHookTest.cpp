// The environment controller's requests as the broker hands them to cellcore: malformed
// bodies and channels outside the channel range are dropped, valid requests reach the
// environment module with their channel.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application/environment/Environment.h"
#include "application/environment/proxies/environment.pb.h"
#include "application/main/CellcoreMain.h"
#include "application/proxy/tests/RecordingBroker.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "framework/bootstrap/Bootstrap.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithNats | enbtest::kWithRedis);

struct Recorder final : Environment::EnvironmentBase {
  GBL::CmnResult startReq(GBL::ChannelId_e from) override {
    calls.push_back("start " + std::to_string(from));
    return result;
  }
  GBL::CmnResult stopReq(GBL::ChannelId_e from) override {
    calls.push_back("stop " + std::to_string(from));
    return result;
  }
  GBL::CmnResult configureRadioReq(GBL::ChannelId_e from) override {
    calls.push_back("radio " + std::to_string(from));
    return result;
  }
  std::vector<std::string> calls;
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
};

std::string body(int channel) {
  EnvironmentPB::StartReq request;
  request.set_channelid(channel);
  return request.SerializeAsString();
}

TEST(EnvironmentHook, RequestsAreCheckedBeforeTheyReachTheEnvironment) {
  Recorder recorder;
  GBL::ScopedOverride use(Environment::EnvironmentInterface::get(), recorder);
  using Handler = GBL::CmnResult (*)(const char*, const char*, unsigned long);
  struct Case {
    Handler handler;
    std::string body;
    GBL::CmnResult result;
    const char* call;       // "" for none
    const char* errorLine;  // the one error line, "<function>|<text>"; "" for none
  };
  std::string unknownFieldOnly("\x10\x05", 2);
  std::string twice = body(3) + body(9);
  const char* const kStartUnparsed = "proxyStartRequest|Failed to deserialize StartRequest";
  Case const cases[] = {
      {EnvironmentHandler::proxyStartRequest, body(9), GBL::RESULT_SUCCESS, "start 9", ""},
      {EnvironmentHandler::proxyConfigureRadioRequest, body(27), GBL::RESULT_SUCCESS, "radio 27", ""},
      {EnvironmentHandler::proxyStartRequest, twice, GBL::RESULT_SUCCESS, "start 9", ""},  // the last value wins
      {EnvironmentHandler::proxyStartRequest, "", GBL::RESULT_FAILURE, "", kStartUnparsed},  // channelId missing
      {EnvironmentHandler::proxyStartRequest, unknownFieldOnly, GBL::RESULT_FAILURE, "", kStartUnparsed},
      {EnvironmentHandler::proxyStartRequest, "\x08", GBL::RESULT_FAILURE, "", kStartUnparsed},  // cut varint
      {EnvironmentHandler::proxyConfigureRadioRequest, "", GBL::RESULT_FAILURE, "",
       "proxyConfigureRadioRequest|Failed to deserialize ConfigureRadioRequest"},
      {EnvironmentHandler::proxyStartRequest, body(40), GBL::RESULT_FAILURE, "",
       "proxyStartRequest|Failed to deserialize StartRequest: channelId 40 out of range"},
      {EnvironmentHandler::proxyConfigureRadioRequest, body(-1), GBL::RESULT_FAILURE, "",
       "proxyConfigureRadioRequest|Failed to deserialize ConfigureRadioRequest: channelId -1 out of range"},
      {EnvironmentHandler::proxyStartRequest, body(0), GBL::RESULT_SUCCESS, "start 0", ""},
      {EnvironmentHandler::proxyStartRequest, body(39), GBL::RESULT_SUCCESS, "start 39", ""},
  };
  for (auto const& c : cases) {
    recorder.calls.clear();
    enbtest::LogCapture log;
    EXPECT_EQ(c.handler("ENVIRONMENT_START_REQUEST.test", c.body.data(), c.body.size()), c.result);
    EXPECT_EQ(recorder.calls, std::string(c.call).empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.call});
    // The parse failures are the handler's lines, not those of the parse it shares.
    const std::string expected(c.errorLine);
    const std::size_t bar = expected.find('|');
    const int wanted = expected.empty() ? 0 : 1;
    EXPECT_EQ(log.count("user.error"), wanted) << log.text();
    if (wanted != 0) {
      EXPECT_EQ(enbtest::countLogLines(log.text(), "error", expected.substr(0, bar), expected.substr(bar + 1),
                                       "APPL_ENVIRONMENT"),
                1)
          << log.text();
    }
  }
  recorder.calls.clear();
  EXPECT_EQ(EnvironmentHandler::proxyStartRequest(nullptr, "x", 1), GBL::RESULT_FAILURE);
  EXPECT_EQ(EnvironmentHandler::proxyStartRequest("t", nullptr, 1), GBL::RESULT_FAILURE);
  recorder.result = GBL::RESULT_FAILURE;
  std::string valid = body(9);
  EXPECT_EQ(EnvironmentHandler::proxyConfigureRadioRequest("t", valid.data(), valid.size()), GBL::RESULT_FAILURE)
      << "a refused post is the hook's failure";
  EXPECT_EQ(recorder.calls.size(), 1u);
}

// "<level>|<text>" of every line the hook writes under its own tag (the broker link writes its
// own lines under APPL_PROXY).
std::vector<std::string> environmentLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("|APPL_ENVIRONMENT") == std::string::npos) continue;
    std::string level = line.substr(5, line.find_first_of(" |") - 5);  // after "user."
    out.push_back(level + "|" + line.substr(line.rfind('|') + 1));      // the text has no bar
  }
  return out;
}

TEST(EnvironmentHook, SubscribesTheStartSubjectFirstAndStopsAtARefusedOne) {
  enbtest::TempRoot root;
  root.writeFile("/mnt/common/bootstrap.txt", "instance.filter: env-1\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                  std::to_string(enbtest::sharedRedis().port()) + "\n");
  ASSERT_EQ(Bootstrap::BootstrapInterface::get().getBase()->initialize(), 0);
  proxytest::BrokerStandIn standIn;
  struct Case {
    std::set<std::string> refused;
    std::vector<std::string> tried;
    std::vector<std::string> lines;
  };
  const std::string start = "ENVIRONMENT_START_REQUEST", radio = "ENVIRONMENT_CONFIGURE_RADIO_REQUEST";
  const Case cases[] = {
      {{}, {start, radio}, {"info|Successfully started subscriptions for remote Environment"}},
      {{start}, {start}, {"warn|Failed to start subscription for ENVIRONMENT_START_REQUEST"}},
      {{radio}, {start, radio}, {"warn|Failed to start subscription for ENVIRONMENT_CONFIGURE_RADIO_REQUEST"}},
  };
  for (const Case& c : cases) {
    standIn.broker.refused = c.refused;
    standIn.broker.tried.clear();
    enbtest::LogCapture log;
    EnvironmentHandler::EnvironmentRPCHandle hook;
    EXPECT_EQ(standIn.broker.tried, c.tried);
    EXPECT_EQ(environmentLines(log.text()), c.lines);
  }
}

// cellcore takes each relay request of a UE to its own row of the cell's state table: the rows
// differ by the state of the index (free, setting up, under release, handed in), so a request
// read as another one is told by one of the four. A message of no UE is taken as it comes.
TEST(EnvironmentHook, EachRelayRequestOfAUeIsJudgedByItsOwnRowOfTheCellsStateTable) {
  installStack();
  const StackUplaneUser::PsRelayUeAdmission admit = StackUplaneUser::psRelayUeAdmission();
  ASSERT_NE(admit, nullptr);
  using StackRrcUser::UeState;
  constexpr std::uint8_t kIdx = 9;
  constexpr std::uint16_t kCrnti = 611;
  constexpr UeState kStates[] = {UeState::Free, UeState::SettingUp, UeState::Releasing, UeState::HandedIn};
  const struct Case {
    StackUplaneUser::PsRelayMessageType_e kind;
    bool taken[4];  // in each of kStates
  } cases[] = {
      {StackUplaneUser::UPLANE_MSG_TUNNEL_SETUP_REQUEST, {false, true, false, true}},
      {StackUplaneUser::UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST, {false, false, false, true}},
      {StackUplaneUser::UPLANE_MSG_TUNNEL_RELEASE_REQUEST, {true, true, true, true}},
      {StackUplaneUser::UPLANE_MSG_UE_RELEASE_REQUEST, {true, false, true, false}},
      {StackUplaneUser::UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST, {false, true, true, true}},
      {StackUplaneUser::UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST, {true, true, true, true}},
      {StackUplaneUser::UPLANE_MSG_PERIODIC_INDICATION, {true, true, true, true}},
  };
  for (unsigned s = 0; s < 4; ++s) {
    StackRrcUser::releaseUeContext(kIdx);
    std::uint16_t owner = 0;
    if (kStates[s] != UeState::Free) {
      ASSERT_TRUE(StackRrcUser::claimUeContext(kIdx, kCrnti, owner));
      if (kStates[s] != UeState::SettingUp) {
        ASSERT_TRUE(StackRrcUser::moveUeState(kIdx, ~0u, kStates[s]));
      }
    }
    for (const Case& c : cases) {
      ASSERT_EQ(StackRrcUser::ueStateAt(kIdx, owner), kStates[s]);
      EXPECT_EQ(admit("caviumHandleRequest", c.kind, kIdx, kStates[s] == UeState::Free ? 0 : kCrnti), c.taken[s])
          << "kind " << unsigned{c.kind} << " in state " << s;
    }
  }
  StackRrcUser::releaseUeContext(kIdx);
}

}  // namespace
