/*
 * Pays the player for touching a pickup and removes the object once it is taken or has risen past
 * the top of the screen. The object's tag picks the payout: cash and gems go to the game's tally,
 * the running balances and the economy client, while a life only raises the life count. Each
 * pickup also enters the shared item list and the stage digest when it starts.
 */
#include "game/HealthCode.h"

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "screens/UI.h"

namespace pobo {

void HealthCode::awake() {
  rb = getComponent<Rigidbody2D>();
}

void HealthCode::start() {
  // Sized for a 1280-high screen: at 1920 the scale is 1.5.
  const float s = static_cast<float>(Screen::height()) / 1280.0f;
  transform().setLocalScale({s, s, 0});
  GameCode::gameItems.push_back(gameObject().ref());
  GameCode::noteStageObject(gameObject());
}

void HealthCode::update() {
  if (transform().position().y > static_cast<float>(Screen::height()))
    scene().destroy(&gameObject());
}

void HealthCode::onCollisionEnter2D(const Collision2D& col) {
  // Taken already this frame: the object goes at its end.
  if (col.otherTag != "Player" || gameObject().destroyPending()) return;
  // Outside a running game (game over, the revive offer) nothing on the stage pays out.
  if (!GameCode::running) return;
  GameCode* game = GameCode::game;
  const std::string& kind = gameObject().tag;
  if (kind == "Cash") {
    GameCode::tally.cash += 1;
    FBHolder::myCash += 1.0f;
    FBHolder::todaysCash += 1;
    EconomyClient::pickedUp(1, 0, GameCode::score);
    scene().destroy(&gameObject());
    Log::info("Touched Cash");
    if (game) game->playSound(GameCode::Sound::Cash);
  } else if (kind == "Gem") {
    GameCode::tally.gems += 1;
    GameCode::gems += 1;
    FBHolder::todaysGems += 1;
    EconomyClient::pickedUp(0, 1, GameCode::score);
    scene().destroy(&gameObject());
    Log::info("Touched Gem");
    if (game) game->playSound(GameCode::Sound::Gem);
  } else {
    // At three lives the pickup pays nothing and stays on the stage; at two it brings the third
    // and goes.
    if (GameCode::life > 2) return;
    GameCode::life += 1;
    if (UI* ui = Multiplayer::ui) ui->updateLife();
    if (game) game->playSound(GameCode::Sound::Life);
    Log::info("Touched Life");
    scene().destroy(&gameObject());
  }
}

}  // namespace pobo
