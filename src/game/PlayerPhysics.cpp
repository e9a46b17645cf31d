#include "game/PlayerPhysics.h"

#include <algorithm>
#include <cmath>

#include "account/Multiplayer.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/CharScript.h"
#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "game/StageLayers.h"
#include "platform/input/Input.h"
#include "platform/log/Log.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/Image.h"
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

void PlayerPhysics::dress(const std::string& id) {
  if (!icon || CharScript::indexOf(id) < 0) return;
  icon->clips["blink"] = {id + "_blink1", id + "_blink2", id};
  icon->clips["poof"] = {id + "_poof1", id + "_poof2", id + "_poof3"};
  if (auto* picture = icon->getComponent<Image>()) picture->sprite = id;
}

void PlayerPhysics::start() {
  dress(GameCode::equippedChar);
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
      // The first touch starts the game: the same few seconds of grace a restart gives.
      invincible = 3;
    }
  }

  // Out of play after the last life: held still, touching nothing, until a restart or a
  // revive replaces it.
  if (isGameOver) {
    rb->setGravityScale(0);
    rb->setVelocity({0, 0});
    return;
  }

  if (GameCode::running) {
    played = true;
    rb->setGravityScale(gravityScale());
    if (Input::touchCount() > 0) {
      const Touch t = Input::getTouch(0);
      const int half = Screen::width() / 2;
      if (t.phase == TouchPhase::Ended) {
        isMoving = false;
        rb->setVelocity({0, rb->velocity().y});
      } else if (!t.onControl) {  // a press on the pause control does not steer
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

  // Whatever gap a screen shape leaves, a body that leaves the screen is lost.
  if (GameCode::running && !isDying && offScreen()) die();

  if (isDying) {
    if (Time::playTime() - lastUpdate >= 1.0f) finalizeDeath();
    rb->setVelocity({0, 0});
    return;
  }

  if (!isMoving) rb->setVelocity({0, rb->velocity().y});
}

bool PlayerPhysics::offScreen() const {
  const Vec3 p = transform().position();
  const float W = static_cast<float>(Screen::width());
  const float H = static_cast<float>(Screen::height());
  return p.x < 0 || p.x > W || p.y < 0 || p.y > H;
}

void PlayerPhysics::onCollisionEnter2D(const Collision2D& contact_) {
  contact(&contact_);
}

void PlayerPhysics::contact(const Collision2D* record) {
  if (!record || !record->other || isGameOver) return;
  if (record->otherTag == "Platform" && !isDying) {
    if (std::find(instances.begin(), instances.end(), record->otherColliderId) == instances.end()) {
      instances.push_back(record->otherColliderId);
      if (icon) icon->play("blink");
      play(GameCode::Sound::Bounce);
    }
  }
  if (record->otherTag == "Enemy" && invincible <= 0) die();
  // A hazard met while invincible is kept: a later touch of a wall or a platform must not
  // make the body forget that it rests on spikes.
  if (invincible > 0 && (!col || col->otherTag != "Enemy" || record->otherTag == "Enemy"))
    col = *record;
}

void PlayerPhysics::die() {
  // A body that is out of play has no life left to lose.
  if (isDying || isGameOver) return;
  lastUpdate = Time::playTime();
  GameCode::life -= 1;
  GameCode::tally.livesLost += 1;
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
  if (UI* ui = Multiplayer::ui) ui->updateLife();
  if (GameCode::life > 0) {
    rb->setGravityScale(gravityScale());
    gameObject().layer = StageLayers::player;
    respawn();
    return;
  }
  if (isGameOver) return;
  // The last life is gone: the body stays frozen on the ghost layer (no gravity, no contacts),
  // so nothing on the stage can take a life or pay a pickup until the next game.
  isGameOver = true;
  rb->setGravityScale(0);
  rb->setVelocity({0, 0});
  const int r = Random::range(0, 1);
  reviveInterval += 1;
  Log::info("Revive Random:" + std::to_string(r) + ", Interval:" + std::to_string(reviveInterval));
  GameCode* game = GameCode::game;
  if (!game) return;
  // A paid tournament or match hands out no extra lives.
  const bool paid = Multiplayer::type == Multiplayer::GameType::Royal ||
                    Multiplayer::type == Multiplayer::GameType::OnevOne;
  if (!paid && r == 0 && reviveInterval >= 3 && game->reviveAdReady()) {
    game->extraLife();
    reviveInterval = 0;
  } else {
    game->gameOver();
  }
}

void PlayerPhysics::respawn() {
  const int W = Screen::width();
  const int H = Screen::height();
  Vec3 at{static_cast<float>(W / 2), static_cast<float>(static_cast<double>(H) / 1.28), 0};
  if (GameObject* safe = PlatformPhysics::respawnPlatform.get()) {
    const Vec3 sp = safe->transform().position();
    if (sp.y < static_cast<float>(static_cast<double>(H) / 1.25))
      at = {sp.x, sp.y + transform().localScale().y, 0};
  }
  replaceAt(at);
}

void PlayerPhysics::replaceAt(Vec3 at) {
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
  // The copy lives on the stage and is seen with it, even when this body was the first one,
  // a root that the menus hide.
  if (GameObject* copy = scene().instantiate(gameObject(), at, panel)) copy->setActive(true);
  scene().destroy(&gameObject());
}

void PlayerPhysics::freshStart() {
  if (!played && !died && !isDying && !isGameOver) return;
  const float W = static_cast<float>(Screen::width());
  const float H = static_cast<float>(Screen::height());
  // The stage waits as the last game left it: stand on the steady platform nearest the middle
  // of the screen, clear of both strips; a breakable one would give way under the waiting body.
  GameObject* best = nullptr;
  float bestGap = 0;
  for (PlatformPhysics* pl : scene().findComponents<PlatformPhysics>()) {
    GameObject& o = pl->gameObject();
    if (pl->isSpike || o.destroyPending() || !o.activeInHierarchy() ||
        o.getComponent<BreakablePlatformPhysics>())
      continue;
    const Vec3 q = o.transform().position();
    if (q.y < H / 4 || q.y >= H / 1.25f || q.x < 0 || q.x > W) continue;
    const float gap = std::fabs(q.y - H * 0.45f);
    if (!best || gap < bestGap) {
      best = &o;
      bestGap = gap;
    }
  }
  GameCode* game = GameCode::game;
  if (!best && game) {
    best =
        scene().instantiate(*game->platform, {W / 2, H * 0.45f, 0}, scene().findWithTag("Panel"));
    best->transform().setLocalScale({H / 1280.0f, H / 1280.0f, 0});
  }
  if (!best) {
    respawn();
    return;
  }
  PlatformPhysics::respawnPlatform = best->ref();
  // Just above the platform's top, so the body rests on it when play begins.
  const Vec3 q = best->transform().position();
  const float platformTop =
      best->transform().size().y * std::fabs(best->transform().lossyScale().y) / 2;
  float radius = transform().size().x / 2;
  if (auto* circle = getComponent<CircleCollider2D>(); circle && circle->radius > 0)
    radius = circle->radius;
  radius *= std::fabs(transform().lossyScale().y);
  replaceAt({q.x, q.y + platformTop + radius + 1.0f, 0});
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
