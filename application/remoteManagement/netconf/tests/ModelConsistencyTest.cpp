// The YANG models, the editor table and the datastore's records agree: the generated files
// are those of models.txt, yanglint accepts the modules, every registered path and leaf
// exists in the YANG with the kind and config flag the table says, and every field that the
// record writers store can be answered in a reply (exists in the YANG with a type its stored
// text satisfies).

#include <libyang/libyang.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sstream>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/DataDistribution.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

constexpr const char* kModules[] = {"orvanta-enb@2020-02-12", "orvanta-enb-internal@2020-02-18",
                                    "orvanta-custom-rpcs@2020-02-19"};

std::string modulePrefix(NetConf::EditorSpec const& spec) {
  return std::strcmp(spec.model, "OrvantaEnb") == 0 ? "orvanta-enb" : "orvanta-enb-internal";
}

class Model : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(ly_ctx_new(ENB_NETCONF_MODEL_DIR ":/usr/share/yuma/modules/ietf", 0, &ctx_), LY_SUCCESS);
    const char* features[] = {"integrated-gnss", "cbrs", nullptr};
    ASSERT_NE(ly_ctx_load_module(ctx_, "orvanta-enb", "2020-02-12", features), nullptr) << ly_errmsg(ctx_);
    ASSERT_NE(ly_ctx_load_module(ctx_, "orvanta-enb-internal", "2020-02-18", nullptr), nullptr) << ly_errmsg(ctx_);
    ASSERT_NE(ly_ctx_load_module(ctx_, "orvanta-custom-rpcs", "2020-02-19", nullptr), nullptr) << ly_errmsg(ctx_);
  }
  static void TearDownTestSuite() { ly_ctx_destroy(ctx_); }
  static ly_ctx* ctx_;
};
ly_ctx* Model::ctx_ = nullptr;

TEST_F(Model, GeneratedFilesAreThoseOfTheDescription) {
  EXPECT_EQ(std::system(("python3 " + enbtest::shellQuoted(ENB_NETCONF_MODEL_DIR "/../gen_models.py") + " --check").c_str()), 0);
}

TEST_F(Model, YanglintAcceptsTheModules) {
  for (const char* m : kModules) {
    std::string cmd = "yanglint -p " + enbtest::shellQuoted(ENB_NETCONF_MODEL_DIR) + " -p /usr/share/yuma/modules/ietf " +
                      enbtest::shellQuoted(ENB_NETCONF_MODEL_DIR "/" + std::string(m) + ".yang");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << m;
  }
}

TEST_F(Model, EveryRegisteredPathAndLeafExistsWithItsKindAndConfigFlag) {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  std::size_t leafCount = 0;
  NetConf::LeafSpec const* leaves = NetConf::leafSpecs(leafCount);
  ASSERT_EQ(count, 212u);  // 41 internal (six of them the marker containers the readers take), 171 eNB
  for (std::size_t row = 0; row < count; ++row) {
    NetConf::EditorSpec const& spec = specs[row];
    std::string path = "/" + modulePrefix(spec) + ":" + (spec.xpath + 1);
    const lysc_node* node = lys_find_path(ctx_, nullptr, path.c_str(), 0);
    ASSERT_NE(node, nullptr) << path;
    std::uint16_t expected = spec.kind == NetConf::NodeKind::Container ? LYS_CONTAINER
                             : spec.kind == NetConf::NodeKind::List  ? LYS_LIST
                                                                     : LYS_LEAFLIST;
    EXPECT_EQ(node->nodetype, expected) << path;
    for (std::size_t i = 0; i < spec.leafCount && spec.kind != NetConf::NodeKind::LeafList; ++i) {
      NetConf::LeafSpec const& leaf = leaves[spec.firstLeaf + i];
      std::string leafPath = path + "/" + leaf.name;
      const lysc_node* l = lys_find_path(ctx_, nullptr, leafPath.c_str(), 0);
      ASSERT_NE(l, nullptr) << leafPath;
      EXPECT_EQ(l->nodetype, LYS_LEAF) << leafPath;
      EXPECT_EQ((l->flags & LYS_CONFIG_R) != 0, (leaf.flags & NetConf::kLeafState) != 0) << leafPath;
    }
  }
}

