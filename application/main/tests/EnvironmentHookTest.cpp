// The environment controller's requests as the broker hands them to cellcore: malformed
// bodies and channels outside the channel range are dropped, valid requests reach the
// environment module with their channel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/environment/Environment.h"
#include "application/environment/proxies/environment.pb.h"
#include "application/main/CellcoreMain.h"

namespace {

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
    const char* call;  // "" for none
  };
  std::string unknownFieldOnly("\x10\x05", 2);
  std::string twice = body(3) + body(9);
  Case const cases[] = {
      {EnvironmentHandler::proxyStartRequest, body(9), GBL::RESULT_SUCCESS, "start 9"},
      {EnvironmentHandler::proxyConfigureRadioRequest, body(27), GBL::RESULT_SUCCESS, "radio 27"},
      {EnvironmentHandler::proxyStartRequest, twice, GBL::RESULT_SUCCESS, "start 9"},  // the last value wins
      {EnvironmentHandler::proxyStartRequest, "", GBL::RESULT_FAILURE, ""},           // channelId missing
      {EnvironmentHandler::proxyStartRequest, unknownFieldOnly, GBL::RESULT_FAILURE, ""},
      {EnvironmentHandler::proxyStartRequest, "\x08", GBL::RESULT_FAILURE, ""},       // cut varint
      {EnvironmentHandler::proxyStartRequest, body(40), GBL::RESULT_FAILURE, ""},
      {EnvironmentHandler::proxyConfigureRadioRequest, body(-1), GBL::RESULT_FAILURE, ""},
      {EnvironmentHandler::proxyStartRequest, body(0), GBL::RESULT_SUCCESS, "start 0"},
      {EnvironmentHandler::proxyStartRequest, body(39), GBL::RESULT_SUCCESS, "start 39"},
  };
  for (auto const& c : cases) {
    recorder.calls.clear();
    EXPECT_EQ(c.handler("ENVIRONMENT_START_REQUEST.test", c.body.data(), c.body.size()), c.result);
    EXPECT_EQ(recorder.calls, std::string(c.call).empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.call});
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

}  // namespace
