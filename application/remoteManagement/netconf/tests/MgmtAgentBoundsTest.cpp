// Every text leaf the cell's records read and every list of the models, walked through the
// agent as a station would, at its bound and one past: what is taken is stored as written
// and read by the cell's own record readers (every record table the program holds), what is
// refused is answered invalid-value (a text) or too many elements (a list) and leaves the
// datastore as it was. Each case starts from the default cells and UE configuration. And the
// whole configuration with every list at its bound is written back as served in one edit.

#include <libyang/libyang.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/distributeddata/DataDistribution.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::internal;
using nctest::ok;
using nctest::redisCommand;
using nctest::snapshot;
using nctest::steps;
using nctest::stored;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

// The value of the first JSON string field `name` of the client's output, as it stands ("" when absent).
std::string rawField(std::string const& out, std::string const& name) {
  const std::string key = "\"" + name + "\": \"";
  const std::size_t at = out.find(key);
  if (at == std::string::npos) return "";
  std::size_t end = at + key.size();
  while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
  return out.substr(at + key.size(), end - at - key.size());
}

// A snapshot ("type:" and the lines of each key's contents) with the lines sorted: Redis gives
// a hash's fields in an order a removal and the same field's return may change, the contents alike.
std::map<std::string, std::vector<std::string>> unordered(std::map<std::string, std::string> const& keys) {
  std::map<std::string, std::vector<std::string>> out;
  for (auto const& key : keys) {
    std::vector<std::string>& lines = out[key.first];
    const std::size_t type = key.second.find(':');
    lines.push_back(key.second.substr(0, type));
    for (std::size_t at = type == std::string::npos ? key.second.size() + 1 : type + 1, end; at <= key.second.size();
         at = end + 1) {
      end = key.second.find('\n', at);
      if (end == std::string::npos) end = key.second.size();
      lines.push_back(key.second.substr(at, end - at));
    }
    std::sort(lines.begin(), lines.end());
  }
  return out;
}

// The datastore as the cases start from it: the default cells and UE configuration alone.
void startFromTheDefaults() {
  ASSERT_EQ(redisCommand({"FLUSHDB"}), "OK");
  std::string error;
  ASSERT_TRUE(dsfixture::loadDefaultCellsAndUeConfig(nctest::kInstance, &error)) << error;
}

// The configuration nodes of the models (none config false), in table order.
std::vector<NetConf::EditorSpec const*> configNodes() {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  std::vector<NetConf::EditorSpec const*> nodes;
  for (std::size_t row = 0; row < count; ++row) {
    if ((specs[row].flags & NetConf::kLeafState) == 0) nodes.push_back(&specs[row]);
  }
  return nodes;
}

// The leaves of a node of the models.
std::vector<NetConf::LeafSpec const*> leavesOf(NetConf::EditorSpec const& spec) {
  std::size_t leafCount = 0;
  NetConf::LeafSpec const* leaves = NetConf::leafSpecs(leafCount);
  std::vector<NetConf::LeafSpec const*> out;
  for (std::size_t i = 0; i < spec.leafCount; ++i) out.push_back(&leaves[spec.firstLeaf + i]);
  return out;
}

// The key leaf of a list of the models (null for another node).
NetConf::LeafSpec const* keyLeafOf(NetConf::EditorSpec const& spec) {
  for (NetConf::LeafSpec const* leaf : leavesOf(spec)) {
    if (spec.kind != NetConf::NodeKind::Container && std::strcmp(leaf->name, spec.key) == 0) return leaf;
  }
  return nullptr;
}

NetConf::EditorSpec const* specOf(std::string const& xpath) {
  std::size_t count = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(count);
  for (std::size_t row = 0; row < count; ++row) {
    if (xpath == specs[row].xpath) return &specs[row];
  }
  return nullptr;
}

// The key value of a stored list entry's path ("/a/b[k='v']" -> "v").
std::string keyOf(std::string const& entry) {
  const std::size_t open = entry.rfind("='");
  return open == std::string::npos ? "" : entry.substr(open + 2, entry.size() - open - 4);
}

