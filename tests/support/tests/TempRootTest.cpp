// The temporary root points ENB_ROOT at a private folder and cleans up after itself.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

std::string envRoot() {
  const char* v = std::getenv("ENB_ROOT");
  return v ? v : "<unset>";
}

TEST(TempRoot, SetsEnbRootAndRestoresThePreviousValue) {
  ::setenv("ENB_ROOT", "/outer", 1);
  std::string folder;
  {
    enbtest::TempRoot root;
    ASSERT_TRUE(root.ok());
    folder = root.path();
    EXPECT_EQ(envRoot(), folder);
    {
      enbtest::TempRoot inner;
      EXPECT_EQ(envRoot(), inner.path());
    }
    EXPECT_EQ(envRoot(), folder);
  }
  EXPECT_EQ(envRoot(), "/outer");
  EXPECT_FALSE(std::filesystem::exists(folder));
  ::unsetenv("ENB_ROOT");
  { enbtest::TempRoot root; }
  EXPECT_EQ(envRoot(), "<unset>");
}

TEST(TempRoot, WritesFilesUnderTheRootWithTheirFolders) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeFile("/mnt/common/bootstrap.txt", "A=1\n"));
  EXPECT_EQ(root.pathOf("/mnt/common/bootstrap.txt"), root.path() + "/mnt/common/bootstrap.txt");
  EXPECT_EQ(root.readFile("/mnt/common/bootstrap.txt"), "A=1\n");
  ASSERT_TRUE(root.writeFile("/mnt/common/bootstrap.txt", "B"));
  EXPECT_EQ(root.readFile("/mnt/common/bootstrap.txt"), "B");
  EXPECT_TRUE(root.makeDir("/sys/class/leds/led0"));
  EXPECT_TRUE(root.exists("/sys/class/leds/led0"));
  EXPECT_TRUE(root.remove("/sys/class/leds"));
  EXPECT_FALSE(root.exists("/sys/class/leds/led0"));
  EXPECT_EQ(root.readFile("/no/such/file"), "");
}

TEST(TempRoot, RecordingScriptLogsEachCallAndExitsWithItsCode) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeRecordingScript("/usr/bin/tool", 3));
  struct stat st {};
  ASSERT_EQ(::stat(root.pathOf("/usr/bin/tool").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  const std::string cmd = "'" + root.pathOf("/usr/bin/tool") + "'";
  EXPECT_EQ(WEXITSTATUS(std::system((cmd + " first call").c_str())), 3);
  EXPECT_EQ(WEXITSTATUS(std::system((cmd + " second").c_str())), 3);
  EXPECT_EQ(root.readFile("/usr/bin/tool.calls"), "first call\nsecond\n");
}

}  // namespace
