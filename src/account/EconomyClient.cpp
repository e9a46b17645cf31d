/*
 * Queues money and item claims in the preferences store and sends them to the backend one at a
 * time. ask() appends a claim to the stored list, pump() posts the first one that belongs to the
 * signed-in player, and settle() removes it once the backend has decided, applies the book in the
 * answer and runs the caller's callback. Pickups of a running game gather in a separate stored
 * entry, which becomes an ordinary claim when the game ends or a later run finds it. Callbacks and
 * retry timing live only in memory, so after a restart a kept claim is still sent but no callback
 * runs for it.
 */
#include "account/EconomyClient.h"

#include <algorithm>
#include <map>

#include "account/FBHolder.h"
#include "competitions/HttpUtil.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/random/RequestId.h"
#include "platform/scene/Component.h"
#include "platform/time/Time.h"
#include "wire/BackendPaths.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

// Callbacks of this run by request id.
struct Waiter {
  EconomyClient::Answered done;
  // Set at the first attempt without an answer, so that the retries after it do not call done each
  // time.
  bool toldUnanswered = false;
};
std::map<std::string, Waiter>& callbacks() {
  static std::map<std::string, Waiter> m;
  return m;
}
// True from the post until its answer. pump() sends nothing meanwhile, so two frames cannot post
// the same claim.
bool inFlight = false;
bool gameOpen = false;    // this run's game holds the kept game entry
double nextTry = 0;       // engine time of the next attempt after a failure
double backoff = 0.5;     // seconds, doubling to 30
uint64_t generation = 0;  // a reset drops answers of requests sent before it

// Who a kept claim is for: the signed-in player.
std::string signedInUid() {
  // The name decides, not the id: FBLogout clears userName but leaves userID in place.
  return FBHolder::userName.empty() ? std::string() : FBHolder::userID;
}

// Statuses after which a claim stays: the backend did not decide it.
bool undecided(int status) {
  // These can pass with time or a new sign-in, so the claim is retried. Any other status, 400 for
  // example, is final and settle() removes the claim.
  return status == 0 || status == 401 || status == 403 || status == 408 || status == 429 ||
         status >= 500;
}

}  // namespace

std::vector<EconomyClaim> EconomyClient::waiting() {
  std::vector<EconomyClaim> out;
  // With exceptions off, empty or broken text parses to a discarded value, which is not an array
  // and gives an empty list.
  const Json kept = Json::parse(Prefs::getString(kPrefsKey), nullptr, false);
  if (!kept.is_array()) return out;
  for (const auto& c : kept) {
    if (!c.is_object()) continue;
    EconomyClaim claim;
    claim.uid = c.value("uid", "");
    claim.id = c.value("id", "");
    claim.kind = c.value("kind", "");
    claim.body = c.value("body", Json::object());
    // An entry without an id could not be matched to its answer, and one without a kind has no
    // address to go to. Skipped here, it also disappears at the next save().
    if (!claim.id.empty() && !claim.kind.empty()) out.push_back(std::move(claim));
  }
  return out;
}

void EconomyClient::save(const std::vector<EconomyClaim>& claims) {
  Json out = Json::array();
  for (const auto& c : claims)
    out.push_back({{"uid", c.uid}, {"id", c.id}, {"kind", c.kind}, {"body", c.body}});
  Prefs::setString(kPrefsKey, out.dump());
  // Flushed at once, so the list is handed to storage before a caller goes on to send or report
  // anything.
  Prefs::store().flush();
}

// Nothing is sent here: pump() picks the claim up later, so done cannot run before ask() has
// returned the id.
std::string EconomyClient::ask(const std::string& kind, Json body, Answered done) {
  EconomyClaim c;
  c.uid = signedInUid();
  c.id = newRequestId();
  c.kind = kind;
  // pump() adds "id" and "uid" to the body, which needs a JSON object.
  c.body = body.is_object() ? std::move(body) : Json::object();
  auto all = waiting();
  all.push_back(c);
  save(all);  // on disk before it is sent
  if (done) callbacks()[c.id] = Waiter{std::move(done)};
  Log::info("Economy: " + kind + " claim kept");
  return c.id;
}

