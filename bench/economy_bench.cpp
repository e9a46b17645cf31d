// Claims on the players' books over loopback HTTP: a game's pickups, each claim a new request
// id, one synced transaction and the record's mirror written after it, at 1, 8 and 64 clients
// (each its own player), next to the same server's floor: PUT (with fsync) of a plain file
// served by an HTTP server with nothing behind it. Prints claims per second, the median and
// the 99th percentile. Figures only.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "platform/random/RequestId.h"

namespace {

using nlohmann::json;
using namespace pobo::bench;

const char* kBody = R"({"seconds":60,"cash":1,"gems":1,"session":"bench","room":""})";

// A player signed in to the cloud and then to the backend: the backend token.
std::string signIn(httplib::Client& c, const std::string& name) {
  auto login = c.Post("/local/login",
                      json{{"displayName", name},
                           {"email", name + "@example.com"},
                           {"password", "bench-password-" + name}}
                          .dump(),
                      "application/json");
  std::string access = json::parse(login->body)["access_token"];
  json exchange = {{"postBody", "access_token=" + access + "&providerId=facebook.com"}};
  auto idp = c.Post("/v1/accounts:signInWithIdp?key=k", exchange.dump(), "application/json");
  std::string idToken = json::parse(idp->body)["idToken"];
  auto backend = c.Post("/auth/facebook", {{"Authorization", idToken}},
                        json{{"firstName", name}}.dump(), "application/json");
  return json::parse(backend->body)["jtwToken"];
}

void row(const char* name, int clients, const Figures& f) {
  std::printf("%-26s %7d %10.0f %9.2f %9.2f %9ld\n", name, clients, f.perSecond, f.medianMs,
              f.p99Ms, f.failures);
}

}  // namespace

int main() {
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_economy_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  StaticFloor floor(dir, kBody);
  pobo::cloud::LocalCloudOptions options;
  options.dataFile = (dir / "cloud.sqlite").string();
  pobo::cloud::LocalCloud cloud(options);
  pobo::cloud::CloudServer server([&](const pobo::HttpRequest& r) { return cloud.handle(r); });
  if (!server.start()) return 1;
  const int port = server.port();
  httplib::Client setup("127.0.0.1", port);
  std::vector<std::string> players;
  for (int i = 0; i < 64; ++i) players.push_back(signIn(setup, "p" + std::to_string(i)));

  std::printf("%-26s %7s %10s %9s %9s %9s\n", "workload", "clients", "per second", "p50 ms",
              "p99 ms", "failures");
  double one = 0;
  for (int clients : {1, 8, 64}) {
    const int each = std::max(10, 640 / clients);
    Figures put = measure(floor.port(), clients, each, [](httplib::Client& c, int, int) {
      auto r = c.Put("/static/node.json", kBody, "application/json");
      return r && r->status == 200;
    });
    Figures claims = measure(port, clients, each, [&](httplib::Client& c, int client, int) {
      json body = json::parse(kBody);
      body["id"] = pobo::newRequestId();
      auto r = c.Post("/economy/pickups", {{"Authorization", players[client]}}, body.dump(),
                      "application/json");
      return r && r->status == 200;
    });
    if (clients == 1) one = claims.perSecond;
    row("floor PUT (file + fsync)", clients, put);
    row("pickups claim", clients, claims);
    std::printf("  claims/floor %.2f, claims against one client %.2fx\n",
                claims.perSecond / put.perSecond, one > 0 ? claims.perSecond / one : 0.0);
  }
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
