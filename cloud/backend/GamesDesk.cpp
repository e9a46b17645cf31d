/*
 * Serves two game routes for a signed-in player: one opens a session and hands out its seed, the
 * other has a replay played and books the result. For a replay, the body is checked and decoded
 * first, the verifier then plays it, and only afterwards does one short transaction settle the
 * verdict. Bad requests leave by throwing Refusal, while a game that fails verification is a
 * normal answer with its reason.
 */
#include "cloud/backend/GamesDesk.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "cloud/backend/TournamentBackend.h"
#include "cloud/backend/VerifiedGames.h"
#include "platform/log/Log.h"

namespace pobo::cloud::backend {
namespace {

using Ordered = nlohmann::ordered_json;

// A replay's compact form is a few KiB a minute; two hours of the busiest play stay below.
constexpr size_t kMaxReplayBase64 = 12u << 20;

HttpResponse answer(int status, const Ordered& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return r;
}

Ordered head(bool ok, const std::string& message) {
  Ordered o = Ordered::object();
  o["message"] = message;
  o["isSuccessful"] = ok;
  return o;
}

// EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: 8 characters
// ending in "==" decode to n = 6, pad is 2, and 4 bytes remain.
std::optional<std::string> fromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Absent and null both mean that nothing was claimed. A number written as 12.0 is a float to the
// parser and is refused with 400.
std::optional<int64_t> claimedNumber(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer())
    throw Refusal{400, std::string("\"") + key + "\" must be a whole number"};
  return it->get<int64_t>();
}

}  // namespace

HttpResponse GamesDesk::handle(const HttpRequest& req, const std::string& uid) {
  if (req.method != "POST") throw Refusal{405, "Method not allowed"};
  const std::string path = req.path();
  if (path == "/games/session") {
    GameSession s;
    db_.transaction(
        [&](SqlTransaction& tx) { s = VerifiedGames(tx).open(uid, clock_->utcMillis()); });
    Ordered o = head(true, "Session opened");
    o["session"] = s.id;
    // The seed goes out as text, because a reader that keeps JSON numbers as doubles would round
    // integers above 2^53.
    o["seed"] = std::to_string(s.seed);
    return answer(200, o);
  }
  if (path != "/games") throw Refusal{404, "Not found"};
  if (!verifier_) throw Refusal{503, "Games cannot be verified here"};
  if (req.body.size() > kMaxReplayBase64 + 4096) throw Refusal{413, "The replay is too large"};
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) throw Refusal{400, "The request body is not a JSON object"};
  auto replayText = body.find("replay");
  if (replayText == body.end() || !replayText->is_string())
    throw Refusal{400, "\"replay\" is missing"};
  auto bytes = fromBase64(replayText->get<std::string>());
  if (!bytes) throw Refusal{400, "\"replay\" is not base64"};
  ClaimedTotals claimed{claimedNumber(body, "score"), claimedNumber(body, "gems"),
                        claimedNumber(body, "cash"), std::nullopt};
  if (auto stage = body.find("stage"); stage != body.end() && stage->is_string())
    claimed.stage = stage->get<std::string>();
  const ReplayVerdict verdict = verifier_->verify(std::move(*bytes));
  // Busy is recognised by its exact error text, so the two must change together. It leaves before
  // settle, so it is never booked as a verdict on the game.
  if (!verdict.ok && verdict.error == "the verifier is busy; try again")
    throw Refusal{503, "The verifier is busy; try again"};
  GameRecord g;
  db_.transaction([&](SqlTransaction& tx) {
    g = VerifiedGames(tx).settle(uid, verdict, claimed, clock_->utcMillis());
  });
  // A refused game returns instead of throwing, and does so after the transaction, so what settle
  // wrote about it is kept.
  if (!g.verified) {
    Log::info("Backend: refused a game of " + uid + ": " + g.reason);
    return answer(422, head(false, g.reason));
  }
  Ordered o = head(true, "Game verified");
  o["game"] = g.id;
  o["score"] = g.score;
  // What the game earned and what of it pays: the autopilot's games pay nothing, an offline
  // seed's no cash.
  o["gems"] = g.gems;
  o["cash"] = g.cash;
  o["paysGems"] = !g.autopilot;
  o["lives"] = g.lives;
  o["stage"] = g.stage;
  o["paysCash"] = g.paysCash;
  o["entersBoard"] = g.entersBoard;
  return answer(200, o);
}

}  // namespace pobo::cloud::backend
