/*
 * Keeps one open SDL handle per plugged-in controller, keyed by its joystick instance id, and
 * turns SDL's added and removed events into log lines and notices. The handles belong to this
 * object and are closed before the subsystem is shut down.
 */
#include "desktop/Gamepads.h"

#include "platform/input/ControllerNotices.h"
#include "platform/log/Log.h"

namespace pobo {

Gamepads::Gamepads() {
  ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!ready_) Log::error(std::string("Game controllers unavailable: ") + SDL_GetError());
}

Gamepads::~Gamepads() {
  for (auto& [id, pad] : open_) SDL_GameControllerClose(pad);
  open_.clear();
  if (ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::handle(const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERDEVICEADDED) {
    // In an added event the which field is a device index, while in a removed event it is the
    // instance id, so the id used as key is read after opening.
    SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
    if (!pad) {
      Log::error(std::string("A game controller could not be opened: ") + SDL_GetError());
      return true;
    }
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    if (open_.count(id)) {  // announced twice (present at start): keep the first handle
      SDL_GameControllerClose(pad);
      return true;
    }
    open_[id] = pad;
    const char* name = SDL_GameControllerName(pad);
    ControllerNotice n{true, name ? name : ""};
    Log::info("Game controller connected: " + n.name);
    ControllerNotices::push(std::move(n));
    return true;
  }
  if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
    auto it = open_.find(e.cdevice.which);
    if (it == open_.end()) return true;
    // SDL's name string belongs to the open handle, so it is copied into the notice before the
    // close.
    const char* name = SDL_GameControllerName(it->second);
    ControllerNotice n{false, name ? name : ""};
    SDL_GameControllerClose(it->second);
    open_.erase(it);
    Log::info("Game controller disconnected: " + n.name);
    ControllerNotices::push(std::move(n));
    return true;
  }
  return false;
}

}  // namespace pobo
