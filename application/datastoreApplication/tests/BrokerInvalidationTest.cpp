// A reconfiguration notice published on the broker by one process drops the general
// configuration cache of another process of that instance; without the notice the other
// process keeps its cached copy.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/ProxyRPC.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"

namespace {

using namespace std::chrono_literals;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitForText(const std::string& path, const std::string& needle, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (readAll(path).find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Peer {
 public:
  Peer(const std::string& url, const std::string& bootstrap, const std::string& output) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("BOOTSTRAP_FILENAME", bootstrap.c_str(), 1);
      execl(CACHE_PEER, CACHE_PEER, url.c_str(), output.c_str(), "9", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  int waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

class BrokerInvalidation : public rectest::RecordsTest {};

TEST_F(BrokerInvalidation, ANoticeFromAnotherProcessDropsTheCache) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  root.writeFile("/peer/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                            std::to_string(enbtest::sharedRedis().port()) +
                                            "\ninstance.filter: cache-peer\n");
  const std::string output = root.pathOf("/peer/events.txt");
  seed("/enb-internal/feature-flags", {{"channel-dimensioning-enabled", "true"}, {"mocn-enabled", "false"}}, "cache-peer");
  seed("/enb-internal/start-restart", {{"start-type", "restart"}}, "cache-peer");
  seed("/enb-internal/timers", {{"guard-timeout-con", "7"}}, "cache-peer");

  ProxyRPC::BrokerUrlFixed url(enbtest::sharedNats().url());
  GBL::ScopedOverride useUrl(ProxyRPC::BrokerUrlInterface::get(), url);
  Peer peer(enbtest::sharedNats().url(), root.pathOf("/peer/bootstrap.txt"), output);
  ASSERT_TRUE(waitForText(output, "VALUE 7")) << readAll(output);

  // Written without a notice: the peer keeps serving its cached copy.
  seed("/enb-internal/timers", {{"guard-timeout-con", "9"}}, "cache-peer");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(readAll(output).find("VALUE 9"), std::string::npos) << readAll(output);

  LifecycleMgmt::_ReconfiguratonRequest notice{};
  std::snprintf(notice.xPath, sizeof notice.xPath, "/enb-internal/timers");
  ASSERT_EQ(LifecycleMgmt::LifecycleMgmtInterface::get().getBase()->sendReconfigurationRequest(notice, "cache-peer"),
            GBL::RESULT_SUCCESS);
  EXPECT_TRUE(waitForText(output, "VALUE 9")) << readAll(output);
  EXPECT_EQ(peer.waitExit(15s), 0) << readAll(output);
}

}  // namespace
