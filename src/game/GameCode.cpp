/*
 * Drives the arcade game from scene start to game over. start() loads the saved settings and works
 * out the base speeds, and update() then runs tick() about once a second to age the countdowns,
 * score the time alive, raise the difficulty and fill gaps in the platform chain. gameOver()
 * closes the play, saves the totals and hands the score on, while the restart functions,
 * resetElements() and beginPlay() open the next one. Much of the state is static and shared with
 * UI, Multiplayer and the physics classes, so a change here shows there at once. configure() has
 * to run before start(), which uses the panel, button and music pointers without testing them.
 */
#include "game/GameCode.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "competitions/HttpUtil.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/PlatformPhysics.h"
#include "game/PlayerPhysics.h"
#include "game/StageLayers.h"
#include "platform/Engine.h"
#include "platform/audio/AudioSource.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/random/Random.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {

namespace {

// Null comes back only for an optional reference that the scene leaves out. An object that is
// named but lacks the component throws even when the reference is optional, so a wiring mistake
// shows up at load time.
template <class T>
T* element(const ComponentConfig& cfg, const std::string& key, bool required) {
  // The two lookups differ for a missing key: only the optional one is expected to give null here.
  GameObject* obj = required ? cfg.ref(key) : cfg.optionalRef(key);
  if (!obj) return nullptr;
  T* c = obj->getComponent<T>();
  if (!c)
    throw SceneError("reference '" + key + "' names '" + obj->name + "', which lacks the element");
  return c;
}

// For text that is all whitespace, b ends at end() and e at begin(), so the b < e test yields an
// empty string instead of an inverted range. The lambda takes unsigned char because std::isspace
// is undefined for negative values.
std::string trim(const std::string& s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  auto b = std::find_if(s.begin(), s.end(), notSpace);
  auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
  return b < e ? std::string(b, e) : std::string();
}

// Entries that no longer refer to an object are skipped. The list ends up empty either way, so a
// second call does nothing.
void destroyAll(Scene& scene, std::vector<ObjRef>& items) {
  for (auto& item : items)
    if (item) scene.destroy(item.get());
  items.clear();
}

// Uniform x across the stage's spawn band [W/8.5, W/1.18].
float spawnX() {
  // At a width of 720 the band runs from about 84.7 to 610.2.
  const double w = Screen::width();
  return Random::rangeFloat(static_cast<float>(w / 8.5), static_cast<float>(w / 1.18));
}

// Listed stage objects carry x in a frame this wide.
constexpr float kReferenceWidth = 720;

// One entry of the shared stage's text: the record's members with the entry number added to
// the kind and position keys, without braces.
std::string spawnEntryText(const Spawn& s, int n) {
  // Floats as floats, so a position reads back as the value that was listed.
  using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                    std::int64_t, std::uint64_t, float>;
  // ordered_map keeps the members in the order they are added, so each entry's text has the same
  // layout.
  Json j;
  j["ID"] = s.ID;
  j["X"] = s.X;
  j["HasLife"] = s.HasLife;
  std::string text = j.dump();
  const std::string number = std::to_string(n);
  // The quotes belong to the search text, so only whole keys match. Entry 3 turns "ID" into "ID3"
  // and "X" into "X3", while HasLife keeps its plain name. The search resumes after each
  // replacement.
  for (const char* key : {"\"ID\"", "\"X\"", "\"Y\""}) {
    const std::string from = key;
    const std::string to = from.substr(0, from.size() - 1) + number + "\"";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  // The braces go so that setMultiplayerSpawns() can join many entries inside one pair of its own.
  std::erase(text, '{');
  std::erase(text, '}');
  return text;
}

}  // namespace

// The longest results look like -1.234567e-38, so 32 bytes leave ample room.
std::string formatFloat(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

// Members read with cfg.ref() or a true flag are used later without null checks. Those read as
// optional may be null, and each use has to test them.
void GameCode::configure(const ComponentConfig& cfg) {
  platform = cfg.ref("platform");
  spikes = cfg.ref("spikes");
  breakPlatform = cfg.ref("breakPlatform");
  health = cfg.ref("health");
  blades = cfg.ref("blades");
  gemObject = cfg.ref("gemObject");
  cashObject = cfg.ref("cashObject");
  gameOverPanel = cfg.ref("gameOverPanel");
  restartButt = cfg.ref("restartButt");
  restart = element<Button>(cfg, "restart", true);
  scoreText = element<Text>(cfg, "scoreText", true);
  highscoreText = element<Text>(cfg, "highscoreText", true);
  RewardPanel = cfg.ref("RewardPanel");
  ticks.clear();
  // Missing ticks are stored as null rather than left out, so the list has eight entries and index
  // i stands for tick i + 1.
  for (int i = 1; i <= 8; ++i) ticks.push_back(cfg.optionalRef("tick" + std::to_string(i)));
  day1Text = element<Text>(cfg, "day1Text", false);
  day1Amount = element<Text>(cfg, "day1Amount", false);
  audio = element<AudioSource>(cfg, "audio", true);
  audio2 = element<AudioSource>(cfg, "audio2", true);
  music = element<AudioSource>(cfg, "music", true);
  bounceClip = cfg.text("bounceClip", "bounce");
  breakClip = cfg.text("breakClip", "break");
  dieClip = cfg.text("dieClip", "die");
  lifeClip = cfg.text("lifeClip", "life");
  cashClip = cfg.text("cashClip", "cash");
  cachingClip = cfg.text("cachingClip", "caching");
  gemClip = cfg.text("gemClip", "gem");
  reviveClip = cfg.text("reviveClip", "revive");
  buttonClip = cfg.text("buttonClip", "button");
  spinClip = cfg.text("spinClip", "spin");
  spinEndClip = cfg.text("spinEndClip", "spin_end");
  m1 = cfg.text("m1", "m1");
  m2 = cfg.text("m2", "m2");
  m3 = cfg.text("m3", "m3");
  m4 = cfg.text("m4", "m4");
  soundIco = element<Image>(cfg, "soundIco", false);
  musicIco = element<Image>(cfg, "musicIco", false);
}

void GameCode::awake() {
  if (Engine* e = scene().engine()) StageLayers::configure(e->physics());
}

void GameCode::start() {
  const int W = Screen::width();
  const int H = Screen::height();
  game = this;
  // The base speeds scale with screen height and are kept apart from the live ones, so that
  // resetElements() can undo the speed-ups. At a height of 1280 the platform speed is about 300.5
  // and the scroll speed exactly 5.
  defPlatformSpeed = static_cast<float>(H) / 4.26f;
  PlatformPhysics::speed = defPlatformSpeed;
  defScrollSpeed = static_cast<float>(H) * 0.00390625f;
  UI::scrollSpeed = defScrollSpeed;
  difficulty = 0;
  bladeInterval = Random::range(25, 39);
  // Blades start at the fourth multiple of their interval. With an interval of 30, the first comes
  // at score 120 and the next at 150.
  bladeStart = bladeInterval * 4;
  const float panelScale = static_cast<float>(W) / 720.0f;
  RewardPanel->transform().setLocalScale({panelScale, panelScale, 0});
  characters.push_back("pobo");
  equippedChar = Prefs::getString("Equipped");
  // A missing or blank saved choice falls back to the one character the list is given here.
  if (trim(equippedChar).empty()) equippedChar = "pobo";
  restart->addListener([this] { restartListener(); });
  Log::info("Game Start");
  gamesPlayed = Prefs::getInt("gamesPlayed");
  if (Prefs::getInt("rated") == 1) hasRated = true;
  Log::info("Games Played Local: " + std::to_string(gamesPlayed));
  highScore = Prefs::getInt(highscoreString);

  // These settings store 1 for off, as shuffleSound() and shuffleMusic() write them. Any other
  // value leaves the default of on.
  if (Prefs::getInt("sound") == 1) isSound = false;
  if (Prefs::getInt("music") == 1) isMusic = false;
  music->setVolume(0.5f);
  const std::string* tracks[] = {&m1, &m2, &m3, &m4};
  music->clip = *tracks[Random::range(0, 3)];
  if (isMusic) music->play();
}

// lastUpdate takes the current time rather than moving on by exactly one second, so a long frame
// gives one tick and no burst of catch-up ticks. After a tick at 4.3, the next comes at 5.3 or
// later.
void GameCode::update() {
  const float now = Time::playTime();
  if (now - lastUpdate < 1.0f) return;
  lastUpdate = now;
  tick();
}

// The countdowns at the top run even while the game is stopped; the revive offer and the match
// start depend on that. Scoring, difficulty and spawning come after the running test.
void GameCode::tick() {
  UI::matchTimer -= 1;
  PlayerPhysics::invincible -= 1;
  UI* ui = Multiplayer::ui;
  if (ui) {
    ui->setLeaderBoardData();
    if (Multiplayer::transactionReady) ui->setHistoryData();
    ui->setInvitesData();
  }
  // The game stays on while either side has lives left, so a player who is out can still have a
  // moving stage.
  if (life <= 0 && Multiplayer::oppLife <= 0) running = false;

  // The counter falls on each tick but ends the game only on the exact value 0. An offer opened at
  // 5 therefore expires on the fifth tick, and a closed offer, set to -1, just sinks further below
  // zero.
  reviveCounter -= 1;
  if (ui && ui->counterText) ui->counterText->text = std::to_string(reviveCounter);
  if (reviveCounter == 0) gameOver();

  // Testing for exactly 0 makes the match start once, although the timer keeps falling afterwards.
  if (UI::matchTimer == 0) {
    Log::info("Start Multiplayer");
    if (ui) ui->startMultiPlayer();
  }
  if (Multiplayer::state == Multiplayer::State::Finished && ui) ui->showWinner();

  if (!running) return;
  if (life > 0) score += 1;

  // Each step adds 5 percent to both speeds, keeping them in proportion. The limit allows twelve
  // steps, from difficulty 0 to 12, which ends at about 1.8 times the base speed.
  if (score % 20 == 0 && difficulty <= 11) {
    PlatformPhysics::speed *= 1.05f;
    UI::scrollSpeed *= 1.05f;
    difficulty += 1;
    Log::info("Difficulty:" + std::to_string(difficulty) +
              " UI Speed:" + formatFloat(UI::scrollSpeed) +
              " Platform Speed:" + formatFloat(PlatformPhysics::speed));
  }

  // The first test keeps the modulo from dividing by zero before start() has drawn an interval.
  if (bladeInterval > 0 && score % bladeInterval == 0 && score >= bladeStart)
    scene().instantiate(*blades, {0, 0, 0}, stagePanel());

  const int H = Screen::height();
  // New platforms appear at y 0, so the newest one must have reached a third of the height before
  // the tick adds another. That is twice the gap spawnPlatforms() asks for, so the tick steps in
  // only when the chain has fallen behind. With no newest platform it spawns straight away.
  if (PlatformPhysics::lastPlatform &&
      PlatformPhysics::lastPlatform->transform().position().y < static_cast<float>(H / 3))
    return;
  createStageObject(*platform, spawnX(), 0);
  Log::info("Calling Super Backup");
}

void GameCode::gameOver() {
  UI* ui = Multiplayer::ui;
  if (ui && ui->extraLifePanel) ui->extraLifePanel->setActive(false);
  gameOverPanel->setActive(true);
  running = false;
  restartButt->setActive(false);
  if (Engine* engine = scene().engine()) {
    // The record, the count and the digest change together, and only when the engine hands back a
    // finished play. Otherwise the previous game's record stays in place.
    if (auto played = engine->endPlay()) {
      played->autopilot = played->autopilot || autopilot;
      lastReplay = std::move(played);
      ++playsEnded;
      lastStageDigest = stageDigest();
    }
  }

  // A single game's score may be shared; a tournament game shows its standing instead.
  if (ui && ui->shareButton)
    ui->shareButton->setActive(Multiplayer::type == Multiplayer::GameType::Single);
  if (ui && ui->royalResultText) {
    ui->royalResultText->text.clear();
    ui->royalResultText->gameObject().setActive(Multiplayer::type == Multiplayer::GameType::Royal);
  }

  switch (Multiplayer::type) {
    case Multiplayer::GameType::Royal: {
      Log::info("Total Tourn: " + std::to_string(RoyalRumbleScript::tournaments.size()));
      Log::info("Royal Rumble ID: " + RoyalRumbleScript::selectedTournament.id);
      Log::info(" User ID " + FBHolder::userID);
      // One submission a game, whatever ends it.
      if (!scorePosted_) {
        // The flag goes up before the request is sent, so another gameOver() in the same game
        // cannot post again even while the first answer is pending. prepareNewGame() lowers it.
        scorePosted_ = true;
        PostScore(score, RoyalRumbleScript::selectedTournament.id, FBHolder::userID);
      }
      running = false;
      break;
    }
    case Multiplayer::GameType::Single:
      // The button was hidden above for all game types; only a single game brings it back.
      restartButt->setActive(true);
      break;
    default:
      break;
  }

  if (ui && ui->gameOverText) ui->gameOverText->text = Strings::gameOverText;
  scoreText->text = std::to_string(score);

  // The game's pickups go to the backend as one claim (the score counts its seconds alive).
  EconomyClient::gameEnded(score);

  gamesPlayed += 1;
  Prefs::setInt("gamesPlayed", gamesPlayed);
  Log::info("Games Played Updated: " + std::to_string(gamesPlayed));

  // An equal score is not a new record, so nothing is written for a tie. This has to come before
  // uploadScores(), which compares highScore with the board's threshold.
  if (score > highScore) {
    highScore = score;
    Prefs::setInt(highscoreString, highScore);
  }
  highscoreText->text = std::to_string(highScore);

  if (!FBHolder::userName.empty()) startRoutine(uploadScores());
  // Every 20th game, counted the same for everyone: the profile's total plus the games not
  // yet written to it (all of them for a player who is not signed in). Never the first.
  const int64_t total = int64_t{FBHolder::gamesPlayed} + gamesPlayed;
  // With 37 games on the profile and 3 counted locally, the total is 40 and the panel opens. The
  // sum is made in 64 bits so that it cannot overflow.
  if (total > 0 && total % 20 == 0 && !hasRated && ui) ui->openRatePanel();
}

void GameCode::restartListener() {
  playSound(Sound::Button);
  Log::info("Restart Game");
  checkIfOnline();
  adInterval += 1;
  Log::info("(Test) Ad Interval:" + std::to_string(adInterval));
  // Above 1200 the threshold drops from its starting value of 2 to 1, and nothing here raises it
  // again if the balance falls.
  if (FBHolder::myCash > 1200) adCount = 1;
  // When an ad is due, the restart itself is put off: isRestart tells restart1() to carry out the
  // same steps that follow below.
  if (adInterval >= adCount && adLoaded) {
    isRestart = true;
    showInterstitialAd();
    return;
  }
  running = true;
  resetElements();
  hideBannerAd();
  if (PlayerPhysics* p = playerBody()) p->respawn();
  beginPlay(PlayKind::Restart);
}

// Carries on with whatever the interstitial interrupted. isRestart is tested first and wins over
// isSingle; with neither set, the player's body is only respawned.
void GameCode::restart1() {
  if (isRestart) {
    running = true;
    resetElements();
    hideBannerAd();
    if (PlayerPhysics* p = playerBody()) p->respawn();
    beginPlay(PlayKind::Restart);
  } else if (isSingle) {
    if (UI* ui = Multiplayer::ui) ui->proceedStartSingle();
    isSingle = false;
  } else {
    if (PlayerPhysics* p = playerBody()) p->respawn();
  }
}

// Starts a single game, with an interstitial first when one is both due and loaded. It reads
// adInterval but does not raise it; restartListener() does the counting.
void GameCode::checkInterstital() {
  if (adInterval < adCount || !adLoaded) {
    if (UI* ui = Multiplayer::ui) ui->proceedStartSingle();
    return;
  }
  running = false;
  // restart1() looks at isRestart first and leaves it set, so a true value from an earlier restart
  // would replay that path instead of starting the single game.
  isRestart = false;
  isSingle = true;
  showInterstitialAd();
}

// Clears what belongs to one game and leaves running to the caller. The speeds go back to the
// values saved in start(), and life is set before updateLife() so that the display shows 3.
void GameCode::resetElements() {
  life = 3;
  score = 0;
  difficulty = 0;
  PlatformPhysics::speed = defPlatformSpeed;
  UI::scrollSpeed = defScrollSpeed;
  destroyAll(scene(), gameItems);
  Multiplayer::restarting = false;
  Multiplayer::winnerSet = false;
  Multiplayer::spawnIndex = 1;
  Multiplayer::pending = false;
  UI* ui = Multiplayer::ui;
  if (ui) ui->isDraw = false;
  gameOverPanel->setActive(false);
  if (ui) ui->updateLife();
  // The score on screen follows the game only while it runs: show the new game's 0 now.
  if (ui && ui->scoreText) ui->scoreText->text = "0";
  if (ui && ui->scoreText2) ui->scoreText2->text = "0";
}

void GameCode::checkIfOnline() {
  // A player without a name who has an ad loaded is marked offline without any connection check.
  if (trim(FBHolder::userName).empty() && adLoaded) {
    isOnline = false;
    return;
  }
  startRoutine(checkOnline());
}

// The result is left in isOnline, so the caller does not get it as a return value and must read
// the flag later.
Routine GameCode::checkOnline() {
  isOnline = FBHolder::CheckForInternetConnection();
  co_await nextFrame();
}

Routine GameCode::updateDatabase() {
  if (FBHolder::CheckForInternetConnection() && fb) fb->updateDatabase();
  co_await nextFrame();
}

Routine GameCode::updateChars() {
  if (FBHolder::CheckForInternetConnection() && fb) fb->updateChars();
  co_await nextFrame();
}

void GameCode::resetLeaderboard() {
  destroyAll(scene(), leaderboardItems);
}

void GameCode::resetHistory() {
  destroyAll(scene(), historyItems);
  Log::info("Clearing History");
}

void GameCode::resetInviteList() {
  destroyAll(scene(), inviteItems);
}

void GameCode::resetTournmentData() {
  destroyAll(scene(), tournamentItems);
}

// ---- stage ----

GameObject* GameCode::stagePanel() const {
  return scene().findWithTag("Panel");
}

// A body already marked for destruction may still be listed, so it is passed over in favour of its
// replacement. Callers have to handle null.
PlayerPhysics* GameCode::playerBody() const {
  for (PlayerPhysics* p : scene().findComponents<PlayerPhysics>())
    if (!p->gameObject().destroyPending()) return p;
  return nullptr;
}

GameObject* GameCode::createStageObject(const GameObject& templ, float x, float y) {
  return scene().instantiate(templ, {x, y, 0}, stagePanel());
}

// Draws a kind, then perhaps a pickup to go with it. A draw of 2 gives a breaking platform and a
// draw of 1 gives spikes, but only from the second call after the last spikes draw; other results
// give a plain platform. This keeps two spikes from following each other directly.
void GameCode::spawnPlatforms() {
  const int H = Screen::height();
  const int r = Random::range(0, 4);
  spikeInterval += 1;
  GameObject* kind = platform;
  if (r == 2) {
    kind = breakPlatform;
  } else if (r == 1 && spikeInterval >= 2) {
    kind = spikes;
    spikeInterval = 0;
  }
  // The kind and x are drawn before the gap test, so a refused call uses up random numbers too.
  // Moving the draws below the test would shift each later draw and change what a given seed
  // deals.
  const float x = spawnX();
  // With the newest platform gone (a broken one), the chain goes on from this spawn.
  if (PlatformPhysics::lastPlatform &&
      PlatformPhysics::lastPlatform->transform().position().y < static_cast<float>(H / 6)) {
    Log::info("Overdo");
    return;
  }
  createStageObject(*kind, x, 0);
  // Spikes carry no pickup, and they do not advance healthInterval.
  if (kind == spikes) return;

  const int e = Random::range(0, 29);
  healthInterval += 1;
  const int f = playCashBand;
  // Cash is tested first. With a band of 25, draws of 26 and up give cash, and while playOnline is
  // false they give nothing, since the later branches need 3 or less. The pickup shares the
  // platform's x and sits higher by its own scale.
  if (e > f && playOnline) {
    Log::info("Spawn Cash");
    createStageObject(*cashObject, x, cashObject->transform().localScale().y);
  } else if (e == 1 && healthInterval > 30) {
    // Health needs more than 30 spawns since the last one, a draw of 1, and this second draw. If
    // the second draw fails, the counter stays as it is, so the next draw of 1 tries again. That
    // spawn gets no gem either.
    if (Random::range(0, 3) == 1) {
      Log::info("Spawn Health");
      createStageObject(*health, x, health->transform().localScale().y);
      healthInterval = 0;
    } else {
      Log::info("Don't Spawn Health");
    }
  } else if (e <= 3 && playOnline) {
    Log::info("Spawn Gem");
    createStageObject(*gemObject, x, gemObject->transform().localScale().y);
  }
}

void GameCode::spawnMultiplayerPlatforms(int item) {
  auto& list = Multiplayer::objSpawns;
  if (list.empty()) {
    // Nothing arrived to share: the game goes on with plain platforms rather than stopping.
    Log::info("No shared stage, spawning a platform");
    createStageObject(*platform, spawnX(), 0);
    return;
  }
  // An index past the end, or a negative one, goes back to the first entry. The negative test
  // comes first because the cast to size_t would turn such a value into a huge one.
  if (Multiplayer::spawnIndex < 0 || static_cast<size_t>(Multiplayer::spawnIndex) >= list.size())
    Multiplayer::spawnIndex = 0;
  const Spawn& s = list[static_cast<size_t>(Multiplayer::spawnIndex)];
  GameObject* kind = platform;
  // Item 1 forces a plain platform but still uses the entry's x and moves the index on. An unknown
  // ID also gives a plain platform.
  if (item != 1) {
    if (s.ID == "breakPlatform")
      kind = breakPlatform;
    else if (s.ID == "spikes")
      kind = spikes;
  }
  // Scales from the reference width to this screen: a listed 360 becomes 540 on a screen 1080
  // wide.
  const float x = s.X / kReferenceWidth * static_cast<float>(Screen::width());
  createStageObject(*kind, x, 0);
  Multiplayer::spawnIndex += 1;
}

void GameCode::setMultiplayerSpawns() {
  Log::info("Creating spawns");
  Multiplayer::objSpawns.clear();
  std::string text = "{";
  const int amount = Multiplayer::spawnAmount;
  for (int i = 1; i <= amount; ++i) {
    const int r = Random::range(0, 4);
    spikeInterval += 1;
    std::string kind = "platform";
    if (r == 2) {
      kind = "breakPlatform";
    } else if (r == 1 && spikeInterval > 1) {
      // The counter is the one spawnPlatforms() uses, so building a list also affects when single
      // play may next deal spikes.
      kind = "spikes";
      spikeInterval = 0;
    }
    // Positions are drawn for the 720-wide frame, not this screen, so that each device can scale
    // the same list to its own width.
    const float x = Random::rangeFloat(kReferenceWidth / 8.5f, kReferenceWidth / 1.18f);
    Multiplayer::objSpawns.emplace_back(kind, x, false);
    // Numbering starts at 1, where readMultiplayerSpawns() begins to look. An amount of 0 gives
    // the text {} and an empty list.
    text += spawnEntryText(Multiplayer::objSpawns.back(), i);
    if (i != amount) text += ",";
  }
  text += "}";
  Multiplayer::spawns = std::move(text);
  Log::info("Created " + std::to_string(Multiplayer::objSpawns.size()) + " spawns");
}

std::vector<Spawn> GameCode::readMultiplayerSpawns(const std::string& text) {
  std::vector<Spawn> out;
  // With exceptions turned off, malformed text gives a discarded value, which is not an object, so
  // it returns an empty list like any other wrong input.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return out;
  // Reading stops at the first number whose ID or X is missing or of the wrong type. Text with
  // ID1, X1 and ID2 but no X2 gives one entry, even if a complete third pair follows.
  for (size_t n = 1;; ++n) {
    const std::string number = std::to_string(n);
    auto id = j.find("ID" + number);
    auto x = j.find("X" + number);
    if (id == j.end() || x == j.end() || !id->is_string() || !x->is_number()) break;
    out.emplace_back(id->get<std::string>(), x->get<float>(), false);
  }
  return out;
}

// ---- player ----

void GameCode::extraLife() {
  static const char* const captions[] = {"one last try?", "second chance?", "the gods favor you"};
  static const char* const declines[] = {"no thanks", "nope", "not today"};
  // One index picks both texts, so a caption and its decline label stay paired and the two arrays
  // must keep the same length.
  const int i = Random::range(0, 2);
  // Stopping the run freezes score and spawning, while tick() still counts the offer down. Both
  // values are set before the UI test, so the offer expires even without a UI.
  running = false;
  reviveCounter = 5;
  UI* ui = Multiplayer::ui;
  if (!ui) return;
  if (ui->counterText) ui->counterText->text = "5";
  if (ui->extraLifePanel) ui->extraLifePanel->setActive(true);
  if (ui->extraText) ui->extraText->text = captions[i];
  if (ui->noText) ui->noText->text = declines[i];
}

void GameCode::revive() {
  PlayerPhysics* body = playerBody();
  // A revive pays for a game whose last life is gone; one that arrives while the player is
  // still playing (a repeated reward, say) must neither take lives away nor move the body.
  if (running && life > 0 && body && !body->isDying && !body->isGameOver) {
    Log::info("Revive ignored: the player is still in play");
    return;
  }
  // A negative counter closes the offer; left above zero, it would reach 0 a few ticks later and
  // end the revived game.
  reviveCounter = -1;
  running = true;
  tally.revives += 1;
  // During a replay the event is already in the record being played, so it is not recorded again.
  if (Engine* engine = scene().engine(); engine && !replaying)
    engine->recordEvent({ReplayEvent::Type::Revive, 1});
  UI* ui = Multiplayer::ui;
  if (ui && ui->extraLifePanel) ui->extraLifePanel->setActive(false);
  // The offer may have run out while the video played: the game goes on all the same.
  gameOverPanel->setActive(false);
  // Exactly one life, whatever the count fell to.
  life = 1;
  if (ui) ui->updateLife();
  if (body)
    body->respawn();
  else
    Log::error("Revive found no player body");
  if (ui) ui->showMessage("Extra Life Received!");
}

void GameCode::prepareNewGame() {
  scorePosted_ = false;
  // Any type other than Royal or OnevOne begins as a single game.
  beginPlay(Multiplayer::type == Multiplayer::GameType::Royal     ? PlayKind::Tournament
            : Multiplayer::type == Multiplayer::GameType::OnevOne ? PlayKind::OneVOne
                                                                  : PlayKind::Single);
  if (PlayerPhysics* body = playerBody()) {
    body->dress(equippedChar);
    body->freshStart();
  }
}

void GameCode::declineRevive() {
  // At 0 or below there is no open offer, so a second press, or one after the countdown ran out,
  // cannot call gameOver() again.
  if (reviveCounter <= 0) return;
  reviveCounter = -1;
  gameOver();
}

// ---- sound ----

void GameCode::playSound(Sound sound) {
  // Volumes and looping are set afresh on each call because Gem lowers the first channel's volume
  // and Spin makes the second one loop. Without this, those settings would carry over to the next
  // sound.
  audio->setVolume(1.0f);
  audio2->setVolume(1.0f);
  audio2->loop = false;
  // Break, Revive, Spin and SpinEnd use the second channel, so a bounce or a button click does not
  // replace their clip.
  AudioSource* channel = audio;
  const std::string* clip = &buttonClip;
  switch (sound) {
    case Sound::Bounce:
      clip = &bounceClip;
      break;
    case Sound::Break:
      channel = audio2;
      clip = &breakClip;
      break;
    case Sound::Die:
      clip = &dieClip;
      break;
    case Sound::Life:
      clip = &lifeClip;
      break;
    case Sound::Cash:
      clip = &cashClip;
      break;
    case Sound::Caching:
      clip = &cachingClip;
      break;
    case Sound::Gem:
      clip = &gemClip;
      audio->setVolume(0.8f);
      break;
    case Sound::Revive:
      channel = audio2;
      clip = &reviveClip;
      break;
    case Sound::Button:
      clip = &buttonClip;
      break;
    case Sound::Spin:
      channel = audio2;
      clip = &spinClip;
      audio2->loop = true;
      break;
    case Sound::SpinEnd:
      channel = audio2;
      clip = &spinEndClip;
      break;
  }
  channel->clip = *clip;
  // A silenced effect still takes over its channel, so a looping spin does not go on.
  if (isSound)
    channel->play();
  else
    channel->stop();
}

void GameCode::shuffleSound() {
  const bool s = isSound;
  // The flag flips before the click is played, so switching sound on is heard and switching it off
  // stops the channel instead. s still holds the old state, which is why true is saved as 1,
  // meaning off.
  isSound = !s;
  if (soundIco) soundIco->sprite = s ? "off" : "on";
  playSound(Sound::Button);
  Prefs::setInt("sound", s ? 1 : 0);
}

void GameCode::shuffleMusic() {
  // The click follows the sound setting, not the music setting.
  playSound(Sound::Button);
  const bool s = isMusic;
  isMusic = !s;
  if (s) {
    music->pause();
    if (musicIco) musicIco->sprite = "off";
    Prefs::setInt("music", 1);
  } else {
    // Resume where the switch paused it; a track that never played starts.
    music->unPause();
    if (!music->isPlaying()) music->play();
    if (musicIco) musicIco->sprite = "on";
    Prefs::setInt("music", 0);
  }
}

void GameCode::setSoundIcons() {
  if (soundIco) soundIco->sprite = isSound ? "on" : "off";
  if (musicIco) musicIco->sprite = isMusic ? "on" : "off";
}

// ---- other features ----

Routine GameCode::uploadScores() {
  // The threshold is saved before the connection check, so it is kept even when the player is
  // offline.
  Prefs::setInt("minHighScore", Multiplayer::minHighScore);
  if (FBHolder::CheckForInternetConnection()) {
    if (fb) fb->updateDatabase();
    // Scores from 3500 and gem counts above 34999 are not believable and never offered.
    if (mp && Multiplayer::minHighScore < highScore && highScore < 3500)
      mp->startRoutine(mp->uploadHighScore());
    // The comparison with the threshold is strict, as it is for scores: with a minimum of 50 gems,
    // 50 is not offered and 51 is. Exactly 34999 still passes the upper limit.
    if (mp && Multiplayer::minGems < FBHolder::todaysGems && FBHolder::todaysGems <= 34999)
      mp->startRoutine(mp->uploadTodaysGems());
  }
  co_await nextFrame();
}

void GameCode::PostScore(int finalScore, const std::string& matchID, const std::string& playerID) {
  MatchPlayedRequest request;
  request.matchID = matchID;
  request.userID = playerID;
  request.scores = {finalScore};
  request.matchType = "RoyalRumble";
  // The callback holds a bare this, so it relies on the controller still existing when the answer
  // arrives.
  startRoutine(
      HttpUtil::Post(HttpUtil::submitRoyalRumbleScore, request.toJson(),
                     [this](const FinishedRequest& r) { RoyalRumbleScoreSubmitedCallback(r); }));
}

// A refused submission is not sent again: the backend takes one score a player.
void GameCode::RoyalRumbleScoreSubmitedCallback(const FinishedRequest& request) {
  // Success and failure differ only in the log line; afterSubmission() runs for both as long as a
  // browser instance exists.
  const auto answer = parseResponse<MatchEntryResponse>(request);
  Log::info((answer.ok() ? "this is the successful message: " : "this is the error message: ") +
            answer.message);
  // The game over shows where the player stands now.
  if (RoyalRumbleScript* browser = RoyalRumbleScript::instance()) browser->afterSubmission();
}

// Restores the static members to their initial values in the header, such as life 3, adCount 2 and
// a cash band of 25, so a change to one of those has to be made here as well. Instance members
// such as isSound and scorePosted_ are not touched. The object lists are only emptied, not
// destroyed as in resetElements(), and game stays null until the next start().
void GameCode::resetClassState() {
  tally = {};
  playOnline = playAdReady = replaying = autopilot = false;
  playCashBand = 25;
  nextSeed = 0;
  nextSession.clear();
  lastReplay.reset();
  lastStageDigest.clear();
  playsBegun = playsEnded = 0;
  score = highScore = gems = gamesPlayed = bonus = 0;
  rewardAmount = rewardType = dailyRewardAmount = dailyRewardType = 0;
  fb = nullptr;
  life = 3;
  spikeInterval = healthInterval = adInterval = 0;
  adCount = 2;
  selectedPrice = 0;
  running = adLoaded = bannerShowing = bannerLoaded = isRestart = isSingle = hasRated = false;
  difficulty = bladeInterval = bladeStart = reviveCounter = 0;
  defScrollSpeed = defPlatformSpeed = 0;
  mp = nullptr;
  game = nullptr;
  tournamentItems.clear();
  historyItems.clear();
  inviteItems.clear();
  gameItems.clear();
  characters.clear();
  rewardMode = RewardMode::Gems;
  selectedChar.clear();
  equippedChar.clear();
  cashDetails.clear();
  awardClaim = {};
  videoTicket.clear();
}

}  // namespace pobo
