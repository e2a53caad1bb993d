// The de-framer, the frame of a message, the message checks and the transport's own error
// replies: bytes in, verdicts out, no connection.
#include "NcFraming.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NetConf {

namespace {

constexpr const char kEndMark[] = "]]>]]>";
constexpr unsigned kEndMarkSize = 6;
constexpr const char* kBaseNs = "urn:ietf:params:xml:ns:netconf:base:1.0";
constexpr const char* kMonitoringNs = "urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring";
constexpr const char* kNotificationNs = "urn:ietf:params:xml:ns:netconf:notification:1.0";
constexpr const char* kXmlNs = "http://www.w3.org/XML/1998/namespace";

// Operations of capabilities the server does not announce (no candidate datastore, no
// validate, no confirmed commit, no notifications; the model loads none of these features):
// the library cannot parse them against its models and would answer operation-failed.
struct Unannounced {
  const char* ns;
  const char* operation;
  const char* capability;
};
const Unannounced kUnannounced[] = {
    {kBaseNs, "commit", ":candidate"},
    {kBaseNs, "discard-changes", ":candidate"},
    {kBaseNs, "cancel-commit", ":confirmed-commit"},
    {kBaseNs, "validate", ":validate"},
    {kNotificationNs, "create-subscription", ":notification"},
};

// The values of an edit's operation attribute (RFC 6241 section 7.2); "none" is a
// default-operation only.
const char* const kEditOperations[] = {"merge", "replace", "create", "delete", "remove"};

}  // namespace

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- framing ----

Deframer::State Deframer::fail(const char* why) {
  fault_ = why;
  return State::kFramingError;
}

std::size_t Deframer::feed(const char* data, std::size_t size, State& state) {
  if (fault_ != nullptr) {
    state = std::strcmp(fault_, "too big") == 0 ? State::kTooBig : State::kFramingError;
    return 0;
  }
  return mode_ == Mode::kEndOfMessage ? feedEndOfMessage(data, size, state) : feedChunked(data, size, state);
}

std::string Deframer::take() {
  std::string out;
  out.swap(message_);
  return out;
}

bool Deframer::betweenMessages() const {
  if (mode_ == Mode::kChunked) return chunk_ == Chunk::kLf && !anyChunk_ && message_.empty();
  return std::all_of(message_.begin(), message_.end(), isXmlSpace);
}

// The mark "]]>]]>" is matched byte by byte (its own prefix "]]>" can restart a match).
std::size_t Deframer::feedEndOfMessage(const char* data, std::size_t size, State& state) {
  state = State::kNeedMore;
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    message_ += c;
    // Knuth-Morris-Pratt over the mark: on a mismatch fall back to the longest prefix of the
    // mark that still ends here.
    static const unsigned kFallback[kEndMarkSize] = {0, 1, 0, 1, 2, 3};
    while (marked_ > 0 && kEndMark[marked_] != c) marked_ = kFallback[marked_ - 1];
    if (kEndMark[marked_] == c) ++marked_;
    if (marked_ == kEndMarkSize) {
      message_.resize(message_.size() - kEndMarkSize);
      marked_ = 0;
      state = State::kMessage;
      return i + 1;
    }
    if (message_.size() - marked_ > maxBytes_) {
      fault_ = "too big";
      state = State::kTooBig;
      return i + 1;
    }
  }
  return size;
}

// RFC 6242 section 4.2: chunk = LF HASH chunk-size LF chunk-data; end-of-chunks = LF HASH
// HASH LF; chunk-size 1 to 4294967295 without leading zeros; at least one chunk a message.
std::size_t Deframer::feedChunked(const char* data, std::size_t size, State& state) {
  state = State::kNeedMore;
  std::size_t i = 0;
  while (i < size) {
    char c = data[i];
    switch (chunk_) {
      case Chunk::kLf:
        if (c != '\n') return state = fail("a chunk header without its line feed"), i;
        chunk_ = Chunk::kHash;
        ++i;
        break;
      case Chunk::kHash:
        if (c != '#') return state = fail("a chunk header without '#'"), i;
        chunk_ = Chunk::kFirst;
        ++i;
        break;
      case Chunk::kFirst:
        if (c == '#') {
          chunk_ = Chunk::kEndLf;
        } else if (c >= '1' && c <= '9') {
          remaining_ = static_cast<std::uint64_t>(c - '0');
          chunk_ = Chunk::kSize;
        } else {
          return state = fail("a chunk size that is not a number from 1"), i;
        }
        ++i;
        break;
      case Chunk::kSize:
        if (c >= '0' && c <= '9') {
          remaining_ = remaining_ * 10 + static_cast<std::uint64_t>(c - '0');
          if (remaining_ > 4294967295ull) return state = fail("a chunk size beyond 4294967295"), i;
          ++i;
          break;
        }
        if (c != '\n') return state = fail("a chunk size that is not a number from 1"), i;
        // Refused by its header, before its data is read.
        if (message_.size() + remaining_ > maxBytes_) {
          fault_ = "too big";
          state = State::kTooBig;
          return i + 1;
        }
        message_.reserve(message_.size() + remaining_);
        anyChunk_ = true;
        chunk_ = Chunk::kData;
        ++i;
        break;
      case Chunk::kData: {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size - i));
        message_.append(data + i, take);
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) chunk_ = Chunk::kLf;
        break;
      }
      case Chunk::kEndLf:
        if (c != '\n') return state = fail("an end of chunks without its line feed"), i;
        if (!anyChunk_) return state = fail("an end of chunks without a chunk"), i;
        chunk_ = Chunk::kLf;
        anyChunk_ = false;
        state = State::kMessage;
        return i + 1;
    }
  }
  return size;
}

