/*
 * Connects the named elements of the scene to the members of UI, then prepares the screens and
 * refreshes them on each update. Tables pair a scene name with a UI member; configure() runs them
 * through a Finder, which collects the problems and throws one error at the end. start() sets
 * layout, language and the menu, and update() turns input and the shared state of GameCode,
 * Multiplayer and FBHolder into texts, pictures and visible panels. configure() has to succeed
 * before the others run, because they use required members without a null test.
 */
#include "screens/UI.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "platform/input/ControllerNotices.h"
#include "platform/input/Input.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/services/Toasts.h"
#include "platform/time/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"

namespace pobo {

namespace {

// Optional excuses only an absent object. A name shared by several objects, or an object without
// the needed component, is still reported.
enum class Need { Required, Optional };

// One table row: the scene name, the member that receives the element, and whether it may be
// absent. The member pointer lets configure() fill all members of a table in one loop, so a new
// element needs a member and a row but no new lookup code.
template <class T>
struct Field {
  const char* name;
  T UI::*member;
  // Make an entry Optional only if the code that uses the member tests it for null, as update()
  // does with cashText.
  Need need = Need::Required;
};

// Panels and other objects shown, hidden or moved as a whole.
const Field<GameObject*> kObjects[] = {
    {"menuPanel", &UI::menuPanel},
    {"multiMenuPanel", &UI::multiMenuPanel},
    {"OneVOnePanel", &UI::OneVOnePanel},
    {"RoyalPanel", &UI::RoyalPanel},
    {"LeaguePanel", &UI::LeaguePanel},
    {"multiPairPanel", &UI::multiPairPanel},
    {"UIPanel", &UI::UIPanel},
    {"UIPanel2", &UI::UIPanel2},
    {"gameOverPanel", &UI::gameOverPanel},
    {"tutorialPanel", &UI::tutorialPanel},
    {"lbPanel", &UI::lbPanel},
    {"lbSwitchPanel", &UI::lbSwitchPanel},
    {"switch1", &UI::switch1},
    {"switch2", &UI::switch2},
    {"infoPanel", &UI::infoPanel},
    {"infoButton", &UI::infoButton},
    {"royalListPanel", &UI::royalListPanel},
    {"confirmPanel", &UI::confirmPanel},
    {"BottomPanel", &UI::BottomPanel},
    {"historyPanel", &UI::historyPanel},
    {"invitePanel", &UI::invitePanel},
    {"friendsPanel", &UI::friendsPanel},
    {"earnCashPanel", &UI::earnCashPanel},
    {"cashOutPanel", &UI::cashOutPanel},
    {"profilePanel", &UI::profilePanel},
    {"settingsDialog", &UI::settingsDialog},
    {"ratePanel", &UI::ratePanel},
    {"gemAdPanel", &UI::gemAdPanel},
    {"awardPanel", &UI::awardPanel},
    {"shopPanel", &UI::shopPanel},
    {"languagePanel", &UI::languagePanel},
    {"extraLifePanel", &UI::extraLifePanel},
    {"loaderPanel", &UI::loaderPanel},
    {"cashPanel", &UI::cashPanel},
    {"cashPanel2", &UI::cashPanel2},
    {"pausePanel", &UI::pausePanel},
    {"quitPanel", &UI::quitPanel},
    {"border1", &UI::border1},
    {"border2", &UI::border2},
    {"border3", &UI::border3},
    {"border4", &UI::border4},
    {"p1Profile", &UI::p1Profile},
    {"p2Profile", &UI::p2Profile},
    {"leaderboard", &UI::leaderboard},
    {"listView", &UI::listView},
    {"royalListView", &UI::royalListView},
    {"charSelectButton", &UI::charSelectButton},
    {"freeSpinIcon", &UI::freeSpinIcon},
    {"shopView", &UI::shopView},
    {"pauseButton", &UI::pauseButton},
    {"shareButton", &UI::shareButton},
    {"settingsLinks", &UI::settingsLinks},
};

// Kept as GameObject because the picture may be a RawImage or an Image. Finder::picture() checks
// that one of them is there, and showPicture() sets whichever it finds.
const Field<GameObject*> kPictures[] = {
    {"img", &UI::img},
    {"img2", &UI::img2},
    {"img3", &UI::img3},
    {"spike", &UI::spike},
    {"spike2", &UI::spike2},
    {"bottomSpike", &UI::bottomSpike},
    {"p1Ready", &UI::p1Ready},
    {"p2Ready", &UI::p2Ready},
    {"loading", &UI::loading},
    {"awardIcon", &UI::awardIcon},
    {"charGemIcon", &UI::charGemIcon},
    {"langImage", &UI::langImage, Need::Optional},
};

// Looked up among the scene's templates, not its objects. configure() passes only the name, so a
// Need given here would have no effect and a missing template is an error.
const Field<GameObject*> kTemplates[] = {
    {"listViewChild", &UI::listViewChild},
    {"historyChild", &UI::historyChild},
    {"inviteChild", &UI::inviteChild},
    {"opponent", &UI::opponent},
};

const Field<RawImage*> kRawImages[] = {
    {"life", &UI::life},
    {"p1life", &UI::p1life},
    {"p2life", &UI::p2life},
};

// Stored as ObjRef rather than as plain pointers; showStage() calls get() at each use and skips a
// null result.
const Field<ObjRef> kPlatforms[] = {
    {"platform1", &UI::platform1},
    {"platform2", &UI::platform2},
    {"platform3", &UI::platform3},
    {"platform4", &UI::platform4},
};

// The four balance texts are Optional, and update() tests each before writing. scoreText and
// scoreText2 are written untested while a game runs, so they have to stay Required.
const Field<Text*> kTexts[] = {
    {"royalResultText", &UI::royalResultText},
    {"menuHeaderText", &UI::menuHeaderText},
    {"menuText1", &UI::menuText1},
    {"menuText2", &UI::menuText2},
    {"menuText3", &UI::menuText3},
    {"menuText4", &UI::menuText4},
    {"multiMenuHeaderText", &UI::multiMenuHeaderText},
    {"multiMenuText2", &UI::multiMenuText2},
    {"multiMenuText3", &UI::multiMenuText3},
    {"backTextMulti", &UI::backTextMulti},
    {"scoreText", &UI::scoreText},
    {"scoreText2", &UI::scoreText2},
    {"p1GameName", &UI::p1GameName},
    {"p2GameName", &UI::p2GameName},
    {"tutText", &UI::tutText},
    {"gameOverText", &UI::gameOverText},
    {"counterText", &UI::counterText},
    {"extraText", &UI::extraText},
    {"noText", &UI::noText},
    {"cashText", &UI::cashText, Need::Optional},
    {"cashText2", &UI::cashText2, Need::Optional},
    {"gemText", &UI::gemText, Need::Optional},
    {"gemText2", &UI::gemText2, Need::Optional},
    {"stakeText", &UI::stakeText},
    {"info1", &UI::info1},
    {"info2", &UI::info2},
    {"statusText", &UI::statusText},
    {"p1Name", &UI::p1Name},
    {"p2Name", &UI::p2Name},
    {"stakeText2", &UI::stakeText2},
    {"winningsText", &UI::winningsText},
    {"internetText", &UI::internetText},
    {"lbText", &UI::lbText},
    {"lbText2", &UI::lbText2},
    {"backText1LB", &UI::backText1LB},
    {"lbSwitchText1", &UI::lbSwitchText1},
    {"lbSwitchText2", &UI::lbSwitchText2},
    {"lbSwitchText3", &UI::lbSwitchText3},
    {"lbInfoText", &UI::lbInfoText},
    {"royalListHeader", &UI::royalListHeader},
    {"confirmText", &UI::confirmText},
    {"BottomPanelText", &UI::BottomPanelText},
    {"BottomPanelButton", &UI::BottomPanelButton},
    {"profileLabel", &UI::profileLabel},
    {"profileText2", &UI::profileText2},
    {"profileText3", &UI::profileText3},
    {"profileText4", &UI::profileText4},
    {"profileText5", &UI::profileText5},
    {"profileText6", &UI::profileText6},
    {"profileText7", &UI::profileText7},
    {"backTextProfile", &UI::backTextProfile},
    {"withdrwlText1", &UI::withdrwlText1},
    {"withdrwlText2", &UI::withdrwlText2},
    {"withdrwlText3", &UI::withdrwlText3},
    {"ernMoreText", &UI::ernMoreText},
    {"invFriendsText", &UI::invFriendsText},
    {"earnBackText", &UI::earnBackText},
    {"shopText1", &UI::shopText1},
    {"shopText2", &UI::shopText2},
    {"charName", &UI::charName},
    {"charPrice", &UI::charPrice},
    {"awardAmount", &UI::awardAmount},
    {"claimTextAward", &UI::claimTextAward},
    {"claimTextDaily", &UI::claimTextDaily},
    {"refIDText", &UI::refIDText},
    {"invText", &UI::invText},
    {"invText2", &UI::invText2},
};

const Field<InputField*> kInputs[] = {
    {"accountText", &UI::accountText},
    {"inviteText", &UI::inviteText},
};

// The scene name equals the member name except for "start", which goes to startButton because
// start() is already a method of UI.
const Field<Button*> kButtons[] = {
    {"single", &UI::single},
    {"multi", &UI::multi},
    {"leaderboardButton", &UI::leaderboardButton},
    {"exit", &UI::exit},
    {"start", &UI::startButton},
    {"plus", &UI::plus},
    {"minus", &UI::minus},
    {"cancel", &UI::cancel},
    {"rematch", &UI::rematch},
    {"menu", &UI::menu},
};

// The base() of the reverse search points one past the last non-space character: for " en " b is 1
// and e is 3, giving "en". In a blank string b is the end and e the beginning, so b < e fails and
// the result is empty. The unsigned char parameter matters, since std::isspace is undefined for
// negative values.
std::string trim(const std::string& s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  auto b = std::find_if(s.begin(), s.end(), notSpace);
  auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
  return b < e ? std::string(b, e) : std::string();
}

// Finds the scene's elements by name, remembering what is missing or of the wrong kind, so
// that one error lists every problem.
class Finder {
 public:
  // Walks the scene once and keeps a list per name, so lookups are cheap and duplicates can be
  // counted. cfg and scene are held by reference and must outlive the Finder.
  Finder(const ComponentConfig& cfg, const Scene& scene) : cfg_(cfg), scene_(scene) {
    scene.visit([this](GameObject& o) {
      byName_[o.name].push_back(&o);
      return true;
    });
  }

