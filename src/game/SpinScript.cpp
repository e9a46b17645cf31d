#include "game/SpinScript.h"

#include <cmath>

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/time/Time.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

SpinScript::Prize SpinScript::prizeAt(float z) {
  using K = Prize::Kind;
  // Upper bound of each 30-degree stretch and its prize, in turning order.
  static const Prize table[12] = {{K::Cash, 100}, {K::Gems, 5},   {K::Gems, 75}, {K::Gems, 15},
                                  {K::Cash, 50},  {K::Gems, 100}, {K::Gems, 10}, {K::Gems, 20},
                                  {K::Cash, 50},  {K::Gems, 5},   {K::Gems, 50}, {K::Gems, 25}};
  // A bound belongs to the stretch below it: 30 pays 100 cash, 30.5 pays 5 gems, and anything
  // above 330 falls through to the last entry.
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
  // fmod keeps the sign, so -30 is moved to 330 to fit the range prizeAt works on.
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
    byVideo_ = true;
    if (game) game->showRewardAd();
    return;
  }
  byVideo_ = false;
  spins -= 1;
  proceedSpin();
}

void SpinScript::proceedSpin() {
  maxSpins -= 1;
  Prefs::setInt("max_spins", maxSpins);
  Log::info(std::to_string(maxSpins) + " spins left today");
  nlohmann::json body = nlohmann::json::object();
  if (byVideo_) body["ticket"] = GameCode::videoTicket;
  byVideo_ = false;
  // A press while the backend decides is ignored like one while turning.
  turn = true;
  awaiting = true;
  resetIcon();
  // The wheel's weak handle: the answer may come after the shop was left.
  EconomyClient::ask("spin", body, [self = gameObject().ref()](const EconomyAnswer& a) {
    SpinScript* spin = self ? self->getComponent<SpinScript>() : nullptr;
    if (!spin || !spin->awaiting) return;
    if (a.unanswered()) {
      // Kept: the backend spins it (and credits the prize) when it is reached.
      spin->awaiting = spin->turn = false;
      if (UI* ui = Multiplayer::ui)
        ui->showMessage(Strings::keptOfflineText.empty()
                            ? "Kept: it will be sent when you are back online"
                            : Strings::keptOfflineText);
      return;
    }
    if (!a.ok() || !a.body.contains("wheel")) {
      spin->awaiting = spin->turn = false;
      if (UI* ui = Multiplayer::ui) ui->showMessage(a.message);
      return;
    }
    spin->turnFrom(a.body["wheel"]);
  });
}

void SpinScript::turnFrom(const nlohmann::json& w) {
  awaiting = false;
  counter = 0;
  pushed = ended = slow = false;
  turn = true;
  angle = 350;
  wheel->transform().setLocalRotationZ(w.value("startZ", 0.0f));
  time = w.value("steps", 100);
  for (int i = 0; i < 2; ++i) {
    pushes[i] = w["push"].is_array() && w["push"][i].is_boolean() && w["push"][i].get<bool>();
    extras[i] = w["extra"].is_array() && w["extra"][i].is_number() ? w["extra"][i].get<float>() : 0;
  }
  stopZ = w.value("z", 0.0f);
  hasStop_ = true;
  Log::info("Spin for " + std::to_string(time));
  resetIcon();
  if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::Spin);
}

void SpinScript::fixedUpdate() {
  const double now = Time::fixedTime();
  if (now - lastUpdate < 0.018) return;
  counter += 1;
  if (turn && !awaiting) {
    Transform& t = wheel->transform();
    t.setLocalRotationZ(wheelAngle() + angle * Time::fixedDeltaTime);
    const float z = wheelAngle();
    t.setLocalRotationZ(z);
    if (angle < 260 && !ended) {
      if (GameCode* game = GameCode::game) game->playSound(GameCode::Sound::SpinEnd);
      ended = true;
    }
    if (angle < 100 && !pushed) {
      // The backend drew each window's push (its chance grows with the balance).
      pushInWindow(z, 29, 59, 0);
      pushInWindow(z, 149, 179, 1);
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

void SpinScript::pushInWindow(float z, float lo, float hi, int window) {
  if (z < lo || z > hi || !pushes[window]) return;
  Log::info("Weeee");
  angle += extras[window];
}

void SpinScript::endSpin() {
  turn = false;
  // Where the backend said: the same turn, so at most a rounding away.
  if (hasStop_) wheel->transform().setLocalRotationZ(stopZ);
  hasStop_ = false;
  const float z = wheelAngle();
  Log::info("End Spin @ Z=" + formatFloat(z));
  // Credited by the backend with the spin (the same table): the award panel shows it.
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
