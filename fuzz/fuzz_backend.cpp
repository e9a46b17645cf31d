// The tournament and one-against-one backend's routes on any request from a signed-in player:
// "METHOD TARGET\n" then the body, sent with the player's backend token (a line "anon\n"
// first sends it without one). A server error is a fault: every bad request has its own answer.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/LocalCloud.h"

namespace {

using pobo::cloud::Json;

// Shared by the whole run: the in-process cloud and the token of its one signed-up player, sent as
// the bare Authorization value.
struct Backend {
  std::unique_ptr<pobo::cloud::LocalCloud> cloud;
  std::string token;
};

// Calls the handler directly, with no socket. The Authorization header is left out when the
// argument is empty, as in the sign-up and identity calls that come before a token exists.
pobo::HttpResponse post(pobo::cloud::LocalCloud& c, const std::string& target, const Json& body,
                        const std::string& authorization = "") {
  pobo::HttpRequest r;
  r.method = "POST";
  r.url = "http://cloud" + target;
  r.body = body.dump();
  r.headers = {{"Content-Type", "application/json"}};
  if (!authorization.empty()) r.headers.emplace_back("Authorization", authorization);
  return c.handle(r);
}

// Built on the first call and then reused, so what one input writes is still there for the next; a
// result can depend on the inputs run before it.
Backend& backend() {
  static Backend b = [] {
    auto dir =
        std::filesystem::temp_directory_path() / ("pobo_fuzz_backend_" + std::to_string(getpid()));
    // The process id keeps parallel runs apart. Removing a leftover folder with the same id lets
    // the sign-up below start from an empty database.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = "op";
    Backend out;
    out.cloud = std::make_unique<pobo::cloud::LocalCloud>(o);
    auto& c = *out.cloud;
    // Three steps, each needing the answer before it: sign-up gives an access token, the identity
    // sign-in trades it for localId and idToken, and /auth/facebook trades those for the backend's
    // token. Parsing with false yields a discarded value instead of throwing on bad JSON.
    auto access = Json::parse(post(c, "/local/signup",
                                   {{"displayName", "fuzz"},
                                    {"email", "fuzz@example.com"},
                                    {"password", "fuzz password"}})
                                  .body,
                              nullptr, false)
                      .value("access_token", "");
    auto signIn =
        Json::parse(post(c, "/v1/accounts:signInWithIdp",
                         {{"postBody", "access_token=" + access + "&providerId=facebook.com"}})
                        .body,
                    nullptr, false);
    const std::string uid = signIn.value("localId", ""), idToken = signIn.value("idToken", "");
    auto backendAnswer = Json::parse(post(c, "/auth/facebook",
                                          {{"firstName", "fuzz"},
                                           {"lastName", ""},
                                           {"email", "fuzz@example.com"},
                                           {"id", uid},
                                           {"photoUrl", ""}},
                                          idToken)
                                         .body,
                                     nullptr, false);
    out.token = backendAnswer.is_object() ? backendAnswer.value("jtwToken", "") : "";
    if (out.token.empty()) __builtin_trap();  // the fixture itself must work
    c.backend().run(
        [&](pobo::cloud::backend::Tournaments& t, int64_t now) { t.credit(uid, 100000, now); });
    return out;
  }();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Backend& b = backend();
  std::string input(reinterpret_cast<const char*>(data), size);
  bool anonymous = false;
  // Matches only at position 0. The five characters are removed so that the rest splits just like
  // a signed-in request.
  if (input.rfind("anon\n", 0) == 0) {
    anonymous = true;
    input.erase(0, 5);
  }
  // Without a newline, line is npos: the whole input becomes the head and the body stays empty.
  size_t line = input.find('\n');
  std::string head = input.substr(0, line);
  pobo::HttpRequest r;
  size_t space = head.find(' ');
  r.method = head.substr(0, space);
  // "GET /match/?a=1" splits at its first space into method and target; a head with no space is
  // all method and goes to /match/. The query is cut off only for the route check, while the URL
  // keeps it.
  const std::string target = space == std::string::npos ? "/match/" : head.substr(space + 1);
  // Only the backend's own routes.
  if (!pobo::cloud::backend::TournamentBackend::serves(
          target.substr(0, std::min(target.find('?'), target.size()))))
    return 0;
  r.url = "http://cloud" + target;
  if (line != std::string::npos) r.body = input.substr(line + 1);
  r.headers = {{"Content-Type", "application/json"}};
  if (!anonymous) r.headers.emplace_back("Authorization", b.token);
  pobo::HttpResponse out = b.cloud->handle(r);
  // A 4xx answer passes; 503 traps here like any other 5xx.
  if (out.status < 200 || out.status >= 500) __builtin_trap();
  return 0;
}
