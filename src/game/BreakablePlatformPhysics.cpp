/*
 * The first collision with an object tagged Player starts the break animation and sound and stamps
 * the play time, which update() measures against before destroying the platform.
 */
#include "game/BreakablePlatformPhysics.h"

#include "game/GameCode.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/PictureAnimation.h"

namespace pobo {

void BreakablePlatformPhysics::awake() {
  icon = gameObject().getComponentInChildren<PictureAnimation>();
}

void BreakablePlatformPhysics::update() {
  if (breaking && Time::playTime() - lastUpdate >= 1.0f) scene().destroy(&gameObject());
}

void BreakablePlatformPhysics::onCollisionEnter2D(const Collision2D& col) {
  // Further touches are ignored, so they cannot restart the countdown.
  if (col.otherTag != "Player" || breaking) return;
  if (icon) icon->play("break");
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Break);
  breaking = true;
  lastUpdate = Time::playTime();
}

}  // namespace pobo