// The first stored entry of the list `name` below the stored object `parent`, "" for none.
std::string firstEntry(std::string const& parent, std::string const& name) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet children(1);
  std::string found;
  if (dd.getChildren(*conn, ns, parent.c_str(), children) == GBL::RESULT_SUCCESS) {
    for (std::uint64_t i = 0; i < children.getSize() && found.empty(); ++i) {
      const std::string child = children.getValue(i);
      if (child.compare(parent.size(), name.size() + 2, "/" + name + "[") == 0) found = child;
    }
  }
  (void)dd.releaseConnection(conn);
  return found;
}

// Where a case writes: below `schema` (a container's or list's schema path), through the
// first stored entry of each list on the way (a new one "k1" or 1 where none is stored), or,
// for the last list, the entry `lastKey` when given (a new entry, the stored first entry's
// other fields copied into it so that its readers find them).
struct Place {
  std::string path;                 // the datastore's path of the object written
  std::string xml;                  // the edit's body inside the root's element, "%s" for what the object gets
  std::map<std::string, std::string> keys;  // list name -> key value on the way
};

// True when the key of the list `spec` is a text.
bool keyIsText(NetConf::EditorSpec const& spec) {
  NetConf::LeafSpec const* key = keyLeafOf(spec);
  return key != nullptr && std::strncmp(key->type, "string", 6) == 0;
}

Place placeOf(std::string const& schema, const char* lastKey = nullptr, const char* lastKeyXml = nullptr) {
  Place place;
  std::vector<std::string> segments;
  for (std::size_t at = 1, end; at < schema.size(); at = end + 1) {
    end = schema.find('/', at);
    if (end == std::string::npos) end = schema.size();
    segments.push_back(schema.substr(at, end - at));
  }
  place.path = "/" + segments[0];
  std::string schemaSoFar = place.path, open, close;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    schemaSoFar += "/" + segments[i];
    NetConf::EditorSpec const* spec = specOf(schemaSoFar);
    std::string inside;
    if (spec != nullptr && spec->kind == NetConf::NodeKind::List) {
      const bool last = i + 1 == segments.size();
      const std::string stored = firstEntry(place.path, segments[i]);
      std::string key = last && lastKey != nullptr ? lastKey : keyOf(stored);
      const std::string keyXml = last && lastKeyXml != nullptr ? lastKeyXml : key;
      if (key.empty()) key = keyIsText(*spec) ? "k1" : "1";
      place.keys[segments[i]] = key;
      inside = "<" + std::string(spec->key) + ">" + (keyXml.empty() ? key : keyXml) + "</" + spec->key + ">";
      if (last && lastKey != nullptr && !stored.empty()) {
        for (auto const& field : nctest::fieldsAt(nctest::kInstance, stored)) {
          if (field.first != spec->key) inside += "<" + field.first + ">" + field.second + "</" + field.first + ">";
        }
      }
      place.path += "/" + segments[i] + "[" + spec->key + "='" + key + "']";
    } else {
      place.path += "/" + segments[i];
    }
    open += "<" + segments[i] + ">" + inside;
    close = "</" + segments[i] + ">" + close;
  }
  place.xml = open + "%s" + close;
  return place;
}

std::string edit(Place const& place, std::string const& what, bool internalRoot) {
  std::string body = place.xml;
  body.replace(body.find("%s"), 2, what);
  return internalRoot ? internal(body) : enb(body);
}

// The record key a table's reads take for the place: the cell on the way (or cell 1), the
// text of the first other list's key on the way.
DsRecords::RecordKey keyFor(Place const& place, std::string& text) {
  DsRecords::RecordKey key;
  auto cell = place.keys.find("cell");
  key.cellId = cell != place.keys.end() ? static_cast<std::uint32_t>(std::stoul(cell->second)) : 1;
  for (auto const& k : place.keys) {
    if (k.first != "cell") text = k.second;
  }
  key.text = text.empty() ? nullptr : text.c_str();
  return key;
}

