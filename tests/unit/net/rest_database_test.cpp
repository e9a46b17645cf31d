// The REST database client's wire behaviour against a fake handler: addresses, query
// parameters, refused keys, error bodies, arrays, order, transactions, faults and threads.
#include <gtest/gtest.h>

#include <atomic>

#include "net/CurlTransport.h"
#include "net/RestDatabase.h"
#include "platform/http/FaultyTransport.h"
#include "platform/http/InProcessTransport.h"
#include "platform/log/Log.h"
#include "unit/net/NetTestSupport.h"

namespace pobo {
namespace {

using Json = nlohmann::json;
using test::answer;
using test::Awaited;
using test::queryOf;
using test::RecordingHandler;

// Put into each client made by open(). The wire cases compare the auth parameter with it, and the
// log test searches log lines for it, so the text has to be one that ordinary messages would not
// contain.
constexpr const char* kToken = "tok-SECRET-7f3a";

// Fixture that turns the asynchronous client into blocking calls. open() builds a client over a
// transport, and read(), write() and transact() start one operation and wait for its completion,
// which is delivered on the one-thread pool. Call these helpers from the test's own thread:
// waiting inside a completion would occupy the thread that has to run the next one. fake_ records
// the requests, so tests can also check that nothing was sent.
class RestDatabaseTest : public ::testing::Test {
 protected:
  // The back-off and try limits are copied into the options here, so a test that changes those
  // members must do it before calling open().
  std::shared_ptr<RestDatabase> open(std::shared_ptr<HttpClient> transport,
                                     const std::string& address = "http://db.test",
                                     int timeoutMs = 2000) {
    RestDatabaseOptions o;
    o.address = address;
    o.transport = std::move(transport);
    o.token = fixedToken(kToken);
    o.completions = onWorkers(pool_);
    o.timeoutMs = timeoutMs;
    o.backoffFirstMs = backoffFirstMs_;
    o.backoffMaxMs = backoffMaxMs_;
    if (maxTries_ > 0) o.maxTries = maxTries_;
    return RestDatabase::create(std::move(o));
  }
  // Taken from default-constructed options rather than written as numbers, so a test that computes
  // the expected waiting time follows a change of the default.
  int backoffFirstMs_ = RestDatabaseOptions{}.backoffFirstMs;
  int backoffMaxMs_ = RestDatabaseOptions{}.backoffMaxMs;
  int maxTries_ = 0;  // 0: the default
  // Requests go straight to fake_'s handler in this process, so the host name in the default
  // address is not looked up.
  std::shared_ptr<RestDatabase> open(const std::string& address = "http://db.test") {
    return open(std::make_shared<InProcessTransport>(fake_.handler()), address);
  }
  // An empty wait() becomes the error text "no completion". Tests that print or compare the error
  // can therefore tell a lost callback from a real answer.
  ReadResult read(const DatabaseReference& ref) {
    Awaited<ReadResult> got;
    ref.getValue([&](const ReadResult& r) { got.set(r); });
    return got.wait().value_or(ReadResult{{}, "no completion"});
  }
  ReadResult read(const DatabaseQuery& q) {
    Awaited<ReadResult> got;
    q.getValue([&](const ReadResult& r) { got.set(r); });
    return got.wait().value_or(ReadResult{{}, "no completion"});
  }
  // Takes the operation as a function because the setters differ in their arguments; `op` must
  // pass the callback it receives on to the client. The result is the error text, and empty text
  // means the write succeeded.
  std::string write(const std::function<void(WriteDone)>& op) {
    Awaited<std::string> got;
    op([&](const std::string& e) { got.set(e); });
    return got.wait().value_or("no completion");
  }
  // The fallback has tries 0, which tells a lost completion from a transaction that ran, since
  // even an aborted one counts one try.
  TransactionOutcome transact(const DatabaseReference& ref, TransactionBody body) {
    Awaited<TransactionOutcome> got;
    ref.runTransaction(std::move(body), [&](const TransactionOutcome& o) { got.set(o); });
    return got.wait().value_or(TransactionOutcome{false, {}, "no completion", 0});
  }
  // The pool has a single thread, so the first id in the set is the thread on which completions
  // have to run.
  std::thread::id worker() { return *test::threadsOf(pool_, 1).begin(); }

