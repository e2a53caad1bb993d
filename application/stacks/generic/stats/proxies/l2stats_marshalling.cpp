// The layer-2 statistics remote message on the wire: L2StatsPB.L2StatsMessage both ways.

#include <algorithm>
#include <cstring>
#include <string>

#include "application/networkbuffer/Networkbuffer.h"
#include "application/stacks/generic/stats/L2Stats.h"
#include "application/stacks/generic/stats/proxies/l2stats.pb.h"
#include "framework/common/LoggingUtils.h"

namespace L2Stats {

namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
// The schema declares one message type, and `type` is required: the parse refuses bytes of any
// other type (an undeclared value leaves the field unset), so no parsed message needs a type
// check. A schema with a second type must bring that check back.
static_assert(L2StatsPB::L2StatsMessageType_e_MIN == L2StatsPB::L2_STATS_UE_REPORT_MESSAGE &&
                  L2StatsPB::L2StatsMessageType_e_MAX == L2StatsPB::L2_STATS_UE_REPORT_MESSAGE,
              "deserialize takes every parsed message as a UE report");
}  // namespace

GBL::CmnResult RemoteL2StatsMessage::serializeUeStats(unsigned char*& buffer, unsigned long& length) const {
  _L2SingleUeStats const* ues = getL2UeStats();
  if (ues == nullptr) return GBL::RESULT_FAILURE;
  L2StatsPB::L2StatsMessage message;
  message.set_type(L2StatsPB::L2_STATS_UE_REPORT_MESSAGE);
  message.set_originator(std::string(originator_, ::strnlen(originator_, sizeof originator_)));
  L2StatsPB::L2StatsUeStatsReport* report = message.mutable_l2statsreport();
  std::uint32_t count = 0;
  for (; count < kUeListSize && ues[count].ueIdx != kEndOfList; ++count) {
    _L2SingleUeStats const& ue = ues[count];
    // The runtime never answers null here: memory running out ends the program (bad_alloc).
    L2StatsPB::L2StatsUeReportValuesElement* element = report->add_report();
    element->set_ueidx(ue.ueIdx);
    element->set_dlthroughput(ue.dlThroughput);
    element->set_ulthroughput(ue.ulThroughput);
    element->set_dlbler(ue.dlBler);
    element->set_ulbler(ue.ulBler);
    element->set_crnti(ue.crnti);
  }
  report->set_numues(count);
  return Networkbuffer::NetworkbufferInterface::get().getBase()->serialize(message, buffer, length);
}

RemoteL2StatsMessage* RemoteL2StatsMessage::deserialize(char const* data, unsigned long length) {
  ENB_TRACE_SCOPE(kLog, "data = %p, length = %lu", static_cast<void const*>(data), length);
  trace.exit("message = %p", static_cast<void*>(nullptr));
  if (data == nullptr || length == 0) return nullptr;
  L2StatsPB::L2StatsMessage message;
  if (length > 0x7FFFFFFF || !message.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "Could not parse RemoteL2StatsMessage");
    return nullptr;
  }
  char originator[kOriginatorSize] = {};
  std::string const& text = message.originator();
  std::memcpy(originator, text.data(), std::min<std::size_t>(text.size(), kOriginatorSize - 1));
  if (!message.has_l2statsreport()) return nullptr;
  L2StatsPB::L2StatsUeStatsReport const& report = message.l2statsreport();
  UeList list = {};
  std::uint32_t n = std::min<std::uint32_t>({report.numues(), static_cast<std::uint32_t>(report.report_size()),
                                            kUeListSize});
  for (std::uint32_t i = 0; i < n; ++i) {
    L2StatsPB::L2StatsUeReportValuesElement const& element = report.report(static_cast<int>(i));
    list[i].ueIdx = static_cast<std::uint8_t>(element.ueidx());
    list[i].crnti = static_cast<std::uint16_t>(element.crnti());
    list[i].dlThroughput = element.dlthroughput();
    list[i].ulThroughput = element.ulthroughput();
    list[i].dlBler = element.dlbler();
    list[i].ulBler = element.ulbler();
  }
  if (n < kUeListSize) list[n].ueIdx = kEndOfList;
  RemoteL2StatsMessage* result = createMessage(originator, list);
  trace.exit("message = %p", static_cast<void*>(result));
  return result;
}

}  // namespace L2Stats
