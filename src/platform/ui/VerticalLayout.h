#pragma once
// Stacks the object's active children from the top, left-aligned, with insets and spacing
// (design pixels). Applied each frame before drawing by the front-end, and on demand.
#include "platform/scene/Component.h"

namespace pobo {

class VerticalLayout : public Behaviour<VerticalLayout> {
 public:
  float left = 0;
  float top = 0;
  float spacing = 0;
  void apply();  // positions the children now
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
