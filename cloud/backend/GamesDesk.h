#pragma once
// The backend's game routes, for a signed-in player:
//   POST /games/session  -> {"session": ID, "seed": "N"}: the seed of the next online game
//   POST /games          {"replay": BASE64, "score"?, "gems"?, "cash"?, "stage"?} -> the
//                        replay's totals
//                        (200), or why it proves nothing (422; listed for the operator)
// Replays are played by the verifier's worker processes, outside every transaction.
#include <memory>
#include <string>

#include "cloud/ReplayVerifier.h"
#include "cloud/backend/Sql.h"
#include "platform/http/Http.h"
#include "platform/time/Clock.h"

namespace pobo::cloud::backend {

class GamesDesk {
 public:
  GamesDesk(SqlDatabase& db, std::shared_ptr<ClockSource> clock) : db_(db), clock_(clock) {}
  void setVerifier(std::shared_ptr<ReplayVerifier> verifier) { verifier_ = std::move(verifier); }
  bool canVerify() const { return verifier_ != nullptr; }
  HttpResponse handle(const HttpRequest& req, const std::string& uid);

 private:
  SqlDatabase& db_;
  std::shared_ptr<ClockSource> clock_;
  std::shared_ptr<ReplayVerifier> verifier_;
};

}  // namespace pobo::cloud::backend
