// mgmtagent as a network-management station meets it: python3-ncclient (and a raw NETCONF
// 1.0 session) over SSH against the agent in this process, yanglint on what it serves, the
// datastore checked directly in a real redis-server, the broker a real nats-server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcModule.h"
#include "NcTestHarness.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Shell.h"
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

// The value of a JSON string field of the client's output, unescaped ("" when absent; a
// \uXXXX of the basic plane as its UTF-8).
std::string jsonField(std::string const& out, std::string const& name, std::size_t from = 0) {
  std::size_t at = out.find("\"" + name + "\": \"", from);
  if (at == std::string::npos) return "";
  std::string text;
  for (std::size_t i = at + name.size() + 5; i < out.size() && out[i] != '"'; ++i) {
    if (out[i] == '\\' && i + 5 < out.size() && out[i + 1] == 'u') {
      const unsigned long c = std::stoul(out.substr(i + 2, 4), nullptr, 16);
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
      i += 5;
    } else if (out[i] == '\\' && i + 1 < out.size()) {
      ++i;
      text += out[i] == 'n' ? '\n' : out[i] == 't' ? '\t' : out[i];
    } else {
      text += out[i];
    }
  }
  return text;
}

std::string yanglint(std::string const& arguments) {
  return "yanglint -p " + enbtest::shellQuoted(ENB_NETCONF_MODEL_DIR) + " -p /usr/share/yuma/modules/ietf " + arguments + " >/dev/null 2>&1";
}

// get-schema of each of our modules returns its text, which yanglint parses.
TEST(MgmtAgentStation, GetSchemaOfEachOfOurModulesParsesWithYanglint) {
  for (std::string const module : {"orvanta-enb", "orvanta-enb-internal", "orvanta-custom-rpcs"}) {
    std::string out = client(steps({R"({"op":"get-schema","identifier":")" + module + "\"}"}));
    std::string text = jsonField(out, "text");
    ASSERT_NE(text.find("module " + module), std::string::npos) << out.substr(0, 400);
    nctest::writeRootFile("/tmp/" + module + ".yang", text);
    EXPECT_EQ(std::system(yanglint(enbtest::shellQuoted(nctest::rootPath("/tmp/" + module + ".yang"))).c_str()), 0) << module;
  }
  std::string out = client(steps({R"({"op":"get-schema","identifier":"no-such-module"})"}));
  EXPECT_NE(out.find("invalid-value"), std::string::npos) << out;
}

// get-schema in YIN returns XML that parses (no XML declaration inside the reply's data), and
// the module it holds is one yanglint reads.
TEST(MgmtAgentStation, GetSchemaInYinParsesWithYanglint) {
  for (std::string const module : {"orvanta-enb", "orvanta-enb-internal", "orvanta-custom-rpcs"}) {
    std::string out = client(steps({R"({"op":"dispatch","rpc":"<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:)"
                                    R"(ietf-netconf-monitoring\"><identifier>)" +
                                    module + R"(</identifier><format>yin</format></get-schema>"})"}));
    std::string xml = jsonField(out, "xml");
    std::size_t start = xml.find("<module ");
    std::size_t end = xml.rfind("</module>");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(xml.find("<?xml", 1), std::string::npos) << xml.substr(0, 400);
    std::string yin = xml.substr(start, end + 9 - start);
    nctest::writeRootFile("/tmp/" + module + ".yin", yin);
    EXPECT_EQ(std::system(yanglint(enbtest::shellQuoted(nctest::rootPath("/tmp/" + module + ".yin"))).c_str()), 0) << module;
  }
}

