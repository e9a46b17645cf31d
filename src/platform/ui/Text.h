#pragma once
// A caption: UTF-8 text, font size in design pixels, colour, alignment inside the rectangle.
// key names the localized caption the screens put in it on a language change (empty: the
// text is set by code or fixed). minSize > 0 lets the front-end draw it smaller, down to
// minSize, when the text would not fit its rectangle at fontSize.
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
  std::string key;
  int minSize = 0;
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
