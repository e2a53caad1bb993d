// Path forms, list names and the tokenizer's handling of hostile key values.

#include <string>

#include <gtest/gtest.h>

#include "framework/distributeddata/DataDistribution.h"

namespace {

using namespace DistributedData;

// Feeds literal paths to the ddtools path functions and compares each answer with an exact
// expected string, without a server or state shared between tests. The table tests go through
// form, which fills the buffer with "untouched" before calling ddtools_filterPath and puts "FAIL:"
// before the buffer's content on a refusal. A refusal that had already written output therefore
// shows up as a different string, not just as a failure.
std::string form(const char* path, bool cutPredicates, bool cutPrefixes) {
  char out[kPathBufferSize] = "untouched";
  if (ddtools_filterPath(path, out, sizeof out, cutPredicates, cutPrefixes) != GBL::RESULT_SUCCESS)
    return std::string("FAIL:") + out;
  return out;
}

TEST(PathForms, FilteredAndSchemaForms) {
  struct Case {
    const char* path;
    const char* filtered;  // prefixes cut
    const char* schema;    // both cut
    // Keeps prefixes and predicates but is still normalised: "//a///b/" gives "/a/b" and [k = '1']
    // gives [k='1'].
    const char* raw;       // nothing cut
  } cases[] = {
      {"/a:b[c='1']/d", "/b[c='1']/d", "/b/d", "/a:b[c='1']/d"},
      {"//a///b/", "/a/b", "/a/b", "/a/b"},
      {"/x:enb/x:cell[id='1']/x:rf", "/enb/cell[id='1']/rf", "/enb/cell/rf", "/x:enb/x:cell[id='1']/x:rf"},
      {"/enb/cu-cell-list/cell[local-cell-id='1']/rf", "/enb/cu-cell-list/cell[local-cell-id='1']/rf",
       "/enb/cu-cell-list/cell/rf", "/enb/cu-cell-list/cell[local-cell-id='1']/rf"},
      // Hostile key values stay inside their predicate.
      {"/files/file[name='a/b']", "/files/file[name='a/b']", "/files/file", "/files/file[name='a/b']"},
      {"/n/peer[addr='fe80::1']/x", "/n/peer[addr='fe80::1']/x", "/n/peer/x", "/n/peer[addr='fe80::1']/x"},
      {"/l/e[k='[x]']", "/l/e[k='[x]']", "/l/e", "/l/e[k='[x]']"},
      {"/l/e[k=\"it's\"]", "/l/e[k=\"it's\"]", "/l/e", "/l/e[k=\"it's\"]"},
      {"/l/e[k='*?\\']", "/l/e[k='*?\\']", "/l/e", "/l/e[k='*?\\']"},
      {"/l/e[a='1'][b='2']/c", "/l/e[a='1'][b='2']/c", "/l/e/c", "/l/e[a='1'][b='2']/c"},
      // Every spelling of a key test has one stored form.
      {"/l/e[k=\"1\"]", "/l/e[k='1']", "/l/e", "/l/e[k='1']"},
      {"/l/e[k = '1']", "/l/e[k='1']", "/l/e", "/l/e[k='1']"},
      {"/l/e[ k\t=\"1\" ]", "/l/e[k='1']", "/l/e", "/l/e[k='1']"},
      {"/l/e[x:k = \"a b\"][j=\"2\"]", "/l/e[x:k='a b'][j='2']", "/l/e", "/l/e[x:k='a b'][j='2']"},
      {"/l/e[k = \"it's\"]", "/l/e[k=\"it's\"]", "/l/e", "/l/e[k=\"it's\"]"},
      {"/l/e[k='a\"b']", "/l/e[k='a\"b']", "/l/e", "/l/e[k='a\"b']"},
      {"/l/e[k=' 1 ']", "/l/e[k=' 1 ']", "/l/e", "/l/e[k=' 1 ']"},  // blanks inside the value are the value
      {"/l/e[ 3 ]", "/l/e[ 3 ]", "/l/e", "/l/e[ 3 ]"},                // not a key test: kept as written
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form(c.path, false, true), c.filtered) << c.path;
    EXPECT_EQ(form(c.path, true, true), c.schema) << c.path;
    EXPECT_EQ(form(c.path, false, false), c.raw) << c.path;
  }
}

