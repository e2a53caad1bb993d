// The remote relay message: request records into the StackPSRelayPB envelope.

#include "application/stacks/generic/psrelay/RemotePSRelayMessage.h"


#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "framework/common/LoggingUtils.h"
#include "proxies/stackpsrelay.pb.h"

namespace StackUplaneUser {
namespace {

// Encodes one request record, or a bare periodic indication, as a protobuf envelope for the
// broker. serialize() switches on the message's kind to a generated serializer, which fetches the
// record through its checked accessor and passes it to encodeRequest; that picks the write
// overload by record type and gives the filled envelope to the network buffer. The message owns
// its record copy, and the output buffer goes to the caller.
constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;
using Envelope = StackPSRelayPB::StackPSRelay_psrelayMessage;

// A list that breaks its record's bounds is not serialised; the line is the serializer's (`op`).
bool countFits(const char* op, unsigned count) {
  // The lists are fixed arrays of kMaxBearers entries, so a count equal to it passes and one more
  // is refused. Without this, the loops below would read past the end of the record.
  if (count <= GBL::kMaxBearers) return true;
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "list of %u entries in a record of %u, not serialised",
             count, GBL::kMaxBearers);
  return false;
}

// ---- one writer per request: false when the record breaks its bounds ----
bool write(const char* op, StackPSRelayPB::StackPsRelay_tunnelSetupReq& m, GBL::StackPsRelay_tunnelSetupReq const& r) {
  m.set_ueidx(r.ueIdx);
  m.set_crnti(r.crnti);
  // The record holds a byte and the envelope a bool: 0 becomes false, any other value true.
  m.set_first(r.first != 0);
  // Tested before the list is touched. A false return leaves the message partly filled, which does
  // no harm because encodeRequest drops the whole envelope.
  if (!countFits(op, r.tunnelList.numConfigs)) return false;
  auto* list = m.mutable_tunnellist();
  // The count travels beside the repeated entries and must match the number added below, as the
  // receiving hook refuses a count above the entries present.
  list->set_numconfigs(r.tunnelList.numConfigs);
  for (unsigned i = 0; i < r.tunnelList.numConfigs; ++i) {
    GBL::TunnelSetupConfig const& in = r.tunnelList.config[i];
    auto* out = list->add_config();
    out->set_bearerid(in.bearerId);
    (void)NETWORKBUFFER::applicationIpAddressHToNB(*out->mutable_remoteipaddr(), in.remoteIpAddr);
    out->set_remoteteid(in.remoteTeId);
    out->set_qci(in.qci);
    (void)NETWORKBUFFER::applicationRrcErbCfgToNB(*out->mutable_rrcerbcfg(), in.rrcErbCfg);
  }
  return true;
}

bool write(const char* op, StackPSRelayPB::StackPsRelay_tunnelHoSetupReq& m, GBL::StackPsRelay_tunnelHoSetupReq const& r) {
  m.set_ueidx(r.ueIdx);
  m.set_crnti(r.crnti);
  m.set_first(r.first != 0);
  // Same bound as for a plain set-up, here on numBearers; the entries differ in carrying the
  // serving gateway's endpoint and two forwarding flags.
  if (!countFits(op, r.tunnelList.numBearers)) return false;
  auto* list = m.mutable_tunnellist();
  list->set_numbearers(r.tunnelList.numBearers);
  for (unsigned i = 0; i < r.tunnelList.numBearers; ++i) {
    GBL::GtpHandinSetupItem const& in = r.tunnelList.bearer[i];
    auto* out = list->add_bearer();
    out->set_bearerid(in.bearerId);
    (void)NETWORKBUFFER::applicationIpAddressHToNB(*out->mutable_sgwtransportlayeraddress(), in.sgwTransportLayerAddress);
    out->set_sgwteid(in.sgwTeId);
    (void)NETWORKBUFFER::applicationRrcErbCfgToNB(*out->mutable_rrcerbcfg(), in.rrcErbCfg);
    // Forwarding flags are bytes in the record, so they are reduced to true or false like the
    // first flag.
    out->set_dlforwardenabled(in.dlForwardEnabled != 0);
    out->set_ulforwardenabled(in.ulForwardEnabled != 0);
  }
  return true;
}

bool write(const char* /*op*/, StackPSRelayPB::StackPsRelay_tunnelReleaseReq& m, GBL::StackPsRelay_tunnelReleaseReq const& r) {
  m.set_ueidx(r.ueIdx);
  m.set_crnti(r.crnti);
  // No countFits here: the bearer list has its own converter, and its result decides whether the
  // request is encoded.
  return NETWORKBUFFER::applicationBearerListToNB(*m.mutable_tunnellist(), r.tunnelList) == GBL::RESULT_SUCCESS;
}

bool write(const char* /*op*/, StackPSRelayPB::StackPsRelay_ueReleaseReq& m, GBL::StackPsRelay_ueReleaseReq const& r) {
  m.set_ueidx(r.ueIdx);
  // There is no list to bound, so this writer cannot fail.
  return true;
}

void writeEndpoint(StackPSRelayPB::TunnelForwardEndpoint& out, GBL::TunnelForwardEndpoint const& in) {
  (void)NETWORKBUFFER::applicationIpAddressHToNB(*out.mutable_transportlayeraddress(), in.transportLayerAddress);
  out.set_teid(in.teid);
}

bool write(const char* op, StackPSRelayPB::StackPsRelay_tunnelDataFwdSetupReq& m, GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& r) {
  m.set_ueidx(r.ueIdx);
  if (!countFits(op, r.tunnelList.numBearers)) return false;
  auto* list = m.mutable_tunnellist();
  list->set_numbearers(r.tunnelList.numBearers);
  for (unsigned i = 0; i < r.tunnelList.numBearers; ++i) {
    GBL::HandoverConfigItem const& in = r.tunnelList.bearer[i];
    auto* out = list->add_bearer();
    out->set_bearerid(in.bearerId);
    // Created for each bearer, even with an empty mask, so the receiver finds the info with
    // neither direction in it.
    auto* info = out->mutable_gtpfwdinfo();
    // Calling the mutable accessor is what makes a direction present in the envelope, so it must
    // stay behind its mask bit. With presence 0x0002 just the uplink endpoint is written; with
    // 0x0003 both are. An endpoint whose bit is clear is ignored even if its fields are filled.
    if (in.gtpFwdInfo.presence & GBL::kFwdUlPresent) writeEndpoint(*info->mutable_ulgtpfwdinfo(), in.gtpFwdInfo.ulGtpFwdInfo);
    if (in.gtpFwdInfo.presence & GBL::kFwdDlPresent) writeEndpoint(*info->mutable_dlgtpfwdinfo(), in.gtpFwdInfo.dlGtpFwdInfo);
  }
  return true;
}

bool write(const char* op, StackPSRelayPB::StackPsRelay_tunnelDataFwdReleaseReq& m,
           GBL::StackPsRelay_tunnelDataFwdReleaseReq_t const& r) {
  m.set_ueidx(r.ueIdx);
  if (!countFits(op, r.tunnelList.numBearers)) return false;
  auto* list = m.mutable_tunnellist();
  list->set_numbearers(r.tunnelList.numBearers);
  for (unsigned i = 0; i < r.tunnelList.numBearers; ++i) {
    GBL::GtpHandoverReleaseItem const& in = r.tunnelList.bearer[i];
    auto* out = list->add_bearer();
    out->set_bearerid(in.bearerId);
    (void)NETWORKBUFFER::applicationIpAddressHToNB(*out->mutable_sgwtransportlayeraddress(), in.sgwTransportLayerAddress);
    // The tunnel ids are written under their presence bits, while the gateway address above is
    // written whatever the mask says. With presence 0x0001 the entry carries the bearer, the
    // address and dlEnbTeId.
    if (in.presence & GBL::kFwdUlPresent) out->set_ulenbteid(in.ulEnbTeId);
    if (in.presence & GBL::kFwdDlPresent) out->set_dlenbteid(in.dlEnbTeId);
  }
  return true;
}

}  // namespace