// /enb-internal/radio/phy-c -> EnbInternal_Radio_PhyC_Editor
TEST_F(Model, ClassNamesFollowFromThePaths) {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  for (std::size_t row = 0; row < count; ++row) {
    std::string name;
    bool upper = true;
    for (const char* p = specs[row].xpath + 1; *p != '\0'; ++p) {
      if (*p == '/' || *p == '-') {
        if (*p == '/') name += '_';
        upper = true;
        continue;
      }
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    }
    EXPECT_EQ(name + "_Editor", specs[row].className);
  }
  EXPECT_STREQ(DsGenCRUDOrvantaEnbInternal::EnbInternal_Radio_PhyC_Editor::get().spec().xpath, "/enb-internal/radio/phy-c");
  EXPECT_EQ(&DsGenCRUDOrvantaEnb::Enb_Gnss_Editor::get(), &DsGenCRUDOrvantaEnb::Enb_Gnss_Editor::get());
}

// The eleven bearers come from one loop of the description: each bearer kind has the same
// leaves in the same order under every bearer, and only the data bearers have PDCP rows.
TEST_F(Model, TheElevenBearersHaveTheSameContainersAndLeaves) {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  std::size_t leafCount = 0;
  NetConf::LeafSpec const* leaves = NetConf::leafSpecs(leafCount);
  auto leafNames = [&](std::string const& xpath) {
    std::string names = "?";
    for (std::size_t row = 0; row < count; ++row) {
      if (xpath != specs[row].xpath) continue;
      names.clear();
      for (std::size_t i = 0; i < specs[row].leafCount; ++i) names += std::string(leaves[specs[row].firstLeaf + i].name) + " ";
    }
    return names;  // "?" when no row has the path
  };
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"", "priority prioritised-bit-rate bucket-size-duration logical-channel-group "},
      {"/rlc-config", "rlc-mode "},
      {"/rlc-config/am", "t-poll-retransmit poll-pdu poll-byte max-retx-threshold t-reordering t-status-prohibit "},
      {"/rlc-config/um", "uplink-sn-field-length downlink-sn-field-length t-reordering "},
      {"/pdcp-config", "discard-timer "},
      {"/pdcp-config/rlc-mode-am", "status-report-required "},
      {"/pdcp-config/rlc-mode-um", "pdcp-sn-size "},
  };
  std::size_t bearerRows = 0;
  for (std::size_t row = 0; row < count; ++row) bearerRows += std::strncmp(specs[row].xpath, "/enb/bearer-configs/", 20) == 0;
  EXPECT_EQ(bearerRows, 2u * 4u + 9u * 7u);
  std::vector<std::string> bearers = {"srb1", "srb2"};
  for (int qci = 1; qci <= 9; ++qci) bearers.push_back("drb-qci-" + std::to_string(qci));
  for (std::string const& bearer : bearers) {
    bool data = bearer.compare(0, 4, "drb-") == 0;
    for (auto const& kind : kinds) {
      bool pdcp = kind.first.compare(0, 5, "/pdcp") == 0;
      std::string xpath = "/enb/bearer-configs/" + bearer + kind.first;
      EXPECT_EQ(leafNames(xpath), pdcp && !data ? "?" : kind.second) << xpath;
    }
  }
  EXPECT_STREQ(DsGenCRUDOrvantaEnb::Enb_BearerConfigs_DrbQci9_PdcpConfig_RlcModeUm_Editor::get().spec().xpath,
               "/enb/bearer-configs/drb-qci-9/pdcp-config/rlc-mode-um");
  EXPECT_STREQ(DsGenCRUDOrvantaEnb::Enb_BearerConfigs_Srb2_RlcConfig_Um_Editor::get().spec().xpath,
               "/enb/bearer-configs/srb2/rlc-config/um");
}

