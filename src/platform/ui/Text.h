#pragma once
// A caption: UTF-8 text, font size in design pixels, colour, alignment inside the rectangle.
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

enum class TextAlign { Left, Center, Right };

class Text : public Behaviour<Text> {
 public:
  std::string text;
  int fontSize = 32;
  Color color{255, 255, 255, 255};
  TextAlign align = TextAlign::Center;
  bool bold = false;
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
