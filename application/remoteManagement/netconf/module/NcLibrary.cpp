// The YANG library and /netconf-state of mgmtagent, built from the model context.

#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include "application/remoteManagement/netconf/NcLibrary.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NetConf {
namespace {

// FNV-1a, 64 bits: a stable digest of a text (no secret, only a name for a module set).
std::uint64_t fnv1a(const char* text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char* c = text; *c != '\0'; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  return h;
}

// Frees every leaf below `tree` (its siblings included) whose value is a file URL: the
// library data names the files the modules were read from, which are this server's paths.
void dropFilePaths(lyd_node* tree) {
  for (lyd_node* n = tree; n != nullptr;) {
    lyd_node* next = n->next;
    const char* value = n->schema != nullptr && (n->schema->nodetype & LYD_NODE_TERM) != 0 ? lyd_get_value(n) : nullptr;
    if (value != nullptr && std::strncmp(value, "file:", 5) == 0) {
      lyd_free_tree(n);
    } else {
      dropFilePaths(lyd_child(n));
    }
    n = next;
  }
}

// The schema entries of one module or submodule, in both formats get-schema serves.
bool addSchema(lyd_node* schemas, const lys_module* monitoring, const char* name, const char* revision,
               const char* ns) {
  for (const char* format : {"ietf-netconf-monitoring:yang", "ietf-netconf-monitoring:yin"}) {
    lyd_node* schema = nullptr;
    if (lyd_new_list(schemas, monitoring, "schema", 0, &schema, name, revision ? revision : "", format) != LY_SUCCESS ||
        lyd_new_term(schema, monitoring, "namespace", ns, 0, nullptr) != LY_SUCCESS ||
        lyd_new_term(schema, monitoring, "location", "NETCONF", 0, nullptr) != LY_SUCCESS) {
      return false;
    }
  }
  return true;
}

// The datastore the server has (running) with the schema of every module (RFC 8525: the
// library lists at least one datastore; libyang's data names only the schema). The name of
// the schema is the one libyang gives its one schema.
bool addRunningDatastore(lyd_node* data) {
  for (lyd_node* top = data; top != nullptr; top = top->next) {
    if (top->schema == nullptr || std::strcmp(LYD_NAME(top), "yang-library") != 0) continue;
    for (lyd_node* c = lyd_child(top); c != nullptr; c = c->next) {
      if (std::strcmp(LYD_NAME(c), "schema") != 0 || lyd_child(c) == nullptr) continue;
      const char* schema = lyd_get_value(lyd_child(c));  // the key: its name
      return schema != nullptr &&
             lyd_new_path(top, nullptr, "datastore[name='ietf-datastores:running']/schema", schema, 0, nullptr) ==
                 LY_SUCCESS;
    }
  }
  return false;
}

}  // namespace

lyd_node* yangLibraryData(const ly_ctx* ctx, std::string const& contentId) {
  lyd_node* data = nullptr;
  if (ly_ctx_get_yanglib_data(ctx, &data, "%s", contentId.c_str()) != LY_SUCCESS) return nullptr;
  dropFilePaths(data);
  if (!addRunningDatastore(data)) {
    lyd_free_all(data);
    return nullptr;
  }
  return data;
}

std::string contentIdOf(const ly_ctx* ctx) {
  lyd_node* data = yangLibraryData(ctx, "");
  char* text = nullptr;
  if (data == nullptr || lyd_print_mem(&text, data, LYD_XML, LYD_PRINT_WITHSIBLINGS | LYD_PRINT_SHRINK) != LY_SUCCESS ||
      text == nullptr) {
    lyd_free_all(data);
    return "orvanta-unknown";
  }
  char id[32];
  std::snprintf(id, sizeof(id), "orvanta-%016" PRIx64, fnv1a(text));
  std::free(text);
  lyd_free_all(data);
  return id;
}

lyd_node* netconfStateData(ly_ctx* ctx) {
  const lys_module* monitoring = ly_ctx_get_module_implemented(ctx, "ietf-netconf-monitoring");
  lyd_node* state = nullptr;
  if (monitoring == nullptr || lyd_new_inner(nullptr, monitoring, "netconf-state", 0, &state) != LY_SUCCESS) {
    return nullptr;
  }
  lyd_node* capabilities = nullptr;
  lyd_node* datastores = nullptr;
  lyd_node* datastore = nullptr;
  lyd_node* schemas = nullptr;
  bool ok = lyd_new_inner(state, monitoring, "capabilities", 0, &capabilities) == LY_SUCCESS &&
            lyd_new_inner(state, monitoring, "datastores", 0, &datastores) == LY_SUCCESS &&
            lyd_new_list(datastores, monitoring, "datastore", 0, &datastore, "running") == LY_SUCCESS &&
            lyd_new_inner(state, monitoring, "schemas", 0, &schemas) == LY_SUCCESS;
  // The hello's list: YANG 1.0 modules as capabilities, the rest through the YANG library.
  const char** cpblts = ok ? nc_server_get_cpblts_version(ctx, LYS_VERSION_1_0) : nullptr;
  ok = ok && cpblts != nullptr;
  for (std::size_t i = 0; cpblts != nullptr && cpblts[i] != nullptr; ++i) {
    ok = ok && lyd_new_term(capabilities, monitoring, "capability", cpblts[i], 0, nullptr) == LY_SUCCESS;
    lydict_remove(ctx, cpblts[i]);
  }
  std::free(cpblts);
  std::uint32_t index = 0;
  for (const lys_module* m = nullptr; ok && (m = ly_ctx_get_module_iter(ctx, &index)) != nullptr;) {
    ok = addSchema(schemas, monitoring, m->name, m->revision, m->ns);
    const lysp_include* includes = m->parsed != nullptr ? m->parsed->includes : nullptr;
    for (LY_ARRAY_COUNT_TYPE i = 0; includes != nullptr && i < LY_ARRAY_COUNT(includes); ++i) {
      const lysp_submodule* sub = includes[i].submodule;
      if (ok && sub != nullptr) ok = addSchema(schemas, monitoring, sub->name, sub->revs ? sub->revs[0].date : nullptr, m->ns);
    }
  }
  if (!ok) {
    lyd_free_all(state);
    return nullptr;
  }
  return state;
}

}  // namespace NetConf
