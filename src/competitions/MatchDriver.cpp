/*
 * Carries a one-against-one match from the pair request to the shown result, with phase_ as the
 * state machine that decides what each step may do. Two sources feed it: backend answers, which
 * reach applyMatch() and settle pairing, cancellation and the winner, and the live database
 * record, which passes through the locked inbox to update() and onRecord() and brings the
 * opponent's name, score, lives and position. The outcome is published in the shared fields of
 * Multiplayer, GameCode, UI and Player2Physics, which the screens read. Late answers are expected,
 * so handlers check the phase or the match ID before they act.
 */
#include "competitions/MatchDriver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/HttpUtil.h"
#include "competitions/LocalStorageUtil.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/time/Clock.h"
#include "platform/time/Time.h"
#include "screens/UI.h"

namespace pobo {
namespace {

using Json = nlohmann::json;
using State = Multiplayer::State;

// Positions travel in a 720 by 1280 space so that screens of different size agree. On a screen
// 1080 wide, x = 540 is written as 360, and an opponent whose screen is 1440 wide reads it back as
// 720.
constexpr float kReferenceWidth = 720.0f;
constexpr float kReferenceHeight = 1280.0f;
constexpr int kLeaveTimeoutMs = 3000;  // the cancel sent while the window closes

// Reads a field as text whether it was stored as a string, a boolean or an integer, so a ready
// flag sent as true or as "True" compares the same. A missing key, a fraction, null or a nested
// value gives an empty string.
std::string textOf(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  if (it == j.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "True" : "False";
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return "";
}

// Accepts whole and fractional numbers, rounding halves away from zero, so 2.5 becomes 3. The
// fallback covers a missing, non-numeric or non-finite value, which lets onRecord() keep the
// figure it already had.
int64_t intOf(const Json& j, const char* key, int64_t fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? static_cast<int64_t>(std::llround(v)) : fallback;
}

// An empty result is kept apart from 0, which is a valid coordinate: a record without x or y
// leaves the opponent where it stood on that axis.
std::optional<float> floatOf(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return static_cast<float>(v);
}

void toast(const std::string& text) {
  if (UI* ui = Multiplayer::ui) ui->showMessage(text);
}

// What the player must read when a request failed: the backend's own message if it sent one.
std::string failureText(const FinishedRequest& request, const std::string& fallback) {
  // A message counts only if the request completed; kUnreadable and an empty message both give way
  // to the caller's fallback.
  const ResponseModel r = parseResponse<ResponseModel>(request);
  if (!request.failed() && !r.message.empty() && r.message != backend_messages::kUnreadable)
    return r.message;
  return fallback;
}

// Three things must hold: the request completed, the status is below 300, and the body itself
// reports success. A status of 200 with a refusing body is still a refusal.
bool answeredOk(const FinishedRequest& request) {
  return !request.failed() && request.response.status < 300 &&
         parseResponse<ResponseModel>(request).ok();
}

}  // namespace

MatchDriver* MatchDriver::instance() {
  GameCode* game = GameCode::game;
  MatchDriver* driver = game ? game->scene().findComponent<MatchDriver>() : nullptr;
  return driver && driver->enabled() ? driver : nullptr;
}

// ---- pairing ----

void MatchDriver::pair() {
  resetMatch();
  Multiplayer::type = Multiplayer::GameType::OnevOne;
  Multiplayer::state = State::Pairing;
  Multiplayer::userName = FBHolder::userName;
  requestPair("");
}

void MatchDriver::rematch() {
  // resetMatch() leaves lastMatchID_ alone, so a refused rematch can be tried again with the same
  // ID. If no match has reached showResult() since the last leave(), it is empty and the request
  // is the same as an ordinary pairing.
  const std::string previous = lastMatchID_;
  resetMatch();
  Multiplayer::type = Multiplayer::GameType::OnevOne;
  Multiplayer::state = State::Pairing;
  // The host's stepMatched() waits for this flag before it publishes the stage; left true from the
  // last match, it would hand the stage over before the new card has settled.
  Multiplayer::ready = false;
  requestPair(previous);
}

void MatchDriver::requestPair(const std::string& rematchOf) {
  if (FBHolder::userID.empty()) {
    pairRefused("Sign in to play One vs One");
    return;
  }
  // Must be set before the request goes out, because onMatchAnswer() drops an answer that arrives
  // in any other phase.
  phase_ = Phase::Pairing;
  gameID_ = Multiplayer::gameID.empty() ? "pobo" : Multiplayer::gameID;
  Log::info("Pairing at stake " + std::to_string(Multiplayer::stake));
  // The stake is sent a hundredfold, so 500 goes out as 50000. The cast comes before the
  // multiplication so that the product is formed in 64 bits.
  const OneVOnePairRequest body{static_cast<int64_t>(Multiplayer::stake) * 100, gameID_, rematchOf};
  post(HttpUtil::oneVOnePair, body.toJson(), &MatchDriver::onMatchAnswer);
}

void MatchDriver::post(const std::string& url, std::string body,
                       void (MatchDriver::*answer)(const FinishedRequest&)) {
  // The answer is tied to a handler and not to a particular match, so the handlers have to
  // recognise a late one themselves, by phase_ or by the ID that applyMatch() compares.
  startRoutine(HttpUtil::Post(url, std::move(body),
                              [this, answer](const FinishedRequest& r) { (this->*answer)(r); }));
}

void MatchDriver::getMatch() {
  if (matchID_.empty() || resultAsked_) return;
  resultAsked_ = true;
  startRoutine(
      HttpUtil::Get(HttpUtil::oneVOneMatch + "/" + matchID_, [this](const FinishedRequest& r) {
        // Cleared on failure as well as on success; otherwise one lost answer would block every
        // later getMatch() of this match.
        resultAsked_ = false;
        onQuietAnswer(r);
      }));
}

void MatchDriver::onMatchAnswer(const FinishedRequest& request) {
  if (phase_ != Phase::Pairing) return;  // left meanwhile
  if (!answeredOk(request)) {
    Log::error("Pairing refused: " + failureText(request, "no answer"));
    pairRefused(failureText(request, "Could not reach the match service, try again"));
    return;
  }
  const OneVOneMatch match = parseResponse<OneVOneMatchResponse>(request).data;
  if (match.matchID.empty()) {
    pairRefused("Could not reach the match service, try again");
    return;
  }
  // Set before applyMatch(), which reads the phase to tell whether a cancellation came before the
  // start and may itself move it on to Idle or Finished.
  phase_ = Phase::Matched;
  applyMatch(match);
  if (phase_ != Phase::Matched) return;  // the answer was already a closed match
  Log::info("Paired as " + std::string(host_ ? "Host" : "Client") + " in " + matchID_);
  // Starts the heartbeat clock now. With the 0 left by resetMatch(), the first heartbeat would
  // normally go out on the next frame.
  lastAlive_ = Time::time();
  announce();
  watch();
}

// The backend refused or could not be reached: back to the bet panel, nothing taken.
void MatchDriver::pairRefused(const std::string& message) {
  resetMatch();
  Multiplayer::state = State::Searching;
  Multiplayer::connection = Multiplayer::Connection::Offline;
  if (UI* ui = Multiplayer::ui) {
    ui->multiPairPanel->setActive(false);
    ui->OneVOnePanel->setActive(true);
    ui->setLoading(false);
  }
  toast(message);
}

void MatchDriver::applyMatch(const OneVOneMatch& match) {
  // While matchID_ is empty the first ID to arrive is adopted; after that, an answer for any other
  // match is dropped.
  if (match.matchID.empty() || (!matchID_.empty() && match.matchID != matchID_)) return;
  matchID_ = match.matchID;
  if (!match.gameID.empty()) gameID_ = match.gameID;
  // An answer without a role leaves the earlier one standing, so it cannot turn a host into a
  // client halfway through.
  if (!match.role.empty()) {
    host_ = match.role == "Host";
    Multiplayer::connection =
        host_ ? Multiplayer::Connection::Host : Multiplayer::Connection::Client;
  }
  // The opponent is the half opposite to this player's role, so the role has to be settled first.
  // The client half may be absent while the host is still alone, hence the optional.
  const std::optional<OneVOneHalf> other =
      host_ ? match.client : std::optional<OneVOneHalf>(match.host);
  if (other && !other->id.empty()) {
    opponentID_ = other->id;
    if (Multiplayer::oppName.empty()) Multiplayer::oppName = other->name;
  }
  if (match.state == "Cancelled") {
    // Read before resetMatch() sets the phase to Idle. A cancellation in a later phase still ends
    // the match here, but without the menu or the refund message.
    const bool before = phase_ == Phase::Matched || phase_ == Phase::Countdown;
    stopWatching();
    resetMatch();
    if (before) {
      Log::info("Match cancelled before the start");
      if (UI* ui = Multiplayer::ui) ui->Menu();
      toast("The match was cancelled, your bet is refunded");
    }
    return;
  }
  if (match.state == "Finished") {
    winnerID_ = match.winnerID;
    if (other) Multiplayer::oppScore = other->score;
    // A finished match without a winner is not shown yet: the phase stays as it is, and in
    // Submitted the next getMatch() asks again.
    if (!winnerID_.empty()) showResult();
  }
}

// ---- the live record ----

DatabaseReference MatchDriver::record() const {
  return FBHolder::reference.child("matches").child(gameID_).child(matchID_);
}

// Each player writes only below their own ID, so the two programs never overwrite each other's
// fields.
DatabaseReference MatchDriver::ownHalf() const {
  return record().child(FBHolder::userID);
}

// The record is followed by a stream; should the stream end (a service without streams, a
// refusal), it is read every kReadInterval instead.
void MatchDriver::watch() {
  // The callbacks hold the inbox by shared pointer and never touch the driver, since they run on
  // other threads and may come after stopWatching(). A late value then lands in an inbox that
  // nobody reads, and a new match starts with a fresh one.
  auto inbox = std::make_shared<Inbox>();
  inbox_ = inbox;
  // Makes the first update() call pollRecord() at once, whatever the clock says.
  lastRead_ = -kReadInterval;
  watchedAt_ = Time::time();
  listener_ = record().listen(
      [inbox](const Json& value) {
        std::lock_guard lock(inbox->mutex);
        inbox->value = value;
        inbox->streamed = true;
      },
      [inbox](const std::string& why) {
        // This reason is taken as the echo of stopWatching(), so it must not switch the inbox to
        // polling.
        if (why == "Stopped") return;
        Log::info("Match record stream ended (" + why + "); reading it instead");
        std::lock_guard lock(inbox->mutex);
        inbox->polling = true;
      });
}

void MatchDriver::stopWatching() {
  // listener_ is emptied before stop() runs, so calling this twice is harmless. Without an inbox,
  // pollRecord() and reportPlay() return at once.
  if (std::shared_ptr<DatabaseListener> listener = std::move(listener_)) listener->stop();
  inbox_.reset();
}

// One read at a time; the newest value waits in the inbox for the next frame.
void MatchDriver::pollRecord() {
  std::shared_ptr<Inbox> inbox = inbox_;
  if (!inbox) return;
  {
    std::lock_guard lock(inbox->mutex);
    // A stream that has said nothing for a while may never speak (a service that answers
    // it as a plain read, say): the record is read as well then.
    if (!inbox->streamed && !inbox->polling && Time::time() - watchedAt_ >= kStreamPatience) {
      Log::info("Match record stream is silent; reading it instead");
      inbox->polling = true;
    }
    // While the stream delivers, the call ends here; reading begins only after the stream has
    // ended or stayed silent for kStreamPatience.
    if (!inbox->polling || inbox->reading) return;
    inbox->reading = true;
  }
  // Asked outside the lock, because the completion takes the same mutex and would deadlock if it
  // ran within this call.
  record().getValue([inbox](const ReadResult& r) {
    std::lock_guard lock(inbox->mutex);
    // Cleared before the failure check, or one failed read would end the polling for good.
    inbox->reading = false;
    if (r.failed()) {
      Log::info("Match record read failed: " + r.error);
      return;
    }
    inbox->value = r.snapshot.value();
  });
}

// Unlike reportPlay(), this is not skipped while another write is under way, which suits values
// that are sent once, such as the stage and the ready flag.
void MatchDriver::writeHalf(const Json& values) {
  ownHalf().updateChildren(values, [](const std::string& error) {
    if (!error.empty()) Log::info("Match record write failed: " + error);
  });
}

// A report of play is skipped while the last one is still on its way: on a slow line the
// newest position matters, not a queue of old ones.
void MatchDriver::reportPlay(const Json& values) {
  std::shared_ptr<Inbox> inbox = inbox_;
  if (!inbox) return;
  {
    std::lock_guard lock(inbox->mutex);
    if (inbox->writing) return;
    inbox->writing = true;
  }
  ownHalf().updateChildren(values, [inbox](const std::string& error) {
    std::lock_guard lock(inbox->mutex);
    // Cleared on error too; otherwise no further position would be sent in this match.
    inbox->writing = false;
    if (!error.empty()) Log::info("Match record write failed: " + error);
  });
}

// This player's half as the match begins.
void MatchDriver::announce() {
  // Later writes change single fields, while this one sets the half as a whole. The start position
  // is the reference point 360, 1000 (720 / 2 and 1280 / 1.28).
  Json half{{"name", Multiplayer::userName},
            {"photo", FBHolder::photoUrl},
            {"ready", "False"},
            {"score", 0},
            {"life", 3},
            {"x", kReferenceWidth / 2},
            {"y", kReferenceHeight / 1.28f},
            {"updated", Clock::utcMillis()}};
  ownHalf().setValue(half, [](const std::string& error) {
    if (!error.empty()) Log::error("Match record write failed: " + error);
  });
}

void MatchDriver::onRecord(const Json& value) {
  if (!value.is_object() || phase_ == Phase::Idle || phase_ == Phase::Pairing) return;
  // If the pair answer named no opponent, the ID is taken from the record: the key under members
  // that is not this player's own.
  if (opponentID_.empty()) {
    const Json& members = value.value("members", Json());
    if (members.is_object())
      for (auto it = members.begin(); it != members.end(); ++it)
        if (it.key() != FBHolder::userID) opponentID_ = it.key();
  }
  if (opponentID_.empty()) return;
  // Waiting covers the time in which the opponent is known but its half carries no name yet; the
  // name moves the state on to Playing.
  if (Multiplayer::state == State::Pairing) Multiplayer::state = State::Waiting;
  const Json& half = value.value(opponentID_, Json());
  if (!half.is_object()) return;

  if (const std::string name = textOf(half, "name"); !name.empty()) {
    Multiplayer::oppName = name;
    // The card opens once, on the first value with a name; later values only refresh the name. The
    // flag also lets stepMatched() begin.
    if (!matchUpShown_) {
      matchUpShown_ = true;
      Multiplayer::state = State::Playing;
      if (UI* ui = Multiplayer::ui) ui->showMatchUp();
    }
  }
  Multiplayer::oppReady = textOf(half, "ready");
  // Only the client reads the stage, and it keeps the first one that parses. An empty result
  // leaves stageTaken_ false, so the next value is tried.
  if (!host_ && !stageTaken_) {
    const std::string text = textOf(half, "spawns");
    std::vector<Spawn> stage = GameCode::readMultiplayerSpawns(text);
    if (!stage.empty()) {
      Multiplayer::objSpawns = std::move(stage);
      Multiplayer::spawns = text;
      stageTaken_ = true;
      Log::info("Received " + std::to_string(Multiplayer::objSpawns.size()) + " spawns");
    }
  }
  // After the result, the score given by the backend stands and a leftover record value must not
  // replace it.
  if (phase_ == Phase::Finished) return;
  Multiplayer::oppScore = static_cast<int32_t>(intOf(half, "score", Multiplayer::oppScore));
  // The remote life is held to 0..3, so 5 counts as 3 and -1 as 0; a missing field keeps the
  // present count.
  const auto life =
      static_cast<int32_t>(std::clamp<int64_t>(intOf(half, "life", Multiplayer::oppLife), 0, 3));
  if (life != Multiplayer::oppLife) {
    Multiplayer::oppLife = life;
    if (UI* ui = Multiplayer::ui; ui && phase_ == Phase::Playing) ui->updateLife();
  }
  const float w = static_cast<float>(Screen::width());
  const float h = static_cast<float>(Screen::height());
  if (auto x = floatOf(half, "x")) Player2Physics::X = *x / kReferenceWidth * w;
  if (auto y = floatOf(half, "y")) Player2Physics::Y = *y / kReferenceHeight * h;
}

// ---- the frame step ----

void MatchDriver::update() {
  if (phase_ == Phase::Idle || phase_ == Phase::Pairing) return;
  const float now = Time::time();
  if (inbox_ && now - lastRead_ >= kReadInterval) {
    lastRead_ = now;
    pollRecord();  // only once the stream has ended
  }
  // The value is swapped out under the lock and applied after it is released, so the database
  // threads do not wait for the UI work in onRecord(). The swap also empties the inbox, so each
  // value is applied once.
  std::optional<Json> value;
  if (std::shared_ptr<Inbox> inbox = inbox_) {
    std::lock_guard lock(inbox->mutex);
    value.swap(inbox->value);
  }
  if (value) onRecord(*value);

  // The backend hears from this player until the final score is in.
  if (!matchID_.empty() && phase_ != Phase::Submitted && phase_ != Phase::Finished &&
      now - lastAlive_ >= kAliveInterval) {
    lastAlive_ = now;
    // The answer runs through applyMatch(), so a heartbeat can also bring the news that the match
    // was cancelled or decided.
    post(HttpUtil::oneVOneAlive, OneVOneScoreRequest{matchID_, GameCode::score}.toJson(),
         &MatchDriver::onQuietAnswer);
  }
  switch (phase_) {
    case Phase::Matched:
      stepMatched();
      break;
    case Phase::Countdown:
      // The countdown is not run here: this waits for UI::matchTimer, set by onReadyAnswer(), to
      // reach zero.
      if (UI::matchTimer <= 0) {
        phase_ = Phase::Playing;
        lastWrite_ = -kWriteInterval;
      }
      break;
    case Phase::Playing:
      stepPlaying();
      break;
    case Phase::Submitted:
      if (now - lastResult_ >= kResultInterval) {
        lastResult_ = now;
        getMatch();
      }
      break;
    default:
      break;
  }
}

// The handshake before the start. The host publishes the stage and its ready flag in one write,
// and the client raises its own flag only after taking that stage, so two flags at "True" mean
// that both hold the same layout. Each side then tells the backend for itself.
void MatchDriver::stepMatched() {
  if (!matchUpShown_) return;
  if (!readyWritten_) {
    if (host_ && Multiplayer::ready) {
      // The card has settled and laid out the stage: hand it over.
      writeHalf({{"spawns", Multiplayer::spawns}, {"ready", "True"}});
      readyWritten_ = true;
    } else if (!host_ && stageTaken_) {
      Multiplayer::ready = true;
      writeHalf({{"ready", "True"}});
      readyWritten_ = true;
    }
  }
  const float now = Time::time();
  // lastResult_ serves as the retry clock in this phase: a refusal sets it to the present, which
  // holds the next attempt back by kResultInterval.
  if (readyWritten_ && !readyPosted_ && Multiplayer::oppReady == "True" &&
      now - lastResult_ >= kResultInterval) {
    readyPosted_ = true;
    post(HttpUtil::oneVOneReady, OneVOneMatchRequest{matchID_}.toJson(),
         &MatchDriver::onReadyAnswer);
  }
}

void MatchDriver::onReadyAnswer(const FinishedRequest& request) {
  if (phase_ != Phase::Matched) return;
  if (!answeredOk(request)) {
    readyPosted_ = false;  // tried again a second later
    lastResult_ = Time::time();
    Log::error("Ready refused: " + failureText(request, "no answer"));
    toast(failureText(request, "Could not reach the match service"));
    return;
  }
  // Both players begin on a fresh stage at its first listed object.
  if (GameCode* game = GameCode::game) {
    game->resetElements();
    if (PlayerPhysics* body = game->playerBody()) body->respawn();
  }
  Multiplayer::spawnIndex = 0;
  Multiplayer::oppLife = 3;
  Multiplayer::oppScore = 0;
  UI::matchTimer = kCountdown;
  phase_ = Phase::Countdown;
  Log::info("Match " + matchID_ + " starts");
}

void MatchDriver::stepPlaying() {
  const float now = Time::time();
  // Until the game has been seen running, a life count of 0 may be left from an earlier game and
  // must not submit a score.
  if (GameCode::running) played_ = true;
  if (now - lastWrite_ >= kWriteInterval) {
    lastWrite_ = now;
    const float w = static_cast<float>(Screen::width());
    const float h = static_cast<float>(Screen::height());
    reportPlay({{"score", GameCode::score},
                {"life", std::max<int32_t>(GameCode::life, 0)},
                {"x", PlayerPhysics::X / w * kReferenceWidth},
                {"y", PlayerPhysics::Y / h * kReferenceHeight},
                {"updated", Clock::utcMillis()}});
  }
  const bool out = GameCode::life <= 0;
  // An opponent who is out and behind cannot catch up: the game is won as it stands.
  const bool ahead = Multiplayer::oppLife <= 0 && GameCode::score > Multiplayer::oppScore;
  // The lead has to be strict: with the opponent out at 300, a player on 300 plays on and is done
  // at 301.
  if (played_ && (out || ahead)) submit();
}

void MatchDriver::submit() {
  if (submitted_) return;
  submitted_ = true;
  // Leaving Playing ends the position reports and the heartbeat; from here update() asks for the
  // result, first after kResultInterval and then at that pace.
  phase_ = Phase::Submitted;
  lastResult_ = Time::time();
  GameCode::running = false;
  // Sent with writeHalf() because reportPlay() would drop the final score if a position report
  // were still on its way.
  writeHalf({{"score", GameCode::score},
             {"life", std::max<int32_t>(GameCode::life, 0)},
             {"updated", Clock::utcMillis()}});
  post(HttpUtil::oneVOneSubmit, OneVOneScoreRequest{matchID_, GameCode::score}.toJson(),
       &MatchDriver::onSubmitAnswer);
  Log::info("Submitted " + std::to_string(GameCode::score) + " to match " + matchID_);
  // The result panel says the opponent still plays until the backend decides.
  Multiplayer::winnerSet = true;
  Multiplayer::pending = true;
  Multiplayer::state = State::Finished;
  if (UI* ui = Multiplayer::ui) {
    ui->UIPanel2->setActive(false);
    ui->multiPairPanel->setActive(true);
  }
  if (GameCode* game = GameCode::game; game && game->gameOverPanel)
    game->gameOverPanel->setActive(false);
}

void MatchDriver::onSubmitAnswer(const FinishedRequest& request) {
  if (!answeredOk(request)) {
    Log::error("Score refused: " + failureText(request, "no answer"));
    toast(failureText(request, "Could not send the score"));
  }
  // A refusal does not end the wait. The phase stays Submitted, so update() keeps asking for the
  // match.
  onQuietAnswer(request);
}

// An answer that may carry the match: take what it says.
void MatchDriver::onQuietAnswer(const FinishedRequest& request) {
  if (phase_ == Phase::Idle || phase_ == Phase::Finished) return;
  if (request.failed()) return;  // logged by the routine; the next step asks again
  applyMatch(parseResponse<OneVOneMatchResponse>(request).data);
}

void MatchDriver::showResult() {
  if (phase_ == Phase::Finished) return;
  phase_ = Phase::Finished;
  // Kept for rematch(), which names this match to the backend after resetMatch() has cleared
  // matchID_.
  lastMatchID_ = matchID_;
  stopWatching();
  Multiplayer::winnerSet = true;
  Multiplayer::pending = false;
  // In a draw winnerID_ holds "draw" and no player's ID, so winner is false; isDraw is what tells
  // it from a loss.
  Multiplayer::winner = winnerID_ == FBHolder::userID;
  Multiplayer::state = State::Finished;
  Multiplayer::oppReady.clear();  // neither is ready for another match yet
  UI::matchTimer = -1;            // a match decided in its countdown does not open the game
  GameCode::running = false;
  if (UI* ui = Multiplayer::ui) {
    ui->isDraw = winnerID_ == "draw";
    ui->UIPanel2->setActive(false);
    ui->multiPairPanel->setActive(true);
  }
  if (GameCode* game = GameCode::game; game && game->gameOverPanel)
    game->gameOverPanel->setActive(false);
  // A rematch needs a new stage, laid out by the host.
  if (host_) GameCode::setMultiplayerSpawns();
  Log::info("Match " + matchID_ + " won by " + winnerID_);
}

// ---- leaving ----

void MatchDriver::leave() {
  const bool beforeStart = phase_ == Phase::Matched || phase_ == Phase::Countdown;
  if (beforeStart && !matchID_.empty()) {
    Log::info("Cancelling match " + matchID_);
    // The body is built before resetMatch() clears matchID_, and the callback uses nothing of the
    // driver, whose match is already gone when the answer comes.
    startRoutine(HttpUtil::Post(HttpUtil::oneVOneCancel, OneVOneMatchRequest{matchID_}.toJson(),
                                [](const FinishedRequest& r) {
                                  if (!answeredOk(r))
                                    Log::error("Cancel refused: " + failureText(r, "no answer"));
                                }));
  }
  stopWatching();
  resetMatch();
  // After leaving, a rematch() would name no earlier match and so pair like a new game.
  lastMatchID_.clear();
}

// The window closes: a match not yet started is cancelled (refunded) before the program goes.
void MatchDriver::onDestroy() {
  closing();
}

// The scene goes with the program without destroying its objects one by one: the destructor
// is the driver's last word then.
MatchDriver::~MatchDriver() {
  closing();
}

void MatchDriver::closing() {
  const bool beforeStart = phase_ == Phase::Matched || phase_ == Phase::Countdown;
  std::shared_ptr<BackendConnection> conn = HttpUtil::connection();
  if (beforeStart && !matchID_.empty() && conn && conn->http && !HttpUtil::baseUrl.empty()) {
    HttpRequest r;
    r.method = "POST";
    r.url = HttpUtil::oneVOneCancel;
    r.body = OneVOneMatchRequest{matchID_}.toJson();
    r.timeoutMs = kLeaveTimeoutMs;
    r.headers = HttpUtil::headersFor("POST", LocalStorageUtil::getAuthKey());
    Log::info("Cancelling match " + matchID_ + " as the game closes");
    // Blocks on purpose: no further frame would deliver a routine's answer. The timeout set above
    // limits the wait.
    const HttpResponse answer = conn->http->sendBlocking(std::move(r));
    if (!answer.completed() || answer.status >= 300)
      Log::error("Cancel on close failed: status " + std::to_string(answer.status));
  }
  stopWatching();
  // onDestroy() and the destructor may both come here; with the phase at Idle the second call
  // sends no second cancel.
  phase_ = Phase::Idle;
}

// Does not touch the listener or the inbox, so where a stream may be running stopWatching() has to
// come first, as in applyMatch() and leave(). The cleared opponent name lets applyMatch() fill in
// the next one.
void MatchDriver::resetMatch() {
  phase_ = Phase::Idle;
  matchID_.clear();
  opponentID_.clear();
  winnerID_.clear();
  host_ = false;
  matchUpShown_ = stageTaken_ = readyWritten_ = readyPosted_ = submitted_ = false;
  resultAsked_ = played_ = false;
  lastWrite_ = lastAlive_ = lastRead_ = lastResult_ = 0;
  Multiplayer::oppName.clear();
  Multiplayer::oppReady.clear();
  Multiplayer::oppScore = 0;
  Multiplayer::oppLife = 3;
}

}  // namespace pobo
