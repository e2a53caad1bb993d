// What the NETCONF server asks of the framework's services: its settings come from the
// system utilities' environment (not the process's own), and its texts (edit operations,
// targets, booleans, registered xpaths, leaf names) are matched by the string service's
// compare. Each test stands in for the service and sees the server follow it.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcTypes.h"
#include "application/remoteManagement/netconf/module/NcServerParts.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/SysUtil.h"

namespace {

// The environment as the system utilities give it: only the test's variables; every name
// asked is kept.
class StandInEnvironment : public SysUtil::SysUtilProd {
 public:
  const char* getEnv(const char* name) override {
    asked.emplace_back(name != nullptr ? name : "(null)");
    auto found = name != nullptr ? values.find(name) : values.end();
    return found != values.end() ? found->second.c_str() : nullptr;
  }
  std::map<std::string, std::string> values;
  std::vector<std::string> asked;
};

TEST(NetconfServices, TheSettingsAreThoseOfTheSystemUtilitiesEnvironment) {
  ::setenv("NETCONF_PORT", "999", 1);  // the process's own value, never read
  ::setenv("NETCONF_PLAIN_SOCKETS", "true", 1);
  StandInEnvironment environment;
  GBL::ScopedOverride use(SysUtil::SysUtilInterface::get(), environment);
  struct Case {
    const char* plainSockets;  // null: unset
    bool plain;
  };
  // Only exactly "true" selects the plain transport: the compare is whole-text and exact.
  const Case cases[] = {{"true", true}, {nullptr, false}, {"TRUE", false}, {"true ", false}, {"", false}, {"tru", false}};
  for (const Case& c : cases) {
    environment.values = {{"NETCONF_PORT", "4830"}, {"NETCONF_USERS", "ops,admin"}, {"NETCONF_MODEL_PATH", "/m"}};
    if (c.plainSockets != nullptr) environment.values["NETCONF_PLAIN_SOCKETS"] = c.plainSockets;
    environment.asked.clear();
    NetConf::loadSettings();
    const NetConf::Settings& s = NetConf::settings();
    EXPECT_EQ(s.plain, c.plain) << (c.plainSockets ? c.plainSockets : "(unset)");
    EXPECT_EQ(s.port, 4830);
    EXPECT_EQ(s.users, (std::vector<std::string>{"ops", "admin"}));
    EXPECT_EQ(s.modelPath, "/m");
    for (const char* name : {"NETCONF_PLAIN_SOCKETS", "NETCONF_MODEL_PATH", "NETCONF_HOST_KEY_PATH", "LIBYANG_SEARCH_DIR"}) {
      int times = 0;
      for (const std::string& asked : environment.asked) times += asked == name;
      EXPECT_EQ(times, 1) << name;
    }
  }
  ::unsetenv("NETCONF_PORT");
  ::unsetenv("NETCONF_PLAIN_SOCKETS");
}

// A string service whose compare ignores case: what it finds equal, the server takes as equal.
class CaseBlindStrings : public String::StringInterfaceProd {
 public:
  GBL::CmnResult stringCompare(const char* a, const char* b, std::size_t bytes) override {
    ++calls;
    if (a == nullptr || b == nullptr || bytes != 0) return StringInterfaceProd::stringCompare(a, b, bytes);
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
      if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
        return GBL::RESULT_FAILURE;
    }
    return *a == *b ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  }
  int calls = 0;
};

// What each match gives with the real service (exact) and with the case-blind one.
struct Answers {
  bool operation, target, boolean, editorFound, opStateIsConfig;
};

Answers answers() {
  bool value = false;
  Answers a{};
  a.operation = NetConf::netconf_string2Operation("Replace") == NetConf::NETCONF_OPERATION_REPLACE;
  a.target = NetConf::netconf_string2TargetDB("RUNNING") == NetConf::NETCONF_TARGETDB_RUNNING;
  a.boolean = NetConf::netconf_textToBoolean("True", &value) == GBL::RESULT_SUCCESS && value;
  a.editorFound = NetConf::getEditorForXPath("/orvanta-enb:enb/OAM-State-Management") != nullptr;
  // op-state is the container's config false leaf; an unknown name counts as configuration.
  a.opStateIsConfig = DsGenCRUDOrvantaEnb::Enb_OamStateManagement_Editor::get().isConfigLeaf("Op-State");
  return a;
}

TEST(NetconfServices, TextsAreMatchedByTheStringServicesCompare) {
  NetConf::clearEditorRegistryForTest();
  ASSERT_EQ(NetConf::registerEditorForXPath("/enb/oam-state-management",
                                            DsGenCRUDOrvantaEnb::Enb_OamStateManagement_Editor::get()),
            GBL::RESULT_SUCCESS);
  const Answers exact = answers();
  EXPECT_FALSE(exact.operation);
  EXPECT_FALSE(exact.target);
  EXPECT_FALSE(exact.boolean);
  EXPECT_FALSE(exact.editorFound);
  EXPECT_TRUE(exact.opStateIsConfig);
  CaseBlindStrings strings;
  {
    GBL::ScopedOverride use(String::StringInterface::get(), strings);
    const Answers blind = answers();
    EXPECT_TRUE(blind.operation);
    EXPECT_TRUE(blind.target);
    EXPECT_TRUE(blind.boolean);
    EXPECT_TRUE(blind.editorFound);
    EXPECT_FALSE(blind.opStateIsConfig);
  }
  EXPECT_GT(strings.calls, 0);
  NetConf::clearEditorRegistryForTest();
}

}  // namespace
