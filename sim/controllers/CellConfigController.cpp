/*
 * Requests a cell setup over the broker link and, after a confirm with status 0, stores the cell's
 * state in the datastore. connect comes first: it subscribes to the confirms and keeps the
 * instance name that writeCellState uses as its namespace. setUpCell returns at the first step
 * that fails, so the flags in its result show how far it came.
 */
#include "sim/controllers/CellConfigController.h"

#include <cstring>

#include "cccLower.pb.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/utils/KeyValueSet.h"
#include "proxies/rrcuserCellConfig.pb.h"

namespace SimCtrl {

bool CellConfigController::connect(std::string const& natsUrl, std::string const& instance) {
  instance_ = instance;
  return link_.connect(natsUrl, instance) && link_.listen("CCC_RRC_CELL_SETUP_CONFIRM_RESP");
}

CellConfigController::Setup CellConfigController::setUpCell(int channelId, unsigned cellId,
                                                            std::chrono::milliseconds timeout) {
  Setup out;
  StackRrcUserPB::CellSetupReq request;
  request.set_channelid(channelId);
  out.requested = link_.publish("RRCUSER_CELLSETUP_REQUEST", request.SerializeAsString());
  if (!out.requested) {
    out.error = "the cell setup request was not published: " + link_.lastError();
    return out;
  }
  Received confirm;
  // connect subscribed before any request went out, so even a very fast confirm waits in the
  // link's queue until it is taken here.
  if (!link_.next(confirm, timeout)) {
    out.error = "no cell setup confirm";
    return out;
  }
  // Copied before decoding, so the caller can still inspect a confirm that does not parse.
  out.subject = confirm.subject;
  out.body = confirm.body;
  CellCfgCtrlLowerPB::RrcCellSetupCnf decoded;
  if (!decoded.ParseFromString(confirm.body)) {
    out.error = "the cell setup confirm does not decode";
    return out;
  }
  out.confirmed = true;
  out.channelId = decoded.channelid();
  out.status = static_cast<int>(decoded.status());
  if (out.status != 0) return out;  // not in service: the state stays as it is
  out.stateWritten = writeCellState(cellId, "enabled", "on-air", out.error);
  return out;
}

bool CellConfigController::writeCellState(unsigned cellId, const char* opState, const char* rfTxStatus,
                                          std::string& error) {
  char ns[37] = {};
  // ns holds 36 characters and a NUL: a 36-character name fits, one of 37 is refused. The zeroed
  // array supplies the terminator, which the memcpy leaves out.
  if (instance_.empty() || instance_.size() >= sizeof ns) {
    error = "no datastore namespace for instance '" + instance_ + "'";
    return false;
  }
  std::memcpy(ns, instance_.c_str(), instance_.size());
  const std::string path = "/enb/cu-cell-list/cell[local-cell-id='" + std::to_string(cellId) + "']/oam-state-management";
  GBL::KeyValueSet fields(2);
  if (fields.bindString("op-state", opState) != GBL::RESULT_SUCCESS ||
      fields.bindString("rf-tx-status", rfTxStatus) != GBL::RESULT_SUCCESS) {
    error = "could not bind the state leaves";
    return false;
  }
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  // The outcome is kept until the connection has been released, so a failed store gives it back
  // too.
  const bool stored = dd.storeObject(*conn, ns, path.c_str(), fields) == GBL::RESULT_SUCCESS;
  (void)dd.releaseConnection(conn);  // releasing never fails
  if (!stored) error = "could not store " + path;
  return stored;
}

}  // namespace SimCtrl
