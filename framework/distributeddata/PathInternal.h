#pragma once
// Path parsing shared by the path tools and the Redis backend (not a public interface).

#include <string>
#include <vector>

namespace DistributedData {
namespace detail {

// One element of an instance path: [prefix:]name[predicates].
struct Element {
  std::string prefix;
  std::string name;
  std::string predicate;  // "" or "[...]..." (one or more bracket groups), key tests in
                          // their stored form: [k='1'] ([k="it's"] for a value holding ')
};

// Splits on '/' outside predicates and quotes, skipping empty elements, and checks each
// element (identifiers, balanced brackets and quotes, element under 256 characters after
// its prefix). Key tests are rewritten to their stored form, so every spelling of one key
// ([k='1'], [k="1"], [k = '1']) names one object. False for a malformed path or one without
// elements.
bool parsePath(const std::string& path, std::vector<Element>& elements);

// The forms of one path and of each of its prefixes (level i = the first i+1 elements).
struct Level {
  std::string filtered;     // "/a/b[k='1']"
  std::string schema;       // "/a/b"
  std::string name;         // "b"
  bool listEntry = false;   // the element has a predicate
  std::string listPath;     // "/a/b" (filtered path up to the predicate) when listEntry
};
// False when malformed or a form reaches 512 characters.
bool buildLevels(const std::string& path, std::vector<Level>& levels);

// "<ns>::<rest>"; false when 512 characters or more.
bool joinKey(const char* ns, const std::string& rest, std::string& out);

constexpr const char* kListMarker = "@XPATH=";
constexpr const char* kChildListSuffix = "::CHILDLIST";
constexpr const char* kListSuffix = "::LIST";
constexpr const char* kEntitySeparator = "##";

}  // namespace detail
}  // namespace DistributedData
