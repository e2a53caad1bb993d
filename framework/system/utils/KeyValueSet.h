#pragma once
// GBL::KeyValueSet: a growable, ordered set of (key, value) texts that owns a private copy
// of every text it holds. Typed binds store numbers and booleans as text ("%lu", "%li",
// "%lf", "true"/"false"); typed gets parse them back. The datastore layer uses one set per
// stored object: field names are the keys, field contents the values.
//
//   GBL::KeyValueSet set(1);
//   set.bindUInt64("port", 36412);
//   std::uint64_t port = 0;
//   if (set.getUInt64Value("port", port, "0") != GBL::RESULT_SUCCESS) ...
//
// Keys are unique (exact, case-sensitive) and keep the order of their first bind. Texts and
// the entry array come from the memory service. A set of more than 16 entries also keeps a
// hash index of its keys, so a bind or a get costs the same in a record of 10,000 fields as
// in one of ten (a stored record's fields are outside input: building its set must not be
// quadratic). A set has no lock: one thread at a time.

#include <cstdint>

#include "framework/common/GblBase.h"

namespace GBL {

class KeyValueSet {
 public:
  struct Entry {
    char* key;    // owned by the set
    char* value;  // owned by the set
  };

  // An empty set with room for `initialCapacity` entries. With 0 (or when that allocation
  // fails) the set accepts no entry until clear() gives it capacity 1.
  explicit KeyValueSet(std::uint64_t initialCapacity);
  // Releases every text and the array.
  ~KeyValueSet();
  KeyValueSet(const KeyValueSet&) = delete;
  KeyValueSet& operator=(const KeyValueSet&) = delete;

  // Bind a copy of the value text under the key. Binding an existing key replaces its value
  // in place; when the new copy cannot be made the old value stays and the result is
  // RESULT_FAILURE. A full array doubles. RESULT_FAILURE for a null key or value, no memory,
  // or a text over 51200 characters; the set is then unchanged.
  CmnResult bindString(const char* key, const char* value);
  CmnResult bindUInt64(const char* key, std::uint64_t value);  // "%lu"
  CmnResult bindInt64(const char* key, std::int64_t value);    // "%li"
  CmnResult bindDouble(const char* key, double value);         // "%lf"; fails for a text of 255 or more
  CmnResult bindBool(const char* key, bool value);             // "true" / "false"

  // The gets take the stored value, or `defaultValue` (a text, parsed like a stored value)
  // when the key is missing. RESULT_FAILURE for a null key, a missing key without default,
  // or a text that does not parse; outputs are then left as described per operation.
  //
  // Copies the text into buf; RESULT_FAILURE when it needed bufSize or more (buf then
  // holds its first bufSize - 1 characters) or buf is null / bufSize 0 (buf untouched).
  CmnResult getStringValue(const char* key, char* buf, std::uint64_t bufSize, const char* defaultValue) const;
  // Decimal numbers, whole text (leading blanks and '+' accepted). The out value is written
  // whenever a conversion ran, also for a range error or trailing characters; not for an
  // empty text or, unsigned, a text holding '-'.
  CmnResult getUInt64Value(const char* key, std::uint64_t& value, const char* defaultValue) const;
  CmnResult getInt64Value(const char* key, std::int64_t& value, const char* defaultValue) const;
  CmnResult getDoubleValue(const char* key, double& value, const char* defaultValue) const;
  // "true" or "false" in any letter case; anything else logs "Could not deduce a boolean
  // value from %s" and fails with `value` unchanged. A missing key without default logs
  // "No field %s found".
  CmnResult getBoolValue(const char* key, bool& value, const char* defaultValue) const;

  // The entry of the key, or null. Valid until the next bind, clear or destruction.
  const Entry* findEntry(const char* key) const;
  // RESULT_SUCCESS when some value equals `text`, RESULT_FAILURE when none does,
  // RESULT_NO_RESULTS when `text` is null or the set is empty.
  CmnResult findValue(const char* text) const;
  // Key / value text of entry `index`, or null when index >= getSize(). Owned by the set.
  const char* getKey(std::uint64_t index) const;
  const char* getValue(std::uint64_t index) const;
  std::uint64_t getSize() const { return count_; }
  std::uint64_t getCapacity() const { return capacity_; }

  // Empties the set and leaves an array of capacity 1 (0 if that allocation fails).
  // RESULT_FAILURE when the set had no array.
  CmnResult clear();

 private:
  // Grows the array to `newCapacity` (never smaller); on allocation failure nothing changes.
  void expand(std::uint64_t newCapacity);
  void releaseAll();
  Entry* lookup(const char* key) const;
  // The hash index: `indexSlots_` slots (a power of two, at least twice the entries), each 0
  // or an entry's position + 1. Built past kLinearEntries; without it (or when its memory
  // cannot be had) lookups scan the entries, which is always correct.
  static constexpr std::uint64_t kLinearEntries = 16;
  void indexEntry(std::uint64_t position);
  void rebuildIndex(std::uint64_t slots);
  void dropIndex();
  CmnResult localBind(const char* key, const char* value);
  // The stored value of `key`, else `defaultValue`; null when neither exists.
  const char* valueOrDefault(const char* key, const char* defaultValue) const;

  Entry* entries_ = nullptr;
  std::uint64_t capacity_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t* index_ = nullptr;
  std::uint64_t indexSlots_ = 0;
};

}  // namespace GBL
