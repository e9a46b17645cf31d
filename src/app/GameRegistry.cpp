/*
 * Builds the two name tables that turn scene data into running code: component names to C++ types,
 * and operation names to closures. An operation finds its target at the moment of the press,
 * starting from GameCode::game or Multiplayer::ui, and for other components by searching the scene
 * that GameCode belongs to. Nothing is bound to an object during registration, which is why it can
 * run before a scene is loaded. Four small adapters cover the common shapes of call, and a few
 * operations use their own lambda where none of them fits.
 */
#include "app/GameRegistry.h"

#include <cstdlib>

#include "app/AccountRegistry.h"
#include "app/EconomyRegistry.h"

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/ListViewScript.h"
#include "competitions/Mascots.h"
#include "competitions/MatchDriver.h"
#include "competitions/PaginationScript.h"
#include "competitions/RoyalChild.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/BladeScript.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/CharScript.h"
#include "game/GameCode.h"
#include "game/HealthCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "game/SpinScript.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/EngineComponents.h"
#include "platform/scene/Scene.h"
#include "screens/KeysDialog.h"
#include "screens/ListRows.h"
#include "screens/UI.h"

namespace pobo {

namespace {
// A button operation on the scene's GameCode (none yet: the press does nothing).
template <class Fn>
Operations::Fn onGame(Fn fn) {
  // The closure owns a copy of fn and reads GameCode::game on each press, so the same registration
  // keeps working when another GameCode takes the pointer's place. The control's argument string
  // is ignored; an operation that needs it has to use another adapter or its own lambda.
  return [fn](const std::string&) {
    if (GameCode* game = GameCode::game) fn(*game);
  };
}
// A button operation on the screen controller (none before the scene started).
Operations::Fn onUI(void (UI::*op)()) {
  // Accepts void methods without parameters only. Binding the method and not the object means no
  // pointer to a controller is kept here that could outlive it.
  return [op](const std::string&) {
    if (UI* ui = Multiplayer::ui) (ui->*op)();
  };
}
// A button operation on the scene's component C (none while the scene has none).
template <class C>
Operations::Fn onComponent(void (C::*op)()) {
  // Two steps can come up empty: no GameCode, or no C in its scene. Either one ends the press
  // without an error or a log line, so a control that seems dead may simply have no component
  // behind it. findComponent yields a single pointer, so one press reaches one component at most.
  return [op](const std::string&) {
    if (GameCode* game = GameCode::game)
      if (C* c = game->scene().findComponent<C>()) (c->*op)();
  };
}
Operations::Fn onUIWithArg(void (UI::*op)(const std::string&)) {
  // The variant for controls that carry data: the string configured on the control goes to the
  // method unchanged, and any parsing or checking is up to that method.
  return [op](const std::string& arg) {
    if (UI* ui = Multiplayer::ui) (ui->*op)(arg);
  };
}
}  // namespace

void registerGameComponents() {
  // The strings below are the keys a scene file uses, not derived from the C++ types. Renaming a
  // class leaves scenes working as long as its string stays; changing a string breaks the scenes
  // that use it.
  registerEngineComponents();
  ComponentRegistry::add<GameCode>("GameCode");
  ComponentRegistry::add<PlatformPhysics>("PlatformPhysics");
  ComponentRegistry::add<SpikePhysics>("SpikePhysics");
  ComponentRegistry::add<BladeScript>("BladeScript");
  ComponentRegistry::add<BreakablePlatformPhysics>("BreakablePlatformPhysics");
  ComponentRegistry::add<HealthCode>("HealthCode");
  ComponentRegistry::add<PlayerPhysics>("PlayerPhysics");
  ComponentRegistry::add<Player2Physics>("Player2Physics");
  ComponentRegistry::add<SpinScript>("SpinScript");
  ComponentRegistry::add<CharScript>("CharScript");
  ComponentRegistry::add<CharRow>("CharRow");
  ComponentRegistry::add<HistoryScript>("HistoryScript");
  ComponentRegistry::add<InvitesChild>("InvitesChild");
  ComponentRegistry::add<UI>("UI");
  ComponentRegistry::add<KeysDialog>("KeysDialog");
  ComponentRegistry::add<Multiplayer>("Multiplayer");
  ComponentRegistry::add<RoyalRumbleScript>("RoyalRumbleScript");
  ComponentRegistry::add<PaginationScript>("PaginationScript");
  ComponentRegistry::add<RoyalChild>("RoyalChild");
  ComponentRegistry::add<ListViewScript>("ListViewScript");
  ComponentRegistry::add<Mascots>("Mascots");
  ComponentRegistry::add<MatchDriver>("MatchDriver");
  // These two calls add to the same tables, so a type or operation absent from this function may
  // be registered there. The "UI." operations in particular are split: openShop, openProfile and
  // openHistory, for example, come from the economy list.
  registerAccountComponents();  // FBHolder, the sign-in dialog and their operations
  registerEconomyComponents();  // the dialog panels, the profile screen, the payment bridge

  // Restart and the extra-life choices act on GameCode itself, so the lambda needs no further
  // lookup.
  Operations::add("GameCode.restartListener", onGame([](GameCode& g) { g.restartListener(); }));
  Operations::add("GameCode.showExtraLifeAd", onGame([](GameCode& g) { g.showExtraLifeAd(); }));
  Operations::add("GameCode.declineRevive", onGame([](GameCode& g) { g.declineRevive(); }));
  // Written as a lambda inside onGame, but it does the same as onComponent would: GameCode first,
  // then the wheel in its scene, and nothing if either is absent.
  Operations::add("SpinScript.spinWheel", onGame([](GameCode& g) {
                    if (auto* wheel = g.scene().findComponent<SpinScript>()) wheel->spinWheel();
                  }));
  Operations::add("GameCode.shuffleSound", onGame([](GameCode& g) { g.shuffleSound(); }));
  Operations::add("GameCode.shuffleMusic", onGame([](GameCode& g) { g.shuffleMusic(); }));
  Operations::add("GameCode.setSoundIcons", onGame([](GameCode& g) { g.setSoundIcons(); }));
  Operations::add("GameCode.equipChar", onGame([](GameCode& g) { g.equipChar(); }));
  // previous and next each search for the row again on every press, so no row pointer is held
  // between presses.
  Operations::add("CharRow.previous", onGame([](GameCode& g) {
                    if (auto* row = g.scene().findComponent<CharRow>()) row->previous();
                  }));
  Operations::add("CharRow.next", onGame([](GameCode& g) {
                    if (auto* row = g.scene().findComponent<CharRow>()) row->next();
                  }));
  Operations::add("GameCode.claim", onGame([](GameCode& g) { g.claim(); }));
  Operations::add("GameCode.claimReward", onGame([](GameCode& g) { g.claimReward(); }));
  Operations::add("GameCode.rateApp", onGame([](GameCode& g) { g.rateApp(); }));
  Operations::add("GameCode.goToFacebook", onGame([](GameCode& g) { g.goToFacebook(); }));
  Operations::add("GameCode.goToIG", onGame([](GameCode& g) { g.goToIG(); }));
  Operations::add("GameCode.goToAppPage", onGame([](GameCode& g) { g.goToAppPage(); }));
  Operations::add("GameCode.openPrivacyPolicy", onGame([](GameCode& g) { g.openPrivacyPolicy(); }));

  // The text to show is the control's own argument, so several buttons can share this operation
  // with different messages.
  Operations::add("UI.showMessage", onUIWithArg(&UI::showMessage));
  Operations::add("UI.startSinglePlayer", onUI(&UI::startSinglePlayer));
  Operations::add("UI.proceedStartSingle", onUI(&UI::proceedStartSingle));
  Operations::add("UI.preStart", onUI(&UI::preStart));
  Operations::add("UI.multiplayerOptions", onUI(&UI::multiplayerOptions));
  Operations::add("UI.oneVOneMenu", onUI(&UI::oneVOneMenu));
  Operations::add("UI.royalMenu", onUI(&UI::royalMenu));
  // onComponent deduces the component type from the member pointer. A method that is declared in a
  // base class would deduce that base, and the search would then be for the base type, so name the
  // type explicitly in such a case.
  Operations::add("RoyalRumbleScript.openFilterDialog",
                  onComponent(&RoyalRumbleScript::openFilterDialog));
  Operations::add("RoyalRumbleScript.filter", onComponent(&RoyalRumbleScript::filter));
  Operations::add("RoyalRumbleScript.closeFilterDialog",
                  onComponent(&RoyalRumbleScript::closeFilterDialog));
  // No argument reaches these methods, so the direction and the value to change are fixed by the
  // operation name. That is why each limit has an increase and a decrease entry of its own.
  Operations::add("RoyalRumbleScript.increaseMinEF",
                  onComponent(&RoyalRumbleScript::increaseMinEF));
  Operations::add("RoyalRumbleScript.decreaseMinEF",
                  onComponent(&RoyalRumbleScript::decreaseMinEF));
  Operations::add("RoyalRumbleScript.increaseMaxEF",
                  onComponent(&RoyalRumbleScript::increaseMaxEF));
  Operations::add("RoyalRumbleScript.decreaseMaxEF",
                  onComponent(&RoyalRumbleScript::decreaseMaxEF));
  Operations::add("RoyalRumbleScript.increaseMinP", onComponent(&RoyalRumbleScript::increaseMinP));
  Operations::add("RoyalRumbleScript.decreaseMinP", onComponent(&RoyalRumbleScript::decreaseMinP));
  Operations::add("RoyalRumbleScript.increaseMaxP", onComponent(&RoyalRumbleScript::increaseMaxP));
  Operations::add("RoyalRumbleScript.decreaseMaxP", onComponent(&RoyalRumbleScript::decreaseMaxP));
  Operations::add("RoyalRumbleScript.openNewTournamentDialog",
                  onComponent(&RoyalRumbleScript::openNewTournamentDialog));
  Operations::add("RoyalRumbleScript.closeNewTournamentDialog",
                  onComponent(&RoyalRumbleScript::closeNewTournamentDialog));
  // The tournament being created follows the same pattern as the filter: one operation for each
  // direction of each value, then createTournament with no data passed along.
  Operations::add("RoyalRumbleScript.increaseEntryFee",
                  onComponent(&RoyalRumbleScript::increaseEntryFee));
  Operations::add("RoyalRumbleScript.decreaseEntryFee",
                  onComponent(&RoyalRumbleScript::decreaseEntryFee));
  Operations::add("RoyalRumbleScript.increaseMaxPlayers",
                  onComponent(&RoyalRumbleScript::increaseMaxPlayers));
  Operations::add("RoyalRumbleScript.decreaseMaxPlayers",
                  onComponent(&RoyalRumbleScript::decreaseMaxPlayers));
  Operations::add("RoyalRumbleScript.createTournament",
                  onComponent(&RoyalRumbleScript::createTournament));
  Operations::add("RoyalRumbleScript.yesClicked", onComponent(&RoyalRumbleScript::yesClicked));
  Operations::add("RoyalRumbleScript.noClicked", onComponent(&RoyalRumbleScript::noClicked));
  Operations::add("UI.closeRoyalList", onUI(&UI::closeRoyalList));
  Operations::add("UI.openStandings", onUI(&UI::openStandings));
  // The paging operations do not say which list they belong to; they act on the PaginationScript
  // that the scene search returns.
  Operations::add("PaginationScript.goToNextPage", onComponent(&PaginationScript::goToNextPage));
  Operations::add("PaginationScript.goToPrevPage", onComponent(&PaginationScript::goToPrevPage));
  Operations::add("PaginationScript.goToLeftPage", onComponent(&PaginationScript::goToLeftPage));
  Operations::add("PaginationScript.goToMiddlePage",
                  onComponent(&PaginationScript::goToMiddlePage));
  Operations::add("PaginationScript.goToRightPage", onComponent(&PaginationScript::goToRightPage));
  Operations::add("UI.leagueMenu", onUI(&UI::leagueMenu));
  Operations::add("UI.multiMenu", onUI(&UI::multiMenu));
  Operations::add("UI.mainMenu", onUI(&UI::mainMenu));
  Operations::add("UI.Menu", onUI(&UI::Menu));
  Operations::add("UI.quitGame", onUI(&UI::quitGame));
  Operations::add("UI.setMenu", onUI(&UI::setMenu));
  Operations::add("UI.setMenuText", onUI(&UI::setMenuText));
  // The argument is a language name such as "english", and it reaches the same UI method that the
  // scripted start in GameStart.cpp calls.
  Operations::add("UI.setLanguage", onUIWithArg(&UI::setLanguage));
  Operations::add("UI.openLanguagePanel", onUI(&UI::openLanguagePanel));
  // Needs its own lambda because the method takes an int. std::atoi turns "2" into 2, and gives 0
  // for an empty argument or one that does not start with a number.
  Operations::add("UI.displayLeaderBoard", [](const std::string& arg) {
    if (UI* ui = Multiplayer::ui) ui->displayLeaderBoard(std::atoi(arg.c_str()));
  });
  Operations::add("UI.openLBSwitchPanel", onUI(&UI::openLBSwitchPanel));
  Operations::add("UI.closeLBSwitchPanel", onUI(&UI::closeLBSwitchPanel));
  Operations::add("UI.setProfileLang", onUI(&UI::setProfileLang));
  Operations::add("UI.animateGameAssets", onUI(&UI::animateGameAssets));
  Operations::add("UI.scroll", onUI(&UI::scroll));
  Operations::add("UI.openSettings", onUI(&UI::openSettings));
  Operations::add("UI.closeSettings", onUI(&UI::closeSettings));
  Operations::add("UI.goBack", onUI(&UI::goBack));
  Operations::add("UI.pauseGame", onUI(&UI::pauseGame));
  Operations::add("UI.resumeGame", onUI(&UI::resumeGame));
  Operations::add("UI.pauseToMenu", onUI(&UI::pauseToMenu));
  Operations::add("UI.askQuit", onUI(&UI::askQuit));
  Operations::add("UI.closeQuitPanel", onUI(&UI::closeQuitPanel));
  Operations::add("KeysDialog.open", onComponent(&KeysDialog::open));
  Operations::add("KeysDialog.close", onComponent(&KeysDialog::close));
  Operations::add("KeysDialog.reset", onComponent(&KeysDialog::reset));
  // onComponent passes no argument, so this repeats its two lookups by hand in order to hand the
  // control's string to change().
  Operations::add("KeysDialog.change", [](const std::string& arg) {
    if (GameCode* game = GameCode::game)
      if (auto* keys = game->scene().findComponent<KeysDialog>()) keys->change(arg);
  });
}

}  // namespace pobo
