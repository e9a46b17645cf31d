#pragma once
// The profile screen: fills the player's card when it opens, turns a press on a withdrawal
// control into a withdrawal request (or the toast of the rule that refuses it), opens the
// support mail, and keeps its cash label current every frame. Lives on the profile panel;
// its labels are found by name below it. Main thread.
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class RawImage;
class Text;

class UserProfile : public Behaviour<UserProfile> {
 public:
  // The payout account of the last withdrawal request.
  static inline std::string accountDet;

  Text* username = nullptr;
  Text* email = nullptr;
  Text* games = nullptr;
  Text* onlineGames = nullptr;  // not filled
  Text* score = nullptr;
  Text* wins = nullptr;
  Text* draws = nullptr;
  Text* cash = nullptr;
  RawImage* avatar = nullptr;
  GameObject* profile = nullptr;  // the panel, scaled to the screen

  void configure(const ComponentConfig& cfg) override;
  void awake() override;
  void update() override;
  void onDestroy() override;

  void setProfile();
  // One withdrawal control's press: `amount` cash tokens to the account typed in the
  // cash-out panel. Once the checks pass it asks "Withdraw 1,000 cash tokens to <account>?"
  // (the scene's withdrawConfirmPanel); the request goes only on confirmWithdrawal.
  void withdrawFunds(int amount);
  void confirmWithdrawal();
  void cancelWithdrawal();
  void contactUs();

  // The scene's profile component while one is awake (null otherwise).
  static UserProfile* current() { return current_; }
  static void resetClassState();

 private:
  static inline UserProfile* current_ = nullptr;
  static inline bool withdrawing_ = false;  // a request is on its way
  int32_t asked_ = 0;                       // the amount the confirmation asks about
  GameObject* confirmPanel() const;
};

}  // namespace pobo