// An edit-config naming two target datastores (in one <target> or in two) or giving two
// default operations is refused bad-element, naming the parameter, and edits nothing: which of
// them was meant is not the agent's to guess.
TEST(MgmtAgentStation, AnEditWithTwoTargetsOrTwoDefaultOperationsIsRefusedWhole) {
  struct Case {
    const char* what;
    const char* parameters;
    const char* named;
  } const cases[] = {
      {"two datastores in one target", "<target><running/><running/></target>", "target"},
      {"two targets", "<target><running/></target><target><running/></target>", "target"},
      {"two default operations",
       "<target><running/></target><default-operation>merge</default-operation><default-operation>replace</default-operation>",
       "default-operation"},
  };
  ASSERT_NE(client(steps({editStep(internal("<timers><guard-timeout-rel>21</guard-timeout-rel></timers>"))})).find("\"ok\": true"),
            std::string::npos);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t linesBefore = nctest::agentLog().size();
    std::string rpc = R"({"op":"dispatch","rpc":"<edit-config xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)" +
                      std::string(c.parameters) + "<config>" +
                      internal("<timers><guard-timeout-rel>22</guard-timeout-rel></timers>") + "</config></edit-config>\"}";
    std::string out = client(steps({rpc}));
    EXPECT_NE(out.find("\"ok\": false"), std::string::npos) << out;
    EXPECT_EQ(jsonField(out, "tag"), "bad-element") << out;
    EXPECT_EQ(jsonField(out, "error"), std::string("more than one ") + c.named + " given") << out;
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "21");
    EXPECT_NE(nctest::agentLog().find("More than 1 target node is found", linesBefore), std::string::npos);
  }
}

// ncclient's get_schema(format='yin') writes the bare name "yin" under a prefixed element
// (no default namespace to resolve it against): it is served as YIN.
TEST(MgmtAgentStation, NcclientGetSchemaInYinIsServed) {
  std::string out = client(steps({R"({"op":"get-schema","identifier":"orvanta-custom-rpcs","format":"yin"})"}));
  EXPECT_NE(out.find("\"ok\": true"), std::string::npos) << out.substr(0, 600);
  EXPECT_NE(out.find("<module name=\\\"orvanta-custom-rpcs\\\""), std::string::npos) << out.substr(0, 600);
}

// A <get> (or <get-config>) with a subtree filter, as a dispatched rpc body.
std::string filteredGet(std::string const& filter, const char* op = "get") {
  std::string source = std::string(op) == "get-config" ? "<source><running/></source>" : "";
  return R"({"op":"dispatch","rpc":"<)" + std::string(op) + " xmlns=\\\"urn:ietf:params:xml:ns:netconf:base:1.0\\\">" +
         source + "<filter type=\\\"subtree\\\">" + filter + "</filter></" + op + ">\"}";
}

constexpr const char* kYangLibrary = "urn:ietf:params:xml:ns:yang:ietf-yang-library";

