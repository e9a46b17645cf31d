#pragma once
// Turns SDL events into the engine's InputState and the UI's clicks and typing.
// - The mouse is the first touch: press Began, drag Moved, held still Stationary, release
//   Ended (a press and release inside one frame still shows Began, then Ended next frame).
// - SDL touch events are real touches after it.
// - While a game is in play (InputState::steering), the steering keys held (Left/Right and
//   A/D unless the player chose others, see KeyBindings), a gamepad's d-pad or left stick are
//   a touch on the left or right half of the screen; the pause key and a gamepad's Start are
//   Key::Pause.
// - Elsewhere arrows, Tab, the d-pad and the stick move the focus between the controls
//   (FocusNavigator); Return, Space and the gamepad's A press the focused one.
// - Escape, the phone's back key, the chosen back key and the gamepad's B are Key::Escape;
//   Return, Backspace, Left and Right also go to InputState::keysDown.
// - A focused text field keeps its keys (typing, arrows, Space); Tab leaves it.
// - While the settings ask for a new key, the next key pressed goes to KeyBindings instead.
// - A press and release over the same Button (the topmost thing drawn under the pointer,
//   bubbling up to its Button ancestor) clicks it at the start of the next frame; pressing an
//   InputField focuses it, pressing elsewhere drops the focus; typed text, Backspace,
//   Ctrl+V and Enter go to the focused field.
// - The mouse wheel, and dragging, scroll the ScrollView under the pointer.
// Main thread only.
#include <map>
#include <optional>
#include <vector>

#include <SDL.h>

#include "desktop/FocusNavigator.h"
#include "desktop/Gamepads.h"
#include "platform/input/Input.h"
#include "platform/scene/GameObject.h"

namespace pobo {

class Engine;

class DesktopInput {
 public:
  // width/height: the engine's screen in pixels; the window's drawable area maps onto it.
  DesktopInput(Engine& engine, int width, int height);

  // Where in the screen the window shows it (letterboxing); events outside count at the edge.
  void setViewport(SDL_Rect viewportInDrawable, float drawablePerWindowPoint);

  void beginFrame();
  void handle(const SDL_Event& e);
  // Writes this frame's touches and keys into the engine.
  void endFrame();

  // The topmost object under p that takes pointer input (game coordinates), or null.
  GameObject* hitTest(Vec2 p) const;
  bool quitRequested() const { return quit_; }
  GameObject* focusedField() const { return focused_.get(); }
  FocusNavigator& focus() { return nav_; }
  size_t gamepads() const { return pads_.count(); }
  // Window points, and normalized touch positions, in game pixels.
  Vec2 pointFromWindow(float x, float y) const { return fromWindow(x, y); }
  Vec2 pointFromNormalized(float x, float y) const { return fromNormalized(x, y); }
  // The other way: where in the window (points) a game pixel shows.
  Vec2 windowFromPoint(Vec2 p) const;

 private:
  struct Pointer {
    bool down = false, began = false, moved = false, endPending = false;
    bool onControl = false;  // the press began on a button
    Vec2 pos;
  };
  Vec2 fromWindow(float x, float y) const;  // window points to game pixels
  Vec2 fromNormalized(float x, float y) const;
  void press(Vec2 p);
  void release(Vec2 p);
  void drag(Vec2 from, Vec2 to);
  void focus(GameObject* field);
  void typeText(const char* utf8);
  void pushPointer(int id, Pointer& ptr, std::vector<Touch>& out);
  void key(const SDL_KeyboardEvent& k);
  void keyUp(const SDL_KeyboardEvent& k);
  void padButton(const SDL_ControllerButtonEvent& b, bool down);
  void padAxis(const SDL_ControllerAxisEvent& a);
  void pressFocused();
  void navigate(FocusNavigator::Move m);
  int steeringSide() const;

  Engine& engine_;
  int width_, height_;
  SDL_Rect viewport_;
  float pixelRatio_ = 1;
  Pointer mouse_;
  std::map<SDL_FingerID, Pointer> fingers_;
  std::map<SDL_FingerID, int> fingerIds_;
  int nextFingerId_ = 2;
  // Keyboard steering: the side held most recently wins.
  std::vector<int> sidesHeld_;  // -1 left, +1 right
  int lastKeySide_ = 0;
  std::vector<Key> keys_;
  ObjRef pressed_;
  ObjRef focused_;
  ObjRef scrolling_;
  Vec2 pressAt_;
  bool dragged_ = false;
  bool quit_ = false;
  FocusNavigator nav_;
  Gamepads pads_;
  int padSide_ = 0;                    // the d-pad's side held
  int stickSide_ = 0;                  // the left stick's side, past its dead zone
  int stickNavX_ = 0, stickNavY_ = 0;  // a stick held over in the menus moves once
};

}  // namespace pobo
