// The YANG library and /netconf-state as mgmtagent builds them from a model context: the
// content-id names the set of modules, no file path of the server is shown, and
// /netconf-state is valid data listing every schema in both formats.

#include <libyang/libyang.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcLibrary.h"

namespace {

constexpr const char* kIetfModules = "/usr/share/yuma/modules/ietf";

struct Context {
  ly_ctx* ctx = nullptr;
  ~Context() { ly_ctx_destroy(ctx); }
};

// ietf-netconf-monitoring and our orvanta-enb with `features`, and `extra` modules.
std::unique_ptr<Context> contextWith(std::vector<const char*> features, std::vector<const char*> const& extra) {
  auto c = std::make_unique<Context>();
  std::string dirs = std::string(ENB_NETCONF_MODEL_DIR) + ":" + kIetfModules;
  EXPECT_EQ(ly_ctx_new(dirs.c_str(), 0, &c->ctx), LY_SUCCESS);
  features.push_back(nullptr);
  EXPECT_NE(ly_ctx_load_module(c->ctx, "ietf-netconf-monitoring", nullptr, nullptr), nullptr);
  EXPECT_NE(ly_ctx_load_module(c->ctx, "orvanta-enb", nullptr, features.data()), nullptr);
  for (const char* m : extra) EXPECT_NE(ly_ctx_load_module(c->ctx, m, nullptr, nullptr), nullptr) << m;
  return c;
}

std::string printed(lyd_node* tree) {
  char* text = nullptr;
  EXPECT_EQ(lyd_print_mem(&text, tree, LYD_XML, LYD_PRINT_WITHSIBLINGS | LYD_PRINT_SHRINK), LY_SUCCESS);
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

TEST(NcLibrary, TheContentIdChangesWithTheModulesAndOnlyWithThem) {
  struct Case {
    const char* what;
    std::vector<const char*> features;
    std::vector<const char*> extra;
  } cases[] = {
      {"our model", {"integrated-gnss"}, {}},
      {"another feature", {"integrated-gnss", "cbrs"}, {}},
      {"another module", {"integrated-gnss"}, {"orvanta-custom-rpcs"}},
  };
  std::vector<std::string> ids;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = NetConf::contentIdOf(contextWith(c.features, c.extra)->ctx);
    EXPECT_EQ(id.rfind("orvanta-", 0), 0u) << id;
    EXPECT_EQ(id.size(), 8u + 16u) << id;
    EXPECT_EQ(id, NetConf::contentIdOf(contextWith(c.features, c.extra)->ctx)) << "the same modules, another id";
    for (std::string const& other : ids) EXPECT_NE(id, other);
    ids.push_back(id);
  }
}

TEST(NcLibrary, TheYangLibraryShowsNoFilePathOfTheServer) {
  auto c = contextWith({"integrated-gnss"}, {});
  lyd_node* data = NetConf::yangLibraryData(c->ctx, "set-1");
  ASSERT_NE(data, nullptr);
  std::string text = printed(data);
  lyd_free_all(data);
  EXPECT_NE(text.find("<content-id>set-1</content-id>"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("<name>orvanta-enb</name>"), std::string::npos);
  EXPECT_EQ(text.find("file:"), std::string::npos) << text;
  EXPECT_EQ(text.find(ENB_NETCONF_MODEL_DIR), std::string::npos) << text;
}

// RFC 8525: the library names its datastores (running, with the schema of the modules); the
// data is valid against ietf-yang-library.
TEST(NcLibrary, TheYangLibraryNamesTheRunningDatastore) {
  auto c = contextWith({"integrated-gnss"}, {});
  lyd_node* data = NetConf::yangLibraryData(c->ctx, "set-1");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(lyd_validate_all(&data, c->ctx, LYD_VALIDATE_PRESENT, nullptr), LY_SUCCESS) << ly_errmsg(c->ctx);
  std::string text = printed(data);
  lyd_free_all(data);
  EXPECT_NE(text.find(":running</name><schema>complete</schema></datastore>"), std::string::npos) << text;
}

TEST(NcLibrary, NetconfStateListsTheRunningDatastoreAndEverySchemaInBothFormats) {
  auto c = contextWith({"integrated-gnss"}, {});
  lyd_node* state = NetConf::netconfStateData(c->ctx);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(lyd_validate_module(&state, ly_ctx_get_module_implemented(c->ctx, "ietf-netconf-monitoring"), 0, nullptr),
            LY_SUCCESS)
      << ly_errmsg(c->ctx);
  std::string text = printed(state);
  lyd_free_all(state);
  EXPECT_NE(text.find("<capability>urn:ietf:params:netconf:base:1.1</capability>"), std::string::npos) << text;
  EXPECT_NE(text.find("<datastore><name>running</name>"), std::string::npos) << text;
  // One entry of the schema list: its keys, the format an identity of the monitoring module.
  auto hasSchema = [&text](std::string const& name, std::string const& revision, std::string const& format) {
    const std::string keys = "<identifier>" + name + "</identifier><version>" + revision + "</version><format";
    for (std::size_t at = text.find(keys); at != std::string::npos; at = text.find(keys, at + 1)) {
      std::size_t end = text.find("</format>", at);
      if (end != std::string::npos && text.compare(end - format.size() - 1, format.size() + 1, ":" + format) == 0) return true;
    }
    return false;
  };
  std::uint32_t index = 0;
  for (const lys_module* m = nullptr; (m = ly_ctx_get_module_iter(c->ctx, &index)) != nullptr;) {
    for (const char* format : {"yang", "yin"}) EXPECT_TRUE(hasSchema(m->name, m->revision ? m->revision : "", format)) << m->name << " " << format;
  }
  EXPECT_EQ(text.find("file:"), std::string::npos);
  EXPECT_NE(text.find("<location>NETCONF</location>"), std::string::npos);
}

}  // namespace