TEST_F(Model, TheRegistryNormalisesPathsAndRefusesDuplicates) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_NETCONF, LoggingUtils::LEVEL_DEBUG);
  NetConf::clearEditorRegistryForTest();
  DsGenCRUDOrvantaEnb::OrvantaEnbModel{}.registerPathHandlers();
  DsGenCRUDOrvantaEnbInternal::OrvantaEnbInternalModel{}.registerPathHandlers();
  // A second registration stops at its first row, refused by the registry.
  DsGenCRUDOrvantaEnbInternal::OrvantaEnbInternalModel{}.registerPathHandlers();
  struct Line {
    const char* level;
    const char* function;
    const char* text;
    int count;
  };
  for (Line const& line : {Line{"info", "registerPathHandlers", "Successfully registered all 171 editors for OrvantaEnb", 1},
                           Line{"info", "registerPathHandlers", "Successfully registered all 41 editors for OrvantaEnbInternal", 1},
                           Line{"info", "registerEditorForXPath", "Successfully registered NetConf Editor instance for /enb-internal", 1},
                           Line{"error", "registerEditorForXPath", "There is alerady a handler registered for /enb-internal", 1},
                           Line{"error", "registerPathHandlers", "Could not register /enb-internal in netconf server", 1}}) {
    std::string tail = std::string("|") + line.function + "|" + line.text;
    int n = enbtest::countLogLines(log.text(), line.level, line.function, line.text);
    EXPECT_EQ(n, line.count) << tail;
  }
  EXPECT_EQ(NetConf::getEditorForXPath("/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='3']/phy"),
            &DsGenCRUDOrvantaEnb::Enb_CuCellList_Cell_Phy_Editor::get());
  EXPECT_EQ(NetConf::registerEditorForXPath("/orvanta-enb:enb", DsGenCRUDOrvantaEnb::Enb_Editor::get()), 1);
  EXPECT_EQ(NetConf::getEditorForXPath(("/enb/" + std::string(600, 'x')).c_str()), nullptr);
  EXPECT_EQ(NetConf::getEditorForXPath("/enb/no-such-node"), nullptr);
}

// The range of whole numbers a model type takes: "uint32", "uint8{1..8}", "int8{-30..30}";
// false for a type that is no number.
bool modelRange(std::string const& type, long long& low, unsigned long long& high) {
  const std::size_t brace = type.find('{');
  const std::string base = type.substr(0, brace);
  static const std::vector<std::pair<std::string, std::pair<long long, unsigned long long>>> kBases = {
      {"uint8", {0, 255}}, {"uint16", {0, 65535}}, {"uint32", {0, 4294967295ull}}, {"uint64", {0, ~0ull}},
      {"int8", {-128, 127}}, {"int16", {-32768, 32767}}, {"int32", {-2147483648ll, 2147483647}},
      {"int64", {-9223372036854775807ll - 1, 9223372036854775807ull}}};
  for (auto const& b : kBases) {
    if (b.first != base) continue;
    low = b.second.first;
    high = b.second.second;
    if (brace != std::string::npos) {
      const std::size_t dots = type.find("..", brace);
      low = std::stoll(type.substr(brace + 1, dots - brace - 1));
      high = std::stoull(type.substr(dots + 2));
    }
    return true;
  }
  return false;
}

// What a record field holds: "" when every value of [low, high] fits, else why not.
std::string fieldRefuses(DsRecords::FieldDesc const& field, long long low, unsigned long long high) {
  const unsigned bits = 8 * field.size;
  if (field.kind == DsRecords::FieldKind::Unsigned) {
    const unsigned long long most = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    if (low < 0) return "an unsigned " + std::to_string(bits) + "-bit field";
    return high > most ? "a " + std::to_string(bits) + "-bit field" : "";
  }
  if (field.kind == DsRecords::FieldKind::Signed) {
    const long long most = bits >= 64 ? 9223372036854775807ll : (1ll << (bits - 1)) - 1;
    return low < -most - 1 || high > static_cast<unsigned long long>(most) ? "a signed " + std::to_string(bits) + "-bit field" : "";
  }
  return "a field of another kind";
}

