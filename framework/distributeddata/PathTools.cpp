// Path tools: instance path parsing, the path forms and list names.

#include <cstring>

#include "framework/distributeddata/DataDistribution.h"
#include "framework/distributeddata/PathInternal.h"

namespace DistributedData {

// Turns instance paths into the text forms that datastore keys are made from. Text is split,
// checked and rewritten by parsePath; buildLevels, ddtools_filterPath, ddtools_getNSPrefixFromPath
// and ddtools_getListObjectName work on its parsed elements, so two spellings of one key test give
// the same form. The ddtools functions with an output buffer fill it last, through writeOut, so a
// failure leaves the buffer as it was. No function here keeps state between calls.
const char* const pathDelimiter = "/";

namespace detail {
namespace {

// Plain ASCII ranges, so the locale has no say. ':' is not accepted: in "a:b:c", cut at the first
// colon, the name "b:c" is refused.
bool isIdentifier(const std::string& s) {
  if (s.empty()) return false;
  const char f = s[0];
  if (!((f >= 'a' && f <= 'z') || (f >= 'A' && f <= 'Z') || f == '_')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  }
  return true;
}

// Predicates: one or more "[...]" groups; quotes only inside a group.
bool isPredicateList(const std::string& p) {
  bool inside = false;
  char quote = 0;
  for (char c : p) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (!inside) {
      // Only another group may follow a ']': splitElements lets "cell[id='1']x" through, and it is
      // refused here.
      if (c != '[') return false;
      inside = true;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      return false;
    } else if (c == ']') {
      inside = false;
    }
  }
  return !inside && quote == 0;
}

// One predicate group's content in its stored form when it is a key test "name = 'value'"
// (blanks around the parts dropped, the value in single quotes unless it holds one, then in
// double quotes), so that [k='1'], [k="1"] and [ k = '1' ] address one list entry. Any other
// content (a position, an expression) is kept as written.
std::string canonicalGroup(const std::string& group) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < group.size() && isBlank(group[i])) ++i;
  const std::size_t nameStart = i;
  while (i < group.size() && !isBlank(group[i]) && group[i] != '=') ++i;
  const std::string name = group.substr(nameStart, i - nameStart);
  while (i < group.size() && isBlank(group[i])) ++i;
  // A position such as [1] has no '=' and leaves here unchanged.
  if (i >= group.size() || group[i] != '=') return group;
  ++i;
  while (i < group.size() && isBlank(group[i])) ++i;
  if (i >= group.size() || (group[i] != '\'' && group[i] != '"')) return group;
  const char quote = group[i];
  // The next quote of the same kind ends the value; there is no escape character.
  const std::size_t close = group.find(quote, i + 1);
  if (close == std::string::npos) return group;
  const std::string value = group.substr(i + 1, close - i - 1);
  // Only blanks may follow the value. In "k='1' and j='2'" the 'a' marks an expression, which is
  // returned as written.
  for (i = close + 1; i < group.size(); ++i)
    if (!isBlank(group[i])) return group;
  const std::size_t colon = name.find(':');
  const bool nameOk = colon == std::string::npos
                          ? isIdentifier(name)
                          : isIdentifier(name.substr(0, colon)) && isIdentifier(name.substr(colon + 1));
  if (!nameOk) return group;
  // One of the two quotes fits any value: a value holding ' was written between double quotes and
  // so holds no ". For example k = "1" becomes k='1', while k="it's" stays as it is.
  const char stored = value.find('\'') == std::string::npos ? '\'' : '"';
  return name + "=" + stored + value + stored;
}

// A checked predicate list (isPredicateList) with each group in its stored form.
std::string canonicalPredicates(const std::string& p) {
  std::string out;
  std::string group;
  char quote = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {  // p[0] is the first '['
    const char c = p[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ']') {
      out += "[" + canonicalGroup(group) + "]";
      group.clear();
      // In "[a='1'][b='2']" the ']' is at 6: this step moves to the '[' at 7 and the loop's own to
      // 'b' at 8. It relies on isPredicateList having proved that nothing else stands between
      // groups.
      ++i;  // skip the next group's '['
      continue;
    }
    group += c;
  }
  return out;
}

// Splits on '/' outside brackets and quotes.
bool splitElements(const std::string& path, std::vector<std::string>& out) {
  std::string cur;
  bool inside = false;
  char quote = 0;
  for (char c : path) {
    // Quotes count only inside brackets. One outside stays in the element text and fails the
    // identifier check in parsePath.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (inside && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == '[') {
      if (inside) return false;
      inside = true;
    } else if (c == ']') {
      if (!inside) return false;
      inside = false;
    } else if (c == '/' && !inside) {
      // Leading, doubled and trailing slashes give no element: "//a/b/" yields "a" and "b".
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (inside || quote != 0) return false;
  if (!cur.empty()) out.push_back(cur);
  return true;
}

}  // namespace

