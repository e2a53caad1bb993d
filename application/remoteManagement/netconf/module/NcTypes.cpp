// Texts, request trees and leaf lists of the NETCONF server.

#include "application/remoteManagement/netconf/NcTypes.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"

namespace NetConf {
namespace {

constexpr const char* kOperationTexts[] = {"invalid", "not-set", "merge", "replace", "none", "create", "delete", "remove"};

// Copies `text` whole into out[size]: 1 (out untouched) when it does not fit.
GBL::CmnResult copyWhole(char* out, std::size_t size, const char* text) {
  std::size_t len = std::strlen(text);
  if (len >= size) return GBL::RESULT_FAILURE;
  std::memcpy(out, text, len + 1);
  return GBL::RESULT_SUCCESS;
}

}  // namespace

netconf_targetdb_e netconf_string2TargetDB(const char* text) {
  if (text != nullptr && std::strcmp(text, "running") == 0) return NETCONF_TARGETDB_RUNNING;
  if (text != nullptr && std::strcmp(text, "candidate") == 0) return NETCONF_TARGETDB_CANDIDATE;
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_NETCONF, "Unsupported target specified %s", text ? text : "(null)");
  return NETCONF_TARGETDB_INVALID;
}

netconf_operation_e netconf_string2Operation(const char* text) {
  for (std::uint32_t op = NETCONF_OPERATION_MERGE; op <= NETCONF_OPERATION_REMOVE; ++op) {
    if (text != nullptr && std::strcmp(text, kOperationTexts[op]) == 0) return static_cast<netconf_operation_e>(op);
  }
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_NETCONF, "Unsupported operation specified %s", text ? text : "(null)");
  return NETCONF_OPERATION_INVALID;
}

const char* netconf_operation2String(netconf_operation_e operation) {
  return operation <= NETCONF_OPERATION_REMOVE ? kOperationTexts[operation] : kOperationTexts[0];
}

GBL::CmnResult netconf_textToBoolean(const char* text, bool* value) {
  if (value == nullptr) return GBL::RESULT_FAILURE;
  if (text != nullptr && std::strcmp(text, "false") == 0) return *value = false, GBL::RESULT_SUCCESS;
  if (text != nullptr && std::strcmp(text, "true") == 0) return *value = true, GBL::RESULT_SUCCESS;
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_NETCONF, "Could not convert %s to boolean value", text ? text : "(null)");
  return GBL::RESULT_FAILURE;
}

bool NetConfNodeIterator::hasNext() const { return position_ < node_.childCount(); }

NetConfNode* NetConfNodeIterator::next() {
  if (!hasNext()) return nullptr;
  return node_.child(position_++);
}

NetConfNode::NetConfNode(Kind kind) : kind_(kind) {}

NetConfNode::~NetConfNode() {
  for (std::size_t i = 0; i < childCount_; ++i) destroyNode(children_[i]);
}

void NetConfNode::destroyNode(NetConfNode* node) { GBL::poolDestroy(node); }

GBL::CmnResult NetConfNode::addChild(NetConfNode* node) {
  if (isLeaf() || childCount_ >= kMaxChildren) return GBL::RESULT_FAILURE;
  children_[childCount_++] = node;
  node->parent = this;
  return GBL::RESULT_SUCCESS;
}

