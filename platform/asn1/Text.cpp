#include "platform/asn1/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace asn1 {

bool parseHex(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  int hi = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '\n' || c == '\t' || c == '\r') continue;
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return hi < 0;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

namespace {

// "'0101'B", or "'A5'H" for more than 64 bits in whole hex digits.
std::string bitLiteral(const std::vector<std::uint8_t>& data, std::uint32_t nbits) {
  std::string s = "'";
  if (nbits > 64 && nbits % 4 == 0) {
    std::string hex = toHex(data);
    s += hex.substr(0, nbits / 4) + "'H";
    return s;
  }
  for (std::uint32_t i = 0; i < nbits; ++i) s += ((data[i / 8] >> (7 - i % 8)) & 1u) ? '1' : '0';
  return s + "'B";
}

std::string bitText(const Value& v) { return bitLiteral(v.data, v.bitLen); }

// Reads a bit literal as bitLiteral writes it; false on anything else.
bool parseBitLiteral(const std::string& text, std::vector<std::uint8_t>& out, std::uint32_t& nbits) {
  if (text.size() < 3 || text.front() != '\'' || text[text.size() - 2] != '\'') return false;
  const std::string body = text.substr(1, text.size() - 3);
  const char form = text.back();
  if (form != 'B' && form != 'H') return false;
  const int width = form == 'H' ? 4 : 1;
  out.assign((body.size() * static_cast<std::size_t>(width) + 7) / 8, 0);
  nbits = 0;
  for (char c : body) {
    int val;
    if (form == 'B' && (c == '0' || c == '1')) {
      val = c - '0';
    } else if (form == 'H' && std::isxdigit(static_cast<unsigned char>(c))) {
      val = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    } else {
      return false;
    }
    for (int b = width - 1; b >= 0; --b, ++nbits) {
      if ((val >> b) & 1) out[nbits / 8] |= static_cast<std::uint8_t>(0x80 >> (nbits % 8));
    }
  }
  return true;
}

// ---- reserved JSON keys ----
// They begin with '<', which no ASN.1 name does, and carry what the binary form keeps but
// component names cannot say (see Text.h).
// The largest extension index (of an item, alternative or addition) or bitmap length read
// from JSON, as the decoder bounds them: a larger one would only make the encoder allocate.
constexpr std::uint32_t kMaxExtensionIndex = 0xFFFF;
constexpr const char* kValueKey = "<value>";
constexpr const char* kTrailingKey = "<trailing>";
constexpr const char* kBitmapKey = "<extension bitmap>";
constexpr const char* kAdditionWord = "addition";
constexpr const char* kAlternativeWord = "alternative";
constexpr const char* kGroupWord = "group";

std::string indexedKey(const char* word, std::uint64_t n) { return "<" + std::string(word) + " " + std::to_string(n) + ">"; }

// True with `n` for a key "<word N>" (N decimal, at most 9 digits).
bool parseIndexedKey(const std::string& key, const char* word, std::uint32_t& n) {
  const std::string head = "<" + std::string(word) + " ";
  if (key.size() <= head.size() + 1 || key.compare(0, head.size(), head) != 0 || key.back() != '>') return false;
  const std::string digits = key.substr(head.size(), key.size() - head.size() - 1);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  n = static_cast<std::uint32_t>(std::stoul(digits));
  return true;
}

bool isObjectKind(const Value& v) { return v.kind() == Kind::Sequence || v.kind() == Kind::Choice; }

// A value at the root of a complete encoding (a PDU, a contained value, an extension
// addition) that is written as {"<value>": ..., "<trailing>": ...}: one that is no object
// and carries trailing bits, or an octet string or open type whose contained value is
// written so (wrapped once more, so that a reader takes off one wrapper per root).
bool wrappedRoot(const Value& v) {
  if (isObjectKind(v)) return false;
  if (v.trailingBits > 0) return true;
  return (v.kind() == Kind::OctetString || v.kind() == Kind::OpenType) && !v.kids.empty() && wrappedRoot(v.kids[0]);
}

// True when the extension bitmap length seen on decode changes the encoding: the encoder
// would otherwise write the bitmap of every addition this build knows, or, with no addition
// present, no extension bit at all.
bool bitmapMatters(const Value& v) {
  const TypeDesc& d = v.desc();
  std::uint32_t last = 0;
  bool any = false;
  for (const Value& k : v.kids) {
    if (k.slot >= d.root) {
      any = true;
      last = std::max(last, k.slot - d.root + 1);
    }
  }
  for (const auto& u : v.unknown) {
    any = true;
    last = std::max(last, u.first + 1);
  }
  const std::uint32_t known = static_cast<std::uint32_t>(d.total - d.root);
  if (v.extBits == 0) return false;
  // an extension bit over absent additions only is kept by its bitmap length alone
  return !any || std::max(last, v.extBits) != std::max(last, known);
}

std::string jsonString(const std::string& in) {
  std::string s = "\"";
  for (unsigned char c : in) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

std::string scalarText(const Value& v) {
  switch (v.kind()) {
    case Kind::Integer: return std::to_string(v.num);
    case Kind::Enumerated: {
      const char* n = v.enumName();
      return *n ? std::string(n) : "unknown(" + std::to_string(v.num) + ")";
    }
    case Kind::Boolean: return v.num ? "true" : "false";
    case Kind::Null: return "NULL";
    case Kind::BitString: return bitText(v);
    case Kind::CharString: return v.text();
    default: return toHex(v.data);
  }
}

// Calls f(name, child) for the present components of a SEQUENCE, groups flattened.
template <class F>
void forComponents(const Value& v, F f) {
  const TypeDesc& d = v.desc();
  for (const Value& k : v.kids) {
    const Field& fd = v.mod->field(d, k.slot);
    if (fd.flags & kGroup) {
      const TypeDesc& g = v.mod->type(fd.type);
      for (const Value& m : k.kids) f(v.mod->field(g, m.slot).name, m);
    } else {
      f(fd.name, k);
    }
  }
}

void lines(const Value& v, const std::string& path, std::string& out);

// A value and, when its encoding carried bits after it, those bits.
void linesWithTrailing(const Value& v, const std::string& path, std::string& out) {
  lines(v, path, out);
  if (v.trailingBits > 0) {
    out += (path.empty() ? std::string("") : path + ".") + "<trailing " + std::to_string(v.trailingBits) +
           " bits>: " + toHex(v.trailing) + "\n";
  }
}

void lines(const Value& v, const std::string& path, std::string& out) {
  auto join = [&](const std::string& n) { return path.empty() ? n : path + "." + n; };
  switch (v.kind()) {
    case Kind::Sequence:
      if (v.kids.empty() && v.unknown.empty()) out += (path.empty() ? "<top>" : path) + ": {}\n";
      forComponents(v, [&](const char* name, const Value& k) { lines(k, join(name), out); });
      for (const auto& u : v.unknown) {
        out += join("<unknown addition " + std::to_string(u.first) + ">") + ": " + toHex(u.second) + "\n";
      }
      return;
    case Kind::Choice:
      if (v.kids.empty()) {
        out += join("<unknown alternative " + std::to_string(v.num) + ">") + ": " + toHex(v.data) + "\n";
      } else {
        lines(v.kids[0], join(v.choiceName()), out);
      }
      return;
    case Kind::SequenceOf:
      if (v.kids.empty()) out += path + ": []\n";
      for (std::size_t i = 0; i < v.kids.size(); ++i) lines(v.kids[i], path + "[" + std::to_string(i) + "]", out);
      return;
    case Kind::OctetString:
    case Kind::OpenType:
      out += path + ": " + toHex(v.data) + "\n";
      if (!v.kids.empty()) linesWithTrailing(v.kids[0], path + "(" + v.kids[0].typeName() + ")", out);
      return;
    default:
      out += (path.empty() ? "<top>" : path) + ": " + scalarText(v) + "\n";
  }
}

// Writes one JSON object key by key: "{}" when empty, else one key per line when indenting.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int indent, int level) : out_(out), indent_(indent), level_(level) {}
  // Starts the member `name`; the caller writes its value next.
  void key(const std::string& name) {
    out_ += first_ ? '{' : ',';
    first_ = false;
    newline(level_ + 1);
    out_ += jsonString(name) + (indent_ ? ": " : ":");
  }
  void close() {
    if (first_) {
      out_ += "{}";
      return;
    }
    newline(level_);
    out_ += '}';
  }

 private:
  void newline(int lv) {
    if (indent_ == 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_ * lv), ' ');
  }
  std::string& out_;
  int indent_;
  int level_;
  bool first_ = true;
};

