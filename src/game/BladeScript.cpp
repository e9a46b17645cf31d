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
  placeSaw(side);
  GameCode::noteStageObject(gameObject());
  Log::info("Blade Spawned at side " + std::to_string(side));
}

void BladeScript::placeSaw(int side) {
  auto* saw = getComponent<CircleCollider2D>();
  if (!saw) return;
  const float W = static_cast<float>(Screen::width());
  const float s = transform().lossyScale().x;
  if (s <= 0) return;
  // The saw's size follows the height and the blade's place the width, so a fixed offset
  // reaches deeper on one side than on the other once the screen is not 9:16. Place the saw
  // where it reaches the same share of the width from either edge.
  const float radius = saw->radius * s;
  const float centre = side == 1 ? W - reachShare * W + radius : reachShare * W - radius;
  const float offset = (centre - transform().position().x) / s;
  saw->offset = {offset, saw->offset.y};
  for (const auto& child : gameObject().children())
    child->transform().setLocalPosition({offset, child->transform().localPosition().y, 0});
}

float BladeScript::reach(const GameObject& blade, bool& rightSide) {
  const auto* saw = blade.getComponent<CircleCollider2D>();
  const float W = static_cast<float>(Screen::width());
  if (!saw || W <= 0) return 0;
  const float s = blade.transform().lossyScale().x;
  const float centre = blade.transform().position().x + saw->offset.x * s;
  const float radius = saw->radius * s;
  rightSide = centre > W / 2;
  return rightSide ? (W - (centre - radius)) / W : (centre + radius) / W;
}

void BladeScript::update() {
  if (GameCode::running) rb->setVelocity({rb->velocity().x, PlatformPhysics::speed});
  if (!GameCode::running || transform().position().y > 1.5f * static_cast<float>(Screen::height()))
    scene().destroy(&gameObject());
}

}  // namespace pobo
