#pragma once
// The request and answer shapes of mgmtagent's NETCONF server: edit operations and target
// datastores with their texts, the request tree (containers, list entries and leaves with
// their data xpaths) and the flat leaf list a get is answered with.
//
// Trees are built on the network thread, handed to the NETCONF module inside a message and
// destroyed there; a leaf list is filled on the module's thread and handed back through the
// response queue. Neither is shared by two threads at once, so neither takes a lock. Every
// node and list element lives in memory-service storage (poolCount counts them).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/common/GblBase.h"

namespace NetConf {

// Edit operations (RFC 6241 7.2): one numbering for records, trees and conversions.
enum netconf_operation_e : std::uint32_t {
  NETCONF_OPERATION_INVALID = 0,
  NETCONF_OPERATION_NOT_SET = 1,  // no default-operation parameter / no operation attribute
  NETCONF_OPERATION_MERGE = 2,
  NETCONF_OPERATION_REPLACE = 3,
  NETCONF_OPERATION_NONE = 4,
  NETCONF_OPERATION_CREATE = 5,
  NETCONF_OPERATION_DELETE = 6,
  NETCONF_OPERATION_REMOVE = 7,
};

enum netconf_targetdb_e : std::uint32_t {
  NETCONF_TARGETDB_INVALID = 0,
  NETCONF_TARGETDB_RUNNING = 1,
  NETCONF_TARGETDB_CANDIDATE = 2,
};

// Whole-text equality through the string service's compare (its rules: two nulls are
// equal, one null is not, a text over 51,200 characters equals nothing); exact and
// case-sensitive. What the server's texts are matched with.
bool sameText(const char* a, const char* b);

// "running" 1, "candidate" 2; anything else (null included) 0 with the warning
// "Unsupported target specified %s".
netconf_targetdb_e netconf_string2TargetDB(const char* text);
// "merge" 2 ... "remove" 7, exact spelling; anything else 0 with the warning
// "Unsupported operation specified %s".
netconf_operation_e netconf_string2Operation(const char* text);
// The operation's text ("merge" ... "remove"); every other code, no operation given among
// them, "NETCONF_EC_OPERATION_INVALID". Can't fail.
const char* netconf_operation2String(netconf_operation_e operation);
// The target's text ("running", "candidate"); every other code "INVALID_TARGET". Can't fail.
const char* netconf_targetDB2String(netconf_targetdb_e target);
// "true" -> true, "false" -> false: 0. Anything else (null included): 1, `*value` unchanged,
// with the warning "Could not convert %s to boolean value"; a null `value`: 1.
GBL::CmnResult netconf_textToBoolean(const char* text, bool* value);

class NetConfNode;

// Iterates the children of one node in creation order. Belongs to the node.
class NetConfNodeIterator {
 public:
  explicit NetConfNodeIterator(NetConfNode const& node) : node_(node) {}
  void reset() { position_ = 0; }
  bool hasNext() const;
  // The child at the position, then advances; null after the last one.
  NetConfNode* next();
  NetConfNode* getNext() { return next(); }

 private:
  NetConfNode const& node_;
  std::size_t position_ = 0;
};

// A node of a request tree: a container, a list entry (name plus one key predicate) or a
// leaf (name plus value). Created only by the create operations of the three kinds, which
// link the new node to its parent; released only by destroyNode on the root.
class NetConfNode {
 public:
  // Roots: the several top-level nodes of one edit, its children (no name, no xpath).
  enum class Kind : std::uint8_t { Container, ListItem, Leaf, Roots };

  virtual ~NetConfNode();
  NetConfNode(NetConfNode const&) = delete;
  NetConfNode& operator=(NetConfNode const&) = delete;

  // Frees the node and its subtree (children first, in creation order). Null is ignored.
  static void destroyNode(NetConfNode* node);

  const char* getName() const { return name_.c_str(); }
  const char* getModuleName() const { return moduleName_.c_str(); }
  const char* getXPath() const { return xpath_.c_str(); }
  // The xpath without predicates and prefixes, as the editors are registered.
  Kind kind() const { return kind_; }
  bool isLeaf() const { return kind_ == Kind::Leaf; }
  bool hasChildren() const { return childCount_ > 0; }
  std::size_t childCount() const { return childCount_; }
  NetConfNode* child(std::size_t index) const { return index < childCount_ ? children_[index] : nullptr; }
  // A leaf's value (never null); null for containers and list entries.
  const char* getValue() const { return isLeaf() ? value_.c_str() : nullptr; }
  // The node's one cursor over its children (a walk of a node the caller only reads moves it
  // too): two walks of the same node's children must not interleave.
  NetConfNodeIterator& getIterator() const { return iterator_; }
  // The node of this subtree whose xpath is exactly `xpath`. A search with a key (any text)
  // matches and descends through list entries only; one without a key matches containers and
  // leaves and descends through containers only. Null when none matches or `xpath` is null.
  NetConfNode* findNode(const char* xpath, const char* key);
  NetConfNode* parent = nullptr;
  netconf_operation_e operation = NETCONF_OPERATION_NOT_SET;

