// The remote layer-2 data message: CQI reports to and from L2DataPB.L2DataMessage.

#include <cstdio>
#include <cstring>

#include "application/networkbuffer/Networkbuffer.h"
#include "application/stacks/generic/rrc/RemoteL2DataMessage.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"
#include "proxies/l2data.pb.h"

namespace L2Data {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
namespace PB = L2DataPB;

bool recordFits(GBL::StackRrcUser_cqiReportValues const& report) {
  if (report.numUes > kMaxCqiUes) {
    ENB_LOG_ERROR(kLog, "CQI report of %u UEs, at most %u, not serialised", report.numUes, kMaxCqiUes);
    return false;
  }
  for (std::uint32_t i = 0; i < report.numUes; ++i) {
    if (report.report[i].cqiListSize > kMaxCqiValues) {
      ENB_LOG_ERROR(kLog, "CQI entry %u with %u values, at most %u, not serialised", i, report.report[i].cqiListSize,
                    kMaxCqiValues);
      return false;
    }
  }
  return true;
}

void write(PB::L2DataCqiReportValuesElement& out, GBL::StackRrcUser_cqiReport const& in) {
  out.set_crnti(in.crnti);
  out.set_widebandcqi(in.widebandCqi);
  out.set_codeblockid(in.codeBlockId);
  for (std::uint32_t j = 0; j < in.cqiListSize; ++j) out.add_cqilist(in.cqiList[j]);
  out.set_cqilistsize(in.cqiListSize);
  out.set_ri(in.ri);
  out.set_transmissionmode(in.transmissionMode);
  out.set_edgeu(in.edgeU == 1);
}

// One received element into its entry; false (error line) when it counts more values than
// the entry holds or than it carries.
bool read(PB::L2DataCqiReportValuesElement const& in, GBL::StackRrcUser_cqiReport& out) {
  if (in.cqilistsize() > kMaxCqiValues || in.cqilistsize() > static_cast<std::uint32_t>(in.cqilist_size())) {
    ENB_LOG_ERROR(kLog, "CQI element of %u values (%d carried, room for %u), refused", in.cqilistsize(),
                  in.cqilist_size(), kMaxCqiValues);
    return false;
  }
  out.crnti = static_cast<std::uint16_t>(in.crnti());
  out.widebandCqi = static_cast<std::uint8_t>(in.widebandcqi());
  out.codeBlockId = static_cast<std::uint8_t>(in.codeblockid());
  out.cqiListSize = in.cqilistsize();
  for (std::uint32_t j = 0; j < out.cqiListSize; ++j) out.cqiList[j] = static_cast<std::uint8_t>(in.cqilist(static_cast<int>(j)));
  out.ri = static_cast<std::uint8_t>(in.ri());
  out.transmissionMode = static_cast<std::uint8_t>(in.transmissionmode());
  out.edgeU = in.edgeu() ? 1 : 0;
  return true;
}

bool read(PB::L2DataCQIReport const& in, GBL::StackRrcUser_cqiReportValues& out) {
  if (in.numues() > kMaxCqiUes || in.numues() > static_cast<std::uint32_t>(in.report_size())) {
    ENB_LOG_ERROR(kLog, "CQI report of %u UEs (%d carried, room for %u), refused", in.numues(), in.report_size(),
                  kMaxCqiUes);
    return false;
  }
  out.numUes = static_cast<std::uint8_t>(in.numues());
  for (std::uint32_t i = 0; i < out.numUes; ++i) {
    if (!read(in.report(static_cast<int>(i)), out.report[i])) return false;
  }
  return true;
}

}  // namespace

RemoteL2DataMessage::RemoteL2DataMessage(char const (&originator)[37], GBL::StackRrcUser_cqiReportValues const& report) {
  // The string service's bounded write; never read past the 37 characters given.
  if (String::StringInterface::get().stringWrite(originator_, sizeof originator_, nullptr, "%.37s", originator) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not do stringwrite");
    return;
  }
  keepCopyOf(__func__, report);
}

RemoteL2DataMessage* RemoteL2DataMessage::createMessage(char const (&originator)[37],
                                                        GBL::StackRrcUser_cqiReportValues const& report) {
  return make(__func__, originator, report);
}

GBL::CmnResult RemoteL2DataMessage::serializeCQIReport(unsigned char*& buffer, unsigned long& length) const {
  GBL::StackRrcUser_cqiReportValues const* report = cqiReport();
  return report != nullptr ? encode(*report, buffer, length) : GBL::RESULT_FAILURE;
}

GBL::CmnResult RemoteL2DataMessage::encode(GBL::StackRrcUser_cqiReportValues const& report, unsigned char*& buffer,
                                           unsigned long& length) const {
  if (!recordFits(report)) return GBL::RESULT_FAILURE;
  PB::L2DataMessage message;
  message.set_type(PB::CQI_REPORT_DATA_MESSAGE);
  message.set_originator(originator_);
  PB::L2DataCQIReport* out = message.mutable_cqireport();
  out->set_numues(report.numUes);
  for (std::uint32_t i = 0; i < report.numUes; ++i) write(*out->add_report(), report.report[i]);
  return Networkbuffer::NetworkbufferInterface::get().getBase()->serialize(message, buffer, length);
}

RemoteL2DataMessage* RemoteL2DataMessage::deserialize(char const* data, unsigned long length) {
  if (data == nullptr || length == 0) return nullptr;
  PB::L2DataMessage message;
  if (length > static_cast<unsigned long>(INT32_MAX) || !message.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "Could not parse RemoteL2DataMessage");
    return nullptr;
  }
  char originator[37] = {};
  std::snprintf(originator, sizeof originator, "%.36s", message.originator().c_str());
  if (message.type() != PB::CQI_REPORT_DATA_MESSAGE) {
    ENB_LOG_WARN(kLog, "Unrecognized/unsupported RemoteL2DataMessage msg type");
    return nullptr;
  }
  if (!message.has_cqireport()) return nullptr;
  GBL::StackRrcUser_cqiReportValues report{};
  if (!read(message.cqireport(), report)) return nullptr;
  return createMessage(originator, report);
}

}  // namespace L2Data
