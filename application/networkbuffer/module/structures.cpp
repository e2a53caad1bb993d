// Record converters, and the enumeration converters of the measurement report parameters.
//
// Into memory, every number is checked against the width of its record field and every
// count against the entries present and the record's capacity before anything is written:
// a record is either filled completely or left as it was.

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/module/EnumMap.h"
#include "framework/common/CommonTypes.h"

namespace NETWORKBUFFER {

using detail::EnumMap;
using detail::EnumPair;
using LoggingUtils::LOG_APPL_PROXY;

namespace {

constexpr const char* kBadConversion = "BAD CONVERSION";
// Used both by the type table below and by applicationRrcMeasurementReportInfoToPB when no case
// matches.
constexpr const char* kUnsupportedMeasurementType = "UNsupported measurement type";

// In-memory numbers start at 0, the schema's at 1.
constexpr EnumPair kMeasurementType[] = {{0, rrcMeasurementType_periodic},
                                         {1, rrcMeasurementType_a2},
                                         {2, rrcMeasurementType_a3},
                                         {3, rrcMeasurementType_a4},
                                         {4, rrcMeasurementType_a5}};
// An unlisted type becomes periodic in both directions. The report converter into memory relies on
// this: after the conversion its switch has a case for whatever type results.
constexpr EnumMap kMeasurementTypeMap{kMeasurementType, detail::countOf(kMeasurementType),
                                      rrcMeasurementType_periodic, 0, kUnsupportedMeasurementType, kBadConversion};

// Equal numbers on both sides; the datastore's "unknown" (0) is absent.
constexpr EnumPair kTimeToTrigger[] = {{1, 1},  {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},
                                       {7, 7},  {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12},
                                       {13, 13}, {14, 14}, {15, 15}, {16, 16}};
// In-memory unknown (0) goes out as dsApplicationLocalTimeToTrigger_ms0 with a warning. Unlisted
// input from the schema side becomes 1, not 0.
constexpr EnumMap kTimeToTriggerMap{kTimeToTrigger, detail::countOf(kTimeToTrigger),
                                    dsApplicationLocalTimeToTrigger_ms0, 1, kBadConversion, kBadConversion};

constexpr EnumPair kPeriodicType[] = {{0, rrcMeasurementPeriodicType_strongestCells},
                                      {1, rrcMeasurementPeriodicType_cgi}};
constexpr EnumMap kPeriodicTypeMap{kPeriodicType, detail::countOf(kPeriodicType),
                                   rrcMeasurementPeriodicType_strongestCells, 0, kBadConversion, kBadConversion};

constexpr EnumPair kTriggerQuantity[] = {{0, dsApplicationLocalTriggerQuantity_rsrp},
                                         {1, dsApplicationLocalTriggerQuantity_rsrq}};
constexpr EnumMap kTriggerQuantityMap{kTriggerQuantity, detail::countOf(kTriggerQuantity),
                                      dsApplicationLocalTriggerQuantity_rsrp, 0, kBadConversion, kBadConversion};

// The schema number is one higher than the in-memory number: 0 pairs with 1 and 12 with 13.
// Casting between the two enumerations instead of converting would pick the neighbouring interval.
constexpr EnumPair kReportInterval[] = {{0, 1}, {1, 2}, {2, 3},  {3, 4},   {4, 5},   {5, 6},  {6, 7},
                                        {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13}};
// The two fallbacks are set separately: unlisted input gives dsApplicationLocalReportInterval_m30
// into the schema and 11 into memory. Schema number 0 has no pair, so it ends as 11 with a
// warning.
constexpr EnumMap kReportIntervalMap{kReportInterval, detail::countOf(kReportInterval),
                                     dsApplicationLocalReportInterval_m30, 11, kBadConversion, kBadConversion};

constexpr EnumPair kReportAmount[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}};
// Amounts are shifted by one like the intervals, so in-memory 7 pairs with schema 8. Unlisted
// input becomes infinity in the schema or 7 in memory.
constexpr EnumMap kReportAmountMap{kReportAmount, detail::countOf(kReportAmount),
                                   dsApplicationLocalReportAmount_infinity, 7, kBadConversion, kBadConversion};

constexpr EnumPair kReportQuantity[] = {{0, dsApplicationLocalReportQuantity_sameAsTriggerQuantity},
                                        {1, dsApplicationLocalReportQuantity_both}};
constexpr EnumMap kReportQuantityMap{kReportQuantity, detail::countOf(kReportQuantity),
                                     dsApplicationLocalReportQuantity_sameAsTriggerQuantity, 0, kBadConversion,
                                     kBadConversion};

}  // namespace