// Calls visit(path, leaf, field) for every record field that reads a configuration leaf of a
// container or list of the model (`path` its schema path and leaf), and visit(path, leaf,
// nullptr) once for each such leaf, before its fields.
template <class Visit>
void forEachConfigLeafRead(Visit visit) {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  std::size_t leafCount = 0;
  NetConf::LeafSpec const* leaves = NetConf::leafSpecs(leafCount);
  for (std::size_t row = 0; row < count; ++row) {
    NetConf::EditorSpec const& spec = specs[row];
    if (spec.kind == NetConf::NodeKind::LeafList || (spec.flags & NetConf::kLeafState) != 0) continue;
    std::vector<const DsRecords::FieldDesc*> fields;
    for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr; t = t->next) {
      DsRecords::leavesAt(t->desc, spec.xpath, fields);
    }
    for (std::size_t i = 0; i < spec.leafCount; ++i) {
      NetConf::LeafSpec const& leaf = leaves[spec.firstLeaf + i];
      if ((leaf.flags & NetConf::kLeafState) != 0) continue;
      const std::string path = std::string(spec.xpath) + "/" + leaf.name + " " + leaf.type;
      visit(path, leaf, nullptr);
      for (const DsRecords::FieldDesc* field : fields) {
        if (std::strcmp(field->leaf, leaf.name) == 0) visit(path, leaf, field);
      }
    }
  }
}