  // A scene object (a refs entry of the UI's own config wins over the name).
  GameObject* object(const std::string& name, Need need) {
    // Comes before the duplicate test, so a refs entry also settles a name that several objects
    // share.
    if (GameObject* o = cfg_.optionalRef(name)) return o;
    auto it = byName_.find(name);
    // Reported even for an Optional element, because there is no rule for choosing one of them.
    // Two objects called menu give "'menu' names 2 objects".
    if (it != byName_.end() && it->second.size() > 1) {
      problems_.push_back("'" + name + "' names " + std::to_string(it->second.size()) + " objects");
      return nullptr;
    }
    if (it != byName_.end()) return it->second.front();
    if (need == Need::Required) problems_.push_back("'" + name + "' is missing");
    return nullptr;
  }

  GameObject* templ(const std::string& name) {
    if (GameObject* t = scene_.findTemplate(name)) return t;
    problems_.push_back("template '" + name + "' is missing");
    return nullptr;
  }

  // When the object itself is absent this adds no second message, as object() has already recorded
  // whatever counts as a problem. The null result lets configure() carry on and collect the rest.
  template <class T>
  T* component(const std::string& name, Need need, const char* what) {
    GameObject* o = object(name, need);
    if (!o) return nullptr;
    T* c = o->getComponent<T>();
    if (!c) problems_.push_back("'" + name + "' has no " + what);
    return c;
  }