std::string frameMessage(std::string const& message, Deframer::Mode mode) {
  if (mode == Deframer::Mode::kEndOfMessage) return message + kEndMark;
  if (message.empty()) return "";
  return "\n#" + std::to_string(message.size()) + "\n" + message + "\n##\n";
}

// ---- message checks ----

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A character XML allows (XML 1.0 production Char).
bool isXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// A character the library's XML reader refuses when it comes as a reference ("Invalid
// character reference"): U+FDD0..U+FDEF, and beyond U+FFFD every one whose last 12 bits are
// FFE or FFF (the non-characters U+nFFFE and U+nFFFF among them). It then answers base:1.1
// malformed-message without message-id and base:1.0 not at all.
bool isRefusedReference(std::uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xFFFE && (c & 0xFFEu) == 0xFFEu); }

// One pass over a whole message: it must be one well-formed XML document in UTF-8 (no
// document type declaration, names of the letters, digits, '_', '-' and '.' a YANG
// identifier uses), of one root element whose prefixes are all declared, within the limits.
// Every fault is final: the first one found is the verdict.
class MessageScan {
 public:
  MessageScan(std::string const& s, MessageLimits const& limits, bool hello) : s_(s), limits_(limits), hello_(hello) {}

  MessageCheck run() {
    skipSpace();
    if (startsWith("<?xml") && at_ + 5 < s_.size() && (isXmlSpace(s_[at_ + 5]) || s_[at_ + 5] == '?')) {
      if (!declaration()) return check_;
    }
    if (!misc() || !element() || !misc()) return check_;
    if (at_ < s_.size()) return malformed("content after the root element");
    if (check_.verdict == MessageCheck::Verdict::kPass) rootVerdict();
    return check_;
  }

 private:
  using Verdict = MessageCheck::Verdict;

  bool fault(Verdict verdict, std::string why) {
    if (check_.verdict == Verdict::kPass || check_.verdict == Verdict::kMissingMessageId) {
      check_.verdict = verdict;
      check_.why = std::move(why);
    }
    return false;
  }
  bool tooBig(std::string why) { return fault(Verdict::kTooBig, std::move(why)); }
  MessageCheck malformed(std::string why) {
    fault(Verdict::kMalformed, std::move(why));
    return check_;
  }
  bool bad(std::string why) { return fault(Verdict::kMalformed, std::move(why)); }

  bool startsWith(const char* text) const { return s_.compare(at_, std::strlen(text), text) == 0; }
  void skipSpace() {
    while (at_ < s_.size() && isXmlSpace(s_[at_])) ++at_;
  }
  bool space() {
    std::size_t before = at_;
    skipSpace();
    return at_ > before;
  }