  WorkerPool pool_{1};
  RecordingHandler fake_;
};

// ---- addresses, methods and bodies ----

TEST_F(RestDatabaseTest, OperationsGoOnTheWireAsTheServiceExpects) {
  // One operation on users/u1 and the request it must cause. A null target leaves the path
  // unchecked, and `params` need not be complete: parameters that are not listed are not compared.
  // Reads report success whatever the answer was, so their rows test the request alone.
  struct Case {
    const char* name;
    std::function<void(const DatabaseReference&, WriteDone)> op;
    const char* method;
    const char* target;  // path with the query's encoding as sent
    std::map<std::string, std::string> params;
    const char* body;
  } cases[] = {
      {"read",
       [](auto& r, WriteDone d) { r.getValue([d](auto&) { d(""); }); },
       "GET",
       "/users/u1.json",
       {{"auth", kToken}},
       ""},
      {"int",
       [](auto& r, WriteDone d) { r.child("score").setInt(42, d); },
       "PUT",
       "/users/u1/score.json",
       {{"auth", kToken}, {"print", "silent"}},
       "42"},
      {"negative int",
       [](auto& r, WriteDone d) { r.child("games").setInt(-7, d); },
       "PUT",
       "/users/u1/games.json",
       {{"print", "silent"}},
       "-7"},
      {"float",
       [](auto& r, WriteDone d) { r.child("cash").setFloat(12.5f, d); },
       "PUT",
       "/users/u1/cash.json",
       {{"print", "silent"}},
       "12.5"},
      {"float shortest",
       [](auto& r, WriteDone d) { r.child("cash").setFloat(0.1f, d); },
       "PUT",
       "/users/u1/cash.json",
       {},
       "0.1"},
      {"text",
       [](auto& r, WriteDone d) { r.child("gems").setText("50 \"x\"", d); },
       "PUT",
       "/users/u1/gems.json",
       {{"print", "silent"}},
       "\"50 \\\"x\\\"\""},
      {"raw json as given",
       [](auto& r, WriteDone d) { r.setRawJson("{\"name\":\"a\",\"id\":\"u1\",\"cash\":5}", d); },
       "PUT",
       "/users/u1.json",
       {{"print", "silent"}},
       "{\"name\":\"a\",\"id\":\"u1\",\"cash\":5}"},
      {"ledger key",
       [](auto& r, WriteDone d) {
         // Spaces and colons are percent-encoded inside a path segment while hyphens stay:
         // "10:11:12 Txn" goes out as "10%3A11%3A12%20Txn". The slashes in the value are part of a
         // JSON string and stay as they are.
         r.child("transactions")
             .child("2026-12-23 10:11:12 Txn ID:1234")
             .child("date")
             .setText("2026/12/23 10:11:12", d);
       },
       "PUT",
       "/users/u1/transactions/2026-12-23%2010%3A11%3A12%20Txn%20ID%3A1234/date.json",
       {{"print", "silent"}},
       "\"2026/12/23 10:11:12\""},
      {"daily key",
       [](auto& r, WriteDone d) {
         // Parentheses are encoded too, as %28 and %29. setText("5") sends a quoted JSON string,
         // where setInt(5) would send a bare number.
         r.child("transactions").child("2026-12-23 (Token)").child("info").setText("5", d);
       },
       "PUT",
       "/users/u1/transactions/2026-12-23%20%28Token%29/info.json",
       {},
       "\"5\""},
      {"multi-path update",
       [](auto& r, WriteDone d) {
         // Several paths go out in one PATCH on the user's node. "/today/" loses its outer
         // slashes, and the keys appear sorted because nlohmann's default object is an ordered
         // map. Paths in the body are not percent-encoded, unlike those in the URL.
         r.updateChildren(
             {{"cash", 12.5}, {"transactions/2026-12-23 (Token)/info", "5"}, {"/today/", 23}}, d);
       },
       "PATCH",
       "/users/u1.json",
       {{"auth", kToken}, {"print", "silent"}},
       "{\"cash\":12.5,\"today\":23,\"transactions/2026-12-23 (Token)/info\":\"5\"}"},
      {"query",
       [](auto& r, WriteDone d) {
         // orderBy and equalTo carry JSON, so texts keep their quotes on the wire: the parameter
         // is "refID" with quotation marks, not the bare word.
         r.orderByChild("refID").equalTo("abz1234").limitToFirst(1).getValue([d](auto&) { d(""); });
       },
       "GET",
       nullptr,
       {{"orderBy", "\"refID\""},
        {"equalTo", "\"abz1234\""},
        {"limitToFirst", "1"},
        {"auth", kToken}},
       ""},
      {"query by number",
       [](auto& r, WriteDone d) {
         // A number is sent without quotes. Quoted, 300 would mean the text "300" and would not
         // match a numeric score.
         r.orderByChild("score").equalTo(300).getValue([d](auto&) { d(""); });
       },
       "GET",
       nullptr,
       {{"orderBy", "\"score\""}, {"equalTo", "300"}},
       ""},
  };
  auto db = open();
  auto user = db->root().child("users").child("u1");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One client and one recorder serve the whole table, so the check is for exactly one more
    // request than before, not for a fixed total.
    size_t before = fake_.count();
    EXPECT_EQ(write([&](WriteDone d) { c.op(user, d); }), "");
    auto seen = fake_.seen();
    // Has to be an ASSERT: if nothing was recorded, back() on the next line would have no element
    // to return.
    ASSERT_EQ(seen.size(), before + 1);
    const HttpRequest& r = seen.back();
    EXPECT_EQ(r.method, c.method);
    if (c.target) {
      EXPECT_EQ(r.path(), c.target);
    }
    auto q = queryOf(r);
    for (auto& [k, v] : c.params) EXPECT_EQ(q[k], v) << k;
    // print=silent tells the service to leave out the answer's body, which suits a write but not a
    // read that needs the value.
    if (std::string(c.method) == "GET") {
      EXPECT_EQ(q.count("print"), 0u);
    }
    EXPECT_EQ(r.body, c.body);
  }
}

// Compares the path after decoding it once, which also catches double encoding: a space sent as
// %2520 would decode to %20 instead of a space.
TEST_F(RestDatabaseTest, KeysArriveDecodedExactlyAsTheGameWroteThem) {
  auto db = open();
  const std::string key = "2026-12-23 10:11:12 Txn ID:1234";
  db->root().child("users").child("u 1").child(key).setInt(1);
  pool_.waitIdle();
  // The write was started without a callback, so there is nothing to wait on. This polls for up to
  // 500 times 2 ms, about a second, until the request shows up.
  for (int i = 0; i < 500 && fake_.count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(fake_.count(), 1u);
  EXPECT_EQ(urlDecode(fake_.seen()[0].path()), "/users/u 1/" + key + ".json");
}

// The address may bring its own path and query. The key path is inserted between them, "/db/" plus
// "info" giving "/db/info.json" without a doubled slash, and auth is added beside ns. The root has
// no key, which leaves "/db/.json".
TEST_F(RestDatabaseTest, AddressPathAndQueryAreKept) {
  auto db = open("http://127.0.0.1:8787/db/?ns=pobo");
  read(db->root().child("info"));
  ASSERT_EQ(fake_.count(), 1u);
  auto r = fake_.seen()[0];
  // Cuts the URL at the question mark, because the order of the parameters is not part of the
  // check.
  EXPECT_EQ(r.url.substr(0, r.url.find('?')), "http://127.0.0.1:8787/db/info.json");
  EXPECT_EQ(queryOf(r)["ns"], "pobo");
  EXPECT_EQ(queryOf(r)["auth"], kToken);
  read(db->root());
  EXPECT_EQ(fake_.seen()[1].path(), "/db/.json");
}

// Builds its own options because open() sets a token in every client it makes. The absence is
// tested with count(), since an auth parameter with empty text would also be wrong.
TEST_F(RestDatabaseTest, NoTokenMeansNoAuthParameter) {
  RestDatabaseOptions o;
  o.address = "http://db.test";
  o.transport = std::make_shared<InProcessTransport>(fake_.handler());
  o.completions = onWorkers(pool_);
  auto db = RestDatabase::create(o);
  read(db->root().child("info"));
  ASSERT_EQ(fake_.count(), 1u);
  EXPECT_EQ(queryOf(fake_.seen()[0]).count("auth"), 0u);
}

// The provider returns t1, t2 and so on, so a client that kept its first token would send t1
// twice. read() waits for its completion, which fixes the order of the two requests.
TEST_F(RestDatabaseTest, EachRequestAsksTheProviderForTheCurrentToken) {
  std::atomic<int> calls{0};
  RestDatabaseOptions o;
  o.address = "http://db.test";
  o.transport = std::make_shared<InProcessTransport>(fake_.handler());
  o.completions = onWorkers(pool_);
  o.token = [&](TokenCallback got) { got("t" + std::to_string(++calls)); };
  auto db = RestDatabase::create(o);
  read(db->root().child("a"));
  read(db->root().child("b"));
  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(queryOf(seen[0])["auth"], "t1");
  EXPECT_EQ(queryOf(seen[1])["auth"], "t2");
}

// ---- refused keys and values: an error, and nothing sent ----

TEST_F(RestDatabaseTest, KeysTheServiceWouldRefuseAreRefusedWithoutSending) {
  // One byte more than the longest key accepted, which is 768 bytes.
  const std::string tooLong(769, 'k');
  // `says` is a fragment of the expected error, so each key must be refused for its own reason.
  // The NUL case gives its length, 5, because a plain C string would end at the NUL and become the
  // valid key "nul".
  struct Case {
    std::string key;
    const char* says;
  } cases[] = {
      {"", "empty"},          {"a.b", "'.'"},           {"$x", "'$'"},
      {"#1", "'#'"},          {"a[0]", "'['"},          {"x]", "']'"},
      {"a/b", "'/'"},         {"tab\there", "control"}, {std::string("nul\0x", 5), "control"},
      {"del\x7f", "control"}, {tooLong, "768 bytes"},   {"\xff\xfe", "UTF-8"},
  };
  auto db = open();
  LogCapture log;
  for (auto& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 20));
    // The bad key sits in the middle of the path. The valid child after it must keep the reference
    // invalid and carry the first error along.
    auto ref = db->root().child("users").child(c.key).child("score");
    EXPECT_FALSE(ref.valid());
    EXPECT_NE(ref.error().find(c.says), std::string::npos) << ref.error();
    auto r = read(ref);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error, ref.error());
    // Reading, writing and transacting must report the same text as the reference, so a caller who
    // checks only the completion still learns the cause.
    EXPECT_EQ(write([&](WriteDone d) { ref.setInt(1, d); }), ref.error());
    auto t = transact(ref, [](const Json&) { return TransactionResult::success(1); });
    EXPECT_FALSE(t.committed);
    EXPECT_EQ(t.error, ref.error());
    if (c.key.find('/') == std::string::npos) {  // a slash is a child path for orderBy
      EXPECT_TRUE(read(db->root().child("users").orderByChild(c.key).equalTo("x")).failed());
    }
  }
  EXPECT_EQ(fake_.count(), 0u);
  // A refused write is logged as well, which matters for callers that pass no callback.
  EXPECT_TRUE(log.anyContains("Database write to users"));
}

