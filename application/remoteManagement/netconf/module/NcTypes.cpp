// Texts, request trees and leaf lists of the NETCONF server.

#include "application/remoteManagement/netconf/NcTypes.h"

#include <new>

#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"
#include "framework/system/string/SysString.h"

namespace NetConf {
namespace {

// By code: no operation given (1) has the invalid text too.
constexpr const char* kOperationTexts[] = {"NETCONF_EC_OPERATION_INVALID", "NETCONF_EC_OPERATION_INVALID", "merge",
                                           "replace", "none", "create", "delete", "remove"};

}  // namespace

bool sameText(const char* a, const char* b) {
  return String::StringInterface::get().getBase()->stringCompare(a, b, 0) == GBL::RESULT_SUCCESS;
}

// Null and unknown texts end alike, in a warning and the invalid code.
netconf_targetdb_e netconf_string2TargetDB(const char* text) {
  if (text != nullptr && sameText(text, "running")) return NETCONF_TARGETDB_RUNNING;
  if (text != nullptr && sameText(text, "candidate")) return NETCONF_TARGETDB_CANDIDATE;
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_NETCONF, "Unsupported target specified %s", text ? text : "(null)");
  return NETCONF_TARGETDB_INVALID;
}

netconf_operation_e netconf_string2Operation(const char* text) {
  // The operation's code is its index in kOperationTexts, so table and enum must keep the same
  // order. The search starts at merge, which keeps the invalid text of the first entries from
  // being accepted as an operation.
  for (std::uint32_t op = NETCONF_OPERATION_MERGE; op <= NETCONF_OPERATION_REMOVE; ++op) {
    if (text != nullptr && sameText(text, kOperationTexts[op])) return static_cast<netconf_operation_e>(op);
  }
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_NETCONF, "Unsupported operation specified %s", text ? text : "(null)");
  return NETCONF_OPERATION_INVALID;
}

const char* netconf_operation2String(netconf_operation_e operation) {
  // A code past remove would read beyond the table, so it gets the invalid text instead.
  return operation <= NETCONF_OPERATION_REMOVE ? kOperationTexts[operation] : kOperationTexts[0];
}

const char* netconf_targetDB2String(netconf_targetdb_e target) {
  switch (target) {
    case NETCONF_TARGETDB_RUNNING: return "running";
    case NETCONF_TARGETDB_CANDIDATE: return "candidate";
    default: return "INVALID_TARGET";
  }
}

// `*value` is written only when the text is recognised; on failure the caller's earlier value
// stays.
GBL::CmnResult netconf_textToBoolean(const char* text, bool* value) {
  if (value == nullptr) return GBL::RESULT_FAILURE;
  if (text != nullptr && sameText(text, "false")) return *value = false, GBL::RESULT_SUCCESS;
  if (text != nullptr && sameText(text, "true")) return *value = true, GBL::RESULT_SUCCESS;
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_NETCONF, "Could not convert %s to boolean value", text ? text : "(null)");
  return GBL::RESULT_FAILURE;
}

bool NetConfNodeIterator::hasNext() const { return position_ < node_.childCount(); }

NetConfNode* NetConfNodeIterator::next() {
  if (!hasNext()) return nullptr;
  // The child at the current position is returned and the position then moves on; past the last
  // child the result is null.
  return node_.child(position_++);
}

NetConfNode::NetConfNode(Kind kind) : kind_(kind) {}

NetConfNode::~NetConfNode() {
  // A node owns its children: destroying the top of a tree destroys everything below it, so a
  // child that has been added must not be destroyed separately.
  for (std::size_t i = 0; i < childCount_; ++i) destroyNode(children_[i]);
}

void NetConfNode::destroyNode(NetConfNode* node) { GBL::poolDestroy(node); }

GBL::CmnResult NetConfNode::addChild(NetConfNode* node) {
  // A leaf is refused before anything is stored, so the caller still owns the node after a
  // failure.
  if (isLeaf()) return GBL::RESULT_FAILURE;
  children_.push_back(node);
  childCount_ = children_.size();
  node->parent = this;
  return GBL::RESULT_SUCCESS;
}

// Builds the node's path from its parent's, then hangs it under that parent. The module prefix
// appears only where the module changes: under "/m:a", name b of module m with predicate k='1'
// becomes "/m:a/b[k='1']", and of module n "/m:a/n:b[k='1']". The path is not rebuilt later, so
// the parent must be set up first.
GBL::CmnResult NetConfNode::setUp(NetConfNode* parentNode, const char* moduleName, const char* name,
                                  const char* predicate, const char* value) {
  name_ = name;
  moduleName_ = moduleName;
  value_ = value ? value : "";
  std::string segment = predicate ? name_ + "[" + predicate + "]" : name_;
  if (parentNode == nullptr) {
    xpath_ = "/" + moduleName_ + ":" + segment;
  } else if (parentNode->moduleName_ == moduleName_) {
    xpath_ = parentNode->xpath_ + "/" + segment;
  } else {
    xpath_ = parentNode->xpath_ + "/" + moduleName_ + ":" + segment;
  }
  return parentNode == nullptr ? GBL::RESULT_SUCCESS : parentNode->addChild(this);
}

