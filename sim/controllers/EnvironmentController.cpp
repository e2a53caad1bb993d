// The environment controller.

#include "sim/controllers/EnvironmentController.h"

#include "application/controller/proxies/ctrlEnv.pb.h"
#include "application/environment/proxies/environment.pb.h"

namespace SimCtrl {

namespace {
constexpr const char* kStartRequest = "ENVIRONMENT_START_REQUEST";
constexpr const char* kConfigureRadioRequest = "ENVIRONMENT_CONFIGURE_RADIO_REQUEST";
constexpr const char* kStartResponse = "CTRL_ENVIRONMENT_START_RESPONSE";
constexpr const char* kStateResponse = "CTRL_ENVIRONMENT_ENV_STATE_RESPONSE";

// compare looks at no more than the prefix's length, and a text shorter than the prefix compares
// unequal, so short subjects are simply rejected.
bool startsWith(std::string const& text, std::string const& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }
}  // namespace

std::string EnvironmentReport::text() const {
  switch (kind) {
    case kStartResponse: return "start response (channel " + std::to_string(channelId) + ")";
    case kState:
      return std::string("state ") + (ready ? "ready for broadcast" : "not ready for broadcast") + " (channel " +
             std::to_string(channelId) + ")";
    default: return "malformed report";
  }
}

bool EnvironmentController::connect(std::string const& url, std::string const& instance) {
  // The connection comes first because the subscriptions are made on it. The chain stops at the
  // first failure, and lastError then gives the link's own account of it.
  return link_.connect(url, instance) && link_.listen(kStartResponse) && link_.listen(kStateResponse);
}

bool EnvironmentController::start(std::int32_t channelId) {
  EnvironmentPB::StartReq request;
  request.set_channelid(channelId);
  return link_.publish(kStartRequest, request.SerializeAsString());
}

bool EnvironmentController::configureRadio(std::int32_t channelId) {
  EnvironmentPB::ConfigureRadioReq request;
  request.set_channelid(channelId);
  return link_.publish(kConfigureRadioRequest, request.SerializeAsString());
}

bool EnvironmentController::sendRaw(std::string const& topic, std::string const& body) {
  // Topic and body bypass the message classes, so a test can send bytes that the cell cannot
  // parse.
  return link_.publish(topic, body);
}

// False means no report came within the timeout. A report that cannot be decoded still returns
// true, with the kind kMalformed, so callers have to look at the kind.
bool EnvironmentController::nextReport(EnvironmentReport& out, std::chrono::milliseconds timeout) {
  Received received;
  if (!link_.next(received, timeout)) return false;
  out = decode(received);
  return true;
}

EnvironmentReport EnvironmentController::decode(Received const& received) {
  EnvironmentReport report;
  // The report starts out as kMalformed and changes only after a successful parse, so an unknown
  // subject and a broken body look the same to the caller. Matching by prefix accepts subjects
  // that carry more text after the topic.
  if (startsWith(received.subject, kStartResponse)) {
    CtrlEnvPB::EnvStartResp response;
    if (response.ParseFromString(received.body)) {
      report.kind = EnvironmentReport::kStartResponse;
      report.channelId = response.channelid();
    }
  } else if (startsWith(received.subject, kStateResponse)) {
    CtrlEnvPB::EnvStateMsg state;
    if (state.ParseFromString(received.body)) {
      report.kind = EnvironmentReport::kState;
      report.channelId = state.channelid();
      // Any state other than readyForBroadcast counts as not ready.
      report.ready = state.environmentstate() == CtrlEnvPB::environmentState_readyForBroadcast;
    }
  }
  return report;
}

}  // namespace SimCtrl
