#pragma once
// A solid, optionally rounded, rectangle the size of its transform.
#include "platform/scene/Component.h"

namespace pobo {

class Panel : public Behaviour<Panel> {
 public:
  Color color{255, 255, 255, 255};
  float cornerRadius = 0;  // design pixels
  Color borderColor{0, 0, 0, 0};
  float borderWidth = 0;
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
