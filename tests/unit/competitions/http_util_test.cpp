// The backend's HTTP client: endpoints, headers in order, the token in "bears" on GET only,
// the callback on the main thread after a time-out or failure too, the authorization value
// in the credential store, its renewal when the backend refuses it, and the backend sign-in
// after the cloud sign-in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "competitions/BackendLogin.h"
#include "competitions/HttpUtil.h"
#include "competitions/LocalStorageUtil.h"
#include "headless/HeadlessWorld.h"
#include "net/CurlTransport.h"
#include "platform/http/InProcessTransport.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "support/Wait.h"

namespace pobo {
namespace {

constexpr const char* kBase = "http://backend.test";

// The component the routines run on; it keeps what its callbacks saw.
struct Screen : Behaviour<Screen> {
  // Never cleared between requests, so a test that sends several in turn waits for the running
  // total: waitFor(1), then waitFor(2), then waitFor(3).
  std::vector<FinishedRequest> done;
  // Filled in step with done; the tests compare these ids with their own thread's id.
  std::vector<std::thread::id> threads;
  void onAnswer(const FinishedRequest& r) {
    done.push_back(r);
    threads.push_back(std::this_thread::get_id());
  }
};

// A cloud sign-in that is always signed in as one player.
class SignedInAuth : public AuthService {
 public:
  // Atomic, so a token request made on another thread may read it while a test switches it.
  std::atomic<bool> in{true};
  std::atomic<int> signOuts{0};
  // Calls done before returning, so a caller that passes straight through to this class has its
  // result as soon as the call returns.
  void signInWithFacebook(const std::string&, AuthDone done) override {
    AuthResult r;
    r.user = currentUser();
    done(r);
  }
  bool signedIn() const override { return in; }
  AuthUser currentUser() const override {
    return {"uid-ann", "Ann Lee", "ann@example.com", "http://pictures/ann.png"};
  }
  void signOut() override {
    in = false;
    ++signOuts;
  }
  // After a sign-out the token is empty, which leaves a renewal with nothing to present to the
  // backend.
  void idToken(TokenCallback got) override { got(in ? "cloud-id-token" : ""); }
};

// A backend that records every request. The match endpoints want the value "fresh" (or what
// `accepted` holds); "/auth/facebook" hands out `issued`, after `gate` opens.
class FakeBackend {
 public:
  // Guards the fields below. handle may run off the test's thread, so what it shares with the test
  // is read and changed under this lock.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<HttpRequest> seen;
  std::string accepted = "fresh";
  std::string issued = "fresh";
  bool gateOpen = true;

  // The request is recorded before the answer is chosen, so one that is still held at the gate
  // already shows in requests(). The sign-out test relies on that to know a sign-in is under way.
  HttpResponse handle(const HttpRequest& r) {
    std::unique_lock lock(mutex);
    seen.push_back(r);
    HttpResponse out;
    out.status = 200;
    if (r.path() == "/auth/facebook") {
      // The wait gives up the lock while it sleeps, so requests() and open() can still get in.
      // With the gate open it returns at once; the 20 seconds bound a run in which nobody opens
      // it.
      cv.wait_for(lock, std::chrono::seconds(20), [this] { return gateOpen; });
      // issued is read after the wait, so the value in force when the gate opens is the one handed
      // out. The pieces join into a body ending in "jtwToken":"fresh"} when issued is "fresh".
      out.body = R"({"message":"Signed in","isSuccessful":true,"jtwToken":")" + issued + "\"}";
    } else if (r.header("Authorization") == accepted) {
      out.body = R"({"message":"ok","isSuccessful":true})";
    } else {
      // This status is what sets off a renewal in the client.
      out.status = 401;
      out.body = R"({"message":"Token expired","isSuccessful":false})";
    }
    return out;
  }
  // Returns a copy, so a test can index the result while further requests are still being added.
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }
  // The flag changes under the same mutex the waiter checks it with, so the notification cannot
  // fall between that check and the waiter going to sleep.
  void open() {
    std::lock_guard lock(mutex);
    gateOpen = true;
    cv.notify_all();
  }
};

