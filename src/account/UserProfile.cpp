/*
 * Fills the profile screen from the account state held in FBHolder and runs withdrawals and
 * support mail from it. A withdrawal takes two steps: withdrawFunds checks the request, remembers
 * the amount and shows a question, then confirmWithdrawal sends that amount or cancelWithdrawal
 * forgets it. The flag for a request under way is shared by the class, not held by one screen, so
 * it outlasts the component that sent the request.
 */
#include "account/UserProfile.h"

#include <algorithm>
#include <cctype>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/http/Http.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/services/AppLinks.h"
#include "platform/services/Browser.h"
#include "platform/services/Toasts.h"
#include "platform/time/Time.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// Searches from both ends for the first character that is not a space. For text made only of
// spaces the two ends cross, b is not before e, and the result is empty. The predicate takes
// unsigned char because isspace is undefined for negative values.
std::string trimmed(const std::string& s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  auto b = std::find_if(s.begin(), s.end(), notSpace);
  auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
  return b < e ? std::string(b, e) : std::string();
}

void toast(const std::string& text) {
  // Without a UI the message goes to the platform's toast and the log instead, so it is not lost.
  if (UI* ui = Multiplayer::ui) {
    ui->showMessage(text);
  } else {
    Toasts::show(text);
    Log::info(text);
  }
}

void play(GameCode::Sound sound) {
  if (GameCode* game = GameCode::game) game->playSound(sound);
}

}  // namespace

void UserProfile::configure(const ComponentConfig& cfg) {
  auto text = [&](const char* name) {
    Text* t = cfg.ref(name)->getComponent<Text>();
    // A missing label stops the setup here, which lets setProfile write to the labels without
    // checking them.
    if (!t) throw SceneError(std::string("'") + name + "' has no Text");
    return t;
  };
  username = text("username");
  email = text("email");
  games = text("games");
  onlineGames = text("onlineGames");
  score = text("score");
  wins = text("wins");
  draws = text("draws");
  cash = text("cash");
  avatar = cfg.ref("avatar")->getComponent<RawImage>();
  if (!avatar) throw SceneError("'avatar' has no RawImage");
  profile = cfg.optionalRef("profile");
  if (!profile) profile = &gameObject();
}

void UserProfile::awake() {
  current_ = this;
}

void UserProfile::onDestroy() {
  if (current_ == this) current_ = nullptr;
}

void UserProfile::update() {
  // The balance is copied on every update, so a credit or withdrawal shows without another call to
  // setProfile.
  if (cash) cash->text = formatFloat(FBHolder::myCash);
}

void UserProfile::setProfile() {
  // Scales the layout from its 720 pixel width: a screen 1080 wide gives 1.5 on both axes.
  const float s = static_cast<float>(Screen::width()) / 720.0f;
  if (profile) profile->transform().setLocalScale({s, s, 1});
  username->text = FBHolder::userName;
  email->text = "email :  " + FBHolder::email;
  games->text = std::to_string(FBHolder::gamesPlayed);
  score->text = std::to_string(FBHolder::myHighScore);
  wins->text = std::to_string(FBHolder::gamesWon);
  draws->text = std::to_string(FBHolder::gamesDrawn);
  cash->text = formatFloat(FBHolder::myCash);
  // With no picture loaded the avatar keeps whatever it was showing.
  if (FBHolder::profilePic) avatar->setEncoded(*FBHolder::profilePic);
}