NB_ENUM_CONVERTERS(applicationRrcMeasurementTypeToPB, applicationRrcMeasurementTypeToGBL,
                   GBL::RrcMeasurementType_e, RrcMeasurementType_e, kMeasurementTypeMap)
NB_ENUM_CONVERTERS(applicationLocalTimeToTriggerToPB, applicationLocalTimeToTriggerToGBL,
                   GBL::DsOrvantaLteUeMeasurements_time_to_trigger_e, DsApplicationLocalTimeToTrigger_e, kTimeToTriggerMap)
NB_ENUM_CONVERTERS(applicationRRCMeasurementPeriodicTypeToPB, applicationRRCMeasurementPeriodicTypeToGBL,
                   GBL::RrcMeasurementPeriodicType_e, RrcMeasurementPeriodicType_e, kPeriodicTypeMap)
NB_ENUM_CONVERTERS(applicationTriggerQuantityToPB, applicationTriggerQuantityToGBL,
                   GBL::DsOrvantaLteUeMeasurements_trigger_quantity_e, DsApplicationLocalTriggerQuantity_e, kTriggerQuantityMap)
NB_ENUM_CONVERTERS(applicationReportIntervalToPB, applicationReportIntervalToGBL,
                   GBL::DsOrvantaLteUeMeasurements_report_interval_e, DsApplicationLocalReportInterval_e, kReportIntervalMap)
NB_ENUM_CONVERTERS(applicationReportAmountToPB, applicationReportAmountToGBL,
                   GBL::DsOrvantaLteUeMeasurements_report_amount_e, DsApplicationLocalReportAmount_e, kReportAmountMap)
NB_ENUM_CONVERTERS(applicationReportQuantityToPB, applicationReportQuantityToGBL,
                   GBL::DsOrvantaLteUeMeasurements_report_quantity_e, DsApplicationLocalReportQuantity_e, kReportQuantityMap)

namespace {

// Reports a refused conversion under the name of the converter that refused it.
#define NB_REFUSE(...)                                                                                  \
  do {                                                                                                  \
    ENB_LOG(LOG_APPL_PROXY, ::LoggingUtils::LEVEL_ERROR, ::LoggingUtils::MARK_NONE, __VA_ARGS__);       \
    return GBL::RESULT_FAILURE;                                                                         \
  } while (0)

// A message number fits a record field when it is within the field's range; a signed field
// travels sign-extended in the message's 32-bit number.
template <class Field>
bool fitsField(std::uint32_t value) {
  // The number is read back as signed before the comparison. For an int16 field, -30 arrives as
  // 4294967266, turns into -30 and fits, while 70000 stays 70000 and is refused. Compared as
  // unsigned, negative values would be rejected.
  if (std::is_signed<Field>::value) {
    const auto signedValue = static_cast<std::int32_t>(value);
    return signedValue >= std::numeric_limits<Field>::min() && signedValue <= std::numeric_limits<Field>::max();
  }
  // An unsigned field needs only the upper bound: for a uint8 field 255 fits and 256 does not.
  return value <= std::numeric_limits<Field>::max();
}

// Narrows without checking, so fitsField must have accepted the value for the same Field first.
// Otherwise the high bits are lost: 300 would become 44 in a uint8 field.
template <class Field>
Field fieldFromMessage(std::uint32_t value) {
  return static_cast<Field>(static_cast<typename std::conditional<std::is_signed<Field>::value, std::int32_t,
                                                                  std::uint32_t>::type>(value));
}

// Counterpart of fieldFromMessage. An int16 of -6 becomes 4294967290 in the message and returns as
// -6; a uint8 of 200 stays 200. Widening cannot lose anything for fields of up to 32 bits, so
// there is no check.
template <class Field>
std::uint32_t fieldToMessage(Field value) {
  return static_cast<std::uint32_t>(
      static_cast<typename std::conditional<std::is_signed<Field>::value, std::int32_t, std::uint32_t>::type>(value));
}


// Shared body of the encoded container converters into the schema. `function` is the calling
// converter's name, so that the error line appears under that name and not under this helper's.
template <class Record, class Message>
GBL::CmnResult containerToNB(Message& target, Record const& source, const char* function) {
  // Must come before the copy: length is a 16-bit number and can exceed the 8192 bytes of data, in
  // which case set_data would read past the array. A refusal leaves the message as it was.
  if (source.length > GBL::kMaxHandoverContainer) {
    ENB_LOG_AS(function, LOG_APPL_PROXY, ::LoggingUtils::LEVEL_ERROR, ::LoggingUtils::MARK_NONE,
               "Container length %u exceeds %u bytes", static_cast<unsigned>(source.length),
               GBL::kMaxHandoverContainer);
    return GBL::RESULT_FAILURE;
  }
  target.set_length(source.length);
  // Copies by explicit length, so zero bytes inside the container are kept.
  target.set_data(source.data, source.length);
  return GBL::RESULT_SUCCESS;
}

template <class Record, class Message>
GBL::CmnResult containerToGBL(Record& target, Message const& source, const char* function) {
  // The message carries its length twice, as a number and as the size of the bytes, and both must
  // agree: length 100 with 99 bytes is refused. Since they are equal, testing one of them against
  // the capacity covers both. An empty container, 0 and 0, is accepted.
  if (source.length() != source.data().size() || source.length() > GBL::kMaxHandoverContainer) {
    ENB_LOG_AS(function, LOG_APPL_PROXY, ::LoggingUtils::LEVEL_ERROR, ::LoggingUtils::MARK_NONE,
               "Container length %u does not match its %zu bytes (at most %u)", source.length(),
               source.data().size(), GBL::kMaxHandoverContainer);
    return GBL::RESULT_FAILURE;
  }
  // The cast cannot truncate, as the length is at most 8192 here. Bytes of data beyond length are
  // not cleared, so readers must stop at length.
  target.length = static_cast<std::uint16_t>(source.length());
  GBL::cmnMemCopy(target.data, source.data().data(), source.length());
  return GBL::RESULT_SUCCESS;
}

}  // namespace

