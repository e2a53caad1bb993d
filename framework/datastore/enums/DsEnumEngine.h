#pragma once
// One engine for every enumeration of the datastore model.
//
// The datastore holds an enumerated leaf as its YANG literal text ("tm3", "-4.77",
// "infinity"); records hold it as a 32-bit enumeration whose value is the position of the
// literal in the enumeration's list. Each enumeration is one DsEnumTable; its three named
// converters (dd_<stem>FromDatastore, dd_<stem>ToDatastore, dd_<stem>ToString, declared
// by the module headers) are thin wrappers over the three functions below.
//
// The converters keep no state and take no lock: any thread may call them at any time.
// Failures are reported by the result and by one warning line under FRM_STORE. The line is
// always the converter's own, whoever asked: its function name is the named converter
// (dd_<stem>FromDatastore for a parse, dd_<stem>ToDatastore for a write, dd_<stem>ToString
// for a text) and its source the module's converter file, also when generic code (the
// record engine) reaches the engine directly; the caller adds its own line after it.

#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace DatastoreGen {

// An enumeration's literals. `literals` has `count` distinct, non-empty texts without a
// percent sign, in value order, in static storage.
struct DsEnumTable {
  const char* stem;  // "DsOrvantaEnb_dsr_trans_max": the type's name without "_e"
  const char* const* literals;
  std::uint32_t count;
  const char* file;  // the module's converter source, where the converters' warnings come from
  int line;          // the converters' line in it
};

// Finds the value of the literal equal to `text` as a whole (exact bytes, case included,
// no trimming, no number reading), comparing in value order with the String service's
// whole-text compare (so a text over 51200 characters equals nothing). Returns true and sets `value`
// on a match; false, with `value` untouched, when `text` is null or equals no literal.
// Logs nothing.
bool dsEnumFind(const DsEnumTable& table, const char* text, std::uint32_t& value);

// Parses `text` like dsEnumFind. On a match stores the value and returns RESULT_SUCCESS.
// Otherwise logs "Could not convert %s to a enum valid value" with the text (a null text
// shows as "<null>", a long text is cut), leaves `value`
// untouched and returns RESULT_FAILURE.
GBL::CmnResult dsEnumParse(const DsEnumTable& table, const char* text, std::uint32_t& value);

// Writes the literal of `value` and its terminating NUL into `buffer` of `size` bytes.
// RESULT_SUCCESS when it fit. RESULT_FAILURE without writing for a null buffer or size 0;
// RESULT_FAILURE with the literal cut to size - 1 characters and terminated when the buffer
// is too short (no warning in these cases). For a value outside 0..count-1 (negative
// included) logs "Unmatched enum value detected", leaves the buffer untouched and returns
// RESULT_FAILURE. The literal is copied as text, never used as a format.
GBL::CmnResult dsEnumWrite(const DsEnumTable& table, std::int32_t value, char* buffer, unsigned long size);

// The text that stands for a value outside an enumeration.
constexpr const char* kDsEnumUnsupported = "unsupported enum value";

// The literal of `value`, or "unsupported enum value" (with the warning "Unmatched enum
// value detected") for a value outside 0..count-1. Never null; static storage, never freed.
const char* dsEnumText(const DsEnumTable& table, std::int32_t value);

// Typed form of dsEnumParse used by the named converters: stores into the enumeration
// variable only on success.
template <class E>
GBL::CmnResult dsEnumParseInto(const DsEnumTable& table, const char* text, E& value) {
  std::uint32_t found = 0;
  if (dsEnumParse(table, text, found) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  value = static_cast<E>(found);
  return GBL::RESULT_SUCCESS;
}

}  // namespace DatastoreGen
