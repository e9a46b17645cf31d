/*
 * Carries stage objects upward at one class-wide speed and keeps new ones coming while the game
 * runs. Two shared references link this code to the player's: one names the platform to respawn
 * on, the other the newest object.
 */
#include "game/PlatformPhysics.h"

#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/physics/Physics2D.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"

namespace pobo {

void PlatformPhysics::configure(const ComponentConfig& cfg) {
  isSpike = cfg.flag("isSpike", isSpike);
  // The opening pose's upper platforms are marked used so that only the lowest starts the chain.
  used = cfg.flag("used", used);
}

void PlatformPhysics::awake() {
  rb = getComponent<Rigidbody2D>();
}

void PlatformPhysics::start() {
  const float s = static_cast<float>(Screen::height()) / 1280.0f;
  transform().setLocalScale({s, s, 0});
  // On a respawn the player's code adds a backup platform if this one is gone or already a quarter
  // of the way up.
  lastPlatform = gameObject().ref();
  GameCode::noteStageObject(gameObject());
}

void PlatformPhysics::update() {
  if (!GameCode::running) {
    rb->setVelocity({0, 0});
    return;
  }
  rb->setVelocity({rb->velocity().x, speed});
  const int H = Screen::height();
  const float y = transform().position().y;
  if (y >= static_cast<float>(H / 6) && !used) {
    // A spike still calls for the next object but is no place to respawn.
    if (!isSpike) respawnPlatform = gameObject().ref();
    used = true;
    if (GameCode* game = GameCode::game) {
      if (Multiplayer::connection != Multiplayer::Connection::Offline)
        game->spawnMultiplayerPlatforms(0);
      else
        game->spawnPlatforms();
    }
  }
  if (y > static_cast<float>(H)) scene().destroy(&gameObject());
}

void PlatformPhysics::resetClassState() {
  speed = 0;
  respawnPlatform = {};
  lastPlatform = {};
}

}  // namespace pobo
