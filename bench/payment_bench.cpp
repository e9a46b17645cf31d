// Payment webhooks per second through the local cloud over loopback HTTP, at 1 and 64
// callers: each a signed charge.success for its own started payment (signature checked,
// verify call to a stand-in service in-process, credited in one synced transaction), then the
// same calls again as replays (nothing credited). Checks afterwards that every payment was
// credited exactly once. Prints figures only.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "cloud/backend/Tournaments.h"
#include "unit/cloud/payment_support.h"

namespace {

using namespace pobo::bench;
using pobo::cloud::backend::Profile;
using pobo::cloud::backend::Tournaments;
using pobo::cloud::test::StandInPaymentService;

constexpr int64_t kAmount = 100000;

struct Call {
  std::string body, signature;
};

}  // namespace

int main() {
  auto dir =
      std::filesystem::temp_directory_path() / ("pobo_payment_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  StaticFloor floor(dir, "{}");

  StandInPaymentService service;
  pobo::cloud::LocalCloudOptions options;
  options.dataFile = (dir / "cloud.sqlite").string();
  options.payments = service.options();
  pobo::cloud::LocalCloud cloud(options);
  pobo::cloud::CloudServer server([&](const pobo::HttpRequest& r) { return cloud.handle(r); });
  if (!server.start()) return 1;
  auto& backend = cloud.backend();

  printHeader();
  for (int clients : {1, 64}) {
    const int perClient = clients == 1 ? 1000 : 40;
    // One player per caller, one started payment per webhook.
    std::vector<std::string> uids;
    std::vector<std::vector<Call>> calls(clients);
    for (int c = 0; c < clients; ++c) {
      const std::string uid = "bench" + std::to_string(clients) + "_" + std::to_string(c);
      uids.push_back(uid);
      backend.run([&](Tournaments& t, int64_t nowMs) {
        t.signIn(Profile{uid, "Bench", "", uid + "@example.com", "", 0, 0, 0, 0, 0}, nowMs);
      });
      for (int i = 0; i < perClient; ++i) {
        auto started = backend.payments().start(uid, kAmount, "paystack");
        const std::string ref = started.body.reference;
        std::string body = StandInPaymentService::chargeBody("charge.success", ref, kAmount);
        calls[c].push_back({body, StandInPaymentService::sign(body)});
      }
    }
    auto send = [&](httplib::Client& cl, int c, int i) {
      const Call& call = calls[c][i];
      auto r = cl.Post("/payments/webhook", {{"x-paystack-signature", call.signature}}, call.body,
                       "application/json");
      return r && r->status == 200;
    };
    Figures floorPut = measure(floor.port(), clients, perClient, [](httplib::Client& cl, int, int) {
      auto r = cl.Put("/static/node.json", "{}", "application/json");
      return r && r->status == 200;
    });
    Figures credited = measure(server.port(), clients, perClient, send);
    Figures replayed = measure(server.port(), clients, perClient, send);
    print("floor PUT (file + fsync)", clients, floorPut);
    print("webhook, credited", clients, credited);
    print("webhook, replayed", clients, replayed);
    // Each payment credited once: every balance holds its payments exactly.
    int wrong = 0;
    backend.run([&](Tournaments& t, int64_t) {
      for (const auto& uid : uids)
        if (t.profile(uid)->balance != kAmount * perClient) ++wrong;
    });
    std::printf("  players whose balance is not their payments once each: %d of %d\n", wrong,
                clients);
  }
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
