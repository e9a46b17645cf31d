#include "screens/UI.h"

#include <algorithm>

#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"

namespace pobo {

namespace {
template <class T>
T* element(const ComponentConfig& cfg, const std::string& key, bool required) {
  GameObject* obj = required ? cfg.ref(key) : cfg.optionalRef(key);
  if (!obj) return nullptr;
  T* c = obj->getComponent<T>();
  if (!c)
    throw SceneError("reference '" + key + "' names '" + obj->name + "', which lacks the element");
  return c;
}
}  // namespace

void UI::configure(const ComponentConfig& cfg) {
  UIPanel = cfg.ref("UIPanel");
  UIPanel2 = cfg.optionalRef("UIPanel2");
  menuPanel = cfg.optionalRef("menuPanel");
  tutorialPanel = cfg.ref("tutorialPanel");
  extraLifePanel = cfg.ref("extraLifePanel");
  gameOverPanel = cfg.ref("gameOverPanel");
  scoreText = element<Text>(cfg, "scoreText", true);
  tutText = element<Text>(cfg, "tutText", true);
  gameOverText = element<Text>(cfg, "gameOverText", true);
  counterText = element<Text>(cfg, "counterText", true);
  extraText = element<Text>(cfg, "extraText", true);
  noText = element<Text>(cfg, "noText", true);
  life = element<RawImage>(cfg, "life", true);
  p1life = element<RawImage>(cfg, "p1life", false);
  p2life = element<RawImage>(cfg, "p2life", false);
}

void UI::start() {
  // TODO(menus): the rest of the scene start (layout, language, button wiring, menu pose).
  lifeImages = {"0life", "1life", "2life", "full_life"};
  Multiplayer::ui = this;
}

void UI::update() {
  // TODO(menus): balances, loading overlay, animations and the background scroll.
  if (GameCode::running && scoreText) scoreText->text = std::to_string(GameCode::score);
}

void UI::updateLife() {
  if (GameCode::life < 0) GameCode::life = 0;
  auto image = [this](int32_t lives) {
    return lifeImages[static_cast<size_t>(std::clamp<int32_t>(lives, 0, 3))];
  };
  if (life) life->texture = image(GameCode::life);
  if (Multiplayer::connection != Multiplayer::Connection::Offline) {
    if (p1life) p1life->texture = image(GameCode::life);
    if (p2life) p2life->texture = image(Multiplayer::oppLife);
  }
}

void UI::showMessage(const std::string& message) {
  Log::info(message);
}

void UI::proceedStartSingle() {}

void UI::setLeaderBoardData() {}

void UI::startMultiPlayer() {}

void UI::showWinner() {}

void UI::openRatePanel() {}

void UI::resetClassState() {
  scrollSpeed = 0;
  version = 9.0f;
  doneLoading = false;
  gotChar = false;
  index = 0;
  matchTimer = -1;
  language.clear();
}

}  // namespace pobo
