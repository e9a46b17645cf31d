/*
 * Keeps the index list in a function-local static, so pointers returned by findIndex stay valid
 * while the program runs.
 */
#include "cloud/ChildIndex.h"

namespace pobo::cloud {

const std::vector<IndexSpec>& declaredIndexes() {
  static const std::vector<IndexSpec> all = {{{"users"}, {"refID"}}};
  return all;
}

const IndexSpec* findIndex(const Path& at, const Path& child) {
  for (const auto& spec : declaredIndexes())
    if (spec.at == at && spec.child == child) return &spec;
  return nullptr;
}

}  // namespace pobo::cloud
