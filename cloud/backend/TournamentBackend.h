#pragma once
// The tournament backend of the local cloud: a pure request handler (request in, response
// out, thread-safe) for
//   POST <base>/auth/facebook                 cloud ID token in "Authorization" -> backend token
//   GET  <base>/user                          the player's profile and backend balance
//   POST <base>/match/royal-rumble/search/<page>
//   POST <base>/match/royal-rumble/create
//   POST <base>/match/royal-rumble/join
//   GET  <base>/match/royal-rumble/init/<id>  the stage; starts this player's game
//   POST <base>/match/royal-rumble/submit
//   GET  <base>/match/royal-rumble/players/<id>
//   POST <base>/match/one-v-one/pair          {"stake", "gameID", "rematchOf"}
//   GET  <base>/match/one-v-one/<id>          the match, to its members
//   POST <base>/match/one-v-one/ready         {"matchID"}
//   POST <base>/match/one-v-one/alive         {"matchID", "score"} (the heartbeat)
//   POST <base>/match/one-v-one/submit        {"matchID", "score"}
//   POST <base>/match/one-v-one/cancel        {"matchID"}
//   POST <base>/payments/start                {"amount", "channel"} -> "checkoutUrl"
//   GET  <base>/payments/<reference>          the player's payment and backend balance
//   POST <base>/payments/webhook              the payment service's signed call (no token)
// Every answer is one JSON object that opens with "message", "isSuccessful", "successful" and
// "jtwToken". Requests other than the sign-in carry the backend token in "Authorization"
// (or "bears"); without a valid one the answer is 401. Each request is one transaction, which
// also settles the tournaments whose time is up and the matches a player left. The one-v-one
// answers carry the match in "data" (see matchData). Tokens are never logged.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/backend/OneVOne.h"
#include "cloud/backend/PaymentDesk.h"
#include "cloud/backend/Sql.h"
#include "cloud/backend/Tournaments.h"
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

  // The payment service; configure before the first request.
  PaymentDesk& payments() { return *payments_; }
  // The backend's store (the local cloud's test payment service keeps its own table there).
  SqlDatabase& database() { return *db_; }

  // Set before the first request.
  void setMembersWriter(MembersWriter writer) { membersWriter_ = std::move(writer); }

 private:
  // Runs fn in one transaction with both rule sets and the clock's time.
  void transact(const std::function<void(Tournaments&, OneVOne&, int64_t nowMs)>& fn);
  HttpResponse route(const HttpRequest& req, Tournaments& t, OneVOne& m, int64_t nowMs,
                     std::optional<MatchView>& paired);
  HttpResponse routePayments(const HttpRequest& req);
  HttpResponse routeOneVOne(const HttpRequest& req, const std::string& uid, OneVOne& m,
                            int64_t nowMs, std::optional<MatchView>& paired);
  std::unique_ptr<SqlDatabase> db_;
  std::shared_ptr<ClockSource> clock_;
  IdTokenVerifier verify_;
  BackendOptions options_;
  MembersWriter membersWriter_;
  std::unique_ptr<PaymentDesk> payments_;
};

}  // namespace pobo::cloud::backend
