#pragma once
// The NETCONF library data mgmtagent answers from its model context: the YANG library
// (RFC 8525, with /modules-state of RFC 7895) under a content-id that names the set of
// modules, and /netconf-state (RFC 6022) with what ietf-netconf-monitoring advertises:
// the capabilities of the hello, the running datastore and every schema get-schema serves.

#include <string>

struct ly_ctx;
struct lyd_node;

namespace NetConf {

// The identifier of the context's set of modules (their names, revisions, namespaces,
// features, submodules and deviations): "orvanta-" and 16 hex digits, the same for the same
// set, another for another. "orvanta-unknown" when the library data cannot be built.
std::string contentIdOf(const ly_ctx* ctx);

// /yang-library and /modules-state of the context under `contentId`, without the file
// paths the library data carries (location, schema): every module is served by get-schema.
// Null when it cannot be built.
lyd_node* yangLibraryData(const ly_ctx* ctx, std::string const& contentId);

// /netconf-state: capabilities (those of the hello), datastores (running) and schemas
// (every module and submodule of the context in YANG and YIN, location NETCONF). Null when
// it cannot be built.
lyd_node* netconfStateData(ly_ctx* ctx);

}  // namespace NetConf