  // Decodes the UTF-8 character at at_ into `c` and moves past it; false for bytes that are
  // no UTF-8 (overlong forms and surrogates included) or a character XML does not allow.
  bool character(std::uint32_t& c) {
    auto byte = [this](std::size_t i) { return static_cast<unsigned char>(s_[i]); };
    unsigned char b = byte(at_);
    std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at_ + length > s_.size()) return bad("bytes that are no UTF-8");
    c = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(at_ + i) & 0xC0) != 0x80) return bad("bytes that are no UTF-8");
      c = (c << 6) | (byte(at_ + i) & 0x3Fu);
    }
    static const std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length]) return bad("bytes that are no UTF-8");
    if (!isXmlChar(c)) return bad("a character XML does not allow (a NUL or another control character)");
    at_ += length;
    return true;
  }

  // Characters up to the next `end` (which it moves past), each one checked; false when
  // `end` does not come or a character is refused. (A comment's "--" is refused by comment().)
  bool charactersUpTo(const char* end, const char* what) {
    std::size_t found = s_.find(end, at_);
    if (found == std::string::npos) return bad(std::string(what) + " without its end");
    std::uint32_t c = 0;
    while (at_ < found) {
      if (!character(c)) return false;
    }
    at_ = found + std::strlen(end);
    return true;
  }

  bool name(std::string& out) {
    std::size_t start = at_;
    if (at_ >= s_.size() || !isNameStart(s_[at_])) return bad("a name that is no identifier");
    while (at_ < s_.size() && isNameChar(s_[at_])) ++at_;
    if (at_ < s_.size() && s_[at_] == ':') {
      ++at_;
      if (at_ >= s_.size() || !isNameStart(s_[at_])) return bad("a name that is no identifier");
      while (at_ < s_.size() && isNameChar(s_[at_])) ++at_;
    }
    out.assign(s_, start, at_ - start);
    return true;
  }

  // A reference after '&' (the five of XML, or a character's number): its text in `out`.
  // A number may have any count of leading zeros (well-formed XML: "&#0000000065;" is 'A');
  // it is read digit by digit up to its ';' and refused as soon as it passes U+10FFFF, so no
  // count of digits makes it wrap round to another character.
  bool reference(std::string& out) {
    if (at_ < s_.size() && s_[at_] == '#') return characterReference(out);
    std::size_t end = s_.find(';', at_);
    if (end == std::string::npos || end - at_ > 10) return bad("an '&' that begins no reference");
    std::string ref = s_.substr(at_, end - at_);
    static const char* const kNamed[][2] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
    for (auto const& n : kNamed) {
      if (ref == n[0]) {
        out += n[1];
        at_ = end + 1;
        return true;
      }
    }
    return bad(ref.empty() ? "an '&' that begins no reference" : "a reference to an entity XML does not declare");
  }
  bool characterReference(std::string& out) {
    std::size_t i = at_ + 1;
    bool hex = i < s_.size() && s_[i] == 'x';
    if (hex) ++i;
    std::size_t first = i;
    std::uint32_t c = 0;
    for (; i < s_.size() && s_[i] != ';'; ++i) {
      char d = s_[i];
      int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
      if (v < 0) return bad(i == first ? "an '&' that begins no reference" : "a character reference that is no number");
      c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      if (c > 0x10FFFF) return bad("a character reference to a character XML does not allow");
    }
    if (i >= s_.size() || i == first) return bad("an '&' that begins no reference");
    if (!isXmlChar(c)) return bad("a character reference to a character XML does not allow");
    if (isRefusedReference(c)) return bad("a character reference the NETCONF library refuses (U+FDD0 to U+FDEF, U+nFFFE, U+nFFFF and the like)");
    appendUtf8(out, c);
    at_ = i + 1;
    return true;
  }
  static void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // A quoted attribute value: as written in `raw`, with its references resolved in `value`.
  bool quoted(std::string& raw, std::string& value) {
    char quote = at_ < s_.size() ? s_[at_] : '\0';
    if (quote != '"' && quote != '\'') return bad("an attribute value without quotes");
    std::size_t start = ++at_;
    std::uint32_t c = 0;
    while (true) {
      if (at_ >= s_.size()) return bad("an attribute value without its end");
      char k = s_[at_];
      if (k == quote) break;
      if (k == '<') return bad("'<' inside an attribute value");
      if (k == '&') {
        ++at_;
        if (!reference(value)) return false;
        continue;
      }
      std::size_t from = at_;
      if (!character(c)) return false;
      if (k == '\t' || k == '\n' || k == '\r') {
        // Read as a parser reads it (XML 1.0 sections 2.11 and 3.3.3): a line end (CR LF, a
        // lone CR) or a TAB written in the value is one space.
        check_.attributeBlanks.push_back(from);
        if (k != '\r' || at_ >= s_.size() || s_[at_] != '\n') value += ' ';
        continue;
      }
      value.append(s_, from, at_ - from);
    }
    raw.assign(s_, start, at_ - start);
    ++at_;
    return true;
  }

  // A comment or a processing instruction, counted against their budget.
  bool note(std::size_t bytes) {
    if (++notes_ > limits_.maxNotes) {
      return tooBig("more than " + std::to_string(limits_.maxNotes) + " comments and processing instructions in one message");
    }
    noteBytes_ += bytes;
    if (noteBytes_ > limits_.maxNoteBytes) {
      return tooBig("more than " + std::to_string(limits_.maxNoteBytes) + " bytes of comments and processing instructions");
    }
    return true;
  }
  bool comment() {
    std::size_t start = at_ += 4;
    std::size_t end = s_.find("--", at_);
    if (end == std::string::npos || s_.compare(end, 3, "-->") != 0) return bad("a comment without its end, or '--' inside one");
    if (!charactersUpTo("-->", "a comment")) return false;
    return note(at_ - start);
  }
  bool instruction() {
    std::size_t start = at_ += 2;
    std::string target;
    if (!name(target)) return false;
    std::string lower = target;
    std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
    if (lower == "xml") return bad("an XML declaration that does not begin the message");
    if (!startsWith("?>") && !space()) return bad("a processing instruction without its end");
    if (!charactersUpTo("?>", "a processing instruction")) return false;
    return note(at_ - start);
  }

  // <?xml version="1.x" encoding="UTF-8" standalone="yes|no"?>, the last two optional.
  bool declaration() {
    at_ += 5;
    struct Field {
      const char* name;
      bool required;
      const char* taken;  // what a refusal says the field takes
    } const fields[] = {{"version", true, "1.x only"}, {"encoding", false, "UTF-8 only"}, {"standalone", false, "yes or no only"}};
    for (Field const& f : fields) {
      std::size_t before = at_;
      bool spaced = space();
      if (!spaced || !startsWith(f.name)) {
        at_ = before;
        if (f.required) return bad("an XML declaration without its version");
        continue;
      }
      at_ += std::strlen(f.name);
      skipSpace();
      if (at_ >= s_.size() || s_[at_] != '=') return bad("an XML declaration that is not well-formed");
      ++at_;
      skipSpace();
      std::string raw, value;
      if (!quoted(raw, value)) return false;
      // The declaration's values are plain text: XML has no reference there.
      if (raw != value) return bad("a reference in the XML declaration");
      std::string v = value;
      std::transform(v.begin(), v.end(), v.begin(), asciiLower);
      bool ok = f.name[0] == 'v'   ? v.size() > 2 && v.compare(0, 2, "1.") == 0 && std::all_of(v.begin() + 2, v.end(), [](char d) { return d >= '0' && d <= '9'; })
                : f.name[0] == 'e' ? v == "utf-8"
                                   : v == "yes" || v == "no";
      if (!ok) {
        return bad(std::string("an XML declaration with the ") + f.name + " \"" + value.substr(0, utf8Cut(value, 16)) +
                   "\" (" + f.taken + ")");
      }
    }
    skipSpace();
    if (!startsWith("?>")) return bad("an XML declaration that is not well-formed");
    at_ += 2;
    return true;
  }

  // White space, comments and processing instructions (before and after the root).
  bool misc() {
    while (true) {
      skipSpace();
      if (startsWith("<!--")) {
        if (!comment()) return false;
      } else if (startsWith("<?")) {
        if (!instruction()) return false;
      } else if (startsWith("<!DOCTYPE")) {
        return bad("a document type declaration");
      } else {
        return true;
      }
    }
  }

  // The namespace `prefix` is bound to here, or false when it is not declared.
  bool resolve(std::string const& prefix, std::string& ns) const {
    auto it = scope_.find(prefix);
    if (it == scope_.end() || it->second.empty()) {
      ns.clear();
      return prefix.empty();
    }
    ns = it->second.back();
    return true;
  }

  struct Open {
    std::string name;
    std::vector<std::string> declared;  // prefixes declared on it
    bool capabilities = false;          // the <capabilities> of a hello
    std::string ns, local;              // the namespace and the name without prefix
    std::string formatPrefix;           // a get-schema's <format> needing its prefix: that prefix
  };

  // A start tag after '<': its attributes and namespace declarations; `empty` for "/>".
  bool startTag(bool& empty) {
    ++at_;
    Open open;
    if (!name(open.name)) return false;
    if (++elements_ > limits_.maxElements) {
      return tooBig("more than " + std::to_string(limits_.maxElements) + " elements in one message");
    }
    if (stack_.size() >= limits_.maxDepth) return tooBig("elements nested more than " + std::to_string(limits_.maxDepth) + " deep");
    bool root = elements_ == 1;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> prefixed;  // attributes of a prefix (name, value), resolved below
    while (true) {
      bool spaced = space();
      if (at_ >= s_.size()) return bad("a start tag without its end");
      if (s_[at_] == '>' || startsWith("/>")) break;
      if (!spaced) return bad("attributes without space between them");
      std::string attribute, raw, value;
      if (!name(attribute)) return false;
      skipSpace();
      if (at_ >= s_.size() || s_[at_] != '=') return bad("an attribute without its value");
      ++at_;
      skipSpace();
      if (!quoted(raw, value)) return false;
      if (names.size() >= limits_.maxAttributes) {
        return tooBig("more than " + std::to_string(limits_.maxAttributes) + " attributes on one element");
      }
      if (std::find(names.begin(), names.end(), attribute) != names.end()) return bad("an attribute given twice");
      names.push_back(attribute);
      bool declaration = attribute == "xmlns" || attribute.compare(0, 6, "xmlns:") == 0;
      if (declaration) {
        if (++namespaces_ > limits_.maxNamespaces) {
          return tooBig("more than " + std::to_string(limits_.maxNamespaces) + " namespace declarations in one message");
        }
        std::string prefix = attribute == "xmlns" ? "" : attribute.substr(6);
        if (prefix == "xml" || prefix == "xmlns" || (!prefix.empty() && value.empty())) {
          return bad("a namespace declaration XML does not allow");
        }
        scope_[prefix].push_back(value);
        open.declared.push_back(prefix);
      } else {
        if (attribute.find(':') != std::string::npos) prefixed.emplace_back(attribute, value);
        // An operation attribute in no namespace is no NETCONF operation (RFC 6241 7.2 names
        // the base namespace's): taken as content it would merge what the station meant to
        // delete, so it is refused.
        if (attribute == "operation" && inEditConfig() && unqualifiedOperationOn_.empty()) {
          std::size_t colon = open.name.find(':');
          unqualifiedOperationOn_ = colon == std::string::npos ? open.name : open.name.substr(colon + 1);
        }
        if (root && attribute == "message-id") {
          hasMessageId_ = true;
          check_.messageId = raw;
        }
      }
    }
    empty = startsWith("/>");
    at_ += empty ? 2 : 1;
    std::string ns;
    std::size_t colon = open.name.find(':');
    std::string prefix = colon == std::string::npos ? "" : open.name.substr(0, colon);
    if (!resolve(prefix, ns)) return bad("an element of a prefix not declared");
    std::string local = colon == std::string::npos ? open.name : open.name.substr(colon + 1);
    if (!prefixedAttributes(prefixed, local)) return false;
    noteOperation(ns, local);
    if (root) {
      rootName_ = local;
      rootNs_ = ns;
    }
    // A hello names the client's capabilities (RFC 6241 section 8.1): at least one.
    if (hello_ && ns == kBaseNs && stack_.size() == 1 && local == "capabilities") open.capabilities = true;
    if (hello_ && ns == kBaseNs && stack_.size() == 2 && stack_.back().capabilities && local == "capability") {
      ++capabilities_;
    }
    std::string defaultNs;
    (void)resolve("", defaultNs);
    if (!hello_ && stack_.size() == 2 && ns == kMonitoringNs && local == "format" && stack_.back().local == "get-schema" &&
        stack_.back().ns == kMonitoringNs && !prefix.empty() && defaultNs != kMonitoringNs) {
      open.formatPrefix = prefix;
    }
    open.ns = ns;
    open.local = local;
    stack_.push_back(std::move(open));
    if (empty) closeElement();
    return true;
  }
  // The attributes of a prefix of the element `local` opened last (its own declarations in
  // scope): each prefix declared, no two of one namespace and local name (XML Namespaces
  // section 6.3: "a:x" and "b:x" with a and b bound to one URI are one attribute twice), and
  // inside an edit's <config> the NETCONF operation attribute of a value the library takes.
  bool prefixedAttributes(std::vector<std::pair<std::string, std::string>> const& attributes, std::string const& local) {
    std::vector<std::pair<std::string, std::string>> expanded;
    for (auto const& a : attributes) {
      std::size_t colon = a.first.find(':');
      std::string prefix = a.first.substr(0, colon), ns;
      if (prefix == "xml") {
        ns = kXmlNs;
      } else if (!resolve(prefix, ns)) {
        return bad("an attribute of a prefix not declared");
      }
      std::pair<std::string, std::string> name{ns, a.first.substr(colon + 1)};
      if (std::find(expanded.begin(), expanded.end(), name) != expanded.end()) {
        return bad("two attributes of one namespace and local name");
      }
      expanded.push_back(name);
      if (ns == kBaseNs && name.second == "operation" && inEditConfig() && badOperationOn_.empty() &&
          std::find_if(std::begin(kEditOperations), std::end(kEditOperations),
                       [&a](const char* op) { return a.second == op; }) == std::end(kEditOperations)) {
        badOperation_ = a.second.substr(0, utf8Cut(a.second, 32));
        badOperationOn_ = local;
      }
    }
    return true;
  }
  // Below the <config> of an <rpc>'s <edit-config> (the element being opened is content).
  bool inEditConfig() const {
    auto is = [this](std::size_t i, const char* local) { return stack_[i].ns == kBaseNs && stack_[i].local == local; };
    return !hello_ && stack_.size() >= 3 && is(0, "rpc") && is(1, "edit-config") && is(2, "config");
  }
  // The operation of an <rpc> (its first child element), when its capability is not announced.
  void noteOperation(std::string const& ns, std::string const& local) {
    if (hello_ || stack_.size() != 1 || operationSeen_) return;
    operationSeen_ = true;
    for (Unannounced const& u : kUnannounced) {
      if (ns == u.ns && local == u.operation) unannounced_ = &u;
    }
  }

  void closeElement() {
    for (std::string const& prefix : stack_.back().declared) scope_[prefix].pop_back();
    stack_.pop_back();
  }

  bool text(std::size_t bytes) {
    text_ += bytes;
    if (text_ > limits_.maxTextBytes) return tooBig("more than " + std::to_string(limits_.maxTextBytes) + " bytes of text in one message");
    return true;
  }

  // Character data up to the next markup; white space alone between tags is not counted.
  bool characterData() {
    std::size_t start = at_;
    noteBareFormat(start);
    bool blank = true;
    std::uint32_t c = 0;
    std::string ignored;
    while (at_ < s_.size() && s_[at_] != '<') {
      if (s_[at_] == '&') {
        ++at_;
        if (!reference(ignored)) return false;
        ignored.clear();
        blank = false;
        continue;
      }
      if (s_[at_] == ']' && startsWith("]]>")) return bad("']]>' in text");
      if (!isXmlSpace(s_[at_])) blank = false;
      if (!character(c)) return false;
    }
    if (!blank && stack_.size() == 1) rootText_ = true;
    return blank || text(at_ - start);
  }

  // A get-schema's <format> holding only a bare identity name ("yin", "yang"): noted with the
  // value under the element's own prefix (see MessageCheck).
  void noteBareFormat(std::size_t start) {
    if (stack_.empty() || stack_.back().formatPrefix.empty()) return;
    std::size_t end = s_.find('<', start);
    std::string value = s_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (value != "yin" && value != "yang") return;
    check_.formatAt = start;
    check_.formatLength = value.size();
    check_.formatValue = stack_.back().formatPrefix + ":" + value;
  }

  // The root element and everything in it.
  bool element() {
    if (at_ >= s_.size()) return bad("no element");
    if (s_[at_] != '<' || at_ + 1 >= s_.size() || !isNameStart(s_[at_ + 1])) {
      return bad(s_[at_] == '<' ? "no element where one begins" : "text outside the root element");
    }
    bool empty = false;
    if (!startTag(empty)) return false;
    while (!stack_.empty()) {
      if (at_ >= s_.size()) return bad("an element without its end tag");
      if (s_[at_] != '<') {
        if (!characterData()) return false;
      } else if (startsWith("</")) {
        at_ += 2;
        std::string closing;
        if (!name(closing)) return false;
        skipSpace();
        if (at_ >= s_.size() || s_[at_] != '>') return bad("an end tag without its end");
        ++at_;
        if (closing != stack_.back().name) return bad("an end tag that does not match its start tag");
        closeElement();
      } else if (startsWith("<!--")) {
        if (!comment()) return false;
      } else if (startsWith("<![CDATA[")) {
        at_ += 9;
        std::size_t start = at_;
        if (!charactersUpTo("]]>", "a CDATA section") || !text(at_ - start - 3)) return false;
        if (stack_.size() == 1) rootText_ = true;
      } else if (startsWith("<?")) {
        if (!instruction()) return false;
      } else if (at_ + 1 < s_.size() && isNameStart(s_[at_ + 1])) {
        if (!startTag(empty)) return false;
      } else {
        return bad("markup that is not well-formed");
      }
    }
    return true;
  }

  // The root must be what the library reads at this point of the session.
  void rootVerdict() {
    const char* expected = hello_ ? "hello" : "rpc";
    check_.rpc = !hello_ && rootName_ == "rpc" && rootNs_ == kBaseNs;
    if (rootName_ != expected || rootNs_ != kBaseNs) {
      bool secondHello = !hello_ && rootName_ == "hello" && rootNs_ == kBaseNs;
      std::string root = "<" + rootName_.substr(0, 32) + ">" + (rootName_ == expected ? " of another namespace" : "");
      fault(Verdict::kUnexpected, secondHello ? std::string("a <hello> after the hellos")
                                              : root + " where an <" + expected + "> of the base namespace belongs");
    } else if (hello_ && capabilities_ == 0) {
      fault(Verdict::kUnexpected, "a <hello> without capabilities");
    } else if (check_.rpc && rootText_) {
      // The library leaves such an rpc unanswered.
      fault(Verdict::kUnexpected, "text in the <rpc> beside its operation");
    } else if (check_.rpc && !hasMessageId_) {
      check_.verdict = Verdict::kMissingMessageId;
    } else if (check_.rpc && unannounced_ != nullptr) {
      fault(Verdict::kUnsupported, std::string("<") + unannounced_->operation + "> belongs to the " + unannounced_->capability +
                                       " capability, which this server does not announce");
    } else if (check_.rpc && !unqualifiedOperationOn_.empty()) {
      fault(Verdict::kUnknownAttribute, "the attribute operation of <" + unqualifiedOperationOn_.substr(0, 64) +
                                            "> is in no namespace: an edit operation is the attribute operation of "
                                            "the namespace " + kBaseNs);
      check_.badElement = unqualifiedOperationOn_;
    } else if (check_.rpc && !badOperationOn_.empty()) {
      fault(Verdict::kBadAttribute, "the operation \"" + badOperation_ + "\" of <" + badOperationOn_ +
                                        "> is no edit operation (merge, replace, create, delete, remove)");
      check_.badElement = badOperationOn_;
    }
  }

  std::string const& s_;
  MessageLimits const& limits_;
  bool hello_;
  std::size_t at_ = 0;
  MessageCheck check_;
  std::vector<Open> stack_;
  std::unordered_map<std::string, std::vector<std::string>> scope_;
  unsigned elements_ = 0, namespaces_ = 0, notes_ = 0;
  std::size_t noteBytes_ = 0, text_ = 0;
  bool hasMessageId_ = false;
  unsigned capabilities_ = 0;  // <capability> elements of a hello
  bool rootText_ = false;  // text or CDATA right in the root element
  bool operationSeen_ = false;  // the rpc's first child element was read
  Unannounced const* unannounced_ = nullptr;  // that operation, when its capability is not announced
  std::string badOperation_, badOperationOn_;  // the first operation attribute of no edit operation, its element
  std::string unqualifiedOperationOn_;  // the first element of an edit's content with an operation attribute in no namespace
  std::string rootName_, rootNs_;
};

}  // namespace