// Every numeric configuration leaf of the model takes only values the records that read it
// can hold: the agent refuses (the model's type) what the cell could not read.
TEST_F(Model, EveryNumericLeafFitsTheRecordFieldsThatReadIt) {
  std::vector<std::string> problems;
  std::size_t numeric = 0;
  std::size_t read = 0;
  std::string last;
  forEachConfigLeafRead([&](std::string const& path, NetConf::LeafSpec const& leaf, const DsRecords::FieldDesc* field) {
    long long low = 0;
    unsigned long long high = 0;
    if (!modelRange(leaf.type, low, high)) return;
    if (field == nullptr) {
      ++numeric;
      return;
    }
    read += path != last;
    last = path;
    const std::string why = fieldRefuses(*field, low, high);
    if (!why.empty()) problems.push_back(path + ": " + why);
  });
  std::string all;
  for (auto const& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << numeric << " numeric leaves (" << read
                                << " read by a record) take values their record cannot hold:\n" << all;
  EXPECT_GT(read, 100u);
}

// Every text leaf of the model that a record reads is read as text, and the model's bound
// (characters) is within the field (bytes, its NUL left out): the agent refuses the rest by
// the field's bytes. A leaf the records read as a number is a number in the model.
TEST_F(Model, EveryTextLeafFitsTheRecordFieldsThatReadIt) {
  std::vector<std::string> problems;
  std::size_t read = 0;
  forEachConfigLeafRead([&](std::string const& path, NetConf::LeafSpec const& leaf, const DsRecords::FieldDesc* field) {
    const std::string type = leaf.type;
    const bool address = type == "address";
    if (field == nullptr || (type.compare(0, 7, "string{") != 0 && !address)) return;
    ++read;
    const unsigned long chars = address ? 45 : std::stoul(type.substr(7));
    if (field->kind != DsRecords::FieldKind::Text) {
      problems.push_back(path + ": read as no text");
    } else if (chars > field->size - 1) {
      problems.push_back(path + ": read into " + std::to_string(field->size) + " bytes");
    }
  });
  std::string all;
  for (auto const& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << read << " record fields of text leaves:\n" << all;
  EXPECT_GE(read, 20u);
}

// The room of every record list at `schema` (the schema paths of a table's lists), appended.
void listRooms(const DsRecords::NodeDesc& node, std::string const& parentSchema, std::string const& schema,
               std::vector<std::uint32_t>& rooms) {
  if (node.pathTemplate == nullptr) return;
  std::string path = node.pathTemplate;
  const std::size_t at = path.find("%s");
  if (node.key == DsRecords::KeyUse::ParentPath && at != std::string::npos) path.replace(at, 2, parentSchema);
  path = DsRecords::schemaPathOf(path.c_str());
  if (node.kind == DsRecords::NodeKind::List && path == schema) rooms.push_back(node.capacity);
  for (std::size_t c = 0; c < node.childCount; ++c) listRooms(*node.children[c], path, schema, rooms);
}

// No list of the model holds more entries than a record that reads it has room for: an
// entry past the room would be stored, served and never read by the cell.
TEST_F(Model, EveryListHoldsNoMoreThanTheRecordsThatReadItHaveRoomFor) {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  std::vector<std::string> problems;
  std::size_t read = 0;
  for (std::size_t row = 0; row < count; ++row) {
    NetConf::EditorSpec const& spec = specs[row];
    if (spec.kind == NetConf::NodeKind::Container) continue;
    std::vector<std::uint32_t> rooms;
    for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr; t = t->next) {
      for (std::size_t i = 0; i < t->desc.nodeCount; ++i) listRooms(*t->desc.nodes[i], "", spec.xpath, rooms);
    }
    read += !rooms.empty();
    for (std::uint32_t room : rooms) {
      if (spec.maxEntries > room) {
        problems.push_back(std::string(spec.xpath) + ": " + std::to_string(spec.maxEntries) + " entries, a record reads " +
                           std::to_string(room));
      }
    }
  }
  std::string all;
  for (auto const& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
  EXPECT_GE(read, 10u);
}

// Every record writer of the datastore access, with an all-zero record, then every stored
// object below /enb and /enb-internal checked against the editors and the YANG.
class Records : public Model {
 protected:
  void SetUp() override {
    root_.writeFile("/mnt/common/bootstrap.txt", "instance.filter: model\nredis.hostname: 127.0.0.1\nredis.port: " +
                                                     std::to_string(enbtest::sharedRedis().port()) + "\n");
  }
  enbtest::TempRoot root_;
};

// The all-zero record, except where zero is outside the radio standard's range of a field
// and no stored configuration holds it: a logical channel's priority is 1..16 (the
// datastore's defaults and every stored bearer use 1 and above) and a measurement report
// carries 1..8 cells; there the record takes the lowest allowed value.
template <class T>
T zeroRecord() {
  return T{};
}
template <>
GBL::_DsOrvantaEnb_Srb1Config_Srb1Config zeroRecord() {
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config record{};
  record.srb1LogicalChannelConfig.priority = 1;
  return record;
}
template <>
GBL::_DsOrvantaEnb_Srb2Config_Srb2Config zeroRecord() {
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config record{};
  record.srb2LogicalChannelConfig.priority = 1;
  return record;
}
template <>
GBL::_DsOrvantaEnb_DrbConfig zeroRecord() {
  GBL::_DsOrvantaEnb_DrbConfig record{};
  record.drbLogicalChannelConfig.priority = 1;
  record.drbRlcUmConfigPresent = record.drbRlcAmConfigPresent = true;
  record.drbPdcpUmConfigPresent = record.drbPdcpAmConfigPresent = true;
  return record;
}
template <>
GBL::_DsOrvantaEnb_MeasConfig_MeasConfig zeroRecord() {
  GBL::_DsOrvantaEnb_MeasConfig_MeasConfig record{};
  record.measConfigHandoverPermanent.maxReportCells = 1;
  return record;
}

template <class T>
std::string writeZero(GBL::CmnResult (*writer)(T const&, const char*), const char* name) {
  T record = zeroRecord<T>();
  return writer(record, nullptr) == GBL::RESULT_SUCCESS ? "" : std::string(name) + " ";
}
template <class T>
std::string writeZero(GBL::CmnResult (*writer)(T const&, unsigned int, const char*), const char* name) {
  T record = zeroRecord<T>();
  return writer(record, 1, nullptr) == GBL::RESULT_SUCCESS ? "" : std::string(name) + " ";
}
// Both entries of the UE eGTP configuration list, delivery order on for drbAm as stored.
template <class T>
std::string writeZero(GBL::CmnResult (*writer)(T const&, GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e, const char*),
                      const char* name) {
  std::string refused;
  for (int type = 0; type < 2; ++type) {
    T record = zeroRecord<T>();
    record.egtpConfigType = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(type);
    record.deliveryOrder = type == 0 ? 1 : 0;
    if (writer(record, record.egtpConfigType, nullptr) != GBL::RESULT_SUCCESS) refused += std::string(name) + " ";
  }
  return refused;
}
template <class T>
std::string writeZero(GBL::CmnResult (*writer)(T const&, GBL::DsOrvantaGeneralTypes_Item_id, const char*),
                      const char* name) {
  T record = zeroRecord<T>();
  GBL::DsOrvantaGeneralTypes_Item_id id{};
  std::strcpy(id.id, "1");
  return writer(record, id, nullptr) == GBL::RESULT_SUCCESS ? "" : std::string(name) + " ";
}

void checkObject(DistributedData::DDconnection& conn, const ly_ctx* ctx, std::string const& path,
                 std::vector<std::string>& problems, int& checked) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  char ns[37] = "model";
  NetConf::INetConfEditor const* editor = NetConf::getEditorForXPath(path.c_str());
  if (editor == nullptr) {
    problems.push_back("no editor for " + path);
    return;
  }
  GBL::KeyValueSet fields(1);
  if (dd.getObject(conn, ns, path.c_str(), fields) == GBL::RESULT_SUCCESS) {
    auto const* generic = static_cast<NetConf::GenericEditor const*>(editor);
    for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
      std::string field = fields.getKey(i);
      ++checked;
      if (editor->spec().kind != NetConf::NodeKind::LeafList && generic->findLeaf(field.c_str()) == nullptr) {
        problems.push_back(path + "/" + field + " is not in the model");
        continue;
      }
      std::string leafPath = editor->spec().kind == NetConf::NodeKind::LeafList ? path.substr(0, path.rfind('['))
                                                                                 : path + "/" + field;
      lyd_node* tree = nullptr;
      if (lyd_new_path(nullptr, ctx, leafPath.c_str(), fields.getValue(i), LYD_NEW_PATH_UPDATE, &tree) != LY_SUCCESS) {
        problems.push_back(leafPath + " = '" + fields.getValue(i) + "': " + ly_errmsg(ctx));
      }
      lyd_free_all(tree);
    }
  }
  GBL::KeyValueSet children(1);
  if (dd.getChildren(conn, ns, path.c_str(), children) != GBL::RESULT_SUCCESS) return;
  for (std::uint64_t i = 0; i < children.getSize(); ++i) checkObject(conn, ctx, children.getValue(i), problems, checked);
}