class HttpUtilTest : public ::testing::Test {
 protected:
  HeadlessWorld w;
  Screen* screen = nullptr;
  FakeBackend backend;
  std::shared_ptr<SignedInAuth> auth = std::make_shared<SignedInAuth>();
  std::shared_ptr<MemoryPrefsStore> prefs = std::make_shared<MemoryPrefsStore>();
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();

  void SetUp() override {
    Prefs::setStore(prefs);
    Credentials::setStore(credentials);
    // The scene in w owns the component; this pointer is good for as long as w keeps it.
    screen = &w.scene().create("screen").addComponent<Screen>();
    w.scene().wake();
    w.step();
    connect(std::make_shared<InProcessTransport>(
        [this](const HttpRequest& r) { return backend.handle(r); }));
  }
  void TearDown() override {
    // The connection and both stores are set through static calls, so they would outlast the
    // fixture. The transport's handler also holds this fixture's address and must not stay in use
    // after it.
    HttpUtil::configure(nullptr);
    Prefs::setStore(nullptr);
    Credentials::setStore(nullptr);
  }
  // A null a means the fixture's own auth. The sign-in test passes its wrapper here instead, and
  // the default time-out is the 60000 that the header test expects to find on the requests.
  void connect(std::shared_ptr<HttpClient> http, int timeoutMs = 60000,
               std::shared_ptr<AuthService> a = nullptr) {
    auto c = std::make_shared<BackendConnection>();
    c->http = std::move(http);
    c->baseUrl = kBase;
    c->timeoutMs = timeoutMs;
    c->auth = a ? a : auth;
    // Configuring also rewrites the endpoint strings: here they begin with kBase, while after
    // configure(nullptr) they are bare paths. Build a URL from them after this call, not before.
    HttpUtil::configure(c);
  }
  RequestCallback callback() {
    return [s = screen](const FinishedRequest& r) { s->onAnswer(r); };
  }
  // Runs frames until n callbacks came (bounded).
  bool waitFor(size_t n) {
    // Each poll runs one frame, because the callbacks are delivered from frames; waiting without
    // stepping would not bring them.
    return test::waitFor([&] {
      w.step();
      return screen->done.size() >= n;
    });
  }
};

TEST_F(HttpUtilTest, EndpointsFollowTheBaseUrl) {
  struct Case {
    // A reference to the static string itself, read after SetUp has configured the base URL.
    const std::string& field;
    const char* path;
  } cases[] = {{HttpUtil::royalRumbleSearch, "/match/royal-rumble/search"},
               {HttpUtil::royalRumbleCreate, "/match/royal-rumble/create"},
               {HttpUtil::royalRumbleJoin, "/match/royal-rumble/join"},
               {HttpUtil::royalRumbleInit, "/match/royal-rumble/init"},
               {HttpUtil::submitRoyalRumbleScore, "/match/royal-rumble/submit"},
               {HttpUtil::getPlayersInAMatch, "/match/royal-rumble/players"},
               {HttpUtil::leaderBoardUrl, "/leader-board"},
               {HttpUtil::userProfileUrl, "/user"},
               {HttpUtil::facebookAuthUrl, "/auth/facebook"},
               {HttpUtil::matchHistory, "/match/entered"},
               {HttpUtil::oneVOnePair, "/match/one-v-one/pair"},
               {HttpUtil::oneVOneMatch, "/match/one-v-one"},
               {HttpUtil::oneVOneReady, "/match/one-v-one/ready"},
               {HttpUtil::oneVOneAlive, "/match/one-v-one/alive"},
               {HttpUtil::oneVOneSubmit, "/match/one-v-one/submit"},
               {HttpUtil::oneVOneCancel, "/match/one-v-one/cancel"}};
  EXPECT_EQ(HttpUtil::baseUrl, kBase);
  for (const auto& c : cases) EXPECT_EQ(c.field, std::string(kBase) + c.path);

  // This is the value the fake backend accepts, so the search is answered on its first sending.
  LocalStorageUtil::saveAuthKey("fresh");
  screen->startRoutine(HttpUtil::Post(HttpUtil::royalRumbleSearch + "/" + std::to_string(0),
                                      RoyalRumbleSearchRequest{}.toJson(), callback()));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(backend.requests()[0].url, "http://backend.test/match/royal-rumble/search/0");
  EXPECT_EQ(backend.requests()[0].body, RoyalRumbleSearchRequest{}.toJson());
}