MessageCheck checkMessage(std::string const& message, MessageLimits const& limits, bool hello) {
  return MessageScan(message, limits, hello).run();
}

void readAsParsed(std::string& message, MessageCheck const& check) {
  bool lineEnds = message.find('\r') != std::string::npos;
  if (!lineEnds && check.attributeBlanks.empty() && check.formatAt == std::string::npos) return;
  std::string out;
  out.reserve(message.size() + check.formatValue.size());
  auto blank = check.attributeBlanks.begin();
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (at == check.formatAt) {
      // The bare value gives way to its prefixed one and the copy goes on right after it: each
      // step moves on through the message, whatever length the check gave the value.
      out += check.formatValue;
      at += check.formatLength;
      if (at >= message.size()) break;
    }
    bool inAttribute = blank != check.attributeBlanks.end() && *blank == at;
    if (inAttribute) ++blank;
    char c = message[at];
    if (c == '\r' && at + 1 < message.size() && message[at + 1] == '\n') continue;
    if (c == '\r') {
      out += inAttribute ? ' ' : '\n';
    } else {
      out += inAttribute ? ' ' : c;
    }
  }
  message.swap(out);
}

namespace {

// The length of the entity or character reference at `at` of `text` ("&amp;", "&#38;"), 0
// when none begins there.
std::size_t referenceAt(std::string const& text, std::size_t at) {
  std::size_t end = text.find(';', at);
  if (end == std::string::npos || end == at + 1) return 0;
  for (std::size_t i = at + 1; i < end; ++i) {
    char c = text[i];
    bool fits = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '#' || c == '_' || c == ':' || c == '-' || c == '.';
    if (!fits) return 0;
  }
  return end - at + 1;
}

// `c` into `out`, escaped when it is '&', '<', '>' or a quote.
void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c;
  }
}

