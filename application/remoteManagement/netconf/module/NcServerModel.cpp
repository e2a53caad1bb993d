// The server's model: the YANG modules and features loaded, the library's state built on
// them, and the RPC callbacks on their schema nodes.
#include "NcServerParts.h"

#include <libnetconf2/log.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "application/remoteManagement/netconf/NcLibrary.h"
#include "NcSessions.h"
#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
constexpr const char* kIetfModules = "/usr/share/yuma/modules/ietf";

// The identifier of our set of modules: the YANG library's content-id (in the hello too)
// and the module-set-id of /modules-state; set once the modules are loaded.
std::string gContentId = "orvanta-unknown";

char* contentIdCallback(void*) { return strdup(gContentId.c_str()); }

// ---- set-up ----

struct ModuleLoad {
  const char* name;
  const char* revision;  // null: the newest found
  const char* features[3];
};
const ModuleLoad kModules[] = {
    {"ietf-netconf", nullptr, {"writable-running", nullptr, nullptr}},
    {"ietf-netconf-monitoring", nullptr, {nullptr, nullptr, nullptr}},
    {"ietf-netconf-with-defaults", nullptr, {nullptr, nullptr, nullptr}},
    {"orvanta-enb", "2020-02-12", {"integrated-gnss", "cbrs", nullptr}},
    {"orvanta-enb-internal", "2020-02-18", {nullptr, nullptr, nullptr}},
    {"orvanta-custom-rpcs", "2020-02-19", {nullptr, nullptr, nullptr}},
};

struct Callback {
  const char* path;
  nc_rpc_clb callback;
};
const Callback kCallbacks[] = {
    {"/ietf-netconf:get", netconf_rpc_get},
    {"/ietf-netconf:get-config", netconf_rpc_getconfig},
    {"/orvanta-custom-rpcs:reboot", netconf_rpc_reboot},
    {"/ietf-netconf:edit-config", netconf_rpc_editconfig},
    {"/ietf-netconf-monitoring:get-schema", rpcGetSchema},
    {"/ietf-netconf:lock", rpcLock},
    {"/ietf-netconf:unlock", rpcUnlock},
    {"/ietf-netconf:kill-session", rpcKillSession},
};

// Loads one module (by name and revision from the search folders, with its features).
GBL::CmnResult localAddModule(NetconfServerContext& s, ModuleLoad const& m) {
  const char* features[3] = {m.features[0], m.features[1], m.features[2]};
  lys_module const* module = ly_ctx_load_module(s.yangContext, m.name, m.revision, features[0] ? features : nullptr);
  if (module == nullptr) return GBL::RESULT_FAILURE;
  const char* file = module->filepath != nullptr ? module->filepath : "";
  const char* slash = std::strrchr(file, '/');
  ENB_LOG_NOTICE(kLog, "Successfully added module %s from %s", m.name, slash != nullptr ? slash + 1 : file);
  return GBL::RESULT_SUCCESS;
}

// True when the implemented module `name` has every feature of `features` enabled; a missing
// module or feature has its warning, written under `caller` (the step that needs them).
bool featuresEnabled(const char* caller, ly_ctx const* ctx, const char* name,
                     std::initializer_list<const char*> features) {
  lys_module const* module = ly_ctx_get_module_implemented(ctx, name);
  if (module == nullptr) {
    ENB_LOG_WARN_AS(caller, kLog, "Could not find module %s", name);
    return false;
  }
  bool all = true;
  for (const char* feature : features) {
    if (lys_feature_value(module, feature) != LY_SUCCESS) {
      ENB_LOG_WARN_AS(caller, kLog, "failed to enable feature: %s\n", feature);
      all = false;
    }
  }
  return all;
}

