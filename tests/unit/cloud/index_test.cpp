// Declared indexes and key-only reads answer exactly what reading the whole node would, and
// the limits on one write's work.
#include <gtest/gtest.h>

#include <random>

#include "unit/cloud/cloud_support.h"

namespace pobo::cloud::test {
namespace {

const std::string kOp = std::string("auth=") + CloudFixture::kOperator;

// The answer to a query computed the slow way: the whole node read, then runQuery.
Json slowAnswer(TreeStore& store, const Path& at, const Query& q) {
  Json node = store.read([&](TreeStore::Reader& r) { return r.get(at); });
  return runQuery(q, node);
}

TEST(ChildIndex, IndexedQueriesMatchAFullReadAndFollowEveryWrite) {
  CloudFixture f;
  auto& store = f.cloud().store();
  // Codes of every kind the order knows: missing, booleans, numbers, text; keys of both kinds.
  std::mt19937 rng(7);
  const std::vector<Json> codes = {nullptr, false, true,  -3,  0,    2.5,  17,
                                   "",      "a",   "abc", "b", "zz", "abc"};
  Json users = Json::object();
  for (int i = 0; i < 120; ++i) {
    std::string key = i % 5 == 0 ? std::to_string(i) : "u" + std::to_string(rng() % 1000);
    Json rec = {{"name", "n" + std::to_string(i)}};
    const Json& code = codes[rng() % codes.size()];
    if (!code.is_null()) rec["refID"] = code;
    users[key] = rec;
  }
  store.write([&](TreeStore::Writer& w) {
    w.set({"users"}, normalize(users, nullptr, 0, 1));
    return 0;
  });
  auto check = [&](const char* when) {
    std::vector<Query> queries;
    for (const Json& v : codes) {
      Query eq;
      eq.order = Query::Order::Child;
      eq.child = {"refID"};
      eq.equalTo = v;
      queries.push_back(eq);
      Query range = eq;
      range.equalTo.reset();
      range.startAt = v;
      queries.push_back(range);
      range.limitToFirst = 3;
      queries.push_back(range);
      range.limitToFirst.reset();
      range.limitToLast = 4;
      queries.push_back(range);
      range.startAt.reset();
      range.endAt = v;
      queries.push_back(range);
    }
    size_t answered = 0;
    for (const auto& q : queries) {
      auto keys = store.read(
          [&](TreeStore::Reader& r) { return r.indexed(*findIndex({"users"}, {"refID"}), q); });
      Json viaIndex = Json::object();
      for (const auto& k : keys)
        viaIndex[k] = store.read([&](TreeStore::Reader& r) { return toWire(r.get({"users", k})); });
      answered += keys.size();
      EXPECT_EQ(viaIndex, slowAnswer(store, {"users"}, q))
          << when << ": equalTo " << (q.equalTo ? q.equalTo->dump() : "-") << " startAt "
          << (q.startAt ? q.startAt->dump() : "-") << " endAt "
          << (q.endAt ? q.endAt->dump() : "-");
    }
    EXPECT_GT(answered, 0u) << when;  // the queries do select children
  };
  check("after the first write");
  // Writes at every depth: a code, a record, a record's other field, a delete, the whole node.
  store.write([&](TreeStore::Writer& w) {
    w.set({"users", "u1", "refID"}, "abc");
    w.set({"users", "new"}, normalize(Json{{"refID", "b"}, {"x", 1}}, nullptr, 0, 2));
    w.set({"users", "5", "name"}, "five");
    w.set({"users", "10"}, nullptr);
    w.set({"users", "15", "refID"}, nullptr);
    return 0;
  });
  check("after writes below the node");
  store.write([&](TreeStore::Writer& w) {
    w.set({}, normalize(Json{{"users", {{"x", {{"refID", "a"}}}, {"y", {{"name", "y"}}}}}}, nullptr,
                        0, 0));
    return 0;
  });
  check("after a write of the root");
}

TEST(ChildIndex, ChildKeysWithoutReadingTheChildren) {
  CloudFixture f;
  auto& store = f.cloud().store();
  // Keys that share beginnings, where a leaf and a parent sit between each other's rows.
  Json node = {{"ab", {{"x", 1}, {"y", {{"z", 2}}}}},
               {"ab!", 1},
               {"ab 0", {{"q", 1}}},
               {"a", 3},
               {"abc", 4},
               {"7", 5},
               {"-1", {{"k", "v"}}},
               {"b", true}};
  store.write([&](TreeStore::Writer& w) {
    w.set({"k"}, normalize(node, nullptr, 0, 1));
    return 0;
  });
  auto keys = store.read([](TreeStore::Reader& r) { return r.childKeys({"k"}); });
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expect;
  for (auto it = node.begin(); it != node.end(); ++it) expect.push_back(it.key());
  EXPECT_EQ(keys, expect);
  EXPECT_TRUE(store.read([](TreeStore::Reader& r) { return r.childKeys({"k", "a"}); }).empty());

  // Key order, shallow and the limits over HTTP give what a full read gives.
  const char* targets[] = {
      "/db/k.json?orderBy=\"$key\"&limitToFirst=3", "/db/k.json?orderBy=\"$key\"&limitToLast=2",
      "/db/k.json?orderBy=\"$key\"&startAt=\"ab\"", "/db/k.json?orderBy=\"$key\"&endAt=\"ab\"",
      "/db/k.json?orderBy=\"$key\"&equalTo=\"ab\""};
  for (const char* t : targets) {
    HttpResponse r = f.send("GET", std::string(t) + "&" + kOp);
    ASSERT_EQ(r.status, 200) << t << r.body;
    Query q = parseQuery(pobo::parseQuery(std::string(t).substr(std::string(t).find('?') + 1)));
    EXPECT_EQ(Json::parse(r.body), slowAnswer(store, {"k"}, q)) << t;
  }
  HttpResponse shallow = f.send("GET", "/db/k.json?shallow=true&" + kOp);
  Json expectShallow = Json::object();
  for (auto& k : expect) expectShallow[k] = true;
  EXPECT_EQ(Json::parse(shallow.body), expectShallow);
  EXPECT_EQ(f.send("GET", "/db/k/a.json?shallow=true&" + kOp).body, "3");
  EXPECT_EQ(f.send("GET", "/db/nothing.json?shallow=true&" + kOp).body, "null");
}

TEST(ChildIndex, AStoreFromBeforeTheIndexGetsItBuiltAtOpen) {
  auto dir = std::filesystem::temp_directory_path() / ("pobo_index_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cloud.sqlite").string();
  {
    TreeStore store(file, Json::object());
    store.write([](TreeStore::Writer& w) {
      w.set({"users"},
            normalize(Json{{"a", {{"refID", "x"}}}, {"b", {{"refID", "y"}}}}, nullptr, 0, 1));
      // As an older file would be: the tree without its index.
      w.connection().exec("DELETE FROM child_index");
      w.connection().exec("DELETE FROM meta WHERE key LIKE 'index %'");
      return 0;
    });
  }
  TreeStore store(file, Json::object());
  Query q;
  q.order = Query::Order::Child;
  q.child = {"refID"};
  q.equalTo = "y";
  auto keys = store.read(
      [&](TreeStore::Reader& r) { return r.indexed(*findIndex({"users"}, {"refID"}), q); });
  EXPECT_EQ(keys, std::vector<std::string>{"b"});
  std::filesystem::remove_all(dir);
}

TEST(LocalCloudLimits, AWriteOfTooManyValuesOrAnOversizedRecordIsRefused) {
  CloudFixture f;
  Player p = f.signIn("ada");
  // One value too many, as an array (the form that cost the most).
  Json many = Json::array();
  for (size_t i = 0; i <= LocalCloud::kMaxLeavesPerWrite; ++i) many.push_back(1);
  HttpResponse r = f.send("PUT", "/db/t/many.json?" + kOp, many.dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("smaller parts"), std::string::npos) << r.body;
  many.erase(many.size() - 1);
  EXPECT_EQ(f.send("PUT", "/db/t/many.json?" + kOp + "&print=silent", many.dump()).status, 204);
  // PATCH counts every value of every path.
  Json patch = Json::object();
  for (int i = 0; i < 3; ++i)
    patch["p" + std::to_string(i)] = Json(many.begin(), many.begin() + 7000);
  EXPECT_EQ(f.send("PATCH", "/db/t.json?" + kOp, patch.dump()).status, 400);

  // A player's record stays below its size; the operator's writes are not held to it.
  const std::string big(300 * 1024, 'x');
  const std::string mine = "/db/users/" + p.uid;
  EXPECT_EQ(f.send("PUT", mine + "/a.json?auth=" + p.idToken, Json(big).dump()).status, 200);
  EXPECT_EQ(f.send("PUT", mine + "/b.json?auth=" + p.idToken, Json(big).dump()).status, 200);
  EXPECT_EQ(f.send("PUT", mine + "/c.json?auth=" + p.idToken, Json(big).dump()).status, 200);
  r = f.send("PUT", mine + "/d.json?auth=" + p.idToken, Json(big).dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("size limit"), std::string::npos) << r.body;
  EXPECT_EQ(f.send("GET", mine + "/d.json?" + kOp).body, "null");  // nothing of it was kept
  EXPECT_EQ(f.send("PUT", mine + "/a.json?auth=" + p.idToken, "1").status, 200);  // shrinking
  EXPECT_EQ(f.send("PUT", mine + "/d.json?" + kOp, Json(big).dump()).status, 200);
}

}  // namespace
}  // namespace pobo::cloud::test
