#include "game/PlayerPhysics.h"

#include <algorithm>

#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/StageLayers.h"
#include "platform/input/Input.h"
#include "platform/log/Log.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/PictureAnimation.h"
#include "screens/UI.h"

namespace pobo {

namespace {
float gravityScale() {
  return static_cast<float>(Screen::height()) / 9.0f;
}
void play(GameCode::Sound s) {
  if (GameCode* game = GameCode::game) game->playSound(s);
}
}  // namespace

PlayerPhysics::PlayerPhysics(const PlayerPhysics& other) : Behaviour<PlayerPhysics>(other) {}

void PlayerPhysics::awake() {
  rb = getComponent<Rigidbody2D>();
  icon = gameObject().getComponentInChildren<PictureAnimation>();
}

void PlayerPhysics::start() {
  const float H = static_cast<float>(Screen::height());
  horizontalSpeed = H / 2.4f;
  transform().setLocalScale({H / 2000.0f, H / 2000.0f, 0});
  rb->setGravityScale(0);
  died = false;
}

void PlayerPhysics::update() {
  const Vec3 p = transform().position();
  X = p.x;
  Y = p.y;

  if (invincible == 0 && col) contact(&*col);

  if (Input::touchCount() > 0) {
    UI* ui = Multiplayer::ui;
    if (ui && ui->tutorialPanel && ui->tutorialPanel->activeSelf()) {
      GameCode::running = true;
      ui->tutorialPanel->setActive(false);
    }
  }

  if (GameCode::running) {
    rb->setGravityScale(gravityScale());
    if (Input::touchCount() > 0) {
      const Touch t = Input::getTouch(0);
      const int half = Screen::width() / 2;
      if (t.phase == TouchPhase::Ended) {
        isMoving = false;
        rb->setVelocity({0, rb->velocity().y});
      } else {
        if (t.position.x < static_cast<float>(half)) {
          isMoving = true;
          rb->setVelocity({-horizontalSpeed, rb->velocity().y});
        }
        if (t.position.x > static_cast<float>(half)) {
          isMoving = true;
          rb->setVelocity({horizontalSpeed, rb->velocity().y});
        }
      }
    }
  }

  if (isDying) {
    if (Time::time() - lastUpdate >= 1.0f) finalizeDeath();
    rb->setVelocity({0, 0});
  }

  if (!isMoving) rb->setVelocity({0, rb->velocity().y});
}

void PlayerPhysics::onCollisionEnter2D(const Collision2D& contact_) {
  contact(&contact_);
}

void PlayerPhysics::contact(const Collision2D* record) {
  if (!record || !record->other) return;
  if (record->otherTag == "Platform" && !isDying) {
    if (std::find(instances.begin(), instances.end(), record->otherColliderId) == instances.end()) {
      instances.push_back(record->otherColliderId);
      if (icon) icon->play("blink");
      play(GameCode::Sound::Bounce);
    }
  }
  if (record->otherTag == "Enemy" && invincible <= 0) die();
  if (invincible > 0) col = *record;
}

void PlayerPhysics::die() {
  if (isDying) return;
  lastUpdate = Time::time();
  GameCode::life -= 1;
  if (GameCode::life <= 0 && Multiplayer::oppLife > 0) Multiplayer::winner = false;
  if (icon) icon->play("poof");
  if (!died) play(GameCode::Sound::Die);
  isDying = true;
  died = true;
  rb->setGravityScale(0);
  gameObject().layer = StageLayers::ghost;
}

void PlayerPhysics::finalizeDeath() {
  isDying = false;
  rb->setGravityScale(gravityScale());
  gameObject().layer = StageLayers::player;
  if (UI* ui = Multiplayer::ui) ui->updateLife();
  if (GameCode::life > 0) {
    respawn();
    return;
  }
  if (isGameOver) return;
  isGameOver = true;
  const int r = Random::range(0, 1);
  reviveInterval += 1;
  Log::info("Revive Random:" + std::to_string(r) + ", Interval:" + std::to_string(reviveInterval));
  GameCode* game = GameCode::game;
  if (!game) return;
  if (r == 0 && reviveInterval >= 3 && game->isRewardAdReady() && GameCode::adInterval == 0) {
    game->extraLife();
    reviveInterval = 0;
  } else {
    game->gameOver();
  }
}

void PlayerPhysics::respawn() {
  gameObject().layer = StageLayers::player;
  invincible = 3;
  died = false;
  play(GameCode::Sound::Revive);

  const int W = Screen::width();
  const int H = Screen::height();
  GameCode* game = GameCode::game;
  GameObject* panel = scene().findWithTag("Panel");
  if (game &&
      (!PlatformPhysics::lastPlatform ||
       PlatformPhysics::lastPlatform->transform().position().y >= static_cast<float>(H / 4))) {
    const double w = W;
    const float x = Random::rangeFloat(static_cast<float>(w / 8.5), static_cast<float>(w / 1.18));
    scene().instantiate(*game->platform, {x, 0, 0}, panel);
    Log::info("Calling Backup");
  }

  Vec3 at{static_cast<float>(W / 2), static_cast<float>(static_cast<double>(H) / 1.28), 0};
  if (GameObject* safe = PlatformPhysics::respawnPlatform.get()) {
    const Vec3 sp = safe->transform().position();
    if (sp.y < static_cast<float>(static_cast<double>(H) / 1.25))
      at = {sp.x, sp.y + transform().localScale().y, 0};
  }
  scene().instantiate(gameObject(), at, panel);
  scene().destroy(&gameObject());
}

void PlayerPhysics::resetClassState() {
  X = Y = 0;
  invincible = 0;
  reviveInterval = 0;
}

// ---- the opponent's ghost ----

void Player2Physics::awake() {
  rb = getComponent<Rigidbody2D>();
}

void Player2Physics::start() {
  const float s = static_cast<float>(Screen::height()) / 2000.0f;
  transform().setLocalScale({s, s, 0});
  Log::info("Player 2 Spawned");
}

void Player2Physics::update() {
  gameObject().layer = StageLayers::ghost;
  rb->setGravityScale(static_cast<float>(Screen::height()) / 9.0f);
  rb->setMass(1);
  transform().setPosition({X, Y, 0});
}

}  // namespace pobo
