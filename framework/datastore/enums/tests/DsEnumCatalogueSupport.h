#pragma once
// Type-erased handles on the named converters, so that one test can walk every
// enumeration. The adapters only accept the exact public signatures:
//   GBL::CmnResult (char const*, E&), GBL::CmnResult (E, char*, unsigned long), char const* (E)
// with E a 32-bit enumeration in namespace GBL, the same E for all three.

#include <cstdint>
#include <type_traits>

#include "framework/datastore/enums/DsEnums.h"

namespace DsEnumTest {

template <class F>
struct FromSignature;
template <class E>
struct FromSignature<GBL::CmnResult (*)(char const*, E&)> {
  using Enum = E;
};

template <class F>
struct ToSignature;
template <class E>
struct ToSignature<GBL::CmnResult (*)(E, char*, unsigned long)> {
  using Enum = E;
};

template <class F>
struct TextSignature;
template <class E>
struct TextSignature<char const* (*)(E)> {
  using Enum = E;
};

template <class E>
constexpr bool isDatastoreEnum = std::is_enum_v<E> && std::is_same_v<std::underlying_type_t<E>, std::int32_t>;

template <auto F>
GBL::CmnResult fromAdapter(char const* text, std::int32_t& value) {
  using E = typename FromSignature<decltype(F)>::Enum;
  static_assert(isDatastoreEnum<E>);
  E typed = static_cast<E>(value);
  const GBL::CmnResult result = F(text, typed);
  value = static_cast<std::int32_t>(typed);
  return result;
}

template <auto F>
GBL::CmnResult toAdapter(std::int32_t value, char* buffer, unsigned long size) {
  using E = typename ToSignature<decltype(F)>::Enum;
  static_assert(isDatastoreEnum<E>);
  return F(static_cast<E>(value), buffer, size);
}

template <auto F>
char const* textAdapter(std::int32_t value) {
  using E = typename TextSignature<decltype(F)>::Enum;
  static_assert(isDatastoreEnum<E>);
  return F(static_cast<E>(value));
}

struct CatalogueEntry {
  const char* stem;     // type name without "_e"
  std::int32_t count;   // number of literals (values 0..count-1)
  GBL::CmnResult (*fromDatastore)(char const*, std::int32_t&);
  GBL::CmnResult (*toDatastore)(std::int32_t, char*, unsigned long);
  char const* (*toString)(std::int32_t);
};

// One catalogue entry; fails to compile unless the three converters take and give exactly
// the enumeration type E.
template <class E, auto From, auto To, auto Text>
constexpr CatalogueEntry makeEntry(const char* stem, std::int32_t count) {
  static_assert(isDatastoreEnum<E>);
  static_assert(std::is_same_v<typename FromSignature<decltype(From)>::Enum, E>);
  static_assert(std::is_same_v<typename ToSignature<decltype(To)>::Enum, E>);
  static_assert(std::is_same_v<typename TextSignature<decltype(Text)>::Enum, E>);
  return CatalogueEntry{stem, count, fromAdapter<From>, toAdapter<To>, textAdapter<Text>};
}

}  // namespace DsEnumTest
