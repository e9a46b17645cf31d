#pragma once
// The keyboard's and gamepad's focus: which control of the screen a key or button press goes
// to. The controls are the shown, interactable Buttons and InputFields the pointer could reach
// (not under a dialog), in reading order: row by row from the top, left to right in a row.
// - A move shows the focus; mouse or touch use hides it until the next move.
// - The focus starts on the screen's first control. When a dialog covers the focused control
//   it is remembered, and when the dialog closes the focus goes back to it.
// - A control inside a ScrollView that is moved to is scrolled into view.
// Main thread only.
#include <functional>
#include <optional>
#include <vector>

#include "desktop/SceneGeometry.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class Engine;

class FocusNavigator {
 public:
  enum class Move { Next, Previous, Up, Down, Left, Right };
  using HitTest = std::function<GameObject*(Vec2)>;

  FocusNavigator(Engine& engine, HitTest hitTest);

  void move(Move m);
  // The focused control, after checking that it is still there (see the rules above); null
  // while the focus is hidden or the screen has no control.
  GameObject* focused();
  void hide() { shown_ = false; }
  bool shown() const { return shown_; }
  // The focused control's outline, where it is drawn (none while hidden).
  std::optional<Box> outline();
  // The controls in reading order, as a move sees them.
  std::vector<GameObject*> controls();

 private:
  bool reachable(GameObject& o);
  void settle();
  void setFocus(GameObject* o);
  void scrollIntoView(GameObject& o);

  Engine& engine_;
  HitTest hitTest_;
  ObjRef focused_;
  std::vector<ObjRef> remembered_;  // covered by a dialog, newest last
  bool shown_ = false;
};

}  // namespace pobo