// The YANG library (and /modules-state) is answered from the model context: our modules
// with their revisions, features and namespaces, under the content-id of the hello.
TEST(MgmtAgentStation, TheYangLibraryAnnouncesOurModules) {
  std::string out = client(steps({R"({"op":"capabilities"})",
                                  filteredGet(std::string("<yang-library xmlns=\\\"") + kYangLibrary + "\\\"/>"),
                                  filteredGet(std::string("<modules-state xmlns=\\\"") + kYangLibrary + "\\\"/>")}));
  // The hello's content-id names the set of modules, /modules-state has it as module-set-id.
  std::size_t id = out.find("content-id=orvanta-");
  ASSERT_NE(id, std::string::npos) << out;
  const std::string contentId = out.substr(id + 11, 8 + 16);
  EXPECT_EQ(contentId.find_first_not_of("orvanta-0123456789abcdef"), std::string::npos) << contentId;
  // get-schema serves every module: the library names no file of the server.
  EXPECT_EQ(out.find("file:"), std::string::npos) << out;
  for (std::string const module : {"orvanta-enb", "orvanta-enb-internal", "orvanta-custom-rpcs"}) {
    EXPECT_NE(out.find("<name>" + module + "</name>"), std::string::npos) << module;
    EXPECT_NE(out.find("http://www.orvanta.com/ns/yang/" + module + "</namespace>"), std::string::npos) << module;
  }
  EXPECT_NE(out.find("<revision>2020-02-12</revision>"), std::string::npos) << out;
  EXPECT_NE(out.find("<feature>integrated-gnss</feature>"), std::string::npos) << out;
  EXPECT_NE(out.find("<module-set-id>" + contentId + "</module-set-id>"), std::string::npos) << out;
  EXPECT_NE(out.find("<content-id>" + contentId + "</content-id>"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
}

// /netconf-state answers what ietf-netconf-monitoring advertises: every capability of the
// hello, the running datastore, and each of our schemas in both formats, served by NETCONF.
TEST(MgmtAgentStation, NetconfStateAnswersWhatMonitoringAdvertises) {
  std::string out = client(steps({R"({"op":"capabilities"})",
                                  filteredGet("<netconf-state xmlns=\\\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\\\"/>")}));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  std::size_t data = out.find("<data");
  ASSERT_NE(data, std::string::npos) << out;
  const std::string state = out.substr(data);
  std::size_t caps = out.find("\"caps\": [");
  ASSERT_NE(caps, std::string::npos) << out;
  int count = 0;
  for (std::size_t at = out.find('"', caps + 9); at < data && out[at] == '"';) {
    std::size_t close = out.find('"', at + 1);
    std::string capability = out.substr(at + 1, close - at - 1);
    // The hello's text escapes '&' as JSON does not; the data's as XML does.
    for (std::size_t amp = 0; (amp = capability.find('&', amp)) != std::string::npos; amp += 5) capability.replace(amp, 1, "&amp;");
    EXPECT_NE(state.find("<capability>" + capability + "</capability>"), std::string::npos) << capability;
    ++count;
    at = out.find_first_not_of(", ", close + 1);
  }
  EXPECT_GT(count, 3);
  EXPECT_NE(state.find("<name>running</name>"), std::string::npos) << state.substr(0, 600);
  for (const char* module : {"orvanta-enb", "orvanta-enb-internal", "orvanta-custom-rpcs"}) {
    EXPECT_NE(state.find(std::string("<identifier>") + module + "</identifier>"), std::string::npos) << module;
  }
  EXPECT_NE(state.find(":yin</format>"), std::string::npos) << state.substr(0, 600);
  EXPECT_NE(state.find("<location>NETCONF</location>"), std::string::npos);
}

// Unfiltered get and get-config return every root (get the YANG library too).
TEST(MgmtAgentStation, UnfilteredGetAndGetConfigReturnEveryRoot) {
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-rel>41</guard-timeout-rel></timers>")),
                                  editStep(enb("<cu-cell-list><cell><local-cell-id>5</local-cell-id>"
                                               "<tracking-area-code>55</tracking-area-code></cell></cu-cell-list>")),
                                  R"({"op":"get-config"})", R"({"op":"get"})"}));
  std::size_t getConfig = out.find("<data");
  std::size_t get = out.find("<data", getConfig + 1);
  ASSERT_NE(get, std::string::npos) << out;
  for (std::size_t at : {getConfig, get}) {
    std::string reply = out.substr(at, out.find("</data>", at) - at);
    EXPECT_NE(reply.find("<guard-timeout-rel>41</guard-timeout-rel>"), std::string::npos) << reply.substr(0, 300);
    EXPECT_NE(reply.find("<tracking-area-code>55</tracking-area-code>"), std::string::npos) << reply.substr(0, 300);
  }
  EXPECT_EQ(out.substr(getConfig, get - getConfig).find("yang-library"), std::string::npos);
  EXPECT_NE(out.substr(get).find("<module-set-id>orvanta-"), std::string::npos);
  EXPECT_NE(out.substr(get).find("<netconf-state"), std::string::npos);
}

