#pragma once
// The two services the NETCONF module reaches as a generic remote-management module and that
// have no real implementation inside mgmtagent: the controller-management messages (the
// answers a remote-management module gives its controller) and the remote-management module
// itself. Each facade is bound to a stub of this program: every controller message is refused
// (1), so a start or session start request to the NETCONF module yields 1.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Controller {

// The status a session end indication carries; mgmtagent sends it all-zero.
struct ControllerSessionStatus {
  std::int32_t code;
  std::int32_t reason;
};

class ControllerManagementMessageBase : public GBL::Base {
 public:
  virtual GBL::CmnResult sendStartRsp(std::int32_t result) = 0;
  virtual GBL::CmnResult sendStopRsp(std::int32_t result) = 0;
  virtual GBL::CmnResult sendSessionStartRsp(std::int32_t result) = 0;
  virtual GBL::CmnResult sendSessionEndIndication(std::int32_t reason, ControllerSessionStatus const& status) = 0;
};

// Refuses every message (1) and does nothing else.
class ControllerManagementMessageTestBase : public ControllerManagementMessageBase {
 public:
  GBL::CmnResult sendStartRsp(std::int32_t) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult sendStopRsp(std::int32_t) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult sendSessionStartRsp(std::int32_t) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult sendSessionEndIndication(std::int32_t, ControllerSessionStatus const&) override {
    return GBL::RESULT_FAILURE;
  }
};

// mgmtagent has no controller to answer.
class ControllStub final : public ControllerManagementMessageTestBase {};

class ControllerManagementMessageInterface final
    : public GBL::Facade<ControllerManagementMessageInterface, ControllerManagementMessageBase, ControllStub> {
 public:
  using Facade::Facade;
};

}  // namespace Controller

namespace RemoteManagement {

// A remote-management module: its channel's life and the controller's requests.
class RemoteManagementBase : public GBL::Base {
 public:
  virtual void init(GBL::ChannelId_e channelId) = 0;
  virtual void shutdown() = 0;
  // Handles one message of the module's channel and frees it.
  virtual void messageHandler(GBL::Message* message) = 0;
  virtual GBL::CmnResult startReq() = 0;
  virtual GBL::CmnResult stopReq() = 0;
  virtual GBL::CmnResult sessionStartReq() = 0;
  virtual GBL::CmnResult reservedRemoteMgmtOperation() = 0;
};

// Does nothing: a message handed to it is freed; every request is refused (1).
class RemoteManagementTestBase : public RemoteManagementBase {
 public:
  void init(GBL::ChannelId_e) override {}
  void shutdown() override {}
  void messageHandler(GBL::Message* message) override { GBL::Message::destroyMessage(message); }
  GBL::CmnResult startReq() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult stopReq() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult sessionStartReq() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult reservedRemoteMgmtOperation() override { return GBL::RESULT_FAILURE; }
};

// Nothing in mgmtagent calls through this facade; NetConf::setRemoteMgmtNetConf can make the
// NETCONF module its current implementation.
class RemoteMgmtStub final : public RemoteManagementTestBase {};

class RemoteManagementInterface final
    : public GBL::Facade<RemoteManagementInterface, RemoteManagementBase, RemoteMgmtStub> {
 public:
  using Facade::Facade;
};

}  // namespace RemoteManagement
