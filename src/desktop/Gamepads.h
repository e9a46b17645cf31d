#pragma once
// The game controllers plugged in, through SDL's game-controller interface and the mapping
// database SDL carries: each one is opened when it appears (also those present at start) and
// closed when it goes, with a notice for the screens. Main thread only.
#include <map>
#include <string>

#include <SDL.h>

namespace pobo {

class Gamepads {
 public:
  Gamepads();
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // SDL_CONTROLLERDEVICEADDED / REMOVED; true when the event was one of them.
  bool handle(const SDL_Event& e);
  size_t count() const { return open_.size(); }

 private:
  std::map<SDL_JoystickID, SDL_GameController*> open_;
  bool ready_ = false;
};

}  // namespace pobo
