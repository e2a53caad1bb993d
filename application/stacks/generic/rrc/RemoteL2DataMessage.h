#pragma once
// Layer-2 data for remote subscribers: the UEs' CQI reports, on "Topic_L2_DATA" ("l2data.proto",
// package L2DataPB), with the publishing instance as originator.
//
//   char originator[37] = "enb-0001";
//   ProxyRPC::ProxyRPCInterface::get().publish(L2Data::RemoteL2DataMessage::createMessage(originator, report),
//                                             nullptr);
//
// Only the first numUes entries and, in each, the first cqiListSize values travel. A record
// or a received message with more than 64 UEs, more than 16 values in an entry, or fewer
// elements/values than it counts is refused (error line), never cut or read past.

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "application/stacks/generic/rrc/RemoteRecordMessage.h"

namespace L2Data {

inline constexpr std::uint32_t kMaxCqiUes = sizeof(GBL::StackRrcUser_cqiReportValues::report) /
                                            sizeof(GBL::StackRrcUser_cqiReportValues::report[0]);
inline constexpr std::uint32_t kMaxCqiValues = sizeof(GBL::StackRrcUser_cqiReport::cqiList);

class RemoteL2DataMessage final
    : public StackRrcUser::RemoteRecordMessage<RemoteL2DataMessage, GBL::StackRrcUser_cqiReportValues, 1> {
 public:
  static constexpr const char* kAccessor = "cqiReport";
  static const char* getL2DataTopic() { return "Topic_L2_DATA"; }
  static const char* topic() { return getL2DataTopic(); }

  // A CQI-report message (kind 1). An originator over 36 characters gives a message without
  // payload (alert "could not do stringwrite"), which then fails to serialize. Null when
  // there is no memory for the message.
  static RemoteL2DataMessage* createMessage(char const (&originator)[37], GBL::StackRrcUser_cqiReportValues const& report);
  // Parses one broker payload; null on any failure. The caller owns the result.
  static RemoteL2DataMessage* deserialize(char const* data, unsigned long length);

  const char* getOriginator() const { return originator_; }
  GBL::StackRrcUser_cqiReportValues const* cqiReport() const { return recordFor(kAccessor); }
  GBL::CmnResult serializeCQIReport(unsigned char*& buffer, unsigned long& length) const;
  GBL::CmnResult encode(GBL::StackRrcUser_cqiReportValues const& report, unsigned char*& buffer,
                        unsigned long& length) const;

 private:
  friend class StackRrcUser::RemoteRecordMessage<RemoteL2DataMessage, GBL::StackRrcUser_cqiReportValues, 1>;
  RemoteL2DataMessage(char const (&originator)[37], GBL::StackRrcUser_cqiReportValues const& report);

  char originator_[37] = {};
};

}  // namespace L2Data
