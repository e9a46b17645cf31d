#pragma once
// The controls dialog (assets/scene/controls.json), opened from the settings: it lists the keys
// that steer, pause and go back, changes one when its control is pressed and the next key is
// pressed (a key another action holds is refused with a message, Escape cancels), and resets
// them all. The choice is the machine's, kept by KeyBindings. Main thread only.
#include <string>

#include "platform/input/KeyBindings.h"
#include "platform/scene/Component.h"

namespace pobo {

class KeysDialog : public Behaviour<KeysDialog> {
 public:
  void start() override;
  void update() override;

  void open();
  void close();
  void reset();
  // arg: the action's name, as its control in the scene gives it ("steerLeft", "pause", ...).
  void change(const std::string& action);

  // The caption of an action in the current language.
  static std::string caption(KeyAction action);

 private:
  void showKeys();
  GameObject* panel_ = nullptr;
};

}  // namespace pobo
