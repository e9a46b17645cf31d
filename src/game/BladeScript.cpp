#include "game/BladeScript.h"

#include "game/GameCode.h"
#include "game/PlatformPhysics.h"
#include "platform/log/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"

namespace pobo {

void BladeScript::awake() {
  rb = getComponent<Rigidbody2D>();
}

void BladeScript::start() {
  const float W = static_cast<float>(Screen::width());
  const float s = static_cast<float>(Screen::height()) / 1280.0f;
  transform().setLocalScale({s, s, 0});
  const float y = transform().position().y;
  transform().setPosition(-W / 2.6f, y);
  rb->setGravityScale(0);
  const int side = Random::range(0, 1);
  if (side == 1) transform().setPosition(W / 1.3f, transform().position().y);
  Log::info("Blade Spawned at side " + std::to_string(side));
}

void BladeScript::update() {
  if (GameCode::running) rb->setVelocity({rb->velocity().x, PlatformPhysics::speed});
  if (!GameCode::running || transform().position().y > 1.5f * static_cast<float>(Screen::height()))
    scene().destroy(&gameObject());
}

}  // namespace pobo