TEST_F(HttpUtilTest, GetCarriesTheTokenInBearsAndAuthorizationPostOnlyInAuthorization) {
  LocalStorageUtil::saveAuthKey("fresh");
  screen->startRoutine(HttpUtil::Get(HttpUtil::royalRumbleInit + "/t1", callback()));
  screen->startRoutine(
      HttpUtil::Post(HttpUtil::royalRumbleJoin, R"({"matchID":"t1"})", callback()));
  // Nothing reaches the callbacks before a frame runs.
  EXPECT_TRUE(screen->done.empty());
  ASSERT_TRUE(waitFor(2));
  auto seen = backend.requests();
  ASSERT_EQ(seen.size(), 2u);
  // Both requests are under way together and may arrive in either order, so they are told apart by
  // method, not by position.
  const HttpRequest& get = seen[0].method == "GET" ? seen[0] : seen[1];
  const HttpRequest& post = seen[0].method == "GET" ? seen[1] : seen[0];
  EXPECT_EQ(get.headers, (HttpHeaders{{"Content-Type", "application/json"},
                                      {"bears", "fresh"},
                                      {"Authorization", "fresh"}}));
  EXPECT_EQ(get.body, "");
  EXPECT_EQ(post.headers,
            (HttpHeaders{{"Content-Type", "application/json"}, {"Authorization", "fresh"}}));
  EXPECT_EQ(post.body, R"({"matchID":"t1"})");
  EXPECT_EQ(get.timeoutMs, 60000);
  EXPECT_EQ(post.timeoutMs, 60000);
  // waitFor steps the world on the test's own thread, which is therefore where the callbacks must
  // run.
  for (auto id : screen->threads) EXPECT_EQ(id, std::this_thread::get_id());
  for (const auto& r : screen->done) {
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(parseResponse<ResponseModel>(r.text()).ok());
  }
  // With no value stored the headers still go, empty.
  EXPECT_EQ(
      HttpUtil::headersFor("GET", ""),
      (HttpHeaders{{"Content-Type", "application/json"}, {"bears", ""}, {"Authorization", ""}}));
}

TEST_F(HttpUtilTest, ABackendThatNeverAnswersEndsInTheCallbackAfterTheTimeOut) {
  // A loopback port that takes connections and never answers.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroing leaves the port at 0, so bind picks a free one; getsockname then reads back which it
  // was, for the base URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into this backlog without an accept call, so the client
  // connects and sends, then waits for an answer until its time-out.
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // Built by hand rather than through connect(), which would set kBase and an auth service; here
  // no sign-in is given.
  auto c = std::make_shared<BackendConnection>();
  c->http = std::make_shared<CurlTransport>();
  c->baseUrl = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  c->timeoutMs = 300;
  HttpUtil::configure(c);

  screen->startRoutine(HttpUtil::Get(HttpUtil::getPlayersInAMatch + "/t1", callback()));
  screen->startRoutine(HttpUtil::Post(HttpUtil::royalRumbleCreate, "{}", callback()));
  ASSERT_TRUE(waitFor(2));
  for (const auto& r : screen->done) {
    EXPECT_TRUE(r.failed());
    // rfind with position 0 matches at the start alone, so this is a prefix test. The text is
    // libcurl's own for a time-out, which tells this failure from, say, a refused connection.
    EXPECT_EQ(r.response.error.rfind("Timeout was reached", 0), 0u) << r.response.error;
    EXPECT_EQ(r.request.timeoutMs, 300);
    EXPECT_FALSE(parseResponse<PlayersInMatchResponse>(r).ok());
  }
  for (auto id : screen->threads) EXPECT_EQ(id, std::this_thread::get_id());
  HttpUtil::configure(nullptr);
  ::close(listener);
}

