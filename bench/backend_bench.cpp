// Requests per second and median latency of the local cloud's tournament backend over
// loopback HTTP: searches (a page of 50 of 200 tournaments) and joins (each a new entry, fee
// debited, one synced transaction), next to the floor: GET and PUT (with fsync) of a plain file
// served by an HTTP server with nothing behind it; and whole one-against-one matches (pair,
// ready and submit from both players) and the heartbeats of games in play. Prints figures
// only.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "wire/BackendMessages.h"
#include "wire/BackendPaths.h"

namespace {

using nlohmann::json;
using namespace pobo::bench;
namespace paths = pobo::backend_paths;

const std::string kSearch = pobo::RoyalRumbleSearchRequest{}.toJson();

template <class Answer>
Answer answer(const std::string& body) {
  Answer a;
  pobo::json_fields::Reader::read(json::parse(body), a);
  return a;
}

// A player signed in to the cloud and then to the backend: uid and backend token.
std::pair<std::string, std::string> signIn(httplib::Client& c, const std::string& name) {
  auto login = c.Post("/local/login",
                      json{{"displayName", name},
                           {"email", name + "@example.com"},
                           {"password", "bench-password-" + name}}
                          .dump(),
                      "application/json");
  std::string access = json::parse(login->body)["access_token"];
  json exchange = {{"postBody", "access_token=" + access + "&providerId=facebook.com"}};
  auto idp = c.Post("/v1/accounts:signInWithIdp?key=k", exchange.dump(), "application/json");
  json who = json::parse(idp->body);
  std::string idToken = who["idToken"];
  pobo::FacebookLoginRequest request;
  request.firstName = name;
  auto backend =
      c.Post(paths::kSignIn, {{"Authorization", idToken}}, request.toJson(), "application/json");
  return {who["localId"], answer<pobo::ProfileResponse>(backend->body).jtwToken};
}

bool post(httplib::Client& c, const std::string& token, const char* path, const std::string& body,
          std::string* matchId = nullptr) {
  auto r = c.Post(path, {{"Authorization", token}}, body, "application/json");
  if (!r || r->status != 200) return false;
  if (matchId) *matchId = answer<pobo::OneVOneMatchResponse>(r->body).data.matchID;
  return true;
}

std::string pairRequest(int64_t stake) {
  return pobo::OneVOnePairRequest{stake, "bench", ""}.toJson();
}
std::string matchRequest(const std::string& id) {
  return pobo::OneVOneMatchRequest{id}.toJson();
}
std::string scoreRequest(const std::string& id) {
  return pobo::OneVOneScoreRequest{id, 0}.toJson();
}

// One whole one-against-one match of two players: both pair (entry debited), both ready,
// both submit (the result paid): six requests, each its own synced transaction.
bool playMatch(httplib::Client& c, const std::string& host, const std::string& client,
               int64_t stake) {
  const std::string pair = pairRequest(stake);
  std::string id, joined;
  if (!post(c, host, paths::kOneVOnePair, pair, &id) ||
      !post(c, client, paths::kOneVOnePair, pair, &joined) || joined != id)
    return false;
  for (const std::string* who : {&host, &client})
    if (!post(c, *who, paths::kOneVOneReady, matchRequest(id))) return false;
  for (const std::string* who : {&host, &client})
    if (!post(c, *who, paths::kOneVOneSubmit, scoreRequest(id))) return false;
  return true;
}

}  // namespace

