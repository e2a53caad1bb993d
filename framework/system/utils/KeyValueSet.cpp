#include "framework/system/utils/KeyValueSet.h"

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/string/SysString.h"

namespace GBL {
namespace {

constexpr std::int32_t kLogId = LoggingUtils::LOG_FRM_SUTIL;
constexpr std::size_t kFormatBuffer = 256;  // typed binds format into this, limit 255
constexpr std::size_t kBoolBuffer = 32;     // lower-cased copy of a boolean text

String::StringInterface& strings() { return String::StringInterface::get(); }
String::StringBase* str() { return strings().getBase(); }
SysMemory::MemoryBase* memory() { return SysMemory::MemoryInterface::get().getBase(); }

CmnResult localStringToBool(const char* text, bool& out) {
  if (text == nullptr) return RESULT_FAILURE;
  char lower[kBoolBuffer];
  (void)str()->stringToLower(text, lower, sizeof lower);
  if (str()->stringCompare(lower, "true", 0) == RESULT_SUCCESS) {
    out = true;
    return RESULT_SUCCESS;
  }
  if (str()->stringCompare(lower, "false", 0) == RESULT_SUCCESS) {
    out = false;
    return RESULT_SUCCESS;
  }
  ENB_LOG_ERROR(kLogId, "Could not deduce a boolean value from %s", text);
  return RESULT_FAILURE;
}

// Formats one value with `format` into a 256-character buffer (limit 255: a text of 255
// characters or more fails) and binds the text.
template <class T>
CmnResult formatAndBind(KeyValueSet& set, const char* key, const char* format, T value) {
  if (key == nullptr) return RESULT_FAILURE;
  char text[kFormatBuffer];
  if (strings().stringWrite(text, kFormatBuffer - 1, nullptr, format, value) != RESULT_SUCCESS) return RESULT_FAILURE;
  return set.bindString(key, text);
}

// FNV-1a: cheap, and good enough to spread field names over the index.
std::uint64_t keyHash(const char* key) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char* p = key; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

KeyValueSet::KeyValueSet(std::uint64_t initialCapacity) { expand(initialCapacity); }

KeyValueSet::~KeyValueSet() { releaseAll(); }

void KeyValueSet::releaseAll() {
  if (entries_ == nullptr) return;
  for (std::uint64_t i = 0; i < capacity_; ++i) {
    memory()->poolFree(entries_[i].key);
    memory()->poolFree(entries_[i].value);
  }
  memory()->poolFree(entries_);
  entries_ = nullptr;
  capacity_ = 0;
  count_ = 0;
  dropIndex();
}

void KeyValueSet::dropIndex() {
  memory()->poolFree(index_);
  index_ = nullptr;
  indexSlots_ = 0;
}

void KeyValueSet::indexEntry(std::uint64_t position) {
  const std::uint64_t mask = indexSlots_ - 1;
  std::uint64_t slot = keyHash(entries_[position].key) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = position + 1;
}

void KeyValueSet::rebuildIndex(std::uint64_t slots) {
  dropIndex();
  if (slots > SIZE_MAX / sizeof(std::uint64_t)) return;
  index_ = static_cast<std::uint64_t*>(memory()->poolAlloc(slots * sizeof(std::uint64_t)));
  if (index_ == nullptr) return;
  cmnMemSet(index_, 0, slots * sizeof(std::uint64_t));
  indexSlots_ = slots;
  for (std::uint64_t i = 0; i < count_; ++i) indexEntry(i);
}

void KeyValueSet::expand(std::uint64_t newCapacity) {
  if (newCapacity < capacity_ || newCapacity > SIZE_MAX / sizeof(Entry)) return;
  auto* grown = static_cast<Entry*>(memory()->poolAlloc(newCapacity * sizeof(Entry)));
  if (grown == nullptr) return;
  cmnMemSet(grown, 0, newCapacity * sizeof(Entry));
  if (entries_ != nullptr) cmnMemCopy(grown, entries_, capacity_ * sizeof(Entry));
  memory()->poolFree(entries_);
  entries_ = grown;
  capacity_ = newCapacity;
}

KeyValueSet::Entry* KeyValueSet::lookup(const char* key) const {
  if (key == nullptr) return nullptr;
  if (index_ != nullptr) {
    const std::uint64_t mask = indexSlots_ - 1;
    for (std::uint64_t slot = keyHash(key) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
      Entry& e = entries_[index_[slot] - 1];
      if (str()->stringCompare(e.key, key, 0) == RESULT_SUCCESS) return &e;
    }
    return nullptr;
  }
  for (std::uint64_t i = 0; i < count_; ++i) {
    if (str()->stringCompare(entries_[i].key, key, 0) == RESULT_SUCCESS) return &entries_[i];
  }
  return nullptr;
}

CmnResult KeyValueSet::localBind(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return RESULT_FAILURE;
  if (Entry* found = lookup(key)) {
    // Copy first: a failed copy must not lose the value the entry holds.
    char* copy = str()->stringCopy(value);
    if (copy == nullptr) return RESULT_FAILURE;
    memory()->poolFree(found->value);
    found->value = copy;
    return RESULT_SUCCESS;
  }
  if (count_ == capacity_ && capacity_ > 0) expand(capacity_ * 2);
  if (count_ == capacity_) return RESULT_FAILURE;
  char* keyCopy = str()->stringCopy(key);
  char* valueCopy = keyCopy ? str()->stringCopy(value) : nullptr;
  if (valueCopy == nullptr) {
    memory()->poolFree(keyCopy);
    return RESULT_FAILURE;
  }
  entries_[count_].key = keyCopy;
  entries_[count_].value = valueCopy;
  ++count_;
  if (index_ != nullptr && count_ * 2 <= indexSlots_) {
    indexEntry(count_ - 1);
  } else if (count_ > kLinearEntries) {
    std::uint64_t slots = indexSlots_ != 0 ? indexSlots_ * 2 : 64;
    while (slots < count_ * 2) slots *= 2;
    rebuildIndex(slots);
  }
  return RESULT_SUCCESS;
}

CmnResult KeyValueSet::bindString(const char* key, const char* value) { return localBind(key, value); }

CmnResult KeyValueSet::bindUInt64(const char* key, std::uint64_t value) {
  return formatAndBind(*this, key, "%lu", static_cast<unsigned long>(value));
}

CmnResult KeyValueSet::bindInt64(const char* key, std::int64_t value) {
  return formatAndBind(*this, key, "%li", static_cast<long>(value));
}

CmnResult KeyValueSet::bindDouble(const char* key, double value) { return formatAndBind(*this, key, "%lf", value); }

CmnResult KeyValueSet::bindBool(const char* key, bool value) {
  if (key == nullptr) return RESULT_FAILURE;
  return localBind(key, value ? "true" : "false");
}

const char* KeyValueSet::valueOrDefault(const char* key, const char* defaultValue) const {
  const Entry* found = lookup(key);
  return found ? found->value : defaultValue;
}

CmnResult KeyValueSet::getStringValue(const char* key, char* buf, std::uint64_t bufSize,
                                      const char* defaultValue) const {
  if (key == nullptr || buf == nullptr || bufSize == 0) return RESULT_FAILURE;
  const char* text = valueOrDefault(key, defaultValue);
  if (text == nullptr) return RESULT_FAILURE;
  return strings().stringWrite(buf, bufSize, nullptr, "%s", text);
}

CmnResult KeyValueSet::getUInt64Value(const char* key, std::uint64_t& value, const char* defaultValue) const {
  if (key == nullptr) return RESULT_FAILURE;
  const char* text = valueOrDefault(key, defaultValue);
  if (text == nullptr) return RESULT_FAILURE;
  return str()->stringToUInt64(text, 10, &value, '\0');
}

CmnResult KeyValueSet::getInt64Value(const char* key, std::int64_t& value, const char* defaultValue) const {
  if (key == nullptr) return RESULT_FAILURE;
  const char* text = valueOrDefault(key, defaultValue);
  if (text == nullptr) return RESULT_FAILURE;
  return str()->stringToInt64(text, 10, &value, '\0');
}

CmnResult KeyValueSet::getDoubleValue(const char* key, double& value, const char* defaultValue) const {
  if (key == nullptr) return RESULT_FAILURE;
  const char* text = valueOrDefault(key, defaultValue);
  if (text == nullptr) return RESULT_FAILURE;
  return str()->stringToDouble(text, &value);
}

CmnResult KeyValueSet::getBoolValue(const char* key, bool& value, const char* defaultValue) const {
  if (key == nullptr) return RESULT_FAILURE;
  const char* text = valueOrDefault(key, defaultValue);
  if (text == nullptr) {
    ENB_LOG_WARN(kLogId, "No field %s found", key);
    return RESULT_FAILURE;
  }
  return localStringToBool(text, value);
}

const KeyValueSet::Entry* KeyValueSet::findEntry(const char* key) const { return lookup(key); }

CmnResult KeyValueSet::findValue(const char* text) const {
  if (text == nullptr || count_ == 0) return RESULT_NO_RESULTS;
  for (std::uint64_t i = 0; i < count_; ++i) {
    if (str()->stringCompare(entries_[i].value, text, 0) == RESULT_SUCCESS) return RESULT_SUCCESS;
  }
  return RESULT_FAILURE;
}

const char* KeyValueSet::getKey(std::uint64_t index) const { return index < count_ ? entries_[index].key : nullptr; }

const char* KeyValueSet::getValue(std::uint64_t index) const {
  return index < count_ ? entries_[index].value : nullptr;
}

CmnResult KeyValueSet::clear() {
  if (entries_ == nullptr) return RESULT_FAILURE;
  releaseAll();
  expand(1);
  return RESULT_SUCCESS;
}

}  // namespace GBL
