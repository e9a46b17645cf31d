#pragma once
// The local cloud: one request handler answering, on one base address,
//   <base>/db/<path>.json               the realtime JSON database over REST
//   <base>/v1/accounts:signInWithIdp    sign-in with a social access token (?key=<api key>)
//   <base>/v1/token                     ID-token refresh (?key=<api key>)
//   <base>/local/signup                 a new local account: {displayName, email, password}
//                                       -> {access_token}
//   <base>/local/login                  the local social login: {email, password[, newPassword,
//                                       displayName]} -> {access_token}; attempts limited per
//                                       account and client address (LoginThrottle)
//   <base>/generate_204                 connectivity probe (204, empty body)
//   <base>/json                         IP geolocation (a Country object)
//   <base>/auth/facebook, /user, /match/..., /payments/...
//                                       the tournament backend (backend/TournamentBackend.h)
//   <base>/pay/test/...                 the test payment service, when it is on
// handle() is pure request-in, response-out and thread-safe; the state is the SQLite file.
// stream() serves streamed reads of the database (GET <path>.json with
// "Accept: text/event-stream") and hands every other request to handle().
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/AccessRules.h"
#include "cloud/Identity.h"
#include "cloud/LoginThrottle.h"
#include "cloud/StreamHub.h"
#include "cloud/TestPaymentService.h"
#include "cloud/TreeStore.h"
#include "cloud/backend/TournamentBackend.h"
#include "platform/http/Http.h"
#include "platform/http/HttpClient.h"
#include "platform/time/Clock.h"

namespace pobo::cloud {

// Where payments go: a real payment service, the built-in test service, or nowhere (off).
struct PaymentOptions {
  bool testService = false;               // no money moves
  backend::PaymentServiceConfig service;  // a real service when its baseUrl is set
  std::shared_ptr<HttpClient> http;       // how the real service is reached
};

struct LocalCloudOptions {
  std::string dataFile;        // SQLite file, created when missing
  std::string operatorSecret;  // auth=<this> may read and write everything; empty: nobody may
  std::string apiKey;          // the ?key= the identity endpoints require; empty accepts any
  std::string country;         // geolocation answer
  std::string continent;
  std::string city;
  int64_t tokenLifetimeSeconds = 3600;  // ID tokens
  std::shared_ptr<ClockSource> clock;   // expiry and server timestamps; null: system clock
  backend::BackendOptions backend;
  StreamOptions streams;  // streamed reads: keep-alive period, how many may be open
  PaymentOptions payments;
  // New local accounts one client address may make in an hour.
  int newAccountsPerAddress = LoginThrottle::kNewAccountsPerAddress;
};

class LocalCloud {
 public:
  static constexpr const char* kDatabasePath = "/db";  // database root below the base address
  // Bounded work per request: values one write may store, and the size of a player's record.
  static constexpr size_t kMaxLeavesPerWrite = 20000;
  static constexpr int64_t kMaxPlayerRecordBytes = 1 << 20;
  // A finished or cancelled match's live record stays this long for both result screens and
  // any late submission, then it is removed. A player's halves in the matches not yet removed
  // together stay within kMaxPlayerRecordBytes.
  static constexpr int64_t kMatchRecordGraceMs = 10 * 60 * 1000;

  // Opens or creates the data file (a new store gets defaultInfo() as its "info" node).
  // Throws SqliteError when the file cannot be opened.
  explicit LocalCloud(LocalCloudOptions options);

  ~LocalCloud();

  HttpResponse handle(const HttpRequest& request);
  std::optional<HttpResponse> stream(const HttpRequest& request,
                                     const std::shared_ptr<HttpStreamSink>& sink);
  size_t openStreams() { return streams_->streams(); }

  // The game settings node a new store starts with.
  static Json defaultInfo();
  TreeStore& store() { return store_; }
  Identity& identity() { return identity_; }
  // Writes a book's mirror unless the record already shows that version or a later one.
  void writeMirror(const backend::MirrorImage& m);
  backend::TournamentBackend& backend() { return *backend_; }
  // The built-in test payment service (null when it is off).
  TestPaymentService* testPayments() { return testPayments_.get(); }

 private:
  HttpResponse database(const HttpRequest& req, const std::string& rawPath);
  // Who the auth= parameter names (nothing: anonymous), read within `within` when given;
  // a refusal when it names nobody or an expired token.
  std::optional<HttpResponse> resolveCaller(const std::string* auth, const std::string& address,
                                            TreeStore::Reader* within, int64_t nowMs, Caller& who);
  // What the backend's book reads from this database.
  backend::EconomyDirectory economyDirectory();
  HttpResponse signInWithIdp(const HttpRequest& req);
  HttpResponse refreshToken(const HttpRequest& req);
  HttpResponse localLogin(const HttpRequest& req, bool signUp);
  // The client's address as the server in front saw it ("in-process" without one).
  static std::string clientAddress(const HttpRequest& req);
  HttpResponse geolocation() const;
  void setUpPayments();
  bool apiKeyOk(const HttpRequest& req) const;
  std::string pushId(int64_t nowMs);
  // Removes the live records of matches ended more than the grace period ago (at most once a
  // minute; never inside a store write).
  void sweepMatchRecords(int64_t nowMs);
  int64_t now() const { return clock_->utcMillis(); }

  LocalCloudOptions options_;
  std::shared_ptr<ClockSource> clock_;
  TreeStore store_;
  Identity identity_;
  std::unique_ptr<backend::TournamentBackend> backend_;
  std::unique_ptr<TestPaymentService> testPayments_;
  std::shared_ptr<HttpClient> testPaymentsTransport_;
  LoginThrottle throttle_;
  std::unique_ptr<StreamHub> streams_;
  std::mutex sweepMutex_;
  int64_t lastSweepMs_ = -1, sweptUntilMs_ = 0;
  std::mutex pushMutex_;
  int64_t lastPushMs_ = -1;
  uint8_t lastPushRandom_[12] = {};
};

}  // namespace pobo::cloud
