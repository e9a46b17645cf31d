#include "cloud/ChildIndex.h"

namespace pobo::cloud {

const std::vector<IndexSpec>& declaredIndexes() {
  // Never destroyed: a request still on a worker when the program ends may look at it.
  static const auto* all = new std::vector<IndexSpec>{{{"users"}, {"refID"}}};
  return *all;
}

const IndexSpec* findIndex(const Path& at, const Path& child) {
  for (const auto& spec : declaredIndexes())
    if (spec.at == at && spec.child == child) return &spec;
  return nullptr;
}

}  // namespace pobo::cloud
