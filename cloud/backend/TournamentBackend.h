#pragma once
// The tournament backend of the local cloud: a pure request handler (request in, response
// out, thread-safe) for the sign-in with a cloud ID token, the player's profile and backend
// balance, tournaments (search, create, join, the stage, submit, players) and one-against-one
// matches (pair, the match, ready, alive: the heartbeat, submit, cancel) and payments (start,
// the payment, and the payment service's signed webhook, which carries no token). The paths are in
// wire/BackendPaths.h, the messages in wire/BackendMessages.h, and the route table in the .cpp
// ties each path and method to its handler. Requests other than the sign-in carry the backend
// token in "Authorization" (or "bears"); without a valid one the answer is 401. Each request
// but a payment's is one transaction, which also settles the tournaments whose time is up and
// the matches a player left; payments call the payment service, never inside a transaction.
// The economy routes ("/economy/<kind>", "/economy/book") are claims on the player's book
// (backend/Economy.h); after their commit the record's mirror is written. Tokens are never
// logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cloud/backend/GamesDesk.h"
#include "cloud/backend/Economy.h"
#include "cloud/backend/OneVOne.h"
#include "cloud/backend/PaymentDesk.h"
#include "cloud/backend/Sql.h"
#include "cloud/backend/Tournaments.h"
#include "cloud/backend/VerifiedGames.h"
#include "platform/http/Http.h"
#include "platform/time/Clock.h"

namespace pobo::cloud::backend {

enum class IdTokenState { Valid, Expired, Unknown };
// Checks a cloud ID token; sets uid when it is valid.
using IdTokenVerifier =
    std::function<IdTokenState(const std::string& idToken, int64_t nowMs, std::string& uid)>;

struct BackendOptions {
  int64_t tokenLifetimeSeconds = 24 * 3600;              // backend tokens
  int64_t matchLeaveTimeoutMs = kDefaultLeaveTimeoutMs;  // silence that counts as leaving
};

// Writes a match's "members" node ({uid: "host"|"client"}) into the live record
// matches/<gameID>/<matchID> of the cloud database, where clients may not write it.
using MembersWriter = std::function<void(const std::string& gameId, const std::string& matchId,
                                         const std::vector<std::pair<std::string, std::string>>&)>;

// Writes a book's mirror into the record (and the nodes the book owns); never an older
// version over a newer one. Throws when it could not write.
using MirrorWriter = std::function<void(const MirrorImage&)>;

class TournamentBackend {
 public:
  // Creates the backend's tables when missing. Throws SqlError.
  TournamentBackend(std::unique_ptr<SqlDatabase> db, std::shared_ptr<ClockSource> clock,
                    IdTokenVerifier verify, BackendOptions options = {});

  // True for the paths this backend answers.
  static bool serves(const std::string& path);
  HttpResponse handle(const HttpRequest& request);

  // Runs fn in one transaction with the clock's time (operator commands). Throws Refusal and
  // SqlError.
  void run(const std::function<void(Tournaments&, int64_t nowMs)>& fn);
  void runMatches(const std::function<void(OneVOne&, int64_t nowMs)>& fn);
  void runEconomy(const std::function<void(Economy&, int64_t nowMs)>& fn);

  // The payment service; configure before the first request.
  PaymentDesk& payments() { return *payments_; }
  // The verified games; give it a verifier before the first request.
  GamesDesk& games() { return *games_; }
  void runGames(const std::function<void(VerifiedGames&)>& fn);
  // The backend's store (the local cloud's test payment service keeps its own table there).
  SqlDatabase& database() { return *db_; }

  // Set before the first request.
  void setMembersWriter(MembersWriter writer) { membersWriter_ = std::move(writer); }
  void setEconomy(EconomyDirectory directory, MirrorWriter writer) {
    economyDir_ = std::move(directory);
    mirrorWriter_ = std::move(writer);
  }
  // Writes the mirror of each of `uids` from the book (and those whose last write failed).
  // Returns how many could not be written.
  int writeMirrors(const std::vector<std::string>& uids);

  const IdTokenVerifier& verifier() const { return verify_; }
  const BackendOptions& options() const { return options_; }

  struct Call;  // one request on its way through the route table

 private:
  // Runs fn in one transaction with every rule set and the clock's time.
  void transact(const std::function<void(Tournaments&, OneVOne&, Economy&, int64_t nowMs)>& fn);
  HttpResponse route(const HttpRequest& req, Tournaments& t, OneVOne& m, Economy* e, int64_t nowMs,
                     std::optional<MatchView>& paired, std::optional<MirrorImage>& mirror);
  std::unique_ptr<SqlDatabase> db_;
  std::shared_ptr<ClockSource> clock_;
  IdTokenVerifier verify_;
  BackendOptions options_;
  MembersWriter membersWriter_;
  std::unique_ptr<PaymentDesk> payments_;
  std::unique_ptr<GamesDesk> games_;
  EconomyDirectory economyDir_;
  MirrorWriter mirrorWriter_;
  std::mutex dirtyMutex_;
  std::set<std::string> dirty_;  // books whose last mirror write failed
};

}  // namespace pobo::cloud::backend