// Both limits are inclusive: a key of 768 bytes and a path of 32 levels are sent, while level 33
// is refused before sending. That is why three reads leave two requests.
TEST_F(RestDatabaseTest, LongestKeyAndDeepestPathAreAccepted) {
  auto db = open();
  auto ref = db->root().child(std::string(768, 'k'));
  EXPECT_TRUE(ref.valid());
  auto deep = db->root();
  for (int i = 0; i < 32; ++i) deep = deep.child("d");
  EXPECT_TRUE(deep.valid());
  EXPECT_FALSE(read(ref).failed());
  EXPECT_FALSE(read(deep).failed());
  auto tooDeep = deep.child("d");
  EXPECT_FALSE(tooDeep.valid());
  EXPECT_TRUE(read(tooDeep).failed());
  EXPECT_EQ(fake_.count(), 2u);
}

// JSON has no NaN or infinity, so these numbers are refused before anything is sent. Raw JSON is
// checked as well: text that is cut short fails, and so does a forbidden character in a key nested
// inside the value.
TEST_F(RestDatabaseTest, ValuesTheServiceWouldRefuseAreRefusedWithoutSending) {
  auto db = open();
  auto ref = db->root().child("n");
  EXPECT_NE(write([&](WriteDone d) { ref.setFloat(std::nanf(""), d); }), "");
  EXPECT_NE(write([&](WriteDone d) { ref.setValue(Json(1.0 / 0.0), d); }), "");
  EXPECT_NE(write([&](WriteDone d) { ref.setRawJson("{\"a\":", d); }), "");
  EXPECT_NE(write([&](WriteDone d) { ref.setRawJson("{\"a.b\":1}", d); }), "");
  EXPECT_NE(write([&](WriteDone d) { ref.setText("\xff", d); }), "");
  // The result of a transaction body is checked like a written value. By then the node has been
  // read, so one GET is on record but no PUT may follow.
  auto t = transact(ref, [](const Json&) { return TransactionResult::success({{"bad/key", 1}}); });
  EXPECT_TRUE(t.failed());
  // Only the transaction's first read went out.
  ASSERT_EQ(fake_.count(), 1u);
  EXPECT_EQ(fake_.seen()[0].method, "GET");
}