bool parsePath(const std::string& path, std::vector<Element>& elements) {
  std::vector<std::string> parts;
  if (path.size() >= kPathBufferSize || !splitElements(path, parts) || parts.empty()) return false;
  // From here on a failure can leave the first elements in the vector, so its content counts only
  // when the result is true.
  elements.clear();
  for (const auto& part : parts) {
    Element e;
    const size_t bracket = part.find('[');
    // Without a bracket the position is npos, and substr then takes the whole part.
    const std::string head = part.substr(0, bracket);
    if (bracket != std::string::npos) e.predicate = part.substr(bracket);
    const size_t colon = head.find(':');
    if (colon != std::string::npos) {
      e.prefix = head.substr(0, colon);
      e.name = head.substr(colon + 1);
      if (!isIdentifier(e.prefix)) return false;
    } else {
      e.name = head;
    }
    if (!isIdentifier(e.name) || (!e.predicate.empty() && !isPredicateList(e.predicate))) return false;
    if (!e.predicate.empty()) e.predicate = canonicalPredicates(e.predicate);
    // Measured after the rewrite and without the prefix, so dropped blanks don't count. The
    // 511-character limit on the path above applies to the text as given.
    if (e.name.size() + e.predicate.size() >= kElementBufferSize) return false;
    elements.push_back(std::move(e));
  }
  return true;
}

bool buildLevels(const std::string& path, std::vector<Level>& levels) {
  std::vector<Element> elements;
  if (!parsePath(path, elements)) return false;
  levels.clear();
  std::string filtered;
  std::string schema;
  for (const auto& e : elements) {
    Level l;
    l.listEntry = !e.predicate.empty();
    // Must come before filtered grows by this element: for /a[k='1']/b[j='2'] the last list path
    // is "/a[k='1']/b", with the ancestor's predicate kept and its own left out.
    l.listPath = filtered + "/" + e.name;
    filtered += "/" + e.name + e.predicate;
    schema += "/" + e.name;
    // A path given without its leading '/' gains one, so 511 characters can become 512 here. The
    // schema and list path are never longer than filtered, so one check covers all three.
    if (filtered.size() >= kPathBufferSize) return false;
    l.filtered = filtered;
    l.schema = schema;
    l.name = e.name;
    if (!l.listEntry) l.listPath.clear();
    levels.push_back(std::move(l));
  }
  return true;
}

// ns must not be null. With a 36-character ns, rest may have at most 473 characters. The key is
// written to out even when the result is false.
bool joinKey(const char* ns, const std::string& rest, std::string& out) {
  out = std::string(ns) + "::" + rest;
  return out.size() < kPathBufferSize;
}

}  // namespace detail

namespace {

GBL::CmnResult writeOut(const std::string& text, char* out, unsigned long outSize) {
  // The NUL needs room too: a text of 5 characters takes an outSize of at least 6.
  if (out == nullptr || outSize == 0 || text.size() >= outSize) return GBL::RESULT_FAILURE;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return GBL::RESULT_SUCCESS;
}

}  // namespace

GBL::CmnResult ddtools_filterPath(const char* path, char* out, unsigned long outSize, bool cutPredicates,
                                  bool cutPrefixes) {
  std::vector<detail::Element> elements;
  if (path == nullptr || !detail::parsePath(path, elements)) return GBL::RESULT_FAILURE;
  std::string form;
  for (const auto& e : elements) {
    // The form starts with '/' even when the path did not: "enb/cell" gives "/enb/cell".
    form += "/";
    if (!cutPrefixes && !e.prefix.empty()) form += e.prefix + ":";
    form += e.name;
    if (!cutPredicates) form += e.predicate;
  }
  if (form.size() >= kPathBufferSize) return GBL::RESULT_FAILURE;
  return writeOut(form, out, outSize);
}

GBL::CmnResult ddtools_getNSPrefixFromPath(const char* path, char* out, unsigned long outSize) {
  std::vector<detail::Element> elements;
  if (path == nullptr || !detail::parsePath(path, elements)) return GBL::RESULT_FAILURE;
  return writeOut(elements.front().prefix, out, outSize);
}

// Looks at the raw last character without parsing, so true does not mean that the path is well
// formed.
bool ddtools_isListElement(const char* path) {
  if (path == nullptr) return false;
  const size_t n = std::strlen(path);
  return n > 0 && path[n - 1] == ']';
}

GBL::CmnResult ddtools_getListObjectName(const char* path, char* out, unsigned long outSize) {
  std::vector<detail::Level> levels;
  // back() is valid because buildLevels succeeds only with at least one element.
  if (path == nullptr || !detail::buildLevels(path, levels) || !levels.back().listEntry) return GBL::RESULT_FAILURE;
  // For /x:enb/x:cell[id='1'] this is "/enb/cell::LIST"; the instance namespace is not part of it.
  const std::string name = levels.back().listPath + detail::kListSuffix;
  if (name.size() >= kPathBufferSize) return GBL::RESULT_FAILURE;
  return writeOut(name, out, outSize);
}

std::string ddtools_escapeGlob(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    // Brackets are left alone because hmatch puts a backslash before them: one added here as well
    // would turn "[" into "\\[", an escaped backslash followed by an open bracket.
    if (*p == '*' || *p == '?' || *p == '\\') out += '\\';
    out += *p;
  }
  return out;
}

}  // namespace DistributedData