void UserProfile::withdrawFunds(int amount) {
  Log::info("Withdrawing " + std::to_string(amount) + " Tokens...");
  InputField* field = Multiplayer::ui ? Multiplayer::ui->accountText : nullptr;
  // When the UI has no account field to offer, the scene is searched for it by name.
  if (!field)
    if (GameObject* o = scene().find("accountText")) field = o->getComponent<InputField>();
  const std::string account = field ? trimmed(field->text) : std::string();
  FBHolder* fb = FBHolder::current();
  if (UI::signedOut() || !fb) {
    toast("Log In to access your account funds");
    return;
  }
  // An amount equal to the balance is allowed: 500 of 500 passes, 501 does not.
  if (FBHolder::myCash < static_cast<float>(amount)) {
    toast("You don't have up to " + std::to_string(amount) + " cash tokens");
    return;
  }
  if (account.empty()) {
    toast(Strings::withdrwlText3);
    return;
  }
  // Any value but zero holds withdrawals back and is named in the message as the day they resume.
  if (FBHolder::paydate != 0) {
    toast("Payments will resume on the " + std::to_string(FBHolder::paydate) + "th");
    return;
  }
  accountDet = account;
  // Nothing is sent yet: the amount waits here until the player confirms or cancels.
  asked_ = amount;
  if (GameObject* panel = confirmPanel()) {
    std::string q = Strings::withdrawConfirmText.empty()
                        ? "Withdraw {amount} cash tokens to {account}?"
                        : Strings::withdrawConfirmText;
    // Replaces the first occurrence of a slot and leaves a caption without it unchanged, so a
    // translation may omit one. The amount goes in first, so braces typed in the account field
    // cannot be taken for its slot.
    auto fill = [&q](const std::string& slot, const std::string& value) {
      const auto at = q.find(slot);
      if (at != std::string::npos) q.replace(at, slot.size(), value);
    };
    fill("{amount}", UI::getNaira(amount));
    fill("{account}", account);
    if (GameObject* t = scene().find("withdrawConfirmText"))
      if (Text* text = t->getComponent<Text>()) text->text = q;
    panel->setActive(true);
  }
}

GameObject* UserProfile::confirmPanel() const {
  return scene().find("withdrawConfirmPanel");
}

void UserProfile::cancelWithdrawal() {
  play(GameCode::Sound::Button);
  // Zero makes a later confirmation stop at its amount check.
  asked_ = 0;
  if (GameObject* panel = confirmPanel()) panel->setActive(false);
}

void UserProfile::confirmWithdrawal() {
  if (GameObject* panel = confirmPanel()) panel->setActive(false);
  // The amount is taken and cleared before anything else can return, so one question leads to one
  // request at most.
  const int32_t amount = asked_;
  asked_ = 0;
  FBHolder* fb = FBHolder::current();
  // Two taps send one request: the next waits for this one's answer.
  if (amount <= 0 || !fb || withdrawing_) return;
  withdrawing_ = true;
  play(GameCode::Sound::Cash);
  // The callback captures nothing and touches only shared state, so it still works if this screen
  // is gone when the answer comes. The flag is cleared first, whatever the outcome, or later
  // confirmations would be ignored. An answer neither accepted nor refused is reported as kept for
  // sending later.
  fb->recordWithdrawal(amount, [](const EconomyAnswer& a) {
    withdrawing_ = false;
    if (a.ok())
      toast("Withdrawal request sent successfully!");
    else if (a.refused())
      toast(a.message);
    else
      toast(Strings::keptOfflineText.empty() ? "Kept: it will be sent when you are back online"
                                             : Strings::keptOfflineText);
  });
}

void UserProfile::contactUs() {
  play(GameCode::Sound::Button);
  const std::string support = AppLinks::get().supportEmail;
  if (support.empty()) {
    toast("No support address is set");
    return;
  }
  // The version is stored as tenths, so 57 is written as 5.7. The body's spaces and line breaks
  // must be encoded below to survive inside a mailto address.
  const std::string body = "\nEmail: " + FBHolder::email + "\nName: " + FBHolder::userName +
                           "\nRef ID: " + FBHolder::refID +
                           "\nApp Version: " + formatFloat(UI::version / 10.0f) + "\n\n\n";
  Browser::openURL("mailto:" + support + "?subject=" + urlEncode("Inquiry about Pobo") +
                   "&body=" + urlEncode(body));
  Log::info("sending Mail");
}

void UserProfile::resetClassState() {
  accountDet.clear();
  // A flag left set from before the reset would make confirmWithdrawal ignore every confirmation.
  withdrawing_ = false;
}

}  // namespace pobo