void json(const Value& v, int indent, int level, std::string& out);

// A value at the root of a complete encoding, with its trailing bits.
void jsonRoot(const Value& v, int indent, int level, std::string& out) {
  if (!wrappedRoot(v)) {
    json(v, indent, level, out);
    return;
  }
  ObjectWriter o(out, indent, level);
  o.key(kValueKey);
  json(v, indent, level + 1, out);
  if (v.trailingBits > 0) {
    o.key(kTrailingKey);
    out += jsonString(bitLiteral(v.trailing, v.trailingBits));
  }
  o.close();
}

void sequenceJson(const Value& v, int indent, int level, std::string& out) {
  const TypeDesc& d = v.desc();
  ObjectWriter o(out, indent, level);
  for (const Value& k : v.kids) {
    const Field& fd = v.mod->field(d, k.slot);
    if (!(fd.flags & kGroup)) {
      o.key(fd.name);
      if (k.slot >= d.root) {
        jsonRoot(k, indent, level + 1, out);
      } else {
        json(k, indent, level + 1, out);
      }
    } else if (k.kids.empty() || k.trailingBits > 0) {  // members alone would not say it
      o.key(indexedKey(kGroupWord, k.slot));
      json(k, indent, level + 1, out);
    } else {
      const TypeDesc& g = v.mod->type(fd.type);
      for (const Value& m : k.kids) {
        o.key(v.mod->field(g, m.slot).name);
        json(m, indent, level + 1, out);
      }
    }
  }
  for (const auto& u : v.unknown) {
    o.key(indexedKey(kAdditionWord, u.first));
    out += jsonString(toHex(u.second));
  }
  if (bitmapMatters(v)) {
    o.key(kBitmapKey);
    out += std::to_string(v.extBits);
  }
  if (v.trailingBits > 0) {
    o.key(kTrailingKey);
    out += jsonString(bitLiteral(v.trailing, v.trailingBits));
  }
  o.close();
}