 protected:
  friend class NetConfContainerNode;
  friend class NetConfRootsNode;
  friend class NetConfListItemNode;
  friend class NetConfLeafNode;
  NetConfNode(Kind kind);
  // Fills the texts and the xpath, then links the node under `parentNode` (may be null).
  // Texts and children have no bound of their own (the message limits bound a request):
  // 1 only when the parent refuses the child (a leaf).
  GBL::CmnResult setUp(NetConfNode* parentNode, const char* moduleName, const char* name, const char* predicate,
                       const char* value);
  GBL::CmnResult addChild(NetConfNode* node);

 private:
  Kind kind_;
  std::string name_;
  std::string moduleName_;
  std::string value_;
  std::string xpath_;
  std::vector<NetConfNode*> children_;
  std::size_t childCount_ = 0;
  mutable NetConfNodeIterator iterator_{*this};
};

// Each create returns the new node linked under its parent, or null (missing argument, no
// memory, a parent that refuses); nothing is left behind then.
class NetConfContainerNode {
 public:
  static NetConfNode* create(NetConfNode* parent, const char* moduleName, const char* name);
};
class NetConfRootsNode {
 public:
  // An empty node of the top-level nodes of one edit (each made without parent, then added).
  static NetConfNode* create();
  // Adds `root` (a node without parent) as the next top-level node: 0; 1 when `roots` is no
  // Roots node or `root` has a parent (nothing changes then).
  static GBL::CmnResult add(NetConfNode* roots, NetConfNode* root);
};
class NetConfListItemNode {
 public:
  // `predicate` is the key test without brackets: "local-cell-id='1'". A parent is needed.
  static NetConfNode* create(NetConfNode* parent, const char* moduleName, const char* name, const char* predicate);
};
class NetConfLeafNode {
 public:
  // A null value is stored as the empty text. A parent is needed.
  static NetConfNode* create(NetConfNode* parent, const char* moduleName, const char* name, const char* value);
};

// One leaf of a get answer: its data path and value, of any length (a list key the model
// allows 255 characters makes a path of more than 255).
struct NetConfLeaf {
  std::string xpath;
  std::string value;
};

// The cursor over a leaf list, in insertion order: reset, then getNext while hasNext.
class LeafListIterator {
 public:
  // Back to the first leaf; that leaf, null for an empty list.
  virtual const NetConfLeaf* reset() = 0;
  // The current leaf, the cursor moved on to the following one; null past the last.
  virtual const NetConfLeaf* getNext() = 0;
  // True while there is a current leaf.
  virtual bool hasNext() const = 0;
  virtual ~LeafListIterator() = default;
};

// The flat answer of one get: leaves in insertion order, with one cursor of its own.
class NetConfLeafList {
 public:
  // A new empty list, or null without memory. Release with destroyInstance only.
  static NetConfLeafList* createInstance();
  // Frees every element, then the list. Null is ignored.
  static void destroyInstance(NetConfLeafList* list);
  // Appends a copy: 0; 1 without memory.
  GBL::CmnResult addLeaf(NetConfLeaf const& leaf);
  // Builds and appends {xpath, value}: 1 without memory or for a null text.
  GBL::CmnResult addLeaf(const char* xpath, const char* value);
  std::size_t size() const { return count_; }

  struct Element {
    NetConfLeaf leaf;
    Element* next;
  };
  const Element* head() const { return head_; }

  // The list's one cursor: one walk at a time, a second reset starts it again.
  class LeafListIteratorImpl final : public LeafListIterator {
   public:
    explicit LeafListIteratorImpl(const NetConfLeafList* list) : list_(list) {}
    const NetConfLeaf* reset() override;
    const NetConfLeaf* getNext() override;
    bool hasNext() const override { return current_ != nullptr; }

   private:
    const NetConfLeafList* list_;
    const Element* current_ = nullptr;
  };
  LeafListIterator& getIterator() { return iterator_; }

 private:
  NetConfLeafList() = default;
  ~NetConfLeafList() = default;
  NetConfLeafList(const NetConfLeafList&) = delete;
  NetConfLeafList& operator=(const NetConfLeafList&) = delete;
  Element* head_ = nullptr;
  Element* tail_ = nullptr;
  LeafListIteratorImpl iterator_{this};
  std::size_t count_ = 0;
};

}  // namespace NetConf
