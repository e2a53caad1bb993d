#pragma once
// Hex texts of the simulator's line commands: "0a1b..." <-> bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace L2Phy {

// False (out cleared or partial) for an odd length or a character that is not a hex digit.
inline bool parseHex(const std::string& text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string byte = text.substr(i, 2);
    const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace L2Phy
