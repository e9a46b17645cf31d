#pragma once
// A picture by resource name ("diamond", "full_life", a flag), tinted by colour, drawn to
// the transform's rectangle.
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class Image : public Behaviour<Image> {
 public:
  std::string sprite;
  Color color{255, 255, 255, 255};
  bool preserveAspect = true;
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