// The record tables that read the leaf `leaf` of the node `node` (a schema path).
std::vector<DsRecords::RecordDesc const*> readersOf(std::string const& node, const char* leaf,
                                                    std::size_t* fieldBytes = nullptr) {
  std::vector<DsRecords::RecordDesc const*> readers;
  for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr; t = t->next) {
    std::vector<const DsRecords::FieldDesc*> fields;
    DsRecords::leavesAt(t->desc, node, fields);
    bool reads = false;
    for (const DsRecords::FieldDesc* f : fields) {
      if (std::strcmp(f->leaf, leaf) != 0) continue;
      reads = true;
      if (fieldBytes != nullptr && f->kind == DsRecords::FieldKind::Text && f->size - 1 < *fieldBytes) *fieldBytes = f->size - 1;
    }
    if (reads) readers.push_back(&t->desc);
  }
  return readers;
}

// The names of the readers of the place that do not read it (empty: all read it).
std::string readersFailing(std::vector<DsRecords::RecordDesc const*> const& readers, Place const& place) {
  std::string failing, text;
  const DsRecords::RecordKey key = keyFor(place, text);
  for (DsRecords::RecordDesc const* desc : readers) {
    std::vector<std::max_align_t> record(desc->size / sizeof(std::max_align_t) + 1);
    if (DsRecords::readRecord(*desc, record.data(), key, nctest::kInstance) != GBL::RESULT_SUCCESS) {
      failing += std::string(desc->readerName) + " ";
    }
  }
  return failing;
}

// The leaves other than `leaf` that the readers of the node `node` require (no default), each
// with a value their field takes: what a case writes beside its leaf into an object not stored yet.
std::string requiredBeside(std::string const& node, const char* leaf, std::string const& objectPath) {
  if (!nctest::fieldsAt(nctest::kInstance, objectPath).empty()) return "";
  std::map<std::string, std::string> required;
  for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr; t = t->next) {
    std::vector<const DsRecords::FieldDesc*> fields;
    DsRecords::leavesAt(t->desc, node, fields);
    for (const DsRecords::FieldDesc* f : fields) {
      if (f->value != nullptr || std::strcmp(f->leaf, leaf) == 0) continue;
      required[f->leaf] = f->kind == DsRecords::FieldKind::Bool   ? "false"
                          : f->kind == DsRecords::FieldKind::Text ? "1"  // an address too
                          : f->kind == DsRecords::FieldKind::Enum ? f->enumTable->literals[0]
                                                                  : "0";
    }
  }
  std::string xml;
  for (auto const& r : required) xml += "<" + r.first + ">" + r.second + "</" + r.first + ">";
  return xml;
}

// A text of `bytes` bytes in UTF-8 and at most `chars` characters (4-byte characters first,
// as few as it takes), in UTF-8 and as the edit writes it; false when none is.
bool textOf(std::size_t bytes, std::size_t chars, std::string& utf8, std::string& xml) {
  std::size_t wide = bytes > chars ? (bytes - chars + 2) / 3 : 0;
  if (4 * wide > bytes) return false;
  utf8 = xml = "";
  for (std::size_t i = 0; i < wide; ++i) utf8 += "\xF0\x9F\x93\xA1", xml += "&#128225;";
  utf8 += std::string(bytes - 4 * wide, 'a');
  xml += std::string(bytes - 4 * wide, 'a');
  return true;
}

struct TextCase {
  std::string what;
  std::string utf8, xml;  // the value, stored and as written
  bool taken;
};

// The values a text leaf of `chars` characters (the model) and `bytes` bytes (its records)
// is walked with: its longest in characters and in bytes, and one past each.
std::vector<TextCase> textCases(std::string const& type, std::size_t chars, std::size_t bytes) {
  std::vector<TextCase> cases;
  if (type == "address") {
    const std::string longest = "0000:0000:0000:0000:0000:ffff:255.255.255.255";  // 45 characters
    cases.push_back({"the longest address", longest, longest, true});
    cases.push_back({"an address one character longer", "0" + longest, "0" + longest, false});
    return cases;
  }
  const std::size_t most = chars < bytes ? chars : bytes;
  cases.push_back({"its most characters of one byte", std::string(most, 'a'), std::string(most, 'a'), true});
  cases.push_back({"one character of one byte more", std::string(most + 1, 'a'), std::string(most + 1, 'a'), false});
  TextCase wide{"its most bytes in the fewest characters", "", "", true};
  if (textOf(bytes < 4 * chars ? bytes : 4 * chars, chars, wide.utf8, wide.xml)) cases.push_back(wide);
  TextCase past{"one byte more, within the model's characters", "", "", false};
  if (bytes < 4 * chars && textOf(bytes + 1, chars, past.utf8, past.xml)) cases.push_back(past);
  return cases;
}