void choiceJson(const Value& v, int indent, int level, std::string& out) {
  ObjectWriter o(out, indent, level);
  if (v.kids.empty()) {
    o.key(indexedKey(kAlternativeWord, static_cast<std::uint64_t>(v.num)));
    out += jsonString(toHex(v.data));
  } else {
    o.key(v.choiceName());
    if (v.num >= v.desc().root) {
      jsonRoot(v.kids[0], indent, level + 1, out);
    } else {
      json(v.kids[0], indent, level + 1, out);
    }
  }
  if (v.trailingBits > 0) {
    o.key(kTrailingKey);
    out += jsonString(bitLiteral(v.trailing, v.trailingBits));
  }
  o.close();
}

void json(const Value& v, int indent, int level, std::string& out) {
  switch (v.kind()) {
    case Kind::Sequence: sequenceJson(v, indent, level, out); return;
    case Kind::Choice: choiceJson(v, indent, level, out); return;
    case Kind::SequenceOf:
      out += '[';
      for (std::size_t i = 0; i < v.kids.size(); ++i) {
        if (i) out += ',';
        if (indent) out += "\n" + std::string(static_cast<std::size_t>(indent * (level + 1)), ' ');
        json(v.kids[i], indent, level + 1, out);
      }
      if (!v.kids.empty() && indent) out += "\n" + std::string(static_cast<std::size_t>(indent * level), ' ');
      out += ']';
      return;
    case Kind::OctetString:
    case Kind::OpenType:
      if (!v.kids.empty()) {
        jsonRoot(v.kids[0], indent, level, out);
      } else {
        out += jsonString(toHex(v.data));
      }
      return;
    case Kind::Enumerated:  // a value of a later release: its index
      out += *v.enumName() ? jsonString(v.enumName()) : std::to_string(v.num);
      return;
    case Kind::Integer: out += std::to_string(v.num); return;
    case Kind::Boolean: out += v.num ? "true" : "false"; return;
    case Kind::Null: out += "null"; return;
    default: out += jsonString(scalarText(v)); return;
  }
}

