// The local cloud's streamed reads as the wire carries them: what a stream's sink receives,
// and which requests are answered instead of streamed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

using namespace std::chrono_literals;

// Records what the cloud sends; the test waits for it.
class RecordingSink : public HttpStreamSink {
 public:
  void begin(const HttpHeaders& headers) override {
    std::lock_guard lock(mutex_);
    began_ = true;
    headers_ = headers;
  }
  // Returning false tells the cloud that the stream is over, whether it closed the stream itself
  // or the peer left. Nothing is recorded after that.
  bool write(const std::string& bytes) override {
    std::lock_guard lock(mutex_);
    if (closed_ || gone_) return false;
    text_ += bytes;
    cv_.notify_all();
    return true;
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }
  bool closed() const override {
    std::lock_guard lock(mutex_);
    return closed_ || gone_;
  }
  // The peer went away without a word.
  void leave() {
    std::lock_guard lock(mutex_);
    // No one is notified, because the waits below look for text or for a close by the cloud. The
    // cloud has to find out by asking closed() or by a failed write.
    gone_ = true;
  }
  // Compares just the end of what has arrived, so the expected bytes must be the latest ones.
  // Returns false once the limit has passed.
  bool waitFor(const std::string& tail, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      return text_.size() >= tail.size() &&
             text_.compare(text_.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  // True only for close(); a peer that left through leave() does not count.
  bool waitClosed() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return closed_; });
  }
  // Returns a copy, because the cloud may go on writing while the test compares.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool began() const {
    std::lock_guard lock(mutex_);
    return began_;
  }
  HttpHeaders headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
  }

 private:
  // Guards the fields below, which the cloud and the test reach from different threads. It is
  // mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool began_ = false, closed_ = false, gone_ = false;
  HttpHeaders headers_;
  std::string text_;
};

// The Accept header is what asks for a stream; without it the same URL is an ordinary read.
HttpRequest streamRequest(const std::string& target) {
  HttpRequest r;
  r.url = "http://cloud" + target;
  r.headers = {{"Accept", "text/event-stream"}};
  return r;
}

// A cloud on a hand-set clock with two signed-in players.
struct TwoPlayers {
  explicit TwoPlayers(StreamOptions streams)
      : f(clock, 3600, streams), ada(f.signIn("ada")), bob(f.signIn("bob")) {}
  // Declared before the fixture, which is built with it, and the players come last because signing
  // in goes through the fixture.
  std::shared_ptr<ManualClockSource> clock = std::make_shared<ManualClockSource>(1'700'000'000'000);
  CloudFixture f;
  Player ada, bob;
};

std::string op() {
  return std::string("auth=") + CloudFixture::kOperator;
}

TEST(StreamHub, AStreamStartsWithTheWholeValueThenHearsWritesAndKeepAlives) {
  StreamOptions streams;
  // Short intervals let keep-alives and the check for departed peers happen within the test's
  // waits.
  streams.keepAliveMs = 50;
  streams.checkMs = 10;
  CloudFixture f(nullptr, 3600, streams);
  ASSERT_EQ(f.send("PUT", "/db/games/g1.json?" + op(), R"({"a":1,"list":[5,6]})").status, 200);
  auto sink = std::make_shared<RecordingSink>();
  // An empty result means the sink has been taken over as a stream; a value is an ordinary answer
  // to send instead.
  auto answer = f.cloud().stream(streamRequest("/db/games/g1.json?" + op()), sink);
  ASSERT_FALSE(answer.has_value()) << answer->body;
  EXPECT_TRUE(sink->began());
  EXPECT_EQ(sink->headers(),
            (HttpHeaders{{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}}));
  const std::string first =
      "event: put\ndata: {\"data\":{\"a\":1,\"list\":[5,6]},\"path\":\"/\"}\n\n";
  // Read without waiting: the whole value has been written by the time stream() returns.
  EXPECT_EQ(sink->text(), first);
  ASSERT_EQ(f.send("PATCH", "/db/games/g1.json?" + op(), R"({"b":true,"c/d":null})").status, 200);
  const std::string patch =
      "event: patch\ndata: {\"data\":{\"b\":true,\"c/d\":null},\"path\":\"/\"}\n\n";
  ASSERT_TRUE(sink->waitFor(patch));
  // Quiet now: keep-alives only.
  ASSERT_TRUE(sink->waitFor("event: keep-alive\ndata: null\n\n"));
  std::string heard = sink->text();
  const std::string keepAlive = "event: keep-alive\ndata: null\n\n";
  // How many keep-alives arrive depends on timing, so they are removed before the rest is compared
  // exactly.
  for (size_t at; (at = heard.find(keepAlive)) != std::string::npos;)
    heard.erase(at, keepAlive.size());
  EXPECT_EQ(heard, first + patch);
  EXPECT_EQ(f.cloud().openStreams(), 1u);
  // A peer that has gone is dropped at the next look.
  sink->leave();
  // Leaving wakes no one, so this polls, for about a second at most.
  for (int i = 0; i < 200 && f.cloud().openStreams() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.cloud().openStreams(), 0u);
}