// Subtree filters as RFC 6241 section 6 has them, each case against the same data.
TEST(MgmtAgentStation, SubtreeFiltersSelectWhatTheyName) {
  std::string cell = "<cell><local-cell-id>%ID%</local-cell-id><tracking-area-code>%ID%0</tracking-area-code>"
                     "<emergency-area-id>area-%ID%</emergency-area-id></cell>";
  auto cellOf = [&cell](const char* id) {
    std::string c = cell;
    for (std::size_t at = c.find("%ID%"); at != std::string::npos; at = c.find("%ID%")) c.replace(at, 4, id);
    return c;
  };
  std::string out = client(steps(
      {editStep(enb("<cu-cell-list>" + cellOf("1") + cellOf("2") + "</cu-cell-list>"), "replace"),
       editStep(enb("<allowed-encryption-algorithm-list><allowed-encryption-algorithm>algorithm-128-eea1"
                    "</allowed-encryption-algorithm><allowed-encryption-algorithm>algorithm-128-eea2"
                    "</allowed-encryption-algorithm></allowed-encryption-algorithm-list>")),
       editStep(internal("<timers><guard-timeout-con>33</guard-timeout-con></timers>"))}));
  ASSERT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  auto cells = [](std::string const& inner) { return enb("<cu-cell-list><cell>" + inner + "</cell></cu-cell-list>"); };
  struct Case {
    const char* what;
    std::string filter;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"an empty filter selects nothing", "", {}, {"<enb", "<enb-internal", "yang-library"}},
      {"a content match on a non-key leaf", cells("<tracking-area-code>20</tracking-area-code>"),
       {"<emergency-area-id>area-2</emergency-area-id>"}, {"area-1"}},
      {"leaves of every entry", cells("<local-cell-id/><tracking-area-code/>"),
       {"<tracking-area-code>10</tracking-area-code>", "<tracking-area-code>20</tracking-area-code>"}, {"emergency"}},
      {"a content match with a selection", cells("<local-cell-id>1</local-cell-id><emergency-area-id/>"),
       {"<emergency-area-id>area-1</emergency-area-id>"}, {"area-2", "<tracking-area-code>"}},
      {"a leaf-list", enb("<allowed-encryption-algorithm-list><allowed-encryption-algorithm/>"
                          "</allowed-encryption-algorithm-list>"),
       {"algorithm-128-eea1", "algorithm-128-eea2"}, {"<cu-cell-list"}},
      {"two top-level nodes", cells("<local-cell-id>2</local-cell-id>") + internal("<timers><guard-timeout-con/></timers>"),
       {"area-2", "<guard-timeout-con>33</guard-timeout-con>"}, {"area-1", "guard-timeout-rel"}},
      {"a content match that holds nowhere", cells("<tracking-area-code>99</tracking-area-code>"), {}, {"<cell>", "emergency"}},
  };
  for (Case const& c : cases) {
    std::string reply = client(steps({filteredGet(c.filter)}));
    EXPECT_NE(reply.find("\"ok\": true"), std::string::npos) << c.what << ": " << reply;
    for (std::string const& p : c.present) EXPECT_NE(reply.find(p), std::string::npos) << c.what << ": " << p << "\n" << reply;
    for (std::string const& a : c.absent) EXPECT_EQ(reply.find(a), std::string::npos) << c.what << ": " << a << "\n" << reply;
  }
}

// The output of a shell command (stderr with it).
std::string run(std::string const& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The host key the agent generates by default is Ed25519, and a libssh2-based client (curl)
// completes the key exchange and logs in with it (with an RSA host key it could not agree on
// a host key algorithm).
TEST(MgmtAgentStation, TheDefaultHostKeyServesALibssh2Client) {
  EXPECT_NE(run("ssh-keygen -l -f " + enbtest::shellQuoted(nctest::hostKeyPath())).find("(ED25519)"), std::string::npos);
  std::string out = run("curl -sv --max-time 30 -k -u " + std::string(nctest::kUser) + ":" + nctest::kPassword +
                        " sftp://127.0.0.1:" + std::to_string(nctest::port()) + "/");
  EXPECT_NE(out.find("Authentication complete"), std::string::npos) << out;
}

// Open TCP connections that never speak: each holds one handshake until the library's
// time-out. Closed when the object goes.
struct SilentConnections {
  std::vector<int> fds;
  explicit SilentConnections(int count) {
    for (int i = 0; i < count; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(nctest::port()));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) fds.push_back(fd);
    }
  }
  ~SilentConnections() {
    for (int fd : fds) close(fd);
  }
};

// Silent connections do not hold up a login: the handshakes do not wait on each other.
TEST(MgmtAgentStation, SilentConnectionsDoNotHoldUpALogin) {
  SilentConnections silent(3);
  ASSERT_EQ(silent.fds.size(), 3u);
  std::string out = client(steps({getStep(internal("<timers/>"))}));
  EXPECT_NE(out.find("\"ok\": true"), std::string::npos) << out;
}