// An update names several paths in one request, and none of them may lie inside another, since the
// result would depend on which was applied first. "/a/b" and "a/b" count as the same path because
// the leading slash is dropped.
TEST_F(RestDatabaseTest, UpdatesTheServiceWouldRefuseAreRefusedWithoutSending) {
  struct Case {
    const char* name;
    Json values;
    const char* says;
  } cases[] = {
      {"not an object", Json::array({1, 2}), "object of paths"},
      {"bad key in a path", {{"a/b.c", 1}}, "'.'"},
      {"empty key in a path", {{"a//b", 1}}, "empty"},
      {"path inside another", {{"a", 1}, {"a/b", 2}}, "inside another"},
      {"same path twice", {{"a/b", 1}, {"/a/b", 2}}, "inside another"},
      {"NaN value", {{"a", std::nan("")}}, "NaN"},
  };
  auto db = open();
  LogCapture log;
  auto user = db->root().child("users").child("u1");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string e = write([&](WriteDone d) { user.updateChildren(c.values, d); });
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
  std::string deep;
  // Builds 31 levels, and the "d" added below makes 32. Depth counts from the root, so with
  // users/u1 in front the path has 34 levels and is over the limit of 32, although the relative
  // part alone would just fit.
  for (int i = 0; i < 31; ++i) deep += "d/";
  EXPECT_NE(write([&](WriteDone d) { user.updateChildren({{deep + "d", 1}}, d); }), "");
  EXPECT_EQ(fake_.count(), 0u);
  // Siblings that only share a prefix of their names are fine, and nothing to write is done.
  EXPECT_EQ(write([&](WriteDone d) { user.updateChildren({{"ab", 1}, {"a/b", 2}}, d); }), "");
  // An empty update succeeds without a request. The count of one below therefore belongs to the
  // update of "ab" and "a/b" before it.
  EXPECT_EQ(write([&](WriteDone d) { user.updateChildren(Json::object(), d); }), "");
  EXPECT_EQ(fake_.count(), 1u);
}

// childPath() splits at slashes, where child() refuses them, and it checks the parts one by one:
// "a//b" fails on its empty middle key.
TEST_F(RestDatabaseTest, ChildPathChecksEveryKey) {
  auto db = open();
  EXPECT_EQ(db->root().childPath("leaderboards/gem_leaderboard_day_3").path(),
            "leaderboards/gem_leaderboard_day_3");
  EXPECT_FALSE(db->root().childPath("a//b").valid());
  EXPECT_FALSE(db->root().childPath("a/b.c").valid());
  // A default-constructed reference belongs to no client. Its children are invalid, and reading
  // one must still call the completion with a failure.
  EXPECT_FALSE(DatabaseReference().child("a").valid());
  EXPECT_TRUE(read(DatabaseReference().child("a")).failed());
}

// ---- answers ----

TEST_F(RestDatabaseTest, ErrorAnswersEndInAFailedCompletionWithTheirText) {
  // The error text comes from the answer's "error" field when there is one. A body that is not
  // JSON falls back to the status, as in "HTTP 503", and broken JSON under status 200 is an error
  // of its own.
  struct Case {
    HttpResponse response;
    const char* error;
  } cases[] = {
      {answer(401, "{\"error\" : \"Permission denied\"}"), "Permission denied"},
      {answer(400, "{\"error\":\"orderBy must be a valid JSON encoded path\"}"),
       "orderBy must be a valid JSON encoded path"},
      {answer(503, "<html>busy</html>"), "HTTP 503"},
      {answer(200, "{\"a\":"), "Malformed answer from the database"},
  };
  auto db = open();
  LogCapture log;
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_.setAnswer([&](const HttpRequest&) { return c.response; });
    auto r = read(db->root().child("users").child("u1"));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.snapshot.exists());
    // The malformed answer is left out for writes: it came with status 200, and a write does not
    // depend on the answer's body.
    if (c.response.status != 200) {
      EXPECT_EQ(write([&](WriteDone d) { db->root().child("x").setInt(1, d); }), c.error);
      EXPECT_TRUE(log.contains(std::string("Database write to x failed: ") + c.error));
    }
  }
}

