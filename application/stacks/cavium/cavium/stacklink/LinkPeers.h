#pragma once
// The link's neighbours, each behind one narrow facade: the RRC user module's lower
// interface, the packet-switched relay's lower interface, the stack manager (confirms), the
// FAPI capture (FAPI events), the message trace, and the PHY controller (platform type 4
// only).
//
// The routers call these on the ring receiver thread, always with the sender channel
// ChannelId_stacksCommon. Bodies are valid only during the call: whoever keeps one copies it.
//
// The RRC lower interface's production implementation copies each signal into a
// ShmSignalMessage and posts it to ChannelId_rrcLower through the scheduler, so the RRC
// lower module handles it on its own reactor. The other production implementations only log
// that nothing is attached and report failure; their modules install adapters with
// setCurrent() when they start (those consumers run to completion on the caller's thread).

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Cavium {

// One stack signal for the RRC lower channel: the owned copy of its body. Sent from
// `fromChannelId` to ChannelId_rrcLower. The handler of that channel owns the message once
// it is queued and frees it with GBL::Message::destroyMessage (which frees the copy too).
class ShmSignalMessage final : public GBL::Message {
 public:
  // Bodies longer than this are cut to it (the RRC lower module's own limit).
  static constexpr std::uint16_t kMaxBody = 8192;

  // A message in memory-service storage holding `sigId` and min(len, kMaxBody) bytes copied
  // from `data` (which must hold them; null only with len 0). Null when there is no memory:
  // for the message (error "Can't create Message") or for its copy (emergency "Out of
  // memory"). Its lines are the RRC user's (STCK_RRC).
  static ShmSignalMessage* createMessage(GBL::ChannelId_e fromChannelId, std::uint16_t sigId, std::uint16_t len,
                                         const unsigned char* data);
  ~ShmSignalMessage() override;

  std::uint16_t sigId() const { return sigId_; }
  std::uint16_t length() const { return len_; }
  // The copied body (`length()` bytes); valid as long as the message.
  const unsigned char* data() const { return body_; }

 private:
  ShmSignalMessage(GBL::ChannelId_e fromChannelId, std::uint16_t sigId);

  std::uint16_t sigId_;
  std::uint16_t len_ = 0;
  unsigned char* body_ = nullptr;  // memory-service block, owned
};

class LinkRrcLowerBase : public GBL::Base {
 public:
  // Hands one stack signal to the RRC lower module. The body is copied before returning.
  // RESULT_SUCCESS when the signal was queued, RESULT_FAILURE (logged) when not.
  virtual GBL::CmnResult shmDataInd(GBL::ChannelId_e fromChannelId, std::uint16_t sigId, std::uint16_t len,
                                    const unsigned char* data) = 0;
};
class LinkRrcLowerProd : public LinkRrcLowerBase {
 public:
  // Writes the notice "<channel>: sigId = 0x..., len = ...", builds a ShmSignalMessage and
  // posts it with the scheduler's channelSendMessage. Errors: "Could not create Message
  // instance" (no memory), "Could not send Message %p to SCC" (refused: the channel is not
  // running); the message is then freed and the signal dropped. Lines under STCK_RRC.
  GBL::CmnResult shmDataInd(GBL::ChannelId_e fromChannelId, std::uint16_t sigId, std::uint16_t len,
                            const unsigned char* data) override;
};
class LinkRrcLowerInterface final : public GBL::Facade<LinkRrcLowerInterface, LinkRrcLowerBase, LinkRrcLowerProd> {
 public:
  using Facade::Facade;
};

class LinkRelayLowerBase : public GBL::Base {
 public:
  // GTP confirms from the user-plane core; handled completely before returning.
  virtual GBL::CmnResult gtpSetupCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult gtpDataFwdCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult gtpReleaseCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
};
class LinkRelayLowerProd : public LinkRelayLowerBase {
 public:
  GBL::CmnResult gtpSetupCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult gtpDataFwdCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult gtpReleaseCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
};
class LinkRelayLowerInterface final
    : public GBL::Facade<LinkRelayLowerInterface, LinkRelayLowerBase, LinkRelayLowerProd> {
 public:
  using Facade::Facade;
};

class LinkStackManagerBase : public GBL::Base {
 public:
  // Confirms of the layer-2/PHY firmware to the stack manager; run to completion.
  virtual GBL::CmnResult drvInitCompleteInd(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult statusCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult snifferRsp(GBL::ChannelId_e fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  // Kept for the stack manager's adapter, which passes it on; the routers hand FAPI events
  // to LinkFapiInterface and never call this.
  virtual void fapiLoggingEvent(FapiEvent event) = 0;
};
class LinkStackManagerProd : public LinkStackManagerBase {
 public:
  GBL::CmnResult drvInitCompleteInd(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult statusCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult snifferRsp(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  void fapiLoggingEvent(FapiEvent) override {}
};
class LinkStackManagerInterface final
    : public GBL::Facade<LinkStackManagerInterface, LinkStackManagerBase, LinkStackManagerProd> {
 public:
  using Facade::Facade;
};

class LinkFapiBase : public GBL::Base {
 public:
  // One FAPI event (0x7030 to 0x7032) for the FAPI capture; runs to completion.
  virtual void fapiLoggingEvent(FapiEvent event) = 0;
};
class LinkFapiProd : public LinkFapiBase {
 public:
  void fapiLoggingEvent(FapiEvent) override {}
};
class LinkFapiInterface final : public GBL::Facade<LinkFapiInterface, LinkFapiBase, LinkFapiProd> {
 public:
  using Facade::Facade;
};

class LinkTraceBase : public GBL::Base {
 public:
  // Mirrors one stack message to the trace peer. `len` bytes at `body` are all it may read.
  virtual void wtrace(unsigned sigId, const unsigned char* body, std::size_t len) = 0;
};
class LinkTraceProd : public LinkTraceBase {
 public:
  void wtrace(unsigned, const unsigned char*, std::size_t) override {}
};
class LinkTraceInterface final : public GBL::Facade<LinkTraceInterface, LinkTraceBase, LinkTraceProd> {
 public:
  using Facade::Facade;
};

// True when a trace hook is installed: the production hook does nothing, so while it is
// current the send and receive paths skip the call. `trace`: the facade, for a caller that
// keeps it at hand. Can't fail.
inline bool traceHookInstalled(LinkTraceInterface& trace = LinkTraceInterface::get()) {
  return trace.current() != trace.production();
}

// Mirrors one message of the link to the trace peer when a trace hook is installed. Can't fail.
inline __attribute__((always_inline)) void traceLinkMessage(unsigned sigId, const unsigned char* body, std::size_t len,
                                                            LinkTraceInterface& trace = LinkTraceInterface::get()) {
  if (traceHookInstalled(trace)) trace.getBase()->wtrace(sigId, body, len);
}

class LinkPhyControllerBase : public GBL::Base {
 public:
  // Platform type 4: sets up the PHY controller's shared memory (at link start) and checks
  // its initialisation response (every polling pass). RESULT_SUCCESS to go on.
  virtual GBL::CmnResult configShmem() = 0;
  virtual GBL::CmnResult handlePhyInitRsp() = 0;
};
class LinkPhyControllerProd : public LinkPhyControllerBase {
 public:
  GBL::CmnResult configShmem() override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult handlePhyInitRsp() override { return GBL::RESULT_SUCCESS; }
};
class LinkPhyControllerInterface final
    : public GBL::Facade<LinkPhyControllerInterface, LinkPhyControllerBase, LinkPhyControllerProd> {
 public:
  using Facade::Facade;
};

// The longest the receiver waits for a mailbox bit before it checks every ring by itself. A
// producer that finds a ring header corrupt posts nothing and raises no bit, so without this
// bound one bad header word would stop that ring's traffic for good.
inline constexpr int kMailboxCheckMs = 500;

// The core-0 mailbox as the receiver thread sees it ("/proc/mbox0_int" on the target).
class MailboxDeviceBase : public GBL::Base {
 public:
  // Prepares reading; 0 on success, -1 on failure.
  virtual int open() = 0;
  // Waits until a peer raises bits and returns them (at least the low 8 bits); 0 when none
  // came within kMailboxCheckMs (the receiver then checks every ring itself), or -1.
  virtual int read() = 0;
  // Makes a blocked read() return (for stopping the receiver).
  virtual void wake() = 0;
};
class MailboxDeviceProd : public MailboxDeviceBase {
 public:
  int open() override;
  int read() override;
  void wake() override;
};
class MailboxDeviceInterface final
    : public GBL::Facade<MailboxDeviceInterface, MailboxDeviceBase, MailboxDeviceProd> {
 public:
  using Facade::Facade;
};

}  // namespace Cavium
