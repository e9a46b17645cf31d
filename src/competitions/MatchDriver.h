#pragma once
// The one-against-one match driver: pairs this player with another through the backend, keeps
// the match's live record (matches/<gameID>/<matchID>: one half per player) and moves
// Multiplayer's match fields so that the match screens follow.
//
// Steps: pair (the backend debits stake + fee) -> both halves known: the match-up card ->
// the host lays out the stage and publishes it, the client reads it -> both ready: the backend
// is told, the countdown runs -> play: this player's half is written ~10 times a second, the
// backend hears a heartbeat every 3 s -> the last life: the final score goes to the backend,
// whose result (winnerID) is shown. A cancel before the start refunds the entry.
//
// Threads: every method runs on the main thread. The live record is followed by a database
// listener (or, when its stream ends, read every 0.1 s); both deliver on the database's
// threads and only leave the newest value in a locked inbox that update() takes.
// Backend answers arrive on the main thread (HttpUtil routines).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/Component.h"
#include "platform/services/CloudDatabase.h"

namespace pobo {

struct FinishedRequest;
struct OneVOneMatch;

class MatchDriver : public Behaviour<MatchDriver> {
 public:
  // Where this player is in the match.
  enum class Phase {
    Idle,       // no match
    Pairing,    // the pair request is under way
    Matched,    // in a match: waiting for the opponent, its half, the stage or the ready flags
    Countdown,  // both ready and the backend told: the countdown runs
    Playing,    // the 1v1 game runs
    Submitted,  // the final score is in; waiting for the backend's result
    Finished    // the result is shown
  };

  // Seconds of the countdown before the game starts, and the pace of the remote steps.
  static constexpr int32_t kCountdown = 5;
  static constexpr float kWriteInterval = 0.1f;   // own half during play
  static constexpr float kAliveInterval = 3.0f;   // heartbeat to the backend
  static constexpr float kReadInterval = 0.1f;    // live record, once its stream has ended
  static constexpr float kResultInterval = 1.0f;  // the match, while its result is awaited
  static constexpr float kStreamPatience = 3.0f;  // a silent stream's time before reading

  // The scene's driver, or null (also when it is disabled: the screens then run by hand).
  static MatchDriver* instance();

  MatchDriver() = default;
  MatchDriver(const MatchDriver& other) : Behaviour(other) {}  // a copy starts with no match
  MatchDriver& operator=(const MatchDriver&) = delete;
  ~MatchDriver() override;

  void update() override;
  void onDestroy() override;

  // The bet panel's start: pair at Multiplayer::stake.
  void pair();
  // The result panel's rematch: pair again with the same opponent.
  void rematch();
  // The player leaves (cancel, the menu, the window closing): before the start the entry is
  // cancelled and refunded; after it the backend's leave time-out settles the match.
  void leave();

  Phase phase() const { return phase_; }
  const std::string& matchID() const { return matchID_; }
  const std::string& opponentID() const { return opponentID_; }
  const std::string& winnerID() const { return winnerID_; }

  // The pair answer, a later answer that carries the match, and the live record's value,
  // applied (main thread; the tests feed them directly too).
  void onMatchAnswer(const FinishedRequest& request);
  void onQuietAnswer(const FinishedRequest& request);
  void onRecord(const nlohmann::json& record);

 private:
  // What a read completion leaves for the main thread.
  struct Inbox {
    std::mutex mutex;
    std::optional<nlohmann::json> value;  // the newest value not yet taken
    bool streamed = false;                // the stream has delivered a value
    bool polling = false;                 // the stream has ended: the record is read instead
    bool reading = false;                 // such a read is under way
    bool writing = false;                 // a report of play is under way
  };

  void resetMatch();
  void closing();
  void requestPair(const std::string& rematchOf);
  void post(const std::string& url, std::string body,
            void (MatchDriver::*answer)(const FinishedRequest&));
  void getMatch();
  void applyMatch(const OneVOneMatch& match);
  void pairRefused(const std::string& message);
  DatabaseReference record() const;
  DatabaseReference ownHalf() const;
  void watch();
  void stopWatching();
  void pollRecord();
  void writeHalf(const nlohmann::json& values);
  void reportPlay(const nlohmann::json& values);
  void announce();
  void stepMatched();
  void stepPlaying();
  void submit();
  void showResult();
  void onReadyAnswer(const FinishedRequest& request);
  void onSubmitAnswer(const FinishedRequest& request);

  Phase phase_ = Phase::Idle;
  std::string matchID_, gameID_, opponentID_, winnerID_, lastMatchID_;
  bool host_ = false;
  bool matchUpShown_ = false;
  bool stageTaken_ = false;  // the client has read the host's stage
  bool readyWritten_ = false;
  bool readyPosted_ = false;
  bool submitted_ = false;
  bool resultAsked_ = false;  // a result request is under way
  bool played_ = false;       // the game screen has run with lives
  float lastWrite_ = 0, lastAlive_ = 0, lastRead_ = 0, lastResult_ = 0, watchedAt_ = 0;
  std::shared_ptr<Inbox> inbox_;
  std::shared_ptr<DatabaseListener> listener_;
};

}  // namespace pobo
