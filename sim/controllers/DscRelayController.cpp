/*
 * Carries tunnel requests to a cell's relay and turns the relay's completions into one flat
 * record. A request goes through sendRecord, which wraps it in the relay's envelope, serializes it
 * and publishes it; a completion comes in through next, which hands it to decode. One topic table
 * drives both the subscriptions made in connect and the choice of message type in decode. connect
 * has to succeed before requests and completions can flow.
 */
#include "sim/controllers/DscRelayController.h"

#include <cstdio>

#include "application/stacks/generic/psrelay/RemotePSRelayMessage.h"
#include "framework/system/memory/SysMemory.h"
#include "proxies/dscPsRelay.pb.h"

namespace SimCtrl {
namespace {

// The completion topics and the kind each reports.
struct CompletionTopic {
  const char* topic;
  const char* kind;
};
// A new row needs a branch in decode as well, because the last branch there takes whatever kind is
// left over as a UE release.
constexpr CompletionTopic kTopics[] = {
    {"DSC_PSRELAY_SEND_TUNNEL_SETUP_COMPLETE", "setup"},
    {"DSC_PSRELAY_SEND_TUNNEL_HO_SETUP_COMPLETE", "hoSetup"},
    {"DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_SETUP_COMPLETE", "fwdSetup"},
    {"DSC_PSRELAY_SEND_TUNNEL_DATA_FWD_RELEASE_COMPLETE", "fwdRelease"},
    {"DSC_PSRELAY_SEND_TUNNEL_RELEASE_COMPLETE", "tunnelRelease"},
    {"DSC_PSRELAY_SEND_UE_RELEASE_COMPLETE", "ueRelease"},
};

// The three fields every completion has.
template <class Message>
bool decodeHead(std::string const& body, RelayCompletion& out, Message& message) {
  // A body that does not parse leaves `out` untouched, so its kind stays empty.
  if (!message.ParseFromString(body)) return false;
  out.channelId = message.channelid();
  out.ueIdx = message.ueidx();
  out.result = static_cast<unsigned>(message.result());
  return true;
}

}  // namespace

std::string RelayCompletion::text() const {
  std::string t = kind + " ue=" + std::to_string(ueIdx) + " result=" + std::to_string(result);
  for (std::size_t i = 0; i < bearers.size(); ++i) {
    char b[32];
    // The two lists are read with one index and must be equally long; decode keeps them so by
    // pushing to both for each bearer. Bearer 5 with TEID 0x50003 prints as " [5:50003]", and the
    // longest possible entry still fits the buffer.
    std::snprintf(b, sizeof b, " [%u:%x]", bearers[i], enbTeIds[i]);
    t += b;
  }
  return t;
}

bool DscRelayController::connect(std::string const& url, std::string const& instance) {
  if (!link_.connect(url, instance)) return false;
  for (CompletionTopic const& t : kTopics) {
    if (!link_.listen(t.topic)) return false;
  }
  return true;
}

template <class Record>
bool DscRelayController::sendRecord(Record const& record) {
  auto* message = StackUplaneUser::RemotePSRelayMessage::createMessage(GBL::ChannelId_dataSessionControl, record);
  if (message == nullptr) return false;
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  bool ok = message->serialize(bytes, length) == GBL::RESULT_SUCCESS;
  // The bytes are copied into the string here because the next two lines give the serialized
  // buffer back to the pool and destroy the envelope, whether serializing worked or not.
  std::string body = ok ? std::string(reinterpret_cast<char*>(bytes), length) : std::string();
  SysMemory::MemoryInterface::get().getBase()->poolFree(bytes);
  GBL::RemoteMessage::destroyMessage(message);
  return ok && link_.publish("Topic_PSRELAY", body);
}

// The template's body is visible only in this file, so these six overloads are what other files
// can call.
bool DscRelayController::send(GBL::StackPsRelay_tunnelSetupReq const& r) { return sendRecord(r); }
bool DscRelayController::send(GBL::StackPsRelay_tunnelHoSetupReq const& r) { return sendRecord(r); }
bool DscRelayController::send(GBL::StackPsRelay_tunnelReleaseReq const& r) { return sendRecord(r); }
bool DscRelayController::send(GBL::StackPsRelay_ueReleaseReq const& r) { return sendRecord(r); }
bool DscRelayController::send(GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& r) { return sendRecord(r); }
bool DscRelayController::send(GBL::StackPsRelay_tunnelDataFwdReleaseReq_t const& r) { return sendRecord(r); }

// False means that nothing was received in time. A completion that arrived but could not be
// decoded returns true with an empty kind.
bool DscRelayController::next(RelayCompletion& out, std::chrono::milliseconds timeout) {
  Received received;
  if (!link_.next(received, timeout)) return false;
  out = decode(received);
  return true;
}

RelayCompletion DscRelayController::decode(Received const& received) {
  RelayCompletion out;
  // The topic is the subject up to its first dot. A subject without a dot is taken whole, since
  // substr accepts npos as a length.
  std::string topic = received.subject.substr(0, received.subject.find('.'));
  const char* kind = nullptr;
  for (CompletionTopic const& t : kTopics) {
    if (topic == t.topic) kind = t.kind;
  }
  if (kind == nullptr) return out;
  bool ok = false;
  std::string k = kind;
  if (k == "setup") {
    DscPsRelayPB::StackPsRelay_tunnelSetupCmpl m;
    ok = decodeHead(received.body, out, m);
    for (int i = 0; ok && i < m.s1apresponselist().config_size(); ++i) {
      out.bearers.push_back(m.s1apresponselist().config(i).bearerid());
      out.enbTeIds.push_back(m.s1apresponselist().config(i).gtpteid());
    }
  } else if (k == "hoSetup") {
    DscPsRelayPB::StackPsRelay_tunnelHoSetupCmpl m;
    ok = decodeHead(received.body, out, m);
    for (int i = 0; ok && i < m.responselist().bearer_size(); ++i) {
      out.bearers.push_back(m.responselist().bearer(i).bearerid());
      out.enbTeIds.push_back(m.responselist().bearer(i).enbteid());
    }
  } else if (k == "fwdSetup") {
    DscPsRelayPB::StackPsRelay_tunnelDataFwdSetupCmpl m;
    ok = decodeHead(received.body, out, m);
  } else if (k == "fwdRelease") {
    DscPsRelayPB::StackPsRelay_tunnelDataFwdReleaseCmpl m;
    ok = decodeHead(received.body, out, m);
  } else if (k == "tunnelRelease") {
    DscPsRelayPB::StackPsRelay_tunnelReleaseCmpl m;
    ok = decodeHead(received.body, out, m);
  } else {
    DscPsRelayPB::StackPsRelay_ueReleaseCmpl m;
    ok = decodeHead(received.body, out, m);
  }
  // The kind is set last and only after a successful parse, so a caller can tell a malformed
  // completion by its empty kind.
  if (ok) out.kind = kind;
  return out;
}

}  // namespace SimCtrl