// The service may return a list in place of an object. Its indexes become the keys "0", "1" and so
// on, and a null element counts as missing, so three elements give two children with the keys 0
// and 2.
TEST_F(RestDatabaseTest, ArraysReadAsChildrenNumberedFromZero) {
  fake_.setAnswer([](const HttpRequest&) { return answer(200, "[\"a\",null,{\"score\":\"7\"}]"); });
  auto db = open();
  auto r = read(db->root().child("leaderboard"));
  ASSERT_FALSE(r.failed()) << r.error;
  const auto& s = r.snapshot;
  EXPECT_EQ(s.key(), "leaderboard");
  EXPECT_TRUE(s.exists());
  // The raw value stays an array; the numbering exists only in the children view.
  EXPECT_TRUE(s.value().is_array());
  EXPECT_EQ(s.childrenCount(), 2u);
  std::vector<std::string> keys;
  for (auto& c : s.children()) keys.push_back(c.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(s.child("0").text(), "a");
  EXPECT_FALSE(s.child("1").exists());
  EXPECT_EQ(s.child("2").child("score").text(), "7");
  EXPECT_EQ(s.child("2/score").text(), "7");
  EXPECT_FALSE(s.child("3").exists());
}

// Integer keys come first, by value, so 9 precedes 10. "007" is not taken as an integer because of
// its leading zeros; it sorts as text, ahead of "2026-12-23 (Token)" since '0' is less than '2'.
TEST_F(RestDatabaseTest, ChildrenComeInKeyOrderIntegersFirst) {
  fake_.setAnswer([](const HttpRequest&) {
    return answer(200, R"J({"b":1,"a":2,"10":3,"9":4,"-1":5,"007":6,"2026-12-23 (Token)":7})J");
  });
  auto db = open();
  auto r = read(db->root().child("t"));
  std::vector<std::string> keys;
  for (auto& c : r.snapshot.children()) keys.push_back(c.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"-1", "9", "10", "007", "2026-12-23 (Token)", "a", "b"}));
}

TEST(DataSnapshot, ValuesReadAsText) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"\"50\"", "50"},           {"50", "50"},     {"-3", "-3"},
      {"12.5", "12.5"},           {"300.0", "300"}, {"true", "True"},
      {"false", "False"},         {"null", ""},     {"0.1", "0.1"},
      {"{\"a\":1}", "{\"a\":1}"}, {"\"\"", ""},
  };
  for (auto& c : cases) {
    DataSnapshot s("k", Json::parse(c.json));
    EXPECT_EQ(s.text(), c.text) << c.json;
  }
  // An empty object counts as a missing node, just like null, but an empty string is a stored
  // value and exists.
  EXPECT_FALSE(DataSnapshot("k", Json::object()).exists());
  EXPECT_FALSE(DataSnapshot("k", nullptr).exists());
  EXPECT_TRUE(DataSnapshot("k", Json("")).exists());
}

// The order is missing or null first, then false, true, numbers, texts and objects. n2 and zz both
// hold 2.5, so their keys decide and n2 comes first.
TEST_F(RestDatabaseTest, QueryAnswersAreSortedByTheOrderRulesAndCut) {
  // The service's key order means nothing; the client orders by the child, ties by key.
  fake_.setAnswer([](const HttpRequest&) {
    return answer(200, R"({
      "obj":{"v":{"x":1}}, "s2":{"v":"b"}, "s1":{"v":"a"}, "n10":{"v":10}, "n2":{"v":2.5},
      "t":{"v":true}, "f":{"v":false}, "none":{"w":1}, "nul":{"v":null,"w":2}, "zz":{"v":2.5}})");
  });
  auto db = open();
  auto r = read(db->root().child("users").orderByChild("v"));
  ASSERT_FALSE(r.failed());
  std::vector<std::string> keys;
  for (auto& c : r.snapshot.children()) keys.push_back(c.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"none", "nul", "f", "t", "n2", "zz", "n10", "s1", "s2",
                                            "obj"}));
  // The fake ignores the limit and returns all ten children again. The client must sort before it
  // cuts, or the one child left could be a different one.
  auto first = read(db->root().child("users").orderByChild("v").limitToFirst(1));
  ASSERT_EQ(first.snapshot.childrenCount(), 1u);
  EXPECT_EQ(first.snapshot.children()[0].key(), "none");
}

// The fake returns data only if both parameters arrive JSON-quoted. It sends two players with the
// same code despite the limit of one; they tie on refID, so the lower key, uA, is the one kept.
TEST_F(RestDatabaseTest, FindsAPlayerByReferralCode) {
  fake_.setAnswer([](const HttpRequest& r) {
    auto q = queryOf(r);
    if (q["orderBy"] != "\"refID\"" || q["equalTo"] != "\"abz1234\"")
      return answer(400, "{\"error\":\"bad query\"}");
    return answer(200,
                  R"({"uB":{"refID":"abz1234","name":"bo"},"uA":{"refID":"abz1234","name":"al"}})");
  });
  auto db = open();
  auto r = read(db->root().child("users").orderByChild("refID").equalTo("abz1234").limitToFirst(1));
  ASSERT_FALSE(r.failed()) << r.error;
  ASSERT_EQ(r.snapshot.childrenCount(), 1u);
  EXPECT_EQ(r.snapshot.children()[0].key(), "uA");
  EXPECT_EQ(r.snapshot.children()[0].child("name").text(), "al");
}

// ---- transactions ----

// One node with ETags; `interfere(n)` may change the node before the n-th conditional write
// is checked (another client committing first).
class EtagNode {
 public:
  explicit EtagNode(Json value) : value_(std::move(value)) {}
  // Called with the node's mutex held and n counting from 1, so it must change the value through
  // its argument; calling value() here would lock the same mutex twice.
  std::function<void(Json&, int)> interfere;
  std::atomic<int> gets{0}, puts{0};
  std::vector<std::string> ifMatches;