void EconomyClient::pickedUp(int32_t cash, int32_t gems, int32_t secondsPlayed) {
  Json game = Json::parse(Prefs::getString(kGameKey), nullptr, false);
  // First pickup of this run's game, or the kept entry is unreadable. What an earlier game left is
  // claimed first, because the new entry overwrites it under the same key.
  if (!gameOpen || !game.is_object()) {
    claimLeftGame();
    game = {{"uid", signedInUid()}, {"id", newRequestId()}, {"cash", 0}, {"gems", 0}};
    gameOpen = true;
  }
  gameCash += cash;
  gameGems += gems;
  // The running totals are written, not the single pickup: pickups of 5 and then 3 store 5 and
  // then 8 under the same id.
  game["cash"] = gameCash;
  game["gems"] = gameGems;
  game["seconds"] = secondsPlayed;
  Prefs::setString(kGameKey, game.dump());
}

void EconomyClient::claimLeftGame() {
  const Json game = Json::parse(Prefs::getString(kGameKey), nullptr, false);
  // A game in which nothing was picked up makes no claim; its entry is just cleared.
  if (game.is_object() && !game.value("id", "").empty() &&
      game.value("cash", 0) + game.value("gems", 0) > 0) {
    EconomyClaim c;
    c.uid = game.value("uid", "");
    c.id = game.value("id", "");
    c.kind = "pickups";
    c.body = {{"seconds", game.value("seconds", 0)},
              {"cash", game.value("cash", 0)},
              {"gems", game.value("gems", 0)},
              {"session", c.id},
              {"room", ""}};
    auto all = waiting();
    // The claim is saved before the game entry is cleared. A run that stops between the two finds
    // both at the next start, and this test keeps the same id from being listed twice.
    if (std::none_of(all.begin(), all.end(), [&](const EconomyClaim& k) { return k.id == c.id; }))
      all.push_back(c);
    save(all);
  }
  Prefs::setString(kGameKey, "");
}

void EconomyClient::gameEnded(int32_t secondsPlayed) {
  // gameOpen is set by the first pickup, so a game without one has nothing to claim.
  if (!gameOpen) return;
  Json game = Json::parse(Prefs::getString(kGameKey), nullptr, false);
  if (game.is_object()) {
    // The time never goes below that of the last pickup: 40 kept and 0 passed gives 40.
    game["seconds"] = std::max(secondsPlayed, game.value("seconds", 0));
    Prefs::setString(kGameKey, game.dump());
  }
  claimLeftGame();
  gameOpen = false;
  // Cleared only after the claim is stored. From then on applyBook() counts these amounts through
  // the waiting claim instead.
  gameCash = gameGems = 0;
}

void EconomyClient::pump(Component& owner) {
  // An entry on disk while no game is open comes from an earlier run.
  if (!gameOpen && !Prefs::getString(kGameKey).empty()) claimLeftGame();
  if (inFlight || Time::timeAsDouble() < nextTry) return;
  const std::string uid = signedInUid();
  if (uid.empty() || HttpUtil::baseUrl.empty()) return;
  auto all = waiting();
  // A guest's claims go to the first player who signs in.
  bool adopted = false;
  for (auto& c : all)
    if (c.uid.empty()) {
      c.uid = uid;
      adopted = true;
    }
  if (adopted) save(all);
  auto it =
      std::find_if(all.begin(), all.end(), [&](const EconomyClaim& c) { return c.uid == uid; });
  // Claims of other players stay in the list and do not hold up this one's.
  if (it == all.end()) return;
  EconomyClaim claim = *it;
  Json body = claim.body;
  body["id"] = claim.id;
  body["uid"] = claim.uid;  // the backend refuses it under another player's token
  inFlight = true;
  const uint64_t sent = generation;
  owner.startRoutine(HttpUtil::Post(HttpUtil::baseUrl + backend_paths::kEconomy + "/" + claim.kind,
                                    body.dump(), [claim, sent](const FinishedRequest& r) {
                                      // The reset has already cleared inFlight, and a newer
                                      // request may have set it again, so a stale answer must
                                      // leave before touching it.
                                      if (sent != generation) return;
                                      inFlight = false;
                                      EconomyAnswer a;
                                      a.status = r.failed() ? 0 : r.response.status;
                                      a.body = Json::parse(r.text(), nullptr, false);
                                      // A page from something in between, say status 200 with
                                      // HTML, must not settle a claim. Its status becomes 0 and
                                      // the claim waits.
                                      if (!a.body.is_object()) {
                                        a.body = Json::object();
                                        if (!undecided(a.status))
                                          a.status = 0;  // not the backend's answer
                                      }
                                      a.message = a.body.value("message", "");
                                      if (undecided(a.status)) {
                                        Log::info("Economy: " + claim.kind +
                                                  " claim not answered (" +
                                                  std::to_string(a.status) + "); it waits");
                                        nextTry = Time::timeAsDouble() + backoff;
                                        // The waits run 0.5, 1, 2, 4, 8, 16 and then 30 seconds; a
                                        // decided answer returns them to 0.5.
                                        backoff = std::min(backoff * 2, 30.0);
                                        auto w = callbacks().find(claim.id);
                                        if (w != callbacks().end() && !w->second.toldUnanswered) {
                                          w->second.toldUnanswered = true;
                                          // Status stays 0 here even after a 503, so the caller
                                          // sees unanswered() and not refused().
                                          EconomyAnswer waiting;
                                          waiting.message = a.message;
                                          // Copied, not moved: the stored callback is needed again
                                          // for the final answer.
                                          Answered done = w->second.done;
                                          if (done) done(waiting);
                                        }
                                        return;
                                      }
                                      backoff = 0.5;
                                      settle(claim, a);
                                    }));
}

