// System utility service: download, upload, software switch and confirm against stub
// tools (found through PATH, or under the ENB_ROOT prefix for fixed paths) that record
// their arguments and standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/LogCapture.h"
#include "framework/system/utils/tests/SysUtilTestSupport.h"

namespace {

using enbtest::readText;
using enbtest::ScopedEnv;
using enbtest::sysUtil;

class TransferTest : public ::testing::Test {
 protected:
  TransferTest()
      : path_("PATH", (dir_.path() + "/bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str()),
        root_("ENB_ROOT", (dir_.path() + "/root").c_str()) {
    log_.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_INFO);
    mkdir((dir_ / "bin").c_str(), 0755);
    mkdir((dir_ / "root").c_str(), 0755);
    mkdir((dir_ / "root/usr").c_str(), 0755);
    mkdir((dir_ / "root/usr/bin").c_str(), 0755);
  }
  // A stub that records its arguments (one per line) in <name>.args, its standard input in
  // <name>.stdin when `readsStdin`, and exits with `code`.
  void stub(const std::string& relativePath, int code, bool readsStdin = false) {
    const std::string name = relativePath.substr(relativePath.rfind('/') + 1);
    dir_.script(relativePath, "printf '%s\\n' \"$@\" > '" + (dir_ / name) + ".args'\n" +
                                  (readsStdin ? "cat > '" + (dir_ / name) + ".stdin'\n" : std::string()) +
                                  "exit " + std::to_string(code) + "\n");
  }
  std::string args(const std::string& name) { return readText(dir_ / (name + ".args")); }

  enbtest::TempDir dir_;
  ScopedEnv path_;
  ScopedEnv root_;
  enbtest::LogCapture log_;
};

TEST_F(TransferTest, DownloadPassesEachArgumentWhole) {
  stub("bin/wget", 0);
  const std::string target = dir_ / "a file; $(x)";
  EXPECT_EQ(0u, sysUtil()->download("http://h/x y;z", target.c_str()));
  EXPECT_EQ("http://h/x y;z\n-O\n" + target + "\n", args("wget"));
  EXPECT_TRUE(log_.contains("|download|calling <wget http://h/x y;z -O " + target + ">\n"));
}

TEST_F(TransferTest, AFailedDownloadIsReportedWithItsCommand) {
  stub("bin/wget", 4);
  EXPECT_EQ(1u, sysUtil()->download("http://h/f", "/tmp/never"));
  EXPECT_TRUE(log_.contains("user.alert |"));
  EXPECT_TRUE(log_.contains("|download|download wget http://h/f -O /tmp/never failed\n"));
}

TEST_F(TransferTest, CredentialsInAUrlNeverReachTheLog) {
  stub("bin/wget", 0);
  EXPECT_EQ(0u, sysUtil()->download("https://user:s3cret@host:8080/p?q=1", (dir_ / "f").c_str()));
  EXPECT_EQ("https://user:s3cret@host:8080/p?q=1\n-O\n" + (dir_ / "f") + "\n", args("wget"));
  EXPECT_TRUE(log_.contains("calling <wget https://***@host:8080/p?q=1 -O "));
  EXPECT_FALSE(log_.contains("s3cret"));
}

TEST_F(TransferTest, TextsThatLookLikeOptionsAreRefused) {
  stub("bin/wget", 0);
  stub("root/usr/bin/upload", 0);
  stub("root/usr/bin/do_update.sh", 0);
  EXPECT_EQ(1u, sysUtil()->download("--post-file=/etc/shadow", "/tmp/x"));
  EXPECT_EQ(1u, sysUtil()->download("http://h/f", "-"));
  EXPECT_EQ(1u, sysUtil()->download(nullptr, "/tmp/x"));
  EXPECT_EQ(1u, sysUtil()->upload("-x", "/tmp/f", nullptr, nullptr));
  EXPECT_EQ(1u, sysUtil()->upload("http://h", "-f", nullptr, nullptr));
  EXPECT_EQ(1u, sysUtil()->upload("http://h", "/tmp/f", "--admin", "pw"));
  sysUtil()->swSwitch("--force");
  EXPECT_EQ("", args("wget"));
  EXPECT_EQ("", args("upload"));
  EXPECT_EQ("", args("do_update.sh"));
  EXPECT_TRUE(log_.contains("refusing argument <--post-file=/etc/shadow>"));
}

TEST_F(TransferTest, UploadWithoutAUserNamePassesNoCredentialOptions) {
  stub("root/usr/bin/upload", 0);
  for (const char* user : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(0u, sysUtil()->upload("http://h/up", "/tmp/my file", user, "unused"));
    EXPECT_EQ("--url\nhttp://h/up\n/tmp/my file\n", args("upload"));
  }
  EXPECT_TRUE(log_.contains("|upload|calling <" + (dir_ / "root/usr/bin/upload") + " --url http://h/up /tmp/my file>\n"));
}

TEST_F(TransferTest, UploadGivesThePasswordOnStandardInputOnly) {
  stub("root/usr/bin/upload", 0, true);
  log_.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(0u, sysUtil()->upload("http://h/up", "/tmp/f", "operator", "pa ss;word"));
  EXPECT_EQ("--url\nhttp://h/up\n--user\noperator\n--password\n/tmp/f\n", args("upload"));
  EXPECT_EQ("pa ss;word", readText(dir_ / "upload.stdin"));
  EXPECT_FALSE(log_.contains("pa ss;word"));
  EXPECT_TRUE(log_.contains("--user operator --password /tmp/f>"));
}

TEST_F(TransferTest, UploadFailuresAndTheCommandLimit) {
  stub("root/usr/bin/upload", 1);
  EXPECT_EQ(1u, sysUtil()->upload("http://h/up", "/tmp/f", nullptr, nullptr));
  EXPECT_TRUE(log_.contains("|upload|upload file /tmp/f failed\n"));
  log_.clear();
  std::remove((dir_ / "upload.args").c_str());
  const std::string longUrl = "http://h/" + std::string(600, 'u');
  EXPECT_EQ(1u, sysUtil()->upload(longUrl.c_str(), "/tmp/f", nullptr, nullptr));
  EXPECT_EQ("", args("upload"));  // nothing ran
  EXPECT_FALSE(log_.contains("calling"));
}

TEST_F(TransferTest, SoftwareSwitchLogsTheWaitStatus) {
  stub("root/usr/bin/do_update.sh", 2);
  sysUtil()->swSwitch("/tmp/code file.bin");
  EXPECT_EQ("/tmp/code file.bin\n", args("do_update.sh"));
  EXPECT_TRUE(log_.contains("|swSwitch|" + (dir_ / "root/usr/bin/do_update.sh") + " /tmp/code file.bin returned (512)\n"));
}

TEST_F(TransferTest, ConfirmLogsTheWaitStatusAtAlertLevel) {
  {
    ScopedEnv emptyPath("PATH", (dir_ / "bin").c_str());
    sysUtil()->swConfirm();
  }
  EXPECT_TRUE(log_.contains("user.alert |"));
  EXPECT_TRUE(log_.contains("|swConfirm|startup_confirm.sh returned (32512)\n"));
  stub("bin/startup_confirm.sh", 0);
  log_.clear();
  sysUtil()->swConfirm();
  EXPECT_TRUE(log_.contains("|swConfirm|calling startup_confirm.sh\n"));
  EXPECT_TRUE(log_.contains("user.alert |"));
  EXPECT_TRUE(log_.contains("|swConfirm|startup_confirm.sh returned (0)\n"));
}

}  // namespace
