#pragma once
// The NETCONF editors: one editor per container, list and leaf-list of the YANG models,
// found by schema xpath in one registry, all driven by one generic engine over the model
// table that gen_models.py writes from model/models.txt (NcEditorTable.inc, NcLeafTable.inc).
//
// Each registered xpath is normalised (no module prefixes, no key predicates); a lookup
// normalises the request's xpath the same way. Every row of the model table is also a class
// named after its xpath (/enb-internal/radio/phy-c -> EnbInternal_Radio_PhyC_Editor) in the
// namespace of its model (DsGenCRUDOrvantaEnbInternal, DsGenCRUDOrvantaEnb), whose get()
// returns the row's editor: thin wrappers expanded from the same table.
//
// Datastore form (written by cellcore's records too): one entity per container or list
// entry at its data path, one field per leaf (field name = leaf name, value = YANG text);
// a leaf-list entry is an entity at ".../name[name='v']" with the one field `name`.

#include <cstddef>
#include <cstdint>

#include <vector>

#include "application/remoteManagement/netconf/NcTypes.h"
#include "framework/common/GblBase.h"
#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/utils/KeyValueSet.h"

namespace NetConf {

enum class NodeKind : std::uint8_t { Container, List, LeafList };

constexpr std::uint8_t kLeafState = 1;   // config false
constexpr std::uint8_t kLeafSecret = 2;  // never logged; masked in replies

struct LeafSpec {
  const char* name;
  std::uint8_t flags;
  const char* type;  // the description's type text ("uint8{0..31}", "enum:...")
};

struct EditorSpec {
  const char* model;  // "OrvantaEnbInternal", "OrvantaEnb"
  const char* className;
  const char* xpath;  // normalised schema path
  NodeKind kind;
  const char* key;    // list key or leaf-list name; "" for containers
  std::uint16_t firstLeaf;
  std::uint16_t leafCount;
  std::uint8_t flags;  // kLeafState: the whole node is config false
  std::uint32_t maxEntries;  // a list or leaf-list: the most entries an edit may leave stored; 0 for a container
};

// The model table, in registration order (eNB model rows follow the internal ones in the
// table; registration puts the eNB model first, as the program's start-up does).
const EditorSpec* editorSpecs(std::size_t& count);
const LeafSpec* leafSpecs(std::size_t& count);
// The fingerprint of models.txt the tables were generated from.
const char* modelFingerprint();

// Text shown instead of a secret leaf's value in replies and logs.
constexpr const char* kMaskedValue = "********";

// The editor of one registered xpath. Its slots: read (2), fillEntityObject (3),
// isConfigLeaf (4), spec (5). It has no node edits of its own (update, create, erase
// between read and fillEntityObject): an edit is applied whole, as one transaction, by the
// edit engine (NcEdit.cpp), which takes from each editor only its fields, its config test
// and its table row, so a per-node edit would have no caller.
class INetConfEditor : public GBL::Base {
 public:
  // Appends to `leaves` what the datastore holds at `xpath` (a data path, prefixes and
  // predicates allowed): only `leafName` when given, else the node's leaves and, through the
  // registry, its stored children's. configOnly leaves config-false data out. 0 done; 1 when
  // the node itself could not be read (children's failures are logged, not returned).
  virtual GBL::CmnResult read(DistributedData::DDconnection& conn, bool configOnly, const char* xpath,
                              const char* leafName, NetConfLeafList& leaves) const = 0;
  // Binds the node's leaf children into `fields` (leaf name -> value). 0; 1 for a leaf the
  // node does not have ("Unknown leaf %s encountered") or a config-false leaf (edits of state
  // are refused: "Refusing to write config false leaf %s").
  virtual GBL::CmnResult fillEntityObject(GBL::KeyValueSet& fields, NetConfNode const& node) const = 0;
  // False for config-false leaves, and for a null name when the whole node is config false.
  virtual bool isConfigLeaf(const char* leafName) const = 0;
  virtual EditorSpec const& spec() const = 0;
};

// The table-driven editor every row uses.
class GenericEditor : public INetConfEditor {
 public:
  explicit GenericEditor(std::size_t row);
  GBL::CmnResult read(DistributedData::DDconnection& conn, bool configOnly, const char* xpath, const char* leafName,
                      NetConfLeafList& leaves) const override;
  GBL::CmnResult fillEntityObject(GBL::KeyValueSet& fields, NetConfNode const& node) const override;
  bool isConfigLeaf(const char* leafName) const override;
  EditorSpec const& spec() const override { return *spec_; }
  // The leaf's row, or null when the node has no such leaf.
  LeafSpec const* findLeaf(const char* name) const;

 private:
  GBL::CmnResult readXPathFromDataStore(DistributedData::DDconnection& conn, DistributedData::Namespace ns,
                                        bool configOnly, const char* xpath, const char* leafName,
                                        NetConfLeafList& leaves, bool& subtreeUnreadable) const;
  // The stored children, as the record's child list names them; without one, or when it
  // cannot be read, readChildrenByPath.
  void readChildren(DistributedData::DDconnection& conn, DistributedData::Namespace ns, bool configOnly,
                    const char* xpath, NetConfLeafList& leaves) const;
  // The children the schema lets the record at `xpath` hold, looked up by their paths (their
  // path maps and lists, as an edit reads them); those found are read and served with one
  // warning naming the record. A child whose path map or list holds another Redis type is
  // left out, named. Nothing when the record is not stored.
  void readChildrenByPath(DistributedData::DDconnection& conn, DistributedData::Namespace ns, bool configOnly,
                          const char* xpath, bool listAbsent, NetConfLeafList& leaves) const;
  // One read per schema child of the node at `xpath`: a container's object, a list's entries.
  std::vector<DistributedData::BatchRead> childReads(const char* xpath) const;
  EditorSpec const* spec_;
};

// Registry: 256 entries, filled before main, read-only afterwards.
constexpr std::size_t kRegistrySize = 256;
// 0 registered; 1 duplicate ("There is alerady a handler registered for %s"), xpath of 256
// characters or more, or full table.
GBL::CmnResult registerEditorForXPath(const char* xpath, INetConfEditor const& editor);
// The editor of the xpath once normalised, or null ("Failed to create clean path from %s"
// when it cannot be normalised).
INetConfEditor const* getEditorForXPath(const char* xpath);
// True when the data path names a secret leaf of a registered node (the leaf's parent
// path finds the editor). False for anything else, a malformed path included.
bool isSecretLeaf(const char* leafXpath);
// Empties the registry (tests only).
void clearEditorRegistryForTest();

}  // namespace NetConf

// The named editor classes, one per row, in the namespace of their model (thin wrappers:
// get() returns the row's editor, built on first use, alive until exit), and each model's
// registration of its rows in table order.
#define NC_MODEL_BEGIN(model) namespace DsGenCRUD##model {
#define NC_MODEL_END(model)                                                                  \
  /* Registers every editor of the model; stops at the first refusal ("Could not register */ \
  /* <xpath> in netconf server"). */                                                        \
  class model##Model {                                                                       \
   public:                                                                                   \
    void registerPathHandlers();                                                             \
  };                                                                                         \
  }
#define NC_EDITOR(model, cls, row, xpath, kind, key, first, count, flags, maxEntries) \
  class cls final : public ::NetConf::GenericEditor {                    \
   public:                                                               \
    static cls& get();                                                   \
                                                                         \
   private:                                                              \
    cls() : GenericEditor(row) {}                                        \
  };
#include "application/remoteManagement/netconf/model/NcEditorTable.inc"
#undef NC_EDITOR
#undef NC_MODEL_BEGIN
#undef NC_MODEL_END