// Every configuration text leaf of the models that a record of the cell reads, at its bound
// and one past, in characters and in bytes.
TEST(MgmtAgentBounds, EveryTextLeafTheRecordsReadIsTakenAtItsBoundAndRefusedOnePast) {
  std::size_t walked = 0;
  for (NetConf::EditorSpec const* node : configNodes()) {
    NetConf::EditorSpec const& spec = *node;
    if (spec.kind == NetConf::NodeKind::LeafList) continue;
    for (NetConf::LeafSpec const* each : leavesOf(spec)) {
      NetConf::LeafSpec const& leaf = *each;
      const std::string type = leaf.type;
      if ((leaf.flags & NetConf::kLeafState) != 0 || (type.compare(0, 7, "string{") != 0 && type != "address")) continue;
      std::size_t bytes = ~std::size_t{0};
      const std::vector<DsRecords::RecordDesc const*> readers = readersOf(spec.xpath, leaf.name, &bytes);
      if (readers.empty()) continue;
      ++walked;
      const std::size_t chars = type == "address" ? 45 : std::stoul(type.substr(7));
      const bool isKey = spec.kind == NetConf::NodeKind::List && std::strcmp(spec.key, leaf.name) == 0;
      const bool internalRoot = std::strncmp(spec.xpath, "/enb-internal", 13) == 0;
      for (TextCase const& c : textCases(type, chars, bytes)) {
        SCOPED_TRACE(std::string(spec.xpath) + "/" + leaf.name + ": " + c.what);
        startFromTheDefaults();
        const Place place = isKey ? placeOf(spec.xpath, c.utf8.c_str(), c.xml.c_str()) : placeOf(spec.xpath);
        const std::string value = "<" + std::string(leaf.name) + ">" + c.xml + "</" + leaf.name + ">" +
                                  requiredBeside(spec.xpath, leaf.name, place.path);
        const auto before = unordered(snapshot());
        const std::string out = client(steps({editStep(edit(place, isKey ? "" : value, internalRoot))}));
        if (c.taken) {
          EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
          EXPECT_EQ(stored(place.path.c_str(), leaf.name), c.utf8);
          EXPECT_EQ(readersFailing(readers, place), "");
        } else {
          EXPECT_NE(out.find("\"tag\": \"invalid-value\""), std::string::npos) << out.substr(0, 2000);
          const std::string path = rawField(out, "path"), end = "/" + std::string(leaf.name);
          EXPECT_TRUE(path.size() > end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) << out;
          EXPECT_TRUE(unordered(snapshot()) == before) << out.substr(0, 2000);
        }
      }
    }
  }
  EXPECT_GE(walked, 14u);
}

// A cell's CSG identity is the unsigned 32-bit number SIB1, the S1 set-up and SON read: its
// largest is taken and read by all three, text ("csg-7", once stored and failing every read
// of the cell) and one past the largest are refused.
TEST(MgmtAgentBounds, TheCsgIdentityIsTheNumberItsRecordsRead) {
  const std::vector<DsRecords::RecordDesc const*> readers = readersOf("/enb/cu-cell-list/cell/cell-access", "csg-identity");
  ASSERT_EQ(readers.size(), 3u);
  startFromTheDefaults();
  const Place place = placeOf("/enb/cu-cell-list/cell/cell-access");
  ASSERT_EQ(place.path, "/enb/cu-cell-list/cell[local-cell-id='1']/cell-access");
  for (const char* refused : {"csg-7", "4294967296", "-1"}) {
    SCOPED_TRACE(refused);
    const auto before = unordered(snapshot());
    const std::string out =
        client(steps({editStep(edit(place, std::string("<csg-identity>") + refused + "</csg-identity>", false))}));
    EXPECT_NE(out.find("\"tag\": \"invalid-value\", \"path\": \"/orvanta-enb:enb" + place.path.substr(4) + "/csg-identity\""),
              std::string::npos) << out;
    EXPECT_TRUE(unordered(snapshot()) == before) << out;
  }
  EXPECT_TRUE(ok(client(steps({editStep(edit(place, "<csg-identity>4294967295</csg-identity>", false))}))));
  EXPECT_EQ(stored(place.path.c_str(), "csg-identity"), "4294967295");
  EXPECT_EQ(readersFailing(readers, place), "");
}

