#pragma once
// The link's neighbours, each behind one narrow facade: the RRC user module's lower
// interface, the packet-switched relay's lower interface, the stack manager (confirms and
// FAPI events), the message trace, and the PHY controller (platform type 4 only).
//
// The routers call these on the ring receiver thread. Each production implementation here
// only logs that nothing is attached and reports failure; the owning modules install their
// adapters with setCurrent() when they start (the RRC lower adapter posts to channel 14).
// Bodies are valid only during the call: whoever keeps one copies it.

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/GblBase.h"

namespace Cavium {

class LinkRrcLowerBase : public GBL::Base {
 public:
  // Copies `len` bytes at `data` into a message for the RRC lower channel and queues it.
  virtual GBL::CmnResult shmDataInd(unsigned fromChannelId, std::uint16_t sigId, std::uint16_t len,
                                    const unsigned char* data) = 0;
};
class LinkRrcLowerProd : public LinkRrcLowerBase {
 public:
  GBL::CmnResult shmDataInd(unsigned, std::uint16_t, std::uint16_t, const unsigned char*) override;
};
class LinkRrcLowerInterface final : public GBL::Facade<LinkRrcLowerInterface, LinkRrcLowerBase, LinkRrcLowerProd> {
 public:
  using Facade::Facade;
};

class LinkRelayLowerBase : public GBL::Base {
 public:
  // GTP confirms from the user-plane core; handled completely before returning.
  virtual GBL::CmnResult gtpSetupCnf(unsigned fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult gtpDataFwdCnf(unsigned fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult gtpReleaseCnf(unsigned fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
};
class LinkRelayLowerProd : public LinkRelayLowerBase {
 public:
  GBL::CmnResult gtpSetupCnf(unsigned, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult gtpDataFwdCnf(unsigned, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult gtpReleaseCnf(unsigned, std::uint16_t, const unsigned char*) override;
};
class LinkRelayLowerInterface final
    : public GBL::Facade<LinkRelayLowerInterface, LinkRelayLowerBase, LinkRelayLowerProd> {
 public:
  using Facade::Facade;
};

class LinkStackManagerBase : public GBL::Base {
 public:
  // Confirms of the layer-2/PHY firmware to the stack manager; run to completion.
  virtual GBL::CmnResult drvInitCompleteInd(unsigned fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult statusCnf(unsigned fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  virtual GBL::CmnResult snifferRsp(unsigned fromChannelId, std::uint16_t len, const unsigned char* data) = 0;
  // One FAPI event for the FAPI logger.
  virtual void fapiLoggingEvent(FapiEvent event) = 0;
};
class LinkStackManagerProd : public LinkStackManagerBase {
 public:
  GBL::CmnResult drvInitCompleteInd(unsigned, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult statusCnf(unsigned, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult snifferRsp(unsigned, std::uint16_t, const unsigned char*) override;
  void fapiLoggingEvent(FapiEvent) override {}
};
class LinkStackManagerInterface final
    : public GBL::Facade<LinkStackManagerInterface, LinkStackManagerBase, LinkStackManagerProd> {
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

// The core-0 mailbox as the receiver thread sees it ("/proc/mbox0_int" on the target).
class MailboxDeviceBase : public GBL::Base {
 public:
  // Prepares reading; 0 on success, -1 on failure.
  virtual int open() = 0;
  // Blocks until a peer raises bits and returns them (at least the low 8 bits), or -1.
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
