#pragma once
// Declared indexes (".indexOn"): the children of a node ordered by one of their own children.
// TreeStore keeps each in a table of its own beside the tree, updated in the same transaction
// as every write below the node, so that an ordered child query on an indexed node reads only
// the entries it answers with (a B-tree range), never every child.
#include <string>
#include <vector>

#include "cloud/Tree.h"

namespace pobo::cloud {

struct IndexSpec {
  Path at;     // the indexed node, e.g. users
  Path child;  // the child its children are ordered by, e.g. refID
  // Name in the index table: "/users|/refID".
  std::string name() const { return encodePath(at) + "|" + encodePath(child); }
};

// Every declared index; users/refID (the referral code) first.
const std::vector<IndexSpec>& declaredIndexes();
// The index ordering the children of `at` by `child`, or null.
const IndexSpec* findIndex(const Path& at, const Path& child);

}  // namespace pobo::cloud
