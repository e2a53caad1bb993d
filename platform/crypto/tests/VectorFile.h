#pragma once
// Reads the 3GPP security test sets kept in the source tree
// (platform/crypto/tests/data/lte-security-vectors.json, found from ENB_SOURCE_DIR, which every
// test gets; a copy of the published sets, see data/README.md) for the tests. The file is optional on a developer's machine (the tests skip
// with a message when it is absent) but required where ENB_REQUIRE_REFERENCE_DATA=1 (CI sets
// it): there a missing file fails the test, so that the sets are never skipped unnoticed.
//
// The reader understands the JSON this file uses (objects, arrays, strings without escapes
// other than \" and \\, integers, true, false, null) and keeps every value as text.

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace TestVectors {

// One test set: its scalar fields by name, as text.
using TestSet = std::map<std::string, std::string>;

// Path of the vector file: in the source tree, and nowhere else, so a clone anywhere finds it.
inline std::string vectorFilePath() {
  char const* root = std::getenv("ENB_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/platform/crypto/tests/data/lte-security-vectors.json";
}

// True where a missing vector file must fail the test instead of skipping it.
inline bool vectorFileRequired() {
  char const* required = std::getenv("ENB_REQUIRE_REFERENCE_DATA");
  return required != nullptr && std::string(required) == "1";
}

class Reader {
 public:
  explicit Reader(std::string text) : t_(std::move(text)) {}

  // Parses the top object: list name -> sets. Returns false on a syntax error.
  bool parse(std::map<std::string, std::vector<TestSet>>& lists) {
    skip();
    if (!eat('{')) return false;
    while (true) {
      skip();
      if (eat('}')) return true;
      std::string name;
      if (!str(name) || !colon()) return false;
      std::vector<TestSet> sets;
      if (!arrayOfSets(sets)) return false;
      lists[name] = std::move(sets);
      skip();
      eat(',');
    }
  }

 private:
  void skip() {
    while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
  }
  bool eat(char c) {
    skip();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool colon() { return eat(':'); }
  bool str(std::string& out) {
    if (!eat('"')) return false;
    out.clear();
    while (i_ < t_.size() && t_[i_] != '"') {
      if (t_[i_] == '\\' && i_ + 1 < t_.size()) ++i_;
      out += t_[i_++];
    }
    return eat('"');
  }
  // Any value as text; arrays become their elements joined by ','.
  bool value(std::string& out) {
    skip();
    if (i_ >= t_.size()) return false;
    if (t_[i_] == '"') return str(out);
    if (t_[i_] == '[') {
      ++i_;
      out.clear();
      while (!eat(']')) {
        std::string v;
        if (!value(v)) return false;
        out += (out.empty() ? "" : ",") + v;
        eat(',');
      }
      return true;
    }
    std::size_t start = i_;
    while (i_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i_])) || t_[i_] == '-')) ++i_;
    out = t_.substr(start, i_ - start);
    return !out.empty();
  }
  bool arrayOfSets(std::vector<TestSet>& sets) {
    if (!eat('[')) return false;
    while (!eat(']')) {
      if (!eat('{')) return false;
      TestSet set;
      while (!eat('}')) {
        std::string key, v;
        if (!str(key) || !colon() || !value(v)) return false;
        set[key] = v;
        eat(',');
      }
      sets.push_back(std::move(set));
      eat(',');
    }
    return true;
  }

  std::string t_;
  std::size_t i_ = 0;
};

// Loads every list of the file. Returns false when the file is missing or unreadable.
inline bool loadVectorFile(std::map<std::string, std::vector<TestSet>>& lists) {
  std::ifstream in(vectorFilePath());
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  return Reader(ss.str()).parse(lists);
}

// Loads the file for a test that reads it. When it cannot be loaded, records a failure
// where the file is required and returns false; the caller then skips (a skip after a
// recorded failure still fails the test):
//   if (!TestVectors::loadForTest(lists)) GTEST_SKIP() << TestVectors::missingText();
inline bool loadForTest(std::map<std::string, std::vector<TestSet>>& lists) {
  if (loadVectorFile(lists)) return true;
  if (vectorFileRequired()) ADD_FAILURE() << "vector file " << vectorFilePath() << " not loaded, and ENB_REQUIRE_REFERENCE_DATA=1";
  return false;
}

inline std::string missingText() { return "vector file " + vectorFilePath() + " not loaded; the built-in cases still run"; }

// Runs the calling test program again, only its tests that match `filter`, as on a
// machine without the reference data (a source folder with nothing beside it), with
// ENB_REQUIRE_REFERENCE_DATA=1 when `required`. Returns the exit status (-1 when it could
// not be run).
inline int runWithoutReferenceData(std::string const& filter, bool required) {
  std::string line = std::string("ENB_SOURCE_DIR=/proc/self/no-source-tree ENB_REQUIRE_REFERENCE_DATA=") +
                     (required ? "1" : "0") + " /proc/" + std::to_string(::getpid()) +
                     "/exe --gtest_filter='" + filter + "' > /dev/null 2>&1";
  int status = std::system(line.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Hex text to bytes ("" for odd or bad text).
inline std::vector<std::uint8_t> fromHex(std::string const& hex) {
  std::vector<std::uint8_t> out;
  if (hex.size() % 2) return out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string toHex(std::uint8_t const* p, std::size_t n) {
  static char const digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace TestVectors
