#include "tests/support/BrokerAccounts.h"

#include <sstream>

namespace enbtest {

namespace {

// Every subject of a topic: the bare topic and "<topic>.<anything>".
void addTopic(std::vector<std::string>& subjects, const std::string& topic) {
  subjects.push_back(topic);
  subjects.push_back(topic + ".>");
}

std::vector<std::string> subjectsOf(const std::vector<std::string>& topics) {
  std::vector<std::string> out;
  for (const auto& t : topics) addTopic(out, t);
  return out;
}

const char* const kLifecycle = "Topic_LIFECYCLEMANAGEMENT";

struct Permissions {
  std::vector<std::string> publish, subscribe, subscribeDeny;
};

// The table: one row per user.
struct Row {
  const char* user;
  Permissions (*permissions)();
};

Permissions everything() { return {{">"}, {">"}, {}}; }
Permissions mgmtagent() { return {subjectsOf({kLifecycle}), subjectsOf({kLifecycle}), {}}; }
Permissions controller() {
  std::vector<std::string> requests = cellRequestTopics();
  requests.push_back(kLifecycle);
  return {subjectsOf(requests), {">"}, subjectsOf(cellRequestTopics())};
}

const Row kRows[] = {
    {"cellcore", everything},
    {"mgmtagent", mgmtagent},
    {"controller", controller},
    {"test", everything},
};

std::string quotedList(const std::vector<std::string>& subjects) {
  std::string out = "[";
  for (std::size_t i = 0; i < subjects.size(); ++i) out += (i == 0 ? "\"" : ", \"") + subjects[i] + "\"";
  return out + "]";
}

}  // namespace

const std::vector<std::string>& cellRequestTopics() {
  static const std::vector<std::string> topics = {
      // cell configuration (stackrrcuserCellCfg_service)
      "RRCUSER_CELLSETUP_REQUEST", "RRCUSER_CELLDELETE_REQUEST",
      // connections, their local steps and security (stackrrcuserConnection_service, stackrrcuserSecurity_service)
      "RRCUSER_CONNECTION_SETUP_REQ", "RRCUSER_CONNECTION_RECONFIGURE_REQ", "RRCUSER_CONNECTION_REESTABLISH_REQ",
      "RRCUSER_CONNECTION_RELEASE_REQ", "RRCUSER_CONNECTION_DELETE_CONTEXT", "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND",
      "RRCUSER_LOCAL_PDCP_SETUP_REQ",
      "RRCUSER_LOCAL_PDCP_RECONF_REQ", "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ", "RRCUSER_LOCAL_PDCP_RELEASE_REQ",
      "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ",
      "RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ", "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ",
      "RRCUSER_LOCAL_RLC_REESTABLISHMENT_REQ",
      // handover (stackrrcuserHandover_service)
      "RRCUSER_CONNECTION_HO_RECONFIG_REQ", "RRCUSER_LOCAL_PDCP_HO_SETUP_REQ", "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ",
      "RRCUSER_LOCAL_PDCP_DATA_FWD_IND", "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", "RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND",
      "RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ",
      // peer messages (stackrrcuserPeer_service)
      "RRCUSER_CONNREJECT_REQUEST", "RRCUSER_CONNREESTREJECT_REQUEST", "RRCUSER_DLINFORMATIONTRANSFER_REQUEST",
      "RRCUSER_PAGINGPAGEIND_REQUEST", "RRCUSER_PAGINGSYSMOD_REQUEST", "RRCUSER_UECAPABENQUIRY_REQUEST",
      // the relay (GTP tunnels; stackpsrelay_service), remote RRC messages, the environment
      "Topic_PSRELAY", "Topic_RRC_REMOTE_MESSAGE", "ENVIRONMENT_START_REQUEST", "ENVIRONMENT_CONFIGURE_RADIO_REQUEST",
  };
  return topics;
}

const std::vector<std::string>& brokerUsers() {
  static const std::vector<std::string> users = [] {
    std::vector<std::string> u;
    for (const Row& r : kRows) u.push_back(r.user);
    return u;
  }();
  return users;
}

std::string brokerConfiguration(const std::vector<BrokerAccount>& accounts) {
  std::ostringstream out;
  out << "# One user per component; subjects as the code uses them (tests/support/BrokerAccounts.h).\n";
  out << "authorization {\n  users = [\n";
  for (const Row& r : kRows) {
    std::string password;
    for (const auto& a : accounts)
      if (a.user == r.user) password = a.password;
    Permissions p = r.permissions();
    out << "    {user: \"" << r.user << "\", password: \"" << password << "\", permissions: {\n";
    out << "      publish: {allow: " << quotedList(p.publish) << "}\n";
    out << "      subscribe: {allow: " << quotedList(p.subscribe);
    if (!p.subscribeDeny.empty()) out << ", deny: " << quotedList(p.subscribeDeny);
    out << "}\n    }}\n";
  }
  out << "  ]\n}\n";
  return out.str();
}

}  // namespace enbtest