// ---- a small JSON reader -----------------------------------------------------------------
struct Json {
  enum Type { Null, Bool, Num, Str, Arr, Obj } t = Null;
  bool b = false;
  std::int64_t n = 0;
  std::string s;
  std::vector<Json> arr;
  std::vector<std::pair<std::string, Json>> obj;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  bool parse(Json& j, std::string& err) {
    if (!value(j, 0)) {
      err = "JSON: " + err_ + " at offset " + std::to_string(i_);
      return false;
    }
    ws();
    if (i_ != s_.size()) {
      err = "JSON: trailing text at offset " + std::to_string(i_);
      return false;
    }
    return true;
  }

 private:
  void ws() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool fail(const char* what) {
    err_ = what;
    return false;
  }
  bool lit(const char* word) {
    std::string_view w(word);
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool str(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return fail("string expected");
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) return fail("bad escape");
        char e = s_[i_++];
        if (e == 'u') {
          if (i_ + 4 > s_.size()) return fail("bad escape");
          out += static_cast<char>(std::strtol(std::string(s_.substr(i_, 4)).c_str(), nullptr, 16));
          i_ += 4;
        } else {
          out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      } else {
        out += c;
      }
    }
    if (i_ >= s_.size()) return fail("unterminated string");
    ++i_;
    return true;
  }
  bool value(Json& j, int depth) {
    if (depth > 200) return fail("nested too deeply");
    ws();
    if (i_ >= s_.size()) return fail("value expected");
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      j.t = Json::Obj;
      ws();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      for (;;) {
        ws();
        std::string key;
        if (!str(key)) return false;
        ws();
        if (i_ >= s_.size() || s_[i_] != ':') return fail("':' expected");
        ++i_;
        j.obj.emplace_back(std::move(key), Json());
        if (!value(j.obj.back().second, depth + 1)) return false;
        ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return true;
        }
        return fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      ++i_;
      j.t = Json::Arr;
      ws();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      for (;;) {
        j.arr.emplace_back();
        if (!value(j.arr.back(), depth + 1)) return false;
        ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return true;
        }
        return fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      j.t = Json::Str;
      return str(j.s);
    }
    if (lit("true")) {
      j.t = Json::Bool;
      j.b = true;
      return true;
    }
    if (lit("false")) {
      j.t = Json::Bool;
      return true;
    }
    if (lit("null")) return true;
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t start = i_;
      ++i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      j.t = Json::Num;
      j.n = std::strtoll(std::string(s_.substr(start, i_ - start)).c_str(), nullptr, 10);
      return true;
    }
    return fail("unexpected character");
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string err_;
};

class Builder {
 public:
  explicit Builder(std::string& err) : err_(err) {}

  // A value at the root of a complete encoding: takes off its "<value>" wrapper, if any.
  bool fillRoot(Value& v, const Json& j, const Value* parent, const std::string& path) {
    const Json* inner = j.t == Json::Obj && !isObjectKind(v) ? member(j, kValueKey) : nullptr;
    if (inner == nullptr) return fill(v, j, parent, path);
    for (const auto& kv : j.obj) {
      if (kv.first == kTrailingKey) {
        if (!trailing(v, kv.second, path)) return false;
      } else if (kv.first != kValueKey) {
        return fail(path, "unexpected '" + kv.first + "' beside " + kValueKey);
      }
    }
    return fill(v, *inner, parent, path);
  }