void EconomyClient::settle(const EconomyClaim& claim, const EconomyAnswer& answer) {
  // Read again from the store, since claims may have been added while the request was on its way.
  auto all = waiting();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](const EconomyClaim& c) { return c.id == claim.id; }),
            all.end());
  // Removed before applyBook(), which adds the waiting claims to the book; otherwise this one
  // would count twice.
  save(all);
  if (answer.body.contains("book")) applyBook(answer.body["book"]);
  if (!answer.ok())
    Log::info("Economy: " + claim.kind + " claim refused (" + std::to_string(answer.status) +
              "): " + answer.message);
  auto cb = callbacks().find(claim.id);
  if (cb == callbacks().end()) return;
  Answered done = std::move(cb->second.done);
  // Erased before the call, so the callback may ask for new claims or reset the class without
  // touching a live entry.
  callbacks().erase(cb);
  if (done) done(answer);
}

void EconomyClient::applyBook(const Json& book) {
  if (!book.is_object()) return;
  // What this phone picked up and has not claimed yet stays on top of the book.
  int64_t cash = gameCash, gems = gameGems;
  const std::string uid = signedInUid();
  for (const auto& c : waiting()) {
    if (!c.uid.empty() && c.uid != uid) continue;  // another player's
    // A pickups claim carries its amounts in the body itself, other kinds under "expect". With 300
    // in the book, 50 expected and 2 picked up in the running game, the player sees 352.
    const Json expect = c.kind == "pickups" ? c.body : c.body.value("expect", Json::object());
    if (!expect.is_object()) continue;
    cash += expect.value("cash", int64_t{0});
    gems += expect.value("gems", int64_t{0});
  }
  auto integer = [&](const char* key, int32_t fallback) {
    auto it = book.find(key);
    // A missing key or a value of another type, such as 12.5 for an integer, keeps the fallback.
    return it != book.end() && it->is_number_integer() ? it->get<int32_t>() : fallback;
  };
  auto number = [&](const char* key, float fallback) {
    auto it = book.find(key);
    return it != book.end() && it->is_number() ? it->get<float>() : fallback;
  };
  FBHolder::myCash = number("cash", FBHolder::myCash) + static_cast<float>(cash);
  GameCode::gems = integer("gems", GameCode::gems) + static_cast<int32_t>(gems);
  FBHolder::todaysCash = integer("todays_cash", FBHolder::todaysCash) + static_cast<int32_t>(cash);
  FBHolder::todaysGems = integer("todays_gems", FBHolder::todaysGems) + static_cast<int32_t>(gems);
  FBHolder::sysDay = integer("today", FBHolder::sysDay);
  FBHolder::rewardDay = integer("rewardDay", FBHolder::rewardDay);
  FBHolder::unpaidDay = integer("unpaidDay", FBHolder::unpaidDay);
  FBHolder::pend = number("pendingCash", FBHolder::pend);
  FBHolder::cashout = number("cashx_out", FBHolder::cashout);
  FBHolder::watched = integer("watched", FBHolder::watched);
  SpinScript::spins = integer("spins", SpinScript::spins);
  SpinScript::maxSpins = integer("maxSpins", SpinScript::maxSpins);
  if (book.contains("chars") && book["chars"].is_array()) {
    std::vector<std::string> owned;
    for (const auto& c : book["chars"])
      if (c.is_string()) owned.push_back(c.get<std::string>());
    // An empty list does not take away the characters the game already has.
    if (!owned.empty()) GameCode::characters = owned;
  }
}

void EconomyClient::resetClassState() {
  callbacks().clear();
  inFlight = false;
  nextTry = 0;
  backoff = 0.5;
  // Makes the answer callback of a request still on its way return without doing anything.
  ++generation;
  gameOpen = false;
  gameCash = gameGems = 0;
}

}  // namespace pobo
