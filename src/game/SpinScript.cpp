#include "game/SpinScript.h"

#include <cmath>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/random/Random.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "screens/UI.h"

namespace pobo {

SpinScript::Prize SpinScript::prizeAt(float z) {
  using K = Prize::Kind;
  // Upper bound of each 30-degree stretch and its prize, in turning order.
  static const Prize table[12] = {{K::Cash, 100}, {K::Gems, 5},   {K::Gems, 75}, {K::Gems, 15},
                                  {K::Cash, 50},  {K::Gems, 100}, {K::Gems, 10}, {K::Gems, 20},
                                  {K::Cash, 50},  {K::Gems, 5},   {K::Gems, 50}, {K::Gems, 25}};
  for (int k = 0; k < 11; ++k)
    if (z <= static_cast<float>(30 * (k + 1))) return table[k];
  return table[11];
}

void SpinScript::configure(const ComponentConfig& cfg) {
  wheel = cfg.ref("wheel");
  videoIcon = cfg.ref("videoIcon");
  angleMax = cfg.number("angleMax", 1000);
}

void SpinScript::start() {
  resetIcon();
}

float SpinScript::wheelAngle() const {
  float z = std::fmod(wheel->transform().localRotationZ(), 360.0f);
  return z < 0 ? z + 360.0f : z;
}

void SpinScript::spinWheel() {
  UI* ui = Multiplayer::ui;
  if (ui && ui->freeSpinIcon) ui->freeSpinIcon->setActive(false);
  if (turn) {
    Log::info("Still turning fam...");
    return;
  }
  if (maxSpins <= 0) {
    if (ui) ui->showMessage("You have reached your Spin limit for today, Come back tomorrow :)");
    return;
  }
  GameCode* game = GameCode::game;
  if (game) game->playSound(GameCode::Sound::Button);
  if (spins <= 0) {
    // The spin starts when the video is validated; none is used up before.
    GameCode::rewardMode = GameCode::RewardMode::Spin;
    if (game) game->showRewardAd();
    return;
  }
  spins -= 1;
  proceedSpin();
}

void SpinScript::proceedSpin() {
  maxSpins -= 1;
  Prefs::setInt("max_spins", maxSpins);
  Log::info(std::to_string(maxSpins) + " spins left today");
  counter = 0;
  pushed = ended = slow = false;
  turn = true;
  angle = 350;
  time = Random::menuRange(100, 179);
  Log::info("Spin for " + std::to_string(time));
  resetIcon();
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Spin);
}

void SpinScript::fixedUpdate() {
  const double now = Time::fixedTime();
  if (now - lastUpdate < 0.018) return;
  counter += 1;
  if (turn) {
    Transform& t = wheel->transform();
    t.setLocalRotationZ(wheelAngle() + angle * Time::fixedDeltaTime);
    const float z = wheelAngle();
    t.setLocalRotationZ(z);
    if (angle < 260 && !ended) {
      if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::SpinEnd);
      ended = true;
    }
    if (angle < 100 && !pushed) {
      const float cash = FBHolder::myCash;
      const int d = cash < 1000 ? 2 : cash < 2000 ? 3 : cash < 4000 ? 4 : 8;
      pushInWindow(z, 29, 59, d);
      pushInWindow(z, 149, 179, d);
      pushed = true;
    }
    if (angle <= 0) endSpin();
    if (counter < time) {
      if (slow)
        angle -= 2;
      else if (angle < angleMax)
        angle += 2;
    } else {
      slow = true;
      angle -= 2;
    }
  }
  lastUpdate = now;
}

void SpinScript::pushInWindow(float z, float lo, float hi, int d) {
  if (z < lo || z > hi || Random::menuRange(0, d - 1) == 1) return;
  Log::info("Weeee");
  angle += Random::menuRangeFloat(53, 73);
}

void SpinScript::endSpin() {
  turn = false;
  const float z = wheelAngle();
  Log::info("End Spin @ Z=" + formatFloat(z));
  const Prize prize = prizeAt(z);
  if (GameCode* game = GameCode::game) {
    if (prize.kind == Prize::Kind::Gems)
      game->giveGem(prize.amount, true);
    else
      game->giveCash(prize.amount, " from Fortune Wheel!");
  }
  resetIcon();
}

void SpinScript::resetIcon() {
  videoIcon->setActive(spins <= 0);
}

void SpinScript::resetClassState() {
  spins = 0;
  maxSpins = 0;
}

}  // namespace pobo