// The entries the record `desc` read of the list at `schema` (the first entry of each list on
// the way), -1 when it reads no such list.
long long entriesRead(DsRecords::NodeDesc const& node, unsigned char const* base, std::string const& parentSchema,
                      std::string const& schema) {
  if (node.pathTemplate == nullptr) return -1;
  std::string path = node.pathTemplate;
  const std::size_t at = path.find("%s");
  if (node.key == DsRecords::KeyUse::ParentPath && at != std::string::npos) path.replace(at, 2, parentSchema);
  path = DsRecords::schemaPathOf(path.c_str());
  if (node.kind == DsRecords::NodeKind::List && path == schema) {
    unsigned char const* count = base + node.countOffset;
    return node.countSize == 1 ? *count : static_cast<long long>(*reinterpret_cast<std::uint16_t const*>(count));
  }
  for (std::size_t c = 0; c < node.childCount; ++c) {
    const long long n = entriesRead(*node.children[c], base + node.baseOffset, path, schema);
    if (n >= 0) return n;
  }
  return -1;
}

// The stored entries of the list `name` below the stored object `parent`.
std::size_t storedEntries(std::string const& parent, std::string const& name) {
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  GBL::KeyValueSet children(1);
  std::size_t n = 0;
  if (dd.getChildren(*conn, ns, parent.c_str(), children) == GBL::RESULT_SUCCESS) {
    for (std::uint64_t i = 0; i < children.getSize(); ++i) {
      n += std::string(children.getValue(i)).compare(parent.size(), name.size() + 2, "/" + name + "[") == 0;
    }
  }
  (void)dd.releaseConnection(conn);
  return n;
}

// The key values a list's new entries take, in order: numbers from 200, texts "k1"..., an
// enumeration's literals (as many as it has) not stored yet.
std::vector<std::string> newKeys(NetConf::LeafSpec const& key, std::string const& parent, std::string const& name,
                                 std::size_t wanted) {
  std::vector<std::string> keys;
  const std::string type = key.type;
  if (type.compare(0, 5, "enum:") == 0) {
    const DsRecords::FieldDesc* field = nullptr;
    for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr && field == nullptr; t = t->next) {
      for (std::string const& node : DsRecords::schemaPaths(t->desc)) {
        std::vector<const DsRecords::FieldDesc*> fields;
        DsRecords::leavesAt(t->desc, node, fields);
        for (const DsRecords::FieldDesc* f : fields) {
          if (f->kind == DsRecords::FieldKind::Enum && std::strcmp(f->leaf, key.name) == 0 && node.size() > name.size() &&
              node.compare(node.size() - name.size(), name.size(), name) == 0) {
            field = f;
          }
        }
      }
    }
    if (field == nullptr) return keys;
    for (std::uint32_t i = 0; i < field->enumTable->count && keys.size() < wanted; ++i) {
      const std::string literal = field->enumTable->literals[i];
      if (!nctest::objectExists((parent + "/" + name + "[" + key.name + "='" + literal + "']").c_str())) keys.push_back(literal);
    }
    return keys;
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    keys.push_back(type.compare(0, 6, "string") == 0 ? "k" + std::to_string(i + 1) : std::to_string(200 + i % 50));
  }
  return keys;
}

