#include "platform/asn1/tests/TestValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <sstream>

#include "platform/asn1/Text.h"

namespace asn1test {

std::string readValueFile(const std::string& name) {
  const char* root = std::getenv("ENB_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/platform/asn1/tests/values/" + name;
  std::ifstream f(path);
  if (!f) return std::string();
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

asn1::Value loadValue(asn1::Pdu pdu, const std::string& name) {
  std::string text = readValueFile(name);
  EXPECT_FALSE(text.empty()) << "cannot read " << name;
  asn1::Value v;
  std::string err;
  const asn1::PduInfo& info = asn1::pduInfo(pdu);
  EXPECT_TRUE(asn1::fromJson(*info.module, asn1::pduType(pdu), text, v, err)) << name << ": " << err;
  return v;
}

std::vector<std::uint8_t> encodeFile(asn1::Pdu pdu, const std::string& name) {
  asn1::Value v = loadValue(pdu, name);
  std::vector<std::uint8_t> out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(pdu, v, out, err)) << name << ": " << err;
  return out;
}

namespace {

void fillMinimal(asn1::Value& v, int depth, const Overrides& overrides) {
  const asn1::TypeDesc& d = v.desc();
  const std::int64_t lb = (d.flags & asn1::kHasLb) ? d.lb : 0;
  switch (d.kind) {
    case asn1::Kind::Integer: v.setInt(lb); return;
    case asn1::Kind::Enumerated: v.setEnumIndex(0); return;
    case asn1::Kind::Boolean: v.setBool(false); return;
    case asn1::Kind::Null: return;
    case asn1::Kind::BitString: v.setBits(std::uint64_t{0}, static_cast<std::uint32_t>(lb)); return;
    case asn1::Kind::OctetString:
      if (d.inner != asn1::kNoType && depth < 40) {
        fillMinimal(v.contained(), depth + 1, overrides);
      } else {
        v.setBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(std::max<std::int64_t>(lb, 1)), 0));
      }
      return;
    case asn1::Kind::CharString: v.setText(std::string(static_cast<std::size_t>(std::max<std::int64_t>(lb, 1)), 'A')); return;
    case asn1::Kind::ObjectId: v.setBytes(std::vector<std::uint8_t>{0x2A}); return;
    case asn1::Kind::Sequence:
      for (std::uint32_t i = 0; i < d.root; ++i) {
        const asn1::Field& f = v.mod->field(d, i);
        if (f.flags & asn1::kOptional) continue;
        auto o = overrides.find(f.name);
        if (o != overrides.end()) {
          o->second(v[f.name]);
        } else {
          fillMinimal(v[f.name], depth + 1, overrides);
        }
      }
      return;
    case asn1::Kind::Choice: {
      const char* name = v.mod->field(d, 0).name;
      auto o = overrides.find(name);
      if (o != overrides.end()) {
        o->second(v[name]);
      } else {
        fillMinimal(v[name], depth + 1, overrides);
      }
      return;
    }
    case asn1::Kind::SequenceOf:
      for (std::int64_t i = 0; i < std::max<std::int64_t>(lb, 1); ++i) fillMinimal(v.append(), depth + 1, overrides);
      return;
    case asn1::Kind::OpenType: v.setBytes(std::vector<std::uint8_t>{0}); return;
  }
}

}  // namespace

asn1::Value minimalValue(const asn1::Module& module, std::uint32_t type, const Overrides& overrides) {
  asn1::Value v(module, type);
  fillMinimal(v, 0, overrides);
  return v;
}

}  // namespace asn1test