  bool fill(Value& v, const Json& j, const Value* parent, const std::string& path) {
    const TypeDesc& d = v.desc();
    switch (d.kind) {
      case Kind::Integer:
        if (j.t != Json::Num) return fail(path, "number expected");
        v.setInt(j.n);
        return true;
      case Kind::Boolean:
        if (j.t != Json::Bool) return fail(path, "true or false expected");
        v.setBool(j.b);
        return true;
      case Kind::Null: return true;
      case Kind::Enumerated:
        if (j.t == Json::Num) {
          if (j.n < 0 || j.n > static_cast<std::int64_t>(d.root) + kMaxExtensionIndex) {
            return fail(path, "item index out of range");
          }
          v.setEnumIndex(static_cast<std::uint32_t>(j.n));
          return true;
        }
        if (j.t != Json::Str) return fail(path, "item name expected");
        v.setEnum(j.s);
        return v.mistake.empty() || fail(path, v.mistake);
      case Kind::BitString: return bits(v, j, path);
      case Kind::CharString:
        if (j.t != Json::Str) return fail(path, "string expected");
        v.setText(j.s);
        return true;
      case Kind::OctetString:
      case Kind::ObjectId:
        if (j.t == Json::Str) return hex(v, j.s, path);
        if (d.kind == Kind::OctetString && d.inner != kNoType) return fillRoot(v.contained(), j, nullptr, path);
        return fail(path, "hex string expected");
      case Kind::OpenType: {
        std::uint32_t t = openTypeOf(v, parent);
        if (t == kNoType && j.t == Json::Str) return hex(v, j.s, path);
        if (t == kNoType) return fail(path, "open type whose type is not known: give hex");
        v.kids.emplace_back(*v.mod, t);
        return fillRoot(v.kids[0], j, nullptr, path);
      }
      case Kind::Sequence: return sequence(v, j, path);
      case Kind::Choice: return choice(v, j, path);
      case Kind::SequenceOf: {
        if (j.t != Json::Arr) return fail(path, "array expected");
        for (std::size_t i = 0; i < j.arr.size(); ++i) {
          if (!fill(v.append(), j.arr[i], &v, path + "[" + std::to_string(i) + "]")) return false;
        }
        return true;
      }
    }
    return fail(path, "unsupported type");
  }

 private:
  bool fail(const std::string& path, const std::string& what) {
    err_ = (path.empty() ? std::string("<top>") : path) + ": " + what;
    return false;
  }

  static const Json* member(const Json& j, const char* key) {
    for (const auto& kv : j.obj)
      if (kv.first == key) return &kv.second;
    return nullptr;
  }

  bool sequence(Value& v, const Json& j, const std::string& path) {
    const TypeDesc& d = v.desc();
    if (j.t != Json::Obj) return fail(path, "object expected");
    for (const auto& kv : j.obj) {
      const std::string where = path + "." + kv.first;
      if (!kv.first.empty() && kv.first[0] == '<') {
        if (!sequenceExtra(v, kv.first, kv.second, where)) return false;
        continue;
      }
      std::uint32_t index = 0, member = 0;
      if (!lookupComponent(*v.mod, d, kv.first, &index, &member)) {
        return fail(path, "no component '" + kv.first + "'");
      }
      Value& c = v[kv.first];
      const bool root = member == kNoType && index >= d.root;  // an addition: a complete encoding
      if (!(root ? fillRoot(c, kv.second, &v, where) : fill(c, kv.second, &v, where))) return false;
    }
    return true;
  }

  // The reserved keys of a SEQUENCE: trailing bits, unknown additions, the bitmap length and
  // groups given whole.
  bool sequenceExtra(Value& v, const std::string& key, const Json& j, const std::string& path) {
    const TypeDesc& d = v.desc();
    const std::uint32_t known = static_cast<std::uint32_t>(d.total - d.root);
    std::uint32_t n = 0;
    if (key == kTrailingKey) return trailing(v, j, path);
    if (key == kBitmapKey) {
      if (!(d.flags & kExtensible) || j.t != Json::Num || j.n < 1 || j.n > kMaxExtensionIndex) {
        return fail(path, "bitmap length of an extensible type expected");
      }
      v.extBits = static_cast<std::uint32_t>(j.n);
      return true;
    }
    if (parseIndexedKey(key, kAdditionWord, n)) {
      if (!(d.flags & kExtensible) || n < known || n >= kMaxExtensionIndex) {
        return fail(path, "no unknown addition here: name it");
      }
      for (const auto& u : v.unknown)
        if (u.first == n) return fail(path, "addition given twice");
      if (j.t != Json::Str) return fail(path, "hex string expected");
      std::vector<std::uint8_t> b;
      if (!parseHex(j.s, b)) return fail(path, "bad hex string");
      v.unknown.emplace_back(n, std::move(b));
      return true;
    }
    if (parseIndexedKey(key, kGroupWord, n)) {
      if (n >= d.total || !(v.mod->field(d, n).flags & kGroup)) return fail(path, "no group here");
      auto at = std::lower_bound(v.kids.begin(), v.kids.end(), n, [](const Value& k, std::uint32_t s) { return k.slot < s; });
      if (at == v.kids.end() || at->slot != n) {
        at = v.kids.insert(at, Value(*v.mod, v.mod->field(d, n).type));
        at->slot = n;
      }
      return fill(*at, j, &v, path);
    }
    return fail(path, "unknown key");
  }