  // Returns the object even after recording a problem with it; finish() throws later, so
  // configure() does not complete with it.
  GameObject* picture(const std::string& name, Need need) {
    GameObject* o = object(name, need);
    if (o && !o->getComponent<RawImage>() && !o->getComponent<Image>())
      problems_.push_back("'" + name + "' has no RawImage or Image");
    return o;
  }

  // Has to be called after the last lookup, since problems recorded later would go unreported.
  void finish() const {
    if (problems_.empty()) return;
    std::string all;
    for (auto& p : problems_) all += (all.empty() ? "" : ", ") + p;
    throw SceneError("screen elements: " + all);
  }

 private:
  const ComponentConfig& cfg_;
  const Scene& scene_;
  std::map<std::string, std::vector<GameObject*>> byName_;
  std::vector<std::string> problems_;
};

}  // namespace

void UI::configure(const ComponentConfig& cfg) {
  Finder find(cfg, scene());
  for (auto& f : kObjects) this->*f.member = find.object(f.name, f.need);
  for (auto& f : kPictures) this->*f.member = find.picture(f.name, f.need);
  for (auto& f : kTemplates) this->*f.member = find.templ(f.name);
  for (auto& f : kRawImages) this->*f.member = find.component<RawImage>(f.name, f.need, "RawImage");
  for (auto& f : kPlatforms) this->*f.member = ObjRef(find.object(f.name, f.need));
  for (auto& f : kTexts) this->*f.member = find.component<Text>(f.name, f.need, "Text");
  for (auto& f : kInputs)
    this->*f.member = find.component<InputField>(f.name, f.need, "InputField");
  for (auto& f : kButtons) this->*f.member = find.component<Button>(f.name, f.need, "Button");
  stage_ = find.object("Stage", Need::Required);
  std::string unknownKeys;
  // Tests the key names and not their texts, since the captions may still be empty at this point.
  // A Text with an empty key is passed over.
  scene().visit([&](GameObject& o) {
    if (auto* t = o.getComponent<Text>(); t && !t->key.empty() && !Strings::text(t->key))
      unknownKeys += (unknownKeys.empty() ? "" : ", ") + o.name + " names '" + t->key + "'";
    return true;
  });
  // Thrown before find.finish(), so if the scene has both kinds of error, missing elements are
  // reported only once the caption keys are right.
  if (!unknownKeys.empty()) throw SceneError("unknown caption keys: " + unknownKeys);
  // These two lookups must also stay ahead of finish(): though Optional, they can record a
  // duplicate name or a missing Text.
  profileName_ = find.component<Text>("profile_name", Need::Optional, "Text");
  logoutButton_ = find.object("logoutButton", Need::Optional);
  find.finish();
}

// A startLanguage takes precedence over the stored language and is not saved here. A blank result
// opens the language panel instead of setting captions. The closing showStage() call brings the
// stage in line with the panels, so update() has only later changes to handle.
void UI::start() {
  const int w = Screen::width();
  const int h = Screen::height();
  // 1. Background start heights.
  iy = static_cast<float>(h / 2);
  // With h = 1280 the three start heights are 640, -640 and -1920, so neighbours lie one screen
  // height apart. The halves are integer divisions: h = 1281 gives 640, -640 and -1921.
  iy2 = static_cast<float>(-(h / 2));
  iy3 = static_cast<float>(-(h + h / 2));
  // 2. The stored language (or the one the command line asked for).
  language = startLanguage.empty() ? Prefs::getString("language") : startLanguage;
  // 3.-5. Layout, life images, panel scales.
  layOut(w, h);
  // 6. Rest positions of the animated elements.
  recordRestPositions(h);
  // 7. Menu pose.
  setMenu();
  // 8. Buttons.
  wireButtons();
  // 9. Language.
  if (trim(language).empty())
    openLanguagePanel();
  else
    Strings::setLanguage(language);
  // Has to follow the language choice, because the fields of Strings are empty until a
  // setLanguage() call succeeds.
  setKeyedCaptions();
  // 10.
  Multiplayer::ui = this;
  // 11.
  setMenuText();
  // The phone's storage permission request has no desktop counterpart.
  showStage(gameScreenShown());
}

// Keys are handled first, and paused_ is read again afterwards, so a change they make to it
// already counts for steering, scrolling and the start animation in the same update.
void UI::update() {
  if (Input::getKeyDown(Key::Escape)) goBack();
  // Resuming has no further condition, while pausing needs a game in play and no loading overlay
  // in front of it.
  if (Input::getKeyDown(Key::Pause)) {
    if (paused_)
      resumeGame();
    else if (inPlay() && !loaderPanel->activeSelf())
      pauseGame();
  }
  // Keys and a gamepad steer only while the game is played; elsewhere they move the focus.
  Input::setSteering(inPlay() && !paused_);
  announceControllers();
  // Acts only on a change: showStage() stores the new state in stageShown_, so the stage objects
  // are not switched again on every update.
  if (gameScreenShown() != stageShown_) showStage(!stageShown_);
  // A user name made only of spaces counts as none and hides the button.
  if (logoutButton_ && settingsDialog->activeSelf())
    logoutButton_->setActive(!trim(FBHolder::userName).empty());
  if (pauseButton) pauseButton->setActive(inPlay() && !paused_);
  // 1. Balances.
  if (cashText) cashText->text = formatFloat(FBHolder::myCash);
  if (cashText2) cashText2->text = formatFloat(FBHolder::myCash);
  if (gemText) gemText->text = std::to_string(GameCode::gems);
  if (gemText2) gemText2->text = std::to_string(GameCode::gems);
  // 2. Loading overlay.
  if (doneLoading && loaderPanel->activeSelf()) loaderPanel->setActive(false);
  // 3. Pairing status.
  updatePairingStatus();
  // 4. Background and score while a game runs (a paused game stands still).
  if (GameCode::running && !paused_) {
    scroll();
    scoreText->text = std::to_string(GameCode::score);
    scoreText2->text = std::to_string(GameCode::score);
  }
  // 5. Animations.
  if (startingGame && !paused_) animateGameAssets();
  // Unlike the start animation above, this one is not held back by paused_.
  if (displayingMatchUp) animateMatchUp();
  // 6. Rematch button.
  if (Multiplayer::state == Multiplayer::State::Finished) slideRematch();
  // 7. Ready marks.
  if (multiPairPanel->activeSelf()) updateReadyMarks();
  // 8. Leaderboard list area.
  if (lbPanel->activeSelf()) {
    // In the panel's own units: the screen's height as the width-scaled panel sees it, so
    // the list keeps below the title on every screen.
    const float scale = lbPanel->transform().lossyScale().y;
    // A screen 2400 high at scale 1.5 gives h = 1600, which is 320 above the 1280 of the layout.
    // Half of that, 160, is added at each end, so the y offsets become 360 and -305; at h = 1280
    // they are 200 and -145. A scale of zero or less counts as 1, which avoids dividing by zero.
    const float h = static_cast<float>(Screen::height()) / (scale > 0 ? scale : 1.0f);
    const Vec2 lo = leaderboard->transform().offsetMin();
    const Vec2 hi = leaderboard->transform().offsetMax();
    leaderboard->transform().setOffsets({lo.x, (h - 1280) * 0.5f + 200},
                                        {hi.x, -((h - 1280) * 0.5f + 145)});
  }
}

void UI::announceControllers() {
  for (const ControllerNotice& n : ControllerNotices::take()) {
    const std::string& caption =
        n.connected ? Strings::controllerOnText : Strings::controllerOffText;
    // A controller without a name gets the bare caption, with no colon after it.
    showMessage(n.name.empty() ? caption : caption + ": " + n.name);
  }
}

void UI::showMessage(const std::string& message) {
  Toasts::show(message);
  Log::info(message);
}

void UI::updateLife() {
  // Corrects the shared count itself, not just the picture, so other readers of GameCode::life see
  // 0 as well.
  if (GameCode::life < 0) GameCode::life = 0;
  auto image = [this](int32_t lives) {
    // lifeImages needs at least four entries, for 0 to 3 lives. The clamp affects only the
    // picture: with 5 lives image 3 is shown and the count stays 5. It also keeps a negative
    // oppLife from becoming a huge index in the cast to size_t.
    return lifeImages[static_cast<size_t>(std::clamp<int32_t>(lives, 0, 3))];
  };
  if (life) life->texture = image(GameCode::life);
  // Offline, the two player pictures keep what they last showed. Otherwise p1life shows this
  // player's own count and p2life the opponent's.
  if (Multiplayer::connection != Multiplayer::Connection::Offline) {
    if (p1life) p1life->texture = image(GameCode::life);
    if (p2life) p2life->texture = image(Multiplayer::oppLife);
  }
}

// A null element is ignored, so an Optional picture such as langImage can be passed without a
// test. An object with both components gets the resource in both.
void UI::showPicture(GameObject* element, const std::string& resource) {
  if (!element) return;
  if (auto* raw = element->getComponent<RawImage>()) raw->texture = resource;
  if (auto* image = element->getComponent<Image>()) image->sprite = resource;
}

// True if either of the two game panels is active; update() compares this with stageShown_ to
// notice a change.
bool UI::gameScreenShown() const {
  return (UIPanel && UIPanel->activeSelf()) || (UIPanel2 && UIPanel2->activeSelf());
}

// Switches everything that belongs to the game world together. Bodies with a parent are left
// alone, as are those about to be destroyed, so a body on its way out is not made active again.
void UI::showStage(bool shown) {
  stageShown_ = shown;
  if (stage_) stage_->setActive(shown);
  // The bottom strip slid in with the first game; under the menus it goes with the stage.
  if (bottomSpike) bottomSpike->setActive(shown);
  for (auto* p : {&platform1, &platform2, &platform3, &platform4})
    if (GameObject* o = p->get()) o->setActive(shown);
  // The first body is a root of its own; later ones are created on the stage.
  for (auto* body : scene().findComponents<PlayerPhysics>())
    if (!body->gameObject().parent() && !body->gameObject().destroyPending())
      body->gameObject().setActive(shown);
}

// Clearing startLanguage makes the next start() read the stored language again. Members not listed
// here, such as paused_ and stageShown_, keep their values.
void UI::resetClassState() {
  scrollSpeed = 0;
  version = 9.0f;
  doneLoading = false;
  gotChar = false;
  index = 0;
  matchTimer = -1;
  language.clear();
  startLanguage.clear();
}

}  // namespace pobo
