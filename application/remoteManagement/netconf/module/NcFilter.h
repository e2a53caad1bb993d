#pragma once
// Subtree filters of get and get-config (RFC 6241 section 6) for the network thread: which
// datastore subtrees a filter needs read (as a request tree for the module), and the filter
// itself applied to the data tree built from what was read.
//
// A filter node is matched by name, and by namespace when it carries one (typed or opaque
// nodes alike). In each sibling set: a leaf with text is a content match (every one must
// hold for the parent instance to be selected; when the set has nothing else, the whole
// parent is selected); an empty node is a selection (its whole subtree, every instance); a
// node with children is a containment node (each matching instance filtered by them). The
// keys of a selected list entry come with it.

#include <libyang/libyang.h>

#include "application/remoteManagement/netconf/NcTypes.h"

namespace NetConf {

// The request tree that reads what `filter` (a top-level filter node of one of our roots,
// `root` its schema node) can select: descends while each step is a container or a list
// entry named by a key content match and the filter below asks only for child nodes, and
// reads the whole subtree where it stops. Null without memory.
NetConfNode* readTreeForFilter(lyd_node const* filter, const lysc_node* root);

// The request tree that reads a whole root of ours. Null without memory.
NetConfNode* readTreeForRoot(const lysc_node* root);

// True when the top-level filter node names `module`'s node `name` (a filter node without
// namespace names it by its name alone).
bool filterNames(lyd_node const* filter, const lys_module* module, const char* name);

// The copies of the nodes of `data` (top-level siblings, may be null) that the top-level
// filter siblings `filter` select, as new top-level siblings (null: nothing selected). The
// caller frees the result. Never fails but for memory (nodes that cannot be copied are
// left out).
lyd_node* applySubtreeFilter(lyd_node const* data, lyd_node const* filter);

}  // namespace NetConf
