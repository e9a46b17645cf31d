// The tournament backend of the local cloud over real loopback HTTP: a whole tournament from
// creation to settlement, concurrent joins for the last places, refusals; and the game's
// backend client signing in after the cloud sign-in and talking to it through the real
// transport.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "app/CloudSetup.h"
#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"
#include "competitions/HttpUtil.h"
#include "competitions/LocalStorageUtil.h"
#include "headless/HeadlessWorld.h"
#include "net/CurlTransport.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "unit/cloud/backend_support.h"

namespace pobo {
namespace {

using cloud::test::Answer;
using cloud::test::BackendPlayer;
using nlohmann::json;

// In milliseconds, the unit of the manual clock.
constexpr int64_t kHour = 3600 * 1000;
const std::string kApiKey = "api-key-backend-tests";

// Players talk to the cloud over HTTP, while the tests reach into local->backend() for what no
// player may do, such as crediting a balance. Time stands still unless a test advances the clock,
// so deadlines and token expiry are exact.
class TournamentServer : public ::testing::Test {
 protected:
  // The process ID and the test name keep tests that run side by side from sharing a database
  // file.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("pobo_backend_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(1767225600000);
  std::unique_ptr<cloud::LocalCloud> local;
  std::unique_ptr<cloud::CloudServer> server;
  std::shared_ptr<CurlTransport> curl = std::make_shared<CurlTransport>();
  cloud::test::Sender send;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.apiKey = kApiKey;
    o.clock = clock;
    // Both lifetimes are 100 hours: longer than the 48-hour jump to settlement, so the players'
    // tokens still work there, and shorter than the 101 hours with which the refusal test makes
    // one expire.
    o.tokenLifetimeSeconds = 100 * 3600;
    o.backend.tokenLifetimeSeconds = 100 * 3600;
    o.newAccountsPerAddress = 1000;  // many players, all on loopback
    local = std::make_unique<cloud::LocalCloud>(o);
    // The handler holds a plain pointer to local, so the server must be gone before local is.
    // TearDown keeps that order.
    server = std::make_unique<cloud::CloudServer>(
        [l = local.get()](const HttpRequest& r) { return l->handle(r); });
    // Port 0 lets the system pick a free port. The base URL is known only after the start, so the
    // sender is made afterwards.
    ASSERT_TRUE(server->start("127.0.0.1", 0)) << server->error();
    send = cloud::test::senderTo(server->baseUrl(), curl);
  }
  void TearDown() override {
    server.reset();
    local.reset();
    std::filesystem::remove_all(dir);
  }
  // Signs the player up over HTTP, then credits the balance inside the backend. With a balance of
  // 0 no credit is booked at all.
  BackendPlayer player(const std::string& name, int64_t balance) {
    BackendPlayer p = cloud::test::backendPlayer(send, name, kApiKey);
    if (balance > 0)
      local->backend().run(
          [&](cloud::backend::Tournaments& t, int64_t nowMs) { t.credit(p.uid, balance, nowMs); });
    return p;
  }
  // Gives null when the tournament is not listed or the answer has no content, which lets a caller
  // test for absence.
  static json row(const Answer& search, const std::string& id) {
    for (const auto& m : search.body.value("content", json::array()))
      if (m["id"] == id) return m;
    return nullptr;
  }
};

TEST_F(TournamentServer, ATournamentFromCreationToSettlement) {
  BackendPlayer ann = player("ann", 100000), bob = player("bob", 100000);
  Answer created = ann.create("Cup", 10000, 10);
  ASSERT_TRUE(created.ok()) << created.body;
  std::string id = created.body["id"];
  json listed = row(bob.search(), id);
  ASSERT_FALSE(listed.is_null());
  EXPECT_EQ(listed["name"], "Cup");
  EXPECT_EQ(listed["entryFee"], 10000);
  EXPECT_EQ(listed["competitorLimit"], 10);

  // The same join sent twice is charged once.
  EXPECT_TRUE(ann.join(id).ok());
  EXPECT_FALSE(ann.join(id).ok());
  EXPECT_TRUE(bob.join(id).ok());
  // 100000 less one fee of 10000. Ann also created the tournament, so creating it cost her
  // nothing.
  EXPECT_EQ(ann.balance(), 90000);
  EXPECT_EQ(bob.balance(), 90000);
  EXPECT_EQ(row(ann.search(), id)["numberOfCompetitors"], 2);

  Answer stageA = ann.get("/match/royal-rumble/init/" + id);
  Answer stageB = bob.get("/match/royal-rumble/init/" + id);
  ASSERT_TRUE(stageA.ok()) << stageA.body;
  // Both competitors must get the same stage. It travels as JSON text inside a JSON string, hence
  // the second parse below.
  EXPECT_EQ(stageA.body["data"], stageB.body["data"]);
  EXPECT_EQ(json::parse(stageA.body["data"].get<std::string>()).size(), 400u);

  clock->advanceMillis(30000);
  EXPECT_EQ(ann.submit(id, 500).status, 422);  // 500 points do not fit into 30 seconds
  EXPECT_TRUE(ann.submit(id, 28).ok());
  // Refused although it is higher: the first accepted score stands.
  EXPECT_FALSE(ann.submit(id, 29).ok());
  // 31 points in 30 seconds still pass, so the limit lies somewhat above one point a second.
  EXPECT_TRUE(bob.submit(id, 31).ok());
  EXPECT_EQ(row(ann.search(), id)["matchEnded"], false);

  clock->advanceMillis(48 * kHour);
  // Nothing here calls for a settlement before the result is read; once the clock is past the end,
  // the search already reports it and the prize is paid.
  json ended = row(ann.search(), id);
  EXPECT_EQ(ended["matchEnded"], true);
  // The prize is both fees, 2 x 10000, and goes to Bob for 31 points against 28, which brings him
  // to 110000.
  EXPECT_EQ(bob.balance(), 90000 + 20000);
  EXPECT_EQ(ann.balance(), 90000);
  Answer players = ann.get("/match/royal-rumble/players/" + id);
  ASSERT_TRUE(players.ok()) << players.body;
  ASSERT_EQ(players.body["players"].size(), 2u);
  EXPECT_EQ(players.body["players"][0]["firstName"], "bob");
  EXPECT_EQ(players.body["players"][0]["position"], 1);
  EXPECT_EQ(players.body["players"][1]["position"], 2);
  EXPECT_EQ(players.body["winners"][0]["firstName"], "bob");
  // Settled once.
  int again = -1;
  local->backend().run(
      [&](cloud::backend::Tournaments& t, int64_t nowMs) { again = t.settleDue(nowMs); });
  EXPECT_EQ(again, 0);
  EXPECT_EQ(bob.balance(), 110000);
}

TEST_F(TournamentServer, TwentyConcurrentJoinsForTenPlacesAdmitTen) {
  // The host needs no money, since creating is free, and does not join, so all ten places are left
  // to the others.
  BackendPlayer host = player("host", 0);
  std::string id = host.create("Rush", 500, 10).body.value("id", "");
  std::vector<BackendPlayer> players;
  for (int i = 0; i < 20; ++i) players.push_back(player("p" + std::to_string(i), 1000));
  // Sized before the threads start. Each thread writes only its own element and the vector never
  // grows, so no lock is needed.
  std::vector<Answer> answers(players.size());
  std::latch start(static_cast<std::ptrdiff_t>(players.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < players.size(); ++i)
    threads.emplace_back([&, i] {
      // Holds every thread until all twenty have arrived, so the joins really compete and do not
      // follow the order of thread creation.
      start.arrive_and_wait();
      answers[i] = players[i].join(id);
    });
  // The answers may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  int admitted = 0, full = 0;
  for (const auto& a : answers) {
    if (a.ok()) ++admitted;
    // Counted apart from the admitted: 10 and 10 add up to all twenty, so no join failed for
    // another reason.
    if (a.message() == "This tournament is full") ++full;
  }
  EXPECT_EQ(admitted, 10);
  EXPECT_EQ(full, 10);
  int64_t balances = 0;
  for (const auto& p : players) balances += p.balance();
  // 20000 less ten fees of 500 is 15000; a refused join must not cost anything.
  EXPECT_EQ(balances, 20 * 1000 - 10 * 500);
  EXPECT_EQ(row(host.search(), id)["numberOfCompetitors"], 10);
  EXPECT_EQ(host.get("/match/royal-rumble/players/" + id).body["players"].size(), 10u);
}

TEST_F(TournamentServer, RefusalsOverTheWire) {
  BackendPlayer ann = player("ann", 50);
  std::string id = ann.create("Dear", 100, 5).body.value("id", "");
  // A fee of 100 against a balance of 50. The balance is read again below to show that nothing was
  // taken.
  Answer poor = ann.join(id);
  EXPECT_EQ(poor.status, 402);
  EXPECT_EQ(poor.message(), "Your balance is below the entry fee");
  EXPECT_EQ(poor.body["isSuccessful"], false);
  EXPECT_EQ(poor.body["successful"], false);
  EXPECT_EQ(ann.balance(), 50);

  // Built by hand without signing up, so the token is empty; the next player has one that the
  // backend never issued.
  BackendPlayer nobody{send, "nobody", "", ""};
  EXPECT_EQ(nobody.get("/user").status, 401);
  EXPECT_EQ(nobody.search().status, 401);
  BackendPlayer forged{send, "forged", "", "forged-token"};
  EXPECT_EQ(forged.join(id).status, 401);
  // One hour past the lifetime set in SetUp. The same token worked for the balance above, so only
  // its age can be the reason.
  clock->advanceMillis(101 * kHour);
  Answer expired = ann.get("/user");
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.message(), "Token expired");
}

TEST_F(TournamentServer, TheGamesClientSignsInAfterTheCloudSignInAndTalksToTheBackend) {
  Prefs::setStore(std::make_shared<MemoryPrefsStore>());
  auto credentials = std::make_shared<MemoryCredentialStore>();
  Credentials::setStore(credentials);
  Settings s;
  // One server plays every part, so the database, sign-in, backend and probe addresses all start
  // from the same base.
  const std::string base = server->baseUrl();
  s.databaseUrl = s.leaderboardDatabaseUrl = base + "/db";
  s.authUrl = s.tokenUrl = base;
  s.apiKey = kApiKey;
  s.backendUrl = base;
  s.probeUrl = base + "/generate_204";
  {
    CloudSetup setup(s);
    setup.install();
    // install() derives the game's request addresses from backendUrl, so this has to hold before
    // any request is made.
    ASSERT_EQ(HttpUtil::royalRumbleSearch, base + "/match/royal-rumble/search");
    // The account is made by a plain request. Its display name "Ann Lee" comes back from the
    // backend split into first and last name.
    json login = json::parse(
        send("POST", "/local/signup",
             json{{"displayName", "Ann Lee"}, {"email", "ann@x.org"}, {"password", "ann's pw"}}
                 .dump(),
             {})
            .body);
    auto auth = setup.services()->auth;
    // Atomic, because the callback may run on another thread than this one.
    std::atomic<bool> signedIn{false};
    auth->signInWithFacebook(login["access_token"], [&](const AuthResult& r) {
      EXPECT_FALSE(r.failed()) << r.error;
      signedIn = true;
    });
    // The backend sign-in follows the cloud sign-in, so its key is the later sign and the one to
    // wait for, up to about 10 seconds.
    for (int i = 0; i < 2000 && LocalStorageUtil::getAuthKey().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(signedIn);
    const std::string token = LocalStorageUtil::getAuthKey();
    ASSERT_FALSE(token.empty());
    // Uses the token that the game's client obtained, which shows that the backend accepts it and
    // ties it to the right player.
    BackendPlayer ann{send, "Ann", auth->currentUser().userId, token};
    EXPECT_EQ(ann.get("/user").body["firstName"], "Ann");
    EXPECT_EQ(ann.get("/user").body["lastName"], "Lee");

    // Declared after setup, so it is destroyed first and its routines never outlive the services.
    HeadlessWorld w;
    struct Screen : Behaviour<Screen> {
      std::vector<FinishedRequest> done;
    };
    auto* screen = &w.scene().create("screen").addComponent<Screen>();
    w.scene().wake();
    auto keep = [screen](const FinishedRequest& r) { screen->done.push_back(r); };
    MatchCreationRequest create{"Evening", 20000, "RoyalRumble", 8};
    screen->startRoutine(HttpUtil::Post(HttpUtil::royalRumbleCreate, create.toJson(), keep));
    // The request's routine advances only when the world steps, so the loop has to step and not
    // merely sleep.
    for (int i = 0; i < 2000 && screen->done.empty(); ++i) {
      w.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(screen->done.size(), 1u);
    EXPECT_TRUE(parseResponse<MatchEntryResponse>(screen->done[0]).ok()) << screen->done[0].text();
    screen->startRoutine(HttpUtil::Post(HttpUtil::royalRumbleSearch + "/0",
                                        RoyalRumbleSearchRequest{}.toJson(), keep));
    // done still holds the answer to the creation, so the search has arrived when there are two.
    for (int i = 0; i < 2000 && screen->done.size() < 2; ++i) {
      w.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(screen->done.size(), 2u);
    auto page = parseResponse<RoyalRumbleSearchResponse>(screen->done[1]);
    ASSERT_TRUE(page.ok()) << screen->done[1].text();
    ASSERT_EQ(page.content.size(), 1u);
    EXPECT_EQ(page.content[0].name, "Evening");
    EXPECT_EQ(page.content[0].entryFee, 20000);
    // Creating a tournament does not enter its creator; that takes a join.
    EXPECT_FALSE(page.content[0].registered);

    auth->signOut();
    EXPECT_EQ(credentials->get("authorization"), "");
  }
  // setup went out of scope with the block above, and its end must also take down the connection
  // it installed.
  EXPECT_EQ(HttpUtil::connection(), nullptr);
  // The stores are shared by the whole process, so they are removed to keep later tests from using
  // this one's.
  Prefs::setStore(nullptr);
  Credentials::setStore(nullptr);
}

}  // namespace
}  // namespace pobo
