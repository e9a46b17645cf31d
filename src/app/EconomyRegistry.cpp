/*
 * Connects the shop, profile, withdrawal and payment controls to the code that serves them, by
 * name. Registration stores closures only: each looks up its target when it runs, through a static
 * pointer or a current() call, so it can happen before any screen exists, and a press with no
 * target does nothing. Controls that carry a sum go through one strict parser before the profile
 * or checkout sees a number. A separate step copies addresses, the payment backend and its token
 * out of the settings.
 */
#include "app/EconomyRegistry.h"

#include <string>

#include "account/Multiplayer.h"
#include "account/PaymentCheckout.h"
#include "account/Paystack.h"
#include "account/UserProfile.h"
#include "app/Settings.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/services/AppLinks.h"
#include "platform/services/PaymentBridge.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// The closure keeps a copy of the member pointer but reads Multiplayer::ui on each press, so it
// follows whichever controller is current. GameRegistry.cpp has a helper of the same name; the
// unnamed namespaces keep the two from clashing at link time.
Operations::Fn onUI(void (UI::*op)()) {
  return [op](const std::string&) {
    if (UI* ui = Multiplayer::ui) (ui->*op)();
  };
}

template <class Fn>
Operations::Fn onPaystack(Fn fn) {
  // Takes a callable rather than a member pointer, so an operation may do more than call one
  // method. The string argument is dropped.
  return [fn](const std::string&) {
    if (Paystack* p = Paystack::current()) fn(*p);
  };
}

// The amount a withdrawal or payment control passes: a whole positive number.
bool parseAmount(const std::string& arg, int& amount) {
  // Nine digits is the cap because 999999999 fits a 32-bit int, while ten digits may not, and
  // std::stoi throws on overflow.
  if (arg.empty() || arg.size() > 9) return false;
  // Signs, spaces and decimal points are refused here: "-5" and "2.50" both fail, so std::stoi
  // sees digits alone.
  for (char c : arg)
    if (c < '0' || c > '9') return false;
  amount = std::stoi(arg);
  // "0500" gives 500, but "000" gives 0 and is refused, even though amount has been written by
  // then.
  return amount > 0;
}

}  // namespace

void registerEconomyComponents() {
  ComponentRegistry::add<UserProfile>("UserProfile");
  ComponentRegistry::add<Paystack>("Paystack");
  ComponentRegistry::add<PaymentCheckout>("PaymentCheckout");

  // One row adds one panel operation, provided the method takes nothing and returns void. The
  // array may be local because onUI copies the pointer into its closure.
  const std::pair<const char*, void (UI::*)()> panels[] = {
      {"UI.openShop", &UI::openShop},
      {"UI.showFreeSpin", &UI::showFreeSpin},
      {"UI.openFreeSpin", &UI::openFreeSpin},
      {"UI.closeShopPanel", &UI::closeShopPanel},
      {"UI.openProfile", &UI::openProfile},
      {"UI.closeProfile", &UI::closeProfile},
      {"UI.openRatePanel", &UI::openRatePanel},
      {"UI.closeRatePanel", &UI::closeRatePanel},
      {"UI.openGemAdPanel", &UI::openGemAdPanel},
      {"UI.closeGemAdPanel", &UI::closeGemAdPanel},
      {"UI.openInfoPanel", &UI::openInfoPanel},
      {"UI.closeInfoPanel", &UI::closeInfoPanel},
      {"UI.openCashOutDialog", &UI::openCashOutDialog},
      {"UI.closeCashOutDialog", &UI::closeCashOutDialog},
      {"UI.closeEarnCashPanel", &UI::closeEarnCashPanel},
      {"UI.openInvitePanel", &UI::openInvitePanel},
      {"UI.closeInvitePanel", &UI::closeInvitePanel},
      {"UI.closeBottomPanel", &UI::closeBottomPanel},
      {"UI.openHistory", &UI::openHistory},
      {"UI.closeHistory", &UI::closeHistory},
      {"UI.openFriendsList", &UI::openFriendsList},
      {"UI.closeFriendsList", &UI::closeFriendsList},
      {"UI.inviteFriend", &UI::inviteFriend},
      {"UI.shareScore", &UI::shareScore},
      {"UI.openShopFromCounter", &UI::openShopFromCounter},
      {"UI.openCashOutFromCounter", &UI::openCashOutFromCounter},
  };
  for (auto& [name, op] : panels) Operations::add(name, onUI(op));
  Operations::add("Multiplayer.activateInvite", [](const std::string&) {
    if (Multiplayer* mp = GameCode::mp) mp->activateInvite();
  });

  // The gem-video panel's watch control.
  Operations::add("GameCode.showGemAd", [](const std::string&) {
    if (GameCode* game = GameCode::game) game->showGemAd();
  });
  Operations::add("UserProfile.withdrawFunds", [](const std::string& arg) {
    int amount = 0;
    // Parsed before the profile is looked up, so a badly configured control leaves a log line even
    // when no profile exists.
    if (!parseAmount(arg, amount)) {
      Log::error("A withdrawal control passes no amount: \"" + arg + "\"");
      return;
    }
    if (UserProfile* p = UserProfile::current()) p->withdrawFunds(amount);
  });
  Operations::add("UserProfile.confirmWithdrawal", [](const std::string&) {
    if (UserProfile* p = UserProfile::current()) p->confirmWithdrawal();
  });
  Operations::add("UserProfile.cancelWithdrawal", [](const std::string&) {
    if (UserProfile* p = UserProfile::current()) p->cancelWithdrawal();
  });
  Operations::add("UserProfile.contactUs", [](const std::string&) {
    if (UserProfile* p = UserProfile::current()) p->contactUs();
  });
  Operations::add("Paystack.toast", onPaystack([](Paystack& p) { p.toast(); }));
  Operations::add("Paystack.paystack", onPaystack([](Paystack& p) { p.paystack(); }));
  Operations::add("Paystack.walletsAfrica", onPaystack([](Paystack& p) { p.walletsAfrica(); }));
  Operations::add("PaymentCheckout.choose", [](const std::string& arg) {
    int amount = 0;
    // Same rule as for withdrawals: choose() receives 1 to 999999999 or is not called.
    if (!parseAmount(arg, amount)) {
      Log::error("An amount control passes no amount: \"" + arg + "\"");
      return;
    }
    if (PaymentCheckout* c = PaymentCheckout::current()) c->choose(amount);
  });
  Operations::add("PaymentCheckout.openCheckout", [](const std::string&) {
    if (PaymentCheckout* c = PaymentCheckout::current()) c->openCheckout();
  });
  Operations::add("PaymentCheckout.close", [](const std::string&) {
    if (PaymentCheckout* c = PaymentCheckout::current()) c->close();
  });
}

void installEconomyServices(const Settings& settings, std::shared_ptr<PaymentBridgeClass> bridge) {
  // Filled completely before it is handed over, so AppLinks::set receives the whole group in one
  // call.
  AppLinks links;
  links.storeHost = settings.storeHost;
  links.packageId = settings.packageId;
  links.socialPageUrl = settings.socialPageUrl;
  links.photoPageUrl = settings.photoPageUrl;
  links.developerPageUrl = settings.developerPageUrl;
  links.privacyPolicyUrl = settings.privacyPolicyUrl;
  links.supportEmail = settings.supportEmail;
  AppLinks::set(std::move(links));
  PaymentBridge::setBackend(std::move(bridge));
  PaymentBridge::setBearerToken(settings.paymentBearerToken);
}

}  // namespace pobo