// Every list and leaf-list of the models at its bound (the entries stored by default and new
// ones up to it, in one edit) is taken, and the records that read it read every entry; one
// entry more is refused too many elements, nothing stored. A list whose key has fewer values
// than its bound (an enumeration) is walked to its last value.
TEST(MgmtAgentBounds, EveryListIsTakenAtItsBoundReadWholeAndRefusedOnePast) {
  std::size_t walked = 0, readWhole = 0;
  for (NetConf::EditorSpec const* node : configNodes()) {
    NetConf::EditorSpec const& spec = *node;
    if (spec.kind == NetConf::NodeKind::Container) continue;
    SCOPED_TRACE(spec.xpath);
    startFromTheDefaults();
    const std::string schema = spec.xpath;
    const std::string name = schema.substr(schema.rfind('/') + 1);
    const std::string parentSchema = schema.substr(0, schema.rfind('/'));
    const Place parent = placeOf(parentSchema);
    const bool internalRoot = schema.compare(0, 13, "/enb-internal") == 0;
    NetConf::LeafSpec const* key = keyLeafOf(spec);
    ASSERT_NE(key, nullptr);
    const std::size_t already = storedEntries(parent.path, name);
    ASSERT_LE(already, spec.maxEntries);
    const std::vector<std::string> keys = newKeys(*key, parent.path, name, spec.maxEntries - already + 1);
    auto entry = [&](std::string const& k) {
      if (spec.kind == NetConf::NodeKind::LeafList) return "<" + name + ">" + k + "</" + name + ">";
      const std::string path = parent.path + "/" + name + "[" + spec.key + "='" + k + "']";
      return "<" + name + "><" + spec.key + ">" + k + "</" + spec.key + ">" + requiredBeside(schema, spec.key, path) + "</" +
             name + ">";
    };
    std::string upTo;
    const std::size_t added = keys.size() > spec.maxEntries - already ? spec.maxEntries - already : keys.size();
    for (std::size_t i = 0; i < added; ++i) upTo += entry(keys[i]);
    std::string out = client(steps({editStep(edit(parent, upTo, internalRoot))}));
    ASSERT_TRUE(ok(out)) << out.substr(0, 2000);
    ++walked;
    EXPECT_EQ(storedEntries(parent.path, name), already + added);
    // The records that read the list read every entry.
    // A record of one entry (keyed by its text) reads the first new one (or the first stored).
    std::string text;
    DsRecords::RecordKey recordKey = keyFor(parent, text);
    const std::string firstKey = keys.empty() ? keyOf(firstEntry(parent.path, name)) : keys[0];
    if (recordKey.text == nullptr) recordKey.text = firstKey.c_str();
    for (DsRecords::RecordDesc const* desc : readersOf(schema, spec.key)) {
      std::vector<std::max_align_t> record(desc->size / sizeof(std::max_align_t) + 1);
      ASSERT_EQ(DsRecords::readRecord(*desc, record.data(), recordKey, nctest::kInstance), GBL::RESULT_SUCCESS)
          << desc->readerName;
      for (std::size_t n = 0; n < desc->nodeCount; ++n) {
        const long long read =
            entriesRead(*desc->nodes[n], reinterpret_cast<unsigned char const*>(record.data()), "", schema);
        if (read < 0) continue;
        EXPECT_EQ(read, static_cast<long long>(already + added)) << desc->readerName;
        ++readWhole;
      }
    }
    if (keys.size() <= added) continue;  // the key has no more values
    const auto before = snapshot();
    out = client(steps({editStep(edit(parent, entry(keys[added]), internalRoot))}));
    EXPECT_NE(out.find("too many elements: " + schema + " holds at most " + std::to_string(spec.maxEntries) +
                       " entries, the edit would leave " + std::to_string(spec.maxEntries + 1)),
              std::string::npos) << out.substr(0, 2000);
    EXPECT_TRUE(unordered(snapshot()) == unordered(before)) << out.substr(0, 2000);
  }
  EXPECT_EQ(walked, 15u);
  EXPECT_GE(readWhole, 10u);
}

