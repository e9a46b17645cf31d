#include "game/StageLayers.h"

#include "platform/physics/PhysicsWorld.h"

namespace pobo {

void StageLayers::configure(PhysicsWorld& world) {
  auto touches = [](int a, int b) {
    auto pair = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(player, platforms) || pair(player, walls) || pair(player, hazards) ||
           pair(player, pickupSensors) || pair(hazards, walls) || pair(pickupBodies, platforms);
  };
  // Only the stage's layers are set; other layers keep the engine's default.
  for (int a = ghost; a <= pickupSensors; ++a)
    for (int b = 0; b < PhysicsWorld::layerCount; ++b) world.setLayerCollision(a, b, touches(a, b));
  world.setGravity({0, gravity});
}

}  // namespace pobo
