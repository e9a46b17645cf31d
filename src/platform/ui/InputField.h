#pragma once
// A one-line text entry. The desktop front-end types into the focused field.
#include <string>
#include <utility>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class InputField : public Behaviour<InputField> {
 public:
  std::string text;
  std::string placeholder;
  std::string placeholderKey;  // the caption key the screens put into placeholder, if any
  int maxLength = 64;          // characters (code points)
  bool focused = false;
  bool secret = false;  // a password: shown as one dot per character
  // What the field shows of its text.
  std::string shown() const;
  // Appends typed UTF-8 text, cut at maxLength characters.
  void type(const std::string& utf8);
  void backspace();  // removes the last character (a whole UTF-8 sequence)
  // Asks the front-end to give this field the keyboard focus from the next frame.
  void requestFocus() { focusRequest_ = gameObject().ref(); }
  // The field last asked for the focus, once (the front-end calls it each frame).
  static ObjRef takeFocusRequest() { return std::exchange(focusRequest_, ObjRef()); }
  void configure(const ComponentConfig& cfg) override;

 private:
  static inline ObjRef focusRequest_;
};

}  // namespace pobo