// A value the model takes for a leaf of `type` (its lowest number, false, the first literal of
// its enumeration as the YANG module `leafPath` is in lists it, "a" for a text, "1" an address).
std::string valueOf(std::string const& type, const ly_ctx* ctx, std::string const& leafPath) {
  if (type == "boolean") return "false";
  if (type == "address") return "1";
  if (type.compare(0, 6, "string") == 0) return "a";
  if (type.compare(0, 5, "enum:") == 0) {
    const lysc_node* node = lys_find_path(ctx, nullptr, leafPath.c_str(), 0);
    if (node == nullptr || node->nodetype != LYS_LEAF) return "";
    auto const* leaf = reinterpret_cast<const lysc_node_leaf*>(node);
    if (leaf->type->basetype != LY_TYPE_ENUM) return "";
    return reinterpret_cast<const lysc_type_enum*>(leaf->type)->enums[0].name;
  }
  const std::size_t brace = type.find('{');
  return brace == std::string::npos ? "0" : type.substr(brace + 1, type.find("..") - brace - 1);
}

// The key values of a full list: numbers from 1 (or its range's lowest), texts "k1"..., an
// enumeration's literals, as many as the bound (or the literals) allow.
std::vector<std::string> fullKeys(NetConf::EditorSpec const& spec, const ly_ctx* ctx, std::string const& keyPath) {
  NetConf::LeafSpec const* key = keyLeafOf(spec);
  std::vector<std::string> keys;
  const std::string type = key->type;
  const lysc_node* node = lys_find_path(ctx, nullptr, keyPath.c_str(), 0);
  if (type.compare(0, 5, "enum:") == 0 && node != nullptr) {
    auto const* leaf = reinterpret_cast<const lysc_node_leaf*>(node);
    auto const* enums = reinterpret_cast<const lysc_type_enum*>(leaf->type)->enums;
    for (std::size_t i = 0; i < LY_ARRAY_COUNT(enums) && keys.size() < spec.maxEntries; ++i) keys.push_back(enums[i].name);
    return keys;
  }
  const std::string lowest = valueOf(type, ctx, keyPath);
  const long long low = std::stoll(lowest == "a" ? "0" : lowest);
  for (std::size_t i = 0; i < spec.maxEntries; ++i) {
    keys.push_back(type.compare(0, 6, "string") == 0 ? "k" + std::to_string(i + 1) : std::to_string(low + 1 + i));
  }
  return keys;
}

constexpr const char* kNoLeaf = "no-such-leaf";

// The whole configuration of the models with every list and leaf-list at its bound, every
// configuration leaf of every object given: below `path` (an object of the node `spec`), the
// objects of the nodes whose parent `spec` is, appended to `out`.
void fillBelow(NetConf::EditorSpec const& spec, std::string const& path, std::string const& yangPath, const ly_ctx* ctx,
               std::vector<dsfixture::FixtureObject>& out) {
  for (NetConf::EditorSpec const* child : configNodes()) {
    const std::string xpath = child->xpath;
    if (xpath.compare(0, std::strlen(spec.xpath) + 1, std::string(spec.xpath) + "/") != 0 ||
        xpath.find('/', std::strlen(spec.xpath) + 1) != std::string::npos) {
      continue;
    }
    const std::string name = xpath.substr(xpath.rfind('/') + 1);
    const std::string childYang = yangPath + "/" + name;
    std::vector<std::string> entries = {""};
    if (child->kind == NetConf::NodeKind::List) entries = fullKeys(*child, ctx, childYang + "/" + child->key);
    if (child->kind == NetConf::NodeKind::LeafList) entries = fullKeys(*child, ctx, childYang);
    for (std::string const& k : entries) {
      dsfixture::FixtureObject object;
      object.path = path + "/" + name + (k.empty() ? "" : "[" + std::string(child->key) + "='" + k + "']");
      for (NetConf::LeafSpec const* leaf : leavesOf(*child)) {
        if ((leaf->flags & NetConf::kLeafState) != 0) continue;
        const bool isKey = child->kind != NetConf::NodeKind::Container && std::strcmp(leaf->name, child->key) == 0;
        const std::string leafYang = child->kind == NetConf::NodeKind::LeafList ? childYang : childYang + "/" + leaf->name;
        object.leaves.emplace_back(leaf->name, isKey ? k : valueOf(leaf->type, ctx, leafYang));
      }
      // A container of no leaf is stored with one the model does not have (the datastore keeps
      // no object without a field); the agent serves it empty.
      if (object.leaves.empty()) object.leaves.emplace_back(kNoLeaf, "1");
      out.push_back(object);
      if (child->kind != NetConf::NodeKind::LeafList) fillBelow(*child, object.path, childYang, ctx, out);
    }
  }
}

