#pragma once
// Short messages shown over the game (an Android toast on the phone). show() may be called
// from any thread; the sink decides how the text reaches the player: the desktop draws it for
// about 2.5 s and writes a log line, the headless sink records it. Without a sink the text is
// dropped. The facade does not log: callers that must log (UI.showMessage) do so themselves.
#include <memory>
#include <string>

namespace pobo {

class ToastSink {
 public:
  virtual ~ToastSink() = default;
  // Any thread; must return quickly.
  virtual void show(const std::string& text) = 0;
};

class Toasts {
 public:
  static void show(const std::string& text);  // any thread
  // Replaces the sink (null: none). Set by the app or a test before the scene starts.
  static void setSink(std::shared_ptr<ToastSink> sink);
  static std::shared_ptr<ToastSink> sink();
};

}  // namespace pobo
