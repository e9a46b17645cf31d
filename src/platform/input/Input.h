#pragma once
// Touch and key state of the current frame, written by the input backend before the frame
// runs (desktop: mouse, touch and keys; headless: scripted). Main thread only.
#include <vector>

#include "platform/scene/Vec.h"

namespace pobo {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position;  // screen pixels, origin bottom-left
  TouchPhase phase = TouchPhase::Began;
  bool onControl = false;  // pressed on a control (a button): the control's, not the game's
};

// Pause: the pause key (or a gamepad's Start) while a game is in play; it pauses and resumes.
enum class Key { Escape, Return, Backspace, Left, Right, Pause };

struct InputState {
  std::vector<Touch> touches;
  std::vector<Key> keysDown;  // pressed this frame
  // Written by the game, read by the input backend: while a game is in play the steering keys
  // and a gamepad's stick steer; otherwise they move between the controls of the screen.
  bool steering = false;
};

class Input {
 public:
  static int touchCount();
  static Touch getTouch(int index);
  static bool getKeyDown(Key key);
  static void setSteering(bool steering);
  static bool steering();
};

}  // namespace pobo
