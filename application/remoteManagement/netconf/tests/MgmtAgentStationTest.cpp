// mgmtagent as a network-management station meets it: python3-ncclient (and a raw NETCONF
// 1.0 session) over SSH against the agent in this process, yanglint on what it serves, the
// datastore checked directly in a real redis-server, the broker a real nats-server.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcModule.h"
#include "NcTestHarness.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::getStep;
using nctest::internal;
using nctest::steps;
using nctest::stored;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

// The value of a JSON string field of the client's output, unescaped ("" when absent).
std::string jsonField(std::string const& out, std::string const& name, std::size_t from = 0) {
  std::size_t at = out.find("\"" + name + "\": \"", from);
  if (at == std::string::npos) return "";
  std::string text;
  for (std::size_t i = at + name.size() + 5; i < out.size() && out[i] != '"'; ++i) {
    if (out[i] == '\\' && i + 1 < out.size()) {
      ++i;
      text += out[i] == 'n' ? '\n' : out[i] == 't' ? '\t' : out[i];
    } else {
      text += out[i];
    }
  }
  return text;
}

std::string yanglint(std::string const& arguments) {
  return "yanglint -p " ENB_NETCONF_MODEL_DIR " -p /usr/share/yuma/modules/ietf " + arguments + " >/dev/null 2>&1";
}

// get-schema of each of our modules returns its text, which yanglint parses.
TEST(MgmtAgentStation, GetSchemaOfEachOfOurModulesParsesWithYanglint) {
  for (std::string const module : {"orvanta-enb", "orvanta-enb-internal", "orvanta-custom-rpcs"}) {
    std::string out = client(steps({R"({"op":"get-schema","identifier":")" + module + "\"}"}));
    std::string text = jsonField(out, "text");
    ASSERT_NE(text.find("module " + module), std::string::npos) << out.substr(0, 400);
    nctest::writeRootFile("/tmp/" + module + ".yang", text);
    EXPECT_EQ(std::system(yanglint(nctest::rootPath("/tmp/" + module + ".yang")).c_str()), 0) << module;
  }
  std::string out = client(steps({R"({"op":"get-schema","identifier":"no-such-module"})"}));
  EXPECT_NE(out.find("invalid-value"), std::string::npos) << out;
}

// A refused secret is neither echoed to the client nor logged; the mask get-config shows
// is refused as a value (a backup restored must not store the mask).
TEST(MgmtAgentStation, SecretsAreNotEchoedNorLoggedAndTheMaskIsNotWritten) {
  std::string secret = "pw-" + std::string(70, 'Q');
  std::string out = client(steps({editStep(enb("<performance-management-3gpp><password>" + secret +
                                               "</password></performance-management-3gpp>"))}));
  EXPECT_NE(out.find("invalid-value"), std::string::npos) << out;
  EXPECT_EQ(out.find("QQQQ"), std::string::npos) << out;
  EXPECT_EQ(nctest::agentLog().find("QQQQ"), std::string::npos);
  out = client(steps({editStep(enb("<performance-management-3gpp><password>kept-1</password></performance-management-3gpp>")),
                      editStep(enb("<performance-management-3gpp><password>********</password></performance-management-3gpp>"))}));
  EXPECT_NE(out.find("the mask of a secret cannot be written"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb/performance-management-3gpp", "password"), "kept-1");
}

// A refused value is quoted by a short prefix only, with the path and the bad element.
TEST(MgmtAgentStation, ARefusedValueIsQuotedShortWithItsPathAndElement) {
  std::string value(5000, '7');
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con>" + value + "</guard-timeout-con></timers>"))}));
  EXPECT_NE(out.find("invalid-value"), std::string::npos) << out;
  EXPECT_EQ(out.find(std::string(40, '7')), std::string::npos) << out.substr(0, 600);
  std::string raw = client(R"([{"op":"raw-session","messages":["<rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)"
                           R"(<edit-config><target><running/></target><config>)" +
                           internal("<timers><guard-timeout-con>x</guard-timeout-con></timers>") +
                           R"(</config></edit-config></rpc>"]}])");
  EXPECT_NE(raw.find("<error-path>/orvanta-enb-internal:enb-internal/timers/guard-timeout-con</error-path>"),
            std::string::npos) << raw;
  EXPECT_NE(raw.find("<bad-element>guard-timeout-con</bad-element>"), std::string::npos) << raw;
  // A base:1.0 session never gets malformed-message (it was added in base:1.1).
  EXPECT_EQ(raw.find("malformed-message"), std::string::npos) << raw;
}

// With the broker down, an edit written to the datastore is answered <ok/> at once and the
// session keeps serving; its change notice goes out once the broker is back.
TEST(MgmtAgentStation, WithTheBrokerDownEditsAreAnsweredAndTheNoticeFollowsWhenItReturns) {
  std::string output;
  std::unique_ptr<enbtest::PeerProcess> peer = nctest::startLifecyclePeer(LIFECYCLE_PEER, output);
  ASSERT_TRUE(enbtest::waitForText(output, "SUBSCRIBED")) << enbtest::readFile(output);
  ASSERT_TRUE(enbtest::sharedNats().stop());
  std::string out = client(steps({editStep(internal("<cqi-reporting><sub-band-size>2</sub-band-size></cqi-reporting>")),
                                  getStep(internal("<cqi-reporting/>")),
                                  editStep(internal("<timers><guard-timeout-con>61</guard-timeout-con></timers>"))}));
  EXPECT_EQ(out.find("rpc timeout"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_NE(out.find("<sub-band-size>2</sub-band-size>"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "61");
  ASSERT_TRUE(enbtest::sharedNats().start());
  EXPECT_TRUE(enbtest::waitForText(output, "RECONF /enb-internal/cqi-reporting", std::chrono::seconds(60))) << enbtest::readFile(output);
  EXPECT_TRUE(enbtest::waitForText(output, "RECONF /enb-internal/timers", std::chrono::seconds(60))) << enbtest::readFile(output);
  EXPECT_TRUE(peer->signal(SIGTERM));
}

}  // namespace