// A message-id as written, made a sound attribute value: its references are kept (the client
// reads back the id it sent), every other '&', '<', '>' and quote is escaped.
std::string escapedAttribute(std::string const& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    std::size_t reference = c == '&' ? referenceAt(raw, i) : 0;
    if (reference != 0) {
      out.append(raw, i, reference);
      i += reference - 1;
      continue;
    }
    appendEscaped(out, c);
  }
  return out;
}

}  // namespace

std::string transportErrorReply(std::string const& messageId, const char* tag, const char* text,
                                const char* badAttribute, const char* badElement) {
  std::string tagText = tag;
  // The request was read whole: what is refused is its operation or an attribute of it.
  const char* type =
      tagText == "operation-not-supported" || tagText == "bad-attribute" || tagText == "unknown-attribute" ? "protocol" : "rpc";
  std::string out = std::string("<rpc-reply xmlns=\"") + kBaseNs + "\"" +
                    (messageId.empty() ? "" : " message-id=\"" + escapedAttribute(messageId) + "\"") +
                    "><rpc-error><error-type>" + type + "</error-type><error-tag>" + xmlEscaped(tagText) +
                    "</error-tag><error-severity>error</error-severity><error-message xml:lang=\"en\">" +
                    xmlEscaped(text != nullptr ? text : "") + "</error-message>";
  if (badAttribute != nullptr || badElement != nullptr) {
    out += "<error-info>";
    if (badAttribute != nullptr) out += "<bad-attribute>" + xmlEscaped(badAttribute) + "</bad-attribute>";
    if (badElement != nullptr) out += "<bad-element>" + xmlEscaped(badElement) + "</bad-element>";
    out += "</error-info>";
  }
  return out + "</rpc-error></rpc-reply>";
}

