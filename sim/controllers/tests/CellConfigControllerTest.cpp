// The cell configuration control writes the cell's in-service state only when the stack
// confirms the setup: a stack stand-in on the broker answers the request (success, a failure
// status, or nothing), and the runtime state is then read as the LED module reads it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "cccLower.pb.h"
#include "proxies/rrcuserCellConfig.pb.h"
#include "sim/controllers/CellConfigController.h"
#include "sim/controllers/tests/OwnServers.h"
#include "sim/fixtures/DefaultCell.h"

namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  bool answer;   // the stand-in confirms at all
  int status;    // the confirm's status
  GBL::DsOrvantaGeneralTypes_op_state_e opState;
  GBL::DsOrvantaGeneralTypes_rf_tx_status_e rfTx;
};

const Case kCases[] = {
    {"ConfirmedSetupPutsTheCellInService", true, 0, GBL::DsOrvantaGeneralTypes_op_state_enabled,
     GBL::DsOrvantaGeneralTypes_rf_tx_status_on_air},
    {"RefusedSetupLeavesTheCellOutOfService", true, 1, GBL::DsOrvantaGeneralTypes_op_state_disabled,
     GBL::DsOrvantaGeneralTypes_rf_tx_status_off_air},
    {"UnansweredSetupLeavesTheCellOutOfService", false, 0, GBL::DsOrvantaGeneralTypes_op_state_disabled,
     GBL::DsOrvantaGeneralTypes_rf_tx_status_off_air},
};

class CellConfigControllerTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    servers_ = new owncell::OwnServers;
    ASSERT_TRUE(servers_->startServers()) << servers_->error;
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  static owncell::OwnServers* servers_;
};
owncell::OwnServers* CellConfigControllerTest::servers_ = nullptr;

TEST_P(CellConfigControllerTest, WritesTheInServiceStateOnlyOnASuccessfulConfirm) {
  const Case& c = GetParam();
  simfix::CellFixture cell;
  cell.instance = "test";
  std::string error;
  ASSERT_TRUE(simfix::loadDefaultCell(cell, error)) << error;

  // The stack's side: takes the request and confirms it (from channel 15) or stays silent.
  SimCtrl::ControllerLink stack;
  ASSERT_TRUE(stack.connect(servers_->nats.url(), "test") && stack.listen("RRCUSER_CELLSETUP_REQUEST"))
      << stack.lastError();
  std::thread answering([&] {
    SimCtrl::Received request;
    StackRrcUserPB::CellSetupReq decoded;
    if (!stack.next(request, 10s) || !decoded.ParseFromString(request.body) || decoded.channelid() != 12) return;
    if (!c.answer) return;
    CellCfgCtrlLowerPB::RrcCellSetupCnf confirm;
    confirm.set_channelid(15);
    confirm.set_status(static_cast<NETWORKBUFFER::Result_e>(c.status));
    (void)stack.publish("CCC_RRC_CELL_SETUP_CONFIRM_RESP", confirm.SerializeAsString());
  });

  SimCtrl::CellConfigController ccc;
  ASSERT_TRUE(ccc.connect(servers_->nats.url(), "test")) << ccc.lastError();
  const auto setup = ccc.setUpCell(12, 1, c.answer ? 10s : 1s);
  answering.join();
  EXPECT_TRUE(setup.requested);
  EXPECT_EQ(setup.confirmed, c.answer) << setup.error;
  if (c.answer) {
    EXPECT_EQ(setup.channelId, 15);
    EXPECT_EQ(setup.status, c.status);
  }
  EXPECT_EQ(setup.stateWritten, c.answer && c.status == 0) << setup.error;

  GBL::_DsOrvantaEnb_RuntimeState_State state{};
  ASSERT_EQ(DatastoreGen::DDOrvantaEnbRuntimeStatusInterface::get().getBase()->getRuntimeState(state, 1, "test"),
            GBL::RESULT_SUCCESS);
  EXPECT_EQ(state.adminState, GBL::DsOrvantaGeneralTypes_admin_state_unlocked);  // kept
  EXPECT_EQ(state.opState, c.opState);
  EXPECT_EQ(state.rfTxStatus, c.rfTx);
}

INSTANTIATE_TEST_SUITE_P(Confirms, CellConfigControllerTest, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<Case> const& p) { return std::string(p.param.name); });

}  // namespace
