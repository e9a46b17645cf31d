#pragma once
// The game's side of the backend's book: every earning and spending is a claim with an id the
// game draws when it happens, kept in the preferences store (with the uid it belongs to) until
// the backend answers, and sent again at the next chance (the next frame with a connection,
// the next start). A repeat of an id is answered with its first answer, so a crash, a closed
// game, a dead cloud or a lost answer loses nothing and pays nothing twice. Claims of a player
// who is not signed in wait for them; a guest's claims go to the next player who signs in.
// The answers carry the book's balances, which become the game's (applyBook).
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pobo {

class Component;

struct EconomyAnswer {
  int status = 0;  // 0: no answer (the claim still waits)
  std::string message;
  nlohmann::json body;  // the answer object
  bool ok() const { return status == 200; }
  bool refused() const { return status != 0 && status != 200; }
  bool unanswered() const { return status == 0; }  // it waits and is sent again
};

struct EconomyClaim {
  std::string uid, id, kind;
  nlohmann::json body;
};

class EconomyClient {
 public:
  using Answered = std::function<void(const EconomyAnswer&)>;
  static constexpr const char* kPrefsKey = "economyRequests";

  // Keeps the claim and returns its id; `done` runs with its answer if it comes while the
  // game runs, and once before that (unanswered()) if the first attempt got no answer.
  static std::string ask(const std::string& kind, nlohmann::json body = nlohmann::json::object(),
                         Answered done = {});
  // Sends the oldest waiting claim of the signed-in player when none is on its way (called
  // every frame by the account component, which carries the request).
  static void pump(Component& owner);
  // The claims kept on disk, oldest first.
  static std::vector<EconomyClaim> waiting();
  // The book's balances as the game's fields (cash, gems, today's counters, reward day,
  // spins, owned characters, ...), plus what this phone earned and has not claimed yet.
  static void applyBook(const nlohmann::json& book);
  // A pickup of the running game (the balances show it at once). The game's pickups are kept
  // on disk under the claim id drawn at its first pickup; a game that never ended (a crash,
  // a closed window) is claimed at the next start.
  static void pickedUp(int32_t cash, int32_t gems, int32_t secondsPlayed);
  // The running game ended after `secondsPlayed`: its pickups become a claim.
  static void gameEnded(int32_t secondsPlayed);
  // Cash and gems picked up in the running game, not yet claimed.
  static inline int32_t gameCash = 0;
  static inline int32_t gameGems = 0;
  static constexpr const char* kGameKey = "economyGame";

  static void resetClassState();

 private:
  static void save(const std::vector<EconomyClaim>& claims);
  // A game left on disk by an earlier run becomes its claim.
  static void claimLeftGame();
  static void settle(const EconomyClaim& claim, const EconomyAnswer& answer);
};

}  // namespace pobo