  // The handler keeps a pointer to this node, so the node must outlive the client that uses it.
  // Tests declare the node before the database for that reason.
  HttpHandler handler() {
    return [this](const HttpRequest& r) {
      std::lock_guard lock(mutex_);
      if (r.method == "GET") {
        ++gets;
        HttpHeaders h;
        // The tag is sent only on request, so a client that forgets the header gets no tag and
        // cannot make its conditional write match.
        if (r.header("X-Firebase-ETag") == "true") h.emplace_back("ETag", etag());
        return answer(200, value_.dump(), h);
      }
      if (r.method != "PUT") return answer(405, "{\"error\":\"method\"}");
      int n = ++puts;
      ifMatches.push_back(r.header("if-match"));
      // Runs before the tag is compared, so a change made here turns the tag the client sent
      // stale, as if another client had committed between its read and its write.
      if (interfere) interfere(value_, n);
      // The refusal carries the current value and its tag, which is enough for a client to try
      // again without another read.
      if (r.header("if-match") != etag()) return answer(412, value_.dump(), {{"ETag", etag()}});
      value_ = Json::parse(r.body);
      return answer(200, value_.dump(), {{"ETag", etag()}});
    };
  }
  Json value() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::string etag() const {
    // The tag is computed from the content, so equal values share a tag and a changed value gets a
    // new one. A missing node has a fixed tag, which allows a conditional first write.
    return value_.is_null() ? "null_etag" : std::to_string(std::hash<std::string>()(value_.dump()));
  }
  std::mutex mutex_;
  Json value_;
};

// With no pause, the 412's own value feeds the next try: 5 gives 6, refused because the node is
// now 105; then 105 and 205 are beaten in the same way, and 305 commits as 306. That makes one GET
// and four PUTs.
TEST_F(RestDatabaseTest, WithoutBackOffATransactionRetriesOnTheValueOfThe412) {
  backoffFirstMs_ = 0;
  EtagNode node(5);
  node.interfere = [](Json& v, int n) {
    if (n <= 3) v = v.get<int>() + 100;  // three other clients commit first
  };
  auto db = open(std::make_shared<InProcessTransport>(node.handler()));
  std::vector<int> seen;
  std::set<std::thread::id> threads;
  // Runs once per try, so it must be repeatable. It fills `seen` and `threads` without a lock
  // because it runs on the one worker while the test thread waits in transact().
  auto out = transact(db->root().child("counter"), [&](const Json& v) {
    seen.push_back(v.get<int>());
    threads.insert(std::this_thread::get_id());
    return TransactionResult::success(v.get<int>() + 1);
  });
  EXPECT_TRUE(out.committed) << out.error;
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.tries, 4);
  EXPECT_EQ(seen, (std::vector<int>{5, 105, 205, 305}));
  EXPECT_EQ(out.snapshot.value(), Json(306));
  EXPECT_EQ(node.value(), Json(306));
  EXPECT_EQ(node.gets, 1);
  EXPECT_EQ(node.puts, 4);
  EXPECT_EQ(threads, std::set<std::thread::id>{worker()});
  EXPECT_NE(node.ifMatches[0], node.ifMatches[1]);  // each retry uses the 412's ETag
}

// With a pause the 412's value may be out of date by the time of the retry, so the node is read
// again. The values seen equal those of the test without back-off, because nobody changes the node
// during a pause; the GET count shows the difference.
TEST_F(RestDatabaseTest, TransactionWaitsAfterEach412ThenReadsTheNodeAfresh) {
  EtagNode node(5);
  node.interfere = [](Json& v, int n) {
    if (n <= 3) v = v.get<int>() + 100;  // three other clients commit first
  };
  auto db = open(std::make_shared<InProcessTransport>(node.handler()));
  std::vector<int> seen;
  std::set<std::thread::id> threads;
  auto start = std::chrono::steady_clock::now();
  auto out = transact(db->root().child("counter"), [&](const Json& v) {
    seen.push_back(v.get<int>());
    threads.insert(std::this_thread::get_id());
    return TransactionResult::success(v.get<int>() + 1);
  });
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(out.committed) << out.error;
  EXPECT_EQ(out.tries, 4);
  EXPECT_EQ(seen, (std::vector<int>{5, 105, 205, 305}));
  EXPECT_EQ(node.value(), Json(306));
  EXPECT_EQ(node.gets, 4);  // one read before each try
  EXPECT_EQ(node.puts, 4);
  // Pauses of at least half of the first limit, then of twice and four times it.
  EXPECT_GE(waited, std::chrono::milliseconds(backoffFirstMs_ * 7 / 2));
  EXPECT_EQ(threads, std::set<std::thread::id>{worker()});
}

// A missing node gives the body null, which it must handle before appending. The write is
// conditional on the null tag, so it would be refused if another client had created the node
// meanwhile.
TEST_F(RestDatabaseTest, TransactionOnAMissingNodeStartsFromNull) {
  EtagNode node(nullptr);
  auto db = open(std::make_shared<InProcessTransport>(node.handler()));
  auto out = transact(db->root().child("leaderboard"), [](const Json& v) {
    Json list = v.is_null() ? Json::array() : v;
    list.push_back({{"id", "u1"}, {"score", "120"}});
    return TransactionResult::success(list);
  });
  EXPECT_TRUE(out.committed);
  ASSERT_EQ(node.ifMatches.size(), 1u);
  EXPECT_EQ(node.ifMatches[0], "null_etag");
  EXPECT_EQ(out.snapshot.child("0").child("score").text(), "120");
}

TEST_F(RestDatabaseTest, TransactionGivesUpAfter25Tries) {
  // Pauses capped at 1 ms keep 25 tries short. They are not zero, so the node is read before each
  // try and the GETs match the PUTs.
  backoffFirstMs_ = backoffMaxMs_ = 1;
  maxTries_ = 25;
  EtagNode node(0);
  node.interfere = [](Json& v, int) { v = v.get<int>() + 1; };  // always beaten
  auto db = open(std::make_shared<InProcessTransport>(node.handler()));
  auto out = transact(db->root().child("counter"),
                      [](const Json& v) { return TransactionResult::success(v.get<int>() + 1); });
  EXPECT_FALSE(out.committed);
  EXPECT_EQ(out.error, "Transaction gave up after 25 tries");
  EXPECT_EQ(out.tries, 25);
  EXPECT_EQ(node.puts, 25);
  EXPECT_EQ(node.gets, 25);
  EXPECT_EQ(RestDatabaseOptions{}.maxTries, 50);  // the clients' own patience
}

