/*
 * Pushes spikes sideways with a continuous force, reversed at objects tagged "Finish", and removes
 * them once the game stops running.
 */
#include "game/SpikePhysics.h"

#include "game/GameCode.h"
#include "platform/random/Random.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"

namespace pobo {

void SpikePhysics::awake() {
  rb = getComponent<Rigidbody2D>();
}

void SpikePhysics::start() {
  speed = static_cast<float>(Screen::height()) * 1.56f;
  if (Random::range(0, 1) == 1) speed = -speed;
}

void SpikePhysics::update() {
  rb->addForce({speed, 0});
  if (!GameCode::running) scene().destroy(&gameObject());
}

void SpikePhysics::onCollisionEnter2D(const Collision2D& col) {
  // speed is static, so one spike's hit turns the force on all of them.
  if (col.otherTag == "Finish") speed = -speed;
}

}  // namespace pobo