// ---- Plain records: one field list each (RecordConverters.def) -----------------------

#define NB_RECORD(Type, toMessage, toRecord) \
  GBL::CmnResult toMessage(Type& target, GBL::Type const& source) {
// This first set of macros turns each list entry into a setter call. None of the entry macros has
// a failing path in this direction, so there is no need for a copy as in the second set.
#define NB_FIELD(member, field) target.set_##field(source.member);
// Passes through fieldToMessage so that a negative member arrives in the form that fitsField
// expects on the way back.
#define NB_NUMBER(member, field) target.set_##field(fieldToMessage(source.member));
// An enumeration value without a pair does not stop the conversion; the message receives the
// table's fallback.
#define NB_ENUM(member, field, toPB, toGBL) target.set_##field(toPB(source.member));
// Closes the function body that NB_RECORD opened, so each record in the list needs exactly one
// NB_RECORD before its entries and one NB_END after them.
#define NB_END                  \
  return GBL::RESULT_SUCCESS; \
  }
#include "application/networkbuffer/RecordConverters.def"

// Into memory: every field into a copy, so that a refused field leaves the record as it was.
#define NB_RECORD(Type, toMessage, toRecord)                      \
  GBL::CmnResult toRecord(GBL::Type& target, Type const& source) { \
    GBL::Type result = target;
// There is no range check here, so a message number that could exceed its member belongs under
// NB_NUMBER instead.
#define NB_FIELD(member, field) result.member = source.field();
// The member's own type sets the range: 256 for a uint8 member is refused, with the member's name
// in the error line. NB_REFUSE returns from the generated converter, so target has not been
// touched at that point.
#define NB_NUMBER(member, field)                                                         \
  if (!fitsField<decltype(result.member)>(source.field())) {                              \
    NB_REFUSE(#member " %u out of range", static_cast<unsigned>(source.field()));         \
  }                                                                                      \
  result.member = fieldFromMessage<decltype(result.member)>(source.field());
// Unlike an out-of-range number, an unlisted enumeration value does not refuse the record: the
// fallback is stored and the conversion goes on.
#define NB_ENUM(member, field, toPB, toGBL) result.member = toGBL(source.field());
// The assignment is the single write to target and is reached after the last entry was accepted.
// Since result began as a copy of target, a member without an entry keeps its former value.
#define NB_END                  \
  target = result;              \
  return GBL::RESULT_SUCCESS; \
  }
#include "application/networkbuffer/RecordConverters.def"

// ---- Bearer, UE and handover records -------------------------------------------------

GBL::CmnResult applicationBearerListToNB(BearerList& target, GBL::BearerList const& source) {
  // numBearers can hold up to 255 while bearerId has 8 entries, so this check keeps the loop below
  // inside the array.
  if (source.numBearers > GBL::kMaxBearers) {
    NB_REFUSE("Bearer count %u exceeds %u", static_cast<unsigned>(source.numBearers), GBL::kMaxBearers);
  }
  target.set_numbearers(source.numBearers);
  // add_bearerid appends and nothing here clears the list, so the message should come in without
  // identities. With 2 already present and 3 added, numbearers would say 3 for 5 entries, and
  // applicationBearerListToGBL would refuse it.
  for (unsigned i = 0; i < source.numBearers; ++i) target.add_bearerid(source.bearerId[i]);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationBearerListToGBL(GBL::BearerList& target, BearerList const& source) {
  const auto present = static_cast<std::uint32_t>(source.bearerid_size());
  // The announced count must equal the number of entries, and that number must fit the array.
  // Trusting numbearers alone could read entries that do not exist.
  if (source.numbearers() != present || present > GBL::kMaxBearers) {
    NB_REFUSE("Bearer count %u does not match the %u identities present (at most %u)", source.numbearers(),
              present, GBL::kMaxBearers);
  }
  // This pass only checks; the writing happens in a second pass. Joining the two would leave
  // earlier identities overwritten when a later one, say 256, is refused.
  for (std::uint32_t i = 0; i < present; ++i) {
    if (!fitsField<std::uint8_t>(source.bearerid(static_cast<int>(i)))) NB_REFUSE("Bearer identity %u out of range", source.bearerid(static_cast<int>(i)));
  }
  // present is at most 8 here, so the cast is exact. Array entries from present onwards keep their
  // old content and are not valid.
  target.numBearers = static_cast<std::uint8_t>(present);
  for (std::uint32_t i = 0; i < present; ++i) {
    target.bearerId[i] = static_cast<std::uint8_t>(source.bearerid(static_cast<int>(i)));
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationUeSecurityCapabilityInfoToNB(UeSecurityCapabilityInfo& target,
                                                       GBL::UeSecurityCapabilityInfo const& source) {
  // mutable_ creates the nested message, so both algorithm sets are present in the result even
  // when a mask is 0.
  UeEncriptionAlgorithmsAvailablePresent* encryption = target.mutable_encryptionalgo();
  // Each flag is written explicitly, false included. A mask of 5 (binary 101) sets eea0 and eea2
  // to true and eea1 to false. Bits above the third are dropped, so 15 would come back as 7.
  encryption->set_present_eea0((source.encryptionAlgo & 1u) != 0);
  encryption->set_present_eea1((source.encryptionAlgo & 2u) != 0);
  encryption->set_present_eea2((source.encryptionAlgo & 4u) != 0);
  UeIntegrityAlgorithmsAvailablePresent* integrity = target.mutable_integrityprotectalgo();
  integrity->set_present_eia0((source.integrityProtectAlgo & 1u) != 0);
  integrity->set_present_eia1((source.integrityProtectAlgo & 2u) != 0);
  integrity->set_present_eia2((source.integrityProtectAlgo & 4u) != 0);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationUeSecurityCapabilityInfoToGBL(GBL::UeSecurityCapabilityInfo& target,
                                                        UeSecurityCapabilityInfo const& source) {
  // Reading a nested message that is absent yields protobuf's default instance, so no presence
  // test is needed before the flags are read.
  auto const& encryption = source.encryptionalgo();
  auto const& integrity = source.integrityprotectalgo();
  // Rebuilds the mask from the flags: eea0 and eea2 give 1 | 4 = 5. The whole field is assigned,
  // so earlier bits do not remain, and as flags have no range to exceed this converter has no
  // failure path.
  target.encryptionAlgo = static_cast<std::uint16_t>((encryption.present_eea0() ? 1u : 0u) |
                                                     (encryption.present_eea1() ? 2u : 0u) |
                                                     (encryption.present_eea2() ? 4u : 0u));
  target.integrityProtectAlgo = static_cast<std::uint16_t>((integrity.present_eia0() ? 1u : 0u) |
                                                           (integrity.present_eia1() ? 2u : 0u) |
                                                           (integrity.present_eia2() ? 4u : 0u));
  return GBL::RESULT_SUCCESS;
}

// Defines both directions for one container type by pasting its name, for example
// applicationHandoverCommandEncodedToNB for HandoverCommandEncoded. __func__ has to be taken here,
// because inside the templates it would name the helper.
#define NB_DEFINE_CONTAINER(Type)                                                    \
  GBL::CmnResult application##Type##ToNB(Type& target, GBL::Type const& source) {   \
    return containerToNB(target, source, __func__);                                 \
  }                                                                                 \
  GBL::CmnResult application##Type##ToGBL(GBL::Type& target, Type const& source) {  \
    return containerToGBL(target, source, __func__);                                \
  }
NB_ENCODED_CONTAINERS(NB_DEFINE_CONTAINER)
#undef NB_DEFINE_CONTAINER

// ---- Measurement report parameters ---------------------------------------------------

GBL::CmnResult applicationRrcMeasurementReportInfoToPB(RrcMeasurementReportInfo& target,
                                                       GBL::RrcMeasurementReportInfo const& source) {
  (void)applicationRrcGenericMeasurementInfoToPB(*target.mutable_genericinfo(), source.genericInfo);
  // The message type comes from the table, while the switch below tests the in-memory type. An
  // unsupported type is therefore still caught there, although the table has already turned it
  // into periodic.
  target.set_type(applicationRrcMeasurementTypeToPB(source.type));
  // Only the part that belongs to the type is created through its mutable_ accessor, so the
  // record's other parts, which carry no meaning for this type, do not travel.
  switch (source.type) {
    case GBL::RrcMeasurementType_periodic:
      return applicationRrcPeriodicMeasurementInfoToPB(*target.mutable_periodicinfo(), source.periodicInfo);
    case GBL::RrcMeasurementType_a2:
      return applicationRrcA2MeasurementInfoToPB(*target.mutable_a2info(), source.a2Info);
    case GBL::RrcMeasurementType_a3:
      return applicationRrcA3MeasurementInfoToPB(*target.mutable_a3info(), source.a3Info);
    case GBL::RrcMeasurementType_a4:
      return applicationRrcA4MeasurementInfoToPB(*target.mutable_a4info(), source.a4Info);
    case GBL::RrcMeasurementType_a5:
      return applicationRrcA5MeasurementInfoToPB(*target.mutable_a5info(), source.a5Info);
  }
  // Reached for a type outside the five cases. The message already holds genericinfo and the
  // fallback type periodic, but no periodicinfo was created, so a caller must not use it after
  // this failure. The type converter has logged the same text once before.
  ENB_LOG_WARN(LOG_APPL_PROXY, "%s", kUnsupportedMeasurementType);
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult applicationRrcMeasurementReportInfoToGBL(GBL::RrcMeasurementReportInfo& target,
                                                        RrcMeasurementReportInfo const& source) {
  // Convert into a copy first, so that a refused part leaves the whole record untouched.
  GBL::RrcMeasurementReportInfo result = target;
  // Converted first because the switch below selects the part by this result. An unlisted schema
  // type has become periodic by then, so periodicinfo is the part that gets read.
  result.type = applicationRrcMeasurementTypeToGBL(source.type());
  GBL::CmnResult status = applicationRrcGenericMeasurementInfoToGBL(result.genericInfo, source.genericinfo());
  if (status != GBL::RESULT_SUCCESS) return status;
  // Only the selected part is converted. For an a3 report, a2Info, a4Info, a5Info and periodicInfo
  // keep what target held before, so readers must go by type.
  switch (result.type) {
    case GBL::RrcMeasurementType_periodic:
      status = applicationRrcPeriodicMeasurementInfoToGBL(result.periodicInfo, source.periodicinfo());
      break;
    case GBL::RrcMeasurementType_a2:
      status = applicationRrcA2MeasurementInfoToGBL(result.a2Info, source.a2info());
      break;
    case GBL::RrcMeasurementType_a3:
      status = applicationRrcA3MeasurementInfoToGBL(result.a3Info, source.a3info());
      break;
    case GBL::RrcMeasurementType_a4:
      status = applicationRrcA4MeasurementInfoToGBL(result.a4Info, source.a4info());
      break;
    case GBL::RrcMeasurementType_a5:
      status = applicationRrcA5MeasurementInfoToGBL(result.a5Info, source.a5info());
      break;
  }
  // A status from the selected part other than success skips the assignment and is returned
  // unchanged.
  if (status == GBL::RESULT_SUCCESS) target = result;
  return status;
}

// ---- Measurement results -------------------------------------------------------------

GBL::CmnResult applicationRrcMeasReportResultsInfoToNB(RrcMeasReportResultsInfo& target,
                                                       GBL::RrcMeasReportResultsInfo const& source) {
  // The array has 8 entries, so a count of 9 is refused before the loop could read past it, and
  // before anything is set in the message.
  if (source.numCellInfos > GBL::kMaxMeasReportCells) {
    NB_REFUSE("Cell count %u exceeds %u", static_cast<unsigned>(source.numCellInfos), GBL::kMaxMeasReportCells);
  }
  target.set_rsrpresult(source.rsrpResult);
  target.set_rsrqresult(source.rsrqResult);
  target.set_numcellinfos(source.numCellInfos);
  for (unsigned i = 0; i < source.numCellInfos; ++i) {
    // The new entry belongs to the message; the pointer is just for filling it. As with the bearer
    // list, entries are appended, so cells already in the message would make the count disagree
    // with the list.
    RrcMeasReportResultsCellInfo* cell = target.add_cellinfo();
    cell->set_physicalcellid(source.cellInfo[i].physicalCellId);
    cell->set_rsrpresult(source.cellInfo[i].rsrpResult);
    cell->set_rsrqresult(source.cellInfo[i].rsrqResult);
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationRrcMeasReportResultsInfoToGBL(GBL::RrcMeasReportResultsInfo& target,
                                                        RrcMeasReportResultsInfo const& source) {
  // The size is an int and not negative, so it is made unsigned to compare with the message's
  // count without mixing signs.
  const auto present = static_cast<std::uint32_t>(source.cellinfo_size());
  // A report with no neighbour cells is valid: count 0 with no entries passes, and the loops below
  // do nothing.
  if (source.numcellinfos() != present || present > GBL::kMaxMeasReportCells) {
    NB_REFUSE("Cell count %u does not match the %u entries present (at most %u)", source.numcellinfos(), present,
              GBL::kMaxMeasReportCells);
  }
  // The numbers are 32 bits wide in the message and 16 in the record, so 65535 passes and 65536 is
  // refused. This test and the loop after it finish before the first write to target.
  if (!fitsField<std::uint16_t>(source.rsrpresult()) || !fitsField<std::uint16_t>(source.rsrqresult())) {
    NB_REFUSE("Serving cell result %u/%u out of range", source.rsrpresult(), source.rsrqresult());
  }
  for (auto const& cell : source.cellinfo()) {
    if (!fitsField<std::uint16_t>(cell.physicalcellid()) || !fitsField<std::uint16_t>(cell.rsrpresult()) || !fitsField<std::uint16_t>(cell.rsrqresult())) {
      NB_REFUSE("Neighbour cell result %u/%u/%u out of range", cell.physicalcellid(), cell.rsrpresult(),
                cell.rsrqresult());
    }
  }
  // From here on nothing can fail, which is why target is written directly and not through a copy.
  // The casts are exact because of the checks above.
  target.rsrpResult = static_cast<std::uint16_t>(source.rsrpresult());
  target.rsrqResult = static_cast<std::uint16_t>(source.rsrqresult());
  target.numCellInfos = static_cast<std::uint16_t>(present);
  // Entries from present onwards are left as they were, so numCellInfos must be respected when
  // reading cellInfo.
  for (std::uint32_t i = 0; i < present; ++i) {
    auto const& cell = source.cellinfo(static_cast<int>(i));
    target.cellInfo[i].physicalCellId = static_cast<std::uint16_t>(cell.physicalcellid());
    target.cellInfo[i].rsrpResult = static_cast<std::uint16_t>(cell.rsrpresult());
    target.cellInfo[i].rsrqResult = static_cast<std::uint16_t>(cell.rsrqresult());
  }
  return GBL::RESULT_SUCCESS;
}

// ---- IP, S1 ----------------------------------------------------------------------------

GBL::CmnResult applicationIpAddressHToNB(IpAddressH& target, GBL::IpAddressH const& source) {
  // The kind is set whether or not the address itself can be carried.
  target.set_type(applicationIpAddressTypeToPB(source.type));
  // Only an IPv4 address is copied. For IPv6, both or unknown the message gets the kind without an
  // address, and the result is still RESULT_SUCCESS, so the receiver has to look at the type
  // before using in4addr.
  if (source.type == GBL::IpAddrType_IPv4) {
    target.set_in4addr(source.in4Addr);
  } else {
    ENB_LOG_WARN(LOG_APPL_PROXY, "Unsupported IPAddress Type");
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationIpAddressHToGBL(GBL::IpAddressH& target, IpAddressH const& source) {
  target.type = applicationIpAddressTypeToGBL(source.type());
  // Tests the converted kind, so an unlisted kind, which the table turns into 0, takes the warning
  // branch too. in4Addr is not written in that branch and keeps its former value.
  if (target.type == GBL::IpAddrType_IPv4) {
    target.in4Addr = source.in4addr();
  } else {
    ENB_LOG_WARN(LOG_APPL_PROXY, "UNSupported IP address type, not converted");
  }
  return GBL::RESULT_SUCCESS;
}

// The results of the two nested converters are dropped: the address converter returns
// RESULT_SUCCESS on each path, and the field list converters have no failing entry in this
// direction.
GBL::CmnResult applicationS1apSetupConfigToNB(S1apSetupConfig& target, GBL::S1apSetupConfig const& source) {
  target.set_bearerid(source.bearerId);
  target.set_gtpteid(source.gtpTeId);
  (void)applicationIpAddressHToNB(*target.mutable_mmetransportaddress(), source.mmeTransportAddress);
  (void)applicationQciInfoToNB(*target.mutable_qciinfo(), source.qciInfo);
  target.set_dlforwardenabled(source.dlForwardEnabled);
  target.set_ulforwardenabled(source.ulForwardEnabled);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationS1apSetupConfigToGBL(GBL::S1apSetupConfig& target, S1apSetupConfig const& source) {
  // The only number checked here directly, since it goes from 32 bits into a uint8: 255 passes,
  // 256 is refused. The QCI numbers are left to their own converter.
  if (!fitsField<std::uint8_t>(source.bearerid())) NB_REFUSE("E-RAB identity %u out of range", source.bearerid());
  GBL::S1apSetupConfig result = target;
  // The one nested conversion whose result counts. It works on result, so a refusal returns with
  // target unchanged, and the reason has been logged under the QCI converter's name.
  if (applicationQciInfoToGBL(result.qciInfo, source.qciinfo()) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  result.bearerId = static_cast<std::uint8_t>(source.bearerid());
  // The record field has the full 32 bits, so no range check is needed.
  result.gtpTeId = source.gtpteid();
  (void)applicationIpAddressHToGBL(result.mmeTransportAddress, source.mmetransportaddress());
  result.dlForwardEnabled = source.dlforwardenabled();
  result.ulForwardEnabled = source.ulforwardenabled();
  target = result;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationS1apSetupListToNB(S1apSetupList& target, GBL::S1apSetupList const& source) {
  // The count is a uint8 and could say 255 for an array of 16, so it is checked before the loop
  // reads the entries.
  if (source.numConfigs > GBL::kMaxS1apSetupConfigs) {
    NB_REFUSE("Setup count %u exceeds %u", static_cast<unsigned>(source.numConfigs), GBL::kMaxS1apSetupConfigs);
  }
  target.set_numconfigs(source.numConfigs);
  // Each pass appends a new config to the message, so a list that is not empty at the start would
  // end up longer than numconfigs says.
  for (unsigned i = 0; i < source.numConfigs; ++i) {
    (void)applicationS1apSetupConfigToNB(*target.add_config(), source.config[i]);
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationS1apSetupListToGBL(GBL::S1apSetupList& target, S1apSetupList const& source) {
  // The entries really present, not the announced count, drive the loop below; a disagreement
  // between the two refuses the list.
  const auto present = static_cast<std::uint32_t>(source.config_size());
  if (source.numconfigs() != present || present > GBL::kMaxS1apSetupConfigs) {
    NB_REFUSE("Setup count %u does not match the %u entries present (at most %u)", source.numconfigs(), present,
              GBL::kMaxS1apSetupConfigs);
  }
  // Converted into a copy, so that one refused entry leaves the whole record untouched.
  GBL::S1apSetupList result = target;
  for (std::uint32_t i = 0; i < present; ++i) {
    // No further error line is written here, because the entry's converter has already logged why
    // it refused.
    if (applicationS1apSetupConfigToGBL(result.config[i], source.config(static_cast<int>(i))) != GBL::RESULT_SUCCESS) {
      return GBL::RESULT_FAILURE;
    }
  }
  // Set after the loop; at most 16, so the cast is exact.
  result.numConfigs = static_cast<std::uint8_t>(present);
  // With 3 entries received, config[0] to config[2] are new and the rest still holds what target
  // had before.
  target = result;
  return GBL::RESULT_SUCCESS;
}

// ---- PLMN and cell identities --------------------------------------------------------

namespace {

// Three MCC and three MNC positions. A two-digit MNC also takes six characters, as a filler stands
// in for the missing digit.
constexpr std::size_t kPlmnTextLength = 6;

// The value is unsigned, so the upper bound is enough.
bool isDigitValue(std::uint8_t digit) { return digit <= 9; }
// A plain comparison, independent of the locale and defined for negative char values, unlike
// std::isdigit called on a raw char.
bool isDigitCharacter(char c) { return c >= '0' && c <= '9'; }
// Gives a digit only for 0..9 (7 becomes '7'), so callers check with isDigitValue first.
// digitValue likewise relies on isDigitCharacter.
char digitCharacter(std::uint8_t digit) { return static_cast<char>('0' + digit); }
std::uint8_t digitValue(char c) { return static_cast<std::uint8_t>(c - '0'); }

}  // namespace

GBL::CmnResult applicationPLMNIdStrToNB(PLMNId& target, GBL::PlmnIdStr const& source) {
  // A digit count other than 2 or 3 means that no PLMN is set, as in a zeroed record. It travels
  // as empty text and counts as success; applicationPLMNIdStrToGBL turns empty text back into a
  // zeroed record.
  if (source.numMncDigits != 2 && source.numMncDigits != 3) {
    target.set_plmn("");
    return GBL::RESULT_SUCCESS;
  }
  const bool threeDigits = source.numMncDigits == 3;
  // mnc3 is tested only for a three-digit MNC. With two digits it is not written to the text, so
  // whatever it holds must not cause a refusal.
  if (!isDigitValue(source.mcc1) || !isDigitValue(source.mcc2) || !isDigitValue(source.mcc3) ||
      !isDigitValue(source.mnc1) || !isDigitValue(source.mnc2) || (threeDigits && !isDigitValue(source.mnc3))) {
    // Clears any earlier text, so that a refused record does not leave a former PLMN in the
    // message.
    target.set_plmn("");
    NB_REFUSE("PLMN digit out of range");
  }
  // The nibble order of the PLMN identity octets, "F" for a missing third MNC digit.
  char text[kPlmnTextLength + 1] = {};
  // MCC 123 with MNC 45 becomes "21F354", and with MNC 456 it becomes "214365". The MCC positions
  // are the same in both forms.
  text[0] = digitCharacter(source.mcc2);
  text[1] = digitCharacter(source.mcc1);
  text[3] = digitCharacter(source.mcc3);
  if (threeDigits) {
    // The first MNC digit sits at index 2 here but at index 5 in the two-digit form, so the two
    // branches cannot share their assignments.
    text[2] = digitCharacter(source.mnc1);
    text[4] = digitCharacter(source.mnc3);
    text[5] = digitCharacter(source.mnc2);
  } else {
    text[2] = 'F';
    text[4] = digitCharacter(source.mnc2);
    text[5] = digitCharacter(source.mnc1);
  }
  ENB_LOG_INFO(LOG_APPL_PROXY, "dsPlmnId = %s", text);
  // Passes the length without the array's seventh character, which is just the terminator that the
  // log line needs.
  target.set_plmn(text, kPlmnTextLength);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationPLMNIdStrToGBL(GBL::PlmnIdStr& target, PLMNId const& source) {
  std::string const& text = source.plmn();
  // Empty text is a valid "no PLMN": the record is zeroed, so numMncDigits becomes 0, and the call
  // succeeds.
  if (text.empty()) {
    GBL::cmnMemSet(&target, 0, sizeof(target));
    return GBL::RESULT_SUCCESS;
  }
  // The size test comes first and also stops the loop at once, so text[i] is not read beyond a
  // shorter string.
  bool wellFormed = text.size() == kPlmnTextLength;
  for (std::size_t i = 0; wellFormed && i < kPlmnTextLength; ++i) {
    // 'F' is accepted at index 2 only and in upper case only: "21F354" passes, while "21f354" and
    // "2F1354" are refused.
    wellFormed = isDigitCharacter(text[i]) || (i == 2 && text[i] == 'F');
  }
  if (!wellFormed) {
    // The text comes from the message and may hold control characters, so it is escaped into a
    // local buffer before it goes into the log line.
    char shown[64];
    LoggingUtils::escapeControlCharacters(text.c_str(), shown, sizeof(shown));
    NB_REFUSE("Malformed PLMN text <%s>", shown);
  }
  // The checks are complete, so target can be written directly. "21F354" gives MCC digits 1, 2 and
  // 3.
  target.mcc2 = digitValue(text[0]);
  target.mcc1 = digitValue(text[1]);
  target.mcc3 = digitValue(text[3]);
  // The character at index 2 decides the form. For "21F354" the MNC digits are 4 and 5, and mnc3
  // is set to 0 so that no former digit remains.
  if (text[2] == 'F') {
    target.numMncDigits = 2;
    target.mnc3 = 0;
    target.mnc2 = digitValue(text[4]);
    target.mnc1 = digitValue(text[5]);
  } else {
    // For "214365" the digits are mnc1 = 4, mnc3 = 6 and mnc2 = 5, the reverse of the three-digit
    // branch in applicationPLMNIdStrToNB.
    target.numMncDigits = 3;
    target.mnc1 = digitValue(text[2]);
    target.mnc3 = digitValue(text[4]);
    target.mnc2 = digitValue(text[5]);
  }
  ENB_LOG_INFO(LOG_APPL_PROXY, "%s", GBL::PlmnDigitsText(target).text);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult applicationECGIToNB(E_CGI& target, GBL::E_CGI const& source) {
  target.set_cellidentity(source.cellIdentity);
  // The PLMN's result is the result of the whole conversion. When a digit is refused, the message
  // already has its cell identity and an empty PLMN text.
  return applicationPLMNIdStrToNB(*target.mutable_plmnid(), source.plmnId);
}

GBL::CmnResult applicationECGIToGBL(GBL::E_CGI& target, E_CGI const& source) {
  // The PLMN is converted into a local copy before cellIdentity is written, so a refused text
  // leaves both members of target as they were. Empty text is not a refusal: the cell identity is
  // then taken over with a zeroed PLMN.
  GBL::PlmnIdStr plmn = target.plmnId;
  if (applicationPLMNIdStrToGBL(plmn, source.plmnid()) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  target.cellIdentity = source.cellidentity();
  target.plmnId = plmn;
  return GBL::RESULT_SUCCESS;
}

}  // namespace NETWORKBUFFER