int main() {
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_backend_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  StaticFloor floor(dir, kSearch);

  pobo::cloud::LocalCloudOptions options;
  options.dataFile = (dir / "cloud.sqlite").string();
  pobo::cloud::LocalCloud cloud(options);
  pobo::cloud::CloudServer server([&](const pobo::HttpRequest& r) { return cloud.handle(r); });
  if (!server.start()) return 1;
  const int port = server.port();

  // 40 players with money, 200 tournaments to search through.
  httplib::Client setup("127.0.0.1", port);
  std::vector<std::string> players;
  for (int i = 0; i < 40; ++i) {
    auto [uid, token] = signIn(setup, "p" + std::to_string(i));
    players.push_back(token);
    cloud.backend().run([&](pobo::cloud::backend::Tournaments& t, int64_t nowMs) {
      t.credit(uid, 1000000, nowMs);
    });
  }
  // Seeded by the operator: a player keeps only a few of their own open at once.
  auto seed = [&cloud] {
    std::string id;
    cloud.backend().run([&](pobo::cloud::backend::Tournaments& t, int64_t nowMs) {
      id = t.create("bench-operator", "Bench", 100, 100, nowMs);
    });
    return id;
  };
  for (int i = 0; i < 200; ++i) seed();

  const int kSearches = 2000, kJoins = 400, kMatches = 100;
  printHeader();
  for (int clients : {1, 4}) {
    // Client c uses players c*10 .. c*10+9; join i takes player i % 10 into tournament i / 10.
    std::vector<std::string> fresh;
    for (int i = 0; i < kJoins / 10; ++i) fresh.push_back(seed());
    Figures floorGet = measure(floor.port(), clients, kSearches, [](httplib::Client& c, int, int) {
      auto r = c.Get("/static/node.json");
      return r && r->status == 200;
    });
    Figures search = measure(port, clients, kSearches, [&](httplib::Client& c, int, int) {
      auto r = c.Post(std::string(paths::kRoyalRumbleSearch) + "/0",
                      {{"Authorization", players[1]}}, kSearch, "application/json");
      return r && r->status == 200;
    });
    Figures floorPut = measure(floor.port(), clients, kJoins, [](httplib::Client& c, int, int) {
      auto r = c.Put("/static/node.json", kSearch, "application/json");
      return r && r->status == 200;
    });
    Figures join = measure(port, clients, kJoins, [&](httplib::Client& c, int client, int i) {
      const std::string& token = players[client * 10 + i % 10];
      auto r = c.Post(paths::kRoyalRumbleJoin, {{"Authorization", token}},
                      pobo::MatchJoinRequest{fresh[i / 10], "", "RoyalRumble"}.toJson(),
                      "application/json");
      return r && r->status == 200;
    });
    // Client c plays with players 20+2c and 21+2c at a stake of its own, so its two meet.
    Figures match = measure(port, clients, kMatches, [&](httplib::Client& c, int client, int) {
      return playMatch(c, players[20 + 2 * client], players[21 + 2 * client], 100 + client);
    });
    // Heartbeats of both players of one game in play per client.
    std::vector<std::string> games(clients);
    for (int c = 0; c < clients; ++c) {
      const std::string &host = players[20 + 2 * c], &guest = players[21 + 2 * c];
      const std::string pair = pairRequest(100 + c);
      post(setup, host, paths::kOneVOnePair, pair, &games[c]);
      post(setup, guest, paths::kOneVOnePair, pair);
      post(setup, host, paths::kOneVOneReady, matchRequest(games[c]));
      post(setup, guest, paths::kOneVOneReady, matchRequest(games[c]));
    }
    Figures alive =
        measure(port, clients, kSearches / 2, [&](httplib::Client& c, int client, int i) {
          return post(c, players[20 + 2 * client + i % 2], paths::kOneVOneAlive,
                      scoreRequest(games[client]));
        });
    print("floor GET (static file)", clients, floorGet);
    print("backend search (50 of 200)", clients, search);
    print("floor PUT (file + fsync)", clients, floorPut);
    print("backend join", clients, join);
    print("1v1 match (6 requests)", clients, match);
    print("1v1 heartbeat", clients, alive);
    std::printf("  backend/floor rate: search %.2f, join %.2f, 1v1 request %.2f, heartbeat %.2f\n",
                search.perSecond / floorGet.perSecond, join.perSecond / floorPut.perSecond,
                6 * match.perSecond / floorPut.perSecond, alive.perSecond / floorPut.perSecond);
    // One heartbeat per player every 3 s.
    std::printf("  players in 1v1 games one cloud keeps alive: about %.0f\n", 3 * alive.perSecond);
  }
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