  bool choice(Value& v, const Json& j, const std::string& path) {
    const TypeDesc& d = v.desc();
    if (j.t != Json::Obj) return fail(path, "object with one alternative expected");
    int alternatives = 0;
    for (const auto& kv : j.obj) {
      const std::string where = path + "." + kv.first;
      std::uint32_t n = 0;
      if (kv.first == kTrailingKey) {
        if (!trailing(v, kv.second, where)) return false;
        continue;
      }
      if (++alternatives > 1) return fail(path, "object with one alternative expected");
      if (parseIndexedKey(kv.first, kAlternativeWord, n)) {
        if (!(d.flags & kExtensible) || n < d.total || n > d.root + kMaxExtensionIndex) {
          return fail(where, "no unknown alternative here: name it");
        }
        if (kv.second.t != Json::Str) return fail(where, "hex string expected");
        std::vector<std::uint8_t> raw;
        if (!parseHex(kv.second.s, raw)) return fail(where, "bad hex string");
        v.data = raw;
        v.kids.clear();
        v.num = n;
        continue;
      }
      std::uint32_t index = 0, member = 0;
      if (!lookupComponent(*v.mod, d, kv.first, &index, &member)) {
        return fail(path, "no alternative '" + kv.first + "'");
      }
      Value& c = v[kv.first];
      if (!(index >= d.root ? fillRoot(c, kv.second, &v, where) : fill(c, kv.second, &v, where))) return false;
    }
    if (alternatives != 1) return fail(path, "object with one alternative expected");
    return true;
  }

  bool trailing(Value& v, const Json& j, const std::string& path) {
    std::vector<std::uint8_t> bits;
    if (j.t != Json::Str || !parseBitLiteral(j.s, bits, v.trailingBits) || v.trailingBits == 0) {
      return fail(path, "trailing bits expected as '0101'B or 'A5'H");
    }
    v.trailing = bits;
    return true;
  }

  bool hex(Value& v, const std::string& s, const std::string& path) {
    std::vector<std::uint8_t> b;
    if (!parseHex(s, b)) return fail(path, "bad hex string");
    v.setBytes(b);
    return true;
  }

  bool bits(Value& v, const Json& j, const std::string& path) {
    std::vector<std::uint8_t> out;
    std::uint32_t n = 0;
    if (j.t != Json::Str || !parseBitLiteral(j.s, out, n)) {
      return fail(path, "bit string expected as '0101'B or 'A5'H");
    }
    v.setBitsFromBytes(out.data(), n);
    return true;
  }

  static std::uint32_t openTypeOf(const Value& v, const Value* parent) {
    const TypeDesc& d = v.desc();
    if (parent == nullptr || d.aux == nullptr) return kNoType;
    const Value* key = parent->find(d.aux);
    if (key == nullptr) return kNoType;
    for (std::uint32_t i = 0; i < d.total; ++i) {
      const OpenEntry& e = v.mod->entries[d.first + i];
      if (e.key == key->num) return e.type;
    }
    return kNoType;
  }

  std::string& err_;
};

}  // namespace

std::string toLines(const Value& value) {
  std::string out;
  if (value.valid()) linesWithTrailing(value, "", out);
  return out;
}

std::string toJson(const Value& value, int indent) {
  std::string out;
  if (value.valid()) jsonRoot(value, indent, 0, out);
  return out;
}

bool fromJson(const Module& module, std::uint32_t type, std::string_view text, Value& out, std::string& err) {
  err.clear();
  Json j;
  if (!JsonReader(text).parse(j, err)) return false;
  Value v(module, type);
  Builder b(err);
  if (!b.fillRoot(v, j, nullptr, module.types[type].name)) return false;
  out = std::move(v);
  return true;
}

}  // namespace asn1
