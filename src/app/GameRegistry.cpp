#include "app/GameRegistry.h"

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/BladeScript.h"
#include "game/BreakablePlatformPhysics.h"
#include "game/GameCode.h"
#include "game/HealthCode.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/SpikePhysics.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/EngineComponents.h"
#include "screens/UI.h"

namespace pobo {

namespace {
// A button operation on the scene's GameCode (none yet: the press does nothing).
template <class Fn>
Operations::Fn onGame(Fn fn) {
  return [fn](const std::string&) {
    if (GameCode* game = GameCode::game) fn(*game);
  };
}
}  // namespace

void registerGameComponents() {
  registerEngineComponents();
  ComponentRegistry::add<GameCode>("GameCode");
  ComponentRegistry::add<PlatformPhysics>("PlatformPhysics");
  ComponentRegistry::add<SpikePhysics>("SpikePhysics");
  ComponentRegistry::add<BladeScript>("BladeScript");
  ComponentRegistry::add<BreakablePlatformPhysics>("BreakablePlatformPhysics");
  ComponentRegistry::add<HealthCode>("HealthCode");
  ComponentRegistry::add<PlayerPhysics>("PlayerPhysics");
  ComponentRegistry::add<Player2Physics>("Player2Physics");
  ComponentRegistry::add<UI>("UI");
  ComponentRegistry::add<Multiplayer>("Multiplayer");
  ComponentRegistry::add<FBHolder>("FBHolder");
  ComponentRegistry::add<RoyalRumbleScript>("RoyalRumbleScript");

  Operations::add("GameCode.restartListener", onGame([](GameCode& g) { g.restartListener(); }));
  Operations::add("GameCode.showExtraLifeAd", onGame([](GameCode& g) { g.showExtraLifeAd(); }));
  Operations::add("GameCode.declineRevive", onGame([](GameCode& g) { g.declineRevive(); }));
  Operations::add("GameCode.shuffleSound", onGame([](GameCode& g) { g.shuffleSound(); }));
  Operations::add("GameCode.shuffleMusic", onGame([](GameCode& g) { g.shuffleMusic(); }));
  Operations::add("GameCode.setSoundIcons", onGame([](GameCode& g) { g.setSoundIcons(); }));
}

}  // namespace pobo
