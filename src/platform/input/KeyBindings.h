#pragma once
// The machine's choice of keys for steering, pausing and going back, kept in the preferences
// store under "keyBindings". Keys are named as the input backend names them ("Left", "A",
// "Space"); the engine never interprets the names. Escape (and a phone's back key) is always a
// back key besides whatever the player chooses, so it can never be given to another action.
//
// Changing a key is a capture: the settings screen asks for one, the input backend offers the
// next key pressed (Escape cancels), and the screen takes the result. Main thread only.
#include <array>
#include <optional>
#include <string>

namespace pobo {

enum class KeyAction { SteerLeft, SteerLeftAlt, SteerRight, SteerRightAlt, Pause, Back };
constexpr int kKeyActionCount = 6;

struct KeyCapture {
  KeyAction action = KeyAction::SteerLeft;
  std::string key;                   // what was pressed; empty when cancelled
  std::optional<KeyAction> takenBy;  // refused: another action holds the key
  bool cancelled = false;
};

class KeyBindings {
 public:
  static const char* kPrefsKey;
  static const char* kAlwaysBack;  // "Escape"

  static const std::string& key(KeyAction action);
  static std::string defaultKey(KeyAction action);
  // The action a key is bound to, if any.
  static std::optional<KeyAction> actionFor(const std::string& keyName);
  // Binds and saves; refused (nothing changes) when another action holds the key, or the key
  // is Escape on anything but the back action. Returns the holder on refusal.
  static std::optional<KeyAction> assign(KeyAction action, const std::string& keyName);
  static void reset();
  // Reads the store (unknown or clashing entries fall back to the defaults).
  static void load();
  // Forgets what was read (the next use reads the store again) and any capture under way.
  static void forget();

  static void beginCapture(KeyAction action);
  static void cancelCapture();
  static std::optional<KeyAction> capturing();
  // The backend's half: the next key pressed while capturing.
  static void offer(const std::string& keyName);
  static std::optional<KeyCapture> takeCapture();

 private:
  static void save();
  static inline std::array<std::string, kKeyActionCount> keys_{};
  static inline bool loaded_ = false;
  static inline std::optional<KeyAction> capturing_;
  static inline std::optional<KeyCapture> result_;
};

}  // namespace pobo
