/*
 * Sends backend requests as resumable routines and builds the endpoint addresses they are aimed
 * at. Post and Get both run through exchange(), which builds the request with the stored
 * authorization value, waits for the answer, renews that value once after a 401 and then calls
 * back. configure() has to run first: until a connection is installed, requests end as failed
 * without being sent. The connection is shared with the backend sign-in and read under a mutex.
 */
#include "competitions/HttpUtil.h"

#include <mutex>

#include "competitions/BackendLogin.h"
#include "competitions/LocalStorageUtil.h"
#include "platform/log/Log.h"
#include "platform/services/AuthService.h"
#include "wire/BackendPaths.h"

namespace pobo {
namespace {

// Guards only the pointer below; callers get their own shared pointer and use the connection
// without the lock.
std::mutex connectionMutex;
std::shared_ptr<BackendConnection> current;

// Resolves when the exchange completes, on whatever thread completed it.
Pending<HttpResponse> sendOn(HttpClient& http, HttpRequest request) {
  // The callback captures a copy of this handle, and resolving that copy completes the one
  // returned to the caller.
  Pending<HttpResponse> answer;
  http.send(
      std::move(request), [answer](HttpResponse r) { answer.resolve(std::move(r)); },
      [](std::function<void()> fn) { fn(); });
  return answer;
}

// Waits for `p` in a later frame even when it is already there, so that a callback never
// runs on the stack of the code that started the routine.
template <class T>
WaitUntilAwaiter laterFrame(const Pending<T>& p) {
  return waitUntil([p] { return p.ready(); });
}

HttpRequest requestFor(const std::string& method, const std::string& url, const std::string& body,
                       int timeoutMs) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.body = body;
  r.timeoutMs = timeoutMs;
  r.headers = HttpUtil::headersFor(method, LocalStorageUtil::getAuthKey());
  return r;
}

}  // namespace

void HttpUtil::configure(std::shared_ptr<BackendConnection> connection) {
  std::string base = connection ? connection->baseUrl : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  {
    std::lock_guard lock(connectionMutex);
    current = std::move(connection);
  }
  baseUrl = base;
  namespace paths = backend_paths;
  royalRumbleSearch = base + paths::kRoyalRumbleSearch;
  royalRumbleCreate = base + paths::kRoyalRumbleCreate;
  royalRumbleJoin = base + paths::kRoyalRumbleJoin;
  royalRumbleInit = base + paths::kRoyalRumbleInit;
  submitRoyalRumbleScore = base + paths::kRoyalRumbleSubmit;
  getPlayersInAMatch = base + paths::kRoyalRumblePlayers;
  leaderBoardUrl = base + paths::kLeaderBoard;
  userProfileUrl = base + paths::kProfile;
  facebookAuthUrl = base + paths::kSignIn;
  matchHistory = base + paths::kMatchHistory;
  oneVOnePair = base + paths::kOneVOnePair;
  oneVOneMatch = base + paths::kOneVOne;
  oneVOneReady = base + paths::kOneVOneReady;
  oneVOneAlive = base + paths::kOneVOneAlive;
  oneVOneSubmit = base + paths::kOneVOneSubmit;
  oneVOneCancel = base + paths::kOneVOneCancel;
  payment = base + paths::kPayment;
  paymentStart = base + paths::kPaymentStart;
}

std::shared_ptr<BackendConnection> HttpUtil::connection() {
  std::lock_guard lock(connectionMutex);
  return current;
}

HttpHeaders HttpUtil::headersFor(const std::string& method, const std::string& authorization) {
  HttpHeaders h{{"Content-Type", "application/json"}};
  // Only GET carries the value twice, with this header ahead of "Authorization".
  if (method == "GET") h.emplace_back("bears", authorization);
  h.emplace_back("Authorization", authorization);
  return h;
}

Routine HttpUtil::Post(std::string url, std::string bodyJsonString, RequestCallback callback) {
  return exchange("POST", std::move(url), std::move(bodyJsonString), std::move(callback));
}

Routine HttpUtil::Get(std::string url, RequestCallback callback) {
  return exchange("GET", std::move(url), "", std::move(callback));
}

Routine HttpUtil::exchange(std::string method, std::string url, std::string body,
                           RequestCallback callback) {
  // Held for the whole routine, so a configure() during one of the waits cannot destroy the client
  // in use. The retry also goes through this same connection.
  std::shared_ptr<BackendConnection> conn = connection();
  const int timeoutMs = conn && conn->timeoutMs > 0 ? conn->timeoutMs : kTimeoutSeconds * 1000;
  FinishedRequest finished;
  // Built before the connection check, so the callback sees the intended request even when nothing
  // could be sent.
  finished.request = requestFor(method, url, body, timeoutMs);
  if (!conn || !conn->http || conn->baseUrl.empty()) {
    Log::error("Backend: no tournament backend is set up");
    finished.response.error = "No tournament backend is set up";
    // Gives up one frame so that the callback does not run inside the code that started the
    // routine, just as on the sending path.
    co_await nextFrame();
  } else {
    // Sends a copy, because the callback is later given the request along with its answer.
    auto answer = sendOn(*conn->http, finished.request);
    co_await laterFrame(answer);
    finished.response = std::move(answer.value());
    // An expired or missing authorization value: get a new one and try once more.
    if (finished.response.status == 401 && conn->auth && conn->auth->signedIn()) {
      Log::info("Backend: authorization refused; signing in to the backend again");
      Pending<bool> renewed;
      BackendLogin::login([renewed](bool ok) { renewed.resolve(ok); });
      // When the renewal fails, the first 401 answer stays in place and is what the callback sees.
      if (co_await renewed) {
        // The request is built anew because its headers hold the refused value; this call reads
        // the one just stored.
        finished.request = requestFor(method, url, body, timeoutMs);
        auto again = sendOn(*conn->http, finished.request);
        co_await laterFrame(again);
        finished.response = std::move(again.value());
      }
    }
  }
  // Covers exchanges that did not complete. An answer with an error status reaches the callback
  // without this log line. The headers are left out because they carry the authorization value.
  if (finished.failed())
    Log::info("Backend: " + method + " " + finished.request.path() + " failed: " +
              (finished.response.error.empty() ? "no status" : finished.response.error));
  if (callback) callback(finished);
}

}  // namespace pobo
