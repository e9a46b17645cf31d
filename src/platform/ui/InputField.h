#pragma once
// A one-line text entry. The desktop front-end types into the focused field.
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class InputField : public Behaviour<InputField> {
 public:
  std::string text;
  std::string placeholder;
  int maxLength = 64;  // characters (code points)
  bool focused = false;
  // Appends typed UTF-8 text, cut at maxLength characters.
  void type(const std::string& utf8);
  void backspace();  // removes the last character (a whole UTF-8 sequence)
  void configure(const ComponentConfig& cfg) override;
};

}  // namespace pobo