TEST(PathForms, MalformedPathsAreRefusedAndTheOutputUntouched) {
  // Covers empty paths, open quotes and brackets, text after a predicate, a predicate without a
  // name, blanks, a leading digit, half a prefix, the list marker and wildcards outside a
  // predicate.
  const char* bad[] = {
      "",           "/",          "///",           "/a[k='1'",     "/a[k='1]",   "/a]",     "/a[k='1']x",
      "/a[[k]]",    "/a/[k]/b",   "/a b/c",        "/1abc",        "/a:/b",      "/:a",     "/a/b@XPATH=/c",
      "/a/*/b",     "/a/b?",
  };
  for (const char* p : bad) EXPECT_EQ(form(p, false, true), "FAIL:untouched") << p;
  // The limit is 255 characters for one element, slash not counted: 256 are refused, 255 come back
  // unchanged.
  std::string longElement = "/" + std::string(256, 'a');
  EXPECT_EQ(form(longElement.c_str(), false, true), "FAIL:untouched");
  std::string okElement = "/" + std::string(255, 'a');
  EXPECT_EQ(form(okElement.c_str(), false, true), okElement);
  // "/abcd" needs six bytes with its terminator, so four must give a failure and not a cut path.
  char tiny[4];
  EXPECT_EQ(ddtools_filterPath("/abcd", tiny, sizeof tiny, false, true), GBL::RESULT_FAILURE);
}

TEST(PathForms, PrefixListFlagAndListName) {
  char out[kPathBufferSize];
  ASSERT_EQ(ddtools_getNSPrefixFromPath("/x:enb/y:cell", out, sizeof out), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(out, "x");
  // A path without a prefix is a success with an empty string, so the result code does not tell
  // whether there was one.
  ASSERT_EQ(ddtools_getNSPrefixFromPath("/enb/cell", out, sizeof out), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(ddtools_isListElement("/enb/cu-cell-list/cell[local-cell-id='1']"));
  // The predicate decides, not the name: "cu-cell-list" in the path does not make its cell a list
  // element.
  EXPECT_FALSE(ddtools_isListElement("/enb/cu-cell-list/cell"));
  EXPECT_FALSE(ddtools_isListElement(""));
  ASSERT_EQ(ddtools_getListObjectName("/enb/cu-cell-list/cell[local-cell-id='1']", out, sizeof out),
            GBL::RESULT_SUCCESS);
  EXPECT_STREQ(out, "/enb/cu-cell-list/cell::LIST");
  // The brackets inside the quoted value must not be taken for the end of the predicate.
  ASSERT_EQ(ddtools_getListObjectName("/x:top/items/item[id='a[1]']", out, sizeof out), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(out, "/top/items/item::LIST");
  ASSERT_EQ(ddtools_getListObjectName("/l/e[a='1'][b='2']", out, sizeof out), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(out, "/l/e::LIST");  // every entry of a two-key list lands in one list
  // Without a predicate on the last element there is no list to name.
  EXPECT_EQ(ddtools_getListObjectName("/enb", out, sizeof out), GBL::RESULT_FAILURE);
}

TEST(PathForms, GlobEscapeLeavesNoWildcard) {
  // Star, question mark and backslash each gain a backslash; the predicate's own brackets and
  // quotes stay as they are.
  EXPECT_EQ(ddtools_escapeGlob("/a[k='*?\\']"), "/a[k='\\*\\?\\\\']");
  EXPECT_EQ(ddtools_escapeGlob(nullptr), "");
}

}  // namespace