TEST_F(HttpUtilTest, WithoutABackendTheCallbackStillRuns) {
  HttpUtil::configure(nullptr);
  EXPECT_EQ(HttpUtil::royalRumbleSearch, "/match/royal-rumble/search");
  screen->startRoutine(HttpUtil::Post(HttpUtil::royalRumbleSearch + "/0", "{}", callback()));
  // The failure is not reported from inside startRoutine; the callback waits for a frame, just as
  // a real answer would.
  EXPECT_TRUE(screen->done.empty());
  ASSERT_TRUE(waitFor(1));
  EXPECT_TRUE(screen->done[0].failed());
  EXPECT_FALSE(parseResponse<RoyalRumbleSearchResponse>(screen->done[0]).ok());
}

TEST_F(HttpUtilTest, ARefusedValueIsRenewedOnceAndTheRequestSentAgain) {
  // Opened before the first value is saved, so log lines from the saving are searched too.
  LogCapture log;
  LocalStorageUtil::saveAuthKey("stale");
  screen->startRoutine(HttpUtil::Post(HttpUtil::royalRumbleSearch + "/0", "{}", callback()));
  ASSERT_TRUE(waitFor(1));
  auto seen = backend.requests();
  // One callback but three requests: the refused search, the sign-in that fetches a new value, and
  // the search sent again.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Authorization"), "stale");
  EXPECT_EQ(seen[1].path(), "/auth/facebook");
  EXPECT_EQ(seen[1].header("Authorization"), "cloud-id-token");
  // The display name "Ann Lee" is split into first and last name; the rest of the body is the
  // cloud user's email, id and picture.
  EXPECT_EQ(seen[1].body, FacebookLoginRequest({"Ann", "Lee", "ann@example.com", "uid-ann",
                                                "http://pictures/ann.png"})
                              .toJson());
  EXPECT_EQ(seen[2].header("Authorization"), "fresh");
  EXPECT_TRUE(parseResponse<ResponseModel>(screen->done[0]).ok());
  // The callback sees the request as it was sent the second time, not the refused one.
  EXPECT_EQ(screen->done[0].request.header("Authorization"), "fresh");
  // Kept in the credential store only.
  EXPECT_EQ(credentials->get("authorization"), "fresh");
  EXPECT_FALSE(prefs->hasKey("authorization"));
  for (const auto& line : log.texts()) {
    EXPECT_EQ(line.find("fresh"), std::string::npos) << line;
    EXPECT_EQ(line.find("stale"), std::string::npos) << line;
    EXPECT_EQ(line.find("cloud-id-token"), std::string::npos) << line;
  }

  // A backend that refuses the new value too: the callback gets that answer, no third try.
  backend.accepted = "never";
  screen->startRoutine(HttpUtil::Get(HttpUtil::royalRumbleInit + "/t1", callback()));
  ASSERT_TRUE(waitFor(2));
  // Three from before plus three now: the GET with the stored "fresh", a sign-in that issues
  // "fresh" again, and the repeated GET, refused as well.
  EXPECT_EQ(backend.requests().size(), 6u);
  EXPECT_EQ(screen->done[1].response.status, 401);
  EXPECT_EQ(parseResponse<ResponseModel>(screen->done[1]).message, "Token expired");

  // Signed out of the cloud: nothing to renew with.
  auth->in = false;
  screen->startRoutine(HttpUtil::Get(HttpUtil::royalRumbleInit + "/t1", callback()));
  ASSERT_TRUE(waitFor(3));
  // One more than the six before: the GET goes out once, and with an empty cloud token neither a
  // sign-in nor a repeat follows.
  EXPECT_EQ(backend.requests().size(), 7u);
}