// Compares whole paths, predicates included. A container or leaf takes part only when no key is
// given and a list item only when one is; a node left out here takes its whole subtree out of the
// search.
NetConfNode* NetConfNode::findNode(const char* xpath, const char* key) {
  if (xpath == nullptr) return nullptr;
  switch (kind_) {
    case Kind::Leaf:
      return key == nullptr && sameText(xpath_.c_str(), xpath) ? this : nullptr;
    case Kind::Container:
      if (key != nullptr) return nullptr;
      break;
    case Kind::ListItem:
      if (key == nullptr) return nullptr;
      break;
    case Kind::Roots:
      break;
  }
  // The node itself is tried before its children, and the children in the order they were added;
  // the first match ends the search.
  if (sameText(xpath_.c_str(), xpath)) return this;
  for (std::size_t i = 0; i < childCount_; ++i) {
    NetConfNode* found = children_[i]->findNode(xpath, key);
    if (found != nullptr) return found;
  }
  return nullptr;
}

namespace {

NetConfNode* makeNode(NetConfNode::Kind kind, NetConfNode* parent, const char* moduleName, const char* name,
                      const char* predicate, const char* value) {
  struct Concrete : NetConfNode {
    explicit Concrete(Kind k) : NetConfNode(k) {}
    using NetConfNode::setUp;
  };
  if (moduleName == nullptr || name == nullptr) return nullptr;
  Concrete* node = GBL::poolNew<Concrete>(kind);
  if (node == nullptr) return nullptr;
  // setUp fails only when the parent refuses the child, before storing it, so the node can be
  // destroyed without leaving a pointer to it in the parent.
  if (node->setUp(parent, moduleName, name, predicate, value) != 0) {
    NetConfNode::destroyNode(node);
    return nullptr;
  }
  return node;
}

}  // namespace

NetConfNode* NetConfContainerNode::create(NetConfNode* parent, const char* moduleName, const char* name) {
  return makeNode(NetConfNode::Kind::Container, parent, moduleName, name, nullptr, nullptr);
}

NetConfNode* NetConfRootsNode::create() {
  NetConfNode* roots = makeNode(NetConfNode::Kind::Roots, nullptr, "", "", nullptr, nullptr);
  // setUp gives every node without a parent a path of its own; the roots node is only a holder, so
  // its path is removed.
  if (roots != nullptr) roots->xpath_.clear();
  return roots;
}

// Gathers separately built trees under one holder. The root keeps the path it was built with, as
// addChild does not touch it. A node that already has a parent is refused, so no tree gets two
// owners, and adding the same root twice fails the second time. After success, destroying `roots`
// destroys the root too.
GBL::CmnResult NetConfRootsNode::add(NetConfNode* roots, NetConfNode* root) {
  if (roots == nullptr || root == nullptr || roots->kind() != NetConfNode::Kind::Roots || root->parent != nullptr) {
    return GBL::RESULT_FAILURE;
  }
  return roots->addChild(root);
}

NetConfNode* NetConfListItemNode::create(NetConfNode* parent, const char* moduleName, const char* name,
                                         const char* predicate) {
  // A list item cannot stand at the top of a tree, and it needs its predicate to tell it from the
  // other entries of the list.
  if (parent == nullptr || predicate == nullptr) return nullptr;
  return makeNode(NetConfNode::Kind::ListItem, parent, moduleName, name, predicate, nullptr);
}

NetConfNode* NetConfLeafNode::create(NetConfNode* parent, const char* moduleName, const char* name, const char* value) {
  if (parent == nullptr) return nullptr;
  return makeNode(NetConfNode::Kind::Leaf, parent, moduleName, name, nullptr, value);
}

NetConfLeafList* NetConfLeafList::createInstance() {
  void* block = GBL::poolAlloc(sizeof(NetConfLeafList));
  // The object is constructed in a pool block, so it must be ended by destroyInstance and not by
  // delete.
  return block ? new (block) NetConfLeafList() : nullptr;
}

void NetConfLeafList::destroyInstance(NetConfLeafList* list) {
  if (list == nullptr) return;
  for (Element* e = list->head_; e != nullptr;) {
    // The link is read before the element holding it is destroyed.
    Element* next = e->next;
    GBL::poolDestroy(e);
    e = next;
  }
  list->~NetConfLeafList();
  GBL::poolFree(list);
}

GBL::CmnResult NetConfLeafList::addLeaf(NetConfLeaf const& leaf) {
  auto* e = GBL::poolNew<Element>();
  if (e == nullptr) return GBL::RESULT_FAILURE;
  e->leaf = leaf;
  e->next = nullptr;
  (tail_ ? tail_->next : head_) = e;
  // Appending at the tail keeps the order of adding without a walk through the list. The first
  // element becomes both head and tail.
  tail_ = e;
  ++count_;
  return GBL::RESULT_SUCCESS;
}

// Goes back to the start and shows the first leaf without stepping past it: with leaves A and B,
// reset gives A, and the getNext calls after it give A, B and then null. An empty or absent list
// gives null at once.
const NetConfLeaf* NetConfLeafList::LeafListIteratorImpl::reset() {
  current_ = list_ != nullptr ? list_->head_ : nullptr;
  return current_ != nullptr ? &current_->leaf : nullptr;
}

const NetConfLeaf* NetConfLeafList::LeafListIteratorImpl::getNext() {
  if (current_ == nullptr) return nullptr;
  const NetConfLeaf* leaf = &current_->leaf;
  current_ = current_->next;
  return leaf;
}

GBL::CmnResult NetConfLeafList::addLeaf(const char* xpath, const char* value) {
  // With either text missing the list stays as it was.
  if (xpath == nullptr || value == nullptr) return GBL::RESULT_FAILURE;
  return addLeaf(NetConfLeaf{xpath, value});
}

}  // namespace NetConf