// Aborting is a choice of the body, not a failure: committed is false but the error stays empty.
// The outcome still carries the value that was read, here with two children.
TEST_F(RestDatabaseTest, AbortedTransactionWritesNothing) {
  EtagNode node(Json::array({1, 2}));
  auto db = open(std::make_shared<InProcessTransport>(node.handler()));
  auto out = transact(db->root().child("leaderboard"),
                      [](const Json&) { return TransactionResult::aborted(); });
  EXPECT_FALSE(out.committed);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.tries, 1);
  EXPECT_EQ(out.snapshot.childrenCount(), 2u);
  EXPECT_EQ(node.puts, 0);
}

// The exception must not escape into the worker thread; its text ends up in the outcome's error.
// The lambda spells out its return type because it has no return statement to deduce it from.
TEST_F(RestDatabaseTest, ATransactionBodyThatThrowsEndsItWithoutWriting) {
  EtagNode node(1);
  auto db = open(std::make_shared<InProcessTransport>(node.handler()));
  auto out = transact(db->root().child("n"),
                      [](const Json&) -> TransactionResult { throw std::runtime_error("boom"); });
  EXPECT_FALSE(out.committed);
  EXPECT_NE(out.error.find("boom"), std::string::npos);
  EXPECT_EQ(node.puts, 0);
}

// This fake does not check the tag; it just records what is sent. The read asks for an ETag and
// carries no condition, and the write returns the tag e7 with the doubled value, 7 * 2 = 14.
TEST_F(RestDatabaseTest, TransactionRequestsCarryTheETagHeaders) {
  auto db = open();
  fake_.setAnswer([](const HttpRequest& r) {
    if (r.method == "GET") return answer(200, "7", {{"ETag", "e7"}});
    return answer(200, r.body);
  });
  auto out = transact(db->root().child("n"),
                      [](const Json& v) { return TransactionResult::success(v.get<int>() * 2); });
  EXPECT_TRUE(out.committed);
  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("X-Firebase-ETag"), "true");
  EXPECT_EQ(seen[0].header("if-match"), "");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].header("if-match"), "e7");
  EXPECT_EQ(seen[1].body, "14");
  EXPECT_EQ(queryOf(seen[1])["auth"], kToken);
}

// ---- bad networks: a failed completion on the right thread, never a hang ----

TEST_F(RestDatabaseTest, FaultsEndInFailedCompletionsOnTheWorker) {
  struct Case {
    Fault fault;
    const char* error;
  } cases[] = {
      {Fault::GarbageBody, "Malformed answer from the database"},
      {Fault::Timeout, FaultyTransport::timeoutText()},
      {Fault::Refused, FaultyTransport::refusedText()},
      {Fault::ResetMidBody, FaultyTransport::resetText()},
  };
  // The answer beneath the faults is valid and has an ETag, so a failure in this test comes from
  // the injected fault.
  fake_.setAnswer([](const HttpRequest&) { return answer(200, "{\"a\":1}", {{"ETag", "e"}}); });
  auto inner = std::make_shared<InProcessTransport>(fake_.handler());
  const auto expectedThread = worker();
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto faulty = std::make_shared<FaultyTransport>(inner);
    faulty->always(c.fault);
    auto db = open(faulty, "http://db.test", 100);
    std::thread::id ranOn;
    Awaited<ReadResult> got;
    // Uses getValue() directly instead of read() to note the thread. ranOn is set before
    // got.set(), so it is ready once the wait returns.
    db->root().child("a").getValue([&](const ReadResult& r) {
      ranOn = std::this_thread::get_id();
      got.set(r);
    });
    auto r = got.wait();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(ranOn, expectedThread);
    // A fault during the transaction's read ends it with the same text as a plain read, without
    // running through its tries.
    auto t = transact(db->root().child("a"),
                      [](const Json& v) { return TransactionResult::success(v); });
    EXPECT_FALSE(t.committed);
    EXPECT_EQ(t.error, c.error);
    // Garbage in the answer does not fail a write: the status says it was stored, and the body is
    // not needed.
    EXPECT_EQ(write([&](WriteDone d) { db->root().child("a").setInt(1, d); }),
              c.fault == Fault::GarbageBody ? "" : c.error);
  }
}

// Goes through real libcurl to a local port where nothing listens. The wording belongs to libcurl,
// so the test looks for "connect" and not for a complete message.
TEST_F(RestDatabaseTest, RefusedRealConnectionFailsOnTheWorker) {
  auto db = open(std::make_shared<CurlTransport>(),
                 "http://127.0.0.1:" + std::to_string(test::unusedPort()));
  std::thread::id ranOn;
  Awaited<ReadResult> got;
  db->root().child("info").getValue([&](const ReadResult& r) {
    ranOn = std::this_thread::get_id();
    got.set(r);
  });
  auto r = got.wait();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->failed());
  EXPECT_NE(r->error.find("connect"), std::string::npos) << r->error;
  EXPECT_EQ(ranOn, worker());
}

// ---- order of operations ----

