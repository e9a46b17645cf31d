#pragma once
// A vertical list viewport. verticalNormalizedPosition is 1 at the top, 0 at the bottom.
#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class ScrollView : public Behaviour<ScrollView> {
 public:
  float verticalNormalizedPosition = 1;
  ObjRef content;  // the object whose children are the rows
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