// With the one session served, a newcomer completes its hello and gets a readable refusal;
// once the first session has closed, the next one is served.
TEST(MgmtAgentStation, ASecondSessionGetsAReadableRefusal) {
  std::string ready = nctest::rootPath("/tmp/hold.ready");
  std::string release = nctest::rootPath("/tmp/hold.release");
  std::remove(ready.c_str());
  std::remove(release.c_str());
  std::string first;
  std::thread holder([&] {
    first = client(steps({R"({"op":"hold","ready":")" + ready + R"(","release":")" + release + R"("})"}));
  });
  ASSERT_TRUE(enbtest::waitForText(ready, "ready", std::chrono::seconds(60)));
  std::string second = client(steps({getStep(internal("<timers/>"))}), nctest::kUser, nctest::kPassword,
                              "/tmp/steps2.json");
  nctest::writeRootFile("/tmp/hold.release", "go\n");
  holder.join();
  EXPECT_NE(second.find("resource-denied"), std::string::npos) << second;
  EXPECT_NE(second.find("one session at a time"), std::string::npos) << second;
  EXPECT_NE(first.find("\"ok\": true"), std::string::npos) << first;
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    served = client(steps({getStep(internal("<timers/>"))})).find("\"ok\": true") != std::string::npos;
  }
  EXPECT_TRUE(served);
}

// A station's lock of running binds the NETCONF sessions only: dsquery's UPDATE, a write made
// beside the agent, stores its value while the station holds the lock (as the READMEs say).
TEST(MgmtAgentStation, DsqueryWritesBesideAStationsLockOfRunning) {
  ASSERT_NE(client(steps({editStep(internal("<timers><guard-timeout-rel>24</guard-timeout-rel></timers>"))})).find("\"ok\": true"),
            std::string::npos);
  std::string ready = nctest::rootPath("/tmp/lock.ready");
  std::string release = nctest::rootPath("/tmp/lock.release");
  std::remove(ready.c_str());
  std::remove(release.c_str());
  std::string station;
  std::thread holder([&] {
    station = client(steps({R"({"op":"dispatch","rpc":"<lock xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><target><running/></target></lock>"})",
                            R"({"op":"hold","ready":")" + ready + R"(","release":")" + release + R"("})"}));
  });
  ASSERT_TRUE(enbtest::waitForText(ready, "ready", std::chrono::seconds(60)));
  std::string command = "echo 'UPDATE /enb-internal/timers SET guard-timeout-rel=25' | BOOTSTRAP_FILENAME=" +
                        enbtest::shellQuoted(nctest::rootPath("/mnt/common/bootstrap.txt")) + " " +
                        enbtest::shellQuoted(DSQUERY_PROGRAM) + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  const std::string stored = nctest::stored("/enb-internal/timers", "guard-timeout-rel");
  nctest::writeRootFile("/tmp/lock.release", "go\n");
  holder.join();
  EXPECT_NE(station.find("<ok/>"), std::string::npos) << "the lock: " << station;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stored, "25") << "dsquery's UPDATE under the lock";
}

