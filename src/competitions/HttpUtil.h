#pragma once
// The tournament backend's HTTP client: the endpoint addresses and two resumable routines,
// Post and Get, that send one request (60 s time-out unless the connection sets another),
// wait for it and hand the finished request to a callback on the main thread, whatever the
// outcome (a time-out or network failure too). Headers, in order:
//   POST  "Content-Type": "application/json", "Authorization": <authorization value>
//   GET   "Content-Type": "application/json", "bears": <value>, "Authorization": <value>
// The value is sent as stored, empty when none is. When the backend answers 401 while the
// player is signed in to the cloud, the routine gets a new value (BackendLogin) and sends the
// request once more; the callback sees that second answer.
// Start the routines on the component that owns the callback (startRoutine): a routine whose
// owner is destroyed is dropped without its callback. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "competitions/BackendMessages.h"
#include "platform/http/HttpClient.h"
#include "platform/routine/Routine.h"

namespace pobo {

class AuthService;

// What the routines send through. Set by the app (app/CloudSetup) or a test.
struct BackendConnection {
  std::shared_ptr<HttpClient> http;
  std::string baseUrl;  // origin without a trailing slash; "" when no backend is set up
  int timeoutMs = 60000;
  // The cloud sign-in whose ID token buys the authorization value (BackendLogin).
  std::shared_ptr<AuthService> auth;
};

// A request as it was sent and how it ended.
struct FinishedRequest {
  HttpRequest request;  // its headers carry the authorization value: never log them
  HttpResponse response;

  // The answer body ("" when none came).
  const std::string& text() const { return response.body; }
  // The exchange did not complete (time-out, refused, reset, no backend set up).
  bool failed() const { return !response.completed(); }
};
using RequestCallback = std::function<void(const FinishedRequest&)>;

class HttpUtil {
 public:
  // The endpoints: the base URL followed by each path.
  static inline std::string baseUrl;
  static inline std::string royalRumbleSearch;
  static inline std::string royalRumbleCreate;
  static inline std::string royalRumbleJoin;
  static inline std::string royalRumbleInit;
  static inline std::string submitRoyalRumbleScore;
  static inline std::string getPlayersInAMatch;
  static inline std::string leaderBoardUrl;
  static inline std::string userProfileUrl;
  static inline std::string facebookAuthUrl;
  static inline std::string matchHistory;
  // One-against-one matches: POST pair, ready, alive, submit, cancel; GET match + "/" + id.
  static inline std::string oneVOnePair;
  static inline std::string oneVOneMatch;
  static inline std::string oneVOneReady;
  static inline std::string oneVOneAlive;
  static inline std::string oneVOneSubmit;
  static inline std::string oneVOneCancel;
  // Payments: POST start; GET payment + "/" + reference.
  static inline std::string paymentStart;
  static inline std::string payment;

  static constexpr int kTimeoutSeconds = 60;

  // Installs the connection and sets the endpoints from its base URL; null removes it.
  static void configure(std::shared_ptr<BackendConnection> connection);
  static std::shared_ptr<BackendConnection> connection();

  static Routine Post(std::string url, std::string bodyJsonString, RequestCallback callback);
  static Routine Get(std::string url, RequestCallback callback);

  // The headers of a request of `method` carrying `authorization`, in their order.
  static HttpHeaders headersFor(const std::string& method, const std::string& authorization);

 private:
  static Routine exchange(std::string method, std::string url, std::string body,
                          RequestCallback callback);
};

// An answer as T (parseResponse<T>(body)); a failed exchange gives a failed record whose
// message names the failure.
template <class T>
T parseResponse(const FinishedRequest& request) {
  if (request.failed()) {
    T record{};
    record.message =
        "No answer from the backend: " +
        (request.response.error.empty() ? std::string("no status") : request.response.error);
    return record;
  }
  return parseResponse<T>(request.text());
}

}  // namespace pobo
