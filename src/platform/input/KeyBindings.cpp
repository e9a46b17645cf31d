/*
 * Keeps one key name per action in memory, reads the set from the preferences on first use and
 * writes it back whole on each change. Loading rejects a stored set with a clash, and assign
 * refuses to make one. A capture goes from beginCapture through offer, which may call assign, to
 * takeCapture, which hands the result over once.
 */
#include "platform/input/KeyBindings.h"

#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"

namespace pobo {
namespace {

const char* const kDefaults[kKeyActionCount] = {"Left", "A", "Right", "D", "P", "Escape"};
const char* const kNames[kKeyActionCount] = {"steerLeft",     "steerLeftAlt", "steerRight",
                                             "steerRightAlt", "pause",        "back"};

size_t at(KeyAction a) {
  return static_cast<size_t>(a);
}

}  // namespace

const char* KeyBindings::kPrefsKey = "keyBindings";
const char* KeyBindings::kAlwaysBack = "Escape";

std::string KeyBindings::defaultKey(KeyAction action) {
  return kDefaults[at(action)];
}

const std::string& KeyBindings::key(KeyAction action) {
  if (!loaded_) load();
  return keys_[at(action)];
}

std::optional<KeyAction> KeyBindings::actionFor(const std::string& keyName) {
  if (!loaded_) load();
  for (int i = 0; i < kKeyActionCount; ++i)
    if (!keyName.empty() && keys_[static_cast<size_t>(i)] == keyName)
      return static_cast<KeyAction>(i);
  return std::nullopt;
}

std::optional<KeyAction> KeyBindings::assign(KeyAction action, const std::string& keyName) {
  if (!loaded_) load();
  if (keyName == kAlwaysBack && action != KeyAction::Back) return KeyAction::Back;
  // Giving an action the key it already holds is no clash: it is simply saved again.
  if (auto holder = actionFor(keyName); holder && *holder != action) return holder;
  keys_[at(action)] = keyName;
  save();
  return std::nullopt;
}

void KeyBindings::reset() {
  for (int i = 0; i < kKeyActionCount; ++i) keys_[static_cast<size_t>(i)] = kDefaults[i];
  loaded_ = true;
  save();
}

void KeyBindings::load() {
  for (int i = 0; i < kKeyActionCount; ++i) keys_[static_cast<size_t>(i)] = kDefaults[i];
  loaded_ = true;
  const std::string stored = Prefs::getString(kPrefsKey);
  if (stored.empty()) return;
  // With exceptions off, bad JSON gives a discarded value, which the is_object() test catches.
  nlohmann::json j = nlohmann::json::parse(stored, nullptr, false);
  if (!j.is_object()) {
    Log::error("Key bindings unreadable, using the defaults");
    return;
  }
  // Filled as a copy, so a clash drops the whole stored set: {"steerLeft": "D"} meets
  // steerRightAlt's default "D", and all six defaults stay.
  std::array<std::string, kKeyActionCount> read = keys_;
  for (int i = 0; i < kKeyActionCount; ++i) {
    auto it = j.find(kNames[i]);
    if (it != j.end() && it->is_string() && !it->get<std::string>().empty())
      read[static_cast<size_t>(i)] = it->get<std::string>();
  }
  // Two actions on one key, or Escape given away, is a damaged entry: keep the defaults.
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i] == kAlwaysBack && i != at(KeyAction::Back)) return;
    for (size_t k = i + 1; k < read.size(); ++k)
      if (read[i] == read[k]) return;
  }
  keys_ = read;
}

void KeyBindings::forget() {
  // The old names stay in keys_, but lookups test loaded_ first and so reload.
  loaded_ = false;
  capturing_.reset();
  result_.reset();
}

void KeyBindings::save() {
  nlohmann::json j = nlohmann::json::object();
  for (int i = 0; i < kKeyActionCount; ++i) j[kNames[i]] = keys_[static_cast<size_t>(i)];
  Prefs::setString(kPrefsKey, j.dump());
}

void KeyBindings::beginCapture(KeyAction action) {
  capturing_ = action;
  // An untaken result of an earlier capture must not pass for this one's.
  result_.reset();
}

void KeyBindings::cancelCapture() {
  capturing_.reset();
}

std::optional<KeyAction> KeyBindings::capturing() {
  return capturing_;
}

void KeyBindings::offer(const std::string& keyName) {
  if (!capturing_) return;
  KeyCapture c;
  c.action = *capturing_;
  capturing_.reset();
  // Escape cancels even when the capture is for Back.
  if (keyName == kAlwaysBack || keyName.empty()) {
    c.cancelled = true;
  } else {
    c.key = keyName;
    // When takenBy is set, the binding has not changed.
    c.takenBy = assign(c.action, keyName);
  }
  result_ = c;
}

std::optional<KeyCapture> KeyBindings::takeCapture() {
  auto r = std::move(result_);
  // A moved-from optional still holds a value, so without this the result would be taken again.
  result_.reset();
  return r;
}

}  // namespace pobo
