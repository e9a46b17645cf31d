#include "app/HeadlessMatch.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <thread>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/MultiplayerRecords.h"
#include "app/Autoplay.h"
#include "app/GameStart.h"
#include "competitions/MatchDriver.h"
#include "game/GameCode.h"
#include "headless/HeadlessWorld.h"
#include "platform/log/Log.h"
#include "platform/ui/Button.h"
#include "screens/UI.h"

namespace pobo {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Phase = MatchDriver::Phase;

// The headless world at 60 frames a second of the machine's time: the other player and the
// backend live on real clocks. A run that falls behind (a slow machine) does not rush to catch
// up.
class PacedField : public Playfield {
 public:
  explicit PacedField(HeadlessWorld& world) : world_(world), next_(SteadyClock::now()) {}
  Engine& engine() override { return world_.engine(); }
  bool advance() override {
    world_.step(1);
    next_ += std::chrono::microseconds(16667);
    const auto now = SteadyClock::now();
    if (next_ > now)
      std::this_thread::sleep_until(next_);
    else if (now - next_ > std::chrono::milliseconds(250))
      next_ = now;
    return true;
  }
  void touchDown(float x, float y) override { world_.touchDown(x, y); }
  void touchMove(float x, float y) override { world_.touchMove(x, y); }
  void touchUp() override { world_.touchUp(); }
  bool touching() const { return world_.touching(); }

 private:
  HeadlessWorld& world_;
  SteadyClock::time_point next_;
};

void digestStage(MatchSummary& m) {
  uint64_t h = 14695981039346656037ull;
  for (const Spawn& s : Multiplayer::objSpawns) {
    h = digestMix(h, s.ID.data(), s.ID.size() + 1);  // with its end, so kinds do not run on
    h = digestMix(h, &s.X, sizeof s.X);
    const unsigned char life = s.HasLife ? 1 : 0;
    h = digestMix(h, &life, 1);
  }
  m.stageDigest = h;
  m.stageObjects = Multiplayer::objSpawns.size();
}

// One match, from a pairing already asked for to its result (or the player leaving). Null
// with a reason on stderr when it cannot finish.
std::optional<MatchSummary> playMatch(PacedField& field, MatchDriver& driver,
                                      const AppOptions& options) {
  MatchSummary m;
  m.player = FBHolder::userID;
  const auto limit = SteadyClock::now() + std::chrono::duration<double>(options.seconds + 120);
  const uint64_t pilotFrames = static_cast<uint64_t>(options.seconds * 60.0);
  std::optional<Autoplay> pilot;
  uint64_t played = 0;
  bool stageSeen = false;
  bool paired = false;
  for (;;) {
    const Phase phase = driver.phase();
    if (phase != Phase::Idle && phase != Phase::Pairing) paired = true;
    if (phase == Phase::Idle && paired) {
      std::fprintf(stderr, "pobo: the match ended before its result (see the log)\n");
      return std::nullopt;
    }
    if (phase == Phase::Idle && !paired && !Multiplayer::ui->multiPairPanel->activeSelf()) {
      std::fprintf(stderr, "pobo: the pairing was refused (see the log)\n");
      return std::nullopt;
    }
    if (!driver.matchID().empty()) m.matchID = driver.matchID();
    if (!stageSeen && (phase == Phase::Countdown || phase == Phase::Playing)) {
      digestStage(m);
      stageSeen = true;
    }
    if (phase == Phase::Playing || phase == Phase::Submitted)
      m.opponentLivesLow = std::min(m.opponentLivesLow, Multiplayer::oppLife);
    if (phase == Phase::Finished) break;
    if (SteadyClock::now() > limit) {
      std::fprintf(stderr, "pobo: the match had no result in time\n");
      return std::nullopt;
    }
    if (phase == Phase::Playing) {
      if (!pilot) pilot.emplace(field, options.seed);
      if (options.leaveAfter >= 0 && static_cast<double>(played) / 60.0 >= options.leaveAfter) {
        Log::info("Leaving match " + m.matchID);
        m.left = true;
        break;
      }
      // The pilot plays for --seconds, then lets go and the game runs out of lives.
      if (played < pilotFrames)
        pilot->steer();
      else
        field.touchUp();
      field.advance();
      pilot->observe();
      ++played;
    } else {
      // The menus, the card and the result are no place for the pilot's finger.
      field.touchUp();
      field.advance();
    }
  }
  field.touchUp();
  m.role = Multiplayer::connection == Multiplayer::Connection::Host ? "host" : "client";
  m.score = GameCode::score;
  m.opponentScore = Multiplayer::oppScore;
  m.winner = m.left || driver.winnerID().empty() ? "none" : driver.winnerID();
  return m;
}

}  // namespace

std::string matchSummaryLine(const MatchSummary& m) {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, m.stageDigest);
  return "match=" + m.matchID + " player=" + m.player + " role=" + m.role +
         " score=" + std::to_string(m.score) + " opponent=" + std::to_string(m.opponentScore) +
         " opplives=" + std::to_string(m.opponentLivesLow) + " winner=" + m.winner +
         " stage=" + digest + " objects=" + std::to_string(m.stageObjects) +
         (m.left ? " left" : "");
}

int playHeadlessMatch(HeadlessWorld& world, const AppOptions& options) {
  if (FBHolder::userID.empty()) {
    std::fprintf(stderr, "pobo: a 1v1 match needs a signed-in player (sign in at the window)\n");
    return 1;
  }
  std::string error;
  if (!enterOneVOne(world.engine(), options.matchStake, error)) {
    std::fprintf(stderr, "pobo: %s\n", error.c_str());
    return 1;
  }
  MatchDriver* driver = MatchDriver::instance();
  if (!driver) {
    std::fprintf(stderr, "pobo: the scene has no match driver\n");
    return 1;
  }
  PacedField field(world);
  const int matches = options.rematch ? 2 : 1;
  for (int i = 0; i < matches; ++i) {
    if (i > 0) {
      // The result panel's rematch, once it has slid in.
      for (int f = 0; f < 120; ++f) field.advance();
      Multiplayer::ui->rematch->click();
    }
    std::optional<MatchSummary> m = playMatch(field, *driver, options);
    if (!m) return 1;
    std::printf("%s\n", matchSummaryLine(*m).c_str());
    std::fflush(stdout);
    if (m->left) break;
  }
  return 0;
}

}  // namespace pobo