TEST_F(HttpUtilTest, TheBackendSignInFollowsTheCloudSignInAndSignOutForgetsIt) {
  auto following = BackendLogin::following(auth);
  // Keeps the same transport, and so the same fake backend, but puts the wrapper in place as the
  // connection's auth.
  connect(HttpUtil::connection()->http, 60000, following);
  bool signedIn = false;
  following->signInWithFacebook("social-token",
                                [&](const AuthResult& r) { signedIn = !r.failed(); });
  EXPECT_TRUE(signedIn);
  // The cloud result is already in, but the backend's value arrives separately and has to be
  // waited for. This wait runs no frames, so storing the value does not depend on them.
  ASSERT_TRUE(test::waitFor([&] { return credentials->get("authorization") == "fresh"; }));
  EXPECT_EQ(backend.requests().at(0).path(), "/auth/facebook");
  EXPECT_EQ(following->currentUser().userId, "uid-ann");

  following->signOut();
  EXPECT_EQ(auth->signOuts, 1);
  EXPECT_EQ(LocalStorageUtil::getAuthKey(), "");

  // A backend sign-in still under way when the player signs out stores nothing.
  auth->in = true;
  {
    // The handler reads both fields under this lock, possibly on another thread.
    std::lock_guard lock(backend.mutex);
    backend.gateOpen = false;
    backend.issued = "late";
  }
  std::atomic<int> finished{0};
  // Starts as true, so the false expected below can only come from the callback.
  std::atomic<bool> stored{true};
  BackendLogin::login([&](bool ok) {
    stored = ok;
    ++finished;
  });
  // A second call while the first is under way waits for it rather than sending again.
  BackendLogin::login([&](bool) { ++finished; });
  // The second request is this sign-in, now held at the gate. Signing out before it was sent would
  // test a different case.
  ASSERT_TRUE(test::waitFor([&] { return backend.requests().size() == 2; }));
  // The order matters: the sign-out has to come before the gate opens, or "late" could be stored
  // first.
  following->signOut();
  backend.open();
  // Both callbacks write to locals of this test, so it waits for both before it goes on to its
  // end.
  ASSERT_TRUE(test::waitFor([&] { return finished == 2; }));
  // The backend did answer with success and a value; the sign-out in between is what turns the
  // result into false.
  EXPECT_FALSE(stored);
  EXPECT_EQ(LocalStorageUtil::getAuthKey(), "");
  // Still the first sign-in and the gated one: the second login call shared the answer and sent
  // nothing itself.
  EXPECT_EQ(backend.requests().size(), 2u);
}

TEST(LocalStorageUtil, KeysAndWhereValuesLive) {
  auto prefs = std::make_shared<MemoryPrefsStore>();
  auto credentials = std::make_shared<MemoryCredentialStore>();
  Prefs::setStore(prefs);
  Credentials::setStore(credentials);
  const char* names[] = {"firstName", "lastName", "email", "games",    "wins",
                         "draws",     "losses",   "cash",  "photoUrl", "authorization"};
  // The cast ties names to the order of the Keys enumeration, so a reordered key fails here; a new
  // one needs its name in the array and a higher bound.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(LocalStorageUtil::keyName(static_cast<LocalStorageUtil::Keys>(i)), names[i]);

  EXPECT_EQ(LocalStorageUtil::getAuthKey(), "");
  LocalStorageUtil::saveAuthKey("t0k3n");
  EXPECT_EQ(LocalStorageUtil::getAuthKey(), "t0k3n");
  EXPECT_EQ(credentials->get("authorization"), "t0k3n");
  // Every way of writing the authorization value keeps it out of the preferences file.
  LocalStorageUtil::save("authorization", std::string("other"));
  LocalStorageUtil::saveAuthKey("authorization", "third");
  EXPECT_EQ(LocalStorageUtil::get("authorization"), "third");
  EXPECT_FALSE(prefs->hasKey("authorization"));
  LocalStorageUtil::saveAuthKey("");
  EXPECT_EQ(credentials->get("authorization"), "");

  LocalStorageUtil::save("firstName", std::string("Ann"));
  // The two-argument form takes other names as well: "email" goes to the preferences, whereas
  // "authorization" above went to the credential store.
  LocalStorageUtil::saveAuthKey("email", "ann@example.com");
  LocalStorageUtil::save("games", 7);
  EXPECT_EQ(prefs->getString("firstName"), "Ann");
  EXPECT_EQ(LocalStorageUtil::get("email"), "ann@example.com");
  EXPECT_EQ(prefs->getInt("games"), 7);
  EXPECT_EQ(credentials->get("firstName"), "");
  // This test has no fixture to clean up after it, so it detaches its own stores.
  Prefs::setStore(nullptr);
  Credentials::setStore(nullptr);
}

}  // namespace
}  // namespace pobo
