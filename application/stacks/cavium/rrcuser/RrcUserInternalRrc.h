#pragma once
// Two services of the RRC user for the generic RRC module (channel 15, reactor 3):
//
//   // the controllers' peer requests, as the channel-15 handler takes them off its queue:
//   StackRrcUser::StackRrcInternalInterface::get().getBase()->pagingPageInd(sender, paging);
//   // the layer-2 scheduler's shared values:
//   StackRrcUser::StackRrcUserPeerMethodInterface::get().getBase()->setSubBandMask(channel, mask);
//   // the handover containers, for a peer in the same process (no module calls them):
//   StackRrcUser::StackRrcUserPeerMethodInterface::get().getBase()->encodeHandoverCommand(channel, command);
//
// Internal RRC: each operation hands its record to the routine that builds, encodes and
// sends the RRC message, and returns that routine's result. Paging and system-information
// paging are this module's; the rejects, the UE capability enquiry and the DL information
// transfer go to the connection and UE procedures.
//
// Peer methods: forward to the stack link with channel 15, whatever channel asked, and
// return the link's result (a refused sub-band mask is a failure the caller sees).

#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserPeerRecords.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {
// The handover container records (RrcUserHandover.h).
struct StackRrcUser_encodeHandoverPreparationInfo;
struct StackRrcUser_decodeHandoverPreparationInfo;
struct StackRrcUser_encodeHandoverCommand;
}  // namespace GBL

namespace StackRrcUser {

using StackRrcInternalBase = StackRrcPeerOperations;
class StackRrcInternalProd : public StackRrcInternalBase {
 public:
  STACKRRC_PEER_OPERATIONS_OVERRIDE
};
class StackRrcInternalInterface final
    : public GBL::Facade<StackRrcInternalInterface, StackRrcInternalBase, StackRrcInternalProd> {
 public:
  using Facade::Facade;
};

class StackRrcUserPeerMethodBase : public GBL::Base {
 public:
  // The handover containers (RrcUserHandover.h). Each fills its record's output and returns
  // RESULT_SUCCESS, or RESULT_FAILURE with the output's length 0 (the decode: the record not
  // to be used).
  virtual GBL::CmnResult encodeHandoverPreparationInfo(GBL::ChannelId_e fromChannelId,
                                                       GBL::StackRrcUser_encodeHandoverPreparationInfo& record) = 0;
  virtual GBL::CmnResult decodeHandoverPreparationInfo(GBL::ChannelId_e fromChannelId,
                                                       GBL::StackRrcUser_decodeHandoverPreparationInfo& record) = 0;
  virtual GBL::CmnResult encodeHandoverCommand(GBL::ChannelId_e fromChannelId,
                                               GBL::StackRrcUser_encodeHandoverCommand& record) = 0;
  // Fills the CQI reports of the UEs (none when the scheduler's block is absent).
  virtual GBL::CmnResult getCqiReportValues(GBL::ChannelId_e fromChannelId,
                                            GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) = 0;
  virtual GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e fromChannelId,
                                               GBL::StackRrcUser_throughputValues& throughputValuesMsg) = 0;
  // RESULT_FAILURE when the link refuses the mask (a carrier that is not 15 or 20 MHz, no block).
  virtual GBL::CmnResult setSubBandMask(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) = 0;
};
class StackRrcUserPeerMethodProd : public StackRrcUserPeerMethodBase {
 public:
  GBL::CmnResult encodeHandoverPreparationInfo(GBL::ChannelId_e fromChannelId,
                                               GBL::StackRrcUser_encodeHandoverPreparationInfo& record) override;
  GBL::CmnResult decodeHandoverPreparationInfo(GBL::ChannelId_e fromChannelId,
                                               GBL::StackRrcUser_decodeHandoverPreparationInfo& record) override;
  GBL::CmnResult encodeHandoverCommand(GBL::ChannelId_e fromChannelId,
                                       GBL::StackRrcUser_encodeHandoverCommand& record) override;
  GBL::CmnResult getCqiReportValues(GBL::ChannelId_e fromChannelId,
                                    GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg) override;
  GBL::CmnResult getUeThroughputValues(GBL::ChannelId_e fromChannelId,
                                       GBL::StackRrcUser_throughputValues& throughputValuesMsg) override;
  GBL::CmnResult setSubBandMask(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_subBandMask const& subBandMask) override;
};
class StackRrcUserPeerMethodInterface final
    : public GBL::Facade<StackRrcUserPeerMethodInterface, StackRrcUserPeerMethodBase, StackRrcUserPeerMethodProd> {
 public:
  using Facade::Facade;
};

}  // namespace StackRrcUser
