// asn1tool: decode, print and encode the air-interface and S1AP PDUs with the system's own
// PER codec. For tests and for people debugging the air interface.
//
//   asn1tool list
//   asn1tool decode <PDU> <hex> [--json]   prints the value, then "hex: <re-encoding>"
//   asn1tool encode <PDU> <json|@file|->    prints the encoding as hex
//   asn1tool minimal <PDU>                   the smallest valid value: JSON, then "hex: ..."
//   asn1tool random <PDU> <count> [seed]     random valid values, one encoding per line
//
// <PDU> is an ASN.1 type name (DL-DCCH-Message) or its C spelling (DL_DCCH_Message); any
// other type of the definitions is named with its module, e.g. rrc:MeasConfig or
// s1ap:Cause (unaligned PER for rrc:, aligned for s1ap:).
// Exit status 0 on success, 1 on a codec error (text on stderr), 2 on a usage error.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Samples.h"
#include "platform/asn1/Text.h"
#include "platform/configfile/ConfigFile.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: asn1tool list\n"
               "       asn1tool decode <PDU|rrc:Type|s1ap:Type> <hex|@file|-> [--json]\n"
               "       asn1tool encode <PDU|rrc:Type|s1ap:Type> <json|@file|->\n"
               "       asn1tool minimal <PDU|rrc:Type|s1ap:Type>\n"
               "       asn1tool random <PDU|rrc:Type|s1ap:Type> <count> [seed]\n");
  return 2;
}

// An @file names anything (a FIFO, /dev/zero): only a regular file up to this size is read.
constexpr std::size_t kMaxInputFileBytes = 4 * 1024 * 1024;

// The text of an argument: itself, standard input for "-", or the file named after '@'.
// False with a line on stderr when the file cannot be read.
bool readArgument(const std::string& arg, std::string& text) {
  if (arg == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  if (!arg.empty() && arg[0] == '@') {
    std::string error;
    if (GBL::readConfigFile(arg.substr(1), kMaxInputFileBytes, text, error)) return true;
    std::fprintf(stderr, "asn1tool: cannot read %s: %s\n", arg.substr(1).c_str(), error.c_str());
    return false;
  }
  text = arg;
  return true;
}

// What the tool works on: a type of a module and the PER variant to use.
struct Target {
  const asn1::Module* module;
  std::uint32_t type;
  asn1::Variant variant;
};

bool findTarget(const std::string& name, Target& t) {
  if (const asn1::PduInfo* info = asn1::findPdu(name)) {
    t = {info->module, asn1::pduType(info->pdu), info->variant};
    return true;
  }
  std::size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  std::string moduleName = name.substr(0, colon);
  if (moduleName == "rrc") {
    t = {&asn1::kRrcModule, 0, asn1::Variant::Unaligned};
  } else if (moduleName == "s1ap") {
    t = {&asn1::kS1apModule, 0, asn1::Variant::Aligned};
  } else {
    return false;
  }
  t.type = asn1::findType(*t.module, name.substr(colon + 1));
  return t.type != asn1::kNoType;
}

int decodeCommand(const Target& target, const std::string& hexArg, bool json) {
  std::string hexText;
  std::vector<std::uint8_t> bytes;
  if (!readArgument(hexArg, hexText)) return 2;
  if (!asn1::parseHex(hexText, bytes)) {
    std::fprintf(stderr, "asn1tool: bad hex input\n");
    return 2;
  }
  asn1::Value v;
  std::string err;
  if (!asn1::decode(*target.module, target.type, target.variant, bytes.data(), bytes.size(), v, err)) {
    std::fprintf(stderr, "decode failed: %s\n", err.c_str());
    return 1;
  }
  std::fputs(json ? (asn1::toJson(v) + "\n").c_str() : asn1::toLines(v).c_str(), stdout);
  std::vector<std::uint8_t> again;
  if (!asn1::encode(v, target.variant, again, err)) {
    std::fprintf(stderr, "re-encode failed: %s\n", err.c_str());
    return 1;
  }
  std::printf("hex: %s\n", asn1::toHex(again).c_str());
  return 0;
}

int encodeCommand(const Target& target, const std::string& arg) {
  std::string text;
  if (!readArgument(arg, text)) return 2;
  asn1::Value v;
  std::string err;
  if (!asn1::fromJson(*target.module, target.type, text, v, err)) {
    std::fprintf(stderr, "bad value: %s\n", err.c_str());
    return 1;
  }
  std::vector<std::uint8_t> out;
  if (!asn1::encode(v, target.variant, out, err)) {
    std::fprintf(stderr, "encode failed: %s\n", err.c_str());
    return 1;
  }
  std::printf("%s\n", asn1::toHex(out).c_str());
  return 0;
}

// The smallest valid value of the type, as JSON and encoded.
int minimalCommand(const Target& target) {
  asn1::Value v = asn1::minimalValue(*target.module, target.type);
  std::vector<std::uint8_t> out;
  std::string err;
  if (!asn1::encode(v, target.variant, out, err)) {
    std::fprintf(stderr, "encode failed: %s\n", err.c_str());
    return 1;
  }
  std::printf("%s\nhex: %s\n", asn1::toJson(v).c_str(), asn1::toHex(out).c_str());
  return 0;
}

// `count` random valid values of the type, one encoding per line (fixed seed: repeatable).
int randomCommand(const Target& target, const char* countText, const char* seedText) {
  char* end = nullptr;
  unsigned long count = std::strtoul(countText, &end, 10);
  if (end == countText || *end != 0 || count > 1000000) return usage();
  std::mt19937 rng(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1u);
  for (unsigned long i = 0; i < count; ++i) {
    asn1::Value v = asn1::randomValue(*target.module, target.type, rng);
    std::vector<std::uint8_t> out;
    std::string err;
    if (!asn1::encode(v, target.variant, out, err)) {
      std::fprintf(stderr, "encode failed: %s\n", err.c_str());
      return 1;
    }
    std::printf("%s\n", asn1::toHex(out).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "list") {
    for (std::size_t i = 0; i < asn1::kPduCount; ++i) {
      const asn1::PduInfo& p = asn1::pduInfo(static_cast<asn1::Pdu>(i));
      std::printf("%s\n", p.name);
    }
    return 0;
  }
  if (argc < 3) return usage();
  Target target{};
  if (!findTarget(argv[2], target)) {
    std::fprintf(stderr, "asn1tool: unknown type '%s' (see: asn1tool list)\n", argv[2]);
    return 2;
  }
  if (cmd == "minimal") return minimalCommand(target);
  if (argc < 4) return usage();
  if (cmd == "decode") return decodeCommand(target, argv[3], argc > 4 && std::string(argv[4]) == "--json");
  if (cmd == "encode") return encodeCommand(target, argv[3]);
  if (cmd == "random") return randomCommand(target, argv[3], argc > 4 ? argv[4] : nullptr);
  return usage();
}
