#pragma once
// Example PDU values of the codec tests: JSON files in platform/asn1/tests/values, each
// checked once by hand against tshark's dissectors and then kept as data.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Samples.h"

namespace asn1test {

// Where values/<name> is read from: under $ENB_SOURCE_DIR when it is set, else in the source tree
// the build was made from.
std::string valueFilePath(const std::string& name);

// Contents of platform/asn1/tests/values/<name>; "" when it cannot be read.
std::string readValueFile(const std::string& name);

// The value of `pdu` described by values/<name>; fails the calling test on an error.
asn1::Value loadValue(asn1::Pdu pdu, const std::string& name);

// Encoding of values/<name> as `pdu`; empty (and a test failure) on error.
std::vector<std::uint8_t> encodeFile(asn1::Pdu pdu, const std::string& name);

// One line of values/golden.txt: "<PDU> <json file> <hex>"; every one was checked with tshark.
struct Golden {
  asn1::Pdu pdu;
  std::string file;
  std::vector<std::uint8_t> bytes;
};
// All of values/golden.txt; fails the calling test on a bad line.
std::vector<Golden> goldens();

// Sample values (platform/asn1/Samples.h) under the names the tests use.
using asn1::minimalValue;
using asn1::Overrides;
using asn1::randomValue;

}  // namespace asn1test
