#pragma once
// Helpers for talking to the local cloud's tournament backend in tests, over any way of
// sending a request (the handler in-process, or real loopback HTTP).
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/backend/BackendCommands.h"
#include "platform/http/Http.h"
#include "platform/http/HttpClient.h"

namespace pobo::cloud::test {

// Sends one request to the local cloud: method, target ("/path?query"), body, headers.
using Sender = std::function<HttpResponse(const std::string&, const std::string&,
                                          const std::string&, HttpHeaders)>;

// Sends over `http` to the server at `base` (real loopback HTTP), waiting for the answer.
inline Sender senderTo(std::string base, std::shared_ptr<HttpClient> http) {
  return [base = std::move(base), http = std::move(http)](
             const std::string& method, const std::string& target, const std::string& body,
             HttpHeaders headers) {
    HttpRequest r;
    r.method = method;
    r.url = base + target;
    r.body = body;
    r.headers = std::move(headers);
    r.timeoutMs = 20000;
    return http->sendBlocking(r);
  };
}

struct Answer {
  int status = 0;
  nlohmann::json body;  // null when the body is not JSON
  bool ok() const { return body.is_object() && body.value("isSuccessful", false); }
  std::string message() const { return body.is_object() ? body.value("message", "") : ""; }
};

inline Answer answerOf(const HttpResponse& r) {
  return {r.status, nlohmann::json::parse(r.body, nullptr, false)};
}

struct CloudPlayer {
  std::string uid, idToken, refreshToken, accessToken;
};

// A player signed in to the cloud (local login, then the token exchange).
inline CloudPlayer signInThrough(const Sender& send, const std::string& name,
                                 const std::string& apiKey) {
  using Json = nlohmann::json;
  // A new name signs up; a known one signs in.
  const std::string entry =
      Json{{"displayName", name}, {"email", name + "@example.com"}, {"password", "pass-" + name}}
          .dump();
  HttpResponse login = send("POST", "/local/signup", entry, {});
  if (login.status == 409) login = send("POST", "/local/login", entry, {});
  EXPECT_EQ(login.status, 200) << login.body;
  std::string access = Json::parse(login.body, nullptr, false).value("access_token", "");
  Json body = {{"requestUri", "http://localhost"},
               {"postBody", "access_token=" + access + "&providerId=facebook.com"},
               {"returnSecureToken", true},
               {"returnIdpCredential", true}};
  HttpResponse r = send("POST", "/v1/accounts:signInWithIdp?key=" + apiKey, body.dump(), {});
  EXPECT_EQ(r.status, 200) << r.body;
  Json j = Json::parse(r.body, nullptr, false);
  return {j.value("localId", ""), j.value("idToken", ""), j.value("refreshToken", ""), access};
}

// A player of the tournament backend, with the backend token.
struct BackendPlayer {
  Sender send;
  std::string name, uid, token;
  std::string idToken;  // the cloud sign-in's, for the database

  Answer post(const std::string& path, const nlohmann::json& body) const {
    return answerOf(send("POST", path, body.dump(),
                         {{"Content-Type", "application/json"}, {"Authorization", token}}));
  }
  Answer get(const std::string& path) const {
    return answerOf(
        send("GET", path, "",
             {{"Content-Type", "application/json"}, {"bears", token}, {"Authorization", token}}));
  }
  Answer create(const std::string& matchName, int64_t fee, int maxPlayers) const {
    return post("/match/royal-rumble/create", {{"matchName", matchName},
                                               {"entryFee", fee},
                                               {"matchType", "RoyalRumble"},
                                               {"maxPlayers", maxPlayers}});
  }
  Answer join(const std::string& id) const {
    return post("/match/royal-rumble/join",
                {{"matchID", id}, {"userID", ""}, {"matchType", "RoyalRumble"}});
  }
  Answer submit(const std::string& id, int64_t score) const {
    return post("/match/royal-rumble/submit", {{"matchID", id},
                                               {"userID", uid},
                                               {"scores", {score}},
                                               {"entryFee", 0},
                                               {"matchType", "RoyalRumble"}});
  }
  Answer search(const nlohmann::json& request = nullptr, int page = 0) const {
    nlohmann::json body =
        request.is_null()
            ? nlohmann::json{{"competitionName", ""}, {"minimumAmount", 0},  {"maximumAmount", 0},
                             {"minimumPlayers", 0},   {"maximumPlayers", 0}, {"sortField", ""},
                             {"ascending", false},    {"filter", false}}
            : request;
    return post("/match/royal-rumble/search/" + std::to_string(page), body);
  }
  int64_t balance() const { return get("/user").body.value("walletBalance", int64_t{-1}); }

  // One-against-one matches.
  Answer pair(int64_t stake, const std::string& rematchOf = "",
              const std::string& gameId = "pobo") const {
    return post("/match/one-v-one/pair",
                {{"stake", stake}, {"gameID", gameId}, {"rematchOf", rematchOf}});
  }
  Answer match(const std::string& id) const { return get("/match/one-v-one/" + id); }
  // ready, cancel; with a score: alive, submit.
  Answer onMatch(const std::string& verb, const std::string& id) const {
    return post("/match/one-v-one/" + verb, {{"matchID", id}});
  }
  Answer onMatch(const std::string& verb, const std::string& id, int64_t score) const {
    return post("/match/one-v-one/" + verb, {{"matchID", id}, {"score", score}});
  }
};

// Every player asks to be paired at the same moment, each on a thread of its own, at the stake
// stakeOf(index); the answers in the players' order.
inline std::vector<Answer> pairAtOnce(const std::vector<BackendPlayer>& players,
                                      const std::function<int64_t(size_t)>& stakeOf) {
  std::vector<Answer> answers(players.size());
  std::latch go(static_cast<std::ptrdiff_t>(players.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < players.size(); ++i)
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      answers[i] = players[i].pair(stakeOf(i));
    });
  for (auto& t : threads) t.join();
  return answers;
}

// What the wallet audit finds wrong ("" when every player's books add up).
inline std::string auditProblems(backend::TournamentBackend& backend) {
  std::ostringstream out, err;
  int code = backend::runOperatorCommand(backend, {"backend", "audit"}, out, err);
  return code == 0 ? "" : out.str() + err.str();
}

// Signs a player in to the cloud and then to the backend.
inline BackendPlayer backendPlayer(const Sender& send, const std::string& name,
                                   const std::string& apiKey) {
  CloudPlayer c = signInThrough(send, name, apiKey);
  HttpResponse r = send("POST", "/auth/facebook",
                        nlohmann::json{{"firstName", name},
                                       {"lastName", ""},
                                       {"email", name + "@example.com"},
                                       {"id", c.uid},
                                       {"photoUrl", ""}}
                            .dump(),
                        {{"Content-Type", "application/json"}, {"Authorization", c.idToken}});
  Answer a = answerOf(r);
  EXPECT_TRUE(a.ok()) << r.body;
  return {send, name, c.uid, a.body.is_object() ? a.body.value("jtwToken", "") : "", c.idToken};
}

}  // namespace pobo::cloud::test
