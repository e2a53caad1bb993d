#pragma once
// What the server's files share: the server itself, its settings, its replies, the parameters
// of a request as the library parsed them, and the RPC callbacks the model registers. One
// file a role: NcServerSettings.cpp, NcReplies.cpp, NcRequestContent.cpp, NcRpc<Name>.cpp
// (one a request), NcServerModel.cpp (modules and callbacks), NcServer.cpp (the server's life).

#include <libnetconf2/log.h>
#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libyang/libyang.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NcFraming.h"
#include "NcLoginGuard.h"
#include "framework/common/GblBase.h"

struct nc_pollsession;
struct nc_server_reply;
struct nc_session;

namespace NetConf {

class NetConfLeafList;
class NetConfNode;
struct _NC_Result;
class Transport;

struct NetconfServerContext {
  ly_ctx* yangContext = nullptr;
  nc_pollsession* pollSet = nullptr;
  Transport* transport = nullptr;
  bool plainSockets = false;
  bool serverInitialised = false;
  unsigned maxSessions = 1;
  int port = 830;
  std::atomic<bool> stop{false};
  int wake[2] = {-1, -1};  // wakes the session loop's wait (NcServer.cpp)
  std::atomic<int> idleCheckMs{1000};  // the session loop's longest wait without an event (NcServer.cpp)
  // After a wait that found input the library did not take, the session loop's next wait first
  // sleeps this long, so that such input costs a few passes a second, not a spin (NcServer.cpp).
  std::atomic<int> untakenInputPauseMs{10};
};

// ---- settings (NcServerSettings.cpp) ----

struct Settings {
  std::string modelPath, searchDirs, hostKey, address = "0.0.0.0", passwordFile, shadowFile;
  std::vector<std::string> users, authorizedKeys;
  bool plain = false;
  int port = 830;
  unsigned maxSessions = 1;
  std::size_t maxContentBytes = 1 << 20;
  MessageLimits limits;
  unsigned idleSeconds = 600;
  bool idleSet = false;  // NETCONF_IDLE_TIMEOUT given: it replaces the server settings' idle time-out
  unsigned kexSeconds = 5;
  StartupLimits startups;
  FailureDelay failureDelay;
};

// The settings read by the last loadSettings() (the defaults before it).
Settings& settings();
void loadSettings();
// The non-empty parts of `text` between `separator`s.
std::vector<std::string> splitList(std::string const& text, char separator);

// How long an RPC callback waits for the module's answer (NcServer.cpp).
std::uint64_t responseWaitUs();
// The YANG library's content-id of the modules loaded (NcServerModel.cpp).
std::string const& contentId();
// Loads the modules and registers the RPC callbacks (NcServerModel.cpp).
GBL::CmnResult setupNetconfModel(NetconfServerContext& s);

// ---- replies (NcReplies.cpp) ----

// `text` with every double-quoted value cut to its first `keep` characters.
std::string scrubValues(const char* text, std::size_t keep);
// The libraries' log lines, routed into ours without the values they quote.
void libyangLog(LY_LOG_LEVEL level, const char* msg, const char* path);
void libnetconfLog(const nc_session*, NC_VERB_LEVEL level, const char* msg);
// An rpc-error of type application; `path` (a data path) also names the bad element, unless
// `element` names it. `ns` is the bad namespace of unknown-namespace, the bad attribute of
// bad-attribute. Characters XML cannot carry in the text or the path become U+FFFD.
nc_server_reply* errorReply(const ly_ctx* ctx, NC_ERR tag, const char* text, const char* path = nullptr,
                            const char* element = nullptr, const char* ns = nullptr);
// The error of content the model refuses (the library's last error, `content` as it parsed it).
nc_server_reply* contentErrorReply(const ly_ctx* ctx, std::string const& fallback, lyd_node const* content);
// Adds every leaf of the list to the data tree `tree`; a leaf the model refuses is skipped.
void addLeaves(const ly_ctx* ctx, NetConfLeafList& leaves, lyd_node*& tree);
// The data reply of a get: `tree` (owned by the reply from here on) as its data.
nc_server_reply* dataReply(lyd_node* rpc, const ly_ctx* ctx, lyd_node* tree);
// The library's own refusal `reply` of `request` (operation-failed without error-path: its
// parse of the request failed) when the request's content holds a value the model refuses:
// made invalid-value with the leaf's path, as the agent answers every other such value.
// False, `reply` unchanged, for any other refusal.
bool mendLibraryRefusal(ly_ctx const* ctx, std::string const& request, std::string& reply);
// The module's refusal of a request, with the error-tag and the data path it names.
nc_server_reply* moduleErrorReply(const ly_ctx* ctx, _NC_Result const& result);
// The refusal of a request of a session past those served at a time, or null.
nc_server_reply* refusal(lyd_node* rpc, nc_session* session);
// The reply to a callback called without its request or session: "bad arguments" when the
// session still gives a context, else none (the library answers for it).
nc_server_reply* missingArguments(const char* rpcName, const char* text, lyd_node* rpc, nc_session* session);

// A line of the RPC callback `rpcName`, written by a step it shares with another callback
// (`kLog` is the file's log module).
#define RPC_LOG(rpcName, level, ...) \
  ENB_LOG_AS(rpcName, kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)

// ---- request parameters (NcRequestContent.cpp) ----

// The parameter `name` of the request, or null.
lyd_node* childNamed(lyd_node* rpc, const char* name);
// Parses the edit's anydata parameter `param` into a request tree, strictly against our
// modules and against the record fields of the cell that read its leaves (a value no record
// can read: 1, its data path in `invalidAt`). Absent: tree null and 0.
GBL::CmnResult parseContent(lyd_node* rpc, const ly_ctx* ctx, const char* param, NetConfNode*& tree, std::string& why,
                            std::string& unsupportedAt, std::string& invalidAt, bool& tooBigContent);
// The top-level nodes of a filter parameter; `owned` says the caller frees them.
GBL::CmnResult parseFilter(lyd_node* param, const ly_ctx* ctx, lyd_node*& filter, bool& owned);
// The data tree the library parsed an anydata parameter into (null when it kept text).
lyd_node const* contentTree(lyd_node* rpc, const char* param);
// The name of the only child of `rpc`'s parameter `param` ("running"), or null.
const char* choiceName(lyd_node* rpc, const char* param);

// ---- RPC callbacks (NcRpc<Name>.cpp; lock, unlock and kill-session in NcSessions.cpp) ----

nc_server_reply* netconf_rpc_get(lyd_node* rpc, nc_session* session);
nc_server_reply* netconf_rpc_getconfig(lyd_node* rpc, nc_session* session);
nc_server_reply* netconf_rpc_editconfig(lyd_node* rpc, nc_session* session);
nc_server_reply* rpcGetSchema(lyd_node* rpc, nc_session* session);
nc_server_reply* netconf_rpc_reboot(lyd_node* rpc, nc_session* session);

}  // namespace NetConf