// The debug traces of the constructors and the destructor, under the names of the
// operations they trace (the factory's are the channel message's, under createMessage).
#define REMOTE_TRACE(function, marker, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::marker, __VA_ARGS__)

// The record pointer is traced here and not kept. The factory template makes the copy afterwards
// and sets the kind, replacing the periodic default that the member initialiser gives.
RemotePSRelayMessage::RemotePSRelayMessage(GBL::ChannelId_e fromChannelId, const char* recordName, void const* record)
    : fromChannelId_(fromChannelId) {
  if (recordName == nullptr) {
    REMOTE_TRACE("RemotePSRelayMessage", MARK_ENTER, "this = %p, fromChannelId = %u", static_cast<void*>(this),
                 static_cast<unsigned>(fromChannelId));
  } else {
    REMOTE_TRACE("RemotePSRelayMessage", MARK_ENTER, "this = %p, fromChannelId = %u, %s = %p", static_cast<void*>(this),
                 static_cast<unsigned>(fromChannelId), recordName, record);
  }
}

void RemotePSRelayMessage::traceBuilt() const {
  REMOTE_TRACE("RemotePSRelayMessage", MARK_EXIT, "this = %p, messageType = %u, payload = %p",
               static_cast<void const*>(this), static_cast<unsigned>(messageType_), record_);
}