// The text of the JSON string field `name` of the client's output (ASCII: \" \\ \n \/ unescaped).
std::string asciiField(std::string const& out, std::string const& name) {
  std::string raw = rawField(out, name), text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      ++i;
      text += raw[i] == 'n' ? '\n' : raw[i];
    } else {
      text += raw[i];
    }
  }
  return text;
}

// The whole configuration with every list at its bound and every configuration leaf given,
// read with get-config, is written back as served in one edit (default-operation replace)
// within the default message limits, and served the same afterwards.
TEST(MgmtAgentBounds, TheWholeConfigurationAtItsBoundsIsWrittenBackInOneEdit) {
  ly_ctx* ctx = nullptr;
  ASSERT_EQ(ly_ctx_new(ENB_NETCONF_MODEL_DIR ":/usr/share/yuma/modules/ietf", 0, &ctx), LY_SUCCESS);
  const char* features[] = {"integrated-gnss", "cbrs", nullptr};
  ASSERT_NE(ly_ctx_load_module(ctx, "orvanta-enb", "2020-02-12", features), nullptr);
  ASSERT_NE(ly_ctx_load_module(ctx, "orvanta-enb-internal", "2020-02-18", nullptr), nullptr);
  ASSERT_EQ(redisCommand({"FLUSHDB"}), "OK");
  std::vector<dsfixture::FixtureObject> objects;
  for (NetConf::EditorSpec const* root : configNodes()) {
    const std::string xpath = root->xpath;
    if (xpath.find('/', 1) != std::string::npos) continue;
    const std::string module = xpath == "/enb" ? "orvanta-enb" : "orvanta-enb-internal";
    dsfixture::FixtureObject object{xpath, {}};
    for (NetConf::LeafSpec const* leaf : leavesOf(*root)) {
      if ((leaf->flags & NetConf::kLeafState) != 0) continue;
      object.leaves.emplace_back(leaf->name, valueOf(leaf->type, ctx, "/" + module + ":" + xpath.substr(1) + "/" + leaf->name));
    }
    objects.push_back(object);
    fillBelow(*root, xpath, "/" + module + ":" + xpath.substr(1), ctx, objects);
  }
  ly_ctx_destroy(ctx);
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects(objects, nctest::kInstance, &error)) << error;
  std::string out = client(R"([{"op":"get-config"}])");
  const std::string served = asciiField(out, "inner");
  auto elementsOf = [](std::string const& xml) {
    std::size_t n = 0;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) n += xml[at + 1] != '/';
    return n;
  };
  std::printf("%zu objects stored, get-config serves %zu elements, %zu bytes\n", objects.size(), elementsOf(served),
              served.size());
  EXPECT_GT(elementsOf(served), 3000u);
  out = client(R"([{"op":"edit-config","default-operation":"replace","config":"<config xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)" +
               rawField(out, "inner") + R"(</config>"}, {"op":"get-config"}])");
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  // Served alike (entries in the order the datastore gives them), every object as it was.
  EXPECT_EQ(elementsOf(asciiField(out, "inner")), elementsOf(served));
  std::size_t differing = 0;
  for (dsfixture::FixtureObject const& object : objects) {
    std::map<std::string, std::string> expected(object.leaves.begin(), object.leaves.end());
    expected.erase(kNoLeaf);
    if (dsfixture::readObject(object.path, nctest::kInstance) != expected && ++differing < 5) ADD_FAILURE() << object.path;
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
