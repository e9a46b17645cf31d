#pragma once
// Gamepads plugged in or out while the game runs, as the input backend saw them; the screens
// take them each frame and tell the player in their language. Main thread only.
#include <string>
#include <utility>
#include <vector>

namespace pobo {

struct ControllerNotice {
  bool connected = false;
  std::string name;
};

class ControllerNotices {
 public:
  static void push(ControllerNotice n) { pending_.push_back(std::move(n)); }
  static std::vector<ControllerNotice> take() { return std::exchange(pending_, {}); }

 private:
  static inline std::vector<ControllerNotice> pending_;
};

}  // namespace pobo