RemotePSRelayMessage* RemotePSRelayMessage::createMessage(GBL::ChannelId_e fromChannelId) {
  psRelayTraceCreate(fromChannelId, nullptr, nullptr);
  void* block = psRelayAllocateMessage(sizeof(RemotePSRelayMessage));
  // The member defaults already describe a periodic indication, with no record, so nothing is set
  // after construction.
  RemotePSRelayMessage* message = block != nullptr ? new (block) RemotePSRelayMessage(fromChannelId) : nullptr;
  if (message != nullptr) message->traceBuilt();
  psRelayTraceCreated(message);
  return message;
}

RemotePSRelayMessage::~RemotePSRelayMessage() {
  REMOTE_TRACE("~RemotePSRelayMessage", MARK_ENTER, "this = %p", static_cast<void*>(this));
  // The copy belongs to this message alone, so a pointer obtained from request() or an accessor is
  // dead after this.
  GBL::poolFree(record_);
  record_ = nullptr;
  REMOTE_TRACE("~RemotePSRelayMessage", MARK_EXIT, "void");
}

#undef REMOTE_TRACE

// Each generated case returns its serializer's result directly. The serializer checks the kind
// again through the accessor, which matters when it is called on its own and not from here.
GBL::CmnResult RemotePSRelayMessage::serialize(unsigned char*& buffer, unsigned long& length) {
  switch (messageType_) {
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, serializer, ...) \
  case enumerator:                                                                                           \
    return serializer(buffer, length);
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
    case UPLANE_MSG_PERIODIC_INDICATION: {
      // The kind and the sender are the whole content; no request field is set.
      Envelope envelope;
      envelope.set_messagetype(messageType_);
      envelope.set_fromchannelid(fromChannelId_);
      return Networkbuffer::NetworkbufferInterface::get().getBase()->serialize(envelope, buffer, length);
    }
    default:
      // Reached for kind 0, where the record copy failed. The outputs are cleared so that the
      // caller does not take an old pointer for a new block.
      buffer = nullptr;
      length = 0;
      return GBL::RESULT_FAILURE;
  }
}

namespace {

// The envelope of one kind: messageType, fromChannelId and the kind's request written from
// the record; 1 when the message holds no record of the kind or the record breaks its bounds.
template <class Record, class Field>
GBL::CmnResult encodeRequest(const char* op, PsRelayMessageType_e kind, GBL::ChannelId_e from, Record const* record,
                             Field field, unsigned char*& buffer, unsigned long& length) {
  // Comes before the outputs are cleared, because a serializer called on the wrong kind must leave
  // them untouched. The accessor has already logged the warning.
  if (record == nullptr) return GBL::RESULT_FAILURE;
  // Cleared before write runs, so a record that breaks its bounds returns failure with a null
  // buffer and length 0.
  buffer = nullptr;
  length = 0;
  Envelope envelope;
  envelope.set_messagetype(kind);
  envelope.set_fromchannelid(from);
  // The field callback creates the kind's request inside the envelope and returns it, and its type
  // together with the record's selects the write overload. A writer for a new kind has to be
  // declared above this template to be found.
  if (!write(op, *field(envelope), *record)) return GBL::RESULT_FAILURE;
  return Networkbuffer::NetworkbufferInterface::get().getBase()->serialize(envelope, buffer, length);
}

}  // namespace

// The field column is pasted into the name of the envelope's mutable accessor, so it must match
// the protobuf field's name exactly. A new row in the table therefore needs an envelope field and
// a write overload, or this expansion does not compile.
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, serializer, ...) \
  GBL::CmnResult RemotePSRelayMessage::serializer(unsigned char*& buffer, unsigned long& length) const {    \
    return encodeRequest(#serializer, enumerator, fromChannelId_, accessor(),                                \
                         [](Envelope& e) { return e.mutable_##field(); }, buffer, length);                 \
  }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

}  // namespace StackUplaneUser
