#include "app/GameRegistry.h"

#include "platform/scene/EngineComponents.h"

namespace pobo {

void registerGameComponents() {
  registerEngineComponents();
  // Game, screen, account and competition components are added here as they land.
}

}  // namespace pobo
