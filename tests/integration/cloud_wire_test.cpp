// The local cloud's wire behaviour, one table of request/answer cases, run twice: against
// the handler in-process and over real loopback HTTP through CloudServer. Both runs must give
// the same answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "cloud/CloudServer.h"
#include "cloud/LocalCloud.h"

namespace {

using pobo::HttpRequest;
using pobo::HttpResponse;
using pobo::cloud::Json;
using Send = std::function<HttpResponse(const HttpRequest&)>;
using Vars = std::map<std::string, std::string>;

// Plays a fixed list of requests through a Send function and checks the status, body and, where
// asked, the ETag of each answer. The rows share one store and build on each other: one writes
// what a later one reads, and an ETag saved by one becomes a variable for the next, so moving or
// removing a row can change the answers after it. runTable first signs in three players, because
// their ids and tokens fill the {name} places in the rows. The test at the end gives it two Send
// functions, each with a fresh data file, and compares the two transcripts.
struct WireCase {
  const char* method;
  const char* target;  // below the base address; {name} is replaced from the variables
  // Substituted like the target. Braces of ordinary JSON are left alone, because only the exact
  // text of a known variable such as {alice} is replaced: in {"id":"{alice}"} the inner part
  // changes and the outer braces stay.
  const char* body;
  // Values are substituted, names are sent as written, so {"if-match", "{e1}"} sends the ETag that
  // an earlier row saved as e1.
  std::vector<std::pair<const char*, const char*>> headers;
  int status;
  // JSON compared as JSON; "" an empty body; "=text" the exact text; "~number" any number;
  // "~pushid" {"name": <20-character push id>}.
  const char* expect;
  // With nullptr the ETag is not checked. It may be fixed text such as null_etag, the tag of a
  // place that holds nothing, or a saved one: a PUT refused with 412 names "{e1}" here to show
  // that the stored value, and so its tag, did not change.
  const char* etagIs = nullptr;    // the answer's ETag equals this (after substitution)
  // Saved after etagIs has been checked, so a row cannot compare its answer with the tag it is
  // about to save. A later row using the same name replaces the value.
  const char* saveEtag = nullptr;  // keep the answer's ETag under this name
};

// Used both as the secret makeCloud gives the cloud and as the variable {op} in the rows. The two
// must be equal, or the rows that write as the operator would be refused.
const std::string kOp = "operator-secret-for-tests";
// Goes with status 401 in the table, whether the request has no token at all or a valid token of a
// player who may not do this. A token that cannot be parsed has a message of its own.
const char* kDenied = R"({"error":"Permission denied"})";
// Expected for a body that ends too soon, such as a lone "{", and for a PUT with an empty body:
// empty does not count as null, which would delete.
const char* kBadJson = R"({"error":"Invalid data; couldn't parse JSON object, array, or value."})";
// Expected for characters a key may not hold even when they come percent-encoded, %23 for # and
// %5B for [, and for an escape that is not hexadecimal, such as %ZZ.
const char* kBadPath = R"({"error":"Invalid path: Invalid token in path"})";

// clang-format off
const std::vector<WireCase> kCases = {
  // Setup by the operator: three players, alice marked legitimate, bob invited by alice.
  {"PUT", "/db/users/{alice}.json?auth={op}", R"({"name":"alice","id":"{alice}","refID":"alice","cash":5,"leg":"true","pendingCash":12.5})", {}, 200,
      R"({"name":"alice","id":"{alice}","refID":"alice","cash":5,"leg":"true","pendingCash":12.5})"},
  {"PUT", "/db/users/{bob}.json?auth={op}&print=silent", R"({"name":"bob","id":"{bob}","refID":"bob12","referredBy":"{alice}","cash":5})", {}, 204, ""},
  {"PUT", "/db/users/{carol}.json?auth={op}&print=silent", R"({"name":"carol","id":"{carol}","refID":"carol","cash":7})", {}, 204, ""},

  // Arrays: stored as children "0", "1", ...; read back as arrays while the rule holds.
  {"PUT", "/db/t/list.json?auth={op}", R"(["a","b"])", {}, 200, R"(["a","b"])"},
  {"GET", "/db/t/list/1.json?auth={op}", "", {}, 200, R"("b")"},
  {"PATCH", "/db/t/list.json?auth={op}", R"({"3":"d"})", {}, 200, R"({"3":"d"})"},
  {"GET", "/db/t/list.json?auth={op}", "", {}, 200, R"(["a","b",null,"d"])"},
  {"PATCH", "/db/t/list.json?auth={op}", R"({"9":"x"})", {}, 200, R"({"9":"x"})"},
  {"GET", "/db/t/list.json?auth={op}", "", {}, 200, R"({"0":"a","1":"b","3":"d","9":"x"})"},
  {"PUT", "/db/t/keys.json?auth={op}", R"({"01":"a","1":"b"})", {}, 200, R"({"01":"a","1":"b"})"},
  {"PUT", "/db/t/gaps.json?auth={op}", R"(["a",null,"c"])", {}, 200, R"(["a",null,"c"])"},
  {"GET", "/db/t/gaps.json?auth={op}&shallow=true", "", {}, 200, R"({"0":true,"2":true})"},
  // Numbers keep their integer or floating form.
  {"PUT", "/db/t/n.json?auth={op}", R"({"i":5,"f":5.0,"g":12.5})", {}, 200, R"(={"f":5.0,"g":12.5,"i":5})"},
  // null deletes; empty nodes vanish; PATCH deep paths.
  {"PATCH", "/db/t.json?auth={op}", R"({"n/i":null,"deep/x/y":1,"deep/z":2})", {}, 200, R"({"n/i":null,"deep/x/y":1,"deep/z":2})"},
  {"GET", "/db/t/n.json?auth={op}", "", {}, 200, R"({"f":5.0,"g":12.5})"},
  {"GET", "/db/t/deep.json?auth={op}", "", {}, 200, R"({"x":{"y":1},"z":2})"},
  {"PUT", "/db/t/deep/x.json?auth={op}", R"({"y":null,"w":{}})", {}, 200, "null"},
  {"GET", "/db/t/deep.json?auth={op}", "", {}, 200, R"({"z":2})"},
  {"DELETE", "/db/t/deep.json?auth={op}", "", {}, 200, "null"},
  {"GET", "/db/t/deep.json?auth={op}", "", {}, 200, "null"},
  {"PATCH", "/db/t.json?auth={op}", R"({"a":1,"a/b":2})", {}, 400, R"({"error":"Invalid data; a path in the update is an ancestor of another path."})"},
  {"PATCH", "/db/t.json?auth={op}", R"([1,2])", {}, 400, R"({"error":"Invalid data; couldn't parse JSON object. Are you sending a JSON object with valid key names?"})"},
  {"POST", "/db/t/push.json?auth={op}", R"("v")", {}, 200, "~pushid"},
  // Server values.
  {"PUT", "/db/t/count.json?auth={op}", R"({".sv":{"increment":2}})", {}, 200, "2"},
  {"PUT", "/db/t/count.json?auth={op}", R"({".sv":{"increment":2.5}})", {}, 200, "4.5"},
  {"PUT", "/db/t/stamp.json?auth={op}", R"({".sv":"timestamp"})", {}, 200, "~number"},
  {"PUT", "/db/t/stamp.json?auth={op}", R"({".sv":"tomorrow"})", {}, 400, R"({"error":"Invalid data; couldn't parse JSON object. Unknown server value."})"},

  // Conditional writes.
  {"GET", "/db/t/c.json?auth={op}", "", {{"X-Firebase-ETag", "true"}}, 200, "null", "null_etag"},
  {"PUT", "/db/t/c.json?auth={op}", "1", {{"if-match", "null_etag"}, {"X-Firebase-ETag", "true"}}, 200, "1", nullptr, "e1"},
  {"PUT", "/db/t/c.json?auth={op}", "7", {{"if-match", "null_etag"}}, 412, "1", "{e1}"},
  {"GET", "/db/t/c.json?auth={op}", "", {{"X-Firebase-ETag", "true"}}, 200, "1", "{e1}"},
  {"PUT", "/db/t/c.json?auth={op}", "2", {{"if-match", "{e1}"}, {"X-Firebase-ETag", "true"}}, 200, "2", nullptr, "e2"},
  {"PUT", "/db/t/c.json?auth={op}", "3", {{"if-match", "{e1}"}}, 412, "2", "{e2}"},
  {"PUT", "/db/t/c.json?auth={op}", "3", {{"if-match", "not an etag"}}, 412, "2", "{e2}"},
  {"GET", "/db/t/c.json?auth={op}", "", {{"If-None-Match", "{e2}"}}, 304, "", "{e2}"},
  {"GET", "/db/t/c.json?auth={op}", "", {{"If-None-Match", "{e1}"}}, 200, "2"},
  {"GET", "/db/t/c.json?auth={op}", "", {{"if-match", "{e2}"}}, 400, R"({"error":"if-match is not supported on GET requests"})"},
  {"PATCH", "/db/t.json?auth={op}", R"({"c":5})", {{"if-match", "{e2}"}}, 400, R"({"error":"if-match is only supported on PUT and DELETE requests"})"},
  {"DELETE", "/db/t/c.json?auth={op}", "", {{"if-match", "{e1}"}}, 412, "2", "{e2}"},
  {"DELETE", "/db/t/c.json?auth={op}", "", {{"if-match", "{e2}"}, {"X-Firebase-ETag", "true"}}, 200, "null", "null_etag"},
  {"GET", "/db/t/c.json?auth={op}", "", {}, 200, "null"},

  // Queries: $value order is null, false, true, numbers, strings, objects; ties by key.
  {"PUT", "/db/t/q.json?auth={op}&print=silent", R"({"a":3,"b":"x","c":true,"d":false,"e":1.5,"f":{"k":1},"g":"a","h":1,"10":1,"9":2})", {}, 204, ""},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$value"&limitToFirst=3)", "", {}, 200, R"({"d":false,"c":true,"10":1})"},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$value"&limitToLast=2)", "", {}, 200, R"({"b":"x","f":{"k":1}})"},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$value"&startAt=1.5&endAt=3)", "", {}, 200, R"({"e":1.5,"9":2,"a":3})"},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$value"&equalTo="x")", "", {}, 200, R"({"b":"x"})"},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$value"&equalTo="nobody")", "", {}, 200, "{}"},
  // $key order: 32-bit integer keys first, numerically.
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$key"&limitToFirst=1)", "", {}, 200, R"({"9":2})"},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$key"&startAt="b"&endAt="d")", "", {}, 200, R"({"b":"x","c":true,"d":false})"},
  {"GET", "/db/t/q.json?auth={op}&orderBy=$key", "", {}, 400, R"({"error":"orderBy must be a valid JSON encoded path"})"},
  {"GET", "/db/t/q.json?auth={op}&limitToFirst=2", "", {}, 400, R"({"error":"orderBy must be defined when other query parameters are defined"})"},
  {"GET", R"(/db/t/q.json?auth={op}&shallow=true&orderBy="$key")", "", {}, 400, R"({"error":"Mixing shallow with other query parameters is not allowed"})"},
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="$value"&limitToFirst=-1)", "", {}, 400, R"({"error":"limitToFirst must be a positive integer"})"},
  // Ordering by a child needs an index; "refID" of users has one.
  {"GET", R"(/db/t/q.json?auth={op}&orderBy="k")", "", {}, 400, R"({"error":"Index not defined, add \".indexOn\": \"k\", for path \"/t/q\", to the rules"})"},
  {"GET", R"(/db/users.json?orderBy="refID"&equalTo="bob12"&limitToFirst=1&auth={carolTok})", "", {}, 200,
      R"({"{bob}":{"name":"bob","id":"{bob}"}})"},  // the owner's id and name, nothing else
  {"GET", R"(/db/users.json?orderBy="refID"&equalTo="nobody"&limitToFirst=1&auth={carolTok})", "", {}, 200, "{}"},
  {"GET", R"(/db/users.json?orderBy="refID"&startAt="a"&limitToFirst=2&auth={op})", "", {}, 200,
      R"({"{alice}":{"name":"alice","id":"{alice}","refID":"alice","cash":5,"leg":"true","pendingCash":12.5},"{bob}":{"name":"bob","id":"{bob}","refID":"bob12","referredBy":"{alice}","cash":5}})"},
  {"GET", R"(/db/users/{carol}.json?orderBy="cash"&auth={carolTok})", "", {}, 400, R"({"error":"Index not defined, add \".indexOn\": \"cash\", for path \"/users/{carol}\", to the rules"})"},

  // Refused keys, paths and bodies.
  {"PUT", "/db/t/bad.json?auth={op}", R"({"a.b":1})", {}, 400, R"({"error":"Invalid data; couldn't parse key beginning at \"a.b\"."})"},
  {"PUT", "/db/t/bad.json?auth={op}", R"({"a$":1})", {}, 400, R"({"error":"Invalid data; couldn't parse key beginning at \"a$\"."})"},
  {"PUT", "/db/t/bad.json?auth={op}", "{\"a\\u0001\":1}", {}, 400, "{\"error\":\"Invalid data; couldn't parse key beginning at \\\"a\\u0001\\\".\"}"},
  {"PUT", "/db/t/a%23b.json?auth={op}", "1", {}, 400, kBadPath},
  {"PUT", "/db/t/a%5Bb.json?auth={op}", "1", {}, 400, kBadPath},
  {"GET", "/db/t/%ZZ.json?auth={op}", "", {}, 400, kBadPath},
  {"PUT", "/db/t/bad.json?auth={op}", "{", {}, 400, kBadJson},
  {"PUT", "/db/t/bad.json?auth={op}", "", {}, 400, kBadJson},
  {"GET", "/db/t/bad.json?auth={op}", "", {}, 200, "null"},
  // Keys with blanks and colons travel percent-encoded.
  {"PUT", "/db/t/2026-01-02%2010%3A00%3A00%20Txn%20ID%3A1234.json?auth={op}", R"({"info":"x"})", {}, 200, R"({"info":"x"})"},
  {"GET", "/db/t.json?auth={op}&shallow=true", "", {}, 200,
      R"({"2026-01-02 10:00:00 Txn ID:1234":true,"count":true,"gaps":true,"keys":true,"list":true,"n":true,"push":true,"q":true,"stamp":true})"},

  // Access rules.
  {"GET", "/db/info/version.json", "", {}, 401, kDenied},
  {"GET", "/db/info/version.json?auth={carolTok}", "", {}, 200, "9"},
  {"GET", "/db/info.json?auth=not-a-token", "", {}, 401, R"({"error":"Could not parse auth token."})"},
  {"PUT", "/db/info/version.json?auth={carolTok}", "1", {}, 401, kDenied},
  {"GET", "/db/users/{carol}/cash.json?auth={carolTok}", "", {}, 200, "7"},
  {"GET", "/db/users/{carol}.json?auth={bobTok}", "", {}, 401, kDenied},
  {"PUT", "/db/users/{carol}/cash.json?auth={bobTok}", "1000", {}, 401, kDenied},
  {"GET", "/db/users.json?auth={carolTok}", "", {}, 401, kDenied},
  {"GET", R"(/db/users.json?orderBy="refID"&equalTo="bob12"&auth={carolTok})", "", {}, 401, kDenied},
  // The owner of a referral code does not read the records of the players who name them.
  {"GET", "/db/users/{bob}/referredBy.json?auth={aliceTok}", "", {}, 401, kDenied},
  {"PATCH", "/db/users/{carol}.json?auth={carolTok}", R"({"leg":"true"})", {}, 401, kDenied},
  {"PATCH", "/db/users/{alice}.json?auth={aliceTok}", R"({"leg":null})", {}, 401, kDenied},
  {"PUT", "/db/users/{alice}/pendingCash.json?auth={aliceTok}", "5", {}, 401, kDenied},
  // The money, the ledger, the requests and the referral claims are the backend's.
  {"PUT", "/db/users/{alice}/pendingCash.json?auth={aliceTok}", "0", {}, 401, kDenied},
  {"PATCH", "/db/users/{carol}.json?auth={carolTok}", R"({"gems":"50","cash":12.5,"transactions/k/info":"x"})", {}, 401, kDenied},
  {"PATCH", "/db/users/{carol}.json?auth={carolTok}", R"({"name":"carol","photoUrl":"p"})", {}, 200, R"({"name":"carol","photoUrl":"p"})"},
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321.json?auth={carolTok}", R"({"date":"d","status":"pending","info":"i"})", {}, 401, kDenied},
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321.json?auth={op}", R"({"date":"d","status":"pending","info":"i"})", {}, 200, R"({"date":"d","status":"pending","info":"i"})"},
  {"GET", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321/status.json?auth={carolTok}", "", {}, 200, R"("pending")"},
  {"GET", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321/status.json?auth={bobTok}", "", {}, 401, kDenied},
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321/status.json?auth={carolTok}", R"("paid")", {}, 401, kDenied},
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321/status.json?auth={op}", R"("paid")", {}, 200, R"("paid")"},
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321/status.json?auth={carolTok}", R"("pending")", {}, 401, kDenied},
  {"PUT", "/db/withdrawals/2026-01-02/{bob}Txn%20ID%3A1111.json?auth={carolTok}", R"({"status":"pending"})", {}, 401, kDenied},
  {"PUT", "/db/invites/bob12/{carol}/id.json?auth={carolTok}", R"("{carol}")", {}, 401, kDenied},
  {"PUT", "/db/invites/bob12/{carol}/id.json?auth={op}", R"("{carol}")", {}, 200, R"("{carol}")"},
  {"PUT", "/db/invites/bob12/{alice}/id.json?auth={carolTok}", R"("{carol}")", {}, 401, kDenied},
  {"GET", "/db/invites/bob12.json?auth={bobTok}", "", {}, 200, R"({"{carol}":{"id":"{carol}"}})"},
  {"GET", "/db/invites/bob12.json?auth={carolTok}", "", {}, 401, kDenied},
  // Referral codes are unique and written once.
  {"PUT", "/db/users/{carol}/refID.json?auth={op}", R"("")", {}, 200, R"("")"},
  {"PUT", "/db/users/{carol}/refID.json?auth={carolTok}", R"("bob12")", {}, 401, kDenied},
  {"PATCH", "/db/users/{carol}.json?auth={carolTok}", R"({"refID":"bob12"})", {}, 401, kDenied},
  {"PUT", "/db/users/{carol}/refID.json?auth={carolTok}", R"("carol7")", {}, 200, R"("carol7")"},
  {"PUT", "/db/users/{carol}/refID.json?auth={carolTok}", R"("carol8")", {}, 401, kDenied},
  {"PUT", "/db/users/{carol}/refID.json?auth={carolTok}", R"("")", {}, 401, kDenied},
  {"PUT", "/db/users/{carol}.json?auth={carolTok}", R"({"name":"carol","id":"{carol}","cash":7})", {}, 401, kDenied},
  {"PUT", "/db/users/{carol}/refID.json?auth={carolTok}", R"("carol7")", {}, 200, R"("carol7")"},
  {"GET", R"(/db/users.json?orderBy="refID"&equalTo="carol7"&limitToFirst=1&auth={bobTok})", "", {}, 200, R"({"{carol}":{"name":"carol","id":"{carol}"}})"},
  {"PUT", "/db/users/{carol}/refID.json?auth={op}", R"("carol")", {}, 200, R"("carol")"},
  // A withdrawal request, once written, is the operator's to change.
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321/info.json?auth={carolTok}", R"("more")", {}, 401, kDenied},
  {"DELETE", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321.json?auth={carolTok}", "", {}, 401, kDenied},
  {"PUT", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321.json?auth={carolTok}", R"({"date":"d","status":"pending","info":"i"})", {}, 401, kDenied},
  {"GET", "/db/withdrawals/2026-01-02/{carol}Txn%20ID%3A4321.json?auth={op}", "", {}, 200, R"({"date":"d","status":"paid","info":"i"})"},
  // Increments add integers as integers and refuse to overflow.
  {"PUT", "/db/t/inc.json?auth={op}", "5", {}, 200, "=5"},
  {"PUT", "/db/t/inc.json?auth={op}", R"({".sv":{"increment":2}})", {}, 200, "=7"},
  {"PUT", "/db/t/inc.json?auth={op}", R"({".sv":{"increment":-9}})", {}, 200, "=-2"},
  {"PUT", "/db/t/inc.json?auth={op}", R"({".sv":{"increment":0.5}})", {}, 200, "=-1.5"},
  {"PUT", "/db/t/inc.json?auth={op}", "9223372036854775807", {}, 200, "=9223372036854775807"},
  {"PUT", "/db/t/inc.json?auth={op}", R"({".sv":{"increment":1}})", {}, 400, R"({"error":"Invalid data; the increment overflows a 64-bit integer."})"},
  {"PUT", "/db/t/inc.json?auth={op}", R"({".sv":{"increment":18446744073709551615}})", {}, 400, R"({"error":"Invalid data; the increment overflows a 64-bit integer."})"},
  // A quoted key is cut before a character, never inside it.
  {"PUT", "/db/t/bad.json?auth={op}", "{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00e9.\":1}", {}, 400, "{\"error\":\"Invalid data; couldn't parse key beginning at \\\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\\".\"}"},
  {"PATCH", "/db/t.json?auth={op}", "{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00e9$\":1}", {}, 400, "{\"error\":\"Invalid data; couldn't parse key beginning at \\\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\\".\"}"},
  // The token exchange takes text fields only.
  {"POST", "/v1/token?key=k", R"({"grant_type":1,"refresh_token":"x"})", {}, 400, R"({"error":{"code":400,"message":"INVALID_ARGUMENT : grant_type must be text","errors":[{"message":"INVALID_ARGUMENT : grant_type must be text","domain":"global","reason":"invalid"}]}})"},
  {"POST", "/v1/token?key=k", R"({"grant_type":"refresh_token","refresh_token":["x"]})", {}, 400, R"({"error":{"code":400,"message":"INVALID_ARGUMENT : refresh_token must be text","errors":[{"message":"INVALID_ARGUMENT : refresh_token must be text","domain":"global","reason":"invalid"}]}})"},
  // Boards: every signed-in player reads them and runs transactions on them.
  {"GET", "/db/leaderboard.json?auth={carolTok}", "", {{"X-Firebase-ETag", "true"}}, 200, "null", "null_etag"},
  {"PUT", "/db/leaderboard.json?auth={carolTok}", R"([{"userName":"carol","id":"{carol}","photo":"","score":"120"}])", {{"if-match", "null_etag"}}, 200,
      R"([{"userName":"carol","id":"{carol}","photo":"","score":"120"}])"},
  {"PUT", "/db/leaderboard.json?auth={bobTok}", "[]", {{"if-match", "null_etag"}}, 412, R"([{"userName":"carol","id":"{carol}","photo":"","score":"120"}])"},
  {"GET", "/nowhere", "", {}, 404, R"({"error":"Not found"})"},
};
// clang-format on

std::string substitute(std::string text, const Vars& vars) {
  // Variables are replaced one after another in the order of their names. A placeholder without a
  // variable stays in the text as it is, so a row that uses an ETag before it was saved sends the
  // literal {e1}.
  for (const auto& [name, value] : vars) {
    // The closing brace belongs to the key, which keeps {bob} from matching the beginning of
    // {bobTok}.
    std::string key = "{" + name + "}";
    // The search goes on behind the inserted value, so a value that contained its own placeholder
    // could not make the loop endless.
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

HttpRequest request(const std::string& method, const std::string& target, const std::string& body,
                    pobo::HttpHeaders headers = {}) {
  HttpRequest r;
  r.method = method;
  // The host is never looked up. The in-process run hands the whole request to the handler, and
  // the loopback run takes only the target from it and connects to the test server's port.
  r.url = "http://cloud" + target;
  r.body = body;
  r.headers = std::move(headers);
  return r;
}

// Signs a player in through the local login and the token exchange; returns {uid, idToken}.
std::pair<std::string, std::string> signIn(const Send& send, const std::string& name) {
  // Email and password follow from the name alone, so signing up and logging in can use the same
  // entry.
  const std::string entry =
      Json{{"displayName", name}, {"email", name + "@example.com"}, {"password", "pass-" + name}}
          .dump();
  HttpResponse login = send(request("POST", "/local/signup", entry));
  // Status 409 is taken to mean that the account exists already. The login that follows answers in
  // the same form, with an access_token, so the rest need not know which of the two succeeded.
  if (login.status == 409) login = send(request("POST", "/local/login", entry));
  EXPECT_EQ(login.status, 200);
  std::string access = Json::parse(login.body)["access_token"];
  // The access token travels as form text inside a JSON field. It is put in without
  // percent-encoding, so this works for tokens that hold no characters special to a form, such as
  // & or +.
  Json exchange = {{"requestUri", "http://localhost"},
                   {"postBody", "access_token=" + access + "&providerId=facebook.com"},
                   {"returnSecureToken", true},
                   {"returnIdpCredential", true}};
  HttpResponse r = send(request("POST", "/v1/accounts:signInWithIdp?key=k", exchange.dump()));
  // An EXPECT, since the ASSERT macros of GoogleTest return without a value and so do not compile
  // in a function that returns one. The same holds for runTable.
  EXPECT_EQ(r.status, 200) << r.body;
  Json j = Json::parse(r.body);
  // localId is the key of the player's record under /db/users, and idToken is what the rows send
  // as `auth`.
  return {j["localId"], j["idToken"]};
}

// Runs the table; returns one line per answer so that the two runs can be compared.
std::vector<std::string> runTable(const Send& send) {
  // Local to one run: ids, tokens and ETags come from the cloud under test and must not be carried
  // over to the other one.
  Vars vars{{"op", kOp}};
  // Has to come before the rows, as the first of them already writes to /db/users/{alice}. Each
  // name yields two variables, for instance {alice} for the id and {aliceTok} for the token.
  for (const char* who : {"alice", "bob", "carol"}) {
    auto [uid, token] = signIn(send, who);
    vars[who] = uid;
    vars[std::string(who) + "Tok"] = token;
  }
  std::vector<std::string> transcript;
  // The order matters. For example, one row stores ["a","b"], a later one adds key 3 and the list
  // reads back as ["a","b",null,"d"], and after key 9 is added the same GET gives an object with
  // the keys 0, 1, 3 and 9.
  for (const WireCase& c : kCases) {
    pobo::HttpHeaders headers;
    // Done row by row and not once for the whole table, since the ETag variables come into being
    // while the table runs.
    for (auto& [k, v] : c.headers) headers.emplace_back(k, substitute(v, vars));
    // No percent-encoding is added here. A row has to spell out its escapes, as in
    // Txn%20ID%3A4321, and can therefore send broken ones on purpose.
    std::string target = substitute(c.target, vars);
    HttpResponse r = send(request(c.method, target, substitute(c.body, vars), headers));
    // Made from the target before substitution, so the label is the same in both runs although ids
    // and tokens differ.
    std::string label = std::string(c.method) + " " + c.target;
    // Adds the label to each failure reported until the end of this turn of the loop; without it a
    // failed check would not tell which row it belongs to.
    SCOPED_TRACE(label);
    // The run goes on after a mismatch, so one wrong answer can bring further failures in rows
    // that build on it. The first reported row is the one to look at.
    EXPECT_EQ(r.status, c.status) << r.body;
    std::string expect = substitute(c.expect, vars);
    if (expect.empty()) {
      // An empty expectation is meant literally, as for the 204 and 304 answers. It must not reach
      // the JSON branch, where parsing the empty text would throw.
      EXPECT_EQ(r.body, "");
    } else if (expect[0] == '=') {
      // Comparing text shows what a JSON comparison hides: as JSON values 7 and 7.0 are equal, so
      // only "=7" proves that an increment of integers stayed an integer.
      EXPECT_EQ(r.body, expect.substr(1));
    } else if (expect == "~number") {
      // With the last argument false, text that is not JSON gives a discarded value in place of an
      // exception. That value is no number, so the row fails and the run continues.
      EXPECT_TRUE(Json::parse(r.body, nullptr, false).is_number()) << r.body;
    } else if (expect == "~pushid") {
      Json j = Json::parse(r.body, nullptr, false);
      EXPECT_TRUE(j.is_object() && j.contains("name")) << r.body;
      // When the answer is no object the id stays empty, and the length check below reports it.
      std::string id = j.is_object() ? j.value("name", "") : "";
      EXPECT_EQ(id.size(), 20u);
      // The set has 64 characters: two signs, ten digits and two times 26 letters. An empty id
      // would pass this check, which is why the length is checked as well.
      EXPECT_EQ(
          id.find_first_not_of("-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"),
          std::string::npos);
    } else {
      Json got = Json::parse(r.body, nullptr, false);
      // The answer is parsed leniently, the expectation strictly: a broken answer fails the
      // comparison, while a mistake in the table's own JSON throws.
      EXPECT_EQ(got, Json::parse(expect)) << r.body;
    }
    if (c.etagIs) {
      // Substituted too, so "{e2}" compares with the tag that the earlier row received in this
      // same run.
      EXPECT_EQ(r.header("ETag"), substitute(c.etagIs, vars));
    }
    if (c.saveEtag) {
      // An empty tag would otherwise be stored unnoticed and show up only in later rows, as
      // conditional requests with an empty value.
      EXPECT_FALSE(r.header("ETag").empty());
      vars[c.saveEtag] = r.header("ETag");
    }
    // Answers hold random ids and times; the transcript keeps what must match across runs.
    bool variable = expect == "~number" || expect == "~pushid" || expect != c.expect;
    // If substitution changed the expectation, the body holds ids that differ between the runs, so
    // a "*" stands in its place and only the status is compared. A plain row keeps its body, for
    // example: GET /nowhere -> 404 {"error":"Not found"}. Bodies left out here have still been
    // checked against the table above.
    transcript.push_back(label + " -> " + std::to_string(r.status) + " " +
                         (variable ? std::string("*") : r.body));
  }
  return transcript;
}

// Gives each test a folder of its own for data files and removes it afterwards.
class CloudWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep apart test programs that run at the same time and
    // tests within one program.
    dir_ = std::filesystem::temp_directory_path() /
           ("pobo_wire_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a broken-off run with the same process id would bring old data into tables
    // that expect an empty store.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // GoogleTest calls this after the test body has returned, so clouds held in the body's local
  // variables are already destroyed when their files are removed.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The caller owns the cloud and should let go of it before TearDown. Different file names give
  // stores that share nothing.
  std::unique_ptr<pobo::cloud::LocalCloud> makeCloud(const std::string& file) {
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = (dir_ / file).string();
    o.operatorSecret = kOp;
    return std::make_unique<pobo::cloud::LocalCloud>(o);
  }

  std::filesystem::path dir_;
};

TEST_F(CloudWire, TableGivesTheSameAnswersInProcessAndOverLoopback) {
  // Stays in use for the whole first run, because later rows need what earlier ones stored.
  auto inProcess = makeCloud("a.sqlite");
  std::vector<std::string> direct =
      runTable([&](const HttpRequest& r) { return inProcess->handle(r); });

  // A second store is needed since the table starts from nothing: the first read of
  // /db/leaderboard.json, for one, expects null, but the first run has left a board there. It is
  // declared before the server, whose handler refers to it, and so is destroyed after it.
  auto served = makeCloud("b.sqlite");
  pobo::cloud::CloudServer server([&](const HttpRequest& r) { return served->handle(r); });
  ASSERT_TRUE(server.start("127.0.0.1", 0));
  httplib::Client client("127.0.0.1", server.port());
  // The targets are already in the form in which they should travel, with escapes such as %3A and
  // the deliberately wrong %ZZ. Encoding by the client could alter them, and the server would then
  // see something else than the in-process handler did.
  client.set_url_encode(false);
  std::vector<std::string> loopback = runTable([&](const HttpRequest& r) {
    // The request is put together by hand because method, headers and body come from the row. A
    // generic send also allows a PATCH or DELETE with whatever headers the row lists.
    httplib::Request req;
    req.method = r.method;
    // Path and query only; the made-up host in the URL plays no part, as the client is already
    // bound to address and port.
    req.path = r.target();
    for (auto& [k, v] : r.headers) req.headers.emplace(k, v);
    req.body = r.body;
    HttpResponse out;
    auto res = client.send(req);
    // True when no HTTP answer arrived at all, for instance because the connection broke. Only the
    // error text is filled in then; an HTTP error such as 404 is a normal answer and passes on
    // below.
    if (!res) {
      out.error = httplib::to_string(res.error());
      return out;
    }
    out.status = res->status;
    out.body = res->body;
    // runTable looks up the ETag in these headers, so they must be copied along with status and
    // body.
    for (auto& [k, v] : res->headers) out.headers.emplace_back(k, v);
    return out;
  });
  // No request is outstanding at this point, since the client sends one at a time and waits for
  // each answer.
  server.stop();
  // Finds differences that the table lets pass. Two bodies that are equal as JSON, such as 4.5 and
  // 4.50, satisfy the same row but differ here as text.
  EXPECT_EQ(direct, loopback);
}

}  // namespace
