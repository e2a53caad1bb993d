/*
 * Turns the files under the values folder into values, bytes and golden records for the codec
 * tests. The steps build on each other: a name becomes a path, the path text, the text a value
 * parsed against the PDU's type, and the value its encoding. Problems are recorded as non-fatal
 * gtest failures, so a caller still gets a result back, which may be empty or partly filled.
 */
#include "platform/asn1/tests/TestValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/asn1/Text.h"

namespace asn1test {

std::string valueFilePath(const std::string& name) {
  const char* root = std::getenv("ENB_SOURCE_DIR");
  // An empty ENB_SOURCE_DIR counts as unset and falls through to the compiled-in folder.
  if (root != nullptr && *root != '\0') return std::string(root) + "/platform/asn1/tests/values/" + name;
  return std::string(ENB_VALUES_DIR) + "/" + name;
}

std::string readValueFile(const std::string& name) {
  std::ifstream f(valueFilePath(name));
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

std::vector<Golden> goldens() {
  std::vector<Golden> out;
  std::istringstream lines(readValueFile("golden.txt"));
  std::string pdu, file, hex;
  while (lines >> pdu >> file >> hex) {
    const asn1::PduInfo* info = asn1::findPdu(pdu);
    EXPECT_NE(info, nullptr) << pdu;
    std::vector<std::uint8_t> b;
    EXPECT_TRUE(asn1::parseHex(hex, b)) << hex;
    if (info) out.push_back({info->pdu, file, b});
  }
  // An unreadable file reads as empty text and would otherwise give an empty list that passes
  // without testing anything.
  EXPECT_GE(out.size(), 30u);
  return out;
}

}  // namespace asn1test
