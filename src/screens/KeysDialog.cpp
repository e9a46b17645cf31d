/*
 * Shows the key bound to each action and lets the player rebind one. A click on a control reaches
 * change(), which starts a capture in KeyBindings; update() then polls for the outcome each frame
 * and redraws the captions. The dialog stores no bindings itself, so the captions are read again
 * from KeyBindings whenever something may have changed. start() must have run before the other
 * methods, because they use panel_ unchecked.
 */
#include "screens/KeysDialog.h"

#include "account/Multiplayer.h"
#include "platform/log/Log.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

struct Slot {
  KeyAction action;
  const char* name;  // the control's arg, and "<name>KeyText" its caption
};
// The names tie the scene to the code: "pause" is both the argument change() receives and the
// start of the object name "pauseKeyText". Renaming one here means renaming it in the scene as
// well.
const Slot kSlots[kKeyActionCount] = {
    {KeyAction::SteerLeft, "steerLeft"},   {KeyAction::SteerLeftAlt, "steerLeftAlt"},
    {KeyAction::SteerRight, "steerRight"}, {KeyAction::SteerRightAlt, "steerRightAlt"},
    {KeyAction::Pause, "pause"},           {KeyAction::Back, "back"},
};

// Falls back to the log when no UI is registered, so the message is not lost.
void tell(const std::string& message) {
  if (UI* ui = Multiplayer::ui)
    ui->showMessage(message);
  else
    Log::info(message);
}

}  // namespace

void KeysDialog::start() {
  panel_ = scene().find("keysPanel");
  if (!panel_) throw SceneError("the controls dialog has no keysPanel");
  panel_->setActive(false);
  // Checks all the captions at once, so a scene that lacks one fails here; showKeys() would just
  // skip it without a word.
  for (const Slot& s : kSlots)
    if (!scene().find(std::string(s.name) + "KeyText"))
      throw SceneError(std::string("the controls dialog has no caption for ") + s.name);
}

std::string KeysDialog::caption(KeyAction action) {
  switch (action) {
    case KeyAction::SteerLeft:
    // The main and the alternative key of a direction share one caption.
    case KeyAction::SteerLeftAlt:
      return Strings::steerLeftText;
    case KeyAction::SteerRight:
    case KeyAction::SteerRightAlt:
      return Strings::steerRightText;
    case KeyAction::Pause:
      return Strings::pauseKeyText;
    case KeyAction::Back:
      return Strings::backKeyText;
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

void KeysDialog::showKeys() {
  // Empty when no capture is running, and then it equals no action, so every slot shows its key.
  const auto capturing = KeyBindings::capturing();
  for (const Slot& s : kSlots) {
    GameObject* o = scene().find(std::string(s.name) + "KeyText");
    if (auto* t = o ? o->getComponent<Text>() : nullptr)
      t->text = capturing == s.action ? Strings::pressKeyText : KeyBindings::key(s.action);
  }
}

void KeysDialog::open() {
  // Drops a capture left from before, so no slot opens already waiting for a key.
  KeyBindings::cancelCapture();
  panel_->setActive(true);
  showKeys();
}

void KeysDialog::close() {
  KeyBindings::cancelCapture();
  panel_->setActive(false);
}

void KeysDialog::reset() {
  // Ends the capture first, so the next key pressed does not change a binding that was just reset.
  KeyBindings::cancelCapture();
  KeyBindings::reset();
  Log::info("Keys reset to the defaults");
  showKeys();
}

void KeysDialog::change(const std::string& action) {
  for (const Slot& s : kSlots) {
    if (action != s.name) continue;
    KeyBindings::beginCapture(s.action);
    // Redraws at once so the chosen slot asks for a key and any slot that was waiting shows its
    // own key again.
    showKeys();
    return;
  }
  Log::error("The controls dialog names an unknown action: " + action);
}

void KeysDialog::update() {
  // A capture outlives no dialog: closed by the back key, it asks for nothing more.
  if (!panel_->activeSelf() && KeyBindings::capturing()) KeyBindings::cancelCapture();
  // Yields nothing while no capture has ended, which is the case in most frames.
  auto result = KeyBindings::takeCapture();
  if (!result) return;
  if (result->takenBy)
    tell(Strings::keyTakenText + " " + caption(*result->takenBy) + " (" + result->key + ")");
  else if (!result->cancelled)
    Log::info("Key for " + caption(result->action) + " set to " + result->key);
  // Needed for all three outcomes, since even a refused or cancelled capture leaves the prompt in
  // its slot.
  showKeys();
}

}  // namespace pobo
