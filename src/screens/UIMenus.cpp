// Menu navigation, the single-player start chain, the language choice and the settings
// dialog of the screen controller.
#include <algorithm>
#include <cctype>
#include <vector>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/MatchDriver.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/services/AppLinks.h"
#include "platform/services/AppQuit.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// An empty string counts as blank too. The character is taken as unsigned because isspace is
// undefined for negative values, which bytes of non-ASCII names can have.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

void setText(Text* t, const std::string& value) {
  if (t) t->text = value;
}

}  // namespace

// Falls back to a search of the scene while GameCode::game is not set, and stays silent if that
// finds nothing.
void UI::clickSound() {
  GameCode* game = GameCode::game ? GameCode::game : scene().findComponent<GameCode>();
  if (game) game->playSound(GameCode::Sound::Button);
}

// The buttons are used without a null test, so they must be set before this runs. The listeners
// capture this object, which must live as long as they can be called.
void UI::wireButtons() {
  single->addListener([this] { startSinglePlayer(); });
  multi->addListener([this] { multiplayerOptions(); });
  startButton->addListener([this] { startMulti(); });
  plus->addListener([this] { increaseBet(); });
  minus->addListener([this] { reduceBet(); });
  cancel->addListener([this] { Menu(); });
  rematch->addListener([this] { rematchOpponent(); });
  exit->addListener([this] { quitGame(); });
  menu->addListener([this] { Menu(); });
  leaderboardButton->addListener([this] { displayLeaderBoard(2); });
}

// ---- single-player start ----

void UI::startSinglePlayer() {
  // An app older than the required version stops here, before the click sound and before the game
  // mode changes; an equal version passes.
  if (version < static_cast<float>(FBHolder::version)) {
    showMessage("Update App to the latest version");
    return;
  }
  clickSound();
  // The mode is written before the GameCode test, so it is Single and Offline even when the method
  // returns early.
  Multiplayer::type = Multiplayer::GameType::Single;
  Multiplayer::connection = Multiplayer::Connection::Offline;
  GameCode* game = GameCode::game;
  if (!game) return;
  // Nothing here switches panels or raises startingGame; that is the part of proceedStartSingle.
  game->checkIfOnline();
  game->hideBannerAd();
  game->checkInterstital();
}

// Single-player and tournament games play on UIPanel, 1v1 games on UIPanel2, so showing one goes
// with hiding the other.
void UI::proceedStartSingle() {
  menuPanel->setActive(false);
  UIPanel2->setActive(false);
  UIPanel->setActive(true);
  Log::info("Starting Single");
  startingGame = true;
}

void UI::preStart() {
  if (GameCode* game = GameCode::game) game->prepareNewGame();
  Log::info("Setting Tut Panel");
  tutorialPanel->setActive(true);
  tutText->text = Strings::gameTut;
  // Counts each call, even one without a GameCode; the log shows the value after the increase.
  GameCode::adInterval += 1;
  Log::info("(Test) Ad Interval:" + std::to_string(GameCode::adInterval));
}

// ---- menus ----

void UI::multiplayerOptions() {
  clickSound();
  menuPanel->setActive(false);
  multiMenuPanel->setActive(true);
  // The header shares its string with the second entry of the main menu. Captions are copied at
  // each opening, so they follow a language change.
  multiMenuHeaderText->text = Strings::menuText2;
  multiMenuText2->text = Strings::multiMenuText2;
  multiMenuText3->text = Strings::multiMenuText3;
  backTextMulti->text = Strings::backText;
}

// The way back from three different panels: it hides all of them rather than finding out which was
// open.
void UI::multiMenu() {
  clickSound();
  OneVOnePanel->setActive(false);
  RoyalPanel->setActive(false);
  LeaguePanel->setActive(false);
  multiMenuPanel->setActive(true);
  Log::info("Back to MultiMenu");
}

// Returns from the multiplayer menu or the leaderboard. It resets the mode but does not tell the
// match driver to leave, as Menu() does.
void UI::mainMenu() {
  clickSound();
  multiMenuPanel->setActive(false);
  lbPanel->setActive(false);
  menuPanel->setActive(true);
  Multiplayer::connection = Multiplayer::Connection::Offline;
  Multiplayer::type = Multiplayer::GameType::Single;
  setMenuText();
}

// The desktop build has one-against-one matches (the phone build only announced them).
void UI::oneVOneMenu() {
  clickSound();
  multiMenuPanel->setActive(false);
  OneVOnePanel->setActive(true);
}

// The desktop build has the tournament browser (the phone build only announced it).
void UI::royalMenu() {
  clickSound();
  multiMenuPanel->setActive(false);
  RoyalPanel->setActive(true);
  // Runs at each opening, once the panel is active; without the component the panel still opens.
  if (RoyalRumbleScript* browser = scene().findComponent<RoyalRumbleScript>())
    browser->Initialize();
}

// No interstitial before a tournament game and no banner during it: a paid game is not
// interrupted by ads.
void UI::startRoyalRumbleMatch() {
  clickSound();
  Log::info("STARTING ROYAL RUMBLE");
  if (GameCode* game = GameCode::game) game->hideBannerAd();
  Multiplayer::type = Multiplayer::GameType::Royal;
  Multiplayer::connection = Multiplayer::Connection::Client;
  menuPanel->setActive(false);
  UIPanel2->setActive(false);
  UIPanel->setActive(true);
  // Unlike the other panels here, this one may be null.
  if (confirmPanel) confirmPanel->setActive(false);
  RoyalPanel->setActive(false);
  // Rewound before startingGame is raised, so the new game does not carry on from an earlier
  // game's index.
  Multiplayer::spawnIndex = 0;
  startingGame = true;
}

