#pragma once
// Ending the application (the exit button, quitGame). Main thread. The desktop finishes the
// current frame, flushes the preferences store and closes the window; headless runs record
// the request and stop stepping. Without a backend quit() only sets requested().
#include <memory>

namespace pobo {

class AppQuitBackend {
 public:
  virtual ~AppQuitBackend() = default;
  virtual void quit() = 0;
};

class AppQuit {
 public:
  static void quit();
  // True once quit() was called (until reset(), for tests).
  static bool requested();
  static void reset();
  static void setBackend(std::shared_ptr<AppQuitBackend> backend);
};

}  // namespace pobo