// The node's lines are written as the node's construction: under "NetConfNode", the leaf's
// value under "NetConfLeafNode".
GBL::CmnResult NetConfNode::setUp(NetConfNode* parentNode, const char* moduleName, const char* name,
                                  const char* predicate, const char* value) {
  constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
  constexpr auto kError = LoggingUtils::LEVEL_ERROR;
  constexpr auto kPlain = LoggingUtils::MARK_NONE;
  if (copyWhole(name_, sizeof(name_), name) != 0) {
    ENB_LOG_AS("NetConfNode", kLog, kError, kPlain, "Could not store Node name %s", name);
    return GBL::RESULT_FAILURE;
  }
  if (copyWhole(moduleName_, sizeof(moduleName_), moduleName) != 0) {
    ENB_LOG_AS("NetConfNode", kLog, kError, kPlain, "Could not store module name %s", moduleName);
    return GBL::RESULT_FAILURE;
  }
  if (copyWhole(value_, sizeof(value_), value ? value : "") != 0) {
    ENB_LOG_AS("NetConfLeafNode", kLog, kError, kPlain, "Could not store value");
    return GBL::RESULT_FAILURE;
  }
  char segment[kXpathNameSize];
  int n = predicate ? std::snprintf(segment, sizeof(segment), "%s[%s]", name, predicate)
                    : std::snprintf(segment, sizeof(segment), "%s", name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof(segment)) {
    ENB_LOG_AS("NetConfNode", kLog, kError, kPlain, "Failed to write xpathName (%s key)", predicate ? "with" : "without");
    return GBL::RESULT_FAILURE;
  }
  if (parentNode == nullptr) {
    n = std::snprintf(xpath_, sizeof(xpath_), "/%s:%s", moduleName, segment);
  } else if (std::strcmp(parentNode->moduleName_, moduleName) == 0) {
    n = std::snprintf(xpath_, sizeof(xpath_), "%s/%s", parentNode->xpath_, segment);
  } else {
    n = std::snprintf(xpath_, sizeof(xpath_), "%s/%s:%s", parentNode->xpath_, moduleName, segment);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof(xpath_)) {
    ENB_LOG_AS("NetConfNode", kLog, kError, kPlain, "Could not store xpath");
    return GBL::RESULT_FAILURE;
  }
  return parentNode == nullptr ? GBL::RESULT_SUCCESS : parentNode->addChild(this);
}

NetConfNode* NetConfNode::findNode(const char* xpath, const char* key) {
  if (xpath == nullptr) return nullptr;
  switch (kind_) {
    case Kind::Leaf:
      return key == nullptr && std::strcmp(xpath, xpath_) == 0 ? this : nullptr;
    case Kind::Container:
      if (key != nullptr) return nullptr;
      break;
    case Kind::ListItem:
      if (key == nullptr) return nullptr;
      break;
  }
  if (std::strcmp(xpath, xpath_) == 0) return this;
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

NetConfNode* NetConfListItemNode::create(NetConfNode* parent, const char* moduleName, const char* name,
                                         const char* predicate) {
  if (parent == nullptr || predicate == nullptr) return nullptr;
  return makeNode(NetConfNode::Kind::ListItem, parent, moduleName, name, predicate, nullptr);
}

NetConfNode* NetConfLeafNode::create(NetConfNode* parent, const char* moduleName, const char* name, const char* value) {
  if (parent == nullptr) return nullptr;
  return makeNode(NetConfNode::Kind::Leaf, parent, moduleName, name, nullptr, value);
}

NetConfLeafList* NetConfLeafList::createInstance() {
  void* block = GBL::poolAlloc(sizeof(NetConfLeafList));
  return block ? new (block) NetConfLeafList() : nullptr;
}

void NetConfLeafList::destroyInstance(NetConfLeafList* list) {
  if (list == nullptr) return;
  for (Element* e = list->head_; e != nullptr;) {
    Element* next = e->next;
    GBL::poolFree(e);
    e = next;
  }
  list->~NetConfLeafList();
  GBL::poolFree(list);
}

GBL::CmnResult NetConfLeafList::addLeaf(NetConfLeaf const& leaf) {
  auto* e = static_cast<Element*>(GBL::poolAlloc(sizeof(Element)));
  if (e == nullptr) return GBL::RESULT_FAILURE;
  e->leaf = leaf;
  e->next = nullptr;
  (tail_ ? tail_->next : head_) = e;
  tail_ = e;
  ++count_;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult NetConfLeafList::addLeaf(const char* xpath, const char* value) {
  NetConfLeaf leaf{};
  if (copyWhole(leaf.xpath, sizeof(leaf.xpath), xpath) != 0) {
    ENB_LOG_ERROR(LoggingUtils::LOG_APPL_NETCONF, "Failed to write leaf name");
    return GBL::RESULT_FAILURE;
  }
  if (copyWhole(leaf.value, sizeof(leaf.value), value) != 0) {
    ENB_LOG_ERROR(LoggingUtils::LOG_APPL_NETCONF, "Failed to write leaf value");
    return GBL::RESULT_FAILURE;
  }
  return addLeaf(leaf);
}

}  // namespace NetConf