TEST_F(RestDatabaseTest, AWriteIsNotOvertakenByLaterOperations) {
  auto inner = std::make_shared<InProcessTransport>(fake_.handler());
  auto faulty = std::make_shared<FaultyTransport>(inner);
  std::atomic<int> n{0};
  // Delays the first request alone. If the client sent the next operations without waiting for it,
  // they could reach the handler first.
  faulty->setRule([&](const HttpRequest&) { return ++n == 1 ? Fault::Slow : Fault::None; });
  faulty->setSlowMs(150);
  auto db = open(faulty);
  auto ref = db->root().child("users").child("u1").child("cash");
  ref.setInt(1);  // slow on the wire
  ref.setInt(2);
  // The read queues behind both writes, so waiting for it is enough to know that three requests
  // have been recorded, although the writes have no callbacks.
  auto r = read(ref);
  EXPECT_FALSE(r.failed());
  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, "1");
  EXPECT_EQ(seen[1].body, "2");
  EXPECT_EQ(seen[2].method, "GET");
}

TEST_F(RestDatabaseTest, ReadsBetweenWritesRunSideBySide) {
  std::atomic<int> inside{0}, most{0};
  fake_.setAnswer([&](const HttpRequest&) {
    int now = ++inside;
    int seen = most;
    // Raises `most` to `now` without a lock. A failed exchange reloads `seen`, and the loop ends
    // once this thread has stored its count or another has stored one at least as high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holds the request open long enough for the others to come in; with instant answers the reads
    // might not overlap even when the client allows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --inside;
    return answer(200, "1");
  });
  auto db = open();
  test::Countdown left(4);
  for (int i = 0; i < 4; ++i)
    db->root().child("r").getValue([&](const ReadResult&) { left.done(); });
  ASSERT_TRUE(left.wait());
  // Asks for some overlap and not for four at once, since how many really meet depends on thread
  // scheduling.
  EXPECT_GT(most, 1);
}

// ---- secrets ----

// The service refuses a token that expired while the machine slept (the client's clock saw no
// time pass): the client asks for a fresh token and sends the request once more. A refusal by
// the access rules is not a token problem and is not retried.
TEST_F(RestDatabaseTest, ARefusedTokenIsRefreshedAndTheRequestSentOnceMore) {
  fake_.setAnswer([](const HttpRequest& r) {
    auto q = queryOf(r);
    if (r.path() == "/private.json") return answer(401, R"({"error":"Permission denied"})");
    if (q["auth"] == "fresh") return answer(200, "42");
    return answer(401, R"({"error":"Auth token is expired"})");
  });
  // `sent` counts requests and `refreshes` counts calls for a new token. If the refresh returns
  // the refused token or none, a second request would be pointless, so one is sent. A different
  // token earns one retry, and a second refusal is final.
  struct Case {
    const char* name;
    const char* path;
    const char* fresh;  // what the refresh answers
    int status;         // the request ends with this
    int sent, refreshes;
  } cases[] = {
      {"expired, refreshed", "score", "fresh", 200, 2, 1},
      {"expired, the same token again", "score", "stale", 401, 1, 1},
      {"the fresh one refused too: once only", "score", "other", 401, 2, 1},
      {"expired, no token at all", "score", "", 401, 1, 1},
      {"the rules refuse", "private", "fresh", 401, 1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> refreshes{0};
    RestDatabaseOptions o;
    o.address = "http://db.test";
    o.transport = std::make_shared<InProcessTransport>(fake_.handler());
    // The provider keeps handing out the stale token, so recovery has to come from refreshToken.
    o.token = fixedToken("stale");
    o.refreshToken = [&refreshes, fresh = std::string(c.fresh)](const std::string& refused,
                                                                TokenCallback got) {
      EXPECT_EQ(refused, "stale");  // never asked about the retry's token
      ++refreshes;
      got(fresh);
    };
    o.completions = onWorkers(pool_);
    auto db = RestDatabase::create(std::move(o));
    size_t before = fake_.count();
    auto r = read(db->root().child(c.path));
    EXPECT_EQ(r.failed(), c.status != 200) << r.error;
    if (c.status == 200) {
      EXPECT_EQ(r.snapshot.text(), "42");
    }
    EXPECT_EQ(fake_.count() - before, static_cast<size_t>(c.sent));
    EXPECT_EQ(refreshes.load(), c.refreshes);
    // Writes recover the same way.
    if (c.status == 200) {
      // Placed after the counts are checked, because this write may add requests and refreshes of
      // its own.
      EXPECT_EQ(write([&](WriteDone d) { db->root().child(c.path).setInt(1, d); }), "");
    }
  }
}

// Walks through the kinds of failure that write log lines: a refused write, a server error, an
// invalid key, a failed transaction and a failed connection. The last uses real libcurl, whose URL
// carries the token as a parameter.
TEST_F(RestDatabaseTest, TheTokenNeverReachesTheLog) {
  LogCapture log;
  fake_.setAnswer([](const HttpRequest& r) {
    if (r.method == "PUT") return answer(401, "{\"error\":\"Permission denied\"}");
    return answer(500, "{\"error\":\"Internal error\"}");
  });
  auto db = open();
  auto user = db->root().child("users").child("u1");
  write([&](WriteDone d) { user.child("cash").setFloat(3.5f, d); });
  read(user);
  write([&](WriteDone d) { user.child("bad.key").setInt(1, d); });
  transact(user, [](const Json& v) { return TransactionResult::success(v); });
  auto refused = open(std::make_shared<CurlTransport>(),
                      "http://127.0.0.1:" + std::to_string(test::unusedPort()));
  write([&](WriteDone d) { refused->root().child("x").setInt(1, d); });
  // Without this the loop below would pass on an empty log and prove nothing.
  ASSERT_FALSE(log.lines().empty());
  for (auto& line : log.texts()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

}  // namespace
}  // namespace pobo
