// The request record converters: each record's field list (RrcUserRecordConverters.def)
// expanded into its two directions over the small steps below.

#include <string.h>

#include <cstring>
#include <limits>
#include <type_traits>

#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

template <class Field>
bool fitsField(std::uint64_t value) {
  return value <= static_cast<std::uint64_t>(std::numeric_limits<Field>::max());
}

// Logs a refusal under the converter's name; the caller returns RESULT_FAILURE.
#define RU_REFUSE(...)                                                                            \
  do {                                                                                            \
    ENB_LOG_AS(__func__, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, __VA_ARGS__); \
    return GBL::RESULT_FAILURE;                                                                   \
  } while (0)

// Clears a working copy when it goes out of scope, on every path: a security record's copy
// holds its key.
template <class Record>
struct WipedOnExit {
  Record& record;
  ~WipedOnExit() { explicit_bzero(static_cast<void*>(&record), sizeof record); }
};

}  // namespace

// Into memory: every field into a copy of the record, committed once all of them are taken,
// so that a refused field leaves the record as it was.
#define RU_RECORD(Type, Message, toGBL, toPB)                                      \
  GBL::CmnResult toGBL(GBL::Type& target, StackRrcUserPB::Message const& source) { \
    GBL::Type result = target;                                                       \
    const WipedOnExit<GBL::Type> wipeResult{result};
#define RU_NUMBER(member, field)                                                            \
  if (!fitsField<decltype(result.member)>(source.field())) {                                \
    RU_REFUSE(#member " %llu beyond its field", static_cast<unsigned long long>(source.field())); \
  }                                                                                         \
  result.member = static_cast<decltype(result.member)>(source.field());
#define RU_FLAG(member, field) result.member = source.field() ? 1 : 0;
#define RU_ENUM(member, field, stem) \
  result.member = static_cast<decltype(result.member)>(stackRRCUser_##stem##ToGBL(source.field()));
#define RU_PART(member, field, toGBL, toPB) \
  if (toGBL(result.member, source.field()) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
#define RU_BYTES(member, field)                                                                      \
  if (source.field().size() != sizeof result.member) {                                               \
    RU_REFUSE(#member " of %zu bytes, %zu needed", source.field().size(), sizeof result.member);     \
  }                                                                                                  \
  std::memcpy(result.member, source.field().data(), sizeof result.member);
#define RU_COUNT(member, field, capacity)                                                          \
  if (source.field() > (capacity)) RU_REFUSE(#member " %u beyond %u", source.field(), (capacity)); \
  result.member = static_cast<decltype(result.member)>(source.field());                            \
  if (result.member == 0) {                                                                        \
    target = result;                                                                               \
    return GBL::RESULT_SUCCESS;                                                                    \
  }
// Refuses a count above the entries of the repeated field it counts.
#define RU_REFUSE_ABSENT(member, field, count)                                                               \
  if (source.field##_size() < static_cast<int>(result.count)) {                                              \
    RU_REFUSE(#count " %u beyond the %d " #member " present", unsigned(result.count), source.field##_size()); \
  }
#define RU_NUMBERS(member, field, count)                                                          \
  RU_REFUSE_ABSENT(member, field, count)                                                          \
  for (int i = 0; i < static_cast<int>(result.count); ++i) {                                      \
    if (!fitsField<std::remove_reference_t<decltype(result.member[0])>>(source.field(i))) {                               \
      RU_REFUSE(#member " %u beyond its field", unsigned(source.field(i)));                       \
    }                                                                                             \
    result.member[i] = static_cast<std::remove_reference_t<decltype(result.member[0])>>(source.field(i)); \
  }
#define RU_PARTS(member, field, count, toGBL, toPB)                                               \
  RU_REFUSE_ABSENT(member, field, count)                                                          \
  for (int i = 0; i < static_cast<int>(result.count); ++i) {                                      \
    if (toGBL(result.member[i], source.field(i)) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE; \
  }
#define RU_END                  \
  target = result;              \
  return GBL::RESULT_SUCCESS; \
  }
#include "application/stacks/cavium/rrcuser/RrcUserRecordConverters.def"

// Into the message: built in a fresh message and merged once complete, so that a record
// breaking its own bounds leaves the target as it was.
#define RU_RECORD(Type, Message, toGBL, toPB)                                      \
  GBL::CmnResult toPB(StackRrcUserPB::Message& target, GBL::Type const& source) { \
    StackRrcUserPB::Message built;
#define RU_NUMBER(member, field) built.set_##field(source.member);
#define RU_FLAG(member, field) built.set_##field(source.member != 0);
#define RU_ENUM(member, field, stem) built.set_##field(stackRRCUser_##stem##ToPB(source.member));
#define RU_PART(member, field, toGBL, toPB) \
  if (toPB(*built.mutable_##field(), source.member) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
#define RU_BYTES(member, field) built.set_##field(source.member, sizeof source.member);
#define RU_COUNT(member, field, capacity)                                                           \
  if (source.member > (capacity)) RU_REFUSE(#member " %u beyond %u", unsigned(source.member), (capacity)); \
  built.set_##field(source.member);                                                                \
  if (source.member == 0) {                                                                        \
    target.MergeFrom(built);                                                                       \
    return GBL::RESULT_SUCCESS;                                                                    \
  }
#define RU_NUMBERS(member, field, count) \
  for (unsigned i = 0; i < source.count; ++i) built.add_##field(source.member[i]);
#define RU_PARTS(member, field, count, toGBL, toPB)                                                  \
  for (unsigned i = 0; i < source.count; ++i) {                                                      \
    if (toPB(*built.add_##field(), source.member[i]) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE; \
  }
#define RU_END                  \
  target.MergeFrom(built);      \
  return GBL::RESULT_SUCCESS; \
  }
#include "application/stacks/cavium/rrcuser/RrcUserRecordConverters.def"

GBL::CmnResult stackRRCUser_RrcCqiReportInfoToGBL(GBL::RrcCqiReportInfo& target,
                                                  StackRrcUserPB::RrcCqiReportInfo const& source) {
  return stackRRCUser_RrcAperiodicReportInfoToGBL(target, source.aperiodicreportinfo());
}

GBL::CmnResult stackRRCUser_RrcCqiReportInfoToPB(StackRrcUserPB::RrcCqiReportInfo& target,
                                                 GBL::RrcCqiReportInfo const& source) {
  return stackRRCUser_RrcAperiodicReportInfoToPB(*target.mutable_aperiodicreportinfo(), source);
}

GBL::CmnResult stackRRCUser_VyreRoutingInfoToNB(StackRrcUserPB::StackRrcVyreRoutingInfo& target,
                                                GBL::StackRrcVyreRoutingInfo const& source) {
  ENB_LOG_ERROR(kLog, "Number of subprofiles = %d", source.numSubProfile);
  for (unsigned i = 0; i < source.numSubProfile && i < GBL::kMaxSubProfiles; ++i) {
    ENB_LOG_ERROR(kLog, "Number of crnti= %d for profile  = %d", source.subProfile[i].numCrnti, source.numSubProfile);
  }
  return stackRRCUser_VyreRoutingInfoToPB(target, source);
}

}  // namespace StackRrcUser
