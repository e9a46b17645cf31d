// Requests per second and median latency of the local cloud over loopback HTTP: GET and PUT
// of a player's node and transaction commits on a board, next to GET and PUT of a plain file
// served by the same HTTP server (the floor). Prints figures only.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"

namespace {

using pobo::cloud::Json;
using namespace pobo::bench;

}  // namespace

int main() {
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_cloud_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "static");
  const std::string record =
      R"({"name":"ada","id":"ID","refID":"ada12","referredBy":"","email":"ada@example.com","photoUrl":"","score":1200,"gems":50,"cash":12.5,"games":7})";

  // The floor: a plain file, read through the static mount point and replaced (and synced,
  // as the cloud syncs each write) by a PUT handler.
  StaticFloor floor(dir, record);
  const int floorPort = floor.port();

  pobo::cloud::LocalCloudOptions options;
  options.dataFile = (dir / "cloud.sqlite").string();
  options.operatorSecret = "bench-operator";
  pobo::cloud::LocalCloud cloud(options);
  pobo::cloud::CloudServer server([&](const pobo::HttpRequest& r) { return cloud.handle(r); });
  if (!server.start()) return 1;
  int port = server.port();

  // A signed-in player with a record.
  httplib::Client setup("127.0.0.1", port);
  auto login = setup.Post("/local/login", R"({"displayName":"ada","email":"ada@example.com","password":"pass-ada"})",
                          "application/json");
  std::string access = Json::parse(login->body)["access_token"];
  Json exchange = {{"postBody", "access_token=" + access + "&providerId=facebook.com"}};
  auto signIn = setup.Post("/v1/accounts:signInWithIdp?key=k", exchange.dump(), "application/json");
  Json who = Json::parse(signIn->body);
  const std::string uid = who["localId"], token = who["idToken"];
  const std::string node = "/db/users/" + uid + ".json?auth=" + token;
  setup.Put(node.c_str(), record, "application/json");

  const int kCount = 3000, kWrites = 400, kTransactions = 300;
  printHeader();
  for (int clients : {1, 4}) {
    auto get = [&](const char* path) {
      return [path](httplib::Client& c, int, int) {
        auto r = c.Get(path);
        return r && r->status == 200;
      };
    };
    auto put = [&](const std::string& path) {
      return [path, &record](httplib::Client& c, int, int) {
        auto r = c.Put(path.c_str(), record, "application/json");
        return r && r->status == 200;
      };
    };
    Figures floorGet = measure(floorPort, clients, kCount, get("/static/node.json"));
    Figures cloudGet = measure(port, clients, kCount, get(node.c_str()));
    Figures floorPut = measure(floorPort, clients, kWrites, put("/static/node.json"));
    Figures cloudPut = measure(port, clients, kWrites, put(node));
    // A transaction: read with its ETag, then write if unchanged; on 412 retry on the
    // answer's value. One figure per commit.
    const std::string board = "/db/leaderboards/gem_leaderboard_day_1.json?auth=" + token;
    Figures commits = measure(port, clients, kTransactions, [&](httplib::Client& c, int, int) {
      auto cur = c.Get(board.c_str(), {{"X-Firebase-ETag", "true"}});
      if (!cur) return false;
      std::string etag = cur->get_header_value("ETag"), body = cur->body;
      for (int tries = 0; tries < 25; ++tries) {
        Json list = Json::parse(body);
        if (!list.is_array()) list = Json::array();
        if (list.size() >= 100) list.erase(list.begin());
        list.push_back({{"userName", "ada"}, {"id", uid}, {"photo", ""}, {"score", "120"}});
        auto r = c.Put(board.c_str(), {{"if-match", etag}}, list.dump(), "application/json");
        if (!r) return false;
        if (r->status == 200) return true;
        if (r->status != 412) return false;
        etag = r->get_header_value("ETag");
        body = r->body;
      }
      return false;
    });
    print("floor GET (static file)", clients, floorGet);
    print("cloud GET", clients, cloudGet);
    print("floor PUT (file + fsync)", clients, floorPut);
    print("cloud PUT", clients, cloudPut);
    print("cloud transaction commits", clients, commits);
    std::printf("  cloud/floor rate: GET %.2f, PUT %.2f\n", cloudGet.perSecond / floorGet.perSecond,
                cloudPut.perSecond / floorPut.perSecond);
  }

  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