// Only shows the message; no panel changes, so the player stays in the multiplayer menu.
void UI::leagueMenu() {
  clickSound();
  showMessage("League is coming soon");
}

void UI::Menu() {
  clickSound();
  // The driver leaves first, while the match fields and matchID still hold the match; they are
  // reset below.
  if (MatchDriver* driver = MatchDriver::instance()) driver->leave();
  multiPairPanel->setActive(false);
  multiMenuPanel->setActive(false);
  UIPanel->setActive(false);
  UIPanel2->setActive(false);
  Multiplayer::connection = Multiplayer::Connection::Offline;
  Multiplayer::type = Multiplayer::GameType::Single;
  Multiplayer::state = Multiplayer::State::Searching;
  Multiplayer::ready = false;
  Multiplayer::winner = false;
  Multiplayer::stake = 100;
  Multiplayer::pending = false;
  // Lets startMultiPlayer make an opponent object for the next match.
  oppSpawned = false;
  GameCode::running = false;
  if (GameCode::game) GameCode::game->resetElements();
  menuPanel->setActive(true);
  UIPanel2->setActive(false);
  UIPanel->setActive(false);
  setMenuText();
  // Brings back the banner that the start of a game hides.
  if (GameCode::game) GameCode::game->showBannerAd();
  Log::info("Cancelling and deleting database");
  // Whatever the log line says, this step only empties the matchID string.
  if (GameCode::mp) GameCode::mp->matchID.clear();
}

void UI::quitGame() {
  AppQuit::quit();
}

void UI::setMenuText() {
  menuHeaderText->text = Strings::menuLabel;
  menuText1->text = Strings::menuText1;
  menuText2->text = Strings::menuText2;
  menuText3->text = Strings::menuText3;
  menuText4->text = Strings::menuText4;
  // Only a blank user name is replaced by the sign-in caption; a signed-in player's name is left
  // alone.
  if (blank(FBHolder::userName)) setText(profileName_, Strings::signInText);
}

// ---- language ----

void UI::setKeyedCaptions() {
  // Walks the scene and replaces captions that have a key. A text without a key, or whose key has
  // no translation or an empty one, keeps its present wording.
  scene().visit([](GameObject& o) {
    if (auto* t = o.getComponent<Text>(); t && !t->key.empty())
      if (const std::string* s = Strings::text(t->key); s && !s->empty()) t->text = *s;
    if (auto* f = o.getComponent<InputField>(); f && !f->placeholderKey.empty())
      if (const std::string* s = Strings::text(f->placeholderKey); s && !s->empty())
        f->placeholder = *s;
    return true;
  });
}

// The string table is switched before any caption is copied from it; the other order would show
// the old language. The language name also serves as the name of the picture on the language
// button.
void UI::setLanguage(const std::string& lang) {
  clickSound();
  language = lang;
  Prefs::setString("language", lang);
  showPicture(langImage, lang);
  Strings::setLanguage(language);
  setKeyedCaptions();
  languagePanel->setActive(false);
  setMenuText();
  setProfileLang();
}

void UI::openLanguagePanel() {
  clickSound();
  languagePanel->setActive(true);
}

void UI::setProfileLang() {
  // A closed profile needs no update, because openProfile calls this after showing the panel. That
  // order matters: called before it, this would return without writing the captions.
  if (!profilePanel->activeSelf()) return;
  showPicture(langImage, language);
  profileLabel->text = Strings::profileLabel;
  profileText2->text = Strings::profileText2;
  profileText3->text = Strings::profileText3;
  profileText4->text = Strings::profileText4;
  profileText5->text = Strings::profileText5;
  profileText6->text = Strings::profileText6;
  profileText7->text = Strings::profileText7;
  backTextProfile->text = Strings::backText;
}

// ---- settings ----

void UI::openSettings() {
  clickSound();
  if (GameCode* game = GameCode::game) game->setSoundIcons();
  // Icons and links are brought up to date before the dialog is shown, at each opening.
  showSettingsLinks();
  settingsDialog->setActive(true);
}

void UI::showSettingsLinks() {
  if (!settingsLinks) return;
  // This local object must outlive the table below, whose entries point at its strings.
  const AppLinks links = AppLinks::get();
  const std::pair<const char*, const std::string*> all[] = {
      {"facebookLink", &links.socialPageUrl},
      {"instagramLink", &links.photoPageUrl},
      {"appPageLink", &links.developerPageUrl},
      {"privacyLink", &links.privacyPolicyUrl},
  };
  // Two to a row in their order; a link alone in its row sits in the middle.
  std::vector<GameObject*> set;
  for (auto [name, url] : all) {
    GameObject* link = scene().find(name);
    if (!link) continue;
    // An address that is empty or only white space hides its link.
    const bool on = url->find_first_not_of(" \t\r\n") != std::string::npos;
    link->setActive(on);
    // Only visible links get a place, so a hidden one leaves no gap in the rows.
    if (on) set.push_back(link);
  }
  for (size_t i = 0; i < set.size(); ++i) {
    // With three links the first two sit at x -122 and 122 in the upper row, y 40, and the third,
    // alone, at x 0, y -40. There are two rows only, so a fifth link would land on the second
    // row's first place.
    const bool alone = i % 2 == 0 && i + 1 == set.size();
    const float px = alone ? 0.0f : (i % 2 == 0 ? -122.0f : 122.0f);
    const float py = i < 2 ? 40.0f : -40.0f;
    set[i]->transform().setLocalPosition({px, py, set[i]->transform().localPosition().z});
  }
  const size_t shown = set.size();
  // With no link to show, the whole block is hidden.
  settingsLinks->setActive(shown > 0);
}

void UI::closeSettings() {
  clickSound();
  settingsDialog->setActive(false);
}

}  // namespace pobo
