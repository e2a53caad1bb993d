#include "platform/asn1/Text.h"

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

std::string bitText(const Value& v) {
  std::string s = "'";
  if (v.bitLen > 64 && v.bitLen % 4 == 0) {
    std::string hex = toHex(v.data);
    s += hex.substr(0, v.bitLen / 4) + "'H";
    return s;
  }
  for (std::uint32_t i = 0; i < v.bitLen; ++i) s += ((v.data[i / 8] >> (7 - i % 8)) & 1u) ? '1' : '0';
  return s + "'B";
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

void json(const Value& v, int indent, int level, std::string& out) {
  auto nl = [&](int lv) {
    if (indent == 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * lv), ' ');
  };
  switch (v.kind()) {
    case Kind::Sequence: {
      out += '{';
      bool first = true;
      forComponents(v, [&](const char* name, const Value& k) {
        if (!first) out += ',';
        first = false;
        nl(level + 1);
        out += jsonString(name) + (indent ? ": " : ":");
        json(k, indent, level + 1, out);
      });
      if (!first) nl(level);
      out += '}';
      return;
    }
    case Kind::Choice:
      if (v.kids.empty()) {
        out += jsonString(toHex(v.data));
        return;
      }
      out += '{';
      nl(level + 1);
      out += jsonString(v.choiceName()) + (indent ? ": " : ":");
      json(v.kids[0], indent, level + 1, out);
      nl(level);
      out += '}';
      return;
    case Kind::SequenceOf:
      out += '[';
      for (std::size_t i = 0; i < v.kids.size(); ++i) {
        if (i) out += ',';
        nl(level + 1);
        json(v.kids[i], indent, level + 1, out);
      }
      if (!v.kids.empty()) nl(level);
      out += ']';
      return;
    case Kind::OctetString:
    case Kind::OpenType:
      if (!v.kids.empty()) {
        json(v.kids[0], indent, level, out);
      } else {
        out += jsonString(toHex(v.data));
      }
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
        if (d.kind == Kind::OctetString && d.inner != kNoType) return fill(v.contained(), j, nullptr, path);
        return fail(path, "hex string expected");
      case Kind::OpenType: {
        std::uint32_t t = openTypeOf(v, parent);
        if (t == kNoType && j.t == Json::Str) return hex(v, j.s, path);
        if (t == kNoType) return fail(path, "open type whose type is not known: give hex");
        v.kids.emplace_back(*v.mod, t);
        return fill(v.kids[0], j, nullptr, path);
      }
      case Kind::Sequence: {
        if (j.t != Json::Obj) return fail(path, "object expected");
        for (const auto& kv : j.obj) {
          std::uint32_t index = 0, member = 0;
          if (!lookupComponent(*v.mod, d, kv.first, &index, &member)) {
            return fail(path, "no component '" + kv.first + "'");
          }
          if (!fill(v[kv.first], kv.second, &v, path + "." + kv.first)) return false;
        }
        return true;
      }
      case Kind::Choice: {
        if (j.t != Json::Obj || j.obj.size() != 1) return fail(path, "object with one alternative expected");
        const auto& kv = j.obj[0];
        std::uint32_t index = 0, member = 0;
        if (!lookupComponent(*v.mod, d, kv.first, &index, &member)) {
          return fail(path, "no alternative '" + kv.first + "'");
        }
        return fill(v[kv.first], kv.second, &v, path + "." + kv.first);
      }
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

  bool hex(Value& v, const std::string& s, const std::string& path) {
    std::vector<std::uint8_t> b;
    if (!parseHex(s, b)) return fail(path, "bad hex string");
    v.setBytes(b);
    return true;
  }

  bool bits(Value& v, const Json& j, const std::string& path) {
    if (j.t != Json::Str || j.s.size() < 3 || j.s.front() != '\'' || j.s[j.s.size() - 2] != '\'') {
      return fail(path, "bit string expected as '0101'B or 'A5'H");
    }
    std::string body = j.s.substr(1, j.s.size() - 3);
    char form = j.s.back();
    std::vector<std::uint8_t> out((body.size() * (form == 'H' ? 4 : 1) + 7) / 8, 0);
    std::uint32_t n = 0;
    for (char c : body) {
      int width = form == 'H' ? 4 : 1;
      int val;
      if (form == 'B' && (c == '0' || c == '1')) {
        val = c - '0';
      } else if (form == 'H' && std::isxdigit(static_cast<unsigned char>(c))) {
        val = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
      } else {
        return fail(path, "bad bit string digit");
      }
      for (int b = width - 1; b >= 0; --b, ++n) {
        if ((val >> b) & 1) out[n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
      }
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
  if (value.valid()) json(value, indent, 0, out);
  return out;
}

bool fromJson(const Module& module, std::uint32_t type, std::string_view text, Value& out, std::string& err) {
  err.clear();
  Json j;
  if (!JsonReader(text).parse(j, err)) return false;
  Value v(module, type);
  Builder b(err);
  if (!b.fill(v, j, nullptr, module.types[type].name)) return false;
  out = std::move(v);
  return true;
}

}  // namespace asn1