TEST(StreamHub, RequestsThatCannotBeStreamedAreAnswered) {
  StreamOptions streams;
  streams.maxStreams = 1;
  TwoPlayers t(streams);
  // Names the members in the order TwoPlayers declares them, so reordering those would change what
  // the names mean.
  auto& [clock, f, ada, bob] = t;
  // One stream is open: the limit is reached.
  auto held = std::make_shared<RecordingSink>();
  ASSERT_FALSE(f.cloud().stream(streamRequest("/db/info.json?" + op()), held).has_value());
  struct Case {
    const char* what;
    std::string target;
    int status;
    std::string error;
  };
  const std::string adas = "/db/users/" + ada.uid + ".json";
  // The limit is already reached for every row, yet just the last one answers 503. The other
  // refusals therefore have to be decided before the limit is looked at.
  const Case cases[] = {
      {"another player's record", adas + "?auth=" + bob.idToken, 401, "Permission denied"},
      {"no credential", adas, 401, "Permission denied"},
      {"a credential nobody issued", adas + "?auth=nonsense", 401, "Could not parse auth token."},
      {"a query", adas + "?orderBy=%22score%22&auth=" + ada.idToken, 400,
       "Only whole nodes are streamed; \"orderBy\" is not supported"},
      {"a bad key", "/db/users/a.b.json?" + op(), 400, "Invalid path: Invalid token in path"},
      {"not a database node", "/db/users", 404, "Not found"},
      {"over the limit", adas + "?auth=" + ada.idToken, 503, "Too many open streams"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sink = std::make_shared<RecordingSink>();
    auto answer = f.cloud().stream(streamRequest(c.target), sink);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(nlohmann::json::parse(answer->body).value("error", ""), c.error);
    // The sink must stay untouched, since the answer with its own status goes out in its place.
    EXPECT_FALSE(sink->began());
    EXPECT_EQ(sink->text(), "");
  }
  // Once the open stream ends, there is room again.
  held->close();
  auto sink = std::make_shared<RecordingSink>();
  EXPECT_FALSE(f.cloud().stream(streamRequest(adas + "?auth=" + ada.idToken), sink).has_value());
  // A request that does not ask for a stream is an ordinary read.
  HttpRequest plain = streamRequest(adas + "?auth=" + ada.idToken);
  // This is answered although the single place is taken again, so ordinary reads do not count
  // towards the limit.
  plain.headers.clear();
  auto read = f.cloud().stream(plain, std::make_shared<RecordingSink>());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->status, 200);
}

TEST(StreamHub, AnExpiredCredentialIsRevokedAndAWithdrawnRightCancels) {
  StreamOptions streams;
  streams.checkMs = 10;
  TwoPlayers t(streams);
  auto& [clock, f, ada, bob] = t;
  const std::string match = "/db/matches/pobo/m1";
  // Naming bob as a member is what lets him open the stream on the match below.
  ASSERT_EQ(f.send("PUT", match + "/members/" + bob.uid + ".json?" + op(), "\"client\"").status,
            200);
  auto own = std::make_shared<RecordingSink>(), member = std::make_shared<RecordingSink>();
  ASSERT_FALSE(
      f.cloud()
          .stream(streamRequest("/db/users/" + ada.uid + "/name.json?auth=" + ada.idToken), own)
          .has_value());
  ASSERT_FALSE(
      f.cloud().stream(streamRequest(match + ".json?auth=" + bob.idToken), member).has_value());
  // Bob's right to read rests on the match naming him.
  ASSERT_EQ(f.send("PUT", match + ".json?" + op(), R"({"members":{"carol":"client"},"x":"carol"})")
                .status,
            200);
  ASSERT_TRUE(member->waitClosed());
  EXPECT_TRUE(member->text().ends_with("event: cancel\ndata: null\n\n")) << member->text();
  EXPECT_EQ(member->text().find("carol"), std::string::npos);  // nothing he may not read
  // One second past the 3600 second lifetime of the credential. The clock is set by hand, but the
  // cloud notices at its next check, hence the wait.
  clock->advanceMillis(3601 * 1000);
  ASSERT_TRUE(own->waitClosed());
  EXPECT_TRUE(own->text().ends_with("event: auth_revoked\ndata: \"Auth token is expired\"\n\n"))
      << own->text();
  // Both endings, the cancel and the revoked credential, give their places back.
  EXPECT_EQ(f.cloud().openStreams(), 0u);
}

}  // namespace
}  // namespace pobo::cloud::test