// Running is writable once ietf-netconf's writable-running is on (the library then announces
// the capability in its hello).
GBL::CmnResult localEnableWritableRunning(NetconfServerContext& s) {
  if (!featuresEnabled(__func__, s.yangContext, "ietf-netconf", {"writable-running"})) {
    ENB_LOG_WARN(kLog, "Failed to make Running instance writable");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_NOTICE(kLog, "Successfully set Running instance to writable");
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult localSetFeatures(NetconfServerContext& s) {
  if (!featuresEnabled(__func__, s.yangContext, "orvanta-enb", {"integrated-gnss", "cbrs"})) {
    ENB_LOG_WARN(kLog, "Failed to set server specific features");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_NOTICE(kLog, "Successfully integrated-gnss and cbrs");
  return GBL::RESULT_SUCCESS;
}

// The modules, the library's own state built on them, writable running and the features.
GBL::CmnResult localSetupModel(NetconfServerContext& s) {
  std::string dirs = settings().modelPath;
  for (std::string const& d : splitList(settings().searchDirs, ':')) dirs += (dirs.empty() ? "" : ":") + d;
  dirs += std::string(dirs.empty() ? "" : ":") + kIetfModules;
  // The libraries' own lines go through our log, without the values they quote.
  ly_set_log_clb(libyangLog, 1);
  ly_log_options(LY_LOLOG | LY_LOSTORE_LAST);
  nc_set_print_clb_session(libnetconfLog);
  if (ly_ctx_new(dirs.c_str(), 0, &s.yangContext) != LY_SUCCESS) {
    // The context is the server record's (made here, with its search folders): its line is the
    // record's creation's.
    ENB_LOG_ERROR_AS("createNetconfServer", kLog, "Could not setup poll structure or libyang context");
    return GBL::RESULT_FAILURE;
  }
  for (ModuleLoad const& m : kModules) {
    if (localAddModule(s, m) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "Could not add %s", m.name);
      return GBL::RESULT_FAILURE;
    }
  }
  ENB_LOG_NOTICE(kLog, "Successfully setup models,try to set the server writable");
  // The library's own state (capabilities, internal callbacks) is built here, after the last
  // change of the schema: callbacks stored on the schema nodes before it would be lost.
  gContentId = contentIdOf(s.yangContext);
  nc_server_set_content_id_clb(contentIdCallback, nullptr, nullptr);
  if (nc_server_init(s.yangContext) != 0) {
    ENB_LOG_WARN(kLog, "Could not call nc_server_init");
    return GBL::RESULT_FAILURE;
  }
  s.serverInitialised = true;
  if (localEnableWritableRunning(s) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  return localSetFeatures(s);
}

GBL::CmnResult localAddCallback(NetconfServerContext& s, Callback const& c) {
  const lysc_node* node = lys_find_path(s.yangContext, nullptr, c.path, 0);
  if (node == nullptr) {
    ENB_LOG_WARN(kLog, "failed to get node %s", c.path);
    return GBL::RESULT_FAILURE;
  }
  const_cast<lysc_node*>(node)->priv = reinterpret_cast<void*>(c.callback);
  ENB_LOG_NOTICE(kLog, "Successfully added callback function for %s", c.path);
  return GBL::RESULT_SUCCESS;
}

// The RPC callbacks on the schema nodes of the loaded modules; edit-config only once running
// is writable (localSetupModel refused the set-up otherwise). Edit-config's callback is the
// model set-up's own step after the check of writable running: its lines are setupNetconfModel's.
GBL::CmnResult localSetupRPCCallbacks(NetconfServerContext& s) {
  for (Callback const& c : kCallbacks) {
    bool edit = std::strcmp(c.path, "/ietf-netconf:edit-config") == 0;
    if (edit) {
      ENB_LOG_NOTICE_AS("setupNetconfModel", kLog,
                        "Netconf started with writable running instance, enable the edit-config rpc");
    }
    if (localAddCallback(s, c) != GBL::RESULT_SUCCESS) {
      if (edit) {
        ENB_LOG_WARN_AS("setupNetconfModel", kLog, "Failed to add callback for %s ", c.path);
      } else {
        ENB_LOG_WARN(kLog, "Failed to setup callback for %s", c.path);
      }
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace

std::string const& contentId() { return gContentId; }

GBL::CmnResult setupNetconfModel(NetconfServerContext& s) {
  if (localSetupModel(s) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup NetConfModel");
    return GBL::RESULT_FAILURE;
  }
  if (localSetupRPCCallbacks(s) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup model callbacks");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_NOTICE(kLog, "Successfully initialised Netconf Model");
  return GBL::RESULT_SUCCESS;
}

}  // namespace NetConf
