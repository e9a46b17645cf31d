// The 1v1 screens of the screen controller: the bet panel, the pairing panel with its
// match-up card, the 1v1 game screen and the result. Whatever pairs the players (the match
// driver) writes Multiplayer's match fields; everything here reads them on the main thread.
#include <algorithm>

#include "account/Multiplayer.h"
#include "competitions/MatchDriver.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"
#include "wire/BackendMessages.h"

namespace pobo {

namespace {

float heightOf(const GameObject* o) {
  return o->transform().position().y;
}

float xOf(const GameObject* o) {
  return o->transform().position().x;
}

void moveBy(GameObject* o, float dx, float dy) {
  const Vec3 p = o->transform().position();
  o->transform().setPosition({p.x + dx, p.y + dy, p.z});
}

std::string amountText(int64_t amount) {
  return std::to_string(amount);
}

// Two stakes: what the winner takes.
int64_t winnings() {
  // The cast comes before the doubling, so the product is worked out in 64 bits; a stake of 100
  // gives 200.
  return 2 * static_cast<int64_t>(Multiplayer::stake);
}

// The stake at the bet table's position, and the three bet texts. The position is held in
// the table's range: a class-wide value set from outside cannot read past it.
void showBet(UI& ui) {
  // The table must hold at least one stake: with none, last would be -1 and the clamp's bounds
  // would cross.
  const auto last = static_cast<int32_t>(ui.amounts.size()) - 1;
  UI::index = std::clamp<int32_t>(UI::index, 0, last);
  Multiplayer::stake = ui.amounts[static_cast<size_t>(UI::index)];
  ui.stakeText->text = UI::getNaira(Multiplayer::stake);
  ui.info1->text = "to win " + UI::getNaira(2.0 * Multiplayer::stake);
  // The figure after the equals sign is the whole cost of entry, not the fee alone: a stake of 100
  // at 10 percent gives 110.
  ui.info2->text = "(+" + std::to_string(kMatchFeePercent) + "% bet fee = " +
                   UI::getNaira(Multiplayer::stake * (1 + kMatchFeePercent / 100.0)) + ")";
}

}  // namespace

// ---- bet panel ----

void UI::increaseBet() {
  clickSound();
  // The index stops at the last entry instead of wrapping round; a further press only redraws the
  // same stake.
  if (index < static_cast<int32_t>(amounts.size()) - 1) ++index;
  showBet(*this);
}

void UI::reduceBet() {
  clickSound();
  if (index > 0) --index;
  showBet(*this);
}

// ---- pairing and the match-up card ----

void UI::startMulti() {
  clickSound();
  Log::info("Starting Multiplayer");
  // The pieces are pushed off their places before the panel is shown, so the card does not flash
  // up in its final layout.
  setMatchUpDisplay();
  OneVOnePanel->setActive(false);
  multiPairPanel->setActive(true);
  setLoading(true);
  Multiplayer::gameID = "pobo";
  if (MatchDriver* driver = MatchDriver::instance()) driver->pair();
}

// Moves player 1's pieces left, player 2's right and the texts and rematch button down. The shifts
// add to the current positions; animateMatchUp and slideRematch later bring the pieces back to
// their stored resting places.
void UI::setMatchUpDisplay() {
  // The height is made a float before the division, so the fraction is kept: a height of 1280
  // gives about 699.5.
  const float a = static_cast<float>(Screen::height()) / 1.83f;
  moveBy(p1Profile, -a, 0);
  moveBy(&p1Name->gameObject(), -a, 0);
  moveBy(p2Profile, a, 0);
  moveBy(&p2Name->gameObject(), a, 0);
  moveBy(&stakeText2->gameObject(), 0, -a);
  moveBy(&winningsText->gameObject(), 0, -a);
  moveBy(&rematch->gameObject(), 0, -a);
}

void UI::setLoading(bool isLoading) {
  showPicture(loading, isLoading ? "progress_bar2" : "blank");
}

// Only raises the flag and clears the connection text; the movement itself is made by
// animateMatchUp, which lowers the flag when the card has arrived.
void UI::showMatchUp() {
  Log::info("Showing matchup");
  displayingMatchUp = true;
  internetText->text.clear();
}

// Makes one step of the slide per call, so it has to be called repeatedly. A piece stops at the
// first position on or past its target and may overshoot by less than one step.
void UI::animateMatchUp() {
  // Whole-number division: a height of 1280 gives a step of 30, so a shift of about 699.5 takes 24
  // calls.
  const float m = static_cast<float>(Screen::height() / 42);
  GameObject* name1 = &p1Name->gameObject();
  GameObject* name2 = &p2Name->gameObject();
  GameObject* stake = &stakeText2->gameObject();
  GameObject* winnings = &winningsText->gameObject();
  if (xOf(p1Profile) < p1ProfileX) moveBy(p1Profile, m, 0);
  if (xOf(p2Profile) > p2ProfileX) moveBy(p2Profile, -m, 0);
  if (xOf(name1) < p1NameX) moveBy(name1, m, 0);
  if (xOf(name2) > p2NameX) moveBy(name2, -m, 0);
  if (heightOf(stake) < stakeY) moveBy(stake, 0, m);
  // The winnings text decides when the card is finished. The pieces are shifted by the same
  // distance and move by the same step, so the others arrive along with it.
  if (heightOf(winnings) < winningsY) {
    moveBy(winnings, 0, m);
    setLoading(false);
    return;
  }
  // The card is in place.
  displayingMatchUp = false;
  stakeText2->text = "BET : N" + amountText(Multiplayer::stake);
  // The qualified name is needed because the local pointer called winnings hides the function of
  // that name.
  winningsText->text = "TOTAL WINNINGS : N" + amountText(::pobo::winnings());
  p1Name->text = Multiplayer::userName;
  p2Name->text = Multiplayer::oppName;
  Log::info("Setting up matchUp");
  // Only the host sets the spawns and marks itself ready here; a client's ready flag is left as it
  // was, and so is the host's once the match is Finished.
  if (Multiplayer::state != Multiplayer::State::Finished &&
      Multiplayer::connection == Multiplayer::Connection::Host) {
    GameCode::setMultiplayerSpawns();
    Multiplayer::ready = true;
  }
}

void UI::updatePairingStatus() {
  using State = Multiplayer::State;
  // A negative timer means no countdown, so the text follows the match state. From 0 to 3 the
  // number itself is shown; a timer of 5 gives "Starting match...".
  if (matchTimer < 0) {
    switch (Multiplayer::state) {
      case State::Pairing:
        statusText->text = Multiplayer::connection == Multiplayer::Connection::Client
                               ? "Pairing with Opponent"
                               : "Waiting for Opponent";
        break;
      case State::Waiting:
        statusText->text = "Opponent is Connecting";
        break;
      case State::Playing:
        statusText->text = "Paired";
        break;
      // In these two states the text already on the screen is kept.
      case State::Searching:
      case State::Finished:
        break;
    }
  } else if (matchTimer <= 3) {
    statusText->text = std::to_string(matchTimer);
  } else {
    statusText->text = "Starting match...";
  }
}

void UI::updateReadyMarks() {
  showPicture(p1Ready, Multiplayer::ready ? "ready" : "blank");
  // The opponent's flag is a string and must match "True" exactly, capital included; an empty
  // string shows the blank picture.
  showPicture(p2Ready, Multiplayer::oppReady == "True" ? "ready" : "blank");
}

// ---- the 1v1 game ----

void UI::startMultiPlayer() {
  clickSound();
  if (GameCode::game) GameCode::game->hideBannerAd();  // no banner over a game
  multiPairPanel->setActive(false);
  startingGame = true;
  UIPanel2->setActive(true);
  UIPanel->setActive(false);
  p1GameName->text = Multiplayer::userName;
  p2GameName->text = Multiplayer::oppName;
  // A count the driver left out of range shows the nearest picture rather than none.
  auto image = [this](int32_t lives) {
    // lifeImages must hold four pictures, 0 to 3: a count of 5 takes picture 3 and a count of -1
    // picture 0.
    return lifeImages[static_cast<size_t>(std::clamp<int32_t>(lives, 0, 3))];
  };
  p1life->texture = image(GameCode::life);
  p2life->texture = image(Multiplayer::oppLife);
  // A rematch that has not gone through Menu() keeps the opponent object already made; Menu()
  // clears this flag so that the next match makes one.
  if (!oppSpawned) {
    // On a 720 by 1280 screen this is x 360, y 1000.
    const Vec3 at{static_cast<float>(Screen::width() / 2),
                  static_cast<float>(Screen::height() / 1.28), 0};
    scene().instantiate(*opponent, at, scene().findWithTag("Panel"));
    oppSpawned = true;
  }
  Multiplayer::ready = false;
  Multiplayer::restarting = false;
  // Cleared so that showWinner works out a new verdict instead of keeping the last game's.
  Multiplayer::winnerSet = false;
}

// ---- result and rematch ----

void UI::showWinner() {
  const int32_t s = GameCode::score;
  const int32_t o = Multiplayer::oppScore;
  // The verdict is reached once; later calls skip this block and only redraw the texts with the
  // current scores.
  if (!Multiplayer::winnerSet) {
    bool decided = false;
    // An opponent in the lead settles the loss whatever lives they have left. Our own lead wins
    // only when they have none: 120 to 90 is pending with oppLife 1 and a win with oppLife 0.
    if (o > s) {
      Multiplayer::winner = false;
      decided = true;
    } else if (s > o && Multiplayer::oppLife <= 0) {
      Multiplayer::winner = true;
      decided = true;
    } else if (s > o && o >= 1) {
      Multiplayer::pending = true;  // the opponent still plays
    } else if (s == o && Multiplayer::oppLife <= 0) {
      isDraw = true;
      decided = true;
    }
    if (decided) {
      Multiplayer::winnerSet = true;
      // Lowered in the same call as the verdict, so the texts below switch at once from waiting to
      // the result.
      Multiplayer::pending = false;
      if (Multiplayer::connection == Multiplayer::Connection::Host)
        GameCode::setMultiplayerSpawns();
    }
  }
  if (Multiplayer::pending) {
    statusText->text = "OPPONENT STILL IN GAME...";
    stakeText2->text = "AMOUNT TO BE WON : N" + amountText(winnings());
  } else if (isDraw) {
    statusText->text = "ITS A DRAW!";
    stakeText2->text = "Nobody won";
  } else {
    statusText->text =
        (Multiplayer::winner ? Multiplayer::userName : Multiplayer::oppName) + " WINS!";
    stakeText2->text = "AMOUNT WON : N" + amountText(winnings());
  }
  // The result reuses the match-up card's texts: stakeText2 now carries the amount, so the total
  // is emptied and the names gain a second line with the score.
  winningsText->text.clear();
  p1Name->text = Multiplayer::userName + "\n(" + std::to_string(s) + ")";
  p2Name->text = Multiplayer::oppName + "\n(" + std::to_string(o) + ")";
}

// Lifts the button one step per call, undoing the drop made by setMatchUpDisplay; once it has
// reached rematchY further calls do nothing.
void UI::slideRematch() {
  GameObject* button = &rematch->gameObject();
  if (heightOf(button) < rematchY) moveBy(button, 0, static_cast<float>(Screen::height() / 42));
}

// Puts the local game back first and asks the driver last, so rematch() runs with the state at
// Playing and ready already true. Without a GameCode the reset and respawn are skipped, but the
// driver is still asked.
void UI::rematchOpponent() {
  Log::info("Rematching Opponent");
  Multiplayer::state = Multiplayer::State::Playing;
  GameCode* game = GameCode::game;
  if (game) game->resetElements();
  Multiplayer::ready = true;
  if (game)
    if (PlayerPhysics* body = game->playerBody()) body->respawn();
  if (MatchDriver* driver = MatchDriver::instance()) driver->rematch();
}

}  // namespace pobo