// With the model's editors registered, walks both stored trees against the model: expects
// no problem and more than `atLeast` objects checked.
void expectStoredTreesFitTheModel(const ly_ctx* ctx, int atLeast) {
  NetConf::clearEditorRegistryForTest();
  DsGenCRUDOrvantaEnb::OrvantaEnbModel{}.registerPathHandlers();
  DsGenCRUDOrvantaEnbInternal::OrvantaEnbInternalModel{}.registerPathHandlers();
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  std::vector<std::string> problems;
  int checked = 0;
  checkObject(*conn, ctx, "/orvanta-enb:enb", problems, checked);
  checkObject(*conn, ctx, "/orvanta-enb-internal:enb-internal", problems, checked);
  (void)dd.releaseConnection(conn);
  EXPECT_GT(checked, atLeast);
  std::string all;
  for (auto const& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

TEST_F(Records, EveryFieldTheRecordWritersStoreFitsTheModel) {
  std::string refused;
#define DS_ROW(Type, Key, freeGet, freeSet) refused += writeZero(&DatastoreGen::freeSet, #freeSet);
#define DS_ROWS_EVERY_LIST
#include "DsRecordRows.inc"
#undef DS_ROWS_EVERY_LIST
#undef DS_ROW
  // Some writers refuse an all-zero record (a required text left empty): they write nothing.
  std::printf("writers refusing an all-zero record: %s\n", refused.c_str());
  expectStoredTreesFitTheModel(ctx_, 20);
}

// Every container the cell configuration, system information and UE-specific readers take,
// as the default FDD and TDD cells and the UE-specific defaults hold them, is answered by
// the model.
TEST_F(Records, TheDefaultCellsTheReadersTakeFitTheModel) {
  std::string error;
  ASSERT_TRUE(dsfixture::loadDefaultCellsAndUeConfig("model", &error)) << error;
  expectStoredTreesFitTheModel(ctx_, 200);
}

}  // namespace