// A refused secret is neither echoed to the client nor logged; the mask get-config shows is
// never stored: written back (a backup restored) it keeps the secret stored there, and where
// none is stored it is refused.
TEST(MgmtAgentStation, SecretsAreNotEchoedNorLoggedAndTheMaskIsNotWritten) {
  std::string secret = "pw-" + std::string(70, 'Q');
  std::string out = client(steps({editStep(enb("<performance-management-3gpp><password>" + secret +
                                               "</password></performance-management-3gpp>"))}));
  EXPECT_NE(out.find("invalid-value"), std::string::npos) << out;
  EXPECT_EQ(out.find("QQQQ"), std::string::npos) << out;
  EXPECT_EQ(nctest::agentLog().find("QQQQ"), std::string::npos);
  out = client(steps({editStep(enb("<performance-management-3gpp><password>kept-1</password></performance-management-3gpp>")),
                      editStep(enb("<performance-management-3gpp><password>********</password></performance-management-3gpp>")),
                      editStep(enb("<performance-management-3gpp nc:operation=\\\"replace\\\"><password>********</password>"
                                   "</performance-management-3gpp>"))}));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb/performance-management-3gpp", "password"), "kept-1");
  out = client(steps({editStep(enb("<performance-management-3gpp><user-name>********</user-name></performance-management-3gpp>"))}));
  EXPECT_NE(out.find("the mask of a secret cannot be written"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb/performance-management-3gpp", "user-name"), "");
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

// The text of the first <name> element of an XML reply (its attributes skipped, the XML
// escapes undone); "(none)" when the reply has no such element.
std::string elementText(std::string const& xml, std::string const& name) {
  std::size_t open = xml.find("<" + name);
  while (open != std::string::npos && xml[open + 1 + name.size()] != '>' && xml[open + 1 + name.size()] != ' ') {
    open = xml.find("<" + name, open + 1);
  }
  if (open == std::string::npos) return "(none)";
  std::size_t from = xml.find('>', open) + 1;
  std::size_t to = xml.find("</" + name + ">", from);
  if (to == std::string::npos) return "(unclosed)";
  std::string text = xml.substr(from, to - from);
  static const std::pair<const char*, char> kEscapes[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (auto const& e : kEscapes) {
    for (std::size_t at = 0; (at = text.find(e.first, at)) != std::string::npos; ++at) text.replace(at, std::strlen(e.first), 1, e.second);
  }
  return text;
}

// Refused edits carry the error-tag of RFC 6241 Appendix A, the data path they name (none
// when it does not fit the answer, rather than a cut one) and their reason, cut with "..."
// when it does not fit; every rpc-error lists its children in the RFC's order (type, tag,
// severity, path, message, info).
TEST(MgmtAgentStation, RefusedEditsCarryTheirErrorTagAndTheChildrenInOrder) {
  ASSERT_NE(client(steps({editStep(internal("<timers><guard-timeout-con>81</guard-timeout-con></timers>"))}))
                .find("<ok/>"),
            std::string::npos);
  const std::string op = R"( xmlns:nc=\"urn:ietf:params:xml:ns:netconf:base:1.0\" nc:operation=)";
  // A delete of the absent acs entry `url`: data-missing naming it.
  auto deleteAcs = [&op](std::string const& url) {
    return "<config>" + internal("<acs-list><acs" + op + R"(\"delete\"><url>)" + url + "</url></acs></acs-list>") +
           "</config>";
  };
  const std::string acs = "/orvanta-enb-internal:enb-internal/acs-list/acs[url='";
  // A delete of an absent sib-mapping-info entry below a sib-scheduling-info whose si-id
  // makes the error-path `bytes` long (its last 15 characters of 2 bytes: the bound of si-id
  // is 64 characters); its message, "data missing: /enb" and the path after its
  // "/orvanta-enb:enb", is two bytes longer.
  const std::string sibInfo = "/cu-cell-list/cell[local-cell-id='978']/radio-resource-common/sib-scheduling-info-list/"
                              "sib-scheduling-info[si-id='";
  const std::string sibEntry = "']/sib-mapping-info[sib-mapping-info='sib-type-3']";
  // As stored (U+00E9 in UTF-8) or as the edit writes it (a character reference).
  auto siId = [&](std::size_t bytes, bool written = false) {
    std::string id(bytes - std::strlen("/orvanta-enb:enb") - sibInfo.size() - sibEntry.size() - 30, 'u');
    for (int i = 0; i < 15; ++i) id += written ? "&#233;" : "\xC3\xA9";
    return id;
  };
  auto deleteSibEntry = [&](std::size_t bytes) {
    return "<config>" + enb("<cu-cell-list><cell><local-cell-id>978</local-cell-id><radio-resource-common>"
                            "<sib-scheduling-info-list><sib-scheduling-info><si-id>" + siId(bytes, true) + "</si-id>"
                            "<sib-mapping-info" + op + R"(\"delete\">sib-type-3</sib-mapping-info></sib-scheduling-info>)"
                            "</sib-scheduling-info-list></radio-resource-common></cell></cu-cell-list>") + "</config>";
  };
  auto sibPath = [&](std::size_t bytes) { return "/orvanta-enb:enb" + sibInfo + siId(bytes) + sibEntry; };
  auto sibMissing = [&](std::size_t bytes) { return "data missing: /enb" + sibInfo + siId(bytes) + sibEntry; };
  const std::string cell978 = "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='978']";
  const std::string timers = "/orvanta-enb-internal:enb-internal/timers";
  struct Case {
    const char* what;
    std::string edit;  // the edit-config's children after the target
    const char* tag;
    std::string path;  // the whole error-path, "(none)" when it has none
    std::string text;  // the whole error-message
    std::vector<std::string> info;  // in error-info
  } cases[] = {
      {"a create of something stored", "<config>" + internal("<timers" + op + R"(\"create\"/>)") + "</config>",
       "data-exists", timers, "data exists: /enb-internal/timers", {}},
      {"a delete of something absent",
       "<config>" + enb("<cu-cell-list><cell" + op + R"(\"delete\"><local-cell-id>977</local-cell-id></cell></cu-cell-list>)") +
           "</config>",
       "data-missing", "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='977']",
       "data missing: /enb/cu-cell-list/cell[local-cell-id='977']", {}},
      {"an unknown leaf", "<config>" + internal("<timers><no-such-leaf>5</no-such-leaf></timers>") + "</config>",
       "unknown-element", timers, R"(Node "no-such-leaf" not found as a child of "timers" node.)",
       {"<bad-element>no-such-leaf</bad-element>"}},
      {"an unknown namespace", R"(<config><zzz xmlns=\"urn:example:unknown\"><a>1</a></zzz></config>)",
       "unknown-namespace", "(none)", R"(No module with namespace "urn:example:unknown" in the context.)",
       {"<bad-element>zzz</bad-element>", "<bad-namespace>urn:example:unknown</bad-namespace>"}},
      {"no config", "", "missing-element", "(none)", "edit-config without config", {"<bad-element>config</bad-element>"}},
      {"a config-false leaf",
       "<config>" + enb("<cu-cell-list><cell><local-cell-id>978</local-cell-id><cbrs><send-installation-param>true"
                        "</send-installation-param></cbrs></cell></cu-cell-list>") + "</config>",
       "invalid-value", cell978 + "/cbrs/send-installation-param",
       R"(Unexpected data state node "send-installation-param" found.)", {"<bad-element>send-installation-param</bad-element>"}},
      {"the mask of a secret",
       "<config>" + enb("<cu-cell-list><cell><local-cell-id>978</local-cell-id><cbrs><sas-url>********</sas-url></cbrs>"
                        "</cell></cu-cell-list>") + "</config>",
       "invalid-value", cell978 + "/cbrs/sas-url", "the mask of a secret cannot be written: " + cell978 + "/cbrs/sas-url", {}},
      {"a leaf's own delete",
       "<config>" + internal("<timers><guard-timeout-con" + op + R"(\"delete\"/></timers>)") + "</config>",
       "operation-not-supported", timers + "/guard-timeout-con", "delete and remove of a single leaf are not supported",
       {"<bad-element>guard-timeout-con</bad-element>"}},
      {"a leaf's own remove",
       "<config>" + internal("<timers><guard-timeout-con" + op + R"(\"remove\"/></timers>)") + "</config>",
       "operation-not-supported", timers + "/guard-timeout-con", "delete and remove of a single leaf are not supported",
       {"<bad-element>guard-timeout-con</bad-element>"}},
      {"a reason that just fits the answer", deleteSibEntry(253), "data-missing", sibPath(253), sibMissing(253), {}},
      {"a reason one byte too long for the answer", deleteSibEntry(254), "data-missing", sibPath(254),
       sibMissing(254).substr(0, 252) + "...", {}},
      {"a path that just fits the answer", deleteSibEntry(255), "data-missing", sibPath(255),
       sibMissing(255).substr(0, 252) + "...", {}},
      {"a path one byte too long for the answer", deleteSibEntry(256), "data-missing", "(none)",
       sibMissing(256).substr(0, 252) + "...", {}},
      // The element named is the entry's, not the end of a key holding '/'.
      {"a delete of an absent entry whose key holds '/'", deleteAcs("http://acs.example/a/b"), "data-missing",
       acs + "http://acs.example/a/b']", "data missing: /enb-internal/acs-list/acs[url='http://acs.example/a/b']",
       {"<bad-element>acs</bad-element>"}},
      // No path can name an entry whose key holds a quote (the datastore's paths quote keys with it).
      {"a list key holding a quote", deleteAcs("it's"), "invalid-value", "(none)", "key value with a quote", {}},
  };
  std::string messages;
  int id = 0;
  for (Case const& c : cases) {
    messages += std::string(messages.empty() ? "" : ",") + R"("<rpc message-id=\")" + std::to_string(++id) +
                R"(\" xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\"><edit-config><target><running/></target>)" +
                c.edit + R"(</edit-config></rpc>")";
  }
  const std::string raw = client(R"([{"op":"raw-session","messages":[)" + messages + "]}]");
  std::size_t at = raw.find("\"xml\"");  // the hello
  id = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    at = raw.find("\"xml\"", at + 1);
    const std::string reply = jsonField(raw, "xml", at);
    ASSERT_NE(reply.find("message-id=\"" + std::to_string(++id) + "\""), std::string::npos) << raw;
    EXPECT_EQ(elementText(reply, "error-tag"), c.tag) << reply;
    EXPECT_EQ(elementText(reply, "error-path"), c.path) << reply;
    EXPECT_EQ(elementText(reply, "error-message"), c.text) << reply;
    const std::string info = elementText(reply, "error-info");
    for (std::string const& e : c.info) EXPECT_NE(info.find(e), std::string::npos) << e << "\n" << reply;
    std::size_t last = 0;
    for (const char* child : {"<error-type>", "<error-tag>", "<error-severity>", "<error-path>", "<error-message",
                              "<error-info>"}) {
      std::size_t where = reply.find(child);
      if (where == std::string::npos) continue;
      EXPECT_GT(where, last) << child << " out of order\n" << reply;
      last = where;
    }
  }
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "81");
}

// A configuration beyond the cap (1 MiB by default) is refused too-big, its error short,
// nothing written; the session serves the next request.
TEST(MgmtAgentStation, AnEditBeyondTheSizeCapIsRefusedTooBig) {
  std::string big = "<wireshark-logging><trace-ip-address>" + std::string(2 << 20, '1') + "</trace-ip-address></wireshark-logging>";
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-rel>71</guard-timeout-rel></timers>" + big)),
                                  getStep(internal("<timers/>"))}));
  EXPECT_NE(out.find("too-big"), std::string::npos) << out.substr(0, 600);
  EXPECT_LT(out.size(), 4000u) << out.substr(0, 600);
  EXPECT_NE(stored("/enb-internal/timers", "guard-timeout-rel"), "71");
  EXPECT_NE(out.find("\"ok\": true"), std::string::npos) << out.substr(0, 600);
}