std::string xmlEscaped(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) appendEscaped(out, c);
  return out;
}

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `at` of `text` (the rules of the
// message checks: no overlong form, no surrogate, nothing beyond U+10FFFF), 0 when none.
std::size_t utf8CharAt(std::string const& text, std::size_t at) {
  auto b = static_cast<unsigned char>(text[at]);
  std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  std::uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(text[at + i])) return 0;
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
  }
  static const std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  bool fits = c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
  return fits ? length : 0;
}

}  // namespace

std::size_t utf8Cut(std::string const& text, std::size_t bytes) {
  if (bytes >= text.size()) return text.size();
  std::size_t at = bytes;
  while (at > 0 && isContinuation(text[at])) --at;
  return at;
}

std::string validUtf8(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8CharAt(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

std::string xmlCarriable(std::string const& text, std::size_t& replaced) {
  replaced = 0;
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8CharAt(text, at);
    std::uint32_t c = length == 1 ? static_cast<unsigned char>(text[at]) : 0;
    bool carried = length > 1 || (length == 1 && isXmlChar(c));
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters either.
    if (length == 3 && text.compare(at, 2, "\xEF\xBF") == 0 && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) carried = false;
    if (carried) {
      if (replaced != 0) out.append(text, at, length);
    } else {
      if (replaced++ == 0) out.assign(text, 0, at);
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
    }
    at += length == 0 ? 1 : length;
  }
  return replaced == 0 ? text : out;
}

namespace {

// The first start tag of an element in `message` (after an XML declaration, comments):
// where its '<' is, npos when none.
std::size_t rootTagAt(std::string const& message) {
  for (std::size_t at = message.find('<'); at != std::string::npos; at = message.find('<', at + 1)) {
    if (at + 1 < message.size() && isNameStart(message[at + 1])) return at;
  }
  return std::string::npos;
}

// TAB, line feed and carriage return inside the quoted attribute values of the start tag at
// `at`, written as character references.
void referencesInAttributes(std::string& message, std::size_t at) {
  char quote = '\0';
  std::string out;
  std::size_t i = at;
  for (; i < message.size(); ++i) {
    char c = message[i];
    if (quote == '\0' && c == '>') break;
    if (quote == '\0' && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = '\0';
    } else if (quote != '\0' && (c == '\t' || c == '\n' || c == '\r')) {
      out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
      continue;
    }
    out += c;
  }
  message.replace(at, i - at, out);
}

}  // namespace

void mendLibraryMessage(std::string& message) {
  bool valid = true;
  for (std::size_t at = 0; at < message.size() && valid;) {
    std::size_t length = utf8CharAt(message, at);
    valid = length != 0;
    at += length;
  }
  if (!valid) message = validUtf8(message);
  std::size_t root = rootTagAt(message);
  if (root != std::string::npos) referencesInAttributes(message, root);
  // A carriage return the library writes raw (a value holding one, from "&#13;") would be
  // read as a line feed (XML 1.0 section 2.11): it goes out as a reference.
  if (message.find('\r') == std::string::npos) return;
  std::string out;
  out.reserve(message.size() + 16);
  for (char c : message) {
    if (c == '\r') {
      out += "&#13;";
    } else {
      out += c;
    }
  }
  message.swap(out);
}

}  // namespace NetConf
