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
};

enum class Key { Escape, Return, Backspace, Left, Right };

struct InputState {
  std::vector<Touch> touches;
  std::vector<Key> keysDown;  // pressed this frame
};

class Input {
 public:
  static int touchCount();
  static Touch getTouch(int index);
  static bool getKeyDown(Key key);
};

}  // namespace pobo