// With the broker down, an edit written to the datastore is answered <ok/> at once and the
// session keeps serving; its change notice goes out once the broker is back.
TEST(MgmtAgentStation, WithTheBrokerDownEditsAreAnsweredAndTheNoticeFollowsWhenItReturns) {
  std::string output;
  std::unique_ptr<enbtest::PeerProcess> peer = nctest::startLifecyclePeer(LIFECYCLE_PEER, output);
  ASSERT_TRUE(enbtest::waitForText(output, "SUBSCRIBED")) << enbtest::readFile(output);
  // The agent's broker link up (made by its first notice) before the broker goes.
  ASSERT_NE(client(steps({editStep(internal("<limits><max-ues-product>7</max-ues-product></limits>"))})).find("<ok/>"),
            std::string::npos);
  ASSERT_TRUE(enbtest::waitForText(output, "RECONF /enb-internal/limits", std::chrono::seconds(60)))
      << enbtest::readFile(output);
  ASSERT_TRUE(enbtest::sharedNats().stop());
  const std::size_t logAt = nctest::agentLog().size();
  std::string out = client(steps({editStep(internal("<cqi-reporting><sub-band-size>2</sub-band-size></cqi-reporting>")),
                                  getStep(internal("<cqi-reporting/>")),
                                  editStep(internal("<timers><guard-timeout-con>61</guard-timeout-con></timers>"))}));
  // The waiting notice is kept, and not offered to the link (nor logged as dropped) each second.
  const std::uint64_t rounds = NetConf::noticeRetries();
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       NetConf::noticeRetries() < rounds + 3 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(NetConf::noticeRetries(), rounds + 3);
  std::string log = nctest::agentLog().substr(logAt);
  std::size_t dropped = 0;
  for (std::size_t at = log.find("message dropped"); at != std::string::npos; at = log.find("message dropped", at + 1)) ++dropped;
  EXPECT_LE(dropped, 1u) << log.substr(0, 2000);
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
