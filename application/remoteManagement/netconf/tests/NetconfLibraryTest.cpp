// The NETCONF library on this machine, end to end: a libnetconf2 server with an SSH
// endpoint on a free loopback port (host key generated into a temporary folder), its
// modules loaded with their features before nc_server_init, one RPC callback, answered
// to python3-ncclient. It pins down the library behaviour mgmtagent relies on.
#define NC_ENABLED_SSH
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libnetconf2/messages_server.h>
#include <libyang/libyang.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LoopbackPort.h"
#include "tests/support/Shell.h"

namespace {

// Each test builds a schema context, a server thread and a client process of its own. startServer
// fills the fixture's context and endpoint, then serve accepts and polls on its thread while the
// test thread blocks in client until the script ends. The library calls back plain functions, so
// the test shares state with them through gRestartCalls and gHostKeyPath, both set in SetUp before
// a server exists. TearDown ends the thread before it frees what the thread uses.
constexpr const char* kIetfModules = "/usr/share/yuma/modules/ietf";

constexpr const char* kRpcModule = R"(module check-rpcs {
  yang-version 1.1;
  namespace "urn:test:check-rpcs";
  prefix sr;
  rpc restart { input { leaf delay { type uint8; } } }
})";

// Atomic because the server thread counts while the test thread reads.
std::atomic<int> gRestartCalls{0};
std::string gHostKeyPath;

// Counts before it looks at the input, so a refused call counts too. A delay of 7, or none at all,
// gets ok; 9 differs from "7" and gets invalid-value.
nc_server_reply* restartCallback(lyd_node* rpc, nc_session*) {
  ++gRestartCalls;
  lyd_node* delay = nullptr;
  if (lyd_find_path(rpc, "delay", 0, &delay) == LY_SUCCESS && std::strcmp(lyd_get_value(delay), "7") != 0) {
    return nc_server_reply_err(nc_err(LYD_CTX(rpc), NC_ERR_INVALID_VALUE, NC_ERR_TYPE_APP));
  }
  return nc_server_reply_ok();
}

// The path is a heap copy because the library takes ownership of it and frees it.
int hostKeyCallback(const char*, void*, char** path, char**, NC_SSH_KEY_TYPE*) {
  *path = strdup(gHostKeyPath.c_str());
  return *path == nullptr ? -1 : 0;
}

// Zero accepts the login and anything else refuses it; the user name is checked for null before it
// is compared.
int passwordCallback(const nc_session* session, const char* password, void*) {
  const char* user = nc_session_get_username(session);
  return (user != nullptr && std::strcmp(user, "check") == 0 && std::strcmp(password, "secret") == 0) ? 0 : 1;
}

// Reads until the command closes its output. The exit status is dropped, so a failing command
// shows only in the text, and a failed popen gives an empty string.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

class NetconfLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    gRestartCalls = 0;
    char tmpl[] = "/tmp/nclibXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    gHostKeyPath = folder_ + "/hostkey";
    // The empty passphrase keeps ssh-keygen from prompting.
    ASSERT_EQ(std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + enbtest::shellQuoted(gHostKeyPath)).c_str()), 0);
  }
  void TearDown() override {
    stop_ = true;
    // Not joinable when startServer gave up before starting the thread.
    if (server_.joinable()) server_.join();
    if (ps_ != nullptr) nc_ps_clear(ps_, 1, nullptr), nc_ps_free(ps_);
    nc_server_destroy();
    // The context goes last, since the sessions and the server refer to its schemas.
    if (ctx_ != nullptr) ly_ctx_destroy(ctx_);
    std::system(("rm -rf " + enbtest::shellQuoted(folder_)).c_str());
  }

  // Loads ietf-netconf with writable-running and the test module, then starts the server.
  void startServer() {
    ASSERT_EQ(ly_ctx_new(kIetfModules, 0, &ctx_), LY_SUCCESS);
    // The list ends with a null pointer. Enabling this feature is what makes the server announce
    // the capability the first test looks for.
    const char* features[] = {"writable-running", nullptr};
    ASSERT_NE(ly_ctx_load_module(ctx_, "ietf-netconf", nullptr, features), nullptr);
    ASSERT_NE(ly_ctx_load_module(ctx_, "ietf-netconf-monitoring", nullptr, nullptr), nullptr);
    ASSERT_EQ(lys_parse_mem(ctx_, kRpcModule, LYS_IN_YANG, nullptr), LY_SUCCESS);
    ASSERT_EQ(nc_server_init(ctx_), 0);
    // Callbacks go on the compiled schema after the last recompilation (nc_server_init).
    const lysc_node* rpc = lys_find_path(ctx_, nullptr, "/check-rpcs:restart", 0);
    ASSERT_NE(rpc, nullptr);
    // libnetconf2 finds an RPC's callback in the schema node's priv pointer; the lookup returns a
    // const node, hence the cast.
    const_cast<lysc_node*>(rpc)->priv = reinterpret_cast<void*>(&restartCallback);

    port_ = nctest::freeLoopbackPort();
    ASSERT_GT(port_, 0);
    nc_server_ssh_set_hostkey_clb(hostKeyCallback, nullptr, nullptr);
    nc_server_ssh_set_passwd_auth_clb(passwordCallback, nullptr, nullptr);
    ASSERT_EQ(nc_server_add_endpt("check", NC_TI_LIBSSH), 0);
    ASSERT_EQ(nc_server_endpt_set_address("check", "127.0.0.1"), 0);
    ASSERT_EQ(nc_server_endpt_set_port("check", static_cast<uint16_t>(port_)), 0);
    ASSERT_EQ(nc_server_ssh_endpt_add_hostkey("check", "default", -1), 0);
    ASSERT_EQ(nc_server_ssh_endpt_set_auth_methods("check", NC_SSH_AUTH_PASSWORD | NC_SSH_AUTH_PUBLICKEY), 0);
    // Must exist before the thread starts, as serve uses it at once.
    ps_ = nc_ps_new();
    server_ = std::thread([this] { serve(); });
  }

  void serve() {
    while (!stop_) {
      nc_session* fresh = nullptr;
      // The short timeouts let an idle loop notice stop_ soon, so the join in TearDown does not
      // hang.
      if (nc_accept(50, &fresh) == NC_MSG_HELLO) nc_ps_add_session(ps_, fresh);
      nc_session* s = nullptr;
      int r = nc_ps_poll(ps_, 50, &s);
      if ((r & NC_PSPOLL_SESSION_TERM) != 0 && s != nullptr) {
        // Taken out of the poll set before it is freed, or the next poll would touch a dead
        // session.
        nc_ps_del_session(ps_, s);
        nc_session_free(s, nullptr);
      }
    }
  }

  std::string client(const std::string& user, const std::string& password, const std::string& steps) {
    // User and password go in unquoted and must be plain words; the JSON steps need quoting.
    // Standard error is merged in so a failed expectation prints it.
    return runCommand("/usr/bin/python3 " + enbtest::shellQuoted(NC_CLIENT_SCRIPT) + " 127.0.0.1 " + std::to_string(port_) + " " + user + " " + password +
                      " " + enbtest::shellQuoted(steps) + " 2>&1");
  }

  std::string folder_;
  ly_ctx* ctx_ = nullptr;
  nc_pollsession* ps_ = nullptr;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

TEST_F(NetconfLibrary, NcclientCallsTheRpcOverSshAndSeesTheCapabilities) {
  startServer();
  std::string out = client("check", "secret",
                           R"([{"op":"capabilities"},)"
                           R"({"op":"dispatch","rpc":"<restart xmlns=\"urn:test:check-rpcs\"><delay>7</delay></restart>"},)"
                           R"({"op":"dispatch","rpc":"<restart xmlns=\"urn:test:check-rpcs\"><delay>9</delay></restart>"}])");
  EXPECT_NE(out.find("urn:ietf:params:netconf:base:1.1"), std::string::npos) << out;
  EXPECT_NE(out.find("urn:ietf:params:netconf:capability:writable-running:1.0"), std::string::npos) << out;
  EXPECT_NE(out.find("<ok/>"), std::string::npos) << out;
  EXPECT_NE(out.find("invalid-value"), std::string::npos) << out;
  // Both dispatches reached the callback, the refused 9 included.
  EXPECT_EQ(gRestartCalls.load(), 2);
}

TEST_F(NetconfLibrary, AWrongPasswordGetsNoSession) {
  startServer();
  std::string out = client("check", "wrong", R"([{"op":"capabilities"}])");
  EXPECT_NE(out.find("connect-error"), std::string::npos) << out;
  EXPECT_EQ(gRestartCalls.load(), 0);
}

}  // namespace
