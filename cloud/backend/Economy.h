#pragma once
// The player's book: cash tokens (in hundredths), gems, the daily counters, owned characters,
// the wheel's spins, the one-time bonuses, referral links and payouts, withdrawal requests.
// Every change is a ledger line in the caller's transaction; the record users/<uid> is only
// the book's mirror (mirror()). A claim is a request with an id the game chose: applied at
// most once, and a repeat answers what the first was answered. Days are the server's UTC
// days; a day the book has seen never opens again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/Tree.h"
#include "cloud/backend/Sql.h"

namespace pobo::cloud::backend {

constexpr int64_t kVideoMillis = 5000;  // a rewarded video's countdown
constexpr int kSpinsPerDay = 15;
// A game's pickups until replays check them: the fastest pace spawns an object every 0.4 s
// and each carries at most one pickup, so no game yields more than 3 a second (plus a few for
// the platforms already on the stage).
constexpr int64_t kPickupsPerSecond = 3;
constexpr int64_t kPickupsSlack = 5;
constexpr int64_t kMaxGameSeconds = 6 * 3600;

struct CodeOwner {
  std::string uid, name;
};

// What the book reads from the database beside its own tables.
struct EconomyDirectory {
  std::function<Json(const std::string& uid)> record;  // users/<uid> as stored; null: none
  std::function<std::optional<CodeOwner>(const std::string& code)> codeOwner;
  std::function<Json()> info;  // the game settings node
  // The invitees who entered `code` (invites/<code>), for referrals made before the book.
  std::function<std::vector<std::string>(const std::string& code)> claimsOf;
};

// A claim's answer: the HTTP status and the body after the common header.
struct ClaimAnswer {
  int status = 200;
  std::string message;
  Json body = Json::object();
};

// What the record shows of one player's book: users/<uid>/<key> for each key of `user`
// (null: removed), and the other nodes the book owns (withdrawal requests, referral claims).
struct MirrorImage {
  std::string uid;
  int64_t version = 0;
  Json user = Json::object();
  std::vector<std::pair<Path, Json>> others;
};

// The record keys the book owns; players cannot write them.
const std::vector<std::string>& bookKeys();

struct AuditLine {
  std::string uid, what;
};

class Economy {
 public:
  Economy(SqlTransaction& tx, int64_t nowMs, EconomyDirectory dir);
  static void createSchema(SqlTransaction& tx);

  // Applies `kind` for `uid` once under the request id `id` (32 lower-case hex digits).
  ClaimAnswer claim(const std::string& uid, const std::string& kind, const std::string& id,
                    const Json& body);
  // The book's balances as claims answer them (opens the book when missing).
  Json balances(const std::string& uid);
  MirrorImage mirror(const std::string& uid);
  bool exists(const std::string& uid);

  std::vector<std::string> players();
  // Starts the player's book again from the record as it stands (a record restored by the
  // operator): everything the book held of them goes, and it opens with one line to review.
  void reopen(const std::string& uid);

  // The operator's side. A prize waiting to be claimed ("pendingCash"), in hundredths.
  void setPrize(const std::string& uid, int64_t hundredths);
  // Whose request withdrawals/<day>/<key> is ("" when the book has no such request).
  std::string requestOwner(const std::string& day, const std::string& key);
  // paid or refused; a refusal credits the tokens back with a ledger line. Returns the uid.
  std::string settleWithdrawal(const std::string& day, const std::string& key,
                               const std::string& status);
  // Differences between the book, its ledger, its requests and `stored` (the record as the
  // database holds it, null when missing); empty when the book reconciles.
  std::vector<AuditLine> audit(const std::string& uid, const Json& storedRecord,
                               const std::function<Json(const Path&)>& storedNode);

 private:
  struct Book;
  Book load(const std::string& uid);
  Book open(const std::string& uid);
  void save(const Book& b);
  bool rollDay(Book& b);
  void line(const Book& b, const std::string& kind, int64_t cash, int64_t gems, int64_t withdrawn,
            const std::string& key, const std::string& info, bool verified = true);
  void line(const Book& b, const std::string& kind, int64_t cash, int64_t gems, int64_t withdrawn,
            const std::string& key, const std::string& date, const std::string& info,
            bool verified = true);
  int freeNumber(const std::string& uid, const std::function<std::string(int)>& keyOf);
  void award(Book& b, int64_t cashTokens, const std::string& detail, const std::string& kind);
  void gems(Book& b, int64_t amount, bool earned, const std::string& kind);
  Json balancesOf(const Book& b);
  ClaimAnswer apply(Book& b, const std::string& kind, const Json& body);

  SqlTransaction& tx_;
  std::string requestId;  // of the claim being applied
  int64_t now_;
  EconomyDirectory dir_;
};

}  // namespace pobo::cloud::backend
